// BigInt text and byte conversions: int() parsing, digits in bases 2..36,
// the string-conversion digit limit, int.to_bytes / int.from_bytes.
#include <gmp.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "types/numbers/kernel/bigint.h"
#include "types/numbers/kernel/bigint_impl.h"

namespace dz {

// ---- Digits out --------------------------------------------------------------

void BigInt::append_to(std::string& out, int base) const {
    if (!big()) {
        // The longest inline text is INT64_MIN in base 2: a sign and 64 digits, 65 characters.
        // to_chars writes no terminator, so r.ptr marks the end.
        char buf[72];
        auto r = std::to_chars(buf, buf + sizeof buf, small_, base);
        out.append(buf, r.ptr);
        return;
    }
    mpz_srcptr z = BigIntAccess::z(*this);
    size_t start = out.size();
    size_t room = mpz_sizeinbase(z, base) + 2;   // sign and terminator
    out.resize(start + room);
    mpz_get_str(out.data() + start, base, z);
    // The room is an upper bound: a positive value has no sign and the digit estimate may be one
    // too large. Cutting at the terminator drops the excess and keeps whatever text the caller
    // already had before start.
    out.resize(start + std::strlen(out.data() + start));
}

std::string BigInt::to_string(int base) const {
    std::string s;
    append_to(s, base);
    return s;
}

static uint64_t u64_decimal_digits(uint64_t m) {
    uint64_t n = 1;
    while (m >= 10) {
        m /= 10;
        ++n;
    }
    return n;
}

uint64_t BigInt::decimal_digit_count() const {
    // Negating in unsigned arithmetic keeps INT64_MIN defined: it becomes 2^63, which has 19
    // digits.
    if (!big()) return u64_decimal_digits(small_ < 0 ? uint64_t(0) - uint64_t(small_) : uint64_t(small_));
    mpz_srcptr z = BigIntAccess::z(*this);
    // mpz_sizeinbase is exact or one too large.
    uint64_t n = mpz_sizeinbase(z, 10);
    // 10^(n-1) is the smallest n-digit number, so a magnitude below it has n-1 digits. For 10^20 -
    // 1 with an estimate of 21, the comparison with 10^20 brings the count down to 20.
    MpzTemp p;
    mpz_ui_pow_ui(p.z, 10, static_cast<unsigned long>(n - 1));
    return mpz_cmpabs(z, p.z) < 0 ? n - 1 : n;
}

NumStatus str_digits_check(const BigInt& v, uint64_t limit) {
    if (limit == 0) return kNumOk;
    uint64_t bits = v.bit_length();
    if (bits < 1500) return kNumOk;
    // A value of `bits` bits has between floor((bits-1)*log10 2)+1 and
    // floor(bits*log10 2)+1 digits; count exactly only near the limit.
    constexpr double kLog10_2 = 0.30102999566398119521;
    // Both bounds are widened by one digit to absorb rounding in the double product. With limit
    // 4300, 14280 bits give hi = 4300 and pass, 14290 bits give lo = 4301 and fail, and 14284 bits
    // fall between and need the exact count, which costs a power of ten.
    double lo = std::floor(double(bits - 1) * kLog10_2) + 1.0 - 1.0;
    double hi = std::floor(double(bits) * kLog10_2) + 1.0 + 1.0;
    bool over;
    if (hi <= double(limit))
        over = false;
    else if (lo > double(limit))
        over = true;
    else
        over = v.decimal_digit_count() > limit;
    if (!over) return kNumOk;
    NumStatus s{NumError::Value, 1, msg::kStrDigitsLimit};
    s.arg0 = limit;
    return s;
}

// ---- Digits in ----------------------------------------------------------------

std::string IntParse::message(std::string_view repr) const {
    switch (kind) {
        case Ok:
        case TooLarge:
            return std::string();
        case InvalidLiteral:
            return fmt::format("invalid literal for int() with base {}: {}", base, repr);
        case BadBase:
            return msg::kBadBase;
        case LimitExceeded:
            return fmt::format(fmt::runtime(msg::kParseDigitsLimit), limit, digits);
    }
    return std::string();
}

static inline int digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above the largest base, 36, so the caller's test against the base also rejects
    // characters that are not alphanumeric.
    return 99;
}

static inline bool is_strip_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The text is stripped and validated in full before any conversion, then accumulated in 64 bits,
// with GMP used after an overflow. out is assigned just on the Ok paths, so an error leaves its
// old value.
IntParse int_from_text(std::string_view text, int base, uint64_t limit, BigInt& out) {
    IntParse res;
    res.base = base;
    auto invalid = [&] {
        res.kind = IntParse::InvalidLiteral;
        return res;
    };
    if (base != 0 && (base < 2 || base > 36)) {
        res.kind = IntParse::BadBase;
        return res;
    }
    size_t b = 0, e = text.size();
    while (b < e && is_strip_space(text[b])) ++b;
    while (e > b && is_strip_space(text[e - 1])) --e;
    std::string_view s = text.substr(b, e - b);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        // Spaces are stripped before the sign but not after it, so "- 5" fails the digit test
        // below.
        s.remove_prefix(1);
    }
    if (s.empty()) return invalid();
    int eff = base;
    if (base == 0) {
        if (s[0] != '0') {
            eff = 10;
        } else if (s.size() == 1) {
            out = BigInt(0);
            return res;
        } else {
            // Setting bit 0x20 folds an upper-case letter to lower case, so "0X" and "0x" are
            // treated alike.
            char p = s[1] | 0x20;
            if (p == 'b')
                eff = 2;
            else if (p == 'o')
                eff = 8;
            else if (p == 'x')
                eff = 16;
            else {
                // Only an all-zero literal may start with 0 ("0_0", "000").
                if (s.back() != '0') return invalid();
                for (size_t i = 1; i + 1 < s.size(); ++i)
                    if (s[i] != '0' && s[i] != '_') return invalid();
                out = BigInt(0);
                return res;
            }
        }
    }
    // An explicit base accepts its own prefix too. The letter must match the base: in base 16,
    // "0b1" has no prefix and is read as the digits 0, b, 1, which is 177.
    if ((eff == 2 || eff == 8 || eff == 16) && s.size() >= 2 && s[0] == '0') {
        char p = s[1] | 0x20;
        if ((eff == 2 && p == 'b') || (eff == 8 && p == 'o') || (eff == 16 && p == 'x')) {
            s.remove_prefix(2);
            // One underscore may follow the prefix, as in "0x_ff". A second one fails below
            // because prev_digit starts out false.
            if (!s.empty() && s[0] == '_') s.remove_prefix(1);
            if (s.empty()) return invalid();
        }
    }
    // Validate: digits below the base, single underscores between digits.
    uint64_t ndigits = 0;
    bool prev_digit = false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '_') {
            // An underscore needs a digit before it and something after it: "1_" fails on the
            // length test, "1__2" on prev_digit at the second underscore.
            if (!prev_digit || i + 1 >= s.size()) return invalid();
            prev_digit = false;
            continue;
        }
        if (digit_value(c) >= eff) return invalid();
        prev_digit = true;
        ++ndigits;
    }
    if (!prev_digit) return invalid();
    bool pow2 = (eff & (eff - 1)) == 0;
    // ndigits includes leading zeros but not underscores, so zero padding counts towards the
    // limit.
    if (limit != 0 && !pow2 && ndigits > limit) {
        res.kind = IntParse::LimitExceeded;
        res.limit = limit;
        res.digits = ndigits;
        return res;
    }
    // Native accumulation while the value fits 64 bits.
    uint64_t acc = 0;
    bool fits = true;
    for (unsigned char c : s) {
        if (c == '_') continue;
        // After an overflow acc holds a wrapped value and is abandoned; the digits are read again
        // from the start by GMP. 2^64 - 1 still fits here, 2^64 does not.
        if (__builtin_mul_overflow(acc, uint64_t(eff), &acc) ||
            __builtin_add_overflow(acc, uint64_t(digit_value(c)), &acc)) {
            fits = false;
            break;
        }
    }
    if (fits) {
        out = BigInt::from_u64(acc, negative);
        return res;
    }
    // A number of ndigits digits is below eff^ndigits, so this product bounds its bit length: 1000
    // decimal digits need at most 3322 bits. The test comes before the copy and the GMP value are
    // allocated.
    if (double(ndigits) * std::log2(double(eff)) > double(kMaxBigIntBits)) {
        res.kind = IntParse::TooLarge;
        return res;
    }
    // mpz_set_str needs a terminated string without underscores, and a string_view promises
    // neither.
    std::string clean;
    clean.reserve(ndigits + 1);
    for (char c : s)
        if (c != '_') clean.push_back(c);
    MpzTemp t;
    mpz_set_str(t.z, clean.c_str(), eff);
    if (negative) mpz_neg(t.z, t.z);
    BigIntAccess::take(out, t.z);
    return res;
}

// ---- Bytes ----------------------------------------------------------------------

NumStatus BigInt::to_bytes(unsigned char* out, size_t length, bool little_endian,
                           bool is_signed) const {
    int sg = sign();
    if (sg < 0 && !is_signed)
        return NumStatus::error(NumError::Overflow, msg::kNegativeIntToUnsigned);
    // Bits the two's-complement form needs.
    uint64_t need_bits;
    // A signed positive value needs a spare sign bit, so 128 takes 9 bits. A negative one is
    // measured as |v| - 1 plus the sign bit: -128 gives 7 + 1 = 8 bits and fits one byte, -129
    // gives 8 + 1 = 9 and needs two. Zero fits even a length of 0.
    if (sg == 0)
        need_bits = 0;
    else if (sg > 0)
        need_bits = bit_length() + (is_signed ? 1 : 0);
    else
        need_bits = sub(abs(*this), BigInt(1)).bit_length() + 1;
    uint64_t need = (need_bits + 7) / 8;
    if (need > length) return NumStatus::error(NumError::Overflow, msg::kIntTooBig);
    if (!out) return kNumOk;
    // mpz_export writes just the bytes of the magnitude, so the higher ones must already be zero;
    // for a negative value the inversion below turns them into the sign extension.
    std::memset(out, 0, length);
    // Little-endian magnitude first, then two's complement, then the order.
    if (sg != 0) {
        MpzArg x(*this);
        size_t count = 0;
        mpz_export(out, &count, -1, 1, 0, 0, x.ptr);
        if (sg < 0) {
            // Invert and add one, carrying across the full length: -2 in two bytes goes from 02 00
            // to FE FF.
            unsigned carry = 1;
            for (size_t i = 0; i < length; ++i) {
                unsigned v = unsigned(static_cast<unsigned char>(~out[i])) + carry;
                out[i] = static_cast<unsigned char>(v);
                carry = v >> 8;
            }
        }
    }
    if (!little_endian) {
        for (size_t i = 0, j = length; i + 1 < j; ++i, --j) std::swap(out[i], out[j - 1]);
    }
    return kNumOk;
}

NumStatus BigInt::from_bytes(const unsigned char* data, size_t n, bool little_endian,
                             bool is_signed, BigInt& out) {
    // This must come before the top byte is read, since empty data has none.
    if (n == 0) {
        out = BigInt(0);
        return kNumOk;
    }
    unsigned char top = little_endian ? data[n - 1] : data[0];
    bool negative = is_signed && (top & 0x80);
    if (n <= 8) {
        uint64_t v = 0;
        // Bytes are taken from the most significant down in either order, so each shift makes room
        // for the next lower byte.
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = little_endian ? data[n - 1 - i] : data[i];
            v = (v << 8) | c;
        }
        if (negative) {
            // A full 8 bytes need no extension, and shifting by 64 would be undefined. The single
            // byte FE becomes 0xFFFFFFFFFFFFFFFE, which is -2.
            if (n < 8) v |= ~uint64_t(0) << (8 * n);   // sign-extend
            out = BigInt(int64_t(v));
        } else {
            out = BigInt::from_u64(v);
        }
        return kNumOk;
    }
    if (uint64_t(n) * 8 > kMaxBigIntBits) return NumStatus::error(NumError::Memory, msg::kOutOfMemory);
    MpzTemp t;
    mpz_import(t.z, n, little_endian ? -1 : 1, 1, 0, 0, data);
    if (negative) {
        // The import reads the bytes as unsigned, so a set sign bit means subtracting 2^(8n). Nine
        // FF bytes give 2^72 - 1 - 2^72 = -1, which take then stores inline.
        MpzTemp p;
        mpz_setbit(p.z, mp_bitcnt_t(8 * n));
        mpz_sub(t.z, t.z, p.z);
    }
    BigIntAccess::take(out, t.z);
    return kNumOk;
}

}  // namespace dz
