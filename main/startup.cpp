// Reading the program, the settings, and building and bootstrapping the
// main interpreter.
#include "main/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "modules/builtins/builtins.h"
#include "modules/imp/import_setup.h"
#include "modules/io/io_module.h"
#include "modules/registry.h"
#include "modules/sys/sys_module.h"
#include "modules/warnings/warnings_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/path_config.h"
#include "runtime/lifecycle/process_io.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/signals/signals.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/frozen/frozen.h"
#include "runtime/gc/collector.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/text/codecs/codecs.h"
#include "types/text/str.h"
#include "vm/exceptions/display.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

void store_sys(VirtualMachine& vm, const char* name, ObjectHeader* value) {
    if (set_attr(vm, vm.sys_module, intern_str(name), value).is_err()) fatal_fault("sys attribute store failed");
}

// The standard streams over descriptors 0, 1 and 2, stored as sys.<name>
// and sys.__<name>__; builtins.open becomes _io.open.
VoidResult install_standard_streams(VirtualMachine& vm) {
    DZ_TRY(StandardStreams s, make_standard_streams(vm));
    store_sys(vm, "stdin", s.stdin_stream.get());
    store_sys(vm, "__stdin__", s.stdin_stream.get());
    store_sys(vm, "stdout", s.stdout_stream.get());
    store_sys(vm, "__stdout__", s.stdout_stream.get());
    store_sys(vm, "stderr", s.stderr_stream.get());
    store_sys(vm, "__stderr__", s.stderr_stream.get());
    return {};
}

// Prints the exception (through sys.excepthook), flushes the standard
// streams and ends the process through the fault handler.
[[noreturn]] void report_and_abort(VirtualMachine& vm, PyErr err, const char* fault) {
    // Short of memory while starting: the one-line report, no traceback.
    exit_if_starting_without_memory();
    if (!vm.sys_module) fatal_fault(fault);  // nothing to print it with yet
    OwnedRef e = std::move(err).take();
    run_excepthook(vm, e.get());
    for (const char* name : {"stdout", "stderr"}) {
        ObjResult s = get_attr_str(vm, vm.sys_module, name);
        if (s.ok() && s.value() != vm.ctx->none_value) (void)call_method0(vm, s.value(), "flush");
    }
    fatal_fault(fault);
}

bool in_registry(VirtualMachine& vm, std::string_view name) {
    const std::vector<const PyModuleDef*>* reg = vm.interp ? &vm.interp->module_registry : nullptr;
    if (reg && !reg->empty()) {
        for (const PyModuleDef* d : *reg)
            if (name == d->name) return true;
        return false;
    }
    for (const PyModuleDef* d : builtin_module_registry())
        if (name == d->name) return true;
    return false;
}

// The encodings package, or the end of the process with status 70.
void import_encodings(VirtualMachine& vm) {
    const Paths& paths = vm.interp->config.paths;
    // An empty search path is no reason to go on without encodings: the path
    // configuration keeps other installations off it, so it is empty exactly
    // when no verified library stands beside the executable, and the import
    // below fails with the message that says so.
    ObjResult r = import_module_str(vm, "encodings");
    if (r.ok()) return;
    // Short of memory while starting: that is the report, not a missing
    // library.
    exit_if_starting_without_memory();
    OwnedRef cause = r.take_err().take();
    const char* v1 = std::getenv("VELMARANTHPATH");
    const char* v2 = std::getenv("PYTHONPATH");
    std::string chosen;
    if (!v1 && !v2) {
        chosen =
            "No usable stdlib directory was found. Stage the matching Lib/ tree next to the binary, install a "
            "matching lib/pythonX.Y, or set VELMARANTH_PATH to the stdlib directory. VELMARANTHPATH is only read at "
            "build time and PYTHONPATH is masked at startup, so neither helps here. This build only accepts a "
            "Python 3.12 or newer tree: older trees share a different `_sre` ABI and fail to import `re`.";
    } else {
        bool on_path = false;
        for (const std::string& e : paths.module_search_paths) on_path = on_path || (v1 && e == v1) || (v2 && e == v2);
        chosen = on_path ? "The stdlib directory on the path has no encodings library. It must be the full "
                           "matching Lib tree (same X.Y) -- not a partial copy and not another version's tree."
                         : "A stdlib override is set, but it never reached `PyConfig::paths::module_search_paths`. "
                           "VELMARANTHPATH is only read at build time and PYTHONPATH is masked at startup; use an "
                           "exe-relative Lib/, a matching installed lib/pythonX.Y, or VELMARANTH_PATH.";
    }
    std::string text =
        "Velmaranth could not import the encodings module. It usually means something went wrong. Please carefully "
        "read the following messages and follow the steps.\n\n" +
        chosen +
        "\nThe library must stand beside the executable as the Lib directory it was built with; rebuild and "
        "reinstall the executable together with its Lib directory.";
    OwnedRef msg = new_str(text);
    ObjResult e = call_one_arg(vm, vm.ctx->exc_RuntimeError, msg.get());
    write_stderr_all("encodings initialization failed. Only utf-8 encoding will be supported.\n");
    if (e.ok()) {
        OwnedRef exc = e.take();
        (void)set_attr(vm, exc.get(), intern_str("__cause__"), cause.get());
        run_excepthook(vm, exc.get());
    }
    ObjResult err = get_attr_str(vm, vm.sys_module, "stderr");
    if (err.ok() && err.value() != vm.ctx->none_value) (void)call_method0(vm, err.value(), "flush");
    ::_exit(70);
}

// The callable cache: builtins.len, builtins.isinstance, list.append,
// builtins.all and builtins.any, held so that a program replacing them
// cannot free what the cache points to.
void fill_callable_cache(VirtualMachine& vm) {
    auto builtin = [&](const char* name) -> ObjResult { return get_attr_str(vm, vm.builtins, name); };
    VirtualMachine::CallableCache cache;
    ObjectHeader** slots[] = {&cache.len, &cache.isinstance, &cache.list_append, &cache.all, &cache.any};
    const char* names[] = {"len", "isinstance", nullptr, "all", "any"};
    for (size_t i = 0; i < std::size(slots); ++i) {
        ObjResult r = names[i] ? builtin(names[i]) : ObjResult(class_attr_lookup(vm.ctx->list_type, intern_str("append")));
        if (r.is_err()) report_and_abort(vm, r.take_err(), "failed to initialize callable cache");
        if (!r.value())
            report_and_abort(vm, new_exception_msg(vm, vm.ctx->exc_RuntimeError, "failed to cache list.append"),
                             "failed to initialize callable cache");
        // The main interpreter's entries are immortal; a sub-interpreter
        // holds counted references that release_vm gives back.
        ObjectHeader* fn = r.take().release();
        *slots[i] = vm.interp && !vm.interp->is_main ? fn : make_immortal(fn);
    }
    vm.callable_cache = cache;
}

// The frozen ascii and utf-8 codec modules, registered under "ascii",
// "utf-8" and "utf8" ahead of every search function.
VoidResult register_frozen_codecs(VirtualMachine& vm) {
    for (auto [module, names] : {std::pair{"encodings_ascii", std::vector<const char*>{"ascii"}},
                                 std::pair{"encodings_utf_8", std::vector<const char*>{"utf-8", "utf8"}}}) {
        DZ_TRY(OwnedRef m, import_module_str(vm, module));
        DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
        DZ_TRY(OwnedRef found, get_item_obj(vm, modules.get(), intern_str(module)));
        DZ_TRY(OwnedRef entry, call_method0(vm, found.get(), "getregentry"));
        if (!object_is_instance_of_type(entry.get(), vm.ctx->tuple_type) || tuple_len(entry.get()) < 4)
            return new_type_error(vm, std::string(module) + ".getregentry() did not return a codec description");
        for (const char* name : names) codec_register_entry(vm, name, entry.clone());
    }
    return {};
}

void bootstrap_interpreter(VirtualMachine& vm) {
    if (vm.bootstrapped) fatal_fault("Double Initialize Error");
    if (vm.interp && vm.interp->is_main) vm.interp->main_thread_id = static_cast<unsigned long>(::pthread_self());
    // The main thread's state in the interpreter, attached (it takes part
    // in deferred freeing and stops of the world from the start); every
    // thread that waits for a core lock is detached while it sleeps. The
    // main thread runs the calls other threads queue for it.
    bool attached_here = attach_vm_on_current_thread(vm);
    if (!vm.interp || vm.interp->is_main) enable_pending_calls(vm);
    // The MemoryError instances that raising MemoryError without memory
    // takes (made and released: the dying objects fill the pool).
    fill_memory_error_pool(vm);
    // No automatic collection while the interpreter builds its modules:
    // what the start-up makes lives as long as the interpreter.
    GcState* gc = vm.interp ? vm.interp->gc_state : nullptr;
    if (gc) gc_hold_automatic(*gc);

    // The builtins namespace, then sys (with its bootstrap stderr) and the
    // modules dict holding both.
    OwnedRef builtins = make_builtins_module(vm);
    vm.builtins = builtins.release();
    // Stores into the builtins namespace from here on are rare events that
    // _testinternalcapi counts.
    if (OwnedRef bd = object_instance_dict_opt(vm.builtins)) dict_mark_builtins_namespace(bd.get());
    fill_callable_cache(vm);
    OwnedRef sys = make_sys_module(vm);
    vm.sys_module = sys.release();
    {
        OwnedRef modules = new_dict_object();
        if (dict_set_item(vm, modules.get(), intern_str("sys"), vm.sys_module).is_err() ||
            dict_set_item(vm, modules.get(), intern_str("builtins"), vm.builtins).is_err())
            fatal_fault("sys.modules creation failed");
        store_sys(vm, "modules", modules.get());
    }
    // sys._jit: the module whose three queries all answer False.
    {
        ObjResult jit = module_from_def(vm, kJitModuleDef);
        if (jit.is_err()) fatal_fault("sys._jit creation failed");
        store_sys(vm, "_jit", jit.value());
    }
    install_warning_hooks();

    // The essential native modules (_signal gives the main thread its table
    // of signal handlers), the frozen import machinery, the standard streams.
    // _ast is left to its first import: building its 125 node classes was
    // the largest single cost of the start-up, and nothing here uses them.
    for (const char* name : {"_typing", "_signal", "_thread", "_warnings", "_weakref"}) {
        if (!in_registry(vm, name)) continue;
        ObjResult m = import_builtin_module(vm, name);
        if (m.is_err()) report_and_abort(vm, m.take_err(), "essential initialization failed");
    }
    if (VoidResult r = install_import_machinery(vm); r.is_err())
        report_and_abort(vm, r.take_err(), "essential initialization failed");
    if (ObjResult c = import_module_str(vm, "codecs"); c.is_err())
        report_and_abort(vm, c.take_err(), "essential initialization failed");
    if (VoidResult r = register_frozen_codecs(vm); r.is_err())
        report_and_abort(vm, r.take_err(), "essential initialization failed");
    if (VoidResult r = install_standard_streams(vm); r.is_err())
        report_and_abort(vm, r.take_err(), "essential initialization failed");

    // The path-based importers: a failure is reported and start-up goes on.
    if (VoidResult r = install_path_importers(vm); r.is_err()) {
        exit_if_starting_without_memory();
        OwnedRef e = r.take_err().take();
        write_stderr_all("importlib initialization failed. This is critical for many complicated packages.\n");
        run_excepthook(vm, e.get());
    }
    import_encodings(vm);
    if (gc) gc_release_automatic(*gc);
    vm.bootstrapped = true;
    // A thread that builds another interpreter goes back to the one it ran.
    reattach_previous_vm(attached_here, vm);
}

}  // namespace

ProgramRead read_program(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        size_t want = std::min(sizeof buf, kMaxProgramBytes + 1 - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return ProgramRead::Failed;
        }
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > kMaxProgramBytes) {
            out.clear();
            out.shrink_to_fit();
            return ProgramRead::TooLong;
        }
    }
    if (out.empty()) return ProgramRead::Empty;
    return ProgramRead::Ok;
}

std::string program_read_message(ProgramRead r) {
    switch (r) {
    case ProgramRead::Failed:
        return "diduzad: cannot read the program from standard input";
    case ProgramRead::Empty:
        return "diduzad: no program on standard input";
    case ProgramRead::TooLong:
        return "diduzad: the program on standard input is longer than 64 MiB";
    case ProgramRead::Ok:
        break;
    }
    return std::string();
}

void clean_environment() {
    for (const char* name : {"PYTHONHOME", "PYTHONPATH", "PYTHONSTARTUP", "PYTHONUSERBASE", "PYTHONNOUSERSITE",
                             "LD_LIBRARY_PATH"})
        if (::unsetenv(name) != 0) fatal_fault("environment variable removal failed");
}

Settings default_settings() {
    Settings s;
    s.argv = {"<stdin>"};
    s.int_max_str_digits = 4300;
    for (const PyModuleDef* d : builtin_module_registry()) s.module_definitions.push_back(d);
    return s;
}

namespace {

// Steps common to every interpreter once its record holds the configuration,
// the hash key and the identifier: the per-interpreter registries and the
// VirtualMachine over the record, checked against the process's hash key.
std::unique_ptr<VirtualMachine> construct_vm(InterpreterState& st) {
    auto vm = std::make_unique<VirtualMachine>();
    vm->ctx = &global_context();
    vm->interp = &st;
    st.gc_state = gc_state_create();
    st.codecs = codec_registry_create();
    st.warnings = warnings_state_create(*vm);
    vm->int_max_str_digits = st.int_max_str_digits.load();
    // Every interpreter of the process hashes texts with one key: the empty
    // text, interned by the core, hashes to 0 under any key, and the key
    // the record was given must be the process's.
    ObjectHeader* empty = vm->ctx->empty_str;
    if (!empty) fatal_fault("empty str must be interned");
    HashKey key = str_hash_key();
    if (str_hash(empty) != 0 || key.k0 != st.hash_k0 || key.k1 != st.hash_k1)
        fatal_fault("Interpreters in same process must share the hash seed");
    return vm;
}

// Enrols the record, then bootstraps the interpreter entered on this thread.
void enrol_and_bootstrap(const std::shared_ptr<InterpreterState>& state, VirtualMachine& vm) {
    enrol_interpreter(state);
    if (state->is_main) set_main_interpreter_state(state.get());
    enter_vm(&vm);
    bootstrap_interpreter(vm);
    state->initialized.store(true, std::memory_order_release);
    if (state->is_main) {
        state->whence.store(1);
        state->ready.store(true);
    }
    leave_vm(&vm);
}

}  // namespace

Interpreter build_interpreter(Settings settings) {
    Interpreter it;
    // Process-wide, once: lock waits run detached from the interpreter.
    install_blocking_hook();
    // Process-wide, once: an allocation that finds memory exhausted lives on
    // the reserve and the program receives MemoryError.
    install_memory_reserve();
    // Sub-interpreters are built and torn down by the routines of this layer.
    set_interpreter_lifecycle_hooks({&build_subinterpreter, &finalize_interpreter});
    it.state = std::make_shared<InterpreterState>();
    InterpreterState& st = *it.state;

    // Path configuration.
    st.config.paths = compute_path_config(settings.path_list, process_path_inputs());

    // The module registry, sorted by name.
    st.module_registry = settings.module_definitions;
    std::sort(st.module_registry.begin(), st.module_registry.end(),
              [](const PyModuleDef* a, const PyModuleDef* b) { return std::strcmp(a->name, b->name) < 0; });

    // The hash key: from the seed when one is set, else 16 random bytes.
    if (settings.hash_seed) set_str_hash_seed(*settings.hash_seed);
    HashKey key = str_hash_key();
    st.hash_seed = settings.hash_seed.value_or(0);
    st.hash_k0 = key.k0;
    st.hash_k1 = key.k1;

    st.id = next_interpreter_id();
    st.is_main = true;
    st.interp_config = settings.interp_config;
    int64_t digits = settings.int_max_str_digits;
    st.int_max_str_digits.store(digits == -1 ? 4300u : static_cast<uint32_t>(digits));
    std::vector<InitHook> hooks = std::move(settings.init_hooks);
    settings.init_hooks.clear();
    st.config.settings = std::move(settings);

    it.vm = construct_vm(st);
    VirtualMachine& vm = *it.vm;
    for (InitHook h : hooks) h(vm);
    enrol_and_bootstrap(it.state, vm);
    return it;
}

Interpreter build_subinterpreter(VirtualMachine& caller, const PyInterpreterConfig& config) {
    Interpreter it;
    it.state = std::make_shared<InterpreterState>();
    InterpreterState& st = *it.state;
    const InterpreterState& from = *caller.interp;
    st.config = from.config;
    st.config.settings.init_hooks.clear();
    st.module_registry = from.module_registry;
    st.hash_seed = from.hash_seed;
    st.hash_k0 = from.hash_k0;
    st.hash_k1 = from.hash_k1;
    st.id = next_interpreter_id();
    st.is_main = false;
    st.interp_config = config;
    st.int_max_str_digits.store(4300);
    st.switch_interval.store(0.005);
    it.vm = construct_vm(st);
    enrol_and_bootstrap(it.state, *it.vm);
    return it;
}

}  // namespace dz
