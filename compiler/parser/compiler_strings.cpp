/*
 * Gives the code generator string text decoded again from source, and works out source text and
 * ranges for debug interpolations and decorated definitions. The string functions first test the
 * value stored in the tree and return it as it is unless it holds U+FFFD. Otherwise they slice the
 * node's range out of the source and run the escapes through one shared helper, which moves a
 * cursor that the calling loop then resumes from. Ranges are offsets into the whole source, so the
 * text passed in must be the one the tree was built from; a range that ends beyond it is a fatal
 * fault in the decoding functions.
 */
#include "compiler/parser/compiler_strings.h"

#include "compiler/parser/parser_impl.h"
#include "runtime/support/fault.h"

namespace dz::parser {

using namespace dz::ast;

namespace {

// The bytes are U+FFFD in UTF-8. A replacement character really written in the source matches too;
// that costs a second decoding but gives the same text.
bool holds_replacement_char(std::string_view s) { return s.find("\xEF\xBF\xBD") != std::string_view::npos; }

// Appends the decoded escape sequence at c.cursor (just after a backslash).
void append_escape(EscapeCursor& c, std::string& out) {
    // Decoding advances c.cursor, and both callers take it as the place to go on copying from.
    EscapeResult r = parse_escaped_char(c);
    switch (r.kind) {
        case EscapeResult::Char: push_code_point(out, r.cp); break;
        case EscapeResult::Kept:
            // The code point alone does not include the backslash, so it is put back first and the
            // sequence stays as written.
            out += '\\';
            push_code_point(out, r.cp);
            break;
        case EscapeResult::Continuation: break;
        case EscapeResult::Error: fatal_fault("escape accepted by the parser fails to decode");
    }
}

}  // namespace

std::string literal_text_for_compiler(std::string_view source, const StringLiteral& lit) {
    if (!holds_replacement_char(lit.value)) return lit.value;
    // Without this test substr would quietly shorten a range that runs over the end, and a wrong
    // string would be compiled.
    if (lit.range.end > source.size()) fatal_fault("literal range outside the source");
    std::string_view text = source.substr(lit.range.start, lit.range.len());
    // Counts the letters before the opening quote, whatever the prefix is.
    uint32_t prefix = 0;
    while (prefix < text.size() && text[prefix] != '"' && text[prefix] != '\'') ++prefix;
    uint32_t q = lit.flags.triple_quoted() ? 3 : 1;
    uint32_t open = prefix + q, close = lit.flags.unclosed() ? 0 : q;
    // For u"a\n" the prefix is 1 and q is 1, so open is 2, close is 1 and the body is the three
    // characters a\n out of six. An unclosed literal has no closing quotes to cut off. The length
    // test keeps the unsigned subtraction from wrapping on a very short text.
    std::string_view body = open + close <= text.size() ? text.substr(open, text.size() - open - close) : text;
    bool raw = lit.flags.bits & (StringLiteralFlags::RawLower | StringLiteralFlags::RawUpper);
    if (raw || body.find('\\') == std::string_view::npos) return std::string(body);
    std::string out;
    EscapeCursor c{body, 0, 0, false, true};
    size_t from = 0;
    // With the body a\tb, the backslash is at 1: "a" is copied, the cursor is set to 2, the tab is
    // decoded, and copying resumes at 3 with "b".
    for (;;) {
        size_t bs = body.find('\\', from);
        if (bs == std::string_view::npos) break;
        out.append(body.substr(from, bs - from));
        c.cursor = uint32_t(bs + 1);
        append_escape(c, out);
        from = c.cursor;
    }
    out.append(body.substr(from));
    return out;
}

// The test on the joined text covers all parts at once. When it matches, parts without U+FFFD
// still return their stored value, so just the affected ones are decoded again.
std::string string_value_for_compiler(std::string_view source, const StringLiteralValue& value) {
    const std::string& joined = value.text();
    if (!holds_replacement_char(joined)) return joined;
    std::string out;
    for (const StringLiteral& part : value.parts()) out += literal_text_for_compiler(source, part);
    return out;
}

// Unlike a whole literal, the element's range has no prefix or quotes to strip, but doubled braces
// must be folded here.
std::string literal_element_text_for_compiler(std::string_view source, const InterpolatedStringLiteralElement& el,
                                              AnyStringFlags flags) {
    if (!holds_replacement_char(el.value)) return el.value;
    if (el.range.end > source.size()) fatal_fault("element range outside the source");
    std::string_view text = source.substr(el.range.start, el.range.len());
    bool raw = flags.bits & (AnyStringFlags::RawLower | AnyStringFlags::RawUpper);
    std::string out;
    EscapeCursor c{text, 0, 0, false, true};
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
            // A doubled brace stands for one, so "{{" adds a single "{" and moves on by two.
            if (i < text.size() && text[i] == ch) ++i;
            continue;
        }
        // Only the backslash is consumed, so a brace after it still goes through the folding
        // above: raw \{{ becomes \{.
        if (raw || j + 1 >= text.size()) {
            out += '\\';
            i = j + 1;
            continue;
        }
        c.cursor = uint32_t(j + 1);
        append_escape(c, out);
        i = c.cursor;
    }
    return out;
}

// Copies text while tracking the open quote, so that a '#' inside a string is kept. quote is zero
// outside strings.
std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    bool triple = false;
    size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (quote) {
            out += ch;
            // Copying the pair together keeps an escaped quote from closing the string.
            if (ch == '\\' && i + 1 < text.size()) {
                out += text[i + 1];
                i += 2;
                continue;
            }
            if (ch == quote) {
                if (!triple) {
                    quote = 0;
                } else if (i + 2 < text.size() && text[i + 1] == quote && text[i + 2] == quote) {
                    out += quote;
                    out += quote;
                    i += 3;
                    quote = 0;
                    continue;
                }
            }
            ++i;
            continue;
        }
        if (ch == '"' || ch == '\'') {
            quote = ch;
            // An empty string such as "" is not triple: its second quote closes it on the next
            // pass.
            triple = i + 2 < text.size() && text[i + 1] == ch && text[i + 2] == ch;
            if (triple) {
                out.append(3, ch);
                i += 3;
            } else {
                out += ch;
                ++i;
            }
            continue;
        }
        // The line break itself is left for the next pass, so line structure survives.
        if (ch == '#') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
            continue;
        }
        out += ch;
        ++i;
    }
    return out;
}

std::pair<std::string, TextRange> debug_text_for_compiler(std::string_view source, const DebugText& dt,
                                                          TextRange expr_range) {
    std::string lead = strip_comments(dt.leading());
    std::string trail = strip_comments(dt.trailing());
    if (expr_range.end > source.size()) fatal_fault("expression range outside the source");
    std::string_view expr = source.substr(expr_range.start, expr_range.len());
    uint64_t total = uint64_t(lead.size()) + expr.size() + trail.size();
    if (total > 0xFFFFFFFFu) fatal_fault("debug interpolation text too long");
    std::string text;
    text.reserve(size_t(total));
    text += lead;
    text += expr;
    text += trail;
    // The range uses the lengths before comments were stripped, because it points into the source.
    // An expression at 10..14 with 2 leading and 1 trailing characters gives 8..15.
    uint64_t lead_len = dt.leading().size(), trail_len = dt.trailing().size();
    if (lead_len > expr_range.start || uint64_t(expr_range.end) + trail_len > 0xFFFFFFFFu)
        fatal_fault("debug interpolation text too long");
    TextRange r{uint32_t(expr_range.start - lead_len), uint32_t(expr_range.end + trail_len)};
    return {std::move(text), r};
}

TextRange definition_keyword_range(std::string_view source, TextRange stmt_range,
                                   const ThinNodeList<Decorator>& decorators, std::string_view keyword) {
    if (decorators.empty()) return stmt_range;
    // Searching after the last decorator's expression keeps a keyword inside a decorator, say in a
    // lambda's string, from matching. In "@deco\ndef f" the expression ends at 5, the keyword is
    // found 1 further on, and the range starts at 6.
    uint32_t from = decorators.back().expression.range().end;
    if (from > stmt_range.end || stmt_range.end > source.size()) return stmt_range;
    size_t at = source.substr(from, stmt_range.end - from).find(keyword);
    if (at == std::string_view::npos) return stmt_range;
    return {uint32_t(from + at), stmt_range.end};
}

}  // namespace dz::parser
