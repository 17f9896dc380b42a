// Generators, coroutines and async generators: the core record every
// generator kind shares (its own frame, the running claim, the finished
// flag, the names and the saved handled exception) and the steps that drive
// it: send, throw and close.
//
// The frame of a generator kind lives in memory the object owns: the call
// lays the frame out on the data stack with its arguments bound, then moves
// it into a heap block (GenFrame). Each resumption links that frame into the
// thread's frame chain and runs it with run_frame; nothing of it stays on
// the data stack between runs. The frame is released (locals and stack
// cleared, frame object detached) once the generator finishes; the block
// itself goes with the object.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

#include "runtime/call/func_args.h"
#include "runtime/call/function.h"
#include "runtime/object/result.h"
#include "vm/eval/eval.h"
#include "vm/eval/frame.h"

namespace dz {

// The frame of a generator kind with the references a thread-owned frame
// borrows from its caller (function, globals, builtins).
struct GenFrame {
    InterpreterFrame frame;
    OwnedRef function, globals, builtins;
    // While false the frame is released: its slots hold nothing.
    std::atomic<bool> live{true};
};

struct Coro {
    GenFrame* gf = nullptr;  // owned block; null only for a broken object
    OwnedRef code;
    std::atomic<uint8_t> closed{0};
    std::atomic<uint8_t> running{0};
    LockedRef name;
    LockedRef qualname;
    // The handled exception of the suspended frame (owned or null).
    std::atomic<ObjectHeader*> exception{nullptr};

    Coro() = default;
    Coro(const Coro&) = delete;
    ~Coro();
    // The frame while it is live, else null.
    InterpreterFrame* live_frame() const {
        return gf && gf->live.load(std::memory_order_acquire) ? &gf->frame : nullptr;
    }
};

struct PyGenerator {
    static const ObjectVTable vtable;
    Coro inner;
};
struct PyCoroutine {
    static const ObjectVTable vtable;
    Coro inner;
    OwnedRef origin;
};
struct PyAsyncGen {
    static const ObjectVTable vtable;
    Coro inner;
    std::atomic<uint8_t> running_async{0};
    std::atomic<uint8_t> hooks_inited{0};
    std::atomic<uint8_t> ag_closed{0};
    LockedRef finalizer;
};

// The core of a generator, coroutine or async generator; null for any
// other object.
Coro* coro_of(ObjectHeader* o);
bool is_generator_object(ObjectHeader* o);
bool is_coroutine_object(ObjectHeader* o);
// "generator", "coroutine" or "async generator" by the object's class.
const char* coro_kind_name(VirtualMachine& vm, ObjectHeader* owner);

// The result of one step of a generator kind (or of any delegate).
enum class StepKind : uint8_t { Yielded, Stopped, Error };
struct GenStep {
    StepKind kind;
    OwnedRef value;  // the yielded value, the return value (null: none) or the exception
    static GenStep yielded(OwnedRef v) { return {StepKind::Yielded, std::move(v)}; }
    static GenStep stopped(OwnedRef v) { return {StepKind::Stopped, std::move(v)}; }
    static GenStep error(PyErr e) { return {StepKind::Error, std::move(e).take()}; }
    static GenStep error_obj(OwnedRef e) { return {StepKind::Error, std::move(e)}; }
};

// Sends `value` (borrowed) into the generator kind `owner`.
GenStep coro_send(VirtualMachine& vm, ObjectHeader* owner, ObjectHeader* value);
// The same with no explicit value: an unstarted frame starts, a started
// frame receives None.
GenStep coro_next(VirtualMachine& vm, ObjectHeader* owner);
// Throws into the generator kind; `val` and `tb` are None when absent.
GenStep coro_throw(VirtualMachine& vm, ObjectHeader* owner, ObjectHeader* typ, ObjectHeader* val,
                   ObjectHeader* tb);
// close(): the return value (or None), or the error.
ObjResult coro_close(VirtualMachine& vm, ObjectHeader* owner);
// Reports an error of a close run by a finaliser.
void report_close_error(VirtualMachine& vm, ObjectHeader* owner, OwnedRef exc);
// "<generator object f at 0x...>".
ObjResult coro_repr(VirtualMachine& vm, ObjectHeader* owner);
// The DeprecationWarning of throw()'s three-argument form, issued when a
// value or a traceback was given (present, even as None).
VoidResult warn_throw_signature(VirtualMachine& vm, bool val_given, bool tb_given);
// The object a suspended frame delegates to (yield from / await), or null;
// safe to ask while another thread runs the generator.
OwnedRef coro_delegate(VirtualMachine& vm, Coro& c);
// Not closed, not running, and stopped after its first resumption; safe to
// ask while another thread runs the generator.
bool coro_is_suspended(VirtualMachine& vm, Coro& c);
// True when the generator is suspended inside yield from / await.
bool coro_in_delegation(Coro& c);

// The trampoline's resumption of a generator or coroutine
// (vm/eval/trampoline.cpp). coro_flat_enter claims it, checks it can run and
// enters its frame (linked, handled-exception level pushed): `frame` is the
// entered frame, whose caller runs it (pushing `value` first when the
// generator had started), or null with the outcome in `step` (finished,
// already executing, a refused value, RecursionError).
struct FlatGenEntry {
    InterpreterFrame* frame = nullptr;
    uint8_t old_state = 0;
    uint32_t handled_depth = 0;
    bool started = false;
    GenStep step{StepKind::Stopped, OwnedRef()};
};
FlatGenEntry coro_flat_enter(VirtualMachine& vm, ObjectHeader* owner, ObjectHeader* value);
// Leaves the frame entered by coro_flat_enter after its run ended with `r`
// and releases the claim: the step it makes (a yield, the end, an error).
GenStep coro_flat_exit(VirtualMachine& vm, ObjectHeader* owner, InterpreterFrame* frame, uint8_t old_state,
                       uint32_t handled_depth, FrameResult r);
// The generator or coroutine that the suspended frame passes a sent value
// straight on to: the frame stopped at the RESUME after the YIELD_VALUE of a
// SEND loop, with an exact generator or coroutine that is neither running
// nor finished on top of its stack (new reference), or null. `finish` gets
// the SEND's target, `resume` the frame's lasti.
OwnedRef delegated_subiterator(VirtualMachine& vm, InterpreterFrame* frame, uint32_t& finish, uint32_t& resume);

// A step as the result of a Python-level call: the yielded value, or
// StopIteration carrying the return value, or the error.
ObjResult step_to_call_result(VirtualMachine& vm, GenStep s);
// A step as the result of an iterator's next slot: null for stopped.
ObjResult step_to_iter_result(GenStep s);
// StopIteration whose value (and argument) is `value` (null: no argument).
PyErr make_stop_iteration(VirtualMachine& vm, ObjectHeader* value);
// The value a StopIteration carries (None when it has none).
OwnedRef stop_iteration_value(VirtualMachine& vm, ObjectHeader* exc);

// The object a call of a generator, coroutine or async generator function
// gives: its frame laid out with the bound arguments, not run.
ObjResult new_generator_for_call(VirtualMachine& vm, ObjectHeader* func, FuncArgs& args, ObjectHeader* locals);

// Finalisers of the three kinds.
void generator_finalize(VirtualMachine& vm, ObjectHeader* owner);
void coroutine_finalize(VirtualMachine& vm, ObjectHeader* owner);

// One step of an iterator that is a generator kind, ending in
// StopIteration carrying the return value (next() uses it).
ObjResult generator_next_with_value(VirtualMachine& vm, ObjectHeader* it);
// next() of the generators and the native awaitables, whose end carries a
// value; nothing for other iterators.
std::optional<ObjResult> next_with_stop_value(VirtualMachine& vm, ObjectHeader* it);

// The thread's async-generator hooks (sys.set_asyncgen_hooks): the first
// iteration hook and the finalizer hook, each null when unset.
void set_asyncgen_hooks(OwnedRef firstiter, OwnedRef finalizer);
std::pair<OwnedRef, OwnedRef> get_asyncgen_hooks();

}  // namespace dz
