// The process-wide start-up statics: the runtime record of interpreters
// (identifiers, the main interpreter, the registry of live interpreters),
// the blocking hook under which lock waits run, and the TLS provider init
// hook.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace dz {

struct InterpreterState;
struct VirtualMachine;

// The next interpreter identifier (0 for the first interpreter built).
uint64_t next_interpreter_id();
// The main interpreter's identifier, -1 until enrol_interpreter sets it.
int64_t main_interpreter_id();

// Enters `state` in the registry of interpreters under its identifier
// (replacing an entry of the same identifier), after removing the entries
// whose interpreter no longer exists. The registry holds weak references.
void register_interpreter(const std::shared_ptr<InterpreterState>& state);
// The live interpreter registered under `id` (null when none or gone).
std::shared_ptr<InterpreterState> registered_interpreter(uint64_t id);
// Every interpreter of the registry that still exists, counted, in no
// particular order.
std::vector<std::shared_ptr<InterpreterState>> registered_interpreters();
// The number of entries in the registry (gone interpreters included until
// the next registration purges them).
size_t registered_interpreter_count();
// In a forked child: the runtime's locks, which a vanished thread may have
// held, are free again.
void runtime_registry_after_fork();

// For the main interpreter: sets the main-interpreter identifier when it is
// still unset; then registers the interpreter. A thread attached to an
// interpreter detaches around the registration.
void enrol_interpreter(const std::shared_ptr<InterpreterState>& state);

// The blocking hook: runs fn(arg) detached from the interpreter the calling
// thread has entered (attached again afterwards), or directly when it has
// entered none.
void run_blocking(void (*fn)(void*), void* arg);
// Installs the blocking hook as the lock library's wait hooks, once per
// process: a thread that waits for a lock held elsewhere waits detached.
void install_blocking_hook();

// The TLS provider init hook: makes the TLS library's default cryptography
// provider the process-wide one. Never stops the start-up.
void tls_provider_hook(VirtualMachine& vm);
// Whether the hook has loaded the default provider.
bool tls_default_provider_loaded();

}  // namespace dz
