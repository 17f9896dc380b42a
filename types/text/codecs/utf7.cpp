// UTF-7 (RFC 2152): printable ASCII stands for itself, other text is
// base64-encoded UTF-16 between "+" and an optional "-".
#include "runtime/support/wtf8.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Converts between UTF-7 bytes and WTF-8 text, each direction as a small state machine. A flag
// tells whether the position is inside a base64 shift, and 16-bit units pass through a 32-bit
// buffer whose live low bits are counted beside it. The decoder keeps its position in the
// context's cursor and hands bad ranges to the shared error handler, which chooses where decoding
// resumes. The encoder has no failure path and writes a lone surrogate as one plain unit.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Characters the encoder writes as themselves.
bool direct(uint32_t c) {
    if (c >= 0x80) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // Plus, backslash and tilde are absent, so they are not direct: the encoder writes a plus as
    // "+-" outside a shift and as base64 inside one.
    switch (c) {
        case '\t': case '\n': case '\r': case ' ':
        case '\'': case '(': case ')': case ',': case '-': case '.': case '/': case ':': case '?':
        case '!': case '"': case '#': case '$': case '%': case '&': case '*': case ';': case '<':
        case '=': case '>': case '@': case '[': case ']': case '^': case '_': case '`': case '{':
        case '|': case '}':
            return true;
        default: return false;
    }
}

}  // namespace

CallResult<std::string> decode_utf7(DecodeContext& ctx, bool final) {
    std::string out;
    bool in_shift = false;
    size_t shift_pos = 0, shift_out = 0;
    int bits = 0;
    uint32_t buf = 0, high = 0;
    for (;;) {
        // Input and cursor are read afresh each round, because the error handler may have moved
        // the cursor or replaced the input.
        std::string_view in = ctx.input;
        size_t n = in.size();
        size_t p = ctx.cursor;
        if (p >= n) break;
        uint8_t c = uint8_t(in[p]);
        size_t err_start = 0, err_end = 0;
        const char* reason = nullptr;
        if (in_shift) {
            int v = b64_value(c);
            if (v >= 0) {
                buf = (buf << 6) | uint32_t(v);
                bits += 6;
                ctx.cursor = p + 1;
                // A unit leaves as soon as 16 bits are there, so at most 20 are held. In "+AGE-"
                // the digits 0, 6 and 4 give 18 bits: the top 16 are 0x61, "a", and two zero bits
                // stay behind.
                if (bits >= 16) {
                    uint32_t u = (buf >> (bits - 16)) & 0xFFFF;
                    bits -= 16;
                    buf &= (1u << bits) - 1;
                    if (high) {
                        if (u >= 0xDC00 && u <= 0xDFFF) {
                            push_code_point(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                            high = 0;
                            continue;
                        }
                        // The unit after a high surrogate is not a low one, so the high one is
                        // written alone and this unit is judged afresh, perhaps as a new high
                        // surrogate.
                        push_code_point(out, high);
                        high = 0;
                    }
                    if (u >= 0xD800 && u <= 0xDBFF) high = u;
                    else push_code_point(out, u);
                }
                continue;
            }
            // Any other byte ends the shift.
            in_shift = false;
            // Six or more leftover bits mean a whole digit that completed no unit; fewer are
            // padding and must be zero.
            if (bits >= 6) {
                reason = "partial character in shift sequence";
            } else if (bits > 0 && buf != 0) {
                reason = "non-zero padding bits in shift sequence";
            } else {
                if (high && c < 0x80 && c != '+') push_code_point(out, high);
                high = 0;
                // A "-" belongs to the shift and is swallowed; another byte stays at the cursor
                // and is decoded as ordinary input in the next round.
                if (c == '-') ctx.cursor = p + 1;
                continue;
            }
            high = 0;
            err_start = shift_pos;
            err_end = p + 1;
        } else if (c == '+') {
            if (p + 1 < n && in[p + 1] == '-') {
                out.push_back('+');
                ctx.cursor = p + 2;
                continue;
            }
            // A plus as the very last byte is no error here: it opens a shift that the code after
            // the loop holds back or, on the final call, ends without output.
            if (p + 1 < n && b64_value(uint8_t(in[p + 1])) < 0) {
                reason = "ill-formed sequence";
                err_start = p;
                err_end = p + 2;
            } else {
                in_shift = true;
                shift_pos = p;
                shift_out = out.size();
                bits = 0;
                buf = 0;
                high = 0;
                ctx.cursor = p + 1;
                continue;
            }
        } else if (c < 0x80) {
            out.push_back(char(c));
            ctx.cursor = p + 1;
            continue;
        } else {
            reason = "unexpected special character";
            err_start = p;
            err_end = p + 1;
        }
        DZ_TRY(std::string repl, call_decode_error_handler(ctx, err_start, err_end, reason));
        out.append(repl);
        in_shift = false;
    }
    if (in_shift) {
        if (!final) {
            // Leave the whole shift for the next call.
            out.resize(shift_out);
            ctx.cursor = shift_pos;
            return out;
        }
        if (high || bits >= 6 || (bits > 0 && buf != 0)) {
            size_t n = ctx.input.size();
            DZ_TRY(std::string repl, call_decode_error_handler(ctx, shift_pos, n,
                                                               "unterminated shift sequence"));
            out.append(repl);
            ctx.cursor = ctx.input.size();
        }
    }
    return out;
}

std::string encode_utf7(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    bool in_shift = false;
    int bits = 0;
    uint32_t buf = 0;
    auto flush_bits = [&] {
        if (bits > 0) {
            // Pads the last digit with zero bits on the right. U+00E9 leaves 1001 after "AO",
            // padded to 100100, so it becomes "+AOk-".
            out.push_back(kB64[(buf << (6 - bits)) & 0x3F]);
            bits = 0;
            buf = 0;
        }
    };
    auto put_unit = [&](uint32_t u) {
        buf = (buf << 16) | u;
        bits += 16;
        while (bits >= 6) {
            out.push_back(kB64[(buf >> (bits - 6)) & 0x3F]);
            bits -= 6;
        }
        buf &= (1u << bits) - 1;
    };
    for (size_t p = 0; p < text.size(); p += utf8_char_len(uint8_t(text[p]))) {
        uint32_t c = decode_wtf8_char(text.data() + p);
        if (!in_shift) {
            if (c == '+') {
                out += "+-";
                continue;
            }
            if (direct(c)) {
                out.push_back(char(c));
                continue;
            }
            out.push_back('+');
            in_shift = true;
        } else if (direct(c)) {
            flush_bits();
            // The "-" is needed only where the next character would be read as another digit or as
            // the closing mark: U+00E9 and "a" give "+AOk-a", but U+00E9 and "!" give "+AOk!".
            if (b64_value(uint8_t(c)) >= 0 || c == '-') out.push_back('-');
            out.push_back(char(c));
            in_shift = false;
            continue;
        }
        if (c >= 0x10000) {
            put_unit(0xD800 + ((c - 0x10000) >> 10));
            // The low ten bits of 0x10000 are zero, so no subtraction is needed here: U+1F600
            // becomes 0xD83D and 0xDE00.
            put_unit(0xDC00 + (c & 0x3FF));
        } else {
            put_unit(c);
        }
    }
    flush_bits();
    if (in_shift) out.push_back('-');
    return out;
}

}  // namespace dz
