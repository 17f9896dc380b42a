// The builtin iterators that walk arbitrary objects: reversed (and the
// reversed() builtin), the sequence iterator of iter() over __getitem__,
// callable_iterator, zip, map, filter and enumerate.
#pragma once
#include <atomic>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "types/containers/seq_common.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

struct PyReverseSequenceIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};
struct PySequenceIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};

struct PyCallableIterator {
    static const ObjectVTable vtable;
    ObjectHeader* sentinel = nullptr;  // owned
    mutable RwLock lock;
    ObjectHeader* callable = nullptr;  // owned while active; null once exhausted

    PyCallableIterator(OwnedRef c, OwnedRef s) : sentinel(s.release()), callable(c.release()) {}
    PyCallableIterator(PyCallableIterator&& o) noexcept
        : sentinel(std::exchange(o.sentinel, nullptr)), callable(std::exchange(o.callable, nullptr)) {}
    ~PyCallableIterator() {
        xdecref(sentinel);
        xdecref(callable);
    }
};

struct PyZip {
    static const ObjectVTable vtable;
    std::vector<ObjectHeader*> iterators;  // owned, fixed
    std::atomic<bool> strict{false};
    PyZip() = default;
    PyZip(PyZip&& o) noexcept : iterators(std::move(o.iterators)), strict(o.strict.load()) {}
    ~PyZip();
};

struct PyMap {
    static const ObjectVTable vtable;
    ObjectHeader* mapper = nullptr;        // owned
    std::vector<ObjectHeader*> iterators;  // owned, fixed, non-empty
    std::atomic<bool> strict{false};
    PyMap() = default;
    PyMap(PyMap&& o) noexcept
        : mapper(std::exchange(o.mapper, nullptr)),
          iterators(std::move(o.iterators)),
          strict(o.strict.load()) {}
    ~PyMap();
};

struct PyFilter {
    static const ObjectVTable vtable;
    ObjectHeader* predicate = nullptr;  // owned (None allowed)
    ObjectHeader* iterator = nullptr;   // owned
    PyFilter() = default;
    PyFilter(PyFilter&& o) noexcept
        : predicate(std::exchange(o.predicate, nullptr)), iterator(std::exchange(o.iterator, nullptr)) {}
    ~PyFilter() {
        xdecref(predicate);
        xdecref(iterator);
    }
};

struct PyEnumerate {
    static const ObjectVTable vtable;
    mutable RwLock lock;
    BigInt counter;
    ObjectHeader* iterable = nullptr;  // the owned iterator
    PyEnumerate() = default;
    PyEnumerate(PyEnumerate&& o) noexcept
        : counter(std::move(o.counter)), iterable(std::exchange(o.iterable, nullptr)) {}
    ~PyEnumerate() { xdecref(iterable); }
};

// reversed(obj): obj.__reversed__() when the class has it, else a reversed
// object over __getitem__ and __len__.
ObjResult builtin_reversed(VirtualMachine& vm, ObjectHeader* obj);
// The iterator iter() makes for an object with __getitem__ and no __iter__.
OwnedRef new_sequence_iterator(VirtualMachine& vm, ObjectHeader* obj);
// iter(callable, sentinel).
OwnedRef new_callable_iterator(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* sentinel);

}  // namespace dz
