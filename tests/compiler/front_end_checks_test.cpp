// The small services the driver shares with the diagnostics layer.
#include <gtest/gtest.h>

#include "compiler/driver/front_end_checks.h"

namespace dz {
namespace {

TEST(FrontEndChecks, TrimAndBlankSource) {
    EXPECT_EQ(trim_ascii_whitespace("\t\x0bx \r\n"), "\x0bx");  // vertical tab is kept
    EXPECT_EQ(trim_ascii_whitespace("   "), "");
    EXPECT_EQ(trim_ascii_whitespace("\xC2\xA0x"), "\xC2\xA0x");  // no-break space is kept
    struct Case { const char* src; bool blank; };
    const Case cases[] = {
        {"", true}, {"\n\n", true}, {"  # c\r\n\t\n", true}, {"# c\nx\n", false}, {"\x0b\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_blank_or_comment_source(c.src), c.blank) << c.src;
}

struct Parsed {
    parser::SharedSource* source;
    parser::ParseResult result;
    explicit Parsed(const char* text)
        : source(parser::shared_source_new("<s>", text)),
          result(parser::parse_source(source->text, parser::ParseOptions{parser::Mode::Module, 3, 10})) {}
    ~Parsed() { parser::shared_source_release(source); }
};

TEST(FrontEndChecks, SingleStatement) {
    struct Case {
        const char* src;
        const char* msg;  // null: accepted
        uint32_t line, column;
    };
    const Case cases[] = {
        {"x = 1; y = 2", nullptr, 0, 0},
        {"x = 1\ny = 2\n", "multiple statements found while compiling a single statement", 1, 6},
        {"\xC3\xA9 = 1\ny = 2\n", "multiple statements found while compiling a single statement", 1, 6},
        {"if x: pass", "invalid syntax", 1, 1},
        {"if x: pass\n", nullptr, 0, 0},
        {"if x:\n    pass\n", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Parsed p(c.src);
        ASSERT_TRUE(p.result.ok());
        std::optional<LocatedSyntaxError> e = check_single_statement(p.result.parsed.syntax.module.body, p.source);
        ASSERT_EQ(e.has_value(), c.msg != nullptr);
        if (!e) continue;
        EXPECT_EQ(e->error.text, c.msg);
        EXPECT_EQ(e->start, (SourcePosition{c.line, c.column}));
        EXPECT_EQ(e->filename, "<s>");
    }
}

TEST(FrontEndChecks, KeptParseErrorLocations) {
    // An empty range is one column wide; a range ending at a line start ends
    // after the last byte of the line before.
    Parsed p("a = (\n\xC3\xA9 + \n");
    auto [s, e] = error_range_location(p.source, 8, 8);
    EXPECT_EQ(s, (SourcePosition{2, 2}));
    EXPECT_EQ(e, (SourcePosition{2, 3}));
    std::tie(s, e) = error_range_location(p.source, 4, 6);
    EXPECT_EQ(s, (SourcePosition{1, 5}));
    EXPECT_EQ(e, (SourcePosition{1, 7}));
    // Offsets inside a character or past the end are pulled back.
    EXPECT_EQ(source_offset_location(p.source, 7), (SourcePosition{2, 1}));
    EXPECT_EQ(source_offset_location(p.source, 999), (SourcePosition{3, 1}));
}

}  // namespace
}  // namespace dz
