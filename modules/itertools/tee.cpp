// tee() and the _tee / _tee_dataobject classes.
//
// All tees made from one source share one buffer object: the source and the
// values fetched from it that some tee has yet to return. A tee is a
// position in the stream (counted from the source's first value, wrapping
// at 2^32; only differences of positions are ever used). The buffer keeps
// the values from the position of the tee furthest behind up to the newest
// one, each with the number of tees whose next value it is, plus the number
// of tees past the newest value. When the last tee leaves the oldest value
// (it returns it, or it dies) that value leaves the buffer; so tees advanced
// together hold at most one value between them, and a tee lagging behind
// keeps exactly the values it has still to see.
//
// The buffer's mutex guards the values, the counts and every tee's position;
// it is held only for a few loads and stores, never while Python code runs
// (the source's __next__, or the release of a value, whose __del__ may run).
// `advancing` marks the one call inside a tee's __next__, `running` the one
// tee fetching from the source; a call that finds either taken raises
// RuntimeError instead, so a source that re-enters its own tee, or several
// threads on one tee, never see a half-made step.
#include <atomic>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"

namespace dz {

namespace {
// One buffered value and the tees whose next value it is.
struct TeeSlot {
    ObjectHeader* value;  // owned
    uint32_t waiting;
};
}  // namespace

struct PyItertoolsTeeData {
    static const ObjectVTable vtable;
    OwnedRef iterable;
    RawMutex mu;  // guards the fields below and the `index` of every tee of this buffer
    TeeSlot* ring = nullptr;  // `capacity` slots; the held values from `head` on, wrapping
    uint32_t capacity = 0;    // 0 or a power of two
    uint32_t head = 0;
    uint32_t held = 0;     // values held
    uint32_t first = 0;    // the stream position of the oldest held value
    uint32_t at_end = 0;   // tees at position first + held (past every held value)
    std::atomic<bool> running{false};

    PyItertoolsTeeData() = default;
    PyItertoolsTeeData(const PyItertoolsTeeData&) = delete;
    PyItertoolsTeeData& operator=(const PyItertoolsTeeData&) = delete;
    ~PyItertoolsTeeData();

    TeeSlot& slot(uint32_t offset) { return ring[(head + offset) & (capacity - 1)]; }
    // The waiting count of the tees `offset` values after the oldest held one
    // (offset == held: the tees past every value).
    uint32_t& waiting_at(uint32_t offset) { return offset < held ? slot(offset).waiting : at_end; }
    // Takes the oldest value out (the caller gets its reference).
    ObjectHeader* pop_oldest();
    // Appends an owned value that `waiting` tees return next. False when no
    // memory was found (nothing changed).
    bool push(ObjectHeader* v, uint32_t waiting);
    bool oldest_unwanted() { return held != 0 && ring[head].waiting == 0; }
};
struct PyItertoolsTee {
    static const ObjectVTable vtable;
    OwnedRef tee_data;
    uint32_t index = 0;  // stream position of the next value; under the buffer's mutex
    std::atomic<bool> advancing{false};

    PyItertoolsTee() = default;
    PyItertoolsTee(const PyItertoolsTee&) = delete;
    PyItertoolsTee& operator=(const PyItertoolsTee&) = delete;
    ~PyItertoolsTee();
};

PyItertoolsTeeData::~PyItertoolsTeeData() {
    // Nothing can reach the buffer any more, so the Python code that
    // dropping a value may run cannot see it half freed.
    TeeSlot* r = std::exchange(ring, nullptr);
    for (uint32_t i = 0; i < held; ++i) decref(r[(head + i) & (capacity - 1)].value);
    held = 0;
    delete[] r;
}

ObjectHeader* PyItertoolsTeeData::pop_oldest() {
    ObjectHeader* v = ring[head].value;
    head = (head + 1) & (capacity - 1);
    --held;
    ++first;
    // A ring left mostly empty after a lagging tee caught up shrinks again.
    if (capacity > 64 && held <= capacity / 8) {
        const uint32_t cap = capacity / 2;
        if (auto* smaller = new (std::nothrow) TeeSlot[cap]) {
            for (uint32_t i = 0; i < held; ++i) smaller[i] = slot(i);
            delete[] ring;
            ring = smaller;
            capacity = cap;
            head = 0;
        }
    }
    return v;
}

bool PyItertoolsTeeData::push(ObjectHeader* v, uint32_t waiting) {
    if (held == capacity) {
        if (capacity >= (1u << 30)) return false;
        const uint32_t cap = capacity ? capacity * 2 : 8;
        auto* grown = new (std::nothrow) TeeSlot[cap];
        if (!grown) return false;
        for (uint32_t i = 0; i < held; ++i) grown[i] = slot(i);
        delete[] ring;
        ring = grown;
        capacity = cap;
        head = 0;
    }
    slot(held) = TeeSlot{v, waiting};
    ++held;
    return true;
}

PyItertoolsTee::~PyItertoolsTee() {
    if (!tee_data) return;
    auto* d = payload_unchecked<PyItertoolsTeeData>(tee_data.get());
    // Leave the buffer; the values no other tee still needs go with this
    // tee, released a batch at a time with the mutex free.
    ObjectHeader* batch[64];
    uint32_t n = 0;
    d->mu.lock();
    --d->waiting_at(index - d->first);
    for (;;) {
        while (n < std::size(batch) && d->oldest_unwanted()) batch[n++] = d->pop_oldest();
        d->mu.unlock();
        if (n == 0) break;
        for (uint32_t i = 0; i < n; ++i) decref(batch[i]);
        n = 0;
        d->mu.lock();
    }
}

namespace {
void tee_data_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsTeeData>(o);
    visit_ref(p->iterable, visit, ctx);
    if (!p->mu.try_lock()) return;
    for (uint32_t i = 0; i < p->held; ++i) visit(p->slot(i).value, ctx);
    p->mu.unlock();
}
void tee_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    visit_ref(payload_unchecked<PyItertoolsTee>(o)->tee_data, visit, ctx);
}
}  // namespace
DZ_DEFINE_PAYLOAD(PyItertoolsTeeData, &tee_data_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyItertoolsTee, &tee_traverse, nullptr);

namespace {

constexpr const char* kReenter = "cannot re-enter the tee iterator";

OwnedRef tee_data_new(OwnedRef iterator) {
    OwnedRef d = alloc_emplace<PyItertoolsTeeData>(OwnedRef::borrow(tee_dataobject_class()));
    payload_unchecked<PyItertoolsTeeData>(d.get())->iterable = std::move(iterator);
    return track(std::move(d));
}

// A new tee of class `cls` at the position of `from` (a tee), or at the
// start of a fresh buffer over `iterator`.
ObjResult tee_make(VirtualMachine& vm, ObjectHeader* cls, PyItertoolsTee* from, OwnedRef iterator) {
    DZ_TRY(OwnedRef obj, new_itertools_instance<PyItertoolsTee>(vm, cls, tee_class()));
    auto* t = payload_unchecked<PyItertoolsTee>(obj.get());
    OwnedRef data = from ? from->tee_data.clone() : tee_data_new(std::move(iterator));
    auto* d = payload_unchecked<PyItertoolsTeeData>(data.get());
    {
        LockGuard<RawMutex> g(d->mu);
        t->index = from ? from->index : d->first;
        ++d->waiting_at(t->index - d->first);
    }
    t->tee_data = std::move(data);
    return track(std::move(obj));
}

ObjResult tee_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("itertools._tee"), 1, 1);
    OwnedRef iterable = b.required();
    if (!args.kwargs.empty()) DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, CallDescription("itertools._tee")));
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    if (auto* from = payload_of<PyItertoolsTee>(it.get())) return tee_make(vm, cls, from, OwnedRef());
    return tee_make(vm, cls, nullptr, std::move(it));
}

// Moves tee t (whose position is `offset` values after the oldest held one,
// below `held`) one value on and returns that value. The mutex is held.
OwnedRef take_buffered(PyItertoolsTeeData* d, PyItertoolsTee* t, uint32_t offset) {
    TeeSlot& s = d->slot(offset);
    ObjectHeader* v = s.value;
    --s.waiting;
    ++d->waiting_at(offset + 1);
    ++t->index;
    // The last tee leaving the oldest value takes the buffer's reference.
    if (offset == 0 && s.waiting == 0) return OwnedRef::adopt(d->pop_oldest());
    return OwnedRef::borrow(v);
}

ObjResult tee_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* t = payload_of<PyItertoolsTee>(self);
    if (!t) return unexpected_payload_error(vm, "__next__");
    if (t->advancing.exchange(true, std::memory_order_acq_rel)) return new_runtime_error(vm, kReenter);
    auto* d = payload_unchecked<PyItertoolsTeeData>(t->tee_data.get());
    ObjResult r = [&]() -> ObjResult {
        {
            LockGuard<RawMutex> g(d->mu);
            const uint32_t offset = t->index - d->first;
            if (offset < d->held) return take_buffered(d, t, offset);
        }
        if (d->running.exchange(true, std::memory_order_acq_rel)) return new_runtime_error(vm, kReenter);
        // Another tee may have fetched this position (and more) since the
        // first look, while this thread was held up between the two steps:
        // the value is in the buffer, and the source may even be exhausted
        // by now, which must not end this tee early.
        {
            LockGuard<RawMutex> g(d->mu);
            const uint32_t offset = t->index - d->first;
            if (offset < d->held) {
                OwnedRef v = take_buffered(d, t, offset);
                d->running.store(false, std::memory_order_release);
                return v;
            }
        }
        ObjResult fetched = iter_next(vm, d->iterable.get());
        if (fetched.is_err() || !fetched.value()) {
            d->running.store(false, std::memory_order_release);
            return fetched;
        }
        // Only the holder of `running` appends, so the fetched value is the
        // one at this tee's position, the first past every held value.
        OwnedRef v = fetched.take();
        bool stored = true;
        {
            LockGuard<RawMutex> g(d->mu);
            const uint32_t others = d->at_end - 1;  // the other tees waiting for this value
            if (d->held == 0 && others == 0) {
                ++d->first;  // no tee needs the value after this one: the buffer keeps nothing
            } else if (d->push(v.get(), others)) {
                incref(v.get());
            } else {
                stored = false;
            }
            if (stored) {
                d->at_end = 1;
                ++t->index;
            }
        }
        d->running.store(false, std::memory_order_release);
        if (!stored) return new_memory_error(vm);  // `v` (the fetched value) is released
        return v;
    }();
    t->advancing.store(false, std::memory_order_release);
    return r;
}
ObjResult tee_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* t = payload_of<PyItertoolsTee>(self.get());
    if (!t) return new_downcast_type_error(vm, tee_class(), self.get());
    return tee_make(vm, tee_class(), t, OwnedRef());
}

const PyMethodDef kTeeMethods[] = {
    {"__copy__", &tee_copy, methflags::METHOD | methflags::NOARGS, "__copy__($self, /)\n--\n\n"},
};

}  // namespace

ObjResult itertools_tee(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    if (!args.kwargs.empty()) DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    for (uint8_t i = 0; i < d.bound; ++i) b.skip();
    OwnedRef iterable = b.required();
    OwnedRef n_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    int64_t n = 2;
    if (n_obj) {
        if (!is_int(n_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, n_obj.get());
        if (!int_to_i64(n_obj.get(), n) || n > INT32_MAX || n < INT32_MIN)
            return new_overflow_error(vm, "Python int too large to convert to C ssize_t");
    }
    if (n < 0) return new_value_error(vm, "n must be >= 0");
    OwnedRef copyable;
    OwnedRef copy_method = type_lookup(it->type_obj(), intern_str("__copy__"));
    if (copy_method) {
        copyable = std::move(it);
    } else {
        DZ_TRY(copyable, tee_make(vm, tee_class(), nullptr, std::move(it)));
        copy_method = type_lookup(tee_class(), intern_str("__copy__"));
    }
    std::vector<OwnedRef> results;
    results.reserve(static_cast<size_t>(n));
    auto* own = payload_of<PyItertoolsTee>(copyable.get());
    for (int64_t k = 0; k < n; ++k) {
        if (own && copyable->type_obj() == tee_class()) {
            DZ_TRY(OwnedRef c, tee_make(vm, tee_class(), own, OwnedRef()));
            results.push_back(std::move(c));
        } else {
            DZ_TRY(OwnedRef c, call_one_arg(vm, copy_method.get(), copyable.get()));
            results.push_back(std::move(c));
        }
    }
    return new_tuple_from_vec(std::move(results));
}

ObjectHeader* tee_dataobject_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools._tee_dataobject", tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION,
         "teedataobject(iterable, values, next, /)\n--\n\nData container common to multiple tee objects.",
         sizeof(PyItertoolsTeeData), nullptr, nullptr});
    return cls;
}

ObjectHeader* tee_class() {
    static ObjectHeader* const cls = make_itertools_class(
        {"itertools._tee", tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF, "Iterator wrapped to make it copyable.",
         sizeof(PyItertoolsTee), &tee_new, &tee_next, nullptr, kTeeMethods,
         static_cast<uint32_t>(std::size(kTeeMethods))});
    return cls;
}

}  // namespace dz
