/*
 * Turns syntax tree nodes into compact text in which most compound nodes appear as a parenthesised
 * list with a short head word. The dump functions at the end each create a fresh Dumper, walk one
 * tree and move the finished string out. The walk is a plain recursive descent in which every
 * method appends to the same buffer, so the order of calls is the order of the text. Expressions,
 * statements, patterns and interpolated elements recurse through a wrapper that calls
 * maybe_grow_stack first, then through an inner method that does the printing. Source positions
 * are not printed.
 */
#include "compiler/parser/dump.h"

#include <fmt/format.h>

#include "runtime/support/fault.h"

namespace dz::parser {

using namespace dz::ast;

namespace {

// Holds the output buffer for one dump. Methods append and never rewind, so each caller is
// responsible for the separator between two children. Helpers such as arguments, alias and
// type_params write their own leading space, and must not be given another one.
struct Dumper {
    std::string out;

    // Writes a quoted, escaped literal. A prefix of 0 means none, and 'b' marks bytes. Backslashes
    // are doubled, so a real escape character (\x1b) stays distinct from the four typed
    // characters, which print as '\\x1b'.
    void text_literal(const std::string& v, char prefix) {
        if (prefix) out += prefix;
        out += '\'';
        // Iterating as unsigned char matters: with a signed char, bytes from 0x80 up would be
        // negative and pass the "below 0x20" test.
        for (unsigned char c : v) {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\\': out += "\\\\"; break;
                case '\'': out += "\\'"; break;
                default:
                    // Bytes from 0x80 up are escaped in bytes literals but copied through in text,
                    // where they belong to UTF-8 sequences. So byte 0xE9 in a bytes literal prints
                    // as b'\xe9', while an accented letter in a string stays readable.
                    if (c < 0x20 || c == 0x7F || (prefix == 'b' && c >= 0x80)) out += fmt::format("\\x{:02x}", c);
                    else out += char(c);
            }
        }
        out += '\'';
    }

    // For optional children that hold a fixed position, such as slice bounds or an except type.
    // The '_' keeps later children from shifting into an absent one's place.
    void opt(const Box<Expr>& e) {
        if (e) expr(*e);
        else out += '_';
    }

    // A format spec can contain further interpolations, so this recurses too and needs the same
    // stack handling as expr.
    void elements(const std::vector<InterpolatedStringElement>& els) {
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { elements_inner(els); });
    }

    // Each element starts with a space, so callers write their head without a trailing one. As an
    // example, f"{x!r:>{w}}" prints as (f {x!r:(spec '>' {w})}).
    void elements_inner(const std::vector<InterpolatedStringElement>& els) {
        for (const auto& el : els) {
            out += ' ';
            if (el.kind == InterpolatedStringElementKind::Literal) {
                text_literal(el.literal.value, 0);
                continue;
            }
            const InterpolatedElement& i = el.interpolation;
            out += '{';
            expr(*i.expression);
            // Marks that the self-documenting form {x=} was used; the recorded debug text itself
            // is not printed.
            if (i.debug_text) out += '=';
            if (i.conversion != ConversionFlag::None) {
                out += '!';
                // The enumerator's numeric value is written directly as a character, so the values
                // of ConversionFlag other than None must stay the character codes of the
                // conversions.
                out += char(i.conversion);
            }
            // Tests the presence of a spec, not its content: a spec with no elements still prints
            // as ":(spec)".
            if (i.format_spec) {
                out += ":(spec";
                elements(i.format_spec->elements);
                out += ')';
            }
            out += '}';
        }
    }

    // Prints parameters in signature order, adding the separators that the tree implies through
    // its separate lists. For "a, /, b=1, *, c" the result is (params a / b=1 * c). A null pointer
    // gives (params), the same as an empty parameter list.
    void params(const Parameters* p) {
        out += "(params";
        if (!p) {
            out += ')';
            return;
        }
        auto one = [&](const Parameter& prm, const char* star, const Box<Expr>* def) {
            out += ' ';
            out += star;
            out += prm.name.id.view();
            if (prm.annotation) {
                out += ':';
                expr(*prm.annotation);
            }
            // Two levels of absence: def is null for the star parameters, which have no default
            // slot, and *def is empty for an ordinary parameter without a default.
            if (def && *def) {
                out += '=';
                expr(**def);
            }
        };
        for (const auto& a : p->posonlyargs) one(a.parameter, "", &a.default_);
        if (!p->posonlyargs.empty()) out += " /";
        for (const auto& a : p->args) one(a.parameter, "", &a.default_);
        // A named variadic parameter already separates the keyword-only ones, so the bare star
        // appears only when there is none and keyword-only parameters follow.
        if (p->vararg) one(*p->vararg, "*", nullptr);
        else if (!p->kwonlyargs.empty()) out += " *";
        for (const auto& a : p->kwonlyargs) one(a.parameter, "", &a.default_);
        if (p->kwarg) one(*p->kwarg, "**", nullptr);
        out += ')';
    }

    // Serves both calls and class bases. Positional arguments come first and keywords after, so
    // source order between the two groups is lost: f(a=1, *b) prints as (call f (* b) a=1). A
    // keyword without a name is a double-star unpacking.
    void arguments(const Arguments& a) {
        for (const auto& e : a.args) {
            out += ' ';
            expr(e);
        }
        for (const auto& k : a.keywords) {
            out += ' ';
            if (k.arg) {
                out += k.arg->id.view();
                out += '=';
            } else {
                out += "**";
            }
            expr(k.value);
        }
    }

    // Each generator becomes its own group with its conditions nested inside, which shows which
    // loop a condition belongs to. [x for x in xs if x] ends as (listcomp x (for x:S xs (if x))).
    void comprehensions(const std::vector<Comprehension>& gens) {
        for (const auto& g : gens) {
            out += g.is_async ? " (async-for " : " (for ";
            expr(g.target);
            out += ' ';
            expr(g.iter);
            for (const auto& c : g.ifs) {
                out += " (if ";
                expr(c);
                out += ')';
            }
            out += ')';
        }
    }

    // Common form for nodes that are just a head and a run of expressions. Spaces precede the
    // elements, so an empty tuple prints as (tuple) with nothing trailing.
    void list(const char* head, const std::vector<Expr>& elts) {
        out += '(';
        out += head;
        for (const auto& e : elts) {
            out += ' ';
            expr(e);
        }
        out += ')';
    }

    // Appended after the node's own text, outside any closing parenthesis. Other contexts print no
    // mark, which keeps ordinary reads short; "a.b = 1" prints as (= (. a b):S 1).
    void ctx(ExprContext c) {
        if (c == ExprContext::Store) out += ":S";
        else if (c == ExprContext::Del) out += ":D";
    }

    // Nested expressions must be printed through this method rather than expr_inner, so that every
    // level of a deeply nested tree passes through maybe_grow_stack.
    void expr(const Expr& e) {
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { expr_inner(e); });
    }

    void expr_inner(const Expr& e) {
        // Each case returns and there is no default, so a kind added to ExprKind without a case
        // here would silently leave a gap in the output.
        switch (e.kind) {
            case ExprKind::BoolOp:
                list(bool_operator_text(e.bool_op.op), e.bool_op.values);
                return;
            case ExprKind::Named:
                out += "(:= ";
                expr(*e.named.target);
                out += ' ';
                expr(*e.named.value);
                out += ')';
                return;
            case ExprKind::BinOp:
                out += '(';
                out += operator_text(e.bin_op.op);
                out += ' ';
                expr(*e.bin_op.left);
                out += ' ';
                expr(*e.bin_op.right);
                out += ')';
                return;
            case ExprKind::UnaryOp:
                out += '(';
                out += unary_operator_text(e.unary_op.op);
                out += ' ';
                expr(*e.unary_op.operand);
                out += ')';
                return;
            case ExprKind::Lambda:
                out += "(lambda ";
                params(e.lambda.parameters.get());
                out += ' ';
                expr(*e.lambda.body);
                out += ')';
                return;
            // The test is printed first, not in source order: "a if c else b" gives (ifexp c a b).
            case ExprKind::If:
                out += "(ifexp ";
                expr(*e.if_.test);
                out += ' ';
                expr(*e.if_.body);
                out += ' ';
                expr(*e.if_.orelse);
                out += ')';
                return;
            case ExprKind::Dict:
                out += "(dict";
                for (const auto& it : e.dict.items) {
                    out += ' ';
                    // An entry without a key is an unpacking, so {1: a, **b} prints as (dict 1:a
                    // **b).
                    if (it.key) {
                        expr(*it.key);
                        out += ':';
                    } else {
                        out += "**";
                    }
                    expr(it.value);
                }
                out += ')';
                return;
            case ExprKind::Set:
                list("set", e.set.elts);
                return;
            case ExprKind::ListComp:
                out += "(listcomp ";
                expr(*e.list_comp.elt);
                comprehensions(e.list_comp.generators);
                out += ')';
                return;
            case ExprKind::SetComp:
                out += "(setcomp ";
                expr(*e.set_comp.elt);
                comprehensions(e.set_comp.generators);
                out += ')';
                return;
            case ExprKind::DictComp:
                out += "(dictcomp ";
                // Uses the same convention as dict displays: a missing key means the value is
                // unpacked, and only value is then required to be present.
                if (e.dict_comp.key) {
                    expr(*e.dict_comp.key);
                    out += ':';
                } else {
                    out += "**";
                }
                expr(*e.dict_comp.value);
                comprehensions(e.dict_comp.generators);
                out += ')';
                return;
            case ExprKind::Generator:
                // Keeps apart a generator with its own parentheses and one that borrows the
                // call's, as in f(x for x in y).
                out += e.generator.parenthesized ? "(genexp " : "(genexp-bare ";
                expr(*e.generator.elt);
                comprehensions(e.generator.generators);
                out += ')';
                return;
            case ExprKind::Await:
                out += "(await ";
                expr(*e.await.value);
                out += ')';
                return;
            case ExprKind::Yield:
                out += "(yield";
                if (e.yield.value) {
                    out += ' ';
                    expr(*e.yield.value);
                }
                out += ')';
                return;
            case ExprKind::YieldFrom:
                out += "(yield-from ";
                expr(*e.yield_from.value);
                out += ')';
                return;
            case ExprKind::Compare:
                out += "(cmp ";
                expr(*e.compare.left);
                // A chained comparison is one node with a flat list of operators. The loop is
                // bounded by ops, so comparators must have at least as many entries.
                for (size_t i = 0; i < e.compare.ops.size(); ++i) {
                    out += ' ';
                    out += cmp_operator_text(e.compare.ops[i]);
                    out += ' ';
                    expr(e.compare.comparators[i]);
                }
                out += ')';
                return;
            case ExprKind::Call:
                out += "(call ";
                expr(*e.call.func);
                arguments(e.call.arguments);
                out += ')';
                return;
            case ExprKind::FString: {
                auto parts = e.fstring.value.parts();
                // The concat wrapper appears just for implicit concatenation. A single f-string
                // prints as (f ...), while 'a' f'{b}' prints as (concat 'a' (f {b})), its plain
                // parts written as ordinary literals.
                if (parts.size() > 1) out += "(concat";
                for (const auto& p : parts) {
                    if (parts.size() > 1) out += ' ';
                    if (p.kind == FStringPartKind::Literal) {
                        text_literal(p.literal.value, 0);
                    } else {
                        out += "(f";
                        elements(p.fstring.elements);
                        out += ')';
                    }
                }
                if (parts.size() > 1) out += ')';
                return;
            }
            case ExprKind::TString: {
                auto parts = e.tstring.value.parts();
                if (parts.size() > 1) out += "(concat";
                for (const auto& p : parts) {
                    if (parts.size() > 1) out += ' ';
                    out += "(t";
                    elements(p.elements);
                    out += ')';
                }
                if (parts.size() > 1) out += ')';
                return;
            }
            case ExprKind::StringLiteral: {
                auto parts = e.string_literal.value.parts();
                if (parts.size() == 1) {
                    text_literal(parts[0].value, 0);
                    return;
                }
                out += "(concat";
                for (const auto& p : parts) {
                    out += ' ';
                    // Within a concatenation, a part flagged invalid is replaced by a marker, so
                    // its stored value does not appear.
                    if (p.flags.invalid()) out += "<invalid>";
                    else text_literal(p.value, 0);
                }
                out += ')';
                return;
            }
            case ExprKind::BytesLiteral: {
                auto parts = e.bytes_literal.value.parts();
                if (parts.size() == 1) {
                    text_literal(parts[0].value, 'b');
                    return;
                }
                out += "(concat";
                for (const auto& p : parts) {
                    out += ' ';
                    text_literal(p.value, 'b');
                }
                out += ')';
                return;
            }
            case ExprKind::NumberLiteral: {
                const Number& n = e.number_literal.value;
                // Suffixes separate the number kinds: 1.5 prints as 1.5f and 2.5j as 2.5j, while
                // integers carry none. For a complex number just the imaginary part is printed.
                if (n.kind == NumberKind::Int) out += n.int_value.text();
                else if (n.kind == NumberKind::Float) out += fmt::format("{}f", n.real);
                else out += fmt::format("{}j", n.imag);
                return;
            }
            case ExprKind::BooleanLiteral:
                out += e.boolean_literal.value ? "True" : "False";
                return;
            case ExprKind::NoneLiteral:
                out += "None";
                return;
            case ExprKind::EllipsisLiteral:
                out += "...";
                return;
            case ExprKind::Constant:
                out += "(constant)";
                return;
            case ExprKind::Attribute:
                out += "(. ";
                expr(*e.attribute.value);
                out += ' ';
                out += e.attribute.attr.id.view();
                out += ')';
                ctx(e.attribute.ctx);
                return;
            case ExprKind::Subscript:
                out += "([] ";
                expr(*e.subscript.value);
                out += ' ';
                expr(*e.subscript.slice);
                out += ')';
                ctx(e.subscript.ctx);
                return;
            case ExprKind::Starred:
                out += "(* ";
                expr(*e.starred.value);
                out += ')';
                ctx(e.starred.ctx);
                return;
            case ExprKind::Name:
                // A name with an empty identifier would otherwise vanish from the output; the '?'
                // keeps its position visible.
                if (e.name.id.empty()) out += '?';
                else out += e.name.id.view();
                ctx(e.name.ctx);
                return;
            case ExprKind::List:
                list("list", e.list.elts);
                ctx(e.list.ctx);
                return;
            case ExprKind::Tuple:
                list("tuple", e.tuple.elts);
                ctx(e.tuple.ctx);
                return;
            case ExprKind::Slice:
                out += "(slice ";
                // All three positions are printed, so x[1:] gives ([] x (slice 1 _ _)).
                opt(e.slice.lower);
                out += ' ';
                opt(e.slice.upper);
                out += ' ';
                opt(e.slice.step);
                out += ')';
                return;
            case ExprKind::IpyEscapeCommand:
                out += "(ipy ";
                text_literal(e.ipy_escape_command.value, 0);
                out += ')';
                return;
        }
    }

    // Statements are joined with "; " inside brackets, which mark where a suite starts and ends.
    // An empty suite prints as [].
    void body(const ThinNodeList<Stmt>& b) {
        out += '[';
        bool first = true;
        for (const auto& s : b) {
            if (!first) out += "; ";
            first = false;
            stmt(s);
        }
        out += ']';
    }

    // Each decorator is followed by a space because the name comes directly after: a decorated f
    // prints as (def @d f (params) [pass]).
    void decorators(const ThinNodeList<Decorator>& ds) {
        for (const auto& d : ds) {
            out += '@';
            expr(d.expression);
            out += ' ';
        }
    }

    // Prints nothing when the list is absent, and otherwise brings its own leading space. Bounds
    // follow ':' and defaults follow '=', so [T: int = str] prints as (typeparams T:int=str).
    void type_params(const Box<TypeParams>& tp) {
        if (!tp) return;
        out += " (typeparams";
        for (const auto& t : tp->type_params) {
            out += ' ';
            switch (t.kind) {
                case TypeParamKind::TypeVar:
                    out += t.type_var.name.id.view();
                    if (t.type_var.bound) {
                        out += ':';
                        expr(*t.type_var.bound);
                    }
                    break;
                case TypeParamKind::TypeVarTuple:
                    out += '*';
                    out += t.type_var_tuple.name.id.view();
                    break;
                case TypeParamKind::ParamSpec:
                    out += "**";
                    out += t.param_spec.name.id.view();
                    break;
            }
            // Sits after the switch because a default can be read through default_() whichever
            // kind of parameter this is.
            if (t.default_()) {
                out += '=';
                expr(*t.default_());
            }
        }
        out += ')';
    }

    // Compound statements nest through body, which calls back here, so each nested suite goes
    // through maybe_grow_stack as well.
    void stmt(const Stmt& s) {
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { stmt_inner(s); });
    }

    void stmt_inner(const Stmt& s) {
        // Like expr_inner, this has no default case; a StmtKind without a case would print
        // nothing, although body would still write its separator.
        switch (s.kind) {
            case StmtKind::FunctionDef: {
                const auto& f = s.function_def;
                out += f.is_async ? "(async-def " : "(def ";
                decorators(f.decorator_list);
                out += f.name.id.view();
                type_params(f.type_params);
                out += ' ';
                params(f.parameters.get());
                if (f.returns) {
                    out += " -> ";
                    expr(*f.returns);
                }
                out += ' ';
                body(f.body);
                out += ')';
                return;
            }
            case StmtKind::ClassDef: {
                const auto& c = s.class_def;
                out += "(class ";
                decorators(c.decorator_list);
                out += c.name.id.view();
                type_params(c.type_params);
                // Tests whether an argument list exists, not whether it has entries: an empty list
                // prints as (bases), while a missing one prints nothing.
                if (c.arguments) {
                    out += " (bases";
                    arguments(*c.arguments);
                    out += ')';
                }
                out += ' ';
                body(c.body);
                out += ')';
                return;
            }
            case StmtKind::Return:
                out += "(return";
                if (s.return_.value) {
                    out += ' ';
                    expr(*s.return_.value);
                }
                out += ')';
                return;
            case StmtKind::Delete:
                list("del", s.delete_.targets);
                return;
            case StmtKind::TypeAlias:
                out += "(type ";
                expr(*s.type_alias.name);
                type_params(s.type_alias.type_params);
                out += ' ';
                expr(*s.type_alias.value);
                out += ')';
                return;
            case StmtKind::Assign:
                out += "(=";
                // Targets come first and the value is always the last item, so "a = b = 1" prints
                // as (= a:S b:S 1).
                for (const auto& t : s.assign.targets) {
                    out += ' ';
                    expr(t);
                }
                out += ' ';
                expr(*s.assign.value);
                out += ')';
                return;
            case StmtKind::AugAssign:
                out += '(';
                out += operator_text(s.aug_assign.op);
                out += "= ";
                expr(*s.aug_assign.target);
                out += ' ';
                expr(*s.aug_assign.value);
                out += ')';
                return;
            case StmtKind::AnnAssign:
                // The head records the node's simple flag, which the Python grammar sets for an
                // unparenthesised plain name; "a.b: int" is therefore the complex form.
                out += s.ann_assign.simple ? "(ann " : "(ann-complex ";
                expr(*s.ann_assign.target);
                out += ' ';
                expr(*s.ann_assign.annotation);
                if (s.ann_assign.value) {
                    out += ' ';
                    expr(*s.ann_assign.value);
                }
                out += ')';
                return;
            case StmtKind::For:
                out += s.for_.is_async ? "(async-for " : "(for ";
                expr(*s.for_.target);
                out += ' ';
                expr(*s.for_.iter);
                out += ' ';
                body(s.for_.body);
                if (!s.for_.orelse.empty()) {
                    out += " else ";
                    body(s.for_.orelse);
                }
                out += ')';
                return;
            case StmtKind::While:
                out += "(while ";
                expr(*s.while_.test);
                out += ' ';
                body(s.while_.body);
                if (!s.while_.orelse.empty()) {
                    out += " else ";
                    body(s.while_.orelse);
                }
                out += ')';
                return;
            case StmtKind::If:
                out += "(if ";
                expr(*s.if_.test);
                out += ' ';
                body(s.if_.body);
                // The clauses form a flat list, and one without a test is the else. An elif
                // therefore prints beside its if rather than nested in it: (if a [pass] elif b
                // [pass] else [pass]).
                for (const auto& c : s.if_.elif_else_clauses) {
                    if (c.test) {
                        out += " elif ";
                        expr(*c.test);
                        out += ' ';
                    } else {
                        out += " else ";
                    }
                    body(c.body);
                }
                out += ')';
                return;
            case StmtKind::With:
                out += s.with.is_async ? "(async-with" : "(with";
                for (const auto& it : s.with.items) {
                    out += ' ';
                    expr(it.context_expr);
                    if (it.optional_vars) {
                        out += " as ";
                        expr(*it.optional_vars);
                    }
                }
                out += ' ';
                body(s.with.body);
                out += ')';
                return;
            case StmtKind::Match:
                out += "(match ";
                expr(*s.match.subject);
                for (const auto& c : s.match.cases) {
                    out += " (case ";
                    pattern(c.pattern);
                    if (c.guard) {
                        out += " if ";
                        expr(*c.guard);
                    }
                    out += ' ';
                    body(c.body);
                    out += ')';
                }
                out += ')';
                return;
            case StmtKind::Raise:
                out += "(raise";
                if (s.raise.exc) {
                    out += ' ';
                    expr(*s.raise.exc);
                }
                if (s.raise.cause) {
                    out += " from ";
                    expr(*s.raise.cause);
                }
                out += ')';
                return;
            case StmtKind::Try:
                out += "(try ";
                body(s.try_.body);
                for (const auto& h : s.try_.handlers) {
                    // The star flag belongs to the whole try statement, so all its handlers share
                    // one head. A bare except has no type and prints '_' through opt.
                    out += s.try_.is_star ? " (except* " : " (except ";
                    opt(h.type_);
                    if (h.name) {
                        out += " as ";
                        out += h.name->id.view();
                    }
                    out += ' ';
                    body(h.body);
                    out += ')';
                }
                if (!s.try_.orelse.empty()) {
                    out += " else ";
                    body(s.try_.orelse);
                }
                if (!s.try_.finalbody.empty()) {
                    out += " finally ";
                    body(s.try_.finalbody);
                }
                out += ')';
                return;
            case StmtKind::Assert:
                out += "(assert ";
                expr(*s.assert_.test);
                if (s.assert_.msg) {
                    out += ' ';
                    expr(*s.assert_.msg);
                }
                out += ')';
                return;
            case StmtKind::Import:
                out += s.import.is_lazy ? "(lazy-import" : "(import";
                for (const auto& a : s.import.names) alias(a);
                out += ')';
                return;
            case StmtKind::ImportFrom:
                out += s.import_from.is_lazy ? "(lazy-from " : "(from ";
                // One dot is written per level and the module name follows without a space. "from
                // ..a import b" gives (from ..a b), and "from . import x", which has no module,
                // gives (from . x).
                out += std::string(s.import_from.level, '.');
                if (s.import_from.module) out += s.import_from.module->id.view();
                for (const auto& a : s.import_from.names) alias(a);
                out += ')';
                return;
            case StmtKind::Global:
            case StmtKind::Nonlocal: {
                const auto& names = s.kind == StmtKind::Global ? s.global.names : s.nonlocal.names;
                out += s.kind == StmtKind::Global ? "(global" : "(nonlocal";
                for (const auto& n : names) {
                    out += ' ';
                    out += n.id.view();
                }
                out += ')';
                return;
            }
            // An expression statement has no wrapper of its own, so its text equals that of the
            // bare expression.
            case StmtKind::Expr:
                expr(*s.expr.value);
                return;
            case StmtKind::Pass: out += "pass"; return;
            case StmtKind::Break: out += "break"; return;
            case StmtKind::Continue: out += "continue"; return;
            case StmtKind::IpyEscapeCommand:
                out += "(ipy ";
                text_literal(s.ipy_escape_command.value, 0);
                out += ')';
                return;
        }
    }

    void alias(const Alias& a) {
        out += ' ';
        out += a.name.id.view();
        if (a.asname) {
            out += " as ";
            out += a.asname->id.view();
        }
    }

    // Patterns nest through sequences, mappings, classes, alternatives and "as", so those cases
    // recurse through this wrapper and not pattern_inner.
    void pattern(const Pattern& p) {
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { pattern_inner(p); });
    }

    void pattern_inner(const Pattern& p) {
        switch (p.kind) {
            case PatternKind::MatchValue:
                // The '=' separates a value to compare with from a name to bind: "case a.b" prints
                // as =(. a b), and "case x" prints as plain x.
                out += '=';
                expr(*p.match_value.value);
                return;
            case PatternKind::MatchSingleton:
                out += p.match_singleton.value == Singleton::None ? "None"
                       : p.match_singleton.value == Singleton::True ? "True" : "False";
                return;
            case PatternKind::MatchSequence:
                out += "(pseq";
                for (const auto& s : p.match_sequence.patterns) {
                    out += ' ';
                    pattern(s);
                }
                out += ')';
                return;
            case PatternKind::MatchMapping: {
                const auto& m = p.match_mapping;
                out += "(pmap";
                // Keys and patterns are parallel lists. The index check covers a list of patterns
                // shorter than the keys: such a key prints with nothing after its colon. A
                // complete {"a": x, **r} gives (pmap 'a':x **r).
                for (uint32_t i = 0; i < m.keys.size(); ++i) {
                    out += ' ';
                    expr(m.keys[i]);
                    out += ':';
                    if (i < m.patterns.size()) pattern(m.patterns[i]);
                }
                if (m.rest) {
                    out += " **";
                    out += m.rest->id.view();
                }
                out += ')';
                return;
            }
            case PatternKind::MatchClass:
                out += "(pclass ";
                expr(*p.match_class.cls);
                for (const auto& s : p.match_class.arguments.patterns) {
                    out += ' ';
                    pattern(s);
                }
                // Keyword patterns write their own '=' before the nested pattern, so a value there
                // shows two: Point(0, y=1) prints as (pclass Point =0 y==1).
                for (const auto& k : p.match_class.arguments.keywords) {
                    out += ' ';
                    out += k.attr.id.view();
                    out += '=';
                    pattern(k.pattern);
                }
                out += ')';
                return;
            case PatternKind::MatchStar:
                out += '*';
                out += p.match_star.name ? std::string(p.match_star.name->id.view()) : std::string("_");
                return;
            case PatternKind::MatchAs:
                // This node covers three forms. With a pattern it is "[a] as b", printed as (as
                // (pseq a) b); without one it is a capture and prints its name, or the wildcard
                // '_' when there is no name either.
                if (p.match_as.pattern) {
                    out += "(as ";
                    pattern(*p.match_as.pattern);
                    out += ' ';
                    out += p.match_as.name ? std::string(p.match_as.name->id.view()) : std::string("_");
                    out += ')';
                } else {
                    out += p.match_as.name ? std::string(p.match_as.name->id.view()) : std::string("_");
                }
                return;
            case PatternKind::MatchOr:
                out += "(por";
                for (const auto& s : p.match_or.patterns) {
                    out += ' ';
                    pattern(s);
                }
                out += ')';
                return;
        }
    }
};

}  // namespace

std::string dump_expr(const Expr& e) {
    Dumper d;
    d.expr(e);
    // A member of a local object is not moved implicitly on return, so std::move is what avoids
    // copying the whole string here and in the functions below.
    return std::move(d.out);
}

std::string dump_stmt(const Stmt& s) {
    Dumper d;
    d.stmt(s);
    return std::move(d.out);
}

std::string dump_pattern(const Pattern& p) {
    Dumper d;
    d.pattern(p);
    return std::move(d.out);
}

// An expression module prints as its expression alone. Any other kind is read as a list of
// statements, joined like body but without brackets, so "x = 1" and "pass" give (= x:S 1); pass,
// and an empty module gives an empty string.
std::string dump_mod(const Mod& m) {
    Dumper d;
    if (m.kind == ModKind::Expression) {
        d.expr(*m.expression.body);
    } else {
        bool first = true;
        for (const auto& s : m.module.body) {
            if (!first) d.out += "; ";
            first = false;
            d.stmt(s);
        }
    }
    return std::move(d.out);
}

}  // namespace dz::parser
