// What the set-up of a new class's slots needs beyond the single-name
// update: the special-method names by ordinal, an MRO walked once, and a
// look at a class's own names without copying them.
#pragma once
#include <cstddef>
#include <vector>

#include "runtime/types/slot_table.h"

namespace dz {

// The distinct names of the special-method table, numbered by their text in
// ascending order (0 .. kSlotNameCount-1): the ordinal of `name` (interned),
// or -1 when no row has it; and back from an ordinal to its name and rows.
constexpr size_t kSlotNameCount = 80;
int slotdef_name_ordinal(ObjectHeader* name);
ObjectHeader* slotdef_name_of_ordinal(size_t ordinal);
SlotRowsOfName slotdef_rows_of_ordinal(size_t ordinal);

// update_one_slot with the class's MRO (itself first) already at hand: for
// a caller that updates many rows of a class whose MRO does not change
// meanwhile (a new class being set up).
void update_one_slot_along(ObjectHeader* cls, size_t row, const std::vector<OwnedRef>& mro);

// Calls `fn(key, ctx)` for each own attribute name, in table order, under
// the class's attribute read lock (`fn` must not touch the class). Like
// type_own_attrs_snapshot, it sees names only in a class that keeps a name
// map.
void type_own_attr_names_visit(ObjectHeader* cls, void (*fn)(ObjectHeader* key, void* ctx), void* ctx);
// Whether the subclass list of `cls` has any entry (live or dying).
bool type_has_subclass_entries(ObjectHeader* cls);

}  // namespace dz
