// Handlers of delegation, awaiting and asynchronous iteration: yield from
// and await (GET_YIELD_FROM_ITER, GET_AWAITABLE, SEND, END_SEND,
// CLEANUP_THROW) and async for (GET_AITER, GET_ANEXT, END_ASYNC_FOR).
// Included only by vm/eval/run_loop.cpp; the bodies are in vm/gen/.
#pragma once
#include "runtime/bootstrap/context.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/trace.h"
#include "vm/eval/trampoline.h"
#include "vm/exceptions/exception.h"
#include "vm/gen/gen_internal.h"
#include "vm/gen/gen_ops.h"

namespace dz {

// Replaces the top entry with the result, or pops it and raises.
[[gnu::always_inline]] inline StepOutcome replace_top_with(ExecutingFrame& f, ObjResult r) {
    if (r.is_err()) {
        pop_drop(f);
        return dz_raise_result(r);
    }
    set_peek(f, 1, r.take());
    return dz_continue();
}

DZ_HANDLER(GET_YIELD_FROM_ITER) {
    (void)instr; (void)oparg;
    return replace_top_with(f, op_get_yield_from_iter(vm, top(f), f.code->co_flags));
}

DZ_HANDLER(GET_AWAITABLE) {
    (void)instr;
    return replace_top_with(f, op_get_awaitable(vm, top(f), oparg));
}

DZ_HANDLER(GET_AITER) {
    (void)instr; (void)oparg;
    return replace_top_with(f, op_get_aiter(vm, top(f)));
}

DZ_HANDLER(GET_ANEXT) {
    (void)instr; (void)oparg;
    ObjResult r = op_get_anext(vm, top(f));
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

// receiver, value -> receiver, yielded value; or jump to the target with
// the delegate's return value.
DZ_HANDLER(SEND_GENERIC) {
    // A receiver suspended in a delegation of its own is resumed by the
    // trampoline (vm/eval/trampoline.cpp).
    if (f.owner == FrameOwner::OwnedByGenerator && !flat_observed(vm)) {
        StepOutcome parked = send_maybe_park(f, vm, oparg, instr);
        if (parked.code != kStepContinue) return parked;
    }
    OwnedRef v = pop(f);
    ObjectHeader* recv = top(f);
    GenStep s = send_to_delegate(vm, recv, v.get());
    switch (s.kind) {
        case StepKind::Yielded:
            push(f, std::move(s.value));
            return dz_continue();
        case StepKind::Stopped:
            // A trace function sees the StopIteration that ended the
            // delegation (a monitoring tool gets it from END_SEND).
            if (__builtin_expect(vm.tracing == 1, 0)) {
                OwnedRef stop = make_stop_iteration(vm, s.value.get()).take();
                OwnedRef back = trace_exception_event(vm, f, OwnedRef::borrow(stop.get()));
                if (back.get() != stop.get()) return dz_raise_obj(std::move(back));
            }
            if (s.value) push(f, std::move(s.value));
            else push_borrowed(f, vm.ctx->none_value);
            jump_to(f, instr + 2 + oparg);
            return dz_continue();
        case StepKind::Error: break;
    }
    return dz_raise_obj(std::move(s.value));
}

DZ_HANDLER(END_SEND) {
    (void)instr; (void)oparg; (void)vm;
    OwnedRef v = pop(f);
    pop_drop(f);
    push(f, std::move(v));
    return dz_continue();
}

// sub-iterator, last sent value, exception -> None, value when the
// exception is the StopIteration that ended the delegation; else re-raised.
DZ_HANDLER(CLEANUP_THROW) {
    (void)instr; (void)oparg;
    OwnedRef exc = pop(f);
    pop_drop(f);
    pop_drop(f);
    if (!exc || !has_payload<PyBaseException>(exc.get())) return dz_raise(new_type_error(vm, "exception expected"));
    if (exception_matches(exc.get(), vm.ctx->exc_StopIteration)) {
        push_borrowed(f, vm.ctx->none_value);
        OwnedRef args = exception_args(exc.get());
        if (args && tuple_len(args.get()) > 0) push(f, OwnedRef::borrow(tuple_item(args.get(), 0)));
        else push_borrowed(f, vm.ctx->none_value);
        return dz_continue();
    }
    return dz_raise_obj(std::move(exc));
}

// awaitable, exception -> (nothing): StopAsyncIteration ends the loop;
// anything else is raised again.
DZ_HANDLER(END_ASYNC_FOR) {
    (void)instr; (void)oparg;
    OwnedRef exc = pop(f);
    pop_drop(f);
    if (!exc || !has_payload<PyBaseException>(exc.get()))
        return dz_raise(new_system_error(vm, "END_ASYNC_FOR expects an exception"));
    if (exception_matches(exc.get(), vm.ctx->exc_StopAsyncIteration)) return dz_continue();
    return dz_raise_obj(std::move(exc));
}

}  // namespace dz
