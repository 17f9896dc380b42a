// Routines shared by the CoreContext builder and the areas it calls into.
#pragma once
#include "runtime/bootstrap/context.h"

namespace dz {
struct TypeSlotRecord;

// The record while its builder runs (only the building thread reads it).
extern CoreContext* g_building_context;

// Creates a native class from a slot record: flags, sizes and constructor
// taken over from the base, bases tuple, MRO; immortal.
ObjectHeader* create_static_class(CoreContext& ctx, ObjectHeader* base, const TypeSlotRecord& rec);

// Cache-filling steps of the builder, each in its own area.
void init_number_caches(CoreContext& ctx);  // small ints, True, False (types/numbers)
void init_text_caches(CoreContext& ctx);    // one-character strings, empty str
void init_container_singletons(CoreContext& ctx);  // empty frozenset, empty bytes

}  // namespace dz
