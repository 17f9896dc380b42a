// A reference field that Python code can replace while other threads read
// it: read and replaced under its own one-byte mutex, so a reader always
// takes its count on a value the field still owns.
#pragma once
#include <atomic>

#include "runtime/object/object.h"
#include "runtime/sync/locks.h"

namespace dz {

struct LockedRef {
    mutable RawMutex lock;
    ObjectHeader* ref = nullptr;  // owned

    LockedRef() = default;
    explicit LockedRef(OwnedRef r) : ref(r.release()) {}
    LockedRef(LockedRef&& o) noexcept : ref(o.ref) { o.ref = nullptr; }
    LockedRef& operator=(LockedRef&&) = delete;
    ~LockedRef() { xdecref(ref); }

    // Sets the value of a field no other thread can see yet (an object
    // being built), without the lock.
    void init(OwnedRef v) {
        xdecref(ref);
        ref = v.release();
    }

    OwnedRef get() const {
        MutexGuard g(lock);
        return OwnedRef::borrow(ref);
    }
    // Whether a value is set, without the lock (a hint: it may change at
    // once). The writers store the word atomically for this read.
    bool present() const { return std::atomic_ref<ObjectHeader*>(const_cast<ObjectHeader*&>(ref)).load(std::memory_order_relaxed) != nullptr; }
    // Swaps under the lock; the old value is released after unlocking.
    void set(OwnedRef v) { xdecref(exchange(std::move(v)).release()); }
    // Swaps under the lock and hands the old value back (the caller releases
    // it once it holds no lock).
    OwnedRef exchange(OwnedRef v) {
        ObjectHeader* old;
        {
            MutexGuard g(lock);
            old = ref;
            store(v.release());
        }
        return OwnedRef::adopt(old);
    }
    // Moves the reference out (for the collector's clear step).
    ObjectHeader* take() {
        MutexGuard g(lock);
        ObjectHeader* r = ref;
        store(nullptr);
        return r;
    }
    // Reports the reference to a collector visit when the lock is free: a
    // traverse never waits (it runs with the other threads stopped).
    void traverse(VisitFn visit, void* ctx) const {
        if (!lock.try_lock()) return;
        if (ref) visit(ref, ctx);
        lock.unlock();
    }

private:
    void store(ObjectHeader* v) { std::atomic_ref<ObjectHeader*>(ref).store(v, std::memory_order_relaxed); }
};

}  // namespace dz
