// The payload of every exception object.
#pragma once
#include <string>
#include <vector>

#include "runtime/object/object.h"
#include "runtime/object/result.h"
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
    // BaseExceptionGroup: message (str), exceptions (non-empty tuple) and
    // the repr of a second argument that was neither tuple nor list (owned
    // or null); set once at construction.
    ObjectHeader* eg_message = nullptr;
    ObjectHeader* eg_exceptions = nullptr;
    ObjectHeader* eg_repr = nullptr;

    PyBaseException() = default;
    explicit PyBaseException(OwnedRef args_tuple) : args(args_tuple.release()) {}
    PyBaseException(PyBaseException&& o) noexcept;
    PyBaseException& operator=(PyBaseException&&) = delete;
    ~PyBaseException();
};

// Bytes of the exception record above on the 32-bit target (4-byte pointers
// and lock word, 8-byte alignment for the 64-bit fields): the basic size
// of BaseException, which every builtin exception class shares because they
// all carry this one record. It differs from object's, so an exception base
// decides the instance layout of a class that also names plain bases.
inline constexpr uint32_t kTargetExceptionRecordSize = 104;

// Makes an exception of class `cls` (a BaseException subclass with the plain
// exception layout) with the given argument tuple. The class must be such a
// subclass; anything else is an internal fault.
OwnedRef new_simple_exception(ObjectHeader* cls, OwnedRef args_tuple);

// The args tuple of an exception (new reference).
OwnedRef exception_args(ObjectHeader* exc);
// Makes `args_tuple` the argument tuple of the payload; the old tuple is
// released after the lock is let go.
void exception_replace_args(PyBaseException& e, OwnedRef args_tuple);

// Puts a new reference to `value` (may be null) in an owned field and hands
// back the displaced value. Callers hold the payload's write lock and let the
// result go after releasing it, since a finaliser may run Python code.
[[nodiscard]] inline OwnedRef exchange_field(ObjectHeader*& field, ObjectHeader* value) {
    if (value) incref(value);
    ObjectHeader* old = field;
    field = value;
    return OwnedRef::adopt(old);
}

// The attribute accessors of an object field of the payload: the getter
// gives a new reference (None when unset); the setter stores `value` as it
// is (null clears). Both fail with TypeError "unexpected payload for
// __get__" / "__set__" on an object without the payload.
ObjResult exception_field_get(VirtualMachine& vm, ObjectHeader* o,
                              ObjectHeader* PyBaseException::*field);
VoidResult exception_field_set(VirtualMachine& vm, ObjectHeader* o,
                               ObjectHeader* PyBaseException::*field, ObjectHeader* value);

}  // namespace dz

namespace dz {

// The chaining fields, each replaced under the payload's write lock with the
// old value released afterwards; null (or an object without the payload)
// clears. Setting the cause also sets __suppress_context__.
void exception_set_context(ObjectHeader* exc, ObjectHeader* context);
void exception_set_cause(ObjectHeader* exc, ObjectHeader* cause);
// New references (null when unset or not an exception).
OwnedRef exception_get_context(ObjectHeader* exc);
OwnedRef exception_get_cause(ObjectHeader* exc);
OwnedRef exception_get_traceback(ObjectHeader* exc);
bool exception_get_suppress_context(ObjectHeader* exc);

// The texts of the arguments: none for no argument; for one, its str() when
// `single_as_str` is set, else its repr(); for several, the repr() of each.
// A failing conversion gives "<element str() failed>" or
// "<element repr() failed>" in its place.
std::vector<std::string> exception_args_as_strings(VirtualMachine& vm, ObjectHeader* args_tuple,
                                                   bool single_as_str);
// The str() that BaseException gives: "" for no argument, the one text, or
// "(" + texts joined by ", " + ")". Never fails.
std::string exception_str_text(VirtualMachine& vm, ObjectHeader* exc);

}  // namespace dz
