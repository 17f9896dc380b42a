// The _suggestions module (the interpreter's closest-name search for the
// traceback module) and _remote_debugging (its record classes; attaching to
// another process is not available).
#include <iterator>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/object/core_api.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "vm/exceptions/display.h"

#include "modules/devtools/opcode_module.h"

namespace dz {

namespace {

// ---- _suggestions ------------------------------------------------------------------------

constexpr size_t kMaxSuggestionCandidates = 749;

ObjResult generate_suggestions(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both limits include the d.bound leading entries, so with d.bound at 1 the call must hold
    // exactly three arguments. The loop below steps over the bound one before the two real ones
    // are read.
    ArgBinder b(vm, args, d, d.bound + 2, d.bound + 2);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef candidates = b.required();
    OwnedRef name = b.required();
    // Binding errors surface here, so neither reference may be used before this check has passed.
    DZ_CHECK(b.finish());
    // The payload pointer is null for anything that is not a list, and that case ends in a
    // TypeError.
    PyList* list = payload_of<PyList>(candidates.get());
    if (!list) return new_type_error(vm, "candidates must be a list");
    // One consistent snapshot of the items, taken under the list's lock.
    std::vector<OwnedRef> items = list_snapshot(*list);
    // Too much work or a name that is no string gives None, not an error: 749 candidates are still
    // searched, 750 are not. The size is that of the snapshot, so later changes to the list cannot
    // matter.
    if (items.size() > kMaxSuggestionCandidates || !is_str(name.get()))
        return OwnedRef::borrow(vm.ctx->none_value);
    // The result is a bare pointer, so items has to stay alive until the return below has taken
    // its own reference. Null means that no candidate was close enough.
    ObjectHeader* best = calculate_suggestions(items, name.get());
    return OwnedRef::borrow(best ? best : vm.ctx->none_value);
}

const PyMethodDef kSuggestionsMethods[] = {
    {"_generate_suggestions", &generate_suggestions, methflags::FASTCALL | methflags::KEYWORDS,
     "_generate_suggestions(candidates, name, /)\n--\n\n"
     "Returns the candidate in candidates that's closest to item"},
};

// ---- _remote_debugging ---------------------------------------------------------------------

const char* const kThreadInfoFields[] = {"thread_id", "frame_info"};
const char* const kAwaitedInfoFields[] = {"thread_id", "awaited_by"};
const char* const kCoroInfoFields[] = {"call_stack", "task_name"};
const char* const kTaskInfoFields[] = {"task_id", "task_name", "coroutine_stack", "awaited_by"};
const char* const kFrameInfoFields[] = {"filename", "lineno", "funcname"};

// The number after the field array is its length, written by hand. Adding a name to an array means
// raising the number here too, or the new field is left out.
const StructSequenceSpec kThreadInfoSpec = {"_remote_debugging.ThreadInfo", kThreadInfoFields, 2, 0, nullptr, 0};
const StructSequenceSpec kAwaitedInfoSpec = {"_remote_debugging.AwaitedInfo", kAwaitedInfoFields, 2, 0, nullptr, 0};
const StructSequenceSpec kCoroInfoSpec = {"_remote_debugging.CoroInfo", kCoroInfoFields, 2, 0, nullptr, 0};
const StructSequenceSpec kTaskInfoSpec = {"_remote_debugging.TaskInfo", kTaskInfoFields, 4, 0, nullptr, 0};
const StructSequenceSpec kFrameInfoSpec = {"_remote_debugging.FrameInfo", kFrameInfoFields, 3, 0, nullptr, 0};

// Creating an instance fails whatever the arguments are: they are dropped first, then
// NotImplementedError is raised.
ObjResult unwinder_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    args.clear();
    return new_exception_msg(vm, vm.ctx->exc_NotImplementedError, "_remote_debugging is not available");
}

ObjectHeader* make_unwinder_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_remote_debugging.RemoteUnwinder";
    rec.doc = "RemoteUnwinder(pid): Inspect stack of a remote Python process.";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.tp_new = &unwinder_new;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_remote_debugging");
    return cls;
}

VoidResult remote_debugging_exec(VirtualMachine& vm, ObjectHeader* module) {
    // Function-local statics are built once, on the first run. Executing the module again puts the
    // same class objects into the new module, so type identity holds across both.
    static ObjectHeader* const frame = new_struct_sequence_class(kFrameInfoSpec);
    static ObjectHeader* const task = new_struct_sequence_class(kTaskInfoSpec);
    static ObjectHeader* const coro = new_struct_sequence_class(kCoroInfoSpec);
    static ObjectHeader* const thread = new_struct_sequence_class(kThreadInfoSpec);
    static ObjectHeader* const awaited = new_struct_sequence_class(kAwaitedInfoSpec);
    static ObjectHeader* const unwinder = make_unwinder_class();
    const std::pair<const char*, ObjectHeader*> classes[] = {
        {"FrameInfo", frame}, {"TaskInfo", task}, {"CoroInfo", coro},
        {"ThreadInfo", thread}, {"AwaitedInfo", awaited}, {"RemoteUnwinder", unwinder},
    };
    // The first failing assignment ends the loop and is returned; attributes set before it stay on
    // the module.
    for (const auto& [name, cls] : classes) DZ_CHECK(set_attr(vm, module, intern_str(name), cls));
    return {};
}

}  // namespace

// The 1 is the number of entries in kSuggestionsMethods and must grow with that table.
const PyModuleDef kSuggestionsModuleDef = {"_suggestions", kSuggestionsMethods, 1, nullptr, nullptr, nullptr};
const PyModuleDef kRemoteDebuggingModuleDef = {"_remote_debugging", nullptr, 0, nullptr, nullptr,
                                               &remote_debugging_exec};

}  // namespace dz
