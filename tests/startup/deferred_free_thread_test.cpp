// Deferred frees in a running program: the interpreter's threads, registered
// by the start-up and by _thread, report quiescent states at their safe
// points and while they block, so the deferred-free list drains while Python
// code runs instead of growing for the life of the process.
//
// Each round rebinds an attribute of a class with a subclass and reads it
// through an instance: the read puts the value in the attribute cache, so the
// value's memory is deferred when the next round replaces it. The first
// round replaces the immortal 0, so a run defers at least rounds - 1 blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <unistd.h>

#include "main/startup.h"
#include "tests/startup/startup_test_util.h"
#include "runtime/object/alloc.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

// Runs `program` as __main__ while another (unregistered) thread samples the
// length of the deferred-free list; returns the largest length seen.
size_t run_sampling(const std::string& program) {
    VirtualMachine& vm = interpreter_vm();
    std::atomic<bool> running{true};
    std::atomic<size_t> peak{0};
    std::thread sampler([&] {
        while (running.load()) {
            size_t n = deferred_free_pending();
            if (n > peak.load()) peak.store(n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    OwnedRef exc = run_main_program(vm, program);
    running = false;
    sampler.join();
    EXPECT_FALSE(exc) << "the program raised";
    return peak.load();
}

const char* const kClasses =
    "import _thread\n"
    "class C:\n"
    "    x = 0\n"
    "class D(C):\n"
    "    pass\n"
    "def work(n, lock, out):\n"
    "    d = D()\n"
    "    for i in range(n):\n"
    "        C.x = i + 1000\n"
    "        if d.x < 1000:\n"
    "            out.append(d.x)\n"
    "    lock.release()\n";

constexpr int kRounds = 20000;

// Runs kClasses followed by `body`, in which `workers` threads each run
// work(kRounds, ...): every round but the first defers a block, the list never
// holds a third of them at once (without draining it would hold them all; a
// loaded machine that keeps a thread off its CPU for a while delays the
// drain, so the bound leaves room for that), and it is all but empty
// afterwards.
void expect_drains(const std::string& body, int workers) {
    interpreter_vm();
    uint64_t before = deferred_free_total();
    size_t peak = run_sampling(std::string(kClasses) + "bad = []\nrounds = " + std::to_string(kRounds) + "\n" +
                               body + "assert bad == [], bad\n");
    EXPECT_GE(deferred_free_total() - before, uint64_t(kRounds - 1));
    EXPECT_LT(peak, size_t(workers * kRounds / 3));
    EXPECT_LT(deferred_free_pending(), size_t(100));
}

TEST(DeferredFreeThread, ListDrainsWhileAStartedThreadRunsAndMainWaits) {
    // The main thread sleeps in acquire (offline): the started thread's own
    // safe points free what its class changes defer.
    expect_drains(
        "done = _thread.allocate_lock()\n"
        "done.acquire()\n"
        "_thread.start_new_thread(work, (rounds, done, bad))\n"
        "done.acquire()\n",
        1);
}

TEST(DeferredFreeThread, ConcurrentClassChangesFromThreeThreadsStillDrain) {
    // Two started threads and the main thread change and read the class at
    // once; each reports at its safe points, and a block waits only for the
    // threads attached when it was deferred.
    expect_drains(
        "locks = [_thread.allocate_lock() for _ in range(3)]\n"
        "for lock in locks:\n"
        "    lock.acquire()\n"
        "for lock in locks[:2]:\n"
        "    _thread.start_new_thread(work, (rounds, lock, bad))\n"
        "work(rounds, locks[2], bad)\n"
        "for lock in locks:\n"
        "    lock.acquire()\n",
        3);
}

}  // namespace
}  // namespace dz
