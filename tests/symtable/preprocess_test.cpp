// The rewriting pass before the symbol table: __debug__ folding, %-format to
// f-string, pattern number folding, docstrings and generator ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compiler/parser/parser.h"
#include "compiler/symtable/preprocess.h"

namespace dz {
namespace {

using namespace ast;

// Runs the rewriting pass on small parsed modules and inspects the tree it leaves behind.
// preprocess_module() changes the tree in place, guided by the optimization level, the
// deferred-annotation flag, the check-only flag and an optional depth limit. Most tests go through
// rewrite_value(), which wraps one expression in an assignment, while describe() turns an f-string
// into short text that can be compared. The remaining tests parse whole modules, because patterns,
// docstrings and annotations need statements around them.
Mod parse_module(const std::string& src) {
    parser::ParseResult r = parser::parse_source(src, parser::ParseOptions{});
    EXPECT_TRUE(r.ok()) << src << ": " << (r.ok() ? "" : r.error->message());
    return std::move(r.parsed.syntax);
}

// The value of the assignment `x = <expr>` after the pass.
struct Rewritten {
    Mod mod;
    // Valid only while the first statement is an assignment, as rewrite_value() arranges.
    const Expr& value() const { return *mod.module.body[0].assign.value; }
};

// The prefix "x = " puts the expression at offset 4, which the range checks below rely on.
// Annotations are not deferred here.
Rewritten rewrite_value(const std::string& expr, uint8_t optimize = 0, bool check_only = false) {
    Rewritten r{parse_module("x = " + expr + "\n")};
    preprocess_module(r.mod, optimize, false, check_only);
    return r;
}

// A compact text of an f-string made by the pass: literal text as is,
// interpolations as {name!c:spec}.
std::string describe(const Expr& e) {
    // Anything but an f-string gives its node kind, so "BinOp" in a table of cases means the %
    // expression was left alone.
    if (e.kind != ExprKind::FString) return expr_kind_name(e.kind);
    std::string out;
    for (const FStringPart& part : e.fstring.value.parts()) {
        if (part.kind != FStringPartKind::FString) return "literal part";
        for (const InterpolatedStringElement& el : part.fstring.elements) {
            if (el.kind == InterpolatedStringElementKind::Literal) {
                out += el.literal.value;
                continue;
            }
            const InterpolatedElement& i = el.interpolation;
            out += "{";
            out += i.expression->kind == ExprKind::Name ? std::string(i.expression->name.id.view()) : "?";
            out += "!";
            // The conversion's numeric value is used as a character, so it prints as s, r or a.
            out += char(int(i.conversion));
            if (i.format_spec) {
                out += ":";
                // Spec elements are read as literals, which is enough for the fixed widths and
                // precisions tested here.
                for (const InterpolatedStringElement& s : i.format_spec->elements) out += s.literal.value;
            }
            out += "}";
        }
    }
    return out;
}

TEST(DebugFolding, FollowsTheOptimizationLevel) {
    for (uint8_t level : {0, 1, 2}) {
        Rewritten r = rewrite_value("__debug__", level);
        ASSERT_EQ(r.value().kind, ExprKind::BooleanLiteral);
        // __debug__ is true at level 0 only.
        EXPECT_EQ(r.value().boolean_literal.value, level == 0);
        // The new literal covers the nine characters of the name, from 4 to 13, so locations still
        // point at the source.
        EXPECT_EQ(r.value().range(), (TextRange{4, 13}));
    }
    // Check-only leaves the name, and so do attributes and keyword names.
    EXPECT_EQ(rewrite_value("__debug__", 0, true).value().kind, ExprKind::Name);
    EXPECT_EQ(rewrite_value("a.__debug__", 0).value().kind, ExprKind::Attribute);
    Rewritten nested = rewrite_value("[__debug__, f(__debug__)]", 1);
    EXPECT_EQ(nested.value().list.elts[0].kind, ExprKind::BooleanLiteral);
    EXPECT_EQ(nested.value().list.elts[1].call.arguments.args[0].kind, ExprKind::BooleanLiteral);
}

TEST(DebugFolding, DeferredAnnotationsAreLeftAlone) {
    const char* src = "def f(a: __debug__ = __debug__) -> __debug__: pass\n";
    for (bool deferred : {false, true}) {
        Mod mod = parse_module(src);
        preprocess_module(mod, 0, deferred, false);
        const StmtFunctionDef& f = mod.module.body[0].function_def;
        const ParameterWithDefault& a = f.parameters->args[0];
        // A default is evaluated when the def statement runs, so it folds even when annotations
        // are deferred.
        EXPECT_EQ(a.default_->kind, ExprKind::BooleanLiteral);
        ExprKind expected = deferred ? ExprKind::Name : ExprKind::BooleanLiteral;
        EXPECT_EQ(a.parameter.annotation->kind, expected);
        EXPECT_EQ(f.returns->kind, expected);
    }
}

TEST(PercentFormat, TranslatableFormsBecomeFStrings) {
    struct Case {
        const char* expr;
        const char* expected;  // describe() of the result
    };
    // Percent formatting pads on the left, while format() left-aligns strings, so '%5s' needs an
    // explicit '>' and '%-5s' needs no mark. The flags in '% #+0s' do not affect a string and
    // vanish. The operator stays when the conversion is not s, r or a, when the count of values
    // differs from the count of conversions, when the right side is not a plain tuple, when a
    // width or precision has three digits, or when the format is a bytes literal.
    for (const Case& c : {
             Case{"'%s and %r' % (a, b)", "{a!s} and {b!r}"},
             Case{"'%5s' % (x,)", "{x!s:>5}"},
             Case{"'%-5s' % (x,)", "{x!s:5}"},
             Case{"'%.2s' % (x,)", "{x!s:.2}"},
             Case{"'%-5.3a' % (x,)", "{x!a:5.3}"},
             Case{"'% #+0s!' % (x,)", "{x!s}!"},
             Case{"'100%% sure' % ()", "100% sure"},
             Case{"'' % ()", ""},
             // Unchanged forms.
             Case{"'%d' % (x,)", "BinOp"},
             Case{"'%s %s' % (x,)", "BinOp"},
             Case{"'%s' % (x, y)", "BinOp"},
             Case{"'%s' % x", "BinOp"},
             Case{"'%s' % (*xs,)", "BinOp"},
             Case{"'%123s' % (x,)", "BinOp"},
             Case{"'%.123s' % (x,)", "BinOp"},
             Case{"'abc%' % ()", "BinOp"},
             Case{"'%(k)s' % (x,)", "BinOp"},
             Case{"b'%s' % (x,)", "BinOp"},
         }) {
        EXPECT_EQ(describe(rewrite_value(c.expr).value()), c.expected) << c.expr;
    }
    // Check-only rewrites nothing.
    EXPECT_EQ(describe(rewrite_value("'%s' % (a,)", 0, true).value()), "BinOp");
}

TEST(PatternNumbers, NegativeAndComplexLiteralsFold) {
    Mod mod = parse_module(
        "match p:\n"
        "    case -1j: pass\n"
        "    case 1+2j: pass\n"
        "    case -1.5-2j: pass\n"
        "    case {-0: _}: pass\n"
        "    case -1: pass\n"
        "    case -1+2j: pass\n"
        "    case -2.5: pass\n");
    preprocess_module(mod, 0, false, false);
    const StmtMatch& m = mod.module.body[0].match;
    // Index 3 must not be passed, since that case is a mapping pattern and its number is a key.
    auto value = [&](size_t i) -> const Expr& { return *m.cases[i].pattern.match_value.value; };
    auto complex_of = [](const Expr& e, double re, double im) {
        ASSERT_EQ(e.kind, ExprKind::NumberLiteral);
        ASSERT_EQ(e.number_literal.value.kind, NumberKind::Complex);
        EXPECT_EQ(e.number_literal.value.real, re);
        EXPECT_EQ(e.number_literal.value.imag, im);
    };
    complex_of(value(0), -0.0, -1.0);
    // Negating 1j negates both parts, so the real part is -0.0. EXPECT_EQ treats that as equal to
    // 0.0, so the sign bit needs its own check.
    EXPECT_TRUE(std::signbit(value(0).number_literal.value.real));
    complex_of(value(1), 1.0, 2.0);
    complex_of(value(2), -1.5, -2.0);
    const Expr& key = m.cases[3].pattern.match_mapping.keys[0];
    ASSERT_EQ(key.kind, ExprKind::NumberLiteral);
    EXPECT_EQ(key.number_literal.value.kind, NumberKind::Int);
    // -0 folds to the plain integer 0.
    EXPECT_EQ(key.number_literal.value.int_value.small, 0u);
    // A negated non-zero integer is left as an operator, and that also keeps -1+2j unfolded, while
    // the floats in -1.5-2j and -2.5 do fold.
    EXPECT_EQ(value(4).kind, ExprKind::UnaryOp);
    EXPECT_EQ(value(5).kind, ExprKind::BinOp);
    ASSERT_EQ(value(6).kind, ExprKind::NumberLiteral);
    EXPECT_EQ(value(6).number_literal.value.real, -2.5);
    // The folded literal keeps the range of the operator node.
    EXPECT_EQ(value(1).range().len(), 4u);
}

TEST(Docstrings, RemovedAtLevelTwo) {
    const char* src = "'a'\n'b'\ndef f():\n    'doc'\nclass C:\n    'doc'\n    x = 1\n";
    Mod mod = parse_module(src);
    preprocess_module(mod, 2, false, false);
    const ThinNodeList<Stmt>& body = mod.module.body;
    // The module docstring went; the next string is no docstring now.
    ASSERT_EQ(body.size(), 3u);
    ASSERT_EQ(body[0].kind, StmtKind::Expr);
    // With 'a' gone, 'b' is the first statement and would be taken for the docstring. Turning it
    // into an f-string with the same text prevents that.
    EXPECT_EQ(body[0].expr.value->kind, ExprKind::FString);
    EXPECT_EQ(describe(*body[0].expr.value), "b");
    // A body that was only its docstring gets a pass of 4 bytes there.
    const ThinNodeList<Stmt>& fbody = body[1].function_def.body;
    ASSERT_EQ(fbody.size(), 1u);
    ASSERT_EQ(fbody[0].kind, StmtKind::Pass);
    // The docstring of f starts at offset 21: 8 for the two strings, 9 for the def line and 4 for
    // the indent. The pass covers 21 to 25, one byte less than 'doc' with its quotes.
    EXPECT_EQ(fbody[0].range(), (TextRange{21, 25}));
    // The assignment keeps the class body non-empty, so no pass is added.
    EXPECT_EQ(body[2].class_def.body.size(), 1u);
    EXPECT_EQ(body[2].class_def.body[0].kind, StmtKind::Assign);

    Mod kept = parse_module(src);
    preprocess_module(kept, 1, false, false);
    EXPECT_EQ(kept.module.body.size(), 4u);
    EXPECT_EQ(kept.module.body[2].function_def.body[0].expr.value->kind, ExprKind::StringLiteral);
    // At level 1 'a' is still the docstring, so 'b' needs no change.
    EXPECT_EQ(kept.module.body[1].expr.value->kind, ExprKind::StringLiteral);
}

TEST(GeneratorArgument, TakesTheCallParentheses) {
    for (bool check_only : {false, true}) {
        Rewritten r = rewrite_value("f(x for x in y)", 0, check_only);
        const ExprCall& call = r.value().call;
        // A sole generator argument without parentheses of its own takes the range of the call's,
        // here 5 to 19. This happens in check-only mode too.
        EXPECT_EQ(call.arguments.args[0].range(), call.arguments.range);
        EXPECT_EQ(call.arguments.range, (TextRange{5, 19}));
    }
    Rewritten own = rewrite_value("f((x for x in y))");
    // With its own parentheses the generator keeps its range, 6 to 20, inside those of the call.
    EXPECT_EQ(own.value().call.arguments.args[0].range(), (TextRange{6, 20}));
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST(PreprocessDepth, DeepTreesStopAtTheLimitOrTheStack) {
    std::string src = "x = __debug__";
    // Addition groups to the left, so each "+1" puts __debug__ one level deeper, 200000 in all.
    for (int i = 0; i < 200000; ++i) src += "+1";
    src += "\n";
    ast::Mod mod = parse_module(src);
    // Within the limit the deepest name is rewritten.
    ast::Mod shallow = parse_module("x = __debug__+1+1\n");
    EXPECT_TRUE(preprocess_module(shallow, 0, false, false, 1000));
    // The tree is ((__debug__+1)+1), so two steps to the left reach the name.
    EXPECT_EQ(shallow.module.body[0].assign.value->bin_op.left->bin_op.left->kind, ast::ExprKind::BooleanLiteral);
    // Past it the walk stops and says so, with any limit.
    EXPECT_FALSE(preprocess_module(mod, 0, false, false, 1000));
    // With no limit passed the walk must still return false on this tree instead of overflowing
    // the native stack.
    EXPECT_FALSE(preprocess_module(mod, 0, false, false));
}

}  // namespace
}  // namespace dz
