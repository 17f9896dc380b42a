// The _signal module: Python-level signal handlers over the signal core
// (runtime/signals), the signal constants, timers and masks.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSignalModuleDef;

struct VirtualMachine;
// In a forked child: the calling thread, now the main thread, holds the
// signal-handler table and the queue of pending calls.
void signal_table_after_fork(VirtualMachine& vm);

}  // namespace dz
