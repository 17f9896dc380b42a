// The failure analysis: for sources the core parser rejects, the message
// and range Python gives.
#include <gtest/gtest.h>

#include <string>

#include "compiler/parser/diagnostics/diagnostics.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"
#include "tests/parser/diag_test_util.h"

namespace dz::diag {
namespace {

// Checks how the failure analysis words and places the error for Python sources that the core
// parser rejects. Table tests pass each source to `check`, which has `analyse` parse it, run the
// analysis and flatten the verdict into an `Outcome` to compare with the expected message and
// positions. Other tests read the `Outcome` themselves. The corpus tests call `analyse_failure`
// directly, on broken variants of valid files and on whole files paired with a made-up error.
// Tests share no state: each source object is created, analysed and released within one call or
// loop step.
struct Outcome {
    std::string message;
    Position start, end;
    bool open_bracket = false, open_literal = false;
};

// Parses `src` (which must fail) and runs the analysis; a kept core error
// reads as its standard wording.
Outcome analyse(std::string_view src, uint8_t mode = 0) {
    // The parser reads this object's text, and the analysis and the offset lookups take the object
    // itself, so it must live until the last position is computed. Both ways out of the function
    // release it once.
    parser::SharedSource* s = parser::shared_source_new("<s>", std::string(src));
    parser::ParseResult r = parser::parse_source(
        s->text, parser::ParseOptions{mode == 1 ? parser::Mode::Expression : parser::Mode::Module, 3, 10});
    Outcome o;
    EXPECT_FALSE(r.ok()) << "parses: " << src;
    // EXPECT records the failure but does not leave the function, and a source that parses has no
    // error to dereference below. The early return hands back an empty outcome after releasing the
    // source.
    if (r.ok()) {
        parser::shared_source_release(s);
        return o;
    }
    FailureVerdict v = analyse_failure(*r.error, s, mode);
    // Message and position are chosen by two separate tests. Only a `Message` verdict brings its
    // own text and the two open flags; for any other kind the text comes from the core error and
    // the flags stay false.
    if (v.kind == VerdictKind::Message) {
        o.message = v.diagnostic.message;
        o.open_bracket = v.diagnostic.open_bracket;
        o.open_literal = v.diagnostic.open_literal;
    } else {
        Position p = offset_position(s, r.error->range.start);
        o.message = core_error_message(r.error->error, p.line);
    }
    // Only `KeepCore` takes the range of the core error. Every other kind uses the start and end
    // already worked out in the verdict, even where the text above came from the core wording.
    if (v.kind == VerdictKind::KeepCore) {
        o.start = offset_position(s, r.error->range.start);
        o.end = offset_position(s, r.error->range.end);
    } else {
        o.start = v.start;
        o.end = v.end;
    }
    parser::shared_source_release(s);
    return o;
}

// Lines and columns count from 1 and the end column is exclusive: in `f(x=)` the range 3 to 5
// covers `x=`. Start and end may coincide, as in `x = 0x`, where both are column 6.
struct Case {
    const char* src;
    const char* message;
    uint32_t line, col, end_line, end_col;  // line 0: position not checked
};

void check(const Case& c, uint8_t mode = 0) {
    // Adds the source text to each failure reported below. Without it a failing table row would
    // show only the line inside this helper, which is the same for all rows.
    SCOPED_TRACE(c.src);
    Outcome o = analyse(c.src, mode);
    EXPECT_EQ(o.message, c.message);
    if (c.line == 0) return;
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
    // the comma inside `Position{...}` would otherwise split the macro argument.
    EXPECT_EQ(o.start, (Position{c.line, c.col}));
    EXPECT_EQ(o.end, (Position{c.end_line, c.end_col}));
}

// Findings that can be made from characters and tokens alone: malformed numbers, clashing string
// prefixes, stray characters, mismatched brackets, unterminated literals, and the old `print` and
// `exec` statements.
TEST(DiagFailure, TokenizerLevelFindings) {
    const Case cases[] = {
        {"x = 0777\n",
         "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 5, 1,
         6},
        {"x = 0x\n", "invalid hexadecimal literal", 1, 6, 1, 6},
        {"x = 0b102\n", "invalid digit '2' in binary literal", 1, 9, 1, 9},
        {"x = 0o8\n", "invalid digit '8' in octal literal", 1, 7, 1, 7},
        {"x = 1abc\n", "invalid decimal literal", 1, 5, 1, 5},
        {"x = 1_\n", "invalid decimal literal", 1, 6, 1, 6},
        {"x = 1e+\n", "invalid decimal literal", 1, 7, 1, 7},
        {"x = 1jx\n", "invalid imaginary literal", 1, 6, 1, 6},
        {"x = 1\xE2\x81\x84 2\n", "invalid character '\xE2\x81\x84' (U+2044)", 1, 6, 1, 6},
        {"x = ub''\n", "'u' and 'b' prefixes are incompatible", 1, 5, 1, 6},
        {"x = bf''\n", "'b' and 'f' prefixes are incompatible", 1, 5, 1, 6},
        {"x = 1 \x01\n", "invalid non-printable character U+0001", 1, 7, 1, 8},
        {"(]\n", "closing parenthesis ']' does not match opening parenthesis '('", 1, 2, 1, 2},
        {"(\n]\n", "closing parenthesis ']' does not match opening parenthesis '(' on line 1", 2, 1, 2, 1},
        {")\n", "unmatched ')'", 1, 1, 1, 1},
        {"print \"x\"\n", "Missing parentheses in call to 'print'. Did you mean print(...)?", 1, 1, 1, 6},
        {"exec 'x'\n", "Missing parentheses in call to 'exec'. Did you mean exec(...)?", 1, 1, 1, 5},
        {"x = \"abc\n", "unterminated string literal (detected at line 1)", 1, 5, 1, 5},
        {"x = 'a\\'\n", "unterminated string literal (detected at line 1); perhaps you escaped the end quote?", 1, 5, 1,
         5},
        {"x = \"\"\"abc\ny", "unterminated triple-quoted string literal (detected at line 2)", 1, 5, 1, 5},
        {"x = f'abc\n", "unterminated f-string literal (detected at line 1)", 1, 6, 1, 6},
        // The earliest finding wins, whatever its phase.
        {"(0777\n", "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers",
         1, 2, 1, 3},
        {"x = '\\N' +\n",
         "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-1: malformed \\N "
         "character escape",
         1, 5, 1, 6},
    };
    // The last two rows hold two errors each. In `(0777` the number at column 2 is reported and
    // not the unclosed bracket; in the `\N` row the string at column 5 comes before the missing
    // operand after `+`.
    for (const Case& c : cases) check(c);
}

TEST(DiagFailure, UnclosedBracketsAndEndOfInput) {
    // The bracket is the fourth character, hence column 4. The flag is checked apart from the
    // wording because it is a separate field of the diagnostic.
    Outcome o = analyse("foo(\n");
    EXPECT_EQ(o.message, "'(' was never closed");
    EXPECT_EQ(o.start, (Position{1, 4}));
    EXPECT_TRUE(o.open_bracket);
    // A bad number before the bracket is reported instead.
    o = analyse("x = 1abc + (\n");
    EXPECT_EQ(o.message, "invalid decimal literal");
    // An open triple-quoted literal at the end may be finished by more input.
    o = analyse("x = '''abc\n");
    // Only the flag is checked here. A line break may stand inside a triple-quoted literal, so
    // further lines could still close it.
    EXPECT_TRUE(o.open_literal);
    o = analyse("x = 'abc\n");
    // A single-quoted literal cannot run past its line, so more input could not complete it and
    // the flag must stay false.
    EXPECT_FALSE(o.open_literal);
}

TEST(DiagFailure, IndentedBlocks) {
    const Case cases[] = {
        {"if x:\npass\n", "expected an indented block after 'if' statement on line 1", 2, 1, 2, 5},
        {"class K:\n", "expected an indented block after class definition on line 1", 0, 0, 0, 0},
        {"def f():\n\n# c\nx = 1\n", "expected an indented block after function definition on line 1", 4, 1, 4, 2},
        {"try:\n    pass\nexcept* E:\nx\n", "expected an indented block after 'except*' statement on line 3", 0, 0, 0,
         0},
    };
    for (const Case& c : cases) check(c);
}

// One or more sources for each grammar rule, so a change to one rule shows up as a changed message
// or range. Rows that expect plain "invalid syntax" matter as much as the others: they mark the
// places where no special wording may appear.
TEST(DiagFailure, GrammarRules) {
    // Ranges often cover less than the faulty construct. `[x, y for x in z]` marks `x,` in columns
    // 2 to 4, without the `y`, and a bound on `*Ts` marks only the colon. In the two `class Spam`
    // rows the range is `for x in y`, without the element before it. Assignment targets are named
    // by their innermost bad part: `(a, b + 1) = c` marks `b + 1`, columns 5 to 10, and drops the
    // "here. Maybe you meant" hint that the top-level `a + 1 = 2` gets.
    const Case cases[] = {
        {"[x, y for x in z]\n", "did you forget parentheses around the comprehension target?", 1, 2, 1, 4},
        {"[*x for x in z]\n", "iterable unpacking cannot be used in comprehension", 1, 2, 1, 3},
        {"{**x for x in z}\n", "dict unpacking cannot be used in dict comprehension", 1, 2, 1, 4},
        {"f(**k=1)\n", "cannot assign to keyword argument unpacking", 1, 3, 1, 7},
        {"f(True=1)\n", "cannot assign to True", 1, 3, 1, 7},
        {"f(a.b=1)\n", "expression cannot contain assignment, perhaps you meant \"==\"?", 1, 3, 1, 6},
        {"f(x=)\n", "expected argument value expression", 1, 3, 1, 5},
        {"f(a=1 for a in b)\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 3, 1, 5},
        {"{1: }\n", "expression expected after dictionary key and ':'", 1, 3, 1, 4},
        {"{1: *a}\n", "cannot use a starred expression in a dictionary value", 1, 5, 1, 6},
        {"{1: 2, 3}\n", "':' expected after dictionary key", 1, 8, 1, 9},
        {"x = (*a)\n", "cannot use starred expression here", 1, 6, 1, 7},
        {"x = (**a)\n", "cannot use double starred expression here", 1, 6, 1, 8},
        {"x = 'a' b 'c'\n", "invalid syntax. Is this intended to be part of the string?", 1, 9, 1, 10},
        {"[a b]\n", "invalid syntax. Perhaps you forgot a comma?", 1, 2, 1, 5},
        {"(a 1)\n", "invalid syntax. Perhaps you forgot a comma?", 1, 2, 1, 5},
        {"[f (x)]\nx = = 1\n", "invalid syntax. Perhaps you forgot a comma?", 1, 2, 1, 5},
        {"(a.b := 1)\n", "cannot use assignment expressions with attribute", 1, 2, 1, 5},
        {"[x]: int\n", "only single target (not list) can be annotated", 1, 1, 1, 4},
        {"x, y: int\n", "only single target (not tuple) can be annotated", 1, 1, 1, 5},
        {"a + 1 = 2\n", "cannot assign to expression here. Maybe you meant '==' instead of '='?", 1, 1, 1, 6},
        {"(a, b + 1) = c\n", "cannot assign to expression", 1, 5, 1, 10},
        {"f() = 1\n", "cannot assign to function call here. Maybe you meant '==' instead of '='?", 1, 1, 1, 4},
        {"[a, 1] = x\n", "cannot assign to literal", 1, 5, 1, 6},
        {"yield = 1\n", "assignment to yield expression not possible", 1, 1, 1, 6},
        {"if x = 1:\n    pass\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 4, 1, 7},
        {"while a.b = 1:\n    pass\n", "cannot assign to attribute here. Maybe you meant '==' instead of '='?", 1, 7, 1,
         10},
        {"f() += 1\n", "'function call' is an illegal expression for augmented assignment", 1, 1, 1, 4},
        {"for f() in x:\n    pass\n", "cannot assign to function call", 1, 5, 1, 8},
        {"del *x\n", "cannot delete starred", 1, 5, 1, 6},
        {"del f()\n", "cannot delete function call", 1, 5, 1, 8},
        {"del (*x)\n", "cannot use starred expression here", 1, 5, 1, 9},
        {"except E:\n    pass\n", "invalid syntax", 1, 1, 1, 7},
        {"import a from b\n", "Did you mean to use 'from ... import ...' instead?", 1, 1, 1, 7},
        {"import a as b.c\n", "cannot use attribute as import target", 1, 13, 1, 16},
        {"from m import (a as b.c)\n", "cannot use attribute as import target", 1, 21, 1, 24},
        {"try:\n    pass\nexcept E as a.b:\n    pass\n", "cannot use except statement with attribute", 3, 13, 3, 16},
        {"for x if y:\n    pass\n", "'in' expected after for-loop variables", 1, 7, 1, 9},
        {"x = pass if y else z\n", "expected expression before 'if', but statement is given", 1, 5, 1, 9},
        {"x = a if b else pass\n", "expected expression after 'else', but statement is given", 1, 17, 1, 21},
        {"if a:\n    pass\nelse:\n    pass\nelif b:\n    pass\n", "'elif' block follows an 'else' block", 5, 1, 5, 5},
        {"try:\n    pass\nexcept E:\n    pass\nexcept* F:\n    pass\n",
         "cannot have both 'except' and 'except*' on the same 'try'", 5, 1, 5, 8},
        {"def f[*Ts: int](): pass\n", "cannot use bound with TypeVarTuple", 1, 10, 1, 11},
        {"class C[**P: (int, str)]: pass\n", "cannot use constraints with ParamSpec", 1, 12, 1, 13},
        {"def f[T, 1](): pass\n", "expected '('", 1, 6, 1, 7},
        {"x = (a: *b)\n", "invalid syntax", 1, 9, 1, 10},
        {"[x = 1]\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 2, 1, 5},
        {"x = [a.b = 1]\n", "cannot assign to attribute here. Maybe you meant '==' instead of '='?", 1, 6, 1, 9},
        {"[(a, b) = 1]\n[f(x) = 1]\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 2, 2, 2, 8},
        {"with a as f():\n    pass\n", "cannot assign to function call", 1, 11, 1, 14},
        {"with (a as b, c as 1):\n    pass\n", "cannot assign to literal", 1, 20, 1, 21},
        {"match x:\n    case y as a.b:\n        pass\n", "cannot use attribute as pattern target", 2, 15, 2, 18},
        {"match x:\n    case y as _:\n        pass\n", "cannot use '_' as a target", 2, 15, 2, 16},
        {"match x:\n    case {**_}:\n        pass\n", "invalid syntax", 2, 13, 2, 14},
        {"class Spam(x for x in y): pass\n", "invalid syntax", 1, 14, 1, 24},
        {"class Spam(x for x in y, metaclass=M): pass\n", "invalid syntax", 1, 14, 1, 24},
        {"x = 1, yield\n", "invalid syntax", 1, 8, 1, 13},
    };
    for (const Case& c : cases) check(c);
}

// Parameter lists have rules of their own for order, separators and defaults, and a lambda does
// not share every wording with `def`: a missing default gives "expected default value expression"
// for `def f(a=)` but plain "invalid syntax" for `lambda a=:`.
TEST(DiagFailure, ParameterLists) {
    // Order errors mark the parameter or separator that comes too late. In `def f(a, /, b, /)`
    // that is the second slash, column 16, and in `def f(a=1, b)` the `b`, column 12. A
    // parenthesized group is marked whole: `(a, b)` spans columns 7 to 13. A bare `*` followed
    // only by `**k` still counts as having no named argument after it.
    const Case cases[] = {
        {"def f(a=1, b): pass\n", "parameter without a default follows parameter with a default", 1, 12, 1, 13},
        {"def f(a=): pass\n", "expected default value expression", 1, 8, 1, 9},
        {"x = lambda a=: 0\n", "invalid syntax", 1, 13, 1, 14},
        {"def f(**k, a): pass\n", "arguments cannot follow var-keyword argument", 1, 12, 1, 13},
        {"def f(*): pass\n", "named arguments must follow bare *", 1, 7, 1, 8},
        {"def f(*, **k): pass\n", "named arguments must follow bare *", 1, 7, 1, 8},
        {"def f(a, /*): pass\n", "expected comma between / and *", 1, 11, 1, 12},
        {"def f(a, /, b, /): pass\n", "/ may appear only once", 1, 16, 1, 17},
        {"def f((a, b)): pass\n", "Function parameters cannot be parenthesized", 1, 7, 1, 13},
        {"x = lambda (a): a\n", "Lambda expression parameters cannot be parenthesized", 1, 12, 1, 15},
        {"def f(*a=1): pass\n", "var-positional argument cannot have default value", 1, 7, 1, 8},
        {"def f(**k=1): pass\n", "var-keyword argument cannot have default value", 1, 7, 1, 9},
        {"def f(*None): pass\n", "invalid syntax", 1, 8, 1, 12},
        // Keyword-only parameters need no default; a later list is checked too.
        {"def f(a=1, *, b): pass\ndef g(c=1, d): pass\n",
         "parameter without a default follows parameter with a default", 2, 12, 2, 13},
    };
    for (const Case& c : cases) check(c);
}

// The checks look inside the braces of f-strings and t-strings, and the message prefix follows the
// kind of string: "f-string:" or "t-string:".
TEST(DiagFailure, ReplacementFields) {
    // In these rows the string prefix is column 5, the quote 6, the first brace 7 and the
    // expression starts at 8. So `{x!z}` has its bad conversion at column 10, and `{x! r}` marks
    // the blank there. Once a field has its `=`, that sign drops out of the list of expected
    // tokens. The nested `{x:{y:{z!q}}}` shows that format specifiers are searched at depth: the
    // `q` is found at column 16, two levels down. A line break in a specifier is placed at the
    // opening quote instead.
    const Case cases[] = {
        {"x = f\"{}\"\n", "f-string: valid expression required before '}'", 1, 8, 1, 9},
        {"x = f\"{!r}\"\n", "f-string: valid expression required before '!'", 1, 8, 1, 9},
        {"x = f\"{x!}\"\n", "f-string: missing conversion character", 1, 10, 1, 11},
        {"x = f\"{x!z}\"\n", "f-string: invalid conversion character 'z': expected 's', 'r', or 'a'", 1, 10, 1, 11},
        {"x = f\"{x! r}\"\n", "f-string: conversion type must come right after the exclamation mark", 1, 10, 1, 11},
        {"x = f\"{x!rr}\"\n", "f-string: invalid conversion character 'rr': expected 's', 'r', or 'a'", 1, 10, 1, 12},
        {"x = f\"{x=?}\"\n", "f-string: expecting '!', or ':', or '}'", 1, 9, 1, 11},
        {"x = t\"{x +}\"\n", "t-string: expecting '=', or '!', or ':', or '}'", 1, 10, 1, 11},
        {"x = f\"{x not in}\"\n", "f-string: expecting '=', or '!', or ':', or '}'", 1, 10, 1, 11},
        {"x = f\"{lambda x: 1}\"\n", "f-string: lambda expressions are not allowed without parentheses", 1, 8, 1, 14},
        {"x = f\"{a b}\"\n", "invalid syntax. Perhaps you forgot a comma?", 1, 8, 1, 11},
        {"x = f\"{a)}\"\n", "f-string: unmatched ')'", 1, 9, 1, 10},
        {"x = f\"{x:{y:{z!q}}}\"\n", "f-string: invalid conversion character 'q': expected 's', 'r', or 'a'", 1, 16, 1,
         17},
        {"x = f\"{x:\n}\"\n", "f-string: newlines are not allowed in format specifiers for single quoted f-strings", 1,
         6, 1, 7},
        // Valid fields pass the checks; the failure lies elsewhere.
        {"x = f\"{a if b else c}\" f\"{(lambda x: 1)}\" f\"{x = }\" f\"{x!r:>{w}}\" $\n", "invalid syntax", 0, 0, 0, 0},
    };
    for (const Case& c : cases) check(c);
}

TEST(DiagFailure, RuleOrderAndModes) {
    // A missing comma in brackets comes before an annotation target.
    check({"[a b]\n[x]: int\n", "invalid syntax. Perhaps you forgot a comma?", 1, 2, 1, 5});
    // B18 takes the '=' signs of the whole text in one sequence: the second
    // target runs over the line break and does not parse.
    Outcome o = analyse("x = 1\na + 1 = 2\n");
    // Only the one wording is ruled out, because what matters here is that this rule stays silent;
    // which message comes out instead is left open.
    EXPECT_NE(o.message, "cannot assign to expression here. Maybe you meant '==' instead of '='?");
    // In "eval" mode the statement rules do not run.
    o = analyse("f() += 1", 1);
    // The table of grammar rules expects this same wording for `f() += 1` in mode 0, so the pair
    // shows that the mode alone switches the rule off.
    EXPECT_NE(o.message, "'function call' is an illegal expression for augmented assignment");
}

// Both positions are one past the backslash. In the first text it stands at column 9 and the end
// of input is column 10; in the second it stands at column 7 and the blank after it is column 8.
TEST(DiagFailure, LineContinuation) {
    // A backslash at the very end of an "exec" text is an unexpected end.
    Outcome o = analyse("x = 1 + \\");
    EXPECT_EQ(o.message, "unexpected EOF while parsing");
    EXPECT_EQ(o.start, (Position{1, 10}));
    o = analyse("x = 1 \\ 2\n");
    EXPECT_EQ(o.message, "unexpected character after line continuation character");
    EXPECT_EQ(o.start, (Position{1, 8}));
}

}  // namespace
}  // namespace dz::diag

namespace dz::diag {
namespace {

// Broken variants of valid files (cut short, or with a stray bracket, quote
// or character inserted): the analysis always words one error, inside the
// text.
TEST(DiagFailure, BrokenCorpusVariants) {
    auto files = testing::corpus_texts();
    // `corpus_texts` skips directories that do not exist, so a misplaced corpus would give an
    // empty list and the loops below would check nothing.
    ASSERT_FALSE(files.empty());
    const char* inserts[] = {"(", "]", "\"", "'''", "f'{", "$", "=", " 1abc ", "\\", ":", "\n  x"};
    size_t analysed = 0;
    for (const auto& [path, text] : files) {
        // The lower bound of 1 keeps the loop moving for texts under seven bytes, where the
        // division gives 0. A text of 100 bytes has step 14 and is cut at 14, 28 and so on up to
        // 98, seven places in all.
        const size_t step = std::max<size_t>(text.size() / 7, 1);
        for (size_t cut = step; cut < text.size(); cut += step) {
            // Each cut gives twelve variants: the text ending there, and the full text with one of
            // the eleven inserts at that point. Cuts are byte offsets, so one may fall inside a
            // token or a multi-byte character.
            std::vector<std::string> variants = {text.substr(0, cut)};
            for (const char* ins : inserts) variants.push_back(text.substr(0, cut) + ins + text.substr(cut));
            for (const std::string& v : variants) {
                parser::SharedSource* s = parser::shared_source_new("<s>", v);
                parser::ParseResult r =
                    parser::parse_source(s->text, parser::ParseOptions{parser::Mode::Module, 3, 10});
                // Some variants are still valid Python, for example when the cut falls between two
                // statements. They are skipped, since the analysis may be called only with an
                // error.
                if (!r.ok()) {
                    ++analysed;
                    FailureVerdict verdict = analyse_failure(*r.error, s, 0);
                    // The text and range of the diagnostic are checked only for a `Message`
                    // verdict, as `analyse` also reads its text only then. For other kinds the
                    // call merely has to return.
                    if (verdict.kind == VerdictKind::Message) {
                        EXPECT_FALSE(verdict.diagnostic.message.empty()) << path << " cut " << cut;
                        EXPECT_LE(verdict.diagnostic.range.start, verdict.diagnostic.range.end);
                        EXPECT_LE(verdict.diagnostic.range.end, v.size());
                        EXPECT_GE(verdict.start.line, 1u);
                    }
                }
                parser::shared_source_release(s);
            }
        }
    }
    // Guards against a run in which every variant parsed and none of the checks above was reached.
    EXPECT_GT(analysed, 0u);
}

}  // namespace
}  // namespace dz::diag

namespace dz::diag {
namespace {

// Checks the analysis on very deep input, where a scan that recursed once per bracket could run
// out of stack.
TEST(DiagFailure, DeepNestingIsBounded) {
    // Past 200 open brackets the nesting limit is the finding, so the rules'
    // bracket scans never see deeper text.
    std::string src = "x = " + std::string(100000, '[') + "1" + std::string(100000, ']') + " = $\n";
    Outcome o = analyse(src);
    EXPECT_EQ(o.message, "too many nested parentheses");
    // The first bracket is in column 5, after `x = `, so the 201st, the first one past the limit,
    // is in column 5 + 200 = 205.
    EXPECT_EQ(o.start, (Position{1, 205}));
    // A deep target within the limit is examined without exhausting the stack.
    std::string target = std::string(150, '[') + "f()" + std::string(150, ']') + " = 1\n$\n";
    // The call sits inside 150 list displays, so it is a nested target and its message has no
    // "here. Maybe you meant" hint. The `$` on the second line comes later in the text and must
    // not win over it.
    o = analyse(target);
    EXPECT_EQ(o.message, "cannot assign to function call");
}

}  // namespace
}  // namespace dz::diag

namespace dz::diag {
namespace {

// Valid constructs elsewhere in a failed text do not mislead the rules: the
// stray `$` is the one error.
TEST(DiagFailure, ValidConstructsDoNotMisleadTheRules) {
    // Each source puts things side by side that a careless scan could join: `except*` and `except`
    // in two separate `try` statements, an `elif` whose own `if` has no `else` although an earlier
    // one does, strings next to each other, and `=` as a default, a type default or part of a
    // replacement field.
    const char* sources[] = {
        "def g():\n    x = yield\n    y = 1\n$\n",
        "while c := f():\n    yield c\nz = 1\n$\n",
        "try:\n    pass\nexcept* E:\n    pass\ntry:\n    pass\nexcept F:\n    pass\n$\n",
        "if a:\n    pass\nelse:\n    pass\nif b:\n    pass\nelif c:\n    pass\n$\n",
        "x = 'a'\nmatch 'b':\n    case _:\n        pass\n$\n",
        "x = 'a' 'b' 'c'\n$\n",
        "x = f'{x = }' f'{x!r:>{w}}' f\"{d['k']}\"\n$\n",
        "def f[T = int](a, /, b=1, *c, d, **e): pass\n$\n",
        // A condition continued with a backslash: its second line is no
        // annotated assignment.
        "while a and \\\n        f(x[1]):\n    pass\nif b or \\\r\n   c.d(e):\n    pass\n$\n",
        // Names imported under another name: no print or exec statement.
        "from builtins import exec as run, print as show\n$\n",
        // A comment after a dict display's last comma is not an entry.
        "d = {\n    'a': 1,\n    'b': 2,   # note\n}\n$\n",
    };
    // The line is 0, so only the wording counts. A rule misled by the valid part would replace
    // "invalid syntax" with its own message.
    for (const char* src : sources) check({src, "invalid syntax", 0, 0, 0, 0});
}

// Every valid file, taken as failing at its end: no rule finds anything.
TEST(DiagFailure, RulesFindNothingInValidFiles) {
    for (const auto& [path, text] : testing::corpus_texts()) {
        parser::SharedSource* s = parser::shared_source_new("<s>", text);
        const uint32_t end = static_cast<uint32_t>(text.size());
        // The text is never parsed here; the error is made up, with an empty range at the very
        // end. Any finding of a rule would therefore come earlier in the text, and
        // `ExpectedExpression` has "invalid syntax" as its standard wording.
        parser::ParseError core{parser::ParseErrorType::simple(parser::ParseErrorKind::ExpectedExpression), {end, end}};
        FailureVerdict v = analyse_failure(core, s, 0);
        // The diagnostic's message is read directly, whatever the kind of verdict, and the
        // position is printed so that a false finding can be located in the file.
        EXPECT_EQ(v.diagnostic.message, "invalid syntax") << path << " at " << v.start.line << ":" << v.start.column;
        parser::shared_source_release(s);
    }
}

}  // namespace
}  // namespace dz::diag
