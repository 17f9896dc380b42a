// Handlers of conditional jumps, iteration and exception handling.
// Included only by vm/eval/run_loop.cpp; the longer routines are in
// vm/eval/flow.cpp.
#pragma once
#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/range.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/flow.h"
#include "vm/exceptions/exception.h"

namespace dz {

// ---- Conditional jumps ------------------------------------------------------------
// Taken: the target counts from behind the one cache unit. Not taken: when
// nobody traces, a NOT_TAKEN unit right after the cache is stepped over too.
[[gnu::always_inline]] inline StepOutcome conditional_jump(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg,
                                                           uint32_t instr, bool taken) {
    if (taken) return dz_continue_at(f, instr + 2 + oparg);
    if (vm.tracing == 0 && instr + 2 < f.code->units.size &&
        unit_opcode(f.code->units.units[instr + 2].load(std::memory_order_relaxed)) ==
            uint8_t(Opcode::NOT_TAKEN))
        return dz_continue_at(f, instr + 3);
    return dz_continue();
}

// Pops the value and jumps when its truth equals `when`.
[[gnu::always_inline]] inline StepOutcome pop_jump_if_truth(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg,
                                                            uint32_t instr, bool when) {
    PyStackRef r = pop_ref(f);
    ObjectHeader* o = stackref_object(r);
    bool t;
    if (o == vm.ctx->true_value) {
        t = true;
    } else if (o == vm.ctx->false_value) {
        t = false;
    } else {
        CallResult<bool> b = object_is_true(vm, o);
        drop_stackref(r);
        if (b.is_err()) return dz_raise_result(b);
        t = b.value();
        return conditional_jump(f, vm, oparg, instr, t == when);
    }
    drop_stackref(r);
    return conditional_jump(f, vm, oparg, instr, t == when);
}

DZ_HANDLER(POP_JUMP_IF_FALSE) { return pop_jump_if_truth(f, vm, oparg, instr, false); }
DZ_HANDLER(POP_JUMP_IF_TRUE) { return pop_jump_if_truth(f, vm, oparg, instr, true); }
DZ_HANDLER(POP_JUMP_IF_NONE) {
    PyStackRef r = pop_ref(f);
    bool none = stackref_object(r) == vm.ctx->none_value;
    drop_stackref(r);
    return conditional_jump(f, vm, oparg, instr, none);
}
DZ_HANDLER(POP_JUMP_IF_NOT_NONE) {
    PyStackRef r = pop_ref(f);
    bool none = stackref_object(r) == vm.ctx->none_value;
    drop_stackref(r);
    return conditional_jump(f, vm, oparg, instr, !none);
}

// ---- Iteration ----------------------------------------------------------------------
DZ_HANDLER(GET_ITER) {
    OwnedRef v = pop(f);
    ObjResult it = get_iter(vm, v.get());
    if (it.is_err()) return dz_raise_result(it);
    push(f, it.take());
    return dz_continue();
}

DZ_HANDLER(FOR_ITER_GENERIC) {
    ObjectHeader* it = top(f);
    OwnedRef item;
    if (it->type_obj() == vm.ctx->range_iterator_type) {
        item = range_iterator_next_value(*payload_unchecked<PyRangeIterator>(it));
    } else {
        OwnedRef stop;
        ObjResult r = for_iter_step(vm, it, stop);
        if (__builtin_expect(r.is_err(), 0)) {
            pop_drop(f);
            return dz_raise_result(r);
        }
        item = r.take();
        // An end that carried a value (a generator's return value, a raised
        // StopIteration) is shown to a monitoring tool or trace function;
        // list and tuple iterators end without one.
        if (__builtin_expect(!item && stop && loop_end_observed(vm), 0)) {
            if (OwnedRef e = report_loop_end(f, vm, instr, stop.get(), false)) return dz_raise_obj(std::move(e));
        }
    }
    if (__builtin_expect(!!item, 1)) {
        push(f, std::move(item));
        return dz_continue();
    }
    // Exhausted: continue at the POP_ITER behind the loop's END_FOR.
    return dz_continue_at(f, skip_end_for(f.code, instr + 2 + oparg));
}

// ---- Raising ---------------------------------------------------------------------------
DZ_HANDLER(RAISE_VARARGS) { return dz_raise_obj(raise_varargs(f, vm, oparg, instr)); }

DZ_HANDLER(RERAISE) {
    OwnedRef exc = pop(f);
    if (oparg != 0) reraise_restore_lasti(f, oparg);
    if (exc && has_payload<PyBaseException>(exc.get())) return dz_raise_obj(std::move(exc));
    return dz_raise_obj(reraise_current(f, vm, instr));
}

// ---- The handled-exception state of except blocks ----------------------------------------
DZ_HANDLER(PUSH_EXC_INFO) {
    OwnedRef exc = pop(f);
    OwnedRef previous = top_handled_exception(vm);
    if (previous) push(f, std::move(previous));
    else push_borrowed(f, vm.ctx->none_value);
    if (exc && has_payload<PyBaseException>(exc.get())) set_handled_exception(vm, exc.clone());
    push(f, std::move(exc));
    return dz_continue();
}

DZ_HANDLER(POP_EXCEPT) {
    OwnedRef previous = pop(f);
    if (!previous || previous.get() == vm.ctx->none_value) set_handled_exception(vm, OwnedRef());
    else if (has_payload<PyBaseException>(previous.get())) set_handled_exception(vm, std::move(previous));
    return dz_continue();
}

DZ_HANDLER(CHECK_EXC_MATCH) { return check_exc_match(f, vm); }
DZ_HANDLER(CHECK_EG_MATCH) { return check_eg_match(f, vm); }
DZ_HANDLER(WITH_EXCEPT_START) { return with_except_start(f, vm); }

}  // namespace dz
