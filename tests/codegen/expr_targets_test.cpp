// Assignment targets: names, attributes, subscripts and slices, unpacking
// with and without a starred target, augmented assignment, static
// attributes, and the errors of targets that cannot be stored into.
#include <gmock/gmock.h>

#include "tests/codegen/expr_test_util.h"

namespace dz::codegen {
namespace {

using ::testing::HasSubstr;
using testing::compile_snippet;
using testing::module_listing;

// Compiles short Python sources and compares the instruction listing, or the error text with its
// position, against expected strings. The tables hold just the instructions of the statement
// itself, and module() wraps them in the prologue and the implicit return of None, so an equality
// check covers the whole module. Other tests search the listing for a fragment, read errors
// through error_at, or assemble a syntax tree by hand for targets that the parser does not
// produce.
std::string module(const std::string& body) {
    return "RESUME 0\nANNOTATIONS_PLACEHOLDER\n" + body + "LOAD_CONST None ~\nRETURN_VALUE ~\n";
}

// The value is evaluated before the parts of a target, and targets are stored left to right.
// UNPACK_EX packs two counts: targets before the star in the low byte, targets after it shifted up
// by 8, so "a, *b, c" gives 1 + (1 << 8) = 257. Constant slice bounds become one slice constant
// stored with STORE_SUBSCR, while name bounds use STORE_SLICE.
TEST(ExprTargets, StoresAndUnpacking) {
    struct Case {
        const char* source;
        const char* body;
    } cases[] = {
        {"a, b = x\n", "LOAD_NAME x\nUNPACK_SEQUENCE 2\nSTORE_NAME a\nSTORE_NAME b\n"},
        {"a, *b, c = x\n", "LOAD_NAME x\nUNPACK_EX 257\nSTORE_NAME a\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"*a, = x\n", "LOAD_NAME x\nUNPACK_EX 0\nSTORE_NAME a\n"},
        {"a, b, *c = x\n", "LOAD_NAME x\nUNPACK_EX 2\nSTORE_NAME a\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"(a, b), c = x\n",
         "LOAD_NAME x\nUNPACK_SEQUENCE 2\nUNPACK_SEQUENCE 2\nSTORE_NAME a\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"[a, [b, *c]] = x\n",
         "LOAD_NAME x\nUNPACK_SEQUENCE 2\nSTORE_NAME a\nUNPACK_EX 1\nSTORE_NAME b\nSTORE_NAME c\n"},
        {"o.x = v\n", "LOAD_NAME v\nLOAD_NAME o\nSTORE_ATTR x\n"},
        {"o[i] = v\n", "LOAD_NAME v\nLOAD_NAME o\nLOAD_NAME i\nSTORE_SUBSCR\n"},
        {"o[a:b] = v\n", "LOAD_NAME v\nLOAD_NAME o\nLOAD_NAME a\nLOAD_NAME b\nSTORE_SLICE\n"},
        {"o[1:2] = v\n", "LOAD_NAME v\nLOAD_NAME o\nLOAD_CONST slice(1, 2, None)\nSTORE_SUBSCR\n"},
        {"o.a[i], o.b = v\n",
         "LOAD_NAME v\nUNPACK_SEQUENCE 2\nLOAD_NAME o\nLOAD_ATTR a\nLOAD_NAME i\nSTORE_SUBSCR\n"
         "LOAD_NAME o\nSTORE_ATTR b\n"},
        {"del o[a:b]\n", "LOAD_NAME o\nLOAD_NAME a\nLOAD_NAME b\nBUILD_SLICE 2\nDELETE_SUBSCR\n"},
        {"del o[i]\n", "LOAD_NAME o\nLOAD_NAME i\nDELETE_SUBSCR\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(module_listing(k.source), module(k.body)) << k.source;
}

// An in-place number is the plain operator's number plus 13: + is 0 and += is 13, - is 10 and -=
// is 23.
TEST(ExprTargets, AugmentedAssignmentUsesTheInPlaceOperators) {
    struct Case {
        const char* op;
        int number;
    } cases[] = {
        {"+=", 13}, {"&=", 14}, {"//=", 15}, {"<<=", 16}, {"@=", 17}, {"*=", 18}, {"%=", 19},
        {"|=", 20}, {"**=", 21}, {">>=", 22}, {"-=", 23}, {"/=", 24}, {"^=", 25},
    };
    for (const Case& k : cases) {
        std::string src = fmt::format("a {} b\n", k.op);
        EXPECT_EQ(module_listing(src), module(fmt::format("LOAD_NAME a\nLOAD_NAME b\nBINARY_OP {}\nSTORE_NAME a\n",
                                                          k.number)))
            << src;
    }
}

// The count before the star has one byte of the argument: 255 targets fit, while 256 would run
// into the count of those after the star.
TEST(ExprTargets, StarUnpackingLimits) {
    // targets(2) gives "n0, n1, *rest = x".
    auto targets = [](int before) {
        std::string src;
        for (int i = 0; i < before; ++i) src += fmt::format("n{}, ", i);
        return src + "*rest = x\n";
    };
    EXPECT_THAT(module_listing(targets(255)), HasSubstr("LOAD_NAME x\nUNPACK_EX 255\nSTORE_NAME n0\n"));
    EXPECT_EQ(testing::error_at(targets(256)), "1:1 too many expressions in star-unpacking assignment");
    EXPECT_EQ(testing::error_at("a, *b, *c = x\n"), "1:1 multiple starred expressions in assignment");
    EXPECT_EQ(testing::error_at("*a = x\n"), "1:1 starred assignment target must be in a list or tuple");
    // An error in a nested target is located at that target.
    EXPECT_EQ(testing::error_at("q, (a, *b, *c) = x\n"), "1:4 multiple starred expressions in assignment");
}

TEST(ExprTargets, ExpressionsThatCannotBeAssignedTo) {
    // Such targets come only from trees built by programs: each expression
    // statement after the first becomes the target of the first's value.
    const char* text = "x = 1\nf()\na + b\nNone\n'x'\nlambda: 0\n[i for i in j]\n";
    // Entry i - 1 belongs to statement i, as statement 0 only supplies the value.
    const char* expected[] = {"function call", "operator", "None", "literal", "lambda", "list comprehension"};
    parser::ParseResult parsed = parser::parse_source(text, parser::ParseOptions{});
    ASSERT_TRUE(parsed.ok());
    ast::ThinNodeList<ast::Stmt>& body = parsed.parsed.syntax.module.body;
    for (size_t i = 1; i < body.size(); ++i) {
        ast::StmtAssign assign;
        assign.range = body[i].range();
        assign.targets.push_back(*body[i].expr.value);
        // Copied rather than moved, since later rounds read the same value again.
        assign.value = ast::make_box<ast::Expr>(*body[0].assign.value);
        ast::Mod mod;
        mod.module.range = parsed.parsed.syntax.module.range;
        mod.module.body.push_back(ast::Stmt(std::move(assign)));
        parser::SharedSource* record = parser::shared_source_new("<test>", text);
        ProgramResult r = compile_program(mod, record, CodegenMode::Exec, CodegenOptions{}, WarningSink{});
        // Released before the assertion, which leaves the test at once when it fails.
        parser::shared_source_release(record);
        ASSERT_TRUE(r.error) << i;
        EXPECT_EQ(compile_error_message(*r.error), std::string("cannot assign to ") + expected[i - 1]);
        // Statement i stands alone on line i + 1, and the assignment took over its range above.
        EXPECT_EQ(r.error->line, i + 1);
    }
}

TEST(ExprTargets, SelfAttributesBecomeStaticAttributes) {
    testing::SnippetResult r = compile_snippet(
        "class K:\n"
        "    def m(self):\n"
        "        self.x = 1\n"
        "        other.y = 2\n"
        "        def inner():\n"
        "            self.z = 3\n"
        "        self.x += 1\n");
    ASSERT_FALSE(r.error) << r.message();
    EXPECT_THAT(r.listing("K"), HasSubstr("LOAD_CONST ('x', 'z')"));
}

// Without a value nothing is stored, yet the object, the index and both slice bounds are evaluated
// and popped one by one.
TEST(ExprTargets, AnnotatedSubscriptTargetEvaluatesItsParts) {
    EXPECT_THAT(module_listing("x[a, b:c]: int\n"),
                HasSubstr("LOAD_NAME x\nPOP_TOP\nLOAD_NAME a\nPOP_TOP\nLOAD_NAME b\nPOP_TOP\nLOAD_NAME c\nPOP_TOP\n"));
}

}  // namespace
}  // namespace dz::codegen
