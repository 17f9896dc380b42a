// Slot wrappers (wrapper_descriptor), their bound form (method-wrapper) and
// the call of a native slot with Python-level arguments.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/slot_update.h"
#include "runtime/types/type.h"
#include "types/bytes/memoryview.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
ObjResult boolean(VirtualMachine& vm, bool b) {
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}
ObjResult none_or(VirtualMachine& vm, VoidResult r) {
    if (r.is_err()) return r.take_err();
    return none(vm);
}

// "{}() takes no arguments (1 given)" whatever was passed.
ObjResult no_args_fixed(VirtualMachine& vm, FuncArgs& args, const char* name) {
    if (args.npos() == 0 && args.kwargs.empty()) return nullptr;
    args.clear();
    return new_type_error(vm, fmt::format("{}() takes no arguments (1 given)", name));
}

template <class F>
F fn(const SlotFunc& s) {
    return reinterpret_cast<F>(s.entry);
}

}  // namespace

ObjResult slot_func_call(VirtualMachine& vm, const SlotFunc& s, OwnedRef self_ref,
                         FuncArgs& args) {
    ObjectHeader* self = self_ref.get();
    const CallDescription anon;
    switch (s.kind) {
    case SlotFuncKind::Init: {
        return none_or(vm, fn<InitFunc>(s)(vm, self, args));
    }
    case SlotFuncKind::Hash: {
        DZ_CHECK(no_args_fixed(vm, args, "__hash__"));
        DZ_TRY(int64_t h, fn<HashFunc>(s)(vm, self));
        return int_from_i64(h);
    }
    case SlotFuncKind::Str:
        DZ_CHECK(no_args_fixed(vm, args, "__str__"));
        return fn<UnaryFunc>(s)(vm, self);
    case SlotFuncKind::Repr:
        DZ_CHECK(no_args_fixed(vm, args, "__repr__"));
        return fn<UnaryFunc>(s)(vm, self);
    case SlotFuncKind::Iter:
        DZ_CHECK(no_args_fixed(vm, args, "__iter__"));
        return fn<UnaryFunc>(s)(vm, self);
    case SlotFuncKind::IterNext: {
        DZ_CHECK(no_args_fixed(vm, args, "__next__"));
        DZ_TRY(OwnedRef v, fn<IterNextFunc>(s)(vm, self));
        if (!v) return new_stop_iteration(vm, nullptr);
        return v;
    }
    case SlotFuncKind::Call:
        return fn<CallFunc>(s)(vm, self, args);
    case SlotFuncKind::Del:
        DZ_CHECK(no_args_fixed(vm, args, "__del__"));
        return none_or(vm, fn<DelFunc>(s)(vm, self));
    case SlotFuncKind::GetAttro: {
        DZ_TRY(OwnedRef name, bind_one_str_argument(vm, args, anon));
        return fn<GetAttroFunc>(s)(vm, self, name.get());
    }
    case SlotFuncKind::SetAttro: {
        DZ_TRY(auto p, bind_str_and_object_arguments(vm, args, anon));
        DZ_CHECK(check_setattr_applies(vm, self, s.entry, "__setattr__"));
        return none_or(vm, fn<SetAttroFunc>(s)(vm, self, p.first.get(), p.second.get()));
    }
    case SlotFuncKind::DelAttro: {
        DZ_TRY(OwnedRef name, bind_one_str_argument(vm, args, anon));
        DZ_CHECK(check_setattr_applies(vm, self, s.entry, "__delattr__"));
        return none_or(vm, fn<SetAttroFunc>(s)(vm, self, name.get(), nullptr));
    }
    case SlotFuncKind::RichCompare: {
        DZ_TRY(OwnedRef other, bind_one_argument(vm, args, anon));
        return fn<RichCmpFunc>(s)(vm, self, other.get(), s.op);
    }
    case SlotFuncKind::DescrGet: {
        DZ_TRY(auto p, bind_one_or_two_arguments(vm, args, anon));
        ObjectHeader* inst = p.first.get() == vm.ctx->none_value ? nullptr : p.first.get();
        return fn<DescrGetFunc>(s)(vm, self, inst, p.second.get());
    }
    case SlotFuncKind::DescrSet: {
        DZ_TRY(auto p, bind_two_arguments(vm, args, anon));
        return none_or(vm, fn<DescrSetFunc>(s)(vm, self, p.first.get(), p.second.get()));
    }
    case SlotFuncKind::DescrDel: {
        DZ_TRY(OwnedRef inst, bind_one_argument(vm, args, anon));
        return none_or(vm, fn<DescrSetFunc>(s)(vm, self, inst.get(), nullptr));
    }
    case SlotFuncKind::SeqLength:
    case SlotFuncKind::MapLength: {
        DZ_CHECK(check_arguments_consumed(vm, args, anon));
        DZ_TRY(int64_t n, fn<LenFunc>(s)(vm, self));
        return new_int_u32(static_cast<uint32_t>(n));
    }
    case SlotFuncKind::SeqConcat:
    case SlotFuncKind::MapSubscript:
    case SlotFuncKind::NumBinary: {
        DZ_TRY(OwnedRef other, bind_one_argument(vm, args, anon));
        return fn<BinaryFunc>(s)(vm, self, other.get());
    }
    case SlotFuncKind::NumBinaryRight: {
        DZ_TRY(OwnedRef other, bind_one_argument(vm, args, anon));
        return fn<BinaryFunc>(s)(vm, other.get(), self);
    }
    case SlotFuncKind::SeqRepeat:
    case SlotFuncKind::SeqItem: {
        DZ_TRY(int64_t i, bind_one_index_argument(vm, args, anon));
        return fn<SsizeArgFunc>(s)(vm, self, i);
    }
    case SlotFuncKind::SeqSetItem: {
        ArgBinder b(vm, args, anon, 2, 2);
        int64_t i = b.native_int();
        OwnedRef v = b.required();
        DZ_CHECK(b.finish());
        return none_or(vm, fn<SsizeObjArgProc>(s)(vm, self, i, v.get()));
    }
    case SlotFuncKind::SeqDelItem: {
        DZ_TRY(int64_t i, bind_one_index_argument(vm, args, anon));
        return none_or(vm, fn<SsizeObjArgProc>(s)(vm, self, i, nullptr));
    }
    case SlotFuncKind::SeqContains: {
        DZ_TRY(OwnedRef item, bind_one_argument(vm, args, anon));
        DZ_TRY(bool b, fn<ObjObjProc>(s)(vm, self, item.get()));
        return boolean(vm, b);
    }
    case SlotFuncKind::MapSetSubscript: {
        DZ_TRY(auto p, bind_two_arguments(vm, args, anon));
        return none_or(vm, fn<ObjObjArgProc>(s)(vm, self, p.first.get(), p.second.get()));
    }
    case SlotFuncKind::MapDelSubscript: {
        DZ_TRY(OwnedRef key, bind_one_argument(vm, args, anon));
        return none_or(vm, fn<ObjObjArgProc>(s)(vm, self, key.get(), nullptr));
    }
    case SlotFuncKind::NumBoolean: {
        DZ_CHECK(check_arguments_consumed(vm, args, anon));
        DZ_TRY(bool b, fn<InquiryFunc>(s)(vm, self));
        return boolean(vm, b);
    }
    case SlotFuncKind::NumUnary:
        DZ_CHECK(check_arguments_consumed(vm, args, anon));
        return fn<UnaryFunc>(s)(vm, self);
    case SlotFuncKind::NumTernary: {
        DZ_TRY(auto p, bind_ternary_arguments(vm, args));
        return fn<TernaryFunc>(s)(vm, self, p.first.get(), p.second.get());
    }
    case SlotFuncKind::NumTernaryRight: {
        DZ_TRY(auto p, bind_ternary_arguments(vm, args));
        return fn<TernaryFunc>(s)(vm, p.first.get(), self, p.second.get());
    }
    case SlotFuncKind::GetBuffer:
        return buffer_slot_wrapper_call(vm, fn<GetBufferFunc>(s), self, args);
    case SlotFuncKind::ReleaseBuffer:
        return release_buffer_wrapper_call(vm, self, args);
    case SlotFuncKind::None:
        break;
    }
    fatal_fault("slot wrapper without a slot kind");
}

VoidResult check_setattr_applies(VirtualMachine& vm, ObjectHeader* self, OpaqueFunc func,
                                 const char* what) {
    if (!is_type(self)) return VoidResult();
    ObjectHeader* meta = self->type_obj();
    SetAttroFunc s = slot_get(type_payload(meta)->slots.tp_setattro);
    // The Python-level __setattr__ dispatcher of heap classes counts as
    // "generic": it defers to whatever native setattro is below it.
    static const SetAttroFunc python_level = [] {
        for (size_t i = 0; i < kSlotDefCount; ++i)
            if (std::string_view(kSlotDefs[i].name) == "__setattr__")
                return reinterpret_cast<SetAttroFunc>(python_slot_function(i));
        return SetAttroFunc(nullptr);
    }();
    ObjectHeader* defining = meta;
    {
        std::vector<OwnedRef> mro = type_mro_vec(meta);
        for (size_t i = mro.size(); i-- > 0;) {
            SetAttroFunc f = slot_get(type_payload(mro[i].get())->slots.tp_setattro);
            if (f == s && f != python_level) {
                defining = mro[i].get();
                break;
            }
        }
    }
    for (ObjectHeader* c = defining; c; c = type_base_of(type_payload(c))) {
        SetAttroFunc f = slot_get(type_payload(c)->slots.tp_setattro);
        if (reinterpret_cast<OpaqueFunc>(f) == func) return VoidResult();
        if (f != python_level)
            return new_type_error(vm, fmt::format("can't apply this {} to {} object", what,
                                                  type_slot_name(meta)));
    }
    return VoidResult();
}

// ---- wrapper_descriptor and method-wrapper --------------------------------------------------

namespace {

PyErr requires_instance(VirtualMachine& vm, PyWrapper* w, ObjectHeader* obj) {
    return new_type_error(vm, fmt::format("descriptor '{}' requires a '{}' object but received a "
                                          "'{}'",
                                          as_wtf8(w->name), type_short_name(w->typ),
                                          type_short_name(obj->type_obj())));
}

ObjResult wrapper_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    PyWrapper* w = as_slot_wrapper(self);
    if (!w) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    DZ_TRY(OwnedRef first, bind_one_positional_and_rest(vm, args, CallDescription()));
    if (!object_is_instance_of_type(first.get(), w->typ)) {
        args.clear();
        return requires_instance(vm, w, first.get());
    }
    return slot_func_call(vm, w->wrapped, std::move(first), args);
}

ObjResult wrapper_vectorcall(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* const* args,
                             size_t nargs, ObjectHeader* kwnames) {
    PyWrapper* w = as_slot_wrapper(self);
    if (w && nargs == 0)
        return new_type_error(vm, fmt::format("descriptor '{}' of '{}' object needs an argument",
                                              as_wtf8(w->name), type_short_name(w->typ)));
    FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
    return wrapper_call(vm, self, a);
}

ObjResult wrapper_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyWrapper* w = as_slot_wrapper(self);
    if (!w) return new_type_error(vm, "unexpected payload for __repr__");
    return new_str(fmt::format("<slot wrapper '{}' of '{}' objects>", as_wtf8(w->name),
                               type_short_name(w->typ)));
}

ObjResult wrapper_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst, ObjectHeader*) {
    if (!as_slot_wrapper(self)) fatal_fault("wrapper_descriptor without its payload");
    if (!inst) return OwnedRef::borrow(self);
    OwnedRef obj = alloc_instance(PyMethodWrapper{OwnedRef::borrow(self), OwnedRef::borrow(inst)},
                                  OwnedRef::borrow(vm.ctx->method_wrapper_type));
    gc_track(obj.get());
    return obj;
}

void fill_wrapper_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.doc = "wrapper_descriptor: wraps a slot function as a Python method";
    r.tp_call = &wrapper_call;
    r.tp_vectorcall = &wrapper_vectorcall;
    r.tp_repr = &wrapper_repr;
    r.tp_descr_get = &wrapper_get;
}

void method_wrapper_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* m = payload_unchecked<PyMethodWrapper>(obj);
    if (m->wrapper) visit(m->wrapper.get(), ctx);
    if (m->obj) visit(m->obj.get(), ctx);
}

ObjResult method_wrapper_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* m = payload_of<PyMethodWrapper>(self);
    if (!m) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    PyWrapper* w = as_slot_wrapper(m->wrapper.get());
    if (!object_is_instance_of_type(m->obj.get(), w->typ)) {
        args.clear();
        return requires_instance(vm, w, m->obj.get());
    }
    return slot_func_call(vm, w->wrapped, m->obj.clone(), args);
}

ObjResult method_wrapper_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* m = payload_of<PyMethodWrapper>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __repr__");
    PyWrapper* w = as_slot_wrapper(m->wrapper.get());
    return new_str(fmt::format("<method-wrapper '{}' of {} object at {:#x}>", as_wtf8(w->name),
                               type_short_name(m->obj->type_obj()),
                               reinterpret_cast<uintptr_t>(m->obj.get())));
}

CallResult<int64_t> method_wrapper_hash(VirtualMachine& vm, ObjectHeader* self) {
    auto* m = payload_of<PyMethodWrapper>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __hash__");
    uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m->wrapper.get()) ^
                                       reinterpret_cast<uintptr_t>(m->obj.get()));
    return static_cast<int64_t>(h);
}

ObjResult method_wrapper_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                                     PyComparisonOp op) {
    auto* m = payload_of<PyMethodWrapper>(self);
    if (!m) return unexpected_compare_payload(vm, op);
    auto* o = payload_of<PyMethodWrapper>(other);
    if (!o) return equality_result(vm, op, -1);
    return equality_result(vm, op,
                           m->wrapper.get() == o->wrapper.get() && m->obj.get() == o->obj.get());
}

ObjResult method_wrapper_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* m = payload_of<PyMethodWrapper>(self.get());
    if (!m) return new_downcast_type_error(vm, vm.ctx->method_wrapper_type, self.get());
    DZ_TRY(OwnedRef getattr_fn, builtins_getattr(vm));
    PyWrapper* w = as_slot_wrapper(m->wrapper.get());
    return new_tuple_pair(std::move(getattr_fn),
                          new_tuple_pair(m->obj.clone(), new_str_copy(as_wtf8(w->name))));
}

const PyMethodDef kMethodWrapperMethods[] = {
    {"__reduce__", &method_wrapper_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
};

void fill_method_wrapper_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.doc =
        "method-wrapper: a slot wrapper bound to an instance\nReturned when accessing "
        "l.__init__ on an instance";
    r.tp_hash = &method_wrapper_hash;
    r.tp_call = &method_wrapper_call;
    r.tp_repr = &method_wrapper_repr;
    r.tp_richcompare = &method_wrapper_richcompare;
    r.methods = kMethodWrapperMethods;
    r.method_count = std::size(kMethodWrapperMethods);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyMethodWrapper, &method_wrapper_traverse, nullptr);

DZ_REGISTER_CLASS_SLOTS(wrapper_descriptor_type, fill_wrapper_slots);
DZ_REGISTER_CLASS_SLOTS(method_wrapper_type, fill_method_wrapper_slots);

}  // namespace dz
