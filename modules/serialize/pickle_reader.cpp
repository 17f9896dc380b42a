// The unpickler side of _pickle: Unpickler, UnpicklerMemoProxy, load and
// loads.
#include "modules/serialize/pickle_module.h"

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/class_create.h"

namespace dz {

// Placeholder until the unpickler lands: the classes are plain classes and the
// functions raise NotImplementedError.
namespace {
ObjectHeader* placeholder_class(const char* name) {
    VirtualMachine& vm = *current_vm();
    return make_immortal(new_exception_type(vm, "_pickle", name).release());
}
}  // namespace

ObjectHeader* unpickler_class() {
    static ObjectHeader* const cls = placeholder_class("Unpickler");
    return cls;
}
ObjectHeader* unpickler_memo_proxy_class() {
    static ObjectHeader* const cls = placeholder_class("UnpicklerMemoProxy");
    return cls;
}
ObjResult pickle_fn_load(VirtualMachine& vm, FuncArgs&, const CallDescription&) {
    return new_exception_msg(vm, global_context().exc_NotImplementedError, "unpickling is not built yet");
}
ObjResult pickle_fn_loads(VirtualMachine& vm, FuncArgs&, const CallDescription&) {
    return new_exception_msg(vm, global_context().exc_NotImplementedError, "unpickling is not built yet");
}

}  // namespace dz
