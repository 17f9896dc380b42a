/*
 * Parses one assignment and compares its dump, which shows multiplication binding tighter than
 * addition.
 */
#include <gtest/gtest.h>
#include "compiler/parser/dump.h"
#include "compiler/parser/parser.h"
using namespace dz::parser;
TEST(ParserSmoke, Basic) {
    auto p = parse_unchecked("x = 1 + 2 * 3\n", {});
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(dump_mod(p.syntax), "(= x:S (+ 1 (* 2 3)))");
}
