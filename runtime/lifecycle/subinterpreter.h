// Sub-interpreters: their configuration, their creation from a running
// interpreter, the process-wide table that keeps them, and their release.
//
// Creation and finalisation run the start-up's construction, bootstrap and
// teardown (main/), which sit above the native modules; the start-up lends
// them to this layer through `set_interpreter_lifecycle_hooks` when it
// builds the main interpreter, so native modules (`_interpreters`) reach
// everything here without linking the start-up.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/result.h"
#include "runtime/object/vm.h"

namespace dz {

// An interpreter: its counted record and the VirtualMachine of the thread
// that built it (the record the sub-interpreter table keeps).
struct Interpreter {
    std::shared_ptr<InterpreterState> state;
    std::unique_ptr<VirtualMachine> vm;
};

// ---- configuration ----------------------------------------------------------------------

// The preset of a name: "isolated" (also "", "default" and no name),
// "legacy" or "empty"; any other name is ValueError
// "unsupported config name '<name>'".
CallResult<PyInterpreterConfig> named_interpreter_config(VirtualMachine& vm, std::string_view name);
// Applies a dict of settings to `config`. Without `overrides_only` all seven
// keys must be present ("missing config key: <key>"); flags must be True or
// False ("invalid config type: <key>"); gil a str naming a mode; other keys
// are refused ("config dict has <n> extra item(s) (<repr>)"). The record may
// be partly changed when an error is returned.
VoidResult apply_config_dict(VirtualMachine& vm, PyInterpreterConfig& config, ObjectHeader* dict,
                             bool overrides_only);
// `create`'s config argument: null or None gives "isolated", a str names a
// preset, any other object's `__dict__` is applied in full.
CallResult<PyInterpreterConfig> parse_interpreter_config(VirtualMachine& vm, ObjectHeader* obj);

// InterpreterError (base Exception, module "concurrent.interpreters"), made
// once for the process on first use, and an instance with `msg`.
ObjectHeader* interpreter_error_class(VirtualMachine& vm);
PyErr new_interpreter_error(VirtualMachine& vm, std::string_view msg);

// ---- creation and release -----------------------------------------------------------------

// The start-up's part of an interpreter's life: `build` constructs and
// bootstraps a sub-interpreter for `caller` (the thread has no interpreter
// attached meanwhile; it returns with the new one attached), `finalize` is
// the interpreter teardown that returns an exit status.
struct InterpreterLifecycleHooks {
    Interpreter (*build)(VirtualMachine& caller, const PyInterpreterConfig& config) = nullptr;
    int (*finalize)(VirtualMachine& vm, ObjectHeader* exc) = nullptr;
};
void set_interpreter_lifecycle_hooks(const InterpreterLifecycleHooks& hooks);

struct CreatedInterpreter {
    Interpreter interp;  // empty on failure
    std::string error;   // the failure's text (for the caller to raise)
};
// Builds a sub-interpreter from `caller`'s configuration (paths, module
// registry, hash key) with its own modules, codec registry, warnings state
// and collector state, and its `__main__`. The calling thread is attached to
// no interpreter while it is built and to the one it ran before afterwards.
CreatedInterpreter create_interpreter(VirtualMachine& caller, const PyInterpreterConfig& config);

// Makes `__main__` (its dict holding `__builtins__`) and stores it in
// sys.modules; used for the main program and for every sub-interpreter.
ObjResult create_main_module(VirtualMachine& vm);

// Releases the record's objects (builtins, sys, the import machinery, the
// codec registry's and warnings state's references) and the thread's state
// in the interpreter, then the VirtualMachine and its count of the record;
// the last count frees the record. Runs after finalisation.
void release_vm(Interpreter& interp);

// ---- the sub-interpreter table ------------------------------------------------------------

// One entry: the interpreter and the two words its creator passes with it.
struct SubinterpreterEntry {
    Interpreter interp;
    uintptr_t word0 = 0;
    uintptr_t word1 = 0;
};
struct SubinterpreterTable;
// The process-wide table (identifier to entry), made empty on first use.
SubinterpreterTable& subinterpreter_table();

// Stores the interpreter under its identifier, releasing (finalised first)
// one stored there before; returns the identifier.
uint64_t add_subinterpreter(Interpreter interp, uintptr_t word0 = 0, uintptr_t word1 = 0);
// Removes the entry and finalises the interpreter on the calling thread,
// outside the table's mutex, then releases it; false when unknown.
bool close_subinterpreter(uint64_t id);
// The identifiers other than `id`, ascending.
std::vector<uint64_t> list_other_subinterpreters(uint64_t id);
// The VirtualMachine stored under `id` (null when none); valid until the
// entry is closed.
VirtualMachine* find_subinterpreter(uint64_t id);

}  // namespace dz
