// Routines shared by the CoreContext builder and the areas it calls into.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"

namespace dz {
struct TypeSlotRecord;
struct FuncArgs;

// The record while its builder runs (only the building thread reads it).
extern CoreContext* g_building_context;

// Creates a native class from a slot record over `base` (flags, sizes and
// constructor taken over from the base, bases tuple, MRO); immortal. For
// classes made outside the bootstrap (tests, native modules).
ObjectHeader* create_static_class(CoreContext& ctx, ObjectHeader* base, const TypeSlotRecord& rec);

// The static description of a builtin class (class_descriptions.def).
struct ClassDescription {
    ClassField field;
    ClassField base;
    const char* field_name;
    uint64_t flags;
    uint32_t basic_size;
    uint32_t item_size;
    const char* doc;  // null: none
};
const ClassDescription* builtin_class_descriptions(size_t& count);
const ClassDescription* find_class_description(ClassField f);

// Cache-filling steps of the builder, each in its own area.
void init_number_caches(CoreContext& ctx);  // small ints, True, False (types/numbers)
void init_text_caches(CoreContext& ctx);    // one-character strings, empty str
void init_container_singletons(CoreContext& ctx);  // empty bytes and frozenset, MemoryError pool (types/bytes)


// object's initialiser and allocator (runtime/core_types).
VoidResult object_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args);
ObjResult object_alloc(VirtualMachine& vm, ObjectHeader* cls);

// The "__dict__" descriptor accessors of builtin classes whose instances
// carry a dict (runtime/core_types).
ObjResult builtin_instance_dict_get(VirtualMachine& vm, ObjectHeader* obj);
VoidResult builtin_instance_dict_set(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value);

}  // namespace dz
