// The variable map of contexts. Entries sit in a vector in insertion order;
// a linear-probing index of positions finds a key by its stored hash. A
// removal moves the last entry into the freed position, so the order after
// removals is not the order of insertion. The map objects are visited by the
// collector: a context's value may refer back to the context (a task kept in
// a variable of its own context), and clearing the map breaks such cycles.
#include "modules/asyncio/context_map.h"

#include <sys/random.h>

#include <atomic>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// A seed for each new empty map: a random base drawn once, stepped by a
// counter and mixed, so seeds differ between maps and between runs.
uint64_t fresh_seed() {
    static const uint64_t base = [] {
        uint64_t v = 0;
        if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
            v = reinterpret_cast<uintptr_t>(&v) ^ 0x9e3779b97f4a7c15ull;
        return v;
    }();
    static std::atomic<uint64_t> counter{0};
    return mix64(base + 0x9e3779b97f4a7c15ull * (counter.fetch_add(1, std::memory_order_relaxed) + 1));
}

}  // namespace

VarMap::VarMap() : seed_(fresh_seed()) {}

VarMap::~VarMap() {
    for (VarMapEntry& e : entries_) {
        decref(e.key);
        decref(e.value);
    }
}

uintptr_t VarMap::hash_of(ObjectHeader* key) const {
    return static_cast<uintptr_t>(mix64(uint64_t(context_var_stored_hash(key)) ^ seed_));
}

int64_t VarMap::slot_of(ObjectHeader* key, uintptr_t h) const {
    if (index_.empty()) return -1;
    uint32_t mask = static_cast<uint32_t>(index_.size() - 1);
    for (uint32_t i = static_cast<uint32_t>(h) & mask;; i = (i + 1) & mask) {
        uint32_t p = index_[i];
        if (p == 0) return -1;
        if (entries_[p - 1].key == key) return i;
    }
}

void VarMap::index_insert(uintptr_t h, uint32_t pos) {
    uint32_t mask = static_cast<uint32_t>(index_.size() - 1);
    uint32_t i = static_cast<uint32_t>(h) & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = pos + 1;
}

void VarMap::rebuild_index(uint32_t capacity) {
    index_.assign(capacity, 0);
    for (uint32_t p = 0; p < entries_.size(); ++p) index_insert(entries_[p].hash, p);
}

// Backward-shift deletion: later members of the probe run move up so that
// no run has a hole.
void VarMap::index_remove_slot(uint32_t slot) {
    uint32_t mask = static_cast<uint32_t>(index_.size() - 1);
    uint32_t hole = slot;
    for (uint32_t j = (slot + 1) & mask; index_[j] != 0; j = (j + 1) & mask) {
        uint32_t home = static_cast<uint32_t>(entries_[index_[j] - 1].hash) & mask;
        // Move j into the hole unless its home lies cyclically in (hole, j].
        bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!stays) {
            index_[hole] = index_[j];
            hole = j;
        }
    }
    index_[hole] = 0;
}

ObjectHeader* VarMap::find(ObjectHeader* key) const {
    if (entries_.empty()) return nullptr;
    if (entries_.size() == 1) return entries_[0].key == key ? entries_[0].value : nullptr;
    int64_t s = slot_of(key, hash_of(key));
    return s < 0 ? nullptr : entries_[index_[s] - 1].value;
}

ObjectHeader* VarMap::put(ObjectHeader* key, ObjectHeader* value) {
    incref(key);
    incref(value);
    uintptr_t h = hash_of(key);
    int64_t s = slot_of(key, h);
    if (s >= 0) {
        VarMapEntry& e = entries_[index_[s] - 1];
        ObjectHeader* old = e.value;
        e.value = value;
        decref(key);  // the entry keeps its own key reference
        return old;
    }
    entries_.push_back({key, value, h});
    if (entries_.size() * 2 > index_.size())
        rebuild_index(index_.empty() ? 8u : static_cast<uint32_t>(index_.size() * 2));
    else
        index_insert(h, static_cast<uint32_t>(entries_.size() - 1));
    return nullptr;
}

ObjectHeader* VarMap::erase(ObjectHeader* key, std::vector<ObjectHeader*>& dropped) {
    if (entries_.empty()) return nullptr;
    if (entries_.size() == 1) {
        if (entries_[0].key != key) return nullptr;
        dropped.push_back(entries_[0].key);
        ObjectHeader* v = entries_[0].value;
        entries_.clear();
        std::fill(index_.begin(), index_.end(), 0u);
        return v;
    }
    int64_t s = slot_of(key, hash_of(key));
    if (s < 0) return nullptr;
    uint32_t pos = index_[s] - 1;
    index_remove_slot(static_cast<uint32_t>(s));
    VarMapEntry gone = entries_[pos];
    uint32_t last = static_cast<uint32_t>(entries_.size() - 1);
    if (pos != last) {
        int64_t ls = slot_of(entries_[last].key, entries_[last].hash);
        entries_[pos] = entries_[last];
        index_[ls] = pos + 1;
    }
    entries_.pop_back();
    dropped.push_back(gone.key);
    return gone.value;
}

VarMap VarMap::copy() const {
    VarMap out;
    out.seed_ = seed_;
    out.entries_ = entries_;
    for (VarMapEntry& e : out.entries_) {
        incref(e.key);
        incref(e.value);
    }
    out.index_ = index_;
    return out;
}

void VarMap::take_all(std::vector<ObjectHeader*>& out) {
    for (VarMapEntry& e : entries_) {
        out.push_back(e.key);
        out.push_back(e.value);
    }
    entries_.clear();
    std::fill(index_.begin(), index_.end(), 0u);
}

namespace {

void hamt_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* h = payload_unchecked<HamtObject>(o);
    if (!h->hamt.try_lock()) return;
    for (const VarMapEntry& e : h->map.entries()) {
        visit(e.key, ctx);
        visit(e.value, ctx);
    }
    h->hamt.unlock();
}

void hamt_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* h = payload_unchecked<HamtObject>(o);
    MutexGuard g(h->hamt);
    h->map.take_all(out);
}

HamtObject& map_of(ObjectHeader* m) { return *payload_unchecked<HamtObject>(m); }

}  // namespace

DZ_DEFINE_PAYLOAD(HamtObject, &hamt_traverse, &hamt_clear);

ObjectHeader* var_map_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "contextvars.Hamt";
        rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
        rec.basic_size = sizeof(HamtObject);
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "contextvars");
        return c;
    }();
    return cls;
}

OwnedRef new_hamt_object(VarMap map) {
    OwnedRef obj = alloc_emplace<HamtObject>(OwnedRef::borrow(var_map_class()));
    map_of(obj.get()).map = std::move(map);
    gc_track(obj.get());
    return obj;
}

OwnedRef hamt_lookup(ObjectHeader* m, ObjectHeader* var) {
    HamtObject& h = map_of(m);
    MutexGuard g(h.hamt);
    return OwnedRef::borrow(h.map.find(var));
}

OwnedRef hamt_insert(ObjectHeader* m, ObjectHeader* var, ObjectHeader* value) {
    HamtObject& h = map_of(m);
    ObjectHeader* old;
    {
        MutexGuard g(h.hamt);
        old = h.map.put(var, value);
    }
    return OwnedRef::adopt(old);
}

OwnedRef hamt_remove(ObjectHeader* m, ObjectHeader* var) {
    HamtObject& h = map_of(m);
    std::vector<ObjectHeader*> dropped;
    ObjectHeader* old;
    {
        MutexGuard g(h.hamt);
        old = h.map.erase(var, dropped);
    }
    drop_object_vec(dropped);
    return OwnedRef::adopt(old);
}

OwnedRef hamt_copy(ObjectHeader* m) {
    HamtObject& h = map_of(m);
    VarMap c = [&] {
        MutexGuard g(h.hamt);
        return h.map.copy();
    }();
    return new_hamt_object(std::move(c));
}

uint32_t hamt_len(ObjectHeader* m) {
    HamtObject& h = map_of(m);
    MutexGuard g(h.hamt);
    return h.map.size();
}

namespace {
// Each map's entries as counted (key, value) pairs, taken under its own
// mutex only: two threads comparing the same maps in opposite order never
// hold both mutexes.
std::vector<OwnedRef> snapshot_pairs(ObjectHeader* m) {
    HamtObject& h = map_of(m);
    std::vector<OwnedRef> out;
    MutexGuard g(h.hamt);
    out.reserve(h.map.size() * 2);
    for (const VarMapEntry& e : h.map.entries()) {
        out.push_back(OwnedRef::borrow(e.key));
        out.push_back(OwnedRef::borrow(e.value));
    }
    return out;
}
}  // namespace

CallResult<bool> hamt_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    if (a == b) return true;
    std::vector<OwnedRef> left = snapshot_pairs(a);
    std::vector<OwnedRef> right = snapshot_pairs(b);
    if (left.size() != right.size()) return false;
    // Pair a's entries with b's by key identity (b's position through a
    // temporary map of its own keys).
    VarMap where;
    for (size_t i = 0; i < right.size(); i += 2) {
        ObjectHeader* old = where.put(right[i].get(), right[i + 1].get());
        xdecref(old);
    }
    std::vector<std::pair<ObjectHeader*, ObjectHeader*>> pairs;
    pairs.reserve(left.size() / 2);
    for (size_t i = 0; i < left.size(); i += 2) {
        ObjectHeader* other = where.find(left[i].get());
        if (!other) return false;
        pairs.emplace_back(left[i + 1].get(), other);
    }
    for (auto [x, y] : pairs) {
        if (x == y) continue;
        DZ_TRY(bool eq, objects_equal(vm, x, y));
        if (!eq) return false;
    }
    return true;
}

OwnedRef hamt_snapshot(ObjectHeader* m, HamtView what) {
    HamtObject& h = map_of(m);
    std::vector<OwnedRef> items;
    {
        MutexGuard g(h.hamt);
        items.reserve(std::max<size_t>(4, h.map.size()));
        for (const VarMapEntry& e : h.map.entries()) {
            switch (what) {
                case HamtView::Keys: items.push_back(OwnedRef::borrow(e.key)); break;
                case HamtView::Values: items.push_back(OwnedRef::borrow(e.value)); break;
                case HamtView::Items:
                    items.push_back(new_tuple_pair(OwnedRef::borrow(e.key), OwnedRef::borrow(e.value)));
                    break;
            }
        }
    }
    return new_list_object(std::move(items));
}

}  // namespace dz
