// The _imp native module: what the frozen import machinery cannot do in
// Python (frozen and native modules, the hash of hash-based compiled files,
// file names of code objects, the process-wide import lock).
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kImpModuleDef;

// The process-wide reentrant import lock (also taken around fork).
void import_lock_acquire();
// False when the calling thread does not hold it.
bool import_lock_release();
bool import_lock_held();
// In a forked child: a lock held by a vanished thread becomes free; one held
// by the calling thread stays held.
void import_lock_after_fork();

}  // namespace dz
