// The slice class: construction, hash, comparison, repr, pickling,
// indices() and the big-integer index resolution used by range.
#include "types/containers/slice.h"

#include <fmt/format.h>

#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

namespace {
// Keeps a slice as three raw pointers that own their references, with null standing for None.
// Construction goes through make_slice, which moves the references into the payload and then hands
// the object to the collector. Hash, comparison, repr, pickling and the property getters read the
// fields through part(), so an absent part and an explicit None act alike. Index resolution is
// separate: slice_indices_big turns the parts into concrete bounds for a given length, and
// indices() wraps its result in a tuple. The slots and properties are attached to the class by the
// two registrations at the end.
void slice_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PySlice* s = payload_unchecked<PySlice>(o);
    if (s->start) visit(s->start, ctx);
    if (s->stop) visit(s->stop, ctx);
    if (s->step) visit(s->step, ctx);
}
}  // namespace

DZ_DEFINE_PAYLOAD(PySlice, &slice_traverse, nullptr);

// The null-tolerant release matters because start and step may be absent, and because a moved-from
// PySlice is destroyed with all three fields null.
PySlice::~PySlice() {
    xdecref(start);
    xdecref(stop);
    xdecref(step);
}

namespace {
// Takes over the references of the three parts, while cls is only borrowed. No check is made on
// cls here; slice_new does that before calling.
OwnedRef make_slice(ObjectHeader* cls, OwnedRef start, OwnedRef stop, OwnedRef step) {
    PySlice s;
    s.start = start.release();
    s.stop = stop.release();
    s.step = step.release();
    // The move nulls the fields of the local s, so its destructor releases nothing when this
    // function returns. Without that, each part would be released twice.
    OwnedRef o = alloc_instance(std::move(s), OwnedRef::borrow(cls));
    // Tracking comes last, when the object already holds its final parts and can be traversed.
    gc_track(o.get());
    return o;
}

// A part of the slice, None when absent (borrowed).
ObjectHeader* part(VirtualMachine& vm, ObjectHeader* p) { return p ? p : vm.ctx->none_value; }
}  // namespace

OwnedRef new_slice(OwnedRef start, OwnedRef stop, OwnedRef step) {
    return make_slice(global_context().slice_type, std::move(start), std::move(stop),
                      std::move(step));
}

// ---- big-integer indices ---------------------------------------------------------------------

CallResult<BigSliceIndices> slice_indices_big(VirtualMachine& vm, PySlice& s,
                                              const BigInt& length) {
    // The step is resolved before the bounds because its sign decides both the clamping limits and
    // the defaults for absent parts.
    BigSliceIndices r;
    ObjectHeader* none = vm.ctx->none_value;
    if (!s.step || s.step == none) {
        r.step = BigInt(1);
    } else {
        DZ_TRY(OwnedRef v, to_index_int(vm, s.step));
        r.step = int_value(v.get());
        if (r.step.is_zero()) return new_value_error(vm, "slice step cannot be zero.");
    }
    const bool negative = r.step.is_negative();
    // The limits are the outermost values a bound may take. For length 5 a forward slice gets 0 to
    // 5 and a backward one -1 to 4, where -1 means one place before the first item.
    BigInt lower = negative ? BigInt(-1) : BigInt(0);
    BigInt upper = negative ? sub(length, BigInt(1)) : length;
    auto bound = [&](ObjectHeader* v, bool is_start) -> CallResult<BigInt> {
        // An absent bound falls on the end where the walk begins or finishes. Going forward, start
        // takes lower and stop takes upper; going backward they swap, so length 5 with step -1
        // runs from 4 to -1.
        if (!v || v == none) return (is_start == negative) ? upper : lower;
        DZ_TRY(OwnedRef i, to_index_int(vm, v));
        BigInt x = int_value(i.get());
        // A negative value counts from the end, and only the lower limit needs testing, since
        // adding the length gives at most length - 1. With length 5, -2 becomes 3, while -9
        // becomes -4 and is raised to 0, or to -1 for a negative step.
        if (x.is_negative()) {
            x = add(x, length);
            if (compare(x, lower) < 0) x = lower;
        } else if (compare(x, upper) > 0) {
            x = upper;
        }
        return x;
    };
    DZ_TRY(r.start, bound(s.start, true));
    DZ_TRY(r.stop, bound(s.stop, false));
    return r;
}

namespace {

// Expands to a declaration plus an early return, so it needs vm in scope and a result return type,
// and it can't be the body of an unbraced if.
#define DZ_SLICE_SELF(var, obj, dunder)      \
    PySlice* var = payload_of<PySlice>(obj); \
    if (!var) return unexpected_payload_error(vm, dunder)

ObjResult slice_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("slice");
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef a = b.required();
    OwnedRef c = b.optional();
    OwnedRef e = b.optional();
    DZ_CHECK(b.finish());
    // The exact class skips the check; another class must have slice in its MRO, or the payload
    // would be attached to an unrelated type.
    if (cls != vm.ctx->slice_type) {
        if (!type_mro_contains(cls, vm.ctx->slice_type))
            return new_type_error(
                vm, fmt::format("'{}' is not a subtype of 'slice'", type_short_name(cls)));
    }
    // A lone argument is the stop, not the start: slice(5) stores null, 5, null. An explicit None
    // is a real object, so slice(5, None) takes the other path and keeps 5 as the start.
    if (!c) return make_slice(cls, OwnedRef(), std::move(a), OwnedRef());
    return make_slice(cls, std::move(a), std::move(c), std::move(e));
}

CallResult<int64_t> slice_hash(VirtualMachine& vm, ObjectHeader* o) {
    DZ_SLICE_SELF(s, o, "__hash__");
    constexpr uint64_t kPrime1 = 2654435761ull, kPrime2 = 2246822519ull, kPrime5 = 374761393ull;
    uint64_t acc = kPrime5;
    // Absent parts are hashed as None, so slice(1) and slice(None, 1, None) hash alike, as they
    // must because they compare equal. A part that can't be hashed ends the loop with its error.
    for (ObjectHeader* p : {part(vm, s->start), part(vm, s->stop), part(vm, s->step)}) {
        DZ_TRY(int64_t h, object_hash(vm, p));
        acc += static_cast<uint64_t>(h) * kPrime2;
        // A 64-bit left rotation by 13. With the multiplications around it, it makes the result
        // depend on the order of the parts.
        acc = (acc << 13) | (acc >> 51);
        acc *= kPrime1;
    }
    // All bits set would read as -1 once signed, so that one value is swapped for a fixed
    // constant.
    if (acc == ~uint64_t(0)) return int64_t(1546275796);
    return static_cast<int64_t>(acc);
}

ObjResult slice_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) {
    DZ_SLICE_SELF(sa, a, compare_dunder(op));
    PySlice* sb = payload_of<PySlice>(b);
    if (!sb) return seq_not_implemented(vm);
    ObjectHeader* pa[3] = {part(vm, sa->start), part(vm, sa->stop), part(vm, sa->step)};
    ObjectHeader* pb[3] = {part(vm, sb->start), part(vm, sb->stop), part(vm, sb->step)};
    if (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual) {
        bool all = true;
        // Stops at the first unequal pair, so later parts are not compared and can't raise an
        // error.
        for (int i = 0; i < 3 && all; ++i) {
            DZ_TRY(bool eq, objects_equal(vm, pa[i], pb[i]));
            all = eq;
        }
        // One expression serves both operators: for NotEqual the right side is false, so the
        // result is true exactly when all is false.
        return bool_object(vm, all == (op == PyComparisonOp::Equal));
    }
    // Orderings compare the parts as the tuples (start, stop, step) compare:
    // equal pairs (identity first) are skipped, so slice(1, 2) <= slice(1, 2)
    // never asks None < None.
    DZ_TRY(bool r, compare_object_slices(vm, pa, 3, pb, 3, op));
    return bool_object(vm, r);
}

ObjResult slice_repr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_SLICE_SELF(s, o, "__repr__");
    ObjectHeader* parts[3] = {part(vm, s->start), part(vm, s->stop), part(vm, s->step)};
    return repr_join_items(vm, "slice", "", "", "", parts, 3);
}

CallResult<PySlice*> take_slice(VirtualMachine& vm, ObjectHeader* self) {
    // The returned pointer points into self and holds no reference, so the caller has to keep self
    // alive while using it.
    PySlice* s = payload_of<PySlice>(self);
    if (!s) return new_downcast_type_error(vm, vm.ctx->slice_type, self);
    return s;
}

ObjResult m_indices(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PySlice * s, take_slice(vm, p.first.get()));
    DZ_TRY(OwnedRef len, to_index_int(vm, p.second.get()));
    // slice_indices_big expects a non-negative length, so this is checked first. The length stays
    // a BigInt throughout and may exceed 64 bits.
    if (int_value(len.get()).is_negative())
        return new_value_error(vm, "length should not be negative.");
    DZ_TRY(BigSliceIndices r, slice_indices_big(vm, *s, int_value(len.get())));
    std::vector<OwnedRef> v;
    v.push_back(new_int_object(std::move(r.start)));
    v.push_back(new_int_object(std::move(r.stop)));
    v.push_back(new_int_object(std::move(r.step)));
    return new_tuple_from_vec(std::move(v));
}

ObjResult m_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PySlice * s, take_slice(vm, self.get()));
    std::vector<OwnedRef> parts;
    parts.push_back(OwnedRef::borrow(part(vm, s->start)));
    parts.push_back(OwnedRef::borrow(part(vm, s->stop)));
    parts.push_back(OwnedRef::borrow(part(vm, s->step)));
    // The class is taken from self, so a subclass is rebuilt as itself. All three parts are
    // written out, with None for absent ones, which keeps slice_new away from its one-argument
    // form.
    return new_tuple_pair(OwnedRef::borrow(self->type_obj()), new_tuple_from_vec(std::move(parts)));
}

const PyMethodDef kSliceMethods[] = {
    {"indices", &m_indices, methflags::METHOD | methflags::O,
     "indices($self, length, /)\n--\n\n"
     "Assuming a sequence of length len, calculate the start and stop\n"
     "indices, and the stride length of the extended slice described by\n"
     "S. Out of bounds indices are clipped in a manner consistent with the\n"
     "handling of normal slices."},
    {"__reduce__", &m_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
};

ObjResult get_start(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySlice * s, take_slice(vm, o));
    return OwnedRef::borrow(part(vm, s->start));
}
ObjResult get_stop(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySlice * s, take_slice(vm, o));
    return OwnedRef::borrow(part(vm, s->stop));
}
ObjResult get_step(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySlice * s, take_slice(vm, o));
    return OwnedRef::borrow(part(vm, s->step));
}

// Read-only properties, in the order step, start, stop.
void add_slice_members(ObjectHeader* cls) {
    add_property(cls, "step", &get_step);
    add_property(cls, "start", &get_start);
    add_property(cls, "stop", &get_stop);
}

}  // namespace

void fill_slice_slots(TypeSlotRecord& r) {
    r.tp_new = &slice_new;
    r.tp_hash = &slice_hash;
    r.tp_richcompare = &slice_richcompare;
    r.tp_repr = &slice_repr;
    r.methods = kSliceMethods;
    r.method_count = std::size(kSliceMethods);
}

DZ_REGISTER_CLASS_SLOTS(slice_type, fill_slice_slots);
DZ_REGISTER_CLASS_FINISHER(slice_type, add_slice_members);

}  // namespace dz
