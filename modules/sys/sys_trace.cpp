// sys functions of tracing, frames and current exceptions: settrace,
// setprofile and their readers, call_tracing, _getframe,
// _getframemodulename, _current_frames, _current_exceptions, exc_info and
// exception.
#include "modules/sys/sys_internal.h"
#include "modules/thread/thread_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "types/numbers/int.h"
#include "vm/eval/frame.h"
#include "vm/eval/trace.h"
#include "vm/eval/traceback.h"

namespace dz {
namespace sysmod {

namespace {

// Maps a null pointer to None, so that gettrace and getprofile can return an object even when no
// function is set.
ObjResult or_none(VirtualMachine& vm, ObjectHeader* o) { return OwnedRef::borrow(o ? o : vm.ctx->none_value); }

// The optional depth argument of _getframe and _getframemodulename.
CallResult<uint32_t> bind_depth(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both limits are shifted by d.bound because a bound self takes a position too. Unbound, the
    // call takes zero or one argument; with d.bound 1 it takes one or two, the first being self.
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef depth = b.optional();
    DZ_CHECK(b.finish());
    // Without an argument the depth is 0, which frame_at_depth resolves to the current frame.
    if (!depth) return uint32_t(0);
    if (!is_int(depth.get())) return new_downcast_type_error(vm, vm.ctx->int_type, depth.get());
    return int_to_unsigned_narrow(vm, int_value(depth.get()));
}

// Follows the previous links depth times and gives null once the stack runs out. With three
// frames, depth 2 yields the outermost one and depth 3 yields null, so callers must test the
// result.
InterpreterFrame* frame_at_depth(VirtualMachine& vm, uint32_t depth) {
    // Relaxed is enough because the calling thread reads its own frame pointer; view_thread reads
    // those of other threads and loads with acquire.
    InterpreterFrame* f = vm.current_frame.load(std::memory_order_relaxed);
    while (f && depth > 0) {
        f = f->previous;
        --depth;
    }
    return f;
}

// Calls whatever sys.audit currently is; a missing attribute is no error.
VoidResult audit_through_sys(VirtualMachine& vm, const char* event, ObjectHeader* arg) {
    // Without a sys module there is nothing to notify, and the caller goes on as if the audit had
    // passed.
    if (!vm.sys_module) return VoidResult();
    ObjResult a = get_attribute_opt(vm, vm.sys_module, intern_str("audit"));
    // A lookup that fails is dropped in the same way as a missing attribute. Only an error from
    // the call itself reaches the caller.
    if (a.is_err() || !a.value()) return VoidResult();
    OwnedRef ev = new_str(event);
    ObjectHeader* argv[2] = {ev.get(), arg};
    // An exception raised by the audit function travels up through DZ_TRY and ends the calling sys
    // function; its return value is ignored.
    DZ_TRY(OwnedRef r, call_object(vm, a.value(), argv, 2));
    return VoidResult();
}

// Goes through the unsigned constructor, so an ident of 2^63 or more stays a positive key.
OwnedRef ident_int(uint64_t ident) { return new_int_u64(ident); }

}  // namespace

ObjResult sys_settrace(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef f, bind_one(vm, args, d));
    // None is not filtered out here; it is handed on as an object like a real function.
    set_thread_trace(vm, f.get());
    return none(vm);
}

ObjResult sys_setprofile(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef f, bind_one(vm, args, d));
    set_thread_profile(vm, f.get());
    return none(vm);
}

ObjResult sys_gettrace(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return or_none(vm, thread_trace(vm));
}

ObjResult sys_getprofile(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return or_none(vm, thread_profile(vm));
}

// Threads already running keep their own functions; the calling thread
// and threads started later take the new one.
ObjResult sys_settraceallthreads(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef f, bind_one(vm, args, d));
    // Anything but None raises the flag and None clears it. The flag is stored before the
    // functions are set below, and a VM without an interpreter skips just this step.
    if (vm.interp) vm.interp->trace_all_threads.store(f.get() != vm.ctx->none_value, std::memory_order_release);
    set_all_threads_trace(vm, f.get());
    return none(vm);
}

ObjResult sys_setprofileallthreads(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef f, bind_one(vm, args, d));
    if (vm.interp) vm.interp->profile_all_threads.store(f.get() != vm.ctx->none_value, std::memory_order_release);
    set_all_threads_profile(vm, f.get());
    return none(vm);
}

// Spreads the tuple into positional arguments: call_tracing(f, (1, 2)) calls f(1, 2), and an empty
// tuple calls f().
ObjResult sys_call_tracing(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_self(b, d);
    OwnedRef func = b.required();
    OwnedRef targs = b.required();
    DZ_CHECK(b.finish());
    if (!is_tuple(targs.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, targs.get());
    size_t n = tuple_len(targs.get());
    // The array holds plain pointers into the tuple. targs stays alive until the call has returned
    // and so keeps the items valid.
    std::vector<ObjectHeader*> argv(n);
    for (size_t i = 0; i < n; ++i) argv[i] = tuple_item(targs.get(), i);
    return call_object(vm, func.get(), argv.data(), n);
}

ObjResult sys_getframe(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint32_t depth, bind_depth(vm, args, d));
    InterpreterFrame* f = frame_at_depth(vm, depth);
    // Too great a depth is an error here, whereas _getframemodulename answers None for it.
    if (!f) return new_value_error(vm, "call stack is not deep enough");
    // The frame object is made before the audit because it is the argument of the event.
    OwnedRef fo = get_frame_object(vm, f);
    DZ_CHECK(audit_through_sys(vm, "sys._getframe", fo.get()));
    return fo;
}

ObjResult sys_getframemodulename(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint32_t depth, bind_depth(vm, args, d));
    OwnedRef depth_obj = new_int_u32(depth);
    // The audit comes before the frame lookup, so no raw frame pointer is held while foreign code
    // runs.
    DZ_CHECK(audit_through_sys(vm, "sys._getframemodulename", depth_obj.get()));
    InterpreterFrame* f = frame_at_depth(vm, depth);
    if (!f || !f->function) return none(vm);
    ObjResult m = get_attr_str(vm, f->function, "__module__");
    // A failing read of __module__ is dropped and shown as None.
    if (m.is_err()) return none(vm);
    return m;
}

namespace {

// What one thread shows: its innermost frame and the exception it handles.
struct ThreadView {
    uint64_t ident;
    // Null when the thread has no frame. The pointer is not owned: for another thread it may be
    // followed only while the world is stopped.
    InterpreterFrame* frame;
    // An owned reference, so it stays usable after the other threads run again; empty when no
    // exception is being handled.
    OwnedRef exc;
};

// Read with the world stopped, under the registry mutex: the other threads
// cannot move their frames or handled exceptions meanwhile.
void view_thread(ThreadState& ts, void* arg) {
    auto& out = *static_cast<std::vector<ThreadView>*>(arg);
    // A thread state without a VM has neither a frame nor an exception to show and gets no entry.
    if (!ts.vm) return;
    out.push_back({ts.ident, ts.vm->current_frame.load(std::memory_order_acquire), current_handled_exception(*ts.vm)});
}

// Every thread of the interpreter; frame objects are made before the world
// restarts (a frame of another thread is linked to its object).
std::vector<ThreadView> view_threads(VirtualMachine& vm, std::vector<OwnedRef>* frame_objects) {
    std::vector<ThreadView> views;
    // Without an interpreter there is no registry to walk, so the calling thread is the single
    // entry, in the same form as below.
    if (!vm.interp) {
        views.push_back({current_thread_ident(), vm.current_frame.load(std::memory_order_relaxed),
                         current_handled_exception(vm)});
        if (frame_objects)
            frame_objects->push_back(views[0].frame ? get_frame_object(vm, views[0].frame) : OwnedRef());
        return views;
    }
    // No path between this call and start_the_world may return early, or the other threads would
    // stay stopped.
    stop_the_world(*vm.interp);
    for_each_thread_state(*vm.interp, &view_thread, &views);
    // Keeps frame_objects parallel to views: a thread without a frame adds an empty reference, so
    // the same index fits both vectors.
    if (frame_objects)
        for (const ThreadView& v : views) frame_objects->push_back(v.frame ? get_frame_object(vm, v.frame) : OwnedRef());
    // From here on the frame pointers of other threads may be stale. The callers use the ident,
    // the exception and the frame objects instead.
    start_the_world(*vm.interp);
    return views;
}

}  // namespace

ObjResult sys_current_frames(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    OwnedRef result = new_dict_object();
    std::vector<OwnedRef> frames;
    std::vector<ThreadView> views = view_threads(vm, &frames);
    for (size_t i = 0; i < views.size(); ++i) {
        // Threads without a frame are left out of the dict. It is filled after the world has
        // restarted, so inserting does not hold up other threads.
        if (!frames[i]) continue;
        OwnedRef key = ident_int(views[i].ident);
        DZ_CHECK(dict_set_item(vm, result.get(), key.get(), frames[i].get()));
    }
    return result;
}

ObjResult sys_current_exceptions(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    OwnedRef result = new_dict_object();
    std::vector<ThreadView> views = view_threads(vm, nullptr);
    for (ThreadView& v : views) {
        OwnedRef key = ident_int(v.ident);
        // A thread that handles no exception still appears, with None as its value, unlike the
        // frameless threads in sys_current_frames.
        DZ_CHECK(dict_set_item(vm, result.get(), key.get(), v.exc ? v.exc.get() : vm.ctx->none_value));
    }
    return result;
}

ObjResult sys_exception(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    OwnedRef exc = current_handled_exception(vm);
    if (!exc) return none(vm);
    return exc;
}

ObjResult sys_exc_info(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    OwnedRef exc = current_handled_exception(vm);
    std::vector<OwnedRef> items;
    // With nothing being handled the result is still a tuple of three, (None, None, None), so
    // callers can always unpack it.
    if (!exc) {
        for (int k = 0; k < 3; ++k) items.push_back(OwnedRef::borrow(vm.ctx->none_value));
        return new_tuple_from_vec(std::move(items));
    }
    OwnedRef tb;
    // A failed read of __traceback__ is not reported; tb stays empty and becomes None below.
    if (ObjResult t = get_attr_str(vm, exc.get(), "__traceback__"); t.ok()) tb = t.take();
    // The type is taken from the exception object itself, so the first two items always agree.
    items.push_back(OwnedRef::borrow(exc->type_obj()));
    items.push_back(exc.clone());
    items.push_back(tb ? std::move(tb) : OwnedRef::borrow(vm.ctx->none_value));
    return new_tuple_from_vec(std::move(items));
}

}  // namespace sysmod
}  // namespace dz
