// Unsupported-syntax records depend on the target version only; they never
// make a parse fail.
#include <gtest/gtest.h>

#include "compiler/parser/parser.h"

using namespace dz::parser;

namespace {

// Joins the rendered records with " | ", each followed by the start offset of its range. The
// result is empty when nothing is unsupported, and a parse error fails the test separately.
std::string records(std::string_view src, uint8_t minor) {
    Parsed p = parse_unchecked(src, ParseOptions{Mode::Module, 3, minor});
    EXPECT_TRUE(p.errors.empty()) << src;
    std::string out;
    for (const auto& u : p.unsupported_syntax) {
        if (!out.empty()) out += " | ";
        out += u.render() + " @" + std::to_string(u.range.start);
    }
    return out;
}

// Pairs such as `match` at 9 and 10 pin the version where a record stops appearing. The
// parenthesized keyword name is the reverse case: removed syntax is reported for the later target
// 14. Offsets point at the offending part, not the statement: the type parameter default is
// reported at its "=", offset 8, and the reused quote at offset 5. For target 8 a dotted name with
// one call is an accepted decorator, while a subscript or a call on a call is recorded.
TEST(ParseUnsupportedSyntax, RecordsByTargetVersion) {
    struct Case {
        const char* src;
        uint8_t minor;
        const char* want;
    } cases[] = {
        {"match x:\n case 1: pass\n", 9, "Cannot use `match` statement (added in Python 3.10) @0"},
        {"match x:\n case 1: pass\n", 10, ""},
        {"(a := 1)", 7, "Cannot use named assignment expression (`:=`) (added in Python 3.8) @1"},
        {"type X = int", 11, "Cannot use `type` alias statement (added in Python 3.12) @0"},
        {"def f[T = int](): pass", 12,
         "Cannot set default type for a type parameter (added in Python 3.13) @8"},
        {"f((a)=1)", 14, "Cannot use parenthesized keyword argument name (removed in Python 3.8) @2"},
        {"t'{x}'", 13, "Cannot use t-strings (added in Python 3.14) @0"},
        {"try: a\nexcept A, B: pass", 13, "Multiple exception types must be parenthesized (added in Python 3.14) @14"},
        {"f'{a[\"b\"]}'", 11, ""},
        {"f\"{a[\"b\"]}\"", 11, "Cannot use f-string syntax: Cannot reuse outer quote character in f-strings (added in Python 3.12) @5"},
        {"f'{\"\\n\"}'", 11,
         "Cannot use f-string syntax: Cannot use an escape sequence (backslash) in f-strings (added in Python 3.12) @4"},
        {"f\"{\"\\n\"}\"", 12, ""},
        {"@a.b(1)\ndef f(): pass", 8, ""},
        {"@x[0].y\ndef f(): pass", 8, "Cannot use relaxed decorator expressions: subscript expression (added in Python 3.9) @1"},
        {"@f()()\ndef f(): pass", 8, "Cannot use relaxed decorator expressions (added in Python 3.9) @1"},
    };
    for (const auto& c : cases) EXPECT_EQ(records(c.src, c.minor), c.want) << c.src;
}

}  // namespace
