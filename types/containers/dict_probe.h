// The probe loop shared by every lookup of the dict storage (internal to the
// dict, set and dict-access sources).
//
// `fast(stored_key)` runs under the lock and must not run Python code: it
// answers Equal, NotEqual or Unknown. For Unknown the stored key is kept
// alive by a new reference, the lock is released and `slow(stored_key)` runs
// (it may call __eq__, which may change the table). With the lock taken
// again, the probe starts over only when what it relies on changed: the
// index table was rebuilt (positions in the probe sequence mean nothing
// any more), the stored key that compared unequal left its slot, or the
// deleted slot kept for an insertion was taken. Moving an entry within the
// order keeps its slot, so a move never makes a lookup start over, and an
// equal key that is still in the table is found wherever it went.
#pragma once
#include "types/containers/dict_storage.h"

namespace dz {

enum class KeyCmp : uint8_t { NotEqual, Equal, Unknown };

// Position in the probe sequence of one hash.
struct DictProbeCursor {
    uint64_t i;
    uint64_t perturb;
    int64_t first_deleted = -1;
    explicit DictProbeCursor(int64_t hash) : i(dict_perturb_start(hash)), perturb(i) {}
    void next() {
        i = 5 * i + perturb + 1;
        perturb >>= 5;
    }
};

enum class DictProbeStep : uint8_t { Found, Absent, NeedsCall };

// Walks the probe sequence from the cursor with the lock held (either mode).
// Found: out.found, out.slot and out.entry are set. Absent: out.slot is the
// insertion slot and out.seen what it held. NeedsCall: out.slot and out.entry
// name the entry whose key `fast` could not compare; the cursor stays on it.
// out.version is left to the caller.
template <class Fast>
[[gnu::always_inline]] inline DictProbeStep dict_probe_walk(const DictStorage& s, ObjectHeader* key,
                                                            int64_t hash, Fast& fast,
                                                            DictProbeCursor& c, DictProbe& out) {
    const uint64_t mask = s.slot_count() - 1;
    for (;; c.next()) {
        const uint32_t slot = static_cast<uint32_t>(c.i & mask);
        const DictIndex ix = s.slot(slot);
        if (ix == -1) {
            out.found = false;
            if (c.first_deleted >= 0) {
                out.slot = static_cast<uint32_t>(c.first_deleted);
                out.seen = -2;
            } else {
                out.slot = slot;
                out.seen = -1;
            }
            return DictProbeStep::Absent;
        }
        if (ix == -2) {
            if (c.first_deleted < 0) c.first_deleted = slot;
            continue;
        }
        const DictEntry& e = s.entries[static_cast<size_t>(ix)];
        if (e.key == nullptr) continue;
        KeyCmp cmp = KeyCmp::NotEqual;
        if (e.key == key)
            cmp = KeyCmp::Equal;
        else if (e.hash == hash)
            cmp = fast(e.key);
        if (cmp == KeyCmp::NotEqual) continue;
        out.slot = slot;
        out.entry = static_cast<uint32_t>(ix);
        if (cmp == KeyCmp::Unknown) return DictProbeStep::NeedsCall;
        out.found = true;
        return DictProbeStep::Found;
    }
}

// With the lock held (either mode): the slot and entry of the entry whose key
// is exactly `stored`, looked for along the probe sequence of `hash`. False
// when that key is no longer in the table.
inline bool dict_find_identical(const DictStorage& s, ObjectHeader* stored, int64_t hash, DictProbe& out) {
    const uint64_t mask = s.slot_count() - 1;
    for (DictProbeCursor c(hash);; c.next()) {
        const uint32_t slot = static_cast<uint32_t>(c.i & mask);
        const DictIndex ix = s.slot(slot);
        if (ix == -1) return false;
        if (ix >= 0 && s.entries[static_cast<size_t>(ix)].key == stored) {
            out.slot = slot;
            out.entry = static_cast<uint32_t>(ix);
            return true;
        }
    }
}

template <class Fast, class Slow>
CallResult<bool> dict_probe(DictStorage& s, ObjectHeader* key, int64_t hash, Fast&& fast,
                            Slow&& slow, DictProbe& out, OwnedRef* value) {
    for (;;) {
        // The stored key under comparison. Its reference is dropped with the
        // lock held only while the table still holds the key too; otherwise
        // after the lock is released.
        OwnedRef stored;
        s.lock.lock_shared();
        const uint32_t table = s.rebuilds;
        DictProbeCursor c(hash);
        DictProbeStep step;
        for (;;) {
            step = dict_probe_walk(s, key, hash, fast, c, out);
            if (step != DictProbeStep::NeedsCall) break;
            const uint32_t slot = out.slot;
            stored = OwnedRef::borrow(s.entries[out.entry].key);
            s.lock.unlock_shared();
            CallResult<bool> r = slow(stored.get());
            if (r.is_err()) return r.take_err();
            s.lock.lock_shared();
            // The comparison may have changed the table (it ran Python
            // code, and other threads ran meanwhile). The slot is checked
            // against the table's size too: the rebuild count is 32-bit, and
            // one that wrapped round must still not send the read past it.
            const DictIndex now = s.rebuilds == table && slot < s.slot_count() ? s.slot(slot) : DictIndex(-1);
            const bool in_place = now >= 0 && s.entries[static_cast<size_t>(now)].key == stored.get();
            if (r.value()) {
                // Equal: the stored key answers for the lookup wherever it
                // is now. A move of the entry keeps its slot; after a
                // rebuild it is looked for by identity.
                if (in_place) {
                    out.entry = static_cast<uint32_t>(now);
                    step = DictProbeStep::Found;
                } else if (dict_find_identical(s, stored.get(), hash, out)) {
                    step = DictProbeStep::Found;
                }
                break;  // still NeedsCall: the key left the table, start over
            }
            // Not equal: the slots already passed still hold what they held
            // unless the table was rebuilt, the compared key left its slot
            // or a key took the deleted slot kept for an insertion.
            if (!in_place || (c.first_deleted >= 0 && s.slot(static_cast<size_t>(c.first_deleted)) != -2))
                break;
            stored.reset();  // not the last reference: the table holds the key
            c.next();
        }
        if (step != DictProbeStep::NeedsCall) {
            const bool found = step == DictProbeStep::Found;
            out.found = found;
            out.version = s.version;
            if (found && value) *value = OwnedRef::borrow(s.entries[out.entry].value);
            s.lock.unlock_shared();
            return found;
        }
        s.lock.unlock_shared();
        // `stored` is released here, after the lock.
    }
}

}  // namespace dz
