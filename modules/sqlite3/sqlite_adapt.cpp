// Adaptation and conversion: the process-wide adapter and converter
// registries, binding parameters to a statement (with adaptation through
// the registry, __adapt__ and __conform__), and the module functions
// register_adapter, register_converter and adapt.
#include <sqlite3.h>

#include <climits>
#include <optional>
#include <string>

#include "modules/sqlite3/sqlite_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/text/str_slots.h"

namespace dz {

namespace {

// Set once an adapter is registered for int, float, str or bytearray;
// until then values of exactly those classes skip the adapter search.
std::atomic<bool> g_base_type_adapted{false};

}  // namespace

// Created on first use and then released from its owner, so the dict is never destroyed while the
// process runs. Keys are (class, protocol) pairs, built the same way by mod_register_adapter and
// adapt_value; a change to the key's shape must be made in both.
ObjectHeader* adapters_registry() {
    static ObjectHeader* const d = new_dict_object().release();
    return d;
}

// Lives as long as the adapter registry and for the same reason, but is keyed by the plain
// converter name.
ObjectHeader* converters_registry() {
    static ObjectHeader* const d = new_dict_object().release();
    return d;
}

// A name with no converter is not an error: the result is ok and holds an empty reference, which
// the caller has to test.
ObjResult lookup_converter(VirtualMachine& vm, std::string_view name) {
    OwnedRef key = new_str(name);
    return dict_get_item(vm, converters_registry(), key.get());
}

// The bytes in `out` point into the exporter's memory, so `out` must outlive each use of them.
// FULL_RO also admits strided buffers, which is why contiguity is tested here:
// memoryview(b"abcd")[::2] is refused with a BufferError rather than copied.
VoidResult sq_view_bytes(VirtualMachine& vm, ObjectHeader* obj, SqBytesView& out) {
    DZ_CHECK(get_buffer(vm, obj, pybuf::FULL_RO, out.view));
    if (!is_c_contiguous(out.view.desc)) return new_buffer_error(vm, "underlying buffer is not C-contiguous");
    if (!out.view.contiguous_bytes(out.bytes)) return new_buffer_error(vm, "underlying buffer is not C-contiguous");
    // Set only once contiguous_bytes has succeeded, so an early error return leaves no borrow
    // marked.
    out.borrowed = true;
    return {};
}

namespace {

// One step of the search: calls `fn(arg)`; a TypeError or None means "go
// on" (nullopt), another exception is raised.
CallResult<std::optional<OwnedRef>> try_adapt_call(VirtualMachine& vm, ObjectHeader* fn, ObjectHeader* arg) {
    ObjResult r = call_one_arg(vm, fn, arg);
    if (!r.ok()) {
        PyErr e = r.take_err();
        // A TypeError counts as a refusal, so the search can move to its next step; the exception
        // is dropped here.
        if (exception_matches(e.get(), vm.ctx->exc_TypeError)) return std::optional<OwnedRef>();
        return e;
    }
    OwnedRef v = r.take();
    if (v.get() == vm.ctx->none_value) return std::optional<OwnedRef>();
    return std::optional<OwnedRef>(std::move(v));
}

// The adapted value, or nullopt when nothing adapts it.
CallResult<std::optional<OwnedRef>> adapt_value(VirtualMachine& vm, ObjectHeader* value, ObjectHeader* protocol) {
    // The lookup uses the value's exact class, so an adapter registered for a base class is not
    // found for its subclasses.
    OwnedRef key = new_tuple_pair(OwnedRef::borrow(value->type_obj()), OwnedRef::borrow(protocol));
    DZ_TRY(OwnedRef adapter, dict_get_item(vm, adapters_registry(), key.get()));
    if (adapter) {
        // A registered adapter has the last word. Its exceptions propagate, TypeError included,
        // and a None result is the adapted value, unlike the None that try_adapt_call reads as a
        // refusal.
        DZ_TRY(OwnedRef v, call_one_arg(vm, adapter.get(), value));
        return std::optional<OwnedRef>(std::move(v));
    }
    // With no registered adapter, the protocol is asked first and the value second. The first
    // answer that is not None wins, so __conform__ is not consulted when __adapt__ has delivered.
    ObjResult adapt_fn = get_attr(vm, protocol, intern_str("__adapt__"));
    if (adapt_fn.ok()) {
        DZ_TRY(std::optional<OwnedRef> v, try_adapt_call(vm, adapt_fn.value(), value));
        if (v) return v;
    } else {
        (void)adapt_fn.take_err();
    }
    ObjResult conform = get_attr(vm, value, intern_str("__conform__"));
    if (conform.ok()) {
        DZ_TRY(std::optional<OwnedRef> v, try_adapt_call(vm, conform.value(), protocol));
        if (v) return v;
    } else {
        (void)conform.take_err();
    }
    return std::optional<OwnedRef>();
}

// Binds one value at a 1-based index, adapting it first where needed. A value that nothing adapts
// is not rejected at that point; it goes on unchanged to the type tests below, so None or bytes
// bind without any adapter.
VoidResult bind_value(VirtualMachine& vm, sqlite3_stmt* st, int index, ObjectHeader* value) {
    // Owns the adapted object for the rest of the call; `value` is then only a raw pointer into
    // it.
    OwnedRef hold;
    ObjectHeader* cls = value->type_obj();
    CoreContext& ctx = *vm.ctx;
    // Compares exact classes, so a subclass of int or str still goes through the search, and so
    // does bool.
    bool plain = cls == ctx.int_type || cls == ctx.float_type || cls == ctx.str_type || cls == ctx.bytearray_type;
    if (!plain || g_base_type_adapted.load(std::memory_order_acquire)) {
        DZ_TRY(std::optional<OwnedRef> adapted, adapt_value(vm, value, prepare_protocol_class()));
        if (adapted) {
            hold = std::move(*adapted);
            value = hold.get();
        }
    }
    int rc;
    if (value == ctx.none_value) {
        rc = sqlite3_bind_null(st, index);
    } else if (is_float(value)) {
        rc = sqlite3_bind_double(st, index, float_value(value));
    } else if (is_int(value)) {
        int64_t v;
        // SQLite integers are signed 64-bit: 9223372036854775807 binds, one more raises
        // OverflowError.
        if (!int_to_i64(value, v)) return new_overflow_error(vm, "Python int too large to convert to SQLite INTEGER");
        rc = sqlite3_bind_int64(st, index, v);
    } else if (is_str(value)) {
        DZ_TRY(OwnedRef plain_s, check_plain_str(vm, value));
        // The text view points into `plain_s`, which must stay alive until the bind call has
        // copied it.
        std::string_view t = as_wtf8(plain_s.get());
        // The bind call takes its length as an int, so the size is checked before the narrowing
        // cast.
        if (t.size() > static_cast<size_t>(INT_MAX)) return new_overflow_error(vm, "TEXT longer than INT_MAX bytes");
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Without it the statement
        // would keep a pointer to text that may be freed before the statement runs.
        rc = sqlite3_bind_text(st, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    } else if (slot_get(type_of(value)->slots.bf_getbuffer)) {
        SqBytesView view;
        DZ_CHECK(sq_view_bytes(vm, value, view));
        if (view.bytes.size() > static_cast<size_t>(INT_MAX))
            return new_overflow_error(vm, "BLOB longer than INT_MAX bytes");
        // The copy is needed here too, because `view` ends with this branch while the statement is
        // still to be executed.
        rc = sqlite3_bind_blob(st, index, view.bytes.data(), static_cast<int>(view.bytes.size()), SQLITE_TRANSIENT);
    } else {
        return sq_error(vm, SqErr::Programming,
                        "Error binding parameter " + std::to_string(index) + ": type '" +
                            type_short_name(value->type_obj()) + "' is not supported");
    }
    // The connection handle is taken from the statement itself, so callers need not pass it for
    // error reporting.
    return check_sqlite_result(vm, sqlite3_db_handle(st), rc);
}

}  // namespace

// Chooses between binding by name (a dict) and by position (other sequences). Values are bound one
// at a time, so when a later one fails, those before it stay bound on the statement.
VoidResult bind_parameters(VirtualMachine& vm, sqlite3_stmt* st, ObjectHeader* params) {
    int count = sqlite3_bind_parameter_count(st);
    if (is_dict(params)) {
        // An exact dict is read directly. A subclass goes through item lookup, so its own
        // __getitem__ or __missing__ can supply values.
        bool exact = params->type_obj() == vm.ctx->dict_type;
        // SQLite numbers parameters from 1. The loop follows the statement's parameters, so extra
        // keys in the dict are ignored.
        for (int i = 1; i <= count; ++i) {
            const char* name = sqlite3_bind_parameter_name(st, i);
            if (!name)
                return sq_error(vm, SqErr::Programming,
                                "Binding " + std::to_string(i) +
                                    " has no name, but you supplied a dictionary (which has only names).");
            // The reported name includes its prefix character, which the dict key lacks: ":id" is
            // looked up as "id".
            std::string_view key_text(name + 1);
            if (!sq_valid_utf8(key_text)) return new_value_error(vm, "Invalid UTF-8 codepoint");
            OwnedRef key = new_str(key_text);
            OwnedRef value;
            if (exact) {
                DZ_TRY(value, dict_get_item(vm, params, key.get()));
            } else {
                ObjResult r = get_item_obj(vm, params, key.get());
                if (r.ok()) {
                    value = r.take();
                } else {
                    PyErr e = r.take_err();
                    // Only a KeyError means the value is absent and leads to the message below;
                    // other exceptions from the lookup are raised as they are.
                    if (!exception_matches(e.get(), vm.ctx->exc_KeyError)) return e;
                }
            }
            if (!value)
                return sq_error(vm, SqErr::Programming,
                                "You did not supply a value for binding parameter :" + std::string(key_text) + ".");
            DZ_CHECK(bind_value(vm, st, i, value.get()));
        }
        return {};
    }
    if (!slot_get(type_of(params)->slots.as_sequence.sq_item))
        return sq_error(vm, SqErr::Programming, "parameters are of unsupported type");
    bool tuple = is_tuple(params);
    int64_t n;
    if (tuple) {
        n = static_cast<int64_t>(tuple_len(params));
    } else {
        DZ_TRY(n, object_len(vm, params));
    }
    // The lengths must match exactly, checked before anything is bound: three placeholders with
    // two values, or with four, fail here.
    if (n != count)
        return sq_error(vm, SqErr::Programming,
                        "Incorrect number of bindings supplied. The current statement uses " + std::to_string(count) +
                            ", and " + std::to_string(n) + " were supplied.");
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        // A plain "?" has no name and a numbered "?2" has one starting with "?"; both are accepted
        // by position, while ":id" is refused.
        if (name && name[0] != '?')
            return sq_error(vm, SqErr::Programming,
                            "Binding " + std::to_string(i) + " ('" + std::string(name) +
                                "') is a named parameter, but you supplied a sequence which requires nameless "
                                "(qmark) placeholders.");
        if (tuple) {
            // Parameter i takes item i - 1, since tuples count from 0.
            DZ_CHECK(bind_value(vm, st, i, tuple_item(params, static_cast<size_t>(i - 1))));
        } else {
            OwnedRef idx = new_int_i32(i - 1);
            // The item is held by an owned reference because adaptation can run Python code that
            // changes the sequence while the item is being bound.
            DZ_TRY(OwnedRef item, get_item_obj(vm, params, idx.get()));
            DZ_CHECK(bind_value(vm, st, i, item.get()));
        }
    }
    return {};
}

// ---- module functions ----------------------------------------------------------------------

ObjResult mod_register_adapter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // `bound` leading arguments are skipped before the real ones, so both limits grow by it: with
    // bound at 1, exactly three arguments are expected.
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef type = b.type();
    OwnedRef adapter = b.required();
    DZ_CHECK(b.finish());
    CoreContext& ctx = *vm.ctx;
    ObjectHeader* t = type.get();
    if (t == ctx.int_type || t == ctx.float_type || t == ctx.str_type || t == ctx.bytearray_type)
        g_base_type_adapted.store(true, std::memory_order_release);
    // `type` is moved into the key, so the class comparison has to come first.
    OwnedRef key = new_tuple_pair(std::move(type), OwnedRef::borrow(prepare_protocol_class()));
    DZ_CHECK(dict_set_item(vm, adapters_registry(), key.get(), adapter.get()));
    return OwnedRef::borrow(ctx.none_value);
}

ObjResult mod_register_converter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef name = b.str();
    OwnedRef converter = b.required();
    DZ_CHECK(b.finish());
    // A name with lone surrogates could never match a column's type.
    DZ_TRY(OwnedRef plain, check_plain_str(vm, name.get()));
    // Registering the same name again replaces the earlier converter.
    DZ_CHECK(dict_set_item(vm, converters_registry(), name.get(), converter.get()));
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult mod_adapt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef obj = b.required();
    OwnedRef proto = b.optional();
    OwnedRef alt = b.optional();
    DZ_CHECK(b.finish());
    // An explicit None protocol skips the search altogether: the alternative is returned if given,
    // otherwise the call fails.
    if (proto && proto.get() == vm.ctx->none_value) {
        if (alt) return alt;
        return sq_error(vm, SqErr::Programming, "can't adapt");
    }
    if (proto && !object_is_instance_of_type(proto.get(), vm.ctx->type_type))
        return new_downcast_type_error(vm, vm.ctx->type_type, proto.get());
    ObjectHeader* protocol = proto ? proto.get() : prepare_protocol_class();
    // An exception raised by an adapter leaves through here, so the alternative replaces only a
    // search that found nothing. An alternative of None still counts as given and is returned.
    DZ_TRY(std::optional<OwnedRef> adapted, adapt_value(vm, obj.get(), protocol));
    if (adapted) return std::move(*adapted);
    if (alt) return alt;
    return sq_error(vm, SqErr::Programming, "can't adapt");
}

}  // namespace dz
