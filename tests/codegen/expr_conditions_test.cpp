// Tests compiled straight into jumps: and, or, not, conditional
// expressions, comparison chains, and the if/elif/else chain.
#include <gmock/gmock.h>

#include "tests/codegen/expr_test_util.h"

namespace dz::codegen {
namespace {

using testing::module_listing;

// A module listing: RESUME and the annotations placeholder, the body, the
// implicit return.
std::string module(const std::string& body) {
    return "RESUME 0\nANNOTATIONS_PLACEHOLDER\n" + body + "LOAD_CONST None ~\nRETURN_VALUE ~\n";
}

TEST(ExprConditions, ShortCircuitJumps) {
    struct Case {
        const char* source;
        std::string listing;
    } cases[] = {
        // Every operand of `and` jumps straight to the else target.
        {"if a and b:\n    x\n",
         module("LOAD_NAME a\nTO_BOOL\nPOP_JUMP_IF_FALSE @10\nLOAD_NAME b\nTO_BOOL\nPOP_JUMP_IF_FALSE @10\n"
                "LOAD_NAME x\nPOP_TOP ~\n")},
        // The first operand of `or` jumps into the body when true.
        {"if a or b:\n    x\n",
         module("LOAD_NAME a\nTO_BOOL\nPOP_JUMP_IF_TRUE @8\nLOAD_NAME b\nTO_BOOL\nPOP_JUMP_IF_FALSE @10\n"
                "LOAD_NAME x\nPOP_TOP ~\n")},
        {"if not a:\n    x\n", module("LOAD_NAME a\nTO_BOOL\nPOP_JUMP_IF_TRUE @7\nLOAD_NAME x\nPOP_TOP ~\n")},
        {"if not (a or b):\n    x\n",
         module("LOAD_NAME a\nTO_BOOL\nPOP_JUMP_IF_TRUE @10\nLOAD_NAME b\nTO_BOOL\nPOP_JUMP_IF_TRUE @10\n"
                "LOAD_NAME x\nPOP_TOP ~\n")},
        {"if a < b:\n    x\n",
         module("LOAD_NAME a\nLOAD_NAME b\nCOMPARE_OP 2\nTO_BOOL\nPOP_JUMP_IF_FALSE @9\nLOAD_NAME x\nPOP_TOP ~\n")},
        // A chain keeps no intermediate result; a failed link drops the
        // kept operand and jumps to the else target.
        {"if a < b < c:\n    x\n",
         module("LOAD_NAME a\nLOAD_NAME b\nSWAP 2\nCOPY 2\nCOMPARE_OP 2\nTO_BOOL\nPOP_JUMP_IF_FALSE @14\n"
                "LOAD_NAME c\nCOMPARE_OP 2\nTO_BOOL\nPOP_JUMP_IF_FALSE @18\nJUMP_NO_INTERRUPT @16 ~\n"
                "POP_TOP\nJUMP_NO_INTERRUPT @18 ~\n"
                "LOAD_NAME x\nPOP_TOP ~\n")},
        // Under `not` a failed link falls into the body.
        {"if not a < b < c:\n    x\n",
         module("LOAD_NAME a\nLOAD_NAME b\nSWAP 2\nCOPY 2\nCOMPARE_OP 2\nTO_BOOL\nPOP_JUMP_IF_FALSE @14\n"
                "LOAD_NAME c\nCOMPARE_OP 2\nTO_BOOL\nPOP_JUMP_IF_TRUE @17\nJUMP_NO_INTERRUPT @15 ~\n"
                "POP_TOP\n"
                "LOAD_NAME x\nPOP_TOP ~\n")},
        // The conditional expression is tested, never built.
        {"if (x if c else y):\n    z\n",
         module("LOAD_NAME c\nTO_BOOL\nPOP_JUMP_IF_FALSE @9\n"
                "LOAD_NAME x\nTO_BOOL\nPOP_JUMP_IF_FALSE @14\nJUMP_NO_INTERRUPT @12 ~\n"
                "LOAD_NAME y\nTO_BOOL\nPOP_JUMP_IF_FALSE @14\n"
                "LOAD_NAME z\nPOP_TOP ~\n")},
    };
    for (const Case& k : cases) EXPECT_EQ(module_listing(k.source), k.listing) << k.source;
}

TEST(ExprConditions, IfElifElseChain) {
    EXPECT_EQ(module_listing("if a:\n    x\nelif b:\n    y\nelif c:\n    z\nelse:\n    w\n"),
              module("LOAD_NAME a\nTO_BOOL\nPOP_JUMP_IF_FALSE @8\nLOAD_NAME x\nPOP_TOP ~\nJUMP_NO_INTERRUPT @22 ~\n"
                     "LOAD_NAME b\nTO_BOOL\nPOP_JUMP_IF_FALSE @14\nLOAD_NAME y\nPOP_TOP ~\nJUMP_NO_INTERRUPT @22 ~\n"
                     "LOAD_NAME c\nTO_BOOL\nPOP_JUMP_IF_FALSE @20\nLOAD_NAME z\nPOP_TOP ~\nJUMP_NO_INTERRUPT @22 ~\n"
                     "LOAD_NAME w\nPOP_TOP ~\n"));
    EXPECT_EQ(module_listing("if a:\n    x\nelif b:\n    y\n"),
              module("LOAD_NAME a\nTO_BOOL\nPOP_JUMP_IF_FALSE @8\nLOAD_NAME x\nPOP_TOP ~\nJUMP_NO_INTERRUPT @13 ~\n"
                     "LOAD_NAME b\nTO_BOOL\nPOP_JUMP_IF_FALSE @13\nLOAD_NAME y\nPOP_TOP ~\n"));
}

}  // namespace
}  // namespace dz::codegen
