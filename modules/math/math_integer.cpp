// Exact integer functions of the math module: factorial, comb, perm, gcd,
// lcm and isqrt. Native 64-bit arithmetic where the limit tables say the
// values fit; balanced binary splitting over BigInts otherwise.
#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "modules/math/math_internal.h"
#include "runtime/bootstrap/context.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint_gcd.h"

namespace dz {
namespace mathmod {

namespace {

// ---- tables ------------------------------------------------------------------------------

struct FactorialTables {
    // Holds 0! to 20!, the factorials that fit in 64 bits.
    uint64_t small[21];
    // Odd part of n!, kept modulo 2^64. Together with the inverses and the powers of two it turns
    // an exact division of factorials into multiplications and a shift.
    uint64_t odd_low[128];
    uint64_t odd_inverse[128];
    // Exponent of 2 in n!. The largest entry is 127 - 7 = 120, so a byte is enough.
    uint8_t twos[128];
};

// Newton iteration for the inverse modulo 2^64. The argument must be odd, since even numbers have
// no inverse. Each round doubles the correct low bits, 3, 6, 12, 24, 48, 96, so five rounds cover
// all 64.
constexpr uint64_t inverse_mod_2_64(uint64_t a) {
    uint64_t x = a;  // correct to 3 bits for odd a
    for (int i = 0; i < 5; ++i) x *= 2 - a * x;
    return x;
}

constexpr FactorialTables make_factorial_tables() {
    FactorialTables t{};
    uint64_t f = 1;
    for (int n = 0; n <= 20; ++n) {
        if (n > 0) f *= static_cast<uint64_t>(n);
        t.small[n] = f;
    }
    uint64_t odd = 1;
    for (int n = 0; n < 128; ++n) {
        if (n > 0) {
            uint64_t v = static_cast<uint64_t>(n);
            while ((v & 1) == 0) v >>= 1;
            // The product wraps modulo 2^64 on purpose; unsigned arithmetic defines this, and the
            // inverses work in the same ring.
            odd *= v;
        }
        t.odd_low[n] = odd;
        t.odd_inverse[n] = inverse_mod_2_64(odd);
        // The exponent of 2 in n! is n minus the number of one bits in n. For n = 5 that is 5 - 2
        // = 3, and 5! = 120 = 8 * 15, with 15 in odd_low.
        t.twos[n] = static_cast<uint8_t>(n - std::popcount(static_cast<unsigned>(n)));
    }
    return t;
}
constexpr FactorialTables kFact = make_factorial_tables();
static_assert(kFact.small[20] == 2432902008176640000ULL);
static_assert(kFact.odd_low[5] * kFact.odd_inverse[5] == 1);

// Indexed by k: the largest n for which comb(n, k) is taken from the factorial tables. The cap of
// 127 is the last table index, and the smaller limits keep the result within 64 bits.
constexpr uint8_t kCombTableLimits[35] = {0,   0,   127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
                                          127, 127, 127, 127, 116, 105, 97,  91,  86,  82,  78,  76,
                                          74,  72,  71,  70,  69,  68,  68,  67,  67,  67,  67};
// Indexed by k: the largest n for which the multiply-and-divide loop stays within 64 bits,
// counting the product before each division. For k = 2 the limit is 2^32, as 2^32 * (2^32 - 1)
// still fits.
constexpr uint64_t kCombU64Limits[14] = {0,      18446744073709551615ULL, 4294967296ULL, 3329022,
                                         102570, 13467, 3612, 1449, 746, 453, 308, 227, 178, 147};
// Indexed by k: the largest n for which perm(n, k) fits in 64 bits. Entry 1 admits every 64-bit n,
// as in the table above, and that is what ends the recursion in perm_comb_small.
constexpr uint64_t kPermU64Limits[21] = {0,    18446744073709551615ULL, 4294967296ULL, 2642246,
                                         65537, 7133, 1627, 568, 259, 142, 88, 61, 45, 36, 30, 26,
                                         24,   22,   21,   20,   20};

// Square root seeds, indexed by the top byte of a normalized 64-bit value minus 64. Each is
// computed at the middle of the range that its byte covers.
constexpr std::array<uint8_t, 192> make_isqrt_seeds() {
    std::array<uint8_t, 192> t{};
    for (unsigned i = 0; i < 192; ++i) {
        unsigned v = 256 * (i + 64) + 128;
        unsigned s = 0;
        while ((s + 1) * (s + 1) <= v) ++s;
        if (v > s * s + s) ++s;  // round to nearest: sqrt(v) > s + 1/2
        // The last entries round up to 256, which does not fit a byte: i = 191 has v = 65408 and a
        // root of about 255.75, so it is capped at 255.
        t[i] = static_cast<uint8_t>(s > 255 ? 255 : s);
    }
    return t;
}
constexpr std::array<uint8_t, 192> kIsqrtSeeds = make_isqrt_seeds();
static_assert(kIsqrtSeeds[0] == 128 && kIsqrtSeeds[1] == 129 && kIsqrtSeeds[191] == 255);

// ---- helpers -----------------------------------------------------------------------------

constexpr uint64_t kU64Max = 18446744073709551615ULL;
constexpr double kLn2 = 0.6931471805599453;

BigInt big_u64(uint64_t v) { return BigInt::from_u64(v); }

unsigned bit_length_u64(uint64_t v) { return v ? 64 - std::countl_zero(v) : 0; }

// MemoryError before computing a result whose size estimate (in bits, a
// lower bound up to rounding) is far beyond what an int may hold: the
// products would fail anyway, but only after a long computation.
bool estimate_too_big(double log2_bits) {
    // The slack of one percent plus 64 bits absorbs rounding in the estimates. Results near the
    // limit go on to the kernel, whose own status decides.
    return log2_bits > static_cast<double>(kMaxBigIntBits) * 1.01 + 64.0;
}
// log2 of n! for a non-negative n given as a double, by Stirling's formula
// (within a small fraction of a bit for n >= 1; lgamma would touch the
// process-wide signgam).
double log2_factorial(double n) {
    // Also keeps log(0) out of the formula for n = 0.
    if (n < 1.0) return 0.0;
    return ((n + 0.5) * std::log(n) - n + 0.9189385332046728) / kLn2;
}

// Records the first failure of a kernel operation.
struct Ops {
    // Once set, the status sticks and later operations do no work. A chain of products can
    // therefore run unchecked and be tested once at the end, but its value means nothing until st
    // has been seen to be ok.
    NumStatus st = kNumOk;
    BigInt mul(const BigInt& a, const BigInt& b) {
        BigInt out;
        if (!st.ok()) return out;
        NumStatus s = dz::mul(a, b, out);
        if (!s.ok()) st = s;
        return out;
    }
    BigInt shl(const BigInt& a, uint64_t count) {
        BigInt out;
        if (!st.ok()) return out;
        NumStatus s = lshift(a, BigInt(static_cast<int64_t>(count)), out);
        if (!s.ok()) st = s;
        return out;
    }
};

BigInt shr(const BigInt& a, uint64_t count) {
    BigInt out;
    (void)rshift(a, BigInt(static_cast<int64_t>(count)), out);
    return out;
}

// The product of the odd numbers from start (included) to stop (excluded).
BigInt factorial_partial_product(Ops& ops, uint64_t start, uint64_t stop, unsigned max_bits) {
    // Both bounds must be odd for this to be the number of factors. Equal bounds give 0 factors
    // and the product 1.
    uint64_t count = (stop - start) / 2;
    // Each factor has at most max_bits bits, so this bound proves that the product fits in 64
    // bits. The test on count comes first and keeps the multiplication small.
    if (count <= 64 && count * max_bits <= 64) {
        uint64_t total = 1;
        for (uint64_t j = start; j < stop; j += 2) total *= j;
        return big_u64(total);
    }
    // Splits the range into halves of similar size, which keeps the big multiplications balanced;
    // setting the low bit keeps the boundary odd. For 3 to 103, count is 50 and mid is 53.
    uint64_t mid = (start + count) | 1;
    // The largest factor of the left half is mid - 2, which may need fewer bits than max_bits and
    // so reach the native loop sooner.
    BigInt left = factorial_partial_product(ops, start, mid, bit_length_u64(mid - 2));
    BigInt right = factorial_partial_product(ops, mid, stop, max_bits);
    return ops.mul(left, right);
}

// Restores the power of two that the odd tables leave out. The remainder keeps the shift count
// below 64, as the language requires.
BigInt shifted_table_product(uint64_t low, unsigned shift) { return big_u64(low << (shift % 64)); }

// comb(n, k) (comb set) or perm(n, k) for k <= n < 2^63.
BigInt perm_comb_small(Ops& ops, uint64_t n, uint64_t k, bool comb) {
    if (k == 0) return BigInt(1);
    if (comb) {
        if (k < 35 && n <= kCombTableLimits[k]) {
            // comb(5, 2): the odd parts are 15, 1 and 3, so r is 15 / (1 * 3) = 5; the shift is 3
            // - 1 - 1 = 1, giving 10. The wrapped product is exact because the limit table ensures
            // that the true result fits.
            uint64_t r = kFact.odd_low[n] * kFact.odd_inverse[k] * kFact.odd_inverse[n - k];
            return shifted_table_product(r, kFact.twos[n] - kFact.twos[k] - kFact.twos[n - k]);
        }
        if (k < 14 && n <= kCombU64Limits[k]) {
            uint64_t r = n;
            // After step i, r is comb(n, i + 1), so each division is exact provided that the
            // multiplication comes first.
            for (uint64_t i = 1; i < k; ++i) r = r * (n - i) / (i + 1);
            return big_u64(r);
        }
    } else if (k < 21 && n <= kPermU64Limits[k]) {
        // Beyond the factorial tables, which end at 127, the factors are multiplied directly; the
        // limit table has already ruled out overflow.
        if (n >= 128) {
            uint64_t r = n;
            for (uint64_t i = 1; i < k; ++i) r *= n - i;
            return big_u64(r);
        }
        // perm(5, 2): 15 / 3 = 5, shifted left by 3 - 1 = 2, gives 20.
        uint64_t r = kFact.odd_low[n] * kFact.odd_inverse[n - k];
        return shifted_table_product(r, kFact.twos[n] - kFact.twos[n - k]);
    }
    // Splits k in half: perm(n, k) = perm(n, j) * perm(n - j, k - j). For comb the same product
    // counts each choice comb(k, j) times, hence the division below: comb(6, 4) = 15 * 6 / 6 = 15.
    uint64_t j = k / 2;
    BigInt a = perm_comb_small(ops, n, j, comb);
    BigInt b = perm_comb_small(ops, n - j, k - j, comb);
    BigInt r = ops.mul(a, b);
    // divexact needs a dividend that is a true multiple, which the product is not after a failed
    // operation, so the division is skipped then.
    if (comb && ops.st.ok()) r = divexact(r, perm_comb_small(ops, k, j, true));
    return r;
}

// comb(n, k) or perm(n, k) for any n >= k.
BigInt perm_comb_big(Ops& ops, const BigInt& n, uint64_t k, bool comb) {
    if (k == 0) return BigInt(1);
    // Ends the recursion for an n of any size, where the 64-bit tables cannot help. The split is
    // the same as in perm_comb_small.
    if (k == 1) return n;
    uint64_t j = k / 2;
    BigInt a = perm_comb_big(ops, n, j, comb);
    BigInt b = perm_comb_big(ops, sub(n, big_u64(j)), k - j, comb);
    BigInt r = ops.mul(a, b);
    if (comb && ops.st.ok()) r = divexact(r, perm_comb_small(ops, k, j, true));
    return r;
}

ObjResult finish(VirtualMachine& vm, Ops& ops, BigInt r) {
    // The recorded status is tested before r is used, so a partial product never reaches the
    // caller.
    if (!ops.st.ok()) return num_status_error(vm, ops.st);
    return int_from_bigint(std::move(r));
}

// log2 of comb(n, k) or perm(n, k), estimated with doubles.
double log2_perm_comb(double n, double k, bool comb) {
    double v = log2_factorial(n) - log2_factorial(n - k);
    if (comb) v -= log2_factorial(k);
    return v;
}

// Estimate of the square root of m >= 2^62, at most one above the truth.
uint32_t isqrt_estimate64(uint64_t m) {
    // m >= 2^62 makes the top byte at least 64, so the index runs from 0 to 191.
    uint32_t s = kIsqrtSeeds[(m >> 56) - 64];
    // Two Newton steps widen the 8-bit seed to a 16-bit root and then to a 32-bit one. For m =
    // 2^62 the seed 128 gives u = 16384 + 16384 = 32768, and the return value is 2^30 + 2^30 =
    // 2^31, the exact root.
    uint32_t u = (s << 7) + static_cast<uint32_t>((m >> 41) / s);
    return static_cast<uint32_t>((static_cast<uint64_t>(u) << 15) + (m >> 17) / u);
}

// Every positional argument after the module, through __index__.
CallResult<std::vector<OwnedRef>> take_index_args(VirtualMachine& vm, FuncArgs& args,
                                                  const CallDescription& d) {
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    std::vector<OwnedRef> out;
    args.args.drop_front();  // the module
    out.reserve(args.npos());
    while (OwnedRef v = args.args.take_front()) {
        // All arguments are converted before any arithmetic, so gcd and lcm report a bad argument
        // even when an earlier one already settles the answer.
        DZ_TRY(OwnedRef i, index_int(vm, v.get()));
        out.push_back(std::move(i));
    }
    return out;
}

}  // namespace

ObjResult math_factorial(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef arg, take_object_arg(vm, args, d));
    // Only int payloads are accepted here; __index__ is not tried, unlike in comb, perm and isqrt.
    if (!has_payload<PyInt>(arg.get())) return new_downcast_type_error(vm, vm.ctx->int_type, arg.get());
    const BigInt& nv = int_value(arg.get());
    if (nv.is_negative()) return new_value_error(vm, "factorial() not defined for negative values");
    int64_t n;
    if (!nv.get_i64(n))
        return new_overflow_error(vm, "factorial() argument should not exceed 9223372036854775807");
    if (n <= 20) return new_int_u64(kFact.small[n]);
    if (estimate_too_big(log2_factorial(static_cast<double>(n)))) return new_memory_error(vm);
    Ops ops;
    uint64_t un = static_cast<uint64_t>(n);
    // The odd part of n! is the product, over every shift i, of the odd numbers up to n >> i.
    // inner holds that product for the current shift, and outer multiplies the successive values
    // of inner together.
    BigInt inner(1), outer(1);
    uint64_t upper = 3;
    for (int i = static_cast<int>(bit_length_u64(un)) - 2; i >= 0; --i) {
        uint64_t v = un >> i;
        if (v <= 2) continue;
        uint64_t lower = upper;
        // The first odd number above v, used as an exclusive bound. For n = 21 the shifts give v =
        // 5, 10, 21 and upper = 7, 11, 23, so each round multiplies only the odd numbers that are
        // new: 3 and 5, then 7 and 9, then 11 to 21.
        upper = (v + 1) | 1;
        inner = ops.mul(inner, factorial_partial_product(ops, lower, upper, bit_length_u64(upper - 2)));
        outer = ops.mul(outer, inner);
        if (!ops.st.ok()) break;
    }
    // Puts back all factors of two in one shift. For n = 21 that is 21 - 3 = 18 places.
    BigInt r = ops.shl(outer, un - static_cast<uint64_t>(std::popcount(un)));
    return finish(vm, ops, std::move(r));
}

ObjResult math_comb(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef no = b.required();
    OwnedRef ko = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef ni, index_int(vm, no.get()));
    DZ_TRY(OwnedRef ki, index_int(vm, ko.get()));
    const BigInt& n = int_value(ni.get());
    const BigInt& k = int_value(ki.get());
    if (n.is_negative()) return new_value_error(vm, "n must be a non-negative integer");
    if (k.is_negative()) return new_value_error(vm, "k must be a non-negative integer");
    Ops ops;
    int64_t n64, k64;
    if (n.get_i64(n64)) {
        // When n fits in 64 bits and k does not, k is certainly larger, and there is no way to
        // choose more items than exist.
        if (!k.get_i64(k64) || k64 > n64) return int_from_i64(0);
        // comb(n, k) = comb(n, n - k), so the smaller count is used: comb(100, 98) is computed as
        // comb(100, 2).
        uint64_t kk = static_cast<uint64_t>(std::min(k64, n64 - k64));
        if (kk == 0) return int_from_i64(1);
        if (kk == 1) return int_from_i64(n64);
        if (estimate_too_big(log2_perm_comb(static_cast<double>(n64), static_cast<double>(kk), true)))
            return new_memory_error(vm);
        return finish(vm, ops, perm_comb_small(ops, static_cast<uint64_t>(n64), kk, true));
    }
    BigInt diff = sub(n, k);
    if (diff.is_negative()) return int_from_i64(0);
    // The same symmetry for big n. Only the smaller count has to fit in 64 bits; n and k
    // themselves may be larger.
    const BigInt& kk_big = compare(diff, k) < 0 ? diff : k;
    uint64_t kk;
    if (!kk_big.get_u64(kk))
        return new_overflow_error(vm, "min(n - k, k) must not exceed 18446744073709551615");
    // n >= 2^63 and kk <= n / 2: every factor of n!/(n-kk)! exceeds 2^62, and
    // dividing by kk! leaves more than one bit per factor.
    if (estimate_too_big(static_cast<double>(kk))) return new_memory_error(vm);
    return finish(vm, ops, perm_comb_big(ops, n, kk, true));
}

ObjResult math_perm(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    b.skip();
    OwnedRef no = b.required();
    OwnedRef ko = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef ni, index_int(vm, no.get()));
    const BigInt& n = int_value(ni.get());
    if (n.is_negative()) return new_value_error(vm, "n must be a non-negative integer");
    OwnedRef ki;
    // A missing k and an explicit None mean the same: k defaults to n, and the result is n!.
    if (ko && ko.get() != vm.ctx->none_value) {
        DZ_TRY(OwnedRef kv, index_int(vm, ko.get()));
        ki = std::move(kv);
        const BigInt& k = int_value(ki.get());
        if (k.is_negative()) return new_value_error(vm, "k must be a non-negative integer");
        if (compare(k, n) > 0) return int_from_i64(0);
    }
    const BigInt& k = ki ? int_value(ki.get()) : n;
    uint64_t k64;
    if (!k.get_u64(k64))
        return new_overflow_error(vm, ki ? "k must not exceed 18446744073709551615"
                                         : "n must not exceed 18446744073709551615");
    Ops ops;
    int64_t n64;
    bool n_small = n.get_i64(n64);
    double n_d = n_small ? static_cast<double>(n64) : n.to_double_rounded();
    // perm(n, k) has at least k * log2(n - k + 1) bits.
    double est = n_small ? log2_perm_comb(n_d, static_cast<double>(k64), false)
                         : static_cast<double>(k64) * 62.0;
    if (estimate_too_big(est)) return new_memory_error(vm);
    // perm_comb_small needs n below 2^63. Counts of 0 and 1 go to perm_comb_big, which returns 1
    // or n at once.
    if (n_small && k64 >= 2)
        return finish(vm, ops, perm_comb_small(ops, static_cast<uint64_t>(n64), k64, false));
    return finish(vm, ops, perm_comb_big(ops, n, k64, false));
}

ObjResult math_gcd(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> values, take_index_args(vm, args, d));
    if (values.empty()) return int_from_i64(0);
    if (values.size() == 1) return int_from_bigint(abs(int_value(values[0].get())));
    BigInt acc = abs(int_value(values[0].get()));
    for (size_t i = 1; i < values.size(); ++i) {
        acc = gcd(acc, int_value(values[i].get()));
        // No later argument can lower a gcd of 1, and all of them have already been converted, so
        // stopping skips no error.
        if (acc == 1) break;
    }
    return int_from_bigint(std::move(acc));
}

ObjResult math_lcm(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> values, take_index_args(vm, args, d));
    if (values.empty()) return int_from_i64(1);
    BigInt acc = abs(int_value(values[0].get()));
    for (size_t i = 1; i < values.size(); ++i) {
        const BigInt& x = int_value(values[i].get());
        // A zero argument makes the result zero. Returning here also keeps a zero gcd from
        // becoming the divisor below.
        if (acc.is_zero() || x.is_zero()) return int_from_i64(0);
        BigInt g = gcd(acc, x);
        BigInt out;
        // Dividing before multiplying keeps the intermediate no larger than the result: for 4 and
        // 6, g is 2 and 4 / 2 * 6 = 12.
        NumStatus st = mul(divexact(acc, g), abs(x), out);
        if (!st.ok()) return num_status_error(vm, st);
        acc = std::move(out);
    }
    return int_from_bigint(std::move(acc));
}

ObjResult math_isqrt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef arg, take_object_arg(vm, args, d));
    DZ_TRY(OwnedRef ni, index_int(vm, arg.get()));
    const BigInt& n = int_value(ni.get());
    if (n.is_negative()) return new_value_error(vm, "isqrt() argument must be nonnegative");
    if (n.is_zero()) return int_from_i64(0);
    // n lies between 4^c and 4^(c + 1), so its root has c + 1 bits. For n = 100, with 7 bits, c is
    // 3 and the root 10 has 4 bits. Zero was handled above because it has no top bit.
    uint64_t c = (n.bit_length() - 1) / 2;
    if (c <= 31) {
        uint64_t nv;
        (void)n.get_u64(nv);
        // An even shift moves n into the range that isqrt_estimate64 requires, and shifting the
        // root by half as much undoes it. For n = 100, n << 56 has the root 10 * 2^28, and >> 28
        // gives 10.
        unsigned shift = 31 - static_cast<unsigned>(c);
        uint64_t u = isqrt_estimate64(nv << (2 * shift)) >> shift;
        // The estimate may be one too high, and a single comparison settles it.
        if (u * u > nv) u -= 1;
        return new_int_u64(u);
    }
    unsigned cb = bit_length_u64(c);
    // Starts from the top five bits of c, a value from 16 to 31, so that the first root of dd + 1
    // bits fits in the 32-bit estimate.
    uint64_t dd = c >> (cb - 5);
    uint64_t top;
    (void)shr(n, 2 * c - 62).get_u64(top);
    // top holds the leading 63 or 64 bits of n, so it is at least 2^62, and the estimate is cut
    // down to dd + 1 bits.
    BigInt a = big_u64(isqrt_estimate64(top) >> (31 - dd));
    Ops ops;
    // Each round takes in one more bit of c, which about doubles the precision of a. For c = 50,
    // cb is 6 and dd starts at 25, so one round with e = 25 and dd = 50 is enough.
    for (int s = static_cast<int>(cb) - 6; s >= 0; --s) {
        uint64_t e = dd;
        dd = c >> s;
        BigInt q;
        // One Newton step that divides only as many leading bits of n as the new precision needs.
        // With c = 50 the shift is 100 - 50 - 25 + 1 = 26, and a is then moved up by 50 - 1 - 25 =
        // 24 bits before q is added.
        NumStatus st = floor_divmod(shr(n, 2 * c - dd - e + 1), a, &q, nullptr);
        if (!st.ok()) return num_status_error(vm, st);
        a = add(ops.shl(a, dd - 1 - e), q);
        if (!ops.st.ok()) return num_status_error(vm, ops.st);
    }
    // The last approximation is either the root or one above it, so comparing its square with n
    // decides whether to subtract 1.
    BigInt sq = ops.mul(a, a);
    if (!ops.st.ok()) return num_status_error(vm, ops.st);
    if (compare(sq, n) > 0) a = sub(a, BigInt(1));
    return int_from_bigint(std::move(a));
}

}  // namespace mathmod
}  // namespace dz
