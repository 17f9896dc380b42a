// The super class: construction in its explicit forms, the check that ties
// the bound object to the start class, the lookup that skips along the MRO,
// __get__, __repr__ and the three read-only properties.
#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"

namespace dz {

namespace {
// Reports the references that are set to the collector. The lock is only tried, not waited for:
// while a writer holds it, the object reports nothing in that call. The visitor runs with the
// shared lock held.
void super_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    auto* s = payload_unchecked<PySuper>(o);
    if (!s->lock.try_lock_shared()) return;
    for (ObjectHeader* p : {s->typ, s->obj, s->obj_type})
        if (p) visit(p, c);
    s->lock.unlock_shared();
}
}  // namespace

DZ_DEFINE_PAYLOAD(PySuper, &super_traverse, nullptr);

// Each field is null or owns one reference of its own, handed over by store_inner. For a
// class-bound super, obj and obj_type are the same object but hold two counts, so both are
// dropped.
PySuper::~PySuper() {
    for (ObjectHeader* p : {typ, obj, obj_type}) xdecref(p);
}

namespace {

using SuperInner = SuperTarget;

bool class_has_in_mro(ObjectHeader* cls, ObjectHeader* typ) {
    return cls == typ || type_mro_contains(cls, typ);
}

// Works out what super(typ, obj) binds to, trying the cases in a fixed order. For an instance d of
// D and a base B, (B, d) gives obj d and obj_type D, while (B, D) gives D for both. obj and
// obj_type are set together or left empty together.
CallResult<SuperInner> new_super_inner(VirtualMachine& vm, ObjectHeader* typ, ObjectHeader* obj) {
    SuperInner in;
    in.typ = OwnedRef::borrow(typ);
    // A missing obj and None both give the unbound form, with only typ set.
    if (!obj || obj == vm.ctx->none_value) return in;
    // The subclass case comes before the instance case, so a class that derives from typ binds as
    // a class. In super(type, C) with an ordinary class C, `type` is not in C's MRO, so C goes on
    // to the next test and binds as an instance of its metaclass.
    if (is_type(obj) && class_has_in_mro(obj, typ)) {
        in.obj = OwnedRef::borrow(obj);
        in.obj_type = OwnedRef::borrow(obj);
        return in;
    }
    if (object_is_instance_of_type(obj, typ)) {
        in.obj = OwnedRef::borrow(obj);
        in.obj_type = OwnedRef::borrow(obj->type_obj());
        return in;
    }
    // Last resort for an object whose __class__ reports something other than its real type, as
    // proxies do. The read can run Python code, and its error is passed on. A __class__ equal to
    // the real type is skipped because that type has just failed the test above.
    DZ_TRY(OwnedRef cls, get_attr(vm, obj, vm.ctx->names.__class__));
    if (is_type(cls.get()) && cls.get() != obj->type_obj() && class_has_in_mro(cls.get(), typ)) {
        in.obj = OwnedRef::borrow(obj);
        in.obj_type = std::move(cls);
        return in;
    }
    bool is_cls = is_type(obj);
    return new_type_error(vm, fmt::format(
                                  "super(type, obj): obj ({} {}) is not an instance or subtype of type ({}).",
                                  is_cls ? "type" : "instance of",
                                  type_short_name(is_cls ? obj : obj->type_obj()), type_short_name(typ)));
}

// Replaces all three fields as one step under the write lock. The old values exist when __init__
// runs on an object that super_new has already filled, or when it is called again.
void store_inner(PySuper* s, SuperInner in) {
    ObjectHeader *old_t, *old_o, *old_ot;
    {
        WriteGuard g(s->lock);
        old_t = s->typ;
        old_o = s->obj;
        old_ot = s->obj_type;
        s->typ = in.typ.release();
        s->obj = in.obj.release();
        s->obj_type = in.obj_type.release();
    }
    // The old references are dropped after the lock is released, because dropping the last one can
    // run a destructor, and that code may use this same super object.
    xdecref(old_t);
    xdecref(old_o);
    xdecref(old_ot);
}

// Takes an owned snapshot, so callers can run lookups and descriptors without the lock while
// another thread stores a new target. An empty obj in the result is the mark of an unbound super.
SuperInner read_inner(PySuper* s) {
    ReadGuard g(s->lock);
    SuperInner in;
    in.typ = OwnedRef::borrow(s->typ);
    if (s->obj) {
        in.obj = OwnedRef::borrow(s->obj);
        in.obj_type = OwnedRef::borrow(s->obj_type);
    }
    return in;
}

ObjResult make_super(VirtualMachine& vm, ObjectHeader* cls, SuperInner in) {
    PyType* t = type_payload(cls);
    OwnedRef dict;
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_emplace<PySuper>(OwnedRef::borrow(cls), std::move(dict));
    store_inner(payload_unchecked<PySuper>(o.get()), std::move(in));
    // Tracking comes after store_inner so that the collector first meets the object with its
    // fields filled in.
    gc_track(o.get());
    return o;
}

// Arguments are ignored here and read by super_init. typ starts as `object`, so an instance whose
// __init__ never ran still has a start class for super_repr and __thisclass__ to show.
ObjResult super_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs&) {
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->super_type));
    SuperInner in;
    in.typ = OwnedRef::borrow(vm.ctx->object_type);
    return make_super(vm, cls, std::move(in));
}

VoidResult super_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    // Both the class and the payload are checked, since the rest of the function reaches the
    // payload without a check.
    if (!object_is_instance_of_type(self, vm.ctx->super_type) || !has_payload<PySuper>(self))
        return new_downcast_type_error(vm, vm.ctx->super_type, self);
    OwnedRef typ = args.args.take_front();
    if (typ && !is_type(typ.get())) return new_type_error(vm, "super() argument 1 must be a type");
    OwnedRef obj = args.args.take_front();
    CallDescription d("super");
    // Two positionals have already been taken, so whatever remains is surplus and 2 is added back
    // for the message: super(A, b, c) leaves 1 and reports 3. The type check of argument 1 runs
    // earlier, so a bad first argument is reported before a bad count.
    if (args.npos() != 0)
        return new_type_error(vm, fmt::format("super expected at most 2 arguments, got {}", args.npos() + 2));
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    if (!typ) {
        // The zero-argument form reads the running frame; without one there
        // is nothing to read.
        if (!super_frame_hook()) return new_runtime_error(vm, "super(): no current frame");
        DZ_TRY(SuperInner in, super_frame_hook()(vm));
        store_inner(payload_unchecked<PySuper>(self), std::move(in));
        return {};
    }
    DZ_TRY(SuperInner in, new_super_inner(vm, typ.get(), obj.get()));
    store_inner(payload_unchecked<PySuper>(self), std::move(in));
    return {};
}

// Searches only the classes that follow typ in the MRO of obj_type. With the MRO D, B, C, A,
// object, super(B, d).x looks in C, A and object. An unbound super, the name __class__ and a name
// not found there all fall through to the ordinary lookup on the super object itself.
ObjResult super_getattro(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name) {
    auto* s = payload_of<PySuper>(self);
    if (!s) return new_type_error(vm, "unexpected payload for __getattribute__");
    SuperInner in = read_inner(s);
    if (in.obj && is_str(name) && as_wtf8(name) != "__class__") {
        ObjectHeader* key = intern_str_object(name);
        OwnedRef found;
        {
            PyType* ot = type_payload(in.obj_type.get());
            std::vector<OwnedRef> after;
            {
                // The remaining classes are copied as owned references under the lock and searched
                // after it is released, so a concurrent change of the MRO can neither free them
                // nor disturb the loop.
                ReadGuard g(ot->mro_lock);
                bool seen = false;
                for (ObjectHeader* c : ot->mro) {
                    if (seen) after.push_back(OwnedRef::borrow(c));
                    else if (c == in.typ.get()) seen = true;
                }
            }
            for (OwnedRef& c : after)
                if ((found = type_own_attr_get(c.get(), key))) break;
        }
        if (found) {
            if (DescrGetFunc get = slot_get(type_of(found.get())->slots.tp_descr_get)) {
                // Equal obj and obj_type mean the super is bound to a class. The descriptor then
                // gets no instance, so a plain function stays unbound, while a classmethod still
                // binds to obj_type.
                ObjectHeader* inst = in.obj.get() == in.obj_type.get() ? nullptr : in.obj.get();
                return get(vm, found.get(), inst, in.obj_type.get());
            }
            return found;
        }
    }
    return object_generic_getattro(vm, self, name);
}

// Lets an unbound super stored as a class attribute bind itself when read through an instance.
// With no instance, or when already bound, it returns itself unchanged.
ObjResult super_descr_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* obj, ObjectHeader*) {
    if (!object_is_instance_of_type(self, vm.ctx->super_type))
        return new_downcast_type_error(vm, vm.ctx->super_type, self);
    auto* s = payload_of<PySuper>(self);
    if (!s) return new_payload_mismatch_error(vm, vm.ctx->super_type, self);
    SuperInner in = read_inner(s);
    if (!obj || obj == vm.ctx->none_value || in.obj) return OwnedRef::borrow(self);
    // A subclass is called like any class, so its own __new__ and __init__ run. The exact super
    // class skips the call and is built directly below.
    if (self->type_obj() != vm.ctx->super_type) {
        ObjectHeader* argv[] = {in.typ.get(), obj};
        return call_object(vm, self->type_obj(), argv, 2);
    }
    DZ_TRY(SuperInner bound, new_super_inner(vm, in.typ.get(), obj));
    return make_super(vm, vm.ctx->super_type, std::move(bound));
}

// Names the classes only and never calls the repr of obj. Start class B bound to an instance of D
// gives <super: <class 'B'>, <D object>>.
ObjResult super_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* s = payload_of<PySuper>(self);
    if (!s) return new_type_error(vm, "unexpected payload for __repr__");
    SuperInner in = read_inner(s);
    std::string typ = type_short_name(in.typ.get());
    if (in.obj)
        return new_str(fmt::format("<super: <class '{}'>, <{} object>>", typ, type_short_name(in.obj_type.get())));
    return new_str(fmt::format("<super: <class '{}'>, NULL>", typ));
}

// `which` picks the field: 0 is obj, 1 is typ, anything else is obj_type. An empty field reads as
// None, so an unbound super has None for both __self__ and __self_class__.
ObjResult super_prop(VirtualMachine& vm, ObjectHeader* self, int which) {
    if (!object_is_instance_of_type(self, vm.ctx->super_type) || !has_payload<PySuper>(self))
        return new_downcast_type_error(vm, vm.ctx->super_type, self);
    SuperInner in = read_inner(payload_unchecked<PySuper>(self));
    ObjectHeader* v = which == 0 ? in.obj.get() : which == 1 ? in.typ.get() : in.obj_type.get();
    return OwnedRef::borrow(v ? v : vm.ctx->none_value);
}
ObjResult super_self(VirtualMachine& vm, ObjectHeader* o) { return super_prop(vm, o, 0); }
ObjResult super_thisclass(VirtualMachine& vm, ObjectHeader* o) { return super_prop(vm, o, 1); }
ObjResult super_self_class(VirtualMachine& vm, ObjectHeader* o) { return super_prop(vm, o, 2); }

void add_super_properties(ObjectHeader* cls) {
    add_property(cls, "__self__", &super_self, nullptr, "the instance invoking super(); may be None");
    add_property(cls, "__thisclass__", &super_thisclass, nullptr, "the class invoking super()");
    add_property(cls, "__self_class__", &super_self_class, nullptr,
                 "the type of the instance invoking super(); may be None");
}

// After finishing, __doc__ holds the one-line-per-form text ending in a
// line feed.
void replace_super_doc(ObjectHeader* cls) {
    static const char kDoc[] =
        "super() -> same as super(__class__, <first argument>)\n"
        "super(type) -> unbound super object\n"
        "super(type, obj) -> bound super object; requires isinstance(obj, type)\n"
        "super(type, type2) -> bound super object; requires issubclass(type2, type)\n"
        "Typical use to call a cooperative superclass method:\n"
        "class C(B):\n"
        "    def meth(self, arg):\n"
        "        super().meth(arg)\n"
        "This works for class methods too:\n"
        "class C(B):\n"
        "    @classmethod\n"
        "    def cmeth(cls, arg):\n"
        "        super().cmeth(arg)\n";
    type_set_attr(cls, global_context().names.__doc__, new_str(kDoc));
}

void fill_super_slots(TypeSlotRecord& r) {
    r.tp_new = &super_new;
    r.tp_init = &super_init;
    r.tp_getattro = &super_getattro;
    r.tp_descr_get = &super_descr_get;
    r.tp_repr = &super_repr;
}

// Supplies the target for zero-argument super(). While it is null, super_init answers that form
// with a RuntimeError.
SuperFrameHook g_frame_hook = nullptr;

}  // namespace

void set_super_frame_hook(SuperFrameHook hook) { g_frame_hook = hook; }
SuperFrameHook super_frame_hook() { return g_frame_hook; }

// Builds an exact super object without a class call, so super_new and super_init do not run, but
// the binding rules and errors are those of super(typ, obj).
ObjResult new_super_object(VirtualMachine& vm, ObjectHeader* typ, ObjectHeader* obj) {
    DZ_TRY(SuperInner in, new_super_inner(vm, typ, obj));
    return make_super(vm, vm.ctx->super_type, std::move(in));
}

// Gives the same checked target as new_super_object without allocating a super object, for a
// caller that needs only the three references.
CallResult<SuperTarget> super_target_from(VirtualMachine& vm, ObjectHeader* typ, ObjectHeader* obj) {
    return new_super_inner(vm, typ, obj);
}


DZ_REGISTER_CLASS_SLOTS(super_type, fill_super_slots);
DZ_REGISTER_CLASS_FINISHER(super_type, add_super_properties);
DZ_REGISTER_CLASS_FINISHER_LATE(super_type, replace_super_doc);

}  // namespace dz
