#include "runtime/types/type_lock.h"

#include <new>
#include <vector>

#include "runtime/sync/locks.h"

namespace dz {

namespace {
RawMutex g_type_lock;

struct TypeLockState {
    uint32_t depth = 0;
    std::vector<ObjectHeader*> deferred;
};
thread_local TypeLockState t_state;
}  // namespace

TypeLockSection::TypeLockSection() : outermost_(t_state.depth == 0) {
    if (outermost_) g_type_lock.lock();
    ++t_state.depth;
}

TypeLockSection::~TypeLockSection() {
    if (--t_state.depth != 0) return;
    g_type_lock.unlock();
    // Releases may run finalisers, which may open sections of their own and
    // defer more: drain until empty.
    while (!t_state.deferred.empty()) {
        std::vector<ObjectHeader*> items;
        items.swap(t_state.deferred);
        for (ObjectHeader* p : items) decref(p);
    }
}

bool holds_type_lock() { return t_state.depth != 0; }

void defer_release(ObjectHeader* obj) {
    if (t_state.depth == 0) {
        decref(obj);
        return;
    }
    t_state.deferred.push_back(obj);
}

void type_lock_after_fork() { new (&g_type_lock) RawMutex(); }

}  // namespace dz
