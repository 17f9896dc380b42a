// Method calls by name, special-method lookup on an object's class, and the
// downcasts to builtin payloads.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/tuple.h"
#include "types/text/str.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

// Calls `callable` with `self` (when given) in front of the arguments.
ObjResult call_with_self(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* callable,
                         ObjectHeader* const* args, size_t nargs) {
    // Without a self the caller's array is passed on as it stands, so nothing is copied.
    if (!self) return call_object(vm, callable, args, nargs);
    ObjectHeader* small[8];
    std::vector<ObjectHeader*> big;
    ObjectHeader** v = small;
    // One slot more than nargs is needed for self: 7 arguments still fit the 8 slots on the stack,
    // while 8 arguments need 9 and move to the vector. Both hold plain pointers without references
    // of their own, so the caller keeps self and the arguments alive during the call.
    if (nargs + 1 > std::size(small)) {
        big.resize(nargs + 1);
        v = big.data();
    }
    v[0] = self;
    for (size_t i = 0; i < nargs; ++i) v[i + 1] = args[i];
    return call_object(vm, callable, v, nargs + 1);
}

}  // namespace

ObjResult call_method_by_name(VirtualMachine& vm, ObjectHeader* obj, std::string_view name,
                              ObjectHeader* const* args, size_t nargs) {
    ObjectHeader* n = intern_str(name);
    DZ_TRY(MethodLookup m, object_get_method(vm, obj, n));
    return call_with_self(vm, m.self.get(), m.value.get(), args, nargs);
}

// The search starts at the class of obj, so an attribute stored on the instance itself is not
// consulted. A missing name is no error: out comes back with both members null.
CallResult<SpecialMethod> lookup_special_method_ex(VirtualMachine& vm, ObjectHeader* obj,
                                                   ObjectHeader* name, bool propagate) {
    SpecialMethod out;
    ObjectHeader* cls = obj->type_obj();
    OwnedRef attr = type_lookup(cls, interned_twin(name));
    if (!attr) return out;
    PyType* at = type_of(attr.get());
    // A method descriptor is handed back unbound with obj as self, which spares the call of its
    // tp_descr_get; call_special_method then puts obj in front.
    if (at->has_flag(tpflags::METHOD_DESCRIPTOR)) {
        out.self = OwnedRef::borrow(obj);
        out.callable = std::move(attr);
        return out;
    }
    // What the getter returns has already been given obj, so self stays null and obj is not passed
    // a second time.
    if (DescrGetFunc get = slot_get(at->slots.tp_descr_get)) {
        ObjResult r = get(vm, attr.get(), obj, cls);
        if (r.is_err()) {
            PyErr e = r.take_err();
            // With propagate false, an AttributeError raised by the getter reads as "not found";
            // any other error is returned whatever propagate says.
            if (!propagate && exception_matches(e.get(), vm.ctx->exc_AttributeError)) return out;
            return e;
        }
        out.callable = r.take();
        return out;
    }
    out.callable = std::move(attr);
    return out;
}

// The caller must first check that m.callable is set, since a "not found" result would pass a null
// callable on to call_object.
ObjResult call_special_method(VirtualMachine& vm, const SpecialMethod& m, ObjectHeader* const* args,
                              size_t nargs) {
    return call_with_self(vm, m.self.get(), m.callable.get(), args, nargs);
}

// ---- downcasts ---------------------------------------------------------------------------------

namespace {
template <class P>
VoidResult downcast_to(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* cls, bool payload_error) {
    // The class test comes first, so payload_error only matters for an object whose class fits but
    // whose payload is not a P.
    if (!object_is_instance_of_type(o, cls)) return new_downcast_type_error(vm, cls, o);
    if (!has_payload<P>(o)) {
        if (payload_error) return new_payload_mismatch_error(vm, cls, o);
        return new_downcast_type_error(vm, cls, o);
    }
    return {};
}
}  // namespace

VoidResult downcast_list(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->list_type) || !is_list(o))
        return new_downcast_type_error(vm, vm.ctx->list_type, o);
    return {};
}
VoidResult downcast_list_payload(VirtualMachine& vm, ObjectHeader* o) {
    // An object of another class gets the TypeError here; only an instance of list that fails
    // is_list reaches the payload mismatch below.
    if (!object_is_instance_of_type(o, vm.ctx->list_type)) return new_downcast_type_error(vm, vm.ctx->list_type, o);
    if (!is_list(o)) return new_payload_mismatch_error(vm, vm.ctx->list_type, o);
    return {};
}
VoidResult downcast_tuple(VirtualMachine& vm, ObjectHeader* o) {
    return downcast_to<PyTuple>(vm, o, vm.ctx->tuple_type, false);
}
VoidResult downcast_tuple_payload(VirtualMachine& vm, ObjectHeader* o) {
    return downcast_to<PyTuple>(vm, o, vm.ctx->tuple_type, true);
}
VoidResult downcast_str(VirtualMachine& vm, ObjectHeader* o) {
    return downcast_to<PyStr>(vm, o, vm.ctx->str_type, false);
}
VoidResult downcast_dict(VirtualMachine& vm, ObjectHeader* o) {
    return downcast_to<PyDict>(vm, o, vm.ctx->dict_type, false);
}
VoidResult downcast_base_exception(VirtualMachine& vm, ObjectHeader* o) {
    return downcast_to<PyBaseException>(vm, o, vm.ctx->exc_BaseException, false);
}

}  // namespace dz
