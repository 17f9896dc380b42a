/*
 * Stores name and value pairs in a vector in insertion order and, once a map has grown to eight
 * entries, adds a hash index of positions into that vector. Searches by name go through `find`,
 * which scans the vector while the index is empty and probes the index otherwise. Additions append
 * through `put`; removals and growth go through `rebuild_index`, which closes gaps and recomputes
 * the positions. Values displaced by a store or removal are handed to the caller, so that
 * releasing them can happen outside the caller's lock.
 */
#include "runtime/types/attr_map.h"

#include <sys/random.h>

#include <utility>

namespace dz {

namespace {
constexpr size_t kLinearLimit = 8;

uint64_t process_seed() {
    static const uint64_t seed = [] {
        uint64_t s = 0;
        // A failed or short read falls back to a constant, so creating a map cannot fail for lack
        // of random bytes.
        if (getrandom(&s, sizeof s, 0) != sizeof s) s = 0x9e3779b97f4a7c15ull;
        return s | 1;
    }();
    return seed;
}

// Folds high bits into low ones because the index mask keeps only the low bits, and those vary
// little between aligned addresses.
inline uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}
}  // namespace

uint64_t new_random_state() {
    int local = 0;
    uint64_t a = process_seed();
    uint64_t b = reinterpret_cast<uintptr_t>(&local);
    // Folded 32x32-bit multiplications.
    uint64_t lo = (a & 0xffffffffu) * (b & 0xffffffffu);
    uint64_t hi = (a >> 32) * ((b >> 32) | 1);
    return mix(lo ^ (hi << 1) ^ a);
}

AttrMap::AttrMap() : seed_(new_random_state()) {}

AttrMap::~AttrMap() {
    for (auto& e : entries_) {
        if (e.key) {
            decref(e.key);
            if (!attr_value_is_lazy(e.value)) decref(e.value);
        }
    }
}

// The seed has to travel with the index, whose slots were computed from it.
AttrMap::AttrMap(AttrMap&& o) noexcept
    : entries_(std::move(o.entries_)), index_(std::move(o.index_)), live_(o.live_), seed_(o.seed_) {
    o.entries_.clear();
    o.index_.clear();
    o.live_ = 0;
}

AttrMap& AttrMap::operator=(AttrMap&& o) noexcept {
    if (this != &o) {
        // The old references are dropped last, when the map already holds its new contents.
        std::vector<ObjectHeader*> old;
        clear_into(old);
        entries_ = std::move(o.entries_);
        index_ = std::move(o.index_);
        live_ = o.live_;
        seed_ = o.seed_;
        o.entries_.clear();
        o.index_.clear();
        o.live_ = 0;
        drop_object_vec(old);
    }
    return *this;
}

uint64_t AttrMap::hash(ObjectHeader* name) const {
    return mix(reinterpret_cast<uintptr_t>(name) ^ seed_);
}

int64_t AttrMap::find(ObjectHeader* name) const {
    if (index_.empty()) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == name) return static_cast<int64_t>(i);
        return -1;
    }
    size_t mask = index_.size() - 1;
    // The probe ends because the index is kept at no less than twice the entry count plus two, so
    // an empty slot exists.
    for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
        int32_t pos = index_[i];
        if (pos < 0) return -1;
        if (entries_[pos].key == name) return pos;
    }
}

// The result may be a marker; test it with `attr_value_is_lazy` before using it as an object.
ObjectHeader* AttrMap::get(ObjectHeader* name) const {
    int64_t pos = find(name);
    return pos < 0 ? nullptr : entries_[pos].value;
}

void AttrMap::reserve(size_t n) {
    entries_.reserve(n);
    if (n >= kLinearLimit && n * 2 + 2 > index_.size()) rebuild_index(n);
}

void AttrMap::rebuild_index(size_t room) {
    // Drop removed entries first so positions stay dense.
    size_t w = 0;
    // Compacting in place keeps insertion order, since the write position never passes the read
    // position.
    for (size_t r = 0; r < entries_.size(); ++r)
        if (entries_[r].key) entries_[w++] = entries_[r];
    entries_.resize(w);
    if (entries_.size() < kLinearLimit && room < kLinearLimit) {
        index_.clear();
        return;
    }
    size_t cap = 16;
    // Eight entries need 18 slots, so 16 doubles to 32; that lasts through 15 entries, and the
    // sixteenth needs 34 and moves to 64.
    size_t want = room > entries_.size() ? room : entries_.size();
    while (cap < want * 2 + 2) cap <<= 1;
    index_.assign(cap, -1);
    size_t mask = cap - 1;
    for (size_t pos = 0; pos < entries_.size(); ++pos) {
        size_t i = hash(entries_[pos].key) & mask;
        while (index_[i] >= 0) i = (i + 1) & mask;
        index_[i] = static_cast<int32_t>(pos);
    }
}

OwnedRef AttrMap::set(OwnedRef name, OwnedRef value) {
    ObjectHeader* old = put(std::move(name), value.release());
    return old && !attr_value_is_lazy(old) ? OwnedRef::adopt(old) : OwnedRef();
}

OwnedRef AttrMap::set_marker(OwnedRef name, ObjectHeader* marker) {
    ObjectHeader* old = put(std::move(name), marker);
    return old && !attr_value_is_lazy(old) ? OwnedRef::adopt(old) : OwnedRef();
}

bool AttrMap::replace_if(ObjectHeader* name, ObjectHeader* expected, OwnedRef& value) {
    int64_t pos = find(name);
    // Fails if another store came first, and the caller then still owns `value`.
    if (pos < 0 || entries_[pos].value != expected || !attr_value_is_lazy(expected)) return false;
    entries_[pos].value = value.release();
    return true;
}

ObjectHeader* AttrMap::put(OwnedRef name, ObjectHeader* value) {
    int64_t pos = find(name.get());
    if (pos >= 0) {
        ObjectHeader* old = entries_[pos].value;
        entries_[pos].value = value;
        return old;  // `name` is released here: the map keeps its own key
    }
    entries_.push_back({name.release(), value});
    ++live_;
    if (!index_.empty() && entries_.size() * 2 + 2 <= index_.size()) {
        size_t mask = index_.size() - 1;
        size_t i = hash(entries_.back().key) & mask;
        while (index_[i] >= 0) i = (i + 1) & mask;
        index_[i] = static_cast<int32_t>(entries_.size() - 1);
    } else if (!index_.empty() || entries_.size() >= kLinearLimit) {
        rebuild_index();
    }
    return nullptr;
}

OwnedRef AttrMap::remove(ObjectHeader* name) {
    int64_t pos = find(name);
    if (pos < 0) return OwnedRef();
    ObjectHeader* key = entries_[pos].key;
    ObjectHeader* raw = entries_[pos].value;
    OwnedRef value = attr_value_is_lazy(raw) ? OwnedRef() : OwnedRef::adopt(raw);
    entries_[pos] = {nullptr, nullptr};
    --live_;
    // Later entries move down, so the index positions must be recomputed; each removal therefore
    // costs a full pass.
    rebuild_index();
    decref(key);
    return value;
}

void AttrMap::clear_into(std::vector<ObjectHeader*>& out) {
    for (auto& e : entries_) {
        if (e.key) {
            out.push_back(e.key);
            if (!attr_value_is_lazy(e.value)) out.push_back(e.value);
        }
    }
    entries_.clear();
    index_.clear();
    live_ = 0;
}

}  // namespace dz
