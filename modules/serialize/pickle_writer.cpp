// The pickler side of _pickle: Pickler, PicklerMemoProxy, PickleBuffer, dump
// and dumps.
#include "modules/serialize/pickle_module.h"

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/class_create.h"

namespace dz {

// Placeholder until the pickler lands: the classes are plain classes and the
// functions raise NotImplementedError.
namespace {
ObjectHeader* placeholder_class(const char* name) {
    VirtualMachine& vm = *current_vm();
    return make_immortal(new_exception_type(vm, "_pickle", name).release());
}
}  // namespace

ObjectHeader* pickle_buffer_class() {
    static ObjectHeader* const cls = placeholder_class("PickleBuffer");
    return cls;
}
ObjectHeader* pickler_class() {
    static ObjectHeader* const cls = placeholder_class("Pickler");
    return cls;
}
ObjectHeader* pickler_memo_proxy_class() {
    static ObjectHeader* const cls = placeholder_class("PicklerMemoProxy");
    return cls;
}
ObjResult pickle_fn_dump(VirtualMachine& vm, FuncArgs&, const CallDescription&) {
    return new_exception_msg(vm, global_context().exc_NotImplementedError, "pickling is not built yet");
}
ObjResult pickle_fn_dumps(VirtualMachine& vm, FuncArgs&, const CallDescription&) {
    return new_exception_msg(vm, global_context().exc_NotImplementedError, "pickling is not built yet");
}

}  // namespace dz
