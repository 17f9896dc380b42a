// The class `type`: attribute access on classes, repr, class properties,
// __class__ assignment and the X.__new__(S) checks.
#include "runtime/types/type_class.h"

#include <fmt/format.h>

#include <atomic>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/class_create.h"
#include "runtime/types/mro.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/slot_update.h"
#include "runtime/types/type_lock.h"
#include "runtime/call/call.h"
#include "runtime/call/func_args.h"
#include "types/text/str_slots.h"
#include "runtime/core_types/union.h"

namespace dz {

namespace {
// Both counters count completed assignments only: they are raised as the last step of
// object_set_class and type_set_bases, after every check has passed, so a refused or rolled-back
// assignment leaves them alone.
std::atomic<uint64_t> g_class_assignments{0};
std::atomic<uint64_t> g_bases_assignments{0};

std::string text_of(ObjectHeader* s) { return std::string(as_wtf8(s)); }

// The length test keeps the two underscore pairs from overlapping: "___" (3) is refused, while
// "____" (4) passes with nothing between the pairs. type_setattro uses the answer to decide
// whether slots need refreshing.
bool is_dunder_name(ObjectHeader* name) {
    std::string_view s = as_wtf8(name);
    return s.size() >= 4 && s.substr(0, 2) == "__" && s.substr(s.size() - 2) == "__";
}

PyErr immutable_error(VirtualMachine& vm, std::string_view attr, const std::string& cls_name) {
    return new_type_error(
        vm, fmt::format("cannot set '{}' attribute of immutable type '{}'", attr, cls_name));
}

// Shared guard of the property setters. It tests the IMMUTABLETYPE flag, not whether the type has
// a heap part, so setters that write into the heap part test for that separately.
VoidResult check_special_type_attr(VirtualMachine& vm, ObjectHeader* cls, std::string_view attr) {
    if (type_payload(cls)->has_flag(tpflags::IMMUTABLETYPE))
        return immutable_error(vm, attr, type_slot_name(cls));
    return VoidResult();
}

PyErr cant_delete(VirtualMachine& vm) { return new_type_error(vm, "can't delete attribute"); }

ObjectHeader* load_base(PyType* t) { return type_base_of(t); }
}  // namespace

uint64_t class_assignment_count() { return g_class_assignments.load(); }
uint64_t bases_assignment_count() { return g_bases_assignments.load(); }
void reset_class_assignment_counts() {
    g_class_assignments.store(0);
    g_bases_assignments.store(0);
}

// ---- attribute access on classes -------------------------------------------------------------

ObjResult type_getattro(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* name) {
    // Lookup order matters here: a data descriptor on the metaclass wins, then whatever is found
    // through the class itself, then the remaining metaclass attribute. This is how `C.__name__`
    // reaches the property on `type` even when C's own namespace has an entry called `__name__`.
    if (!is_type(cls)) return new_type_error(vm, "unexpected payload for __getattribute__");
    ObjectHeader* meta = cls->type_obj();
    OwnedRef meta_attr = class_attr_lookup(meta, name);
    if (meta_attr) {
        PyType* mt = type_of(meta_attr.get());
        DescrGetFunc get = slot_get(mt->slots.tp_descr_get);
        // Having both a get and a set slot is what makes the metaclass attribute a data
        // descriptor. One with only a get slot is held back in meta_attr until the class's own
        // lookup has failed.
        if (get && slot_get(mt->slots.tp_descr_set)) return get(vm, meta_attr.get(), cls, meta);
    }
    if (OwnedRef attr = class_attr_lookup(cls, name)) {
        // The instance argument is null because access goes through the class: a plain function
        // comes back unbound, while a classmethod still receives cls.
        if (DescrGetFunc get = slot_get(type_of(attr.get())->slots.tp_descr_get))
            return get(vm, attr.get(), nullptr, cls);
        return attr;
    }
    if (meta_attr) return bind_class_attribute(vm, meta_attr.get(), cls);
    return new_attribute_error(vm, fmt::format("type object '{}' has no attribute '{}'",
                                               type_slot_name(cls), text_of(name)));
}

VoidResult type_setattro(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* name,
                         ObjectHeader* value) {
    if (!is_type(cls)) return new_type_error(vm, "unexpected payload for __setattr__");
    if (!is_str(name))
        return new_type_error(vm, fmt::format("attribute name must be string, not '{}'",
                                              type_slot_name(name->type_obj())));
    // The interned string is the key for everything below, the dictionary store as well as the
    // slot update, so that code does not see the caller's own string object.
    ObjectHeader* key = intern_str_object(name);
    // Tested before the metaclass lookup, so even a property with a setter on the metaclass cannot
    // be assigned on an immutable type through this path.
    if (type_payload(cls)->has_flag(tpflags::IMMUTABLETYPE))
        return immutable_error(vm, text_of(key), type_slot_name(cls));
    if (OwnedRef meta_attr = type_lookup(cls->type_obj(), key)) {
        // A null value means deletion and is passed on unchanged, so the descriptor's set slot has
        // to handle both cases. The property setters below do this with their `!value` tests.
        if (DescrSetFunc set = slot_get(type_of(meta_attr.get())->slots.tp_descr_set))
            return set(vm, meta_attr.get(), cls, value);
    }
    bool missing = false;
    {
        TypeLockSection section;
        // The class is marked modified before its dictionary changes and under the same lock
        // section, and the other writers here keep this order. A cached lookup made from the old
        // contents must not outlive the change.
        type_modified_locked(cls);
        if (value) {
            type_attr_store(cls, key, OwnedRef::borrow(value));
        } else {
            // The removed value goes to defer_release instead of being dropped on the spot,
            // because its destruction could run a `__del__` while the type lock is held. An empty
            // result means the name was not in the class's own dictionary; the error for that is
            // built after the lock is released.
            OwnedRef old = type_dict_remove(cls, key);
            missing = !old;
            defer_release(std::move(old));
        }
        // Slots follow the special method, in this class and in every
        // subclass that does not define it; no Python code runs here.
        if (!missing && is_dunder_name(key)) update_slots_for_name(cls, key);
    }
    if (missing)
        return new_attribute_error(vm, fmt::format("type object '{}' has no attribute '{}'",
                                                   type_short_name(cls), text_of(key)));
    return VoidResult();
}

OwnedRef type_module_name(ObjectHeader* cls) {
    CoreContext& ctx = global_context();
    // Only the class's own entry counts, so a subclass does not report its parent's module. A
    // getset descriptor under this key is the accessor for the attribute and not a module name, so
    // it is passed over.
    if (OwnedRef m = type_own_attr_get(cls, ctx.names.__module__)) {
        if (m->type_obj() != ctx.getset_descriptor_type) return m;
    }
    std::string full = type_slot_name(cls);
    // Without a usable entry the module is the part of the slot name before the last dot: for
    // "pkg.mod.C" the dot is at index 7 and the result is "pkg.mod". A name with no dot belongs to
    // "builtins".
    size_t dot = full.rfind('.');
    if (dot == std::string::npos) return OwnedRef::borrow(intern_str("builtins"));
    return OwnedRef::borrow(intern_str(std::string_view(full).substr(0, dot)));
}

OwnedRef type_qualname_str(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    if (t->heap) return t->heap->qualname_clone();
    return OwnedRef::borrow(intern_str(type_short_name(cls)));
}

ObjResult type_repr(VirtualMachine& vm, ObjectHeader* cls) {
    if (!is_type(cls)) return new_type_error(vm, "unexpected payload for __repr__");
    OwnedRef module = type_module_name(cls);
    // `__module__` can be set to any object, so it is tested for being a string before its text is
    // read. Non-string modules and "builtins" both fall through to the plain form built from the
    // slot name.
    if (module && is_str(module.get()) && as_wtf8(module.get()) != "builtins") {
        OwnedRef q = type_qualname_str(cls);
        std::string qual = (q && is_str(q.get())) ? text_of(q.get()) : type_short_name(cls);
        return new_str(fmt::format("<class '{}.{}'>", as_wtf8(module.get()), qual));
    }
    return new_str(fmt::format("<class '{}'>", type_slot_name(cls)));
}

// ---- class properties ---------------------------------------------------------------------------

ObjResult type_get_name(VirtualMachine& vm, ObjectHeader* cls) {
    (void)vm;
    PyType* t = type_payload(cls);
    if (t->heap) return t->heap->name_clone();
    return OwnedRef::borrow(intern_str(type_short_name(cls)));
}

VoidResult type_set_name(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    // The order of the tests decides which error the caller sees: deletion first, then
    // immutability, then the type of the value, then its contents. Nothing is changed until all of
    // them have passed.
    if (!value) return cant_delete(vm);
    DZ_CHECK(check_special_type_attr(vm, cls, "__name__"));
    if (!is_str(value))
        return new_type_error(vm, fmt::format("can only assign string to {}.__name__, not '{}'",
                                              type_slot_name(cls), type_slot_name(value->type_obj())));
    if (as_wtf8(value).find('\0') != std::string_view::npos)
        return new_value_error(vm, "type name must not contain null characters");
    DZ_CHECK(check_plain_str(vm, value));
    HeapTypeExtra* e = type_payload(cls)->heap;
    if (!e) return immutable_error(vm, "__name__", type_slot_name(cls));
    // Declared outside the locked block so that the previous name is released after name_lock has
    // been given up. Releasing it inside would run deallocation under the lock. type_set_qualname
    // does the same.
    OwnedRef old;
    {
        MutexGuard g(e->name_lock);
        old = std::move(e->name);
        e->name = OwnedRef::borrow(value);
    }
    return VoidResult();
}

ObjResult type_get_qualname(VirtualMachine& vm, ObjectHeader* cls) {
    (void)vm;
    return type_qualname_str(cls);
}

VoidResult type_set_qualname(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    DZ_CHECK(check_special_type_attr(vm, cls, "__qualname__"));
    if (!value)
        return new_type_error(vm, fmt::format("cannot delete '__qualname__' attribute of immutable type '{}'",
                                              type_short_name(cls)));
    if (!is_str(value))
        return new_type_error(vm, fmt::format("type __qualname__ must be a str, not {}",
                                              type_short_name(value->type_obj())));
    HeapTypeExtra* e = type_payload(cls)->heap;
    // A type can lack the IMMUTABLETYPE flag and still have no heap part to hold the new name.
    // This test keeps such a type from reaching the null pointer below.
    if (!e) return immutable_error(vm, "__qualname__", type_short_name(cls));
    OwnedRef old;
    {
        MutexGuard g(e->qualname_lock);
        old = std::move(e->qualname);
        e->qualname = OwnedRef::borrow(value);
    }
    return VoidResult();
}

ObjResult type_get_module(VirtualMachine& vm, ObjectHeader* cls) {
    (void)vm;
    return type_module_name(cls);
}

VoidResult type_set_module(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    if (!value) return cant_delete(vm);
    DZ_CHECK(check_special_type_attr(vm, cls, "__module__"));
    TypeLockSection section;
    type_modified_locked(cls);
    // `__firstlineno__` is a position in the source of the module named so far, so it goes when
    // the module is replaced. A class without the entry is no error here, since the result of the
    // removal is not examined.
    defer_release(type_dict_remove(cls, intern_str("__firstlineno__")));
    type_attr_store(cls, vm.ctx->names.__module__, OwnedRef::borrow(value));
    return VoidResult();
}

ObjResult type_get_doc(VirtualMachine& vm, ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    // Heap classes keep the docstring in their own dictionary; native types with a doc in their
    // slots use that text instead. The dictionary lookup covers the class's own entry alone, so a
    // class without a docstring gives None and not its parent's text.
    if (t->heap || !t->slots.doc) {
        OwnedRef d = type_own_attr_get(cls, vm.ctx->names.__doc__);
        if (!d) return OwnedRef::borrow(vm.ctx->none_value);
        // The stored doc may itself be a descriptor, such as a property meant for instances. It is
        // bound with a null instance, as in type_getattro.
        if (DescrGetFunc get = slot_get(type_of(d.get())->slots.tp_descr_get))
            return get(vm, d.get(), nullptr, cls);
        return d;
    }
    std::string_view doc = t->slots.doc;
    // A doc that starts with a signature ("Name(...)\n--\n\n") loses it.
    std::string short_name = type_short_name(cls);
    if (doc.substr(0, short_name.size()) == short_name && doc.size() > short_name.size() &&
        doc[short_name.size()] == '(') {
        size_t end = doc.find(")\n--\n\n");
        // The marker is 6 characters long, hence `end + 6`. For a type Foo with the doc
        // "Foo(x)\n--\n\nText" the closing parenthesis is at index 5, so the result starts at
        // index 11 and is "Text". If the marker is absent the doc is returned whole.
        if (end != std::string_view::npos) doc = doc.substr(end + 6);
    }
    if (doc.empty()) return OwnedRef::borrow(vm.ctx->none_value);
    return new_str(doc);
}

VoidResult type_set_doc(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    if (!value)
        return new_type_error(vm, fmt::format("cannot delete '__doc__' attribute of immutable type '{}'",
                                              type_short_name(cls)));
    DZ_CHECK(check_special_type_attr(vm, cls, "__doc__"));
    type_set_attr(cls, vm.ctx->names.__doc__, OwnedRef::borrow(value));
    return VoidResult();
}

VoidResult type_set_dict(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    // Both outcomes are errors of different kinds: deleting raises TypeError, assigning raises
    // AttributeError.
    if (!value) return cant_delete(vm);
    return new_attribute_error(vm, fmt::format("attribute '__dict__' of '{}' objects is not writable",
                                               type_short_name(cls)));
}

ObjResult type_get_bases(VirtualMachine& vm, ObjectHeader* cls) {
    OwnedRef b = type_bases(cls);
    if (!b) return OwnedRef::borrow(vm.ctx->empty_tuple);
    return b;
}

ObjResult type_get_base(VirtualMachine& vm, ObjectHeader* cls) {
    ObjectHeader* b = load_base(type_payload(cls));
    return OwnedRef::borrow(b ? b : vm.ctx->none_value);
}

ObjResult type_get_mro(VirtualMachine& vm, ObjectHeader* cls) {
    std::vector<OwnedRef> mro = type_mro_vec(cls);
    if (mro.empty()) return OwnedRef::borrow(vm.ctx->none_value);
    return new_tuple_from_vec(std::move(mro));
}

// The abstract bit of __flags__; no code tests it natively.
constexpr uint64_t kTypeIsAbstract = 0x100000;

ObjResult type_get_flags(VirtualMachine& vm, ObjectHeader* cls) {
    uint64_t flags = type_payload(cls)->flags();
    // A class is abstract while its own __abstractmethods__ names any method
    // (the bit is not inherited). abc fills that entry after the class is
    // made and may change it later, so the bit is worked out here.
    if (OwnedRef abstract = type_own_attr_get(cls, vm.ctx->names.__abstractmethods__)) {
        // The truth test can run Python code and can fail, in which case reading `__flags__` fails
        // with that error. An entry that is present but empty, such as an empty frozenset, leaves
        // the bit clear.
        DZ_TRY(bool any, object_is_true(vm, abstract.get()));
        if (any) flags |= kTypeIsAbstract;
    }
    return int_from_i64(static_cast<int64_t>(flags));
}
ObjResult type_get_basicsize(VirtualMachine& vm, ObjectHeader* cls) {
    (void)vm;
    // The stored size leaves out the object header, so the header size is added to give the size
    // Python code expects.
    return int_from_i64(int64_t(type_payload(cls)->slots.basic_size) + kTargetObjectHeaderSize);
}
ObjResult type_get_itemsize(VirtualMachine& vm, ObjectHeader* cls) {
    (void)vm;
    return int_from_i64(type_payload(cls)->slots.item_size);
}

namespace {
// True when `cls` is `b` or one of `b`'s base-chain ancestors.
bool in_base_chain(ObjectHeader* b, ObjectHeader* cls) {
    // Follows the single `base` link and not the MRO, starting with `b` itself, so a class counts
    // as being in its own chain. The walk ends at the class that has no base.
    for (ObjectHeader* c = b; c; c = load_base(type_payload(c)))
        if (c == cls) return true;
    return false;
}
}  // namespace

VoidResult type_set_bases(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    // Works in stages: validate the tuple, swap the links under the type lock, recompute the MROs
    // without it, then either roll everything back or refresh the slots under the lock again.
    // Between the swap and the end of the MRO update, other threads can see the new bases together
    // with an old MRO.
    if (!value) return cant_delete(vm);
    if (!is_tuple(value)) return new_downcast_type_error(vm, vm.ctx->tuple_type, value);
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::IMMUTABLETYPE)) return immutable_error(vm, "__bases__", type_short_name(cls));
    size_t n = tuple_len(value);
    if (n == 0)
        return new_type_error(vm, fmt::format("can only assign non-empty tuple to {}.__bases__, not ()",
                                              type_short_name(cls)));
    // These are bare pointers kept alive by the `value` tuple, which the caller holds for the
    // whole call. They are used again in the rollback, after `t->bases` has let go of that tuple.
    std::vector<ObjectHeader*> items(n);
    for (size_t i = 0; i < n; ++i) {
        items[i] = tuple_item(value, i);
        if (!is_type(items[i]))
            return new_type_error(vm, fmt::format("{}.__bases__ must be tuple of classes, not '{}'",
                                                  type_short_name(cls),
                                                  type_short_name(items[i]->type_obj())));
    }
    DZ_TRY(ObjectHeader* new_base, type_best_base(vm, items.data(), n));
    ObjectHeader* cur_base = load_base(t);
    // Existing instances keep the memory they were created with, so the new best base must have
    // the same layout as the current one. A class without a base is compared as if its base were
    // `object`.
    DZ_CHECK(check_layout_compatible(vm, cur_base ? cur_base : vm.ctx->object_type, new_base, "__bases__"));

    OwnedRef old_bases;
    ObjectHeader* old_base = nullptr;
    {
        TypeLockSection section;
        for (ObjectHeader* b : items) {
            // Both tests are needed because a custom mro() may return a list that leaves out a
            // real base; the walk along the base links still finds it. The loop finishes before
            // any link is touched, so an error here leaves the class as it was.
            bool cycle = type_mro_contains(b, cls) || in_base_chain(b, cls) || cls == vm.ctx->object_type;
            if (cycle) return new_type_error(vm, "a __bases__ item causes an inheritance cycle");
        }
        // old_bases keeps the old tuple alive through the MRO update. It drives the unregistering
        // here and, if that update fails, the restoring of the links.
        old_bases = type_bases(cls);
        for (size_t i = 0, m = tuple_len(old_bases.get()); i < m; ++i)
            type_remove_subclass(tuple_item(old_bases.get(), i), cls);
        {
            WriteGuard g(t->bases_lock);
            OwnedRef displaced = std::move(t->bases);
            t->bases = OwnedRef::borrow(value);
            defer_release(std::move(displaced));
        }
        // The count for new_base is taken before the pointer is published. The exchange hands the
        // count held by the old pointer to old_base, which must then either be put back on failure
        // or passed to the running frame on success.
        incref(new_base);
        old_base = std::atomic_ref<ObjectHeader*>(t->base).exchange(new_base, std::memory_order_acq_rel);
        // Registered with the new bases at once, so that from here on a change
        // of a new base withdraws this class's tag too.
        for (ObjectHeader* b : items) type_add_subclass(b, cls);
        type_modified_locked(cls);
    }
    // The new MROs are computed outside the type lock: a custom mro() may run.
    std::vector<MroUndo> undo;
    VoidResult r = mro_update_hierarchy(vm, cls, undo);
    if (r.is_err()) {
        // The rollback restores the MROs first, then undoes the swap under the type lock:
        // unregister from the new bases, put back the tuple and the base link, register with the
        // old bases, and mark the class modified again so that nothing cached in between survives.
        mro_undo_all(undo);
        {
            TypeLockSection section;
            for (ObjectHeader* b : items) type_remove_subclass(b, cls);
            {
                WriteGuard g(t->bases_lock);
                defer_release(std::move(t->bases));
                t->bases = old_bases.clone();
            }
            // `put` is the new base, and releasing it gives back the count taken before the swap.
            // The count in old_base moves back into the class, so old_base must not be released on
            // this path.
            ObjectHeader* put = std::atomic_ref<ObjectHeader*>(t->base).exchange(old_base, std::memory_order_acq_rel);
            defer_release(put);
            for (size_t i = 0, m = tuple_len(old_bases.get()); i < m; ++i)
                type_add_subclass(tuple_item(old_bases.get(), i), cls);
            type_modified_locked(cls);
        }
        return r;
    }
    mro_undo_release(undo);
    // Another thread may still be working with the old base through a pointer it read without a
    // count, so the reference goes to the running frame instead of being dropped at once.
    if (old_base) hand_over_to_running_frame(&vm, old_base);
    {
        TypeLockSection section;
        // Any special method may now resolve to a different class, so every slot name is
        // refreshed, not just those defined by the changed bases. This has to follow the MRO
        // update, since inherited methods are found through the MRO.
        type_modified_locked(cls);
        ObjectHeader* last = nullptr;
        for (size_t i = 0; i < kSlotDefCount; ++i) {
            ObjectHeader* name = slotdef_name(i);
            if (name == last) continue;
            bool seen = false;
            // A name can fill several slots and so occur at several table indices, but one update
            // per name is enough. For the names A, A, B, A the updates happen at indices 0 and 2:
            // `last` skips index 1, and this scan skips index 3 because it finds A at index 0.
            for (size_t j = 0; j < i && !seen; ++j) seen = slotdef_name(j) == name;
            if (!seen) update_slots_for_name(cls, name);
            last = name;
        }
    }
    g_bases_assignments.fetch_add(1);
    return VoidResult();
}

// A null third field marks a property that has no setter. The setters listed here receive a null
// value when the attribute is deleted and must test for it before using it.
const TypeProperty kTypeProperties[] = {
    {"__name__", &type_get_name, &type_set_name},
    {"__qualname__", &type_get_qualname, &type_set_qualname},
    {"__module__", &type_get_module, &type_set_module},
    {"__doc__", &type_get_doc, &type_set_doc},
    {"__bases__", &type_get_bases, &type_set_bases},
    {"__base__", &type_get_base, nullptr},
    {"__mro__", &type_get_mro, nullptr},
    {"__flags__", &type_get_flags, nullptr},
    {"__basicsize__", &type_get_basicsize, nullptr},
    {"__itemsize__", &type_get_itemsize, nullptr},
    {"__annotations__", &type_get_annotations, &type_set_annotations},
    {"__annotate__", &type_get_annotate, &type_set_annotate},
    {"__type_params__", &type_get_type_params, &type_set_type_params},
    {"__text_signature__", &type_get_text_signature, nullptr},
};
const size_t kTypePropertyCount = std::size(kTypeProperties);

// ---- __class__ assignment --------------------------------------------------------------------------

ObjectHeader* type_layout_base(ObjectHeader* cls) {
    // Climbs past classes that add nothing to the instance layout and returns the one that
    // introduced it. If object has size 0 and A, B and C in a chain below it all have size 16 with
    // equal flags and member counts, starting from C gives A. Equal sizes alone do not suffice: a
    // class that adds a dict or weakref flag stops the climb.
    ObjectHeader* c = cls;
    for (;;) {
        PyType* t = type_payload(c);
        ObjectHeader* b = load_base(t);
        if (!b) return c;
        PyType* bt = type_payload(b);
        constexpr uint64_t kBits = tpflags::HAS_DICT | tpflags::HAS_WEAKREF;
        if (bt->slots.basic_size != t->slots.basic_size || bt->slots.item_size != t->slots.item_size ||
            bt->slots.member_count != t->slots.member_count ||
            (bt->flags() & kBits) != (t->flags() & kBits))
            return c;
        c = b;
    }
}

// Two classes are compatible when their layouts come from the same class, or from two siblings
// that extend one base in the same way. `attr` only names the attribute in the error message, so
// `__bases__` and `__class__` assignment can share the test.
VoidResult check_layout_compatible(VirtualMachine& vm, ObjectHeader* old_cls, ObjectHeader* new_cls,
                                   const char* attr) {
    ObjectHeader* nb = type_layout_base(new_cls);
    ObjectHeader* ob = type_layout_base(old_cls);
    if (nb == ob) return VoidResult();
    auto fail = [&]() -> VoidResult {
        return new_type_error(vm, fmt::format("{} assignment: '{}' object layout differs from '{}'", attr,
                                              type_short_name(new_cls), type_short_name(old_cls)));
    };
    PyType* n = type_payload(nb);
    PyType* o = type_payload(ob);
    // Equal sizes under different bases could still give the same memory different meanings, so
    // siblings must share their direct base before the sizes are compared.
    if (load_base(n) != load_base(o)) return fail();
    constexpr uint64_t kBits = tpflags::HAS_DICT | tpflags::HAS_WEAKREF;
    if (n->slots.basic_size != o->slots.basic_size || n->slots.item_size != o->slots.item_size ||
        n->slots.member_count != o->slots.member_count || (n->flags() & kBits) != (o->flags() & kBits))
        return fail();
    // Slot names can be compared only when both classes recorded them. If either has none, the
    // size, member count and flag tests above decide alone.
    if (!n->heap || !o->heap || !n->heap->slots || !o->heap->slots) return VoidResult();
    ObjectHeader* ns = n->heap->slots.get();
    ObjectHeader* os = o->heap->slots.get();
    size_t len = tuple_len(ns);
    if (len != tuple_len(os)) return fail();
    for (size_t i = 0; i < len; ++i)
        if (as_wtf8(tuple_item(ns, i)) != as_wtf8(tuple_item(os, i))) return fail();
    return VoidResult();
}

ObjResult object_get_class(VirtualMachine& vm, ObjectHeader* obj) {
    (void)vm;
    return OwnedRef::borrow(obj->cls.load(std::memory_order_acquire));
}

VoidResult object_set_class(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value) {
    if (!value) return cant_delete(vm);
    if (!is_type(value))
        return new_type_error(vm, fmt::format("__class__ must be set to a class, not '{}' object",
                                              type_short_name(value->type_obj())));
    // Other threads read the class field without a count, and may be using
    // the class it names in the instruction they are running: the field is
    // swapped by compare-and-swap (the checks hold for the class actually
    // replaced), and the replaced class is handed to the running frame and
    // then dropped only once every thread has passed a safe point.
    ObjectHeader* old = obj->cls.load(std::memory_order_acquire);
    ObjectHeader* module = vm.ctx->module_type;
    for (;;) {
        // Module subclasses may be exchanged even where an immutable type is involved, which lets
        // a module object take a custom class. The layout check below still applies to them.
        bool both_modules = type_mro_contains(old, module) && type_mro_contains(value, module);
        if (!both_modules && (type_payload(old)->has_flag(tpflags::IMMUTABLETYPE) ||
                              type_payload(value)->has_flag(tpflags::IMMUTABLETYPE)))
            return new_type_error(
                vm, "__class__ assignment only supported for mutable types or ModuleType subclasses");
        DZ_CHECK(check_layout_compatible(vm, old, value, "__class__"));
        // The count is taken before the swap, because once the pointer is published another thread
        // could replace it and release that count at once.
        incref(value);
        // On failure the call writes the class now in place into `old`, so the next round repeats
        // all the checks against that class without a separate load.
        if (obj->cls.compare_exchange_strong(old, value, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
        decref(value);  // another thread replaced the class first: check against its class
    }
    // The count the object held on its old class passes to the running frame here, so no decref of
    // `old` follows.
    hand_over_to_running_frame(&vm, old);
    g_class_assignments.fetch_add(1);
    return VoidResult();
}

// ---- X.__new__(S) ------------------------------------------------------------------------------------

VoidResult tp_new_method_check(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* s) {
    if (s != x && !type_mro_contains(s, x)) {
        std::string xn = type_short_name(x), sn = type_short_name(s);
        return new_type_error(vm, fmt::format("{}.__new__({}): {} is not a subtype of {}", xn, sn, sn, xn));
    }
    if (type_payload(s)->has_flag(tpflags::DISALLOW_INSTANTIATION))
        return new_type_error(vm, fmt::format("cannot create '{}' instances", type_slot_name(s)));
    // Finds the nearest class up the base chain that is not a heap type, or the top of the chain.
    // Its tp_new is the native constructor that knows how to lay out an instance of `s`.
    ObjectHeader* staticbase = s;
    while (type_payload(staticbase)->has_flag(tpflags::HEAPTYPE) && load_base(type_payload(staticbase)))
        staticbase = load_base(type_payload(staticbase));
    NewFunc xn = slot_get(type_payload(x)->slots.tp_new);
    NewFunc sn = slot_get(type_payload(staticbase)->slots.tp_new);
    // Refuses a constructor that would skip native setup. For a class MyInt derived from int,
    // `object.__new__(MyInt)` has int as staticbase; int's tp_new differs from object's, so the
    // message points to `int.__new__()`. The second half catches the case where just one of the
    // two is null.
    if ((xn && sn && xn != sn) || (!xn != !sn))
        return new_type_error(vm, fmt::format("{}.__new__({}) is not safe, use {}.__new__()",
                                              type_slot_name(x), type_slot_name(s),
                                              type_slot_name(staticbase)));
    return VoidResult();
}

// ---- slot records of type and object ----------------------------------------------------------------

extern const PyMethodDef kTypeMethods[];
extern const uint32_t kTypeMethodCount;

void fill_type_slots(TypeSlotRecord& r) {
    r.methods = kTypeMethods;
    r.method_count = kTypeMethodCount;
    r.tp_getattro = &type_getattro;
    r.tp_setattro = &type_setattro;
    r.tp_repr = &type_repr;
    r.tp_call = &type_call_slot;
    r.tp_new = &type_tp_new;
    r.tp_init = &type_init;
    // One function serves both operand positions, so the union is formed whether the class stands
    // left or right of `|`.
    r.as_number.nb_or = r.as_number.nb_or_right = &union_type_or;  // int | str
}

DZ_REGISTER_CLASS_SLOTS(type_type, fill_type_slots);

}  // namespace dz

// ---- calling classes ------------------------------------------------------------------------------

namespace dz {

namespace {
PyErr one_or_three(VirtualMachine& vm) { return new_type_error(vm, "type() takes 1 or 3 arguments"); }
}  // namespace

ObjResult type_call(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    uint32_t n = args.npos();
    bool kw = !args.kwargs.empty();
    if (cls == vm.ctx->type_type) {
        // `type(x)` with one argument asks for the class of x and creates nothing. The shortcut is
        // for `type` itself; a metaclass derived from it goes on to its own tp_new.
        if (n == 1 && !kw) return OwnedRef::borrow(args.args[0]->type_obj());
        if (n != 3) return one_or_three(vm);
    }
    NewFunc make = slot_get(type_payload(cls)->slots.tp_new);
    if (!make)
        return new_type_error(vm, fmt::format("cannot create '{}' instances", type_slot_name(cls)));
    // tp_new may use up its arguments, as type_tp_new does by taking them off the front, so
    // tp_init needs its own copy made beforehand. With no arguments at all the empty init_args is
    // already right and nothing is cloned.
    FuncArgs init_args;
    if (n != 0 || kw) {
        // With no tp_init and a native tp_new, the object is returned without an init step and the
        // copy is saved. A `__new__` written in Python may return an instance of a subclass that
        // does have tp_init, so that case keeps the copy.
        if (slot_get(type_payload(cls)->slots.tp_init) || make == python_new_slot() ||
            cls == vm.ctx->type_type)
            init_args = func_args_clone(args);
        else
            return make(vm, cls, args);
    }
    DZ_TRY(OwnedRef obj, make(vm, cls, args));
    ObjectHeader* ocls = obj->type_obj();
    // `__new__` may return an object of an unrelated class, which is passed back without
    // initialisation. Otherwise tp_init comes from the object's actual class, which can be a
    // subclass of `cls`.
    if (!type_mro_contains(ocls, cls)) return obj;
    InitFunc init = slot_get(type_payload(ocls)->slots.tp_init);
    if (!init) return obj;
    DZ_CHECK(init(vm, obj.get(), init_args));
    return obj;
}

ObjResult type_call_slot(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if (!is_type(cls)) {
        // Building the message can itself fail, since the repr may run Python code. The name of
        // the object's type stands in then, so the caller still gets the TypeError about the call.
        ObjResult r = object_repr(vm, cls);
        std::string shown = r.ok() ? std::string(as_wtf8(r.value())) : type_short_name(cls->type_obj());
        return new_type_error(vm, "unexpected payload for __call__ of " + shown);
    }
    return type_call(vm, cls, args);
}

ObjResult type_tp_new(VirtualMachine& vm, ObjectHeader* metatype, FuncArgs& args) {
    uint32_t n = args.npos();
    bool kw = !args.kwargs.empty();
    if (metatype == vm.ctx->type_type) {
        // The one-argument form is handled here as well as in type_call because
        // `type.__new__(type, x)` arrives without passing through type_call.
        if (n == 1 && !kw) return OwnedRef::borrow(args.args[0]->type_obj());
        if (n != 3) return one_or_three(vm);
    } else if (n != 3) {
        return new_type_error(vm, fmt::format("type.__new__() takes exactly 3 arguments ({} given)", n));
    }
    // Each call removes the first remaining argument, so these three lines must stay in the order
    // name, bases, namespace. The locals then own the values while the class is built from bare
    // pointers to them.
    OwnedRef name = args.args.take_front();
    OwnedRef bases = args.args.take_front();
    OwnedRef dict = args.args.take_front();
    ClassKwargs kwds;
    // The keywords are copied out before args.kwargs is cleared, so kwds holds its own references
    // when type_new_parts runs.
    for (auto& e : args.kwargs.entries()) kwds.emplace_back(OwnedRef::borrow(e.name), OwnedRef::borrow(e.value));
    args.kwargs.clear();
    return type_new_parts(vm, metatype, name.get(), bases.get(), dict.get(), kwds);
}

VoidResult type_init(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    (void)cls;
    uint32_t n = args.npos();
    // The class is already complete when this runs, so the arguments are only checked. Keywords
    // are accepted in the three-argument form, since type_tp_new has already passed them to class
    // creation, but not in the one-argument form.
    if (n == 3) return VoidResult();
    if (n == 1) {
        if (!args.kwargs.empty()) return new_type_error(vm, "type.__init__() takes no keyword arguments");
        return VoidResult();
    }
    return new_type_error(vm, "type.__init__() takes 1 or 3 arguments");
}

}  // namespace dz

// ---- annotations and type parameters -----------------------------------------------------------------

namespace dz {

namespace {
ObjectHeader* name_of(const char* s) { return intern_str(s); }

// The own entry `key`, unless it is a getset descriptor.
OwnedRef own_plain_entry(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* key) {
    OwnedRef v = type_own_attr_get(cls, key);
    // A getset descriptor under the key is the accessor itself and not a value stored for this
    // class, so it counts as absent.
    if (v && v->type_obj() == vm.ctx->getset_descriptor_type) return OwnedRef();
    return v;
}

bool is_callable_obj(ObjectHeader* o) { return slot_get(type_of(o)->slots.tp_call) != nullptr; }
}  // namespace

ObjResult type_get_annotate(VirtualMachine& vm, ObjectHeader* cls) {
    if (!type_payload(cls)->has_flag(tpflags::HEAPTYPE))
        return new_attribute_error(vm, fmt::format("type object '{}' has no attribute '__annotate__'",
                                                   type_short_name(cls)));
    if (OwnedRef v = type_own_attr_get(cls, name_of("__annotate__"))) return v;
    if (OwnedRef v = type_own_attr_get(cls, name_of("__annotate_func__"))) return v;
    // The first two lookups run without the lock. They are repeated here because another thread
    // may have stored a function in between, and writing None over it would lose that function.
    TypeLockSection section;
    if (OwnedRef v = type_own_attr_get(cls, name_of("__annotate__"))) return v;
    if (OwnedRef v = type_own_attr_get(cls, name_of("__annotate_func__"))) return v;
    type_modified_locked(cls);
    type_attr_store(cls, name_of("__annotate_func__"), OwnedRef::borrow(vm.ctx->none_value));
    return OwnedRef::borrow(vm.ctx->none_value);
}

VoidResult type_set_annotate(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    if (!value) return new_type_error(vm, "cannot delete __annotate__ attribute");
    if (type_payload(cls)->has_flag(tpflags::IMMUTABLETYPE))
        return immutable_error(vm, "__annotate__", type_short_name(cls));
    if (value != vm.ctx->none_value && !is_callable_obj(value))
        return new_type_error(vm, "__annotate__ must be callable or None");
    TypeLockSection section;
    type_modified_locked(cls);
    // A new function makes annotations computed by the old one stale, so the cache goes. Assigning
    // None keeps the cache, so annotations already worked out stay readable.
    if (value != vm.ctx->none_value) defer_release(type_dict_remove(cls, name_of("__annotations_cache__")));
    type_attr_store(cls, name_of("__annotate_func__"), OwnedRef::borrow(value));
    return VoidResult();
}

ObjResult type_get_annotations(VirtualMachine& vm, ObjectHeader* cls) {
    bool heap = type_payload(cls)->has_flag(tpflags::HEAPTYPE);
    auto missing = [&]() -> ObjResult {
        return new_attribute_error(vm, fmt::format("type object '{}' has no attribute '__annotations__'",
                                                   type_short_name(cls)));
    };
    // An explicit `__annotations__` entry wins over the cached result. If neither exists, the
    // annotate function is called and its result is cached.
    OwnedRef cand = own_plain_entry(vm, cls, name_of("__annotations__"));
    if (!cand) cand = type_own_attr_get(cls, name_of("__annotations_cache__"));
    if (cand) {
        if (heap || cand.get() == vm.ctx->none_value || cand->type_obj() == vm.ctx->dict_type) return cand;
        return missing();
    }
    if (!heap) return missing();
    DZ_TRY(OwnedRef annotate, type_get_annotate(vm, cls));
    OwnedRef result;
    // type_get_annotate gives None when the class has no annotate function, and that leads to an
    // empty dict instead of an error.
    if (!is_callable_obj(annotate.get())) {
        result = new_dict_object();
    } else {
        OwnedRef one = int_from_i64(1);
        // This runs Python code, so it is done before the type lock is taken. A result that is not
        // exactly a dict is refused, subclasses included, and nothing is cached in that case.
        DZ_TRY(OwnedRef r, call_one_arg(vm, annotate.get(), one.get()));
        if (r->type_obj() != vm.ctx->dict_type)
            return new_type_error(vm, fmt::format("__annotate__ returned non-dict of type '{}'",
                                                  type_short_name(r->type_obj())));
        result = std::move(r);
    }
    TypeLockSection section;
    // Another thread may have stored annotations while the function ran. The stored ones win and
    // this result is dropped, so that readers do not end up with separate dicts, where a change
    // made through one would be missing from the other.
    if (OwnedRef v = own_plain_entry(vm, cls, name_of("__annotations__"))) return v;
    if (OwnedRef v = type_own_attr_get(cls, name_of("__annotations_cache__"))) return v;
    type_modified_locked(cls);
    type_attr_store(cls, name_of("__annotations_cache__"), result.clone());
    return result;
}

VoidResult type_set_annotations(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    if (type_payload(cls)->has_flag(tpflags::IMMUTABLETYPE))
        return immutable_error(vm, "__annotations__", type_short_name(cls));
    bool absent = false;
    {
        TypeLockSection section;
        type_modified_locked(cls);
        ObjectHeader* ann = name_of("__annotations__");
        ObjectHeader* cache = name_of("__annotations_cache__");
        // The value is written where the class already keeps it: into `__annotations__` if that
        // entry exists, dropping the cache, and otherwise into the cache. Deletion clears both
        // places, and is an error only when neither held anything.
        bool has_ann = type_own_attr_contains(cls, ann);
        if (value) {
            if (has_ann) {
                type_attr_store(cls, ann, OwnedRef::borrow(value));
                defer_release(type_dict_remove(cls, cache));
            } else {
                type_attr_store(cls, cache, OwnedRef::borrow(value));
            }
        } else if (has_ann) {
            defer_release(type_dict_remove(cls, ann));
            defer_release(type_dict_remove(cls, cache));
        } else {
            OwnedRef old = type_dict_remove(cls, cache);
            absent = !old;
            defer_release(std::move(old));
        }
        // After a successful change the annotate function is removed too, or a later read could
        // compute the old annotations again. After a deletion, the next read finds no function,
        // stores None for it and returns a new empty dict.
        if (!absent) {
            defer_release(type_dict_remove(cls, name_of("__annotate_func__")));
            defer_release(type_dict_remove(cls, name_of("__annotate__")));
        }
    }
    if (absent) return new_attribute_error(vm, "__annotations__");
    return VoidResult();
}

ObjResult type_get_type_params(VirtualMachine& vm, ObjectHeader* cls) {
    // Only the class's own entry is used, so a subclass of a generic class reports an empty tuple
    // unless it has parameters of its own.
    if (OwnedRef v = own_plain_entry(vm, cls, name_of("__type_params__"))) return v;
    return OwnedRef::borrow(vm.ctx->empty_tuple);
}

VoidResult type_set_type_params(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* value) {
    if (!value) return new_type_error(vm, "cannot delete '__type_params__'");
    DZ_CHECK(check_special_type_attr(vm, cls, "__type_params__"));
    type_set_attr(cls, name_of("__type_params__"), OwnedRef::borrow(value));
    return VoidResult();
}

ObjResult type_get_text_signature(VirtualMachine& vm, ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    if (t->heap || !t->slots.doc) return OwnedRef::borrow(vm.ctx->none_value);
    std::string_view doc = t->slots.doc;
    std::string short_name = type_short_name(cls);
    if (doc.substr(0, short_name.size()) != short_name || doc.size() <= short_name.size() ||
        doc[short_name.size()] != '(')
        return OwnedRef::borrow(vm.ctx->none_value);
    size_t end = doc.find(")\n--\n\n");
    if (end == std::string_view::npos) return OwnedRef::borrow(vm.ctx->none_value);
    // Cuts from just after the name up to and including the closing parenthesis. For Foo with the
    // doc "Foo(x)\n--\n\nText", `end` is 5 and the length is 5 + 1 - 3 = 3, which gives "(x)".
    // type_get_doc strips the same prefix.
    return new_str(doc.substr(short_name.size(), end + 1 - short_name.size()));
}

}  // namespace dz

// ---- the finaliser call of deallocation -----------------------------------------------------------

#include "runtime/object/alloc.h"
#include "runtime/protocol/unraisable.h"

namespace dz {

// Returns true when the finaliser has made the object reachable again, so that deallocation must
// stop, and false when it may go on. Errors raised by the finaliser are reported here and do not
// reach the caller.
bool call_finalizer(ObjectHeader* obj) {
    VirtualMachine* vm = current_vm();
    if (!vm) return false;  // no interpreter on this thread: no Python code can run
    DelFunc del = slot_get(type_of(obj)->slots.tp_del);
    if (!del) return false;
    // Looked up before the finaliser runs and held across it, so that the report can still name
    // the method if the finaliser removes `__del__` from the class.
    OwnedRef attr = type_lookup(obj->type_obj(), vm->ctx->names.__del__);
    // The finaliser sees the object with one reference, held here; it was at
    // zero when deallocation began.
    obj->refcount.fetch_add(1, std::memory_order_relaxed);
    // Deallocation cannot fail: a finaliser (or its report) that finds no
    // memory to be called with, the object dropped while memory is
    // exhausted, is given up.
    (void)unless_out_of_memory([&] {
        VoidResult r = del(*vm, obj);
        if (r.is_err()) {
            // The report names the deallocator in its message (no object, so the
            // default hook shows it once): the __del__ found on the class, or the
            // object itself for a native class whose del slot has no __del__.
            std::optional<std::string> msg;
            ObjResult shown = object_repr(*vm, attr ? attr.get() : obj);
            if (shown.ok()) msg = "Exception ignored while calling deallocator " + std::string(as_wtf8(shown.value()));
            write_unraisable(*vm, r.take_err().take(), std::move(msg), nullptr);
        }
    });
    // fetch_sub returns the count before the subtraction. A masked value of 1 means that only the
    // temporary reference was left and the result is false; 2 means that one reference was stored
    // elsewhere and the result is true. The mask removes the flag bits that share the word with
    // the count.
    uint32_t old = obj->refcount.fetch_sub(1, std::memory_order_acq_rel);
    // Someone kept a reference: the object lives on.
    return (old & refbits::kCountMask) != 1;
}

namespace {
// The constructor installs the hook while static objects are being initialised, so no explicit
// setup call is needed. Deallocation reaches call_finalizer through that hook and not by name.
struct InstallFinalizer {
    InstallFinalizer() { set_call_del_hook(&call_finalizer); }
};
const InstallFinalizer g_install_finalizer;
}  // namespace

}  // namespace dz
