// Running a code object in a new thread-owned frame: the road of exec(),
// eval() and the program entry.
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/invoke.h"

namespace dz {

ObjResult run_code_object(VirtualMachine& vm, ObjectHeader* code_obj, ObjectHeader* globals, ObjectHeader* locals) {
    DZ_CHECK(code_ready_to_run(vm, payload_unchecked<CodeObject>(code_obj)));
    // A frame's builtins are a mapping: the builtins module stands for its
    // namespace, which the module keeps alive.
    ObjectHeader* builtins = vm.builtins;
    OwnedRef namespace_ref;
    if (builtins && builtins->type_obj() == vm.ctx->module_type) {
        namespace_ref = object_instance_dict_opt(builtins);
        builtins = namespace_ref.get();
    }
    InterpreterFrame* frame = push_thread_frame(vm, code_obj, nullptr, globals, builtins, locals, nullptr);
    return run_thread_frame(vm, frame);
}

}  // namespace dz
