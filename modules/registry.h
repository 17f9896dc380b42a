// The native modules built into the interpreter, and importing one of them
// by name.
#pragma once
#include <span>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
struct VirtualMachine;

// Every native module definition built in, in registration order.
std::span<const PyModuleDef* const> builtin_module_registry();

// The module of that name: the entry of sys.modules when there is one, else
// a new module made from the registry's definition, stored in sys.modules
// and executed (removed again when its exec step fails). ImportError
// "Cannot import builtin module <name>" for a name the registry lacks.
ObjResult import_builtin_module(VirtualMachine& vm, std::string_view name);
// The same over a given registry.
ObjResult import_builtin_module_from(VirtualMachine& vm, std::string_view name,
                                     std::span<const PyModuleDef* const> registry);

}  // namespace dz
