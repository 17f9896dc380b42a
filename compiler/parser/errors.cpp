/*
 * Turns the parser's error records into the text shown to the user. Most functions use an
 * enumerator either as an index into a static table or as a switch case, so the tables and the
 * enums in the header must keep the same order. A lexical error enters through
 * parse_error_from_lexical, which wraps it in a ParseError; rendering that record later hands the
 * work back to the lexical renderer. Unsupported-syntax records take a separate path that joins a
 * phrase, an optional detail and a version. The tables are static and constant, so the functions
 * share no changing state.
 */
#include "compiler/parser/errors.h"

#include <fmt/format.h>

#include "runtime/support/fault.h"
#include "runtime/support/wtf8.h"

namespace dz::parser {

// The macro turns each entry of DZ_TOKEN_KINDS into its own name as a string, so the table follows
// that list without being edited by hand. The cast is a plain index, which is right only while
// TokenKind numbers its values from zero in the order of the list.
const char* token_kind_name(TokenKind k) {
    static const char* const names[] = {
#define DZ_X(K, d) #K,
        DZ_TOKEN_KINDS(DZ_X)
#undef DZ_X
    };
    return names[static_cast<int>(k)];
}

// Takes the second macro argument, the display text, where token_kind_name takes the identifier.
// The messages in ParseErrorType::render are built from this form.
const char* token_kind_display(TokenKind k) {
    static const char* const names[] = {
#define DZ_X(K, d) d,
        DZ_TOKEN_KINDS(DZ_X)
#undef DZ_X
    };
    return names[static_cast<int>(k)];
}

// The texts stand in the order of InterpolatedStringErrorType: SingleRbrace has the value 2 and so
// picks the third entry. They carry no "f-string" or "t-string" prefix, because both kinds of
// string share them and the callers add it.
const char* interpolated_string_error_text(InterpolatedStringErrorType t) {
    static const char* const texts[] = {
        "expecting `}`",
        "invalid conversion character",
        "single `}` is not allowed",
        "unterminated string",
        "unterminated triple-quoted string",
        "lambda expressions are not allowed without parentheses",
        "conversion type must come right after the exclamation mark",
        "newlines are not allowed in format specifiers when using single quotes",
    };
    return texts[static_cast<int>(t)];
}

const char* interpolated_string_kind_text(InterpolatedStringKind k) {
    return k == InterpolatedStringKind::FString ? "f-string" : "t-string";
}

// One of the two prefix bits must be set. FPrefix is tested first and so wins if both are. With
// neither bit the call ends in fatal_fault, and as no return follows it, the function relies on
// that call not coming back.
InterpolatedStringKind interpolated_string_kind_from_flags(uint16_t f) {
    if (f & TokenFlags::FPrefix) return InterpolatedStringKind::FString;
    if (f & TokenFlags::TPrefix) return InterpolatedStringKind::TString;
    fatal_fault("interpolated string kind of a plain token");
}

// The kind decides which field is read: character for UnexpectedCharacter, inner for the two
// string kinds, text for Other. The remaining kinds have a fixed message and ignore the fields.
std::string LexicalErrorType::render() const {
    switch (kind) {
        case LexicalErrorKind::UnexpectedString: return "Got unexpected string";
        case LexicalErrorKind::UnclosedQuote: return "missing closing quote in string literal";
        case LexicalErrorKind::UnexpectedUnicode: return "Got unexpected unicode";
        case LexicalErrorKind::MissingUnicodeLbrace: return "Missing `{` in Unicode escape sequence";
        case LexicalErrorKind::MissingUnicodeRbrace: return "Missing `}` in Unicode escape sequence";
        case LexicalErrorKind::UnindentMismatch: return "unindent does not match any outer indentation level";
        case LexicalErrorKind::UnexpectedCharacter: {
            std::string s = "Got unexpected token ";
            // character is held as a number, so it is appended through push_code_point; adding it
            // to the string directly would narrow it to a single char.
            push_code_point(s, character);
            return s;
        }
        // The prefix is added here because the inner text alone does not say which sort of string
        // was being read.
        case LexicalErrorKind::FStringLexError:
            return std::string("f-string: ") + interpolated_string_error_text(inner);
        case LexicalErrorKind::TStringLexError:
            return std::string("t-string: ") + interpolated_string_error_text(inner);
        case LexicalErrorKind::NonAsciiBytes: return "bytes can only contain ASCII literal characters";
        case LexicalErrorKind::LineContinuation: return "Expected a newline after line continuation character";
        case LexicalErrorKind::UnexpectedEof: return "unexpected EOF while parsing";
        case LexicalErrorKind::Other: return text;
        case LexicalErrorKind::TooDeepIndentation: return "too many levels of indentation";
    }
    // Each of the declared kinds returns inside the switch, so this is reached only by a value
    // outside the enum. Leaving out a default case lets a compiler warn when a new kind has no
    // message.
    return text;
}

// Fixed messages come straight from the switch. The kinds that carry data read only their own
// fields, so a record built with the wrong kind loses its data silently: a text stored under
// ExpectedExpression, for instance, is not shown.
std::string ParseErrorType::render() const {
    switch (kind) {
        case ParseErrorKind::OtherError:
        case ParseErrorKind::OtherStaticError: return text;
        case ParseErrorKind::ExpectedIndexOrSlice: return "Expected index or slice expression";
        case ParseErrorKind::EmptyGlobalNames: return "Global statement must have at least one name";
        case ParseErrorKind::EmptyNonlocalNames: return "Nonlocal statement must have at least one name";
        case ParseErrorKind::EmptyDeleteTargets: return "Delete statement must have at least one target";
        case ParseErrorKind::EmptyImportNames: return "Expected one or more symbol names after import";
        case ParseErrorKind::EmptyTypeParams: return "Type parameter list cannot be empty";
        case ParseErrorKind::UnparenthesizedNamedExpression: return "Unparenthesized named expression cannot be used here";
        case ParseErrorKind::UnparenthesizedTupleExpression: return "Unparenthesized tuple expression cannot be used here";
        case ParseErrorKind::UnparenthesizedGeneratorExpression: return "Unparenthesized generator expression cannot be used here";
        case ParseErrorKind::MisplacedLambda: return "Lambda expression cannot be used here";
        case ParseErrorKind::MisplacedYield: return "Yield expression cannot be used here";
        case ParseErrorKind::MisplacedStarred: return "Starred expression cannot be used here";
        case ParseErrorKind::MisplacedStarPattern: return "Star pattern cannot be used here";
        case ParseErrorKind::UnderscoreTarget: return "cannot use '_' as a target";
        case ParseErrorKind::ParamAfterVarKeyword: return "Parameter cannot follow var-keyword parameter";
        case ParseErrorKind::NonDefaultAfterDefault: return "Parameter without a default cannot follow a parameter with a default";
        case ParseErrorKind::StarParamWithDefault: return "Parameter with `*` or `**` cannot have default value";
        case ParseErrorKind::InvalidAssignmentTarget: return "Invalid assignment target";
        case ParseErrorKind::InvalidNamedTarget: return "Assignment expression target must be an identifier";
        case ParseErrorKind::InvalidAnnotatedTarget: return "Invalid annotated assignment target";
        case ParseErrorKind::InvalidAugmentedTarget: return "Invalid augmented assignment target";
        case ParseErrorKind::InvalidDeleteTarget: return "Invalid delete target";
        case ParseErrorKind::PositionalAfterKeyword: return "Positional argument cannot follow keyword argument";
        case ParseErrorKind::PositionalAfterKeywordUnpacking: return "Positional argument cannot follow keyword argument unpacking";
        case ParseErrorKind::IterableAfterKeywordUnpacking: return "Iterable argument unpacking cannot follow keyword argument unpacking";
        case ParseErrorKind::UnpackingInComprehension: return "Iterable unpacking cannot be used in a comprehension";
        case ParseErrorKind::SimpleStatementsOnOneLine: return "Simple statements must be separated by newlines or semicolons";
        case ParseErrorKind::CompoundAfterSimpleStatement: return "Compound statements are not allowed on the same line as simple statements";
        case ParseErrorKind::ExpectedKeywordParam: return "Expected one or more keyword parameter after `*` separator";
        case ParseErrorKind::ExpectedRealNumber: return "Expected a real number in complex literal pattern";
        case ParseErrorKind::ExpectedImaginaryNumber: return "Expected an imaginary number in complex literal pattern";
        case ParseErrorKind::ExpectedExpression: return "Expected an expression";
        // Both tokens are needed here; a field left at its default is shown as the display text of
        // TokenKind::Unknown.
        case ParseErrorKind::ExpectedToken:
            return fmt::format("Expected {}, found {}", token_kind_display(expected), token_kind_display(found));
        case ParseErrorKind::UnexpectedIndentation: return "Unexpected indentation";
        case ParseErrorKind::UnexpectedTokenAfterAsync:
            return fmt::format("Expected `def`, `with` or `for` to follow `async`, found {}", token_kind_display(found));
        case ParseErrorKind::EscapeCommandOutsideIpython: return "IPython escape commands are only allowed in `Mode::Ipython`";
        case ParseErrorKind::UnexpectedExpressionToken: return "Unexpected token at the end of an expression";
        case ParseErrorKind::FStringError: return std::string("f-string: ") + interpolated_string_error_text(inner);
        case ParseErrorKind::TStringError: return std::string("t-string: ") + interpolated_string_error_text(inner);
        // The lexical message is passed on unchanged, with nothing added to mark it as coming from
        // the lexer.
        case ParseErrorKind::Lexical: return lexical.render();
    }
    return text;
}

// The kind has to be set, since a fresh ParseErrorType is an OtherError and would render its own
// empty text instead of the lexical message. The parameter is taken by value so that the error,
// with the string inside it, can be moved; the range is carried over as it is.
ParseError parse_error_from_lexical(LexicalError e) {
    ParseError p;
    p.error.kind = ParseErrorKind::Lexical;
    p.error.lexical = std::move(e.error);
    p.range = e.range;
    return p;
}

// The entries follow the order of BlockClause, so Elif, with the value 2, gives "`elif` clause". A
// clause inserted in the middle of the enum needs its text at the same place here.
const char* block_clause_text(BlockClause c) {
    static const char* const texts[] = {
        "`if` statement", "`else` clause", "`elif` clause", "`for` statement",
        "`with` statement", "`class` definition", "`while` statement", "function definition",
        "`case` block", "`try` statement", "`except` clause", "`finally` clause",
    };
    return texts[static_cast<int>(c)];
}

// One row for each UnsupportedSyntaxKind, in enum order. Match is 0 and gives {10, false}, that
// is, added in 3.10. ParenthesizedKeywordArgumentName is 4 and gives {8, true}, the one row
// marking a construct that was taken away.
SyntaxVersion unsupported_syntax_version(UnsupportedSyntaxKind k) {
    static const SyntaxVersion table[] = {
        {10, false}, {8, false}, {11, false}, {9, false}, {8, true}, {8, false}, {9, false},
        {8, false}, {12, false}, {15, false}, {12, false}, {13, false}, {12, false}, {9, false},
        {11, false}, {11, false}, {15, false}, {9, false}, {14, false}, {14, false},
    };
    return table[static_cast<int>(k)];
}

// Builds the phrase, then the detail, then the version. The names table runs parallel to the
// version table above, so a new kind needs an entry at the same index in both. The sub field plays
// no part in the text.
std::string UnsupportedSyntax::render() const {
    static const char* const names[] = {
        "Cannot use `match` statement",
        "Cannot use named assignment expression (`:=`)",
        "Cannot use `except*`",
        "Cannot use unparenthesized assignment expression",
        "Cannot use parenthesized keyword argument name",
        "Cannot use iterable unpacking",
        "Cannot use relaxed decorator expressions",
        "Cannot use positional-only parameter separator",
        "Cannot use type parameter lists",
        "Cannot use `lazy` import statement",
        "Cannot use `type` alias statement",
        "Cannot set default type for a type parameter",
        "Cannot use f-string syntax",
        "Cannot use parentheses within a `with` statement",
        "Cannot use star expression in index",
        "Cannot use star annotation",
        "Cannot use iterable unpacking in a comprehension",
        "Cannot use iterable unpacking in `for` statements",
        "Multiple exception types must be parenthesized",
        "Cannot use t-strings",
    };
    SyntaxVersion v = unsupported_syntax_version(kind);
    std::string s = names[static_cast<int>(kind)];
    // The colon is written only when there is a detail, so that records without one do not end in
    // a bare ": ".
    if (!detail.empty()) s += ": " + detail;
    // For Walrus this appends " (added in Python 3.8)", and for ParenthesizedKeywordArgumentName "
    // (removed in Python 3.8)". fmt prints a uint8_t as a number, so minor needs no cast.
    s += fmt::format(" ({} in Python 3.{})", v.removed ? "removed" : "added", v.minor);
    return s;
}

}  // namespace dz::parser
