// Context variables: the per-context variable map, contexts with the
// per-thread stack of entered contexts, ContextVar and Token. The task code
// of _asyncio enters a task's context around each step through these.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/object/object.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct PyModuleDef;

// The payload of Context objects. `vars` is the context's map object (set at
// creation, never replaced); `serial` names the context for the variables'
// value caches and is never reused within the process.
struct PyContext {
    static const ObjectVTable vtable;
    OwnedRef vars;
    std::atomic<uintptr_t> idx{~uintptr_t(0)};  // stack position when last entered
    std::atomic<uint8_t> entered{0};
    uint64_t serial = 0;
};

ObjectHeader* context_class();
ObjectHeader* context_var_class();
inline bool is_context(ObjectHeader* o) { return payload_of<PyContext>(o) != nullptr; }

// The calling thread's current context (made and pushed when the stack is
// empty).
ObjResult current_context(VirtualMachine& vm);
// A copy of the current context.
ObjResult copy_current_context(VirtualMachine& vm);
VoidResult context_enter(VirtualMachine& vm, ObjectHeader* ctx);
VoidResult context_exit(VirtualMachine& vm, ObjectHeader* ctx);

extern const PyModuleDef kContextvarsModuleDef;

}  // namespace dz
