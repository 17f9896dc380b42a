// The interpreter-wide record shared by every thread of one interpreter,
// and the settings and path configuration it is built from.
//
// The process entry fills `Settings`; construction computes `Paths` and
// builds the `InterpreterState` once; every thread's `VirtualMachine`
// points at it through `vm.interp`. Fields that threads change after
// start-up are atomics or guarded by the mutex beside them.
#pragma once
#include <cstdint>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/object/object.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/sync/locks.h"

namespace dz {

struct PyModuleDef;
struct VirtualMachine;
struct GcState;
void gc_state_destroy(GcState* state);
struct MonitoringState;
void monitoring_state_destroy(MonitoringState* state);
// The codec registry and the warnings state of one interpreter
// (types/text/codecs, vm/exceptions/warnings.h); freed with the record.
struct CodecRegistry;
void codec_registry_destroy(CodecRegistry* registry);
struct WarningsState;
void warnings_state_destroy(WarningsState* state);

// How an interpreter may use the global interpreter lock: the mode names
// "default", "shared" and "own".
enum class GilMode : uint8_t { Default = 0, Shared = 1, Own = 2 };

// The seven settings an interpreter is created with, in this order.
struct PyInterpreterConfig {
    bool use_main_obmalloc = false;
    bool allow_fork = false;
    bool allow_exec = false;
    bool allow_threads = false;
    bool allow_daemon_threads = false;
    bool check_multi_interp_extensions = false;
    GilMode gil = GilMode::Default;
    bool operator==(const PyInterpreterConfig&) const = default;
};

// The main interpreter's configuration: every use allowed, no check of
// extension modules, its own lock.
constexpr PyInterpreterConfig kMainInterpreterConfig{true, true, true, true, true, false, GilMode::Own};

// The start-up flags that `sys.flags` reports.
struct StartupFlags {
    uint8_t debug = 0;
    bool inspect = false;
    bool interactive = false;
    uint8_t optimize = 0;
    bool write_bytecode = true;
    bool user_site = true;
    bool import_site = true;
    bool ignore_environment = false;
    uint8_t verbose = 0;
    uint8_t bytes_warning = 0;
    bool quiet = false;
    bool isolated = false;
    bool dev_mode = false;
    int8_t utf8_mode = -1;  // unset; reported as 1
    bool safe_path = false;
    bool warn_default_encoding = false;
    bool thread_inherit_context = false;
    bool context_aware_warnings = false;
};

// A hook run while the interpreter is built, before the bootstrap.
using InitHook = void (*)(VirtualMachine& vm);

// What the process entry decides; nothing is read from files, arguments or
// the environment.
struct Settings {
    std::optional<uint32_t> hash_seed;
    std::vector<std::string> argv{"<stdin>"};
    std::vector<std::string> path_list;
    int64_t int_max_str_digits = 4300;
    std::vector<std::pair<std::string, std::optional<std::string>>> xoptions;
    std::vector<std::string> warnoptions;
    uint8_t hash_based_pyc_mode = 0;
    std::vector<const PyModuleDef*> module_definitions;
    std::vector<InitHook> init_hooks;
    StartupFlags flags;
    // The fields of the interpreter configuration the record keeps.
    PyInterpreterConfig interp_config = kMainInterpreterConfig;
};

// The path configuration's result.
struct Paths {
    std::string executable;
    std::string base_executable;
    std::string prefix;
    std::string base_prefix;
    std::string exec_prefix;
    std::string base_exec_prefix;
    std::vector<std::string> module_search_paths;
    std::vector<std::string> stdlib_paths;
    std::optional<std::string> stdlib_dir;
    uint32_t stdlib_version_major = 3;
    uint32_t stdlib_version_minor = 14;
    // The site-packages directories found (never put on the search path).
    std::vector<std::string> site_packages;
};

struct PyConfig {
    Settings settings;
    Paths paths;
};

struct InterpreterState {
    PyConfig config;

    uint64_t id = 0;
    bool is_main = false;
    // The OS thread identifier of the thread that built the main interpreter.
    unsigned long main_thread_id = 0;

    // The hash seed the process's string hash key came from.
    uint32_t hash_seed = 0;
    // The process-wide string hash key (SipHash key halves).
    uint64_t hash_k0 = 0;
    uint64_t hash_k1 = 0;
    // The native module definitions importable by name, sorted by name.
    std::vector<const PyModuleDef*> module_registry;

    std::atomic<double> switch_interval{0.005};
    std::atomic<uint32_t> int_max_str_digits{4300};
    // Interpreter-wide: every thread's VirtualMachine reads it.
    std::atomic<uint32_t> recursion_limit{1000};

    // Audit hooks (sys.addaudithook): interpreter-wide, appended under the
    // mutex; readers take a counted copy of the list before calling any.
    RawMutex audit_mutex;
    std::vector<ObjectHeader*> audit_hooks;

    // Trace and profile functions installed for all threads.
    std::atomic<bool> trace_all_threads{false};
    std::atomic<bool> profile_all_threads{false};

    std::atomic<bool> initialized{false};
    // What _interpreters reads: where the interpreter was made (0 unknown,
    // 1 the runtime, 5 _interpreters.create), the count of ID references,
    // whether it is fully built, whether a runner is executing code in it
    // (taken by compare-and-swap), and whether its ID references own it.
    std::atomic<uint8_t> whence{0};
    std::atomic<int64_t> id_refcount{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> running{false};
    std::atomic<bool> requires_idref{false};
    // A decref that found a runner inside leaves the close to it.
    std::atomic<bool> close_pending{false};
    std::atomic<bool> finalizing{false};

    // The threads that run Python code for this interpreter, and the
    // record of stopping them (runtime/lifecycle/thread_state.h).
    ThreadRegistry threads;

    // The atexit registry: owned entries, newest registration first, each a
    // tuple (function, argument values, keyword names or None). Read and
    // changed under the mutex, which is never held while Python code runs.
    RawMutex atexit_mutex;
    std::vector<ObjectHeader*> atexit_entries;

    // The callables of os.register_at_fork, in registration order (owned;
    // never removed). Copied under the mutex, called without it.
    RawMutex fork_handlers_mutex;
    std::vector<ObjectHeader*> fork_before;
    std::vector<ObjectHeader*> fork_after_in_parent;
    std::vector<ObjectHeader*> fork_after_in_child;

    // The configuration it was created with (the main interpreter's from
    // its settings).
    PyInterpreterConfig interp_config;

    // The codec registry (search functions, cache, error handlers) and the
    // warnings state of this interpreter, made by the start-up; codec
    // lookups and warnings read them through `vm.interp`.
    CodecRegistry* codecs = nullptr;
    WarningsState* warnings = nullptr;

    // The collector's state of this interpreter (runtime/gc), made by the
    // start-up with gc_state_create; released with the record.
    GcState* gc_state = nullptr;

    // sys.monitoring (vm/eval/monitoring.h): the state, made on first use,
    // and the two words the run loop reads without its lock.
    std::atomic<MonitoringState*> monitoring{nullptr};
    std::atomic<uint32_t> monitoring_active{0};
    std::atomic<uint64_t> monitoring_version{0};

    InterpreterState() = default;
    ~InterpreterState() {
        codec_registry_destroy(codecs);
        warnings_state_destroy(warnings);
        gc_state_destroy(gc_state);
        monitoring_state_destroy(monitoring.load(std::memory_order_acquire));
    }
};

// The process's main interpreter record, or null before it is built.
InterpreterState* main_interpreter_state();
void set_main_interpreter_state(InterpreterState* state);

}  // namespace dz
