// Statements and cursors: preparing SQL (sqlite3.Statement), the
// _sqlite3.Cursor class with execute, executemany and executescript, and
// fetching rows with their conversion by storage class, text factory and
// registered converters.
#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <string>

#include "modules/sqlite3/sqlite_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"
#include "types/text/str_slots.h"
#include "types/text/wtf8.h"

namespace dz {

// Finalised under the connection's handle lock, like every other SQLite
// call on it: SQLite takes its own connection mutex inside, which a thread
// running a user function of the connection holds while it stops with the
// world. Waiting for that mutex attached would keep the world from
// stopping; a wait for the handle lock lets it stop.
PyStatement::~PyStatement() {
    if (!st) return;
    // The members are destroyed only after this body has run, so the statement's own reference
    // still keeps the connection, and with it the handle lock, in existence here.
    auto* c = connection ? payload_unchecked<PyConnection>(connection.get()) : nullptr;
    // The reentrant form is needed because reset_and_drop lets go of its reference while it
    // already holds this lock, so the destructor can run inside that hold.
    if (c) c->handle_lock.lock_reentrant();
    sqlite3_finalize(st);
    if (c) c->handle_lock.unlock_reentrant();
}

namespace {
// The connection reference is reported, so that a cycle through a cursor
// holding a statement and its connection is found; it is never replaced.
void statement_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* s = payload_unchecked<PyStatement>(obj);
    if (s->connection) visit(s->connection.get(), ctx);
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyStatement, &statement_traverse, nullptr);

namespace {

// The connection is reported without a lock since it is set when the cursor is made and not
// replaced afterwards. The fields in `inner` change during execute and fetch, so they are read
// only under the cursor lock.
void cursor_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* c = payload_unchecked<PyCursor>(obj);
    if (c->connection) visit(c->connection.get(), ctx);
    // A traversal must not wait for a cursor that is in the middle of an execute or fetch. When
    // the lock is taken, only the connection is reported.
    if (!c->lock.try_lock()) return;
    CursorInner& in = c->inner;
    if (in.description) visit(in.description.get(), ctx);
    for (const OwnedRef& conv : in.row_cast_map)
        if (conv) visit(conv.get(), ctx);
    if (in.statement) visit(in.statement.get(), ctx);
    c->lock.unlock();
}

// Hands the references over to `out` with release() instead of dropping them here, so no
// destructor of a converter or a description runs under the cursor's locks. The connection and the
// statement stay in place.
void cursor_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* c = payload_unchecked<PyCursor>(obj);
    if (c->lock.try_lock()) {
        CursorInner& in = c->inner;
        if (in.description) out.push_back(in.description.release());
        for (OwnedRef& conv : in.row_cast_map)
            if (conv) out.push_back(conv.release());
        // The entries are already empty after release(). Clearing the vector also removes the
        // slots, and next_row copes with that because it checks the index against the map's size.
        in.row_cast_map.clear();
        c->lock.unlock();
    }
    // The row factory has a lock of its own and is released even when the cursor lock above was
    // busy.
    LockGuard g(c->row_factory_lock);
    if (c->row_factory) out.push_back(c->row_factory.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyCursor, &cursor_traverse, &cursor_clear);

// On success the cursor lock stays held and passes to the returned guard; on the two failures
// below it is unlocked by hand, since no guard exists yet. Operations that need an initialised and
// open cursor enter through here.
CallResult<CursorGuard> lock_cursor_inner(VirtualMachine& vm, PyCursor* c) {
    DZ_CHECK(lock_cursor_plain(vm, c));
    // has_inner is set by cursor_init and new_cursor_for_connection, but not by cursor_new. A
    // subclass whose __init__ does not call the base one therefore ends up here.
    if (!c->has_inner) {
        c->lock.unlock();
        return sq_error(vm, SqErr::Programming, "Base Cursor.__init__ not called.");
    }
    if (c->inner.closed) {
        c->lock.unlock();
        return sq_error(vm, SqErr::Programming, "Cannot operate on a closed cursor.");
    }
    return CursorGuard(c);
}

// Returns with the lock held and without a guard, so the caller must unlock on each of its paths.
// It checks neither has_inner nor closed, which is why cursor_init and cur_close can use it.
VoidResult lock_cursor_plain(VirtualMachine& vm, PyCursor* c) {
    // A callback that SQLite runs while this thread executes or fetches on
    // the cursor (a user function, a converter, an adapter) must not use
    // the same cursor: its statement is in the middle of a step.
    if (c->lock.held_by_me()) return sq_error(vm, SqErr::Programming, "Recursive use of cursors not allowed.");
    c->lock.lock();
    return {};
}

namespace {

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

CallResult<PyCursor*> cursor_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* c = payload_of<PyCursor>(o)) return c;
    return new_downcast_type_error(vm, cursor_class(), o);
}

// Resets a statement under the connection's handle lock and its own, and
// drops the reference with the handle lock still held. SQLite takes its
// own connection mutex inside, and a thread running a user function of the
// connection holds that mutex while it stops with the world: a thread that
// waited for it here would wait attached and keep the world from stopping,
// where a wait for the handle lock lets it stop.
void reset_and_drop(PyConnection* conn, OwnedRef st) {
    // Callers pass the cursor's statement without testing it, so an empty reference is a normal
    // case and does nothing.
    if (!st) return;
    auto* s = payload_unchecked<PyStatement>(st.get());
    conn->handle_lock.lock_reentrant();
    {
        // The block ends before st.reset() because dropping the last reference destroys the
        // PyStatement together with this lock, which must not be held by a guard at that moment.
        LockGuard g(s->lock);
        sqlite3_reset(s->st);
    }
    // This may run the PyStatement destructor, which takes the handle lock a second time on this
    // thread.
    st.reset();
    conn->handle_lock.unlock_reentrant();
}

// The rest of `text` after white space and comments, or npos when nothing
// else remains.
size_t skip_space_and_comments(std::string_view text, size_t i) {
    while (i < text.size()) {
        char ch = text[i];
        if (ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r' || ch == ' ') {
            ++i;
        } else if (ch == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            // A line comment without a newline runs to the end of the text, so nothing remains
            // after it.
            size_t nl = text.find('\n', i + 2);
            if (nl == std::string_view::npos) return std::string_view::npos;
            // Leaves i on the newline itself, which the next turn skips as white space.
            i = nl;
        } else if (ch == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return std::string_view::npos;
            i = end + 2;
        } else {
            // For "select 1; select 2" and a start at 9, just behind the semicolon, the space is
            // skipped and 10 is returned, the start of the second statement. For "select 1; --
            // done" the same start gives npos.
            return i;
        }
    }
    return std::string_view::npos;
}

// `word` must be in lower case, since only the text is folded, and only its ASCII letters. `at`
// must not exceed the size of the text, or the unsigned subtraction would wrap.
bool prefix_ci(std::string_view text, size_t at, const char* word, size_t n) {
    if (text.size() - at < n) return false;
    for (size_t k = 0; k < n; ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != word[k]) return false;
    }
    return true;
}

uint8_t classify_dml(std::string_view text) {
    size_t at = skip_space_and_comments(text, 0);
    if (at == std::string_view::npos || text.size() - at < 6) return 0;
    if (prefix_ci(text, at, "insert", 6) || prefix_ci(text, at, "update", 6) || prefix_ci(text, at, "delete", 6))
        return 1;
    if (text.size() - at == 6) return 0;
    return prefix_ci(text, at, "replace", 7) ? 1 : 0;
}

}  // namespace

ObjResult prepare_statement(VirtualMachine& vm, ObjectHeader* connection, ObjectHeader* sql) {
    auto* c = payload_unchecked<PyConnection>(connection);
    std::string_view text = as_wtf8(sql);
    // The text is compiled as a C string below, so SQLite would stop at the first null character
    // and silently ignore what follows it.
    if (text.find('\0') != std::string_view::npos)
        return sq_error(vm, SqErr::Programming, "statement contains a null character.");
    // A str with lone surrogates is no SQL text.
    DZ_TRY(OwnedRef plain, check_plain_str(vm, sql));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    sqlite3* db = g.db();
    // A limit argument of -1 reads the current limit without changing it. The comparison is in
    // bytes, not characters.
    if (text.size() > static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, -1)))
        return sq_error(vm, SqErr::Data, "query string is too large");
    // The handle lock stays held over the compilation, so a close from
    // another thread cannot overlap it (the authorizer runs under it).
    std::string copy(text);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, copy.c_str(), -1, &st, &tail);
    if (rc != SQLITE_OK) return sqlite_error_from_handle(vm, db);
    // SQLITE_OK with a null statement means the text held only space or comments. The empty
    // reference tells execute and executemany that there is nothing to run, which is not an error.
    if (!st) return OwnedRef();
    // `tail` points into `copy`, not into `text`, so the offset is taken from the copy's start.
    size_t tail_at = static_cast<size_t>(tail - copy.c_str());
    // Trailing space and comments are accepted after the first statement; anything else, even a
    // second semicolon, is refused.
    if (skip_space_and_comments(copy, tail_at) != std::string_view::npos) {
        // No PyStatement owns the handle yet, so it has to be finalised by hand before the error
        // is returned.
        sqlite3_finalize(st);
        return sq_error(vm, SqErr::Programming, "You can only execute one statement at a time.");
    }
    g.release();
    OwnedRef obj = alloc_emplace<PyStatement>(OwnedRef::borrow(statement_class()));
    auto* s = payload_unchecked<PyStatement>(obj.get());
    s->st = st;
    s->connection = OwnedRef::borrow(connection);
    s->is_dml = classify_dml(text);
    // Tracking comes last, so that a traversal finds the connection field already filled.
    gc_track(obj.get());
    return obj;
}

namespace {

// ---- description and converters -----------------------------------------------------------

ObjResult build_description(VirtualMachine& vm, sqlite3_stmt* st, int32_t detect_types) {
    int n = sqlite3_column_count(st);
    // A statement without result columns, such as a plain INSERT, gives an empty reference, which
    // get_description turns into None.
    if (n == 0) return OwnedRef();
    std::vector<OwnedRef> cols;
    cols.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const char* raw = sqlite3_column_name(st, i);
        if (!raw) return new_exception_msg(vm, vm.ctx->exc_MemoryError, "string pointer is null");
        std::string_view name(raw);
        if (!sq_valid_utf8(name)) return new_value_error(vm, "Invalid UTF-8 codepoint");
        // With bit 2 set a column name may carry a converter name in brackets, which is cut off
        // here. "when [timestamp]" is cut at index 5 to "when " and then loses its one trailing
        // space; further spaces would stay. Without the bit the name is kept whole.
        if (detect_types & 2) {
            size_t br = name.find('[');
            if (br != std::string_view::npos) {
                name = name.substr(0, br);
                if (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            }
        }
        std::vector<OwnedRef> entry;
        entry.push_back(new_str(name));
        // DB-API asks for seven items per column; only the name is given and the other six are
        // None.
        for (int k = 0; k < 6; ++k) entry.push_back(none(vm));
        cols.push_back(new_tuple_from_vec(std::move(entry)));
    }
    return new_tuple_from_vec(std::move(cols));
}

// Builds one slot per column, empty where no converter applies. The bracketed column name (bit 2)
// is tried before the declared type (bit 1), so it wins when both would match. With detect_types 0
// the map has no slots at all, and next_row reads every column by its storage class.
CallResult<std::vector<OwnedRef>> build_row_cast_map(VirtualMachine& vm, sqlite3_stmt* st, int32_t detect_types) {
    std::vector<OwnedRef> map;
    if (!detect_types) return map;
    int n = sqlite3_column_count(st);
    map.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (detect_types & 2) {
            const char* raw = sqlite3_column_name(st, i);
            if (!raw) return new_exception_msg(vm, vm.ctx->exc_MemoryError, "string pointer is null");
            std::string_view name(raw);
            if (!sq_valid_utf8(name)) return new_value_error(vm, "Invalid UTF-8 codepoint");
            std::string key;
            size_t open = name.find('[');
            if (open != std::string_view::npos) {
                std::string_view rest = name.substr(open + 1);
                size_t close = rest.find(']');
                // "d [date]" gives the key DATE. If the closing bracket is missing, the whole rest
                // of the name is used.
                key = sq_upper(close == std::string_view::npos ? rest : rest.substr(0, close));
            }
            DZ_TRY(OwnedRef conv, lookup_converter(vm, key));
            if (conv) {
                map[static_cast<size_t>(i)] = std::move(conv);
                // A converter found by name settles the column, so the declared type is not looked
                // at.
                continue;
            }
        }
        if (detect_types & 1) {
            const char* decl = sqlite3_column_decltype(st, i);
            // SQLite reports no declared type for an expression such as count(*), so such a column
            // keeps its empty slot.
            if (!decl) continue;
            std::string_view type(decl);
            if (!sq_valid_utf8(type)) return new_value_error(vm, "Invalid UTF-8 codepoint");
            // Only the first word of the type counts: "VARCHAR(20)" becomes "VARCHAR" and
            // "unsigned big int" becomes "unsigned".
            size_t cut = type.find_first_of(" (");
            if (cut != std::string_view::npos) type = type.substr(0, cut);
            DZ_TRY(OwnedRef conv, lookup_converter(vm, type));
            map[static_cast<size_t>(i)] = std::move(conv);
        }
    }
    return map;
}

// ---- fetching ---------------------------------------------------------------------------

ObjResult undecodable_text(VirtualMachine& vm, sqlite3_stmt* st, int i, std::string_view bytes) {
    const char* raw = sqlite3_column_name(st, i);
    // The column name may itself be missing or badly encoded, so it is checked before it goes into
    // the message and replaced by "?" if needed.
    std::string name = raw && sq_valid_utf8(raw) ? std::string(raw) : std::string("?");
    return sq_error(vm, SqErr::Operational,
                    "Could not decode to UTF-8 column '" + name + "' with text '" + utf8_replace_invalid(bytes) + "'");
}

// The bytes of a column (copied), or the out-of-memory error.
CallResult<std::string_view> column_bytes(VirtualMachine& vm, sqlite3* db, const void* p, int n) {
    // SQLite returns a null pointer both for a zero-length blob and when it runs out of memory.
    // Only the error code tells the two apart; the first gives an empty view.
    if (!p) {
        if (sqlite3_errcode(db) == SQLITE_NOMEM)
            return new_exception_msg(vm, vm.ctx->exc_MemoryError, "sqlite out of memory");
        return std::string_view();
    }
    if (n < 0) return new_system_error(vm, "negative size with ptr");
    // The view refers to SQLite's own buffer, which is good only until the statement is stepped or
    // reset or the column is converted. Callers have to build their object from it before that.
    return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
}

// Chooses the Python value by the storage class of this particular value, not by the column's
// declared type, so the same column can give an int in one row and a str in the next.
ObjResult column_value(VirtualMachine& vm, sqlite3* db, sqlite3_stmt* st, int i, ObjectHeader* text_factory) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            return int_from_i64(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT:
            return new_float(sqlite3_column_double(st, i));
        case SQLITE_TEXT: {
            const unsigned char* p = sqlite3_column_text(st, i);
            // The text is requested before its length, because sqlite3_column_text may convert the
            // value and sqlite3_column_bytes then counts the converted form.
            DZ_TRY(std::string_view t, column_bytes(vm, db, p, sqlite3_column_bytes(st, i)));
            // Only the plain str factory requires valid UTF-8. The other factories get the raw
            // bytes and decide for themselves.
            if (text_factory == vm.ctx->str_type) {
                if (!sq_valid_utf8(t)) return undecodable_text(vm, st, i, t);
                return new_str(t);
            }
            if (text_factory == vm.ctx->bytes_type) return new_bytes(std::string(t));
            if (text_factory == vm.ctx->bytearray_type) {
                OwnedRef b = new_bytes(std::string(t));
                return call_one_arg(vm, vm.ctx->bytearray_type, b.get());
            }
            OwnedRef b = new_bytes(std::string(t));
            // This runs user code while next_row holds the cursor lock; if that code uses the same
            // cursor, lock_cursor_plain answers with the recursive use error.
            return call_one_arg(vm, text_factory, b.get());
        }
        case SQLITE_BLOB: {
            const void* p = sqlite3_column_blob(st, i);
            DZ_TRY(std::string_view t, column_bytes(vm, db, p, sqlite3_column_bytes(st, i)));
            return new_bytes(std::string(t));
        }
        // SQLITE_NULL is the remaining storage class and becomes None.
        default:
            return none(vm);
    }
}

// The shared step of every fetch: the pending row (converted), null when
// there is none.
ObjResult next_row(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyCursor * c, cursor_self(vm, self));
    auto* conn = payload_unchecked<PyConnection>(c->connection.get());
    if (connection_is_closed(conn)) {
        OwnedRef held;
        DZ_CHECK(lock_cursor_plain(vm, c));
        // With the database closed, the statement is only moved out under the cursor lock; it is
        // reset and dropped after the unlock. A cursor that was never initialised skips this and
        // still gets the closed database error.
        if (c->has_inner) held = std::move(c->inner.statement);
        c->lock.unlock();
        reset_and_drop(conn, std::move(held));
        return sq_error(vm, SqErr::Programming, "Cannot operate on a closed database.");
    }
    OwnedRef row;
    OwnedRef finished;  // a statement run to its end, freed after the locks
    {
        DZ_TRY(CursorGuard cg, lock_cursor_inner(vm, c));
        CursorInner& in = cg.inner();
        // No statement means the last one gave no rows or has been read to its end. The null
        // result ends the iteration.
        if (!in.statement) return OwnedRef();
        auto* s = payload_unchecked<PyStatement>(in.statement.get());
        LockGuard sg(s->lock);
        DZ_TRY(HandleGuard hg, check_connection(vm, conn));
        sqlite3_stmt* st = s->st;
        sqlite3* db = hg.db();
        // The factory is read once and held by a reference for the whole row, so a converter that
        // changes the connection's text_factory affects the next row and cannot free the one in
        // use.
        OwnedRef text_factory = connection_text_factory(conn);
        // The statement already stands on the row to be returned. With two result rows, execute
        // steps to row 1; the first fetch reads row 1 and steps to row 2; the second reads row 2,
        // steps to the end and gives up the statement; the third finds no statement and returns
        // null.
        int n = sqlite3_data_count(st);
        std::vector<OwnedRef> values;
        values.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The map has no slots when detect_types is 0, so the index is checked before it is
            // used.
            ObjectHeader* conv = static_cast<size_t>(i) < in.row_cast_map.size()
                                     ? in.row_cast_map[static_cast<size_t>(i)].get()
                                     : nullptr;
            if (conv) {
                const void* p = sqlite3_column_blob(st, i);
                // A NULL value does not reach the converter and becomes None. The same holds for a
                // zero-length blob, for which SQLite also gives a null pointer.
                if (!p) {
                    values.push_back(none(vm));
                    continue;
                }
                OwnedRef raw = new_bytes(
                    std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, i))));
                DZ_TRY(OwnedRef v, call_one_arg(vm, conv, raw.get()));
                values.push_back(std::move(v));
            } else {
                DZ_TRY(OwnedRef v, column_value(vm, db, st, i, text_factory.get()));
                values.push_back(std::move(v));
            }
        }
        // Stepping invalidates the column buffers, so it happens only after all values of the
        // current row have been converted.
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) {
            sqlite3_reset(st);
            // A DML statement that returns rows, such as INSERT ... RETURNING, had its count left
            // at 0 by execute. The real number is taken here, when it has run to its end.
            if (s->is_dml) in.rowcount = sqlite3_changes(db);
            // Moving the reference out keeps the PyStatement, and the lock inside it that `sg`
            // holds, in existence until the block has ended.
            finished = std::move(in.statement);
        } else if (rc != SQLITE_ROW) {
            return sqlite_error_from_handle(vm, db);
        }
        row = new_tuple_from_vec(std::move(values));
    }
    OwnedRef rf;
    {
        // The factory is copied under its lock and called without it. The cursor lock is free by
        // then as well, so the factory may use the cursor or replace its row_factory.
        LockGuard g(c->row_factory_lock);
        rf = c->row_factory.clone();
    }
    if (!rf) return row;
    // The factory receives the cursor and the finished tuple, and its result takes the place of
    // the tuple.
    ObjectHeader* a[2] = {self, row.get()};
    return call_object(vm, rf.get(), a, 2);
}

ObjResult cursor_iternext(VirtualMachine& vm, ObjectHeader* self) { return next_row(vm, self); }

ObjResult cursor_iter(VirtualMachine&, ObjectHeader* self) { return OwnedRef::borrow(self); }

ObjResult cur_fetchone(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef row, next_row(vm, self.get()));
    // next_row marks the end with a null reference, which must not reach Python code; fetchone
    // reports it as None.
    return row ? std::move(row) : none(vm);
}

ObjResult cur_fetchmany(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size_o = b.pos_or_kw("size");
    DZ_CHECK(b.finish());
    DZ_TRY(PyCursor * c, cursor_self(vm, self.get()));
    // Without an argument the cursor's arraysize gives the number of rows. It is read atomically,
    // so the cursor lock is not needed here.
    int32_t size = c->arraysize.load(std::memory_order_relaxed);
    if (size_o) {
        DZ_TRY(size, sq_i32(vm, size_o.get()));
    }
    // Zero is allowed and gives an empty list without touching the statement.
    if (size < 0) return new_value_error(vm, "fetchmany may not be negative");
    OwnedRef list = new_list_object({});
    for (int32_t k = 0; k < size; ++k) {
        DZ_TRY(OwnedRef row, next_row(vm, self.get()));
        // Fewer rows than asked for is no error: with size 10 and 3 rows left, the list has 3
        // items. If a fetch fails, the rows collected so far are lost with the list.
        if (!row) break;
        DZ_CHECK(list_append_checked(vm, *list_payload(list.get()), std::move(row)));
    }
    return list;
}

ObjResult cur_fetchall(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    OwnedRef list = new_list_object({});
    // Each turn takes and releases the cursor lock anew inside next_row, so the lock is not held
    // over the whole result.
    for (;;) {
        DZ_TRY(OwnedRef row, next_row(vm, self.get()));
        if (!row) break;
        DZ_CHECK(list_append_checked(vm, *list_payload(list.get()), std::move(row)));
    }
    return list;
}

// ---- execution -------------------------------------------------------------------------

bool needs_implicit_begin(PyConnection* conn, sqlite3* db, OwnedRef& level) {
    // A zero here means that a transaction is already open, and SQLite refuses a BEGIN inside
    // another one.
    if (!sqlite3_get_autocommit(db)) return false;
    // In the other autocommit modes a DML statement does not open a transaction by itself.
    if (connection_autocommit(conn) != AutocommitMode::Legacy) return false;
    // `level` also carries the result: it is left empty when there is no isolation level, which
    // means no BEGIN, and otherwise it keeps the text referenced until begin_implicit has used it.
    level = connection_isolation_level(conn);
    return static_cast<bool>(level);
}

// The level is appended as it stands, so "IMMEDIATE" runs "BEGIN IMMEDIATE". The caller must hold
// the connection's handle.
VoidResult begin_implicit(VirtualMachine& vm, sqlite3* db, ObjectHeader* level) {
    std::string sql = "BEGIN ";
    sql += as_wtf8(level);
    return check_sqlite_result(vm, db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}

}  // namespace

// Runs one statement with the cursor locked from start to end: drop the old statement, compile,
// open a transaction if needed, bind, and take the first step. Any row found by that step is left
// on the statement for next_row.
ObjResult cursor_execute_op(VirtualMachine& vm, ObjectHeader* cursor, ObjectHeader* sql, ObjectHeader* params) {
    auto* c = payload_unchecked<PyCursor>(cursor);
    auto* conn = payload_unchecked<PyConnection>(c->connection.get());
    DZ_TRY(CursorGuard cg, lock_cursor_inner(vm, c));
    CursorInner& in = cg.inner();
    // The previous result is given up before the new text is compiled, so its remaining rows are
    // gone even if the new statement turns out to be invalid.
    reset_and_drop(conn, std::move(in.statement));
    DZ_TRY(OwnedRef stmt, prepare_statement(vm, c->connection.get(), sql));
    // Text with only space or comments succeeds and leaves rowcount, description and lastrowid as
    // they were.
    if (!stmt) return OwnedRef::borrow(cursor);
    auto* s = payload_unchecked<PyStatement>(stmt.get());
    // -1 stands for a count that does not apply, as for SELECT. DML starts from 0 so that the
    // changes can be added below.
    in.rowcount = s->is_dml ? 0 : -1;
    // prepare_statement used a guard of its own, and another thread may have closed the connection
    // since then, so it is checked again and held for the rest.
    DZ_TRY(HandleGuard hg, check_connection(vm, conn));
    sqlite3* db = hg.db();
    OwnedRef level;
    // The BEGIN has to come before the step, so that the change itself falls inside the
    // transaction and can be rolled back.
    if (s->is_dml && needs_implicit_begin(conn, db, level)) DZ_CHECK(begin_implicit(vm, db, level.get()));
    // Declared after `stmt`, so on an early return the lock is released before the statement can
    // be destroyed.
    LockGuard sg(s->lock);
    sqlite3_stmt* st = s->st;
    int count = sqlite3_bind_parameter_count(st);
    if (params) {
        DZ_CHECK(bind_parameters(vm, st, params));
    } else if (count > 0) {
        return sq_error(vm, SqErr::Programming,
                        "Incorrect number of bindings supplied. The current statement uses " + std::to_string(count) +
                            ", and 0 were supplied.");
    }
    // This first step is what makes a DML statement take effect, so no fetch is needed for it.
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite_error_from_handle(vm, db);
    // SQLite may recompile a statement during its first step after a schema change, so the columns
    // are examined only after that step.
    DZ_TRY(std::vector<OwnedRef> casts, build_row_cast_map(vm, st, conn->detect_types));
    in.row_cast_map = std::move(casts);
    DZ_TRY(OwnedRef desc, build_description(vm, st, conn->detect_types));
    in.description = std::move(desc);
    if (rc == SQLITE_ROW) {
        in.lastrowid = sqlite3_last_insert_rowid(db);
        // The statement is kept because it stands on an unread row. For DML with RETURNING,
        // next_row sets the final rowcount.
        in.statement = std::move(stmt);
    } else {
        sqlite3_reset(st);
        // An UPDATE that touches 3 rows gives 0 + 3 = 3. The cursor holds no statement in this
        // case, so a later fetch finds no rows.
        if (s->is_dml) in.rowcount += sqlite3_changes(db);
        in.lastrowid = sqlite3_last_insert_rowid(db);
    }
    return OwnedRef::borrow(cursor);
}

// Compiles once and runs the statement for each item of `iterator`, which must already be an
// iterator. The cursor, the statement and the connection stay held throughout, also while the
// iterator's own code runs.
ObjResult cursor_executemany_op(VirtualMachine& vm, ObjectHeader* cursor, ObjectHeader* sql, ObjectHeader* iterator) {
    auto* c = payload_unchecked<PyCursor>(cursor);
    auto* conn = payload_unchecked<PyConnection>(c->connection.get());
    DZ_TRY(CursorGuard cg, lock_cursor_inner(vm, c));
    CursorInner& in = cg.inner();
    reset_and_drop(conn, std::move(in.statement));
    DZ_TRY(OwnedRef stmt, prepare_statement(vm, c->connection.get(), sql));
    if (!stmt) return OwnedRef::borrow(cursor);
    auto* s = payload_unchecked<PyStatement>(stmt.get());
    {
        LockGuard sg(s->lock);
        sqlite3_stmt* st = s->st;
        // A statement that changes nothing, such as SELECT, is refused before a transaction is
        // opened or an item is taken.
        if (sqlite3_stmt_readonly(st))
            return sq_error(vm, SqErr::Programming, "executemany() can only execute DML statements.");
        DZ_TRY(OwnedRef desc, build_description(vm, st, conn->detect_types));
        in.description = std::move(desc);
        in.rowcount = s->is_dml ? 0 : -1;
        DZ_TRY(HandleGuard hg, check_connection(vm, conn));
        sqlite3* db = hg.db();
        OwnedRef level;
        // At most one BEGIN covers all the parameter sets.
        if (s->is_dml && needs_implicit_begin(conn, db, level)) DZ_CHECK(begin_implicit(vm, db, level.get()));
        for (;;) {
            // If the iterator or the binding fails, the sets already executed are not undone here;
            // that is left to the transaction.
            DZ_TRY(OwnedRef params, iter_next(vm, iterator));
            if (!params) break;
            DZ_CHECK(bind_parameters(vm, st, params.get()));
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) {
                // The counts add up over the sets: three sets that insert one row each give 3.
                if (s->is_dml) in.rowcount += sqlite3_changes(db);
                // SQLite accepts new bindings only on a statement that has been reset.
                sqlite3_reset(st);
            } else if (rc != SQLITE_ROW) {
                // The error is read from the handle before the reset, while it still describes the
                // failed step.
                PyErr e = sqlite_error_from_handle(vm, db);
                sqlite3_reset(st);
                return e;
            }
        }
        // A statement that ended with a reset, or never ran because there were no items, is not
        // busy and is dropped. One that still stands on a row is kept for the fetches.
        if (!sqlite3_stmt_busy(st)) return OwnedRef::borrow(cursor);
    }
    in.statement = std::move(stmt);
    return OwnedRef::borrow(cursor);
}

ObjResult cursor_executescript_op(VirtualMachine& vm, ObjectHeader* cursor, ObjectHeader* script) {
    auto* c = payload_unchecked<PyCursor>(cursor);
    auto* conn = payload_unchecked<PyConnection>(c->connection.get());
    {
        // Only checks that the cursor is initialised, open and not in use. The guard ends with
        // this block, so the script itself runs without the cursor lock, under the connection's
        // handle alone.
        DZ_TRY(CursorGuard cg, lock_cursor_inner(vm, c));
    }
    DZ_TRY(HandleGuard hg, check_connection(vm, conn));
    sqlite3* db = hg.db();
    std::string_view text = as_wtf8(script);
    if (text.size() > static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, -1)))
        return sq_error(vm, SqErr::Data, "query string is too large");
    // In legacy mode an open transaction is committed first, so the script starts outside of one
    // and can contain its own BEGIN.
    if (connection_autocommit(conn) == AutocommitMode::Legacy && !sqlite3_get_autocommit(db))
        DZ_CHECK(exec_sql(vm, db, "COMMIT"));
    DZ_TRY(std::string copy, sq_cstring(vm, script));
    // `p` and `tail` move through `copy`, which therefore has to live unchanged until the loop
    // ends.
    const char* p = copy.c_str();
    for (;;) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        // Each statement is compiled only after the one before it has run. In "create table t(a);
        // insert into t values(1);" the INSERT could not be compiled before the table exists.
        int rc = sqlite3_prepare_v2(db, p, -1, &st, &tail);
        DZ_CHECK(check_sqlite_result(vm, db, rc));
        // Success with a null statement means that no SQL was found from here on, which ends the
        // script.
        if (!st) break;
        for (;;) {
            rc = sqlite3_step(st);
            // Rows that a statement in the script produces are stepped over and discarded.
            if (rc == SQLITE_ROW) continue;
            if (rc == SQLITE_DONE) break;
            PyErr e = sqlite_error_from_handle(vm, db);
            // These handles belong to no PyStatement, so the error path has to finalise them as
            // well.
            sqlite3_finalize(st);
            return e;
        }
        sqlite3_finalize(st);
        p = tail;
    }
    return OwnedRef::borrow(cursor);
}

// Builds a cursor without going through cursor_new and cursor_init, so it sets has_inner itself.
// It also takes over the connection's row factory, which a cursor made by calling the class does
// not.
OwnedRef new_cursor_for_connection(ObjectHeader* connection) {
    OwnedRef obj = alloc_emplace<PyCursor>(OwnedRef::borrow(cursor_class()));
    auto* c = payload_unchecked<PyCursor>(obj.get());
    c->connection = OwnedRef::borrow(connection);
    c->row_factory = connection_row_factory(payload_unchecked<PyConnection>(connection));
    c->has_inner = true;
    gc_track(obj.get());
    return obj;
}

namespace {

// ---- the class ---------------------------------------------------------------------------

ObjResult cursor_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Cursor"), 1, 1);
    OwnedRef con = b.required();
    DZ_CHECK(b.finish());
    // Later code reads the connection with payload_unchecked, so its type has to be established
    // here.
    if (!payload_of<PyConnection>(con.get())) return new_downcast_type_error(vm, connection_class(), con.get());
    DZ_CHECK(check_instance_class(vm, cls, cursor_class()));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyCursor>(OwnedRef::borrow(cls), std::move(dict));
    // The connection is stored at creation and not in cursor_init, because the operations read it
    // before they find out whether __init__ was called.
    payload_unchecked<PyCursor>(obj.get())->connection = std::move(con);
    gc_track(obj.get());
    return obj;
}

VoidResult cursor_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Cursor"), 1, 1);
    OwnedRef con = b.required();
    DZ_CHECK(b.finish());
    // The argument is checked but not stored; the cursor keeps the connection it was created with.
    if (!payload_of<PyConnection>(con.get())) return new_downcast_type_error(vm, connection_class(), con.get());
    DZ_TRY(PyCursor * c, cursor_self(vm, self));
    DZ_CHECK(lock_cursor_plain(vm, c));
    // Only this flag is set. A second __init__ call leaves results and the closed state alone.
    c->has_inner = true;
    c->lock.unlock();
    return {};
}

ObjResult cur_execute(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef sql = b.str();
    OwnedRef params = b.optional();
    DZ_CHECK(b.finish());
    // Needed only for its type check, since cursor_execute_op reads the payload unchecked.
    DZ_TRY(PyCursor * c, cursor_self(vm, self.get()));
    (void)c;
    return cursor_execute_op(vm, self.get(), sql.get(), params.get());
}

ObjResult cur_executemany(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef sql = b.str();
    OwnedRef seq = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyCursor * c, cursor_self(vm, self.get()));
    (void)c;
    // The iterator is obtained first, so an argument that is not iterable fails before the
    // cursor's previous result is dropped.
    DZ_TRY(OwnedRef it, get_iter(vm, seq.get()));
    return cursor_executemany_op(vm, self.get(), sql.get(), it.get());
}

ObjResult cur_executescript(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef script = b.str();
    DZ_CHECK(b.finish());
    DZ_TRY(PyCursor * c, cursor_self(vm, self.get()));
    (void)c;
    return cursor_executescript_op(vm, self.get(), script.get());
}

ObjResult cur_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyCursor * c, cursor_self(vm, self.get()));
    // The plain lock is used because lock_cursor_inner refuses a closed cursor, while closing a
    // second time must succeed.
    DZ_CHECK(lock_cursor_plain(vm, c));
    if (!c->has_inner) {
        c->lock.unlock();
        return sq_error(vm, SqErr::Programming, "Base Cursor.__init__ not called.");
    }
    // The statement is reset, which ends its read on the database, but the cursor keeps its
    // reference to it.
    if (c->inner.statement) {
        // Under the handle lock, as in reset_and_drop.
        auto* conn = payload_unchecked<PyConnection>(c->connection.get());
        auto* s = payload_unchecked<PyStatement>(c->inner.statement.get());
        conn->handle_lock.lock_reentrant();
        {
            LockGuard g(s->lock);
            sqlite3_reset(s->st);
        }
        conn->handle_lock.unlock_reentrant();
    }
    c->inner.closed = 1;
    c->lock.unlock();
    return none(vm);
}

ObjResult cur_setinputsizes(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required(), sizes = b.required();
    // The arguments are bound so that a wrong number of them is still an error; their values are
    // ignored.
    DZ_CHECK(b.finish());
    return none(vm);
}

ObjResult cur_setoutputsize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required(), size = b.required(), column = b.optional();
    DZ_CHECK(b.finish());
    return none(vm);
}

ObjResult get_arraysize(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    // Works without the cursor lock, so it can also be read on a closed cursor or while the cursor
    // is executing.
    return new_int_i32(c->arraysize.load(std::memory_order_relaxed));
}

VoidResult set_arraysize(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    DZ_CHECK(require_value(vm, value));
    DZ_TRY(int32_t n, sq_i32(vm, value));
    // Zero is accepted and makes a fetchmany() without size return an empty list.
    if (n < 0) return new_value_error(vm, "arraysize may not be negative");
    c->arraysize.store(n, std::memory_order_relaxed);
    return {};
}

ObjResult get_connection(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    return c->connection.clone();
}

ObjResult get_description(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    // Reading this attribute, like lastrowid and rowcount, fails on a closed or uninitialised
    // cursor, and from a callback during the cursor's own execution.
    DZ_TRY(CursorGuard g, lock_cursor_inner(vm, c));
    OwnedRef d = g.inner().description.clone();
    return d ? std::move(d) : none(vm);
}

ObjResult get_lastrowid(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    DZ_TRY(CursorGuard g, lock_cursor_inner(vm, c));
    return int_from_i64(g.inner().lastrowid);
}

ObjResult get_rowcount(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    DZ_TRY(CursorGuard g, lock_cursor_inner(vm, c));
    return int_from_i64(g.inner().rowcount);
}

ObjResult get_cursor_row_factory(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    LockGuard g(c->row_factory_lock);
    return c->row_factory ? c->row_factory.clone() : none(vm);
}

VoidResult set_cursor_row_factory(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    DZ_TRY(PyCursor * c, cursor_self(vm, o));
    DZ_CHECK(require_value(vm, value));
    // None is stored as an empty reference, which next_row takes to mean plain tuples.
    OwnedRef v = value == vm.ctx->none_value ? OwnedRef() : OwnedRef::borrow(value);
    LockGuard g(c->row_factory_lock);
    // After the swap `v` holds the old factory. It was declared before the guard and so is
    // destroyed after the unlock, which keeps the old object's destructor from running under the
    // lock.
    std::swap(c->row_factory, v);
    return {};
}

constexpr uint32_t kM0 = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kMF = methflags::METHOD | methflags::FASTCALL;
constexpr uint32_t kMFK = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

// Only fetchmany accepts keywords, matching its pos_or_kw("size"). In each doc string the part
// before the "--" line is the signature, in CPython's convention for built-in methods.
const PyMethodDef kCursorMethods[] = {
    {"execute", &cur_execute, kMF, "execute($self, sql, parameters=(), /)\n--\n\nExecutes an SQL statement."},
    {"executemany", &cur_executemany, kMF,
     "executemany($self, sql, seq_of_parameters, /)\n--\n\nRepeatedly executes an SQL statement."},
    {"executescript", &cur_executescript, kMF,
     "executescript($self, sql_script, /)\n--\n\nExecutes multiple SQL statements at once."},
    {"fetchone", &cur_fetchone, kM0, "fetchone($self, /)\n--\n\nFetches one row from the resultset."},
    {"fetchmany", &cur_fetchmany, kMFK,
     "fetchmany($self, /, size=1)\n--\n\nFetches several rows from the resultset."},
    {"fetchall", &cur_fetchall, kM0, "fetchall($self, /)\n--\n\nFetches all rows from the resultset."},
    {"close", &cur_close, kM0, "close($self, /)\n--\n\nCloses the cursor."},
    {"setinputsizes", &cur_setinputsizes, kMF, "setinputsizes($self, sizes, /)\n--\n\nRequired by DB-API. Does nothing."},
    {"setoutputsize", &cur_setoutputsize, kMF,
     "setoutputsize($self, size, column=None, /)\n--\n\nRequired by DB-API. Does nothing."},
};

ObjectHeader* make_cursor_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_sqlite3.Cursor";
    rec.doc = "SQLite database cursor class.";
    // BASETYPE permits subclasses, which is why cursor_new checks the class it is given and adds a
    // dict when that class asks for one.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyCursor);
    rec.tp_new = &cursor_new;
    rec.tp_init = &cursor_init;
    rec.tp_iter = &cursor_iter;
    rec.tp_iternext = &cursor_iternext;
    rec.methods = kCursorMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kCursorMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "arraysize", &get_arraysize, &set_arraysize);
    add_property(cls, "connection", &get_connection);
    add_property(cls, "description", &get_description);
    add_property(cls, "lastrowid", &get_lastrowid);
    add_property(cls, "row_factory", &get_cursor_row_factory, &set_cursor_row_factory);
    add_property(cls, "rowcount", &get_rowcount);
    finish_type_init(cls, "_sqlite3");
    return cls;
}

ObjectHeader* make_statement_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "sqlite3.Statement";
    // Python code cannot create a statement itself; the objects come from prepare_statement, which
    // fills in the handle and the connection.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(PyStatement);
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "sqlite3");
    return cls;
}

}  // namespace

ObjectHeader* cursor_class() {
    // The class is built on the first call. C++ makes the initialisation of a local static run
    // once, even when several threads arrive together.
    static ObjectHeader* const cls = make_cursor_class();
    return cls;
}

ObjectHeader* statement_class() {
    static ObjectHeader* const cls = make_statement_class();
    return cls;
}

}  // namespace dz
