// Private header of the _sqlite3 module: the records behind Connection,
// Cursor, Statement, Row and Blob, the locks that guard them, and the
// helpers every source file of the module shares (error mapping, the
// connection checks, the registries).
//
// Lock order: a cursor's lock, then the connection's handle lock, then a
// statement's lock; a fetch takes the statement's lock before the handle
// lock (a statement is reachable only through the cursor holding it, whose
// lock both paths hold first). The autocommit, owner and slot locks are
// leaf locks held only to read or write their fields. No leaf lock is held
// while Python code runs; the handle lock is, while SQLite calls back into
// user functions, collations and hooks.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "types/bytes/buffer.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace dz {

struct VirtualMachine;
struct PyMethodDef;
struct FuncArgs;
struct CallDescription;

// The calling thread's identifier (unique among live threads).
inline uint64_t sq_thread_id() { return static_cast<uint64_t>(pthread_self()); }

// A one-byte mutex that remembers its holder. The handle lock lets its
// holder take it again (a callback that SQLite runs under it may use its own
// connection); the cursor lock refuses a second take by its holder.
class OwnedMutex {
public:
    bool held_by_me() const { return holder_.load(std::memory_order_relaxed) == sq_thread_id(); }
    void lock() {
        mu_.lock();
        holder_.store(sq_thread_id(), std::memory_order_relaxed);
    }
    void unlock() {
        holder_.store(0, std::memory_order_relaxed);
        mu_.unlock();
    }
    bool try_lock() {
        if (!mu_.try_lock()) return false;
        holder_.store(sq_thread_id(), std::memory_order_relaxed);
        return true;
    }
    // Re-entrant take: depth counts the holder's nested takes.
    void lock_reentrant() {
        if (held_by_me()) {
            ++depth_;
            return;
        }
        lock();
        depth_ = 1;
    }
    void unlock_reentrant() {
        if (--depth_ == 0) unlock();
    }

private:
    RawMutex mu_;
    std::atomic<uint64_t> holder_{0};
    uint32_t depth_ = 0;  // written only by the holder
};

enum class AutocommitMode : uint8_t { Legacy = 0, Enabled = 1, Disabled = 2 };

// The payload of Connection.
struct PyConnection {
    static const ObjectVTable vtable;
    RawMutex owner_lock;
    uint64_t owner_thread = 0;
    OwnedMutex handle_lock;  // guards open, db and the hook callables
    uint32_t open = 0;
    sqlite3* db = nullptr;
    // interrupt() reads `db` under this lock alone; close takes it (inside
    // the handle lock) while it takes the handle away.
    RawMutex interrupt_lock;
    int32_t detect_types = 0;
    RawMutex slots_lock;       // guards the three object slots
    OwnedRef isolation_level;  // absent: None
    OwnedRef row_factory;      // absent: None
    OwnedRef text_factory;     // never absent
    RawMutex autocommit_lock;
    AutocommitMode autocommit = AutocommitMode::Legacy;
    std::atomic<uint8_t> initialized{0};
    uint8_t check_same_thread = 1;
    std::atomic<int32_t> busy_ms{5000};
    // The callables of the three hooks (under the handle lock).
    OwnedRef authorizer, progress, trace;
    ~PyConnection();
};

// The held handle lock of an open connection.
class HandleGuard {
public:
    HandleGuard() = default;
    explicit HandleGuard(PyConnection* c) : c_(c) {}
    HandleGuard(HandleGuard&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
    HandleGuard& operator=(HandleGuard&& o) noexcept {
        release();
        c_ = o.c_;
        o.c_ = nullptr;
        return *this;
    }
    HandleGuard(const HandleGuard&) = delete;
    ~HandleGuard() { release(); }
    sqlite3* db() const { return c_->db; }
    PyConnection* connection() const { return c_; }
    void release() {
        if (c_) c_->handle_lock.unlock_reentrant();
        c_ = nullptr;
    }

private:
    PyConnection* c_ = nullptr;
};

VoidResult check_owner_thread(VirtualMachine& vm, PyConnection* c);
CallResult<HandleGuard> lock_open_handle(VirtualMachine& vm, PyConnection* c);
CallResult<HandleGuard> check_connection(VirtualMachine& vm, PyConnection* c);
bool connection_is_closed(PyConnection* c);
// The connection's slots, each a new reference.
OwnedRef connection_row_factory(PyConnection* c);
OwnedRef connection_text_factory(PyConnection* c);
OwnedRef connection_isolation_level(PyConnection* c);
AutocommitMode connection_autocommit(PyConnection* c);

// A prepared statement (the class sqlite3.Statement).
struct PyStatement {
    static const ObjectVTable vtable;
    RawMutex lock;
    sqlite3_stmt* st = nullptr;
    // The connection it was prepared on: finalising takes its handle lock.
    OwnedRef connection;
    uint8_t is_dml = 0;
    ~PyStatement();
};

struct CursorInner {
    OwnedRef description;  // absent: None
    std::vector<OwnedRef> row_cast_map;
    int64_t lastrowid = -1;
    int64_t rowcount = -1;
    OwnedRef statement;  // a PyStatement with rows still to fetch
    uint8_t closed = 0;
};

// The payload of Cursor.
struct PyCursor {
    static const ObjectVTable vtable;
    OwnedRef connection;
    std::atomic<int32_t> arraysize{1};
    RawMutex row_factory_lock;
    OwnedRef row_factory;
    OwnedMutex lock;  // guards `has_inner` and `inner`
    bool has_inner = false;
    CursorInner inner;
};

// The held lock of a cursor whose inner record exists and is open.
class CursorGuard {
public:
    CursorGuard() = default;
    explicit CursorGuard(PyCursor* c) : c_(c) {}
    CursorGuard(CursorGuard&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
    CursorGuard(const CursorGuard&) = delete;
    ~CursorGuard() { release(); }
    CursorInner& inner() const { return c_->inner; }
    void release() {
        if (c_) c_->lock.unlock();
        c_ = nullptr;
    }

private:
    PyCursor* c_ = nullptr;
};
// Takes the cursor lock; "Base Cursor.__init__ not called.", "Cannot operate
// on a closed cursor." and, for a take by the thread that holds it already,
// "Recursive use of cursors not allowed.".
CallResult<CursorGuard> lock_cursor_inner(VirtualMachine& vm, PyCursor* c);
// The lock alone (close): the recursion error, else the held lock.
VoidResult lock_cursor_plain(VirtualMachine& vm, PyCursor* c);

struct PyRow {
    static const ObjectVTable vtable;
    OwnedRef data;
    OwnedRef description;
};

struct PyBlob {
    static const ObjectVTable vtable;
    OwnedRef connection;
    RawMutex lock;
    uint32_t open = 0;
    sqlite3_blob* handle = nullptr;
    int32_t offset = 0;
    ~PyBlob();
};

// ---- classes ----------------------------------------------------------------------------
ObjectHeader* connection_class();
ObjectHeader* cursor_class();
ObjectHeader* statement_class();
ObjectHeader* row_class();
ObjectHeader* blob_class();
ObjectHeader* prepare_protocol_class();

// ---- errors (sqlite_errors.cpp) -------------------------------------------------------------
enum class SqErr : uint8_t {
    Warning,
    Error,
    Interface,
    Database,
    Data,
    Operational,
    Integrity,
    Internal,
    Programming,
    NotSupported,
};
ObjectHeader* sq_error_class(VirtualMachine& vm, SqErr which);
PyErr sq_error(VirtualMachine& vm, SqErr which, std::string_view msg);
PyErr sqlite_error_from_handle(VirtualMachine& vm, sqlite3* db);
VoidResult check_sqlite_result(VirtualMachine& vm, sqlite3* db, int rc);
VoidResult exec_sql(VirtualMachine& vm, sqlite3* db, const char* sql);
struct SqCodeName {
    const char* name;
    int value;
};
extern const SqCodeName kErrorCodeNames[];
extern const uint32_t kErrorCodeNameCount;

// ---- shared helpers ------------------------------------------------------------------------
// A NUL-terminated copy of a str's UTF-8 text: ValueError "embedded null
// character"; UnicodeEncodeError for lone surrogates.
CallResult<std::string> sq_cstring(VirtualMachine& vm, ObjectHeader* str);
// A C text from SQLite: null gives None; invalid UTF-8 gives ValueError
// "Invalid UTF-8 codepoint".
ObjResult sq_text_or_none(VirtualMachine& vm, const char* text);
// Like sq_text_or_none but a null pointer is MemoryError "string pointer is null".
ObjResult sq_text_required(VirtualMachine& vm, const char* text);
bool sq_valid_utf8(std::string_view s);
// A signed 32-bit integer from an int instance or through __index__: the
// standard TypeError, OverflowError beyond 32 bits.
CallResult<int32_t> sq_i32(VirtualMachine& vm, ObjectHeader* o);
// Full Unicode upper-casing of UTF-8 text (invalid bytes pass unchanged).
std::string sq_upper(std::string_view s);
// Callback tracebacks: reports `exc` through sys.unraisablehook when enabled.
void sq_report_callback_exception(VirtualMachine& vm, PyErr exc);
extern std::atomic<uint8_t> g_callback_tracebacks;

// The contiguous bytes of an object that offers a buffer, borrowed for the
// record's life. sq_view_bytes: the buffer request's own error, or
// BufferError "underlying buffer is not C-contiguous".
struct SqBytesView {
    PyBuffer view;
    std::string_view bytes;
    bool borrowed = false;
    SqBytesView() = default;
    SqBytesView(const SqBytesView&) = delete;
    ~SqBytesView() {
        if (borrowed) view.end_borrow();
    }
};
VoidResult sq_view_bytes(VirtualMachine& vm, ObjectHeader* obj, SqBytesView& out);

// ---- registries (sqlite_adapt.cpp) ------------------------------------------------------------
ObjectHeader* adapters_registry();
ObjectHeader* converters_registry();
// Binds every placeholder of `st` (the caller holds the statement's lock).
VoidResult bind_parameters(VirtualMachine& vm, sqlite3_stmt* st, ObjectHeader* params);
// The converter registered for `name`, null when none.
ObjResult lookup_converter(VirtualMachine& vm, std::string_view name);
ObjResult mod_register_adapter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult mod_register_converter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult mod_adapt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// ---- statements and cursors (sqlite_cursor.cpp) --------------------------------------------------
// Prepares `sql` on the connection: a Statement object, null for an empty
// text, or the error.
ObjResult prepare_statement(VirtualMachine& vm, ObjectHeader* connection, ObjectHeader* sql);
// A new cursor for a connection shortcut (initialised, with the
// connection's row factory).
OwnedRef new_cursor_for_connection(ObjectHeader* connection);
ObjResult cursor_execute_op(VirtualMachine& vm, ObjectHeader* cursor, ObjectHeader* sql,
                            ObjectHeader* params);
ObjResult cursor_executemany_op(VirtualMachine& vm, ObjectHeader* cursor, ObjectHeader* sql,
                                ObjectHeader* iterator);
ObjResult cursor_executescript_op(VirtualMachine& vm, ObjectHeader* cursor, ObjectHeader* script);

// ---- user functions, collations and hooks (sqlite_functions.cpp) -----------------------------------
ObjResult conn_create_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult conn_create_aggregate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult conn_create_window_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult conn_create_collation(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult conn_set_authorizer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult conn_set_progress_handler(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult conn_set_trace_callback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
// Removes the hooks of a handle that is about to close.
void drop_connection_hooks(PyConnection* c, sqlite3* db);

// ---- blobs (sqlite_blob.cpp) --------------------------------------------------------------------
OwnedRef new_blob_object(OwnedRef connection, sqlite3_blob* handle);

// ---- connections (sqlite_connection.cpp) ------------------------------------------------------
// connect(): the nine constructor arguments, the instance of `factory`.
ObjResult connect_with_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

}  // namespace dz
