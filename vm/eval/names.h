// Name resolution and class building shared beyond the name handlers: the
// global/builtin lookup with its NameError, the frame's locals mapping, the
// frame services the class machinery and super() read, and the
// __build_class__ builtin.
#pragma once
#include "runtime/call/method_def.h"
#include "runtime/object/result.h"
#include "vm/eval/frame.h"

namespace dz {

// NameError "name '<name>' is not defined" with its name attribute set.
PyErr name_not_defined_error(VirtualMachine& vm, ObjectHeader* name);

// The value of `name` in globals, then builtins. `builtins_dict` is the
// builtins when globals and builtins are both exact dicts (the fast path by
// the name's cached hash), else null (the mapping protocol).
ObjResult load_global_by_name(VirtualMachine& vm, ObjectHeader* globals, ObjectHeader* builtins,
                              ObjectHeader* builtins_dict, ObjectHeader* name);

// The frame's locals mapping (borrowed), made as an empty dict on first use.
ObjectHeader* frame_locals_mapping(InterpreterFrame* frame);

// Of the Python frame running on this thread (new references; null when
// no frame runs).
OwnedRef current_frame_globals(VirtualMachine& vm);
OwnedRef current_frame_builtins(VirtualMachine& vm);
OwnedRef current_frame_locals(VirtualMachine& vm);

// __build_class__(func, name, *bases, metaclass=..., **kwds): the entry for
// the builtins module's method table.
extern const PyMethodDef kBuildClassMethod;
ObjResult builtin_build_class(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

}  // namespace dz
