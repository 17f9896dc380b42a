// Type parameters made where no Python frame runs (native callers): they
// have no caller module, so their __module__ is None.
#include <gtest/gtest.h>

#include "runtime/bootstrap/context.h"
#include "runtime/types/attr_lookup.h"
#include "tests/core/type_test_util.h"
#include "vm/typeparams/typeparams.h"

namespace dz {
namespace {

class TypeParamsTest : public testing::TypesTest {};

TEST_F(TypeParamsTest, ParametersMadeWithoutAFrameHaveNoModule) {
    CoreContext& ctx = *vm.ctx;
    OwnedRef name = new_str("T");
    ObjResult made[] = {new_typevar(vm, name.get(), nullptr, nullptr), new_paramspec(vm, name.get()),
                        new_typevartuple(vm, name.get())};
    for (ObjResult& r : made) {
        ASSERT_TRUE(r.ok());
        ObjResult m = get_attr(vm, r.value(), ctx.names.__module__);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(m.value(), ctx.none_value);
    }
}

}  // namespace
}  // namespace dz
