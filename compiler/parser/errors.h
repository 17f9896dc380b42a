// Parse and lexical error kinds and their messages.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/parser/ast.h"
#include "compiler/parser/token.h"

namespace dz::parser {

// The values index the table in interpolated_string_error_text, so their order is part of the
// contract. The enum serves both lexical and parse errors, for f-strings and t-strings alike.
enum class InterpolatedStringErrorType : uint8_t {
    ExpectedRbrace, InvalidConversion, SingleRbrace, UnterminatedString,
    UnterminatedTripleQuotedString, LambdaWithoutParentheses, ConversionNotAfterExclamation,
    NewlineInFormatSpec
};
const char* interpolated_string_error_text(InterpolatedStringErrorType t);

enum class InterpolatedStringKind : uint8_t { FString, TString };
const char* interpolated_string_kind_text(InterpolatedStringKind k);  // "f-string" / "t-string"
// Expects the flags of a token that has an f or t prefix; any other token ends in a fatal fault
// rather than a default kind.
InterpolatedStringKind interpolated_string_kind_from_flags(uint16_t token_flags);

// The renderer uses a switch, so the order is free, but a new kind needs its own case there or it
// falls through to the text field.
enum class LexicalErrorKind : uint8_t {
    UnexpectedString, UnclosedQuote, UnexpectedUnicode, MissingUnicodeLbrace,
    MissingUnicodeRbrace, UnindentMismatch, UnexpectedCharacter, FStringLexError,
    TStringLexError, NonAsciiBytes, LineContinuation, UnexpectedEof, Other, TooDeepIndentation
};

// A tagged record: kind says which of the other fields has meaning. A default-made value is Other
// with empty text, and so renders as an empty string.
struct LexicalErrorType {
    LexicalErrorKind kind = LexicalErrorKind::Other;
    uint32_t character = 0;                    // UnexpectedCharacter
    InterpolatedStringErrorType inner{};       // FStringLexError, TStringLexError
    std::string text;                          // Other
    std::string render() const;
};

struct LexicalError {
    LexicalErrorType error;
    ast::TextRange range;
};

// Rendered by a switch, so the order may change. OtherError and OtherStaticError render alike,
// both returning text.
enum class ParseErrorKind : uint8_t {
    OtherError, OtherStaticError, ExpectedIndexOrSlice, EmptyGlobalNames, EmptyNonlocalNames,
    EmptyDeleteTargets, EmptyImportNames, EmptyTypeParams, UnparenthesizedNamedExpression,
    UnparenthesizedTupleExpression, UnparenthesizedGeneratorExpression, MisplacedLambda,
    MisplacedYield, MisplacedStarred, MisplacedStarPattern, UnderscoreTarget,
    ParamAfterVarKeyword, NonDefaultAfterDefault, StarParamWithDefault, InvalidAssignmentTarget,
    InvalidNamedTarget, InvalidAnnotatedTarget, InvalidAugmentedTarget, InvalidDeleteTarget,
    PositionalAfterKeyword, PositionalAfterKeywordUnpacking, IterableAfterKeywordUnpacking,
    UnpackingInComprehension, SimpleStatementsOnOneLine, CompoundAfterSimpleStatement,
    ExpectedKeywordParam, ExpectedRealNumber, ExpectedImaginaryNumber, ExpectedExpression,
    ExpectedToken, UnexpectedIndentation, UnexpectedTokenAfterAsync, EscapeCommandOutsideIpython,
    UnexpectedExpressionToken, FStringError, TStringError, Lexical
};

// Works like LexicalErrorType, with kind selecting the fields that count. A lexical error is held
// whole, by value, so its own kind and data survive until rendering.
struct ParseErrorType {
    ParseErrorKind kind = ParseErrorKind::OtherError;
    std::string text;                       // OtherError, OtherStaticError
    TokenKind expected = TokenKind::Unknown;  // ExpectedToken
    TokenKind found = TokenKind::Unknown;     // ExpectedToken, UnexpectedTokenAfterAsync
    InterpolatedStringErrorType inner{};    // FStringError, TStringError
    LexicalErrorType lexical;               // Lexical

    // Meant for kinds with a fixed message. The data fields keep their defaults, so ExpectedToken
    // built this way would name Unknown on both sides.
    static ParseErrorType simple(ParseErrorKind k) { ParseErrorType t; t.kind = k; return t; }
    // The kind is left at its default, OtherError, which is what makes render return the text.
    static ParseErrorType other(std::string s) { ParseErrorType t; t.text = std::move(s); return t; }
    // Both arguments have the same type, so swapping them compiles and reverses the message: what
    // was wanted comes first, what was there second.
    static ParseErrorType expected_token(TokenKind expected, TokenKind found) {
        ParseErrorType t; t.kind = ParseErrorKind::ExpectedToken; t.expected = expected; t.found = found; return t;
    }
    std::string render() const;
};

// Only the data is stored; the message is built anew on each call to message().
struct ParseError {
    ParseErrorType error;
    ast::TextRange range;
    std::string message() const { return error.render(); }
};

ParseError parse_error_from_lexical(LexicalError e);

// The order must match the table in block_clause_text, which is indexed by value.
enum class BlockClause : uint8_t {
    If, Else, Elif, For, With, Class, While, FunctionDef, Case, Try, Except, Finally
};
const char* block_clause_text(BlockClause c);

// The unsupported-syntax records: constructs the configured target version lacks.
enum class UnsupportedSyntaxKind : uint8_t {
    // Two tables in errors.cpp are indexed by these values, one for versions and one for phrases.
    // Adding or moving a kind means changing both in step.
    Match, Walrus, ExceptStar, UnparenthesizedNamedExpr, ParenthesizedKeywordArgumentName,
    StarTuple, RelaxedDecorator, PositionalOnlyParameter, TypeParameterList, LazyImportStatement,
    TypeAliasStatement, TypeParamDefault, Pep701FString, ParenthesizedContextManager,
    StarExpressionInIndex, StarAnnotation, UnpackingInComprehension, UnpackedForTarget,
    UnparenthesizedExceptionTypes, TemplateStrings
};

// kind has no default and must be set by whoever makes the record. sub tells apart places that
// share a kind: for UnpackingInComprehension the expression parser passes 0 for a list, 1 for a
// set, 2 for a generator and 3 for a dict.
struct UnsupportedSyntax {
    UnsupportedSyntaxKind kind;
    uint8_t sub = 0;  // the variant within the kind
    ast::TextRange range;
    std::string detail;  // extra phrase (relaxed decorators, f-string checks)
    std::string render() const;
};

// Minimum minor version of Python 3 that has the construct, and whether the
// construct was removed at that version instead.
struct SyntaxVersion {
    uint8_t minor;
    // When true, minor is the first version without the construct instead of the first one with
    // it.
    bool removed;
};
SyntaxVersion unsupported_syntax_version(UnsupportedSyntaxKind k);

}  // namespace dz::parser
