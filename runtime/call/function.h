// Python function objects and bound methods.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"
#include "runtime/object/locked_ref.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

// The payload of `function` objects.
struct PyFunction {
    static const ObjectVTable vtable;
    OwnedRef code;
    OwnedRef globals;
    OwnedRef builtins;
    OwnedRef closure;  // tuple of cells, or null
    mutable RawMutex defaults_lock;
    OwnedRef defaults;    // tuple or null
    OwnedRef kwdefaults;  // dict or null
    LockedRef name;
    LockedRef qualname;
    LockedRef type_params;
    LockedRef annotations;
    LockedRef annotate;
    LockedRef module;
    LockedRef doc;
    uint32_t func_version = 0;

    PyFunction() = default;
};

// The function's code object, borrowed: the call paths read it without the
// lock that __code__ assignment takes. A frame running it borrows it too;
// a code object the assignment displaces is kept while any thread-owned
// frame may still run it (vm/eval/frame.h).
inline ObjectHeader* function_code(const PyFunction* f) {
    static_assert(sizeof(OwnedRef) == sizeof(ObjectHeader*), "OwnedRef is one pointer");
    auto* word = reinterpret_cast<ObjectHeader**>(const_cast<OwnedRef*>(&f->code));
    return std::atomic_ref<ObjectHeader*>(*word).load(std::memory_order_acquire);
}

// The next function version (0 once the counter has wrapped).
uint32_t next_func_version();

// What a new function starts with (consumed by new_function_object).
struct FunctionInit {
    OwnedRef code, globals, builtins, closure, defaults, kwdefaults;
    OwnedRef name, qualname, module, doc;
};
// A function object of class `cls` (the builtin class when null), registered
// with the collector. Absent name fields become None, type_params ().
OwnedRef new_function_object(VirtualMachine& vm, FunctionInit init, ObjectHeader* cls = nullptr);

// Runs a Python function: provided by the evaluation loop. `locals` is an
// explicit locals mapping or null.
using InvokeFunctionFn = ObjResult (*)(VirtualMachine& vm, ObjectHeader* func, FuncArgs& args,
                                       ObjectHeader* locals);
void set_invoke_function(InvokeFunctionFn fn);
// The same from the vector layout of the call protocol (values borrowed:
// args[0..nargs) positional, then one per name of kwnames), so the common
// call binds straight from the caller's values without a FuncArgs record.
using InvokeVectorFn = ObjResult (*)(VirtualMachine& vm, ObjectHeader* func, ObjectHeader* const* args,
                                     size_t nargs, ObjectHeader* kwnames);
void set_invoke_function_vector(InvokeVectorFn fn);

// Function version: read and cleared atomically (0 = no version). Changing
// the code, the defaults or the keyword defaults clears it, so call caches
// keyed by it stop matching.
inline uint32_t function_version(const PyFunction* f) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(f->func_version)).load(std::memory_order_acquire);
}
void clear_function_version(PyFunction* f);
// How many times any function's code or defaults were changed.
uint32_t function_modification_count();
// Sets it back to 0 (_testinternalcapi.reset_rare_event_counters).
void reset_function_modification_count();

// A function for a code object and a globals mapping: name, qualified name,
// module (globals["__name__"]), builtins (globals["__builtins__"], else the
// running frame's, else the builtins module's) and doc taken as the
// function-creation rules say.
ObjResult new_function_for_code(VirtualMachine& vm, ObjectHeader* code, ObjectHeader* globals);

// The payload of `method` objects.
struct PyBoundMethod {
    static const ObjectVTable vtable;
    OwnedRef object;
    OwnedRef function;
};

// A new bound method (consumes both references).
OwnedRef new_bound_method(VirtualMachine& vm, OwnedRef instance, OwnedRef function);

}  // namespace dz
