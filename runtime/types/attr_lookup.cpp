// Generic attribute access on instances and the entry points of the object
// protocol for attributes.
#include "runtime/types/attr_lookup.h"
#include "runtime/core_types/core_types.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/type.h"
#include "runtime/call/native_function.h"
#include "types/containers/dict.h"

namespace dz {

namespace {
// The interned mark is one bit inside the refcount word, so testing it takes an atomic load and a
// mask; relaxed order is enough to read a single bit.
inline bool is_interned(ObjectHeader* s) {
    return s->refcount.load(std::memory_order_relaxed) & refbits::kInterned;
}

ObjectHeader* interned(const char* text) { return intern_str(text); }

// The instance dict of `obj` when its class gives one (new reference).
OwnedRef instance_dict_of(ObjectHeader* obj) {
    InstanceExtra* extra = instance_extra(obj);
    if (!extra || !extra->has_dict) return OwnedRef();
    // The new reference is taken while the lock is held; otherwise another thread could replace
    // and release the dict between reading the pointer and counting it.
    ReadGuard g(extra->dict_lock);
    return OwnedRef::borrow(extra->dict_ref);
}

// Looks `name` up in an instance dict: null when absent.
ObjResult dict_lookup(VirtualMachine& vm, ObjectHeader* dict, ObjectHeader* name) {
    // A dict reports a missing key as null, so no exception is created. Other mappings go through
    // their item protocol, where absence shows up as a KeyError; an error of another kind is
    // passed on as a failure of the whole lookup.
    if (is_dict(dict)) return dict_get_item(vm, dict, name);
    ObjResult r = get_item_obj(vm, dict, name);
    if (r.ok()) return r;
    if (!exception_matches(r.err(), vm.ctx->exc_KeyError)) return r;
    static ObjectHeader* const missing = interned("__missing__");
    // `__missing__` is searched on the mapping's class and arrives already bound, so the name is
    // its one argument. Whatever it returns counts as the attribute's value; without it the name
    // is simply absent.
    DZ_TRY(OwnedRef m, lookup_special_method(vm, dict, missing));
    if (!m) return nullptr;
    return call_one_arg(vm, m.get(), name);
}

std::string name_text(ObjectHeader* name) {
    std::string_view s = as_wtf8(name);
    return std::string(s);
}
}  // namespace

ObjectHeader* interned_twin(ObjectHeader* name) {
    if (is_interned(name)) return name;
    return intern_str_object(name);
}

// Walks the classes in MRO order and stops at the first that has the name, so a subclass entry
// hides one of the same name in a base.
OwnedRef class_attr_lookup(ObjectHeader* cls, ObjectHeader* name) {
    if (is_interned(name)) return type_lookup(cls, name);
    // A name built at run time: compare texts along the MRO instead of
    // interning it (interned strings live forever, so interning every
    // dynamic name would let a program grow the pool without bound).
    std::string_view text = as_wtf8(name);
    for (OwnedRef& c : type_mro_vec(cls)) {
        PyType* t = type_payload(c.get());
        // With a nonzero `attrs_tag`, `attrs_map` is not scanned: the own-attribute read gets the
        // name as it stands, and a null answer moves on to the next class.
        if (t->attrs_tag != 0) {
            if (OwnedRef v = type_own_attr_get(c.get(), name)) return v;
            continue;
        }
        ObjectHeader* key = nullptr;  // interned: outlives the lock
        {
            // The lock covers just the text scan, a linear pass over the entries. It is dropped
            // before `type_own_attr_get` runs, since that call may have to make the value.
            ReadGuard g(t->attrs_lock);
            for (auto& e : t->attrs_map.entries())
                if (e.key && as_wtf8(e.key) == text) {
                    key = e.key;
                    break;
                }
        }
        // Through the own-attribute read, which makes a value not made yet.
        if (key) return type_own_attr_get(c.get(), key);
    }
    return OwnedRef();
}

OwnedRef object_instance_dict_opt(ObjectHeader* obj) { return instance_dict_of(obj); }

// Up to this many attributes a new instance dict reserves entries for at once.
constexpr uint32_t kInstanceAttrRoomCap = 32;

// The count kept by `note_instance_attr_count` sizes the new dict, so later instances of a class
// start with room for what earlier ones held. Classes without heap data start from 0.
OwnedRef new_instance_dict_for(ObjectHeader* cls) {
    HeapTypeExtra* h = type_payload(cls)->heap;
    return new_instance_dict(h ? h->spec.instance_attrs.load(std::memory_order_relaxed) : 0);
}

void note_instance_attr_count(ObjectHeader* cls, uint32_t count) {
    HeapTypeExtra* h = type_payload(cls)->heap;
    if (!h) return;
    // Capping comes before the store because the hint is narrowed to `uint8_t`: a count of 300 is
    // recorded as 32, where a bare cast would have kept 44.
    if (count > kInstanceAttrRoomCap) count = kInstanceAttrRoomCap;
    // A hint only: a lost race between two larger counts costs one growth.
    if (h->spec.instance_attrs.load(std::memory_order_relaxed) < count)
        h->spec.instance_attrs.store(uint8_t(count), std::memory_order_relaxed);
}

// Checks, allocates, then checks again. If two threads both find no dict, both allocate one; the
// first to get the write lock installs its own, and the second drops its spare and returns the
// installed one, so both end up with the same dict.
OwnedRef object_instance_dict_ensure(VirtualMachine& vm, ObjectHeader* obj) {
    (void)vm;
    InstanceExtra* extra = instance_extra(obj);
    if (!extra || !extra->has_dict) return OwnedRef();
    {
        ReadGuard g(extra->dict_lock);
        if (extra->dict_ref) return OwnedRef::borrow(extra->dict_ref);
    }
    // Allocated with no lock held, which keeps the write-locked section down to a pointer test and
    // a store.
    OwnedRef fresh = new_instance_dict_for(obj->type_obj());
    WriteGuard g(extra->dict_lock);
    if (!extra->dict_ref) extra->dict_ref = fresh.release();
    return OwnedRef::borrow(extra->dict_ref);
    // `fresh`, when another thread won, is released after the lock.
}

bool object_instance_dict_install(ObjectHeader* obj, OwnedRef dict) {
    InstanceExtra* extra = instance_extra(obj);
    if (!extra || !extra->has_dict) return false;
    WriteGuard g(extra->dict_lock);
    // An existing dict is never replaced here, so references to it that others hold keep
    // describing the object's real attributes.
    if (extra->dict_ref) return false;
    extra->dict_ref = dict.release();
    return true;
    // `dict`, when refused, is released by the caller after the lock.
}

PyErr no_attribute_error(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    PyErr e = new_attribute_error(
        vm, fmt::format("'{}' object has no attribute '{}'", type_slot_name(obj->type_obj()),
                        name_text(name)));
    static ObjectHeader* const k_name = interned("name");
    static ObjectHeader* const k_obj = interned("obj");
    // The outcome of both stores is dropped on purpose: failing to attach `name` or `obj` must not
    // replace the AttributeError being reported.
    VoidResult r1 = set_attr(vm, e.get(), k_name, name);
    VoidResult r2 = set_attr(vm, e.get(), k_obj, obj);
    (void)r1, (void)r2;
    return e;
}

// The order decides who wins. For a name found both on the class and in the instance dict, a class
// attribute with get and set slots wins; one with only a get slot, such as a plain function, loses
// to the dict entry.
ObjResult generic_getattr_opt(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                              ObjectHeader* dict) {
    ObjectHeader* cls = obj->type_obj();
    // `d` owns a reference to the class attribute for the whole call, so it stays usable even if
    // code run by the dict lookup deletes it from the class.
    OwnedRef d = class_attr_lookup(cls, name);
    DescrGetFunc get = nullptr;
    if (d) {
        PyType* dt = type_of(d.get());
        get = slot_get(dt->slots.tp_descr_get);
        if (get && slot_get(dt->slots.tp_descr_set)) return get(vm, d.get(), obj, cls);
    }
    OwnedRef own_dict = dict ? OwnedRef::borrow(dict) : instance_dict_of(obj);
    if (own_dict) {
        DZ_TRY(OwnedRef v, dict_lookup(vm, own_dict.get(), name));
        if (v) return v;
        // The lookup may have run Python code (a key's __eq__, __missing__),
        // during which the object's class may have been replaced and the old
        // one dropped: the class is read again.
        cls = obj->type_obj();
    }
    // Reached only when the instance dict had no such name. An attribute without a get slot is
    // returned as it is, unbound.
    if (d) {
        if (get) return get(vm, d.get(), obj, cls);
        return d;
    }
    return nullptr;
}

ObjResult object_generic_getattro(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    DZ_TRY(OwnedRef v, generic_getattr_opt(vm, obj, name));
    if (v) return v;
    return no_attribute_error(vm, obj, name);
}

// A null `value` means delete. Both uses share the descriptor step, so a descriptor's set slot
// must be ready to receive null as well.
VoidResult object_generic_setattro(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                                   ObjectHeader* value) {
    ObjectHeader* cls = obj->type_obj();
    OwnedRef d = class_attr_lookup(cls, name);
    if (d) {
        if (DescrSetFunc set = slot_get(type_of(d.get())->slots.tp_descr_set))
            return set(vm, d.get(), obj, value);
    }
    // Only an assignment may create the dict. A deletion looks at what is there, because an object
    // without a dict has nothing to delete from it.
    OwnedRef dict = value ? object_instance_dict_ensure(vm, obj) : instance_dict_of(obj);
    if (!dict) {
        InstanceExtra* extra = instance_extra(obj);
        // The class does give a dict but none has been made yet, so this deletion fails just as it
        // would on an empty dict.
        if (extra && extra->has_dict && !value) return no_attribute_error(vm, obj, name);
        if (d)
            return new_attribute_error(
                vm, fmt::format("'{}' object attribute '{}' is read-only", type_slot_name(cls),
                                name_text(name)));
        // The "no __dict__" tail only when this routine is the class's own
        // setattr slot; the error names the attribute and the object.
        bool generic = slot_get(type_of(obj)->slots.tp_setattro) == &object_generic_setattro;
        PyErr e = new_attribute_error(
            vm, fmt::format("'{}' object has no attribute '{}'{}", type_slot_name(cls), name_text(name),
                            generic ? " and no __dict__ for setting new attributes" : ""));
        (void)set_attr_str(vm, e.get(), "name", name);
        (void)set_attr_str(vm, e.get(), "obj", obj);
        return e;
    }
    if (value) {
        DZ_CHECK(dict_set_item(vm, dict.get(), name, value));
        // Each store that reaches a heap class's instance dict feeds its length back as the size
        // hint for `new_instance_dict_for`. The payload test keeps `dict_len` away from mappings
        // that are not a `PyDict`.
        if (type_payload(cls)->heap && has_payload<PyDict>(dict.get()))
            note_instance_attr_count(cls, uint32_t(dict_len(dict.get())));
        return VoidResult();
    }
    DZ_TRY(bool found, dict_del_item(vm, dict.get(), name));
    if (!found) return no_attribute_error(vm, obj, name);
    return VoidResult();
}

// Runs the class's getattro slot and, when that fails with a bare AttributeError, fills in `name`
// and `obj` on the exception before passing it on.
ObjResult get_attr(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    GetAttroFunc getattro = slot_get(type_of(obj)->slots.tp_getattro);
    // Every finished class inherits a getattro slot; a native class that has
    // not been made ready yet gets the generic one.
    if (!getattro) getattro = &object_generic_getattro;
    ObjResult r = getattro(vm, obj, name);
    if (r.ok()) return r;
    ObjectHeader* exc = r.err();
    // An exact type comparison: instances of AttributeError subclasses go back to the caller
    // untouched.
    if (exc->type_obj() != vm.ctx->exc_AttributeError) return r;
    static ObjectHeader* const k_name = interned("name");
    static ObjectHeader* const k_obj = interned("obj");
    // The exception's own slot is called directly rather than through `get_attr`, so a failure
    // while reading `name` does not come back into this annotation step.
    GetAttroFunc exc_get = slot_get(type_of(exc)->slots.tp_getattro);
    ObjResult cur = exc_get ? exc_get(vm, exc, k_name) : ObjResult(nullptr);
    // A `name` that is already set belongs to whoever raised the error, perhaps for a different
    // object deeper in the lookup, and is kept.
    if (cur.ok() && cur.value() && cur.value() != vm.ctx->none_value) return r;
    VoidResult r1 = set_attr(vm, exc, k_name, name);
    VoidResult r2 = set_attr(vm, exc, k_obj, obj);
    (void)r1, (void)r2;
    return r;
}

ObjResult get_attr_str(VirtualMachine& vm, ObjectHeader* obj, std::string_view name) {
    return get_attr(vm, obj, intern_str(name));
}

ObjResult get_attribute_opt(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    GetAttroFunc getattro = slot_get(type_of(obj)->slots.tp_getattro);
    // For the generic and module slots absence comes back as null directly, which spares building
    // an AttributeError with its formatted text only to throw it away. Other classes take the full
    // path, and a matching error is turned into null afterwards.
    if (getattro == &object_generic_getattro) return generic_getattr_opt(vm, obj, name);
    if (getattro == module_getattro_slot()) return module_getattr_opt(vm, obj, name);
    ObjResult r = get_attr(vm, obj, name);
    if (r.ok()) return r;
    if (exception_matches(r.err(), vm.ctx->exc_AttributeError)) return nullptr;
    return r;
}

VoidResult set_attr(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                    ObjectHeader* value) {
    PyType* t = type_of(obj);
    if (SetAttroFunc setattro = slot_get(t->slots.tp_setattro)) return setattro(vm, obj, name, value);
    // Reached when the class has no setattro slot. A class that can still read attributes gives,
    // for instance, "'T' object has only read-only attributes (del x)"; one that cannot gives "has
    // no attributes".
    const char* kind = slot_get(t->slots.tp_getattro) ? "only read-only" : "no";
    std::string text(as_wtf8(name));
    return new_type_error(vm, fmt::format("'{}' object has {} attributes ({} {})",
                                          type_slot_name(obj->type_obj()), kind,
                                          value ? "assign to" : "del", text));
}

VoidResult del_attr(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    return set_attr(vm, obj, name, nullptr);
}

VoidResult set_attr_str(VirtualMachine& vm, ObjectHeader* obj, std::string_view name,
                        ObjectHeader* value) {
    return set_attr(vm, obj, intern_str(name), value);
}

// An attribute whose type has no get slot comes back unchanged with a new reference, so callers
// own the result either way.
ObjResult bind_class_attribute(VirtualMachine& vm, ObjectHeader* attr, ObjectHeader* obj) {
    if (DescrGetFunc get = slot_get(type_of(attr)->slots.tp_descr_get))
        return get(vm, attr, obj, obj->type_obj());
    return OwnedRef::borrow(attr);
}

// Neither the instance dict nor the class's getattro slot is consulted, so an entry stored on the
// instance cannot stand in for a special method. The name goes straight to `type_lookup`, the
// route `class_attr_lookup` keeps for interned names, so pass an interned one.
ObjResult lookup_special_method(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name) {
    OwnedRef attr = type_lookup(obj->type_obj(), name);
    if (!attr) return nullptr;
    return bind_class_attribute(vm, attr.get(), obj);
}

// Follows the same precedence as `generic_getattr_opt`, but hands back a method descriptor without
// calling its get slot, which saves creating a bound method that would be called once and dropped.
ObjResult object_get_method_value(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                                  bool& unbound) {
    unbound = false;
    ObjectHeader* cls = obj->type_obj();
    PyType* t = type_payload(cls);
    // A class with its own getattro decides for itself what the name means, so the ordinary result
    // is returned and `unbound` stays false.
    if (slot_get(t->slots.tp_getattro) != &object_generic_getattro) return get_attr(vm, obj, name);
    OwnedRef d = class_attr_lookup(cls, name);
    DescrGetFunc get = nullptr;
    bool is_method = false;
    if (d) {
        PyType* dt = type_of(d.get());
        // A native class method (dict.fromkeys) binds to the class instead.
        PyMethodDescriptor* md = payload_of<PyMethodDescriptor>(d.get());
        bool class_method = md && md->def && (md->def->flags & methflags::CLASS);
        if (dt->has_flag(tpflags::METHOD_DESCRIPTOR) && !class_method) {
            // Only noted for now: an instance dict entry of the same name still takes precedence
            // over a method, so the dict has to be searched first.
            is_method = true;
        } else {
            get = slot_get(dt->slots.tp_descr_get);
            if (get && slot_get(dt->slots.tp_descr_set)) {
                return get(vm, d.get(), obj, cls);
            }
        }
    }
    if (OwnedRef dict = instance_dict_of(obj)) {
        DZ_TRY(OwnedRef v, dict_lookup(vm, dict.get(), name));
        // A value from the instance dict is called without the receiver, which is why `unbound` is
        // left false here.
        if (v) return v;
        cls = obj->type_obj();  // as in generic_getattr_opt
    }
    if (d) {
        unbound = is_method;
        if (get && !is_method) return get(vm, d.get(), obj, cls);
        return d;
    }
    static ObjectHeader* const k_getattr = interned("__getattr__");
    if (OwnedRef ga = type_lookup(cls, k_getattr)) {
        // `type_lookup` does not bind, so the receiver is passed explicitly as the first argument.
        // The result is a finished value and `unbound` remains false.
        ObjectHeader* args[2] = {obj, name};
        return call_object(vm, ga.get(), args, 2);
    }
    return no_attribute_error(vm, obj, name);
}

CallResult<MethodLookup> object_get_method(VirtualMachine& vm, ObjectHeader* obj,
                                           ObjectHeader* name) {
    bool unbound = false;
    DZ_TRY(OwnedRef v, object_get_method_value(vm, obj, name, unbound));
    // A non-null `self` is the signal to pass the receiver first; `object_call_method` below
    // chooses between two arguments and one by testing it.
    return MethodLookup{unbound ? OwnedRef::borrow(obj) : OwnedRef(), std::move(v)};
}

}  // namespace dz

// ---- modules ------------------------------------------------------------------------------------

namespace dz {

namespace {
// The truth of spec._initializing; false when anything on the way fails.
bool spec_initializing(VirtualMachine& vm, ObjectHeader* spec) {
    // This runs only while an error message is being chosen, so a failure on the way counts as
    // "not initializing" and leads to the plainer text instead of a second error.
    if (!spec || spec == vm.ctx->none_value) return false;
    static ObjectHeader* const k_init = intern_str("_initializing");
    ObjResult v = get_attribute_opt(vm, spec, k_init);
    if (!v.ok() || !v.value()) return false;
    // The two bool singletons are settled by identity; only other objects need the general truth
    // test, which can fail.
    if (v.value() == vm.ctx->true_value) return true;
    if (v.value() == vm.ctx->false_value) return false;
    CallResult<bool> t = object_is_true(vm, v.value());
    return t.ok() && t.value();
}

// The spec's origin when it has a location and the origin is a str.
OwnedRef spec_origin(VirtualMachine& vm, ObjectHeader* spec) {
    if (!spec || spec == vm.ctx->none_value) return OwnedRef();
    ObjResult has = get_attribute_opt(vm, spec, intern_str("has_location"));
    // Only the True singleton counts; a merely truthy `has_location` gives no origin, and the
    // message then leaves out the "from" part.
    if (!has.ok() || has.value() != vm.ctx->true_value) return OwnedRef();
    ObjResult origin = get_attribute_opt(vm, spec, intern_str("origin"));
    if (!origin.ok() || !origin.value() || !is_str(origin.value())) return OwnedRef();
    return origin.take();
}
}  // namespace

// Tries the generic lookup, then a `__getattr__` stored in the module's dict, then picks the most
// specific error text: partially initialized module, submodule still being imported, and last the
// plain message.
ObjResult module_getattro(VirtualMachine& vm, ObjectHeader* m, ObjectHeader* name) {
    DZ_TRY(OwnedRef found, generic_getattr_opt(vm, m, name));
    if (found) return found;
    OwnedRef dict = instance_dict_of(m);
    if (!dict) fatal_fault("module without a dict");
    static ObjectHeader* const k_getattr = intern_str("__getattr__");
    ObjResult hook = dict_get_item(vm, dict.get(), k_getattr);
    // The hook is an ordinary entry of the module's dict, not a method of its class, so it gets
    // the name alone. Its result or its error is final.
    if (hook.ok() && hook.value()) return call_one_arg(vm, hook.value(), name);
    std::string attr(as_wtf8(name));
    ObjResult mod_name = dict_get_item(vm, dict.get(), vm.ctx->names.__name__);
    std::string_view mod_text;
    // Without a str `__name__` that converts to text, the later messages have nothing to call the
    // module, so the search for a better diagnosis ends here.
    if (!mod_name.ok() || !mod_name.value() || !is_str(mod_name.value()) ||
        !as_str(mod_name.value(), mod_text))
        return new_attribute_error(vm, fmt::format("module has no attribute '{}'", attr));
    // Copied out of the view, so the text does not depend on the `__name__` object during the
    // lookups that follow.
    std::string mod(mod_text);
    static ObjectHeader* const k_spec = intern_str("__spec__");
    ObjResult spec_r = dict_get_item(vm, dict.get(), k_spec);
    ObjectHeader* spec = spec_r.ok() ? spec_r.value() : nullptr;
    if (spec == vm.ctx->none_value) spec = nullptr;
    if (spec_initializing(vm, spec)) {
        OwnedRef origin = spec_origin(vm, spec);
        if (origin)
            return new_attribute_error(
                vm, fmt::format("partially initialized module '{}' from '{}' has no attribute '{}' "
                                "(most likely due to a circular import)",
                                mod, as_wtf8(origin.get()), attr));
        return new_attribute_error(
            vm, fmt::format("partially initialized module '{}' has no attribute '{}' (most likely "
                            "due to a circular import)",
                            mod, attr));
    }
    // A submodule that is itself still being imported.
    if (vm.sys_module) {
        ObjResult modules = get_attr_str(vm, vm.sys_module, "modules");
        if (modules.ok() && modules.value()) {
            // For module "pkg" and attribute "sub" the key is "pkg.sub". A failed lookup in
            // `sys.modules` is ignored and leads to the plain message.
            OwnedRef full = new_str(mod + "." + attr);
            ObjResult sub = get_item_obj(vm, modules.value(), full.get());
            if (sub.ok() && sub.value()) {
                ObjResult sub_spec = get_attribute_opt(vm, sub.value(), k_spec);
                if (sub_spec.ok() && spec_initializing(vm, sub_spec.value()))
                    return new_attribute_error(
                        vm, fmt::format("cannot access submodule '{}' of module '{}' (most likely due "
                                        "to a circular import)",
                                        attr, mod));
            }
        }
    }
    return new_attribute_error(vm, fmt::format("module '{}' has no attribute '{}'", mod, attr));
}

ObjResult module_get_attr_str(VirtualMachine& vm, ObjectHeader* m, std::string_view name) {
    return module_getattro(vm, m, intern_str(name));
}

OwnedRef locked_slot_get(SlotCell* cell) {
    if (!cell) return OwnedRef();
    // The value gets its new reference before the lock is released, so a concurrent store to the
    // cell cannot free it first. A null cell gives null.
    MutexGuard g(cell->lock);
    return OwnedRef::borrow(cell->value);
}

// `arg` is owned by this call and stays alive until the called method has returned; the argument
// arrays only borrow it.
ObjResult object_call_method(VirtualMachine& vm, ObjectHeader* obj, std::string_view name,
                             OwnedRef arg) {
    DZ_TRY(MethodLookup m, object_get_method(vm, obj, intern_str(name)));
    if (m.self) {
        ObjectHeader* args[2] = {m.self.get(), arg.get()};
        return call_object(vm, m.value.get(), args, 2);
    }
    ObjectHeader* a = arg.get();
    return call_object(vm, m.value.get(), &a, 1);
}

}  // namespace dz
