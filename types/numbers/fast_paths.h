// Operator fast paths for the evaluation loop: the 64-bit floor division and
// remainder of exact ints, and the table of guarded actions for compact
// exact ints and for an exact float mixed with a compact exact int. Every
// path gives exactly the general dispatch's result, or no result (null),
// after which the caller runs the general path.
#pragma once
#include <cstdint>
#include <optional>

#include "runtime/object/result.h"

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
