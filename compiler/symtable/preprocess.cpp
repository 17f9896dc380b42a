#include "compiler/symtable/preprocess.h"

#include <cmath>
#include <string>

#include "compiler/symtable/expr_children.h"
#include "runtime/support/fault.h"

namespace dz {

using namespace ast;

namespace {

// Text of a string literal (the whole of an implicit concatenation) or of a
// program-built str constant.
const std::string* expr_string_value(const Expr& e) {
    if (e.kind == ExprKind::StringLiteral) return &e.string_literal.value.text();
    if (e.kind == ExprKind::Constant && e.constant.value.kind == ConstantKind::Str) return &e.constant.value.text;
    return nullptr;
}

bool is_docstring(const ThinNodeList<Stmt>& body) {
    return !body.empty() && body[0].kind == StmtKind::Expr && expr_string_value(*body[0].expr.value);
}

InterpolatedStringElement literal_element(std::string text, TextRange range) {
    InterpolatedStringElement el;
    el.kind = InterpolatedStringElementKind::Literal;
    el.literal.range = range;
    el.literal.value = std::move(text);
    return el;
}

Expr make_fstring(std::vector<InterpolatedStringElement> elements, TextRange range, NodeIndex index) {
    FStringPart part;
    part.kind = FStringPartKind::FString;
    part.fstring.range = range;
    part.fstring.node_index = index;
    part.fstring.elements = std::move(elements);
    ExprFString f;
    f.node_index = index;
    f.range = range;
    f.value = FStringValue::make_single(std::move(part));
    return Expr(std::move(f));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// '%'-formatting of a string literal with a tuple, as an f-string. Returns
// false (and builds nothing lasting) when the format is outside the few
// forms that translate exactly.
bool percent_to_fstring(Expr& e) {
    ExprBinOp& b = e.bin_op;
    const std::string* fmt_text = expr_string_value(*b.left);
    if (!fmt_text || b.right->kind != ExprKind::Tuple) return false;
    const std::vector<Expr>& elts = b.right->tuple.elts;
    for (const Expr& x : elts)
        if (x.kind == ExprKind::Starred) return false;

    const std::string& t = *fmt_text;
    const size_t n = t.size();
    std::vector<InterpolatedStringElement> out;
    size_t pos = 0, used = 0;
    for (;;) {
        std::string run;
        while (pos < n) {
            if (t[pos] == '%') {
                if (pos + 1 < n && t[pos + 1] == '%') {
                    run += '%';
                    pos += 2;
                    continue;
                }
                break;
            }
            run += t[pos++];
        }
        if (!run.empty()) out.push_back(literal_element(std::move(run), TextRange{}));
        if (pos == n) break;
        if (used == elts.size()) return false;
        const Expr& arg = elts[used++];
        ++pos;  // the '%'
        bool left = false;
        while (pos < n && (t[pos] == ' ' || t[pos] == '#' || t[pos] == '+' || t[pos] == '0' || t[pos] == '-')) {
            if (t[pos] == '-') left = true;
            ++pos;
        }
        std::string width, precision;
        bool has_precision = false;
        while (pos < n && is_digit(t[pos])) {
            if (width.size() == 2) return false;
            width += t[pos++];
        }
        if (pos < n && t[pos] == '.') {
            has_precision = true;
            ++pos;
            while (pos < n && is_digit(t[pos])) {
                if (precision.size() == 2) return false;
                precision += t[pos++];
            }
            if (precision.empty()) precision.push_back('0');
        }
        if (pos == n) return false;
        ConversionFlag conv;
        switch (t[pos]) {
            case 's': conv = ConversionFlag::Str; break;
            case 'r': conv = ConversionFlag::Repr; break;
            case 'a': conv = ConversionFlag::Ascii; break;
            default: return false;
        }
        ++pos;
        std::string spec;
        if (!left && !width.empty() && width.find_first_not_of('0') != std::string::npos) spec = ">" + width;
        if (left && !width.empty()) spec = width;
        if (has_precision) spec += "." + precision;

        InterpolatedStringElement el;
        el.kind = InterpolatedStringElementKind::Interpolation;
        InterpolatedElement& ie = el.interpolation;
        ie.expression = make_box<Expr>(arg);
        ie.conversion = conv;
        ie.range = arg.range();
        ie.node_index = arg.node_index();
        if (!spec.empty()) {
            auto fs = make_box<InterpolatedStringFormatSpec>();
            fs->elements.push_back(literal_element(std::move(spec), TextRange{}));
            ie.format_spec = std::move(fs);
        }
        out.push_back(std::move(el));
    }
    if (used != elts.size()) return false;
    TextRange range = e.range();
    NodeIndex index = e.node_index();
    e = make_fstring(std::move(out), range, index);
    return true;
}

Expr number_literal(Number value, TextRange range, NodeIndex index) {
    ExprNumberLiteral lit;
    lit.node_index = index;
    lit.range = range;
    lit.value = std::move(value);
    return Expr(std::move(lit));
}

// Folds «-literal» and «number ± complex» of a match pattern into one literal.
void fold_pattern_number(Expr& e) {
    if (e.kind == ExprKind::UnaryOp && e.unary_op.op == UnaryOperator::USub &&
        e.unary_op.operand->kind == ExprKind::NumberLiteral) {
        const Number& v = e.unary_op.operand->number_literal.value;
        Number folded;
        switch (v.kind) {
            case NumberKind::Complex: folded = Number::make_complex(-v.real, -v.imag); break;
            case NumberKind::Float: folded = Number::make_float(-v.real); break;
            case NumberKind::Int:
                if (v.int_value.is_big() || v.int_value.small != 0) return;
                folded = Number::make_int(Int::from_u64(0));
                break;
        }
        TextRange range = e.range();
        NodeIndex index = e.node_index();
        e = number_literal(std::move(folded), range, index);
        return;
    }
    if (e.kind != ExprKind::BinOp || (e.bin_op.op != Operator::Add && e.bin_op.op != Operator::Sub)) return;
    fold_pattern_number(*e.bin_op.left);
    const Expr& l = *e.bin_op.left;
    const Expr& r = *e.bin_op.right;
    if (l.kind != ExprKind::NumberLiteral || r.kind != ExprKind::NumberLiteral ||
        r.number_literal.value.kind != NumberKind::Complex)
        return;
    const Number& lv = l.number_literal.value;
    const Number& rv = r.number_literal.value;
    const bool add = e.bin_op.op == Operator::Add;
    double re, im;
    if (lv.kind == NumberKind::Complex) {
        re = add ? lv.real + rv.real : lv.real - rv.real;
        im = add ? lv.imag + rv.imag : lv.imag - rv.imag;
    } else {
        double x;
        if (lv.kind == NumberKind::Float) {
            x = lv.real;
        } else {
            if (lv.int_value.is_big() || lv.int_value.small >= (uint64_t(1) << 63)) return;
            x = double(lv.int_value.small);
        }
        re = add ? x + rv.real : x - rv.real;
        im = add ? rv.imag : -rv.imag;
    }
    TextRange range = e.range();
    NodeIndex index = e.node_index();
    e = number_literal(Number::make_complex(re, im), range, index);
}

// Native stack the pass keeps in reserve. A tree nested deeper than the
// depth limit or than the stack allows is left unrewritten below that depth
// and the walk reports itself incomplete; the symbol-table builder, which
// counts depth the same way, then fails with the nesting error.
constexpr size_t kStackReserve = 64 * 1024;

class Pass {
public:
    explicit Pass(const PreprocessOptions& o) : o_(o) {}

    bool complete() const { return complete_; }
    void expr(Expr& e) {
        if (!enter()) return;
        expr_impl(e);
        --depth_;
    }
    void stmt(Stmt& s) {
        if (!enter()) return;
        stmt_impl(s);
        --depth_;
    }
    void body(ThinNodeList<Stmt>& b);
    void stmts(ThinNodeList<Stmt>& b) {
        for (Stmt& s : b) stmt(s);
    }

private:
    void opt(const Box<Expr>& e) {
        if (e) expr(*e);
    }
    void annotation(const Box<Expr>& e) {
        if (!o_.annotations_deferred) opt(e);
    }
    void exprs(std::vector<Expr>& l) {
        for (Expr& e : l) expr(e);
    }
    void expr_impl(Expr& e);
    void stmt_impl(Stmt& s);
    void pattern(Pattern& p);
    void parameters(Parameters& p, bool annotations);
    void type_params(const Box<TypeParams>& tp);

    bool enter() {
        if (depth_ >= o_.depth_limit || stack_remaining() < kStackReserve) {
            complete_ = false;
            return false;
        }
        ++depth_;
        return true;
    }

    const PreprocessOptions& o_;
    uint32_t depth_ = 0;
    bool complete_ = true;
};

void Pass::expr_impl(Expr& e) {
    for_each_child_expr(e, [this](Expr& c) { expr(c); });

    if (e.kind == ExprKind::Call) {
        Arguments& a = e.call.arguments;
        if (a.args.size() == 1 && a.args[0].kind == ExprKind::Generator && !a.args[0].generator.parenthesized)
            a.args[0].generator.range = a.range;
    }
    if (!o_.rewrite) return;
    if (e.kind == ExprKind::Name && e.name.ctx == ExprContext::Load && e.name.id == std::string_view("__debug__")) {
        ExprBooleanLiteral lit;
        lit.node_index = e.name.node_index;
        lit.range = e.name.range;
        lit.value = o_.optimize == 0;
        e = Expr(std::move(lit));
        return;
    }
    if (e.kind == ExprKind::BinOp && e.bin_op.op == Operator::Mod) percent_to_fstring(e);
}

void Pass::parameters(Parameters& p, bool annotations) {
    for (ParameterWithDefault& d : p.posonlyargs) {
        opt(d.default_);
        if (annotations) annotation(d.parameter.annotation);
    }
    for (ParameterWithDefault& d : p.args) {
        opt(d.default_);
        if (annotations) annotation(d.parameter.annotation);
    }
    if (p.vararg && annotations) annotation(p.vararg->annotation);
    for (ParameterWithDefault& d : p.kwonlyargs) {
        opt(d.default_);
        if (annotations) annotation(d.parameter.annotation);
    }
    if (p.kwarg && annotations) annotation(p.kwarg->annotation);
}

void Pass::type_params(const Box<TypeParams>& tp) {
    if (!tp) return;
    for (TypeParam& p : tp->type_params) {
        switch (p.kind) {
            case TypeParamKind::TypeVar:
                opt(p.type_var.bound);
                opt(p.type_var.default_);
                break;
            case TypeParamKind::TypeVarTuple: opt(p.type_var_tuple.default_); break;
            case TypeParamKind::ParamSpec: opt(p.param_spec.default_); break;
        }
    }
}

void Pass::pattern(Pattern& p) {
    if (!enter()) return;
    {
        switch (p.kind) {
            case PatternKind::MatchValue:
                expr(*p.match_value.value);
                if (o_.rewrite) fold_pattern_number(*p.match_value.value);
                break;
            case PatternKind::MatchSingleton:
            case PatternKind::MatchStar: break;
            case PatternKind::MatchSequence:
                for (Pattern& q : p.match_sequence.patterns) pattern(q);
                break;
            case PatternKind::MatchOr:
                for (Pattern& q : p.match_or.patterns) pattern(q);
                break;
            case PatternKind::MatchMapping:
                for (Expr& k : p.match_mapping.keys) expr(k);
                for (Pattern& q : p.match_mapping.patterns) pattern(q);
                if (o_.rewrite)
                    for (Expr& k : p.match_mapping.keys) fold_pattern_number(k);
                break;
            case PatternKind::MatchClass:
                expr(*p.match_class.cls);
                for (Pattern& q : p.match_class.arguments.patterns) pattern(q);
                for (PatternKeyword& k : p.match_class.arguments.keywords) pattern(k.pattern);
                break;
            case PatternKind::MatchAs:
                if (p.match_as.pattern) pattern(*p.match_as.pattern);
                break;
        }
    }
    --depth_;
}

void Pass::stmt_impl(Stmt& s) {
    switch (s.kind) {
        case StmtKind::FunctionDef: {
            StmtFunctionDef& f = s.function_def;
            for (Decorator& d : f.decorator_list) expr(d.expression);
            type_params(f.type_params);
            if (f.parameters) parameters(*f.parameters, true);
            annotation(f.returns);
            body(f.body);
            break;
        }
        case StmtKind::ClassDef: {
            StmtClassDef& c = s.class_def;
            for (Decorator& d : c.decorator_list) expr(d.expression);
            type_params(c.type_params);
            if (c.arguments) {
                exprs(c.arguments->args);
                for (Keyword& k : c.arguments->keywords) expr(k.value);
            }
            body(c.body);
            break;
        }
        case StmtKind::Return: opt(s.return_.value); break;
        case StmtKind::Delete: exprs(s.delete_.targets); break;
        case StmtKind::TypeAlias:
            expr(*s.type_alias.name);
            type_params(s.type_alias.type_params);
            expr(*s.type_alias.value);
            break;
        case StmtKind::Assign:
            exprs(s.assign.targets);
            expr(*s.assign.value);
            break;
        case StmtKind::AugAssign:
            expr(*s.aug_assign.target);
            expr(*s.aug_assign.value);
            break;
        case StmtKind::AnnAssign:
            expr(*s.ann_assign.target);
            annotation(s.ann_assign.annotation);
            opt(s.ann_assign.value);
            break;
        case StmtKind::For:
            expr(*s.for_.target);
            expr(*s.for_.iter);
            stmts(s.for_.body);
            stmts(s.for_.orelse);
            break;
        case StmtKind::While:
            expr(*s.while_.test);
            stmts(s.while_.body);
            stmts(s.while_.orelse);
            break;
        case StmtKind::If:
            expr(*s.if_.test);
            stmts(s.if_.body);
            for (ElifElseClause& c : s.if_.elif_else_clauses) {
                if (c.test) expr(*c.test);
                stmts(c.body);
            }
            break;
        case StmtKind::With:
            for (WithItem& item : s.with.items) {
                expr(item.context_expr);
                opt(item.optional_vars);
            }
            stmts(s.with.body);
            break;
        case StmtKind::Match:
            expr(*s.match.subject);
            for (MatchCase& c : s.match.cases) {
                pattern(c.pattern);
                opt(c.guard);
                stmts(c.body);
            }
            break;
        case StmtKind::Raise:
            opt(s.raise.exc);
            opt(s.raise.cause);
            break;
        case StmtKind::Try:
            stmts(s.try_.body);
            for (ExceptHandler& h : s.try_.handlers) {
                opt(h.type_);
                stmts(h.body);
            }
            stmts(s.try_.orelse);
            stmts(s.try_.finalbody);
            break;
        case StmtKind::Assert:
            expr(*s.assert_.test);
            opt(s.assert_.msg);
            break;
        case StmtKind::Expr: expr(*s.expr.value); break;
        default: break;
    }
}

void Pass::body(ThinNodeList<Stmt>& b) {
    const bool had = is_docstring(b);
    bool removed = false;
    if (had && o_.optimize >= 2) {
        uint32_t start = b[0].expr.value->range().start;
        ThinNodeList<Stmt> rest;
        for (uint32_t i = 1; i < b.size(); ++i) rest.push_back(std::move(b[i]));
        b = std::move(rest);
        if (b.empty()) {
            StmtPass pass;
            pass.range = TextRange{start, start + 4};
            b.push_back(Stmt(std::move(pass)));
        }
        removed = true;
    }
    stmts(b);
    if ((removed || !had) && is_docstring(b)) {
        Expr& value = *b[0].expr.value;
        std::string text = *expr_string_value(value);
        TextRange range = value.range();
        std::vector<InterpolatedStringElement> elements;
        elements.push_back(literal_element(std::move(text), range));
        value = make_fstring(std::move(elements), range, NodeIndex{});
    }
}

}  // namespace

bool preprocess_expr(const PreprocessOptions& opts, Expr& e) {
    Pass p(opts);
    p.expr(e);
    return p.complete();
}

bool preprocess_stmt(const PreprocessOptions& opts, Stmt& s) {
    Pass p(opts);
    p.stmt(s);
    return p.complete();
}

bool preprocess_body(const PreprocessOptions& opts, ThinNodeList<Stmt>& body) {
    Pass p(opts);
    p.body(body);
    return p.complete();
}

bool preprocess_module(Mod& mod, uint8_t optimize, bool annotations_deferred, bool check_only,
                       uint32_t depth_limit) {
    PreprocessOptions o{annotations_deferred, !check_only, optimize, depth_limit};
    Pass p(o);
    if (mod.kind == ModKind::Module)
        p.body(mod.module.body);
    else
        p.expr(*mod.expression.body);
    return p.complete();
}

bool preprocess_stmts(ThinNodeList<Stmt>& body, uint8_t optimize, bool annotations_deferred, bool check_only,
                      uint32_t depth_limit) {
    PreprocessOptions o{annotations_deferred, !check_only, optimize, depth_limit};
    Pass p(o);
    p.stmts(body);
    return p.complete();
}

}  // namespace dz
