// The _collections module: four classes, no functions. The classes are built
// once per process and shared by every interpreter's module object.
#include "modules/collections/collections_module.h"

#include <utility>

#include "modules/collections/deque.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"

namespace dz {
namespace {

VoidResult collections_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    const std::pair<ObjectHeader*, const char*> classes[] = {
        {deque_class(), "deque"},
        {deque_iterator_class(), "_deque_iterator"},
        {deque_reverse_iterator_class(), "_deque_reverse_iterator"},
        {defaultdict_class(), "defaultdict"},
    };
    for (auto [cls, name] : classes)
        if (set_attr(vm, module, intern_str(name), cls).is_err())
            fatal_fault("_collections: the module could not be set up");
    return {};
}

}  // namespace

const PyModuleDef kCollectionsModuleDef = {
    "_collections", nullptr, 0,
    "High performance data structures.\n"
    "- deque:        ordered collection accessible from endpoints only\n"
    "- defaultdict:  dict subclass with a default value factory",
    nullptr, &collections_module_exec};

}  // namespace dz
