// list.sort: a stable adaptive merge sort (natural runs, binary insertion
// for short runs, power-based merging, galloping) over the list's items or
// over (item, key) pairs, with comparison fast paths chosen from the keys'
// classes and detection of changes made to the list while it is sorted.
//
// The list is empty while the sort runs: its vector is taken out under the
// exclusive lock, sorted with no lock held (comparisons run Python code),
// and swapped back in; a change of mutation_count meanwhile raises
// "list modified during sort".
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/tuple.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

enum class SortKind : uint8_t { Generic, Tuple, NativeSlot, Float, Int, Str };

struct KeyPair {
    ObjectHeader* item;  // owned by the list's vector
    ObjectHeader* key;   // owned
};

inline ObjectHeader* key_of(ObjectHeader* e) { return e; }
inline ObjectHeader* key_of(const KeyPair& e) { return e.key; }

struct Comparer {
    VirtualMachine& vm;
    SortKind kind = SortKind::Generic;
    SortKind elem_kind = SortKind::Generic;  // first items of Tuple keys
    RichCmpFunc slot = nullptr;               // NativeSlot (or Tuple with NativeSlot items)
    bool reverse = false;
    OwnedRef error;

    // 1: x < y, 0: not, -1: error (kept in `error`).
    int result_truth(ObjResult r) {
        if (r.is_err()) {
            error = r.take_err().take();
            return -1;
        }
        ObjectHeader* v = r.value();
        if (v == vm.ctx->true_value) return 1;
        if (v == vm.ctx->false_value) return 0;
        CallResult<bool> t = object_is_true(vm, v);
        if (t.is_err()) {
            error = t.take_err().take();
            return -1;
        }
        return t.value() ? 1 : 0;
    }
    int generic_less(ObjectHeader* x, ObjectHeader* y) {
        return result_truth(object_rich_compare(vm, x, y, PyComparisonOp::Less));
    }
    int equal(ObjectHeader* x, ObjectHeader* y) {
        return result_truth(object_rich_compare(vm, x, y, PyComparisonOp::Equal));
    }
    // The kind of a value whose comparisons need no Python code: an exact
    // int, str or float.
    SortKind plain_kind(ObjectHeader* v) const {
        ObjectHeader* c = v->type_obj();
        const CoreContext& ctx = *vm.ctx;
        if (c == ctx.int_type) return SortKind::Int;
        if (c == ctx.str_type) return SortKind::Str;
        if (c == ctx.float_type) return SortKind::Float;
        return SortKind::Generic;
    }
    // Equality and order of two tuple items: natively when both are plain
    // values of one class (what their own comparison would answer), else
    // through the protocol.
    int equal_fast(ObjectHeader* a, ObjectHeader* b) {
        SortKind k = plain_kind(a);
        if (k == SortKind::Generic || b->type_obj() != a->type_obj()) return equal(a, b);
        switch (k) {
            case SortKind::Int: return compare(int_value(a), int_value(b)) == 0 ? 1 : 0;
            case SortKind::Str: return as_wtf8(a) == as_wtf8(b) ? 1 : 0;
            default: return float_value(a) == float_value(b) ? 1 : 0;
        }
    }
    int less_fast(ObjectHeader* a, ObjectHeader* b) {
        SortKind k = plain_kind(a);
        if (k == SortKind::Generic || b->type_obj() != a->type_obj()) return generic_less(a, b);
        return less_by(k, a, b);
    }
    int less_by(SortKind k, ObjectHeader* x, ObjectHeader* y) {
        switch (k) {
            case SortKind::Str: return as_wtf8(x) < as_wtf8(y) ? 1 : 0;
            case SortKind::Int: return compare(int_value(x), int_value(y)) < 0 ? 1 : 0;
            case SortKind::Float: return float_value(x) < float_value(y) ? 1 : 0;
            case SortKind::NativeSlot: {
                if (slot_get(type_of(x)->slots.tp_richcompare) != slot) return generic_less(x, y);
                ObjResult r = slot(vm, x, y, PyComparisonOp::Less);
                if (r.ok() && r.value() == vm.ctx->not_implemented_value) return generic_less(x, y);
                return result_truth(std::move(r));
            }
            case SortKind::Tuple: {
                const PyTuple* tx = payload_unchecked<PyTuple>(x);
                const PyTuple* ty = payload_unchecked<PyTuple>(y);
                const size_t nx = tx->size, ny = ty->size;
                size_t i = 0;
                for (; i < nx && i < ny; ++i) {
                    ObjectHeader* a = tx->items[i];
                    ObjectHeader* b = ty->items[i];
                    if (a == b) continue;
                    int eq = equal_fast(a, b);
                    if (eq < 0) return -1;
                    if (!eq) break;
                }
                if (i >= nx || i >= ny) return nx < ny ? 1 : 0;
                if (i == 0) return less_by(elem_kind, tx->items[0], ty->items[0]);
                return less_fast(tx->items[i], ty->items[i]);
            }
            default: return generic_less(x, y);
        }
    }
    template <class E>
    int lt(const E& x, const E& y) {
        return reverse ? less_by(kind, key_of(y), key_of(x)) : less_by(kind, key_of(x), key_of(y));
    }
};

SortKind classify_class(CoreContext& c, ObjectHeader* cls, RichCmpFunc& slot) {
    if (cls == c.str_type) return SortKind::Str;
    if (cls == c.int_type) return SortKind::Int;
    if (cls == c.float_type) return SortKind::Float;
    if (RichCmpFunc f = slot_get(type_payload(cls)->slots.tp_richcompare)) {
        slot = f;
        return SortKind::NativeSlot;
    }
    return SortKind::Generic;
}

template <class E>
void choose_kind(Comparer& cmp, const E* v, size_t n) {
    CoreContext& c = *cmp.vm.ctx;
    if (n == 0) return;
    ObjectHeader* first = key_of(v[0]);
    ObjectHeader* tcls = c.tuple_type;
    if (first->type_obj() == tcls && tuple_len(first) > 0) {
        ObjectHeader* item_cls = tuple_item(first, 0)->type_obj();
        bool same_item_cls = true;
        for (size_t i = 0; i < n; ++i) {
            ObjectHeader* k = key_of(v[i]);
            if (k->type_obj() != tcls || tuple_len(k) == 0) return;  // Generic
            if (tuple_item(k, 0)->type_obj() != item_cls) same_item_cls = false;
        }
        cmp.kind = SortKind::Tuple;
        if (same_item_cls && item_cls != tcls) cmp.elem_kind = classify_class(c, item_cls, cmp.slot);
        return;
    }
    ObjectHeader* cls = first->type_obj();
    for (size_t i = 1; i < n; ++i)
        if (key_of(v[i])->type_obj() != cls) return;
    cmp.kind = classify_class(c, cls, cmp.slot);
}

struct SortRun {
    uint32_t base, len, power;
};

template <class E>
class MergeSorter {
public:
    MergeSorter(Comparer& c, E* a, size_t n) : c_(c), a_(a), n_(n) {}

    // False on a comparison error (kept in the comparer).
    bool sort() {
        if (n_ < 2) return true;
        if (n_ < 64) {
            int64_t run = take_ordered_run(0, n_);
            if (run < 0) return false;
            return binary_insertion(0, n_, static_cast<size_t>(run));
        }
        const size_t min_run = compute_min_run(n_);
        size_t lo = 0;
        while (lo < n_) {
            const size_t remaining = n_ - lo;
            int64_t r = take_ordered_run(lo, n_);
            if (r < 0) return false;
            size_t run = static_cast<size_t>(r);
            if (run < min_run) {
                const size_t force = remaining < min_run ? remaining : min_run;
                if (!binary_insertion(lo, lo + force, lo + run)) return false;
                run = force;
            }
            if (!stack_.empty()) {
                const SortRun& top = stack_.back();
                uint32_t power = run_power(top.base, top.len, run, n_);
                while (stack_.size() >= 2 && stack_[stack_.size() - 2].power > power)
                    if (!merge_at(stack_.size() - 2)) return false;
                stack_.back().power = power;
            }
            stack_.push_back({static_cast<uint32_t>(lo), static_cast<uint32_t>(run), 0});
            lo += run;
        }
        while (stack_.size() >= 2) {
            size_t i = stack_.size() - 2;
            if (stack_.size() > 2 && stack_[stack_.size() - 3].len < stack_.back().len)
                i = stack_.size() - 3;
            if (!merge_at(i)) return false;
        }
        return true;
    }

private:
    static size_t compute_min_run(size_t n) {
        size_t r = 0;
        while (n >= 64) {
            r |= n & 1;
            n >>= 1;
        }
        return n + r;
    }

    static uint32_t run_power(uint64_t s, uint64_t p, uint64_t q, uint64_t n) {
        uint64_t a = 2 * s + p;
        uint64_t b = a + p + q;
        uint32_t result = 1;
        for (;;) {
            if (a >= n) {
                a -= n;
                b -= n;
            } else if (b >= n) {
                return result;
            }
            ++result;
            a <<= 1;
            b <<= 1;
        }
    }

    // The natural run that starts at `lo` (it ends before `hi`), already put
    // in ascending order: a strictly falling stretch is turned round, which
    // keeps the sort stable because no two of its elements are equal.
    // Returns its length, or -1 when a comparison failed.
    int64_t take_ordered_run(size_t lo, size_t hi) {
        size_t end = lo + 1;
        if (end == hi) return 1;
        int falling = c_.lt(a_[end], a_[lo]);
        if (falling < 0) return -1;
        // Extend while each element keeps the direction of the first pair:
        // for a falling run, while it is below its predecessor; for a rising
        // one, while it is not.
        for (++end; end < hi; ++end) {
            int below = c_.lt(a_[end], a_[end - 1]);
            if (below < 0) return -1;
            if (below != falling) break;
        }
        if (falling) std::reverse(a_ + lo, a_ + end);
        return static_cast<int64_t>(end - lo);
    }

    bool binary_insertion(size_t lo, size_t hi, size_t start) {
        for (size_t i = start; i < hi; ++i) {
            E pivot = a_[i];
            size_t l = lo, r = i;
            while (l < r) {
                size_t mid = l + ((r - l) >> 1);
                int x = c_.lt(pivot, a_[mid]);
                if (x < 0) return false;
                if (x)
                    r = mid;
                else
                    l = mid + 1;
            }
            std::memmove(static_cast<void*>(a_ + l + 1), a_ + l, (i - l) * sizeof(E));
            a_[l] = pivot;
        }
        return true;
    }

    // The first position of the sorted a[0, n) at which `before` fails,
    // `before` being a test that holds for a prefix of a (1, 0, or -1 for a
    // failed comparison). It looks first at a[hint], then steps away from it
    // by 1, 3, 7, 15, ... elements until it crosses the point, and finishes
    // with a binary search between its last two probes. -1 on error.
    template <class Before>
    static int64_t gallop_from(Before before, const E* a, int64_t n, int64_t hint) {
        int here = before(a[hint]);
        if (here < 0) return -1;
        // The answer lies in [low, high]: `before` holds below low and
        // fails from high on.
        int64_t low, high;
        int64_t near = 0, far = 1;  // the last probe that did not cross, the next one
        if (here) {
            const int64_t room = n - hint;
            for (; far < room; near = far, far = 2 * far + 1) {
                int x = before(a[hint + far]);
                if (x < 0) return -1;
                if (!x) break;
            }
            low = hint + near + 1;
            high = hint + std::min(far, room);
        } else {
            const int64_t room = hint + 1;
            for (; far < room; near = far, far = 2 * far + 1) {
                int x = before(a[hint - far]);
                if (x < 0) return -1;
                if (x) break;
            }
            low = hint - std::min(far, room) + 1;
            high = hint - near;
        }
        while (low < high) {
            int64_t mid = low + ((high - low) >> 1);
            int x = before(a[mid]);
            if (x < 0) return -1;
            if (x)
                low = mid + 1;
            else
                high = mid;
        }
        return high;
    }

    // Where key goes before the elements equal to it: a[k-1] < key <= a[k].
    int64_t gallop_lower_bound(const E& key, const E* a, int64_t n, int64_t hint) {
        return gallop_from([&](const E& x) { return c_.lt(x, key); }, a, n, hint);
    }

    // Where key goes after the elements equal to it: a[k-1] <= key < a[k].
    int64_t gallop_upper_bound(const E& key, const E* a, int64_t n, int64_t hint) {
        return gallop_from(
            [&](const E& x) {
                int key_first = c_.lt(key, x);
                return key_first < 0 ? -1 : 1 - key_first;
            },
            a, n, hint);
    }

    static void move_elems(E* dst, const E* src, int64_t k) {
        if (k > 0) std::memmove(static_cast<void*>(dst), src, static_cast<size_t>(k) * sizeof(E));
    }

    bool merge_at(size_t i) {
        E* pa = a_ + stack_[i].base;
        int64_t na = stack_[i].len;
        E* pb = a_ + stack_[i + 1].base;
        int64_t nb = stack_[i + 1].len;
        stack_[i].len = static_cast<uint32_t>(na + nb);
        stack_.erase(stack_.begin() + static_cast<ptrdiff_t>(i) + 1);
        int64_t k = gallop_upper_bound(*pb, pa, na, 0);
        if (k < 0) return false;
        pa += k;
        na -= k;
        if (na == 0) return true;
        nb = gallop_lower_bound(pa[na - 1], pb, nb, nb - 1);
        if (nb < 0) return false;
        if (nb == 0) return true;
        return na <= nb ? merge_from_left(pa, na, pb, nb) : merge_from_right(pa, na, pb, nb);
    }

    // Both merges below rely on what merge_at established: B's first element
    // goes before all of A, and A's last element after all of B. Each copies
    // its shorter run into the scratch vector and fills the gap this leaves.
    // A comparison error stops the merge; the elements still waiting are then
    // put back into the gap, so the range holds each element exactly once.

    // A = [pa, pa + na) is the shorter; the result is written upwards from pa.
    bool merge_from_left(E* pa, int64_t na, E* pb, int64_t nb) {
        tmp_.assign(pa, pa + na);
        const E* a = tmp_.data();  // A's next element (in the scratch vector)
        E* b = pb;                 // B's next element (in place)
        int64_t a_left = na, b_left = nb;
        E* out = pa;
        auto take_a = [&](int64_t k) {
            move_elems(out, a, k);
            out += k;
            a += k;
            a_left -= k;
        };
        auto take_b = [&](int64_t k) {
            move_elems(out, b, k);
            out += k;
            b += k;
            b_left -= k;
        };
        // Runs until B is used up or A is down to its last element; false
        // when a comparison failed.
        auto merge = [&]() -> bool {
            take_b(1);
            int64_t threshold = min_gallop_;
            while (b_left > 0 && a_left > 1) {
                // Element by element, until one side wins `threshold` times
                // in a row.
                int64_t a_wins = 0, b_wins = 0;
                while (a_wins < threshold && b_wins < threshold) {
                    int b_first = c_.lt(*b, *a);
                    if (b_first < 0) return false;
                    if (b_first) {
                        take_b(1);
                        ++b_wins;
                        a_wins = 0;
                        if (b_left == 0) return true;
                    } else {
                        take_a(1);
                        ++a_wins;
                        b_wins = 0;
                        if (a_left == 1) return true;
                    }
                }
                // Then in blocks found by galloping, for as long as the
                // blocks stay long; each round of it lowers the threshold.
                ++threshold;
                int64_t a_block, b_block;
                do {
                    if (threshold > 1) --threshold;
                    min_gallop_ = threshold;
                    a_block = gallop_upper_bound(*b, a, a_left, 0);
                    if (a_block < 0) return false;
                    take_a(a_block);
                    if (a_left <= 1) return true;
                    take_b(1);
                    if (b_left == 0) return true;
                    b_block = gallop_lower_bound(*a, b, b_left, 0);
                    if (b_block < 0) return false;
                    take_b(b_block);
                    if (b_left == 0) return true;
                    take_a(1);
                    if (a_left == 1) return true;
                } while (a_block >= kGallopBlock || b_block >= kGallopBlock);
                min_gallop_ = ++threshold;
            }
            return true;
        };
        bool ok = merge();
        // The rest of B moves down to the gap, and the rest of A (normally
        // just its last element) follows it.
        take_b(b_left);
        take_a(a_left);
        return ok;
    }

    // B = [pb, pb + nb) is the shorter; the result is written downwards
    // from B's end.
    bool merge_from_right(E* pa, int64_t na, E* pb, int64_t nb) {
        tmp_.assign(pb, pb + nb);
        const E* b = tmp_.data();  // B's remaining elements: b[0, b_left)
        int64_t a_left = na, b_left = nb;  // A's remaining elements: pa[0, a_left)
        E* out = pb + nb;                  // one past the next slot to fill
        auto give_a = [&](int64_t k) {
            out -= k;
            a_left -= k;
            move_elems(out, pa + a_left, k);
        };
        auto give_b = [&](int64_t k) {
            out -= k;
            b_left -= k;
            move_elems(out, b + b_left, k);
        };
        // Runs until A is used up or B is down to its first element; false
        // when a comparison failed.
        auto merge = [&]() -> bool {
            give_a(1);
            int64_t threshold = min_gallop_;
            while (a_left > 0 && b_left > 1) {
                int64_t a_wins = 0, b_wins = 0;
                while (a_wins < threshold && b_wins < threshold) {
                    int b_below = c_.lt(b[b_left - 1], pa[a_left - 1]);
                    if (b_below < 0) return false;
                    if (b_below) {
                        give_a(1);
                        ++a_wins;
                        b_wins = 0;
                        if (a_left == 0) return true;
                    } else {
                        give_b(1);
                        ++b_wins;
                        a_wins = 0;
                        if (b_left == 1) return true;
                    }
                }
                ++threshold;
                int64_t a_block, b_block;
                do {
                    if (threshold > 1) --threshold;
                    min_gallop_ = threshold;
                    // The searches give how many stay below; the rest moves up.
                    int64_t below = gallop_upper_bound(b[b_left - 1], pa, a_left, a_left - 1);
                    if (below < 0) return false;
                    a_block = a_left - below;
                    give_a(a_block);
                    if (a_left == 0) return true;
                    give_b(1);
                    if (b_left == 1) return true;
                    below = gallop_lower_bound(pa[a_left - 1], b, b_left, b_left - 1);
                    if (below < 0) return false;
                    b_block = b_left - below;
                    give_b(b_block);
                    if (b_left <= 1) return true;
                    give_a(1);
                    if (a_left == 0) return true;
                } while (a_block >= kGallopBlock || b_block >= kGallopBlock);
                min_gallop_ = ++threshold;
            }
            return true;
        };
        bool ok = merge();
        // The rest of A moves up under the filled part, and the rest of B
        // (normally just its first element) goes below it.
        give_a(a_left);
        give_b(b_left);
        return ok;
    }

    Comparer& c_;
    E* a_;
    size_t n_;
    std::vector<E> tmp_;
    std::vector<SortRun> stack_;
    // Galloping goes on while one of its blocks is at least this long; the
    // element-by-element threshold starts at the same figure.
    static constexpr int64_t kGallopBlock = 7;
    int64_t min_gallop_ = kGallopBlock;
};

}  // namespace

VoidResult list_sort(VirtualMachine& vm, PyList& l, ObjectHeader* key, bool reverse) {
    std::vector<ObjectHeader*> items;
    uint32_t before;
    {
        WriteGuard g(l.lock);
        before = l.mutation_count.load(std::memory_order_relaxed);
        items.swap(l.items);
    }
    Comparer cmp{vm};
    cmp.reverse = reverse;
    OwnedRef error;
    if (key) {
        OwnedRef keep_key = OwnedRef::borrow(key);
        std::vector<KeyPair> pairs;
        pairs.reserve(items.size());
        for (ObjectHeader* item : items) {
            ObjResult r = call_one_arg(vm, key, item);
            if (r.is_err()) {
                error = r.take_err().take();
                break;
            }
            pairs.push_back({item, r.take().release()});
        }
        if (!error) {
            choose_kind(cmp, pairs.data(), pairs.size());
            MergeSorter<KeyPair> sorter(cmp, pairs.data(), pairs.size());
            if (sorter.sort()) {
                for (size_t i = 0; i < pairs.size(); ++i) items[i] = pairs[i].item;
            } else {
                error = std::move(cmp.error);
            }
        }
        for (KeyPair& p : pairs) decref(p.key);
    } else {
        choose_kind(cmp, items.data(), items.size());
        MergeSorter<ObjectHeader*> sorter(cmp, items.data(), items.size());
        if (!sorter.sort()) error = std::move(cmp.error);
    }
    uint32_t after;
    {
        WriteGuard g(l.lock);
        after = l.mutation_count.load(std::memory_order_relaxed);
        items.swap(l.items);
    }
    // Whatever was put into the list during the sort is discarded.
    for (ObjectHeader* p : items) decref(p);
    if (error) return PyErr(std::move(error));
    if (after != before) return new_value_error(vm, "list modified during sort");
    return VoidResult();
}

}  // namespace dz
