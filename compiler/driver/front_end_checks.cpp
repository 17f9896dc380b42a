#include "compiler/driver/front_end_checks.h"

#include <algorithm>

#include "runtime/bootstrap/context.h"
#include "runtime/object/vm.h"

namespace dz {

namespace {

bool is_trim_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string_view trim_ascii_whitespace(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && is_trim_space(text[b])) ++b;
    while (e > b && is_trim_space(text[e - 1])) --e;
    return text.substr(b, e - b);
}

SourcePosition source_offset_location(parser::SharedSource* source, uint32_t offset) {
    auto [text, index] = parser::shared_source_line_index(source);
    const uint32_t len = static_cast<uint32_t>(text.size());
    offset = std::min(offset, len);
    while (offset > 0 && offset < len && is_continuation(static_cast<unsigned char>(text[offset]))) --offset;
    const auto& starts = index->line_starts;
    uint32_t line = parser::line_number_for_offset(starts.data(), starts.size(), offset);
    uint32_t start = parser::line_start_offset(*index, line, len);
    // Count characters by their first bytes; this holds for any byte
    // sequence, so an invalid text cannot upset it.
    uint32_t column = 1;
    for (uint32_t i = start; i < offset; ++i)
        if (!is_continuation(static_cast<unsigned char>(text[i]))) ++column;
    // A byte-order mark at the start of the text is not a column.
    if (line == 1 && parser::text_starts_with_bom(text) && offset >= 3) column -= 1;
    return {line, column};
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
        e = {s.line, s.column + 1};
    } else if (e.column == 1 && e.line > s.line) {
        // The range ends at a line start: point just after its last byte.
        SourcePosition before = source_offset_location(source, end - 1);
        e = {before.line, before.column + 1};
    }
    return {s, e};
}

bool is_blank_or_comment_source(std::string_view text) {
    size_t pos = 0;
    while (true) {
        size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        std::string_view t = trim_ascii_whitespace(line);
        if (!t.empty() && t[0] != '#') return false;
        if (lf == std::string_view::npos) return true;
        pos = lf + 1;
    }
}

// ---- the diagnostics layer's entry points (pass-throughs marked in the header) ----------

BarryPrepass prepare_barry_source(std::string_view text, parser::ParseOptions, bool) {
    BarryPrepass p;
    p.text = text;
    return p;
}

std::optional<LocatedSyntaxError> check_barry_operators(const BarryPrepass&, const parser::ParseError*,
                                                        parser::SharedSource*) {
    return std::nullopt;
}

LocatedSyntaxError diagnose_parse_failure(parser::ParseError error, parser::SharedSource* source, uint8_t) {
    LocatedSyntaxError out;
    auto [s, e] = error_range_location(source, error.range.start, error.range.end);
    out.filename = source->name;
    out.error = std::move(error.error);
    out.start = s;
    out.end = e;
    out.range = error.range;
    return out;
}

std::optional<LocatedSyntaxError> check_incomplete_input(parser::SharedSource*) { return std::nullopt; }

std::optional<LocatedSyntaxError> scan_accepted_source(parser::SharedSource*, const std::vector<parser::Token>&,
                                                       uint32_t) {
    return std::nullopt;
}

ast::Mod parse_output_take_tree(parser::ParseResult result) { return std::move(result.parsed.syntax); }

std::optional<LocatedSyntaxError> validate_parsed_tree(const ast::Mod&, parser::SharedSource*) {
    return std::nullopt;
}

std::optional<LocatedSyntaxError> check_single_statement(const ast::ThinNodeList<ast::Stmt>& body,
                                                         parser::SharedSource* source) {
    if (body.size() == 0) return std::nullopt;
    const ast::Stmt& first = body[0];
    ast::TextRange r = first.range();
    SourcePosition first_start = source_offset_location(source, r.start);
    SourcePosition first_end = source_offset_location(source, r.end);
    for (uint32_t i = 1; i < body.size(); ++i) {
        if (source_offset_location(source, body[i].range().start).line > first_start.line)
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
    if (compound && first_start.line == first_end.line &&
        source->text.find_first_of("\n\r") == std::string::npos)
        return locate_parse_error(source, {"invalid syntax", {r.start, r.start}});
    return std::nullopt;
}

// ---- compile-time warnings (pass-throughs) ------------------------------------------------

std::optional<WarningRaisedError> number_literal_warning_scan(VirtualMachine&, std::string_view, std::string_view) {
    return std::nullopt;
}

std::optional<WarningRaisedError> escape_sequence_warning_pass(VirtualMachine&, std::string_view, std::string_view) {
    return std::nullopt;
}

// ---- message wording (pass-through for the rewording) -----------------------------------

namespace {

std::string class_message(VirtualMachine& vm, std::string msg, ObjectHeader* cls) {
    if (cls == vm.ctx->exc_TabError) return "inconsistent use of tabs and spaces in indentation";
    if (cls == vm.ctx->exc__IncompleteInputError) return "incomplete input";
    return msg;
}

}  // namespace

std::string failure_message(VirtualMachine& vm, const LocatedSyntaxError& e, ObjectHeader* cls) {
    return class_message(vm, codegen_error_message(e), cls);
}

std::string failure_message(VirtualMachine& vm, const CodegenError& e, ObjectHeader* cls) {
    return class_message(vm, codegen_error_message(e), cls);
}

std::optional<std::string> find_coding_cookie(std::string_view) { return std::nullopt; }

}  // namespace dz
