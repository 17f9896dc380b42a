// Deeply nested input parses (or fails cleanly) without exhausting the
// native stack, and the resulting trees can be dumped, copied and freed.
#include <gtest/gtest.h>

#include <string>

#include "compiler/parser/dump.h"
#include "compiler/parser/parser.h"

using namespace dz::parser;

namespace {

std::string repeat(std::string_view s, int n) {
    std::string out;
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ParseDeep, LongOperatorChain) {
    std::string src = "1" + repeat("+1", 200000);
    Parsed p = parse_unchecked(src, {});
    EXPECT_TRUE(p.errors.empty());
    dz::ast::Mod copy = p.syntax;
    EXPECT_EQ(dump_mod(copy).size(), dump_mod(p.syntax).size());
}

TEST(ParseDeep, NestedShapes) {
    const int n = 2500;
    struct Case {
        std::string src;
        bool ok;
    } cases[] = {
        {repeat("-", n) + "1", true},
        {repeat("not ", n) + "x", true},
        {repeat("(", n) + "x" + repeat(")", n), true},
        {repeat("[", n) + repeat("]", n), true},
        {repeat("{", n) + repeat("}", n), true},
        {repeat("f(", n) + repeat(")", n), true},
        {"x" + repeat("[0]", n), true},
        {repeat("lambda: ", n) + "0", true},
        {repeat("a if b else ", n) + "c", true},
        {repeat("2 ** ", n) + "2", true},
        {repeat("await ", n) + "x", false},
        {repeat("*", n) + "x", false},
        {repeat("(", n), false},
        {repeat("[", n) + "1", false},
        {"x = " + repeat("(", n) + "y", false},
        {repeat("[", n) + "a" + repeat("]", n) + " = 1", true},
        {"del " + repeat("(", n) + "a" + repeat(",)", n), true},
        {"match x:\n case " + repeat("[", n) + repeat("]", n) + ": pass\n", true},
        {"match x:\n case " + repeat("(", n) + "a" + repeat(")", n) + ": pass\n", true},
        {repeat("f'{", 2000) + "x" + repeat("}'", 2000), true},
        {"f'{x:" + repeat("{x:", 2000) + repeat("}", 2000) + "}'", true},
        {repeat("@d\n", n) + "def f(): pass\n", true},
    };
    for (const Case& c : cases) {
        Parsed p = parse_unchecked(c.src, {});
        EXPECT_EQ(p.errors.empty(), c.ok) << c.src.substr(0, 40) << " first error: "
                                          << (p.errors.empty() ? "" : p.errors[0].message());
        EXPECT_FALSE(dump_mod(p.syntax).empty());
    }
}

TEST(ParseDeep, NestingBeyondTheLimitFailsCleanly) {
    const char* msg = "Parser stack overflowed - Python source too complex to parse";
    for (std::string src : {repeat("(", 200000) + "x" + repeat(")", 200000), repeat("-", 200000) + "1",
                            repeat("async ", 200000), "match x:\n case " + repeat("[", 200000) + "]\n",
                            repeat("f'{", 5000) + "x" + repeat("}'", 5000), repeat("lambda: ", 100000) + "0"}) {
        Parsed p = parse_unchecked(src, {});
        bool found = false;
        for (const auto& e : p.errors) found = found || e.message() == msg;
        EXPECT_TRUE(found) << src.substr(0, 30);
    }
}

TEST(ParseDeep, DeeplyIndentedBlocks) {
    std::string src;
    const int n = 3000;
    for (int i = 0; i < n; ++i) src += std::string(size_t(i), ' ') + "if x:\n";
    src += std::string(size_t(n), ' ') + "pass\n";
    Parsed p = parse_unchecked(src, {});
    ASSERT_FALSE(p.errors.empty());
    EXPECT_EQ(p.errors[0].message(), "too many levels of indentation");
}

}  // namespace

namespace {

TEST(ParseDeep, NestedFormatSpecsCopyAndRelease) {
    // Format specifications nest through one another without an Expr in
    // between; build a chain far deeper than the parser accepts.
    using namespace dz::ast;
    Box<InterpolatedStringFormatSpec> spec;
    for (int i = 0; i < 200000; ++i) {
        auto outer = make_box<InterpolatedStringFormatSpec>();
        InterpolatedStringElement el;
        el.kind = InterpolatedStringElementKind::Interpolation;
        el.interpolation.format_spec = std::move(spec);
        outer->elements.push_back(std::move(el));
        spec = std::move(outer);
    }
    Box<InterpolatedStringFormatSpec> copy = spec;
    EXPECT_EQ(copy->elements.size(), 1u);
}

}  // namespace
