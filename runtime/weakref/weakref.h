// Weak references and weak proxies.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct WeakListHead;

// The payload of weak references and weak proxies. The list links and the
// referent change only under the referent's stripe lock.
struct PyWeak {
    static const ObjectVTable vtable;
    ObjectHeader* prev = nullptr;
    ObjectHeader* next = nullptr;
    std::atomic<ObjectHeader*> wr_object{nullptr};  // not counted; null once dead
    ObjectHeader* callback = nullptr;               // owned; null: none
    std::atomic<int64_t> hash{-1};

    PyWeak() = default;
    ~PyWeak();
};

// Installs the deallocation hook that clears weak references.
void install_weakref_hooks();

// A weak reference whose referent died and the callback taken out of it
// (both owned).
struct WeakCallback {
    ObjectHeader* ref;
    ObjectHeader* callback;
};
// Detaches every weak reference on the list `h` of `obj` (each is dead from
// then on); those with a callback join `pending`, the others are released.
void detach_weak_references(WeakListHead* h, ObjectHeader* obj, std::vector<WeakCallback>& pending);
// Calls each callback with its weak reference on the thread's interpreter
// (none: not called); an exception goes to sys.unraisablehook as "weakref
// callback". Releases both and empties `pending`.
void run_weak_callbacks(std::vector<WeakCallback>& pending);

// A weak reference of class `cls` (weakref, weakproxy, weakcallableproxy or
// a subclass) to `referent`, shared when plain (no callback, exact class).
ObjResult make_weak_reference(VirtualMachine& vm, ObjectHeader* referent, ObjectHeader* callback,
                              ObjectHeader* cls);
// The plain weak reference (no callback, class weakref).
ObjResult new_weakref(VirtualMachine& vm, ObjectHeader* referent);
// A strong reference to the referent, or null when it is gone.
OwnedRef weakref_upgrade(ObjectHeader* weak);

// The 64 striped spin locks guarding weak-reference lists.
uint32_t weak_stripe_lock(const void* referent);
void weak_stripe_unlock(uint32_t index);
// In a forked child: every stripe free.
void weak_stripes_after_fork();

// _weakref module functions.
int64_t weakref_count(ObjectHeader* obj);
std::vector<OwnedRef> weakrefs_of(ObjectHeader* obj);

}  // namespace dz
