// The _thread module: OS threads without a global interpreter lock, locks,
// thread handles, thread-local data and the thread exception hook.
#pragma once

namespace dz {

struct PyModuleDef;
struct VirtualMachine;
extern const PyModuleDef kThreadModuleDef;
// The cross-interpreter modules: _interpreters, _interpqueues.
extern const PyModuleDef kInterpretersModuleDef;
extern const PyModuleDef kInterpqueuesModuleDef;
extern const PyModuleDef kInterpchannelsModuleDef;
// _multiprocessing: SemLock over POSIX named semaphores.
extern const PyModuleDef kMultiprocessingModuleDef;

// Waits for every non-daemon thread started through _thread (other than the
// calling one) to end, then refuses new threads and joins from then on
// (PythonFinalizationError); the process entry runs it before exiting.
void thread_shutdown_wait(VirtualMachine& vm);

// In a forked child: the handles of the parent's other threads are finished
// and dropped, the calling thread is the main thread, every lock is free.
void thread_module_after_fork();

}  // namespace dz
