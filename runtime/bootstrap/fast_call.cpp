// The fast-call entries the bootstrap stores into builtin classes after
// finishing them: the call of `type` (one-argument type(x) without an
// argument record; classes with a construction entry of their own), and the
// construction entries of the builtin containers and scalars. A class whose
// area already set an entry keeps it.
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

ObjResult type_vectorcall(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* const* args,
                          size_t nargs, ObjectHeader* kwnames) {
    if (!is_type(callable)) fatal_fault("type_vectorcall on a non-class");
    ObjectHeader* type_cls = vm.ctx->type_type;
    bool no_keywords = !kwnames || tuple_len(kwnames) == 0;
    if (callable == type_cls && nargs == 1 && no_keywords) return OwnedRef::borrow(args[0]->type_obj());
    if (callable != type_cls) {
        const TypeSlotRecord& r = type_payload(callable)->slots;
        if (!slot_get(r.tp_call) && slot_get(r.tp_new))
            if (VectorcallFunc own = slot_get(r.tp_vectorcall)) return own(vm, callable, args, nargs, kwnames);
    }
    CallFunc call = slot_get(type_payload(callable->type_obj())->slots.tp_call);
    if (!call) fatal_fault("type_vectorcall without a call slot");
    FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
    return call(vm, callable, a);
}

// tp_new only: frozenset, tuple, int, float, str, bool.
ObjResult new_only_vectorcall(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* const* args, size_t nargs,
                              ObjectHeader* kwnames) {
    NewFunc n = slot_get(type_payload(cls)->slots.tp_new);
    if (!n) fatal_fault("construction entry without tp_new");
    FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
    return n(vm, cls, a);
}

// Construction, then init: list, set, dict.
ObjResult new_then_init_vectorcall(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* const* args,
                                   size_t nargs, ObjectHeader* kwnames) {
    const TypeSlotRecord& r = type_payload(cls)->slots;
    NewFunc n = slot_get(r.tp_new);
    InitFunc init = slot_get(r.tp_init);
    if (!n) fatal_fault("construction entry without tp_new");
    FuncArgs none;
    DZ_TRY(OwnedRef obj, n(vm, cls, none));
    if (init) {
        FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
        DZ_CHECK(init(vm, obj.get(), a));
    }
    return obj;
}

void set_entry(ObjectHeader* cls, VectorcallFunc f) {
    TypeSlotRecord& r = type_payload(cls)->slots;
    if (!slot_get(r.tp_vectorcall)) slot_set(r.tp_vectorcall, f);
}

void type_entry(ObjectHeader* cls) { set_entry(cls, &type_vectorcall); }
void new_only_entry(ObjectHeader* cls) { set_entry(cls, &new_only_vectorcall); }
void new_then_init_entry(ObjectHeader* cls) { set_entry(cls, &new_then_init_vectorcall); }

}  // namespace


DZ_REGISTER_CLASS_FINISHER_LATE(type_type, type_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(list_type, new_then_init_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(set_type, new_then_init_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(dict_type, new_then_init_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(frozenset_type, new_only_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(tuple_type, new_only_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(int_type, new_only_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(float_type, new_only_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(str_type, new_only_entry);
DZ_REGISTER_CLASS_FINISHER_LATE(bool_type, new_only_entry);

}  // namespace dz
