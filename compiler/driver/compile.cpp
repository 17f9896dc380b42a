#include "compiler/driver/compile.h"

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile_warnings.h"
#include "compiler/driver/front_end_checks.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "vm/code/code_constants.h"

namespace dz {

namespace {

// Every CR LF becomes LF; a lone CR stays.
std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t cr = text.find("\r\n", pos);
        if (cr == std::string_view::npos) break;
        out.append(text.substr(pos, cr - pos));
        out.push_back('\n');
        pos = cr + 2;
    }
    out.append(text.substr(pos));
    return out;
}

struct SourceGuard {
    parser::SharedSource* s;
    ~SourceGuard() { parser::shared_source_release(s); }
};

// "single" mode given no code: an indentation error when some line is
// blanks or tabs only, otherwise "invalid syntax"; both at line 1, column 1.
LocatedSyntaxError blank_source_error(parser::SharedSource* source) {
    std::string_view text = source->text;
    bool indented_blank = false;
    size_t pos = 0;
    while (true) {
        auto [end, next] = source_line_bounds(text, pos);
        std::string_view line = text.substr(pos, end - pos);
        if (trim_ascii_whitespace(line).empty() && line.find_first_of(" \t") != std::string_view::npos)
            indented_blank = true;
        if (next == std::string_view::npos) break;
        pos = next;
    }
    LocatedSyntaxError e;
    e.filename = source->name;
    e.error = indented_blank ? parser::ParseErrorType::simple(parser::ParseErrorKind::UnexpectedIndentation)
                             : parser::ParseErrorType::other("invalid syntax");
    e.start = {1, 1};
    e.end = {1, 1};
    return e;
}

// A str source starting with U+FEFF: the character is not allowed there
// (the parser itself skips a byte-order mark).
LocatedSyntaxError leading_bom_error(parser::SharedSource* source) {
    LocatedSyntaxError e;
    e.filename = source->name;
    e.error = parser::ParseErrorType::other("invalid non-printable character U+FEFF");
    e.start = {1, 1};
    e.end = {1, 2};
    e.range = {0, 3};
    return e;
}

// The escape-sequence warnings, from the compile's one parse: over its tree
// when the text parsed, else over the raw text by the literal scan. A module
// whose text was rewritten for barry_as_FLUFL, or an expression that failed,
// takes the pass of its own (the module parse of the raw text decides
// between tree and scan there); both are rare and short.
std::optional<WarningRaisedError> escape_sequence_warnings(VirtualMachine& vm, std::string_view raw,
                                                           std::string_view text, std::string_view parsed_text,
                                                           const parser::ParseResult& parsed, parser::Mode mode,
                                                           std::string_view filename) {
    const bool own_text = parsed_text.data() == text.data() && parsed_text.size() == text.size();
    if (own_text && parsed.ok()) return escape_sequence_warnings_of_tree(vm, text, parsed.parsed.syntax, filename);
    if (own_text && mode == parser::Mode::Module) return escape_sequence_warnings_of_text(vm, raw, filename);
    return escape_sequence_warning_pass(vm, raw, filename);
}

// The longest text the parser takes (its positions are 32-bit offsets).
constexpr size_t kMaxSourceBytes = 0xFFFFFFF0u;

// The content end of the line holding `off` (before its line end).
uint32_t line_content_end(std::string_view text, uint32_t off) {
    size_t e = text.find('\n', off);
    if (e == std::string_view::npos) e = text.size();
    while (e > off && (text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
    return uint32_t(e);
}

// The syntax-tree road's check of the requested feature version: the first
// construct the version lacks, in the standard wording where there is one.
std::optional<LocatedSyntaxError> unsupported_syntax_error(const std::vector<parser::UnsupportedSyntax>& found,
                                                           parser::SharedSource* source,
                                                           const parser::ParseOptions& popts) {
    using K = parser::UnsupportedSyntaxKind;
    std::string_view text = source->text;
    for (const parser::UnsupportedSyntax& u : found) {
        const char* msg = nullptr;
        switch (u.kind) {
            case K::Match: msg = "Pattern matching is only supported in Python 3.10 and greater"; break;
            case K::Walrus: msg = "Assignment expressions are only supported in Python 3.8 and greater"; break;
            case K::ExceptStar: msg = "Exception groups are only supported in Python 3.11 and greater"; break;
            case K::PositionalOnlyParameter:
                msg = "Positional-only parameters are only supported in Python 3.8 and greater";
                break;
            case K::TypeParameterList: msg = "Type parameter lists are only supported in Python 3.12 and greater"; break;
            case K::TypeAliasStatement: msg = "Type statement is only supported in Python 3.12 and greater"; break;
            case K::TypeParamDefault:
                msg = "Type parameter defaults are only supported in Python 3.13 and greater";
                break;
            case K::UnparenthesizedExceptionTypes:
                msg = "except expressions without parentheses are only supported in Python 3.14 and greater";
                break;
            case K::TemplateStrings: msg = "t-strings are only supported in Python 3.14 and greater"; break;
            case K::ParenthesizedKeywordArgumentName:
            case K::LazyImportStatement: break;
            default: continue;
        }
        uint32_t p = u.range.end;
        std::string message;
        ast::TextRange range;
        if (msg) {
            message = msg;
            switch (u.kind) {
                case K::Match:
                case K::ExceptStar:
                case K::UnparenthesizedExceptionTypes: {
                    size_t nl = text.find('\n', u.range.start);
                    while (nl != std::string_view::npos && nl + 1 < text.size()) {
                        uint32_t ls = uint32_t(nl + 1);
                        uint32_t le = line_content_end(text, ls);
                        if (trim_ascii_whitespace(text.substr(ls, le - ls)).size()) {
                            p = le;
                            break;
                        }
                        nl = text.find('\n', ls);
                    }
                    break;
                }
                case K::TypeParameterList: {
                    size_t ls = text.rfind('\n', u.range.start ? u.range.start - 1 : 0);
                    ls = (ls == std::string_view::npos || u.range.start == 0) ? 0 : ls + 1;
                    uint32_t le = line_content_end(text, uint32_t(ls));
                    size_t b = text.substr(ls, le - ls).rfind(']');
                    if (b != std::string_view::npos) p = uint32_t(ls + b);
                    break;
                }
                case K::TypeAliasStatement: p = line_content_end(text, u.range.start); break;
                case K::TemplateStrings: {
                    uint32_t le = line_content_end(text, u.range.start);
                    p = le > 0 ? le - 1 : 0;
                    break;
                }
                default: break;
            }
            range = {p, p < text.size() ? p + 1 : p};
        } else {
            message = u.render();
            (void)popts;
            range = u.range;
        }
        LocatedSyntaxError e;
        e.filename = source->name;
        e.error = parser::ParseErrorType::other(message);
        auto [s, en] = source_range_locations(source, range.start, range.end);
        e.start = s;
        e.end = en;
        e.range = range;
        return e;
    }
    return std::nullopt;
}

// The line that holds `off`: its start and the end of its content.
std::pair<uint32_t, uint32_t> line_bounds_at(std::string_view text, uint32_t off) {
    size_t s = off > text.size() ? text.size() : off;
    while (s > 0 && text[s - 1] != '\n') --s;
    return {uint32_t(s), line_content_end(text, uint32_t(s))};
}

// The content end of the first line after the one holding `off` that has
// code (not blank, not only a comment); the text's end when there is none.
uint32_t next_code_line_end(std::string_view text, uint32_t off) {
    size_t nl = text.find('\n', off);
    while (nl != std::string_view::npos && nl + 1 <= text.size()) {
        uint32_t ls = uint32_t(nl + 1);
        uint32_t le = line_content_end(text, ls);
        std::string_view code = trim_ascii_whitespace(text.substr(ls, le - ls));
        if (!code.empty() && code[0] != '#') return le;
        nl = text.find('\n', ls);
    }
    return uint32_t(text.size());
}

// Whether the line holding `off` has non-blank code after its last ":".
bool inline_body(std::string_view text, uint32_t off) {
    auto [ls, le] = line_bounds_at(text, off);
    std::string_view line = text.substr(ls, le - ls);
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    size_t colon = line.rfind(':');
    return colon != std::string_view::npos && !trim_ascii_whitespace(line.substr(colon + 1)).empty();
}

LocatedSyntaxError feature_error(parser::SharedSource* source, std::string_view message, uint32_t start,
                                 uint32_t end) {
    LocatedSyntaxError e;
    e.filename = source->name;
    e.error = parser::ParseErrorType::other(std::string(message));
    auto [s, en] = source_range_locations(source, start, end);
    e.start = s;
    e.end = en;
    e.range = {start, end};
    return e;
}

// The checks for Python 3.4 and 3.5 (`minor` below 6), over the parse's
// tokens, so that text inside strings and comments never counts.
std::optional<LocatedSyntaxError> old_feature_scan(const std::vector<parser::Token>& tokens,
                                                   parser::SharedSource* source, uint8_t minor) {
    using T = parser::TokenKind;
    std::string_view text = source->text;
    auto at_line_end = [&](std::string_view msg, uint32_t off) {
        uint32_t le = line_bounds_at(text, off).second;
        return feature_error(source, msg, le, le < text.size() ? le + 1 : le);
    };
    std::optional<LocatedSyntaxError> recorded;
    bool line_start = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const parser::Token& t = tokens[i];
        if (parser::is_trivia(t.kind) || t.kind == T::Indent || t.kind == T::Dedent) continue;
        if (t.kind == T::Newline) {
            line_start = true;
            continue;
        }
        bool first = line_start;
        line_start = false;
        size_t j = i + 1;
        while (j < tokens.size() && parser::is_trivia(tokens[j].kind)) ++j;
        T next = j < tokens.size() ? tokens[j].kind : T::EndOfFile;
        if (minor < 5) {
            if (t.kind == T::Async && next == T::Def && !recorded) {
                const char* msg = "Async functions are only supported in Python 3.5 and greater";
                if (inline_body(text, t.start)) {
                    recorded = at_line_end(msg, t.start);
                } else {
                    uint32_t le = next_code_line_end(text, t.start);
                    recorded = feature_error(source, msg, le, le < text.size() ? le + 1 : le);
                }
                continue;
            }
            if (t.kind == T::Async && first && (next == T::For || next == T::With)) {
                const char* msg = next == T::For ? "Async for loops are only supported in Python 3.5 and greater"
                                                 : "Async with statements are only supported in Python 3.5 and greater";
                if (inline_body(text, t.start)) return at_line_end(msg, t.start);
                uint32_t le = next_code_line_end(text, t.start);
                return feature_error(source, msg, le, le < text.size() ? le + 1 : le);
            }
            if (t.kind == T::Await && first)
                return at_line_end("Await expressions are only supported in Python 3.5 and greater", t.start);
            if (t.kind == T::AtEqual)
                return feature_error(source, "The '@' operator is only supported in Python 3.5 and greater", t.start,
                                     t.end);
            if (t.kind == T::At && !first)
                return at_line_end("The '@' operator is only supported in Python 3.5 and greater", t.start);
        }
        if (t.kind == T::Async && !first && next == T::For) {
            uint32_t le = line_bounds_at(text, t.start).second;
            uint32_t p = le > line_bounds_at(text, t.start).first ? le - 1 : le;
            return feature_error(source, "Async comprehensions are only supported in Python 3.6 and greater", p,
                                 p < text.size() ? p + 1 : p);
        }
        if ((t.kind == T::Int || t.kind == T::Float || t.kind == T::Complex) &&
            text.substr(t.start, t.end - t.start).find('_') != std::string_view::npos)
            return feature_error(source, "Underscores in numeric literals are only supported in Python 3.6 and greater",
                                 t.start, t.end);
    }
    return recorded;
}

// The first annotated assignment of the statements, for Python 3.5 and older.
const ast::Stmt* first_annotated_assignment(const ast::ThinNodeList<ast::Stmt>& body) {
    for (const ast::Stmt& s : body) {
        const ast::Stmt* found = nullptr;
        auto in = [&](const ast::ThinNodeList<ast::Stmt>& b) {
            if (!found) found = first_annotated_assignment(b);
        };
        switch (s.kind) {
            case ast::StmtKind::AnnAssign: return &s;
            case ast::StmtKind::FunctionDef: in(s.function_def.body); break;
            case ast::StmtKind::ClassDef: in(s.class_def.body); break;
            case ast::StmtKind::For: in(s.for_.body); in(s.for_.orelse); break;
            case ast::StmtKind::While: in(s.while_.body); in(s.while_.orelse); break;
            case ast::StmtKind::If:
                in(s.if_.body);
                for (const ast::ElifElseClause& c : s.if_.elif_else_clauses) in(c.body);
                break;
            case ast::StmtKind::With: in(s.with.body); break;
            case ast::StmtKind::Match:
                for (const ast::MatchCase& c : s.match.cases) in(c.body);
                break;
            case ast::StmtKind::Try:
                in(s.try_.body);
                for (const ast::ExceptHandler& h : s.try_.handlers) in(h.body);
                in(s.try_.orelse);
                in(s.try_.finalbody);
                break;
            default: break;
        }
        if (found) return found;
    }
    return nullptr;
}

CompileResult fail(CompileFailure f) {
    CompileResult r;
    r.failure = std::move(f);
    return r;
}

}  // namespace

CompileResult compile_source(VirtualMachine& vm, std::string_view source, CompileMode mode,
                             std::string_view filename, const CompileOptions& options, SourceForm form) {
    std::string name(filename);
    if (source.size() > kMaxSourceBytes) {
        // Positions are 32-bit byte offsets: a longer text cannot be
        // compiled. The failure carries the exception to raise as it is.
        WarningRaisedError too_long;
        too_long.filename = std::move(name);
        too_long.exception = new_memory_error(vm).take();
        return fail(std::move(too_long));
    }
    if (form == SourceForm::Bytes && parser::text_starts_with_bom(source)) source.remove_prefix(3);

    if (auto w = number_literal_warning_scan(vm, source, name)) return fail(std::move(*w));

    parser::SharedSource* record = parser::shared_source_new(std::move(name), normalise_line_ends(source));
    SourceGuard guard{record};
    std::string_view text = record->text;
    if (form == SourceForm::Text && parser::text_starts_with_bom(text)) {
        // The escape-sequence warnings still come before the error.
        if (auto w = escape_sequence_warning_pass(vm, source, record->name)) return fail(std::move(*w));
        return fail(leading_bom_error(record));
    }

    // The parser's default feature level is the current language version.
    parser::ParseOptions popts;
    popts.mode = mode == CompileMode::Eval ? parser::Mode::Expression : parser::Mode::Module;
    popts.minor = options.feature_minor;
    BarryPrepass prepass = prepare_barry_source(text, popts, (options.flags & kFutureBarryAsBdfl) != 0);
    parser::ParseResult parsed = parser::parse_source(prepass.text, popts);
    if (auto w = escape_sequence_warnings(vm, source, text, prepass.text, parsed, popts.mode, record->name))
        return fail(std::move(*w));
    if (auto e = check_barry_operators(prepass, parsed.error ? &*parsed.error : nullptr, record))
        return fail(std::move(*e));
    if (options.tree_consumer && popts.minor < 6 && parsed.ok())
        if (auto e = old_feature_scan(parsed.parsed.tokens, record, popts.minor)) return fail(std::move(*e));
    if (parsed.error) return fail(diagnose_parse_failure(std::move(*parsed.error), record, uint8_t(mode)));

    if (mode == CompileMode::Single) {
        if (is_blank_or_comment_source(text)) return fail(blank_source_error(record));
        if (options.dont_imply_dedent)
            if (auto e = check_incomplete_input(record)) return fail(std::move(*e));
    }
    if (options.tree_consumer)
        if (auto e = unsupported_syntax_error(parsed.parsed.unsupported_syntax, record, popts)) return fail(std::move(*e));
    if (auto e = scan_accepted_source(record, parsed.parsed.tokens, options.digit_limit)) return fail(std::move(*e));
    if (options.comment_starts)
        for (const parser::Token& t : parsed.parsed.tokens)
            if (t.kind == parser::TokenKind::Comment) options.comment_starts->push_back(t.start);
    ast::Mod tree = parse_output_take_tree(std::move(parsed));
    if (auto e = validate_parsed_tree(tree, record)) return fail(std::move(*e));
    std::optional<LocatedSyntaxError> held;
    if (mode == CompileMode::Single && tree.kind == ast::ModKind::Module)
        held = check_single_statement(tree.module.body, record);
    if (options.tree_consumer) {
        if (held) return fail(std::move(*held));
        if (popts.minor < 6 && tree.kind == ast::ModKind::Module)
            if (const ast::Stmt* s = first_annotated_assignment(tree.module.body)) {
                uint32_t end = s->range().end;
                return fail(feature_error(record, "Variable annotation syntax is only supported in Python 3.6 and greater",
                                          end, end < text.size() ? end + 1 : end));
            }
        ObjResult r = options.tree_consumer(vm, std::move(tree), record, options.consumer_ctx);
        if (r.is_err()) {
            WarningRaisedError raised;
            raised.filename = record->name;
            raised.exception = r.take_err().take();
            return fail(std::move(raised));
        }
        CompileResult done;
        done.code = r.take();
        return done;
    }

    CompileWarningSink sink;
    sink.filename = record->name;
    sink.vm = &vm;
    sink.ops = &kCompileWarningSinkOps;
    // Control flow leaving a `finally` block warns before code generation.
    if (tree.kind == ast::ModKind::Module) warn_finally_control_flow(tree.module.body, text, sink);
    CodegenResult generated = sink.raised ? CodegenResult{} : compile_tree(std::move(tree), record, mode, options, sink);

    if (sink.raised) {
        // The code record, if any, cannot be converted yet and is never made.
        DZ_ASSERT(!generated.code);
        return fail(std::move(*sink.raised));
    }
    if (generated.error) return fail(std::move(*generated.error));
    if (held) return fail(std::move(*held));
    if (!generated.code) {
        CodegenError e;
        e.text = std::string(kCodegenUnavailableMessage);
        e.source_path = record->name;
        return fail(std::move(e));
    }
    // The record becomes the code object (constants, interned names).
    CompileResult done;
    done.code = make_code_object(vm, *generated.code);
    return done;
}

CompileResult compile_source_with_defaults(VirtualMachine& vm, std::string_view source, CompileMode mode,
                                           std::string_view filename, SourceForm form) {
    CompileOptions o;
    o.digit_limit = vm.int_max_str_digits;
    o.recursion_limit = vm.recursion_limit;
    // The optimisation level and the settings flag live in the interpreter
    // settings, which the lifecycle adds; until then both are 0.
    o.optimize = 0;
    o.settings_flag = 0;
    return compile_source(vm, source, mode, filename, o, form);
}

}  // namespace dz
