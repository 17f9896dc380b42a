// Frame objects and traceback entries as the run loop makes them.
//
// A frame object is made on demand for a frame (tracebacks, sys._getframe):
// it keeps its own counted references to the code, globals, builtins and
// function, links to the live frame while that runs, and keeps the last
// instruction position once the frame has ended. A traceback entry names a
// frame object, the line, the byte offset of the instruction and the next
// (older) entry.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/object/locked_ref.h"
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "vm/eval/frame.h"

namespace dz {

struct PyFrameObject {
    static const ObjectVTable vtable;
    InterpreterFrame* live = nullptr;  // the running or suspended frame, null once it ended
    OwnedRef code, globals, builtins, function;
    // f_back, recorded when the frame leaves the stack, and the locals
    // mapping once the frame has left the stack (code that is not optimised:
    // module and class bodies); both under extras_mu, since other threads
    // read them and frame.clear() empties them.
    OwnedRef back;
    OwnedRef locals;
    // The fast locals, cells and free variables as the frame ended, one
    // owned entry per slot (0 = unbound).
    std::vector<PyStackRef> fast;
    // f_trace (null: none) and the flags f_trace_lines and f_trace_opcodes:
    // other threads may set them through the frame object, so the reference
    // is read and replaced under its own mutex and the two flags under a
    // second one (the traced-instruction path reads them with atomic loads).
    LockedRef trace;
    RawMutex trace_flags_lock;
    bool trace_lines = true;
    bool trace_opcodes = false;
    uint32_t lasti = 0;                // the frame's lasti when it ended
    int32_t last_traced_line = 0;
    // The variables a locals proxy stored under names that are not slots,
    // and the values its writes displaced from slots (kept alive until the
    // frame is cleared, so code running in the frame never sees them freed).
    RawMutex extras_mu;
    OwnedRef extra_locals;  // exact dict, made on first use
    std::vector<OwnedRef> kept;
    // Set by the loop while it delivers a trace event of this frame: only
    // then may f_lineno move the frame. The jump it records: the values to
    // pop, with their kinds (3 bits each, the first to pop lowest).
    std::atomic<uint8_t> trace_event_active{0};
    std::atomic<uint32_t> pending_pops{0};
    std::atomic<int64_t> pending_start_shape{0};

    PyFrameObject() = default;
    PyFrameObject(const PyFrameObject&) = delete;
    ~PyFrameObject();
};

// The frame object's running or suspended frame, as any thread reads it
// (null once the frame has ended).
inline InterpreterFrame* frame_object_live(PyFrameObject* p) {
    return std::atomic_ref<InterpreterFrame*>(p->live).load(std::memory_order_acquire);
}

// f_trace_lines and f_trace_opcodes as the traced-instruction path reads
// them, once per instruction: single bytes, so an atomic load of each serves
// (their setters store them atomically, under their lock).
inline void frame_trace_flags(PyFrameObject* p, bool& lines, bool& opcodes) {
    lines = std::atomic_ref<bool>(p->trace_lines).load(std::memory_order_relaxed);
    opcodes = std::atomic_ref<bool>(p->trace_opcodes).load(std::memory_order_relaxed);
}

struct PyTraceback {
    static const ObjectVTable vtable;
    LockedRef next;  // tb_next (older entries come later in the chain); Python code can replace it
    OwnedRef frame;  // tb_frame
    int32_t lasti = 0;   // byte offset of the instruction
    int32_t lineno = 0;  // line of the instruction (-1 when it has none)
};

// The frame object of a frame, made and attached when it has none.
OwnedRef get_frame_object(VirtualMachine& vm, InterpreterFrame* frame);
// Called when a frame with a frame object ends: the object keeps the
// position and a copy of the fast locals, and stops pointing at the frame.
void detach_frame_object(InterpreterFrame* frame);
// Called as a frame with a frame object leaves its thread's frame chain:
// the object records its caller's frame object (f_back) and the locals
// mapping, which outlive the frame. A generator's frame suspending keeps
// neither: it has no caller while suspended.
void frame_object_leaving(VirtualMachine& vm, InterpreterFrame* frame);
// The fast locals of a frame of optimised code as a new dict: cells are read
// through, unbound and hidden names left out.
ObjResult fast_locals_snapshot(VirtualMachine& vm, InterpreterFrame* frame);

// Prepends a traceback entry for instruction `instr` of the frame to the
// exception's traceback.
void add_traceback_entry(VirtualMachine& vm, ExecutingFrame& f, ObjectHeader* exc, uint32_t instr);
bool exception_has_traceback(ObjectHeader* exc);
// Line of instruction `instr` of a code object, -1 when it has none.
int32_t code_line_at(const CodeObject* code, uint32_t instr);

}  // namespace dz
