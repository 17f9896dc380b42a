// getset_descriptor and member_descriptor.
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
#include "runtime/types/type.h"

namespace dz {

namespace {

VirtualMachine& any_vm(VirtualMachine& local) {
    if (VirtualMachine* v = current_vm()) return *v;
    local.ctx = &global_context();
    return local;
}

// ---- getset_descriptor ---------------------------------------------------------------------

void getset_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* g = payload_unchecked<PyGetSet>(obj);
    if (g->owner) visit(g->owner.get(), ctx);
}

// The instance test of the getset's owner, then its payload (second form).
ObjResult getset_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst, ObjectHeader*) {
    auto* g = payload_of<PyGetSet>(self);
    if (!g) return new_downcast_type_error(vm, vm.ctx->getset_descriptor_type, self);
    if (!inst) return OwnedRef::borrow(self);
    if (!g->getter)
        return new_attribute_error(vm, fmt::format("attribute '{}' of '{}' objects is not readable",
                                                   g->name, "getset_descriptor"));
    return g->getter(vm, inst);
}

VoidResult getset_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst,
                      ObjectHeader* value) {
    auto* g = payload_of<PyGetSet>(self);
    if (!g) return new_downcast_type_error(vm, vm.ctx->getset_descriptor_type, self);
    if (!g->setter)
        return new_attribute_error(vm, fmt::format("attribute '{}' of '{}' objects is not writable",
                                                   g->name, type_short_name(inst->type_obj())));
    return g->setter(vm, inst, value);
}

ObjResult getset_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* g = payload_of<PyGetSet>(self);
    if (!g) return new_type_error(vm, "unexpected payload for __repr__");
    return new_str(fmt::format("<attribute '{}' of '{}' objects>", g->name,
                               type_short_name(g->owner.get())));
}

void fill_getset_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.tp_repr = &getset_repr;
    r.tp_descr_get = &getset_get;
    r.tp_descr_set = &getset_set;
}

// ---- member_descriptor ---------------------------------------------------------------------

void member_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* m = payload_unchecked<PyMemberDescriptor>(obj);
    if (m->typ) visit(m->typ.get(), ctx);
}

CallResult<PyMemberDescriptor*> member_receiver(VirtualMachine& vm, ObjectHeader* self) {
    ObjectHeader* cls = vm.ctx->member_descriptor_type;
    if (!type_is_subtype(self->type_obj(), cls)) return new_downcast_type_error(vm, cls, self);
    if (auto* m = payload_of<PyMemberDescriptor>(self)) return m;
    return new_runtime_error(vm, fmt::format("Expected payload 'member_descriptor' but '{}' found.",
                                             type_short_name(self->type_obj())));
}

VoidResult member_applies(VirtualMachine& vm, PyMemberDescriptor* m, ObjectHeader* inst) {
    if (type_is_subtype(inst->type_obj(), m->typ.get())) return VoidResult();
    return new_type_error(
        vm, fmt::format("descriptor '{}' for '{}' objects doesn't apply to a '{}' object",
                        as_wtf8(m->name), type_short_name(m->typ.get()),
                        type_short_name(inst->type_obj())));
}

SlotCell* slot_cell(ObjectHeader* inst, int32_t index) {
    InstanceExtra* extra = instance_extra(inst);
    SlotCells* sc = extra ? slot_cells(extra) : nullptr;
    if (!sc || static_cast<uint32_t>(index) >= sc->count)
        fatal_fault("slot index outside the object's slot array");
    return &sc->cells[index];
}

ObjResult member_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst, ObjectHeader*) {
    DZ_TRY(PyMemberDescriptor* m, member_receiver(vm, self));
    if (!inst) return OwnedRef::borrow(self);
    DZ_CHECK(member_applies(vm, m, inst));
    if (m->slot_index < 0) return m->getter(vm, inst);
    SlotCell* c = slot_cell(inst, m->slot_index);
    OwnedRef v;
    {
        MutexGuard g(c->lock);
        v = OwnedRef::borrow(c->value);
    }
    if (v) return v;
    switch (m->kind) {
    case MemberKind::Object:
        return OwnedRef::borrow(vm.ctx->none_value);
    case MemberKind::Bool:
        return OwnedRef::borrow(vm.ctx->false_value);
    case MemberKind::ObjectEx:
        break;
    }
    return new_attribute_error(vm, fmt::format("'{}' object has no attribute '{}'",
                                               class_full_name(vm, inst->type_obj()),
                                               m->member_name));
}

VoidResult member_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst,
                      ObjectHeader* value) {
    DZ_TRY(PyMemberDescriptor* m, member_receiver(vm, self));
    DZ_CHECK(member_applies(vm, m, inst));
    if (m->slot_index < 0) {
        if (!m->setter) return new_attribute_error(vm, "readonly attribute");
        return m->setter(vm, inst, value);
    }
    if (m->kind == MemberKind::Bool) {
        if (!value) return new_type_error(vm, "can't delete numeric/char attribute");
        if (value->type_obj() != vm.ctx->bool_type)
            return new_type_error(vm, "attribute value type must be bool");
    }
    SlotCell* c = slot_cell(inst, m->slot_index);
    ObjectHeader* old;
    {
        MutexGuard g(c->lock);
        old = c->value;
        if (!value && !old && m->kind == MemberKind::ObjectEx) {
            // Deleting a missing value: AttributeError with the bare name.
        } else {
            c->value = value;
            if (value) incref(value);
        }
    }
    if (!value && !old && m->kind == MemberKind::ObjectEx)
        return new_exception_msg(vm, vm.ctx->exc_AttributeError, m->member_name);
    xdecref(old);
    return VoidResult();
}

ObjResult member_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* m = payload_of<PyMemberDescriptor>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __repr__");
    return new_str(fmt::format("<member '{}' of '{}' objects>", as_wtf8(m->name),
                               type_short_name(m->typ.get())));
}

ObjResult member_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* m = payload_of<PyMemberDescriptor>(self.get());
    if (!m) return new_downcast_type_error(vm, vm.ctx->member_descriptor_type, self.get());
    DZ_TRY(OwnedRef getattr_fn, builtins_getattr(vm));
    return new_tuple_pair(std::move(getattr_fn),
                          new_tuple_pair(m->typ.clone(), new_str_copy(as_wtf8(m->name))));
}

const PyMethodDef kMemberMethods[] = {
    {"__reduce__", &member_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
};

void fill_member_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.tp_repr = &member_repr;
    r.tp_descr_get = &member_get;
    r.tp_descr_set = &member_set;
    r.methods = kMemberMethods;
    r.method_count = std::size(kMemberMethods);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyGetSet, &getset_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyMemberDescriptor, &member_traverse, nullptr);

OwnedRef getset_into_object(PyGetSet payload) {
    VirtualMachine local;
    VirtualMachine& vm = any_vm(local);
    OwnedRef obj =
        alloc_instance(std::move(payload), OwnedRef::borrow(vm.ctx->getset_descriptor_type));
    gc_track(obj.get());
    return obj;
}

OwnedRef new_getset_descriptor(ObjectHeader* cls, const char* name, DescrGetter get,
                               DescrSetter set) {
    PyGetSet g;
    g.name = name;
    g.owner = OwnedRef::borrow(cls);
    g.getter = get;
    g.setter = set;
    return getset_into_object(std::move(g));
}

void add_property(ObjectHeader* cls, const char* name, DescrGetter get, DescrSetter set,
                  const char* doc) {
    PyGetSet g;
    g.name = name;
    g.owner = OwnedRef::borrow(cls);
    g.getter = get;
    g.setter = set;
    if (doc) {
        g.doc = doc;
        g.has_doc = true;
    }
    set_native_class_attr(cls, intern_str(name), getset_into_object(std::move(g)));
}

OwnedRef new_native_member(ObjectHeader* cls, const char* name, MemberKind kind, DescrGetter get,
                           DescrSetter set, const char* doc) {
    VirtualMachine local;
    VirtualMachine& vm = any_vm(local);
    OwnedRef obj = alloc_emplace<PyMemberDescriptor>(
        OwnedRef::borrow(vm.ctx->member_descriptor_type));
    auto* m = payload_unchecked<PyMemberDescriptor>(obj.get());
    m->typ = OwnedRef::borrow(cls);
    m->name = intern_str(name);
    m->member_name = name;
    m->kind = kind;
    m->getter = get;
    m->setter = set;
    if (doc) {
        m->doc = doc;
        m->has_doc = true;
    }
    if (type_payload(cls)->is_heap()) gc_track(obj.get());
    return obj;
}

void add_member(ObjectHeader* cls, const char* name, MemberKind kind, DescrGetter get,
                DescrSetter set, const char* doc) {
    set_native_class_attr(cls, intern_str(name), new_native_member(cls, name, kind, get, set, doc));
}

OwnedRef new_slot_member(ObjectHeader* cls, ObjectHeader* name, uint32_t index) {
    VirtualMachine local;
    VirtualMachine& vm = any_vm(local);
    OwnedRef obj = alloc_emplace<PyMemberDescriptor>(
        OwnedRef::borrow(vm.ctx->member_descriptor_type));
    auto* m = payload_unchecked<PyMemberDescriptor>(obj.get());
    m->typ = OwnedRef::borrow(cls);
    m->name = intern_str_object(name);
    m->member_name = std::string(as_wtf8(name));
    m->kind = MemberKind::ObjectEx;
    m->slot_index = static_cast<int32_t>(index);
    gc_track(obj.get());  // the class holds it and it holds the class
    return obj;
}

std::string class_full_name(VirtualMachine& vm, ObjectHeader* cls) {
    std::string qual;
    {
        OwnedRef q = type_own_attr_get(cls, vm.ctx->names.__qualname__);
        std::string_view text;
        if (q && is_str(q.get()) && as_str(q.get(), text))
            qual = std::string(text);
        else if (PyType* t = type_payload(cls); t->heap) {
            OwnedRef hq = t->heap->qualname_clone();
            if (hq && is_str(hq.get()) && as_str(hq.get(), text)) qual = std::string(text);
        }
        if (qual.empty()) qual = type_short_name(cls);
    }
    OwnedRef mod = type_own_attr_get(cls, vm.ctx->names.__module__);
    std::string_view m;
    if (mod && is_str(mod.get()) && as_str(mod.get(), m) && m != "builtins" && m != "__main__")
        return std::string(m) + "." + qual;
    if (!mod) {
        std::string_view prefix, suffix;
        std::string full = type_slot_name(cls);
        if (split_qualified_name(full, prefix, suffix) && prefix != "builtins")
            return std::string(prefix) + "." + qual;
    }
    return qual;
}

DZ_REGISTER_CLASS_SLOTS(getset_descriptor_type, fill_getset_slots);
DZ_REGISTER_CLASS_SLOTS(member_descriptor_type, fill_member_slots);

}  // namespace dz

namespace dz {
void set_native_class_attr(ObjectHeader* cls, ObjectHeader* interned_name, OwnedRef value) {
    if (!type_payload(cls)->is_heap()) {
        gc_untrack(value.get());
        make_immortal(value.get());
    }
    type_set_attr(cls, interned_name, std::move(value));
}
}  // namespace dz
