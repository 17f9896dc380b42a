// The read-only attributes of bound methods: __self__, __module__, __doc__
// and __func__.
#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/descr/descr.h"
#include "runtime/object/core_api.h"

namespace dz {

namespace {

// Serves attribute reads on a bound method from the pair it holds: the object and function are
// handed out directly, while the module and docstring are read from the function on each access.
// Every getter first passes through downcast_method, so a receiver of another type gives a
// TypeError instead of a bad payload access.
CallResult<PyBoundMethod*> downcast_method(VirtualMachine& vm, ObjectHeader* o) {
    auto* m = payload_of<PyBoundMethod>(o);
    if (!m) return new_downcast_type_error(vm, vm.ctx->method_type, o);
    return m;
}

ObjResult method_self(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBoundMethod * m, downcast_method(vm, self));
    return m->object.clone();
}
ObjResult method_func(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBoundMethod * m, downcast_method(vm, self));
    return m->function.clone();
}
// The function's __module__; None when reading it fails.
ObjResult method_module(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBoundMethod * m, downcast_method(vm, self));
    ObjResult r = get_attr_str(vm, m->function.get(), "__module__");
    if (r.is_err()) return OwnedRef::borrow(vm.ctx->none_value);
    return r;
}
// Unlike method_module, a failed read here is passed on to the caller.
ObjResult method_doc(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyBoundMethod * m, downcast_method(vm, self));
    return get_attr_str(vm, m->function.get(), "__doc__");
}

// Runs as the finisher registered below for method_type, which attaches these getters to the
// class.
void add_method_attrs(ObjectHeader* cls) {
    add_property(cls, "__self__", &method_self);
    add_property(cls, "__module__", &method_module);
    add_property(cls, "__doc__", &method_doc);
    add_property(cls, "__func__", &method_func);
}

}  // namespace

DZ_REGISTER_CLASS_FINISHER(method_type, add_method_attrs);

}  // namespace dz
