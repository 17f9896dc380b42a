// Float text conversion on top of std::to_chars / std::from_chars, which give
// shortest round-trip digits, exactly rounded fixed and scientific digits,
// and correctly rounded decimal-to-binary conversion.
#include "types/numbers/kernel/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>


namespace dz {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Setting bit 0x20 folds case on the bytes of `s` only, so `word` must be given in lower case. The
// lengths are compared first, so "info" does not match "inf".
inline bool ascii_ieq(std::string_view s, const char* word) {
    size_t n = std::strlen(word);
    if (s.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if ((s[i] | 0x20) != word[i]) return false;
    return true;
}

// Digits without underscores and the decimal exponent, collected by the
// parser. Short literals stay in the inline buffer.
struct DigitBuffer {
    char inline_buf[64];
    std::string heap;
    size_t n = 0;
    // The 65th digit finds the inline array full and copies the 64 stored ones to the heap; from
    // then on data() points into the string. `n` counts the digits in both cases. A pointer taken
    // from data() is good only until the next push.
    void push(char c) {
        if (n < sizeof inline_buf) {
            inline_buf[n++] = c;
            return;
        }
        if (heap.empty()) heap.assign(inline_buf, n);
        heap.push_back(c);
        ++n;
    }
    const char* data() const { return heap.empty() ? inline_buf : heap.data(); }
};

// Scans a run of digits with single underscores between digits, appending
// the digits to `buf` (when given). Returns the number of digits.
size_t scan_digits(std::string_view s, size_t& i, DigitBuffer* buf) {
    size_t count = 0;
    while (i < s.size()) {
        char c = s[i];
        if (is_digit(c)) {
            if (buf) buf->push(c);
            ++count;
            ++i;
        } else if (c == '_' && count > 0 && i + 1 < s.size() && is_digit(s[i + 1])) {
            // An underscore is stepped over only between two digits. In "1__0" or "1_" the scan
            // stops at it, and parse_float_text then fails because it has not reached the end of
            // the text.
            ++i;
        } else {
            break;
        }
    }
    return count;
}

}  // namespace

bool parse_float_text(std::string_view s, double& out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size()) return false;
    // Kept so that the nan / inf test sees the whole word after the sign.
    const size_t after_sign = i;
    DigitBuffer digits;
    size_t int_digits = scan_digits(s, i, &digits);
    size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        frac_digits = scan_digits(s, i, &digits);
    }
    // A digit on either side of the point is enough: "1." and ".5" parse, while "." falls into the
    // word test and fails there.
    if (int_digits + frac_digits == 0) {
        std::string_view word = s.substr(after_sign);
        double v;
        if (ascii_ieq(word, "nan"))
            v = std::numeric_limits<double>::quiet_NaN();
        else if (ascii_ieq(word, "inf") || ascii_ieq(word, "infinity"))
            v = HUGE_VAL;
        else
            return false;
        out = negative ? -v : v;
        return true;
    }
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            eneg = s[i] == '-';
            ++i;
        }
        size_t start = i;
        // The exponent needs a digit of its own, so "1e" and "1e+" fail. No buffer is passed,
        // since these digits must not mix with the mantissa's; the loop below reads them from the
        // text again.
        if (scan_digits(s, i, nullptr) == 0) return false;
        for (size_t j = start; j < i; ++j) {
            if (s[j] == '_') continue;
            // Growth stops once the value has passed 268435455, so it ends at 2684354559 at most
            // and cannot overflow, however many digits follow.
            if (exponent <= 268435455) exponent = exponent * 10 + (s[j] - '0');
        }
        if (eneg) exponent = -exponent;
    }
    if (i != s.size()) return false;

    // value = 0.<digits> * 10^point, leading zeros skipped.
    const char* d = digits.data();
    size_t n = digits.n, first = 0;
    while (first < n && d[first] == '0') ++first;
    double v;
    // With nothing but zeros the exponent has no say: "0e999" is 0, not infinity.
    if (first == n) {
        v = 0.0;
    } else {
        // For "0.00123" the digits are 000123, int_digits is 1 and first is 3, so point is -2:
        // 0.123 * 10^-2.
        int64_t point = int64_t(int_digits) - int64_t(first) + exponent;
        // A first nonzero digit this far out settles the result without a conversion: above 310
        // the value is at least 1e310, beyond the largest double, and below -330 it is under half
        // the smallest subnormal. Overflow is a successful parse that yields infinity.
        if (point > 310) {
            v = HUGE_VAL;
        } else if (point < -330) {
            v = 0.0;
        } else {
            // "<digits>e<exp>" with the exponent adjusted for the fraction.
            int64_t e10 = point - int64_t(n - first);
            // The digits are now read as an integer, so the exponent drops by their count: 0.00123
            // becomes "123e-5".
            std::string text;
            text.reserve(n - first + 24);
            text.append(d + first, n - first);
            text.push_back('e');
            char eb[24];
            auto er = std::to_chars(eb, eb + sizeof eb, e10);
            text.append(eb, er.ptr);
            auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            // from_chars leaves v unset when the result is out of range, and the error code does
            // not tell overflow from underflow; the sign of point does. "1e309" has point 310 and
            // gets here.
            if (r.ec == std::errc::result_out_of_range) v = point > 0 ? HUGE_VAL : 0.0;
        }
    }
    // The sign is applied last, so "-0" gives -0.0.
    out = negative ? -v : v;
    return true;
}

bool parse_float_bytes(std::string_view s, double& out) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    // Text of whitespace alone shrinks to an empty view, which parse_float_text rejects.
    size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return parse_float_text(s.substr(b, e - b), out);
}

// ---- repr ------------------------------------------------------------------------

namespace {

// Appends the exponent with an explicit sign and at least two digits.
void append_exponent(int e, std::string& out) {
    // The caller writes the 'e' itself. 5 gives "+05", -7 gives "-07" and 100 gives "+100".
    out.push_back(e < 0 ? '-' : '+');
    unsigned u = e < 0 ? unsigned(-e) : unsigned(e);
    if (u < 10) out.push_back('0');
    char b[8];
    auto r = std::to_chars(b, b + sizeof b, u);
    out.append(b, r.ptr);
}

// Python's repr layout; `integral_point` adds ".0" to integral values in
// positional form.
void repr_into(double x, bool integral_point, std::string& out) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    if (std::isinf(x)) {
        out += x > 0 ? "inf" : "-inf";
        return;
    }
    char buf[64];
    // Without a precision argument to_chars produces the shortest digits that read back as x. The
    // scientific form is used for both layouts because it yields digits and exponent separately.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const char* epos = static_cast<const char*>(std::memchr(buf, 'e', size_t(r.ptr - buf)));
    int e = 0;
    // from_chars accepts a leading '-' but not a '+', so a plus sign has to be skipped by hand.
    std::from_chars(epos + (epos[1] == '+' ? 2 : 1), r.ptr, e);
    // 1e15 is still written out in full and 1e16 is not; at the small end 0.0001 is positional and
    // 0.00001 becomes "1e-05".
    if (e >= -4 && e <= 15) {
        // Positional: the same shortest digits placed around the point.
        const char* p = buf;
        if (*p == '-') out.push_back(*p++);
        char digits[24];
        size_t n = 0;
        for (; p < epos; ++p)
            if (*p != '.') digits[n++] = *p;
        // 0.00123 has digits 123 and e = -3, so two zeros go between the point and the digits.
        if (e < 0) {
            out += "0.";
            out.append(size_t(-e - 1), '0');
            out.append(digits, n);
            return;
        }
        const size_t int_len = size_t(e) + 1;
        // Digits that end before the units place are filled up with zeros: 1500.0 has digits 15
        // and int_len 4, giving "1500" and then ".0" if asked for.
        if (n <= int_len) {
            out.append(digits, n);
            out.append(int_len - n, '0');
            if (integral_point) out += ".0";
            return;
        }
        out.append(digits, int_len);
        out.push_back('.');
        out.append(digits + int_len, n - int_len);
        return;
    }
    out.append(buf, size_t(epos - buf));
    out.push_back('e');
    append_exponent(e, out);
}

}  // namespace

void float_repr_append(double x, std::string& out) { repr_into(x, true, out); }

std::string float_repr(double x) {
    std::string s;
    repr_into(x, true, s);
    return s;
}

std::string float_repr_bare(double x) {
    std::string s;
    repr_into(x, false, s);
    return s;
}

void float_positional_append(double x, std::string& out) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    if (std::isinf(x)) {
        out += x > 0 ? "inf" : "-inf";
        return;
    }
    char buf[360];   // 309 integer digits, or 324 fraction digits, and a sign
    // Fixed format without a precision also gives the shortest round-trip digits, so no zeros need
    // stripping afterwards.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    out.append(buf, r.ptr);
}

std::string complex_repr(double re, double im) {
    std::string s;
    // Only a positive zero real part is dropped. For -0.0 the parentheses and the "-0" stay, so
    // the sign is not lost.
    if (re == 0.0 && !std::signbit(re)) {
        repr_into(im, false, s);
        s.push_back('j');
        return s;
    }
    s.push_back('(');
    if (re == 0.0)
        s += "-0";
    else
        repr_into(re, false, s);
    // repr_into writes a '-' itself but no '+'. NaN needs its own test because it prints without a
    // sign even when its sign bit is set.
    if (std::isnan(im) || !std::signbit(im)) s.push_back('+');
    repr_into(im, false, s);
    s += "j)";
    return s;
}

// ---- Precision renderings ----------------------------------------------------------

namespace {

// The most digits asked of to_chars in one call; the format functions append zeros for the rest.
// The padding is exact, since a double has at most 1074 fraction digits.
constexpr size_t kMaxFixedDigits = 65535;
constexpr size_t kMaxExpDigits = 65534;

bool special_into(double x, bool upper, std::string& out) {
    if (std::isnan(x)) {
        out += upper ? "NAN" : "nan";
        return true;
    }
    if (std::isinf(x)) {
        if (x < 0) out.push_back('-');
        out += upper ? "INF" : "inf";
        return true;
    }
    return false;
}

void fixed_digits(double x, size_t precision, std::string& out) {
    size_t start = out.size();
    // 330 bytes cover the 309 integer digits of the largest double, a sign and the point. Text
    // already in `out` is kept.
    out.resize(start + 330 + precision);
    auto r = std::to_chars(out.data() + start, out.data() + out.size(), x, std::chars_format::fixed,
                           int(precision));
    out.resize(size_t(r.ptr - out.data()));
}

// Scientific digits; returns the exponent and leaves only the mantissa.
int exponent_digits(double x, size_t precision, std::string& out) {
    size_t start = out.size();
    out.resize(start + 32 + precision);
    auto r = std::to_chars(out.data() + start, out.data() + out.size(), x,
                           std::chars_format::scientific, int(precision));
    char* epos = static_cast<char*>(std::memchr(out.data() + start, 'e', size_t(r.ptr - (out.data() + start))));
    int e = 0;
    std::from_chars(epos + (epos[1] == '+' ? 2 : 1), r.ptr, e);
    // Cutting at the 'e' lets callers pad or strip the mantissa before they write the exponent in
    // their own layout.
    out.resize(size_t(epos - out.data()));
    return e;
}

NumStatus too_long() { return NumStatus::error(NumError::Memory, msg::kOutOfMemory); }

void strip_fraction_zeros(std::string& out, size_t start) {
    // Without this test "100" would lose its integer zeros. The search begins at `start` so that a
    // point in earlier text does not count.
    if (out.find('.', start) == std::string::npos) return;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
}

}  // namespace

NumStatus format_fixed(double x, size_t precision, bool upper, bool alternate, std::string& out) {
    // Checked before the specials, so an excessive precision is refused for nan and inf too.
    if (precision > kMaxFloatPrecision) return too_long();
    if (special_into(x, upper, out)) return kNumOk;
    fixed_digits(x, precision < kMaxFixedDigits ? precision : kMaxFixedDigits, out);
    if (precision > kMaxFixedDigits) out.append(precision - kMaxFixedDigits, '0');
    if (precision == 0 && alternate) out.push_back('.');
    return kNumOk;
}

NumStatus format_exponent(double x, size_t precision, bool upper, bool alternate, std::string& out) {
    if (precision > kMaxFloatPrecision) return too_long();
    if (special_into(x, upper, out)) return kNumOk;
    int e = exponent_digits(x, precision < kMaxExpDigits ? precision : kMaxExpDigits, out);
    // The padding belongs to the mantissa and so has to come before the exponent letter.
    if (precision > kMaxExpDigits) out.append(precision - kMaxExpDigits, '0');
    if (precision == 0 && alternate) out.push_back('.');
    out.push_back(upper ? 'E' : 'e');
    append_exponent(e, out);
    return kNumOk;
}

NumStatus format_general(double x, size_t p, bool upper, bool alternate, int shift,
                         std::string& out) {
    if (p > kMaxFloatPrecision) return too_long();
    if (special_into(x, upper, out)) return kNumOk;
    if (p == 0) p = 1;
    size_t start = out.size();
    // The exponent is read after rounding to p digits, because rounding can raise it: 999.7 with p
    // = 3 becomes 1.00e+03 and is shown as "1e+03".
    int e = exponent_digits(x, p - 1 < kMaxExpDigits ? p - 1 : kMaxExpDigits, out);
    // For 100 with p = 3 the exponent is 2: shift 0 gives "100", while shift 1 fails the test and
    // gives "1e+02".
    if (e >= -4 && int64_t(e) + shift < int64_t(p)) {
        out.resize(start);
        // The fraction digits that make p significant ones: 1234.5 with p = 6 has e = 3, so n = 2
        // gives "1234.50", stripped to "1234.5". The test above keeps e below p, so n cannot go
        // negative.
        size_t n = size_t(int64_t(p) - 1 - e);
        fixed_digits(x, n < kMaxFixedDigits ? n : kMaxFixedDigits, out);
        if (n > kMaxFixedDigits) out.append(n - kMaxFixedDigits, '0');
        if (!alternate) strip_fraction_zeros(out, start);
        if (alternate && n == 0) out.push_back('.');
        return kNumOk;
    }
    if (p - 1 > kMaxExpDigits) out.append(p - 1 - kMaxExpDigits, '0');
    if (!alternate) strip_fraction_zeros(out, start);
    if (alternate && p == 1) out.push_back('.');
    out.push_back(upper ? 'E' : 'e');
    append_exponent(e, out);
    return kNumOk;
}

}  // namespace dz
