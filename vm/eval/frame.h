// Frames of running Python code: the tagged value-stack word, the
// locals-plus slot area, the frame record, the view the run loop works on,
// the per-thread data stack routines and the handled-exception stack.
//
// A frame lives in one of three homes (FrameOwner): at the head of an area
// of the thread's data stack (plain calls), inside a frame object (traced
// calls), or inside a frame object a generator holds.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/object/vm.h"

namespace dz {

struct CodeObject;
struct FrameExtras;
struct FlatContinuation;

// ---- PyStackRef ---------------------------------------------------------------
// One slot of the value stack: 0 empty; otherwise an object address whose
// bit 0 says how it is held: clear = owned (counts one reference), set =
// borrowed (counts nothing; an owner keeps the object alive for the life of
// the frame).
using PyStackRef = uintptr_t;

inline constexpr PyStackRef kEmptyRef = 0;
inline PyStackRef stackref_owned(ObjectHeader* o) { return reinterpret_cast<uintptr_t>(o); }
inline PyStackRef stackref_borrowed(ObjectHeader* o) { return reinterpret_cast<uintptr_t>(o) | 1; }
inline bool stackref_is_borrowed(PyStackRef r) { return r & 1; }
inline ObjectHeader* stackref_object(PyStackRef r) { return reinterpret_cast<ObjectHeader*>(r & ~uintptr_t(1)); }
// An owned reference for the caller: a borrowed entry gains one reference,
// an owned entry hands its reference over; null for an empty entry.
[[gnu::always_inline]] inline OwnedRef stackref_into_object(PyStackRef r) {
    ObjectHeader* o = stackref_object(r);
    if (r & 1) return OwnedRef::borrow(o);
    return OwnedRef::adopt(o);
}
// Releases an entry: drops one reference of an owned entry.
[[gnu::always_inline]] inline void drop_stackref(PyStackRef r) {
    if (r && !(r & 1)) decref(reinterpret_cast<ObjectHeader*>(r));
}
// The same entry made owned (a borrowed one gains a reference).
[[gnu::always_inline]] inline PyStackRef stackref_make_owned(PyStackRef r) {
    if (r & 1) {
        ObjectHeader* o = stackref_object(r);
        incref(o);
        return reinterpret_cast<uintptr_t>(o);
    }
    return r;
}
// A value read from a namespace dict while the dict's lock (or read mark)
// holds it: an object flagged kGcStackBorrowed (functions, modules) goes on
// the stack borrowed, anything else with a count of its own.
[[gnu::always_inline]] inline PyStackRef stackref_from_namespace(ObjectHeader* o) {
    if (o->gc_flags.load(std::memory_order_relaxed) & kGcStackBorrowed) return stackref_borrowed(o);
    incref(o);
    return stackref_owned(o);
}

// ---- LocalsPlus ------------------------------------------------------------------
enum class LocalsStorage : uint8_t { Heap = 0, DataStackArea = 1, Cleared = 2 };

// Fast locals, cells and free variables, then the value stack, in one array.
// A fast-local slot holds an optional owned reference (0 = unbound); a stack
// slot holds a PyStackRef.
struct LocalsPlus {
    LocalsStorage storage = LocalsStorage::Heap;
    PyStackRef* slots = nullptr;
    // One past the top value-stack entry (slots + nlocalsplus when the
    // stack is empty): a push or pop is one load, one store and a bump.
    PyStackRef* sp = nullptr;
    uint32_t capacity = 0;     // nlocalsplus + stack size
    uint32_t nlocalsplus = 0;  // fast-local slots

    LocalsPlus() = default;
    LocalsPlus(LocalsStorage st, PyStackRef* s, uint32_t cap, uint32_t nlocals)
        : storage(st), slots(s), sp(s + nlocals), capacity(cap), nlocalsplus(nlocals) {}

    PyStackRef* stack_base() const { return slots + nlocalsplus; }
    // Value-stack entries in use.
    uint32_t depth() const { return uint32_t(sp - (slots + nlocalsplus)); }
    void set_depth(uint32_t d) { sp = slots + nlocalsplus + d; }
};

enum class FrameState : uint8_t { Executing = 0, Suspended = 1, Inactive = 2 };
enum class FrameOwner : uint8_t { OwnedByFrameObject = 0, OwnedByGenerator = 1, OwnedByThread = 2 };

// The builtins a frame's global-name reads may probe as a dict directly:
// `builtins` when it and `globals` are both exact dicts, else null.
inline ObjectHeader* exact_builtins_dict(ObjectHeader* globals, ObjectHeader* builtins, ObjectHeader* dict_type) {
    return globals && builtins && globals->cls == dict_type && builtins->cls == dict_type ? builtins : nullptr;
}

// ---- InterpreterFrame ------------------------------------------------------------
struct InterpreterFrame {
    // In a frame inside a frame object these alias the object's own counted
    // references; in a thread-owned frame they are borrowed from the
    // function, which the caller keeps alive, or from the native caller
    // (exec, eval). The function's code may be replaced while the frame
    // runs: the displaced code object is released only after every
    // thread-owned frame running it has taken a reference of its own
    // (code_counted; see release_displaced_codes).
    ObjectHeader* code = nullptr;      // the code object
    ObjectHeader* function = nullptr;  // the function being run (may be null for module code)
    ObjectHeader* globals = nullptr;
    ObjectHeader* builtins = nullptr;
    // The builtins when globals and builtins are both exact dicts, else null
    // (ExecutingFrame::builtins_dict), for frames on the data stack.
    ObjectHeader* builtins_dict = nullptr;
    LocalsPlus lp;
    // The locals mapping: set (owned) for module and class code, made on
    // first use for CO_NEWLOCALS frames (locals()).
    ObjectHeader* locals = nullptr;
    bool locals_set = false;
    // A thread-owned frame: whether it counts a reference to `code` (set
    // while the world is stopped, when the function's code was replaced).
    bool code_counted = false;
    uint32_t lasti = 0;  // index of the next code unit to fetch
    int32_t last_traced_line = 0;
    ObjectHeader* generator = nullptr;      // uncounted back link
    InterpreterFrame* previous = nullptr;   // the caller while executing
    std::atomic<uint8_t> state{uint8_t(FrameState::Inactive)};
    void* home = nullptr;                   // own address while on the data stack
    ObjectHeader* frame_object = nullptr;   // made on demand, not counted
    FrameExtras* extras = nullptr;          // trace function, f_back, keep-alive list

    CodeObject* code_payload() const;
    FrameState get_state() const { return FrameState(state.load(std::memory_order_acquire)); }
    void set_state(FrameState s) { state.store(uint8_t(s), std::memory_order_release); }
};

// ---- ExecutingFrame --------------------------------------------------------------
// What the run loop receives: the parts of one frame it touches, resolved
// once at entry.
struct ExecutingFrame {
    CodeObject* code = nullptr;         // borrowed
    ObjectHeader* code_obj = nullptr;   // the code object itself
    LocalsPlus* lp = nullptr;
    InterpreterFrame* frame = nullptr;
    ObjectHeader* globals = nullptr;    // borrowed
    ObjectHeader* builtins = nullptr;   // borrowed
    // The builtins when globals and builtins are both exact dicts, else null:
    // the fast path of builtin lookups.
    ObjectHeader* builtins_dict = nullptr;
    ObjectHeader* function = nullptr;   // borrowed (may be null)
    uint32_t active_events = 0;
    // The opcode an INSTRUMENTED_LINE / INSTRUMENTED_INSTRUCTION displaced,
    // handed back to the loop to run (vm/eval/instrumented/instrumented.h).
    uint8_t displaced_opcode = 0;
    FrameOwner owner = FrameOwner::OwnedByThread;
    // Set while the trampoline runs the frame (vm/eval/trampoline.h): its
    // record of the running frame, and the first continuation record of
    // that trampoline run. The loop then enters a plain Python callee and
    // returns into a plain Python caller itself, switching this view.
    FlatContinuation* flat_cur = nullptr;
    uint32_t flat_base = 0;
};

// Fills an ExecutingFrame for a frame.
void make_executing_frame(ExecutingFrame& ef, InterpreterFrame* frame, FrameOwner owner);

// ---- Frame areas on the data stack -------------------------------------------------
struct FrameAreaSize {
    uint32_t bytes;         // record + slots
    uint32_t slots_offset;  // offset of the slot array from the area start
};
FrameAreaSize localsplus_byte_size(uint32_t nlocalsplus, uint32_t stack_slots);

// Makes a thread-owned frame for running `code` with the given function
// (may be null), globals, builtins and locals mapping (null: none given;
// code without CO_NEWLOCALS then uses the globals). The closure's cells, when
// given, fill the last nfreevars slots. The frame is Executing, not entered.
InterpreterFrame* push_thread_frame(VirtualMachine& vm, ObjectHeader* code_obj, ObjectHeader* function,
                                    ObjectHeader* globals, ObjectHeader* builtins, ObjectHeader* locals,
                                    ObjectHeader* closure);
// Ends a thread-owned frame: releases its stack entries (top down) and
// locals, its locals mapping and extras, and gives its area back.
void pop_thread_frame(VirtualMachine& vm, InterpreterFrame* frame);

// Releases references to code objects that a __code__ assignment displaced
// (consumed). Until then a thread-owned frame may run one of them without
// counting it: with the other threads of the interpreter stopped, every
// such frame on any thread's data stack takes its own reference first.
// Native code that reads a function's code uncounted either pushes its
// frame before the next safe point or blocking call, or is done with the
// code by then.
void release_displaced_codes(VirtualMachine* vm, std::vector<ObjectHeader*> codes);

// Releases every value-stack entry (top down) and every fast local, each
// slot zeroed before its reference is dropped.
void clear_localsplus(LocalsPlus& lp);

// Entering and leaving: the thread's current-frame word.
inline void link_frame(VirtualMachine& vm, InterpreterFrame* f) {
    f->previous = vm.current_frame.load(std::memory_order_relaxed);
    vm.current_frame.store(f, std::memory_order_release);
}
// A frame with a frame object hands it its caller and locals (traceback.h).
void frame_object_leaving(VirtualMachine& vm, InterpreterFrame* frame);
// Asks the loop to release hand-overs at the next instruction boundary.
void request_keep_alive_release();

inline void unlink_frame(VirtualMachine& vm, InterpreterFrame* f) {
    if (__builtin_expect(f->frame_object != nullptr, 0)) frame_object_leaving(vm, f);
    vm.current_frame.store(f->previous, std::memory_order_release);
    f->previous = nullptr;
    // The caller reaches its next instruction boundary soon: hand-overs
    // waiting for it (or for this frame) go there.
    if (__builtin_expect(!vm.keep_alive.empty(), 0)) request_keep_alive_release();
}

// ---- Handled-exception stack ------------------------------------------------------
void push_handled_exception(VirtualMachine& vm, OwnedRef exc);
OwnedRef pop_exception(VirtualMachine& vm);
// New reference to the top entry, or null.
OwnedRef top_handled_exception(VirtualMachine& vm);
// Replaces the top entry (pushes when the stack is empty).
void set_handled_exception(VirtualMachine& vm, OwnedRef exc);
// Puts back a saved top entry.
void restore_handled_exception(VirtualMachine& vm, OwnedRef saved);
// New reference to the innermost non-empty entry, or null.
OwnedRef current_handled_exception(VirtualMachine& vm);

// ---- Internal faults with the frame named -------------------------------------------
[[noreturn]] void frame_fatal(const ExecutingFrame& f, const char* message);

}  // namespace dz
