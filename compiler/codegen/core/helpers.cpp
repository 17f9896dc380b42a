// Operations shared by the statement and definition generators: statement
// and expression lists, annotations, docstrings and the duplicate-parameter
// check.
#include <fmt/format.h>

#include "compiler/codegen/codegen.h"

namespace dz::codegen {

CompileStatus compile_statements(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body) {
    // Statements are compiled in list order, and the first failure ends the loop, so nothing is
    // emitted for those after it.
    for (const ast::Stmt& s : body) DZ_CG_TRY(compile_statement(c, s));
    return {};
}

CompileStatus compile_exprs(Compiler& c, std::span<const ast::Expr> exprs) {
    for (const ast::Expr& e : exprs) DZ_CG_TRY(compile_expression(c, e));
    return {};
}

CompileStatus compile_annotation(Compiler& c, const ast::Expr& annotation) {
    // With deferred annotations the expression is turned back into text and loaded as a string
    // constant. None of its own code is emitted, and in_annotation stays untouched.
    if (c.ctx.future_annotations) {
        std::string text;
        DZ_CG_TRY(unparse_annotation(c, annotation, text));
        emit_load_const(c, CompileConstant::of_str(std::move(text)));
        return {};
    }
    bool saved = c.ctx.in_annotation;
    c.ctx.in_annotation = true;
    // The status is kept in st instead of being returned at once, so that in_annotation gets its
    // old value back on the failing path too.
    CompileStatus st;
    if (annotation.kind == ast::ExprKind::Starred) {
        st = compile_expression(c, *annotation.starred.value);
        if (st.ok()) {
            RangeSaver keep(c);
            c.current_range = annotation.range();
            // A starred annotation such as *args: *Ts is unpacked into exactly one value, so it
            // leaves one stack entry like any other annotation.
            emit_arg(c, Opcode::UNPACK_SEQUENCE, 1);
        }
    } else {
        st = compile_expression(c, annotation);
    }
    c.ctx.in_annotation = saved;
    return st;
}

// ---- Docstrings ------------------------------------------------------------------

std::string clean_docstring(std::string_view text) {
    // Tabs to the next multiple of 8 columns; the column restarts after a
    // line end.
    std::string expanded;
    expanded.reserve(text.size());
    size_t column = 0;
    bool had_tab = false;
    for (char ch : text) {
        if (ch == '\t') {
            had_tab = true;
            // At column 3 a tab becomes 8 - 3 = 5 spaces, which leads to column 8; a tab at column
            // 8 gives a full 8.
            size_t n = 8 - column % 8;
            expanded.append(n, ' ');
            column += n;
        } else {
            expanded.push_back(ch);
            column = (ch == '\n' || ch == '\r') ? 0 : column + 1;
        }
    }
    // The lines below are views into src, so expanded has to stay alive and unchanged until out is
    // built.
    std::string_view src = had_tab ? std::string_view(expanded) : text;

    std::vector<std::string_view> lines;
    size_t pos = 0;
    // A text without a line end still gives one entry, so lines[0] exists even for an empty
    // docstring.
    while (true) {
        size_t nl = src.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(src.substr(pos));
            break;
        }
        lines.push_back(src.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The margin is the smallest indentation among the non-blank lines after the first. For lines
    // "Sum.", four spaces and "a", six spaces and "b", it is 4, and "b" keeps two spaces.
    uint32_t margin = UINT32_MAX;
    for (size_t i = 1; i < lines.size(); ++i)
        if (line_has_non_space(lines[i])) margin = std::min(margin, leading_space_count(lines[i]));
    if (margin == UINT32_MAX) margin = 0;
    auto is_ws = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v'; };
    // A margin of 0 is not enough for the shortcut: leading whitespace on the first line must
    // still be stripped.
    if (margin == 0 && (lines[0].empty() || !is_ws(lines[0][0]))) return std::string(src);

    std::string out;
    out.reserve(src.size());
    std::string_view first = lines[0];
    while (!first.empty() && is_ws(first[0])) first.remove_prefix(1);
    out.append(first);
    for (size_t i = 1; i < lines.size(); ++i) {
        out.push_back('\n');
        std::string_view l = lines[i];
        // A blank line may be shorter than the margin; the minimum keeps drop from reaching beyond
        // its own spaces.
        uint32_t drop = std::min(margin, leading_space_count(l));
        out.append(l.substr(drop));
    }
    return out;
}

namespace {

const std::string* docstring_text(const ast::Stmt& s) {
    if (s.kind != ast::StmtKind::Expr) return nullptr;
    const ast::Expr& v = *s.expr.value;
    // A string statement can be a literal node or a constant node; both count. The pointer refers
    // to the node's text, so it is used before the tree changes.
    if (v.kind == ast::ExprKind::StringLiteral) return &v.string_literal.value.text();
    if (v.kind == ast::ExprKind::Constant && v.constant.value->kind == ast::ConstantKind::Str)
        return &v.constant.value->text;
    return nullptr;
}

}  // namespace

DocstringSplit split_docstring(const ast::ThinNodeList<ast::Stmt>& body, uint8_t optimize) {
    DocstringSplit out;
    if (body.empty()) return out;
    const std::string* text = docstring_text(body[0]);
    if (!text) return out;
    // The statement is skipped even when optimize is 2 or more and the text is dropped; otherwise
    // it would be compiled as an ordinary expression.
    out.rest = 1;
    if (optimize < 2) out.docstring = clean_docstring(*text);
    return out;
}

// ---- Parameters --------------------------------------------------------------------

CompileStatus check_duplicate_params(Compiler& c, const ast::Parameters* params) {
    if (!params) return {};
    NameSet seen;
    auto check = [&](const ast::Parameter& p) -> CompileStatus {
        uint32_t before = seen.size();
        seen.insert(p.name.id);
        // Inserting a name already present leaves the size unchanged, which is how a repeat is
        // found. For def f(a, *a) the error lies on the second a.
        if (seen.size() == before)
            return compile_error_at(c, CompileErrorKind::SyntaxError, p.range,
                                    fmt::format("Duplicate parameter \"{}\"", p.name.id.view()));
        return {};
    };
    for (const ast::ParameterWithDefault& p : params->posonlyargs) DZ_CG_TRY(check(p.parameter));
    for (const ast::ParameterWithDefault& p : params->args) DZ_CG_TRY(check(p.parameter));
    if (params->vararg) DZ_CG_TRY(check(*params->vararg));
    for (const ast::ParameterWithDefault& p : params->kwonlyargs) DZ_CG_TRY(check(p.parameter));
    if (params->kwarg) DZ_CG_TRY(check(*params->kwarg));
    return {};
}

}  // namespace dz::codegen
