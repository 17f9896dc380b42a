// The standard wording of core parser errors and the PEP 263 reader.
#include <gtest/gtest.h>

#include "compiler/parser/diagnostics/diagnostics.h"

namespace dz::diag {
namespace {

using parser::ParseErrorKind;
using parser::ParseErrorType;
using parser::TokenKind;

// Compares two text helpers with fixed tables. The first turns a core parser error into the
// message shown to the user and is fed hand-built error values, so no source is parsed; the second
// finds the encoding named at the head of a file and gives it back in normal form. The two tests
// are independent of each other.
TEST(DiagWording, CoreErrorKinds) {
    using I = parser::InterpolatedStringErrorType;
    // The simple constructor sets only the kind. The detail that decides the wording of an
    // f-string or t-string error has to be filled in afterwards, and the helper below does the
    // same for lexical errors.
    auto fstring = [](ParseErrorKind k, I inner) {
        ParseErrorType t = ParseErrorType::simple(k);
        t.inner = inner;
        return t;
    };
    auto lexical = [](parser::LexicalErrorKind k) {
        ParseErrorType t = ParseErrorType::simple(ParseErrorKind::Lexical);
        t.lexical.kind = k;
        return t;
    };
    struct Case {
        ParseErrorType error;
        const char* message;
    };
    // The first token is the expected one, the second the one found, and both matter: a missing
    // ':' is named before a line end but becomes "invalid syntax" before a name. Free-form texts
    // are partly translated, partly reduced to "invalid syntax". The last row shows what happens
    // to an unknown one: its first letter is lowered and the rest kept, while the "Async
    // functions" text passes unchanged.
    const Case cases[] = {
        {ParseErrorType::simple(ParseErrorKind::ExpectedExpression), "invalid syntax"},
        {ParseErrorType::simple(ParseErrorKind::IterableAfterKeywordUnpacking),
         "iterable argument unpacking follows keyword argument unpacking"},
        {ParseErrorType::simple(ParseErrorKind::EmptyTypeParams), "Type parameter list cannot be empty"},
        {ParseErrorType::simple(ParseErrorKind::EmptyImportNames), "Expected one or more names after 'import'"},
        {ParseErrorType::simple(ParseErrorKind::MisplacedStarPattern), "cannot use starred expression here"},
        {ParseErrorType::expected_token(TokenKind::Else, TokenKind::Newline), "expected 'else' after 'if' expression"},
        {ParseErrorType::expected_token(TokenKind::Else, TokenKind::Colon), "invalid syntax"},
        {ParseErrorType::expected_token(TokenKind::Colon, TokenKind::Newline), "expected ':'"},
        {ParseErrorType::expected_token(TokenKind::Colon, TokenKind::Name), "invalid syntax"},
        {ParseErrorType::expected_token(TokenKind::Lpar, TokenKind::Name), "expected '('"},
        {ParseErrorType::expected_token(TokenKind::Rsqb, TokenKind::Name), "invalid syntax"},
        {fstring(ParseErrorKind::FStringError, I::ExpectedRbrace), "f-string: expecting '}'"},
        {fstring(ParseErrorKind::TStringError, I::UnterminatedTripleQuotedString),
         "unterminated triple-quoted t-string literal"},
        {fstring(ParseErrorKind::FStringError, I::UnterminatedString), "unterminated f-string literal"},
        {lexical(parser::LexicalErrorKind::UnclosedQuote), "unterminated string literal (detected at line 7)"},
        {lexical(parser::LexicalErrorKind::LineContinuation), "unexpected character after line continuation character"},
        {ParseErrorType::other("Expected an identifier, but found a keyword"), "invalid syntax"},
        {ParseErrorType::other("Expected an expression or a ')'"), "invalid syntax"},
        {ParseErrorType::other("Bytes literal cannot be mixed with non-bytes literals"),
         "cannot mix bytes and nonbytes literals"},
        {ParseErrorType::other("only one '/' separator allowed"), "/ may appear only once"},
        {ParseErrorType::other("Async functions are only available in Python 3.5+"),
         "Async functions are only available in Python 3.5+"},
        {ParseErrorType::other("Some other Text"), "some other Text"},
    };
    for (const Case& c : cases) EXPECT_EQ(core_error_message(c.error, 7), c.message) << c.error.render();
}

TEST(DiagWording, CodingDeclarations) {
    struct Case {
        const char* bytes;
        const char* expected;  // null: no declaration
    };
    // A declaration on the second line counts only if the first is blank or a comment, so the row
    // with `import os` gives none. Case and underscores are ignored for the Latin-1 and UTF-8
    // families, and a suffix after a hyphen is dropped: `iso-latin-1-x` becomes `iso-8859-1`.
    // `ISO-8859-15` merely begins like that name and comes back as written.
    const Case cases[] = {
        {"# -*- coding: Latin_1 -*-\nx = 1\n", "iso-8859-1"},
        {"#!/bin/sh\n# coding=utf-8-sig\n", "utf-8"},
        {"\xEF\xBB\xBF# coding: utf_8\n", "utf-8"},
        {"x = 1 # coding: latin-1\n", nullptr},
        {"# vim: set fileencoding=cp1252 :\n", "cp1252"},
        {"# coding: ISO-8859-15\n", "ISO-8859-15"},
        {"import os\n# coding: latin-1\n", nullptr},
        {"\n# coding: iso-latin-1-x\n", "iso-8859-1"},
        {"# coding latin-1\n", nullptr},
        {"# coding: \n", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> got = find_coding_cookie(c.bytes);
        if (!c.expected) {
            EXPECT_FALSE(got) << c.bytes;
        } else {
            // Compares the optional itself, so a missing result counts as unequal and is reported
            // without being dereferenced.
            EXPECT_EQ(got, std::string(c.expected)) << c.bytes;
        }
    }
}

}  // namespace
}  // namespace dz::diag
