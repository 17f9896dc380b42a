// The format-string and field-name parsers behind str.format, as the
// _string module's formatter_parser and formatter_field_name_split read
// them: the segments and paths themselves, which str.format never shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "types/text/str_format_method.h"

namespace dz {
namespace {

// One segment as text: L<literal> or F<field>|<conversion or ->|<spec>.
std::string show(const FormatSegment& s) {
    if (s.literal) return "L" + s.field_text;
    std::string conv = s.conversion ? std::string(1, char(*s.conversion)) : "-";
    return "F" + s.field_text + "|" + conv + "|" + s.spec_text;
}

std::vector<std::string> segments(std::string_view text) {
    std::vector<FormatSegment> out;
    auto err = parse_format_string(text, out);
    EXPECT_FALSE(err) << text;
    std::vector<std::string> r;
    for (const FormatSegment& s : out) r.push_back(show(s));
    return r;
}

TEST(FormatStringParse, SegmentsKeepFieldNameConversionAndSpecApart) {
    using V = std::vector<std::string>;
    EXPECT_EQ(segments(""), V{});
    EXPECT_EQ(segments("a{{b}}c"), (V{"La{b}c"}));
    EXPECT_EQ(segments("a{0!r:>3}b"), (V{"La", "F0|r|>3", "Lb"}));
    EXPECT_EQ(segments("{}{x.y[1]}"), (V{"F|-|", "Fx.y[1]|-|"}));
    // A ':' inside brackets belongs to the name; later ':' to the spec.
    EXPECT_EQ(segments("{a[x:y]:z:w}"), (V{"Fa[x:y]|-|z:w"}));
    // '!' after the first ':' is spec text, not a conversion.
    EXPECT_EQ(segments("{0:!r}"), (V{"F0|-|!r"}));
    // One level of nested fields stays in the spec, unparsed.
    EXPECT_EQ(segments("{0:{1}>{2}}"), (V{"F0|-|{1}>{2}"}));
    // A literal before a brace ends there; doubled braces split nothing.
    EXPECT_EQ(segments("x{0}}}y"), (V{"Lx", "F0|-|", "L}y"}));
}

TEST(FormatStringParse, SyntaxErrorsByKind) {
    struct Case {
        const char* text;
        FormatSyntaxError kind;
    };
    const Case cases[] = {
        {"a}b", FormatSyntaxError::LoneClose},      {"ab{", FormatSyntaxError::LoneOpen},
        {"{0", FormatSyntaxError::UnclosedField},   {"{:{:{}}}", FormatSyntaxError::NestedOpen},
        {"{0!}", FormatSyntaxError::BadConversion}, {"{0!rs}", FormatSyntaxError::BadConversion},
        {"{0:[x}", FormatSyntaxError::UnclosedBracket},
        {"{0{1}}", FormatSyntaxError::OpenInName},     {"{a{b}c}", FormatSyntaxError::OpenInName},
    };
    for (const Case& c : cases) {
        std::vector<FormatSegment> out;
        auto err = parse_format_string(c.text, out);
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(*err, c.kind) << c.text;
    }
}

TEST(FieldPathParse, HeadsAndSteps) {
    FieldPath p;
    ASSERT_FALSE(parse_field_path("+12.attr[3][key]", p));
    EXPECT_EQ(p.head, FieldHead::Positional);
    EXPECT_EQ(p.index, 12u);
    ASSERT_EQ(p.steps.size(), 3u);
    EXPECT_EQ(p.steps[0].kind, FieldStep::Attribute);
    EXPECT_EQ(p.steps[0].text, "attr");
    EXPECT_EQ(p.steps[1].kind, FieldStep::ItemIndex);
    EXPECT_EQ(p.steps[1].index, 3u);
    EXPECT_EQ(p.steps[2].kind, FieldStep::ItemKey);
    EXPECT_EQ(p.steps[2].text, "key");

    FieldPath named;
    ASSERT_FALSE(parse_field_path("-1[99999999999]", named));
    EXPECT_EQ(named.head, FieldHead::Named);
    EXPECT_EQ(named.name, "-1");
    ASSERT_EQ(named.steps.size(), 1u);
    EXPECT_EQ(named.steps[0].kind, FieldStep::ItemKey);  // too large for an index: a key

    FieldPath implicit;
    ASSERT_FALSE(parse_field_path("[0]", implicit));
    EXPECT_EQ(implicit.head, FieldHead::Implicit);

    struct Case {
        const char* text;
        FormatSyntaxError kind;
    };
    const Case bad[] = {
        {"2147483648", FormatSyntaxError::IndexTooLarge}, {"99999999999", FormatSyntaxError::IndexTooLarge},
        {"0.", FormatSyntaxError::EmptyStep},             {"0[]", FormatSyntaxError::EmptyStep},
        {"0[1", FormatSyntaxError::UnclosedBracket},      {"0[1]x", FormatSyntaxError::BadAfterBracket},
    };
    for (const Case& c : bad) {
        FieldPath q;
        auto err = parse_field_path(c.text, q);
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(*err, c.kind) << c.text;
    }
    FieldPath edge;
    ASSERT_FALSE(parse_field_path("2147483647", edge));
    EXPECT_EQ(edge.index, 2147483647u);
}

}  // namespace
}  // namespace dz
