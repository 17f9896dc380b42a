// The PyType payload: its record, its release, the own-attribute table, the
// small read accessors and the construction of native classes.
#include "runtime/types/type.h"

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/slot_setup.h"
#include "runtime/types/type_lock.h"
#include "runtime/types/type_services.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {
// mro[0] is the class itself and holds no reference (a class does not keep
// itself alive); every later entry is owned.
void type_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    PyType* t = payload_unchecked<PyType>(obj);
    // Traversal does not wait for a lock. When a writer holds this one, the whole group of
    // references is skipped, and the other groups are still tried.
    if (t->attrs_lock.try_lock_shared()) {
        for (auto& e : t->attrs_map.entries())
            if (e.key && !attr_value_is_lazy(e.value)) visit(e.value, ctx);
        if (t->attrs_dict) visit(t->attrs_dict.get(), ctx);
        t->attrs_lock.unlock_shared();
    }
    if (t->bases_lock.try_lock_shared()) {
        if (t->bases) visit(t->bases.get(), ctx);
        for (ObjectHeader* b : t->registered_with) visit(b, ctx);
        t->bases_lock.unlock_shared();
    }
    if (t->mro_lock.try_lock_shared()) {
        for (ObjectHeader* m : t->mro)
            if (m != obj) visit(m, ctx);
        t->mro_lock.unlock_shared();
    }
    // Visited apart from the bases tuple, `registered_with` and the MRO, because each of those
    // fields owns a reference of its own. The same base is therefore reported once per owned
    // reference.
    if (t->base) visit(t->base, ctx);
    if (t->heap) {
        if (t->heap->slots) visit(t->heap->slots.get(), ctx);
        if (t->heap->extra1) visit(t->heap->extra1.get(), ctx);
        if (t->heap->extra2) visit(t->heap->extra2.get(), ctx);
        // The specialiser's cached __init__ and __getitem__ (owned).
        for (const auto* f : {&t->heap->spec.init, &t->heap->spec.getitem})
            if (ObjectHeader* fn = f->load(std::memory_order_acquire)) visit(fn, ctx);
    }
}

// Drops one occurrence of `sub` from the subclass list of `base`.
bool drop_from_list(PyType* base, ObjectHeader* sub) {
    // The caller must not hold this lock already; `sub` is only compared, never dereferenced.
    WriteGuard g(base->subclasses_lock);
    auto& v = base->subclasses;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] == sub) {
            // Only the first match goes and the rest keep their order. A class listed twice needs
            // two calls, matching its two entries in `registered_with`.
            v.erase(v.begin() + static_cast<ptrdiff_t>(i));
            return true;
        }
    return false;
}

// Takes the class out of every subclass list it was put in; after this no
// reader can reach it through them. The classes it was registered with are
// still alive here (the record owns them) even when a collection has cleared
// them or the bases tuple already. Their references go to `out`.
void unregister_from_bases(ObjectHeader* obj, PyType* t, std::vector<ObjectHeader*>& out) {
    std::vector<ObjectHeader*> regs;
    {
        WriteGuard g(t->bases_lock);
        // The list is swapped out under `bases_lock` and walked after the lock is dropped, so this
        // thread does not hold `bases_lock` while it takes a base's `subclasses_lock`.
        regs.swap(t->registered_with);
    }
    for (ObjectHeader* b : regs) {
        drop_from_list(type_payload(b), obj);
        out.push_back(b);
    }
}

// Serves both the clear pass and the destructor. Every reference is moved out and its field
// emptied, so a second run finds nothing to give back and no reference is dropped twice. Nothing
// is released here, because a release can run code that comes back to this class while one of the
// locks is held.
void take_refs(ObjectHeader* obj, PyType* t, std::vector<ObjectHeader*>& out) {
    unregister_from_bases(obj, t, out);
    {
        WriteGuard g(t->attrs_lock);
        t->attrs_map.clear_into(out);
        if (t->attrs_dict) out.push_back(t->attrs_dict.release());
    }
    {
        WriteGuard g(t->bases_lock);
        if (t->bases) out.push_back(t->bases.release());
    }
    {
        WriteGuard g(t->mro_lock);
        for (ObjectHeader* m : t->mro)
            if (m != obj) out.push_back(m);
        // From here on `type_mro_contains` sees an empty MRO and falls back to the base chain,
        // which in turn ends at this class once `base` is nulled below.
        t->mro.clear();
    }
    {
        WriteGuard g(t->subclasses_lock);
        // These entries are not counted, so they are simply forgotten; pushing them to `out` would
        // release references this class never took.
        t->subclasses.clear();
    }
    if (t->base) {
        out.push_back(t->base);
        t->base = nullptr;
    }
    if (t->heap) {
        if (t->heap->slots) out.push_back(t->heap->slots.release());
        if (t->heap->extra1) out.push_back(t->heap->extra1.release());
        if (t->heap->extra2) out.push_back(t->heap->extra2.release());
        // Withdrawn like spec_cache_withdraw does: the function first, then
        // its version, so no reader pairs a valid version with a released one.
        SpecializationCache& spec = t->heap->spec;
        // The exchange hands each cached function to exactly one party: whoever swaps it out owns
        // the release, and later callers get null.
        for (auto* f : {&spec.init, &spec.getitem})
            if (ObjectHeader* fn = f->exchange(nullptr, std::memory_order_seq_cst)) out.push_back(fn);
        spec.init_version.store(0, std::memory_order_release);
        spec.getitem_version.store(0, std::memory_order_release);
    }
}

void type_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    // The record stays usable after a clear: `heap`, its names and the lazy slot rows remain until
    // the destructor runs.
    take_refs(obj, payload_unchecked<PyType>(obj), out);
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyType, &type_traverse, &type_clear);

PyType::~PyType() {
    // Whatever clear() left (a class released without a clear pass).
    std::vector<ObjectHeader*> rest;
    take_refs(header_of_payload(this), this, rest);
    // Deleted only after `take_refs` has read its fields. Its own destructor then finds the
    // specialisation slots null, and its members drop the name and qualified name.
    delete heap;
    heap = nullptr;
    delete[] lazy_slot_rows;
    lazy_slot_rows = nullptr;
    // Released last, when this record no longer points at any of these objects.
    drop_object_vec(rest);
}

bool split_qualified_name(std::string_view text, std::string_view& prefix,
                          std::string_view& suffix) {
    // Either half may be empty: "a." gives prefix "a" and an empty suffix, ".x" an empty prefix
    // and "x". Without a dot both outputs are left untouched. The results are views into `text`
    // and must not outlive its storage.
    size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return false;
    prefix = text.substr(0, dot);
    suffix = text.substr(dot + 1);
    return true;
}

// ---- HeapTypeExtra ------------------------------------------------------------

OwnedRef HeapTypeExtra::name_clone() const {
    // The lock spans the clone so that a concurrent rename cannot release the old string between
    // reading the pointer and taking the reference.
    MutexGuard g(name_lock);
    return name.clone();
}
OwnedRef HeapTypeExtra::qualname_clone() const {
    MutexGuard g(qualname_lock);
    return qualname.clone();
}

bool current_interp_id(uint64_t& id) {
    VirtualMachine* vm = current_vm();
    if (!vm) return false;
    // The address serves as the identity, with the context standing in when there is no
    // interpreter. `id` is written only when the result is true.
    id = reinterpret_cast<uintptr_t>(vm->interp ? static_cast<void*>(vm->interp)
                                                : static_cast<void*>(vm->ctx));
    return true;
}

// ---- own attributes -------------------------------------------------------------

namespace {
// The object a marker stands for, not yet published.
OwnedRef make_marked_attr(ObjectHeader* cls, ObjectHeader* name, ObjectHeader* marker) {
    // Row index 5 is stored as (5 << 2) | 3 = 23: the low bits are 3 and 23 >> 2 gives 5 back. A
    // method entry at 0x1000 is stored as 0x1001, and clearing bit 0 restores the address. This
    // relies on entry addresses having both low bits clear; one with bit 1 set would be taken for
    // a row index.
    uintptr_t bits = reinterpret_cast<uintptr_t>(marker);
    if ((bits & 3) == 3) {
        // Read without a lock, since the row array is set once and freed only with the class.
        const LazySlotRow& r = type_payload(cls)->lazy_slot_rows[bits >> 2];
        return new_lazy_slot_wrapper(cls, r, name);
    }
    auto* def = reinterpret_cast<const PyMethodDef*>(bits & ~uintptr_t(1));
    auto make = type_services().make_method_entry;
    // There is no value to fall back on: returning the marker itself would hand the caller a
    // tagged address as if it were an object.
    if (!make) fatal_fault("a method entry marker without the call layer");
    return make(cls, def, name);
}

OwnedRef resolve_marker(ObjectHeader* cls, ObjectHeader* name, ObjectHeader* marker) {
    PyType* t = type_payload(cls);
    // Made outside the lock (it allocates); published only while the entry
    // still holds the marker, so every reader gets one object.
    OwnedRef made = make_marked_attr(cls, name, marker);
    // Saved before the call, because `made` may have given up its reference once the swap
    // succeeds.
    ObjectHeader* raw = made.get();
    WriteGuard g(t->attrs_lock);
    // Works as a compare-and-swap on the entry. If two threads both made an object for the same
    // marker, the first swaps it in, and the second no longer finds the marker and returns the
    // first one's object.
    if (t->attrs_map.replace_if(name, marker, made)) {
        // A native class's attributes live as long as the process.
        if (!t->is_heap()) make_immortal(raw);
        return OwnedRef::borrow(raw);
    }
    // Another reader published first (or the entry was replaced).
    ObjectHeader* cur = t->attrs_map.get(name);
    if (cur && attr_value_is_lazy(cur)) fatal_fault("attribute marker replaced by another marker");
    return OwnedRef::borrow(cur);
    // `made`, the loser, is released after the lock.
}
}  // namespace

OwnedRef type_own_attr_get(ObjectHeader* cls, ObjectHeader* name) {
    PyType* t = type_payload(cls);
    if (t->attrs_tag == 0) {
        ObjectHeader* v;
        {
            ReadGuard g(t->attrs_lock);
            v = t->attrs_map.get(name);
            // The reference is taken while the lock is held, so a concurrent store cannot free the
            // value first. A missing name returns null this way too.
            if (!attr_value_is_lazy(v)) return OwnedRef::borrow(v);
        }
        // The marker may be carried out of the lock because it is plain bits, not a reference. The
        // lock must be dropped by now, since `resolve_marker` takes it for writing.
        return resolve_marker(cls, name, v);
    }
    ObjectHeader* d = t->attrs_dict.get();
    if (VirtualMachine* vm = current_vm()) {
        ObjResult r = dict_get_item(*vm, d, name);
        // A missing key is also a successful lookup, with a null value, and returns here. Only a
        // failed lookup, or a thread without an interpreter, goes on to the search by text below.
        if (r.ok()) return r.take();
    }
    std::string_view text;
    if (!as_str(name, text)) return OwnedRef();
    return dict_get_str(d, text);
}

bool type_own_attr_contains(ObjectHeader* cls, ObjectHeader* name) {
    PyType* t = type_payload(cls);
    if (t->attrs_tag == 0) {
        ReadGuard g(t->attrs_lock);
        // A marker counts as present, so asking for a name does not create its object.
        return t->attrs_map.contains(name);
    }
    return static_cast<bool>(type_own_attr_get(cls, name));
}

void type_attr_store(ObjectHeader* cls, ObjectHeader* name, OwnedRef value) {
    PyType* t = type_payload(cls);
    if (t->attrs_tag == 0) {
        // Declared outside the guarded block so that the displaced value outlives the lock and is
        // released after it.
        OwnedRef old;
        {
            WriteGuard g(t->attrs_lock);
            old = t->attrs_map.set(OwnedRef::borrow(name), std::move(value));
        }
        defer_release(std::move(old));
        return;
    }
    VirtualMachine* vm = current_vm();
    if (!vm) return;
    // Keep the displaced value alive past the store so that it is released
    // outside the type lock.
    ObjResult old = dict_get_item(*vm, t->attrs_dict.get(), name);
    VoidResult r = dict_set_item(*vm, t->attrs_dict.get(), name, value.get());
    (void)r;
    if (old.ok()) defer_release(old.take());
    // The dict was given only the raw pointer, so the reference passed in by the caller is still
    // ours to drop.
    defer_release(std::move(value));
}

void type_set_attr(ObjectHeader* cls, ObjectHeader* name, OwnedRef value) {
    // Withdrawal and store in one section: a fill cannot run between them,
    // so no entry can carry the old value under a live tag.
    TypeLockSection section;
    type_modified_locked(cls);
    type_attr_store(cls, name, std::move(value));
}

OwnedRef type_dict_remove(ObjectHeader* cls, ObjectHeader* name) {
    PyType* t = type_payload(cls);
    TypeLockSection section;
    type_modified_locked(cls);
    if (t->attrs_tag == 0) {
        // The removed value is the caller's: a marker is made first.
        OwnedRef cur = type_own_attr_get(cls, name);
        // Taken only after the lookup above, which locks `attrs_lock` itself and would deadlock
        // under this guard. That lookup has already swapped any marker for its object, so the
        // removal yields a real value. `cur` is destroyed after the guard, outside the lock.
        WriteGuard g(t->attrs_lock);
        return t->attrs_map.remove(name);
    }
    VirtualMachine* vm = current_vm();
    if (!vm) return OwnedRef();
    ObjResult old = dict_get_item(*vm, t->attrs_dict.get(), name);
    // A missing name and a failed lookup both end here with null, and the dict is not touched.
    if (!old.ok() || !old.value()) return OwnedRef();
    CallResult<bool> r = dict_del_item(*vm, t->attrs_dict.get(), name);
    (void)r;
    return old.take();
}

void type_store_attr_run(ObjectHeader* cls, const std::pair<ObjectHeader*, ObjectHeader*>* items,
                         size_t n, bool keep_present) {
    PyType* t = type_payload(cls);
    // Markers are understood only by the name map; a dict would count and release them as objects.
    if (t->attrs_tag != 0) fatal_fault("attribute run stored into a class dict");
    std::vector<ObjectHeader*> displaced;
    TypeLockSection section;
    type_modified_locked(cls);
    {
        WriteGuard g(t->attrs_lock);
        // Room for the worst case, in which every name of the run is new.
        t->attrs_map.reserve(t->attrs_map.size() + n);
        for (size_t i = 0; i < n; ++i) {
            auto [name, value] = items[i];
            bool lazy = attr_value_is_lazy(value);
            // Decides duplicates inside the run as well. For (x, A) then (x, B), with
            // `keep_present` A stays and B is released; without it B replaces A and A is released.
            // A skipped value was already handed over by the caller, so it must be released here,
            // while a skipped marker carries no reference.
            if (keep_present && t->attrs_map.contains(name)) {
                if (!lazy) displaced.push_back(value);
                continue;
            }
            // A marker is stored uncounted. A real value is adopted, which takes over the caller's
            // reference without adding one.
            OwnedRef old = lazy ? t->attrs_map.set_marker(OwnedRef::borrow(name), value)
                                : t->attrs_map.set(OwnedRef::borrow(name), OwnedRef::adopt(value));
            if (old) displaced.push_back(old.release());
        }
    }
    // The name-map lock is gone but the type-lock section is still open, hence the deferred
    // release.
    for (ObjectHeader* o : displaced) defer_release(o);
}

std::vector<std::pair<OwnedRef, OwnedRef>> type_own_attrs_snapshot(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    std::vector<std::pair<OwnedRef, OwnedRef>> out;
    // Only the map form is walked; a class of the dict form yields an empty vector.
    if (t->attrs_tag == 0) {
        std::vector<std::pair<size_t, ObjectHeader*>> marked;  // position, marker
        {
            ReadGuard g(t->attrs_lock);
            out.reserve(t->attrs_map.size());
            for (auto& e : t->attrs_map.entries()) {
                if (!e.key) continue;
                if (attr_value_is_lazy(e.value)) {
                    // The marker's place is reserved so that table order survives. For entries
                    // a=1, b=marker, c=2, the output gets three pairs, `marked` holds position 1,
                    // and the second pass fills in b.
                    marked.emplace_back(out.size(), e.value);
                    out.emplace_back(OwnedRef::borrow(e.key), OwnedRef());
                } else {
                    out.emplace_back(OwnedRef::borrow(e.key), OwnedRef::borrow(e.value));
                }
            }
        }
        // Runs after the read guard is gone, because resolving a marker takes the same lock for
        // writing.
        for (auto& [pos, marker] : marked)
            out[pos].second = resolve_marker(cls, out[pos].first.get(), marker);
        // An entry removed meanwhile is left out.
        if (!marked.empty())
            std::erase_if(out, [](const auto& kv) { return !kv.second; });
    }
    return out;
}

void type_own_attr_names_visit(ObjectHeader* cls, void (*fn)(ObjectHeader* key, void* ctx), void* ctx) {
    PyType* t = type_payload(cls);
    // For a class of the dict form `fn` is not called at all.
    if (t->attrs_tag != 0) return;
    // `fn` runs with the lock held and receives a borrowed key. It must not store, remove or
    // resolve an attribute of this class, which would need the lock for writing.
    ReadGuard g(t->attrs_lock);
    for (auto& e : t->attrs_map.entries())
        if (e.key) fn(e.key, ctx);
}

// ---- names ---------------------------------------------------------------------------

std::string type_slot_name(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    if (t->heap) {
        // A heap class whose name is unset gives an empty string, as does a native class with a
        // null name.
        OwnedRef n = t->heap->name_clone();
        if (n) return std::string(as_wtf8(n.get()));
        return std::string();
    }
    return t->slots.name ? std::string(t->slots.name) : std::string();
}

std::string type_short_name(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    // Only native names carry a module prefix. "pkg.mod.Thing" has its last dot at index 7 and
    // gives "Thing", while a heap class's name is returned whole even if it contains dots.
    if (t->heap) return type_slot_name(cls);
    std::string_view full = t->slots.name ? t->slots.name : "";
    size_t dot = full.rfind('.');
    return std::string(dot == std::string_view::npos ? full : full.substr(dot + 1));
}

// ---- bases, MRO, subclasses ---------------------------------------------------------------

OwnedRef type_bases(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    ReadGuard g(t->bases_lock);
    return t->bases.clone();
}

std::vector<OwnedRef> type_mro_vec(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    std::vector<OwnedRef> out;
    ReadGuard g(t->mro_lock);
    out.reserve(t->mro.size());
    // Every element of the result is counted, including the class itself, which its own MRO holds
    // uncounted.
    for (ObjectHeader* c : t->mro) out.push_back(OwnedRef::borrow(c));
    return out;
}

std::vector<OwnedRef> type_live_subclasses(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    std::vector<OwnedRef> out;
    ReadGuard g(t->subclasses_lock);
    out.reserve(t->subclasses.size());
    // A successful `try_incref` has already added the count, so the reference is adopted rather
    // than borrowed.
    for (ObjectHeader* s : t->subclasses)
        if (try_incref(s)) out.push_back(OwnedRef::adopt(s));
    return out;
}

bool type_has_subclass_entries(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    ReadGuard g(t->subclasses_lock);
    // Dying classes still in the list count here, so this can be true while `type_live_subclasses`
    // returns nothing.
    return !t->subclasses.empty();
}

void type_add_subclass(ObjectHeader* base, ObjectHeader* sub) {
    PyType* s = type_payload(sub);
    // The base is referenced and recorded before the class enters its list, and
    // `type_remove_subclass` undoes this in reverse order. A listed class thus has a record
    // through which it can leave the list before it is freed.
    incref(base);
    {
        WriteGuard g(s->bases_lock);
        s->registered_with.push_back(base);
    }
    PyType* b = type_payload(base);
    WriteGuard g(b->subclasses_lock);
    b->subclasses.push_back(sub);
}

void type_remove_subclass(ObjectHeader* base, ObjectHeader* sub) {
    drop_from_list(type_payload(base), sub);
    PyType* s = type_payload(sub);
    ObjectHeader* held = nullptr;
    {
        WriteGuard g(s->bases_lock);
        auto& v = s->registered_with;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == base) {
                held = v[i];
                v.erase(v.begin() + static_cast<ptrdiff_t>(i));
                break;
            }
    }
    // Released only after the lock is dropped, since this may be the last reference to the base.
    if (held) defer_release(held);
}

bool type_mro_contains(ObjectHeader* a, ObjectHeader* b) {
    // Also covers a class whose MRO has not been filled in yet.
    if (a == b) return true;
    PyType* t = type_payload(a);
    {
        ReadGuard g(t->mro_lock);
        // A filled MRO is decisive: a miss there is final and the base chain is not consulted.
        if (!t->mro.empty()) {
            for (ObjectHeader* c : t->mro)
                if (c == b) return true;
            return false;
        }
    }
    // Incomplete class: walk the base chain.
    for (ObjectHeader* c = type_base_of(t); c; c = type_base_of(type_payload(c)))
        if (c == b) return true;
    return false;
}

bool type_is_subtype(ObjectHeader* a, ObjectHeader* b) { return type_mro_contains(a, b); }

bool object_is_instance_of_type(ObjectHeader* o, ObjectHeader* cls) {
    // Uses the object's actual class; Python-level hooks such as `__instancecheck__` play no part.
    return type_mro_contains(o->type_obj(), cls);
}

OwnedRef type_lookup(ObjectHeader* cls, ObjectHeader* name) {
    // The attribute cache is used only with a current interpreter; otherwise the MRO is walked
    // directly.
    if (current_vm()) return type_lookup_cached(cls, name).value;
    return type_mro_lookup(cls, name);
}

// ---- static slot specifications ---------------------------------------------------------------

namespace {
template <class F>
inline void put_if(F& dst, F v) {
    // A null entry leaves the destination as it was, so a specification can add or replace an
    // operation but not remove an inherited one.
    if (v) slot_set(dst, v);
}
}  // namespace

void copy_slot_group(SequenceSlots& d, const SequenceSlotSpec& spec) {
    const SequenceSlots& s = spec.s;
    put_if(d.sq_length, s.sq_length);
    put_if(d.sq_concat, s.sq_concat);
    put_if(d.sq_repeat, s.sq_repeat);
    put_if(d.sq_item, s.sq_item);
    put_if(d.sq_ass_item, s.sq_ass_item);
    put_if(d.sq_contains, s.sq_contains);
    put_if(d.sq_inplace_concat, s.sq_inplace_concat);
    put_if(d.sq_inplace_repeat, s.sq_inplace_repeat);
}

void merge_slot_group3(MappingSlots& d, const MappingSlotSpec& spec) {
    put_if(d.mp_length, spec.m.mp_length);
    put_if(d.mp_subscript, spec.m.mp_subscript);
    put_if(d.mp_ass_subscript, spec.m.mp_ass_subscript);
}

namespace {
template <bool kAll>
void number_from_spec(NumberSlots& d, const NumberSlotSpec& s) {
    // With `kAll` a null entry is written too and clears the destination; without it, null entries
    // are skipped.
    auto put = [](auto& dst, auto v) {
        if (kAll || v) slot_set(dst, v);
    };
    // Both operand orders get the same function, so a specification cannot set the left and right
    // forms apart.
    put(d.nb_add, s.add), put(d.nb_add_right, s.add);
    put(d.nb_subtract, s.subtract), put(d.nb_subtract_right, s.subtract);
    put(d.nb_multiply, s.multiply), put(d.nb_multiply_right, s.multiply);
    put(d.nb_remainder, s.remainder), put(d.nb_remainder_right, s.remainder);
    put(d.nb_divmod, s.divmod), put(d.nb_divmod_right, s.divmod);
    put(d.nb_power, s.power), put(d.nb_power_right, s.power);
    put(d.nb_negative, s.negative);
    put(d.nb_positive, s.positive);
    put(d.nb_absolute, s.absolute);
    put(d.nb_bool, s.boolean);
    put(d.nb_invert, s.invert);
    put(d.nb_lshift, s.lshift), put(d.nb_lshift_right, s.lshift);
    put(d.nb_rshift, s.rshift), put(d.nb_rshift_right, s.rshift);
    put(d.nb_and, s.and_), put(d.nb_and_right, s.and_);
    put(d.nb_xor, s.xor_), put(d.nb_xor_right, s.xor_);
    put(d.nb_or, s.or_), put(d.nb_or_right, s.or_);
    put(d.nb_int, s.int_);
    put(d.nb_float, s.float_);
    put(d.nb_inplace_add, s.inplace_add);
    put(d.nb_inplace_subtract, s.inplace_subtract);
    put(d.nb_inplace_multiply, s.inplace_multiply);
    put(d.nb_inplace_remainder, s.inplace_remainder);
    put(d.nb_inplace_power, s.inplace_power);
    put(d.nb_inplace_lshift, s.inplace_lshift);
    put(d.nb_inplace_rshift, s.inplace_rshift);
    put(d.nb_inplace_and, s.inplace_and);
    put(d.nb_inplace_xor, s.inplace_xor);
    put(d.nb_inplace_or, s.inplace_or);
    put(d.nb_floor_divide, s.floor_divide), put(d.nb_floor_divide_right, s.floor_divide);
    put(d.nb_true_divide, s.true_divide), put(d.nb_true_divide_right, s.true_divide);
    put(d.nb_inplace_floor_divide, s.inplace_floor_divide);
    put(d.nb_inplace_true_divide, s.inplace_true_divide);
    put(d.nb_index, s.index);
    put(d.nb_matrix_multiply, s.matrix_multiply);
    put(d.nb_matrix_multiply_right, s.matrix_multiply);
    put(d.nb_inplace_matrix_multiply, s.inplace_matrix_multiply);
}
}  // namespace

// For a specification with only `add` set, this leaves `nb_add` and `nb_add_right` filled and
// every other entry null, whereas the override variant changes those two and keeps the rest.
void slots_init_from_spec(NumberSlots& d, const NumberSlotSpec& s) { number_from_spec<true>(d, s); }
void slots_override_from_spec(NumberSlots& d, const NumberSlotSpec& s) {
    number_from_spec<false>(d, s);
}

// ---- native classes ---------------------------------------------------------------------------

OwnedRef new_static_class(OwnedRef base, AttrMap attrs, const TypeSlotRecord& record,
                          ObjectHeader* metaclass) {
    // Inheritance below edits this copy, so the caller's record can be reused for another class.
    TypeSlotRecord r = record;
    PyType* b = base ? type_payload(base.get()) : nullptr;
    if (b) {
        uint64_t bf = b->flags();
        if (bf & tpflags::HAS_DICT) r.flags |= tpflags::HAS_DICT;
        if (bf & tpflags::HAS_WEAKREF) r.flags |= tpflags::MANAGED_WEAKREF | tpflags::HAS_WEAKREF;
        // Inherited only when the record names neither kind: a MAPPING record (0x40) over a
        // SEQUENCE base (0x20) stays 0x40, while a record with neither bit becomes 0x20. The base
        // may carry its bit in either of two places, so both are combined.
        if (!(r.flags & (tpflags::SEQUENCE | tpflags::MAPPING)))
            r.flags |= (bf | b->collection_flags.load(std::memory_order_acquire)) &
                       (tpflags::SEQUENCE | tpflags::MAPPING);
        // Zero means no size of its own: the instances are laid out with the base's payload size.
        if (r.basic_size == 0) r.basic_size = b->slots.basic_size;
    }
    // Covers a record that declares HAS_WEAKREF itself, including one without a base.
    if (r.flags & tpflags::HAS_WEAKREF) r.flags |= tpflags::MANAGED_WEAKREF;

    ObjectHeader* obj = alloc_raw(&PyType::vtable, OwnedRef::borrow(metaclass), OwnedRef());
    // The payload is raw storage until this constructor runs; no field may be touched earlier.
    PyType& t = *new (payload_unchecked<PyType>(obj)) PyType();
    t.attrs_tag = 0;
    t.attrs_map = std::move(attrs);
    t.slots = r;
    // 0x60 keeps just the sequence bit (0x20) and the mapping bit (0x40).
    if (b) t.collection_flags.store(b->collection_flags.load() & 0x60);
    std::vector<OwnedRef> bases;
    // Cloned because the original reference goes to `t.base` further down. Without a base the
    // tuple is empty.
    if (base) bases.push_back(base.clone());
    t.bases = new_tuple_from_vec(std::move(bases));
    if (b) {
        // With a single base no merging is needed: a base MRO of [B, object] gives [new, B,
        // object]. The base's MRO must already be filled in, or its ancestors would be missing
        // here.
        ReadGuard g(b->mro_lock);
        t.mro.reserve(b->mro.size() + 1);
        t.mro.push_back(obj);
        for (ObjectHeader* c : b->mro) {
            // This includes the base's own first entry, which is uncounted in the base's list but
            // is a foreign class here and must be owned.
            incref(c);
            t.mro.push_back(c);
        }
    } else {
        t.mro.push_back(obj);
    }
    // Ownership moves to the field, which keeps `b` valid for the rest of the function; `base` is
    // empty from here on.
    t.base = base.release();
    OwnedRef cls = OwnedRef::adopt(obj);
    PyType* nt = &t;
    // The flag wins even over a constructor given in the record. Otherwise a missing one is copied
    // from the base, read atomically because the base is already live.
    if (nt->slots.flags & tpflags::DISALLOW_INSTANTIATION)
        nt->slots.tp_new = nullptr;
    else if (!nt->slots.tp_new && b)
        nt->slots.tp_new = slot_get(b->slots.tp_new);
    // Done last, because it makes the class reachable by other threads through the base's subclass
    // list.
    if (nt->base) type_add_subclass(nt->base, cls.get());
    return cls;
}
}  // namespace dz

// ---- the specialisation cache of heap classes ----------------------------------------------------

namespace dz {

HeapTypeExtra::~HeapTypeExtra() {
    // Already null when the owning class went through `take_refs`; this covers a record destroyed
    // in any other way.
    xdecref(spec.init.exchange(nullptr));
    xdecref(spec.getitem.exchange(nullptr));
}

namespace {
void publish(std::atomic<ObjectHeader*>& slot, OwnedRef fn) {
    ObjectHeader* p = fn.release();
    // Must precede the exchange: a lock-free reader can pick the function up as soon as it is in
    // the slot.
    if (p) mark_deferred_free(p);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    ObjectHeader* old = slot.exchange(p, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A reader may have loaded the old pointer just before the exchange, so it cannot be freed on
    // the spot.
    if (old) defer_release(old);
}

bool store_checked(ObjectHeader* cls, uint32_t tag, OwnedRef fn, uint32_t version, bool init) {
    HeapTypeExtra* e = type_payload(cls)->heap;
    // The tag is compared inside the section. Attribute stores withdraw tags inside one as well,
    // so none can slip in between the check and the publication.
    TypeLockSection section;
    if (!e || version == 0 || type_payload(cls)->version_tag.load(std::memory_order_acquire) != tag) {
        // A rejected function is still ours to release; the cache keeps what it had.
        defer_release(std::move(fn));
        return false;
    }
    SpecializationCache& c = e->spec;
    publish(init ? c.init : c.getitem, std::move(fn));
    // The version goes in after the function, so a reader that sees the new version through an
    // acquire load also sees the function it belongs to.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    (init ? c.init_version : c.getitem_version).store(version, std::memory_order_release);
    return true;
}
}  // namespace

// Leaves the version alone; the caller must set or zero it afterwards.
void spec_cache_set_init(SpecializationCache& cache, OwnedRef fn) { publish(cache.init, std::move(fn)); }
void spec_cache_set_getitem(SpecializationCache& cache, OwnedRef fn) {
    publish(cache.getitem, std::move(fn));
}

// `tag` is only compared and `version` is what gets stored. With tag 41 and version 7, a class
// still at 41 ends up with `init_version` 7; if it has moved to 42, the call returns false.
bool spec_cache_store_init(ObjectHeader* cls, uint32_t tag, OwnedRef fn, uint32_t version) {
    return store_checked(cls, tag, std::move(fn), version, true);
}
bool spec_cache_store_getitem(ObjectHeader* cls, uint32_t tag, OwnedRef fn, uint32_t version) {
    return store_checked(cls, tag, std::move(fn), version, false);
}

void spec_cache_withdraw(SpecializationCache& cache) {
    // Between this step and the zeroing of the version, a reader can meet the old version with a
    // null function, so readers have to check the pointer too.
    spec_cache_set_init(cache, OwnedRef());
    std::atomic_thread_fence(std::memory_order_seq_cst);
    cache.init_version.store(0, std::memory_order_release);
    spec_cache_set_getitem(cache, OwnedRef());
    std::atomic_thread_fence(std::memory_order_seq_cst);
    cache.getitem_version.store(0, std::memory_order_release);
}

}  // namespace dz
