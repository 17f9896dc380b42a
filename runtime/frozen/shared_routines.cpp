// Module-object and fatal-result routines the start-up code shares with the
// frozen-module loader.
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/frozen/frozen.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "vm/exceptions/display.h"

namespace dz {

// A module lacking its payload, definition or name ends in fatal_fault; the returned result never
// reports that case.
VoidResult init_module_from_def(VirtualMachine& vm, ObjectHeader* module) {
    PyModule* m = payload_of<PyModule>(module);
    if (!m || !m->def || !m->name) fatal_fault("module without definition or name");
    const PyModuleDef* def = static_cast<const PyModuleDef*>(m->def);
    // A definition without a doc string gives the module None as its doc.
    OwnedRef doc = def->doc ? new_str(def->doc) : OwnedRef::borrow(vm.ctx->none_value);
    init_module_dict(vm, module, m->name, doc.get());
    return {};
}

void report_exception_and_abort(VirtualMachine& vm, ObjectHeader* exc, const char* message) {
    run_excepthook(vm, exc);
    if (vm.sys_module) {
        for (const char* stream : {"stdout", "stderr"}) {
            ObjResult s = get_attr_str(vm, vm.sys_module, stream);
            // A failed lookup skips that stream and the flush result is dropped, so an error
            // result for stdout still lets stderr be flushed and the message be reported.
            if (s.ok()) (void)call_method_by_name(vm, s.value(), "flush", nullptr, 0);
        }
    }
    fatal_fault(message);
}

}  // namespace dz
