// JSON string literals: decoding the escapes of a literal's body and
// writing a text as a literal.
#include <array>
#include <cstring>

#include "modules/serialize/json_module.h"
#include "runtime/support/wtf8.h"

namespace dz {

namespace {

// Bytes of the WTF-8 sequence that starts with `lead`.
inline size_t seq_len(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Characters in a WTF-8 text: every byte that does not continue a sequence.
int64_t count_chars(const char* p, size_t n) {
    int64_t c = 0;
    for (size_t i = 0; i < n; ++i) c += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return c;
}

void set_code_point_error(JsonScanError& err, const char* prefix, uint32_t cp, const char* suffix, int64_t pos) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    for (int shift = 20; shift >= 0; shift -= 4) {
        uint32_t d = (cp >> shift) & 0xF;
        if (d || !digits.empty() || shift < 16) digits += kHex[d];
    }
    err.message = "";
    err.text = std::string(prefix) + "U+" + digits + suffix;
    err.pos = pos;
}

void set_error(JsonScanError& err, const char* msg, int64_t pos) {
    err.message = msg;
    err.text.clear();
    err.pos = pos;
}

// Four hex digits at p (n bytes available), or -1.
int32_t hex4(const char* p, size_t n) {
    if (n < 4) return -1;
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

bool json_scan_string(std::string_view in, int64_t base, bool strict, std::string& out, int64_t& end,
                      size_t& consumed, JsonScanError& err) {
    const char* p = in.data();
    size_t n = in.size();
    const int64_t quote_pos = base > 0 ? base - 1 : 0;
    // Fast path: no backslash before the closing quote.
    size_t q = 0;
    while (q < n && p[q] != '"' && p[q] != '\\') ++q;
    if (q < n && p[q] == '"') {
        bool clean = true;
        if (strict)
            for (size_t i = 0; i < q; ++i)
                if (static_cast<unsigned char>(p[i]) < 0x20) {
                    clean = false;
                    break;
                }
        if (clean) {
            out.assign(p, q);
            end = base + count_chars(p, q) + 1;
            consumed = q + 1;
            return true;
        }
    }
    // Slow path, character by character. The decoded text is never longer
    // than the literal's body (every escape is longer than what it stands
    // for), so the buffer is sized by the body, found by skipping escaped
    // characters up to the closing quote: sizing it by the rest of the
    // document made each such string cost as much as the document.
    size_t body = q;
    while (body < n && p[body] != '"') body += p[body] == '\\' ? 2 : 1;
    out.clear();
    out.reserve(body < n ? body : n);
    size_t i = 0;
    int64_t idx = base;
    while (true) {
        if (i >= n) {
            set_error(err, "Unterminated string starting at", quote_pos);
            return false;
        }
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '"') {
            end = idx + 1;
            consumed = i + 1;
            return true;
        }
        if (c < 0x20 && strict) {
            set_code_point_error(err, "Invalid control character ", c, " at", idx);
            return false;
        }
        if (c != '\\') {
            size_t len = seq_len(c);
            if (len > n - i) len = n - i;
            out.append(p + i, len);
            i += len;
            ++idx;
            continue;
        }
        // An escape.
        if (i + 1 >= n) {
            set_error(err, "Unterminated string starting at", quote_pos);
            return false;
        }
        unsigned char e = static_cast<unsigned char>(p[i + 1]);
        char simple = 0;
        switch (e) {
            case '"': simple = '"'; break;
            case '/': simple = '/'; break;
            case '\\': simple = '\\'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            default: break;
        }
        if (simple) {
            out += simple;
            i += 2;
            idx += 2;
            continue;
        }
        if (e != 'u') {
            set_code_point_error(err, "Invalid \\escape: ", decode_wtf8_char(p + i + 1), "", idx);
            return false;
        }
        int32_t v = hex4(p + i + 2, n - i - 2);
        if (v < 0) {
            set_error(err, "Invalid \\uXXXX escape", idx + 1);
            return false;
        }
        uint32_t cp = static_cast<uint32_t>(v);
        size_t next = i + 6;
        int64_t next_idx = idx + 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && next + 1 < n && p[next] == '\\' && p[next + 1] == 'u') {
            int32_t low = hex4(p + next + 2, n - next - 2);
            if (low < 0) {
                set_error(err, "Invalid \\uXXXX escape", next_idx + 1);
                return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = (((cp & 0x3FF) << 10) | (static_cast<uint32_t>(low) & 0x3FF)) + 0x10000;
                next += 6;
                next_idx += 6;
            }
        }
        push_code_point(out, cp);
        i = next;
        idx = next_idx;
    }
}

namespace {

// The bytes a literal takes as they are: [0] with non-ASCII text kept,
// [1] with it escaped (0x7F included, as the ASCII rule does).
constexpr std::array<std::array<bool, 256>, 2> make_plain_bytes() {
    std::array<std::array<bool, 256>, 2> t{};
    for (int c = 0; c < 256; ++c) {
        bool plain = c >= 0x20 && c != '"' && c != '\\';
        t[0][c] = plain;
        t[1][c] = plain && c < 0x7F;
    }
    return t;
}
constexpr auto kPlainByte = make_plain_bytes();

}  // namespace

std::string json_escape_string(std::string_view text, bool ascii) {
    std::string out;
    json_escape_append(text, ascii, out);
    return out;
}

void json_escape_append(std::string_view text, bool ascii, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* p = text.data();
    size_t n = text.size();
    auto put_u = [&](uint32_t v) {
        char buf[6] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
        out.append(buf, 6);
    };
    size_t i = 0;
    while (i < n) {
        // Copy the run of characters that need no escape.
        const bool* plain = kPlainByte[ascii ? 1 : 0].data();
        size_t j = i;
        while (j + 4 <= n && plain[static_cast<unsigned char>(p[j])] && plain[static_cast<unsigned char>(p[j + 1])] &&
               plain[static_cast<unsigned char>(p[j + 2])] && plain[static_cast<unsigned char>(p[j + 3])])
            j += 4;
        while (j < n && plain[static_cast<unsigned char>(p[j])]) ++j;
        out.append(p + i, j - i);
        if (j >= n) break;
        unsigned char c = static_cast<unsigned char>(p[j]);
        if (c >= 0x80) {
            uint32_t cp = decode_wtf8_char(p + j);
            size_t len = seq_len(c);
            j += len > n - j ? n - j : len;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                put_u(0xD800 + (cp >> 10));
                put_u(0xDC00 + (cp & 0x3FF));
            } else {
                put_u(cp);
            }
            i = j;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: put_u(c); break;
        }
        i = j + 1;
    }
    out += '"';
}

}  // namespace dz
