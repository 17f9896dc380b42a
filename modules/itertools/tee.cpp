// tee() and the _tee / _tee_dataobject classes.
//
// All tees made from one source share one buffer object holding the source
// and every value fetched from it. Nothing here waits for a lock: the
// buffer's vector is guarded by a one-byte mutex taken only by try-lock and
// never held while Python code runs; `running` marks the one tee fetching
// from the source, `advancing` the one call inside a tee's __next__. A call
// that finds any of them taken raises RuntimeError instead, so a source
// that re-enters its own tee, or several threads on one buffer, never see
// a vector that moves under them: a value leaves the buffer as a new
// reference taken while the mutex is held.
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "modules/itertools/itertools_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"

namespace dz {

struct PyItertoolsTeeData {
    static const ObjectVTable vtable;
    OwnedRef iterable;
    RawMutex values_mu;
    std::vector<OwnedRef> values;  // only grows, while `running` is held
    std::atomic<bool> running{false};
};
struct PyItertoolsTee {
    static const ObjectVTable vtable;
    OwnedRef tee_data;
    std::atomic<uint32_t> index{0};
    std::atomic<bool> advancing{false};
};
namespace {
void tee_data_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyItertoolsTeeData>(o);
    visit_ref(p->iterable, visit, ctx);
    if (p->values_mu.try_lock()) {
        visit_refs(p->values, visit, ctx);
        p->values_mu.unlock();
    }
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
    {
        std::unique_lock<RawMutex> g(d->values_mu, std::try_to_lock);
        if (!g.owns_lock()) return new_runtime_error(vm, kReenter);
        if (i < d->values.size()) return d->values[i].clone();
    }
    if (d->running.exchange(true, std::memory_order_acq_rel)) return new_runtime_error(vm, kReenter);
    {
        // Other tees may have fetched position i (and more) since the first
        // look, while this thread was held up between the two steps: the
        // value is in the buffer, and the source may even be exhausted by
        // now, which must not end this tee early.
        OwnedRef buffered;
        {
            std::lock_guard<RawMutex> g(d->values_mu);
            if (i < d->values.size()) buffered = d->values[i].clone();
        }
        if (buffered) {
            d->running.store(false, std::memory_order_release);
            return buffered;
        }
    }
    ObjResult r = iter_next(vm, d->iterable.get());
    if (r.is_err() || !r.value()) {
        d->running.store(false, std::memory_order_release);
        return r;
    }
    OwnedRef v = r.take();
    OwnedRef result;
    {
        // The value is never dropped here: the mutex is held only for a few
        // instructions by readers of buffered values, never while Python
        // code runs, so waiting for it cannot lock up.
        std::lock_guard<RawMutex> g(d->values_mu);
        // Only the holder of `running` adds to the buffer, so the value
        // fetched here is position i.
        d->values.push_back(std::move(v));
        result = d->values[i].clone();
    }
    d->running.store(false, std::memory_order_release);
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
    for (uint8_t i = 0; i < d.bound; ++i) (void)b.required();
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
