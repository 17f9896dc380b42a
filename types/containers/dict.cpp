// The dict class: construction, item access, methods, equality, repr, union.
#include "types/containers/dict.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/dict_access.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "vm/exceptions/exception.h"
#include "types/containers/dict_iter.h"
#include "types/containers/seq_common.h"
#include "types/containers/set_table.h"

namespace dz {

namespace {

// Implements the dict object on top of a lock-protected DictStorage: making instances, reading and
// writing items, merging, copying and comparing. The class slots at the end check that an object
// carries the PyDict payload and then hand over to the plain functions, which reach the storage
// unchecked. Those functions hash the key where needed, let the storage routines do the locked
// work, and turn an absent key into a default, a __missing__ call or a KeyError. Work that may
// call back into running code, such as repr, equality and merging, goes through copied references
// or a cursor instead of holding the lock across the calls.
void dict_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    DictStorage& s = dict_storage_of(obj);
    // The collector runs with the world stopped; a held writer means the
    // table is mid-change, and then nothing is visited.
    if (!s.lock.try_lock_shared()) return;
    for (const DictEntry& e : s.entries) {
        if (!e.key) continue;
        visit(e.key, ctx);
        if (e.value) visit(e.value, ctx);
    }
    s.lock.unlock_shared();
}

// The contents go into `out` instead of being released here, which leaves the moment of release to
// the caller.
void dict_clear_refs(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    dict_storage_clear_into(dict_storage_of(obj), out);
}

// Shared by all builtins namespaces. Relaxed order is enough because the number is a plain tally
// and no other data is published through it.
std::atomic<uint32_t> g_builtin_dict_events{0};

int dict_free_list() {
    // A function-local static, so the free list is registered once, on first use, when the context
    // can already supply the dict class.
    static const int index = register_free_list(global_context().dict_type, 200);
    return index;
}

}  // namespace

// Binds the two collector hooks to the payload. Subclass instances are allocated with the same
// vtable, so one traversal serves them too.
DZ_DEFINE_PAYLOAD(PyDict, &dict_traverse, &dict_clear_refs);

OwnedRef not_implemented_object(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}
bool error_is(ObjectHeader* exc, ObjectHeader* cls) { return exception_matches(exc, cls); }

std::string exception_text(VirtualMachine& vm, ObjectHeader* exc) {
    OwnedRef args = exception_args(exc);
    // A single str argument is returned as it is, because str() may dress it up: for KeyError("a")
    // this gives a, while str() would give it in quotes.
    if (args && tuple_len(args.get()) == 1 && is_str(tuple_item(args.get(), 0)))
        return std::string(as_wtf8(tuple_item(args.get(), 0)));
    ObjResult s = object_str(vm, exc);
    // When str() itself fails, its error is dropped and the caller gets an empty text.
    return s.ok() ? std::string(as_wtf8(s.value())) : std::string();
}

bool is_exact_dict(ObjectHeader* o) { return o->type_obj() == global_context().dict_type; }

// The mark affects later stores only, and it stays with the storage until new_empty_dict resets it
// on a reused object.
void dict_mark_builtins_namespace(ObjectHeader* d) {
    dict_storage_of(d).builtins_namespace.store(true, std::memory_order_relaxed);
}
void dict_count_builtins_store() { g_builtin_dict_events.fetch_add(1, std::memory_order_relaxed); }
uint32_t builtin_dict_event_count() { return g_builtin_dict_events.load(std::memory_order_relaxed); }
void reset_builtin_dict_event_count() { g_builtin_dict_events.store(0, std::memory_order_relaxed); }

OwnedRef new_instance_dict(uint8_t first_room) {
    // first_room has to be set after this call, since new_empty_dict puts it back to 0 on a reused
    // object.
    OwnedRef d = new_empty_dict();
    dict_storage_of(d.get()).first_room = first_room ? first_room : 2;  // read by insertions only, and none can come yet
    return d;
}

OwnedRef new_empty_dict() {
    // A parked object keeps its constructed payload, so no placement new is done here. Instead,
    // each field that a former life may have changed is reset by hand; a new field in the storage
    // that outlives clearing needs a reset here too.
    if (ObjectHeader* parked = free_list_pop(dict_free_list())) {
        // Its clear entry left the storage empty with 8 free slots.
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        DictStorage& s = dict_storage_of(parked);
        s.keys_version.store(0, std::memory_order_relaxed);
        // Without this, a dict that was once a builtins namespace would go on counting stores as
        // an ordinary dict.
        s.builtins_namespace.store(false, std::memory_order_relaxed);
        s.first_room = 0;
        s.lock.disable_marked_reads();  // a namespace before, an ordinary dict now
        // Tracking comes last, so the collector meets the object only once its state has been
        // reset.
        gc_track(parked);
        return OwnedRef::adopt(parked);
    }
    ObjectHeader* obj =
        alloc_raw(&PyDict::vtable, OwnedRef::borrow(global_context().dict_type), OwnedRef());
    new (payload_unchecked<PyDict>(obj)) PyDict();
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

OwnedRef new_dict_from_storage(DictStorage&& s) {
    ObjectHeader* obj =
        alloc_raw(&PyDict::vtable, OwnedRef::borrow(global_context().dict_type), OwnedRef());
    new (payload_unchecked<PyDict>(obj)) PyDict();
    // The default-built storage is destroyed and the given one move-constructed in its place.
    // Between the two steps there is no valid storage, which is why the object is tracked only
    // afterwards.
    DictStorage& d = payload_unchecked<PyDict>(obj)->storage;
    d.~DictStorage();
    new (&d) DictStorage(std::move(s));
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

ObjResult dict_new_instance(VirtualMachine& vm, ObjectHeader* cls) {
    ObjectHeader* dict_cls = vm.ctx->dict_type;
    // Runs before any allocation, so a class that fails the check leaves nothing to undo.
    DZ_CHECK(check_instance_class(vm, cls, dict_cls));
    // Only the exact class may use the free list, whose objects are typed as dict_type; a subclass
    // instance is allocated below with its own class.
    if (cls == dict_cls) return new_empty_dict();
    ObjectHeader* obj = alloc_raw(&PyDict::vtable, OwnedRef::borrow(cls), OwnedRef());
    new (payload_unchecked<PyDict>(obj)) PyDict();
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

// ---- item access ---------------------------------------------------------------------

ObjResult dict_subscript(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    // Three outcomes are kept apart: an error from hashing or comparing the key is passed on, a
    // found value is returned, and a null reference means the key is absent.
    DZ_TRY(OwnedRef v, dict_lookup_hashed(vm, dict_storage_of(d), key));
    if (v) return v;
    // A null result without an error means that no __missing__ supplied a value, so the KeyError
    // follows. A __missing__ that raises has its own error passed on.
    DZ_TRY(OwnedRef missing, dict_call_missing(vm, d, key));
    if (missing) return missing;
    return new_key_error(vm, key);
}

VoidResult dict_ass_subscript(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key,
                              ObjectHeader* value) {
    DictStorage& s = dict_storage_of(d);
    // Hashing comes first for both storing and deleting, so an unhashable key fails before the
    // storage is touched, even if the dict is empty.
    DZ_TRY(int64_t h, dict_key_hash(vm, key));
    if (value) {
        DZ_TRY(OwnedRef old, dict_store(vm, s, key, h, value));
        // Reached only after a successful store; deletions are not counted.
        dict_note_store(d);
        return VoidResult();
    }
    DZ_TRY(bool removed, dict_remove_hashed(vm, s, key, h, nullptr));
    if (!removed) return new_key_error(vm, key);
    return VoidResult();
}

CallResult<bool> dict_contains_key(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    return dict_storage_contains(vm, dict_storage_of(d), key);
}

ObjResult dict_get(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key, ObjectHeader* dflt) {
    // Unlike dict_subscript, this does not consult __missing__: an absent key gives the default
    // even in a subclass that defines it.
    DZ_TRY(OwnedRef v, dict_lookup_hashed(vm, dict_storage_of(d), key));
    if (v) return v;
    return OwnedRef::borrow(dflt ? dflt : vm.ctx->none_value);
}

ObjResult dict_setdefault(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key,
                          ObjectHeader* dflt) {
    DZ_TRY(int64_t h, dict_key_hash(vm, key));
    // Lookup and insertion are one storage call, not a get followed by a set, which would let
    // another thread insert in between.
    return dict_setdefault_hashed(vm, dict_storage_of(d), key, h,
                                  dflt ? dflt : vm.ctx->none_value);
}

ObjResult dict_pop(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key, ObjectHeader* dflt) {
    // The key is hashed even when a default was given, so pop([], None) raises TypeError instead
    // of returning the default.
    DZ_TRY(int64_t h, dict_key_hash(vm, key));
    OwnedRef v;
    DZ_TRY(bool removed, dict_remove_hashed(vm, dict_storage_of(d), key, h, &v));
    if (removed) return v;
    // A default of None is a real object and is returned; only a null pointer leads to the
    // KeyError.
    if (dflt) return OwnedRef::borrow(dflt);
    return new_key_error(vm, key);
}

ObjResult dict_popitem(VirtualMachine& vm, ObjectHeader* d) {
    OwnedRef k, v;
    if (!dict_pop_last(dict_storage_of(d), k, v)) {
        OwnedRef msg = new_str("popitem(): dictionary is empty");
        // new_key_error takes the key object, so the message has to be made into a str object
        // first.
        return new_key_error(vm, msg.get());
    }
    return new_tuple_pair(std::move(k), std::move(v));
}

OwnedRef dict_copy(ObjectHeader* d) {
    DictStorage copy;
    // The copy is built in a local storage that no other thread can see, then wrapped. The result
    // is an exact dict even when `d` is a subclass instance.
    dict_copy_into(dict_storage_of(d), copy);
    return new_dict_from_storage(std::move(copy));
}

void dict_clear(ObjectHeader* d) { dict_storage_clear(dict_storage_of(d)); }

ObjResult dict_sizeof(VirtualMachine&, ObjectHeader* d) {
    DictSize sz = dict_storage_shape(dict_storage_of(d));
    // Computed from the two table sizes, not measured: with 8 index slots and 5 entry slots the
    // result is 112 + 64 + 120 = 296.
    return int_from_i64(112 + 8 * int64_t(sz.indices_size) + 24 * int64_t(sz.entries_size));
}

// ---- merging -------------------------------------------------------------------------

VoidResult dict_merge_dict(VirtualMachine& vm, DictStorage& target, ObjectHeader* src,
                           bool override_existing) {
    // The source is read in one hold of its lock, so a change another thread
    // makes meanwhile is either wholly in the copy or not at all, and is no
    // error. A change is reported only when a key comparison called out,
    // since only then can code run by the merge itself have made it.
    DictSize before;
    // `before` is filled in the same lock hold as the copy, so it describes exactly the state the
    // entries came from. The copies own their references, so a comparison that removes a key from
    // the source cannot free an entry still to be merged.
    std::vector<DictEntryCopy> entries = dict_entries_vec(src, &before);
    bool called_out = false;
    for (DictEntryCopy& e : entries) {
        if (override_existing) {
            // The stored hash is reused, so a key's __hash__ does not run again during the merge.
            DZ_TRY(OwnedRef old, dict_store(vm, target, e.key.get(), e.hash, e.value.get(), &called_out));
        } else {
            DZ_CHECK(dict_insert_if_absent(vm, target, e.key.get(), e.hash, e.value.get(), &called_out));
        }
    }
    // Checked after the loop, so the target already holds the merged entries when this error is
    // returned; nothing is rolled back.
    if (called_out && !(dict_storage_shape(dict_storage_of(src)) == before))
        return new_runtime_error(vm, "dict mutated during update");
    return VoidResult();
}

namespace {

VoidResult store_pair(VirtualMachine& vm, DictStorage& s, ObjectHeader* k, ObjectHeader* v,
                      bool override_existing) {
    // These keys come from arbitrary objects, so there is no stored hash to reuse as in
    // dict_merge_dict.
    DZ_TRY(int64_t h, object_hash(vm, k));
    if (override_existing) {
        DZ_TRY(OwnedRef old, dict_store(vm, s, k, h, v));
    } else {
        DZ_CHECK(dict_insert_if_absent(vm, s, k, h, v));
    }
    return VoidResult();
}

VoidResult merge_from_keys(VirtualMachine& vm, DictStorage& s, ObjectHeader* other,
                           ObjectHeader* keys_method, bool override_existing) {
    DZ_TRY(OwnedRef keys, call_no_args(vm, keys_method));
    DZ_TRY(OwnedRef it, get_iter(vm, keys.get()));
    for (;;) {
        DZ_TRY(OwnedRef k, iter_next(vm, it.get()));
        if (!k) return VoidResult();
        // The value is fetched through the source's own item access, so an overridden __getitem__
        // decides what is stored. Each pair is stored before the next key is asked for, and an
        // error leaves the earlier pairs in place.
        DZ_TRY(OwnedRef v, get_item_obj(vm, other, k.get()));
        DZ_CHECK(store_pair(vm, s, k.get(), v.get(), override_existing));
    }
}

VoidResult merge_from_pairs(VirtualMachine& vm, DictStorage& s, ObjectHeader* seq,
                            bool override_existing) {
    DZ_TRY(OwnedRef it, get_iter(vm, seq));
    for (int64_t i = 0;; ++i) {
        DZ_TRY(OwnedRef elem, iter_next(vm, it.get()));
        if (!elem) return VoidResult();
        ObjResult eit = get_iter(vm, elem.get());
        if (eit.is_err()) {
            PyErr err = eit.take_err();
            // Only a TypeError is reworded; other errors raised by the element's __iter__ reach
            // the caller unchanged.
            if (!error_is(err.get(), vm.ctx->exc_TypeError)) return err;
            // A plain "object is not iterable" with a note naming the
            // element; a failing add_note wins, chained to it.
            PyErr plain = new_type_error(vm, "object is not iterable");
            OwnedRef note = new_str(fmt::format(
                "Cannot convert dictionary update sequence element #{} to a sequence", i));
            ObjectHeader* arg = note.get();
            ObjResult added = call_method_by_name(vm, plain.get(), "add_note", &arg, 1);
            if (added.is_err()) {
                PyErr second = added.take_err();
                OwnedRef first = std::move(plain).take();
                (void)set_attr_str(vm, second.get(), "__context__", first.get());
                return second;
            }
            return plain;
        }
        OwnedRef pair_it = eit.take();
        OwnedRef items[2];
        int64_t n = 0;
        for (;;) {
            DZ_TRY(OwnedRef x, iter_next(vm, pair_it.get()));
            if (!x) break;
            // Only the first two items are kept, but counting goes on so that the message can give
            // the real length. For ["ab", "cde"], element #0 stores a: b, then element #1 fails
            // with length 3, and a: b stays in the dict.
            if (n < 2) items[n] = std::move(x);
            ++n;
        }
        if (n != 2)
            return new_value_error(
                vm, fmt::format("dictionary update sequence element #{} has length {}; 2 is "
                                "required",
                                i, n));
        DZ_CHECK(store_pair(vm, s, items[0].get(), items[1].get(), override_existing));
    }
}

}  // namespace

VoidResult dict_update_from(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* other,
                            bool override_existing) {
    DictStorage& s = dict_storage_of(d);
    // A dict read through dict's own keys() and __getitem__ is copied
    // straight from its storage.
    if (dict_reads_natively(vm, other)) return dict_merge_dict(vm, s, other, override_existing);
    // Exact tuples and lists have no keys attribute: pairs at once.
    ObjectHeader* ocls = other->type_obj();
    // The test is for the exact classes, since a subclass of list or tuple may define keys and has
    // to take the lookup below.
    if (ocls == vm.ctx->tuple_type || ocls == vm.ctx->list_type)
        return merge_from_pairs(vm, s, other, override_existing);
    static ObjectHeader* const k_keys = intern_str("keys");
    // Null means that there is no such attribute, and the object is then read as pairs. An error
    // raised while looking it up is passed on, not taken as absence.
    DZ_TRY(OwnedRef keys, get_attribute_opt(vm, other, k_keys));
    if (keys) return merge_from_keys(vm, s, other, keys.get(), override_existing);
    return merge_from_pairs(vm, s, other, override_existing);
}

VoidResult dict_update_with_kwargs(
    VirtualMachine& vm, ObjectHeader* d, ObjectHeader* other,
    const std::vector<std::pair<ObjectHeader*, ObjectHeader*>>& kwargs) {
    // The positional source goes first so that keywords win: dict({"a": 1}, a=2) ends with a as 2.
    if (other) DZ_CHECK(dict_update_from(vm, d, other, true));
    for (const auto& [name, value] : kwargs)
        DZ_CHECK(store_pair(vm, dict_storage_of(d), name, value, true));
    return VoidResult();
}

ObjResult dict_from_object(VirtualMachine& vm, ObjectHeader* x) {
    OwnedRef d = new_empty_dict();
    DZ_CHECK(dict_update_from(vm, d.get(), x, true));
    return d;
}

ObjResult dict_fromkeys(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* iterable,
                        ObjectHeader* value) {
    if (!value) value = vm.ctx->none_value;
    // The iterator is made before the class is called, so a non-iterable argument fails without
    // running a subclass constructor. The bulk paths below leave it unused.
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    // dict() with no arguments is a new empty exact dict; other classes are called.
    OwnedRef result;
    if (cls == vm.ctx->dict_type) {
        result = new_empty_dict();
    } else {
        DZ_TRY(OwnedRef made, call_no_args(vm, cls));
        result = std::move(made);
    }
    ObjectHeader* r = result.get();
    // Tests the object that was made, not `cls`, because a class call may return something else.
    // Only an exact dict may be written straight to storage; anything else must go through its own
    // __setitem__.
    if (is_exact_dict(r)) {
        DictStorage& dst = dict_storage_of(r);
        // An exact dict, a set or a frozenset: keys with their stored hashes,
        // collected in one lock hold.
        std::vector<KeyHash> keys;
        if (set_like_entries(vm, iterable, keys)) {
            for (auto& [k, h] : keys) {
                DZ_TRY(OwnedRef old, dict_store(vm, dst, k.get(), h, value));
            }
            return result;
        }
        // The dict views and deques: one copy under the container's lock.
        std::vector<OwnedRef> items;
        // False sends the iterable to the general loop, which uses the iterator made at the start.
        // The copied keys carry no hashes, so each is hashed here, outside the container's lock.
        if (snapshot_iteration(vm, iterable, items)) {
            for (OwnedRef& k : items) {
                DZ_TRY(int64_t h, object_hash(vm, k.get()));
                DZ_TRY(OwnedRef old, dict_store(vm, dst, k.get(), h, value));
            }
            return result;
        }
        for (;;) {
            DZ_TRY(OwnedRef k, iter_next(vm, it.get()));
            if (!k) return result;
            DZ_TRY(int64_t h, object_hash(vm, k.get()));
            DZ_TRY(OwnedRef old, dict_store(vm, dst, k.get(), h, value));
        }
    }
    for (;;) {
        DZ_TRY(OwnedRef k, iter_next(vm, it.get()));
        if (!k) return result;
        // Generic assignment, so a subclass that overrides __setitem__ sees each key.
        DZ_CHECK(set_item(vm, r, k.get(), value));
    }
}

// ---- snapshots ------------------------------------------------------------------------

namespace {
template <class F>
std::vector<OwnedRef> snapshot(ObjectHeader* d, F&& make) {
    std::vector<OwnedRef> out;
    DictStorage& s = dict_storage_of(d);
    // References are taken by `make` while the lock is held. Without it, another thread could drop
    // an entry between reading its pointer and taking the reference.
    ReadGuard g(s.lock);
    if (s.used == 0) return out;
    out.reserve(s.used);
    // An entry with a null key is a hole and not a live pair, so the result can be shorter than
    // the entry table.
    for (const DictEntry& e : s.entries)
        if (e.key) out.push_back(make(e));
    return out;
}
}  // namespace

std::vector<DictEntryCopy> dict_entries_vec(ObjectHeader* d, DictSize* shape) {
    std::vector<DictEntryCopy> out;
    DictStorage& s = dict_storage_of(d);
    ReadGuard g(s.lock);
    // Read inside the same hold as the entries, because dict_merge_dict later compares it with the
    // source's current shape.
    if (shape) *shape = s.shape();
    out.reserve(s.used);
    for (const DictEntry& e : s.entries)
        if (e.key) out.push_back(DictEntryCopy{OwnedRef::borrow(e.key), OwnedRef::borrow(e.value), e.hash});
    return out;
}

bool dict_iterates_natively(VirtualMachine& vm, ObjectHeader* o) {
    ObjectHeader* cls = o->type_obj();
    if (cls == vm.ctx->dict_type) return true;
    // Must precede any reading of `o` as a dict: other classes have no DictStorage behind them.
    if (!has_payload<PyDict>(o)) return false;
    // A subclass that keeps dict's __iter__ has the same function in its slot, so comparing the
    // two pointers is enough.
    return slot_get(type_payload(cls)->slots.tp_iter) ==
           slot_get(type_payload(vm.ctx->dict_type)->slots.tp_iter);
}

bool dict_reads_natively(VirtualMachine& vm, ObjectHeader* o) {
    ObjectHeader* cls = o->type_obj();
    if (cls == vm.ctx->dict_type) return true;
    if (!dict_iterates_natively(vm, o)) return false;
    // Compared as attributes: a subclass reaches dict's own __getitem__
    // through the generic slot, so its slot entry tells nothing.
    static ObjectHeader* const k_keys = intern_str("keys");
    static ObjectHeader* const k_getitem = intern_str("__getitem__");
    for (ObjectHeader* name : {k_keys, k_getitem}) {
        OwnedRef own = type_lookup(cls, name);
        OwnedRef base = type_lookup(vm.ctx->dict_type, name);
        // An inherited attribute is the very object found on dict, so identity shows that it was
        // not overridden. A subclass redefining just __getitem__ passes for keys, fails here on
        // the second name, and is then merged through its own methods.
        if (!own || own.get() != base.get()) return false;
    }
    return true;
}

std::vector<OwnedRef> dict_keys_vec(ObjectHeader* d) {
    return snapshot(d, [](const DictEntry& e) { return OwnedRef::borrow(e.key); });
}
std::vector<OwnedRef> dict_values_vec(ObjectHeader* d) {
    return snapshot(d, [](const DictEntry& e) { return OwnedRef::borrow(e.value); });
}
std::vector<OwnedRef> dict_items_vec(ObjectHeader* d) {
    // Pairs are taken under the lock; the tuples are made after it.
    std::vector<std::pair<OwnedRef, OwnedRef>> pairs;
    {
        DictStorage& s = dict_storage_of(d);
        ReadGuard g(s.lock);
        pairs.reserve(s.used);
        for (const DictEntry& e : s.entries)
            if (e.key) pairs.emplace_back(OwnedRef::borrow(e.key), OwnedRef::borrow(e.value));
    }
    std::vector<OwnedRef> out;
    out.reserve(pairs.size());
    for (auto& [k, v] : pairs) out.push_back(new_tuple_pair(std::move(k), std::move(v)));
    return out;
}

bool dict_next(ObjectHeader* d, uint32_t& pos, OwnedRef& key, OwnedRef& value) {
    return dict_next_entry(dict_storage_of(d), pos, &key, &value);
}

// ---- equality, repr, union ---------------------------------------------------------------

ObjResult dict_value_for_compare(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key, int64_t hash) {
    // The given hash serves only the exact dict; the subclass path gets the key alone.
    if (is_exact_dict(d)) return dict_lookup_eq(vm, dict_storage_of(d), key, hash);
    return mapping_get_opt(vm, d, key);
}

CallResult<bool> dict_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // A dict equals itself without its values being compared.
    if (a == b) return true;
    DictStorage& sa = dict_storage_of(a);
    DictStorage& sb = dict_storage_of(b);
    if (dict_storage_len(sa) != dict_storage_len(sb)) return false;
    // Read the lengths again: the shorter dict is walked, the right one when
    // they are still equal.
    const bool walk_a = dict_storage_len(sa) < dict_storage_len(sb);
    ObjectHeader* other = walk_a ? b : a;
    uint32_t pos = 0;
    // The cursor hands out owned references, so the current pair stays alive even if an __eq__
    // removes it from the dict.
    OwnedRef k, wv;
    int64_t h = 0;
    while (dict_next_entry(walk_a ? sa : sb, pos, &k, &wv, &h)) {
        DZ_TRY(OwnedRef ov, dict_value_for_compare(vm, other, k.get(), h));
        if (!ov) return false;
        // The same object counts as equal without calling __eq__, so two dicts sharing one NaN
        // object can be equal.
        if (ov.get() == wv.get()) continue;
        // The left operand's value stays on the left of ==.
        DZ_TRY(bool eq, walk_a ? objects_equal(vm, wv.get(), ov.get()) : objects_equal(vm, ov.get(), wv.get()));
        if (!eq) return false;
    }
    // An entry added to or removed from either dict while a value's __eq__
    // ran leaves them unequal now.
    return dict_storage_len(sa) == dict_storage_len(sb);
}

ObjResult dict_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                           PyComparisonOp op) {
    // The payload test lets subclass instances compare with plain dicts. Ordering operators get
    // NotImplemented, which leaves the other operand or the interpreter to answer.
    if (!has_payload<PyDict>(a) || !has_payload<PyDict>(b) ||
        (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return not_implemented_object(vm);
    DZ_TRY(bool eq, dict_equal(vm, a, b));
    return bool_object(vm, op == PyComparisonOp::Equal ? eq : !eq);
}

ObjResult dict_repr(VirtualMachine& vm, ObjectHeader* d) {
    if (!has_payload<PyDict>(d)) return new_type_error(vm, "unexpected payload for __repr__");
    // Stops endless recursion: a dict holding itself under key 1 shows as {1: {...}}. Once
    // entered, the guard has to be left on every way out, or later calls on this thread would show
    // the dict as {...}.
    if (!repr_guard_enter(d)) return new_str("{...}");
    std::string out = "{";
    uint32_t pos = 0;
    OwnedRef k, v;
    bool first = true;
    while (dict_next_entry(dict_storage_of(d), pos, &k, &v)) {
        if (!first) out += ", ";
        first = false;
        ObjResult kr = object_repr(vm, k.get());
        if (kr.is_err()) {
            repr_guard_leave(d);
            return kr.take_err();
        }
        out += as_wtf8(kr.value());
        out += ": ";
        ObjResult vr = object_repr(vm, v.get());
        if (vr.is_err()) {
            repr_guard_leave(d);
            return vr.take_err();
        }
        out += as_wtf8(vr.value());
    }
    repr_guard_leave(d);
    out += "}";
    return str_object_from_wtf8(std::move(out));
}

ObjResult dict_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    if (!has_payload<PyDict>(a) || !has_payload<PyDict>(b)) return not_implemented_object(vm);
    DictStorage copy;
    // Merging works on a private copy, so `a` stays unchanged and a failed merge leaves no trace.
    // Values from `b` win for shared keys, and the result is an exact dict even for subclass
    // operands.
    dict_copy_into(dict_storage_of(a), copy);
    DZ_CHECK(dict_merge_dict(vm, copy, b, true));
    return new_dict_from_storage(std::move(copy));
}

ObjResult dict_ior(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    if (!has_payload<PyDict>(a)) return not_implemented_object(vm);
    // The right side may be any mapping or iterable of pairs, whereas dict_or demands two dicts.
    // The same object is returned, as in-place operators require.
    DZ_CHECK(dict_update_from(vm, a, b, true));
    return OwnedRef::borrow(a);
}

}  // namespace dz

// ---- the class's slot record ----------------------------------------------------------

namespace dz {
namespace {

// Returns from the enclosing function, which must have `vm` in scope, and `slot` must be a string
// literal because it is joined to the message. The check is needed since dict_storage_of would
// read any object's payload as a dict.
#define DZ_DICT_SELF(obj, slot)                                                   \
    if (!has_payload<PyDict>(obj)) return new_type_error(vm, "unexpected payload for " slot)

CallResult<int64_t> dict_slot_len(VirtualMachine& vm, ObjectHeader* d) {
    DZ_DICT_SELF(d, "__len__");
    return int64_t(dict_storage_len(dict_storage_of(d)));
}

ObjResult dict_slot_subscript(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    DZ_DICT_SELF(d, "__getitem__");
    return dict_subscript(vm, d, key);
}

VoidResult dict_slot_ass_subscript(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key,
                                   ObjectHeader* value) {
    DZ_DICT_SELF(d, "__setitem__");
    return dict_ass_subscript(vm, d, key, value);
}

CallResult<bool> dict_slot_contains(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    DZ_DICT_SELF(d, "__contains__");
    return dict_contains_key(vm, d, key);
}

ObjResult dict_slot_iter(VirtualMachine& vm, ObjectHeader* d) {
    DZ_DICT_SELF(d, "__iter__");
    // dict_iterates_natively compares the slot holding this function to tell whether a subclass
    // still iterates as dict does.
    return new_dict_iterator(vm, d, DictIterKind::Keys, false);
}

ObjResult dict_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs&) {
    // The arguments are ignored here; filling the new dict is the work of tp_init.
    return dict_new_instance(vm, cls);
}

#undef DZ_DICT_SELF

}  // namespace

void fill_dict_slots(TypeSlotRecord& r) {
    r.name = "dict";
    // MAPPING lets instances match mapping patterns, BASETYPE allows subclassing, IMMUTABLETYPE
    // forbids changing the class's attributes, and MATCH_SELF makes `case dict(x)` bind x to the
    // whole object.
    r.flags |= tpflags::MAPPING | tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::MATCH_SELF;
    r.doc =
        "dict() -> new empty dictionary\n"
        "dict(mapping) -> new dictionary initialized from a mapping object's\n"
        "    (key, value) pairs\n"
        "dict(iterable) -> new dictionary initialized as if via:\n"
        "    d = {}\n"
        "    for k, v in iterable:\n"
        "        d[k] = v\n"
        "dict(**kwargs) -> new dictionary initialized with the name=value pairs\n"
        "    in the keyword argument list.  For example:  dict(one=1, two=2)";
    r.as_mapping.mp_length = &dict_slot_len;
    r.as_mapping.mp_subscript = &dict_slot_subscript;
    // One slot serves both assignment and deletion, told apart by a null value.
    r.as_mapping.mp_ass_subscript = &dict_slot_ass_subscript;
    r.as_sequence.sq_contains = &dict_slot_contains;
    r.as_number.nb_or = &dict_or;
    r.as_number.nb_or_right = &dict_or;
    r.as_number.nb_inplace_or = &dict_ior;
    // Dicts compare by changeable contents, so they offer no hash and cannot be dict keys
    // themselves.
    r.tp_hash = &hash_not_implemented;
    r.tp_richcompare = &dict_richcompare;
    r.tp_iter = &dict_slot_iter;
    r.tp_repr = &dict_repr;
    r.tp_new = &dict_slot_new;
    r.tp_init = &dict_slot_init;
    r.methods = kDictMethods;
    // Must match the table set just above, since the array pointer alone does not carry its
    // length.
    r.method_count = kDictMethodCount;
}

}  // namespace dz

namespace dz {
DZ_REGISTER_CLASS_SLOTS(dict_type, fill_dict_slots);
}  // namespace dz
