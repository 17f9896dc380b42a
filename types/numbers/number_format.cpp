// Number rendering by format spec, and the locale conventions of the 'n'
// presentation type.
#include "types/numbers/number_format.h"

#include <clocale>
#include <cmath>
#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/str.h"
#include "vm/eval/operators.h"

namespace dz {

// ---- locale conventions -------------------------------------------------------------

namespace {

// localeconv() hands out static storage that setlocale() rewrites, so it is
// read only under this lock, and every change of the locale made through
// with_locale_lock holds it too. The snapshot is taken once and refreshed
// after each change.
RawMutex g_locale_lock;
// Owned here and null until first needed. refresh_conventions_locked deletes and replaces it, so a
// pointer to it must not outlive the lock.
LocaleConventions* g_conventions = nullptr;  // under g_locale_lock

// Locale bytes as text: invalid UTF-8 becomes U+FFFD.
std::string locale_text(const char* s) {
    // A null pointer is read as empty text. Each sequence is checked in full before it is copied.
    std::string out;
    std::string_view v(s ? s : "");
    for (size_t i = 0; i < v.size();) {
        uint8_t b = uint8_t(v[i]);
        // The sequence length comes from the lead byte. Stray continuation bytes, 0xC0, 0xC1 and
        // anything from 0xF5 up get 0, which marks them as invalid.
        size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b < 0xE0) ? 2 : (b >= 0xE0 && b < 0xF0) ? 3
                                                          : (b >= 0xF0 && b < 0xF5) ? 4 : 0;
        bool ok = n > 0 && i + n <= v.size();
        // The loop runs only if the whole sequence lies inside the text, so a sequence cut short
        // at the end is not read past.
        for (size_t k = 1; ok && k < n; ++k) ok = (uint8_t(v[i + k]) & 0xC0) == 0x80;
        if (ok && n == 3) {
            uint32_t cp = decode_wtf8_char(v.data() + i);
            // Three bytes can also spell overlong forms and surrogates, which are not valid UTF-8.
            ok = cp >= 0x800 && !is_surrogate(cp);
        } else if (ok && n == 4) {
            uint32_t cp = decode_wtf8_char(v.data() + i);
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        // Just one byte is given up per replacement character, so decoding resumes at the very
        // next byte and a valid character after a broken one survives. A lone 0xA0, for instance,
        // becomes one U+FFFD.
        if (!ok) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(v.substr(i, n));
        i += n;
    }
    return out;
}

// The caller must hold g_locale_lock: this reads the static storage of localeconv() and swaps the
// shared snapshot.
void refresh_conventions_locked() {
    const struct lconv* lc = std::localeconv();
    auto* c = new LocaleConventions();
    c->thousands_sep = locale_text(lc->thousands_sep);
    c->decimal_point = locale_text(lc->decimal_point);
    // apply_locale_grouping writes this text in place of '.', so an empty one would run the
    // integer and fraction digits together.
    if (c->decimal_point.empty()) c->decimal_point = ".";
    // The C string's terminator is stored as an element of its own, so group sizes 3, 2 are kept
    // as 3, 2, 0. An empty grouping stays empty and means no grouping.
    if (lc->grouping && lc->grouping[0]) {
        c->grouping = lc->grouping;
        c->grouping.push_back('\0');
    }
    delete g_conventions;
    g_conventions = c;
}

}  // namespace

// Returns a copy made while the lock is held, so the caller can go on using it after another
// thread has replaced the snapshot.
LocaleConventions locale_number_conventions() {
    MutexGuard guard(g_locale_lock);
    if (!g_conventions) refresh_conventions_locked();
    return *g_conventions;
}

// `fn` runs with g_locale_lock held, and the snapshot is rebuilt before the lock is released, so
// readers do not see conventions older than the change. The rebuild happens whether or not `fn`
// changed the locale.
void with_locale_lock(void (*fn)(void*), void* arg) {
    MutexGuard guard(g_locale_lock);
    fn(arg);
    refresh_conventions_locked();
}

// Expects text without a sign, since a leading '-' would be counted as a digit when groups are
// cut. The '.' is the one written by the float renderers and is replaced by the locale's own;
// digits after it are not grouped.
std::string apply_locale_grouping(std::string_view text, const LocaleConventions& lc) {
    size_t dot = text.find('.');
    std::string_view ip = text.substr(0, dot);
    std::string out;
    if (lc.grouping.empty() || ip.size() < 2 || lc.thousands_sep.empty() ||
        uint8_t(lc.grouping[0]) == 0) {
        out.append(ip);
    } else {
        // Groups are cut from the right; the last group takes what is left.
        std::vector<std::string_view> groups;
        size_t end = ip.size(), gi = 0;
        size_t size = uint8_t(lc.grouping[0]);
        while (end > 0) {
            // The rest becomes one group when no more than one group's worth is left, which also
            // avoids an empty group in front: "123" with size 3 stays whole. 0x7F is CHAR_MAX for
            // a signed char, C's mark for no further grouping.
            if (size == 0 || size >= end || uint8_t(size) == 0x7F) {
                groups.push_back(ip.substr(0, end));
                break;
            }
            groups.push_back(ip.substr(end - size, size));
            end -= size;
            // The next size is taken only if it is not the closing 0; otherwise the last size
            // repeats. With 3, 0 the text 1234567 is cut into 567, 234 and 1; with 3, 2, 0 it is
            // cut into 567, 34 and 12.
            if (gi + 1 < lc.grouping.size() && uint8_t(lc.grouping[gi + 1]) != 0) {
                ++gi;
                size = uint8_t(lc.grouping[gi]);
            }
        }
        // The groups were collected right to left, so they are written back in reverse, with a
        // separator after each one but the last written.
        for (size_t k = groups.size(); k-- > 0;) {
            out.append(groups[k]);
            if (k) out.append(lc.thousands_sep);
        }
    }
    if (dot != std::string_view::npos) {
        out.append(lc.decimal_point);
        out.append(text.substr(dot + 1));
    }
    return out;
}

// ---- shared pieces ----------------------------------------------------------------

namespace {

std::string cp_text(uint32_t cp) {
    std::string s;
    push_code_point(s, cp);
    return s;
}

// What `a` and `b` hold depends on the kind: an unknown format code takes the type character and
// the class name, other kinds take one text or none.
PyErr spec_error(VirtualMachine& vm, FormatSpecError::Kind k, std::string a = {},
                 std::string b = {}) {
    return format_spec_error_exception(vm, FormatSpecError{k, std::move(a), std::move(b)});
}

PyErr unknown_code(VirtualMachine& vm, const FormatTypeSpec& t, const char* cls) {
    return spec_error(vm, FormatSpecError::UnknownFormatCode, cp_text(format_type_char(t)), cls);
}

// `def` is the type handed to the check along with the spec: Decimal on the int and bool paths,
// FixedPoint for float and complex.
VoidResult check_separators(VirtualMachine& vm, const FormatSpec& spec, FormatType def) {
    FormatSpecError err;
    if (!check_format_separators(spec, def, err)) return format_spec_error_exception(vm, err);
    return {};
}

// Running out of memory has its own exception constructor; other failures carry their message in
// the status.
PyErr status_error(VirtualMachine& vm, const NumStatus& st) {
    if (st.kind == NumError::Memory) return new_memory_error(vm);
    return num_status_error(vm, st);
}

// The text placed before a number that is not shown as negative. An explicit minus option and no
// option at all both give nothing.
std::string_view sign_option_text(const FormatSpec& spec) {
    if (spec.sign == FormatSign::Plus) return "+";
    if (spec.sign == FormatSign::Space) return " ";
    return "";
}

// True for 'n' alone. The upper-case form parses to the same FormatType but is rejected as an
// unknown code by the formatters, so testing the type by itself is not enough.
bool is_lower_number(const FormatSpec& spec) {
    return spec.type && spec.type->type == FormatType::Number && !spec.type->upper;
}

}  // namespace

// `text` must be the digits as already rounded for display. With z, -0.04 shown as "0.0" loses its
// minus while -0.06 shown as "0.1" keeps it.
bool is_negative_for_display(bool z, std::string_view text, double x) {
    if (!std::signbit(x) || std::isnan(x)) return false;
    if (!z) return true;
    bool any_digit = false;
    for (char c : text) {
        if (c >= '1' && c <= '9') return true;
        if (c == '0') any_digit = true;
    }
    // Text without any digit is "inf" here, since NaN has already returned, and it keeps its sign
    // even with z.
    return !any_digit;
}

// ---- doubles ------------------------------------------------------------------------

namespace {

// The digits of ax (non-negative) for the types e, E, f, F, g, G and lower n;
// false for any other type.
bool render_typed(const FormatTypeSpec& t, double ax, size_t p, bool alt, std::string& out,
                  NumStatus& st) {
    // The return value tells only whether the type was handled. A rendering failure is reported in
    // `st` together with true, so callers must look at both.
    switch (t.type) {
        case FormatType::Exponent:
            st = format_exponent(ax, p, t.upper, alt, out);
            return true;
        case FormatType::FixedPoint:
            st = format_fixed(ax, p, t.upper, alt, out);
            return true;
        case FormatType::General:
            st = format_general(ax, p < 1 ? 1 : p, t.upper, alt, 0, out);
            return true;
        case FormatType::Number:
            if (t.upper) return false;
            // 'n' gets the same digits as 'g'; the locale's separators are put in later by the
            // callers.
            st = format_general(ax, p < 1 ? 1 : p, false, alt, 0, out);
            return true;
        default:
            return false;
    }
}

// The digits of |x| by the spec's type (no sign, no grouping).
VoidResult render_float(VirtualMachine& vm, const FormatSpec& spec, double x, std::string& out) {
    const double ax = std::fabs(x);
    // The default of 6 matters only for the typed forms. Without a type, p is used only when the
    // spec gave a precision.
    const size_t p = spec.precision ? *spec.precision : 6;
    const bool alt = spec.alternate;
    NumStatus st;
    if (!spec.type) {
        if (std::isnan(x)) {
            out = "nan";
        } else if (std::isinf(x)) {
            out = "inf";
        } else if (spec.precision) {
            st = format_general(ax, p < 1 ? 1 : p, false, alt, 1, out);
            // Keeps the result recognisable as a float: 3.0 with precision 3 comes back as "3" and
            // becomes "3.0". Text with an exponent or a point is left alone.
            if (st && out.find_first_of(".eE") == std::string::npos) out += ".0";
        } else {
            out = float_repr(ax);
            // The alternate form requires a point, which goes before any exponent: "1e+16" becomes
            // "1.e+16".
            if (alt && out.find('.') == std::string::npos) {
                size_t e = out.find_first_of("eE");
                out.insert(e == std::string::npos ? out.size() : e, 1, '.');
            }
        }
    } else if (spec.type->type == FormatType::Percentage) {
        double scaled = ax * 100.0;
        if (std::isnan(x)) {
            out = "nan%";
        } else if (std::isinf(scaled)) {
            out = "inf%";
        } else {
            st = format_fixed(scaled, p, false, false, out);
            // format_fixed was called without the alternate flag, so the point is added here,
            // ahead of the percent sign.
            if (st && p == 0 && alt) out.push_back('.');
            out.push_back('%');
        }
    } else if (!render_typed(*spec.type, ax, p, alt, out, st)) {
        return unknown_code(vm, *spec.type, "float");
    }
    // The single exit for renderer failures. `out` may hold partial text by then, so it must not
    // be used after an error.
    if (!st) return status_error(vm, st);
    return {};
}

}  // namespace

VoidResult format_float_spec(VirtualMachine& vm, const FormatSpec& spec, double x,
                             FormatBuffer& out) {
    // Separators are checked before the type, so a spec wrong in both ways reports the separator
    // error.
    DZ_CHECK(check_separators(vm, spec, FormatType::FixedPoint));
    std::string digits;
    DZ_CHECK(render_float(vm, spec, x, digits));
    // The sign is chosen only after rendering because the z option depends on the rounded digits.
    // The digits come from |x|, so no minus appears twice.
    std::string_view sign =
        is_negative_for_display(spec.z, digits, x) ? std::string_view("-") : sign_option_text(spec);
    return emit_number_into(vm, spec, sign, digits, out);
}

// ---- integers -----------------------------------------------------------------------

namespace {

// The character of the 'c' type.
VoidResult format_int_char(VirtualMachine& vm, const FormatSpec& spec, const BigInt& v,
                           FormatBuffer& out) {
    // The order of these tests decides which error is reported when a spec breaks several rules,
    // and all of them come before the value is looked at.
    if (spec.precision) return spec_error(vm, FormatSpecError::PrecisionNotAllowed);
    if (spec.z) return spec_error(vm, FormatSpecError::NegativeZeroNotAllowed, "integer");
    if (spec.sign) return spec_error(vm, FormatSpecError::NotAllowedWithC, "Sign");
    if (spec.alternate)
        return spec_error(vm, FormatSpecError::NotAllowedWithC, "Alternate form (#)");
    int32_t c;
    // Two steps with different errors: a value that does not fit 32 bits is too large, and one
    // that fits but is no code point is out of range. Surrogates such as 0xD800 pass.
    if (!v.get_i32(c)) return spec_error(vm, FormatSpecError::IntTooLarge);
    if (c < 0 || c > 0x10FFFF) return spec_error(vm, FormatSpecError::CharOutOfRange);
    std::string text;
    push_code_point(text, uint32_t(c));
    return pad_text_into(vm, spec, text, FormatAlign::Right, out);
}

}  // namespace

VoidResult format_int_spec(VirtualMachine& vm, const FormatSpec& spec, const BigInt& v,
                           FormatBuffer& out) {
    DZ_CHECK(check_separators(vm, spec, FormatType::Decimal));
    int radix = 10;
    bool upper = false;
    std::string_view prefix;
    if (spec.type) {
        const FormatTypeSpec& t = *spec.type;
        switch (t.type) {
            case FormatType::Binary:
                radix = 2;
                prefix = "0b";
                break;
            case FormatType::Octal:
                radix = 8;
                prefix = "0o";
                break;
            case FormatType::Hex:
                radix = 16;
                upper = t.upper;
                prefix = t.upper ? "0X" : "0x";
                break;
            case FormatType::Decimal:
                break;
            case FormatType::Number:
                if (t.upper) return unknown_code(vm, t, "int");
                break;
            case FormatType::Character:
                return format_int_char(vm, spec, v, out);
            case FormatType::Exponent:
            case FormatType::General:
            case FormatType::FixedPoint:
            // The float formatter takes over completely, including sign and precision. An integer
            // beyond the range of a double is an error here, not infinity.
            case FormatType::Percentage: {
                double d;
                if (!v.to_double(d)) return spec_error(vm, FormatSpecError::UnableToConvert);
                return format_float_spec(vm, spec, d, out);
            }
            default:
                return unknown_code(vm, t, "int");
        }
    }
    // These tests have to follow the switch: precision and z are valid for the float types, which
    // have already returned.
    if (spec.precision) return spec_error(vm, FormatSpecError::PrecisionNotAllowed);
    if (spec.z) return spec_error(vm, FormatSpecError::NegativeZeroNotAllowed, "integer");
    if (!spec.alternate) prefix = {};
    // Sign and radix prefix travel as one piece in front of the digits, so -255 with '#x' passes
    // "-0x" and "ff" on separately.
    std::string sign_prefix(v.is_negative() ? "-" : sign_option_text(spec));
    sign_prefix.append(prefix);
    std::string digits;
    // The digits of |v|: the value's own text without its '-'.
    v.append_to(digits, radix);
    std::string_view mag = digits;
    if (!mag.empty() && mag[0] == '-') mag.remove_prefix(1);
    // `mag` is a view into `digits`, so changing the letters in place changes it too. The string
    // must not be resized here, or the view would dangle.
    if (upper)
        for (char& c : digits)
            if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    return emit_number_into(vm, spec, sign_prefix, mag, out);
}

// ---- complex ----------------------------------------------------------------------

namespace {

// One component: the unsigned, grouped text.
VoidResult format_complex_part(VirtualMachine& vm, const FormatSpec& spec, double x,
                               std::string& out) {
    // Unlike render_float, a typeless component gets no ".0" and no exponent: without a precision
    // it is written positionally, and with one it follows the 'g' rules (shift 0).
    DZ_CHECK(check_separators(vm, spec, FormatType::FixedPoint));
    const double ax = std::fabs(x);
    const size_t p = spec.precision ? *spec.precision : 6;
    const bool alt = spec.alternate;
    std::string text;
    NumStatus st;
    if (!spec.type) {
        if (std::isnan(x)) {
            text = "nan";
        } else if (std::isinf(x)) {
            text = "inf";
        } else if (spec.precision) {
            st = format_general(ax, p < 1 ? 1 : p, false, alt, 0, text);
        } else {
            float_positional_append(ax, text);
        }
    } else if (!render_typed(*spec.type, ax, p, alt, text, st)) {
        return unknown_code(vm, *spec.type, "complex");
    }
    if (!st) return status_error(vm, st);
    // Grouping of the component's digits, never zero-padded.
    FormatSpec g = spec;
    // Padding applies to the complete complex text, not to a component, so fill, alignment and
    // width are removed from the copy before grouping.
    g.fill.reset();
    g.align.reset();
    g.width.reset();
    std::string grouped = add_int_grouping(g, text, 0);
    out = add_fraction_grouping(spec.type ? std::optional<FormatType>(spec.type->type)
                                          : std::nullopt,
                                spec.fraction_grouping, grouped);
    return {};
}

}  // namespace

VoidResult format_complex_spec(VirtualMachine& vm, const FormatSpec& spec, double re, double im,
                               std::string& real_text, std::string& imag_text) {
    real_text.clear();
    imag_text.clear();
    // Without a type, a positive zero real part is left out, and the empty real_text tells
    // complex_format_into to write no parentheses. -0.0 is kept, and any type shows both parts.
    if (!(re == 0.0 && !std::signbit(re) && !spec.type)) {
        std::string digits;
        DZ_CHECK(format_complex_part(vm, spec, re, digits));
        real_text = is_negative_for_display(spec.z, digits, re) ? "-"
                                                                 : std::string(sign_option_text(spec));
        real_text += digits;
    }
    std::string digits;
    DZ_CHECK(format_complex_part(vm, spec, im, digits));
    // After a real part the imaginary sign is mandatory, so '+' is written whatever the sign
    // option says. Standing alone, the imaginary part follows the option: 2j with '+' gives "+2j".
    if (is_negative_for_display(spec.z, digits, im))
        imag_text = "-";
    else if (!real_text.empty())
        imag_text = "+";
    else
        imag_text = sign_option_text(spec);
    imag_text += digits;
    imag_text += 'j';
    return {};
}

// ---- the __format__ bodies ----------------------------------------------------------

namespace {

VoidResult parse_spec(VirtualMachine& vm, std::string_view text, FormatSpec& spec) {
    FormatSpecError err;
    if (!parse_format_spec(text, spec, err)) return format_spec_error_exception(vm, err);
    return {};
}

}  // namespace

VoidResult int_format_into(VirtualMachine& vm, const BigInt& v, std::string_view spec_text,
                           FormatBuffer& out) {
    FormatSpec spec;
    DZ_CHECK(parse_spec(vm, spec_text, spec));
    // The digit limit applies only to decimal text, so 'x', 'o' and 'b' skip it. It is tested
    // before the conversion, which is the costly step for huge values.
    if (!spec.type || spec.type->type == FormatType::Decimal || is_lower_number(spec))
        DZ_CHECK(int_max_str_digits_check(vm, v));
    if (!is_lower_number(spec)) return format_int_spec(vm, spec, v, out);
    // From here on only 'n' remains. It repeats the checks of format_int_spec because it does not
    // pass through there.
    LocaleConventions lc = locale_number_conventions();
    DZ_CHECK(check_separators(vm, spec, FormatType::Decimal));
    if (spec.precision) return spec_error(vm, FormatSpecError::PrecisionNotAllowed);
    if (spec.z) return spec_error(vm, FormatSpecError::NegativeZeroNotAllowed, "integer");
    // The sign is kept out of the digits so that grouping counts digits alone.
    std::string digits = abs(v).to_string(10);
    std::string grouped = apply_locale_grouping(digits, lc);
    std::string_view sign = v.is_negative() ? std::string_view("-") : sign_option_text(spec);
    // The text is already grouped, so it is only padded; the width therefore counts the locale's
    // separators too.
    return pad_number_into(vm, spec, grouped, sign, out);
}

VoidResult bool_format_into(VirtualMachine& vm, bool v, std::string_view spec_text,
                            FormatBuffer& out) {
    FormatSpec spec;
    DZ_CHECK(parse_spec(vm, spec_text, spec));
    DZ_CHECK(check_separators(vm, spec, FormatType::Decimal));
    if (!spec.type) {
        // With none of these options set, the result is the word. A width, for example, makes the
        // value an integer, so True is then formatted as 1.
        bool plain = !spec.fill && !spec.align && !spec.sign && !spec.alternate && !spec.width &&
                     !spec.grouping && !spec.fraction_grouping && !spec.precision;
        if (plain) {
            if (!out.append(v ? "True" : "False")) return format_buffer_memory_error(vm);
            return {};
        }
        return format_int_spec(vm, spec, BigInt(v ? 1 : 0), out);
    }
    const FormatTypeSpec& t = *spec.type;
    switch (t.type) {
        case FormatType::Binary:
        case FormatType::Character:
        case FormatType::Decimal:
        case FormatType::Octal:
        case FormatType::Hex:
        case FormatType::General:
            // 'g' takes this path as well, since format_int_spec converts to double by itself.
            return format_int_spec(vm, spec, BigInt(v ? 1 : 0), out);
        case FormatType::Number:
            if (t.upper) break;
            // No locale lookup is needed for 'n': a single digit has nothing to group.
            return format_int_spec(vm, spec, BigInt(v ? 1 : 0), out);
        case FormatType::Exponent:
        case FormatType::FixedPoint:
        case FormatType::Percentage:
            // 1.0 and 0.0 are exact, so this equals the conversion format_int_spec would have
            // made.
            return format_float_spec(vm, spec, v ? 1.0 : 0.0, out);
        default:
            break;
    }
    return unknown_code(vm, t, "bool");
}

VoidResult float_format_into(VirtualMachine& vm, double x, std::string_view spec_text,
                             FormatBuffer& out) {
    FormatSpec spec;
    DZ_CHECK(parse_spec(vm, spec_text, spec));
    // Every type but 'n' goes to the locale-free formatter, and the locale lock is not taken for
    // it.
    if (!is_lower_number(spec)) return format_float_spec(vm, spec, x, out);
    LocaleConventions lc = locale_number_conventions();
    DZ_CHECK(check_separators(vm, spec, FormatType::FixedPoint));
    size_t p = spec.precision ? *spec.precision : 6;
    std::string digits;
    NumStatus st = format_general(std::fabs(x), p < 1 ? 1 : p, false, spec.alternate, 0, digits);
    if (!st) return status_error(vm, st);
    std::string grouped = apply_locale_grouping(digits, lc);
    // The sign is judged on the ungrouped digits, before locale text is mixed in.
    std::string_view sign =
        is_negative_for_display(spec.z, digits, x) ? std::string_view("-") : sign_option_text(spec);
    return pad_number_into(vm, spec, grouped, sign, out);
}

VoidResult complex_format_into(VirtualMachine& vm, double re, double im,
                               std::string_view spec_text, FormatBuffer& out) {
    FormatSpec spec;
    DZ_CHECK(parse_spec(vm, spec_text, spec));
    std::string joined;
    if (is_lower_number(spec)) {
        LocaleConventions lc = locale_number_conventions();
        DZ_CHECK(check_separators(vm, spec, FormatType::FixedPoint));
        FormatSpec g = spec;
        // Rendering as 'g' yields plain '.'-separated parts, which are taken apart below and
        // regrouped by the locale. `spec` itself stays unchanged for the final padding.
        g.type = FormatTypeSpec{FormatType::General, false, 0};
        std::string rt, it;
        DZ_CHECK(format_complex_spec(vm, g, re, im, rt, it));
        std::string_view r = rt, i = it;
        std::string_view rsign, isign;
        // The sign must come off before grouping, or it would be counted as a digit. A space can
        // occur here through the sign option.
        if (!r.empty() && (r[0] == '-' || r[0] == '+' || r[0] == ' ')) {
            rsign = r.substr(0, 1);
            r.remove_prefix(1);
        }
        // A space is not looked for: with a type set the real part is present, so this sign is '-'
        // or '+'.
        if (!i.empty() && (i[0] == '-' || i[0] == '+')) {
            isign = i.substr(0, 1);
            i.remove_prefix(1);
        }
        // The 'j' is taken off so that it does not end up inside a group, and is put back after
        // grouping.
        if (!i.empty() && i.back() == 'j') i.remove_suffix(1);
        joined.append(rsign);
        if (!rt.empty()) joined += apply_locale_grouping(r, lc);
        joined.append(isign);
        joined += apply_locale_grouping(i, lc);
        joined.push_back('j');
    } else {
        std::string rt, it;
        DZ_CHECK(format_complex_spec(vm, spec, re, im, rt, it));
        // Parentheses appear only for a typeless spec that shows both parts: "(1+2j)", but "2j"
        // alone.
        bool parens = !spec.type && !rt.empty();
        if (parens) joined.push_back('(');
        joined += rt;
        joined += it;
        if (parens) joined.push_back(')');
    }
    // These two tests come after rendering, so an unknown type or a bad separator is reported
    // first.
    if (spec.fill.value_or(' ') == '0') return spec_error(vm, FormatSpecError::ComplexZeroPadding);
    if (spec.align == FormatAlign::AfterSign)
        return spec_error(vm, FormatSpecError::ComplexAfterSign);
    // No sign is passed, since `joined` already contains both.
    return pad_number_into(vm, spec, joined, {}, out);
}

namespace {

// Renders an exact int, bool, float or complex by a non-empty spec into
// `out`; false, with nothing written, for a value of any other class.
CallResult<bool> number_into(VirtualMachine& vm, ObjectHeader* value, std::string_view spec,
                             FormatBuffer& out) {
    CoreContext& ctx = *vm.ctx;
    // Classes are compared by identity, so an instance of a subclass answers false and keeps its
    // own formatting in format_value_into.
    ObjectHeader* cls = value->type_obj();
    if (cls == ctx.int_type) {
        DZ_CHECK(int_format_into(vm, int_value(value), spec, out));
    } else if (cls == ctx.float_type) {
        DZ_CHECK(float_format_into(vm, float_value(value), spec, out));
    } else if (cls == ctx.bool_type) {
        DZ_CHECK(bool_format_into(vm, value == ctx.true_value, spec, out));
    } else if (cls == ctx.complex_type) {
        auto* c = payload_unchecked<PyComplex>(value);
        DZ_CHECK(complex_format_into(vm, c->re, c->im, spec, out));
    } else {
        return false;
    }
    return true;
}

}  // namespace

VoidResult format_value_into(VirtualMachine& vm, ObjectHeader* value, ObjectHeader* spec,
                             FormatBuffer& out) {
    std::string_view st = as_wtf8(spec);
    // Exact strings come first, and with an empty spec their text is copied straight into `out`
    // without creating an object.
    if (value->type_obj() == vm.ctx->str_type) {
        if (st.empty()) {
            if (!out.append(as_wtf8(value))) return format_buffer_memory_error(vm);
            return {};
        }
        return format_str_into(vm, as_wtf8(value), st, out);
    }
    // An empty spec skips the number path, so numbers without a spec go through format_value
    // below.
    if (!st.empty()) {
        DZ_TRY(bool done, number_into(vm, value, st, out));
        if (done) return {};
    }
    // The general route produces a string object. `s` has to stay alive until its text has been
    // appended, because as_wtf8 returns only a view.
    DZ_TRY(OwnedRef s, format_value(vm, value, spec));
    if (!out.append(as_wtf8(s.get()))) return format_buffer_memory_error(vm);
    return {};
}


// An empty reference without an error means "not handled here": the spec was empty or the value is
// not an exact number. Callers must test for it before using the result.
ObjResult format_number_direct(VirtualMachine& vm, ObjectHeader* value, std::string_view spec) {
    if (spec.empty()) return OwnedRef();
    FormatBuffer out;
    DZ_TRY(bool done, number_into(vm, value, spec, out));
    if (!done) return OwnedRef();
    return out.take_str();
}

}  // namespace dz
