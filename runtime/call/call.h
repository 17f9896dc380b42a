// Calling objects: the generic call through the class's call slot, the
// vectorcall path of the evaluation loop, and the profile events of native
// calls.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"
#include "runtime/types/type.h"

namespace dz {

struct VirtualMachine;

// Calls `callable` with a record it consumes: the class's call slot, wrapped
// in the "c_call" / "c_return" / "c_exception" profile events while the
// thread traces; "'<class>' object is not callable" when there is no slot.
ObjResult call_object(VirtualMachine& vm, ObjectHeader* callable, FuncArgs&& args);
// The same with the slot already read.
ObjResult call_object_traced(VirtualMachine& vm, ObjectHeader* callable, CallFunc slot,
                             FuncArgs& args);
ObjResult call_with_positional(VirtualMachine& vm, ObjectHeader* callable,
                               std::vector<OwnedRef> items);
// Looks `name` (a str) up as a method of obj and calls it with args.
ObjResult call_method(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                      FuncArgs&& args);
inline bool is_callable(ObjectHeader* o) { return slot_get(type_of(o)->slots.tp_call) != nullptr; }

// Trace events of native calls.
enum : int { kTraceCCall = 5, kTraceCReturn = 6, kTraceCException = 7 };

// Installed by the interpreter lifecycle, which owns the thread's trace and
// profile functions. `tracing` is the per-thread flag test; `event` sends one
// event with its argument (an exception: the profile function raised).
struct CallTraceHooks {
    bool (*tracing)(VirtualMachine& vm) = nullptr;
    VoidResult (*event)(VirtualMachine& vm, int event, ObjectHeader* arg) = nullptr;
};
void set_call_trace_hooks(const CallTraceHooks& hooks);

}  // namespace dz

namespace dz {
// "unexpected payload for __call__ of <repr>" (the class's short name when
// the repr itself fails).
PyErr unexpected_call_payload(VirtualMachine& vm, ObjectHeader* obj);
// The builtin `getattr` of the VM's builtins module (for __reduce__).
ObjResult builtins_getattr(VirtualMachine& vm);
// "unexpected payload for <dunder of op>".
PyErr unexpected_compare_payload(VirtualMachine& vm, PyComparisonOp op);
// True / False / NotImplemented for an equality test that only supports
// == and != (null `eq` means not implemented).
ObjResult equality_result(VirtualMachine& vm, PyComparisonOp op, int eq);
}  // namespace dz

namespace dz {
// The StopIteration raised at the end of a native iteration: args (value,)
// or () when there is no value.
PyErr new_stop_iteration(VirtualMachine& vm, ObjectHeader* value);
}  // namespace dz
