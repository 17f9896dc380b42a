// Greatest common divisor and exact division of BigInts.
#include "types/numbers/kernel/bigint_gcd.h"

#include <cstdlib>
#include <numeric>

#include "types/numbers/kernel/bigint_impl.h"

namespace dz {

BigInt gcd(const BigInt& a, const BigInt& b) {
    // INT64_MIN goes through GMP because its magnitude, 2^63, does not fit int64_t, and std::gcd
    // needs both magnitudes to be representable.
    if (a.is_small() && b.is_small() && a.small_value() != INT64_MIN && b.small_value() != INT64_MIN)
        return BigInt(std::gcd(a.small_value(), b.small_value()));
    MpzArg x(a), y(b);
    MpzTemp t;
    mpz_gcd(t.z, x.ptr, y.ptr);
    BigInt out;
    BigIntAccess::take(out, t.z);
    return out;
}

BigInt divexact(const BigInt& a, const BigInt& b) {
    // INT64_MIN / -1 is 2^63, one past the int64_t range, so that pair of inline operands is
    // divided by GMP.
    if (a.is_small() && b.is_small() && !(a.small_value() == INT64_MIN && b.small_value() == -1))
        return BigInt(a.small_value() / b.small_value());
    MpzArg x(a), y(b);
    MpzTemp t;
    mpz_divexact(t.z, x.ptr, y.ptr);
    BigInt out;
    BigIntAccess::take(out, t.z);
    return out;
}

}  // namespace dz
