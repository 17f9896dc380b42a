// The list class: construction, the native slots, search, repr, comparison
// and the list iterators.
#include "types/containers/list.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/position_iter.h"
#include "types/containers/tuple.h"
#include "types/text/str_slots.h"

namespace dz {

// ---- payload ------------------------------------------------------------------------------

namespace {

// Implements the list object on a vector of owned item pointers guarded by a per-list lock.
// Operations that may run Python code, such as iterating an argument, comparing items or building
// a repr, work outside that lock on collected or snapshotted references. Mutators then lock, make
// room, change the vector and unlock, and the replaced or removed references are mostly dropped
// only after that. The iterators store a list and a position and fetch one item at a time through
// a bounds-checked lookup. The slot tables at the end connect these functions to the list class
// and its two iterator classes.
void list_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyList* l = payload_unchecked<PyList>(o);
    // Only tries the lock: if it cannot be had at once the walk reports no items and returns, so
    // the caller is never blocked here.
    if (!l->lock.try_lock_shared()) return;
    for (ObjectHeader* item : l->items) visit(item, ctx);
    l->lock.unlock_shared();
}

// Empties the list under the lock and passes its references to the caller through `out`, which
// then owns them. No reference count changes on that path.
void list_clear_refs(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyList* l = payload_unchecked<PyList>(o);
    std::vector<ObjectHeader*> taken;
    {
        WriteGuard g(l->lock);
        taken.swap(l->items);
    }
    // A dropped list hands its vector over whole: no copy of a large list
    // when memory is short.
    if (out.empty()) {
        out.swap(taken);
        return;
    }
    // Without room to hand the items over, they are released right here. The list no longer refers
    // to them, so returning without the decref would leak them.
    if (!reserve_children(out, taken.size())) {
        for (ObjectHeader* p : taken) decref(p);
        return;
    }
    out.insert(out.end(), taken.begin(), taken.end());
}

void list_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    position_iter_traverse(payload_unchecked<PyListIterator>(o)->internal, visit, ctx);
}
void list_reviter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    position_iter_traverse(payload_unchecked<PyListReverseIterator>(o)->internal, visit, ctx);
}

// The function-local static registers the free list on the first call and keeps the index for
// later ones, so global_context().list_type must be set before the first list is made.
int list_free_list() {
    static const int index = register_free_list(global_context().list_type, 80);
    return index;
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyList, &list_traverse, &list_clear_refs);
// An iterator made here refers to a list, so a cycle through the iterator also passes through that
// list, and the list's own clear function can break it. Both iterator classes therefore pass null
// for theirs.
DZ_DEFINE_PAYLOAD(PyListIterator, &list_iter_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyListReverseIterator, &list_reviter_traverse, nullptr);

// Takes over the other list's references and drops the old ones. The lock and the mutation count
// are not touched, so the caller must have both lists to itself.
PyList& PyList::operator=(PyList&& o) noexcept {
    // Without this test a self-assignment would swap the items into `old`, move an empty vector
    // back and then release everything.
    if (this != &o) {
        std::vector<ObjectHeader*> old;
        old.swap(items);
        items = std::move(o.items);
        o.items.clear();
        // Released last: dropping a final reference can run other code, which then finds this list
        // already holding its new items.
        for (ObjectHeader* p : old) decref(p);
    }
    return *this;
}

PyList::~PyList() {
    for (ObjectHeader* p : items) decref(p);
}

// Makes room for n more items without changing the contents. On false the vector is as it was, so
// a caller can unlock and report the failure with nothing to undo.
bool list_reserve_more(std::vector<ObjectHeader*>& v, size_t n) noexcept {
    // The most items a list holds on the 32-bit target: its largest byte size
    // over the 4-byte pointer.
    constexpr size_t kMaxItems = size_t(kSeqIndexMax) / 4;
    // Written as a subtraction so that size + n cannot overflow. The min keeps the subtraction
    // itself from wrapping should the vector already be over the limit.
    if (n > kMaxItems - std::min(v.size(), kMaxItems)) return false;
    const size_t need = v.size() + n;
    if (need <= v.capacity()) return true;
    // Doubling keeps repeated appends cheap: a full vector of 10 asked for one more goes to 20,
    // and an empty one goes to 4. The cap at kMaxItems never falls below `need`, because the test
    // above has already bounded it.
    size_t cap = std::min(std::max({need, v.capacity() * 2, size_t(4)}), kMaxItems);
    try {
        v.reserve(cap);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

namespace {
// Releases the references of a vector (after the list's lock is dropped).
void release_all(std::vector<ObjectHeader*>& v) {
    for (ObjectHeader* p : v) decref(p);
    v.clear();
}
// Moves ownership from smart references to raw pointers with the counts unchanged. The reserve
// comes first so that no push_back can throw after a reference has been released from its owner.
std::vector<ObjectHeader*> raw_from_owned(std::vector<OwnedRef>&& v) {
    std::vector<ObjectHeader*> out;
    out.reserve(v.size());
    for (OwnedRef& r : v) out.push_back(r.release());
    v.clear();
    return out;
}
}  // namespace

// ---- construction -----------------------------------------------------------------------------

OwnedRef new_list_from_raw(std::vector<ObjectHeader*> items) {
    CoreContext& ctx = global_context();
    if (ObjectHeader* parked = free_list_pop(list_free_list())) {
        // A parked object still carries the state of its former life. The count, the GC flags, the
        // items and the mutation count are all set anew before gc_track, since a tracked object
        // can be walked by the collector.
        parked->refcount.store(1, std::memory_order_relaxed);
        parked->gc_flags.store(0, std::memory_order_relaxed);
        PyList* l = payload_unchecked<PyList>(parked);
        l->items = std::move(items);
        l->mutation_count.store(0, std::memory_order_relaxed);
        gc_track(parked);
        return OwnedRef::adopt(parked);
    }
    OwnedRef o = alloc_instance(PyList(std::move(items)), OwnedRef::borrow(ctx.list_type));
    gc_track(o.get());
    return o;
}

OwnedRef new_list_object(std::vector<OwnedRef> items) {
    return new_list_from_raw(raw_from_owned(std::move(items)));
}

bool is_list(ObjectHeader* o) { return has_payload<PyList>(o); }

// Makes an empty list for cls. The exact list class goes through the free list; a subclass is
// checked first, gets a dict if its flags ask for one, and is always allocated afresh.
ObjResult list_new_instance(VirtualMachine& vm, ObjectHeader* cls) {
    ObjectHeader* base = vm.ctx->list_type;
    if (cls == base) return new_list_from_raw({});
    DZ_CHECK(check_instance_class(vm, cls, base));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(PyList(), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

// Replaces the whole contents, so a repeated __init__ does not append. A null iterable leaves
// `fresh` empty and the list ends up empty.
VoidResult list_init_from(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* iterable) {
    PyList* l = payload_of<PyList>(self);
    if (!l) return new_downcast_type_error(vm, vm.ctx->list_type, self);
    std::vector<ObjectHeader*> fresh;
    if (iterable) {
        // Drained before the lock is taken, because iterating can run Python code that uses this
        // same list. If it fails, the function returns here with the old contents in place.
        DZ_TRY(std::vector<OwnedRef> v, iterable_into_vector(vm, iterable));
        fresh = raw_from_owned(std::move(v));
    }
    list_write_lock(*l);
    // After the swap `fresh` holds the old items, which are released once the lock is free.
    l->items.swap(fresh);
    l->lock.unlock();
    release_all(fresh);
    return VoidResult();
}

// Copies the items with a new reference each, so they stay alive after the lock is dropped even if
// the list lets go of them. Code that runs Python on list items works on such a copy.
std::vector<OwnedRef> list_snapshot(PyList& l) {
    std::vector<OwnedRef> out;
    ReadGuard g(l.lock);
    out.reserve(l.items.size());
    for (ObjectHeader* p : l.items) out.push_back(OwnedRef::borrow(p));
    return out;
}

int64_t list_length(PyList& l) {
    ReadGuard g(l.lock);
    return static_cast<int64_t>(l.items.size());
}

// Appends one item or gives MemoryError with the list unchanged.
VoidResult list_append_checked(VirtualMachine& vm, PyList& l, OwnedRef v) {
    list_write_lock(l);
    if (!list_reserve_more(l.items, 1)) {
        // The lock is held by hand here, so each exit must unlock it. The item has not been
        // released from `v` yet, so its reference is dropped by `v` itself on this path.
        l.lock.unlock();
        return new_memory_error(vm);
    }
    l.items.push_back(v.release());
    l.lock.unlock();
    return VoidResult();
}

// The append for callers without a VM to raise an error with: lack of room goes to fatal_fault.
// Despite the name it takes the lock itself, so calling it with the lock held would lock twice.
void list_append_locked(PyList& l, OwnedRef v) {
    list_write_lock(l);
    if (!list_reserve_more(l.items, 1)) fatal_fault("list cannot grow");
    l.items.push_back(v.release());
    l.lock.unlock();
}

VoidResult list_extend_from_iterable(VirtualMachine& vm, PyList& l, ObjectHeader* iterable) {
    // Collecting first makes a.extend(a) finite: [1, 2] is read as two items, then those two are
    // added, giving [1, 2, 1, 2]. An iterable that fails halfway adds nothing.
    DZ_TRY(std::vector<OwnedRef> v, iterable_into_vector(vm, iterable));
    list_write_lock(l);
    if (!list_reserve_more(l.items, v.size())) {
        l.lock.unlock();
        return new_memory_error(vm);
    }
    // Cannot reallocate, as room for all of `v` was made above; the references move over one by
    // one with their counts unchanged.
    for (OwnedRef& r : v) l.items.push_back(r.release());
    l.lock.unlock();
    return VoidResult();
}

// ---- search -------------------------------------------------------------------------------

CallResult<int64_t> list_find_value_in_range(VirtualMachine& vm, PyList& l, ObjectHeader* value,
                                             int64_t start, int64_t stop, OwnedRef* found) {
    // Read before the first item, so that a change at any point of the scan shows up in the
    // comparison after the loop.
    const uint32_t before = l.mutation_count.load(std::memory_order_acquire);
    for (int64_t i = start < 0 ? 0 : start; i < stop; ++i) {
        OwnedRef item;
        {
            ReadGuard g(l.lock);
            // The length is checked again for each item because the comparison below runs without
            // the lock and may shrink the list.
            if (static_cast<uint64_t>(i) >= l.items.size()) break;
            ObjectHeader* p = l.items[i];
            // Identity counts as a match before equality is asked, as Python's containment rule
            // requires: a NaN object is found in a list that holds it although it does not equal
            // itself.
            if (p == value) {
                if (found) *found = OwnedRef::borrow(p);
                return i;
            }
            // Holds the item through the comparison, which may run an __eq__ that removes it from
            // the list.
            item = OwnedRef::borrow(p);
        }
        DZ_TRY(bool eq, compare_truth(vm, item.get(), value, PyComparisonOp::Equal));
        if (eq) {
            if (found) *found = std::move(item);
            return i;
        }
    }
    // The search reads one item at a time: when another thread changed the
    // list meanwhile, a removal before the search position may have moved
    // the value past it. The value itself, if it is there, is found by
    // address in one locked pass (no comparison runs Python code there).
    if (l.mutation_count.load(std::memory_order_acquire) != before) {
        // Example: in [a, b, c, v] the scan has just compared c when another thread removes a. v
        // is now at index 2, the loop goes on at 3, finds the end and stops. This pass starts over
        // and returns 2.
        ReadGuard g(l.lock);
        int64_t end = std::min<int64_t>(stop, int64_t(l.items.size()));
        for (int64_t i = start < 0 ? 0 : start; i < end; ++i) {
            if (l.items[size_t(i)] == value) {
                if (found) *found = OwnedRef::borrow(value);
                return i;
            }
        }
    }
    return int64_t(-1);
}

CallResult<bool> list_contains_value(VirtualMachine& vm, PyList& l, ObjectHeader* value) {
    DZ_TRY(int64_t i, list_find_value_in_range(vm, l, value, 0, kSeqIndexMax));
    return i >= 0;
}

// ---- slots ------------------------------------------------------------------------------------

namespace {

// Declares `var` and returns an error from the enclosing function when the object is not a list.
// It expands to two statements, so it cannot be the body of an unbraced if, and the function's
// return type must accept an error.
#define DZ_LIST_SLOT_SELF(var, obj, dunder)                   \
    PyList* var = payload_of<PyList>(obj);                    \
    if (!var) return unexpected_payload_error(vm, dunder)

// Uses the unchecked payload access, so self must really be a list. Serves as both the sequence
// and the mapping length.
CallResult<int64_t> list_slot_len(VirtualMachine&, ObjectHeader* self) {
    return list_length(*payload_unchecked<PyList>(self));
}

ObjResult list_slot_item(VirtualMachine& vm, ObjectHeader* self, int64_t i) {
    DZ_LIST_SLOT_SELF(l, self, "__getitem__");
    {
        ReadGuard g(l->lock);
        const int64_t n = static_cast<int64_t>(l->items.size());
        // With three items, -1 becomes 2, while -4 becomes -1 and fails the range test below. The
        // length is added once only.
        if (i < 0) i += n;
        if (i >= 0 && i < n) return OwnedRef::borrow(l->items[i]);
    }
    return new_index_error(vm, "list index out of range");
}

// Store (value given) or delete at a normalised index under the write lock.
VoidResult list_store_index(VirtualMachine& vm, PyList& l, int64_t i, ObjectHeader* value) {
    // Doubles as the success flag: it stays null when the index is out of range, and the error is
    // then raised after the unlock.
    ObjectHeader* old = nullptr;
    {
        list_write_lock(l);
        const int64_t n = static_cast<int64_t>(l.items.size());
        if (i < 0) i += n;
        if (i >= 0 && i < n) {
            old = l.items[i];
            if (value) {
                // Counted only once the index is known to be good, so a failed store leaves the
                // value's count alone.
                incref(value);
                l.items[i] = value;
            } else {
                l.items.erase(l.items.begin() + i);
            }
        }
        l.lock.unlock();
    }
    if (!old) return new_index_error(vm, "list assignment index out of range");
    // Done outside the lock, since dropping the last reference may run a finaliser that uses this
    // list.
    decref(old);
    return VoidResult();
}

VoidResult list_slot_ass_item(VirtualMachine& vm, ObjectHeader* self, int64_t i,
                              ObjectHeader* value) {
    DZ_LIST_SLOT_SELF(l, self, value ? "__setitem__" : "__delitem__");
    return list_store_index(vm, *l, i, value);
}

// The list's write lock (list_write_lock) for a scope, so that a bad_alloc
// under it lets it go as well.
class ListWriteHold {
public:
    explicit ListWriteHold(PyList& l) : l_(l) { list_write_lock(l_); }
    ~ListWriteHold() { l_.lock.unlock(); }
    // A copy would unlock the same lock a second time.
    ListWriteHold(const ListWriteHold&) = delete;
    ListWriteHold& operator=(const ListWriteHold&) = delete;

private:
    PyList& l_;
};

// Room for n removed references, made before the list changes; false when
// the memory is not there.
bool reserve_removed(std::vector<ObjectHeader*>& removed, int64_t n) {
    try {
        removed.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Removes the selected positions of a resolved slice; the removed items are
// moved into `removed`.
void delete_slice_locked(std::vector<ObjectHeader*>& items, const SliceIndices& s,
                         std::vector<ObjectHeader*>& removed) {
    if (s.count == 0) return;
    // The selected positions in ascending order: the lowest one, then every
    // |step|-th.
    const int64_t step = s.step < 0 ? -s.step : s.step;
    // For a negative step the last selected position is the lowest. With 10 items and [8:1:-3] the
    // positions are 8, 5, 2: first 8, count 3, so 8 + 2 * -3 = 2, and the walk goes up from 2 by
    // 3.
    const int64_t lowest = s.step < 0 ? s.first() + (s.count - 1) * s.step : s.lo;
    if (step == 1) {
        auto first = items.begin() + lowest;
        removed.assign(first, first + s.count);
        items.erase(first, first + s.count);
        return;
    }
    removed.reserve(static_cast<size_t>(s.count));
    size_t write = static_cast<size_t>(lowest);
    const size_t end = items.size();
    int64_t next_removed = lowest;
    int64_t left = s.count;
    // One pass closes the gaps. In that example 2, 5 and 8 go to `removed`, items 3, 4, 6, 7 and 9
    // slide down to slots 2 to 6, and the size becomes 7. Erasing one position at a time would
    // shift the tail again for each.
    for (size_t read = static_cast<size_t>(lowest); read < end; ++read) {
        if (left > 0 && static_cast<int64_t>(read) == next_removed) {
            removed.push_back(items[read]);
            next_removed += step;
            --left;
        } else {
            items[write++] = items[read];
        }
    }
    items.resize(write);
}

}  // namespace

ObjResult list_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_LIST_SLOT_SELF(l, self, "__getitem__");
    // The key is converted before the lock is taken, as an index object may run Python code in its
    // __index__.
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "list"));
    if (!k.is_slice()) return list_slot_item(vm, self, k.index);
    std::vector<OwnedRef> picked;
    {
        ReadGuard g(l->lock);
        // The bounds are resolved against the length read under this same lock, so the positions
        // fit the items that are copied.
        SliceIndices s =
            slice_adjust_indices(k.start, k.stop, k.step, static_cast<int64_t>(l->items.size()));
        picked = slice_object_array(l->items.data(), s);
    }
    return new_list_object(std::move(picked));
}

// Assigns to or, with a null value, deletes an index or a slice. A slice of step 1 may change the
// length; any other step needs exactly as many new items as it selects.
VoidResult list_ass_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key,
                              ObjectHeader* value) {
    DZ_LIST_SLOT_SELF(l, self, value ? "__setitem__" : "__delitem__");
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "list"));
    if (!k.is_slice()) return list_store_index(vm, *l, k.index, value);
    std::vector<ObjectHeader*> removed;
    if (!value) {
        {
            ListWriteHold hold(*l);
            SliceIndices s =
                slice_adjust_indices(k.start, k.stop, k.step, static_cast<int64_t>(l->items.size()));
            // With this room made first, the delete moves references into `removed` without
            // allocating, so it cannot fail halfway through.
            if (!reserve_removed(removed, s.count)) return new_memory_error(vm);
            delete_slice_locked(l->items, s, removed);
        }
        // Follows the inner scope so that the write lock is already free when the removed items
        // are dropped.
        release_all(removed);
        return VoidResult();
    }
    // The new items are collected before the target is locked, so a[:] = a
    // works on a snapshot and no Python code runs under the lock.
    DZ_TRY(std::vector<OwnedRef> fresh_owned, iterable_into_vector(vm, value));
    std::vector<ObjectHeader*> fresh = raw_from_owned(std::move(fresh_owned));
    int64_t mismatch_count = -1;
    bool no_room = false;
    {
        // Every allocation under the lock is made before the list changes,
        // and a failure gives MemoryError with the list as it was.
        ListWriteHold hold(*l);
        SliceIndices s =
            slice_adjust_indices(k.start, k.stop, k.step, static_cast<int64_t>(l->items.size()));
        if (s.step == 1) {
            const size_t n_new = fresh.size();
            // Growth is needed only for the surplus: 5 new items over 2 old ones ask for 3 more
            // places. Both reservations come before any write, so the insert below has its room.
            if ((n_new > static_cast<size_t>(s.count) &&
                 !list_reserve_more(l->items, n_new - static_cast<size_t>(s.count))) ||
                !reserve_removed(removed, s.count)) {
                no_room = true;
            } else {
                // Taken after the reservation, which may move the storage and make earlier
                // iterators invalid.
                auto first = l->items.begin() + s.lo;
                removed.assign(first, first + s.count);
                // Overwrite the common part, then insert or erase the difference.
                const size_t common = std::min(n_new, static_cast<size_t>(s.count));
                // For [a, b, c, d] with [1:3] = [x], x replaces b and c is erased, giving [a, x,
                // d]. With [x, y, z] the first two replace b and c, and z is inserted before d.
                std::copy(fresh.begin(), fresh.begin() + common, first);
                if (n_new > common)
                    l->items.insert(first + common, fresh.begin() + common, fresh.end());
                else
                    l->items.erase(first + common, first + s.count);
                // The list now owns these references. Clearing the vector without a decref keeps
                // the later release_all(fresh) from dropping them.
                fresh.clear();
            }
        } else if (static_cast<int64_t>(fresh.size()) == s.count) {
            if (!reserve_removed(removed, s.count)) {
                no_room = true;
            } else {
                // Walks in slice order, not ascending: for three items, [::-1] = [x, y, z] writes
                // positions 2, 1, 0 and leaves [z, y, x].
                int64_t pos = s.first();
                for (ObjectHeader* v : fresh) {
                    removed.push_back(l->items[pos]);
                    l->items[pos] = v;
                    pos += s.step;
                }
                fresh.clear();
            }
        } else {
            // Only noted here; the new items stay in `fresh` and the error is built after the lock
            // is gone.
            mismatch_count = s.count;
        }
    }
    if (no_room) {
        release_all(fresh);
        return new_memory_error(vm);
    }
    release_all(removed);
    if (mismatch_count >= 0) {
        // Saved first because release_all empties the vector the message needs to count.
        const size_t n = fresh.size();
        release_all(fresh);
        return new_value_error(
            vm, fmt::format("attempt to assign sequence of size {} to extended slice of size {}", n,
                            mismatch_count));
    }
    return VoidResult();
}

namespace {

ObjResult list_slot_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_LIST_SLOT_SELF(la, a, "__add__");
    PyList* lb = payload_of<PyList>(b);
    if (!lb)
        return new_type_error(
            vm, fmt::format("Cannot add list and {}", type_short_name(b->type_obj())));
    std::vector<ObjectHeader*> out;
    {
        // The two lists are locked one after the other, never together. So a + a takes its lock
        // twice in turn, and a + b beside b + a in another thread cannot deadlock.
        ReadGuard g(la->lock);
        out.reserve(la->items.size());
        for (ObjectHeader* p : la->items) {
            incref(p);
            out.push_back(p);
        }
    }
    {
        ReadGuard g(lb->lock);
        if (!list_reserve_more(out, lb->items.size())) {
            for (ObjectHeader* p : out) decref(p);
            return new_memory_error(vm);
        }
        for (ObjectHeader* p : lb->items) {
            incref(p);
            out.push_back(p);
        }
    }
    return new_list_from_raw(std::move(out));
}

// The count check and the allocation guard of repetition; the effective count.
CallResult<int64_t> repeat_guard(VirtualMachine& vm, int64_t length, int64_t n) {
    DZ_TRY(int64_t count, check_repeat_count(vm, length, n));
    // Division avoids overflowing the product. A count of 2 or more passes only if length * count
    // * 4 stays below kSeqIndexMax; for 1000 items and count 2, kSeqIndexMax / 2 must exceed 4000.
    if (count >= 2 && kSeqIndexMax / count <= 4 * length) return new_memory_error(vm);
    return count;
}

ObjResult list_slot_repeat(VirtualMachine& vm, ObjectHeader* self, int64_t n) {
    DZ_LIST_SLOT_SELF(l, self, "__mul__");
    // The snapshot keeps the items alive and the length fixed while the copies are made without
    // the lock.
    std::vector<OwnedRef> snap = list_snapshot(*l);
    DZ_TRY(int64_t count, repeat_guard(vm, static_cast<int64_t>(snap.size()), n));
    std::vector<ObjectHeader*> out;
    try {
        out.reserve(static_cast<size_t>(count) * snap.size());
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    for (int64_t c = 0; c < count; ++c)
        for (OwnedRef& r : snap) {
            // The new list needs its own reference for each copy: 2 items repeated 3 times add 6,
            // and the snapshot's own 2 are dropped on return.
            incref(r.get());
            out.push_back(r.get());
        }
    return new_list_from_raw(std::move(out));
}

ObjResult list_slot_inplace_concat(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    DZ_LIST_SLOT_SELF(l, self, "__iadd__");
    DZ_CHECK(list_extend_from_iterable(vm, *l, other));
    // An in-place operator returns the object to bind to the name, here the same list with a new
    // reference.
    return OwnedRef::borrow(self);
}

// Repeats within the list itself under one hold of the lock. Errors are kept in locals so that all
// paths reach the single unlock before anything is returned.
ObjResult list_slot_inplace_repeat(VirtualMachine& vm, ObjectHeader* self, int64_t n) {
    DZ_LIST_SLOT_SELF(l, self, "__imul__");
    std::vector<ObjectHeader*> removed;
    bool out_of_memory = false;
    list_write_lock(*l);
    const int64_t length = static_cast<int64_t>(l->items.size());
    CallResult<int64_t> cr = repeat_guard(vm, length, n);
    if (cr.ok()) {
        int64_t count = cr.value();
        if (count == 0) {
            removed.swap(l->items);
        } else if (count > 1) {
            try {
                l->items.reserve(static_cast<size_t>(length * count));
            } catch (const std::bad_alloc&) {
                // A count of 1 makes the copy loop below do nothing, so the list stays as it was
                // and MemoryError follows after the unlock.
                count = 1;
                out_of_memory = true;
            }
            // Bounded by the original length, not the growing size. [a, b] with count 3 runs for c
            // = 1 and 2, appending a, b each time to reach 6 items; the first copy is the one
            // already there.
            for (int64_t c = 1; c < count; ++c)
                for (int64_t i = 0; i < length; ++i) {
                    incref(l->items[i]);
                    l->items.push_back(l->items[i]);
                }
        }
    }
    l->lock.unlock();
    release_all(removed);
    if (cr.is_err()) return cr.take_err();
    if (out_of_memory) return new_memory_error(vm);
    return OwnedRef::borrow(self);
}

CallResult<bool> list_slot_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* v) {
    PyList* l = payload_of<PyList>(self);
    if (!l) return unexpected_payload_error(vm, "__contains__");
    return list_contains_value(vm, *l, v);
}

ObjResult list_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Construction ignores its arguments; list_slot_init checks and uses them. A subclass can
    // therefore take other arguments in its own __init__ without __new__ refusing them.
    args.clear();
    return list_new_instance(vm, cls);
}

VoidResult list_slot_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    CallDescription d("list");
    ArgBinder b(vm, args, d, 0, 1);
    OwnedRef iterable = b.optional();
    DZ_CHECK(b.finish());
    return list_init_from(vm, self, iterable.get());
}

}  // namespace

ObjResult list_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                           PyComparisonOp op) {
    PyList* la = payload_of<PyList>(a);
    if (!la) return unexpected_payload_error(vm, compare_dunder(op));
    // A list equals itself without looking at its items. The ordering operators do not take this
    // shortcut and go on to the element comparison.
    if (a == b && (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual))
        return bool_object(vm, op == PyComparisonOp::Equal);
    PyList* lb = payload_of<PyList>(b);
    // NotImplemented rather than an error, so that Python can try the other operand's comparison.
    if (!lb) return seq_not_implemented(vm);
    // Snapshots (one lock at a time): element comparisons may change either
    // list without deadlocking or reading freed items.
    std::vector<OwnedRef> sa = list_snapshot(*la);
    std::vector<OwnedRef> sb = list_snapshot(*lb);
    // The snapshots are passed on as plain pointer arrays, which needs OwnedRef to be exactly one
    // pointer wide.
    static_assert(sizeof(OwnedRef) == sizeof(ObjectHeader*));
    DZ_TRY(bool r, compare_object_slices(vm, reinterpret_cast<ObjectHeader* const*>(sa.data()),
                                         sa.size(),
                                         reinterpret_cast<ObjectHeader* const*>(sb.data()),
                                         sb.size(), op));
    return bool_object(vm, r);
}

ObjResult list_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_LIST_SLOT_SELF(l, self, "__repr__");
    if (list_length(*l) == 0) return OwnedRef::borrow(intern_str("[]"));
    // A list that contains itself reaches this point again for the same object and prints as [...]
    // instead of recursing without end.
    if (!repr_guard_enter(self)) return OwnedRef::borrow(intern_str("[...]"));
    std::string out = "[";
    std::vector<OwnedRef> snap = list_snapshot(*l);
    for (size_t i = 0;; ++i) {
        // An item's repr may run code that changes the list, so the length is read again each
        // round. If the repr of b in [a, b, c] appends d, the next round sees 4 instead of 3,
        // takes a new snapshot and prints d too. A replacement that keeps the length is not
        // noticed.
        const size_t n = static_cast<size_t>(list_length(*l));
        if (i >= n) break;
        if (n != snap.size()) snap = list_snapshot(*l);
        // The list may have shrunk between the length check and the new snapshot.
        if (i >= snap.size()) break;
        if (i) out += ", ";
        ObjResult r = object_repr(vm, snap[i].get());
        if (r.is_err()) {
            snap.clear();
            // Both ways out after a successful enter must leave the guard, or the list would still
            // count as being printed.
            repr_guard_leave(self);
            return r.take_err();
        }
        out += as_wtf8(r.value());
    }
    out += "]";
    snap.clear();
    repr_guard_leave(self);
    return str_object_from_wtf8(std::move(out));
}

// ---- iterators --------------------------------------------------------------------------------

ObjResult list_iter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_LIST_SLOT_SELF(l, self, "__iter__");
    (void)l;
    // This reference goes to the iterator's state, which keeps the list alive while the iterator
    // exists.
    incref(self);
    PyListIterator p{PositionIterState(self, 0)};
    OwnedRef it = alloc_instance(std::move(p), OwnedRef::borrow(vm.ctx->list_iterator_type));
    gc_track(it.get());
    return it;
}

ObjResult list_reversed_iter(VirtualMachine& vm, ObjectHeader* self) {
    PyList* l = payload_of<PyList>(self);
    if (!l) return new_downcast_type_error(vm, vm.ctx->list_type, self);
    const int64_t n = list_length(*l);
    incref(self);
    // Starts at the last index: 2 for three items. An empty list starts at 0, since n - 1 would
    // not fit the unsigned position, and list_item_or_null finds nothing there while the list is
    // empty.
    PyListReverseIterator p{PositionIterState(self, n > 0 ? static_cast<uint32_t>(n - 1) : 0)};
    OwnedRef it =
        alloc_instance(std::move(p), OwnedRef::borrow(vm.ctx->list_reverseiterator_type));
    gc_track(it.get());
    return it;
}

namespace {

// Null means the position is past the end. The check is made against the current length on each
// call, so a list that shrinks during iteration ends it early and one that grows extends a forward
// pass.
OwnedRef list_item_or_null(ObjectHeader* list, uint32_t pos) {
    PyList* l = payload_unchecked<PyList>(list);
    ReadGuard g(l->lock);
    if (pos < l->items.size()) return OwnedRef::borrow(l->items[pos]);
    return OwnedRef();
}

uint32_t list_len_u32(ObjectHeader* list) {
    return static_cast<uint32_t>(list_length(*payload_unchecked<PyList>(list)));
}

ObjResult list_iter_next(VirtualMachine& vm, ObjectHeader* it) {
    return position_iter_next<PyListIterator>(vm, it, false, &list_item_or_null);
}
ObjResult list_reviter_next(VirtualMachine& vm, ObjectHeader* it) {
    return position_iter_next<PyListReverseIterator>(vm, it, true, &list_item_or_null);
}

// Makes a separate list on each call, so a caller may change the result without affecting another.
OwnedRef empty_list(VirtualMachine&) { return new_list_from_raw({}); }

// Caps at the length, not at the last index: for three items 10 becomes 3, a position where
// list_item_or_null returns null.
uint32_t clamp_to_len(ObjectHeader* list, uint32_t v) { return std::min(v, list_len_u32(list)); }

ObjResult li_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_length_hint<PyListIterator>(
        vm, a, d, vm.ctx->list_iterator_type, [](ObjectHeader* w, uint32_t pos) -> uint32_t {
            uint32_t n = list_len_u32(w);
            // The test keeps the unsigned subtraction from wrapping: 5 items at position 2 leave
            // 3, but a list cut to 1 item at position 2 gives 0.
            return n > pos ? n - pos : 0;
        });
}
ObjResult li_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_reduce<PyListIterator>(vm, a, d, vm.ctx->list_iterator_type, "iter",
                                                &empty_list);
}
ObjResult li_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_setstate<PyListIterator>(vm, a, d, vm.ctx->list_iterator_type,
                                                  &clamp_to_len);
}
ObjResult lri_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_length_hint<PyListReverseIterator>(
        vm, a, d, vm.ctx->list_reverseiterator_type,
        [](ObjectHeader* w, uint32_t pos) -> uint32_t {
            return pos <= list_len_u32(w) ? pos + 1 : 0;
        });
}
ObjResult lri_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_reduce<PyListReverseIterator>(vm, a, d, vm.ctx->list_reverseiterator_type,
                                                       "reversed", &empty_list);
}
ObjResult lri_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_setstate<PyListReverseIterator>(vm, a, d,
                                                         vm.ctx->list_reverseiterator_type,
                                                         &clamp_to_len);
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOneArg = methflags::METHOD | methflags::O;

const PyMethodDef kListIterMethods[] = {
    {"__length_hint__", &li_length_hint, kNoArgs, "__length_hint__($self, /)\n--\n\n"},
    {"__setstate__", &li_setstate, kOneArg, "__setstate__($self, state, /)\n--\n\n"},
    {"__reduce__", &li_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
};
const PyMethodDef kListRevIterMethods[] = {
    {"__length_hint__", &lri_length_hint, kNoArgs, "__length_hint__($self, /)\n--\n\n"},
    {"__setstate__", &lri_setstate, kOneArg, "__setstate__($self, state, /)\n--\n\n"},
    {"__reduce__", &lri_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
};

ObjResult list_slot_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    return list_subscript(vm, self, key);
}

}  // namespace

// A const at namespace scope is local to its source file by default; the extern makes these names
// refer to a table shared across files.
extern const PyMethodDef kListMethods[];
extern const uint32_t kListMethodCount;

// Fills the class's slot record. Both the sequence and the mapping groups are set: sq_item takes a
// ready integer, while mp_subscript takes any key object and sorts out indices and slices.
void fill_list_slots(TypeSlotRecord& r) {
    r.as_sequence.sq_length = &list_slot_len;
    r.as_sequence.sq_concat = &list_slot_concat;
    r.as_sequence.sq_repeat = &list_slot_repeat;
    r.as_sequence.sq_item = &list_slot_item;
    r.as_sequence.sq_ass_item = &list_slot_ass_item;
    r.as_sequence.sq_contains = &list_slot_contains;
    r.as_sequence.sq_inplace_concat = &list_slot_inplace_concat;
    r.as_sequence.sq_inplace_repeat = &list_slot_inplace_repeat;
    r.as_mapping.mp_length = &list_slot_len;
    r.as_mapping.mp_subscript = &list_slot_subscript;
    r.as_mapping.mp_ass_subscript = &list_ass_subscript;
    // Lists compare by content and can change, so a hash taken from the items would go stale
    // inside a dict or set.
    r.tp_hash = &hash_not_implemented;
    r.tp_repr = &list_repr;
    r.tp_richcompare = &list_richcompare;
    r.tp_iter = &list_iter;
    r.tp_init = &list_slot_init;
    r.tp_new = &list_slot_new;
    r.methods = kListMethods;
    r.method_count = kListMethodCount;
}

namespace {
void fill_list_iterator_slots(TypeSlotRecord& r) {
    // An iterator is its own iterator, as the protocol requires, so a for loop over a partly used
    // one carries on from its position.
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &list_iter_next;
    r.methods = kListIterMethods;
    r.method_count = std::size(kListIterMethods);
}
void fill_list_reverseiterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &list_reviter_next;
    r.methods = kListRevIterMethods;
    r.method_count = std::size(kListRevIterMethods);
}
}  // namespace

DZ_REGISTER_CLASS_SLOTS(list_type, fill_list_slots);
DZ_REGISTER_CLASS_SLOTS(list_iterator_type, fill_list_iterator_slots);
DZ_REGISTER_CLASS_SLOTS(list_reverseiterator_type, fill_list_reverseiterator_slots);

}  // namespace dz
