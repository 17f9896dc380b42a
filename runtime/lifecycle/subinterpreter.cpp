// Sub-interpreters: configuration, creation, the table, release.
#include "runtime/lifecycle/subinterpreter.h"

#include <map>
#include <mutex>
#include <utility>

#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/text/codecs/codecs.h"
#include "vm/exceptions/warnings.h"

namespace dz {

// ---- configuration ----------------------------------------------------------------------

namespace {

// The values are positional: the six flags in the order of kFlagKeys, then gil. This preset
// therefore allows threads, checks extensions and has its own GIL, with the other flags off.
// Reordering the record's fields would change the presets without a compile error.
constexpr PyInterpreterConfig kIsolatedConfig{false, false, false, true, false, true, GilMode::Own};
constexpr PyInterpreterConfig kLegacyConfig{true, true, true, true, true, false, GilMode::Shared};
// With use_main_obmalloc and check_multi_interp_extensions both false, this preset is refused as
// it stands by create_interpreter; a caller has to turn one of them on first, for instance through
// apply_config_dict with overrides_only.
constexpr PyInterpreterConfig kEmptyConfig{false, false, false, false, false, false, GilMode::Default};

// The six flags, in the record's order.
struct FlagKey {
    const char* name;
    // A pointer to member lets one loop in apply_config_dict set each flag by name. A new flag
    // needs a row in kFlagKeys, or its key is reported as an extra item.
    bool PyInterpreterConfig::*field;
};
constexpr FlagKey kFlagKeys[] = {
    {"use_main_obmalloc", &PyInterpreterConfig::use_main_obmalloc},
    {"allow_fork", &PyInterpreterConfig::allow_fork},
    {"allow_exec", &PyInterpreterConfig::allow_exec},
    {"allow_threads", &PyInterpreterConfig::allow_threads},
    {"allow_daemon_threads", &PyInterpreterConfig::allow_daemon_threads},
    {"check_multi_interp_extensions", &PyInterpreterConfig::check_multi_interp_extensions},
};

bool is_config_key(std::string_view key) {
    if (key == "gil") return true;
    for (const FlagKey& k : kFlagKeys)
        if (key == k.name) return true;
    return false;
}

}  // namespace

CallResult<PyInterpreterConfig> named_interpreter_config(VirtualMachine& vm, std::string_view name) {
    if (name.empty() || name == "isolated" || name == "default") return kIsolatedConfig;
    if (name == "legacy") return kLegacyConfig;
    if (name == "empty") return kEmptyConfig;
    return new_value_error(vm, "unsupported config name '" + std::string(name) + "'");
}

VoidResult apply_config_dict(VirtualMachine& vm, PyInterpreterConfig& config, ObjectHeader* dict,
                             bool overrides_only) {
    // Counts the recognised keys present, so that comparing it with the dict's length reveals
    // surplus keys. {"gil": "own", "foo": 1} with overrides_only gives found 1 against a length of
    // 2.
    int64_t found = 0;
    for (const FlagKey& k : kFlagKeys) {
        OwnedRef v = dict_get_str(dict, k.name);
        if (!v) {
            if (!overrides_only) return new_value_error(vm, std::string("missing config key: ") + k.name);
            continue;
        }
        ++found;
        // Identity with the True and False singletons is required, so 1, 0 or another truthy
        // object is a type error and is not converted.
        if (v.get() == vm.ctx->true_value)
            config.*k.field = true;
        else if (v.get() == vm.ctx->false_value)
            config.*k.field = false;
        else
            return new_type_error(vm, std::string("invalid config type: ") + k.name);
    }
    if (OwnedRef gil = dict_get_str(dict, "gil")) {
        ++found;
        if (!is_str(gil.get())) return new_type_error(vm, "invalid config type: gil");
        std::string_view text = as_wtf8(gil.get());
        if (text == "default")
            config.gil = GilMode::Default;
        else if (text == "shared")
            config.gil = GilMode::Shared;
        else if (text == "own")
            config.gil = GilMode::Own;
        else
            return new_value_error(vm, "unsupported interpreter config .gil value '" + std::string(text) + "'");
    } else if (!overrides_only) {
        return new_value_error(vm, "missing config key: gil");
    }
    int64_t total = dict_len(dict);
    if (total <= found) return {};
    // Reached only when something is left over: the unknown entries are copied into a dict of
    // their own so that the message can show their repr. Seven known keys plus "foo" give a length
    // of 8 against 7 found, and the text says 1 extra item.
    OwnedRef extra = new_dict_object();
    for (const OwnedRef& key : dict_keys_vec(dict)) {
        std::string_view text;
        if (is_str(key.get()) && as_str(key.get(), text) && is_config_key(text)) continue;
        DZ_TRY(OwnedRef value, dict_get_item(vm, dict, key.get()));
        if (value) DZ_CHECK(dict_set_item(vm, extra.get(), key.get(), value.get()));
    }
    int64_t n = dict_len(extra.get());
    DZ_TRY(OwnedRef shown, object_repr(vm, extra.get()));
    return new_value_error(vm, "config dict has " + std::to_string(n) + " extra " + (n == 1 ? "item" : "items") +
                                   " (" + std::string(as_wtf8(shown.get())) + ")");
}

CallResult<PyInterpreterConfig> parse_interpreter_config(VirtualMachine& vm, ObjectHeader* obj) {
    if (!obj || obj == vm.ctx->none_value) return kIsolatedConfig;
    if (is_str(obj)) return named_interpreter_config(vm, as_wtf8(obj));
    ObjResult d = get_attr_str(vm, obj, "__dict__");
    if (d.is_err()) {
        ObjResult shown = object_repr(vm, obj);
        std::string text = shown.ok() ? std::string(as_wtf8(shown.value())) : type_short_name(obj->type_obj());
        return new_type_error(vm, "bad config " + text);
    }
    if (!is_dict(d.value())) return new_type_error(vm, "dict expected");
    PyInterpreterConfig config;
    DZ_CHECK(apply_config_dict(vm, config, d.value(), false));
    return config;
}

ObjectHeader* interpreter_error_class(VirtualMachine& vm) {
    static OnceFlag once;
    static ObjectHeader* cls = nullptr;
    // Every interpreter sees the one class; Python code cannot change it.
    once.call_once([&] {
        cls = new_exception_type(vm, "concurrent.interpreters", "InterpreterError", {}, tpflags::IMMUTABLETYPE)
                  .release();
    });
    return cls;
}

PyErr new_interpreter_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, interpreter_error_class(vm), msg);
}

// ---- creation and release -----------------------------------------------------------------

namespace {

// A plain global without a lock, so it has to be set before other threads create or close
// interpreters. Until then create_interpreter reports an error because build is null, and
// finish_interpreter skips finalisation and goes straight to release.
InterpreterLifecycleHooks g_hooks;

}  // namespace

void set_interpreter_lifecycle_hooks(const InterpreterLifecycleHooks& hooks) { g_hooks = hooks; }

ObjResult create_main_module(VirtualMachine& vm) {
    DZ_TRY(OwnedRef module, new_module_object(vm, "__main__"));
    DZ_CHECK(set_attr(vm, module.get(), vm.ctx->names.__builtins__, vm.builtins));
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    DZ_CHECK(set_item(vm, modules.get(), intern_str("__main__"), module.get()));
    return module;
}

// Failures are reported through `error` while the thread is still attached to the caller. No
// return lies between taking the thread state and putting it back; adding one would leave the
// thread without its interpreter.
CreatedInterpreter create_interpreter(VirtualMachine& caller, const PyInterpreterConfig& config) {
    CreatedInterpreter out;
    if (!config.use_main_obmalloc && !config.check_multi_interp_extensions) {
        out.error = "per-interpreter obmalloc does not support single-phase init extension modules";
        return out;
    }
    if (!caller.interp || !g_hooks.build) {
        out.error = "no interpreter to create a sub-interpreter from";
        return out;
    }
    // The thread leaves its interpreters while the new one is built, so that
    // a stop of the world in the caller's interpreter does not wait for it.
    std::vector<VirtualMachine*> saved_stack;
    std::shared_ptr<ThreadState> saved_state;
    ThreadState* current = current_thread_state();
    // False for a thread with no state or with one that belongs to no interpreter; the stack of
    // entered VMs is then left alone and only the thread state is taken and put back.
    const bool saved = current && current->interp;
    if (saved) {
        saved_stack = take_entered_vms();
        if (saved_stack.empty()) fatal_fault("save_current_thread() called without an attached VM");
    }
    // (A thread state of no interpreter, a tool thread's, is kept too.)
    saved_state = take_current_thread_state();

    out.interp = g_hooks.build(caller, config);
    VirtualMachine& vm = *out.interp.vm;
    {
        // False when the hook has left this very state attached, which makes the matching
        // reattach_previous_vm do nothing.
        bool changed = attach_vm_on_current_thread(vm);
        enter_vm(&vm);
        (void)create_main_module(vm);  // an error is dropped
        leave_vm(&vm);
        reattach_previous_vm(changed, vm);
    }
    // The new interpreter's thread state stays in its registry, detached.
    (void)take_current_thread_state();

    // The new interpreter's state is off the thread by now, so the entered stack goes back while
    // no state is current, and the caller's state is attached last. The first fault catches a
    // build hook that leaves a VM entered.
    if (saved) {
        if (has_entered_vm()) fatal_fault("restore_current_thread() called with an attached VM");
        if (saved_stack.empty()) fatal_fault("saved thread state has no VM");
        if (current_thread_state()) fatal_fault("restore_current_thread() called with a current thread state");
        restore_entered_vms(std::move(saved_stack));
    }
    // Set before the caller's state is put back, because that step can park the thread for as long
    // as the caller's interpreter is stopped.
    out.interp.state->ready.store(true);
    put_current_thread_state(std::move(saved_state));
    return out;
}

void release_vm(Interpreter& interp) {
    if (interp.vm) {
        VirtualMachine& vm = *interp.vm;
        InterpreterState* st = interp.state.get();
        // Dropping references can run code that needs a current interpreter, so the thread
        // attaches and enters the VM first, and leaves it only after the deferred frees have been
        // processed.
        bool changed = attach_vm_on_current_thread(vm);
        enter_vm(&vm);
        if (st) {
            codec_registry_clear(st->codecs);
            warnings_state_clear(st->warnings);
        }
        ObjectHeader** owned[] = {&vm.import_func, &vm.importlib, &vm.sys_module, &vm.builtins};
        // Each slot is emptied before its count is dropped, so code run by the drop finds null
        // there and not a pointer to an object being freed.
        for (ObjectHeader** slot : owned) xdecref(std::exchange(*slot, nullptr));
        // A sub-interpreter's callable cache holds counted references.
        VirtualMachine::CallableCache& c = vm.callable_cache;
        if (st && !st->is_main)
            for (ObjectHeader** slot : {&c.len, &c.isinstance, &c.list_append, &c.all, &c.any})
                xdecref(std::exchange(*slot, nullptr));
        process_deferred_frees();
        leave_vm(&vm);
        reattach_previous_vm(changed, vm);
        // Comes after the reattach, so that the thread is back on its earlier state if it had one.
        // If there was no earlier VM to return to, the state being forgotten is still the current
        // one, and forget_thread_state clears that too.
        forget_thread_state(st);
        interp.vm.reset();
    }
    interp.state.reset();
}

// ---- the sub-interpreter table ------------------------------------------------------------

struct SubinterpreterTable {
    // Guards `entries`. It is not recursive, so interpreters are finalised after it is released;
    // teardown code that came back to the table would otherwise deadlock.
    std::mutex mutex;
    std::map<uint64_t, SubinterpreterEntry> entries;
};

SubinterpreterTable& subinterpreter_table() {
    static SubinterpreterTable* t = new SubinterpreterTable();  // lives for the process
    return *t;
}

namespace {

// Finalises (on the calling thread) and releases an interpreter taken out
// of the table.
void finish_interpreter(Interpreter& interp) {
    if (interp.vm && g_hooks.finalize) (void)g_hooks.finalize(*interp.vm, nullptr);
    release_vm(interp);
}

}  // namespace

uint64_t add_subinterpreter(Interpreter interp, uintptr_t word0, uintptr_t word1) {
    uint64_t id = interp.state->id;
    SubinterpreterEntry replaced;
    {
        SubinterpreterTable& t = subinterpreter_table();
        std::lock_guard<std::mutex> g(t.mutex);
        // Indexing makes an empty entry for a new id. The exchange then yields a null state, which
        // is how the code below tells a first insertion from a replacement.
        SubinterpreterEntry& slot = t.entries[id];
        replaced = std::exchange(slot, SubinterpreterEntry{std::move(interp), word0, word1});
    }
    if (replaced.interp.state) finish_interpreter(replaced.interp);  // outside the mutex
    return id;
}

bool close_subinterpreter(uint64_t id) {
    SubinterpreterEntry found;
    {
        SubinterpreterTable& t = subinterpreter_table();
        std::lock_guard<std::mutex> g(t.mutex);
        auto it = t.entries.find(id);
        if (it == t.entries.end()) return false;
        found = std::move(it->second);
        // Taking the entry out before finalising means that a second close of the same id returns
        // false, and find_subinterpreter gives null, while the teardown is still running.
        t.entries.erase(it);
    }
    finish_interpreter(found.interp);
    return true;
}

std::vector<uint64_t> list_other_subinterpreters(uint64_t id) {
    SubinterpreterTable& t = subinterpreter_table();
    std::lock_guard<std::mutex> g(t.mutex);
    std::vector<uint64_t> out;
    for (const auto& [key, value] : t.entries)
        if (key != id) out.push_back(key);  // the map keeps them ascending
    return out;
}

// The mutex covers the lookup only; the caller has to keep the entry from being closed while it
// uses the pointer.
VirtualMachine* find_subinterpreter(uint64_t id) {
    SubinterpreterTable& t = subinterpreter_table();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.entries.find(id);
    return it == t.entries.end() ? nullptr : it->second.interp.vm.get();
}

}  // namespace dz
