// The tuple payload: a fixed array of owned references.
#pragma once
#include <cstddef>

#include "runtime/object/object.h"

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

struct TypeSlotRecord;
void fill_tuple_slots(TypeSlotRecord& r);
// Called once by the bootstrap after the tuple class exists.
void tuple_register_free_list(ObjectHeader* tuple_cls);

}  // namespace dz
