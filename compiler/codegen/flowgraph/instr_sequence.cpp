/*
 * Appends instruction records and turns symbolic labels into instruction indices. Labels are bound
 * while code is being appended, so a jump may name a label that is bound later. Once everything is
 * appended, one pass swaps labels for indices and drops the map, after which no label can be
 * bound.
 */
#include "compiler/codegen/flowgraph/instr_sequence.h"

#include <algorithm>

#include "runtime/support/fault.h"

namespace dz {

namespace {
constexpr size_t kInitialInstrs = 100;
constexpr size_t kInitialLabels = 10;
}  // namespace

InstructionSequence::InstructionSequence() = default;
InstructionSequence::InstructionSequence(InstructionSequence&&) noexcept = default;
InstructionSequence& InstructionSequence::operator=(InstructionSequence&&) noexcept = default;
InstructionSequence::~InstructionSequence() = default;

int32_t InstructionSequence::next_instr_slot() {
    size_t n = instrs_.size();
    if (n == instrs_.capacity()) {
        size_t cap = instrs_.capacity();
        // The first growth gives 100 slots; a full 100 then becomes max(200, 201) = 201, and 201
        // becomes 402.
        size_t want = cap == 0 ? kInitialInstrs : std::max(cap * 2, n + 101);
        instrs_.reserve(want);
    }
    if (n >= size_t(INT32_MAX)) fatal_fault("instruction sequence too long");
    instrs_.emplace_back();
    return int32_t(n);
}

void InstructionSequence::addop(AnyInstruction op, uint32_t arg, const SourceLocation& loc) {
    int32_t i = next_instr_slot();
    // Taken only after the slot exists, since growth may move the buffer.
    Instr& in = instrs_[size_t(i)];
    in.op = op;
    in.arg = arg;
    in.loc = loc;
}

void InstructionSequence::use_label(int32_t label) {
    DZ_ASSERT(has_label_map_ && label >= 0);
    size_t need = size_t(label) + 1;
    if (label_map_.size() < need) {
        size_t want;
        if (label_map_.empty())
            want = label < int32_t(kInitialLabels) ? kInitialLabels : size_t(label) + kInitialLabels;
        else
            want = std::max(label_map_.size() * 2, size_t(label) + kInitialLabels);
        // Labels skipped over stay marked unbound: binding 25 first makes 35 entries, 34 of them
        // unbound.
        label_map_.resize(want, kUnboundLabel);
    }
    // A label bound after the last instruction gets the index one past the end.
    label_map_[size_t(label)] = int32_t(instrs_.size());
}

int32_t InstructionSequence::label_target(int32_t label) const {
    if (label < 0 || size_t(label) >= label_map_.size()) return kUnboundLabel;
    return label_map_[size_t(label)];
}

void InstructionSequence::apply_label_map() {
    // A second pass would read finished indices as labels.
    if (!has_label_map_) return;
    for (Instr& in : instrs_) {
        if (has_target(in.op)) {
            int32_t t = label_target(int32_t(in.arg));
            if (t == kUnboundLabel) fatal_fault("jump to an unbound label");
            in.arg = uint32_t(t);
        }
        if (in.handler_label >= 0) {
            int32_t t = label_target(in.handler_label);
            if (t == kUnboundLabel) fatal_fault("handler at an unbound label");
            in.handler_label = t;
        }
    }
    label_map_.clear();
    label_map_.shrink_to_fit();
    has_label_map_ = false;
}

}  // namespace dz
