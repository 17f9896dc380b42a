// The traceback operations the import entry uses to drop the frames of the
// frozen import machinery from the traceback of a failed import.
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "vm/code/code_object.h"
#include "vm/eval/traceback.h"

namespace dz {

namespace {

// The payload is taken without a type check, so the caller must pass a traceback entry.
OwnedRef tb_next(ObjectHeader* tb) { return payload_unchecked<PyTraceback>(tb)->next.get(); }

// Reads the names by way of the entry's frame and that frame's code. When a link is absent, or a
// name is not a str, the field keeps its default.
TracebackEntryInfo tb_info(ObjectHeader* tb) {
    TracebackEntryInfo info;
    auto* entry = payload_unchecked<PyTraceback>(tb);
    auto* frame = entry->frame ? payload_of<PyFrameObject>(entry->frame.get()) : nullptr;
    CodeObject* code = frame && frame->code ? code_payload(frame->code.get()) : nullptr;
    if (!code) return info;
    if (code->source_path && is_str(code->source_path.get())) info.filename = std::string(as_wtf8(code->source_path.get()));
    if (code->co_name && is_str(code->co_name.get())) info.co_name = std::string(as_wtf8(code->co_name.get()));
    return info;
}

// Builds a new entry with the same frame, lasti and line but `next` as its successor. The given
// entry is left unchanged, so other holders of the old chain still see it whole.
OwnedRef tb_copy_entry(VirtualMachine& vm, ObjectHeader* tb, OwnedRef next) {
    auto* entry = payload_unchecked<PyTraceback>(tb);
    PyTraceback copy;
    copy.frame = entry->frame.clone();
    copy.lasti = entry->lasti;
    copy.lineno = entry->lineno;
    copy.next.init(std::move(next));
    return alloc_instance(std::move(copy), OwnedRef::borrow(vm.ctx->traceback_type));
}

struct ImportTracebackOps {
    ImportTracebackOps() {
        TracebackOps& ops = import_hooks().traceback;
        ops.next = &tb_next;
        ops.info = &tb_info;
        ops.copy_entry = &tb_copy_entry;
    }
};
// Its constructor fills the import hooks during static initialisation; the object itself holds no
// state.
const ImportTracebackOps g_import_traceback_ops;

}  // namespace

}  // namespace dz
