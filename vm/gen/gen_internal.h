// Routines shared by the generator-kind classes and by the run loop's
// delegation and awaiting handlers.
#pragma once
#include "runtime/call/func_args.h"
#include "runtime/object/result.h"
#include "vm/gen/coro.h"

namespace dz {

// The bound arguments of a throw($self, exc_type, exc_val, exc_tb, /)
// method: the value and traceback are null when not given.
struct ThrowCall {
    OwnedRef self, typ, val, tb;
};
CallResult<ThrowCall> bind_throw_call(VirtualMachine& vm, FuncArgs& a, const CallDescription& d);
ObjResult bool_ref(VirtualMachine& vm, bool b);

// The iterator __await__ of a coroutine returns.
ObjResult new_coroutine_wrapper(VirtualMachine& vm, ObjectHeader* coro);

// The iterator that `await` drives for an object: a coroutine itself, a
// generator marked as an iterable coroutine, or the result of __await__.
ObjResult get_awaitable_iter(VirtualMachine& vm, ObjectHeader* o);

// One step into a delegate that is not a generator or coroutine core:
// __next__ for None, else its send method.
GenStep send_to_delegate(VirtualMachine& vm, ObjectHeader* receiver, ObjectHeader* value);

// The asend awaitable of an async generator's __anext__ (hooks applied).
ObjResult async_gen_anext(VirtualMachine& vm, ObjectHeader* ag);
// The value wrapper of an async generator's `yield`.
ObjResult new_async_gen_wrapped_value(VirtualMachine& vm, ObjectHeader* value);
// The awaitable of anext() with a default.
ObjResult new_anext_awaitable(VirtualMachine& vm, ObjectHeader* awaitable, ObjectHeader* default_value);

}  // namespace dz

namespace dz {

// Calls a method found by name with no argument, or with `arg`.
ObjResult call_method_by_name(VirtualMachine& vm, ObjectHeader* o, const char* name, ObjectHeader* arg = nullptr);

// The send step of a native awaitable (asend, athrow, the anext awaitable,
// the coroutine wrapper) as a call result: its end is a StopIteration that
// carries the value. `value` null: the __next__ step. Null for other
// objects.
using AwaitableSend = ObjResult (*)(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value);
AwaitableSend native_awaitable_send(VirtualMachine& vm, ObjectHeader* o);
ObjResult coroutine_wrapper_send(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value);

}  // namespace dz
