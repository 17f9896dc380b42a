// The set and frozenset classes: construction, mutation, algebra,
// comparison, repr, hashing and the set iterator.
#include "types/containers/set.h"

#include <fmt/format.h>

#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"

namespace dz {

namespace {

// The keys of a set's table, when its lock can be taken for reading without
// waiting (a table being written is skipped this time).
void table_traverse(SetTable* t, VisitFn visit, void* ctx) {
    if (!t || !t->storage.lock.try_lock_shared()) return;
    // Entries without a key are skipped, as the entry array can hold empty slots between live
    // keys.
    for (const DictEntry& e : t->storage.entries)
        if (e.key) visit(e.key, ctx);
    t->storage.lock.unlock_shared();
}

void set_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    // The payload is fetched without a type check, so this function may only sit in the vtable of
    // the matching payload type.
    table_traverse(payload_unchecked<PySet>(obj)->table, visit, ctx);
}

// Moves every key out under the table's write lock; the set stays a valid
// empty set.
void set_clear_refs(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    // The keys are handed to `out` instead of being released here: dropping a last reference can
    // run code that comes back to this very set while its lock is held.
    if (SetTable* t = payload_unchecked<PySet>(obj)->table) dict_storage_clear_into(t->storage, out);
}

void frozenset_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    table_traverse(payload_unchecked<PyFrozenSet>(obj)->table, visit, ctx);
}

void set_iter_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    PySetIterator* p = payload_unchecked<PySetIterator>(obj);
    traverse_walked(p->mu, p->set, visit, ctx);
}

// Exhausts the iterator.
void set_iter_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    PySetIterator* p = payload_unchecked<PySetIterator>(obj);
    clear_walked(p->mu, p->set, out);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PySet, &set_traverse, &set_clear_refs);
namespace {
// "[PyObject PyFrozenSet {<each element's debug form>, ...}]"; the elements are
// taken under the table's read lock and printed after it is released.
void frozenset_debug(ObjectHeader* obj, std::string& out) {
    // The snapshot owns a reference to each key, so the elements stay alive while their debug
    // functions run without the lock.
    std::vector<OwnedRef> keys = set_keys_snapshot(payload_unchecked<PyFrozenSet>(obj)->table);
    out += "[PyObject PyFrozenSet {";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        keys[i]->vtable->debug(keys[i].get(), out);
    }
    out += "}]";
}
}  // namespace

// Spelled out by hand to install frozenset_debug. The null next to the traverse function means
// there is no clear function: the collector can see a frozenset's elements but cannot empty it, so
// a cycle through one has to be broken at another member.
const ObjectVTable PyFrozenSet::vtable = {
    &detail::generic_drop_dealloc, &frozenset_debug, make_type_id("PyFrozenSet"), &frozenset_traverse, nullptr,
    &detail::destroy_payload<PyFrozenSet>, sizeof(PyFrozenSet), alignof(PyFrozenSet), "PyFrozenSet"};
DZ_DEFINE_PAYLOAD(PySetIterator, &set_iter_traverse, &set_iter_clear);

// Takes over the caller's table reference: release() passes it to the payload, which owns it from
// then on. The object is tracked only after the payload is constructed, because set_traverse reads
// the table pointer as soon as the collector can reach the object.
OwnedRef new_set(TableRef table, CoreContext& ctx) {
    ObjectHeader* obj = alloc_raw(&PySet::vtable, OwnedRef::borrow(ctx.set_type), OwnedRef());
    new (payload_unchecked<PySet>(obj)) PySet(table.release());
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

namespace {
// A frozenset joins the collector when a cycle can pass through it: when
// it holds an object the collector follows. One holding only untracked
// objects (numbers, strings, frozensets of those) can never close a cycle,
// since its elements reach nothing that could come back to it.
void track_frozenset_if_needed(ObjectHeader* obj, SetTable* t) {
    bool follow = false;
    t->storage.lock.lock_shared();
    // One tracked element settles the question, so the scan stops there. The answer is acted on
    // after the lock is released, which keeps gc_track out of the locked region.
    for (const DictEntry& e : t->storage.entries)
        if (e.key && gc_is_tracked(e.key)) {
            follow = true;
            break;
        }
    t->storage.lock.unlock_shared();
    if (follow) gc_track(obj);
}
}  // namespace

// Builds an instance of exactly frozenset, never of a subclass. The raw pointer `t` stays valid
// after release() because the new payload now owns the table.
OwnedRef new_frozenset(TableRef table, CoreContext& ctx) {
    ObjectHeader* obj =
        alloc_raw(&PyFrozenSet::vtable, OwnedRef::borrow(ctx.frozenset_type), OwnedRef());
    SetTable* t = table.release();
    new (payload_unchecked<PyFrozenSet>(obj)) PyFrozenSet(t);
    track_frozenset_if_needed(obj, t);
    return OwnedRef::adopt(obj);
}

// Tests the payload, not the class; class_is_any_set below looks at the class instead. Code that
// goes on to call set_of needs this test, since it is the payload that holds the table.
bool is_any_set(ObjectHeader* o) { return has_payload<PySet>(o) || has_payload<PyFrozenSet>(o); }

// Returns a borrowed pointer that lives as long as `o` does. Call it only after is_any_set has
// answered true: any other object ends in the fatal fault, not in a Python exception.
SetTable* set_of(ObjectHeader* o) {
    if (PySet* s = payload_of<PySet>(o)) return s->table;
    if (PyFrozenSet* f = payload_of<PyFrozenSet>(o)) return f->table;
    fatal_fault("AnySet is always PySet or PyFrozenSet");
}

namespace {

// The two identity tests settle the exact classes cheaply; only other classes pay for the search
// through their method resolution order.
bool class_is_any_set(CoreContext& c, ObjectHeader* cls) {
    return cls == c.set_type || cls == c.frozenset_type || type_mro_contains(cls, c.set_type) ||
           type_mro_contains(cls, c.frozenset_type);
}

bool is_frozen(ObjectHeader* o) { return has_payload<PyFrozenSet>(o); }

// Wraps a result table in the kind the operation's receiver asks for.
OwnedRef wrap_like(VirtualMachine& vm, ObjectHeader* self, TableRef t) {
    // Only frozen or not is taken from `self`, not its class, so an operation on a subclass
    // instance gives a plain set or frozenset.
    return is_frozen(self) ? new_frozenset(std::move(t), *vm.ctx) : new_set(std::move(t), *vm.ctx);
}

}  // namespace

VoidResult check_any_set(VirtualMachine& vm, ObjectHeader* o) {
    if (class_is_any_set(*vm.ctx, o->type_obj())) return VoidResult();
    return new_type_error(vm, fmt::format("{} is not a subtype of set or frozenset",
                                          type_short_name(o->type_obj())));
}

// ---- construction ----------------------------------------------------------------------

namespace {

}  // namespace

// Gives an empty set of class `cls`; the contents come later from set_init_from. The class is
// checked before anything is allocated, so the error path has nothing to undo.
ObjResult set_new_instance(VirtualMachine& vm, ObjectHeader* cls) {
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->set_type));
    ObjectHeader* obj = alloc_raw(&PySet::vtable, OwnedRef::borrow(cls), OwnedRef());
    new (payload_unchecked<PySet>(obj)) PySet(new_shared_dict_table());
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

// Replaces the contents instead of adding to them, so a second __init__ call starts from empty.
// The clear comes before the iteration: when iterating fails, the old elements are already gone. A
// null `iterable` simply leaves the set empty.
VoidResult set_init_from(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* iterable) {
    PySet* s = payload_of<PySet>(self);
    if (!s) return new_downcast_type_error(vm, vm.ctx->set_type, self);
    set_table_clear(s->table);
    if (iterable) DZ_CHECK(fill_set_table(s->table, iterable, vm));
    return VoidResult();
}

ObjResult frozenset_new_from(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* iterable) {
    CoreContext& c = *vm.ctx;
    const bool exact = cls == c.frozenset_type;
    // An exact frozenset built from an exact frozenset is the same object, which is sound because
    // its contents cannot change. A subclass on either side takes the long way and gets a new
    // object.
    if (exact && iterable && iterable->type_obj() == c.frozenset_type)
        return OwnedRef::borrow(iterable);
    // The TableRef owns the table until release() below, so each early return in between, be it an
    // error or the shared empty object, frees it.
    TableRef t = TableRef::adopt(new_shared_dict_table());
    if (iterable) DZ_CHECK(fill_set_table(t.get(), iterable, vm));
    // Emptiness is judged after the fill, so frozenset(), frozenset([]) and an iterator that
    // yields nothing all give the one shared object. While the context has no such object yet, the
    // code falls through and makes a new one.
    if (exact && set_table_len(t.get()) == 0 && c.empty_frozenset)
        return OwnedRef::borrow(c.empty_frozenset);
    DZ_CHECK(check_instance_class(vm, cls, c.frozenset_type));
    ObjectHeader* obj = alloc_raw(&PyFrozenSet::vtable, OwnedRef::borrow(cls), OwnedRef());
    SetTable* table = t.release();
    new (payload_unchecked<PyFrozenSet>(obj)) PyFrozenSet(table);
    // Only the exact class can skip tracking on account of its elements; an instance of a subclass
    // is tracked whatever it holds.
    if (exact)
        track_frozenset_if_needed(obj, table);
    else
        gc_track(obj);
    return OwnedRef::adopt(obj);
}

// ---- mutation ------------------------------------------------------------------------------

#define DZ_SET_SELF(var, obj)                                                    \
    PySet* var = payload_of<PySet>(obj);                                         \
    if (!var) return new_downcast_type_error(vm, vm.ctx->set_type, obj)

VoidResult set_method_add(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item) {
    DZ_SET_SELF(s, self);
    return set_add(s->table, item, vm);
}

namespace {

// Removal with the frozenset retry for a set argument. Returns removed or not.
CallResult<bool> remove_item(VirtualMachine& vm, SetTable* t, ObjectHeader* item) {
    CallResult<bool> r = set_discard(t, item, vm);
    if (r.ok()) return r.value();
    PyErr err = r.take_err();
    // The payload test also accepts instances of set subclasses. One whose class defines a working
    // __hash__ does not get here, as its first discard succeeds.
    if (has_payload<PySet>(item)) {
        OwnedRef tmp = new_frozenset(copy_set_table(set_of(item)), *vm.ctx);
        CallResult<bool> r2 = set_discard(t, tmp.get(), vm);
        if (r2.ok()) return r2.value();
        err = r2.take_err();
        // A KeyError from the retry is raised again with the caller's own item, so that the
        // temporary frozenset does not show up in the exception.
        if (error_is(err.get(), vm.ctx->exc_KeyError)) return new_key_error(vm, item);
    }
    if (error_is(err.get(), vm.ctx->exc_TypeError)) return set_element_error(vm, item, std::move(err));
    return err;
}

}  // namespace

VoidResult set_method_remove(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item) {
    DZ_SET_SELF(s, self);
    DZ_TRY(bool removed, remove_item(vm, s->table, item));
    // This is the one difference from set_method_discard, which runs the same removal and ignores
    // whether anything was found. Errors from hashing or comparing surface in both.
    if (!removed) return new_key_error(vm, item);
    return VoidResult();
}

VoidResult set_method_discard(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item) {
    DZ_SET_SELF(s, self);
    DZ_CHECK(remove_item(vm, s->table, item));
    return VoidResult();
}

ObjResult set_method_pop(VirtualMachine& vm, ObjectHeader* self) {
    DZ_SET_SELF(s, self);
    // The storage is shared with dict, so the pop hands back a key and a value; the value means
    // nothing for a set and is dropped.
    OwnedRef key, value;
    if (!dict_pop_last(s->table->storage, key, value)) {
        OwnedRef msg = new_str("pop from an empty set");
        return new_key_error(vm, msg.get());
    }
    return key;
}

void set_method_clear(ObjectHeader* self) {
    // There is no way to report an error here, so an object without a set payload is left alone
    // silently.
    if (PySet* s = payload_of<PySet>(self)) set_table_clear(s->table);
}

VoidResult set_method_update(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* const* others,
                             size_t n) {
    DZ_SET_SELF(s, self);
    // The arguments are added one after another with no rollback: if the second one fails, the
    // elements of the first stay in the set.
    for (size_t i = 0; i < n; ++i) DZ_CHECK(fill_set_table(s->table, others[i], vm));
    return VoidResult();
}

namespace {

// Replaces the set's contents with the entries of `result`.
VoidResult refill(VirtualMachine& vm, SetTable* t, SetTable* result) {
    // The snapshot must come before the clear. It owns the keys, so none of them can die in
    // between, and it carries their stored hashes, so putting them back does not call __hash__
    // again. The clear and the inserts are separate steps, not one atomic replacement.
    std::vector<KeyHash> entries = set_entries_snapshot(result);
    set_table_clear(t);
    for (auto& [k, h] : entries) DZ_CHECK(set_insert_hashed(t, k.get(), h, vm));
    return VoidResult();
}

VoidResult difference_update_one(VirtualMachine& vm, SetTable* t, ObjectHeader* other) {
    std::vector<KeyHash> entries;
    // Set-like operands supply their hashes along with their keys, so no __hash__ runs. Since the
    // entries are copied first, `other` may use the very table being emptied:
    // s.difference_update(s) removes every copied entry without walking a changing table.
    if (set_like_entries(other, entries)) {
        for (auto& [k, h] : entries) DZ_CHECK(set_discard_hashed(t, k.get(), h, vm));
        return VoidResult();
    }
    // All items are collected before the first removal, so an iterable that fails half way leaves
    // `t` as it was, and one that reads the set sees it unchanged.
    DZ_TRY(std::vector<OwnedRef> items, iterable_into_vector(vm, other));
    for (OwnedRef& item : items) DZ_CHECK(set_discard(t, item.get(), vm));
    return VoidResult();
}

VoidResult symmetric_update_one(VirtualMachine& vm, SetTable* t, ObjectHeader* other) {
    // The operation works in place on `t`; the table reference it returns is only dropped here,
    // while anyset_binary uses the same function for its result.
    DZ_TRY(TableRef r, set_symmetric_difference_into(t, other, vm));
    return VoidResult();
}

}  // namespace

VoidResult set_method_intersection_update(VirtualMachine& vm, ObjectHeader* self,
                                          ObjectHeader* const* others, size_t n) {
    DZ_SET_SELF(s, self);
    // The whole intersection is worked out first, and an error returns before refill has cleared
    // anything.
    DZ_TRY(TableRef r, fold_set_operation(s->table, others, n, &set_intersection_of, vm));
    return refill(vm, s->table, r.get());
}

VoidResult set_method_difference_update(VirtualMachine& vm, ObjectHeader* self,
                                        ObjectHeader* const* others, size_t n) {
    DZ_SET_SELF(s, self);
    for (size_t i = 0; i < n; ++i) DZ_CHECK(difference_update_one(vm, s->table, others[i]));
    return VoidResult();
}

VoidResult set_method_symmetric_difference_update(VirtualMachine& vm, ObjectHeader* self,
                                                  ObjectHeader* const* others, size_t n) {
    DZ_SET_SELF(s, self);
    for (size_t i = 0; i < n; ++i) DZ_CHECK(symmetric_update_one(vm, s->table, others[i]));
    return VoidResult();
}

// ---- shared methods ----------------------------------------------------------------------

ObjResult anyset_copy(VirtualMachine& vm, ObjectHeader* self) {
    if (!is_any_set(self)) return new_downcast_type_error(vm, vm.ctx->set_type, self);
    // Only an instance of exactly frozenset is its own copy. A subclass instance falls through to
    // wrap_like and comes back as a plain frozenset with a copied table.
    if (self->type_obj() == vm.ctx->frozenset_type) return OwnedRef::borrow(self);
    return wrap_like(vm, self, copy_set_table(set_of(self)));
}

ObjResult anyset_sizeof(VirtualMachine& vm, ObjectHeader* self) {
    if (!is_any_set(self)) return new_downcast_type_error(vm, vm.ctx->set_type, self);
    DictSize sz = set_size_record(set_of(self));
    int64_t base = is_frozen(self) ? 88 : 76;
    // The base is 88 for a frozen payload and 76 otherwise, plus 8 per index slot and 16 per
    // entry. For a set with 8 index slots and 5 entries that is 76 + 64 + 80 = 220.
    return int_from_i64(base + 8 * int64_t(sz.indices_size) + 16 * int64_t(sz.entries_size));
}

ObjResult anyset_fold(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* const* others,
                      size_t n, SetCombiner combine) {
    if (!is_any_set(self)) return new_downcast_type_error(vm, vm.ctx->set_type, self);
    // Every argument must be iterable before any work is done.
    for (size_t i = 0; i < n; ++i) {
        // The iterator is dropped at once; only the error matters. No item is requested, so a
        // one-shot iterator passed as an argument still has all its items for the fold.
        DZ_TRY(OwnedRef it, get_iter(vm, others[i]));
    }
    DZ_TRY(TableRef r, fold_set_operation(set_of(self), others, n, combine, vm));
    return wrap_like(vm, self, std::move(r));
}

CallResult<bool> anyset_issubset(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    if (!is_any_set(self)) return new_downcast_type_error(vm, vm.ctx->set_type, self);
    // `other` may be any iterable, so it is turned into a table first, which also removes
    // duplicates. For {1, 2} and [1, 2, 2, 3] the test becomes {1, 2} <= {1, 2, 3}, which is true.
    DZ_TRY(TableRef tmp, set_table_from_iterable(other, vm));
    return set_table_compare(set_of(self), tmp.get(), PyComparisonOp::LessOrEqual, vm);
}

CallResult<bool> anyset_issuperset(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    if (!is_any_set(self)) return new_downcast_type_error(vm, vm.ctx->set_type, self);
    DZ_TRY(OwnedRef it, get_iter(vm, other));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // A null item without an error marks the end of the iterator. Reaching it means no item
        // was missing, so an empty `other` gives true.
        if (!item) return true;
        DZ_TRY(bool in, set_contains(set_of(self), item.get(), vm));
        if (!in) return false;
    }
}

CallResult<bool> anyset_isdisjoint(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    if (!is_any_set(self)) return new_downcast_type_error(vm, vm.ctx->set_type, self);
    DZ_TRY(OwnedRef it, get_iter(vm, other));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) return true;
        DZ_TRY(bool in, set_contains(set_of(self), item.get(), vm));
        // The first common item settles the answer and the rest of `other` is not consumed. This
        // is the loop of anyset_issuperset with the opposite test, and an empty `other` again
        // gives true.
        if (in) return false;
    }
}

CallResult<int64_t> frozenset_hash(VirtualMachine& vm, ObjectHeader* self) {
    PyFrozenSet* f = payload_of<PyFrozenSet>(self);
    if (!f) return new_type_error(vm, "unexpected payload for __hash__");
    // -1 in the cache means "not computed yet", which is why a computed -1 is replaced further
    // down: stored as it is, it would look like an empty cache on every call.
    int64_t cached = f->hash.load(std::memory_order_acquire);
    if (cached != -1) return cached;
    // The keys' own hashes are recomputed (the stored ones are not used); no
    // lock is held while they run.
    std::vector<OwnedRef> keys = set_keys_snapshot(f->table);
    uint64_t acc = (uint64_t(keys.size()) + 1) * 1927868237ull;
    for (OwnedRef& k : keys) {
        DZ_TRY(int64_t kh, object_hash(vm, k.get()));
        uint64_t lane = static_cast<uint64_t>(kh);
        // The mixed key hashes are joined by XOR, which does not depend on order, so equal
        // frozensets hash alike however their entries are arranged. The shift and the
        // multiplication spread each hash first, so that similar values do not simply cancel out.
        // Unsigned arithmetic makes the overflow wrap in a defined way.
        acc ^= (lane ^ (lane << 16) ^ 89869747ull) * 3644798167ull;
    }
    // For the empty frozenset acc starts at 1927868237; this line XORs in 941341 ^ 57 = 941348,
    // giving 1927721577, and the next one yields 133146708735736.
    acc ^= (acc >> 11) ^ (acc >> 25);
    acc = acc * 69069u + 907133923u;
    int64_t h = static_cast<int64_t>(acc);
    if (h == -1) h = 590923713;
    int64_t expected = -1;
    // No lock is held, so two threads may compute the hash at once. The first to store wins; the
    // loser gets the stored value in `expected` and returns that, so all callers see one value.
    if (!f->hash.compare_exchange_strong(expected, h, std::memory_order_acq_rel)) return expected;
    return h;
}

// ---- slots -----------------------------------------------------------------------------------

namespace {

CallResult<int64_t> anyset_len(VirtualMachine& vm, ObjectHeader* self) {
    if (!is_any_set(self)) return new_type_error(vm, "unexpected payload for __len__");
    return int64_t(set_table_len(set_of(self)));
}

CallResult<bool> anyset_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    if (!is_any_set(self)) return new_type_error(vm, "unexpected payload for __contains__");
    return set_contains(set_of(self), key, vm);
}

ObjResult anyset_binary(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                        SetCombiner combine) {
    // Both the class and the payload of each operand must fit. Anything else, such as a list on
    // the right, gives NotImplemented instead of an error, unlike the named methods, which take
    // any iterable.
    if (!class_is_any_set(*vm.ctx, a->type_obj()) || !class_is_any_set(*vm.ctx, b->type_obj()) ||
        !is_any_set(a) || !is_any_set(b))
        return not_implemented_object(vm);
    // Combiners such as the symmetric difference change the table they are given, so they work on
    // a copy and `a` stays as it was. The result takes its kind from the left operand: set |
    // frozenset is a set, frozenset | set a frozenset.
    TableRef work = copy_set_table(set_of(a));
    DZ_TRY(TableRef r, combine(work.get(), b, vm));
    return wrap_like(vm, a, std::move(r));
}

ObjResult anyset_sub(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return anyset_binary(vm, a, b, &set_difference_of);
}
ObjResult anyset_and(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return anyset_binary(vm, a, b, &set_intersection_of);
}
ObjResult anyset_xor(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return anyset_binary(vm, a, b, &set_symmetric_difference_into);
}
ObjResult anyset_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return anyset_binary(vm, a, b, &set_union_into);
}

// In-place operators: the right operand must be a set or frozenset.
ObjResult set_inplace(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, int which) {
    PySet* s = payload_of<PySet>(a);
    if (!s) return not_implemented_object(vm);
    DZ_CHECK(check_any_set(vm, b));
    // With the same object on both sides the result is known: s -= s and s ^= s empty the set,
    // while s &= s and s |= s leave it alone. Settling this first avoids reading a table while
    // changing it.
    if (a == b) {
        if (which == 0 || which == 2) set_table_clear(s->table);  // -= and ^=
        return OwnedRef::borrow(a);
    }
    switch (which) {
        case 0: DZ_CHECK(difference_update_one(vm, s->table, b)); break;
        case 1: {
            DZ_TRY(TableRef r, set_intersection_of(s->table, b, vm));
            DZ_CHECK(refill(vm, s->table, r.get()));
            break;
        }
        case 2: DZ_CHECK(symmetric_update_one(vm, s->table, b)); break;
        default: DZ_CHECK(fill_set_table(s->table, b, vm)); break;
    }
    return OwnedRef::borrow(a);
}

ObjResult set_isub(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return set_inplace(vm, a, b, 0); }
ObjResult set_iand(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return set_inplace(vm, a, b, 1); }
ObjResult set_ixor(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return set_inplace(vm, a, b, 2); }
ObjResult set_ior(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) { return set_inplace(vm, a, b, 3); }

ObjResult anyset_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                             PyComparisonOp op) {
    if (!is_any_set(a)) return new_type_error(vm, "unexpected payload for __eq__");
    // NotImplemented lets the interpreter try the other operand. For == that ends in the identity
    // comparison, so a set compared with a list is unequal and not an error.
    if (!is_any_set(b)) return not_implemented_object(vm);
    DZ_TRY(bool r, set_table_compare(set_of(a), set_of(b), op, vm));
    return bool_object(vm, r);
}

ObjResult anyset_repr(VirtualMachine& vm, ObjectHeader* self) {
    if (!is_any_set(self)) return new_type_error(vm, "unexpected payload for __repr__");
    const std::string name = type_short_name(self->type_obj());
    // Only the name "set" gets the bare literal form: {1} prints as "{1}", a frozenset as
    // "frozenset({1})" and an instance of a subclass S as "S({1})". An empty one prints as
    // "set()", because "{}" would read as a dict.
    const bool wrap = is_frozen(self) || name != "set";
    std::vector<OwnedRef> keys = set_keys_snapshot(set_of(self));
    if (keys.empty()) return new_str(name + "()");
    // Refuses entry when `self` is already being printed further up, for instance through an
    // element that refers back to it; the inner level then prints "set(...)" and the recursion
    // ends. After a successful entry every path out must call repr_guard_leave, including the one
    // taken when an element's repr fails.
    if (!repr_guard_enter(self)) return new_str(name + "(...)");
    std::string out;
    if (wrap) out += name + "(";
    out += "{";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) out += ", ";
        ObjResult r = object_repr(vm, keys[i].get());
        if (r.is_err()) {
            repr_guard_leave(self);
            return r.take_err();
        }
        // The text is collected as WTF-8, not strict UTF-8, so that lone surrogates in an
        // element's repr survive.
        out += as_wtf8(r.value());
    }
    repr_guard_leave(self);
    out += "}";
    if (wrap) out += ")";
    return str_object_from_wtf8(std::move(out));
}

ObjResult anyset_iter(VirtualMachine& vm, ObjectHeader* self) {
    if (!is_any_set(self)) return new_type_error(vm, "unexpected payload for __iter__");
    ObjectHeader* obj =
        alloc_raw(&PySetIterator::vtable, OwnedRef::borrow(vm.ctx->set_iterator_type), OwnedRef());
    PySetIterator* p = new (payload_unchecked<PySetIterator>(obj)) PySetIterator();
    // Records the table's shape at creation; set_iter_next compares against it on each step to
    // notice changes.
    p->size = set_size_record(set_of(self));
    // The iterator owns a reference to the set, given up on exhaustion or when the collector
    // clears it. Tracking comes last, when the payload is complete.
    incref(self);
    p->set = self;
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

ObjResult set_iter_next(VirtualMachine& vm, ObjectHeader* it) {
    PySetIterator* p = payload_of<PySetIterator>(it);
    if (!p) return new_type_error(vm, "unexpected payload for __next__");
    // The iterator's mutex is taken first and the table's lock inside it. Keep this order in any
    // code that needs both. The mutex also keeps two threads that share the iterator from
    // receiving the same position.
    p->mu.lock();
    if (!p->set) {
        p->mu.unlock();
        return OwnedRef();
    }
    // The flag makes the failure permanent: once a change was seen, later calls raise again even
    // if the set has returned to its recorded shape.
    if (p->changed.load(std::memory_order_relaxed)) {
        p->mu.unlock();
        return new_runtime_error(vm, "Set changed size during iteration");
    }
    DictStorage& s = set_of(p->set)->storage;
    s.lock.lock_shared();
    if (!(s.shape() == p->size)) {
        s.lock.unlock_shared();
        p->changed.store(true, std::memory_order_relaxed);
        p->mu.unlock();
        return new_runtime_error(vm, "Set changed size during iteration");
    }
    OwnedRef key;
    // Steps over slots without a key. With entries [a, empty, b] and position 1, the loop passes
    // the empty slot, takes b and leaves position at 3; the next call finds nothing and ends the
    // iteration.
    while (p->position < s.entries.size()) {
        const DictEntry& e = s.entries[p->position++];
        if (e.key) {
            // The reference must be taken while the read lock is held, since another thread could
            // remove and free the key right after the unlock.
            key = OwnedRef::borrow(e.key);
            break;
        }
    }
    s.lock.unlock_shared();
    // On exhaustion the set's reference moves into `done`, which is destroyed only when the
    // function returns, after both locks are released. Dropping it may free the set and run
    // arbitrary code, which must not happen under the mutex. With p->set now null, later calls
    // report the end again.
    OwnedRef done;
    if (!key) done = OwnedRef::adopt(std::exchange(p->set, nullptr));
    p->mu.unlock();
    return key;
}

ObjResult iter_self(VirtualMachine&, ObjectHeader* it) { return OwnedRef::borrow(it); }

ObjResult set_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs&) {
    // The constructor arguments are ignored here, because filling the set is the work of tp_init.
    return set_new_instance(vm, cls);
}

// Holds just the slots that set and frozenset share, none of which changes its operands. Mutating
// slots belong in fill_set_slots.
void fill_common(TypeSlotRecord& r) {
    r.as_sequence.sq_length = &anyset_len;
    r.as_sequence.sq_contains = &anyset_contains;
    r.as_number.nb_subtract = &anyset_sub;
    r.as_number.nb_and = &anyset_and;
    r.as_number.nb_xor = &anyset_xor;
    r.as_number.nb_or = &anyset_or;
    r.as_number.nb_subtract_right = &anyset_sub;
    r.as_number.nb_and_right = &anyset_and;
    r.as_number.nb_xor_right = &anyset_xor;
    r.as_number.nb_or_right = &anyset_or;
    r.tp_richcompare = &anyset_richcompare;
    r.tp_iter = &anyset_iter;
    r.tp_repr = &anyset_repr;
}

CallResult<int64_t> frozenset_slot_hash(VirtualMachine& vm, ObjectHeader* self) {
    return frozenset_hash(vm, self);
}

}  // namespace

void fill_set_slots(TypeSlotRecord& r) {
    r.name = "set";
    r.flags |= tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    r.doc = "Build an unordered collection of unique elements.";
    fill_common(r);
    r.as_number.nb_inplace_subtract = &set_isub;
    r.as_number.nb_inplace_and = &set_iand;
    r.as_number.nb_inplace_xor = &set_ixor;
    r.as_number.nb_inplace_or = &set_ior;
    // Makes sets unhashable, as their contents can change; remove_item has its frozenset retry
    // because of this.
    r.tp_hash = &hash_not_implemented;
    r.tp_new = &set_slot_new;
    r.tp_init = &set_slot_init;
    r.methods = kSetMethods;
    r.method_count = kSetMethodCount;
}

void fill_frozenset_slots(TypeSlotRecord& r) {
    r.name = "frozenset";
    r.flags |= tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    r.doc = "Build an immutable unordered collection of unique elements.";
    fill_common(r);
    r.tp_hash = &frozenset_slot_hash;
    // There is no tp_init: a frozenset must be complete when it is created, so tp_new does the
    // filling as well. Nor are there in-place slots, so `f |= x` falls back to the binary operator
    // and binds a new object.
    r.tp_new = &frozenset_slot_new;
    r.methods = kFrozenSetMethods;
    r.method_count = kFrozenSetMethodCount;
}

void fill_set_iterator_slots(TypeSlotRecord& r) {
    r.name = "set_iterator";
    // Python code cannot create this class directly; instances come from anyset_iter, which fills
    // in the walked set and its recorded shape.
    r.flags |= tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    r.tp_iter = &iter_self;
    r.tp_iternext = &set_iter_next;
    r.methods = kSetIterMethods;
    r.method_count = kSetIterMethodCount;
}

}  // namespace dz

namespace dz {
DZ_REGISTER_CLASS_SLOTS(set_type, fill_set_slots);
DZ_REGISTER_CLASS_SLOTS(frozenset_type, fill_frozenset_slots);
DZ_REGISTER_CLASS_SLOTS(set_iterator_type, fill_set_iterator_slots);
}  // namespace dz
