/*
 * Turns a flat instruction sequence into a graph of basic blocks and back again, with the basic
 * queries and edits on that graph. Blocks are known by their index, and `next` links them in
 * layout order starting from block 0. cfg_from_sequence cuts the code into labelled blocks, and
 * translate_jump_labels must then resolve labels to block indices before mark_except_handlers,
 * mark_reachable or cfg_to_sequence can follow `target`. cfg_to_sequence numbers the blocks afresh
 * and writes them out in layout order.
 */
#include "compiler/codegen/flowgraph/cfg.h"

#include <fmt/format.h>

#include <algorithm>

#include "runtime/support/fault.h"

namespace dz {

namespace {
constexpr int64_t kMaxBlocks = (int64_t(1) << 30) - 1;

// The length of the block that starts with instruction `i`: up to its
// terminator, or to the next instruction a jump lands on. A long block is
// given its room at once instead of growing (and copying) step by step.
size_t block_length_from(const InstrBuffer& instrs, size_t i) {
    size_t j = i;
    while (j < instrs.size()) {
        // The j > i test lets a block begin with a marked instruction; without it such a block
        // would have length 0.
        if (j > i && instrs[j].jump_target_mark) break;
        if (is_block_terminator(instrs[j++].op)) break;
    }
    return j - i;
}
}

std::string assemble_error_text(const AssembleError& e) {
    switch (e.kind) {
        case AssembleErrorKind::StackUnderflow:
            return "Invalid CFG, stack underflow";
        case AssembleErrorKind::InconsistentStackDepth:
            return "Invalid CFG, inconsistent stackdepth";
        case AssembleErrorKind::InvalidStackEffect:
            return "Invalid stack effect";
        case AssembleErrorKind::MalformedControlFlowGraph:
            return "malformed control flow graph.";
        case AssembleErrorKind::MissingSymbol:
            return "The symbol '" + e.name +
                   "' must be present in the symbol table, even when it is undefined in python.";
        case AssembleErrorKind::ConstIndexOutOfRange:
            return fmt::format("LOAD_CONST index {} is out of range for consts (len={})", e.index, e.table_size);
    }
    return {};
}

// ---- Builder ---------------------------------------------------------------

Cfg::Cfg() {
    blocks.emplace_back();
    current = 0;
    last_alloc = 0;
}

// The block is only recorded in allocation order through `prev_alloc`. It joins the layout when a
// caller sets some block's `next` to it.
int32_t Cfg::new_block() {
    int32_t i = int32_t(blocks.size());
    blocks.emplace_back();
    blocks.back().prev_alloc = last_alloc;
    last_alloc = i;
    return i;
}

void Cfg::maybe_start_new_block() {
    BasicBlock& cur = blocks[size_t(current)];
    const Instr* last = cur.last_instr();
    // A block is closed by its terminator, or by a pending label when it already has instructions
    // or a label. Two labels in a row thus get two blocks, the first one empty, because a block
    // holds a single label.
    bool finished = (last && is_block_terminator(last->op)) ||
                    (pending_label >= 0 && (!cur.empty() || cur.label >= 0));
    if (finished) {
        int32_t b = new_block();
        blocks[size_t(b)].label = pending_label;
        pending_label = -1;
        // The block is looked up by index again, since adding one may have moved the storage that
        // `cur` refers to.
        blocks[size_t(current)].next = b;
        current = b;
    } else if (pending_label >= 0) {
        cur.label = pending_label;
        pending_label = -1;
    }
}

void Cfg::addop(const Instr& in) {
    maybe_start_new_block();
    blocks[size_t(current)].instrs.push_back(in);
}

// The label is bound at once, to the current block if that is empty and unlabelled and otherwise
// to a new one, so none stays pending afterwards.
void Cfg::use_label(int32_t label) {
    pending_label = label;
    maybe_start_new_block();
}

// Blocks not linked from block 0 through `next` do not appear, even though they still exist in
// `blocks`.
std::vector<int32_t> Cfg::layout() const {
    std::vector<int32_t> out;
    for (int32_t b = 0; b >= 0; b = blocks[size_t(b)].next) out.push_back(b);
    return out;
}

// Accepts -1 and returns -1 when only empty blocks remain.
int32_t Cfg::next_nonempty_block(int32_t b) const {
    while (b >= 0 && blocks[size_t(b)].empty()) b = blocks[size_t(b)].next;
    return b;
}

bool block_has_fallthrough(const BasicBlock& b) {
    const Instr* last = b.last_instr();
    // An empty block has nothing to stop control, so it runs on into the next one. Conditional
    // jumps also count as falling through.
    if (!last) return true;
    return !is_scope_exit(last->op) && !is_unconditional_jump(last->op);
}

bool Cfg::has_fallthrough(int32_t b) const { return block_has_fallthrough(blocks[size_t(b)]); }

int32_t Cfg::max_label() const {
    int32_t m = -1;
    for (const BasicBlock& b : blocks) m = std::max(m, b.label);
    return m;
}

bool block_exits_scope(const BasicBlock& b) {
    const Instr* last = b.last_instr();
    return last && is_scope_exit(last->op);
}

// An empty block counts as having no line.
bool block_has_no_line(const BasicBlock& b) {
    for (const Instr& in : b.instrs)
        if (instr_line(in) >= 0) return false;
    return true;
}

void block_addop(BasicBlock& b, AnyInstruction op, uint32_t arg, const SourceLocation& loc) {
    b.instrs.emplace_back(op, arg, loc);
}

CfgStatus block_add_jump(Cfg& g, int32_t b, AnyInstruction op, int32_t target, const SourceLocation& loc) {
    const Instr* last = g[b].last_instr();
    // A block may hold only one jump, at its end; adding another is reported as a malformed graph.
    if (last && is_jump(last->op)) return malformed_cfg();
    Instr in(op, label_arg(g[target]), loc);
    // Both forms of the destination are filled in, the label in `arg` and the block index in
    // `target`, so the jump is usable without another run of translate_jump_labels.
    in.target = target;
    g[b].instrs.push_back(in);
    return std::nullopt;
}

void insert_instruction(BasicBlock& b, size_t pos, const Instr& in) {
    b.instrs.insert(b.instrs.begin() + ptrdiff_t(pos), in);
}

// ---- Sequence <-> graph ----------------------------------------------------

CfgStatus cfg_from_sequence(InstructionSequence& seq, Cfg& g) {
    // After this, jump operands are instruction indices, which the marking loop below relies on.
    seq.apply_label_map();
    InstrBuffer& instrs = seq.instrs();
    int32_t n = seq.size();
    bool label_at_end = false;
    for (Instr& in : instrs) in.jump_target_mark = false;
    for (const Instr& in : instrs) {
        if (!has_target(in.op)) continue;
        if (in.arg > uint32_t(n)) fatal_fault("jump target outside the instruction sequence");
        // A jump may point just past the last instruction. There is nothing there to mark, so it
        // is remembered and gets an empty block of its own at the end.
        if (in.arg == uint32_t(n))
            label_at_end = true;
        else
            instrs[in.arg].jump_target_mark = true;
    }
    g = Cfg();
    int32_t shift = 0;
    for (Instr& in : instrs) {
        if (in.op == PseudoOp::ANNOTATIONS_PLACEHOLDER) {
            if (seq.annotations) {
                for (const Instr& a : seq.annotations->instrs()) {
                    // Annotation code never jumps: its instructions keep no labels.
                    if (has_target(a.op)) fatal_fault("jump in annotation code");
                    Instr copy = a;
                    copy.jump_target_mark = false;
                    g.addop(copy);
                }
                // One placeholder slot becomes as many instructions as the annotations have, and
                // later positions move by the difference. With 4 annotation instructions the shift
                // is 3, so a marked instruction at index 5 gets label 8; with no annotations the
                // placeholder vanishes and the shift is -1.
                shift += seq.annotations->size() - 1;
            } else {
                shift -= 1;
            }
            continue;
        }
        if (in.jump_target_mark) g.use_label(int32_t(&in - instrs.data()) + shift);
        if (has_target(in.op)) in.arg = uint32_t(int32_t(in.arg) + shift);
        g.addop(in);
        std::vector<Instr>& block = g[g.current].instrs;
        // Size 1 means this instruction has just opened the block, the one moment when its full
        // length is worth reserving.
        if (block.size() == 1) block.reserve(block_length_from(instrs, size_t(&in - instrs.data())));
    }
    if (label_at_end) g.use_label(n + shift);
    int64_t count = 0;
    for (int32_t b = 0; b >= 0; b = g[b].next)
        if (++count > kMaxBlocks) return malformed_cfg();
    return std::nullopt;
}

CfgStatus translate_jump_labels(Cfg& g) {
    int32_t max = g.max_label();
    // Checked before the table is allocated, as its size follows from the largest label. With no
    // labels at all the maximum is -1 and the table is empty.
    if (int64_t(max) >= kMaxBlocks) return malformed_cfg();
    std::vector<int32_t> table(size_t(max + 1), -1);
    for (int32_t b = 0; b < g.size(); ++b)
        if (g[b].label >= 0) table[size_t(g[b].label)] = b;
    for (BasicBlock& b : g.blocks) {
        for (Instr& in : b.instrs) {
            if (!has_target(in.op)) continue;
            if (in.arg >= table.size() || table[in.arg] < 0) fatal_fault("jump label outside the translation table");
            // `arg` keeps the label; passes that follow edges use `target`.
            in.target = table[in.arg];
        }
    }
    return std::nullopt;
}

// Needs `target` to be resolved. It only sets flags and does not clear old ones.
void mark_except_handlers(Cfg& g) {
    for (BasicBlock& b : g.blocks)
        for (const Instr& in : b.instrs)
            if (is_setup(in.op)) g[in.target].except_handler = true;
}

void mark_reachable(Cfg& g) {
    for (BasicBlock& b : g.blocks) b.predecessors = 0;
    Worklist wl;
    wl.reset(g);
    // The entry has no incoming edge of its own, so it is given a count of 1; otherwise the last
    // loop could empty it.
    g[0].predecessors = 1;
    g[0].visited = true;
    wl.push(0);
    while (!wl.empty()) {
        int32_t bi = wl.pop();
        BasicBlock& b = g[bi];
        if (block_has_fallthrough(b) && b.next >= 0) {
            BasicBlock& nx = g[b.next];
            if (!nx.visited) {
                nx.visited = true;
                wl.push(b.next);
            }
            nx.predecessors++;
        }
        // Setup instructions count as edges like jumps, which keeps handlers alive although no
        // jump leads to them. Edges are counted one by one, so two jumps from one block to the
        // same target add 2.
        for (const Instr& in : b.instrs) {
            if (!(is_jump(in.op) || is_setup(in.op))) continue;
            BasicBlock& t = g[in.target];
            if (!t.visited) {
                t.visited = true;
                wl.push(in.target);
            }
            t.predecessors++;
        }
    }
    for (BasicBlock& b : g.blocks) {
        if (b.predecessors == 0) {
            // Unreachable blocks are emptied but stay in the list and the layout, so indices held
            // in `target` and `next` remain valid.
            b.instrs.clear();
            b.except_handler = false;
        }
    }
}

void cfg_to_sequence(Cfg& g, InstructionSequence& seq, bool consume) {
    std::vector<int32_t> order = g.layout();
    size_t total = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // All labels are assigned before any instruction is copied, because a forward jump needs
        // the label of a block that has not been written yet.
        g[order[i]].label = int32_t(i);
        total += g[order[i]].instrs.size();
    }
    seq = InstructionSequence();
    seq.reserve(total);
    for (int32_t bi : order) {
        BasicBlock& b = g[bi];
        seq.use_label(b.label);
        for (const Instr& in : b.instrs) {
            Instr copy = in;
            if (has_target(in.op)) copy.arg = uint32_t(g[in.target].label);
            // The handler's details are copied into the instruction, since the flat sequence has
            // no blocks to look them up in; -1 means no handler.
            if (in.handler >= 0) {
                const BasicBlock& h = g[in.handler];
                copy.handler_label = h.label;
                copy.handler_depth = h.start_depth;
                copy.handler_lasti = h.preserve_lasti;
            } else {
                copy.handler_label = -1;
            }
            int32_t slot = seq.next_instr_slot();
            seq[slot] = copy;
        }
        // Swapping with an empty vector releases the memory at once, whereas clear() would keep
        // the capacity. The graph's instructions are gone after this.
        if (consume) std::vector<Instr>().swap(b.instrs);
    }
    // Turns block labels into instruction indices: if the first two blocks hold 3 and 2
    // instructions, a jump with label 2 ends up with operand 5.
    seq.apply_label_map();
}

}  // namespace dz
