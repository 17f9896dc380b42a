// List growth past the 32-bit target's item limit, or beyond the memory
// there is, is refused (the callers raise MemoryError) and changes nothing.
#include <gtest/gtest.h>

#include "runtime/bootstrap/context.h"
#include "tests/core/type_test_util.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"

namespace dz {
namespace {

TEST(ListGrowth, ReserveRefusesPastTheItemLimit) {
    const size_t max_items = size_t(kSeqIndexMax) / 4;
    std::vector<ObjectHeader*> v;
    EXPECT_FALSE(list_reserve_more(v, max_items + 1));
    EXPECT_FALSE(list_reserve_more(v, SIZE_MAX));
    EXPECT_EQ(v.capacity(), 0u) << "nothing allocated";
    ASSERT_TRUE(list_reserve_more(v, 3));
    EXPECT_GE(v.capacity(), 4u);
    v.assign(3, nullptr);
    EXPECT_FALSE(list_reserve_more(v, max_items - 2)) << "3 present + (limit - 2) passes the limit";
    EXPECT_EQ(v.size(), 3u);
}

class ListGrowthTest : public testing::TypesTest {};

TEST_F(ListGrowthTest, AppendAndExtend) {
    OwnedRef l = new_list_object({});
    PyList& p = *list_payload(l.get());
    ASSERT_TRUE(list_append_checked(vm, p, int_from_i64(1)).ok());
    EXPECT_EQ(list_length(p), 1);
    // An iterable announcing more items than a list can hold is refused
    // before it is iterated.
    OwnedRef huge = call_one_arg(vm, vm.ctx->range_type, int_from_i64(int64_t(1) << 30).get()).take();
    VoidResult r = list_extend_from_iterable(vm, p, huge.get());
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.err()->type_obj(), vm.ctx->exc_MemoryError);
    EXPECT_EQ(list_length(p), 1);
}

}  // namespace
}  // namespace dz
