// What the diagnostics layer checks after a successful parse: the text
// scans, the validation walk and the incomplete-input test; plus the
// position services every part of the layer uses.
#include <algorithm>
#include <fmt/format.h>

#include "compiler/parser/diagnostics/diagnostics.h"
#include "compiler/parser/diagnostics/internal.h"
#include "compiler/parser/diagnostics/text.h"
#include "compiler/parser/diagnostics/tree_walk.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"

namespace dz::diag {

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Turns a byte offset into a line and a 1-based column counted in characters. An offset past the
// end is clamped to it, and one inside a multi-byte character is moved back to that character's
// first byte.
Position offset_position(parser::SharedSource* source, uint32_t offset) {
    auto [text, index] = parser::shared_source_line_index(source);
    const uint32_t len = static_cast<uint32_t>(text.size());
    offset = std::min(offset, len);
    while (offset > 0 && offset < len && is_continuation(static_cast<unsigned char>(text[offset]))) --offset;
    const auto& starts = index->line_starts;
    uint32_t line = parser::line_number_for_offset(starts.data(), starts.size(), offset);
    uint32_t start = parser::line_start_offset(*index, line, len);
    // Characters are counted by their first bytes, which holds for any byte
    // sequence, so an invalid text cannot upset it.
    uint32_t column = 1;
    // In "é=1" the '=' is at byte 2; of the two bytes before it only the first counts, so the
    // column is 2.
    for (uint32_t i = start; i < offset; ++i)
        if (!is_continuation(static_cast<unsigned char>(text[i]))) ++column;
    // A byte-order mark at the start of the text is not a column.
    if (line == 1 && parser::text_starts_with_bom(text) && offset >= 3) column -= 1;
    return {line, column};
}

// Finds the line that holds the offset, then the end of that line before its line break. The
// column comes from offset_position, so multi-byte characters and a byte-order mark are counted by
// the same rules.
Position line_end_position(parser::SharedSource* source, uint32_t offset) {
    auto [text, index] = parser::shared_source_line_index(source);
    const uint32_t len = static_cast<uint32_t>(text.size());
    offset = std::min(offset, len);
    const auto& starts = index->line_starts;
    uint32_t line = parser::line_number_for_offset(starts.data(), starts.size(), offset);
    uint32_t start = parser::line_start_offset(*index, line, len);
    uint32_t end = start;
    while (end < len && text[end] != '\n' && text[end] != '\r') ++end;
    Position p = offset_position(source, end);
    return {line, p.column};
}

std::vector<uint32_t> code_line_starts(Text t) {
    std::vector<uint32_t> out;
    out.push_back(0);
    walk_code(t, [&](uint32_t i) -> uint32_t {
        // A "\r\n" pair must yield one line start: in "a\r\nb" the '\r' at 1 is passed over and
        // the '\n' at 2 records 3. A lone '\r' ends a line by itself.
        if (t[i] == '\n' || (t[i] == '\r' && at(t, i + 1) != '\n')) out.push_back(i + 1);
        return i + 1;
    });
    return out;
}

// Stops on the line break, or at the text's size when the last line has none, so the result may
// not be a readable index.
uint32_t line_end_from(Text t, uint32_t i) {
    while (i < t.size() && t[i] != '\n' && t[i] != '\r') ++i;
    return i;
}

// A line that opens a `case` clause: its first word is `case`, and what
// follows is not an assignment to a name `case` («case = {**_}») or another
// use of the name. The clause has a top-level ':' with no top-level single
// '=' before it.
std::optional<uint32_t> case_clause_keyword(Text t, uint32_t line_start) {
    uint32_t i = skip_blanks(t, line_start);
    if (!word_at(t, i, "case")) return std::nullopt;
    uint32_t after = skip_blanks(t, i + 4);
    char next = static_cast<char>(at(t, after));
    // These characters right after the word show that `case` is used as a name, as in `case.x` or
    // `case, y`. An opening bracket is not among them, since `case (a, b):` is a real clause; such
    // lines are decided by the colon below.
    if (next == '=' || next == '.' || next == ':' || next == ',' || next == ';' || next == ')' || next == ']' ||
        next == '}' || next == '\n' || next == '\r' || after >= t.size())
        return std::nullopt;
    uint32_t end = line_end_from(t, after);
    std::optional<uint32_t> colon = find_top_level_colon(t, after, end);
    if (!colon) return std::nullopt;
    std::optional<uint32_t> eq = find_top_level_char(t, after, *colon, '=');
    while (eq) {
        char before = static_cast<char>(*eq > 0 ? t[*eq - 1] : 0);
        // The '=' characters of ==, !=, <= and >= do not count as assignment. For `case x if a ==
        // b:` the first '=' is followed by another and the second is preceded by one, so the line
        // is still a clause.
        bool single = at(t, *eq + 1) != '=' && before != '=' && before != '!' && before != '<' && before != '>';
        if (single) return std::nullopt;
        eq = find_top_level_char(t, *eq + 1, *colon, '=');
    }
    return i;
}

namespace {

std::optional<Diagnostic> diagnostic(std::string message, uint32_t start, uint32_t end) {
    Diagnostic d;
    d.message = std::move(message);
    d.range = {start, end};
    return d;
}

std::optional<Diagnostic> check_bracket_nesting(Text t) {
    uint32_t depth = 0;
    return first_in_code(t, [&](uint32_t i, std::optional<Diagnostic>& found) {
        if (is_open_bracket(t[i])) {
            // Tested before the increment, so 200 open brackets pass and the 201st is reported.
            if (depth >= 200) found = diagnostic("too many nested parentheses", i, i + 1);
            ++depth;
        } else if (is_close_bracket(t[i]) && depth > 0) {
            // The depth test above keeps an unmatched closing bracket from wrapping the unsigned
            // counter.
            --depth;
        }
        return !found;
    });
}

constexpr uint32_t kMaxFStringNesting = 149;

// d is the number of interpolated strings already around the range. The function calls itself on
// each such string's body with d + 1, so the limit also bounds its own recursion. At the outermost
// string d is 0; the 150th level is met with d at 149 and is reported.
std::optional<Diagnostic> fstring_nesting_in(Text t, uint32_t from, uint32_t to, uint32_t d) {
    std::optional<Diagnostic> found;
    walk_quotes(
        t, from, to,
        [&](uint32_t i) -> uint32_t {
            // A string without an interpolating prefix cannot nest anything, so it is stepped over
            // whole.
            if (!string_prefix_kind(t, i)) return skip_string_literal(t, i);
            if (d + 1 > kMaxFStringNesting) {
                found = diagnostic("too many nested f-strings or t-strings", i, i + 1);
                return UINT32_MAX;
            }
            std::optional<uint32_t> end = find_fstring_end(t, i);
            // An unterminated string is taken to run to the end of the text, so its body is still
            // searched.
            uint32_t e = end ? *end : static_cast<uint32_t>(t.size());
            Body b = literal_body(t, i, e);
            found = fstring_nesting_in(t, b.start, b.end, d + 1);
            // UINT32_MAX lies past any offset and ends the walk, keeping the innermost diagnostic;
            // otherwise the walk goes on after this string.
            return found ? UINT32_MAX : e;
        },
        d == 0);
    return found;
}

std::optional<Diagnostic> check_int_literal_digits(Text t, const std::vector<parser::Token>& tokens, uint32_t limit) {
    // A limit of zero turns the check off.
    if (limit == 0) return std::nullopt;
    for (const parser::Token& tok : tokens) {
        if (tok.kind != parser::TokenKind::Int) continue;
        Text s = t.substr(tok.start, tok.end - tok.start);
        // Binary, octal and hexadecimal literals are exempt, as they need no decimal conversion.
        if (s.size() >= 2 && s[0] == '0' && std::string_view("bBoOxX").find(s[1]) != Text::npos) continue;
        uint32_t count = 0;
        // Underscores are not digits, so 1_000 counts as 4. A count equal to the limit is
        // accepted.
        for (char c : s) count += is_digit(static_cast<unsigned char>(c));
        if (count > limit)
            return diagnostic(fmt::format("Exceeds the limit ({} digits) for integer string conversion: value has {} "
                                          "digits; use sys.set_int_max_str_digits() to increase the limit - Consider "
                                          "hexadecimal for huge integer literals to avoid decimal conversion limits.",
                                          limit, count),
                              tok.start, tok.start);
    }
    return std::nullopt;
}

}  // namespace

// Rejects `**_` right after an opening brace in a case clause. It works on one line at a time,
// from the keyword to the line's end, and relies on case_clause_keyword to leave out lines where
// `case` is a name.
std::optional<Diagnostic> check_mapping_rest_target(Text t, const std::vector<uint32_t>& lines) {
    for (uint32_t ls : lines) {
        std::optional<uint32_t> kw = case_clause_keyword(t, ls);
        if (!kw) continue;
        uint32_t end = line_end_from(t, *kw);
        for (uint32_t i = *kw + 4; i < end;) {
            char c = t[i];
            if (c == '#') break;
            if (is_quote(c)) {
                // Skipping the whole string keeps a brace or '#' inside it from being taken for
                // code.
                i = skip_any_string(t, i);
                continue;
            }
            if (c == '{') {
                uint32_t j = skip_blanks(t, i + 1);
                if (at(t, j) == '*' && at(t, j + 1) == '*') {
                    uint32_t s = skip_blanks(t, j + 2);
                    uint32_t e = identifier_end(t, s);
                    // The whole identifier is compared, so `{**_rest}` passes and `{**_}` is
                    // reported.
                    if (t.substr(s, e - s) == "_") return diagnostic("invalid syntax", s, e);
                }
            }
            ++i;
        }
    }
    return std::nullopt;
}

// Checks the target after a top-level `as` on a case line. A bare `_` gets its own message; other
// targets go to pattern_target_kind_error, which decides whether their form is an error.
std::optional<Diagnostic> check_case_as_targets(Text t, const std::vector<uint32_t>& lines) {
    for (uint32_t ls : lines) {
        std::optional<uint32_t> kw = case_clause_keyword(t, ls);
        if (!kw) continue;
        uint32_t end = line_end_from(t, *kw);
        std::optional<uint32_t> as = find_top_level_word(t, *kw + 4, end, "as");
        if (!as) continue;
        uint32_t s = skip_blanks(t, *as + 2);
        std::optional<uint32_t> colon = find_top_level_colon(t, s, end);
        std::optional<uint32_t> comma = find_top_level_char(t, s, end, ',');
        // The target ends at the colon or comma, whichever comes first, or at the line's end if
        // neither is found. In `case x as y , z:` the comma wins and the blank before it is
        // trimmed, leaving `y`.
        uint32_t e = std::min(colon.value_or(end), comma.value_or(end));
        while (e > s && is_blank(t[e - 1])) --e;
        Text target = t.substr(s, e - s);
        if (target == "_") return diagnostic("cannot use '_' as a target", s, e);
        if (auto r = pattern_target_kind_error(t, s, e)) return r;
    }
    return std::nullopt;
}

std::optional<Diagnostic> check_yield_after_comma(Text t) {
    return first_in_code(t, [&](uint32_t i, std::optional<Diagnostic>& found) {
        if (t[i] != ',') return true;
        uint32_t j = skip_blanks(t, i + 1);
        // Only a bare `yield` matches: in `a, (yield)` a bracket follows the comma, so nothing is
        // reported.
        if (word_at(t, j, "yield")) found = diagnostic("invalid syntax", j, j + 5);
        return !found;
    });
}

std::optional<Diagnostic> check_parenthesized_star_import(Text t) {
    const uint32_t n = static_cast<uint32_t>(t.size());
    std::optional<Diagnostic> found;
    walk_code(t, [&](uint32_t i) -> uint32_t {
        if (!word_at(t, i, "from")) return code_step(t, i);
        uint32_t j = i + 4;
        // Looks for the `import` belonging to this `from`. A line break, semicolon, quote or '#'
        // ends the search, so a `from` used otherwise, as in `yield from x`, does not pair up with
        // an import on a later line.
        while (j < n && t[j] != '\n' && t[j] != ';' && !word_at(t, j, "import")) {
            if (is_quote(t[j]) || t[j] == '#') break;
            ++j;
        }
        if (word_at(t, j, "import")) {
            uint32_t k = j + 6;
            while (k < n && (t[k] == ' ' || t[k] == '\t' || t[k] == '\r')) ++k;
            if (at(t, k) == '(') {
                // The search for '*' stays between the opening bracket and the first ')', line
                // break or semicolon, so a multiplication in a later statement is not reported.
                for (uint32_t m = k + 1; m < n && t[m] != ')' && t[m] != '\n' && t[m] != ';'; ++m) {
                    if (t[m] == '*') {
                        found = diagnostic("invalid syntax", m, m + 1);
                        return UINT32_MAX;
                    }
                }
            }
        }
        return i + 4;
    });
    return found;
}

// The first check to find something wins, so their order decides which message a text with several
// problems gets. The line starts are computed once, after the checks that do not need them, and
// shared by the two case checks.
std::optional<Diagnostic> scan_accepted_text(Text t, const std::vector<parser::Token>& tokens, uint32_t digit_limit) {
    if (parser::text_starts_with_bom(t)) return diagnostic("invalid non-printable character U+FEFF", 0, 0);
    if (auto r = check_bracket_nesting(t)) return r;
    if (auto r = fstring_nesting_in(t, 0, static_cast<uint32_t>(t.size()), 0)) return r;
    if (auto r = check_int_literal_digits(t, tokens, digit_limit)) return r;
    if (auto r = scan_call_arguments(t)) return r;
    std::vector<uint32_t> lines = code_line_starts(t);
    if (auto r = check_mapping_rest_target(t, lines)) return r;
    if (auto r = check_case_as_targets(t, lines)) return r;
    if (auto r = check_yield_after_comma(t)) return r;
    return check_parenthesized_star_import(t);
}

// ---- validation walk --------------------------------------------------------------------

namespace {

// Visitor for TreeWalk. stmt and expr return false exactly when they have recorded an error, and
// true for nodes that pass or are of no interest.
struct Validator {
    std::optional<Diagnostic> error;

    void record(const char* message, ast::TextRange r) {
        Diagnostic d;
        d.message = message;
        d.range = r;
        error = std::move(d);
    }

    // A format specifier nested three deep; returns true when recorded.
    bool spec_depth(const std::vector<ast::InterpolatedStringElement>& elements, uint32_t depth, const char* msg) {
        for (const ast::InterpolatedStringElement& el : elements) {
            if (el.kind != ast::InterpolatedStringElementKind::Interpolation) continue;
            const auto& spec = el.interpolation.format_spec;
            if (!spec) continue;
            // depth counts the specifiers around this one. In f"{a:{b:{c:d}}}" the specifier of a
            // is met at 0, that of b at 1 and that of c at 2, which is recorded; f"{a:{b:{c}}}"
            // passes, because c has no specifier.
            if (depth == 2) {
                record(msg, spec->range);
                return true;
            }
            if (spec_depth(spec->elements, depth + 1, msg)) return true;
        }
        return false;
    }

    // Rejects a class whose sole argument is a bare generator, as in `class C(x for x in y)`; with
    // its own brackets, `class C((x for x in y))`, it passes.
    bool stmt(const ast::Stmt& s) {
        if (s.kind != ast::StmtKind::ClassDef || !s.class_def.arguments) return true;
        const ast::Arguments& a = *s.class_def.arguments;
        if (a.args.size() != 1 || a.args[0].kind != ast::ExprKind::Generator) return true;
        const ast::ExprGenerator& g = a.args[0].generator;
        if (g.parenthesized) return true;
        // The range is that of the first comprehension clause, or of the whole argument when there
        // is no clause to point at.
        record("invalid syntax", g.generators.empty() ? a.args[0].range() : g.generators[0].range);
        return false;
    }

    bool expr(const ast::Expr& e) {
        if (e.kind == ast::ExprKind::FString) {
            // Plain string parts joined to an f-string have no specifiers and are left out.
            for (const ast::FStringPart& part : e.fstring.value.parts())
                if (part.kind == ast::FStringPartKind::FString &&
                    spec_depth(part.fstring.elements, 0, "f-string: expressions nested too deeply"))
                    return false;
        } else if (e.kind == ast::ExprKind::TString) {
            for (const ast::TString& part : e.tstring.value.parts())
                if (spec_depth(part.elements, 0, "t-string: expressions nested too deeply")) return false;
        }
        return true;
    }
};

}  // namespace

std::optional<Diagnostic> validate_tree(const ast::Mod& tree) {
    Validator v;
    TreeWalk<Validator> walk(v);
    if (tree.kind == ast::ModKind::Expression) {
        if (tree.expression.body) walk.expr(*tree.expression.body);
    } else {
        walk.stmts(tree.module.body);
    }
    // Empty when the walk recorded nothing, which means the tree passed.
    return std::move(v.error);
}

std::optional<Diagnostic> incomplete_input(Text t) {
    // Text with any line break is never called incomplete here.
    if (t.find_first_of("\n\r") != Text::npos) return std::nullopt;
    parser::Lexer lexer(t, parser::Mode::Module);
    // Starting from EndOfFile makes a text without tokens fall through to the no-diagnostic return
    // below.
    parser::TokenKind last = parser::TokenKind::EndOfFile;
    while (true) {
        parser::TokenKind k = lexer.next_token();
        if (k == parser::TokenKind::EndOfFile) break;
        last = k;
    }
    // Only a Dedent as the very last token before the end counts; the diagnostic is then an empty
    // range at the end of the text.
    if (last != parser::TokenKind::Dedent) return std::nullopt;
    const uint32_t n = static_cast<uint32_t>(t.size());
    return diagnostic("incomplete input", n, n);
}

}  // namespace dz::diag
