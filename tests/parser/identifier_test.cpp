// Identifiers: soft keywords, keywords as names, NFKC normalisation, sharing.
#include <gtest/gtest.h>

#include "compiler/parser/dump.h"
#include "compiler/parser/parser.h"

using namespace dz::parser;
using namespace dz::ast;

namespace {

TEST(ParseIdentifiers, NormalisedAndShared) {
    // U+FB01 (fi ligature) + "le" and full-width letters normalise to ASCII.
    Parsed p = parse_unchecked("\xEF\xAC\x81le = 1\n\xEF\xBD\x86\xEF\xBD\x8F\xEF\xBD\x8F = fo\xEF\xBD\x8F\n", {});
    ASSERT_TRUE(p.errors.empty());
    // The second line mixes forms: its target is three full-width letters, its value is ASCII fo
    // plus a full-width o. Both dump as foo, so spellings that normalise alike are one name.
    EXPECT_EQ(dump_mod(p.syntax), "(= file:S 1); (= foo:S foo)");

    // Eight letters against nine: the pair straddles the size up to which a name is stored inline.
    // The eight-letter target is inline and the nine-letter operands are not.
    Parsed q = parse_unchecked("abcdefgh = abcdefghi + abcdefghi\n", {});
    const auto& assign = q.syntax.module.body[0].assign;
    EXPECT_TRUE(assign.targets[0].name.id.is_inline());
    const auto& sum = assign.value->bin_op;
    EXPECT_FALSE(sum.left->name.id.is_inline());
    // Two uses of one long name in a parse point at a single stored text.
    EXPECT_TRUE(sum.left->name.id.shares_storage_with(sum.right->name.id));
}

TEST(ParseIdentifiers, KeywordsAndMissingNames) {
    Parsed p = parse_unchecked("def if(): pass\n", {});
    ASSERT_EQ(p.errors.size(), 1u);
    // The keyword at bytes 4 to 6 is reported, yet it is kept as the function's name, so the
    // definition stays in the tree.
    EXPECT_EQ(p.errors[0].range, (TextRange{4, 6}));
    EXPECT_EQ(p.syntax.module.body[0].function_def.name.id, "if");

    // A missing name is empty, sits at the end of the previous token and
    // consumes nothing.
    Parsed q = parse_unchecked("import a as +\n", {});
    Parsed r = parse_unchecked("x = a. + 1\n", {});
    // The plus still becomes the binary operator, which shows that the missing name took no token.
    // The dot ends at byte 6, so the empty name is 6..6 and the attribute ends there too.
    const auto& attr = r.syntax.module.body[0].assign.value->bin_op.left->attribute;
    EXPECT_TRUE(attr.attr.id.empty());
    EXPECT_EQ(attr.attr.range, (TextRange{6, 6}));
    EXPECT_EQ(attr.range, (TextRange{4, 6}));
    EXPECT_FALSE(q.errors.empty());
}

TEST(ParseIdentifiers, SoftKeywordsAsNames) {
    struct Case {
        const char* src;
        const char* want;
    } cases[] = {
        {"match = case = type = lazy = 1", "(= match:S case:S type:S lazy:S 1)"},
        {"def match(case, type): return lazy", "(def match (params case type) [(return lazy)])"},
        {"import match.case as type", "(import match.case as type)"},
        {"print(match, case=type)", "(call print match case=type)"},
    };
    for (const auto& c : cases) {
        Parsed p = parse_unchecked(c.src, {});
        EXPECT_TRUE(p.errors.empty()) << c.src;
        EXPECT_EQ(dump_mod(p.syntax), c.want);
    }
}

}  // namespace
