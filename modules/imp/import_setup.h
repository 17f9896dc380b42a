// Installing the import machinery during start-up.
#pragma once

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// Imports the frozen _frozen_importlib, calls its _install with sys and the
// native _imp module, and records the module as vm.importlib and its
// __import__ as vm.import_func (also as the module the module repr asks).
// Needs vm.sys_module with meta_path and modules.
VoidResult install_import_machinery(VirtualMachine& vm);

// Imports posix, _io and marshal, calls _install_external_importers, then
// imports zipimport and puts zipimport.zipimporter first in sys.path_hooks
// (when that is a list). Needs install_import_machinery first and sys's
// path, path_hooks and path_importer_cache.
VoidResult install_path_importers(VirtualMachine& vm);

}  // namespace dz
