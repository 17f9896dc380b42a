// printf-style formatting.
#include "types/text/percent.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/format_spec.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {

namespace {

constexpr uint32_t kQuantityLimit = 0x80000000u;  // widths and precisions stay below 2^31

// Counts the bytes that are not continuation bytes (10xxxxxx), so each character counts once at
// its lead byte: the two bytes C3 A9 give 1. This needs no decoding, but it relies on well-formed
// WTF-8.
uint32_t count_chars(std::string_view s) {
    uint32_t n = 0;
    for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// Splits a format into literal and spec segments in one pass, in source order. For example,
// "a%%b%5d!" gives the literal "a%b", a Number spec of width 5 and the literal "!". On an error
// the segments already pushed stay in `out`, so a caller should look at the result before using
// them. An unknown conversion character is not an error here: it becomes an Invalid spec that
// fails when a value is formatted.
template <bool kBytes>
std::optional<PercentParseError> parse_format(std::string_view s, std::vector<PercentSegment>& out) {
    const size_t n = s.size();
    size_t i = 0;
    uint32_t ci = 0;  // character index of s[i]
    std::string lit;
    // Moves the byte offset and the character index together. It reads s[i] in the text variant,
    // so i must be below n and at the start of a character.
    auto step = [&]() {
        i += kBytes ? 1 : utf8_char_len(uint8_t(s[i]));
        ++ci;
    };
    // Pushes the pending literal if there is one, so no empty literal segment is produced. The
    // clear() is needed because a moved-from string has an unspecified value and `lit` is used
    // again.
    auto flush = [&]() {
        if (lit.empty()) return;
        PercentSegment seg;
        seg.literal = std::move(lit);
        out.push_back(std::move(seg));
        lit.clear();
    };
    // Reads a '*' or a run of digits at i. With neither, q stays Absent and the result is still
    // true. False means the number is too large, and the caller returns the error that fits the
    // field.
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
            // Tested after each digit, so v never grows far enough to wrap its 64 bits, however
            // long the digit run is. 2147483647 is accepted and 2147483648 is refused.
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
        // A byte search is enough for WTF-8 too: '%' is ASCII and cannot occur inside a multi-byte
        // character, so p is a character boundary.
        size_t p = s.find('%', i);
        if (p == std::string_view::npos) {
            lit.append(s.substr(i));
            break;
        }
        lit.append(s.substr(i, p - i));
        // The jump to p bypasses step(), so the character index has to be advanced by hand to stay
        // in line with i.
        ci += kBytes ? uint32_t(p - i) : count_chars(s.substr(i, p - i));
        i = p;
        step();  // the '%'
        if (i >= n) return PercentParseError::Incomplete;
        // Only two adjacent percent signs make an escape. In "%5%" the second one is read as the
        // conversion character and ends up Invalid.
        if (s[i] == '%') {
            lit.push_back('%');
            step();
            continue;
        }
        // The text before the conversion has to be pushed first, or the segments would come out in
        // the wrong order.
        flush();
        PercentSpec spec;
        if (s[i] == '(') {
            step();
            size_t start = i;
            // Parentheses nest inside a key, so "%(a(b)c)s" has the key "a(b)c". The key ends at
            // the parenthesis that brings the depth back to 0.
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
            // An empty key, as in "%()s", still sets the optional, so the spec counts as keyed.
            spec.key = std::string(s.substr(start, i - start));
            step();  // ')'
        }
        // Flags may come in any order and may repeat. A leading '0' is taken here and not as part
        // of the width: "%05d" is the zero flag with width 5.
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
            // A bare '.' has to differ from no precision at all: "%.f" formats with 0 decimals,
            // while "%f" falls back to 6.
            if (spec.precision.kind == PercentQuantity::Kind::Absent)
                spec.precision.kind = PercentQuantity::Kind::Zero;
        }
        // One length modifier is skipped without effect. In "%lld" the second 'l' is therefore
        // taken as the conversion character and is Invalid.
        if (i < n && (s[i] == 'h' || s[i] == 'l' || s[i] == 'L')) step();
        // Catches formats that stop after flags, width, precision or modifier, such as "%-" or
        // "%5.2", and guards the read of s[i] below.
        if (i >= n) return PercentParseError::Incomplete;
        uint32_t cp = kBytes ? uint8_t(s[i]) : decode_wtf8_char(s.data() + i);
        // Still the position of the conversion character itself, since step() runs only after the
        // switch. In the text "é%d" this is 2, although the byte offset is 3.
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
                // Safe to reuse as a marker because a 'b' written in a text format gets the kind
                // Invalid: Text together with 'b' can only mean ascii here.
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

// Writes `text` (of `chars` characters) padded with `fill` to the width: on
// the left, or on the right when '-' is set. The room is reserved first, so
// a text beyond the largest str is MemoryError before anything is written.
VoidResult pad_to_width(VirtualMachine& vm, FormatBuffer& out, std::string_view text,
                        uint64_t chars, uint32_t width, bool left_align, char fill) {
    // The padding counts characters while the reservation counts bytes. A two-byte "é" at width 3
    // gets 2 fill characters and needs 4 bytes. The comparison keeps the unsigned subtraction from
    // wrapping when the text is already wide enough.
    uint64_t pad = width > chars ? width - chars : 0;
    if (!out.reserve_more(text.size() + pad)) return format_buffer_memory_error(vm);
    bool ok = (left_align || out.append_fill(uint8_t(fill), pad)) && out.append(text) &&
              (!left_align || out.append_fill(uint8_t(fill), pad));
    if (!ok) return format_buffer_memory_error(vm);
    return {};
}

// A '*' that was not resolved gives 0, the same as no width, so percent_take_args has to run
// before a spec with a star is formatted.
uint32_t width_of(const PercentSpec& spec) {
    return spec.width.kind == PercentQuantity::Kind::Number ? spec.width.value : 0;
}

// Sign and prefix, then `zeros` '0' characters and the digits, padded per
// the '0' and '-' flags; written once into `out`.
VoidResult finish_number(VirtualMachine& vm, const PercentSpec& spec, std::string_view sign_prefix,
                         uint64_t zeros, std::string_view digits, FormatBuffer& out) {
    const uint64_t width = width_of(spec);
    const bool left = spec.flags & pflag::kMinus;
    // Sizes in bytes serve as character counts here, because the sign, prefix, zeros and digits
    // are ASCII.
    const uint64_t body = sign_prefix.size() + zeros + digits.size();
    const uint64_t pad = width > body ? width - body : 0;
    // A huge precision is refused by the first test, before any room is asked for.
    if (zeros > kMaxStrBytes || !out.reserve_more(body + pad)) return format_buffer_memory_error(vm);
    bool ok = true;
    if (spec.flags & pflag::kZero) {
        // Zeros between the sign and the digits, or spaces after them.
        ok = out.append(sign_prefix) && out.append_fill('0', left ? zeros : zeros + pad) &&
             out.append(digits) && (!left || out.append_fill(' ', pad));
    } else {
        ok = (left || out.append_fill(' ', pad)) && out.append(sign_prefix) &&
             out.append_fill('0', zeros) && out.append(digits) && (!left || out.append_fill(' ', pad));
    }
    if (!ok) return format_buffer_memory_error(vm);
    return {};
}

std::string class_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// Turns a failed numeric status into the matching Python exception. Kinds without a case of their
// own become SystemError.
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
    // The slot can run user code that returns an object of another type, so the result is checked
    // before int_value is applied to it.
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
    // Read atomically, so a concurrent change of the limit cannot race with this load. A limit of
    // 0 turns the check off.
    uint32_t limit = std::atomic_ref<uint32_t>(vm.int_max_str_digits).load(std::memory_order_acquire);
    if (limit == 0) return {};
    uint64_t bits = v.bit_length();
    // Below 1500 bits a number has at most 452 decimal digits, and it passes whatever the limit
    // is.
    if (bits < 1500) return {};
    // Computes bits * 0.30103 (log10 of 2) rounded down, without converting the number. Splitting
    // off the whole hundred thousands keeps the products small and loses nothing, as the remainder
    // is scaled separately. With a limit of 4300, 14284 bits give 4299 and pass, while 14285 bits
    // give 4300 and are refused.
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
    // '+' is tested first, so it wins when both flags are given.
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
            // A lone surrogate has no valid UTF-8 form, and the result is encoded into an error
            // message, so the replacement character stands in for it.
            return is_surrogate(spec.conv) ? 0xFFFD : spec.conv;
    }
}

uint32_t text_conversion_char(uint32_t written) {
    if (written == 'a') return 'b';
    if (written == 'r' || written == 's') return written;
    return 'a';
}

namespace {

// Renders the digits without sign, then lets finish_number put sign, prefix, zeros and padding
// around them. For -255 with "%#x" the text is "-ff", the digits are "ff" and the sign prefix is
// "-0x", giving "-0xff".
VoidResult format_int_into(VirtualMachine& vm, const PercentSpec& spec, const BigInt& v,
                           FormatBuffer& out) {
    int base = 10;
    if (spec.conv == 'x' || spec.conv == 'X') base = 16;
    if (spec.conv == 'o') base = 8;
    std::string text;
    v.append_to(text, base);
    std::string_view digits = text;
    // The sign is written again through sign_prefix, because the base prefix and the zeros belong
    // between it and the digits.
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    // Changes the letters in place. `digits` is a view into `text`, so it sees the capitals;
    // `text` must not be resized from here on.
    if (spec.conv == 'X')
        for (char& c : text)
            if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    // A precision is a minimum digit count.
    uint64_t zeros = 0;
    // "%.5d" of 42 has 2 digits, so 3 zeros are added: "00042". These do not depend on the '0'
    // flag, which fills up to the width.
    if (spec.precision.numeric() && spec.precision.value > digits.size())
        zeros = spec.precision.value - digits.size();
    std::string sign_prefix(v.is_negative() ? "-" : percent_sign_text(spec.flags));
    // The '#' flag has no effect on the decimal conversions.
    if (spec.flags & pflag::kAlt) {
        if (spec.conv == 'x') sign_prefix += "0x";
        if (spec.conv == 'X') sign_prefix += "0X";
        if (spec.conv == 'o') sign_prefix += "0o";
    }
    return finish_number(vm, spec, sign_prefix, zeros, digits, out);
}

VoidResult format_float_into(VirtualMachine& vm, const PercentSpec& spec, double x,
                             FormatBuffer& out) {
    // signbit also catches negative zero, so -0.0 keeps its minus. A NaN never shows one, whatever
    // its sign bit, but still gets '+' or a space from the flags.
    std::string_view sign =
        std::signbit(x) && !std::isnan(x) ? std::string_view("-") : percent_sign_text(spec.flags);
    size_t prec = 6;
    if (spec.precision.numeric()) prec = spec.precision.value;
    char conv = char(spec.conv);
    bool upper = conv == 'E' || conv == 'F' || conv == 'G';
    bool alt = spec.flags & pflag::kAlt;
    // The sign is already in `sign`; formatting the absolute value keeps it from appearing twice
    // and lets zero padding go between sign and digits.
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
    // No extra zeros are passed, since the precision was already used up in rendering the digits.
    return finish_number(vm, spec, sign, 0, digits, out);
}

CallResult<std::string> buffer_text(FormatBuffer& b) { return std::string(b.view()); }

}  // namespace

// Applies no digit limit itself. In the text path that test sits in format_value_into, ahead of
// the shared format_int_into.
CallResult<std::string> percent_format_int(VirtualMachine& vm, const PercentSpec& spec,
                                           const BigInt& v) {
    FormatBuffer b;
    DZ_CHECK(format_int_into(vm, spec, v, b));
    return buffer_text(b);
}

CallResult<std::string> percent_format_float(VirtualMachine& vm, const PercentSpec& spec, double x) {
    FormatBuffer b;
    DZ_CHECK(format_float_into(vm, spec, x, b));
    return buffer_text(b);
}

CallResult<std::string> percent_format_bytes_text(VirtualMachine& vm, const PercentSpec& spec,
                                                  std::string_view b) {
    size_t count = b.size();
    // Precision only shortens: 3 cuts "abcde" to "abc" and leaves "ab" as it is. The cut length is
    // also what the width is measured against.
    if (spec.precision.numeric() && spec.precision.value < count) count = spec.precision.value;
    FormatBuffer out;
    DZ_CHECK(pad_to_width(vm, out, b.substr(0, count), count, width_of(spec),
                          spec.flags & pflag::kMinus, ' '));
    return buffer_text(out);
}

CallResult<double> to_f64(VirtualMachine& vm, ObjectHeader* o) {
    // The float() protocol: an exact float as it is, else __float__ (a strict
    // subclass result is taken after a DeprecationWarning), else __index__.
    if (is_exact_float(o)) return float_value(o);
    // An exact int converts as its __float__ would, without the float object.
    if (is_exact_int(o)) return int_payload_to_f64(vm, int_value(o));
    DZ_TRY(OwnedRef f, to_float_object(vm, o));
    return float_value(f.get());
}

CallResult<std::string> ascii_text(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef r, object_repr(vm, o));
    return ascii_escape(as_wtf8(r.get()));
}

ObjResult get_item_by_text_key(VirtualMachine& vm, ObjectHeader* obj, std::string_view key) {
    OwnedRef k = str_object_from_wtf8(std::string(key));
    // The type is compared exactly, so a dict subclass takes the general item lookup below. On the
    // direct path an empty result means that the key is missing, and the KeyError is raised here.
    if (obj->type_obj() == vm.ctx->dict_type) {
        DZ_TRY(OwnedRef v, dict_get_item(vm, obj, k.get()));
        if (!v) return new_key_error(vm, k.get());
        return v;
    }
    return get_item_obj(vm, obj, k.get());
}

namespace {

// Converts one value according to the spec's kind and appends it to `out`. Stars must be resolved
// by now. The Bytes and Invalid kinds leave the switch and end in the error at the bottom.
VoidResult format_value_into(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* v,
                             FormatBuffer& out) {
    uint32_t width = width_of(spec);
    bool left = spec.flags & pflag::kMinus;
    switch (spec.kind) {
        case PercentKind::Number: {
            // Owns or shares the int for the whole case, so it stays alive until its digits are
            // written, whichever branch supplied it.
            OwnedRef iv;
            char c = char(spec.conv);
            bool decimal = c == 'd' || c == 'i' || c == 'u';
            // Only the decimal conversions take a float directly. For %x and %o a float has to
            // offer nb_index like any other non-int. A double that from_double cannot convert
            // raises the exception its status names.
            if (decimal && has_payload<PyFloat>(v)) {
                BigInt b;
                NumStatus st = BigInt::from_double(float_value(v), b);
                if (!st.ok()) return status_exception(vm, st);
                iv = new_int_object(std::move(b));
            } else if (is_int(v)) {
                iv = OwnedRef::borrow(v);
            } else if (UnaryFunc f = slot_get(type_of(v)->slots.as_number.nb_index)) {
                // nb_index is tried before nb_int, and nb_int is considered only for the decimal
                // conversions.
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
            // Runs before the digits are produced, so an oversized number is refused without the
            // cost of converting it. Hex and octal output is not limited.
            if (decimal) DZ_CHECK(check_digit_limit(vm, b));
            return format_int_into(vm, spec, b, out);
        }
        case PercentKind::Float: {
            DZ_TRY(double d, to_f64(vm, v));
            return format_float_into(vm, spec, d, out);
        }
        case PercentKind::Character: {
            uint32_t cp;
            if (PyStr* p = str_payload(v)) {
                // Exactly one character is required, so the empty string is refused too and the
                // decode below always has a character to read.
                uint32_t n = text_char_len(p->text);
                if (n != 1)
                    return new_type_error(
                        vm, fmt::format("%c requires an int or a unicode character, not a string "
                                        "of length {}",
                                        n));
                cp = decode_wtf8_char(p->text.data());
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
            // The width counts this as 1 character however many bytes it takes: "%5c" of U+20AC is
            // 4 spaces and 3 bytes. Precision and the '0' flag play no part.
            return pad_to_width(vm, out, std::string_view(buf, size_t(len)), 1, width, left, ' ');
        }
        case PercentKind::Text: {
            // The text is read from its str (or the ascii escape) and copied
            // once, into the result.
            std::string escaped;
            // `t` points into either this object or `escaped`. Both are declared outside the
            // branches so that the view stays valid until pad_to_width has copied it.
            OwnedRef r;
            std::string_view t;
            // 'b' is the parser's marker for ascii; the repr and str paths below keep their own
            // text.
            if (spec.conv == 'b') {
                DZ_TRY(escaped, ascii_text(vm, v));
                t = escaped;
            } else {
                if (spec.conv == 'r') {
                    DZ_TRY(r, object_repr(vm, v));
                } else {
                    DZ_TRY(r, object_str(vm, v));
                }
                t = as_wtf8(r.get());
            }
            // `r` is empty only on the ascii path, where the characters are counted from the text
            // instead.
            uint32_t chars = r ? str_char_len(r.get()) : count_chars(t);
            // Cuts at a character boundary by stepping from lead byte to lead byte: "%.2s" of
            // "aéb" keeps 1 + 2 = 3 bytes. As the precision is below `chars`, t[cut] stays inside
            // the text.
            if (spec.precision.numeric() && spec.precision.value < chars) {
                size_t cut = 0;
                for (uint32_t k = 0; k < spec.precision.value; ++k)
                    cut += utf8_char_len(uint8_t(t[cut]));
                t = t.substr(0, cut);
                // The padding must be measured on the shortened text: with "%5.2s" the 2 remaining
                // characters get 3 spaces.
                chars = spec.precision.value;
            }
            return pad_to_width(vm, out, t, chars, width, left, ' ');
        }
        case PercentKind::Bytes:
        case PercentKind::Invalid:
            break;
    }
    char buf[4];
    uint32_t ch = percent_kind_char(spec);
    int len = encode_utf8_char_to(ch, buf);
    // Shows a printable character but the original code in hex. For "%y" this reads: unsupported
    // format character 'y' (0x79) at index 1.
    return new_value_error(vm, fmt::format("unsupported format character '{}' ({:#x}) at index {}",
                                           std::string_view(buf, size_t(len)), spec.conv,
                                           spec.index));
}

}  // namespace

VoidResult percent_format_value(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* v,
                                FormatBuffer& out) {
    return format_value_into(vm, spec, v, out);
}

// Formats into a buffer of its own and appends only on success, so a failed conversion leaves
// `out` unchanged.
VoidResult percent_format_value(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* v,
                                std::string& out) {
    FormatBuffer b;
    DZ_CHECK(format_value_into(vm, spec, v, b));
    out.append(b.view());
    return {};
}

namespace {

ObjectHeader* getitem_name() {
    // Interned on the first call and reused after that; the initialization of a local static runs
    // once even with several threads.
    static ObjectHeader* const k = intern_str("__getitem__");  // immortal
    return k;
}

// A '*' argument: an int converted to 32 bits.
CallResult<int32_t> star_value(VirtualMachine& vm, ObjectHeader* v) {
    if (!is_int(v)) return new_type_error(vm, "* wants int");
    int32_t x;
    // An int outside the 32-bit range is reported through the status instead of being cut down.
    NumStatus st = int_value(v).to_i32(x, "i32");
    if (!st.ok()) return status_exception(vm, st);
    return x;
}

}  // namespace

// Anything but a tuple counts as one argument, even if it is itself a container. The object is not
// owned here, so it must outlive the PercentArgs.
PercentArgs::PercentArgs(ObjectHeader* v, bool tuple)
    : values(v), is_tuple(tuple), count(tuple ? tuple_len(v) : 1) {}

bool PercentArgs::take(ObjectHeader*& v) {
    // `v` is left untouched when the arguments have run out, so it may be read only after a true
    // result.
    if (next >= count) return false;
    v = is_tuple ? tuple_item(values, next) : values;
    ++next;
    return true;
}

// The order of the takes is the order of the arguments: "%*.*f" with (8, 2, x) reads the width 8,
// the precision 2 and then x. The spec is changed in place, so callers that want to keep the
// parsed one pass a copy.
CallResult<ObjectHeader*> percent_take_args(VirtualMachine& vm, PercentArgs& args,
                                            PercentSpec& spec) {
    ObjectHeader* v;
    if (spec.width.kind == PercentQuantity::Kind::Star) {
        if (!args.take(v)) return new_type_error(vm, "not enough arguments for format string");
        DZ_TRY(int32_t w, star_value(vm, v));
        // Widened to 64 bits so that negating the smallest int32 cannot overflow. A width of -6
        // becomes 6 with left alignment.
        int64_t aw = w;
        if (aw < 0) {
            spec.flags |= pflag::kMinus;
            aw = -aw;
        }
        spec.width = {PercentQuantity::Kind::Number, uint32_t(std::min<int64_t>(aw, kSeqIndexMax))};
    }
    if (spec.precision.kind == PercentQuantity::Kind::Star) {
        if (!args.take(v)) return new_type_error(vm, "not enough arguments for format string");
        DZ_TRY(int32_t p, star_value(vm, v));
        int64_t ap = p < 0 ? -int64_t(p) : p;
        spec.precision = {PercentQuantity::Kind::Number, uint32_t(std::min<int64_t>(ap, kSeqIndexMax))};
    }
    if (!args.take(v)) return new_type_error(vm, "not enough arguments for format string");
    return v;
}

namespace {

// Parses the whole format before touching a value, so a syntax error comes before any user code
// runs. The specs then decide the mode: plain text, all keyed, or all positional.
ObjResult format_str_values(VirtualMachine& vm, ObjectHeader* format, ObjectHeader* values) {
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
    // Tuples and strings are left out although they can be indexed: a tuple is the argument list
    // and a string is a single value. The result decides whether keys can be looked up and whether
    // a value may go unused by a format without conversions.
    bool mapping_like =
        !values_tuple && !is_str(values) &&
        (slot_get(type_payload(cls)->slots.as_mapping.mp_subscript) ||
         type_lookup(cls, getitem_name()));

    FormatBuffer out;
    auto literal = [&](const PercentSegment& s) -> bool { return out.append(s.literal); };
    // The format's own length is a first estimate of the result; converted values reserve more
    // room as they are written.
    if (!out.reserve_more(fmt_text.size())) return format_buffer_memory_error(vm);
    if (specs == 0) {
        // Without conversions only an empty tuple or a mapping-like object is accepted. "x" % ()
        // gives "x", while "x" % (1,) is a TypeError.
        if ((values_tuple && tuple_len(values) == 0) || mapping_like) {
            for (const PercentSegment& s : segs)
                if (!literal(s)) return format_buffer_memory_error(vm);
            return out.take_str();
        }
        return new_type_error(vm, "not all arguments converted during string formatting");
    }
    // Keyed and positional conversions cannot be mixed, and "%(a)s %s" is refused before any value
    // is converted.
    if (keyed && keyed != specs) return new_type_error(vm, "format requires a mapping");

    if (keyed) {
        if (!mapping_like) return new_type_error(vm, "format requires a mapping");
        for (const PercentSegment& s : segs) {
            if (!s.is_spec) {
                if (!literal(s)) return format_buffer_memory_error(vm);
                continue;
            }
            PercentSpec spec = s.spec;
            if (spec.width.kind == PercentQuantity::Kind::Star) spec.width = {};
            if (spec.precision.kind == PercentQuantity::Kind::Star) spec.precision = {};
            // Each conversion does its own lookup, even for a repeated key, and `v` keeps the item
            // alive until its text has been written.
            DZ_TRY(OwnedRef v, get_item_by_text_key(vm, values, *spec.key));
            DZ_CHECK(percent_format_value(vm, spec, v.get(), out));
        }
        return out.take_str();
    }

    PercentArgs args(values, values_tuple);
    for (const PercentSegment& s : segs) {
        if (!s.is_spec) {
            if (!literal(s)) return format_buffer_memory_error(vm);
            continue;
        }
        // A copy, because the segments are const here and percent_take_args writes the resolved
        // star values and the '-' flag into the spec.
        PercentSpec spec = s.spec;
        // Borrowed from `values`, so the caller has to keep that object alive throughout the
        // formatting.
        DZ_TRY(ObjectHeader* v, percent_take_args(vm, args, spec));
        DZ_CHECK(percent_format_value(vm, spec, v, out));
    }
    // A single non-tuple value has been taken by the first conversion, so only a tuple can have
    // items left: "%s" % (1, 2) fails here, after 1 was converted.
    if (args.next < args.count && !mapping_like)
        return new_type_error(vm, "not all arguments converted during string formatting");
    return out.take_str();
}

}  // namespace

ObjResult percent_format_str(VirtualMachine& vm, ObjectHeader* format, ObjectHeader* values) {
    return format_str_values(vm, format, values);
}

}  // namespace dz
