// The escape codecs: unicode_escape and raw_unicode_escape (text to and from
// string-literal escapes in Latin-1 bytes), escape_encode/escape_decode
// (bytes to and from bytes-literal escapes).
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/support/wtf8.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"
#include "types/text/unicode/ucd.h"
#include "vm/exceptions/warnings.h"

namespace dz {

namespace {

// Converts between raw bytes and backslash escapes, for text and for bytes literals. The two text
// decoders loop over a DecodeContext: they copy up to a backslash, decode one escape, and pass
// malformed ones to call_decode_error_handler, which supplies replacement text and moves the
// cursor. When input is not final, an incomplete escape ends the loop with the cursor on its
// backslash, so the rest can be supplied later. The bytes decoder works on a complete input with
// its own three error modes. Tolerated invalid escapes are noted along the way and warned about
// once, after decoding succeeds.
int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_octal(uint8_t c) { return c >= '0' && c <= '7'; }

// The first accepted invalid escape of a call, for its warning.
struct InvalidEscape {
    // Held as an owned copy, since the input the text came from may be replaced before the warning
    // is issued.
    std::string text;  // the character after the backslash, or the octal digits
    bool octal = false;
    bool set = false;
    void note(std::string_view t, bool oct) {
        // Later invalid escapes are ignored, so a call gives at most one warning.
        if (set) return;
        text.assign(t);
        octal = oct;
        set = true;
    }
};

// The prefix is "b" for bytes literals and empty for text. If warn reports an error, the decoders
// return it and their output is lost.
VoidResult warn_invalid(VirtualMachine& vm, const InvalidEscape& e, const char* prefix) {
    if (!e.set) return {};
    std::string msg = fmt::format("{}\"\\{}\" is {}. Such sequences will not work in the future. ",
                                  prefix, e.text,
                                  e.octal ? "an invalid octal escape sequence" : "an invalid escape sequence");
    return warn(vm, vm.ctx->exc_DeprecationWarning, msg, 1);
}

// The simple one-letter escapes; 0 when c is none of them.
char simple_escape(uint8_t c) {
    switch (c) {
        case '\\': return '\\';
        case '\'': return '\'';
        case '"': return '"';
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return 0;
    }
}

// Outcome of one \x, \u or \U escape at p (input[p] is the backslash).
enum class HexOutcome { Done, Stop, Error };

// Reads up to the given number of hex digits after the two-character introducer. On Done and
// Error, end is just past the last digit accepted, which also marks the end of the faulty range;
// on Stop the outputs are not set.
HexOutcome hex_escape(std::string_view in, size_t p, size_t digits, bool final, uint32_t& value,
                      size_t& end, const char*& reason) {
    size_t n = in.size();
    // The callers have checked that a letter follows the backslash, so first is at most n and the
    // subtraction below can't wrap.
    size_t first = p + 2;
    // Too few bytes means waiting for more input, even if a wrong digit is already visible; the
    // error is then reported when the rest arrives.
    if (n - first < digits && !final) return HexOutcome::Stop;
    value = 0;
    size_t q = first;
    while (q < n && q - first < digits) {
        int v = hex_value(uint8_t(in[q]));
        if (v < 0) break;
        // At most eight digits are read, so the value fits in 32 bits.
        value = (value << 4) | uint32_t(v);
        ++q;
    }
    end = q;
    // For "\x4g" one digit is accepted, so the error covers "\x4" and "g" lies outside it.
    if (q - first < digits) {
        reason = digits == 2   ? "truncated \\xXX escape"
                 : digits == 4 ? "truncated \\uXXXX escape"
                               : "truncated \\UXXXXXXXX escape";
        return HexOutcome::Error;
    }
    // Only the eight-digit form can reach this. Surrogate values are let through.
    if (value >= 0x110000) {
        reason = "illegal Unicode character";
        return HexOutcome::Error;
    }
    return HexOutcome::Done;
}

// Copies the bytes before the next backslash as Latin-1 characters; the
// cursor (returned) is left on the backslash or at the end.
size_t copy_to_backslash(DecodeContext& ctx, std::string& out) {
    std::string_view in = ctx.input;
    size_t p = ctx.cursor;
    while (p < in.size() && in[p] != '\\') push_code_point(out, uint8_t(in[p++]));
    ctx.cursor = p;
    return p;
}

}  // namespace

CallResult<std::string> decode_unicode_escape(DecodeContext& ctx, bool final) {
    std::string out;
    InvalidEscape invalid;
    for (;;) {
        std::string_view in = ctx.input;  // a handler may replace the input
        size_t n = in.size();
        // This also stores the cursor, so each break below leaves it on the first byte not
        // consumed.
        size_t p = copy_to_backslash(ctx, out);
        if (p >= n) break;
        const char* reason = nullptr;
        size_t end = 0;
        if (p + 1 >= n) {
            // A lone backslash at the end may be the first half of an escape, so it is kept back
            // until the input is final.
            if (!final) break;
            reason = "\\ at end of string";
            end = n;
        } else {
            uint8_t c = uint8_t(in[p + 1]);
            // A backslash before a newline is a line continuation: both bytes vanish from the
            // output.
            if (c == '\n') {
                ctx.cursor = p + 2;
                continue;
            }
            // Zero can mean "no match" because NUL is not among the results; "\0" is handled by
            // the octal branch.
            if (char s = simple_escape(c)) {
                out.push_back(s);
                ctx.cursor = p + 2;
                continue;
            }
            if (c == 'x' || c == 'u' || c == 'U') {
                uint32_t v;
                size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
                HexOutcome o = hex_escape(in, p, digits, final, v, end, reason);
                if (o == HexOutcome::Stop) break;
                if (o == HexOutcome::Done) {
                    push_code_point(out, v);
                    ctx.cursor = end;
                    continue;
                }
            } else if (is_octal(c)) {
                // Takes one to three octal digits. "\1234" gives U+0053 from "123", then an
                // ordinary "4".
                size_t q = p + 1;
                uint32_t v = 0;
                while (q < n && q < p + 4 && is_octal(uint8_t(in[q]))) v = v * 8 + uint32_t(in[q++] - '0');
                // Three digits reach at most 0777. Values above 0377 draw the warning but are kept
                // as code points, so "\777" gives U+01FF.
                if (v > 0377) invalid.note(in.substr(p + 1, q - p - 1), true);
                push_code_point(out, v);
                ctx.cursor = q;
                continue;
            } else if (c == 'N') {
                // A name escape has no fixed length, so when input is not final both a missing
                // brace and a missing closing brace mean waiting.
                if (p + 2 >= n) {
                    if (!final) break;
                    reason = "malformed \\N character escape";
                    end = p + 2;
                } else if (in[p + 2] != '{') {
                    reason = "malformed \\N character escape";
                    end = p + 2;
                } else {
                    size_t close = in.find('}', p + 3);
                    if (close == std::string_view::npos) {
                        if (!final) break;
                        reason = "malformed \\N character escape";
                        end = n;
                    } else if (close == p + 3) {
                        // For an empty name the error stops before the closing brace, which lies
                        // outside the reported range.
                        reason = "malformed \\N character escape";
                        end = p + 3;
                    } else {
                        std::string name(in.substr(p + 3, close - p - 3));
                        std::optional<uint32_t> cp;
                        // The slice is raw input bytes, so it is checked as UTF-8 before the
                        // lookup. ASCII letters are put in upper case first, which makes
                        // "\N{bullet}" match like "\N{BULLET}".
                        if (utf8_valid_prefix(name) == name.size()) {
                            for (char& ch : name)
                                if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
                            cp = ucd::lookup_char_by_name(name);
                        }
                        if (cp) {
                            push_code_point(out, *cp);
                            ctx.cursor = close + 1;
                            continue;
                        }
                        reason = "unknown Unicode character name";
                        end = close + 1;
                    }
                }
            } else {
                // An unknown escape is kept whole, backslash included. Both bytes are consumed,
                // and c is written as a Latin-1 character.
                out.push_back('\\');
                push_code_point(out, c);
                std::string t;
                push_code_point(t, c);
                invalid.note(t, false);
                ctx.cursor = p + 2;
                continue;
            }
        }
        // Control arrives here only with reason and end set. The handler must move the cursor, or
        // the loop would meet the same backslash again.
        DZ_TRY(std::string repl, call_decode_error_handler(ctx, p, end, reason));
        out.append(repl);
    }
    DZ_CHECK(warn_invalid(ctx.vm, invalid, ""));
    return out;
}

CallResult<std::string> decode_raw_unicode_escape(DecodeContext& ctx, bool final) {
    std::string out;
    for (;;) {
        std::string_view in = ctx.input;
        size_t n = in.size();
        size_t p = copy_to_backslash(ctx, out);
        if (p >= n) break;
        if (p + 1 >= n) {
            if (!final) break;
            // At the end of final input a lone backslash is ordinary text, not an error.
            out.push_back('\\');
            ctx.cursor = n;
            break;
        }
        uint8_t c = uint8_t(in[p + 1]);
        if (c != 'u' && c != 'U') {
            out.push_back('\\');
            push_code_point(out, c);
            ctx.cursor = p + 2;
            continue;
        }
        uint32_t v;
        size_t end = 0;
        const char* reason = nullptr;
        HexOutcome o = hex_escape(in, p, c == 'u' ? 4 : 8, final, v, end, reason);
        if (o == HexOutcome::Stop) break;
        if (o == HexOutcome::Done) {
            push_code_point(out, v);
            ctx.cursor = end;
            continue;
        }
        DZ_TRY(std::string repl, call_decode_error_handler(ctx, p, end, reason));
        out.append(repl);
    }
    return out;
}

// The result is pure ASCII. The size tests run from the largest range down, so the last branch
// gets just control characters and 7F to FF: U+00E9 becomes "\xe9". A lone surrogate gets the
// four-digit form.
std::string encode_unicode_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t p = 0; p < text.size(); p += utf8_char_len(uint8_t(text[p]))) {
        uint32_t c = decode_wtf8_char(text.data() + p);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else if (c >= 0x20 && c < 0x7F) out.push_back(char(c));
        else if (c >= 0x10000) out += fmt::format("\\U{:08x}", c);
        else if (c >= 0x100) out += fmt::format("\\u{:04x}", c);
        else out += fmt::format("\\x{:02x}", c);
    }
    return out;
}

std::string encode_raw_unicode_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t p = 0; p < text.size(); p += utf8_char_len(uint8_t(text[p]))) {
        uint32_t c = decode_wtf8_char(text.data() + p);
        // Characters below 0x100 go out as single Latin-1 bytes, so U+00E9 is the byte E9. A
        // backslash is among them and is not escaped.
        if (c < 0x100) out.push_back(char(c));
        else if (c >= 0x10000) out += fmt::format("\\U{:08x}", c);
        else out += fmt::format("\\u{:04x}", c);
    }
    return out;
}

CallResult<std::string> escape_decode_bytes(VirtualMachine& vm, std::string_view in,
                                            std::string_view errors) {
    enum { Strict, Replace, Ignore } mode;
    // The mode is settled before any input is read, so an unknown name fails even for empty input.
    // It governs malformed "\x" escapes alone; a trailing backslash is an error in each mode.
    if (errors.empty() || errors == "strict") mode = Strict;
    else if (errors == "replace") mode = Replace;
    else if (errors == "ignore") mode = Ignore;
    else
        return new_value_error(vm, "decoding error; unknown error handling code: " +
                                       std::string(wtf8_to_utf8_lossy(errors).view()));
    std::string out;
    out.reserve(in.size());
    InvalidEscape invalid;
    size_t n = in.size();
    size_t p = 0;
    while (p < n) {
        if (in[p] != '\\') {
            out.push_back(in[p++]);
            continue;
        }
        if (p + 1 >= n) return new_value_error(vm, "Trailing \\ in string");
        uint8_t c = uint8_t(in[p + 1]);
        if (c == '\n') {
            p += 2;
        } else if (char s = simple_escape(c)) {
            out.push_back(s);
            p += 2;
        } else if (c == 'x') {
            // A missing digit counts as an invalid one, so the end of input needs no separate
            // case.
            int h1 = p + 2 < n ? hex_value(uint8_t(in[p + 2])) : -1;
            int h2 = p + 3 < n ? hex_value(uint8_t(in[p + 3])) : -1;
            if (h1 >= 0 && h2 >= 0) {
                out.push_back(char(h1 * 16 + h2));
                p += 4;
            } else {
                if (mode == Strict)
                    return new_value_error(vm, fmt::format("invalid \\x escape at position {}", p));
                if (mode == Replace) out.push_back('?');
                // Skips the introducer and a valid first digit. In "\x4g" three bytes are skipped
                // and "g" is copied; in "\xg4" two are skipped and "g4" is copied.
                p += h1 >= 0 ? 3 : 2;
            }
        } else if (is_octal(c)) {
            size_t q = p + 1;
            uint32_t v = 0;
            while (q < n && q < p + 4 && is_octal(uint8_t(in[q]))) v = v * 8 + uint32_t(in[q++] - '0');
            // Unlike in text, the value has to fit one byte, so the high bit is dropped after the
            // note: "\777" yields FF and "\400" yields 00.
            if (v > 0377) invalid.note(in.substr(p + 1, q - p - 1), true);
            out.push_back(char(v & 0xFF));
            p = q;
        } else {
            out.push_back('\\');
            std::string t;
            push_code_point(t, c);
            invalid.note(t, false);
            // c can't be a backslash here, since simple_escape takes that case, so the next round
            // copies it unchanged.
            p += 1;  // c itself is read again as an ordinary byte
        }
    }
    DZ_CHECK(warn_invalid(vm, invalid, "b"));
    return out;
}

// Escapes the single quote but not the double quote, so the result fits between single quotes.
// Bytes outside 20 to 7E without a short form become "\x" and two digits.
std::string escape_encode_bytes(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char ch : data) {
        uint8_t c = uint8_t(ch);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\'') out += "\\'";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c > 0x7E) out += fmt::format("\\x{:02x}", c);
        else out.push_back(char(c));
    }
    return out;
}

}  // namespace dz
