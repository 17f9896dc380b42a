// The match statement: listings of each pattern kind, and the syntax errors
// of patterns.
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

using testing::compile_snippet;
using testing::module_listing;
using testing::SnippetOptions;
using testing::SnippetResult;

// Compiles small match statements from source text and compares the result with literal bytecode
// listings or with the expected syntax error. The listing tests hand rows of source and body to
// one helper, which wraps the body in the fixed head and tail of a module, so a row spells out
// only the code of the match itself. The error tests compile a snippet directly and look at its
// message, line and column. The listings pin exact instruction order, stack shuffling and jump
// targets, so a change in how patterns are emitted shows up as a text difference.
const std::string kHead = "RESUME 0\nANNOTATIONS_PLACEHOLDER\n";
// Jump targets count instructions from 0 over the whole module. The two head lines take 0 and 1,
// so a body starts at 2, and a target just past the body lands on this implicit return: a
// four-instruction body ends with JUMP @6.
const std::string kEnd = "LOAD_CONST None ~\nRETURN_VALUE ~\n";

struct Row {
    const char* source;
    std::string body;  // the module listing between the head and the implicit return
};

// Uses EXPECT rather than ASSERT, so one bad row does not hide the rows after it; the source is
// printed because the rows have no names.
void run(std::initializer_list<Row> rows) {
    for (const Row& r : rows) EXPECT_EQ(module_listing(r.source), kHead + r.body + kEnd) << r.source;
}

// The subject stays on the stack while cases are tried, and each path out of a case has to remove
// it exactly once.
TEST(Match, CasesAndDefaults) {
    // In the third row COPY 1 feeds the identity test and leaves the subject below it. On a match
    // STORE_NAME v consumes that subject; on failure the jump to @10 reaches a POP_TOP instead.
    // Both paths meet at @11 with an empty stack.
    run({
        // A lone wildcard case has no default shortcut: the capture pops the
        // subject.
        {"match x:\n    case _:\n        pass\n",
         "LOAD_NAME x\nPOP_TOP\nNOP\nJUMP @6 ~\n"},
        // A trailing wildcard is the default: no copy of the subject for the
        // case before it, which fails straight into the default body.
        {"match x:\n    case 1:\n        y = 1\n    case _:\n        y = 2\n",
         "LOAD_NAME x\n"
         "LOAD_CONST 1\nCOMPARE_OP 72\nTO_BOOL\nPOP_JUMP_IF_FALSE @10\n"
         "LOAD_CONST 1\nSTORE_NAME y\nJUMP @13 ~\n"
         "NOP\nLOAD_CONST 2\nSTORE_NAME y\n"},
        {"match s:\n    case True as v:\n        pass\n",
         "LOAD_NAME s\nCOPY 1\nLOAD_CONST True\nIS_OP 0\nPOP_JUMP_IF_FALSE @10\n"
         "STORE_NAME v\nNOP\nJUMP @11 ~\n"
         "POP_TOP\n"},
    });
}

// The first case works on a copy, since the second still needs the subject. A failed pattern jumps
// to 22 to pop that copy, but a failed guard jumps to 23, because extracting a has already
// consumed it. The last case uses the subject itself. From 51 the pops form a ladder: a missing
// key leaves three items and enters at 51, while a failed type or length test leaves one and
// enters at 53. In the [a, *rest, b] row the three SWAP 3, SWAP 2 pairs cancel out, leaving a on
// top for the stores.
TEST(Match, SequenceMappingAndGuard) {
    // [a, *_] extracts by index; the mapping keeps a dict of the other items.
    run({
        {"match x:\n"
         "    case [a, *_] if a:\n"
         "        pass\n"
         "    case {'k': v, **rest}:\n"
         "        pass\n",
         "LOAD_NAME x\n"
         "COPY 1\n"                                                  // 3
         "MATCH_SEQUENCE\nPOP_JUMP_IF_FALSE @22\n"                   // 4
         "GET_LEN\nLOAD_CONST 1\nCOMPARE_OP 172\nPOP_JUMP_IF_FALSE @22\n"  // 6
         "COPY 1\nLOAD_CONST 0\nBINARY_OP 26\nSWAP 2\nPOP_TOP\n"     // 10
         "STORE_NAME a\n"                                            // 15
         "LOAD_NAME a\nTO_BOOL\nPOP_JUMP_IF_FALSE @23\n"             // 16
         "POP_TOP\nNOP\nJUMP @54 ~\n"                                // 19
         "POP_TOP\n"                                                 // 22
         "MATCH_MAPPING\nPOP_JUMP_IF_FALSE @53\n"                    // 23
         "GET_LEN\nLOAD_CONST 1\nCOMPARE_OP 172\nPOP_JUMP_IF_FALSE @53\n"  // 25
         "LOAD_CONST 'k'\nBUILD_TUPLE 1\nMATCH_KEYS\n"               // 29
         "COPY 1\nLOAD_CONST None\nIS_OP 1\nPOP_JUMP_IF_FALSE @51\n"  // 32
         "UNPACK_SEQUENCE 1\nSWAP 3\nSWAP 2\n"                       // 36
         "BUILD_MAP 0\nSWAP 3\nDICT_UPDATE 2\nUNPACK_SEQUENCE 1\n"   // 39
         "COPY 2\nSWAP 2\nDELETE_SUBSCR\n"                           // 43
         "SWAP 2\n"                                                  // 46
         "STORE_NAME v\nSTORE_NAME rest\nNOP\nJUMP @54 ~\n"          // 47
         "POP_TOP\nPOP_TOP\nPOP_TOP\n"},                             // 51
        // A star between two names unpacks with UNPACK_EX 1 + (1 << 8).
        {"match s:\n    case [a, *rest, b]:\n        pass\n",
         "LOAD_NAME s\n"
         "MATCH_SEQUENCE\nPOP_JUMP_IF_FALSE @21\n"
         "GET_LEN\nLOAD_CONST 2\nCOMPARE_OP 172\nPOP_JUMP_IF_FALSE @21\n"
         "UNPACK_EX 257\n"
         "SWAP 3\nSWAP 2\nSWAP 3\nSWAP 2\nSWAP 3\nSWAP 2\n"
         "STORE_NAME a\nSTORE_NAME rest\nSTORE_NAME b\nNOP\nJUMP @22 ~\n"
         "POP_TOP\n"},
        {"match s:\n    case [_, *_]:\n        pass\n",
         "LOAD_NAME s\nMATCH_SEQUENCE\nPOP_JUMP_IF_FALSE @12\n"
         "GET_LEN\nLOAD_CONST 1\nCOMPARE_OP 172\nPOP_JUMP_IF_FALSE @12\n"
         "POP_TOP\nNOP\nJUMP @13 ~\nPOP_TOP\n"},
        {"match s:\n    case {}:\n        pass\n",
         "LOAD_NAME s\nMATCH_MAPPING\nPOP_JUMP_IF_FALSE @8\nPOP_TOP\nNOP\nJUMP @9 ~\nPOP_TOP\n"},
    });
}

// MATCH_CLASS replaces subject, class and name tuple with one result, and UNPACK_SEQUENCE 2 leaves
// one value after the comparison with 1. Both failures therefore leave a single item and can share
// the POP_TOP at 18.
TEST(Match, ClassOrAndFoldedValues) {
    // In the or-pattern each alternative tests its own copy of the subject. Success arrives at 30
    // with the subject under both captures, and two SWAP 3, SWAP 2 pairs lift it to the top so it
    // can be popped before x and y are stored. If both alternatives fail, 27 pops the copy and 28
    // the subject. In the folded mapping a wrong value enters the pops at 26, one later than a
    // missing key, because unpacking has consumed the values tuple.
    run({
        {"match s:\n    case C(1, a=_):\n        pass\n",
         "LOAD_NAME s\nLOAD_NAME C\nLOAD_CONST ('a',)\nMATCH_CLASS 1\n"
         "COPY 1\nLOAD_CONST None\nIS_OP 1\nPOP_JUMP_IF_FALSE @18\n"
         "UNPACK_SEQUENCE 2\n"
         "LOAD_CONST 1\nCOMPARE_OP 72\nTO_BOOL\nPOP_JUMP_IF_FALSE @18\n"
         "POP_TOP\nNOP\nJUMP @19 ~\n"
         "POP_TOP\n"},
        // The second alternative binds y, x: one rotation puts its captures
        // in the first alternative's order.
        {"match s:\n    case (x, y) | [y, x]:\n        pass\n",
         "LOAD_NAME s\n"
         "COPY 1\nMATCH_SEQUENCE\nPOP_JUMP_IF_FALSE @14\n"
         "GET_LEN\nLOAD_CONST 2\nCOMPARE_OP 72\nPOP_JUMP_IF_FALSE @14\n"
         "UNPACK_SEQUENCE 2\nSWAP 2\nSWAP 2\nJUMP @30\n"
         "POP_TOP\n"
         "COPY 1\nMATCH_SEQUENCE\nPOP_JUMP_IF_FALSE @27\n"
         "GET_LEN\nLOAD_CONST 2\nCOMPARE_OP 72\nPOP_JUMP_IF_FALSE @27\n"
         "UNPACK_SEQUENCE 2\nSWAP 2\nSWAP 2\nSWAP 2\nJUMP @30\n"
         "POP_TOP\n"
         "POP_TOP\nJUMP @39\n"
         "SWAP 3\nSWAP 2\nSWAP 3\nSWAP 2\nPOP_TOP\n"
         "STORE_NAME x\nSTORE_NAME y\nNOP\nJUMP @39 ~\n"},
        // Negative numbers and complex literals are folded to constants.
        {"match s:\n    case {-1: 1+2j}:\n        pass\n",
         "LOAD_NAME s\nMATCH_MAPPING\nPOP_JUMP_IF_FALSE @27\n"
         "GET_LEN\nLOAD_CONST 1\nCOMPARE_OP 172\nPOP_JUMP_IF_FALSE @27\n"
         "LOAD_CONST -1\nBUILD_TUPLE 1\nMATCH_KEYS\n"
         "COPY 1\nLOAD_CONST None\nIS_OP 1\nPOP_JUMP_IF_FALSE @25\n"
         "UNPACK_SEQUENCE 1\n"
         "LOAD_CONST (1+2j)\nCOMPARE_OP 72\nTO_BOOL\nPOP_JUMP_IF_FALSE @26\n"
         "POP_TOP\nPOP_TOP\nNOP\nJUMP @28 ~\n"
         "POP_TOP\nPOP_TOP\nPOP_TOP\n"},
    });
}

// Folding by first turning 1 into 1+0j would compute 0.0 - 0.0 and lose the sign, so the operand
// types matter here.
TEST(Match, SignedZerosOfFoldedComplexValues) {
    // A real minus a complex keeps the negated imaginary part: -0.0 here.
    SnippetResult r = compile_snippet("match s:\n    case 1 - 0j:\n        pass\n");
    ASSERT_FALSE(r.error) << r.message();
    EXPECT_NE(r.listing("<module>").find("LOAD_CONST (1+-0j)"), std::string::npos) << r.listing("<module>");
}

struct ErrorRow {
    const char* source;
    const char* message;
};

TEST(Match, PatternErrors) {
    const ErrorRow rows[] = {
        {"match s:\n    case x:\n        pass\n    case 1:\n        pass\n",
         "name capture 'x' makes remaining patterns unreachable"},
        {"match s:\n    case _:\n        pass\n    case 1:\n        pass\n",
         "wildcard makes remaining patterns unreachable"},
        {"match s:\n    case x | 1:\n        pass\n", "name capture 'x' makes remaining patterns unreachable"},
        {"match s:\n    case [x, x]:\n        pass\n", "multiple assignments to name 'x' in pattern"},
        {"match s:\n    case [x, *x]:\n        pass\n", "multiple assignments to name 'x' in pattern"},
        {"match s:\n    case [x] | (y,):\n        pass\n", "alternative patterns bind different names"},
        {"match s:\n    case [x] | [x, y]:\n        pass\n", "alternative patterns bind different names"},
        {"match s:\n    case [*a, *b]:\n        pass\n", "multiple starred names in sequence pattern"},
        {"match s:\n    case {1: a, 1.0: b}:\n        pass\n", "mapping pattern checks duplicate key (1.0)"},
        {"match s:\n    case {True: a, 1: b}:\n        pass\n", "mapping pattern checks duplicate key (1)"},
        {"match s:\n    case {-0.0: a, 0: b}:\n        pass\n", "mapping pattern checks duplicate key (0)"},
        {"match s:\n    case {1j: a, 0+1j: b}:\n        pass\n", "mapping pattern checks duplicate key (1j)"},
        {"match s:\n    case {'a': x, 'a': y}:\n        pass\n", "mapping pattern checks duplicate key ('a')"},
        {"match s:\n    case {b'a': x, b'a': y}:\n        pass\n", "mapping pattern checks duplicate key (b'a')"},
        {"match s:\n    case {None: x, None: y}:\n        pass\n", "mapping pattern checks duplicate key (None)"},
        {"match s:\n    case C(a=x, a=y):\n        pass\n", "attribute name repeated in class pattern: a"},
    };
    for (const ErrorRow& row : rows) {
        SnippetResult r = compile_snippet(row.source);
        EXPECT_EQ(r.message(), row.message) << row.source;
    }
    // Distinct keys 1 and '1', and 1 and 1j, are no duplicates.
    EXPECT_FALSE(compile_snippet("match s:\n    case {1: a, '1': b, 1j: c}:\n        pass\n").error);
    // A wildcard before the last case is fine with a guard.
    EXPECT_FALSE(compile_snippet("match s:\n    case _ if g:\n        pass\n    case 1:\n        pass\n").error);
}

// Lines and columns are counted from 1. In the first snippet four spaces, "case " and "[x, " take
// 13 characters, which puts the second x at column 14.
TEST(Match, ErrorPositions) {
    SnippetResult r = compile_snippet("match s:\n    case [x, x]:\n        pass\n");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->line, 2u);
    EXPECT_EQ(r.error->column, 14u);  // the second x
    r = compile_snippet("match s:\n    case C(a=x, a=[y]):\n        pass\n");
    ASSERT_TRUE(r.error);
    // The error points at the value [y], not at the name before it: the second a is at column 17
    // and the bracket at 19.
    EXPECT_EQ(r.error->column, 19u);  // the repeated keyword's pattern
}

// The 150 nested brackets exceed the limit of 100 set in the options, so the test does not depend
// on the default limit.
TEST(Match, DeepPatternsEndInRecursionError) {
    std::string src = "match s:\n    case ";
    for (int i = 0; i < 150; ++i) src += "[";
    src += "x";
    for (int i = 0; i < 150; ++i) src += "]";
    src += ":\n        pass\n";
    SnippetOptions o;
    o.recursion_limit = 100;
    SnippetResult r = compile_snippet(src, o);
    EXPECT_EQ(r.message(), "maximum recursion depth exceeded during compilation");
}

}  // namespace
}  // namespace dz::codegen
