// The trampoline (see trampoline.h): flat Python calls and flat generator
// resumptions, the continuation records and the delivery of results.
#include "vm/eval/trampoline.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame_push.h"
#include "vm/eval/invoke.h"
#include "vm/eval/trace.h"
#include "vm/gen/coro.h"

namespace dz {

// The generic call (vm/eval/calls.cpp).
StepOutcome call_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* kwnames);
// The nested class call with a Python __init__ (vm/eval/calls.cpp).
StepOutcome alloc_and_enter_init(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* cls, NewFunc make,
                                 ObjectHeader* init);
// Its second half, once the instance `obj` is made.
StepOutcome run_init_nested(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, OwnedRef obj, ObjectHeader* init);
// Releases a call's argc + 2 entries (top first) and cuts the stack below them.
void release_call_entries(ExecutingFrame& f, uint32_t argc);
// The "__init__() should return None" error for the returned `value` (consumed).
ObjectHeader* init_result_error(VirtualMachine& vm, ObjectHeader* value);

void own_stack_entries(LocalsPlus& lp) {
    for (uint32_t k = 0; k < lp.depth(); ++k) {
        PyStackRef& r = lp.slots[lp.nlocalsplus + k];
        r = stackref_make_owned(r);
    }
}

// ---- The flat call --------------------------------------------------------------------

StepOutcome call_maybe_flat(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, uint32_t instr) {
    LocalsPlus& lp = *f.lp;
    if (f.owner != FrameOwner::OwnedByThread || flat_observed(vm) || lp.depth() < argc + 2 ||
        vm.recursion_depth + 1 >= vm.recursion_limit)
        return call_generic(f, vm, argc, nullptr);
    PyStackRef* base = lp.sp - (argc + 2);
    ObjectHeader* callable = stackref_object(base[0]);
    if (!callable) return call_generic(f, vm, argc, nullptr);
    ObjectHeader* func = callable;
    ObjectHeader* bound_self = nullptr;
    if (callable->cls != vm.ctx->function_type) {
        // A bound method around a plain function: its object goes first.
        PyBoundMethod* bm = base[1] == kEmptyRef ? payload_of<PyBoundMethod>(callable) : nullptr;
        if (!bm || !bm->function || bm->function->cls != vm.ctx->function_type)
            return call_generic(f, vm, argc, nullptr);
        func = bm->function.get();
        bound_self = bm->object.get();
    }
    PyFunction* fn = payload_unchecked<PyFunction>(func);
    ObjectHeader* code_obj = function_code(fn);
    CodeObject* code = payload_unchecked<CodeObject>(code_obj);
    constexpr uint32_t kNotPlain = coflags::VARARGS | coflags::VARKEYWORDS | 0x2A0;
    const uint32_t total = argc + (base[1] != kEmptyRef || bound_self ? 1 : 0);
    if ((code->co_flags & kNotPlain) || code->co_kwonlyargcount != 0 || total != code->co_argcount ||
        code->check_state.load(std::memory_order_acquire) != 0 ||
        !room_for_flat_frame(vm.datastack, code->nlocalsplus(), code->max_stackdepth))
        return call_generic(f, vm, argc, nullptr);

    // The callee's frame; the arguments move from this frame's stack into
    // its slots (a borrowed entry gains its reference).
    InterpreterFrame* callee = push_thread_frame(vm, code_obj, func, fn->globals.get(), fn->builtins.get(),
                                                 nullptr, fn->closure.get());
    PyStackRef* slots = callee->lp.slots;
    uint32_t k = 0;
    if (bound_self) {
        incref(bound_self);
        slots[k++] = stackref_owned(bound_self);
    } else if (base[1] != kEmptyRef) {
        slots[k++] = stackref_make_owned(base[1]);
        base[1] = kEmptyRef;
    }
    for (uint32_t a = 0; a < argc; ++a) {
        PyStackRef r = base[2 + a];
        if (r == kEmptyRef) frame_fatal(f, "empty call argument entry");
        slots[k++] = stackref_make_owned(r);
        base[2 + a] = kEmptyRef;
    }
    // The callable's entry moves to the record as it is (owned, or borrowed
    // from a namespace: rescue_stack_borrowed finds it there) and keeps the
    // function the frame borrows code, globals and builtins from (a bound
    // method keeps its function: the shared function's count is not touched).
    PyStackRef callable_ref = base[0];
    base[0] = kEmptyRef;
    lp.sp -= argc + 2;
    vm.pending_frame = callee;
    vm.pending_owner = callable_ref;
    vm.pending_call_instr = instr;
    return {kStepTailCall, nullptr};
}

// ---- The parked send --------------------------------------------------------------------

namespace {

inline bool is_exact_gen_or_coro(VirtualMachine& vm, ObjectHeader* o) {
    return o->cls == vm.ctx->generator_type || o->cls == vm.ctx->coroutine_type;
}

inline Opcode base_opcode_at(const CodeObject* code, uint32_t i) {
    return deopt_opcode(Opcode(unit_opcode(code->units.units[i].load(std::memory_order_acquire))));
}

}  // namespace

StepOutcome send_maybe_park(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    if (f.owner != FrameOwner::OwnedByGenerator || flat_observed(vm)) return dz_continue();
    const CodeObject* code = f.code;
    // SEND, its cache unit, then YIELD_VALUE with an argument of at least 1.
    if (instr + 2 >= code->units.size) return dz_continue();
    uint16_t y = code->units.units[instr + 2].load(std::memory_order_acquire);
    if (deopt_opcode(Opcode(unit_opcode(y))) != Opcode::YIELD_VALUE || unit_arg(y) == 0) return dz_continue();
    if (f.lp->depth() < 2) return dz_continue();
    ObjectHeader* recv = peek(f, 2);
    if (!recv || !is_exact_gen_or_coro(vm, recv)) return dz_continue();
    // Neither running nor finished as far as another thread's claim lets
    // this one see (two atomic loads: its frame belongs to whoever claims
    // it); the trampoline claims it and looks at its frame only then.
    Coro* c = coro_of(recv);
    if (!c || c->closed.load(std::memory_order_acquire) || c->running.load(std::memory_order_acquire))
        return dz_continue();
    OwnedRef value = pop(f);
    if (vm.parked.generator) fatal_fault("GenResume with a generator already parked");
    incref(recv);
    vm.parked.generator = recv;
    vm.parked.value = value.release();
    vm.parked.finish_target = instr + 2 + oparg;
    vm.parked.resume_point = instr + 3;
    return {kStepGenResume, nullptr};
}

// ---- run_flat -------------------------------------------------------------------------------

namespace {

// kDeliverInitDone: a class call's __init__ returned None (the instance is
// on the waiting frame's stack already).
enum DeliveryKind : uint8_t { kDeliverValue = 0, kDeliverFinished = 1, kDeliverException = 2, kDeliverInitDone = 3 };
struct Delivery {
    DeliveryKind kind;
    ObjectHeader* obj;  // owned; null for a finished generator without a value
};

Delivery delivery_of(GenStep s) {
    switch (s.kind) {
        case StepKind::Yielded: return {kDeliverValue, s.value.release()};
        case StepKind::Stopped: return {kDeliverFinished, s.value.release()};
        case StepKind::Error: break;
    }
    return {kDeliverException, s.value.release()};
}

// The loop's view of a frame (make_executing_frame without the context
// lookup: the trampoline makes one per call).
[[gnu::always_inline]] inline void frame_view(ExecutingFrame& ef, InterpreterFrame* frame, bool gen,
                                              VirtualMachine& vm) {
    ef.code_obj = frame->code;
    ef.code = payload_unchecked<CodeObject>(frame->code);
    ef.lp = &frame->lp;
    ef.frame = frame;
    ef.globals = frame->globals;
    ef.builtins = frame->builtins;
    // A data-stack frame carries its own; a generator's frame does not.
    ef.builtins_dict = gen ? exact_builtins_dict(frame->globals, frame->builtins, vm.ctx->dict_type)
                           : frame->builtins_dict;
    ef.function = frame->function;
    ef.active_events = 0;
    ef.owner = gen ? FrameOwner::OwnedByGenerator : FrameOwner::OwnedByThread;
}

inline bool is_generator_record(const FlatContinuation& rec) {
    return rec.kind == kBottomGenerator || rec.kind == kFlatGenerator;
}

// A plain frame's record marks in bit 1 of `entry_word` that the frame has
// been resumed after a callee (by the delivery below or by the loop's own
// return into it); bit 0 says that a handled exception was saved.
constexpr uint32_t kSavedHandled = 1;
constexpr uint32_t kResumed = 2;
// A waiting plain record of a class call whose __init__ runs: the instance
// is on that frame's stack, and __init__ must return None.
constexpr uint32_t kInitCall = 4;

// The "return" event of a frame that ran before and has now ended while
// traced (a frame's first run goes through run_frame, which sends its
// own), or with `any_frame` of whichever frame ended. `resumed_generator`:
// a generator frame's record that the delivery resumed.
FrameResult after_run(VirtualMachine& vm, const FlatContinuation& cur, FrameResult r, bool resumed_generator,
                      bool any_frame = false) {
    if (__builtin_expect(vm.tracing == 0, 1)) return r;
    if (r.code != FrameResultCode::Returned && r.code != FrameResultCode::Yielded && r.code != FrameResultCode::Raised)
        return r;
    bool resumed = is_generator_record(cur) ? resumed_generator : (cur.entry_word & kResumed) != 0;
    if (!resumed && !any_frame) return r;
    VoidResult e = send_frame_event(vm, cur.frame, kTraceReturn, r.code == FrameResultCode::Raised ? nullptr : r.obj);
    if (e.is_err()) {
        xdecref(r.obj);
        return {FrameResultCode::Raised, e.take_err().take().release()};
    }
    return r;
}

// Runs a frame that has been running before (its callee has just finished):
// no "call" event again, the "return" event when it (or the frame the loop
// has switched to meanwhile) ends while traced. With `exc` the frame first
// raises it at the instruction it waited at.
FrameResult run_again(FlatContinuation& rec, ExecutingFrame& ef, VirtualMachine& vm, ObjectHeader* exc) {
    bool gen = is_generator_record(rec);
    if (!gen) rec.entry_word |= kResumed;
    FrameResult r = run_frame_loop(ef, vm, exc, rec.call_instr);
    // The frame that ended is this one or one the loop entered on its own
    // (untraced, before a hook was installed): either way no run_frame
    // sent its return event.
    return after_run(vm, rec, r, gen, true);
}

// Leaves a plain frame entered by the trampoline and gives its area back.
[[gnu::always_inline]] inline void leave_flat_call(VirtualMachine& vm, FlatContinuation& rec) {
    InterpreterFrame* fr = rec.frame;
    unlink_frame(vm, fr);
    if (rec.entry_word & kSavedHandled) restore_handled_exception(vm, OwnedRef::adopt(std::exchange(rec.saved, nullptr)));
    --vm.recursion_depth;
    pop_call_frame(vm, fr);
}

// Ends a generator resumption made by the trampoline: its outcome as a
// delivery for the frame below.
Delivery leave_flat_generator(VirtualMachine& vm, FlatContinuation& rec, FrameResult r) {
    OwnedRef gen = OwnedRef::adopt(std::exchange(rec.saved, nullptr));
    if (r.code == FrameResultCode::TailCall || r.code == FrameResultCode::GenResume)
        fatal_fault("unfinished frame result in generator/coroutine");
    return delivery_of(coro_flat_exit(vm, gen.get(), rec.frame, uint8_t(rec.entry_word), rec.handled_depth, r));
}

[[noreturn]] void no_frame_to_deliver() { fatal_fault("trampoline outcome with no frame to deliver it to"); }

// A record copied field by field: a block copy of the 48 bytes (a string
// move, as the compiler makes it) costs more than the nine moves.
static_assert(sizeof(FlatContinuation) == 6 * sizeof(uint32_t) + 3 * sizeof(void*), "copy_record copies every field");
[[gnu::always_inline]] inline void copy_record(FlatContinuation& to, const FlatContinuation& from) {
    to.kind = from.kind;
    to.call_instr = from.call_instr;
    to.frame = from.frame;
    to.owner = from.owner;
    to.saved = from.saved;
    to.entry_word = from.entry_word;
    to.handled_depth = from.handled_depth;
    to.finish_target = from.finish_target;
    to.resume_point = from.resume_point;
}

// The continuation stack: the vector keeps its size as room, the length is
// vm.continuations_len.
// The record is copied first and its newest fields are written into the
// slot afterwards (a wide copy of fields just written stalls).
[[gnu::always_inline]] inline FlatContinuation& push_record(VirtualMachine& vm, const FlatContinuation& rec) {
    uint32_t n = vm.continuations_len;
    if (__builtin_expect(n == vm.continuations.size(), 0)) vm.continuations.resize(size_t(n) * 2 + 16);
    FlatContinuation& slot = vm.continuations[n];
    copy_record(slot, rec);
    vm.continuations_len = n + 1;
    return slot;
}

}  // namespace

// ---- The flat call of the exact-argument forms ---------------------------------------------

namespace {

// Suspends the running frame (its record goes on the continuation stack,
// waiting at `instr` with the callee's function `owner`) and makes the
// running record the callee's. Only the fields a record needs are written:
// the waiting record is not waiting for a generator, and the running
// record of a plain frame has no owner.
[[gnu::always_inline]] inline void suspend_for_callee(VirtualMachine& vm, FlatContinuation& cur, uintptr_t owner,
                                                      uint32_t instr, InterpreterFrame* callee) {
    uint32_t n = vm.continuations_len;
    FlatContinuation* slot = vm.continuations.data() + n;
    if (__builtin_expect(slot == vm.continuations.data() + vm.continuations.size(), 0)) {
        vm.continuations.resize(size_t(n) * 2 + 16);
        slot = vm.continuations.data() + n;
    }
    FlatContinuation& rec = *slot;
    rec.kind = cur.kind;
    rec.call_instr = instr;
    rec.frame = cur.frame;
    rec.owner = owner;
    rec.saved = cur.saved;
    rec.entry_word = cur.entry_word;
    rec.handled_depth = cur.handled_depth;
    rec.finish_target = 0;
    rec.resume_point = 0;
    vm.continuations_len = n + 1;
    // The running record's call_instr, finish_target and resume_point are
    // written when it waits, and a plain record's handled_depth is never read.
    cur.kind = kFlatCall;
    cur.frame = callee;
    cur.owner = 0;
    cur.saved = nullptr;
    cur.entry_word = 0;
}

// The running frame's record waits (suspend_for_callee): the loop's view
// switches to `callee`, which the thread now runs.
[[gnu::always_inline]] inline StepOutcome enter_suspended_callee(ExecutingFrame& f, VirtualMachine& vm,
                                                                 FlatContinuation& cur, InterpreterFrame* callee,
                                                                 ObjectHeader* code_obj, CodeObject* code,
                                                                 ObjectHeader* globals, ObjectHeader* builtins,
                                                                 ObjectHeader* builtins_dict, ObjectHeader* func) {
    ++vm.recursion_depth;
    link_frame(vm, callee);
    f.code_obj = code_obj;
    f.code = code;
    f.lp = &callee->lp;
    f.frame = callee;
    f.globals = globals;
    f.builtins = builtins;
    f.builtins_dict = builtins_dict;
    f.function = func;
    f.active_events = 0;
    if (code->has_exception_opcodes) {
        cur.saved = top_handled_exception(vm).release();
        cur.entry_word = kSavedHandled;
    }
    return {kStepEntered, nullptr};
}

}  // namespace

StepOutcome call_exact_flat(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, uint32_t instr, ObjectHeader* func,
                            ObjectHeader* bound_self) {
    LocalsPlus& lp = *f.lp;
    PyStackRef* base = lp.sp - (argc + 2);
    if (f.owner != FrameOwner::OwnedByThread || flat_observed(vm) || vm.recursion_depth + 1 >= vm.recursion_limit)
        return call_generic(f, vm, argc, nullptr);
    PyFunction* fn = payload_unchecked<PyFunction>(func);
    ObjectHeader* code_obj = function_code(fn);
    CodeObject* code = payload_unchecked<CodeObject>(code_obj);
    // The version stands for the shape, but the code is read after the
    // version: a code replaced meanwhile by another thread must still fit.
    // The self slot may differ from the one the form first saw.
    constexpr uint32_t kNotPlain = coflags::VARARGS | coflags::VARKEYWORDS | 0x2A0;
    const uint32_t total = argc + (base[1] != kEmptyRef || bound_self ? 1 : 0);
    const uint32_t co_flags = code->co_flags;
    if (total != code->co_argcount || (co_flags & kNotPlain) || code->co_kwonlyargcount != 0 ||
        code->check_state.load(std::memory_order_acquire) != 0)
        return call_generic(f, vm, argc, nullptr);

    ObjectHeader* globals = fn->globals.get();
    ObjectHeader* builtins = fn->builtins.get();
    ObjectHeader* closure = fn->closure.get();
    ObjectHeader* builtins_dict = exact_builtins_dict(globals, builtins, vm.ctx->dict_type);
    const uint32_t nlocalsplus = code->nlocalsplus();
    const uint64_t capacity = uint64_t(nlocalsplus) + code->max_stackdepth;
    const uint64_t bytes = kFrameRecordBytes + capacity * sizeof(PyStackRef);
    DataStack& ds = vm.datastack;
    InterpreterFrame* callee;
    // The common case: room in the current chunk (its free part is a
    // multiple of 16, so the rounded area fits too) and a function's own
    // namespace. The arguments fill the first `total` slots at once.
    if (__builtin_expect(ds.chunk != nullptr && uint64_t(ds.limit - ds.top) >= bytes &&
                             (co_flags & coflags::NEWLOCALS) != 0,
                         1)) {
        callee = push_call_frame_in_chunk(ds, code_obj, nlocalsplus, uint32_t(capacity), uint32_t(bytes), total, func,
                                          globals, builtins, builtins_dict);
        if (__builtin_expect(closure != nullptr, 0)) {
            const uint32_t nfree = code->nfreevars();
            if (nfree) fill_free_slots(callee->lp.slots, nlocalsplus, nfree, closure);
        }
    } else {
        if (!room_for_flat_frame(ds, nlocalsplus, code->max_stackdepth)) return call_generic(f, vm, argc, nullptr);
        callee = push_thread_frame(vm, code_obj, func, globals, builtins, nullptr, closure);
    }
    PyStackRef* dst = callee->lp.slots;
    if (bound_self) {
        incref(bound_self);
        *dst++ = stackref_owned(bound_self);
    } else if (base[1] != kEmptyRef) {
        *dst++ = stackref_make_owned(base[1]);
        base[1] = kEmptyRef;
    }
    for (PyStackRef *src = base + 2, *end = base + 2 + argc; src < end; ++src) {
        PyStackRef r = *src;
        if (__builtin_expect(r == kEmptyRef, 0)) frame_fatal(f, "empty call argument entry");
        *dst++ = stackref_make_owned(r);
        *src = kEmptyRef;
    }
    // The callable's entry (a bound method keeps its function) moves to the
    // record as it is and keeps the function the frame borrows from.
    PyStackRef callable_ref = base[0];
    base[0] = kEmptyRef;
    lp.sp = base;
    const uintptr_t owner = callable_ref;
    if (!f.flat_cur) {
        vm.pending_frame = callee;
        vm.pending_owner = owner;
        vm.pending_call_instr = instr;
        return {kStepTailCall, nullptr};
    }
    // Under the trampoline: suspend this frame and switch the view to the
    // callee at once.
    FlatContinuation& cur = *f.flat_cur;
    suspend_for_callee(vm, cur, owner, instr, callee);
    return enter_suspended_callee(f, vm, cur, callee, code_obj, code, globals, builtins, builtins_dict, func);
}

// ---- Class calls whose __init__ runs as a flat call ------------------------------------------

StepOutcome call_init_flat(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, uint32_t instr, ObjectHeader* cls,
                           NewFunc make, OwnedRef init) {
    if (!f.flat_cur || f.owner != FrameOwner::OwnedByThread || flat_observed(vm) ||
        vm.recursion_depth + 1 >= vm.recursion_limit)
        return alloc_and_enter_init(f, vm, argc, cls, make, init.get());
    PyFunction* fn = payload_unchecked<PyFunction>(init.get());
    ObjectHeader* code_obj = function_code(fn);
    CodeObject* code = payload_unchecked<CodeObject>(code_obj);
    constexpr uint32_t kNotPlain = coflags::VARARGS | coflags::VARKEYWORDS | 0x2A0;
    const uint32_t co_flags = code->co_flags;
    const uint32_t nlocalsplus = code->nlocalsplus();
    const uint64_t capacity = uint64_t(nlocalsplus) + code->max_stackdepth;
    const uint64_t bytes = kFrameRecordBytes + capacity * sizeof(PyStackRef);
    DataStack& ds = vm.datastack;
    // The same shape as the exact-argument call, with the instance first,
    // and room in the current chunk; otherwise the nested call.
    if (code->co_argcount != argc + 1 || (co_flags & kNotPlain) || !(co_flags & coflags::NEWLOCALS) ||
        code->co_kwonlyargcount != 0 || code->check_state.load(std::memory_order_acquire) != 0 || !ds.chunk ||
        uint64_t(ds.limit - ds.top) < bytes)
        return alloc_and_enter_init(f, vm, argc, cls, make, init.get());

    FuncArgs no_args;
    ObjResult made = make(vm, cls, no_args);
    if (made.is_err()) {
        release_call_entries(f, argc);
        return dz_raise_result(made);
    }
    OwnedRef obj = made.take();
    // The allocation may have run Python code (finalizers) that installed a
    // tracer; its frames have given their data-stack areas back.
    if (__builtin_expect(flat_observed(vm) || !ds.chunk || uint64_t(ds.limit - ds.top) < bytes, 0))
        return run_init_nested(f, vm, argc, std::move(obj), init.get());

    ObjectHeader* globals = fn->globals.get();
    ObjectHeader* builtins = fn->builtins.get();
    ObjectHeader* builtins_dict = exact_builtins_dict(globals, builtins, vm.ctx->dict_type);
    InterpreterFrame* callee = push_call_frame_in_chunk(ds, code_obj, nlocalsplus, uint32_t(capacity), uint32_t(bytes),
                                                        argc + 1, init.get(), globals, builtins, builtins_dict);
    if (ObjectHeader* closure = fn->closure.get()) {
        const uint32_t nfree = code->nfreevars();
        if (nfree) fill_free_slots(callee->lp.slots, nlocalsplus, nfree, closure);
    }
    LocalsPlus& lp = *f.lp;
    PyStackRef* base = lp.sp - (argc + 2);
    PyStackRef* dst = callee->lp.slots;
    incref(obj.get());
    *dst++ = stackref_owned(obj.get());
    for (PyStackRef *src = base + 2, *end = base + 2 + argc; src < end; ++src) {
        PyStackRef r = *src;
        if (__builtin_expect(r == kEmptyRef, 0)) frame_fatal(f, "empty call argument entry");
        *dst++ = stackref_make_owned(r);
        *src = kEmptyRef;
    }
    // The instance takes the class's entry and stays on this frame's stack
    // across the call: the result of the call once __init__ returns None.
    // The class lives on as the instance's type.
    PyStackRef cls_ref = base[0];
    base[0] = stackref_owned(obj.release());
    lp.sp = base + 1;
    drop_stackref(cls_ref);

    FlatContinuation& cur = *f.flat_cur;
    suspend_for_callee(vm, cur, stackref_owned(init.release()), instr, callee);
    vm.continuations[vm.continuations_len - 1].entry_word |= kInitCall;
    return enter_suspended_callee(f, vm, cur, callee, code_obj, code, globals, builtins, builtins_dict,
                                  callee->function);
}

// ---- The loop's own frame switches ---------------------------------------------------------

void flat_enter_callee(ExecutingFrame& ef, VirtualMachine& vm) {
    FlatContinuation& cur = *ef.flat_cur;
    uintptr_t owner = std::exchange(vm.pending_owner, 0);
    InterpreterFrame* callee = std::exchange(vm.pending_frame, nullptr);
    if (!owner || !callee) fatal_fault("TailCall without pending frame");
    suspend_for_callee(vm, cur, owner, vm.pending_call_instr, callee);
    ++vm.recursion_depth;
    link_frame(vm, callee);
    frame_view(ef, callee, false, vm);
    if (ef.code->has_exception_opcodes) {
        cur.saved = top_handled_exception(vm).release();
        cur.entry_word = kSavedHandled;
    }
}

namespace {

// Whether the running frame, entered by the trampoline, can hand its
// outcome straight to the plain frame below it: nothing traces, and the
// record below belongs to this trampoline run and is not a generator's.
inline bool plain_caller_below(const ExecutingFrame& ef, const VirtualMachine& vm) {
    const FlatContinuation& cur = *ef.flat_cur;
    if (cur.kind != kFlatCall || vm.tracing != 0 || vm.continuations_len <= ef.flat_base) return false;
    const FlatContinuation& below = vm.continuations[vm.continuations_len - 1];
    return (below.kind == kFlatCall || below.kind == kBottomCall) && below.resume_point == 0;
}

// Leaves the running frame and makes the frame below the running one again;
// the instruction that frame waits at comes back. Only the fields a running
// plain record is read for are taken from the waiting one (its call_instr,
// finish_target and resume_point are written when it waits again).
[[gnu::always_inline]] inline uint32_t switch_to_caller(ExecutingFrame& ef, VirtualMachine& vm) {
    FlatContinuation& cur = *ef.flat_cur;
    leave_flat_call(vm, cur);
    const FlatContinuation& below = vm.continuations[--vm.continuations_len];
    cur.kind = below.kind;
    cur.frame = below.frame;
    cur.saved = below.saved;
    cur.entry_word = (below.entry_word & ~kInitCall) | kResumed;
    const uintptr_t owner = below.owner;
    const uint32_t call_instr = below.call_instr;
    cur.owner = 0;
    // Released last: a destructor may run Python code, which takes the
    // record's slot again.
    drop_stackref(owner);
    frame_view(ef, cur.frame, false, vm);
    return call_instr;
}

}  // namespace

bool flat_return_to_caller(ExecutingFrame& ef, VirtualMachine& vm, ObjectHeader* value) {
    if (!plain_caller_below(ef, vm)) return false;
    if (__builtin_expect(vm.continuations[vm.continuations_len - 1].entry_word & kInitCall, 0)) {
        // A class call's __init__: the instance is already on the caller's
        // stack; any value but None is the trampoline's to raise.
        if (value != vm.ctx->none_value) return false;
        switch_to_caller(ef, vm);
        decref(value);
        return true;
    }
    switch_to_caller(ef, vm);
    push(ef, OwnedRef::adopt(value));
    return true;
}

bool flat_raise_in_caller(ExecutingFrame& ef, VirtualMachine& vm, uint32_t& call_instr) {
    if (!plain_caller_below(ef, vm)) return false;
    call_instr = switch_to_caller(ef, vm);
    return true;
}

FrameResult run_flat(VirtualMachine& vm, InterpreterFrame* bottom, int32_t bottom_kind, FrameResult start) {
    if (start.code != FrameResultCode::TailCall && start.code != FrameResultCode::GenResume) return start;
    const uint32_t base = vm.continuations_len;
    // The running frame's record; the suspended ones are on the stack.
    FlatContinuation cur;
    cur.kind = bottom_kind;
    cur.frame = bottom;
    FrameResult r = start;
    ExecutingFrame ef;
    ef.flat_cur = &cur;
    ef.flat_base = base;
    for (;;) {
        if (r.code == FrameResultCode::TailCall) {
            // Suspend the running frame and enter its callee.
            uintptr_t owner = std::exchange(vm.pending_owner, 0);
            if (!owner) fatal_fault("TailCall without pending owner");
            InterpreterFrame* callee = std::exchange(vm.pending_frame, nullptr);
            if (!callee) fatal_fault("TailCall without pending frame");
            FlatContinuation& rec = push_record(vm, cur);
            rec.owner = owner;
            rec.call_instr = vm.pending_call_instr;
            rec.finish_target = rec.resume_point = 0;
            cur = FlatContinuation();
            cur.kind = kFlatCall;
            cur.frame = callee;
            ++vm.recursion_depth;
            link_frame(vm, callee);
            frame_view(ef, callee, false, vm);
            if (ef.code->has_exception_opcodes) {
                cur.saved = top_handled_exception(vm).release();
                cur.entry_word = kSavedHandled;
            }
            r = after_run(vm, cur, run_frame(ef, vm), false);
            continue;
        }
        Delivery d;
        if (r.code == FrameResultCode::GenResume) {
            // Suspend the running frame and resume the generator it parked,
            // going straight to the innermost one of a delegation chain.
            OwnedRef gen = OwnedRef::adopt(std::exchange(vm.parked.generator, nullptr));
            if (!gen) fatal_fault("GenResume without a parked generator");
            OwnedRef value = OwnedRef::adopt(std::exchange(vm.parked.value, nullptr));
            {
                FlatContinuation& rec = push_record(vm, cur);
                rec.owner = 0;
                rec.finish_target = vm.parked.finish_target;
                rec.resume_point = vm.parked.resume_point;
                rec.call_instr = rec.resume_point - 3;
            }
            bool ran = false;
            for (;;) {
                if (!is_generator_object(gen.get()) && !is_coroutine_object(gen.get()))
                    fatal_fault("flat resume of a non-generator");
                FlatGenEntry e = coro_flat_enter(vm, gen.get(), value.get());
                if (!e.frame) {
                    d = delivery_of(std::move(e.step));
                    break;
                }
                cur = FlatContinuation();
                cur.kind = kFlatGenerator;
                cur.frame = e.frame;
                cur.saved = gen.release();
                cur.entry_word = e.old_state;
                cur.handled_depth = e.handled_depth;
                if (e.started) {
                    OwnedRef recv;
                    uint32_t finish = 0, resume = 0;
                    if (!flat_observed(vm)) recv = delegated_subiterator(vm, e.frame, finish, resume);
                    if (recv) {
                        // Straight on to the generator this one delegates to;
                        // its frame waits at its YIELD_VALUE meanwhile.
                        e.frame->lasti = resume - 1;
                        FlatContinuation& rec = push_record(vm, cur);
                        rec.finish_target = finish;
                        rec.resume_point = resume;
                        rec.call_instr = resume - 3;
                        gen = std::move(recv);
                        continue;
                    }
                }
                frame_view(ef, e.frame, true, vm);
                if (e.started) push(ef, std::move(value));
                r = run_frame(ef, vm);
                ran = true;
                break;
            }
            // The generator ran: act on its result like any frame's.
            if (ran) continue;
        } else {
            // The running frame has ended.
            switch (cur.kind) {
                case kBottomCall:
                    if (r.code == FrameResultCode::Yielded) fatal_fault("Yield in non-generator frame");
                    [[fallthrough]];
                case kBottomGenerator:
                    if (vm.continuations_len != base) fatal_fault("trampoline ended with suspended frames");
                    return r;
                case kFlatCall:
                    if (r.code == FrameResultCode::Yielded) fatal_fault("Yield in non-generator frame");
                    leave_flat_call(vm, cur);
                    d = {r.code == FrameResultCode::Returned ? kDeliverValue : kDeliverException, r.obj};
                    break;
                case kFlatGenerator:
                    d = leave_flat_generator(vm, cur, r);
                    break;
                default:
                    no_frame_to_deliver();
            }
        }

        // Deliver to the frame below and run it.
        if (vm.continuations_len <= base) no_frame_to_deliver();
        copy_record(cur, vm.continuations[--vm.continuations_len]);
        if (cur.kind < 0) no_frame_to_deliver();
        const bool init_call = !is_generator_record(cur) && (cur.entry_word & kInitCall) != 0;
        if (init_call) {
            // A class call's __init__ ended: None leaves the instance on the
            // stack as the call's result, another value is an error.
            cur.entry_word &= ~kInitCall;
            if (d.kind == kDeliverValue) {
                if (d.obj == vm.ctx->none_value) {
                    decref(d.obj);
                    d = {kDeliverInitDone, nullptr};
                } else {
                    d = {kDeliverException, init_result_error(vm, d.obj)};
                }
            }
        }
        drop_stackref(std::exchange(cur.owner, 0));
        frame_view(ef, cur.frame, is_generator_record(cur), vm);
        switch (d.kind) {
            case kDeliverValue:
                if (cur.resume_point && !flat_observed(vm)) {
                    // Yielded by the inner generator: this frame yields it
                    // on without running.
                    own_stack_entries(cur.frame->lp);
                    cur.frame->lasti = cur.resume_point;
                    r = {FrameResultCode::Yielded, d.obj};
                    continue;
                }
                // A callee's return value; or, while something observes the
                // frames, a value yielded by the inner generator, which this
                // frame's own YIELD_VALUE passes on.
                push(ef, OwnedRef::adopt(d.obj));
                r = run_again(cur, ef, vm, nullptr);
                continue;
            case kDeliverFinished: {
                OwnedRef v = OwnedRef::adopt(d.obj);
                if (vm.tracing == 1) {
                    // A tracer sees the StopIteration that ended the
                    // delegation.
                    OwnedRef stop = make_stop_iteration(vm, v.get()).take();
                    OwnedRef back = trace_exception_event(vm, ef, OwnedRef::borrow(stop.get()));
                    if (back.get() != stop.get()) {
                        r = {FrameResultCode::Raised, back.release()};
                        continue;
                    }
                }
                if (v) push(ef, std::move(v));
                else push_borrowed(ef, vm.ctx->none_value);
                cur.frame->lasti = cur.finish_target;
                r = run_again(cur, ef, vm, nullptr);
                continue;
            }
            case kDeliverInitDone:
                r = run_again(cur, ef, vm, nullptr);
                continue;
            case kDeliverException:
                // The loop's own exception path at the waiting instruction:
                // traceback entry, events, this frame's handlers.
                r = run_again(cur, ef, vm, d.obj);
                continue;
        }
    }
}

}  // namespace dz
