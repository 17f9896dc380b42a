// A large module: every distinct constant gets one slot, equal ones share.
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

TEST(CodegenScale, ManyStatementsAndConstants) {
    std::string src;
    for (int i = 0; i < 20000; ++i) src += "x" + std::to_string(i % 100) + " = " + std::to_string(i % 10000) + "\n";
    src += "y = (1, 'a', 2.5)\nz = (1, 'a', 2.5)\nw = -0.0\nv = 0.0\n";
    testing::SnippetResult r = testing::compile_snippet(src);
    ASSERT_FALSE(r.error) << r.message();
    const std::vector<std::string>& consts = r.unit("<module>")->consts;
    // 0..9999, 'a', 2.5, 0.0 (negated later, by the optimiser) and None.
    EXPECT_EQ(consts.size(), 10004u);
}

}  // namespace
}  // namespace dz::codegen
