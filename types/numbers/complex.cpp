// complex objects: construction and the arithmetic, hash, comparison and
// repr slots, over the complex kernels.
#include "types/numbers/complex.h"

#include <fmt/format.h>

#include <cmath>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/object/alloc.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "runtime/call/method_def.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/complex_ops.h"
#include "types/numbers/kernel/float_ops.h"
#include "types/numbers/kernel/float_text.h"

namespace dz {

DZ_DEFINE_PAYLOAD(PyComplex, nullptr, nullptr);
DZ_REGISTER_CLASS_SLOTS(complex_type, fill_complex_slots);

namespace {
// Free list id handed out by register_free_list. It stays -1 until init_complex_free_list has run
// at bootstrap, and new_complex takes recycled objects by this id.
int g_complex_free_list = -1;
}  // namespace

void init_complex_free_list(CoreContext& ctx) {
    g_complex_free_list = register_free_list(ctx.complex_type, 100);
}

// Reuses a parked object when the free list has one and allocates otherwise. The reuse path
// rewrites the count, the GC flags and both parts but not the type, so the list must hold nothing
// but exact complex objects.
OwnedRef new_complex(double re, double im) {
    if (ObjectHeader* parked = free_list_pop(g_complex_free_list)) {
        // The count of 1 is the reference that adopt takes over below without adding another.
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        auto* p = payload_unchecked<PyComplex>(parked);
        p->re = re;
        p->im = im;
        return OwnedRef::adopt(parked);
    }
    PyComplex c;
    c.re = re;
    c.im = im;
    return alloc_instance(std::move(c), OwnedRef::borrow(global_context().complex_type));
}

OwnedRef new_complex_of_class(ObjectHeader* cls, double re, double im) {
    if (cls == global_context().complex_type) return new_complex(re, im);
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // Worked out before dict is moved into the allocation, because the moved-from reference no
    // longer tells whether there was one. An instance with a dict or a heap class holds references
    // that can form a cycle; one with two doubles and a static class does not.
    bool track = dict || type_payload(cls)->is_heap();
    PyComplex c;
    c.re = re;
    c.im = im;
    OwnedRef o = alloc_instance(std::move(c), OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(o.get());
    return o;
}

namespace {

inline OwnedRef not_impl(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}

// What coerce made of one operand. A false ok means an unsupported type, which is not an error:
// complex_binary turns it into NotImplemented.
struct Operand {
    bool ok = false;
    ComplexValue v;
    bool real = false;  // an int or float: acts on the real part only
};

// complex, float or int operands; anything else is not handled.
CallResult<Operand> coerce(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* c = payload_of<PyComplex>(o)) return Operand{true, {c->re, c->im}, false};
    // The 0.0 is a placeholder, which is why the operand is marked real. Adding 1.0 to a number
    // with imaginary part -0.0 as if it were 1+0j would compute 0.0 + -0.0 = 0.0 and lose the
    // sign.
    if (has_payload<PyFloat>(o)) return Operand{true, {float_value(o), 0.0}, true};
    if (has_payload<PyInt>(o)) {
        // An int that cannot be converted leaves here as an error, not as an unsupported operand.
        DZ_TRY(double d, int_payload_to_f64(vm, int_value(o)));
        return Operand{true, {d, 0.0}, true};
    }
    return Operand{};
}

// Shared front of the binary slots: body runs only when both operands were coerced. Either side
// may be the non-complex one, so the same slot function serves the left and the right position.
template <class Body>
ObjResult complex_binary(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, Body body) {
    DZ_TRY(Operand x, coerce(vm, a));
    DZ_TRY(Operand y, coerce(vm, b));
    if (!x.ok || !y.ok) return not_impl(vm);
    return body(x, y);
}

// + - * / with the mixed-mode rules shared with constant folding.
ObjResult complex_arith(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, unsigned op) {
    return complex_binary(vm, a, b, [&](const Operand& x, const Operand& y) -> ObjResult {
        ComplexValue r;
        // A false result is reported as division by zero, and r is then not read.
        if (!complex_mixed_arith(op, x.v, x.real, y.v, y.real, r))
            return new_zero_division_error(vm, "division by zero");
        return new_complex(r.re, r.im);
    });
}

// The last argument is the operation code passed on to complex_mixed_arith: 0 adds, 1 subtracts, 2
// multiplies, 3 divides. Both sides must agree on this numbering.
ObjResult c_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return complex_arith(vm, a, b, 0); }
ObjResult c_sub(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return complex_arith(vm, a, b, 1); }
ObjResult c_mul(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return complex_arith(vm, a, b, 2); }
ObjResult c_truediv(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return complex_arith(vm, a, b, 3); }
ObjResult c_pow(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, ObjectHeader* m) {
    // Three-argument pow is refused before the operands are looked at, so a modulus gives
    // ValueError even with an unsupported operand.
    if (m != vm.ctx->none_value) return new_value_error(vm, "complex modulo");
    return complex_binary(vm, a, b, [&](const Operand& x, const Operand& y) -> ObjResult {
        ComplexValue r;
        // Unlike complex_arith, this ignores the real flag: an int or float takes part as a full
        // complex value with imaginary part 0.0.
        NumStatus st = complex_pow(x.v, y.v, r);
        if (!st) return num_status_error(vm, st);
        return new_complex(r.re, r.im);
    });
}

ObjResult c_neg(VirtualMachine&, ObjectHeader* a) {
    auto* c = payload_unchecked<PyComplex>(a);
    return new_complex(-c->re, -c->im);
}
ObjResult c_pos(VirtualMachine&, ObjectHeader* a) {
    // Objects are immutable, so an exact complex can be its own result; a subclass instance is
    // copied into an exact complex.
    if (a->type_obj() == global_context().complex_type) return OwnedRef::borrow(a);
    auto* c = payload_unchecked<PyComplex>(a);
    return new_complex(c->re, c->im);
}
ObjResult c_abs(VirtualMachine& vm, ObjectHeader* a) {
    auto* c = payload_unchecked<PyComplex>(a);
    double r = std::hypot(c->re, c->im);
    // An infinite result is an overflow only if both parts were finite, as with 1.5e308 and
    // 1.5e308. If a part is itself infinite, infinity is the right answer.
    if (std::isinf(r) && std::isfinite(c->re) && std::isfinite(c->im))
        return new_overflow_error(vm, "absolute value too large");
    return new_float(r);
}
CallResult<bool> c_bool(VirtualMachine&, ObjectHeader* a) {
    auto* c = payload_unchecked<PyComplex>(a);
    // Negative zero counts as zero here, while a NaN part makes the number true because NaN != 0.0
    // holds.
    return c->re != 0.0 || c->im != 0.0;
}

CallResult<int64_t> c_hash(VirtualMachine& vm, ObjectHeader* a) {
    auto* c = payload_of<PyComplex>(a);
    if (!c) return new_type_error(vm, "unexpected payload for __hash__");
    int64_t hr, hi;
    // When hash_double gives no hash for a part, the object's address stands in, so such numbers
    // do not all share one hash.
    if (!hash_double(c->re, hr)) hr = int64_t(reinterpret_cast<uintptr_t>(a));
    if (!hash_double(c->im, hi)) hi = int64_t(reinterpret_cast<uintptr_t>(a));
    // The sum is done unsigned so that it wraps instead of overflowing. When the imaginary part
    // hashes to 0, the result is the hash of the real part alone, which keeps numbers that compare
    // equal to a float hashing like it.
    uint64_t h = uint64_t(hr) + 1000003u * uint64_t(hi);
    int64_t r = int64_t(h);
    // -1 is kept out of the results, following the Python convention that reserves it for errors.
    return r == -1 ? -2 : r;
}

ObjResult c_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    auto* c = payload_of<PyComplex>(a);
    if (!c) return new_type_error(vm, "unexpected payload for __eq__");
    // Complex numbers have no order, so <, <=, > and >= answer NotImplemented before the other
    // operand is examined.
    if (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual) return not_impl(vm);
    bool eq;
    if (has_payload<PyInt>(b)) {
        // The int is rounded to the nearest double first; one beyond the
        // double range compares unequal.
        double d;
        eq = c->im == 0.0 && int_value(b).to_double(d).ok() && c->re == d;
    } else if (has_payload<PyFloat>(b)) {
        eq = c->im == 0.0 && c->re == float_value(b);
    } else if (auto* d = payload_of<PyComplex>(b)) {
        eq = c->re == d->re && c->im == d->im;
    } else {
        return not_impl(vm);
    }
    // The branches above compute equality; != is its negation, so a NaN part makes == false and !=
    // true.
    if (op == PyComparisonOp::NotEqual) eq = !eq;
    return OwnedRef::borrow(eq ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult c_repr(VirtualMachine& vm, ObjectHeader* a) {
    auto* c = payload_of<PyComplex>(a);
    if (!c) return new_type_error(vm, "unexpected payload for __repr__");
    return new_str(complex_repr(c->re, c->im));
}

}  // namespace

// Defined in complex_methods.cpp. The extern there and here is needed because a const at namespace
// scope is otherwise local to its own source file.
extern const PyMethodDef kComplexMethods[];
extern const uint32_t kComplexMethodCount;

void fill_complex_slots(TypeSlotRecord& r) {
    // The left and right slots share one function that computes a op b in argument order. For
    // subtraction, division and power this relies on both slots receiving the operands in source
    // order.
    NumberSlots& n = r.as_number;
    n.nb_add = n.nb_add_right = &c_add;
    n.nb_subtract = n.nb_subtract_right = &c_sub;
    n.nb_multiply = n.nb_multiply_right = &c_mul;
    n.nb_true_divide = n.nb_true_divide_right = &c_truediv;
    n.nb_power = n.nb_power_right = &c_pow;
    n.nb_negative = &c_neg;
    n.nb_positive = &c_pos;
    n.nb_absolute = &c_abs;
    n.nb_bool = &c_bool;
    r.tp_hash = &c_hash;
    r.tp_richcompare = &c_richcompare;
    r.tp_repr = &c_repr;
    r.tp_new = &complex_slot_new;
    r.methods = kComplexMethods;
    r.method_count = kComplexMethodCount;
}

}  // namespace dz
