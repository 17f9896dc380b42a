// printf-style formatting.
#include "types/text/percent.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {

namespace {

constexpr uint32_t kQuantityLimit = 0x80000000u;  // widths and precisions stay below 2^31

uint32_t count_chars(std::string_view s) {
    uint32_t n = 0;
    for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

template <bool kBytes>
std::optional<PercentParseError> parse_format(std::string_view s, std::vector<PercentSegment>& out) {
    const size_t n = s.size();
    size_t i = 0;
    uint32_t ci = 0;  // character index of s[i]
    std::string lit;
    auto step = [&]() {
        i += kBytes ? 1 : utf8_char_len(uint8_t(s[i]));
        ++ci;
    };
    auto flush = [&]() {
        if (lit.empty()) return;
        PercentSegment seg;
        seg.literal = std::move(lit);
        out.push_back(std::move(seg));
        lit.clear();
    };
    auto quantity = [&](PercentQuantity& q, PercentParseError too_big) -> bool {
        if (i < n && s[i] == '*') {
            q.kind = PercentQuantity::Kind::Star;
            step();
            return true;
        }
        uint64_t v = 0;
        bool any = false;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + uint64_t(s[i] - '0');
            if (v >= kQuantityLimit) {
                (void)too_big;
                return false;
            }
            any = true;
            step();
        }
        if (any) {
            q.kind = PercentQuantity::Kind::Number;
            q.value = uint32_t(v);
        }
        return true;
    };
    while (i < n) {
        size_t p = s.find('%', i);
        if (p == std::string_view::npos) {
            lit.append(s.substr(i));
            break;
        }
        lit.append(s.substr(i, p - i));
        ci += kBytes ? uint32_t(p - i) : count_chars(s.substr(i, p - i));
        i = p;
        step();  // the '%'
        if (i >= n) return PercentParseError::Incomplete;
        if (s[i] == '%') {
            lit.push_back('%');
            step();
            continue;
        }
        flush();
        PercentSpec spec;
        if (s[i] == '(') {
            step();
            size_t start = i;
            int depth = 1;
            for (;;) {
                if (i >= n) return PercentParseError::IncompleteKey;
                if (s[i] == '(') {
                    ++depth;
                } else if (s[i] == ')') {
                    if (--depth == 0) break;
                }
                step();
            }
            spec.key = std::string(s.substr(start, i - start));
            step();  // ')'
        }
        for (; i < n; step()) {
            char c = s[i];
            if (c == '#')
                spec.flags |= pflag::kAlt;
            else if (c == '0')
                spec.flags |= pflag::kZero;
            else if (c == '-')
                spec.flags |= pflag::kMinus;
            else if (c == ' ')
                spec.flags |= pflag::kSpace;
            else if (c == '+')
                spec.flags |= pflag::kPlus;
            else
                break;
        }
        if (!quantity(spec.width, PercentParseError::WidthTooBig))
            return PercentParseError::WidthTooBig;
        if (i < n && s[i] == '.') {
            step();
            if (!quantity(spec.precision, PercentParseError::PrecisionTooBig))
                return PercentParseError::PrecisionTooBig;
            if (spec.precision.kind == PercentQuantity::Kind::Absent)
                spec.precision.kind = PercentQuantity::Kind::Zero;
        }
        if (i < n && (s[i] == 'h' || s[i] == 'l' || s[i] == 'L')) step();
        if (i >= n) return PercentParseError::Incomplete;
        uint32_t cp = kBytes ? uint8_t(s[i]) : decode_wtf8_char(s.data() + i);
        spec.index = ci;
        spec.conv = cp;
        switch (cp) {
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
                spec.kind = PercentKind::Number;
                break;
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
                spec.kind = PercentKind::Float;
                break;
            case 'c':
                spec.kind = PercentKind::Character;
                break;
            case 's':
                spec.kind = kBytes ? PercentKind::Bytes : PercentKind::Text;
                break;
            case 'r':
                spec.kind = PercentKind::Text;
                break;
            case 'a':
                spec.kind = PercentKind::Text;
                if (!kBytes) spec.conv = 'b';
                break;
            case 'b':
                spec.kind = kBytes ? PercentKind::Bytes : PercentKind::Invalid;
                break;
            default:
                spec.kind = PercentKind::Invalid;
        }
        step();
        PercentSegment seg;
        seg.is_spec = true;
        seg.spec = std::move(spec);
        out.push_back(std::move(seg));
    }
    flush();
    return std::nullopt;
}

// Pads `text` (of `chars` characters) with `fill` to the width: on the left,
// or on the right when '-' is set.
void pad_to_width(std::string& out, std::string_view text, uint32_t chars, uint32_t width,
                  bool left_align, char fill) {
    // Texts beyond the largest str end the formatting with MemoryError (the
    // bad_alloc is caught where the formatting started).
    if (out.size() + text.size() + width > kMaxStrBytes) throw std::bad_alloc();
    if (width > chars && !left_align) out.append(width - chars, fill);
    out.append(text);
    if (width > chars && left_align) out.append(width - chars, fill);
}

uint32_t width_of(const PercentSpec& spec) {
    return spec.width.kind == PercentQuantity::Kind::Number ? spec.width.value : 0;
}

// Sign, then the digits padded per the '0' and '-' flags.
std::string finish_number(const PercentSpec& spec, std::string_view sign_prefix,
                          std::string_view digits) {
    uint32_t width = width_of(spec);
    bool left = spec.flags & pflag::kMinus;
    std::string out;
    if (spec.flags & pflag::kZero) {
        out.append(sign_prefix);
        uint32_t w = width > sign_prefix.size() ? width - uint32_t(sign_prefix.size()) : 0;
        pad_to_width(out, digits, uint32_t(digits.size()), w, left, left ? ' ' : '0');
        return out;
    }
    std::string body(sign_prefix);
    body.append(digits);
    pad_to_width(out, body, uint32_t(body.size()), width, left, ' ');
    return out;
}

std::string class_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

PyErr status_exception(VirtualMachine& vm, const NumStatus& st) {
    std::string m = st.message();
    switch (st.kind) {
        case NumError::Overflow:
            return new_overflow_error(vm, m);
        case NumError::Value:
            return new_value_error(vm, m);
        case NumError::ZeroDivision:
            return new_zero_division_error(vm, m);
        case NumError::Memory:
            return new_memory_error(vm);
        default:
            return new_system_error(vm, m);
    }
}

// An int object from a slot, checked to be an int.
ObjResult call_int_slot(VirtualMachine& vm, UnaryFunc f, ObjectHeader* o, const char* what) {
    DZ_TRY(OwnedRef r, f(vm, o));
    if (!is_int(r.get()))
        return new_type_error(vm, fmt::format("{} returned non-int (type {})", what, class_name(r.get())));
    return r;
}

// Escapes every non-ASCII character of a repr text.
std::string ascii_escape(std::string_view repr) {
    std::string out;
    out.reserve(repr.size());
    for (size_t i = 0; i < repr.size();) {
        uint8_t b = uint8_t(repr[i]);
        if (b < 0x80) {
            out.push_back(char(b));
            ++i;
            continue;
        }
        uint32_t cp = decode_wtf8_char(repr.data() + i);
        i += utf8_char_len(b);
        if (cp < 0x100)
            out += fmt::format("\\x{:02x}", cp);
        else if (cp < 0x10000)
            out += fmt::format("\\u{:04x}", cp);
        else
            out += fmt::format("\\U{:08x}", cp);
    }
    return out;
}

// Checks the interpreter's digit limit before a decimal conversion.
VoidResult check_digit_limit(VirtualMachine& vm, const BigInt& v) {
    uint32_t limit = std::atomic_ref<uint32_t>(vm.int_max_str_digits).load(std::memory_order_acquire);
    if (limit == 0) return {};
    uint64_t bits = v.bit_length();
    if (bits < 1500) return {};
    uint64_t estimate = bits / 100000 * 30103 + (bits % 100000) * 30103 / 100000;
    if (estimate >= limit)
        return new_value_error(
            vm, fmt::format("Exceeds the limit ({} digits) for integer string conversion; "
                            "use sys.set_int_max_str_digits() to increase the limit",
                            limit));
    return {};
}

}  // namespace

std::optional<PercentParseError> percent_parse_str(std::string_view wtf8,
                                                   std::vector<PercentSegment>& out) {
    return parse_format<false>(wtf8, out);
}

std::optional<PercentParseError> percent_parse_bytes(std::string_view bytes,
                                                     std::vector<PercentSegment>& out) {
    return parse_format<true>(bytes, out);
}

std::string percent_error_message(PercentParseError e) {
    switch (e) {
        case PercentParseError::IncompleteKey:
            return "incomplete format key";
        case PercentParseError::Unexpected:
            return "unexpected error parsing format string";
        case PercentParseError::Unsupported:
            return "unsupported format character";
        case PercentParseError::Incomplete:
            return "incomplete format";
        case PercentParseError::WidthTooBig:
            return "width too big";
        case PercentParseError::PrecisionTooBig:
            return "precision too big";
    }
    return "";
}

std::string_view percent_sign_text(uint8_t flags) {
    if (flags & pflag::kPlus) return "+";
    if (flags & pflag::kSpace) return " ";
    return "";
}

uint32_t percent_kind_char(const PercentSpec& spec) {
    switch (spec.kind) {
        case PercentKind::Character:
            return 'c';
        case PercentKind::Bytes:
            return 'b';
        default:
            return is_surrogate(spec.conv) ? 0xFFFD : spec.conv;
    }
}

uint32_t text_conversion_char(uint32_t written) {
    if (written == 'a') return 'b';
    if (written == 'r' || written == 's') return written;
    return 'a';
}

// Runs a text-building step; texts beyond the largest str become MemoryError.
template <class F>
static CallResult<std::string> guarded(VirtualMachine& vm, F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    } catch (const std::length_error&) {
        return new_memory_error(vm);
    }
}

CallResult<std::string> percent_format_int(VirtualMachine& vm, const PercentSpec& spec,
                                           const BigInt& v) {
    return guarded(vm, [&]() -> std::string {
        int base = 10;
        if (spec.conv == 'x' || spec.conv == 'X') base = 16;
        if (spec.conv == 'o') base = 8;
        std::string digits = abs(v).to_string(base);
        if (spec.conv == 'X')
            for (char& c : digits)
                if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
        if (spec.precision.numeric() && spec.precision.value > digits.size())
            digits.insert(0, spec.precision.value - digits.size(), '0');
        std::string sign_prefix(v.is_negative() ? "-" : percent_sign_text(spec.flags));
        if (spec.flags & pflag::kAlt) {
            if (spec.conv == 'x') sign_prefix += "0x";
            if (spec.conv == 'X') sign_prefix += "0X";
            if (spec.conv == 'o') sign_prefix += "0o";
        }
        return finish_number(spec, sign_prefix, digits);
    });
}

CallResult<std::string> percent_format_float(VirtualMachine& vm, const PercentSpec& spec, double x) {
    std::string sign(std::signbit(x) && !std::isnan(x) ? "-" : percent_sign_text(spec.flags));
    size_t prec = 6;
    if (spec.precision.numeric()) prec = spec.precision.value;
    char conv = char(spec.conv);
    bool upper = conv == 'E' || conv == 'F' || conv == 'G';
    bool alt = spec.flags & pflag::kAlt;
    double ax = std::fabs(x);
    std::string digits;
    NumStatus st;
    if (conv == 'e' || conv == 'E')
        st = format_exponent(ax, prec, upper, alt, digits);
    else if (conv == 'f' || conv == 'F')
        st = format_fixed(ax, prec, upper, alt, digits);
    else
        st = format_general(ax, prec < 1 ? 1 : prec, upper, alt, 0, digits);
    if (!st.ok()) return status_exception(vm, st);
    return guarded(vm, [&] { return finish_number(spec, sign, digits); });
}

CallResult<std::string> percent_format_bytes_text(VirtualMachine& vm, const PercentSpec& spec,
                                                  std::string_view b) {
    return guarded(vm, [&]() -> std::string {
        size_t count = b.size();
        if (spec.precision.numeric() && spec.precision.value < count) count = spec.precision.value;
        std::string out;
        pad_to_width(out, b.substr(0, count), uint32_t(count), width_of(spec),
                     spec.flags & pflag::kMinus, ' ');
        return out;
    });
}

CallResult<double> to_f64(VirtualMachine& vm, ObjectHeader* o) {
    if (has_payload<PyFloat>(o)) return float_value(o);
    if (is_int(o)) {
        double d;
        NumStatus st = int_value(o).to_double(d);
        if (!st.ok()) return status_exception(vm, st);
        return d;
    }
    if (UnaryFunc f = slot_get(type_of(o)->slots.as_number.nb_float)) {
        DZ_TRY(OwnedRef r, f(vm, o));
        if (!has_payload<PyFloat>(r.get()))
            return new_type_error(vm, fmt::format("{}.__float__ returned non-float (type {})",
                                                  class_name(o), class_name(r.get())));
        return float_value(r.get());
    }
    if (UnaryFunc f = slot_get(type_of(o)->slots.as_number.nb_index)) {
        DZ_TRY(OwnedRef r, call_int_slot(vm, f, o, "__index__"));
        return to_f64(vm, r.get());
    }
    return new_type_error(vm, fmt::format("must be real number, not {}", class_name(o)));
}

CallResult<std::string> ascii_text(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef r, object_repr(vm, o));
    return ascii_escape(as_wtf8(r.get()));
}

ObjResult get_item_by_text_key(VirtualMachine& vm, ObjectHeader* obj, std::string_view key) {
    OwnedRef k = str_object_from_wtf8(std::string(key));
    if (obj->type_obj() == vm.ctx->dict_type) {
        DZ_TRY(OwnedRef v, dict_get_item(vm, obj, k.get()));
        if (!v) return new_key_error(vm, k.get());
        return v;
    }
    return get_item_obj(vm, obj, k.get());
}

namespace {

VoidResult format_value_unguarded(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* v,
                                  std::string& out) {
    uint32_t width = width_of(spec);
    bool left = spec.flags & pflag::kMinus;
    switch (spec.kind) {
        case PercentKind::Number: {
            OwnedRef iv;
            char c = char(spec.conv);
            bool decimal = c == 'd' || c == 'i' || c == 'u';
            if (decimal && has_payload<PyFloat>(v)) {
                BigInt b;
                NumStatus st = BigInt::from_double(float_value(v), b);
                if (!st.ok()) return status_exception(vm, st);
                iv = new_int_object(std::move(b));
            } else if (is_int(v)) {
                iv = OwnedRef::borrow(v);
            } else if (UnaryFunc f = slot_get(type_of(v)->slots.as_number.nb_index)) {
                DZ_TRY(iv, call_int_slot(vm, f, v, "__index__"));
            } else if (UnaryFunc g = decimal ? slot_get(type_of(v)->slots.as_number.nb_int)
                                             : nullptr) {
                DZ_TRY(OwnedRef r, g(vm, v));
                if (!is_int(r.get()))
                    return new_type_error(
                        vm, fmt::format("%{} format: a real number is required, not {}", c,
                                        type_slot_name(v->type_obj())));
                iv = std::move(r);
            } else if (decimal) {
                return new_type_error(vm, fmt::format("%{} format: a real number is required, not {}",
                                                      c, type_slot_name(v->type_obj())));
            } else {
                return new_type_error(vm, fmt::format("%{} format: an integer is required, not {}",
                                                      c, class_name(v)));
            }
            const BigInt& b = int_value(iv.get());
            if (decimal) DZ_CHECK(check_digit_limit(vm, b));
            DZ_TRY(std::string t, percent_format_int(vm, spec, b));
            out += t;
            return {};
        }
        case PercentKind::Float: {
            DZ_TRY(double d, to_f64(vm, v));
            DZ_TRY(std::string t, percent_format_float(vm, spec, d));
            out += t;
            return {};
        }
        case PercentKind::Character: {
            uint32_t cp;
            if (PyStr* p = str_payload(v)) {
                uint32_t n = text_char_len(p->text);
                if (n != 1)
                    return new_type_error(
                        vm, fmt::format("%c requires an int or a unicode character, not a string "
                                        "of length {}",
                                        n));
                cp = decode_wtf8_char(p->text.bytes);
            } else {
                OwnedRef iv;
                if (is_int(v)) {
                    iv = OwnedRef::borrow(v);
                } else if (UnaryFunc f = slot_get(type_of(v)->slots.as_number.nb_index)) {
                    DZ_TRY(iv, call_int_slot(vm, f, v, "__index__"));
                } else {
                    return new_type_error(
                        vm, fmt::format("%c requires an int or a unicode character, not {}",
                                        class_name(v)));
                }
                uint32_t u;
                if (!int_value(iv.get()).get_u32(u) || u >= 0x110000)
                    return new_overflow_error(vm, "%c arg not in range(0x110000)");
                cp = u;
            }
            char buf[4];
            int len = encode_utf8_char_to(cp, buf);
            pad_to_width(out, std::string_view(buf, size_t(len)), 1, width, left, ' ');
            return {};
        }
        case PercentKind::Text: {
            std::string text;
            if (spec.conv == 'b') {
                DZ_TRY(text, ascii_text(vm, v));
            } else {
                OwnedRef r;
                if (spec.conv == 'r') {
                    DZ_TRY(r, object_repr(vm, v));
                } else {
                    DZ_TRY(r, object_str(vm, v));
                }
                text = std::string(as_wtf8(r.get()));
            }
            std::string_view t = text;
            uint32_t chars = count_chars(t);
            if (spec.precision.numeric() && spec.precision.value < chars) {
                size_t cut = 0;
                for (uint32_t k = 0; k < spec.precision.value; ++k)
                    cut += utf8_char_len(uint8_t(t[cut]));
                t = t.substr(0, cut);
                chars = spec.precision.value;
            }
            pad_to_width(out, t, chars, width, left, ' ');
            return {};
        }
        case PercentKind::Bytes:
        case PercentKind::Invalid:
            break;
    }
    char buf[4];
    uint32_t ch = percent_kind_char(spec);
    int len = encode_utf8_char_to(ch, buf);
    return new_value_error(vm, fmt::format("unsupported format character '{}' ({:#x}) at index {}",
                                           std::string_view(buf, size_t(len)), spec.conv,
                                           spec.index));
}

}  // namespace

VoidResult percent_format_value(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* v,
                                std::string& out) {
    try {
        return format_value_unguarded(vm, spec, v, out);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    } catch (const std::length_error&) {
        return new_memory_error(vm);
    }
}

namespace {

ObjectHeader* getitem_name() {
    static ObjectHeader* const k = intern_str("__getitem__");  // immortal
    return k;
}

// A '*' argument: an int converted to 32 bits.
CallResult<int32_t> star_value(VirtualMachine& vm, ObjectHeader* v) {
    if (!is_int(v)) return new_type_error(vm, "* wants int");
    int32_t x;
    NumStatus st = int_value(v).to_i32(x, "i32");
    if (!st.ok()) return status_exception(vm, st);
    return x;
}

}  // namespace

namespace {

ObjResult percent_format_str_impl(VirtualMachine& vm, ObjectHeader* format, ObjectHeader* values) {
    std::string_view fmt_text = as_wtf8(format);
    std::vector<PercentSegment> segs;
    if (auto e = percent_parse_str(fmt_text, segs)) return new_value_error(vm, percent_error_message(*e));

    size_t keyed = 0, specs = 0;
    for (const PercentSegment& s : segs) {
        if (!s.is_spec) continue;
        ++specs;
        if (s.spec.key) ++keyed;
    }
    ObjectHeader* cls = values->type_obj();
    bool values_tuple = is_tuple(values);
    bool mapping_like =
        !values_tuple && !is_str(values) &&
        (slot_get(type_payload(cls)->slots.as_mapping.mp_subscript) ||
         type_lookup(cls, getitem_name()));

    std::string out;
    out.reserve(fmt_text.size());
    if (specs == 0) {
        if ((values_tuple && tuple_len(values) == 0) || mapping_like) {
            for (const PercentSegment& s : segs) out += s.literal;
            return str_object_from_wtf8(std::move(out));
        }
        return new_type_error(vm, "not all arguments converted during string formatting");
    }
    if (keyed && keyed != specs) return new_type_error(vm, "format requires a mapping");

    if (keyed) {
        if (!mapping_like) return new_type_error(vm, "format requires a mapping");
        for (const PercentSegment& s : segs) {
            if (!s.is_spec) {
                out += s.literal;
                continue;
            }
            PercentSpec spec = s.spec;
            if (spec.width.kind == PercentQuantity::Kind::Star) spec.width = {};
            if (spec.precision.kind == PercentQuantity::Kind::Star) spec.precision = {};
            DZ_TRY(OwnedRef v, get_item_by_text_key(vm, values, *spec.key));
            DZ_CHECK(percent_format_value(vm, spec, v.get(), out));
        }
        return str_object_from_wtf8(std::move(out));
    }

    size_t nargs = values_tuple ? tuple_len(values) : 1;
    size_t next = 0;
    auto take = [&](ObjectHeader*& v) -> bool {
        if (next >= nargs) return false;
        v = values_tuple ? tuple_item(values, next) : values;
        ++next;
        return true;
    };
    for (const PercentSegment& s : segs) {
        if (!s.is_spec) {
            out += s.literal;
            continue;
        }
        PercentSpec spec = s.spec;
        ObjectHeader* v;
        if (spec.width.kind == PercentQuantity::Kind::Star) {
            if (!take(v)) return new_type_error(vm, "not enough arguments for format string");
            DZ_TRY(int32_t w, star_value(vm, v));
            int64_t aw = w;
            if (aw < 0) {
                spec.flags |= pflag::kMinus;
                aw = -aw;
            }
            spec.width = {PercentQuantity::Kind::Number, uint32_t(std::min<int64_t>(aw, kSeqIndexMax))};
        }
        if (spec.precision.kind == PercentQuantity::Kind::Star) {
            if (!take(v)) return new_type_error(vm, "not enough arguments for format string");
            DZ_TRY(int32_t p, star_value(vm, v));
            int64_t ap = p < 0 ? -int64_t(p) : p;
            spec.precision = {PercentQuantity::Kind::Number, uint32_t(std::min<int64_t>(ap, kSeqIndexMax))};
        }
        if (!take(v)) return new_type_error(vm, "not enough arguments for format string");
        DZ_CHECK(percent_format_value(vm, spec, v, out));
    }
    if (next < nargs && !mapping_like)
        return new_type_error(vm, "not all arguments converted during string formatting");
    return str_object_from_wtf8(std::move(out));
}

}  // namespace

ObjResult percent_format_str(VirtualMachine& vm, ObjectHeader* format, ObjectHeader* values) {
    try {
        return percent_format_str_impl(vm, format, values);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    } catch (const std::length_error&) {
        return new_memory_error(vm);
    }
}

}  // namespace dz
