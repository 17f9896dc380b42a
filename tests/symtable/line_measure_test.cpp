// Docstring line measures: only U+0020 counts as a space.
#include <gtest/gtest.h>

#include "compiler/symtable/codegen_support.h"

namespace dz {
namespace {

// Checks two measures of a docstring line: whether it holds anything but spaces, and how many
// spaces it starts with. Tabs and carriage returns count as content, so " \t x" has one leading
// space.
TEST(DocstringLineMeasures, SpacesOnly) {
    struct Case {
        const char* line;
        bool non_space;
        uint32_t leading;
    };
    for (const Case& c : {Case{"", false, 0}, Case{"    ", false, 4}, Case{"  x", true, 2}, Case{"x", true, 0},
                          Case{"  x  ", true, 2}, Case{"\t", true, 0}, Case{" \t x", true, 1}, Case{"\r", true, 0}}) {
        EXPECT_EQ(line_has_non_space(c.line), c.non_space) << '"' << c.line << '"';
        EXPECT_EQ(leading_space_count(c.line), c.leading) << '"' << c.line << '"';
    }
}

}  // namespace
}  // namespace dz
