// Cell objects: one variable shared by several scopes (the frame slots of
// cell and free variables, closure tuples), and the capsule class.
#pragma once
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct VirtualMachine;

// The payload of `cell` objects: optional contents under a one-byte mutex.
struct PyCell {
    static const ObjectVTable vtable;
    mutable RawMutex lock;
    ObjectHeader* contents = nullptr;  // owned, null: empty

    PyCell() = default;
    explicit PyCell(ObjectHeader* c) : contents(c) {}
    PyCell(PyCell&& o) noexcept : contents(o.contents) { o.contents = nullptr; }
    ~PyCell() { xdecref(contents); }
};

// A new cell of the builtin class holding `contents` (null: empty).
OwnedRef new_cell(OwnedRef contents);
inline bool is_cell(ObjectHeader* o) { return has_payload<PyCell>(o); }

// New reference to the contents, or null when the cell is empty.
inline OwnedRef cell_get(PyCell* c) {
    MutexGuard g(c->lock);
    return OwnedRef::borrow(c->contents);
}
// Replaces the contents (null empties the cell); the old value is released
// after the mutex is let go.
inline void cell_set(PyCell* c, OwnedRef v) {
    ObjectHeader* old;
    {
        MutexGuard g(c->lock);
        old = c->contents;
        c->contents = v.release();
    }
    xdecref(old);
}

}  // namespace dz
