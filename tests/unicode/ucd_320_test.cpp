// The Unicode 3.2.0 view: its tables hold the 3.2.0 data, and nothing
// assigned later shows through.
#include <gtest/gtest.h>

#include <iterator>

#include "types/text/unicode/generated/ucd_320_tables.h"
#include "types/text/unicode/ucd.h"

namespace dz::ucd {
namespace {

TEST(Ucd320, TablesHaveTheSizesOfThe320Data) {
    EXPECT_EQ(std::size(tables::kCategory320), 1726u);
    size_t assigned = 0;
    for (const CodePointRange& r : tables::kAssigned320) assigned += r.last - r.first + 1;
    EXPECT_EQ(assigned, 234737u);  // 95,221 characters, private use and surrogates
}

TEST(Ucd320, AssignmentFollowsThe320Data) {
    struct Case {
        uint32_t cp;
        bool assigned;
    } cases[] = {
        {0x0041, true},   {0x0220, true},  {0x0221, false}, {0x0378, false}, {0xFDD0, false},
        {0xFFFE, false},  {0xD800, true},  {0xE000, true},  {0xF0000, true}, {0x10FFFD, true},
        {0x10FFFE, false}, {0x1F600, false}, {0x2A6D6, true}, {0x2A6D7, false}, {0xE0001, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_assigned_in_3_2_0(c.cp), c.assigned) << std::hex << c.cp;
}

TEST(Ucd320, LaterCharactersAreUnknownToTheView) {
    // U+0221 and U+A620 came after 3.2.0: no category, bidi class, width,
    // combining class or value in the view.
    for (uint32_t cp : {0x0221u, 0xA620u, 0x1F600u}) {
        EXPECT_EQ(ucd_category(cp, UcdView::V3_2_0), GeneralCategory::Cn);
        EXPECT_FALSE(ucd_bidirectional(cp, UcdView::V3_2_0).has_value());
        EXPECT_EQ(ucd_east_asian_width(cp, UcdView::V3_2_0), EastAsianWidth::N);
        EXPECT_FALSE(numeric_value_of(cp, UcdView::V3_2_0).has_value());
    }
    EXPECT_EQ(ucd_combining(0x1DC0, UcdView::V3_2_0), 0);  // combining mark of 4.1
    EXPECT_EQ(ucd_combining(0x1DC0, UcdView::Current), 230);
    EXPECT_EQ(ucd_east_asian_width(0x3000, UcdView::V3_2_0), EastAsianWidth::F);
}

}  // namespace
}  // namespace dz::ucd
