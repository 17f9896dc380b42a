// Dict storage: lookup, insertion with growth, removal, walks and copies.
#include "types/containers/dict_storage.h"

#include <algorithm>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "types/containers/dict_probe.h"

namespace dz {

DictStorage::DictStorage() : indices(8, -1) {}

DictStorage::DictStorage(DictStorage&& o) noexcept
    : indices(std::move(o.indices)),
      entries(std::move(o.entries)),
      used(o.used),
      filled(o.filled),
      keys_version(o.keys_version.load(std::memory_order_relaxed)),
      version(o.version),
      rebuilds(o.rebuilds) {
    o.used = o.filled = 0;
    o.entries.clear();
    o.indices.clear();
}

DictStorage::~DictStorage() {
    for (DictEntry& e : entries) {
        ObjectHeader* k = e.key;
        ObjectHeader* v = e.value;
        e.key = e.value = nullptr;
        xdecref(k);
        xdecref(v);
    }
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

// Rebuilds the index table for the live entries (compacting the entry vector
// when it has holes). Everything is allocated before anything changes: when
// memory runs out the table stays as it was (fuller than two thirds) and
// false is returned.
bool rebuild(DictStorage& s) noexcept {
    uint64_t n = 8;
    while (n < 2 * static_cast<uint64_t>(s.used)) n <<= 1;
    DictIndexTable fresh;
    std::vector<DictEntry> live;
    const bool compact = s.entries.size() != s.used;
    try {
        if (n > fresh.max_size()) return false;
        fresh.assign(static_cast<size_t>(n), -1);
        if (compact) live.reserve(s.used);
    } catch (const std::exception&) {
        return false;
    }
    if (compact) {
        for (const DictEntry& e : s.entries)
            if (e.key) live.push_back(e);
        s.entries.swap(live);
    }
    s.indices.swap(fresh);
    const uint64_t mask = n - 1;
    for (size_t pos = 0; pos < s.entries.size(); ++pos) {
        DictEntry& e = s.entries[pos];
        uint64_t perturb = dict_perturb_start(e.hash);
        uint64_t i = perturb;
        while (s.indices[i & mask] != -1) {
            i = 5 * i + perturb + 1;
            perturb >>= 5;
        }
        s.indices.set(i & mask, static_cast<DictIndex>(pos));
        e.index = static_cast<uint32_t>(i & mask);
    }
    s.filled = s.used;
    ++s.version;
    ++s.rebuilds;
    return true;
}

}  // namespace

bool dict_room_for_insert(DictStorage& s) noexcept {
    // The new entry's position must fit the index table's slots. (Past two
    // thirds of the slots the table grows, so this only fails when growing
    // found no memory, or for a table at its largest.)
    if (s.entries.size() >= s.indices.max_position()) return false;
    if (s.entries.size() == s.entries.capacity()) {
        // The first entry makes room for `first_room` entries when set, else
        // for as many as the index table takes before it grows. A storage
        // with a first room then grows to what the table takes, and the
        // vector doubles from there; a growth that finds no memory grows it
        // by a quarter instead.
        const size_t n = s.entries.size();
        const size_t room = s.indices.size() * 2 / 3;
        const size_t want = n == 0 ? (s.first_room ? s.first_room : room)
                            : (s.first_room && n < room) ? room
                                                         : n * 2;
        try {
            s.entries.reserve(want);
        } catch (const std::exception&) {
            try {
                s.entries.reserve(s.entries.size() + s.entries.size() / 4 + 1);
            } catch (const std::exception&) {
                return false;
            }
        }
    }
    // A growth of the index table that found no memory leaves it fuller
    // than two thirds: one slot always stays free so that probes end.
    return static_cast<uint64_t>(s.filled) + 2 <= s.indices.size();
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
    const bool was_empty = s.indices[slot] == -1;
    const uint32_t pos = static_cast<uint32_t>(s.entries.size());
    s.entries.push_back(DictEntry{hash, key, value, slot});
    s.indices.set(slot, static_cast<DictIndex>(pos));
    ++s.used;
    ++s.version;
    if (was_empty) ++s.filled;
    // Grow or compact once two thirds of the index slots are taken, or once
    // the entry vector is that long: a key removed and stored again reuses
    // its slot but not its entry, so the holes would otherwise pile up.
    const uint64_t limit = 2 * static_cast<uint64_t>(s.indices.size());
    if (3 * static_cast<uint64_t>(s.filled) > limit ||
        3 * static_cast<uint64_t>(s.entries.size()) > limit) {
        if (rebuild(s)) return s.used - 1;  // the new entry is the last live one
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
    if (!dict_room_for_insert(s)) {
        s.lock.unlock();
        return new_memory_error(vm);
    }
    incref(key);
    xincref(value);
    s.keys_version.store(0, std::memory_order_relaxed);
    dict_insert_entry(s, p.slot, hash, key, value);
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
    s.indices.set(p.slot, -2);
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
        if (!dict_room_for_insert(s)) {
            s.lock.unlock();
            return new_memory_error(vm);
        }
        incref(key);
        incref(dflt);
        s.keys_version.store(0, std::memory_order_relaxed);
        dict_insert_entry(s, p.slot, hash, key, dflt);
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
// Empties the storage under its exclusive lock and hands the old entries
// back. A large index table is not kept alive by an emptied table.
std::vector<DictEntry> take_all_entries(DictStorage& s) {
    std::vector<DictEntry> old;
    DictIndexTable big;
    s.lock.lock();
    old.swap(s.entries);
    if (s.indices.capacity() > 8) big.swap(s.indices);
    s.indices.assign(8, -1);
    s.used = s.filled = 0;
    ++s.version;
    ++s.rebuilds;
    s.keys_version.store(0, std::memory_order_relaxed);
    s.lock.unlock();
    return old;
}
}  // namespace

void dict_storage_clear(DictStorage& s) {
    for (DictEntry& e : take_all_entries(s)) {
        xdecref(e.key);
        xdecref(e.value);
    }
}

void dict_storage_clear_into(DictStorage& s, std::vector<ObjectHeader*>& out) {
    std::vector<DictEntry> all = take_all_entries(s);
    bool room = reserve_children(out, all.size() * 2);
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
        DictEntry e = s.entries.back();
        s.entries.pop_back();
        if (!e.key) continue;
        s.indices.set(e.index, -2);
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
    size_t to = 0;
    for (size_t from = 0; from < s.entries.size(); ++from) {
        if (!s.entries[from].key) continue;
        if (to != from) s.entries[to] = s.entries[from];
        s.indices.set(s.entries[to].index, static_cast<DictIndex>(to));
        ++to;
    }
    s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(to), s.entries.end());
}

// With the exclusive lock held and the entry found by a probe that holds for
// the current version: moves it, then unlocks. False when no memory was
// found for the entry vector (nothing changed).
bool move_and_unlock(DictStorage& s, const DictProbe& p, bool last) {
    const uint32_t from = p.entry;
    const size_t n = s.entries.size();
    bool moved = true;
    if (last) {
        // A copy of the entry at the end takes over its slot; the old one
        // stays behind as a removed entry until the next rebuild.
        if (from + 1 != n) {
            if (dict_room_for_insert(s)) {
                DictEntry e = s.entries[from];
                s.entries[from].key = s.entries[from].value = nullptr;
                s.entries.push_back(e);
                s.indices.set(e.index, static_cast<DictIndex>(n));
                if (3 * static_cast<uint64_t>(s.entries.size()) > 2 * static_cast<uint64_t>(s.indices.size()))
                    compact_entries(s);
            } else {
                moved = false;
            }
        }
    } else {
        // The entries before it shift up by one place.
        std::rotate(s.entries.begin(), s.entries.begin() + from, s.entries.begin() + from + 1);
        for (uint32_t pos = 0; pos <= from; ++pos)
            if (s.entries[pos].key) s.indices.set(s.entries[pos].index, static_cast<DictIndex>(pos));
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
    dst.indices = src.indices;
    dst.entries = src.entries;
    for (DictEntry& e : dst.entries) {
        xincref(e.key);
        xincref(e.value);
    }
    dst.used = src.used;
    dst.filled = src.filled;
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
