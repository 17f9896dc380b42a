// Calls, method calls, attribute loads, subscripts, super() and the inlined
// tuple/all/any over a generator expression.
#include <gmock/gmock.h>

#include "tests/codegen/expr_test_util.h"

namespace dz::codegen {
namespace {

using ::testing::HasSubstr;
using testing::compile_snippet;
using testing::expect_listings;
using testing::expr_listing;
using testing::SnippetOptions;

// args(3) is "a0, a1, a2" and args(0) is empty. loads gives the matching instructions in the same
// order, so one count fits both the source and its listing.
std::string args(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += fmt::format("{}a{}", i ? ", " : "", i);
    return out;
}
std::string loads(int n, const char* after = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += fmt::format("LOAD_NAME a{}\n{}", i, after);
    return out;
}

TEST(ExprCalls, PositionalKeywordAndUnpackedArguments) {
    // A lone *args is passed on as it is; a further positional argument makes the compiler gather
    // a list and turn it into a tuple. For keywords, x=1 before **a starts the map, but after it
    // x=1 becomes a small map that is merged in. PUSH_NULL right before CALL_FUNCTION_EX stands
    // for absent keywords. The last two rows pin the limit: 30 values are pushed for CALL 30,
    // while 31 are appended to a list one at a time.
    std::vector<testing::ListingCase> cases = {
        {"f()", "LOAD_NAME f\nPUSH_NULL\nCALL 0\n"},
        {"f(a, b=1)", "LOAD_NAME f\nPUSH_NULL\nLOAD_NAME a\nLOAD_CONST 1\nLOAD_CONST ('b',)\nCALL_KW 2\n"},
        {"f(*args)", "LOAD_NAME f\nPUSH_NULL\nLOAD_NAME args\nPUSH_NULL\nCALL_FUNCTION_EX\n"},
        {"f(*a, *b)",
         "LOAD_NAME f\nPUSH_NULL\nBUILD_LIST 0\nLOAD_NAME a\nLIST_EXTEND 1\nLOAD_NAME b\nLIST_EXTEND 1\n"
         "CALL_INTRINSIC_1 6\nPUSH_NULL\nCALL_FUNCTION_EX\n"},
        {"f(a, *b, c)",
         "LOAD_NAME f\nPUSH_NULL\nLOAD_NAME a\nBUILD_LIST 1\nLOAD_NAME b\nLIST_EXTEND 1\nLOAD_NAME c\nLIST_APPEND 1\n"
         "CALL_INTRINSIC_1 6\nPUSH_NULL\nCALL_FUNCTION_EX\n"},
        {"f(**a, x=1)",
         "LOAD_NAME f\nPUSH_NULL\nBUILD_TUPLE 0\nBUILD_MAP 0\nLOAD_NAME a\nDICT_MERGE 1\n"
         "LOAD_CONST 'x'\nLOAD_CONST 1\nBUILD_MAP 1\nDICT_MERGE 1\nCALL_FUNCTION_EX\n"},
        {"f(x=1, **a)",
         "LOAD_NAME f\nPUSH_NULL\nBUILD_TUPLE 0\nLOAD_CONST 'x'\nLOAD_CONST 1\nBUILD_MAP 1\n"
         "LOAD_NAME a\nDICT_MERGE 1\nCALL_FUNCTION_EX\n"},
        {"f(" + args(30) + ")", "LOAD_NAME f\nPUSH_NULL\n" + loads(30) + "CALL 30\n"},
        {"f(" + args(31) + ")",
         "LOAD_NAME f\nPUSH_NULL\nBUILD_LIST 0\n" + loads(31, "LIST_APPEND 1\n") +
             "CALL_INTRINSIC_1 6\nPUSH_NULL\nCALL_FUNCTION_EX\n"},
    };
    testing::expect_listings(cases);
}

TEST(ExprCalls, ManyKeywordsAreMergedIntoOneDict) {
    auto keywords = [](int n) {
        std::string src, listing;
        for (int i = 0; i < n; ++i) {
            src += fmt::format("{}k{}=a{}", i ? ", " : "", i, i);
            listing += fmt::format("LOAD_CONST 'k{}'\nLOAD_NAME a{}\n", i, i);
        }
        return std::pair{src, listing};
    };
    auto [src15, loads15] = keywords(15);
    std::string names15 = "(";
    for (int i = 0; i < 15; ++i) names15 += fmt::format("{}'k{}'", i ? ", " : "", i);
    names15 += ")";
    std::string values15;
    for (int i = 0; i < 15; ++i) values15 += fmt::format("LOAD_NAME a{}\n", i);
    // 15 keywords count as 30, a name and a value each, which is still within the limit. The names
    // form one constant tuple, so only the 15 values are loaded one by one.
    EXPECT_EQ(expr_listing("f(" + src15 + ")"),
              "LOAD_NAME f\nPUSH_NULL\n" + values15 + "LOAD_CONST " + names15 + "\nCALL_KW 15\n");

    // Twice 16 keywords pass 30: one dict built item by item.
    auto [src16, loads16] = keywords(16);
    std::string added;
    for (int i = 0; i < 16; ++i) added += fmt::format("LOAD_CONST 'k{}'\nLOAD_NAME a{}\nMAP_ADD 1 ~\n", i, i);
    EXPECT_EQ(expr_listing("f(" + src16 + ")"),
              "LOAD_NAME f\nPUSH_NULL\nBUILD_TUPLE 0\nBUILD_MAP 0 ~\n" + added + "CALL_FUNCTION_EX\n");
}

// Columns count from 1, so the repeated a=2 starts at column 8. In the second call b is repeated
// sooner, at column 13, but the check goes by the earliest keyword that has a repetition, so a at
// column 18 is reported.
TEST(ExprCalls, RepeatedKeywordIsAnError) {
    EXPECT_EQ(testing::error_at("f(a=1, a=2)\n"), "1:8 keyword argument repeated: a");
    // The first keyword that is repeated decides, at its repetition.
    EXPECT_EQ(testing::error_at("f(a=1, b=2, b=3, a=4)\n"), "1:18 keyword argument repeated: a");
}

TEST(ExprCalls, MethodCallForm) {
    // The method load fills both slots beneath the arguments, so no PUSH_NULL follows it.
    // Unpacking goes through CALL_FUNCTION_EX and takes the plain load with a null. In a chain
    // such as o.p.m() only the last attribute uses the method form.
    std::vector<testing::ListingCase> cases = {
        {"o.m(1)", "LOAD_NAME o\nLOAD_ATTR m method\nLOAD_CONST 1\nCALL 1\n"},
        {"o.m(1, k=2)", "LOAD_NAME o\nLOAD_ATTR m method\nLOAD_CONST 1\nLOAD_CONST 2\nLOAD_CONST ('k',)\nCALL_KW 2\n"},
        {"o.m(*a)", "LOAD_NAME o\nLOAD_ATTR m\nPUSH_NULL\nLOAD_NAME a\nPUSH_NULL\nCALL_FUNCTION_EX\n"},
        {"o.m(**k)",
         "LOAD_NAME o\nLOAD_ATTR m\nPUSH_NULL\nBUILD_TUPLE 0\nBUILD_MAP 0\nLOAD_NAME k\nDICT_MERGE 1\n"
         "CALL_FUNCTION_EX\n"},
        {"o.p.m()", "LOAD_NAME o\nLOAD_ATTR p\nLOAD_ATTR m method\nCALL 0\n"},
    };
    testing::expect_listings(cases);

    // Up to 29 stack values (a keyword counts one more) take the method form.
    auto method_form = [](const std::string& call) {
        return expr_listing(call).find("method") != std::string::npos;
    };
    EXPECT_TRUE(method_form("o.m(" + args(29) + ")"));
    EXPECT_FALSE(method_form("o.m(" + args(30) + ")"));
    // 27 positional values, the value of k and the extra one for the keyword make 29, which fits;
    // 28 positional values make it 30, which does not.
    EXPECT_TRUE(method_form("o.m(" + args(27) + ", k=1)"));
    EXPECT_FALSE(method_form("o.m(" + args(28) + ", k=1)"));

    // A module bound by an import is called through a plain attribute load.
    EXPECT_THAT(compile_snippet("import o\no.m(1)\n").listing("<module>"),
                HasSubstr("LOAD_NAME o\nLOAD_ATTR m\nPUSH_NULL\nLOAD_CONST 1\nCALL 1\n"));
}

TEST(ExprCalls, SuperForms) {
    // LOAD_SUPER_ATTR packs the name's index above two flag bits: the lowest asks for a method
    // load, the next marks two explicit arguments. Here m is name 1 after super, so 1 * 4 + 1 = 5.
    // In the next case x is name 2 after super and K and is not called, so 2 * 4 + 2 = 10.
    testing::SnippetResult zero =
        compile_snippet("class K:\n    def m(self):\n        return super().m()\n");
    EXPECT_THAT(zero.listing("K.m"),
                HasSubstr("LOAD_GLOBAL super\nLOAD_DEREF __class__\nLOAD_FAST self\nLOAD_SUPER_ATTR 5\nNOP\nCALL 0\n"));

    testing::SnippetResult two = compile_snippet("class K:\n    def m(self):\n        return super(K, self).x\n");
    EXPECT_THAT(two.listing("K.m"),
                HasSubstr("LOAD_GLOBAL super\nLOAD_GLOBAL K\nLOAD_FAST self\nLOAD_SUPER_ATTR 10\nNOP\n"));

    testing::SnippetResult cls = compile_snippet("class K:\n    def m(self):\n        return super().__class__\n");
    EXPECT_THAT(cls.listing("K.m"), HasSubstr("LOAD_GLOBAL super\nPUSH_NULL\nCALL 0\nLOAD_ATTR __class__\n"));

    // Without a first parameter, or with super named at module level, it is
    // an ordinary call.
    testing::SnippetResult noparam = compile_snippet("class K:\n    def m():\n        return super().x\n");
    EXPECT_THAT(noparam.listing("K.m"), HasSubstr("LOAD_GLOBAL super\nPUSH_NULL\nCALL 0\nLOAD_ATTR x\n"));
    // Merely reading super at module level is enough to turn the shortcut off; no assignment is
    // needed.
    testing::SnippetResult shadow =
        compile_snippet("print(super)\nclass K:\n    def m(self):\n        return super().m()\n");
    EXPECT_THAT(shadow.listing("K.m"), HasSubstr("LOAD_GLOBAL super\nPUSH_NULL\nCALL 0\nLOAD_ATTR m method\nCALL 0\n"));
}

TEST(ExprCalls, InlinedTupleAllAny) {
    // COPY 1 keeps the callable for the ordinary call while its twin is compared by identity with
    // the builtin, since the name may be bound to something else. Jump targets count LOAD_NAME
    // tuple as 1, so FOR_ITER is 13, END_FOR is 16 and the ordinary call begins at 20. Both paths
    // meet at 27.
    EXPECT_EQ(expr_listing("tuple(x for x in y)"),
              "LOAD_NAME tuple\nCOPY 1\nLOAD_COMMON_CONSTANT 2\nIS_OP 0\nPOP_JUMP_IF_FALSE @20\nPOP_TOP\n"
              "BUILD_LIST 0\n"
              "LOAD_CONST <code <genexpr>>\nMAKE_FUNCTION\nLOAD_NAME y\nGET_ITER\nCALL 0\n"
              "FOR_ITER @16\nLIST_APPEND 2\nJUMP @13\n"
              "END_FOR ~\nPOP_ITER ~\nCALL_INTRINSIC_1 6\nJUMP @27\n"
              "PUSH_NULL\nLOAD_CONST <code <genexpr>>\nMAKE_FUNCTION\nLOAD_NAME y\nGET_ITER\nCALL 0\nCALL 1\n");
    // The loop stops at the first true item: POP_ITER drops the iterator and True is loaded before
    // the jump to 29. A false item goes back to FOR_ITER at 12, and only exhaustion loads False.
    EXPECT_EQ(expr_listing("any(x for x in y)"),
              "LOAD_NAME any\nCOPY 1\nLOAD_COMMON_CONSTANT 4\nIS_OP 0\nPOP_JUMP_IF_FALSE @22\nPOP_TOP\n"
              "LOAD_CONST <code <genexpr>>\nMAKE_FUNCTION\nLOAD_NAME y\nGET_ITER\nCALL 0\n"
              "FOR_ITER @18\nTO_BOOL\nPOP_JUMP_IF_FALSE @12\nPOP_ITER ~\nLOAD_CONST True\nJUMP @29\n"
              "END_FOR ~\nPOP_ITER ~\nLOAD_CONST False\nJUMP @29\n"
              "PUSH_NULL\nLOAD_CONST <code <genexpr>>\nMAKE_FUNCTION\nLOAD_NAME y\nGET_ITER\nCALL 0\nCALL 1\n");
    EXPECT_THAT(expr_listing("all(x for x in y)"),
                HasSubstr("LOAD_COMMON_CONSTANT 3\nIS_OP 0\nPOP_JUMP_IF_FALSE @22\n"));
    EXPECT_THAT(expr_listing("all(x for x in y)"),
                HasSubstr("TO_BOOL\nPOP_JUMP_IF_TRUE @12\nPOP_ITER ~\nLOAD_CONST False\nJUMP @29\n"
                          "END_FOR ~\nPOP_ITER ~\nLOAD_CONST True\n"));

    // The generator is compiled twice: two code objects among the constants.
    SnippetOptions eval;
    eval.mode = CodegenMode::Eval;
    testing::SnippetResult r = compile_snippet("all(x for x in y)", eval);
    ASSERT_TRUE(r.code);
    int codes = 0;
    for (const CompileConstant& k : r.code->consts) codes += k.kind == CompileConstant::Kind::Code;
    EXPECT_EQ(codes, 2);

    // Any other builtin name, or more arguments, is an ordinary call.
    EXPECT_EQ(expr_listing("sum(x for x in y)"),
              "LOAD_NAME sum\nPUSH_NULL\nLOAD_CONST <code <genexpr>>\nMAKE_FUNCTION\nLOAD_NAME y\nGET_ITER\nCALL 0\n"
              "CALL 1\n");
    EXPECT_THAT(expr_listing("any((x for x in y), 1)"), HasSubstr("LOAD_NAME any\nPUSH_NULL\n"));
}

TEST(ExprAttributes, LocationOfAnAccessOverTwoLines) {
    // On one line the whole node; over two lines the access starts at the
    // name, counted in characters back from the node's end.
    testing::DirectExpression same("a.b", 1000);
    EXPECT_EQ(attr_location(*same.compiler, same.expr().attribute), (ast::TextRange{0, 3}));
    testing::DirectExpression split("(a\n .b)", 1000);
    EXPECT_EQ(attr_location(*split.compiler, split.expr().attribute), (ast::TextRange{5, 6}));
    // Offsets are bytes, but the name's length is counted in characters. The name fills bytes 5 up
    // to 10 and has 3 characters, so the expected start is 10 - 3 = 7. For the ASCII name above, 6
    // - 1 = 5 is also its byte offset.
    testing::DirectExpression wide("(a\n .\xC3\xA9t\xC3\xA9)", 1000);
    EXPECT_EQ(attr_location(*wide.compiler, wide.expr().attribute), (ast::TextRange{7, 10}));

    SnippetOptions eval;
    eval.mode = CodegenMode::Eval;
    testing::SnippetResult r = compile_snippet("(a\n .b)", eval);
    ASSERT_TRUE(r.unit("<module>"));
    // RESUME, LOAD_NAME a on line 1, LOAD_ATTR on line 2.
    ASSERT_GE(r.unit("<module>")->lines.size(), 3u);
    EXPECT_EQ(r.unit("<module>")->lines[1], 1);
    EXPECT_EQ(r.unit("<module>")->lines[2], 2);
}

TEST(ExprCalls, LiteralCalledOrSubscriptedWarns) {
    // The parentheses of (1) are not part of the number, so its column is 2, while a tuple's range
    // includes them and starts at 1. Among the rows without a message, a bool serves as an int
    // index, a dict accepts a tuple as key, and the type of x is not known when compiling.
    testing::expect_warnings({
        {"(1)()", "1:2 'int' object is not callable; perhaps you missed a comma?"},
        {"(1, 2)(3)", "1:1 'tuple' object is not callable; perhaps you missed a comma?"},
        {"f'x'()", "1:1 'str' object is not callable; perhaps you missed a comma?"},
        {"[1, 2][3, 4]", "1:1 list indices must be integers or slices, not tuple; perhaps you missed a comma?"},
        {"'abc'[1.5]", "1:1 str indices must be integers or slices, not float; perhaps you missed a comma?"},
        {"(1)[0]", "1:2 'int' object is not subscriptable; perhaps you missed a comma?"},
        {"{1}[0]", "1:1 'set' object is not subscriptable; perhaps you missed a comma?"},
        {"f()", ""},
        {"[1][x]", ""},
        {"'a'[True]", ""},
        {"(1, 2)[1:]", ""},
        {"{1: 2}[3, 4]", ""},
    });
}

TEST(ExprSubscripts, InvalidContextIsAnError) {
    // Only a tree built by a program carries this context.
    const char* text = "x[1]\n";
    parser::ParseResult parsed = parser::parse_source(text, parser::ParseOptions{});
    ASSERT_TRUE(parsed.ok());
    // This reaches straight into the first statement, so it depends on the text being a single
    // subscript expression and on the parse having succeeded.
    parsed.parsed.syntax.module.body[0].expr.value->subscript.ctx = ast::ExprContext::Invalid;
    parser::SharedSource* record = parser::shared_source_new("<test>", text);
    ProgramResult r = compile_program(parsed.parsed.syntax, record, CodegenMode::Exec, CodegenOptions{}, WarningSink{});
    // The release comes before the assertion because a failed ASSERT_TRUE returns from the test at
    // once and would skip it.
    parser::shared_source_release(record);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(compile_error_message(*r.error), "Invalid expression context");
}

}  // namespace
}  // namespace dz::codegen
