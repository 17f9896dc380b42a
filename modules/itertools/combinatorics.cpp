// product, combinations, combinations_with_replacement and permutations.
// Each reads its inputs completely when made; a step updates a vector of
// pool positions in place under the object's own lock and builds a fresh
// tuple. The lock is held only while positions and pool items are read,
// never while Python code runs.
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/routines.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"

namespace dz {

using Pool = std::vector<OwnedRef>;

// The position vector has one entry per pool, and the tuple for the current entries is the next
// one to return. `mu` guards the positions, while the pools are read without it.
struct PyItertoolsProduct {
    static const ObjectVTable vtable;
    std::vector<Pool> pools;
    RawMutex mu;
    std::vector<uint32_t> idxs;
    // Set under the mutex but also read before it is taken, so that a finished product returns
    // without locking.
    std::atomic<bool> stop{false};
};
// `indices` holds r strictly increasing pool positions. `started` is false until the first tuple
// has been returned, since the initial positions are themselves the first result and must not be
// advanced.
struct PyItertoolsCombinations {
    static const ObjectVTable vtable;
    Pool pool;
    RawMutex mu;
    std::vector<uint32_t> indices;
    bool started = false;
    uint32_t r = 0;
    std::atomic<bool> exhausted{false};
};
// `indices` always holds all the pool positions in some order, and its first r entries are the
// current result. `cycles[i]` counts down how many choices are left for place i before the places
// to its left must change.
struct PyItertoolsPermutations {
    static const ObjectVTable vtable;
    Pool pool;
    RawMutex mu;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> cycles;
    bool started = false;
    uint32_t r = 0;
    std::atomic<bool> exhausted{false};
};
// The positions never decrease from left to right and may repeat. No started flag is needed,
// because cwr_next builds the tuple before it advances.
struct PyItertoolsCwr {
    static const ObjectVTable vtable;
    Pool pool;
    RawMutex mu;
    std::vector<uint32_t> indices;
    uint32_t r = 0;
    std::atomic<bool> exhausted{false};
};
namespace {
// The pools never change after construction.
void product_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    for (const Pool& pool : payload_unchecked<PyItertoolsProduct>(o)->pools) visit_refs(pool, visit, ctx);
}
// One template serves the three types that keep a single `pool`. The positions are plain numbers
// and hold no references, so nothing else has to be visited and no lock is taken.
template <class P>
void pool_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    visit_refs(payload_unchecked<P>(o)->pool, visit, ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsProduct, &product_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsCombinations, &pool_traverse<PyItertoolsCombinations>, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsPermutations, &pool_traverse<PyItertoolsPermutations>, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsCwr, &pool_traverse<PyItertoolsCwr>, nullptr);

namespace {

CallResult<Pool> read_pool(VirtualMachine& vm, ObjectHeader* iterable) {
    return collect_iterable_hinted(vm, iterable, true, 0);
}

// Picks items by position: for the pool a, b, c and the positions 0, 2 it builds ('a', 'c'). An n
// of 0 gives the empty tuple. The callers hold the object's mutex so that `idx` doesn't change
// during the loop.
OwnedRef tuple_at(const Pool& pool, const uint32_t* idx, size_t n) {
    std::vector<OwnedRef> items;
    items.reserve(n);
    for (size_t i = 0; i < n; ++i) items.push_back(pool[idx[i]].clone());
    return new_tuple_from_vec(std::move(items));
}

// Reserves exactly r positions; false when that is impossible.
bool reserve_positions(std::vector<uint32_t>& v, int64_t r) {
    // r must not be negative, since the cast would turn it into a huge number. A large r can pass
    // the range check and still be more than memory allows; the callers turn the false result into
    // MemoryError. After success, filling in r entries doesn't allocate again.
    if (static_cast<uint64_t>(r) > v.max_size()) return false;
    try {
        v.reserve(static_cast<size_t>(r));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// ---- product ----

ObjResult product_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("itertools.product"), 0, UINT32_MAX);
    std::vector<OwnedRef> inputs = b.rest();
    OwnedRef repeat_obj = b.keyword_only("repeat");
    DZ_CHECK(b.finish());
    int64_t repeat = 1;
    if (repeat_obj) {
        if (!is_int(repeat_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, repeat_obj.get());
        if (!int_to_i64(repeat_obj.get(), repeat) || repeat > INT32_MAX || repeat < INT32_MIN)
            return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    }
    if (repeat < 0) return new_value_error(vm, "repeat argument cannot be negative");
    // Both factors are widened to 64 bits before multiplying, so the limit below is tested against
    // the full number of pools and not a wrapped one.
    uint64_t npools = static_cast<uint64_t>(inputs.size()) * static_cast<uint64_t>(repeat);
    if (npools > 536870911) return new_overflow_error(vm, "repeat argument too large");
    std::vector<Pool> read;
    // Each input is read once whatever the repeat count, so a one-shot iterator works:
    // product(iter('ab'), repeat=2) gives the same tuples as product('ab', 'ab').
    for (auto& in : inputs) {
        DZ_TRY(Pool p, read_pool(vm, in.get()));
        read.push_back(std::move(p));
    }
    std::vector<Pool> pools;
    pools.reserve(npools);
    for (uint64_t i = 0; i < npools; ++i) {
        // The remainder walks through the inputs again for each repetition: with inputs A, B and a
        // repeat of 2 the pools are A, B, A, B. When there are no inputs the loop doesn't run, so
        // there is no division by zero.
        const Pool& src = read[i % read.size()];
        Pool copy;
        copy.reserve(src.size());
        for (const auto& o : src) copy.push_back(o.clone());
        pools.push_back(std::move(copy));
    }
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsProduct>(vm, cls, product_class()));
    auto* p = payload_unchecked<PyItertoolsProduct>(obj.get());
    // Must come before the move on the next line, which takes the contents that this size is read
    // from.
    p->idxs.assign(pools.size(), 0);
    p->pools = std::move(pools);
    return track(std::move(obj));
}

// The tuple is built from the current positions, which are then moved on for the next call. With
// no pools at all the result is one empty tuple: no wheel can turn, so the stop flag is set at
// once.
ObjResult product_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsProduct>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    if (p->stop.load(std::memory_order_acquire)) return OwnedRef();
    // One empty pool means there are no tuples. Without this test, position 0 of that pool would
    // be read below although it doesn't exist.
    for (const Pool& pool : p->pools)
        if (pool.empty()) return OwnedRef();
    std::lock_guard<RawMutex> g(p->mu);
    // Tested again because another thread may have returned the last tuple while this one waited
    // for the mutex.
    if (p->stop.load(std::memory_order_relaxed)) return OwnedRef();
    size_t n = p->pools.size();
    std::vector<OwnedRef> items;
    items.reserve(n);
    for (size_t j = 0; j < n; ++j) items.push_back(p->pools[j][p->idxs[j]].clone());
    OwnedRef result = new_tuple_from_vec(std::move(items));
    // Advance the odometer: the rightmost wheel turns fastest.
    for (size_t i = n; i-- > 0;) {
        if (p->idxs[i] + 1 < p->pools[i].size()) {
            ++p->idxs[i];
            return result;
        }
        // This wheel goes back to its first item and the carry moves left. With pools of 2 and 3
        // items, the positions (0, 2) become (1, 0).
        p->idxs[i] = 0;
    }
    // Every wheel has wrapped, so the tuple just built is the last one. It is still returned, and
    // the next call stops at the flag.
    p->stop.store(true, std::memory_order_release);
    return result;
}

// ---- combinations and combinations_with_replacement ----

// r of the combinatoric iterators: an int in 0..sys.maxsize.
CallResult<int64_t> check_r(VirtualMachine& vm, ObjectHeader* r_obj) {
    DZ_TRY(IntValue r, int_value(vm, r_obj));
    // The sign is tested before the size, so a huge negative r is a ValueError and not an
    // overflow.
    if (r.negative) return new_value_error(vm, "r must be non-negative");
    if (!r.fits || r.value > INT32_MAX) return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    return r.value;
}

CallResult<std::pair<Pool, int64_t>> bind_pool_and_r(VirtualMachine& vm, FuncArgs& args, const char* name) {
    ArgBinder b(vm, args, CallDescription(name), 2, 2);
    OwnedRef iterable = b.pos_or_kw("iterable", true, 1);
    OwnedRef r_obj = b.pos_or_kw("r", true, 2);
    // The type error is handed to the binder and comes out of finish(), before the iterable is
    // read. The range of r is checked only afterwards, so an r of -1 fails after the iterable has
    // been consumed.
    if (r_obj && !is_int(r_obj.get())) b.raise(new_downcast_type_error(vm, vm.ctx->int_type, r_obj.get()));
    DZ_CHECK(b.finish());
    DZ_TRY(Pool pool, read_pool(vm, iterable.get()));
    DZ_TRY(int64_t r, check_r(vm, r_obj.get()));
    return std::pair<Pool, int64_t>(std::move(pool), r);
}

ObjResult combinations_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    DZ_TRY(auto bound, bind_pool_and_r(vm, args, "combinations"));
    auto& [pool, r] = bound;
    std::vector<uint32_t> indices;
    if (!reserve_positions(indices, r)) return new_memory_error(vm);
    // The first combination is the first r pool positions, 0 to r - 1.
    for (int64_t i = 0; i < r; ++i) indices.push_back(static_cast<uint32_t>(i));
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsCombinations>(vm, cls, combinations_class()));
    auto* p = payload_unchecked<PyItertoolsCombinations>(obj.get());
    // A pool with fewer than r items has no combinations. The flag also keeps combinations_next
    // from computing n - r with n below r. The size has to be read before the pool is moved away.
    p->exhausted.store(static_cast<int64_t>(pool.size()) < r, std::memory_order_relaxed);
    p->pool = std::move(pool);
    p->indices = std::move(indices);
    p->r = static_cast<uint32_t>(r);
    return track(std::move(obj));
}

ObjResult combinations_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsCombinations>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    if (p->exhausted.load(std::memory_order_acquire)) return OwnedRef();
    uint32_t r = p->r;
    // The one combination of no items is the empty tuple, and the iterator is finished with it.
    if (r == 0) {
        p->exhausted.store(true, std::memory_order_release);
        return new_tuple_from_vec({});
    }
    std::lock_guard<RawMutex> g(p->mu);
    if (p->exhausted.load(std::memory_order_relaxed)) return OwnedRef();
    uint32_t n = static_cast<uint32_t>(p->pool.size());
    auto& idx = p->indices;
    if (p->started) {
        // Looks from the right for a place that is not yet at its highest position, which for
        // place i is i + n - r. With n = 4 and r = 3, the positions (0, 1, 3) have their last
        // place at the maximum of 3, so place 1 is chosen.
        uint32_t i = r;
        while (i-- > 0)
            if (idx[i] != i + n - r) break;
        // When all places are at their maximum, the decrement in the loop condition takes i from 0
        // to the largest unsigned value, which marks that nothing was found.
        if (i == UINT32_MAX) {
            p->exhausted.store(true, std::memory_order_release);
            return OwnedRef();
        }
        ++idx[i];
        // The places to the right restart directly after the raised one, which keeps the positions
        // increasing: (0, 1, 3) becomes (0, 2, 3).
        for (uint32_t j = i + 1; j < r; ++j) idx[j] = idx[j - 1] + 1;
    }
    p->started = true;
    return tuple_at(p->pool, idx.data(), r);
}

ObjResult cwr_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    DZ_TRY(auto bound, bind_pool_and_r(vm, args, "combinations_with_replacement"));
    auto& [pool, r] = bound;
    std::vector<uint32_t> indices;
    if (!reserve_positions(indices, r)) return new_memory_error(vm);
    indices.assign(static_cast<size_t>(r), 0);
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsCwr>(vm, cls, cwr_class()));
    auto* p = payload_unchecked<PyItertoolsCwr>(obj.get());
    // Since items may repeat, r can be larger than the pool: one item and an r of 3 give one
    // tuple. Only an empty pool with r above 0 has no result.
    p->exhausted.store(r > 0 && pool.empty(), std::memory_order_relaxed);
    p->pool = std::move(pool);
    p->indices = std::move(indices);
    p->r = static_cast<uint32_t>(r);
    return track(std::move(obj));
}

ObjResult cwr_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsCwr>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    if (p->exhausted.load(std::memory_order_acquire)) return OwnedRef();
    uint32_t r = p->r;
    if (r == 0) {
        p->exhausted.store(true, std::memory_order_release);
        return new_tuple_from_vec({});
    }
    std::lock_guard<RawMutex> g(p->mu);
    if (p->exhausted.load(std::memory_order_relaxed)) return OwnedRef();
    uint32_t n = static_cast<uint32_t>(p->pool.size());
    auto& idx = p->indices;
    // Built before the positions change, so the last tuple is still returned by the call that sets
    // the exhausted flag.
    OwnedRef result = tuple_at(p->pool, idx.data(), r);
    uint32_t j = r;
    while (j-- > 0)
        if (idx[j] != n - 1) break;
    if (j == UINT32_MAX) {
        p->exhausted.store(true, std::memory_order_release);
    } else {
        uint32_t v = idx[j] + 1;
        // The raised place and all those to its right get the same value, the lowest that keeps
        // the order. With three items and an r of 2, (0, 2) becomes (1, 1).
        for (uint32_t k = j; k < r; ++k) idx[k] = v;
    }
    return result;
}

// ---- permutations ----

ObjResult permutations_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("permutations"), 1, 2);
    OwnedRef iterable = b.required();
    OwnedRef r_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(Pool pool, read_pool(vm, iterable.get()));
    int64_t n = static_cast<int64_t>(pool.size());
    int64_t r = n;
    // An r that is omitted or None means full-length permutations, so r stays equal to the pool
    // size.
    if (r_obj && r_obj.get() != vm.ctx->none_value) {
        if (!is_int(r_obj.get())) return new_type_error(vm, "Expected int as r");
        DZ_TRY(r, check_r(vm, r_obj.get()));
    }
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsPermutations>(vm, cls, permutations_class()));
    auto* p = payload_unchecked<PyItertoolsPermutations>(obj.get());
    p->exhausted.store(n < r, std::memory_order_relaxed);
    // When r exceeds the pool size the iterator is already exhausted, and stopping at n keeps n -
    // i positive for each cycle entry. For three items and an r of 2 the cycles start as 3, 2.
    int64_t m = n < r ? n : r;
    for (int64_t i = 0; i < n; ++i) p->indices.push_back(static_cast<uint32_t>(i));
    for (int64_t i = 0; i < m; ++i) p->cycles.push_back(static_cast<uint32_t>(n - i));
    p->pool = std::move(pool);
    p->r = static_cast<uint32_t>(r);
    return track(std::move(obj));
}

ObjResult permutations_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsPermutations>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    if (p->exhausted.load(std::memory_order_acquire)) return OwnedRef();
    uint32_t n = static_cast<uint32_t>(p->pool.size());
    // With an empty pool only r = 0 gets this far, since a larger r was marked exhausted at
    // construction. The result is one empty tuple.
    if (n == 0) {
        p->exhausted.store(true, std::memory_order_release);
        return new_tuple_from_vec({});
    }
    std::lock_guard<RawMutex> g(p->mu);
    if (p->exhausted.load(std::memory_order_relaxed)) return OwnedRef();
    uint32_t r = p->r;
    auto& idx = p->indices;
    auto& cyc = p->cycles;
    // With three items and an r of 2, the positions start as 0, 1, 2 and the cycles as 3, 2. The
    // second call lowers the last cycle to 1 and swaps places 1 and 2, giving (0, 2). The third
    // brings that cycle to 0, restores the tail, then lowers the first cycle to 2 and swaps places
    // 0 and 1, giving (1, 0).
    if (p->started) {
        uint32_t i = r;
        bool advanced = false;
        while (i-- > 0) {
            if (--cyc[i] == 0) {
                // Place i has tried all its choices. Moving its position to the end and shifting
                // the rest left puts the tail back in increasing order, so the place to the left
                // can pick its next choice from an ordered tail.
                uint32_t first = idx[i];
                for (uint32_t k = i; k + 1 < n; ++k) idx[k] = idx[k + 1];
                idx[n - 1] = first;
                cyc[i] = n - i;
            } else {
                // The cycle value is now between 1 and n - i - 1, so the partner lies to the right
                // of place i and inside the vector.
                std::swap(idx[i], idx[n - cyc[i]]);
                advanced = true;
                break;
            }
        }
        // All cycles ran out and were reset, so the positions are back in their initial order.
        // Without the flag the next call would start the sequence over. An r of 0 also ends here
        // on its second call, as the loop has no places to visit.
        if (!advanced) {
            p->exhausted.store(true, std::memory_order_release);
            return OwnedRef();
        }
    }
    p->started = true;
    return tuple_at(p->pool, idx.data(), r);
}

}  // namespace

// Built on the first call and shared by later ones, as the accessors below do for their own types.
// product_new also passes it to new_itertools_instance beside the class that was actually called.
ObjectHeader* product_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.product", 0,
         "Cartesian product of input iterables.  Equivalent to nested for-loops.\n\nFor example, product(A, B) "
         "returns the same as:  ((x,y) for x in A for y in B).\nThe leftmost iterators are in the outermost "
         "for-loop, so the output tuples\ncycle in a manner similar to an odometer (with the rightmost element "
         "changing\non every iteration).\n\nTo compute the product of an iterable with itself, specify the "
         "number\nof repetitions with the optional repeat keyword argument. For example,\nproduct(A, repeat=4) "
         "means the same as product(A, A, A, A).\n\nproduct('ab', range(3)) --> ('a',0) ('a',1) ('a',2) ('b',0) "
         "('b',1) ('b',2)\nproduct((0,1), (0,1), (0,1)) --> (0,0,0) (0,0,1) (0,1,0) (0,1,1) (1,0,0) ...",
         sizeof(PyItertoolsProduct), &product_new, &product_next});
    return cls;
}

ObjectHeader* combinations_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.combinations", 0,
         "Return successive r-length combinations of elements in the iterable.\n\ncombinations(range(4), 3) --> "
         "(0,1,2), (0,1,3), (0,2,3), (1,2,3)",
         sizeof(PyItertoolsCombinations), &combinations_new, &combinations_next});
    return cls;
}

ObjectHeader* cwr_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.combinations_with_replacement", 0,
         "Return successive r-length combinations of elements in the iterable allowing individual elements to "
         "have successive repeats.\n\ncombinations_with_replacement('ABC', 2) --> ('A','A'), ('A','B'), "
         "('A','C'), ('B','B'), ('B','C'), ('C','C')",
         sizeof(PyItertoolsCwr), &cwr_new, &cwr_next});
    return cls;
}

ObjectHeader* permutations_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.permutations", 0,
         "Return successive r-length permutations of elements in the iterable.\n\npermutations(range(3), 2) --> "
         "(0,1), (0,2), (1,0), (1,2), (2,0), (2,1)",
         sizeof(PyItertoolsPermutations), &permutations_new, &permutations_next});
    return cls;
}

}  // namespace dz
