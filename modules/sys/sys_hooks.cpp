// The hooks of sys: audit hooks (addaudithook, audit), and the default
// excepthook, displayhook, unraisablehook and breakpointhook.
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "modules/builtins/builtins.h"
#include "modules/sys/sys_internal.h"
#include "modules/sys/sys_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/sync/locks.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "vm/exceptions/display.h"

namespace dz {
namespace sysmod {

namespace {

// ---- Audit hooks -------------------------------------------------------------------------
// Interpreter-wide: every thread of the interpreter sees the same list.
// Without an interpreter record (tests) one process-wide list stands in.
RawMutex g_standalone_mutex;
// Holds raw pointers, but each stands for one owned reference that `sys_addaudithook` released
// into the list.
std::vector<ObjectHeader*> g_standalone_hooks;

// The mutex and the list are chosen by the same test of `vm.interp`, so a caller that passes the
// same `vm` to both functions gets the lock that belongs to its list.
RawMutex& hooks_mutex(VirtualMachine& vm) { return vm.interp ? vm.interp->audit_mutex : g_standalone_mutex; }
std::vector<ObjectHeader*>& hooks_list(VirtualMachine& vm) {
    return vm.interp ? vm.interp->audit_hooks : g_standalone_hooks;
}

// Takes a snapshot under the lock, with a reference of its own to each hook. The hooks can then be
// called with the mutex free; they run any Python code, and one that adds a hook or raises an
// audit event would otherwise need the mutex its own thread already holds.
std::vector<OwnedRef> copy_hooks(VirtualMachine& vm) {
    std::lock_guard<RawMutex> g(hooks_mutex(vm));
    std::vector<OwnedRef> out;
    for (ObjectHeader* h : hooks_list(vm)) out.push_back(OwnedRef::borrow(h));
    return out;
}

// Lets `sys_audit` return early, without building the argument tuple, when there is nobody to
// tell.
bool have_hooks(VirtualMachine& vm) {
    std::lock_guard<RawMutex> g(hooks_mutex(vm));
    return !hooks_list(vm).empty();
}

void lower_depth(VirtualMachine& vm) {
    // Stops at zero, so an extra call can't wrap the counter round.
    if (vm.hook_depth) --vm.hook_depth;
}

// Trace events stay off while a hook runs unless it says __cantrace__.
VoidResult call_audit_hook(VirtualMachine& vm, ObjectHeader* hook, ObjectHeader* event, ObjectHeader* args) {
    // A worked case with tracing 1 at depth 0: entry gives depth 1 and tracing 0. If the hook has
    // a true `__cantrace__`, depth 0 and tracing 1 come back for the call itself, then depth 1 and
    // tracing 0 again, and `leave` ends at depth 0 with tracing 1.
    ++vm.hook_depth;
    uint8_t saved_tracing = vm.tracing;
    vm.tracing = 0;
    // Undoes the entry steps and must run on every way out, errors included, or tracing would stay
    // off for the thread. Only the outermost hook restores the flag; a nested one still runs
    // inside another hook that wants it off.
    auto leave = [&] {
        lower_depth(vm);
        if (vm.hook_depth == 0) vm.tracing = saved_tracing;
    };
    // The lookup runs with tracing already off, since it may execute Python code of the hook's
    // class. A missing attribute is not an error: the value is then null and the hook is not
    // traced.
    ObjResult a = get_attribute_opt(vm, hook, intern_str("__cantrace__"));
    if (a.is_err()) {
        leave();
        return a.take_err();
    }
    bool can_trace = false;
    if (ObjectHeader* v = a.value()) {
        CallResult<bool> t = object_is_true(vm, v);
        if (t.is_err()) {
            leave();
            return t.take_err();
        }
        can_trace = t.value();
    }
    // For a nested hook the depth is still above zero at this point, so its `__cantrace__` can't
    // switch tracing on inside an outer hook that runs without it.
    if (can_trace) {
        lower_depth(vm);
        if (vm.hook_depth == 0) vm.tracing = saved_tracing;
    }
    ObjectHeader* argv[2] = {event, args};
    ObjResult r = call_object(vm, hook, argv, 2);
    // Returns to the state before the block above, so that the single `leave` below fits both
    // cases.
    if (can_trace) {
        ++vm.hook_depth;
        vm.tracing = 0;
    }
    leave();
    // The result is looked at only after `leave`, so a hook that raises still gets its depth and
    // tracing restored. What a hook returns is ignored.
    if (r.is_err()) return r.take_err();
    return VoidResult();
}

}  // namespace

ObjResult sys_addaudithook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef hook, bind_one(vm, args, d));
    // Only the hooks already installed are asked; the new one doesn't hear of its own arrival.
    std::vector<OwnedRef> existing = copy_hooks(vm);
    if (!existing.empty()) {
        ObjectHeader* event = intern_str("sys.addaudithook");
        OwnedRef empty = new_tuple_from_vec({});
        for (OwnedRef& h : existing) {
            // A hook that refuses keeps the new one out, and the caller is
            // told: its exception propagates, whatever its class.
            DZ_CHECK(call_audit_hook(vm, h.get(), event, empty.get()));
        }
    }
    {
        std::lock_guard<RawMutex> g(hooks_mutex(vm));
        // The list takes over the reference that `hook` owned. This comes last, so an exception
        // from an earlier hook leaves the list as it was.
        hooks_list(vm).push_back(hook.release());
    }
    return none(vm);
}

ObjResult sys_audit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // At least the event name is required, with no upper limit on what follows it.
    ArgBinder b(vm, args, d, 1 + d.bound, UINT32_MAX);
    skip_self(b, d);
    OwnedRef event = b.str();
    std::vector<OwnedRef> rest = b.rest();
    DZ_CHECK(b.finish());
    if (!have_hooks(vm)) return none(vm);
    OwnedRef targs = new_tuple_from_vec(std::move(rest));
    // Every hook gets the same event and the same tuple, in the order they were added. The first
    // exception ends the loop and goes to the caller, and later hooks are not told.
    for (OwnedRef& h : copy_hooks(vm)) DZ_CHECK(call_audit_hook(vm, h.get(), event.get(), targs.get()));
    return none(vm);
}

// ---- excepthook --------------------------------------------------------------------------

namespace {

// Treats any failed lookup as a missing attribute and drops its exception, for reports that must
// go on regardless.
OwnedRef get_attr_opt(VirtualMachine& vm, ObjectHeader* o, std::string_view name) {
    ObjResult r = get_attr_str(vm, o, name);
    if (r.is_err()) return OwnedRef();
    return r.take();
}

// Answers false for a missing attribute, a failing lookup or a value that is not a str, so the
// caller needs no error path. With `rstrip`, trailing ASCII white space is ignored: a text of a
// backslash and a newline equals a lone backslash.
bool str_attr_equals(VirtualMachine& vm, ObjectHeader* o, const char* name, std::string_view want, bool rstrip) {
    ObjResult a = get_attribute_opt(vm, o, intern_str(name));
    if (a.is_err() || !a.value() || !is_str(a.value())) return false;
    std::string_view s = as_wtf8(a.value());
    if (rstrip)
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                              s.back() == '\f' || s.back() == '\v'))
            s.remove_suffix(1);
    return s == want;
}

}  // namespace

ObjResult sys_excepthook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3 + d.bound, 3 + d.bound);
    skip_self(b, d);
    OwnedRef exctype = b.required();
    OwnedRef value = b.required();
    OwnedRef tb = b.required();
    DZ_CHECK(b.finish());
    // Fetched before any formatting, because each path below may have to write to it.
    DZ_TRY(OwnedRef err, sys_stderr(vm));
    // A value that is no exception has nothing to format. One line says so, and the hook still
    // returns normally.
    if (!object_is_instance_of_type(value.get(), vm.ctx->exc_BaseException)) {
        std::string line = fmt::format("TypeError: print_exception(): Exception expected for value, {} found\n",
                                       type_short_name(value->type_obj()));
        DZ_TRY(OwnedRef w, write_to_file(vm, err.get(), line));
        return none(vm);
    }
    // A source that ends in a lone backslash goes straight to the built-in writer and skips the
    // traceback module. All three conditions must hold: no traceback, a SyntaxError with exactly
    // this message, and a text that is just the backslash.
    if (tb.get() == vm.ctx->none_value && object_is_instance_of_type(value.get(), vm.ctx->exc_SyntaxError) &&
        str_attr_equals(vm, value.get(), "msg", "unexpected EOF while parsing", false) &&
        str_attr_equals(vm, value.get(), "text", "\\", true)) {
        DZ_CHECK(write_exception(vm, err.get(), value.get()));
        return none(vm);
    }
    // The Python implementation is preferred. If the import, the lookup or the call fails, its
    // exception is dropped and the built-in writer below takes over, so the original exception
    // still gets reported.
    ObjResult tbmod = import_module_str(vm, "traceback");
    if (tbmod.ok()) {
        ObjResult fn = get_attr_str(vm, tbmod.value(), "_print_exception_bltin");
        if (fn.ok()) {
            ObjResult r = call_one_arg(vm, fn.value(), value.get());
            if (r.ok()) return none(vm);
        }
    }
    DZ_CHECK(write_exception(vm, err.get(), value.get()));
    return none(vm);
}

// ---- displayhook -------------------------------------------------------------------------

ObjResult sys_displayhook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_one(vm, args, d));
    ObjectHeader* none_v = vm.ctx->none_value;
    // None prints nothing and leaves `_` with the previous result.
    if (obj.get() == none_v) return none(vm);
    ObjectHeader* underscore = intern_str("_");
    // Cleared before the repr runs, so that if the repr or the printing fails `_` is None and not
    // an older result. The real value is stored only at the end, once it has been printed.
    if (vm.builtins) DZ_CHECK(set_attr(vm, vm.builtins, underscore, none_v));
    DZ_TRY(OwnedRef text, object_repr(vm, obj.get()));
    DZ_TRY(OwnedRef out, sys_stdout(vm));
    ObjectHeader* items[1] = {text.get()};
    DZ_CHECK(print_to_file(vm, out.get(), items, 1, nullptr, nullptr, false));
    if (vm.builtins) DZ_CHECK(set_attr(vm, vm.builtins, underscore, obj.get()));
    return none(vm);
}

// ---- unraisablehook ----------------------------------------------------------------------

namespace {

// One piece of the report: through sys.stderr's write, else descriptor 2.
void emit(VirtualMachine& vm, std::string_view text) {
    // Looked up again for each piece, so a report can begin on sys.stderr and finish on the
    // descriptor if the stream breaks halfway. Neither failure reaches the caller.
    ObjResult err = sys_stderr(vm);
    if (err.ok()) {
        ObjResult r = write_to_file(vm, err.value(), text);
        if (r.ok()) return;
    }
    write_text_to_stderr_file(vm, text, nullptr);
}

std::string repr_or(VirtualMachine& vm, ObjectHeader* o, const std::string& fallback) {
    ObjResult r = object_repr(vm, o);
    return r.ok() ? std::string(as_wtf8(r.value())) : fallback;
}

// The report of an error met while reporting: its repr and a line end.
ObjResult report_failure(VirtualMachine& vm, PyErr e) {
    // Returns None rather than the error, so a caller that returns this result ends its report
    // early while the hook itself succeeds. If even the repr fails, only the line end is written.
    ObjResult r = object_repr(vm, e.get());
    emit(vm, r.ok() ? std::string(as_wtf8(r.value())) + "\n" : std::string("\n"));
    return none(vm);
}

}  // namespace

ObjResult sys_unraisablehook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef rec, bind_one(vm, args, d));
    ObjectHeader* none_v = vm.ctx->none_value;
    std::vector<OwnedRef> items;
    {
        // Any iterable will do as the record, not just the struct sequence: its items are
        // collected first and then counted.
        DZ_TRY(OwnedRef it, get_iter(vm, rec.get()));
        for (;;) {
            ObjResult n = iter_next(vm, it.get());
            if (n.is_err()) return n;
            if (!n.value()) break;
            items.push_back(n.take());
        }
    }
    if (items.size() != 5)
        return new_type_error(
            vm, fmt::format("UnraisableHookArgsData requires a 5-sequence ({}-sequence given)", items.size()));
    // These are borrowed from `items`, which has to stay alive and unchanged until the report is
    // done.
    ObjectHeader* exc_type = items[0].get();
    ObjectHeader* exc_value = items[1].get();
    ObjectHeader* exc_tb = items[2].get();
    ObjectHeader* err_msg = items[3].get();
    ObjectHeader* object = items[4].get();
    // The class line below takes names from this object as a type, so anything other than a type
    // or None is refused before the first output.
    if (exc_type != none_v && !is_type(exc_type)) return new_downcast_type_error(vm, vm.ctx->type_type, exc_type);

    // The opening depends on which of message and object is present. Message `m` with an object
    // gives `m: ` and the object's repr, `m` alone gives `m:`, an object alone gives `Exception
    // ignored in: ` and its repr, and with neither this part is left out.
    if (err_msg != none_v) {
        ObjResult s = object_str(vm, err_msg);
        if (s.is_err()) return report_failure(vm, s.take_err());
        std::string text(as_wtf8(s.value()));
        if (object != none_v) emit(vm, text + ": ");
        else emit(vm, text + ":\n");
    } else if (object != none_v) {
        emit(vm, "Exception ignored in: ");
    }
    if (object != none_v)
        emit(vm, repr_or(vm, object, "<object " + type_short_name(object->type_obj()) + " repr() failed>") + "\n");

    // Failing to find `print_tb` or sys.stderr ends the report here, without the class line. A
    // failure inside `print_tb` itself is ignored, and the report goes on.
    if (exc_tb != none_v) {
        ObjResult mod = import_module_str(vm, "traceback");
        if (mod.is_err()) return report_failure(vm, mod.take_err());
        ObjResult fn = get_attr_str(vm, mod.value(), "print_tb");
        if (fn.is_err()) return report_failure(vm, fn.take_err());
        ObjResult err = sys_stderr(vm);
        if (err.is_err()) return report_failure(vm, err.take_err());
        // print_tb writes the entries only; the header comes first, as in
        // every traceback report.
        emit(vm, "Traceback (most recent call last):\n");
        // Calls `print_tb(exc_tb, file=stderr)`. The stream is passed by keyword because the
        // second positional parameter is the entry limit.
        FuncArgs call;
        call.args.push_back(OwnedRef::borrow(exc_tb));
        (void)call.kwargs.insert(OwnedRef::borrow(intern_str("file")), OwnedRef::borrow(err.value()));
        ObjResult r = call_object(vm, fn.value(), std::move(call));
        (void)r.ok();
    }

    // The class line. A class that is not an exception class (or None) is
    // shown the same way: its module and name.
    std::string line;
    if (exc_type == none_v) {
        line = "None";
    } else {
        // The module is left out for `builtins` and `__main__`: ValueError is shown as
        // `ValueError`, while a class `E` of module `a.b` is shown as `a.b.E`. A missing or
        // non-str module gives `<unknown>.E`.
        OwnedRef module = get_attr_opt(vm, exc_type, "__module__");
        if (!module || !is_str(module.get())) {
            line = "<unknown>.";
        } else {
            std::string_view m = as_wtf8(module.get());
            if (m != "builtins" && m != "__main__") line = std::string(m) + ".";
        }
        // The qualified name keeps the outer classes of a nested one, as in `Outer.E`; the short
        // name is used if it can't be read as a str.
        OwnedRef qual = get_attr_opt(vm, exc_type, "__qualname__");
        line += qual && is_str(qual.get()) ? std::string(as_wtf8(qual.get())) : type_short_name(exc_type);
    }
    // A value of None ends the line after the class name. A failing `str()` is replaced by a fixed
    // text, so the class is still reported.
    if (exc_value != none_v) {
        ObjResult s = object_str(vm, exc_value);
        line += ": ";
        line += s.ok() ? std::string(as_wtf8(s.value())) : std::string("<exception str() failed>");
    }
    emit(vm, line + "\n");
    // The last step is a courtesy: a stream without `flush`, or one whose flush fails, changes
    // nothing about the outcome.
    if (ObjResult err = sys_stderr(vm); err.ok()) (void)call_method0(vm, err.value(), "flush").ok();
    return none(vm);
}

// ---- breakpointhook ----------------------------------------------------------------------

ObjResult sys_breakpointhook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Module functions get the module first: drop it, pass the rest on.
    for (uint8_t k = 0; k < d.bound && !args.args.empty(); ++k) args.args.drop_front();
    // The default target. The environment is read at each call, so a change made while the program
    // runs takes effect at the next breakpoint, and an empty variable counts as unset.
    std::string hook = "pdb.set_trace";
    if (const char* env = std::getenv("PYTHONBREAKPOINT"); env && *env) hook = env;
    // The value `0` turns breakpoints off: nothing is imported and the arguments are released.
    if (hook == "0") {
        args.clear();
        return none(vm);
    }
    // Splits at the last dot: `a.b.c` imports `a.b` and takes `c` from it, the default gives `pdb`
    // and `set_trace`, and a name without a dot, such as `print`, is looked up in `builtins`.
    std::string module_path = "builtins", attr = hook;
    if (size_t dot = hook.rfind('.'); dot != std::string::npos) {
        module_path = hook.substr(0, dot);
        attr = hook.substr(dot + 1);
    }
    // Stays null if either the import or the attribute lookup fails. Both exceptions are dropped,
    // since the user gets a warning below instead.
    OwnedRef target;
    if (ObjResult m = import_module_str(vm, module_path); m.ok()) {
        if (ObjResult a = get_attr_str(vm, m.value(), attr); a.ok()) target = a.take();
    }
    if (!target) {
        args.clear();
        // The warning service may be absent, and the call is then ignored in silence. If warnings
        // are set to raise, the exception from `warn` goes to the caller of `breakpoint()`.
        if (auto warn = type_services().warn) {
            std::string msg = "Ignoring unimportable $PYTHONBREAKPOINT: \"" + hook + "\"";
            DZ_CHECK(warn(vm, vm.ctx->exc_RuntimeWarning, msg, 0));
        }
        return none(vm);
    }
    // The caller's own arguments, less the module, are moved on to the target, and its result or
    // exception is returned unchanged.
    return call_object(vm, target.get(), std::move(args));
}

}  // namespace sysmod
}  // namespace dz

namespace dz {
namespace sysmod {

// The interpreter's own report of an exception (chain, tracebacks with
// source lines and position markers, last line), as one str: what the
// traceback module prints.
ObjResult sys_exception_report(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef exc, bind_one(vm, args, d));
    // Checked first because the formatter works on exceptions. Unlike `sys_excepthook`, which
    // writes a line for a wrong value, this raises a TypeError.
    if (!object_is_instance_of_type(exc.get(), vm.ctx->exc_BaseException))
        return new_type_error(vm, fmt::format("print_exception(): Exception expected for value, {} found",
                                              type_short_name(exc->type_obj())));
    return new_str(format_exception_report(vm, exc.get()));
}

}  // namespace sysmod
}  // namespace dz
