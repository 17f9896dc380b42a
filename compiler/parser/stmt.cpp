// Statements: the dispatcher, blocks, simple and compound statements.
#include <fmt/format.h>

#include "compiler/parser/parser_impl.h"
#include "runtime/support/fault.h"

namespace dz::parser {

using K = TokenKind;

// Forwarding keeps the callers' std::move, so nodes that own boxes and lists reach the Stmt
// constructor as rvalues.
template <class T>
static Stmt make_stmt(T&& node) {
    return Stmt(std::forward<T>(node));
}

// ---- dispatcher ---------------------------------------------------------------------------

Stmt Parser::parse_statement() {
    // The start is taken before any keyword is consumed. The async forms pass it on, so a node
    // built from `async def` has a range that begins at `async`, not at `def`.
    uint32_t s = start();
    switch (current()) {
        case K::Async: {
            bump(K::Async);
            if (at(K::Def)) return parse_function_def({}, s, true);
            if (at(K::For)) return parse_for(s, true);
            if (at(K::With)) return parse_with(s, true);
            // A stray `async` is reported against the token that follows it, then dropped: the
            // statement after it is parsed and returned as if the keyword were absent.
            ParseErrorType t;
            t.kind = ParseErrorKind::UnexpectedTokenAfterAsync;
            t.found = current();
            add_error(std::move(t), current_range());
            std::optional<Stmt> out;
            // Each further `async` in a run such as `async async x` recurses once more, so the
            // depth is counted here just as it is for blocks. Past the limit a zero-width `pass`
            // node is returned, because the caller needs a statement in every case.
            ++nesting_depth_;
            if (too_deep()) {
                abandon_too_deep();
                StmtPass pass;
                pass.range = {prev_token_end_, prev_token_end_};
                out.emplace(std::move(pass));
            } else {
                ensure_stack([&] { out.emplace(parse_statement()); });
            }
            // The decrement serves both branches; without it the statements that follow would
            // count as nested deeper than they are.
            --nesting_depth_;
            return std::move(*out);
        }
        case K::Class: return parse_class_def({}, s);
        case K::Def: return parse_function_def({}, s, false);
        case K::For: return parse_for(s, false);
        case K::If: return parse_if();
        case K::Try: return parse_try();
        case K::While: return parse_while();
        case K::With: return parse_with(s, false);
        case K::At: return parse_decorated();
        case K::Match: return parse_match_or_simple();
        default: break;
    }
    // Only this path needs the separator check: the compound forms end with a block that deals
    // with its own line end, and parse_match_or_simple makes the same two calls when `match` turns
    // out to be a name.
    Stmt st = parse_simple_statement();
    finish_simple_statement();
    return st;
}

// After a simple statement: an optional ';' and the line end.
void Parser::finish_simple_statement() {
    // Nothing but the ';' and the newline is consumed here. For `a; b` the ';' is eaten and the
    // method returns with `b` current, so the caller's next turn parses it as a statement of its
    // own.
    bool semi = eat(K::Semi);
    if (eat(K::Newline)) return;
    if (at(K::EndOfFile) || at(K::Dedent)) return;
    // Without a ';', a second simple statement is an error, as in `a b`; a compound one is an
    // error even after a ';', as in `a; if b:`. The offending token stays current in both cases,
    // so parsing resumes with it. A token that starts no statement is left unreported here.
    if (semi || !at_simple_stmt()) {
        if (at_compound_stmt()) add_error_kind(ParseErrorKind::CompoundAfterSimpleStatement, current_range());
    } else {
        add_error_kind(ParseErrorKind::SimpleStatementsOnOneLine, current_range());
    }
}

// ---- blocks ----------------------------------------------------------------------------

ThinNodeList<Stmt> Parser::parse_block(BlockClause clause) {
    // A newline after the colon calls for an indented block; otherwise the body is a run of simple
    // statements on the header's line. The clause serves only to word the error message. When the
    // block is missing an empty list is returned, so the callers still build their node.
    if (at(K::Newline)) {
        TextRange nl = current_range();
        bump(K::Newline);
        if (at(K::Indent)) {
            bump(K::Indent);
            ThinNodeList<Stmt> body;
            // The depth limit is tested first, and beyond it the body stays empty. Up to depth 20
            // the recursion is direct; deeper blocks go through ensure_stack. The counter drops
            // again before the Dedent is read, whichever branch ran.
            ++nesting_depth_;
            if (too_deep()) abandon_too_deep();
            else if (nesting_depth_ <= 20) body = parse_block_statements();
            else ensure_stack([&] { body = parse_block_statements(); });
            --nesting_depth_;
            // parse_block_statements stops in front of the Dedent that closes the block, so it is
            // consumed here.
            expect(K::Dedent);
            return body;
        }
        // A token without width gives an error nothing to point at, so the range of the newline
        // just passed is used in its place.
        TextRange r = current_range();
        add_other(fmt::format("Expected an indented block after {}", block_clause_text(clause)), r.empty() ? nl : r);
        return {};
    }
    std::vector<Stmt> body;
    if (!at_simple_stmt()) {
        add_other("Expected a simple statement", current_range());
    } else {
        // In `if x: a; b` each turn takes one statement and the ';' after it. When the ';' is
        // missing between two statements the error is recorded but the loop goes on, so `if x: a
        // b` still gives a body of two.
        Progress progress;
        while (at_simple_stmt()) {
            assert_progressing(progress);
            body.push_back(parse_simple_statement());
            if (!eat(K::Semi) && at_simple_stmt())
                add_error_kind(ParseErrorKind::SimpleStatementsOnOneLine, current_range());
        }
    }
    // End of file and Dedent also end the line, but they are left in place for the enclosing block
    // to see.
    if (!eat(K::Newline) && !at(K::EndOfFile) && !at(K::Dedent)) {
        if (at_compound_stmt()) add_error_kind(ParseErrorKind::CompoundAfterSimpleStatement, current_range());
        else add_error(ParseErrorType::expected_token(K::Newline, current()), current_range());
    }
    return ThinNodeList<Stmt>::from_vector(std::move(body));
}

// Collects statements until the Dedent or end of file that closes the block, and leaves that token
// to the caller.
ThinNodeList<Stmt> Parser::parse_block_statements() {
    ThinNodeList<Stmt> body;
    // recovery_ is a bit set of the list-like constructs now open. The bit is added for the length
    // of this loop, and the saved value is put back at the end so that it does not leak into
    // whatever is parsed after the block.
    uint32_t saved = recovery_;
    recovery_ |= recovery_bit(Recovery::BlockStatements);
    Progress progress;
    // Counts the unexpected Indents consumed below. Each has a Dedent of its own later on, and
    // without the count that Dedent would pass for the end of this block. With the tokens `a`,
    // Indent, `b`, Dedent, `c`, the count goes to 1 and back to 0, and `c` still joins this body.
    uint32_t skipped_indents = 0;
    for (;;) {
        assert_progressing(progress);
        // This test must come before the one that ends the loop, since both look at a Dedent.
        if (skipped_indents > 0 && at(K::Dedent)) {
            --skipped_indents;
            bump(K::Dedent);
            continue;
        }
        if (at(K::Dedent) || at(K::EndOfFile)) break;
        if (at_stmt()) {
            body.push_back(parse_statement());
            continue;
        }
        // The token belongs to a construct further out, so the block ends without consuming it and
        // without an error of its own.
        if (is_enclosing_list_element()) {
            re_lex_logical_line();
            break;
        }
        if (at(K::Indent)) ++skipped_indents;
        // What remains starts no statement and belongs to no open construct: it is reported and
        // skipped, and the loop then tries the next token.
        add_error(recovery_error(Recovery::BlockStatements), current_range());
        bump_any();
    }
    recovery_ = saved;
    // The list stays in the syntax tree, so spare capacity from the growth is given back.
    body.shrink_to_fit();
    return body;
}

// ---- compound statements ------------------------------------------------------------

Stmt Parser::parse_if() {
    // The `elif` and `else` parts go into one flat list in source order instead of nested `if`
    // nodes. An entry without a test is the `else`: `if a: … elif b: … else: …` keeps `a` on the
    // statement and adds two clauses, the second with no test.
    uint32_t s = start();
    bump(K::If);
    StmtIf st;
    st.test = make_box<Expr>(parse_named_or_higher(0).expr);
    expect(K::Colon);
    st.body = parse_block(BlockClause::If);
    uint32_t saved = recovery_;
    recovery_ |= recovery_bit(Recovery::Elif);
    Progress progress;
    while (at(K::Elif) || at(K::Else)) {
        assert_progressing(progress);
        uint32_t cs = start();
        ElifElseClause c;
        if (eat(K::Elif)) {
            c.test.emplace(parse_named_or_higher(0).expr);
            expect(K::Colon);
            c.body = parse_block(BlockClause::Elif);
            c.range = range_from(cs);
            st.elif_else_clauses.push_back(std::move(c));
        } else {
            bump(K::Else);
            expect(K::Colon);
            c.body = parse_block(BlockClause::Else);
            c.range = range_from(cs);
            st.elif_else_clauses.push_back(std::move(c));
            // `else` closes the chain. A further `elif` or `else` is not taken and stays current
            // for the caller.
            break;
        }
    }
    recovery_ = saved;
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

Stmt Parser::parse_while() {
    uint32_t s = start();
    bump(K::While);
    StmtWhile st;
    st.test = make_box<Expr>(parse_named_or_higher(0).expr);
    expect(K::Colon);
    st.body = parse_block(BlockClause::While);
    // An `else` here belongs to the loop; without one, orelse stays empty.
    if (eat(K::Else)) {
        expect(K::Colon);
        st.orelse = parse_block(BlockClause::Else);
    }
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

Stmt Parser::parse_for(uint32_t s, bool is_async) {
    bump(K::For);
    StmtFor st;
    st.is_async = is_async;
    // kNoIn keeps `in` out of the target. Without it `x in xs` would be read as one comparison,
    // and the expect(K::In) below would find nothing left.
    ParsedExpr target = parse_expr_list(kNoIn | kStarredAllowed);
    // The target is parsed as an ordinary expression, so it must be marked as stored to and
    // checked for being assignable before it moves into its box.
    set_expr_ctx(target.expr, ExprContext::Store);
    check_assignment_target(target.expr);
    st.target = make_box<Expr>(std::move(target.expr));
    expect(K::In);
    ParsedExpr iter = parse_expr_list(kStarredAllowed | kStarredBitwiseOr);
    // Starred items in a bare tuple, as in `for x in *a, b:`, depend on the Python version, so
    // each one is recorded. `(*a, b)` with its own parentheses is left alone. The walk must come
    // before the expression is moved out below.
    if (iter.is_unparenthesized(ExprKind::Tuple))
        for (const Expr& el : iter.expr.tuple.elts)
            if (el.kind == ExprKind::Starred) add_unsupported(UnsupportedSyntaxKind::UnpackedForTarget, el.range());
    st.iter = make_box<Expr>(std::move(iter.expr));
    expect(K::Colon);
    st.body = parse_block(BlockClause::For);
    if (eat(K::Else)) {
        expect(K::Colon);
        st.orelse = parse_block(BlockClause::Else);
    }
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

Stmt Parser::parse_try() {
    uint32_t s = start();
    bump(K::Try);
    StmtTry st;
    expect(K::Colon);
    st.body = parse_block(BlockClause::Try);
    // Noted before the loop consumes the handlers, because the check at the end must know whether
    // there was at least one.
    bool has_except = at(K::Except);
    uint32_t saved = recovery_;
    recovery_ |= recovery_bit(Recovery::Except);
    Progress progress;
    bool first = true;
    while (at(K::Except)) {
        assert_progressing(progress);
        uint32_t hs = start();
        bump(K::Except);
        // The star's range is read before eat, which moves the current token past it.
        TextRange star_range = current_range();
        bool star = eat(K::Star);
        if (star) add_unsupported(UnsupportedSyntaxKind::ExceptStar, star_range);
        ExceptHandler h;
        // A bare `except:` has no type and passes without an error. `except*:` and `except as e:`
        // do not: the star and the name both need a type to apply to.
        if (at_expr()) {
            ParsedExpr t = parse_expr_list(0);
            // `except A, B as e:` is an error whatever the version, while `except A, B:` is
            // recorded as a version-dependent feature. The tuple is kept as the type in both
            // cases.
            if (t.is_unparenthesized(ExprKind::Tuple)) {
                if (at(K::As))
                    add_other("Multiple exception types must be parenthesized when using `as`", t.range());
                else
                    add_unsupported(UnsupportedSyntaxKind::UnparenthesizedExceptionTypes, t.range());
            }
            h.type_ = make_box<Expr>(std::move(t.expr));
        } else if (star || at(K::As)) {
            add_other("Expected one or more exception types", current_range());
        }
        if (eat(K::As)) {
            if (at_name_or_soft_keyword()) h.name = parse_identifier();
            else add_other("Expected name after `as`", current_range());
        }
        expect(K::Colon);
        h.body = parse_block(BlockClause::Except);
        h.range = range_from(hs);
        // The first handler decides whether the whole statement is the star form. A later one that
        // differs is reported over its full range, yet still added, so no handler is lost.
        if (first) {
            st.is_star = star;
            first = false;
        } else if (star != st.is_star) {
            add_other("Cannot have both 'except' and 'except*' on the same 'try'", h.range);
        }
        st.handlers.push_back(std::move(h));
    }
    recovery_ = saved;
    if (eat(K::Else)) {
        expect(K::Colon);
        st.orelse = parse_block(BlockClause::Else);
    }
    if (eat(K::Finally)) {
        expect(K::Colon);
        st.finalbody = parse_block(BlockClause::Finally);
        // The `else` is only reported, not consumed; it stays current after the statement ends.
        if (at(K::Else)) add_other("`else` block must come before `finally` block", current_range());
    } else if (!has_except) {
        // Also reached by a `try` that has an `else` but neither handlers nor `finally`.
        add_other("Expected `except` or `finally` after `try` block", current_range());
    }
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

// parse_with calls this for items that are not inside a list's own parentheses. Its trial pass
// over a parenthesized list reads the items itself, because it needs the is_parenthesized flag
// that is dropped here.
WithItem Parser::parse_with_item(bool parenthesized_mode) {
    uint32_t s = start();
    // The context expression is parsed inside the initializer, so the item is never without one.
    // Outside the parenthesized mode the narrower parse is used, without the star and `yield`
    // flags.
    WithItem item{{}, {}, parenthesized_mode
                              ? parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed).expr
                              : parse_ternary_or_higher(0).expr,
                  {}};
    if (eat(K::As)) {
        ParsedExpr t = parse_ternary_or_higher(kStarredAllowed);
        set_expr_ctx(t.expr, ExprContext::Store);
        check_assignment_target(t.expr);
        item.optional_vars = make_box<Expr>(std::move(t.expr));
    }
    item.range = range_from(s);
    return item;
}

Stmt Parser::parse_with(uint32_t s, bool is_async) {
    bump(K::With);
    StmtWith st;
    st.is_async = is_async;
    if (!at_expr()) {
        add_other("Expected the start of an expression after `with` keyword", current_range());
    } else if (!at(K::Lpar)) {
        parse_comma_list(Recovery::WithItemsUnparenthesized,
                         [&] { st.items.push_back(parse_with_item(false)); });
    } else {
        // A '(' here may open a list of items, as in `with (a, b):`, or merely begin an
        // expression, as in `with (a).b():`. The text is first read as a list; if that reading
        // does not stand, the parser goes back to the '(' and reads expressions instead.
        TextRange lpar = current_range();
        // The checkpoint must precede the '(' so that the second reading sees the whole
        // expression.
        Checkpoint cp = checkpoint();
        bump(K::Lpar);
        std::vector<WithItem> items;
        // Track which context expressions were parenthesized on their own.
        std::vector<bool> paren;
        bool trailing = parse_comma_list(Recovery::WithItemsParenthesized, [&] {
            uint32_t is = start();
            ParsedExpr e = parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed);
            WithItem item{{}, {}, std::move(e.expr), {}};
            // The item keeps only the expression, so whether it had parentheses of its own is
            // stored beside it. paren and items grow together and share indexes.
            paren.push_back(e.is_parenthesized);
            if (eat(K::As)) {
                ParsedExpr t = parse_ternary_or_higher(kStarredAllowed);
                set_expr_ctx(t.expr, ExprContext::Store);
                check_assignment_target(t.expr);
                item.optional_vars = make_box<Expr>(std::move(t.expr));
            }
            item.range = range_from(is);
            items.push_back(std::move(item));
        });
        // `as` cannot occur inside a parenthesized expression, so a single target settles the
        // question in favour of the list reading.
        bool any_target = false;
        for (const auto& it : items)
            if (it.optional_vars) any_target = true;
        // These kinds may stand bare inside an expression's parentheses but not as a list item.
        // `with (x := f()):` is thus read again as one parenthesized expression, while `with ((x
        // := f()), b):` passes as a list because the first item has its own parentheses.
        auto bad_kind = [&](size_t i) {
            if (paren[i]) return false;
            ExprKind k = items[i].context_expr.kind;
            return k == ExprKind::Named || k == ExprKind::Yield || k == ExprKind::YieldFrom || k == ExprKind::Starred;
        };
        bool stands = false;
        if (any_target) {
            stands = true;
            // With the list reading already settled there is no other reading to fall back on, so
            // each bare item of these kinds gets an error instead of causing a rewind.
            for (size_t i = 0; i < items.size(); ++i) {
                if (paren[i]) continue;
                ExprKind k = items[i].context_expr.kind;
                TextRange r = items[i].context_expr.range();
                if (k == ExprKind::Yield || k == ExprKind::YieldFrom) add_error_kind(ParseErrorKind::MisplacedYield, r);
                else if (k == ExprKind::Named) add_error_kind(ParseErrorKind::UnparenthesizedNamedExpression, r);
                else if (k == ExprKind::Starred) add_error_kind(ParseErrorKind::MisplacedStarred, r);
            }
        } else if (at(K::Rpar) && !items.empty()) {
            // Without a target, the token after ')' decides. In `with (a, b):` it is a colon and
            // the list stands with two items; in `with (a, b) as t:` it is `as`, so the tuple
            // becomes the context of a single item. A newline counts too, which leaves the missing
            // colon to the expect further down.
            TokenKind after = peek();
            if (after == K::Colon || after == K::Newline) {
                stands = true;
                for (size_t i = 0; i < items.size(); ++i)
                    if (bad_kind(i)) stands = false;
            }
        }
        if (stands) {
            // `with (a):` also reads as a plain parenthesized expression, so it needs no newer
            // grammar. A second item or a trailing comma goes beyond that and is recorded at the
            // '('.
            if (items.size() > 1 || trailing) add_unsupported(UnsupportedSyntaxKind::ParenthesizedContextManager, lpar);
            expect(K::Rpar);
            st.items = std::move(items);
        } else {
            // The trial's items are not used. Parsing starts over at the '(', which now belongs to
            // the first item's expression.
            rewind(std::move(cp));
            parse_comma_list(Recovery::WithItemsParenthesizedExpression,
                             [&] { st.items.push_back(parse_with_item(false)); });
        }
    }
    expect(K::Colon);
    st.body = parse_block(BlockClause::With);
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

Box<TypeParams> Parser::parse_type_params() {
    // An empty box means there was no '['. The function and class parsers test for it to decide
    // whether to record the feature.
    if (!at(K::Lsqb)) return {};
    uint32_t s = start();
    bump(K::Lsqb);
    auto tp = make_box<TypeParams>();
    parse_comma_list(Recovery::TypeParams, [&] {
        uint32_t ps = start();
        // Shared by the three kinds of parameter. It returns an empty box when there is no '=' and
        // also when nothing usable follows it; the second case is reported.
        auto parse_default = [&](uint8_t flags) -> Box<Expr> {
            // Taken before the '=', so the range recorded for the feature covers `= int` and not
            // just `int`.
            uint32_t es = start();
            if (!eat(K::Equal)) return {};
            if (!at_expr()) {
                add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
                return {};
            }
            Box<Expr> d = make_box<Expr>(parse_ternary_or_higher(flags).expr);
            add_unsupported(UnsupportedSyntaxKind::TypeParamDefault, range_from(es));
            return d;
        };
        if (eat(K::Star)) {
            TypeParamTypeVarTuple t;
            t.name = parse_identifier();
            // Only the `*Ts` form passes the star flags, which lets its default be unpacked, as in
            // `*Ts = *tuple[int, str]`.
            t.default_ = parse_default(kStarredAllowed | kStarredBitwiseOr);
            t.range = range_from(ps);
            tp->type_params.push_back(TypeParam(std::move(t)));
        } else if (eat(K::DoubleStar)) {
            TypeParamParamSpec t;
            t.name = parse_identifier();
            t.default_ = parse_default(0);
            t.range = range_from(ps);
            tp->type_params.push_back(TypeParam(std::move(t)));
        } else {
            TypeParamTypeVar t;
            t.name = parse_identifier();
            if (eat(K::Colon)) {
                if (at_expr()) t.bound = make_box<Expr>(parse_ternary_or_higher(0).expr);
                else add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
            }
            t.default_ = parse_default(0);
            t.range = range_from(ps);
            tp->type_params.push_back(TypeParam(std::move(t)));
        }
    });
    // `[]` still yields a node, with an error and no parameters, so callers see that brackets were
    // present.
    if (tp->type_params.empty()) add_error_kind(ParseErrorKind::EmptyTypeParams, current_range());
    expect(K::Rsqb);
    tp->range = range_from(s);
    return tp;
}

// The start comes from the caller so that the range can take in decorators and `async`, both
// already consumed by then.
Stmt Parser::parse_function_def(ThinNodeList<Decorator> decorators, uint32_t s, bool is_async) {
    bump(K::Def);
    StmtFunctionDef f;
    f.is_async = is_async;
    f.decorator_list = std::move(decorators);
    f.name = parse_identifier();
    f.type_params = parse_type_params();
    if (f.type_params) add_unsupported(UnsupportedSyntaxKind::TypeParameterList, f.type_params->range);
    f.parameters = make_box<Parameters>(parse_parameters(true));
    if (eat(K::Rarrow)) {
        if (at_expr()) {
            ParsedExpr r = parse_expr_list(0);
            // `-> int, str:` is parsed as a whole tuple and then rejected. That way the comma is
            // consumed and the colon after it is still found.
            if (r.is_unparenthesized(ExprKind::Tuple)) add_other("Multiple return types must be parenthesized", r.range());
            f.returns = make_box<Expr>(std::move(r.expr));
        } else {
            add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
        }
    }
    expect(K::Colon);
    f.body = parse_block(BlockClause::FunctionDef);
    f.range = range_from(s);
    return make_stmt(std::move(f));
}

Stmt Parser::parse_class_def(ThinNodeList<Decorator> decorators, uint32_t s) {
    bump(K::Class);
    StmtClassDef c;
    c.decorator_list = std::move(decorators);
    c.name = parse_identifier();
    c.type_params = parse_type_params();
    if (c.type_params) add_unsupported(UnsupportedSyntaxKind::TypeParameterList, c.type_params->range);
    // Parsed only at a '(', so the empty box tells `class C:` from `class C():`.
    if (at(K::Lpar)) c.arguments = make_box<Arguments>(parse_arguments(true));
    expect(K::Colon);
    c.body = parse_block(BlockClause::Class);
    c.range = range_from(s);
    return make_stmt(std::move(c));
}

Stmt Parser::parse_decorated() {
    // Taken at the first `@`, and passed on so that the definition's range includes its
    // decorators.
    uint32_t s = start();
    std::vector<Decorator> decorators;
    Progress progress;
    while (at(K::At)) {
        assert_progressing(progress);
        uint32_t ds = start();
        bump(K::At);
        // In `@` followed directly by `class` or `def` the keyword must survive for the definition
        // below, so an error and a placeholder expression take the place of the decorator's
        // expression.
        Decorator d{{}, {}, [&] {
                        if (at(K::Class) || at(K::Def)) {
                            add_other("Expected an identifier", current_range());
                            return placeholder_at_prev_end();
                        }
                        return parse_named_or_higher(0).expr;
                    }()};
        // The relaxed decorator grammar came with Python 3.9, so only older 3.x targets need the
        // check.
        if (options_.major == 3 && options_.minor < 9) check_relaxed_decorator(d.expression);
        d.range = range_from(ds);
        decorators.push_back(std::move(d));
        expect(K::Newline);
    }
    auto list = ThinNodeList<Decorator>::from_vector(std::move(decorators));
    // `async` counts only when `def` follows. Before `for` or `with` it is left unread, and the
    // decorators end in the error below.
    if (at(K::Async) && peek() == K::Def) {
        bump(K::Async);
        return parse_function_def(std::move(list), s, true);
    }
    if (at(K::Class)) return parse_class_def(std::move(list), s);
    if (at(K::Def)) return parse_function_def(std::move(list), s, false);
    add_other("Expected class, function definition or async function definition after decorator", current_range());
    // With nothing to decorate, a function node with zero-width name and parameters carries the
    // decorators, so they stay in the tree. No token is consumed, and the statement found there
    // can be parsed next.
    StmtFunctionDef f;
    f.decorator_list = std::move(list);
    f.name.range = {prev_token_end_, prev_token_end_};
    f.parameters = make_box<Parameters>();
    f.parameters->range = {prev_token_end_, prev_token_end_};
    f.range = range_from(s);
    return make_stmt(std::move(f));
}

// ---- match ----------------------------------------------------------------------------

Expr Parser::parse_match_subject() {
    uint32_t s = start();
    ParsedExpr first = parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr);
    // The first comma alone makes the subject a tuple, and the list after it may be empty: `match
    // x,:` gives a tuple of one.
    if (at(K::Comma)) {
        std::vector<Expr> elts;
        elts.push_back(std::move(first.expr));
        bump(K::Comma);
        parse_comma_list(Recovery::TupleElementsUnparenthesized, [&] {
            elts.push_back(parse_named_or_higher(kStarredAllowed | kStarredBitwiseOr).expr);
        });
        ExprTuple t;
        t.elts = std::move(elts);
        t.range = range_from(s);
        return Expr(std::move(t));
    }
    // A starred expression needs a tuple around it: `match *a, b:` is accepted above, while `match
    // *a:` ends up here.
    if (first.is_unparenthesized(ExprKind::Starred)) add_error_kind(ParseErrorKind::MisplacedStarred, first.range());
    return std::move(first.expr);
}

Stmt Parser::parse_match(uint32_t s, bool record) {
    TextRange kw = current_range();
    bump(K::Match);
    if (record) add_unsupported(UnsupportedSyntaxKind::Match, kw);
    StmtMatch m;
    m.subject = make_box<Expr>(parse_match_subject());
    expect(K::Colon);
    m.cases = parse_match_cases();
    m.range = range_from(s);
    return make_stmt(std::move(m));
}

Stmt Parser::parse_match_or_simple() {
    // `match` is only a keyword in some places, so the tokens after it decide between a match
    // statement and an expression that uses it as a name. Three outcomes follow: certain from one
    // token, certain from two, or settled by a trial parse.
    uint32_t s = start();
    TokenKind next = peek();
    switch (next) {
        // None of these can follow a plain name within an expression, so `match x` or `match "a"`
        // must begin a match statement.
        case K::Name: case K::Int: case K::Float: case K::Complex: case K::String:
        case K::FStringStart: case K::TStringStart: case K::Lbrace: case K::Tilde: case K::Ellipsis:
        case K::Await: case K::Lambda: case K::False: case K::None: case K::True: case K::Yield:
        case K::Case: case K::Lazy: case K::Match: case K::Type:
            return parse_match(s, true);
        // `match not in xs` is a comparison with a variable called `match`; `match not x:` is a
        // statement. The second token ahead tells them apart.
        case K::Not:
            if (peek2().second != K::In) return parse_match(s, true);
            break;
        // After a name these tokens may continue an expression: `match (x)` could be a call,
        // `match [0]` a subscript and `match -1` a subtraction. The rest is therefore parsed as a
        // subject, and what comes after it decides.
        case K::Lpar: case K::Lsqb: case K::Plus: case K::Minus: case K::Star: {
            Checkpoint cp = checkpoint();
            bump(K::Match);
            Expr subject = parse_match_subject();
            bool is_match = false;
            bool missing_colon = false;
            // The colon must end the line. `match[x]: int` has an annotation after its colon, so
            // it is not taken for a match statement.
            if (at(K::Colon) && peek() == K::Newline) {
                is_match = true;
            } else if (at(K::Newline)) {
                // An indented `case` on the next line is proof enough without the colon. The
                // statement is accepted and the missing colon reported.
                auto [a, b] = peek2();
                if (a == K::Indent && b == K::Case) {
                    is_match = true;
                    missing_colon = true;
                }
            }
            if (is_match) {
                // The node is completed here and not in parse_match, because the subject has been
                // consumed already.
                StmtMatch m;
                m.subject = make_box<Expr>(std::move(subject));
                if (missing_colon) add_error(ParseErrorType::expected_token(K::Colon, current()), current_range());
                else bump(K::Colon);
                m.cases = parse_match_cases();
                m.range = range_from(s);
                return make_stmt(std::move(m));
            }
            // Goes back to before `match`, so that the expression parser below reads it as a name.
            rewind(std::move(cp));
            break;
        }
        default:
            break;
    }
    Stmt st = parse_simple_statement();
    finish_simple_statement();
    return st;
}

// ---- simple statements ------------------------------------------------------------------

Identifier Parser::parse_dotted_name() {
    uint32_t s = start();
    Identifier first = parse_identifier();
    // A name without dots is returned as it is, without building a joined string.
    if (!at(K::Dot)) return first;
    std::string text(first.id.view());
    Progress progress;
    while (at(K::Dot)) {
        assert_progressing(progress);
        bump(K::Dot);
        Identifier next = parse_identifier();
        // Only the names and single dots are joined, so `a . b` gives the id "a.b" while the range
        // still covers the spaces.
        text += '.';
        text.append(next.id.view());
    }
    Identifier out;
    out.id = make_name(text);
    out.range = range_from(s);
    return out;
}

// `import` asks for dotted names and no star; `from … import` asks for the opposite.
Alias Parser::parse_alias(bool allow_star, bool dotted) {
    uint32_t s = start();
    Alias a;
    if (allow_star && at(K::Star)) {
        // The star is stored as an ordinary name "*", which parse_from_import later looks for.
        a.name.id = make_name("*");
        a.name.range = current_range();
        bump(K::Star);
    } else {
        a.name = dotted ? parse_dotted_name() : parse_identifier();
    }
    if (eat(K::As)) {
        if (at_name_or_soft_keyword()) a.asname = parse_identifier();
        else add_other("Expected symbol after `as`", current_range());
    }
    a.range = range_from(s);
    return a;
}

Stmt Parser::parse_import(uint32_t s, bool lazy) {
    bump(K::Import);
    StmtImport st;
    st.is_lazy = lazy;
    parse_comma_list(Recovery::ImportNames, [&] { st.names.push_back(parse_alias(false, true)); });
    if (st.names.empty()) add_error_kind(ParseErrorKind::EmptyImportNames, current_range());
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

Stmt Parser::parse_from_import(uint32_t s, bool lazy) {
    bump(K::From);
    StmtImportFrom st;
    st.is_lazy = lazy;
    Progress progress;
    for (;;) {
        assert_progressing(progress);
        // Three dots in a row may arrive as one Ellipsis token, so it counts as three levels:
        // `from ....a` is an Ellipsis and a Dot and gives level 4.
        if (eat(K::Dot)) st.level += 1;
        else if (eat(K::Ellipsis)) st.level += 3;
        else break;
    }
    // The module may be absent after dots, as in `from . import x`, but not without them.
    if (at_name_or_soft_keyword()) st.module = parse_dotted_name();
    else if (st.level == 0) add_other("Expected a module name", current_range());
    expect(K::Import);
    bool paren = eat(K::Lpar);
    // Marks where the names begin, inside the parenthesis if there is one, so that the star errors
    // cover the whole list.
    uint32_t names_start = start();
    parse_comma_list(paren ? Recovery::ImportFromAsNamesParenthesized : Recovery::ImportFromAsNamesUnparenthesized,
                     [&] { st.names.push_back(parse_alias(true, false)); });
    if (st.names.empty()) {
        add_error_kind(ParseErrorKind::EmptyImportNames, current_range());
    } else {
        bool star = false;
        for (const auto& a : st.names)
            if (a.name.id == "*") star = true;
        // The star checks need the complete list, since `a, *` is as wrong as `*, a`. The
        // parenthesis error goes first, and only one of the two is given.
        if (star) {
            TextRange r = range_from(names_start);
            if (paren) add_other("Star import cannot be parenthesized", r);
            else if (st.names.size() > 1) add_other("Star import must be the only import", r);
        }
    }
    if (paren) expect(K::Rpar);
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

std::vector<Identifier> Parser::parse_identifier_list() {
    std::vector<Identifier> names;
    parse_comma_list(Recovery::Identifiers, [&] { names.push_back(parse_identifier()); });
    return names;
}

Stmt Parser::parse_type_alias() {
    // Called only after parse_simple_statement has looked ahead and found a name followed by '='
    // or '['.
    uint32_t s = start();
    TextRange kw = current_range();
    bump(K::Type);
    add_unsupported(UnsupportedSyntaxKind::TypeAliasStatement, kw);
    StmtTypeAlias st;
    Identifier id = parse_identifier();
    // The tree holds the alias name as an expression, so the identifier is rebuilt as a name node
    // that is stored to.
    ExprName n;
    n.range = id.range;
    n.id = std::move(id.id);
    n.ctx = ExprContext::Store;
    st.name = make_box<Expr>(Expr(std::move(n)));
    st.type_params = parse_type_params();
    expect(K::Equal);
    st.value = make_box<Expr>(parse_ternary_or_higher(0).expr);
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

Stmt Parser::parse_ipython_statement() {
    // Range and text are read before the bump, which makes another token current.
    TextRange r = current_range();
    std::string_view text = current_text();
    bump(K::IpyEscapeCommand);
    StmtIpyEscapeCommand c;
    c.range = r;
    size_t prefix = 1;
    // An empty text falls back to '!', and min below keeps substr within its bounds.
    char first = text.empty() ? '!' : text[0];
    bool doubled = text.size() > 1 && text[1] == first;
    switch (first) {
        case '!': c.kind = doubled ? IpyEscapeKind::ShCap : IpyEscapeKind::Shell; break;
        case '%': c.kind = doubled ? IpyEscapeKind::Magic2 : IpyEscapeKind::Magic; break;
        case '?': c.kind = doubled ? IpyEscapeKind::Help2 : IpyEscapeKind::Help; break;
        // These markers have no doubled form, so a second equal character belongs to the value and
        // the prefix stays at 1.
        case ',': c.kind = IpyEscapeKind::Quote; doubled = false; break;
        case ';': c.kind = IpyEscapeKind::Quote2; doubled = false; break;
        default: c.kind = IpyEscapeKind::Paren; doubled = false; break;
    }
    if (doubled) prefix = 2;
    std::string_view rest = text.substr(std::min(prefix, text.size()));
    // Drops each backslash that ends a line together with its line break, '\r\n' included, which
    // joins continued lines. `ls \`, a newline and ` -l` give `ls  -l`, with the spaces of both
    // lines kept. Other backslashes are copied.
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\n' || rest[i + 1] == '\r')) {
            ++i;
            if (rest[i] == '\r' && i + 1 < rest.size() && rest[i + 1] == '\n') ++i;
            continue;
        }
        c.value += rest[i];
    }
    // Help-end form: one or two trailing `?` after a non-blank value.
    if (c.kind == IpyEscapeKind::Help || c.kind == IpyEscapeKind::Help2 || c.kind == IpyEscapeKind::Magic ||
        c.kind == IpyEscapeKind::Magic2) {
        // Measures the whole run of trailing question marks first, so that three or more are not
        // mistaken for one or two. A value made of nothing else is left alone as well.
        size_t run = 0;
        while (run < c.value.size() && c.value[c.value.size() - 1 - run] == '?') ++run;
        if ((run == 1 || run == 2) && run < c.value.size()) {
            char before = c.value[c.value.size() - 1 - run];
            if (before != ' ' && before != '\t' && before != '\f') {
                c.value.resize(c.value.size() - run);
                if (c.kind == IpyEscapeKind::Magic) c.value.insert(0, "%");
                else if (c.kind == IpyEscapeKind::Magic2) c.value.insert(0, "%%");
                else while (!c.value.empty() && (c.value.back() == ' ' || c.value.back() == '?')) c.value.pop_back();
                c.kind = run == 1 ? IpyEscapeKind::Help : IpyEscapeKind::Help2;
            }
        }
    }
    // Outside IPython mode the command is an error, but its node is still built and returned.
    if (options_.mode != Mode::Ipython) add_error_kind(ParseErrorKind::EscapeCommandOutsideIpython, r);
    return make_stmt(std::move(c));
}

// op is written only when the result is true; the caller leaves it uninitialized and must not read
// it otherwise.
static bool aug_operator(TokenKind k, Operator& op) {
    switch (k) {
        case K::PlusEqual: op = Operator::Add; return true;
        case K::MinusEqual: op = Operator::Sub; return true;
        case K::StarEqual: op = Operator::Mult; return true;
        case K::AtEqual: op = Operator::MatMult; return true;
        case K::SlashEqual: op = Operator::Div; return true;
        case K::PercentEqual: op = Operator::Mod; return true;
        case K::DoubleStarEqual: op = Operator::Pow; return true;
        case K::LeftShiftEqual: op = Operator::LShift; return true;
        case K::RightShiftEqual: op = Operator::RShift; return true;
        case K::VbarEqual: op = Operator::BitOr; return true;
        case K::CircumflexEqual: op = Operator::BitXor; return true;
        case K::AmperEqual: op = Operator::BitAnd; return true;
        case K::DoubleSlashEqual: op = Operator::FloorDiv; return true;
        default: return false;
    }
}

Stmt Parser::parse_expression_statement() {
    // Every form here starts with an expression, so that is parsed first, with the widest set of
    // flags. The next token then tells what it was: a help request, an annotation target, an
    // assignment target or the whole statement.
    uint32_t s = start();
    ParsedExpr first = parse_expr_list(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed);
    if (options_.mode == Mode::Ipython && at(K::Question)) return parse_help_end(std::move(first), s);
    if (at(K::Colon)) {
        bump(K::Colon);
        StmtAnnAssign st;
        // The kind is kept in a variable because the messages and the simple flag both depend on
        // it. A wrong target is reported, but the statement is built all the same.
        ExprKind k = first.expr.kind;
        if (k == ExprKind::List) add_other("Only single target (not list) can be annotated", first.range());
        else if (k == ExprKind::Tuple) add_other("Only single target (not tuple) can be annotated", first.range());
        else if (k != ExprKind::Name && k != ExprKind::Attribute && k != ExprKind::Subscript)
            add_error_kind(ParseErrorKind::InvalidAnnotatedTarget, first.range());
        set_expr_ctx(first.expr, ExprContext::Store);
        // True only for a bare name: `x: int` qualifies, while `(x): int` and `a.b: int` do not.
        st.simple = k == ExprKind::Name && !first.is_parenthesized;
        st.annotation = make_box<Expr>(parse_ternary_or_higher(0).expr);
        if (eat(K::Equal)) {
            if (at_expr()) st.value = make_box<Expr>(parse_expr_list(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed).expr);
            else add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
        }
        st.target = make_box<Expr>(std::move(first.expr));
        st.range = range_from(s);
        return make_stmt(std::move(st));
    }
    if (at(K::Equal)) {
        // The last expression is the value; the targets vector holds only
        // the targets, so it keeps no unused room (one target is the usual
        // case and each statement keeps the vector).
        std::vector<Expr> exprs;
        Expr value = std::move(first.expr);
        uint32_t saved = recovery_;
        recovery_ |= recovery_bit(Recovery::AssignmentTargets);
        Progress progress;
        for (;;) {
            assert_progressing(progress);
            if (eat(K::Equal)) {
                // What was held as the value turns out to be a target once another '=' follows. In
                // `a = b = c`, `a` and then `b` move into the list, and `c` remains as the value.
                exprs.push_back(std::move(value));
                value = parse_expr_list(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed).expr;
                continue;
            }
            if (at(K::Newline) || at(K::Semi) || at(K::EndOfFile)) break;
            if (is_enclosing_list_element() && !context_accepts(Recovery::AssignmentTargets)) break;
            // Another statement may start here; leave it to the separator rule.
            break;
        }
        recovery_ = saved;
        StmtAssign st;
        st.value = make_box<Expr>(std::move(value));
        // Whether an expression is a target is known only after the loop, so the store marking and
        // the check wait until here and skip the value.
        for (Expr& t : exprs) {
            set_expr_ctx(t, ExprContext::Store);
            check_assignment_target(t);
        }
        st.targets = std::move(exprs);
        st.range = range_from(s);
        return make_stmt(std::move(st));
    }
    Operator op;
    if (aug_operator(current(), op)) {
        bump_any();
        ExprKind k = first.expr.kind;
        // Unlike a plain assignment, an augmented one takes no tuple or list, so `a, b += c` is
        // reported here.
        if (k != ExprKind::Name && k != ExprKind::Attribute && k != ExprKind::Subscript)
            add_error_kind(ParseErrorKind::InvalidAugmentedTarget, first.range());
        set_expr_ctx(first.expr, ExprContext::Store);
        StmtAugAssign st;
        st.target = make_box<Expr>(std::move(first.expr));
        st.op = op;
        st.value = make_box<Expr>(parse_expr_list(kStarredAllowed | kStarredBitwiseOr | kYieldAllowed).expr);
        st.range = range_from(s);
        return make_stmt(std::move(st));
    }
    StmtExpr st;
    st.value = make_box<Expr>(std::move(first.expr));
    st.range = range_from(s);
    return make_stmt(std::move(st));
}

Stmt Parser::parse_simple_statement() {
    uint32_t s = start();
    // Statements made of a single keyword use this as their full range.
    TextRange kw = current_range();
    switch (current()) {
        case K::IpyEscapeCommand:
            return parse_ipython_statement();
        case K::Assert: {
            bump(K::Assert);
            StmtAssert st;
            st.test = make_box<Expr>(parse_ternary_or_higher(0).expr);
            if (eat(K::Comma)) {
                if (at_expr()) st.msg = make_box<Expr>(parse_ternary_or_higher(0).expr);
                else add_error_kind(ParseErrorKind::ExpectedExpression, current_range());
            }
            st.range = range_from(s);
            return make_stmt(std::move(st));
        }
        case K::Break: {
            bump_any();
            StmtBreak st;
            st.range = kw;
            return make_stmt(std::move(st));
        }
        case K::Continue: {
            bump_any();
            StmtContinue st;
            st.range = kw;
            return make_stmt(std::move(st));
        }
        case K::Pass: {
            bump_any();
            StmtPass st;
            st.range = kw;
            return make_stmt(std::move(st));
        }
        case K::Del: {
            bump(K::Del);
            StmtDelete st;
            parse_comma_list(Recovery::Delete, [&] {
                // Targets are parsed as expressions, then marked as deleted and checked one by
                // one, before each moves into the list.
                ParsedExpr t = parse_ternary_or_higher(kStarredAllowed);
                set_expr_ctx(t.expr, ExprContext::Del);
                check_delete_target(t.expr);
                st.targets.push_back(std::move(t.expr));
            });
            if (st.targets.empty()) add_error_kind(ParseErrorKind::EmptyDeleteTargets, current_range());
            st.range = range_from(s);
            return make_stmt(std::move(st));
        }
        case K::Global: {
            bump(K::Global);
            StmtGlobal st;
            st.names = parse_identifier_list();
            if (st.names.empty()) add_error_kind(ParseErrorKind::EmptyGlobalNames, current_range());
            st.range = range_from(s);
            return make_stmt(std::move(st));
        }
        case K::Nonlocal: {
            bump(K::Nonlocal);
            StmtNonlocal st;
            st.names = parse_identifier_list();
            if (st.names.empty()) add_error_kind(ParseErrorKind::EmptyNonlocalNames, current_range());
            st.range = range_from(s);
            return make_stmt(std::move(st));
        }
        case K::Import:
            return parse_import(s, false);
        case K::From:
            return parse_from_import(s, false);
        case K::Raise: {
            bump(K::Raise);
            StmtRaise st;
            // `raise from e` is only reported here. The `from` is not consumed, so the code below
            // still reads the cause and the node keeps it.
            if (at(K::From)) {
                add_other("Exception missing in `raise` statement with cause", current_range());
            } else if (at_expr()) {
                ParsedExpr e = parse_expr_list(0);
                // `raise A, B` is parsed whole and then rejected, so no stray comma is left
                // behind; the tuple stays in the node.
                if (e.is_unparenthesized(ExprKind::Tuple))
                    add_error_kind(ParseErrorKind::UnparenthesizedTupleExpression, e.range());
                st.exc = make_box<Expr>(std::move(e.expr));
            }
            if (eat(K::From)) {
                ParsedExpr c = parse_expr_list(0);
                if (c.is_unparenthesized(ExprKind::Tuple))
                    add_error_kind(ParseErrorKind::UnparenthesizedTupleExpression, c.range());
                st.cause = make_box<Expr>(std::move(c.expr));
            }
            st.range = range_from(s);
            return make_stmt(std::move(st));
        }
        case K::Return: {
            bump(K::Return);
            StmtReturn st;
            if (at_expr()) {
                ParsedExpr v = parse_expr_list(kStarredAllowed | kStarredBitwiseOr);
                // `return *a, b` without parentheses depends on the Python version, so each
                // starred element is recorded. With parentheses it does not reach the loop.
                if (v.is_unparenthesized(ExprKind::Tuple))
                    for (const Expr& el : v.expr.tuple.elts)
                        if (el.kind == ExprKind::Starred) add_unsupported(UnsupportedSyntaxKind::StarTuple, el.range(), 0);
                st.value = make_box<Expr>(std::move(v.expr));
            }
            st.range = range_from(s);
            return make_stmt(std::move(st));
        }
        case K::Lazy: {
            // `lazy` is special only directly before `import` or `from`; anywhere else it falls
            // through and is parsed as a name.
            TokenKind next = peek();
            if (next == K::Import || next == K::From) {
                // The `lazy` import forms come after Python 3.14: reject them
                // as 3.14 does, and still build the import.
                bump(K::Lazy);
                add_unsupported(UnsupportedSyntaxKind::LazyImportStatement, kw);
                add_other("invalid syntax", current_range());
                return next == K::Import ? parse_import(s, true) : parse_from_import(s, true);
            }
            break;
        }
        case K::Type: {
            auto [a, b] = peek2();
            // Two tokens of lookahead are needed: `type X = int` and `type X[T] = int` are
            // aliases, while `type = 5` and `type(x)` are expressions. A soft keyword may also be
            // the alias name, as in `type match = int`.
            if ((a == K::Name || is_soft_keyword(a)) && (b == K::Equal || b == K::Lsqb)) return parse_type_alias();
            break;
        }
        default:
            break;
    }
    return parse_expression_statement();
}

}  // namespace dz::parser

namespace dz::parser {

// Decorators before Python 3.9 were a dotted name, optionally called.
void Parser::check_relaxed_decorator(const Expr& e) {
    // Takes off at most one call and then all the attributes, and what is left must be a name.
    // `@a.b(c)` comes down to `a` and passes; `@a[0].b` stops at the subscript, which is what gets
    // reported.
    const Expr* cur = e.kind == ExprKind::Call ? e.call.func.get() : &e;
    while (cur->kind == ExprKind::Attribute) cur = cur->attribute.value.get();
    const char* phrase = nullptr;
    switch (cur->kind) {
        case ExprKind::Name: return;
        case ExprKind::BoolOp: phrase = "boolean expression"; break;
        case ExprKind::Named: phrase = "assignment expression"; break;
        case ExprKind::BinOp: phrase = "binary-operation expression"; break;
        case ExprKind::UnaryOp: phrase = "unary-operation expression"; break;
        case ExprKind::Lambda: phrase = "lambda expression"; break;
        case ExprKind::If: phrase = "conditional expression"; break;
        case ExprKind::Dict: phrase = "a dict literal"; break;
        case ExprKind::Set: phrase = "a set literal"; break;
        case ExprKind::ListComp: phrase = "a list comprehension"; break;
        case ExprKind::SetComp: phrase = "a set comprehension"; break;
        case ExprKind::DictComp: phrase = "a dict comprehension"; break;
        case ExprKind::Generator: phrase = "generator expression"; break;
        case ExprKind::Await: phrase = "`await` expression"; break;
        case ExprKind::Yield: phrase = "`yield` expression"; break;
        case ExprKind::YieldFrom: phrase = "`yield from` expression"; break;
        case ExprKind::Compare: phrase = "comparison expression"; break;
        // One call has been taken off already, so this is a second one, as in `@a()()`, or a call
        // within a dotted chain, as in `@a().b`.
        case ExprKind::Call: phrase = ""; break;
        case ExprKind::FString: phrase = "f-string"; break;
        case ExprKind::TString: phrase = "t-string"; break;
        case ExprKind::StringLiteral: phrase = "a string literal"; break;
        case ExprKind::BytesLiteral: phrase = "a bytes literal"; break;
        case ExprKind::NumberLiteral:
            phrase = cur->number_literal.value.kind == NumberKind::Int     ? "an int literal"
                     : cur->number_literal.value.kind == NumberKind::Float ? "a float literal"
                                                                           : "a complex literal";
            break;
        case ExprKind::BooleanLiteral: phrase = "a boolean literal"; break;
        case ExprKind::NoneLiteral: phrase = "a `None` literal"; break;
        case ExprKind::EllipsisLiteral: phrase = "an ellipsis literal"; break;
        case ExprKind::Constant: phrase = "a constant literal"; break;
        case ExprKind::Subscript: phrase = "subscript expression"; break;
        case ExprKind::Starred: phrase = "starred expression"; break;
        case ExprKind::List: phrase = "a list literal"; break;
        case ExprKind::Tuple: phrase = "a tuple literal"; break;
        case ExprKind::Slice: phrase = "slice expression"; break;
        case ExprKind::IpyEscapeCommand: phrase = "IPython escape command"; break;
        // The loop above does not stop on an attribute, so this case serves only to complete the
        // switch.
        case ExprKind::Attribute: return;
    }
    add_unsupported(UnsupportedSyntaxKind::RelaxedDecorator, cur->range(), 0, phrase);
}

}  // namespace dz::parser

namespace dz::parser {

// The text of `name`, `value.attr` or `value[int]` for a help-end command.
bool Parser::help_end_text(const Expr& e, std::string& out) {
    // The inner expression is handled before its own suffix is added, so the text grows from left
    // to right: `a.b[0]` appends `a`, then `.b`, then `[0]`.
    switch (e.kind) {
        case ExprKind::Name:
            out += e.name.id.view();
            return true;
        case ExprKind::Attribute:
            if (!help_end_text(*e.attribute.value, out)) return false;
            out += '.';
            out += e.attribute.attr.id.view();
            return true;
        case ExprKind::Subscript: {
            if (!help_end_text(*e.subscript.value, out)) return false;
            const Expr& index = *e.subscript.slice;
            // A wrong index is reported but does not stop the text: the brackets and the index are
            // added as they would be for an integer.
            if (!(index.kind == ExprKind::NumberLiteral && index.number_literal.value.kind == NumberKind::Int))
                add_other("Only integer literals are allowed in subscript expressions in help end escape command",
                          index.range());
            out += '[';
            // Copies the index from the source, so a number such as `0x10` keeps its spelling.
            out += slice(index.range());
            out += ']';
            return true;
        }
        default:
            add_other("Expected name, subscript or attribute expression in help end escape command", e.range());
            // The source of the unsupported part is added, and false then stops the outer levels
            // from adding theirs: for `f().x` the text ends up as `f()`.
            out += slice(e.range());
            return false;
    }
}

Stmt Parser::parse_help_end(ParsedExpr value, uint32_t s) {
    // Taken at the first `?`, so the parenthesis error covers the question marks and not the
    // expression before them.
    uint32_t qs = start();
    bump(K::Question);
    bool two = eat(K::Question);
    if (value.is_parenthesized)
        add_other("Help end escape command cannot be applied on a parenthesized expression", range_from(qs));
    if (at(K::Question)) {
        add_other("Maximum of 2 `?` tokens are allowed in help end escape command", current_range());
        bump(K::Question);
    }
    StmtIpyEscapeCommand c;
    c.kind = two ? IpyEscapeKind::Help2 : IpyEscapeKind::Help;
    // The result is not needed: on failure an error has been recorded, and the value keeps the
    // text gathered so far.
    help_end_text(value.expr, c.value);
    c.range = range_from(s);
    return Stmt(std::move(c));
}

}  // namespace dz::parser
