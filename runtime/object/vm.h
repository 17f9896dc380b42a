// The per-thread interpreter state handed to every native function.
//
// This is the object model's view of the VirtualMachine: what the core needs
// (the context of builtin classes, the native nesting counter, the recursion
// limit). The interpreter lifecycle adds the rest (modules, frames, tracing)
// when it is built.
#pragma once
#include <cstdint>

#include <atomic>
#include <vector>

#include "runtime/object/object.h"
#include "vm/eval/datastack.h"

namespace dz {

struct CoreContext;
struct InterpreterState;
struct GcSettings;
struct InterpreterFrame;
struct PendingCallQueue;

// One frame the trampoline keeps suspended while its callee or the
// generator it sends to runs (vm/eval/trampoline.cpp). Plain words.
struct FlatContinuation {
    int32_t kind = -1;              // 0 bottom call, 1 bottom generator, 2 flat call, 3 flat generator; -1 empty
    uint32_t call_instr = 0;        // index of the instruction the frame waits at
    InterpreterFrame* frame = nullptr;
    // The function of the callee this frame called, or 0: tagged like a
    // value-stack entry (bit 0 set: borrowed from a namespace, no count).
    uintptr_t owner = 0;
    // Entry record. Plain frames: the handled exception saved at entry
    // (owned) and 1 in `entry_word` when it was saved. Generator frames: the
    // generator (owned), the frame state saved at resumption, and the depth
    // of the handled-exception stack below the generator's level.
    ObjectHeader* saved = nullptr;
    uint32_t entry_word = 0;
    uint32_t handled_depth = 0;
    uint32_t finish_target = 0;     // 0: not waiting for a generator
    uint32_t resume_point = 0;
};

struct VirtualMachine {
    CoreContext* ctx = nullptr;
    InterpreterState* interp = nullptr;
    // Nested native work (rich comparison, hashing, repr, issubclass walks):
    // above 1499, RecursionError.
    uint32_t native_nesting = 0;
    // Python-level recursion depth and limit.
    uint32_t recursion_depth = 0;
    uint32_t recursion_limit = 1000;
    // Integer string-conversion digit limit (0 = none).
    uint32_t int_max_str_digits = 4300;
    // The builtins and sys modules (null until the lifecycle builds them).
    ObjectHeader* builtins = nullptr;
    ObjectHeader* sys_module = nullptr;
    // The frozen import machinery (`_frozen_importlib`) and its `__import__`,
    // set once by the bootstrap (null until then).
    ObjectHeader* importlib = nullptr;
    ObjectHeader* import_func = nullptr;
    // Set once the bootstrap has finished.
    bool bootstrapped = false;
    // The callable cache the bootstrap fills: builtins.len, builtins.isinstance,
    // list.append, builtins.all and builtins.any (borrowed: the bootstrap
    // makes them immortal, so replacing the builtins cannot free them).
    struct CallableCache {
        ObjectHeader* len = nullptr;
        ObjectHeader* isinstance = nullptr;
        ObjectHeader* list_append = nullptr;
        ObjectHeader* all = nullptr;
        ObjectHeader* any = nullptr;
    } callable_cache;
    // sys.settrace / sys.setprofile functions of this thread (owned; null
    // when none). `tracing` above is non-zero while either is set.
    ObjectHeader* trace_func = nullptr;
    ObjectHeader* profile_func = nullptr;
    // _asyncio: the running event loop and the task being stepped on this
    // thread (owned; null when none). Only this thread touches them.
    ObjectHeader* asyncio_running_loop = nullptr;
    ObjectHeader* asyncio_current_task = nullptr;
    // Depth of hook calls in progress (trace, profile, audit): hooks do not
    // re-enter themselves.
    uint32_t hook_depth = 0;

    // ---- The evaluation loop's per-thread state ----
    // Frame records and slots of plain calls.
    DataStack datastack;
    // The frame this thread is running (other threads read it: tracebacks
    // of sys._current_frames, the collector).
    std::atomic<InterpreterFrame*> current_frame{nullptr};
    // The handled-exception stack: one entry per level (null: nothing is
    // being handled there), innermost last. Owned references.
    std::vector<ObjectHeader*> handled_exceptions;
    // Non-zero while a trace or profile function is installed.
    uint8_t tracing = 0;
    // References displaced by an exchange (__class__, __bases__, __code__)
    // that native code of a running frame may still read uncounted: each
    // is tagged with the frame executing at the hand-over and released once
    // that frame is past its instruction (or gone).
    struct KeptAlive {
        ObjectHeader* obj;
        InterpreterFrame* frame;
    };
    std::vector<KeptAlive> keep_alive;
    // Calls other threads queued for this thread's safe points (only the
    // thread that runs the signal handlers has a queue; runtime/signals).
    PendingCallQueue* pending_calls = nullptr;

    // The trampoline (vm/eval/trampoline.cpp). A frame that hands a call or
    // a generator resumption back leaves it here; run_flat takes it at once,
    // so these are empty at all other times.
    InterpreterFrame* pending_frame = nullptr;  // the callee of a tail call
    uintptr_t pending_owner = 0;                // its function (tagged like FlatContinuation::owner)
    uint32_t pending_call_instr = 0;            // the calling instruction's index
    struct ParkedGenerator {
        ObjectHeader* generator = nullptr;  // owned
        ObjectHeader* value = nullptr;      // owned
        uint32_t finish_target = 0;         // where the sender goes on when it finishes
        uint32_t resume_point = 0;          // just after the sender's YIELD_VALUE
    } parked;
    // The suspended frames of the running trampolines, innermost last: the
    // first `continuations_len` records of the vector (which keeps its size
    // as room for the next ones).
    std::vector<FlatContinuation> continuations;
    uint32_t continuations_len = 0;

    VirtualMachine() = default;
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;
    ~VirtualMachine();
};

constexpr uint32_t kMaxNativeNesting = 1499;

// The interpreter most recently entered on this thread, or null.
VirtualMachine* current_vm();
// Hands over the reference `old` (displaced by an exchange) to the frame
// running on this thread, to be released once no code of that frame can
// still read it; released at once when no frame is running.
void hand_over_to_running_frame(VirtualMachine* vm, ObjectHeader* old);

// Pushes / pops the thread's stack of entered interpreters.
void enter_vm(VirtualMachine* vm);
void leave_vm(VirtualMachine* vm);
// The innermost interpreter entered on this thread other than `vm`, or null.
VirtualMachine* previous_entered_vm(const VirtualMachine* vm);
// The thread's whole stack of entered interpreters, taken out (the stack
// is left empty) and put back (onto an empty stack) around work that must
// run on the thread as if it had entered none (building an interpreter).
std::vector<VirtualMachine*> take_entered_vms();
void restore_entered_vms(std::vector<VirtualMachine*> saved);
bool has_entered_vm();
// Whether this thread has ever entered an interpreter.
bool thread_ran_python();

// A VirtualMachine for tests and tools that run native code without an
// interpreter: bound to the process-wide CoreContext and entered on this
// thread for its lifetime.
class ScopedTestVm {
public:
    ScopedTestVm();
    ~ScopedTestVm();
    VirtualMachine& vm() { return vm_; }

private:
    VirtualMachine vm_;
};

}  // namespace dz
