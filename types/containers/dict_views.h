// The dict views: dict_keys, dict_values and dict_items. A view holds only
// its dict and reads it afresh on every use.
#pragma once
#include "types/containers/dict_iter.h"

namespace dz {

enum class PyComparisonOp : uint8_t;
struct CoreContext;

struct PyDictKeys { static const ObjectVTable vtable; ObjectHeader* dict; ~PyDictKeys() { xdecref(dict); } };
struct PyDictValues { static const ObjectVTable vtable; ObjectHeader* dict; ~PyDictValues() { xdecref(dict); } };
struct PyDictItems { static const ObjectVTable vtable; ObjectHeader* dict; ~PyDictItems() { xdecref(dict); } };

// d.keys(), d.values(), d.items().
OwnedRef new_dict_view(VirtualMachine& vm, ObjectHeader* d, DictIterKind kind);
// The dict a view reads (borrowed), or null when `view` is no dict view.
ObjectHeader* dict_view_dict(ObjectHeader* view);
// view.__reversed__().
ObjResult dict_view_reversed(VirtualMachine& vm, ObjectHeader* view);
// keys/items view .isdisjoint(other).
CallResult<bool> dict_view_isdisjoint(VirtualMachine& vm, ObjectHeader* view, ObjectHeader* other);
// Subset / superset / equality of the key sets (with_values: of the pairs),
// by direct lookups in the other dict's storage.
CallResult<bool> dict_compare_entries(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                      PyComparisonOp op, bool with_values);

void fill_dict_keys_slots(TypeSlotRecord& r);
void fill_dict_values_slots(TypeSlotRecord& r);
void fill_dict_items_slots(TypeSlotRecord& r);

}  // namespace dz
