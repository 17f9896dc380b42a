// The start-up of the process: reading the program, building and
// bootstrapping the main interpreter, running the program as __main__ and
// finalising the interpreter into an exit status.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/subinterpreter.h"
#include "runtime/object/result.h"

namespace dz {

// The largest program accepted on standard input (64 MiB).
constexpr size_t kMaxProgramBytes = 0x4000000;

enum class ProgramRead { Ok, Failed, Empty, TooLong };
// Reads descriptor `fd` to its end, at most kMaxProgramBytes + 1 bytes.
ProgramRead read_program(int fd, std::string& out);
// The one-line diagnostic of a refused read (without the line end).
std::string program_read_message(ProgramRead r);

// How the program bytes are meant: a marshalled value (its first byte is a
// marshal type code with the reference flag, which UTF-8 text never starts
// with), source text, or neither (a first byte that is neither).
enum class PayloadKind { Marshalled, Source, Neither };
PayloadKind classify_payload(std::string_view bytes);

// The removed environment variables, in removal order.
void clean_environment();

// The settings the process entry fills (argv ["<stdin>"], 4300 digits, the
// default flags, the native module definitions and the init hooks).
Settings default_settings();

// Builds the main interpreter from the settings (path configuration, module
// registry, hash key, the init hooks) and bootstraps it; its record and the
// main thread's VirtualMachine (the registry of interpreters holds the
// record weakly). It also lends the construction and the teardown to
// sub-interpreter creation (set_interpreter_lifecycle_hooks). Failures end
// the process (status 70 for a missing or failed library).
Interpreter build_interpreter(Settings settings);

// A sub-interpreter built for `caller` (the thread attached to no
// interpreter): copies of the caller's configuration and module registry,
// its hash key, its own codec registry, warnings state, collector state and
// identifier, 4300 digits, the fixed switch interval, `config`; no init
// hooks. Bootstrapped; returns with the thread attached to it.
Interpreter build_subinterpreter(VirtualMachine& caller, const PyInterpreterConfig& config);

// Makes __main__, imports warnings and site, reorders sys.path, runs the
// program bytes in __main__ and flushes the standard streams. Returns the
// exception that ended the program (null: none).
OwnedRef run_main_program(VirtualMachine& vm, std::string_view program);

// Moves the entries of sys.path that equal an entry of the interpreter's
// `stdlib_paths` to its front, both groups keeping their order; a sys.path
// that is missing or not a list is left alone.
void reorder_sys_path(VirtualMachine& vm);

// A new dict holding the builtins module's entries except exec, eval and
// compile, stored as __main__'s "__builtins__".
void restrict_main_builtins(VirtualMachine& vm, ObjectHeader* globals);

// The exit status of a program that ended with `exc` (null: normally):
// runs the shut-down steps (threading._shutdown, atexit callbacks, module
// teardown) and flushes the standard streams. The process status is the
// low 8 bits.
int finalize_interpreter(VirtualMachine& vm, ObjectHeader* exc);

// The status a SystemExit gives (writing a non-int code to sys.stderr).
int system_exit_status(VirtualMachine& vm, ObjectHeader* exc);

}  // namespace dz
