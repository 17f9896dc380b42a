// The class `object`: its constructor and initialiser with their rules on
// surplus arguments, the abstract-class check, the default repr, str, hash
// and comparison, instance allocation, and the "__dict__" accessors of
// builtin classes whose instances carry a dict.
#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_class.h"
#include "runtime/types/type_services.h"
#include "types/containers/dict.h"

namespace dz {

namespace {

bool has_surplus(const FuncArgs& args) { return args.npos() != 0 || !args.kwargs.empty(); }

// Whether `name` looked up along the MROs of `cls` and of object finds the
// same object on both (neither lookup may come back empty).
bool same_as_object(ObjectHeader* cls, ObjectHeader* name) {
    // Both lookups walk the MRO, so an override inherited from an intermediate class counts as a
    // difference from object.
    OwnedRef a = type_lookup(cls, name);
    OwnedRef b = type_lookup(global_context().object_type, name);
    return a && b && a.get() == b.get();
}
// Not the plain negation of same_as_object: when either lookup comes back empty, both functions
// return false and neither surplus-argument error is raised because of it.
bool differs_from_object(ObjectHeader* cls, ObjectHeader* name) {
    OwnedRef a = type_lookup(cls, name);
    OwnedRef b = type_lookup(global_context().object_type, name);
    return a && b && a.get() != b.get();
}

// The names of __abstractmethods__, in the container's order.
CallResult<std::vector<std::string>> abstract_names(VirtualMachine& vm, ObjectHeader* value) {
    std::vector<std::string> out;
    ObjectHeader* src = value;
    OwnedRef keys;
    // For a dict the names come from calling its keys() method; any other container is iterated
    // directly.
    if (is_dict(value)) {
        DZ_TRY(OwnedRef k, call_method_by_name(vm, value, "keys", nullptr, 0));
        keys = std::move(k);
        src = keys.get();
    }
    DZ_TRY(OwnedRef it, get_iter(vm, src));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) break;
        // One entry that is not a string fails the whole call, so the instance is refused with
        // this TypeError instead of the abstract-class message.
        if (!is_str(item.get()))
            return new_downcast_type_error(vm, vm.ctx->str_type, item.get());
        out.emplace_back(as_wtf8(item.get()));
    }
    return out;
}

}  // namespace

// Makes the dict just for classes whose flags ask for one, and starts collector tracking after the
// allocation is complete. An instance with neither a dict nor a heap class stays untracked.
OwnedRef new_plain_instance(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    OwnedRef dict;
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_instance_dict_for(cls);
    // Must be worked out before `dict` is moved into the allocation below.
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_plain_instance(OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(obj.get());
    return obj;
}

ObjResult object_alloc(VirtualMachine&, ObjectHeader* cls) { return new_plain_instance(cls); }

// Surplus arguments are refused in two cases: the class overrides __new__ and passed them up, or
// it overrides neither __new__ nor __init__. A class with just its own __init__(self, x) passes,
// because that method will receive the argument.
ObjResult object_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CoreContext& ctx = *vm.ctx;
    if (has_surplus(args)) {
        if (differs_from_object(cls, ctx.names.__new__))
            return new_type_error(vm, "object.__new__() takes exactly one argument (the type to instantiate)");
        if (same_as_object(cls, ctx.names.__init__))
            return new_type_error(vm, fmt::format("{}() takes no arguments", type_short_name(cls)));
    }
    // The abstract check runs for calls without arguments too. A class whose __abstractmethods__
    // exists but is empty can be instantiated.
    if (OwnedRef abstract = type_lookup(cls, ctx.names.__abstractmethods__)) {
        DZ_TRY(std::vector<std::string> names, abstract_names(vm, abstract.get()));
        if (!names.empty()) {
            std::string joined;
            for (size_t i = 0; i < names.size(); ++i) {
                // The separator carries the inner quotes and the format string adds the outer
                // ones: names a and b give "abstract methods 'a', 'b'".
                if (i) joined += "', '";
                joined += names[i];
            }
            return new_type_error(
                vm, fmt::format("Can't instantiate abstract class {} without an implementation for abstract {} '{}'",
                                type_short_name(cls), names.size() == 1 ? "method" : "methods", joined));
        }
    }
    return new_plain_instance(cls);
}

// The mirror image of the rule in object_slot_new. A class with just its own __new__(cls, x) may
// be called with an argument, which reaches this function and is ignored because __new__ has used
// it.
VoidResult object_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (!has_surplus(args)) return {};
    ObjectHeader* cls = self->type_obj();
    InitFunc mine = slot_get(type_payload(cls)->slots.tp_init);
    InitFunc base = slot_get(type_payload(vm.ctx->object_type)->slots.tp_init);
    // A differing slot means the class has its own initialiser and passed the surplus arguments up
    // to object, which takes none.
    if (mine != base)
        return new_type_error(vm, "object.__init__() takes exactly one argument (the instance to initialize)");
    // Neither method is overridden, so nothing could have used the arguments.
    if (same_as_object(cls, vm.ctx->names.__new__))
        return new_type_error(vm, fmt::format("{}.__init__() takes exactly one argument (the instance to initialize)",
                                              type_short_name(cls)));
    return {};
}

ObjResult object_slot_repr(VirtualMachine& vm, ObjectHeader* self) {
    ObjectHeader* cls = self->type_obj();
    PyType* t = type_payload(cls);
    uintptr_t addr = reinterpret_cast<uintptr_t>(self);
    if (!t->is_heap()) {
        // Native class: the declared dotted name is module and qualified name.
        std::string full = t->slots.name ? t->slots.name : "?";
        return new_str(fmt::format("<{} object at {:#x}>", full, addr));
    }
    // Classes made at run time keep their qualified name in the heap part of the type, which is
    // why is_heap() is tested first.
    OwnedRef qual = t->heap->qualname_clone();
    if (!qual || !is_str(qual.get())) return new_type_error(vm, "Unknown qualified name");
    OwnedRef mod = type_own_attr_get(cls, vm.ctx->names.__module__);
    // The module is read from the class's own attributes, not from its bases. Class C of module m
    // prints as "<m.C object at 0x...>"; with module "builtins", or none that is a string, the
    // prefix is left out.
    if (mod && is_str(mod.get()) && as_wtf8(mod.get()) != "builtins")
        return new_str(fmt::format("<{}.{} object at {:#x}>", as_wtf8(mod.get()), as_wtf8(qual.get()), addr));
    return new_str(fmt::format("<{} object at {:#x}>", type_slot_name(cls), addr));
}

// Goes through object_repr, so a class that overrides just __repr__ gets the same text from str().
ObjResult object_slot_str(VirtualMachine& vm, ObjectHeader* self) { return object_repr(vm, self); }

ObjResult object_slot_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                                  PyComparisonOp op) {
    CoreContext& ctx = *vm.ctx;
    switch (op) {
        case PyComparisonOp::Equal:
            // Different objects give NotImplemented instead of False, so that the other operand's
            // comparison can still be tried.
            return OwnedRef::borrow(self == other ? ctx.true_value : ctx.not_implemented_value);
        case PyComparisonOp::NotEqual: {
            // Uses the slot of the object's own type, so a class that defines just __eq__ gets a
            // matching != from it.
            RichCmpFunc eq = slot_get(type_of(self)->slots.tp_richcompare);
            if (!eq) return OwnedRef::borrow(ctx.not_implemented_value);
            DZ_TRY(OwnedRef r, eq(vm, self, other, PyComparisonOp::Equal));
            // NotImplemented is passed on as it is; it is not a truth value and must not be
            // inverted.
            if (r.get() == ctx.not_implemented_value) return r;
            DZ_TRY(bool truth, object_is_true(vm, r.get()));
            return OwnedRef::borrow(truth ? ctx.false_value : ctx.true_value);
        }
        default:
            return OwnedRef::borrow(ctx.not_implemented_value);
    }
}

CallResult<int64_t> object_identity_hash(VirtualMachine&, ObjectHeader* self) {
    // The address without its alignment bits, rotated like the classic
    // pointer hash so that consecutive objects spread.
    uint64_t a = reinterpret_cast<uintptr_t>(self);
    // The low four bits move to the top, so none are lost: address 0x1010 gives 0x101, and 0x1008
    // gives 0x8000000000000100.
    uint64_t h = (a >> 4) | (a << 60);
    int64_t v = static_cast<int64_t>(h);
    // By the Python convention -1 signals an error from a hash function, so it is replaced by -2.
    return v == -1 ? -2 : v;
}

// ---- "__dict__" of builtin classes with instance dicts -------------------------------------

ObjResult builtin_instance_dict_get(VirtualMachine& vm, ObjectHeader* obj) {
    // A dict that has not been made yet, or was deleted, is created by this read; an empty result
    // means that the object can't have one.
    OwnedRef d = object_instance_dict_ensure(vm, obj);
    if (!d) return new_attribute_error(vm, "This object has no __dict__");
    return d;
}

VoidResult builtin_instance_dict_set(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value) {
    // A deletion empties the cell; the next read makes a fresh empty dict.
    if (value && !is_dict(value))
        return new_type_error(vm, fmt::format("__dict__ must be set to a dictionary, not a '{}'",
                                              type_short_name(value->type_obj())));
    InstanceExtra* extra = instance_extra(obj);
    if (!extra || !extra->has_dict) return new_attribute_error(vm, "This object has no __dict__");
    // The new reference is taken before the swap, because the cell owns what it holds. A null
    // value passes through and leaves the cell empty.
    xincref(value);
    ObjectHeader* old;
    {
        WriteGuard g(extra->dict_lock);
        old = extra->dict_ref;
        extra->dict_ref = value;
    }
    // Released after the lock is dropped: losing the last reference can run other code, which may
    // come back to this object's dict and would then block on the lock.
    xdecref(old);
    return {};
}

// `extern` is needed because a const object at namespace scope has internal linkage by default.
// The declarations stay outside the unnamed namespace so that they name the definitions in dz.
extern const PyMethodDef kObjectMethods[];
extern const uint32_t kObjectMethodCount;

namespace {
void fill_object_slots(TypeSlotRecord& r) {
    r.methods = kObjectMethods;
    r.method_count = kObjectMethodCount;
    r.tp_new = &object_slot_new;
    // object_init reads this slot back from the object class to tell whether another class has its
    // own initialiser.
    r.tp_init = &object_init;
    r.tp_alloc = &object_alloc;
    r.tp_repr = &object_slot_repr;
    r.tp_str = &object_slot_str;
    r.tp_richcompare = &object_slot_richcompare;
    r.tp_hash = &object_identity_hash;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
}
}  // namespace

DZ_REGISTER_CLASS_SLOTS(object_type, fill_object_slots);

}  // namespace dz

// ---- properties installed while the bootstrap finishes object and type ----------------------------

namespace dz {

namespace {

void add_getset(ObjectHeader* cls, const char* name, DescrGetter get, DescrSetter set) {
    TypeServices& svc = type_services();
    // Without the descriptor service the property is skipped silently, so the service has to be in
    // place before the class finishers run. An empty descriptor is skipped in the same way.
    if (!svc.new_getset_descriptor) return;
    if (OwnedRef d = svc.new_getset_descriptor(cls, name, get, set))
        type_set_attr(cls, intern_str(name), std::move(d));
}

void add_object_properties(ObjectHeader* cls) {
    add_getset(cls, "__class__", &object_get_class, &object_set_class);
}

ObjResult type_get_dict(VirtualMachine& vm, ObjectHeader* cls) {
    if (!is_type(cls)) return new_downcast_type_error(vm, vm.ctx->type_type, cls);
    // Hands out a proxy, not the class's dict itself, so writes to class attributes have to go
    // through attribute setting.
    return new_class_mappingproxy(cls);
}

// type's properties, in the order the class description gives them.
void add_type_properties(ObjectHeader* cls) {
    // This list decides both what is installed and in which order. A name missing from
    // kTypeProperties adds nothing, and a table entry missing from this list is not installed
    // here, so a new property needs both.
    static const char* const kOrder[] = {
        "__itemsize__", "__type_params__", "__base__", "__name__", "__annotations__",
        "__dict__", "__bases__", "__flags__", "__annotate__", "__module__",
        "__basicsize__", "__qualname__", "__text_signature__", "__doc__", "__mro__"};
    for (const char* name : kOrder) {
        // __dict__ takes its getter from this file, so it is handled before the table search and
        // the loop moves on.
        if (std::string_view(name) == "__dict__") {
            add_getset(cls, name, &type_get_dict, &type_set_dict);
            continue;
        }
        for (size_t i = 0; i < kTypePropertyCount; ++i)
            if (std::string_view(kTypeProperties[i].name) == name)
                add_getset(cls, name, kTypeProperties[i].get, kTypeProperties[i].set);
    }
}

}  // namespace

DZ_REGISTER_CLASS_FINISHER(object_type, add_object_properties);
DZ_REGISTER_CLASS_FINISHER(type_type, add_type_properties);

}  // namespace dz
