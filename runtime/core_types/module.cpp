// Module objects: the PyModule payload, the module class (construction,
// initialisation, repr, attribute lookup, __dir__) and init_module_dict.
#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "vm/eval/module_origin.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"

namespace dz {

DZ_DEFINE_PAYLOAD(PyModule, nullptr, nullptr);

namespace {

// Holds a counted reference, taken and released by set_import_bootstrap_module. module_repr falls
// back on it when the interpreter has no importlib of its own.
std::atomic<ObjectHeader*> g_import_bootstrap{nullptr};

VoidResult check_module_class(VirtualMachine& vm, ObjectHeader* cls) {
    return check_instance_class(vm, cls, vm.ctx->module_type);
}

// The arguments are ignored here and left for module_init to bind. The new module has no __name__
// or other standard entries until init_module_dict runs, so native callers that skip module_init
// have to run that step themselves.
ObjResult module_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs&) {
    DZ_CHECK(check_module_class(vm, cls));
    PyType* t = type_payload(cls);
    OwnedRef dict;
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // Decided before `dict` is moved into the instance, because the handle can't be asked
    // afterwards. An instance of a heap class is tracked even when it has no dict.
    bool track = dict || t->is_heap();
    OwnedRef m = alloc_instance(PyModule(), OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(m.get());
    return m;
}

// All checks come before the first write, so a call with a bad name or doc leaves the module's
// dict as it was. A second successful call resets __package__, __loader__ and __spec__ to None as
// well, since init_module_dict writes all five entries.
VoidResult module_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    CallDescription d("module");
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef name = b.pos_or_kw("name", true, 1);
    OwnedRef doc = b.pos_or_kw("doc");
    // Binding errors surface here, so `name` and `doc` must not be used before finish() has
    // succeeded.
    DZ_CHECK(b.finish());
    if (!has_payload<PyModule>(self)) return new_downcast_type_error(vm, vm.ctx->module_type, self);
    if (!is_str(name.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name.get());
    // The doc may be left out, None or a string. A missing one stays null and becomes None in
    // init_module_dict.
    if (doc && doc.get() != vm.ctx->none_value && !is_str(doc.get()))
        return new_downcast_type_error(vm, vm.ctx->str_type, doc.get());
    init_module_dict(vm, self, intern_str_object(name.get()), doc.get());
    return {};
}

ObjResult module_repr(VirtualMachine& vm, ObjectHeader* self) {
    if (!has_payload<PyModule>(self)) return new_type_error(vm, "unexpected payload for __repr__");
    // The interpreter's own import machinery (the process-wide one is the
    // last installed, maybe by a sub-interpreter since closed).
    ObjectHeader* boot = vm.importlib ? vm.importlib : g_import_bootstrap.load(std::memory_order_acquire);
    if (!boot) {
        // No import machinery yet: the plain form of its module repr.
        OwnedRef name = dict_get_str(object_instance_dict_opt(self).get(), "__name__");
        // A missing __name__, or one that is not a string, is shown as <module '?'>.
        std::string n = name && is_str(name.get()) ? std::string(as_wtf8(name.get())) : "?";
        return new_str(fmt::format("<module '{}'>", n));
    }
    DZ_TRY(OwnedRef f, get_attr_str(vm, boot, "_module_repr"));
    DZ_TRY(OwnedRef r, call_one_arg(vm, f.get(), self));
    // _module_repr is looked up by name and may return any object, so the result is checked before
    // it is passed on as a repr.
    if (!is_str(r.get())) return new_type_error(vm, "_module_repr did not return a string");
    return r;
}

// An empty result from the generic lookup means "not found" and leads on to the module's
// __getattr__ hook, then to the error. A lookup that fails with an exception returns at once and
// does not reach the hook.
ObjResult module_getattro(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name) {
    if (!has_payload<PyModule>(self)) return new_type_error(vm, "unexpected payload for __getattribute__");
    DZ_TRY(OwnedRef v, generic_getattr_opt(vm, self, name));
    if (v) return v;
    // The module's own __getattr__ (PEP 562).
    if (OwnedRef dict = object_instance_dict_opt(self)) {
        DZ_TRY(OwnedRef hook, dict_get_item(vm, dict.get(), vm.ctx->names.__getattr__));
        // The hook's value or exception is returned unchanged. module_getattr_opt differs here: it
        // turns an AttributeError from the hook into an empty result.
        if (hook) return call_one_arg(vm, hook.get(), name);
        OwnedRef mod_name = dict_get_str(dict.get(), "__name__");
        std::string_view mod_text;
        // The message with the module's name needs a __name__ that is a string and that as_str can
        // view. Otherwise control falls through to the nameless message below.
        if (mod_name && is_str(mod_name.get()) && as_str(mod_name.get(), mod_text))
            return module_attribute_error(vm, dict.get(), mod_name.get(), name);
    }
    return new_attribute_error(vm, fmt::format("module has no attribute '{}'", as_wtf8(name)));
}

ObjResult module_dir(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    if (!object_is_instance_of_type(self.get(), vm.ctx->module_type) || !has_payload<PyModule>(self.get()))
        return new_downcast_type_error(vm, vm.ctx->module_type, self.get());
    // Read as an ordinary attribute, so a subclass may supply any object as __dict__; hence the
    // type check that follows.
    DZ_TRY(OwnedRef dict, get_attr(vm, self.get(), vm.ctx->names.__dict__));
    if (!is_dict(dict.get())) {
        DZ_TRY(OwnedRef r, object_repr(vm, self.get()));
        return new_type_error(vm, fmt::format("{}.__dict__ is not a dictionary", as_wtf8(r.get())));
    }
    DZ_TRY(OwnedRef hook, mapping_get_opt(vm, dict.get(), vm.ctx->names.__dir__));
    // Without a hook the dict itself is iterated, which yields its keys. With a hook, this value
    // is replaced by what the hook returns, which may be any iterable. The names are not sorted
    // here.
    OwnedRef listed = std::move(dict);
    if (hook) {
        DZ_TRY(listed, call_no_args(vm, hook.get()));
    }
    DZ_TRY(std::vector<OwnedRef> out, iterable_into_vector(vm, listed.get()));
    return new_list_object(std::move(out));
}

const PyMethodDef kModuleMethods[] = {
    {"__dir__", &module_dir, methflags::METHOD | methflags::NOARGS, "__dir__($self, /)\n--\n\n"},
};

// The slot function of this file (the name alone is ambiguous outside).
constexpr ObjResult (*kModuleGetattro)(VirtualMachine&, ObjectHeader*, ObjectHeader*) = &module_getattro;

void fill_module_slots(TypeSlotRecord& r) {
    r.tp_new = &module_new;
    r.tp_init = &module_init;
    r.tp_repr = &module_repr;
    r.tp_getattro = &module_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.methods = kModuleMethods;
    r.method_count = std::size(kModuleMethods);
}

}  // namespace

// There is no error return: a module without a dict, or a failed store, ends in fatal_fault. A
// null `doc` is stored as None, while `name` must not be null.
void init_module_dict(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* name, ObjectHeader* doc) {
    OwnedRef dict = object_instance_dict_ensure(vm, module);
    if (!dict) fatal_fault("module without an instance dict");
    ObjectHeader* none = vm.ctx->none_value;
    struct Entry {
        const char* key;
        ObjectHeader* value;
        const char* fault;
    };
    // In an empty dict the order of this array becomes the order of the keys, as seen when the
    // module's dict is iterated.
    const Entry entries[] = {
        {"__name__", name, "Failed to set __name__ on module"},
        {"__doc__", doc ? doc : none, "Failed to set __doc__ on module"},
        {"__package__", none, "Failed to set __package__ on module"},
        {"__loader__", none, "Failed to set __loader__ on module"},
        {"__spec__", none, "Failed to set __spec__ on module"},
    };
    for (const Entry& e : entries)
        if (dict_set_item(vm, dict.get(), intern_str(e.key), e.value).is_err()) fatal_fault(e.fault);
}

// Calls module_new and init_module_dict directly, so no argument binding takes place and
// module_init is not run.
ObjResult new_module_object(VirtualMachine& vm, std::string_view name, ObjectHeader* doc) {
    FuncArgs none;
    DZ_TRY(OwnedRef m, module_new(vm, vm.ctx->module_type, none));
    init_module_dict(vm, m.get(), intern_str(name), doc);
    return m;
}

void set_import_bootstrap_module(ObjectHeader* module) {
    // The reference is taken before the pointer is published and the old one dropped after the
    // exchange. Installing the same module again therefore cannot bring its count to zero on the
    // way. Null clears the slot.
    if (module) incref(module);
    ObjectHeader* old = g_import_bootstrap.exchange(module, std::memory_order_acq_rel);
    xdecref(old);
}

// The pointer is borrowed, and null when nothing is installed; a caller that wants to keep it must
// take its own reference.
ObjectHeader* import_bootstrap_module() { return g_import_bootstrap.load(std::memory_order_acquire); }

// Builds the object in three steps: create it, give it its name and doc, then attach the
// functions. An error in any attribute store abandons the half-built module, as `m` releases it on
// return.
ObjResult module_from_def(VirtualMachine& vm, const PyModuleDef& def) {
    ObjectHeader* name = intern_str(def.name);
    OwnedRef m;
    if (def.create) {
        DZ_TRY(m, def.create(vm, def));
    } else {
        FuncArgs none;
        DZ_TRY(m, module_new(vm, vm.ctx->module_type, none));
    }
    ObjectHeader* doc = def.doc ? intern_str(def.doc) : nullptr;
    if (PyModule* p = payload_of<PyModule>(m.get())) {
        // The address of the definition is stored, not a copy, so `def` must outlive the module.
        p->def = &def;
        p->name = name;
        init_module_dict(vm, m.get(), name, doc);
    } else {
        // A create step may return any object: it gets the two entries as
        // ordinary attributes.
        DZ_CHECK(set_attr(vm, m.get(), vm.ctx->names.__name__, name));
        DZ_CHECK(set_attr(vm, m.get(), vm.ctx->names.__doc__, doc ? doc : vm.ctx->none_value));
    }
    for (uint32_t i = 0; i < def.method_count; ++i) {
        const PyMethodDef* md = &def.methods[i];
        // Each function gets its own handle on the module. The functions are stored after the
        // standard entries, so a method with the same name as one of those would replace it.
        // set_attr serves both kinds of object from the branches above.
        OwnedRef fn = new_builtin_function(vm, md, m.clone(), name);
        DZ_CHECK(set_attr(vm, m.get(), intern_str(md->name), fn.get()));
    }
    return m;
}


DZ_REGISTER_CLASS_SLOTS(module_type, fill_module_slots);

}  // namespace dz

namespace dz {

// This is the same function pointer that fill_module_slots stores in tp_getattro, so comparing a
// slot with it tells whether a class uses the standard module lookup.
ObjResult (*module_getattro_slot())(VirtualMachine&, ObjectHeader*, ObjectHeader*) { return kModuleGetattro; }

// Follows the path of module_getattro, but reports a missing attribute as an empty result instead
// of building an AttributeError.
ObjResult module_getattr_opt(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name) {
    if (!has_payload<PyModule>(self)) return new_type_error(vm, "unexpected payload for __getattribute__");
    DZ_TRY(OwnedRef v, generic_getattr_opt(vm, self, name));
    if (v) return v;
    if (OwnedRef dict = object_instance_dict_opt(self)) {
        DZ_TRY(OwnedRef hook, dict_get_item(vm, dict.get(), vm.ctx->names.__getattr__));
        if (hook) {
            ObjResult r = call_one_arg(vm, hook.get(), name);
            // Just AttributeError counts as "not found"; any other exception from the hook goes to
            // the caller.
            if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_AttributeError)) return OwnedRef();
            return r;
        }
    }
    return OwnedRef();
}

}  // namespace dz
