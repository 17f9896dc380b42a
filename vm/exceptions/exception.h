// The payload of every exception object.
#pragma once
#include "runtime/object/object.h"
#include "runtime/sync/locks.h"

namespace dz {

struct PyBaseException {
    static const ObjectVTable vtable;
    // Guards the reference fields (readers take a new reference under it).
    mutable RwLock lock;
    ObjectHeader* args = nullptr;       // owned tuple
    ObjectHeader* traceback = nullptr;  // owned or null
    ObjectHeader* context = nullptr;    // owned or null
    ObjectHeader* cause = nullptr;      // owned or null
    bool suppress_context = false;
    ObjectHeader* notes = nullptr;      // owned list or null
    // StopIteration.value / SystemExit.code (owned or null).
    ObjectHeader* extra = nullptr;
    // OSError: errno, strerror, filename, filename2 (owned or null) and
    // characters_written (-1: not set).
    ObjectHeader* os_errno = nullptr;
    ObjectHeader* os_strerror = nullptr;
    ObjectHeader* os_filename = nullptr;
    ObjectHeader* os_filename2 = nullptr;
    int64_t os_written = -1;
    // UnicodeError: encoding, object, reason (owned or null), start, end.
    ObjectHeader* uc_encoding = nullptr;
    ObjectHeader* uc_object = nullptr;
    ObjectHeader* uc_reason = nullptr;
    int64_t uc_start = 0, uc_end = 0;

    PyBaseException() = default;
    explicit PyBaseException(OwnedRef args_tuple) : args(args_tuple.release()) {}
    PyBaseException(PyBaseException&& o) noexcept;
    PyBaseException& operator=(PyBaseException&&) = delete;
    ~PyBaseException();
};

// Makes an exception of class `cls` (a BaseException subclass with the plain
// exception layout) with the given argument tuple. The class must be such a
// subclass; anything else is an internal fault.
OwnedRef new_simple_exception(ObjectHeader* cls, OwnedRef args_tuple);

// The args tuple of an exception (new reference).
OwnedRef exception_args(ObjectHeader* exc);

}  // namespace dz
