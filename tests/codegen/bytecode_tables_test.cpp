/*
 * Checks the writers and readers of two bytecode side tables, one for source locations and one for
 * exception handlers, against exact byte strings. The writers append to a string, which is then
 * compared or handed to the matching decoder. Location runs also share a running line passed by
 * reference, which must be carried from call to call because lines are stored as differences from
 * it. Damaged input must give a fallback or an early stop, not a failure.
 */
#include <gtest/gtest.h>

#include "compiler/codegen/bytecode/exception_table.h"
#include "compiler/codegen/bytecode/location_table.h"

namespace dz {
namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(char(x));
    return s;
}

// Arguments run start then end, while TableLocation is filled with both lines before both columns,
// so the middle two are swapped.
TableLocation loc(int32_t line, int32_t col, int32_t end_line, int32_t end_col) {
    return TableLocation{line, end_line, col, end_col};
}

struct RunCase {
    const char* what;
    TableLocation loc;
    uint32_t units;
    int32_t running_before;
    bool columns;
    std::string expected;
    int32_t running_after;
};

TEST(LocationTable, WriterEntries) {
    // A first byte is 0x80, plus a form code shifted left by 3, plus units minus 1. So 0x81 is
    // form 0 over 2 units, and its payload 0x46 holds column 4 and width 6. Signed line
    // differences are doubled with the sign in the low bit: 200 - 7 = 193 becomes 386, split into
    // six-bit groups as 0x42, 0x06.
    const RunCase cases[] = {
        {"short form", loc(7, 4, 7, 10), 2, 7, true, bytes({0x81, 0x46}), 7},
        {"column 80 needs the one-line form", loc(7, 80, 7, 83), 1, 7, true, bytes({0xD0, 80, 83}), 7},
        {"end column before column", loc(7, 5, 7, 3), 1, 7, true, bytes({0xD0, 5, 3}), 7},
        {"one-line form two lines down", loc(9, 0, 9, 4), 1, 7, true, bytes({0xE0, 0, 4}), 9},
        {"20 units: 8 + 8 + 4, delta on the first only", loc(9, 0, 9, 4), 20, 7, true,
         bytes({0xE7, 0, 4, 0x87, 0x04, 0x83, 0x04}), 9},
        {"no columns, end line two lines later", loc(7, -1, 9, -1), 1, 7, true, bytes({0xF0, 0, 2, 0, 0}), 7},
        {"long form, far line", loc(200, 3, 200, 5), 1, 7, true, bytes({0xF0, 0x42, 0x06, 0, 4, 6}), 200},
        {"long form, line before", loc(5, 0, 5, 2), 1, 7, true, bytes({0xF0, 0x05, 0, 1, 3}), 5},
        {"multi-line range", loc(7, 2, 8, 1), 1, 7, true, bytes({0xF0, 0, 1, 3, 2}), 7},
        {"columns absent on one line", loc(8, -1, 8, -1), 3, 7, true, bytes({0xEA, 0x02}), 8},
        {"column switch off", loc(9, 0, 9, 4), 2, 7, false, bytes({0xE9, 0x04}), 9},
        {"no location", TableLocation::none(), 10, 7, false, bytes({0xFF, 0xF9}), 7},
        {"empty run", loc(9, 0, 9, 4), 0, 7, true, "", 7},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string t;
        int32_t running = c.running_before;
        write_location_run(t, c.loc, c.units, running, c.columns);
        EXPECT_EQ(t, c.expected);
        // The running line moves to a located run's start line, not its end line; an empty run or
        // one without a location leaves it alone.
        EXPECT_EQ(running, c.running_after);
    }
}

TEST(LocationTable, DecodesWhatWasWritten) {
    std::string t;
    int32_t running = 3;
    write_location_run(t, loc(3, 0, 3, 5), 2, running, true);      // units 0-1
    write_location_run(t, TableLocation::none(), 1, running, true);  // unit 2
    write_location_run(t, loc(4, -1, 4, -1), 1, running, true);     // unit 3
    write_location_run(t, loc(6, 4, 7, 1), 1, running, true);       // unit 4
    write_location_run(t, loc(2, 100, 2, 140), 9, running, true);   // units 5-13
    std::vector<uint8_t> located;
    std::vector<CodeLocation> got = decode_location_table(t, 3, 14, &located);
    // Decoded columns count from 1, so written 0 and 5 come back as 1 and 6. Absent columns read
    // as 1, so the located flags are needed to tell unit 2 from a unit that merely lacks columns.
    std::vector<CodeLocation> want = {
        {3, 1, 3, 6}, {3, 1, 3, 6}, {3, 1, 3, 1}, {4, 1, 4, 1}, {6, 5, 7, 2},
    };
    for (int i = 0; i < 9; ++i) want.push_back({2, 101, 2, 141});
    EXPECT_EQ(got, want);
    EXPECT_EQ(located, (std::vector<uint8_t>{1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(LocationTable, ReaderNeverFails) {
    // Empty table: every unit at the first line (at least 1).
    EXPECT_EQ(decode_location_table("", 0, 3), (std::vector<CodeLocation>(3, CodeLocation{1, 1, 1, 1})));
    // A table shorter than the code: the rest from the first line.
    std::vector<CodeLocation> got = decode_location_table(bytes({0x80, 0x12}), 5, 3);
    EXPECT_EQ(got, (std::vector<CodeLocation>{{5, 2, 5, 4}, {5, 1, 5, 1}, {5, 1, 5, 1}}));
    // A byte without bit 7 ends decoding; a cut-short payload reads as 0.
    got = decode_location_table(bytes({0x80, 0x12, 0x12, 0x80}), 5, 2);
    EXPECT_EQ(got[1], (CodeLocation{5, 1, 5, 1}));
    got = decode_location_table(bytes({0xD0}), 5, 1);
    EXPECT_EQ(got[0], (CodeLocation{5, 1, 5, 1}));
    // More entries than units: decoding stops at n.
    EXPECT_EQ(decode_location_table(bytes({0x87, 0x01}), 1, 2).size(), 2u);
}

TEST(ExceptionTable, VarintsAndEntries) {
    std::string t;
    // Six bits go in each byte, highest group first, with 0x40 on all but the last: 100 = 1 * 64 +
    // 36 gives 0xC1, 0x24 once 0x80 marks the first byte.
    write_exception_varint(t, 100, 0x80);
    EXPECT_EQ(t, bytes({0xC1, 0x24}));
    t.clear();
    write_exception_varint(t, 63, 0);
    write_exception_varint(t, 64, 0);
    write_exception_varint(t, 1u << 18, 0x80);
    EXPECT_EQ(t, bytes({0x3F, 0x41, 0x00, 0xC1, 0x40, 0x40, 0x00}));
    t.clear();
    write_exception_varint(t, 1u << 24, 0x80);
    EXPECT_EQ(t, bytes({0xC1, 0x40, 0x40, 0x40, 0x00}));

    t.clear();
    write_exception_entry(t, 1u << 24, 5, 1u << 29, 3);
    std::vector<ExceptionTableEntry> e = decode_exception_table(t);
    ASSERT_EQ(e.size(), 1u);
    // The written 3 packs depth 1 and the lasti flag as 1 * 2 + 1, and the length 5 comes back as
    // an end offset.
    EXPECT_EQ(e[0], (ExceptionTableEntry{1u << 24, (1u << 24) + 5, 1u << 29, 1, 1}));
}

TEST(ExceptionTable, RunsPerHandler) {
    // Offsets: 0 (none), 1-2 and 3 (handler at 10, depth 1), 4 (handler at
    // 20, depth 2, lasti), 5 (none), 6 (first handler again).
    std::vector<ExceptionCover> covers = {
        {1, -1, -1, 0, false}, {2, 10, 7, 1, false}, {1, 10, 7, 1, false}, {1, 20, 9, 2, true},
        {1, -1, -1, 0, false}, {3, 10, 7, 1, false},
    };
    std::string t;
    write_exception_table(t, covers);
    // Adjacent covers with the same handler merge into 2 + 1 = 3 units, while the run at 6 stays
    // separate. The stored depth is the handler depth less 1, and less 1 more with lasti: 2 - 1 -
    // 1 = 0, which packs to 1.
    EXPECT_EQ(t, bytes({0x81, 0x03, 0x0A, 0x00, 0x84, 0x01, 0x14, 0x01, 0x86, 0x03, 0x0A, 0x00}));
    // Each value here is below 64 and fills one byte, so entries are four bytes long and start
    // marks fall on multiples of 4.
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ((uint8_t(t[i]) & 0x80) != 0, i % 4 == 0) << i;
    std::vector<ExceptionTableEntry> e = decode_exception_table(t);
    std::vector<ExceptionTableEntry> want = {{1, 4, 10, 0, 0}, {4, 5, 20, 0, 1}, {6, 9, 10, 0, 0}};
    EXPECT_EQ(e, want);
    // Handler depth 2 without the flag writes depth_lasti 2.
    t.clear();
    write_exception_table(t, {{1, 4, 0, 2, false}});
    EXPECT_EQ(t, bytes({0x80, 0x01, 0x04, 0x02}));
}

TEST(ExceptionTable, ReaderStopsAtMalformedData) {
    // Second entry lacks its start mark; third is cut short.
    EXPECT_EQ(decode_exception_table(bytes({0x81, 0x01, 0x02, 0x02, 0x01})).size(), 1u);
    EXPECT_EQ(decode_exception_table(bytes({0x81, 0x01, 0x02})).size(), 0u);
    EXPECT_TRUE(decode_exception_table("").empty());
}

}  // namespace
}  // namespace dz
