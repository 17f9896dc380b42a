// The _sqlite3 module. The native half owns the SQLite objects: the
// database handle (with its re-entrant handle lock and its count of users),
// prepared statements, blob handles, the user functions, aggregates,
// window functions, collations and hooks that SQLite calls back, and the
// online backup. The Python-visible classes (Connection, Cursor, Row, Blob)
// are the Python text of sqlite_classes_source.inc, run in the new
// module's namespace over these primitives.
#include "modules/sqlite3/sqlite_module.h"

#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "modules/builtins/builtins.h"
#include "modules/compression/stream_support.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/wtf8.h"
#include "vm/exceptions/module_exceptions.h"

namespace dz {

struct SqlFunc;

// The database handle. `lock` is the handle lock: re-entrant, so that a
// user function or hook running under it may use its own connection. The
// handle is closed when `users` reaches zero: the Connection holds one use
// until close(), interrupt() takes one for its call.
struct PySqliteHandle {
    static const ObjectVTable vtable;
    std::recursive_mutex lock;
    sqlite3* db = nullptr;
    std::atomic<int32_t> users{0};
    std::atomic<bool> closed{false};
    int32_t busy_ms = 0;         // the busy timeout
    std::thread::id owner;       // the opening thread
    bool check_thread = false;   // check_same_thread
    OwnedRef authorizer, progress, trace;
    ~PySqliteHandle() {
        if (db) sqlite3_close_v2(db);
    }
    void release_use() {
        if (users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            sqlite3* d = db;
            db = nullptr;
            if (d) sqlite3_close_v2(d);
        }
    }
};
DZ_DEFINE_PAYLOAD(PySqliteHandle, nullptr, nullptr);

struct PySqliteStmt {
    static const ObjectVTable vtable;
    OwnedRef handle;  // keeps the handle record alive
    sqlite3_stmt* st = nullptr;
    bool pending = false;  // a stepped row waits to be fetched
    ~PySqliteStmt() {
        if (st) sqlite3_finalize(st);
    }
};
DZ_DEFINE_PAYLOAD(PySqliteStmt, nullptr, nullptr);

struct PySqliteBlob {
    static const ObjectVTable vtable;
    OwnedRef handle;
    sqlite3_blob* blob = nullptr;
    ~PySqliteBlob() {
        if (blob) sqlite3_blob_close(blob);
    }
};
DZ_DEFINE_PAYLOAD(PySqliteBlob, nullptr, nullptr);

// The native base of Cursor: the statement whose rows a plain fetch reads
// natively (set while no converter applies), so iteration runs no Python
// code per row; otherwise the Python class's _next_slow fetches.
struct PySqliteCursorBase {
    static const ObjectVTable vtable;
    RawMutex mu;
    OwnedRef stmt;
    // The cursor's connection while a statement is armed (a cursor's
    // connection never changes), so a row costs no lookup of it.
    OwnedRef connection;
};

namespace {
void cursor_base_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* c = payload_unchecked<PySqliteCursorBase>(obj);
    if (!c->mu.try_lock()) return;
    if (c->stmt) visit(c->stmt.get(), ctx);
    if (c->connection) visit(c->connection.get(), ctx);
    c->mu.unlock();
}
void cursor_base_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* c = payload_unchecked<PySqliteCursorBase>(obj);
    std::lock_guard<RawMutex> g(c->mu);
    if (c->stmt) out.push_back(c->stmt.release());
    if (c->connection) out.push_back(c->connection.release());
}
}  // namespace

DZ_DEFINE_PAYLOAD(PySqliteCursorBase, &cursor_base_traverse, &cursor_base_clear);

namespace {

// Whether a failing user callback prints its traceback.
std::atomic<bool> g_callback_tracebacks{false};
// Python hooks the class text installs: value adaptation for binding and
// the report of a callback's exception.
std::mutex g_hook_mutex;
OwnedRef g_adapt_hook;
OwnedRef g_report_hook;

OwnedRef hook(OwnedRef& which) {
    std::lock_guard<std::mutex> g(g_hook_mutex);
    return which.clone();
}

struct ErrName {
    int code;
    const char* name;
};
const ErrName kErrNames[] = {
    {0, "SQLITE_OK"}, {1, "SQLITE_ERROR"}, {2, "SQLITE_INTERNAL"}, {3, "SQLITE_PERM"},
    {4, "SQLITE_ABORT"}, {5, "SQLITE_BUSY"}, {6, "SQLITE_LOCKED"}, {7, "SQLITE_NOMEM"},
    {8, "SQLITE_READONLY"}, {9, "SQLITE_INTERRUPT"}, {10, "SQLITE_IOERR"}, {11, "SQLITE_CORRUPT"},
    {12, "SQLITE_NOTFOUND"}, {13, "SQLITE_FULL"}, {14, "SQLITE_CANTOPEN"}, {15, "SQLITE_PROTOCOL"},
    {16, "SQLITE_EMPTY"}, {17, "SQLITE_SCHEMA"}, {18, "SQLITE_TOOBIG"}, {19, "SQLITE_CONSTRAINT"},
    {20, "SQLITE_MISMATCH"}, {21, "SQLITE_MISUSE"}, {22, "SQLITE_NOLFS"}, {23, "SQLITE_AUTH"},
    {24, "SQLITE_FORMAT"}, {25, "SQLITE_RANGE"}, {26, "SQLITE_NOTADB"}, {27, "SQLITE_NOTICE"},
    {28, "SQLITE_WARNING"}, {100, "SQLITE_ROW"}, {101, "SQLITE_DONE"},
    {SQLITE_ERROR_MISSING_COLLSEQ, "SQLITE_ERROR_MISSING_COLLSEQ"},
    {SQLITE_ERROR_RETRY, "SQLITE_ERROR_RETRY"}, {SQLITE_ERROR_SNAPSHOT, "SQLITE_ERROR_SNAPSHOT"},
    {SQLITE_IOERR_READ, "SQLITE_IOERR_READ"}, {SQLITE_IOERR_SHORT_READ, "SQLITE_IOERR_SHORT_READ"},
    {SQLITE_IOERR_WRITE, "SQLITE_IOERR_WRITE"}, {SQLITE_IOERR_FSYNC, "SQLITE_IOERR_FSYNC"},
    {SQLITE_IOERR_TRUNCATE, "SQLITE_IOERR_TRUNCATE"}, {SQLITE_IOERR_FSTAT, "SQLITE_IOERR_FSTAT"},
    {SQLITE_IOERR_LOCK, "SQLITE_IOERR_LOCK"}, {SQLITE_IOERR_NOMEM, "SQLITE_IOERR_NOMEM"},
    {SQLITE_LOCKED_SHAREDCACHE, "SQLITE_LOCKED_SHAREDCACHE"},
    {SQLITE_BUSY_RECOVERY, "SQLITE_BUSY_RECOVERY"}, {SQLITE_BUSY_SNAPSHOT, "SQLITE_BUSY_SNAPSHOT"},
    {SQLITE_BUSY_TIMEOUT, "SQLITE_BUSY_TIMEOUT"},
    {SQLITE_CANTOPEN_ISDIR, "SQLITE_CANTOPEN_ISDIR"}, {SQLITE_CANTOPEN_FULLPATH, "SQLITE_CANTOPEN_FULLPATH"},
    {SQLITE_CORRUPT_VTAB, "SQLITE_CORRUPT_VTAB"},
    {SQLITE_READONLY_RECOVERY, "SQLITE_READONLY_RECOVERY"}, {SQLITE_READONLY_CANTLOCK, "SQLITE_READONLY_CANTLOCK"},
    {SQLITE_READONLY_ROLLBACK, "SQLITE_READONLY_ROLLBACK"}, {SQLITE_READONLY_DBMOVED, "SQLITE_READONLY_DBMOVED"},
    {SQLITE_READONLY_DIRECTORY, "SQLITE_READONLY_DIRECTORY"},
    {SQLITE_ABORT_ROLLBACK, "SQLITE_ABORT_ROLLBACK"},
    {SQLITE_CONSTRAINT_CHECK, "SQLITE_CONSTRAINT_CHECK"},
    {SQLITE_CONSTRAINT_COMMITHOOK, "SQLITE_CONSTRAINT_COMMITHOOK"},
    {SQLITE_CONSTRAINT_FOREIGNKEY, "SQLITE_CONSTRAINT_FOREIGNKEY"},
    {SQLITE_CONSTRAINT_FUNCTION, "SQLITE_CONSTRAINT_FUNCTION"},
    {SQLITE_CONSTRAINT_NOTNULL, "SQLITE_CONSTRAINT_NOTNULL"},
    {SQLITE_CONSTRAINT_PRIMARYKEY, "SQLITE_CONSTRAINT_PRIMARYKEY"},
    {SQLITE_CONSTRAINT_TRIGGER, "SQLITE_CONSTRAINT_TRIGGER"},
    {SQLITE_CONSTRAINT_UNIQUE, "SQLITE_CONSTRAINT_UNIQUE"},
    {SQLITE_CONSTRAINT_VTAB, "SQLITE_CONSTRAINT_VTAB"},
    {SQLITE_CONSTRAINT_ROWID, "SQLITE_CONSTRAINT_ROWID"},
    {SQLITE_CONSTRAINT_PINNED, "SQLITE_CONSTRAINT_PINNED"},
    {SQLITE_CONSTRAINT_DATATYPE, "SQLITE_CONSTRAINT_DATATYPE"},
    {SQLITE_NOTICE_RECOVER_WAL, "SQLITE_NOTICE_RECOVER_WAL"},
    {SQLITE_NOTICE_RECOVER_ROLLBACK, "SQLITE_NOTICE_RECOVER_ROLLBACK"},
    {SQLITE_WARNING_AUTOINDEX, "SQLITE_WARNING_AUTOINDEX"},
    {SQLITE_AUTH_USER, "SQLITE_AUTH_USER"}, {SQLITE_OK_LOAD_PERMANENTLY, "SQLITE_OK_LOAD_PERMANENTLY"},
};

const char* error_name(int code) {
    for (const ErrName& e : kErrNames)
        if (e.code == code) return e.name;
    for (const ErrName& e : kErrNames)
        if (e.code == (code & 0xff)) return e.name;
    return "SQLITE_UNKNOWN";
}

ModuleException error_class_for(int code) {
    switch (code & 0xff) {
        case SQLITE_INTERNAL:
        case SQLITE_NOTFOUND:
            return ModuleException::SqliteInternalError;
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
            return ModuleException::SqliteOperationalError;
        case SQLITE_TOOBIG:
            return ModuleException::SqliteDataError;
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
            return ModuleException::SqliteIntegrityError;
        case SQLITE_MISUSE:
        case SQLITE_RANGE:
            return ModuleException::SqliteInterfaceError;
        default:
            return ModuleException::SqliteDatabaseError;
    }
}

PyErr module_error(VirtualMachine& vm, ModuleException which, std::string_view msg) {
    OwnedRef cls = module_exception_class(vm, which);
    return new_exception_msg(vm, cls.get(), msg);
}

// The exception for result code `code` with the handle's message (or
// `fallback` when there is no handle).
PyErr sqlite_error(VirtualMachine& vm, sqlite3* db, int code, const char* fallback = nullptr) {
    int ext = db ? sqlite3_extended_errcode(db) : code;
    if ((ext & 0xff) != (code & 0xff)) ext = code;
    if ((code & 0xff) == SQLITE_NOMEM) return new_memory_error(vm);
    // SQLite echoes parts of the SQL text, which need not be UTF-8.
    std::string msg = utf8_replace_invalid(fallback ? fallback : (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
    OwnedRef cls = module_exception_class(vm, error_class_for(ext));
    PyErr e = new_exception_msg(vm, cls.get(), msg);
    OwnedRef c = new_int_i32(ext);
    OwnedRef n = new_str(error_name(ext));
    (void)set_attr(vm, e.get(), intern_str("sqlite_errorcode"), c.get());
    (void)set_attr(vm, e.get(), intern_str("sqlite_errorname"), n.get());
    return e;
}

// ---- detaching around SQLite calls ----------------------------------------------

// A script (executescript) may run long, so it runs detached from the
// interpreter; a callback SQLite makes from inside it attaches again for
// its Python code. (Single steps stay attached; the busy handler detaches
// while it waits.) t_detached_calls counts the detached
// calls of this thread that are in progress.
thread_local int t_detached_calls = 0;

class SqliteDetach {
public:
    SqliteDetach() {
        quiescent_detach();
        ++t_detached_calls;
    }
    ~SqliteDetach() {
        --t_detached_calls;
        quiescent_attach();
    }
    SqliteDetach(const SqliteDetach&) = delete;
    SqliteDetach& operator=(const SqliteDetach&) = delete;
};

class CallbackAttach {
public:
    CallbackAttach() : saved_(t_detached_calls) {
        if (saved_) {
            t_detached_calls = 0;
            quiescent_attach();
        }
    }
    ~CallbackAttach() {
        if (saved_) {
            quiescent_detach();
            t_detached_calls = saved_;
        }
    }
    CallbackAttach(const CallbackAttach&) = delete;
    CallbackAttach& operator=(const CallbackAttach&) = delete;

private:
    int saved_;
};

// ---- handle lock ------------------------------------------------------------------

// Takes the handle lock for this thread (re-entrant), detached from the
// interpreter while it waits. Callbacks find their VM through current_vm():
// SQLite runs them on the thread that steps (or finalizes) the statement.
class HandleGuard {
public:
    HandleGuard(VirtualMachine& vm, PySqliteHandle* h) : h_(h) {
        (void)vm;
        if (!h_->lock.try_lock()) {
            quiescent_detach();
            h_->lock.lock();
            quiescent_attach();
        }
    }
    ~HandleGuard() {
        h_->lock.unlock();
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

private:
    PySqliteHandle* h_;
};

ObjectHeader* handle_class();
ObjectHeader* stmt_class();
ObjectHeader* blob_class();

CallResult<PySqliteHandle*> handle_of(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* p = payload_of<PySqliteHandle>(o)) return p;
    return new_downcast_type_error(vm, handle_class(), o);
}

// The open handle under the caller's guard.
CallResult<sqlite3*> open_db(VirtualMachine& vm, PySqliteHandle* h) {
    if (h->closed.load(std::memory_order_acquire) || !h->db)
        return module_error(vm, ModuleException::SqliteProgrammingError,
                            "Cannot operate on a closed database.");
    return h->db;
}

CallResult<PySqliteStmt*> stmt_of(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* p = payload_of<PySqliteStmt>(o)) return p;
    return new_downcast_type_error(vm, stmt_class(), o);
}

CallResult<PySqliteBlob*> blob_of(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* p = payload_of<PySqliteBlob>(o)) return p;
    return new_downcast_type_error(vm, blob_class(), o);
}

void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) (void)b.required();
}

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef boolean(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

CallResult<int64_t> int_arg(VirtualMachine& vm, ObjectHeader* o) {
    int64_t v;
    if (!is_int(o)) return new_type_error(vm, "an integer is required");
    if (!int_to_i64(o, v)) return new_overflow_error(vm, "Python int too large to convert to SQLite INTEGER");
    return v;
}

CallResult<int32_t> int32_arg(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(int64_t v, int_arg(vm, o));
    if (v < INT_MIN || v > INT_MAX) return new_overflow_error(vm, "Python int too large to convert to C int");
    return static_cast<int32_t>(v);
}

std::string str_arg(ObjectHeader* o) { return std::string(as_wtf8(o)); }

// ---- values between SQLite and Python ---------------------------------------------------

ObjResult text_to_str(VirtualMachine& vm, const unsigned char* t, int n) {
    std::string_view s(reinterpret_cast<const char*>(t ? t : reinterpret_cast<const unsigned char*>("")),
                       static_cast<size_t>(n));
    if (utf8_valid_prefix(s) == s.size()) return new_str(s);
    OwnedRef b = new_bytes(std::string(s));
    return call_method_by_name(vm, b.get(), "decode", nullptr, 0);
}

ObjResult value_to_py(VirtualMachine& vm, sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return int_from_i64(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return new_float(sqlite3_value_double(v));
        case SQLITE_TEXT: {
            const unsigned char* t = sqlite3_value_text(v);
            return text_to_str(vm, t, sqlite3_value_bytes(v));
        }
        case SQLITE_BLOB: {
            const void* p = sqlite3_value_blob(v);
            int n = sqlite3_value_bytes(v);
            return new_bytes(std::string(static_cast<const char*>(p ? p : ""), static_cast<size_t>(n)));
        }
        default:
            return none(vm);
    }
}

// Sets a callback's result from a Python value; false when the type is
// not supported.
bool set_result(VirtualMachine& vm, sqlite3_context* ctx, ObjectHeader* o) {
    if (o == vm.ctx->none_value) {
        sqlite3_result_null(ctx);
    } else if (is_int(o)) {
        int64_t v;
        if (!int_to_i64(o, v)) return false;
        sqlite3_result_int64(ctx, v);
    } else if (is_float(o)) {
        sqlite3_result_double(ctx, float_value(o));
    } else if (is_str(o)) {
        std::string_view s = as_wtf8(o);
        sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        ByteArg b;
        VoidResult r = b.fill(vm, o);
        if (!r.ok()) return false;
        sqlite3_result_blob64(ctx, b.bytes().data(), b.bytes().size(), SQLITE_TRANSIENT);
    }
    return true;
}

// A callback's exception: reported through the report hook when callback
// tracebacks are on, then dropped.
void report_callback_error(VirtualMachine& vm, PyErr err) {
    if (!g_callback_tracebacks.load(std::memory_order_relaxed)) return;
    OwnedRef h = hook(g_report_hook);
    if (!h) return;
    ObjResult r = call_one_arg(vm, h.get(), err.get());
    (void)r;
}

// ---- user functions, aggregates and window functions --------------------------------

struct SqlFunc {
    PySqliteHandle* handle;
    OwnedRef callable;  // the function, or the aggregate class
};

void destroy_func(void* p) {
    CallbackAttach a;
    delete static_cast<SqlFunc*>(p); }

ObjResult call_with_values(VirtualMachine& vm, ObjectHeader* fn, int argc, sqlite3_value** argv) {
    std::vector<OwnedRef> items;
    std::vector<ObjectHeader*> raw;
    for (int i = 0; i < argc; ++i) {
        DZ_TRY(OwnedRef v, value_to_py(vm, argv[i]));
        raw.push_back(v.get());
        items.push_back(std::move(v));
    }
    return call_object(vm, fn, raw.data(), raw.size(), nullptr);
}

void func_call(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    CallbackAttach attach;
    auto* f = static_cast<SqlFunc*>(sqlite3_user_data(ctx));
    VirtualMachine& vm = *current_vm();
    ObjResult r = call_with_values(vm, f->callable.get(), argc, argv);
    if (!r.ok()) {
        sqlite3_result_error(ctx, "user-defined function raised exception", -1);
        report_callback_error(vm, r.take_err());
        return;
    }
    OwnedRef v = r.take();
    if (!set_result(vm, ctx, v.get()))
        sqlite3_result_error(ctx, "user-defined function raised exception", -1);
}

// The aggregate instance lives in SQLite's aggregate context: one pointer
// slot. A null slot means no instance yet; kFailedSlot means a step raised
// and the instance is already released.
ObjectHeader* const kFailedSlot = reinterpret_cast<ObjectHeader*>(uintptr_t(1));

ObjectHeader** agg_slot(sqlite3_context* ctx, bool create) {
    return static_cast<ObjectHeader**>(sqlite3_aggregate_context(ctx, create ? sizeof(void*) : 0));
}

void agg_fail(sqlite3_context* ctx, ObjectHeader** slot, VirtualMachine& vm, PyErr err, const char* msg) {
    if (slot && *slot && *slot != kFailedSlot) decref(*slot);
    if (slot) *slot = kFailedSlot;
    sqlite3_result_error(ctx, msg, -1);
    report_callback_error(vm, std::move(err));
}

// Calls the instance's method `name` with the values.
ObjResult agg_method(VirtualMachine& vm, ObjectHeader* inst, const char* name, int argc,
                     sqlite3_value** argv) {
    DZ_TRY(OwnedRef m, get_attr_str(vm, inst, name));
    return call_with_values(vm, m.get(), argc, argv);
}

void agg_step_common(sqlite3_context* ctx, int argc, sqlite3_value** argv, const char* method,
                     const char* msg) {
    auto* f = static_cast<SqlFunc*>(sqlite3_user_data(ctx));
    VirtualMachine& vm = *current_vm();
    ObjectHeader** slot = agg_slot(ctx, true);
    if (!slot) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (*slot == kFailedSlot) return;
    if (!*slot) {
        ObjResult inst = call_no_args(vm, f->callable.get());
        if (!inst.ok()) {
            agg_fail(ctx, slot, vm, inst.take_err(),
                     "user-defined aggregate's '__init__' method raised error");
            return;
        }
        *slot = inst.take().release();
    }
    ObjResult r = agg_method(vm, *slot, method, argc, argv);
    if (!r.ok()) {
        PyErr e = r.take_err();
        std::string text = exception_matches(e.get(), vm.ctx->exc_AttributeError)
                               ? std::string("user-defined aggregate's '") + method + "' method not defined"
                               : std::string(msg);
        agg_fail(ctx, slot, vm, std::move(e), text.c_str());
    }
}

void agg_step(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    CallbackAttach attach;
    agg_step_common(ctx, argc, argv, "step", "user-defined aggregate's 'step' method raised error");
}

void agg_inverse(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    CallbackAttach attach;
    ObjectHeader** slot = agg_slot(ctx, false);
    if (!slot || !*slot) {
        sqlite3_result_error(ctx, "user-defined aggregate's 'inverse' method called without a value", -1);
        return;
    }
    agg_step_common(ctx, argc, argv, "inverse", "user-defined aggregate's 'inverse' method raised error");
}

// The aggregate's current value: `finalize` (which then releases the
// instance) or the window function's `value`.
void agg_result(sqlite3_context* ctx, bool final) {
    auto* f = static_cast<SqlFunc*>(sqlite3_user_data(ctx));
    VirtualMachine& vm = *current_vm();
    ObjectHeader** slot = agg_slot(ctx, final);
    const char* msg = final ? "user-defined aggregate's 'finalize' method raised error"
                            : "user-defined aggregate's 'value' method raised error";
    if (!slot) {
        if (final) sqlite3_result_error_nomem(ctx);
        else sqlite3_result_error(ctx, "user-defined aggregate's 'value' method called without a value", -1);
        return;
    }
    if (*slot == kFailedSlot) {
        if (final) *slot = nullptr;
        return;
    }
    if (!*slot) {
        if (!final) {
            sqlite3_result_error(ctx, "user-defined aggregate's 'value' method called without a value", -1);
            return;
        }
        ObjResult inst = call_no_args(vm, f->callable.get());
        if (!inst.ok()) {
            agg_fail(ctx, slot, vm, inst.take_err(), "user-defined aggregate's '__init__' method raised error");
            *slot = nullptr;
            return;
        }
        *slot = inst.take().release();
    }
    ObjResult r = agg_method(vm, *slot, final ? "finalize" : "value", 0, nullptr);
    if (final) {
        decref(*slot);
        *slot = nullptr;
    }
    if (!r.ok()) {
        PyErr e = r.take_err();
        std::string text = exception_matches(e.get(), vm.ctx->exc_AttributeError)
                               ? std::string("user-defined aggregate's '") + (final ? "finalize" : "value") +
                                     "' method not defined"
                               : std::string(msg);
        sqlite3_result_error(ctx, text.c_str(), -1);
        report_callback_error(vm, std::move(e));
        return;
    }
    OwnedRef v = r.take();
    if (!set_result(vm, ctx, v.get())) sqlite3_result_error(ctx, msg, -1);
}

void agg_final(sqlite3_context* ctx) {
    CallbackAttach attach;
    agg_result(ctx, true);
}
void agg_value(sqlite3_context* ctx) {
    CallbackAttach attach;
    agg_result(ctx, false);
}

// ---- collations and hooks -------------------------------------------------------------

int collation_call(void* p, int n1, const void* s1, int n2, const void* s2) {
    CallbackAttach attach;
    auto* f = static_cast<SqlFunc*>(p);
    VirtualMachine& vm = *current_vm();
    ObjResult a = text_to_str(vm, static_cast<const unsigned char*>(s1), n1);
    if (!a.ok()) return 0;
    ObjResult b = text_to_str(vm, static_cast<const unsigned char*>(s2), n2);
    if (!b.ok()) return 0;
    ObjectHeader* args[2] = {a.value(), b.value()};
    ObjResult r = call_object(vm, f->callable.get(), args, 2, nullptr);
    if (!r.ok()) {
        (void)r.take_err();
        return 0;
    }
    int64_t v = 0;
    if (!is_int(r.value()) || !int_to_i64(r.value(), v)) return 0;
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// A C text from SQLite as a str (None for a null pointer), or nothing when
// it is not valid UTF-8 (names in a database file are whatever it holds).
std::optional<OwnedRef> opt_str(VirtualMachine& vm, const char* s) {
    if (!s) return none(vm);
    std::string_view t(s);
    if (utf8_valid_prefix(t) != t.size()) return std::nullopt;
    return new_str(t);
}

int authorizer_call(void* p, int action, const char* a1, const char* a2, const char* db, const char* trig) {
    CallbackAttach attach;
    auto* h = static_cast<PySqliteHandle*>(p);
    VirtualMachine& vm = *current_vm();
    OwnedRef fn = h->authorizer.clone();
    if (!fn) return SQLITE_OK;
    // A text that is not UTF-8 cannot be shown to the callable: refused.
    OwnedRef args[5];
    args[0] = new_int_i32(action);
    const char* texts[4] = {a1, a2, db, trig};
    for (int i = 0; i < 4; ++i) {
        std::optional<OwnedRef> t = opt_str(vm, texts[i]);
        if (!t) return SQLITE_DENY;
        args[i + 1] = std::move(*t);
    }
    ObjectHeader* raw[5] = {args[0].get(), args[1].get(), args[2].get(), args[3].get(), args[4].get()};
    ObjResult r = call_object(vm, fn.get(), raw, 5, nullptr);
    if (!r.ok()) {
        (void)r.take_err();
        return SQLITE_DENY;
    }
    int64_t v = SQLITE_DENY;
    if (!is_int(r.value()) || !int_to_i64(r.value(), v)) return SQLITE_DENY;
    if (v != SQLITE_OK && v != SQLITE_IGNORE) return SQLITE_DENY;
    return static_cast<int>(v);
}

int progress_call(void* p) {
    CallbackAttach attach;
    auto* h = static_cast<PySqliteHandle*>(p);
    VirtualMachine& vm = *current_vm();
    OwnedRef fn = h->progress.clone();
    if (!fn) return 0;
    ObjResult r = call_no_args(vm, fn.get());
    if (!r.ok()) {
        (void)r.take_err();
        return 1;
    }
    CallResult<bool> t = object_is_true(vm, r.value());
    if (!t.ok()) return 1;
    return t.value() ? 1 : 0;
}

int trace_call(unsigned type, void* p, void* stmt, void*) {
    if (type != SQLITE_TRACE_STMT) return 0;
    CallbackAttach attach;
    auto* h = static_cast<PySqliteHandle*>(p);
    VirtualMachine& vm = *current_vm();
    OwnedRef fn = h->trace.clone();
    if (!fn) return 0;
    auto* st = static_cast<sqlite3_stmt*>(stmt);
    char* sql = sqlite3_expanded_sql(st);
    auto usable = [](const char* t) { return t && utf8_valid_prefix(t) == std::strlen(t); };
    const char* chosen = usable(sql) ? sql : usable(sqlite3_sql(st)) ? sqlite3_sql(st) : nullptr;
    OwnedRef text = chosen ? new_str(chosen) : OwnedRef();
    if (sql) sqlite3_free(sql);
    if (!text) return 0;
    ObjResult r = call_one_arg(vm, fn.get(), text.get());
    if (!r.ok()) (void)r.take_err();
    return 0;
}

// The busy handler: waits for a locked database up to the connection's
// timeout, in steps of growing length, detached from the interpreter while
// it sleeps (the thread holds no Python object then).
int busy_wait(void* p, int count) {
    static const int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = static_cast<int>(std::size(kDelays));
    auto* h = static_cast<PySqliteHandle*>(p);
    int waited = 0;
    for (int i = 0; i < count; ++i) waited += kDelays[i < kSteps ? i : kSteps - 1];
    int delay = kDelays[count < kSteps ? count : kSteps - 1];
    if (waited >= h->busy_ms) return 0;
    if (waited + delay > h->busy_ms) delay = h->busy_ms - waited;
    quiescent_detach();
    sqlite3_sleep(delay);
    quiescent_attach();
    return 1;
}

// ---- module functions -------------------------------------------------------------------

#define DZ_SQL_ARGS(least, most)                                  \
    ArgBinder b(vm, args, d, (least) + d.bound, (most) + d.bound); \
    skip_module(b, d)

// _open(path, flags, timeout_ms, uri, vfs, check_same_thread) -> handle
ObjResult fn_open(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(6, 6);
    OwnedRef path = b.required(), flags = b.required(), timeout = b.required(), uri = b.required(),
             vfs = b.required(), same = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fl, int32_arg(vm, flags.get()));
    DZ_TRY(int32_t ms, int32_arg(vm, timeout.get()));
    DZ_TRY(bool use_uri, object_is_true(vm, uri.get()));
    if (use_uri) fl |= SQLITE_OPEN_URI;
    std::string p = str_arg(path.get());
    std::string v = vfs.get() == vm.ctx->none_value ? std::string() : str_arg(vfs.get());
    sqlite3* db = nullptr;
    int rc;
    {
        compression::CodecDetach dt(true);
        rc = sqlite3_open_v2(p.c_str(), &db, fl | SQLITE_OPEN_FULLMUTEX, v.empty() ? nullptr : v.c_str());
    }
    if (rc != SQLITE_OK) {
        PyErr e = sqlite_error(vm, db, rc);
        sqlite3_close_v2(db);
        return e;
    }
    sqlite3_busy_timeout(db, 0);
    sqlite3_extended_result_codes(db, 1);
    OwnedRef obj = alloc_emplace<PySqliteHandle>(OwnedRef::borrow(handle_class()), OwnedRef());
    auto* h = payload_unchecked<PySqliteHandle>(obj.get());
    h->db = db;
    h->users.store(1, std::memory_order_release);
    h->owner = std::this_thread::get_id();
    h->busy_ms = ms < 0 ? 0 : ms;
    sqlite3_busy_handler(db, &busy_wait, h);
    h->check_thread = same.get() != vm.ctx->false_value && same.get() != vm.ctx->none_value;
    return obj;
}

// _close(handle): releases the hooks and the connection's use.
ObjResult fn_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef ho = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    OwnedRef a, p, t;
    {
        HandleGuard g(vm, h);
        if (h->closed.exchange(true, std::memory_order_acq_rel)) return none(vm);
        if (h->db) {
            sqlite3_set_authorizer(h->db, nullptr, nullptr);
            sqlite3_progress_handler(h->db, 0, nullptr, nullptr);
            sqlite3_trace_v2(h->db, 0, nullptr, nullptr);
        }
        a = std::move(h->authorizer);
        p = std::move(h->progress);
        t = std::move(h->trace);
        h->release_use();
    }
    return none(vm);
}

ObjResult fn_interrupt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef ho = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    // No handle lock: the statement being interrupted holds it. A use of the
    // handle keeps close() from freeing it under the call.
    int32_t u = h->users.load(std::memory_order_acquire);
    while (u > 0 && !h->users.compare_exchange_weak(u, u + 1, std::memory_order_acq_rel)) {
    }
    if (u <= 0 || h->closed.load(std::memory_order_acquire)) {
        if (u > 0) h->release_use();
        return module_error(vm, ModuleException::SqliteProgrammingError, "Cannot operate on a closed database.");
    }
    sqlite3_interrupt(h->db);
    h->release_use();
    return none(vm);
}

// _prepare(handle, sql) -> (stmt or None, tail_has_statement)
ObjResult fn_prepare(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(2, 2);
    OwnedRef ho = b.required(), sqlo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    std::string_view sql = as_wtf8(sqlo.get());
    if (sql.find('\0') != std::string_view::npos)
        return module_error(vm, ModuleException::SqliteProgrammingError, "the query contains a null character");
    if (sql.size() > static_cast<size_t>(INT_MAX)) return module_error(vm, ModuleException::SqliteDataError, "query string is too large");
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    if (sql.size() > static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, -1)))
        return module_error(vm, ModuleException::SqliteDataError, "query string is too large");
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, &tail);
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    // Whether more than comments and white space follows the statement.
    bool more = false;
    const char* end = sql.data() + sql.size();
    for (const char* c = tail; c && c < end;) {
        if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f' || *c == ';') {
            ++c;
        } else if (c + 1 < end && c[0] == '-' && c[1] == '-') {
            while (c < end && *c != '\n') ++c;
        } else if (c + 1 < end && c[0] == '/' && c[1] == '*') {
            std::string_view rest(c + 2, static_cast<size_t>(end - c - 2));
            size_t e = rest.find("*/");
            if (e == std::string_view::npos) break;
            c += 2 + e + 2;
        } else {
            more = true;
            break;
        }
    }
    if (!st) return new_tuple_pair(none(vm), boolean(vm, more));
    OwnedRef obj = alloc_emplace<PySqliteStmt>(OwnedRef::borrow(stmt_class()), OwnedRef());
    auto* s = payload_unchecked<PySqliteStmt>(obj.get());
    s->handle = ho.clone();
    s->st = st;
    return new_tuple_pair(std::move(obj), boolean(vm, more));
}

// Binds one value at 1-based `i`; false with `err` for an unsupported type.
VoidResult bind_one(VirtualMachine& vm, sqlite3* db, sqlite3_stmt* st, int i, ObjectHeader* v, bool adapt_all) {
    OwnedRef hold;
    bool basic = v == vm.ctx->none_value || is_exact_str(v) || is_int(v) || is_float(v) || is_bytes(v);
    if (adapt_all || !basic) {
        OwnedRef h = hook(g_adapt_hook);
        if (h) {
            DZ_TRY(hold, call_one_arg(vm, h.get(), v));
            v = hold.get();
        }
    }
    int rc;
    if (v == vm.ctx->none_value) {
        rc = sqlite3_bind_null(st, i);
    } else if (is_int(v)) {
        int64_t x;
        if (!int_to_i64(v, x)) return new_overflow_error(vm, "Python int too large to convert to SQLite INTEGER");
        rc = sqlite3_bind_int64(st, i, x);
    } else if (is_float(v)) {
        rc = sqlite3_bind_double(st, i, float_value(v));
    } else if (is_str(v)) {
        std::string_view s = as_wtf8(v);
        rc = sqlite3_bind_text64(st, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        ByteArg buf;
        if (!buf.fill(vm, v).ok()) {
            OwnedRef tn;
            return module_error(vm, ModuleException::SqliteProgrammingError,
                                "Error binding parameter " + std::to_string(i) + ": type '" +
                                    type_short_name(v->type_obj()) + "' is not supported");
        }
        rc = sqlite3_bind_blob64(st, i, buf.bytes().data(), buf.bytes().size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    return {};
}

// _bind(stmt, params, adapt_all): a sequence or a mapping of parameters.
ObjResult fn_bind(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(3, 3);
    OwnedRef so = b.required(), params = b.required(), adapt = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    DZ_TRY(bool adapt_all, object_is_true(vm, adapt.get()));
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    sqlite3_stmt* st = s->st;
    if (!st) return module_error(vm, ModuleException::SqliteProgrammingError, "statement is finalized");
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int n = sqlite3_bind_parameter_count(st);
    ObjectHeader* p = params.get();
    bool mapping = is_dict(p);
    if (!mapping && !is_tuple(p) && !is_list(p)) {
        CallResult<bool> has = object_isinstance(vm, p, vm.ctx->dict_type);
        (void)has;
        ObjResult keys = get_attr_str(vm, p, "keys");
        mapping = keys.ok();
    }
    if (mapping) {
        for (int i = 1; i <= n; ++i) {
            const char* name = sqlite3_bind_parameter_name(st, i);
            if (!name)
                return module_error(vm, ModuleException::SqliteProgrammingError,
                                    "Binding " + std::to_string(i) +
                                        " has no name, but you supplied a dictionary (which has only names).");
            std::string_view key_text(name + 1);
            if (utf8_valid_prefix(key_text) != key_text.size()) return new_value_error(vm, "Invalid UTF-8 codepoint");
            OwnedRef key = new_str(key_text);
            ObjResult v = get_item_obj(vm, p, key.get());
            if (!v.ok()) {
                PyErr e = v.take_err();
                if (exception_matches(e.get(), vm.ctx->exc_KeyError))
                    return module_error(vm, ModuleException::SqliteProgrammingError,
                                        std::string("You did not supply a value for binding parameter :") + (name + 1) + ".");
                return e;
            }
            DZ_CHECK(bind_one(vm, db, st, i, v.value(), adapt_all));
        }
        return none(vm);
    }
    int64_t len;
    if (is_tuple(p)) {
        len = static_cast<int64_t>(tuple_len(p));
    } else {
        DZ_TRY(len, object_len(vm, p));
    }
    if (len != n)
        return module_error(vm, ModuleException::SqliteProgrammingError,
                            "Incorrect number of bindings supplied. The current statement uses " +
                                std::to_string(n) + ", and there are " + std::to_string(len) + " supplied.");
    for (int i = 1; i <= n; ++i) {
        if (is_tuple(p)) {
            DZ_CHECK(bind_one(vm, db, st, i, tuple_item(p, static_cast<size_t>(i - 1)), adapt_all));
        } else {
            OwnedRef idx = new_int_i32(i - 1);
            DZ_TRY(OwnedRef v, get_item_obj(vm, p, idx.get()));
            DZ_CHECK(bind_one(vm, db, st, i, v.get(), adapt_all));
        }
    }
    return none(vm);
}

// _step(stmt) -> True for a row, False when done; resets on error.
ObjResult fn_step(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef so = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    if (!s->st) return module_error(vm, ModuleException::SqliteProgrammingError, "statement is finalized");
    int rc = sqlite3_step(s->st);
    s->pending = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW) return boolean(vm, true);
    if (rc == SQLITE_DONE) return boolean(vm, false);
    PyErr e = sqlite_error(vm, db, rc);
    sqlite3_reset(s->st);
    return e;
}

// The current row of a statement as a tuple; text goes through the text
// factory when one is given (null: str).
ObjResult column_values(VirtualMachine& vm, sqlite3_stmt* st, ObjectHeader* tf) {
    int n = sqlite3_data_count(st);
    std::vector<OwnedRef> items;
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                items.push_back(int_from_i64(sqlite3_column_int64(st, i)));
                break;
            case SQLITE_FLOAT:
                items.push_back(new_float(sqlite3_column_double(st, i)));
                break;
            case SQLITE_TEXT: {
                const unsigned char* t = sqlite3_column_text(st, i);
                int len = sqlite3_column_bytes(st, i);
                if (tf) {
                    OwnedRef raw = new_bytes(std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(len)));
                    DZ_TRY(OwnedRef v, call_one_arg(vm, tf, raw.get()));
                    items.push_back(std::move(v));
                } else {
                    DZ_TRY(OwnedRef v, text_to_str(vm, t, len));
                    items.push_back(std::move(v));
                }
                break;
            }
            case SQLITE_BLOB: {
                const void* p = sqlite3_column_blob(st, i);
                int len = sqlite3_column_bytes(st, i);
                items.push_back(new_bytes(std::string(static_cast<const char*>(p ? p : ""), static_cast<size_t>(len))));
                break;
            }
            default:
                items.push_back(none(vm));
        }
    }
    return new_tuple_from_vec(std::move(items));
}

// After a row was taken: step to the next one; at the end (or on an error)
// the statement is no longer pending and is reset.
VoidResult step_past_row(VirtualMachine& vm, sqlite3* db, PySqliteStmt* s) {
    sqlite3_stmt* st = s->st;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return VoidResult();
    s->pending = false;
    if (rc != SQLITE_DONE) {
        PyErr e = sqlite_error(vm, db, rc);
        sqlite3_reset(st);
        return e;
    }
    sqlite3_reset(st);
    return VoidResult();
}

const char* const kWrongThread = "SQLite objects created in a thread can only be used in that same thread.";

// _row(stmt, text_factory or None) -> tuple of the current row's values
ObjResult row_common(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool fetch) {
    DZ_SQL_ARGS(2, 2);
    OwnedRef so = b.required(), tf = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    ObjectHeader* factory = tf.get() != vm.ctx->none_value ? tf.get() : nullptr;
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    if (fetch) {
        if (h->check_thread && h->owner != std::this_thread::get_id())
            return module_error(vm, ModuleException::SqliteProgrammingError, kWrongThread);
        if (!s->pending || !s->st) return none(vm);
    }
    DZ_TRY(OwnedRef row, column_values(vm, s->st, factory));
    if (fetch) DZ_CHECK(step_past_row(vm, db, s));
    return row;
}

ObjResult fn_row(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return row_common(vm, args, d, false);
}

// _fetch(stmt, text_factory or None): the waiting row (None when there is
// none), after which the statement steps on; reset at its end.
ObjResult fn_fetch(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return row_common(vm, args, d, true);
}

// The fetch of one row from a statement under its handle lock; null at the end.
ObjResult fetch_row(VirtualMachine& vm, PySqliteStmt* s, ObjectHeader* tf) {
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    if (h->check_thread && h->owner != std::this_thread::get_id())
        return module_error(vm, ModuleException::SqliteProgrammingError, kWrongThread);
    if (!s->pending || !s->st) return OwnedRef();
    DZ_TRY(OwnedRef row, column_values(vm, s->st, tf));
    DZ_CHECK(step_past_row(vm, db, s));
    return row;
}

ObjectHeader* cursor_base_class();

ObjResult cursor_base_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    (void)args;
    OwnedRef dict;
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_emplace<PySqliteCursorBase>(OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(obj.get());
    return obj;
}

// next(cursor): the armed statement's next row with the cursor's row
// factory and the connection's text factory, else the class's _next_slow.
ObjResult cursor_base_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* c = payload_of<PySqliteCursorBase>(self);
    if (!c) return new_downcast_type_error(vm, cursor_base_class(), self);
    OwnedRef stmt, con;
    {
        std::lock_guard<RawMutex> g(c->mu);
        stmt = c->stmt.clone();
        con = c->connection.clone();
    }
    if (!stmt) {
        DZ_TRY(OwnedRef r, call_method_by_name(vm, self, "_next_slow", nullptr, 0));
        return r;
    }
    // The attribute names are interned once: a lookup by a fresh str would
    // build and hash it for every row.
    static ObjectHeader* const text_factory_name = intern_str("text_factory");
    static ObjectHeader* const row_factory_name = intern_str("row_factory");
    DZ_TRY(OwnedRef tf, get_attr(vm, con.get(), text_factory_name));
    ObjectHeader* tfp = tf.get() == vm.ctx->str_type ? nullptr : tf.get();
    DZ_TRY(OwnedRef row, fetch_row(vm, payload_unchecked<PySqliteStmt>(stmt.get()), tfp));
    if (!row) {
        {
            std::lock_guard<RawMutex> g(c->mu);
            if (c->stmt.get() == stmt.get()) {
                stmt = std::move(c->stmt);
                con = std::move(c->connection);
            }
        }
        // The cursor hands the finished statement back to its connection.
        DZ_CHECK(call_method_by_name(vm, self, "_exhausted", nullptr, 0));
        return OwnedRef();
    }
    DZ_TRY(OwnedRef rf, get_attr(vm, self, row_factory_name));
    if (rf.get() == vm.ctx->none_value) return row;
    ObjectHeader* a[2] = {self, row.get()};
    return call_object(vm, rf.get(), a, 2, nullptr);
}

ObjResult cursor_base_iter(VirtualMachine& vm, ObjectHeader* self) {
    (void)vm;
    return OwnedRef::borrow(self);
}

// _arm(cursor, stmt or None): the statement a plain fetch reads natively.
ObjResult fn_arm(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(2, 2);
    OwnedRef co = b.required(), so = b.required();
    DZ_CHECK(b.finish());
    auto* c = payload_of<PySqliteCursorBase>(co.get());
    if (!c) return new_downcast_type_error(vm, cursor_base_class(), co.get());
    OwnedRef old;
    if (so.get() != vm.ctx->none_value) {
        DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
        (void)s;
    }
    OwnedRef con, old_con;
    if (so.get() != vm.ctx->none_value) {
        static ObjectHeader* const connection_name = intern_str("connection");
        DZ_TRY(con, get_attr(vm, co.get(), connection_name));
    }
    std::lock_guard<RawMutex> g(c->mu);
    old = std::move(c->stmt);
    old_con = std::move(c->connection);
    if (so.get() != vm.ctx->none_value) {
        c->stmt = so.clone();
        c->connection = std::move(con);
    }
    return none(vm);
}

// _column_bytes(stmt, i): the column's value as bytes (None for NULL), for converters.
ObjResult fn_column_bytes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(2, 2);
    OwnedRef so = b.required(), io = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    DZ_TRY(int32_t i, int32_arg(vm, io.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    HandleGuard g(vm, h);
    if (sqlite3_column_type(s->st, i) == SQLITE_NULL) return none(vm);
    const void* p = sqlite3_column_blob(s->st, i);
    int len = sqlite3_column_bytes(s->st, i);
    return new_bytes(std::string(static_cast<const char*>(p ? p : ""), static_cast<size_t>(len)));
}

// _columns(stmt) -> tuple of (name, declared type or None)
ObjResult fn_columns(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef so = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    HandleGuard g(vm, h);
    int n = sqlite3_column_count(s->st);
    std::vector<OwnedRef> items;
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(s->st, i);
        const char* decl = sqlite3_column_decltype(s->st, i);
        std::optional<OwnedRef> n_o = opt_str(vm, name), d_o = opt_str(vm, decl);
        if (!n_o || !d_o) return new_value_error(vm, "Invalid UTF-8 codepoint");
        items.push_back(new_tuple_pair(std::move(*n_o), std::move(*d_o)));
    }
    return new_tuple_from_vec(std::move(items));
}

// _stmt_info(stmt) -> (readonly, parameter count, is DML)
ObjResult fn_stmt_info(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef so = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    std::vector<OwnedRef> items;
    items.push_back(boolean(vm, sqlite3_stmt_readonly(s->st) != 0));
    items.push_back(new_int_i32(sqlite3_bind_parameter_count(s->st)));
    return new_tuple_from_vec(std::move(items));
}

ObjResult fn_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef so = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    HandleGuard g(vm, h);
    if (s->st && !h->closed.load()) sqlite3_reset(s->st);
    s->pending = false;
    return none(vm);
}

ObjResult fn_finalize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef so = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteStmt * s, stmt_of(vm, so.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, s->handle.get()));
    HandleGuard g(vm, h);
    if (s->st) sqlite3_finalize(s->st);
    s->st = nullptr;
    return none(vm);
}

// _info(handle) -> (in autocommit, total_changes, changes, last_insert_rowid)
ObjResult fn_info(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef ho = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    std::vector<OwnedRef> items;
    items.push_back(boolean(vm, sqlite3_get_autocommit(db) != 0));
    items.push_back(int_from_i64(sqlite3_total_changes64(db)));
    items.push_back(int_from_i64(sqlite3_changes64(db)));
    items.push_back(int_from_i64(sqlite3_last_insert_rowid(db)));
    return new_tuple_from_vec(std::move(items));
}

// _exec(handle, sql): runs SQL text without results.
ObjResult fn_exec(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(2, 2);
    OwnedRef ho = b.required(), sqlo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    std::string sql = str_arg(sqlo.get());
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    int rc;
    {
        SqliteDetach detach;
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    return none(vm);
}

// _create_function(handle, name, narg, callable or None, flags, kind)
// kind 0: scalar, 1: aggregate, 2: window.
ObjResult fn_create_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(6, 6);
    OwnedRef ho = b.required(), name = b.required(), narg = b.required(), fn = b.required(),
             flags = b.required(), kind = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    DZ_TRY(int32_t n, int32_arg(vm, narg.get()));
    DZ_TRY(int32_t fl, int32_arg(vm, flags.get()));
    DZ_TRY(int32_t k, int32_arg(vm, kind.get()));
    std::string nm = str_arg(name.get());
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    int rc;
    if (fn.get() == vm.ctx->none_value) {
        rc = k == 2 ? sqlite3_create_window_function(db, nm.c_str(), n, SQLITE_UTF8 | fl, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr)
                    : sqlite3_create_function_v2(db, nm.c_str(), n, SQLITE_UTF8 | fl, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
    } else {
        auto* f = new SqlFunc{h, fn.clone()};
        if (k == 0)
            rc = sqlite3_create_function_v2(db, nm.c_str(), n, SQLITE_UTF8 | fl, f, &func_call, nullptr, nullptr,
                                            &destroy_func);
        else if (k == 1)
            rc = sqlite3_create_function_v2(db, nm.c_str(), n, SQLITE_UTF8 | fl, f, nullptr, &agg_step,
                                            &agg_final, &destroy_func);
        else
            rc = sqlite3_create_window_function(db, nm.c_str(), n, SQLITE_UTF8 | fl, f, &agg_step, &agg_final,
                                                &agg_value, &agg_inverse, &destroy_func);
    }
    if (rc != SQLITE_OK) {
        if (k == 2) return module_error(vm, ModuleException::SqliteProgrammingError, utf8_replace_invalid(sqlite3_errmsg(db)));
        return module_error(vm, ModuleException::SqliteOperationalError, "Error creating function");
    }
    return none(vm);
}

ObjResult fn_create_collation(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(3, 3);
    OwnedRef ho = b.required(), name = b.required(), fn = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    std::string nm = str_arg(name.get());
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    int rc;
    if (fn.get() == vm.ctx->none_value)
        rc = sqlite3_create_collation_v2(db, nm.c_str(), SQLITE_UTF8, nullptr, nullptr, nullptr);
    else
        rc = sqlite3_create_collation_v2(db, nm.c_str(), SQLITE_UTF8, new SqlFunc{h, fn.clone()}, &collation_call,
                                         &destroy_func);
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    return none(vm);
}

// _set_hook(handle, which, callable or None, n): 0 authorizer, 1 progress
// (every n instructions), 2 trace. The replaced callable is released.
ObjResult fn_set_hook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(4, 4);
    OwnedRef ho = b.required(), which = b.required(), fn = b.required(), no = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    DZ_TRY(int32_t w, int32_arg(vm, which.get()));
    DZ_TRY(int32_t n, int32_arg(vm, no.get()));
    OwnedRef old;
    bool clear = fn.get() == vm.ctx->none_value;
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    if (w == 0) {
        int rc = sqlite3_set_authorizer(db, clear ? nullptr : &authorizer_call, clear ? nullptr : h);
        if (rc != SQLITE_OK)
            return module_error(vm, ModuleException::SqliteOperationalError, "Error setting authorizer callback");
        old = std::move(h->authorizer);
        if (!clear) h->authorizer = fn.clone();
    } else if (w == 1) {
        sqlite3_progress_handler(db, clear ? 0 : n, clear ? nullptr : &progress_call, clear ? nullptr : h);
        old = std::move(h->progress);
        if (!clear) h->progress = fn.clone();
    } else {
        sqlite3_trace_v2(db, clear ? 0 : SQLITE_TRACE_STMT, clear ? nullptr : &trace_call, clear ? nullptr : h);
        old = std::move(h->trace);
        if (!clear) h->trace = fn.clone();
    }
    return none(vm);
}

// _limit(handle, category, value) -> old value (value -1 reads)
ObjResult fn_limit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(3, 3);
    OwnedRef ho = b.required(), cat = b.required(), val = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    DZ_TRY(int32_t c, int32_arg(vm, cat.get()));
    DZ_TRY(int32_t v, int32_arg(vm, val.get()));
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    int old = sqlite3_limit(db, c, v);
    if (old < 0) return module_error(vm, ModuleException::SqliteProgrammingError, "'category' is out of bounds");
    return new_int_i32(old);
}

// _db_config(handle, op, enable or -1) -> current setting
ObjResult fn_db_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(3, 3);
    OwnedRef ho = b.required(), opo = b.required(), val = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    DZ_TRY(int32_t op, int32_arg(vm, opo.get()));
    DZ_TRY(int32_t v, int32_arg(vm, val.get()));
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    int actual = 0;
    int rc = sqlite3_db_config(db, op, v, &actual);
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    return boolean(vm, actual != 0);
}

// _backup(source, target, pages, name, progress, sleep_ms): both handles
// are locked for each step, the one at the lower address first, so two
// backups in opposite directions cannot deadlock; the progress callable
// runs between steps without either lock.
ObjResult fn_backup(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(6, 6);
    OwnedRef so = b.required(), to = b.required(), po = b.required(), name = b.required(),
             prog = b.required(), sl = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * src, handle_of(vm, so.get()));
    DZ_TRY(PySqliteHandle * dst, handle_of(vm, to.get()));
    DZ_TRY(int32_t pages, int32_arg(vm, po.get()));
    DZ_TRY(int32_t sleep_ms, int32_arg(vm, sl.get()));
    if (pages == 0) pages = -1;
    std::string nm = str_arg(name.get());
    PySqliteHandle* first = src < dst ? src : dst;
    PySqliteHandle* second = src < dst ? dst : src;
    sqlite3_backup* bk;
    {
        HandleGuard g1(vm, first);
        HandleGuard g2(vm, second);
        DZ_TRY(sqlite3 * sdb, open_db(vm, src));
        DZ_TRY(sqlite3 * ddb, open_db(vm, dst));
        if (!sqlite3_get_autocommit(ddb))
            return module_error(vm, ModuleException::SqliteOperationalError, "target is in transaction");
        bk = sqlite3_backup_init(ddb, "main", sdb, nm.c_str());
        if (!bk) return sqlite_error(vm, ddb, sqlite3_errcode(ddb));
    }
    int rc;
    for (;;) {
        int remaining, count;
        {
            HandleGuard g1(vm, first);
            HandleGuard g2(vm, second);
            rc = sqlite3_backup_step(bk, pages);
            remaining = sqlite3_backup_remaining(bk);
            count = sqlite3_backup_pagecount(bk);
        }
        if (prog.get() != vm.ctx->none_value) {
            OwnedRef a[3] = {new_int_i32(rc), new_int_i32(remaining), new_int_i32(count)};
            ObjectHeader* raw[3] = {a[0].get(), a[1].get(), a[2].get()};
            ObjResult r = call_object(vm, prog.get(), raw, 3, nullptr);
            if (!r.ok()) {
                HandleGuard g1(vm, first);
                HandleGuard g2(vm, second);
                sqlite3_backup_finish(bk);
                return r.take_err();
            }
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            compression::CodecDetach dt(true);
            sqlite3_sleep(sleep_ms);
            continue;
        }
        if (rc != SQLITE_OK) break;
    }
    HandleGuard g1(vm, first);
    HandleGuard g2(vm, second);
    sqlite3_backup_finish(bk);
    if (rc != SQLITE_DONE) return sqlite_error(vm, dst->db, rc);
    return none(vm);
}

// _blob_open(handle, table, column, row, readonly, name) -> blob handle
ObjResult fn_blob_open(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(6, 6);
    OwnedRef ho = b.required(), table = b.required(), col = b.required(), row = b.required(),
             ro = b.required(), name = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    DZ_TRY(int64_t rowid, int_arg(vm, row.get()));
    DZ_TRY(bool readonly, object_is_true(vm, ro.get()));
    std::string t = str_arg(table.get()), c = str_arg(col.get()), n = str_arg(name.get());
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    sqlite3_blob* bl = nullptr;
    int rc = sqlite3_blob_open(db, n.c_str(), t.c_str(), c.c_str(), rowid, readonly ? 0 : 1, &bl);
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    OwnedRef obj = alloc_emplace<PySqliteBlob>(OwnedRef::borrow(blob_class()), OwnedRef());
    auto* p = payload_unchecked<PySqliteBlob>(obj.get());
    p->handle = ho.clone();
    p->blob = bl;
    return obj;
}

// _blob_io(blob, op, offset, data or length): op 0 length, 1 read, 2 write, 3 close.
ObjResult fn_blob_io(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(4, 4);
    OwnedRef bo = b.required(), opo = b.required(), offo = b.required(), data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteBlob * bl, blob_of(vm, bo.get()));
    DZ_TRY(int32_t op, int32_arg(vm, opo.get()));
    DZ_TRY(int32_t off, int32_arg(vm, offo.get()));
    DZ_TRY(PySqliteHandle * h, handle_of(vm, bl->handle.get()));
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    if (op == 3) {
        if (bl->blob) sqlite3_blob_close(bl->blob);
        bl->blob = nullptr;
        return none(vm);
    }
    if (!bl->blob) return module_error(vm, ModuleException::SqliteProgrammingError, "Cannot operate on a closed blob.");
    if (op == 0) return new_int_i32(sqlite3_blob_bytes(bl->blob));
    if (op == 1) {
        DZ_TRY(int32_t n, int32_arg(vm, data.get()));
        std::string out(static_cast<size_t>(n), '\0');
        int rc = sqlite3_blob_read(bl->blob, out.data(), n, off);
        if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
        return new_bytes(std::move(out));
    }
    ByteArg buf;
    DZ_CHECK(buf.fill(vm, data.get()));
    int rc = sqlite3_blob_write(bl->blob, buf.bytes().data(), static_cast<int>(buf.bytes().size()), off);
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    return none(vm);
}

// _serialize(handle, name) -> bytes: a copy of the named database.
ObjResult fn_serialize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(2, 2);
    OwnedRef ho = b.required(), name = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    std::string nm = str_arg(name.get());
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db, nm.c_str(), &size, 0);
    if (!data) {
        // An empty in-memory database serializes to nothing at all.
        if (sqlite3_errcode(db) == SQLITE_OK && size == 0 && sqlite3_db_filename(db, nm.c_str()))
            return new_bytes(std::string());
        return module_error(vm, ModuleException::SqliteOperationalError,
                            "cannot serialize the database '" + nm + "'");
    }
    OwnedRef out = new_bytes(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
    sqlite3_free(data);
    return out;
}

// _deserialize(handle, data, name): the named database becomes an
// in-memory copy of `data`; a text that is not a database is refused at once.
ObjResult fn_deserialize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(3, 3);
    OwnedRef ho = b.required(), data = b.required(), name = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PySqliteHandle * h, handle_of(vm, ho.get()));
    ByteArg buf;
    DZ_CHECK(buf.fill(vm, data.get()));
    std::string nm = str_arg(name.get());
    HandleGuard g(vm, h);
    DZ_TRY(sqlite3 * db, open_db(vm, h));
    std::string_view bytes = buf.bytes();
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.empty() ? 1 : bytes.size()));
    if (!copy) return new_memory_error(vm);
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    int rc = sqlite3_deserialize(db, nm.c_str(), copy, static_cast<sqlite3_int64>(bytes.size()),
                                 static_cast<sqlite3_int64>(bytes.size()),
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    std::string quoted;
    for (char c : nm) {
        quoted += c;
        if (c == '"') quoted += c;
    }
    std::string probe = "SELECT count(*) FROM \"" + quoted + "\".sqlite_master";
    rc = sqlite3_exec(db, probe.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return sqlite_error(vm, db, rc);
    return none(vm);
}

ObjResult fn_complete_statement(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef s = b.pos_or_kw("statement", true, 1);
    DZ_CHECK(b.finish());
    if (!is_str(s.get())) return new_type_error(vm, "complete_statement() argument 'statement' must be str");
    std::string t = str_arg(s.get());
    if (t.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    return boolean(vm, sqlite3_complete(t.c_str()) != 0);
}

ObjResult fn_enable_callback_tracebacks(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(1, 1);
    OwnedRef f = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(bool on, object_is_true(vm, f.get()));
    g_callback_tracebacks.store(on, std::memory_order_relaxed);
    return none(vm);
}

ObjResult fn_set_hooks(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(2, 2);
    OwnedRef adapt = b.required(), report = b.required();
    DZ_CHECK(b.finish());
    std::lock_guard<std::mutex> g(g_hook_mutex);
    g_adapt_hook = std::move(adapt);
    g_report_hook = std::move(report);
    return none(vm);
}

// _registries() -> (adapters, converters, [base types adapted]): made by the
// first call and shared by every later import in the process.
ObjResult fn_registries(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_SQL_ARGS(0, 0);
    DZ_CHECK(b.finish());
    static std::mutex mu;
    static ObjectHeader* shared = nullptr;
    std::lock_guard<std::mutex> g(mu);
    if (!shared) {
        std::vector<OwnedRef> flag;
        flag.push_back(boolean(vm, false));
        std::vector<OwnedRef> items;
        items.push_back(new_dict_object());
        items.push_back(new_dict_object());
        items.push_back(new_list_object(std::move(flag)));
        shared = new_tuple_from_vec(std::move(items)).release();  // kept for the process
    }
    return OwnedRef::borrow(shared);
}

constexpr uint32_t kFast = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kSqliteMethods[] = {
    {"_open", &fn_open, kFast, nullptr},
    {"_close", &fn_close, kFast, nullptr},
    {"_interrupt", &fn_interrupt, kFast, nullptr},
    {"_prepare", &fn_prepare, kFast, nullptr},
    {"_bind", &fn_bind, kFast, nullptr},
    {"_step", &fn_step, kFast, nullptr},
    {"_row", &fn_row, kFast, nullptr},
    {"_fetch", &fn_fetch, kFast, nullptr},
    {"_arm", &fn_arm, kFast, nullptr},
    {"_registries", &fn_registries, kFast, nullptr},
    {"_column_bytes", &fn_column_bytes, kFast, nullptr},
    {"_columns", &fn_columns, kFast, nullptr},
    {"_stmt_info", &fn_stmt_info, kFast, nullptr},
    {"_reset", &fn_reset, kFast, nullptr},
    {"_finalize", &fn_finalize, kFast, nullptr},
    {"_info", &fn_info, kFast, nullptr},
    {"_exec", &fn_exec, kFast, nullptr},
    {"_create_function", &fn_create_function, kFast, nullptr},
    {"_create_collation", &fn_create_collation, kFast, nullptr},
    {"_set_hook", &fn_set_hook, kFast, nullptr},
    {"_limit", &fn_limit, kFast, nullptr},
    {"_db_config", &fn_db_config, kFast, nullptr},
    {"_backup", &fn_backup, kFast, nullptr},
    {"_blob_open", &fn_blob_open, kFast, nullptr},
    {"_blob_io", &fn_blob_io, kFast, nullptr},
    {"_set_hooks", &fn_set_hooks, kFast, nullptr},
    {"_serialize", &fn_serialize, kFast, nullptr},
    {"_deserialize", &fn_deserialize, kFast, nullptr},
    {"complete_statement", &fn_complete_statement, kFast,
     "complete_statement($module, /, statement)\n--\n\n"
     "Checks if a string contains a complete SQL statement."},
    {"enable_callback_tracebacks", &fn_enable_callback_tracebacks, kFast,
     "enable_callback_tracebacks($module, enable, /)\n--\n\n"
     "Enable or disable callback functions throwing errors to stderr."},
};

template <class T>
ObjectHeader* make_class(const char* name, const char* module = "_sqlite3") {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(T);
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, module);
    return cls;
}

ObjectHeader* handle_class() {
    static ObjectHeader* const cls = make_class<PySqliteHandle>("_sqlite3._Handle");
    return cls;
}
ObjectHeader* stmt_class() {
    static ObjectHeader* const cls = make_class<PySqliteStmt>("sqlite3.Statement", "sqlite3");
    return cls;
}
ObjectHeader* blob_class() {
    static ObjectHeader* const cls = make_class<PySqliteBlob>("_sqlite3._BlobHandle");
    return cls;
}

ObjectHeader* make_cursor_base_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_sqlite3._CursorBase";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PySqliteCursorBase);
    rec.tp_new = &cursor_base_new;
    rec.tp_iter = &cursor_base_iter;
    rec.tp_iternext = &cursor_base_next;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_sqlite3");
    return cls;
}

ObjectHeader* cursor_base_class() {
    static ObjectHeader* const cls = make_cursor_base_class();
    return cls;
}

constexpr std::string_view kClassesSource =
#include "modules/sqlite3/sqlite_classes_source.inc"
    ;

struct IntConst {
    const char* name;
    int value;
};

const IntConst kConstants[] = {
    {"SQLITE_OK", SQLITE_OK}, {"SQLITE_DENY", SQLITE_DENY}, {"SQLITE_IGNORE", SQLITE_IGNORE},
    {"SQLITE_CREATE_INDEX", SQLITE_CREATE_INDEX}, {"SQLITE_CREATE_TABLE", SQLITE_CREATE_TABLE},
    {"SQLITE_CREATE_TEMP_INDEX", SQLITE_CREATE_TEMP_INDEX}, {"SQLITE_CREATE_TEMP_TABLE", SQLITE_CREATE_TEMP_TABLE},
    {"SQLITE_CREATE_TEMP_TRIGGER", SQLITE_CREATE_TEMP_TRIGGER}, {"SQLITE_CREATE_TEMP_VIEW", SQLITE_CREATE_TEMP_VIEW},
    {"SQLITE_CREATE_TRIGGER", SQLITE_CREATE_TRIGGER}, {"SQLITE_CREATE_VIEW", SQLITE_CREATE_VIEW},
    {"SQLITE_DELETE", SQLITE_DELETE}, {"SQLITE_DROP_INDEX", SQLITE_DROP_INDEX}, {"SQLITE_DROP_TABLE", SQLITE_DROP_TABLE},
    {"SQLITE_DROP_TEMP_INDEX", SQLITE_DROP_TEMP_INDEX}, {"SQLITE_DROP_TEMP_TABLE", SQLITE_DROP_TEMP_TABLE},
    {"SQLITE_DROP_TEMP_TRIGGER", SQLITE_DROP_TEMP_TRIGGER}, {"SQLITE_DROP_TEMP_VIEW", SQLITE_DROP_TEMP_VIEW},
    {"SQLITE_DROP_TRIGGER", SQLITE_DROP_TRIGGER}, {"SQLITE_DROP_VIEW", SQLITE_DROP_VIEW},
    {"SQLITE_INSERT", SQLITE_INSERT}, {"SQLITE_PRAGMA", SQLITE_PRAGMA}, {"SQLITE_READ", SQLITE_READ},
    {"SQLITE_SELECT", SQLITE_SELECT}, {"SQLITE_TRANSACTION", SQLITE_TRANSACTION}, {"SQLITE_UPDATE", SQLITE_UPDATE},
    {"SQLITE_ATTACH", SQLITE_ATTACH}, {"SQLITE_DETACH", SQLITE_DETACH}, {"SQLITE_ALTER_TABLE", SQLITE_ALTER_TABLE},
    {"SQLITE_REINDEX", SQLITE_REINDEX}, {"SQLITE_ANALYZE", SQLITE_ANALYZE},
    {"SQLITE_CREATE_VTABLE", SQLITE_CREATE_VTABLE}, {"SQLITE_DROP_VTABLE", SQLITE_DROP_VTABLE},
    {"SQLITE_FUNCTION", SQLITE_FUNCTION}, {"SQLITE_SAVEPOINT", SQLITE_SAVEPOINT},
    {"SQLITE_RECURSIVE", SQLITE_RECURSIVE},
    {"SQLITE_LIMIT_LENGTH", SQLITE_LIMIT_LENGTH}, {"SQLITE_LIMIT_SQL_LENGTH", SQLITE_LIMIT_SQL_LENGTH},
    {"SQLITE_LIMIT_COLUMN", SQLITE_LIMIT_COLUMN}, {"SQLITE_LIMIT_EXPR_DEPTH", SQLITE_LIMIT_EXPR_DEPTH},
    {"SQLITE_LIMIT_COMPOUND_SELECT", SQLITE_LIMIT_COMPOUND_SELECT}, {"SQLITE_LIMIT_VDBE_OP", SQLITE_LIMIT_VDBE_OP},
    {"SQLITE_LIMIT_FUNCTION_ARG", SQLITE_LIMIT_FUNCTION_ARG}, {"SQLITE_LIMIT_ATTACHED", SQLITE_LIMIT_ATTACHED},
    {"SQLITE_LIMIT_LIKE_PATTERN_LENGTH", SQLITE_LIMIT_LIKE_PATTERN_LENGTH},
    {"SQLITE_LIMIT_VARIABLE_NUMBER", SQLITE_LIMIT_VARIABLE_NUMBER},
    {"SQLITE_LIMIT_TRIGGER_DEPTH", SQLITE_LIMIT_TRIGGER_DEPTH},
    {"SQLITE_LIMIT_WORKER_THREADS", SQLITE_LIMIT_WORKER_THREADS},
    {"SQLITE_DBCONFIG_ENABLE_FKEY", SQLITE_DBCONFIG_ENABLE_FKEY},
    {"SQLITE_DBCONFIG_ENABLE_TRIGGER", SQLITE_DBCONFIG_ENABLE_TRIGGER},
    {"SQLITE_DBCONFIG_ENABLE_VIEW", SQLITE_DBCONFIG_ENABLE_VIEW},
    {"SQLITE_DBCONFIG_DEFENSIVE", SQLITE_DBCONFIG_DEFENSIVE},
    {"SQLITE_DBCONFIG_DQS_DDL", SQLITE_DBCONFIG_DQS_DDL}, {"SQLITE_DBCONFIG_DQS_DML", SQLITE_DBCONFIG_DQS_DML},
    {"SQLITE_DBCONFIG_TRUSTED_SCHEMA", SQLITE_DBCONFIG_TRUSTED_SCHEMA},
    {"SQLITE_DBCONFIG_RESET_DATABASE", SQLITE_DBCONFIG_RESET_DATABASE},
    {"SQLITE_DBCONFIG_LEGACY_ALTER_TABLE", SQLITE_DBCONFIG_LEGACY_ALTER_TABLE},
    {"SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER", SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER},
    {"SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION", SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION},
    {"SQLITE_DBCONFIG_ENABLE_QPSG", SQLITE_DBCONFIG_ENABLE_QPSG},
    {"SQLITE_DBCONFIG_LEGACY_FILE_FORMAT", SQLITE_DBCONFIG_LEGACY_FILE_FORMAT},
    {"SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE", SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE},
    {"SQLITE_DBCONFIG_TRIGGER_EQP", SQLITE_DBCONFIG_TRIGGER_EQP},
    {"SQLITE_DBCONFIG_WRITABLE_SCHEMA", SQLITE_DBCONFIG_WRITABLE_SCHEMA},
    {"SQLITE_DETERMINISTIC", SQLITE_DETERMINISTIC},
    {"_OPEN_READWRITE", SQLITE_OPEN_READWRITE}, {"_OPEN_CREATE", SQLITE_OPEN_CREATE},
};

VoidResult sqlite_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    for (const IntConst& c : kConstants) {
        OwnedRef v = new_int_i32(c.value);
        DZ_CHECK(set_attr(vm, module, intern_str(c.name), v.get()));
    }
    for (const ErrName& e : kErrNames) {
        OwnedRef v = new_int_i32(e.code);
        DZ_CHECK(set_attr(vm, module, intern_str(e.name), v.get()));
    }
    struct ExcRow {
        const char* name;
        ModuleException which;
    };
    const ExcRow excs[] = {
        {"Warning", ModuleException::SqliteWarning},
        {"Error", ModuleException::SqliteError},
        {"InterfaceError", ModuleException::SqliteInterfaceError},
        {"DatabaseError", ModuleException::SqliteDatabaseError},
        {"DataError", ModuleException::SqliteDataError},
        {"OperationalError", ModuleException::SqliteOperationalError},
        {"IntegrityError", ModuleException::SqliteIntegrityError},
        {"InternalError", ModuleException::SqliteInternalError},
        {"ProgrammingError", ModuleException::SqliteProgrammingError},
        {"NotSupportedError", ModuleException::SqliteNotSupportedError},
    };
    for (const ExcRow& r : excs) {
        OwnedRef cls = module_exception_class(vm, r.which);
        DZ_CHECK(set_attr(vm, module, intern_str(r.name), cls.get()));
    }
    DZ_CHECK(set_attr(vm, module, intern_str("_CursorBase"), cursor_base_class()));
    DZ_CHECK(set_attr(vm, module, intern_str("Statement"), stmt_class()));
    OwnedRef ver = new_str(sqlite3_libversion());
    DZ_CHECK(set_attr(vm, module, intern_str("sqlite_version"), ver.get()));
    OwnedRef ts = new_int_i32(sqlite3_threadsafe() == 1 ? 3 : sqlite3_threadsafe() == 2 ? 1 : 0);
    DZ_CHECK(set_attr(vm, module, intern_str("threadsafety"), ts.get()));

    CompileResult c = compile_source_with_defaults(vm, kClassesSource, CompileMode::Exec, "<_sqlite3>");
    if (!c.ok()) return PyErr(compile_failure_to_exception_plain(vm, std::move(*c.failure), kClassesSource));
    DZ_TRY(OwnedRef globals, get_attr_str(vm, module, "__dict__"));
    DZ_TRY(OwnedRef result, run_code_in_scope(vm, c.code.get(), globals.get(), globals.get()));
    return {};
}

}  // namespace

const PyModuleDef kSqliteModuleDef = {
    "_sqlite3", kSqliteMethods, static_cast<uint32_t>(std::size(kSqliteMethods)), nullptr, nullptr,
    &sqlite_module_exec,
};

}  // namespace dz
