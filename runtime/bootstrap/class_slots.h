// Slot-record fillers of the builtin classes, one per class, each defined in
// the class's own area. The bootstrap calls them when it creates each class.
// Add one line per class that gets native slots.
#pragma once

namespace dz {
struct TypeSlotRecord;

void fill_object_slots(TypeSlotRecord& r);
void fill_type_slots(TypeSlotRecord& r);

}  // namespace dz
