// The _copy module: copy.deepcopy's walk over the shapes most data takes,
// in one native call.
//
// walk(x, memo, pins) copies x the way the copy module's Python copiers
// would: exact lists, dicts and tuples, and instances of plain Python
// classes (see plain_class below), recursing natively into their parts.
// Anything else goes back to the copy module through what it stores in this
// module as `_setup`: the classes shared as they are, its general copier,
// copyreg's dispatch table and its table of copiers by class. The object
// goes to the table's copier for its class, else to the general one; that
// Python code comes back here for the object's parts. The memo receives the
// same entries in the same order as the Python copiers make them, and every
// original entered in the memo is appended to `pins`, which keeps it alive
// while the memo lists its id.
//
// No lock is held while Python code runs: a list or dict is copied from a
// snapshot taken in one hold of its lock, and its parts are copied after.
#include "modules/serialize/copy_module.h"

#include <atomic>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"

namespace dz {

namespace {

constexpr size_t kMaxAtomClasses = 32;

struct Walk {
    VirtualMachine& vm;
    ObjectHeader* memo;      // exact dict: id(original) -> copy
    ObjectHeader* pins;      // exact list of the originals entered in the memo
    ObjectHeader* others;    // the general Python copier: others(x, cls, memo, pins)
    ObjectHeader* copiers;   // dict: class -> Python copier(x, memo, pins)
    ObjectHeader* registry;  // copyreg.dispatch_table
    ObjectHeader* atoms[kMaxAtomClasses];
    size_t atom_count;

    bool is_atom(ObjectHeader* cls) const {
        for (size_t i = 0; i < atom_count; ++i)
            if (atoms[i] == cls) return true;
        return false;
    }
};

OwnedRef id_key(ObjectHeader* x) {
    return int_from_i64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(x)));
}

// memo[id(x)] = copy, and x pinned.
VoidResult remember(Walk& w, ObjectHeader* key, ObjectHeader* x, ObjectHeader* copy) {
    DZ_CHECK(dict_set_item(w.vm, w.memo, key, copy));
    return list_append_checked(w.vm, *list_payload(w.pins), OwnedRef::borrow(x));
}

// ---- which classes' instances are copied here --------------------------------
//
// An instance of class C is copied here when the Python path would reduce it
// the default way and rebuild it with object.__new__ and its dict: C's
// metaclass is exactly type, every class of its MRO but object is a Python
// class without __slots__, and along the MRO no class defines
// __deepcopy__, __getattr__, __setstate__, __getnewargs__,
// __getnewargs_ex__ or __abstractmethods__, nor replaces object's
// __getattribute__, __reduce_ex__, __reduce__, __getstate__ or __new__.
// The verdict on a class is kept under its version tag, which every change
// of the class or of a base replaces: a class given __deepcopy__ after its
// instances were copied is looked at again.

constexpr uint32_t kVerdictSlots = 512;
std::atomic<uint32_t> g_plain_tags[kVerdictSlots];
std::atomic<uint32_t> g_other_tags[kVerdictSlots];

bool plain_by_lookup(CoreContext& ctx, ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    if (!t->has_flag(tpflags::HAS_DICT) || t->slots.item_size != 0) return false;
    std::vector<OwnedRef> mro = type_mro_vec(cls);
    if (mro.empty() || mro.back().get() != ctx.object_type) return false;
    for (size_t i = 0; i + 1 < mro.size(); ++i) {
        PyType* m = type_payload(mro[i].get());
        if (!m->is_heap() || m->heap->slots) return false;
    }
    static ObjectHeader* const absent[] = {
        intern_str("__deepcopy__"),     intern_str("__getattr__"),     intern_str("__setstate__"),
        intern_str("__getnewargs__"),   intern_str("__getnewargs_ex__"), intern_str("__abstractmethods__"),
    };
    static ObjectHeader* const inherited[] = {
        intern_str("__getattribute__"), intern_str("__reduce_ex__"), intern_str("__reduce__"),
        intern_str("__getstate__"),     intern_str("__new__"),
    };
    for (ObjectHeader* name : absent)
        if (type_lookup(cls, name)) return false;
    for (ObjectHeader* name : inherited) {
        OwnedRef mine = type_lookup(cls, name);
        OwnedRef base = type_lookup(ctx.object_type, name);
        if (!mine || mine.get() != base.get()) return false;
    }
    return true;
}

bool plain_class(CoreContext& ctx, ObjectHeader* cls) {
    if (cls->type_obj() != ctx.type_type) return false;
    PyType* t = type_payload(cls);
    if (!t->is_heap()) return false;
    const uint32_t tag = assign_version_tag(cls);
    std::atomic<uint32_t>& plain = g_plain_tags[tag % kVerdictSlots];
    std::atomic<uint32_t>& other = g_other_tags[tag % kVerdictSlots];
    if (tag != 0) {
        if (plain.load(std::memory_order_relaxed) == tag) return true;
        if (other.load(std::memory_order_relaxed) == tag) return false;
    }
    const bool verdict = plain_by_lookup(ctx, cls);
    // Kept only when the class did not change while it was looked at.
    if (tag != 0 && t->version_tag.load(std::memory_order_acquire) == tag)
        (verdict ? plain : other).store(tag, std::memory_order_relaxed);
    return verdict;
}

// ---- the copiers ---------------------------------------------------------------

ObjResult walk_part(Walk& w, ObjectHeader* x, ObjectHeader* cls);

inline ObjResult walk(Walk& w, ObjectHeader* x) {
    ObjectHeader* cls = x->type_obj();
    if (w.is_atom(cls)) return OwnedRef::borrow(x);
    return walk_part(w, x, cls);
}

// A shallow copy, entered in the memo before any item is copied (a list
// holding itself finds it), then each item that needs one replaced by its
// copy. The copy's items are read one at a time, as code run by an item's
// copier may change the copy through the memo.
ObjResult copy_list(Walk& w, ObjectHeader* x, ObjectHeader* key) {
    std::vector<ObjectHeader*> raw;
    {
        PyList& src = *list_payload(x);
        ReadGuard g(src.lock);
        raw = src.items;
        for (ObjectHeader* p : raw) incref(p);
    }
    OwnedRef result = new_list_from_raw(std::move(raw));
    DZ_CHECK(remember(w, key, x, result.get()));
    PyList& dst = *list_payload(result.get());
    for (size_t i = 0;; ++i) {
        OwnedRef item;
        {
            ReadGuard g(dst.lock);
            if (i >= dst.items.size()) break;
            item = OwnedRef::borrow(dst.items[i]);
        }
        ObjectHeader* cls = item->type_obj();
        if (w.is_atom(cls)) continue;
        DZ_TRY(OwnedRef twin, walk_part(w, item.get(), cls));
        if (twin.get() == item.get()) continue;
        ObjectHeader* old = nullptr;
        list_write_lock(dst);
        if (i < dst.items.size()) {
            old = dst.items[i];
            dst.items[i] = twin.release();
        }
        dst.lock.unlock();
        if (!old) return new_index_error(w.vm, "list assignment index out of range");
        decref(old);
    }
    return result;
}

// As copy_list: a shallow copy in the memo first. When every key is shared
// as it is, each value that needs a copy is replaced in place (the order
// stays); otherwise the dict is refilled from the copied pairs, emptied
// first when a key was replaced by a copy.
ObjResult copy_dict(Walk& w, ObjectHeader* x, ObjectHeader* key) {
    OwnedRef result = dict_copy(x);
    DZ_CHECK(remember(w, key, x, result.get()));
    std::vector<DictEntryCopy> entries = dict_entries_vec(result.get());
    bool keys_shared = true;
    for (const DictEntryCopy& e : entries)
        if (!w.is_atom(e.key->type_obj())) {
            keys_shared = false;
            break;
        }
    if (keys_shared) {
        for (DictEntryCopy& e : entries) {
            ObjectHeader* cls = e.value->type_obj();
            if (w.is_atom(cls)) continue;
            DZ_TRY(OwnedRef twin, walk_part(w, e.value.get(), cls));
            DZ_CHECK(dict_set_item(w.vm, result.get(), e.key.get(), twin.get()));
        }
        return result;
    }
    bool rekeyed = false;
    for (DictEntryCopy& e : entries) {
        if (!w.is_atom(e.key->type_obj())) {
            DZ_TRY(OwnedRef twin, walk(w, e.key.get()));
            if (twin.get() != e.key.get()) rekeyed = true;
            e.key = std::move(twin);
        }
        if (!w.is_atom(e.value->type_obj())) {
            DZ_TRY(OwnedRef twin, walk(w, e.value.get()));
            e.value = std::move(twin);
        }
    }
    if (rekeyed) dict_clear(result.get());
    for (const DictEntryCopy& e : entries) DZ_CHECK(dict_set_item(w.vm, result.get(), e.key.get(), e.value.get()));
    return result;
}

// A tuple none of whose items needs a copy is itself; otherwise a new tuple
// of the copies, entered in the memo only then (unless copying an item has
// already copied the tuple, reached again through a list inside it).
ObjResult copy_tuple(Walk& w, ObjectHeader* x, ObjectHeader* key) {
    const size_t n = tuple_len(x);
    std::vector<OwnedRef> items;
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* item = tuple_item(x, i);
        ObjectHeader* cls = item->type_obj();
        if (w.is_atom(cls)) {
            if (!items.empty()) items.push_back(OwnedRef::borrow(item));
            continue;
        }
        DZ_TRY(OwnedRef twin, walk_part(w, item, cls));
        if (items.empty()) {
            if (twin.get() == item) continue;
            items.reserve(n);
            for (size_t j = 0; j < i; ++j) items.push_back(OwnedRef::borrow(tuple_item(x, j)));
        }
        items.push_back(std::move(twin));
    }
    if (items.empty()) return OwnedRef::borrow(x);
    DZ_TRY(OwnedRef earlier, dict_get_item(w.vm, w.memo, key));
    if (earlier) return earlier;
    OwnedRef result = new_tuple_from_vec(std::move(items));
    DZ_CHECK(remember(w, key, x, result.get()));
    return result;
}

// An instance of a plain class: a new instance of the class (what
// object.__new__ makes) entered in the memo, then its dict's deep copy
// (itself entered in the memo under the original dict's id) merged into the
// new instance's dict. Null, with nothing done, when the instance is not
// for this path after all.
ObjResult copy_instance(Walk& w, ObjectHeader* x, ObjectHeader* cls, ObjectHeader* key) {
    if (x->vtable != &PyNoPayload::vtable) return OwnedRef();
    DZ_TRY(OwnedRef registered, dict_get_item(w.vm, w.registry, cls));
    if (registered) return OwnedRef();
    OwnedRef state = object_instance_dict_opt(x);
    if (state) {
        // The Python path asks the instance for these two by getattr, which
        // finds them in its own dict too.
        static ObjectHeader* const k_deepcopy = intern_str("__deepcopy__");
        static ObjectHeader* const k_reduce_ex = intern_str("__reduce_ex__");
        if (!is_exact_dict(state.get())) return OwnedRef();
        DZ_TRY(OwnedRef own_hook, dict_get_item(w.vm, state.get(), k_deepcopy));
        DZ_TRY(OwnedRef own_reduce, dict_get_item(w.vm, state.get(), k_reduce_ex));
        if (own_hook || own_reduce) return OwnedRef();
        if (dict_len(state.get()) == 0) state = OwnedRef();
    }
    if (!state) {
        OwnedRef result = new_plain_instance(cls);
        DZ_CHECK(remember(w, key, x, result.get()));
        return result;
    }
    // Made without its dict, which it gets once the state is copied: a copy
    // of that state's layout, unless code run meanwhile gave it one (then the
    // state is merged into it, as the Python path always does).
    OwnedRef result = alloc_plain_instance(OwnedRef::borrow(cls));
    gc_track(result.get());
    DZ_CHECK(remember(w, key, x, result.get()));
    DZ_TRY(OwnedRef copied, walk_part(w, state.get(), w.vm.ctx->dict_type));
    DZ_TRY(bool any, object_is_true(w.vm, copied.get()));
    if (!any) return result;
    if (is_exact_dict(copied.get()) && object_instance_dict_install(result.get(), dict_copy(copied.get())))
        return result;
    OwnedRef target = object_instance_dict_ensure(w.vm, result.get());
    if (!target) return new_type_error(w.vm, "the copy has no instance dict");
    DZ_CHECK(dict_update_from(w.vm, target.get(), copied.get(), true));
    return result;
}

// deepcopy of x, known not to be shared as it is.
ObjResult walk_part(Walk& w, ObjectHeader* x, ObjectHeader* cls) {
    NativeNestingGuard g(w.vm);
    if (nesting_too_deep(w.vm, g)) return new_recursion_error(w.vm, "maximum recursion depth exceeded");
    OwnedRef key = id_key(x);
    DZ_TRY(OwnedRef done, dict_get_item(w.vm, w.memo, key.get()));
    if (done) return done;
    CoreContext& ctx = *w.vm.ctx;
    if (cls == ctx.list_type) return copy_list(w, x, key.get());
    if (cls == ctx.dict_type) return copy_dict(w, x, key.get());
    if (cls == ctx.tuple_type) return copy_tuple(w, x, key.get());
    if (plain_class(ctx, cls)) {
        DZ_TRY(OwnedRef copy, copy_instance(w, x, cls, key.get()));
        if (copy) return copy;
    }
    DZ_TRY(OwnedRef own, dict_get_item(w.vm, w.copiers, cls));
    if (own) {
        ObjectHeader* argv[3] = {x, w.memo, w.pins};
        return call_object(w.vm, own.get(), argv, 3);
    }
    ObjectHeader* argv[4] = {x, cls, w.memo, w.pins};
    return call_object(w.vm, w.others, argv, 4);
}

ObjResult run_walk(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* x, ObjectHeader* memo,
                   ObjectHeader* pins) {
    CoreContext& ctx = *vm.ctx;
    if (!is_exact_dict(memo)) return new_type_error(vm, "walk() needs a dict as the memo");
    if (pins->type_obj() != ctx.list_type) return new_type_error(vm, "walk() needs a list of pins");
    static ObjectHeader* const k_setup = intern_str("_setup");
    // Read from the module's dict directly: a module attribute lookup costs
    // more than the rest of a small copy's set-up.
    OwnedRef names = object_instance_dict_opt(module);
    if (!names || !is_dict(names.get())) return new_type_error(vm, "_copy has no namespace");
    DZ_TRY(OwnedRef setup, dict_get_item(vm, names.get(), k_setup));
    if (!setup) return new_type_error(vm, "_copy._setup is not set");
    ObjectHeader* s = setup.get();
    if (!is_tuple(s) || tuple_len(s) != 4 || !is_tuple(tuple_item(s, 0)) ||
        tuple_len(tuple_item(s, 0)) > kMaxAtomClasses || !is_dict(tuple_item(s, 2)) || !is_dict(tuple_item(s, 3)))
        return new_type_error(vm, "_copy._setup must be (classes, copier, dispatch table, copiers)");
    Walk w{vm, memo, pins, tuple_item(s, 1), tuple_item(s, 3), tuple_item(s, 2), {}, 0};
    ObjectHeader* atoms = tuple_item(s, 0);
    w.atom_count = tuple_len(atoms);
    for (size_t i = 0; i < w.atom_count; ++i) w.atoms[i] = tuple_item(atoms, i);
    return walk(w, x);
}

ObjResult walk_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef module = b.required();
    OwnedRef x = b.required();
    OwnedRef memo = b.required();
    OwnedRef pins = b.required();
    DZ_CHECK(b.finish());
    return run_walk(vm, module.get(), x.get(), memo.get(), pins.get());
}

ObjResult walk_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    if (nargs != 4) return nullptr;
    return run_walk(vm, args[0], args[1], args[2], args[3]);
}

const PyMethodDef kCopyMethods[] = {
    {"walk", &walk_entry, methflags::FASTCALL,
     "walk(x, memo, pins, /)\n--\n\nA deep copy of x through memo (a dict), pinning each original it enters.",
     &walk_direct},
};

}  // namespace

const PyModuleDef kCopyModuleDef = {"_copy", kCopyMethods, 1, "The native walk behind copy.deepcopy.", nullptr,
                                    nullptr};

}  // namespace dz
