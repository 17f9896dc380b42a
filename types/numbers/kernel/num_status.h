// Outcome of a numeric kernel operation. The kernels never raise: a failure is
// returned as the Python exception class to raise plus its exact message,
// which the object layer turns into the exception object.
#pragma once
#include <cstdint>
#include <string>

namespace dz {

enum class NumError : uint8_t {
    None,
    ZeroDivision,    // ZeroDivisionError
    Overflow,        // OverflowError
    Value,           // ValueError
    Memory,          // MemoryError
    Declined,        // not an error: the slot answers NotImplemented
};

struct [[nodiscard]] NumStatus {
    NumError kind = NumError::None;
    uint8_t nargs = 0;   // numeric arguments of the template
    // Exact message text; when `nargs` or `str_arg` is set it is a template
    // whose "{}" places take str_arg (first) and then arg0, arg1.
    const char* text = nullptr;
    const char* str_arg = nullptr;
    uint64_t arg0 = 0, arg1 = 0;

    bool ok() const { return kind == NumError::None; }
    explicit operator bool() const { return ok(); }
    // The finished message text.
    std::string message() const;

    static NumStatus error(NumError k, const char* t) { return NumStatus{k, 0, t}; }
};

inline constexpr NumStatus kNumOk{};

// Message texts shared by the kernels and their callers.
namespace msg {
inline constexpr const char* kDivisionByZero = "division by zero";
inline constexpr const char* kNegativeShift = "negative shift count";
inline constexpr const char* kShiftTooLarge = "the number is too large to convert to int";
inline constexpr const char* kPowModZero = "pow() 3rd argument cannot be 0";
inline constexpr const char* kNotInvertible = "base is not invertible for the given modulus";
inline constexpr const char* kDivResultTooLarge = "integer division result too large for a float";
inline constexpr const char* kIntTooLargeForFloat = "int too large to convert to float";
inline constexpr const char* kZeroNegativePower = "zero to a negative power";
inline constexpr const char* kNegativeToUnsigned = "can't convert negative number to unsigned";
inline constexpr const char* kIntTooLargeForType = "Python int too large to convert to type '{}'";
inline constexpr const char* kIntTooBig = "int too big to convert";
inline constexpr const char* kNegativeIntToUnsigned = "can't convert negative int to unsigned";
inline constexpr const char* kStrDigitsLimit =
    "Exceeds the limit ({} digits) for integer string conversion; "
    "use sys.set_int_max_str_digits() to increase the limit";
inline constexpr const char* kParseDigitsLimit =
    "Exceeds the limit ({} digits) for integer string conversion: value has {} digits; "
    "use sys.set_int_max_str_digits() to increase the limit";
inline constexpr const char* kBadBase = "int() base must be >= 2 and <= 36, or 0";
inline constexpr const char* kFloatInfToInt = "cannot convert float infinity to integer";
inline constexpr const char* kFloatNanToInt = "cannot convert float NaN to integer";
inline constexpr const char* kMathRange = "math range error";
inline constexpr const char* kRoundOverflow = "overflow occurred during round";
inline constexpr const char* kZeroNegOrComplexPower = "zero to a negative or complex power";
inline constexpr const char* kComplexExponentiation = "complex exponentiation";
inline constexpr const char* kOutOfMemory = "";
}  // namespace msg

}  // namespace dz
