// tee() and the _tee / _tee_dataobject classes.
//
// All tees made from one source share one buffer object holding the source
// and every value fetched from it. Nothing here waits for a lock.
//
// The buffer's values live in fixed-size chunks that never move, reached
// through a chunk directory; a grown directory replaces the old one, which
// stays allocated (linked from the new one) until the buffer dies. Only the
// tee holding `running` appends: it fills the slot, makes sure the
// directory names the chunk, and then publishes the new count with a
// release store. A reader loads the count with acquire and, below it, reads
// its value without any lock: tees reading buffered values never hold each
// other up, however many threads advance them. `advancing` marks the one
// call inside a tee's __next__, `running` the one tee fetching from the
// source; a call that finds either taken raises RuntimeError instead, so a
// source that re-enters its own tee, or several threads on one tee, never
// see a half-made step.
#include <atomic>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"

namespace dz {

namespace {
constexpr uint32_t kTeeChunkValues = 128;

struct TeeChunk {
    ObjectHeader* values[kTeeChunkValues];  // owned, the first ones filled
};

struct TeeDirectory {
    uint32_t capacity = 0;           // chunk pointers in `chunks`
    TeeDirectory* older = nullptr;   // the directory this one replaced
    TeeChunk** chunks = nullptr;     // the first `capacity`, the used ones set
};
}  // namespace

struct PyItertoolsTeeData {
    static const ObjectVTable vtable;
    OwnedRef iterable;
    std::atomic<TeeDirectory*> directory{nullptr};
    std::atomic<uint32_t> count{0};  // values published; only grows, while `running` is held
    std::atomic<bool> running{false};

    PyItertoolsTeeData() = default;
    PyItertoolsTeeData(const PyItertoolsTeeData&) = delete;
    PyItertoolsTeeData& operator=(const PyItertoolsTeeData&) = delete;
    ~PyItertoolsTeeData();

    // The value at position i, which is below a published count.
    ObjectHeader* at(uint32_t i) const {
        TeeDirectory* dir = directory.load(std::memory_order_acquire);
        return dir->chunks[i / kTeeChunkValues]->values[i % kTeeChunkValues];
    }
    // Appends an owned value as position `count`; only the holder of
    // `running` calls it. False when no memory was found (nothing changed).
    bool append(ObjectHeader* v);
};
struct PyItertoolsTee {
    static const ObjectVTable vtable;
    OwnedRef tee_data;
    std::atomic<uint32_t> index{0};
    std::atomic<bool> advancing{false};
};

PyItertoolsTeeData::~PyItertoolsTeeData() {
    const uint32_t n = count.load(std::memory_order_acquire);
    TeeDirectory* dir = directory.load(std::memory_order_acquire);
    if (!dir) return;
    // Nothing can reach the buffer any more, so the Python code that
    // dropping a value may run cannot see it half freed.
    for (uint32_t i = 0; i < n; ++i) decref(dir->chunks[i / kTeeChunkValues]->values[i % kTeeChunkValues]);
    const uint32_t used = (n + kTeeChunkValues - 1) / kTeeChunkValues;
    for (uint32_t c = 0; c < used; ++c) delete dir->chunks[c];
    while (dir) {
        TeeDirectory* older = dir->older;
        delete[] dir->chunks;
        delete dir;
        dir = older;
    }
}

bool PyItertoolsTeeData::append(ObjectHeader* v) {
    const uint32_t n = count.load(std::memory_order_relaxed);
    if (n == UINT32_MAX) return false;
    TeeDirectory* dir = directory.load(std::memory_order_relaxed);
    const uint32_t c = n / kTeeChunkValues;
    if (n % kTeeChunkValues == 0) {
        // A new chunk, and first a larger directory when this one is full.
        if (!dir || c == dir->capacity) {
            const uint32_t cap = dir ? dir->capacity * 2 : 8;
            auto* grown = new (std::nothrow) TeeDirectory;
            TeeChunk** chunks = grown ? new (std::nothrow) TeeChunk*[cap] : nullptr;
            if (!chunks) {
                delete grown;
                return false;
            }
            if (dir) std::memcpy(chunks, dir->chunks, sizeof(TeeChunk*) * dir->capacity);
            grown->capacity = cap;
            grown->older = dir;
            grown->chunks = chunks;
            auto* chunk = new (std::nothrow) TeeChunk;
            if (!chunk) {
                delete[] chunks;
                delete grown;
                return false;
            }
            chunks[c] = chunk;
            directory.store(grown, std::memory_order_release);
            dir = grown;
        } else {
            auto* chunk = new (std::nothrow) TeeChunk;
            if (!chunk) return false;
            dir->chunks[c] = chunk;
        }
    }
    dir->chunks[c]->values[n % kTeeChunkValues] = v;
    count.store(n + 1, std::memory_order_release);
    return true;
}

namespace {
void tee_data_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsTeeData>(o);
    visit_ref(p->iterable, visit, ctx);
    const uint32_t n = p->count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < n; ++i) visit(p->at(i), ctx);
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
    if (from) {
        t->tee_data = from->tee_data.clone();
        t->index.store(from->index.load(std::memory_order_acquire), std::memory_order_relaxed);
    } else {
        t->tee_data = tee_data_new(std::move(iterator));
    }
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

// The value at position i of the buffer, fetching it from the source when
// the buffer ends there.
ObjResult tee_fetch(VirtualMachine& vm, PyItertoolsTeeData* d, uint32_t i) {
    if (i < d->count.load(std::memory_order_acquire)) return OwnedRef::borrow(d->at(i));
    if (d->running.exchange(true, std::memory_order_acq_rel)) return new_runtime_error(vm, kReenter);
    // Another tee may have fetched position i (and more) since the first
    // look, while this thread was held up between the two steps: the value
    // is in the buffer, and the source may even be exhausted by now, which
    // must not end this tee early.
    if (i < d->count.load(std::memory_order_acquire)) {
        OwnedRef buffered = OwnedRef::borrow(d->at(i));
        d->running.store(false, std::memory_order_release);
        return buffered;
    }
    ObjResult r = iter_next(vm, d->iterable.get());
    if (r.is_err() || !r.value()) {
        d->running.store(false, std::memory_order_release);
        return r;
    }
    // Only the holder of `running` appends, so the value fetched here is
    // position i; the buffer takes the fetched reference.
    OwnedRef result = OwnedRef::borrow(r.value());
    const bool stored = d->append(r.take().release());
    d->running.store(false, std::memory_order_release);
    if (!stored) {
        decref(result.get());  // the fetched reference, which the buffer did not take
        return new_memory_error(vm);
    }
    return result;
}

ObjResult tee_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* t = payload_of<PyItertoolsTee>(self);
    if (!t) return unexpected_payload_error(vm, "__next__");
    if (t->advancing.exchange(true, std::memory_order_acq_rel)) return new_runtime_error(vm, kReenter);
    uint32_t i = t->index.load(std::memory_order_acquire);
    auto* d = payload_unchecked<PyItertoolsTeeData>(t->tee_data.get());
    ObjResult r = tee_fetch(vm, d, i);
    if (r.ok() && r.value()) t->index.store(i + 1, std::memory_order_release);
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
