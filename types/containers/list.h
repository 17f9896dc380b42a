// The list class: payload, locking discipline and the routines the rest of
// the system calls (construction, append, extend, sort, search).
//
// A list guards its item vector with a reader-writer lock of its own:
// readers take it shared, every mutation goes through list_write_lock, which
// also bumps mutation_count (list.sort compares it to detect changes). No
// Python code runs while the lock is held: comparisons and reprs work on
// items taken out with a new reference, and removed items are released after
// unlocking.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "types/containers/seq_common.h"

namespace dz {

struct TypeSlotRecord;

struct PyList {
    static const ObjectVTable vtable;
    mutable RwLock lock;
    std::vector<ObjectHeader*> items;  // owned references
    std::atomic<uint32_t> mutation_count{0};

    PyList() = default;
    explicit PyList(std::vector<ObjectHeader*> v) : items(std::move(v)) {}
    PyList(PyList&& o) noexcept : items(std::move(o.items)) {}
    PyList& operator=(PyList&& o) noexcept;
    ~PyList();
};

// Takes the exclusive lock and counts one mutation; the caller unlocks.
inline void list_write_lock(PyList& l) {
    l.lock.lock();
    // Written only under the exclusive lock: a plain increment, not an
    // atomic read-modify-write.
    l.mutation_count.store(l.mutation_count.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
}

// Room for n more items: capacity max(len + n, 2 * capacity, 4). False (and
// nothing changed) when the list would pass the 32-bit target's item limit
// or the memory is not there: the caller raises MemoryError.
[[nodiscard]] bool list_reserve_more(std::vector<ObjectHeader*>& v, size_t n) noexcept;

[[gnu::always_inline]] inline PyList* list_payload(ObjectHeader* o) { return payload_of<PyList>(o); }

// A new exact list around owned raw references (the vector is taken over).
OwnedRef new_list_from_raw(std::vector<ObjectHeader*> items);
// list.__new__: an empty instance of `cls`.
ObjResult list_new_instance(VirtualMachine& vm, ObjectHeader* cls);
// list.__init__ with an optional iterable.
VoidResult list_init_from(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* iterable);
// New references to the items, taken under the shared lock.
std::vector<OwnedRef> list_snapshot(PyList& l);
int64_t list_length(PyList& l);

// Appends under the list's lock; MemoryError when the list cannot grow.
VoidResult list_append_checked(VirtualMachine& vm, PyList& l, OwnedRef v);
// The same for callers that cannot fail (a list of a few items): a list
// that cannot grow is a fault.
void list_append_locked(PyList& l, OwnedRef v);
VoidResult list_extend_from_iterable(VirtualMachine& vm, PyList& l, ObjectHeader* iterable);
// Sorts in place; key may be null (None and absent are the same).
VoidResult list_sort(VirtualMachine& vm, PyList& l, ObjectHeader* key, bool reverse);

// The first position in [start, stop) whose item equals value, or -1.
// `found`, when given, receives the item that matched.
CallResult<int64_t> list_find_value_in_range(VirtualMachine& vm, PyList& l, ObjectHeader* value,
                                             int64_t start, int64_t stop,
                                             OwnedRef* found = nullptr);
CallResult<bool> list_contains_value(VirtualMachine& vm, PyList& l, ObjectHeader* value);

// Methods (self must be a list; errors as the Python methods).
VoidResult list_insert(VirtualMachine& vm, PyList& l, int64_t index, OwnedRef value);
ObjResult list_pop(VirtualMachine& vm, PyList& l, bool has_index, int64_t index);
VoidResult list_remove(VirtualMachine& vm, PyList& l, ObjectHeader* value);
ObjResult list_index(VirtualMachine& vm, PyList& l, ObjectHeader* value, ObjectHeader* start,
                     ObjectHeader* stop);
ObjResult list_count(VirtualMachine& vm, PyList& l, ObjectHeader* value);
void list_clear(PyList& l);
void list_reverse(PyList& l);
uint32_t list_sizeof(PyList& l);

// Slots used directly by other code.
ObjResult list_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key);
VoidResult list_ass_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key,
                              ObjectHeader* value);
ObjResult list_repr(VirtualMachine& vm, ObjectHeader* self);
ObjResult list_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                           PyComparisonOp op);
ObjResult list_iter(VirtualMachine& vm, ObjectHeader* self);
ObjResult list_reversed_iter(VirtualMachine& vm, ObjectHeader* self);

// The payloads of list_iterator and list_reverseiterator.
struct PyListIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};
struct PyListReverseIterator {
    static const ObjectVTable vtable;
    PositionIterState internal;
};

void fill_list_slots(TypeSlotRecord& r);

}  // namespace dz
