// The _interpreters module: making, listing and closing interpreters, their
// configurations and ID references, and running code in another
// interpreter on the calling thread.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "modules/thread/thread_internal.h"
#include "modules/thread/thread_module.h"
#include "modules/thread/xi_data.h"
#include "modules/thread/xi_params.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/call/func_args.h"
#include "runtime/call/function.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/subinterpreter.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/numbers/int.h"
#include "types/text/wtf8.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/exceptions/display.h"
#include "vm/exceptions/exception.h"
#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"

namespace dz {

namespace {

// The origin that f_create stamps on its interpreters and that resolve demands when restrict is
// set. It must stay equal to WHENCE_STDLIB in the table of interpreters_exec, since Python code
// compares against that constant.
constexpr uint8_t kWhenceStdlib = 5;

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef bool_ref(VirtualMachine& vm, bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); }

// ---- configuration as a namespace -------------------------------------------------------------

const char* gil_name(GilMode m) {
    switch (m) {
        case GilMode::Default:
            return "default";
        case GilMode::Shared:
            return "shared";
        case GilMode::Own:
            return "own";
    }
    // Reached only if m holds a value outside the three enumerators. The switch has no default
    // case, which lets a compiler warn when an enumerator is added without a name.
    return "default";
}

// Copies the config into a fresh namespace: the switches as bools and the GIL mode as text.
// Changing the returned object does not touch the config it came from.
ObjResult config_namespace(VirtualMachine& vm, const PyInterpreterConfig& c) {
    DZ_TRY(OwnedRef ns, new_simple_namespace(vm));
    const std::pair<const char*, bool> flags[] = {
        {"use_main_obmalloc", c.use_main_obmalloc},
        {"allow_fork", c.allow_fork},
        {"allow_exec", c.allow_exec},
        {"allow_threads", c.allow_threads},
        {"allow_daemon_threads", c.allow_daemon_threads},
        {"check_multi_interp_extensions", c.check_multi_interp_extensions},
    };
    // The temporary that owns the value lives to the end of the full expression, so the raw
    // pointer from get() stays valid through set_attr.
    for (const auto& [name, value] : flags) DZ_CHECK(set_attr(vm, ns.get(), intern_str(name), bool_ref(vm, value).get()));
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("gil"), new_str(gil_name(c.gil)).get()));
    return ns;
}

// ---- interpreter IDs and resolution ------------------------------------------------------------

VoidResult interp_id_converter(VirtualMachine& vm, ObjectHeader* obj, int64_t* out) {
    DZ_TRY(OwnedRef v, number_index_opt(vm, obj));
    // An empty result without an error means the object does not support the index protocol, which
    // gets its own message here.
    if (!v) return new_type_error(vm, "interpreter ID must be an int, got " + type_short_name(obj->type_obj()));
    int64_t id = 0;
    if (!int_to_i64(v.get(), id)) return new_overflow_error(vm, "int too big to convert");
    // Refusing negatives is what makes the later casts to uint64_t sound: -1 would otherwise turn
    // into 18446744073709551615. The message shows the repr of the original object, and if that
    // repr fails, its error is raised instead.
    if (id < 0) {
        DZ_TRY(OwnedRef shown, object_repr(vm, obj));
        return new_value_error(vm, "interpreter ID must be a non-negative int, got " +
                                       std::string(as_wtf8(shown.get())));
    }
    *out = id;
    return {};
}

PyErr not_found(VirtualMachine& vm, uint64_t id) {
    return new_exception_msg(vm, interpreter_not_found_error_class(vm),
                             "unrecognized interpreter ID " + std::to_string(id));
}

// The interpreter `id` names (the current one when absent), checked for
// readiness and origin as asked.
CallResult<std::shared_ptr<InterpreterState>> resolve(VirtualMachine& vm, std::optional<uint64_t> id, bool restrict,
                                                      bool require_ready, const char* op) {
    // Without an ID the current interpreter is looked up, and messages say "current interpreter"
    // in place of a number. op must be a phrase that fits after "cannot": "run a string in" with
    // ID 3 gives "cannot run a string in interpreter 3 (not ready)".
    uint64_t which = id ? *id : current_interpreter_id(vm);
    std::string name = id ? "interpreter " + std::to_string(which) : "current interpreter";
    // The shared pointer keeps the state object alive while the caller uses it, even if another
    // thread closes the interpreter meanwhile. It does not keep the interpreter usable, so runners
    // check again later.
    std::shared_ptr<InterpreterState> st = registered_interpreter(which);
    if (!st) return not_found(vm, which);
    if (require_ready && !st->ready.load())
        return new_interpreter_error(vm, std::string("cannot ") + op + " " + name + " (not ready)");
    // With restrict set, interpreters made by anything other than f_create are refused, although
    // they exist and the same call without restrict would accept them.
    if (restrict && st->whence.load() != kWhenceStdlib)
        return new_interpreter_error(vm, std::string("cannot ") + op + " unrecognized " + name);
    return st;
}

// The class name argument-type messages show ("None" for None).
std::string arg_class_name(VirtualMachine& vm, ObjectHeader* obj) {
    return obj == vm.ctx->none_value ? "None" : type_short_name(obj->type_obj());
}

// The main interpreter counts as running whatever its flag says, so is_running gives True for it
// even when no runner has claimed it.
bool interpreter_running(const InterpreterState& st) { return st.is_main || st.running.load(); }

// An omitted parameter counts as false, which is where the False defaults of restrict, reqrefs,
// implieslink and require_ready come from. A given one goes through the truth test and may raise.
CallResult<bool> truth(VirtualMachine& vm, const BoundParam& p) {
    if (!p.obj) return false;
    return object_is_true(vm, p.obj.get());
}

// Finalises an interpreter of the registry of created ones whose running
// flag the caller holds; the flag stays set, so no runner enters it again.
void close_claimed(uint64_t id) { (void)close_subinterpreter(id); }

// ---- module functions: management -------------------------------------------------------------

ObjResult f_new_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The arguments are read by hand and not through a ParamTable, because keywords here name
    // config fields and are not known to this function. The name can therefore be given by
    // position only.
    uint32_t npos = args.npos() - d.bound;
    if (npos > 1)
        return new_type_error(vm, "_interpreters.new_config() takes at most 1 argument (" + std::to_string(npos) +
                                      " given)");
    std::string_view name;
    if (npos == 1) {
        ObjectHeader* arg = args.args[d.bound];
        if (!is_str(arg) || !as_str(arg, name))
            return new_type_error(vm, "_interpreters.new_config() argument 1 must be str, not " +
                                          type_short_name(arg->type_obj()));
    }
    DZ_TRY(PyInterpreterConfig config, named_interpreter_config(vm, name));
    if (!args.kwargs.empty()) {
        // The keywords are gathered into a dict because apply_config_dict works on one. They are
        // applied to the local copy of the named config, so they win over its starting values and
        // leave the named config unchanged for later calls.
        OwnedRef overrides = new_dict_object();
        for (const auto& e : args.kwargs.entries()) DZ_CHECK(dict_set_item(vm, overrides.get(), e.name, e.value));
        DZ_CHECK(apply_config_dict(vm, config, overrides.get(), true));
    }
    return config_namespace(vm, config);
}

// Parses the config, creates the interpreter, marks its state and only then adds it to the
// registry that issues the ID returned. reqrefs can be given by keyword only, since the table
// allows a single positional argument.
ObjResult f_create(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    static const ParamTable table{"create", {{"config"}, {"reqrefs"}}, 0, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool reqrefs, truth(vm, p[1]));
    DZ_TRY(PyInterpreterConfig config, parse_interpreter_config(vm, p[0].obj.get()));
    CreatedInterpreter made = create_interpreter(vm, config);
    // A null state is the sign that creation failed. The InterpreterError carries a fixed message,
    // and the actual reason is attached as a RuntimeError in its context.
    if (!made.interp.state) {
        PyErr e = new_interpreter_error(vm, "interpreter creation failed");
        PyErr why = new_runtime_error(vm, made.error);
        exception_set_context(e.get(), why.get());
        return e;
    }
    // These fields are filled in before add_subinterpreter takes ownership, so no code that finds
    // the interpreter by its new ID sees it without its config or origin.
    InterpreterState& st = *made.interp.state;
    st.interp_config = config;
    st.whence.store(kWhenceStdlib);
    // This flag makes the ID count matter: f_decref closes an interpreter at zero only if it is
    // set.
    if (reqrefs) st.requires_idref.store(true);
    return new_int_u64(add_subinterpreter(std::move(made.interp)));
}

// Resolves the ID, rules out the current and the main interpreter, claims the running flag and
// then finalises. Readiness is not required, so an interpreter that never became ready can be
// destroyed as well.
ObjResult f_destroy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    static const ParamTable table{"destroy", {{"id", &interp_id_converter}, {"restrict"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool restrict, truth(vm, p[1]));
    DZ_TRY(std::shared_ptr<InterpreterState> st, resolve(vm, uint64_t(p[0].num), restrict, false, "destroy"));
    // This test comes before the one for main, so destroying main from inside main reports
    // "current interpreter", while the same call from another interpreter reports "interpreter
    // running".
    if (st.get() == vm.interp) return new_interpreter_error(vm, "cannot destroy the current interpreter");
    if (st->is_main) return new_interpreter_error(vm, "interpreter running");
    // Claiming the running flag keeps runners out while it is finalised.
    bool idle = false;
    // The exchange succeeds for one thread only. If a runner, another destroy or a decref holds
    // the flag, this call fails at once and does not wait.
    if (!st->running.compare_exchange_strong(idle, true)) return new_interpreter_error(vm, "interpreter running");
    // The ID is copied out first because st is dropped on the next line. Dropping it means this
    // function holds no reference to the state while the interpreter is being finalised.
    uint64_t id = st->id;
    st.reset();
    if (!find_subinterpreter(id)) {
        // An interpreter outside the registry of created ones cannot be closed by this module, so
        // the claim is undone; left set, the flag would make it look busy from then on. The state
        // is looked up again because st was already released.
        if (auto again = registered_interpreter(id)) again->running.store(false);
        return not_found(vm, id);
    }
    close_claimed(id);
    return none_ref(vm);
}

// Works on a list of shared pointers taken at the start, so interpreters closed during the loop
// still have readable state. The result may therefore name one that is gone by the time the caller
// uses its ID.
ObjResult f_list_all(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[1];
    static const ParamTable table{"list_all", {{"require_ready"}}, 0, 0};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool require_ready, truth(vm, p[0]));
    std::vector<std::shared_ptr<InterpreterState>> all = registered_interpreters();
    // Sorting by ID gives callers an order that does not depend on how the registry stores its
    // entries.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    std::vector<OwnedRef> items;
    for (const auto& st : all) {
        if (require_ready && !st->ready.load()) continue;
        items.push_back(new_tuple_pair(new_int_u64(st->id), int_from_i64(st->whence.load())));
    }
    return new_list_object(std::move(items));
}

ObjResult f_get_current(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    if (args.npos() > d.bound || !args.kwargs.empty())
        return new_type_error(vm, "get_current() takes no arguments");
    // A VM without interpreter state reports origin 0, the value exported as WHENCE_UNKNOWN.
    uint8_t whence = vm.interp ? vm.interp->whence.load() : 0;
    return new_tuple_pair(new_int_u64(current_interpreter_id(vm)), int_from_i64(whence));
}

ObjResult f_get_main(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    if (args.npos() > d.bound || !args.kwargs.empty()) return new_type_error(vm, "get_main() takes no arguments");
    // A negative result means no main interpreter is recorded, and 0 is shown in that case. The
    // origin is the constant 1, exported as WHENCE_RUNTIME, and is not read from the state.
    int64_t main_id = main_interpreter_id();
    return new_tuple_pair(int_from_i64(main_id < 0 ? 0 : main_id), int_from_i64(1));
}

ObjResult f_is_running(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    static const ParamTable table{"is_running", {{"id", &interp_id_converter}, {"restrict"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool restrict, truth(vm, p[1]));
    // Readiness is required, so an interpreter that is still starting raises an error and does not
    // answer False.
    DZ_TRY(std::shared_ptr<InterpreterState> st,
           resolve(vm, uint64_t(p[0].num), restrict, true, "check if running for"));
    return bool_ref(vm, interpreter_running(*st));
}

// Goes straight to the registry and not through resolve, because the origin can be asked for
// whatever it is and before the interpreter is ready.
ObjResult f_whence(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[1];
    static const ParamTable table{"whence", {{"id", &interp_id_converter}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    std::shared_ptr<InterpreterState> st = registered_interpreter(uint64_t(p[0].num));
    if (!st) return not_found(vm, uint64_t(p[0].num));
    return int_from_i64(st->whence.load());
}

ObjResult f_get_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    // The ID has no converter in this table because None is allowed and selects the current
    // interpreter, while interp_id_converter would reject it. The conversion is done below once
    // None is ruled out.
    static const ParamTable table{"get_config", {{"id"}, {"restrict"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool restrict, truth(vm, p[1]));
    std::optional<uint64_t> id;
    if (p[0].obj.get() != vm.ctx->none_value) {
        int64_t v = 0;
        DZ_CHECK(interp_id_converter(vm, p[0].obj.get(), &v));
        id = uint64_t(v);
    }
    DZ_TRY(std::shared_ptr<InterpreterState> st, resolve(vm, id, restrict, false, "get the config of"));
    return config_namespace(vm, st->interp_config);
}

ObjResult f_is_shareable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[1];
    static const ParamTable table{"is_shareable", {{"obj"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    return bool_ref(vm, xidata_shareable(vm, p[0].obj.get()));
}

// Adds one ID reference. With implieslink it first marks the interpreter as closing at zero;
// setting the mark before the count goes up means that the matching decref finds it in place.
ObjResult f_incref(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[3];
    static const ParamTable table{"incref", {{"id", &interp_id_converter}, {"implieslink"}, {"restrict"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool implieslink, truth(vm, p[1]));
    DZ_TRY(bool restrict, truth(vm, p[2]));
    DZ_TRY(std::shared_ptr<InterpreterState> st, resolve(vm, uint64_t(p[0].num), restrict, true, "incref"));
    if (implieslink) st->requires_idref.store(true);
    st->id_refcount.fetch_add(1);
    return none_ref(vm);
}

// Drops one ID reference and, if it was the last, closes the interpreter or leaves that to the
// thread running in it.
ObjResult f_decref(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[2];
    static const ParamTable table{"decref", {{"id", &interp_id_converter}, {"restrict"}}, 1, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    DZ_TRY(bool restrict, truth(vm, p[1]));
    DZ_TRY(std::shared_ptr<InterpreterState> st, resolve(vm, uint64_t(p[0].num), restrict, true, "decref"));
    // fetch_sub returns the count before the decrement, so 1 means the count has just reached
    // zero. With two references held, the first decref sees 2 and returns, and the second sees 1
    // and goes on to close. Interpreters without requires_idref, and the current one, stay open at
    // zero.
    int64_t before = st->id_refcount.fetch_sub(1);
    if (before != 1 || !st->requires_idref.load() || st.get() == vm.interp) return none_ref(vm);
    uint64_t id = st->id;
    // An interpreter that is not in the registry of created ones, such as main, is left open
    // without an error.
    if (!find_subinterpreter(id)) return none_ref(vm);
    bool idle = false;
    // The same claim as in f_destroy, with a different answer when it fails: decref reports
    // success and hands the work over, where destroy raises.
    if (!st->running.compare_exchange_strong(idle, true)) {
        // A runner is inside: it closes the interpreter when it leaves.
        st->close_pending.store(true);
        return none_ref(vm);
    }
    st.reset();
    close_claimed(id);
    return none_ref(vm);
}

// ---- exception snapshots -----------------------------------------------------------------------

struct Snapshot {
    // Plain C++ strings and no object references, so a snapshot can be taken in one interpreter
    // and read in another after the thread has switched back.
    std::string type_name, qualname, module, formatted, errdisplay;
    // Absent when str() of the exception failed, which is different from an empty message.
    // snapshot_namespace shows the absent case as None.
    std::optional<std::string> msg;
};

// Gives the fallback both when the lookup behind r failed and when str() of its value fails. The
// error is dropped, so describing one exception cannot raise another.
std::string str_or(VirtualMachine& vm, ObjResult r, std::string fallback) {
    if (r.is_err()) return fallback;
    ObjResult s = object_str(vm, r.value());
    if (s.is_err()) return fallback;
    return std::string(as_wtf8(s.value()));
}

// Does in Python terms "".join(TracebackException.from_exception(exc, save_exc_type=False,
// lookup_lines=False).format()). Any failing step, such as an import of traceback that fails, is
// returned to take_snapshot, which has a plainer report to use instead.
CallResult<std::string> traceback_text(VirtualMachine& vm, ObjectHeader* exc) {
    DZ_TRY(OwnedRef tbmod, import_module_str(vm, "traceback"));
    DZ_TRY(OwnedRef te_cls, get_attr_str(vm, tbmod.get(), "TracebackException"));
    DZ_TRY(OwnedRef from_exc, get_attr_str(vm, te_cls.get(), "from_exception"));
    OwnedRef names = new_tuple_pair(new_str("save_exc_type"), new_str("lookup_lines"));
    // The exception is the single positional argument. The two false values after it pair up with
    // the entries of names, so both arrays must keep the same order.
    ObjectHeader* call_args[] = {exc, vm.ctx->false_value, vm.ctx->false_value};
    DZ_TRY(OwnedRef te, call_object(vm, from_exc.get(), call_args, 1, names.get()));
    DZ_TRY(OwnedRef fmt, get_attr_str(vm, te.get(), "format"));
    DZ_TRY(OwnedRef lines, call_no_args(vm, fmt.get()));
    OwnedRef empty = new_str("");
    DZ_TRY(OwnedRef join, get_attr_str(vm, empty.get(), "join"));
    DZ_TRY(OwnedRef joined, call_one_arg(vm, join.get(), lines.get()));
    DZ_TRY(OwnedRef text, object_str(vm, joined.get()));
    return std::string(as_wtf8(text.get()));
}

// Must run in the interpreter that owns the exception, because it calls the exception's own str().
// It returns no error: each step that can fail has a substitute.
Snapshot take_snapshot(VirtualMachine& vm, ObjectHeader* exc) {
    Snapshot s;
    ObjectHeader* cls = exc->type_obj();
    s.type_name = type_short_name(cls);
    s.qualname = str_or(vm, get_attr_str(vm, cls, "__qualname__"), s.type_name);
    s.module = str_or(vm, get_attr_str(vm, cls, "__module__"), "builtins");
    ObjResult m = object_str(vm, exc);
    if (m.ok()) s.msg = std::string(as_wtf8(m.value()));
    // The module is left out for builtins and __main__, as in a normal traceback.
    // ValueError("bad") becomes "ValueError: bad", and a class Err from pkg.errors with an empty
    // message becomes just "pkg.errors.Err".
    std::string shown = s.module == "builtins" || s.module == "__main__" ? s.qualname : s.module + "." + s.qualname;
    s.formatted = s.msg && !s.msg->empty() ? shown + ": " + *s.msg : shown;
    CallResult<std::string> tb = traceback_text(vm, exc);
    s.errdisplay = tb.ok() ? tb.take() : format_exception_report(vm, exc);
    // A single trailing newline is cut, so the text can be placed in a message without leaving a
    // blank line after it.
    if (!s.errdisplay.empty() && s.errdisplay.back() == '\n') s.errdisplay.pop_back();
    return s;
}

// Builds the Python view of a snapshot in the interpreter of vm, which need not be the one the
// exception came from. The class is described by a nested namespace of three names, as the class
// object itself may belong to the other interpreter.
ObjResult snapshot_namespace(VirtualMachine& vm, const Snapshot& s) {
    DZ_TRY(OwnedRef type_ns, new_simple_namespace(vm));
    DZ_CHECK(set_attr(vm, type_ns.get(), intern_str("__name__"), new_str(s.type_name).get()));
    DZ_CHECK(set_attr(vm, type_ns.get(), intern_str("__qualname__"), new_str(s.qualname).get()));
    DZ_CHECK(set_attr(vm, type_ns.get(), intern_str("__module__"), new_str(s.module).get()));
    DZ_TRY(OwnedRef ns, new_simple_namespace(vm));
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("type"), type_ns.get()));
    // Messages and reports can contain lone surrogates, which WTF-8 keeps, so these texts are
    // decoded as WTF-8.
    OwnedRef msg = s.msg ? str_object_from_wtf8(*s.msg) : none_ref(vm);
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("msg"), msg.get()));
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("formatted"), str_object_from_wtf8(s.formatted).get()));
    DZ_CHECK(set_attr(vm, ns.get(), intern_str("errdisplay"), str_object_from_wtf8(s.errdisplay).get()));
    return ns;
}

// ---- entering another interpreter ---------------------------------------------------------------

// What the work in the target brings back: nothing, a value record, the
// snapshot of the code's exception, or a failure (its snapshot and the
// class, when the class is the same object in every interpreter).
struct Outcome {
    // Raised means that the code itself threw, and is handed back as data. Failed and PrepFailed
    // mean that the work around the code did not succeed, and become exceptions in the caller.
    enum Status : uint8_t { Done, Value, Raised, Failed, PrepFailed } status = Done;
    XiData value;
    Snapshot snap;
    ObjectHeader* shared_class = nullptr;  // a static class, or null
    // Set with PrepFailed, and becomes the message of the NotShareableError that f_call raises.
    std::string prep_message;
};

// Runs while the thread is still in the target, since the snapshot needs the live exception. What
// leaves is text and, for a class common to all interpreters, a bare pointer; that pointer is not
// counted, so it may be kept only for classes that outlive the target.
Outcome failed_outcome(VirtualMachine& target, PyErr err) {
    Outcome o;
    o.status = Outcome::Failed;
    OwnedRef exc = std::move(err).take();
    o.snap = take_snapshot(target, exc.get());
    ObjectHeader* cls = exc->type_obj();
    // Builtin classes and the cross-interpreter error classes are the same
    // objects in every interpreter; any other class belongs to the target.
    if (!type_payload(cls)->has_flag(tpflags::HEAPTYPE) || type_mro_contains(cls, interpreter_error_class(target)) ||
        cls == not_shareable_error_class(target))
        o.shared_class = cls;
    return o;
}

// The failure re-made in the caller's interpreter: the same class when it
// is shared, else InterpreterError, with the same message and the target's
// traceback text as cause.
PyErr remake_failure(VirtualMachine& vm, const Outcome& o) {
    ObjectHeader* cls = o.shared_class ? o.shared_class : interpreter_error_class(vm);
    std::string msg = o.shared_class ? o.snap.msg.value_or("") : o.snap.formatted;
    PyErr e = new_exception_msg(vm, cls, msg);
    PyErr cause = new_exception_msg(vm, vm.ctx->exc_Exception, o.snap.errdisplay);
    exception_set_cause(e.get(), cause.get());
    return e;
}

using TargetWork = Outcome (*)(VirtualMachine& target, void* ctx);

// Runs `work` with the calling thread inside interpreter `id`. Errors of
// entering are raised in the caller; nothing of the target's objects
// leaves it.
CallResult<Outcome> run_in_interpreter(VirtualMachine& vm, uint64_t id, TargetWork work, void* ctx) {
    // Callers have already resolved the ID, but they converted arguments since then, and another
    // thread may have closed the interpreter in between. The lookup and the ready test are
    // therefore repeated right before the claim.
    std::shared_ptr<InterpreterState> st = registered_interpreter(id);
    if (!st) return not_found(vm, id);
    if (!st->ready.load())
        return new_interpreter_error(vm, "cannot exec interpreter " + std::to_string(id) + " (not ready)");
    bool idle = false;
    // This is the same flag that f_destroy and f_decref claim, so while it is held no one can
    // finalise the interpreter, and a second runner gets an error and does not queue up.
    if (!st->running.compare_exchange_strong(idle, true))
        return new_interpreter_error(vm, "interpreter already running");
    Outcome out;
    // If the target is the interpreter the caller is in, no switch is needed and the work uses the
    // caller's own VM.
    if (st.get() == vm.interp) {
        out = work(vm, ctx);
    } else {
        VirtualMachine* home = find_subinterpreter(id);
        if (!home) {
            // The claim must be given back on this early exit, or each later run would report
            // "already running".
            st->running.store(false);
            return not_found(vm, id);
        }
        // The thread gets its own VM cloned from the target's home VM, so its execution state is
        // separate from the home VM's. Attaching comes before entering, and both come before the
        // work, which may run Python code at once.
        VirtualMachine* tvm = clone_vm_for_thread(*home);
        bool changed = attach_vm_on_current_thread(*tvm);
        enter_vm(tvm);
        out = work(*tvm, ctx);
        // The steps undo the setup from the inside out: leave the VM, clear the thread's pointer
        // to it, attach the caller's VM again, then forget the thread state. The delete comes last
        // because the steps before it still use tvm.
        leave_vm(tvm);
        set_thread_state_vm(nullptr);
        reattach_previous_vm(changed, *tvm);
        forget_thread_state(tvm->interp);
        delete tvm;
    }
    // Given up only after the cloned VM is gone, so whoever claims the flag next does not finalise
    // the interpreter under a thread that is still leaving it.
    st->running.store(false);
    // A decref that came while the code ran left the close to this thread.
    if (st->close_pending.exchange(false)) {
        // The flag was released above, so closing needs a claim of its own. The exchange on
        // close_pending lets only one leaving thread act on a given request.
        bool free_now = false;
        if (st->running.compare_exchange_strong(free_now, true)) {
            // As in f_destroy, the state reference is dropped before the interpreter is closed.
            // The outcome is already held in out and stays valid, since its values are converted
            // data and text.
            st.reset();
            close_claimed(id);
        }
    }
    return out;
}

// ---- preparing what travels ---------------------------------------------------------------------

struct SharedItem {
    // The key is held as UTF-8 text, as a str object of the caller could not be used as a key in
    // the target.
    std::string key;
    XiData data;
};

// Converts a dict of the caller into items that can travel. A null or None dict gives an empty
// list, which is how an omitted shared argument is handled. The first key or value that cannot
// travel ends the whole conversion with its error.
CallResult<std::vector<SharedItem>> shared_items(VirtualMachine& vm, ObjectHeader* dict) {
    std::vector<SharedItem> items;
    if (!dict || dict == vm.ctx->none_value) return items;
    // The keys are copied out as owned references first, so the loop does not depend on the dict
    // staying unchanged while values are converted.
    for (const OwnedRef& key : dict_keys_vec(dict)) {
        std::string_view text;
        if (!is_str(key.get())) return new_type_error(vm, "bad argument type for built-in operation");
        if (!as_str(key.get(), text)) {
            // A key with lone surrogates cannot become UTF-8.
            DZ_TRY(int64_t len, object_len(vm, key.get()));
            // These are the five arguments of UnicodeEncodeError: encoding, object, start, end,
            // reason. The range covers the whole key and not just the bad character, so a key of
            // length 3 is reported as 0 to 3.
            OwnedRef enc = new_str("utf-8"), start = int_from_i64(0), end = int_from_i64(len),
                     reason = new_str("surrogates not allowed");
            ObjectHeader* argv[] = {enc.get(), key.get(), start.get(), end.get(), reason.get()};
            DZ_TRY(OwnedRef exc, call_object(vm, vm.ctx->exc_UnicodeEncodeError, argv, 5));
            return PyErr(std::move(exc));
        }
        DZ_TRY(OwnedRef value, dict_get_item(vm, dict, key.get()));
        // A key that was removed after the list was taken has no value any more and is skipped.
        if (!value) continue;
        // The false refuses the fallback conversion, so only directly shareable values are
        // accepted here, while f_call passes true for its arguments.
        DZ_TRY(XiData data, object_to_xidata(vm, value.get(), false));
        items.push_back({std::string(text), std::move(data)});
    }
    return items;
}

// Rebuilds each item in the target and stores it in the given dict. Items are set one at a time
// with no rollback, so if the third of five fails, the first two stay bound.
VoidResult apply_shared(VirtualMachine& target, const std::vector<SharedItem>& items, ObjectHeader* dict) {
    for (const SharedItem& item : items) {
        // A clone is converted because the items are const and stay with the caller's job.
        DZ_TRY(OwnedRef v, xidata_to_object(target, item.data.clone()));
        DZ_CHECK(dict_set_item(target, dict, new_str(item.key).get(), v.get()));
    }
    return {};
}

// Decides from the bytecode whether each return gives None: a RETURN_VALUE must directly follow a
// LOAD_CONST of None. The test is strict, so a function that returns a variable is refused even if
// that variable holds None.
bool returns_only_none(CodeObject* code, ObjectHeader* none) {
    // Calling such code makes a generator or coroutine object whatever its return statements say,
    // so it is refused without a scan.
    if (code->co_flags & (coflags::GENERATOR | coflags::COROUTINE | coflags::ASYNC_GENERATOR)) return false;
    // The comparisons below are against base opcodes, so the scan uses the bytes with specialised
    // instructions turned back.
    std::string units = deopt_code_bytes(code->units);
    uint32_t prefix = 0;
    int64_t last_const = -1;
    bool last_was_none_load = false;
    for (size_t i = 0; i + 1 < units.size();) {
        uint8_t op = uint8_t(units[i]);
        // An instruction is one opcode byte and one argument byte, and EXTENDED_ARG supplies the
        // higher bits of the next argument. EXTENDED_ARG 1 followed by LOAD_CONST 4 gives (1 << 8)
        // | 4 = 260.
        uint32_t arg = uint8_t(units[i + 1]) | prefix;
        prefix = op == uint8_t(Opcode::EXTENDED_ARG) ? arg << 8 : 0;
        // Tested before the state is updated, so last_was_none_load still describes the
        // instruction before this one.
        if (op == uint8_t(Opcode::RETURN_VALUE) && !last_was_none_load) return false;
        // EXTENDED_ARG is a prefix and not an instruction of its own, so it leaves the remembered
        // state alone. Other opcodes overwrite it, which clears a None load that is not returned
        // at once.
        if (op != uint8_t(Opcode::EXTENDED_ARG)) {
            last_const = op == uint8_t(Opcode::LOAD_CONST) ? int64_t(arg) : -1;
            last_was_none_load = last_const >= 0 && size_t(last_const) < code->co_consts.size() &&
                                 code->co_consts[size_t(last_const)].get() == none;
        }
        // Inline cache entries follow some instructions and must not be read as opcodes. Each
        // takes two bytes, so an instruction with 3 entries moves i on by 2 * (1 + 3) = 8.
        i += 2 * (1 + size_t(cache_entries(op)));
    }
    return true;
}

// Turns a code object, a function or source text into one code object that can run without
// arguments. Source is compiled in the calling interpreter, so a syntax error is raised there
// directly and the target is never entered.
CallResult<OwnedRef> runner_code(VirtualMachine& vm, ObjectHeader* arg, const char* fn, bool functions_only) {
    OwnedRef code;
    if (functions_only && !payload_of<PyFunction>(arg) && !code_payload(arg))
        return new_type_error(vm, std::string(fn) + "() argument 2 must be a function, not " +
                                      arg_class_name(vm, arg));
    if (code_payload(arg)) {
        code = OwnedRef::borrow(arg);
    } else if (PyFunction* f = payload_of<PyFunction>(arg)) {
        // Only the code object is taken from a function. Its globals, defaults and attributes stay
        // behind, and names in the body are looked up in the target's __main__.
        code = f->code.clone();
    } else {
        std::string text;
        bool have = false;
        if (is_str(arg)) {
            std::string_view t;
            if (as_str(arg, t)) {
                text = std::string(t);
                have = true;
            }
        } else {
            // Anything that is not a str is tried as a buffer. A failed get_buffer just leaves
            // have false, so its error is replaced by the common "unsupported script" message.
            PyBuffer view;
            if (get_buffer(vm, arg, pybuf::SIMPLE, view).ok()) {
                append_buffer_bytes(view, text);
                // The whole buffer must be valid UTF-8; a valid beginning is not enough.
                have = utf8_valid_prefix(text) == text.size();
            }
        }
        if (!have) return new_type_error(vm, "unsupported script " + object_text(vm, arg));
        CompileResult cr = compile_source_with_defaults(vm, text, CompileMode::Exec, "<script>", SourceForm::Text);
        if (!cr.ok()) return PyErr(compile_failure_to_exception_plain(vm, std::move(*cr.failure), text));
        code = std::move(cr.code);
    }
    // From here on the rules are the same for all input forms. There is no caller to supply cells
    // or arguments, so code that needs either is refused before it travels.
    CodeObject* c = code_payload(code.get());
    if (!c->co_freevars.empty()) return new_value_error(vm, "closures not supported");
    if (c->co_argcount || c->co_posonlyargcount || c->co_kwonlyargcount ||
        (c->co_flags & (coflags::VARARGS | coflags::VARKEYWORDS)))
        return new_value_error(vm, "code with args not supported");
    if (!returns_only_none(c, vm.ctx->none_value)) return new_value_error(vm, "code that returns a value is not a script");
    return code;
}

// ---- the runners --------------------------------------------------------------------------------

struct ScriptJob {
    // Both members were converted in the calling interpreter, so the work in the target touches
    // none of the caller's objects.
    XiData code;
    std::vector<SharedItem> shared;
};

// Runs inside the target. The shared values are bound before the code is rebuilt and run, so the
// script can use them as globals. An error before the run gives Failed; an error from the script
// itself gives Raised.
Outcome run_script_work(VirtualMachine& t, void* ctx) {
    ScriptJob& job = *static_cast<ScriptJob*>(ctx);
    ObjResult dict = main_module_dict(t);
    if (dict.is_err()) return failed_outcome(t, dict.take_err());
    VoidResult shared = apply_shared(t, job.shared, dict.value());
    if (shared.is_err()) return failed_outcome(t, shared.take_err());
    ObjResult code = xidata_to_object(t, job.code.clone());
    if (code.is_err()) return failed_outcome(t, code.take_err());
    if (!code_payload(code.value())) return failed_outcome(t, new_type_error(t, "expected code"));
    // Code looks up builtins through its globals, so the entry is added if the dict lacks it. One
    // that is already there is kept.
    if (!dict_get_str(dict.value(), "__builtins__"))
        (void)dict_set_item(t, dict.value(), intern_str("__builtins__"), t.builtins);
    // One dict serves as globals and locals, so top-level assignments land in __main__ and remain
    // for later runs. The returned value is dropped, as scripts are limited to returning None.
    ObjResult r = run_code_object(t, code.value(), dict.value(), dict.value());
    Outcome o;
    if (r.is_err()) {
        OwnedRef exc = r.take_err().take();
        o.status = Outcome::Raised;
        o.snap = take_snapshot(t, exc.get());
    }
    return o;
}

struct RunnerSpec {
    // fn names the function in argument errors, and op completes the "cannot ..." messages of
    // resolve, so both are seen by users.
    const char* fn;
    const char* arg_name;
    const char* op;
    // Both switches narrow what runner_code accepts: this one to str, the next to functions and
    // code objects. With neither set, text, buffers, functions and code objects all pass.
    bool script_str_only;
    bool functions_only;
};

// Common body of exec, run_string and run_func. It checks arguments, resolves the ID, prepares
// code and shared values in the caller, and enters the target last, so a failure in preparation
// leaves the target untouched.
ObjResult run_script(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, const RunnerSpec& spec) {
    BoundParam p[4];
    ParamTable table{spec.fn, {{"id"}, {spec.arg_name}, {"shared"}, {"restrict"}}, 2, 3};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    if (spec.script_str_only && !is_str(p[1].obj.get()))
        return new_type_error(vm, std::string(spec.fn) + "() argument 2 must be str, not " +
                                      arg_class_name(vm, p[1].obj.get()));
    if (p[2].obj && !is_dict(p[2].obj.get()))
        return new_type_error(vm, std::string(spec.fn) + "() argument 3 must be dict, not " +
                                      arg_class_name(vm, p[2].obj.get()));
    DZ_TRY(bool restrict, truth(vm, p[3]));
    // The ID is converted after the type checks on the other arguments, so run_string("x", 5)
    // complains about the script before it looks at the ID.
    int64_t id = 0;
    DZ_CHECK(interp_id_converter(vm, p[0].obj.get(), &id));
    // Called for its checks, and the state is not kept. Doing it now reports a bad ID before any
    // compiling, and it is the only place on this path where restrict is applied.
    DZ_CHECK(resolve(vm, uint64_t(id), restrict, true, spec.op));
    ScriptJob job;
    DZ_TRY(OwnedRef code, runner_code(vm, p[1].obj.get(), spec.fn, spec.functions_only));
    DZ_TRY(job.code, code_to_xidata(vm, code.get()));
    DZ_TRY(job.shared, shared_items(vm, p[2].obj.get()));
    DZ_TRY(Outcome o, run_in_interpreter(vm, uint64_t(id), &run_script_work, &job));
    if (o.status == Outcome::Failed) return remake_failure(vm, o);
    // An exception from the script is returned as a namespace and not raised. Callers must test
    // the result: None means success, anything else describes the error.
    if (o.status == Outcome::Raised) return snapshot_namespace(vm, o.snap);
    return none_ref(vm);
}

// Sets no limit on the form of the code, so it accepts everything runner_code can handle.
ObjResult f_exec(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    static const RunnerSpec spec{"_interpreters.exec", "code", "exec code for", false, false};
    return run_script(vm, args, d, spec);
}
ObjResult f_run_string(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The first flag limits the argument to str, so buffers and functions that exec would take are
    // refused here.
    static const RunnerSpec spec{"_interpreters.run_string", "script", "run a string in", true, false};
    return run_script(vm, args, d, spec);
}
ObjResult f_run_func(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The second flag makes runner_code refuse source text, so the argument must be a function or
    // a code object.
    static const RunnerSpec spec{"_interpreters.run_func", "func", "run a function in", false, true};
    return run_script(vm, args, d, spec);
}

// Runs inside the target and just binds the items in __main__. No user script is run, so it ends
// with Done or Failed and never with Raised.
Outcome set_attrs_work(VirtualMachine& t, void* ctx) {
    auto& items = *static_cast<std::vector<SharedItem>*>(ctx);
    ObjResult dict = main_module_dict(t);
    if (dict.is_err()) return failed_outcome(t, dict.take_err());
    VoidResult r = apply_shared(t, items, dict.value());
    if (r.is_err()) return failed_outcome(t, r.take_err());
    return Outcome{};
}

ObjResult f_set_main_attrs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[3];
    static const ParamTable table{"_interpreters.set___main___attrs", {{"id"}, {"updates"}, {"restrict"}}, 2, 2};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    if (!is_dict(p[1].obj.get()))
        return new_type_error(vm, "_interpreters.set___main___attrs() argument 2 must be dict, not " +
                                      arg_class_name(vm, p[1].obj.get()));
    DZ_TRY(bool restrict, truth(vm, p[2]));
    int64_t id = 0;
    DZ_CHECK(interp_id_converter(vm, p[0].obj.get(), &id));
    DZ_CHECK(resolve(vm, uint64_t(id), restrict, true, "update __main__ for"));
    // Checked after the interpreter, so a bad ID is reported before an empty dict.
    if (dict_len(p[1].obj.get()) == 0) return new_value_error(vm, "arg 2 must be a non-empty dict");
    DZ_TRY(std::vector<SharedItem> items, shared_items(vm, p[1].obj.get()));
    DZ_TRY(Outcome o, run_in_interpreter(vm, uint64_t(id), &set_attrs_work, &items));
    if (o.status == Outcome::Failed) return remake_failure(vm, o);
    return none_ref(vm);
}

struct CallJob {
    XiData callable, args, kwargs;
    // args and kwargs hold data only when their flag is set. f_call leaves the flag off for an
    // empty tuple or dict, so these are neither converted nor rebuilt.
    bool has_args = false, has_kwargs = false;
};

// Records a failure to move data between the interpreters, as opposed to an error of the called
// function. The snapshot keeps the underlying error, which f_call attaches as the cause.
Outcome prep_failed(VirtualMachine& t, PyErr err, const char* what) {
    Outcome o;
    o.status = Outcome::PrepFailed;
    OwnedRef exc = std::move(err).take();
    o.snap = take_snapshot(t, exc.get());
    o.prep_message = what;
    return o;
}

// Runs inside the target: rebuilds the callable and its arguments, makes the call and converts the
// result while still there. It ends with Value, Raised or PrepFailed.
Outcome call_work(VirtualMachine& t, void* ctx) {
    CallJob& job = *static_cast<CallJob*>(ctx);
    ObjResult fn = xidata_to_object(t, job.callable.clone());
    if (fn.is_err()) return prep_failed(t, fn.take_err(), "func not shareable");
    std::vector<ObjectHeader*> argv;
    // argv holds bare pointers into these objects, so they are declared at function level to stay
    // alive until the call has returned.
    OwnedRef pos, kw, kwnames;
    if (job.has_args) {
        ObjResult a = xidata_to_object(t, job.args.clone());
        if (a.is_err()) return prep_failed(t, a.take_err(), "args not shareable");
        pos = a.take();
        if (!is_tuple(pos.get())) return prep_failed(t, new_type_error(t, "expected tuple"), "args not shareable");
        for (size_t i = 0; i < tuple_len(pos.get()); ++i) argv.push_back(tuple_item(pos.get(), i));
    }
    // Taken before keyword values are added, since the call needs the number of positionals alone.
    // For f(1, 2, k=3), argv ends as [1, 2, 3], npos is 2 and kwnames is ("k",).
    size_t npos = argv.size();
    std::vector<OwnedRef> names, values;
    if (job.has_kwargs) {
        ObjResult k = xidata_to_object(t, job.kwargs.clone());
        if (k.is_err()) return prep_failed(t, k.take_err(), "kwargs not shareable");
        kw = k.take();
        if (!is_dict(kw.get())) return prep_failed(t, new_type_error(t, "expected dict"), "kwargs not shareable");
        for (const OwnedRef& key : dict_keys_vec(kw.get())) {
            if (!is_str(key.get()))
                return prep_failed(t, new_type_error(t, "bad argument type for built-in operation"),
                                   "kwargs not shareable");
            ObjResult v = dict_get_item(t, kw.get(), key.get());
            if (v.is_err()) return prep_failed(t, v.take_err(), "kwargs not shareable");
            // Names and values are appended together, so the n-th name always belongs to the n-th
            // keyword value in argv. Both are owned, because the key list goes away after the
            // loop.
            names.push_back(key.clone());
            values.push_back(v.take());
        }
        for (const OwnedRef& v : values) argv.push_back(v.get());
        if (!names.empty()) kwnames = new_tuple_from_vec(std::move(names));
    }
    ObjResult r = call_object(t, fn.value(), argv.data(), npos, kwnames.get());
    Outcome o;
    if (r.is_err()) {
        OwnedRef exc = r.take_err().take();
        o.status = Outcome::Raised;
        o.snap = take_snapshot(t, exc.get());
        return o;
    }
    // The result belongs to the target, so it must be converted before the thread leaves. The
    // fallback is allowed, and a result that still cannot travel is reported as not shareable even
    // though the call itself succeeded.
    CallResult<XiData> packed = object_to_xidata(t, r.value(), true);
    if (packed.is_err()) return prep_failed(t, packed.take_err(), "object does not support cross-interpreter data");
    o.status = Outcome::Value;
    o.value = packed.take();
    return o;
}

// Prepares the callable and arguments in the caller, runs call_work in the target and returns a
// pair: (result, None) on success or (None, snapshot) if the callable raised. Failures of the
// transfer are raised as exceptions.
ObjResult f_call(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[6];
    static const ParamTable table{
        "_interpreters.call", {{"id"}, {"callable"}, {"args"}, {"kwargs"}, {"preserve_exc"}, {"restrict"}}, 2, 4};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    if (p[2].obj && !is_tuple(p[2].obj.get()))
        return new_type_error(vm, "_interpreters.call() argument 3 must be tuple, not " +
                                      arg_class_name(vm, p[2].obj.get()));
    if (p[3].obj && !is_dict(p[3].obj.get()))
        return new_type_error(vm, "_interpreters.call() argument 4 must be dict, not " +
                                      arg_class_name(vm, p[3].obj.get()));
    DZ_TRY(bool restrict, truth(vm, p[5]));
    int64_t id = 0;
    DZ_CHECK(interp_id_converter(vm, p[0].obj.get(), &id));
    DZ_CHECK(resolve(vm, uint64_t(id), restrict, true, "make a call in"));
    ObjectHeader* callable = p[1].obj.get();
    if (!is_callable(callable)) {
        DZ_TRY(OwnedRef shown, object_repr(vm, callable));
        return new_type_error(vm, "expected a callable, got " + std::string(as_wtf8(shown.get())));
    }
    CallJob job;
    // The function form is tried first and pickling second. If both fail, the error of the first
    // attempt is raised and the pickling error is dropped.
    CallResult<XiData> fn = function_to_xidata(vm, callable);
    if (fn.ok()) {
        job.callable = fn.take();
    } else {
        CallResult<XiData> pickled = pickle_to_xidata(vm, callable);
        if (pickled.is_err()) return fn.take_err();
        job.callable = pickled.take();
    }
    if (p[2].obj && tuple_len(p[2].obj.get()) > 0) {
        // Arguments may use the fallback conversion, so call accepts more kinds of values than the
        // shared dict of exec.
        DZ_TRY(job.args, object_to_xidata(vm, p[2].obj.get(), true));
        job.has_args = true;
    }
    if (p[3].obj && dict_len(p[3].obj.get()) > 0) {
        DZ_TRY(job.kwargs, object_to_xidata(vm, p[3].obj.get(), true));
        job.has_kwargs = true;
    }
    DZ_TRY(Outcome o, run_in_interpreter(vm, uint64_t(id), &call_work, &job));
    switch (o.status) {
        case Outcome::Value: {
            // The result is rebuilt in the caller's interpreter, and an error in doing so is
            // raised here, after the call has already taken effect in the target.
            DZ_TRY(OwnedRef v, xidata_to_object(vm, std::move(o.value)));
            return new_tuple_pair(std::move(v), none_ref(vm));
        }
        case Outcome::Raised: {
            DZ_TRY(OwnedRef ns, snapshot_namespace(vm, o.snap));
            return new_tuple_pair(none_ref(vm), std::move(ns));
        }
        case Outcome::PrepFailed: {
            // The error in the target cannot be passed on as an object, so its traceback text
            // becomes the message of a plain Exception used as the cause.
            PyErr cause = new_exception_msg(vm, vm.ctx->exc_Exception, o.snap.errdisplay);
            return new_not_shareable_error(vm, o.prep_message, cause.get());
        }
        case Outcome::Failed:
            return remake_failure(vm, o);
        case Outcome::Done:
            break;
    }
    return new_tuple_pair(none_ref(vm), none_ref(vm));
}

// Takes the snapshot in the calling interpreter without any switch, using the same two helpers as
// run_script, so both results have the same fields.
ObjResult f_capture_exception(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BoundParam p[1];
    static const ParamTable table{"capture_exception", {{"exc"}}, 0, 1};
    DZ_CHECK(bind_named_params(vm, table, args, d.bound, p));
    ObjectHeader* exc = p[0].obj.get();
    if (!exc || exc == vm.ctx->none_value) return none_ref(vm);
    if (!object_is_instance_of_type(exc, vm.ctx->exc_BaseException))
        return new_type_error(vm, "expected exception, got " + object_text(vm, exc));
    return snapshot_namespace(vm, take_snapshot(vm, exc));
}

// ---- the module -------------------------------------------------------------------------------

constexpr uint32_t kKw = methflags::FASTCALL | methflags::KEYWORDS;

// As each handler parses its own arguments, the keyword-only marks in these doc strings must be
// kept in line with the counts in the ParamTable of the handler.
const PyMethodDef kInterpretersMethods[] = {
    {"new_config", &f_new_config, kKw,
     "new_config(*args, **kwargs)\n--\n\nnew_config(name='isolated', /, **overrides) -> type.SimpleNamespace\n\n"
     "Return a representation of a new PyInterpreterConfig.\n\nThe name determines the initial values of the "
     "config.  Supported named\nconfigs are: default, isolated, legacy, and empty.\n\nAny keyword arguments are set "
     "on the corresponding config fields,\noverriding the initial values."},
    {"create", &f_create, kKw,
     "create(*args, **kwargs)\n--\n\ncreate([config], *, reqrefs=False) -> ID\n\nCreate a new interpreter and return "
     "a unique generated ID.\n\nThe caller is responsible for destroying the interpreter before exiting,\ntypically "
     "by using _interpreters.destroy().  This can be managed \nautomatically by passing \"reqrefs=True\" and then "
     "using _incref() and\n_decref() appropriately.\n\n\"config\" must be a valid interpreter config or the name of "
     "a\npredefined config (\"isolated\" or \"legacy\").  The default\nis \"isolated\"."},
    {"destroy", &f_destroy, kKw,
     "destroy(*args, **kwargs)\n--\n\ndestroy(id, *, restrict=False)\n\nDestroy the identified interpreter.\n\n"
     "Attempting to destroy the current interpreter raises InterpreterError.\nSo does an unrecognized ID."},
    {"list_all", &f_list_all, kKw,
     "list_all(*args, **kwargs)\n--\n\nlist_all() -> [(ID, whence)]\n\nReturn a list containing the ID of every "
     "existing interpreter."},
    {"get_current", &f_get_current, kKw,
     "get_current(*args, **kwargs)\n--\n\nget_current() -> (ID, whence)\n\nReturn the ID of current interpreter."},
    {"get_main", &f_get_main, kKw,
     "get_main(*args, **kwargs)\n--\n\nget_main() -> (ID, whence)\n\nReturn the ID of main interpreter."},
    {"is_running", &f_is_running, kKw,
     "is_running(*args, **kwargs)\n--\n\nis_running(id, *, restrict=False) -> bool\n\nReturn whether or not the "
     "identified interpreter is running."},
    {"whence", &f_whence, kKw,
     "whence(*args, **kwargs)\n--\n\nwhence(id) -> int\n\nReturn an identifier for where the interpreter was "
     "created."},
    {"get_config", &f_get_config, kKw,
     "get_config(*args, **kwargs)\n--\n\nget_config(id, *, restrict=False) -> types.SimpleNamespace\n\nReturn a "
     "representation of the config used to initialize the interpreter."},
    {"is_shareable", &f_is_shareable, kKw,
     "is_shareable(*args, **kwargs)\n--\n\nis_shareable(obj) -> bool\n\nReturn True if the object's data may be "
     "shared between interpreters and\nFalse otherwise."},
    {"exec", &f_exec, kKw,
     "exec(*args, **kwargs)\n--\n\nexec(id, code, shared=None, *, restrict=False)\n\nExecute the provided code in "
     "the identified interpreter.\nThis is equivalent to running the builtin exec() under the target\ninterpreter, "
     "using the __dict__ of its __main__ module as both\nglobals and locals.\n\n\"code\" may be a string containing "
     "the text of a Python script.\n\nFunctions (and code objects) are also supported, with some restrictions.\nThe "
     "code/function must not take any arguments or be a closure\n(i.e. have cell vars).  Methods and other "
     "callables are not supported.\n\nIf a function is provided, its code object is used and all its state\nis "
     "ignored, including its __globals__ dict."},
    {"run_string", &f_run_string, kKw,
     "run_string(*args, **kwargs)\n--\n\nrun_string(id, script, shared=None, *, restrict=False)\n\nExecute the "
     "provided string in the identified interpreter.\n\n(See _interpreters.exec()."},
    {"run_func", &f_run_func, kKw,
     "run_func(*args, **kwargs)\n--\n\nrun_func(id, func, shared=None, *, restrict=False)\n\nExecute the body of "
     "the provided function in the identified interpreter.\nCode objects are also supported.  In both cases, "
     "closures and args\nare not supported.  Methods and other callables are not supported either.\n\n(See "
     "_interpreters.exec()."},
    {"call", &f_call, kKw,
     "call(*args, **kwargs)\n--\n\ncall(id, callable, args=None, kwargs=None, *, restrict=False)\n\nCall the "
     "provided object in the identified interpreter.\nPass the given args and kwargs, if possible."},
    {"set___main___attrs", &f_set_main_attrs, kKw,
     "set___main___attrs(*args, **kwargs)\n--\n\nset___main___attrs(id, ns, *, restrict=False)\n\nBind the given "
     "attributes in the interpreter's __main__ module."},
    {"incref", &f_incref, kKw, "incref(*args, **kwargs)\n--\n\n"},
    {"decref", &f_decref, kKw, "decref(*args, **kwargs)\n--\n\n"},
    {"capture_exception", &f_capture_exception, kKw,
     "capture_exception(*args, **kwargs)\n--\n\ncapture_exception(exc=None) -> types.SimpleNamespace\n\nReturn a "
     "snapshot of an exception.  If \"exc\" is None\nthen the current exception, if any, is used (but not "
     "cleared).\n\nThe returned snapshot is the same as what _interpreters.exec() returns."},
};

// Used for the steps of module setup that are not expected to fail: an error goes to fatal_fault
// and is not returned as a failed import.
void must(VoidResult r) {
    if (r.is_err()) fatal_fault("_interpreters: exec step failed");
}

VoidResult interpreters_exec(VirtualMachine& vm, ObjectHeader* module) {
    set_xi_error_modules(vm);
    ObjectHeader* classes[] = {interpreter_error_class(vm), interpreter_not_found_error_class(vm),
                               not_shareable_error_class(vm)};
    // Each class is stored under its own short name, so the attribute follows the name the class
    // was created with.
    for (ObjectHeader* cls : classes) {
        std::string name = type_short_name(cls);
        must(set_attr(vm, module, intern_str(name), cls));
    }
    ObjectHeader* view_cls = xi_buffer_view_class();
    // The module name is set on the class itself, so its repr and any lookup by module and name
    // lead to _interpreters.
    type_set_attr(view_cls, intern_str("__module__"), new_str("_interpreters"));
    must(set_attr(vm, module, intern_str("CrossInterpreterBufferView"), view_cls));
    // These numbers are what the whence fields hold and what list_all, get_current and whence
    // return, so an existing value must not be renumbered on one side alone.
    const std::pair<const char*, int> whence[] = {
        {"WHENCE_UNKNOWN", 0}, {"WHENCE_RUNTIME", 1}, {"WHENCE_LEGACY_CAPI", 2},
        {"WHENCE_CAPI", 3},    {"WHENCE_XI", 4},      {"WHENCE_STDLIB", 5},
    };
    for (const auto& [name, value] : whence) must(set_attr(vm, module, intern_str(name), int_from_i64(value).get()));
    set_memoryview_shareable();
    return {};
}

}  // namespace

// The exec hook receives the new module object and fills in the classes and constants; the
// functions come from the method table.
const PyModuleDef kInterpretersModuleDef = {
    "_interpreters", kInterpretersMethods, static_cast<uint32_t>(std::size(kInterpretersMethods)),
    "This module provides primitive operations to manage Python interpreters.\n"
    "The 'interpreters' module provides a more convenient interface.",
    nullptr, &interpreters_exec};

}  // namespace dz
