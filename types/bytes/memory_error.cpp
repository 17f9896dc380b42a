// MemoryError instances without allocation.
//
// A process-wide pool keeps up to 16 dead exact MemoryError objects whose
// memory stays allocated. new_memory_error takes one before it allocates,
// and the deallocation of an exact MemoryError made here puts it back while
// there is room, so raising MemoryError when memory has run out needs no
// allocation. The pool is filled at start-up.
//
// Objects made here carry their own copy of the exception vtable (same
// payload identity, so every exception routine reads them as usual) whose
// deallocation entry returns them to the pool.
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/sync/locks.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

constexpr int kPoolSize = 16;

struct MemoryErrorPool {
    RawMutex lock;
    ObjectHeader* slots[kPoolSize] = {};
};
MemoryErrorPool g_pool;

void memory_error_dealloc(ObjectHeader* obj);

const ObjectVTable* pooled_vtable() {
    static const ObjectVTable v = [] {
        ObjectVTable t = PyBaseException::vtable;
        t.drop_dealloc = &memory_error_dealloc;
        return t;
    }();
    return &v;
}

// Puts a dying exact MemoryError into the pool after releasing everything it
// refers to; anything else goes the ordinary way.
void memory_error_dealloc(ObjectHeader* obj) {
    ObjectHeader* cls = obj->type_obj();
    PyType* t = type_payload(cls);
    bool deferred = obj->refcount.load(std::memory_order_relaxed) & refbits::kDeferredFree;
    bool has_weakrefs = false;
    if (t->has_flag(tpflags::HAS_WEAKREF)) {
        WeakListHead* head = weak_list_head(obj);
        has_weakrefs = head && (head->first_ref || head->basic_ref);
    }
    if (cls != global_context().exc_MemoryError || deferred || has_weakrefs ||
        slot_get(t->slots.tp_del)) {
        detail::generic_drop_dealloc(obj);
        return;
    }
    // Its context and cause may hold a chain of exceptions: bounded
    // nesting, as every deallocation that releases objects.
    if (!dealloc_nesting_enter(obj)) return;
    if (gc_is_tracked(obj)) gc_untrack(obj);
    std::vector<ObjectHeader*> children;
    obj->vtable->clear(obj, children);
    if (InstanceExtra* extra = instance_extra(obj)) {
        WriteGuard g(extra->dict_lock);
        if (extra->dict_ref) children.push_back(extra->dict_ref);
        extra->dict_ref = nullptr;
    }
    payload_unchecked<PyBaseException>(obj)->suppress_context = false;
    bool placed = false;
    {
        MutexGuard g(g_pool.lock);
        for (ObjectHeader*& s : g_pool.slots)
            if (!s) {
                s = obj;
                placed = true;
                break;
            }
    }
    drop_object_vec(children);
    if (!placed) detail::generic_drop_dealloc(obj);
    dealloc_nesting_leave();
}

}  // namespace

void init_memory_error_pool(CoreContext&) {}

void fill_memory_error_pool(VirtualMachine& vm) {
    std::vector<OwnedRef> made;
    for (int i = 0; i < kPoolSize; ++i) made.push_back(new_memory_error(vm).take());
}

size_t memory_error_pool_count() {
    MutexGuard g(g_pool.lock);
    size_t n = 0;
    for (ObjectHeader* s : g_pool.slots) n += s != nullptr;
    return n;
}

PyErr new_memory_error(VirtualMachine& vm) {
    // This MemoryError stands for any the thread has pending, and while
    // memory is short the reserve is mapped again when it can be.
    drop_pending_memory_error();
    CoreContext& ctx = *vm.ctx;
    ObjectHeader* o = nullptr;
    {
        MutexGuard g(g_pool.lock);
        for (ObjectHeader*& s : g_pool.slots)
            if (s) {
                o = s;
                s = nullptr;
                break;
            }
    }
    if (o) {
        // Header and payload memory kept; the payload holds no references.
        o->refcount.store(1, std::memory_order_relaxed);
        o->gc_flags.store(0, std::memory_order_relaxed);
        auto* e = payload_unchecked<PyBaseException>(o);
        incref(ctx.empty_tuple);
        e->args = ctx.empty_tuple;
        gc_track(o);
        return PyErr(OwnedRef::adopt(o));
    }
    ObjectHeader* cls = ctx.exc_MemoryError;
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    ObjectHeader* obj = alloc_raw(pooled_vtable(), OwnedRef::borrow(cls), std::move(dict));
    new (payload_unchecked<PyBaseException>(obj)) PyBaseException(OwnedRef::borrow(ctx.empty_tuple));
    gc_track(obj);
    return PyErr(OwnedRef::adopt(obj));
}

}  // namespace dz
