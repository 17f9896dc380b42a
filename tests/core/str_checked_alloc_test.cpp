// Text of a size a program chooses: MemoryError past the str size limit,
// never the fault handler.
#include <gtest/gtest.h>

#include "runtime/bootstrap/context.h"
#include "tests/core/type_test_util.h"
#include "types/text/str.h"

namespace dz {
namespace {

class StrCheckedAllocTest : public testing::TypesTest {};

TEST_F(StrCheckedAllocTest, BeyondTheLimitIsMemoryErrorWithoutReadingTheText) {
    char one = 'x';
    // Only the size is looked at before the refusal.
    std::string_view huge(&one, kMaxStrBytes + 1);
    CallResult<PyStr> r = make_str_payload_checked(vm, huge, StrKind::Ascii);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.err()->type_obj(), vm.ctx->exc_MemoryError);
    ObjResult s = str_object_from_wtf8_checked(vm, huge);
    ASSERT_TRUE(s.is_err());
    EXPECT_EQ(s.err()->type_obj(), vm.ctx->exc_MemoryError);
}

TEST_F(StrCheckedAllocTest, OrdinaryTextsAreCopied) {
    std::string text = "h\xc3\xa9llo";
    ObjResult s = str_object_from_wtf8_checked(vm, text);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(as_wtf8(s.value()), text);
    EXPECT_NE(as_wtf8(s.value()).data(), text.data());
    ObjResult e = str_object_from_wtf8_checked(vm, "");
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(as_wtf8(e.value()), "");
    // One-character texts come from the cache, like every other str maker.
    ObjResult a1 = str_object_from_wtf8_checked(vm, "a");
    ASSERT_TRUE(a1.ok());
    EXPECT_EQ(a1.value(), new_str("a").get());
}

}  // namespace
}  // namespace dz
