// Displays: tuples, lists, sets and dicts, with starred items and beyond the
// 30 values the generator keeps on the stack for one display.
#include <gmock/gmock.h>

#include "tests/codegen/expr_test_util.h"

namespace dz::codegen {
namespace {

using testing::expr_listing;

// "n0, n1, ..." and the loads of those names, one per line, each followed
// by `after` when given.
std::string names(int n, const char* prefix = "n") {
    std::string out;
    for (int i = 0; i < n; ++i) out += fmt::format("{}{}{}", i ? ", " : "", prefix, i);
    return out;
}
// The text in after must bring its own newline. For example, loads(2, "LIST_APPEND 1\n") gives a
// load of n0, an append, a load of n1 and an append, which is the listing of a display filled one
// item at a time.
std::string loads(int n, const char* after = "", const char* prefix = "n") {
    std::string out;
    for (int i = 0; i < n; ++i) out += fmt::format("LOAD_NAME {}{}\n{}", prefix, i, after);
    return out;
}

TEST(ExprDisplays, SequencesWithAndWithoutStarredItems) {
    // Plain items before the first star are pushed and gathered in one build; from there on, each
    // item is added to that container separately. So (a, b, *c, *d) starts with BUILD_LIST 2 and
    // then extends twice. Operand 1 means the container lies directly below the item. A tuple
    // cannot grow, so it is collected as a list and converted by the closing intrinsic call.
    testing::expect_listings({
        {"(a, b, c)", "LOAD_NAME a\nLOAD_NAME b\nLOAD_NAME c\nBUILD_TUPLE 3\n"},
        {"[a, b]", "LOAD_NAME a\nLOAD_NAME b\nBUILD_LIST 2\n"},
        {"{a, b}", "LOAD_NAME a\nLOAD_NAME b\nBUILD_SET 2\n"},
        {"[]", "BUILD_LIST 0\n"},
        {"()", "BUILD_TUPLE 0\n"},
        {"[*a, b]", "BUILD_LIST 0\nLOAD_NAME a\nLIST_EXTEND 1\nLOAD_NAME b\nLIST_APPEND 1\n"},
        {"[b, *a]", "LOAD_NAME b\nBUILD_LIST 1\nLOAD_NAME a\nLIST_EXTEND 1\n"},
        {"{*a}", "BUILD_SET 0\nLOAD_NAME a\nSET_UPDATE 1\n"},
        {"{a, *b, c}", "LOAD_NAME a\nBUILD_SET 1\nLOAD_NAME b\nSET_UPDATE 1\nLOAD_NAME c\nSET_ADD 1\n"},
        {"(*a, b)", "BUILD_LIST 0\nLOAD_NAME a\nLIST_EXTEND 1\nLOAD_NAME b\nLIST_APPEND 1\nCALL_INTRINSIC_1 6\n"},
        {"(a, b, *c, *d)",
         "LOAD_NAME a\nLOAD_NAME b\nBUILD_LIST 2\nLOAD_NAME c\nLIST_EXTEND 1\nLOAD_NAME d\nLIST_EXTEND 1\n"
         "CALL_INTRINSIC_1 6\n"},
    });
}

TEST(ExprDisplays, MoreThanThirtyValuesAreAddedOneByOne) {
    // Thirty is the last size built from the stack in one go, and 31 is the first that starts from
    // an empty container. Testing both sides pins the limit exactly.
    EXPECT_EQ(expr_listing("(" + names(30) + ")"), loads(30) + "BUILD_TUPLE 30\n");
    // As with starred tuples, the items go into a list that is converted at the end. The list and
    // set forms below need no such last step.
    EXPECT_EQ(expr_listing("(" + names(31) + ")"),
              "BUILD_LIST 0\n" + loads(31, "LIST_APPEND 1\n") + "CALL_INTRINSIC_1 6\n");
    EXPECT_EQ(expr_listing("[" + names(31) + "]"), "BUILD_LIST 0\n" + loads(31, "LIST_APPEND 1\n"));
    EXPECT_EQ(expr_listing("{" + names(31) + "}"), "BUILD_SET 0\n" + loads(31, "SET_ADD 1\n"));
    // A starred item in a large display extends the list built first.
    EXPECT_EQ(expr_listing("[" + names(31) + ", *s]"),
              "BUILD_LIST 0\n" + loads(31, "LIST_APPEND 1\n") + "LOAD_NAME s\nLIST_EXTEND 1\n");
}

TEST(ExprDisplays, DictRunsAndUnpacking) {
    // BUILD_MAP counts pairs, so four loaded values give operand 2. Pairs that follow an unpacking
    // are built as a separate dict and merged with DICT_UPDATE; this keeps the source order, in
    // which later keys replace earlier ones.
    testing::expect_listings({
        {"{}", "BUILD_MAP 0\n"},
        {"{a: b, c: d}", "LOAD_NAME a\nLOAD_NAME b\nLOAD_NAME c\nLOAD_NAME d\nBUILD_MAP 2\n"},
        {"{**a}", "BUILD_MAP 0\nLOAD_NAME a\nDICT_UPDATE 1\n"},
        {"{**a, **b}", "BUILD_MAP 0\nLOAD_NAME a\nDICT_UPDATE 1\nLOAD_NAME b\nDICT_UPDATE 1\n"},
        {"{1: 2, **a, 3: 4}",
         "LOAD_CONST 1\nLOAD_CONST 2\nBUILD_MAP 1\nLOAD_NAME a\nDICT_UPDATE 1\n"
         "LOAD_CONST 3\nLOAD_CONST 4\nBUILD_MAP 1\nDICT_UPDATE 1\n"},
    });
}

TEST(ExprDisplays, LargeDictsAreBuiltIncrementally) {
    // Produces the source for n pairs beginning at the given number. The separator depends on
    // whether any text exists yet, not on the index, so a start other than 0 gives no leading
    // comma.
    auto dict = [](int from, int n) {
        std::string src;
        for (int i = from; i < from + n; ++i) src += fmt::format("{}k{}: v{}", src.empty() ? "" : ", ", i, i);
        return src;
    };
    // The matching loads for the same numbering: pairs(17, 16, ...) covers k17 to k32, the second
    // part of the 33-pair case.
    auto pairs = [](int from, int n, const char* after) {
        std::string out;
        for (int i = from; i < from + n; ++i) out += fmt::format("LOAD_NAME k{}\nLOAD_NAME v{}\n{}", i, i, after);
        return out;
    };
    // Each pair takes two stack values, so 15 pairs use exactly the 30 allowed, while 16 pairs
    // would need 32 and are added one by one to an empty dict.
    EXPECT_EQ(expr_listing("{" + dict(0, 15) + "}"), pairs(0, 15, "") + "BUILD_MAP 15\n");
    EXPECT_EQ(expr_listing("{" + dict(0, 16) + "}"), "BUILD_MAP 0\n" + pairs(0, 16, "MAP_ADD 1\n"));
    // Seventeen pairs still fit in one incrementally built dict; only further pairs start another.
    EXPECT_EQ(expr_listing("{" + dict(0, 17) + "}"), "BUILD_MAP 0\n" + pairs(0, 17, "MAP_ADD 1\n"));
    // 33 pairs: a first dict of 17, then the last 16 merged into it.
    EXPECT_EQ(expr_listing("{" + dict(0, 33) + "}"), "BUILD_MAP 0\n" + pairs(0, 17, "MAP_ADD 1\n") +
                                                          "BUILD_MAP 0\n" + pairs(17, 16, "MAP_ADD 1\n") +
                                                          "DICT_UPDATE 1\n");
}

TEST(ExprDisplays, StarredOutsideADisplayIsAnError) {
    // A tree built by a program can hold a starred value anywhere.
    parser::ParseResult parsed = parser::parse_source("x = y\n", parser::ParseOptions{});
    ASSERT_TRUE(parsed.ok());
    ast::StmtAssign& assign = parsed.parsed.syntax.module.body[0].assign;
    ast::ExprStarred star;
    // Copy the range first, because the next line moves the expression out of the assignment. The
    // new starred node then reports the position of y, which is column 5.
    star.range = assign.value->range();
    star.value = ast::make_box<ast::Expr>(std::move(*assign.value));
    assign.value = ast::make_box<ast::Expr>(ast::Expr(std::move(star)));
    // The record is given the same text that was parsed, so that the ranges in the tree fit it. It
    // is released only after the compile call has returned.
    parser::SharedSource* record = parser::shared_source_new("<test>", "x = y\n");
    ProgramResult r = compile_program(parsed.parsed.syntax, record, CodegenMode::Exec, CodegenOptions{}, WarningSink{});
    parser::shared_source_release(record);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(compile_error_message(*r.error), "can't use starred expression here");
    EXPECT_EQ(r.error->line, 1u);
    EXPECT_EQ(r.error->column, 5u);
}

}  // namespace
}  // namespace dz::codegen
