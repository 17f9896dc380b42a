// The syntax-error diagnostics layer around the core parser.
//
// The core parser accepts a few programs Python rejects and words its own
// failures in its own terms. This layer rejects those programs after a
// successful parse (text scans and a tree walk) and, when a parse fails,
// chooses the message and range Python gives by scanning the text and
// re-parsing small fragments. It never builds a tree of its own and raises
// nothing: every finding is a `Diagnostic` (unlocated) or a located verdict.
//
// It also holds the tree walks and text scans behind the compile-time
// syntax warnings (they only find; the driver issues the warnings) and the
// wording of core parser errors.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/parser/ast.h"
#include "compiler/parser/errors.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"
#include "compiler/parser/token.h"

namespace dz::diag {

// An unlocated syntax error: message, byte range, and the two end-of-input
// marks (a string literal, or a bracket / replacement field, still open when
// the input ends).
struct Diagnostic {
    std::string message;
    ast::TextRange range;
    bool open_literal = false;
    bool open_bracket = false;
};

// One-based line and one-based column in characters.
struct Position {
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const Position&) const = default;
};

// Line and character column of a byte offset: clamped to the text, moved
// back to the first byte of a character it falls inside.
Position offset_position(parser::SharedSource* source, uint32_t offset);
// The end of the line holding `offset`: its line, and its length in
// characters plus one.
Position line_end_position(parser::SharedSource* source, uint32_t offset);

// ---- after a successful parse ---------------------------------------------------------

// The scans of the accepted text, in order: leading U+FEFF, bracket nesting,
// f-string nesting, integer digit limit (0: off), call arguments, mapping
// rest target and `as` targets of `case`, `yield` after a comma,
// parenthesised star import. The first finding is returned.
std::optional<Diagnostic> scan_accepted_text(std::string_view text, const std::vector<parser::Token>& tokens,
                                             uint32_t digit_limit);

// The validation walk: a class base list made of one unparenthesised
// generator expression, and format specifiers nested three deep.
std::optional<Diagnostic> validate_tree(const ast::Mod& tree);

// "incomplete input" for a one-line text whose last token is a Dedent.
std::optional<Diagnostic> incomplete_input(std::string_view text);

// ---- after a failed parse -------------------------------------------------------------

enum class VerdictKind : uint8_t {
    KeepCore,           // the core error stands with its own locations
    KeepCoreRelocated,  // the core error's kind, at `start`/`end`
    Message,            // `diagnostic` at `start`/`end`
};
struct FailureVerdict {
    VerdictKind kind = VerdictKind::KeepCore;
    Diagnostic diagnostic;
    Position start, end;
};

// The failure analysis. `mode`: 0 "exec", 1 "eval", 2 "single".
FailureVerdict analyse_failure(const parser::ParseError& core, parser::SharedSource* source, uint8_t mode);

// The innermost bracket still open at the end of `text` (strings and
// comments skipped): its character and offset.
std::optional<std::pair<char, uint32_t>> find_unclosed_bracket(std::string_view text);

// ---- barry_as_FLUFL ------------------------------------------------------------------

struct BarryPrepass {
    bool found_not_equal = false;
    ast::TextRange not_equal_range;
    std::vector<ast::TextRange> ranges;
    std::string owned_text;
    bool rewritten = false;  // the text to parse is owned_text
};
BarryPrepass prepare_barry(std::string_view text, parser::ParseOptions options, bool barry_flag);
std::optional<Diagnostic> check_barry(const BarryPrepass& prepass, std::string_view text,
                                      const parser::ParseError* error);

// ---- wording -------------------------------------------------------------------------

// The message of a core parser error as Python words it (before the class
// rules of TabError and _IncompleteInputError). `start_line` is the line of the
// error start.
std::string core_error_message(const parser::ParseErrorType& error, uint32_t start_line);
// A message whose first character is lowered unless it is one of the texts
// that keep their capital.
std::string lower_first_letter(std::string message);

// PEP 263: the normalised encoding declared in the first two lines.
std::optional<std::string> find_coding_cookie(std::string_view bytes);
std::optional<std::string> coding_cookie_in_line(std::string_view line);

// ---- compile-time warnings -----------------------------------------------------------

// A warning finding: message, byte offset of its position, and for escape
// sequences the error form of the message.
struct WarningFinding {
    std::string message;
    std::optional<std::string> error_message;
    uint32_t offset = 0;
};
// Called for each finding; returning false stops the pass.
using WarningCallback = std::function<bool(const WarningFinding&)>;

// A number literal run into a keyword («1if x else y»), over the raw text.
void scan_number_literals(std::string_view text, const WarningCallback& warn);
// Invalid escape sequences: through the tree when the text parses, by a text
// scan otherwise.
void scan_invalid_escapes(std::string_view text, const WarningCallback& warn);
// The same two ways apart: over the tree parsed from `text` (its literals in
// the walk's order), and over the text alone for a text that does not parse.
void scan_invalid_escapes_in_tree(std::string_view text, const ast::Mod& tree, const WarningCallback& warn);
void scan_invalid_escapes_in_text(std::string_view text, const WarningCallback& warn);
// One-based line and character column; LF, CR LF and a lone CR end lines.
Position text_offset_position(std::string_view text, uint32_t offset);

// `return`, `break` or `continue` leaving a `finally` block. The callback gets
// the message and the statement's start offset.
void check_finally_control_flow(const ast::ThinNodeList<ast::Stmt>& body, const WarningCallback& warn);

}  // namespace dz::diag
