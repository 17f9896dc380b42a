// Loops, try and with: instruction listings, frame-block unwinding for
// break, continue and return, the errors, and the exception tables that
// assembly derives from the handlers.
#include <algorithm>

#include "compiler/codegen/bytecode/exception_table.h"
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

using testing::compile_snippet;
using testing::module_listing;

using testing::lines;

// The "@" operands are zero-based positions in the listing, with RESUME at 0, and "~" marks an
// instruction that carries no source line. An exhausted iterator sends FOR_ITER to 11, where
// END_FOR and POP_ITER clear the stack before the else body at 13. The break pops the iterator
// itself at 8 and jumps to 15, past the else body. The loop's own back jump at 10 stays in the
// listing although the break before it never falls through.
TEST(CodegenLoops, ForWithBreakAndElse) {
    EXPECT_EQ(module_listing("for x in y:\n    break\nelse:\n    z\n"),
              lines({
                  "RESUME 0",
                  "ANNOTATIONS_PLACEHOLDER",
                  "LOAD_NAME y",
                  "GET_ITER",
                  "FOR_ITER @11",
                  "NOP",
                  "STORE_NAME x",
                  "NOP",
                  "POP_TOP",
                  "JUMP @15",
                  "JUMP @4 ~",
                  "END_FOR ~",
                  "POP_ITER ~",
                  "LOAD_NAME z",
                  "POP_TOP ~",
                  "LOAD_CONST None ~",
                  "RETURN_VALUE ~",
              }));
}

// Both back jumps aim at 2, the load of x, so the condition is evaluated again on each pass. The
// one at 6 belongs to the continue and has a source line; the one at 7 closes the loop and has
// none. A while loop keeps nothing on the stack, so neither path needs a pop.
TEST(CodegenLoops, WhileWithContinue) {
    EXPECT_EQ(module_listing("while x:\n    continue\n"),
              lines({
                  "RESUME 0",
                  "ANNOTATIONS_PLACEHOLDER",
                  "LOAD_NAME x",
                  "TO_BOOL",
                  "POP_JUMP_IF_FALSE @8",
                  "NOP",
                  "JUMP @2",
                  "JUMP @2 ~",
                  "LOAD_CONST None ~",
                  "RETURN_VALUE ~",
              }));
}

// The call to f appears three times: at 10 for the break, at 17 for normal completion and at 24
// for an exception. On the break path POP_BLOCK at 9 comes before the call, so an exception raised
// by f is not sent to the handler at 22, which would run the finally body again. The iterator is
// popped after the call, because unwinding goes from the innermost block outwards, and the jump to
// 35 then skips END_FOR and POP_ITER, which would pop it once more.
TEST(CodegenLoops, BreakAndContinueReplayAnEnclosingFinallyBody) {
    EXPECT_EQ(module_listing("for x in y:\n    try:\n        break\n    finally:\n        f()\n"),
              lines({
                  "RESUME 0",
                  "ANNOTATIONS_PLACEHOLDER",
                  "LOAD_NAME y",
                  "GET_ITER",
                  "FOR_ITER @33",
                  "NOP",
                  "STORE_NAME x",
                  "SETUP_FINALLY @22",
                  "NOP",
                  "POP_BLOCK",
                  "LOAD_NAME f",
                  "PUSH_NULL",
                  "CALL 0",
                  "POP_TOP ~",
                  "POP_TOP ~",  // the iterator
                  "JUMP @35 ~",
                  "POP_BLOCK ~",
                  "LOAD_NAME f",
                  "PUSH_NULL",
                  "CALL 0",
                  "POP_TOP ~",
                  "JUMP_NO_INTERRUPT @32 ~",
                  "SETUP_CLEANUP @29 ~",
                  "PUSH_EXC_INFO ~",
                  "LOAD_NAME f",
                  "PUSH_NULL",
                  "CALL 0",
                  "POP_TOP ~",
                  "RERAISE 0 ~",
                  "COPY 3 ~",
                  "POP_EXCEPT ~",
                  "RERAISE 1 ~",
                  "JUMP @4 ~",
                  "END_FOR ~",
                  "POP_ITER ~",
                  "LOAD_CONST None ~",
                  "RETURN_VALUE ~",
              }));
    // continue keeps the iterator and jumps back to FOR_ITER.
    std::string cont = module_listing("for x in y:\n    try:\n        continue\n    finally:\n        f()\n");
    // A second POP_TOP before the jump would break the loop, since FOR_ITER at 4 expects the
    // iterator on top of the stack.
    EXPECT_NE(cont.find(lines({"NOP", "POP_BLOCK", "LOAD_NAME f", "PUSH_NULL", "CALL 0", "POP_TOP ~", "JUMP @4 ~"})),
              std::string::npos)
        << cont;
}

TEST(CodegenLoops, FinallyBodyMeetsTheSameScopesOnEveryPath) {
    // The lambda of the finally body is compiled three times (break path,
    // normal path, exceptional path), each from the same child table.
    auto r = compile_snippet(
        "def f(y):\n"
        "    for x in y:\n"
        "        try:\n"
        "            g(lambda: 0)\n"
        "            break\n"
        "        finally:\n"
        "            h(lambda: x)\n"
        "    return [i for i in y]\n");
    // The comprehension after the loop needs a child table that follows those of the finally body.
    // Replaying that body must therefore leave the symbol-table position where a single pass
    // would.
    ASSERT_FALSE(r.error) << r.message();
    size_t lambdas = std::count_if(r.units.begin(), r.units.end(),
                                   [](const testing::UnitListing& u) { return u.name == "<lambda>"; });
    // One lambda comes from the try body, g(lambda: 0), and three from the copies of h(lambda: x),
    // which makes four.
    EXPECT_EQ(lambdas, 4u);
    for (const testing::UnitListing& u : r.units)
        if (u.name == "<lambda>" && u.freevars.empty()) EXPECT_EQ(u.text.find("LOAD_DEREF"), std::string::npos);
    // Each copy of the finally lambda must have x as its free variable. A replay that picked up
    // the table of lambda: 0 instead would lower this count even if the total above stayed at
    // four.
    size_t with_x = std::count_if(r.units.begin(), r.units.end(), [](const testing::UnitListing& u) {
        return u.name == "<lambda>" && u.freevars == std::vector<std::string>{"x"};
    });
    EXPECT_EQ(with_x, 3u);
}

TEST(CodegenLoops, Errors) {
    struct Case {
        const char* src;
        const char* message;
        // One-based line of the statement or handler that is blamed. For the misplaced bare except
        // this is 3, the bare handler itself, and not 5, where the typed handler follows it.
        uint32_t line;
    };
    // In the except* rows with a for loop, the loop lies outside the try, so break and continue
    // have a valid target and still fail: leaving the handler block is what is refused. The
    // module-level async for row is compiled with default options.
    const Case cases[] = {
        {"break\n", "'break' outside loop", 1},
        {"x = 1\ncontinue\n", "'continue' not properly in loop", 2},
        {"def f():\n    async for x in y: pass\n", "'async for' outside async function", 2},
        {"def f():\n    async with a: pass\n", "'async with' outside async function", 2},
        {"async for x in y: pass\n", "'async for' outside async function", 1},
        {"for x in y:\n    try:\n        pass\n    except* E:\n        break\n",
         "'break', 'continue' and 'return' cannot appear in an except* block", 5},
        {"for x in y:\n    try:\n        pass\n    except* E:\n        continue\n",
         "'break', 'continue' and 'return' cannot appear in an except* block", 5},
        {"def f():\n    try:\n        pass\n    except* E:\n        return\n",
         "'break', 'continue' and 'return' cannot appear in an except* block", 5},
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except:' must be last", 3},
    };
    for (const Case& c : cases) {
        auto r = compile_snippet(c.src);
        // This has to stop the test on failure, because r.error is dereferenced two lines further
        // down.
        ASSERT_TRUE(r.error) << c.src;
        EXPECT_EQ(r.message(), c.message) << c.src;
        EXPECT_EQ(r.error->line, c.line) << c.src;
    }
    // A loop inside the except* body may use break and continue.
    auto inner = compile_snippet("try:\n    pass\nexcept* E:\n    for x in y:\n        break\n");
    EXPECT_FALSE(inner.error) << inner.message();
    // At module level async loops compile when top-level await is allowed,
    // but not in a class body.
    auto top = compile_snippet("async for x in y: pass\nasync with a: pass\n", {.top_level_await = true});
    EXPECT_FALSE(top.error) << top.message();
    auto in_class = compile_snippet("class C:\n    async for x in y: pass\n", {.top_level_await = true});
    ASSERT_TRUE(in_class.error);
    EXPECT_EQ(in_class.message(), "'async for' outside async function");
}

// ---- try -----------------------------------------------------------------------------

TEST(CodegenTry, ExceptWithNameBareAndElse) {
    // The else body at 6 follows the POP_BLOCK at 5, so an exception raised by d is not caught by
    // these handlers. A failed match jumps from 13 to the next handler at 29. The named handler
    // opens a region of its own at 15, so that e is cleared on the normal exit (21 to 23) and on
    // the exceptional one (25 to 27). Storing None before the delete lets DELETE_NAME succeed even
    // if the handler body has already deleted e.
    EXPECT_EQ(module_listing("try:\n    a\nexcept E as e:\n    b\nexcept:\n    c\nelse:\n    d\n"),
              lines({
                  "RESUME 0",
                  "ANNOTATIONS_PLACEHOLDER",
                  "SETUP_FINALLY @9",
                  "LOAD_NAME a",
                  "POP_TOP ~",
                  "POP_BLOCK ~",
                  "LOAD_NAME d",
                  "POP_TOP ~",
                  "JUMP_NO_INTERRUPT @39 ~",
                  "SETUP_CLEANUP @36 ~",
                  "PUSH_EXC_INFO ~",
                  "LOAD_NAME E",
                  "CHECK_EXC_MATCH",
                  "POP_JUMP_IF_FALSE @29",
                  "STORE_NAME e",
                  "SETUP_CLEANUP @25",
                  "LOAD_NAME b",
                  "POP_TOP ~",
                  "POP_BLOCK ~",
                  "POP_BLOCK ~",
                  "POP_EXCEPT ~",
                  "LOAD_CONST None ~",
                  "STORE_NAME e ~",
                  "DELETE_NAME e ~",
                  "JUMP_NO_INTERRUPT @39 ~",
                  "LOAD_CONST None ~",
                  "STORE_NAME e ~",
                  "DELETE_NAME e ~",
                  "RERAISE 1 ~",
                  "POP_TOP",
                  "LOAD_NAME c",
                  "POP_TOP ~",
                  "POP_BLOCK ~",
                  "POP_EXCEPT ~",
                  "JUMP_NO_INTERRUPT @39 ~",
                  "RERAISE 0 ~",
                  "COPY 3 ~",
                  "POP_EXCEPT ~",
                  "RERAISE 1 ~",
                  "LOAD_CONST None ~",
                  "RETURN_VALUE ~",
              }));
}

// Symbol tables follow source order, with the handler's lambda before the one in the else body,
// while code is generated for the else body first. The symbol-table position must skip the
// handlers, return to them and finally move past both, or h would be paired with a table that
// isn't its own.
TEST(CodegenTry, ElseBodyScopesAreFoundPastTheHandlers) {
    auto r = compile_snippet(
        "try:\n    pass\nexcept E:\n    f(lambda: 1)\nelse:\n    g(lambda: 2)\ndef h(): pass\n");
    ASSERT_FALSE(r.error) << r.message();
    std::vector<std::string> order;
    // The first constant tells the two lambdas apart, since they share a name. The module unit
    // comes last because its nested code objects are finished before it.
    for (const testing::UnitListing& u : r.units) order.push_back(u.name + ":" + (u.consts.empty() ? "" : u.consts[0]));
    EXPECT_EQ(order, (std::vector<std::string>{"<lambda>:2", "<lambda>:1", "h:None", "<module>:<code <lambda>>"}));
}

// The list built at 9 collects what must still be raised. If the body of a handler raises, 21
// appends the new exception; the unmatched rest is appended at 27, or None when nothing remains.
// The intrinsic at 29 reduces the list to one value: None falls through to 32 and ends the
// statement normally, anything else goes to 36 and is raised again at 39. When E matches nothing,
// the jump from 14 to 26 drops the None match and leaves the rest for 27.
TEST(CodegenTry, ExceptStar) {
    EXPECT_EQ(module_listing("try:\n    a\nexcept* E:\n    b\n"),
              lines({
                  "RESUME 0",
                  "ANNOTATIONS_PLACEHOLDER",
                  "SETUP_FINALLY @7",
                  "LOAD_NAME a",
                  "POP_TOP ~",
                  "POP_BLOCK ~",
                  "JUMP_NO_INTERRUPT @43 ~",
                  "SETUP_CLEANUP @40 ~",
                  "PUSH_EXC_INFO ~",
                  "BUILD_LIST 0",
                  "COPY 2",
                  "LOAD_NAME E",
                  "CHECK_EG_MATCH",
                  "COPY 1",
                  "POP_JUMP_IF_NONE @26",
                  "POP_TOP",
                  "SETUP_CLEANUP @21",
                  "LOAD_NAME b",
                  "POP_TOP ~",
                  "POP_BLOCK ~",
                  "JUMP_NO_INTERRUPT @24 ~",
                  "LIST_APPEND 3 ~",
                  "POP_TOP ~",
                  "JUMP_NO_INTERRUPT @27 ~",
                  "NOP ~",
                  "JUMP_NO_INTERRUPT @27 ~",
                  "POP_TOP",
                  "LIST_APPEND 1 ~",
                  "JUMP_NO_INTERRUPT @29 ~",
                  "CALL_INTRINSIC_2 1 ~",
                  "COPY 1 ~",
                  "POP_JUMP_IF_NOT_NONE @36 ~",
                  "POP_TOP ~",
                  "POP_BLOCK ~",
                  "POP_EXCEPT ~",
                  "JUMP_NO_INTERRUPT @43 ~",
                  "POP_BLOCK ~",
                  "SWAP 2 ~",
                  "POP_EXCEPT ~",
                  "RERAISE 0 ~",
                  "COPY 3 ~",
                  "POP_EXCEPT ~",
                  "RERAISE 1 ~",
                  "LOAD_CONST None ~",
                  "RETURN_VALUE ~",
              }));
}

// In the return path, SWAP 2 moves the return value below the saved exception state, so that
// POP_EXCEPT removes the state and not the value. The value is loaded before the name is cleared,
// so deleting e cannot affect it.
TEST(CodegenTry, HandlerNameIsDeletedOnBothExits) {
    auto r = compile_snippet("def f():\n    try:\n        pass\n    except E as e:\n        return e\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string f = r.listing("f");
    // The return inside the handler unwinds the handler: the name is cleared
    // and deleted before the value is returned.
    EXPECT_NE(f.find(lines({"LOAD_FAST e", "POP_BLOCK", "SWAP 2", "POP_BLOCK", "POP_EXCEPT", "LOAD_CONST None",
                            "STORE_FAST e", "DELETE_FAST e", "RETURN_VALUE"})),
              std::string::npos)
        << f;
    size_t deletes = 0;
    for (size_t at = f.find("DELETE_FAST e"); at != std::string::npos; at = f.find("DELETE_FAST e", at + 1))
        ++deletes;
    // The three deletions are the return path, the normal end of the handler and its exceptional
    // cleanup. The normal end is emitted although the return makes it unreachable.
    EXPECT_EQ(deletes, 3u);
}

// ---- with ----------------------------------------------------------------------------

TEST(CodegenWith, SingleItem) {
    // The exit method is looked up at 4, before the enter method at 7, so a manager without one
    // fails before it is entered. SETUP_WITH comes after the enter call but before STORE_NAME b,
    // so a failing store still runs the exit. On an exception, a true result from the exit jumps
    // from 23 to 25 and swallows it, while a false one reraises at 24. The three pops at 28 to 30
    // remove the saved instruction offset, the exit method and its self.
    EXPECT_EQ(module_listing("with a as b:\n    pass\n"),
              lines({
                  "RESUME 0",
                  "ANNOTATIONS_PLACEHOLDER",
                  "LOAD_NAME a",
                  "COPY 1",
                  "LOAD_SPECIAL 1",
                  "SWAP 2",
                  "SWAP 3",
                  "LOAD_SPECIAL 0",
                  "CALL 0",
                  "SETUP_WITH @19",
                  "STORE_NAME b",
                  "NOP",
                  "POP_BLOCK ~",
                  "LOAD_CONST None",
                  "LOAD_CONST None",
                  "LOAD_CONST None",
                  "CALL 3",
                  "POP_TOP",
                  "JUMP @35",
                  "SETUP_CLEANUP @32",
                  "PUSH_EXC_INFO",
                  "WITH_EXCEPT_START",
                  "TO_BOOL ~",
                  "POP_JUMP_IF_TRUE @25 ~",
                  "RERAISE 2 ~",
                  "POP_TOP ~",
                  "POP_BLOCK ~",
                  "POP_EXCEPT ~",
                  "POP_TOP ~",
                  "POP_TOP ~",
                  "POP_TOP ~",
                  "JUMP_NO_INTERRUPT @35 ~",
                  "COPY 3 ~",
                  "POP_EXCEPT ~",
                  "RERAISE 1 ~",
                  "LOAD_CONST None ~",
                  "RETURN_VALUE ~",
              }));
}

TEST(CodegenWith, TwoItemsNestTwoRegionsInnerExitFirst) {
    std::string l = module_listing("with a, b:\n    pass\n");
    size_t first = l.find("SETUP_WITH");
    size_t second = l.find("SETUP_WITH", first + 1);
    // This also covers a missing first match: first + 1 would wrap to 0, and the second search
    // would fail as well.
    ASSERT_NE(second, std::string::npos) << l;
    EXPECT_LT(l.find("LOAD_NAME a"), first);
    EXPECT_GT(l.find("LOAD_NAME b"), first);
    // Evaluating b lies between the two SETUP_WITH instructions, inside the region of a, so an
    // exception there still runs the exit of a.
    EXPECT_LT(l.find("LOAD_NAME b"), second);
    // Two normal exits, the inner one first; two exceptional handlers.
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 69);
    EXPECT_NE(l.find(lines({"NOP", "POP_BLOCK ~", "LOAD_CONST None", "LOAD_CONST None", "LOAD_CONST None", "CALL 3",
                            "POP_TOP"}) + "JUMP @"),
              std::string::npos)
        << l;
}

TEST(CodegenWith, AsyncWithAwaitsEnterAndExit) {
    auto r = compile_snippet("async def f():\n    async with a:\n        pass\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string f = r.listing("f");
    // As in the synchronous form, the exit method is fetched first and stays on the stack, but
    // with operands 3 and 2 in place of 1 and 0. GET_AWAITABLE takes 1 after the enter call and 2
    // after an exit call.
    EXPECT_NE(f.find(lines({"LOAD_GLOBAL a", "COPY 1", "LOAD_SPECIAL 3", "SWAP 2", "SWAP 3", "LOAD_SPECIAL 2",
                            "CALL 0", "GET_AWAITABLE 1", "LOAD_CONST None"})),
              std::string::npos)
        << f;
    // The normal exit awaits __aexit__.
    EXPECT_NE(f.find(lines({"CALL 3", "GET_AWAITABLE 2", "LOAD_CONST None"})), std::string::npos) << f;
    // The exceptional exit must be awaited before its result is tested, since the coroutine object
    // itself would count as true and swallow the exception.
    EXPECT_NE(f.find("WITH_EXCEPT_START\nGET_AWAITABLE 2\n"), std::string::npos) << f;
}

TEST(CodegenWith, AsyncForInAsyncFunction) {
    auto r = compile_snippet("async def f():\n    async for x in y:\n        pass\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string f = r.listing("f");
    EXPECT_NE(f.find(lines({"LOAD_GLOBAL y", "GET_AITER"}) + "SETUP_FINALLY @"), std::string::npos) << f;
    EXPECT_NE(f.find("GET_ANEXT\nLOAD_CONST None\n"), std::string::npos) << f;
    // The protected region ends before the target is stored. It covers just the wait for the next
    // item, so a StopAsyncIteration raised by the loop body is not mistaken for the end of the
    // iteration.
    EXPECT_NE(f.find("POP_BLOCK\nNOT_TAKEN\nSTORE_FAST x\n"), std::string::npos) << f;
    EXPECT_NE(f.find("END_ASYNC_FOR @"), std::string::npos) << f;
}

// ---- exception tables ----------------------------------------------------------------

// Decoded entries of the module code's exception table.
std::vector<ExceptionTableEntry> module_table(std::string_view src) {
    // The helper returns a value, so it can't use the ASSERT macros. After a failed compile it
    // returns an empty table, which is why callers check for that before indexing.
    auto r = compile_snippet(src);
    EXPECT_FALSE(r.error) << r.message();
    if (!r.code) return {};
    return decode_exception_table(r.code->exceptiontable);
}

TEST(CodegenExceptionTables, TryExceptCoversTheBodyAndTheHandler) {
    std::vector<ExceptionTableEntry> t = module_table("try:\n    a\nexcept E:\n    b\n");
    ASSERT_FALSE(t.empty());
    // The body goes to the handler at depth 0; the handler's own code goes to
    // the cleanup (depth 1, lasti).
    EXPECT_EQ(t[0].depth, 0);
    EXPECT_EQ(t[0].lasti, 0);
    ASSERT_GE(t.size(), 2u);
    // The handler's cleanup region has to begin exactly where the body's entry lands, leaving no
    // handler instruction uncovered in between.
    EXPECT_EQ(t[0].target, t[1].start);
    // One value stays below: the previous exception saved by PUSH_EXC_INFO. With lasti set, the
    // instruction offset and the new exception are pushed above it, which is why the cleanup's
    // COPY 3 reaches the saved exception and RERAISE 1 finds the offset.
    EXPECT_EQ(t[1].depth, 1);
    EXPECT_EQ(t[1].lasti, 1);
    for (const ExceptionTableEntry& e : t) EXPECT_LT(e.start, e.end);
}

TEST(CodegenExceptionTables, WithBodyGoesToTheExitHandlerWithLasti) {
    std::vector<ExceptionTableEntry> t = module_table("with a:\n    b\n");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].depth, 2);  // the exit method and its self stay below
    // The saved offset lies under the exception state, where the handler's RERAISE 2 looks for it.
    EXPECT_EQ(t[0].lasti, 1);
}

}  // namespace
}  // namespace dz::codegen
