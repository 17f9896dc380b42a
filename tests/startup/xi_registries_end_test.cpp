// Closing a sub-interpreter releases what the cross-interpreter queues and
// channels hold for it, and leaves what other interpreters put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "runtime/lifecycle/subinterpreter.h"
#include "runtime/lifecycle/xi_registries.h"
#include "tests/startup/startup_test_util.h"

namespace dz {
namespace {

using namespace xi;

// Guards g_released, which release_tag appends to; the test also takes it before sorting and
// comparing.
std::mutex g_mu;
std::vector<int> g_released;

// Release callback for the test items. It records the tag before deleting the int, so g_released
// lists which items were given up, one entry per release.
void release_tag(void* p) noexcept {
    std::lock_guard<std::mutex> g(g_mu);
    g_released.push_back(*static_cast<int*>(p));
    delete static_cast<int*>(p);
}

TEST(XiRegistriesEnd, ClosingASubinterpreterReleasesItsItems) {
    VirtualMachine& main = interpreter_vm();
    constexpr PyInterpreterConfig kLegacy{true, true, true, true, true, false, GilMode::Shared};
    CreatedInterpreter c = create_interpreter(main, kLegacy);
    ASSERT_EQ(c.error, "");
    // Both IDs are copied now because c.interp is moved away before the checks.
    uint64_t sub = c.interp.state->id, mine = main.interp->id;

    int64_t q = 0;
    ASSERT_EQ(queue_create(0, QueueDefaults{}, &q), QueueStatus::Ok);
    uint64_t ch = channel_create(ChannelDefaults{});
    // Tags 1 and 3 belong to the sub-interpreter and 2 to the main one, so removal has to take the
    // items on both sides and keep the middle one. The channel gets the same pattern as 11, 12 and
    // 13.
    for (auto [v, who] : {std::pair{1, sub}, std::pair{2, mine}, std::pair{3, sub}}) {
        XiOwnedData a(new int(v), &release_tag), b(new int(v + 10), &release_tag);
        // a and b die at the end of each turn. That 2 and 12 are missing from the list checked
        // later shows that a successful put or send leaves them nothing to release.
        ASSERT_EQ(queue_put(q, a, who, kUnboundRemove), QueueStatus::Ok);
        ASSERT_EQ(channel_send(ch, b, who, kUnboundRemove, nullptr), ChannelStatus::Ok);
    }

    ASSERT_TRUE(close_subinterpreter(add_subinterpreter(std::move(c.interp))));
    {
        std::lock_guard<std::mutex> g(g_mu);
        // Sorted because the order in which queue and channel items are released is not under
        // test.
        std::sort(g_released.begin(), g_released.end());
        EXPECT_EQ(g_released, (std::vector<int>{1, 3, 11, 13}));
    }
    size_t n = 0;
    EXPECT_EQ(queue_count(q, &n), QueueStatus::Ok);
    EXPECT_EQ(n, 1u);
    ChannelSnapshot s;
    ASSERT_EQ(channel_snapshot(ch, &s), ChannelStatus::Ok);
    EXPECT_EQ(s.count, 1u);
    EXPECT_TRUE(s.open);  // the main interpreter's send end is still open
    ASSERT_EQ(s.send_ends.size(), 2u);
    // End 0 belongs to the sub-interpreter, whose send came first in the loop above.
    EXPECT_FALSE(s.send_ends[0].open);
    queue_destroy(q);
    channel_destroy(ch);
}

}  // namespace
}  // namespace dz
