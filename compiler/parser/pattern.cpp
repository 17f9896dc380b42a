// Match statement cases and patterns, and the pattern-to-expression recovery.
#include <fmt/format.h>

#include "compiler/parser/parser_impl.h"
#include "runtime/support/fault.h"

namespace dz::parser {

using K = TokenKind;

namespace {

// MatchAs covers three shapes: the wildcard `_` with neither pattern nor name, a capture with a
// name alone, and `p as x` with both. This accepts the second, which parse_class_pattern needs to
// recognise a bare class name or keyword name.
bool is_capture(const Pattern& p) {
    return p.kind == PatternKind::MatchAs && !p.match_as.pattern && p.match_as.name;
}

Pattern value_pattern(Expr e) {
    PatternMatchValue v;
    // The range has to be read before the next line moves the expression away.
    v.range = e.range();
    v.value = make_box<Expr>(std::move(e));
    return Pattern(std::move(v));
}

}  // namespace

// Starts at the newline that ends the `match` header and goes on to the dedent after the last
// case. The result is empty when no `case` follows.
std::vector<MatchCase> Parser::parse_match_cases() {
    std::vector<MatchCase> cases;
    expect(K::Newline);
    // A missing indent is reported but does not stop the parse, so `case` lines written at the
    // level of `match` are still collected.
    if (!eat(K::Indent)) {
        add_other("Expected an indented block after `match` statement", current_range());
    }
    if (!at(K::Case)) {
        add_other("Expected `case` block", current_range());
        // The current token is not consumed here, so the caller goes on from it.
        return cases;
    }
    Progress progress;
    while (at(K::Case)) {
        assert_progressing(progress);
        uint32_t s = start();
        bump(K::Case);
        // Kept apart from s because an open sequence starts at its first pattern and not at the
        // keyword. In `case a, b:` at offset 0, the case starts at 0 and the sequence spans 5 to
        // 9.
        uint32_t ps = start();
        // A star is let through because `case *a, b:` is a valid open sequence. Whether it stands
        // alone is known after the comma test below.
        Pattern pat = parse_pattern(true);
        if (at(K::Comma)) {
            pat = parse_sequence_pattern_rest(std::move(pat), ps, 0);
        } else if (pat.kind == PatternKind::MatchStar) {
            // A lone `*rest` is reported but stays in the tree, so that the guard and the body are
            // still parsed.
            add_error_kind(ParseErrorKind::MisplacedStarPattern, pat.range());
        }
        Box<Expr> guard;
        // The guard box stays null both without an `if` and when no expression follows it; the
        // second case also records an error.
        if (eat(K::If)) {
            if (at_expr()) guard = make_box<Expr>(parse_named_or_higher(0).expr);
            else add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
        }
        expect(K::Colon);
        ThinNodeList<Stmt> body = parse_block(BlockClause::Case);
        cases.push_back(MatchCase{range_from(s), {}, std::move(pat), std::move(guard), std::move(body), {}});
    }
    expect(K::Dedent);
    return cases;
}

// Handles the two loosest levels, `|` first and then `as`, so `1 | 2 as x` becomes an as-pattern
// around the whole alternation. Without a `|` the closed pattern is passed on unwrapped, which
// means a MatchOr built here has at least two alternatives.
Pattern Parser::parse_pattern(bool star_allowed) {
    uint32_t s = start();
    Pattern p = parse_closed_pattern(star_allowed);
    if (at(K::Vbar)) {
        // star_allowed spoke for the pattern as a whole, but a star cannot be an alternative, so
        // the first one is checked here. The later ones are parsed with false and get their error
        // in parse_closed_pattern_inner.
        if (p.kind == PatternKind::MatchStar) add_error_kind(ParseErrorKind::MisplacedStarPattern, p.range());
        PatternMatchOr o;
        o.patterns.push_back(std::move(p));
        Progress progress;
        while (eat(K::Vbar)) {
            assert_progressing(progress);
            o.patterns.push_back(parse_closed_pattern(false));
        }
        o.range = range_from(s);
        p = Pattern(std::move(o));
    }
    if (eat(K::As)) {
        if (p.kind == PatternKind::MatchStar) add_error_kind(ParseErrorKind::MisplacedStarPattern, p.range());
        Identifier name = parse_identifier();
        // A plain `_` is a wildcard, but `as _` would bind it, which is an error. The name is
        // stored all the same and the node keeps its usual shape.
        if (name.id == "_") add_error_kind(ParseErrorKind::UnderscoreTarget, name.range);
        PatternMatchAs a;
        a.pattern = make_box<Pattern>(std::move(p));
        a.name = std::move(name);
        a.range = range_from(s);
        p = Pattern(std::move(a));
    }
    return p;
}

// Guards the recursion of nested patterns. Up to a depth of 20 the inner function is called
// directly; beyond that it runs through ensure_stack. The three ways share one exit, which keeps
// the depth counter balanced.
Pattern Parser::parse_closed_pattern(bool star_allowed) {
    std::optional<Pattern> out;
    ++nesting_depth_;
    if (too_deep()) {
        abandon_too_deep();
        PatternMatchAs wildcard;
        // Callers expect a pattern whatever happened, so they get a wildcard with an empty range
        // at the last consumed token.
        wildcard.range = {prev_token_end_, prev_token_end_};
        out.emplace(std::move(wildcard));
    } else if (nesting_depth_ <= 20) out.emplace(parse_closed_pattern_inner(star_allowed));
    else ensure_stack([&] { out.emplace(parse_closed_pattern_inner(star_allowed)); });
    --nesting_depth_;
    return std::move(*out);
}

Pattern Parser::parse_closed_pattern_inner(bool star_allowed) {
    // Start of the whole pattern. The suffix checks after the switch pass it on, so a class
    // pattern or complex literal begins at its first token and not at the parenthesis or sign.
    uint32_t s = start();
    std::optional<Pattern> lhs;
    TokenKind k = current();
    switch (k) {
        case K::Lpar:
        case K::Lsqb: {
            bool list = k == K::Lsqb;
            TokenKind close = list ? K::Rsqb : K::Rpar;
            bump(k);
            if (at(K::Newline) || at(K::Colon))
                add_other(fmt::format("Missing '{}'", list ? "]" : ")"), current_range());
            // `()` and `[]` are sequence patterns with no elements; parse_pattern would report a
            // missing pattern for them.
            if (eat(close)) {
                PatternMatchSequence seq;
                seq.range = range_from(s);
                lhs.emplace(std::move(seq));
                break;
            }
            Pattern inner = parse_pattern(true);
            // Square brackets make a sequence even around one pattern, while parentheses need a
            // comma: `[p]` and `(p,)` are sequences, and `(p)` is just p, which keeps its own
            // range without the parentheses.
            if (list || at(K::Comma)) {
                lhs.emplace(parse_sequence_pattern_rest(std::move(inner), s, list ? 2 : 1));
            } else {
                expect(K::Rpar);
                lhs.emplace(std::move(inner));
            }
            break;
        }
        case K::Int:
        case K::Float:
        case K::Complex:
            lhs.emplace(value_pattern(parse_number_expr()));
            break;
        case K::String:
        case K::FStringStart:
        case K::TStringStart:
            lhs.emplace(value_pattern(parse_strings()));
            break;
        case K::Star: {
            bump(K::Star);
            Identifier name = parse_identifier();
            PatternMatchStar st;
            // `*_` binds nothing, so its name is left unset; pattern_to_expr recreates the
            // underscore when it needs one.
            if (name.id != "_") st.name = std::move(name);
            st.range = range_from(s);
            Pattern p(std::move(st));
            // The node is built before the error is raised, so the parse goes on with a star
            // pattern in a place where it is not allowed.
            if (!star_allowed) add_error_kind(ParseErrorKind::MisplacedStarPattern, p.range());
            lhs.emplace(std::move(p));
            break;
        }
        case K::Lbrace:
            lhs.emplace(parse_mapping_pattern());
            break;
        case K::None:
        case K::True:
        case K::False: {
            bump_any();
            PatternMatchSingleton sg;
            // Uses k, saved before the token was consumed; current() already describes the next
            // token.
            sg.value = k == K::None ? Singleton::None : k == K::True ? Singleton::True : Singleton::False;
            sg.range = range_from(s);
            lhs.emplace(std::move(sg));
            break;
        }
        case K::Plus:
        case K::Minus: {
            // A sign belongs to a literal pattern just when a number follows directly, so `-1` is
            // accepted and `-x` is not.
            TokenKind next = peek();
            if (next == K::Int || next == K::Float || next == K::Complex) {
                Expr e = parse_unary_expression(k == K::Plus ? UnaryOperator::UAdd : UnaryOperator::USub, 0);
                if (k == K::Plus) add_other("Unary '+' is not allowed as a literal pattern", e.range());
                lhs.emplace(value_pattern(std::move(e)));
                break;
            }
            // The sign is not consumed. The check after the switch then sees it as an infix
            // operator with the placeholder on its left, so `-x` ends up as a subtraction of `x`
            // from the placeholder.
            add_other("Expected a pattern", current_range());
            lhs.emplace(value_pattern(placeholder_at_prev_end()));
            break;
        }
        default:
            // Keywords take the same way as names, so parse_identifier deals with a reserved word
            // used as a name.
            if (k == K::Name || is_keyword(k)) {
                // A dot decides the meaning: `a.b` is looked up and compared as a value, while a
                // bare `a` captures the subject.
                if (peek() == K::Dot) {
                    Expr e = parse_name_expression(0);
                    Progress progress;
                    while (at(K::Dot)) {
                        assert_progressing(progress);
                        // Wraps what was parsed so far, always from the same start. For `a.b.c`
                        // the loop runs twice and both attribute nodes start at `a`.
                        e = parse_attribute_expression(std::move(e), s, 0);
                    }
                    lhs.emplace(value_pattern(std::move(e)));
                } else {
                    Identifier id = parse_identifier();
                    PatternMatchAs a;
                    // The range is copied first, because the next line may move the identifier.
                    // With `_` it is not moved and the name stays unset, which marks the wildcard.
                    a.range = id.range;
                    if (id.id != "_") a.name = std::move(id);
                    lhs.emplace(std::move(a));
                }
                break;
            }
            add_other("Expected a pattern", current_range());
            lhs.emplace(value_pattern(placeholder_at_prev_end()));
            break;
    }
    // Tried for whatever came before it, so in `1(x)` the arguments are still parsed and
    // parse_class_pattern reports the `1`.
    if (at(K::Lpar)) return parse_class_pattern(std::move(*lhs), s);
    if (at(K::Plus) || at(K::Minus)) return parse_complex_literal_pattern(std::move(*lhs), s);
    return std::move(*lhs);
}

// Finishes a sequence whose first pattern the caller has parsed. s is the opening bracket for the
// bracketed forms and the first pattern for the open one.
Pattern Parser::parse_sequence_pattern_rest(Pattern first, uint32_t s, int form) {
    // form: 0 open, 1 tuple, 2 list
    TokenKind close = form == 2 ? K::Rsqb : K::Rpar;
    if (form == 0) {
        // parse_match_cases calls the open form after seeing this comma, so it is there to be
        // consumed.
        expect(K::Comma);
    } else if (!eat(K::Comma)) {
        if (!at(close) && peek() != close) expect(K::Comma);
    }
    std::vector<Pattern> patterns;
    patterns.push_back(std::move(first));
    Recovery ctx = form == 0 ? Recovery::SequenceMatchPattern
                             : form == 1 ? Recovery::SequenceMatchPatternTuple : Recovery::SequenceMatchPatternList;
    // The first pattern is already stored, so this list may be empty: `(a,)` yields one element.
    parse_comma_list(ctx, [&] { patterns.push_back(parse_pattern(true)); });
    // The open form has no closing token; the `if` or `:` after it belongs to the case.
    if (form != 0) expect(close);
    PatternMatchSequence seq;
    seq.patterns = std::move(patterns);
    seq.range = range_from(s);
    return Pattern(std::move(seq));
}

Pattern Parser::parse_mapping_pattern() {
    uint32_t s = start();
    bump(K::Lbrace);
    // keys and values grow together at the end of an entry, so equal indexes belong to the same
    // pair. The `**` name goes to rest and adds to neither.
    std::vector<Expr> keys;
    std::vector<Pattern> values;
    std::optional<Identifier> rest;
    parse_comma_list(Recovery::MatchPatternMapping, [&] {
        uint32_t es = start();
        if (at(K::DoubleStar)) {
            bump(K::DoubleStar);
            Identifier name = parse_identifier();
            if (name.id == "_") add_error_kind(ParseErrorKind::UnderscoreTarget, name.range);
            // A second `**` is reported and then replaces the first, so `{**a, **b}` keeps `b`.
            if (rest) add_other("Only one double star pattern is allowed", range_from(es));
            rest = std::move(name);
            return;
        }
        // The key is parsed as a closed pattern and then unwrapped, which lets numbers, strings,
        // dotted names and literals such as `1 + 2j` share the code used for values.
        Pattern key = parse_closed_pattern(false);
        std::optional<Expr> key_expr;
        if (key.kind == PatternKind::MatchValue) {
            key_expr.emplace(std::move(*key.match_value.value));
        } else if (key.kind == PatternKind::MatchSingleton) {
            TextRange r = key.range();
            // Keys are stored as expressions, so a singleton pattern has to be rebuilt as the
            // matching literal with the same range.
            if (key.match_singleton.value == Singleton::None) {
                ExprNoneLiteral n;
                n.range = r;
                key_expr.emplace(std::move(n));
            } else {
                ExprBooleanLiteral b;
                b.range = r;
                b.value = key.match_singleton.value == Singleton::True;
                key_expr.emplace(std::move(b));
            }
        } else {
            // A bare name lands here: `{x: 1}` parses `x` as a capture, which is reported and then
            // turned into a name expression, so the entry keeps its place.
            add_other("Invalid mapping pattern key", key.range());
            key_expr.emplace(pattern_to_expr(std::move(key)));
        }
        expect(K::Colon);
        Pattern value = parse_pattern(false);
        // Checked after the value, so the reported range covers key and value. The entry is still
        // added to the mapping.
        if (rest) add_other("Pattern cannot follow a double star pattern", range_from(es));
        keys.push_back(std::move(*key_expr));
        values.push_back(std::move(value));
    });
    expect(K::Rbrace);
    PatternMatchMapping m;
    m.keys = ThinNodeList<Expr>::from_vector(std::move(keys));
    m.patterns = ThinNodeList<Pattern>::from_vector(std::move(values));
    m.rest = std::move(rest);
    m.range = range_from(s);
    return Pattern(std::move(m));
}

// Called at the `(` with whatever pattern came before it. A dotted name is already a value
// expression, but a bare `B` was taken for a capture and must become a name that is loaded. Other
// heads are reported and converted, so the arguments are parsed in each case.
Pattern Parser::parse_class_pattern(Pattern cls, uint32_t s) {
    std::optional<Expr> cls_expr;
    if (cls.kind == PatternKind::MatchValue && cls.match_value.value->kind == ExprKind::Attribute) {
        cls_expr.emplace(std::move(*cls.match_value.value));
    } else if (is_capture(cls) && cls.match_as.name->id != "_") {
        ExprName n;
        n.range = cls.match_as.name->range;
        n.id = cls.match_as.name->id;
        // An empty id comes from a name that could not be read, and the Invalid context keeps it
        // from looking like a real reference.
        n.ctx = n.id.empty() ? ExprContext::Invalid : ExprContext::Load;
        cls_expr.emplace(std::move(n));
    } else {
        add_other("Invalid value for a class pattern", cls.range());
        cls_expr.emplace(pattern_to_expr(std::move(cls)));
    }
    // The arguments have a range of their own that includes the parentheses. For `P(x)` at offset
    // 5 the arguments span 6 to 9 and the whole pattern 5 to 9.
    uint32_t as = start();
    bump(K::Lpar);
    std::vector<Pattern> positional;
    std::vector<PatternKeyword> keywords;
    parse_comma_list(Recovery::MatchPatternClassArguments, [&] {
        uint32_t es = start();
        // The name of a keyword argument looks like a capture until `=` shows up. In `x=1`, `x` is
        // parsed as a pattern first and its name is then copied into the keyword.
        Pattern p = parse_pattern(false);
        if (eat(K::Equal)) {
            Identifier attr;
            if (is_capture(p)) {
                attr = *p.match_as.name;
            } else {
                add_other("Expected an identifier for the keyword pattern", p.range());
                // The keyword gets an empty name but a real range, so its value is still parsed
                // and kept.
                attr.range = p.range();
            }
            Pattern value = parse_pattern(false);
            keywords.push_back(PatternKeyword{range_from(es), {}, std::move(attr), std::move(value)});
            return;
        }
        // The misplaced pattern stays among the positional ones, so `P(x=1, 2)` gives one of each
        // kind plus an error.
        if (!keywords.empty()) add_other("Positional patterns cannot follow keyword patterns", p.range());
        positional.push_back(std::move(p));
    });
    expect(K::Rpar);
    PatternMatchClass c;
    c.cls = make_box<Expr>(std::move(*cls_expr));
    c.arguments.patterns = ThinNodeList<Pattern>::from_vector(std::move(positional));
    c.arguments.keywords = std::move(keywords);
    c.arguments.range = range_from(as);
    c.range = range_from(s);
    return Pattern(std::move(c));
}

// Looks through one leading sign, so `1` and `-1` qualify, while `1j` and a name do not.
static bool is_real_number(const Expr& e) {
    const Expr* cur = &e;
    if (cur->kind == ExprKind::UnaryOp &&
        (cur->unary_op.op == UnaryOperator::USub || cur->unary_op.op == UnaryOperator::UAdd))
        cur = cur->unary_op.operand.get();
    return cur->kind == ExprKind::NumberLiteral && cur->number_literal.value.kind != NumberKind::Complex;
}

// Builds `real ± imaginary` as a binary expression inside a value pattern. An operand of the wrong
// kind is reported but still used, so the node has both sides in every case.
Pattern Parser::parse_complex_literal_pattern(Pattern left, uint32_t s) {
    Expr lhs = [&] {
        if (left.kind == PatternKind::MatchValue) {
            if (!is_real_number(*left.match_value.value))
                add_error_kind(ParseErrorKind::ExpectedRealNumber, left.range());
            return std::move(*left.match_value.value);
        }
        add_error_kind(ParseErrorKind::ExpectedRealNumber, left.range());
        return pattern_to_expr(std::move(left));
    }();
    // Read before the sign is consumed. The caller has checked that it is a plus or a minus, so
    // anything but plus means subtraction.
    Operator op = at(K::Plus) ? Operator::Add : Operator::Sub;
    bump_any();
    // This call handles a following sign itself, so `1 + 2 + 3j` nests to the right: the right
    // operand is the binary expression `2 + 3j`, which is not an imaginary literal and is
    // reported.
    Pattern right = parse_closed_pattern(false);
    Expr rhs = [&] {
        if (right.kind == PatternKind::MatchValue) {
            // Just a bare complex literal passes. In `1 + -2j` the right side is a unary
            // expression, so it is reported.
            const Expr& v = *right.match_value.value;
            if (!(v.kind == ExprKind::NumberLiteral && v.number_literal.value.kind == NumberKind::Complex))
                add_error_kind(ParseErrorKind::ExpectedImaginaryNumber, right.range());
            return std::move(*right.match_value.value);
        }
        add_error_kind(ParseErrorKind::ExpectedImaginaryNumber, right.range());
        return pattern_to_expr(std::move(right));
    }();
    ExprBinOp b;
    b.left = make_box<Expr>(std::move(lhs));
    b.op = op;
    b.right = make_box<Expr>(std::move(rhs));
    b.range = range_from(s);
    return value_pattern(Expr(std::move(b)));
}

// The Store context is used because a name in a pattern is bound by the match, not read.
static Expr store_name(Name id, TextRange r) {
    ExprName n;
    n.id = std::move(id);
    n.range = r;
    n.ctx = ExprContext::Store;
    return Expr(std::move(n));
}

// Turns a pattern into the closest expression for places that must hold one: mapping keys, class
// heads and operands of complex literals. It takes the pattern apart by moving, so the caller
// cannot use it afterwards. The recursion follows the nesting of the pattern, hence the stack
// growth around the body.
Expr Parser::pattern_to_expr(Pattern p) {
    std::optional<Expr> out;
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] {
        // Taken before the cases below move parts out of p.
        TextRange r = p.range();
        switch (p.kind) {
            case PatternKind::MatchValue:
                out.emplace(std::move(*p.match_value.value));
                return;
            case PatternKind::MatchSingleton:
                if (p.match_singleton.value == Singleton::None) {
                    ExprNoneLiteral n;
                    n.range = r;
                    out.emplace(std::move(n));
                } else {
                    ExprBooleanLiteral b;
                    b.range = r;
                    b.value = p.match_singleton.value == Singleton::True;
                    out.emplace(std::move(b));
                }
                return;
            case PatternKind::MatchSequence: {
                // The pattern node does not record which brackets were written, so open, tuple and
                // list forms all become a list.
                ExprList l;
                l.range = r;
                l.ctx = ExprContext::Store;
                for (Pattern& sub : p.match_sequence.patterns) l.elts.push_back(pattern_to_expr(std::move(sub)));
                out.emplace(std::move(l));
                return;
            }
            case PatternKind::MatchMapping: {
                ExprDict d;
                d.range = r;
                auto& m = p.match_mapping;
                for (uint32_t i = 0; i < m.keys.size() && i < m.patterns.size(); ++i)
                    d.items.push_back(DictItem{std::move(m.keys[i]), pattern_to_expr(std::move(m.patterns[i]))});
                // An item without a key is the dictionary form of `**rest`, and it goes last
                // whatever its place in the source.
                if (m.rest) d.items.push_back(DictItem{std::nullopt, store_name(m.rest->id, m.rest->range)});
                out.emplace(std::move(d));
                return;
            }
            case PatternKind::MatchClass: {
                auto& c = p.match_class;
                ExprCall call;
                // The call stores its start instead of a full range; the arguments bring their own
                // range along.
                call.start = r.start;
                call.func = std::move(c.cls);
                call.arguments.range = c.arguments.range;
                for (Pattern& sub : c.arguments.patterns) call.arguments.args.push_back(pattern_to_expr(std::move(sub)));
                std::vector<Keyword> kws;
                for (PatternKeyword& kw : c.arguments.keywords)
                    kws.push_back(Keyword{kw.range, {}, kw.attr, pattern_to_expr(std::move(kw.pattern))});
                call.arguments.keywords = ThinNodeList<Keyword>::from_vector(std::move(kws));
                out.emplace(std::move(call));
                return;
            }
            case PatternKind::MatchStar: {
                ExprStarred st;
                st.range = r;
                st.ctx = ExprContext::Store;
                // For `*_` no name was stored, so the underscore is rebuilt over the last byte of
                // the pattern: a star pattern at 5 to 7 gives `_` at 6 to 7. An empty range stays
                // empty.
                if (p.match_star.name)
                    st.value = make_box<Expr>(store_name(p.match_star.name->id, p.match_star.name->range));
                else
                    st.value = make_box<Expr>(store_name(Name("_"), {r.end > r.start ? r.end - 1 : r.end, r.end}));
                out.emplace(std::move(st));
                return;
            }
            case PatternKind::MatchAs: {
                auto& a = p.match_as;
                if (!a.pattern) {
                    if (a.name) out.emplace(store_name(a.name->id, a.name->range));
                    else out.emplace(store_name(Name("_"), r));
                } else if (!a.name) {
                    out.emplace(pattern_to_expr(std::move(*a.pattern)));
                } else {
                    // No expression matches `p as x`, so an empty name with the Invalid context
                    // takes its range, and both the inner pattern and the name are dropped.
                    ExprName n;
                    n.range = r;
                    n.ctx = ExprContext::Invalid;
                    out.emplace(std::move(n));
                }
                return;
            }
            case PatternKind::MatchOr: {
                auto& pats = p.match_or.patterns;
                // parse_pattern creates this node after seeing a `|` and so stores two or more
                // alternatives; fewer would mean that other code built a malformed pattern.
                if (pats.size() < 2) fatal_fault("Or patterns can only be formed with at least two patterns.");
                uint32_t first_start = pats[0].range().start;
                // Folds from the left, so `a | b | c` becomes `(a | b) | c`. With `a|b|c` at
                // offset 0 the inner node spans 0 to 3 and the outer one 0 to 5.
                Expr acc = pattern_to_expr(std::move(pats[0]));
                for (size_t i = 1; i < pats.size(); ++i) {
                    Expr rhs = pattern_to_expr(std::move(pats[i]));
                    ExprBinOp b;
                    // Must be set before rhs is moved into the node below.
                    b.range = {first_start, rhs.range().end};
                    b.left = make_box<Expr>(std::move(acc));
                    b.op = Operator::BitOr;
                    b.right = make_box<Expr>(std::move(rhs));
                    acc = Expr(std::move(b));
                }
                out.emplace(std::move(acc));
                return;
            }
        }
    });
    return std::move(*out);
}

}  // namespace dz::parser
