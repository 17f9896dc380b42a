#include <gtest/gtest.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sync/locks.h"
#include "tests/support/lock_test_util.h"

namespace dz {
namespace {

using testing::HookCounts;
using testing::wait_until;

// ---- mutual exclusion under contention ---------------------------------------

// Writers keep two plain fields equal; readers (where the lock has a shared
// mode) check that they never see them apart. ThreadSanitizer reports any
// missing ordering between the lock and the fields.
struct Shared {
    RawMutex mutex;
    RwLock rw;
    long a = 0;
    long b = 0;
    void bump() {
        ++a;
        ++b;
    }
};

struct ExclusionCase {
    const char* name;
    void (*write_once)(Shared&, int iteration);
    bool has_readers;
    // The lock is flagged for marked reads and the readers alternate between
    // marked and ordinary shared reads.
    bool marked = false;
};

void read_under_shared_lock(Shared& s) {
    if (s.rw.try_lock_shared()) {
        EXPECT_EQ(s.a, s.b);
        s.rw.unlock_shared();
    }
    ReadGuard g(s.rw);
    EXPECT_EQ(s.a, s.b);
}

void read_marked_or_shared(Shared& s, int i) {
    if (i % 2) return read_under_shared_lock(s);
    ReadMark* m = s.rw.lock_shared_marked();
    EXPECT_EQ(s.a, s.b);
    s.rw.unlock_shared_marked(m);
}

// Every way of gaining the exclusive mode, against marked readers.
void write_exclusive(Shared& s, int) {
    WriteGuard g(s.rw);
    s.bump();
}
void write_try_exclusive(Shared& s, int) {
    while (!s.rw.try_lock()) std::this_thread::yield();
    s.bump();
    s.rw.unlock();
}
void write_upgrade(Shared& s, int) {
    s.rw.lock_upgradable();
    long seen = s.a;  // readers may be present: read only
    s.rw.upgrade();
    EXPECT_EQ(s.a, seen);
    s.bump();
    s.rw.unlock();
}

const ExclusionCase kExclusionCases[] = {
    {"mutex", [](Shared& s, int) { MutexGuard g(s.mutex); s.bump(); }, false},
    {"mutex_try",
     [](Shared& s, int) {
         while (!s.mutex.try_lock()) std::this_thread::yield();
         s.bump();
         s.mutex.unlock();
     },
     false},
    {"rw_exclusive", [](Shared& s, int) { WriteGuard g(s.rw); s.bump(); }, true},
    {"rw_try_exclusive",
     [](Shared& s, int) {
         while (!s.rw.try_lock()) std::this_thread::yield();
         s.bump();
         s.rw.unlock();
     },
     true},
    {"rw_upgrade",
     [](Shared& s, int i) {
         s.rw.lock_upgradable();
         long seen = s.a;  // readers may be present: read only
         s.rw.upgrade();
         EXPECT_EQ(s.a, seen);
         s.bump();
         if (i % 2) {
             s.rw.unlock();
         } else {
             s.rw.downgrade();
             EXPECT_EQ(s.a, seen + 1);
             s.rw.unlock_shared();
         }
     },
     true},
    {"rw_downgrade_to_upgradable",
     [](Shared& s, int) {
         s.rw.lock();
         s.bump();
         long seen = s.a;
         s.rw.downgrade_to_upgradable();
         EXPECT_EQ(s.a, seen);
         s.rw.unlock_upgradable();
     },
     true},
    {"rw_marked_exclusive", write_exclusive, true, true},
    {"rw_marked_try_exclusive", write_try_exclusive, true, true},
    {"rw_marked_upgrade", write_upgrade, true, true},
};

class LockExclusionThread : public ::testing::TestWithParam<ExclusionCase> {};

TEST_P(LockExclusionThread, CounterStaysExact) {
    const ExclusionCase& c = GetParam();
    constexpr int kWriters = 4, kReaders = 2, kIterations = 20000;
    Shared s;
    if (c.marked) s.rw.enable_marked_reads();
    std::atomic<int> writers_left{kWriters};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kIterations; ++i) c.write_once(s, i);
            writers_left.fetch_sub(1);
        });
    if (c.has_readers)
        for (int t = 0; t < kReaders; ++t)
            threads.emplace_back([&] {
                for (int i = 0; writers_left.load() > 0; ++i)
                    c.marked ? read_marked_or_shared(s, i) : read_under_shared_lock(s);
            });
    for (auto& th : threads) th.join();
    EXPECT_EQ(s.a, long{kWriters} * kIterations);
    EXPECT_EQ(s.b, s.a);
    EXPECT_FALSE(s.mutex.is_locked());
    EXPECT_FALSE(s.rw.is_locked());
    EXPECT_EQ(s.rw.marked_reads(), c.marked);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockExclusionThread, ::testing::ValuesIn(kExclusionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- reader-writer lock modes ------------------------------------------------

class RwLockThread : public ::testing::Test {
protected:
    void SetUp() override { HookCounts::install(); }
    void TearDown() override { HookCounts::remove(); }
};

TEST_F(RwLockThread, ModeCompatibility) {
    RwLock l;
    l.lock_shared();
    EXPECT_TRUE(l.try_lock_shared());
    EXPECT_TRUE(l.try_lock_upgradable());  // upgradable coexists with readers
    EXPECT_FALSE(l.try_lock_upgradable());  // but only one at a time
    EXPECT_FALSE(l.try_lock());
    l.unlock_upgradable();
    l.unlock_shared();
    l.unlock_shared();
    EXPECT_FALSE(l.is_locked());

    l.lock();
    EXPECT_TRUE(l.is_locked_exclusive());
    EXPECT_FALSE(l.try_lock_shared());
    EXPECT_FALSE(l.try_lock_upgradable());
    EXPECT_FALSE(l.try_lock());
    l.downgrade();
    EXPECT_FALSE(l.is_locked_exclusive());
    EXPECT_TRUE(l.try_lock_shared());
    EXPECT_TRUE(l.try_lock_upgradable());
    l.unlock_upgradable();
    l.unlock_shared();
    l.unlock_shared();
    EXPECT_FALSE(l.is_locked());
    EXPECT_EQ(HookCounts::before.load(), 0);  // nothing here had to wait
}

// A reader holds the lock; a writer arrives and waits; a reader arriving
// after the writer must not get in before it.
TEST_F(RwLockThread, WaitingWriterHoldsOffNewReaders) {
    RwLock l;
    RawMutex order_lock;
    std::vector<char> order;
    std::atomic<bool> late_reader_in{false};

    l.lock_shared();
    std::thread writer([&] {
        l.lock();
        { MutexGuard g(order_lock); order.push_back('W'); }
        l.unlock();
    });
    wait_until([] { return HookCounts::before.load() >= 1; });  // the writer sleeps

    std::thread late_reader([&] {
        l.lock_shared();
        late_reader_in = true;
        { MutexGuard g(order_lock); order.push_back('R'); }
        l.unlock_shared();
    });
    wait_until([&] { return late_reader_in.load() || HookCounts::before.load() >= 2; });
    EXPECT_FALSE(late_reader_in.load()) << "a new reader overtook a waiting writer";
    EXPECT_TRUE(l.try_lock_shared()) << "try_lock_shared only fails against a holder";
    l.unlock_shared();

    l.unlock_shared();
    writer.join();
    late_reader.join();
    EXPECT_EQ(std::string(order.begin(), order.end()), "WR");
}

// The upgradable holder upgrades while a reader is in: it waits for that
// reader, new readers wait behind it, and they see what it wrote.
TEST_F(RwLockThread, UpgradeWaitsForReadersAndHoldsOffNewOnes) {
    RwLock l;
    int value = 0;
    std::atomic<bool> holding_upgradable{false}, late_reader_in{false};

    l.lock_shared();
    std::thread upgrader([&] {
        l.lock_upgradable();
        holding_upgradable = true;
        l.upgrade();
        value = 42;
        l.unlock();
    });
    wait_until([&] { return holding_upgradable.load(); });
    wait_until([] { return HookCounts::before.load() >= 1; });  // asleep in upgrade()
    EXPECT_FALSE(l.try_lock_upgradable());
    EXPECT_FALSE(l.try_lock());

    int seen_by_late_reader = -1;
    std::thread late_reader([&] {
        l.lock_shared();
        late_reader_in = true;
        seen_by_late_reader = value;
        l.unlock_shared();
    });
    wait_until([&] { return late_reader_in.load() || HookCounts::before.load() >= 2; });
    EXPECT_FALSE(late_reader_in.load());

    l.unlock_shared();
    upgrader.join();
    late_reader.join();
    EXPECT_EQ(seen_by_late_reader, 42);
    EXPECT_FALSE(l.is_locked());
}

// ---- marked reads ------------------------------------------------------------

// The flag survives every mode change and does not count as a holder; an
// unflagged lock's marked read is an ordinary shared one.
// A thread that sleeps waiting for the exclusive mode (lock, or upgrade from
// upgradable) while the forking thread reads does not exist in the child:
// its writer-waiting mark must not hold the child's readers off. In the
// child a lock call that has to wait ends the process with status 3 (from
// the wait hook) instead of sleeping for ever.
TEST_F(RwLockThread, ForkedChildForgetsSleepingWriter) {
    for (bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "upgrade" : "lock");
        RwLock l;
        l.lock_shared();
        const int sleeps = HookCounts::before.load();
        std::thread writer([&] {
            if (upgrade) {
                l.lock_upgradable();
                l.upgrade();
            } else {
                l.lock();
            }
            l.unlock();
        });
        wait_until([&] { return HookCounts::before.load() > sleeps; });  // the writer sleeps
        pid_t pid = ::fork();
        if (pid == 0) {
            set_lock_wait_hooks({[] { ::_exit(3); }, nullptr});
            l.unlock_shared();
            l.lock_shared();
            l.unlock_shared();
            // The vanished upgrader still holds its upgradable mode.
            if (!upgrade) {
                l.lock();
                l.unlock();
            }
            ::_exit(0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        l.unlock_shared();
        writer.join();
    }
}

TEST_F(RwLockThread, MarkedFlagIsNotAHolder) {
    RwLock l;
    ReadMark* m = l.lock_shared_marked();
    EXPECT_EQ(m, nullptr);
    EXPECT_TRUE(l.is_locked());  // the ordinary shared mode
    l.unlock_shared_marked(m);

    l.enable_marked_reads();
    EXPECT_FALSE(l.is_locked());
    m = l.lock_shared_marked();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->load(), static_cast<const void*>(&l));
    EXPECT_FALSE(l.is_locked());  // nothing written to the lock word
    l.unlock_shared_marked(m);
    EXPECT_EQ(m->load(), nullptr);

    l.lock();
    l.downgrade();
    l.unlock_shared();
    l.lock_upgradable();
    l.upgrade();
    l.downgrade_to_upgradable();
    l.unlock_upgradable();
    EXPECT_TRUE(l.try_lock());
    l.unlock();
    EXPECT_TRUE(l.marked_reads());
    EXPECT_FALSE(l.is_locked());
    EXPECT_EQ(HookCounts::before.load(), 0);
    l.disable_marked_reads();
    EXPECT_FALSE(l.marked_reads());
}

// A writer that has taken the word does not return while a marked read of
// the lock is open, for every way of gaining the exclusive mode; it sees
// what the reader did before leaving.
TEST_F(RwLockThread, WriterWaitsOutMarkedReader) {
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        RwLock l;
        l.enable_marked_reads();
        int written_in_read = 0;  // a plain field the reader writes in its section
        std::atomic<bool> writer_in{false};
        ReadMark* m = l.lock_shared_marked();
        ASSERT_NE(m, nullptr);
        std::thread writer([&] {
            if (kind == 0) {
                l.lock();
            } else if (kind == 1) {
                while (!l.try_lock()) std::this_thread::yield();
            } else {
                l.lock_upgradable();
                l.upgrade();
            }
            writer_in = true;
            EXPECT_EQ(written_in_read, 1);
            l.unlock();
        });
        wait_until([&] { return l.is_locked_exclusive() || writer_in.load(); });  // the bit is taken...
        EXPECT_FALSE(writer_in.load());                      // ...but the mark holds it off
        written_in_read = 1;
        l.unlock_shared_marked(m);
        writer.join();
        EXPECT_TRUE(writer_in.load());
    }
}

// A marked read arriving while a writer holds the lock takes the ordinary
// shared lock (it waits, and gets no mark).
TEST_F(RwLockThread, MarkedReaderBehindWriterTakesSharedLock) {
    RwLock l;
    l.enable_marked_reads();
    l.lock();
    int value = 0;
    ReadMark* got = reinterpret_cast<ReadMark*>(1);
    int seen = -1;
    std::thread reader([&] {
        got = l.lock_shared_marked();
        seen = value;
        l.unlock_shared_marked(got);
    });
    wait_until([] { return HookCounts::before.load() >= 1; });  // asleep in lock_shared
    value = 5;
    l.unlock();
    reader.join();
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(seen, 5);
    EXPECT_FALSE(l.is_locked());
}

// Whether this kernel (or emulator) offers the private expedited heavy
// barrier, asked of the kernel directly.
bool kernel_offers_heavy_barrier() {
#ifdef __NR_membarrier
    long cmds = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    return cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0;
#else
    return false;
#endif
}

// Marked reads against a writer in another thread: readers never see the
// fields apart. With the heavy barrier (light marks, no fence on the
// reader's side) the writer's barriers stay under its budget, then it
// switches the lock to fenced marks, and a writer with no other thread
// holding a mark never switches; without it every lock is fenced from the
// start.
TEST(ReadMarksThread, LightReadsAgainstWriterAndSwitch) {
    const bool light = kernel_offers_heavy_barrier();
    EXPECT_EQ(sync_detail::light_marks_available(), light);
    {
        Shared s;
        s.rw.enable_marked_reads();
        ASSERT_EQ(s.rw.marked_reads_fenced(), !light);
        for (int i = 0; i < 1000; ++i) {
            WriteGuard g(s.rw);
            s.bump();
        }
        EXPECT_EQ(s.rw.marked_reads_fenced(), !light);  // alone: no barrier, no switch
    }
    Shared s;
    s.rw.enable_marked_reads();
    constexpr int kReaders = 2;
    std::atomic<int> reads{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                ReadMark* m = s.rw.lock_shared_marked();
                EXPECT_EQ(s.a, s.b);
                s.rw.unlock_shared_marked(m);
                reads.fetch_add(1);
            }
        });
    // Each write waits for two reads, so that reads fall between writes.
    auto write_rounds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            int seen = reads.load();
            wait_until([&] { return reads.load() >= seen + 2; });
            WriteGuard g(s.rw);
            s.bump();
        }
    };
    std::thread(write_rounds, 20).join();  // a fresh thread: within its budget
    EXPECT_EQ(s.rw.marked_reads_fenced(), !light);
    std::thread(write_rounds, 100).join();  // past its budget

    EXPECT_TRUE(s.rw.marked_reads_fenced());
    write_rounds(20);
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(s.a, 140);
    EXPECT_EQ(s.b, 140);
}

// Threads take a mark on their first marked read and give it back at exit:
// the slots writers walk drop back once they are gone, and are reused.
TEST(ReadMarksThread, SlotsComeBackAtThreadExit) {
    RwLock l;
    l.enable_marked_reads();
    const uint32_t before = read_mark_slots_in_use();
    for (int round = 0; round < 3; ++round) {
        constexpr int kThreads = 8;
        std::atomic<int> in{0};
        std::atomic<bool> leave{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                ReadMark* m = l.lock_shared_marked();
                EXPECT_NE(m, nullptr);
                l.unlock_shared_marked(m);
                in.fetch_add(1);
                wait_until([&] { return leave.load(); });
            });
        wait_until([&] { return in.load() == kThreads; });
        EXPECT_GE(read_mark_slots_in_use(), kThreads);
        // A writer walks them all while they are registered.
        l.lock();
        l.unlock();
        leave = true;
        for (auto& th : threads) th.join();
        EXPECT_LE(read_mark_slots_in_use(), before);
    }
}

// ---- wait hooks --------------------------------------------------------------

struct HookCtx {
    RawMutex m;
    RwLock l;
    OnceFlag f;
    std::atomic<bool> in_init{false};
    std::thread winner;  // the once_loser case's initialising thread
};

struct HookCase {
    const char* name;
    // hold() takes the lock on the test thread; block() waits for it on
    // another thread; release() lets that thread through.
    void (*hold)(HookCtx&);
    void (*block)(HookCtx&);
    void (*release)(HookCtx&);
};

const HookCase kHookCases[] = {
    {"mutex", [](HookCtx& c) { c.m.lock(); }, [](HookCtx& c) { c.m.lock(); c.m.unlock(); },
     [](HookCtx& c) { c.m.unlock(); }},
    {"rw_writer_behind_reader", [](HookCtx& c) { c.l.lock_shared(); },
     [](HookCtx& c) { c.l.lock(); c.l.unlock(); }, [](HookCtx& c) { c.l.unlock_shared(); }},
    {"rw_reader_behind_writer", [](HookCtx& c) { c.l.lock(); },
     [](HookCtx& c) { c.l.lock_shared(); c.l.unlock_shared(); }, [](HookCtx& c) { c.l.unlock(); }},
    {"rw_upgradable_behind_upgradable", [](HookCtx& c) { c.l.lock_upgradable(); },
     [](HookCtx& c) { c.l.lock_upgradable(); c.l.unlock_upgradable(); },
     [](HookCtx& c) { c.l.unlock_upgradable(); }},
    {"once_loser",
     [](HookCtx& c) {
         // The winner stays inside the initialiser until released.
         c.winner = std::thread([&c] {
             c.f.call_once([&c] {
                 c.in_init = true;
                 wait_until([&c] { return !c.in_init.load(); });
             });
         });
         wait_until([&c] { return c.in_init.load(); });
     },
     [](HookCtx& c) { c.f.call_once([] { ADD_FAILURE() << "the initialiser ran twice"; }); },
     [](HookCtx& c) {
         c.in_init = false;
         c.winner.join();
     }},
};

class LockHooksThread : public ::testing::TestWithParam<HookCase> {
protected:
    void SetUp() override { HookCounts::install(); }
    void TearDown() override { HookCounts::remove(); }
};

TEST_P(LockHooksThread, CalledAroundBlockingWait) {
    const HookCase& c = GetParam();
    HookCtx ctx;
    c.hold(ctx);
    EXPECT_EQ(HookCounts::before.load(), 0);
    int waits_on_blocked_thread = 0, detached_after = -1;
    std::thread blocked([&] {
        c.block(ctx);
        waits_on_blocked_thread = HookCounts::waits_here;
        detached_after = HookCounts::detached;
    });
    wait_until([] { return HookCounts::before.load() >= 1; });
    EXPECT_EQ(HookCounts::after.load(), 0) << "woke before the lock was released";
    c.release(ctx);
    blocked.join();
    EXPECT_GE(waits_on_blocked_thread, 1) << "the hooks ran on another thread";
    EXPECT_EQ(detached_after, 0) << "returned from the wait without after_wait";
    EXPECT_EQ(HookCounts::before.load(), HookCounts::after.load());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockHooksThread, ::testing::ValuesIn(kHookCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A hook that itself has to wait for a lock must not re-enter the hooks.
TEST(LockHooksNestingThread, WaitInsideHookDoesNotCallHooks) {
    static RawMutex hook_lock;  // the hook needs it; the test holds it at first
    static std::atomic<int> calls{0}, max_depth{0};
    static std::atomic<bool> hook_waiting{false};
    static thread_local int depth = 0;
    set_lock_wait_hooks({[] {
                             calls.fetch_add(1);
                             if (++depth > max_depth.load()) max_depth = depth;
                             if (depth == 1) {
                                 hook_waiting = true;
                                 hook_lock.lock();
                                 hook_lock.unlock();
                             }
                             --depth;
                         },
                         nullptr});
    RawMutex m;
    m.lock();
    hook_lock.lock();
    std::thread blocked([&] {
        m.lock();
        m.unlock();
    });
    wait_until([] { return hook_waiting.load(); });
    hook_lock.unlock();
    m.unlock();
    blocked.join();
    set_lock_wait_hooks({});
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(max_depth.load(), 1);
}

// ---- OnceFlag ----------------------------------------------------------------

class OnceFlagThread : public ::testing::Test {
protected:
    void SetUp() override { HookCounts::install(); }
    void TearDown() override { HookCounts::remove(); }
};

// The winner's initialiser stays running until every loser sleeps on the
// flag; each loser then must see what the initialiser wrote.
TEST_F(OnceFlagThread, LosersWaitForTheWinner) {
    constexpr int kThreads = 5;
    OnceFlag flag;
    std::atomic<int> runs{0};
    std::atomic<bool> go{false};
    int value = 0;
    int seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            wait_until([&] { return go.load(); });
            flag.call_once([&] {
                runs.fetch_add(1);
                wait_until([] { return HookCounts::before.load() >= kThreads - 1; });
                value = 7;
            });
            seen[t] = value;
        });
    go = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(flag.is_done());
    for (int v : seen) EXPECT_EQ(v, 7);
}

TEST(OnceFlag, ThrowingInitialiserLeavesFlagIdle) {
    OnceFlag flag;
    int runs = 0;
    EXPECT_THROW(flag.call_once([&] {
        ++runs;
        throw std::runtime_error("first attempt fails");
    }),
                 std::runtime_error);
    EXPECT_FALSE(flag.is_done());
    flag.call_once([&] { ++runs; });
    flag.call_once([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(flag.is_done());
}

// A loser asleep while the winner throws takes over and runs its own
// initialiser.
TEST_F(OnceFlagThread, LoserTakesOverAfterThrow) {
    OnceFlag flag;
    std::atomic<bool> winner_in{false};
    bool loser_ran = false;
    std::thread winner([&] {
        EXPECT_THROW(flag.call_once([&] {
            winner_in = true;
            wait_until([] { return HookCounts::before.load() >= 1; });
            throw std::runtime_error("fails");
        }),
                     std::runtime_error);
    });
    wait_until([&] { return winner_in.load(); });
    std::thread loser([&] { flag.call_once([&] { loser_ran = true; }); });
    winner.join();
    loser.join();
    EXPECT_TRUE(loser_ran);
    EXPECT_TRUE(flag.is_done());
}

}  // namespace
}  // namespace dz
