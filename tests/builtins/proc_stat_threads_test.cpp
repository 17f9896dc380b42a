// The thread count fork reads from /proc/self/stat: field 20, counted from
// the last ")" so that a command name holding spaces or parentheses cannot
// shift the fields.
#include <gtest/gtest.h>

#include <string>

#include "modules/posix/posix_internal.h"

namespace dz {
namespace {

// Fields 3..19 of a stat line, then the thread count and a few more.
std::string tail_with_threads(const std::string& threads) {
    return " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 " + threads + " 0 12345 678\n";
}

TEST(ProcStatThreads, CountsFieldsAfterTheLastParenthesis) {
    EXPECT_EQ(parse_proc_stat_threads("42 (diduzad)" + tail_with_threads("3")), 3);
    // A name with spaces and parentheses of its own (up to 15 bytes).
    EXPECT_EQ(parse_proc_stat_threads("42 (a) b 1 2 3 4 5)" + tail_with_threads("7")), 7);
    EXPECT_EQ(parse_proc_stat_threads("42 ( ) ) ) ) ) ))" + tail_with_threads("12")), 12);
}

TEST(ProcStatThreads, AnythingElseIsZero) {
    EXPECT_EQ(parse_proc_stat_threads(""), 0);
    EXPECT_EQ(parse_proc_stat_threads("42 no parenthesis at all"), 0);
    EXPECT_EQ(parse_proc_stat_threads("42 (x) S 1 2 3"), 0);        // too short
    EXPECT_EQ(parse_proc_stat_threads("42 (x)" + tail_with_threads("4x")), 0);  // not a number
    EXPECT_EQ(parse_proc_stat_threads("42 (x)" + tail_with_threads("-")), 0);
    EXPECT_EQ(parse_proc_stat_threads("42 (x)" + tail_with_threads("+5")), 5);
    EXPECT_EQ(parse_proc_stat_threads(std::string("42 (x)\0 S", 9)), 0);
}

}  // namespace
}  // namespace dz
