// The collections.deque class: construction, slots and methods.
#include "modules/collections/deque.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/call/routines.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/text/str_slots.h"

namespace dz {
namespace {

// Reports the elements to the visitor without taking references. The lock is tried, not waited
// for, so a traversal cannot block on a thread that holds the deque exclusively; in that case it
// returns without visiting any element.
void deque_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* d = payload_unchecked<PyDeque>(obj);
    if (!d->lock.try_lock_shared()) return;
    for (uint32_t i = 0; i < d->ring.size(); ++i) visit(d->ring.at(i), ctx);
    d->lock.unlock_shared();
}

// Empties the ring and hands its references to the caller through `out`. Nothing is decref'd here,
// because a release can run a finaliser and the exclusive lock is still held until the function
// returns.
void deque_clear_refs(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* d = payload_unchecked<PyDeque>(obj);
    WriteGuard g(d->lock);
    std::vector<ObjectHeader*> items = d->ring.take_all();
    out.insert(out.end(), items.begin(), items.end());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyDeque, &deque_traverse, &deque_clear_refs);

namespace {

// References taken out under a lock, released once it is dropped (a
// finaliser may touch the deque again).
struct Released {
    std::vector<ObjectHeader*> refs;
    ~Released() {
        for (ObjectHeader* o : refs) decref(o);
    }
};

PyErr mutated_during_iteration(VirtualMachine& vm) {
    return new_runtime_error(vm, "deque mutated during iteration");
}

// Check for receivers reached through method calls: the object must carry the deque payload and
// also be an instance of the deque class. The returned pointer points into the object, so it is
// valid just as long as the caller keeps a reference to `o`.
CallResult<PyDeque*> deque_downcast(VirtualMachine& vm, ObjectHeader* o) {
    auto* d = payload_of<PyDeque>(o);
    if (!d || !object_is_instance_of_type(o, deque_class())) return new_downcast_type_error(vm, deque_class(), o);
    return d;
}

// Receiver of a slot: any object with the deque payload.
CallResult<PyDeque*> slot_receiver(VirtualMachine& vm, ObjectHeader* o, const char* dunder) {
    auto* d = payload_of<PyDeque>(o);
    if (!d) return unexpected_payload_error(vm, dunder);
    return d;
}

// The length is a snapshot: once the shared lock is dropped another thread may change it, so code
// that indexes the ring must test the size again under its own hold.
uint32_t deque_len(PyDeque& d) {
    ReadGuard g(d.lock);
    return d.ring.size();
}

// A new object of `cls` (deque or a subclass with its size) holding `p`.
ObjResult deque_alloc_for_class(VirtualMachine& vm, PyDeque&& p, ObjectHeader* cls) {
    // The class is checked before anything is allocated, so a failure leaves `p` to be destroyed
    // by the caller.
    DZ_CHECK(check_instance_class(vm, cls, deque_class()));
    OwnedRef dict;
    // The deque class sets no HAS_DICT flag itself, so this branch serves subclasses whose
    // instances carry attributes. The dict starts empty.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(cls), std::move(dict));
    // Tracking comes last, when the payload, class and dict are all in place, so the collector
    // does not meet a half-built object.
    gc_track(obj.get());
    return obj;
}

// Builds an instance of the deque class itself, with no dict and no class check;
// deque_alloc_for_class is the variant that takes a class.
OwnedRef new_deque_object(PyDeque&& p) {
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(deque_class()));
    gc_track(obj.get());
    return obj;
}

// Appends owned references at the right end, dropping from the left past
// maxlen (one exclusive hold; the dropped references go to `out`).
void push_back_bounded(PyDeque& d, std::vector<OwnedRef>& items, Released& out) {
    WriteGuard g(d.lock);
    int32_t m = d.maxlen.load(std::memory_order_relaxed);
    for (OwnedRef& it : items) {
        // The ring stores raw owned pointers, so the reference moves out of `it`, which is left
        // empty and releases nothing when `items` is destroyed.
        d.ring.push_back(it.release());
        // The ring is within maxlen before each append, so one pop restores the bound. With maxlen
        // 3 and [1, 2, 3], adding 4 and 5 drops 1, then 2, and leaves [3, 4, 5]. With maxlen 0 the
        // item just appended is the one dropped.
        if (m >= 0 && d.ring.size() > static_cast<uint32_t>(m)) out.refs.push_back(d.ring.pop_front());
    }
}

// The first index in [start, stop) whose element is `value` or equals it
// (the element is the left operand), -1 when none; `found`, when given,
// receives a reference to that element. The lock is taken again for every
// element; a deque that shrank ends the search.
CallResult<int64_t> deque_find(VirtualMachine& vm, PyDeque& d, ObjectHeader* value, int64_t start, int64_t stop,
                               OwnedRef* found = nullptr) {
    for (int64_t i = start; i < stop; ++i) {
        // The element is held by a reference of its own, since the comparison runs after the
        // unlock and the deque may drop the element meanwhile.
        OwnedRef item;
        {
            ReadGuard g(d.lock);
            // The size is read afresh at every step, which lets callers pass kSeqIndexMax as
            // `stop` to mean "to the end".
            if (i >= d.ring.size()) return -1;
            ObjectHeader* e = d.ring.at(static_cast<uint32_t>(i));
            // Identity is tested first, under the lock, so an element that is the value itself
            // matches without running its __eq__. This also finds objects that do not equal
            // themselves, such as a NaN.
            if (e == value) {
                if (found) *found = OwnedRef::borrow(e);
                return i;
            }
            item = OwnedRef::borrow(e);
        }
        // May run Python code, so no lock is held here. A comparison that raises ends the search
        // with that error. Callers compare the mutation counter afterwards, because the index may
        // be stale by the time it is returned.
        DZ_TRY(bool eq, compare_truth(vm, item.get(), value, PyComparisonOp::Equal));
        if (eq) {
            if (found) *found = std::move(item);
            return i;
        }
    }
    return -1;
}

// Declared ahead of its definition because deque_iteration_snapshot recognises native iteration by
// comparing the tp_iter slot with this function's address.
ObjResult deque_iter_slot(VirtualMachine& vm, ObjectHeader* self);

// The items of a deque whose class keeps the native iteration, copied in
// one hold of its lock, so that a change another thread makes meanwhile
// raises nothing; false for any other object. Registered with the core, so
// list(d), tuple(d), sorted(d), set(d), [*d] and the like copy this way.
bool deque_iteration_snapshot(VirtualMachine&, ObjectHeader* o, std::vector<OwnedRef>& out) {
    auto* src = payload_of<PyDeque>(o);
    // A subclass that overrides __iter__ has another function in the slot and is refused here, so
    // its own iteration is honoured instead of being bypassed by a raw copy.
    if (!src || slot_get(type_payload(o->type_obj())->slots.tp_iter) != &deque_iter_slot) return false;
    ReadGuard g(src->lock);
    out = src->ring.snapshot();
    return true;
}

// Every item of the iterable given to extend, extendleft, += or __init__ (a
// deque, the receiver itself included, copied by deque_iteration_snapshot).
CallResult<std::vector<OwnedRef>> collect_items(VirtualMachine& vm, ObjectHeader* iterable) {
    std::vector<OwnedRef> items;
    // Because the deque's items are copied before the caller changes anything, d.extend(d) appends
    // the original contents once and does not chase its own growth.
    if (deque_iteration_snapshot(vm, iterable, items)) return items;
    // Other iterables may run arbitrary Python code, so callers must not hold the deque's lock
    // when they call this.
    return collect_iterable_hinted(vm, iterable, true, 0);
}

// New contents for d * n: the elements `count` times, the leftmost dropped
// past maxlen. The caller holds the lock.
CallResult<RingBuffer> deque_repeat_items(VirtualMachine& vm, const PyDeque& d, int64_t n) {
    int64_t length = d.ring.size();
    DZ_TRY(int64_t count, check_repeat_count(vm, length, n));
    int64_t total = length * count;
    int32_t m = d.maxlen.load(std::memory_order_relaxed);
    // The size limit applies to the elements kept, not to the full product, so a bounded deque can
    // be repeated many times over. With a count of 0 or 1 the result is no longer than the source
    // and the limit is not tested.
    if (count > 1) {
        int64_t kept = (m >= 0 && m < total) ? m : total;
        if (kept > 536870911) return new_memory_error(vm);
    }
    // Starts at the first element that survives, so dropped ones cost no work. For [a, b, c]
    // repeated twice with maxlen 4, total is 6 and skip is 2; k runs from 2 to 5 and picks c, a,
    // b, c.
    int64_t skip = (m >= 0 && total >= m) ? total - m : 0;
    RingBuffer out;
    for (int64_t k = skip; k < total; ++k) {
        // The modulo is not reached for an empty deque: length 0 makes total 0 and the loop does
        // not run.
        ObjectHeader* e = d.ring.at(static_cast<uint32_t>(k % length));
        incref(e);
        out.push_back(e);
    }
    return out;
}

// Copies the ring element by element, taking a reference for each one since the ring holds owned
// pointers. The caller must hold the source's lock, shared at least.
RingBuffer clone_items(const RingBuffer& r) {
    RingBuffer out;
    for (uint32_t i = 0; i < r.size(); ++i) {
        incref(r.at(i));
        out.push_back(r.at(i));
    }
    return out;
}

// ---- construction ---------------------------------------------------------------------

ObjResult deque_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return deque_alloc_for_class(vm, PyDeque{}, cls);
}

// Replaces contents and maxlen, so it also works on a deque already in use. Arguments are checked
// and the iterable is read to its end before the ring is touched; an error in any of those steps
// leaves the deque as it was.
VoidResult deque_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("deque"), 0, 2);
    OwnedRef iterable = b.pos_or_kw("iterable");
    OwnedRef maxlen_obj = b.pos_or_kw("maxlen");
    DZ_CHECK(b.finish());
    DZ_TRY(PyDeque * d, deque_downcast(vm, self));
    // An absent maxlen and None both keep -1, the unbounded marker, which is why negative values
    // from the caller must be rejected below.
    int32_t m = -1;
    if (maxlen_obj && maxlen_obj.get() != vm.ctx->none_value) {
        if (!is_int(maxlen_obj.get())) return new_type_error(vm, "an integer is required.");
        DZ_TRY(int32_t v, int_to_isize_checked(vm, maxlen_obj.get()));
        if (v < 0) return new_value_error(vm, "maxlen must be non-negative.");
        m = v;
    }
    std::vector<OwnedRef> items;
    if (iterable) {
        DZ_TRY(std::vector<OwnedRef> v, collect_items(vm, iterable.get()));
        items = std::move(v);
    }
    // Declared outside the locked block so the former elements are released after the unlock, when
    // their finalisers may safely use the deque.
    Released old;
    {
        WriteGuard g(d->lock);
        old.refs = d->ring.take_all();
        d->maxlen.store(m, std::memory_order_relaxed);
        // Keeps the rightmost maxlen items: five items with maxlen 3 give first = 2, and items 2,
        // 3 and 4 are stored. The skipped ones still belong to `items` and are released when the
        // function returns, after the unlock.
        size_t first = (m >= 0 && items.size() > static_cast<size_t>(m)) ? items.size() - m : 0;
        for (size_t i = first; i < items.size(); ++i) d->ring.push_back(items[i].release());
    }
    return {};
}

// ---- slots ----------------------------------------------------------------------------

CallResult<int64_t> deque_sq_length(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__len__"));
    return static_cast<int64_t>(deque_len(*d));
}

CallResult<bool> deque_bool(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__bool__"));
    return deque_len(*d) != 0;
}

ObjResult deque_item(VirtualMachine& vm, ObjectHeader* self, int64_t index) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__getitem__"));
    ReadGuard g(d->lock);
    WrappedIndex w = wrap_index(index, d->ring.size());
    if (!w.in_range) return new_index_error(vm, "deque index out of range");
    // The new reference is taken while the shared lock is held; taken later, another thread could
    // remove and free the element in between.
    return OwnedRef::borrow(d->ring.at(static_cast<uint32_t>(w.index)));
}

// One slot serves both assignment and deletion: a null `value` means delete. The element replaced
// or erased is released after the lock is dropped.
VoidResult deque_ass_item(VirtualMachine& vm, ObjectHeader* self, int64_t index, ObjectHeader* value) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, value ? "__setitem__" : "__delitem__"));
    Released old;
    {
        WriteGuard g(d->lock);
        WrappedIndex w = wrap_index(index, d->ring.size());
        if (!w.in_range) return new_index_error(vm, "deque index out of range");
        uint32_t i = static_cast<uint32_t>(w.index);
        if (value) {
            // The ring needs a reference of its own, as `value` is borrowed from the caller. It is
            // taken after the range check so that an index error leaks nothing.
            incref(value);
            old.refs.push_back(std::exchange(d->ring.at(i), value));
        } else {
            old.refs.push_back(d->ring.erase_at(i));
        }
    }
    return {};
}

CallResult<bool> deque_sq_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__contains__"));
    // Read before the search starts, so a counted change made by an element's __eq__ or by another
    // thread is noticed below. The error takes precedence even when a match was found.
    uint32_t before = d->counter();
    DZ_TRY(int64_t i, deque_find(vm, *d, value, 0, kSeqIndexMax));
    if (d->counter() != before) return mutated_during_iteration(vm);
    return i >= 0;
}

// The right operand must have the deque payload; a list is refused. The result takes its maxlen
// from the left operand, and that of the right one is ignored.
ObjResult deque_concat(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__add__"));
    auto* o = payload_of<PyDeque>(other);
    if (!o)
        return new_type_error(vm, fmt::format("can only concatenate deque (not \"{}\") to deque",
                                              type_short_name(other->type_obj())));
    PyDeque p;
    int32_t m = d->maxlen.load(std::memory_order_relaxed);
    p.maxlen.store(m, std::memory_order_relaxed);
    std::vector<OwnedRef> items;
    {
        ReadGuard g(d->lock);
        items = d->ring.snapshot();
    }
    {
        ReadGuard g(o->lock);
        for (uint32_t i = 0; i < o->ring.size(); ++i) items.push_back(OwnedRef::borrow(o->ring.at(i)));
    }
    // Trims from the left: [1, 2] with maxlen 3 plus [3, 4] gathers four items, first is 1, and
    // the result is [2, 3, 4].
    size_t first = (m >= 0 && items.size() > static_cast<size_t>(m)) ? items.size() - m : 0;
    for (size_t i = first; i < items.size(); ++i) p.ring.push_back(items[i].release());
    return new_deque_object(std::move(p));
}

ObjResult deque_repeat(VirtualMachine& vm, ObjectHeader* self, int64_t n) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__mul__"));
    PyDeque p;
    p.maxlen.store(d->maxlen.load(std::memory_order_relaxed), std::memory_order_relaxed);
    {
        ReadGuard g(d->lock);
        DZ_TRY(RingBuffer r, deque_repeat_items(vm, *d, n));
        p.ring = std::move(r);
    }
    return new_deque_object(std::move(p));
}

// Shared by extend and +=. All items are collected before the first append, so an iterable that
// raises halfway adds nothing, although the counter has already been advanced.
VoidResult deque_extend_back(VirtualMachine& vm, PyDeque& d, ObjectHeader* iterable) {
    d.bump();
    DZ_TRY(std::vector<OwnedRef> items, collect_items(vm, iterable));
    Released dropped;
    push_back_bounded(d, items, dropped);
    return {};
}

ObjResult deque_inplace_concat(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__iadd__"));
    DZ_CHECK(deque_extend_back(vm, *d, other));
    // In-place operators must return the object that the name is bound to afterwards, here a new
    // reference to the receiver.
    return OwnedRef::borrow(self);
}

ObjResult deque_inplace_repeat(VirtualMachine& vm, ObjectHeader* self, int64_t n) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__imul__"));
    // Computed and installed in one exclusive hold: no Python code runs here,
    // and no change of another thread can fall between the two steps.
    Released old;
    {
        WriteGuard g(d->lock);
        // Computed before take_all, so a repeat that fails returns with the old contents intact.
        // The new ring has its own references, so releasing `old` later does not free elements
        // that were kept.
        DZ_TRY(RingBuffer r, deque_repeat_items(vm, *d, n));
        old.refs = d->ring.take_all();
        d->ring = std::move(r);
    }
    return OwnedRef::borrow(self);
}

ObjResult deque_iter_slot(VirtualMachine& vm, ObjectHeader* self) {
    DZ_CHECK(slot_receiver(vm, self, "__iter__"));
    return new_deque_iterator(vm, self, false);
}

ObjResult deque_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__repr__"));
    // Works on a copy because object_repr runs Python code, which must not happen under the lock
    // and may change the deque.
    std::vector<OwnedRef> items;
    {
        ReadGuard g(d->lock);
        items = d->ring.snapshot();
    }
    std::string name = type_short_name(self->type_obj());
    int32_t m = d->maxlen.load(std::memory_order_relaxed);
    // Closes the text that starts with the name and "([", so [1, 2] with maxlen 3 reads deque([1,
    // 2], maxlen=3).
    std::string suffix = m >= 0 ? fmt::format("], maxlen={})", m) : std::string("])");
    if (items.empty()) return new_str(name + "([" + suffix);
    // Entering fails when this object's repr is already in progress, as for a deque that contains
    // itself; the inner call then yields "[...]" and recursion stops. An empty deque has returned
    // before this point and needs no guard.
    if (!repr_guard_enter(self)) return new_str("[...]");
    std::string out = name + "([";
    // The loop sits in a lambda so that an element's failing repr leaves the lambda alone.
    // repr_guard_leave then runs on both paths before the error is passed on; otherwise later
    // reprs of this object would find the guard still set.
    VoidResult r = [&]() -> VoidResult {
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            DZ_TRY(OwnedRef s, object_repr(vm, items[i].get()));
            out += as_wtf8(s.get());
        }
        return {};
    }();
    repr_guard_leave(self);
    DZ_CHECK(std::move(r));
    out += suffix;
    return new_str(out);
}

ObjResult deque_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other, PyComparisonOp op) {
    DZ_TRY(PyDeque * d, slot_receiver(vm, self, "__eq__"));
    // The identity shortcut answers == and != without comparing elements. Ordering operators on
    // the same object go on to the element comparison.
    if (other == self) {
        if (op == PyComparisonOp::Equal) return bool_object(vm, true);
        if (op == PyComparisonOp::NotEqual) return bool_object(vm, false);
    }
    auto* o = payload_of<PyDeque>(other);
    if (!o) return seq_not_implemented(vm);
    // The elements are compared on copies: an element's __eq__ may change
    // either deque, and no lock may be held while it runs.
    std::vector<OwnedRef> a, b;
    {
        ReadGuard g(d->lock);
        a = d->ring.snapshot();
    }
    {
        ReadGuard g(o->lock);
        b = o->ring.snapshot();
    }
    // Borrowed views of the copies, in the pointer form the comparison takes. `a` and `b` own the
    // references and must outlive the call.
    std::vector<ObjectHeader*> ra, rb;
    ra.reserve(a.size());
    rb.reserve(b.size());
    for (auto& r : a) ra.push_back(r.get());
    for (auto& r : b) rb.push_back(r.get());
    DZ_TRY(bool res, compare_object_slices(vm, ra.data(), ra.size(), rb.data(), rb.size(), op));
    return bool_object(vm, res);
}

// ---- methods --------------------------------------------------------------------------

CallResult<PyDeque*> bind_self(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, OwnedRef& self) {
    ArgBinder b(vm, args, d, 1, 1);
    self = b.required();
    DZ_CHECK(b.finish());
    return deque_downcast(vm, self.get());
}

CallResult<PyDeque*> bind_self_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, OwnedRef& self,
                                   OwnedRef& arg) {
    ArgBinder b(vm, args, d, 2, 2);
    self = b.required();
    arg = b.required();
    DZ_CHECK(b.finish());
    return deque_downcast(vm, self.get());
}

// Common path of append and appendleft, from both the bound and the direct entries. The bump
// precedes the change, so a search that began earlier sees a different counter when it finishes.
ObjResult push_item(VirtualMachine& vm, PyDeque* d, OwnedRef item, bool left) {
    d->bump();
    // Lives outside the guard's block, so the element pushed out is released after the unlock.
    OwnedRef dropped;
    {
        WriteGuard g(d->lock);
        int32_t m = d->maxlen.load(std::memory_order_relaxed);
        if (left) d->ring.push_front(item.release());
        else d->ring.push_back(item.release());
        // The element leaves from the end opposite to the push. With maxlen 3 and [1, 2, 3],
        // append(4) gives [2, 3, 4] and appendleft(4) gives [4, 1, 2]. With maxlen 0 the new item
        // itself is dropped.
        if (m >= 0 && d->ring.size() > static_cast<uint32_t>(m))
            dropped = OwnedRef::adopt(left ? d->ring.pop_back() : d->ring.pop_front());
    }
    return none_object(vm);
}

ObjResult push_end(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd, bool left) {
    OwnedRef self, item;
    DZ_TRY(PyDeque * d, bind_self_arg(vm, args, cd, self, item));
    return push_item(vm, d, std::move(item), left);
}

ObjResult pop_item(VirtualMachine& vm, PyDeque* d, bool left) {
    d->bump();
    WriteGuard g(d->lock);
    if (d->ring.empty()) return new_index_error(vm, "pop from an empty deque");
    // The ring's reference passes to the caller without a decref, so no finaliser can run while
    // the guard is still held.
    return OwnedRef::adopt(left ? d->ring.pop_front() : d->ring.pop_back());
}

ObjResult pop_end(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd, bool left) {
    OwnedRef self;
    DZ_TRY(PyDeque * d, bind_self(vm, args, cd, self));
    return pop_item(vm, d, left);
}

// The direct entries: a deque receiver and the exact count, else declined.
PyDeque* direct_receiver(ObjectHeader* const* args, size_t nargs, size_t want) {
    // The count is tested before args[0] is read, so an empty argument array is not touched.
    if (nargs != want) return nullptr;
    auto* d = payload_of<PyDeque>(args[0]);
    return d && object_is_instance_of_type(args[0], deque_class()) ? d : nullptr;
}

// Returns null to decline the call, not to report an error. The argument is borrowed from the
// caller, so a new reference is made for push_item to consume.
template <bool Left>
ObjResult deque_push_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    PyDeque* d = direct_receiver(args, nargs, 2);
    if (!d) return nullptr;
    return push_item(vm, d, OwnedRef::borrow(args[1]), Left);
}

template <bool Left>
ObjResult deque_pop_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    PyDeque* d = direct_receiver(args, nargs, 1);
    if (!d) return nullptr;
    return pop_item(vm, d, Left);
}

ObjResult deque_append(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { return push_end(vm, args, d, false); }
ObjResult deque_appendleft(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return push_end(vm, args, d, true);
}

ObjResult deque_pop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { return pop_end(vm, args, d, false); }
ObjResult deque_popleft(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { return pop_end(vm, args, d, true); }

ObjResult deque_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self;
    DZ_TRY(PyDeque * d, bind_self(vm, args, cd, self));
    d->bump();
    Released old;
    {
        WriteGuard g(d->lock);
        old.refs = d->ring.take_all();
    }
    return none_object(vm);
}

// Serves copy and __copy__. The elements are shared with the original, the receiver's class is
// kept, and maxlen and the counter are read in the same hold as the items.
ObjResult deque_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self;
    DZ_TRY(PyDeque * d, bind_self(vm, args, cd, self));
    PyDeque p;
    {
        ReadGuard g(d->lock);
        p.ring = clone_items(d->ring);
        p.maxlen.store(d->maxlen.load(std::memory_order_relaxed), std::memory_order_relaxed);
        p.state.store(d->counter(), std::memory_order_relaxed);
    }
    return deque_alloc_for_class(vm, std::move(p), self->type_obj());
}

ObjResult deque_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self, value;
    DZ_TRY(PyDeque * d, bind_self_arg(vm, args, cd, self, value));
    uint32_t before = d->counter();
    int64_t count = 0;
    // `i` advances in two places: the inner loop skips identical elements within one hold, and the
    // header steps past the element just compared. For [x, x, y] and value x, the first hold
    // counts two and stops at index 2, then y is compared unlocked.
    for (uint32_t i = 0;; ++i) {
        OwnedRef item;
        {
            ReadGuard g(d->lock);
            // Elements that are the value itself count without a call.
            while (i < d->ring.size() && d->ring.at(i) == value.get()) {
                ++count;
                ++i;
            }
            // Also ends the loop when the deque shrank during a comparison; the counter check
            // below then reports counted changes.
            if (i >= d->ring.size()) break;
            item = OwnedRef::borrow(d->ring.at(i));
        }
        DZ_TRY(bool eq, compare_truth(vm, item.get(), value.get(), PyComparisonOp::Equal));
        if (eq) ++count;
    }
    if (d->counter() != before) return mutated_during_iteration(vm);
    return new_int_i64(count);
}

ObjResult deque_extend(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self, iterable;
    DZ_TRY(PyDeque * d, bind_self_arg(vm, args, cd, self, iterable));
    DZ_CHECK(deque_extend_back(vm, *d, iterable.get()));
    return none_object(vm);
}

ObjResult deque_extendleft(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self, iterable;
    DZ_TRY(PyDeque * d, bind_self_arg(vm, args, cd, self, iterable));
    DZ_TRY(std::vector<OwnedRef> items, collect_items(vm, iterable.get()));
    // Example with maxlen 3: [1, 2] extended with 3 and 4 becomes [3, 1, 2], then [4, 3, 1, 2],
    // and the 2 leaves, giving [4, 3, 1].
    Released dropped;
    {
        // Each item goes to the front in turn (so they end up reversed); past
        // maxlen the rightmost element leaves. One hold: nothing is lost to
        // another thread's change.
        WriteGuard g(d->lock);
        int32_t m = d->maxlen.load(std::memory_order_relaxed);
        for (OwnedRef& it : items) {
            d->ring.push_front(it.release());
            if (m >= 0 && d->ring.size() > static_cast<uint32_t>(m)) dropped.refs.push_back(d->ring.pop_back());
        }
    }
    return none_object(vm);
}

ObjResult deque_index(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    ArgBinder b(vm, args, cd, 2, 4);
    OwnedRef self = b.required();
    OwnedRef value = b.required();
    OwnedRef start = b.optional();
    OwnedRef stop = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyDeque * d, deque_downcast(vm, self.get()));
    // Taken before the bounds are converted, because converting them can run Python code that
    // changes the deque.
    uint32_t before = d->counter();
    for (OwnedRef* bound : {&start, &stop}) {
        if (!*bound) continue;
        DZ_TRY(OwnedRef i, to_index_int(vm, bound->get()));
        *bound = std::move(i);
    }
    // The length is read after both conversions, so the bounds are resolved against the deque as
    // it stands once that code has run.
    DZ_TRY(SearchBounds sb, resolve_search_bounds(vm, start.get(), stop.get(), deque_len(*d)));
    DZ_TRY(int64_t i, deque_find(vm, *d, value.get(), sb.start, sb.stop));
    if (d->counter() != before) return mutated_during_iteration(vm);
    if (i >= 0) return new_int_i64(i);
    ObjResult r = object_repr(vm, value.get());
    if (r.is_err()) return new_value_error(vm, "");
    OwnedRef text = r.take();
    return new_value_error(vm, std::string(as_wtf8(text.get())) + " is not in deque");
}

ObjResult deque_insert(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    ArgBinder b(vm, args, cd, 3, 3);
    OwnedRef self = b.required();
    int64_t index = b.index();
    OwnedRef value = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyDeque * d, deque_downcast(vm, self.get()));
    d->bump();
    WriteGuard g(d->lock);
    int32_t m = d->maxlen.load(std::memory_order_relaxed);
    int64_t n = d->ring.size();
    if (m >= 0 && n >= m) return new_index_error(vm, "deque already at its maximum size");
    // Clamps instead of raising. With n = 3, index -1 gives 2, -10 gives 0 and 10 gives 3, which
    // appends. This has to be computed under the lock, since n must still be the ring's size when
    // insert_at runs.
    int64_t pos = index < 0 ? std::max<int64_t>(index + n, 0) : std::min<int64_t>(index, n);
    d->ring.insert_at(static_cast<uint32_t>(pos), value.release());
    return none_object(vm);
}

ObjResult deque_remove(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self, value;
    DZ_TRY(PyDeque * d, bind_self_arg(vm, args, cd, self, value));
    uint32_t before = d->counter();
    for (;;) {
        // Holding a reference keeps the found element alive, so its address cannot be reused by
        // another object and the identity tests below stay meaningful. Declared before the guard,
        // it is released after the unlock.
        OwnedRef found;
        DZ_TRY(int64_t i, deque_find(vm, *d, value.get(), 0, kSeqIndexMax, &found));
        if (d->counter() != before) return new_index_error(vm, "deque mutated during remove().");
        if (i < 0) return new_value_error(vm, "deque.remove(x): x not in deque");
        WriteGuard g(d->lock);
        // Checked again under the lock: another thread may have changed the
        // deque since the search.
        if (d->counter() != before) return new_index_error(vm, "deque mutated during remove().");
        // The element removed is the one the search found. A change that
        // leaves the counter alone (item assignment or deletion, reverse,
        // extendleft, *=), or one whose counter step came before the search
        // started, may have moved it: then it is looked for by identity, and
        // when it has left the deque the search starts again.
        const uint32_t n = d->ring.size();
        uint32_t at = static_cast<uint32_t>(i);
        // The size test comes first so that a stale index is not used on a ring that has shrunk.
        if (at >= n || d->ring.at(at) != found.get()) {
            at = n;
            for (uint32_t j = 0; j < n; ++j) {
                if (d->ring.at(j) == found.get()) {
                    at = j;
                    break;
                }
            }
            if (at == n) continue;
        }
        // Stepped under the same hold as the erase, after the checks above, so this call does not
        // mistake its own change for a foreign one.
        d->bump();
        return OwnedRef::adopt(d->ring.erase_at(at));
    }
}

ObjResult deque_reverse(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self;
    DZ_TRY(PyDeque * d, bind_self(vm, args, cd, self));
    WriteGuard g(d->lock);
    d->ring.reverse();
    return none_object(vm);
}

ObjResult deque_reversed(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self;
    DZ_CHECK(bind_self(vm, args, cd, self));
    return new_deque_iterator(vm, self.get(), true);
}

// Rotates right for positive n and left for negative n, by one step to the right when n is
// omitted. The count is reduced modulo the length and the shorter direction is taken.
ObjResult deque_rotate(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    ArgBinder b(vm, args, cd, 1, 2);
    OwnedRef self = b.required();
    OwnedRef n_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyDeque * d, deque_downcast(vm, self.get()));
    int64_t n = 1;
    if (n_obj) {
        DZ_TRY(int32_t v, to_isize_index(vm, n_obj.get()));
        n = v;
    }
    d->bump();
    WriteGuard g(d->lock);
    int64_t len = d->ring.size();
    // Must come before the modulo, which would divide by zero on an empty deque.
    if (len == 0) return none_object(vm);
    int64_t r = n % len;  // truncating: the sign of n
    if (r >= 0) {
        // With 5 elements, n = 7 leaves r = 2 and rotates right by 2, while n = 4 leaves r = 4 and
        // rotates left by 1, which gives the same order with fewer steps.
        if (len - r < r) d->ring.rotate_left(static_cast<uint32_t>(len - r));
        else d->ring.rotate_right(static_cast<uint32_t>(r));
    } else {
        // The mirror case: with 5 elements, n = -4 becomes one step right, and n = -2 stays two
        // steps left.
        if (len + r < -r) d->ring.rotate_right(static_cast<uint32_t>(len + r));
        else d->ring.rotate_left(static_cast<uint32_t>(-r));
    }
    return none_object(vm);
}

// Builds the four-part pickle tuple: class, constructor arguments, state, and an iterator whose
// items are appended on loading. The elements travel through the iterator, so the constructor is
// given an empty iterable.
ObjResult deque_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& cd) {
    OwnedRef self;
    DZ_TRY(PyDeque * d, bind_self(vm, args, cd, self));
    int32_t m = d->maxlen.load(std::memory_order_relaxed);
    // maxlen is the second positional argument, so a bounded deque needs a placeholder first:
    // maxlen 3 gives ((), 3), an unbounded one gives ().
    OwnedRef ctor_args = m < 0 ? OwnedRef::borrow(vm.ctx->empty_tuple)
                               : new_tuple_pair(OwnedRef::borrow(vm.ctx->empty_tuple), new_int_i64(m));
    DZ_TRY(OwnedRef state, call_method0(vm, self.get(), "__getstate__"));
    DZ_TRY(OwnedRef it, new_deque_iterator(vm, self.get(), false));
    std::vector<OwnedRef> parts;
    parts.push_back(OwnedRef::borrow(self->type_obj()));
    parts.push_back(std::move(ctor_args));
    parts.push_back(std::move(state));
    parts.push_back(std::move(it));
    return new_tuple_from_vec(std::move(parts));
}

// Reads the atomic without the lock and turns the -1 marker into None.
ObjResult deque_maxlen_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyDeque * d, deque_downcast(vm, self));
    int32_t m = d->maxlen.load(std::memory_order_relaxed);
    if (m < 0) return none_object(vm);
    return new_int_i64(m);
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOne = methflags::METHOD | methflags::O;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;

// The optional last entry is a direct version that skips argument binding; append, appendleft, pop
// and popleft have one. Both versions end in push_item or pop_item, so a change of behaviour
// belongs there.
const PyMethodDef kDequeMethods[] = {
    {"append", &deque_append, kOne, "append($self, item, /)\n--\n\nAdd an element to the right side of the deque.", &deque_push_direct<false>},
    {"appendleft", &deque_appendleft, kOne,
     "appendleft($self, item, /)\n--\n\nAdd an element to the left side of the deque.", &deque_push_direct<true>},
    {"clear", &deque_clear, kNoArgs, "clear($self, /)\n--\n\nRemove all elements from the deque."},
    {"copy", &deque_copy, kNoArgs, "copy($self, /)\n--\n\nReturn a shallow copy of a deque."},
    {"__copy__", &deque_copy, kNoArgs, "__copy__($self, /)\n--\n\nReturn a shallow copy of a deque."},
    {"count", &deque_count, kOne, "count($self, value, /)\n--\n\nReturn number of occurrences of value."},
    {"extend", &deque_extend, kOne,
     "extend($self, iterable, /)\n--\n\nExtend the right side of the deque with elements from the iterable."},
    {"extendleft", &deque_extendleft, kOne,
     "extendleft($self, iterable, /)\n--\n\nExtend the left side of the deque with elements from the iterable."},
    {"index", &deque_index, kFast,
     "index($self, needle, range, /)\n--\n\nReturn first index of value.\n\nRaises ValueError if the value is not present."},
    {"insert", &deque_insert, kFast, "insert($self, index, value, /)\n--\n\nInsert value before index."},
    {"pop", &deque_pop, kNoArgs, "pop($self, /)\n--\n\nRemove and return the rightmost element.", &deque_pop_direct<false>},
    {"popleft", &deque_popleft, kNoArgs, "popleft($self, /)\n--\n\nRemove and return the leftmost element.", &deque_pop_direct<true>},
    {"remove", &deque_remove, kOne, "remove($self, value, /)\n--\n\nRemove first occurrence of value."},
    {"reverse", &deque_reverse, kNoArgs, "reverse($self, /)\n--\n\nReverse *IN PLACE*."},
    {"__reversed__", &deque_reversed, kNoArgs,
     "__reversed__($self, /)\n--\n\nReturn a reverse iterator over the deque."},
    {"rotate", &deque_rotate, kFast,
     "rotate($self, n, /)\n--\n\nRotate the deque n steps to the right.  If n is negative, rotates left."},
    {"__reduce__", &deque_reduce, kNoArgs, "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
    DZ_CLASS_GETITEM_METHOD,
};

// Must not call deque_class(), directly or through a helper: it runs inside the initialiser of
// that function's static, and re-entering it is undefined behaviour.
ObjectHeader* make_deque_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "collections.deque";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyDeque);
    rec.tp_new = &deque_new;
    rec.tp_init = &deque_init;
    // Deques are mutable and compare by contents, so they are made unhashable.
    rec.tp_hash = &hash_not_implemented;
    rec.tp_repr = &deque_repr;
    rec.tp_richcompare = &deque_richcompare;
    rec.tp_iter = &deque_iter_slot;
    rec.as_sequence.sq_length = &deque_sq_length;
    rec.as_sequence.sq_concat = &deque_concat;
    rec.as_sequence.sq_repeat = &deque_repeat;
    rec.as_sequence.sq_item = &deque_item;
    rec.as_sequence.sq_ass_item = &deque_ass_item;
    rec.as_sequence.sq_contains = &deque_sq_contains;
    rec.as_sequence.sq_inplace_concat = &deque_inplace_concat;
    rec.as_sequence.sq_inplace_repeat = &deque_inplace_repeat;
    rec.as_number.nb_bool = &deque_bool;
    rec.methods = kDequeMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kDequeMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "maxlen", &deque_maxlen_get, nullptr, "maximum size of a deque or None if unbounded");
    finish_type_init(cls, "collections");
    // Lets the core copy native deques in one lock hold instead of stepping an iterator that could
    // report a concurrent change.
    register_iteration_snapshot(&deque_iteration_snapshot);
    return cls;
}

}  // namespace

ObjectHeader* deque_class() {
    // The class is created on the first call; C++ makes initialisation of a local static
    // thread-safe, so concurrent first callers all receive the same object.
    static ObjectHeader* const cls = make_deque_class();
    return cls;
}

}  // namespace dz
