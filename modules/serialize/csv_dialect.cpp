// _csv: the module, its Dialect class, reading dialects from objects and
// keyword arguments, their validation, the registry of named dialects and
// the field size limit. The registry and the limit belong to the
// interpreter that uses them: each interpreter has its own, made on first
// use; the registry is kept under a mutex (no Python code runs under it) and
// the limit is one atomic value.
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "modules/serialize/csv_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int_ops.h"
#include "types/text/decode.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz {

DZ_DEFINE_PAYLOAD(PyDialect, nullptr, nullptr);

namespace {

// How far a chain of objects whose `delimiter` attribute is another object
// is followed before the read gives up.
constexpr int kDelimiterChainLimit = 100;

// 131072 characters of default: a new CsvState starts with this limit and keeps it until
// field_size_limit() is called with an argument.
constexpr int32_t kDefaultFieldLimit = 128 * 1024;

// The registry and the field size limit of one interpreter.
struct CsvState {
    // Guards the registry map alone. The limit below is read and written without it.
    RawMutex registry_mu;
    // Keyed by the WTF-8 text of the name. Records are stored and handed out by value, so no
    // caller holds a pointer into the map once the lock is released.
    std::unordered_map<std::string, PyDialect> registry;
    // Relaxed loads and stores are enough, because no other data is published through this value.
    std::atomic<int32_t> field_limit{kDefaultFieldLimit};
};

// States are never freed (interpreter ids are not reused), so each thread
// keeps the one it used last without taking the table's lock again.
CsvState& csv_state(VirtualMachine& vm) {
    // Guards the map of states, not their contents. The map is allocated with new and not deleted,
    // so no destructor runs at process exit while another thread may still use a state. The
    // unique_ptr keeps a CsvState at one address as the map grows, which is what lets a thread
    // cache the raw pointer.
    static RawMutex mu;
    static auto* states = new std::map<uint64_t, std::unique_ptr<CsvState>>();
    thread_local uint64_t cached_key = 0;
    thread_local CsvState* cached = nullptr;
    // A machine without an interpreter gets the key UINT64_MAX, so machines in that condition
    // share one state.
    uint64_t key = vm.interp ? vm.interp->id : UINT64_MAX;
    // The pointer is tested as well as the key: cached_key starts at 0, which could also be a real
    // id, and before the first lookup there is no state behind it.
    if (cached && cached_key == key) return *cached;
    std::lock_guard<RawMutex> g(mu);
    // On first use operator[] inserts an empty pointer, which is filled before the lock is
    // released, so two threads that arrive together end up with the same state.
    std::unique_ptr<CsvState>& s = (*states)[key];
    if (!s) s = std::make_unique<CsvState>();
    cached_key = key;
    cached = s.get();
    return *s;
}

std::string type_name_of(ObjectHeader* o) { return type_short_name(o->type_obj()); }

ObjectHeader* dialect_class();

// ---- reading characters -------------------------------------------------------------------

// The code point of a one-character str at most U+00FF, or kNoChar.
uint32_t single_char(ObjectHeader* s) {
    // Decodes the first character and then checks that it took up the whole text. "é" is the bytes
    // C3 A9, which decode to 0xE9 with len 2, equal to the size, so it is accepted. "ab" gives len
    // 1 against size 2 and is refused, and "€" (U+20AC) is refused for being above 0xFF. An empty
    // str is refused too.
    std::string_view t = as_wtf8(s);
    if (t.empty()) return kNoChar;
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    uint32_t len = 0;
    uint32_t c = csv_next_char(p, p + t.size(), len);
    if (len != t.size() || c > 0xFF) return kNoChar;
    return c;
}

// Accepts either a character or an object that carries one: it follows `delimiter` attributes
// until a lookup fails, and the object reached last must be a one-character str. A plain str has
// no such attribute, so its loop ends at once. Both the attribute reader and the `delimiter`
// keyword come through here, and the result is never kNoChar.
CallResult<uint32_t> delimiter_from_object(VirtualMachine& vm, ObjectHeader* obj) {
    OwnedRef cur = OwnedRef::borrow(obj);
    for (int depth = 0;; ++depth) {
        ObjResult next = get_attr_str(vm, cur.get(), "delimiter");
        // A failed lookup of whatever kind ends the chain, and its error is dropped. What gets
        // reported instead is the type or length of the object reached.
        if (next.is_err()) break;
        // The test comes after a successful lookup, so 100 steps (depth 0 to 99) are followed and
        // the 101st attribute found raises the error. Without it, an object whose `delimiter` is
        // itself would loop forever.
        if (depth == kDelimiterChainLimit)
            return new_recursion_error(vm, "maximum depth exceeded while reading the delimiter attribute");
        cur = next.take();
    }
    if (!is_str(cur.get()))
        return new_type_error(vm, "\"delimiter\" must be a unicode character, not " + type_name_of(cur.get()));
    uint32_t c = single_char(cur.get());
    if (c == kNoChar)
        return new_type_error(vm, "\"delimiter\" must be a unicode character, not a string of length " +
                                      std::to_string(str_char_len(cur.get())));
    return c;
}

// quotechar / escapechar read as attributes: None, or one character.
CallResult<uint32_t> char_attribute(VirtualMachine& vm, ObjectHeader* v, const char* name, bool type_error) {
    if (v == vm.ctx->none_value) return kNoChar;
    std::string head = std::string("\"") + name + "\" must be a unicode character or None, not ";
    if (!is_str(v)) {
        std::string msg = head + type_name_of(v);
        // type_error chooses the exception class for a value that is not a str: TypeError when
        // true, _csv.Error when false. A str of the wrong length gives _csv.Error either way.
        if (type_error) return new_type_error(vm, msg);
        return new_csv_error(vm, msg);
    }
    uint32_t c = single_char(v);
    if (c == kNoChar) return new_csv_error(vm, head + "a string of length " + std::to_string(str_char_len(v)));
    return c;
}

// An empty terminator is accepted. A str containing a surrogate is refused, because a lone
// surrogate has no valid UTF-8 form. The result is a copy, so it does not depend on the str
// staying alive.
CallResult<std::string> lineterminator_of(VirtualMachine& vm, ObjectHeader* v) {
    if (!is_str(v)) return new_type_error(vm, "\"lineterminator\" must be a string, not " + type_name_of(v));
    std::string_view t = as_wtf8(v);
    if (next_surrogate(t)) return new_csv_error(vm, "\"lineterminator\" must be a string");
    return std::string(t);
}

// The two singletons are answered directly. Other objects go through object_is_true, which can run
// a Python __bool__ or __len__ and so can fail.
CallResult<bool> truth(VirtualMachine& vm, ObjectHeader* v) {
    if (v == vm.ctx->true_value) return true;
    if (v == vm.ctx->false_value) return false;
    return object_is_true(vm, v);
}

// An int's value as a machine-size signed integer (OverflowError beyond).
CallResult<int64_t> int_value(VirtualMachine& vm, ObjectHeader* v) {
    int64_t x = 0;
    // Despite the 64-bit result, the accepted range is that of int32_t, -2147483648 to 2147483647.
    // fn_field_size_limit relies on this when it narrows the value for storage.
    if (!int_to_i64(v, x) || x < INT32_MIN || x > INT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to C int");
    return x;
}

// Builds a record from an object that has the dialect attributes, whatever its class. They are
// read one after another and the first failure is returned, so the order decides which error is
// seen. The values are checked one by one but not against each other: callers have to run
// validate_dialect once overrides are applied.
CallResult<PyDialect> dialect_from_attributes(VirtualMachine& vm, ObjectHeader* obj) {
    PyDialect d;
    DZ_TRY(d.delimiter, delimiter_from_object(vm, obj));
    {
        DZ_TRY(OwnedRef v, get_attr_str(vm, obj, "quotechar"));
        DZ_TRY(d.quotechar, char_attribute(vm, v.get(), "quotechar", false));
    }
    {
        DZ_TRY(OwnedRef v, get_attr_str(vm, obj, "escapechar"));
        DZ_TRY(d.escapechar, char_attribute(vm, v.get(), "escapechar", true));
    }
    {
        DZ_TRY(OwnedRef v, get_attr_str(vm, obj, "doublequote"));
        DZ_TRY(d.doublequote, truth(vm, v.get()));
    }
    {
        DZ_TRY(OwnedRef v, get_attr_str(vm, obj, "skipinitialspace"));
        DZ_TRY(d.skipinitialspace, truth(vm, v.get()));
    }
    {
        DZ_TRY(OwnedRef v, get_attr_str(vm, obj, "lineterminator"));
        DZ_TRY(d.lineterminator, lineterminator_of(vm, v.get()));
    }
    {
        DZ_TRY(OwnedRef v, get_attr_str(vm, obj, "quoting"));
        if (!is_int(v.get()))
            return new_type_error(vm, "\"quoting\" must be string or None, not " + type_name_of(v.get()));
        DZ_TRY(int64_t q, int_value(vm, v.get()));
        // The range matches the six QUOTE_ constants published by csv_exec, 0 to 5. It has to be
        // checked before the cast to QuoteStyle.
        if (q < 0 || q > 5) return new_type_error(vm, "bad \"quoting\" value");
        d.quoting = static_cast<QuoteStyle>(q);
    }
    // `strict` is the one optional attribute. If the lookup fails, the record keeps its default,
    // and if the truth test fails, the value becomes false. Neither error is passed on.
    ObjResult strict = get_attr_str(vm, obj, "strict");
    if (strict.ok()) {
        OwnedRef v = strict.take();
        CallResult<bool> t = truth(vm, v.get());
        d.strict = t.ok() && t.value();
    }
    return d;
}

// The order must match the chars array in validate_dialect, which uses the same index for both.
const char* char_name(int i) {
    static const char* const names[] = {"delimiter", "quotechar", "escapechar"};
    return names[i];
}

// Checks the rules that involve more than one field. It must run on the final record, after
// overrides, since a base and an override can each be fine alone and still clash.
VoidResult validate_dialect(VirtualMachine& vm, const PyDialect& d) {
    uint32_t chars[3] = {d.delimiter, d.quotechar, d.escapechar};
    for (int i = 0; i < 3; ++i)
        if (chars[i] == '\r' || chars[i] == '\n')
            return new_value_error(vm, std::string(char_name(i)) + " must be a single character, not a line break");
    // A space as quotechar or escapechar would have two meanings after a delimiter: a character to
    // skip and a character to act on.
    if (d.skipinitialspace && (d.escapechar == ' ' || d.quotechar == ' '))
        return new_value_error(vm, "escapechar or quotechar cannot be a space when skipinitialspace is enabled");
    const auto* lt = reinterpret_cast<const unsigned char*>(d.lineterminator.data());
    const auto* lt_end = lt + d.lineterminator.size();
    // Each character is compared with those after it, so the three pairs are tested once each, and
    // then with the line terminator. Unset characters are skipped; otherwise a dialect with
    // neither quotechar nor escapechar would be refused because both hold kNoChar.
    for (int i = 0; i < 3; ++i) {
        if (chars[i] == kNoChar) continue;
        for (int j = i + 1; j < 3; ++j)
            if (chars[j] == chars[i])
                return new_value_error(vm, std::string(char_name(i)) + " and " + char_name(j) + " cannot be the same");
        // Walks the terminator by whole characters rather than bytes, so a non-ASCII delimiter is
        // compared as one code point. With delimiter ';' and terminator ";\n", the first step
        // already matches and the error names the delimiter.
        for (const unsigned char* p = lt; p < lt_end;) {
            uint32_t len = 0;
            if (csv_next_char(p, lt_end, len) == chars[i])
                return new_value_error(vm, std::string(char_name(i)) + " and lineterminator cannot be the same");
            p += len;
        }
    }
    return {};
}

// The bits in `present`, not the values, tell which overrides were given. The values cannot tell,
// since false and kNoChar are real settings: quotechar=None has to replace the quotechar of the
// base. Fields without a bit keep the base value.
void apply_overrides(PyDialect& d, const DialectOptions& o) {
    uint32_t m = o.present;
    if (m & kOverDelimiter) d.delimiter = o.over.delimiter;
    if (m & kOverQuotechar) d.quotechar = o.over.quotechar;
    if (m & kOverEscapechar) d.escapechar = o.over.escapechar;
    if (m & kOverDoublequote) d.doublequote = o.over.doublequote;
    if (m & kOverSkipinitialspace) d.skipinitialspace = o.over.skipinitialspace;
    if (m & kOverLineterminator) d.lineterminator = o.over.lineterminator;
    if (m & kOverQuoting) d.quoting = o.over.quoting;
    if (m & kOverStrict) d.strict = o.over.strict;
}

// ---- the Dialect class --------------------------------------------------------------------

PyDialect* dialect_receiver(ObjectHeader* self) { return payload_of<PyDialect>(self); }

// Takes exactly one positional argument, the object to read the settings from, and no keywords.
// The record is read and validated before the instance is allocated, so a failure leaves no
// half-built Dialect behind.
ObjResult dialect_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("Dialect");
    if (!args.kwargs.empty()) {
        // The error is built before args is cleared because the keyword name it quotes is still
        // held by args.
        PyErr e = unexpected_keyword(vm, d, args.kwargs.entries().front().key);
        args.clear();
        return e;
    }
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef obj = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, dialect_class()));
    DZ_TRY(PyDialect rec, dialect_from_attributes(vm, obj.get()));
    DZ_CHECK(validate_dialect(vm, rec));
    OwnedRef dict;
    // A dict is made just for classes flagged as having one, such as a Python subclass without
    // __slots__.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    return alloc_instance(std::move(rec), OwnedRef::borrow(cls), std::move(dict));
}

OwnedRef char_or_none(VirtualMachine& vm, uint32_t c) {
    if (c == kNoChar) return OwnedRef::borrow(vm.ctx->none_value);
    return str_from_code_point(c);
}

OwnedRef bool_object(VirtualMachine& vm, bool b) {
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}

// Common path of the property getters: finds the record inside self, or raises a TypeError if self
// holds none, and passes it to f. The reference given to f points into self, so f must not keep
// it.
template <class F>
ObjResult with_dialect(VirtualMachine& vm, ObjectHeader* self, F f) {
    PyDialect* d = dialect_receiver(self);
    if (!d) return new_downcast_type_error(vm, dialect_class(), self);
    return f(*d);
}

ObjResult get_delimiter(VirtualMachine& vm, ObjectHeader* self) {
    // There is no None case here, unlike quotechar and escapechar, because delimiter_from_object
    // refuses a missing delimiter.
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return str_from_code_point(d.delimiter); });
}
ObjResult get_quotechar(VirtualMachine& vm, ObjectHeader* self) {
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return char_or_none(vm, d.quotechar); });
}
ObjResult get_escapechar(VirtualMachine& vm, ObjectHeader* self) {
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return char_or_none(vm, d.escapechar); });
}
ObjResult get_doublequote(VirtualMachine& vm, ObjectHeader* self) {
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return bool_object(vm, d.doublequote); });
}
ObjResult get_skipinitialspace(VirtualMachine& vm, ObjectHeader* self) {
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return bool_object(vm, d.skipinitialspace); });
}
ObjResult get_lineterminator(VirtualMachine& vm, ObjectHeader* self) {
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return new_str(d.lineterminator); });
}
ObjResult get_quoting(VirtualMachine& vm, ObjectHeader* self) {
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return int_from_i64(int64_t(d.quoting)); });
}
ObjResult get_strict(VirtualMachine& vm, ObjectHeader* self) {
    return with_dialect(vm, self, [&](PyDialect& d) -> ObjResult { return bool_object(vm, d.strict); });
}

ObjectHeader* dialect_class() {
    // A function-local static, so the class is built once, on first use, even when several threads
    // ask for it together. The interpreters of the process share it, unlike the registry.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_csv.Dialect";
        rec.doc = "CSV dialect\n\nThe Dialect type records CSV parsing and generation options.\n";
        rec.flags = tpflags::BASETYPE;
        rec.basic_size = sizeof(PyDialect);
        rec.tp_new = &dialect_new;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "delimiter", &get_delimiter);
        add_property(c, "quotechar", &get_quotechar);
        add_property(c, "escapechar", &get_escapechar);
        add_property(c, "doublequote", &get_doublequote);
        add_property(c, "skipinitialspace", &get_skipinitialspace);
        add_property(c, "lineterminator", &get_lineterminator);
        add_property(c, "quoting", &get_quoting);
        add_property(c, "strict", &get_strict);
        // Runs last, when the properties are already on the class.
        finish_type_init(c, "csv");
        return c;
    }();
    return cls;
}

// ---- module functions ---------------------------------------------------------------------

void skip_receivers(FuncArgs& args, const CallDescription& d) {
    // d.bound is the number of leading arguments that are receivers rather than the caller's own.
    // After they are dropped, args.npos() counts just what the caller passed.
    for (uint8_t k = 0; k < d.bound; ++k) args.args.drop_front();
}

// Stores a record under a name, replacing an earlier one of that name. The record comes either
// from the second positional argument or, without one, from resolve_dialect. Both ways end in
// validate_dialect, so the registry holds validated records. Surplus positional arguments are
// accepted and dropped.
ObjResult fn_register_dialect(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, UINT32_MAX);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef name = b.required();
    OwnedRef positional = b.optional();
    OwnedRef third = b.optional();
    (void)b.rest();
    KwargsMap kw = b.rest_keywords();
    DZ_CHECK(b.finish());
    // The options are parsed before the name is checked, so a bad keyword is reported ahead of a
    // name that is not a str.
    DZ_TRY(DialectOptions opts, parse_dialect_options(vm, third.get(), kw, d));
    if (!is_str(name.get())) return new_type_error(vm, "argument 0 must be a string");
    PyDialect rec;
    if (positional) {
        CallResult<PyDialect> r = dialect_from_attributes(vm, positional.get());
        // Whatever went wrong while reading the attributes, the caller sees this one TypeError.
        if (r.is_err()) return new_type_error(vm, "argument 1 must be a dialect object");
        rec = r.take();
        // Only the overrides in opts matter on this path; the base is the positional object.
        apply_overrides(rec, opts);
        DZ_CHECK(validate_dialect(vm, rec));
    } else {
        DZ_TRY(rec, resolve_dialect(vm, opts));
    }
    CsvState& st = csv_state(vm);
    // The key is copied before the lock is taken, so the locked part is just the map update.
    std::string key(as_wtf8(name.get()));
    {
        std::lock_guard<RawMutex> g(st.registry_mu);
        st.registry[std::move(key)] = std::move(rec);
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Shared by get_dialect and unregister_dialect. Extra positional and keyword arguments are
// accepted and ignored. A name that is not a str raises _csv.Error here, where register_dialect
// raises TypeError. The returned string is a copy, because the name object is released on return.
CallResult<std::string> dialect_name_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, UINT32_MAX);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef name = b.required();
    (void)b.rest();
    (void)b.rest_keywords();
    DZ_CHECK(b.finish());
    if (!is_str(name.get()))
        return new_csv_error(vm, "argument 0 must be a string, not '" + type_name_of(name.get()) + "'");
    return std::string(as_wtf8(name.get()));
}

ObjResult fn_get_dialect(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string name, dialect_name_arg(vm, args, d));
    CsvState& st = csv_state(vm);
    PyDialect rec;
    bool found = false;
    {
        std::lock_guard<RawMutex> g(st.registry_mu);
        auto it = st.registry.find(name);
        if (it != st.registry.end()) {
            // Copied while the lock is held, since another thread may replace or erase the entry
            // as soon as it is released.
            rec = it->second;
            found = true;
        }
    }
    if (!found) return new_csv_error(vm, "unknown dialect");
    // A new object is made on each call, so two calls with the same name return equal settings but
    // not the same object.
    return new_dialect_object(rec);
}

ObjResult fn_unregister_dialect(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string name, dialect_name_arg(vm, args, d));
    CsvState& st = csv_state(vm);
    bool removed;
    {
        std::lock_guard<RawMutex> g(st.registry_mu);
        // erase returns the number of entries removed, 0 or 1. The result is carried out of the
        // block so that the exception is created after the lock is released.
        removed = st.registry.erase(name) != 0;
    }
    if (!removed) return new_csv_error(vm, "unknown dialect");
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult fn_list_dialects(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Worked out before args.clear(), which empties what it looks at.
    bool extra = args.npos() > d.bound || !args.kwargs.empty();
    args.clear();
    if (extra) return new_type_error(vm, "too many argument");
    CsvState& st = csv_state(vm);
    // The names are copied under the lock and turned into Python objects after it, because
    // allocating objects may run other code. Their order follows the hash map and is not the order
    // of registration.
    std::vector<std::string> names;
    {
        std::lock_guard<RawMutex> g(st.registry_mu);
        names.reserve(st.registry.size());
        for (const auto& e : st.registry) names.push_back(e.first);
    }
    std::vector<OwnedRef> items;
    items.reserve(names.size());
    for (std::string& n : names) items.push_back(new_str(n));
    return new_list_object(std::move(items));
}

// Returns the limit that was in force before the call, and sets a new one if an argument is given.
// If the conversion fails, the stored limit stays as it was.
ObjResult fn_field_size_limit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    skip_receivers(args, d);
    uint32_t n = args.npos();
    if (n > 1) {
        args.clear();
        return new_type_error(vm, "field_size_limit() takes at most 1 argument (" + std::to_string(n) + " given)");
    }
    OwnedRef arg = args.args.take_front();
    args.clear();
    CsvState& st = csv_state(vm);
    int32_t old = st.field_limit.load(std::memory_order_relaxed);
    if (arg) {
        ObjResult conv = object_to_int(vm, arg.get());
        // A failed conversion becomes a TypeError, while an integer outside the int32_t range
        // keeps the OverflowError from int_value.
        if (conv.is_err()) return new_type_error(vm, "limit must be an integer");
        OwnedRef v = conv.take();
        DZ_TRY(int64_t x, int_value(vm, v.get()));
        st.field_limit.store(static_cast<int32_t>(x), std::memory_order_relaxed);
    }
    return int_from_i64(old);
}

constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

// A macro rather than a constant because the method table joins it to a signature line by literal
// concatenation, which works only on string literals. CSV_WRITER_DOC below is a macro for the same
// reason.
#define CSV_READER_DOC                                                                 \
    "Return a reader object that will process lines from the given iterable.\n\n"     \
    "The \"iterable\" argument can be any object that returns a line\n"                 \
    "of input for each iteration, such as a file object or a list.  The\n"             \
    "optional \"dialect\" argument defines a CSV dialect.  The function\n"              \
    "also accepts optional keyword arguments which override settings\n"                \
    "provided by the dialect.\n\n"                                                     \
    "The returned object is an iterator.  Each iteration returns a row\n"              \
    "of the CSV file (which can span multiple input lines)."

#define CSV_WRITER_DOC                                                                 \
    "Return a writer object that will write user data on the given file object.\n\n"  \
    "The \"fileobj\" argument can be any object that supports the file API.\n"          \
    "The optional \"dialect\" argument defines a CSV dialect.  The function\n"          \
    "also accepts optional keyword arguments which override settings\n"                \
    "provided by the dialect."

// kCsvModuleDef takes the count from the array with std::size, so a new entry needs no other
// change.
const PyMethodDef kCsvMethods[] = {
    {"register_dialect", &fn_register_dialect, kFastKw,
     "register_dialect(name, dialect, opts, *args, **kwargs)\n--\n\n"
     "Create a mapping from a string name to a CVS dialect.\n\n"
     "The optional \"dialect\" argument specifies the base dialect instance\n"
     "or the name of the registered dialect.  The function also accepts\n"
     "optional keyword arguments which override settings provided by the\n"
     "dialect."},
    {"get_dialect", &fn_get_dialect, kFastKw,
     "get_dialect(name, *args, **kwargs)\n--\n\nReturn the dialect instance associated with name."},
    {"unregister_dialect", &fn_unregister_dialect, kFastKw,
     "unregister_dialect(name, *args, **kwargs)\n--\n\nDelete the name/dialect mapping associated with a string name."},
    {"list_dialects", &fn_list_dialects, kFastKw,
     "list_dialects(*args, **kwargs)\n--\n\nReturn a list of all known dialect names."},
    {"field_size_limit", &fn_field_size_limit, kFastKw,
     "field_size_limit(*args, **kwargs)\n--\n\nSets an upper limit on parsed fields.\n\n"
     "Returns old limit. If limit is not given, no new limit is set and\n"
     "the old limit is returned"},
    {"reader", &csv_fn_reader, kFastKw, "reader(iter, options, *args, **kwargs)\n--\n\n" CSV_READER_DOC},
    {"writer", &csv_fn_writer, kFastKw, "writer(file, options, *args, **kwargs)\n--\n\n" CSV_WRITER_DOC},
};

// Fills the module object when it is executed. The reader and writer classes are requested just to
// have them built; they are not added as attributes.
VoidResult csv_exec(VirtualMachine& vm, ObjectHeader* module) {
    DZ_CHECK(set_attr(vm, module, intern_str("Dialect"), dialect_class()));
    (void)csv_reader_class();
    (void)csv_writer_class();
    // The position is the value of the constant, so QUOTE_MINIMAL is 0 and QUOTE_NOTNULL is 5.
    // These numbers are cast straight to QuoteStyle when read back, so the order must follow that
    // enum, and a new style also needs the 0 to 5 range checks widened.
    static const char* const quotes[] = {"QUOTE_MINIMAL", "QUOTE_ALL",     "QUOTE_NONNUMERIC",
                                         "QUOTE_NONE",    "QUOTE_STRINGS", "QUOTE_NOTNULL"};
    for (int i = 0; i < 6; ++i) DZ_CHECK(set_attr(vm, module, intern_str(quotes[i]), int_from_i64(i).get()));
    DZ_CHECK(set_attr(vm, module, intern_str("__version__"), new_str("1.0").get()));
    return set_attr(vm, module, intern_str("Error"), csv_error_class(vm));
}

}  // namespace

// The text without the signature line that the method table puts in front of it.
const char* const kCsvReaderDoc = CSV_READER_DOC;
const char* const kCsvWriterDoc = CSV_WRITER_DOC;

// ---- shared with the reader and the writer ------------------------------------------------

uint32_t csv_decode_slow(const unsigned char* p, const unsigned char* end, uint32_t& len) {
    // Needs p < end, as the first byte is read unconditionally. An invalid lead byte, or a
    // sequence cut off by the end, counts as one byte and gives U+FFFD, so len is at least 1 and a
    // loop that adds it moves forward. A length of 1 also gives U+FFFD, so ASCII must be handled
    // before calling this.
    uint32_t n = utf8_char_len(*p);
    if (n == 0 || n > uint32_t(end - p)) n = 1;
    len = n;
    uint32_t c;
    switch (n) {
        case 2: c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu); break;
        // The lead byte gives its low bits and each following byte six more. E2 82 AC becomes
        // 0x2000 | 0x80 | 0x2C = 0x20AC, "€", with len 3. The following bytes are masked, not
        // checked, so the input should already be valid UTF-8.
        case 3: c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu); break;
        case 4: c = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu); break;
        default: c = 0xFFFD; break;
    }
    return c;
}

// Returns success for valid UTF-8, otherwise a UnicodeDecodeError that marks the first bad
// stretch.
VoidResult csv_check_utf8(VirtualMachine& vm, std::string_view bytes) {
    size_t bad_len = 0;
    size_t ok = utf8_valid_prefix(bytes, &bad_len);
    if (ok == bytes.size()) return {};
    // The error covers the bytes from ok up to but not including end. With ok 2 and bad_len 1 that
    // is byte 2 alone; a bad_len of 0 extends it to the end of the input.
    size_t end = bad_len ? ok + bad_len : bytes.size();
    OwnedRef obj = new_bytes(std::string(bytes));
    ObjResult e = new_unicode_decode_error(vm, "utf-8", obj.get(), ok, end, "csv not utf8");
    // Building the exception can itself fail, and then that failure is returned in its place.
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

// One class serves the whole process, created with the machine of the first caller. It is made
// immortal, so the plain pointer stays valid and callers need not hold a reference.
ObjectHeader* csv_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] { cls = make_immortal(new_exception_type(vm, "_csv", "Error").release()); });
    return cls;
}

PyErr new_csv_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, csv_error_class(vm), msg);
}

int32_t csv_field_size_limit(VirtualMachine& vm) {
    return csv_state(vm).field_limit.load(std::memory_order_relaxed);
}

// Copies the record into a new instance without validating it, so the caller should pass one that
// has been through validate_dialect.
OwnedRef new_dialect_object(const PyDialect& record) {
    return alloc_instance(PyDialect(record), OwnedRef::borrow(dialect_class()));
}

// Turns the arguments into a base (a name, a record or nothing) plus a set of overrides, without
// combining them; resolve_dialect does that. Each known keyword is taken out of kw, so whatever
// remains at the end is unknown.
CallResult<DialectOptions> parse_dialect_options(VirtualMachine& vm, ObjectHeader* first_positional,
                                                 KwargsMap& kw, const CallDescription& d) {
    DialectOptions o;
    OwnedRef src = kw.take("dialect");
    // The `dialect` keyword wins over the positional argument.
    if (!src && first_positional) src = OwnedRef::borrow(first_positional);
    if (src) {
        if (is_str(src.get())) {
            // Only the name is recorded. The registry is searched later, in resolve_dialect, which
            // is where an unknown name is reported.
            o.source = DialectOptions::Source::Name;
            o.name = std::string(as_wtf8(src.get()));
        } else {
            if (src.get() == vm.ctx->none_value) return unexpected_keyword(vm, d, "dialect");
            OwnedRef inst = src.clone();
            // A class is called without arguments and its instance is read, so both csv.excel and
            // csv.excel() work as a dialect. Errors from the call or from reading the attributes
            // are replaced by the unexpected-keyword error.
            if (object_is_instance_of_type(src.get(), vm.ctx->type_type)) {
                ObjResult made = call_no_args(vm, src.get());
                if (made.is_err()) return unexpected_keyword(vm, d, "dialect");
                inst = made.take();
            }
            CallResult<PyDialect> r = dialect_from_attributes(vm, inst.get());
            if (r.is_err()) return unexpected_keyword(vm, d, "dialect");
            o.source = DialectOptions::Source::Record;
            o.record = r.take();
        }
    }
    if (OwnedRef v = kw.take("delimiter")) {
        DZ_TRY(o.over.delimiter, delimiter_from_object(vm, v.get()));
        o.present |= kOverDelimiter;
    }
    if (OwnedRef v = kw.take("escapechar")) {
        // None is an override in its own right: it sets the bit together with kNoChar and so
        // removes the escapechar of the base, whereas leaving the keyword out keeps it.
        if (v.get() == vm.ctx->none_value) {
            o.over.escapechar = kNoChar;
        } else {
            uint32_t c = is_str(v.get()) ? single_char(v.get()) : kNoChar;
            if (c == kNoChar) return new_type_error(vm, "\"escapechar\" must be a 1-character string");
            o.over.escapechar = c;
        }
        o.present |= kOverEscapechar;
    }
    if (OwnedRef v = kw.take("lineterminator")) {
        DZ_TRY(o.over.lineterminator, lineterminator_of(vm, v.get()));
        o.present |= kOverLineterminator;
    }
    if (OwnedRef v = kw.take("doublequote")) {
        CallResult<bool> t = truth(vm, v.get());
        if (t.is_err()) return new_type_error(vm, "\"doublequote\" must be a bool");
        o.over.doublequote = t.value();
        o.present |= kOverDoublequote;
    }
    if (OwnedRef v = kw.take("skipinitialspace")) {
        CallResult<bool> t = truth(vm, v.get());
        if (t.is_err()) return new_type_error(vm, "\"skipinitialspace\" must be a bool");
        o.over.skipinitialspace = t.value();
        o.present |= kOverSkipinitialspace;
    }
    if (OwnedRef v = kw.take("quoting")) {
        if (!is_int(v.get())) return unexpected_keyword(vm, d, "quoting");
        DZ_TRY(int64_t q, int_value(vm, v.get()));
        if (q < 0 || q > 5) return unexpected_keyword(vm, d, "quoting");
        o.over.quoting = static_cast<QuoteStyle>(q);
        o.present |= kOverQuoting;
    }
    if (OwnedRef v = kw.take("quotechar")) {
        if (is_str(v.get())) {
            uint32_t c = single_char(v.get());
            if (c == kNoChar) return new_type_error(vm, "\"quotechar\" must be a 1-character string");
            o.over.quotechar = c;
        } else if (v.get() == vm.ctx->none_value) {
            // Depends on `quoting` having been parsed already, so that block must stay above this
            // one. quoting=QUOTE_ALL with quotechar=None is refused here; with QUOTE_NONE, or with
            // no quoting keyword, None is accepted. The quoting of the base is not looked at.
            if ((o.present & kOverQuoting) && o.over.quoting != QuoteStyle::None)
                return new_type_error(vm, "quotechar must be set if quoting enabled");
            o.over.quotechar = kNoChar;
        } else {
            return unexpected_keyword(vm, d, "quotechar");
        }
        o.present |= kOverQuotechar;
    }
    if (OwnedRef v = kw.take("strict")) {
        CallResult<bool> t = truth(vm, v.get());
        if (t.is_err()) return new_type_error(vm, "\"strict\" must be a int enum");
        o.over.strict = t.value();
        o.present |= kOverStrict;
    }
    if (!kw.empty()) {
        // kw is not empty here, so size() - 1 is a valid index. Of several unknown keywords, the
        // last is named.
        auto entries = kw.entries();
        std::string name(entries.begin()[entries.size() - 1].key);
        return new_type_error(vm, "this function got an unexpected keyword argument '" + name + "'");
    }
    return o;
}

// Produces the final record: the base, then the overrides, then validation. With neither a name
// nor a record, the base is a default-constructed PyDialect.
CallResult<PyDialect> resolve_dialect(VirtualMachine& vm, const DialectOptions& o) {
    PyDialect rec;
    if (o.source == DialectOptions::Source::Name) {
        CsvState& st = csv_state(vm);
        bool found = false;
        {
            std::lock_guard<RawMutex> g(st.registry_mu);
            auto it = st.registry.find(o.name);
            if (it != st.registry.end()) {
                // The copy lets the overrides change this record without touching the registered
                // one.
                rec = it->second;
                found = true;
            }
        }
        if (!found) return new_csv_error(vm, o.name + " is not registered");
    } else if (o.source == DialectOptions::Source::Record) {
        rec = o.record;
    }
    // Overrides go in before validation so that clashes with the base are caught: a base with
    // delimiter ';' and quotechar=';' fails on the combined record.
    apply_overrides(rec, o);
    DZ_CHECK(validate_dialect(vm, rec));
    return rec;
}

const PyModuleDef kCsvModuleDef = {
    "_csv", kCsvMethods, static_cast<uint32_t>(std::size(kCsvMethods)), "CSV parsing and writing.", nullptr,
    &csv_exec,
};

}  // namespace dz
