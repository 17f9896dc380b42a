// Name resolution and class building shared beyond the name handlers: the
// global/builtin lookup with its NameError, the frame's locals mapping, the
// frame services the class machinery and super() read, and the
// __build_class__ builtin.
#pragma once
#include <string>

#include "runtime/call/method_def.h"
#include "runtime/object/result.h"
#include "vm/eval/eval.h"

namespace dz {

// NameError "name '<name>' is not defined" with its name attribute set.
PyErr name_not_defined_error(VirtualMachine& vm, ObjectHeader* name);

// The number the next dict key set will be given (read atomically; the
// counter is shared by every thread).
uint32_t next_dict_keys_version();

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

namespace dz {

// How a callable is named in call errors (vm/eval/calls.cpp).
std::string function_description(VirtualMachine& vm, ObjectHeader* callable);

// The keyword arguments of `mapping` (a `**` operand) into `dict`, the
// keyword dict of a call of `callable`: TypeError "... got multiple values
// for keyword argument '...'" for a repeated key, "... argument after **
// must be a mapping, not ..." for an operand whose class has no keys().
VoidResult merge_call_keywords(VirtualMachine& vm, ObjectHeader* dict, ObjectHeader* mapping,
                               ObjectHeader* callable);

// The bodies of DICT_MERGE (the `**` operands of a call) and DICT_UPDATE
// (`**` inside a dict display): the operand is popped, the dict is `oparg`
// entries down.
StepOutcome dict_merge_handler(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg);
StepOutcome dict_update_handler(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg);

}  // namespace dz
