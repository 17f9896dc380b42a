// Text and bytes repr escaping.
#include "types/text/repr.h"

#include "types/text/str.h"
#include "types/text/unicode/ucd.h"

namespace dz {

namespace {

// Lowercase digits, so an escape reads \x1f and not \x1F.
constexpr char kHex[] = "0123456789abcdef";
constexpr int64_t kMaxBody = 0x7FFFFFFF;

// Writes the low `digits` nibbles of v, highest first and zero-padded: v = 0x1F with 4 digits
// gives 001f. Higher nibbles would be dropped silently, so callers choose a digit count that holds
// v.
void push_hex(std::string& out, uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

// Quote choice: double quotes exactly when there is a single quote and no
// double quote.
void scan_quotes(std::string_view s, bool& has_single, bool& has_double) {
    has_single = s.find('\'') != std::string_view::npos;
    has_double = s.find('"') != std::string_view::npos;
}

// The repr of one byte of a bytes object, or of one character below U+0080
// of a str: the escapes \t \n \r \\, a backslash before the quote character
// in use, \xhh for the other control characters and for bytes above 0x7E,
// else the byte itself. byte_repr_width gives its length; a single quote
// is escaped exactly when both quote characters occur (`escape_single`).
int byte_repr_width(uint8_t b, bool escape_single) {
    if (b == '\t' || b == '\n' || b == '\r' || b == '\\') return 2;
    if (b == '\'') return escape_single ? 2 : 1;
    // 0x7F is above 0x7E, so DEL takes the four-byte \x7f form.
    return b < 0x20 || b > 0x7E ? 4 : 1;
}

void push_byte_repr(std::string& out, uint8_t b, char q) {
    switch (b) {
        case '\t': out.append("\\t"); return;
        case '\n': out.append("\\n"); return;
        case '\r': out.append("\\r"); return;
        case '\\': out.append("\\\\"); return;
        default: break;
    }
    // Only the quote in use gets a backslash. That agrees with `escape_single`: q is a double
    // quote only when s has none, and q is a single quote with single quotes in s only when both
    // kinds occur.
    if (b == uint8_t(q)) {
        out.push_back('\\');
        out.push_back(char(b));
    } else if (b < 0x20 || b > 0x7E) {
        out.append("\\x");
        push_hex(out, b, 2);
    } else {
        out.push_back(char(b));
    }
}

}  // namespace

// Measures the body with the same case split that push_text_repr writes with. The two must change
// together, since the writer takes its reserve size and its copy-unchanged decision from body_len.
ReprLayout text_repr_layout(std::string_view s) {
    bool sq, dq;
    scan_quotes(s, sq, dq);
    ReprLayout l;
    l.double_quotes = sq && !dq;
    bool escape_single = sq && dq;
    // Starts at 2 for the two quotes, which are taken off again before the limit check, so the
    // limit applies to the body alone.
    int64_t sum = 2;
    for (size_t i = 0; i < s.size();) {
        uint8_t b = uint8_t(s[i]);
        if (b < 0x80) {
            ++i;
            sum += byte_repr_width(b, escape_single);
            continue;
        }
        uint32_t len = utf8_char_len(b);
        uint32_t cp = decode_wtf8_char(s.data() + i);
        i += len;
        if (is_surrogate(cp))
            sum += 6;
        else if (ucd::is_printable_char(cp))
            sum += len;
        else
            sum += cp < 0x100 ? 4 : cp < 0x10000 ? 6 : 10;
    }
    l.body_len = sum - 2 > kMaxBody ? -1 : sum - 2;
    return l;
}

bool push_text_repr(const ReprLayout& l, std::string_view s, std::string& out) {
    // This must come before body_len is used as a size, because -1 converted to size_t would ask
    // for a huge reserve.
    if (!l.ok()) return false;
    char q = l.double_quotes ? '"' : '\'';
    out.reserve(out.size() + size_t(l.body_len) + 2);
    out.push_back(q);
    // Equal lengths prove that nothing is escaped, because each escape is longer than the bytes it
    // replaces (1 to 2 or 4, 2 to 4 or 6, 3 to 6, 4 to 10). The layout must therefore come from
    // this same s.
    if (size_t(l.body_len) == s.size()) {
        out.append(s);
        out.push_back(q);
        return true;
    }
    for (size_t i = 0; i < s.size();) {
        uint8_t b = uint8_t(s[i]);
        if (b < 0x80) {
            ++i;
            push_byte_repr(out, b, q);
            continue;
        }
        uint32_t len = utf8_char_len(b);
        uint32_t cp = decode_wtf8_char(s.data() + i);
        // Surrogates are tested first, as in the layout, so they are escaped whatever the
        // printable test would say of them.
        if (is_surrogate(cp)) {
            out.append("\\u");
            push_hex(out, cp, 4);
        } else if (ucd::is_printable_char(cp)) {
            out.append(s.substr(i, len));
        } else if (cp < 0x100) {
            out.append("\\x");
            push_hex(out, cp, 2);
        } else if (cp < 0x10000) {
            out.append("\\u");
            push_hex(out, cp, 4);
        } else {
            out.append("\\U");
            push_hex(out, cp, 8);
        }
        i += len;
    }
    out.push_back(q);
    return true;
}

// The sink gets the whole repr as one piece. A false result means either that the layout did not
// fit, in which case the sink was not called, or that the sink itself returned false.
bool write_text_repr(const ReprLayout& l, std::string_view s, const ReprSink& sink) {
    std::string buf;
    if (!push_text_repr(l, s, buf)) return false;
    return sink.write(sink.ctx, buf);
}

ReprLayout bytes_repr_layout(std::string_view s) {
    bool sq, dq;
    scan_quotes(s, sq, dq);
    ReprLayout l;
    l.double_quotes = sq && !dq;
    bool escape_single = sq && dq;
    // Three bytes lie outside the body here: the b prefix and two quotes.
    int64_t sum = 3;
    for (char c : s) sum += byte_repr_width(uint8_t(c), escape_single);
    l.body_len = sum - 3 > kMaxBody ? -1 : sum - 3;
    return l;
}

bool push_bytes_repr(const ReprLayout& l, std::string_view s, std::string& out) {
    if (!l.ok()) return false;
    char q = l.double_quotes ? '"' : '\'';
    out.reserve(out.size() + size_t(l.body_len) + 3);
    out.push_back('b');
    out.push_back(q);
    // As for text, an escaped byte takes at least two bytes, so equal lengths mean s can be copied
    // as it is.
    if (size_t(l.body_len) == s.size()) {
        out.append(s);
        out.push_back(q);
        return true;
    }
    for (char c : s) push_byte_repr(out, uint8_t(c), q);
    out.push_back(q);
    return true;
}

bool write_bytes_repr(const ReprLayout& l, std::string_view s, const ReprSink& sink) {
    std::string buf;
    if (!push_bytes_repr(l, s, buf)) return false;
    return sink.write(sink.ctx, buf);
}

}  // namespace dz
