// The atexit module and the run of its registry at interpreter
// finalisation.
#pragma once

namespace dz {

struct PyModuleDef;
struct VirtualMachine;
extern const PyModuleDef kAtexitModuleDef;

// Runs the interpreter's atexit callbacks: takes every entry out of the
// registry (callbacks registered meanwhile are not run by this run), then
// calls them newest registration first with their stored arguments. A
// callback that raises is reported through sys.unraisablehook ("Exception
// ignored in atexit callback " and the function's repr); a SystemExit also
// drops the remaining entries uncalled. Never raises. Finalisation calls it
// after threading._shutdown; atexit._run_exitfuncs() calls it on demand.
void run_atexit_callbacks(VirtualMachine& vm);

}  // namespace dz
