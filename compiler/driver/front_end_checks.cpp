/*
 * Turns byte offsets into line and column positions, and uses them to build located errors and to
 * run two source checks. The range functions build on source_offset_location, and
 * locate_parse_error wraps a diagnostic's message with the positions of its range. The
 * blank-source check walks raw text line by line through source_line_bounds, without the shared
 * source. The single-statement check needs a parsed body together with the source it was parsed
 * from, since it compares the statements' offsets with that source's line index.
 */
#include "compiler/driver/front_end_checks.h"

#include <algorithm>

#include "runtime/bootstrap/context.h"
#include "runtime/object/vm.h"

namespace dz {

namespace {

// Vertical tab is not in this set, so a line holding one does not count as blank.
bool is_trim_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

std::string_view trim_ascii_whitespace(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && is_trim_space(text[b])) ++b;
    while (e > b && is_trim_space(text[e - 1])) --e;
    return text.substr(b, e - b);
}

SourcePosition source_offset_location(parser::SharedSource* source, uint32_t offset) {
    diag::Position p = diag::offset_position(source, offset);
    return {p.line, p.column};
}

std::pair<SourcePosition, SourcePosition> source_range_locations(parser::SharedSource* source,
                                                                 uint32_t start, uint32_t end) {
    SourcePosition s = source_offset_location(source, start);
    SourcePosition e = source_offset_location(source, end);
    return {s, e};
}

LocatedSyntaxError locate_parse_error(parser::SharedSource* source, SyntaxDiagnostic diagnostic) {
    LocatedSyntaxError out;
    auto [s, e] = source_range_locations(source, diagnostic.range.start, diagnostic.range.end);
    out.filename = source->name;
    // The message is moved out of the diagnostic, while the byte range is kept beside the
    // positions computed from it.
    out.error = parser::ParseErrorType::other(std::move(diagnostic.message));
    out.start = s;
    out.end = e;
    out.range = diagnostic.range;
    out.open_bracket = diagnostic.open_bracket;
    out.open_literal = diagnostic.open_literal;
    return out;
}

std::pair<SourcePosition, SourcePosition> error_range_location(parser::SharedSource* source,
                                                               uint32_t start, uint32_t end) {
    auto [s, e] = source_range_locations(source, start, end);
    if (start == end) {
        // An empty range at column 5 gets end column 6, so that it still covers one column.
        e = {s.line, s.column + 1};
    } else if (e.column == 1 && e.line > s.line) {
        // The range ends at a line start: point just after its last byte.
        SourcePosition before = source_offset_location(source, end - 1);
        e = {before.line, before.column + 1};
    }
    return {s, e};
}

std::pair<size_t, size_t> source_line_bounds(std::string_view text, size_t pos) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) return {text.size(), std::string_view::npos};
    // CR LF is tested before the single-byte case so that it does not count as two line ends:
    // "a\r\nb" from 0 gives end 1 and next 3.
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return {end, end + 2};
    return {end, end + 1};
}

bool is_blank_or_comment_source(std::string_view text) {
    size_t pos = 0;
    while (true) {
        auto [end, next] = source_line_bounds(text, pos);
        std::string_view t = trim_ascii_whitespace(text.substr(pos, end - pos));
        if (!t.empty() && t[0] != '#') return false;
        // A text ending in a line end yields one more, empty line at its very end, where the
        // search finds nothing and the loop stops. Empty text is therefore blank too.
        if (next == std::string_view::npos) return true;
        pos = next;
    }
}

ast::Mod parse_output_take_tree(parser::ParseResult result) { return std::move(result.parsed.syntax); }

std::optional<LocatedSyntaxError> check_single_statement(const ast::ThinNodeList<ast::Stmt>& body,
                                                         parser::SharedSource* source) {
    // An empty body has no first statement to read, so it passes before the access below.
    if (body.size() == 0) return std::nullopt;
    const ast::Stmt& first = body[0];
    ast::TextRange r = first.range();
    SourcePosition first_start = source_offset_location(source, r.start);
    SourcePosition first_end = source_offset_location(source, r.end);
    // Only the line of each later statement matters: one search of the line
    // index each, not a column count from the start of a long line.
    auto [text, index] = parser::shared_source_line_index(source);
    const std::vector<uint32_t>& starts = index->line_starts;
    for (uint32_t i = 1; i < body.size(); ++i) {
        // The offset is clamped to the text size before the line lookup.
        uint32_t start = std::min(body[i].range().start, static_cast<uint32_t>(text.size()));
        if (parser::line_number_for_offset(starts.data(), starts.size(), start) > first_start.line)
            return locate_parse_error(
                source, {"multiple statements found while compiling a single statement", {r.end, r.end}});
    }
    bool compound = false;
    switch (first.kind) {
        case ast::StmtKind::FunctionDef: case ast::StmtKind::ClassDef: case ast::StmtKind::For:
        case ast::StmtKind::While: case ast::StmtKind::If: case ast::StmtKind::With:
        case ast::StmtKind::Match: case ast::StmtKind::Try:
            compound = true;
            break;
        default:
            break;
    }
    // "if x: pass" without a line end is rejected at the statement's start, while the same text
    // followed by a line end passes. A single LF or CR anywhere in the text is enough.
    if (compound && first_start.line == first_end.line &&
        source->text.find_first_of("\n\r") == std::string::npos)
        return locate_parse_error(source, {"invalid syntax", {r.start, r.start}});
    return std::nullopt;
}

}  // namespace dz
