// String values handed to the compiler keep lone surrogates.
#include <gtest/gtest.h>

#include "compiler/parser/compiler_strings.h"
#include "compiler/parser/parser.h"

using namespace dz::parser;
using namespace dz::ast;

namespace {

const Expr& only_expr(const Parsed& p) { return *p.syntax.module.body[0].expr.value; }

TEST(CompilerStrings, SurrogatesAreRecoveredFromTheSource) {
    struct Case {
        const char* src;
        const char* want;
    } cases[] = {
        {"'\\ud800'", "\xED\xA0\x80"},
        {"'\xEF\xBF\xBD\\udc80'", "\xEF\xBF\xBD\xED\xB2\x80"},
        {"'a' '\\ud800'", "a\xED\xA0\x80"},
        {"'a' 'b\\n'", "ab\n"},
        {"'''\\U0000dfff\\N{BULLET}'''", "\xED\xBF\xBF\xE2\x80\xA2"},
    };
    for (const auto& c : cases) {
        Parsed p = parse_unchecked(c.src, {});
        ASSERT_TRUE(p.errors.empty()) << c.src;
        EXPECT_EQ(string_value_for_compiler(c.src, only_expr(p).string_literal.value), c.want) << c.src;
    }
}

TEST(CompilerStrings, InterpolatedLiteralElement) {
    std::string src = "f'{{\\udfff{x}'";
    Parsed p = parse_unchecked(src, {});
    ASSERT_TRUE(p.errors.empty());
    const FString& f = only_expr(p).fstring.value.parts()[0].fstring;
    ASSERT_EQ(f.elements.size(), 2u);
    EXPECT_EQ(f.elements[0].literal.value, "{\xEF\xBF\xBD");
    EXPECT_EQ(literal_element_text_for_compiler(src, f.elements[0].literal, f.flags.to_any()), "{\xED\xBF\xBF");
}

TEST(CompilerStrings, DebugTextDropsComments) {
    std::string src = "f'''{x # note\n=}''' + f'{\"#\" =}'";
    Parsed p = parse_unchecked(src, {});
    ASSERT_TRUE(p.errors.empty());
    const auto& sum = only_expr(p).bin_op;
    const InterpolatedElement& a = sum.left->fstring.value.parts()[0].fstring.elements[0].interpolation;
    ASSERT_TRUE(a.debug_text.has_value());
    auto [text, range] = debug_text_for_compiler(src, *a.debug_text, a.expression->range());
    EXPECT_EQ(text, "x \n=");
    EXPECT_EQ(range, (TextRange{5, 15}));
    const InterpolatedElement& b = sum.right->fstring.value.parts()[0].fstring.elements[0].interpolation;
    EXPECT_EQ(debug_text_for_compiler(src, *b.debug_text, b.expression->range()).first, "\"#\" =");
    EXPECT_EQ(strip_comments("a # c\r\nb '#' \"\"\"#\"\"\""), "a \r\nb '#' \"\"\"#\"\"\"");
}

TEST(CompilerStrings, DefinitionKeywordRange) {
    std::string src = "@dec\n@other(1)\nasync def f(): pass\n";
    Parsed p = parse_unchecked(src, {});
    ASSERT_TRUE(p.errors.empty());
    const auto& f = p.syntax.module.body[0].function_def;
    EXPECT_EQ(f.range.start, 0u);
    EXPECT_EQ(definition_keyword_range(src, f.range, f.decorator_list, "async def ").start, 15u);
}

}  // namespace
