// Routines shared by the sequence classes and the builtin iterators.
#include "types/containers/seq_common.h"

#include <fmt/format.h>

#include <atomic>
#include <new>
#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/routines.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_views.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/containers/slice.h"
#include "types/containers/tuple.h"
#include "types/numbers/int.h"

namespace dz {

// Provides the steps that sequence types and iterators have in common: reading subscripts,
// comparing, hashing and printing item arrays, and copying iterables into vectors. A subscript is
// first reduced to a machine-sized SeqKey; for a slice, slice_adjust_indices then fits it to a
// length, and slice_object_array can collect the items. Arrays come in as plain pointers the
// caller keeps alive, whereas collected items are returned as references. The one piece of global
// state is a snapshot hook that is registered once and consulted when an iterable is copied.
OwnedRef bool_object(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}
OwnedRef none_object(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
// NotImplemented is an ordinary result and not an error, which leaves the other operand free to
// answer the comparison.
OwnedRef seq_not_implemented(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}

// ---- subscripts and slices ------------------------------------------------------------------

namespace {

int64_t saturate(const BigInt& v) {
    int64_t x;
    // A value beyond 64 bits is judged by its sign alone. Slice bounds are meant to be cut off and
    // not rejected, so an enormous bound acts like the largest or smallest index.
    if (!v.get_i64(x)) return v.is_negative() ? kSeqIndexMin : kSeqIndexMax;
    return x < kSeqIndexMin ? kSeqIndexMin : x > kSeqIndexMax ? kSeqIndexMax : x;
}

// One slice part as a saturated machine integer; None gives `dflt`.
CallResult<int64_t> slice_part(VirtualMachine& vm, ObjectHeader* v, int64_t dflt) {
    // A part left out and an explicit None mean the same. The default comes from the caller
    // because it depends on the direction of the slice.
    if (!v || v == vm.ctx->none_value) return dflt;
    DZ_TRY(OwnedRef i, number_index_opt(vm, v));
    if (!i)
        return new_type_error(vm,
                              "slice indices must be integers or None or have an __index__ method");
    return saturate(int_value(i.get()));
}

CallResult<int64_t> machine_index(VirtualMachine& vm, ObjectHeader* i) {
    int64_t x;
    // Unlike a slice bound, a single index out of machine range raises IndexError, since moving it
    // to the nearest limit would select a different item.
    if (!int_value(i).get_i64(x) || x < kSeqIndexMin || x > kSeqIndexMax)
        return new_index_error(vm, "cannot fit 'int' into an index-sized integer");
    return x;
}

}  // namespace

CallResult<SeqKey> slice_machine_parts(VirtualMachine& vm, ObjectHeader* slice) {
    // The payload is taken unchecked, so callers must have established that the object is a slice,
    // as subscript_key does.
    PySlice* s = payload_unchecked<PySlice>(slice);
    SeqKey k{SeqKey::Kind::Slice, 0, 0, 0, 1};
    // The step is read first because its sign selects the other defaults. A forward slice runs
    // from 0 to the maximum and a backward one from the maximum to the minimum;
    // slice_adjust_indices later cuts both to the real length.
    DZ_TRY(k.step, slice_part(vm, s->step, 1));
    // A zero step has to stop here because slice_adjust_indices divides by its absolute value.
    if (k.step == 0) return new_value_error(vm, "slice step cannot be zero");
    DZ_TRY(k.start, slice_part(vm, s->start, k.step < 0 ? kSeqIndexMax : 0));
    DZ_TRY(k.stop, slice_part(vm, s->stop, k.step < 0 ? kSeqIndexMin : kSeqIndexMax));
    return k;
}

CallResult<SeqKey> subscript_key(VirtualMachine& vm, ObjectHeader* key) {
    if (is_slice(key)) return slice_machine_parts(vm, key);
    SeqKey k{SeqKey::Kind::Index, 0, 0, 0, 1};
    if (is_int(key)) {
        DZ_TRY(k.index, machine_index(vm, key));
        return k;
    }
    DZ_TRY(OwnedRef i, number_index_opt(vm, key));
    if (!i) {
        // A key that is no index is reported through the kind and not as an error, so each caller
        // can word its own message or try something else.
        k.kind = SeqKey::Kind::NotAnIndex;
        return k;
    }
    DZ_TRY(k.index, machine_index(vm, i.get()));
    return k;
}

CallResult<SeqKey> sequence_index_or_slice(VirtualMachine& vm, ObjectHeader* key,
                                           std::string_view type_name) {
    DZ_TRY(SeqKey k, subscript_key(vm, key));
    // Turns the neutral answer of subscript_key into a TypeError that names the container and the
    // type of the key.
    if (k.kind == SeqKey::Kind::NotAnIndex)
        return new_type_error(vm, fmt::format("{} indices must be integers or slices, not {}",
                                              type_name, type_short_name(key->type_obj())));
    return k;
}

SliceIndices slice_adjust_indices(int64_t start, int64_t stop, int64_t step, int64_t length) {
    // An empty sequence has no positions to cover, so the bounds are not examined and the step is
    // merely passed through.
    if (length <= 0) return {0, 0, step, 0};
    const int64_t L = length > kSeqIndexMax ? kSeqIndexMax : length;
    auto clamp = [L](int64_t v) {
        // Negative bounds count from the end, and the result is then held between 0 and L. With L
        // = 5, -2 becomes 3, -9 becomes 0 and 8 becomes 5.
        if (v < 0) v += L;
        return v < 0 ? 0 : v > L ? L : v;
    };
    // Both directions end up as an ascending half-open interval from lo to hi. For length 5,
    // [4:0:-2] gives lo = 1 and hi = 5, which covers positions 4 and 2.
    int64_t lo, hi;
    if (step > 0) {
        lo = clamp(start);
        hi = clamp(stop);
    } else {
        // The covered range of a negative step runs from stop + 1 to start + 1;
        // -1 keeps its meaning "the last element" instead of turning into 0.
        hi = start == -1 ? L : clamp(start < kSeqIndexMax ? start + 1 : start);
        lo = stop == -1 ? L : clamp(stop < kSeqIndexMax ? stop + 1 : stop);
    }
    if (lo < hi) {
        const int64_t astep = step < 0 ? -step : step;
        // Counts the steps that fit, rounding up: lo = 0, hi = 5 and step 2 give 4 / 2 + 1 = 3. As
        // lo < hi holds, the numerator cannot be negative.
        return {lo, hi, step, (hi - lo - 1) / astep + 1};
    }
    // An empty result still keeps its position: [3:1] on length 5 gives lo = hi = 3 with count 0.
    return {lo, lo, step, 0};
}

std::vector<OwnedRef> slice_object_array(ObjectHeader* const* items, const SliceIndices& s) {
    std::vector<OwnedRef> out;
    out.reserve(static_cast<size_t>(s.count));
    int64_t pos = s.first();
    // The loop is ended by the count and not by pos, so steps in either direction work. The last
    // addition may move pos outside the array, but it is not read again.
    for (int64_t i = 0; i < s.count; ++i, pos += s.step) out.push_back(OwnedRef::borrow(items[pos]));
    return out;
}

// ---- comparison -------------------------------------------------------------------------------

CallResult<bool> compare_truth(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                               PyComparisonOp op) {
    DZ_TRY(OwnedRef r, object_rich_compare(vm, a, b, op));
    // A rich comparison may return an arbitrary object. The two bool singletons are recognised by
    // identity, and anything else goes through a truth test, which can fail.
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, r.get());
}

CallResult<bool> compare_object_slices(VirtualMachine& vm, ObjectHeader* const* a, size_t na,
                                       ObjectHeader* const* b, size_t nb, PyComparisonOp op) {
    if (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual) {
        const bool want_eq = op == PyComparisonOp::Equal;
        // Different lengths settle equality at once, without running any item comparison.
        if (na != nb) return !want_eq;
        for (size_t i = 0; i < na; ++i) {
            DZ_TRY(bool eq, objects_equal(vm, a[i], b[i]));
            if (!eq) return !want_eq;
        }
        return want_eq;
    }
    // Ordering is decided by the first pair that differs: [1, 2, 9] is less than [1, 3] because 2
    // < 3, and the 9 is never compared.
    const size_t n = na < nb ? na : nb;
    const bool lessish = op == PyComparisonOp::Less || op == PyComparisonOp::LessOrEqual;
    for (size_t i = 0; i < n; ++i) {
        DZ_TRY(bool eq, objects_equal(vm, a[i], b[i]));
        if (eq) continue;
        int ordering;  // -1 less, 0 equal, 1 greater
        // The item is asked only for strict Less or Greater, even for the operators that include
        // equality, because equal pairs have been skipped already.
        DZ_TRY(bool first, compare_truth(vm, a[i], b[i],
                                         lessish ? PyComparisonOp::Less : PyComparisonOp::Greater));
        if (first) {
            ordering = lessish ? -1 : 1;
        } else {
            // A negative answer alone does not prove the opposite order, so equality is asked once
            // more. If the items now claim to be equal, the scan moves on to the next pair.
            DZ_TRY(bool eq2, compare_truth(vm, a[i], b[i], PyComparisonOp::Equal));
            ordering = eq2 ? 0 : (lessish ? 1 : -1);
        }
        if (ordering == 0) continue;
        switch (op) {
            case PyComparisonOp::Less:
            case PyComparisonOp::LessOrEqual: return ordering < 0;
            default: return ordering > 0;
        }
    }
    // No pair decided, so the shorter sequence counts as smaller: (1, 2) is less than (1, 2, 3),
    // and equal lengths satisfy only the operators that include equality.
    switch (op) {
        case PyComparisonOp::Less: return na < nb;
        case PyComparisonOp::LessOrEqual: return na <= nb;
        case PyComparisonOp::Greater: return na > nb;
        default: return na >= nb;
    }
}

// ---- hash and repr ----------------------------------------------------------------------------

CallResult<int64_t> tuple_hash_items(VirtualMachine& vm, ObjectHeader* const* items, size_t n) {
    constexpr uint64_t kPrime1 = 2654435761ull, kPrime2 = 2246822519ull, kPrime5 = 374761393ull;
    ObjectHeader* int_cls = vm.ctx->int_type;
    // The accumulator is unsigned so that overflow wraps in a defined way.
    uint64_t acc = kPrime5;
    for (size_t i = 0; i < n; ++i) {
        int64_t lane;
        // Exact ints are hashed directly, without the general dispatch. Subclasses go through
        // object_hash because they may define their own hash.
        if (items[i]->type_obj() == int_cls) {
            lane = int_value(items[i]).hash();
        } else {
            DZ_TRY(lane, object_hash(vm, items[i]));
        }
        acc += static_cast<uint64_t>(lane) * kPrime2;
        // Rotates left by 13 bits, as 13 + 51 = 64. Mixing after each item makes the result depend
        // on order, so (1, 2) and (2, 1) take different paths.
        acc = (acc << 13) | (acc >> 51);
        acc *= kPrime1;
    }
    acc += static_cast<uint64_t>(n) ^ (kPrime5 ^ 3527539ull);
    // All bits set would read as -1 once converted to signed, so a fixed value is returned and -1
    // never is.
    if (acc == ~uint64_t(0)) return int64_t(1546275796);
    return static_cast<int64_t>(acc);
}

ObjResult repr_join_items(VirtualMachine& vm, const char* name, std::string_view opening,
                          std::string_view closing, std::string_view empty_text,
                          ObjectHeader* const* items, size_t n) {
    std::string out;
    // The name adds an outer pair of parentheses, and the brackets are used only when there are
    // items. With name x and braces, two items print as x({1, 2}), while no items print empty_text
    // between the parentheses.
    if (name) {
        out += name;
        out += '(';
    }
    if (n == 0) {
        out += empty_text;
    } else {
        out += opening;
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ", ";
            // A failing item repr ends the whole call, and the text gathered so far is dropped.
            DZ_TRY(OwnedRef r, object_repr(vm, items[i]));
            out += as_wtf8(r.get());
        }
        out += closing;
    }
    if (name) out += ')';
    return str_object_from_wtf8(std::move(out));
}

// ---- search bounds ------------------------------------------------------------------------

CallResult<SearchBounds> resolve_search_bounds(VirtualMachine& vm, ObjectHeader* start,
                                               ObjectHeader* stop, int64_t length) {
    auto bound = [&](ObjectHeader* v, int64_t dflt) -> CallResult<int64_t> {
        if (!v) return dflt;
        if (!is_int(v)) return new_downcast_type_error(vm, vm.ctx->int_type, v);
        const BigInt& b = int_value(v);
        int64_t x;
        // A negative bound gets the length added once and stops at 0. With length 5, -2 becomes 3
        // and -9 becomes 0.
        if (b.is_negative()) {
            if (!b.get_i64(x) || x < kSeqIndexMin) return int64_t(0);
            x += length;
            return x < 0 ? 0 : x;
        }
        // Only values beyond the index range are replaced by the length. A bound of 8 on length 5
        // is returned as 8, so callers must still compare it with the real length, and start may
        // exceed stop.
        if (!b.get_i64(x) || x > kSeqIndexMax) return length;
        return x;
    };
    SearchBounds r{0, length};
    DZ_TRY(r.start, bound(start, 0));
    DZ_TRY(r.stop, bound(stop, length));
    return r;
}

// ---- iterator helpers ---------------------------------------------------------------------

ObjResult get_builtin_by_name(VirtualMachine& vm, std::string_view name) {
    if (!vm.builtins) return new_attribute_error(vm, name);
    ObjResult r = get_attr_str(vm, vm.builtins, name);
    // Only an AttributeError is replaced, by one carrying the requested name. Other errors from
    // the lookup pass through unchanged.
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_AttributeError))
        return new_attribute_error(vm, name);
    return r;
}

ObjResult iter_return_self(VirtualMachine&, ObjectHeader* it) { return OwnedRef::borrow(it); }

CallResult<uint32_t> iter_state_u32(VirtualMachine& vm, ObjectHeader* state) {
    if (!is_int(state)) return new_type_error(vm, "an integer is required.");
    // A state that is not an unsigned 32-bit value (negative, or 2**32 and
    // above) starts over from position 0, like a negative one.
    uint32_t v;
    // This differs from ri_setstate of the range iterators, where a state that is too large moves
    // to the end.
    if (!int_value(state).get_u32(v)) v = 0;
    return v;
}

namespace {

// The most items a list or tuple holds on the 32-bit target: its largest
// byte size over the 4-byte pointer.
constexpr size_t kSeqMaxItems = size_t(kSeqIndexMax) / 4;

// The copy a container outside the core registered (register_iteration_snapshot).
std::atomic<IterationSnapshotFn> g_extra_snapshot{nullptr};

}  // namespace

bool set_iterates_natively(VirtualMachine& vm, ObjectHeader* o) {
    ObjectHeader* cls = o->type_obj();
    CoreContext& c = *vm.ctx;
    if (cls == c.set_type || cls == c.frozenset_type) return true;
    if (!is_any_set(o)) return false;
    // A set subclass qualifies only while its tp_iter is still that of set or frozenset. One with
    // its own iteration must be walked through the protocol, or its override would be ignored.
    UnaryFunc own = slot_get(type_payload(cls)->slots.tp_iter);
    return own == slot_get(type_payload(c.set_type)->slots.tp_iter) ||
           own == slot_get(type_payload(c.frozenset_type)->slots.tp_iter);
}

// True means that out holds the complete items. False means the object has to be iterated by the
// caller.
bool snapshot_iteration(VirtualMachine& vm, ObjectHeader* o, std::vector<OwnedRef>& out) {
    ObjectHeader* cls = o->type_obj();
    CoreContext& c = *vm.ctx;
    // The views are matched by exact type, so an instance of a view subclass is not taken by this
    // branch.
    if (cls == c.dict_keys_type || cls == c.dict_values_type || cls == c.dict_items_type) {
        ObjectHeader* d = dict_view_dict(o);
        if (!d) fatal_fault("dict view without its dict");
        out = cls == c.dict_keys_type     ? dict_keys_vec(d)
              : cls == c.dict_values_type ? dict_values_vec(d)
                                          : dict_items_vec(d);
        return true;
    }
    if (dict_iterates_natively(vm, o)) {
        out = dict_keys_vec(o);
        return true;
    }
    if (set_iterates_natively(vm, o)) {
        out = set_keys_snapshot(set_of(o));
        return true;
    }
    // The acquire load pairs with the exchange in register_iteration_snapshot, so a thread that
    // sees the hook also sees what was written before it was registered.
    IterationSnapshotFn extra = g_extra_snapshot.load(std::memory_order_acquire);
    return extra && extra(vm, o, out);
}

void register_iteration_snapshot(IterationSnapshotFn fn) {
    IterationSnapshotFn none = nullptr;
    // A failed exchange writes the current hook into none. Registering the same function twice is
    // therefore harmless, while a different one is fatal.
    if (!g_extra_snapshot.compare_exchange_strong(none, fn, std::memory_order_acq_rel) && none != fn)
        fatal_fault("a second container copy registered");
}

CallResult<std::vector<OwnedRef>> iterable_into_vector(VirtualMachine& vm,
                                                       ObjectHeader* iterable) {
    std::vector<OwnedRef> out;
    ObjectHeader* cls = iterable->type_obj();
    // Exact tuples and lists are copied without the iterator protocol. Their subclasses fall
    // through, since they may define their own iteration.
    if (cls == vm.ctx->tuple_type) {
        size_t n = tuple_len(iterable);
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) out.push_back(OwnedRef::borrow(tuple_item(iterable, i)));
        return out;
    }
    if (cls == vm.ctx->list_type) return list_snapshot(*payload_unchecked<PyList>(iterable));
    if (snapshot_iteration(vm, iterable, out)) return out;
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    // The hint serves only to reserve space. A hint above the limit fails at once, before anything
    // is allocated or any item fetched.
    DZ_TRY(int64_t hint, object_length_hint(vm, iterable));
    if (hint > int64_t(kSeqMaxItems)) return new_memory_error(vm);
    try {
        if (hint > 0) out.reserve(size_t(hint));
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    for (;;) {
        DZ_TRY(OwnedRef v, iter_next(vm, it.get()));
        if (!v) break;
        // Checked for each item because an iterator may deliver more than its hint announced, or
        // never end.
        if (out.size() >= kSeqMaxItems) return new_memory_error(vm);
        try {
            out.push_back(std::move(v));
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
    }
    return out;
}

}  // namespace dz
