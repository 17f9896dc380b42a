// Merging of lexical and parse errors, literal recovery, and parses running
// on several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compiler/parser/dump.h"
#include "compiler/parser/parser.h"

using namespace dz::parser;

namespace {

TEST(ParseErrorMerge, LexicalAndParseErrorsByOffset) {
    // Lexical error first, then a parse error.
    ParseResult a = parse_source("x = $\ny = (1 2)\n", {});
    // The assertion is fatal because the next lines read the error, which is there only when the
    // parse failed.
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error->error.kind, ParseErrorKind::Lexical);
    // The $ is byte 4 of the first line, ahead of the missing comma on the second, so it is the
    // error returned.
    EXPECT_EQ(a.error->range.start, 4u);
    // Parse error first, then a lexical error.
    ParseResult b = parse_source("y = (1 2)\nx = $\n", {});
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error->error.kind, ParseErrorKind::ExpectedToken);
    // Both at one offset: the lexical error only.
    Parsed c = parse_unchecked("x = 1 + $", {});
    ASSERT_FALSE(c.errors.empty());
    EXPECT_EQ(c.errors[0].error.kind, ParseErrorKind::Lexical);
    // The $ at byte 8 is also where the right operand is missing. The loop starts after the kept
    // lexical error and checks that no other error begins there.
    for (size_t i = 1; i < c.errors.size(); ++i) EXPECT_NE(c.errors[i].range.start, 8u);
}

TEST(ParseErrorMerge, RelexedTextReportsItsErrorsOnce) {
    // The unclosed parenthesis makes the lexer go back and read the line end again, so the string
    // on the next line can be scanned twice. Its error must still be counted once.
    Parsed p = parse_unchecked("def f(a,\n\"abc\n", {});
    size_t unclosed = 0;
    for (const auto& e : p.errors) unclosed += e.message() == "missing closing quote in string literal";
    EXPECT_EQ(unclosed, 1u);
}

TEST(ParseErrorMerge, InvalidLiteralsStillBuildTheirExpressions) {
    Parsed p = parse_unchecked("'abc\n", {});
    ASSERT_EQ(p.errors.size(), 1u);
    // The tree keeps the text up to the line end as if the quote had been closed.
    EXPECT_EQ(dump_mod(p.syntax), "'abc'");

    Parsed q = parse_unchecked("x = 'a' b'b'\n", {});
    // The first part survives as written, while the bytes part that cannot join it is replaced by
    // an invalid literal.
    EXPECT_EQ(dump_mod(q.syntax), "(= x:S (concat 'a' <invalid>))");

    Parsed r = parse_unchecked("'\\x4g' + 1\n", {});
    ASSERT_FALSE(r.errors.empty());
    // The addition is still built around the broken string, whose part is flagged invalid and
    // holds no text.
    const auto& lit = r.syntax.module.body[0].expr.value->bin_op.left->string_literal.value.parts()[0];
    EXPECT_TRUE(lit.flags.invalid());
    EXPECT_TRUE(lit.value.empty());
}

TEST(ParseThread, ConcurrentParsesAreIndependent) {
    // Deep nesting makes each parse long and recursion-heavy, so the threads overlap. Parentheses
    // leave no node, hence the plain x in the expected dump.
    std::string deep = std::string(2000, '(') + "x" + std::string(2000, ')');
    std::vector<std::thread> threads;
    // The vector gets its full size before a thread starts. Each thread writes one slot of its
    // own, so no lock is needed and no element moves.
    std::vector<std::string> results(4);
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop changes it while threads run; the source
        // text and results are shared by reference and outlive them.
        threads.emplace_back([&, i] {
            std::string src = "def f" + std::to_string(i) + "(a, *, b=2):\n    return " + deep + "\n";
            Parsed p = parse_unchecked(src, {});
            results[size_t(i)] = p.errors.empty() ? dump_mod(p.syntax) : p.errors[0].message();
        });
    }
    // Joining comes before the reads, which makes the threads' writes visible here.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[size_t(i)], "(def f" + std::to_string(i) + " (params a * b=2) [(return x)])");
}

}  // namespace
