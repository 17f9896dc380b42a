// staticmethod, classmethod and property.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// ---- shared by staticmethod and classmethod ---------------------------------------------------

template <class P>
void callable_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    LockedRef& c = payload_unchecked<P>(obj)->callable;
    ObjectHeader* r = nullptr;
    if (c.lock.try_lock()) {
        r = c.ref;
        c.lock.unlock();
    }
    if (r) visit(r, ctx);
}

// Exactly one positional argument and no keyword.
ObjResult bind_one_argument_b(VirtualMachine& vm, FuncArgs& args, const char* name) {
    return bind_one_argument(vm, args, CallDescription(name));
}

// Copies __module__, __name__, __qualname__ and __doc__ of the callable onto
// the wrapper (absent ones are skipped).
VoidResult copy_wrapped_attributes(VirtualMachine& vm, ObjectHeader* wrapper,
                                   ObjectHeader* callable) {
    const InternedNames& n = vm.ctx->names;
    for (ObjectHeader* name : {n.__module__, n.__name__, n.__qualname__, n.__doc__}) {
        DZ_TRY(OwnedRef v, get_attribute_opt(vm, callable, name));
        if (v) DZ_CHECK(set_attr(vm, wrapper, name, v.get()));
    }
    return VoidResult();
}

// "<staticmethod(<callable repr>)>" naming the builtin class itself.
ObjResult wrapper_repr(VirtualMachine& vm, const LockedRef& callable, ObjectHeader* builtin) {
    OwnedRef c = callable.get();
    DZ_TRY(OwnedRef r, object_repr(vm, c ? c.get() : vm.ctx->none_value));
    return new_str(fmt::format("<{}({})>", type_slot_name(builtin), as_wtf8(r.get())));
}

template <class P>
ObjResult new_wrapper_object(ObjectHeader* cls, OwnedRef callable, OwnedRef dict) {
    PyType* t = type_payload(cls);
    if (!t->has_flag(tpflags::HAS_DICT)) dict.reset();
    OwnedRef obj = alloc_emplace<P>(OwnedRef::borrow(cls), std::move(dict));
    payload_unchecked<P>(obj.get())->callable.set(std::move(callable));
    return obj;
}

template <class P>
ObjResult wrapper_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args, ObjectHeader* base,
                      const char* name) {
    DZ_TRY(OwnedRef ignored, bind_one_argument_b(vm, args, name));
    if (!type_is_subtype(cls, base))
        return new_type_error(vm, fmt::format("'{}' is not a subtype of '{}'", type_slot_name(cls),
                                              name));
    if (type_payload(cls)->slots.basic_size != type_payload(base)->slots.basic_size)
        return new_type_error(vm, fmt::format("cannot create '{}' instance: size differs from base "
                                              "type '{}'",
                                              type_slot_name(cls), name));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    DZ_TRY(OwnedRef obj, new_wrapper_object<P>(cls, OwnedRef::borrow(vm.ctx->none_value),
                                               std::move(dict)));
    gc_track(obj.get());
    return obj;
}

template <class P>
VoidResult wrapper_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args, ObjectHeader* base,
                        const char* name) {
    P* p = object_is_instance_of_type(self, base) ? payload_of<P>(self) : nullptr;
    if (!p) {
        args.clear();
        return new_downcast_type_error(vm, base, self);
    }
    DZ_TRY(OwnedRef callable, bind_one_argument_b(vm, args, name));
    p->callable.set(callable.clone());
    return copy_wrapped_attributes(vm, self, callable.get());
}

// The one method of staticmethod and classmethod.
const PyMethodDef kWrapperMethods[] = {DZ_CLASS_GETITEM_METHOD};

// ---- staticmethod ----------------------------------------------------------------------------

ObjResult staticmethod_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return wrapper_new<PyStaticMethod>(vm, cls, args, vm.ctx->staticmethod_type, "staticmethod");
}

VoidResult staticmethod_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    return wrapper_init<PyStaticMethod>(vm, self, args, vm.ctx->staticmethod_type, "staticmethod");
}

ObjResult staticmethod_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader*, ObjectHeader*) {
    auto* p = payload_of<PyStaticMethod>(self);
    if (!p) return new_downcast_type_error(vm, vm.ctx->staticmethod_type, self);
    return p->callable.get();
}

ObjResult staticmethod_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* p = payload_of<PyStaticMethod>(self);
    if (!p) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    OwnedRef c = p->callable.get();
    return call_object(vm, c.get(), std::move(args));
}

ObjResult staticmethod_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyStaticMethod>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __repr__");
    return wrapper_repr(vm, p->callable, vm.ctx->staticmethod_type);
}

void fill_staticmethod_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::BASETYPE | tpflags::HAS_DICT |
              tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.basic_size = sizeof(PyStaticMethod);
    r.tp_call = &staticmethod_call;
    r.tp_repr = &staticmethod_repr;
    r.tp_descr_get = &staticmethod_get;
    r.tp_init = &staticmethod_init;
    r.tp_new = &staticmethod_new;
    r.methods = kWrapperMethods;
    r.method_count = std::size(kWrapperMethods);
}

// ---- classmethod -----------------------------------------------------------------------------

ObjResult classmethod_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return wrapper_new<PyClassMethod>(vm, cls, args, vm.ctx->classmethod_type, "classmethod");
}

VoidResult classmethod_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    return wrapper_init<PyClassMethod>(vm, self, args, vm.ctx->classmethod_type, "classmethod");
}

ObjResult classmethod_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst,
                          ObjectHeader* owner) {
    auto* p = payload_of<PyClassMethod>(self);
    if (!p) return new_downcast_type_error(vm, vm.ctx->classmethod_type, self);
    if (!inst) inst = vm.ctx->none_value;
    if (!owner) owner = inst->type_obj();
    return new_bound_method(vm, OwnedRef::borrow(owner), p->callable.get());
}

ObjResult classmethod_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyClassMethod>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __repr__");
    return wrapper_repr(vm, p->callable, vm.ctx->classmethod_type);
}

void fill_classmethod_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::BASETYPE | tpflags::HAS_DICT |
              tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.basic_size = sizeof(PyClassMethod);
    r.tp_repr = &classmethod_repr;
    r.tp_descr_get = &classmethod_get;
    r.tp_init = &classmethod_init;
    r.tp_new = &classmethod_new;
    r.methods = kWrapperMethods;
    r.method_count = std::size(kWrapperMethods);
}

// ---- property --------------------------------------------------------------------------------

void property_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyProperty>(obj);
    for (RwRef* f : {&p->getter, &p->setter, &p->deleter, &p->doc, &p->name}) {
        if (f->lock.try_lock_shared()) {
            ObjectHeader* r = f->ref;
            f->lock.unlock_shared();
            if (r) visit(r, ctx);
        }
    }
}

OwnedRef none_to_absent(VirtualMachine& vm, OwnedRef v) {
    if (v.get() == vm.ctx->none_value) return OwnedRef();
    return v;
}

CallResult<PyProperty*> property_payload(VirtualMachine& vm, ObjectHeader* self) {
    if (!type_is_subtype(self->type_obj(), vm.ctx->property_type))
        return new_downcast_type_error(vm, vm.ctx->property_type, self);
    if (auto* p = payload_of<PyProperty>(self)) return p;
    return new_runtime_error(vm, fmt::format("Expected payload 'property' but '{}' found.",
                                             type_short_name(self->type_obj())));
}

bool exactly(ObjectHeader* exc, ObjectHeader* cls) { return exc->type_obj() == cls; }

// The name used in messages: stored name, else the getter's __name__.
ObjResult property_name(VirtualMachine& vm, PyProperty* p) {
    if (OwnedRef n = p->name.get()) return n;
    OwnedRef g = p->getter.get();
    if (!g) return nullptr;
    ObjResult r = get_attr(vm, g.get(), vm.ctx->names.__name__);
    if (r.is_err() && exactly(r.err(), vm.ctx->exc_AttributeError)) return nullptr;
    return r;
}

PyErr property_accessor_error(VirtualMachine& vm, PyProperty* p, ObjectHeader* inst,
                              const char* kind) {
    ObjResult name = property_name(vm, p);
    if (name.is_err()) return name.take_err();
    OwnedRef qual;
    if (PyType* t = type_payload(inst->type_obj()); t->heap) qual = t->heap->qualname_clone();
    if (!qual) qual = new_str(type_short_name(inst->type_obj()));
    ObjResult qr = object_repr(vm, qual.get());
    if (qr.is_err()) return qr.take_err();
    if (name.value()) {
        ObjResult nr = object_repr(vm, name.value());
        if (nr.is_err()) return nr.take_err();
        return new_attribute_error(vm, fmt::format("property {} of {} object has no {}",
                                                   as_wtf8(nr.value()), as_wtf8(qr.value()), kind));
    }
    return new_attribute_error(
        vm, fmt::format("property of {} object has no {}", as_wtf8(qr.value()), kind));
}

ObjResult property_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst, ObjectHeader*) {
    DZ_TRY(PyProperty * p, property_payload(vm, self));
    if (!inst || inst == vm.ctx->none_value) return OwnedRef::borrow(self);
    OwnedRef g = p->getter.get();
    if (!g) return property_accessor_error(vm, p, inst, "getter");
    return call_one_arg(vm, g.get(), inst);
}

VoidResult property_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst,
                        ObjectHeader* value) {
    DZ_TRY(PyProperty * p, property_payload(vm, self));
    if (value) {
        OwnedRef s = p->setter.get();
        if (!s) return property_accessor_error(vm, p, inst, "setter");
        ObjectHeader* argv[] = {inst, value};
        DZ_TRY(OwnedRef r, call_object(vm, s.get(), argv, 2));
        return VoidResult();
    }
    OwnedRef d = p->deleter.get();
    if (!d) return property_accessor_error(vm, p, inst, "deleter");
    DZ_TRY(OwnedRef r, call_one_arg(vm, d.get(), inst));
    return VoidResult();
}

// The doc rules and the stores of __init__ and of the copies.
VoidResult property_init_fields(VirtualMachine& vm, ObjectHeader* self, PyProperty* p, OwnedRef g,
                                OwnedRef s, OwnedRef d, OwnedRef doc) {
    bool getter_doc = false;
    if (!doc && g) {
        ObjResult r = get_attr(vm, g.get(), vm.ctx->names.__doc__);
        if (r.ok() && r.value() && r.value() != vm.ctx->none_value) {
            doc = r.take();
            getter_doc = true;
        }
    }
    if (self->type_obj() == vm.ctx->property_type) {
        p->doc.set(std::move(doc));
    } else {
        VoidResult r = set_attr(vm, self, vm.ctx->names.__doc__,
                                doc ? doc.get() : vm.ctx->none_value);
        if (r.is_err()) {
            if (getter_doc || !exactly(r.err(), vm.ctx->exc_AttributeError)) return r;
        }
    }
    p->getter.set(std::move(g));
    p->setter.set(std::move(s));
    p->deleter.set(std::move(d));
    p->getter_doc.store(getter_doc, std::memory_order_relaxed);
    return VoidResult();
}

ObjResult property_alloc(VirtualMachine& vm, ObjectHeader* cls) {
    if (!type_is_subtype(cls, vm.ctx->property_type))
        return new_type_error(vm, fmt::format("'{}' is not a subtype of '{}'", type_slot_name(cls),
                                              "property"));
    if (type_payload(cls)->slots.basic_size != type_payload(vm.ctx->property_type)->slots.basic_size)
        return new_type_error(vm, fmt::format("cannot create '{}' instance: size differs from base "
                                              "type '{}'",
                                              type_slot_name(cls), "property"));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyProperty>(OwnedRef::borrow(cls), std::move(dict));
    gc_track(obj.get());
    return obj;
}

ObjResult property_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return property_alloc(vm, cls);
}

VoidResult property_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    PyProperty* p = object_is_instance_of_type(self, vm.ctx->property_type)
                        ? payload_of<PyProperty>(self)
                        : nullptr;
    if (!p) {
        args.clear();
        return new_downcast_type_error(vm, vm.ctx->property_type, self);
    }
    ArgBinder b(vm, args, CallDescription("property"), 0, 4);
    OwnedRef g = none_to_absent(vm, b.pos_or_kw("fget"));
    OwnedRef s = none_to_absent(vm, b.pos_or_kw("fset"));
    OwnedRef d = none_to_absent(vm, b.pos_or_kw("fdel"));
    OwnedRef doc = none_to_absent(vm, b.pos_or_kw("doc"));
    DZ_CHECK(b.finish());
    return property_init_fields(vm, self, p, std::move(g), std::move(s), std::move(d),
                                std::move(doc));
}

enum class Which { Getter, Setter, Deleter };

ObjResult property_copy(VirtualMachine& vm, ObjectHeader* old, PyProperty* o, Which which,
                        OwnedRef fn) {
    OwnedRef g = which == Which::Getter && fn ? std::move(fn) : o->getter.get();
    OwnedRef s = which == Which::Setter && fn ? std::move(fn) : o->setter.get();
    OwnedRef d = which == Which::Deleter && fn ? std::move(fn) : o->deleter.get();
    OwnedRef doc = o->getter_doc.load(std::memory_order_relaxed) ? OwnedRef() : o->doc.get();
    DZ_TRY(OwnedRef obj, property_alloc(vm, old->type_obj()));
    PyProperty* p = payload_unchecked<PyProperty>(obj.get());
    DZ_CHECK(property_init_fields(vm, obj.get(), p, std::move(g), std::move(s), std::move(d),
                                  std::move(doc)));
    if (OwnedRef n = o->name.get()) p->name.set(std::move(n));
    return obj;
}

template <Which W>
ObjResult property_copy_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyProperty * p, property_payload(vm, pair.first.get()));
    return property_copy(vm, pair.first.get(), p, W, none_to_absent(vm, std::move(pair.second)));
}

ObjResult property_set_name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef self = args.args.take_front();
    if (!self) {
        args.clear();
        return new_type_error(vm, format_count_error(d, {0, 0}, true, 0));
    }
    PyProperty* p;
    {
        CallResult<PyProperty*> r = property_payload(vm, self.get());
        if (r.is_err()) {
            args.clear();
            return r.take_err();
        }
        p = r.take();
    }
    if (!args.kwargs.empty()) {
        VoidResult r = unexpected_keyword_error(vm, args.kwargs, d);
        args.clear();
        return r.take_err();
    }
    uint32_t n = args.npos();
    if (n != 2) {
        args.clear();
        return new_type_error(
            vm, fmt::format("__set_name__() takes 2 positional arguments but {} were given", n));
    }
    OwnedRef owner = args.args.take_front();
    p->name.set(args.args.take_front());
    return none(vm);
}

const PyMethodDef kPropertyMethods[] = {
    {"__set_name__", &property_set_name, methflags::METHOD | methflags::FASTCALL,
     "__set_name__($self, args, /)\n--\n\n"},
    {"getter", &property_copy_method<Which::Getter>, methflags::METHOD | methflags::O,
     "getter($self, getter, /)\n--\n\n"},
    {"setter", &property_copy_method<Which::Setter>, methflags::METHOD | methflags::O,
     "setter($self, setter, /)\n--\n\n"},
    {"deleter", &property_copy_method<Which::Deleter>, methflags::METHOD | methflags::O,
     "deleter($self, deleter, /)\n--\n\n"},
};

void fill_property_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::BASETYPE | tpflags::HAS_WEAKREF |
              tpflags::MANAGED_WEAKREF;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.doc =
        "Property attribute.\n\n  fget\n    function to be used for getting an attribute value\n  "
        "fset\n    function to be used for setting an attribute value\n  fdel\n    function to be "
        "used for del'ing an attribute\n  doc\n    docstring\n\nTypical use is to define a "
        "managed attribute x:\n\nclass C(object):\n    def getx(self): return self._x\n    def "
        "setx(self, value): self._x = value\n    def delx(self): del self._x\n    x = "
        "property(getx, setx, delx, \"I'm the 'x' property.\")\n\nDecorators make defining new "
        "properties or modifying existing ones easy:\n\nclass C(object):\n    @property\n    def "
        "x(self):\n        \"I am the 'x' property.\"\n        return self._x\n    @x.setter\n    "
        "def x(self, value):\n        self._x = value\n    @x.deleter\n    def x(self):\n        "
        "del self._x";
    r.basic_size = sizeof(PyProperty);
    r.tp_descr_get = &property_get;
    r.tp_descr_set = &property_set;
    r.tp_init = &property_init;
    r.tp_new = &property_new;
    r.methods = kPropertyMethods;
    r.method_count = std::size(kPropertyMethods);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyStaticMethod, &callable_traverse<PyStaticMethod>, nullptr);
DZ_DEFINE_PAYLOAD(PyClassMethod, &callable_traverse<PyClassMethod>, nullptr);
DZ_DEFINE_PAYLOAD(PyProperty, &property_traverse, nullptr);

OwnedRef new_static_method(ObjectHeader* cls, OwnedRef callable, OwnedRef dict) {
    return new_wrapper_object<PyStaticMethod>(cls, std::move(callable), std::move(dict)).take();
}

OwnedRef new_class_method(ObjectHeader* cls, OwnedRef callable, OwnedRef dict) {
    return new_wrapper_object<PyClassMethod>(cls, std::move(callable), std::move(dict)).take();
}

DZ_REGISTER_CLASS_SLOTS(staticmethod_type, fill_staticmethod_slots);
DZ_REGISTER_CLASS_SLOTS(classmethod_type, fill_classmethod_slots);
DZ_REGISTER_CLASS_SLOTS(property_type, fill_property_slots);

}  // namespace dz
