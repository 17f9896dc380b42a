// _json.Scanner (make_scanner): decodes one JSON value of a str at a
// character index, with the decoder's hooks. It works on the string's WTF-8
// bytes and carries the byte offset and the character index side by side:
// every structural character is ASCII, so both advance together except
// inside string literals.
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "modules/serialize/json_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/str.h"

namespace dz {

struct JsonScanner {
    static const ObjectVTable vtable;
    bool strict = true;
    OwnedRef object_hook;        // null when None
    OwnedRef object_pairs_hook;  // null when None
    OwnedRef parse_float;        // null when None or float itself
    OwnedRef parse_int;          // null when None or int itself
    OwnedRef parse_constant;
    OwnedRef ctx;
};

namespace {

void scanner_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* s = payload_unchecked<JsonScanner>(obj);
    for (const OwnedRef* r : {&s->object_hook, &s->object_pairs_hook, &s->parse_float, &s->parse_int,
                              &s->parse_constant, &s->ctx})
        if (*r) visit(r->get(), c);
}

}  // namespace

DZ_DEFINE_PAYLOAD(JsonScanner, &scanner_traverse, nullptr);

namespace {

ObjectHeader* scanner_class();

// Hashes key texts, so that the memo is searched by a view of the document.
struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>{}(v); }
    size_t operator()(const std::string& v) const noexcept { return std::hash<std::string_view>{}(v); }
};

// One top-level call's state.
struct Scan {
    VirtualMachine& vm;
    JsonScanner& sc;
    ObjectHeader* self;  // the scanner object, for the fallback call
    ObjectHeader* doc;
    const char* p;
    size_t n;
    StrKind doc_kind;  // the kind of the whole document's text
    // Keys seen so far: each distinct key text becomes one str.
    std::unordered_map<std::string, OwnedRef, KeyHash, std::equal_to<>> memo;
};

PyErr scan_error(Scan& s, const char* msg, int64_t pos) {
    JsonScanError e{};
    e.message = msg;
    e.pos = pos;
    return json_decode_error(s.vm, e, s.doc);
}

inline void skip_ws(Scan& s, size_t& i, int64_t& ci) {
    while (i < s.n && (s.p[i] == ' ' || s.p[i] == '\t' || s.p[i] == '\n' || s.p[i] == '\r')) {
        ++i;
        ++ci;
    }
}

inline bool starts(const Scan& s, size_t i, std::string_view w) {
    return s.n - i >= w.size() && std::string_view(s.p + i, w.size()) == w;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

ObjResult call_hook(Scan& s, ObjectHeader* hook, OwnedRef arg) {
    return call_one_arg(s.vm, hook, arg.get());
}

// A number at i: null (no error) when none starts there.
ObjResult scan_number(Scan& s, size_t& i, int64_t& ci) {
    size_t start = i, j = i;
    if (j < s.n && s.p[j] == '-') ++j;
    if (j < s.n && s.p[j] == '0') {
        ++j;
    } else if (j < s.n && s.p[j] >= '1' && s.p[j] <= '9') {
        while (j < s.n && is_digit(s.p[j])) ++j;
    } else {
        return OwnedRef();
    }
    bool is_float = false;
    if (j + 1 < s.n && s.p[j] == '.' && is_digit(s.p[j + 1])) {
        j += 2;
        while (j < s.n && is_digit(s.p[j])) ++j;
        is_float = true;
    }
    if (j < s.n && (s.p[j] == 'e' || s.p[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.n && (s.p[k] == '+' || s.p[k] == '-')) ++k;
        if (k < s.n && is_digit(s.p[k])) {
            while (k < s.n && is_digit(s.p[k])) ++k;
            j = k;
            is_float = true;
        }
    }
    std::string_view text(s.p + start, j - start);
    ci += static_cast<int64_t>(j - start);
    i = j;
    if (is_float) {
        if (s.sc.parse_float) return call_hook(s, s.sc.parse_float.get(), new_str(text));
        double d = 0;
        // The number's grammar is the one std::from_chars reads (correctly
        // rounded); a value beyond the range of doubles goes the general
        // way, which makes it an infinity or zero as float() does.
        auto r = std::from_chars(text.data(), text.data() + text.size(), d);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return new_float(d);
        if (!parse_float_text(text, d)) return new_value_error(s.vm, "could not convert string to float");
        return new_float(d);
    }
    if (s.sc.parse_int) return call_hook(s, s.sc.parse_int.get(), new_str(text));
    {
        // Up to 18 digits fit in 64 bits (and stay far below the digit limit).
        size_t k = text[0] == '-' ? 1 : 0;
        if (text.size() - k <= 18) {
            int64_t v = 0;
            for (; k < text.size(); ++k) v = v * 10 + (text[k] - '0');
            return int_from_i64(text[0] == '-' ? -v : v);
        }
    }
    // The conversion applies the interpreter's digit limit, as int() does.
    return int_from_decimal_text(s.vm, nullptr, text);
}

// StopIteration(idx) through the class's own constructor, so `value` is set.
PyErr stop_at(VirtualMachine& vm, int64_t idx) {
    OwnedRef v = int_from_i64(idx);
    ObjectHeader* a[1] = {v.get()};
    ObjResult e = call_object(vm, vm.ctx->exc_StopIteration, a, 1);
    if (!e.ok()) return e.take_err();
    return PyErr(e.take());
}

ObjResult scan_value(Scan& s, size_t& i, int64_t& ci, bool top);

// The body of a literal at i (the byte after the opening quote) when it has
// no escape and no control character: its length in bytes, the closing
// quote after it; else npos, for json_scan_string.
size_t plain_literal(const Scan& s, size_t i) {
    static constexpr auto stop = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 0x20; ++c) t[c] = true;
        t['"'] = t['\\'] = true;
        return t;
    }();
    size_t j = i;
    while (j < s.n && !stop[static_cast<unsigned char>(s.p[j])]) ++j;
    if (j < s.n && s.p[j] == '"') return j - i;
    return std::string_view::npos;
}

// The str of a literal's body taken from the document as it is.
OwnedRef plain_str(const Scan& s, std::string_view body) {
    StrKind kind = s.doc_kind == StrKind::Ascii || bytes_are_ascii(body) ? StrKind::Ascii
                   : s.doc_kind == StrKind::Utf8                         ? StrKind::Utf8
                                                                         : detect_str_kind(body);
    return str_from_wtf8_kind(body, kind);
}

// Characters in `body`: its bytes when the document is ASCII.
int64_t body_chars(const Scan& s, std::string_view body) {
    if (s.doc_kind == StrKind::Ascii) return static_cast<int64_t>(body.size());
    int64_t c = 0;
    for (char b : body) c += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    return c;
}

ObjResult scan_string_at(Scan& s, size_t& i, int64_t& ci) {
    if (size_t len = plain_literal(s, i + 1); len != std::string_view::npos) {
        std::string_view body(s.p + i + 1, len);
        i += len + 2;
        ci += body_chars(s, body) + 2;
        return plain_str(s, body);
    }
    std::string out;
    int64_t end = 0;
    size_t used = 0;
    JsonScanError err{};
    if (!json_scan_string(std::string_view(s.p + i + 1, s.n - i - 1), ci + 1, s.sc.strict, out, end, used, err))
        return json_decode_error(s.vm, err, s.doc);
    i += 1 + used;
    ci = end;
    return str_object_from_wtf8(std::move(out));
}

ObjResult scan_array(Scan& s, size_t& i, int64_t& ci) {
    std::vector<OwnedRef> items;
    skip_ws(s, i, ci);
    if (i < s.n && s.p[i] == ']') {
        ++i;
        ++ci;
        return new_list_object(std::move(items));
    }
    for (;;) {
        DZ_TRY(OwnedRef v, scan_value(s, i, ci, false));
        items.push_back(std::move(v));
        skip_ws(s, i, ci);
        if (i < s.n && s.p[i] == ']') {
            ++i;
            ++ci;
            return new_list_object(std::move(items));
        }
        if (i >= s.n || s.p[i] != ',') return scan_error(s, "Expecting ',' delimiter", ci);
        int64_t comma = ci;
        ++i;
        ++ci;
        skip_ws(s, i, ci);
        if (i < s.n && s.p[i] == ']') return scan_error(s, "Illegal trailing comma before end of array", comma);
    }
}

ObjResult finish_object(Scan& s, std::vector<std::pair<OwnedRef, OwnedRef>>& pairs) {
    if (s.sc.object_pairs_hook) {
        std::vector<OwnedRef> list;
        list.reserve(pairs.size());
        for (auto& kv : pairs) list.push_back(new_tuple_pair(std::move(kv.first), std::move(kv.second)));
        OwnedRef l = new_list_object(std::move(list));
        return call_one_arg(s.vm, s.sc.object_pairs_hook.get(), l.get());
    }
    OwnedRef d = new_dict_object();
    for (auto& kv : pairs) DZ_CHECK(dict_set_item(s.vm, d.get(), kv.first.get(), kv.second.get()));
    if (s.sc.object_hook) return call_one_arg(s.vm, s.sc.object_hook.get(), d.get());
    return d;
}

ObjResult scan_object(Scan& s, size_t& i, int64_t& ci) {
    std::vector<std::pair<OwnedRef, OwnedRef>> pairs;
    skip_ws(s, i, ci);
    if (i < s.n && s.p[i] == '}') {
        ++i;
        ++ci;
        return finish_object(s, pairs);
    }
    if (i >= s.n || s.p[i] != '"')
        return scan_error(s, "Expecting property name enclosed in double quotes", ci);
    for (;;) {
        OwnedRef key;
        if (size_t len = plain_literal(s, i + 1); len != std::string_view::npos) {
            std::string_view body(s.p + i + 1, len);
            i += len + 2;
            ci += body_chars(s, body) + 2;
            auto found = s.memo.find(body);
            if (found != s.memo.end()) {
                key = found->second.clone();
            } else {
                key = plain_str(s, body);
                s.memo.emplace(std::string(body), key.clone());
            }
        } else {
            std::string key_text;
            int64_t end = 0;
            size_t used = 0;
            JsonScanError err{};
            if (!json_scan_string(std::string_view(s.p + i + 1, s.n - i - 1), ci + 1, s.sc.strict, key_text, end,
                                  used, err))
                return json_decode_error(s.vm, err, s.doc);
            i += 1 + used;
            ci = end;
            auto found = s.memo.find(key_text);
            if (found != s.memo.end()) {
                key = found->second.clone();
            } else {
                key = str_object_from_wtf8(key_text);
                s.memo.emplace(std::move(key_text), key.clone());
            }
        }
        skip_ws(s, i, ci);
        if (i >= s.n || s.p[i] != ':') return scan_error(s, "Expecting ':' delimiter", ci);
        ++i;
        ++ci;
        skip_ws(s, i, ci);
        DZ_TRY(OwnedRef v, scan_value(s, i, ci, false));
        pairs.emplace_back(std::move(key), std::move(v));
        skip_ws(s, i, ci);
        if (i < s.n && s.p[i] == '}') {
            ++i;
            ++ci;
            return finish_object(s, pairs);
        }
        if (i >= s.n || s.p[i] != ',') return scan_error(s, "Expecting ',' delimiter", ci);
        int64_t comma = ci;
        ++i;
        ++ci;
        skip_ws(s, i, ci);
        if (i < s.n && s.p[i] == '"') continue;
        if (i < s.n && s.p[i] == '}') return scan_error(s, "Illegal trailing comma before end of object", comma);
        return scan_error(s, "Expecting property name enclosed in double quotes", ci);
    }
}

// A nested value the grammar does not recognise: the scanner object is
// called at this index as a program would call it, so a subclass that
// overrides the call decides; StopIteration means no value is there.
ObjResult fallback(Scan& s, size_t& i, int64_t& ci) {
    OwnedRef at = int_from_i64(ci);
    ObjectHeader* a[2] = {s.doc, at.get()};
    ObjResult r = call_object(s.vm, s.self, a, 2);
    if (r.is_err()) {
        if (exception_matches(r.err(), s.vm.ctx->exc_StopIteration)) return scan_error(s, "Expecting value", ci);
        return r;
    }
    OwnedRef res = r.take();
    if (!is_tuple(res.get())) return new_downcast_type_error(s.vm, s.vm.ctx->tuple_type, res.get());
    if (tuple_len(res.get()) != 2) return new_value_error(s.vm, "scan_once must return 2-tuple");
    int64_t end = 0;
    ObjectHeader* e = tuple_item(res.get(), 1);
    if (!is_int(e) || !int_to_i64(e, end) || end < INT32_MIN || end > INT32_MAX)
        return is_int(e) ? ObjResult(new_overflow_error(s.vm, "Python int too large to convert to C ssize_t"))
                         : ObjResult(new_type_error(s.vm, "an integer is required"));
    // Byte offset of the character index the call returned.
    size_t off = 0;
    int64_t seen = 0;
    while (seen < end && off < s.n) {
        ++off;
        while (off < s.n && (static_cast<unsigned char>(s.p[off]) & 0xC0) == 0x80) ++off;
        ++seen;
    }
    i = off;
    ci = end;
    return OwnedRef::borrow(tuple_item(res.get(), 0));
}

ObjResult constant(Scan& s, size_t& i, int64_t& ci, std::string_view word) {
    i += word.size();
    ci += static_cast<int64_t>(word.size());
    return call_hook(s, s.sc.parse_constant.get(), new_str(word));
}

// A value at i. At the top level a missing value is StopIteration(idx);
// nested, it is "Expecting value" and the depth is bounded: each nested
// value counts one level of the thread's native nesting (the top-level
// value itself does not).
ObjResult scan_value(Scan& s, size_t& i, int64_t& ci, bool top) {
    std::optional<NativeNestingGuard> g;
    if (!top) {
        g.emplace(s.vm);
        if (nesting_too_deep(s.vm, *g))
            return new_recursion_error(
                s.vm, "maximum recursion depth exceeded while decoding a JSON object from a string");
    }
    if (i >= s.n) {
        if (top) return stop_at(s.vm, ci);
        return scan_error(s, "Expecting value", ci);
    }
    switch (s.p[i]) {
        case '"': return scan_string_at(s, i, ci);
        case '[': ++i; ++ci; return scan_array(s, i, ci);
        case '{': ++i; ++ci; return scan_object(s, i, ci);
        case 'n':
            if (starts(s, i, "null")) { i += 4; ci += 4; return OwnedRef::borrow(s.vm.ctx->none_value); }
            break;
        case 't':
            if (starts(s, i, "true")) { i += 4; ci += 4; return OwnedRef::borrow(s.vm.ctx->true_value); }
            break;
        case 'f':
            if (starts(s, i, "false")) { i += 5; ci += 5; return OwnedRef::borrow(s.vm.ctx->false_value); }
            break;
        case 'N':
            if (starts(s, i, "NaN")) return constant(s, i, ci, "NaN");
            break;
        case 'I':
            if (starts(s, i, "Infinity")) return constant(s, i, ci, "Infinity");
            break;
        case '-':
            if (starts(s, i, "-Infinity")) return constant(s, i, ci, "-Infinity");
            [[fallthrough]];
        default:
            if (s.p[i] == '-' || is_digit(s.p[i])) {
                DZ_TRY(OwnedRef v, scan_number(s, i, ci));
                if (v) return v;
                if (s.p[i] == '-' && !top) return scan_error(s, "Expecting value", ci);
            }
            break;
    }
    if (top) return stop_at(s.vm, ci);
    return fallback(s, i, ci);
}

ObjResult scanner_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* sc = payload_of<JsonScanner>(self);
    if (!sc) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    CallDescription d("scan_once");
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef string = b.str();
    int64_t idx = b.native_int();
    DZ_CHECK(b.finish());
    if (idx < 0) return new_value_error(vm, "idx cannot be negative");
    std::string_view text = as_wtf8(string.get());
    StrKind doc_kind = str_payload(string.get())->text.kind;
    size_t off = 0;
    int64_t seen = 0;
    while (seen < idx && off < text.size()) {
        ++off;
        while (off < text.size() && (static_cast<unsigned char>(text[off]) & 0xC0) == 0x80) ++off;
        ++seen;
    }
    if (off >= text.size()) return stop_at(vm, idx);
    Scan s{vm, *sc, self, string.get(), text.data(), text.size(), doc_kind, {}};
    int64_t ci = idx;
    DZ_TRY(OwnedRef v, scan_value(s, off, ci, true));
    return new_tuple_pair(std::move(v), int_from_i64(ci));
}

CallResult<OwnedRef> hook_attr(VirtualMachine& vm, ObjectHeader* ctx, std::string_view name, ObjectHeader* skip) {
    DZ_TRY(OwnedRef v, get_attr_str(vm, ctx, name));
    if (v.get() == vm.ctx->none_value || (skip && v.get() == skip)) return OwnedRef();
    return v;
}

ObjResult scanner_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("make_scanner");
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef ctx = b.required();
    DZ_CHECK(b.finish());
    JsonScanner sc;
    DZ_TRY(OwnedRef strict, get_attr_str(vm, ctx.get(), "strict"));
    DZ_TRY(bool st, object_is_true(vm, strict.get()));
    sc.strict = st;
    DZ_TRY(sc.object_hook, hook_attr(vm, ctx.get(), "object_hook", nullptr));
    DZ_TRY(sc.object_pairs_hook, hook_attr(vm, ctx.get(), "object_pairs_hook", nullptr));
    DZ_TRY(sc.parse_float, hook_attr(vm, ctx.get(), "parse_float", vm.ctx->float_type));
    DZ_TRY(sc.parse_int, hook_attr(vm, ctx.get(), "parse_int", vm.ctx->int_type));
    DZ_TRY(sc.parse_constant, get_attr_str(vm, ctx.get(), "parse_constant"));
    sc.ctx = std::move(ctx);
    DZ_CHECK(check_instance_class(vm, cls, scanner_class()));
    PyType* t = type_payload(cls);
    OwnedRef dict;
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_instance(std::move(sc), OwnedRef::borrow(cls), std::move(dict));
    gc_track(obj.get());
    return obj;
}

ObjectHeader* scanner_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_json.Scanner";
        rec.doc = "JSON scanner object";
        rec.flags = 0;
        rec.tp_new = &scanner_new;
        rec.tp_call = &scanner_call;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_json");
        return c;
    }();
    return cls;
}

}  // namespace

ObjectHeader* json_scanner_class() { return scanner_class(); }

}  // namespace dz
