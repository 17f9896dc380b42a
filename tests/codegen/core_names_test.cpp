// The code generator's core: compile modes, names by scope, qualified names,
// closures and cells, constants, frame-block limits.
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

using testing::compile_snippet;
using testing::module_listing;
using testing::SnippetOptions;

TEST(CodegenModes, ModuleAssignmentAndImplicitReturn) {
    EXPECT_EQ(module_listing("x = 1\n"),
              "RESUME 0\n"
              "ANNOTATIONS_PLACEHOLDER\n"
              "LOAD_CONST 1\n"
              "STORE_NAME x\n"
              "LOAD_CONST None ~\n"
              "RETURN_VALUE ~\n");
}

}  // namespace
}  // namespace dz::codegen
