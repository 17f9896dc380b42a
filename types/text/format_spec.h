// The format-spec mini-language: parsing a spec into a FormatSpec, the
// separator check, digit grouping, zero padding and field padding shared by
// the __format__ methods of str, int, bool, float and complex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

enum class FormatAlign : uint8_t { Left, Right, AfterSign, Center };
enum class FormatSign : uint8_t { Plus, Minus, Space };
enum class FormatGrouping : uint8_t { Comma, Underscore };
enum class FormatType : uint8_t {
    String,
    Binary,
    Character,
    Decimal,
    Octal,
    Number,
    Hex,
    Exponent,
    General,
    FixedPoint,
    Percentage,
    Unknown,
};

struct FormatTypeSpec {
    FormatType type;
    bool upper = false;
    uint32_t unknown_char = 0;  // the character of an Unknown type
};

struct FormatSpec {
    std::optional<uint32_t> fill;
    std::optional<uint32_t> width;
    std::optional<uint32_t> precision;
    std::optional<FormatTypeSpec> type;
    bool align_explicit = false;
    bool z = false;
    bool alternate = false;
    std::optional<FormatGrouping> grouping;
    std::optional<FormatGrouping> fraction_grouping;
    std::optional<FormatSign> sign;
    std::optional<FormatAlign> align;
};

// The error kinds 0..16; kinds 4, 5, 6, 8, 14 and 16 carry texts.
struct FormatSpecError {
    enum Kind : uint8_t {
        DecimalTooMany = 0,
        PrecisionTooBig = 1,
        PrecisionMissing = 2,
        InvalidSpecifier = 3,
        CannotSpecify = 4,         // a with b
        CannotSpecifyBoth = 5,     // a and b
        UnknownFormatCode = 6,     // code a for type b
        PrecisionNotAllowed = 7,
        NotAllowedWithC = 8,       // a
        UnableToConvert = 9,
        CharOutOfRange = 10,
        IntTooLarge = 11,
        ComplexZeroPadding = 12,
        ComplexAfterSign = 13,
        NegativeZeroNotAllowed = 14,  // a
        StringAfterSign = 15,
        StringNotAllowed = 16,        // a
    };
    Kind kind;
    std::string a, b;
};


// A growing text buffer for formatted results. Its storage is malloc'd and
// becomes the finished str's storage as it is (no copy), so a formatted text
// is written once, into its final place. Every growth is checked against the
// largest str; a failed growth reports false (the caller raises MemoryError)
// and leaves the buffer as it was.
class FormatBuffer {
public:
    FormatBuffer() = default;
    FormatBuffer(const FormatBuffer&) = delete;
    FormatBuffer& operator=(const FormatBuffer&) = delete;
    FormatBuffer(FormatBuffer&& o) noexcept : p_(o.p_), len_(o.len_), cap_(o.cap_) {
        o.p_ = nullptr;
        o.len_ = o.cap_ = 0;
    }
    ~FormatBuffer();

    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    std::string_view view() const { return std::string_view(p_ ? p_ : "", len_); }
    char* data() { return p_; }

    // Room for `extra` more bytes; false when the text would pass the largest
    // str or the memory cannot be had.
    [[nodiscard]] bool reserve_more(uint64_t extra);
    [[nodiscard]] bool append(std::string_view s);
    [[nodiscard]] bool append_char(char c) { return append(std::string_view(&c, 1)); }
    // `count` copies of the code point `cp`.
    [[nodiscard]] bool append_fill(uint32_t cp, uint64_t count);
    void truncate(size_t n) {
        if (n < len_) len_ = n;
    }
    // The text as a new str; the buffer is left empty.
    OwnedRef take_str();

private:
    char* p_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};
// The MemoryError of a failed FormatBuffer growth.
PyErr format_buffer_memory_error(VirtualMachine& vm);

// Parses a spec given as WTF-8.
bool parse_format_spec(std::string_view spec, FormatSpec& out, FormatSpecError& err);
// Refuses separators the presentation type does not allow; `default_type`
// stands in for an absent type.
bool check_format_separators(const FormatSpec& spec, FormatType default_type,
                             FormatSpecError& err);
// Digits per group of a type (absent: 3).
uint32_t group_size_of(std::optional<FormatType> type);
// The character of a type as messages write it.
uint32_t format_type_char(const FormatTypeSpec& t);

// Group separators (and zero padding for '0' fill with '=' alignment) in a
// rendered number without its sign; prefix_len is the length of the sign and
// prefix that will precede it.
std::string add_int_grouping(const FormatSpec& spec, std::string_view number, size_t prefix_len);
std::string add_fraction_grouping(std::optional<FormatType> type,
                                  std::optional<FormatGrouping> fraction_grouping,
                                  std::string_view number);
// Pads a rendered number (lengths in UTF-8 bytes); default alignment Right. A result
// beyond the largest str gives MemoryError.
CallResult<std::string> pad_number_to_spec(VirtualMachine& vm, const FormatSpec& spec,
                                           std::string_view digits, std::string_view sign_prefix);
// Pads text (lengths in characters) with the caller's default alignment.
CallResult<std::string> pad_text_to_spec(VirtualMachine& vm, const FormatSpec& spec,
                                         std::string_view text, FormatAlign default_align);

PyErr format_spec_error_exception(VirtualMachine& vm, const FormatSpecError& err);

// How str applies a spec: the formatted text of `text` (WTF-8), or the
// spec's error.
CallResult<std::string> format_str_with_spec(VirtualMachine& vm, std::string_view text,
                                             std::string_view spec);

// ---- writing into a FormatBuffer ------------------------------------------------------
// The forms above that return texts are built on these.

// Pads `body` after `sign_prefix` to the spec (lengths in UTF-8 bytes; default
// alignment Right).
VoidResult pad_number_into(VirtualMachine& vm, const FormatSpec& spec, std::string_view body,
                           std::string_view sign_prefix, FormatBuffer& out);
// Pads text (lengths in characters) with the caller's default alignment.
VoidResult pad_text_into(VirtualMachine& vm, const FormatSpec& spec, std::string_view text,
                         FormatAlign default_align, FormatBuffer& out);
// A rendered number (without sign) finished in one pass: the integer digit
// groups with their zero padding, the fraction groups, then the padding to
// the width, all written straight into `out`.
VoidResult emit_number_into(VirtualMachine& vm, const FormatSpec& spec,
                            std::string_view sign_prefix, std::string_view number,
                            FormatBuffer& out);
// How str applies a spec, written into `out`.
VoidResult format_str_into(VirtualMachine& vm, std::string_view text, std::string_view spec,
                           FormatBuffer& out);

}  // namespace dz
