/*
 * Turns base64, quoted-printable, uuencoded and hex text back into bytes, and builds the message
 * and escape strings that go with that work. The decoders keep no state between calls: each walks
 * its input once and writes into the caller's string. The base64, uu and hex decoders clear that
 * string first and leave through fail on bad input, so partial output is not handed back; the
 * quoted-printable decoder appends to what is already there and has no failure path. A failing
 * status can then be passed to binary_text_message for its wording.
 */
#include "runtime/support/binary_text.h"

namespace dz {

// The ok flag is not looked at, and a success status carries the default kind LeadingPadding, so
// callers must test ok first or they get a padding message for a good decode.
std::string binary_text_message(const BinTextStatus& s) {
    switch (s.kind) {
        case BinTextError::LeadingPadding: return "Leading padding not allowed";
        case BinTextError::ExcessPadding: return "Excess padding not allowed";
        case BinTextError::OnlyBase64: return "Only base64 data is allowed";
        case BinTextError::ExcessData: return "Excess data after padding";
        case BinTextError::DiscontinuousPadding: return "Discontinuous padding not allowed";
        case BinTextError::Base64Count:
            return "Invalid base64-encoded string: number of data characters (" +
                   std::to_string(s.count) + ") cannot be 1 more than a multiple of 4";
        case BinTextError::IncorrectPadding: return "Incorrect padding";
        case BinTextError::OddLength: return "Odd-length string";
        case BinTextError::NonHexDigit: return "Non-hexadecimal digit found";
        case BinTextError::MissingLength: return "Missing length byte";
        case BinTextError::IllegalChar: return "Illegal char";
        case BinTextError::TrailingGarbage: return "Trailing garbage";
        case BinTextError::TooLong: return "At most 45 bytes at once";
    }
    // Reached when kind holds a value outside the enumerators. The switch has no default, which
    // lets compilers warn when a new kind lacks a message.
    return std::string();
}

// Digit 0 comes back as an engaged optional holding 0, so callers test the optional itself and not
// the number in it.
std::optional<uint8_t> is_hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return std::nullopt;
}

namespace {

// The value of a character of the standard base64 alphabet, or 64.
uint8_t base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return uint8_t(c - 'A');
    if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9') return uint8_t(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 64;
}

// Empties the output before building the status. Any size taken from `out` must be read in the
// argument list, as the Base64Count callers do, because it is gone afterwards.
BinTextStatus fail(std::string& out, BinTextError k, size_t n = 0) {
    out.clear();
    out.shrink_to_fit();
    return BinTextStatus::error(k, n);
}

}  // namespace

// Each data character adds 6 bits, and `left` holds the bits not yet written. For "TWE=", T=19 and
// W=22 give 19*4+1=77 'M', leaving 6; E=4 then gives 6*16+1=97 'a', and the "=" completes the
// group. Lenient mode skips characters outside the alphabet and stops at completed padding; strict
// mode rejects the former and reads to the end.
BinTextStatus base64_decode(std::string_view data, bool strict_mode, std::string& out) {
    out.clear();
    out.reserve((data.size() + 3) / 4 * 3);
    int quad_pos = 0;  // data characters in the current group
    int pads = 0;      // "=" seen after the group's data characters
    bool padding_started = false;
    bool group_done = false;  // padding completed the group (strict mode goes on checking)
    unsigned left = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        unsigned char c = data[i];
        if (c == '=') {
            if (strict_mode) {
                if (group_done || quad_pos == 0)
                    return fail(out, i == 0 ? BinTextError::LeadingPadding : BinTextError::ExcessPadding);
                // With one character pending, `out` holds whole groups of three bytes, so the
                // count is exact: 3 bytes written means 3/3*4+1 = 5 characters.
                if (quad_pos == 1) return fail(out, BinTextError::Base64Count, out.size() / 3 * 4 + 1);
            }
            padding_started = true;
            // Padding counts once two data characters are present, since fewer cannot form a byte.
            // Short-circuiting keeps `pads` unchanged before that.
            if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
                group_done = true;
                if (!strict_mode) break;
            }
            continue;
        }
        uint8_t v = base64_value(c);
        if (v >= 64) {
            if (strict_mode) return fail(out, BinTextError::OnlyBase64);
            continue;
        }
        if (strict_mode && padding_started)
            return fail(out, group_done ? BinTextError::ExcessData : BinTextError::DiscontinuousPadding);
        // Without this reset, a stray "=" skipped in lenient mode would count toward the padding
        // of a later group.
        pads = 0;
        switch (quad_pos) {
            case 0: left = v; quad_pos = 1; break;
            case 1:
                out.push_back(char((left << 2) | (v >> 4)));
                left = v & 0x0F;
                quad_pos = 2;
                break;
            case 2:
                out.push_back(char((left << 4) | (v >> 2)));
                left = v & 0x03;
                quad_pos = 3;
                break;
            default:
                out.push_back(char((left << 6) | v));
                left = 0;
                quad_pos = 0;
                break;
        }
    }
    // Tested before quad_pos, which is still 2 or 3 after a padded group and would otherwise be
    // reported as an error.
    if (group_done) return BinTextStatus::success();
    if (quad_pos == 1) return fail(out, BinTextError::Base64Count, out.size() / 3 * 4 + 1);
    if (quad_pos != 0) return fail(out, BinTextError::IncorrectPadding);
    return BinTextStatus::success();
}

void quoted_printable_decode(std::string_view data, bool header, std::string& out) {
    // No escape expands, so the input size bounds what is appended.
    out.reserve(out.size() + data.size());
    size_t i = 0, n = data.size();
    while (i < n) {
        unsigned char c = data[i];
        if (c == '=') {
            if (i + 1 >= n) break;  // a final "=" is dropped
            unsigned char d = data[i + 1];
            if (d == '\n') {
                i += 2;
                continue;
            }
            if (d == '\r') {
                // Soft line break: everything up to and including the next LF.
                size_t j = i + 2;
                while (j < n && data[j] != '\n') ++j;
                i = j < n ? j + 1 : n;
                continue;
            }
            // Both characters are consumed, so "==3D" yields "=3D" and the second "=" does not
            // start an escape.
            if (d == '=') {
                out.push_back('=');
                i += 2;
                continue;
            }
            if (i + 2 < n) {
                auto hi = is_hex_digit(d), lo = is_hex_digit(static_cast<unsigned char>(data[i + 2]));
                if (hi && lo) {
                    out.push_back(char((*hi << 4) | *lo));
                    i += 3;
                    continue;
                }
            }
            // Not a valid escape: the "=" is kept literally and the scan moves by one, so the
            // characters after it are handled normally.
            out.push_back('=');
            ++i;
            continue;
        }
        // Just a raw underscore becomes a space in header mode; "=5F" takes the hex path above and
        // stays an underscore.
        out.push_back(header && c == '_' ? ' ' : char(c));
        ++i;
    }
}

// `pos` advances even past an illegal character. `*error` is written on failure alone, so the
// caller must pass it in empty to tell an illegal character from a used-up group.
std::optional<uint8_t> uu_decode_char_step(std::string_view group, size_t& pos,
                                           std::optional<BinTextError>* error) {
    if (pos >= group.size()) return std::nullopt;
    unsigned char c = group[pos++];
    // The mask folds the backquote (0x60) to 0, the same value as a space.
    if (c >= 0x20 && c <= 0x60) return uint8_t((c - 0x20) & 0x3F);
    if (c == '\n' || c == '\r') return uint8_t(0);
    if (error) *error = BinTextError::IllegalChar;
    return std::nullopt;
}

BinTextStatus uu_decode_line(std::string_view data, std::string& out) {
    out.clear();
    if (data.empty()) return fail(out, BinTextError::MissingLength);
    // Gives 0 to 63 for any byte: '#' (0x23) means 3, 'M' (0x4D) means 45, and both space and
    // backquote mean 0.
    size_t length = (static_cast<unsigned char>(data[0]) & 0x3F) ^ 0x20;
    out.reserve(length);
    std::string_view rest = data.substr(1);
    // Every group of four characters is read (a short last group is padded
    // with zero values). Its bytes are kept until the length is reached;
    // past it, each byte position must come out of zero values: the first
    // from a and b, the second from c, the third from d. The low bits of a
    // value that fed the last kept byte are not looked at.
    for (size_t at = 0; at < rest.size(); at += 4) {
        std::string_view group = rest.substr(at, 4);
        uint8_t v[4] = {0, 0, 0, 0};
        size_t pos = 0;
        for (int k = 0; k < 4; ++k) {
            std::optional<BinTextError> error;
            std::optional<uint8_t> c = uu_decode_char_step(group, pos, &error);
            if (error) return fail(out, *error);
            if (c) v[k] = *c;
        }
        // The casts drop bits belonging to the previous byte. Values 16, 54, 5, 52 (text "0V%T")
        // give 67, 97, 116, which is "Cat".
        const uint8_t bytes[3] = {uint8_t((v[0] << 2) | (v[1] >> 4)), uint8_t((v[1] << 4) | (v[2] >> 2)),
                                  uint8_t((v[2] << 6) | v[3])};
        const bool zero_after[3] = {(v[0] | v[1]) == 0, v[2] == 0, v[3] == 0};
        for (int k = 0; k < 3; ++k) {
            if (out.size() < length)
                out.push_back(char(bytes[k]));
            else if (!zero_after[k])
                return fail(out, BinTextError::TrailingGarbage);
        }
    }
    // A line whose trailing spaces were stripped still decodes.
    out.resize(length, '\0');
    return BinTextStatus::success();
}

// Whitespace is not skipped, so a trailing newline is an error; empty input succeeds with empty
// output.
BinTextStatus hex_decode(std::string_view data, std::string& out) {
    out.clear();
    if (data.size() % 2) return fail(out, BinTextError::OddLength);
    out.reserve(data.size() / 2);
    for (size_t i = 0; i < data.size(); i += 2) {
        auto hi = is_hex_digit(static_cast<unsigned char>(data[i]));
        auto lo = is_hex_digit(static_cast<unsigned char>(data[i + 1]));
        if (!hi || !lo) return fail(out, BinTextError::NonHexDigit);
        out.push_back(char((*hi << 4) | *lo));
    }
    return BinTextStatus::success();
}

// Digits above the requested width are silently lost, and `digits` must not exceed 8 or the shift
// would pass the 32 bits of `value`. Kind 'x', value 0xE9 and 2 digits append \xe9.
void append_backslash_escape(std::string& out, char kind, uint32_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    out.push_back('\\');
    out.push_back(kind);
    for (int k = digits - 1; k >= 0; --k) out.push_back(kDigits[(value >> (4 * k)) & 0xF]);
}

// The escape is inserted as given, without its backslash, and the result ends in a space.
std::string invalid_escape_warning_text(std::string_view escape, bool octal) {
    std::string t = "\"\\";
    t.append(escape);
    t += "\" is ";
    t += octal ? "an invalid octal escape sequence" : "an invalid escape sequence";
    t += ". Such sequences will not work in the future. ";
    return t;
}

}  // namespace dz
