/*
 * Walks a syntax tree depth-first and rewrites nodes in place after their children, so a rewrite
 * sees operands that have already been rewritten. Each entry function makes one Pass, starts it at
 * the root and returns its complete flag, which turns false once enter refuses a node.
 * Children::expr, stmt and pattern are given the Pass itself to take the walk down to nested
 * nodes. The free functions ahead of Pass build replacement nodes and decide whether a node
 * qualifies. Docstrings are handled in Pass::body, around the walk of the statements.
 */
#include "compiler/symtable/preprocess.h"

#include <cmath>
#include <string>

#include "compiler/parser/walk_children.h"
#include "runtime/support/fault.h"

namespace dz {

using namespace ast;

namespace {

// Text of a string literal (the whole of an implicit concatenation) or of a
// program-built str constant.
const std::string* expr_string_value(const Expr& e) {
    // The pointer refers to text held by the tree, so copy the string before replacing the node.
    // Null means the expression is not a plain string.
    if (e.kind == ExprKind::StringLiteral) return &e.string_literal.value.text();
    if (e.kind == ExprKind::Constant && e.constant.value->kind == ConstantKind::Str) return &e.constant.value->text;
    return nullptr;
}

// Only the first statement counts. An f-string or a bytes literal there is no docstring, because
// expr_string_value returns null for it; Pass::body relies on this.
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
    // The caller must have checked that e is a BinOp with the Mod operator.
    ExprBinOp& b = e.bin_op;
    const std::string* fmt_text = expr_string_value(*b.left);
    if (!fmt_text || b.right->kind != ExprKind::Tuple) return false;
    const std::vector<Expr>& elts = b.right->tuple.elts;
    // A starred element stands for an unknown number of values, so conversions could not be paired
    // with arguments.
    for (const Expr& x : elts)
        if (x.kind == ExprKind::Starred) return false;

    const std::string& t = *fmt_text;
    const size_t n = t.size();
    std::vector<InterpolatedStringElement> out;
    size_t pos = 0, used = 0;
    // Each turn takes one run of literal text and then one conversion. For "a%%b%-5s" with (x,),
    // the run is "a%b" and the conversion becomes {x!s:5}; the next turn finds an empty run and
    // the end of the text.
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
        // Too few arguments: the expression stays as it is, so the error is raised at run time.
        if (used == elts.size()) return false;
        const Expr& arg = elts[used++];
        ++pos;  // the '%'
        bool left = false;
        // For s, r and a conversions only '-' changes the result, so the other flags are read and
        // dropped. In "%05s" the 0 is taken here as a flag and the width is 5.
        while (pos < n && (t[pos] == ' ' || t[pos] == '#' || t[pos] == '+' || t[pos] == '0' || t[pos] == '-')) {
            if (t[pos] == '-') left = true;
            ++pos;
        }
        std::string width, precision;
        bool has_precision = false;
        while (pos < n && is_digit(t[pos])) {
            // A third digit gives up, so "%99s" is translated and "%100s" is left alone.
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
            // A dot without digits means precision zero: "%.s" becomes ".0".
            if (precision.empty()) precision.push_back('0');
        }
        // The text ended inside a conversion, as in "%5".
        if (pos == n) return false;
        ConversionFlag conv;
        switch (t[pos]) {
            case 's': conv = ConversionFlag::Str; break;
            case 'r': conv = ConversionFlag::Repr; break;
            case 'a': conv = ConversionFlag::Ascii; break;
            // Everything else ends here, including "%d" and the mapping form "%(name)s", whose '('
            // is neither a flag nor a digit.
            default: return false;
        }
        ++pos;
        std::string spec;
        // Strings are padded on the left by '%' but on the right by a format specification, hence
        // the explicit '>'. "%5s" gives ">5", "%-5s" gives "5", and "%-5.3s" gives "5.3".
        if (!left && !width.empty() && width.find_first_not_of('0') != std::string::npos) spec = ">" + width;
        if (left && !width.empty()) spec = width;
        if (has_precision) spec += "." + precision;

        InterpolatedStringElement el;
        el.kind = InterpolatedStringElementKind::Interpolation;
        InterpolatedElement& ie = el.interpolation;
        // The argument is copied, not moved, because a later conversion may still return false and
        // e must then be whole.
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
    // Left-over arguments are a run-time error too, so the expression is kept.
    if (used != elts.size()) return false;
    // Read before the assignment, which destroys the operands that b, elts and fmt_text refer to.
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
            // Both parts change sign, so -2j becomes a complex with real part -0.0 and imaginary
            // part -2.0.
            case NumberKind::Complex: folded = Number::make_complex(-v.real, -v.imag); break;
            case NumberKind::Float: folded = Number::make_float(-v.real); break;
            case NumberKind::Int:
                // Of the integers only zero folds, to a plain 0. Any other keeps its unary minus
                // node.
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
    // The left side folds first, so `-1.5 + 2j` becomes a literal -1.5 plus 2j and then one
    // complex literal. That inner fold stays even if the outer node is not folded.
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
            // Integers of 2^63 and above leave the node unfolded; smaller ones are converted to
            // double, which rounds beyond 2^53.
            if (lv.int_value.is_big() || lv.int_value.small >= (uint64_t(1) << 63)) return;
            x = double(lv.int_value.small);
        }
        re = add ? x + rv.real : x - rv.real;
        // Negating instead of subtracting from 0.0 keeps the sign of zero: `3 - 0j` gets the
        // imaginary part -0.0.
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

// State of one walk. Each successful enter is paired with one decrement of depth_, so a method
// that returns early after entering would shrink the limit for the rest of the tree.
class Pass {
    using Children = ast::Children<false>;

public:
    explicit Pass(const PreprocessOptions& o) : o_(o) {}

    bool complete() const { return complete_; }
    void expr(Expr& e) {
        if (!enter()) return;
        // Children go first: in `"%s" % (__debug__,)` the name is already a boolean literal when
        // the formatting is turned into an f-string, which copies it.
        Children::expr(*this, e);
        rewrite_expr(e);
        --depth_;
    }
    void stmt(Stmt& s) {
        if (!enter()) return;
        Children::stmt(*this, s);
        --depth_;
    }
    void pattern(Pattern& p) {
        if (!enter()) return;
        Children::pattern(*this, p);
        // Folding depends on the rewrite option, while the walk itself does not.
        if (o_.rewrite) fold_pattern_numbers(p);
        --depth_;
    }
    void annotation(Expr& e) {
        // Deferred annotations are neither walked nor rewritten, and skipping them does not count
        // as incomplete.
        if (!o_.annotations_deferred) expr(e);
    }
    void body(ThinNodeList<Stmt>& b);
    void stmts(ThinNodeList<Stmt>& b) {
        for (Stmt& s : b) stmt(s);
    }

private:
    void rewrite_expr(Expr& e);
    void fold_pattern_numbers(Pattern& p);

    bool enter() {
        // With a limit of 2, two nested nodes are entered and a third is refused. The flag is not
        // set back, but siblings at lesser depth are still walked.
        if (depth_ >= o_.depth_limit || stack_remaining() < kStackReserve) {
            complete_ = false;
            return false;
        }
        ++depth_;
        return true;
    }

    // Held by reference, so the options must outlive the Pass.
    const PreprocessOptions& o_;
    uint32_t depth_ = 0;
    bool complete_ = true;
};

// After the children: a call's only generator argument takes the call's
// parentheses, then the rewrites.
void Pass::rewrite_expr(Expr& e) {
    // This runs even when rewrite is off. In `f(x for x in y)` the generator's range becomes that
    // of the argument list; a generator with its own parentheses keeps its range.
    if (e.kind == ExprKind::Call) {
        Arguments& a = e.call.arguments;
        if (a.args.size() == 1 && a.args[0].kind == ExprKind::Generator && !a.args[0].generator.parenthesized)
            a.args[0].generator.range = a.range;
    }
    if (!o_.rewrite) return;
    // Only reads are replaced; a store or delete of the name stays a Name node.
    if (e.kind == ExprKind::Name && e.name.ctx == ExprContext::Load && e.name.id == std::string_view("__debug__")) {
        ExprBooleanLiteral lit;
        lit.node_index = e.name.node_index;
        lit.range = e.name.range;
        // True at level 0, false at levels 1 and 2.
        lit.value = o_.optimize == 0;
        e = Expr(std::move(lit));
        return;
    }
    // The result can be ignored, because on false the node is unchanged.
    if (e.kind == ExprKind::BinOp && e.bin_op.op == Operator::Mod) percent_to_fstring(e);
}

void Pass::fold_pattern_numbers(Pattern& p) {
    if (p.kind == PatternKind::MatchValue) {
        fold_pattern_number(*p.match_value.value);
    } else if (p.kind == PatternKind::MatchMapping) {
        for (Expr& k : p.match_mapping.keys) fold_pattern_number(k);
    }
}

void Pass::body(ThinNodeList<Stmt>& b) {
    // Taken before any change, because the check after the walk needs to know what the body began
    // with.
    const bool had = is_docstring(b);
    bool removed = false;
    if (had && o_.optimize >= 2) {
        // Saved now, as the docstring node is gone once b is replaced.
        uint32_t start = b[0].expr.value->range().start;
        ThinNodeList<Stmt> rest;
        for (uint32_t i = 1; i < b.size(); ++i) rest.push_back(std::move(b[i]));
        b = std::move(rest);
        // A body must not become empty, so a `pass` takes the docstring's place, with a range four
        // long from the old start.
        if (b.empty()) {
            StmtPass pass;
            pass.range = TextRange{start, start + 4};
            b.push_back(Stmt(std::move(pass)));
        }
        removed = true;
    }
    stmts(b);
    // A string that did not open the body on entry must not pass for a docstring now. At level 2 a
    // body of "a" then "b" loses "a", and "b" becomes an f-string with one literal element, which
    // is_docstring does not accept.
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
    // The values are matched to PreprocessOptions by position, so this order must follow the field
    // order there. check_only is inverted into rewrite.
    PreprocessOptions o{annotations_deferred, !check_only, optimize, depth_limit};
    Pass p(o);
    // Every other kind of Mod is treated as a single expression, with no docstring step.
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
    // Calls stmts and not body, so a leading string statement survives even at level 2.
    p.stmts(body);
    return p.complete();
}

}  // namespace dz
