// Dict storage: lookup, insertion with growth, removal, walks and copies.
#include "types/containers/dict_storage.h"

#include <algorithm>
#include <new>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/slab.h"
#include "runtime/support/memory_reserve.h"
#include "types/containers/dict_probe.h"

namespace dz {

namespace {

// ---- blocks: the index slots, then the entries ------------------------------------

// The shared block of a storage without entries: 8 empty slots, no room.
alignas(8) const int8_t kEmptySlots[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
DictEntry* empty_entries() {
    return reinterpret_cast<DictEntry*>(const_cast<int8_t*>(kEmptySlots) + 8);
}

size_t slot_bytes(uint32_t log2) { return (size_t(1) << log2) * DictStorage::slot_width(log2); }

// The most entries a table of 2**log2 slots holds before an insertion makes
// it grow (three times the entries at most twice the slots).
uint32_t table_room(uint32_t log2) { return static_cast<uint32_t>(((uint64_t(1) << log2) * 2) / 3); }

// The smallest table (at least 8 slots) that holds n entries without growing.
uint32_t log2_for(uint64_t n) {
    uint32_t log2 = 3;
    while (table_room(log2) < n && log2 < 31) ++log2;
    return log2;
}

// A block of 2**log2 empty slots and room for `cap` (> 0) entries: the
// pointer to its entries, or null when no memory is left.
DictEntry* block_new(uint32_t log2, uint64_t cap) noexcept {
    const uint64_t bytes = uint64_t(slot_bytes(log2)) + cap * sizeof(DictEntry);
    if (log2 > 31 || bytes > (SIZE_MAX >> 1)) return nullptr;
    void* p = bytes <= kSlabMaxBlock ? alloc_block_nothrow(static_cast<uint32_t>(bytes))
                                     : ::operator new(static_cast<size_t>(bytes), std::nothrow);
    if (!p) return nullptr;
    std::memset(p, 0xFF, slot_bytes(log2));  // -1 at every width
    return reinterpret_cast<DictEntry*>(static_cast<char*>(p) + slot_bytes(log2));
}

void block_free(DictEntry* ent, uint32_t log2, uint32_t cap) noexcept {
    if (cap == 0) return;  // the shared empty block
    const size_t bytes = slot_bytes(log2) + size_t(cap) * sizeof(DictEntry);
    void* p = reinterpret_cast<char*>(ent) - slot_bytes(log2);
    if (bytes <= kSlabMaxBlock)
        free_block(p, 8, static_cast<uint32_t>(bytes));
    else
        ::operator delete(p);
}

// Puts a new block in place of the storage's (the old one is freed).
void install(DictStorage& s, DictEntry* ent, uint32_t log2, uint32_t cap) noexcept {
    block_free(s.entries.ent_, s.slots_log2, s.entries.cap_);
    s.entries.ent_ = ent;
    s.entries.cap_ = cap;
    s.slots_log2 = static_cast<uint8_t>(log2);
}

// The first empty slot along the probe sequence of `hash`.
uint32_t free_slot(const DictStorage& s, int64_t hash) {
    const uint64_t mask = s.slot_count() - 1;
    uint64_t perturb = dict_perturb_start(hash);
    uint64_t i = perturb;
    while (s.slot(i & mask) != -1) {
        i = 5 * i + perturb + 1;
        perturb >>= 5;
    }
    return static_cast<uint32_t>(i & mask);
}

// The slot that names entry position `pos`, along the probe sequence of
// the entry's hash (the entry must be live).
uint32_t slot_of(const DictStorage& s, int64_t hash, uint32_t pos) {
    const uint64_t mask = s.slot_count() - 1;
    for (DictProbeCursor c(hash);; c.next())
        if (s.slot(c.i & mask) == static_cast<DictIndex>(pos)) return static_cast<uint32_t>(c.i & mask);
}

}  // namespace

DictStorage::DictStorage() { entries.ent_ = empty_entries(); }

DictStorage::DictStorage(DictStorage&& o) noexcept
    : used(o.used),
      filled(o.filled),
      keys_version(o.keys_version.load(std::memory_order_relaxed)),
      rebuilds(o.rebuilds),
      slots_log2(o.slots_log2),
      version(o.version) {
    entries.ent_ = o.entries.ent_;
    entries.count_ = o.entries.count_;
    entries.cap_ = o.entries.cap_;
    o.entries.ent_ = empty_entries();
    o.entries.count_ = o.entries.cap_ = 0;
    o.slots_log2 = 3;
    o.used = o.filled = 0;
}

DictStorage::~DictStorage() {
    for (DictEntry& e : entries) {
        ObjectHeader* k = e.key;
        ObjectHeader* v = e.value;
        e.key = e.value = nullptr;
        xdecref(k);
        xdecref(v);
    }
    block_free(entries.ent_, slots_log2, entries.cap_);
}

namespace {

// Key comparison without a call: exact str against exact str by bytes, exact
// int against exact int by value (when both fit 64 bits).
struct AnyKeyFast {
    ObjectHeader* key;
    CoreContext* ctx;
    ObjectHeader* key_cls;
    KeyCmp operator()(ObjectHeader* stored) const {
        ObjectHeader* scls = stored->type_obj();
        if (scls != key_cls) return KeyCmp::Unknown;
        if (scls == ctx->str_type)
            return as_wtf8(stored) == as_wtf8(key) ? KeyCmp::Equal : KeyCmp::NotEqual;
        if (scls == ctx->int_type) {
            int64_t a, b;
            if (int_to_i64(stored, a) && int_to_i64(key, b))
                return a == b ? KeyCmp::Equal : KeyCmp::NotEqual;
        }
        return KeyCmp::Unknown;
    }
};

struct AnyKeySlow {
    VirtualMachine& vm;
    ObjectHeader* key;
    CallResult<bool> operator()(ObjectHeader* stored) const {
        return objects_equal(vm, stored, key);
    }
};

// Rebuilds the index table for the live entries, in a new block sized for
// `want` live entries (at least `used`), with room for what the new table
// holds; the removed entries are dropped. Everything is allocated before
// anything changes: when memory runs out the storage stays as it was and
// false is returned.
bool rebuild(DictStorage& s, uint64_t want) noexcept {
    uint64_t n = 8;
    while (n < 2 * want) n <<= 1;
    uint32_t log2 = 3;
    while ((uint64_t(1) << log2) < n) ++log2;
    if (log2 > 31) return false;
    const uint32_t cap = std::max<uint32_t>(table_room(log2), s.used + 1);
    DictEntry* fresh = block_new(log2, cap);
    if (!fresh) return false;
    uint32_t to = 0;
    for (const DictEntry& e : s.entries)
        if (e.key) fresh[to++] = e;
    install(s, fresh, log2, cap);
    s.entries.count_ = to;
    const uint64_t mask = (uint64_t(1) << log2) - 1;
    for (uint32_t pos = 0; pos < to; ++pos) {
        uint64_t perturb = dict_perturb_start(fresh[pos].hash);
        uint64_t i = perturb;
        while (s.slot(i & mask) != -1) {
            i = 5 * i + perturb + 1;
            perturb >>= 5;
        }
        s.set_slot(i & mask, static_cast<DictIndex>(pos));
    }
    s.filled = s.used;
    ++s.version;
    ++s.rebuilds;
    return true;
}

// A new block with the same index table and room for `cap` entries (at
// least the entries there are). False when no memory is left.
bool grow_in_table(DictStorage& s, uint32_t cap) noexcept {
    DictEntry* fresh = block_new(s.slots_log2, cap);
    if (!fresh) return false;
    std::memcpy(reinterpret_cast<char*>(fresh) - slot_bytes(s.slots_log2),
                reinterpret_cast<const char*>(s.entries.ent_) - slot_bytes(s.slots_log2),
                slot_bytes(s.slots_log2));
    if (s.entries.count_) std::memcpy(static_cast<void*>(fresh), s.entries.ent_, s.entries.count_ * sizeof(DictEntry));
    install(s, fresh, s.slots_log2, cap);
    return true;
}

// Room for one more entry in the vector without a new index table (a
// growth that finds no memory grows it by a quarter instead). False when
// none could be had.
bool room_in_place(DictStorage& s) noexcept {
    const uint32_t n = s.entries.count_;
    if (n < s.entries.cap_) return true;
    const uint32_t room = table_room(s.slots_log2);
    if (n < room && grow_in_table(s, room)) return true;
    return grow_in_table(s, n + n / 4 + 1);
}

// The entry positions the slots can hold, and one slot always free so that
// probes end (a growth without memory leaves the table fuller than two
// thirds).
bool insert_fits(const DictStorage& s) noexcept {
    return s.entries.count_ < s.max_position() && static_cast<uint64_t>(s.filled) + 2 <= s.slot_count();
}

}  // namespace

bool dict_room_for_insert(DictStorage& s, uint32_t& slot, int64_t hash) noexcept {
    const uint32_t n = s.entries.count_;
    if (n < s.entries.cap_) {
        if (insert_fits(s)) [[likely]]
            return true;
        // A growth that found no memory left the index table fuller than two
        // thirds and the entries room in place: with memory back, it grows.
        if (!rebuild(s, uint64_t(s.used) + 1)) return false;
        slot = free_slot(s, hash);
        return insert_fits(s);
    }
    if (s.entries.cap_ == 0) {
        // The first entry: a block for `first_room` entries when set, else
        // for as many as 8 slots take.
        const uint32_t want = s.first_room ? s.first_room : table_room(3);
        const uint32_t log2 = log2_for(want);
        DictEntry* fresh = block_new(log2, want);
        if (!fresh) return false;
        install(s, fresh, log2, want);
        if (log2 != 3) ++s.rebuilds;
        slot = free_slot(s, hash);
        return insert_fits(s);
    }
    // No room left. When this insertion would make the table grow (or drop
    // its removed entries), that happens now, in one new block, and the
    // entry goes to the free slot of its hash in the new table.
    const uint64_t limit = 2 * static_cast<uint64_t>(s.slot_count());
    if (3 * (uint64_t(n) + 1) > limit || 3 * (uint64_t(s.filled) + 1) > limit) {
        if (rebuild(s, uint64_t(s.used) + 1)) {
            slot = free_slot(s, hash);
            return insert_fits(s);
        }
    }
    return room_in_place(s) && insert_fits(s);
}

void dict_storage_presize(DictStorage& s, uint32_t n) noexcept {
    if (n == 0) return;
    const uint32_t log2 = log2_for(n);
    s.lock.lock();
    if (s.entries.cap_ == 0 && s.entries.count_ == 0) {
        if (DictEntry* fresh = block_new(log2, n)) {
            install(s, fresh, log2, n);
            s.filled = 0;
            if (log2 != 3) ++s.rebuilds;
        }
    }
    s.lock.unlock();
}

CallResult<bool> dict_probe_key(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                int64_t hash, DictProbe& out, OwnedRef* value) {
    return dict_probe(s, key, hash, AnyKeyFast{key, vm.ctx, key->type_obj()},
                      AnyKeySlow{vm, key}, out, value);
}

ObjResult dict_lookup_eq(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash) {
    DictProbe p;
    OwnedRef v;
    DZ_TRY(bool found, dict_probe_key(vm, s, key, hash, p, &v));
    (void)found;
    return v;
}

CallResult<int64_t> dict_key_hash(VirtualMachine& vm, ObjectHeader* key) {
    if (key->type_obj() == vm.ctx->str_type) return str_hash(key);
    return object_hash(vm, key);
}

ObjResult dict_lookup_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key) {
    DZ_TRY(int64_t h, dict_key_hash(vm, key));
    return dict_lookup_eq(vm, s, key, h);
}

CallResult<bool> dict_storage_contains(VirtualMachine& vm, DictStorage& s, ObjectHeader* key) {
    DZ_TRY(int64_t h, dict_key_hash(vm, key));
    DictProbe p;
    return dict_probe_key(vm, s, key, h, p, nullptr);
}

uint32_t dict_insert_entry(DictStorage& s, uint32_t slot, int64_t hash, ObjectHeader* key,
                           ObjectHeader* value) {
    const bool was_empty = s.slot(slot) == -1;
    const uint32_t pos = s.entries.count_;
    s.entries.ent_[pos] = DictEntry{hash, key, value};
    s.entries.count_ = pos + 1;
    s.set_slot(slot, static_cast<DictIndex>(pos));
    ++s.used;
    ++s.version;
    if (was_empty) ++s.filled;
    // Grow or compact once two thirds of the index slots are taken, or once
    // the entry vector is that long: a key removed and stored again reuses
    // its slot but not its entry, so the holes would otherwise pile up.
    // (dict_room_for_insert does this ahead of the insertion when it needs a
    // new block anyway; this catches the rest.)
    const uint64_t limit = 2 * static_cast<uint64_t>(s.slot_count());
    if (3 * static_cast<uint64_t>(s.filled) > limit ||
        3 * static_cast<uint64_t>(s.entries.count_) > limit) {
        if (rebuild(s, s.used)) return s.used - 1;  // the new entry is the last live one
    }
    return pos;
}

namespace {
// With the exclusive lock held and a probe outcome that holds for the current
// version: replaces the value or inserts the entry, then unlocks. Returns the
// replaced value, to be released by the caller outside the lock.
ObjResult store_and_unlock(VirtualMachine& vm, DictStorage& s, const DictProbe& p, bool found,
                            ObjectHeader* key, int64_t hash, ObjectHeader* value) {
    if (found) {
        DictEntry& e = s.entries[p.entry];
        ObjectHeader* old = e.value;
        xincref(value);
        e.value = value;
        s.lock.unlock();
        return OwnedRef::adopt(old);
    }
    uint32_t slot = p.slot;
    if (!dict_room_for_insert(s, slot, hash)) {
        s.lock.unlock();
        return new_memory_error(vm);
    }
    incref(key);
    xincref(value);
    s.keys_version.store(0, std::memory_order_relaxed);
    dict_insert_entry(s, slot, hash, key, value);
    s.lock.unlock();
    return OwnedRef();
}

// Takes the exclusive lock and probes. The usual case ends here in one hold:
// every key met compares without calling out (identity, exact str, exact
// int), and the lock stays held for the caller. NeedsCall: the lock is
// released again and the caller probes with it released around __eq__.
DictProbeStep lock_and_probe(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash,
                             DictProbe& p) {
    AnyKeyFast fast{key, vm.ctx, key->type_obj()};
    DictProbeCursor c(hash);
    s.lock.lock();
    DictProbeStep step = dict_probe_walk(s, key, hash, fast, c, p);
    if (step == DictProbeStep::NeedsCall) s.lock.unlock();
    return step;
}

// With the exclusive lock held and the entry found by a probe that holds for
// the current version: takes the entry out, then unlocks. Its key and value
// (when not handed out) are released after the lock.
void remove_and_unlock(DictStorage& s, const DictProbe& p, OwnedRef* removed_value) {
    DictEntry& e = s.entries[p.entry];
    OwnedRef k = OwnedRef::adopt(e.key);
    OwnedRef v = OwnedRef::adopt(e.value);
    e.key = e.value = nullptr;
    s.set_slot(p.slot, -2);
    --s.used;
    ++s.version;
    s.keys_version.store(0, std::memory_order_relaxed);
    s.lock.unlock();
    if (removed_value) *removed_value = std::move(v);
}

// Finds the entry of `key` and runs `act` on it with the storage lock held
// (`act` releases it): false when the key is absent. A probe that had to
// compare keys outside the lock is retried when another change came between
// its end and the exclusive lock.
template <class Act>
CallResult<bool> act_on_entry(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash, Act act) {
    {
        DictProbe p;
        DictProbeStep step = lock_and_probe(vm, s, key, hash, p);
        if (step == DictProbeStep::Absent) {
            s.lock.unlock();
            return false;
        }
        if (step == DictProbeStep::Found) return act(p);
    }
    for (;;) {
        DictProbe p;
        DZ_TRY(bool found, dict_probe_key(vm, s, key, hash, p, nullptr));
        if (!found) return false;
        s.lock.lock();
        if (s.version != p.version) {
            s.lock.unlock();
            continue;
        }
        return act(p);
    }
}
}  // namespace

ObjResult dict_store(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash,
                     ObjectHeader* value, bool* called_out) {
    {
        DictProbe p;
        DictProbeStep step = lock_and_probe(vm, s, key, hash, p);
        if (step != DictProbeStep::NeedsCall)
            return store_and_unlock(vm, s, p, step == DictProbeStep::Found, key, hash, value);
    }
    if (called_out) *called_out = true;
    // A key needs __eq__: probe with the lock released around the call.
    for (;;) {
        DictProbe p;
        DZ_TRY(bool found, dict_probe_key(vm, s, key, hash, p, nullptr));
        s.lock.lock();
        if (s.version != p.version) {
            s.lock.unlock();
            continue;
        }
        return store_and_unlock(vm, s, p, found, key, hash, value);
    }
}

CallResult<bool> dict_insert_if_absent(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                       int64_t hash, ObjectHeader* value, bool* called_out) {
    {
        DictProbe p;
        DictProbeStep step = lock_and_probe(vm, s, key, hash, p);
        if (step == DictProbeStep::Found) {
            s.lock.unlock();
            return false;
        }
        if (step == DictProbeStep::Absent) {
            DZ_CHECK(store_and_unlock(vm, s, p, false, key, hash, value));
            return true;
        }
    }
    if (called_out) *called_out = true;
    for (;;) {
        DictProbe p;
        DZ_TRY(bool found, dict_probe_key(vm, s, key, hash, p, nullptr));
        if (found) return false;
        s.lock.lock();
        if (s.version != p.version) {
            s.lock.unlock();
            continue;
        }
        DZ_CHECK(store_and_unlock(vm, s, p, false, key, hash, value));
        return true;
    }
}

ObjResult dict_setdefault_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                 int64_t hash, ObjectHeader* dflt) {
    for (;;) {
        DictProbe p;
        OwnedRef v;
        DZ_TRY(bool found, dict_probe_key(vm, s, key, hash, p, &v));
        if (found) return v;
        s.lock.lock();
        if (s.version != p.version) {
            s.lock.unlock();
            continue;
        }
        uint32_t slot = p.slot;
        if (!dict_room_for_insert(s, slot, hash)) {
            s.lock.unlock();
            return new_memory_error(vm);
        }
        incref(key);
        incref(dflt);
        s.keys_version.store(0, std::memory_order_relaxed);
        dict_insert_entry(s, slot, hash, key, dflt);
        s.lock.unlock();
        return OwnedRef::borrow(dflt);
    }
}

CallResult<bool> dict_remove_hashed(VirtualMachine& vm, DictStorage& s, ObjectHeader* key,
                                    int64_t hash, OwnedRef* removed_value) {
    return act_on_entry(vm, s, key, hash, [&](const DictProbe& p) -> CallResult<bool> {
        remove_and_unlock(s, p, removed_value);
        return true;
    });
}

namespace {
// A storage's old block, taken out by a clear: its entries are released
// (after the lock) by the holder, the block freed with it.
struct TakenBlock {
    DictEntry* ent = nullptr;
    uint32_t count = 0;
    uint32_t cap = 0;
    uint32_t log2 = 3;
    TakenBlock() = default;
    TakenBlock(const TakenBlock&) = delete;
    TakenBlock& operator=(const TakenBlock&) = delete;
    ~TakenBlock() { block_free(ent, log2, cap); }
    DictEntry* begin() const { return ent; }
    DictEntry* end() const { return ent + count; }
};

// Empties the storage under its exclusive lock and hands the old block back.
void take_all_entries(DictStorage& s, TakenBlock& old) {
    s.lock.lock();
    old.ent = s.entries.ent_;
    old.count = s.entries.count_;
    old.cap = s.entries.cap_;
    old.log2 = s.slots_log2;
    s.entries.ent_ = empty_entries();
    s.entries.count_ = s.entries.cap_ = 0;
    s.slots_log2 = 3;
    s.used = s.filled = 0;
    ++s.version;
    ++s.rebuilds;
    s.keys_version.store(0, std::memory_order_relaxed);
    s.lock.unlock();
}
}  // namespace

void dict_storage_clear(DictStorage& s) {
    TakenBlock old;
    take_all_entries(s, old);
    for (DictEntry& e : old) {
        xdecref(e.key);
        xdecref(e.value);
    }
}

void dict_storage_clear_into(DictStorage& s, std::vector<ObjectHeader*>& out) {
    TakenBlock all;
    take_all_entries(s, all);
    bool room = reserve_children(out, size_t(all.count) * 2);
    for (DictEntry& e : all) {
        if (!room) {
            if (e.key) decref(e.key);
            if (e.value) decref(e.value);
            continue;
        }
        if (e.key) out.push_back(e.key);
        if (e.value) out.push_back(e.value);
    }
}

bool dict_pop_last(DictStorage& s, OwnedRef& key, OwnedRef& value, int64_t* hash) {
    s.lock.lock();
    while (!s.entries.empty()) {
        const uint32_t pos = s.entries.count_ - 1;
        DictEntry e = s.entries[pos];
        if (e.key) s.set_slot(slot_of(s, e.hash, pos), -2);
        s.entries.count_ = pos;
        if (!e.key) continue;
        --s.used;
        ++s.version;
        s.keys_version.store(0, std::memory_order_relaxed);
        s.lock.unlock();
        key = OwnedRef::adopt(e.key);
        value = OwnedRef::adopt(e.value);
        if (hash) *hash = e.hash;
        return true;
    }
    // Trailing holes were cut off: the entry vector changed shape.
    ++s.version;
    s.lock.unlock();
    return false;
}

bool dict_next_entry(const DictStorage& s, uint32_t& pos, OwnedRef* key, OwnedRef* value,
                     int64_t* hash) {
    ReadGuard g(s.lock);
    while (pos < s.entries.size()) {
        const DictEntry& e = s.entries[pos++];
        if (!e.key) continue;
        if (key) *key = OwnedRef::borrow(e.key);
        if (value) *value = OwnedRef::borrow(e.value);
        if (hash) *hash = e.hash;
        return true;
    }
    return false;
}

namespace {
// Drops the removed entries from the entry vector in place. Every live entry
// keeps its index slot (only the position the slot names changes), so a
// lookup that released the lock around a comparison keeps its place in the
// probe sequence: a move never makes it start over. Allocates nothing.
void compact_entries(DictStorage& s) noexcept {
    uint32_t to = 0;
    for (uint32_t from = 0; from < s.entries.count_; ++from) {
        const DictEntry e = s.entries[from];
        if (!e.key) continue;
        if (to != from) {
            s.set_slot(slot_of(s, e.hash, from), static_cast<DictIndex>(to));
            s.entries[to] = e;
        }
        ++to;
    }
    s.entries.count_ = to;
}

// With the exclusive lock held and the entry found by a probe that holds for
// the current version: moves it, then unlocks. False when no memory was
// found for the entry vector (nothing changed).
bool move_and_unlock(DictStorage& s, const DictProbe& p, bool last) {
    uint32_t from = p.entry;
    bool moved = true;
    if (last) {
        // A copy of the entry at the end takes over its slot; the old one
        // stays behind as a removed entry until the next rebuild. Without
        // room, the removed entries are dropped first (the entry's slot
        // stays, its position may change).
        if (from + 1 != s.entries.count_) {
            if (s.entries.count_ == s.entries.cap_ && s.used != s.entries.count_) {
                compact_entries(s);
                from = static_cast<uint32_t>(s.slot(p.slot));
            }
            if (from + 1 == s.entries.count_) {
                // already the last one
            } else if (s.entries.count_ < s.max_position() && room_in_place(s)) {
                const uint32_t n = s.entries.count_;
                DictEntry e = s.entries[from];
                s.entries[from].key = s.entries[from].value = nullptr;
                s.entries.ent_[n] = e;
                s.entries.count_ = n + 1;
                s.set_slot(p.slot, static_cast<DictIndex>(n));
                if (3 * static_cast<uint64_t>(s.entries.count_) > 2 * static_cast<uint64_t>(s.slot_count()))
                    compact_entries(s);
            } else {
                moved = false;
            }
        }
    } else {
        // The entries before it shift up by one place: their slots first
        // (each found by its position, from the highest down, so that a
        // slot already renumbered is never taken for a lower one), then the
        // entries.
        for (uint32_t pos = from; pos-- > 0;) {
            const DictEntry& e = s.entries[pos];
            if (e.key) s.set_slot(slot_of(s, e.hash, pos), static_cast<DictIndex>(pos + 1));
        }
        s.set_slot(p.slot, 0);
        std::rotate(s.entries.begin(), s.entries.begin() + from, s.entries.begin() + from + 1);
    }
    if (moved) {
        ++s.version;
        s.keys_version.store(0, std::memory_order_relaxed);
    }
    s.lock.unlock();
    return moved;
}
}  // namespace

CallResult<bool> dict_move_entry(VirtualMachine& vm, DictStorage& s, ObjectHeader* key, int64_t hash,
                                 bool last) {
    return act_on_entry(vm, s, key, hash, [&](const DictProbe& p) -> CallResult<bool> {
        if (!move_and_unlock(s, p, last)) return new_memory_error(vm);
        return true;
    });
}

void dict_copy_into(const DictStorage& src, DictStorage& dst) {
    ReadGuard g(src.lock);
    const uint32_t count = src.entries.count_;
    if (count != 0) {
        DictEntry* fresh = block_new(src.slots_log2, count);
        if (!fresh) throw_out_of_memory();
        std::memcpy(reinterpret_cast<char*>(fresh) - slot_bytes(src.slots_log2),
                    reinterpret_cast<const char*>(src.entries.ent_) - slot_bytes(src.slots_log2),
                    slot_bytes(src.slots_log2));
        std::memcpy(static_cast<void*>(fresh), src.entries.ent_, count * sizeof(DictEntry));
        install(dst, fresh, src.slots_log2, count);
        dst.entries.count_ = count;
        for (DictEntry& e : dst.entries) {
            xincref(e.key);
            xincref(e.value);
        }
    }
    dst.used = src.used;
    dst.filled = count ? src.filled : 0;
    ++dst.version;
    ++dst.rebuilds;
}

uint32_t dict_storage_len(const DictStorage& s) {
    ReadGuard g(s.lock);
    return s.used;
}

DictSize dict_storage_shape(const DictStorage& s) {
    ReadGuard g(s.lock);
    return s.shape();
}

}  // namespace dz
