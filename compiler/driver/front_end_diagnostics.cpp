// The driver's entries into the diagnostics layer: each runs the layer's
// check and locates what it finds; and the final wording of failures.
#include "compiler/driver/front_end_checks.h"
#include "compiler/parser/diagnostics/diagnostics.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/vm.h"

namespace dz {

namespace {

// Lets the entries below forward a check's result directly: no finding stays empty, and a finding
// gains its file name and positions.
std::optional<LocatedSyntaxError> located(parser::SharedSource* source, std::optional<diag::Diagnostic> d) {
    if (!d) return std::nullopt;
    return locate_parse_error(source, std::move(*d));
}

SourcePosition position(diag::Position p) { return {p.line, p.column}; }

}  // namespace

BarryPrepass prepare_barry_source(std::string_view text, parser::ParseOptions options, bool barry_flag) {
    diag::BarryPrepass d = diag::prepare_barry(text, options, barry_flag);
    BarryPrepass p;
    p.found_not_equal = d.found_not_equal;
    p.not_equal_range = d.not_equal_range;
    p.ranges = std::move(d.ranges);
    p.owned_text = std::move(d.owned_text);
    // Without a rewrite the result views the caller's text, which must then outlive it.
    p.text = d.rewritten ? std::string_view(p.owned_text) : text;
    return p;
}

std::optional<LocatedSyntaxError> check_barry_operators(const BarryPrepass& prepass, const parser::ParseError* error,
                                                        parser::SharedSource* source) {
    // Only the findings of the pre-pass are copied back into the layer's type. The rewritten text
    // is left out, because the check is given the source text separately.
    diag::BarryPrepass d;
    d.found_not_equal = prepass.found_not_equal;
    d.not_equal_range = prepass.not_equal_range;
    d.ranges = prepass.ranges;
    return located(source, diag::check_barry(d, source->text, error));
}

LocatedSyntaxError diagnose_parse_failure(parser::ParseError error, parser::SharedSource* source,
                                          uint8_t compile_mode) {
    // The analysis has to see the error before the cases below move its message out.
    diag::FailureVerdict v = diag::analyse_failure(error, source, compile_mode);
    LocatedSyntaxError out;
    out.filename = source->name;
    // A Message verdict replaces the core error's text, range and positions. The other two keep
    // the core text and byte range and leave both open marks at their default of false.
    switch (v.kind) {
        case diag::VerdictKind::Message:
            out.error = parser::ParseErrorType::other(std::move(v.diagnostic.message));
            out.start = position(v.start);
            out.end = position(v.end);
            out.range = v.diagnostic.range;
            out.open_bracket = v.diagnostic.open_bracket;
            out.open_literal = v.diagnostic.open_literal;
            return out;
        case diag::VerdictKind::KeepCoreRelocated:
            out.error = std::move(error.error);
            // The positions come from the verdict while the byte range stays the core error's, so
            // the two need not describe the same place.
            out.start = position(v.start);
            out.end = position(v.end);
            out.range = error.range;
            return out;
        case diag::VerdictKind::KeepCore: break;
    }
    // Reached for KeepCore, where the verdict supplies no positions: they are computed from the
    // core range, with empty ranges and ends at a line start adjusted.
    auto [s, e] = error_range_location(source, error.range.start, error.range.end);
    out.error = std::move(error.error);
    out.start = s;
    out.end = e;
    out.range = error.range;
    return out;
}

std::optional<LocatedSyntaxError> check_incomplete_input(parser::SharedSource* source) {
    // Works on the text alone, so it needs neither tokens nor a tree.
    return located(source, diag::incomplete_input(source->text));
}

std::optional<LocatedSyntaxError> scan_accepted_source(parser::SharedSource* source,
                                                       const std::vector<parser::Token>& tokens, uint32_t digit_limit) {
    return located(source, diag::scan_accepted_text(source->text, tokens, digit_limit));
}

std::optional<LocatedSyntaxError> validate_parsed_tree(const ast::Mod& tree, parser::SharedSource* source) {
    // The walk itself reads only the tree; the source serves to turn the found range into
    // positions.
    return located(source, diag::validate_tree(tree));
}

namespace {

std::string class_message(VirtualMachine& vm, std::string msg, ObjectHeader* cls) {
    // Classes are compared by identity, so a subclass would keep its own message. For these two
    // classes the incoming text is discarded whatever it says.
    if (cls == vm.ctx->exc_TabError) return "inconsistent use of tabs and spaces in indentation";
    if (cls == vm.ctx->exc__IncompleteInputError) return "incomplete input";
    return msg;
}

}  // namespace

std::string failure_message(VirtualMachine& vm, const LocatedSyntaxError& e, ObjectHeader* cls) {
    // The start line is passed along with the error, so `start` must be filled in before the
    // message is asked for.
    return class_message(vm, diag::core_error_message(e.error, e.start.line), cls);
}

std::string failure_message(VirtualMachine& vm, const CodegenError& e, ObjectHeader* cls) {
    // The first letter is lowered before the class rules apply, so the fixed texts for TabError
    // and _IncompleteInputError come out exactly as written above.
    return class_message(vm, diag::lower_first_letter(codegen_error_message(e)), cls);
}

std::optional<std::string> find_coding_cookie(std::string_view bytes) { return diag::find_coding_cookie(bytes); }

}  // namespace dz
