// The number group of weak proxies: every operand that is a proxy is
// replaced by its referent (ReferenceError when it is gone), then the
// ordinary operator runs. One table serves both proxy classes and both
// operand positions.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "runtime/weakref/weakref.h"
#include "types/numbers/number_ops.h"

namespace dz {

namespace {

// Makes arithmetic on a weak proxy act on the object behind it. fill_proxy_number_slots fills a
// number table with wrappers, mostly template instances, that pass each operand through unwrap and
// then call either the general operator or the referent's own slot. The strong references unwrap
// returns live until the wrapper ends, so a referent cannot die in the middle of an operation. An
// operand counts as a proxy only if it has a PyWeak payload and its class derives from
// weakproxy_type, which keeps plain weak references from being unwrapped.
bool is_proxy(VirtualMachine& vm, ObjectHeader* o) {
    return has_payload<PyWeak>(o) && type_is_subtype(o->type_obj(), vm.ctx->weakproxy_type);
}

// The operand itself, or the referent of a proxy operand.
ObjResult unwrap(VirtualMachine& vm, ObjectHeader* o) {
    // An ordinary operand also comes back as an owned reference, so callers release both kinds
    // alike.
    if (!is_proxy(vm, o)) return OwnedRef::borrow(o);
    // The upgrade gives an empty reference once the referent is gone or already being destroyed;
    // control then falls through to the ReferenceError.
    if (OwnedRef r = weakref_upgrade(o)) return r;
    return new_exception_msg(vm, vm.ctx->exc_ReferenceError,
                             "weakly-referenced object no longer exists");
}

using Binary = ObjResult (*)(VirtualMachine&, ObjectHeader*, ObjectHeader*);

// The operator is a template argument, so each instance is a plain function whose address fits a
// slot. Operands are unwrapped left to right, and the first dead proxy ends the call before the
// operator runs. Their order is kept: with a = 10 and b a proxy of an object worth 3, subtraction
// computes 10 - 3.
template <Binary F>
ObjResult binary(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TRY(OwnedRef x, unwrap(vm, a));
    DZ_TRY(OwnedRef y, unwrap(vm, b));
    return F(vm, x.get(), y.get());
}

// Fixes the operator index at compile time, giving number_inplace_op the three-parameter shape
// that binary expects. It does no unwrapping itself, so it must be wrapped in binary before it
// goes into a slot.
template <unsigned Index>
ObjResult inplace_op(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return number_inplace_op(vm, a, b, Index);
}

// All three operands may be proxies, the modulus included; one that is not a proxy, such as None,
// passes through unchanged.
template <bool Inplace>
ObjResult power(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, ObjectHeader* c) {
    DZ_TRY(OwnedRef x, unwrap(vm, a));
    DZ_TRY(OwnedRef y, unwrap(vm, b));
    DZ_TRY(OwnedRef z, unwrap(vm, c));
    return Inplace ? number_inplace_power(vm, x.get(), y.get(), z.get())
                   : number_power(vm, x.get(), y.get(), z.get());
}

// One-operand entries go through the referent's own slot.
template <UnaryFunc NumberSlots::*Slot>
ObjResult unary(VirtualMachine& vm, ObjectHeader* a, const char* what) {
    DZ_TRY(OwnedRef x, unwrap(vm, a));
    // Both the slot and the class name in the error come from the referent, so a failed operation
    // names the real class and not the proxy's.
    if (UnaryFunc f = slot_get(type_of(x.get())->slots.as_number.*Slot)) return f(vm, x.get());
    return new_type_error(
        vm, fmt::format("bad operand type for {}: '{}'", what, type_short_name(x->type_obj())));
}

ObjResult neg(VirtualMachine& vm, ObjectHeader* a) {
    return unary<&NumberSlots::nb_negative>(vm, a, "unary -");
}
ObjResult pos(VirtualMachine& vm, ObjectHeader* a) {
    return unary<&NumberSlots::nb_positive>(vm, a, "unary +");
}
ObjResult absolute(VirtualMachine& vm, ObjectHeader* a) {
    return unary<&NumberSlots::nb_absolute>(vm, a, "abs()");
}
ObjResult invert(VirtualMachine& vm, ObjectHeader* a) {
    return unary<&NumberSlots::nb_invert>(vm, a, "unary ~");
}
// Only nb_int is tried: a referent that offers just nb_index gets the TypeError.
ObjResult to_int(VirtualMachine& vm, ObjectHeader* a) {
    return unary<&NumberSlots::nb_int>(vm, a, "int()");
}
// Written out instead of using unary because its error has a different wording.
ObjResult to_float(VirtualMachine& vm, ObjectHeader* a) {
    DZ_TRY(OwnedRef x, unwrap(vm, a));
    if (UnaryFunc f = slot_get(type_of(x.get())->slots.as_number.nb_float)) return f(vm, x.get());
    return new_type_error(vm, fmt::format("must be real number, not {}",
                                          type_short_name(x->type_obj())));
}
ObjResult to_index(VirtualMachine& vm, ObjectHeader* a) {
    DZ_TRY(OwnedRef x, unwrap(vm, a));
    // A referent that is already an int is the answer itself, so its slot is not called.
    if (is_int(x.get())) return x;
    if (UnaryFunc f = slot_get(type_of(x.get())->slots.as_number.nb_index)) return f(vm, x.get());
    return new_type_error(vm, fmt::format("'{}' object cannot be interpreted as an integer",
                                          type_slot_name(x->type_obj())));
}
// The truth value is the referent's. A dead proxy is neither true nor false: the ReferenceError
// travels in the result.
CallResult<bool> truth(VirtualMachine& vm, ObjectHeader* a) {
    DZ_TRY(OwnedRef x, unwrap(vm, a));
    return object_is_true(vm, x.get());
}

}  // namespace

// The shared number group of weakproxy and weakcallableproxy.
void fill_proxy_number_slots(NumberSlots& n) {
    // The left and right slots can share one function because binary checks both operands for
    // proxies and does not care which one led to the call.
    n.nb_add = n.nb_add_right = &binary<&number_add>;
    n.nb_subtract = n.nb_subtract_right = &binary<&number_subtract>;
    n.nb_multiply = n.nb_multiply_right = &binary<&number_multiply>;
    n.nb_remainder = n.nb_remainder_right = &binary<&number_remainder>;
    n.nb_divmod = n.nb_divmod_right = &binary<&number_divmod>;
    n.nb_power = n.nb_power_right = &power<false>;
    n.nb_negative = &neg;
    n.nb_positive = &pos;
    n.nb_absolute = &absolute;
    n.nb_bool = &truth;
    n.nb_invert = &invert;
    n.nb_lshift = n.nb_lshift_right = &binary<&number_lshift>;
    n.nb_rshift = n.nb_rshift_right = &binary<&number_rshift>;
    n.nb_and = n.nb_and_right = &binary<&number_and>;
    n.nb_xor = n.nb_xor_right = &binary<&number_xor>;
    n.nb_or = n.nb_or_right = &binary<&number_or>;
    n.nb_int = &to_int;
    n.nb_float = &to_float;
    // An in-place slot returns what the operator gives for the referent, so after p += x the name
    // p is bound to that result and no longer to the proxy, unless the operator itself returns
    // one.
    n.nb_inplace_add = &binary<&number_inplace_add>;
    // Operators without an in-place function named here go through inplace_op, still inside binary
    // so that both operands are unwrapped first.
    n.nb_inplace_subtract = &binary<&inplace_op<kOpSubtract + 12>>;
    n.nb_inplace_multiply = &binary<&number_inplace_multiply>;
    n.nb_inplace_remainder = &binary<&inplace_op<kOpRemainder + 12>>;
    n.nb_inplace_power = &power<true>;
    n.nb_inplace_lshift = &binary<&inplace_op<kOpLshift + 12>>;
    n.nb_inplace_rshift = &binary<&inplace_op<kOpRshift + 12>>;
    n.nb_inplace_and = &binary<&inplace_op<kOpAnd + 12>>;
    n.nb_inplace_xor = &binary<&inplace_op<kOpXor + 12>>;
    n.nb_inplace_or = &binary<&inplace_op<kOpOr + 12>>;
    n.nb_floor_divide = n.nb_floor_divide_right = &binary<&number_floordiv>;
    n.nb_true_divide = n.nb_true_divide_right = &binary<&number_truediv>;
    n.nb_inplace_floor_divide = &binary<&inplace_op<kOpFloorDivide + 12>>;
    n.nb_inplace_true_divide = &binary<&inplace_op<kOpTrueDivide + 12>>;
    n.nb_index = &to_index;
    n.nb_matrix_multiply = n.nb_matrix_multiply_right = &binary<&number_matmul>;
    n.nb_inplace_matrix_multiply = &binary<&inplace_op<kOpMatmul + 12>>;
}

}  // namespace dz
