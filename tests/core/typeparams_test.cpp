// Type parameters made where no Python frame runs (native callers): they
// have no caller module, so their __module__ is None.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/types/attr_lookup.h"
#include "tests/core/type_test_util.h"
#include "vm/typeparams/typeparams.h"

namespace dz {
namespace {

// Builds type parameters and generic aliases through native calls and reads them back by attribute
// lookup and iteration. The fixture's vm makes the shared objects. In the threaded tests each
// worker opens its own ScopedTestVm, reaches the object by reference and reports through atomics,
// which the main thread checks after joining.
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

namespace dz {
namespace {

// Concurrent first readers of a lazily evaluated bound share one
// evaluation; a generic-alias iterator hands its one starred alias to
// exactly one of two racing threads.
class TypeParamsThreadTest : public TypeParamsTest {};

TEST_F(TypeParamsThreadTest, ConcurrentFirstReadsEvaluateTheBoundOnce) {
    CoreContext& ctx = *vm.ctx;
    std::atomic<int> calls{0};
    OwnedRef evaluate = testing::make_fn([&](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
        calls.fetch_add(1);
        // Keeps the first evaluation running while the other readers arrive. Without the pause
        // they might find a finished bound, and the overlap would go untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return OwnedRef::borrow(ctx.int_type);
    });
    OwnedRef name = new_str("T");
    ObjResult tv = new_typevar(vm, name.get(), evaluate.get(), nullptr);
    ASSERT_TRUE(tv.ok());
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            ScopedTestVm tv2;
            ObjResult b = get_attr_str(tv2.vm(), tv.value(), "__bound__");
            // Failures are only counted here and asserted once, after the join.
            if (b.is_err() || b.value() != ctx.int_type) bad.fetch_add(1);
        });
    for (auto& th : readers) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(TypeParamsThreadTest, AliasIteratorGivesItsItemOnce) {
    CoreContext& ctx = *vm.ctx;
    // An iterator has one item to give, so each round needs a fresh alias and iterator. Repeating
    // gives the race more chances to show.
    for (int round = 0; round < 50; ++round) {
        ObjResult a = make_generic_alias(vm, ctx.tuple_type, ctx.int_type);
        ASSERT_TRUE(a.ok());
        ObjResult it = get_iter(vm, a.value());
        ASSERT_TRUE(it.ok());
        std::atomic<int> items{0}, bad{0};
        std::vector<std::thread> ts;
        for (int t = 0; t < 2; ++t)
            ts.emplace_back([&] {
                ScopedTestVm tv2;
                ObjResult n = iter_next(tv2.vm(), it.value());
                // The thread that loses the race gets a successful result with no value, so it
                // adds to neither counter: two threads must end with items 1 and bad 0.
                if (n.is_err()) bad.fetch_add(1);
                else if (n.value()) items.fetch_add(1);
            });
        for (auto& th : ts) th.join();
        EXPECT_EQ(bad.load(), 0);
        EXPECT_EQ(items.load(), 1);
    }
}

}  // namespace
}  // namespace dz
