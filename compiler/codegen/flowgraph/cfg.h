// The control-flow graph of one compile unit: basic blocks built from the
// instruction sequence, the graph utilities, the pass pipeline and the
// optimiser.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/codegen/flowgraph/instr_sequence.h"

namespace dz {

class ConstantTable;

// Errors of the pipeline and of assembly. They are defects of the code
// generator, never errors of the compiled program.
enum class AssembleErrorKind : uint8_t {
    StackUnderflow,
    InconsistentStackDepth,
    InvalidStackEffect,
    MalformedControlFlowGraph,
    MissingSymbol,
    ConstIndexOutOfRange,
};

struct AssembleError {
    AssembleErrorKind kind = AssembleErrorKind::MalformedControlFlowGraph;
    std::string name;         // MissingSymbol
    uint32_t index = 0;       // ConstIndexOutOfRange
    uint32_t table_size = 0;  // ConstIndexOutOfRange: the length of the constant table
};

// The error's text ("Invalid CFG, stack underflow", ...).
std::string assemble_error_text(const AssembleError& e);

// Success, or the error that ends the unit's compilation.
using CfgStatus = std::optional<AssembleError>;
inline AssembleError malformed_cfg() { return AssembleError{AssembleErrorKind::MalformedControlFlowGraph, {}, 0, 0}; }

inline constexpr int32_t kUnsetDepth = INT32_MIN;
inline constexpr int32_t kMaxExceptDepth = 22;

struct ExceptStack {
    int32_t depth = 0;
    int32_t handlers[kMaxExceptDepth + 1] = {};  // handlers[1..depth] are block indices
    int32_t top() const { return depth > 0 ? handlers[depth] : -1; }
};

struct BasicBlock {
    std::vector<Instr> instrs;
    int32_t label = -1;       // the label it starts, -1 none
    int32_t next = -1;        // next block in layout order
    int32_t prev_alloc = -1;  // previously allocated block
    int32_t predecessors = 0;
    int32_t start_depth = kUnsetDepth;
    uint64_t unbound_mask = 0;
    std::unique_ptr<ExceptStack> except_stack;
    bool visited = false;
    bool except_handler = false;  // the target of some SETUP_ instruction
    bool preserve_lasti = false;  // the target of SETUP_CLEANUP or SETUP_WITH
    bool warm = false;
    bool cold = false;
    bool on_worklist = false;

    bool empty() const { return instrs.empty(); }
    Instr* last_instr() { return instrs.empty() ? nullptr : &instrs.back(); }
    const Instr* last_instr() const { return instrs.empty() ? nullptr : &instrs.back(); }
};

class Cfg {
public:
    Cfg();

    std::vector<BasicBlock> blocks;  // the entry block is index 0
    int32_t current = 0;
    int32_t last_alloc = 0;
    int32_t pending_label = -1;

    BasicBlock& operator[](int32_t i) { return blocks[size_t(i)]; }
    const BasicBlock& operator[](int32_t i) const { return blocks[size_t(i)]; }
    int32_t size() const { return int32_t(blocks.size()); }

    // Builder.
    int32_t new_block();
    void maybe_start_new_block();
    void addop(const Instr& in);
    void use_label(int32_t label);

    // Blocks in layout order.
    std::vector<int32_t> layout() const;
    int32_t next_nonempty_block(int32_t b) const;
    bool has_fallthrough(int32_t b) const;
    // Largest block label, -1 when none.
    int32_t max_label() const;
};

bool block_has_fallthrough(const BasicBlock& b);
// Exits scope: the last instruction is RETURN_VALUE, RAISE_VARARGS or RERAISE.
bool block_exits_scope(const BasicBlock& b);
// No instruction of the block has a line.
bool block_has_no_line(const BasicBlock& b);
inline int32_t instr_line(const Instr& in) { return in.loc.effective_line(); }
// The argument a jump to the block carries in the graph (its label, 0 when it
// has none; inside the graph only the target block index matters).
inline uint32_t label_arg(const BasicBlock& b) { return b.label >= 0 ? uint32_t(b.label) : 0; }

// Appends an instruction; the record takes no handler and no target.
void block_addop(BasicBlock& b, AnyInstruction op, uint32_t arg, const SourceLocation& loc);
// Appends a jump to block `target` (argument = its label). Behind another
// jump it is a malformed graph.
CfgStatus block_add_jump(Cfg& g, int32_t b, AnyInstruction op, int32_t target, const SourceLocation& loc);
void insert_instruction(BasicBlock& b, size_t pos, const Instr& in);

CfgStatus cfg_from_sequence(InstructionSequence& seq, Cfg& g);
CfgStatus translate_jump_labels(Cfg& g);
void mark_except_handlers(Cfg& g);
void mark_reachable(Cfg& g);
// Flattens the graph into `seq` (labels = block ordinals, jump arguments =
// instruction indices, handlers as labels then indices). With `consume`,
// each block gives up its instructions once they are copied.
void cfg_to_sequence(Cfg& g, InstructionSequence& seq, bool consume = false);

// Worklist of block indices; `reset` clears every block's visited flag.
struct Worklist {
    std::vector<int32_t> items;
    void reset(Cfg& g) {
        for (BasicBlock& b : g.blocks) b.visited = false;
        items.clear();
        items.reserve(g.blocks.size());
    }
    void push(int32_t b) { items.push_back(b); }
    bool empty() const { return items.empty(); }
    int32_t pop() {
        int32_t b = items.back();
        items.pop_back();
        return b;
    }
};

// ---- Passes ----------------------------------------------------------------

CfgStatus label_exception_targets(Cfg& g);
CfgStatus remove_unloaded_consts(Cfg& g, ConstantTable& consts);
void add_load_checks(Cfg& g, uint32_t nlocals, uint32_t nparams);
void insert_superinstructions(Cfg& g);
CfgStatus push_cold_blocks_to_end(Cfg& g);
void resolve_line_numbers(Cfg& g, int32_t first_line);
int32_t remove_redundant_nops(Cfg& g, int32_t b);
CfgStatus remove_redundant_nops_and_jumps(Cfg& g);
void optimize_load_fast(Cfg& g);
// The maximum depth of the value stack; fills every block's start depth.
CfgStatus compute_stack_depth(Cfg& g, int32_t& max_depth);

// The optimiser proper.
CfgStatus optimize_flow_graph(Cfg& g, ConstantTable& consts, int32_t first_line);

// The whole pipeline from the instruction sequence to the optimised graph.
// The sequence is consumed: it is left empty once the graph is built.
CfgStatus optimize_code_unit(InstructionSequence& seq, Cfg& g, ConstantTable& consts, uint32_t nlocals,
                             uint32_t nparams, int32_t first_line);

}  // namespace dz
