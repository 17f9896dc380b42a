// The named methods of float: exact hexadecimal text, integer ratio,
// rounding, the numeric-tower methods, from_number and __format__.
#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_ops.h"
#include "types/numbers/kernel/float_text.h"
#include "types/numbers/number_format.h"
#include "types/text/str.h"

namespace dz {

// ---- value routines ------------------------------------------------------------------

std::string float_hex_text(double x) {
    // NaN is handled before the sign is read, so its text never carries a minus.
    if (std::isnan(x)) return "nan";
    // signbit sees the sign of -0.0, which a comparison with zero would miss; the result is then
    // "-0x0.0p+0".
    std::string s = std::signbit(x) ? "-" : "";
    if (std::isinf(x)) return s + "inf";
    // Zero needs its own text: it has a biased exponent of 0 and would otherwise be printed as a
    // subnormal with thirteen zeros and p-1022.
    if (x == 0.0) return s + "0x0.0p+0";
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The low 52 bits are the fraction, which fill exactly 13 hex digits. The 11 bits above them
    // are the biased exponent.
    uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    int biased = int((bits >> 52) & 0x7FF);
    // A subnormal has no implicit leading 1, and its exponent is fixed at -1022.
    if (biased == 0) return s + fmt::format("0x0.{:013x}p-1022", frac);
    // For 10.0 the biased exponent is 1026 and the fraction starts with the hex digit 4, which
    // gives 0x1.4000000000000p+3.
    return s + fmt::format("0x1.{:013x}p{:+d}", frac, biased - 1023);
}

namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The negative result lets the scanning loops in parse_hex_float use this function as their
    // test for the end of the digits.
    return -1;
}

bool is_space_byte(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Only the first argument is folded to lower case, so word must already be in lower case.
bool eq_nocase(std::string_view a, std::string_view word) {
    if (a.size() != word.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

enum class HexParse : uint8_t { Ok, Invalid, Overflow };

// float.fromhex's grammar and its correctly rounded value.
HexParse parse_hex_float(std::string_view s, double& out) {
    size_t i = 0, n = s.size();
    while (i < n && is_space_byte(s[i])) ++i;
    size_t end = n;
    while (end > i && is_space_byte(s[end - 1])) --end;
    // Only the tail is cut off. Index i already stands past the leading spaces, and all later
    // positions count from the same start.
    s = s.substr(0, end);
    n = end;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string_view word = s.substr(i);
    if (eq_nocase(word, "inf") || eq_nocase(word, "infinity")) {
        out = negative ? -HUGE_VAL : HUGE_VAL;
        return HexParse::Ok;
    }
    if (eq_nocase(word, "nan")) {
        out = std::copysign(std::nan(""), negative ? -1.0 : 1.0);
        return HexParse::Ok;
    }
    // The 0x prefix is optional. "0x" alone is skipped here and then fails for lack of digits.
    if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
    // Digits: integer part then fraction part.
    size_t int_start = i;
    while (i < n && hex_digit_value(s[i]) >= 0) ++i;
    size_t int_end = i;
    // Without a point the fraction range stays empty, so the digit count and fdigits need no
    // special case.
    size_t frac_start = i, frac_end = i;
    if (i < n && s[i] == '.') {
        ++i;
        frac_start = i;
        while (i < n && hex_digit_value(s[i]) >= 0) ++i;
        frac_end = i;
    }
    int64_t ndigits = int64_t(int_end - int_start) + int64_t(frac_end - frac_start);
    // One digit on either side of the point is enough: "0x.8" and "0x8." pass, "0x." does not.
    if (ndigits == 0) return HexParse::Invalid;
    int64_t fdigits = int64_t(frac_end - frac_start);
    int64_t exponent = 0;
    if (i < n && (s[i] == 'p' || s[i] == 'P')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        size_t estart = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            int d = s[i] - '0';
            // The bound leaves room for the multiplication and the added digit. Once saturated,
            // the exponent fails this test on each further digit and stays at the maximum.
            if (exponent < (INT64_MAX - 9) / 10) exponent = exponent * 10 + d;
            else exponent = INT64_MAX;  // saturates
            ++i;
        }
        if (i == estart) return HexParse::Invalid;
        // A saturated exponent maps to the opposite extreme, which the range test further down
        // treats as zero.
        if (eneg) exponent = exponent == INT64_MAX ? INT64_MIN : -exponent;
    }
    // Anything left after the digits and the exponent, such as a second point, makes the text
    // invalid.
    if (i != n) return HexParse::Invalid;

    // digit(k): the k-th digit counted from the last (index 0).
    auto digit = [&](int64_t k) -> int {
        // Counting from the end skips the point: in "1.8", digit(0) is 8 and digit(1) is 1.
        if (k < fdigits) return hex_digit_value(s[frac_end - 1 - size_t(k)]);
        return hex_digit_value(s[int_end - 1 - size_t(k - fdigits)]);
    };
    while (ndigits > 0 && digit(ndigits - 1) == 0) --ndigits;
    const double sign = negative ? -1.0 : 1.0;
    // An all-zero number is recognised before the overflow test, so a zero with a huge exponent is
    // still zero. The sign is kept, giving -0.0 where it applies.
    if (ndigits == 0 || exponent < -(int64_t(1) << 62)) {
        out = std::copysign(0.0, sign);
        return HexParse::Ok;
    }
    // With the exponent held within 2^62 on both sides, the sums below stay inside 64 bits.
    if (exponent >= (int64_t(1) << 62)) return HexParse::Overflow;
    // Reads all digits as one integer; exp is then the power of two that belongs to its last
    // digit.
    int64_t exp = exponent - 4 * fdigits;
    int lead = digit(ndigits - 1);
    int lead_bits = 0;
    while (lead >> lead_bits) ++lead_bits;
    // The value lies in 2^(top-1) up to, but not including, 2^top. For 0x1.8p+3, exp is 3 - 4 = -1
    // and the leading digit has one bit, so top is -1 + 4 + 1 = 4, which fits the value 12.
    int64_t top = exp + 4 * (ndigits - 1) + lead_bits;
    // Such a value is below 2^-1075, less than half the smallest subnormal, so it rounds to zero.
    if (top < -1074) {
        out = std::copysign(0.0, sign);
        return HexParse::Ok;
    }
    // A top above 1024 means at least 2^1024, beyond the largest double. A top of exactly 1024 may
    // still fit and is checked again after rounding.
    if (top > 1024) return HexParse::Overflow;
    // The exponent of the lowest bit the result can hold: 53 bits below top for normal values, and
    // never under -1074, where subnormals end.
    int64_t lsb = std::max<int64_t>(top, -1021) - 53;
    double x = 0.0;
    // No digit reaches below the lowest bit, so nothing needs rounding. For 0x1.8p+3 the digits
    // give 24, and 24 * 2^-1 is 12.
    if (exp >= lsb) {
        for (int64_t k = ndigits - 1; k >= 0; --k) x = 16.0 * x + digit(k);
        out = sign * std::ldexp(x, int(exp));
        return HexParse::Ok;
    }
    // Finds the bit just below the last one kept. key is the digit that holds it and half is its
    // mask within that digit. For 0x1.00000000000018p0, exp is -56 and lsb is -52, so shift is 3,
    // half is 8 and key is 0.
    int64_t shift = lsb - exp - 1;
    int half = 1 << int(shift % 4);
    int64_t key = shift / 4;
    for (int64_t k = ndigits - 1; k > key; --k) x = 16.0 * x + digit(k);
    int dk = digit(key);
    // The mask keeps just the bits above the half bit: with half equal to 2 it is 12, and with
    // half equal to 8 it is 0.
    x = 16.0 * x + double(dk & (16 - 2 * half));
    if (dk & half) {
        // The mask covers the bits below half, which put the value above a tie, and the bit just
        // above it, which makes the kept part odd. With half equal to 2 it is 5.
        bool round_up = (dk & (3 * half - 1)) != 0;
        // With half equal to 8 the last kept bit is in the next higher digit, so oddness is tested
        // there. In 0x1.00000000000018p0 that digit is 1, so the tie rounds up to the even
        // neighbour.
        if (!round_up && half == 8 && key + 1 < ndigits && (digit(key + 1) & 1)) round_up = true;
        // A nonzero digit further down also means more than half, so the value rounds up.
        for (int64_t k = key - 1; !round_up && k >= 0; --k)
            if (digit(k) != 0) round_up = true;
        if (round_up) {
            // Adds one unit in the last kept place, which is worth twice the half bit.
            x += 2 * half;
            // The carry can lift the value to exactly 2^1024, as with 0x1.fffffffffffff8p+1023,
            // and that no longer fits a double.
            if (top == 1024 && x == std::ldexp(double(2 * half), 53)) return HexParse::Overflow;
        }
    }
    // x counts units of the digit at key, whose weight is 2^(exp + 4 * key). At most 53
    // significant bits remain, so the scaling does not round a second time.
    out = sign * std::ldexp(x, int(exp + 4 * key));
    return HexParse::Ok;
}

constexpr uint32_t kM = methflags::METHOD;

CallResult<double> float_self(VirtualMachine& vm, ObjectHeader* self) {
    return object_as_double(vm, self);
}

// For methods whose only argument is self. A caller that needs the object as well as its value
// passes keep, which is filled only after the type check has succeeded.
CallResult<double> bind_float_self(VirtualMachine& vm, FuncArgs& a, const CallDescription& d,
                                   OwnedRef* keep = nullptr) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(double x, float_self(vm, self.get()));
    if (keep) *keep = std::move(self);
    return x;
}

// The conversion drops any fraction, so m_trunc passes its value unchanged while m_floor and
// m_ceil round first.
ObjResult int_of(VirtualMachine& vm, double x) {
    BigInt v;
    NumStatus st = float_to_int(x, v);
    if (!st) return num_status_error(vm, st);
    return int_from_bigint(std::move(v));
}

ObjResult m_trunc(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(double x, bind_float_self(vm, a, d));
    return int_of(vm, x);
}
ObjResult m_floor(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(double x, bind_float_self(vm, a, d));
    return int_of(vm, std::floor(x));
}
ObjResult m_ceil(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(double x, bind_float_self(vm, a, d));
    return int_of(vm, std::ceil(x));
}

ObjResult m_round(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef nd = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(double x, float_self(vm, self.get()));
    // None counts as a missing argument. This form returns an int, while a given digit count, even
    // 0, returns a float: round(2.5) is 2 and round(2.5, 0) is 2.0.
    if (!nd || nd.get() == vm.ctx->none_value) {
        // To the nearest integer, exact halves to even (0.5000000000000001,
        // above the half, rounds up).
        BigInt v;
        NumStatus st = float_round_to_int(x, v);
        if (!st) return num_status_error(vm, st);
        return int_from_bigint(std::move(v));
    }
    if (!has_payload<PyInt>(nd.get())) return new_downcast_type_error(vm, vm.ctx->int_type, nd.get());
    const BigInt& n = int_value(nd.get());
    int32_t digits;
    // A digit count outside 32 bits is clamped by its sign. Both limits are far beyond the decimal
    // range of a double, so clamping does not change the rounding.
    if (!n.get_i32(digits)) digits = n.is_negative() ? INT32_MIN : INT32_MAX;
    double r;
    NumStatus st = float_round_digits(x, digits, r);
    if (!st) return num_status_error(vm, st);
    return new_float(r);
}

ObjResult m_conjugate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    OwnedRef self;
    // Binding checks the type, and the original object is returned, so a subclass instance comes
    // back as itself.
    DZ_CHECK(bind_float_self(vm, a, d, &self));
    return self;
}

ObjResult m_is_integer(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(double x, bind_float_self(vm, a, d));
    // The finiteness test is needed because trunc leaves infinity unchanged and the comparison
    // alone would call it an integer.
    bool r = std::isfinite(x) && x == std::trunc(x);
    return OwnedRef::borrow(r ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult m_as_integer_ratio(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(double x, bind_float_self(vm, a, d));
    // NaN and infinity have to be turned away before frexp, which gives no usable exponent for
    // them. They raise different exception types.
    if (std::isnan(x)) return new_value_error(vm, "cannot convert NaN to integer ratio");
    if (std::isinf(x)) return new_overflow_error(vm, "cannot convert Infinity to integer ratio");
    if (x == 0.0) return new_tuple_pair(int_from_i64(0), int_from_i64(1));
    int e;
    double f = std::frexp(x, &e);
    // Doubling the fraction until it is whole leaves it odd: lowest terms.
    for (int k = 0; k < 1100 && f != std::floor(f); ++k) {
        // Each doubling lowers e by one, so f * 2^e remains equal to x. For 0.75 the steps are 1.5
        // with -1 and then 3 with -2, which gives 3/4.
        f *= 2.0;
        --e;
    }
    BigInt m;
    NumStatus st = BigInt::from_double(f, m);
    if (!st) return num_status_error(vm, st);
    // Takes the magnitude of e, so that p becomes a power of two that serves as a factor or as the
    // denominator, depending on the sign.
    BigInt shift(e < 0 ? -int64_t(e) : int64_t(e));
    BigInt p;
    st = lshift(BigInt(1), shift, p);
    if (!st) return num_status_error(vm, st);
    // Here x is a whole number and the denominator is 1. For 6.0 the loop ends with f = 3 and e =
    // 1, so the numerator is 3 * 2 = 6.
    if (e >= 0) {
        BigInt num;
        st = mul(m, p, num);
        if (!st) return num_status_error(vm, st);
        return new_tuple_pair(int_from_bigint(std::move(num)), int_from_i64(1));
    }
    return new_tuple_pair(int_from_bigint(std::move(m)), int_from_bigint(std::move(p)));
}

ObjResult m_getnewargs(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(double x, bind_float_self(vm, a, d));
    std::vector<OwnedRef> items;
    // The tuple holds a plain float even for a subclass, ready to be passed to __new__ when a copy
    // or an unpickled object is made.
    items.push_back(new_float(x));
    return new_tuple_from_vec(std::move(items));
}

ObjResult m_hex(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(double x, bind_float_self(vm, a, d));
    return new_str(float_hex_text(x));
}

// cls(value) for a class other than float.
ObjResult call_class_with_float(VirtualMachine& vm, ObjectHeader* cls, double x) {
    OwnedRef f = new_float(x);
    // float itself needs no call. A subclass is called with the plain float, so its own
    // construction code runs and may raise.
    if (cls == vm.ctx->float_type) return f;
    return call_one_arg(vm, cls, f.get());
}

ObjResult m_fromhex(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef cls = b.type();
    OwnedRef text = b.str();
    DZ_CHECK(b.finish());
    double x = 0.0;
    // x is used only after Ok; the other two outcomes return their own kind of exception.
    switch (parse_hex_float(as_wtf8(text.get()), x)) {
        case HexParse::Ok:
            break;
        case HexParse::Invalid:
            return new_value_error(vm, "invalid hexadecimal floating-point string");
        case HexParse::Overflow:
            return new_overflow_error(vm, "hexadecimal value too large to represent as a float");
    }
    return call_class_with_float(vm, cls.get(), x);
}

ObjResult m_from_number(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef cls = b.type();
    OwnedRef number = b.required();
    DZ_CHECK(b.finish());
    // An exact float asked of float itself is returned unchanged, without a new object.
    if (cls.get() == vm.ctx->float_type && is_exact_float(number.get())) return number;
    // This conversion does not parse text, so from_number("1.5") is a TypeError although
    // float("1.5") works.
    DZ_TRY(OwnedRef f, to_float_object(vm, number.get()));
    return call_class_with_float(vm, cls.get(), float_value(f.get()));
}

ObjResult m_getformat(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef t = b.str();
    DZ_CHECK(b.finish());
    std::string_view s = as_wtf8(t.get());
    if (s != "double" && s != "float")
        return new_value_error(vm, "__getformat__() argument 1 must be 'double' or 'float'");
    // Both type names give the same fixed answer; the argument is only checked.
    return new_str("IEEE, little-endian");
}

ObjResult m_format(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef spec = b.str();
    DZ_CHECK(b.finish());
    DZ_TRY(double x, float_self(vm, self.get()));
    std::string_view st = as_wtf8(spec.get());
    // An empty spec means str() of the object itself, not of its double, so a subclass with its
    // own __str__ is respected.
    if (st.empty()) return object_str(vm, self.get());
    FormatBuffer out;
    // A bad spec returns its error here, before any text is taken from the buffer.
    DZ_CHECK(float_format_into(vm, x, st, out));
    return out.take_str();
}

}  // namespace

// extern is needed because a const object at namespace scope is otherwise private to its file, and
// float.cpp refers to this table. The flags of an entry must agree with the counts its function
// gives to ArgBinder: NOARGS goes with self alone, and O adds one argument to self or the class,
// while the static __getformat__ gets just that argument.
extern const PyMethodDef kFloatMethods[] = {
    {"__format__", &m_format, kM | methflags::O, "__format__($self, format_spec, /)\n--\n\n"
     "Formats the float according to format_spec."},
    {"__getformat__", &m_getformat, methflags::STATIC | methflags::O,
     "__getformat__($type, typestr, /)\n--\n\n"
     "You probably don't want to use this function."},
    {"__trunc__", &m_trunc, kM | methflags::NOARGS, "__trunc__($self, /)\n--\n\n"
     "Return the Integral closest to x between 0 and x."},
    {"__floor__", &m_floor, kM | methflags::NOARGS, "__floor__($self, /)\n--\n\n"
     "Return the floor as an Integral."},
    {"__ceil__", &m_ceil, kM | methflags::NOARGS, "__ceil__($self, /)\n--\n\n"
     "Return the ceiling as an Integral."},
    {"__round__", &m_round, kM | methflags::FASTCALL, "__round__($self, ndigits=None, /)\n--\n\n"
     "Return the Integral closest to x, rounding half toward even.\n\n"
     "When an argument is passed, work like built-in round(x, ndigits)."},
    {"conjugate", &m_conjugate, kM | methflags::NOARGS, "conjugate($self, /)\n--\n\n"
     "Return self, the complex conjugate of any float."},
    {"is_integer", &m_is_integer, kM | methflags::NOARGS, "is_integer($self, /)\n--\n\n"
     "Return True if the float is an integer."},
    {"as_integer_ratio", &m_as_integer_ratio, kM | methflags::NOARGS,
     "as_integer_ratio($self, /)\n--\n\n"
     "Return a pair of integers, whose ratio is exactly equal to the original float."},
    {"from_number", &m_from_number, methflags::CLASS | methflags::O,
     "from_number($type, number, /)\n--\n\nConvert real number to a floating-point number."},
    {"fromhex", &m_fromhex, methflags::CLASS | methflags::O, "fromhex($type, string, /)\n--\n\n"
     "Create a floating-point number from a hexadecimal string."},
    {"hex", &m_hex, kM | methflags::NOARGS, "hex($self, /)\n--\n\n"
     "Return a hexadecimal representation of a floating-point number."},
    {"__getnewargs__", &m_getnewargs, kM | methflags::NOARGS, "__getnewargs__($self, /)\n--\n\n"},
};
// Taken from the table itself, so an added entry is counted automatically.
extern const uint32_t kFloatMethodCount = std::size(kFloatMethods);

}  // namespace dz
