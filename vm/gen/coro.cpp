// The generator core: creation from a call, the running claim, resuming the
// frame, send, throw (with delegation to a sub-iterator), close, the
// finishing of a generator and the conversion of its outcome.
#include "vm/gen/coro.h"

#include <cstring>
#include <new>

#include <fmt/format.h>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/frame_locals.h"
#include "vm/eval/invoke.h"
#include "vm/eval/traceback.h"
#include "vm/eval/monitoring.h"
#include "vm/eval/trampoline.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/warnings.h"

namespace dz {

// The run loop's exception-table search (run_loop.cpp): continues at the
// handler of instruction `index`, or gives the exception back as raised.
StepOutcome unwind_to_handler(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* exc, uint32_t index);
// The same with the exception events of sys.monitoring (run_loop.cpp).
StepOutcome monitored_unwind(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* exc, uint32_t i, bool reraise);

namespace {

ObjectHeader* none(VirtualMachine& vm) { return vm.ctx->none_value; }

// Releases the frame of a finished generator: its slots are emptied, a
// frame object keeps the position. The references go after the frame is
// marked released, so a finaliser run by them sees a finished generator.
void release_frame(Coro& c) {
    GenFrame* g = c.gf;
    if (!g || !g->live.exchange(false, std::memory_order_acq_rel)) return;
    InterpreterFrame& f = g->frame;
    f.set_state(FrameState::Inactive);
    if (f.frame_object) detach_frame_object(&f);
    clear_localsplus(f.lp);
}

void free_gen_frame(GenFrame* g) {
    if (!g) return;
    ObjectHeader* code = g->frame.code;
    ObjectHeader* locals = g->frame.locals_set ? g->frame.locals : nullptr;
    g->frame.code = nullptr;
    g->frame.locals = nullptr;
    g->~GenFrame();
    ::operator delete(g);
    xdecref(locals);
    xdecref(code);
}

bool is_generator_exit(VirtualMachine& vm, ObjectHeader* typ) {
    ObjectHeader* ge = vm.ctx->exc_GeneratorExit;
    if (is_type(typ)) return type_mro_contains(typ, ge);
    return object_is_instance_of_type(typ, ge);
}

bool is_exception_class(VirtualMachine& vm, ObjectHeader* o) {
    return is_type(o) && type_mro_contains(o, vm.ctx->exc_BaseException);
}
bool is_exception_instance(ObjectHeader* o) { return has_payload<PyBaseException>(o); }

void set_exception_traceback(ObjectHeader* exc, ObjectHeader* tb) {
    auto* pe = payload_of<PyBaseException>(exc);
    if (!pe) return;
    OwnedRef old;
    {
        WriteGuard g(pe->lock);
        old = exchange_field(pe->traceback, tb);
    }
}

// The exception a throw raises: the instance, or the class called with
// arguments taken from `val`; `tb`, when a traceback, becomes its traceback.
ObjResult build_thrown(VirtualMachine& vm, ObjectHeader* typ, ObjectHeader* val, ObjectHeader* tb) {
    OwnedRef exc;
    if (is_exception_class(vm, typ)) {
        if (val != none(vm) && object_is_instance_of_type(val, typ)) {
            exc = OwnedRef::borrow(val);
        } else {
            std::vector<ObjectHeader*> argv;
            OwnedRef held;
            if (val == none(vm)) {
            } else if (is_tuple(val)) {
                held = OwnedRef::borrow(val);
            } else if (is_exception_instance(val)) {
                held = exception_args(val);
            } else {
                argv.push_back(val);
            }
            if (held)
                for (size_t k = 0; k < tuple_len(held.get()); ++k) argv.push_back(tuple_item(held.get(), k));
            DZ_TRY(OwnedRef made, call_object(vm, typ, argv.data(), argv.size()));
            if (!is_exception_instance(made.get()))
                return new_type_error(vm, fmt::format("calling {} should have returned an instance of "
                                                      "BaseException, not {}",
                                                      type_short_name(typ), type_short_name(made->type_obj())));
            exc = std::move(made);
        }
    } else if (is_exception_instance(typ)) {
        if (val != none(vm)) return new_type_error(vm, "instance exception may not have a separate value");
        exc = OwnedRef::borrow(typ);
    } else {
        return new_type_error(vm, fmt::format("exceptions must be classes or instances deriving from "
                                              "BaseException, not {}",
                                              type_short_name(typ->type_obj())));
    }
    if (tb != none(vm) && payload_of<PyTraceback>(tb)) set_exception_traceback(exc.get(), tb);
    return exc;
}

// The exhausted step: a coroutine cannot be awaited again; other kinds stop.
GenStep exhausted(VirtualMachine& vm, ObjectHeader* owner) {
    if (owner->type_obj() == vm.ctx->coroutine_type)
        return GenStep::error(new_runtime_error(vm, "cannot reuse already awaited coroutine"));
    return GenStep::stopped(OwnedRef());
}

bool claim(Coro& c) { return c.running.exchange(1, std::memory_order_acq_rel) == 0; }
void unclaim(Coro& c) { c.running.store(0, std::memory_order_release); }

PyErr already_executing(VirtualMachine& vm, ObjectHeader* owner) {
    return new_value_error(vm, fmt::format("{} already executing", coro_kind_name(vm, owner)));
}

// What one resumption does inside the linked frame.
struct ThrowArgs {
    ObjectHeader* typ;
    ObjectHeader* val;
    ObjectHeader* tb;
    // A close whose delegate has already been closed (close_chain): the
    // delegate is left alone, and `delegate_error` (null when its close went
    // well) is raised in the frame in place of GeneratorExit.
    bool delegate_closed = false;
    ObjectHeader* delegate_error = nullptr;
};

// The delegate of a frame suspended in yield from / await (new reference).
OwnedRef frame_delegate(InterpreterFrame* f) {
    if (!f || f->lp.depth() == 0) return OwnedRef();
    const CodeObject* code = f->code_payload();
    uint32_t i = f->lasti;
    if (i >= code->units.size) return OwnedRef();
    uint16_t u = code->units.units[i].load(std::memory_order_acquire);
    Opcode op = deopt_opcode(Opcode(unit_opcode(u)));
    if (op == Opcode::RESUME || op == Opcode::INSTRUMENTED_RESUME) {
        if (i == 0) return OwnedRef();
        uint16_t p = code->units.units[i - 1].load(std::memory_order_acquire);
        Opcode pop = deopt_opcode(Opcode(unit_opcode(p)));
        if ((pop != Opcode::YIELD_VALUE && pop != Opcode::INSTRUMENTED_YIELD_VALUE) || unit_arg(p) == 0)
            return OwnedRef();
    } else if (op != Opcode::SEND) {
        return OwnedRef();
    }
    PyStackRef top = f->lp.sp[-1];
    if (top == kEmptyRef) fatal_fault("tried to get top of stack but got NULL");
    return OwnedRef::borrow(stackref_object(top));
}

// Raises `exc` at the frame's current instruction: a traceback entry for
// the frame, None pushed for the pending yield, then the exception table.
FrameResult raise_in_frame(VirtualMachine& vm, ExecutingFrame& ef, OwnedRef exc, bool chain) {
    uint32_t lasti = ef.frame->lasti;
    uint32_t i = lasti ? lasti - 1 : 0;
    add_traceback_entry(vm, ef, exc.get(), i);
    if (chain) chain_exception_context(vm, exc.get());
    push_borrowed(ef, none(vm));
    constexpr uint32_t kExceptionEvents = mon::bit(mon::RAISE) | mon::bit(mon::EXCEPTION_HANDLED) | mon::bit(mon::PY_UNWIND);
    StepOutcome o = (monitoring_active_events(vm) & kExceptionEvents)
                        ? monitored_unwind(ef, vm, exc.release(), i, false)
                        : unwind_to_handler(ef, vm, exc.release(), i);
    if (o.code == kStepContinue) return run_frame(ef, vm);
    return {FrameResultCode::Raised, o.obj};
}

FrameResult raise_here(VirtualMachine& vm, ExecutingFrame& ef, const ThrowArgs& t) {
    ObjResult e = build_thrown(vm, t.typ, t.val, t.tb);
    if (e.is_err()) return {FrameResultCode::Raised, e.take_err().take().release()};
    OwnedRef exc = e.take();
    // sys.monitoring's PY_THROW, at the instruction the frame waits at; a
    // callback's exception is thrown in its place.
    if (monitoring_active_events(vm) & mon::bit(mon::PY_THROW)) {
        uint32_t lasti = ef.frame->lasti;
        VoidResult r = fire_value_event(vm, mon::PY_THROW, ef, lasti ? 2 * (lasti - 1) : 0, exc.get());
        if (r.is_err()) exc = r.take_err().take();
    }
    return raise_in_frame(vm, ef, std::move(exc), true);
}

FrameResult from_delegate_error(VirtualMachine& vm, ExecutingFrame& ef, OwnedRef err) {
    return raise_in_frame(vm, ef, std::move(err), false);
}

bool is_gen_or_coro(ObjectHeader* o) { return is_generator_object(o) || is_coroutine_object(o); }

// The throw step on the linked frame, delegating first when the frame is
// suspended in yield from / await.
FrameResult throw_step(VirtualMachine& vm, ExecutingFrame& ef, const ThrowArgs& t) {
    if (t.delegate_closed) {
        if (t.delegate_error) return from_delegate_error(vm, ef, OwnedRef::borrow(t.delegate_error));
        return raise_here(vm, ef, t);
    }
    OwnedRef d = frame_delegate(ef.frame);
    if (!d) return raise_here(vm, ef, t);
    if (is_generator_exit(vm, t.typ)) {
        OwnedRef err;
        if (is_gen_or_coro(d.get())) {
            ObjResult r = coro_close(vm, d.get());
            if (r.is_err()) err = r.take_err().take();
        } else {
            ObjResult m = get_attr_str(vm, d.get(), "close");
            if (m.is_err()) {
                OwnedRef lookup_err = m.take_err().take();
                if (!exception_matches(lookup_err.get(), vm.ctx->exc_AttributeError)) {
                    std::optional<std::string> msg;
                    ObjResult shown = object_repr(vm, d.get());
                    if (shown.ok()) msg = "Exception ignored while closing generator " + std::string(as_wtf8(shown.value()));
                    write_unraisable(vm, std::move(lookup_err), std::move(msg), nullptr);
                }
            } else {
                ObjResult r = call_no_args(vm, m.value());
                if (r.is_err()) err = r.take_err().take();
            }
        }
        if (err) return from_delegate_error(vm, ef, std::move(err));
        return raise_here(vm, ef, t);
    }
    if (is_gen_or_coro(d.get())) {
        GenStep s = coro_throw(vm, d.get(), t.typ, t.val, t.tb);
        if (s.kind == StepKind::Yielded) return {FrameResultCode::Yielded, s.value.release()};
        if (s.kind == StepKind::Stopped)
            return from_delegate_error(vm, ef, make_stop_iteration(vm, s.value.get()).take());
        return from_delegate_error(vm, ef, std::move(s.value));
    }
    ObjResult m = get_attr_str(vm, d.get(), "throw");
    if (m.is_err()) {
        OwnedRef lookup_err = m.take_err().take();
        if (!exception_matches(lookup_err.get(), vm.ctx->exc_AttributeError))
            return {FrameResultCode::Raised, lookup_err.release()};
        return raise_here(vm, ef, t);
    }
    // The one-argument form goes on as one argument, so that a delegate
    // that deprecates the three-argument form does not warn.
    ObjectHeader* argv[3] = {t.typ, t.val, t.tb};
    size_t argc = t.val == none(vm) && t.tb == none(vm) ? 1 : 3;
    ObjResult r = call_object(vm, m.value(), argv, argc);
    if (r.ok()) return {FrameResultCode::Yielded, r.take().release()};
    return from_delegate_error(vm, ef, r.take_err().take());
}

// Entering a generator's frame for one resumption (the claim is held):
// linked as the thread's current frame with the generator's handled
// exception pushed as its level. False with the RecursionError in `err`.
struct ResumeEntry {
    InterpreterFrame* f = nullptr;
    uint8_t old_state = 0;
    size_t depth = 0;
};

bool resume_enter(VirtualMachine& vm, Coro& c, ResumeEntry& e, FrameResult& err) {
    OwnedRef saved = OwnedRef::adopt(c.exception.exchange(nullptr, std::memory_order_acq_rel));
    InterpreterFrame* f = c.live_frame();
    if (!f) fatal_fault("generator frame");
    if (vm.recursion_depth >= vm.recursion_limit) {
        err = {FrameResultCode::Raised, new_recursion_error(vm, "maximum recursion depth exceeded").take().release()};
        return false;
    }
    // The native stack guard of calls.
    if (OwnedRef rec = check_recursion(vm)) {
        err = {FrameResultCode::Raised, rec.release()};
        return false;
    }
    ++vm.recursion_depth;
    link_frame(vm, f);
    e.f = f;
    e.depth = vm.handled_exceptions.size();
    push_handled_exception(vm, std::move(saved));
    e.old_state = f->state.exchange(uint8_t(FrameState::Executing), std::memory_order_acq_rel);
    return true;
}

// Leaving it: the frame's own entry of the handled-exception stack goes
// back into the generator.
void resume_exit(VirtualMachine& vm, Coro& c, const ResumeEntry& e) {
    OwnedRef mine;
    while (vm.handled_exceptions.size() > e.depth + 1) pop_exception(vm);
    if (vm.handled_exceptions.size() == e.depth + 1) mine = pop_exception(vm);
    ObjectHeader* old = c.exception.exchange(mine.release(), std::memory_order_acq_rel);
    e.f->state.store(e.old_state, std::memory_order_release);
    unlink_frame(vm, e.f);
    --vm.recursion_depth;
    xdecref(old);
}

// Resumes the frame once (the claim is held): links it as the thread's
// current frame with the generator's handled exception, runs the send or
// throw (and what it hands to the trampoline), then saves the handled
// exception and unlinks.
FrameResult resume(VirtualMachine& vm, Coro& c, ObjectHeader* send_value, const ThrowArgs* thr) {
    ResumeEntry e;
    FrameResult r;
    if (!resume_enter(vm, c, e, r)) return r;
    ExecutingFrame ef;
    make_executing_frame(ef, e.f, FrameOwner::OwnedByGenerator);
    if (thr) {
        r = throw_step(vm, ef, *thr);
    } else {
        if (send_value) push(ef, OwnedRef::borrow(send_value));
        r = run_frame(ef, vm);
    }
    r = run_flat(vm, e.f, kBottomGenerator, r);
    resume_exit(vm, c, e);
    return r;
}

// After a resumption: a yield leaves the generator suspended; a return or
// an error finishes it. The claim is released; the outcome converted.
GenStep finish(VirtualMachine& vm, Coro& c, ObjectHeader* owner, FrameResult r) {
    if (r.code == FrameResultCode::Yielded) {
        unclaim(c);
        return GenStep::yielded(OwnedRef::adopt(r.obj));
    }
    OwnedRef v = OwnedRef::adopt(r.obj);
    c.closed.store(1, std::memory_order_release);
    release_frame(c);
    unclaim(c);
    if (r.code == FrameResultCode::Returned) {
        if (v.get() == none(vm)) v = OwnedRef();
        return GenStep::stopped(std::move(v));
    }
    if (r.code != FrameResultCode::Raised) fatal_fault("unexpected frame result in a generator");
    const char* what = nullptr;
    std::string msg;
    if (exception_matches(v.get(), vm.ctx->exc_StopIteration)) {
        msg = fmt::format("{} raised StopIteration", coro_kind_name(vm, owner));
        what = msg.c_str();
    } else if (owner->type_obj() == vm.ctx->async_generator_type &&
               exception_matches(v.get(), vm.ctx->exc_StopAsyncIteration)) {
        what = "async generator raised StopAsyncIteration";
    }
    if (what) {
        OwnedRef e = new_runtime_error(vm, what).take();
        exception_set_context(e.get(), v.get());
        exception_set_cause(e.get(), v.get());
        return GenStep::error_obj(std::move(e));
    }
    return GenStep::error_obj(std::move(v));
}

GenStep send_impl(VirtualMachine& vm, ObjectHeader* owner, ObjectHeader* value, bool explicit_value) {
    Coro* cp = coro_of(owner);
    if (!cp) fatal_fault("send into a non-generator");
    Coro& c = *cp;
    if (c.closed.load(std::memory_order_acquire)) return exhausted(vm, owner);
    if (!claim(c)) return GenStep::error(already_executing(vm, owner));
    if (c.closed.load(std::memory_order_acquire)) {
        unclaim(c);
        return exhausted(vm, owner);
    }
    InterpreterFrame* f = c.live_frame();
    if (!f) {
        unclaim(c);
        return exhausted(vm, owner);
    }
    bool started = f->lasti != 0;
    if (!started && explicit_value && value && value != none(vm)) {
        unclaim(c);
        return GenStep::error(new_type_error(
            vm, fmt::format("can't send non-None value to a just-started {}", coro_kind_name(vm, owner))));
    }
    ObjectHeader* v = started ? (value ? value : none(vm)) : nullptr;
    return finish(vm, c, owner, resume(vm, c, v, nullptr));
}

GenStep throw_closed(VirtualMachine& vm, ObjectHeader* owner, const ThrowArgs& t) {
    if (owner->type_obj() == vm.ctx->coroutine_type)
        return GenStep::error(new_runtime_error(vm, "cannot reuse already awaited coroutine"));
    ObjResult e = build_thrown(vm, t.typ, t.val, t.tb);
    if (e.is_err()) return GenStep::error(e.take_err());
    return GenStep::error_obj(e.take());
}

}  // namespace

// ---- the trampoline's resumption --------------------------------------------------------------

FlatGenEntry coro_flat_enter(VirtualMachine& vm, ObjectHeader* owner, ObjectHeader* value) {
    FlatGenEntry out;
    Coro* cp = coro_of(owner);
    if (!cp) fatal_fault("flat resume of a non-generator");
    Coro& c = *cp;
    if (c.closed.load(std::memory_order_acquire)) {
        out.step = exhausted(vm, owner);
        return out;
    }
    if (!claim(c)) {
        out.step = GenStep::error(already_executing(vm, owner));
        return out;
    }
    InterpreterFrame* f = c.closed.load(std::memory_order_acquire) ? nullptr : c.live_frame();
    if (!f) {
        unclaim(c);
        out.step = exhausted(vm, owner);
        return out;
    }
    out.started = f->lasti != 0;
    if (!out.started && value && value != none(vm)) {
        unclaim(c);
        out.step = GenStep::error(new_type_error(
            vm, fmt::format("can't send non-None value to a just-started {}", coro_kind_name(vm, owner))));
        return out;
    }
    ResumeEntry e;
    FrameResult err;
    if (!resume_enter(vm, c, e, err)) {
        out.step = finish(vm, c, owner, err);
        return out;
    }
    out.frame = e.f;
    out.old_state = e.old_state;
    out.handled_depth = uint32_t(e.depth);
    return out;
}

GenStep coro_flat_exit(VirtualMachine& vm, ObjectHeader* owner, InterpreterFrame* frame, uint8_t old_state,
                       uint32_t handled_depth, FrameResult r) {
    Coro* cp = coro_of(owner);
    if (!cp) fatal_fault("flat resume of a non-generator");
    ResumeEntry e;
    e.f = frame;
    e.old_state = old_state;
    e.depth = handled_depth;
    resume_exit(vm, *cp, e);
    return finish(vm, *cp, owner, r);
}

OwnedRef delegated_subiterator(VirtualMachine& vm, InterpreterFrame* f, uint32_t& finish_target,
                               uint32_t& resume_point) {
    const CodeObject* code = f->code_payload();
    const uint32_t lasti = f->lasti;
    if (lasti <= 2 || lasti >= code->units.size || f->lp.depth() == 0) return OwnedRef();
    auto unit = [&](uint32_t i) { return code->units.units[i].load(std::memory_order_acquire); };
    auto base = [&](uint16_t u) { return deopt_opcode(Opcode(unit_opcode(u))); };
    uint16_t y = unit(lasti - 1), s = unit(lasti - 3);
    if (base(unit(lasti)) != Opcode::RESUME || base(y) != Opcode::YIELD_VALUE || unit_arg(y) == 0 ||
        base(s) != Opcode::SEND)
        return OwnedRef();
    if (lasti >= 4 && base(unit(lasti - 4)) == Opcode::EXTENDED_ARG) return OwnedRef();
    PyStackRef top = f->lp.sp[-1];
    ObjectHeader* recv = stackref_object(top);
    if (!recv || (recv->cls != vm.ctx->generator_type && recv->cls != vm.ctx->coroutine_type)) return OwnedRef();
    Coro* c = coro_of(recv);
    if (!c || c->running.load(std::memory_order_acquire) || c->closed.load(std::memory_order_acquire))
        return OwnedRef();
    finish_target = lasti - 1 + unit_arg(s);
    resume_point = lasti;
    return OwnedRef::borrow(recv);
}

// ---- identification -------------------------------------------------------------------------

Coro* coro_of(ObjectHeader* o) {
    if (auto* g = payload_of<PyGenerator>(o)) return &g->inner;
    if (auto* c = payload_of<PyCoroutine>(o)) return &c->inner;
    if (auto* a = payload_of<PyAsyncGen>(o)) return &a->inner;
    return nullptr;
}
bool is_generator_object(ObjectHeader* o) { return has_payload<PyGenerator>(o); }
bool is_coroutine_object(ObjectHeader* o) { return has_payload<PyCoroutine>(o); }

const char* coro_kind_name(VirtualMachine& vm, ObjectHeader* owner) {
    ObjectHeader* cls = owner->type_obj();
    if (cls == vm.ctx->coroutine_type) return "coroutine";
    if (cls == vm.ctx->async_generator_type) return "async generator";
    return "generator";
}

Coro::~Coro() {
    free_gen_frame(gf);
    gf = nullptr;
    xdecref(exception.exchange(nullptr));
}

namespace {

// Runs `read` while the generator's frame cannot change under it: directly
// when the frame is on this thread's chain (nothing else can resume it
// then) or has ended, else with the world stopped, so a thread resuming,
// suspending or finishing the generator waits at a safe point meanwhile and
// the frame's position and value stack stay as they were.
template <class Read>
auto read_frame_steady(VirtualMachine& vm, Coro& c, Read read) {
    InterpreterFrame* f = c.live_frame();
    if (!f || !vm.interp || frame_on_current_thread(vm, f)) return read();
    stop_the_world(*vm.interp);
    auto r = read();
    start_the_world(*vm.interp);
    return r;
}

}  // namespace

OwnedRef coro_delegate(VirtualMachine& vm, Coro& c) {
    return read_frame_steady(vm, c, [&c] {
        InterpreterFrame* f = c.live_frame();
        if (!f || f->get_state() == FrameState::Executing) return OwnedRef();
        return frame_delegate(f);
    });
}

bool coro_is_suspended(VirtualMachine& vm, Coro& c) {
    auto idle = [&c] {
        return !c.closed.load(std::memory_order_acquire) && !c.running.load(std::memory_order_acquire);
    };
    if (!idle()) return false;
    return read_frame_steady(vm, c, [&c, &idle] {
        InterpreterFrame* f = c.live_frame();
        return idle() && f && f->lasti != 0;
    });
}

bool coro_in_delegation(Coro& c) {
    InterpreterFrame* f = c.live_frame();
    if (!f || f->lasti == 0) return false;
    const CodeObject* code = f->code_payload();
    uint32_t i = f->lasti;
    if (i >= code->units.size) return false;
    uint16_t u = code->units.units[i].load(std::memory_order_acquire);
    uint16_t p = code->units.units[i - 1].load(std::memory_order_acquire);
    Opcode op = deopt_opcode(Opcode(unit_opcode(u)));
    Opcode pop = deopt_opcode(Opcode(unit_opcode(p)));
    return (op == Opcode::RESUME || op == Opcode::INSTRUMENTED_RESUME) &&
           (pop == Opcode::YIELD_VALUE || pop == Opcode::INSTRUMENTED_YIELD_VALUE) && unit_arg(p) != 0;
}

// ---- the steps --------------------------------------------------------------------------------

GenStep coro_send(VirtualMachine& vm, ObjectHeader* owner, ObjectHeader* value) {
    return send_impl(vm, owner, value, true);
}
GenStep coro_next(VirtualMachine& vm, ObjectHeader* owner) { return send_impl(vm, owner, nullptr, false); }

GenStep coro_throw(VirtualMachine& vm, ObjectHeader* owner, ObjectHeader* typ, ObjectHeader* val,
                   ObjectHeader* tb) {
    Coro* cp = coro_of(owner);
    if (!cp) fatal_fault("throw into a non-generator");
    Coro& c = *cp;
    if (is_exception_instance(typ) && val != none(vm))
        return GenStep::error(new_type_error(vm, "instance exception may not have a separate value"));
    if (tb != none(vm) && !payload_of<PyTraceback>(tb))
        return GenStep::error(new_type_error(vm, "throw() third argument must be a traceback object"));
    ThrowArgs t{typ, val, tb};
    if (c.closed.load(std::memory_order_acquire)) return throw_closed(vm, owner, t);
    if (!is_exception_class(vm, typ) && !is_exception_instance(typ))
        return GenStep::error(new_type_error(
            vm, fmt::format("exceptions must be classes or instances deriving from BaseException, not {}",
                            type_short_name(typ->type_obj()))));
    if (!claim(c)) return GenStep::error(already_executing(vm, owner));
    if (c.closed.load(std::memory_order_acquire)) {
        unclaim(c);
        return throw_closed(vm, owner, t);
    }
    if (!c.live_frame()) {
        unclaim(c);
        return throw_closed(vm, owner, t);
    }
    return finish(vm, c, owner, resume(vm, c, nullptr, &t));
}

// ---- close ---------------------------------------------------------------------------------------

namespace {

// close() of a claimed generator whose frame has started: GeneratorExit
// thrown in (or what `t` says its delegate's close gave); the claim is
// released.
ObjResult close_started(VirtualMachine& vm, Coro& c, ObjectHeader* owner, const ThrowArgs& t) {
    FrameResult r = resume(vm, c, nullptr, &t);
    if (r.code == FrameResultCode::Yielded) {
        unclaim(c);
        decref(r.obj);
        return new_runtime_error(vm, fmt::format("{} ignored GeneratorExit", coro_kind_name(vm, owner)));
    }
    c.closed.store(1, std::memory_order_release);
    release_frame(c);
    unclaim(c);
    OwnedRef v = OwnedRef::adopt(r.obj);
    if (r.code == FrameResultCode::Returned) return v;
    if (exception_matches(v.get(), vm.ctx->exc_GeneratorExit)) return OwnedRef::borrow(none(vm));
    return PyErr(std::move(v));
}

// The delegate of a suspended frame when it is a generator or coroutine
// whose frame has started and that this call could claim (its core; the
// object in `obj`), else null: a delegate of another kind, one that has not
// started or has finished, and one some other run holds are left to the
// frame's own close step.
Coro* claim_started_delegate(InterpreterFrame* f, OwnedRef& obj) {
    OwnedRef d = frame_delegate(f);
    if (!d || !is_gen_or_coro(d.get())) return nullptr;
    Coro* dc = coro_of(d.get());
    if (dc->closed.load(std::memory_order_acquire) || !claim(*dc)) return nullptr;
    InterpreterFrame* df = dc->closed.load(std::memory_order_acquire) ? nullptr : dc->live_frame();
    if (!df || df->lasti == 0) {
        unclaim(*dc);
        return nullptr;
    }
    obj = std::move(d);
    return dc;
}

// close() of a claimed generator whose frame has started. A frame
// suspended in yield from or await closes its delegate first, and that one
// its own: the chain of generator and coroutine delegates is claimed from
// the outside in, then closed from the inside out, each level getting
// GeneratorExit or the error its delegate's close gave. A chain of any
// depth closes without one native call per level; the levels still waiting
// stay claimed (running) meanwhile, as when the closes nest.
ObjResult close_chain(VirtualMachine& vm, Coro& c, ObjectHeader* owner) {
    struct Level {
        OwnedRef obj;
        Coro* core;
    };
    std::vector<Level> inner;  // the claimed delegates, outermost first
    InterpreterFrame* f = c.live_frame();
    for (;;) {
        OwnedRef d;
        Coro* dc = claim_started_delegate(f, d);
        if (!dc) break;
        try {
            inner.push_back({OwnedRef(), dc});
        } catch (const std::bad_alloc&) {
            // Without memory to go on, the last level claimed closes its
            // delegate itself.
            unclaim(*dc);
            break;
        }
        inner.back().obj = std::move(d);
        f = dc->live_frame();
    }
    ThrowArgs t{vm.ctx->exc_GeneratorExit, none(vm), none(vm)};
    OwnedRef err;  // what the last close gave (null: it went well)
    for (size_t k = inner.size(); k-- > 0;) {
        ThrowArgs tk = t;
        if (k + 1 < inner.size()) {
            tk.delegate_closed = true;
            tk.delegate_error = err.get();
        }
        ObjResult r = close_started(vm, *inner[k].core, inner[k].obj.get(), tk);
        err = r.is_err() ? r.take_err().take() : OwnedRef();
    }
    if (!inner.empty()) {
        t.delegate_closed = true;
        t.delegate_error = err.get();
    }
    return close_started(vm, c, owner, t);
}

}  // namespace

ObjResult coro_close(VirtualMachine& vm, ObjectHeader* owner) {
    Coro* cp = coro_of(owner);
    if (!cp) fatal_fault("close of a non-generator");
    Coro& c = *cp;
    if (c.closed.load(std::memory_order_acquire)) return OwnedRef::borrow(none(vm));
    if (!claim(c)) return already_executing(vm, owner);
    if (c.closed.load(std::memory_order_acquire)) {
        unclaim(c);
        return OwnedRef::borrow(none(vm));
    }
    InterpreterFrame* f = c.live_frame();
    if (!f || f->lasti == 0) {
        c.closed.store(1, std::memory_order_release);
        release_frame(c);
        unclaim(c);
        return OwnedRef::borrow(none(vm));
    }
    return close_chain(vm, c, owner);
}

void report_close_error(VirtualMachine& vm, ObjectHeader* owner, OwnedRef exc) {
    Coro* c = coro_of(owner);
    if (c && !exception_has_traceback(exc.get())) {
        if (InterpreterFrame* f = c->gf ? &c->gf->frame : nullptr) {
            ExecutingFrame ef;
            make_executing_frame(ef, f, FrameOwner::OwnedByGenerator);
            uint32_t i = f->lasti ? f->lasti - 1 : 0;
            add_traceback_entry(vm, ef, exc.get(), i);
        }
    }
    std::optional<std::string> msg;
    ObjResult shown = object_repr(vm, owner);
    if (shown.ok()) msg = "Exception ignored while closing generator " + std::string(as_wtf8(shown.value()));
    write_unraisable(vm, std::move(exc), std::move(msg), nullptr);
}

ObjResult coro_repr(VirtualMachine& vm, ObjectHeader* owner) {
    Coro* c = coro_of(owner);
    if (!c) return new_downcast_type_error(vm, vm.ctx->generator_type, owner);
    OwnedRef q = c->qualname.get();
    std::string_view text = q && is_str(q.get()) ? as_wtf8(q.get()) : std::string_view("?");
    return str_object_from_wtf8(fmt::format("<{} object {} at {:#x}>", coro_kind_name(vm, owner), text,
                                            reinterpret_cast<uintptr_t>(owner)));
}

VoidResult warn_throw_signature(VirtualMachine& vm, bool val_given, bool tb_given) {
    if (!val_given && !tb_given) return VoidResult();
    auto w = type_services().warn;
    if (!w) return VoidResult();
    return w(vm, vm.ctx->exc_DeprecationWarning,
             "the (type, val, tb) signature of throw() is deprecated, use throw(val) instead", 1);
}

// ---- results -------------------------------------------------------------------------------------

PyErr make_stop_iteration(VirtualMachine& vm, ObjectHeader* value) {
    std::vector<OwnedRef> items;
    if (value) items.push_back(OwnedRef::borrow(value));
    OwnedRef e = new_simple_exception(vm.ctx->exc_StopIteration, new_tuple_from_vec(std::move(items)));
    auto* pe = payload_unchecked<PyBaseException>(e.get());
    OwnedRef old;
    {
        WriteGuard g(pe->lock);
        old = exchange_field(pe->extra, value ? value : none(vm));
    }
    return PyErr(std::move(e));
}

OwnedRef stop_iteration_value(VirtualMachine& vm, ObjectHeader* exc) {
    auto* pe = payload_of<PyBaseException>(exc);
    if (!pe) return OwnedRef::borrow(none(vm));
    {
        ReadGuard g(pe->lock);
        if (pe->extra) return OwnedRef::borrow(pe->extra);
        if (pe->args && tuple_len(pe->args) > 0) return OwnedRef::borrow(tuple_item(pe->args, 0));
    }
    return OwnedRef::borrow(none(vm));
}

ObjResult step_to_call_result(VirtualMachine& vm, GenStep s) {
    switch (s.kind) {
        case StepKind::Yielded: return std::move(s.value);
        case StepKind::Stopped: return make_stop_iteration(vm, s.value.get());
        case StepKind::Error: break;
    }
    return PyErr(std::move(s.value));
}

ObjResult step_to_iter_result(GenStep s) {
    switch (s.kind) {
        case StepKind::Yielded: return std::move(s.value);
        case StepKind::Stopped: return OwnedRef();
        case StepKind::Error: break;
    }
    return PyErr(std::move(s.value));
}

// ---- creation -----------------------------------------------------------------------------------

ObjResult new_generator_for_call(VirtualMachine& vm, ObjectHeader* func, FuncArgs& args, ObjectHeader* locals) {
    PyFunction* fn = payload_unchecked<PyFunction>(func);
    // The thread-owned frame borrows the code until the generator's frame
    // counts it: between this read and the push nothing reaches a safe
    // point or blocks detached (release_displaced_codes).
    ObjectHeader* code_obj = function_code(fn);
    CodeObject* code = payload_unchecked<CodeObject>(code_obj);
    DZ_CHECK(code_ready_to_run(vm, code));
    InterpreterFrame* tf = push_thread_frame(vm, code_obj, func, fn->globals.get(), fn->builtins.get(), locals,
                                             fn->closure.get());
    VoidResult b = bind_arguments(vm, fn, code, tf->lp.slots, args);
    if (b.is_err()) {
        pop_thread_frame(vm, tf);
        return b.take_err();
    }
    // Move the frame into a block of its own: record, then slots.
    uint32_t cap = tf->lp.capacity;
    size_t head = (sizeof(GenFrame) + alignof(PyStackRef) - 1) & ~(alignof(PyStackRef) - 1);
    void* mem = ::operator new(head + size_t(cap) * sizeof(PyStackRef));
    auto* g = new (mem) GenFrame();
    auto* slots = reinterpret_cast<PyStackRef*>(static_cast<char*>(mem) + head);
    std::memcpy(slots, tf->lp.slots, size_t(cap) * sizeof(PyStackRef));
    std::memset(tf->lp.slots, 0, size_t(cap) * sizeof(PyStackRef));
    InterpreterFrame& f = g->frame;
    incref(code_obj);
    f.code = code_obj;
    g->function = OwnedRef::borrow(func);
    g->globals = fn->globals.clone();
    g->builtins = fn->builtins.clone();
    f.function = func;
    f.globals = g->globals.get();
    f.builtins = g->builtins.get();
    f.lp = LocalsPlus(LocalsStorage::Heap, slots, cap, tf->lp.nlocalsplus);
    if (tf->locals_set && tf->locals) {
        incref(tf->locals);
        f.locals = tf->locals;
        f.locals_set = true;
    }
    f.lasti = 0;
    f.last_traced_line = tf->last_traced_line;
    f.set_state(FrameState::Suspended);
    pop_thread_frame(vm, tf);

    uint32_t flags = code->co_flags;
    OwnedRef obj;
    Coro* c;
    if (flags & coflags::COROUTINE) {
        obj = alloc_emplace<PyCoroutine>(OwnedRef::borrow(vm.ctx->coroutine_type));
        c = &payload_unchecked<PyCoroutine>(obj.get())->inner;
    } else if (flags & coflags::ASYNC_GENERATOR) {
        obj = alloc_emplace<PyAsyncGen>(OwnedRef::borrow(vm.ctx->async_generator_type));
        c = &payload_unchecked<PyAsyncGen>(obj.get())->inner;
    } else {
        obj = alloc_emplace<PyGenerator>(OwnedRef::borrow(vm.ctx->generator_type));
        c = &payload_unchecked<PyGenerator>(obj.get())->inner;
    }
    c->gf = g;
    c->code = OwnedRef::borrow(code_obj);
    c->name.set(fn->name.get());
    c->qualname.set(fn->qualname.get());
    f.generator = obj.get();
    gc_track(obj.get());
    return obj;
}

// ---- finalisation --------------------------------------------------------------------------------

void generator_finalize(VirtualMachine& vm, ObjectHeader* owner) {
    Coro* c = coro_of(owner);
    if (!c || c->closed.load(std::memory_order_acquire) || c->running.load(std::memory_order_acquire)) return;
    ObjResult r = coro_close(vm, owner);
    if (r.is_err()) report_close_error(vm, owner, r.take_err().take());
}

void coroutine_finalize(VirtualMachine& vm, ObjectHeader* owner) {
    Coro* c = coro_of(owner);
    if (!c || c->closed.load(std::memory_order_acquire) || c->running.load(std::memory_order_acquire)) return;
    InterpreterFrame* f = c->live_frame();
    if (f && f->lasti != 0) {
        generator_finalize(vm, owner);
        return;
    }
    // The text of a report, made only when there is one to make.
    auto report = [&vm, owner] {
        std::string text = "Exception ignored while finalizing coroutine ";
        ObjResult shown = object_repr(vm, owner);
        if (shown.ok()) text += as_wtf8(shown.value());
        return text;
    };
    // Never awaited: warnings._warn_unawaited_coroutine when the warnings
    // module has it, else the RuntimeWarning issued here.
    bool warned = false;
    if (OwnedRef hook = get_warnings_attr(vm, "_warn_unawaited_coroutine", false)) {
        ObjResult r = call_one_arg(vm, hook.get(), owner);
        if (r.ok()) {
            warned = true;
        } else {
            OwnedRef err = r.take_err().take();
            warned = exception_matches(err.get(), vm.ctx->exc_RuntimeWarning);
            write_unraisable(vm, std::move(err), report(), owner);
        }
    }
    auto w = type_services().warn;
    if (!warned && w) {
        OwnedRef q = c->qualname.get();
        std::string text = fmt::format("coroutine '{}' was never awaited",
                                       q && is_str(q.get()) ? as_wtf8(q.get()) : std::string_view("?"));
        VoidResult r = w(vm, vm.ctx->exc_RuntimeWarning, text, 1);
        if (r.is_err()) write_unraisable(vm, r.take_err().take(), report(), owner);
    }
    c->closed.store(1, std::memory_order_release);
    release_frame(*c);
}

ObjResult generator_next_with_value(VirtualMachine& vm, ObjectHeader* it) {
    return step_to_call_result(vm, coro_next(vm, it));
}

// ---- collector support -------------------------------------------------------------------------

namespace {

// What the generator owns: its code, the handled exception, its names, and
// through its frame block the function, globals, builtins, locals mapping,
// the frame object the live frame keeps and the owned slots of the frame.
// Borrowed value-stack entries count nothing and are never reported; the
// slots of a frame some thread runs or inspects (running claim held) are in
// that thread's hands and are not reported either (missing them can only
// keep objects alive).
void coro_traverse_core(Coro& c, VisitFn visit, void* ctx) {
    if (c.code) visit(c.code.get(), ctx);
    if (ObjectHeader* e = c.exception.load(std::memory_order_acquire)) visit(e, ctx);
    c.name.traverse(visit, ctx);
    c.qualname.traverse(visit, ctx);
    GenFrame* g = c.gf;
    if (!g) return;
    const InterpreterFrame& f = g->frame;
    for (ObjectHeader* r : {g->function.get(), g->globals.get(), g->builtins.get(), f.code,
                            f.locals_set ? f.locals : nullptr})
        if (r) visit(r, ctx);
    if (c.running.load(std::memory_order_acquire) || !g->live.load(std::memory_order_acquire)) return;
    if (f.frame_object) visit(f.frame_object, ctx);
    const LocalsPlus& lp = f.lp;
    for (uint32_t k = 0; k < lp.nlocalsplus + lp.depth() && k < lp.capacity; ++k)
        if (lp.slots[k] && !stackref_is_borrowed(lp.slots[k])) visit(stackref_object(lp.slots[k]), ctx);
}

void coro_clear_core(Coro& c, std::vector<ObjectHeader*>& out) {
    if (GenFrame* g = c.gf) {
        InterpreterFrame& f = g->frame;
        if (g->live.exchange(false, std::memory_order_acq_rel)) {
            f.set_state(FrameState::Inactive);
            if (f.frame_object) detach_frame_object(&f);
            LocalsPlus& lp = f.lp;
            for (uint32_t k = 0; k < lp.nlocalsplus + lp.depth() && k < lp.capacity; ++k) {
                PyStackRef r = lp.slots[k];
                lp.slots[k] = kEmptyRef;
                if (r && !stackref_is_borrowed(r)) out.push_back(stackref_object(r));
            }
            lp.set_depth(0);
        }
        for (OwnedRef* r : {&g->function, &g->globals, &g->builtins})
            if (*r) out.push_back(r->release());
        if (f.locals_set && f.locals) out.push_back(std::exchange(f.locals, nullptr));
        f.locals_set = false;
    }
    if (ObjectHeader* e = c.exception.exchange(nullptr)) out.push_back(e);
    if (ObjectHeader* n = c.name.take()) out.push_back(n);
    if (ObjectHeader* n = c.qualname.take()) out.push_back(n);
}

void generator_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    coro_traverse_core(payload_unchecked<PyGenerator>(o)->inner, visit, ctx);
}
void generator_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    coro_clear_core(payload_unchecked<PyGenerator>(o)->inner, out);
}
void coroutine_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyCoroutine>(o);
    coro_traverse_core(p->inner, visit, ctx);
    if (p->origin) visit(p->origin.get(), ctx);
}
void coroutine_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyCoroutine>(o);
    coro_clear_core(p->inner, out);
    if (p->origin) out.push_back(p->origin.release());
}
void async_gen_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyAsyncGen>(o);
    coro_traverse_core(p->inner, visit, ctx);
    p->finalizer.traverse(visit, ctx);
}
void async_gen_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyAsyncGen>(o);
    coro_clear_core(p->inner, out);
    if (ObjectHeader* fin = p->finalizer.take()) out.push_back(fin);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyGenerator, &generator_traverse, &generator_clear);
DZ_DEFINE_PAYLOAD(PyCoroutine, &coroutine_traverse, &coroutine_clear);
DZ_DEFINE_PAYLOAD(PyAsyncGen, &async_gen_traverse, &async_gen_clear);

}  // namespace dz
