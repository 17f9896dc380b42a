// Expression code generation: literals and constants, operators, comparison
// chains, boolean operators, conditional and named expressions, slices,
// lambdas, await and yield, the nesting limit.
#include <gmock/gmock.h>

#include "tests/codegen/expr_test_util.h"

namespace dz::codegen {
namespace {

using ::testing::HasSubstr;
using testing::compile_snippet;
using testing::expect_listings;
using testing::expr_listing;
using testing::SnippetOptions;

TEST(ExprLiterals, EachLiteralIsOneConstant) {
    // Adjacent string or bytes literals are joined into one constant, whereas an operator or tuple
    // over constants still produces its full instruction sequence here.
    expect_listings({
        {"1", "LOAD_CONST 1\n"},
        {"'a' 'b'", "LOAD_CONST 'ab'\n"},
        {"b'x' b'y'", "LOAD_CONST b'xy'\n"},
        {"b''", "LOAD_CONST b''\n"},
        {"1.5", "LOAD_CONST 1.5\n"},
        {"2j", "LOAD_CONST (0+2j)\n"},
        {"True", "LOAD_CONST True\n"},
        {"None", "LOAD_CONST None\n"},
        {"...", "LOAD_CONST Ellipsis\n"},
        // Operators over constants stay operators until the optimiser.
        {"1 + 2", "LOAD_CONST 1\nLOAD_CONST 2\nBINARY_OP 0\n"},
        {"(1, 2)", "LOAD_CONST 1\nLOAD_CONST 2\nBUILD_TUPLE 2\n"},
    });
}

TEST(ExprLiterals, BigIntegerLiteralsOfEveryRadix) {
    // The cases lie around the 64-bit boundary: 18446744073709551615 is the largest unsigned
    // 64-bit value, and the hexadecimal, binary and octal forms of the next number must all print
    // the same decimal. The first row has 18 hexadecimal digits, which is 72 bits. Underscores are
    // accepted directly after a prefix as well.
    expect_listings({
        {"0xFFFF_FFFF_FFFF_FFFF_FF", "LOAD_CONST 4722366482869645213695\n"},
        {"0X1_0000_0000_0000_0000", "LOAD_CONST 18446744073709551616\n"},
        {"0b1_0000000000000000000000000000000000000000000000000000000000000000", "LOAD_CONST 18446744073709551616\n"},
        {"0o_2_000_000_000_000_000_000_000", "LOAD_CONST 18446744073709551616\n"},
        {"123_456_789_012_345_678_901_234_567_890", "LOAD_CONST 123456789012345678901234567890\n"},
        {"18446744073709551615", "LOAD_CONST 18446744073709551615\n"},
    });
}

TEST(ExprLiterals, IntLiteralConversionErrors) {
    std::string error;
    ast::Int lit;
    // The radix comes from the prefix, and the message quotes what follows it unchanged. Here that
    // is a lone underscore, which leaves no digits at all once separators are dropped, hence the
    // complaint about an empty string.
    lit.big = "0x_";
    EXPECT_FALSE(int_literal_constant(lit, &error));
    EXPECT_EQ(error, "unparsed integer literal (radix 16): _ (cannot parse integer from empty string)");
    // The same string receives each message in turn. Comparing it whole shows that a new failure
    // replaces the previous text and does not add to it.
    lit.big = "0b12";
    EXPECT_FALSE(int_literal_constant(lit, &error));
    EXPECT_EQ(error, "unparsed integer literal (radix 2): 12 (invalid digit found in string)");
    lit.big = "99999999999999999999z";
    EXPECT_FALSE(int_literal_constant(lit, &error));
    EXPECT_EQ(error, "unparsed integer literal (radix 10): 99999999999999999999z (invalid digit found in string)");
}

TEST(ExprLiterals, DebugFollowsTheOptimisationLevel) {
    // The name is settled at compile time: a constant is loaded and no lookup is generated.
    EXPECT_EQ(expr_listing("__debug__"), "LOAD_CONST True\n");
    SnippetOptions o1;
    o1.optimize = 1;
    EXPECT_EQ(expr_listing("__debug__", o1), "LOAD_CONST False\n");
    // A return of __debug__ is a constant too.
    testing::SnippetResult r = compile_snippet("def f():\n    return __debug__\n", o1);
    EXPECT_THAT(r.listing("f"), HasSubstr("LOAD_CONST False\nRETURN_VALUE\n"));
}

TEST(ExprOperators, UnaryAndBinaryOperators) {
    // Precedence shows in the order of the operations: in a + b * c the multiplication comes out
    // first. Binary operators share one instruction and differ only in its operand. Unary plus has
    // no instruction of its own and goes through an intrinsic, and "not" converts to a bool before
    // UNARY_NOT.
    expect_listings({
        {"-x", "LOAD_NAME x\nUNARY_NEGATIVE\n"},
        {"+x", "LOAD_NAME x\nCALL_INTRINSIC_1 5\n"},
        {"~x", "LOAD_NAME x\nUNARY_INVERT\n"},
        {"not x", "LOAD_NAME x\nTO_BOOL\nUNARY_NOT\n"},
        {"a + b * c", "LOAD_NAME a\nLOAD_NAME b\nLOAD_NAME c\nBINARY_OP 5\nBINARY_OP 0\n"},
        {"a ** b // c", "LOAD_NAME a\nLOAD_NAME b\nBINARY_OP 8\nLOAD_NAME c\nBINARY_OP 2\n"},
        {"a @ b - c % d",
         "LOAD_NAME a\nLOAD_NAME b\nBINARY_OP 4\nLOAD_NAME c\nLOAD_NAME d\nBINARY_OP 6\nBINARY_OP 10\n"},
        {"a << b >> c / d",
         "LOAD_NAME a\nLOAD_NAME b\nBINARY_OP 3\nLOAD_NAME c\nLOAD_NAME d\nBINARY_OP 11\nBINARY_OP 9\n"},
        {"a | b ^ c & d",
         "LOAD_NAME a\nLOAD_NAME b\nLOAD_NAME c\nLOAD_NAME d\nBINARY_OP 1\nBINARY_OP 12\nBINARY_OP 7\n"},
    });
}

TEST(ExprOperators, SingleComparisons) {
    // The six ordering and equality operators share COMPARE_OP and are told apart by its operand.
    // Identity and membership have their own instructions, where operand 1 selects the negated
    // form.
    expect_listings({
        {"a < b", "LOAD_NAME a\nLOAD_NAME b\nCOMPARE_OP 2\n"},
        {"a <= b", "LOAD_NAME a\nLOAD_NAME b\nCOMPARE_OP 42\n"},
        {"a == b", "LOAD_NAME a\nLOAD_NAME b\nCOMPARE_OP 72\n"},
        {"a != b", "LOAD_NAME a\nLOAD_NAME b\nCOMPARE_OP 103\n"},
        {"a > b", "LOAD_NAME a\nLOAD_NAME b\nCOMPARE_OP 132\n"},
        {"a >= b", "LOAD_NAME a\nLOAD_NAME b\nCOMPARE_OP 172\n"},
        {"a is b", "LOAD_NAME a\nLOAD_NAME b\nIS_OP 0\n"},
        {"a is not b", "LOAD_NAME a\nLOAD_NAME b\nIS_OP 1\n"},
        {"a in b", "LOAD_NAME a\nLOAD_NAME b\nCONTAINS_OP 0\n"},
        {"a not in b", "LOAD_NAME a\nLOAD_NAME b\nCONTAINS_OP 1\n"},
    });
}

TEST(ExprOperators, ComparisonChainEvaluatesEachOperandOnce) {
    // The middle operands are loaded once; a failed link leaves its result
    // and the cleanup drops the operand kept for the next link.
    EXPECT_EQ(expr_listing("a < b < c"),
              "LOAD_NAME a\nLOAD_NAME b\n"
              "SWAP 2\nCOPY 2\nCOMPARE_OP 2\nCOPY 1\nTO_BOOL\nPOP_JUMP_IF_FALSE @13\nPOP_TOP\n"
              "LOAD_NAME c\nCOMPARE_OP 2\n"
              "JUMP_NO_INTERRUPT @15 ~\n"
              "SWAP 2\nPOP_TOP\n");
    // Both intermediate links share the cleanup at 21, which works because each leaves the same
    // stack shape: one kept operand below one result.
    EXPECT_EQ(expr_listing("a == b != c in d"),
              "LOAD_NAME a\nLOAD_NAME b\n"
              "SWAP 2\nCOPY 2\nCOMPARE_OP 72\nCOPY 1\nTO_BOOL\nPOP_JUMP_IF_FALSE @21\nPOP_TOP\n"
              "LOAD_NAME c\n"
              "SWAP 2\nCOPY 2\nCOMPARE_OP 103\nCOPY 1\nTO_BOOL\nPOP_JUMP_IF_FALSE @21\nPOP_TOP\n"
              "LOAD_NAME d\nCONTAINS_OP 0\n"
              "JUMP_NO_INTERRUPT @23 ~\n"
              "SWAP 2\nPOP_TOP\n");
}

TEST(ExprOperators, BooleanOperatorsKeepTheChosenOperand) {
    // Jump targets count the first listed instruction as 1. In "a and b or c" a false a jumps to
    // 5, the test belonging to "or", with a still on the stack; that test finds it false, pops it
    // and loads c. The jumps without POP in their name leave their operand in place, so the
    // expression's value is the operand itself and not a bool.
    expect_listings({
        {"a and b or c",
         "LOAD_NAME a\nJUMP_IF_FALSE @5\nPOP_TOP\nLOAD_NAME b\n"
         "JUMP_IF_TRUE @8\nPOP_TOP\nLOAD_NAME c\n"},
        {"a or b or c",
         "LOAD_NAME a\nJUMP_IF_TRUE @8\nPOP_TOP\nLOAD_NAME b\nJUMP_IF_TRUE @8\nPOP_TOP\nLOAD_NAME c\n"},
        {"x if t else y",
         "LOAD_NAME t\nTO_BOOL\nPOP_JUMP_IF_FALSE @6\nLOAD_NAME x\nJUMP_NO_INTERRUPT @7 ~\nLOAD_NAME y\n"},
        // The test of a conditional expression is a jump: no UNARY_NOT.
        {"x if not t else y",
         "LOAD_NAME t\nTO_BOOL\nPOP_JUMP_IF_TRUE @6\nLOAD_NAME x\nJUMP_NO_INTERRUPT @7 ~\nLOAD_NAME y\n"},
        {"(y := x + 1)", "LOAD_NAME x\nLOAD_CONST 1\nBINARY_OP 0\nCOPY 1\nSTORE_NAME y\n"},
    });
}

TEST(ExprOperators, IsWithLiteralWarnings) {
    // An empty expected string means that no warning is issued. A literal on either side is
    // enough, and each link of a chain is checked. None, True and the ellipsis are exempt as
    // single objects for which identity is meaningful, and a tuple counts as a literal only when
    // all its items are constants.
    testing::expect_warnings({
        {"x is 1", "1:1 \"is\" with 'int' literal. Did you mean \"==\"?"},
        {"x is ()", "1:1 \"is\" with 'tuple' literal. Did you mean \"==\"?"},
        {"x is (1, 'a')", "1:1 \"is\" with 'tuple' literal. Did you mean \"==\"?"},
        {"1 is not x", "1:1 \"is not\" with 'int' literal. Did you mean \"!=\"?"},
        {"y < x is 'a'", "1:1 \"is\" with 'str' literal. Did you mean \"==\"?"},
        {"x is None", ""},
        {"x is True", ""},
        {"x is ...", ""},
        {"x is (a, 1)", ""},
        {"x == 1", ""},
    });
}

TEST(ExprSlices, ConstantBoundsMakeOneSliceConstant) {
    // A missing bound counts as the constant None, so x[:] is a constant slice too. One bound that
    // is not constant is enough to build the slice at run time. BINARY_SLICE serves only a plain
    // two-bound subscript; a step, or a slice inside a tuple, needs BUILD_SLICE and the general
    // subscript operation.
    expect_listings({
        {"x[1:2]", "LOAD_NAME x\nLOAD_CONST slice(1, 2, None)\nBINARY_OP 26\n"},
        {"x['a':'b']", "LOAD_NAME x\nLOAD_CONST slice('a', 'b', None)\nBINARY_OP 26\n"},
        {"x[1:2:3]", "LOAD_NAME x\nLOAD_CONST slice(1, 2, 3)\nBINARY_OP 26\n"},
        {"x[:]", "LOAD_NAME x\nLOAD_CONST slice(None, None, None)\nBINARY_OP 26\n"},
        {"x[::]", "LOAD_NAME x\nLOAD_CONST slice(None, None, None)\nBINARY_OP 26\n"},
        {"x[a:b]", "LOAD_NAME x\nLOAD_NAME a\nLOAD_NAME b\nBINARY_SLICE\n"},
        {"x[:b]", "LOAD_NAME x\nLOAD_CONST None\nLOAD_NAME b\nBINARY_SLICE\n"},
        {"x[a:b:c]", "LOAD_NAME x\nLOAD_NAME a\nLOAD_NAME b\nLOAD_NAME c\nBUILD_SLICE 3\nBINARY_OP 26\n"},
        {"x[a::2]", "LOAD_NAME x\nLOAD_NAME a\nLOAD_CONST None\nLOAD_CONST 2\nBUILD_SLICE 3\nBINARY_OP 26\n"},
        {"x[a:b, 1:2]",
         "LOAD_NAME x\nLOAD_NAME a\nLOAD_NAME b\nBUILD_SLICE 2\nLOAD_CONST slice(1, 2, None)\nBUILD_TUPLE 2\n"
         "BINARY_OP 26\n"},
    });
}

TEST(ExprLambda, DefaultsBodyAndGeneratorLambda) {
    // Only parameters with defaults are recorded, so c is absent from the keyword-only dict. The
    // positional tuple is pushed first and the dict second, which is why the attributes are set in
    // reverse: the dict, with operand 2, is nearest to the function.
    EXPECT_EQ(expr_listing("lambda a, b=2, *, c, d=4: 0"),
              "LOAD_CONST 2\nBUILD_TUPLE 1\n"
              "LOAD_CONST 'd'\nLOAD_CONST 4\nBUILD_MAP 1\n"
              "LOAD_CONST <code <lambda>>\nMAKE_FUNCTION\nSET_FUNCTION_ATTRIBUTE 2\nSET_FUNCTION_ATTRIBUTE 1\n");
    testing::SnippetResult plain = compile_snippet("f = lambda: 1\n");
    EXPECT_EQ(plain.listing("<lambda>"), "RESUME 0\nLOAD_CONST 1\nRETURN_VALUE\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    // A yield makes the lambda a generator whose body value is returned.
    testing::SnippetResult gen = compile_snippet("f = lambda: (yield)\n");
    // Stop here if the unit is absent, since its flags are read through the pointer below.
    ASSERT_TRUE(gen.unit("<lambda>"));
    EXPECT_EQ(gen.listing("<lambda>"), "RESUME 0\nLOAD_CONST None\nYIELD_VALUE 0\nRESUME 1\nRETURN_VALUE ~\n");
    EXPECT_EQ(gen.unit("<lambda>")->flags & kCoGenerator, kCoGenerator);
    // Private names of keyword-only defaults are mangled in a class.
    testing::SnippetResult cls = compile_snippet("class C:\n    f = lambda *, __k=1: __k\n");
    EXPECT_THAT(cls.listing("C"), HasSubstr("LOAD_CONST '_C__k'\nLOAD_CONST 1\nBUILD_MAP 1\n"));
}

TEST(ExprAwaitYield, AwaitAndYieldPatterns) {
    SnippetOptions tla;
    tla.top_level_await = true;
    // SEND at 4 drives the awaited object. When it finishes, control goes to END_SEND at 11;
    // otherwise the value is yielded and, after RESUME, the loop returns to 4. An exception thrown
    // in at the yield goes to CLEANUP_THROW at 10.
    EXPECT_EQ(expr_listing("await x", tla),
              "LOAD_NAME x\nGET_AWAITABLE 0\nLOAD_CONST None\n"
              "SEND @11\nSETUP_FINALLY @10\nYIELD_VALUE 1\nPOP_BLOCK ~\nRESUME 3\nJUMP_NO_INTERRUPT @4\n"
              "CLEANUP_THROW\nEND_SEND\n");

    testing::SnippetResult gen = compile_snippet("def g():\n    yield x\n    yield\n    yield from y\n");
    // A bare yield produces None explicitly. "yield from" first obtains its iterator and then
    // enters the same SEND loop as await, differing in the instruction that prepares the object.
    EXPECT_THAT(gen.listing("g"), HasSubstr("LOAD_GLOBAL x\nYIELD_VALUE 0\nRESUME 1\nPOP_TOP ~\n"
                                            "LOAD_CONST None\nYIELD_VALUE 0\nRESUME 1\nPOP_TOP ~\n"
                                            "LOAD_GLOBAL y\nGET_YIELD_FROM_ITER\nLOAD_CONST None\nSEND"));
    ASSERT_TRUE(gen.unit("g"));
    EXPECT_EQ(gen.unit("g")->flags & kCoGenerator, kCoGenerator);

    // A yield in an async function makes an asynchronous generator.
    testing::SnippetResult agen = compile_snippet("async def g():\n    yield x\n");
    ASSERT_TRUE(agen.unit("g"));
    EXPECT_THAT(agen.listing("g"), HasSubstr("LOAD_GLOBAL x\nCALL_INTRINSIC_1 4\nYIELD_VALUE 0\nRESUME 1\n"));
    // The coroutine flag must be clear even though the function is declared async, because the
    // yield changes its kind.
    EXPECT_EQ(agen.unit("g")->flags & (kCoCoroutine | kCoAsyncGenerator), kCoAsyncGenerator);
}

TEST(ExprAwaitYield, Errors) {
    EXPECT_EQ(testing::error_at("async def f():\n    yield from x\n"), "2:5 'yield from' inside async function");
}

TEST(ExprNesting, DeepExpressionsEndInRecursionError) {
    // Below the limit the expression compiles; past it the error is the
    // compile recursion error, never a crash.
    std::string shallow = std::string(40, '-') + "x";
    testing::DirectExpression ok(shallow, 100);
    EXPECT_TRUE(ok.compile().ok());

    testing::DirectExpression deep(std::string(500, '-') + "x", 100);
    CompileStatus st = deep.compile();
    // The error may be read only when the status is not ok, so the test stops here otherwise.
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, CompileErrorKind::RecursionError);
    EXPECT_EQ(compile_error_message(st.error()), "maximum recursion depth exceeded during compilation");

    // Far deeper than one native stack segment holds, with a limit that lets
    // it through: the walk continues on fresh segments.
    testing::DirectExpression huge("x", 1000000);
    // The source is just x; the depth is added to the expression afterwards and remains far below
    // the limit of 1000000, so the recursion error must not appear.
    huge.deepen(60000);
    EXPECT_TRUE(huge.compile().ok());
}

TEST(ExprNesting, HugeChainsOfConditionsAndTargets) {
    // Long elif chains and wide targets are not deep code.
    std::string src = "if a: pass\n";
    // Taken as nested else branches, these would be 3000 levels deep. Compiling without an error
    // shows that the number of branches is not charged against the nesting limit.
    for (int i = 0; i < 3000; ++i) src += "elif a: pass\n";
    testing::SnippetResult r = compile_snippet(src);
    EXPECT_FALSE(r.error) << r.message();
}

}  // namespace
}  // namespace dz::codegen
