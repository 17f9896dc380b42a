// The findings behind the compile-time syntax warnings: number literals run
// into keywords, invalid escape sequences, control flow leaving `finally`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/parser/diagnostics/diagnostics.h"
#include "compiler/parser/parser.h"

namespace dz::diag {
namespace {

// Checks three passes that report findings through a callback: one over number literals, one over
// escape sequences and one over the statements of a parsed module. The first two take source text,
// and `collect` turns their findings into `Seen` records with line and column, which the tables
// compare. The `finally` pass needs a syntax tree, so its test parses each source first and
// converts the offsets itself. In all three the callback's result decides whether the pass goes
// on, and several tests rely on stopping early.
struct Seen {
    std::string message;
    uint32_t line, column;
};

template <class Scan>
std::vector<Seen> collect(std::string_view text, Scan scan, size_t stop_after = 100) {
    std::vector<Seen> out;
    // The callback returns true to go on and false to stop. The finding is stored before the size
    // is compared, so a limit of 1 keeps exactly the first one.
    scan(text, [&](const WarningFinding& f) {
        Position p = text_offset_position(text, f.offset);
        out.push_back({f.message, p.line, p.column});
        return out.size() < stop_after;
    });
    return out;
}

// Both wrappers keep the limit of 100 unless told otherwise, far more than a table row yields, so
// a surplus finding shows up as a wrong count.
std::vector<Seen> numbers(std::string_view text) { return collect(text, scan_number_literals); }
std::vector<Seen> escapes(std::string_view text, size_t stop_after = 100) {
    return collect(text, scan_invalid_escapes, stop_after);
}

TEST(DiagWarnings, NumberLiteralsRunIntoKeywords) {
    struct Case {
        const char* src;
        const char* message;  // null: no warning
        uint32_t line, column;
    };
    const Case cases[] = {
        {"x = 1if True else 2", "invalid decimal literal", 1, 5},
        {"x = 0x1for", "invalid hexadecimal literal", 1, 5},
        {"x = 0o7or 1", "invalid octal literal", 1, 5},
        {"x = 0b1and 1", "invalid binary literal", 1, 5},
        {"x = [1jif x else 2]", "invalid imaginary literal", 1, 6},
        {"x = 1.5e3in y", "invalid decimal literal", 1, 5},
        {"x = .5is y", "invalid decimal literal", 1, 5},
        {"x = 1ifx", "invalid decimal literal", 1, 5},  // a plain prefix test
        {"x = x1if y else z", nullptr, 0, 0},
        {"x = 1 if y else z", nullptr, 0, 0},
        {"x = '1if'  # 2if", nullptr, 0, 0},
        {"x = '''\n1if\n'''", nullptr, 0, 0},
        // A string of the same quote inside a replacement field does not end
        // the f-string.
        {"x = f\"{d[\"1if\"]}\"", nullptr, 0, 0},
        {"x = f'{\"a\" + '1or'}'", nullptr, 0, 0},
        // Line ends: LF, CR LF and a lone CR all count.
        {"a = 1\r\nb = 2\rc = 1if d else 2", "invalid decimal literal", 3, 5},
        {"# comment\rc = 1if d else 2", "invalid decimal literal", 2, 5},  // the CR ends the comment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        std::vector<Seen> seen = numbers(c.src);
        // Rows without a message expect no finding at all, and the loop must move on here because
        // `seen[0]` would not exist.
        if (!c.message) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        // ASSERT and not EXPECT: with the wrong count the function ends here, before `seen[0]` is
        // read from what may be an empty list.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].message, c.message);
        EXPECT_EQ(seen[0].line, c.line);
        EXPECT_EQ(seen[0].column, c.column);
    }
}

TEST(DiagWarnings, InvalidEscapeSequences) {
    struct Case {
        const char* src;
        const char* escape;  // the escape as written after the backslash; null: none
        uint32_t line, column;
        bool octal = false;
    };
    const Case cases[] = {
        {"x = '\\d'", "d", 1, 6},
        {"x = 1\ny = \"ab\\q\"", "q", 2, 8},
        {"x = '\\400'", "400", 1, 6, true},
        {"x = '\\377' + '\\40' + '\\0'", nullptr, 0, 0},
        {"x = b'\\N{EM DASH}'", "N", 1, 7},
        {"x = b'\\u1234'", "u", 1, 7},
        {"x = '\\N{EM DASH}\\u1234\\x41\\n\\\\'", nullptr, 0, 0},
        {"x = r'\\d' + rb'\\d' + Rf'\\d{x}'", nullptr, 0, 0},
        {"x = f'\\{x}'", "{", 1, 7},
        {"x = f'\\d{x}'", "d", 1, 7},
        {"x = f'{x:\\d}'", "d", 1, 10},
        {"x = t'\\d{x}'", nullptr, 0, 0},
        {"x = t'{\"\\d\"}'", "d", 1, 9},
        {"x = f'a' '\\d'", "d", 1, 11},
        {"x = '\\\xC3\xA9'", "\xC3\xA9", 1, 6},
        // Sources that do not parse are scanned as text.
        {"x = '\\d' +", "d", 1, 6},
        {"x = f'{\"\\d\"}' +", "d", 1, 9},
        {"x = f'{y:\\d}' +", "d", 1, 10},
        {"x = rb'\\d' + br'\\d' +", nullptr, 0, 0},
        {"x = '\\d'\r\ny = '\\q' +", "d", 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        // Stops after the first finding, so the row with a bad escape on each of its two lines
        // still yields one result, the earlier.
        std::vector<Seen> seen = escapes(c.src, 1);
        if (!c.escape) {
            // The streamed text is evaluated only when the expectation fails, and then the list
            // has at least one element to read.
            EXPECT_TRUE(seen.empty()) << seen[0].message;
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        const std::string e = c.escape;
        // Rebuilds the full warning around the escape. For `d` it names "\d" and suggests "\\d";
        // the octal form differs only by the word "octal".
        const std::string expected =
            c.octal ? "\"\\" + e +
                          "\" is an invalid octal escape sequence. Such sequences will not work in the "
                          "future. Did you mean \"\\\\" +
                          e + "\"? A raw string is also an option."
                    : "\"\\" + e +
                          "\" is an invalid escape sequence. Such sequences will not work in the future. "
                          "Did you mean \"\\\\" +
                          e + "\"? A raw string is also an option.";
        EXPECT_EQ(seen[0].message, expected);
        EXPECT_EQ(seen[0].line, c.line);
        EXPECT_EQ(seen[0].column, c.column);
    }
}

TEST(DiagWarnings, EscapeErrorFormAndCounts) {
    std::optional<WarningFinding> first;
    scan_invalid_escapes("x = '\\d'", [&](const WarningFinding& f) {
        first = f;
        return false;
    });
    // Both the finding and its second wording are optional, so both must be present before they
    // are dereferenced. That wording drops the sentence about the future and keeps the suggestion.
    ASSERT_TRUE(first && first->error_message);
    EXPECT_EQ(*first->error_message,
              "\"\\d\" is an invalid escape sequence. Did you mean \"\\\\d\"? A raw string is also an option.");
    // Two literals warn twice; two escapes in one literal warn once.
    EXPECT_EQ(escapes("x = '\\d'\ny = '\\q'").size(), 2u);
    EXPECT_EQ(escapes("x = '\\d\\q'").size(), 1u);
    // Stopping ends the pass.
    EXPECT_EQ(escapes("x = '\\d'\ny = '\\q'", 1).size(), 1u);
}

// A finding needs a jump that leaves the `finally` block. A `break` whose loop lies inside the
// block stays within it, and a `return` in a function defined there leaves only that function.
TEST(DiagWarnings, FinallyControlFlow) {
    struct Case {
        const char* src;
        std::vector<std::pair<std::string, uint32_t>> expected;  // message, line
    };
    const Case cases[] = {
        {"def f():\n    try:\n        pass\n    finally:\n        return\n", {{"'return' in a 'finally' block", 5}}},
        {"for x in y:\n    try:\n        pass\n    finally:\n        break\n", {{"'break' in a 'finally' block", 5}}},
        {"for x in y:\n    try:\n        pass\n    finally:\n        continue\n",
         {{"'continue' in a 'finally' block", 5}}},
        {"try:\n    pass\nfinally:\n    for x in y:\n        break\n", {}},
        {"try:\n    pass\nfinally:\n    def f(): return 1\n", {}},
        {"def f():\n    try:\n        pass\n    finally:\n        while c:\n            return\n", {}},
        {"def f():\n    try:\n        pass\n    finally:\n        try:\n            return\n        except:\n"
         "            pass\n",
         {{"'return' in a 'finally' block", 6}}},
        {"def f():\n    try:\n        pass\n    finally:\n        for x in y:\n            pass\n        else:\n"
         "            return\n",
         {{"'return' in a 'finally' block", 8}}},
        {"try:\n    pass\nfinally:\n    if a:\n        break\n    else:\n        continue\n",
         {{"'break' in a 'finally' block", 5}, {"'continue' in a 'finally' block", 7}}},
        {"return\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        parser::ParseResult r = parser::parse_source(c.src, parser::ParseOptions{parser::Mode::Module, 3, 10});
        // The walk reads the module body of the tree, so a row that fails to parse must end the
        // test here.
        ASSERT_TRUE(r.ok());
        std::vector<std::pair<std::string, uint32_t>> seen;
        check_finally_control_flow(r.parsed.syntax.module.body, [&](const WarningFinding& f) {
            seen.push_back({f.message, text_offset_position(c.src, f.offset).line});
            return true;
        });
        EXPECT_EQ(seen, c.expected);
    }
    // A stop after the first finding ends the walk.
    parser::ParseResult r = parser::parse_source("try:\n    pass\nfinally:\n    if a:\n        break\n    continue\n",
                                                 parser::ParseOptions{parser::Mode::Module, 3, 10});
    int calls = 0;
    check_finally_control_flow(r.parsed.syntax.module.body, [&](const WarningFinding&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

TEST(DiagWarnings, DeepTreesDoNotExhaustTheStack) {
    // `+` groups to the left, so the 200001 operators form a tree about that deep. The first bad
    // escape is at its very bottom and the last is the right operand at the top; finding both
    // shows that the pass covers the full depth.
    std::string src = "x = '\\d'";
    for (int i = 0; i < 200000; ++i) src += " + 'a'";
    src += " + '\\q'\n";
    EXPECT_EQ(escapes(src).size(), 2u);
}

}  // namespace
}  // namespace dz::diag
