// The builtins module: its static description, the filler of its namespace
// and the frame services its functions share with the rest of the system.
#pragma once
#include <string_view>

#include "runtime/call/method_def.h"
#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
struct VirtualMachine;

// The description of the builtins module (name, the 46 functions, doc).
const PyModuleDef& builtins_module_def();

// Fills the builtins module made from builtins_module_def(): __debug__, the
// builtin classes, the singletons and the exception classes. A failing store
// is an internal fault.
void fill_builtins_namespace(VirtualMachine& vm, ObjectHeader* module);

// Makes and fills the builtins module (new reference).
OwnedRef make_builtins_module(VirtualMachine& vm);

// Of the innermost Python frame of this thread (new references): its
// globals dict, and its locals (a snapshot dict for function frames, the
// frame's own mapping for module and class bodies). SystemError when no
// Python frame runs.
ObjResult current_globals(VirtualMachine& vm);
ObjResult current_locals(VirtualMachine& vm);

// The sorted list of names dir() gives: the current locals' keys without an
// object, the items of the object's __dir__ with one.
ObjResult object_dir(VirtualMachine& vm, ObjectHeader* obj);

// Writes the str forms of the objects to `stream` with `sep` and `end`
// (null: " " and "\n") through its write method, then flushes it when asked.
VoidResult print_to_file(VirtualMachine& vm, ObjectHeader* stream, ObjectHeader* const* objects, size_t n,
                         ObjectHeader* sep, ObjectHeader* end, bool flush);

// sys.stdout, or RuntimeError "lost sys.stdout".
ObjResult sys_stdout(VirtualMachine& vm);

}  // namespace dz

namespace dz {
// The stand-in sys module of the process entry: stdout and stderr write to
// descriptors 1 and 2 (new reference). Replaced by the real sys module.
OwnedRef make_standard_stream_module(VirtualMachine& vm, ObjectHeader* builtins);
// Writes out what the stand-in stdout holds; false when writing failed.
bool flush_standard_streams();
}  // namespace dz

namespace dz {
// Runs a code object as exec() and eval() do: a function over the code and
// the globals dict, invoked with `locals` as its locals mapping.
ObjResult run_code_in_scope(VirtualMachine& vm, ObjectHeader* code, ObjectHeader* globals, ObjectHeader* locals);
}  // namespace dz
