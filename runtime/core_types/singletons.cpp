// The singleton classes: NoneType, NotImplementedType, ellipsis and
// typing.NoDefaultType. Their instances are made once by the bootstrap and
// are immortal.
#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

// A constant keeps hash(None) the same from run to run, which an address would not. The literal is
// too large for a signed 32-bit int, so it is unsigned and widens to a positive int64_t.
constexpr int64_t kNoneHash = 0xFCA86420;

// The call of a singleton class: no arguments at all.
VoidResult check_no_args(VirtualMachine& vm, const char* name, FuncArgs& args) {
    // Positional arguments are reported before keywords, and of several keywords the first one is
    // named. Calling type(None)(1) gives "NoneType expected at most 0 arguments, got 1".
    if (args.npos() != 0)
        return new_type_error(vm, fmt::format("{} expected at most 0 arguments, got {}", name, args.npos()));
    if (!args.kwargs.empty())
        return new_type_error(vm, fmt::format("{} got an unexpected keyword argument '{}'", name,
                                              args.kwargs.entries().front().key));
    return {};
}

// Calling the class hands back the existing object instead of making another, which keeps tests
// such as `x is None` valid. The three constructors below follow the same pattern.
ObjResult none_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    DZ_CHECK(check_no_args(vm, "NoneType", args));
    return OwnedRef::borrow(vm.ctx->none_value);
}
ObjResult not_implemented_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    DZ_CHECK(check_no_args(vm, "NotImplementedType", args));
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}
ObjResult ellipsis_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    DZ_CHECK(check_no_args(vm, "ellipsis", args));
    return OwnedRef::borrow(vm.ctx->ellipsis_value);
}
ObjResult no_default_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    DZ_CHECK(check_no_args(vm, "NoDefaultType", args));
    return OwnedRef::borrow(vm.ctx->no_default_value);
}

ObjResult none_repr(VirtualMachine& vm, ObjectHeader* o) {
    // The slot can be handed a foreign object, so identity with the one instance is tested before
    // answering. The other repr functions and the hash do the same.
    if (o != vm.ctx->none_value) return new_type_error(vm, "unexpected payload for __repr__");
    return OwnedRef::borrow(vm.ctx->names.None);
}
ObjResult not_implemented_repr(VirtualMachine& vm, ObjectHeader* o) {
    if (o != vm.ctx->not_implemented_value) return new_type_error(vm, "unexpected payload for __repr__");
    return OwnedRef::borrow(vm.ctx->names.NotImplemented);
}
ObjResult ellipsis_repr(VirtualMachine& vm, ObjectHeader* o) {
    if (o != vm.ctx->ellipsis_value) return new_type_error(vm, "unexpected payload for __repr__");
    // The text is the name of the built-in constant, "Ellipsis", not the lower-case name of its
    // class.
    return OwnedRef::borrow(vm.ctx->names.Ellipsis);
}
ObjResult no_default_repr(VirtualMachine& vm, ObjectHeader* o) {
    if (o != vm.ctx->no_default_value) return new_type_error(vm, "unexpected payload for __repr__");
    // The repr carries the module name, unlike the bare "NoDefault" that singleton_reduce returns.
    return new_str("typing.NoDefault");
}

CallResult<int64_t> none_hash(VirtualMachine& vm, ObjectHeader* o) {
    if (o != vm.ctx->none_value) return new_type_error(vm, "unexpected payload for __hash__");
    return kNoneHash;
}


// Gives a definite answer just for == and != between None and None. Everything else returns
// NotImplemented, which lets the other operand try. If that also declines, Python falls back to
// identity for equality, so None == 0 ends as False, and raises TypeError for an ordering such as
// None < None.
ObjResult none_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    CoreContext& ctx = *vm.ctx;
    if (a != ctx.none_value)
        return unexpected_payload_error(vm, compare_dunder(op));
    if (op == PyComparisonOp::Equal && b == ctx.none_value) return OwnedRef::borrow(ctx.true_value);
    if (op == PyComparisonOp::NotEqual && b == ctx.none_value) return OwnedRef::borrow(ctx.false_value);
    return OwnedRef::borrow(ctx.not_implemented_value);
}

CallResult<bool> none_bool(VirtualMachine&, ObjectHeader*) { return false; }
// Raising here catches code that uses the result of a comparison method directly as a condition,
// where a plain true value would hide the mistake.
CallResult<bool> not_implemented_bool(VirtualMachine& vm, ObjectHeader*) {
    return new_type_error(vm, "NotImplemented should not be used in a boolean context");
}

// None gets no `__reduce__` from this file, unlike the other three singletons.
void fill_none_slots(TypeSlotRecord& r) {
    r.tp_new = &none_new;
    r.tp_repr = &none_repr;
    r.tp_hash = &none_hash;
    r.tp_richcompare = &none_richcompare;
    r.as_number.nb_bool = &none_bool;
}
ObjResult singleton_reduce_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The object's own class is passed as the expected one, so the class test in singleton_reduce
    // passes and the comparison with the known instances decides.
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return singleton_reduce(vm, self.get(), self->type_obj());
}

// NotImplemented, Ellipsis and typing.NoDefault are pickled by their names.
const PyMethodDef kSingletonMethods[] = {
    {"__reduce__", &singleton_reduce_method, methflags::METHOD | methflags::FASTCALL,
     "__reduce__($self, /)\n--\n\nHelper for pickle."},
};

void fill_not_implemented_slots(TypeSlotRecord& r) {
    r.methods = kSingletonMethods;
    // The count is written by hand here and in the two functions below. A row added to
    // kSingletonMethods is not seen by a class until its count is raised too.
    r.method_count = 1;
    r.tp_new = &not_implemented_new;
    r.tp_repr = &not_implemented_repr;
    r.as_number.nb_bool = &not_implemented_bool;
}
// No nb_bool is set for this class or the next, whereas NotImplemented has one that raises.
void fill_ellipsis_slots(TypeSlotRecord& r) {
    r.methods = kSingletonMethods;
    r.method_count = 1;
    r.tp_new = &ellipsis_new;
    r.tp_repr = &ellipsis_repr;
}
void fill_no_default_slots(TypeSlotRecord& r) {
    r.methods = kSingletonMethods;
    r.method_count = 1;
    r.tp_new = &no_default_new;
    r.tp_repr = &no_default_repr;
}

}  // namespace

// The __reduce__ bodies of the three pickled-by-name singletons.
ObjResult singleton_reduce(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* expected_cls) {
    // A string returned from `__reduce__` tells pickle to store a reference to a global of that
    // name. Loading then looks the name up and yields the existing singleton, so identity survives
    // the round trip.
    CoreContext& ctx = *vm.ctx;
    if (o->type_obj() != expected_cls) return new_downcast_type_error(vm, expected_cls, o);
    if (o == ctx.not_implemented_value) return OwnedRef::borrow(ctx.names.NotImplemented);
    if (o == ctx.ellipsis_value) return OwnedRef::borrow(ctx.names.Ellipsis);
    if (o == ctx.no_default_value) return new_str("NoDefault");
    // Reached when the class matches but the object is none of the three instances.
    return new_downcast_type_error(vm, expected_cls, o);
}


// These lines tie each class to the function that fills its slot record, so a fill function
// without such a line would have no effect.
DZ_REGISTER_CLASS_SLOTS(NoneType_type, fill_none_slots);
DZ_REGISTER_CLASS_SLOTS(NotImplementedType_type, fill_not_implemented_slots);
DZ_REGISTER_CLASS_SLOTS(ellipsis_type, fill_ellipsis_slots);
DZ_REGISTER_CLASS_SLOTS(typing_NoDefaultType_type, fill_no_default_slots);

}  // namespace dz
