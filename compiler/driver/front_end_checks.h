// The checks the compile driver runs around the core parser: the
// `barry_as_FLUFL` pre-pass and post-check, the failure analysis, the
// blank-source and incomplete-input tests, the scans and validation walk
// after a successful parse, the single-statement check, and the two
// compile-time warning passes; plus the small location services they share.
//
// The syntax-error diagnostics layer and the compile-time warning passes are
// not written yet. The functions marked PASS-THROUGH below stand in for them
// with the layer's names and signatures: each lets the parse outcome through
// unchanged (no extra rejection, no rewording, no warning). The unmarked ones
// are complete.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/driver/compile_failure.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"

namespace dz {

// The diagnostics layer's unlocated error.
struct SyntaxDiagnostic {
    std::string message;
    ast::TextRange range;
    bool open_literal = false;
    bool open_bracket = false;
};

// ---- location services (complete) ----------------------------------------------------

// The text without leading and trailing tab, LF, form feed, CR and space.
std::string_view trim_ascii_whitespace(std::string_view text);
// Line and character column of a byte offset: clamped to the text, moved back
// to the first byte of a character it falls inside. Invalid UTF-8 counts one
// column per byte that is not a continuation byte.
SourcePosition source_offset_location(parser::SharedSource* source, uint32_t offset);
std::pair<SourcePosition, SourcePosition> source_range_locations(parser::SharedSource* source,
                                                                 uint32_t start, uint32_t end);
LocatedSyntaxError locate_parse_error(parser::SharedSource* source, SyntaxDiagnostic diagnostic);
// The locations of a kept core error: an end at column 1 of a later line
// moves to just after the byte before the end; an empty range gets an end
// column one past the start column.
std::pair<SourcePosition, SourcePosition> error_range_location(parser::SharedSource* source,
                                                               uint32_t start, uint32_t end);
// True when every line (split at LF) is blank or a comment once trimmed.
bool is_blank_or_comment_source(std::string_view text);

// ---- the diagnostics layer's entry points ------------------------------------------------

struct BarryPrepass {
    bool found_not_equal = false;
    ast::TextRange not_equal_range;
    std::vector<ast::TextRange> ranges;
    std::string owned_text;     // the rewritten text, when there is one
    std::string_view text;      // the text to parse (owned_text or the source)
};

// PASS-THROUGH: the text is parsed unchanged and nothing is recorded.
BarryPrepass prepare_barry_source(std::string_view text, parser::ParseOptions options, bool barry_flag);
// PASS-THROUGH: never reports.
std::optional<LocatedSyntaxError> check_barry_operators(const BarryPrepass& prepass,
                                                        const parser::ParseError* error,
                                                        parser::SharedSource* source);
// PASS-THROUGH for the failure analysis: the core error is always kept, with
// its own kind and the locations of `error_range_location`.
LocatedSyntaxError diagnose_parse_failure(parser::ParseError error, parser::SharedSource* source,
                                          uint8_t compile_mode);
// PASS-THROUGH: never reports.
std::optional<LocatedSyntaxError> check_incomplete_input(parser::SharedSource* source);
// PASS-THROUGH: never reports.
std::optional<LocatedSyntaxError> scan_accepted_source(parser::SharedSource* source,
                                                       const std::vector<parser::Token>& tokens,
                                                       uint32_t digit_limit);
// The tree of a successful parse; tokens and error lists are dropped.
ast::Mod parse_output_take_tree(parser::ParseResult result);
// PASS-THROUGH: never reports.
std::optional<LocatedSyntaxError> validate_parsed_tree(const ast::Mod& tree, parser::SharedSource* source);
// "single" mode: more than one statement, or a one-line compound statement
// in a text without line ends.
std::optional<LocatedSyntaxError> check_single_statement(const ast::ThinNodeList<ast::Stmt>& body,
                                                         parser::SharedSource* source);

// ---- compile-time warnings ----------------------------------------------------------------

// PASS-THROUGH: the number-literal scan («1if x else y»); issues nothing.
std::optional<WarningRaisedError> number_literal_warning_scan(VirtualMachine& vm, std::string_view text,
                                                              std::string_view filename);
// PASS-THROUGH: the invalid-escape-sequence pass; issues nothing.
std::optional<WarningRaisedError> escape_sequence_warning_pass(VirtualMachine& vm, std::string_view text,
                                                               std::string_view filename);

// ---- message wording --------------------------------------------------------------------

// The final message of a failure raised as `cls`. PASS-THROUGH for the
// rewording of parser texts into the standard ones: the failure's own message
// is kept; only the class rules apply (TabError: "inconsistent use of tabs and
// spaces in indentation"; _IncompleteInputError: "incomplete input").
std::string failure_message(VirtualMachine& vm, const LocatedSyntaxError& e, ObjectHeader* cls);
std::string failure_message(VirtualMachine& vm, const CodegenError& e, ObjectHeader* cls);

// PASS-THROUGH for the PEP 263 reader: reports no declaration, so files are
// read as UTF-8.
std::optional<std::string> find_coding_cookie(std::string_view bytes);

}  // namespace dz
