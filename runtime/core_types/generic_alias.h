// types.GenericAlias: the object that subscribing a generic builtin class
// makes (list[int], dict[str, T], type[int]), with its type parameters
// collected once, when it is built.
#pragma once
#include <cstddef>

#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"

namespace dz {

// The payload of types.GenericAlias objects. Immutable once built.
struct PyGenericAlias {
    static const ObjectVTable vtable;
    OwnedRef origin;      // the subscripted object
    OwnedRef args;        // always a tuple
    OwnedRef parameters;  // tuple of the type parameters found in args
    bool starred = false;
};

// The type parameters among `items`, in order of first occurrence, each
// object once (identity): objects with __typing_subst__, the members of a
// tuple-valued __parameters__, and, recursively, those inside tuple and
// list arguments. Only the nesting limit (RecursionError) fails it.
ObjResult collect_type_parameters(VirtualMachine& vm, ObjectHeader* const* items, size_t n);

// The payload for `origin` and an argument tuple, parameters computed.
CallResult<PyGenericAlias> generic_alias_args_parse(VirtualMachine& vm, OwnedRef origin,
                                                    OwnedRef args_tuple);

// The payload for origin[args]: a tuple is taken as the argument tuple, any
// other object becomes a one-element tuple.
CallResult<PyGenericAlias> generic_alias_new(VirtualMachine& vm, OwnedRef origin, OwnedRef args);

// A types.GenericAlias object carrying the payload (tracked by the collector).
OwnedRef new_generic_alias_object(VirtualMachine& vm, PyGenericAlias payload);

// generic_alias_new followed by new_generic_alias_object.
ObjResult make_generic_alias(VirtualMachine& vm, ObjectHeader* origin, ObjectHeader* args);

// The body of __class_getitem__(cls, args, /) shared by the generic builtin
// classes: the alias cls[args].
ObjResult generic_class_getitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// The argument tuple of alias[item]: `item` unpacked, prepared by the
// parameters' __typing_prepare_subst__ hooks, checked against the parameter
// count, then substituted into `args`. `alias` names the object in messages.
ObjResult subs_parameters(VirtualMachine& vm, ObjectHeader* alias, ObjectHeader* args,
                          ObjectHeader* parameters, ObjectHeader* item);

}  // namespace dz

// The method-table entry of the shared __class_getitem__ (a class method
// taking one argument). A macro so that tables stay constant-initialised.
#define DZ_CLASS_GETITEM_METHOD                                                       \
    ::dz::PyMethodDef {                                                               \
        "__class_getitem__", &::dz::generic_class_getitem,                            \
            ::dz::methflags::O | ::dz::methflags::CLASS,                              \
            "__class_getitem__($type, args, /)\n--\n\n"                               \
    }
