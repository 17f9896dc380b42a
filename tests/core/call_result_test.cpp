// CallResult ownership: moving a result, value or error, leaves both the
// new and the old record holding a constructed value or an owned exception,
// so every value made is destroyed exactly once.
#include <gtest/gtest.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/result.h"

namespace dz {
namespace {

struct Tracked {
    static inline int alive = 0;
    int v = 0;
    Tracked() { ++alive; }
    explicit Tracked(int x) : v(x) { ++alive; }
    Tracked(Tracked&& o) noexcept : v(o.v) { ++alive; }
    ~Tracked() { --alive; }
};

CallResult<Tracked> failing(VirtualMachine& vm) { return new_value_error(vm, "no"); }
CallResult<Tracked> passing(int x) { return Tracked(x); }

TEST(CallResultTest, MovesKeepEveryValueBalanced) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    Tracked::alive = 0;
    {
        CallResult<Tracked> a = failing(vm);
        CallResult<Tracked> b(std::move(a));  // the error moves on
        ASSERT_TRUE(b.is_err());
        EXPECT_FALSE(a.is_err());
        CallResult<Tracked> c = passing(7);
        CallResult<Tracked> d(std::move(c));
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.value().v, 7);
    }
    EXPECT_EQ(Tracked::alive, 0);
    {
        // The road that crashed: returning a failed result by name.
        auto f = [&]() -> CallResult<std::string> {
            CallResult<std::string> r = new_value_error(vm, "no");
            return r;
        };
        CallResult<std::string> r = f();
        EXPECT_TRUE(r.is_err());
    }
}

}  // namespace
}  // namespace dz
