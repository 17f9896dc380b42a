// Constant folding: the compile-time evaluation of operators whose operands
// are all constants.
//
// Every result is computed with the numbers kernel that the int, float and
// complex objects use at run time, so a folded value is always the value the
// operation would have produced. Folding never raises: an operation that would
// raise at run time, a combination that is not folded, or a result beyond the
// size limits gives no value and the operation stays in the code.
#pragma once
#include <cstdint>
#include <optional>

#include "compiler/codegen/constant.h"

namespace dz {

// Size limits of folded constants.
inline constexpr uint64_t kFoldMaxIntBits = 128;        // products, powers, left shifts
inline constexpr uint64_t kFoldMaxCollectionSize = 256;  // elements of a repeated tuple
inline constexpr uint64_t kFoldMaxTotalItems = 1024;     // nested items of a repeated tuple
inline constexpr uint64_t kFoldMaxStrSize = 4096;        // characters / bytes of a repeated str / bytes

// `op` is the BINARY_OP argument: 0 add, 1 and, 2 floor divide, 3 left shift,
// 4 matrix multiply, 5 multiply, 6 remainder, 7 or, 8 power, 9 right shift,
// 10 subtract, 11 true divide, 12 exclusive or, 26 subscript. The in-place
// forms (13-25) and every other number give no value.
std::optional<CompileConstant> fold_binary_op(const CompileConstant& left,
                                              const CompileConstant& right, unsigned op);

enum class UnaryFold : uint8_t { Negative, Positive, Invert, Not };

// UNARY_NEGATIVE, CALL_INTRINSIC_1 INTRINSIC_UNARY_POSITIVE, UNARY_INVERT and
// UNARY_NOT of a constant.
std::optional<CompileConstant> fold_unary_op(UnaryFold op, const CompileConstant& operand);

// Truth value of a constant as bool() gives it.
bool constant_truth(const CompileConstant& c);

// Python's int-to-float conversion: the nearest double; false when the
// magnitude lies beyond the largest finite double.
bool const_int_to_double(const ConstInt& v, double& out);

}  // namespace dz
