// Simple statements: del, assignments, augmented assignments, raise, assert,
// imports, expression statements, return, type aliases.
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

using testing::compile_snippet;
using testing::module_listing;

using testing::lines;

// A module's listing between its prologue and the implicit return.
std::string body_of(std::string_view src, testing::SnippetOptions opts = {}) {
    // Jump targets in the returned text still count from the start of the full listing, so the
    // first body instruction is number 2.
    std::string all = module_listing(src, opts);
    const std::string head = "RESUME 0\nANNOTATIONS_PLACEHOLDER\n";
    const std::string tail = "LOAD_CONST None ~\nRETURN_VALUE ~\n";
    // The length test must come before the compare: with a listing shorter than the tail,
    // all.size() - tail.size() would wrap around. It also keeps head and tail from overlapping,
    // which the substr below relies on. A listing with another frame comes back with a prefix that
    // no expected body has, so the comparison fails and prints it.
    if (all.rfind(head, 0) != 0 || all.size() < head.size() + tail.size() ||
        all.compare(all.size() - tail.size(), tail.size(), tail) != 0)
        return "unexpected frame: " + all;
    return all.substr(head.size(), all.size() - head.size() - tail.size());
}

struct Case {
    const char* src;
    // Expected instructions without the module's prologue and implicit return, in the form body_of
    // produces. It is empty for a statement that emits nothing, such as global.
    std::string body;
};

// Augmented targets evaluate their parts once and copy them. For a[i] -= 2 the stack goes from a,
// i to a, i, a, i; the read leaves a, i, value and the subtraction a, i, result. SWAP 3 gives
// result, i, a and SWAP 2 gives result, a, i, the order STORE_SUBSCR expects. The slice form does
// the same with three parts: from a, i, j, result the swaps 4, 3, 2 produce result, a, i, j.
TEST(CodegenSimpleStatements, ModuleLevelTable) {
    // An import pushes its relative level and its name list first: 0 and None for a plain import,
    // 1 for "from .". Importing a.b.c yields the package a, so the form with "as d" walks down
    // through b to c, dropping each parent after use, whereas the plain form stores a directly.
    // The assert jumps to 9 because its seven instructions occupy 2 to 8, which makes 9 the
    // implicit return.
    const Case cases[] = {
        {"pass\n", lines({"NOP"})},
        {"global x\n", ""},
        {"a = b = 1\n", lines({"LOAD_CONST 1", "COPY 1", "STORE_NAME a", "STORE_NAME b"})},
        {"del a, b.c, d[0]\n",
         lines({"DELETE_NAME a", "LOAD_NAME b", "DELETE_ATTR c", "LOAD_NAME d", "LOAD_CONST 0", "DELETE_SUBSCR"})},
        {"del (a, [b, c])\n", lines({"DELETE_NAME a", "DELETE_NAME b", "DELETE_NAME c"})},
        {"x += 1\n", lines({"LOAD_NAME x", "LOAD_CONST 1", "BINARY_OP 13", "STORE_NAME x"})},
        {"a[i] -= 2\n", lines({"LOAD_NAME a", "LOAD_NAME i", "COPY 2", "COPY 2", "BINARY_OP 26", "LOAD_CONST 2",
                               "BINARY_OP 23", "SWAP 3", "SWAP 2", "STORE_SUBSCR"})},
        {"a[i:j] += b\n", lines({"LOAD_NAME a", "LOAD_NAME i", "LOAD_NAME j", "COPY 3", "COPY 3", "COPY 3",
                                 "BINARY_SLICE", "LOAD_NAME b", "BINARY_OP 13", "SWAP 4", "SWAP 3", "SWAP 2",
                                 "STORE_SLICE"})},
        {"o.x *= 3\n", lines({"LOAD_NAME o", "COPY 1", "LOAD_ATTR x", "LOAD_CONST 3", "BINARY_OP 18", "SWAP 2",
                              "STORE_ATTR x"})},
        {"raise\n", lines({"RAISE_VARARGS 0"})},
        {"raise E from C\n", lines({"LOAD_NAME E", "LOAD_NAME C", "RAISE_VARARGS 2"})},
        {"assert x, 'm'\n", lines({"LOAD_NAME x", "TO_BOOL", "POP_JUMP_IF_TRUE @9", "LOAD_COMMON_CONSTANT 0",
                                   "LOAD_CONST 'm'", "CALL 0", "RAISE_VARARGS 1"})},
        {"import a.b.c\n", lines({"LOAD_CONST 0", "LOAD_CONST None", "IMPORT_NAME a.b.c", "STORE_NAME a"})},
        {"import a.b.c as d\n", lines({"LOAD_CONST 0", "LOAD_CONST None", "IMPORT_NAME a.b.c", "IMPORT_FROM b",
                                       "SWAP 2", "POP_TOP", "IMPORT_FROM c", "STORE_NAME d", "POP_TOP"})},
        {"import os as o, sys\n", lines({"LOAD_CONST 0", "LOAD_CONST None", "IMPORT_NAME os", "STORE_NAME o",
                                         "LOAD_CONST 0", "LOAD_CONST None", "IMPORT_NAME sys", "STORE_NAME sys"})},
        {"from . import x as y, z\n", lines({"LOAD_CONST 1", "LOAD_CONST ('x', 'z')", "IMPORT_NAME ",
                                             "IMPORT_FROM x", "STORE_NAME y", "IMPORT_FROM z", "STORE_NAME z",
                                             "POP_TOP"})},
        {"from m import *\n", lines({"LOAD_CONST 0", "LOAD_CONST ('*',)", "IMPORT_NAME m", "CALL_INTRINSIC_1 2",
                                     "POP_TOP ~"})},
        {"1\n'text'\nb'x'\n...\nNone\nTrue\n", lines({"NOP", "NOP", "NOP", "NOP", "NOP", "NOP"})},
        {"f()\n", lines({"LOAD_NAME f", "PUSH_NULL", "CALL 0", "POP_TOP ~"})},
    };
    // A failing row doesn't stop the loop, and the source text in the message tells which row it
    // was.
    for (const Case& c : cases) EXPECT_EQ(body_of(c.src), c.body) << c.src;
}

TEST(CodegenSimpleStatements, AssertAtOptimisationLevelOneEmitsNothing) {
    EXPECT_EQ(body_of("assert x, 'm'\n", {.optimize = 1}), "");
    // A lambda left out still moves the symbol-table cursor: the next
    // definition finds its own table.
    auto r = compile_snippet("assert (lambda: 1)()\ndef f(): return 2\n", {.optimize = 1});
    EXPECT_FALSE(r.error) << r.message();
    // The lambda and f are siblings in the symbol table. Dropping the assert without stepping over
    // the lambda's table would leave f facing a table that belongs to something else.
    EXPECT_NE(r.unit("f"), nullptr);
}

TEST(CodegenSimpleStatements, AssertOfATupleWarns) {
    auto r = compile_snippet("assert (x, 'm')\nassert x\n");
    ASSERT_FALSE(r.error) << r.message();
    // The position is line and one-based column of the tuple: "assert " takes seven characters, so
    // its parenthesis is at column 8. Comparing the whole list also proves that the second assert,
    // which has no tuple, adds no warning.
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"1:8 assertion is always true, perhaps remove parentheses?"}));
}

TEST(CodegenSimpleStatements, FunctionLocalsUseFastOpcodes) {
    auto r = compile_snippet("def f(x):\n    x += 1\n    del x\n");
    ASSERT_FALSE(r.error) << r.message();
    // A function's prologue is RESUME alone, without the module's ANNOTATIONS_PLACEHOLDER, so the
    // full listing is compared here and body_of can't be used.
    EXPECT_EQ(r.listing("f"), lines({"RESUME 0", "LOAD_FAST x", "LOAD_CONST 1", "BINARY_OP 13", "STORE_FAST x",
                                     "DELETE_FAST x", "LOAD_CONST None ~", "RETURN_VALUE ~"}));
}

TEST(CodegenSimpleStatements, Errors) {
    struct ErrorCase {
        const char* src;
        const char* message;
    };
    // A class body counts as outside a function even for a bare return. In the async generator it
    // is the value that is refused.
    const ErrorCase cases[] = {
        {"return 1\n", "'return' outside function"},
        {"class C:\n    return\n", "'return' outside function"},
        {"async def f():\n    yield 1\n    return 2\n", "'return' with value in async generator"},
    };
    for (const ErrorCase& c : cases) {
        auto r = compile_snippet(c.src);
        ASSERT_TRUE(r.error) << c.src;
        EXPECT_EQ(r.message(), c.message) << c.src;
    }
    // A bare return is legal in an async generator and just ends it, so the check must look at the
    // value and not at the statement alone.
    auto bare = compile_snippet("async def f():\n    yield 1\n    return\n");
    EXPECT_FALSE(bare.error) << bare.message();
}

// ---- return ---------------------------------------------------------------------------

TEST(CodegenReturn, ConstantsAreNotEvaluatedOnTheStack) {
    auto r = compile_snippet("def f():\n    return 42\ndef g():\n    return\ndef h():\n    return (\n        x)\n");
    ASSERT_FALSE(r.error) << r.message();
    // The NOP keeps a place for the return statement's line, and the constant is loaded after it,
    // when any unwinding would be finished. The implicit return of None follows even though it
    // can't be reached, because the listing shows code before unreachable parts are removed.
    EXPECT_EQ(r.listing("f"), lines({"RESUME 0", "NOP", "LOAD_CONST 42", "RETURN_VALUE", "LOAD_CONST None ~",
                                     "RETURN_VALUE ~"}));
    EXPECT_EQ(r.listing("g"), lines({"RESUME 0", "NOP", "LOAD_CONST None", "RETURN_VALUE", "LOAD_CONST None ~",
                                     "RETURN_VALUE ~"}));
    // A value on a later line than the statement gets a NOP at the statement.
    EXPECT_EQ(r.listing("h"), lines({"RESUME 0", "LOAD_GLOBAL x", "NOP", "RETURN_VALUE", "LOAD_CONST None ~",
                                     "RETURN_VALUE ~"}));
    std::vector<int32_t> want_lines = {5, 7, 6, 6, -1, -1};
    EXPECT_EQ(r.unit("h")->lines, want_lines);
}

// Because 42 is a constant, it is loaded at 8, after the finally body, and nothing has to be kept
// on the stack while g runs. POP_BLOCK at 3 precedes the call, so an exception from g does not
// enter the handler at 16 and run the body twice. The copy at 11 serves normal completion, which
// the return makes unreachable, and the one at 18 serves exceptions.
TEST(CodegenReturn, ConstantInsideTryFinallyRunsTheFinallyBodyFirst) {
    auto r = compile_snippet(
        "def f():\n"
        "    try:\n"
        "        return 42\n"
        "    finally:\n"
        "        g()\n");
    ASSERT_FALSE(r.error) << r.message();
    EXPECT_EQ(r.listing("f"), lines({
                                  "RESUME 0",
                                  "SETUP_FINALLY @16",
                                  "NOP",
                                  "POP_BLOCK",
                                  "LOAD_GLOBAL g",
                                  "PUSH_NULL",
                                  "CALL 0",
                                  "POP_TOP ~",
                                  "LOAD_CONST 42 ~",
                                  "RETURN_VALUE ~",
                                  "POP_BLOCK ~",
                                  "LOAD_GLOBAL g",
                                  "PUSH_NULL",
                                  "CALL 0",
                                  "POP_TOP ~",
                                  "JUMP_NO_INTERRUPT @26 ~",
                                  "SETUP_CLEANUP @23 ~",
                                  "PUSH_EXC_INFO ~",
                                  "LOAD_GLOBAL g",
                                  "PUSH_NULL",
                                  "CALL 0",
                                  "POP_TOP ~",
                                  "RERAISE 0 ~",
                                  "COPY 3 ~",
                                  "POP_EXCEPT ~",
                                  "RERAISE 1 ~",
                                  "LOAD_CONST None ~",
                                  "RETURN_VALUE ~",
                              }));
}

// With the exit method, its self and the result on the stack, SWAP 3 gives result, self, exit and
// SWAP 2 gives result, exit, self. CALL 3 then consumes the upper two and its arguments, POP_TOP
// drops what the exit returned, and the result is left for RETURN_VALUE.
TEST(CodegenReturn, ValueKeptOnTheStackAcrossWithExit) {
    auto r = compile_snippet(
        "def f():\n"
        "    with a:\n"
        "        return g()\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string f = r.listing("f");
    // The result stays below the exit function: SWAP 3, SWAP 2 before the
    // __exit__(None, None, None) call, then the return with no location.
    EXPECT_NE(f.find(lines({"LOAD_GLOBAL g", "PUSH_NULL", "CALL 0", "POP_BLOCK", "SWAP 3", "SWAP 2", "LOAD_CONST None",
                            "LOAD_CONST None", "LOAD_CONST None", "CALL 3", "POP_TOP", "RETURN_VALUE ~"})),
              std::string::npos)
        << f;
}

// ---- type aliases -------------------------------------------------------------------------

TEST(CodegenTypeAlias, PlainAndGeneric) {
    auto r = compile_snippet("type A = int\ntype B[T] = list[T]\n");
    ASSERT_FALSE(r.error) << r.message();
    // The alias is built from a tuple of name, type parameters and evaluator function. None stands
    // for the absent parameters, and the tuple (1,) becomes the evaluator's defaults, so .format
    // is 1 when it is called without an argument.
    EXPECT_EQ(body_of("type A = int\n"),
              lines({"LOAD_CONST 'A'", "LOAD_CONST None", "LOAD_CONST (1,)", "LOAD_CONST <code A>", "MAKE_FUNCTION",
                     "SET_FUNCTION_ATTRIBUTE 1", "BUILD_TUPLE 3", "CALL_INTRINSIC_1 11", "STORE_NAME A"}));
    const testing::UnitListing* a = r.unit("A");
    ASSERT_NE(a, nullptr);
    // The value is computed lazily: int is loaded when the evaluator runs, not when the alias is
    // defined. If the comparison of .format with 2 holds, the evaluator raises; otherwise it jumps
    // to 7 and returns the value.
    EXPECT_EQ(a->text, lines({"RESUME 0", "LOAD_FAST .format", "LOAD_CONST 2", "COMPARE_OP 132",
                              "POP_JUMP_IF_FALSE @7", "LOAD_COMMON_CONSTANT 1", "RAISE_VARARGS 1", "LOAD_GLOBAL int",
                              "RETURN_VALUE"}));
    EXPECT_EQ(a->posonlyargcount, 1u);
    // The name .format is not a valid identifier, so it can't collide with a name used in the
    // alias value.
    EXPECT_EQ(a->varnames, (std::vector<std::string>{".format"}));
    const testing::UnitListing* gp = r.unit("<generic parameters of B>");
    ASSERT_NE(gp, nullptr);
    // T is stored as a cell variable because the evaluator for list[T] is a nested function that
    // closes over it. COPY 1 keeps a second reference for the tuple of type parameters.
    EXPECT_NE(gp->text.find(lines({"LOAD_CONST 'B'", "LOAD_CONST 'T'", "CALL_INTRINSIC_1 7", "COPY 1",
                                   "STORE_DEREF T", "BUILD_TUPLE 1"})),
              std::string::npos)
        << gp->text;
    // The function that holds the type parameters is called at once, without arguments, and its
    // result is what B is bound to. T therefore never becomes a module name.
    std::string top = r.listing("<module>");
    EXPECT_NE(top.find(lines({"LOAD_CONST <code <generic parameters of B>>", "MAKE_FUNCTION", "PUSH_NULL", "CALL 0",
                              "STORE_NAME B"})),
              std::string::npos)
        << top;
}

}  // namespace
}  // namespace dz::codegen

namespace dz::codegen {
namespace {

// The parser refuses these targets; a program-built tree can hold them.
TEST(CodegenSimpleStatements, InvalidTargetsOfProgramBuiltTrees) {
    struct Case {
        const char* target;
        const char* message;
    };
    // In (a, 1) the check goes into the tuple and reports the offending element, so the message
    // names a literal and not a tuple.
    const Case del_cases[] = {
        {"a + b", "cannot delete expression"},
        {"-a", "cannot delete expression"},
        {"f()", "cannot delete function call"},
        {"(a, 1)", "cannot delete literal"},
    };
    for (const Case& c : del_cases) {
        testing::SnippetOptions opts;
        // The callback captures c by reference, which is fine because compile_snippet is called
        // within the same loop iteration.
        opts.edit_tree = [&](ast::Mod& m) {
            parser::ParseResult e = parser::parse_source(c.target, {parser::Mode::Expression, 3, 14});
            // A failure here leaves just the lambda, not the test. The tree then keeps its valid
            // target, no error arises, and the ASSERT_TRUE on r.error below ends the test.
            ASSERT_TRUE(e.ok());
            // The snippet must begin with a del statement that has at least one target, since the
            // first target of statement 0 is overwritten in place.
            m.module.body[0].delete_.targets[0] = std::move(*e.parsed.syntax.expression.body);
        };
        auto r = compile_snippet("del x_____\n", opts);
        ASSERT_TRUE(r.error) << c.target;
        EXPECT_EQ(r.message(), c.message) << c.target;
    }
    testing::SnippetOptions aug;
    aug.edit_tree = [](ast::Mod& m) {
        parser::ParseResult e = parser::parse_source("f()", {parser::Mode::Expression, 3, 14});
        ASSERT_TRUE(e.ok());
        *m.module.body[0].aug_assign.target = std::move(*e.parsed.syntax.expression.body);
    };
    auto r = compile_snippet("x += 1\n", aug);
    ASSERT_TRUE(r.error);
    // An augmented assignment reports its target with "assign", where del uses "delete" for the
    // same kind of expression.
    EXPECT_EQ(r.message(), "cannot assign to function call");
}

}  // namespace
}  // namespace dz::codegen
