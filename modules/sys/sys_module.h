// The sys module: its definition, the exec step that stores its data
// attributes from the interpreter's settings and path configuration, the
// bootstrap standard error stream and the writers error reporting uses.
//
// The start-up makes the module with `make_sys_module` (module_from_def of
// `sys_module_def()` followed by `init_sys_module`), stores it as
// `vm.sys_module`, then adds `modules`, the standard streams, `meta_path`
// and `path_hooks` entries as it installs them. Without an
// `InterpreterState` (`vm.interp` null: tests, the stand-in entry) the
// default settings and an empty path configuration are used.
#pragma once
#include <string>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
struct VirtualMachine;

// The definition of `sys` (method table, doc, exec step = init_sys_module).
const PyModuleDef& sys_module_def();

// Stores every data attribute of sys into `module` (an internal fault when a
// store fails).
void init_sys_module(VirtualMachine& vm, ObjectHeader* module);

// A new sys module with its functions and data attributes; `stderr` and
// `__stderr__` hold a `_BootstrapStderr` until the standard streams replace
// them. The caller stores it in vm.sys_module and sys.modules.
OwnedRef make_sys_module(VirtualMachine& vm);

// A new `sys._BootstrapStderr` instance: a text stream whose write goes
// straight to descriptor 2 (UTF-8, unbuffered, errors ignored).
OwnedRef new_bootstrap_stderr(VirtualMachine& vm);

// A new sys._SandboxStdio over descriptor `fd` (0, 1 or 2): a UTF-8 text
// stream without the file layer, which Python code cannot construct.
OwnedRef new_sandbox_stdio(VirtualMachine& vm, int fd, std::string_view name, std::string_view mode);
ObjectHeader* sandbox_stdio_class();

// sys.stderr, or RuntimeError "lost sys.stderr".
ObjResult sys_stderr(VirtualMachine& vm);
// Calls file.write(text) (looked up as a method); the call's result.
ObjResult write_to_file(VirtualMachine& vm, ObjectHeader* file, std::string_view text);

// The struct-sequence class sys.UnraisableHookArgs (built on first use).
ObjectHeader* unraisable_hook_args_class();

// Process arguments as text, losslessly: valid UTF-8 stays, every other
// byte becomes a lone surrogate U+DC80..U+DCFF (surrogateescape), in the
// WTF-8 form strs hold.
std::string surrogateescape_text(std::string_view bytes);

// The recursion limit of the interpreter (shared by its threads): every
// thread's VirtualMachine copy is refreshed from it when it changes.
void set_interpreter_recursion_limit(VirtualMachine& vm, uint32_t limit);

}  // namespace dz
