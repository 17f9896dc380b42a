// Clock readings as nanosecond ints: exact in 64 bits where the product
// fits, and through the two-word product beyond, for every seconds count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "modules/time/time_internal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

// Returns the reading as decimal text, since some expected values lie outside int64_t and could
// not be compared as integers. A failed conversion gives "<error>", which matches no expected
// number.
std::string text_of(VirtualMachine& vm, int64_t sec, int64_t nsec) {
    OwnedRef v = clock_reading_nanoseconds(sec, nsec);
    ObjResult s = object_str(vm, v.get());
    return s.ok() ? std::string(as_wtf8(s.value())) : std::string("<error>");
}

TEST(TimeNanoseconds, SixtyFourAndOneHundredTwentyEightBitProducts) {
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    EXPECT_EQ(text_of(vm, 0, 0), "0");
    EXPECT_EQ(text_of(vm, 1, 5), "1000000005");
    // The nanoseconds are added to a negative seconds count: -1000000000 + 500000000 = -500000000.
    EXPECT_EQ(text_of(vm, -1, 500000000), "-500000000");
    // This sum is exactly INT64_MAX. The next line goes one above it although its product alone
    // still fits, and the one after overflows in the product itself.
    EXPECT_EQ(text_of(vm, 9223372036, 854775807), "9223372036854775807");
    EXPECT_EQ(text_of(vm, 9223372036, 854775808), "9223372036854775808");
    EXPECT_EQ(text_of(vm, 9223372037, 0), "9223372037000000000");
    EXPECT_EQ(text_of(vm, -9223372037, 0), "-9223372037000000000");
    EXPECT_EQ(text_of(vm, 4294967296, 1), "4294967296000000001");
    EXPECT_EQ(text_of(vm, INT64_MAX, 999999999), "9223372036854775807999999999");
    EXPECT_EQ(text_of(vm, INT64_MIN, 0), "-9223372036854775808000000000");
    // The sum moves toward zero from the INT64_MIN product, so a borrow runs through the nine low
    // digits and ends them in 000000001.
    EXPECT_EQ(text_of(vm, INT64_MIN, 999999999), "-9223372036854775807000000001");
    EXPECT_EQ(text_of(vm, -4294967297, 999999999), "-4294967296000000001");
}

}  // namespace
}  // namespace dz
