// typing.Union: the object that `int | str` and `Union[int, str]` make, with
// its members flattened and de-duplicated, and the `|` operator that classes,
// generic aliases, unions and type aliases share.
#pragma once
#include <cstddef>
#include <string>

#include "runtime/object/core_api.h"

namespace dz {

// The payload of typing.Union instances. Immutable once built.
struct UnionObject {
    static const ObjectVTable vtable;
    OwnedRef args;             // tuple of the members (None stored as NoneType)
    OwnedRef parameters;       // tuple of the type parameters among them
    OwnedRef hashable_args;    // frozenset of the hashable members, or null
    OwnedRef unhashable_args;  // tuple of the members whose hash failed, or null
};

// Whether an object may be a member of a union made by `|`: None, a class,
// a GenericAlias (or subclass instance), a Union, a TypeAliasType.
bool is_unionable(VirtualMachine& vm, ObjectHeader* obj);

// The number-or slot of type, GenericAlias, Union and TypeAliasType.
ObjResult union_type_or(VirtualMachine& vm, ObjectHeader* left, ObjectHeader* right);

// A union of the members (flattened, de-duplicated); a single remaining
// member is returned itself.
ObjResult union_from_tuple(VirtualMachine& vm, ObjectHeader* const* members, size_t n);

// How one item of an alias or union repr is written: the repr of anything
// with __origin__ and __args__, the qualname of a builtins class, else
// "module.qualname" when both are str, else the repr. `ellipsis_dots`:
// Ellipsis prints "..."; `nonetype_none`: the class of None prints "None".
// `quiet`: failing attribute lookups count as absent instead of raising.
VoidResult append_type_repr(VirtualMachine& vm, std::string& out, ObjectHeader* obj, bool ellipsis_dots,
                            bool nonetype_none, bool quiet = false);

}  // namespace dz
