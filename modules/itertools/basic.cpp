// chain, count, cycle, repeat, islice and batched.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "types/numbers/number_ops.h"

namespace dz {

// ---- chain ------------------------------------------------------------------------

struct PyItertoolsChain {
    // Neither lock is held while an iterator runs. Each step copies the reference under the lock
    // and calls iter_next without it, because that call may run Python code that comes back to the
    // same chain.
    static const ObjectVTable vtable;
    mutable RwLock source_lock;
    OwnedRef source;  // null once exhausted
    mutable RwLock active_lock;
    OwnedRef active;  // null between two iterables
    // Iterators of later iterables that threads took from the source while
    // another one was active, in the order taken (under active_lock); each
    // becomes active in turn, so none of their items is lost.
    std::vector<OwnedRef> pending;
};
namespace {
// The traversal only tries the locks and never waits for them. A group whose lock is held by a
// writer is left out of this visit, so a thread stopped in the middle of a change can't block it.
void chain_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsChain>(o);
    if (p->source_lock.try_lock_shared()) {
        visit_ref(p->source, visit, ctx);
        p->source_lock.unlock_shared();
    }
    if (p->active_lock.try_lock_shared()) {
        visit_ref(p->active, visit, ctx);
        visit_refs(p->pending, visit, ctx);
        p->active_lock.unlock_shared();
    }
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsChain, &chain_traverse, nullptr);

namespace {

// Shared by the constructor and from_iterable. `source` must already be an iterator whose items
// are the iterables to chain, and it is stored before track() receives the object.
ObjResult chain_make(VirtualMachine& vm, ObjectHeader* cls, OwnedRef source) {
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsChain>(vm, cls, chain_class()));
    payload_unchecked<PyItertoolsChain>(obj.get())->source = std::move(source);
    return track(std::move(obj));
}

// The positional arguments become a list and the iterator over that list is the source, so
// chain(a, b) and chain.from_iterable([a, b]) take the same path. An argument is not asked for its
// iterator until its turn: chain([1], 5) gives 1 first and fails on the next call. With no
// arguments the list is empty and the first call ends.
ObjResult chain_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    std::vector<OwnedRef> items;
    items.reserve(args.args.size());
    for (uint32_t i = 0; i < args.args.size(); ++i) items.push_back(OwnedRef::borrow(args.args[i]));
    args.clear();  // keywords are accepted and ignored
    OwnedRef list = new_list_object(std::move(items));
    DZ_TRY(OwnedRef it, get_iter(vm, list.get()));
    return chain_make(vm, cls, std::move(it));
}

// The replaced value moves into `old`, declared outside the guarded block, so it is released after
// the lock is free. Releasing the last reference can run a finalizer, which may use this chain
// again.
void chain_set(RwLock& lock, OwnedRef& field, OwnedRef value) {
    OwnedRef old;
    {
        WriteGuard g(lock);
        old = std::exchange(field, std::move(value));
    }
}

// Ends the chain after an exception: the source, the active iterator and
// the pending ones are all dropped (released after the locks).
void chain_clear(PyItertoolsChain* p) {
    OwnedRef source, active;
    std::vector<OwnedRef> pending;
    {
        // The two locks are taken one after the other and never nested, here and in the rest of
        // the chain code, so no lock order has to be kept between them.
        WriteGuard g(p->source_lock);
        source = std::move(p->source);
    }
    {
        WriteGuard g(p->active_lock);
        active = std::move(p->active);
        pending.swap(p->pending);
    }
}

// Each pass either returns an item, ends, fails, or changes the active iterator and tries again.
// For chain([1], [2]) the first call installs the iterator of [1] and returns 1. The second sees
// it end, installs the one of [2] and returns 2. The third finds both the active iterator and the
// source at their end and returns an empty reference, which means exhausted.
ObjResult chain_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsChain>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    for (;;) {
        // The active iterator is drained first: a thread that finds the
        // source exhausted ends only its own call, while iterators other
        // threads took from the source are still drained to the end.
        OwnedRef a;
        {
            // The copy keeps the iterator alive during the unlocked call below, even if another
            // thread replaces `active` meanwhile.
            ReadGuard g(p->active_lock);
            a = p->active.clone();
        }
        if (a) {
            ObjResult r = iter_next(vm, a.get());
            // An exception ends the whole chain, not just the failing iterable: with the source
            // and the active iterator gone, a later call on the same thread reports exhaustion
            // instead of going on.
            if (r.is_err()) {
                chain_clear(p);
                return r;
            }
            // A result without an error but with an empty value means the iterator has ended. Only
            // a real item leaves the loop here.
            if (r.value()) return r;
            // Only the iterator that ended is dropped (another thread may
            // have moved on to the next one already); the first pending one
            // takes its place.
            OwnedRef old;
            {
                WriteGuard g(p->active_lock);
                // Two threads may both see iterator A end with B and C pending. The first one
                // makes B active and leaves C pending; the second finds B here and changes
                // nothing. Comparing addresses is enough because `a` still owns A, so no new
                // object can have taken its address.
                if (p->active.get() == a.get()) {
                    OwnedRef next;
                    if (!p->pending.empty()) {
                        next = std::move(p->pending.front());
                        p->pending.erase(p->pending.begin());
                    }
                    old = std::exchange(p->active, std::move(next));
                }
            }
            // Going round again asks the promoted iterator, or the source if nothing was pending.
            // This is also how empty iterables are passed over without ending the chain.
            continue;
        }
        OwnedRef s;
        {
            ReadGuard g(p->source_lock);
            s = p->source.clone();
        }
        // A null source means it ended or was dropped after an exception, and the active iterator
        // was already seen to be absent in this pass.
        if (!s) return OwnedRef();
        ObjResult x = iter_next(vm, s.get());
        if (x.is_err()) {
            chain_clear(p);
            return x;
        }
        if (!x.value()) {
            // Dropping the source records its end, so later calls don't ask it again. `x` is
            // returned as it is, since it already carries the empty value that means exhausted.
            chain_set(p->source_lock, p->source, OwnedRef());
            return x;
        }
        OwnedRef item = x.take();
        // Asking for the iterator may run Python code, so it happens before the lock is taken. An
        // item that is not iterable ends the chain with the error.
        ObjResult it = get_iter(vm, item.get());
        if (it.is_err()) {
            chain_clear(p);
            return it;
        }
        {
            // Another thread may have installed an iterator meanwhile: this
            // one then waits its turn.
            WriteGuard g(p->active_lock);
            // Pending entries exist only while there is an active iterator: they are added only
            // when one is present, and the first of them is promoted when it ends. A null `active`
            // therefore means that nothing is waiting, and this iterator can go first.
            if (!p->active)
                p->active = it.take();
            else
                p->pending.push_back(it.take());
        }
    }
}

// The first bound value is the class the method was called on, which is passed on as the class of
// the new object. The iterable is not read ahead: chain_next takes one inner iterable at a time,
// so it may be endless.
ObjResult chain_from_iterable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    DZ_TRY(OwnedRef it, get_iter(vm, bound.second.get()));
    return chain_make(vm, bound.first.get(), std::move(it));
}

const PyMethodDef kChainMethods[] = {
    {"from_iterable", &chain_from_iterable, methflags::O | methflags::CLASS,
     "from_iterable($type, iterable, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

}  // namespace

// The static local is initialised on the first call, once even if several threads arrive together,
// and later calls return the same class object. The null after chain_next stands where count and
// repeat pass their repr function.
ObjectHeader* chain_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.chain", kFlagsSubDict,
         "Return a chain object whose .__next__() method returns elements from the\nfirst iterable until it is "
         "exhausted, then elements from the next\niterable, until all of the iterables are exhausted.",
         sizeof(PyItertoolsChain), &chain_new, &chain_next, nullptr, kChainMethods,
         static_cast<uint32_t>(std::size(kChainMethods))});
    return cls;
}

// ---- count ------------------------------------------------------------------------

struct PyItertoolsCount {
    static const ObjectVTable vtable;
    // `cur` changes under `mu`, held while the addition runs; `owner` is the
    // machine holding it, so an addition that advances the same count on
    // the same thread is refused instead of waiting for itself.
    RawMutex mu;
    std::atomic<VirtualMachine*> owner{nullptr};
    // Holds the value the next call will return, not the last one returned.
    OwnedRef cur;
    // Set in count_new and not changed afterwards, which is why it is read without the mutex in
    // the traversal and in the repr.
    OwnedRef step;
};
namespace {
// The mutex is held while an addition runs, and that addition may be Python code. Waiting here
// could therefore block on the very thread that is traversing, so `cur` is left out when the mutex
// is taken.
void count_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsCount>(o);
    if (p->mu.try_lock()) {
        visit_ref(p->cur, visit, ctx);
        p->mu.unlock();
    }
    visit_ref(p->step, visit, ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsCount, &count_traverse, nullptr);

namespace {

// Decided by the conversions a type offers, not by its name, so a user class that fills one of the
// three slots is accepted. Python's complex has none of these conversions and needs its own test.
bool object_is_number(VirtualMachine& vm, ObjectHeader* o) {
    const NumberSlots& n = type_payload(o->type_obj())->slots.as_number;
    if (slot_get(n.nb_int) || slot_get(n.nb_index) || slot_get(n.nb_float)) return true;
    return object_is_instance_of_type(o, vm.ctx->complex_type);
}

// Omitted arguments are filled in before the number check, so both values are checked in the same
// way and nothing is allocated for a bad one. The original objects are kept without conversion:
// count(2.5, 0.5) starts at 2.5 and moves on to 3.0.
ObjResult count_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("itertools.count"), 0, 2);
    OwnedRef start = b.pos_or_kw("start");
    OwnedRef step = b.pos_or_kw("step");
    DZ_CHECK(b.finish());
    if (!start) start = int_from_i64(0);
    if (!step) step = int_from_i64(1);
    if (!object_is_number(vm, start.get()) || !object_is_number(vm, step.get()))
        return new_type_error(vm, "a number is required");
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsCount>(vm, cls, count_class()));
    auto* p = payload_unchecked<PyItertoolsCount>(obj.get());
    p->cur = std::move(start);
    p->step = std::move(step);
    return track(std::move(obj));
}

// Returns the current value and stores the sum for the next call: count(10, 5) returns 10 and
// leaves 15 in `cur`.
ObjResult count_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsCount>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    // This test must come before the lock. If the addition below calls back into the same count,
    // the mutex is already held by this machine and locking it again would never return. Another
    // thread sees a different owner or none, and waits at the mutex.
    if (p->owner.load(std::memory_order_acquire) == &vm)
        return new_runtime_error(vm, "cannot re-enter the count iterator");
    std::lock_guard<RawMutex> g(p->mu);
    // The mark is set after the mutex is taken and cleared before it is released, so it can't
    // overwrite the mark of the next holder.
    p->owner.store(&vm, std::memory_order_release);
    // A reference of its own keeps the value alive through the addition and is what the caller
    // receives once the sum is stored.
    OwnedRef v = p->cur.clone();
    ObjResult n = number_inplace_add(vm, v.get(), p->step.get());
    // Cleared before the error is looked at, so that a failed addition doesn't leave the count
    // marked as busy.
    p->owner.store(nullptr, std::memory_order_release);
    // On failure `cur` is unchanged and its value is not returned, so the next call tries the same
    // addition again.
    if (n.is_err()) return n;
    p->cur = n.take();
    return v;
}

ObjResult count_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsCount>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    OwnedRef cur;
    // An addition in progress on this machine may ask for the repr of the count, for example in an
    // error message. It holds the mutex, so the call is refused here instead of waiting for
    // itself.
    if (p->owner.load(std::memory_order_acquire) == &vm)
        return new_runtime_error(vm, "cannot re-enter the count iterator");
    {
        // Only the reference is copied under the mutex. The repr of the value runs after it is
        // released and may use the count freely.
        std::lock_guard<RawMutex> g(p->mu);
        cur = p->cur.clone();
    }
    DZ_TRY(OwnedRef r, object_repr(vm, cur.get()));
    std::string text = "count(" + std::string(as_wtf8(r.get()));
    bool plain_step = false;
    // The step is left out only when it is an int equal to 1: count(5) prints as "count(5)", while
    // count(5, 2) gives "count(5, 2)" and count(5, 1.0) gives "count(5, 1.0)".
    if (is_int(p->step.get())) {
        OwnedRef one = int_from_i64(1);
        DZ_TRY(plain_step, objects_equal(vm, p->step.get(), one.get()));
    }
    if (!plain_step) {
        DZ_TRY(OwnedRef s, object_repr(vm, p->step.get()));
        text += ", ";
        text += as_wtf8(s.get());
    }
    text += ")";
    return str_object_from_wtf8(std::move(text));
}

}  // namespace

ObjectHeader* count_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.count", 0,
         "Return a count object whose .__next__() method returns consecutive values.\n\nEquivalent to:\n    def "
         "count(firstval=0, step=1):\n        x = firstval\n        while 1:\n            yield x\n            x "
         "+= step",
         sizeof(PyItertoolsCount), &count_new, &count_next, &count_repr});
    return cls;
}

// ---- cycle ------------------------------------------------------------------------

struct PyItertoolsCycle {
    static const ObjectVTable vtable;
    // Kept for the whole life of the object, even after it has ended, because cycle_next asks it
    // first on each call.
    OwnedRef iter;
    mutable RwLock saved_lock;
    std::vector<OwnedRef> saved;
    // Position in `saved` of the next item to replay. It stays at 0 until the source has ended for
    // the first time.
    std::atomic<uint32_t> index{0};
};
namespace {
// `iter` is set once in cycle_new and needs no lock. The saved items are visited only if the lock
// is free, since a push_back may be moving the vector.
void cycle_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsCycle>(o);
    visit_ref(p->iter, visit, ctx);
    if (p->saved_lock.try_lock_shared()) {
        visit_refs(p->saved, visit, ctx);
        p->saved_lock.unlock_shared();
    }
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsCycle, &cycle_traverse, nullptr);

namespace {

ObjResult cycle_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("itertools.cycle"), 1, 1);
    OwnedRef iterable = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsCycle>(vm, cls, cycle_class()));
    payload_unchecked<PyItertoolsCycle>(obj.get())->iter = std::move(it);
    return track(std::move(obj));
}

// For cycle('ab') the first two calls return and save a and b. The third finds the source ended,
// replays position 0 and moves the index to 1. The fourth replays position 1 and sets the index
// back to 0.
ObjResult cycle_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsCycle>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    ObjResult r = iter_next(vm, p->iter.get());
    // An error changes nothing in the object: the saved items stay, and the next call asks the
    // source again.
    if (r.is_err()) return r;
    if (r.value()) {
        OwnedRef v = r.take();
        // Taken only after the source has answered, so no Python code of the source runs under it.
        // With several threads, the replay follows the order in which they reach this lock, which
        // may differ from the order of the source.
        WriteGuard g(p->saved_lock);
        p->saved.push_back(v.clone());
        return v;
    }
    // Held until the function returns, because `len` and the element read at the end must belong
    // to the same vector: a push_back in between could move its storage.
    ReadGuard g(p->saved_lock);
    uint32_t len = static_cast<uint32_t>(p->saved.size());
    // A source that gave nothing ends the cycle. Without this test the code below would read
    // element 0 of an empty vector.
    if (len == 0) return OwnedRef();
    uint32_t i = p->index.load(std::memory_order_relaxed);
    for (;;) {
        if (i >= len) i = 0;
        // Wraps at the end: with three saved items, position 2 is followed by 0.
        uint32_t next = i + 1 < len ? i + 1 : 0;
        // Threads replaying at the same time share the read lock, so each claims its position by
        // this exchange. A failed attempt loads the current index into `i`, and the loop works out
        // the following position again.
        if (p->index.compare_exchange_weak(i, next, std::memory_order_acq_rel)) break;
    }
    return p->saved[i].clone();
}

}  // namespace

ObjectHeader* cycle_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.cycle", kFlagsSub,
         "Return elements from the iterable until it is exhausted. Then repeat the sequence indefinitely.",
         sizeof(PyItertoolsCycle), &cycle_new, &cycle_next});
    return cls;
}

// ---- repeat -----------------------------------------------------------------------

struct PyItertoolsRepeat {
    static const ObjectVTable vtable;
    OwnedRef object;
    // Separates repeat(x), which has no end, from repeat(x, 0), which returns nothing. In both
    // cases `times` is 0.
    bool bounded = false;
    std::atomic<uint32_t> times{0};  // values still to return when bounded
};
namespace {
void repeat_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    visit_ref(payload_unchecked<PyItertoolsRepeat>(o)->object, visit, ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsRepeat, &repeat_traverse, nullptr);

namespace {

ObjResult repeat_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("itertools.repeat"), 1, 2);
    OwnedRef object = b.pos_or_kw("object", true, 1);
    OwnedRef times_obj = b.pos_or_kw("times");
    DZ_CHECK(b.finish());
    int64_t times = 0;
    if (times_obj) {
        DZ_TRY(OwnedRef idx, to_index_int(vm, times_obj.get()));
        // The limits are those of a 32-bit signed integer. They are tested before negative counts
        // are raised to 0, so repeat(x, -5) is simply empty while a count below the 32-bit range
        // is an overflow error.
        if (!int_to_i64(idx.get(), times) || times > INT32_MAX || times < INT32_MIN)
            return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
        if (times < 0) times = 0;
    }
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsRepeat>(vm, cls, repeat_class()));
    auto* p = payload_unchecked<PyItertoolsRepeat>(obj.get());
    p->object = std::move(object);
    // Whether the argument was given decides this, not its value.
    p->bounded = static_cast<bool>(times_obj);
    p->times.store(static_cast<uint32_t>(times), std::memory_order_relaxed);
    return track(std::move(obj));
}

ObjResult repeat_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsRepeat>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    // An endless repeat skips the counter altogether and has no shared state to update.
    if (p->bounded) {
        uint32_t t = p->times.load(std::memory_order_relaxed);
        do {
            // Tested on each attempt, because a failed exchange loads the value another thread
            // left. If two threads both see 1, one takes it and the other then finds 0 and ends,
            // so the unsigned counter can't wrap below zero.
            if (t == 0) return OwnedRef();
        } while (!p->times.compare_exchange_weak(t, t - 1, std::memory_order_acq_rel));
    }
    return p->object.clone();
}

ObjResult repeat_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsRepeat>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    DZ_TRY(OwnedRef r, object_repr(vm, p->object.get()));
    std::string text = "repeat(" + std::string(as_wtf8(r.get()));
    // Shows the values still to come, not the original count: repeat('a', 3) prints "repeat('a',
    // 2)" after one step.
    if (p->bounded) text += ", " + std::to_string(p->times.load(std::memory_order_acquire));
    text += ")";
    return str_object_from_wtf8(std::move(text));
}

// Gives the number of values left, which goes down as the iterator advances. An endless repeat
// raises TypeError, which Python's operator.length_hint takes as having no hint and answers with
// its default.
ObjResult repeat_length_hint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* p = payload_of<PyItertoolsRepeat>(self.get());
    if (!p) return new_downcast_type_error(vm, repeat_class(), self.get());
    if (!p->bounded) return new_type_error(vm, "length of unsized object.");
    return int_from_i64(p->times.load(std::memory_order_acquire));
}

const PyMethodDef kRepeatMethods[] = {
    {"__length_hint__", &repeat_length_hint, methflags::METHOD | methflags::NOARGS,
     "__length_hint__($self, /)\n--\n\n"},
};

}  // namespace

ObjectHeader* repeat_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.repeat", kFlagsSub,
         "repeat(object [,times]) -> create an iterator which returns the object\nfor the specified number of "
         "times.  If not specified, returns the object\nendlessly.",
         sizeof(PyItertoolsRepeat), &repeat_new, &repeat_next, &repeat_repr, kRepeatMethods,
         static_cast<uint32_t>(std::size(kRepeatMethods))});
    return cls;
}

// ---- islice -----------------------------------------------------------------------

struct PyItertoolsIslice {
    static const ObjectVTable vtable;
    // Holds the iterator obtained from the argument, not the argument itself.
    OwnedRef iterable;
    // The number of source positions claimed so far (64 bits: it never
    // wraps). Position k is returned when it is start, start + step, ...
    // below stop (every one from start on with a step of 0); the others are
    // skipped.
    std::atomic<uint64_t> taken{0};
    uint64_t start = 0;
    // Set once the slice or its source has ended: the source is not asked
    // again.
    std::atomic<bool> done{false};
    // Needed because a stop of None and a stop of 0 both leave `stop` at 0, but the first has no
    // end and the second is empty.
    bool has_stop = false;
    uint64_t stop = 0;
    // With a stop, no more than max(start, stop) items are taken from the
    // source, the skipped ones included.
    uint64_t limit = 0;
    uint64_t step = 1;
};
namespace {
void islice_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    visit_ref(payload_unchecked<PyItertoolsIslice>(o)->iterable, visit, ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsIslice, &islice_traverse, nullptr);

namespace {

// None: absent; else an int in 0..sys.maxsize.
CallResult<bool> islice_index_arg(VirtualMachine& vm, ObjectHeader* v, const char* label, uint64_t& out) {
    // Returning false leaves `out` untouched, so the caller's default stays in force: None gives a
    // start of 0 and a step of 1. For the stop, the result itself becomes has_stop.
    if (v == vm.ctx->none_value) return false;
    int64_t n;
    if (!is_int(v) || !int_to_i64(v, n) || n < 0 || n > INT32_MAX)
        return new_value_error_owned(
            vm, std::string(label) + " argument for islice() must be None or an integer: 0 <= x <= sys.maxsize.");
    out = static_cast<uint64_t>(n);
    return true;
}

ObjResult islice_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("islice");
    // With an acceptable number of positional arguments the keyword is reported here, before
    // binding starts. With any other number, the binder gets the arguments first.
    if (!args.kwargs.empty() && args.npos() >= 2 && args.npos() <= 4) DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef iterable = b.required();
    OwnedRef a1 = b.required();
    OwnedRef a2 = b.optional();
    OwnedRef a3 = b.optional();
    DZ_CHECK(b.finish());
    uint64_t start = 0, stop = 0, step = 1;
    bool has_stop;
    // A single bound is the stop, not the start: islice(it, 5) covers positions 0 to 4. With two
    // or more bounds the first one is the start.
    if (!a2) {
        DZ_TRY(has_stop, islice_index_arg(vm, a1.get(), "Stop", stop));
    } else {
        // The step is checked before the start and the stop, so when several bounds are bad the
        // error names the step.
        if (a3) DZ_CHECK(islice_index_arg(vm, a3.get(), "Step", step));
        DZ_CHECK(islice_index_arg(vm, a1.get(), "Start", start));
        DZ_TRY(has_stop, islice_index_arg(vm, a2.get(), "Stop", stop));
    }
    // The iterator is asked for only after the bounds have passed, so a bad bound leaves the
    // iterable untouched.
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsIslice>(vm, cls, islice_class()));
    auto* p = payload_unchecked<PyItertoolsIslice>(obj.get());
    p->iterable = std::move(it);
    p->start = start;
    p->has_stop = has_stop;
    p->stop = stop;
    // The start counts even when it lies beyond the stop: islice(it, 5, 2) takes and drops five
    // items and returns none. Without a stop this value is not used.
    p->limit = std::max(start, stop);
    p->step = step;
    return track(std::move(obj));
}

// For islice('ABCDEFG', 1, 6, 2) the limit is 6. Positions 0, 2 and 4 are taken and dropped,
// positions 1, 3 and 5 return B, D and F, and position 6 ends the slice without taking G.
ObjResult islice_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsIslice>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    for (;;) {
        if (p->done.load(std::memory_order_acquire)) return OwnedRef();
        // The source position is claimed before the source is asked, so
        // threads sharing the slice never take more items from the source
        // than one thread would, nor return more than the slice holds.
        const uint64_t pos = p->taken.fetch_add(1, std::memory_order_acq_rel);
        // The end is found from the position alone, so items beyond the limit stay in the source
        // for whoever else reads it.
        if (p->has_stop && pos >= p->limit) {
            p->done.store(true, std::memory_order_release);
            return OwnedRef();
        }
        ObjResult r = iter_next(vm, p->iterable.get());
        if (r.is_err()) {
            // The source gave no item: the position is handed back, so a
            // later call asks for it again.
            p->taken.fetch_sub(1, std::memory_order_acq_rel);
            return r;
        }
        if (!r.value()) {
            p->done.store(true, std::memory_order_release);
            return r;
        }
        // The order of the tests matters. Subtracting the start is reached only at or after it, so
        // the unsigned difference can't wrap, and a step of 0 or 1 is settled before the
        // remainder, which would otherwise divide by zero. With start 1 and step 3, position 4
        // passes because 4 - 1 is a multiple of 3.
        if (pos >= p->start && (!p->has_stop || pos < p->stop) &&
            (p->step <= 1 || (pos - p->start) % p->step == 0))
            return r;
        // A skipped position: its item is dropped.
    }
}

}  // namespace

ObjectHeader* islice_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.islice", kFlagsSub,
         "islice(iterable, stop) --> islice object\nislice(iterable, start, stop[, step]) --> islice object\n\n"
         "Return an iterator whose next() method returns selected values from an\niterable.  If start is "
         "specified, will skip all preceding elements;\notherwise, start defaults to zero.  Step defaults to "
         "one.  If\nspecified as another value, step determines how many values are\nskipped between successive "
         "calls.  Works like a slice() on a list\nbut returns an iterator.",
         sizeof(PyItertoolsIslice), &islice_new, &islice_next});
    return cls;
}

// ---- batched ----------------------------------------------------------------------

struct PyItertoolsBatched {
    static const ObjectVTable vtable;
    // Set when the source first reports its end. From then on the source is not asked again, even
    // if it could give more items.
    std::atomic<bool> exhausted{false};
    OwnedRef iterable;
    // At least 1, as batched_new checks. With 0 the fill loop would not run and the iterator would
    // look empty.
    uint32_t n = 1;
    std::atomic<bool> strict{false};
};
namespace {
void batched_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    visit_ref(payload_unchecked<PyItertoolsBatched>(o)->iterable, visit, ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsBatched, &batched_traverse, nullptr);

namespace {

ObjResult batched_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("batched"), 2, 2);
    OwnedRef iterable = b.required();
    OwnedRef n_obj = b.required();
    OwnedRef strict_obj = b.keyword_only("strict");
    DZ_CHECK(b.finish());
    if (!is_int(n_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, n_obj.get());
    bool strict = false;
    if (strict_obj) {
        int64_t s;
        // Any int is accepted here, not only a bool, in spite of the wording of the message.
        if (!is_int(strict_obj.get()))
            return new_type_error_owned(vm, "Expected type bool, not " +
                                                std::string(type_payload(strict_obj->type_obj())->slots.name));
        // A value that doesn't fit 64 bits can't be zero, so it counts as true without being read
        // into `s`.
        strict = !int_to_i64(strict_obj.get(), s) || s != 0;
    }
    DZ_TRY(IntValue n, int_value(vm, n_obj.get()));
    // The sign is looked at first, so a huge negative n is reported as too small and not as an
    // overflow. `value` is used only when the number fits.
    if (n.negative || (n.fits && n.value < 1)) return new_value_error(vm, "n must be at least one");
    if (!n.fits || n.value > static_cast<int64_t>(UINT32_MAX))
        return new_overflow_error(vm, "Python int too large to convert to C size_t");
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsBatched>(vm, cls, batched_class()));
    auto* p = payload_unchecked<PyItertoolsBatched>(obj.get());
    p->iterable = std::move(it);
    p->n = static_cast<uint32_t>(n.value);
    p->strict.store(strict, std::memory_order_relaxed);
    return track(std::move(obj));
}

// For batched('ABCDEFG', 3) the first two calls return full tuples. The third gets G, sees the
// source end and returns ('G',). The fourth stops at the flag.
ObjResult batched_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItertoolsBatched>(self);
    if (!p) return unexpected_payload_error(vm, "__next__");
    if (p->exhausted.load(std::memory_order_acquire)) return OwnedRef();
    // No space is reserved for n, which may be as large as UINT32_MAX; the vector grows with the
    // items really read.
    std::vector<OwnedRef> items;
    uint32_t n = p->n;
    while (items.size() < n) {
        ObjResult r = iter_next(vm, p->iterable.get());
        // The items already gathered for this batch are dropped with the error. The flag is not
        // set, so a later call starts a new batch from whatever the source gives next.
        if (r.is_err()) return r;
        if (!r.value()) {
            p->exhausted.store(true, std::memory_order_release);
            break;
        }
        items.push_back(r.take());
    }
    // Reached when the length of the source is a multiple of n: six items in batches of 3 end here
    // on the third call. This is no incomplete batch, so strict mode doesn't complain.
    if (items.empty()) return OwnedRef();
    // The flag was set when the source ended, so after this error the next call reports exhaustion
    // and the short batch is not returned.
    if (items.size() < n && p->strict.load(std::memory_order_relaxed))
        return new_value_error(vm, "batched(): incomplete batch");
    return new_tuple_from_vec(std::move(items));
}

}  // namespace

ObjectHeader* batched_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools.batched", kFlagsSubDict,
         "batched(iterable, n, /, *, strict=False)\n--\n\n"
         "Batch data into tuples of length n. The last batch may be shorter than n.\n\nLoops over the input "
         "iterable and accumulates data into tuples\nup to size n.  The input is consumed lazily, just enough "
         "to\nfill a batch.  The result is yielded as soon as a batch is full\nor when the input iterable is "
         "exhausted.\n\n    >>> for batch in batched('ABCDEFG', 3):\n    ...     print(batch)\n    ...\n    "
         "('A', 'B', 'C')\n    ('D', 'E', 'F')\n    ('G',)\n\nIf \"strict\" is True, raises a ValueError if the "
         "final batch is shorter\nthan n.",
         sizeof(PyItertoolsBatched), &batched_new, &batched_next});
    return cls;
}

}  // namespace dz
