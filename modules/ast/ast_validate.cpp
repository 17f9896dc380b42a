// Validation of trees converted from program-built node objects: the shapes
// the parser never makes (a BoolOp of one value, a Name called None, a Try
// without handlers, patterns that match arbitrary expressions) are refused
// with the exception the language gives for them, before compilation.
// The first problem met, in the walk's order, is the one reported.
#include <fmt/format.h>

#include "compiler/parser/ast.h"
#include "modules/ast/ast_convert.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"

namespace dz {

using namespace ast;

namespace {

// Supplies the words for the context message in expr_inner. Any value besides the three real
// contexts prints as "Invalid", so a node with such a context can still be described in the error.
const char* ctx_name(ExprContext c) {
    switch (c) {
        case ExprContext::Load: return "Load";
        case ExprContext::Store: return "Store";
        case ExprContext::Del: return "Del";
        default: return "Invalid";
    }
}

// Walks the tree depth first without changing it; the VirtualMachine is kept because raising needs
// it. Statement checks call down into expressions and patterns, and patterns go back to
// expressions for values and class names. An empty VoidResult means accepted. A failure ends the
// walk, so the order of checks inside a case decides which of several problems is reported: moving
// two lines can change the exception a program sees.
struct Validator {
    VirtualMachine& vm;

    // The text is taken by value and moved on, so callers can pass either a literal or the
    // temporary that fmt::format returns.
    PyErr value_error(std::string msg) { return new_value_error_owned(vm, std::move(msg)); }

    // The match is exact and case-sensitive: "None" is refused while "none" passes. These three
    // words are constants in the language, so a Name or a binding spelled like them could not mean
    // what it says.
    VoidResult name(std::string_view id) {
        if (id == "None" || id == "True" || id == "False")
            return value_error(fmt::format("identifier field can't represent '{}' constant", id));
        return {};
    }
    // For names that a pattern binds. The wildcard is expressed by leaving the name null, so a
    // literal "_" is refused here before the constant names are tested.
    VoidResult capture(std::string_view id) {
        if (id == "_") return value_error("can't capture name '_' in patterns");
        return name(id);
    }
    // Builds the message from its two labels: nonempty(0, "targets", "Delete") gives "empty
    // targets on Delete". The labels are therefore part of the text a program sees.
    VoidResult nonempty(size_t n, const char* field, std::string_view owner) {
        if (n == 0) return value_error(fmt::format("empty {} on {}", field, owner));
        return {};
    }

    // ---- statements ----
    VoidResult stmts(const ThinNodeList<Stmt>& b) {
        for (const Stmt& s : b) DZ_CHECK(stmt(s));
        return {};
    }
    // A block that must hold at least one statement. Blocks that may be empty, such as an else
    // branch or a finally part, go straight to stmts instead.
    VoidResult body(const ThinNodeList<Stmt>& b, std::string_view owner) {
        DZ_CHECK(nonempty(b.size(), "body", owner));
        return stmts(b);
    }
    // Applies one context to the whole list and stops at the first failure. An empty list passes,
    // so callers that need an element must test for that themselves.
    VoidResult exprs(const std::vector<Expr>& v, ExprContext c) {
        for (const Expr& e : v) DZ_CHECK(expr(e, c));
        return {};
    }
    // A null box stands for an optional field left out and is accepted. A present one is checked
    // as Load, so an optional target such as the name after "as" in a With cannot go through here.
    VoidResult opt(const Box<Expr>& e) { return e ? expr(*e, ExprContext::Load) : VoidResult{}; }

    // The entry for a statement at any depth. Nested blocks come back through this wrapper rather
    // than calling stmt_inner directly, so the stack check is repeated at each level and deep
    // nesting does not depend on the size of the first stack. The lambda leaves its result in out,
    // which must be filled before it is dereferenced.
    VoidResult stmt(const Stmt& s) {
        std::optional<VoidResult> out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out.emplace(stmt_inner(s)); });
        return std::move(*out);
    }

    VoidResult decorators(const ThinNodeList<Decorator>& ds) {
        for (const Decorator& d : ds) DZ_CHECK(expr(d.expression, ExprContext::Load));
        return {};
    }

    VoidResult stmt_inner(const Stmt& s) {
        const ExprContext L = ExprContext::Load;
        switch (s.kind) {
            case StmtKind::FunctionDef: {
                auto& f = s.function_def;
                // The body comes first, ahead of type parameters, parameters, decorators and the
                // return annotation. A function with both an empty body and a faulty annotation is
                // thus reported for its body.
                DZ_CHECK(body(f.body, f.is_async ? "AsyncFunctionDef" : "FunctionDef"));
                DZ_CHECK(type_params(f.type_params.get()));
                if (f.parameters) DZ_CHECK(arguments(*f.parameters));
                DZ_CHECK(decorators(f.decorator_list));
                return opt(f.returns);
            }
            case StmtKind::ClassDef: {
                auto& c = s.class_def;
                DZ_CHECK(body(c.body, "ClassDef"));
                DZ_CHECK(type_params(c.type_params.get()));
                // Null when the class has no argument list. Bases are ordinary Load expressions,
                // and so are the values of keywords such as metaclass.
                if (c.arguments) {
                    DZ_CHECK(exprs(c.arguments->args, L));
                    for (const Keyword& k : c.arguments->keywords) DZ_CHECK(expr(k.value, L));
                }
                return decorators(c.decorator_list);
            }
            case StmtKind::Return: return opt(s.return_.value);
            case StmtKind::Delete:
                DZ_CHECK(nonempty(s.delete_.targets.size(), "targets", "Delete"));
                // Del is passed down through tuples and lists: for "del (a, b)" the Tuple and both
                // Names must carry Del.
                return exprs(s.delete_.targets, ExprContext::Del);
            case StmtKind::Assign:
                DZ_CHECK(nonempty(s.assign.targets.size(), "targets", "Assign"));
                DZ_CHECK(exprs(s.assign.targets, ExprContext::Store));
                return expr(*s.assign.value, L);
            case StmtKind::TypeAlias: {
                auto& t = s.type_alias;
                // The kind is tested before the context, so an Attribute here gives a TypeError,
                // while a Name with the Load context gets past this line and gives a ValueError
                // from expr.
                if (t.name->kind != ExprKind::Name) return new_type_error(vm, "TypeAlias with non-Name name");
                DZ_CHECK(expr(*t.name, ExprContext::Store));
                DZ_CHECK(type_params(t.type_params.get()));
                return expr(*t.value, L);
            }
            case StmtKind::AugAssign:
                DZ_CHECK(expr(*s.aug_assign.target, ExprContext::Store));
                return expr(*s.aug_assign.value, L);
            case StmtKind::AnnAssign: {
                auto& a = s.ann_assign;
                // The integer given by the program wins over the parser's flag when it is present,
                // and any nonzero value counts as true: 2 makes the statement simple, 0 makes it
                // not simple even if a.simple is set.
                bool simple = a.runtime_simple ? *a.runtime_simple != 0 : a.simple;
                if (simple && a.target->kind != ExprKind::Name)
                    return new_type_error(vm, "AnnAssign with simple non-Name target");
                DZ_CHECK(expr(*a.target, ExprContext::Store));
                DZ_CHECK(opt(a.value));
                return expr(*a.annotation, L);
            }
            case StmtKind::For: {
                auto& f = s.for_;
                // The target must be Store while the iterable is Load, so reusing one Name node
                // for both fails on one of them.
                DZ_CHECK(expr(*f.target, ExprContext::Store));
                DZ_CHECK(expr(*f.iter, L));
                DZ_CHECK(body(f.body, f.is_async ? "AsyncFor" : "For"));
                return stmts(f.orelse);
            }
            case StmtKind::While:
                DZ_CHECK(expr(*s.while_.test, L));
                DZ_CHECK(body(s.while_.body, "While"));
                return stmts(s.while_.orelse);
            case StmtKind::If:
                DZ_CHECK(expr(*s.if_.test, L));
                DZ_CHECK(body(s.if_.body, "If"));
                // The whole elif chain is a flat list here. A clause without a test is the final
                // else; it still needs a body, and the message names "If" as the owner for either
                // kind of clause.
                for (const ElifElseClause& c : s.if_.elif_else_clauses) {
                    if (c.test) DZ_CHECK(expr(*c.test, L));
                    DZ_CHECK(body(c.body, "If"));
                }
                return {};
            case StmtKind::With: {
                auto& w = s.with;
                const char* owner = w.is_async ? "AsyncWith" : "With";
                DZ_CHECK(nonempty(w.items.size(), "items", owner));
                for (const WithItem& i : w.items) {
                    DZ_CHECK(expr(i.context_expr, L));
                    // Null when the item has no "as" part.
                    if (i.optional_vars) DZ_CHECK(expr(*i.optional_vars, ExprContext::Store));
                }
                return body(w.body, owner);
            }
            case StmtKind::Match:
                DZ_CHECK(expr(*s.match.subject, L));
                DZ_CHECK(nonempty(s.match.cases.size(), "cases", "Match"));
                for (const MatchCase& c : s.match.cases) {
                    // A star is not allowed at the top of a case: "case *rest:" is refused, while
                    // "case [*rest]:" passes because MatchSequence turns the permission on for its
                    // direct elements.
                    DZ_CHECK(pattern(c.pattern, false));
                    DZ_CHECK(opt(c.guard));
                    DZ_CHECK(body(c.body, "match_case"));
                }
                return {};
            case StmtKind::Raise:
                // Three forms are accepted: no exception at all (a bare raise), an exception
                // alone, and an exception with a cause. A cause on its own is refused below.
                if (s.raise.exc) {
                    DZ_CHECK(expr(*s.raise.exc, L));
                    return opt(s.raise.cause);
                }
                if (s.raise.cause) return value_error("Raise with cause but no exception");
                return {};
            case StmtKind::Try: {
                auto& t = s.try_;
                const char* owner = t.is_star ? "TryStar" : "Try";
                DZ_CHECK(body(t.body, owner));
                // Without handlers the statement must be a plain try/finally. The missing finally
                // part is tested first, so a Try with an else block and neither of the others is
                // reported as having neither handlers nor finalbody, not for its else.
                if (t.handlers.empty()) {
                    if (t.finalbody.empty())
                        return value_error(fmt::format("{} has neither except handlers nor finalbody", owner));
                    if (!t.orelse.empty())
                        return value_error(fmt::format("{} has orelse but no except handlers", owner));
                }
                for (const ExceptHandler& h : t.handlers) {
                    DZ_CHECK(opt(h.type_));
                    DZ_CHECK(body(h.body, "ExceptHandler"));
                }
                // The finally part is walked before the else part, although it runs after it; with
                // problems in both, the one in finalbody is reported.
                DZ_CHECK(stmts(t.finalbody));
                return stmts(t.orelse);
            }
            case StmtKind::Assert:
                DZ_CHECK(expr(*s.assert_.test, L));
                return opt(s.assert_.msg);
            case StmtKind::Import: return nonempty(s.import.names.size(), "names", "Import");
            case StmtKind::ImportFrom:
                // A level given by the program is a signed number and can be negative, unlike the
                // count of leading dots in source text. If none was given there is nothing to
                // test.
                if (s.import_from.runtime_level && *s.import_from.runtime_level < 0)
                    return value_error("Negative ImportFrom level");
                return nonempty(s.import_from.names.size(), "names", "ImportFrom");
            case StmtKind::Global: return nonempty(s.global.names.size(), "names", "Global");
            case StmtKind::Nonlocal: return nonempty(s.nonlocal.names.size(), "names", "Nonlocal");
            case StmtKind::Expr: return expr(*s.expr.value, L);
            case StmtKind::Pass:
            case StmtKind::Break:
            case StmtKind::Continue: return {};
            // IPython escape syntax is not part of the language, so it gives a SyntaxError instead
            // of the ValueError used for malformed shapes.
            case StmtKind::IpyEscapeCommand: return new_exception_msg(vm, vm.ctx->exc_SyntaxError, "invalid syntax");
        }
        return {};
    }

    // ---- parameters, comprehensions, type parameters ----
    VoidResult arguments(const Parameters& p) {
        // Annotations are walked in the order of the signature, from positional-only to the
        // double-star parameter, and defaults only after all of them. In "def f(a=X, *, b: Y)" the
        // annotation Y is therefore checked before the default X.
        for (auto* group : {&p.posonlyargs, &p.args})
            for (const ParameterWithDefault& a : *group) DZ_CHECK(opt(a.parameter.annotation));
        if (p.vararg) DZ_CHECK(opt(p.vararg->annotation));
        for (const ParameterWithDefault& a : p.kwonlyargs) DZ_CHECK(opt(a.parameter.annotation));
        if (p.kwarg) DZ_CHECK(opt(p.kwarg->annotation));
        // The second pass covers defaults. The star and double-star parameters do not appear in
        // it, since they cannot have one.
        for (auto* group : {&p.posonlyargs, &p.args})
            for (const ParameterWithDefault& a : *group) DZ_CHECK(opt(a.default_));
        for (const ParameterWithDefault& a : p.kwonlyargs) DZ_CHECK(opt(a.default_));
        return {};
    }
    // Shared by the four comprehension kinds, which call it before looking at their element, key
    // or value. Within a generator the target is Store and the iterable and conditions are Load.
    VoidResult comprehension(const std::vector<Comprehension>& gens) {
        if (gens.empty()) return value_error("comprehension with no generators");
        for (const Comprehension& g : gens) {
            DZ_CHECK(expr(g.target, ExprContext::Store));
            DZ_CHECK(expr(g.iter, ExprContext::Load));
            DZ_CHECK(exprs(g.ifs, ExprContext::Load));
        }
        return {};
    }
    // A null list means the definition has no type parameters. The bound is read only after the
    // kind has been found to be TypeVar; the default is looked up for each kind.
    VoidResult type_params(const TypeParams* tp) {
        if (!tp) return {};
        for (const TypeParam& p : tp->type_params) {
            DZ_CHECK(name(p.name().id.view()));
            if (p.kind == TypeParamKind::TypeVar) DZ_CHECK(opt(p.type_var.bound));
            DZ_CHECK(opt(p.default_()));
        }
        return {};
    }

    // ---- expressions ----
    VoidResult expr(const Expr& e, ExprContext want) {
        std::optional<VoidResult> out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out.emplace(expr_inner(e, want)); });
        return std::move(*out);
    }

    // Literal pieces contain no expressions and are skipped. A format spec can be held in three
    // ways, and the first one present is used: the two program-built forms are whole expressions,
    // the parser's form is a nested element list and needs recursion, as in f"{x:{width}}".
    VoidResult interpolations(const std::vector<InterpolatedStringElement>& els) {
        for (const InterpolatedStringElement& el : els) {
            if (el.kind != InterpolatedStringElementKind::Interpolation) continue;
            const InterpolatedElement& i = el.interpolation;
            DZ_CHECK(expr(*i.expression, ExprContext::Load));
            if (i.runtime_formatted_value_format_spec)
                DZ_CHECK(expr(*i.runtime_formatted_value_format_spec, ExprContext::Load));
            else if (i.runtime_interpolation_format_spec)
                DZ_CHECK(expr(*i.runtime_interpolation_format_spec, ExprContext::Load));
            else if (i.format_spec)
                DZ_CHECK(interpolations(i.format_spec->elements));
        }
        return {};
    }

    // Works in two steps. First the node's own context is compared with the one its parent
    // demands; then the children are checked, each with the context its position needs. Kinds
    // without a context field leave have empty and are accepted only where Load is wanted.
    VoidResult expr_inner(const Expr& e, ExprContext want) {
        const ExprContext L = ExprContext::Load;
        std::optional<ExprContext> have;
        switch (e.kind) {
            case ExprKind::Attribute: have = e.attribute.ctx; break;
            case ExprKind::Subscript: have = e.subscript.ctx; break;
            case ExprKind::Starred: have = e.starred.ctx; break;
            case ExprKind::List: have = e.list.ctx; break;
            case ExprKind::Tuple: have = e.tuple.ctx; break;
            case ExprKind::Name:
                // The identifier is tested before the context, so a Name called None with the
                // wrong context is reported for its identifier.
                DZ_CHECK(name(e.name.id.view()));
                have = e.name.ctx;
                break;
            default: break;
        }
        if (have) {
            if (*have != want)
                return value_error(fmt::format("expression must have {} context but has {} instead", ctx_name(want),
                                               ctx_name(*have)));
        } else if (want != L) {
            return value_error(fmt::format("expression which can't be assigned to in {} context", ctx_name(want)));
        }
        switch (e.kind) {
            case ExprKind::BoolOp:
                // One BoolOp holds a whole run of the same operator, so "a or b or c" is one node
                // with three values, and two is the smallest meaningful number.
                if (e.bool_op.values.size() < 2) return value_error("BoolOp with less than 2 values");
                return exprs(e.bool_op.values, L);
            case ExprKind::Named:
                if (e.named.target->kind != ExprKind::Name)
                    return new_type_error(vm, "NamedExpr target must be a Name");
                return expr(*e.named.value, L);
            case ExprKind::BinOp:
                DZ_CHECK(expr(*e.bin_op.left, L));
                return expr(*e.bin_op.right, L);
            case ExprKind::UnaryOp: return expr(*e.unary_op.operand, L);
            case ExprKind::Await: return expr(*e.await.value, L);
            case ExprKind::YieldFrom: return expr(*e.yield_from.value, L);
            case ExprKind::Yield: return opt(e.yield.value);
            case ExprKind::Lambda:
                if (e.lambda.parameters) DZ_CHECK(arguments(*e.lambda.parameters));
                return expr(*e.lambda.body, L);
            case ExprKind::If:
                DZ_CHECK(expr(*e.if_.test, L));
                DZ_CHECK(expr(*e.if_.body, L));
                return expr(*e.if_.orelse, L);
            case ExprKind::Dict:
                for (const DictItem& it : e.dict.items) {
                    // A null key marks an unpacked mapping, as in {**m}, where only the value
                    // exists.
                    if (it.key) DZ_CHECK(expr(*it.key, L));
                    DZ_CHECK(expr(it.value, L));
                }
                return {};
            case ExprKind::Set: return exprs(e.set.elts, L);
            case ExprKind::ListComp:
                DZ_CHECK(comprehension(e.list_comp.generators));
                return expr(*e.list_comp.elt, L);
            case ExprKind::SetComp:
                DZ_CHECK(comprehension(e.set_comp.generators));
                return expr(*e.set_comp.elt, L);
            case ExprKind::Generator:
                DZ_CHECK(comprehension(e.generator.generators));
                return expr(*e.generator.elt, L);
            case ExprKind::DictComp:
                DZ_CHECK(comprehension(e.dict_comp.generators));
                if (!e.dict_comp.key) return value_error("field 'key' is required for DictComp");
                DZ_CHECK(expr(*e.dict_comp.key, L));
                return expr(*e.dict_comp.value, L);
            case ExprKind::Compare:
                if (e.compare.comparators.empty()) return value_error("Compare with no comparators");
                // Operators and comparators are paired: "a < b < c" has a as left, two operators
                // and two comparators. The left side is walked last, after the comparators.
                if (e.compare.comparators.size() != e.compare.ops.size())
                    return value_error("Compare has a different number of comparators and operands");
                DZ_CHECK(exprs(e.compare.comparators, L));
                return expr(*e.compare.left, L);
            case ExprKind::Call:
                DZ_CHECK(expr(*e.call.func, L));
                DZ_CHECK(exprs(e.call.arguments.args, L));
                for (const Keyword& k : e.call.arguments.keywords) DZ_CHECK(expr(k.value, L));
                return {};
            case ExprKind::FString:
                // When the program supplied the pieces as a list of expressions, that list is
                // checked in place of the parser's parts. In the other form, plain string parts of
                // an implicit concatenation hold no expressions and are passed over.
                if (e.fstring.runtime_joined_str) return exprs(*e.fstring.runtime_joined_str, L);
                for (const FStringPart& p : e.fstring.value.parts())
                    if (p.kind == FStringPartKind::FString) DZ_CHECK(interpolations(p.fstring.elements));
                return {};
            case ExprKind::TString:
                if (e.tstring.runtime_template_str) return exprs(*e.tstring.runtime_template_str, L);
                for (const TString& p : e.tstring.value.parts()) DZ_CHECK(interpolations(p.elements));
                return {};
            case ExprKind::Constant:
                if (e.constant.invalid_type)
                    return new_type_error_owned(vm,
                                                fmt::format("got an invalid type in Constant: {}", *e.constant.invalid_type));
                return {};
            // The object is read even when the attribute is written: in "a.b = 1" the Attribute is
            // Store but a is Load. The same holds for both parts of a Subscript.
            case ExprKind::Attribute: return expr(*e.attribute.value, L);
            case ExprKind::Subscript:
                DZ_CHECK(expr(*e.subscript.slice, L));
                return expr(*e.subscript.value, L);
            // Starred, List and Tuple hand their own context on, so in "a, *b = c" the Tuple, the
            // Starred and both Names must be Store.
            case ExprKind::Starred: return expr(*e.starred.value, want);
            case ExprKind::List: return exprs(e.list.elts, want);
            case ExprKind::Tuple: return exprs(e.tuple.elts, want);
            case ExprKind::Slice:
                DZ_CHECK(opt(e.slice.lower));
                DZ_CHECK(opt(e.slice.upper));
                return opt(e.slice.step);
            case ExprKind::IpyEscapeCommand: return new_exception_msg(vm, vm.ctx->exc_SyntaxError, "invalid syntax");
            // Includes Name, already dealt with above, and literals, which have nothing beneath
            // them to check.
            default: return {};
        }
    }

    // ---- patterns ----
    static bool is_number(const Expr& e, bool imaginary) {
        // Numbers come in two representations, a literal node and a Constant with a value, and
        // both must be recognised. Booleans have a kind of their own and do not count, so a minus
        // sign before True is not taken for a negative number.
        if (e.kind == ExprKind::NumberLiteral) {
            bool imag = e.number_literal.value.kind == NumberKind::Complex;
            return imaginary ? imag : !imag;
        }
        if (e.kind == ExprKind::Constant && e.constant.value) {
            ConstantKind k = e.constant.value->kind;
            if (imaginary) return k == ConstantKind::Complex;
            return k == ConstantKind::Integer || k == ConstantKind::Float;
        }
        return false;
    }
    // Removes at most one minus sign. With two of them the operand is again a UnaryOp, which
    // is_number rejects.
    static bool is_signed_number(const Expr& e, bool imaginary) {
        if (e.kind == ExprKind::UnaryOp && e.unary_op.op == UnaryOperator::USub)
            return is_number(*e.unary_op.operand, imaginary);
        return is_number(e, imaginary);
    }

    // Accepts what may stand as a value in a pattern: strings, bytes, numbers, dotted names, a
    // negated number, and a complex written as real plus or minus imaginary. The general
    // expression check runs first, so a malformed node is reported for its own problem before its
    // place in a pattern is considered.
    VoidResult match_value(const Expr& v) {
        DZ_CHECK(expr(v, ExprContext::Load));
        switch (v.kind) {
            case ExprKind::StringLiteral:
            case ExprKind::BytesLiteral:
            case ExprKind::NumberLiteral:
            case ExprKind::FString:
            case ExprKind::TString:
            case ExprKind::Attribute: return {};
            case ExprKind::BooleanLiteral:
            case ExprKind::NoneLiteral:
            case ExprKind::EllipsisLiteral: return value_error("unexpected constant inside of a literal pattern");
            case ExprKind::Constant: {
                ConstantKind k = v.constant.value ? v.constant.value->kind : ConstantKind::None;
                if (k == ConstantKind::Integer || k == ConstantKind::Float || k == ConstantKind::Complex ||
                    k == ConstantKind::Str || k == ConstantKind::Bytes)
                    return {};
                return value_error("unexpected constant inside of a literal pattern");
            }
            case ExprKind::UnaryOp:
                if (v.unary_op.op == UnaryOperator::USub &&
                    (is_number(*v.unary_op.operand, false) || is_number(*v.unary_op.operand, true)))
                    return {};
                break;
            case ExprKind::BinOp:
                // The real part may be negative but the imaginary part may not: -1 + 2j passes,
                // while 1 + (-2j) fails because its right operand is a UnaryOp. Swapping the
                // parts, 2j + 1, fails too.
                if ((v.bin_op.op == Operator::Add || v.bin_op.op == Operator::Sub) &&
                    is_signed_number(*v.bin_op.left, false) && is_number(*v.bin_op.right, true))
                    return {};
                break;
            default: break;
        }
        return value_error("patterns may only match literals and attribute lookups");
    }

    // Lets mapping keys None, True and False past match_value, which refuses them as values
    // because a pattern of its own exists for these constants.
    static bool is_none_or_bool(const Expr& k) {
        if (k.kind == ExprKind::BooleanLiteral || k.kind == ExprKind::NoneLiteral) return true;
        if (k.kind == ExprKind::Constant && k.constant.value) {
            ConstantKind c = k.constant.value->kind;
            return c == ConstantKind::None || c == ConstantKind::Boolean;
        }
        return false;
    }

    // The stack-checked entry for patterns, used for nested ones as well. star_ok tells whether
    // the parent is a sequence.
    VoidResult pattern(const Pattern& p, bool star_ok) {
        std::optional<VoidResult> out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out.emplace(pattern_inner(p, star_ok)); });
        return std::move(*out);
    }

    VoidResult pattern_inner(const Pattern& p, bool star_ok) {
        switch (p.kind) {
            case PatternKind::MatchValue: return match_value(*p.match_value.value);
            case PatternKind::MatchSingleton: return {};
            case PatternKind::MatchSequence:
                for (const Pattern& q : p.match_sequence.patterns) DZ_CHECK(pattern(q, true));
                return {};
            case PatternKind::MatchMapping: {
                auto& m = p.match_mapping;
                // Keys and patterns are parallel lists joined by index, so two keys with one
                // pattern would leave a key without its partner.
                if (m.keys.size() != m.patterns.size())
                    return value_error("MatchMapping doesn't have the same number of keys as patterns");
                if (m.rest) DZ_CHECK(capture(m.rest->id.view()));
                for (const Expr& k : m.keys)
                    if (!is_none_or_bool(k)) DZ_CHECK(match_value(k));
                for (const Pattern& q : m.patterns) DZ_CHECK(pattern(q, false));
                return {};
            }
            case PatternKind::MatchClass: {
                auto& m = p.match_class;
                DZ_CHECK(expr(*m.cls, ExprContext::Load));
                // Follows the chain of attributes down to its root: for pkg.mod.Point it steps
                // from Point to mod to pkg and finds a Name. A call or subscript at the root ends
                // the loop with another kind and is refused.
                const Expr* inner = m.cls.get();
                while (inner->kind == ExprKind::Attribute) inner = inner->attribute.value.get();
                if (inner->kind != ExprKind::Name)
                    return value_error("MatchClass cls field can only contain Name or Attribute nodes.");
                // Attribute names are looked up, not bound, so they go through name and not
                // capture, and "_" is allowed. They are tested before any subpattern is walked.
                for (const PatternKeyword& k : m.arguments.keywords) DZ_CHECK(name(k.attr.id.view()));
                for (const Pattern& q : m.arguments.patterns) DZ_CHECK(pattern(q, false));
                for (const PatternKeyword& k : m.arguments.keywords) DZ_CHECK(pattern(k.pattern, false));
                return {};
            }
            case PatternKind::MatchStar:
                if (!star_ok) return value_error("can't use MatchStar here");
                // A null name is the form for "*_", which matches the rest without binding it.
                if (p.match_star.name) return capture(p.match_star.name->id.view());
                return {};
            case PatternKind::MatchAs:
                // Covers three forms: neither name nor pattern is the wildcard, a name alone
                // captures, and both together are "pattern as name". A pattern without a name is
                // refused.
                if (p.match_as.name) DZ_CHECK(capture(p.match_as.name->id.view()));
                if (p.match_as.pattern) {
                    if (!p.match_as.name) return value_error("MatchAs must specify a target name if a pattern is given");
                    return pattern(*p.match_as.pattern, false);
                }
                return {};
            case PatternKind::MatchOr:
                if (p.match_or.patterns.size() < 2) return value_error("MatchOr requires at least 2 patterns");
                // Alternatives do not inherit the star permission, so a star inside an or-pattern
                // is refused even within a sequence.
                for (const Pattern& q : p.match_or.patterns) DZ_CHECK(pattern(q, false));
                return {};
        }
        return {};
    }
};

}  // namespace

// An empty Module is valid, hence stmts and not body. Any kind other than Module is read as a
// single expression.
VoidResult validate_mod(VirtualMachine& vm, const ast::Mod& tree) {
    Validator v{vm};
    if (tree.kind == ModKind::Module) return v.stmts(tree.module.body);
    return v.expr(*tree.expression.body, ExprContext::Load);
}

// Checks the parts of a function signature type. The argument list may be empty, as in "() ->
// int"; the arguments are checked before the return type.
VoidResult validate_function_type(VirtualMachine& vm, const std::vector<ast::Expr>& argtypes,
                                  const ast::Expr& returns) {
    Validator v{vm};
    DZ_CHECK(v.exprs(argtypes, ExprContext::Load));
    return v.expr(returns, ExprContext::Load);
}

}  // namespace dz
