// Object call dispatch.
#include "runtime/call/call.h"

#include <atomic>

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"

namespace dz {

namespace {

// Routes each object call to the class's tp_call or tp_vectorcall slot and brackets native calls
// with profile events while the thread traces. Both call_object forms read the slots from the
// callable's class, fail with a TypeError when tp_call is null, and then run the slot directly or
// through traced(). The two hook pointers below are shared by all threads and may be null, which
// means that nothing traces. The rest builds small errors and results for other layers, and a
// static object fills in the type services table while the program's statics are initialised.
std::atomic<bool (*)(VirtualMachine&)> g_tracing{nullptr};
std::atomic<VoidResult (*)(VirtualMachine&, int, ObjectHeader*)> g_event{nullptr};

inline bool thread_tracing(VirtualMachine& vm) {
    auto f = g_tracing.load(std::memory_order_acquire);
    return f && f(vm);
}

// Python functions and bound methods send their own events from their frames.
inline bool sends_own_events(ObjectHeader* callable) {
    return has_payload<PyFunction>(callable) || has_payload<PyBoundMethod>(callable);
}

PyErr not_callable(VirtualMachine& vm, ObjectHeader* callable) {
    return new_type_error(
        vm, fmt::format("'{}' object is not callable", type_slot_name(callable->type_obj())));
}

VoidResult send_event(VirtualMachine& vm, int event, ObjectHeader* arg) {
    // With no event hook installed this reports success, so that traced() goes on with the call.
    if (auto f = g_event.load(std::memory_order_acquire)) return f(vm, event, arg);
    return VoidResult();
}

// The profile events around one native call; `call` performs it.
template <class F>
ObjResult traced(VirtualMachine& vm, ObjectHeader* callable, F&& call) {
    // A hook that raises here stops the call: `call` is not run, and the hook's exception becomes
    // the result.
    DZ_CHECK(send_event(vm, kTraceCCall, callable));
    ObjResult r = call();
    if (r.is_err()) {
        // The result of this event is dropped on purpose, so the caller sees the exception of the
        // call itself and not one raised by the profile function.
        VoidResult ignored = send_event(vm, kTraceCException, callable);
        (void)ignored;
        return r;
    }
    // If the hook raises here, the finished result in `r` is released and the hook's exception is
    // returned in its place.
    DZ_CHECK(send_event(vm, kTraceCReturn, callable));
    return r;
}

}  // namespace

void set_call_trace_hooks(const CallTraceHooks& hooks) {
    // The release stores pair with the acquire loads above. The pointers are published one after
    // the other, so a reader may briefly see a new one beside an old one; each reader tests its
    // own pointer for null.
    g_tracing.store(hooks.tracing, std::memory_order_release);
    g_event.store(hooks.event, std::memory_order_release);
}

ObjResult call_object_traced(VirtualMachine& vm, ObjectHeader* callable, CallFunc slot,
                             FuncArgs& args) {
    if (!thread_tracing(vm) || sends_own_events(callable)) return slot(vm, callable, args);
    return traced(vm, callable, [&] { return slot(vm, callable, args); });
}

ObjResult call_object(VirtualMachine& vm, ObjectHeader* callable, FuncArgs&& args) {
    // Moving the record into a local ends its life with this call: whatever the slot leaves in it
    // is released on return.
    FuncArgs a = std::move(args);
    CallFunc slot = slot_get(type_of(callable)->slots.tp_call);
    if (!slot) return not_callable(vm, callable);
    return call_object_traced(vm, callable, slot, a);
}

// The evaluation loop's layout: values[0..nargs) positional, then one value
// per name of kwnames.
ObjResult call_object(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* const* args,
                      size_t nargs, ObjectHeader* kwnames) {
    PyType* t = type_of(callable);
    CallFunc slot = slot_get(t->slots.tp_call);
    if (!slot) return not_callable(vm, callable);
    // The vectorcall slot is read only after tp_call was found, so a class without tp_call is not
    // callable even if it has a vectorcall.
    VectorcallFunc vc = slot_get(t->slots.tp_vectorcall);
    if (!vc) {
        // Without a vectorcall the flat array is turned into a record. Values [1, 2, 3] with nargs
        // 2 and kwnames ('x',) become positionals 1 and 2 plus x=3.
        FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
        return call_object_traced(vm, callable, slot, a);
    }
    // The same test as in call_object_traced, repeated because the vectorcall takes the flat array
    // and not a record.
    if (!thread_tracing(vm) || sends_own_events(callable))
        return vc(vm, callable, args, nargs, kwnames);
    return traced(vm, callable, [&] { return vc(vm, callable, args, nargs, kwnames); });
}

ObjResult call_no_args(VirtualMachine& vm, ObjectHeader* callable) {
    return call_object(vm, callable, nullptr, 0);
}

ObjResult call_one_arg(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* arg) {
    // The address of the parameter serves as a one-element array, valid until the call returns, so
    // no record is built here.
    return call_object(vm, callable, &arg, 1);
}

ObjResult call_with_positional(VirtualMachine& vm, ObjectHeader* callable,
                               std::vector<OwnedRef> items) {
    return call_object(vm, callable, call_args_from_vec(std::move(items)));
}

ObjResult call_method(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                      FuncArgs&& args) {
    FuncArgs a = std::move(args);
    DZ_TRY(MethodLookup m, object_get_method(vm, obj, name));
    // The lookup can hand back the receiver apart from the function. It must then become the first
    // argument: (x) turns into (self, x). When m.self is null, the value is called with the
    // arguments as they are.
    if (m.self) a.args.push_front(std::move(m.self));
    return call_object(vm, m.value.get(), std::move(a));
}

}  // namespace dz

namespace dz {

PyErr unexpected_call_payload(VirtualMachine& vm, ObjectHeader* obj) {
    ObjResult r = object_repr(vm, obj);
    std::string text =
        r.ok() ? std::string(as_wtf8(r.value())) : type_short_name(obj->type_obj());
    return new_type_error(vm, "unexpected payload for __call__ of " + text);
}

ObjResult builtins_getattr(VirtualMachine& vm) {
    if (!vm.builtins) return new_runtime_error(vm, "lost builtins module");
    return get_attr_str(vm, vm.builtins, "getattr");
}

PyErr unexpected_compare_payload(VirtualMachine& vm, PyComparisonOp op) {
    return unexpected_payload_error(vm, compare_dunder(op));
}

ObjResult equality_result(VirtualMachine& vm, PyComparisonOp op, int eq) {
    if (eq < 0 || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    // The two tests agree exactly when the answer is true. With eq 0 and NotEqual both sides are
    // false, so v is true; with eq 1 and NotEqual they differ, so v is false.
    bool v = (eq != 0) == (op == PyComparisonOp::Equal);
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

}  // namespace dz

// ---- installation of this layer's services -------------------------------------------------
//
// call.cpp is linked into every program (call_object is used everywhere), so
// registering here pulls in the method-table, descriptor and weak-reference
// code that the class machinery and the deallocation sequence reach only
// through these entries.
#include "runtime/call/native_function.h"
#include "runtime/descr/descr.h"
#include "runtime/types/type_services.h"
#include "runtime/weakref/weakref.h"
#include "runtime/weakref/weakref_module.h"

namespace dz {
namespace {

OwnedRef slot_member_service(ObjectHeader* cls, ObjectHeader* name, uint32_t index) {
    return new_slot_member(cls, name, index);
}

struct CallLayerServices {
    CallLayerServices() {
        TypeServices& s = type_services();
        s.add_method_table = &install_method_table;
        s.new_tp_new_method = &new_tp_new_method;
        s.make_method_entry = &make_method_table_entry;
        s.new_member_descriptor = &slot_member_service;
        s.new_getset_descriptor = &new_getset_descriptor;
        install_weakref_hooks();
    }
};
// Constructing this object does the registration, so its constructor must stay even though nothing
// reads the object.
const CallLayerServices g_call_layer_services;


}  // namespace
}  // namespace dz

#include "vm/exceptions/exception.h"

namespace dz {
PyErr new_stop_iteration(VirtualMachine& vm, ObjectHeader* value) {
    OwnedRef args = OwnedRef::borrow(vm.ctx->empty_tuple);
    if (value) {
        // The value is wrapped as a single item even if it is a tuple: (1, 2) gives args ((1,
        // 2),). None is an object and not null, so it gives (None,).
        std::vector<OwnedRef> v;
        v.push_back(OwnedRef::borrow(value));
        args = new_tuple_from_vec(std::move(v));
    }
    return PyErr(new_simple_exception(vm.ctx->exc_StopIteration, std::move(args)));
}
}  // namespace dz
