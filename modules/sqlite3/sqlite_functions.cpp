// Python code that SQLite calls: user functions, aggregates and window
// functions, collations, and the authorizer, progress and trace hooks,
// with the Connection methods that register them.
//
// Every entry point runs on the thread that prepares or steps the
// statement, as that thread (current_vm()), never with the registering
// thread's state. No Python exception leaves an entry point: functions turn
// it into the statement's error, collations and hooks into a fixed answer.
#include <sqlite3.h>

#include <climits>
#include <string>

#include "modules/sqlite3/sqlite_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/str_slots.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

// The user data of a function or collation: the registered callable.
// SQLite owns it and releases it through destroy_callback_context.
struct CallbackContext {
    OwnedRef callable;
};

// SQLite calls this destructor when a registration is replaced, removed or dropped with its
// database handle. Deleting the context gives up its reference to the callable.
void destroy_callback_context(void* p) { delete static_cast<CallbackContext*>(p); }

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Yields the Connection payload of `o`, or a TypeError when `o` is not one. The methods below run
// it before check_connection, which needs the payload to lock.
CallResult<PyConnection*> conn_self(VirtualMachine& vm, ObjectHeader* o) {
    if (auto* c = payload_of<PyConnection>(o)) return c;
    return new_downcast_type_error(vm, connection_class(), o);
}

// ---- values between SQLite and Python -----------------------------------------------------

CallResult<std::string_view> copy_sqlite_bytes(VirtualMachine& vm, const void* p, int n, sqlite3* db) {
    // Makes no copy: the view points into SQLite's own memory and lasts only as long as the
    // pointer does, so callers build their Python object from it at once. A null pointer is
    // ambiguous, meaning either an empty value or a failed allocation, and the handle's error code
    // tells the two apart.
    if (p) {
        if (n < 0) return new_system_error(vm, "negative size with ptr");
        return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
    }
    // Checked only for a null pointer. With `db` null, as collations pass it, the check is skipped
    // and a null pointer counts as empty text.
    if (db && sqlite3_errcode(db) == SQLITE_NOMEM)
        return new_exception_msg(vm, vm.ctx->exc_MemoryError, "sqlite out of memory");
    return std::string_view();
}

// Builds a new Python object from one SQLite value, choosing by its storage class. Text has to be
// valid UTF-8 or the conversion fails with ValueError; a blob is taken byte for byte.
ObjResult value_to_object(VirtualMachine& vm, sqlite3_value* v, sqlite3* db) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return int_from_i64(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return new_float(sqlite3_value_double(v));
        case SQLITE_TEXT: {
            // The text pointer is fetched before the byte count. sqlite3_value_text may convert
            // the value to UTF-8, and sqlite3_value_bytes then reports the length of that
            // converted form; asking in the other order could pair a pointer with a stale length.
            const unsigned char* p = sqlite3_value_text(v);
            DZ_TRY(std::string_view t, copy_sqlite_bytes(vm, p, sqlite3_value_bytes(v), db));
            if (!sq_valid_utf8(t)) return new_value_error(vm, "invalid utf-8 with SQLITE_TEXT");
            return new_str(t);
        }
        case SQLITE_BLOB: {
            const void* p = sqlite3_value_blob(v);
            DZ_TRY(std::string_view t, copy_sqlite_bytes(vm, p, sqlite3_value_bytes(v), db));
            // SQLite hands out a null pointer for a zero-length blob, so an empty view is a normal
            // result here and maps to the shared empty bytes object.
            if (t.empty()) return OwnedRef::borrow(vm.ctx->empty_bytes);
            return new_bytes(std::string(t));
        }
        // SQL NULL is the storage class left over, and it becomes None.
        default:
            return none(vm);
    }
}

// Converts the arguments in order and stops at the first failure; the objects already made are
// released with the vector. An argc of 0 gives an empty vector.
CallResult<std::vector<OwnedRef>> convert_arguments(VirtualMachine& vm, sqlite3_context* ctx, int argc,
                                                    sqlite3_value** argv) {
    sqlite3* db = sqlite3_context_db_handle(ctx);
    std::vector<OwnedRef> out;
    out.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        DZ_TRY(OwnedRef v, value_to_object(vm, argv[i], db));
        out.push_back(std::move(v));
    }
    return out;
}

// The raw array only borrows from `values`, which must outlive the call. The callable receives the
// values as positional arguments.
ObjResult call_with(VirtualMachine& vm, ObjectHeader* fn, const std::vector<OwnedRef>& values) {
    std::vector<ObjectHeader*> raw;
    raw.reserve(values.size());
    for (const OwnedRef& v : values) raw.push_back(v.get());
    return call_object(vm, fn, raw.data(), raw.size());
}

// Hands a Python result to SQLite by type: None, float, int, str, then whatever offers a buffer.
// On an error no result has been set, and the caller must pass the error to report_callback_error
// so that the statement fails.
VoidResult set_sqlite_result(VirtualMachine& vm, sqlite3_context* ctx, ObjectHeader* o) {
    if (o == vm.ctx->none_value) {
        sqlite3_result_null(ctx);
    } else if (is_float(o)) {
        sqlite3_result_double(ctx, float_value(o));
    } else if (is_int(o)) {
        int64_t v;
        // SQLite integers have 64 bits: 2**63 - 1 is stored, while 2**63 ends here.
        // report_callback_error later turns this OverflowError into SQLite's "too big" error.
        if (!int_to_i64(o, v)) return new_overflow_error(vm, "Python int too large to convert to C long");
        sqlite3_result_int64(ctx, v);
    } else if (is_str(o)) {
        DZ_TRY(OwnedRef plain, check_plain_str(vm, o));
        std::string_view t = as_wtf8(plain.get());
        // The length parameter of sqlite3_result_text is an int, so the size is checked before the
        // cast below; a larger size would not survive the narrowing.
        if (t.size() > static_cast<size_t>(INT_MAX)) return new_overflow_error(vm, "TEXT longer than INT_MAX bytes");
        // SQLITE_TRANSIENT makes SQLite copy the text during this call. That is needed because
        // `plain`, which owns the bytes, is released when this block ends.
        sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    } else {
        // Types without a buffer slot, such as list or dict, are refused before a view is
        // requested.
        if (!slot_get(type_of(o)->slots.bf_getbuffer))
            return sq_error(vm, SqErr::Programming, "result type not support");
        SqBytesView view;
        VoidResult got = sq_view_bytes(vm, o, view);
        if (got.is_err()) {
            PyErr e = got.take_err();
            // A BufferError keeps its own class, while other failures to obtain the view are
            // replaced by the same ProgrammingError as an unsupported type.
            if (exception_matches(e.get(), vm.ctx->exc_BufferError)) return e;
            return sq_error(vm, SqErr::Programming, "result type not support");
        }
        if (view.bytes.size() > static_cast<size_t>(INT_MAX))
            return new_overflow_error(vm, "BLOB longer than INT_MAX bytes");
        // Copied by SQLite for the same reason as text: the destructor of `view` ends the borrow
        // on return.
        sqlite3_result_blob(ctx, view.bytes.data(), static_cast<int>(view.bytes.size()), SQLITE_TRANSIENT);
    }
    return {};
}

// Fails the running statement and consumes `exc`. MemoryError and OverflowError select SQLite's
// dedicated result codes, in which case `msg` is unused; other exceptions yield a generic error
// carrying `msg`. The Python exception itself does not travel through SQLite, so its details
// appear only in the callback report made at the end.
void report_callback_error(VirtualMachine& vm, sqlite3_context* ctx, PyErr exc, const std::string& msg) {
    if (exception_matches(exc.get(), vm.ctx->exc_MemoryError)) {
        sqlite3_result_error_nomem(ctx);
    } else if (exception_matches(exc.get(), vm.ctx->exc_OverflowError)) {
        sqlite3_result_error_toobig(ctx);
    } else {
        // The -1 tells SQLite to read up to the terminating NUL. SQLite copies the message, so
        // `msg` may be a temporary of the caller.
        sqlite3_result_error(ctx, msg.c_str(), -1);
    }
    // Comes last because it moves `exc` away, and the class tests above still need it.
    sq_report_callback_exception(vm, std::move(exc));
}

// ---- entry points -----------------------------------------------------------------------

void func_callback(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Runs a scalar function in three stages: convert the arguments, call, convert the answer. A
    // failure in one of them ends the callback with the same message, so the SQL error does not
    // tell which stage failed.
    VirtualMachine& vm = *current_vm();
    auto* cb = static_cast<CallbackContext*>(sqlite3_user_data(ctx));
    const std::string msg = "user-defined function raised exception";
    CallResult<std::vector<OwnedRef>> values = convert_arguments(vm, ctx, argc, argv);
    if (!values.ok()) return report_callback_error(vm, ctx, values.take_err(), msg);
    ObjResult r = call_with(vm, cb->callable.get(), values.value());
    if (!r.ok()) return report_callback_error(vm, ctx, r.take_err(), msg);
    VoidResult set = set_sqlite_result(vm, ctx, r.value());
    if (set.is_err()) report_callback_error(vm, ctx, set.take_err(), msg);
}

// Chooses the wording by exception class. For "step", an AttributeError gives "user-defined
// aggregate's 'step' method not defined" and another exception gives "user-defined aggregate's
// 'step' method raised error".
std::string aggregate_message(VirtualMachine& vm, ObjectHeader* exc, const char* name) {
    bool missing = exception_matches(exc, vm.ctx->exc_AttributeError);
    return std::string("user-defined aggregate's '") + name + (missing ? "' method not defined" : "' method raised error");
}

// The aggregate slot: one pointer in SQLite's aggregate context.
ObjectHeader** aggregate_slot(sqlite3_context* ctx) {
    // SQLite allocates this memory zeroed on the first request of an aggregate run and returns the
    // same block on later ones, so a null `*slot` means that no instance has been made yet. A null
    // return means that the allocation failed. The slot holds one owned reference as a raw
    // pointer, which final_callback has to release.
    return static_cast<ObjectHeader**>(sqlite3_aggregate_context(ctx, sizeof(ObjectHeader*)));
}

// Shared by step and inverse, whose return values are dropped: they only change the instance's
// state. Arguments are converted before the method is looked up, so a bad argument is reported
// even if the method is missing.
void call_aggregate_method(VirtualMachine& vm, sqlite3_context* ctx, ObjectHeader* inst, const char* name, int argc,
                           sqlite3_value** argv) {
    CallResult<std::vector<OwnedRef>> values = convert_arguments(vm, ctx, argc, argv);
    if (!values.ok()) {
        PyErr e = values.take_err();
        std::string msg = aggregate_message(vm, e.get(), name);
        return report_callback_error(vm, ctx, std::move(e), msg);
    }
    ObjResult m = get_attr(vm, inst, intern_str(name));
    // Folds a failed lookup and a failed call into one result. The lookup's AttributeError thus
    // reaches aggregate_message and produces the "not defined" wording.
    ObjResult r = m.ok() ? call_with(vm, m.value(), values.value()) : ObjResult(m.take_err());
    if (!r.ok()) {
        PyErr e = r.take_err();
        std::string msg = aggregate_message(vm, e.get(), name);
        report_callback_error(vm, ctx, std::move(e), msg);
    }
}

// Shared by finalize and value, whose return value becomes the SQL result. An answer SQLite cannot
// store counts as a failure of the method: finalize returning a list is reported as "'finalize'
// method raised error".
void call_aggregate_method_noargs(VirtualMachine& vm, sqlite3_context* ctx, ObjectHeader* inst, const char* name) {
    ObjResult r = call_method_by_name(vm, inst, name, nullptr, 0);
    VoidResult set = r.ok() ? set_sqlite_result(vm, ctx, r.value()) : VoidResult(r.take_err());
    if (set.is_err()) {
        PyErr e = set.take_err();
        std::string msg = aggregate_message(vm, e.get(), name);
        report_callback_error(vm, ctx, std::move(e), msg);
    }
}

void step_callback(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    VirtualMachine& vm = *current_vm();
    auto* cb = static_cast<CallbackContext*>(sqlite3_user_data(ctx));
    ObjectHeader** slot = aggregate_slot(ctx);
    if (!slot) return sqlite3_result_error_nomem(ctx);
    // The instance is created at the first row of a run, so each group or window partition gets
    // its own. If the constructor fails the slot stays null, and final_callback then finds nothing
    // to finalize.
    if (!*slot) {
        ObjResult inst = call_no_args(vm, cb->callable.get());
        if (!inst.ok())
            return report_callback_error(vm, ctx, inst.take_err(),
                                         "user-defined aggregate's '__init__' method raised error");
        *slot = inst.take().release();
    }
    call_aggregate_method(vm, ctx, *slot, "step", argc, argv);
}

void inverse_callback(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    VirtualMachine& vm = *current_vm();
    ObjectHeader** slot = aggregate_slot(ctx);
    // The request for the aggregate context is also an allocation if no earlier callback made one,
    // so a null return is reported as out of memory.
    if (!slot) return sqlite3_result_error_nomem(ctx);
    // SQLite removes only rows it added, so an instance exists here; a
    // missing one is reported rather than called.
    if (!*slot) return sqlite3_result_error(ctx, "user-defined aggregate's 'inverse' method raised error", -1);
    call_aggregate_method(vm, ctx, *slot, "inverse", argc, argv);
}

void final_callback(sqlite3_context* ctx) {
    VirtualMachine& vm = *current_vm();
    ObjectHeader** slot = aggregate_slot(ctx);
    if (!slot) return sqlite3_result_error_nomem(ctx);
    // No step created an instance, as for an aggregate over zero rows. Returning without setting a
    // result leaves SQLite's default, NULL.
    if (!*slot) return;
    // SQLite frees the slot after this call: the instance is released here.
    OwnedRef inst = OwnedRef::adopt(*slot);
    *slot = nullptr;
    // `inst` now owns the reference, so the instance is released on return whether finalize
    // succeeds or fails.
    call_aggregate_method_noargs(vm, ctx, inst.get(), "finalize");
}

void value_callback(sqlite3_context* ctx) {
    VirtualMachine& vm = *current_vm();
    ObjectHeader** slot = aggregate_slot(ctx);
    if (!slot) return sqlite3_result_error_nomem(ctx);
    // An empty frame before any step: the value is NULL.
    if (!*slot) return sqlite3_result_null(ctx);
    // The slot keeps its reference: SQLite may ask for the value many times while the window
    // moves, with step and inverse calls in between.
    call_aggregate_method_noargs(vm, ctx, *slot, "value");
}

// ---- registration ----------------------------------------------------------------------

VoidResult check_function_arg_count(VirtualMachine& vm, sqlite3* db, int32_t n, const char* name) {
    // A new limit of -1 makes sqlite3_limit report the current value without changing it. An
    // argument count of -1 means any number of arguments; with a limit of 100, counts from -1 to
    // 100 pass and -2 or 101 raise ProgrammingError.
    int limit = sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, -1);
    if (n < -1 || n > limit)
        return sq_error(vm, SqErr::Programming,
                        std::string("'") + name + "' must be between -1 and " + std::to_string(limit) + ", not " +
                            std::to_string(n));
    return {};
}

enum class FnKind { Scalar, Aggregate };

// Common path of create_function and create_aggregate. It holds the handle lock through `g` until
// it returns. `count_name` only supplies the parameter name quoted in the range error, which
// differs between the two callers.
ObjResult register_function(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name_o, int32_t narg,
                            ObjectHeader* callable, bool deterministic, FnKind kind, const char* count_name) {
    DZ_TRY(PyConnection * c, conn_self(vm, self));
    DZ_TRY(std::string name, sq_cstring(vm, name_o));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    DZ_CHECK(check_function_arg_count(vm, g.db(), narg, count_name));
    // Stays null when the callable is None, which selects the removal call below. Otherwise the
    // context takes its own reference, since the caller's ends with the method call.
    CallbackContext* cb = nullptr;
    if (callable != vm.ctx->none_value) cb = new CallbackContext{OwnedRef::borrow(callable)};
    // SQLITE_DETERMINISTIC promises that equal arguments give equal results, which lets SQLite
    // reuse a result or accept the function in an index expression.
    int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    int rc;
    if (!cb) {
        // Null for all the callbacks deletes an existing function with this name, argument count
        // and encoding.
        rc = sqlite3_create_function_v2(g.db(), name.c_str(), narg, flags, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    } else if (kind == FnKind::Scalar) {
        rc = sqlite3_create_function_v2(g.db(), name.c_str(), narg, flags, cb, &func_callback, nullptr, nullptr,
                                        &destroy_callback_context);
    } else {
        rc = sqlite3_create_function_v2(g.db(), name.c_str(), narg, flags, cb, nullptr, &step_callback,
                                        &final_callback, &destroy_callback_context);
    }
    // `cb` must not be deleted here: sqlite3_create_function_v2 runs the destructor itself when it
    // fails, so a delete would free the context twice. Collations follow the opposite rule.
    if (rc != SQLITE_OK) return sq_error(vm, SqErr::Operational, "Error creating function");
    return none(vm);
}

// ---- collations ----------------------------------------------------------------------------

ObjResult collation_text(VirtualMachine& vm, const void* p, int n) {
    DZ_TRY(std::string_view t, copy_sqlite_bytes(vm, p, n, nullptr));
    if (!sq_valid_utf8(t)) return new_value_error(vm, "invalid utf-8");
    return new_str(t);
}

// The sign of the callable's answer; every failure compares equal.
CallResult<int> collation_compare(VirtualMachine& vm, CallbackContext* cb, int n1, const void* s1, int n2,
                                  const void* s2) {
    DZ_TRY(OwnedRef a, collation_text(vm, s1, n1));
    DZ_TRY(OwnedRef b, collation_text(vm, s2, n2));
    ObjectHeader* argv[2] = {a.get(), b.get()};
    DZ_TRY(OwnedRef r, call_object(vm, cb->callable.get(), argv, 2));
    UnaryFunc index = slot_get(type_of(r.get())->slots.as_number.nb_index);
    // An answer that cannot act as an integer, such as None or a string, compares equal without
    // raising an error.
    if (!index) return 0;
    DZ_TRY(OwnedRef v, index(vm, r.get()));
    // An exact int passes straight through. An instance of a subclass is accepted with a
    // DeprecationWarning, and if the warning filters turn that into an exception the comparison
    // fails and so counts as equal.
    if (v->type_obj() != vm.ctx->int_type) {
        if (!is_int(v.get())) return new_type_error(vm, "__index__ returned non-int");
        DZ_CHECK(warn(vm, vm.ctx->exc_DeprecationWarning,
                      "__index__ returned non-int (type " + type_short_name(v->type_obj()) +
                          ").  The ability to return an instance of a strict subclass of int is deprecated, and "
                          "may be removed in a future version of Python.",
                      1));
    }
    // Only the sign is used, which also keeps large answers from overflowing a C int: -5 gives -1,
    // 0 gives 0 and 10**30 gives 1.
    return payload_unchecked<PyInt>(v.get())->value.sign();
}

int collation_callback(void* p, int n1, const void* s1, int n2, const void* s2) {
    VirtualMachine& vm = *current_vm();
    CallResult<int> r = collation_compare(vm, static_cast<CallbackContext*>(p), n1, s1, n2, s2);
    if (!r.ok()) {
        (void)r.take_err();
        return 0;
    }
    return r.value();
}

// ---- hooks -----------------------------------------------------------------------------------

int authorizer_callback(void* p, int action, const char* a1, const char* a2, const char* dbname, const char* trig) {
    VirtualMachine& vm = *current_vm();
    auto* c = static_cast<PyConnection*>(p);
    // A reference of its own keeps the callable alive during the call, even if the Python code
    // replaces the connection's authorizer from inside it.
    OwnedRef fn = c->authorizer.clone();
    if (!fn) return SQLITE_OK;
    OwnedRef args[5];
    args[0] = new_int_i32(action);
    // SQLite passes null for texts that do not apply to an action, and these reach Python as None.
    const char* texts[4] = {a1, a2, dbname, trig};
    for (int i = 0; i < 4; ++i) {
        ObjResult t = sq_text_or_none(vm, texts[i]);
        if (!t.ok()) {
            (void)t.take_err();
            return SQLITE_DENY;
        }
        args[i + 1] = t.take();
    }
    ObjectHeader* raw[5] = {args[0].get(), args[1].get(), args[2].get(), args[3].get(), args[4].get()};
    ObjResult r = call_object(vm, fn.get(), raw, 5);
    if (!r.ok()) {
        (void)r.take_err();
        return SQLITE_DENY;
    }
    int64_t v;
    // The range test must precede the cast. An answer of 2**32 would otherwise narrow to 0, which
    // is SQLITE_OK, and grant the access; here it denies. The order of the conditions also
    // matters, since `v` has a value only after int_to_i64 succeeds.
    if (!is_int(r.value()) || !int_to_i64(r.value(), v) || v < INT32_MIN || v > INT32_MAX) return SQLITE_DENY;
    return static_cast<int>(v);
}

// A nonzero return makes SQLite interrupt the running operation. A true answer gives 1, and an
// exception, either from the call or from the truth test, gives -1, so a broken handler stops the
// statement instead of letting it run on.
int progress_callback(void* p) {
    VirtualMachine& vm = *current_vm();
    auto* c = static_cast<PyConnection*>(p);
    // Cloned for the length of the call, so the handler may replace or clear itself.
    OwnedRef fn = c->progress.clone();
    if (!fn) return 0;
    ObjResult r = call_no_args(vm, fn.get());
    if (!r.ok()) {
        (void)r.take_err();
        return -1;
    }
    CallResult<bool> t = object_is_true(vm, r.value());
    if (!t.ok()) {
        (void)t.take_err();
        return -1;
    }
    return t.value() ? 1 : 0;
}

// Passes the text of a starting statement to the callable, preferring the form with bound
// parameters filled in. Exceptions are dropped, so tracing cannot fail the statement.
int trace_callback(unsigned event, void* p, void* stmt, void* sql) {
    if (event != SQLITE_TRACE_STMT) return 0;
    VirtualMachine& vm = *current_vm();
    auto* c = static_cast<PyConnection*>(p);
    OwnedRef fn = c->trace.clone();
    if (!fn) return 0;
    // The result is null when memory runs out or the expanded text would exceed SQLite's length
    // limit. The unexpanded `sql` is then the fallback; if neither is valid UTF-8, the callable is
    // not called.
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    const char* chosen = nullptr;
    if (expanded && sq_valid_utf8(expanded)) chosen = expanded;
    else if (sql && sq_valid_utf8(static_cast<const char*>(sql))) chosen = static_cast<const char*>(sql);
    if (chosen) {
        OwnedRef text = new_str(chosen);
        ObjResult r = call_one_arg(vm, fn.get(), text.get());
        if (!r.ok()) (void)r.take_err();
    }
    // The expanded text was allocated by SQLite for this caller and has to go back through
    // sqlite3_free, on the paths without a call as well.
    if (expanded) sqlite3_free(expanded);
    return 0;
}

}  // namespace

void drop_connection_hooks(PyConnection* c, sqlite3* db) {
    // Declared before the lock is taken so that they outlive it. Releasing the last reference to a
    // callable can run Python code, and this way that happens after the handle lock is given up.
    OwnedRef a, p, t;
    c->handle_lock.lock_reentrant();
    // The hooks are taken out of SQLite first, because each was registered with the bare pointer
    // `c`, which SQLite does not keep alive. Afterwards no callback can reach the slots being
    // emptied.
    sqlite3_set_authorizer(db, nullptr, nullptr);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, nullptr, nullptr);
    a = std::move(c->authorizer);
    p = std::move(c->progress);
    t = std::move(c->trace);
    c->handle_lock.unlock_reentrant();
}

ObjResult conn_create_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 4);
    OwnedRef self = b.required();
    OwnedRef name = b.pos_or_kw("name", true, 1);
    OwnedRef narg_o = b.pos_or_kw("narg", true, 2);
    OwnedRef func = b.pos_or_kw("func", true, 3);
    OwnedRef det_o = b.keyword_only("deterministic");
    DZ_CHECK(b.finish());
    if (!is_str(name.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name.get());
    // The argument count is converted before the connection is checked, so a value beyond 32 bits
    // raises OverflowError even on a closed connection.
    DZ_TRY(int32_t narg, sq_i32(vm, narg_o.get()));
    // Remains false unless the keyword was given, so functions are treated as nondeterministic by
    // default.
    bool det = false;
    if (det_o) {
        DZ_TRY(det, arg_to_bool(vm, det_o.get()));
    }
    return register_function(vm, self.get(), name.get(), narg, func.get(), det, FnKind::Scalar, "narg");
}

ObjResult conn_create_aggregate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 4);
    OwnedRef self = b.required();
    OwnedRef name = b.pos_or_kw("name", true, 1);
    OwnedRef narg_o = b.required();
    OwnedRef cls = b.required();
    DZ_CHECK(b.finish());
    if (!is_str(name.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name.get());
    DZ_TRY(int32_t narg, sq_i32(vm, narg_o.get()));
    // An aggregate is registered without the deterministic flag. `cls` is only stored here;
    // step_callback calls it without arguments to make an instance.
    return register_function(vm, self.get(), name.get(), narg, cls.get(), false, FnKind::Aggregate, "n_arg");
}

// Does its own registration because window functions need two more callbacks, value and inverse,
// than register_function passes. Steps and finalization go through the same callbacks as plain
// aggregates.
ObjResult conn_create_window_function(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef self = b.required();
    OwnedRef name = b.str();
    OwnedRef narg_o = b.required();
    OwnedRef cls = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t narg, sq_i32(vm, narg_o.get()));
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(std::string cname, sq_cstring(vm, name.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    DZ_CHECK(check_function_arg_count(vm, g.db(), narg, "num_params"));
    // None removes the function. The result code is ignored, so this path returns None whatever
    // SQLite answers.
    if (cls.get() == vm.ctx->none_value) {
        (void)sqlite3_create_window_function(g.db(), cname.c_str(), narg, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr);
        return none(vm);
    }
    auto* cb = new CallbackContext{cls.clone()};
    int rc = sqlite3_create_window_function(g.db(), cname.c_str(), narg, SQLITE_UTF8, cb, &step_callback,
                                            &final_callback, &value_callback, &inverse_callback,
                                            &destroy_callback_context);
    // As with the other function registrations, SQLite has already run the destructor on failure,
    // so `cb` is not touched again.
    if (rc != SQLITE_OK) return sq_error(vm, SqErr::Programming, "Error creating window function");
    return none(vm);
}

ObjResult conn_create_collation(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef name = b.str();
    OwnedRef callable = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(std::string cname, sq_cstring(vm, name.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    // None removes the collation, again without looking at the result code. It is tested before
    // the callable check, which None would fail.
    if (callable.get() == vm.ctx->none_value) {
        (void)sqlite3_create_collation_v2(g.db(), cname.c_str(), SQLITE_UTF8, nullptr, nullptr, nullptr);
        return none(vm);
    }
    if (!is_callable(callable.get())) return new_type_error(vm, "parameter must be callable");
    auto* cb = new CallbackContext{callable.clone()};
    int rc = sqlite3_create_collation_v2(g.db(), cname.c_str(), SQLITE_UTF8, cb, &collation_callback,
                                         &destroy_callback_context);
    if (rc != SQLITE_OK) {
        // Unlike the function registrations, sqlite3_create_collation_v2 does not run the
        // destructor when it fails, so the context still belongs to this method and would leak
        // without the delete.
        delete cb;
        return sqlite_error_from_handle(vm, g.db());
    }
    return none(vm);
}

ObjResult conn_set_authorizer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef fn = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    if (fn.get() == vm.ctx->none_value) {
        // SQLite forgets the hook before the callable leaves its slot.
        sqlite3_set_authorizer(g.db(), nullptr, nullptr);
        OwnedRef old = std::move(c->authorizer);
        return none(vm);
    }
    // `old` holds the previous callable until the method returns. If releasing it runs Python
    // code, that code finds the new authorizer already in the slot.
    OwnedRef old = std::move(c->authorizer);
    c->authorizer = std::move(fn);
    // SQLite stores `c` without a reference; drop_connection_hooks has to unregister it before the
    // payload goes away. The callable is read from the slot at each callback, so the slot is
    // filled before registration.
    if (sqlite3_set_authorizer(g.db(), &authorizer_callback, c) != SQLITE_OK)
        return sq_error(vm, SqErr::Operational, "Error setting authorizer callback");
    return none(vm);
}

ObjResult conn_set_progress_handler(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef fn = b.required();
    OwnedRef n_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t n, sq_i32(vm, n_o.get()));
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    // Emptied for both outcomes, None and a new handler; the previous callable is released on
    // return.
    OwnedRef old = std::move(c->progress);
    if (fn.get() == vm.ctx->none_value) {
        sqlite3_progress_handler(g.db(), n, nullptr, nullptr);
        return none(vm);
    }
    c->progress = std::move(fn);
    // SQLite calls the handler after roughly every `n` virtual machine instructions. With `n`
    // below 1 it disables the handler, although the callable stays in its slot.
    sqlite3_progress_handler(g.db(), n, &progress_callback, c);
    return none(vm);
}

ObjResult conn_set_trace_callback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef fn = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyConnection * c, conn_self(vm, self.get()));
    DZ_TRY(HandleGuard g, check_connection(vm, c));
    OwnedRef old = std::move(c->trace);
    if (fn.get() == vm.ctx->none_value) {
        sqlite3_trace_v2(g.db(), SQLITE_TRACE_STMT, nullptr, nullptr);
        return none(vm);
    }
    c->trace = std::move(fn);
    // Only statement-start events are requested, matching the filter at the top of trace_callback.
    // A failure code from SQLite becomes a Python exception here.
    DZ_CHECK(check_sqlite_result(vm, g.db(), sqlite3_trace_v2(g.db(), SQLITE_TRACE_STMT, &trace_callback, c)));
    return none(vm);
}

}  // namespace dz
