// The type lock: one mutex that serialises every change of a class (attribute
// store, __bases__ assignment, MRO installation, slot update) and every fill
// of the attribute cache, so that no fill can slip a value read before a
// change into the cache after the change has withdrawn the class's tag.
//
// Sections nest on one thread (a thread-local flag marks the holder). No
// Python code runs inside a section: references that a section displaces are
// handed to defer_release and released once the outermost section has
// unlocked, so no finaliser runs under the lock.
#pragma once
#include "runtime/object/object.h"

namespace dz {

class TypeLockSection {
public:
    TypeLockSection();
    ~TypeLockSection();
    TypeLockSection(const TypeLockSection&) = delete;
    TypeLockSection& operator=(const TypeLockSection&) = delete;

private:
    bool outermost_;
};

// Whether this thread is inside a type-lock section.
bool holds_type_lock();

// Releases `obj` (an owned reference) after the outermost section on this
// thread ends; at once when the thread is in no section.
void defer_release(ObjectHeader* obj);
inline void defer_release(OwnedRef r) {
    if (ObjectHeader* p = r.release()) defer_release(p);
}

// Resets the lock in a forked child.
void type_lock_after_fork();

}  // namespace dz
