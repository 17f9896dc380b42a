// String literals: escapes and named characters, plain and bytes literal
// values, f-string and t-string elements, and implicit concatenation.
#include <fmt/format.h>

#include <cstring>
#include <optional>

#include "runtime/support/wtf8.h"
#include "compiler/parser/parser_impl.h"
#include "runtime/support/fault.h"
#include "types/text/unicode/ucd.h"

namespace dz::parser {

using K = TokenKind;


namespace {

// Returns -1 for anything that is not an ASCII hex digit, so callers test for a negative result
// before using the value. It takes a whole code point, which lets a decoded non-ASCII character be
// refused the same way.
int hex_value(uint32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return int(c - 'A') + 10;
    return -1;
}

// Decodes the UTF-8 character at the cursor and moves the cursor past it. The caller must first
// check that the cursor is inside the body. The lead byte sets the length: 0xC3 0xA9 gives 0xC3 &
// 0x1F = 3, then (3 << 6) | 0x29 = 0xE9 with len 2. Continuation bytes are not verified, so the
// text must already be valid UTF-8.
uint32_t take_char(EscapeCursor& c, uint32_t& len) {
    unsigned char b = static_cast<unsigned char>(c.body[c.cursor]);
    uint32_t cp;
    if (b < 0x80) { cp = b; len = 1; }
    else if (b < 0xE0) { cp = b & 0x1F; len = 2; }
    else if (b < 0xF0) { cp = b & 0x0F; len = 3; }
    else { cp = b & 0x07; len = 4; }
    for (uint32_t k = 1; k < len && c.cursor + k < c.body.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(c.body[c.cursor + k]) & 0x3F);
    c.cursor += len;
    return cp;
}

// Both ends are source offsets, not positions in the body, so callers add the cursor's offset
// before passing them in.
EscapeResult err(LexicalErrorKind k, uint32_t start, uint32_t end) {
    EscapeResult r{EscapeResult::Error};
    r.error = k;
    r.range = {start, end};
    return r;
}

EscapeResult chr(uint32_t cp) {
    EscapeResult r{EscapeResult::Char};
    r.cp = cp;
    return r;
}

// Reads exactly `digits` hex digits; a shorter run is an error rather than a smaller value. For
// \x41 the loop computes 4 and then 4 * 16 + 1 = 65. Eight digits is the largest count used and
// just fits in 32 bits.
EscapeResult parse_hex_escape(EscapeCursor& c, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        // The body ended before the digits did. The error gets an empty range at that point
        // because there is no character to underline.
        if (c.cursor >= c.body.size())
            return err(LexicalErrorKind::UnexpectedUnicode, c.offset + c.cursor, c.offset + c.cursor);
        // The start is saved before take_char moves the cursor, so the error covers the whole
        // offending character even when it takes several bytes.
        uint32_t at = c.cursor, len;
        uint32_t ch = take_char(c, len);
        int d = hex_value(ch);
        if (d < 0) return err(LexicalErrorKind::UnexpectedUnicode, c.offset + at, c.offset + at + len);
        v = v * 16 + uint32_t(d);
    }
    if (v >= 0xD800 && v <= 0xDFFF) return chr(c.keep_surrogates ? v : 0xFFFD);
    // Two digits reach at most 0xFF and four at most 0xFFFF, so this can fail only for the
    // eight-digit form. The empty error range sits just after the last digit.
    if (v > 0x10FFFF) return err(LexicalErrorKind::UnexpectedUnicode, c.offset + c.cursor, c.offset + c.cursor);
    return chr(v);
}

// In these three tables the position of an entry is the number used in the syllable formula, so
// entries must not be reordered or removed. The empty strings hold the places of "no initial"
// (index 11 here) and "no final" (index 0 in kJamoT), and the table sizes are repeated as literals
// in hangul_syllable.
const char* const kJamoL[] = {"G", "GG", "N", "D", "DD", "R", "M", "B", "BB", "S",
                              "SS", "", "J", "JJ", "C", "K", "T", "P", "H"};
const char* const kJamoV[] = {"A", "AE", "YA", "YAE", "EO", "E", "YEO", "YE", "O", "WA", "WAE",
                              "OE", "YO", "U", "WEO", "WE", "WI", "YU", "EU", "YI", "I"};
const char* const kJamoT[] = {"", "G", "GG", "GS", "N", "NJ", "NH", "D", "L", "LG", "LM", "LB", "LS", "LT",
                              "LP", "LH", "M", "B", "BS", "S", "SS", "NG", "J", "C", "K", "T", "P", "H"};

// Longest non-empty short name of `table` at the start of `s`; -1 when none.
int longest_jamo(std::string_view s, const char* const* table, int n, size_t& used) {
    int best = -1;
    size_t best_len = 0;
    for (int i = 0; i < n; ++i) {
        size_t l = std::strlen(table[i]);
        // Empty entries never match here; the caller supplies their index itself. Requiring a
        // strictly longer name makes "GG" win over "G" and "YAE" over "YA", whatever their order
        // in the table.
        if (l == 0 || l <= best_len || l > s.size()) continue;
        if (s.compare(0, l, table[i]) == 0) {
            best = i;
            best_len = l;
        }
    }
    // This is 0 when nothing matched, so the caller can strip the prefix without checking the
    // result first.
    used = best_len;
    return best;
}

// Splits the name greedily into initial, vowel and final, then composes the code point
// arithmetically. "HAN" gives l = 18, v = 0, t = 4, so (18 * 21 + 0) * 28 + 4 = 10588, and adding
// 0xAC00 gives U+D55C.
std::optional<uint32_t> hangul_syllable(std::string_view rest) {
    size_t used;
    int l = longest_jamo(rest, kJamoL, 19, used);
    if (l < 0) l = 11;  // the empty initial
    rest.remove_prefix(used);
    int v = longest_jamo(rest, kJamoV, 21, used);
    // The vowel is the one part that must be present. Initial and final may both be absent: "A"
    // alone gives l = 11, v = 0, t = 0, which is U+C544.
    if (v < 0) return std::nullopt;
    rest.remove_prefix(used);
    int t = longest_jamo(rest, kJamoT, 28, used);
    if (t < 0) t = 0;
    rest.remove_prefix(used);
    // Leftover text means the name is not a syllable: "GAX" matches G and A, then stops at X and
    // is refused.
    if (!rest.empty()) return std::nullopt;
    return 0xAC00u + uint32_t((l * 21 + v) * 28 + t);
}

}  // namespace

// Resolves a \N{...} name (case-insensitive in ASCII letters).
static std::optional<uint32_t> lookup_named_char(std::string_view name) {
    // Overlong names are turned away before the upper-case copy is made.
    if (name.size() > 89) return std::nullopt;
    std::string up(name);
    for (char& ch : up)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    std::string_view u = up;
    // Hangul syllables and CJK ideographs have systematic names, so their code points are worked
    // out from the name instead of being passed to lookup_char_by_name. Taking substr of a shorter
    // name is fine here: it yields less text and the comparison fails.
    if (u.substr(0, 16) == "HANGUL SYLLABLE ") return hangul_syllable(u.substr(16));
    if (u.substr(0, 22) == "CJK UNIFIED IDEOGRAPH-") {
        std::string_view hex = u.substr(22);
        // The digit limit keeps the value below 0x100000, so the sum cannot overflow. An empty
        // suffix would otherwise be read as code point 0.
        if (hex.empty() || hex.size() > 5) return std::nullopt;
        uint32_t v = 0;
        for (char ch : hex) {
            int d = hex_value(uint32_t(static_cast<unsigned char>(ch)));
            if (d < 0) return std::nullopt;
            v = v * 16 + uint32_t(d);
        }
        // Well-formed hex is not enough: the value must be an ideograph, or "CJK UNIFIED
        // IDEOGRAPH-41" would name the letter A.
        if (!ucd::is_cjk_unified_ideograph(v)) return std::nullopt;
        return v;
    }
    return ucd::lookup_char_by_name(u);
}

// Expects the cursor just past the backslash and, on success, leaves it just past the escape,
// where the caller resumes. Char carries a decoded value, Kept means the backslash stays in the
// text, Continuation adds nothing, and Error carries a source range.
EscapeResult parse_escaped_char(EscapeCursor& c) {
    if (c.cursor >= c.body.size()) return err(LexicalErrorKind::UnexpectedString, c.offset + c.cursor, c.offset + c.cursor);
    uint32_t len;
    uint32_t ch = take_char(c, len);
    switch (ch) {
        case '\n': return {EscapeResult::Continuation};
        case '\r':
            // A CR LF pair is one line ending. Without this step the LF would stay behind as
            // literal text after the continuation.
            if (c.cursor < c.body.size() && c.body[c.cursor] == '\n') ++c.cursor;
            return {EscapeResult::Continuation};
        case '\\': case '\'': case '"': return chr(ch);
        case 'a': return chr(7);
        case 'b': return chr(8);
        case 'f': return chr(12);
        case 'n': return chr(10);
        case 'r': return chr(13);
        case 't': return chr(9);
        case 'v': return chr(11);
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            // Takes up to three octal digits in total and stops early at another character: \101
            // is 65, while \18 is code 1 followed by a plain 8. The largest value, \777, is 511,
            // which is more than a byte; decode_body masks it for bytes literals.
            uint32_t v = ch - '0';
            for (int i = 0; i < 2 && c.cursor < c.body.size(); ++i) {
                char d = c.body[c.cursor];
                if (d < '0' || d > '7') break;
                v = v * 8 + uint32_t(d - '0');
                ++c.cursor;
            }
            return chr(v);
        }
        case 'x': return parse_hex_escape(c, 2);
        case 'u':
        case 'U':
        case 'N':
            // These three escapes have no meaning in bytes literals, so the break leads to the
            // Kept result and the backslash and letter survive as written.
            if (c.bytes) break;
            if (ch == 'u') return parse_hex_escape(c, 4);
            if (ch == 'U') return parse_hex_escape(c, 8);
            {
                uint32_t after_n = c.offset + c.cursor;
                if (c.cursor >= c.body.size() || c.body[c.cursor] != '{')
                    return err(LexicalErrorKind::MissingUnicodeLbrace, after_n, after_n);
                ++c.cursor;
                // The name runs to the first closing brace anywhere in the rest of the body. If
                // there is none, the error is placed at the end of the body.
                size_t close = c.body.find('}', c.cursor);
                if (close == std::string_view::npos) {
                    uint32_t e = c.offset + uint32_t(c.body.size());
                    return err(LexicalErrorKind::MissingUnicodeRbrace, e, e);
                }
                uint32_t ns = c.cursor;
                std::string_view name = c.body.substr(ns, close - ns);
                // The cursor moves past the brace before the lookup, so a successful result leaves
                // it ready for the caller. A failed lookup reports the name alone, without its
                // braces.
                c.cursor = uint32_t(close + 1);
                std::optional<uint32_t> cp = lookup_named_char(name);
                if (!cp) return err(LexicalErrorKind::UnexpectedUnicode, c.offset + ns, c.offset + uint32_t(close));
                return chr(*cp);
            }
        default:
            break;
    }
    // An unrecognized escape is not an error here. The character is returned as a code point
    // because it may be non-ASCII, and the caller writes the backslash in front of it, so \d stays
    // \d.
    EscapeResult r{EscapeResult::Kept};
    r.cp = ch;
    return r;
}

// Decodes a non-raw body with escapes. Returns false after recording the
// first malformed escape.
static bool decode_body(Parser& p, std::string_view body, uint32_t offset, bool bytes, std::string& out) {
    EscapeCursor c{body, 0, offset, bytes, false};
    size_t from = 0;
    for (;;) {
        size_t bs = body.find('\\', from);
        if (bs == std::string_view::npos) {
            out.append(body.substr(from));
            return true;
        }
        // Text between escapes is copied in whole runs, untouched; decoding starts only at a
        // backslash.
        out.append(body.substr(from, bs - from));
        c.cursor = uint32_t(bs + 1);
        EscapeResult r = parse_escaped_char(c);
        switch (r.kind) {
            case EscapeResult::Char:
                // A byte escape yields one raw byte, not an encoded character: \xff adds the
                // single byte 0xFF, and the octal value 511 is cut to 255.
                if (bytes) out += char(r.cp & 0xFF);
                else push_code_point(out, r.cp);
                break;
            case EscapeResult::Kept:
                // For a bytes literal this character is ASCII, because decode_bytes rejects other
                // input before decoding starts.
                out += '\\';
                push_code_point(out, r.cp);
                break;
            case EscapeResult::Continuation:
                break;
            case EscapeResult::Error: {
                // Decoding stops at the first bad escape, leaving partial text in `out`, which the
                // callers clear.
                LexicalErrorType e;
                e.kind = r.error;
                p.add_lexical(std::move(e), r.range);
                return false;
            }
        }
        // Resuming at the cursor rather than just after the backslash matters for an escaped
        // backslash: its second half would otherwise be taken as the start of a new escape.
        from = c.cursor;
    }
}

// Length of the prefix and opening quotes, and of the closing quotes.
static void literal_quotes(std::string_view tok, uint16_t flags, uint32_t& open, uint32_t& close) {
    // The prefix length comes from the text itself, by scanning to the first quote. A token
    // starting rb""" has prefix 2 and q 3, so open is 5 and close is 3.
    uint32_t prefix = 0;
    while (prefix < tok.size() && tok[prefix] != '"' && tok[prefix] != '\'') ++prefix;
    uint32_t q = (flags & TokenFlags::TripleQuoted) ? 3 : 1;
    open = prefix + q;
    // An unterminated token has no closing quotes, and removing some would eat the end of its
    // content.
    close = (flags & TokenFlags::Unterminated) ? 0 : q;
    // Keeps open + close within the token, so the callers' unsigned subtraction for the body
    // length cannot wrap around.
    if (open + close > tok.size()) {
        open = std::min<uint32_t>(open, uint32_t(tok.size()));
        close = 0;
    }
}

StringLiteral Parser::decode_string(TextRange tok, uint16_t flags, bool& ok) {
    std::string_view text = slice(tok);
    uint32_t open, close;
    literal_quotes(text, flags, open, close);
    std::string_view body = text.substr(open, text.size() - open - close);
    StringLiteral s;
    s.range = tok;
    s.flags = StringLiteralFlags::from_any(AnyStringFlags{uint16_t(flags & 0x1FF)});
    ok = true;
    // Raw literals and bodies without a backslash are copied straight from the source. Anything
    // else goes through decode_body, with the offset of the first body byte so that errors land in
    // the right place.
    if ((flags & (TokenFlags::RawLower | TokenFlags::RawUpper)) || body.find('\\') == std::string_view::npos) {
        s.value.assign(body);
    } else if (!decode_body(*this, body, tok.start + open, false, s.value)) {
        // A bad escape still produces a node, so parsing can go on. Half-decoded text is dropped,
        // and the Invalid flag stays with the literal for later users.
        ok = false;
        s.value.clear();
        s.flags.bits |= StringLiteralFlags::Invalid;
    }
    return s;
}

BytesLiteral Parser::decode_bytes(TextRange tok, uint16_t flags, bool& ok) {
    std::string_view text = slice(tok);
    uint32_t open, close;
    literal_quotes(text, flags, open, close);
    std::string_view body = text.substr(open, text.size() - open - close);
    BytesLiteral b;
    b.range = tok;
    b.flags = BytesLiteralFlags::from_any(AnyStringFlags{uint16_t(flags & 0x1FF)});
    ok = true;
    // This check comes before the raw test because raw bytes literals must be ASCII too. It stops
    // at the first offending character and returns with an empty value.
    for (size_t i = 0; i < body.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(body[i]);
        if (ch >= 0x80) {
            // The length is derived from the lead byte so the error covers the full character. For
            // b"aé" starting at offset 10, open is 2 and i is 1, giving the range 13 to 15.
            uint32_t len = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : 2;
            uint32_t at = tok.start + open + uint32_t(i);
            add_lexical(LexicalErrorType{LexicalErrorKind::NonAsciiBytes, 0, {}, {}}, {at, at + len});
            ok = false;
            b.flags.bits |= BytesLiteralFlags::Invalid;
            return b;
        }
    }
    if ((flags & (TokenFlags::RawLower | TokenFlags::RawUpper)) || body.find('\\') == std::string_view::npos) {
        b.value.assign(body);
    } else if (!decode_body(*this, body, tok.start + open, true, b.value)) {
        ok = false;
        b.value.clear();
        b.flags.bits |= BytesLiteralFlags::Invalid;
    }
    return b;
}

// Must be called on a string, f-string start or t-string start token. Plain and bytes literals are
// one token each, while the interpolated kinds consume everything through their end token.
StringValue Parser::parse_string_token() {
    StringValue v;
    TokenKind k = current();
    if (k == K::String) {
        TextRange r = current_range();
        uint16_t f = current_flags();
        bool ok;
        if (f & TokenFlags::BytePrefix) {
            v.kind = StringKindValue::Bytes;
            v.bytes = decode_bytes(r, f, ok);
        } else {
            v.kind = StringKindValue::Str;
            v.str = decode_string(r, f, ok);
        }
        // The token is consumed after decoding, since its range and flags are read while it is
        // current.
        bump(K::String);
        return v;
    }
    if (k == K::FStringStart) {
        v.kind = StringKindValue::FString;
        uint16_t f;
        parse_interpolated_string(false, v.fstring.elements, v.fstring.range, f);
        v.fstring.flags = FStringFlags::from_any(AnyStringFlags{uint16_t(f & 0x1FF)});
        return v;
    }
    if (k == K::TStringStart) {
        v.kind = StringKindValue::TString;
        uint16_t f;
        parse_interpolated_string(true, v.tstring.elements, v.tstring.range, f);
        v.tstring.flags = TStringFlags::from_any(AnyStringFlags{uint16_t(f & 0x1FF)});
        // Recorded after the parse because the full range of the t-string is known only then.
        add_unsupported(UnsupportedSyntaxKind::TemplateStrings, v.tstring.range);
        return v;
    }
    fatal_fault("Expected to parse a string");
}

// Stands in for a part whose kind does not fit the concatenation being built. The value is empty,
// but the range keeps its place in the source.
static StringLiteral invalid_string(TextRange r) {
    StringLiteral s;
    s.range = r;
    s.flags.bits = StringLiteralFlags::Invalid;
    return s;
}

// Comparing neighbours is enough, since a mixed list must change kind somewhere. At most one error
// is added, covering the whole concatenation. The t-string test comes first, so a t-string next to
// a bytes literal gets the t-string message.
void Parser::check_string_mix(const std::vector<StringValue>& values, TextRange range) {
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        StringKindValue a = values[i].kind, b = values[i + 1].kind;
        bool at = a == StringKindValue::TString, bt = b == StringKindValue::TString;
        if (at != bt) {
            add_other("Cannot mix t-string literals with string or bytes literals", range);
            return;
        }
        bool ab = a == StringKindValue::Bytes, bb = b == StringKindValue::Bytes;
        if (ab != bb) {
            add_other("Bytes literal cannot be mixed with non-bytes literals", range);
            return;
        }
    }
}

// Parses one or more adjacent literals into a single expression. One literal keeps its own node
// kind. Several become bytes or a t-string if they are all of that kind, an f-string if any
// f-string or t-string is among them otherwise, and a plain string in the remaining cases.
Expr Parser::parse_strings() {
    uint32_t s = start();
    StringValue first = parse_string_token();
    if (!(at(K::String) || at(K::FStringStart) || at(K::TStringStart))) {
        TextRange r = range_from(s);
        switch (first.kind) {
            case StringKindValue::Str: {
                ExprStringLiteral e;
                e.range = r;
                e.value = StringLiteralValue::make_single(std::move(first.str));
                return Expr(std::move(e));
            }
            case StringKindValue::Bytes: {
                ExprBytesLiteral e;
                e.range = r;
                e.value = BytesLiteralValue::make_single(std::move(first.bytes));
                return Expr(std::move(e));
            }
            case StringKindValue::FString: {
                ExprFString e;
                e.range = r;
                FStringPart part;
                part.kind = FStringPartKind::FString;
                part.fstring = std::move(first.fstring);
                e.value = FStringValue::make_single(std::move(part));
                return Expr(std::move(e));
            }
            case StringKindValue::TString: {
                ExprTString e;
                e.range = r;
                e.value = TStringValue::make_single(std::move(first.tstring));
                return Expr(std::move(e));
            }
        }
    }
    std::vector<StringValue> values;
    values.reserve(2);
    values.push_back(std::move(first));
    Progress progress;
    while (at(K::String) || at(K::FStringStart) || at(K::TStringStart)) {
        assert_progressing(progress);
        values.push_back(parse_string_token());
    }
    TextRange r = range_from(s);
    size_t n_bytes = 0, n_t = 0;
    bool any_f = false;
    for (const auto& v : values) {
        if (v.kind == StringKindValue::Bytes) ++n_bytes;
        if (v.kind == StringKindValue::TString) ++n_t;
        if (v.kind == StringKindValue::FString) any_f = true;
    }
    // Plain strings joined with f-strings are legal and give an f-string. The branches below
    // adjust this choice for mixtures that are errors.
    bool fstring_concat = any_f;
    if (n_bytes > 0) {
        if (n_bytes == values.size()) {
            std::vector<BytesLiteral> parts;
            for (auto& v : values) parts.push_back(std::move(v.bytes));
            ExprBytesLiteral e;
            e.range = r;
            e.value = BytesLiteralValue::make_concatenated(std::move(parts));
            return Expr(std::move(e));
        }
        // After the error, a node is still built. "a" b"b" becomes a plain string whose second
        // part is invalid; with an f-string or t-string in the mix it becomes an f-string instead.
        check_string_mix(values, r);
        fstring_concat = n_t > 0 || any_f;
    } else if (n_t > 0) {
        if (n_t == values.size()) {
            std::vector<TString> parts;
            for (auto& v : values) parts.push_back(std::move(v.tstring));
            ExprTString e;
            e.range = r;
            e.value = TStringValue::make_concatenated(std::move(parts));
            return Expr(std::move(e));
        }
        check_string_mix(values, r);
        fstring_concat = true;
    }
    if (!fstring_concat) {
        std::vector<StringLiteral> parts;
        // Reaching this point rules out f-strings and t-strings, so the parts replaced here are
        // bytes literals mixed with plain strings.
        for (auto& v : values)
            parts.push_back(v.kind == StringKindValue::Str ? std::move(v.str) : invalid_string(v.range()));
        ExprStringLiteral e;
        e.range = r;
        e.value = StringLiteralValue::make_concatenated(std::move(parts));
        return Expr(std::move(e));
    }
    std::vector<FStringPart> parts;
    for (auto& v : values) {
        FStringPart p;
        if (v.kind == StringKindValue::Str) {
            p.literal = std::move(v.str);
        } else if (v.kind == StringKindValue::FString) {
            p.kind = FStringPartKind::FString;
            p.fstring = std::move(v.fstring);
        } else {
            // Bytes and t-strings cannot be parts of an f-string, so an invalid literal holds
            // their place and the number of parts still matches the source.
            p.literal = invalid_string(v.range());
        }
        parts.push_back(std::move(p));
    }
    ExprFString e;
    e.range = r;
    e.value = FStringValue::make_concatenated(std::move(parts));
    return Expr(std::move(e));
}

// ---- f-strings and t-strings -------------------------------------------------------------

void Parser::parse_interpolated_string(bool tstring, std::vector<InterpolatedStringElement>& elements,
                                       TextRange& range, uint16_t& flags) {
    uint32_t s = start();
    // The flags are read from the opening token before it is consumed, because they decide how the
    // literal text inside is decoded.
    flags = current_flags();
    bump(tstring ? K::TStringStart : K::FStringStart);
    elements = parse_interpolated_elements(flags, false, tstring);
    // A missing end token is noted in the flags, and the elements parsed so far are kept.
    if (!expect(tstring ? K::TStringEnd : K::FStringEnd)) flags |= TokenFlags::Unterminated;
    range = range_from(s);
}

bool Parser::decode_literal_element(std::string_view text, uint32_t offset, uint16_t flags, std::string& out) {
    const bool raw = flags & (TokenFlags::RawLower | TokenFlags::RawUpper);
    const bool bytes = false;
    // Braces need handling even in raw strings, so the shortcut depends on the text alone and not
    // on the raw flag.
    if (text.find_first_of("{}\\") == std::string_view::npos) {
        out.assign(text);
        return true;
    }
    EscapeCursor c{text, 0, offset, bytes, false};
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find_first_of("{}\\", i);
        if (j == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, j - i));
        char ch = text[j];
        if (ch == '{' || ch == '}') {
            out += ch;
            i = j + 1;
            // A doubled brace stands for one: a{{b becomes a{b. A single brace is kept as it is.
            if (i < text.size() && text[i] == ch) ++i;
            continue;
        }
        // backslash
        bool last = j + 1 >= text.size();
        // The backslash in \{{ is ordinary text and the braces are still a doubled pair, so the
        // result is \{. Passing it to parse_escaped_char would use up the first brace, split the
        // pair and give \{{.
        bool before_doubled = j + 2 < text.size() && (text[j + 1] == '{' || text[j + 1] == '}') && text[j + 2] == text[j + 1];
        // A backslash at the end of the chunk has nothing after it to escape, so it is kept as
        // text, as in raw strings.
        if (raw || last || before_doubled) {
            out += '\\';
            i = j + 1;
            continue;
        }
        // Once the cursor has passed a named escape such as \N{DIGIT ONE}, its braces are behind
        // the scan and are not mistaken for literal ones.
        c.cursor = uint32_t(j + 1);
        EscapeResult r = parse_escaped_char(c);
        switch (r.kind) {
            case EscapeResult::Char: push_code_point(out, r.cp); break;
            case EscapeResult::Kept:
                out += '\\';
                push_code_point(out, r.cp);
                break;
            case EscapeResult::Continuation: break;
            case EscapeResult::Error: {
                LexicalErrorType e;
                e.kind = r.error;
                add_lexical(std::move(e), r.range);
                // The caller ignores the return value and keeps the element, which then has an
                // empty value beside the recorded error.
                out.clear();
                return false;
            }
        }
        i = c.cursor;
    }
    return true;
}

// Also used for format specs, which may hold replacement fields of their own, so it and
// parse_interpolation call each other. The recovery context differs by string kind and by whether
// a spec is being read.
std::vector<InterpolatedStringElement> Parser::parse_interpolated_elements(uint16_t flags, bool in_spec, bool tstring) {
    std::vector<InterpolatedStringElement> elements;
    Recovery ctx = in_spec ? (tstring ? Recovery::TStringElementsInFormatSpec : Recovery::FStringElementsInFormatSpec)
                           : (tstring ? Recovery::TStringElements : Recovery::FStringElements);
    parse_list(ctx, [&] {
        if (at(K::FStringMiddle) || at(K::TStringMiddle)) {
            InterpolatedStringElement el;
            el.kind = InterpolatedStringElementKind::Literal;
            el.literal.range = current_range();
            // The text and range belong to the current token, so they are read before it is
            // consumed.
            decode_literal_element(current_text(), current_range().start, flags, el.literal.value);
            bump_any();
            elements.push_back(std::move(el));
        } else if (at(K::Lbrace)) {
            InterpolatedStringElement el;
            el.kind = InterpolatedStringElementKind::Interpolation;
            el.interpolation = parse_interpolation(flags, tstring);
            elements.push_back(std::move(el));
        } else {
            // Consuming the token is what lets the list move forward; leaving it would stall here.
            bump_any();  // Unknown: already reported by the lexer
        }
    });
    return elements;
}

// Handles a field that lacks its closing brace, as in f"{x". Inside the field the lexer takes the
// last quote as the start of a new, unterminated string. If that quote could close the enclosing
// string and nothing but blanks or a comment follows on its line, it is lexed again as the end
// token.
void Parser::relex_unclosed_string_as_end() {
    if (!at(K::String)) return;
    uint16_t f = current_flags();
    if (!(f & TokenFlags::Unterminated)) return;
    const auto& ctxs = lexer_.interpolated_strings();
    if (ctxs.empty()) return;
    uint16_t sf = ctxs.back().flags;
    const uint16_t prefixes = TokenFlags::UnicodePrefix | TokenFlags::BytePrefix | TokenFlags::FPrefix |
                              TokenFlags::TPrefix | TokenFlags::RawLower | TokenFlags::RawUpper;
    // A closing quote has no prefix, so a token such as b" really is the start of a string.
    if (f & prefixes) return;
    const uint16_t style = TokenFlags::DoubleQuotes | TokenFlags::TripleQuoted;
    // The quote character and the single or triple form must both match the innermost open string,
    // or this quote could not close it.
    if ((f & style) != (sf & style)) return;
    TextRange r = current_range();
    uint32_t qlen = (f & TokenFlags::TripleQuoted) ? 3 : 1;
    // Looks past the quote to the end of the line. Other text there suggests a real nested string,
    // so the token is left alone; reaching the end of the source counts as nothing following.
    for (uint32_t i = r.start + qlen; i < src_.size(); ++i) {
        char ch = src_[i];
        if (ch == ' ' || ch == '\t' || ch == '\f') continue;
        if (ch == '\n' || ch == '\r' || ch == '#') break;
        return;
    }
    // The unclosed-quote error no longer applies once the token is read differently. It is removed
    // only if it is the latest error and has exactly this token's range.
    auto& errs = lexer_.errors();
    if (!errs.empty() && errs.back().error.kind == LexicalErrorKind::UnclosedQuote && errs.back().range == r)
        errs.pop_back();
    lexer_.relex_as_interpolated_end(qlen);
}

InterpolatedElement Parser::parse_interpolation(uint16_t flags, bool tstring) {
    InterpolatedElement el;
    uint32_t s = start();
    // Taken before the brace is consumed, so that blanks between the brace and the expression can
    // be kept in the debug text.
    uint32_t after_brace = current_range().end;
    bump(K::Lbrace);
    // Covers a string that closes right after the brace, as in f"{", before the expression parser
    // can take the quote as a string operand.
    relex_unclosed_string_as_end();
    ParsedExpr e = parse_expr_list(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed);
    // The colon of a bare lambda clashes with the one that starts a format spec, so parentheses
    // are required. The error is recorded and the field is still parsed.
    if (e.is_unparenthesized(ExprKind::Lambda)) {
        ParseErrorType t;
        t.kind = tstring ? ParseErrorKind::TStringError : ParseErrorKind::FStringError;
        t.inner = InterpolatedStringErrorType::LambdaWithoutParentheses;
        add_error(std::move(t), e.range());
    }
    TextRange er = e.range();
    if (at(K::Equal)) {
        bump(K::Equal);
        // The start of the token after the equals sign marks the end of the debug text, so the
        // sign and the blanks around it are preserved. For f"{ x = }" the text is " x = ", with a
        // = 1 and b = 2 marking the expression within it.
        uint32_t trail_end = current_range().start;
        uint32_t lead_start = std::min(after_brace, er.start);
        std::string text(slice({lead_start, er.start}));
        uint32_t a = uint32_t(text.size());
        text.append(slice(er));
        uint32_t b = uint32_t(text.size());
        if (trail_end > er.end) text.append(slice({er.end, trail_end}));
        el.debug_text.emplace(std::move(text), a, b);
    }
    auto conversion_error = [&](InterpolatedStringErrorType inner, TextRange r) {
        ParseErrorType t;
        t.kind = tstring ? ParseErrorKind::TStringError : ParseErrorKind::FStringError;
        t.inner = inner;
        add_error(std::move(t), r);
    };
    if (at(K::Exclamation)) {
        uint32_t bang_end = current_range().end;
        bump(K::Exclamation);
        // In f"{x!r" the lexer reads the r and the quote as the start of a raw string. Lexing the
        // r again as a name frees the quote to close the f-string. The other conversions, s and a,
        // are not string prefixes and need no such step.
        if (at(K::String) && (current_flags() & TokenFlags::Unterminated) &&
            (current_flags() & (0x3FC)) == TokenFlags::RawLower) {
            auto& errs = lexer_.errors();
            TextRange r = current_range();
            if (!errs.empty() && errs.back().error.kind == LexicalErrorKind::UnclosedQuote && errs.back().range == r)
                errs.pop_back();
            lexer_.relex_as_single_char_name();
        }
        if (!at(K::Name)) {
            conversion_error(InterpolatedStringErrorType::InvalidConversion, current_range());
            // Skips one bad token, but not one that can continue or end the field, since the steps
            // below still need to see it.
            if (!at(K::EndOfFile) && !at(K::Rbrace) && !at(K::Colon) && !at(K::FStringEnd) && !at(K::TStringEnd))
                bump_any();
        } else {
            TextRange nr = current_range();
            // A gap after the exclamation mark is an error covering just the gap, and the
            // conversion name is still read.
            if (nr.start != bang_end)
                conversion_error(InterpolatedStringErrorType::ConversionNotAfterExclamation, {bang_end, nr.start});
            std::string_view n = current_text();
            if (n == "s") el.conversion = ConversionFlag::Str;
            else if (n == "r") el.conversion = ConversionFlag::Repr;
            else if (n == "a") el.conversion = ConversionFlag::Ascii;
            else conversion_error(InterpolatedStringErrorType::InvalidConversion, nr);
            bump(K::Name);
        }
    }
    if (at(K::Colon)) {
        bump(K::Colon);
        uint32_t ss = start();
        std::vector<InterpolatedStringElement> spec;
        ++nesting_depth_;
        // Nested specs recurse, so depth is counted: past the limit the spec stays empty, and
        // beyond 20 levels ensure_stack wraps the call. The decrement below must balance the
        // increment on every path.
        if (too_deep()) abandon_too_deep();
        else if (nesting_depth_ <= 20) spec = parse_interpolated_elements(flags, true, tstring);
        else ensure_stack([&] { spec = parse_interpolated_elements(flags, true, tstring); });
        --nesting_depth_;
        // A box is created even for an empty spec, so {x:} remains distinct from {x}.
        auto fs = make_box<InterpolatedStringFormatSpec>();
        fs->range = range_from(ss);
        fs->elements = std::move(spec);
        el.format_spec = std::move(fs);
    }
    // Tried again here because the quote may also follow the expression or the conversion, where
    // the closing brace was expected.
    relex_unclosed_string_as_end();
    if (!eat(K::Rbrace)) conversion_error(InterpolatedStringErrorType::ExpectedRbrace, current_range());
    el.expression = make_box<Expr>(std::move(e.expr));
    el.range = range_from(s);
    // Runs last because it needs the final range of the field and of its format spec.
    if (!tstring && options_.major == 3 && options_.minor < 12) check_pre_312_field(el, flags);
    return el;
}

}  // namespace dz::parser

namespace dz::parser {

// Replacement-field forms that f-strings gained in Python 3.12, recorded
// for older target versions.
void Parser::check_pre_312_field(const InterpolatedElement& el, uint16_t flags) {
    // The scan stops where the format spec begins, or covers the whole field when there is none.
    // The check below it keeps the slice from running backwards.
    uint32_t end = el.format_spec ? el.format_spec->range.start : el.range.end;
    if (end < el.range.start) end = el.range.start;
    std::string_view text = slice({el.range.start, end});
    auto record = [&](TextRange r, const char* what) {
        add_unsupported(UnsupportedSyntaxKind::Pep701FString, r, 0, what);
    };
    bool found = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // This looks at the raw source, so a backslash inside a nested string counts as well. Each
        // one gets its own record.
        if (text[i] == '\\') {
            record({uint32_t(el.range.start + i), uint32_t(el.range.start + i + 1)},
                   "Cannot use an escape sequence (backslash) in f-strings");
            found = true;
        }
    }
    // The whole delimiter is searched for, so a single " inside a """ string does not count as
    // reuse. In f"{d["k"]}" the quote before k is found, and only that first match is recorded.
    const bool triple = flags & TokenFlags::TripleQuoted;
    std::string quote(triple ? 3 : 1, (flags & TokenFlags::DoubleQuotes) ? '"' : '\'');
    size_t q = text.find(quote);
    if (q != std::string_view::npos)
        record({uint32_t(el.range.start + q), uint32_t(el.range.start + q + quote.size())},
               "Cannot reuse outer quote character in f-strings");
    // The field was just parsed, so its tokens are at the end of the list. Walking backwards and
    // stopping at the first token that starts before the field avoids scanning the whole file.
    // Comments ending beyond the scanned text are passed over.
    for (size_t i = tokens_.size(); i > 0; --i) {
        const Token& t = tokens_[i - 1];
        if (t.start < el.range.start) break;
        if (t.kind == K::Comment && t.end <= end) {
            record(t.range(), "Cannot use comments in f-strings");
            found = true;
        }
    }
    // A line break is reported only when no backslash or comment was recorded. The one-character
    // range marks the field's opening brace rather than the break itself.
    if (!triple && !found && text.find_first_of("\n\r") != std::string_view::npos)
        record({el.range.start, el.range.start + 1},
               "Cannot use line breaks in non-triple-quoted f-string replacement fields");
}

}  // namespace dz::parser
