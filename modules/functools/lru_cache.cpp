// functools._lru_cache_wrapper: the native engine of functools.lru_cache.
//
// The cache is an exact dict whose insertion order is the recency order,
// oldest first: a hit on a bounded cache deletes and re-inserts its entry, an
// insertion past the bound deletes the first keys. Every step is one
// operation of the dict, which is safe across threads and holds no lock while
// the key's hashing and equality run; the wrapper holds none either, so that
// Python code run by a key (or by the user function) may call the wrapper
// again, on this thread or another, without waiting for this call. The key
// is hashed once per call. The cache reference itself is swapped by
// cache_clear under its own reader-writer lock.
#include <atomic>
#include <cstdint>
#include <vector>

#include "modules/functools/functools_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_storage.h"

namespace dz {

struct PyLruCacheWrapper {
    static const ObjectVTable vtable;
    bool has_maxsize = false;
    int64_t maxsize = 0;
    std::atomic<uint64_t> hits{0};
    std::atomic<uint64_t> misses{0};
    mutable RwLock cache_lock;
    OwnedRef cache;
    OwnedRef func;
    OwnedRef kwd_mark;
    OwnedRef cache_info_type;
    bool typed = false;

    PyLruCacheWrapper() = default;
    PyLruCacheWrapper(PyLruCacheWrapper&&) = delete;

    OwnedRef current_cache() const {
        ReadGuard g(cache_lock);
        return cache.clone();
    }
};

namespace {

void lru_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* w = payload_unchecked<PyLruCacheWrapper>(obj);
    for (const OwnedRef* r : {&w->func, &w->kwd_mark, &w->cache_info_type})
        if (*r) visit(r->get(), ctx);
    if (w->cache_lock.try_lock_shared()) {
        if (w->cache) visit(w->cache.get(), ctx);
        w->cache_lock.unlock_shared();
    }
}

// Breaks cycles through the cached values: the cache is emptied (a new dict
// is swapped in) and the user function released. Handing the function over
// also keeps the release of a long chain of wrappers (each the function of
// the next) from recursing natively.
void lru_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* w = payload_unchecked<PyLruCacheWrapper>(obj);
    if (w->func) out.push_back(w->func.release());
    WriteGuard g(w->cache_lock);
    if (w->cache) out.push_back(w->cache.release());
    w->cache = new_dict_object();
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyLruCacheWrapper, &lru_traverse, &lru_clear);

namespace {

CallResult<PyLruCacheWrapper*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* w = payload_of<PyLruCacheWrapper>(self)) return w;
    return new_downcast_type_error(vm, lru_cache_wrapper_class(), self);
}

ObjResult lru_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Arguments are converted as they are taken; surplus ones are reported
    // after the conversions.
    ArgBinder b(vm, args, CallDescription("_lru_cache_wrapper"), 4, 4);
    OwnedRef func = b.required();
    OwnedRef maxsize = b.required();
    bool has_maxsize = false;
    int64_t bound = 0;
    if (maxsize && maxsize.get() != vm.ctx->none_value) {
        has_maxsize = true;
        CallResult<int64_t> v = int_to_native_int(vm, maxsize.get());
        if (v.is_err()) b.raise(v.take_err());
        else bound = v.value() < 0 ? 0 : v.value();
    }
    OwnedRef typed = b.required();
    bool is_typed = false;
    if (typed && !b.failed()) {
        CallResult<bool> t = arg_to_bool(vm, typed.get());
        if (t.is_err()) b.raise(t.take_err());
        else is_typed = t.value();
    }
    OwnedRef info_type = b.required();
    DZ_CHECK(b.finish());
    if (!is_callable(func.get())) return new_type_error(vm, "the first argument must be callable");
    DZ_CHECK(check_instance_class(vm, cls, lru_cache_wrapper_class()));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyLruCacheWrapper>(OwnedRef::borrow(cls), std::move(dict));
    auto* w = payload_unchecked<PyLruCacheWrapper>(obj.get());
    w->has_maxsize = has_maxsize;
    w->maxsize = bound;
    w->typed = is_typed;
    w->func = std::move(func);
    w->cache_info_type = std::move(info_type);
    w->cache = new_dict_object();
    w->kwd_mark = alloc_plain_instance(OwnedRef::borrow(vm.ctx->object_type));
    gc_track(obj.get());
    return obj;
}

// The key of a call: the positional arguments, then the keyword mark and
// each keyword's name and value in call order, then (typed) the classes of
// the positional arguments and of the keyword values.
OwnedRef make_key(const PyLruCacheWrapper* w, const FuncArgs& args) {
    uint32_t npos = args.npos(), nkw = args.kwargs.size();
    std::vector<OwnedRef> key;
    key.reserve((npos + 2 * nkw + (nkw ? 1 : 0)) + (w->typed ? npos + nkw : 0));
    for (uint32_t i = 0; i < npos; ++i) key.push_back(OwnedRef::borrow(args.args[i]));
    if (nkw) {
        key.push_back(w->kwd_mark.clone());
        for (const auto& e : args.kwargs.entries()) {
            key.push_back(OwnedRef::borrow(e.name));
            key.push_back(OwnedRef::borrow(e.value));
        }
    }
    if (w->typed) {
        for (uint32_t i = 0; i < npos; ++i) key.push_back(OwnedRef::borrow(args.args[i]->type_obj()));
        for (const auto& e : args.kwargs.entries()) key.push_back(OwnedRef::borrow(e.value->type_obj()));
    }
    return new_tuple_from_vec(std::move(key));
}

// Moves a hit entry to the newest position of a bounded cache. When another
// call moved or evicted it meanwhile, that call's outcome stands.
VoidResult refresh_entry(VirtualMachine& vm, DictStorage& cache, ObjectHeader* key, int64_t hash) {
    OwnedRef value;
    DZ_TRY(bool had, dict_remove_hashed(vm, cache, key, hash, &value));
    if (!had) return {};
    DZ_TRY(bool added, dict_insert_if_absent(vm, cache, key, hash, value.get()));
    (void)added;
    return {};
}

// Stores a computed result unless another call stored one meanwhile; then,
// past the bound, evicts the least recently used entries (concurrent stores
// may each add one before either evicts).
VoidResult store_result(VirtualMachine& vm, PyLruCacheWrapper* w, ObjectHeader* key, int64_t hash,
                        ObjectHeader* result) {
    OwnedRef cache = w->current_cache();
    DictStorage& s = dict_storage_of(cache.get());
    DZ_TRY(bool added, dict_insert_if_absent(vm, s, key, hash, result));
    if (!added || !w->has_maxsize) return {};
    while (dict_len(cache.get()) > w->maxsize) {
        uint32_t pos = 0;
        OwnedRef oldest;
        int64_t oldest_hash = 0;
        if (!dict_next_entry(s, pos, &oldest, nullptr, &oldest_hash)) break;
        DZ_TRY(bool had, dict_remove_hashed(vm, s, oldest.get(), oldest_hash));
        (void)had;
    }
    return {};
}

ObjResult lru_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* w = payload_of<PyLruCacheWrapper>(self);
    if (!w) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    DZ_CHECK(check_wrapper_call_stack(vm));
    // A wrapper the collector cleared has no function left: None stands in.
    ObjectHeader* func = w->func ? w->func.get() : vm.ctx->none_value;
    if (w->has_maxsize && w->maxsize == 0) {
        w->misses.fetch_add(1, std::memory_order_relaxed);
        return call_object(vm, func, std::move(args));
    }
    OwnedRef key = make_key(w, args);
    DZ_TRY(int64_t hash, dict_key_hash(vm, key.get()));
    {
        OwnedRef cache = w->current_cache();
        DZ_TRY(OwnedRef hit, dict_lookup_eq(vm, dict_storage_of(cache.get()), key.get(), hash));
        if (hit) {
            w->hits.fetch_add(1, std::memory_order_relaxed);
            if (w->has_maxsize) DZ_CHECK(refresh_entry(vm, dict_storage_of(cache.get()), key.get(), hash));
            args.clear();
            return hit;
        }
        w->misses.fetch_add(1, std::memory_order_relaxed);
    }
    DZ_TRY(OwnedRef result, call_object(vm, func, std::move(args)));
    DZ_CHECK(store_result(vm, w, key.get(), hash, result.get()));
    return result;
}

ObjResult lru_cache_info(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyLruCacheWrapper * w, receiver(vm, self.get()));
    uint64_t hits = w->hits.load(std::memory_order_relaxed);
    uint64_t misses = w->misses.load(std::memory_order_relaxed);
    OwnedRef cache = w->current_cache();
    std::vector<OwnedRef> fields;
    fields.push_back(int_from_i64(static_cast<int64_t>(hits)));
    fields.push_back(int_from_i64(static_cast<int64_t>(misses)));
    fields.push_back(w->has_maxsize ? int_from_i64(w->maxsize) : OwnedRef::borrow(vm.ctx->none_value));
    fields.push_back(int_from_i64(dict_len(cache.get())));
    return call_with_positional(vm, w->cache_info_type.get(), std::move(fields));
}

ObjResult lru_cache_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyLruCacheWrapper * w, receiver(vm, self.get()));
    OwnedRef old, fresh = new_dict_object();
    {
        WriteGuard cg(w->cache_lock);
        old = std::move(w->cache);
        w->cache = std::move(fresh);
    }
    w->hits.exchange(0, std::memory_order_relaxed);
    w->misses.exchange(0, std::memory_order_relaxed);
    // The old entries are released here, with no lock held (their
    // finalisers may run Python code).
    old = OwnedRef();
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult lru_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyLruCacheWrapper * w, receiver(vm, self.get()));
    (void)w;
    return get_attr(vm, self.get(), vm.ctx->names.__qualname__);
}

ObjResult lru_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return bind_one_argument(vm, args, d);
}

ObjResult lru_deepcopy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    return std::move(pair.first);
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;

const PyMethodDef kLruMethods[] = {
    {"cache_info", &lru_cache_info, kNoArgs, "cache_info($self, /)\n--\n\n"},
    {"cache_clear", &lru_cache_clear, kNoArgs, "cache_clear($self, /)\n--\n\n"},
    {"__reduce__", &lru_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    {"__copy__", &lru_copy, kNoArgs, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", &lru_deepcopy, methflags::METHOD | methflags::O, "__deepcopy__($self, memo, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

ObjectHeader* make_lru_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "functools._lru_cache_wrapper";
    rec.doc =
        "Create a cached callable that wraps another function.\n"
        "This is the native implementation of functools._lru_cache_wrapper, so that\n"
        "functools.lru_cache does not fall back to a slower pure-Python implementation.";
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::HAS_DICT | tpflags::HAS_WEAKREF;
    rec.tp_new = &lru_new;
    rec.tp_call = &lru_call;
    rec.tp_descr_get = &bind_like_function;
    rec.methods = kLruMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kLruMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "__dict__", &builtin_instance_dict_get, &builtin_instance_dict_set);
    finish_type_init(cls, "functools");
    return cls;
}

}  // namespace

ObjectHeader* lru_cache_wrapper_class() {
    static ObjectHeader* const cls = make_lru_class();
    return cls;
}

}  // namespace dz
