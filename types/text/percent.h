// printf-style formatting: the % operator of str, and the parser and
// conversions that the % operator of bytes shares.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

class BigInt;
class FormatBuffer;

enum class PercentKind : uint8_t { Number, Float, Character, Text, Bytes, Invalid };

namespace pflag {
constexpr uint8_t kAlt = 1;    // '#'
constexpr uint8_t kZero = 2;   // '0'
constexpr uint8_t kMinus = 4;  // '-'
constexpr uint8_t kSpace = 8;  // ' '
constexpr uint8_t kPlus = 16;  // '+'
}  // namespace pflag

struct PercentQuantity {
    enum class Kind : uint8_t { Absent, Number, Star, Zero };  // Zero: a '.' without digits
    Kind kind = Kind::Absent;
    uint32_t value = 0;
    bool numeric() const { return kind == Kind::Number || kind == Kind::Zero; }
};

struct PercentSpec {
    std::optional<std::string> key;  // the mapping key text (WTF-8 or bytes)
    uint8_t flags = 0;
    PercentQuantity width;
    PercentQuantity precision;
    PercentKind kind = PercentKind::Invalid;
    // The conversion character as written; 'b' for ascii ('a') in text
    // formatting.
    uint32_t conv = 0;
    uint32_t index = 0;  // character index of the conversion character
};

struct PercentSegment {
    bool is_spec = false;
    std::string literal;  // "%%" already reduced
    PercentSpec spec;
};

enum class PercentParseError : uint8_t {
    IncompleteKey = 0,
    Unexpected = 1,
    Unsupported = 2,
    Incomplete = 3,
    WidthTooBig = 4,
    PrecisionTooBig = 5,
};

// Parses a format text given as WTF-8 (indices count characters), or as
// bytes (indices count bytes; 'b' is the Bytes kind, 'a' and 'r' stay as
// written).
std::optional<PercentParseError> percent_parse_str(std::string_view wtf8,
                                                   std::vector<PercentSegment>& out);
std::optional<PercentParseError> percent_parse_bytes(std::string_view bytes,
                                                     std::vector<PercentSegment>& out);
std::string percent_error_message(PercentParseError e);

// "+", " " or nothing for a non-negative number.
std::string_view percent_sign_text(uint8_t flags);
// The character used in messages (U+FFFD for a lone surrogate).
uint32_t percent_kind_char(const PercentSpec& spec);
// 'a' -> 'b' (ascii), 'r' and 's' themselves, anything else 'a'.
uint32_t text_conversion_char(uint32_t written);

// Finished conversion texts (ASCII); the spec's width and precision are
// numbers or absent ('*' resolved). A text beyond the largest str gives
// MemoryError.
CallResult<std::string> percent_format_int(VirtualMachine& vm, const PercentSpec& spec,
                                           const BigInt& v);
// MemoryError for a precision too large to render.
CallResult<std::string> percent_format_float(VirtualMachine& vm, const PercentSpec& spec, double x);
// The text step of bytes formatting: precision cuts, width pads with spaces
// (both in bytes).
CallResult<std::string> percent_format_bytes_text(VirtualMachine& vm, const PercentSpec& spec,
                                                  std::string_view b);

// Formats a str (a PyStr carrier) with the values object.
ObjResult percent_format_str(VirtualMachine& vm, ObjectHeader* format, ObjectHeader* values);
// One conversion of text formatting; the result text (WTF-8) is appended.
VoidResult percent_format_value(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* value,
                                FormatBuffer& out);
VoidResult percent_format_value(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* value,
                                std::string& out);
// The positional arguments of a format: the items of a tuple, or the values
// object itself as the only one.
struct PercentArgs {
    PercentArgs(ObjectHeader* v, bool tuple);
    ObjectHeader* values;
    bool is_tuple;
    size_t count;
    size_t next = 0;
    // The next argument (borrowed); false when none is left.
    bool take(ObjectHeader*& v);
};
// Resolves a '*' width, then a '*' precision of `spec` from the arguments (an
// int each, "* wants int" otherwise; a negative width sets '-'), then takes
// the value; "not enough arguments for format string" when one is missing.
// Shared by the % operators of str and bytes.
CallResult<ObjectHeader*> percent_take_args(VirtualMachine& vm, PercentArgs& args,
                                            PercentSpec& spec);
// obj[key] with the key as a new str.
ObjResult get_item_by_text_key(VirtualMachine& vm, ObjectHeader* obj, std::string_view key);
// ascii(): the repr with every non-ASCII character escaped.
CallResult<std::string> ascii_text(VirtualMachine& vm, ObjectHeader* o);
// The float protocol: a float's value, an int converted, __float__ or
// __index__; TypeError "must be real number, not <class>" otherwise.
CallResult<double> to_f64(VirtualMachine& vm, ObjectHeader* o);

}  // namespace dz
