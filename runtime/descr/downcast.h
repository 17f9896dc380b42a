// Downcasts of an object to the native payload an accessor or method works on.
//
//   DZ_TRY(PyProperty* p, downcast<PyProperty>(vm, obj, vm.ctx->property_type));
//
// downcast: the object must be an instance of `cls` (its class or an MRO
// entry) carrying payload P; otherwise TypeError "Expected type '<cls>' but
// '<actual>' found.".
// downcast_payload: the class test alone decides the TypeError; an instance
// with another payload gives RuntimeError "Expected payload '<label>' but
// '<actual>' found." (the form member descriptors use).
#pragma once
#include <fmt/format.h>

#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

template <class P>
CallResult<P*> downcast(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* cls) {
    if (object_is_instance_of_type(obj, cls))
        if (P* p = payload_of<P>(obj)) return p;
    return new_downcast_type_error(vm, cls, obj);
}

template <class P>
CallResult<P*> downcast_payload(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* cls,
                                const char* label) {
    if (!type_is_subtype(obj->type_obj(), cls)) return new_downcast_type_error(vm, cls, obj);
    if (P* p = payload_of<P>(obj)) return p;
    return new_runtime_error(vm, fmt::format("Expected payload '{}' but '{}' found.", label,
                                             type_short_name(obj->type_obj())));
}

}  // namespace dz
