// Expressions: precedence climbing, atoms, displays, comprehensions,
// subscripts, call arguments, parameters and assignment targets.
#include <fmt/format.h>

#include <optional>

#include "compiler/parser/parser_impl.h"
#include "runtime/support/fault.h"

namespace dz::parser {

using K = TokenKind;

namespace {

// None means that the current token does not continue the expression, which is what ends the loop
// in parse_binary_inner.
enum class OpClass { None, Bool, Binary, Compare };
// Only the field that belongs to cls has meaning: bin for Binary, boolop for Bool, cmp for
// Compare. The others keep their defaults and must not be read.
struct OpInfo {
    OpClass cls = OpClass::None;
    uint8_t bp = 0;
    Operator bin = Operator::Add;
    BoolOperator boolop = BoolOperator::And;
    CmpOperator cmp = CmpOperator::Eq;
    // How many tokens the operator spans: 2 for `is not` and `not in`, otherwise 1.
    int tokens = 1;
};

// On false, op and bp are left untouched, so classify can pass its own fields in directly and
// still return a clean None result.
bool binary_operator(TokenKind k, Operator& op, uint8_t& bp) {
    switch (k) {
        case K::Vbar: op = Operator::BitOr; bp = kBpBitOr; return true;
        case K::CircumFlex: op = Operator::BitXor; bp = kBpBitXor; return true;
        case K::Amper: op = Operator::BitAnd; bp = kBpBitAnd; return true;
        case K::LeftShift: op = Operator::LShift; bp = kBpShift; return true;
        case K::RightShift: op = Operator::RShift; bp = kBpShift; return true;
        case K::Plus: op = Operator::Add; bp = kBpAdditive; return true;
        case K::Minus: op = Operator::Sub; bp = kBpAdditive; return true;
        case K::Star: op = Operator::Mult; bp = kBpMultiplicative; return true;
        case K::Slash: op = Operator::Div; bp = kBpMultiplicative; return true;
        case K::DoubleSlash: op = Operator::FloorDiv; bp = kBpMultiplicative; return true;
        case K::Percent: op = Operator::Mod; bp = kBpMultiplicative; return true;
        case K::At: op = Operator::MatMult; bp = kBpMultiplicative; return true;
        case K::DoubleStar: op = Operator::Pow; bp = kBpPow; return true;
        default: return false;
    }
}

}  // namespace

// Classifies the current token as an infix operator.
static OpInfo classify(Parser& p, uint8_t flags) {
    // Only looks at tokens and consumes none, because the caller may still reject the operator on
    // precedence and the comparison loop classifies the same token a second time. Cases that
    // return early have filled in all they need; those that break are comparisons and share the
    // setup at the end.
    OpInfo info;
    TokenKind k = p.current();
    switch (k) {
        case K::And: info.cls = OpClass::Bool; info.bp = kBpAnd; info.boolop = BoolOperator::And; return info;
        case K::Or: info.cls = OpClass::Bool; info.bp = kBpOr; info.boolop = BoolOperator::Or; return info;
        case K::EqEqual: info.cmp = CmpOperator::Eq; break;
        case K::NotEqual: info.cmp = CmpOperator::NotEq; break;
        case K::Less: info.cmp = CmpOperator::Lt; break;
        case K::LessEqual: info.cmp = CmpOperator::LtE; break;
        case K::Greater: info.cmp = CmpOperator::Gt; break;
        case K::GreaterEqual: info.cmp = CmpOperator::GtE; break;
        case K::Is:
            // The next token has to be checked here, or `a is not b` would be read as `a is (not
            // b)`.
            if (p.peek() == K::Not) {
                info.cmp = CmpOperator::IsNot;
                info.tokens = 2;
            } else {
                info.cmp = CmpOperator::Is;
            }
            break;
        case K::Not:
            // `not` is an infix operator only as the first half of `not in`. Otherwise the result
            // stays None and the expression ends before it.
            if (p.peek() != K::In) return info;
            info.cmp = CmpOperator::NotIn;
            info.tokens = 2;
            break;
        case K::In:
            // In the target of a `for` clause the `in` belongs to the clause. Without this, `for x
            // in y` would read `x in y` as one comparison.
            if (flags & kNoIn) return info;
            info.cmp = CmpOperator::In;
            break;
        default:
            if (binary_operator(k, info.bin, info.bp)) info.cls = OpClass::Binary;
            return info;
    }
    info.cls = OpClass::Compare;
    info.bp = kBpCompare;
    return info;
}

// Runs a recursive step, counted in the nesting depth; beyond 20 levels the
// step may continue on a fresh stack segment.
template <class F>
static ParsedExpr guarded(Parser& p, F&& f) {
    // The result is made inside whichever branch runs, possibly within a callback on another stack
    // segment, so it is kept in an optional that outlives them all.
    std::optional<ParsedExpr> out;
    ++p.nesting_depth_;
    // Past the limit f is not run at all. The caller still gets a valid placeholder node, so the
    // callers further up need no special path for this.
    if (p.too_deep()) {
        p.abandon_too_deep();
        out.emplace(ParsedExpr{p.placeholder_at_prev_end(), false});
    } else if (p.nesting_depth_ <= 20) {
        out.emplace(f());
    } else {
        // Depth 20 still calls f directly; depth 21 is the first to go through ensure_stack.
        // Ordinary code therefore avoids that step.
        p.ensure_stack([&] { out.emplace(f()); });
    }
    // Each branch comes through here, so the increment above is matched once, also when the step
    // was abandoned.
    --p.nesting_depth_;
    return std::move(*out);
}

// ---- expression lists, named, conditional -------------------------------------------

ParsedExpr Parser::parse_expr_list(uint8_t flags) {
    // The comma makes the tuple: `a` comes back as it is, while `a,` becomes a tuple of one
    // element. The start is saved before the first element so that the tuple's range covers it.
    uint32_t s = start();
    ParsedExpr first = parse_ternary_or_higher(flags);
    if (!at(K::Comma)) return first;
    std::vector<Expr> elts;
    elts.push_back(std::move(first.expr));
    bump(K::Comma);
    // Only these three flags carry over to later elements. kYieldAllowed is dropped, so a `yield`
    // may open the list but is reported as misplaced after a comma.
    uint8_t ef = flags & (kNoIn | kStarredAllowed | kStarredBitwiseOr);
    parse_comma_list(Recovery::TupleElementsUnparenthesized,
                     [&] { elts.push_back(parse_ternary_or_higher(ef).expr); });
    ExprTuple t;
    t.range = range_from(s);
    t.elts = std::move(elts);
    return {Expr(std::move(t)), false};
}

// Parses the left side as an ordinary expression and learns only at `:=` that it was a target. A
// target other than a name is reported, yet the node is still built so that parsing can go on.
ParsedExpr Parser::parse_named_or_higher(uint8_t flags) {
    uint32_t s = start();
    ParsedExpr target = parse_ternary_or_higher(flags);
    if (!at(K::ColonEqual)) return target;
    bump(K::ColonEqual);
    if (target.expr.kind != ExprKind::Name) add_error_kind(ParseErrorKind::InvalidNamedTarget, target.range());
    // The target was parsed as something to be read, so its context is switched to Store after the
    // fact.
    set_expr_ctx(target.expr, ExprContext::Store);
    // The value is parsed one level below named expressions, so in `a := b := c` the second `:=`
    // is not taken as part of it.
    ParsedExpr value = parse_ternary_or_higher(0);
    ExprNamed n;
    n.range = range_from(s);
    n.target = make_box<Expr>(std::move(target.expr));
    n.value = make_box<Expr>(std::move(value.expr));
    // Recorded for each `:=` found; this code does not look at the target version itself.
    add_unsupported(UnsupportedSyntaxKind::Walrus, n.range);
    return {Expr(std::move(n)), false};
}

ParsedExpr Parser::parse_ternary_or_higher(uint8_t flags) {
    // Handled ahead of the operator levels because parse_lhs treats any lambda it meets as
    // misplaced.
    if (at(K::Lambda)) return {parse_lambda(), false};
    uint32_t s = start();
    ParsedExpr body = parse_or_level(flags);
    if (!at(K::If)) return body;
    bump(K::If);
    // The condition is parsed without the ternary level, so it cannot itself be an unparenthesized
    // `x if y else z`.
    ParsedExpr test = parse_or_level(0);
    expect(K::Else);
    // Recursing on the else branch makes the chain lean right: `a if b else c if d else e` is `a
    // if b else (c if d else e)`. Each link adds a level of recursion, hence the guard.
    ParsedExpr orelse = guarded(*this, [&] { return parse_ternary_or_higher(0); });
    ExprIf e;
    e.range = range_from(s);
    e.test = make_box<Expr>(std::move(test.expr));
    e.body = make_box<Expr>(std::move(body.expr));
    e.orelse = make_box<Expr>(std::move(orelse.expr));
    return {Expr(std::move(e)), false};
}

Expr Parser::parse_lambda() {
    uint32_t s = start();
    bump(K::Lambda);
    ExprLambda l;
    // `lambda: x` has no parameters and leaves the pointer null, which differs from a present but
    // empty list. The argument false means no enclosing parentheses and no annotations, as a colon
    // here ends the parameters.
    if (!at(K::Colon)) l.parameters = make_box<Parameters>(parse_parameters(false));
    expect(K::Colon);
    // Guarded because a lambda body may be another lambda, so a chain of them nests without limit.
    ParsedExpr body = guarded(*this, [&] { return parse_ternary_or_higher(0); });
    l.body = make_box<Expr>(std::move(body.expr));
    l.range = range_from(s);
    return Expr(std::move(l));
}

// Parses more than a star operand may hold and then reports the kinds that bind too loosely. `*a
// or b` is thus read whole and gets one clear message, while `*(a or b)` passes because of its
// parentheses.
ParsedExpr Parser::parse_star_operand() {
    ParsedExpr e = parse_ternary_or_higher(0);
    if (!e.is_parenthesized) {
        const char* kind = nullptr;
        switch (e.expr.kind) {
            case ExprKind::BoolOp: kind = "Boolean"; break;
            case ExprKind::UnaryOp:
                // Of the unary operators only `not` is refused; `*-a` is accepted here.
                if (e.expr.unary_op.op == UnaryOperator::Not) kind = "Boolean";
                break;
            case ExprKind::Lambda: kind = "Lambda"; break;
            case ExprKind::If: kind = "Conditional"; break;
            case ExprKind::Compare: kind = "Comparison"; break;
            default: break;
        }
        if (kind) add_other(fmt::format("{} expression cannot be used here", kind), e.range());
    }
    return e;
}

// ---- precedence climbing ---------------------------------------------------------------

ParsedExpr Parser::parse_binary(uint8_t min_bp, uint8_t flags) {
    // Each operand of an operator passes through this call, which makes it the main place where
    // the nesting depth is counted.
    return guarded(*this, [&] { return parse_binary_inner(min_bp, flags); });
}

// The precedence climbing loop: reads a left side, then folds operators into it for as long as
// they bind more tightly than min_bp. In `a - b - c` the right side of the first minus is parsed
// at the additive level, so the second minus stops it there, and this loop builds `(a - b) - c`.
ParsedExpr Parser::parse_binary_inner(uint8_t min_bp, uint8_t flags) {
    uint32_t s = start();
    ParsedExpr lhs = parse_lhs(min_bp, flags);
    Progress progress;
    for (;;) {
        assert_progressing(progress);
        OpInfo op = classify(*this, flags);
        if (op.cls == OpClass::None) break;
        // Power is the exception to the rule below: it goes on at its own level, so the right side
        // of `a ** b ** c` takes in the second operator and gives `a ** (b ** c)`.
        if (op.cls == OpClass::Binary && op.bin == Operator::Pow) {
            if (min_bp > kBpPow) break;
        } else if (min_bp >= op.bp) {
            break;
        }
        if (op.cls == OpClass::Binary) {
            bump_any();
            ParsedExpr rhs = parse_binary(op.bp, flags);
            ExprBinOp b;
            b.left = make_box<Expr>(std::move(lhs.expr));
            b.op = op.bin;
            b.right = make_box<Expr>(std::move(rhs.expr));
            b.range = range_from(s);
            lhs = ParsedExpr{Expr(std::move(b)), false};
        } else if (op.cls == OpClass::Bool) {
            // A run of the same operator becomes one flat node: `a and b and c` has three values,
            // not two nested pairs. Each value is parsed at the operator's own level, which leaves
            // the next `and` for this loop. A different operator ends the run and goes back to the
            // outer loop.
            TokenKind tk = current();
            std::vector<Expr> values;
            values.push_back(std::move(lhs.expr));
            Progress inner;
            while (at(tk)) {
                assert_progressing(inner);
                bump(tk);
                values.push_back(parse_binary(op.bp, flags).expr);
            }
            ExprBoolOp b;
            b.op = op.boolop;
            b.values = std::move(values);
            b.range = range_from(s);
            lhs = ParsedExpr{Expr(std::move(b)), false};
        } else {
            // Comparisons are chained instead of nested: `a < b <= c` gives left a, ops Lt and
            // LtE, comparators b and c. The two vectors grow together, so ops[i] always stands
            // before comparators[i].
            ExprCompare c;
            c.left = make_box<Expr>(std::move(lhs.expr));
            Progress inner;
            for (;;) {
                assert_progressing(inner);
                OpInfo o = classify(*this, flags);
                if (o.cls != OpClass::Compare) break;
                // `is not` and `not in` are two tokens, and both must be consumed before the
                // operand starts.
                for (int i = 0; i < o.tokens; ++i) bump_any();
                c.ops.push_back(o.cmp);
                // Parsing the operand at the comparison level stops it at the next comparison
                // operator, which this loop then adds to the chain.
                c.comparators.push_back(parse_binary(kBpCompare, flags).expr);
            }
            c.range = range_from(s);
            lhs = ParsedExpr{Expr(std::move(c)), false};
        }
    }
    return lhs;
}

// The current token must be the operator, as it is consumed without a check. `not` has a binding
// level of its own, apart from that of `+`, `-` and `~`, so the two groups can take in different
// amounts of what follows.
Expr Parser::parse_unary_expression(UnaryOperator op, uint8_t flags) {
    uint32_t s = start();
    bump_any();
    ParsedExpr operand = parse_binary(op == UnaryOperator::Not ? kBpNot : kBpUnary, flags);
    ExprUnaryOp u;
    u.op = op;
    u.operand = make_box<Expr>(std::move(operand.expr));
    u.range = range_from(s);
    return Expr(std::move(u));
}

// Parses a prefix form, or an atom with its postfix parts. A form that is not allowed at this
// level is first parsed to its end and then reported, so the error covers the whole expression and
// the tree keeps the node.
ParsedExpr Parser::parse_lhs(uint8_t min_bp, uint8_t flags) {
    uint32_t s = start();
    switch (current()) {
        case K::Plus:
        case K::Minus:
        case K::Tilde: {
            UnaryOperator op = at(K::Plus) ? UnaryOperator::UAdd : at(K::Minus) ? UnaryOperator::USub : UnaryOperator::Invert;
            Expr e = parse_unary_expression(op, flags);
            // Fires when the caller asked for an operand binding more tightly than power, where a
            // sign cannot stand without parentheses.
            if (min_bp > kBpPow)
                add_other(fmt::format("Unary '{}' expression cannot be used here", unary_operator_text(op)), e.range());
            return {std::move(e), false};
        }
        case K::Not: {
            Expr e = parse_unary_expression(UnaryOperator::Not, flags);
            if (min_bp > kBpNot) add_other("Boolean 'not' expression cannot be used here", e.range());
            return {std::move(e), false};
        }
        case K::Star: {
            bump(K::Star);
            // There are two grammars for what follows the star. With kStarredBitwiseOr the operand
            // is checked for being too loose; otherwise a full conditional expression is taken,
            // with only some of the flags handed on.
            ParsedExpr v = (flags & kStarredBitwiseOr)
                               ? parse_star_operand()
                               : parse_ternary_or_higher(flags & (kNoIn | kYieldAllowed | kForEndsElement));
            ExprStarred st;
            st.value = make_box<Expr>(std::move(v.expr));
            st.range = range_from(s);
            Expr e(std::move(st));
            // The flag alone is not enough, since parse_binary passes it down to the operands too.
            // In `[a + *b]` the flag is set, but the star is met at the additive level and not at
            // kBpLowest, so it is reported.
            if (!(min_bp == kBpLowest && (flags & kStarredAllowed)))
                add_error_kind(ParseErrorKind::MisplacedStarred, e.range());
            return {std::move(e), false};
        }
        case K::Await: {
            bump(K::Await);
            ParsedExpr v = parse_binary(kBpAwait, 0);
            ExprAwait a;
            a.value = make_box<Expr>(std::move(v.expr));
            a.range = range_from(s);
            Expr e(std::move(a));
            if (min_bp > kBpPow) add_other("Await expression cannot be used here", e.range());
            return {std::move(e), false};
        }
        // A lambda gets here only as an operand, as in `a + lambda: b`; at the start of a
        // conditional expression parse_ternary_or_higher has already taken it.
        case K::Lambda: {
            Expr e = parse_lambda();
            add_error_kind(ParseErrorKind::MisplacedLambda, e.range());
            return {std::move(e), false};
        }
        case K::Yield: {
            bump(K::Yield);
            std::optional<Expr> result;
            if (eat(K::From)) {
                // A whole list is read although only one expression is allowed, so `yield from a,
                // b` gives one error on the tuple and no stray comma is left behind.
                ParsedExpr v = parse_expr_list(0);
                if (v.is_unparenthesized(ExprKind::Tuple))
                    add_error_kind(ParseErrorKind::UnparenthesizedTupleExpression, v.range());
                ExprYieldFrom y;
                y.value = make_box<Expr>(std::move(v.expr));
                y.range = range_from(s);
                result.emplace(std::move(y));
            } else {
                ExprYield y;
                // A bare `yield` leaves the value null.
                if (at_expr()) {
                    ParsedExpr v = parse_expr_list(kStarredAllowed | kStarredBitwiseOr);
                    // Only a tuple without parentheses matters here: `yield a, *b` records the
                    // starred element, with sub 1 for the yield form.
                    if (v.is_unparenthesized(ExprKind::Tuple))
                        for (const Expr& el : v.expr.tuple.elts)
                            if (el.kind == ExprKind::Starred)
                                add_unsupported(UnsupportedSyntaxKind::StarTuple, el.range(), 1);
                    y.value = make_box<Expr>(std::move(v.expr));
                }
                y.range = range_from(s);
                result.emplace(std::move(y));
            }
            // The same double test as for the star: `yield` has to be allowed by the caller and
            // has to stand at the lowest level, not as the operand of an operator.
            if (!(min_bp == kBpLowest && (flags & kYieldAllowed)))
                add_error_kind(ParseErrorKind::MisplacedYield, result->range());
            return {std::move(*result), false};
        }
        default:
            break;
    }
    // s was taken before the atom, so each postfix node built on it starts at the beginning of the
    // whole expression.
    ParsedExpr atom = parse_atom(flags);
    return parse_postfix(std::move(atom), s, flags);
}

// ---- atoms and postfix --------------------------------------------------------------------

Expr Parser::parse_name_expression(uint8_t flags) {
    Identifier id = parse_identifier(flags);
    ExprName n;
    n.range = id.range;
    // An empty name means that no identifier was found, and Invalid marks this for later stages.
    // The test must come before id.id is moved on the next line.
    n.ctx = id.id.empty() ? ExprContext::Invalid : ExprContext::Load;
    n.id = std::move(id.id);
    return Expr(std::move(n));
}

ParsedExpr Parser::parse_atom(uint8_t flags) {
    // Range and kind are read before anything is consumed; after bump_any they would describe the
    // following token.
    TextRange r = current_range();
    TokenKind k = current();
    switch (k) {
        case K::Int:
        case K::Float:
        case K::Complex:
            return {parse_number_expr(), false};
        case K::String:
        case K::FStringStart:
        case K::TStringStart:
            return {parse_strings(), false};
        case K::Ellipsis: {
            bump_any();
            ExprEllipsisLiteral e;
            e.range = r;
            return {Expr(std::move(e)), false};
        }
        case K::True:
        case K::False: {
            bump_any();
            ExprBooleanLiteral b;
            b.range = r;
            b.value = k == K::True;
            return {Expr(std::move(b)), false};
        }
        case K::None: {
            bump_any();
            ExprNoneLiteral n;
            n.range = r;
            return {Expr(std::move(n)), false};
        }
        case K::IpyEscapeCommand:
            return {parse_ipython_escape_expr(), false};
        case K::Lpar:
            // The only branch whose result can come back marked as parenthesized, so it returns
            // the ParsedExpr as it is instead of wrapping an Expr.
            return parse_parenthesized(flags);
        case K::Lsqb:
            return parse_list_display();
        case K::Lbrace:
            return parse_brace_display();
        default:
            break;
    }
    // Keywords without a case above are also read as names, which leaves it to parse_identifier
    // how to treat them. True, False and None have been dealt with by then.
    if (k == K::Name || is_keyword(k)) return {parse_name_expression(flags), false};
    // Nothing is consumed here: the caller meets the same token again and must deal with it
    // itself.
    add_error_kind(ParseErrorKind::ExpectedExpression, r);
    return {placeholder_at_prev_end(), false};
}

// s is the start of the whole chain and not of the last part, so in `a.b.c` both attribute nodes
// begin at a.
Expr Parser::parse_attribute_expression(Expr value, uint32_t s, uint8_t flags) {
    bump(K::Dot);
    Identifier attr = parse_identifier(flags);
    ExprAttribute a;
    a.value = make_box<Expr>(std::move(value));
    a.attr = std::move(attr);
    a.range = range_from(s);
    return Expr(std::move(a));
}

// Folds postfix parts from left to right: `a.b[c](d)` becomes a call of a subscript of an
// attribute. Each step clears the parenthesized mark, so `(a).b` does not count as parenthesized,
// while `(a)` with nothing after it keeps its mark.
ParsedExpr Parser::parse_postfix(ParsedExpr lhs, uint32_t s, uint8_t flags) {
    Progress progress;
    for (;;) {
        assert_progressing(progress);
        if (at(K::Dot)) {
            lhs = {parse_attribute_expression(std::move(lhs.expr), s, flags), false};
        } else if (at(K::Lsqb)) {
            lhs = {parse_subscript(std::move(lhs.expr), s), false};
        } else if (at(K::Lpar)) {
            ExprCall c;
            c.start = s;
            c.func = make_box<Expr>(std::move(lhs.expr));
            c.arguments = parse_arguments(false);
            lhs = {Expr(std::move(c)), false};
        } else {
            return lhs;
        }
    }
}

Expr Parser::parse_ipython_escape_expr() {
    TextRange r = current_range();
    // The text belongs to the current token, so it has to be fetched before the bump.
    std::string_view text = current_text();
    bump(K::IpyEscapeCommand);
    ExprIpyEscapeCommand c;
    c.range = r;
    // The first character selects the kind. Anything without a case, `!` among them, is Shell, and
    // an empty text is treated the same way so that text[0] is not read.
    switch (text.empty() ? '!' : text[0]) {
        case '%': c.kind = IpyEscapeKind::Magic; break;
        case ',': c.kind = IpyEscapeKind::Quote; break;
        case ';': c.kind = IpyEscapeKind::Quote2; break;
        case '/': c.kind = IpyEscapeKind::Paren; break;
        case '?': c.kind = IpyEscapeKind::Help; break;
        default: c.kind = IpyEscapeKind::Shell; break;
    }
    std::string_view rest = text.substr(text.empty() ? 0 : 1);
    for (size_t i = 0; i < rest.size(); ++i) {
        // A backslash before a line break joins the lines, and both are left out of the value:
        // `!ls \` followed by a line with `-l` gives "ls -l". A backslash before anything else is
        // kept.
        if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\n' || rest[i + 1] == '\r')) {
            ++i;
            // Skips the second half of a CR LF pair, which would otherwise remain in the value as
            // a line break.
            if (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n') ++i;
            continue;
        }
        c.value += rest[i];
    }
    if (options_.mode != Mode::Ipython) add_error_kind(ParseErrorKind::EscapeCommandOutsideIpython, r);
    return Expr(std::move(c));
}

// ---- subscripts and slices --------------------------------------------------------------

Expr Parser::parse_subscript(Expr value, uint32_t s) {
    bump(K::Lsqb);
    // The object being indexed is read even when the subscript as a whole is assigned to, as in
    // `a[i] = 1`, so it is set to Load.
    set_expr_ctx(value, ExprContext::Load);
    std::optional<Expr> slice;
    // `a[]` is reported, and a placeholder name with the range of the closing bracket fills the
    // slot, so the slice of the finished node is not null.
    if (at(K::Rsqb)) {
        TextRange r = current_range();
        bump(K::Rsqb);
        add_error_kind(ParseErrorKind::ExpectedIndexOrSlice, r);
        slice.emplace(placeholder_name(r));
    } else {
        // A tuple of indices starts at its first element and not at the bracket, so it needs a
        // start of its own.
        uint32_t ss = start();
        Expr first = parse_slice();
        if (at(K::Comma)) {
            std::vector<Expr> elts;
            elts.push_back(std::move(first));
            bump(K::Comma);
            parse_comma_list(Recovery::Slices, [&] { elts.push_back(parse_slice()); });
            ExprTuple t;
            t.range = range_from(ss);
            t.elts = std::move(elts);
            slice.emplace(std::move(t));
        } else if (first.kind == ExprKind::Starred) {
            ExprTuple t;
            t.range = first.range();
            t.elts.push_back(std::move(first));
            slice.emplace(std::move(t));
        } else {
            slice.emplace(std::move(first));
        }
        if (slice->kind == ExprKind::Tuple)
            for (const Expr& el : slice->tuple.elts)
                if (el.kind == ExprKind::Starred) add_unsupported(UnsupportedSyntaxKind::StarExpressionInIndex, el.range());
        expect(K::Rsqb);
    }
    ExprSubscript sub;
    sub.value = make_box<Expr>(std::move(value));
    sub.slice = make_box<Expr>(std::move(*slice));
    sub.range = range_from(s);
    return Expr(std::move(sub));
}

// Reads one element between commas, which may be a plain index or a slice. Only the token after
// the first expression tells which, so that expression is parsed in the widest form and judged
// afterwards.
Expr Parser::parse_slice() {
    uint32_t s = start();
    Box<Expr> lower;
    if (at_expr()) {
        ParsedExpr e = parse_named_or_higher(kStarredAllowed);
        // One of these tokens means there is no colon, so the expression is the index itself. A
        // bare `x := 1` is accepted here but recorded with sub 0; as the lower bound of a slice it
        // is an error, reported below.
        if (at(K::Rsqb) || at(K::Comma) || at(K::Newline) || at(K::EndOfFile)) {
            if (e.is_unparenthesized(ExprKind::Named))
                add_unsupported(UnsupportedSyntaxKind::UnparenthesizedNamedExpr, e.range(), 0);
            return std::move(e.expr);
        }
        if (e.is_unparenthesized(ExprKind::Named))
            add_error_kind(ParseErrorKind::UnparenthesizedNamedExpression, e.range());
        else if (e.is_unparenthesized(ExprKind::Starred))
            add_error_kind(ParseErrorKind::MisplacedStarred, e.range());
        lower = make_box<Expr>(std::move(e.expr));
    }
    expect(K::Colon);
    ExprSlice sl;
    sl.lower = std::move(lower);
    auto bound_ends = [&] { return at(K::Newline) || at(K::EndOfFile) || at(K::Rsqb) || at(K::Comma); };
    // A second colon directly after the first also means there is no upper bound: `a[1::2]` has
    // lower 1, a null upper and step 2.
    if (!(bound_ends() || at(K::Colon))) sl.upper = make_box<Expr>(parse_ternary_or_higher(0).expr);
    // `a[1:2:]` has the second colon but no step, and gives the same null step as `a[1:2]`.
    if (eat(K::Colon)) {
        if (!bound_ends()) sl.step = make_box<Expr>(parse_ternary_or_higher(0).expr);
    }
    sl.range = range_from(s);
    return Expr(std::move(sl));
}

// ---- displays ------------------------------------------------------------------------

static void check_comprehension_element(Parser& p, const ParsedExpr& e, uint8_t sub) {
    // Adds two records for the same range: a general error, and an unsupported-syntax one in which
    // sub names the sort of comprehension (0 list, 1 set, 2 generator).
    if (e.is_unparenthesized(ExprKind::Starred)) {
        p.add_other("iterable unpacking cannot be used in comprehension", e.range());
        p.add_unsupported(UnsupportedSyntaxKind::UnpackingInComprehension, e.range(), sub);
    }
}

ParsedExpr Parser::parse_parenthesized(uint8_t flags) {
    uint32_t s = start();
    bump(K::Lpar);
    // Reported at once, but parsing goes on to the normal path below.
    if (at(K::Newline) || at(K::EndOfFile)) add_other("Missing closing parenthesis `)`", current_range());
    if (at(K::Rpar)) {
        bump(K::Rpar);
        ExprTuple t;
        t.range = range_from(s);
        t.parenthesized = true;
        return {Expr(std::move(t)), false};
    }
    // `yield` is allowed only in this first element, as in `(yield x)`. Elements after a comma are
    // parsed without that flag.
    ParsedExpr first = parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed | kForEndsElement);
    if (at(K::Comma)) {
        std::vector<Expr> elts;
        elts.push_back(std::move(first.expr));
        bump(K::Comma);
        parse_comma_list(Recovery::TupleElementsParenthesized, [&] {
            elts.push_back(parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr).expr);
        });
        expect(K::Rpar);
        ExprTuple t;
        t.range = range_from(s);
        t.elts = std::move(elts);
        t.parenthesized = true;
        return {Expr(std::move(t)), false};
    }
    if (at(K::Async) || at(K::For)) {
        check_comprehension_element(*this, first, 2);
        // s points at the opening parenthesis, and false tells parse_generator to consume the
        // closing one, so the range takes in both.
        return {parse_generator(std::move(first.expr), s, false), false};
    }
    // `(*a)` has no meaning by itself. `(*a,)` has already left through the tuple branch, where
    // the star is allowed.
    if (first.expr.kind == ExprKind::Starred) add_error_kind(ParseErrorKind::MisplacedStarred, first.range());
    expect(K::Rpar);
    // Only the flag records the parentheses; the node keeps its own range, so for `(a)` it covers
    // just a.
    first.is_parenthesized = true;
    return first;
}

// With closes_parens set, the parentheses belong to the call, as in `f(x for x in y)`: the closing
// one is left for the caller and the range ends before it. The parenthesized field keeps the
// difference, and parse_arguments tests it later.
Expr Parser::parse_generator(Expr elt, uint32_t s, bool closes_parens) {
    ExprGenerator g;
    g.generators = parse_comprehension_clauses();
    if (!closes_parens) expect(K::Rpar);
    g.elt = make_box<Expr>(std::move(elt));
    g.parenthesized = !closes_parens;
    g.range = range_from(s);
    return Expr(std::move(g));
}

// Each round reads one `for` with the conditions after it, and the clauses are stored in source
// order. The caller must already be at `for` or `async`, otherwise the result is empty.
std::vector<Comprehension> Parser::parse_comprehension_clauses() {
    std::vector<Comprehension> out;
    Progress progress;
    while (at(K::For) || at(K::Async)) {
        assert_progressing(progress);
        uint32_t s = start();
        bool is_async = eat(K::Async);
        if (is_async) expect(K::For);
        else bump(K::For);
        // kNoIn keeps the target from swallowing the `in` that introduces the iterable.
        ParsedExpr target = parse_expr_list(kNoIn | kStarredAllowed);
        // The target was parsed as a value, so it is turned into a store and then checked for
        // forms that cannot be assigned to.
        set_expr_ctx(target.expr, ExprContext::Store);
        check_assignment_target(target.expr);
        expect(K::In);
        // The ternary level is left out on purpose: in `[x for x in a if b]` the `if` starts a
        // filter and must not be taken as `a if b else ...`. The conditions below are parsed the
        // same way, so several can follow one another.
        ParsedExpr iter = parse_or_level(0);
        std::vector<Expr> ifs;
        Progress ifp;
        while (at(K::If)) {
            assert_progressing(ifp);
            bump(K::If);
            ifs.push_back(parse_or_level(0).expr);
        }
        out.push_back(Comprehension{range_from(s), {}, std::move(target.expr), std::move(iter.expr),
                                    std::move(ifs), is_async, {}, {}});
    }
    return out;
}

ParsedExpr Parser::parse_list_display() {
    uint32_t s = start();
    bump(K::Lsqb);
    if (at(K::Newline) || at(K::EndOfFile)) add_other("Missing closing bracket `]`", current_range());
    if (at(K::Rsqb)) {
        bump(K::Rsqb);
        ExprList l;
        l.range = range_from(s);
        return {Expr(std::move(l)), false};
    }
    // The first element is parsed before it is known whether this is a list or a comprehension; a
    // following `for` or `async` decides.
    ParsedExpr first = parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr | kForEndsElement);
    if (at(K::Async) || at(K::For)) {
        check_comprehension_element(*this, first, 0);
        ExprListComp c;
        c.generators = parse_comprehension_clauses();
        expect(K::Rsqb);
        c.elt = make_box<Expr>(std::move(first.expr));
        c.range = range_from(s);
        return {Expr(std::move(c)), false};
    }
    std::vector<Expr> elts;
    elts.push_back(std::move(first.expr));
    // As the first element was read outside the list loop, its comma has to be taken here before
    // parse_comma_list can carry on with the rest.
    if (!at_expr_end()) expect(K::Comma);
    parse_comma_list(Recovery::ListElements,
                     [&] { elts.push_back(parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr).expr); });
    expect(K::Rsqb);
    ExprList l;
    l.elts = std::move(elts);
    l.range = range_from(s);
    return {Expr(std::move(l)), false};
}

// An empty pair of braces is a dict. Otherwise the first item decides: a leading `**` or a colon
// after it makes a dict, and anything else a set, with `for` or `async` turning either into a
// comprehension.
ParsedExpr Parser::parse_brace_display() {
    uint32_t s = start();
    bump(K::Lbrace);
    if (at(K::Newline) || at(K::EndOfFile)) add_other("Missing closing brace `}`", current_range());
    if (at(K::Rbrace)) {
        bump(K::Rbrace);
        ExprDict d;
        d.range = range_from(s);
        return {Expr(std::move(d)), false};
    }

    // Carries on after the first item, which the caller has already parsed and passes in. The same
    // code thus ends each dict display, whether it began with a key or with `**`.
    auto finish_dict = [&](std::vector<DictItem> items) {
        if (!at_expr_end()) expect(K::Comma);
        parse_comma_list(Recovery::DictElements, [&] {
            if (at(K::DoubleStar)) {
                bump(K::DoubleStar);
                // An item without a key stands for `**` unpacking, so `{**a}` holds one item whose
                // key is nullopt and whose value is a.
                items.push_back(DictItem{std::nullopt, parse_star_operand().expr});
            } else {
                Expr key = parse_ternary_or_higher(0).expr;
                expect(K::Colon);
                items.push_back(DictItem{std::move(key), parse_ternary_or_higher(0).expr});
            }
        });
        expect(K::Rbrace);
        ExprDict d;
        d.items = std::move(items);
        d.range = range_from(s);
        return ParsedExpr{Expr(std::move(d)), false};
    };
    // The key is passed as a pointer because it may be null, which is how unpacking inside a
    // comprehension is represented.
    auto dict_comp = [&](Box<Expr> key, Expr value) {
        ExprDictComp c;
        c.generators = parse_comprehension_clauses();
        expect(K::Rbrace);
        c.key = std::move(key);
        c.value = make_box<Expr>(std::move(value));
        c.range = range_from(s);
        return ParsedExpr{Expr(std::move(c)), false};
    };

    if (at(K::DoubleStar)) {
        uint32_t ss = start();
        bump(K::DoubleStar);
        ParsedExpr operand = parse_star_operand();
        // `{**a: b}` is reported, but the operand is kept as the key so that the rest of the dict
        // is parsed as usual.
        if (at(K::Colon)) {
            add_error_kind(ParseErrorKind::MisplacedStarred, range_from(ss));
            bump(K::Colon);
            Expr value = parse_ternary_or_higher(0).expr;
            if (at(K::Async) || at(K::For)) return dict_comp(make_box<Expr>(std::move(operand.expr)), std::move(value));
            std::vector<DictItem> items;
            items.push_back(DictItem{std::move(operand.expr), std::move(value)});
            return finish_dict(std::move(items));
        }
        if (at(K::Async) || at(K::For)) {
            TextRange r = range_from(ss);
            // This error marks only the two characters of `**`, so with ss at 1 it covers 1 to 3,
            // while the unsupported-syntax record covers the operand as well.
            add_other("dict unpacking cannot be used in dict comprehension", {ss, ss + 2});
            add_unsupported(UnsupportedSyntaxKind::UnpackingInComprehension, r, 3);
            return dict_comp(Box<Expr>(), std::move(operand.expr));
        }
        std::vector<DictItem> items;
        items.push_back(DictItem{std::nullopt, std::move(operand.expr)});
        return finish_dict(std::move(items));
    }

    ParsedExpr first = parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr | kForEndsElement);
    // The colon shows that the first expression was a key. The wide form parsed above also lets
    // through a bare `:=` or a star, neither of which may be a key without parentheses.
    if (at(K::Colon)) {
        if (first.is_unparenthesized(ExprKind::Named))
            add_error_kind(ParseErrorKind::UnparenthesizedNamedExpression, first.range());
        else if (first.is_unparenthesized(ExprKind::Starred))
            add_error_kind(ParseErrorKind::MisplacedStarred, first.range());
        bump(K::Colon);
        // The lambda is called on the spot, so that either branch can supply the value. For `{a:
        // **b}` the error is reported and b is kept as the value.
        Expr value = [&] {
            if (at(K::DoubleStar)) {
                uint32_t ss = start();
                bump(K::DoubleStar);
                ParsedExpr v = parse_star_operand();
                add_error_kind(ParseErrorKind::MisplacedStarred, range_from(ss));
                return std::move(v.expr);
            }
            return parse_ternary_or_higher(0).expr;
        }();
        if (at(K::Async) || at(K::For)) return dict_comp(make_box<Expr>(std::move(first.expr)), std::move(value));
        std::vector<DictItem> items;
        items.push_back(DictItem{std::move(first.expr), std::move(value)});
        return finish_dict(std::move(items));
    }
    if (at(K::Async) || at(K::For)) {
        // The kind is the same as for set elements, and sub 2 marks the comprehension where sub 1
        // marks a plain set.
        if (first.is_unparenthesized(ExprKind::Named))
            add_unsupported(UnsupportedSyntaxKind::UnparenthesizedNamedExpr, first.range(), 2);
        check_comprehension_element(*this, first, 1);
        ExprSetComp c;
        c.generators = parse_comprehension_clauses();
        expect(K::Rbrace);
        c.elt = make_box<Expr>(std::move(first.expr));
        c.range = range_from(s);
        return {Expr(std::move(c)), false};
    }
    std::vector<Expr> elts;
    // Has to be checked before the expression is moved into elts on the line after, since the
    // range is read from it.
    if (first.is_unparenthesized(ExprKind::Named))
        add_unsupported(UnsupportedSyntaxKind::UnparenthesizedNamedExpr, first.range(), 1);
    elts.push_back(std::move(first.expr));
    if (!at_expr_end()) expect(K::Comma);
    parse_comma_list(Recovery::SetElements, [&] {
        ParsedExpr e = parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr);
        if (e.is_unparenthesized(ExprKind::Named))
            add_unsupported(UnsupportedSyntaxKind::UnparenthesizedNamedExpr, e.range(), 1);
        elts.push_back(std::move(e.expr));
    });
    expect(K::Rbrace);
    ExprSet set;
    set.elts = std::move(elts);
    set.range = range_from(s);
    return {Expr(std::move(set)), false};
}

// ---- call arguments --------------------------------------------------------------------

Arguments Parser::parse_arguments(bool for_class) {
    // Serves calls and, with for_class, the argument list of a class. Positional arguments and
    // keywords go into separate lists, so errors of order between them must be found while
    // reading; afterwards the order is lost.
    uint32_t s = start();
    bump(K::Lpar);
    Arguments args;
    if (eat(K::Rpar)) {
        args.range = range_from(s);
        return args;
    }
    // Both flags stay set once raised, and each later argument is judged against them.
    bool seen_keyword = false, seen_double_star = false;
    std::vector<Keyword> keywords;
    size_t count = 0;
    bool trailing = parse_comma_list(Recovery::Arguments, [&] {
        ++count;
        uint32_t es = start();
        if (at(K::DoubleStar)) {
            bump(K::DoubleStar);
            Expr v = parse_ternary_or_higher(0).expr;
            // A keyword without a name stands for `**` unpacking.
            keywords.push_back(Keyword{range_from(es), {}, std::nullopt, std::move(v)});
            seen_double_star = true;
            return;
        }
        // May turn out to be a value, the element of a generator or the name of a keyword
        // argument; the token after it decides.
        ParsedExpr e = parse_named_or_higher(kStarredAllowed);
        if (at(K::Async) || at(K::For)) {
            if (e.is_unparenthesized(ExprKind::Starred)) {
                add_other("iterable unpacking cannot be used in comprehension", e.range());
                add_unsupported(UnsupportedSyntaxKind::UnpackingInComprehension, e.range(), 2);
            }
            // The value true leaves the closing parenthesis to this call, as in `f(x for x in y)`.
            // It also marks the generator as unparenthesized for the check after the loop.
            e = ParsedExpr{parse_generator(std::move(e.expr), es, true), false};
        } else if (e.is_unparenthesized(ExprKind::Starred) && seen_double_star) {
            add_error_kind(ParseErrorKind::IterableAfterKeywordUnpacking, e.range());
        }
        // The name was read as an expression and is now turned into an identifier. `f((a)=1)` is
        // accepted with a record, because older versions allowed it.
        if (eat(K::Equal)) {
            std::optional<Identifier> arg;
            if (e.expr.kind == ExprKind::Name) {
                Identifier id;
                id.id = e.expr.name.id;
                id.range = e.expr.range();
                arg = std::move(id);
                if (e.is_parenthesized)
                    add_unsupported(UnsupportedSyntaxKind::ParenthesizedKeywordArgumentName, range_from(es));
            } else {
                // For something like `f(a.b=1)` the keyword gets an empty name that still has a
                // range. Leaving the name out would make it look like `**` unpacking.
                add_other("Expected a parameter name", e.range());
                Identifier id;
                id.range = e.range();
                arg = std::move(id);
            }
            Expr v = parse_ternary_or_higher(0).expr;
            keywords.push_back(Keyword{range_from(es), {}, std::move(arg), std::move(v)});
            seen_keyword = true;
            return;
        }
        // A starred argument may follow a keyword, so `f(a=1, *b)` passes. When both flags are
        // set, only the error about `**` is given.
        if (!e.is_unparenthesized(ExprKind::Starred)) {
            if (seen_double_star)
                add_error_kind(ParseErrorKind::PositionalAfterKeywordUnpacking, e.range());
            else if (seen_keyword)
                add_error_kind(ParseErrorKind::PositionalAfterKeyword, e.range());
        }
        args.args.push_back(std::move(e.expr));
    });
    expect(K::Rpar);
    args.range = range_from(s);
    // A bare generator is allowed only as the sole argument, with no trailing comma. `f(x for x in
    // y)` has count 1 and passes; `f(x for x in y, 1)` has count 2 and is reported. This must wait
    // until the loop is done, since later arguments are unknown before then. In a class list even
    // a single one is refused.
    if (for_class || count > 1 || trailing) {
        for (const Expr& a : args.args) {
            if (a.kind == ExprKind::Generator && !a.generator.parenthesized) {
                if (for_class) add_other("invalid syntax", a.range());
                else add_error_kind(ParseErrorKind::UnparenthesizedGeneratorExpression, a.range());
            }
        }
    }
    args.keywords = ThinNodeList<Keyword>::from_vector(std::move(keywords));
    return args;
}

// ---- parameters ----------------------------------------------------------------------

Parameter Parser::parse_parameter(uint32_t s, bool annotations, bool star_annotation) {
    // s comes from the caller so that the range can include a `*` or `**` that has already been
    // consumed.
    Parameter p;
    p.name = parse_identifier();
    // Lambda parameters pass false for annotations, because there the colon ends the parameter
    // list and must be left alone.
    if (annotations && eat(K::Colon)) {
        if (at_expr()) {
            // Only a `*args` parameter may have a starred annotation, as in `*args: *Ts`, and its
            // use is recorded.
            ParsedExpr a = parse_ternary_or_higher(star_annotation ? (kStarredAllowed | kStarredBitwiseOr) : 0);
            if (star_annotation && a.expr.kind == ExprKind::Starred)
                add_unsupported(UnsupportedSyntaxKind::StarAnnotation, a.range());
            p.annotation = make_box<Expr>(std::move(a.expr));
        } else {
            add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
        }
    }
    p.range = range_from(s);
    return p;
}

Parameters Parser::parse_parameters(bool function) {
    // Collects all plain parameters in one flat list and notes where `/` and `*` stood. After the
    // loop these positions cut the list into positional-only, regular and keyword-only parts.
    uint32_t s = start();
    if (function) expect(K::Lpar);
    std::vector<ParameterWithDefault> params;
    Box<Parameter> vararg, kwarg;
    std::optional<size_t> positional_end;  // index where the positional section ends
    std::optional<size_t> slash_at;
    bool seen_default = false, seen_slash = false, seen_star = false;
    bool seen_bare_star = false, seen_star_name = false;
    // Holds the range of a bare `*` until a parameter has followed it. If it is still set at the
    // end, there was nothing for the separator to apply to.
    std::optional<TextRange> pending_bare_star;
    bool slash_after_star = false;
    Recovery ctx = function ? Recovery::FunctionParameters : Recovery::LambdaParameters;

    parse_comma_list(ctx, [&] {
        uint32_t es = start();
        // Reported for whatever follows `**kwargs`, but the entry is still parsed and stored.
        if (kwarg) add_error_kind(ParseErrorKind::ParamAfterVarKeyword, current_range());
        if (at(K::Star)) {
            TokenKind next = peek();
            // A `*` is a separator unless a name follows. Soft keywords count as names here, so
            // `*match` is a variadic parameter.
            if (!(next == K::Name || is_soft_keyword(next))) {
                TextRange r = current_range();
                bump(K::Star);
                if (seen_bare_star) add_other("Only one '*' separator allowed", r);
                else if (seen_star_name) add_other("Keyword-only parameter separator not allowed after '*' parameter", r);
                // Only the first star sets the boundary; a repeated one is reported but does not
                // move it.
                if (!positional_end) positional_end = params.size();
                seen_bare_star = true;
                seen_star = true;
                pending_bare_star = r;
                return;
            }
            pending_bare_star.reset();
            bump(K::Star);
            Parameter p = parse_parameter(es, function, true);
            if (at(K::Equal)) add_error_kind(ParseErrorKind::StarParamWithDefault, current_range());
            if (seen_bare_star || seen_star_name) add_other("Only one '*' parameter allowed", p.range);
            // The first `*args` is kept and later ones are reported and dropped. For `**kwargs`
            // below it is the other way round: the last one stays.
            if (!seen_star_name) vararg = make_box<Parameter>(std::move(p));
            seen_star_name = true;
            seen_star = true;
            if (!positional_end) positional_end = params.size();
            return;
        }
        if (at(K::Slash)) {
            TextRange r = current_range();
            bump(K::Slash);
            pending_bare_star.reset();
            if (params.empty() && !vararg && !kwarg)
                add_other("Position-only parameter separator not allowed as first parameter", r);
            else if (seen_slash) add_other("Only one '/' separator allowed", r);
            else if (seen_star) add_other("'/' parameter must appear before '*' parameter", r);
            if (!seen_slash) {
                add_unsupported(UnsupportedSyntaxKind::PositionalOnlyParameter, r);
                // A slash ahead of any star marks the cut itself. One that comes after a star is
                // out of place, so only the flag is set, and the parameters before the star are
                // all taken as positional-only.
                if (!positional_end) slash_at = params.size();
                else slash_after_star = true;
            }
            seen_slash = true;
            return;
        }
        if (at(K::DoubleStar)) {
            bump(K::DoubleStar);
            Parameter p = parse_parameter(es, function, false);
            if (kwarg) add_other("Only one '**' parameter allowed", p.range);
            if (at(K::Equal)) add_error_kind(ParseErrorKind::StarParamWithDefault, current_range());
            // `*, **kw` is wrong, because a bare star needs a named keyword-only parameter after
            // it. Clearing the pending range stops a second report after the loop.
            if (pending_bare_star) {
                add_error_kind(ParseErrorKind::ExpectedKeywordParam, p.range);
                pending_bare_star.reset();
            }
            kwarg = make_box<Parameter>(std::move(p));
            return;
        }
        pending_bare_star.reset();
        ParameterWithDefault pd;
        pd.parameter = parse_parameter(es, function, false);
        if (eat(K::Equal)) {
            if (at_expr()) pd.default_ = make_box<Expr>(parse_ternary_or_higher(0).expr);
            else add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
        }
        pd.range = range_from(es);
        if (pd.default_) seen_default = true;
        else if (seen_default && !seen_star) add_error_kind(ParseErrorKind::NonDefaultAfterDefault, pd.parameter.range);
        params.push_back(std::move(pd));
    });
    if (pending_bare_star) add_error_kind(ParseErrorKind::ExpectedKeywordParam, *pending_bare_star);
    if (function) expect(K::Rpar);

    Parameters out;
    // Without a star, all plain parameters are positional.
    size_t pos_end = positional_end.value_or(params.size());
    size_t split = 0;
    if (slash_at) split = *slash_at;
    else if (slash_after_star) split = pos_end;
    std::vector<ParameterWithDefault> posonly, regular, kwonly;
    // For `a, /, b, *, c` the list is a, b, c with split 1 and pos_end 2, so a is positional-only,
    // b regular and c keyword-only. The keyword-only test comes first, so the star's boundary
    // outranks the split.
    for (size_t i = 0; i < params.size(); ++i) {
        if (i >= pos_end) kwonly.push_back(std::move(params[i]));
        else if (i < split) posonly.push_back(std::move(params[i]));
        else regular.push_back(std::move(params[i]));
    }
    out.posonlyargs = ThinNodeList<ParameterWithDefault>::from_vector(std::move(posonly));
    out.args = ThinNodeList<ParameterWithDefault>::from_vector(std::move(regular));
    out.kwonlyargs = ThinNodeList<ParameterWithDefault>::from_vector(std::move(kwonly));
    out.vararg = std::move(vararg);
    out.kwarg = std::move(kwarg);
    out.range = range_from(s);
    return out;
}

// ---- targets ---------------------------------------------------------------------------

void Parser::set_expr_ctx(Expr& e, ExprContext ctx) {
    // Nested lists and tuples recurse through this wrapper, which gives each level the chance to
    // move to a larger stack.
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] { set_expr_ctx_inner(e, ctx); });
}

void Parser::set_expr_ctx_inner(Expr& e, ExprContext ctx) {
    // Starred and unary nodes have a single child, so the loop steps into it without recursing;
    // only lists and tuples recurse, once for each element.
    Expr* cur = &e;
    for (;;) {
        switch (cur->kind) {
            case ExprKind::Name: cur->name.ctx = ctx; return;
            case ExprKind::Attribute: cur->attribute.ctx = ctx; return;
            case ExprKind::Subscript: cur->subscript.ctx = ctx; return;
            case ExprKind::Starred:
                cur->starred.ctx = ctx;
                cur = cur->starred.value.get();
                continue;
            // A unary node gets no context itself; the change passes through to its operand.
            case ExprKind::UnaryOp:
                cur = cur->unary_op.operand.get();
                continue;
            case ExprKind::List:
                cur->list.ctx = ctx;
                for (Expr& el : cur->list.elts) set_expr_ctx(el, ctx);
                return;
            case ExprKind::Tuple:
                cur->tuple.ctx = ctx;
                for (Expr& el : cur->tuple.elts) set_expr_ctx(el, ctx);
                return;
            // Kinds that have no context are left as they are and not reported; refusing bad
            // targets is the work of the check functions below.
            default:
                return;
        }
    }
}

// Reports and changes nothing in the tree, so it can run before or after set_expr_ctx. Recursion
// goes back through this wrapper to keep the stack check at each level.
void Parser::check_assignment_target(const Expr& e) {
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] { check_assignment_target_inner(e); });
}

void Parser::check_assignment_target_inner(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Name:
        case ExprKind::Attribute:
        case ExprKind::Subscript:
            return;
        case ExprKind::Starred:
            check_assignment_target(*e.starred.value);
            return;
        case ExprKind::List:
            for (const Expr& el : e.list.elts) check_assignment_target(el);
            return;
        case ExprKind::Tuple:
            for (const Expr& el : e.tuple.elts) check_assignment_target(el);
            return;
        // The error is placed on the offending element and not on the whole target, so `(a, 1,
        // f())` gives two errors, one for 1 and one for the call.
        default:
            add_error_kind(ParseErrorKind::InvalidAssignmentTarget, e.range());
    }
}

void Parser::check_delete_target(const Expr& e) {
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] { check_delete_target_inner(e); });
}

// Like the assignment check, but without a case for Starred, so `del *a` is reported as an invalid
// target where `*a, b = c` passes the other check.
void Parser::check_delete_target_inner(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Name:
        case ExprKind::Attribute:
        case ExprKind::Subscript:
            return;
        case ExprKind::List:
            for (const Expr& el : e.list.elts) check_delete_target(el);
            return;
        case ExprKind::Tuple:
            for (const Expr& el : e.tuple.elts) check_delete_target(el);
            return;
        default:
            add_error_kind(ParseErrorKind::InvalidDeleteTarget, e.range());
    }
}

}  // namespace dz::parser
