// The process-wide start-up statics: interpreter identifiers, the registry
// of live interpreters, the blocking hook and the TLS provider hook.
#include "runtime/lifecycle/runtime_registry.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"

namespace dz {

// A wait inside one of the lock library's locks (defined with the thread
// states): like quiescent_detach for stops of the world, but the thread keeps
// its deferred-free observation (it is inside an instruction and may hold
// values it did not count) and attaching again reports no quiescent state.
// Ended by quiescent_attach.
void quiescent_detach_in_lock_wait();

namespace {

// One registry entry: a weak reference to the interpreter's record and the
// word copied from it at registration (its identifier).
struct RegistryEntry {
    std::weak_ptr<InterpreterState> state;
    uint64_t word = 0;
};

struct RuntimeRecord {
    std::atomic<uint64_t> next_id{0};
    std::atomic<int64_t> main_id{-1};
    // The runtime's global lock, taken before the registry's own lock.
    std::mutex global_lock;
    std::mutex registry_lock;
    std::unordered_map<uint64_t, RegistryEntry> registry;
};

RuntimeRecord& runtime_record() {
    static RuntimeRecord* r = new RuntimeRecord();  // lives for the process
    return *r;
}

// Whether the lock wait in progress on this thread detached (lock waits do
// not nest: the lock library never calls its hooks from inside a hook).
thread_local bool t_wait_detached = false;

// Detaches whenever the thread has a thread state, also one that has left its
// interpreter and not yet released the state (the end of a `_thread` thread):
// such a thread still counts in a stop of the world, so its lock waits must
// not keep it attached. A thread without a state is left alone by
// quiescent_detach.
void before_lock_wait() {
    t_wait_detached = true;
    quiescent_detach_in_lock_wait();
}

void after_lock_wait() {
    if (!t_wait_detached) return;
    t_wait_detached = false;
    quiescent_attach();
}

std::atomic<OSSL_PROVIDER*> g_default_provider{nullptr};

}  // namespace

uint64_t next_interpreter_id() { return runtime_record().next_id.fetch_add(1); }

int64_t main_interpreter_id() { return runtime_record().main_id.load(); }

void register_interpreter(const std::shared_ptr<InterpreterState>& state) {
    RuntimeRecord& r = runtime_record();
    std::lock_guard<std::mutex> g(r.global_lock);
    std::lock_guard<std::mutex> reg(r.registry_lock);
    std::erase_if(r.registry, [](const auto& item) { return item.second.state.expired(); });
    r.registry[state->id] = RegistryEntry{state, state->id};
}

std::shared_ptr<InterpreterState> registered_interpreter(uint64_t id) {
    RuntimeRecord& r = runtime_record();
    std::lock_guard<std::mutex> reg(r.registry_lock);
    auto it = r.registry.find(id);
    return it == r.registry.end() ? nullptr : it->second.state.lock();
}

std::vector<std::shared_ptr<InterpreterState>> registered_interpreters() {
    RuntimeRecord& r = runtime_record();
    std::vector<std::shared_ptr<InterpreterState>> out;
    std::lock_guard<std::mutex> reg(r.registry_lock);
    out.reserve(r.registry.size());
    for (const auto& item : r.registry)
        if (std::shared_ptr<InterpreterState> s = item.second.state.lock()) out.push_back(std::move(s));
    return out;
}

size_t registered_interpreter_count() {
    RuntimeRecord& r = runtime_record();
    std::lock_guard<std::mutex> reg(r.registry_lock);
    return r.registry.size();
}

void enrol_interpreter(const std::shared_ptr<InterpreterState>& state) {
    if (state->is_main) {
        int64_t unset = -1;
        runtime_record().main_id.compare_exchange_strong(unset, static_cast<int64_t>(state->id));
    }
    // The registry's locks are plain mutexes: a thread that would wait for
    // them holds no attachment meanwhile.
    struct Args {
        const std::shared_ptr<InterpreterState>* state;
    } args{&state};
    run_blocking([](void* a) { register_interpreter(*static_cast<Args*>(a)->state); }, &args);
}

void run_blocking(void (*fn)(void*), void* arg) {
    if (!current_vm()) {
        fn(arg);
        return;
    }
    quiescent_detach();
    fn(arg);
    quiescent_attach();
}

void install_blocking_hook() {
    static std::once_flag once;
    std::call_once(once, [] { set_lock_wait_hooks({&before_lock_wait, &after_lock_wait}); });
}

void tls_provider_hook(VirtualMachine&) {
    if (g_default_provider.load(std::memory_order_acquire)) return;
    // The library is initialised without the system configuration file: it
    // may name other providers than the default one (and reading it took
    // 2-10 ms of every start-up). The default provider is loaded once for
    // the process and kept, so every later TLS or digest context finds it.
    // A failure leaves the library's own choice in place.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    OSSL_PROVIDER* p = OSSL_PROVIDER_try_load(nullptr, "default", 1);
    OSSL_PROVIDER* expected = nullptr;
    if (p && !g_default_provider.compare_exchange_strong(expected, p)) OSSL_PROVIDER_unload(p);
}

bool tls_default_provider_loaded() { return g_default_provider.load(std::memory_order_acquire) != nullptr; }

}  // namespace dz

namespace dz {

void runtime_registry_after_fork() {
    RuntimeRecord& r = runtime_record();
    new (&r.global_lock) std::mutex();
    new (&r.registry_lock) std::mutex();
}

}  // namespace dz
