// Value-level complex arithmetic: products and quotients with the recovery
// rules of C11 Annex G for infinite operands, integer and general powers.
#pragma once
#include <cstdint>

#include "types/numbers/kernel/num_status.h"

namespace dz {

struct ComplexValue {
    double re = 0.0;
    double im = 0.0;
};

ComplexValue complex_prod(ComplexValue a, ComplexValue b);
// False when the divisor is zero (both parts).
bool complex_quot(ComplexValue a, ComplexValue b, ComplexValue& out);
// x / b for a real x; false when the divisor is zero.
bool real_by_complex_quot(double x, ComplexValue b, ComplexValue& out);
// a ** n for n >= 0 by repeated squaring.
ComplexValue complex_powu(ComplexValue a, uint64_t n);
// a ** b. ZeroDivisionError "zero to a negative or complex power";
// OverflowError "complex exponentiation" when a part of the result is
// infinite.
NumStatus complex_pow(ComplexValue a, ComplexValue b, ComplexValue& out);

// Mixed-mode arithmetic: either operand may be a real number, which acts on
// the real part only (1 - 0j is complex(1, -0.0), 2 * complex(inf, 0) keeps a
// zero imaginary part). `op` is 0 add, 1 subtract, 2 multiply, 3 divide;
// false for a zero divisor.
bool complex_mixed_arith(unsigned op, ComplexValue a, bool a_real, ComplexValue b, bool b_real,
                         ComplexValue& out);

}  // namespace dz
