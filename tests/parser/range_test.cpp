// Node ranges: from the first token to the end of the last one, without
// trailing newlines, dedents or comments.
#include <gtest/gtest.h>

#include "compiler/parser/parser.h"

using namespace dz::parser;
using namespace dz::ast;

namespace {

// Expects an error-free parse; a failed check is only recorded, so body[0] is read either way and
// src needs at least one statement.
TextRange first_stmt(std::string_view src) {
    Parsed p = parse_unchecked(src, {});
    EXPECT_TRUE(p.errors.empty()) << src;
    return p.syntax.module.body[0].range();
}

// src must begin with an expression statement, because the expr member is read without checking
// the statement's kind.
TextRange first_expr(std::string_view src) {
    Parsed p = parse_unchecked(src, {});
    EXPECT_TRUE(p.errors.empty()) << src;
    return p.syntax.module.body[0].expr.value->range();
}

// Grouping parentheses lie outside the inner node, so "(a)" gives {1, 2}, but "(a) + b" starts at
// its first token, 0. A tuple's own parentheses count.
TEST(ParseRanges, Expressions) {
    struct Case {
        const char* src;
        TextRange want;
    } cases[] = {
        {"(         f(x))", {10, 14}},
        {"(a).b", {0, 5}},
        {"(a) + b", {0, 7}},
        {"(a)", {1, 2}},
        {"-x", {0, 2}},
        {"lambda: 0", {0, 9}},
        {"a if b else c", {0, 13}},
        {"a, b", {0, 4}},
        {"(a, b)", {0, 6}},
        {"'a' 'b'", {0, 7}},
        {"f'{x}' 'y'", {0, 10}},
        {"x[1:2]", {0, 6}},
        {"not a", {0, 5}},
        {"[x for x in y]", {0, 14}},
        {"f(x for x in y)", {0, 15}},
    };
    for (const auto& c : cases) EXPECT_EQ(first_expr(c.src), c.want) << c.src;

    Parsed p = parse_unchecked("x[1:2]\nf(a, b=1)\n", {});
    EXPECT_EQ(p.syntax.module.body[0].expr.value->subscript.slice->range(), (TextRange{2, 5}));
    // The second line starts at offset 7, so the arguments span 8 to 16 with both parentheses, and
    // b=1 spans 12 to 15.
    const Arguments& args = p.syntax.module.body[1].expr.value->call.arguments;
    EXPECT_EQ(args.range, (TextRange{8, 16}));
    EXPECT_EQ(args.keywords[0].range, (TextRange{12, 15}));
}

// A decorated function starts at its "@", and a compound statement ends with its last body
// statement.
TEST(ParseRanges, Statements) {
    struct Case {
        const char* src;
        TextRange want;
    } cases[] = {
        {"x = 1  # c\n", {0, 5}},
        {"if a:\n    b\nc\n", {0, 11}},
        {"@d\ndef f(): pass\n", {0, 16}},
        {"async def f(): pass\n", {0, 19}},
        {"pass; x\n", {0, 4}},
        {"try:\n    a\nfinally:\n    b\n", {0, 25}},
        {"match x:\n case 1: pass\n", {0, 22}},
    };
    for (const auto& c : cases) EXPECT_EQ(first_stmt(c.src), c.want) << c.src;
}

}  // namespace
