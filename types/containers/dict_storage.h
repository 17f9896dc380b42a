// The insertion-ordered hash table behind every dict and every set table.
//
// An index table of signed slots (-1 empty, -2 deleted, otherwise the
// position of an entry; 1, 2 or 4 bytes wide by the table's length) whose
// length is a power of two, at least 8, over an entry vector in insertion
// order, both in one block (see DictEntries). A removed entry stays in the
// vector, with its key and value taken out, until the next rebuild. Set
// tables use the same storage with null values; an entry is live while its
// key is set.
//
// Readers take the lock shared, writers exclusive. No lock is held while
// Python code runs: lookups release it around key comparisons and re-check
// what they saw afterwards; writers re-validate under the exclusive lock and
// start over when the table changed meanwhile.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

using DictIndex = int32_t;

struct DictEntry {
    int64_t hash;
    ObjectHeader* key;    // owned; null once removed
    ObjectHeader* value;  // owned; null once removed (always null in set tables)
};
static_assert(sizeof(DictEntry) == 8 + 2 * sizeof(void*), "16 bytes on 32-bit targets, 24 on 64-bit ones");

// Shape snapshot: any insertion or removal of a key changes at least one of
// the four numbers; a value replacement changes none.
struct DictSize {
    uint32_t indices_size = 0;
    uint32_t entries_size = 0;
    uint32_t used = 0;
    uint32_t filled = 0;
    bool operator==(const DictSize&) const = default;
};

// The entry vector of a storage, in insertion order. It lives in one block
// with the storage's index table: the slots come first (a power-of-two
// count, each as wide as the table's entry positions need: one byte up to
// 128 slots, two up to 32768, four above), then room for `capacity()`
// entries. `ent_` points at the entries; slot i is the (i + 1)th below it
// (see DictStorage::slot). A storage with no entries yet shares one static
// block of 8 empty slots and no room (capacity 0); nothing is ever written
// into it. Only the storage routines (dict_storage.cpp) change the fields.
class DictEntries {
public:
    DictEntries() = default;
    DictEntries(const DictEntries&) = delete;
    DictEntries& operator=(const DictEntries&) = delete;

    size_t size() const { return count_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return count_ == 0; }
    DictEntry& operator[](size_t i) { return ent_[i]; }
    const DictEntry& operator[](size_t i) const { return ent_[i]; }
    DictEntry& back() { return ent_[count_ - 1]; }
    DictEntry* begin() { return ent_; }
    DictEntry* end() { return ent_ + count_; }
    const DictEntry* begin() const { return ent_; }
    const DictEntry* end() const { return ent_ + count_; }

    DictEntry* ent_ = nullptr;
    uint32_t count_ = 0;  // entries in the vector, removed ones included
    uint32_t cap_ = 0;    // room in the block
};

struct DictStorage {
    mutable RwLock lock;
    uint32_t used = 0;    // live entries
    uint32_t filled = 0;  // index slots that are not empty
    std::atomic<uint32_t> keys_version{0};
    // Bumped (under the exclusive lock) whenever the index table is rebuilt
    // or replaced: a lookup that released the lock can keep its place in the
    // probe sequence only while this stays the same.
    uint32_t rebuilds = 0;
    // Set once on the instance dict of an interpreter's builtins module:
    // stores into it are counted as rare events.
    std::atomic<bool> builtins_namespace{false};
    // Entries the first block makes room for (set on a new instance dict,
    // which usually holds a few attributes); 0: as many as the index table
    // takes before it grows. Caller holds the lock to read it after the
    // storage is shared.
    uint8_t first_room = 0;
    // log2 of the number of index slots (at least 3).
    uint8_t slots_log2 = 3;
    // Entry positions by hash slot (-1 empty, -2 a removed entry; at most
    // 2**31 - 1 entries) and the entries, in one block.
    DictEntries entries;
    // Bumped (under the exclusive lock) by every insertion of a key, removal,
    // move, rebuild and clear: a writer that finds the number a lookup ended
    // with acts on the state that lookup saw.
    uint64_t version = 0;

    DictStorage();
    // Moves the contents; the lock of the new storage starts free. Only for
    // storage no other thread can see yet.
    DictStorage(DictStorage&& o) noexcept;
    DictStorage& operator=(DictStorage&&) = delete;
    ~DictStorage();

    // ---- the index table (lock held, either mode) ----
    size_t slot_count() const { return size_t(1) << slots_log2; }
    // Bytes per slot for a table of 2**log2 slots.
    static constexpr uint32_t slot_width(uint32_t log2) { return log2 <= 7 ? 1 : log2 <= 15 ? 2 : 4; }
    // The largest entry position the slots can hold.
    uint32_t max_position() const {
        return slots_log2 <= 7 ? 0x7F : slots_log2 <= 15 ? 0x7FFF : 0x7FFFFFFF;
    }
    // Slot i lies i + 1 places below the entries (the slots are stored from
    // the top of their area down), so that it is found from the entries'
    // address without the table's size.
    [[gnu::always_inline]] DictIndex slot(size_t i) const {
        const ptrdiff_t at = -1 - static_cast<ptrdiff_t>(i);
        if (slots_log2 <= 7) return reinterpret_cast<const int8_t*>(entries.ent_)[at];
        if (slots_log2 <= 15) return reinterpret_cast<const int16_t*>(entries.ent_)[at];
        return reinterpret_cast<const int32_t*>(entries.ent_)[at];
    }
    // v is -1, -2 or a position up to max_position(). Never on the static
    // empty block.
    [[gnu::always_inline]] void set_slot(size_t i, DictIndex v) {
        const ptrdiff_t at = -1 - static_cast<ptrdiff_t>(i);
        if (slots_log2 <= 7)
            reinterpret_cast<int8_t*>(entries.ent_)[at] = static_cast<int8_t>(v);
        else if (slots_log2 <= 15)
            reinterpret_cast<int16_t*>(entries.ent_)[at] = static_cast<int16_t>(v);
        else
            reinterpret_cast<int32_t*>(entries.ent_)[at] = v;
    }

    // Caller holds the lock (either mode).
    DictSize shape() const {
        return DictSize{static_cast<uint32_t>(slot_count()), static_cast<uint32_t>(entries.size()), used,
                        filled};
    }
};
static_assert(sizeof(void*) != 8 || sizeof(DictStorage) == 48, "48 bytes on 64-bit targets");
static_assert(sizeof(void*) != 4 || sizeof(DictStorage) == 48, "48 bytes on 32-bit targets");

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
// caller, outside any lock) or null when a new entry was added. When
// `called_out` is given it is set to true if a key had to be compared by a
// call (which may have run Python code); it is left alone otherwise.
ObjResult dict_store(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash,
                     ObjectHeader* value, bool* called_out = nullptr);
// Insert only when absent (set tables: value null). True when added.
// `called_out` as for dict_store.
CallResult<bool> dict_insert_if_absent(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                       int64_t hash, ObjectHeader* value,
                                       bool* called_out = nullptr);
// setdefault: the present value, or `dflt` after inserting it (new reference).
ObjResult dict_setdefault_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                 int64_t hash, ObjectHeader* dflt);
// Removes the key. Found: true and, when `removed_value` is given, the value
// moves into it; absent: false.
CallResult<bool> dict_remove_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                    int64_t hash, OwnedRef* removed_value = nullptr);
// Under the exclusive lock, before a new entry is added at `slot` (found by
// a lookup of a key with `hash`): makes room for it in the entry vector,
// allocating nothing afterwards. When the insertion would make the index
// table grow, it grows now (one new block) and `slot` becomes the free slot
// of `hash` in the new table. False when memory ran out (the caller raises
// MemoryError); the storage holds the same keys then.
bool dict_room_for_insert(DictStorage& s, uint32_t& slot, int64_t hash) noexcept;
// Makes room for `n` entries in all without a rebuild (an index table of at
// least 8 slots that `n` fill to at most two thirds), so that a dict about
// to receive `n` keys gets one block of the size they need. Takes the lock.
// Nothing is done when the storage has a block already, or when no memory
// is found (the insertions then grow it as usual).
void dict_storage_presize(DictStorage& s, uint32_t n) noexcept;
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
