// Insertion-ordered map from interned str names to owned references: the
// attribute storage of native classes (and of other small name-keyed tables).
//
// Keys are interned strings compared by identity, so lookup hashes the key's
// address. Small maps (up to 8 entries) are scanned linearly; larger ones keep
// an open-addressing index whose hash mixes the address with a per-map random
// seed, so no input can make the index degrade. Not thread-safe: the owner
// guards it (a class's attribute lock).
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/object/object.h"

namespace dz {

// A value slot of a class's map may hold a marker for an attribute not made
// yet (bit 0 set; see LazySlotRow in type.h) instead of a reference. The map
// never counts, releases or hands out a marker as a reference.
inline bool attr_value_is_lazy(const ObjectHeader* v) {
    return (reinterpret_cast<uintptr_t>(v) & 1) != 0;
}

class AttrMap {
public:
    AttrMap();
    ~AttrMap();
    AttrMap(AttrMap&& o) noexcept;
    AttrMap& operator=(AttrMap&& o) noexcept;
    AttrMap(const AttrMap&) = delete;
    AttrMap& operator=(const AttrMap&) = delete;

    // Borrowed value, or null.
    ObjectHeader* get(ObjectHeader* name) const;
    bool contains(ObjectHeader* name) const { return get(name) != nullptr; }
    // Stores a value (takes both references); returns the displaced value
    // (owned, or null; a displaced marker too) so the caller can release it
    // outside its lock.
    OwnedRef set(OwnedRef name, OwnedRef value);
    // Stores a marker (see attr_value_is_lazy) for `name` (takes the key's
    // reference); returns the displaced value as set() does.
    OwnedRef set_marker(OwnedRef name, ObjectHeader* marker);
    // Replaces the value of `name` by `value` (taking its reference) when it
    // is still the marker `expected`; false, and `value` left alone,
    // otherwise.
    bool replace_if(ObjectHeader* name, ObjectHeader* expected, OwnedRef& value);
    // Removes the entry; returns the value (owned) or null when absent or a
    // marker.
    OwnedRef remove(ObjectHeader* name);
    // Moves every key and value out (owned; markers left out), leaving the
    // map empty.
    void clear_into(std::vector<ObjectHeader*>& out);

    // Room for `n` entries in all, so that storing up to them rebuilds
    // nothing.
    void reserve(size_t n);

    size_t size() const { return live_; }
    // Entries in insertion order; removed entries have a null key.
    struct Entry {
        ObjectHeader* key;
        ObjectHeader* value;
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    int64_t find(ObjectHeader* name) const;
    // Stores a raw value slot (a reference or a marker); returns the old one.
    ObjectHeader* put(OwnedRef name, ObjectHeader* value);
    // `room`: the entries the index should hold without another rebuild.
    void rebuild_index(size_t room = 0);
    uint64_t hash(ObjectHeader* name) const;

    std::vector<Entry> entries_;
    std::vector<int32_t> index_;  // -1 empty; else entry position
    size_t live_ = 0;
    uint64_t seed_;
};

// A fresh seed for one internal hash map (process-wide random seed mixed with
// a local address).
uint64_t new_random_state();

}  // namespace dz
