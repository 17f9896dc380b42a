// The deque iterators: _deque_iterator (from the left) and
// _deque_reverse_iterator (from the right). Each reads one element at a
// time under the deque's shared lock and raises RuntimeError once the
// deque's mutation counter no longer matches the value it started with.
#include <utility>

#include "modules/collections/deque.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

// The fields both iterator payloads share. `deque` is owned while the
// iterator is active and null once it is exhausted; `deque` and `position`
// change only under `mu`, which is never held while Python code runs.
struct DequeIterCore {
    // Value of the deque's mutation counter when the iterator was set up; each step compares it
    // with the current one.
    uint32_t state = 0;
    // Elements still to come. Writes happen under `mu` or before the iterator object exists, but
    // `__length_hint__` reads it without the lock, hence the atomic.
    std::atomic<uint32_t> counter{0};
    RawMutex mu;
    ObjectHeader* deque = nullptr;
    // Elements already passed, counted from the end where iteration starts; the reverse iterator
    // turns it into an index from the right.
    uint32_t position = 0;

    DequeIterCore() = default;
    // The mutex is not moved: the new record gets its own. Nulling the source's `deque` keeps the
    // two destructors from releasing the same reference.
    DequeIterCore(DequeIterCore&& o) noexcept
        : state(o.state), counter(o.counter.load(std::memory_order_relaxed)),
          deque(std::exchange(o.deque, nullptr)), position(o.position) {}
    ~DequeIterCore() { xdecref(deque); }
};

// The two payload types add no fields. They are separate so that `core_of` can tell the direction
// from the payload type alone.
struct PyDequeIterator : DequeIterCore {
    static const ObjectVTable vtable;
    explicit PyDequeIterator(DequeIterCore&& c) : DequeIterCore(std::move(c)) {}
    PyDequeIterator(PyDequeIterator&&) noexcept = default;
};
struct PyReverseDequeIterator : DequeIterCore {
    static const ObjectVTable vtable;
    explicit PyReverseDequeIterator(DequeIterCore&& c) : DequeIterCore(std::move(c)) {}
    PyReverseDequeIterator(PyReverseDequeIterator&&) noexcept = default;
};

namespace {
// The deque (owned while active) under `mu`; nothing when it is held (a
// traverse never waits). Clearing exhausts the iterator.
void deque_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    // The unchecked cast to the shared base serves both payload types, so one pair of hooks is
    // enough.
    DequeIterCore* c = payload_unchecked<DequeIterCore>(o);
    traverse_walked(c->mu, c->deque, visit, ctx);
}
void deque_iter_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    DequeIterCore* c = payload_unchecked<DequeIterCore>(o);
    clear_walked(c->mu, c->deque, out);
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyDequeIterator, &deque_iter_traverse, &deque_iter_clear);
DZ_DEFINE_PAYLOAD(PyReverseDequeIterator, &deque_iter_traverse, &deque_iter_clear);

namespace {

// Finds the shared record behind either iterator class. `reverse` is written only on a match, so a
// caller must test for null before reading it.
DequeIterCore* core_of(ObjectHeader* o, bool& reverse) {
    if (auto* f = payload_of<PyDequeIterator>(o)) {
        reverse = false;
        return f;
    }
    if (auto* r = payload_of<PyReverseDequeIterator>(o)) {
        reverse = true;
        return r;
    }
    return nullptr;
}

// The fresh record over a deque: its counter now, its length read after it.
void start_core(DequeIterCore& c, ObjectHeader* deque) {
    auto* d = payload_unchecked<PyDeque>(deque);
    // Reading the counter first matters: a mutation slipping in before the length is read leaves
    // `state` behind the deque's counter, and the next step reports it. The other order could pair
    // an old length with a current counter.
    c.state = d->counter();
    uint32_t len;
    {
        ReadGuard g(d->lock);
        len = d->ring.size();
    }
    c.counter.store(len, std::memory_order_relaxed);
    // The record takes its own reference and overwrites `c.deque` without releasing it, so `c`
    // must be a fresh record.
    incref(deque);
    c.deque = deque;
    c.position = 0;
}

// Moves the record, with its deque reference, into a new instance of `cls`. The collector is told
// about the object once its payload is in place.
ObjResult alloc_iter(ObjectHeader* cls, DequeIterCore&& core, bool reverse) {
    OwnedRef it = reverse ? alloc_instance(PyReverseDequeIterator(std::move(core)), OwnedRef::borrow(cls))
                          : alloc_instance(PyDequeIterator(std::move(core)), OwnedRef::borrow(cls));
    gc_track(it.get());
    return it;
}

// One step for both directions. An empty result without an error means the iterator is exhausted;
// an element comes back as a new reference.
ObjResult deque_iter_next_common(VirtualMachine& vm, ObjectHeader* self, bool want_reverse) {
    bool reverse = false;
    DequeIterCore* c = core_of(self, reverse);
    // Also refuses an iterator of the other direction, since each class has its own `__next__`.
    if (!c || reverse != want_reverse) return unexpected_payload_error(vm, "__next__");
    OwnedRef finished;  // the deque reference, released after unlocking
    OwnedRef result;
    {
        std::lock_guard<RawMutex> g(c->mu);
        // Once let go, the deque is never attached again, so an exhausted iterator stays exhausted
        // even if the deque grows later.
        if (!c->deque) return OwnedRef();
        auto* d = payload_unchecked<PyDeque>(c->deque);
        uint32_t left = c->counter.load(std::memory_order_relaxed);
        // The reverse iterator ends before comparing the counter.
        if (reverse && left == 0) {
            finished = OwnedRef::adopt(std::exchange(c->deque, nullptr));
            return OwnedRef();
        }
        // A forward iterator gets here even with nothing left, so a deque changed after its last
        // element was handed out raises instead of ending quietly.
        if (c->state != d->counter()) {
            // The deque stays attached. While the counters differ, a later forward step raises
            // again, whereas a reverse step finds 0 left and ends.
            c->counter.store(0, std::memory_order_relaxed);
            return new_runtime_error(vm, "deque mutated during iteration");
        }
        if (left == 0) {
            finished = OwnedRef::adopt(std::exchange(c->deque, nullptr));
            return OwnedRef();
        }
        {
            // Lock order is `mu`, then the deque's lock. The element's reference is taken while
            // the read lock is held, so a concurrent removal cannot free it first.
            ReadGuard rg(d->lock);
            uint32_t len = d->ring.size();
            // The counter was compared before this lock was taken, so the deque may have shrunk
            // since; the bound is checked against the length read here. In reverse, length 5 and
            // position 1 give index 3.
            if (c->position < len)
                result = OwnedRef::borrow(d->ring.at(reverse ? len - c->position - 1 : c->position));
        }
        if (!result) {
            finished = OwnedRef::adopt(std::exchange(c->deque, nullptr));
            return OwnedRef();
        }
        ++c->position;
        // A plain store is enough, because steps are serialized by `mu`.
        c->counter.store(left - 1, std::memory_order_relaxed);
    }
    return result;
}

ObjResult deque_iter_next(VirtualMachine& vm, ObjectHeader* self) { return deque_iter_next_common(vm, self, false); }
ObjResult deque_reverse_iter_next(VirtualMachine& vm, ObjectHeader* self) {
    return deque_iter_next_common(vm, self, true);
}

ObjResult iter_new_common(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args, bool reverse) {
    args.kwargs.clear();  // keywords are accepted and ignored
    ArgBinder b(vm, args, CallDescription(reverse ? "_deque_reverse_iterator" : "_deque_iterator"), 1, 2);
    OwnedRef deque = b.required();
    OwnedRef index_obj = b.optional();
    DZ_CHECK(b.finish());
    // `start_core` casts without checking, so anything that is not a deque must be turned away
    // here.
    if (!payload_of<PyDeque>(deque.get()) || !object_is_instance_of_type(deque.get(), deque_class()))
        return new_downcast_type_error(vm, deque_class(), deque.get());
    int64_t index = 0;
    bool has_index = false;
    if (index_obj) {
        DZ_TRY(int32_t v, to_isize_index(vm, index_obj.get()));
        index = v;
        has_index = true;
    }
    DZ_CHECK(check_instance_class(vm, cls, reverse ? deque_reverse_iterator_class() : deque_iterator_class()));
    DequeIterCore c;
    start_core(c, deque.get());
    if (has_index) {
        // A negative index counts as 0.
        c.position = static_cast<uint32_t>(index > 0 ? index : 0);
        uint32_t left = c.counter.load(std::memory_order_relaxed);
        // With 5 elements and index 2, 3 are left: forward gives elements 2, 3, 4 and reverse
        // gives 2, 1, 0. Index 9 leaves 0 rather than wrapping below zero.
        c.counter.store(left > c.position ? left - c.position : 0, std::memory_order_relaxed);
    }
    return alloc_iter(cls, std::move(c), reverse);
}

ObjResult deque_iter_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return iter_new_common(vm, cls, args, false);
}
ObjResult deque_reverse_iter_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    return iter_new_common(vm, cls, args, true);
}

ObjResult iter_length_hint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    bool reverse;
    DequeIterCore* c = core_of(self.get(), reverse);
    if (!c) return unexpected_payload_error(vm, "__length_hint__");
    // Read without `mu`, so a call racing with a step sees the count from before or after it.
    return new_int_i64(c->counter.load(std::memory_order_relaxed));
}

// Returns (type, (deque, position)), the arguments `iter_new_common` accepts. The mutation counter
// is not carried over: a rebuilt iterator records the one its deque has then.
ObjResult iter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    bool reverse;
    DequeIterCore* c = core_of(self.get(), reverse);
    if (!c) return unexpected_payload_error(vm, "__reduce__");
    OwnedRef deque;
    uint32_t position;
    {
        // Deque and position are copied together so they belong to the same step; the calls that
        // build objects come after unlocking.
        std::lock_guard<RawMutex> g(c->mu);
        deque = OwnedRef::borrow(c->deque);
        position = c->position;
    }
    if (!deque) {
        // Exhausted: a new empty deque stands for the one let go.
        DZ_TRY(OwnedRef fresh, call_object(vm, deque_class(), nullptr, 0));
        deque = std::move(fresh);
    }
    // For an iterator exhausted after 3 elements this gives an empty deque and 3, which rebuilds
    // to an iterator with 0 left.
    return new_tuple_pair(OwnedRef::borrow(self->type_obj()), new_tuple_pair(std::move(deque), new_int_i64(position)));
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
const PyMethodDef kIterMethods[] = {
    {"__length_hint__", &iter_length_hint, kNoArgs, "__length_hint__($self, /)\n--\n\n"},
    {"__reduce__", &iter_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
};

// Builds either class; the two differ in name, constructor, step function and size, and share the
// method table. `tp_iter` returns the object itself, as Python expects of an iterator.
ObjectHeader* make_iter_class(const char* name, NewFunc tp_new, IterNextFunc next, uint32_t size) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.flags = 0;
    rec.basic_size = size;
    rec.tp_new = tp_new;
    rec.tp_iter = &iter_return_self;
    rec.tp_iternext = next;
    rec.methods = kIterMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kIterMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_collections");
    return cls;
}

}  // namespace

ObjectHeader* deque_iterator_class() {
    // The function-local static creates the class on the first call, once even when threads race,
    // and every later call returns the same object.
    static ObjectHeader* const cls = make_iter_class("_collections._deque_iterator", &deque_iter_new,
                                                     &deque_iter_next, sizeof(PyDequeIterator));
    return cls;
}

ObjectHeader* deque_reverse_iterator_class() {
    static ObjectHeader* const cls = make_iter_class("_collections._deque_reverse_iterator", &deque_reverse_iter_new,
                                                     &deque_reverse_iter_next, sizeof(PyReverseDequeIterator));
    return cls;
}

// Entry for C++ callers. It does no type check, so `deque` must carry a `PyDeque` payload;
// iteration starts at the chosen end with the full length left.
ObjResult new_deque_iterator(VirtualMachine&, ObjectHeader* deque, bool reverse) {
    DequeIterCore c;
    start_core(c, deque);
    return alloc_iter(reverse ? deque_reverse_iterator_class() : deque_iterator_class(), std::move(c), reverse);
}

}  // namespace dz
