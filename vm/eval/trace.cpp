// The trace and profile dispatch of sys.settrace and sys.setprofile.
//
// A thread's functions live in its VirtualMachine; `vm.tracing` is 1 while
// either is installed and no hook is running. The "call" event goes to the
// thread's trace function, whose result becomes the frame's local trace
// function (f_trace); the frame's later events (line, opcode, exception,
// return) go to that local function, and a result other than None replaces
// it. The profile function sees call and return events of Python frames and
// the c_call / c_return / c_exception events of native calls.
#include "vm/eval/trace.h"

#include <utility>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "compiler/codegen/bytecode/location_table.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/sync/locks.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame_locals.h"
#include "vm/eval/traceback.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

// Threads with a trace function installed: the pending-work bit of line
// events stays set while there is one.
std::atomic<uint32_t> g_traced_threads{0};

const char* const kEventNames[] = {"call", "return", "exception", "line", "opcode", "c_call", "c_return",
                                   "c_exception"};

void recompute_tracing(VirtualMachine& vm) {
    vm.tracing = (vm.hook_depth == 0 && (vm.trace_func || vm.profile_func)) ? 1 : 0;
}

void replace_function(VirtualMachine& vm, ObjectHeader*& cell, ObjectHeader* func, bool counts_for_lines) {
    if (func == vm.ctx->none_value) func = nullptr;
    bool had = cell != nullptr;
    ObjectHeader* old = cell;
    if (func) incref(func);
    cell = func;
    if (counts_for_lines && had != (func != nullptr)) {
        if (func) {
            g_traced_threads.fetch_add(1, std::memory_order_acq_rel);
            pending_work_flags.fetch_or(kPendingTrace, std::memory_order_acq_rel);
        } else if (g_traced_threads.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            pending_work_flags.fetch_and(uint8_t(~kPendingTrace), std::memory_order_acq_rel);
        }
    }
    recompute_tracing(vm);
    if (old) decref(old);
}

// Calls fn(frame, event, arg) with the hooks off: no events of its own.
ObjResult call_hook(VirtualMachine& vm, ObjectHeader* fn, ObjectHeader* frame, int event, ObjectHeader* arg) {
    ObjectHeader* argv[3] = {frame, intern_str(kEventNames[event]), arg ? arg : vm.ctx->none_value};
    OwnedRef keep = OwnedRef::borrow(fn);
    ++vm.hook_depth;
    vm.tracing = 0;
    ObjResult r = call_object(vm, fn, argv, 3);
    if (vm.hook_depth) --vm.hook_depth;
    recompute_tracing(vm);
    return r;
}

PyFrameObject* frame_payload(ObjectHeader* fo) { return payload_unchecked<PyFrameObject>(fo); }

// Whether each unit of a code object has a line of its own (units of a
// no-location entry get no line event). Worked out once per traced code
// object; the table keeps the code object alive.
struct LocatedTable {
    OwnedRef code;
    std::vector<uint8_t> located;
};
RawMutex g_located_lock;
std::unordered_map<const ObjectHeader*, LocatedTable>& located_tables() {
    static auto* m = new std::unordered_map<const ObjectHeader*, LocatedTable>();
    return *m;
}
bool unit_has_line(ObjectHeader* code_obj, const CodeObject* code, uint32_t i) {
    std::lock_guard<RawMutex> g(g_located_lock);
    auto& m = located_tables();
    auto it = m.find(code_obj);
    if (it == m.end()) {
        LocatedTable t;
        t.code = OwnedRef::borrow(code_obj);
        (void)decode_location_table(code->co_linetable, code->co_firstlineno, code->units.size, &t.located);
        it = m.emplace(code_obj, std::move(t)).first;
    }
    return i < it->second.located.size() && it->second.located[i];
}

// The profile function's part of an event: its errors uninstall it.
void profile_event(VirtualMachine& vm, ObjectHeader* fo, int event, ObjectHeader* arg) {
    if (!vm.profile_func) return;
    ObjResult r = call_hook(vm, vm.profile_func, fo, event, arg);
    if (r.is_err()) set_thread_profile(vm, nullptr);
}

// The trace function's part of an event of frame object `fo`. The frame's
// f_trace may be set by other threads meanwhile: it is read and replaced
// under its lock, and the values it displaces are released after.
VoidResult trace_event(VirtualMachine& vm, ObjectHeader* fo, int event, ObjectHeader* arg) {
    PyFrameObject* p = frame_payload(fo);
    OwnedRef callback = event == kTraceCall ? OwnedRef::borrow(vm.trace_func) : p->trace.get();
    if (!callback) return VoidResult();
    if (event == kTraceLine || event == kTraceOpcode) p->trace_event_active.store(1, std::memory_order_release);
    ObjResult r = call_hook(vm, callback.get(), fo, event, arg);
    p->trace_event_active.store(0, std::memory_order_release);
    if (r.is_err()) {
        p->trace.set(OwnedRef());
        return r.take_err();
    }
    OwnedRef result = r.take();
    if (result.get() != vm.ctx->none_value) p->trace.set(std::move(result));
    return VoidResult();
}

}  // namespace

void set_thread_trace(VirtualMachine& vm, ObjectHeader* func) { replace_function(vm, vm.trace_func, func, true); }
void set_thread_profile(VirtualMachine& vm, ObjectHeader* func) {
    replace_function(vm, vm.profile_func, func, false);
}

namespace {

// The functions threads started later begin with (owned; null when none).
RawMutex g_all_threads_lock;
ObjectHeader* g_all_threads_trace = nullptr;
ObjectHeader* g_all_threads_profile = nullptr;

void store_all_threads(VirtualMachine& vm, ObjectHeader*& cell, ObjectHeader* func) {
    if (func == vm.ctx->none_value) func = nullptr;
    if (func) incref(func);
    ObjectHeader* old;
    {
        std::lock_guard<RawMutex> g(g_all_threads_lock);
        old = cell;
        cell = func;
    }
    if (old) decref(old);
}

}  // namespace

void set_all_threads_trace(VirtualMachine& vm, ObjectHeader* func) {
    store_all_threads(vm, g_all_threads_trace, func);
    set_thread_trace(vm, func);
}

void set_all_threads_profile(VirtualMachine& vm, ObjectHeader* func) {
    store_all_threads(vm, g_all_threads_profile, func);
    set_thread_profile(vm, func);
}

void inherit_all_threads_tracing(VirtualMachine& vm) {
    OwnedRef trace, profile;
    {
        std::lock_guard<RawMutex> g(g_all_threads_lock);
        trace = OwnedRef::borrow(g_all_threads_trace);
        profile = OwnedRef::borrow(g_all_threads_profile);
    }
    if (trace) set_thread_trace(vm, trace.get());
    if (profile) set_thread_profile(vm, profile.get());
}

VoidResult send_frame_event(
VirtualMachine& vm, InterpreterFrame* frame, int event, ObjectHeader* arg) {
    if (vm.tracing != 1 || vm.hook_depth != 0 || !frame) return VoidResult();
    OwnedRef fo = get_frame_object(vm, frame);
    if (!fo) return VoidResult();
    if (event <= kTraceOpcode && vm.trace_func) DZ_CHECK(trace_event(vm, fo.get(), event, arg));
    if (event == kTraceCall || event == kTraceReturn || event >= kTraceCCallEvent)
        profile_event(vm, fo.get(), event, arg);
    return VoidResult();
}

FrameResult run_frame_traced(ExecutingFrame& f, VirtualMachine& vm) {
    VoidResult c = send_frame_event(vm, f.frame, kTraceCall, nullptr);
    if (c.is_err()) return {FrameResultCode::Raised, c.take_err().take().release()};
    // A traced run keeps to its own frame: the trampoline's in-loop frame
    // switches are left to untraced runs.
    FlatContinuation* flat = std::exchange(f.flat_cur, nullptr);
    FrameResult r = run_frame_loop(f, vm);
    f.flat_cur = flat;
    return finish_traced_run(f, vm, r);
}

FrameResult finish_traced_run(ExecutingFrame& f, VirtualMachine& vm, FrameResult r) {
    bool ended = r.code == FrameResultCode::Returned || r.code == FrameResultCode::Yielded ||
                 r.code == FrameResultCode::Raised;
    if (ended && vm.tracing) {
        ObjectHeader* value = r.code == FrameResultCode::Raised ? nullptr : r.obj;
        VoidResult e = send_frame_event(vm, f.frame, kTraceReturn, value);
        if (e.is_err()) {
            xdecref(r.obj);
            return {FrameResultCode::Raised, e.take_err().take().release()};
        }
    }
    return r;
}

StepOutcome trace_instruction(ExecutingFrame& f, VirtualMachine& vm, uint32_t i) {
    InterpreterFrame* fr = f.frame;
    if (vm.tracing != 1 || vm.hook_depth != 0 || !fr->frame_object || !vm.trace_func) return dz_continue();
    PyFrameObject* p = frame_payload(fr->frame_object);
    if (!p->trace.present()) return dz_continue();
    const CodeObject* code = f.code;
    uint8_t op = unit_opcode(code->units.units[i].load(std::memory_order_acquire));
    Opcode base = deopt_opcode(Opcode(op));
    if (base == Opcode::RESUME || op == uint8_t(Opcode::INSTRUMENTED_RESUME)) return dz_continue();
    // Both flags in one look under their lock; a line event's trace
    // function may change them, so they are read again after one.
    bool lines, opcodes;
    frame_trace_flags(p, lines, opcodes);
    if (lines) {
        int32_t line = code_line_at(code, i);
        if (line >= 0 && line != fr->last_traced_line && unit_has_line(f.code_obj, code, i)) {
            fr->last_traced_line = line;
            OwnedRef fo = OwnedRef::borrow(fr->frame_object);
            VoidResult r = trace_event(vm, fo.get(), kTraceLine, nullptr);
            if (r.is_err()) return dz_raise(r.take_err());
            frame_trace_flags(p, lines, opcodes);
            if (fr->lasti != i + 1) {
                // The trace function moved the frame: drop the values the
                // jump leaves behind. Leaving an except block pops the
                // exception handled before it, which is handled again (as
                // the block's own end does).
                uint32_t pops = p->pending_pops.exchange(0, std::memory_order_acq_rel);
                int64_t kinds = p->pending_start_shape.load(std::memory_order_acquire);
                for (uint32_t k = 0; k < pops && f.lp->depth() > 0; ++k, kinds >>= 3) {
                    if (kinds < 0 || (kinds & 7) != kJumpKindException) {
                        pop_drop(f);
                        continue;
                    }
                    OwnedRef previous = pop(f);
                    if (!previous || previous.get() == vm.ctx->none_value) set_handled_exception(vm, OwnedRef());
                    else if (has_payload<PyBaseException>(previous.get())) set_handled_exception(vm, std::move(previous));
                }
                return dz_continue();
            }
        }
    }
    if (opcodes && base != Opcode::EXTENDED_ARG && p->trace.present()) {
        OwnedRef fo = OwnedRef::borrow(fr->frame_object);
        VoidResult r = trace_event(vm, fo.get(), kTraceOpcode, nullptr);
        if (r.is_err()) return dz_raise(r.take_err());
    }
    return dz_continue();
}

OwnedRef trace_exception_event(VirtualMachine& vm, ExecutingFrame& f, OwnedRef exc) {
    if (vm.tracing != 1 || vm.hook_depth != 0 || !vm.trace_func) return exc;
    InterpreterFrame* fr = f.frame;
    OwnedRef fo = get_frame_object(vm, fr);
    if (!fo || !frame_payload(fo.get())->trace.present()) return exc;
    OwnedRef tb;
    if (ObjResult t = get_attr_str(vm, exc.get(), "__traceback__"); t.ok()) tb = t.take();
    std::vector<OwnedRef> items;
    items.push_back(OwnedRef::borrow(exc->type_obj()));
    items.push_back(exc.clone());
    items.push_back(tb ? std::move(tb) : OwnedRef::borrow(vm.ctx->none_value));
    OwnedRef arg = new_tuple_from_vec(std::move(items));
    VoidResult r = trace_event(vm, fo.get(), kTraceException, arg.get());
    if (r.is_err()) return r.take_err().take();
    return exc;
}

ObjectHeader* add_traceback_entry_traced(VirtualMachine& vm, ExecutingFrame& f, ObjectHeader* exc, uint32_t instr) {
    add_traceback_entry(vm, f, exc, instr);
    if (__builtin_expect(vm.tracing == 0, 1)) return exc;
    return trace_exception_event(vm, f, OwnedRef::adopt(exc)).release();
}

namespace {

// The native call path's events (c_call, c_return, c_exception) go to the
// profile function of the calling frame.
bool native_call_tracing(VirtualMachine& vm) { return vm.tracing == 1 && vm.profile_func != nullptr; }

VoidResult native_call_event(VirtualMachine& vm, int event, ObjectHeader* arg) {
    InterpreterFrame* fr = vm.current_frame.load(std::memory_order_relaxed);
    if (!fr || vm.hook_depth != 0 || !vm.profile_func) return VoidResult();
    OwnedRef fo = get_frame_object(vm, fr);
    if (!fo) return VoidResult();
    profile_event(vm, fo.get(), event, arg);
    return VoidResult();
}

struct NativeCallTraceHooks {
    NativeCallTraceHooks() {
        CallTraceHooks h;
        h.tracing = &native_call_tracing;
        h.event = &native_call_event;
        set_call_trace_hooks(h);
    }
};
const NativeCallTraceHooks g_native_call_trace_hooks;

}  // namespace

}  // namespace dz
