// Grammar: valid snippets give the expected tree; invalid ones the expected
// first error with its range.
#include <gtest/gtest.h>

#include <string>

#include "compiler/parser/dump.h"
#include "compiler/parser/parser.h"

using namespace dz::parser;

namespace {

// Joins each error's message and start offset into one line, to explain a failure in tree(). With
// no errors the result is empty.
std::string errors_of(const Parsed& p) {
    std::string s;
    for (const auto& e : p.errors) s += e.message() + " @" + std::to_string(e.range.start) + "; ";
    return s;
}

// Parses and dumps in one step for sources that must be accepted. Errors are checked here, so a
// table row needs to state just the expected tree.
std::string tree(std::string_view src, Mode mode = Mode::Module) {
    // The two numbers select Python 3.14 as the target version; the comprehension errors further
    // down depend on it.
    Parsed p = parse_unchecked(src, ParseOptions{mode, 3, 14});
    // A non-fatal check is needed because gtest's ASSERT macros return void and this function
    // returns a string. The dump is still made, so a failing case shows both its errors and the
    // recovered tree.
    EXPECT_TRUE(p.errors.empty()) << src << "\n  errors: " << errors_of(p);
    return dump_mod(p.syntax);
}

// The first error as "message @start..end".
std::string first_error(std::string_view src, Mode mode = Mode::Module) {
    // The options match those of tree(), so valid and invalid sources are judged by the same
    // grammar version.
    Parsed p = parse_unchecked(src, ParseOptions{mode, 3, 14});
    // This text lets an error table also hold sources that must be accepted, such as def f(a=1, *,
    // b): pass beside its failing neighbours.
    if (p.errors.empty()) return "no error";
    const auto& e = p.errors.front();
    // Both offsets are printed, so an empty range shows as two equal numbers: x = 1 + gives @7..7,
    // the point just after the plus.
    return e.message() + " @" + std::to_string(e.range.start) + ".." + std::to_string(e.range.end);
}

// One table row: a source and the text it must produce. That text is a tree dump in the tables of
// valid code and a first_error() string in the error table, where a bare @ at the end has a
// special meaning.
struct Case {
    const char* src;
    const char* want;
};

// Nesting in the dump shows the grouping. a - b - c nests to the left and a ** b ** c to the
// right, while a or b or c and a < b <= c each stay one flat node with several operands.
TEST(ParseExpr, PrecedenceAndAssociativity) {
    // Some rows differ from a neighbour in one detail. ** binds tighter than a minus on its left
    // but accepts one on its right, so -2 ** 2 is (- (** 2 2)) and 2 ** -1 is (** 2 (- 1)).
    // Parentheses leave no node, so (x) is just x; the comma in (x,) makes the tuple. A generator
    // that is a call's sole argument dumps as genexp-bare, and a missing slice part as _. Call
    // arguments dump with the positional ones first, so f(a, b=1, *c) shows the star before b.
    Case cases[] = {
        {"a + b * c", "(+ a (* b c))"},
        {"a - b - c", "(- (- a b) c)"},
        {"a ** b ** c", "(** a (** b c))"},
        {"2 ** -1", "(** 2 (- 1))"},
        {"-2 ** 2", "(- (** 2 2))"},
        {"await x ** 2", "(** (await x) 2)"},
        {"-x.y", "(- (. x y))"},
        {"~a | b ^ c & d << e >> f", "(| (~ a) (^ b (& c (>> (<< d e) f))))"},
        {"a @ b // c % d / e", "(/ (% (// (@ a b) c) d) e)"},
        {"a and b or c", "(or (and a b) c)"},
        {"a or b or c", "(or a b c)"},
        {"a or b and c", "(or a (and b c))"},
        {"not a == b", "(not (cmp a == b))"},
        {"not a and b", "(and (not a) b)"},
        {"a < b <= c", "(cmp a < b <= c)"},
        {"a not in b is not c in d is e", "(cmp a not in b is not c in d is e)"},
        {"a | b < c | d", "(cmp (| a b) < (| c d))"},
        {"a if b else c if d else e", "(ifexp b a (ifexp d c e))"},
        {"lambda: 0", "(lambda (params) 0)"},
        {"lambda x, y=1, *z, **w: x", "(lambda (params x y=1 *z **w) x)"},
        {"lambda x,: x", "(lambda (params x) x)"},
        {"lambda *, k: k", "(lambda (params * k) k)"},
        {"f(x)(y)[z].w", "(. ([] (call (call f x) y) z) w)"},
        {"f(a, *b, c=1, **d)", "(call f a (* b) c=1 **d)"},
        {"f(x for x in y)", "(call f (genexp-bare x (for x:S y)))"},
        {"f(a, b=1, *c)", "(call f a (* c) b=1)"},
        {"x[1:2, ::3]", "([] x (tuple (slice 1 2 _) (slice _ _ 3)))"},
        {"x[::]", "([] x (slice _ _ _))"},
        {"x[*a]", "([] x (tuple (* a)))"},
        {"x[a:=1]", "([] x (:= a:S 1))"},
        {"(x)", "x"},
        {"()", "(tuple)"},
        {"(x,)", "(tuple x)"},
        {"(x := 1)", "(:= x:S 1)"},
        {"(yield)", "(yield)"},
        {"[1, *a, 2]", "(list 1 (* a) 2)"},
        {"{}", "(dict)"},
        {"{a}", "(set a)"},
        {"{a: 1, **b, c: 2}", "(dict a:1 **b c:2)"},
        {"{**a}", "(dict **a)"},
        {"[x for x in y if a if b]", "(listcomp x (for x:S y (if a) (if b)))"},
        {"[x async for x in y]", "(listcomp x (async-for x:S y))"},
        {"{k: v for k, v in d.items()}", "(dictcomp k:v (for (tuple k:S v:S):S (call (. d items))))"},
        {"{x for x in y for z in x}", "(setcomp x (for x:S y) (for z:S x))"},
        {"(x for x in y)", "(genexp x (for x:S y))"},
        {"x.match.case.type", "(. (. (. x match) case) type)"},
        {"...", "..."},
        {"None, True, False", "(tuple None True False)"},
    };
    // Expression mode takes a lone expression with no statement around it, so each dump is the
    // expression node itself.
    for (const Case& c : cases) EXPECT_EQ(tree(c.src, Mode::Expression), c.want) << "source: " << c.src;
}

// Integers are decoded while they fit in 64 bits: 18446744073709551615 is 2^64 - 1 and
// 0xFFFF_FFFF_FFFF_FFFF dumps as the same decimal value. One more no longer fits, and the dump
// then gives the source text back, with its prefix and underscores, as for
// 0x1_0000_0000_0000_0000.
TEST(ParseExpr, Literals) {
    // Octal escapes take at most three digits, so \1234 is \123, the letter S, followed by a 4. In
    // bytes \777 is 511, of which the low eight bits remain, 0xff. An unknown escape such as \d
    // keeps its backslash, and so does a u escape in bytes. A lone surrogate becomes U+FFFD, and a
    // float beyond the range of a double becomes infinity.
    Case cases[] = {
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616"},
        {"1_000_000", "1000000"},
        {"0xFFFF_FFFF_FFFF_FFFF", "18446744073709551615"},
        {"0x1_0000_0000_0000_0000", "0x1_0000_0000_0000_0000"},
        {"0o17 + 0B101 + 0 + 00", "(+ (+ (+ 15 5) 0) 0)"},
        {"0b1_0000000000000000000000000000000000000000000000000000000000000000",
         "0b1_0000000000000000000000000000000000000000000000000000000000000000"},
        {"1e309", "inff"},
        {"1_0.2_5e1_0", "102500000000f"},
        {"2j", "2j"},
        {"1_0J", "10j"},
        {"1e400j", "infj"},
        {"0.1", "0.1f"},
        {"'a' \"b\"", "(concat 'a' 'b')"},
        {"b'a' b'b'", "(concat b'a' b'b')"},
        {"'\\x41\\101\\u00e9\\U0001F600\\n'", "'AA\xC3\xA9\xF0\x9F\x98\x80\\n'"},
        {"'\\0\\00\\000'", "'\\x00\\x00\\x00'"},
        {"'\\1234'", "'S4'"},
        {"'\\8\\d'", "'\\\\8\\\\d'"},
        {"'a\\\nb'", "'ab'"},
        {"'\\ud83d'", "'\xEF\xBF\xBD'"},
        {"r'\\n\\x'", "'\\\\n\\\\x'"},
        {"b'\\x41\\u0041\\777'", "b'A\\\\u0041\\xff'"},
        {"rb'\\x41'", "b'\\\\x41'"},
        {"'\\N{latin small letter a}\\N{HANGUL SYLLABLE GAG}\\N{CJK UNIFIED IDEOGRAPH-4e00}'",
         "'a\xEA\xB0\x81\xE4\xB8\x80'"},
        {"'\\N{EM DASH}'", "'\xE2\x80\x94'"},
        {"'''a\nb'''", "'a\\nb'"},
        {"u'x'", "'x'"},
    };
    // The dump escapes the decoded value again: a real line end inside triple quotes shows as a
    // backslash and n, and one kept backslash shows as two.
    for (const Case& c : cases) EXPECT_EQ(tree(c.src, Mode::Expression), c.want) << "source: " << c.src;
}

// Text and replacement fields become the parts of one node. In text a doubled brace stands for one
// literal brace, so a{{b}}c is the single part a{b}c with no field in it.
TEST(ParseExpr, InterpolatedStrings) {
    // Inside a format specification doubled braces do not escape: f'{x:{{}}}' has a nested field
    // whose expression is the empty dict. Spaces around the = of a field are absent from the dump,
    // so {x = !r} shows as {x=!r}. Adjacent literals are joined in a concat node, where each part
    // keeps its own kind.
    Case cases[] = {
        {"f'a{{b}}c'", "(f 'a{b}c')"},
        {"f'{x=}'", "(f {x=})"},
        {"f'{x = !r}'", "(f {x=!r})"},
        {"f'{x!r:>{w}}'", "(f {x!r:(spec '>' {w})})"},
        {"f'{x:{y}>10}'", "(f {x:(spec {y} '>10')})"},
        {"f'{a}{b!s}{c!a}'", "(f {a} {b!s} {c!a})"},
        {"f'{\"nested\"}'", "(f {'nested'})"},
        {"f'{f\"{x}\"}'", "(f {(f {x})})"},
        {"f'\\n{x}\\{{'", "(f '\\n' {x} '\\\\{')"},
        {"'a' f'{x}'", "(concat 'a' (f {x}))"},
        {"t'{x}' t'y'", "(concat (t {x}) (t 'y'))"},
        {"f'''{\nx\n}'''", "(f {x})"},
        {"f'{x:{{}}}'", "(f {x:(spec {(dict)})})"},
        {"f'{(lambda: 1)()}'", "(f {(call (lambda (params) 1))})"},
        {"rf'\\{x}'", "(f '\\\\' {x})"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree(c.src, Mode::Expression), c.want) << "source: " << c.src;
}

// The suffix :S marks an expression that is stored to and :D one that is deleted; a plain read has
// none. The mark goes down through tuples, lists and stars to each target, but not into the object
// of an attribute or subscript: in x.y[0] += 1 the subscript as a whole gets :S, while x.y is only
// read.
TEST(ParseStmt, SimpleStatements) {
    // An annotated target is plain only as a bare name; parentheses around it, or an attribute,
    // give ann-complex. Leading dots of an import are added up over tokens, so .. . counts three,
    // just as the single token ... does. The rows starting with match, type or lazy need the
    // following tokens to tell a name from a statement: type X = int declares an alias, while type
    // = 3 assigns.
    Case cases[] = {
        {"a = b = c", "(= a:S b:S c)"},
        {"a, b = c", "(= (tuple a:S b:S):S c)"},
        {"a, *b = c", "(= (tuple a:S (* b:S):S):S c)"},
        {"[a, (b, c)] = d", "(= (list a:S (tuple b:S c:S):S):S d)"},
        {"(a) = 1", "(= a:S 1)"},
        {"x.y[0] += 1", "(+= ([] (. x y) 0):S 1)"},
        {"x //= 2", "(//= x:S 2)"},
        {"x: int", "(ann x:S int)"},
        {"(x): int = 1", "(ann-complex x:S int 1)"},
        {"x.y: int = 1", "(ann-complex (. x y):S int 1)"},
        {"del a, b[0], c.d", "(del a:D ([] b 0):D (. c d):D)"},
        {"del (a, b), [c]", "(del (tuple a:D b:D):D (list c:D):D)"},
        {"del a, b,", "(del a:D b:D)"},
        {"global a, b", "(global a b)"},
        {"nonlocal x", "(nonlocal x)"},
        {"import a.b.c as d, e", "(import a.b.c as d e)"},
        {"from . import x", "(from . x)"},
        {"from .. . import x", "(from ... x)"},
        {"from ...a.b import (c as d, e,)", "(from ...a.b c as d e)"},
        {"from a import *", "(from a *)"},
        {"raise", "(raise)"},
        {"raise E from e", "(raise E from e)"},
        {"return", "(return)"},
        {"return 1, *a", "(return (tuple 1 (* a)))"},
        {"assert x, 'm'", "(assert x 'm')"},
        {"pass; break; continue", "pass; break; continue"},
        {"type X = int", "(type X:S int)"},
        {"type X[T: int, *Ts, **P] = list[T]", "(type X:S (typeparams T:int *Ts **P) ([] list T))"},
        {"type = 3", "(= type:S 3)"},
        {"type(x)", "(call type x)"},
        {"lazy = 1", "(= lazy:S 1)"},
        {"match = 1", "(= match:S 1)"},
        {"match.x", "(. match x)"},
        {"match(x)", "(call match x)"},
        {"match[x] = 1", "(= ([] match x):S 1)"},
        {"match * 2", "(* match 2)"},
        {"match not in y", "(cmp match not in y)"},
        {"print(*a, sep='')", "(call print (* a) sep='')"},
        {"x = yield", "(= x:S (yield))"},
        {"x = yield from y", "(= x:S (yield-from y))"},
        {"*a, b = c", "(= (tuple (* a:S):S b:S):S c)"},
        {"x = *a, *b", "(= x:S (tuple (* a) (* b)))"},
    };
    // Module mode is the default here. An expression statement dumps without a wrapper, so
    // match(x) shows only its call.
    for (const Case& c : cases) EXPECT_EQ(tree(c.src), c.want) << "source: " << c.src;
}

// A suite on the colon's own line and an indented one give the same bracketed list, with
// statements split by semicolons. The separators / and * stay in the parameter dump, so a
// parameter's kind can be read from its place.
TEST(ParseStmt, CompoundStatements) {
    // The with rows turn on what follows the closing parenthesis. with (a, b): has two items, with
    // (a, b) as c: has one item that is a tuple, and with (a)[0]: has a subscript, so the opening
    // parenthesis alone cannot decide. An except clause with A, B builds the same tuple as (A, B).
    // A class without parentheses has no bases node, while K() has an empty one.
    Case cases[] = {
        {"if a: x\nelif b: y\nelse: z\n", "(if a [x] elif b [y] else [z])"},
        {"if a:\n    x\n    y\n", "(if a [x; y])"},
        {"while x: pass\nelse: y\n", "(while x [pass] else [y])"},
        {"for x, y in z: pass\nelse: pass\n", "(for (tuple x:S y:S):S z [pass] else [pass])"},
        {"for x in *a, *b: pass\n", "(for x:S (tuple (* a) (* b)) [pass])"},
        {"async def f():\n    async for x in y: pass\n    async with a as b: pass\n",
         "(async-def f (params) [(async-for x:S y [pass]); (async-with a as b:S [pass])])"},
        {"def f(a, /, b=1, *c, d, **e) -> int: pass\n", "(def f (params a / b=1 *c d **e) -> int [pass])"},
        {"def f(a, /, b, *, c, **d): pass\n", "(def f (params a / b * c **d) [pass])"},
        {"def f(a: int = 1, *args: *Ts): pass\n", "(def f (params a:int=1 *args:(* Ts)) [pass])"},
        {"def f[T: int = str, *Ts, **P](): pass\n", "(def f (typeparams T:int=str *Ts **P) (params) [pass])"},
        {"@a.b\n@c(1)\nclass K(B, metaclass=M): pass\n", "(class @(. a b) @(call c 1) K (bases B metaclass=M) [pass])"},
        {"class K: pass\n", "(class K [pass])"},
        {"class K(): pass\n", "(class K (bases) [pass])"},
        {"class K[T]: pass\n", "(class K (typeparams T) [pass])"},
        {"@d\nasync def f(): pass\n", "(async-def @d f (params) [pass])"},
        {"try:\n    a\nexcept E as e:\n    b\nexcept (F, G):\n    c\nelse:\n    d\nfinally:\n    f\n",
         "(try [a] (except E as e [b]) (except (tuple F G) [c]) else [d] finally [f])"},
        {"try: a\nexcept* E: b\n", "(try [a] (except* E [b]))"},
        {"try: a\nexcept A, B: b\n", "(try [a] (except (tuple A B) [b]))"},
        {"try: a\nexcept: b\n", "(try [a] (except _ [b]))"},
        {"try: a\nexcept (A, B) as e: b\n", "(try [a] (except (tuple A B) as e [b]))"},
        {"def f() -> (int, str): raise (a, b)\n", "(def f (params) -> (tuple int str) [(raise (tuple a b))])"},
        {"with a, b as c: pass\n", "(with a b as c:S [pass])"},
        {"with (a, b): pass\n", "(with a b [pass])"},
        {"with (a, b) as c: pass\n", "(with (tuple a b) as c:S [pass])"},
        {"with (a): pass\n", "(with a [pass])"},
        {"with (a)[0]: pass\n", "(with ([] a 0) [pass])"},
        {"with (yield x): pass\n", "(with (yield x) [pass])"},
        {"with (a as b, c as d,): pass\n", "(with a as b:S c as d:S [pass])"},
        {"with (open(f) as g, h()):\n    pass\n", "(with (call open f) as g:S (call h) [pass])"},
        // Speculative parses rewind the lexer through f-string and t-string modes.
        {"with (f\"{a}\", t\"{c}\") as d: pass\n", "(with (tuple (f {a}) (t {c})) as d:S [pass])"},
        {"match [f\"{x}\"]:\n case 1: pass\n", "(match (list (f {x})) (case =1 [pass]))"},
        {"if x:\n    pass\n# comment\n\n    # indented comment\ny\n", "(if x [pass]); y"},
        {"def f():\n    return 1\n\n\nclass C:\n    def g(self): ...\n",
         "(def f (params) [(return 1)]); (class C [(def g (params self) [...])])"},
    };
    // Comment and blank lines do not count as indentation, so the row with an indented comment
    // still gives two statements at module level.
    for (const Case& c : cases) EXPECT_EQ(tree(c.src), c.want) << "source: " << c.src;
}

// A leading = in the dump marks a pattern compared by value: =1 and =(. a B) are values, a bare x
// is a capture, _ is the wildcard, and None stands without the mark. Hence y==2 in a class pattern
// reads as keyword y with the value pattern =2, and y=z as keyword y with a capture.
TEST(ParseStmt, MatchStatements) {
    // A comma separates group from sequence: (x) is the capture x and (x,) a sequence of one,
    // while [x] is a sequence without it. The subjects (x), [a, b] and -x could also continue a
    // name called match as a call, a subscript or a subtraction; here they must be read as match
    // statements. A signed or complex number such as -1.5 - 3j is held as one expression inside a
    // single value pattern.
    Case cases[] = {
        {"match x:\n case 1 | 2 | 3: pass\n", "(match x (case (por =1 =2 =3) [pass]))"},
        {"match x:\n case (1 | 2) as y: pass\n", "(match x (case (as (por =1 =2) y) [pass]))"},
        {"match x:\n case a, *rest: pass\n", "(match x (case (pseq a *rest) [pass]))"},
        {"match x:\n case [*_]: pass\n", "(match x (case (pseq *_) [pass]))"},
        {"match x:\n case [1, *rest]: pass\n", "(match x (case (pseq =1 *rest) [pass]))"},
        {"match x:\n case (x): pass\n", "(match x (case x [pass]))"},
        {"match x:\n case (x,): pass\n", "(match x (case (pseq x) [pass]))"},
        {"match x:\n case [x]: pass\n", "(match x (case (pseq x) [pass]))"},
        {"match x:\n case (): pass\n case []: pass\n", "(match x (case (pseq) [pass]) (case (pseq) [pass]))"},
        {"match x:\n case -1: pass\n", "(match x (case =(- 1) [pass]))"},
        {"match x:\n case 1 + 2j: pass\n", "(match x (case =(+ 1 2j) [pass]))"},
        {"match x:\n case -1.5 - 3j: pass\n", "(match x (case =(- (- 1.5f) 3j) [pass]))"},
        {"match x:\n case {\"a\": 1, **rest}: pass\n", "(match x (case (pmap 'a':=1 **rest) [pass]))"},
        {"match x:\n case {None: 1, True: 2}: pass\n", "(match x (case (pmap None:=1 True:=2) [pass]))"},
        {"match x:\n case Point(1, y=2): pass\n", "(match x (case (pclass Point =1 y==2) [pass]))"},
        {"match x:\n case a.b.Shape(1, y=z): pass\n", "(match x (case (pclass (. (. a b) Shape) =1 y=z) [pass]))"},
        {"match x:\n case _: pass\n", "(match x (case _ [pass]))"},
        {"match x:\n case x if x > 0: pass\n", "(match x (case x if (cmp x > 0) [pass]))"},
        {"match x:\n case None: pass\n case a.B: pass\n", "(match x (case None [pass]) (case =(. a B) [pass]))"},
        {"match x, y:\n case 'a' 'b': pass\n", "(match (tuple x y) (case =(concat 'a' 'b') [pass]))"},
        {"match (x):\n case 1: pass\n", "(match x (case =1 [pass]))"},
        {"match [a, b]:\n case [1, 2]: pass\n", "(match (list a b) (case (pseq =1 =2) [pass]))"},
        {"match -x:\n case 1: pass\n", "(match (- x) (case =1 [pass]))"},
        {"match *a, b:\n case 1: pass\n", "(match (tuple (* a) b) (case =1 [pass]))"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree(c.src), c.want) << "source: " << c.src;
}

TEST(ParseModes, ExpressionAndModuleEntries) {
    // A trailing line end is accepted after an expression. The two calls below show that a further
    // token is not, whether it is on the same line or the next, and that the error covers that
    // token.
    EXPECT_EQ(tree("x\n", Mode::Expression), "x");
    EXPECT_EQ(first_error("1 2", Mode::Expression), "Unexpected token at the end of an expression @2..3");
    EXPECT_EQ(first_error("x\ny", Mode::Expression), "Unexpected token at the end of an expression @2..3");
    // The line end counts as non-logical here, as it would between parentheses, so the right
    // operand may stand on the next line.
    EXPECT_EQ(tree("a +\nb", Mode::ParenthesizedExpression), "(+ a b)");

    // Empty source is valid. It yields a zero-length range and no tokens, and its body uses the
    // static header instead of one of its own.
    Parsed empty = parse_unchecked("", {});
    EXPECT_TRUE(empty.errors.empty());
    EXPECT_TRUE(empty.tokens.empty());
    EXPECT_EQ(empty.syntax.module.range, (dz::ast::TextRange{0, 0}));
    EXPECT_TRUE(empty.syntax.module.body.uses_static_header());

    Parsed comment = parse_unchecked("# only\n", {});
    // A comment makes no statement, but it and its line end stay in the token list, so code that
    // reads the tokens can still find it.
    EXPECT_TRUE(comment.syntax.module.body.empty());
    // The size check is fatal because the two lines after it index into the list.
    ASSERT_EQ(comment.tokens.size(), 2u);
    EXPECT_EQ(comment.tokens[0].kind, TokenKind::Comment);
    EXPECT_EQ(comment.tokens[1].kind, TokenKind::NonLogicalNewline);

    ParseResult bad = parse_source("x = (\n", {});
    // parse_source gives a verdict through ok(), whereas parse_unchecked hands back the tree
    // together with whatever errors were found.
    ASSERT_FALSE(bad.ok());
    ParseResult good = parse_source("x = 1\n", {});
    EXPECT_TRUE(good.ok());
    // The four are Name, Equal, Int and Newline; the end-of-file token is not stored.
    EXPECT_EQ(good.parsed.tokens.size(), 4u);
}

TEST(ParseModes, ByteOrderMarkAndInvalidUtf8) {
    // A byte order mark at the start is skipped and leaves no trace in the tree or the errors.
    EXPECT_EQ(tree("\xEF\xBB\xBFx = 1\n"), "(= x:S 1)");
    // x = 1 and its line end fill bytes 0 to 5, so 0xff is byte 6. No UTF-8 sequence can start
    // with it, and the range covers that one byte.
    EXPECT_EQ(first_error("x = 1\n\xFF\n"),
              "(unicode error) 'utf-8' codec can't decode byte 0xff in position 6: invalid start byte @6..7");
    // 0xc3 opens a two-byte sequence, but the closing quote follows. The message speaks of the
    // continuation byte, while the position is that of the lead byte.
    EXPECT_EQ(first_error("'\xC3'"),
              "(unicode error) 'utf-8' codec can't decode byte 0xc3 in position 1: invalid continuation byte @1..2");
    // These three bytes would encode the surrogate U+D800, which UTF-8 excludes: after 0xed the
    // second byte may go no higher than 0x9f, and here it is 0xa0.
    EXPECT_EQ(first_error("\xED\xA0\x80"),
              "(unicode error) 'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte @0..1");
}

// Only the first error is compared, so a row leaves open what recovery reports after it. The
// offsets pin what is blamed: a whole expression, as *a in x = 1 + *a at 8..10, or the one token
// that breaks the rule, as b in [a b] at 3..4.
TEST(ParseErrors, FirstErrorAndRange) {
    // Something missing is reported as an empty range or at the next token: if a: at the end of
    // input gives 5..5, but with an unindented pass below it gives 6..10, the word pass. Escapes
    // behave alike: '\x4g' blames the g at 4..5, while '\x4' runs out of digits and gives 4..4,
    // the offset of the closing quote. '\U00110000' has all eight digits but exceeds U+10FFFF, so
    // its error sits after them at 11.
    Case cases[] = {
        // expressions
        {"x = 1 + *a", "Starred expression cannot be used here @8..10"},
        {"a + not b", "Boolean 'not' expression cannot be used here @4..9"},
        {"await -x", "Unary '-' expression cannot be used here @6..8"},
        {"await await x", "Await expression cannot be used here @6..13"},
        {"x = 1 +", "Expected an expression @7..7"},
        {"(*a)", "Starred expression cannot be used here @1..3"},
        {"x[]", "Expected index or slice expression @2..3"},
        {"{**a: 1}", "Starred expression cannot be used here @1..4"},
        {"{a: **b}", "Starred expression cannot be used here @4..7"},
        {"{a := 1: 2}", "Unparenthesized named expression cannot be used here @1..7"},
        {"[a b]", "Expected `,`, found name @3..4"},
        {"(a.b := 1)", "Assignment expression target must be an identifier @1..4"},
        {"f(**k, *c)", "Iterable argument unpacking cannot follow keyword argument unpacking @7..9"},
        {"f(b=1, a)", "Positional argument cannot follow keyword argument @7..8"},
        {"f(**k, a)", "Positional argument cannot follow keyword argument unpacking @7..8"},
        {"f(x for x in y, 1)", "Unparenthesized generator expression cannot be used here @2..14"},
        {"f(x for x in y,)", "Unparenthesized generator expression cannot be used here @2..14"},
        {"f(a.b=1)", "Expected a parameter name @2..5"},
        {"class Base(x for x in y): pass", "invalid syntax @11..23"},
        {"x = yield from a, b", "Unparenthesized tuple expression cannot be used here @15..19"},
        {"f(lambda: 1 if x else lambda: 2)", "no error"},
        {"x = a + lambda: 1", "Lambda expression cannot be used here @8..17"},
        {"def if(): pass", "Expected an identifier, but found a keyword `if` that cannot be used here @4..6"},
        {"x.", "Expected an identifier @2..2"},
        // comprehensions (Python 3.14 has no unpacking there)
        {"[*a for a in b]", "iterable unpacking cannot be used in comprehension @1..3"},
        {"{*a for a in b}", "iterable unpacking cannot be used in comprehension @1..3"},
        {"(*a for a in b)", "iterable unpacking cannot be used in comprehension @1..3"},
        {"{**m for m in ms}", "dict unpacking cannot be used in dict comprehension @1..3"},
        {"[x for 1 in y]", "Invalid assignment target @7..8"},
        // targets
        {"a + 1 = 2", "Invalid assignment target @0..5"},
        {"(a, f()) = x", "Invalid assignment target @4..7"},
        {"f() = 1", "Invalid assignment target @0..3"},
        {"-x = 1", "Invalid assignment target @0..2"},
        {"del *a", "Invalid delete target @4..6"},
        {"for f() in z: pass", "Invalid assignment target @4..7"},
        {"a, b: int", "Only single target (not tuple) can be annotated @0..4"},
        {"[a]: int", "Only single target (not list) can be annotated @0..3"},
        {"f(): int", "Invalid annotated assignment target @0..3"},
        {"f() += 1", "Invalid augmented assignment target @0..3"},
        // parameters
        {"def f(a=1, b): pass", "Parameter without a default cannot follow a parameter with a default @11..12"},
        {"def f(a=1, *, b): pass", "no error"},
        {"def f(*, **k): pass", "Expected one or more keyword parameter after `*` separator @9..12"},
        {"def f(*): pass", "Expected one or more keyword parameter after `*` separator @6..7"},
        {"def f(*a, *): pass", "Keyword-only parameter separator not allowed after '*' parameter @10..11"},
        {"def f(*, a, *): pass", "Only one '*' separator allowed @12..13"},
        {"def f(*a, *b): pass", "Only one '*' parameter allowed @10..12"},
        {"def f(**a, **b): pass", "Parameter cannot follow var-keyword parameter @11..13"},
        {"def f(/, a): pass", "Position-only parameter separator not allowed as first parameter @6..7"},
        {"def f(*a, /): pass", "'/' parameter must appear before '*' parameter @10..11"},
        {"def f(a, /, /): pass", "Only one '/' separator allowed @12..13"},
        {"def f(*a=1): pass", "Parameter with `*` or `**` cannot have default value @8..9"},
        {"def f[](): pass", "Type parameter list cannot be empty @6..7"},
        {"def f() -> int, str: pass", "Multiple return types must be parenthesized @11..19"},
        // simple statements
        {"x = 1 y = 2", "Simple statements must be separated by newlines or semicolons @6..7"},
        {"x = 1; if y: pass", "Compound statements are not allowed on the same line as simple statements @7..9"},
        {"global a,", "Trailing comma not allowed @8..9"},
        {"import a,", "Trailing comma not allowed @8..9"},
        {"from a import b,", "Trailing comma not allowed @15..16"},
        {"from a import (*)", "Star import cannot be parenthesized @15..16"},
        {"from a import *, b", "Star import must be the only import @14..18"},
        {"from import x", "Expected a module name @5..11"},
        {"import", "Expected one or more symbol names after import @6..6"},
        {"del", "Delete statement must have at least one target @3..3"},
        {"global", "Global statement must have at least one name @6..6"},
        {"raise from e", "Exception missing in `raise` statement with cause @6..10"},
        {"raise a, b", "Unparenthesized tuple expression cannot be used here @6..10"},
        {"lazy import a", "invalid syntax @5..11"},
        {"lazy from a import b", "invalid syntax @5..9"},
        {"assert x,", "Expected an expression @9..9"},
        // compound statements
        {"if a:", "Expected an indented block after `if` statement @5..5"},
        {"if a:\npass", "Expected an indented block after `if` statement @6..10"},
        {"async x = 1", "Expected `def`, `with` or `for` to follow `async`, found name @6..7"},
        {"try:\n    pass\n", "Expected `except` or `finally` after `try` block @14..14"},
        {"try:\n    pass\nfinally:\n    pass\nelse:\n    pass\n",
         "`else` block must come before `finally` block @32..36"},
        {"try: a\nexcept A, B as e: b", "Multiple exception types must be parenthesized when using `as` @14..18"},
        {"try: a\nexcept* : b", "Expected one or more exception types @15..16"},
        {"try: a\nexcept A: b\nexcept* B: c", "Cannot have both 'except' and 'except*' on the same 'try'@"},
        {"with a, b,: pass", "Trailing comma not allowed @9..10"},
        {"with : pass", "Expected the start of an expression after `with` keyword @5..6"},
        {"@dec\nx = 1", "Expected class, function definition or async function definition after decorator @5..6"},
        {"x = 1\n    y = 2\n", "Unexpected indentation @6..10"},
        {"f(1,\ndef g(): pass", "Expected `)`, found newline @4..5"},
        // patterns
        {"match x:\n case *rest: pass", "Star pattern cannot be used here @15..20"},
        {"match x:\n case x as _: pass", "cannot use '_' as a target @20..21"},
        {"match x:\n case +1: pass", "Unary '+' is not allowed as a literal pattern @15..17"},
        {"match x:\n case 1 + 2: pass", "Expected an imaginary number in complex literal pattern @19..20"},
        {"match x:\n case {**rest, \"a\": 1}: pass", "Pattern cannot follow a double star pattern @24..30"},
        {"match x:\n case {x: 1}: pass", "Invalid mapping pattern key @16..17"},
        {"match x:\n case Point(x=1, 2): pass", "Positional patterns cannot follow keyword patterns @26..27"},
        {"match x:\n case 1(x): pass", "Invalid value for a class pattern @15..16"},
        {"match x:\n case Shape(1=x): pass", "Expected an identifier for the keyword pattern @21..22"},
        {"match x:\n case x if: pass", "Expected an expression @19..20"},
        {"match x:\n pass", "Expected `case` block @10..14"},
        // strings
        {"'a' b'b'", "Bytes literal cannot be mixed with non-bytes literals @0..8"},
        {"b'a' t'b'", "Cannot mix t-string literals with string or bytes literals @0..9"},
        {"'a' t'{x}'", "Cannot mix t-string literals with string or bytes literals @0..10"},
        {"b'\xC3\xA9'", "bytes can only contain ASCII literal characters @2..4"},
        {"'\\x4g'", "Got unexpected unicode @4..5"},
        {"'\\x4'", "Got unexpected unicode @4..4"},
        {"'\\U00110000'", "Got unexpected unicode @11..11"},
        {"'\\N '", "Missing `{` in Unicode escape sequence @3..3"},
        {"'\\N{LATIN'", "Missing `}` in Unicode escape sequence @9..9"},
        {"'\\N{NO SUCH NAME}'", "Got unexpected unicode @4..16"},
        {"'\\N{CJK UNIFIED IDEOGRAPH-F900}'", "Got unexpected unicode @4..30"},
        {"f'{x!z}'", "f-string: invalid conversion character @5..6"},
        {"f'{x! r}'", "f-string: conversion type must come right after the exclamation mark @5..6"},
        {"f'{x'", "f-string: expecting `}` @4..5"},
    };
    for (const Case& c : cases) {
        std::string got = first_error(c.src);
        std::string want = c.want;
        // A want ending in a bare @ asks for a prefix comparison, with both strings cut to the
        // length before the @. The row that mixes except and except* uses it. The test for empty
        // comes first because back() on an empty string is undefined.
        if (!want.empty() && want.back() == '@') {
            // Only the message and the start are fixed.
            EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << "source: " << c.src;
        } else {
            // In the other rows the message and both offsets must match to the character.
            EXPECT_EQ(got, want) << "source: " << c.src;
        }
    }
}

TEST(ParseErrors, RecoveryKeepsParsing) {
    // The call records the missing `)` at the re-lexed newline, and the
    // definition on the next line still parses as a statement.
    Parsed p = parse_unchecked("f(1,\ndef g(): pass\n", {});
    // The size is asserted fatally because the second statement is read by index just below.
    ASSERT_EQ(p.syntax.module.body.size(), 2u);
    EXPECT_EQ(dump_stmt(p.syntax.module.body[1]), "(def g (params) [pass])");

    // A stray indented run is skipped as a whole.
    Parsed q = parse_unchecked("x = 1\n    y = 2\n    z = 3\nw = 4\n", {});
    // The indentation is reported once for the two lines, and y and z stay in the tree as
    // module-level statements between x and w.
    EXPECT_EQ(q.errors.size(), 1u);
    EXPECT_EQ(dump_mod(q.syntax), "(= x:S 1); (= y:S 2); (= z:S 3); (= w:S 4)");

    // Two errors at one start offset: only the first is kept.
    Parsed r = parse_unchecked("(a.b := *c)", {});
    // Each error is compared with the one before it, which is why the index starts at 1.
    for (size_t i = 1; i < r.errors.size(); ++i) EXPECT_NE(r.errors[i].range.start, r.errors[i - 1].range.start);
}

}  // namespace

namespace {

// At the top level of a replacement field a colon starts the format specification. In {lambda x:
// 1} it therefore cuts the lambda off from its body, and a special message explains that
// parentheses are needed.
TEST(ParseErrors, UnparenthesizedLambdaInReplacementField) {
    // The prefix, the quote and the brace take bytes 0 to 2, so the lambda starts at 3, the offset
    // checked below.
    Parsed p = parse_unchecked("f'{lambda x: 1}'", {});
    bool found = false;
    // The whole list is searched, so the test does not depend on this message being the first or
    // only error.
    for (const auto& e : p.errors)
        if (e.message() == "f-string: lambda expressions are not allowed without parentheses" && e.range.start == 3)
            found = true;
    EXPECT_TRUE(found);
    // Inside parentheses the colon belongs to the lambda again, and the same expression parses
    // without an error.
    EXPECT_TRUE(parse_unchecked("f'{(lambda x: 1)}'", {}).errors.empty());
}

}  // namespace

namespace {

// In this mode an escape command becomes one node holding the command's text, without the marker
// that made it a command.
TEST(ParseModes, IpythonEscapeCommands) {
    Case cases[] = {
        {"!ls -l\n", "(ipy 'ls -l')"},
        {"%time x\n", "(ipy 'time x')"},
        {"%%timeit\n", "(ipy 'timeit')"},
        {"?obj\n", "(ipy 'obj')"},
        {"x = !pwd\n", "(= x:S (ipy 'pwd'))"},
        {"obj.attr[0]??\n", "(ipy 'obj.attr[0]')"},
        {"%magic?\n", "(ipy '%magic')"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree(c.src, Mode::Ipython), c.want) << "source: " << c.src;
    EXPECT_EQ(first_error("(a)?\n", Mode::Ipython),
              "Help end escape command cannot be applied on a parenthesized expression @3..4");
    EXPECT_EQ(first_error("a[b]?\n", Mode::Ipython),
              "Only integer literals are allowed in subscript expressions in help end escape command @2..3");
}

}  // namespace
