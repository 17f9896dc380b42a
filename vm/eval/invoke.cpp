// Calling Python functions: frame set-up, argument binding, the recursion
// limit and the native stack guard, run and exit.
#include "vm/eval/invoke.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/trampoline.h"
#include "vm/gen/coro.h"

namespace dz {

namespace {

// Native stack a Python call must find left before it enters its frame:
// room for the run loop and for the native work between two Python frames
// (a class call running __init__, a property getter, repr of a container).
// Below it the call raises RecursionError, whatever the recursion limit.
constexpr size_t kCallStackReserve = 128 * 1024;

// Gives "?" when the qualname is absent or not a str, so an error message can still be built. The
// text is copied because the reference that keeps the str alive ends with this function.
std::string qualname_text(PyFunction* fn) {
    OwnedRef q = fn->qualname.get();
    if (q && is_str(q.get())) return std::string(as_wtf8(q.get()));
    return "?";
}

// Index of the parameter named `name` among varnames[start, end), or -1.
// Names are interned: identity first, then the text.
int64_t find_parameter(const CodeObject* code, uint32_t start, uint32_t end, ObjectHeader* name,
                       std::string_view text) {
    // A range reaching past varnames is cut here, and an empty range gives -1. The index returned
    // counts from the start of varnames, not from `start`, so bind_arguments uses it directly as a
    // slot number.
    end = std::min<uint32_t>(end, uint32_t(code->co_varnames.size()));
    for (uint32_t i = start; i < end; ++i)
        if (code->co_varnames[i].get() == name) return i;
    for (uint32_t i = start; i < end; ++i)
        if (as_wtf8(code->co_varnames[i].get()) == text) return i;
    return -1;
}

// "f() missing 2 required positional arguments: 'a' and 'b'".
PyErr missing_arguments_error(VirtualMachine& vm, PyFunction* fn, const std::vector<std::string_view>& names,
                              const char* kind) {
    size_t n = names.size();
    std::string list;
    for (size_t i = 0; i < n; ++i) {
        // Each separator closes the quote of one name and opens that of the next; the format
        // string below supplies the outermost pair. Three names give 'a', 'b', and 'c'.
        if (i > 0) list += (i + 1 < n) ? "', '" : (n == 2 ? "' and '" : "', and '");
        list += names[i];
    }
    return new_type_error(vm, fmt::format("{}() missing {} required {} argument{}: '{}'", qualname_text(fn), n,
                                          kind, n == 1 ? "" : "s", list));
}

// Words the counts gathered by bind_arguments. With argcount 3, ndefaults 2 and given 4 the text
// is "f() takes from 1 to 3 positional arguments but 4 were given".
PyErr too_many_positional(VirtualMachine& vm, PyFunction* fn, uint32_t argcount, uint32_t ndefaults,
                          uint32_t given, uint32_t kwonly_given) {
    std::string expected;
    const char* plural;
    if (ndefaults == 0) {
        expected = std::to_string(argcount);
        plural = argcount == 1 ? "" : "s";
    } else {
        // The min keeps the unsigned subtraction from wrapping when there are more defaults than
        // parameters; the lower bound is then 0.
        expected = fmt::format("from {} to {}", argcount - std::min(ndefaults, argcount), argcount);
        plural = "s";
    }
    std::string got;
    if (kwonly_given == 0)
        got = fmt::format("{} {}", given, given == 1 ? "was" : "were");
    else
        got = fmt::format("{} positional argument{} (and {} keyword-only argument{}) were", given,
                          given == 1 ? "" : "s", kwonly_given, kwonly_given == 1 ? "" : "s");
    return new_type_error(vm, fmt::format("{}() takes {} positional argument{} but {} given", qualname_text(fn),
                                          expected, plural, got));
}

// Takes over the reference in v. The new value is stored before the old one is dropped, because
// dropping a last reference can run a finalizer, and the slot must not still hold the old
// reference then.
inline void set_slot(PyStackRef* slots, uint32_t i, OwnedRef v) {
    PyStackRef old = slots[i];
    slots[i] = stackref_owned(v.release());
    drop_stackref(old);
}

}  // namespace

// Slots 0 to A-1 hold the positional parameters and A to T-1 the keyword-only ones, followed by
// *args and then **kwargs where the flags ask for them. kEmptyRef marks a parameter as unbound:
// the duplicate, missing and default tests below all rest on it, so the slots must be empty on
// entry. After an error, values already bound stay in the slots and the caller has to release the
// frame.
VoidResult bind_arguments(VirtualMachine& vm, PyFunction* fn, const CodeObject* code, PyStackRef* slots,
                          FuncArgs& args) {
    const uint32_t A = code->co_argcount, K = code->co_kwonlyargcount, T = A + K;
    const uint32_t P = code->co_posonlyargcount;
    const uint32_t nslots = code->nlocalsplus();
    const uint32_t N = args.npos();
    const uint32_t flags = code->co_flags;
    // All slot writes below depend on this bound. With A = 2, K = 1 and both star parameters, the
    // frame needs at least 5 slots.
    if (T + !!(flags & coflags::VARARGS) + !!(flags & coflags::VARKEYWORDS) > nslots ||
        T > code->co_varnames.size())
        fatal_fault("parameter slot beyond the frame");

    // 1. Positional parameters.
    uint32_t npos = std::min(N, A);
    for (uint32_t i = 0; i < npos; ++i) set_slot(slots, i, args.args.take_front());

    // 2. Surplus positionals: *args, or counted for the error below.
    uint32_t next = T;
    bool too_many = false;
    uint32_t kwonly_given = 0;
    if (flags & coflags::VARARGS) {
        // The first npos values are already taken, so the tuple gets the rest: f(1, 2, 3) with A =
        // 1 stores (2, 3). Without a surplus an empty tuple is stored.
        set_slot(slots, T, new_tuple_from_vec(args.args.take_all()));
        next = T + 1;
    } else if (N > A) {
        // The error waits until step 5, so a bad keyword in the same call is reported instead. The
        // keyword-only names are counted now because step 4 empties the record.
        too_many = true;
        for (uint32_t i = A; i < T; ++i)
            if (args.kwargs.get(code->co_varnames[i].get())) ++kwonly_given;
    }

    // 3. **kwargs.
    ObjectHeader* kwdict = nullptr;
    if (flags & coflags::VARKEYWORDS) {
        OwnedRef d = new_dict_object();
        kwdict = d.get();
        set_slot(slots, next, std::move(d));
    }

    // 4. Keywords, in the call's order.
    if (!args.kwargs.empty()) {
        auto entries = args.kwargs.entries();
        for (uint32_t k = 0; k < entries.size(); ++k) {
            const auto& e = entries.begin()[k];
            // The search starts at P, which keeps positional-only names out: for def f(a, /,
            // **kw), the call f(1, a=2) leaves a as 1 and puts 2 under 'a' in kw.
            int64_t i = find_parameter(code, P, T, e.name, e.key);
            if (i >= 0) {
                // A filled slot means the parameter was already given, as in f(1, a=2) for def
                // f(a). The message is built before args.clear() because it reads e.key from the
                // record.
                if (slots[i] != kEmptyRef) {
                    std::string msg = fmt::format("{}() got multiple values for argument '{}'", qualname_text(fn),
                                                  std::string_view(e.key));
                    args.clear();
                    return new_type_error(vm, msg);
                }
                set_slot(slots, uint32_t(i), OwnedRef::borrow(e.value));
                continue;
            }
            if (kwdict) {
                VoidResult r = dict_set_item(vm, kwdict, e.name, e.value);
                if (r.is_err()) {
                    args.clear();
                    return r;
                }
                continue;
            }
            // No such parameter: positional-only names among this and the
            // later keywords make the more helpful message.
            std::string posonly;
            for (uint32_t m = k; m < entries.size(); ++m) {
                const auto& e2 = entries.begin()[m];
                if (find_parameter(code, 0, P, e2.name, e2.key) >= 0) {
                    if (!posonly.empty()) posonly += ", ";
                    posonly += std::string_view(e2.key);
                }
            }
            std::string msg =
                posonly.empty()
                    ? fmt::format("{}() got an unexpected keyword argument '{}'", qualname_text(fn),
                                  std::string_view(e.key))
                    : fmt::format("{}() got some positional-only arguments passed as keyword arguments: '{}'",
                                  qualname_text(fn), posonly);
            args.clear();
            return new_type_error(vm, msg);
        }
        args.kwargs.clear();
    }

    // A call that supplies exactly the positional parameters of a function without keyword-only
    // ones skips the lock and the default lookups.
    if (too_many || (N < A) || K > 0) {
        OwnedRef defaults, kwdefaults;
        {
            // Cloning under the lock keeps both objects alive for the steps below even if another
            // thread assigns new defaults meanwhile. The lock is released before any lookup or
            // error building.
            MutexGuard g(fn->defaults_lock);
            defaults = fn->defaults.clone();
            kwdefaults = fn->kwdefaults.clone();
        }
        uint32_t D = defaults ? uint32_t(tuple_len(defaults.get())) : 0;

        // 5. Too many positional arguments.
        if (too_many) {
            args.clear();
            return too_many_positional(vm, fn, A, D, N, kwonly_given);
        }

        // 6. Positional defaults: parameter s takes default D - A + s.
        if (N < A) {
            // Defaults belong to the last parameters. For def f(a, b, c=9), A = 3 and D = 1 give
            // first_default = 2: f(1) finds slot 1 empty and reports 'b', while f(1, 2) fills slot
            // 2 from default 1 - 3 + 2 = 0. The unsigned difference may wrap, but adding s brings
            // it back into range.
            uint32_t first_default = A - std::min(D, A);
            std::vector<std::string_view> missing;
            for (uint32_t s = N; s < first_default; ++s)
                if (slots[s] == kEmptyRef) missing.push_back(as_wtf8(code->co_varnames[s].get()));
            if (!missing.empty()) return missing_arguments_error(vm, fn, missing, "positional");
            for (uint32_t s = std::max(N, first_default); s < A; ++s)
                if (slots[s] == kEmptyRef) set_slot(slots, s, OwnedRef::borrow(tuple_item(defaults.get(), D - A + s)));
        }

        // 7. Keyword-only defaults.
        if (K > 0) {
            std::vector<std::string_view> missing;
            for (uint32_t s = A; s < T; ++s) {
                if (slots[s] != kEmptyRef) continue;
                ObjectHeader* name = code->co_varnames[s].get();
                if (kwdefaults) {
                    // A failed lookup returns its error at once; a null value means there is no
                    // default for this name, which then joins the missing list.
                    DZ_TRY(OwnedRef v, mapping_get_opt(vm, kwdefaults.get(), name));
                    if (v) {
                        set_slot(slots, s, std::move(v));
                        continue;
                    }
                }
                missing.push_back(as_wtf8(name));
            }
            if (!missing.empty()) return missing_arguments_error(vm, fn, missing, "keyword-only");
        }
    }
    return VoidResult();
}

// The depth is tested before run_thread_frame raises it: with a limit of 1000, depth 999 passes
// and depth 1000 is refused. The stack test is separate, so a high limit does not switch it off.
OwnedRef check_recursion(VirtualMachine& vm) {
    if (__builtin_expect(vm.recursion_depth >= vm.recursion_limit, 0)) {
        // The limit is the interpreter's: another thread may have raised it.
        uint32_t shared = vm.interp ? vm.interp->recursion_limit.load(std::memory_order_acquire) : vm.recursion_limit;
        vm.recursion_limit = shared;
        if (vm.recursion_depth >= shared)
            return new_recursion_error(vm, "maximum recursion depth exceeded ").take();
    }
    // 0 means the stack could not be measured: nothing to compare with.
    size_t left = stack_remaining();
    if (__builtin_expect(left != 0 && left < kCallStackReserve, 0))
        return new_recursion_error(vm, "maximum recursion depth exceeded while calling a Python object").take();
    return OwnedRef();
}

// Takes charge of the frame: both the refused entry and the normal exit pop it, so callers must
// not. The recursion check comes first because at that point there is nothing to unlink and no
// depth to count down.
ObjResult run_thread_frame(VirtualMachine& vm, InterpreterFrame* frame) {
    if (OwnedRef err = check_recursion(vm)) {
        pop_thread_frame(vm, frame);
        return PyErr(std::move(err));
    }
    ++vm.recursion_depth;
    const CodeObject* code = frame->code_payload();
    // Code with exception opcodes can change the handled exception, so the caller's is saved
    // before the frame is linked and put back after it is unlinked. Other code skips both steps.
    const bool saves = code->has_exception_opcodes;
    OwnedRef saved;
    if (saves) saved = top_handled_exception(vm);
    link_frame(vm, frame);
    ExecutingFrame ef;
    make_executing_frame(ef, frame, FrameOwner::OwnedByThread);
    FrameResult r = run_flat(vm, frame, kBottomCall, run_frame(ef, vm));
    unlink_frame(vm, frame);
    if (saves) restore_handled_exception(vm, std::move(saved));
    --vm.recursion_depth;
    pop_thread_frame(vm, frame);
    if (r.code == FrameResultCode::Returned) return OwnedRef::adopt(r.obj);
    if (r.code == FrameResultCode::Raised) return PyErr(OwnedRef::adopt(r.obj));
    if (r.code == FrameResultCode::Yielded) fatal_fault("Yield in non-generator frame");
    fatal_fault("non-return result from a plain call frame");
}

namespace {

inline bool is_generator_kind(const CodeObject* code) { return code->co_flags & 0x2A0; }

}  // namespace

// Generator kinds leave before a frame is pushed, since new_generator_for_call takes the argument
// record itself. If binding fails, the frame was never entered and is popped here; after that,
// run_thread_frame is responsible for it.
ObjResult invoke_function(VirtualMachine& vm, ObjectHeader* func, FuncArgs& args, ObjectHeader* locals) {
    PyFunction* fn = payload_of<PyFunction>(func);
    if (!fn) fatal_fault("invoke of a non-function");
    // The frame borrows the code: between this read and the push nothing
    // reaches a safe point or blocks detached (the first-run check parks on
    // its lock attached and runs no Python code; release_displaced_codes).
    ObjectHeader* code_obj = function_code(fn);
    CodeObject* code = payload_unchecked<CodeObject>(code_obj);
    DZ_CHECK(code_ready_to_run(vm, code));
    // Generator, coroutine and async generator functions give their object.
    if (is_generator_kind(code)) return new_generator_for_call(vm, func, args, locals);
    InterpreterFrame* frame = push_thread_frame(vm, code_obj, func, fn->globals.get(), fn->builtins.get(), locals,
                                                fn->closure.get());
    VoidResult b = bind_arguments(vm, fn, code, frame->lp.slots, args);
    if (b.is_err()) {
        pop_thread_frame(vm, frame);
        return b.take_err();
    }
    return run_thread_frame(vm, frame);
}

// The payload is taken unchecked, so func must already be known to be a Python function. Calls
// that do not fit the direct path are packed into a FuncArgs and go through invoke_function with
// null locals.
ObjResult invoke_function_vector(VirtualMachine& vm, ObjectHeader* func, ObjectHeader* const* args, size_t nargs,
                                 ObjectHeader* kwnames) {
    PyFunction* fn = payload_unchecked<PyFunction>(func);
    ObjectHeader* code_obj = function_code(fn);
    CodeObject* code = payload_unchecked<CodeObject>(code_obj);
    DZ_CHECK(code_ready_to_run(vm, code));
    // The common call: exactly the positional parameters, nothing else to
    // bind. The values go straight into the new frame's slots.
    constexpr uint32_t kPlainMask = coflags::VARARGS | coflags::VARKEYWORDS | 0x2A0;
    // Each condition rules out a binding step, and the mask also sends generator kinds to
    // invoke_function. A call that relies on a default fails the count test: one value for two
    // parameters takes the longer path.
    if ((!kwnames || tuple_len(kwnames) == 0) && !(code->co_flags & kPlainMask) && code->co_kwonlyargcount == 0 &&
        nargs == code->co_argcount) {
        InterpreterFrame* frame = push_thread_frame(vm, code_obj, func, fn->globals.get(), fn->builtins.get(),
                                                    nullptr, fn->closure.get());
        PyStackRef* slots = frame->lp.slots;
        for (size_t i = 0; i < nargs; ++i) {
            // The caller keeps its own references, so each slot needs one more.
            incref(args[i]);
            slots[i] = stackref_owned(args[i]);
        }
        return run_thread_frame(vm, frame);
    }
    FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
    return invoke_function(vm, func, a, nullptr);
}

namespace {
// The constructor runs during static initialization of g_invoke_hooks and hands both entries to
// the call protocol, so they are not available to calls made before that.
struct InvokeHooks {
    InvokeHooks() {
        set_invoke_function(&invoke_function);
        set_invoke_function_vector(&invoke_function_vector);
    }
};
const InvokeHooks g_invoke_hooks;
}  // namespace

}  // namespace dz
