// accumulate, zip_longest, pairwise, starmap, compress, dropwhile, takewhile
// and filterfalse. Inputs and functions are called with no lock held.
#include <atomic>
#include <utility>
#include <vector>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/routines.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "types/numbers/number_ops.h"

namespace dz {

// Implements eight lazy iterator types, each a payload struct with a constructor, a next function
// and a class object made on first use. Constructors bind the arguments, turn the inputs into
// iterators, fill the payload and only then hand the object to track. A next function pulls from
// those iterators, where a result without a value means the end, and passes errors on to its
// caller. State that changes between calls is either a reference behind an RwLock, which the next
// functions reach through load and store, or an atomic flag that is set once and not cleared; the
// other fields stay fixed after construction.
struct PyItertoolsAccumulate {
    static const ObjectVTable vtable;
    OwnedRef iterable;
    OwnedRef bin_op;   // null: addition
    OwnedRef initial;  // null: none given
    mutable RwLock lock;
    // The last total returned, guarded by lock. It is null until the first call stores one, which
    // is how accumulate_next tells the first call from later ones.
    OwnedRef acc_value;
};
struct PyItertoolsZipLongest {
    static const ObjectVTable vtable;
    // Exhausted iterators stay in the list, so each input keeps its position in the result tuples.
    std::vector<OwnedRef> iterators;
    // Not null after construction: the constructor puts None here when no value is given, so
    // zip_longest_next can clone it without a test.
    OwnedRef fillvalue;
};
struct PyItertoolsPairwise {
    static const ObjectVTable vtable;
    OwnedRef iterator;
    mutable RwLock lock;
    // The second half of the last pair, kept as the first half of the next one; null until an item
    // has been read. Guarded by lock.
    OwnedRef old;
};
// starmap, dropwhile, takewhile and filterfalse: a function and an input.
struct PyItertoolsStarmap {
    static const ObjectVTable vtable;
    OwnedRef function, iterable;
};
struct PyItertoolsDropwhile {
    static const ObjectVTable vtable;
    OwnedRef function, iterable;
    // Becomes true at the first item the function rejects; from then on items pass through without
    // a call.
    std::atomic<bool> flag{false};
};
struct PyItertoolsTakewhile {
    static const ObjectVTable vtable;
    OwnedRef function, iterable;
    // Becomes true at the first item the function rejects; from then on the source is no longer
    // read.
    std::atomic<bool> flag{false};
};
struct PyItertoolsFilterFalse {
    static const ObjectVTable vtable;
    // The function may be the None object, stored as it is; filterfalse_next then tests the items
    // themselves.
    OwnedRef function, iterable;
};
struct PyItertoolsCompress {
    static const ObjectVTable vtable;
    OwnedRef data, selectors;
};
namespace {
void accumulate_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsAccumulate>(o);
    visit_ref(p->iterable, visit, ctx);
    visit_ref(p->bin_op, visit, ctx);
    visit_ref(p->initial, visit, ctx);
    // The lock is only tried, so a traversal does not wait for a writer. If the try fails,
    // acc_value is left out of this visit. The fields above need no lock because nothing changes
    // them after construction.
    if (p->lock.try_lock_shared()) {
        visit_ref(p->acc_value, visit, ctx);
        p->lock.unlock_shared();
    }
}
void zip_longest_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsZipLongest>(o);
    visit_refs(p->iterators, visit, ctx);
    visit_ref(p->fillvalue, visit, ctx);
}
void pairwise_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsPairwise>(o);
    visit_ref(p->iterator, visit, ctx);
    // The same non-blocking rule as in accumulate_traverse; old is the one reference here that
    // changes after construction.
    if (p->lock.try_lock_shared()) {
        visit_ref(p->old, visit, ctx);
        p->lock.unlock_shared();
    }
}
// The payloads of a function (or data) and an input, both fixed.
template <class P>
void function_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<P>(o);
    visit_ref(p->function, visit, ctx);
    visit_ref(p->iterable, visit, ctx);
}
void compress_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsCompress>(o);
    visit_ref(p->data, visit, ctx);
    visit_ref(p->selectors, visit, ctx);
}
}  // namespace
// Ties each payload type to its traverse function. A reference field added to a payload has to be
// added to that function too, or the visitor will not see it.
DZ_DEFINE_PAYLOAD(PyItertoolsAccumulate, &accumulate_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsZipLongest, &zip_longest_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsPairwise, &pairwise_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsStarmap, &function_iter_traverse<PyItertoolsStarmap>, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsDropwhile, &function_iter_traverse<PyItertoolsDropwhile>, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsTakewhile, &function_iter_traverse<PyItertoolsTakewhile>, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsFilterFalse, &function_iter_traverse<PyItertoolsFilterFalse>, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsCompress, &compress_traverse, nullptr);

namespace {

// Replaces a guarded reference. The order of the locals matters: old is declared before the guard,
// so it is destroyed after the lock is released. Dropping the last reference to an object can run
// arbitrary code, which might come back to this iterator and would then block on its own lock.
void store(RwLock& lock, OwnedRef& field, OwnedRef value) {
    OwnedRef old;
    WriteGuard g(lock);
    old = std::exchange(field, std::move(value));
}

// Takes a reference of its own while the read lock is held, so a concurrent store cannot drop the
// object between the read and the use. A null field comes back as a null reference, which the
// callers test for.
OwnedRef load(RwLock& lock, const OwnedRef& field) {
    ReadGuard g(lock);
    return field.clone();
}

// ---- accumulate ----

ObjResult accumulate_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("accumulate"), 1, 2);
    OwnedRef iterable = b.pos_or_kw("iterable", true, 1);
    // The iterable is turned into an iterator before the other arguments are bound, so a failed
    // binding has to be reported here; otherwise get_iter would run on an argument that was not
    // obtained.
    if (b.failed()) {
        DZ_CHECK(b.finish());
    }
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    OwnedRef func = b.pos_or_kw("func");
    OwnedRef initial = b.keyword_only("initial");
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsAccumulate>(vm, cls, accumulate_class()));
    auto* p = payload_unchecked<PyItertoolsAccumulate>(obj.get());
    p->iterable = std::move(it);
    // An explicit None counts as not given: bin_op stays null and accumulate_next adds, and a null
    // initial makes it start from the first item.
    if (func && func.get() != vm.ctx->none_value) p->bin_op = std::move(func);
    if (initial && initial.get() != vm.ctx->none_value) p->initial = std::move(initial);
    // Tracking comes last because the traverse function reads the fixed fields without a lock, so
    // they must be filled in before a traversal can reach the object.
    return track(std::move(obj));
}

// Each call returns the new total and keeps a reference to it for the next call. For the items 1,
// 2, 3 and no initial value the results are 1, 3, 6; with initial 10 they are 10, 11, 13, 16. The
// lock covers only the load and the store, not the source or the function in between.
ObjResult accumulate_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsAccumulate>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    OwnedRef running = load(p->lock, p->acc_value);
    OwnedRef value;
    if (running) {
        ObjResult item = iter_next(vm, p->iterable.get());
        if (item.is_err() || !item.value()) return item;
        OwnedRef it = item.take();
        if (p->bin_op) {
            // The running total is the left operand and the new item the right one, which matters
            // for functions that are not commutative. If the call fails, the item is already spent
            // but acc_value still holds the previous total.
            ObjectHeader* argv[2] = {running.get(), it.get()};
            DZ_TRY(value, call_object(vm, p->bin_op.get(), argv, 2));
        } else {
            DZ_TRY(value, number_add(vm, running.get(), it.get()));
        }
    } else if (p->initial) {
        // The initial value is returned before the source is touched, so even an empty input gives
        // one result.
        value = p->initial.clone();
    } else {
        ObjResult item = iter_next(vm, p->iterable.get());
        if (item.is_err() || !item.value()) return item;
        value = item.take();
    }
    store(p->lock, p->acc_value, value.clone());
    return value;
}

// ---- zip_longest ----

ObjResult zip_longest_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Zero inputs are accepted, and the maximum is in effect no limit.
    ArgBinder b(vm, args, CallDescription("zip_longest"), 0, UINT32_MAX);
    std::vector<OwnedRef> inputs = b.rest();
    OwnedRef fill = b.keyword_only("fillvalue");
    // All argument errors are reported before get_iter runs on an input.
    DZ_CHECK(b.finish());
    std::vector<OwnedRef> iters;
    iters.reserve(inputs.size());
    for (auto& in : inputs) {
        DZ_TRY(OwnedRef it, get_iter(vm, in.get()));
        iters.push_back(std::move(it));
    }
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsZipLongest>(vm, cls, zip_longest_class()));
    auto* p = payload_unchecked<PyItertoolsZipLongest>(obj.get());
    p->iterators = std::move(iters);
    p->fillvalue = fill ? std::move(fill) : OwnedRef::borrow(vm.ctx->none_value);
    return track(std::move(obj));
}

// Reads one item from each iterator per call and fills in for those that have ended. Nothing
// records an end between calls, so an exhausted iterator is asked again each time. For inputs 1, 2
// and x with fill value None, the results are (1, x), (2, None), then the end.
ObjResult zip_longest_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsZipLongest>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    size_t active = p->iterators.size();
    // Without this test the loop would not run, and an iterator over no inputs would return empty
    // tuples forever.
    if (active == 0) return OwnedRef();
    std::vector<OwnedRef> values;
    values.reserve(active);
    for (const auto& it : p->iterators) {
        ObjResult r = iter_next(vm, it.get());
        if (r.is_err()) return r;
        if (r.value()) {
            values.push_back(r.take());
        } else {
            // Here active counts the iterators that have not ended in this round, including the
            // current one. If it is 1, all the others ended earlier in the round, so the tuple
            // would hold nothing but fill values: it is discarded and the iteration ends. With two
            // inputs that both end, the first lowers active from 2 to 1 and the second stops here.
            if (active == 1) return OwnedRef();
            values.push_back(p->fillvalue.clone());
            --active;
        }
    }
    return new_tuple_from_vec(std::move(values));
}

// ---- pairwise ----

ObjResult pairwise_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("pairwise"), 1, 1);
    OwnedRef iterable = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsPairwise>(vm, cls, pairwise_class()));
    payload_unchecked<PyItertoolsPairwise>(obj.get())->iterator = std::move(it);
    return track(std::move(obj));
}

// Returns the previous item together with a new one. The items a, b, c give (a, b), (b, c), then
// the end; a single item gives no pair at all.
ObjResult pairwise_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsPairwise>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    OwnedRef first = load(p->lock, p->old);
    if (!first) {
        ObjResult r = iter_next(vm, p->iterator.get());
        if (r.is_err() || !r.value()) return r;
        first = r.take();
        // The first item is saved before the second is requested. If that request fails or finds
        // the end, a later call goes on from this item instead of losing it.
        store(p->lock, p->old, first.clone());
    }
    ObjResult r = iter_next(vm, p->iterator.get());
    if (r.is_err() || !r.value()) return r;
    OwnedRef second = r.take();
    // The new item is needed twice, as half of this pair and as the start of the next, so the
    // field gets a clone and the tuple takes the original.
    store(p->lock, p->old, second.clone());
    return new_tuple_pair(std::move(first), std::move(second));
}

// ---- the function iterators ----

template <class P>
ObjResult function_iter_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args, const char* name,
                            ObjectHeader* base) {
    ArgBinder b(vm, args, CallDescription(name), 2, 2);
    OwnedRef function = b.required();
    OwnedRef iterable = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    DZ_TRY(OwnedRef obj, new_itertools_instance<P>(vm, cls, base));
    auto* p = payload_unchecked<P>(obj.get());
    p->function = std::move(function);
    p->iterable = std::move(it);
    return track(std::move(obj));
}

ObjResult starmap_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return function_iter_new<PyItertoolsStarmap>(vm, cls, args, "starmap", starmap_class());
}
ObjResult dropwhile_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return function_iter_new<PyItertoolsDropwhile>(vm, cls, args, "dropwhile", dropwhile_class());
}
ObjResult takewhile_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return function_iter_new<PyItertoolsTakewhile>(vm, cls, args, "takewhile", takewhile_class());
}
ObjResult filterfalse_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return function_iter_new<PyItertoolsFilterFalse>(vm, cls, args, "filterfalse", filterfalse_class());
}

ObjResult starmap_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsStarmap>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    ObjResult item = iter_next(vm, p->iterable.get());
    if (item.is_err() || !item.value()) return item;
    OwnedRef it = item.take();
    // The item may be any iterable, not just a tuple; its elements become the positional
    // arguments. An item (2, 5) with pow gives pow(2, 5), which is 32.
    DZ_TRY(std::vector<OwnedRef> args, collect_iterable_hinted(vm, it.get(), true, 0));
    // argv holds plain pointers, so args must stay alive until the call returns.
    std::vector<ObjectHeader*> argv;
    argv.reserve(args.size());
    for (const auto& a : args) argv.push_back(a.get());
    // A StopIteration raised by the function ends the iteration with its
    // value: next() raises it as it is, other consumers just stop.
    return call_object(vm, p->function.get(), argv.data(), argv.size());
}

// Answers for the True and False objects by identity, which spares the general test for the usual
// predicate results. Other values go through object_is_true, which can fail, hence the CallResult.
CallResult<bool> truth(VirtualMachine& vm, ObjectHeader* v) {
    if (v == vm.ctx->true_value) return true;
    if (v == vm.ctx->false_value) return false;
    return object_is_true(vm, v);
}

ObjResult dropwhile_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsDropwhile>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    // The acquire load pairs with the release store below. Once the flag is set, the function is
    // not called again, even for items it would have accepted for dropping.
    if (p->flag.load(std::memory_order_acquire)) return iter_next(vm, p->iterable.get());
    // With the test x < 3 over 1, 4, 2, the loop drops 1, returns 4 and sets the flag, and the
    // next call returns 2 untested. If the function fails, the item is spent and the flag stays
    // false, so dropping resumes on the next call.
    for (;;) {
        ObjResult item = iter_next(vm, p->iterable.get());
        if (item.is_err() || !item.value()) return item;
        OwnedRef it = item.take();
        DZ_TRY(OwnedRef r, call_one_arg(vm, p->function.get(), it.get()));
        DZ_TRY(bool keep_dropping, truth(vm, r.get()));
        if (!keep_dropping) {
            p->flag.store(true, std::memory_order_release);
            return it;
        }
    }
}

ObjResult takewhile_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsTakewhile>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    if (p->flag.load(std::memory_order_acquire)) return OwnedRef();
    ObjResult item = iter_next(vm, p->iterable.get());
    if (item.is_err() || !item.value()) return item;
    OwnedRef it = item.take();
    DZ_TRY(OwnedRef r, call_one_arg(vm, p->function.get(), it.get()));
    DZ_TRY(bool take, truth(vm, r.get()));
    if (take) return it;
    // The rejected item has already left the source and is discarded. With the test x < 3 over 1,
    // 4, 2, the results are 1 and then the end, while 2 remains in the source. The flag keeps
    // later calls from reading it.
    p->flag.store(true, std::memory_order_release);
    return OwnedRef();
}

ObjResult filterfalse_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsFilterFalse>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    // Loops until an item tests false, so one call can consume many items. With None as the
    // function, the items 0, 1, 2 give only 0.
    for (;;) {
        ObjResult item = iter_next(vm, p->iterable.get());
        if (item.is_err() || !item.value()) return item;
        OwnedRef it = item.take();
        bool t;
        if (p->function.get() == vm.ctx->none_value) {
            DZ_TRY(t, truth(vm, it.get()));
        } else {
            DZ_TRY(OwnedRef r, call_one_arg(vm, p->function.get(), it.get()));
            DZ_TRY(t, truth(vm, r.get()));
        }
        if (!t) return it;
    }
}

ObjResult compress_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("compress"), 2, 2);
    OwnedRef data = b.pos_or_kw("data", true, 1);
    OwnedRef selectors = b.pos_or_kw("selectors", true, 2);
    DZ_CHECK(b.finish());
    // The data is turned into an iterator first, so if neither argument is iterable, the error is
    // about the data.
    DZ_TRY(OwnedRef d, get_iter(vm, data.get()));
    DZ_TRY(OwnedRef s, get_iter(vm, selectors.get()));
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsCompress>(vm, cls, compress_class()));
    auto* p = payload_unchecked<PyItertoolsCompress>(obj.get());
    p->data = std::move(d);
    p->selectors = std::move(s);
    return track(std::move(obj));
}

ObjResult compress_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsCompress>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    // Data first, as the documented zip(data, selectors) equivalent does: once
    // the data runs out no further selector is taken.
    for (;;) {
        ObjResult d = iter_next(vm, p->data.get());
        if (d.is_err() || !d.value()) return d;
        ObjResult sel = iter_next(vm, p->selectors.get());
        // When the selectors run out first, the data item just read is dropped and the iteration
        // ends.
        if (sel.is_err() || !sel.value()) return sel;
        OwnedRef s = sel.take();
        DZ_TRY(bool keep, truth(vm, s.get()));
        // The data result is passed on whole, as it was never taken out of d. Data A, B, C with
        // selectors 1, 0, 1 gives A, then C.
        if (keep) return d;
    }
}

}  // namespace

ObjectHeader* accumulate_class() {
    // The static local makes the class once, on the first call, even when several threads arrive
    // together. The payload size must be that of the struct which accumulate_new fills in; the
    // other class functions follow the same pattern.
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.accumulate", 0, "Return series of accumulated sums (or other binary function results).",
         sizeof(PyItertoolsAccumulate), &accumulate_new, &accumulate_next});
    return cls;
}

ObjectHeader* zip_longest_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.zip_longest", 0,
         "Return a zip_longest object whose .__next__() method returns a tuple where\nthe i-th element comes "
         "from the i-th iterable argument.  The .__next__()\nmethod continues until the longest iterable in the "
         "argument sequence\nis exhausted and then it raises StopIteration.  When the shorter iterables\nare "
         "exhausted, the fillvalue is substituted in their place.  The fillvalue\ndefaults to None or can be "
         "specified by a keyword argument.",
         sizeof(PyItertoolsZipLongest), &zip_longest_new, &zip_longest_next});
    return cls;
}

ObjectHeader* pairwise_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.pairwise", 0,
         "Return an iterator of overlapping pairs taken from the input iterator.\n\n    s -> (s0,s1), (s1,s2), "
         "(s2, s3), ...",
         sizeof(PyItertoolsPairwise), &pairwise_new, &pairwise_next});
    return cls;
}

ObjectHeader* starmap_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.starmap", kFlagsSub,
         "Return an iterator whose values are returned from the function evaluated with an argument tuple taken "
         "from the given sequence.",
         sizeof(PyItertoolsStarmap), &starmap_new, &starmap_next});
    return cls;
}

ObjectHeader* compress_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.compress", kFlagsSub,
         "Return data elements corresponding to true selector elements.\n\nForms a shorter iterator from "
         "selected data elements using the selectors\nto choose the data elements.",
         sizeof(PyItertoolsCompress), &compress_new, &compress_next});
    return cls;
}

ObjectHeader* dropwhile_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.dropwhile", kFlagsSub,
         "Drop items from the iterable while predicate(item) is true.\n\nAfterwards, return every element until "
         "the iterable is exhausted.",
         sizeof(PyItertoolsDropwhile), &dropwhile_new, &dropwhile_next});
    return cls;
}

ObjectHeader* takewhile_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.takewhile", kFlagsSub,
         "Return successive entries from an iterable as long as the predicate evaluates to true for each entry.",
         sizeof(PyItertoolsTakewhile), &takewhile_new, &takewhile_next});
    return cls;
}

ObjectHeader* filterfalse_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.filterfalse", kFlagsSub,
         "Return those items of iterable for which function(item) is false.\n\nIf function is None, return the "
         "items that are false.",
         sizeof(PyItertoolsFilterFalse), &filterfalse_new, &filterfalse_next});
    return cls;
}

}  // namespace dz
