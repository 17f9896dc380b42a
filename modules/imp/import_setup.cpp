/*
 * Brings up importing in two steps linked by state on the VM. The first leaves the bootstrap
 * module in vm.importlib, and the second refuses to run until that is set. A failing call ends its
 * step at once and nothing is rolled back, so modules imported up to then stay imported.
 */
#include "modules/imp/import_setup.h"

#include "modules/registry.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/frozen/frozen.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"

namespace dz {

VoidResult install_import_machinery(VirtualMachine& vm) {
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys");
    DZ_TRY(OwnedRef boot, import_frozen_module(vm, "_frozen_importlib"));
    DZ_TRY(OwnedRef imp, import_builtin_module(vm, "_imp"));
    DZ_TRY(OwnedRef install, get_attr_str(vm, boot.get(), "_install"));
    ObjectHeader* argv[] = {vm.sys_module, imp.get()};
    DZ_TRY(OwnedRef ignored, call_object(vm, install.get(), argv, 2));
    // The last lookup that can fail comes before the VM is changed, so an error leaves import_func
    // and importlib as they were.
    DZ_TRY(OwnedRef import_func, get_attr_str(vm, boot.get(), "__import__"));
    // Set once and kept for the interpreter's life.
    vm.import_func = import_func.release();
    // release() empties boot, so later lines must read vm.importlib instead.
    vm.importlib = boot.release();
    // The process-wide fallback (code without an interpreter) is the main
    // interpreter's: a sub-interpreter's ends with it.
    if (!vm.interp || vm.interp->is_main) set_import_bootstrap_module(vm.importlib);
    return {};
}

VoidResult install_path_importers(VirtualMachine& vm) {
    if (!vm.importlib || !vm.sys_module) return new_runtime_error(vm, "import machinery not installed");
    // Each reference is dropped at once; only the import itself matters here.
    for (const char* name : {"posix", "_io", "marshal"}) {
        DZ_TRY(OwnedRef m, import_module_str(vm, name));
    }
    DZ_TRY(OwnedRef install, get_attr_str(vm, vm.importlib, "_install_external_importers"));
    DZ_TRY(OwnedRef ignored, call_no_args(vm, install.get()));
    DZ_TRY(OwnedRef zipimport, import_module_str(vm, "zipimport"));
    DZ_TRY(OwnedRef importer, get_attr_str(vm, zipimport.get(), "zipimporter"));
    DZ_TRY(OwnedRef hooks, get_attr_str(vm, vm.sys_module, "path_hooks"));
    if (is_list(hooks.get())) {
        DZ_TRY(OwnedRef insert, get_attr_str(vm, hooks.get(), "insert"));
        // Index 0 puts the zip importer ahead of hooks already there: [A] becomes [zipimporter,
        // A].
        OwnedRef zero = new_int_i32(0);
        ObjectHeader* argv[] = {zero.get(), importer.get()};
        DZ_TRY(OwnedRef r, call_object(vm, insert.get(), argv, 2));
    }
    return {};
}

}  // namespace dz
