// The persistent test mapping `hamt` of _testinternalcapi and its iterator.
//
// A hamt never changes once made: `set` and `delete` copy the table and
// return a new object (or the object itself when nothing changes), so no
// lock is needed. The table maps a key's 64-bit hash to a bucket of
// (key, value) pairs in insertion order, and hashes that value under a random
// 128-bit key chosen when the empty mapping is made. An iterator works on a
// snapshot of the pairs and advances an atomic position, so several threads
// may share one iterator without getting an item twice.
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modules/devtools/testinternalcapi.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Implements an immutable mapping by copying: a changing operation builds a new table from the old
// one and wraps it with new_hamt_object, while lookups go from the key's hash to a bucket and then
// compare keys one by one. Every table descends from new_empty_hamt by copy_table, which passes on
// the random hasher. Iterators hold their own references to the pairs, so they need nothing from
// the mapping afterwards. The two class functions build their type objects on first use and return
// the same ones from then on.
struct HamtPair {
    OwnedRef key;
    OwnedRef value;
    // Takes new references to the same key and value; the objects themselves are not duplicated.
    HamtPair copy() const { return {OwnedRef::borrow(key.get()), OwnedRef::borrow(value.get())}; }
};
using HamtBucket = std::vector<HamtPair>;

// Hashes a key's 64-bit hash under the table's random key (a
// multiply-xorshift mix, enough to make the order unpredictable).
struct HamtHasher {
    uint64_t k0 = 0, k1 = 0;
    // Affects only where a hash is placed in the map. Entries are still matched by the full 64-bit
    // value, so mixing cannot confuse two different hashes.
    size_t operator()(int64_t h) const {
        uint64_t x = uint64_t(h) ^ k0;
        // The shift folds the high half into the low half and the multiplication carries low bits
        // upwards; doing both again after k1 lets each key word influence the whole result.
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ull;
        x ^= k1;
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ull;
        x ^= x >> 32;
        return size_t(x);
    }
};
using HamtTable = std::unordered_map<int64_t, HamtBucket, HamtHasher>;

HamtTable copy_table(const HamtTable& t) {
    // The hasher is handed on so that the copy uses the same random key, and the equal bucket
    // count spares it from growing while it is filled.
    HamtTable out(t.bucket_count(), t.hash_function());
    for (const auto& [h, bucket] : t) {
        HamtBucket b;
        b.reserve(bucket.size());
        for (const HamtPair& p : bucket) b.push_back(p.copy());
        out.emplace(h, std::move(b));
    }
    return out;
}

enum class HamtIterKind : uint8_t { Keys = 0, Values = 1, Items = 2 };

}  // namespace

struct PyHamt {
    static const ObjectVTable vtable;
    // No bucket stays empty: hamt_delete removes one together with its last pair.
    HamtTable buckets;
    // Counts pairs, not buckets: two keys with the same hash share one bucket and give a len of 2.
    uint32_t len = 0;
};

struct PyHamtIterator {
    static const ObjectVTable vtable;
    // Holds its own references and is not changed after construction, which lets threads read it
    // without a lock.
    std::vector<HamtPair> items;
    std::atomic<uint32_t> pos{0};
    HamtIterKind kind = HamtIterKind::Keys;

    PyHamtIterator(std::vector<HamtPair> i, HamtIterKind k) : items(std::move(i)), kind(k) {}
    // Written out because std::atomic cannot be moved. Relaxed order is enough, since the source
    // is a temporary that no other thread sees.
    PyHamtIterator(PyHamtIterator&& o) noexcept
        : items(std::move(o.items)), pos(o.pos.load(std::memory_order_relaxed)), kind(o.kind) {}
};

namespace {

// Reports every reference the table owns, so that the collector can account for them when it looks
// for cycles.
void hamt_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    for (const auto& [h, bucket] : payload_unchecked<PyHamt>(o)->buckets)
        for (const HamtPair& p : bucket) {
            visit(p.key.get(), ctx);
            visit(p.value.get(), ctx);
        }
}
// A hamt is read without a lock, and the clear step runs with the world
// running: it leaves the mapping as it is. A cycle through a hamt always
// passes a mutable object (a hamt only refers to objects older than
// itself), whose own clear breaks it.
void hamt_clear(ObjectHeader*, std::vector<ObjectHeader*>&) {}
void hamt_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    for (const HamtPair& p : payload_unchecked<PyHamtIterator>(o)->items) {
        visit(p.key.get(), ctx);
        visit(p.value.get(), ctx);
    }
}
// Does nothing because hamt_iter_next reads items without a lock, and emptying the vector could
// pull it away from a running reader.
void hamt_iter_clear(ObjectHeader*, std::vector<ObjectHeader*>&) {}

}  // namespace

DZ_DEFINE_PAYLOAD(PyHamt, &hamt_traverse, &hamt_clear);
DZ_DEFINE_PAYLOAD(PyHamtIterator, &hamt_iter_traverse, &hamt_iter_clear);

namespace {

// Takes over the table and trusts len as given, so each caller must pass the exact number of
// pairs.
OwnedRef new_hamt_object(HamtTable table, uint32_t len) {
    PyHamt h;
    h.buckets = std::move(table);
    h.len = len;
    OwnedRef obj = alloc_instance(std::move(h), OwnedRef::borrow(hamt_class()));
    // Tracking starts once the payload is in place, so the collector finds a complete table to
    // traverse.
    gc_track(obj.get());
    return obj;
}

// The returned pointer is borrowed and valid only while the object is held by the caller.
CallResult<PyHamt*> hamt_self(VirtualMachine& vm, ObjectHeader* o) {
    if (PyHamt* h = payload_of<PyHamt>(o)) return h;
    return new_downcast_type_error(vm, hamt_class(), o);
}

// Index of the first pair of `bucket` whose key equals `key` (stored key
// first), or -1.
CallResult<int64_t> find_in_bucket(VirtualMachine& vm, const HamtBucket& bucket, ObjectHeader* key) {
    for (size_t i = 0; i < bucket.size(); ++i) {
        // A comparison can run a key's own __eq__ and raise, which ends the search with that
        // error.
        DZ_TRY(bool eq, objects_equal(vm, bucket[i].key.get(), key));
        if (eq) return int64_t(i);
    }
    return int64_t(-1);
}

// The value for `key` (a new reference), or null when absent.
ObjResult hamt_lookup(VirtualMachine& vm, const PyHamt& h, ObjectHeader* key) {
    // Hashing comes first, so an unhashable key is an error even in an empty mapping.
    DZ_TRY(int64_t hash, object_hash(vm, key));
    auto it = h.buckets.find(hash);
    // An empty reference without an error is the sign for absent, which callers must tell apart
    // from a failure.
    if (it == h.buckets.end()) return OwnedRef();
    DZ_TRY(int64_t i, find_in_bucket(vm, it->second, key));
    if (i < 0) return OwnedRef();
    return OwnedRef::borrow(it->second[size_t(i)].value.get());
}

// Looks for the key in the current table before copying, so an unchanged mapping costs no copy.
// Otherwise the pair is replaced or appended in the copy, and len grows only when a pair is added.
ObjResult hamt_set(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef value = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyHamt * h, hamt_self(vm, self.get()));
    DZ_TRY(int64_t hash, object_hash(vm, key.get()));
    auto it = h->buckets.find(hash);
    if (it != h->buckets.end()) {
        DZ_TRY(int64_t i, find_in_bucket(vm, it->second, key.get()));
        if (i >= 0) {
            // This is a test of identity: storing an equal but different object still makes a new
            // mapping.
            if (it->second[size_t(i)].value.get() == value.get()) return self;
            HamtTable copy = copy_table(h->buckets);
            HamtBucket& bucket = copy.find(hash)->second;
            // The comparisons run again on the copy: a key's __eq__ may
            // answer differently the second time.
            DZ_TRY(int64_t j, find_in_bucket(vm, bucket, key.get()));
            if (j >= 0) {
                bucket[size_t(j)].value = std::move(value);
                return new_hamt_object(std::move(copy), h->len);
            }
            // Reached when the key matched in the original but not in the copy. The pair is then
            // added as a new one, so len grows by one.
            bucket.push_back({std::move(key), std::move(value)});
            return new_hamt_object(std::move(copy), h->len + 1);
        }
    }
    HamtTable copy = copy_table(h->buckets);
    // Creates the bucket when the hash is new and otherwise appends to it. In a mapping of 2
    // pairs, a new key whose hash is already present joins that bucket and len becomes 3.
    copy[hash].push_back({std::move(key), std::move(value)});
    return new_hamt_object(std::move(copy), h->len + 1);
}

ObjResult hamt_delete(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyHamt * h, hamt_self(vm, self.get()));
    DZ_TRY(int64_t hash, object_hash(vm, key.get()));
    auto it = h->buckets.find(hash);
    // Deleting a key that is not there is no error; the same object comes back.
    if (it == h->buckets.end()) return self;
    DZ_TRY(int64_t i, find_in_bucket(vm, it->second, key.get()));
    if (i < 0) return self;
    HamtTable copy = copy_table(h->buckets);
    auto cit = copy.find(hash);
    // The position found in the original holds for the copy, because copy_table keeps the pair
    // order in each bucket. No second comparison is needed.
    cit->second.erase(cit->second.begin() + i);
    // A bucket left empty would be carried along by every later copy.
    if (cit->second.empty()) copy.erase(cit);
    return new_hamt_object(std::move(copy), h->len - 1);
}

ObjResult hamt_get(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyHamt * h, hamt_self(vm, self.get()));
    DZ_TRY(OwnedRef v, hamt_lookup(vm, *h, key.get()));
    // Tests for presence, not truth: a stored None or 0 is returned as it is, and the default is
    // used only when the key is absent.
    if (v) return v;
    if (dflt) return dflt;
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Pairs with the same hash keep their insertion order, but the order between hashes follows the
// table and so depends on its random key.
std::vector<HamtPair> snapshot(const PyHamt& h) {
    std::vector<HamtPair> items;
    items.reserve(h.len);
    for (const auto& [hash, bucket] : h.buckets)
        for (const HamtPair& p : bucket) items.push_back(p.copy());
    return items;
}

OwnedRef new_iterator(const PyHamt& h, HamtIterKind kind) {
    OwnedRef it = alloc_instance(PyHamtIterator(snapshot(h), kind), OwnedRef::borrow(hamt_iterator_class()));
    gc_track(it.get());
    return it;
}

// Serves keys, values and items, which return one-shot iterators instead of view objects. The kind
// is a template argument so that each instance fits the method table's plain function pointer.
template <HamtIterKind K>
ObjResult hamt_view(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyHamt * h, hamt_self(vm, self.get()));
    return new_iterator(*h, K);
}

ObjResult hamt_iter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyHamt * h, hamt_self(vm, self));
    return new_iterator(*h, HamtIterKind::Keys);
}

CallResult<int64_t> hamt_len(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyHamt * h, hamt_self(vm, self));
    return int64_t(h->len);
}

ObjResult hamt_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyHamt * h, hamt_self(vm, self));
    DZ_TRY(OwnedRef v, hamt_lookup(vm, *h, key));
    // Unlike get, subscripting turns absence into a KeyError that carries the key.
    if (!v) return new_key_error(vm, key);
    return v;
}

CallResult<bool> hamt_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyHamt * h, hamt_self(vm, self));
    // A failing hash or comparison is raised and not read as absent.
    DZ_TRY(OwnedRef v, hamt_lookup(vm, *h, key));
    return bool(v);
}

// With equal lengths and distinct keys, finding each pair of a in b is enough. Both payloads are
// read unchecked, so hamt_richcompare must test the types first.
CallResult<bool> hamt_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // The same object is equal to itself without a look at its values, even if it holds one such
    // as NaN that is unequal to itself.
    if (a == b) return true;
    const PyHamt& ha = *payload_unchecked<PyHamt>(a);
    const PyHamt& hb = *payload_unchecked<PyHamt>(b);
    if (ha.len != hb.len) return false;
    for (const HamtPair& p : snapshot(ha)) {
        DZ_TRY(OwnedRef w, hamt_lookup(vm, hb, p.key.get()));
        if (!w) return false;
        DZ_TRY(bool eq, objects_equal(vm, p.value.get(), w.get()));
        if (!eq) return false;
    }
    return true;
}

// Ordering operators and foreign types get NotImplemented, which leaves the decision to the
// interpreter's usual fallback.
ObjResult hamt_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    if (!payload_of<PyHamt>(a) || !payload_of<PyHamt>(b) ||
        (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    DZ_TRY(bool eq, hamt_equal(vm, a, b));
    if (op == PyComparisonOp::NotEqual) eq = !eq;
    return OwnedRef::borrow(eq ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult hamt_iter_next(VirtualMachine& vm, ObjectHeader* self) {
    PyHamtIterator* it = payload_of<PyHamtIterator>(self);
    if (!it) return new_downcast_type_error(vm, hamt_iterator_class(), self);
    // The atomic add claims an index, so two threads never receive the same one. Relaxed order
    // suffices because the counter guards no other data that changes.
    uint32_t p = it->pos.fetch_add(1, std::memory_order_relaxed);
    if (p >= it->items.size()) {
        // Takes the claim back, so repeated calls at the end do not push the counter up until it
        // wraps to 0. With 3 items, pos goes from 3 to 4 and back to 3.
        it->pos.fetch_sub(1, std::memory_order_relaxed);
        // An empty reference without an error signals the end of the iteration.
        return OwnedRef();
    }
    const HamtPair& pair = it->items[p];
    switch (it->kind) {
        case HamtIterKind::Keys: return OwnedRef::borrow(pair.key.get());
        case HamtIterKind::Values: return OwnedRef::borrow(pair.value.get());
        case HamtIterKind::Items: break;
    }
    return new_tuple_pair(OwnedRef::borrow(pair.key.get()), OwnedRef::borrow(pair.value.get()));
}

// Gives the size of the whole snapshot, not what is left: after two steps over 3 items it is still
// 3.
CallResult<int64_t> hamt_iter_len(VirtualMachine& vm, ObjectHeader* self) {
    PyHamtIterator* it = payload_of<PyHamtIterator>(self);
    if (!it) return new_downcast_type_error(vm, hamt_iterator_class(), self);
    return int64_t(it->items.size());
}

constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
const PyMethodDef kHamtMethods[] = {
    {"set", &hamt_set, kFast, "set($self, key, value, /)\n--\n\n"},
    {"get", &hamt_get, kFast, "get($self, key, default, /)\n--\n\n"},
    {"delete", &hamt_delete, kFast, "delete($self, key, /)\n--\n\n"},
    {"keys", &hamt_view<HamtIterKind::Keys>, kFast, "keys($self, /)\n--\n\n"},
    {"values", &hamt_view<HamtIterKind::Values>, kFast, "values($self, /)\n--\n\n"},
    {"items", &hamt_view<HamtIterKind::Items>, kFast, "items($self, /)\n--\n\n"},
};

HamtHasher random_hasher() {
    uint64_t k[2] = {0, 0};
    auto* p = reinterpret_cast<uint8_t*>(k);
    size_t n = sizeof k;
    while (n > 0) {
        // The call may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from where the last read stopped.
        ssize_t r = getrandom(p, n, 0);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            break;
        }
        p += r;
        n -= size_t(r);
    }
    return HamtHasher{k[0], k[1]};
}

}  // namespace

ObjectHeader* hamt_class() {
    // The language runs this initialiser once, even when several threads arrive together, so every
    // caller gets the same class.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        // Made only by the module function hamt().
        rec.name = "_testinternalcapi.hamt";
        rec.flags = tpflags::HAS_WEAKREF | tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
        rec.basic_size = sizeof(PyHamt);
        rec.methods = kHamtMethods;
        rec.method_count = uint32_t(std::size(kHamtMethods));
        rec.as_mapping.mp_length = &hamt_len;
        rec.as_mapping.mp_subscript = &hamt_subscript;
        rec.as_sequence.sq_contains = &hamt_contains;
        rec.tp_richcompare = &hamt_richcompare;
        rec.tp_iter = &hamt_iter;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_testinternalcapi");
        return c;
    }();
    return cls;
}

ObjectHeader* hamt_iterator_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_testinternalcapi.hamt_iterator";
        rec.flags = tpflags::DISALLOW_INSTANTIATION;
        rec.basic_size = sizeof(PyHamtIterator);
        // Returning itself from iter() is what lets the iterator be used directly in a for loop.
        rec.tp_iter = &iter_return_self;
        rec.tp_iternext = &hamt_iter_next;
        rec.as_mapping.mp_length = &hamt_iter_len;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_testinternalcapi");
        return c;
    }();
    return cls;
}

// The hasher drawn here is passed on to every mapping derived from this one, while a separate
// empty mapping draws its own.
OwnedRef new_empty_hamt() { return new_hamt_object(HamtTable(0, random_hasher()), 0); }

}  // namespace dz
