// What the messages of failed module attribute lookups and from-imports
// say about the module: where it came from, whether it is still being
// initialised, and whether its file may shadow another module (it lies in
// the program's own directory).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// The ModuleSpec's origin when the ModuleSpec records a location (its
// `has_location` true, its `origin` a str without lone surrogates); none
// otherwise (also for a null spec and failed lookups).
std::optional<std::string> module_origin(VirtualMachine& vm, ObjectHeader* spec);
// Whether the file at `origin` lies in the program's own directory (the
// directory of sys.argv[0], else the working directory); false with the
// safe_path setting on. A failed read of sys.argv is returned.
CallResult<bool> is_possibly_shadowing(VirtualMachine& vm, std::string_view origin);
// The module dict's __spec__ has a true _initializing attribute.
bool module_is_initializing(VirtualMachine& vm, ObjectHeader* dict);
// `name` is one of sys.stdlib_module_names (a failure is returned).
CallResult<bool> is_stdlib_module_name(VirtualMachine& vm, ObjectHeader* name);

}  // namespace dz

namespace dz {

// The AttributeError of a module attribute lookup that found nothing (the
// module's own __getattr__ aside): the plain message, or the one that says
// the module is partially initialised, shadows a library module, or has a
// submodule still being imported. `dict` is the module's dict, `module_name`
// its __name__ (a str without lone surrogates).
PyErr module_attribute_error(VirtualMachine& vm, ObjectHeader* dict, ObjectHeader* module_name, ObjectHeader* name);

}  // namespace dz
