// Operator fast paths for the evaluation loop: the 64-bit floor division and
// remainder of exact ints, and the table of guarded actions for the bitwise
// operators, `//`, `%` and the shifts of machine-word exact ints and for an
// exact float mixed with a compact exact int. Every
// path gives exactly the general dispatch's result, or no result (null),
// after which the caller runs the general path.
#pragma once
#include <cstdint>
#include <optional>

#include "runtime/object/result.h"
#include "types/numbers/kernel/float_ops.h"

namespace dz {

// The value of an exact int in -(2^30 - 1) .. 2^30 - 1; none for anything
// else (subclasses included).
std::optional<int32_t> compact_int_value(VirtualMachine& vm, ObjectHeader* o);

// a // b (`remainder` false) or a % b (true) of two exact ints on 64-bit
// words: null when either value needs more than 64 bits, the divisor is 0,
// or the quotient is 2^63.
OwnedRef int_floor_fast_path(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                             bool remainder);
// The same on native values (false: no result).
inline bool floor_div_mod_i64(int64_t a, int64_t b, bool remainder, int64_t& out) {
    if (b == 0 || (b == -1 && a == INT64_MIN)) return false;
    int64_t q = a / b, r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        --q;
        r += b;
    }
    out = remainder ? r : q;
    return true;
}

// The bitwise and shift operators, `//` and `%` (plain or augmented BINARY_OP
// argument) on two machine-word values, with the int results Python gives
// (floor division and a remainder with the divisor's sign; `>>` rounds toward
// minus infinity). False, leaving the general path to answer, for any other
// operator, a zero divisor, a negative shift count and a result that needs
// more than 64 bits.
[[gnu::always_inline]] inline bool int_word_op(uint32_t oparg, int64_t a, int64_t b, int64_t& out) {
    switch (oparg) {
        case 1: case 14: out = a & b; return true;
        case 7: case 20: out = a | b; return true;
        case 12: case 25: out = a ^ b; return true;
        case 2: case 15: case 6: case 19: {
            const bool remainder = oparg == 6 || oparg == 19;
            // Operands within 32 bits divide on 32-bit words (one
            // instruction, or a short library call, on the 32-bit target).
            if (int32_t(a) == a && int32_t(b) == b && b > 0) {
                int32_t x = int32_t(a), y = int32_t(b), q = x / y, r = x % y;
                if (r < 0) {
                    --q;
                    r += y;
                }
                out = remainder ? r : q;
                return true;
            }
            return floor_div_mod_i64(a, b, remainder, out);
        }
        case 9: case 22:  // >>
            if (b < 0) return false;
            out = b >= 63 ? (a < 0 ? -1 : 0) : a >> b;
            return true;
        case 3: case 16: {  // <<
            if (b < 0) return false;
            if (a == 0) {
                out = 0;
                return true;
            }
            if (b >= 63) return false;
            int64_t z = int64_t(uint64_t(a) << b);
            if ((z >> b) != a) return false;
            out = z;
            return true;
        }
        default:
            return false;
    }
}

// a ** b of two floats when it is a float: false (the general path answers)
// for a complex result, zero to a negative power and an overflow.
inline bool float_power_fast(double a, double b, double& out) {
    FloatPowResult r = float_pow(a, b);
    if (!r.status || r.is_complex) return false;
    out = r.value;
    return true;
}

// A guarded action of a specialised BINARY_OP: the guard tells whether the
// action applies to (left, right); the action makes the result.
struct BinaryOpExtension {
    bool (*guard)(VirtualMachine& vm, ObjectHeader* left, ObjectHeader* right);
    OwnedRef (*action)(VirtualMachine& vm, ObjectHeader* left, ObjectHeader* right);
    uint8_t oparg;  // the BINARY_OP argument (0 add, 1 and, 5 multiply, ...)
};

// The first table entry for the operator whose guard accepts the operands,
// or null.
const BinaryOpExtension* find_binary_op_extension(VirtualMachine& vm, uint32_t oparg,
                                                  ObjectHeader* left, ObjectHeader* right);


// The specialiser's store of a heap class's __getitem__ function (consumed):
// nothing is stored when the class's version tag is no longer `tag_seen`, or
// the function has no version and none can be given; the function is given a
// fresh version when it has none. True when stored.
bool cache_getitem_for_specialisation(ObjectHeader* cls, OwnedRef fn, uint32_t tag_seen);

}  // namespace dz
