// Entry points of the parser: one parse of one text in one mode.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compiler/parser/ast.h"
#include "compiler/parser/errors.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/token.h"

namespace dz::parser {

struct ParseOptions {
    Mode mode = Mode::Module;
    uint8_t major = 3;
    uint8_t minor = 14;

    // Packed form: mode in the lowest byte, then major, then minor.
    uint32_t to_word() const { return uint32_t(mode) | (uint32_t(major) << 8) | (uint32_t(minor) << 16); }
    static ParseOptions from_word(uint32_t w) {
        return {Mode(w & 0xFF), uint8_t((w >> 8) & 0xFF), uint8_t((w >> 16) & 0xFF)};
    }
};

struct Parsed {
    std::vector<Token> tokens;  // every token, trivia included, without the final EndOfFile
    std::vector<ParseError> errors;
    std::vector<UnsupportedSyntax> unsupported_syntax;
    ast::Mod syntax;
};

// Parses the whole text; never fails (errors are in the result). The text
// is UTF-8; a leading byte-order mark is skipped, and invalid UTF-8 is
// reported as the first error.
Parsed parse_unchecked(std::string_view text, ParseOptions options);

struct ParseResult {
    std::optional<ParseError> error;  // the first error, when there is one
    Parsed parsed;                    // valid when there is no error
    bool ok() const { return !error.has_value(); }
};

// The parse or its first error.
ParseResult parse_source(std::string_view text, ParseOptions options);

// Parses one expression (mode Expression, target 3.10).
ParseResult parse_expression_source(std::string_view text);

}  // namespace dz::parser
