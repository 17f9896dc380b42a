// The shared source record: line starts, locations and line texts.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "compiler/parser/source.h"

using namespace dz::parser;

namespace {

std::vector<uint32_t> starts(std::string_view text) {
    LineStartIndex* idx = line_index_build(text);
    // Copied before the release, since the index may not be used afterwards.
    std::vector<uint32_t> out = idx->line_starts;
    line_index_release(idx);
    return out;
}

// CRLF counts as one line end, and a lone CR or LF as one each. In the last case the CR at 4 ends
// a line and the CRLF at 5 and 6 ends the next, giving starts 5 and 7.
TEST(SourceIndex, LineStarts) {
    EXPECT_EQ(starts(""), (std::vector<uint32_t>{0}));
    EXPECT_EQ(starts("a\r\nb"), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(starts("a\rb"), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(starts("a\n"), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(starts("a\n\nb\r\r\n"), (std::vector<uint32_t>{0, 2, 3, 5, 7}));
}

TEST(SourceIndex, Locations) {
    // The e-acute takes bytes 0 and 1, the first LF is at 4, the emoji takes bytes 7 to 10, x is
    // at 11 and the text is 13 bytes long.
    std::string text = "\xC3\xA9=1\nab\xF0\x9F\x98\x80x\n";
    LineStartIndex* idx = line_index_build(text);
    EXPECT_EQ(idx->kind, 1);
    auto loc = [&](uint32_t off, ColumnEncoding enc) {
        SourceLocation l = source_location_for_offset(*idx, off, text, enc);
        return std::to_string(l.line) + ":" + std::to_string(l.column);
    };
    EXPECT_EQ(loc(2, ColumnEncoding::Utf8Bytes), "1:3");
    EXPECT_EQ(loc(2, ColumnEncoding::Utf16), "1:2");
    EXPECT_EQ(loc(2, ColumnEncoding::Chars), "1:2");
    EXPECT_EQ(loc(4, ColumnEncoding::Chars), "1:4");  // on the LF: still line 1
    EXPECT_EQ(loc(5, ColumnEncoding::Chars), "2:1");
    // The emoji before x counts as two UTF-16 units but one character, hence column 5 here and 4
    // below.
    EXPECT_EQ(loc(11, ColumnEncoding::Utf16), "2:5");
    EXPECT_EQ(loc(11, ColumnEncoding::Chars), "2:4");
    EXPECT_EQ(offset_for_location(*idx, 2, 2, text), 6u);
    EXPECT_EQ(offset_for_location(*idx, 2, 100, text), 13u);  // past the line: its end, line end included
    EXPECT_EQ(offset_for_location(*idx, 3, 1, text), uint32_t(text.size()));
    EXPECT_EQ(offset_for_location(*idx, 9, 1, text), uint32_t(text.size()));
    line_index_release(idx);

    std::string bom = "\xEF\xBB\xBFx = 1\n";
    LineStartIndex* b = line_index_build(bom);
    // The three BOM bytes take up no column.
    EXPECT_EQ(char_location_for_offset(*b, 3, bom).column, 1u);
    line_index_release(b);
}

TEST(SourceIndex, LineText) {
    EXPECT_EQ(line_text_at("a\nbc\r\nd", 3), "bc\r\n");
    EXPECT_EQ(line_text_at("a\nbc\r\nd", 6), "d");
    EXPECT_EQ(line_text_at("\xEF\xBB\xBFx\n", 3), "x\n");
}

TEST(SourceIndexThread, IndexIsBuiltOnceUnderConcurrentFirstUse) {
    SharedSource* s = shared_source_new("f.py", "a\nb\nc\n");
    std::vector<std::thread> threads;
    std::vector<const LineStartIndex*> seen(8);
    for (int i = 0; i < 8; ++i) {
        // Retained before the thread starts, so each thread owns the reference it releases.
        shared_source_retain(s);
        threads.emplace_back([s, i, &seen] {
            // Each thread writes only its own element of the presized vector, so no lock is
            // needed.
            seen[size_t(i)] = shared_source_line_index(s).second;
            shared_source_release(s);
        });
    }
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->line_starts.size(), 4u);
    // The test's own reference goes last, as seen[0] is still read above.
    shared_source_release(s);
}

}  // namespace
