// The set item table: sharing, table operations and the combiners.
#include "types/containers/set_table.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_views.h"
#include "types/containers/seq_common.h"
#include "types/containers/set.h"
#include "vm/exceptions/exception.h"

namespace dz {

// Implements the counted item table behind set and frozenset, with the members stored as the keys
// of a dict storage. A new table starts with one reference, which belongs to the caller. Items of
// a plain iterable are hashed as they arrive, while set-like operands supply copied (key, hash)
// pairs, and both end in the functions that take a ready hash. A fold copies its left table and
// passes the copy from combiner to combiner; union and symmetric difference change the table they
// are given, while intersection and difference build another. Operands are copied out under their
// lock before the walk, so no lock taken here is held during key lookups.
SetTable* new_shared_dict_table() { return new SetTable(); }

// Relaxed order is enough: the caller already holds a reference, so the count cannot fall to zero
// meanwhile.
void set_table_retain(SetTable* t) { t->refs.fetch_add(1, std::memory_order_relaxed); }

void set_storage_release(SetTable* t) {
    // fetch_sub returns the count before the decrement, so 1 marks the last reference. The acquire
    // and release ordering makes other threads' earlier writes to the table visible before it is
    // deleted.
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t;
}

TableRef copy_set_table(SetTable* t) {
    TableRef c = TableRef::adopt(new_shared_dict_table());
    dict_copy_into(t->storage, c->storage);
    // The copy starts with version 0, whatever the source's version is. A relaxed store will do
    // because no other thread can reach the new table yet.
    c->storage.keys_version.store(0, std::memory_order_relaxed);
    return c;
}

PyErr set_element_error(VirtualMachine& vm, ObjectHeader* key, PyErr cause) {
    // The text must be read before cause is moved into the new error below.
    std::string msg = exception_text(vm, cause.get());
    PyErr err = new_type_error(vm, fmt::format("cannot use '{}' as a set element ({})",
                                               type_short_name(key->type_obj()), msg));
    // As `raise ... from cause`.
    if (auto* be = payload_of<PyBaseException>(err.get())) {
        ObjectHeader* old;
        {
            // The old cause is swapped out under the lock but released after it, since dropping a
            // last reference can run further code that must not find the lock held.
            WriteGuard g(be->lock);
            old = be->cause;
            be->cause = std::move(cause).take().release();
            be->suppress_context = true;
        }
        xdecref(old);
    }
    return err;
}

VoidResult set_insert_hashed(SetTable* t, ObjectHeader* key, int64_t hash, VirtualMachine& vm) {
    // An equal key that is already present stays and the new one is not stored: adding True to a
    // set holding 1 leaves 1.
    DZ_CHECK(dict_insert_if_absent(vm, t->storage, key, hash, nullptr));
    return VoidResult();
}

VoidResult set_add(SetTable* t, ObjectHeader* key, VirtualMachine& vm) {
    CallResult<int64_t> h = object_hash(vm, key);
    // Only a TypeError from hashing is reworded and chained; another exception raised by a
    // __hash__ method passes through as it is.
    if (h.is_err()) {
        if (error_is(h.err(), vm.ctx->exc_TypeError))
            return set_element_error(vm, key, h.take_err());
        return h.take_err();
    }
    return set_insert_hashed(t, key, h.value(), vm);
}

CallResult<bool> set_discard_hashed(SetTable* t, ObjectHeader* key, int64_t hash,
                                    VirtualMachine& vm) {
    return dict_remove_hashed(vm, t->storage, key, hash, nullptr);
}

CallResult<bool> set_discard(SetTable* t, ObjectHeader* key, VirtualMachine& vm) {
    // There is no retry with a frozenset here, unlike in set_contains, so a key that cannot be
    // hashed ends with its own error.
    DZ_TRY(int64_t h, object_hash(vm, key));
    return set_discard_hashed(t, key, h, vm);
}

VoidResult set_toggle_hashed(SetTable* t, ObjectHeader* key, int64_t hash, VirtualMachine& vm) {
    // The result of the removal decides the second step, so one lookup serves as both test and
    // delete. Toggling 2 in {1, 2} leaves {1}; toggling 3 there gives {1, 2, 3}.
    DZ_TRY(bool removed, set_discard_hashed(t, key, hash, vm));
    if (!removed) DZ_CHECK(set_insert_hashed(t, key, hash, vm));
    return VoidResult();
}

CallResult<bool> set_contains_hashed(SetTable* t, ObjectHeader* key, int64_t hash,
                                     VirtualMachine& vm) {
    DictProbe p;
    return dict_probe_key(vm, t->storage, key, hash, p, nullptr);
}

CallResult<bool> set_contains(SetTable* t, ObjectHeader* key, VirtualMachine& vm) {
    CallResult<int64_t> h = object_hash(vm, key);
    if (h.ok()) return set_contains_hashed(t, key, h.value(), vm);
    PyErr err = h.take_err();
    if (has_payload<PySet>(key)) {
        // A set looks for its frozen twin.
        OwnedRef tmp = new_frozenset(copy_set_table(set_of(key)), *vm.ctx);
        CallResult<int64_t> h2 = object_hash(vm, tmp.get());
        if (h2.ok()) return set_contains_hashed(t, tmp.get(), h2.value(), vm);
        err = h2.take_err();
        // The new KeyError carries the set the caller passed and not the temporary twin.
        if (error_is(err.get(), vm.ctx->exc_KeyError)) return new_key_error(vm, key);
    }
    // Reached with the first hash error or, for a set key, with the twin's; the message names the
    // original key's class either way.
    if (error_is(err.get(), vm.ctx->exc_TypeError)) return set_element_error(vm, key, std::move(err));
    return err;
}

uint32_t set_table_len(SetTable* t) { return dict_storage_len(t->storage); }

void set_table_clear(SetTable* t) { dict_storage_clear(t->storage); }

std::vector<OwnedRef> set_keys_snapshot(SetTable* t) {
    std::vector<OwnedRef> out;
    ReadGuard g(t->storage.lock);
    // used serves as the size hint, while the loop must still skip entries with a null key, which
    // are holes in the entry array.
    out.reserve(t->storage.used);
    for (const DictEntry& e : t->storage.entries)
        if (e.key) out.push_back(OwnedRef::borrow(e.key));
    return out;
}

// Keeping the stored hash beside the key spares callers a new hash, which for a user-defined class
// would run Python code.
std::vector<KeyHash> set_entries_snapshot(SetTable* t) {
    std::vector<KeyHash> out;
    ReadGuard g(t->storage.lock);
    out.reserve(t->storage.used);
    for (const DictEntry& e : t->storage.entries)
        if (e.key) out.emplace_back(OwnedRef::borrow(e.key), e.hash);
    return out;
}

DictSize set_size_record(SetTable* t) { return dict_storage_shape(t->storage); }

bool set_like_entries(VirtualMachine& vm, ObjectHeader* other, std::vector<KeyHash>& out) {
    // Decided by payload, so a set subclass with its own __iter__ is still read straight from its
    // table. A dict, by contrast, must pass the test on its iteration below.
    if (has_payload<PySet>(other) || has_payload<PyFrozenSet>(other)) {
        out = set_entries_snapshot(set_of(other));
        return true;
    }
    // A dict that iterates as dict does, or a keys view of any dict: its
    // keys with their stored hashes, in one hold of the dict's lock.
    ObjectHeader* d = nullptr;
    if (other->type_obj() == vm.ctx->dict_keys_type)
        d = dict_view_dict(other);
    else if (dict_iterates_natively(vm, other))
        d = other;
    // On false, out is left as it was, and callers go on to another way of reading the operand.
    if (!d) return false;
    DictStorage& s = dict_storage_of(d);
    ReadGuard g(s.lock);
    out.reserve(s.used);
    for (const DictEntry& e : s.entries)
        if (e.key) out.emplace_back(OwnedRef::borrow(e.key), e.hash);
    return true;
}

VoidResult fill_set_table(SetTable* t, ObjectHeader* iterable, VirtualMachine& vm) {
    std::vector<KeyHash> entries;
    if (set_like_entries(vm, iterable, entries)) {
        // The entries are a copy, so t may be the iterable's own table: the loop does not walk a
        // table that it is adding to.
        for (auto& [k, h] : entries) DZ_CHECK(set_insert_hashed(t, k.get(), h, vm));
        return VoidResult();
    }
    // The other dict views: their items copied in one hold of the dict's
    // lock, so that a change another thread makes meanwhile raises nothing.
    std::vector<OwnedRef> items;
    if (snapshot_iteration(vm, iterable, items)) {
        for (OwnedRef& item : items) DZ_CHECK(set_add(t, item.get(), vm));
        return VoidResult();
    }
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // A null item without an error means the iterator is finished. If a later item fails,
        // those added before it stay: filling from [2, []] leaves 2 in t.
        if (!item) return VoidResult();
        DZ_CHECK(set_add(t, item.get(), vm));
    }
}

CallResult<TableRef> set_table_from_iterable(ObjectHeader* iterable, VirtualMachine& vm) {
    TableRef t = TableRef::adopt(new_shared_dict_table());
    // On an error the handle t goes out of scope and frees the partly filled table.
    DZ_CHECK(fill_set_table(t.get(), iterable, vm));
    return t;
}

// ---- combiners ---------------------------------------------------------------------------

CallResult<TableRef> set_union_into(SetTable* t, ObjectHeader* other, VirtualMachine& vm) {
    // The result is the same table with one more reference, taken up front so that the handle also
    // gives it back if the fill fails.
    TableRef r = TableRef::retain(t);
    DZ_CHECK(fill_set_table(t, other, vm));
    return r;
}

namespace {

// Calls f with each item of `other`: the items of snapshot_iteration (one
// copy under the container's lock), or those its iterator yields.
template <class F>
VoidResult for_each_item(VirtualMachine& vm, ObjectHeader* other, F&& f) {
    std::vector<OwnedRef> items;
    if (snapshot_iteration(vm, other, items)) {
        for (OwnedRef& item : items) DZ_CHECK(f(item.get()));
        return VoidResult();
    }
    DZ_TRY(OwnedRef it, get_iter(vm, other));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) return VoidResult();
        DZ_CHECK(f(item.get()));
    }
}

}  // namespace

CallResult<TableRef> set_intersection_of(SetTable* t, ObjectHeader* other, VirtualMachine& vm) {
    TableRef r = TableRef::adopt(new_shared_dict_table());
    std::vector<KeyHash> entries;
    if (set_like_entries(vm, other, entries)) {
        for (auto& [k, h] : entries) {
            DZ_TRY(bool in, set_contains_hashed(t, k.get(), h, vm));
            // The stored key comes from other and not from t, so for 1 in t and True in other the
            // result holds True. Repeats do no harm, as the second insert finds the key present.
            if (in) DZ_CHECK(set_insert_hashed(r.get(), k.get(), h, vm));
        }
        return r;
    }
    DZ_CHECK(for_each_item(vm, other, [&](ObjectHeader* item) -> VoidResult {
        DZ_TRY(bool in, set_contains(t, item, vm));
        if (in) DZ_CHECK(set_add(r.get(), item, vm));
        return VoidResult();
    }));
    return r;
}

CallResult<TableRef> set_difference_of(SetTable* t, ObjectHeader* other, VirtualMachine& vm) {
    // Discards go to a copy, so t is unchanged and may itself be the operand's table; the result
    // is then empty.
    TableRef r = copy_set_table(t);
    std::vector<KeyHash> entries;
    if (set_like_entries(vm, other, entries)) {
        for (auto& [k, h] : entries) DZ_CHECK(set_discard_hashed(r.get(), k.get(), h, vm));
        return r;
    }
    DZ_CHECK(for_each_item(vm, other, [&](ObjectHeader* item) { return set_discard(r.get(), item, vm); }));
    return r;
}

CallResult<TableRef> set_symmetric_difference_into(SetTable* t, ObjectHeader* other,
                                                   VirtualMachine& vm) {
    TableRef r = TableRef::retain(t);
    std::vector<KeyHash> entries;
    if (!set_like_entries(vm, other, entries)) {
        // A plain iterable goes through a temporary table to drop duplicates. Otherwise [2, 2]
        // against {1} would toggle 2 in and out again, giving {1} where {1, 2} is right.
        DZ_TRY(TableRef tmp, set_table_from_iterable(other, vm));
        entries = set_entries_snapshot(tmp.get());
    }
    for (auto& [k, h] : entries) DZ_CHECK(set_toggle_hashed(t, k.get(), h, vm));
    return r;
}

CallResult<TableRef> fold_set_operation(SetTable* t, ObjectHeader* const* operands, size_t n,
                                        SetCombiner combine, VirtualMachine& vm) {
    // The copy protects the caller's table from combiners that change their first argument. With n
    // equal to 0 the copy itself is the result.
    TableRef work = copy_set_table(t);
    for (size_t i = 0; i < n; ++i) {
        DZ_TRY(TableRef next, combine(work.get(), operands[i], vm));
        // Drops the previous reference. After a union, next is the same table with a count of 2,
        // and this assignment brings it back to 1; after an intersection the old table is freed.
        work = std::move(next);
    }
    return work;
}

CallResult<bool> set_table_compare(SetTable* l, SetTable* r, PyComparisonOp op,
                                   VirtualMachine& vm) {
    if (op == PyComparisonOp::NotEqual) {
        // Answered as the inverse of Equal, so the NotEqual case in the switch below is there for
        // completeness.
        DZ_TRY(bool eq, set_table_compare(l, r, PyComparisonOp::Equal, vm));
        return !eq;
    }
    // A table against itself: its size read twice could differ while another
    // thread changes it, but it is always equal to and a subset of itself.
    if (l == r) return op == PyComparisonOp::Equal || op == PyComparisonOp::LessOrEqual ||
                       op == PyComparisonOp::GreaterOrEqual;
    const uint32_t nl = set_table_len(l), nr = set_table_len(r);
    bool sizes_ok = false;
    switch (op) {
        case PyComparisonOp::Equal: sizes_ok = nl == nr; break;
        case PyComparisonOp::Less: sizes_ok = nl < nr; break;
        case PyComparisonOp::LessOrEqual: sizes_ok = nl <= nr; break;
        case PyComparisonOp::Greater: sizes_ok = nl > nr; break;
        case PyComparisonOp::GreaterOrEqual: sizes_ok = nl >= nr; break;
        case PyComparisonOp::NotEqual: break;
    }
    // The sizes settle strictness: {1, 2} < {1, 2} stops here as 2 < 2 is false, so the walk has
    // just containment left to prove.
    if (!sizes_ok) return false;
    const bool left_in_right = op == PyComparisonOp::Less || op == PyComparisonOp::LessOrEqual;
    // Walks the side that must be contained in the other. For Equal this is r alone, which is
    // enough because the sizes match: {1, 4} == {1, 2} fails when 2 is not found in l.
    SetTable* walked = left_in_right ? l : r;
    SetTable* probed = left_in_right ? r : l;
    // Walking a copy means the walked table's lock is not held while a lookup compares keys, which
    // can run Python code.
    for (auto& [k, h] : set_entries_snapshot(walked)) {
        DZ_TRY(bool in, set_contains_hashed(probed, k.get(), h, vm));
        if (!in) return false;
    }
    return true;
}

}  // namespace dz
