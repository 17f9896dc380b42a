// The adaptive base instructions and the handler table of their specialised
// forms. Included only by vm/eval/run_loop.cpp, after the handler families
// (the *_GENERIC handlers are theirs).
//
// A base instruction with caches ticks its counter and, when an attempt is
// due, lets its specialising routine look at the operands before it runs
// its generic work. A specialised form checks its guards on the operands as
// they sit on the stack and runs a short path; when a guard fails it runs
// the generic work of its base instruction for that execution, and a form
// whose guards keep failing specialises afresh (form_missed). op_form<N>
// is the handler of specialised opcode N; OwnForm<N> tells the run loop
// which forms have one (the others run their base handler).
#pragma once
#include "compiler/codegen/bytecode/opcode.h"
#include "vm/eval/eval.h"
#include "vm/eval/specialize.h"
#include "vm/eval/invoke.h"
#include "vm/eval/trampoline.h"

namespace dz {

template <uint8_t N>
struct OwnForm {
    static constexpr bool value = false;
};
template <uint8_t N>
[[gnu::always_inline]] inline StepOutcome op_form(ExecutingFrame&, VirtualMachine&, uint32_t, uint32_t) {
    __builtin_trap();
}

#define DZ_FORM(NAME)                                                                             \
    template <>                                                                                   \
    struct OwnForm<uint8_t(Opcode::NAME)> {                                                       \
        static constexpr bool value = true;                                                       \
    };                                                                                            \
    template <>                                                                                   \
    [[gnu::always_inline]] inline StepOutcome op_form<uint8_t(Opcode::NAME)>(                     \
        [[maybe_unused]] ExecutingFrame & f, [[maybe_unused]] VirtualMachine & vm,                \
        [[maybe_unused]] uint32_t oparg, [[maybe_unused]] uint32_t instr)

// A form that is rarely hot: compiled out of the loop function, so that its
// register allocation serves the common forms.
#define DZ_FORM_COLD(NAME)                                                                        \
    template <>                                                                                   \
    struct OwnForm<uint8_t(Opcode::NAME)> {                                                       \
        static constexpr bool value = true;                                                       \
    };                                                                                            \
    template <>                                                                                   \
    [[gnu::noinline]] StepOutcome op_form<uint8_t(Opcode::NAME)>(                                 \
        [[maybe_unused]] ExecutingFrame & f, [[maybe_unused]] VirtualMachine & vm,                \
        [[maybe_unused]] uint32_t oparg, [[maybe_unused]] uint32_t instr)

// The base forms: count, maybe specialise, then the generic work.
#define DZ_ADAPTIVE(NAME, ROUTINE)                                                                \
    DZ_HANDLER(NAME) {                                                                            \
        if (__builtin_expect(adaptive_counter_due(f.code, instr, cache_entries(Opcode::NAME)), 0)) \
            ROUTINE(f, vm, oparg, instr);                                                         \
        return op_##NAME##_GENERIC(f, vm, oparg, instr);                                          \
    }

DZ_ADAPTIVE(BINARY_OP, specialize_binary_op)
DZ_ADAPTIVE(STORE_SUBSCR, specialize_store_subscr)
DZ_ADAPTIVE(COMPARE_OP, specialize_compare_op)
DZ_ADAPTIVE(CONTAINS_OP, specialize_contains_op)
DZ_ADAPTIVE(TO_BOOL, specialize_to_bool)
DZ_ADAPTIVE(LOAD_GLOBAL, specialize_load_global)
DZ_ADAPTIVE(LOAD_ATTR, specialize_load_attr)
DZ_ADAPTIVE(STORE_ATTR, specialize_store_attr)
DZ_ADAPTIVE(LOAD_SUPER_ATTR, specialize_load_super_attr)
DZ_ADAPTIVE(CALL, specialize_call)
DZ_ADAPTIVE(CALL_KW, specialize_call_kw)
DZ_ADAPTIVE(FOR_ITER, specialize_for_iter)
DZ_ADAPTIVE(UNPACK_SEQUENCE, specialize_unpack_sequence)

#undef DZ_ADAPTIVE

// A guard of the form at `instr` failed (the operands are still on the
// stack as the base instruction takes them). A form that may be rewritten
// in place (form_respecializes) counts the miss on its counter and, when an
// attempt is due, specialises afresh from these operands; the new form or
// cache data serves from the next execution on. Other forms stay as they
// are and leave the counter alone.
[[gnu::always_inline]] inline void form_missed(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr,
                                               Opcode base,
                                               void (*routine)(ExecutingFrame&, VirtualMachine&, uint32_t, uint32_t)) {
    uint8_t op = unit_opcode(f.code->units.units[instr].load(std::memory_order_relaxed));
    if (form_respecializes(op) && adaptive_counter_due(f.code, instr, cache_entries(base))) routine(f, vm, oparg, instr);
}

// The generic work as a specialised form runs it when a guard fails, after
// counting the miss: one out-of-line copy each, not one inlined copy per
// form, so the forms stay short and the loop function keeps its state in
// registers.
#define DZ_GENERIC_OUTLINED(BASE, ROUTINE)                                                        \
    [[gnu::noinline, gnu::cold]] inline StepOutcome op_##BASE##_GENERIC_outlined(                 \
        ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {                  \
        form_missed(f, vm, oparg, instr, Opcode::BASE, &ROUTINE);                                 \
        return op_##BASE##_GENERIC(f, vm, oparg, instr);                                          \
    }
DZ_GENERIC_OUTLINED(BINARY_OP, specialize_binary_op)
DZ_GENERIC_OUTLINED(STORE_SUBSCR, specialize_store_subscr)
DZ_GENERIC_OUTLINED(COMPARE_OP, specialize_compare_op)
DZ_GENERIC_OUTLINED(CONTAINS_OP, specialize_contains_op)
DZ_GENERIC_OUTLINED(TO_BOOL, specialize_to_bool)
DZ_GENERIC_OUTLINED(LOAD_GLOBAL, specialize_load_global)
DZ_GENERIC_OUTLINED(LOAD_ATTR, specialize_load_attr)
DZ_GENERIC_OUTLINED(STORE_ATTR, specialize_store_attr)
DZ_GENERIC_OUTLINED(CALL, specialize_call)
DZ_GENERIC_OUTLINED(CALL_KW, specialize_call_kw)
DZ_GENERIC_OUTLINED(FOR_ITER, specialize_for_iter)
DZ_GENERIC_OUTLINED(UNPACK_SEQUENCE, specialize_unpack_sequence)
#undef DZ_GENERIC_OUTLINED

}  // namespace dz

#include "vm/eval/specialized/binary.h"
#include "vm/eval/specialized/compare.h"
#include "vm/eval/specialized/attr.h"
#include "vm/eval/specialized/calls.h"
#include "vm/eval/specialized/iter.h"
