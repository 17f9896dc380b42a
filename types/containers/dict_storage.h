// The insertion-ordered hash table behind every dict and every set table.
//
// An index table of signed 64-bit slots (-1 empty, -2 deleted, otherwise the
// position of an entry) whose length is a power of two, at least 8, over an
// entry vector in insertion order. A removed entry stays in the vector, with
// its key and value taken out, until the next rebuild. Set tables use the
// same storage with null values; an entry is live while its key is set.
//
// Readers take the lock shared, writers exclusive. No lock is held while
// Python code runs: lookups release it around key comparisons and re-check
// what they saw afterwards; writers re-validate under the exclusive lock and
// start over when the table changed meanwhile.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

using DictIndex = int32_t;

struct DictEntry {
    int64_t hash;
    uint32_t index;       // the index slot that refers to this entry
    ObjectHeader* key;    // owned; null once removed
    ObjectHeader* value;  // owned; null once removed (always null in set tables)
};

// Shape snapshot: any insertion or removal of a key changes at least one of
// the four numbers; a value replacement changes none.
struct DictSize {
    uint32_t indices_size = 0;
    uint32_t entries_size = 0;
    uint32_t used = 0;
    uint32_t filled = 0;
    bool operator==(const DictSize&) const = default;
};

struct DictStorage {
    mutable RwLock lock;
    // Entry positions by hash slot; -1 empty, -2 a removed entry. 32 bits
    // suffice: a table never holds more than 2**31 - 1 entries.
    std::vector<DictIndex> indices;
    std::vector<DictEntry> entries;
    uint32_t used = 0;    // live entries
    uint32_t filled = 0;  // index slots that are not empty
    std::atomic<uint32_t> keys_version{0};
    // Set once on the instance dict of an interpreter's builtins module:
    // stores into it are counted as rare events.
    std::atomic<bool> builtins_namespace{false};
    // Bumped (under the exclusive lock) by every insertion of a key, removal,
    // move, rebuild and clear: a writer that finds the number a lookup ended
    // with acts on the state that lookup saw.
    uint64_t version = 0;
    // Bumped (under the exclusive lock) whenever the index table is rebuilt
    // or replaced: a lookup that released the lock can keep its place in the
    // probe sequence only while this stays the same.
    uint64_t rebuilds = 0;

    DictStorage();
    // Moves the contents; the lock of the new storage starts free. Only for
    // storage no other thread can see yet.
    DictStorage(DictStorage&& o) noexcept;
    DictStorage& operator=(DictStorage&&) = delete;
    ~DictStorage();

    // Caller holds the lock (either mode).
    DictSize shape() const {
        return DictSize{static_cast<uint32_t>(indices.size()),
                        static_cast<uint32_t>(entries.size()), used, filled};
    }
};

// Where a lookup ended.
struct DictProbe {
    bool found = false;
    uint32_t slot = 0;    // found: the entry's slot; else the slot for an insertion
    uint32_t entry = 0;   // found: the entry's position
    int64_t seen = -1;    // not found: what the insertion slot held (-1 or -2)
    uint64_t version = 0; // storage version when the outcome was reached
};

// ---- lookups (no lock held on entry or exit) ------------------------------------

// Any key with its hash. Found: the value (new reference; null for set
// tables); absent: null; or the error of a key comparison.
ObjResult dict_lookup_eq(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash);
// The key's hash: the cached one of an exact str, else object_hash.
CallResult<int64_t> dict_key_hash(VirtualMachine& vm, ObjectHeader* key);
// object_hash of the key, then dict_lookup_eq.
ObjResult dict_lookup_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key);
// The lookup outcome for any key (found flag, slot, entry) and, when found
// and `value` is given, the value.
CallResult<bool> dict_probe_key(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                int64_t hash, DictProbe& out, OwnedRef* value = nullptr);
// True when the key is present; errors of hashing and comparison pass on.
CallResult<bool> dict_storage_contains(VirtualMachine& vm, DictStorage& s, ObjectHeader* key);

// ---- changes ----------------------------------------------------------------------

// Insert or replace. Returns the replaced value (to be released by the
// caller, outside any lock) or null when a new entry was added.
ObjResult dict_store(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash,
                     ObjectHeader* value);
// Insert only when absent (set tables: value null). True when added.
CallResult<bool> dict_insert_if_absent(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                       int64_t hash, ObjectHeader* value);
// setdefault: the present value, or `dflt` after inserting it (new reference).
ObjResult dict_setdefault_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                 int64_t hash, ObjectHeader* dflt);
// Removes the key. Found: true and, when `removed_value` is given, the value
// moves into it; absent: false.
CallResult<bool> dict_remove_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                    int64_t hash, OwnedRef* removed_value = nullptr);
// Under the exclusive lock, before a new entry is added: makes room for it
// in the entry vector, allocating nothing afterwards. False when memory ran
// out (the caller raises MemoryError); the storage is unchanged then.
bool dict_room_for_insert(DictStorage& s) noexcept;
// Under the exclusive lock, after `dict_room_for_insert`: appends an entry at
// a slot found by a lookup, growing the index table when it gets two thirds
// full (a growth without memory leaves the table as it is). Takes over the
// references to key and value. Returns the new entry's position.
uint32_t dict_insert_entry(DictStorage& s, uint32_t slot, int64_t hash, ObjectHeader* key,
                           ObjectHeader* value);
// Empties the storage (8 free slots); the old keys and values are released
// after the lock is released.
void dict_storage_clear(DictStorage& s);
// The same for the collector's clear step: the references are moved into `out`.
void dict_storage_clear_into(DictStorage& s, std::vector<ObjectHeader*>& out);
// Takes out the newest live entry: key, value (value null for set tables).
// False when empty.
bool dict_pop_last(DictStorage& s, OwnedRef& key, OwnedRef& value, int64_t* hash = nullptr);
// Moves the entry of `key` to the end of the entry order (`last`) or to its
// front, keeping the stored key object and the value. False when the key is
// absent; errors of key comparisons and MemoryError pass on.
CallResult<bool> dict_move_entry(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash,
                                 bool last);

// ---- walks and copies ----------------------------------------------------------------

// The live entry at or after `pos`: key and value as new references and the
// position after it; false at the end. One shared-lock hold per call.
bool dict_next_entry(const DictStorage& s, uint32_t& pos, OwnedRef* key, OwnedRef* value,
                     int64_t* hash = nullptr);
// Structural copy (same index table and entry layout) taken under the
// source's shared lock.
void dict_copy_into(const DictStorage& src, DictStorage& dst);
uint32_t dict_storage_len(const DictStorage& s);
DictSize dict_storage_shape(const DictStorage& s);

// Unsigned probe start: |h| computed without overflow for the most negative
// hash.
inline uint64_t dict_perturb_start(int64_t h) {
    uint64_t u = static_cast<uint64_t>(h);
    return h < 0 ? (~u + 1) : u;
}

}  // namespace dz
