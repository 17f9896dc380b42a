// The lexer: UTF-8 source text to tokens, one per call, with indentation,
// bracket nesting and f-string / t-string modes. Errors are recorded in a
// list and lexing goes on.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "compiler/parser/errors.h"
#include "compiler/parser/token.h"

namespace dz::parser {

enum class Mode : uint8_t { Module = 0, Expression = 1, ParenthesizedExpression = 2, Ipython = 3 };

enum class LexerState : uint8_t { AfterNewline, AfterIndentation, AfterEqual, InLine };

struct Indentation {
    uint32_t column = 0;
    uint32_t character = 0;
};

struct InterpolatedStringContext {
    uint32_t nesting = 0;
    uint32_t format_spec_depth = 0;
    uint16_t flags = 0;
};

class Lexer {
public:
    Lexer(std::string_view source, Mode mode);

    TokenKind next_token();
    TokenKind next_non_trivia_kind();

    TokenKind current_kind() const { return kind_; }
    ast::TextRange current_range() const { return range_; }
    uint16_t current_flags() const { return flags_; }
    std::vector<LexicalError>& errors() { return errors_; }
    uint32_t nesting() const { return nesting_; }
    void set_nesting(uint32_t n) { nesting_ = n; }
    std::string_view source() const { return src_; }

    // Re-lexing support for the token source.
    void reset_to(uint32_t offset, LexerState state) {
        pos_ = offset;
        state_ = state;
    }
    // Turns the current token (an unclosed plain string) into the end of the
    // innermost f-string / t-string: `len` bytes from its start.
    void relex_as_interpolated_end(uint32_t len);
    // Turns the current token into a one-character name at its start.
    void relex_as_single_char_name();
    const std::vector<InterpolatedStringContext>& interpolated_strings() const { return fstrings_; }

    struct Checkpoint {
        uint32_t pos, token_start;
        TokenKind kind;
        ast::TextRange range;
        uint16_t flags;
        LexerState state;
        uint32_t nesting;
        bool pending_dedent;
        Indentation pending_indentation;
        std::vector<Indentation> indents;
        std::vector<InterpolatedStringContext> fstrings;
        size_t errors_len;
    };
    Checkpoint checkpoint() const;
    void rewind(Checkpoint&& c);

private:
    TokenKind lex_token();
    TokenKind error(LexicalErrorType e, ast::TextRange r);
    TokenKind error_kind(LexicalErrorKind k, ast::TextRange r) {
        LexicalErrorType e;
        e.kind = k;
        return error(std::move(e), r);
    }
    TokenKind interpolated_error(uint16_t flags, InterpolatedStringErrorType inner, ast::TextRange r);
    bool in_literal_part(const InterpolatedStringContext& c) const;
    bool in_format_spec(const InterpolatedStringContext& c) const;
    void end_format_spec();
    int lex_interpolated_middle(TokenKind& out);  // 1 token, 0 empty, -1 error token
    TokenKind lex_identifier_or_string(uint32_t first_cp);
    TokenKind lex_string(uint16_t flags);
    TokenKind lex_number(char first);
    bool lex_digits(int radix, bool& any, bool& nonzero);
    TokenKind lex_ipython_escape();
    TokenKind handle_indentation(Indentation ind);
    TokenKind dedent_one(Indentation ind);
    uint32_t decode_at(uint32_t pos, uint32_t& len) const;

    int peek(uint32_t ahead = 0) const {
        uint32_t p = pos_ + ahead;
        return p < src_.size() ? static_cast<unsigned char>(src_[p]) : -1;
    }

    std::string_view src_;
    uint32_t pos_ = 0;
    uint32_t token_start_ = 0;
    ast::TextRange range_;
    uint16_t flags_ = 0;
    TokenKind kind_ = TokenKind::EndOfFile;
    LexerState state_ = LexerState::AfterNewline;
    Mode mode_;
    uint32_t nesting_ = 0;
    bool pending_dedent_ = false;
    bool range_set_ = false;
    Indentation pending_indentation_;
    std::vector<Indentation> indents_;
    std::vector<InterpolatedStringContext> fstrings_;
    std::vector<LexicalError> errors_;
};

// Keyword kind of an ASCII name, or Name.
TokenKind keyword_kind(std::string_view text);

}  // namespace dz::parser
