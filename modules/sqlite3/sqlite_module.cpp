// The _sqlite3 module: its function table, its constants and the exec step
// that publishes the classes, the exception classes and the process-wide
// adapter and converter registries. The classes live in their own files:
// sqlite_connection.cpp, sqlite_cursor.cpp, sqlite_row.cpp, sqlite_blob.cpp,
// with binding and adaptation in sqlite_adapt.cpp and the callbacks SQLite
// makes in sqlite_functions.cpp.
#include "modules/sqlite3/sqlite_module.h"

#include <sqlite3.h>

#include "runtime/core_types/core_types.h"
#include "modules/sqlite3/sqlite_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Scripts reach this code in two ways: through the function table, whose handlers take call
// arguments, and through the exec step, which fills the module's namespace. The handlers written
// out here first pass over the d.bound leading arguments, then bind their own and check the binder
// before using them. Connecting, registering and adapting are handed on to functions defined
// elsewhere. The exec step sets attributes one after another and returns at the first failure.
// kSqliteModuleDef ties the table and the exec step together for the runtime.
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

ObjResult fn_connect(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return connect_with_args(vm, args, d);
}

ObjResult fn_complete_statement(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both limits grow by d.bound, because the skipped arguments count too: with d.bound equal to
    // 1 the call must carry exactly two arguments, the skipped one and the statement.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef text = b.str();
    DZ_CHECK(b.finish());
    // The copy in sql gives SQLite a NUL-terminated buffer that outlives the call below. A text
    // that cannot be converted ends the call here with its error.
    DZ_TRY(std::string sql, sq_cstring(vm, text.get()));
    // sqlite3_complete looks at tokens and the closing semicolon and does not parse, so
    // "nonsense;" counts as complete. It can also return an out-of-memory code, which is nonzero;
    // comparing with 1 turns that into False instead of True.
    return OwnedRef::borrow(sqlite3_complete(sql.c_str()) == 1 ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult fn_enable_callback_tracebacks(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef flag = b.required();
    DZ_CHECK(b.finish());
    // There is no truth test for other types: an argument that is not an int is a type error, and
    // the flag keeps its old value.
    if (!is_int(flag.get())) return new_downcast_type_error(vm, vm.ctx->int_type, flag.get());
    int64_t v = 1;
    // An int too wide for int64_t cannot be zero, so a failed conversion counts as true. For
    // example 0 stores 0, 5 stores 1, and 2**70 does not fit and stores 1 as well.
    bool fits = int_to_i64(flag.get(), v);
    // Relaxed order is enough for a flag that stands alone. It orders no other memory, so data
    // that must become visible together with the flag would need a stronger store.
    g_callback_tracebacks.store(!fits || v != 0 ? 1 : 0, std::memory_order_relaxed);
    return OwnedRef::borrow(vm.ctx->none_value);
}

constexpr uint32_t kFast = methflags::FASTCALL;

// In the doc strings the text before the "--" line is the signature and the text after it is the
// documentation, so that separator has to stay intact. Among these rows connect alone takes
// keyword arguments.
const PyMethodDef kSqliteMethods[] = {
    {"connect", &fn_connect, kFast | methflags::KEYWORDS,
     "connect($module, /, database, timeout=5.0, detect_types=0, isolation_level='', check_same_thread=True, "
     "factory=ConnectionType, cached_statements=128, uri=False, *, autocommit=sqlite3.LEGACY_TRANSACTION_CONTROL)"
     "\n--\n\nOpen a connection to the SQLite database file 'database'."},
    {"complete_statement", &fn_complete_statement, kFast,
     "complete_statement($module, statement, /)\n--\n\nChecks if a string contains a complete SQL statement."},
    {"enable_callback_tracebacks", &fn_enable_callback_tracebacks, kFast,
     "enable_callback_tracebacks($module, enable, /)\n--\n\nEnable or disable callback functions throwing errors "
     "to stderr."},
    {"register_adapter", &mod_register_adapter, kFast,
     "register_adapter($module, type, adapter, /)\n--\n\nRegister a function to adapt Python objects to SQLite "
     "values."},
    {"register_converter", &mod_register_converter, kFast,
     "register_converter($module, typename, converter, /)\n--\n\nRegister a function to convert SQLite values to "
     "Python objects."},
    {"adapt", &mod_adapt, kFast, "adapt($module, obj, proto=PrepareProtocolType, alt=<unrepresentable>, /)\n--\n\n"
                                 "Adapt given object to given protocol."},
};

// The numbers are written out instead of taken from the macros of sqlite3.h, so the table also
// builds against a header that lacks some of the names. Values repeat between groups
// (SQLITE_CREATE_INDEX and SQLITE_DENY are both 1), so a number can be read back to a name only
// within its group.
struct IntConst {
    const char* name;
    int value;
};

// Authorizer actions and answers, configuration options and limit
// categories, in the order the module publishes them.
const IntConst kConstants[] = {
    {"PARSE_DECLTYPES", 1}, {"PARSE_COLNAMES", 2}, {"LEGACY_TRANSACTION_CONTROL", -1},
    {"SQLITE_ALTER_TABLE", 26}, {"SQLITE_ANALYZE", 28}, {"SQLITE_ATTACH", 24}, {"SQLITE_CREATE_INDEX", 1},
    {"SQLITE_CREATE_TABLE", 2}, {"SQLITE_CREATE_TEMP_INDEX", 3}, {"SQLITE_CREATE_TEMP_TABLE", 4},
    {"SQLITE_CREATE_TEMP_TRIGGER", 5}, {"SQLITE_CREATE_TEMP_VIEW", 6}, {"SQLITE_CREATE_TRIGGER", 7},
    {"SQLITE_CREATE_VIEW", 8}, {"SQLITE_CREATE_VTABLE", 29}, {"SQLITE_DELETE", 9}, {"SQLITE_DETACH", 25},
    {"SQLITE_DROP_INDEX", 10}, {"SQLITE_DROP_TABLE", 11}, {"SQLITE_DROP_TEMP_INDEX", 12},
    {"SQLITE_DROP_TEMP_TABLE", 13}, {"SQLITE_DROP_TEMP_TRIGGER", 14}, {"SQLITE_DROP_TEMP_VIEW", 15},
    {"SQLITE_DROP_TRIGGER", 16}, {"SQLITE_DROP_VIEW", 17}, {"SQLITE_DROP_VTABLE", 30}, {"SQLITE_FUNCTION", 31},
    {"SQLITE_INSERT", 18}, {"SQLITE_PRAGMA", 19}, {"SQLITE_READ", 20}, {"SQLITE_RECURSIVE", 33},
    {"SQLITE_REINDEX", 27}, {"SQLITE_SAVEPOINT", 32}, {"SQLITE_SELECT", 21}, {"SQLITE_TRANSACTION", 22},
    {"SQLITE_UPDATE", 23},
    {"SQLITE_DENY", 1}, {"SQLITE_IGNORE", 2},
    {"SQLITE_DBCONFIG_DEFENSIVE", 1010}, {"SQLITE_DBCONFIG_DQS_DDL", 1014}, {"SQLITE_DBCONFIG_DQS_DML", 1013},
    {"SQLITE_DBCONFIG_ENABLE_ATTACH_CREATE", 1020}, {"SQLITE_DBCONFIG_ENABLE_ATTACH_WRITE", 1021},
    {"SQLITE_DBCONFIG_ENABLE_COMMENTS", 1022}, {"SQLITE_DBCONFIG_ENABLE_FKEY", 1002},
    {"SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER", 1004}, {"SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION", 1005},
    {"SQLITE_DBCONFIG_ENABLE_QPSG", 1007}, {"SQLITE_DBCONFIG_ENABLE_TRIGGER", 1003},
    {"SQLITE_DBCONFIG_ENABLE_VIEW", 1015}, {"SQLITE_DBCONFIG_LEGACY_ALTER_TABLE", 1012},
    {"SQLITE_DBCONFIG_LEGACY_FILE_FORMAT", 1016}, {"SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE", 1006},
    {"SQLITE_DBCONFIG_RESET_DATABASE", 1009}, {"SQLITE_DBCONFIG_REVERSE_SCANORDER", 1019},
    {"SQLITE_DBCONFIG_STMT_SCANSTATUS", 1018}, {"SQLITE_DBCONFIG_TRIGGER_EQP", 1008},
    {"SQLITE_DBCONFIG_TRUSTED_SCHEMA", 1017}, {"SQLITE_DBCONFIG_WRITABLE_SCHEMA", 1011},
    {"SQLITE_LIMIT_ATTACHED", 7}, {"SQLITE_LIMIT_COLUMN", 2}, {"SQLITE_LIMIT_COMPOUND_SELECT", 4},
    {"SQLITE_LIMIT_EXPR_DEPTH", 3}, {"SQLITE_LIMIT_FUNCTION_ARG", 6}, {"SQLITE_LIMIT_LENGTH", 0},
    {"SQLITE_LIMIT_LIKE_PATTERN_LENGTH", 8}, {"SQLITE_LIMIT_SQL_LENGTH", 1}, {"SQLITE_LIMIT_TRIGGER_DEPTH", 10},
    {"SQLITE_LIMIT_VARIABLE_NUMBER", 9}, {"SQLITE_LIMIT_VDBE_OP", 5}, {"SQLITE_LIMIT_WORKER_THREADS", 11},
};

// A failure part way through returns at once, and the attributes set before it stay on the module;
// nothing here takes them back.
VoidResult sqlite_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // put receives a bare pointer and takes no ownership from its caller. That is why freshly made
    // values sit in a named OwnedRef until put has returned.
    auto put = [&](const char* name, ObjectHeader* value) { return set_attr(vm, module, intern_str(name), value); };
    DZ_CHECK(put("Connection", connection_class()));
    DZ_CHECK(put("Cursor", cursor_class()));
    DZ_CHECK(put("Row", row_class()));
    DZ_CHECK(put("Blob", blob_class()));
    DZ_CHECK(put("PrepareProtocol", prepare_protocol_class()));
    DZ_CHECK(put("Statement", statement_class()));
    // This asks the library that is linked at run time, which can differ from the version of the
    // header used for the build.
    OwnedRef version = new_str(sqlite3_libversion());
    DZ_CHECK(put("sqlite_version", version.get()));
    int ts = sqlite3_threadsafe();
    // SQLite's threading mode is turned into the DB-API level: serialized (1) becomes 3, where
    // threads may share connections and cursors; multi-thread (2) becomes 1, where they may share
    // the module but not connections; single-thread (0) becomes 0.
    OwnedRef safety = new_int_i32(ts == 1 ? 3 : ts == 2 ? 1 : 0);
    DZ_CHECK(put("threadsafety", safety.get()));
    OwnedRef deprecated = new_str("2.6.0");
    DZ_CHECK(put("_deprecated_version", deprecated.get()));
    for (const IntConst& c : kConstants) {
        OwnedRef v = new_int_i32(c.value);
        DZ_CHECK(put(c.name, v.get()));
    }
    // The bound is a separate count, so it must stay in step with the table: too large reads past
    // the end, too small drops names.
    for (uint32_t i = 0; i < kErrorCodeNameCount; ++i) {
        OwnedRef v = new_int_i32(kErrorCodeNames[i].value);
        DZ_CHECK(put(kErrorCodeNames[i].name, v.get()));
    }
    // The rows hold a selector instead of a class pointer, so the table can be constant data; the
    // class itself is looked up through the VM when it is published.
    struct ExcRow {
        const char* name;
        SqErr which;
    };
    static const ExcRow kExceptions[] = {
        {"Warning", SqErr::Warning},         {"Error", SqErr::Error},
        {"InterfaceError", SqErr::Interface}, {"DatabaseError", SqErr::Database},
        {"DataError", SqErr::Data},           {"OperationalError", SqErr::Operational},
        {"IntegrityError", SqErr::Integrity}, {"InternalError", SqErr::Internal},
        {"ProgrammingError", SqErr::Programming}, {"NotSupportedError", SqErr::NotSupported},
    };
    for (const ExcRow& e : kExceptions) DZ_CHECK(put(e.name, sq_error_class(vm, e.which)));
    // The registries go out as the objects the accessors return. No copy is made here.
    DZ_CHECK(put("converters", converters_registry()));
    DZ_CHECK(put("adapters", adapters_registry()));
    return {};
}

}  // namespace

// std::size ties the method count to the table, so a new row needs no second edit. A const object
// at namespace scope would normally be local to its source file; the extern declaration in the
// included header gives this one external linkage.
const PyModuleDef kSqliteModuleDef = {
    "_sqlite3", kSqliteMethods, static_cast<uint32_t>(std::size(kSqliteMethods)), nullptr, nullptr,
    &sqlite_module_exec,
};

}  // namespace dz
