// What the diagnostics layer rejects after a successful parse: the text
// scans, the validation walk and the incomplete-input check.
#include <gtest/gtest.h>

#include <string>

#include "compiler/parser/diagnostics/diagnostics.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"
#include "tests/parser/diag_test_util.h"

namespace dz::diag {
namespace {

struct Finding {
    std::string message;  // empty: accepted
    Position start, end;
};

// Parses `src` (which must parse), then runs the scans and the walk.
Finding check_accepted(std::string_view src, uint32_t digit_limit = 4300) {
    parser::SharedSource* s = parser::shared_source_new("<s>", std::string(src));
    parser::ParseResult r = parser::parse_source(s->text, parser::ParseOptions{parser::Mode::Module, 3, 10});
    Finding f;
    EXPECT_TRUE(r.ok()) << "does not parse: " << src << (r.ok() ? "" : r.error->message());
    if (r.ok()) {
        std::optional<Diagnostic> d = scan_accepted_text(s->text, r.parsed.tokens, digit_limit);
        if (!d) d = validate_tree(r.parsed.syntax);
        if (d) {
            f.message = d->message;
            f.start = offset_position(s, d->range.start);
            f.end = offset_position(s, d->range.end);
        }
    }
    parser::shared_source_release(s);
    return f;
}

struct Case {
    std::string src;
    const char* message;  // "" when accepted
    uint32_t line, col, end_line, end_col;
};

void run(const Case& c) {
    SCOPED_TRACE(c.src.size() > 200 ? c.src.substr(0, 200) : c.src);
    Finding f = check_accepted(c.src);
    EXPECT_EQ(f.message, c.message);
    if (!*c.message || c.line == 0) return;
    EXPECT_EQ(f.start, (Position{c.line, c.col}));
    EXPECT_EQ(f.end, (Position{c.end_line, c.end_col}));
}

std::string repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(DiagAccepted, ValidSourcesPass) {
    const char* sources[] = {
        // A name `case` assigned a dict display is not a case clause.
        "case = {**_}\n",
        "case = {**_}\nmatch x:\n    case {**rest}:\n        pass\n",
        // Lines inside triple-quoted strings are not scanned.
        "doc = '''\ncase {**_}:\ncase x as _:\n'''\n",
        "def f(a=1, *, b=2): pass\n",
        "g = lambda a=1, b=2: a\n",
        "f(key=lambda x: x, n=[i for i in y])\n",
        "class C(B, metaclass=M): pass\n",
        "def f[T](a=1): pass\n",
        "print(a == b, c <= d, e != f, (g := 1))\n",
        "x = (y for y in z)\nclass S((x for x in y)): pass\n",
        "f'{a:{b:{c}}}'\n",
        "from m import (a, b)\nfrom m import *\n",
        "x = (yield)\n",
        "match p:\n    case Point(x=0, y=0) as pt:\n        pass\n    case [a, *_] | {**rest}:\n        pass\n",
        "f'{d[\"key\"]}' if x else 2\n",
    };
    for (const char* s : sources) run({s, "", 0, 0, 0, 0});
    run({repeat("(", 200) + repeat(")", 200) + "\n", "", 0, 0, 0, 0});
    run({"x = '" + repeat("(", 300) + "'  # " + repeat("[", 300) + "\n", "", 0, 0, 0, 0});
}

TEST(DiagAccepted, ScansReject) {
    const Case cases[] = {
        {repeat("(", 201) + repeat(")", 201) + "\n", "too many nested parentheses", 1, 201, 1, 202},
        {"\xEF\xBB\xBFx = 1\n", "invalid non-printable character U+FEFF", 1, 1, 1, 1},
    };
    for (const Case& c : cases) run(c);
}

TEST(DiagAccepted, IntegerDigitLimit) {
    const std::string ok = "x = " + repeat("1", 4300) + "\n";
    const std::string big = "x = " + repeat("1", 4301) + "\n";
    EXPECT_EQ(check_accepted(ok).message, "");
    Finding f = check_accepted(big);
    EXPECT_EQ(f.message,
              "Exceeds the limit (4300 digits) for integer string conversion: value has 4301 digits; use "
              "sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal for huge integer literals "
              "to avoid decimal conversion limits.");
    EXPECT_EQ(f.start, (Position{1, 5}));
    EXPECT_EQ(check_accepted(big, 0).message, "");
    EXPECT_EQ(check_accepted("x = 0x" + repeat("f", 5000) + "\n").message, "");
    EXPECT_EQ(check_accepted("x = 1_0_0\n", 2).message.substr(0, 18), "Exceeds the limit ");
}

TEST(DiagAccepted, FStringNesting) {
    // 149 nested f-strings are accepted; the 150th literal of a chain is
    // refused at its opening quote.
    auto nested = [](int n) {
        std::string inner = "1";
        for (int i = 0; i < n; ++i) inner = "f'{" + inner + "}'";
        return "x = " + inner + "\n";
    };
    EXPECT_EQ(check_accepted(nested(149)).message, "");
    std::string deep = nested(150);
    std::optional<Diagnostic> d = scan_accepted_text(deep, {}, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->message, "too many nested f-strings or t-strings");
    EXPECT_EQ(d->range.start, 4u + 149 * 3 + 1);
}

TEST(DiagAccepted, ValidationWalk) {
    const Case cases[] = {
        {"class Spam((x for x in y)): pass\n", "", 0, 0, 0, 0},
        {"f'{a:{b:{c:{d}}}}'\n", "f-string: expressions nested too deeply", 1, 12, 1, 15},
        {"f'{a:{b:{c:x}}}'\n", "f-string: expressions nested too deeply", 1, 12, 1, 13},
        {"t'{a:{b:{c:x}}}'\n", "t-string: expressions nested too deeply", 1, 12, 1, 13},
        // An f-string inside an interpolation starts again at depth 0.
        {"f'{f\"{a:{b:{c:x}}}\"}'\n", "f-string: expressions nested too deeply", 0, 0, 0, 0},
        {"f'{f\"{a:{b:{c}}}\"}'\n", "", 0, 0, 0, 0},
        // The first construct met in walk order is reported.
        {"f'{a:{b:{c:x}}}' + t'{a:{b:{c:x}}}'\n", "f-string: expressions nested too deeply", 1, 12, 1, 13},
    };
    for (const Case& c : cases) run(c);
}

TEST(DiagAccepted, DeepTreesDoNotExhaustTheStack) {
    // A left-nested chain far deeper than any native stack frame budget.
    std::string src = "x = 1" + repeat(" + 1", 200000) + "\n";
    EXPECT_EQ(check_accepted(src).message, "");
}

TEST(DiagAccepted, IncompleteInput) {
    EXPECT_FALSE(incomplete_input(""));
    EXPECT_FALSE(incomplete_input("x = 1"));
    EXPECT_FALSE(incomplete_input("if x:\n    pass"));  // a line break: never reported
    std::optional<Diagnostic> d = incomplete_input("if x: pass");
    if (d) {
        EXPECT_EQ(d->message, "incomplete input");
        EXPECT_EQ(d->range.start, 10u);
    }
}

TEST(DiagAccepted, CorpusFilesAreNotRejected) {
    auto files = testing::corpus_texts();
    ASSERT_FALSE(files.empty());
    for (const auto& [path, text] : files) {
        Finding f = check_accepted(text);
        EXPECT_EQ(f.message, "") << path << " at " << f.start.line << ":" << f.start.column;
    }
}

}  // namespace
}  // namespace dz::diag
