// Running a code object in a new thread-owned frame: the road of exec(),
// eval() and the program entry.
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"

namespace dz {

ObjResult run_code_object(VirtualMachine& vm, ObjectHeader* code_obj, ObjectHeader* globals, ObjectHeader* locals) {
    ObjectHeader* builtins = vm.builtins ? vm.builtins : nullptr;
    InterpreterFrame* frame = push_thread_frame(vm, code_obj, nullptr, globals, builtins, locals, nullptr);
    CodeObject* code = frame->code_payload();
    OwnedRef saved;
    bool saves = code->has_exception_opcodes;
    if (saves) saved = top_handled_exception(vm);
    link_frame(vm, frame);
    ExecutingFrame ef;
    make_executing_frame(ef, frame, FrameOwner::OwnedByThread);
    FrameResult r = run_frame(ef, vm);
    unlink_frame(vm, frame);
    if (saves) restore_handled_exception(vm, std::move(saved));
    pop_thread_frame(vm, frame);
    if (r.code == FrameResultCode::Raised) return PyErr(OwnedRef::adopt(r.obj));
    if (r.code != FrameResultCode::Returned) fatal_fault("module code ended without returning");
    return OwnedRef::adopt(r.obj);
}

}  // namespace dz
