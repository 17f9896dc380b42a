// The probe loop shared by every lookup of the dict storage (internal to the
// dict, set and dict-access sources).
//
// `fast(stored_key)` runs under the shared lock and must not run Python code:
// it answers Equal, NotEqual or Unknown. For Unknown the stored key is kept
// alive by a new reference, the lock is released and `slow(stored_key)` runs
// (it may call __eq__, which may change the table). When the lock is taken
// again and the storage version moved, the probe starts over; otherwise the
// entry seen is still the same one and the probe goes on or ends.
#pragma once
#include "types/containers/dict_storage.h"

namespace dz {

enum class KeyCmp : uint8_t { NotEqual, Equal, Unknown };

template <class Fast, class Slow>
CallResult<bool> dict_probe(DictStorage& s, ObjectHeader* key, int64_t hash, Fast&& fast,
                            Slow&& slow, DictProbe& out, OwnedRef* value) {
    for (;;) {
        OwnedRef stored;  // dropped only while no lock is held
        s.lock.lock_shared();
        const uint64_t ver = s.version;
        const uint64_t mask = s.indices.size() - 1;
        uint64_t perturb = dict_perturb_start(hash);
        uint64_t i = perturb;
        int64_t first_deleted = -1;
        bool restart = false;
        for (;;) {
            const uint32_t slot = static_cast<uint32_t>(i & mask);
            const int64_t ix = s.indices[slot];
            if (ix == -1) {
                out.found = false;
                if (first_deleted >= 0) {
                    out.slot = static_cast<uint32_t>(first_deleted);
                    out.seen = -2;
                } else {
                    out.slot = slot;
                    out.seen = -1;
                }
                out.version = ver;
                s.lock.unlock_shared();
                return false;
            }
            if (ix == -2) {
                if (first_deleted < 0) first_deleted = slot;
            } else {
                const DictEntry& e = s.entries[static_cast<size_t>(ix)];
                KeyCmp c = KeyCmp::NotEqual;
                if (e.key != nullptr) {
                    if (e.key == key)
                        c = KeyCmp::Equal;
                    else if (e.hash == hash)
                        c = fast(e.key);
                }
                if (c == KeyCmp::Unknown) {
                    stored = OwnedRef::borrow(e.key);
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
                    c = eq ? KeyCmp::Equal : KeyCmp::NotEqual;
                }
                if (c == KeyCmp::Equal) {
                    const DictEntry& cur = s.entries[static_cast<size_t>(ix)];
                    out.found = true;
                    out.slot = slot;
                    out.entry = static_cast<uint32_t>(ix);
                    out.version = ver;
                    if (value) *value = OwnedRef::borrow(cur.value);
                    s.lock.unlock_shared();
                    return true;
                }
            }
            i = 5 * i + perturb + 1;
            perturb >>= 5;
        }
        if (restart) s.lock.unlock_shared();
        // `stored` is released here, after the lock.
    }
}

}  // namespace dz
