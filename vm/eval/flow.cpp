// The out-of-line routines of the conditional-jump, iteration and
// exception-handling handlers: raising and re-raising, the except and
// except* tests and the __exit__ call of a with statement that an exception
// left.
#include "vm/eval/flow.h"

#include <fmt/format.h>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/slot_update.h"
#include "runtime/types/type.h"
#include "vm/code/code_object.h"
#include "vm/eval/monitoring.h"
#include "vm/eval/trace.h"
#include "vm/eval/traceback.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/exception_group.h"
#include "vm/gen/coro.h"

namespace dz {

uint32_t skip_end_for(const CodeObject* code, uint32_t target) {
    if (target < code->units.size) {
        uint8_t op = unit_opcode(code->units.units[target].load(std::memory_order_relaxed));
        if (op == uint8_t(Opcode::END_FOR) || op == uint8_t(Opcode::INSTRUMENTED_END_FOR)) return target + 1;
    }
    return target;
}

namespace {

bool is_exception_class(VirtualMachine& vm, ObjectHeader* o) {
    return is_type(o) && type_mro_contains(o, vm.ctx->exc_BaseException);
}

// A raise operand made an exception: a class is called without arguments,
// an instance is used as it is; anything else is null (the caller names
// the error).
CallResult<OwnedRef> raise_operand_exception(VirtualMachine& vm, ObjectHeader* v) {
    if (has_payload<PyBaseException>(v)) return OwnedRef::borrow(v);
    if (is_exception_class(vm, v)) {
        DZ_TRY(OwnedRef e, call_exception_class(vm, v, nullptr, 0));
        return e;
    }
    return OwnedRef();
}

OwnedRef raise_error_result(CallResult<OwnedRef>& r) { return r.take_err().take(); }

// The exception a raise operand gives, or the TypeError for an operand that
// is neither an exception class nor an instance.
CallResult<OwnedRef> raised_operand(VirtualMachine& vm, ObjectHeader* v) {
    DZ_TRY(OwnedRef e, raise_operand_exception(vm, v));
    if (!e)
        return new_type_error(vm, fmt::format("exceptions must be classes or instances deriving from "
                                              "BaseException, not {}",
                                              type_short_name(v->type_obj())));
    return e;
}

// An error made by an instruction that the run loop treats as a re-raise
// (it adds no traceback entry for those): the entry is added here.
OwnedRef fresh_error(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr, PyErr e) {
    OwnedRef exc = std::move(e).take();
    add_traceback_entry(vm, f, exc.get(), instr);
    return exc;
}

}  // namespace

OwnedRef raise_varargs(ExecutingFrame& f, VirtualMachine& vm, uint32_t kind, uint32_t instr) {
    switch (kind) {
        case 0: {
            if (OwnedRef cur = current_handled_exception(vm)) return cur;
            return fresh_error(f, vm, instr, new_runtime_error(vm, "No active exception to reraise"));
        }
        case 1: {
            OwnedRef v = pop(f);
            CallResult<OwnedRef> e = raised_operand(vm, v.get());
            return e.is_err() ? raise_error_result(e) : e.take();
        }
        case 2: {
            OwnedRef cause_value = pop(f);
            OwnedRef v = pop(f);
            OwnedRef cause;
            if (cause_value.get() != vm.ctx->none_value) {
                CallResult<OwnedRef> c = raise_operand_exception(vm, cause_value.get());
                if (c.is_err()) return raise_error_result(c);
                if (!c.value()) return new_type_error(vm, "exception causes must derive from BaseException").take();
                cause = c.take();
            }
            CallResult<OwnedRef> e = raised_operand(vm, v.get());
            if (e.is_err()) return raise_error_result(e);
            OwnedRef exc = e.take();
            exception_set_cause(exc.get(), cause.get());
            return exc;
        }
        case 3: {
            OwnedRef v = pop(f);
            if (v && has_payload<PyBaseException>(v.get())) return v;
            return fresh_error(f, vm, instr,
                               new_type_error(vm, fmt::format("exceptions must derive from BaseException, not {}",
                                                              type_short_name(v->type_obj()))));
        }
        default:
            frame_fatal(f, "RAISE_VARARGS kind out of range");
    }
}

void reraise_restore_lasti(ExecutingFrame& f, uint32_t depth) {
    if (depth == 0 || depth > stack_depth(f)) return;
    ObjectHeader* v = peek(f, depth);
    int64_t pos = 0;
    // Only a position inside the code is taken (code from outside can put
    // any int there).
    if (!v || !is_int(v) || !int_to_i64(v, pos) || pos < 0 || pos >= int64_t(f.code->units.size)) return;
    f.frame->lasti = uint32_t(pos) + 1;
}

OwnedRef reraise_current(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr) {
    if (OwnedRef cur = current_handled_exception(vm)) return cur;
    return fresh_error(f, vm, instr, new_runtime_error(vm, "No active exception to re-raise"));
}

namespace {

// The classes an except clause names must all derive from BaseException.
VoidResult check_except_classes(VirtualMachine& vm, ObjectHeader* type, bool star) {
    auto check = [&](ObjectHeader* c) -> VoidResult {
        if (!is_exception_class(vm, c))
            return new_type_error(vm, "catching classes that do not inherit from BaseException is not allowed");
        if (star && type_mro_contains(c, vm.ctx->exc_BaseExceptionGroup))
            return new_type_error(vm, "catching ExceptionGroup with except* is not allowed. Use except instead.");
        return {};
    };
    if (is_tuple(type)) {
        for (size_t i = 0, n = tuple_len(type); i < n; ++i) DZ_CHECK(check(tuple_item(type, i)));
        return {};
    }
    return check(type);
}

}  // namespace

StepOutcome check_exc_match(ExecutingFrame& f, VirtualMachine& vm) {
    OwnedRef type = pop(f);
    ObjectHeader* exc = peek(f, 1);
    if (!exc) return dz_raise(new_system_error(vm, "CHECK_EXC_MATCH without an exception"));
    VoidResult ok = check_except_classes(vm, type.get(), false);
    if (ok.is_err()) return dz_raise_result(ok);
    CallResult<bool> m = object_isinstance(vm, exc, type.get());
    if (m.is_err()) return dz_raise_result(m);
    push_borrowed(f, m.value() ? vm.ctx->true_value : vm.ctx->false_value);
    return dz_continue();
}

StepOutcome check_eg_match(ExecutingFrame& f, VirtualMachine& vm) {
    OwnedRef type = pop(f);
    OwnedRef exc = pop(f);
    CallResult<GroupMatch> m = exception_group_match(vm, exc.get(), type.get());
    if (m.is_err()) return dz_raise_result(m);
    GroupMatch& g = m.value();
    if (g.match && g.match.get() != vm.ctx->none_value && has_payload<PyBaseException>(g.match.get()))
        set_handled_exception(vm, g.match.clone());
    push(f, g.rest ? std::move(g.rest) : OwnedRef::borrow(vm.ctx->none_value));
    push(f, g.match ? std::move(g.match) : OwnedRef::borrow(vm.ctx->none_value));
    return dz_continue();
}

StepOutcome with_except_start(ExecutingFrame& f, VirtualMachine& vm) {
    ObjectHeader* none = vm.ctx->none_value;
    OwnedRef exc = top_handled_exception(vm);
    OwnedRef type = OwnedRef::borrow(none), value = OwnedRef::borrow(none), tb = OwnedRef::borrow(none);
    if (exc && has_payload<PyBaseException>(exc.get())) {
        type = OwnedRef::borrow(exc->type_obj());
        value = exc.clone();
        if (OwnedRef t = exception_get_traceback(exc.get())) tb = std::move(t);
    }
    ObjectHeader* exit = peek(f, 5);
    ObjectHeader* self = peek(f, 4);
    if (!exit) return dz_raise(new_system_error(vm, "WITH_EXCEPT_START without an exit method"));
    ObjectHeader* argv[4] = {self, type.get(), value.get(), tb.get()};
    ObjResult r = self ? call_object(vm, exit, argv, 4) : call_object(vm, exit, argv + 1, 3);
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

}  // namespace dz

namespace dz {

ObjResult for_iter_step(VirtualMachine& vm, ObjectHeader* it, OwnedRef& stop) {
    auto checked = [&](ObjResult r) -> ObjResult {
        // A loop stops at the MemoryError of an allocation that lived on
        // the memory reserve.
        if (__builtin_expect((pending_work_flags.load(std::memory_order_relaxed) & pending::kMemory) != 0, 0) &&
            r.ok() && take_pending_memory_error())
            return new_memory_error(vm);
        return r;
    };
    if (it->cls == vm.ctx->generator_type) {
        // The generator's own step: its return value is kept, where the
        // next slot only reports the end.
        GenStep s = coro_next(vm, it);
        switch (s.kind) {
            case StepKind::Yielded: return checked(std::move(s.value));
            case StepKind::Stopped: stop = std::move(s.value); return OwnedRef();
            case StepKind::Error: break;
        }
        return PyErr(std::move(s.value));
    }
    IterNextFunc next = slot_get(type_of(it)->slots.tp_iternext);
    if (!next) return iter_next(vm, it);
    // A class's own __next__ is called so that its StopIteration, and the
    // value it carries, are kept.
    static const IterNextFunc python_next = python_next_slot();
    ObjResult r = next == python_next ? python_next_keep_stop(vm, it) : next(vm, it);
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_StopIteration)) [[unlikely]] {
        stop = r.take_err().take();
        return OwnedRef();
    }
    return checked(std::move(r));
}

bool loop_end_observed(VirtualMachine& vm) {
    constexpr uint32_t kLoopEndEvents = mon::bit(mon::RAISE) | mon::bit(mon::STOP_ITERATION);
    return vm.tracing != 0 || (monitoring_active_events(vm) & kLoopEndEvents) != 0;
}

OwnedRef report_loop_end(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr, ObjectHeader* stop,
                         bool generator_form) {
    const uint32_t off = 2 * instr;
    // The StopIteration the end stands for, made once for both reports.
    OwnedRef exc;
    auto stop_exception = [&] {
        if (exc) return;
        if (stop && exception_matches(stop, vm.ctx->exc_StopIteration)) exc = OwnedRef::borrow(stop);
        else exc = make_stop_iteration(vm, stop).take();
    };
    if (generator_form) {
        VoidResult e = fire_stop_iteration_event(vm, f, off, stop);
        if (e.is_err()) return e.take_err().take();
    } else if (monitoring_active_events(vm) & mon::bit(mon::RAISE)) {
        stop_exception();
        VoidResult e = fire_value_event(vm, mon::RAISE, f, off, exc.get());
        if (e.is_err()) return e.take_err().take();
    }
    if (vm.tracing == 1) {
        stop_exception();
        OwnedRef back = trace_exception_event(vm, f, exc.clone());
        if (back.get() != exc.get()) return back;
    }
    return OwnedRef();
}

}  // namespace dz
