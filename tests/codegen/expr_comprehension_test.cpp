// Comprehensions inlined into the enclosing unit, generator expressions as
// nested units, single-element bindings, asynchronous comprehensions.
#include <gmock/gmock.h>

#include "tests/codegen/expr_test_util.h"

namespace dz::codegen {
namespace {

using ::testing::HasSubstr;
using testing::compile_snippet;
using testing::SnippetOptions;

// Counts overlapping matches too, because each search resumes one character after the last hit:
// "aa" in "aaa" gives 2. The tests use it on instruction names, to tell how many loops a unit
// really contains.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ExprComprehension, ListComprehensionInlinedInAFunction) {
    // Targets such as @17 are positions in the listing, counted from 0 at RESUME. FOR_ITER sits at
    // 8 and leaves for END_FOR at 13. If the loop raises, the handler at 17 drops the unfinished
    // list, restores slot 1 and reraises; the normal path jumps over it to 22 and restores the
    // same slot. Slot 1 is x, since the parameter y holds slot 0.
    testing::SnippetResult r = compile_snippet("def f(y):\n    return [x for x in y]\n");
    // The outer x is saved below the iterator and restored on both paths.
    EXPECT_EQ(r.listing("f"),
              "RESUME 0\n"
              "LOAD_FAST y\nGET_ITER\n"
              "LOAD_FAST_AND_CLEAR 1\nSWAP 2\nSETUP_FINALLY @17\n"
              "BUILD_LIST 0\nSWAP 2\n"
              "FOR_ITER @13\nSTORE_FAST x\nLOAD_FAST x\nLIST_APPEND 2\nJUMP @8\n"
              "END_FOR ~\nPOP_ITER ~\n"
              "POP_BLOCK ~\nJUMP_NO_INTERRUPT @22 ~\n"
              "SWAP 2 ~\nPOP_TOP ~\nSWAP 2\nSTORE_FAST_MAYBE_NULL 1\nRERAISE 0 ~\n"
              "SWAP 2\nSTORE_FAST_MAYBE_NULL 1\n"
              "RETURN_VALUE\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    EXPECT_FALSE(r.unit("<listcomp>"));
}

TEST(ExprComprehension, SetAndDictComprehensions) {
    testing::SnippetResult r = compile_snippet(
        "def f(y):\n"
        "    a = {x for x in y if x}\n"
        "    b = {k: v for k, v in y}\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string f = r.listing("f");
    // The SWAP puts the new container under the iterator, which must stay on top for FOR_ITER.
    // That is why the adding instructions take operand 2: once the new value is popped, the
    // iterator comes first and the container second.
    EXPECT_THAT(f, HasSubstr("BUILD_SET 0\nSWAP 2\n"));
    // The substring stops before the jump target, so this checks the filter's shape without fixing
    // its offset. The test consumes x, which is why the next check expects x to be loaded again as
    // the element.
    EXPECT_THAT(f, HasSubstr("STORE_FAST x\nLOAD_FAST x\nTO_BOOL\nPOP_JUMP_IF_FALSE"));
    EXPECT_THAT(f, HasSubstr("LOAD_FAST x\nSET_ADD 2\n"));
    EXPECT_THAT(f, HasSubstr("BUILD_MAP 0\nSWAP 2\n"));
    // The key is loaded before the value, and MAP_ADD takes both from the top of the stack.
    EXPECT_THAT(f, HasSubstr("UNPACK_SEQUENCE 2\nSTORE_FAST k\nSTORE_FAST v\nLOAD_FAST k\nLOAD_FAST v\nMAP_ADD 2\n"));
}

TEST(ExprComprehension, GeneratorExpressionIsANestedUnit) {
    SnippetOptions eval;
    // In Eval mode the source is a bare expression, so the snippet has no statement around it.
    eval.mode = CodegenMode::Eval;
    testing::SnippetResult r = compile_snippet("(x for x in y)", eval);
    ASSERT_FALSE(r.error) << r.message();
    const testing::UnitListing* g = r.unit("<genexpr>");
    ASSERT_TRUE(g);
    // The whole body lies under a cleanup handler at 14, so an exception from any step passes
    // through the intrinsic call before RERAISE. After each yield, RESUME and POP_TOP discard the
    // value sent in, and the loop goes back to FOR_ITER at 3.
    EXPECT_EQ(g->text,
              "SETUP_CLEANUP @14 ~\nRESUME 0\n"
              "LOAD_FAST .0\nFOR_ITER @10\nSTORE_FAST x\n"
              "LOAD_FAST x\nYIELD_VALUE 0\nRESUME 1\nPOP_TOP\nJUMP @3\n"
              "END_FOR ~\nPOP_ITER ~\nLOAD_CONST None ~\nRETURN_VALUE ~\n"
              "CALL_INTRINSIC_1 3 ~\nRERAISE 1 ~\n"
              "LOAD_CONST None ~\nRETURN_VALUE ~\n");
    // The one argument is the iterator of the first clause, named ".0". As an argument it takes
    // the first variable slot, before x.
    EXPECT_EQ(g->argcount, 1u);
    EXPECT_EQ(g->flags & (kCoOptimized | kCoNewLocals | kCoGenerator), kCoOptimized | kCoNewLocals | kCoGenerator);
    EXPECT_EQ(g->varnames, (std::vector<std::string>{".0", "x"}));
    // The enclosing unit evaluates y and calls GET_ITER itself, so an iterable that fails does so
    // where the generator is created, not at its first step. The iterator lies where a plain call
    // has PUSH_NULL, and so reaches the generator as its first argument although the operand is
    // CALL 0.
    EXPECT_EQ(testing::expr_listing("(x for x in y)"),
              "LOAD_CONST <code <genexpr>>\nMAKE_FUNCTION\nLOAD_NAME y\nGET_ITER\nCALL 0\n");
}

TEST(ExprComprehension, SingleElementClauseIsABinding) {
    // The list [g(x)] has exactly one element, so y can be stored directly with no list and no
    // second loop. With no second iterator on the stack, LIST_APPEND keeps operand 2.
    testing::SnippetResult r = compile_snippet("def f(a):\n    return [x for x in a for y in [g(x)]]\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string f = r.listing("f");
    EXPECT_EQ(count(f, "FOR_ITER"), 1u);
    EXPECT_THAT(f, HasSubstr("STORE_FAST x\nLOAD_GLOBAL g\nPUSH_NULL\nLOAD_FAST x\nCALL 1\nSTORE_FAST y\n"
                             "LOAD_FAST x\nLIST_APPEND 2\nJUMP"));
    // A starred single element is a real loop.
    testing::SnippetResult s = compile_snippet("def f(a):\n    return [x for x in a for y in [*x]]\n");
    // The length of [*x] is known only at run time, so the inner clause needs its own FOR_ITER.
    EXPECT_EQ(count(s.listing("f"), "FOR_ITER"), 2u);
}

TEST(ExprComprehension, NestedComprehensionsFindTheirTables) {
    // In the second statement the comprehension over w is the iterable and is evaluated before the
    // element's generator expression, although it is written after it. Pairing scopes with
    // comprehensions purely in source order would therefore mix the two up.
    testing::SnippetResult r = compile_snippet(
        "def f(z):\n"
        "    a = [[y for y in x] for x in z]\n"
        "    b = [sum(y for y in x) for x in [w for w in z]]\n"
        "    return lambda: [q for q in z]\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string f = r.listing("f");
    // Two loops come from the first statement and two from the second, over x and over w. The
    // generator expression and the lambda hold their loops in units of their own, so those are not
    // counted here.
    EXPECT_EQ(count(f, "FOR_ITER"), 4u);
    EXPECT_TRUE(r.unit("f.<locals>.<genexpr>"));
    EXPECT_THAT(r.listing("f.<locals>.<lambda>"), HasSubstr("LIST_APPEND 2"));
}

TEST(ExprComprehension, ModuleLevelNamesAreHiddenFastLocals) {
    testing::SnippetResult r = compile_snippet("[x for x in y]\nx\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string m = r.listing("<module>");
    // The iterable is evaluated before slot 0 is cleared. An iterable that itself mentions x would
    // therefore still see the outer x.
    EXPECT_THAT(m, HasSubstr("LOAD_NAME y\nGET_ITER\nLOAD_FAST_AND_CLEAR 0\nSWAP 2\n"));
    EXPECT_THAT(m, HasSubstr("STORE_FAST x\nLOAD_FAST x\nLIST_APPEND 2\n"));
    // After the comprehension x is the module's name again.
    EXPECT_THAT(m, HasSubstr("STORE_FAST_MAYBE_NULL 0\nPOP_TOP ~\nLOAD_NAME x\nPOP_TOP ~\n"));
    ASSERT_TRUE(r.code);
    // Starts as false so that the test also fails when x is missing from the table. The names and
    // kinds are parallel arrays, read with the same index.
    bool hidden = false;
    for (size_t i = 0; i < r.code->localsplusnames.size(); ++i)
        if (r.code->localsplusnames[i] == "x") hidden = r.code->localspluskinds[i] & kLocalHidden;
    EXPECT_TRUE(hidden);

    // A named expression binds in the enclosing scope (at module level a
    // global), and its target is not hidden.
    testing::SnippetResult w = compile_snippet("[(y := x) for x in z]\ny\n");
    ASSERT_FALSE(w.error) << w.message();
    EXPECT_THAT(w.listing("<module>"), HasSubstr("LOAD_FAST x\nCOPY 1\nSTORE_GLOBAL y\nLIST_APPEND 2\n"));
    ASSERT_TRUE(w.code);
    for (size_t i = 0; i < w.code->localsplusnames.size(); ++i)
        EXPECT_EQ(w.code->localspluskinds[i] & kLocalHidden, w.code->localsplusnames[i] == "x" ? kLocalHidden : 0)
            << w.code->localsplusnames[i];

    // A class body also looks names up with LOAD_NAME, yet the loop variable is again a fast
    // local, so the comprehension leaves no attribute x on the class.
    testing::SnippetResult cls = compile_snippet("class C:\n    a = [x for x in y]\n");
    ASSERT_FALSE(cls.error) << cls.message();
    EXPECT_THAT(cls.listing("C"), HasSubstr("LOAD_NAME y\nGET_ITER\nLOAD_FAST_AND_CLEAR"));
    EXPECT_THAT(cls.listing("C"), HasSubstr("STORE_FAST x\nLOAD_FAST x\nLIST_APPEND 2\n"));
}

TEST(ExprComprehension, AsynchronousComprehensions) {
    // Column 12 is the opening bracket, after four spaces and "return ": the error points at the
    // whole comprehension, not at its async clause.
    EXPECT_EQ(testing::error_at("def f():\n    return [x async for x in a]\n"),
              "2:12 asynchronous comprehension outside of an asynchronous function");

    // As a generator expression it is an asynchronous generator.
    testing::SnippetResult g = compile_snippet("def f():\n    return (x async for x in a)\n");
    ASSERT_FALSE(g.error) << g.message();
    const testing::UnitListing* ge = g.unit("f.<locals>.<genexpr>");
    ASSERT_TRUE(ge);
    // Both flags are masked so that the check also proves the coroutine flag is clear; the two
    // kinds exclude each other.
    EXPECT_EQ(ge->flags & (kCoCoroutine | kCoAsyncGenerator), kCoAsyncGenerator);
    // The handler is set up before GET_ANEXT because an asynchronous iterator ends by raising, not
    // by a value FOR_ITER could test. END_ASYNC_FOR deals with that exception.
    EXPECT_THAT(ge->text, HasSubstr("LOAD_FAST .0\nSETUP_FINALLY @22\nGET_ANEXT\nLOAD_CONST None\nSEND"));
    EXPECT_THAT(ge->text, HasSubstr("CALL_INTRINSIC_1 4\nYIELD_VALUE 0\n"));
    EXPECT_THAT(ge->text, HasSubstr("END_ASYNC_FOR"));

    testing::SnippetResult a = compile_snippet("async def f():\n    return [await x async for x in a]\n");
    ASSERT_FALSE(a.error) << a.message();
    std::string f = a.listing("f");
    EXPECT_THAT(f, HasSubstr("LOAD_GLOBAL a\nGET_AITER\n"));
    // As with the synchronous form, the iterator is obtained before the outer x is saved and
    // cleared.
    EXPECT_THAT(f, HasSubstr("GET_AITER\nLOAD_FAST_AND_CLEAR"));
    EXPECT_THAT(f, HasSubstr("GET_ANEXT\nLOAD_CONST None\nSEND"));
    EXPECT_THAT(f, HasSubstr("STORE_FAST x\nLOAD_FAST x\nGET_AWAITABLE 0\n"));
    EXPECT_THAT(f, HasSubstr("END_ASYNC_FOR"));

    SnippetOptions tla;
    // With this option the module body may hold asynchronous code, so a comprehension of the kind
    // rejected in a plain function above compiles.
    tla.top_level_await = true;
    EXPECT_FALSE(compile_snippet("[x async for x in a]\n", tla).error);
}

TEST(ExprComprehension, StarredElementIsAnError) {
    // The parser rejects it; a tree built by a program can still hold it.
    const char* text = "[x for x in y]\n";
    parser::ParseResult parsed = parser::parse_source(text, parser::ParseOptions{});
    ASSERT_TRUE(parsed.ok());
    // This path relies on the snippet being a single expression statement that holds a list
    // comprehension; another text would make these member accesses wrong.
    ast::ExprListComp& comp = parsed.parsed.syntax.module.body[0].expr.value->list_comp;
    ast::ExprStarred star;
    // The range has to be read before the next line moves the element out. It also gives the error
    // its position: x stands in column 2, just after the bracket.
    star.range = comp.elt->range();
    star.value = ast::make_box<ast::Expr>(std::move(*comp.elt));
    comp.elt = ast::make_box<ast::Expr>(ast::Expr(std::move(star)));
    parser::SharedSource* record = parser::shared_source_new("<test>", text);
    ProgramResult r = compile_program(parsed.parsed.syntax, record, CodegenMode::Exec, CodegenOptions{}, WarningSink{});
    // The record must last until compile_program has returned. The checks below read only the
    // result.
    parser::shared_source_release(record);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(compile_error_message(*r.error), "iterable unpacking cannot be used in comprehension");
    EXPECT_EQ(r.error->column, 2u);
}

}  // namespace
}  // namespace dz::codegen
