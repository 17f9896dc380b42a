// Greatest common divisor and exact division of BigInts, for the math
// module's exact integer functions.
#pragma once
#include "types/numbers/kernel/bigint.h"

namespace dz {

// The greatest common divisor of |a| and |b| (0 when both are 0). Never
// larger than the operands, so it cannot fail.
BigInt gcd(const BigInt& a, const BigInt& b);
// a / b for a b that divides a exactly (b not zero).
BigInt divexact(const BigInt& a, const BigInt& b);

}  // namespace dz
