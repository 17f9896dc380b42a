// Slot inheritance, class readiness and the refresh of subclasses' slots.
#pragma once
#include "runtime/types/type.h"

namespace dz {

// Readiness of a native class: __module__, __new__, slot wrappers, slots
// inherited from the bases, then the method table. `module` may be null.
void finish_type_init(ObjectHeader* cls, const char* module);
// Copies every slot the class lacks and `base` has.
void inherit_slots(ObjectHeader* cls, ObjectHeader* base);
// Sets one slot from the classes after `cls` in its MRO.
void inherit_slot(ObjectHeader* cls, uint8_t slot_id);
// After the special method `name` of `cls` changed: updates the slots of
// every live subclass that does not define `name` itself, recursively.
void update_subclass_slots(ObjectHeader* cls, ObjectHeader* name);

}  // namespace dz
