// The set and frozenset classes over the shared set item table.
#pragma once
#include <atomic>

#include "runtime/sync/locks.h"
#include "types/containers/set_table.h"

namespace dz {

struct TypeSlotRecord;
struct CoreContext;

struct PySet {
    static const ObjectVTable vtable;
    SetTable* table;  // one counted reference
    explicit PySet(SetTable* t) : table(t) {}
    PySet(PySet&& o) noexcept : table(std::exchange(o.table, nullptr)) {}
    ~PySet() { if (table) set_storage_release(table); }
};

struct alignas(8) PyFrozenSet {
    static const ObjectVTable vtable;
    std::atomic<int64_t> hash{-1};
    SetTable* table;  // one counted reference
    explicit PyFrozenSet(SetTable* t) : table(t) {}
    PyFrozenSet(PyFrozenSet&& o) noexcept
        : hash(o.hash.load(std::memory_order_relaxed)), table(std::exchange(o.table, nullptr)) {}
    ~PyFrozenSet() { if (table) set_storage_release(table); }
};

struct PySetIterator {
    static const ObjectVTable vtable;
    DictSize size;
    RawMutex mu;
    ObjectHeader* set = nullptr;  // owned; null once exhausted
    uint32_t position = 0;
    std::atomic<bool> changed{false};
    PySetIterator() = default;
    PySetIterator(const PySetIterator&) = delete;
    ~PySetIterator() { xdecref(set); }
};

// Wrap an owned table in a new exact set / frozenset.
OwnedRef new_set(TableRef table, CoreContext& ctx);
OwnedRef new_frozenset(TableRef table, CoreContext& ctx);
// True for a set, frozenset or instance of a subclass of either.
bool is_any_set(ObjectHeader* o);
// The table of a set or frozenset (any other payload is an internal fault).
SetTable* set_of(ObjectHeader* o);
// TypeError "<name> is not a subtype of set or frozenset" unless o is a set
// or frozenset (by class).
VoidResult check_any_set(VirtualMachine& vm, ObjectHeader* o);

// Construction.
ObjResult set_new_instance(VirtualMachine& vm, ObjectHeader* cls);
// set.__init__(self[, iterable]): clears, then fills.
VoidResult set_init_from(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* iterable);
// frozenset(iterable) for cls (iterable may be null).
ObjResult frozenset_new_from(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* iterable);

// Methods of set (self must be a set).
VoidResult set_method_add(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item);
VoidResult set_method_remove(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item);
VoidResult set_method_discard(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item);
ObjResult set_method_pop(VirtualMachine& vm, ObjectHeader* self);
void set_method_clear(ObjectHeader* self);
VoidResult set_method_update(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* const* others,
                             size_t n);
VoidResult set_method_intersection_update(VirtualMachine& vm, ObjectHeader* self,
                                          ObjectHeader* const* others, size_t n);
VoidResult set_method_difference_update(VirtualMachine& vm, ObjectHeader* self,
                                        ObjectHeader* const* others, size_t n);
VoidResult set_method_symmetric_difference_update(VirtualMachine& vm, ObjectHeader* self,
                                                  ObjectHeader* const* others, size_t n);
// Methods shared by set and frozenset.
ObjResult anyset_copy(VirtualMachine& vm, ObjectHeader* self);
ObjResult anyset_sizeof(VirtualMachine& vm, ObjectHeader* self);
// union / intersection / difference / symmetric_difference with *others.
ObjResult anyset_fold(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* const* others,
                      size_t n, SetCombiner combine);
CallResult<bool> anyset_issubset(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other);
CallResult<bool> anyset_issuperset(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other);
CallResult<bool> anyset_isdisjoint(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other);
CallResult<int64_t> frozenset_hash(VirtualMachine& vm, ObjectHeader* self);

void fill_set_slots(TypeSlotRecord& r);
void fill_frozenset_slots(TypeSlotRecord& r);
void fill_set_iterator_slots(TypeSlotRecord& r);

}  // namespace dz

namespace dz {
struct PyMethodDef;
struct FuncArgs;
// Method tables and argument-binding slots (set_methods.cpp).
extern const PyMethodDef* const kSetMethods;
extern const uint32_t kSetMethodCount;
extern const PyMethodDef* const kFrozenSetMethods;
extern const uint32_t kFrozenSetMethodCount;
extern const PyMethodDef* const kSetIterMethods;
extern const uint32_t kSetIterMethodCount;
VoidResult set_slot_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args);
ObjResult frozenset_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
}  // namespace dz
