// The insertion-ordered hash table behind every dict and every set table.
//
// An index table of signed slots (-1 empty, -2 deleted, otherwise the
// position of an entry; 1, 2 or 4 bytes wide by the table's length) whose
// length is a power of two, at least 8, over an
// entry vector in insertion order. A removed entry stays in the vector, with
// its key and value taken out, until the next rebuild. Set tables use the
// same storage with null values; an entry is live while its key is set.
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

// Packed to pointer alignment: on 32-bit targets the 64-bit hash would
// otherwise align the entry to 8 and pad it from 20 bytes to 24. Members are
// read and written by value only (no references to them are taken).
struct [[gnu::packed, gnu::aligned(alignof(void*))]] DictEntry {
    int64_t hash;
    ObjectHeader* key;    // owned; null once removed
    ObjectHeader* value;  // owned; null once removed (always null in set tables)
    uint32_t index;       // the index slot that refers to this entry
};
static_assert(sizeof(DictEntry) == 8 + 2 * sizeof(void*) + (sizeof(void*) == 4 ? 4 : 8),
              "20 bytes on 32-bit targets, 32 on 64-bit ones");

// Shape snapshot: any insertion or removal of a key changes at least one of
// the four numbers; a value replacement changes none.
struct DictSize {
    uint32_t indices_size = 0;
    uint32_t entries_size = 0;
    uint32_t used = 0;
    uint32_t filled = 0;
    bool operator==(const DictSize&) const = default;
};

// The index table: a power-of-two number of slots in one allocation, held
// by a pointer and a count (8 bytes on 32-bit targets, where a vector takes
// 12 and would push the storage past 56 bytes). A slot is as wide as the
// table's entry positions need: one byte up to 128 slots, two up to 32768,
// four above (the 8 slots of a small dict take 8 bytes instead of 32).
// Allocation failures throw std::bad_alloc as a vector's would.
class DictIndexTable {
public:
    DictIndexTable() = default;
    DictIndexTable(size_t n, DictIndex v) { assign(n, v); }
    DictIndexTable(const DictIndexTable& o) { copy_from(o); }
    DictIndexTable(DictIndexTable&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    DictIndexTable& operator=(const DictIndexTable& o) {
        if (this != &o) {
            DictIndexTable t;
            t.copy_from(o);
            swap(t);
        }
        return *this;
    }
    DictIndexTable& operator=(DictIndexTable&&) = delete;
    ~DictIndexTable() { release(); }

    size_t size() const { return size_; }
    size_t capacity() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Slot counts stay below 2**32 (the count is 32-bit).
    static constexpr size_t max_size() { return size_t(1) << 31; }
    // Bytes per slot for a table of n slots.
    static constexpr uint32_t width_for(size_t n) { return n <= 128 ? 1 : n <= 32768 ? 2 : 4; }
    // The largest entry position the slots can hold.
    uint32_t max_position() const {
        const uint32_t w = width_for(size_);
        return w == 1 ? 0x7F : w == 2 ? 0x7FFF : 0x7FFFFFFF;
    }
    [[gnu::always_inline]] DictIndex operator[](size_t i) const {
        if (size_ <= 128) return static_cast<const int8_t*>(data_)[i];
        if (size_ <= 32768) return static_cast<const int16_t*>(data_)[i];
        return static_cast<const int32_t*>(data_)[i];
    }
    // v is -1, -2 or a position up to max_position().
    [[gnu::always_inline]] void set(size_t i, DictIndex v) {
        if (size_ <= 128)
            static_cast<int8_t*>(data_)[i] = static_cast<int8_t>(v);
        else if (size_ <= 32768)
            static_cast<int16_t*>(data_)[i] = static_cast<int16_t>(v);
        else
            static_cast<int32_t*>(data_)[i] = v;
    }
    // n slots holding v; the buffer is kept when n is its size already.
    void assign(size_t n, DictIndex v) {
        if (n != size_) {
            void* p = allocate(n);
            release();
            data_ = p;
            size_ = static_cast<uint32_t>(n);
        }
        if (v == -1)
            std::memset(data_, 0xFF, bytes(n));  // -1 at every width
        else
            for (size_t i = 0; i < n; ++i) set(i, v);
    }
    void clear() noexcept { release(); }
    void swap(DictIndexTable& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
    }

private:
    static size_t bytes(size_t n) { return n * width_for(n); }
    // Whole 32-bit words, so that allocation and release agree on the size.
    static void* allocate(size_t n) { return std::allocator<uint32_t>().allocate((bytes(n) + 3) / 4); }
    void copy_from(const DictIndexTable& o) {
        if (o.size_ == 0) return;
        data_ = allocate(o.size_);
        size_ = o.size_;
        std::memcpy(data_, o.data_, bytes(o.size_));
    }
    void release() noexcept {
        if (data_) std::allocator<uint32_t>().deallocate(static_cast<uint32_t*>(data_), (bytes(size_) + 3) / 4);
        data_ = nullptr;
        size_ = 0;
    }
    void* data_ = nullptr;
    uint32_t size_ = 0;
};

struct DictStorage {
    mutable RwLock lock;
    // Entry positions by hash slot; -1 empty, -2 a removed entry. At most 32
    // bits: a table never holds more than 2**31 - 1 entries.
    DictIndexTable indices;
    std::vector<DictEntry> entries;
    uint32_t used = 0;    // live entries
    uint32_t filled = 0;  // index slots that are not empty
    std::atomic<uint32_t> keys_version{0};
    // Set once on the instance dict of an interpreter's builtins module:
    // stores into it are counted as rare events.
    std::atomic<bool> builtins_namespace{false};
    // Entries the first insertion makes room for (set on a new instance
    // dict, which usually holds a few attributes); 0: as many as the index
    // table takes before it grows. Caller holds the lock to read it after
    // the storage is shared.
    uint8_t first_room = 0;
    // (On 32-bit targets the fields above take 40 bytes, so the two 64-bit
    // counters below need no padding: 56 bytes in all.)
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
static_assert(sizeof(void*) != 4 || sizeof(DictStorage) == 56, "56 bytes on 32-bit targets");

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
