/*
 * Decides whether a warning is shown, raised or dropped, and carries that out. A call from native
 * code finds the frame to blame, takes the registry and module name from that frame's globals, and
 * passes them to warn_explicit, which consults the registry, searches the filters for an action
 * and then raises, records or displays the warning. Filters and defaults come from the loaded
 * Python warnings module when it has them, otherwise from the per-interpreter state created here.
 * A version number links the two stores: a registry stamped with an older filter version is
 * emptied before use. Much of this can run Python code, so the internal locks are held only around
 * short copies.
 */
#include "vm/exceptions/warnings.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame.h"
#include "vm/eval/traceback.h"
#include "vm/exceptions/display.h"

namespace dz {

// ---- the state ------------------------------------------------------------------------

namespace {

// The state of code that runs without an interpreter (tools, tests of the
// object core): made on first use, kept for the process.
OnceFlag g_fallback_once;
WarningsState* g_fallback = nullptr;

OwnedRef filter_item(ObjectHeader* none, ObjectHeader* action, ObjectHeader* category, ObjectHeader* module) {
    std::vector<OwnedRef> v;
    v.push_back(OwnedRef::borrow(action));
    v.push_back(OwnedRef::borrow(none));
    v.push_back(OwnedRef::borrow(category));
    v.push_back(module ? OwnedRef::borrow(module) : OwnedRef::borrow(none));
    v.push_back(new_int_i32(0));
    return new_tuple_from_vec(std::move(v));
}

// A token naming the calling thread (never 0).
uintptr_t thread_token() {
    // The address of a thread-local object differs between threads that are alive at the same
    // time, which is all that lock ownership needs.
    static thread_local char token;
    return reinterpret_cast<uintptr_t>(&token);
}

}  // namespace

WarningsState* warnings_state_create(VirtualMachine& vm) {
    CoreContext& c = *vm.ctx;
    auto* st = new WarningsState;
    ObjectHeader* dflt = intern_str("default");
    ObjectHeader* ignore = intern_str("ignore");
    std::vector<OwnedRef> items;
    // Order matters because the search stops at the first match: this entry shows
    // DeprecationWarning for module "__main__" before the next one hides it everywhere else.
    items.push_back(filter_item(c.none_value, dflt, c.exc_DeprecationWarning, intern_str("__main__")));
    items.push_back(filter_item(c.none_value, ignore, c.exc_DeprecationWarning, nullptr));
    items.push_back(filter_item(c.none_value, ignore, c.exc_PendingDeprecationWarning, nullptr));
    items.push_back(filter_item(c.none_value, ignore, c.exc_ImportWarning, nullptr));
    items.push_back(filter_item(c.none_value, ignore, c.exc_ResourceWarning, nullptr));
    st->filters = new_list_object(std::move(items));
    st->once_registry = new_dict_object();
    st->default_action = OwnedRef::borrow(dflt);
    return st;
}

WarningsState& warnings_state(VirtualMachine& vm) {
    // An interpreter whose warnings pointer is still null also gets the shared fallback state, so
    // a warning issued early in start-up has filters to consult.
    if (InterpreterState* interp = vm.interp)
        if (WarningsState* st = interp->warnings) return *st;
    g_fallback_once.call_once([&] { g_fallback = warnings_state_create(vm); });
    return *g_fallback;
}

// The objects are moved into locals and released when the function returns, so code run by their
// destruction finds the members already empty. var is declared outside the inner block so that its
// release happens after context_var_lock is freed. A second call finds nothing left to release.
void warnings_state_clear(WarningsState* st) {
    if (!st) return;
    OwnedRef filters = std::move(st->filters);
    OwnedRef once = std::move(st->once_registry);
    OwnedRef action = std::move(st->default_action);
    OwnedRef var;
    {
        MutexGuard g(st->context_var_lock);
        var = std::move(st->context_var);
    }
}

// Null is accepted: the clearing step returns at once and deleting null does nothing.
void warnings_state_destroy(WarningsState* st) {
    warnings_state_clear(st);
    delete st;
}

void warnings_lock_acquire(WarningsState& st) {
    uintptr_t me = thread_token();
    // A relaxed load is enough because only this thread ever stores its own token; any other
    // value, even an outdated one, leads to the real lock. Each nested acquire needs its own
    // release: after two acquires the depth is 2 and the first release keeps the lock.
    if (st.lock_owner.load(std::memory_order_relaxed) == me) {
        ++st.lock_depth;
        return;
    }
    st.lock.lock();
    st.lock_owner.store(me, std::memory_order_relaxed);
    st.lock_depth = 1;
}

VoidResult warnings_lock_release(VirtualMachine& vm, WarningsState& st) {
    if (st.lock_owner.load(std::memory_order_relaxed) != thread_token())
        return new_runtime_error(vm, "cannot release un-acquired lock");
    if (--st.lock_depth == 0) {
        // The owner is cleared before the unlock. In the opposite order, another thread could take
        // the lock and store its token, which this store would then wipe out.
        st.lock_owner.store(0, std::memory_order_relaxed);
        st.lock.unlock();
    }
    return {};
}

// ---- bookkeeping ----------------------------------------------------------------------

CallResult<bool> already_warned(VirtualMachine& vm, ObjectHeader* registry, ObjectHeader* key, bool set) {
    if (registry == vm.ctx->none_value) return false;
    uint32_t current = warnings_state(vm).filters_version.load(std::memory_order_acquire);
    ObjectHeader* version_key = intern_str("version");
    bool fresh = false;
    {
        ObjResult v = get_item_obj(vm, registry, version_key);
        int64_t n = 0;
        // A missing stamp or one that is not an int leaves the registry stale. A newly made empty
        // dict therefore takes the clearing path below and receives its first stamp there.
        if (v.ok() && is_int(v.value()) && int_to_i64(v.value(), n)) fresh = uint32_t(n) == current;
    }
    if (fresh) {
        ObjResult found = get_item_obj(vm, registry, key);
        if (found.ok()) {
            DZ_TRY(bool warned, object_is_true(vm, found.value()));
            if (warned) return true;
        }
    } else {
        // The type is checked before clearing, so a registry that is not a dict gives an error
        // here. With stamp 3 and current version 4, all earlier keys go and the dict then holds
        // only the stamp 4.
        DZ_CHECK(downcast_dict(vm, registry));
        dict_clear(registry);
        OwnedRef v = new_int_u32(current);
        DZ_CHECK(set_item(vm, registry, version_key, v.get()));
    }
    // Recording comes after any clearing, otherwise the new key would be wiped together with the
    // old ones.
    if (set) DZ_CHECK(set_item(vm, registry, key, vm.ctx->true_value));
    return false;
}

// The key leaves out the line number, unlike the one built in warn_explicit, so the same text and
// category match wherever in the file they were issued.
CallResult<bool> update_registry(VirtualMachine& vm, ObjectHeader* registry, ObjectHeader* text,
                                 ObjectHeader* category) {
    OwnedRef key = new_tuple_pair(OwnedRef::borrow(text), OwnedRef::borrow(category));
    return already_warned(vm, registry, key.get(), true);
}

CallResult<bool> check_matched(VirtualMachine& vm, ObjectHeader* pattern, ObjectHeader* text) {
    if (pattern == vm.ctx->none_value) return true;
    // A plain string is compared for equality, not as a prefix or a regular expression: "abc" does
    // not match "abcd". Other patterns decide through their own match method, which may run Python
    // code and fail.
    if (is_exact_str(pattern)) return objects_equal(vm, pattern, text);
    ObjectHeader* argv[1] = {text};
    DZ_TRY(OwnedRef r, call_method_by_name(vm, pattern, "match", argv, 1));
    return object_is_true(vm, r.get());
}

// lasti is one past the instruction being executed, hence the - 1 in the lookup, and 0 means that
// nothing has run. A first line of 0 becomes 1 for a frame that has not started, but -1 when the
// code has no line table.
int32_t frame_current_line(const InterpreterFrame* frame) {
    const CodeObject* code = frame->code_payload();
    int32_t first = code->co_firstlineno;
    if (frame->lasti == 0) return first ? first : 1;
    if (code->locations().empty()) return first ? first : -1;
    return code_line_at(code, frame->lasti - 1);
}

void write_stderr_fallback(VirtualMachine& vm, std::string_view text) {
    if (vm.sys_module) {
        ObjResult err = get_attr_str(vm, vm.sys_module, "stderr");
        // A failed write to sys.stderr is dropped and the whole text goes to the descriptor
        // instead; a stderr of None goes there directly.
        if (err.ok() && err.value() != vm.ctx->none_value) {
            OwnedRef s = new_str(text);
            ObjectHeader* argv[1] = {s.get()};
            if (call_method_by_name(vm, err.value(), "write", argv, 1).ok()) return;
        }
    }
    const char* p = text.data();
    size_t left = text.size();
    while (left) {
        // write may accept only part of the text, so the loop advances by what was taken. An
        // interrupted call is retried; any other error ends the attempt silently, as there is
        // nowhere left to report it.
        ssize_t n = ::write(2, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

bool is_internal_frame(const InterpreterFrame* frame) {
    // warn_with_stack_level may pass null when no frame is running.
    if (!frame) return false;
    const CodeObject* code = frame->code_payload();
    if (!code->source_path) return false;
    std::string_view f = as_wtf8(code->source_path.get());
    return f.find("importlib") != std::string_view::npos && f.find("_bootstrap") != std::string_view::npos;
}

// Without try_import the module is only looked up in sys.modules, so asking for a filter does not
// trigger an import. Every failure is dropped and becomes null, which callers take as a sign to
// use their own fallback.
OwnedRef get_warnings_attr(VirtualMachine& vm, std::string_view name, bool try_import) {
    OwnedRef module;
    if (try_import && vm.builtins) {
        ObjResult imp = get_attr_str(vm, vm.builtins, "__import__");
        if (imp.is_err()) return OwnedRef();
        OwnedRef modname = new_str("warnings");
        ObjResult m = call_one_arg(vm, imp.value(), modname.get());
        if (m.is_err()) return OwnedRef();
        module = m.take();
    } else {
        if (!vm.sys_module) return OwnedRef();
        ObjResult modules = get_attr_str(vm, vm.sys_module, "modules");
        if (modules.is_err()) return OwnedRef();
        ObjResult m = get_item_str(vm, modules.value(), "warnings");
        if (m.is_err()) return OwnedRef();
        module = m.take();
    }
    ObjResult attr = get_attr_str(vm, module.get(), name);
    if (attr.is_err()) return OwnedRef();
    return attr.take();
}

// ---- issuing --------------------------------------------------------------------------

namespace {

// The test is a plain comparison of leading characters, not of path components. Entries that are
// not str are passed over, and a frame without a file name is not skipped.
bool in_skip_prefixes(const InterpreterFrame* f, ObjectHeader* prefixes) {
    if (!prefixes) return false;
    const CodeObject* code = f->code_payload();
    if (!code->source_path) return false;
    std::string_view file = as_wtf8(code->source_path.get());
    size_t n = tuple_len(prefixes);
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* p = tuple_item(prefixes, i);
        if (!is_str(p)) continue;
        std::string_view pre = as_wtf8(p);
        if (file.substr(0, pre.size()) == pre) return true;
    }
    return false;
}

// The next older frame that is neither internal nor under a skipped prefix.
InterpreterFrame* next_external_frame(InterpreterFrame* f, ObjectHeader* prefixes) {
    // The step comes before the test, so the starting frame is always left, and the result is null
    // when the stack runs out.
    do {
        f = f->previous;
    } while (f && (is_internal_frame(f) || in_skip_prefixes(f, prefixes)));
    return f;
}

// The filter list a context-aware catch_warnings gave the current context:
// the `_filters` of the value of `_warnings_context`, or null when the
// context holds none (or anything on the way fails: the module-wide filters
// apply then).
OwnedRef context_filters(VirtualMachine& vm, WarningsState& st) {
    OwnedRef var;
    {
        // The reference is cloned under the lock and used after it is freed, because the get call
        // below can run Python code.
        MutexGuard g(st.context_var_lock);
        var = st.context_var.clone();
    }
    if (!var || var.get() == vm.ctx->none_value) return OwnedRef();
    ObjectHeader* none = vm.ctx->none_value;
    // None is passed as the default, so a context without a value answers None instead of raising
    // LookupError.
    ObjResult settings = call_method_by_name(vm, var.get(), "get", &none, 1);
    if (settings.is_err()) return OwnedRef();
    OwnedRef s = settings.take();
    if (s.get() == none) return OwnedRef();
    ObjResult f = get_attr_str(vm, s.get(), "_filters");
    if (f.is_err()) return OwnedRef();
    return f.take();
}

// The filter's action for a warning, from the filters of the warnings
// module or of the state, else the default action.
ObjResult get_filter_action(VirtualMachine& vm, WarningsState& st, ObjectHeader* category, ObjectHeader* text,
                            uint32_t lineno, ObjectHeader* module) {
    OwnedRef filters = context_filters(vm, st);
    // Sources are tried from the most specific to the most general: the current context, the
    // warnings module, then the state. Whatever was found but is not a list also gives way to the
    // state's filters.
    if (!filters) filters = get_warnings_attr(vm, "filters", false);
    if (!filters || !is_list(filters.get()) || !list_payload(filters.get())) filters = st.filters.clone();
    PyList* list = list_payload(filters.get());
    // The length is checked again and one item fetched under the shared lock on each pass.
    // Matching can run Python code that changes the list, so neither the lock nor a saved length
    // may span it.
    for (size_t i = 0;; ++i) {
        OwnedRef item;
        list->lock.lock_shared();
        if (i < list->items.size()) item = OwnedRef::borrow(list->items[i]);
        list->lock.unlock_shared();
        if (!item) break;
        if (!is_tuple(item.get()) || tuple_len(item.get()) != 5)
            return new_value_error(vm, fmt::format("_warnings.filters item {} isn't a 5-tuple", i));
        ObjectHeader* action = tuple_item(item.get(), 0);
        // All three tests run even when the first has already failed, so an error in a later one
        // still ends the search.
        DZ_TRY(bool msg_ok, check_matched(vm, tuple_item(item.get(), 1), text));
        DZ_TRY(bool cat_ok, object_issubclass(vm, category, tuple_item(item.get(), 2)));
        DZ_TRY(bool mod_ok, check_matched(vm, tuple_item(item.get(), 3), module));
        uint32_t ln = 0;
        {
            ObjectHeader* lo = tuple_item(item.get(), 4);
            OwnedRef as_int;
            if (is_int(lo)) {
                as_int = OwnedRef::borrow(lo);
            } else {
                ObjResult r = call_one_arg(vm, vm.ctx->int_type, lo);
                if (r.ok()) as_int = r.take();
            }
            int64_t v = 0;
            if (as_int && int_to_i64(as_int.get(), v)) ln = uint32_t(v);
        }
        if (msg_ok && cat_ok && mod_ok && (ln == 0 || ln == lineno)) return OwnedRef::borrow(action);
    }
    // Reached only when no filter matched. The module's defaultaction comes before the state's
    // own, and it must be an exact str.
    OwnedRef action = get_warnings_attr(vm, "defaultaction", false);
    if (action) {
        if (!is_exact_str(action.get()))
            return new_type_error(vm, fmt::format("_warnings.defaultaction must be a string, not '{}'",
                                                  type_short_name(action->type_obj())));
        return action;
    }
    return st.default_action.clone();
}

// Shows a warning through warnings._showwarnmsg, or writes the fallback line
// (with the source line when the file can be read).
VoidResult show_warning(VirtualMachine& vm, ObjectHeader* message, ObjectHeader* category, ObjectHeader* text,
                        ObjectHeader* filename, uint32_t lineno, ObjectHeader* source) {
    // The fallback line says nothing about source, so a warning that has one imports the warnings
    // module if necessary. Without a source, a module that is not loaded stays unloaded.
    OwnedRef show = get_warnings_attr(vm, "_showwarnmsg", source != nullptr);
    if (!show) {
        std::string file(as_wtf8(filename));
        std::string line =
            fmt::format("{}:{}: {}: {}\n", file, lineno, type_short_name(category), as_wtf8(text));
        if (lineno) {
            std::string src = read_source_line(file, lineno);
            size_t b = src.find_first_not_of(" \t\f\v\r");
            size_t e = src.find_last_not_of(" \t\f\v\r");
            if (b != std::string::npos) line += "  " + src.substr(b, e - b + 1) + "\n";
        }
        write_stderr_fallback(vm, line);
        return {};
    }
    if (!is_callable(show.get())) return new_type_error(vm, "warnings._showwarnmsg() must be set to a callable");
    OwnedRef wm_cls = get_warnings_attr(vm, "WarningMessage", false);
    if (!wm_cls) return new_runtime_error(vm, "unable to get warnings.WarningMessage");
    OwnedRef ln = new_int_u32(lineno);
    ObjectHeader* none = vm.ctx->none_value;
    // The two None values fill the file and line parameters of WarningMessage, which sit between
    // the line number and the source.
    ObjectHeader* argv[7] = {message, category, filename, ln.get(), none, none, source ? source : none};
    DZ_TRY(OwnedRef msg, call_object(vm, wm_cls.get(), argv, 7));
    DZ_TRY(OwnedRef ignored, call_one_arg(vm, show.get(), msg.get()));
    return {};
}

// The module name a file name stands for: "<unknown>" for an empty name,
// the name without ".py", or the name itself.
OwnedRef module_from_filename(ObjectHeader* filename) {
    std::string_view f = as_wtf8(filename);
    if (f.empty()) return new_str("<unknown>");
    // Only the suffix is removed: "pkg/mod.py" gives "pkg/mod". The length test keeps size - 3
    // from wrapping around for shorter names.
    if (f.size() >= 3 && f.substr(f.size() - 3) == ".py") return str_object_from_wtf8(std::string(f.substr(0, f.size() - 3)));
    return OwnedRef::borrow(filename);
}

}  // namespace

namespace {
// A counter rather than a flag, so that when guards nest, the end of the inner one does not switch
// warnings back on for the outer.
thread_local uint32_t t_quiet_deprecations = 0;
}  // namespace

QuietDeprecations::QuietDeprecations() { ++t_quiet_deprecations; }
QuietDeprecations::~QuietDeprecations() { --t_quiet_deprecations; }

VoidResult warn_explicit(VirtualMachine& vm, ObjectHeader* category, ObjectHeader* message,
                         ObjectHeader* filename, uint32_t lineno, ObjectHeader* module_arg,
                         ObjectHeader* registry, ObjectHeader* source) {
    CoreContext& c = *vm.ctx;
    if (!registry) registry = c.none_value;
    OwnedRef module = module_arg ? OwnedRef::borrow(module_arg) : module_from_filename(filename);
    if (module.get() == c.none_value) return {};

    OwnedRef msg = OwnedRef::borrow(message);
    OwnedRef cat;
    DZ_TRY(OwnedRef text, object_str(vm, message));
    // For a message that is already a Warning, its own class replaces the category argument.
    // Otherwise the category is called with the message to make the instance that is raised or
    // shown.
    if (object_is_instance_of_type(message, c.exc_Warning)) {
        cat = OwnedRef::borrow(message->type_obj());
    } else {
        cat = OwnedRef::borrow(category ? category : c.exc_UserWarning);
        DZ_TRY(OwnedRef made, call_one_arg(vm, cat.get(), message));
        msg = std::move(made);
    }
    // Tested on the final class, so subclasses of DeprecationWarning are dropped too. It stands
    // before the registry work so that a silenced warning leaves no record and can still appear
    // later.
    if (t_quiet_deprecations != 0 && type_mro_contains(cat.get(), c.exc_DeprecationWarning)) return {};

    std::vector<OwnedRef> kv;
    kv.push_back(text.clone());
    kv.push_back(cat.clone());
    kv.push_back(new_int_u32(lineno));
    OwnedRef key = new_tuple_from_vec(std::move(kv));

    if (registry != c.none_value) {
        // Looks without recording, since the action is not known yet and "always" must leave no
        // entry. A hit skips the whole filter search.
        DZ_TRY(bool warned, already_warned(vm, registry, key.get(), false));
        if (warned) return {};
    }

    WarningsState& st = warnings_state(vm);
    DZ_TRY(OwnedRef action_obj, get_filter_action(vm, st, cat.get(), text.get(), lineno, module.get()));
    if (!is_str(action_obj.get())) return new_type_error(vm, "action must be a string");
    std::string_view action = as_wtf8(action_obj.get());

    // Returns before anything is recorded, so the same warning is raised again each time. The type
    // test is needed because calling the category may produce any object.
    if (action == "error") {
        if (!object_is_instance_of_type(msg.get(), c.exc_BaseException))
            return new_type_error(vm, "exceptions must derive from BaseException");
        return PyErr(std::move(msg));
    }
    if (action == "ignore") return {};
    if (action != "always" && action != "all") {
        // This entry is all that "default" needs: the next call with the same text, category and
        // line stops at the early registry check.
        if (registry != c.none_value) DZ_CHECK(set_item(vm, registry, key.get(), c.true_value));
        if (action == "once" || action == "module") {
            OwnedRef reg;
            if (registry != c.none_value) {
                reg = OwnedRef::borrow(registry);
            } else if (action == "once") {
                reg = get_warnings_attr(vm, "onceregistry", false);
                if (reg && !is_exact_dict(reg.get()))
                    return new_type_error(vm, fmt::format("_warnings.onceregistry must be a dict, not '{}'",
                                                          type_short_name(reg->type_obj())));
                if (!reg) reg = st.once_registry.clone();
            }
            if (reg) {
                DZ_TRY(bool shown, update_registry(vm, reg.get(), text.get(), cat.get()));
                if (shown) return {};
            }
        } else if (action != "default") {
            std::string a(action);
            return new_runtime_error(vm, fmt::format("Unrecognized action ({}) in warnings.filters:\n {}", a, a));
        }
    }
    return show_warning(vm, msg.get(), cat.get(), text.get(), filename, lineno, source);
}

VoidResult warn_with_stack_level(VirtualMachine& vm, ObjectHeader* message, ObjectHeader* category,
                                 int32_t stacklevel, ObjectHeader* source, ObjectHeader* skip_prefixes) {
    if (skip_prefixes && tuple_len(skip_prefixes) == 0) skip_prefixes = nullptr;
    // Prefixes are applied only while stepping to an older frame, and level 1 takes no step, so at
    // least level 2 is needed for them to have effect. An empty tuple was turned into null above
    // and leaves the level alone.
    if (skip_prefixes && stacklevel < 2) stacklevel = 2;

    InterpreterFrame* top = vm.current_frame.load(std::memory_order_acquire);
    InterpreterFrame* f = top;
    // Level 1 or below means the current frame, and level 3 takes two steps. When the warning
    // starts inside the import bootstrap, each frame counts and the prefixes are ignored;
    // otherwise internal frames do not use up a level.
    if (stacklevel <= 0 || is_internal_frame(f)) {
        for (int32_t i = 1; i < stacklevel && f; ++i) f = f->previous;
    } else {
        for (int32_t i = 1; i < stacklevel && f; ++i) f = next_external_frame(f, skip_prefixes);
    }

    OwnedRef globals, filename;
    uint32_t lineno;
    if (f) {
        globals = OwnedRef::borrow(f->globals);
        const CodeObject* code = f->code_payload();
        filename = code->source_path ? code->source_path.clone() : new_str("<unknown>");
        int32_t l = frame_current_line(f);
        // An instruction without a line reports -1, which would become a huge unsigned number; 0
        // makes the display leave out the source line.
        lineno = l < 0 ? 0 : uint32_t(l);
    } else if (top) {
        globals = OwnedRef::borrow(top->globals);
        filename = new_str("<sys>");
        lineno = 1;
    } else {
        globals = vm.sys_module ? object_instance_dict_opt(vm.sys_module) : OwnedRef();
        if (!globals || !is_dict(globals.get())) return new_type_error(vm, "sys.__dict__ is not a dictionary");
        filename = new_str("<sys>");
        lineno = 0;
    }

    OwnedRef registry;
    {
        // The registry lives in the blamed module's globals and is created on its first warning,
        // so repeats are tracked per module and last as long as those globals.
        ObjectHeader* key = intern_str("__warningregistry__");
        ObjResult r = get_item_obj(vm, globals.get(), key);
        if (r.ok()) {
            registry = r.take();
        } else {
            registry = new_dict_object();
            DZ_CHECK(set_item(vm, globals.get(), key, registry.get()));
        }
    }
    OwnedRef module;
    {
        ObjResult r = get_item_obj(vm, globals.get(), vm.ctx->names.__name__);
        // A name is always passed on, so warn_explicit does not derive one from the file here. A
        // __name__ of None makes it drop the warning.
        module = r.ok() ? r.take() : new_str("<string>");
    }
    return warn_explicit(vm, category, message, filename.get(), lineno, module.get(), registry.get(), source);
}

// Takes category before message, the reverse of the function it calls. With no source given,
// showing the warning does not import the warnings module.
VoidResult warn_str(VirtualMachine& vm, ObjectHeader* category, ObjectHeader* message, int32_t stacklevel) {
    return warn_with_stack_level(vm, message, category, stacklevel, nullptr, nullptr);
}

VoidResult warn(VirtualMachine& vm, ObjectHeader* category, std::string_view text, int32_t stacklevel) {
    OwnedRef s = new_str(text);
    return warn_str(vm, category, s.get(), stacklevel);
}

namespace {
VoidResult core_warn_service(VirtualMachine& vm, ObjectHeader* category, std::string_view msg, int stacklevel) {
    return warn(vm, category, msg, int32_t(stacklevel));
}
}  // namespace

// Every interpreter's bootstrap calls this; only the first (the main
// interpreter, before any other thread runs) stores the entry, so a
// sub-interpreter starting while other threads issue warnings writes nothing
// they read.
void install_core_warning_service() {
    TypeServices& s = type_services();
    if (s.warn != &core_warn_service) s.warn = &core_warn_service;
}

}  // namespace dz
