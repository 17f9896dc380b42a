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

// ---- module code's names ------------------------------------------------------------------
//
// Module code runs with its globals as its locals, so LOAD_NAME and
// STORE_NAME read and write the module dict. Each such unit keeps in its
// side word where it last found its name (vm/eval/names.cpp records it):
//   0            nothing yet;
//   1            looked up once by the general path (code run once, a
//                module body, never records a place);
//   pos<<2 | 2   the entry at `pos` of the globals had the name as its key;
//   v<<16 | pos<<2 | 3   (LOAD_NAME) the name was absent from the globals
//                while their keys version was `v`, and the builtins entry at
//                `pos` (below 2^14) had it as its key.
// Nothing here is trusted: an entry is used only while its key is the name
// object itself (the one live entry of that key, since a dict keeps the
// first key object of an equal key), and a globals version never comes
// back once the key set changed (vm/eval/names.cpp, keys_version_of). So a
// stale or torn word, or a word recorded for another dict that ran the same
// code (exec), only sends the unit to the general path.
inline constexpr uintptr_t kModuleNameSeen = 1;
inline constexpr uintptr_t kModuleNameGlobal = 2;
inline constexpr uintptr_t kModuleNameBuiltin = 3;

// The frame runs module code whose globals and builtins are exact dicts.
[[gnu::always_inline]] inline bool runs_module_namespace(const ExecutingFrame& f) {
    return f.builtins_dict != nullptr && f.frame->locals == f.globals;
}

// Module code: whether the int result `z` of the instruction before the
// STORE_NAME at `at` went into the int that the store would release (the
// store is then skipped). That int must be an exact machine-sized int held
// by the module dict's entry of the name (the entry the unit recorded) and
// otherwise only by the owned stack entry `operand` when one is given (the
// operator's left operand: `x += y`), or by nothing else when none is
// (a loop variable from FOR_ITER): its count word, read under the dict's
// exclusive lock, says so. No other thread can take a reference meanwhile
// (every reader takes it under the dict's lock), so writing the value is
// the same as storing an equal new int. Not while tracing, so the store
// keeps its events.
bool module_int_store_in_place(ExecutingFrame& f, VirtualMachine& vm, uint32_t at, PyStackRef operand, int64_t z);
// A frame with a locals mapping (module or class code, or a function whose
// locals() was asked for): the one cheap test before
// module_int_store_in_place, which checks the rest.
[[gnu::always_inline]] inline bool has_locals_mapping(const ExecutingFrame& f) { return f.frame->locals != nullptr; }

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
