// The instruction sequence of one compile unit: the code generator appends
// instruction records with symbolic labels; the flow-graph builder and the
// assembler read it back.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "compiler/codegen/bytecode/opcode.h"

namespace dz {

// Markers of an instruction's location override.
inline constexpr int32_t kLocNone = -1;      // belongs to no source line
inline constexpr int32_t kLocNext = -2;      // takes the next instruction's location
inline constexpr int32_t kLocLineOnly = -4;  // the range's lines, no columns
inline constexpr int32_t kNoOverride = INT32_MIN;  // the location has no override

// Where an instruction comes from: a source range with one-based columns and
// an optional override. With the override present, its value replaces the
// range's start line, or is one of the markers above.
struct SourceLocation {
    int32_t line = -1;
    int32_t col = 0;  // one-based
    int32_t end_line = -1;
    int32_t end_col = 0;  // one-based
    int32_t override_value = kNoOverride;

    static SourceLocation range(int32_t line, int32_t col, int32_t end_line, int32_t end_col) {
        SourceLocation l;
        l.line = line;
        l.col = col;
        l.end_line = end_line;
        l.end_col = end_col;
        return l;
    }
    static SourceLocation none() { return with_override(SourceLocation{}, kLocNone); }
    static SourceLocation next() { return with_override(SourceLocation{}, kLocNext); }
    static SourceLocation with_override(SourceLocation l, int32_t value) {
        l.override_value = value;
        return l;
    }
    bool has_override() const { return override_value != kNoOverride; }
    // The instruction's line: the override (unless it is the line-only
    // marker), else the range's start line. Negative means none.
    int32_t effective_line() const {
        return has_override() && override_value != kLocLineOnly ? override_value : line;
    }
    bool is_none() const { return override_value == kLocNone; }
    bool is_next() const { return override_value == kLocNext; }

    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

inline constexpr uint8_t kNoHandler = 2;  // handler kind of an instruction outside any handler

// One instruction, in the sequence, in a basic block and in assembly's
// linear list. A long unit holds a few copies of every instruction at once,
// so the record is kept small: the one-byte fields share the first word.
struct Instr {
    AnyInstruction op;
    uint8_t handler_kind = kNoHandler;  // in the flow graph: kNoHandler, else bit 0 = preserve last instruction
    bool jump_target_mark : 1 = false;  // in the sequence: a jump lands here
    bool handler_lasti : 1 = false;     // in the linear list: the handler wants the raising offset pushed
    uint32_t arg = 0;                   // for an instruction with a target: a label
    SourceLocation loc;

    // The flow graph's two fields and the linear list's two share their
    // words: the list is made from the graph by reading the graph's records
    // and writing fresh ones, and it never reads a graph field.
    union {
        struct {
            int32_t target;   // flow graph: target block index, -1 none
            int32_t handler;  // flow graph: handler block index, -1 none
        };
        struct {
            int32_t handler_label;  // linear list: the handler's label / instruction index, -1 none
            int32_t handler_depth;  // linear list: stack depth at the handler's entry (read with a label)
        };
    };
    int32_t scratch = -1;        // saved jump target index during assembly
    uint32_t offset = 0;         // offset in code units

    // Both start at -1 (set in the bodies: members of the shared words take
    // no default initialisers, which not every compiler accepts there).
    Instr() {
        target = -1;
        handler = -1;
    }
    Instr(AnyInstruction o, uint32_t a, const SourceLocation& l) : op(o), arg(a), loc(l) {
        target = -1;
        handler = -1;
    }

    bool has_handler() const { return handler >= 0; }
    // Turns the instruction into one with no argument (NOP, POP_TOP ...),
    // keeping its location and handler.
    void set_no_arg(AnyInstruction o) {
        op = o;
        arg = 0;
        target = -1;
    }
};

inline constexpr int32_t kUnboundLabel = -111;

// The instructions of a sequence in one block grown with realloc: a record is
// plain data, so a long sequence grows in place (the system moves its pages)
// instead of being copied, old and new side by side, at every doubling.
class InstrBuffer {
public:
    InstrBuffer() = default;
    InstrBuffer(InstrBuffer&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
        o.p_ = nullptr;
        o.n_ = o.cap_ = 0;
    }
    InstrBuffer& operator=(InstrBuffer&& o) noexcept {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        std::swap(cap_, o.cap_);
        return *this;
    }
    InstrBuffer(const InstrBuffer&) = delete;
    InstrBuffer& operator=(const InstrBuffer&) = delete;
    ~InstrBuffer() { std::free(p_); }

    size_t size() const { return n_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return n_ == 0; }
    Instr* data() { return p_; }
    const Instr* data() const { return p_; }
    Instr* begin() { return p_; }
    Instr* end() { return p_ + n_; }
    const Instr* begin() const { return p_; }
    const Instr* end() const { return p_ + n_; }
    Instr& operator[](size_t i) { return p_[i]; }
    const Instr& operator[](size_t i) const { return p_[i]; }
    Instr& back() { return p_[n_ - 1]; }
    const Instr& back() const { return p_[n_ - 1]; }

    void reserve(size_t n) {
        if (n <= cap_) return;
        if (n > SIZE_MAX / sizeof(Instr)) throw std::bad_alloc();
        void* q = std::realloc(p_, n * sizeof(Instr));
        if (!q) throw std::bad_alloc();
        p_ = static_cast<Instr*>(q);
        cap_ = n;
    }
    Instr& emplace_back() {
        if (n_ == cap_) reserve(cap_ ? cap_ * 2 : 16);
        return *new (p_ + n_++) Instr();
    }
    void push_back(const Instr& in) { emplace_back() = in; }

private:
    static_assert(std::is_trivially_copyable_v<Instr> && std::is_trivially_destructible_v<Instr>);
    Instr* p_ = nullptr;
    size_t n_ = 0;
    size_t cap_ = 0;
};

class InstructionSequence {
public:
    InstructionSequence();
    InstructionSequence(InstructionSequence&&) noexcept;
    InstructionSequence& operator=(InstructionSequence&&) noexcept;
    ~InstructionSequence();

    // Reserves a fresh slot at the end and returns its index.
    int32_t next_instr_slot();
    // Appends an instruction. For an instruction with a target the argument
    // is a label number.
    void addop(AnyInstruction op, uint32_t arg, const SourceLocation& loc);
    // Binds `label` to the index of the next instruction to be appended.
    void use_label(int32_t label);
    // Rewrites every target argument and every handler label into the
    // instruction index its label is bound to, and drops the label map.
    void apply_label_map();

    // Room for `n` instructions in all, so appending them never reallocates.
    void reserve(size_t n) { instrs_.reserve(n); }
    int32_t size() const { return int32_t(instrs_.size()); }
    Instr& operator[](int32_t i) { return instrs_[size_t(i)]; }
    const Instr& operator[](int32_t i) const { return instrs_[size_t(i)]; }
    InstrBuffer& instrs() { return instrs_; }
    const InstrBuffer& instrs() const { return instrs_; }
    bool has_label_map() const { return has_label_map_; }
    // Declares the jump arguments and handler labels already instruction
    // indexes (a sequence built outside the code generator).
    void mark_labels_applied() {
        label_map_.clear();
        has_label_map_ = false;
    }
    // Instruction index of a bound label, kUnboundLabel when unbound.
    int32_t label_target(int32_t label) const;

    // The annotation code that replaces an ANNOTATIONS_PLACEHOLDER.
    std::unique_ptr<InstructionSequence> annotations;

private:
    InstrBuffer instrs_;
    std::vector<int32_t> label_map_;
    bool has_label_map_ = true;
};

}  // namespace dz
