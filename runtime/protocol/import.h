// The native import entry and what it needs from the frames and tracebacks
// of the evaluation loop (installed by the interpreter lifecycle).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/object/core_api.h"

namespace dz {

struct TracebackEntryInfo {
    std::string filename;  // co_filename of the entry's frame
    std::string co_name;
};
struct TracebackOps {
    // The next (inner) entry, or null.
    OwnedRef (*next)(ObjectHeader* tb) = nullptr;
    TracebackEntryInfo (*info)(ObjectHeader* tb) = nullptr;
    // A new entry with tb's frame, offset and line, followed by `next`.
    OwnedRef (*copy_entry)(VirtualMachine& vm, ObjectHeader* tb, OwnedRef next) = nullptr;
    explicit operator bool() const { return next && info && copy_entry; }
};

struct ImportHooks {
    // Of the frame executing on this thread (null when none).
    OwnedRef (*frame_builtins)(VirtualMachine& vm) = nullptr;
    OwnedRef (*frame_globals)(VirtualMachine& vm) = nullptr;
    OwnedRef (*frame_locals)(VirtualMachine& vm) = nullptr;
    // The __import__ function start-up put into builtins.
    OwnedRef (*import_function)(VirtualMachine& vm) = nullptr;
    // sys.flags.verbose != 0.
    bool (*verbose)(VirtualMachine& vm) = nullptr;
    TracebackOps traceback;
};
void set_import_hooks(const ImportHooks& hooks);
// The installed hooks, for a layer that fills only its own entries.
ImportHooks& import_hooks();

// import name (fromlist null or None, level 0 for a plain import).
ObjResult import_module(VirtualMachine& vm, ObjectHeader* name, ObjectHeader* fromlist, uint32_t level);
ObjResult import_module_str(VirtualMachine& vm, std::string_view name);
// A copy of the traceback chain without the import machinery's entries:
// runs ending in _call_with_frames_removed, or all of them when
// `always_trim` (an ImportError). The given entries are left unchanged.
OwnedRef remove_importlib_frames(VirtualMachine& vm, ObjectHeader* tb, bool always_trim);

}  // namespace dz
