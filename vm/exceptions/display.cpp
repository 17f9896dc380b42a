// Reporting an uncaught exception. For now only the last line of the report
// is written: the class name, then ": " and the str() of the exception when
// that is not empty.
#include "vm/exceptions/display.h"

#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {

void run_excepthook(VirtualMachine& vm, ObjectHeader* exc) {
    std::string line = type_short_name(exc->type_obj());
    ObjResult s = object_str(vm, exc);
    if (s.is_err()) {
        line += ": <exception str() failed>";
    } else if (!as_wtf8(s.value()).empty()) {
        line += ": ";
        line += as_wtf8(s.value());
    }
    line += '\n';
    if (!vm.sys_module) return;
    ObjResult err = get_attr_str(vm, vm.sys_module, "stderr");
    if (err.is_err()) return;
    OwnedRef text = new_str(line);
    ObjectHeader* argv[1] = {text.get()};
    ObjResult w = call_method_by_name(vm, err.value(), "write", argv, 1);
    (void)w;
}

}  // namespace dz
