#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/support/fault.h"

namespace dz {
namespace {

constexpr size_t kRedZone = 100 * 1024;
constexpr size_t kSegment = 1 << 20;
constexpr size_t kFrame = 1024;

// A recursion whose frames each hold kFrame bytes, continued on fresh
// segments through the guard. Records how much stack each level saw.
struct Deep {
    std::vector<size_t> remaining;  // per level, outermost first
    size_t throw_at = SIZE_MAX;

    [[gnu::noinline]] size_t down(size_t n) {
        volatile char pad[kFrame];
        pad[0] = 1;
        remaining.push_back(stack_remaining());
        if (n == throw_at) throw std::runtime_error("from the bottom");
        if (n == 0) return pad[0];
        size_t below = 0;
        maybe_grow_stack(kRedZone, kSegment, [&] { below = down(n - 1); });
        return below + pad[0];
    }

    // Moves to a new segment show as a rise in the remaining stack.
    size_t segment_entries() const {
        size_t n = 0;
        for (size_t i = 1; i < remaining.size(); ++i) n += remaining[i] > remaining[i - 1];
        return n;
    }
};

size_t thread_stack_size() {
    pthread_attr_t attr;
    size_t size = 0;
    void* addr = nullptr;
    EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

// Runs a recursion `total` bytes deep and checks what the guard promises:
// every level kept a measurable amount of stack, no level saw more than one
// segment (or the thread's own stack) holds, and the caller's view of its
// stack is restored afterwards.
void check_deep_recursion(size_t total) {
    const size_t own = thread_stack_size();
    const size_t before = stack_remaining();
    ASSERT_GT(before, kRedZone) << "the stack could not be measured";
    Deep d;
    const size_t levels = total / kFrame;
    EXPECT_EQ(d.down(levels), levels + 1);
    EXPECT_EQ(stack_remaining(), before);
    size_t lowest = SIZE_MAX;
    for (size_t r : d.remaining) {
        lowest = std::min(lowest, r);
        EXPECT_LE(r, std::max(own, kSegment));
    }
    EXPECT_GT(lowest, kRedZone - 4 * kFrame);
    EXPECT_GE(d.segment_entries(), total / kSegment - own / kSegment);
}

[[gnu::noinline]] size_t remaining_below_8k_frame() {
    volatile char pad[8192];
    pad[0] = 0;
    size_t r = stack_remaining();
    return r + pad[0];
}

TEST(StackGuard, RemainingShrinksWithDepth) {
    const size_t outer = stack_remaining();
    ASSERT_GT(outer, 0u);
    const size_t inner = remaining_below_8k_frame();
    EXPECT_LT(inner, outer - 8192);
    EXPECT_GT(inner, outer - 64 * 1024);
}

TEST(StackGuard, RecursionFarDeeperThanMainThreadStack) {
    check_deep_recursion(std::max<size_t>(64u << 20, 4 * thread_stack_size()));
}

TEST(StackGuard, ExceptionCrossesSegments) {
    Deep d;
    d.throw_at = 0;
    try {
        d.down((4u << 20) / kFrame + (8u << 20) / kFrame);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "from the bottom");
    }
    EXPECT_GE(d.segment_entries(), 2u);
    EXPECT_GT(stack_remaining(), kRedZone);
}

TEST(StackGuard, DirectCallWhenEnoughStackRemains) {
    int calls = 0;
    const size_t outer = stack_remaining();
    size_t inner = 0;
    maybe_grow_stack(kRedZone, kSegment, [&] {
        ++calls;
        inner = remaining_below_8k_frame();
    });
    EXPECT_EQ(calls, 1);
    EXPECT_LT(inner, outer);
    EXPECT_GT(inner, outer - 64 * 1024) << "moved to a segment without need";
}

// Threads the program starts have stacks of their own size; a small one
// must not limit the depth either.
TEST(StackGuardThread, RecursionFarDeeperThanSmallThreadStack) {
#if defined(__SANITIZE_THREAD__)
    constexpr size_t kSmallStack = 1 << 20;  // the sanitizer refuses smaller ones
#else
    constexpr size_t kSmallStack = 256 * 1024;
#endif
    // std::thread takes the process default; lower it for this one thread.
    struct DefaultStackSize {
        pthread_attr_t saved;
        DefaultStackSize(size_t size) {
            pthread_getattr_default_np(&saved);
            pthread_attr_t small;
            pthread_getattr_default_np(&small);
            pthread_attr_setstacksize(&small, size);
            pthread_setattr_default_np(&small);
            pthread_attr_destroy(&small);
        }
        ~DefaultStackSize() {
            pthread_setattr_default_np(&saved);
            pthread_attr_destroy(&saved);
        }
    };
    size_t measured = 0;
    std::thread t;
    {
        DefaultStackSize small(kSmallStack);
        t = std::thread([&] {
            measured = thread_stack_size();
            check_deep_recursion(16u << 20);
        });
    }
    t.join();
    EXPECT_LE(measured, kSmallStack) << "the thread did not get a small stack";
}

}  // namespace
}  // namespace dz
