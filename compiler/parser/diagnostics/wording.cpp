// The standard wording of core parser errors, and PEP 263 coding
// declarations.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/diagnostics.h"
#include "compiler/parser/diagnostics/text.h"

namespace dz::diag {

namespace {

// substr clamps to the end of s, so an s shorter than p simply compares unequal instead of being
// read out of range. An empty p matches every s.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Prefixes whose messages keep their leading capital; lower_first_letter compares against these.
// Many entries stop at "is" or "are" so that one entry covers whatever text follows, such as a
// version requirement.
const char* const kKeepCapital[] = {
    "Exceeds the limit ",
    "Did you mean ",
    "Invalid star expression",
    "Function parameters cannot be parenthesized",
    "Lambda expression parameters cannot be parenthesized",
    "Cannot have two type comments on def",
    "Variable annotation syntax is",
    "The '@' operator is",
    "Async functions are",
    "Async comprehensions are",
    "Async for loops are",
    "Async with statements are",
    "Exception groups are",
    "Positional-only parameters are",
    "Pattern matching is",
    "Type statement is",
    "Type parameter lists are",
    "Type parameter defaults are",
    "Assignment expressions are",
    "Await expressions are",
    "Underscores in numeric literals are",
    "Missing parentheses",
};

// Whole texts that core_error_message collapses to "invalid syntax". They are compared exactly,
// case included, so each ending needs its own entry: "Expected an expression" alone does not cover
// "Expected an expression or a ']'".
const char* const kInvalidSyntaxTexts[] = {
    "Expected a statement",
    "Expected an `elif` or `else` clause, or the end of the `if` statement.",
    "Expected an `except` or `finally` clause or the end of the `try` statement.",
    "The keyword is not allowed as a variable declaration name",
    "Expected an assignment target",
    "Expected a type parameter or the end of the type parameter list",
    "Expected an import name or a ')'",
    "Expected an import name",
    "Expected an expression or the end of the slice list",
    "Expected an expression or a ']'",
    "Expected an expression or a '}'",
    "Expected an expression or a ')'",
    "Expected an expression",
    "Expected a pattern or the end of the sequence pattern",
    "Expected a mapping pattern or the end of the mapping pattern",
    "Expected a pattern or a ')'",
    "Expected a delete target",
    "Expected a parameter or the end of the parameter list",
    "Expected an expression or the end of the with item list",
};

// Pairs of parser text and the wording to report instead. The left side is compared over its full
// length but without regard to ASCII case, so entries can be written in lower case even if the
// parser capitalises the first word. The right side is returned exactly as written here.
const char* const kOtherRewordings[][2] = {
    {"bytes literal cannot be mixed with non-bytes literals", "cannot mix bytes and nonbytes literals"},
    {"positional patterns cannot follow keyword patterns", "positional patterns follow keyword patterns"},
    {"boolean 'not' expression cannot be used here", "'not' after an operator must be parenthesized"},
    {"trailing comma not allowed", "trailing comma not allowed without surrounding parentheses"},
    {"multiple exception types must be parenthesized when using `as`",
     "multiple exception types must be parenthesized when using 'as'"},
    {"position-only parameter separator not allowed as first parameter", "at least one argument must precede /"},
    {"only one '/' separator allowed", "/ may appear only once"},
    {"'/' parameter must appear before '*' parameter", "/ must be ahead of *"},
    {"expected `except` or `finally` after `try` block", "expected 'except' or 'finally' block"},
    {"only one '*' parameter allowed", "* argument may appear only once"},
    {"cannot have both 'except' and 'except*' on the same 'try'",
     "cannot have both 'except' and 'except*' on the same 'try'"},
};

// Shared by the f-string and t-string cases, whether the error came from the parser or the lexer.
// The two unterminated kinds get a fixed text naming the literal kind; any other kind falls back
// to the rendered message the caller passes in already lowered.
std::string interpolated_message(const parser::ParseErrorType& e, bool tstring,
                                 parser::InterpolatedStringErrorType inner, std::string lowered) {
    using I = parser::InterpolatedStringErrorType;
    const char* kind = tstring ? "t-string" : "f-string";
    if (inner == I::UnterminatedString) return fmt::format("unterminated {} literal", kind);
    if (inner == I::UnterminatedTripleQuotedString) return fmt::format("unterminated triple-quoted {} literal", kind);
    (void)e;
    // Rendered messages quote code with backticks, while the wording here uses single quotes, so
    // each backtick is swapped in place.
    for (char& c : lowered)
        if (c == '`') c = '\'';
    return lowered;
}

}  // namespace

// Takes the message by value so that it can be edited and returned. "Expected x" becomes "expected
// x", while "Did you mean y" matches a kept prefix and comes back unchanged.
std::string lower_first_letter(std::string message) {
    for (const char* p : kKeepCapital)
        if (starts_with(message, p)) return message;
    // The emptiness test must come before message[0] is examined. Adding 32 maps ASCII capitals to
    // small letters ('E' is 69, 'e' is 101); anything else, including UTF-8 lead bytes, is left
    // alone.
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] = static_cast<char>(message[0] + 32);
    return message;
}

// Chooses the text by error kind: fixed strings for most cases, table lookups for free-form parser
// errors, and the lowered rendering for kinds without a case. start_line is used just for an
// unclosed quote, where it becomes the line number in the message.
std::string core_error_message(const parser::ParseErrorType& e, uint32_t start_line) {
    using K = parser::ParseErrorKind;
    using T = parser::TokenKind;
    using L = parser::LexicalErrorKind;
    switch (e.kind) {
        case K::OtherError:
        case K::OtherStaticError: {
            // Tested as a prefix, unlike the table below, so any text that continues after these
            // words is also reported as "invalid syntax".
            if (starts_with(e.text, "Expected an identifier")) return "invalid syntax";
            for (const char* s : kInvalidSyntaxTexts)
                if (e.text == s) return "invalid syntax";
            for (const auto& r : kOtherRewordings)
                if (ascii_iequal(e.text, r[0])) return r[1];
            return lower_first_letter(e.text);
        }
        case K::EmptyImportNames: return "Expected one or more names after 'import'";
        case K::EmptyTypeParams: return "Type parameter list cannot be empty";
        case K::UnparenthesizedGeneratorExpression: return "Generator expression must be parenthesized";
        case K::MisplacedStarred: return "invalid syntax";
        case K::MisplacedStarPattern: return "cannot use starred expression here";
        case K::ParamAfterVarKeyword: return "arguments cannot follow var-keyword argument";
        case K::NonDefaultAfterDefault: return "parameter without a default follows parameter with a default";
        case K::StarParamWithDefault: return "var-positional argument cannot have default value";
        case K::InvalidAnnotatedTarget: return "illegal target for annotation";
        case K::InvalidDeleteTarget: return "invalid syntax";
        case K::PositionalAfterKeyword: return "positional argument follows keyword argument";
        case K::PositionalAfterKeywordUnpacking: return "positional argument follows keyword argument unpacking";
        case K::IterableAfterKeywordUnpacking: return "iterable argument unpacking follows keyword argument unpacking";
        case K::SimpleStatementsOnOneLine:
        case K::CompoundAfterSimpleStatement: return "invalid syntax";
        case K::ExpectedKeywordParam: return "named arguments must follow bare *";
        case K::ExpectedExpression:
        case K::UnexpectedExpressionToken: return "invalid syntax";
        case K::ExpectedToken:
            // A missing else is named unless a colon was found in its place. For example, "x = a
            // if b" followed by a newline gives "expected 'else' after 'if' expression".
            if (e.expected == T::Else)
                return e.found == T::Colon ? "invalid syntax" : "expected 'else' after 'if' expression";
            // The colon is named when the line ended without one, as in "if x" and then a newline.
            // With another token in the way, as in "if x y:", the result is "invalid syntax".
            if (e.expected == T::Colon) return e.found == T::Newline ? "expected ':'" : "invalid syntax";
            if (e.expected == T::Lpar) return "expected '('";
            return "invalid syntax";
        // The rendered text is built before the call, so it is computed even when
        // interpolated_message returns one of its fixed strings.
        case K::FStringError: return interpolated_message(e, false, e.inner, lower_first_letter(e.render()));
        case K::TStringError: return interpolated_message(e, true, e.inner, lower_first_letter(e.render()));
        case K::Lexical:
            switch (e.lexical.kind) {
                case L::UnclosedQuote:
                    return fmt::format("unterminated string literal (detected at line {})", start_line);
                case L::UnexpectedCharacter: return "invalid syntax";
                case L::LineContinuation: return "unexpected character after line continuation character";
                case L::FStringLexError:
                    return interpolated_message(e, false, e.lexical.inner, lower_first_letter(e.render()));
                case L::TStringLexError:
                    return interpolated_message(e, true, e.lexical.inner, lower_first_letter(e.render()));
                // Leaves the inner switch; the break after it leaves the outer one, so other
                // lexical errors reach the rendered fallback at the end.
                default: break;
            }
            break;
        default: break;
    }
    return lower_first_letter(e.render());
}

// ---- coding declarations --------------------------------------------------------------

std::optional<std::string> coding_cookie_in_line(std::string_view line) {
    size_t hash = line.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    // The comment must be the first thing on the line. Any code before the '#' rules the line out,
    // so "x = 1  # coding: latin-1" declares nothing.
    for (size_t i = 0; i < hash; ++i) {
        char c = line[i];
        if (c != '\t' && c != '\f' && c != '\r' && c != ' ') return std::nullopt;
    }
    size_t pos = line.find("coding", hash);
    if (pos == std::string_view::npos) return std::nullopt;
    // Skips the six letters of "coding"; the next character must be ':' or '=' with no space
    // before it. Spaces and tabs after that separator are allowed.
    pos += 6;
    if (pos >= line.size() || (line[pos] != ':' && line[pos] != '=')) return std::nullopt;
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    size_t end = pos;
    auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    };
    while (end < line.size() && name_char(line[end])) ++end;
    if (end == pos) return std::nullopt;
    std::string run(line.substr(pos, end - pos));
    // Twelve characters are enough for the longest prefix tested below, "iso-latin-1-". The copy
    // is used for comparison only; run keeps the original spelling.
    std::string norm = run.substr(0, 12);
    for (char& c : norm) {
        if (c == '_')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    // Aliases fold to one name: "UTF_8" and "utf-8-sig" both give "utf-8". The hyphen in the
    // prefix test matters, because without it "iso-8859-15" would be taken for "iso-8859-1". Names
    // that match nothing return as written.
    if (norm == "utf-8" || starts_with(norm, "utf-8-")) return std::string("utf-8");
    for (const char* l : {"latin-1", "iso-8859-1", "iso-latin-1"})
        if (norm == l || starts_with(norm, std::string(l) + "-")) return std::string("iso-8859-1");
    return run;
}

std::optional<std::string> find_coding_cookie(std::string_view bytes) {
    size_t lf = bytes.find('\n');
    std::string_view first = bytes.substr(0, lf);
    // The UTF-8 byte order mark has to go before scanning, since its bytes would otherwise count
    // as code ahead of the '#'.
    if (starts_with(first, "\xEF\xBB\xBF")) first.remove_prefix(3);
    if (auto c = coding_cookie_in_line(first)) return c;
    if (lf == std::string_view::npos) return std::nullopt;
    size_t k = 0;
    while (k < first.size() && (first[k] == '\t' || first[k] == '\f' || first[k] == '\r' || first[k] == ' ')) ++k;
    // The second line counts if the first is blank or a comment, for example an interpreter line.
    // If the first line holds code, the search ends here.
    if (k < first.size() && first[k] != '#') return std::nullopt;
    std::string_view rest = bytes.substr(lf + 1);
    // When there is no second newline, find returns npos and substr takes all the remaining bytes.
    // A file ending at the first newline gives an empty line, which has no cookie.
    return coding_cookie_in_line(rest.substr(0, rest.find('\n')));
}

}  // namespace dz::diag
