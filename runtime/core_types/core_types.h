// The core classes of the object model: object and the singleton classes.
#pragma once
#include "runtime/object/core_api.h"

namespace dz {

struct FuncArgs;

// An instance of `cls` without a payload: a fresh dict when the class gives
// instances one; tracked when it has a dict or its class is a heap class.
OwnedRef new_plain_instance(ObjectHeader* cls);

// The slots of `object`.
ObjResult object_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
ObjResult object_slot_repr(VirtualMachine& vm, ObjectHeader* self);
ObjResult object_slot_str(VirtualMachine& vm, ObjectHeader* self);
ObjResult object_slot_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                                  PyComparisonOp op);
// The default hash: derived from the object's address, never -1.
CallResult<int64_t> object_identity_hash(VirtualMachine& vm, ObjectHeader* self);

// __reduce__ of NotImplemented, Ellipsis and typing.NoDefault: the name
// under which a pickler stores them.
ObjResult singleton_reduce(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* expected_cls);

}  // namespace dz
