/*
 * Turns an expression tree back into Python source text by one recursive walk that appends to a
 * string. Each step is told the precedence its context requires and adds parentheses when the node
 * binds more loosely. Bodies of f- and t-strings are first collected in a separate buffer and then
 * quoted as a whole. The original source is consulted for string contents and for the spacing and
 * text of interpolations. When native stack runs short a step returns false; callers pass that up
 * at once, and unparse_annotation answers with nullopt.
 */
#include "compiler/codegen/unparse/unparse.h"

#include <cmath>
#include <span>

#include "compiler/codegen/constant.h"
#include "compiler/parser/ast.h"
#include "compiler/parser/compiler_strings.h"
#include "runtime/support/fault.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/repr.h"

namespace dz {

namespace {

using namespace ast;
using L = UnparseLevel;

// Native stack kept free below the deepest unparser frame.
constexpr size_t kStackReserve = 64 * 1024;

// Gives the next level up, which relies on UnparseLevel listing its levels from loosest to
// tightest without gaps. Asking this of an operand forces parentheses on one of the same level as
// its parent.
L tighter(L l) { return L(unsigned(l) + 1); }
// Called as above(level, own), this is true when the context demands a tighter binding than the
// node offers, which is when it needs parentheses.
bool above(L a, L b) { return unsigned(a) > unsigned(b); }

void push_text_literal(std::string& out, std::string_view wtf8) {
    push_text_repr(text_repr_layout(wtf8), wtf8, out);
}

// repr of a float, with infinities written as 1e309 so the text re-parses.
void push_float(std::string& out, double d) {
    if (std::isinf(d)) {
        out += d < 0 ? "-1e309" : "1e309";
        return;
    }
    float_repr_append(d, out);
}

// Works on the finished repr, since either part may be infinite. An infinite imaginary part with a
// zero real part reads `infj` and comes out as `1e309j`; all other characters are copied
// unchanged.
void push_complex(std::string& out, double re, double im) {
    std::string r = complex_repr(re, im);
    for (size_t i = 0; i < r.size();) {
        if (r.compare(i, 3, "inf") == 0) {
            out += "1e309";
            i += 3;
        } else {
            out += r[i++];
        }
    }
}

// Pairs the operator's text, spaces included, with the level that decides on parentheses for the
// node and its operands.
struct BinaryOpInfo {
    const char* text;
    L level;
};

BinaryOpInfo binary_op_info(Operator op) {
    switch (op) {
        case Operator::Add: return {" + ", L::Arith};
        case Operator::Sub: return {" - ", L::Arith};
        case Operator::Mult: return {" * ", L::Term};
        case Operator::MatMult: return {" @ ", L::Term};
        case Operator::Div: return {" / ", L::Term};
        case Operator::Mod: return {" % ", L::Term};
        case Operator::Pow: return {" ** ", L::Power};
        case Operator::LShift: return {" << ", L::Shift};
        case Operator::RShift: return {" >> ", L::Shift};
        case Operator::BitOr: return {" | ", L::BitOr};
        case Operator::BitXor: return {" ^ ", L::BitXor};
        case Operator::BitAnd: return {" & ", L::BitAnd};
        case Operator::FloorDiv: return {" // ", L::Term};
    }
    return {" ? ", L::Atom};
}

// Appends literal text of an f- or t-string body, braces doubled.
void append_doubling_braces(std::string& body, std::string_view text) {
    for (char c : text) {
        body += c;
        if (c == '{' || c == '}') body += c;
    }
}

bool is_space_char(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Borrows both the output string and the source text, so they must outlive the object. The
// interpolation methods write to the `body` they are given and leave out_ alone.
class Unparser {
public:
    Unparser(std::string& out, std::string_view source) : out_(out), source_(source) {}

    bool expr(const Expr& e, L level);

private:
    std::string& out_;
    std::string_view source_;

    // Returns its condition so that the caller can hand the same value to paren_close, which keeps
    // the pair balanced.
    bool paren_open(bool cond) {
        if (cond) out_ += '(';
        return cond;
    }
    void paren_close(bool cond) {
        if (cond) out_ += ')';
    }

    // Writes just the items and their separators. Brackets, and the trailing comma of a
    // one-element tuple, are left to the caller.
    bool expr_list(const std::vector<Expr>& items, L level) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out_ += ", ";
            if (!expr(items[i], level)) return false;
        }
        return true;
    }

    bool constant(const ConstantValue& v);
    bool parameters(const Parameters& p);
    bool parameter(const Parameter& p, const Expr* default_value);
    bool comprehension_clauses(const std::vector<Comprehension>& gens);
    bool call(const ExprCall& c);
    bool interpolated_body(std::span<const InterpolatedStringElement> elements, bool is_template,
                           AnyStringFlags flags, std::string& body);
    bool interpolation(const InterpolatedElement& e, bool is_template, AnyStringFlags flags, std::string& body);
    // String values with their lone surrogates (the tree holds U+FFFD for
    // them); the tree's value when the source does not hold the literal.
    std::string string_value(const StringLiteralValue& v) const {
        // One part whose range runs past the source is enough to give up rereading the whole
        // concatenated value.
        for (const StringLiteral& p : v.parts())
            if (p.range.end > source_.size()) return v.text();
        return parser::string_value_for_compiler(source_, v);
    }
    std::string literal_text(const StringLiteral& lit) const {
        if (lit.range.end > source_.size()) return lit.value;
        return parser::literal_text_for_compiler(source_, lit);
    }
    std::string element_text(const InterpolatedStringLiteralElement& el, AnyStringFlags flags) const {
        if (el.range.end > source_.size()) return el.value;
        return parser::literal_element_text_for_compiler(source_, el, flags);
    }
    // The source text of a t-string interpolation's expression: from after
    // its opening brace to its conversion mark, format colon or closing
    // brace; empty when those positions do not enclose the expression.
    std::string_view template_expression_text(const InterpolatedElement& e) const;
};

// Writes `name: annotation=default`, with no spaces around the equals sign. Star parameters pass a
// null default.
bool Unparser::parameter(const Parameter& p, const Expr* default_value) {
    out_ += p.name.id.view();
    if (p.annotation) {
        out_ += ": ";
        if (!expr(*p.annotation, L::Test)) return false;
    }
    if (default_value) {
        out_ += '=';
        if (!expr(*default_value, L::Test)) return false;
    }
    return true;
}

bool Unparser::parameters(const Parameters& p) {
    bool first = true;
    // The separator state is shared by all the groups below, so a comma appears between groups as
    // well as within them, and none comes first.
    auto sep = [&] {
        if (!first) out_ += ", ";
        first = false;
    };
    for (const ParameterWithDefault& a : p.posonlyargs) {
        sep();
        if (!parameter(a.parameter, a.default_.get())) return false;
    }
    // Needs no sep() call, as at least one parameter precedes it. For a positional-only `a`
    // followed by `b` the result is `a, /, b`.
    if (!p.posonlyargs.empty()) out_ += ", /";
    for (const ParameterWithDefault& a : p.args) {
        sep();
        if (!parameter(a.parameter, a.default_.get())) return false;
    }
    // The star is also needed without a vararg, to mark what follows as keyword-only: `*, k` as
    // against `*args, k`.
    if (p.vararg || !p.kwonlyargs.empty()) {
        sep();
        out_ += '*';
        if (p.vararg && !parameter(*p.vararg, nullptr)) return false;
    }
    for (const ParameterWithDefault& a : p.kwonlyargs) {
        sep();
        if (!parameter(a.parameter, a.default_.get())) return false;
    }
    if (p.kwarg) {
        sep();
        out_ += "**";
        if (!parameter(*p.kwarg, nullptr)) return false;
    }
    return true;
}

// Every clause begins with a space, so callers invoke this directly after the element. The target
// is written at Tuple level, giving `for a, b in` without parentheses, while a conditional
// expression used as iterable or condition gets them.
bool Unparser::comprehension_clauses(const std::vector<Comprehension>& gens) {
    for (const Comprehension& g : gens) {
        out_ += g.is_async ? " async for " : " for ";
        if (!expr(g.target, L::Tuple)) return false;
        out_ += " in ";
        if (!expr(g.iter, L::Or)) return false;
        for (const Expr& cond : g.ifs) {
            out_ += " if ";
            if (!expr(cond, L::Or)) return false;
        }
    }
    return true;
}

// Positional arguments come first, then keywords, whatever their order in the source. Each is
// written at Test level, so a tuple argument keeps its parentheses, as in `f((1, 2))`.
bool Unparser::call(const ExprCall& c) {
    if (!expr(*c.func, L::Atom)) return false;
    out_ += '(';
    const Arguments& a = c.arguments;
    // A generator that is the sole argument shares the parentheses of the call: `f(x for x in y)`.
    // Beside other arguments it goes through expr, which gives it its own.
    if (a.args.size() == 1 && a.keywords.empty() && a.args[0].kind == ExprKind::Generator) {
        const ExprGenerator& g = a.args[0].generator;
        if (!expr(*g.elt, L::Test) || !comprehension_clauses(g.generators)) return false;
        out_ += ')';
        return true;
    }
    bool first = true;
    for (const Expr& arg : a.args) {
        if (!first) out_ += ", ";
        first = false;
        if (!expr(arg, L::Test)) return false;
    }
    for (const Keyword& k : a.keywords) {
        if (!first) out_ += ", ";
        first = false;
        // A keyword without a name is an unpacked mapping, as in `f(**d)`.
        if (k.arg) {
            out_ += k.arg->id.view();
            out_ += '=';
        } else {
            out_ += "**";
        }
        if (!expr(k.value, L::Test)) return false;
    }
    out_ += ')';
    return true;
}

// Tuples and frozensets recurse through here without passing expr, so this method checks the
// remaining stack itself.
bool Unparser::constant(const ConstantValue& v) {
    if (stack_remaining() < kStackReserve) return false;
    switch (v.kind) {
        case ConstantKind::None: out_ += "None"; return true;
        case ConstantKind::Boolean: out_ += v.boolean ? "True" : "False"; return true;
        case ConstantKind::Str: push_text_literal(out_, v.text); return true;
        case ConstantKind::Bytes: push_bytes_repr(bytes_repr_layout(v.text), v.text, out_); return true;
        case ConstantKind::Integer: out_ += v.text; return true;
        case ConstantKind::Float: push_float(out_, v.real); return true;
        case ConstantKind::Complex: push_complex(out_, v.real, v.imag); return true;
        case ConstantKind::Ellipsis: out_ += "..."; return true;
        case ConstantKind::Tuple:
        case ConstantKind::Frozenset: {
            bool tuple = v.kind == ConstantKind::Tuple;
            // Empty braces would denote a dict, so the empty frozenset is written as a call
            // without arguments.
            if (!tuple && v.elts.empty()) {
                out_ += "frozenset()";
                return true;
            }
            out_ += tuple ? "(" : "frozenset({";
            for (size_t i = 0; i < v.elts.size(); ++i) {
                if (i) out_ += ", ";
                if (!constant(v.elts[i])) return false;
            }
            // Without the comma a one-element tuple would read back as a parenthesized value:
            // `(1,)` against `(1)`.
            if (tuple && v.elts.size() == 1) out_ += ',';
            out_ += tuple ? ")" : "})";
            return true;
        }
    }
    return true;
}

std::string_view Unparser::template_expression_text(const InterpolatedElement& e) const {
    TextRange whole = e.range;
    TextRange inner = e.expression->range();
    // Demands that the expression start after the opening brace and that the field lie within the
    // source. The subtraction below then cannot wrap around.
    if (whole.end > source_.size() || inner.start <= whole.start || inner.end > whole.end) return {};
    // Spaces around the expression are part of the result. In `t"{ x !r}"` the field spans 2 to 9
    // and x spans 4 to 5; the scan moves `end` to 6, at the `!`, and the slice of three characters
    // from 3 is ` x `.
    size_t end = inner.end;
    while (end < whole.end && is_space_char(source_[end])) ++end;
    // Any other character here, such as the closing parenthesis of a parenthesized expression,
    // means the text cannot be cut out this simply. The empty result makes interpolation() write
    // the expression from the tree instead.
    if (end >= whole.end || (source_[end] != '!' && source_[end] != ':' && source_[end] != '}'))
        return {};
    return source_.substr(whole.start + 1, end - (whole.start + 1));
}

// Appends one complete replacement field to `body`: brace, expression, optional conversion,
// optional format spec, brace.
bool Unparser::interpolation(const InterpolatedElement& e, bool is_template, AnyStringFlags flags,
                             std::string& body) {
    std::string text;
    if (e.debug_text) {
        // A debug field such as `{x = }` shows its own text at run time, so the pieces are copied
        // exactly instead of being rebuilt from the tree.
        const DebugText& d = *e.debug_text;
        if (is_template && d.text().find('=') == std::string::npos)
            fatal_fault("debug interpolation must contain '='");
        body += '{';
        body += d.leading();
        body += d.expression();
        body += d.trailing();
    } else {
        // Only a t-string takes its expression from the source, because the text is part of the
        // template's value. For an f-string the empty view leads to the branch that rebuilds it.
        std::string_view source_text = is_template ? template_expression_text(e) : std::string_view{};
        if (!source_text.empty()) {
            text.assign(source_text);
        } else {
            // A separate Unparser writes into `text`, so the first character can be inspected
            // before anything joins the body. Or level puts parentheses around a lambda, whose
            // colon would otherwise start the format spec.
            Unparser inner(text, source_);
            if (!inner.expr(*e.expression, L::Or)) return false;
        }
        body += '{';
        uint32_t start = e.expression->range().start;
        // An f-string keeps a single space if whitespace stood right before the expression in the
        // source. The bounds on `start` protect the lookup at start - 1.
        bool space_before = !is_template && start > 0 && start <= source_.size() &&
                            is_space_char(source_[start - 1]);
        // An expression that begins with a brace, such as a dict display, needs the space in any
        // case, since `{{` would read as an escaped brace.
        if (space_before || (!text.empty() && text[0] == '{')) body += ' ';
        body += text;
    }
    // The enumerator's value is the conversion character itself. A debug field with neither
    // conversion nor format spec uses repr by default, and this is spelled out: `{x=}` becomes
    // `{x=!r}`.
    if (e.conversion != ConversionFlag::None) {
        body += '!';
        body += char(int8_t(e.conversion));
    } else if (e.debug_text && !e.format_spec) {
        body += "!r";
    }
    if (e.format_spec) {
        body += ':';
        // A format spec is itself a list of literals and fields, so nested fields as in
        // `{x:{width}}` come back through interpolated_body.
        if (!interpolated_body(e.format_spec->elements, is_template, flags, body)) return false;
    }
    body += '}';
    return true;
}

// Together with interpolation() this forms a recursion over nested format specs that does not pass
// through expr, hence its own stack check.
bool Unparser::interpolated_body(std::span<const InterpolatedStringElement> elements,
                                 bool is_template, AnyStringFlags flags, std::string& body) {
    if (stack_remaining() < kStackReserve) return false;
    for (const InterpolatedStringElement& el : elements) {
        if (el.kind == InterpolatedStringElementKind::Literal) {
            append_doubling_braces(body, element_text(el.literal, flags));
        } else if (!interpolation(el.interpolation, is_template, flags, body)) {
            return false;
        }
    }
    return true;
}

// `level` is the loosest binding the surrounding text accepts without parentheses. On a false
// return, out_ may already hold part of the text, including an opening parenthesis that was never
// closed.
bool Unparser::expr(const Expr& e, L level) {
    if (stack_remaining() < kStackReserve) return false;
    switch (e.kind) {
        case ExprKind::BoolOp: {
            bool is_and = e.bool_op.op == BoolOperator::And;
            L own = is_and ? L::And : L::Or;
            bool p = paren_open(above(level, own));
            for (size_t i = 0; i < e.bool_op.values.size(); ++i) {
                if (i) out_ += is_and ? " and " : " or ";
                // Operands are asked for one level tighter than the operator, so a nested `and`
                // inside an `and` keeps its parentheses and the tree's grouping survives.
                if (!expr(e.bool_op.values[i], tighter(own))) return false;
            }
            paren_close(p);
            return true;
        }
        case ExprKind::Named: {
            // A walrus ranks as low as a bare tuple, so it is parenthesized nearly everywhere,
            // though not directly inside a subscript. Its value is written at Atom level, so a sum
            // there reads `(x := (a + b))`.
            bool p = paren_open(above(level, L::Tuple));
            if (!expr(*e.named.target, L::Atom)) return false;
            out_ += " := ";
            if (!expr(*e.named.value, L::Atom)) return false;
            paren_close(p);
            return true;
        }
        case ExprKind::BinOp: {
            BinaryOpInfo info = binary_op_info(e.bin_op.op);
            bool pow = e.bin_op.op == Operator::Pow;
            bool p = paren_open(above(level, info.level));
            // Most operators group to the left, so the right operand must bind tighter: `a - b -
            // c` stays plain, but `a - (b - c)` keeps its parentheses. Power groups to the right
            // and swaps the two: `(a ** b) ** c` against `a ** b ** c`.
            if (!expr(*e.bin_op.left, pow ? tighter(info.level) : info.level)) return false;
            out_ += info.text;
            if (!expr(*e.bin_op.right, pow ? info.level : tighter(info.level))) return false;
            paren_close(p);
            return true;
        }
        case ExprKind::UnaryOp: {
            const char* text = "";
            // `not` binds more loosely than the sign operators and has a level of its own. The
            // operand is written at the operator's own level, so `not not x` and `--x` need no
            // parentheses.
            L own = L::Factor;
            switch (e.unary_op.op) {
                case UnaryOperator::Invert: text = "~"; break;
                case UnaryOperator::Not: text = "not "; own = L::Not; break;
                case UnaryOperator::UAdd: text = "+"; break;
                case UnaryOperator::USub: text = "-"; break;
            }
            bool p = paren_open(above(level, own));
            out_ += text;
            if (!expr(*e.unary_op.operand, own)) return false;
            paren_close(p);
            return true;
        }
        case ExprKind::Lambda: {
            bool p = paren_open(above(level, L::Test));
            const Parameters* params = e.lambda.parameters.get();
            if (params && !params->empty()) {
                out_ += "lambda ";
                if (!parameters(*params)) return false;
            } else {
                out_ += "lambda";
            }
            out_ += ": ";
            if (!expr(*e.lambda.body, L::Test)) return false;
            paren_close(p);
            return true;
        }
        case ExprKind::If: {
            bool p = paren_open(above(level, L::Test));
            // Body and test take Or level, so a conditional nested there is parenthesized. The
            // else branch accepts Test level, and chains such as `a if b else c if d else e` stay
            // flat.
            if (!expr(*e.if_.body, L::Or)) return false;
            out_ += " if ";
            if (!expr(*e.if_.test, L::Or)) return false;
            out_ += " else ";
            if (!expr(*e.if_.orelse, L::Test)) return false;
            paren_close(p);
            return true;
        }
        case ExprKind::Dict: {
            out_ += '{';
            for (size_t i = 0; i < e.dict.items.size(); ++i) {
                const DictItem& item = e.dict.items[i];
                if (i) out_ += ", ";
                // An item without a key is an unpacked mapping.
                if (item.key) {
                    if (!expr(*item.key, L::Test)) return false;
                    out_ += ": ";
                    if (!expr(item.value, L::Test)) return false;
                } else {
                    // `**` takes a bitwise-or operand in a display.
                    out_ += "**";
                    if (!expr(item.value, L::BitOr)) return false;
                }
            }
            out_ += '}';
            return true;
        }
        case ExprKind::Set:
            out_ += '{';
            if (!expr_list(e.set.elts, L::Test)) return false;
            out_ += '}';
            return true;
        case ExprKind::ListComp:
            out_ += '[';
            if (!expr(*e.list_comp.elt, L::Test) || !comprehension_clauses(e.list_comp.generators))
                return false;
            out_ += ']';
            return true;
        case ExprKind::SetComp:
            out_ += '{';
            if (!expr(*e.set_comp.elt, L::Test) || !comprehension_clauses(e.set_comp.generators))
                return false;
            out_ += '}';
            return true;
        case ExprKind::DictComp:
            out_ += '{';
            if (e.dict_comp.key) {
                if (!expr(*e.dict_comp.key, L::Test)) return false;
                out_ += ": ";
                if (!expr(*e.dict_comp.value, L::Test)) return false;
            } else {
                out_ += "**";
                if (!expr(*e.dict_comp.value, L::BitOr)) return false;
            }
            if (!comprehension_clauses(e.dict_comp.generators)) return false;
            out_ += '}';
            return true;
        case ExprKind::Generator:
            out_ += '(';
            if (!expr(*e.generator.elt, L::Test) || !comprehension_clauses(e.generator.generators))
                return false;
            out_ += ')';
            return true;
        case ExprKind::Await: {
            bool p = paren_open(above(level, L::Await));
            out_ += "await ";
            if (!expr(*e.await.value, L::Atom)) return false;
            paren_close(p);
            return true;
        }
        // Yield expressions carry their own parentheses whatever the level, so no context has to
        // ask for them.
        case ExprKind::Yield:
            if (!e.yield.value) {
                out_ += "(yield)";
                return true;
            }
            out_ += "(yield ";
            if (!expr(*e.yield.value, L::Test)) return false;
            out_ += ')';
            return true;
        case ExprKind::YieldFrom:
            out_ += "(yield from ";
            if (!expr(*e.yield_from.value, L::Test)) return false;
            out_ += ')';
            return true;
        case ExprKind::Compare: {
            bool p = paren_open(above(level, L::Compare));
            // Operands take BitOr level, so a nested comparison gets parentheses. Without them `(a
            // < b) < c` would turn into the chain `a < b < c`, which means something else.
            if (!expr(*e.compare.left, L::BitOr)) return false;
            for (size_t i = 0; i < e.compare.ops.size() && i < e.compare.comparators.size(); ++i) {
                out_ += ' ';
                out_ += cmp_operator_text(e.compare.ops[i]);
                out_ += ' ';
                if (!expr(e.compare.comparators[i], L::BitOr)) return false;
            }
            paren_close(p);
            return true;
        }
        case ExprKind::Call: return call(e.call);
        // Adjacent parts merge into one literal: `"a" f"{x}"` becomes `f'a{x}'`. Plain parts need
        // their braces doubled too, because they now stand inside an f-string.
        case ExprKind::FString: {
            std::string body;
            for (const FStringPart& part : e.fstring.value.parts()) {
                if (part.kind == FStringPartKind::Literal) {
                    append_doubling_braces(body, literal_text(part.literal));
                } else if (!interpolated_body(part.fstring.elements, false, part.fstring.flags.to_any(), body)) {
                    return false;
                }
            }
            out_ += 'f';
            // Quotes and escapes are chosen for the whole body at once, including the expressions
            // inside it.
            push_text_literal(out_, body);
            return true;
        }
        case ExprKind::TString: {
            std::string body;
            for (const TString& part : e.tstring.value.parts())
                if (!interpolated_body(part.elements, true, part.flags.to_any(), body)) return false;
            out_ += 't';
            push_text_literal(out_, body);
            return true;
        }
        case ExprKind::StringLiteral: {
            const StringLiteralValue& v = e.string_literal.value;
            auto parts = v.parts();
            // Only the first part of a concatenated string decides on the `u` prefix.
            if (!parts.empty() && parts[0].flags.prefix().kind == StringLiteralPrefixKind::Unicode)
                out_ += 'u';
            push_text_literal(out_, string_value(v));
            return true;
        }
        case ExprKind::BytesLiteral: {
            std::string bytes = e.bytes_literal.value.bytes();
            push_bytes_repr(bytes_repr_layout(bytes), bytes, out_);
            return true;
        }
        case ExprKind::NumberLiteral: {
            const Number& n = e.number_literal.value;
            switch (n.kind) {
                case NumberKind::Int:
                    // A big literal keeps its source spelling; its value is
                    // written in decimal, as repr() gives it.
                    if (n.int_value.is_big())
                        const_int_from_literal(n.int_value).append_to(out_);
                    else
                        out_ += std::to_string(n.int_value.small);
                    return true;
                case NumberKind::Float: push_float(out_, n.real); return true;
                case NumberKind::Complex: push_complex(out_, n.real, n.imag); return true;
            }
            return true;
        }
        case ExprKind::BooleanLiteral: out_ += e.boolean_literal.value ? "True" : "False"; return true;
        case ExprKind::NoneLiteral: out_ += "None"; return true;
        case ExprKind::EllipsisLiteral: out_ += "..."; return true;
        case ExprKind::Constant: return constant(*e.constant.value);
        case ExprKind::Attribute: {
            const Expr& v = *e.attribute.value;
            if (!expr(v, L::Atom)) return false;
            // `1.real` would be read as a float followed by a name, so a space separates an
            // integer from the dot: `1 .real`. Integers held in Constant nodes need the same.
            bool int_literal =
                (v.kind == ExprKind::NumberLiteral && v.number_literal.value.kind == NumberKind::Int) ||
                (v.kind == ExprKind::Constant && v.constant.value->kind == ConstantKind::Integer);
            out_ += int_literal ? " ." : ".";
            out_ += e.attribute.attr.id.view();
            return true;
        }
        case ExprKind::Subscript:
            if (!expr(*e.subscript.value, L::Atom)) return false;
            out_ += '[';
            // Tuple level lets several indices appear without parentheses, as in `x[1, 2]`.
            if (!expr(*e.subscript.slice, L::Tuple)) return false;
            out_ += ']';
            return true;
        case ExprKind::Starred:
            out_ += '*';
            return expr(*e.starred.value, L::BitOr);
        case ExprKind::Name: out_ += e.name.id.view(); return true;
        case ExprKind::List:
            out_ += '[';
            if (!expr_list(e.list.elts, L::Test)) return false;
            out_ += ']';
            return true;
        case ExprKind::Tuple: {
            // The empty tuple is nothing but its parentheses, so they are written regardless of
            // level.
            if (e.tuple.elts.empty()) {
                out_ += "()";
                return true;
            }
            bool p = paren_open(above(level, L::Tuple));
            if (!expr_list(e.tuple.elts, L::Test)) return false;
            // The comma goes inside any parentheses, giving `(x,)`, or `x,` where the context
            // accepts a bare tuple.
            if (e.tuple.elts.size() == 1) out_ += ',';
            paren_close(p);
            return true;
        }
        case ExprKind::Slice:
            // The first colon is unconditional and the second appears only with a step. No bounds
            // gives `:`, and a step of 2 alone gives `::2`.
            if (e.slice.lower && !expr(*e.slice.lower, L::Test)) return false;
            out_ += ':';
            if (e.slice.upper && !expr(*e.slice.upper, L::Test)) return false;
            if (e.slice.step) {
                out_ += ':';
                if (!expr(*e.slice.step, L::Test)) return false;
            }
            return true;
        case ExprKind::IpyEscapeCommand: return true;
    }
    return true;
}

}  // namespace

// Appends to `out` without clearing it. After a false return the text added so far is incomplete
// and should not be used.
bool unparse_expr(std::string& out, const ast::Expr& e, UnparseLevel level, std::string_view source) {
    return Unparser(out, source).expr(e, level);
}

// Starting at Test level puts parentheses around an annotation that is a bare tuple. Partial text
// from a failed walk is dropped with the local string.
std::optional<std::string> unparse_annotation(const ast::Expr& e, std::string_view source) {
    std::string out;
    if (!unparse_expr(out, e, UnparseLevel::Test, source)) return std::nullopt;
    return out;
}

}  // namespace dz
