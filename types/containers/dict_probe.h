// The probe loop shared by every lookup of the dict storage (internal to the
// dict, set and dict-access sources).
//
// `fast(stored_key)` runs under the lock and must not run Python code: it
// answers Equal, NotEqual or Unknown. For Unknown the stored key is kept
// alive by a new reference, the lock is released and `slow(stored_key)` runs
// (it may call __eq__, which may change the table). When the lock is taken
// again and the storage version moved, the probe starts over; otherwise the
// entry seen is still the same one and the probe goes on or ends.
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
    const uint64_t mask = s.indices.size() - 1;
    for (;; c.next()) {
        const uint32_t slot = static_cast<uint32_t>(c.i & mask);
        const DictIndex ix = s.indices[slot];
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

template <class Fast, class Slow>
CallResult<bool> dict_probe(DictStorage& s, ObjectHeader* key, int64_t hash, Fast&& fast,
                            Slow&& slow, DictProbe& out, OwnedRef* value) {
    for (;;) {
        OwnedRef stored;  // dropped only while no lock is held
        s.lock.lock_shared();
        const uint64_t ver = s.version;
        DictProbeCursor c(hash);
        bool restart = false;
        for (;;) {
            DictProbeStep step = dict_probe_walk(s, key, hash, fast, c, out);
            if (step == DictProbeStep::NeedsCall) {
                stored = OwnedRef::borrow(s.entries[out.entry].key);
                s.lock.unlock_shared();
                CallResult<bool> r = slow(stored.get());
                if (r.is_err()) return r.take_err();
                const bool eq = r.value();
                stored.reset();
                s.lock.lock_shared();
                if (s.version != ver) {
                    restart = true;
                    break;
                }
                if (!eq) {
                    c.next();
                    continue;
                }
                out.found = true;
                step = DictProbeStep::Found;
            }
            out.version = ver;
            const bool found = step == DictProbeStep::Found;
            if (found && value) *value = OwnedRef::borrow(s.entries[out.entry].value);
            s.lock.unlock_shared();
            return found;
        }
        if (restart) s.lock.unlock_shared();
        // `stored` is released here, after the lock.
    }
}

}  // namespace dz
