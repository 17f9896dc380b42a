// Decoding cores of the binary-to-text codecs (base64, quoted-printable,
// uuencoded lines, hex) and the small escape-text routines of the codecs.
// Object-free: the cores return an error kind, and the binascii module turns
// it into the message of its Error exception (binary_text_message).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

enum class BinTextError : uint8_t {
    LeadingPadding = 0,
    ExcessPadding = 1,
    OnlyBase64 = 2,
    ExcessData = 3,
    DiscontinuousPadding = 4,
    Base64Count = 5,  // carries the data-character count
    IncorrectPadding = 6,
    OddLength = 7,
    NonHexDigit = 8,
    MissingLength = 9,
    IllegalChar = 10,
    TrailingGarbage = 11,
    TooLong = 12,
};

// Success, or an error kind (with the count of Base64Count).
struct BinTextStatus {
    bool ok = true;
    BinTextError kind = BinTextError::LeadingPadding;
    size_t count = 0;
    static BinTextStatus success() { return {}; }
    static BinTextStatus error(BinTextError k, size_t n = 0) { return {false, k, n}; }
};

// The message of an error kind (binascii.Error's text).
std::string binary_text_message(const BinTextStatus& s);

// The value 0-15 of an ASCII hex digit of either case.
std::optional<uint8_t> is_hex_digit(unsigned char c);

// Each core appends the decoded bytes to `out`; on error `out` is left empty.
BinTextStatus base64_decode(std::string_view data, bool strict_mode, std::string& out);
// Quoted-printable never fails.
void quoted_printable_decode(std::string_view data, bool header, std::string& out);
BinTextStatus uu_decode_line(std::string_view data, std::string& out);
BinTextStatus hex_decode(std::string_view data, std::string& out);

// One character step of uuencoded group decoding: reads the next character
// of the group at `pos` (advancing it) and gives its 6-bit value; nothing
// when the group is used up, or when the character is illegal (then
// `*error` becomes IllegalChar).
std::optional<uint8_t> uu_decode_char_step(std::string_view group, size_t& pos,
                                           std::optional<BinTextError>* error);

// Appends "\", `kind`, then `digits` lower-case hex digits of `value`
// (most significant first): the \x, \u and \U escapes of the codecs.
void append_backslash_escape(std::string& out, char kind, uint32_t value, int digits);
// The DeprecationWarning text for an invalid escape met by the escape
// decoder: "\"\<escape>\" is an invalid (octal) escape sequence. ...".
std::string invalid_escape_warning_text(std::string_view escape, bool octal);

}  // namespace dz
