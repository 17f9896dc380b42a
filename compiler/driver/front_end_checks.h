// The checks the compile driver runs around the core parser: the
// `barry_as_FLUFL` pre-pass and post-check, the failure analysis, the
// blank-source and incomplete-input tests, the scans and validation walk
// after a successful parse, the single-statement check, and the two
// compile-time warning passes; plus the small location services they share.
//
// The checks themselves live in the diagnostics layer
// (compiler/parser/diagnostics); these entries locate what it finds. The
// warning passes are in compile_warnings.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/driver/compile_failure.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/diagnostics/diagnostics.h"
#include "compiler/parser/source.h"

namespace dz {

// The diagnostics layer's unlocated error.
using SyntaxDiagnostic = diag::Diagnostic;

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
// The end of the line starting at `pos` (its LF, CR LF or lone CR) and where
// the next line starts (npos after the last line). A lone CR ends a line as
// LF does, so line numbers agree with the parser's positions.
std::pair<size_t, size_t> source_line_bounds(std::string_view text, size_t pos);
// True when every line is blank or a comment once trimmed.
bool is_blank_or_comment_source(std::string_view text);

// ---- the diagnostics layer's entry points ------------------------------------------------

struct BarryPrepass {
    bool found_not_equal = false;
    ast::TextRange not_equal_range;
    std::vector<ast::TextRange> ranges;
    std::string owned_text;     // the rewritten text, when there is one
    std::string_view text;      // the text to parse (owned_text or the source)
};

// Decides the text to parse (`<>` rewritten when barry_as_FLUFL is in force).
BarryPrepass prepare_barry_source(std::string_view text, parser::ParseOptions options, bool barry_flag);
// `<>` without barry_as_FLUFL, `!=` with it.
std::optional<LocatedSyntaxError> check_barry_operators(const BarryPrepass& prepass,
                                                        const parser::ParseError* error,
                                                        parser::SharedSource* source);
// The failure analysis: the layer's message and range, or the core error.
LocatedSyntaxError diagnose_parse_failure(parser::ParseError error, parser::SharedSource* source,
                                          uint8_t compile_mode);
// "single" mode with dont-imply-dedent: "incomplete input".
std::optional<LocatedSyntaxError> check_incomplete_input(parser::SharedSource* source);
// The text scans after a successful parse.
std::optional<LocatedSyntaxError> scan_accepted_source(parser::SharedSource* source,
                                                       const std::vector<parser::Token>& tokens,
                                                       uint32_t digit_limit);
// The tree of a successful parse; tokens and error lists are dropped.
ast::Mod parse_output_take_tree(parser::ParseResult result);
// The validation walk over the tree.
std::optional<LocatedSyntaxError> validate_parsed_tree(const ast::Mod& tree, parser::SharedSource* source);
// "single" mode: more than one statement, or a one-line compound statement
// in a text without line ends.
std::optional<LocatedSyntaxError> check_single_statement(const ast::ThinNodeList<ast::Stmt>& body,
                                                         parser::SharedSource* source);

// ---- message wording --------------------------------------------------------------------

// The final message of a failure raised as `cls`: parser texts reworded into
// the standard ones, first letters lowered, then the class rules (TabError: "inconsistent use of tabs and
// spaces in indentation"; _IncompleteInputError: "incomplete input").
std::string failure_message(VirtualMachine& vm, const LocatedSyntaxError& e, ObjectHeader* cls);
std::string failure_message(VirtualMachine& vm, const CodegenError& e, ObjectHeader* cls);

// PEP 263: the normalised encoding declared in the first two lines.
std::optional<std::string> find_coding_cookie(std::string_view bytes);

}  // namespace dz
