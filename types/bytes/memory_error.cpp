// MemoryError instances without allocation.
//
// Exact MemoryError objects are recycled through the allocator's per-class
// free list (at most 16 per thread), filled at bootstrap, so that raising
// MemoryError when memory has run out needs no allocation while the pool
// holds objects. Subclass instances are never pooled.
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "types/bytes/bytes.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {
std::atomic<int> g_memory_error_pool{-1};
}  // namespace

void init_memory_error_pool(CoreContext& ctx) {
    if (g_memory_error_pool.load(std::memory_order_acquire) >= 0) return;
    g_memory_error_pool.store(register_free_list(ctx.exc_MemoryError, 16),
                              std::memory_order_release);
}

void fill_memory_error_pool(VirtualMachine& vm) {
    std::vector<OwnedRef> made;
    for (int i = 0; i < 16; ++i) made.push_back(new_memory_error(vm).take());
}

PyErr new_memory_error(VirtualMachine& vm) {
    CoreContext& ctx = *vm.ctx;
    int idx = g_memory_error_pool.load(std::memory_order_acquire);
    if (idx >= 0) {
        if (ObjectHeader* o = free_list_pop(idx)) {
            // A parked object: header and (cleared) payload kept, class
            // reference held, untracked. Start it afresh.
            o->refcount.store(1, std::memory_order_relaxed);
            o->gc_flags.store(0, std::memory_order_relaxed);
            auto* e = payload_unchecked<PyBaseException>(o);
            {
                WriteGuard g(e->lock);
                DZ_ASSERT(!e->args && !e->traceback && !e->context && !e->cause && !e->notes);
                incref(ctx.empty_tuple);
                e->args = ctx.empty_tuple;
                e->suppress_context = false;
            }
            gc_track(o);
            return PyErr(OwnedRef::adopt(o));
        }
    }
    return PyErr(new_simple_exception(ctx.exc_MemoryError, OwnedRef::borrow(ctx.empty_tuple)));
}

}  // namespace dz
