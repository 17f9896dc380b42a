// _sqlite3.Connection and PrepareProtocol: opening and closing the
// database, the connection checks, transactions, the properties, limits,
// configuration, interrupt, iterdump, backup and serialisation, and the
// statement shortcuts that hand their work to a new cursor.
#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <optional>
#include <string>

#include "modules/sqlite3/sqlite_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/str_slots.h"

namespace dz {

// sqlite3_close_v2 is used because statements or blobs may outlive the record: SQLite then keeps
// the handle as a zombie until the last of them is finalised, where sqlite3_close would answer
// SQLITE_BUSY and leave it open. After close_connection_handle both open and db are reset, so the
// handle is not closed a second time here.
PyConnection::~PyConnection() {
    if (open && db) sqlite3_close_v2(db);
}

namespace {

// Reports the held references to the collector in two groups, one for each lock that guards them.
// Neither lock is waited for: a group whose lock is taken at that moment goes unvisited in this
// pass.
void connection_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* c = payload_unchecked<PyConnection>(obj);
    if (c->slots_lock.try_lock()) {
        if (c->isolation_level) visit(c->isolation_level.get(), ctx);
        if (c->row_factory) visit(c->row_factory.get(), ctx);
        if (c->text_factory) visit(c->text_factory.get(), ctx);
        c->slots_lock.unlock();
    }
    if (c->handle_lock.try_lock()) {
        if (c->authorizer) visit(c->authorizer.get(), ctx);
        if (c->progress) visit(c->progress.get(), ctx);
        if (c->trace) visit(c->trace.get(), ctx);
        c->handle_lock.unlock();
    }
}

// The reference is moved into out instead of being dropped here, so whatever its release sets off
// happens in the caller, after slots_lock has been given up.
void connection_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* c = payload_unchecked<PyConnection>(obj);
    {
        LockGuard g(c->slots_lock);
        if (c->row_factory) out.push_back(c->row_factory.release());
    }
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyConnection, &connection_traverse, &connection_clear);

// ---- checks --------------------------------------------------------------------------------

VoidResult check_owner_thread(VirtualMachine& vm, PyConnection* c) {
    if (!c->check_same_thread) return {};
    uint64_t owner;
    {
        LockGuard g(c->owner_lock);
        owner = c->owner_thread;
    }
    if (owner != sq_thread_id())
        return sq_error(vm, SqErr::Programming,
                        "SQLite objects created in a thread can only be used in that same thread.");
    return {};
}

// Takes the handle lock first and reads open under it, so the answer cannot change between the
// test and the use. On success the lock stays held and passes to the returned HandleGuard; on
// failure it is released before the error is built. The lock is reentrant, so a thread that
// already holds it can call this again.
CallResult<HandleGuard> lock_open_handle(VirtualMachine& vm, PyConnection* c) {
    c->handle_lock.lock_reentrant();
    if (c->open) return HandleGuard(c);
    c->handle_lock.unlock_reentrant();
    // Both states have no open handle; initialized tells one whose __init__ has not completed from
    // one that was opened and later closed.
    if (!c->initialized.load(std::memory_order_acquire))
        return sq_error(vm, SqErr::Programming, "Base Connection.__init__ not called.");
    return sq_error(vm, SqErr::Programming, "Cannot operate on a closed database.");
}

// The thread test comes before the lock, so a call from the wrong thread fails at once instead of
// waiting for a statement that is running in the owner thread.
CallResult<HandleGuard> check_connection(VirtualMachine& vm, PyConnection* c) {
    DZ_CHECK(check_owner_thread(vm, c));
    return lock_open_handle(vm, c);
}

// Unlike lock_open_handle this raises nothing and keeps no lock, so the answer describes the
// moment of the call. A caller that goes on to use the handle needs lock_open_handle or
// check_connection instead.
bool connection_is_closed(PyConnection* c) {
    c->handle_lock.lock_reentrant();
    bool closed = !c->open;
    c->handle_lock.unlock_reentrant();
    return closed;
}

// Returns a reference of its own, taken under the lock, so a setter in another thread can swap the
// slot while the caller still uses the old value. An empty result means that no factory is set,
// which get_row_factory shows as None.
OwnedRef connection_row_factory(PyConnection* c) {
    LockGuard g(c->slots_lock);
    return c->row_factory.clone();
}
OwnedRef connection_text_factory(PyConnection* c) {
    LockGuard g(c->slots_lock);
    return c->text_factory.clone();
}
// Empty means None, which differs from an empty str: parse_config stores the latter when the
// argument is left out.
OwnedRef connection_isolation_level(PyConnection* c) {
    LockGuard g(c->slots_lock);
    return c->isolation_level.clone();
}
AutocommitMode connection_autocommit(PyConnection* c) {
    LockGuard g(c->autocommit_lock);
    return c->autocommit;
}

namespace {

constexpr uint32_t kM0 = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kM1 = methflags::METHOD | methflags::O;
constexpr uint32_t kMF = methflags::METHOD | methflags::FASTCALL;

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Methods can be reached with a foreign self, for example through the class, so the payload is
// checked here before it is used.
CallResult<PyConnection*> conn_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* c = payload_of<PyConnection>(o)) return c;
    return new_downcast_type_error(vm, connection_class(), o);
}

// ---- busy handler -------------------------------------------------------------------------

// Waits for a locked database up to the connection's timeout in growing
// steps, detached from the interpreter while it sleeps (a plain
// sqlite3_busy_timeout would sleep attached and hold up the collector).
int busy_wait(void* p, int count) {
    static const int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = static_cast<int>(std::size(kDelays));
    auto* c = static_cast<PyConnection*>(p);
    // The limit is read afresh on each call, since conn_init may have stored a new timeout in the
    // record.
    int limit = c->busy_ms.load(std::memory_order_relaxed);
    int waited = 0;
    // SQLite passes just the number of earlier calls for this lock, so the time already waited is
    // rebuilt by adding up the delays those calls used. Past the end of the table the last delay,
    // 100, repeats.
    for (int i = 0; i < count; ++i) waited += kDelays[i < kSteps ? i : kSteps - 1];
    int delay = kDelays[count < kSteps ? count : kSteps - 1];
    // Returning 0 makes SQLite give up with SQLITE_BUSY. With a limit of 0 this happens on the
    // first call, so such a connection does not wait at all.
    if (waited >= limit) return 0;
    // The last sleep is cut to end on the limit. With a limit of 10 the sleeps are 1, 2 and 5; at
    // count 3 the sum is 8, so the delay of 10 becomes 2, and at count 4 the sum is 18 and the
    // wait ends.
    if (waited + delay > limit) delay = limit - waited;
    quiescent_detach();
    sqlite3_sleep(delay);
    quiescent_attach();
    return 1;
}

// ---- transactions ------------------------------------------------------------------------

const char* const kBeginLevels[] = {"", "DEFERRED", "IMMEDIATE", "EXCLUSIVE"};

// Folds just A to Z, so the result does not depend on the locale and the bytes of multibyte
// characters must match exactly.
bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The whole text has to match one of the rows, in either case: "immediate" passes, while
// "IMMEDIATE " with a trailing space raises ValueError. The level is only checked here, so the
// connection keeps the caller's own spelling.
VoidResult check_begin_level(VirtualMachine& vm, ObjectHeader* level) {
    std::string_view t = as_wtf8(level);
    for (const char* row : kBeginLevels)
        if (ascii_equal_ignore_case(t, row)) return {};
    return new_value_error(vm, "isolation_level string must be '', 'DEFERRED', 'IMMEDIATE', or 'EXCLUSIVE'");
}

// True and False are recognised by identity before the integer test, so the int 1 is not taken for
// True. An int in the 32-bit range other than -1 is named by value ("not 1"); other types and
// larger ints are named by their type ("not str", "not int").
CallResult<AutocommitMode> autocommit_arg(VirtualMachine& vm, ObjectHeader* v) {
    if (v == vm.ctx->true_value) return AutocommitMode::Enabled;
    if (v == vm.ctx->false_value) return AutocommitMode::Disabled;
    std::string prefix = "autocommit must be True, False, or sqlite3.LEGACY_TRANSACTION_CONTROL, not ";
    int64_t n;
    if (!is_int(v) || !int_to_i64(v, n) || n < INT32_MIN || n > INT32_MAX)
        return new_value_error(vm, prefix + type_short_name(v->type_obj()));
    if (n == -1) return AutocommitMode::Legacy;
    return new_value_error(vm, prefix + std::to_string(n));
}

// None becomes an empty reference, the form in which the connection stores it. Only the type is
// checked here; the text is left to check_begin_level, which open_database and set_isolation_level
// call.
CallResult<OwnedRef> isolation_level_arg(VirtualMachine& vm, ObjectHeader* v) {
    if (v == vm.ctx->none_value) return OwnedRef();
    if (is_str(v)) return OwnedRef::borrow(v);
    return new_type_error(vm, "isolation_level must be str or None");
}

// COMMIT or ROLLBACK by the mode (the caller holds the handle lock).
VoidResult end_transaction(VirtualMachine& vm, PyConnection* c, sqlite3* db, const char* verb) {
    switch (connection_autocommit(c)) {
        case AutocommitMode::Legacy:
            // In SQLite's terms autocommit on means that no transaction is open. COMMIT or
            // ROLLBACK would then be an SQL error, so without a transaction the call succeeds and
            // does nothing.
            if (!sqlite3_get_autocommit(db)) return exec_sql(vm, db, verb);
            return {};
        case AutocommitMode::Enabled:
            return {};
        case AutocommitMode::Disabled:
            // This mode keeps a transaction open between calls, so the finished one is followed at
            // once by a new BEGIN. If the verb fails, BEGIN is not tried.
            DZ_CHECK(exec_sql(vm, db, verb));
            return exec_sql(vm, db, "BEGIN");
    }
    return {};
}

// The guard from check_connection stays alive across end_transaction, so no other thread can slip
// a statement in between the COMMIT and the BEGIN that may follow it.
VoidResult commit_transaction(VirtualMachine& vm, PyConnection* c) {
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    return end_transaction(vm, c, g.db(), "COMMIT");
}

VoidResult rollback_transaction(VirtualMachine& vm, PyConnection* c) {
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    return end_transaction(vm, c, g.db(), "ROLLBACK");
}

// ---- construction ------------------------------------------------------------------------

struct ConnectionConfig {
    std::string database;  // the path's bytes
    // In seconds; timeout_ms turns it into the milliseconds that busy_wait counts in.
    double timeout = 5.0;
    OwnedRef factory;
    int32_t detect_types = 0;
    OwnedRef isolation_level;  // absent: None
    int32_t cached_statements = 128;
    bool check_same_thread = true;
    bool uri = false;
    AutocommitMode autocommit = AutocommitMode::Legacy;
};

// A str, bytes or os.PathLike path as bytes (a str as its UTF-8 text).
CallResult<std::string> path_arg(VirtualMachine& vm, ObjectHeader* o) {
    OwnedRef p = OwnedRef::borrow(o);
    if (!is_str(o) && !is_bytes(o)) {
        ObjResult r = call_method_by_name(vm, o, "__fspath__", nullptr, 0);
        if (!r.ok()) {
            PyErr e = r.take_err();
            // Only a missing __fspath__ is turned into the TypeError about path types; any other
            // exception raised by the call is passed on unchanged.
            if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
            return new_type_error(vm, "expected str, bytes or os.PathLike object, not " +
                                          type_short_name(o->type_obj()));
        }
        p = r.take();
        // __fspath__ is user code and may return anything, so its result is checked again before
        // it is read as text or bytes.
        if (!is_str(p.get()) && !is_bytes(p.get()))
            return new_type_error(vm, "expected " + type_short_name(o->type_obj()) +
                                          ".__fspath__() to return str or bytes, not " +
                                          type_short_name(p->type_obj()));
    }
    if (is_str(p.get())) {
        DZ_TRY(OwnedRef plain, check_plain_str(vm, p.get()));
        return std::string(as_wtf8(plain.get()));
    }
    return std::string(bytes_view(p.get()));
}

// Binds the nine parameters first and converts them after finish(), so a wrong count or an unknown
// keyword is reported before a value is looked at. d.bound is the number of leading arguments that
// are already bound: they are skipped, and the limits move with them, so with bound 1 the call
// takes 2 to 10 arguments.
CallResult<ConnectionConfig> parse_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 9 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef db_o = b.pos_or_kw("database", true, 1);
    OwnedRef timeout_o = b.pos_or_kw("timeout");
    OwnedRef detect_o = b.pos_or_kw("detect_types");
    OwnedRef iso_o = b.pos_or_kw("isolation_level");
    OwnedRef same_o = b.pos_or_kw("check_same_thread");
    OwnedRef factory_o = b.pos_or_kw("factory");
    OwnedRef cached_o = b.pos_or_kw("cached_statements");
    OwnedRef uri_o = b.pos_or_kw("uri");
    OwnedRef auto_o = b.pos_or_kw("autocommit");
    DZ_CHECK(b.finish());
    ConnectionConfig cfg;
    DZ_TRY(cfg.database, path_arg(vm, db_o.get()));
    if (timeout_o) {
        ObjectHeader* t = timeout_o.get();
        if (is_float(t)) {
            cfg.timeout = float_value(t);
        } else if (is_int(t)) {
            // An int may be too large for a double, so this conversion can fail and its error is
            // passed on.
            DZ_TRY(cfg.timeout, int_payload_to_f64(vm, payload_unchecked<PyInt>(t)->value));
        } else {
            return new_type_error(vm, "unexpected type " + type_short_name(t->type_obj()));
        }
        // timeout_ms clamps by comparison, and a NaN compares false with both ends, so it has to
        // be refused before it gets there. Infinity is accepted and ends up as INT32_MAX
        // milliseconds.
        if (std::isnan(cfg.timeout)) return new_value_error(vm, "Invalid value NaN (not a number)");
    }
    if (detect_o) {
        DZ_TRY(cfg.detect_types, sq_i32(vm, detect_o.get()));
    }
    if (iso_o) {
        DZ_TRY(cfg.isolation_level, isolation_level_arg(vm, iso_o.get()));
    } else {
        // Leaving the argument out is not the same as passing None: the default is an empty str,
        // whereas None leaves the reference empty.
        cfg.isolation_level = OwnedRef::borrow(vm.ctx->empty_str);
    }
    if (same_o) {
        DZ_TRY(cfg.check_same_thread, arg_to_bool(vm, same_o.get()));
    }
    if (factory_o) {
        // Here the factory only has to be a class. That it derives from Connection is checked by
        // connect_with_args, the caller that builds an instance from it.
        if (!object_is_instance_of_type(factory_o.get(), vm.ctx->type_type))
            return new_downcast_type_error(vm, vm.ctx->type_type, factory_o.get());
        cfg.factory = std::move(factory_o);
    } else {
        cfg.factory = OwnedRef::borrow(connection_class());
    }
    if (cached_o) {
        DZ_TRY(cfg.cached_statements, sq_i32(vm, cached_o.get()));
    }
    if (uri_o) {
        DZ_TRY(cfg.uri, arg_to_bool(vm, uri_o.get()));
    }
    if (auto_o) {
        DZ_TRY(cfg.autocommit, autocommit_arg(vm, auto_o.get()));
    }
    return cfg;
}

// Converts seconds to whole milliseconds, dropping the fraction: 5.0 gives 5000 and 0.0015 gives
// 1. The ends are clamped first because casting a double outside the int range is undefined; 1e10
// seconds gives INT32_MAX.
int32_t timeout_ms(double secs) {
    double ms = secs * 1000.0;
    if (ms >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (ms <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(ms);
}

// Returns an open handle that the caller owns. The later steps can still fail after the open, so
// each error path closes the handle before it returns.
CallResult<sqlite3*> open_database(VirtualMachine& vm, const ConnectionConfig& cfg) {
    // SQLite takes a C string, so a path with a null inside would be cut there and a different
    // file would be opened.
    if (cfg.database.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (cfg.uri ? SQLITE_OPEN_URI : 0);
    int rc;
    // Opening may wait on the file system, so the thread is detached from the interpreter for the
    // length of the call. No interpreter object is touched in between: the path is a plain
    // std::string.
    quiescent_detach();
    rc = sqlite3_open_v2(cfg.database.c_str(), &db, flags, nullptr);
    quiescent_attach();
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when the open fails, and the error text lives in
        // it, so the error is built before the close. A null handle means that SQLite had no
        // memory for one; closing null does nothing.
        PyErr e = db ? sqlite_error_from_handle(vm, db) : new_memory_error(vm);
        sqlite3_close_v2(db);
        return e;
    }
    if (cfg.isolation_level) {
        VoidResult ok = check_begin_level(vm, cfg.isolation_level.get());
        if (ok.is_err()) {
            sqlite3_close_v2(db);
            return ok.take_err();
        }
    }
    // Mode Disabled expects an open transaction from the start, and end_transaction later renews
    // it after each commit or rollback.
    if (cfg.autocommit == AutocommitMode::Disabled) {
        VoidResult ok = exec_sql(vm, db, "BEGIN");
        if (ok.is_err()) {
            sqlite3_close_v2(db);
            return ok.take_err();
        }
    }
    return db;
}

// Takes a freshly opened handle into the record (the busy handler points
// at the record, which outlives the handle).
void install_handle(PyConnection* c, sqlite3* db, const ConnectionConfig& cfg) {
    // A negative timeout is raised to 0, which makes busy_wait give up at once. The value is
    // stored before the handler is registered, so the handler finds it from its first call.
    c->busy_ms.store(std::max<int32_t>(0, timeout_ms(cfg.timeout)), std::memory_order_relaxed);
    sqlite3_busy_handler(db, &busy_wait, c);
}

void store_settings(PyConnection* c, ConnectionConfig& cfg) {
    c->detect_types = cfg.detect_types;
    c->check_same_thread = cfg.check_same_thread ? 1 : 0;
    {
        LockGuard g(c->autocommit_lock);
        c->autocommit = cfg.autocommit;
    }
    {
        // The calling thread becomes the owner that check_owner_thread compares with.
        LockGuard g(c->owner_lock);
        c->owner_thread = sq_thread_id();
    }
    // Declared outside the block so that the old level is released after slots_lock is given up;
    // releasing an object under the lock could run code that wants the same lock.
    OwnedRef old;
    {
        LockGuard g(c->slots_lock);
        old = std::move(c->isolation_level);
        c->isolation_level = cfg.isolation_level.clone();
    }
}

// Allocates an instance of `cls` (Connection or a subclass) around a
// handle (null: not opened).
ObjResult alloc_connection(VirtualMachine& vm, ObjectHeader* cls, sqlite3* db, ConnectionConfig& cfg) {
    // From here on the handle belongs to this function, so a class that is refused must also close
    // it.
    VoidResult cls_ok = check_instance_class(vm, cls, connection_class());
    if (cls_ok.is_err()) {
        if (db) sqlite3_close_v2(db);
        return cls_ok.take_err();
    }
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyConnection>(OwnedRef::borrow(cls), std::move(dict));
    auto* c = payload_unchecked<PyConnection>(obj.get());
    // The remaining slots are filled before gc_track, so the collector does not meet a half-built
    // connection. Rows are decoded to str unless the user sets another text_factory.
    c->text_factory = OwnedRef::borrow(vm.ctx->str_type);
    store_settings(c, cfg);
    // No locks are needed for db and open, because the object has not been handed to anyone yet.
    // The initialized flag is stored last.
    if (db) {
        install_handle(c, db, cfg);
        c->db = db;
        c->open = 1;
        c->initialized.store(1, std::memory_order_release);
    }
    gc_track(obj.get());
    return obj;
}

ObjResult conn_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    DZ_TRY(ConnectionConfig cfg, parse_config(vm, args, CallDescription("Connection")));
    sqlite3* db = nullptr;
    // Only Connection itself is opened at this point. A subclass gets its handle when conn_init
    // runs, so one whose __init__ does not call the base method stays without a handle, and its
    // methods answer "Base Connection.__init__ not called."
    if (cls == connection_class()) {
        DZ_TRY(db, open_database(vm, cfg));
    }
    return alloc_connection(vm, cls, db, cfg);
}

// Closes the handle (ROLLBACK first in mode Disabled); the error of that
// ROLLBACK, if any.
VoidResult close_connection_handle(VirtualMachine& vm, PyConnection* c) {
    std::optional<PyErr> err;
    sqlite3* db = nullptr;
    {
        c->handle_lock.lock_reentrant();
        // A connection that is closed already, or was not opened, skips this block and the
        // function succeeds, so closing twice is harmless.
        if (c->open) {
            if (connection_autocommit(c) == AutocommitMode::Disabled && !sqlite3_get_autocommit(c->db))
            {
                // An error of the ROLLBACK is kept and returned at the end, because the handle has
                // to be closed whether or not the ROLLBACK works.
                VoidResult r = exec_sql(vm, c->db, "ROLLBACK");
                if (r.is_err()) err = r.take_err();
            }
            // Here and in conn_init, db and open change with both the handle lock and the
            // interrupt lock held, so holding either one is enough to read db. The order is the
            // handle lock first, then the interrupt lock; taking them the other way round
            // elsewhere could deadlock.
            LockGuard g(c->interrupt_lock);
            db = c->db;
            c->db = nullptr;
            c->open = 0;
        }
        c->handle_lock.unlock_reentrant();
    }
    // The pointer was taken out of the record under the locks, so only this call closes it, and
    // the closing itself runs with neither lock held. The hooks get the raw pointer because c->db
    // is null by now.
    if (db) {
        drop_connection_hooks(c, db);
        sqlite3_close_v2(db);
    }
    if (err) return std::move(*err);
    return {};
}

// Also serves a second __init__ on a live connection. The arguments are parsed before anything is
// changed, so a bad argument leaves the old connection working. After that the old handle is
// closed and a new one is opened in its place.
VoidResult conn_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyConnection * c, conn_self(vm, self));
    DZ_TRY(ConnectionConfig cfg, parse_config(vm, args, CallDescription("Connection")));
    // The flag is down while the handle is replaced, and it tells whether there was an initialised
    // connection to close. If opening the new database fails it stays down, so later calls report
    // that __init__ was not called.
    uint8_t was = c->initialized.exchange(0, std::memory_order_acq_rel);
    // Hold the old factories until the function returns, so they are released outside slots_lock.
    // A new __init__ sets row_factory back to none and text_factory back to str.
    OwnedRef old_rf, old_tf;
    {
        LockGuard g(c->slots_lock);
        old_rf = std::move(c->row_factory);
        old_tf = std::move(c->text_factory);
        c->text_factory = OwnedRef::borrow(vm.ctx->str_type);
    }
    if (was) DZ_CHECK(close_connection_handle(vm, c));
    DZ_TRY(sqlite3 * db, open_database(vm, cfg));
    store_settings(c, cfg);
    sqlite3* stale = nullptr;
    {
        c->handle_lock.lock_reentrant();
        install_handle(c, db, cfg);
        {
            // conn_interrupt reads db under this lock alone, so the swap must be done inside it.
            LockGuard g(c->interrupt_lock);
            // The record can hold an open handle again here if another thread opened one after the
            // close above. It is put aside and closed once the locks are released.
            if (c->open) stale = c->db;
            c->db = db;
            c->open = 1;
        }
        c->initialized.store(1, std::memory_order_release);
        c->handle_lock.unlock_reentrant();
    }
    if (stale) sqlite3_close_v2(stale);
    return {};
}

// ---- methods ------------------------------------------------------------------------------

ObjResult conn_cursor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef factory = b.pos_or_kw("factory");
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    {
        DZ_TRY(HandleGuard g, check_connection(vm, c));
    }
    ObjectHeader* f = factory ? factory.get() : cursor_class();
    ObjectHeader* a[1] = {self.get()};
    DZ_TRY(OwnedRef cur, call_object(vm, f, a, 1));
    // The factory may return anything, so the result is used as a cursor only after its payload
    // has been checked. Subclasses of the cursor class pass.
    auto* pc = payload_of<PyCursor>(cur.get());
    if (!pc)
        return new_type_error(vm, "factory must return a cursor, not " + type_short_name(cur->type_obj()));
    // The connection's row_factory is copied to the cursor at creation, so changing it later does
    // not affect this cursor. If none is set, whatever the factory gave the cursor is kept. The
    // swapped-out value is released after the cursor's lock.
    OwnedRef rf = connection_row_factory(c);
    if (rf) {
        LockGuard g(pc->row_factory_lock);
        std::swap(pc->row_factory, rf);
    }
    return cur;
}

ObjResult conn_blobopen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef self = b.required();
    OwnedRef table = b.str();
    OwnedRef column = b.str();
    OwnedRef row_o = b.required();
    OwnedRef ro_o = b.keyword_only("readonly");
    OwnedRef name_o = b.keyword_only("name");
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    int64_t row;
    // An object that is not an int goes through its index conversion, which can run Python code,
    // so this is done before the handle lock is taken. Row numbers must fit in 64 signed bits.
    if (!is_int(row_o.get())) {
        DZ_TRY(OwnedRef idx, to_index_int(vm, row_o.get()));
        if (!int_to_i64(idx.get(), row)) return new_overflow_error(vm, "Python int too large to convert to C long");
    } else if (!int_to_i64(row_o.get(), row)) {
        return new_overflow_error(vm, "Python int too large to convert to C long");
    }
    bool readonly = false;
    if (ro_o) {
        DZ_TRY(readonly, arg_to_bool(vm, ro_o.get()));
    }
    if (name_o && !is_str(name_o.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name_o.get());
    DZ_TRY(std::string t, sq_cstring(vm, table.get()));
    DZ_TRY(std::string col, sq_cstring(vm, column.get()));
    std::string db_name = "main";
    if (name_o) {
        DZ_TRY(db_name, sq_cstring(vm, name_o.get()));
    }
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    sqlite3_blob* blob = nullptr;
    // The flag is inverted: SQLite's parameter asks for write access, so readonly passes 0. A
    // missing table, column or row is also reported by this call.
    int rc = sqlite3_blob_open(g.db(), db_name.c_str(), t.c_str(), col.c_str(), row, readonly ? 0 : 1, &blob);
    if (rc != SQLITE_OK) return sqlite_error_from_handle(vm, g.db());
    g.release();
    return new_blob_object(std::move(self), blob);
}

ObjResult conn_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    // Only the thread is checked, not whether the handle is open, so close() on a closed
    // connection returns None instead of raising.
    DZ_CHECK(check_owner_thread(vm, c));
    DZ_CHECK(close_connection_handle(vm, c));
    return none(vm);
}

ObjResult conn_commit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_CHECK(commit_transaction(vm, c));
    return none(vm);
}

ObjResult conn_rollback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_CHECK(rollback_transaction(vm, c));
    return none(vm);
}

ObjResult conn_execute(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef sql = b.str();
    OwnedRef params = b.optional();
    DZ_CHECK(b.finish());
    // The call is made for its type check; the record itself is not needed, since the cursor works
    // from self.
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    (void)c;
    OwnedRef cur = new_cursor_for_connection(self.get());
    // If params was left out, a null pointer is passed. The cursor is returned once the statement
    // has run, so on an error it is released and the caller sees just the exception.
    DZ_CHECK(cursor_execute_op(vm, cur.get(), sql.get(), params.get()));
    return cur;
}

ObjResult conn_executemany(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef sql = b.str();
    OwnedRef seq = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    (void)c;
    // The iterator is taken before the cursor is made, so an argument that cannot be iterated
    // fails before any SQL is touched.
    DZ_TRY(OwnedRef it, get_iter(vm, seq.get()));
    OwnedRef cur = new_cursor_for_connection(self.get());
    DZ_CHECK(cursor_executemany_op(vm, cur.get(), sql.get(), it.get()));
    return cur;
}

ObjResult conn_executescript(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef script = b.str();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    (void)c;
    OwnedRef cur = new_cursor_for_connection(self.get());
    DZ_CHECK(cursor_executescript_op(vm, cur.get(), script.get()));
    return cur;
}

// Copies the source database into the "main" database of target, in steps of pages pages with an
// optional callback after each one. The arguments are all checked before the backup object exists;
// from then on each way out must go through sqlite3_backup_finish, which frees it.
ObjResult conn_backup(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef target_o = b.pos_or_kw("target", true, 1);
    OwnedRef pages_o = b.keyword_only("pages");
    OwnedRef progress = b.keyword_only("progress");
    OwnedRef name_o = b.keyword_only("name");
    OwnedRef sleep_o = b.keyword_only("sleep");
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    auto* t = payload_of<PyConnection>(target_o.get());
    if (!t) return new_downcast_type_error(vm, connection_class(), target_o.get());
    int32_t pages = -1;
    if (pages_o) {
        DZ_TRY(pages, sq_i32(vm, pages_o.get()));
    }
    // None for progress or name is treated as if the argument had been left out.
    if (progress && progress.get() == vm.ctx->none_value) progress.reset();
    if (progress && !is_callable(progress.get()))
        return new_type_error(vm, "'" + type_short_name(progress->type_obj()) + "' object is not callable");
    if (name_o && name_o.get() == vm.ctx->none_value) name_o.reset();
    if (name_o && !is_str(name_o.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name_o.get());
    double sleep = 0.25;
    if (sleep_o) {
        if (!is_float(sleep_o.get()))
            return new_type_error(vm, "Expected type 'float' but '" + type_short_name(sleep_o->type_obj()) +
                                          "' found.");
        sleep = float_value(sleep_o.get());
    }
    if (t == c) return new_value_error(vm, "target cannot be the same connection instance");
    // A step of 0 pages copies nothing and still answers SQLITE_OK, so the loop would not end. A
    // negative count copies what is left in one step.
    if (pages == 0) pages = -1;
    std::string src_name = "main";
    if (name_o) {
        DZ_TRY(src_name, sq_cstring(vm, name_o.get()));
    }
    int32_t sleep_ms = timeout_ms(sleep);
    sqlite3_backup* bk = nullptr;
    {
        DZ_TRY(HandleGuard gs, check_connection(vm, c));
        DZ_TRY(HandleGuard gt, check_connection(vm, t));
        // SQLite stores the errors of a backup in the destination handle, which is why a failure
        // is read from gt and not from gs.
        bk = sqlite3_backup_init(gt.db(), "main", gs.db(), src_name.c_str());
        if (!bk) return sqlite_error_from_handle(vm, gt.db());
    }
    for (;;) {
        int rc = sqlite3_backup_step(bk, pages);
        // The callback also sees the last step and the busy ones, since it runs before rc is acted
        // on. For 10 pages in steps of 4 it gets SQLITE_OK with 6 left, SQLITE_OK with 2 left,
        // then SQLITE_DONE with 0 left.
        if (progress) {
            OwnedRef a = new_int_i32(rc), r = new_int_i32(sqlite3_backup_remaining(bk)),
                     p = new_int_i32(sqlite3_backup_pagecount(bk));
            ObjectHeader* argv[3] = {a.get(), r.get(), p.get()};
            ObjResult res = call_object(vm, progress.get(), argv, 3);
            if (!res.ok()) {
                sqlite3_backup_finish(bk);
                return res.take_err();
            }
        }
        // Busy and locked are not final: the step is tried again after the pause, as often as
        // needed. The thread is detached while it sleeps so that it does not hold up the
        // collector.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            quiescent_detach();
            sqlite3_sleep(sleep_ms);
            quiescent_attach();
            continue;
        }
        if (rc == SQLITE_OK) continue;
        break;
    }
    // Finish repeats the error of a failed step, if there was one, so the rc that ended the loop
    // needs no test of its own. The message is then read from the target.
    if (sqlite3_backup_finish(bk) == SQLITE_OK) return none(vm);
    DZ_TRY(HandleGuard gt, check_connection(vm, t));
    return sqlite_error_from_handle(vm, gt.db());
}

// Hands the work to _iterdump in the Python module sqlite3.dump and returns the iterator it gives.
ObjResult conn_iterdump(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    OwnedRef filter = b.keyword_only("filter");
    DZ_CHECK(b.finish());
    if (filter && filter.get() != vm.ctx->none_value && !is_str(filter.get()))
        return new_downcast_type_error(vm, vm.ctx->str_type, filter.get());
    OwnedRef name = new_str("sqlite3.dump");
    OwnedRef attr = new_str("_iterdump");
    std::vector<OwnedRef> from_items;
    from_items.push_back(attr.clone());
    // With a non-empty from list the import returns the module sqlite3.dump itself; without one it
    // would return the package sqlite3, as a plain import statement does.
    OwnedRef fromlist = new_tuple_from_vec(std::move(from_items));
    DZ_TRY(OwnedRef mod, import_module(vm, name.get(), fromlist.get(), 0));
    DZ_TRY(OwnedRef fn, get_attr(vm, mod.get(), intern_str("_iterdump")));
    std::vector<OwnedRef> kw_items;
    kw_items.push_back(new_str("filter"));
    OwnedRef kw = new_tuple_from_vec(std::move(kw_items));
    // Two values are passed but only the first counts as positional; the second is matched with
    // the name "filter" in kw. A filter that was left out is sent as None.
    ObjectHeader* argv[2] = {self.get(), filter ? filter.get() : vm.ctx->none_value};
    return call_object(vm, fn.get(), argv, 1, kw.get());
}

// There is no thread check, because interrupting is meant to be done from another thread while the
// owner is busy in a statement.
ObjResult conn_interrupt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    // The running statement holds the handle lock; the interrupt lock alone
    // keeps close from freeing the handle under this call.
    LockGuard g(c->interrupt_lock);
    if (!c->db) {
        if (!c->initialized.load(std::memory_order_acquire))
            return sq_error(vm, SqErr::Programming, "Base Connection.__init__ not called.");
        return sq_error(vm, SqErr::Programming, "Cannot operate on a closed database.");
    }
    sqlite3_interrupt(c->db);
    return none(vm);
}

ObjResult conn_getlimit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef cat_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(int32_t cat, sq_i32(vm, cat_o.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    // A new limit of -1 changes nothing and just returns the current one. SQLite also answers -1
    // for a category it does not know, which is the error case below.
    int v = sqlite3_limit(g.db(), cat, -1);
    if (v < 0) return sq_error(vm, SqErr::Programming, "'category' is out of bounds");
    return new_int_i32(v);
}

ObjResult conn_setlimit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef cat_o = b.required();
    OwnedRef lim_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(int32_t cat, sq_i32(vm, cat_o.get()));
    DZ_TRY(int32_t lim, sq_i32(vm, lim_o.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    // Returns the previous limit, not the new one. A negative lim only reads, and a value above
    // SQLite's compiled-in maximum is cut to that maximum without an error.
    int v = sqlite3_limit(g.db(), cat, lim);
    if (v < 0) return sq_error(vm, SqErr::Programming, "'category' is out of bounds");
    return new_int_i32(v);
}

// sqlite3_db_config is variadic, so the compiler cannot check what is passed for a given op. The
// two callers pass an int and an int pointer; this test refuses an op outside the range, both ends
// included, before it gets that far.
VoidResult check_config_op(VirtualMachine& vm, int32_t op) {
    if (op < 1002 || op > 1022) return new_value_error(vm, "unknown config 'op': " + std::to_string(op));
    return {};
}

ObjResult conn_getconfig(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef op_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(int32_t op, sq_i32(vm, op_o.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    DZ_CHECK(check_config_op(vm, op));
    int answer = 0;
    // A value of -1 leaves the setting alone and writes its current state to answer.
    int rc = sqlite3_db_config(g.db(), op, -1, &answer);
    DZ_CHECK(check_sqlite_result(vm, g.db(), rc));
    return OwnedRef::borrow(answer ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult conn_setconfig(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef op_o = b.required();
    OwnedRef en_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(int32_t op, sq_i32(vm, op_o.get()));
    bool enable = true;
    if (en_o) {
        DZ_TRY(enable, arg_to_bool(vm, en_o.get()));
    }
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    DZ_CHECK(check_config_op(vm, op));
    int answer = 0;
    int rc = sqlite3_db_config(g.db(), op, enable ? 1 : 0, &answer);
    DZ_CHECK(check_sqlite_result(vm, g.db(), rc));
    // SQLite writes the resulting state to answer, so a setting that did not take, although the
    // call returned SQLITE_OK, is noticed here.
    if ((answer != 0) != enable) return sq_error(vm, SqErr::Operational, "Unable to set config");
    return none(vm);
}

ObjResult conn_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    // Returns the connection itself, without checking that it is open. No transaction is begun by
    // entering the with block.
    return self;
}

ObjResult conn_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef self = b.required();
    OwnedRef t = b.required(), e = b.required(), tb = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    ObjectHeader* none_v = vm.ctx->none_value;
    // The block ended without an exception if all three arguments are None. The transaction is
    // committed or rolled back by the rules of end_transaction; the connection stays open
    // afterwards.
    if (t.get() == none_v && e.get() == none_v && tb.get() == none_v) {
        DZ_CHECK(commit_transaction(vm, c));
    } else {
        DZ_CHECK(rollback_transaction(vm, c));
    }
    // None is false, so an exception raised in the with block goes on to the caller.
    return none(vm);
}

// serialize(*, name="main"): the database as bytes.
ObjResult conn_serialize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    OwnedRef name_o = b.keyword_only("name");
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    if (name_o && !is_str(name_o.get()))
        return new_type_error(vm, "serialize() argument 'name' must be str, not " +
                                      type_short_name(name_o->type_obj()));
    std::string name = "main";
    if (name_o) {
        DZ_TRY(name, sq_cstring(vm, name_o.get()));
    }
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    // SQLite gives a null file name for a schema that is not attached, so this catches a wrong
    // name before serialising.
    if (!sqlite3_db_filename(g.db(), name.c_str()))
        return sq_error(vm, SqErr::Operational, "cannot serialize the database '" + name + "'");
    sqlite3_int64 size = 0;
    // With NOCOPY SQLite returns its own memory if the database already lies in one piece, and
    // null otherwise. That memory is not ours to free and can change with the next statement, so
    // it is copied into the bytes object while the guard is still held.
    unsigned char* data = sqlite3_serialize(g.db(), name.c_str(), &size, SQLITE_SERIALIZE_NOCOPY);
    if (data) return new_bytes(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
    // Without NOCOPY SQLite builds a new image, which belongs to this function and is released
    // with sqlite3_free once it has been copied.
    data = sqlite3_serialize(g.db(), name.c_str(), &size, 0);
    if (!data) {
        // An empty database has no pages at all.
        if (size == 0 || sqlite3_errcode(g.db()) != SQLITE_NOMEM) return OwnedRef::borrow(vm.ctx->empty_bytes);
        return new_memory_error(vm);
    }
    OwnedRef out = new_bytes(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
    sqlite3_free(data);
    return out;
}

// deserialize(data, /, *, name="main"): replaces the database with an image.
ObjResult conn_deserialize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data_o = b.required();
    OwnedRef name_o = b.keyword_only("name");
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    if (name_o && !is_str(name_o.get()))
        return new_type_error(vm, "deserialize() argument 'name' must be str, not " +
                                      type_short_name(name_o->type_obj()));
    std::string name = "main";
    if (name_o) {
        DZ_TRY(name, sq_cstring(vm, name_o.get()));
    }
    ByteArg data;
    // The argument is read before the connection is locked, so a wrong type is reported first.
    DZ_CHECK(data.fill(vm, data_o.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    // The image replaces the whole database, which cannot be done beneath an open transaction. A
    // connection in mode Disabled keeps one open, so it is refused here too.
    if (!sqlite3_get_autocommit(g.db()))
        return sq_error(vm, SqErr::Operational, "cannot deserialize into a database that is in a transaction");
    std::string_view bytes = data.bytes();
    // The buffer must come from SQLite's allocator, because the flags below let SQLite resize and
    // free it. One byte is asked for when the input is empty, since sqlite3_malloc64(0) returns
    // null and would look like a lack of memory.
    auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size() ? bytes.size() : 1));
    if (!buf) return new_memory_error(vm);
    std::memcpy(buf, bytes.data(), bytes.size());
    // FREEONCLOSE hands the buffer over to SQLite, which frees it even if this call fails, so no
    // path below may free it. The two sizes, of the image and of the buffer, are equal; RESIZEABLE
    // lets the buffer grow when rows are added.
    int rc = sqlite3_deserialize(g.db(), name.c_str(), buf, static_cast<sqlite3_int64>(bytes.size()),
                                 static_cast<sqlite3_int64>(bytes.size()),
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    DZ_CHECK(check_sqlite_result(vm, g.db(), rc));
    // An image that is no database fails here rather than at its first use.
    DZ_CHECK(exec_sql(vm, g.db(), "SELECT count(*) FROM sqlite_master"));
    return none(vm);
}

// connection(sql): prepares the statement and returns it unexecuted.
ObjResult conn_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Connection"), 1, 1);
    OwnedRef sql = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self));
    {
        DZ_TRY(HandleGuard g, check_connection(vm, c));
    }
    if (!is_str(sql.get())) return new_downcast_type_error(vm, vm.ctx->str_type, sql.get());
    DZ_TRY(OwnedRef st, prepare_statement(vm, self, sql.get()));
    // prepare_statement can succeed with an empty reference; this becomes None.
    if (!st) return none(vm);
    return st;
}

// ---- properties ---------------------------------------------------------------------------

template <SqErr W>
ObjResult get_error_class(VirtualMachine& vm, ObjectHeader*) {
    return OwnedRef::borrow(sq_error_class(vm, W));
}

ObjResult get_isolation_level(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    OwnedRef v = connection_isolation_level(c);
    return v ? std::move(v) : none(vm);
}

// A str is checked and stored, while None first ends the current transaction through
// commit_transaction. If that fails, as it does on a closed connection, the old level stays.
// Setting a str does not need an open connection.
VoidResult set_isolation_level(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    if (!value) return new_attribute_error(vm, "'isolation_level' attribute cannot be deleted");
    DZ_TRY(OwnedRef level, isolation_level_arg(vm, value));
    if (level) {
        DZ_CHECK(check_begin_level(vm, level.get()));
    } else {
        DZ_CHECK(commit_transaction(vm, c));
    }
    // The guard is declared after level, so it is destroyed first: the old value, now in level, is
    // released after the lock. The setters for text_factory and row_factory below rely on the same
    // order.
    LockGuard g(c->slots_lock);
    std::swap(c->isolation_level, level);
    return {};
}

ObjResult get_total_changes(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    // lock_open_handle is used instead of check_connection, so this property, like in_transaction,
    // can be read from a thread other than the owner.
    DZ_TRY(HandleGuard g, lock_open_handle(vm, c));
    return new_int_i32(sqlite3_total_changes(g.db()));
}

ObjResult get_in_transaction(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    DZ_TRY(HandleGuard g, lock_open_handle(vm, c));
    // SQLite reports autocommit, which is on when no transaction is open, so the answer is turned
    // round.
    return OwnedRef::borrow(sqlite3_get_autocommit(g.db()) ? vm.ctx->false_value : vm.ctx->true_value);
}

ObjResult get_text_factory(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    return connection_text_factory(c);
}

VoidResult set_text_factory(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    DZ_CHECK(require_value(vm, value));
    OwnedRef v = OwnedRef::borrow(value);
    LockGuard g(c->slots_lock);
    std::swap(c->text_factory, v);
    return {};
}

ObjResult get_row_factory(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    OwnedRef v = connection_row_factory(c);
    return v ? std::move(v) : none(vm);
}

VoidResult set_row_factory(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    if (!value) return new_attribute_error(vm, "cannot delete row_factory attribute");
    // None is stored as an empty reference, so conn_cursor can test for a factory without
    // comparing with None.
    OwnedRef v = value == vm.ctx->none_value ? OwnedRef() : OwnedRef::borrow(value);
    LockGuard g(c->slots_lock);
    std::swap(c->row_factory, v);
    return {};
}

// The reverse of autocommit_arg: Legacy gives -1, Enabled True and Disabled False, so a value read
// here can be assigned back.
ObjResult get_autocommit(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    switch (connection_autocommit(c)) {
        case AutocommitMode::Legacy:
            return new_int_i32(-1);
        case AutocommitMode::Enabled:
            return OwnedRef::borrow(vm.ctx->true_value);
        case AutocommitMode::Disabled:
            break;
    }
    return OwnedRef::borrow(vm.ctx->false_value);
}

// Brings the open transaction into line with the new mode. Enabled commits one that is open,
// Disabled begins one if there is none, and Legacy leaves things as they are. The handle guard is
// held throughout, so no other thread's statement runs between the change of mode and the COMMIT
// or BEGIN.
VoidResult set_autocommit(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    DZ_TRY(PyConnection * c, conn_self(vm, o));
    DZ_CHECK(require_value(vm, value));
    DZ_TRY(AutocommitMode mode, autocommit_arg(vm, value));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    {
        LockGuard a(c->autocommit_lock);
        c->autocommit = mode;
    }
    if (mode == AutocommitMode::Enabled && !sqlite3_get_autocommit(g.db())) return exec_sql(vm, g.db(), "COMMIT");
    if (mode == AutocommitMode::Disabled && sqlite3_get_autocommit(g.db())) return exec_sql(vm, g.db(), "BEGIN");
    return {};
}

// The texts follow CPython's docstring form, in which the part before the "--" line is the call
// signature. The functions above bind and count their own arguments through ArgBinder, so a change
// to a parameter has to be made there as well as in its row here.
const PyMethodDef kConnectionMethods[] = {
    {"cursor", &conn_cursor, kM1, "cursor($self, args, /)\n--\n\n"},
    {"blobopen", &conn_blobopen, kM1, "blobopen($self, args, /)\n--\n\n"},
    {"close", &conn_close, kM0, "close($self, /)\n--\n\n"},
    {"commit", &conn_commit, kM0, "commit($self, /)\n--\n\n"},
    {"rollback", &conn_rollback, kM0, "rollback($self, /)\n--\n\n"},
    {"execute", &conn_execute, kMF, "execute($self, sql, parameters, /)\n--\n\n"},
    {"executemany", &conn_executemany, kMF, "executemany($self, sql, seq_of_params, /)\n--\n\n"},
    {"executescript", &conn_executescript, kM1, "executescript($self, script, /)\n--\n\n"},
    {"backup", &conn_backup, kM1, "backup($self, args, /)\n--\n\n"},
    {"create_function", &conn_create_function, kM1, "create_function($self, args, /)\n--\n\n"},
    {"create_aggregate", &conn_create_aggregate, kM1, "create_aggregate($self, args, /)\n--\n\n"},
    {"create_collation", &conn_create_collation, kMF, "create_collation($self, name, callable, /)\n--\n\n"},
    {"create_window_function", &conn_create_window_function, kMF,
     "create_window_function($self, name, narg, aggregate_class, /)\n--\n\n"},
    {"set_authorizer", &conn_set_authorizer, kM1, "set_authorizer($self, callable, /)\n--\n\n"},
    {"set_trace_callback", &conn_set_trace_callback, kM1, "set_trace_callback($self, callable, /)\n--\n\n"},
    {"set_progress_handler", &conn_set_progress_handler, kMF,
     "set_progress_handler($self, callable, n, /)\n--\n\n"},
    {"iterdump", &conn_iterdump, kM1, "iterdump($self, args, /)\n--\n\n"},
    {"interrupt", &conn_interrupt, kM0, "interrupt($self, /)\n--\n\n"},
    {"getlimit", &conn_getlimit, kM1, "getlimit($self, category, /)\n--\n\n"},
    {"setlimit", &conn_setlimit, kMF, "setlimit($self, category, limit, /)\n--\n\n"},
    {"setconfig", &conn_setconfig, kMF, "setconfig($self, op, enable, /)\n--\n\n"},
    {"getconfig", &conn_getconfig, kM1, "getconfig($self, op, /)\n--\n\n"},
    {"__enter__", &conn_enter, kM0, "__enter__($self, /)\n--\n\n"},
    {"__exit__", &conn_exit, kMF, "__exit__($self, cls, exc, tb, /)\n--\n\n"},
    {"serialize", &conn_serialize, kMF | methflags::KEYWORDS, "serialize($self, /, *, name='main')\n--\n\n"},
    {"deserialize", &conn_deserialize, kMF | methflags::KEYWORDS,
     "deserialize($self, data, /, *, name='main')\n--\n\n"},
};

ObjectHeader* make_connection_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_sqlite3.Connection";
    rec.doc = "SQLite database connection object.";
    // BASETYPE is what allows subclasses, which conn_new and connect_with_args provide for.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyConnection);
    rec.tp_new = &conn_new;
    rec.tp_init = &conn_init;
    rec.tp_call = &conn_call;
    rec.methods = kConnectionMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kConnectionMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The error classes are added without a setter, so they are read-only on a connection. The
    // properties are added before finish_type_init completes the class.
    add_property(cls, "InterfaceError", &get_error_class<SqErr::Interface>);
    add_property(cls, "NotSupportedError", &get_error_class<SqErr::NotSupported>);
    add_property(cls, "isolation_level", &get_isolation_level, &set_isolation_level);
    add_property(cls, "Warning", &get_error_class<SqErr::Warning>);
    add_property(cls, "total_changes", &get_total_changes);
    add_property(cls, "ProgrammingError", &get_error_class<SqErr::Programming>);
    add_property(cls, "in_transaction", &get_in_transaction);
    add_property(cls, "OperationalError", &get_error_class<SqErr::Operational>);
    add_property(cls, "Error", &get_error_class<SqErr::Error>);
    add_property(cls, "text_factory", &get_text_factory, &set_text_factory);
    add_property(cls, "IntegrityError", &get_error_class<SqErr::Integrity>);
    add_property(cls, "autocommit", &get_autocommit, &set_autocommit);
    add_property(cls, "DataError", &get_error_class<SqErr::Data>);
    add_property(cls, "InternalError", &get_error_class<SqErr::Internal>);
    add_property(cls, "DatabaseError", &get_error_class<SqErr::Database>);
    add_property(cls, "row_factory", &get_row_factory, &set_row_factory);
    finish_type_init(cls, "_sqlite3");
    return cls;
}

ObjectHeader* make_prepare_protocol_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_sqlite3.PrepareProtocol";
    rec.doc = "PEP 246 style object adaption protocol type.";
    // Without BASETYPE the class cannot be subclassed. It has no methods and no data of its own.
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = 0;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_sqlite3");
    return cls;
}

}  // namespace

// The class is built on the first call, and C++ makes other threads wait until that is done.
// make_connection_class must therefore not call connection_class itself, since entering the same
// initialisation again is undefined.
ObjectHeader* connection_class() {
    static ObjectHeader* const cls = make_connection_class();
    return cls;
}

ObjectHeader* prepare_protocol_class() {
    static ObjectHeader* const cls = make_prepare_protocol_class();
    return cls;
}

// Builds a connection from the arguments of a connect call, with the class given by factory. The
// factory is checked before the database is opened, so a wrong class leaves no handle behind.
ObjResult connect_with_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(ConnectionConfig cfg, parse_config(vm, args, d));
    if (!object_is_instance_of_type(cfg.factory.get(), vm.ctx->type_type) ||
        !type_mro_contains(cfg.factory.get(), connection_class()))
        return new_type_error(vm, type_short_name(cfg.factory.get()) + " is not a subtype of Connection");
    DZ_TRY(sqlite3 * db, open_database(vm, cfg));
    OwnedRef factory = cfg.factory.clone();
    // The handle now belongs to alloc_connection, which stores it in the new object or closes it
    // on failure.
    return alloc_connection(vm, factory.get(), db, cfg);
}

}  // namespace dz
