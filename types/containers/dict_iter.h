// The six dict iterator classes: keys, values and items, forwards and
// backwards. Each keeps the dict's shape from its creation and reports any
// insertion or removal of a key with a sticky RuntimeError.
#pragma once
#include <atomic>

#include "runtime/sync/locks.h"
#include "types/containers/dict_storage.h"

namespace dz {

struct TypeSlotRecord;

enum class DictIterKind : uint8_t { Keys, Values, Items };

struct PyMethodDef;
// The method table of one of the six iterator classes (kDictIterMethodCount
// entries each, dict.h).
const PyMethodDef* dict_iter_methods(DictIterKind kind, bool reverse);

struct DictIterState {
    DictSize size;
    RawMutex mu;                    // guards dict and position
    ObjectHeader* dict = nullptr;   // owned; null once exhausted
    uint32_t position = 0;
    std::atomic<bool> changed{false};

    DictIterState() = default;
    DictIterState(const DictIterState&) = delete;
    ~DictIterState() { xdecref(dict); }
};

struct PyDictKeyIterator : DictIterState { static const ObjectVTable vtable; };
struct PyDictValueIterator : DictIterState { static const ObjectVTable vtable; };
struct PyDictItemIterator : DictIterState { static const ObjectVTable vtable; };
struct PyDictReverseKeyIterator : DictIterState { static const ObjectVTable vtable; };
struct PyDictReverseValueIterator : DictIterState { static const ObjectVTable vtable; };
struct PyDictReverseItemIterator : DictIterState { static const ObjectVTable vtable; };

// A new iterator over the dict `d` (a new reference to it is taken).
OwnedRef new_dict_iterator(VirtualMachine& vm, ObjectHeader* d, DictIterKind kind, bool reverse);
// __length_hint__ of any of the six classes.
ObjResult dict_iter_length_hint(VirtualMachine& vm, ObjectHeader* it);
// __reduce__: (iter, (list of the items still to come,)); the iterator does
// not move.
ObjResult dict_iter_reduce(VirtualMachine& vm, ObjectHeader* it);

void fill_dict_keyiterator_slots(TypeSlotRecord& r);
void fill_dict_valueiterator_slots(TypeSlotRecord& r);
void fill_dict_itemiterator_slots(TypeSlotRecord& r);
void fill_dict_reversekeyiterator_slots(TypeSlotRecord& r);
void fill_dict_reversevalueiterator_slots(TypeSlotRecord& r);
void fill_dict_reverseitemiterator_slots(TypeSlotRecord& r);

}  // namespace dz
