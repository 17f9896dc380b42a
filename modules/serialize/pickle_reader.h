// The unpickler's payload and the services the load loop (pickle_load.cpp)
// shares with the class (pickle_reader.cpp): the input layer, the memo and
// the resolution of global names. Included by those two files only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

// Input of one unpickler: a file's read/readline/peek, or an in-memory copy.
// `data`/`len` view the bytes fetched last: either `own` (in-memory input)
// or the bytes object `chunk` returned by the file.
struct UnpicklerInput {
    OwnedRef read;      // null for in-memory input
    OwnedRef readline;
    OwnedRef peek;      // dropped for good once a peek call fails
    OwnedRef chunk;     // the bytes object `data` points into (file input)
    std::string own;    // in-memory input
    const char* data = nullptr;
    size_t len = 0;
    size_t pos = 0;         // next unread byte of data
    size_t prefetched = 0;  // bytes at the start of data already consumed from the file
    bool in_frame = false;
    size_t frame_end = 0;

    void set_own(std::string bytes) {
        chunk = OwnedRef();
        own = std::move(bytes);
        data = own.data();
        len = own.size();
        pos = 0;
        prefetched = 0;
        in_frame = false;
    }
};

struct UnpicklerConfig {
    bool initialized = false;
    uint8_t proto = 0;
    bool fix_imports = true;
    std::string encoding = "ASCII";
    std::string errors = "strict";
    OwnedRef buffers;  // iterator over the out-of-band buffers, or null
};

// The memo: a dense vector of slots for the usual small indices, and a
// sorted map for indices far beyond them, so a stream naming index 2**32-1
// costs one entry, not four billion slots. Every entry is an owned
// reference; a null dense slot is empty. The length (what MEMOIZE uses) is
// one past the highest index written.
struct UnpicklerMemo {
    std::vector<ObjectHeader*> dense;
    std::map<uint64_t, ObjectHeader*> sparse;

    UnpicklerMemo() = default;
    UnpicklerMemo(UnpicklerMemo&& o) noexcept : dense(std::move(o.dense)), sparse(std::move(o.sparse)) {}
    UnpicklerMemo& operator=(UnpicklerMemo&& o) noexcept {
        std::swap(dense, o.dense);
        std::swap(sparse, o.sparse);
        return *this;
    }
    ~UnpicklerMemo() { release_all(); }

    uint64_t length() const {
        uint64_t n = dense.size();
        if (!sparse.empty()) n = std::max<uint64_t>(n, sparse.rbegin()->first + 1);
        return n;
    }
    // A new reference to the value at `index`, or null.
    OwnedRef get(uint64_t index) const;
    // Stores `value` (taken over) at `index`; the displaced value is put into
    // `old` for the caller to release outside any lock. False when memory
    // for the slot is not there (nothing changed).
    bool put(uint64_t index, OwnedRef value, OwnedRef& old);
    // Moves every reference into `out`.
    void drain(std::vector<ObjectHeader*>& out);
    void release_all();
    // New references to the filled slots, increasing index.
    std::vector<std::pair<uint64_t, OwnedRef>> snapshot() const;
    // A copy holding a new reference to every value.
    UnpicklerMemo copy() const;
};

struct PyUnpickler {
    static const ObjectVTable vtable;
    RawMutex state_lock;  // held for __init__ and for a whole load (try-only)
    UnpicklerInput input;
    mutable RwLock memo_lock;
    UnpicklerMemo memo;
    mutable RwLock config_lock;
    UnpicklerConfig config;
};

struct VirtualMachine;

// ---- the input layer (the state lock is held) ----
// n bytes, or "pickle data was truncated" / the frame error / the file's
// errors. The view stays valid until the next read.
CallResult<std::string_view> unpickler_read(VirtualMachine& vm, UnpicklerInput& in, size_t n);
// One line with its line feed.
CallResult<std::string_view> unpickler_readline(VirtualMachine& vm, UnpicklerInput& in);
// Consumes from the file the bytes used but not yet consumed.
VoidResult unpickler_sync(VirtualMachine& vm, UnpicklerInput& in);

// ---- the memo (each takes the memo lock for one access) ----
OwnedRef unpickler_memo_get(PyUnpickler& u, uint64_t index);
VoidResult unpickler_memo_put(VirtualMachine& vm, PyUnpickler& u, uint64_t index, ObjectHeader* value);
// MEMOIZE: stores at the memo's length.
VoidResult unpickler_memoize(VirtualMachine& vm, PyUnpickler& u, ObjectHeader* value);

// The find_class routine of the class (audit, old names, dotted names).
ObjResult unpickler_find_class(VirtualMachine& vm, PyUnpickler& u, ObjectHeader* module, ObjectHeader* name);

// The load loop on an unpickler whose state lock the caller holds; `self` is
// the instance (for the hooks), `hooks_from_instance` whether its hooks are
// to be looked up on it (false for the module functions' private instance).
ObjResult unpickler_load_locked(VirtualMachine& vm, ObjectHeader* self, PyUnpickler& u, bool hooks_from_instance);

// The texts of the default persistent_load.
inline constexpr std::string_view kNoPersistentLoad =
    "A load persistent id instruction was encountered, but no persistent_load function was specified.";

}  // namespace dz
