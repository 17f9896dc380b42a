// Source lines of traceback entries: read only from regular files, without
// blocking, with the line length capped; and the display cut of long lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vm/exceptions/display.h"

namespace dz {
namespace {

// The process id keeps test runs at the same time apart, and the tag keeps the tests of one run
// apart. The name is appended directly, as TempDir() ends with a separator.
std::string temp_path(const char* tag) {
    return std::string(::testing::TempDir()) + "dz_display_" + tag + "_" + std::to_string(::getpid());
}

// Binary mode keeps "\r\n" as written, and an existing file is replaced. A failed ASSERT leaves
// only this helper, not the test that called it.
void write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(DisplaySource, LinesOfARegularFile) {
    std::string path = temp_path("lines");
    // Covers a CRLF ending, kept leading blanks and a last line without a newline. Line numbers
    // start at 1, so 0 is as empty as a number past the end.
    write_file(path, "first\r\n  second\nthird");
    EXPECT_EQ(read_source_line(path, 1), "first");
    EXPECT_EQ(read_source_line(path, 2), "  second");
    EXPECT_EQ(read_source_line(path, 3), "third");
    EXPECT_EQ(read_source_line(path, 4), "");
    EXPECT_EQ(read_source_line(path, 0), "");
    // The same path gets new content, so an answer remembered from the old file would be "
    // second".
    write_file(path, "ok\n\xff\xfe bad\n");
    EXPECT_EQ(read_source_line(path, 2), "") << "a line that is not UTF-8 shows nothing";
    std::remove(path.c_str());
}

TEST(DisplaySource, NonRegularFilesAreNotRead) {
    // A FIFO without a writer would block a plain read; a device never ends.
    std::string fifo = temp_path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_source_line(fifo, 1), "");
    std::remove(fifo.c_str());
    EXPECT_EQ(read_source_line("/dev/zero", 1), "");
    EXPECT_EQ(read_source_line("/", 1), "");
    EXPECT_EQ(read_source_line("<stdin>", 1), "");
}

TEST(DisplaySource, LongLinesAreCapped) {
    std::string path = temp_path("long");
    std::string huge(1 << 20, 'x');
    write_file(path, "a\n" + huge + "\nb\n");
    std::string line = read_source_line(path, 2);
    EXPECT_LE(line.size(), 4096u);
    EXPECT_EQ(line, std::string(line.size(), 'x'));
    EXPECT_EQ(read_source_line(path, 3), "b");
    // A cap falling inside a multi-byte character cuts before it.
    std::string accents;
    // 3000 characters of two bytes make 6000 bytes, above the limit of 4096, so an odd length
    // would mean half a character at the end.
    for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";
    write_file(path, accents + "\n");
    line = read_source_line(path, 1);
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.size() % 2, 0u);
    std::remove(path.c_str());
}

TEST(DisplaySource, DisplayCutAt200Characters) {
    EXPECT_EQ(truncate_display_line(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(truncate_display_line(std::string(300, 'a')), std::string(200, 'a') + "\xe2\x80\xa6");
    std::string accents;
    // 201 characters but 402 bytes: the cut counts characters, so 400 bytes stay and the
    // three-byte ellipsis follows.
    for (int i = 0; i < 201; ++i) accents += "\xc3\xa9";
    EXPECT_EQ(truncate_display_line(accents), accents.substr(0, 400) + "\xe2\x80\xa6");
}

// An insertion, deletion or substitution costs 2 and a change of case only 1. "kitten" to
// "sitting" takes two substitutions and one insertion, hence 6.
TEST(DisplaySource, EditDistance) {
    struct Case {
        const char* a;
        const char* b;
        size_t want;
    } cases[] = {
        {"append", "appnd", 2}, {"Name", "name", 1}, {"abc", "abc", 0}, {"", "ab", 4}, {"kitten", "sitting", 6},
    };
    for (const Case& c : cases) EXPECT_EQ(levenshtein_distance(c.a, c.b, 100), c.want) << c.a << " " << c.b;
    // The full cost would be 8 * 2 = 16. Past the limit of 3 the function reports just 4, not the
    // true distance.
    EXPECT_EQ(levenshtein_distance("aaaaaaaa", "bbbbbbbb", 3), 4u) << "beyond the limit: limit + 1";
}

}  // namespace
}  // namespace dz
