// The unparser: an expression parsed from source and written back as an
// annotation's text (what `from __future__ import annotations` stores).
#include <gtest/gtest.h>

#include <string>

#include "compiler/codegen/unparse/unparse.h"
#include "compiler/parser/ast.h"
#include "compiler/parser/parser.h"

namespace dz {
namespace {

// Failures come back as marker strings that match no expected text, so the caller's comparison
// fails too and names the source. EXPECT is used because the ASSERT macros don't work in a
// function that returns a value.
std::string unparse_source(const std::string& text) {
    parser::ParseOptions opts;
    opts.mode = parser::Mode::Expression;
    parser::ParseResult r = parser::parse_source(text, opts);
    EXPECT_TRUE(r.ok()) << "does not parse: " << text;
    if (!r.ok()) return "<parse error>";
    std::optional<std::string> out = unparse_annotation(*r.parsed.syntax.expression.body, text);
    EXPECT_TRUE(out.has_value()) << text;
    // An empty result means the expression was nested too deeply to be written out.
    return out.value_or("<too deep>");
}

struct Row {
    const char* source;
    const char* text;
};

void run(std::initializer_list<Row> rows) {
    // The failure location is this line for every row, so the source in the message is what
    // identifies the row.
    for (const Row& r : rows) EXPECT_EQ(unparse_source(r.source), r.text) << "source: " << r.source;
}

// Parentheses are regenerated from the tree, not copied. Subtraction groups to the left, so (a -
// b) - c loses them and a - (b - c) keeps them; for ** it is the other way round. Likewise, a
// conditional nested in the else branch needs none, but one in the condition's body does.
TEST(Unparse, OperatorsGetParenthesesOnlyWherePrecedenceNeedsThem) {
    run({
        {"a + b * c", "a + b * c"},
        {"(a + b) * c", "(a + b) * c"},
        {"a - (b - c)", "a - (b - c)"},
        {"(a - b) - c", "a - b - c"},
        {"a ** b ** c", "a ** b ** c"},
        {"(a ** b) ** c", "(a ** b) ** c"},
        {"-a ** b", "-a ** b"},
        {"(-a) ** b", "(-a) ** b"},
        {"-(a + b)", "-(a + b)"},
        {"-(-a)", "--a"},
        {"~a << 1 | b & c ^ d", "~a << 1 | b & c ^ d"},
        {"(a | b) & c", "(a | b) & c"},
        {"a @ b // c % d / e", "a @ b // c % d / e"},
        {"not a == b", "not a == b"},
        {"(not a) == b", "(not a) == b"},
        {"not a and b", "not a and b"},
        {"a and (b or c)", "a and (b or c)"},
        {"(a and b) or c", "a and b or c"},
        {"a < b < c", "a < b < c"},
        {"(a < b) < c", "(a < b) < c"},
        {"a is not b", "a is not b"},
        {"a not in b in c", "a not in b in c"},
        {"a if b else c", "a if b else c"},
        {"(a if b else c) if d else e", "(a if b else c) if d else e"},
        {"a if b else (c if d else e)", "a if b else c if d else e"},
        {"(x := 1)", "(x := 1)"},
        {"int | None", "int | None"},
        {"await x", "await x"},
        {"(await x).y", "(await x).y"},
    });
}

// A tuple gains parentheses except directly inside a subscript; in x[{'a': (1, 2)}] the tuple is
// nested deeper and keeps them. A generator that is the sole argument shares the parentheses of
// the call. After ** in a display, a | b binds tightly enough to stand bare, while a or b does
// not.
TEST(Unparse, TuplesLambdasAndDisplays) {
    run({
        {"a, b", "(a, b)"},
        {"(a,)", "(a,)"},
        {"()", "()"},
        {"x[a, b]", "x[a, b]"},
        {"x[(a, b)]", "x[a, b]"},
        {"(a, b)[0]", "(a, b)[0]"},
        {"x[1:2, ::3]", "x[1:2, ::3]"},
        {"x[:]", "x[:]"},
        {"x[{'a': (1, 2)}]", "x[{'a': (1, 2)}]"},
        {"{**a, 'b': 1}", "{**a, 'b': 1}"},
        {"{**(a or b)}", "{**(a or b)}"},
        {"{**(a | b)}", "{**a | b}"},
        {"[*a, *b]", "[*a, *b]"},
        {"{1, 2}", "{1, 2}"},
        {"lambda: 1", "lambda: 1"},
        {"(lambda: 1) + x", "(lambda: 1) + x"},
        {"lambda x, /, y=1, *args, z, **kw: x", "lambda x, /, y=1, *args, z, **kw: x"},
        {"lambda *, k=(1, 2): k", "lambda *, k=(1, 2): k"},
        {"lambda x: (yield)", "lambda x: (yield)"},
        {"f(x for x in y)", "f(x for x in y)"},
        {"f((x for x in y), z)", "f((x for x in y), z)"},
        {"f(a, *b, c=1, **d)", "f(a, *b, c=1, **d)"},
        {"[x async for x, y in z if x if not y]", "[x async for x, y in z if x if not y]"},
        {"{k: v for k, v in d.items()}", "{k: v for k, v in d.items()}"},
        {"{x for x in (a or b)}", "{x for x in a or b}"},
        {"a.b.c(d)[e]", "a.b.c(d)[e]"},
        {"(yield from x)", "(yield from x)"},
    });
}

// 1e400 overflows to infinity, which has no literal, so it is written as 1e309, a number that
// overflows again when read back. The space in "1 .real" keeps the dot from being read as a
// decimal point. The hexadecimal row has 18 digits, 72 bits, and so checks integers wider than a
// machine word.
TEST(Unparse, LiteralsInReprForm) {
    run({
        {"1 .real", "1 .real"},
        {"1.0.real", "1.0.real"},
        {"1e400", "1e309"},
        {"1e400j", "1e309j"},
        {"2.5j", "2.5j"},
        {"0.1", "0.1"},
        {"1_000", "1000"},
        {"0xFFFF_FFFF_FFFF_FFFF_FF", "4722366482869645213695"},
        {"'a' 'b'", "'ab'"},
        {"'\\ud800x'", "'\\ud800x'"},
        {"\"it's\"", "\"it's\""},
        {"u'x'", "u'x'"},
        {"'tab\\there'", "'tab\\there'"},
        {"b'\\x00a' b'\"'", "b'\\x00a\"'"},
        {"None", "None"},
        {"True", "True"},
        {"...", "..."},
    });
}

// A bare {x=} becomes the text "x=" followed by an explicit !r, whereas a format spec, as in {x =
// :>5}, suppresses that conversion. The blank before a dict display must stay, because "{{" would
// read as an escaped brace.
TEST(Unparse, InterpolatedStrings) {
    run({
        // Literal braces are doubled again; conversions and nested format
        // specs are written back in place.
        {"f'{{a}} {b!r:>{width}}'", "f'{{a}} {b!r:>{width}}'"},
        {"f'{x=}'", "f'{x=!r}'"},
        {"f'{x = :>5}'", "f'{x = :>5}'"},
        {"f'{ x}'", "f'{ x}'"},
        {"f'{ {1: 2}[1] }'", "f'{ {1: 2}[1]}'"},
        {"f'{a if b else c}'", "f'{(a if b else c)}'"},
        {"'a' f'{b}'", "f'a{b}'"},
        {"f'\\ud800{b}' '\\udfff'", "f'\\ud800{b}\\udfff'"},
        {"t'{x!r} {y:>3}'", "t'{x!r} {y:>3}'"},
        {"t'{ x }'", "t'{ x }'"},
        {"t'{x=}'", "t'{x=!r}'"},
    });
}

TEST(Unparse, DeepNestingFailsInsteadOfExhaustingTheStack) {
    // A chain of unary minus operators far deeper than the native stack can
    // follow one frame per level.
    ast::Expr e(ast::ExprName{{}, {}, ast::Name("x"), ast::ExprContext::Load});
    for (int i = 0; i < 400000; ++i) {
        ast::ExprUnaryOp u;
        u.op = ast::UnaryOperator::USub;
        // Moving the chain into its new parent keeps each step cheap, as a copy would duplicate
        // all levels built so far. The variable e is left moved-from until the next line assigns
        // it again.
        u.operand = ast::make_box<ast::Expr>(std::move(e));
        e = ast::Expr(std::move(u));
    }
    // The chain is also destroyed when the test ends, so tearing down an ast::Expr has to cope
    // with the same 400000 levels.
    EXPECT_FALSE(unparse_annotation(e, "").has_value());
}

}  // namespace
}  // namespace dz
