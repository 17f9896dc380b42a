// Errors of the _sqlite3 module: the table of result-code names, the
// mapping of a failed SQLite call to an exception of the module's classes,
// and small conversions every source file of the module shares.
#include <sqlite3.h>

#include <optional>

#include "modules/sqlite3/sqlite_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/unraisable.h"
#include "types/text/str_slots.h"
#include "types/text/wtf8.h"
#include "vm/exceptions/module_exceptions.h"

namespace dz {

// Rows pair a name with a plain number, so a row does not depend on the included header defining
// that macro. The first block holds primary codes, below 256; the rest are mostly extended codes,
// which keep their primary code in the low byte and a detail number above it: 2067 is 8 * 256 +
// 19, a detail of SQLITE_CONSTRAINT. Rows are not sorted by value, so a lookup has to scan, and
// each value must stay unique or the later row is never found.
const SqCodeName kErrorCodeNames[] = {
    {"SQLITE_ABORT", 4},
    {"SQLITE_AUTH", 23},
    {"SQLITE_BUSY", 5},
    {"SQLITE_CANTOPEN", 14},
    {"SQLITE_CONSTRAINT", 19},
    {"SQLITE_CORRUPT", 11},
    {"SQLITE_DONE", 101},
    {"SQLITE_EMPTY", 16},
    {"SQLITE_ERROR", 1},
    {"SQLITE_FORMAT", 24},
    {"SQLITE_FULL", 13},
    {"SQLITE_INTERNAL", 2},
    {"SQLITE_INTERRUPT", 9},
    {"SQLITE_IOERR", 10},
    {"SQLITE_LOCKED", 6},
    {"SQLITE_MISMATCH", 20},
    {"SQLITE_MISUSE", 21},
    {"SQLITE_NOLFS", 22},
    {"SQLITE_NOMEM", 7},
    {"SQLITE_NOTADB", 26},
    {"SQLITE_NOTFOUND", 12},
    {"SQLITE_OK", 0},
    {"SQLITE_PERM", 3},
    {"SQLITE_PROTOCOL", 15},
    {"SQLITE_RANGE", 25},
    {"SQLITE_READONLY", 8},
    {"SQLITE_ROW", 100},
    {"SQLITE_SCHEMA", 17},
    {"SQLITE_TOOBIG", 18},
    {"SQLITE_NOTICE", 27},
    {"SQLITE_WARNING", 28},
    {"SQLITE_ABORT_ROLLBACK", 516},
    {"SQLITE_BUSY_RECOVERY", 261},
    {"SQLITE_CANTOPEN_FULLPATH", 782},
    {"SQLITE_CANTOPEN_ISDIR", 526},
    {"SQLITE_CANTOPEN_NOTEMPDIR", 270},
    {"SQLITE_CORRUPT_VTAB", 267},
    {"SQLITE_IOERR_ACCESS", 3338},
    {"SQLITE_IOERR_BLOCKED", 2826},
    {"SQLITE_IOERR_CHECKRESERVEDLOCK", 3594},
    {"SQLITE_IOERR_CLOSE", 4106},
    {"SQLITE_IOERR_DELETE", 2570},
    {"SQLITE_IOERR_DELETE_NOENT", 5898},
    {"SQLITE_IOERR_DIR_CLOSE", 4362},
    {"SQLITE_IOERR_DIR_FSYNC", 1290},
    {"SQLITE_IOERR_FSTAT", 1802},
    {"SQLITE_IOERR_FSYNC", 1034},
    {"SQLITE_IOERR_LOCK", 3850},
    {"SQLITE_IOERR_NOMEM", 3082},
    {"SQLITE_IOERR_RDLOCK", 2314},
    {"SQLITE_IOERR_READ", 266},
    {"SQLITE_IOERR_SEEK", 5642},
    {"SQLITE_IOERR_SHMLOCK", 5130},
    {"SQLITE_IOERR_SHMMAP", 5386},
    {"SQLITE_IOERR_SHMOPEN", 4618},
    {"SQLITE_IOERR_SHMSIZE", 4874},
    {"SQLITE_IOERR_SHORT_READ", 522},
    {"SQLITE_IOERR_TRUNCATE", 1546},
    {"SQLITE_IOERR_UNLOCK", 2058},
    {"SQLITE_IOERR_WRITE", 778},
    {"SQLITE_LOCKED_SHAREDCACHE", 262},
    {"SQLITE_READONLY_CANTLOCK", 520},
    {"SQLITE_READONLY_RECOVERY", 264},
    {"SQLITE_CONSTRAINT_CHECK", 275},
    {"SQLITE_CONSTRAINT_COMMITHOOK", 531},
    {"SQLITE_CONSTRAINT_FOREIGNKEY", 787},
    {"SQLITE_CONSTRAINT_FUNCTION", 1043},
    {"SQLITE_CONSTRAINT_NOTNULL", 1299},
    {"SQLITE_CONSTRAINT_PRIMARYKEY", 1555},
    {"SQLITE_CONSTRAINT_TRIGGER", 1811},
    {"SQLITE_CONSTRAINT_UNIQUE", 2067},
    {"SQLITE_CONSTRAINT_VTAB", 2323},
    {"SQLITE_READONLY_ROLLBACK", 776},
    {"SQLITE_IOERR_MMAP", 6154},
    {"SQLITE_NOTICE_RECOVER_ROLLBACK", 539},
    {"SQLITE_NOTICE_RECOVER_WAL", 283},
    {"SQLITE_BUSY_SNAPSHOT", 517},
    {"SQLITE_IOERR_GETTEMPPATH", 6410},
    {"SQLITE_WARNING_AUTOINDEX", 284},
    {"SQLITE_CANTOPEN_CONVPATH", 1038},
    {"SQLITE_IOERR_CONVPATH", 6666},
    {"SQLITE_CONSTRAINT_ROWID", 2579},
    {"SQLITE_READONLY_DBMOVED", 1032},
    {"SQLITE_AUTH_USER", 279},
    {"SQLITE_OK_LOAD_PERMANENTLY", 256},
    {"SQLITE_IOERR_VNODE", 6922},
    {"SQLITE_IOERR_AUTH", 7178},
    {"SQLITE_IOERR_BEGIN_ATOMIC", 7434},
    {"SQLITE_IOERR_COMMIT_ATOMIC", 7690},
    {"SQLITE_IOERR_ROLLBACK_ATOMIC", 7946},
    {"SQLITE_ERROR_MISSING_COLLSEQ", 257},
    {"SQLITE_ERROR_RETRY", 513},
    {"SQLITE_READONLY_CANTINIT", 1288},
    {"SQLITE_READONLY_DIRECTORY", 1544},
    {"SQLITE_CORRUPT_SEQUENCE", 523},
    {"SQLITE_LOCKED_VTAB", 518},
    {"SQLITE_CANTOPEN_DIRTYWAL", 1294},
    {"SQLITE_ERROR_SNAPSHOT", 769},
    {"SQLITE_CANTOPEN_SYMLINK", 1550},
    {"SQLITE_CONSTRAINT_PINNED", 2835},
    {"SQLITE_OK_SYMLINK", 512},
    {"SQLITE_BUSY_TIMEOUT", 773},
    {"SQLITE_CORRUPT_INDEX", 779},
    {"SQLITE_IOERR_DATA", 8202},
    {"SQLITE_IOERR_CORRUPTFS", 8458},
};
// Derived from the array, so it follows when rows are added or removed.
const uint32_t kErrorCodeNameCount = static_cast<uint32_t>(std::size(kErrorCodeNames));

// Zero, the initial state, makes sq_report_callback_exception drop exceptions silently; any other
// value has them reported.
std::atomic<uint8_t> g_callback_tracebacks{0};

namespace {

// The switch has no default, which lets a compiler warn when a new SqErr enumerator lacks a case
// here.
ModuleException module_kind(SqErr which) {
    switch (which) {
        case SqErr::Warning: return ModuleException::SqliteWarning;
        case SqErr::Error: return ModuleException::SqliteError;
        case SqErr::Interface: return ModuleException::SqliteInterfaceError;
        case SqErr::Database: return ModuleException::SqliteDatabaseError;
        case SqErr::Data: return ModuleException::SqliteDataError;
        case SqErr::Operational: return ModuleException::SqliteOperationalError;
        case SqErr::Integrity: return ModuleException::SqliteIntegrityError;
        case SqErr::Internal: return ModuleException::SqliteInternalError;
        case SqErr::Programming: return ModuleException::SqliteProgrammingError;
        case SqErr::NotSupported: return ModuleException::SqliteNotSupportedError;
    }
    // Reached only if the value matches none of the enumerators above; the module's general error
    // class stands in.
    return ModuleException::SqliteError;
}

// The class that a primary result code raises; nullopt: MemoryError.
std::optional<SqErr> class_for_primary(int code) {
    // Expects a code already reduced to its low byte. An extended code such as 2067 would match no
    // case and come out as Database instead of Integrity.
    switch (code) {
        case SQLITE_INTERNAL:
        case SQLITE_NOTFOUND:
            return SqErr::Internal;
        case SQLITE_NOMEM:
            return std::nullopt;
        case SQLITE_ERROR:
        case SQLITE_PERM:
        case SQLITE_ABORT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_EMPTY:
        case SQLITE_SCHEMA:
            return SqErr::Operational;
        case SQLITE_TOOBIG:
            return SqErr::Data;
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
            return SqErr::Integrity;
        case SQLITE_MISUSE:
        case SQLITE_RANGE:
            return SqErr::Interface;
        // Takes every code not listed above, such as SQLITE_CORRUPT, SQLITE_NOTADB and
        // SQLITE_AUTH, as well as codes added to SQLite later.
        default:
            return SqErr::Database;
    }
}

// Never returns null: the result points at a string literal, either from the table or the fallback
// text, so the caller has nothing to free.
const char* code_name(int code) {
    for (const SqCodeName& row : kErrorCodeNames)
        if (row.value == code) return row.name;
    return "unknown error code";
}

}  // namespace

ObjectHeader* sq_error_class(VirtualMachine& vm, SqErr which) {
    // The module's classes are made once per process and live for good,
    // so the borrowed pointer stays valid.
    OwnedRef cls = module_exception_class(vm, module_kind(which));
    return cls.get();
}

// For errors the module detects itself. The exception gets a class and a message but no
// sqlite_errorcode or sqlite_errorname, which only sqlite_error_from_handle sets.
PyErr sq_error(VirtualMachine& vm, SqErr which, std::string_view msg) {
    return new_exception_msg(vm, sq_error_class(vm, which), msg);
}

// Reads the error state stored in the connection, so call it right after the failure, before
// another SQLite call on the same handle can overwrite that state. For a broken UNIQUE constraint
// the extended code is 2067; its low byte is 19, which selects Integrity, while the name attribute
// becomes SQLITE_CONSTRAINT_UNIQUE.
PyErr sqlite_error_from_handle(VirtualMachine& vm, sqlite3* db) {
    // The mask is needed because sqlite3_errcode itself returns extended codes once they are
    // enabled on the connection.
    int primary = sqlite3_errcode(db) & 0xff;
    int extended = sqlite3_extended_errcode(db);
    // SQLite echoes SQL text in its messages, which need not be UTF-8.
    std::string msg = utf8_replace_invalid(sqlite3_errmsg(db));
    // The class depends on the primary code alone; an empty result means out of memory, which
    // raises the built-in MemoryError rather than a class of this module.
    std::optional<SqErr> kind = class_for_primary(primary);
    ObjectHeader* cls = kind ? sq_error_class(vm, *kind) : vm.ctx->exc_MemoryError;
    PyErr e = new_exception_msg(vm, cls, msg);
    // The attributes carry the extended code, so Python code can tell apart failures that share a
    // class. Results of set_attr are discarded: if one fails, the caller still receives the SQLite
    // error.
    OwnedRef code = new_int_i32(extended);
    OwnedRef name = new_str(code_name(extended));
    (void)set_attr(vm, e.get(), intern_str("sqlite_errorcode"), code.get());
    (void)set_attr(vm, e.get(), intern_str("sqlite_errorname"), name.get());
    return e;
}

// The value of rc only decides between success and failure; class and message come from the
// handle, so rc must be the result of the latest call on db. SQLITE_ROW and SQLITE_DONE are
// nonzero and would count as failures, so results of sqlite3_step need sorting out before they get
// here.
VoidResult check_sqlite_result(VirtualMachine& vm, sqlite3* db, int rc) {
    if (rc == SQLITE_OK) return {};
    return sqlite_error_from_handle(vm, db);
}

// Runs every statement in the NUL-terminated text and discards any rows, as no row callback is
// given. The error-message pointer is null too, so there is no buffer to free; the message is read
// from the handle instead.
VoidResult exec_sql(VirtualMachine& vm, sqlite3* db, const char* sql) {
    return check_sqlite_result(vm, db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// The text is valid when its valid prefix covers all of it; an empty text passes.
bool sq_valid_utf8(std::string_view s) { return utf8_valid_prefix(s) == s.size(); }

// Returns an owned copy, which stays usable after the Python string is released.
CallResult<std::string> sq_cstring(VirtualMachine& vm, ObjectHeader* str) {
    DZ_TRY(OwnedRef plain, check_plain_str(vm, str));
    std::string_view t = as_wtf8(plain.get());
    // C functions stop at the first NUL, so a three-character string with one in the middle would
    // be silently cut to its first character.
    if (t.find('\0') != std::string_view::npos) return new_value_error(vm, "embedded null character");
    return std::string(t);
}

// A null pointer becomes None, while an empty C string becomes an empty str. Invalid bytes raise
// ValueError here, unlike in error messages, where they are replaced.
ObjResult sq_text_or_none(VirtualMachine& vm, const char* text) {
    if (!text) return OwnedRef::borrow(vm.ctx->none_value);
    std::string_view t(text);
    if (!sq_valid_utf8(t)) return new_value_error(vm, "Invalid UTF-8 codepoint");
    return new_str(t);
}

// For text that SQLite must supply: null is treated as a failed allocation. With null ruled out
// first, the shared conversion can no longer return None.
ObjResult sq_text_required(VirtualMachine& vm, const char* text) {
    if (!text) return new_exception_msg(vm, vm.ctx->exc_MemoryError, "string pointer is null");
    return sq_text_or_none(vm, text);
}

// The range is tested on the 64-bit value before narrowing: 2147483647 passes, whereas 2147483648
// raises OverflowError instead of wrapping to a negative number.
CallResult<int32_t> sq_i32(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(int64_t v, arg_to_index(vm, o));
    if (v < INT32_MIN || v > INT32_MAX) return new_overflow_error(vm, "Python int too large to convert to C int");
    return static_cast<int32_t>(v);
}

std::string sq_upper(std::string_view s) { return wtf8_to_upper(s); }

// Ends the life of an exception raised in a callback: it is either written out as unraisable or
// dropped, and nothing is returned for the caller to propagate.
void sq_report_callback_exception(VirtualMachine& vm, PyErr exc) {
    // Relaxed order is enough because the flag stands alone and no other data is published through
    // it.
    if (!g_callback_tracebacks.load(std::memory_order_relaxed)) return;
    write_unraisable(vm, OwnedRef::borrow(exc.get()), std::nullopt, vm.ctx->none_value);
}

}  // namespace dz
