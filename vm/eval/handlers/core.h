// Handlers of the steering opcodes (no-operations, RESUME, jumps, leaving
// the frame) and of locals, constants and stack shuffling. Included only by
// vm/eval/run_loop.cpp. Cell opcodes live with the call family (calls.h),
// beside the cell objects.
#pragma once
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/monitoring.h"

namespace dz {

// ---- No-operations and steering ------------------------------------------------
// Re-instruments the code for the current monitoring state; the unit runs
// again when it changed.
[[gnu::noinline]] inline StepOutcome resume_refresh(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr) {
    if (refresh_instrumentation(vm, f.code)) f.frame->lasti = instr;
    return dz_continue();
}

DZ_HANDLER(NOP) { return dz_continue(); }
DZ_HANDLER(NOT_TAKEN) { return dz_continue(); }
DZ_HANDLER(CACHE) { return dz_continue(); }

DZ_HANDLER(RESUME) {
    CodeObject* code = f.code;
    // The first thread to run the code initialises its adaptive counters.
    if (code->cache_flag.load(std::memory_order_acquire) == 0 &&
        code->cache_flag.exchange(1, std::memory_order_acq_rel) == 0) {
        init_adaptive_counters(code->units);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    // sys.monitoring changed since this code was instrumented: bring it up
    // to date and run this unit again in its new form.
    uint64_t version = vm.interp ? vm.interp->monitoring_version.load(std::memory_order_acquire)
                                 : monitoring_version(vm);
    if (__builtin_expect(version != code->monitoring.version.load(std::memory_order_acquire), 0))
        return resume_refresh(f, vm, instr);
    return dz_continue();
}

DZ_HANDLER(JUMP_FORWARD) {
    f.frame->lasti += oparg;
    return dz_continue();
}
DZ_HANDLER(JUMP_BACKWARD_NO_INTERRUPT) {
    f.frame->lasti -= oparg;
    return dz_continue();
}
DZ_HANDLER(JUMP_BACKWARD) {
    // Rewrites itself once to the form that never enters a compiled trace;
    // the target counts from behind the one cache unit.
    // The whole unit is replaced by compare-and-swap, so a unit another
    // thread has meanwhile instrumented stays as that thread made it.
    uint16_t unit = f.code->units.units[instr].load(std::memory_order_relaxed);
    if (unit_opcode(unit) == uint8_t(Opcode::JUMP_BACKWARD)) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        f.code->units.units[instr].compare_exchange_strong(
            unit, make_unit(uint8_t(Opcode::JUMP_BACKWARD_NO_JIT), unit_arg(unit)), std::memory_order_acq_rel,
            std::memory_order_relaxed);
    }
    return dz_continue_at(f, instr + 2 - oparg);
}

DZ_HANDLER(RETURN_VALUE) {
    OwnedRef v = pop(f);
    return {0, v.release()};
}

DZ_HANDLER(YIELD_VALUE) {
    // The suspended frame must hold no borrowed references.
    LocalsPlus& lp = *f.lp;
    for (uint32_t k = 0; k < lp.depth(); ++k) {
        PyStackRef& r = lp.slots[lp.nlocalsplus + k];
        r = stackref_make_owned(r);
    }
    OwnedRef v = pop(f);
    return {1, v.release()};
}

DZ_HANDLER(RETURN_GENERATOR) {
    // Generator objects are made when the function is called; the code
    // generator follows this instruction with POP_TOP.
    push_borrowed(f, vm.ctx->none_value);
    return dz_continue();
}

DZ_HANDLER_PENDING(RESERVED)
DZ_HANDLER_PENDING(INTERPRETER_EXIT)

// ---- Locals ----------------------------------------------------------------------
[[gnu::always_inline]] inline PyStackRef& local_slot(ExecutingFrame& f, uint32_t slot) {
    // Slot operands are in range in checked and compiled code.
    if (kEvalChecks && __builtin_expect(slot >= f.lp->nlocalsplus, 0)) frame_fatal(f, "local slot index out of bounds");
    return f.lp->slots[slot];
}

DZ_HANDLER(LOAD_FAST) {
    PyStackRef v = local_slot(f, oparg);
    if (__builtin_expect(v == kEmptyRef, 0)) return dz_raise(unbound_local_error(vm, f, oparg));
    ObjectHeader* o = stackref_object(v);
    incref(o);
    push_ref(f, stackref_owned(o));
    return dz_continue();
}
DZ_HANDLER(LOAD_FAST_CHECK) { return op_LOAD_FAST(f, vm, oparg, instr); }
DZ_HANDLER(LOAD_FAST_BORROW) {
    PyStackRef v = local_slot(f, oparg);
    if (__builtin_expect(v == kEmptyRef, 0)) return dz_raise(unbound_local_error(vm, f, oparg));
    push_ref(f, v | 1);
    return dz_continue();
}
DZ_HANDLER(LOAD_FAST_AND_CLEAR) {
    PyStackRef& s = local_slot(f, oparg);
    PyStackRef v = s;
    s = kEmptyRef;
    push_ref(f, v);
    return dz_continue();
}
DZ_HANDLER(LOAD_FAST_LOAD_FAST) {
    StepOutcome o = op_LOAD_FAST(f, vm, oparg >> 4, instr);
    if (o.code != kStepContinue) return o;
    return op_LOAD_FAST(f, vm, oparg & 15, instr);
}
DZ_HANDLER(LOAD_FAST_BORROW_LOAD_FAST_BORROW) {
    StepOutcome o = op_LOAD_FAST_BORROW(f, vm, oparg >> 4, instr);
    if (o.code != kStepContinue) return o;
    return op_LOAD_FAST_BORROW(f, vm, oparg & 15, instr);
}
// Stores an owned value (tag cleared) into a slot, releasing the old one
// after the slot already holds the new value.
[[gnu::always_inline]] inline void store_local(ExecutingFrame& f, uint32_t slot, PyStackRef v) {
    PyStackRef& s = local_slot(f, slot);
    PyStackRef old = s;
    s = stackref_make_owned(v);
    drop_stackref(old);
}
DZ_HANDLER(STORE_FAST) {
    store_local(f, oparg, pop_ref(f));
    return dz_continue();
}
DZ_HANDLER(STORE_FAST_LOAD_FAST) {
    store_local(f, oparg >> 4, pop_ref(f));
    PyStackRef v = local_slot(f, oparg & 15);
    if (__builtin_expect(v == kEmptyRef, 0)) return dz_raise(unbound_local_error(vm, f, oparg & 15));
    incref(stackref_object(v));
    push_ref(f, v & ~uintptr_t(1));
    return dz_continue();
}
DZ_HANDLER(STORE_FAST_STORE_FAST) {
    store_local(f, oparg >> 4, pop_ref(f));
    store_local(f, oparg & 15, pop_ref(f));
    return dz_continue();
}
DZ_HANDLER(DELETE_FAST) {
    PyStackRef& s = local_slot(f, oparg);
    if (s == kEmptyRef) return dz_raise(unbound_local_error(vm, f, oparg));
    PyStackRef old = s;
    s = kEmptyRef;
    drop_stackref(old);
    return dz_continue();
}

// ---- Constants -------------------------------------------------------------------
DZ_HANDLER(LOAD_CONST) {
    CodeObject* code = f.code;
    if (kEvalChecks && __builtin_expect(oparg >= code->co_consts.size(), 0)) frame_fatal(f, "constant index out of range");
    ObjectHeader* c = code->co_consts[oparg].get();
    // The constant lives as long as the code object, which the frame keeps:
    // a borrowed entry is enough.
    push_borrowed(f, c);
    // Later executions take the specialised path.
    uint16_t unit = code->units.units[instr].load(std::memory_order_relaxed);
    if (unit_opcode(unit) == uint8_t(Opcode::LOAD_CONST)) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        code->units.units[instr].compare_exchange_strong(
            unit, make_unit(uint8_t(Opcode::LOAD_CONST_MORTAL), unit_arg(unit)), std::memory_order_acq_rel,
            std::memory_order_relaxed);
    }
    return dz_continue();
}
DZ_HANDLER(LOAD_SMALL_INT) {
    const auto& cache = vm.ctx->small_int_cache;
    if (kEvalChecks && __builtin_expect(oparg + 5 >= cache.size(), 0)) frame_fatal(f, "small int out of range");
    push_borrowed(f, cache[oparg + 5]);
    return dz_continue();
}
StepOutcome load_common_constant(ExecutingFrame& f, VirtualMachine& vm, uint32_t which);
DZ_HANDLER(LOAD_COMMON_CONSTANT) { return load_common_constant(f, vm, oparg); }

// ---- Stack shuffling -------------------------------------------------------------
DZ_HANDLER(POP_TOP) {
    pop_drop(f);
    return dz_continue();
}
DZ_HANDLER(END_FOR) { return op_POP_TOP(f, vm, oparg, instr); }
DZ_HANDLER(POP_ITER) { return op_POP_TOP(f, vm, oparg, instr); }
DZ_HANDLER(PUSH_NULL) {
    push_null(f);
    return dz_continue();
}
// `COPY 2; COPY 2; BINARY_OP_SUBSCR_LIST_INT` (the read of `a[k] op= v`):
// the item pushed straight from the two entries below, without the two
// counted copies (vm/eval/specialized/binary.h); the unit to go on at, 0:
// nothing was done.
[[gnu::always_inline]] inline uint32_t copy_pair_subscript(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr);

DZ_HANDLER(COPY) {
    if (oparg == 2)
        if (uint32_t next = copy_pair_subscript(f, vm, instr)) return dz_continue_at(f, next);
    PyStackRef r = peek_ref(f, oparg);
    if (r) incref(stackref_object(r));
    push_ref(f, r & ~uintptr_t(1));
    return dz_continue();
}
DZ_HANDLER(SWAP) {
    LocalsPlus& lp = *f.lp;
    if (kEvalChecks && __builtin_expect(oparg < 2 || oparg > lp.depth(), 0)) frame_fatal(f, "SWAP position outside the stack");
    PyStackRef* base = lp.sp;
    PyStackRef t = base[-1];
    base[-1] = base[-int32_t(oparg)];
    base[-int32_t(oparg)] = t;
    return dz_continue();
}

}  // namespace dz
