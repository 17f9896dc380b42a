// f-strings (conversions, format specifications, nested fields, the "="
// form, the join form past 30 pieces) and t-strings.
#include <gmock/gmock.h>

#include "tests/codegen/expr_test_util.h"

namespace dz::codegen {
namespace {

using testing::expect_listings;
using testing::expr_listing;

TEST(ExprFString, PiecesConversionsAndSpecs) {
    // Neighbouring literal text is merged first, even across adjacent strings, and BUILD_STRING
    // appears only when more than one piece is left. A lone field therefore ends at its formatting
    // instruction. The same rule holds inside a specification: {w} alone is one piece, while
    // >{w}.{p} has four and needs BUILD_STRING 4.
    expect_listings({
        {"f''", "LOAD_CONST ''\n"},
        {"f'abc'", "LOAD_CONST 'abc'\n"},
        {"f'{{}}'", "LOAD_CONST '{}'\n"},
        {"f'a' 'b'", "LOAD_CONST 'ab'\n"},
        {"f'{x}'", "LOAD_NAME x\nFORMAT_SIMPLE\n"},
        {"f'a{x}b'", "LOAD_CONST 'a'\nLOAD_NAME x\nFORMAT_SIMPLE\nLOAD_CONST 'b'\nBUILD_STRING 3\n"},
        {"'a' f'{x}' 'b'", "LOAD_CONST 'a'\nLOAD_NAME x\nFORMAT_SIMPLE\nLOAD_CONST 'b'\nBUILD_STRING 3\n"},
        {"f'{x!s}{y!a}'", "LOAD_NAME x\nCONVERT_VALUE 1\nFORMAT_SIMPLE\nLOAD_NAME y\nCONVERT_VALUE 3\nFORMAT_SIMPLE\n"
                          "BUILD_STRING 2\n"},
        {"f'{x!r:>10}'", "LOAD_NAME x\nCONVERT_VALUE 2\nLOAD_CONST '>10'\nFORMAT_WITH_SPEC\n"},
        // A nested field in the specification makes the specification a
        // joined string of its own.
        {"f'{x:{w}}'", "LOAD_NAME x\nLOAD_NAME w\nFORMAT_SIMPLE\nFORMAT_WITH_SPEC\n"},
        {"f'{x:>{w}.{p}}'",
         "LOAD_NAME x\nLOAD_CONST '>'\nLOAD_NAME w\nFORMAT_SIMPLE\nLOAD_CONST '.'\nLOAD_NAME p\nFORMAT_SIMPLE\n"
         "BUILD_STRING 4\nFORMAT_WITH_SPEC\n"},
    });
}

TEST(ExprFString, SelfDocumentingFields) {
    // With neither a conversion nor a specification, the "=" form applies the repr conversion,
    // seen as CONVERT_VALUE 2. A specification such as >5 switches that default off, and an
    // explicit !s replaces it. The label is the source text with its spaces kept, so { x = } gives
    // ' x = '.
    expect_listings({
        {"f'{x=}'", "LOAD_CONST 'x='\nLOAD_NAME x\nCONVERT_VALUE 2\nFORMAT_SIMPLE\nBUILD_STRING 2\n"},
        {"f'{x=:>5}'", "LOAD_CONST 'x='\nLOAD_NAME x\nLOAD_CONST '>5'\nFORMAT_WITH_SPEC\nBUILD_STRING 2\n"},
        {"f'{x=!s}'", "LOAD_CONST 'x='\nLOAD_NAME x\nCONVERT_VALUE 1\nFORMAT_SIMPLE\nBUILD_STRING 2\n"},
        {"f'{ x = }'", "LOAD_CONST ' x = '\nLOAD_NAME x\nCONVERT_VALUE 2\nFORMAT_SIMPLE\nBUILD_STRING 2\n"},
        // The text merges with the literal before it.
        {"f'a{x + 1=}b'",
         "LOAD_CONST 'ax + 1='\nLOAD_NAME x\nLOAD_CONST 1\nBINARY_OP 0\nCONVERT_VALUE 2\nFORMAT_SIMPLE\n"
         "LOAD_CONST 'b'\nBUILD_STRING 3\n"},
    });
}

TEST(ExprFString, ThirtyPiecesOnTheStackThenTheJoinForm) {
    // Returns the source of an f-string with n fields and the listing of their loads. In the
    // format string, doubled braces stand for literal ones, so i = 0 yields {a0}; the closing
    // quote is added on return.
    auto fields = [](int n) {
        std::string src = "f'", listing;
        for (int i = 0; i < n; ++i) {
            src += fmt::format("{{a{}}}", i);
            listing += fmt::format("LOAD_NAME a{}\nFORMAT_SIMPLE\n", i);
        }
        return std::pair{src + "'", listing};
    };
    // Thirty fields are the most that stay on the stack together, ending in a single BUILD_STRING
    // 30.
    auto [src30, pieces30] = fields(30);
    EXPECT_EQ(expr_listing(src30), pieces30 + "BUILD_STRING 30\n");
    auto [src31, pieces31] = fields(31);
    // Past the limit, the join method of an empty string is loaded first and then an empty list.
    // Each formatted piece is appended at once, so the stack stays shallow however many there are,
    // and the finished list is the single argument of CALL 1.
    std::string appended;
    for (int i = 0; i < 31; ++i) appended += fmt::format("LOAD_NAME a{}\nFORMAT_SIMPLE\nLIST_APPEND 1\n", i);
    EXPECT_EQ(expr_listing(src31), "LOAD_CONST ''\nLOAD_ATTR join method\nBUILD_LIST 0\n" + appended + "CALL 1\n");
    // Literal pieces count too.
    std::string mixed = "f'";
    // Sixteen fields alone would stay under the limit, but with a dash before each there are 32
    // pieces, which forces the join form. The check covers only the start of the listing, where
    // the first literal is appended like any other piece.
    for (int i = 0; i < 16; ++i) mixed += fmt::format("-{{a{}}}", i);
    EXPECT_THAT(expr_listing(mixed + "'"), ::testing::StartsWith("LOAD_CONST ''\nLOAD_ATTR join method\n"
                                                                 "BUILD_LIST 0\nLOAD_CONST '-'\nLIST_APPEND 1\n"));
}

// A template is built from two tuples, the strings and then the interpolations. There is one more
// string than there are fields, with empty ones filling the gaps: t'{x}{y}' has three strings and
// two interpolations. For the "=" form the label goes into the preceding string, while the
// interpolation keeps the bare expression text.
TEST(ExprTString, TemplatesAndInterpolations) {
    // The operand of BUILD_INTERPOLATION follows a pattern across the rows. It starts at 2, a
    // specification adds 1, and a conversion adds four times the number that CONVERT_VALUE uses
    // for it. So !s gives 2 + 4 = 6, !r gives 2 + 8 = 10 and !a gives 2 + 12 = 14. The "=" form
    // obeys the same default as in f-strings: 10 when alone, but 3 with a specification.
    expect_listings({
        {"t'a{x}b'",
         "LOAD_CONST 'a'\nLOAD_CONST 'b'\nBUILD_TUPLE 2\nLOAD_NAME x\nLOAD_CONST 'x'\nBUILD_INTERPOLATION 2\n"
         "BUILD_TUPLE 1\nBUILD_TEMPLATE\n"},
        {"t'{x}'",
         "LOAD_CONST ''\nLOAD_CONST ''\nBUILD_TUPLE 2\nLOAD_NAME x\nLOAD_CONST 'x'\nBUILD_INTERPOLATION 2\n"
         "BUILD_TUPLE 1\nBUILD_TEMPLATE\n"},
        {"t'{x}{y}'",
         "LOAD_CONST ''\nLOAD_CONST ''\nLOAD_CONST ''\nBUILD_TUPLE 3\n"
         "LOAD_NAME x\nLOAD_CONST 'x'\nBUILD_INTERPOLATION 2\nLOAD_NAME y\nLOAD_CONST 'y'\nBUILD_INTERPOLATION 2\n"
         "BUILD_TUPLE 2\nBUILD_TEMPLATE\n"},
        {"t'{x=}'",
         "LOAD_CONST 'x='\nLOAD_CONST ''\nBUILD_TUPLE 2\nLOAD_NAME x\nLOAD_CONST 'x'\nBUILD_INTERPOLATION 10\n"
         "BUILD_TUPLE 1\nBUILD_TEMPLATE\n"},
        {"t'{x=:>5}'",
         "LOAD_CONST 'x='\nLOAD_CONST ''\nBUILD_TUPLE 2\nLOAD_NAME x\nLOAD_CONST 'x'\nLOAD_CONST '>5'\n"
         "BUILD_INTERPOLATION 3\nBUILD_TUPLE 1\nBUILD_TEMPLATE\n"},
        {"t'{x!s}{y!a}'",
         "LOAD_CONST ''\nLOAD_CONST ''\nLOAD_CONST ''\nBUILD_TUPLE 3\n"
         "LOAD_NAME x\nLOAD_CONST 'x'\nBUILD_INTERPOLATION 6\nLOAD_NAME y\nLOAD_CONST 'y'\nBUILD_INTERPOLATION 14\n"
         "BUILD_TUPLE 2\nBUILD_TEMPLATE\n"},
        // The text keeps the spaces after the brace, not those before the
        // conversion.
        {"t'{ x !r}'",
         "LOAD_CONST ''\nLOAD_CONST ''\nBUILD_TUPLE 2\nLOAD_NAME x\nLOAD_CONST ' x'\nBUILD_INTERPOLATION 10\n"
         "BUILD_TUPLE 1\nBUILD_TEMPLATE\n"},
        {"t'{x:{w}}'",
         "LOAD_CONST ''\nLOAD_CONST ''\nBUILD_TUPLE 2\nLOAD_NAME x\nLOAD_CONST 'x'\nLOAD_NAME w\nFORMAT_SIMPLE\n"
         "BUILD_INTERPOLATION 3\nBUILD_TUPLE 1\nBUILD_TEMPLATE\n"},
        {"t'a' t'{x}'",
         "LOAD_CONST 'a'\nLOAD_CONST ''\nBUILD_TUPLE 2\nLOAD_NAME x\nLOAD_CONST 'x'\nBUILD_INTERPOLATION 2\n"
         "BUILD_TUPLE 1\nBUILD_TEMPLATE\n"},
    });
}

}  // namespace
}  // namespace dz::codegen
