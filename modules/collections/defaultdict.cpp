// collections.defaultdict: a dict whose __missing__ stores a value made by
// a factory. The payload begins with the dict's own record and carries the
// dict's payload identifier, so every dict routine accepts the object; the
// factory sits behind a lock of its own, released before any Python code
// runs (the factory call, reprs).
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "modules/collections/deque.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"

namespace dz {

// Builds instances out of a dict record, an extra factory reference and a lock for that reference.
// A new object starts without a factory; __init__ installs one and then fills in entries through
// the dict's own update. __missing__ takes a reference to the factory, calls it and stores the
// result. Copying, pickling, repr and | read the factory through the same locked clone, and
// copying and | build their result with one shared helper. These methods check the object before
// touching the factory, because a plain dict carries the same payload identifier.
struct PyDefaultDict {
    static const ObjectVTable vtable;
    PyDict dict;  // first: the dict routines see the object as a dict
    mutable RwLock lock;
    OwnedRef factory;  // null: no factory

    PyDefaultDict() = default;
    // The lock is not carried over: the new record starts with a fresh, unlocked one. A move is
    // therefore only for a record no other thread can reach, such as the local one that
    // alloc_defaultdict hands to alloc_instance.
    PyDefaultDict(PyDefaultDict&& o) noexcept : dict(std::move(o.dict)), factory(std::move(o.factory)) {}
};

namespace {

void defaultdict_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    PyDict::vtable.traverse(obj, visit, ctx);
    auto* p = payload_unchecked<PyDefaultDict>(obj);
    // Traversal does not wait: if the shared lock cannot be had at once, the factory goes
    // unvisited in this pass, though the dict's entries were already reported.
    if (!p->lock.try_lock_shared()) return;
    if (p->factory) visit(p->factory.get(), ctx);
    p->lock.unlock_shared();
}

void defaultdict_clear_refs(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    PyDict::vtable.clear(obj, out);
    auto* p = payload_unchecked<PyDefaultDict>(obj);
    WriteGuard g(p->lock);
    // Ownership passes to the list, so no reference is dropped while the lock is held, and the
    // object is left with a null factory, which reads as None.
    if (p->factory) out.push_back(p->factory.release());
}

}  // namespace

// The dict's payload identifier with this record's size, destructor and hooks.
const ObjectVTable PyDefaultDict::vtable = {&detail::generic_drop_dealloc,
                                            &detail::default_debug,
                                            make_type_id("PyDict"),
                                            &defaultdict_traverse,
                                            &defaultdict_clear_refs,
                                            &detail::destroy_payload<PyDefaultDict>,
                                            sizeof(PyDefaultDict),
                                            alignof(PyDefaultDict),
                                            "PyDefaultDict"};

namespace {

bool is_defaultdict_object(ObjectHeader* o) {
    // The identifier alone also matches a plain dict, whose record is too small to hold a lock and
    // a factory. The size test keeps later reads inside the payload; the class test then confirms
    // the type.
    return has_payload<PyDict>(o) && o->vtable->payload_size >= sizeof(PyDefaultDict) &&
           object_is_instance_of_type(o, defaultdict_class());
}

PyDefaultDict* dd_of(ObjectHeader* o) {
    return is_defaultdict_object(o) ? payload_unchecked<PyDefaultDict>(o) : nullptr;
}

CallResult<PyDefaultDict*> defaultdict_downcast(VirtualMachine& vm, ObjectHeader* o) {
    PyDefaultDict* p = dd_of(o);
    if (!p) return new_downcast_type_error(vm, defaultdict_class(), o);
    return p;
}

OwnedRef read_factory(PyDefaultDict& p) {
    ReadGuard g(p.lock);
    // The clone is a reference of the caller's own, so the factory stays alive after the lock is
    // released even if another thread replaces default_factory meanwhile.
    return p.factory.clone();
}

// A new object of `cls` with empty storage and the given factory.
ObjResult alloc_defaultdict(VirtualMachine& vm, ObjectHeader* cls, OwnedRef factory) {
    DZ_CHECK(check_instance_class(vm, cls, defaultdict_class()));
    PyDefaultDict p;
    p.factory = std::move(factory);
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(cls), new_dict_object());
    // Tracking comes last, once the payload has been moved into the object and can be traversed.
    gc_track(obj.get());
    return obj;
}

ObjResult defaultdict_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Arguments are left to __init__. An object whose __init__ never runs simply has no factory.
    args.clear();
    return alloc_defaultdict(vm, cls, OwnedRef());
}

VoidResult defaultdict_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyDefaultDict * p, defaultdict_downcast(vm, self));
    OwnedRef factory;
    if (args.npos() > 0) {
        ObjectHeader* f = args.args[0];
        if (f != vm.ctx->none_value) {
            // This test precedes any change, so a rejected first argument leaves the object's
            // factory and entries as they were. An absent argument and None both give a null
            // factory.
            if (!slot_get(type_of(f)->slots.tp_call)) {
                args.clear();
                return new_type_error(vm, "first argument must be callable or None");
            }
            factory = OwnedRef::borrow(f);
        }
    }
    // Declared outside the locked block so that the previous factory is dropped only after the
    // lock is released; dropping it can run Python code. Calling __init__ again without arguments
    // removes the factory but keeps the entries.
    OwnedRef old;
    {
        WriteGuard g(p->lock);
        old = std::exchange(p->factory, std::move(factory));
    }
    ObjectHeader* other = args.npos() > 1 ? args.args[1] : nullptr;
    // These pairs are plain pointers into args, so args is cleared only after the update. For
    // defaultdict(list, {"a": 1}, b=2), the factory is list, other is {"a": 1} and kwargs holds
    // ("b", 2). A keyword named default_factory becomes an ordinary entry too.
    std::vector<std::pair<ObjectHeader*, ObjectHeader*>> kwargs;
    for (const auto& e : args.kwargs.entries()) kwargs.emplace_back(e.name, e.value);
    VoidResult r = dict_update_with_kwargs(vm, self, other, kwargs);
    args.clear();
    return r;
}

ObjResult defaultdict_missing(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    auto& [self, key] = pair;
    DZ_TRY(PyDefaultDict * p, defaultdict_downcast(vm, self.get()));
    OwnedRef factory = read_factory(*p);
    if (!factory) return new_key_error(vm, key.get());
    DZ_TRY(OwnedRef value, call_no_args(vm, factory.get()));
    // The factory call may itself have added this key. Setdefault semantics then keep the entry
    // already present and return it instead of the fresh value. If the factory raised, the
    // function has already returned and nothing is stored.
    return dict_setdefault(vm, self.get(), key.get(), value.get());
}

// A new exact defaultdict with `factory` and a copy of src's entries.
ObjResult defaultdict_from(VirtualMachine& vm, OwnedRef factory, ObjectHeader* src) {
    DZ_TRY(OwnedRef out, alloc_defaultdict(vm, defaultdict_class(), std::move(factory)));
    DZ_CHECK(dict_merge_dict(vm, dict_storage_of(out.get()), src, true));
    return out;
}

// A subclass instance is copied to a plain defaultdict, and its instance attributes are not
// carried over.
ObjResult defaultdict_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyDefaultDict * p, defaultdict_downcast(vm, self.get()));
    return defaultdict_from(vm, read_factory(*p), self.get());
}

ObjResult defaultdict_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyDefaultDict * p, defaultdict_downcast(vm, self.get()));
    OwnedRef factory = read_factory(*p);
    std::vector<OwnedRef> ctor;
    // Without a factory the constructor tuple stays empty, which rebuilds an object with a null
    // factory.
    if (factory) ctor.push_back(std::move(factory));
    DZ_TRY(OwnedRef items, call_method0(vm, self.get(), "items"));
    DZ_TRY(OwnedRef it, get_iter(vm, items.get()));
    std::vector<OwnedRef> parts;
    // The parts follow pickle's five-item form: class, constructor arguments, state, list items,
    // dict items. defaultdict(int, {"a": 1}) gives (defaultdict, (int,), None, None, iterator over
    // ("a", 1)). Unlike copy, this keeps the subclass.
    parts.push_back(OwnedRef::borrow(self->type_obj()));
    parts.push_back(new_tuple_from_vec(std::move(ctor)));
    parts.push_back(none_object(vm));
    parts.push_back(none_object(vm));
    parts.push_back(std::move(it));
    return new_tuple_from_vec(std::move(parts));
}

ObjResult defaultdict_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyDefaultDict* p = dd_of(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    // The factory is read once; no lock is held while reprs run.
    OwnedRef factory = read_factory(*p);
    std::string text;
    if (!factory) {
        text = "None";
    } else if (!repr_guard_enter(factory.get())) {
        // The guard refuses entry when this factory's repr is already running, for instance a
        // bound method whose own repr leads back here.
        text = "...";
    } else {
        ObjResult r = object_repr(vm, factory.get());
        // Leave the guard before the error check below: an early return with it still entered
        // would make later reprs of this factory print "...".
        repr_guard_leave(factory.get());
        DZ_TRY(OwnedRef s, std::move(r));
        text = as_wtf8(s.get());
    }
    // The dict text comes from the object itself, so the repr guard of a
    // defaultdict that contains itself stops the recursion.
    DZ_TRY(OwnedRef body, dict_repr(vm, self));
    return new_str(fmt::format("{}({}, {})", type_short_name(self->type_obj()), text, as_wtf8(body.get())));
}

// Serves both the normal and the reflected slot, so either operand may be the defaultdict. When
// both are, the left one's factory is used, even if it is null.
ObjResult defaultdict_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    OwnedRef factory;
    if (PyDefaultDict* p = dd_of(a)) {
        if (!object_is_instance_of_type(b, vm.ctx->dict_type)) return not_implemented_object(vm);
        factory = read_factory(*p);
    } else if (PyDefaultDict* q = dd_of(b)) {
        if (!has_payload<PyDict>(a)) return not_implemented_object(vm);
        factory = read_factory(*q);
    } else {
        return new_type_error(vm, fmt::format("unsupported operand type(s) for |: '{}' and '{}'",
                                              type_short_name(a->type_obj()), type_short_name(b->type_obj())));
    }
    DZ_TRY(OwnedRef out, defaultdict_from(vm, std::move(factory), a));
    // Entries of b go in last and win: {"a": 1} | defaultdict(int, {"a": 2}) copies "a": 1 first,
    // then overwrites it, giving a defaultdict with int and {"a": 2}. The result is a new object,
    // so neither operand changes.
    DZ_CHECK(dict_update_from(vm, out.get(), b, true));
    return out;
}

ObjResult default_factory_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyDefaultDict * p, defaultdict_downcast(vm, self));
    OwnedRef f = read_factory(*p);
    if (!f) return none_object(vm);
    return f;
}

VoidResult default_factory_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyDefaultDict * p, defaultdict_downcast(vm, self));
    // A null value means the attribute is being deleted. Setting None is the way to remove the
    // factory.
    if (!value) return new_type_error(vm, "can't delete attribute");
    OwnedRef fresh = value == vm.ctx->none_value ? OwnedRef() : OwnedRef::borrow(value);
    // Outlives the locked block for the same reason as in defaultdict_init.
    OwnedRef old;
    {
        WriteGuard g(p->lock);
        old = std::exchange(p->factory, std::move(fresh));
    }
    return {};
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;

const PyMethodDef kDefaultDictMethods[] = {
    {"__missing__", &defaultdict_missing, methflags::METHOD | methflags::O,
     "__missing__($self, key, /)\n--\n\n"
     "Called by __getitem__ for missing key.\n\n"
     "  if self.default_factory is None: raise KeyError((key,))\n"
     "  self[key] = value = self.default_factory()\n"
     "  return value"},
    {"__copy__", &defaultdict_copy, kNoArgs, "__copy__($self, /)\n--\n\nA shallow copy of the defaultdict."},
    {"copy", &defaultdict_copy, kNoArgs, "copy($self, /)\n--\n\nA shallow copy of the defaultdict."},
    {"__reduce__", &defaultdict_reduce, kNoArgs, "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
};

ObjectHeader* make_defaultdict_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "collections.defaultdict";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::MAPPING | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyDefaultDict);
    rec.tp_new = &defaultdict_new;
    rec.tp_init = &defaultdict_init;
    rec.tp_repr = &defaultdict_repr;
    // Instances are mutable and so unhashable, like dicts.
    rec.tp_hash = &hash_not_implemented;
    rec.as_number.nb_or = &defaultdict_or;
    rec.as_number.nb_or_right = &defaultdict_or;
    rec.methods = kDefaultDictMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kDefaultDictMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.dict_type, rec);
    add_property(cls, "__dict__", &builtin_instance_dict_get, &builtin_instance_dict_set);
    add_property(cls, "default_factory", &default_factory_get, &default_factory_set,
                 "Factory for default value called by __missing__().");
    finish_type_init(cls, "collections");
    return cls;
}

}  // namespace

ObjectHeader* defaultdict_class() {
    // Built on the first call and shared afterwards; C++ makes concurrent first calls wait for one
    // initialization. make_defaultdict_class must not call this function itself, since re-entering
    // a static's initialization is undefined.
    static ObjectHeader* const cls = make_defaultdict_class();
    return cls;
}

}  // namespace dz
