// groupby and its group iterators (_grouper). The state is guarded by a
// one-byte mutex that is never held while the source, the key function or
// a key comparison runs; only the grouper handed out last may yield.
#include <mutex>
#include <utility>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/weakref/weakref.h"

namespace dz {

// Splits a source into runs of items with equal neighbouring keys, where the outer iterator and
// the current group read from the same source. The outer iterator returns a key and a grouper; the
// grouper yields the item already read, then reads on until the key changes, and leaves the first
// item of the next run in the shared state. Each advance of the outer iterator cuts off the
// previous grouper and skips what it left unread. A grouper owns its groupby, which refers back
// only weakly, so the two do not keep each other alive.
struct PyItertoolsGroupBy {
    static const ObjectVTable vtable;
    OwnedRef iterable;
    OwnedRef key_func;  // null: the item is its own key
    RawMutex mu;
    OwnedRef current_value;
    OwnedRef current_key;
    OwnedRef grouper;  // weak reference to the live grouper
    // True when a grouper has already read the first item of the next run into current_value and
    // current_key, so groupby_next must not read another.
    bool next_group = false;
};
struct PyItertoolsGrouper {
    static const ObjectVTable vtable;
    OwnedRef groupby;
};
namespace {
void groupby_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsGroupBy>(o);
    visit_ref(p->iterable, visit, ctx);
    visit_ref(p->key_func, visit, ctx);
    // Only tried, so a traversal does not wait for a running step; if it fails, the current pair
    // is left out of this visit.
    if (p->mu.try_lock()) {
        visit_ref(p->current_value, visit, ctx);
        visit_ref(p->current_key, visit, ctx);
        p->mu.unlock();
    }
}
void grouper_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    visit_ref(payload_unchecked<PyItertoolsGrouper>(o)->groupby, visit, ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsGroupBy, &groupby_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsGrouper, &grouper_traverse, nullptr);

namespace {

ObjResult groupby_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("itertools.groupby"), 1, 2);
    OwnedRef iterable = b.pos_or_kw("iterable", true, 1);
    OwnedRef key = b.pos_or_kw("key");
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsGroupBy>(vm, cls, groupby_class()));
    auto* p = payload_unchecked<PyItertoolsGroupBy>(obj.get());
    p->iterable = std::move(it);
    if (key && key.get() != vm.ctx->none_value) p->key_func = std::move(key);
    return track(std::move(obj));
}

struct Step {
    OwnedRef value, key;
};

// One item of the source with its key; an end is a step without value.
CallResult<Step> groupby_step(VirtualMachine& vm, PyItertoolsGroupBy* g) {
    ObjResult r = iter_next(vm, g->iterable.get());
    if (r.is_err()) return r.take_err();
    Step s;
    s.value = r.take();
    if (!s.value) return s;
    // If the key function fails, the item has already been taken from the source and is lost.
    // Without a key function, value and key are two references to the same object.
    if (g->key_func) {
        DZ_TRY(s.key, call_one_arg(vm, g->key_func.get(), s.value.get()));
    } else {
        s.key = s.value.clone();
    }
    return s;
}

ObjResult groupby_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* g = payload_of<PyItertoolsGroupBy>(self);
    if (!g) return unexpected_payload_error(vm, "__next__");
    // Declared before the lock so that the replaced references are released after the mutex:
    // releasing them can run arbitrary code.
    OwnedRef dropped_weak, dropped_value, dropped_key;
    std::unique_lock<RawMutex> lock(g->mu);
    // From here on the previous grouper is no longer live and yields nothing, even if the source
    // turns out to be empty.
    dropped_weak = std::exchange(g->grouper, OwnedRef());
    if (!g->next_group) {
        // A reference of its own, since the field may change while the mutex is released for the
        // reads.
        OwnedRef k = g->current_key.clone();
        lock.unlock();
        Step s;
        for (;;) {
            DZ_TRY(s, groupby_step(vm, g));
            if (!s.value) return OwnedRef();
            // There is no key before the first group, so the first item is accepted at once.
            // Later, items equal to the old key are the unread rest of the previous group and are
            // skipped.
            if (!k) break;
            DZ_TRY(bool same, objects_equal(vm, s.key.get(), k.get()));
            if (!same) break;
        }
        lock.lock();
        dropped_value = std::exchange(g->current_value, std::move(s.value));
        dropped_key = std::exchange(g->current_key, std::move(s.key));
    }
    g->next_group = false;
    OwnedRef grouper = alloc_emplace<PyItertoolsGrouper>(OwnedRef::borrow(grouper_class()));
    payload_unchecked<PyItertoolsGrouper>(grouper.get())->groupby = OwnedRef::borrow(self);
    gc_track(grouper.get());
    ObjResult weak = new_weakref(vm, grouper.get());
    // A grouper proves that it is live through this reference, so a group cannot work without one.
    if (weak.is_err()) fatal_fault("itertools: no weak reference to a group");
    g->grouper = weak.take();
    OwnedRef key = g->current_key.clone();
    lock.unlock();
    return new_tuple_pair(std::move(key), std::move(grouper));
}

// True when `self` is the grouper the groupby refers to (mutex held).
bool grouper_is_live(PyItertoolsGroupBy* g, ObjectHeader* self) {
    if (!g->grouper) return false;
    // An expired reference gives null, which cannot equal self.
    OwnedRef target = weakref_upgrade(g->grouper.get());
    return target.get() == self;
}

// For A, A, B the first grouper yields the stored A, reads and yields the second A, then reads B,
// stores it and ends. The next groupby_next hands out B without reading the source.
ObjResult grouper_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* gr = payload_of<PyItertoolsGrouper>(self);
    if (!gr) return unexpected_payload_error(vm, "__next__");
    // Needs no type check: groupers are created only by groupby_next, which sets this field to
    // itself.
    auto* g = payload_unchecked<PyItertoolsGroupBy>(gr->groupby.get());
    OwnedRef k;
    {
        std::lock_guard<RawMutex> lock(g->mu);
        if (!grouper_is_live(g, self)) return OwnedRef();
        // Taking the value out leaves null behind, so the first item of a group is yielded once.
        if (g->current_value) return std::exchange(g->current_value, OwnedRef());
        k = g->current_key.clone();
    }
    DZ_TRY(Step s, groupby_step(vm, g));
    if (!s.value) return OwnedRef();
    DZ_TRY(bool same, objects_equal(vm, s.key.get(), k.get()));
    if (same) return std::move(s.value);
    OwnedRef old_value, old_key, old_weak;
    {
        std::lock_guard<RawMutex> lock(g->mu);
        old_value = std::exchange(g->current_value, std::move(s.value));
        old_key = std::exchange(g->current_key, std::move(s.key));
        // Tells groupby_next that the pair is fresh. Clearing the grouper below ends this group
        // for good.
        g->next_group = true;
        old_weak = std::exchange(g->grouper, OwnedRef());
    }
    return OwnedRef();
}

}  // namespace

ObjectHeader* groupby_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.groupby", 0,
         "make an iterator that returns consecutive keys and groups from the iterable\n\n  iterable\n    "
         "Elements to divide into groups according to the key function.\n  key\n    A function for computing "
         "the group category for each element.\n    If the key function is not specified or is None, the "
         "element itself\n    is used for grouping.",
         sizeof(PyItertoolsGroupBy), &groupby_new, &groupby_next});
    return cls;
}

// Without a constructor of its own the class refuses instances, like every
// static class that has none.
ObjectHeader* grouper_class() {
    // HAS_WEAKREF is needed because groupby_next makes a weak reference to each grouper.
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools._grouper", tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF, nullptr,
         sizeof(PyItertoolsGrouper), nullptr, &grouper_next});
    return cls;
}

}  // namespace dz
