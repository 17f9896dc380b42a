// The range class (an immutable arithmetic progression of ints of any size)
// and range_iterator / longrange_iterator.
#include "types/containers/range.h"

#include <fmt/format.h>

#include <limits>
#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"

namespace dz {

// Keeps a range as three owned int objects and computes everything else from them with BigInt
// arithmetic, so no length or item is stored. range_length is the common basis: indexing, slicing,
// truth, equality, hashing and reversal all start from it. Membership of ints is settled by a
// bounds check and a remainder, while other objects are searched for by iterating. Iteration picks
// one of two iterator payloads, 32-bit or BigInt, which share one method table and advance an
// atomic index. The slot fillers and the property finisher registered at the end connect these
// functions to the three types.
DZ_DEFINE_PAYLOAD(PyRange, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyRangeIterator, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyLongRangeIterator, nullptr, nullptr);

// Moving a range out leaves its three fields null, so the release has to accept null.
PyRange::~PyRange() {
    xdecref(start);
    xdecref(stop);
    xdecref(step);
}

namespace {

// The reference points into the int object held by the range, so it must not be used after the
// range has gone.
const BigInt& bstart(const PyRange& r) { return int_value(r.start); }
const BigInt& bstop(const PyRange& r) { return int_value(r.stop); }
const BigInt& bstep(const PyRange& r) { return int_value(r.step); }

// a * b. Products of range values stay near the range's own bounds, but
// with bounds near the integer size limit they can pass it: MemoryError.
CallResult<BigInt> bmul(VirtualMachine& vm, const BigInt& a, const BigInt& b) {
    BigInt out;
    NumStatus st = mul(a, b, out);
    if (!st.ok()) return num_status_error(vm, st);
    return out;
}

// The callers divide by the step or its negation, and a step is never zero. A failure therefore
// means a broken invariant, which is why it is fatal and not reported as an exception.
BigInt div_floor(const BigInt& a, const BigInt& b) {
    BigInt q;
    if (!floor_divmod(a, b, &q, nullptr).ok()) fatal_fault("range division failed");
    return q;
}

bool fits_i32(const BigInt& v, int32_t& out) { return v.get_i32(out); }

}  // namespace

// Rounds the distance up to whole steps without fractions: subtract 1, floor-divide, add 1. For
// range(0, 10, 3) that is 9 / 3 + 1 = 4 (0, 3, 6, 9), and for range(0, 9, 3) it is 8 / 3 + 1 = 3,
// since stop itself is excluded.
BigInt range_length(const PyRange& r) {
    const BigInt& start = bstart(r);
    const BigInt& stop = bstop(r);
    const BigInt& step = bstep(r);
    if (!step.is_negative()) {
        // Empty ranges must leave before the division, which would give a wrong count: range(5, 0,
        // 3) would yield floor(-6 / 3) + 1 = -1.
        if (compare(start, stop) >= 0) return BigInt(0);
        if (step == 1) return sub(stop, start);
        return add(div_floor(sub(sub(stop, start), BigInt(1)), step), BigInt(1));
    }
    // The mirror image for a negative step, with the distance and the step both made positive:
    // range(10, 0, -3) gives 9 / 3 + 1 = 4 (10, 7, 4, 1).
    if (compare(start, stop) <= 0) return BigInt(0);
    return add(div_floor(sub(sub(start, stop), BigInt(1)), neg(step)), BigInt(1));
}

// Takes over the three references without checking them. The caller must pass int objects and a
// non-zero step, because the arithmetic elsewhere relies on both.
OwnedRef new_range(OwnedRef start, OwnedRef stop, OwnedRef step) {
    PyRange r;
    r.start = start.release();
    r.stop = stop.release();
    r.step = step.release();
    return alloc_instance(std::move(r), OwnedRef::borrow(global_context().range_type));
}

namespace {

// Expands to a return from the enclosing function, so it can be used only where a variable named
// vm is in scope and the return type accepts an error.
#define DZ_RANGE_SELF(var, obj, dunder)      \
    PyRange* var = payload_of<PyRange>(obj); \
    if (!var) return unexpected_payload_error(vm, dunder)

// The item at a big index, false when there is none.
CallResult<bool> range_item(VirtualMachine& vm, const PyRange& r, const BigInt& i, BigInt& out) {
    BigInt len = range_length(r);
    // A negative index counts from the end and is shifted once. With length 4, -1 becomes 3, while
    // -5 becomes -1 and is rejected below. On false, out is left untouched.
    BigInt j = i.is_negative() ? add(len, i) : i;
    if (j.is_negative() || compare(j, len) >= 0) return false;
    // Multiplying only after the bounds check keeps the offset within the span of the range,
    // however large the index passed in was.
    DZ_TRY(BigInt offset, bmul(vm, j, bstep(r)));
    out = add(bstart(r), offset);
    return true;
}

// Whether v (an int) is an element (the arithmetic test).
bool range_has_int(const PyRange& r, const BigInt& v) {
    const BigInt& start = bstart(r);
    const BigInt& stop = bstop(r);
    const BigInt& step = bstep(r);
    // The interval includes start and excludes stop in both directions: start <= v < stop for a
    // positive step, stop < v <= start for a negative one.
    if (!step.is_negative()) {
        if (compare(start, v) > 0 || compare(v, stop) >= 0) return false;
    } else {
        if (compare(stop, v) >= 0 || compare(v, start) > 0) return false;
    }
    BigInt rem;
    // Within the bounds, v is an element exactly when its distance from start is a multiple of
    // step. In range(10, 0, -3), 4 gives -6 with remainder 0, while 5 gives -5 with a non-zero
    // remainder. The sign of the remainder does not matter.
    if (!floor_divmod(sub(v, start), step, nullptr, &rem).ok()) fatal_fault("range division");
    return rem.is_zero();
}

ObjResult new_range_checked(VirtualMachine& vm, ObjectHeader* cls, OwnedRef start, OwnedRef stop,
                            OwnedRef step) {
    // The class has to be range or have it among its bases, since the instance built below carries
    // a PyRange payload whatever cls is.
    if (cls != vm.ctx->range_type && !type_mro_contains(cls, vm.ctx->range_type))
        return new_type_error(
            vm, fmt::format("'{}' is not a subtype of 'range'", type_short_name(cls)));
    PyRange r;
    // If the function leaves early, the PyRange destructor releases the fields already set and
    // passes over those still null.
    r.start = int_as_exact(start.get()).release();
    r.stop = int_as_exact(stop.get()).release();
    r.step = int_as_exact(step.get()).release();
    return alloc_instance(std::move(r), OwnedRef::borrow(cls));
}

// Accepts range(stop), range(start, stop) and range(start, stop, step). Since the meaning of the
// first argument depends on whether a second one came, the conversions wait until all three have
// been fetched from the binder.
ObjResult range_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("range");
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef a = b.required();
    OwnedRef c = b.optional();
    OwnedRef e = b.optional();
    if (!c) {
        // The argument is touched only if it is present and the binder has reported no failure.
        // Here it is the stop value, and start and step become 0 and 1.
        if (a && !b.failed()) {
            DZ_TRY(OwnedRef stop, to_index_int(vm, a.get()));
            DZ_CHECK(b.finish());
            return new_range_checked(vm, cls, int_from_i64(0), std::move(stop), int_from_i64(1));
        }
        // Reached when the first argument is missing or binding has failed. The binder's own error
        // goes first, and the message below covers what is left.
        DZ_CHECK(b.finish());
        return new_type_error(vm, "range expected at least 1 argument, got 0");
    }
    OwnedRef step;
    // The step is converted and tested for zero before start and stop are looked at, so a zero
    // step is reported ahead of a start or stop that cannot be converted.
    if (e) {
        DZ_TRY(step, to_index_int(vm, e.get()));
    }
    DZ_CHECK(b.finish());
    if (!step) step = int_from_i64(1);
    // This test upholds the non-zero step that the divisions in range_length, range_has_int and
    // m_index depend on.
    if (int_value(step.get()).is_zero()) return new_value_error(vm, "range() arg 3 must not be zero");
    DZ_TRY(OwnedRef start, to_index_int(vm, a.get()));
    DZ_TRY(OwnedRef stop, to_index_int(vm, c.get()));
    return new_range_checked(vm, cls, std::move(start), std::move(stop), std::move(step));
}

CallResult<int64_t> range_len_slot(VirtualMachine& vm, ObjectHeader* o) {
    DZ_RANGE_SELF(r, o, "__len__");
    // The length has to fit a native 32-bit integer here, so a longer range raises an error from
    // this slot although it can still be indexed and iterated.
    DZ_TRY(int32_t n, int_to_native32(vm, range_length(*r)));
    return int64_t(n);
}

// Looks at the big length directly and does not go through range_len_slot, so a range too long for
// that slot still has a truth value.
CallResult<bool> range_bool(VirtualMachine&, ObjectHeader* o) {
    PyRange* r = payload_of<PyRange>(o);
    if (!r) fatal_fault("range truth test of a non-range");
    return !range_length(*r).is_zero();
}

ObjResult range_sq_item(VirtualMachine& vm, ObjectHeader* o, int64_t i) {
    DZ_RANGE_SELF(r, o, "__getitem__");
    BigInt v;
    DZ_TRY(bool found, range_item(vm, *r, BigInt(i), v));
    if (!found) return new_index_error(vm, "index out of range");
    return new_int_object(std::move(v));
}

ObjResult range_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    DZ_RANGE_SELF(r, o, "__getitem__");
    OwnedRef index;
    // Three kinds of key are told apart: an int is used as it is, a slice yields a new range, and
    // anything else must convert to an index. The first and last meet again at the range_item
    // call.
    if (is_int(key)) {
        index = OwnedRef::borrow(key);
    } else if (PySlice* s = payload_of<PySlice>(key)) {
        // The slice is resolved to positions first, and these are then mapped to values by start +
        // position * step. For range(0, 20, 2)[1:8:3] the positions 1, 8 and 3 give range(2, 16,
        // 6), that is 2, 8, 14. No element is visited.
        DZ_TRY(BigSliceIndices ix, slice_indices_big(vm, *s, range_length(*r)));
        DZ_TRY(BigInt i_step, bmul(vm, ix.start, bstep(*r)));
        DZ_TRY(BigInt j_step, bmul(vm, ix.stop, bstep(*r)));
        DZ_TRY(BigInt new_step, bmul(vm, bstep(*r), ix.step));
        PyRange out;
        out.start = new_int_object(add(bstart(*r), i_step)).release();
        out.stop = new_int_object(add(bstart(*r), j_step)).release();
        out.step = new_int_object(std::move(new_step)).release();
        // A slice is given the base range type even when it was taken from an instance of a
        // subclass.
        return alloc_instance(std::move(out), OwnedRef::borrow(vm.ctx->range_type));
    } else {
        ObjResult conv = to_index_int(vm, key);
        if (conv.is_err())
            return new_type_error(
                vm, fmt::format("sequence indices be integers or slices or classes that override "
                                "__index__ operator, not '{}'",
                                type_short_name(key->type_obj())));
        index = conv.take();
    }
    BigInt v;
    DZ_TRY(bool found, range_item(vm, *r, int_value(index.get()), v));
    if (!found)
        return new_index_error(vm, "range object index out of range");
    return new_int_object(std::move(v));
}

// The generic search: iterate the range and compare by equality.
// mode 0 contains, 1 count, 2 index (-1: not found).
CallResult<int64_t> range_generic_search(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* x,
                                         int mode) {
    // Takes time in proportion to the length and may call equality code of x at each step.
    // Contains and index stop at the first match, while count has to walk to the end.
    DZ_TRY(OwnedRef it, get_iter(vm, self));
    int64_t count = 0, pos = 0;
    for (;; ++pos) {
        DZ_TRY(OwnedRef v, iter_next(vm, it.get()));
        // A null reference without an error marks exhaustion, and errors have already left through
        // DZ_TRY.
        if (!v) break;
        DZ_TRY(bool eq, objects_equal(vm, v.get(), x));
        if (!eq) continue;
        if (mode == 0) return int64_t(1);
        if (mode == 2) return pos;
        ++count;
    }
    return mode == 1 ? count : int64_t(mode == 2 ? -1 : 0);
}

CallResult<bool> range_contains(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* x) {
    PyRange* r = payload_of<PyRange>(o);
    if (!r) return unexpected_payload_error(vm, "__contains__");
    // Only objects whose type is exactly int take the arithmetic path. An instance of an int
    // subclass may define its own equality, so it is compared item by item.
    if (x->type_obj() == vm.ctx->int_type) return range_has_int(*r, int_value(x));
    DZ_TRY(int64_t found, range_generic_search(vm, o, x, 0));
    return found != 0;
}

ObjResult range_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) {
    PyRange* ra = payload_of<PyRange>(a);
    PyRange* rb = payload_of<PyRange>(b);
    // Ranges have no order, so the ordering operators give NotImplemented, as does an operand that
    // is not a range.
    if (!ra || !rb || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return seq_not_implemented(vm);
    bool eq;
    if (a == b) {
        eq = true;
    } else {
        // Ranges are equal when they produce the same items, not when their fields match. range(0,
        // 3, 2) equals range(0, 4, 2) because both give 0, 2. Two empty ranges are always equal,
        // and with a single item the step is irrelevant. range_hash has to follow the same cases.
        BigInt la = range_length(*ra), lb = range_length(*rb);
        if (!(la == lb))
            eq = false;
        else if (la.is_zero())
            eq = true;
        else if (!(bstart(*ra) == bstart(*rb)))
            eq = false;
        else if (la == 1)
            eq = true;
        else
            eq = bstep(*ra) == bstep(*rb);
    }
    // Reads as eq for Equal and as its negation for NotEqual.
    return bool_object(vm, eq == (op == PyComparisonOp::Equal));
}

CallResult<int64_t> range_hash(VirtualMachine& vm, ObjectHeader* o) {
    DZ_RANGE_SELF(r, o, "__hash__");
    BigInt len = range_length(*r);
    // The array below holds plain pointers, so this reference has to live until the hash has been
    // computed.
    OwnedRef len_obj = new_int_object(len);
    ObjectHeader* none = vm.ctx->none_value;
    // Fields that equality ignores are replaced by None, so that equal ranges hash alike. range(0)
    // and range(5, 2) both hash as (0, None, None), and range(0, 1, 5) hashes like range(0, 1) as
    // (1, 0, None).
    ObjectHeader* parts[3] = {len_obj.get(), len.is_zero() ? none : r->start,
                              len.is_zero() || len == 1 ? none : r->step};
    return tuple_hash_items(vm, parts, 3);
}

ObjResult range_repr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_RANGE_SELF(r, o, "__repr__");
    std::string out = "range(";
    bstart(*r).append_to(out);
    out += ", ";
    bstop(*r).append_to(out);
    // A step of 1 is the default and is left out, so range(0, 5, 1) prints as range(0, 5).
    if (!(bstep(*r) == 1)) {
        out += ", ";
        bstep(*r).append_to(out);
    }
    out += ')';
    return new_str(out);
}

// An iterator over n values start, start + step, ... (word-sized when the
// bounds allow).
OwnedRef make_range_iterator(VirtualMachine& vm, const BigInt& start, const BigInt& step,
                             const BigInt& n, bool word_sized) {
    int32_t s, st;
    uint32_t len;
    // Short-circuiting means the three locals are read only after all of them have been filled. A
    // value that does not fit leads to the BigInt iterator even if the caller asked for the
    // word-sized one.
    if (word_sized && fits_i32(start, s) && fits_i32(step, st) && n.get_u32(len)) {
        return alloc_instance(PyRangeIterator(s, st, len),
                              OwnedRef::borrow(vm.ctx->range_iterator_type));
    }
    return alloc_instance(PyLongRangeIterator(start, step, n),
                          OwnedRef::borrow(vm.ctx->longrange_iterator_type));
}

ObjResult range_iter(VirtualMachine& vm, ObjectHeader* o) {
    DZ_RANGE_SELF(r, o, "__iter__");
    int32_t tmp;
    // Besides the three fields, start + step has to fit: a start of 2147483647 with step 1 takes
    // the BigInt iterator. When both bounds fit, the length is at most 4294967295 and so fits the
    // unsigned 32-bit field.
    bool word = fits_i32(bstart(*r), tmp) && fits_i32(bstop(*r), tmp) &&
                fits_i32(bstep(*r), tmp) && fits_i32(add(bstart(*r), bstep(*r)), tmp);
    return make_range_iterator(vm, bstart(*r), bstep(*r), range_length(*r), word);
}

// ---- methods --------------------------------------------------------------------------------

CallResult<PyRange*> take_range(VirtualMachine& vm, ObjectHeader* self) {
    // The returned pointer is borrowed from self, so the caller has to keep its reference to self
    // while using it.
    PyRange* r = payload_of<PyRange>(self);
    if (!r) return new_downcast_type_error(vm, vm.ctx->range_type, self);
    return r;
}

ObjResult m_count(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyRange * r, take_range(vm, p.first.get()));
    ObjectHeader* x = p.second.get();
    // The step is never zero, so no value occurs twice and the count of an int is 0 or 1.
    if (is_int(x)) return int_from_i64(range_has_int(*r, int_value(x)) ? 1 : 0);
    DZ_TRY(int64_t n, range_generic_search(vm, p.first.get(), x, 1));
    return int_from_i64(n);
}

ObjResult m_index(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyRange * r, take_range(vm, p.first.get()));
    ObjectHeader* x = p.second.get();
    if (is_int(x)) {
        const BigInt& v = int_value(x);
        // The membership test has to come before the division, which would otherwise round a
        // missing value to some neighbouring position.
        if (!range_has_int(*r, v))
            return new_value_error(vm, fmt::format("{} is not in range", v.to_string()));
        // The division is exact because v is known to be an element. In range(10, 0, -3), the
        // value 4 gives -6 / -3 = 2.
        return new_int_object(div_floor(sub(v, bstart(*r)), bstep(*r)));
    }
    DZ_TRY(int64_t pos, range_generic_search(vm, p.first.get(), x, 2));
    if (pos >= 0) return int_from_i64(pos);
    // If the repr of x fails, a fixed word takes its place, so the caller still gets the
    // ValueError and not the error of the repr.
    ObjResult rep = object_repr(vm, x);
    std::string text = rep.ok() ? std::string(as_wtf8(rep.value())) : std::string("value");
    return new_value_error(vm, fmt::format("{} not in range", text));
}

ObjResult m_reversed(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyRange * r, take_range(vm, self.get()));
    // The reversed walk starts at start - step + n * step, the last element, and runs for the same
    // n with the step negated. For range(0, 10, 3) that is -3 + 12 = 9 with step -3, giving 9, 6,
    // 3, 0. Stop itself cannot serve as a starting point because it may not lie on the
    // progression.
    BigInt n = range_length(*r);
    BigInt before = sub(bstart(*r), bstep(*r));
    DZ_TRY(BigInt span, bmul(vm, n, bstep(*r)));
    BigInt new_start = add(before, span);
    BigInt new_step = neg(bstep(*r));
    int32_t tmp;
    // The value before the first element is where the reversed walk would go next, so it is
    // checked like start + step in range_iter.
    bool word = fits_i32(new_start, tmp) && fits_i32(new_step, tmp) && fits_i32(before, tmp);
    return make_range_iterator(vm, new_start, new_step, n, word);
}

ObjResult m_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyRange * r, take_range(vm, self.get()));
    std::vector<OwnedRef> v;
    v.push_back(OwnedRef::borrow(r->start));
    v.push_back(OwnedRef::borrow(r->stop));
    v.push_back(OwnedRef::borrow(r->step));
    // Rebuilding calls the base range type with all three fields, so an instance of a subclass is
    // reduced to a plain range.
    return new_tuple_pair(OwnedRef::borrow(vm.ctx->range_type), new_tuple_from_vec(std::move(v)));
}

constexpr uint32_t kM = methflags::METHOD;

// The flags have to agree with the binder used in each function: NOARGS goes with
// bind_one_argument and O with bind_two_arguments, as self is counted among the bound arguments.
const PyMethodDef kRangeMethods[] = {
    {"__reversed__", &m_reversed, kM | methflags::NOARGS,
     "__reversed__($self, /)\n--\n\nReturn a reverse iterator."},
    {"__reduce__", &m_reduce, kM | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
    {"index", &m_index, kM | methflags::O,
     "index($self, value, /)\n--\n\nrangeobject.index(value) -> integer -- return index of "
     "value.\nRaise ValueError if the value is not present."},
    {"count", &m_count, kM | methflags::O,
     "count($self, value, /)\n--\n\nrangeobject.count(value) -> integer -- return number of "
     "occurrences of value"},
};

// ---- iterators --------------------------------------------------------------------------------

ObjResult range_iter_next(VirtualMachine& vm, ObjectHeader* it) {
    PyRangeIterator* p = payload_of<PyRangeIterator>(it);
    if (!p) return unexpected_payload_error(vm, "__next__");
    return range_iterator_next_value(*p);
}

ObjResult longrange_iter_next(VirtualMachine& vm, ObjectHeader* it) {
    PyLongRangeIterator* p = payload_of<PyLongRangeIterator>(it);
    if (!p) return unexpected_payload_error(vm, "__next__");
    uint32_t limit;
    if (!p->length.get_u32(limit)) limit = std::numeric_limits<uint32_t>::max();
    // The position is claimed atomically before the value is computed, so two threads sharing the
    // iterator never receive the same one. If the multiplication then fails, that position stays
    // consumed.
    uint32_t i = advance_index(p->index, limit);
    if (i >= limit) return OwnedRef();
    DZ_TRY(BigInt offset, bmul(vm, BigInt(int64_t(i)), p->step));
    return new_int_object(add(p->start, offset));
}

// (start, step, length, index) of either iterator as big integers.
struct RangeIterState {
    // A copy taken at one moment, with the index read once. It lets the methods below work on
    // either iterator without knowing which one they were given.
    BigInt start, step, length;
    uint32_t index;
};

CallResult<RangeIterState> range_iter_state(VirtualMachine& vm, ObjectHeader* self) {
    if (PyRangeIterator* p = payload_of<PyRangeIterator>(self))
        return RangeIterState{BigInt(p->start), BigInt(p->step), BigInt(int64_t(p->length)),
                              p->index.load(std::memory_order_relaxed)};
    if (PyLongRangeIterator* p = payload_of<PyLongRangeIterator>(self))
        return RangeIterState{p->start, p->step, p->length,
                              p->index.load(std::memory_order_relaxed)};
    return new_downcast_type_error(vm, vm.ctx->range_iterator_type, self);
}

ObjResult ri_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(RangeIterState s, range_iter_state(vm, self.get()));
    // Items still to come: an iterator of length 4 that has been stepped once reports 3.
    BigInt left = sub(s.length, BigInt(int64_t(s.index)));
    if (left.is_negative()) left = BigInt(0);
    return new_int_object(std::move(left));
}

ObjResult ri_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(RangeIterState s, range_iter_state(vm, self.get()));
    DZ_TRY(OwnedRef fn, get_builtin_by_name(vm, "iter"));
    // The rest of the iteration is described as a new range, with the position folded into its
    // start, so the state returned is None. For range(0, 10, 3) after one step, walked is 3 and
    // span is 12, giving range(3, 12, 3) and hence 3, 6, 9.
    BigInt i(int64_t(s.index));
    if (compare(i, s.length) > 0) i = s.length;
    DZ_TRY(BigInt walked, bmul(vm, i, s.step));
    DZ_TRY(BigInt span, bmul(vm, s.length, s.step));
    OwnedRef start = new_int_object(add(s.start, walked));
    OwnedRef stop = new_int_object(add(s.start, span));
    OwnedRef range = new_range(std::move(start), std::move(stop), new_int_object(s.step));
    std::vector<OwnedRef> one;
    one.push_back(std::move(range));
    std::vector<OwnedRef> out;
    out.push_back(std::move(fn));
    out.push_back(new_tuple_from_vec(std::move(one)));
    out.push_back(none_object(vm));
    return new_tuple_from_vec(std::move(out));
}

// A negative state starts over, a state past the end ends the iteration.
ObjResult ri_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(RangeIterState s, range_iter_state(vm, p.first.get()));
    ObjectHeader* state = p.second.get();
    if (!is_int(state)) return new_type_error(vm, "an integer is required.");
    const BigInt& n = int_value(state);
    uint32_t limit;
    // Uses the same cap as longrange_iter_next, so an index set to limit is seen there as
    // exhausted.
    if (!s.length.get_u32(limit)) limit = std::numeric_limits<uint32_t>::max();
    uint32_t index;
    // With length 4, a state of -2 gives 0, 3 stays 3, and 7 or a value beyond 32 bits gives 4.
    if (n.is_negative())
        index = 0;
    else if (!n.get_u32(index) || index > limit)
        index = limit;
    std::atomic<uint32_t>* slot;
    if (PyRangeIterator* ri = payload_of<PyRangeIterator>(p.first.get()))
        slot = &ri->index;
    else
        slot = &payload_unchecked<PyLongRangeIterator>(p.first.get())->index;
    // The store replaces whatever position a concurrent step may have reached, and the next step
    // continues from the new one.
    slot->store(index, std::memory_order_relaxed);
    return none_object(vm);
}

// Both iterator types use this table, which works because the functions fetch their data through
// range_iter_state.
const PyMethodDef kRangeIterMethods[] = {
    {"__length_hint__", &ri_length_hint, kM | methflags::NOARGS,
     "__length_hint__($self, /)\n--\n\n"},
    {"__setstate__", &ri_setstate, kM | methflags::O, "__setstate__($self, state, /)\n--\n\n"},
    {"__reduce__", &ri_reduce, kM | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
};

void fill_range_iterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &range_iter_next;
    r.methods = kRangeIterMethods;
    r.method_count = std::size(kRangeIterMethods);
}
void fill_longrange_iterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &longrange_iter_next;
    r.methods = kRangeIterMethods;
    r.method_count = std::size(kRangeIterMethods);
}


// ---- properties -------------------------------------------------------------------------------

template <ObjectHeader* PyRange::*Field>
ObjResult range_field_get(VirtualMachine& vm, ObjectHeader* self) {
    // One getter is generated per field. The type check is needed because the getter can be handed
    // an arbitrary object as self.
    DZ_TRY(PyRange * r, downcast<PyRange>(vm, self, vm.ctx->range_type));
    return OwnedRef::borrow(r->*Field);
}

void add_range_properties(ObjectHeader* cls) {
    add_property(cls, "step", &range_field_get<&PyRange::step>);
    add_property(cls, "stop", &range_field_get<&PyRange::stop>);
    add_property(cls, "start", &range_field_get<&PyRange::start>);
}
}  // namespace


// Boxes the value for callers that need an object. It is computed in 64 bits, so the product of a
// 32-bit step and index cannot overflow.
OwnedRef range_iterator_next_value(PyRangeIterator& it) {
    int64_t v;
    if (!range_iterator_step(it, v)) return OwnedRef();
    return int_from_i64(v);
}

// The length function serves both the sequence and the mapping slot. Item access differs: sq_item
// takes a machine integer, while mp_subscript takes an object and so also handles slices and
// indices of any size.
void fill_range_slots(TypeSlotRecord& r) {
    r.as_sequence.sq_length = &range_len_slot;
    r.as_sequence.sq_item = &range_sq_item;
    r.as_sequence.sq_contains = &range_contains;
    r.as_mapping.mp_length = &range_len_slot;
    r.as_mapping.mp_subscript = &range_subscript;
    r.as_number.nb_bool = &range_bool;
    r.tp_hash = &range_hash;
    r.tp_richcompare = &range_richcompare;
    r.tp_repr = &range_repr;
    r.tp_iter = &range_iter;
    r.tp_new = &range_new;
    r.methods = kRangeMethods;
    r.method_count = std::size(kRangeMethods);
}


DZ_REGISTER_CLASS_SLOTS(range_type, fill_range_slots);
DZ_REGISTER_CLASS_FINISHER(range_type, add_range_properties);
DZ_REGISTER_CLASS_SLOTS(range_iterator_type, fill_range_iterator_slots);
DZ_REGISTER_CLASS_SLOTS(longrange_iterator_type, fill_longrange_iterator_slots);

}  // namespace dz
