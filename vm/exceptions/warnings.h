// The warnings machinery: the interpreter's warnings state (filter list,
// once-registry, default action, filters version, the module lock), issuing
// a warning through the filters and the per-module registries, and showing
// it through warnings._showwarnmsg or the one-line fallback on stderr.
//
// Native code warns through warn / warn_str; the _warnings module
// (modules/warnings) publishes the state and offers warn / warn_explicit to
// Python code. When the pure-Python `warnings` module is loaded, its
// attributes `filters`, `defaultaction` and `onceregistry` take the place of
// the state's own objects.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;
struct InterpreterFrame;

struct WarningsState {
    OwnedRef filters;         // list of 5-tuples
    OwnedRef once_registry;   // dict
    OwnedRef default_action;  // str
    // Incremented on every change of the filter list: every registry whose
    // "version" differs is stale.
    std::atomic<uint32_t> filters_version{0};

    // The module lock of _warnings._acquire_lock / _release_lock: recursive,
    // owned by one thread at a time.
    RawMutex lock;
    std::atomic<uintptr_t> lock_owner{0};  // thread token of the holder, 0: free
    uint32_t lock_depth = 0;               // written only by the holder
    // The `_warnings_context` variable of the _warnings module: made on the
    // module's first execution in the interpreter (None when that failed)
    // and kept for the interpreter's life.
    RawMutex context_var_lock;
    OwnedRef context_var;
};

// The warnings state of the interpreter `vm` runs for (`InterpreterState::
// warnings`; code without an interpreter shares one made on first use).
WarningsState& warnings_state(VirtualMachine& vm);
// A new state with the default filters (the five filters hide
// DeprecationWarning outside __main__, PendingDeprecationWarning,
// ImportWarning and ResourceWarning), an empty once-registry and the
// action "default". The start-up makes one per interpreter.
WarningsState* warnings_state_create(VirtualMachine& vm);
// Releases the state's objects (the interpreter is being finalised).
void warnings_state_clear(WarningsState* st);
void warnings_state_destroy(WarningsState* st);

// The module lock: acquiring is re-entrant for the holding thread and waits
// while another thread holds it. Releasing by a thread that does not hold
// it gives RuntimeError "cannot release un-acquired lock".
void warnings_lock_acquire(WarningsState& st);
VoidResult warnings_lock_release(VirtualMachine& vm, WarningsState& st);

// Charges the warning to a frame `stacklevel` levels up (skipping frames of
// files under `skip_prefixes`, a tuple of str or null) and issues it.
// `category` null: the message's class when it is a Warning, else
// UserWarning. The error is the warning itself when a filter says "error".
VoidResult warn_with_stack_level(VirtualMachine& vm, ObjectHeader* message, ObjectHeader* category,
                                 int32_t stacklevel, ObjectHeader* source, ObjectHeader* skip_prefixes);

// Issues a warning at a given place. `module` null: derived from the file
// name; None: the warning is dropped. `registry` null or None: no registry.
VoidResult warn_explicit(VirtualMachine& vm, ObjectHeader* category, ObjectHeader* message,
                         ObjectHeader* filename, uint32_t lineno, ObjectHeader* module, ObjectHeader* registry,
                         ObjectHeader* source);

// While one lives, DeprecationWarnings issued on this thread are dropped
// before any filter sees them: native code that calls a deprecated Python
// function on its own behalf uses it so that only a program's own calls warn.
struct QuietDeprecations {
    QuietDeprecations();
    ~QuietDeprecations();
    QuietDeprecations(const QuietDeprecations&) = delete;
    QuietDeprecations& operator=(const QuietDeprecations&) = delete;
};

// The native code's way to warn: a text or str message of a category.
VoidResult warn(VirtualMachine& vm, ObjectHeader* category, std::string_view text, int32_t stacklevel);
VoidResult warn_str(VirtualMachine& vm, ObjectHeader* category, ObjectHeader* message, int32_t stacklevel);

// An attribute of the loaded `warnings` module (imported first when
// `try_import`), or null.
OwnedRef get_warnings_attr(VirtualMachine& vm, std::string_view name, bool try_import);

// A frame of the import machinery's bootstrap (its file name holds both
// "importlib" and "_bootstrap").
bool is_internal_frame(const InterpreterFrame* frame);

// ---- bookkeeping routines ----------------------------------------------------------
// Whether `key` was already shown under the registry's filters version; a
// stale registry is cleared and stamped with the current version. With
// `set`, a key not yet shown is recorded.
CallResult<bool> already_warned(VirtualMachine& vm, ObjectHeader* registry, ObjectHeader* key, bool set);
// already_warned with the key (text, category), recording it.
CallResult<bool> update_registry(VirtualMachine& vm, ObjectHeader* registry, ObjectHeader* text,
                                 ObjectHeader* category);
// Whether a filter pattern (None, an exact str, or an object with a match
// method) matches the text.
CallResult<bool> check_matched(VirtualMachine& vm, ObjectHeader* pattern, ObjectHeader* text);
// The line a frame is at: its first line before it starts; -1 when the
// instruction has no line.
int32_t frame_current_line(const InterpreterFrame* frame);
// Writes the text to sys.stderr, or to descriptor 2 when that fails.
void write_stderr_fallback(VirtualMachine& vm, std::string_view text);

// Installs warn() as the warning service of the object core (the
// DeprecationWarnings of __index__ / __float__ / __complex__ results and
// the like).
void install_core_warning_service();

}  // namespace dz
