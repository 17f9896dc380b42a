// The constructor slots of int, bool and float (argument binding in front of
// the constructor cores) and the number accessors: real, imag, numerator and
// denominator of int and float, real and imag of complex.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/descr/descr.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/int_ops.h"
#include "types/numbers/number_new.h"
#include "types/text/str.h"

namespace dz {

namespace {

// The value of a short plain decimal text: an optional sign and 1 to 18
// ASCII digits, nothing else (no spaces, underscores or other digits; those
// go the general way). 18 digits always fit 64 bits.
bool short_decimal(std::string_view t, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        i = 1;
    }
    const size_t digits = t.size() - i;
    // A lone sign leaves zero digits and is turned away here. At the upper end, 18 nines stay
    // below the int64_t maximum of about 9.2e18, so the loop needs no overflow check; a 19-digit
    // text could exceed it.
    if (digits == 0 || digits > 18) return false;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        // The subtraction is unsigned, so a character below '0' wraps to a huge value and the
        // single test d > 9 rejects characters on both sides of the digit range. A space, for
        // example, is 32 - 48, which wraps far above 9.
        const unsigned d = static_cast<unsigned char>(t[i]) - unsigned('0');
        if (d > 9) return false;
        v = v * 10 + int64_t(d);
    }
    // The result is stored after the whole text has passed, so a false return leaves `out`
    // untouched. For "-42" the loop builds 42 and the sign is applied here.
    out = negative ? -v : v;
    return true;
}

}  // namespace

// Both shortcuts demand that cls is int itself and that there are no keyword arguments. A subclass
// of int, a base argument or a longer text therefore takes the general route through ArgBinder and
// int_new_core.
ObjResult int_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // int(5) of an exact int: the argument itself, without binding.
    if (cls == vm.ctx->int_type && args.npos() == 1 && args.kwargs.empty() &&
        args.args[0]->type_obj() == vm.ctx->int_type)
        return OwnedRef::borrow(args.args[0]);
    // int(s) of an exact str holding a short plain decimal: its value at once.
    if (cls == vm.ctx->int_type && args.npos() == 1 && args.kwargs.empty() &&
        args.args[0]->type_obj() == vm.ctx->str_type) {
        // v has no value until short_decimal returns true. When it returns false, control falls
        // through to the general route, which also words the errors for malformed text.
        int64_t v;
        if (short_decimal(str_payload(args.args[0])->text.view(), v)) return int_from_i64(v);
    }
    // bool derives from int, so int.__new__ can be reached with bool as cls. Building through
    // int_new_core would bypass bool_slot_new, hence the refusal before any argument is bound.
    if (cls == vm.ctx->bool_type)
        return new_type_error(vm, "int.__new__(bool) is not safe, use bool.__new__()");
    CallDescription d("int");
    ArgBinder b(vm, args, d, 0, 2);
    OwnedRef x = b.optional();
    OwnedRef base = b.pos_or_kw("base");
    // The binder's verdict comes before the core runs, so a call with bad arguments returns its
    // error without constructing anything.
    DZ_CHECK(b.finish());
    return int_new_core(vm, cls, x.get(), base.get());
}

// cls is checked here but not handed to bool_new_core, which receives just the argument; int and
// float pass their class on to the core.
ObjResult bool_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("bool");
    ArgBinder b(vm, args, d, 0, 1);
    OwnedRef x = b.optional();
    DZ_CHECK(b.finish());
    // This check follows the binding, so when both the arguments and cls are wrong, the argument
    // error is the one reported.
    if (!is_type(cls))
        return new_type_error(vm, fmt::format("requires a 'type' object but received a '{}'",
                                              type_short_name(cls->type_obj())));
    return bool_new_core(vm, x.get());
}

// There is no shortcut for an exact float here: each call is bound first and then passed to
// float_new_core together with cls.
ObjResult float_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("float");
    ArgBinder b(vm, args, d, 0, 1);
    OwnedRef x = b.optional();
    DZ_CHECK(b.finish());
    return float_new_core(vm, cls, x.get());
}

// ---- accessors ---------------------------------------------------------------------------

namespace {

// Serves both `numerator` and `real`, since the two are the same value for an integer. The result
// goes through int_as_exact instead of handing back o directly, as float_real_get does.
ObjResult int_numerator_get(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o) || !type_mro_contains(o->type_obj(), vm.ctx->int_type))
        return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_as_exact(o);
}
// An integer n is n/1 in lowest terms, so after the type check the value of o does not matter.
ObjResult int_denominator_get(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_from_i64(1);
}
ObjResult int_imag_get(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_from_i64(0);
}
// Gives back the same object with a new reference, so an instance of a float subclass comes back
// as itself and not as a plain float.
ObjResult float_real_get(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_float(o) || !type_mro_contains(o->type_obj(), vm.ctx->float_type))
        return new_downcast_type_error(vm, vm.ctx->float_type, o);
    return OwnedRef::borrow(o);
}
ObjResult float_imag_get(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_float(o)) return new_downcast_type_error(vm, vm.ctx->float_type, o);
    return new_float(0.0);
}
// payload_of doubles as the type check: a null payload means o is not a complex, and the error is
// raised before c is read. The parts are stored as plain numbers, so each read builds a new float
// object.
ObjResult complex_real_get(VirtualMachine& vm, ObjectHeader* o) {
    auto* c = payload_of<PyComplex>(o);
    if (!c) return new_downcast_type_error(vm, vm.ctx->complex_type, o);
    return new_float(c->re);
}
ObjResult complex_imag_get(VirtualMachine& vm, ObjectHeader* o) {
    auto* c = payload_of<PyComplex>(o);
    if (!c) return new_downcast_type_error(vm, vm.ctx->complex_type, o);
    return new_float(c->im);
}

void add_int_properties(ObjectHeader* int_type) {
    add_property(int_type, "denominator", &int_denominator_get, nullptr,
                 "the denominator of a rational number in lowest terms");
    add_property(int_type, "numerator", &int_numerator_get, nullptr,
                 "the numerator of a rational number in lowest terms");
    // `real` shares the numerator getter, so a change to int_numerator_get alters both properties.
    add_property(int_type, "real", &int_numerator_get, nullptr,
                 "the real part of a complex number");
    add_property(int_type, "imag", &int_imag_get, nullptr,
                 "the imaginary part of a complex number");
}

void add_float_properties(ObjectHeader* float_type) {
    add_property(float_type, "imag", &float_imag_get, nullptr,
                 "the imaginary part of a complex number");
    add_property(float_type, "real", &float_real_get, nullptr,
                 "the real part of a complex number");
}

// Complex installs its parts with add_member and a member kind, while int and float use
// add_property, although the getters have the same shape.
void add_complex_properties(ObjectHeader* complex_type) {
    add_member(complex_type, "imag", MemberKind::ObjectEx, &complex_imag_get, nullptr,
               "the imaginary part of a complex number");
    add_member(complex_type, "real", MemberKind::ObjectEx, &complex_real_get, nullptr,
               "the real part of a complex number");
}

}  // namespace

// The three installers are local to this file and nothing here calls them directly; these
// registrations tie each one to the class whose type object it receives.
DZ_REGISTER_CLASS_FINISHER(int_type, add_int_properties);
DZ_REGISTER_CLASS_FINISHER(float_type, add_float_properties);
DZ_REGISTER_CLASS_FINISHER(complex_type, add_complex_properties);

}  // namespace dz
