// The tuple payload: a fixed array of owned references, and the tuple
// constructors, slots and iterator.
#pragma once
#include <cstddef>
#include <vector>

#include "runtime/object/result.h"
#include "types/containers/seq_common.h"

namespace dz {

struct PyTuple {
    static const ObjectVTable vtable;
    size_t size = 0;
    ObjectHeader** items = nullptr;  // owned references; null when empty

    PyTuple() = default;
    PyTuple(PyTuple&& o) noexcept : size(o.size), items(o.items) {
        o.size = 0;
        o.items = nullptr;
    }
    PyTuple& operator=(PyTuple&& o) noexcept;
    ~PyTuple();
};

struct PyTupleIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};

inline PyTuple* tuple_payload(ObjectHeader* o) { return payload_of<PyTuple>(o); }

// A tuple of exactly the tuple class, also when empty (no shared-empty
// shortcut).
OwnedRef new_exact_tuple_from_slice(std::vector<OwnedRef> items);
// A tuple of the tuple class holding `items` (the shared empty tuple for
// none), or MemoryError when its item array cannot be allocated.
ObjResult new_tuple_checked(VirtualMachine& vm, std::vector<OwnedRef> items);
// new_exact_tuple_from_slice, or MemoryError.
ObjResult new_exact_tuple_checked(VirtualMachine& vm, std::vector<OwnedRef> items);
// A tuple of class `cls` (tuple or a subclass with tuple's size): the
// not-a-subtype and size-differs TypeErrors otherwise.
ObjResult new_tuple_of_class(VirtualMachine& vm, std::vector<OwnedRef> items, ObjectHeader* cls);
// iter(t).
OwnedRef new_tuple_iterator(VirtualMachine& vm, ObjectHeader* tuple);
// hash(t).
CallResult<int64_t> tuple_hash(VirtualMachine& vm, ObjectHeader* t);

struct TypeSlotRecord;
void fill_tuple_slots(TypeSlotRecord& r);
// Called once by the bootstrap after the tuple class exists.
void tuple_register_free_list(ObjectHeader* tuple_cls);

}  // namespace dz
