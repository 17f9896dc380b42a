// Shared helpers of the lock tests: counting wait hooks and a polling wait.
#pragma once
#include <atomic>
#include <thread>

#include "runtime/sync/locks.h"

namespace dz::testing {

// Counts hook calls process-wide and tracks, per thread, whether the thread
// is between before_wait and after_wait (what the interpreter calls detached).
struct HookCounts {
    static inline std::atomic<int> before{0};
    static inline std::atomic<int> after{0};
    static inline thread_local int detached = 0;
    static inline thread_local int waits_here = 0;

    static void on_before() {
        ++detached;
        ++waits_here;
        before.fetch_add(1);
    }
    static void on_after() {
        --detached;
        after.fetch_add(1);
    }
    static void install() {
        before = 0;
        after = 0;
        set_lock_wait_hooks({&on_before, &on_after});
    }
    static void remove() { set_lock_wait_hooks({}); }
};

// Waits (without a deadline) until pred() holds.
template <class P>
void wait_until(P pred) {
    while (!pred()) std::this_thread::yield();
}

}  // namespace dz::testing
