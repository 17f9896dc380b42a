// The cross-interpreter registries: queue and channel operations, and what
// the end of an interpreter removes (only its items, in place or whole by
// unbound operation; its channel associations; its queue-types entry), with
// every removed payload released once, after the mutexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/xi_registries.h"
#include "runtime/object/core_api.h"
#include "runtime/object/object.h"

namespace dz {
namespace {

using namespace xi;
using namespace std::chrono_literals;

// Payloads are heap ints; releasing one logs its value.
std::mutex g_log_mu;
std::vector<int> g_released;

void release_tag(void* p) noexcept {
    int* v = static_cast<int*>(p);
    {
        std::lock_guard<std::mutex> g(g_log_mu);
        g_released.push_back(*v);
    }
    delete v;
}

XiOwnedData tag(int v) { return XiOwnedData(new int(v), &release_tag); }

std::vector<int> take_released() {
    std::lock_guard<std::mutex> g(g_log_mu);
    std::vector<int> out;
    out.swap(g_released);
    std::sort(out.begin(), out.end());
    return out;
}

// The value of an item's payload (consumed), or -1 for an unbound item.
template <class Item>
int consume(Item& it) {
    if (!it.data.has_data()) return -1;
    int* v = static_cast<int*>(it.data.take());
    int r = *v;
    delete v;
    return r;
}

// Interpreter identifiers: process-wide registries, so each test uses its own.
std::atomic<uint64_t> g_next_interp{1000};
uint64_t fresh_interp() { return g_next_interp.fetch_add(1); }

int64_t new_queue(int32_t maxsize = 0) {
    int64_t id = 0;
    EXPECT_EQ(queue_create(maxsize, QueueDefaults{}, &id), QueueStatus::Ok);
    return id;
}

void put(int64_t q, int v, uint64_t interp, int32_t op) {
    XiOwnedData d = tag(v);
    ASSERT_EQ(queue_put(q, d, interp, op), QueueStatus::Ok);
}

// The items left in a queue, front to back: values, -(op) for unbound ones.
std::vector<int> drain_queue(int64_t q) {
    std::vector<int> out;
    QueueItem it;
    while (queue_get(q, &it) == QueueStatus::Ok) {
        int v = consume(it);
        out.push_back(v == -1 ? -it.unboundop : v);
    }
    return out;
}

void send(uint64_t c, int v, uint64_t interp, int32_t op, SendWaiterRef w = nullptr) {
    XiOwnedData d = tag(v);
    ASSERT_EQ(channel_send(c, d, interp, op, std::move(w)), ChannelStatus::Ok);
}

std::vector<int> drain_channel(uint64_t c, uint64_t receiver) {
    std::vector<int> out;
    ChannelItem it;
    while (channel_recv(c, receiver, &it) == ChannelStatus::Ok) {
        int v = consume(it);
        out.push_back(v == -1 ? -it.unboundop : v);
    }
    return out;
}

TEST(XiRegistries, QueueOperations) {
    int64_t a = new_queue(2), b = new_queue(-5);
    EXPECT_LT(a, b);
    uint64_t me = fresh_interp();
    put(a, 1, me, 1);
    put(a, 2, me, 1);
    XiOwnedData third = tag(3);
    bool full = false;
    EXPECT_EQ(queue_is_full(a, &full), QueueStatus::Ok);
    EXPECT_TRUE(full);
    EXPECT_EQ(queue_put(a, third, me, 1), QueueStatus::Full);
    EXPECT_TRUE(third.has_data());  // a failed put leaves the data with the caller
    third.reset();
    EXPECT_EQ(take_released(), std::vector<int>{3});

    int32_t maxsize = 0;
    EXPECT_EQ(queue_maxsize(b, &maxsize), QueueStatus::Ok);
    EXPECT_EQ(maxsize, -5);
    for (int i = 0; i < 20; ++i) put(b, i, me, 1);  // no limit; the ring grows
    EXPECT_EQ(queue_is_full(b, &full), QueueStatus::Ok);
    EXPECT_FALSE(full);

    EXPECT_EQ(drain_queue(a), (std::vector<int>{1, 2}));
    QueueItem it;
    EXPECT_EQ(queue_get(a, &it), QueueStatus::Empty);

    // Bindings: never bound, then the last release removes the queue.
    EXPECT_EQ(queue_release_binding(a), QueueStatus::NeverBound);
    EXPECT_EQ(queue_bind(a), QueueStatus::Ok);
    EXPECT_EQ(queue_bind(a), QueueStatus::Ok);
    EXPECT_EQ(queue_release_binding(a), QueueStatus::Ok);
    size_t n = 9;
    EXPECT_EQ(queue_count(a, &n), QueueStatus::Ok);
    EXPECT_EQ(queue_release_binding(a), QueueStatus::Ok);
    EXPECT_EQ(queue_count(a, &n), QueueStatus::NotFound);
    EXPECT_EQ(queue_bind(a), QueueStatus::NotFound);

    std::vector<QueueListing> all = queue_list_all();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](auto& l) { return l.id == a; }));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& x, auto& y) { return x.id < y.id; }));

    // Destroying a queue with items releases them once, whatever its bindings.
    EXPECT_EQ(queue_bind(b), QueueStatus::Ok);
    EXPECT_EQ(queue_destroy(b), QueueStatus::Ok);
    EXPECT_EQ(queue_destroy(b), QueueStatus::NotFound);
    std::vector<int> expect(20);
    for (int i = 0; i < 20; ++i) expect[i] = i;
    EXPECT_EQ(take_released(), expect);
}

TEST(XiRegistries, EndOfInterpreterStripsOnlyItsQueueItems) {
    uint64_t ending = fresh_interp(), other = fresh_interp();
    int64_t q1 = new_queue(), q2 = new_queue();
    put(q1, 10, ending, kUnboundRemove);
    put(q1, 11, other, kUnboundRemove);
    put(q1, 12, ending, kUnboundReplace);
    put(q1, 13, other, kUnboundReplace);
    put(q1, 14, ending, kUnboundError);
    put(q1, 15, ending, kUnboundRemove);
    put(q2, 20, ending, kUnboundRemove);
    put(q2, 21, other, kUnboundRemove);

    release_interpreter_from_registries(ending);
    // Each of its payloads released exactly once; nobody else's.
    EXPECT_EQ(take_released(), (std::vector<int>{10, 12, 14, 15, 20}));
    // Others' items stay in order; its items with unbound operation 2 or 3
    // keep their place without data.
    EXPECT_EQ(drain_queue(q1), (std::vector<int>{11, -kUnboundReplace, 13, -kUnboundError}));
    EXPECT_EQ(drain_queue(q2), (std::vector<int>{21}));

    // A second end of the same interpreter finds nothing more.
    put(q1, 30, other, kUnboundRemove);
    release_interpreter_from_registries(ending);
    EXPECT_TRUE(take_released().empty());
    EXPECT_EQ(drain_queue(q1), (std::vector<int>{30}));
    queue_destroy(q1);
    queue_destroy(q2);
}

TEST(XiRegistries, EndOfInterpreterDropsItsQueueTypes) {
    global_context();
    uint64_t ending = fresh_interp(), other = fresh_interp();
    auto types = [] {
        return QueueTypes{new_str("a queue class").release(), new_str("an empty error").release(), new_str("a full error").release()};
    };
    QueueTypes mine = types(), theirs = types();
    OwnedRef keep = OwnedRef::borrow(mine.queue_type);
    uint32_t before = ref_count(keep.get());
    queue_types_register(ending, mine);
    queue_types_register(other, theirs);

    QueueTypes seen;
    ASSERT_TRUE(queue_types_lookup(ending, &seen));
    EXPECT_EQ(seen.queue_type, keep.get());
    EXPECT_EQ(ref_count(keep.get()), before + 1);  // a new reference
    for (ObjectHeader* o : {seen.queue_type, seen.empty_error, seen.full_error}) decref(o);

    release_interpreter_from_registries(ending);
    EXPECT_FALSE(queue_types_lookup(ending, &seen));
    EXPECT_EQ(ref_count(keep.get()), before - 1);  // the registry's reference went
    ASSERT_TRUE(queue_types_lookup(other, &seen));
    for (ObjectHeader* o : {seen.queue_type, seen.empty_error, seen.full_error}) decref(o);
    queue_types_remove(other);
}

TEST(XiRegistries, ChannelCloseReleaseAndDestroy) {
    uint64_t me = fresh_interp(), peer = fresh_interp();
    uint64_t c = channel_create(ChannelDefaults{});
    EXPECT_EQ(channel_create(ChannelDefaults{}), c + 1);
    channel_destroy(c + 1);

    // Close without keywords on a channel with an item: not empty; with send
    // only: closing, sending refused, the last recv closes and detaches it.
    send(c, 1, me, 1);
    EXPECT_EQ(channel_close(c, false, false, false), ChannelStatus::NotEmpty);
    EXPECT_EQ(channel_close(c, false, true, false), ChannelStatus::NotEmpty);
    EXPECT_EQ(channel_close(c, true, false, false), ChannelStatus::Ok);
    EXPECT_EQ(channel_close(c, true, false, false), ChannelStatus::Closed);
    EXPECT_EQ(channel_check_sendable(c), ChannelStatus::Closed);
    EXPECT_EQ(drain_channel(c, peer), std::vector<int>{1});
    size_t n = 0;
    EXPECT_EQ(channel_count(c, &n), ChannelStatus::Closed);
    uint64_t d = channel_create(ChannelDefaults{kUnboundRemove, 0});
    // The listing leaves out the closed channel and gives the others' defaults.
    std::vector<ChannelListing> all = channel_list_all();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](auto& l) { return l.id == c; }));
    auto listed = std::find_if(all.begin(), all.end(), [&](auto& l) { return l.id == d; });
    ASSERT_NE(listed, all.end());
    EXPECT_EQ(listed->defaults.unboundop, kUnboundRemove);
    EXPECT_EQ(listed->defaults.fallback, 0);

    // A released end answers "already closed"; once every association is
    // released the channel is closed but keeps its items.
    send(d, 2, me, 1);
    send(d, 3, peer, 1);
    EXPECT_EQ(channel_release_ends(d, me, true, false), ChannelStatus::Ok);
    XiOwnedData x = tag(4);
    EXPECT_EQ(channel_send(d, x, me, 1, nullptr), ChannelStatus::AlreadyClosed);
    x.reset();
    EXPECT_EQ(channel_release_ends(d, peer, false, false), ChannelStatus::Ok);
    ChannelSnapshot s;
    ASSERT_EQ(channel_snapshot(d, &s), ChannelStatus::Ok);
    EXPECT_TRUE(s.has_channel);
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(take_released(), std::vector<int>{4});

    // Destroy drains: payloads released once, waiters told "not received".
    SendWaiterRef w = new_send_waiter();
    uint64_t e = channel_create(ChannelDefaults{});
    send(e, 5, me, 1, w);
    EXPECT_EQ(channel_destroy(d), ChannelStatus::Ok);
    EXPECT_EQ(channel_destroy(e), ChannelStatus::Ok);
    EXPECT_EQ(channel_destroy(e), ChannelStatus::NotFound);
    EXPECT_EQ(take_released(), (std::vector<int>{2, 3, 5}));
    EXPECT_EQ(send_waiter_state(*w), WaitOutcome::NotReceived);

    // The entry lives while ID objects count on it.
    uint64_t f = channel_create(ChannelDefaults{});
    EXPECT_TRUE(channel_id_acquire(f));
    EXPECT_TRUE(channel_id_acquire(f));
    send(f, 6, me, 1);
    channel_id_release(f);
    EXPECT_EQ(channel_count(f, &n), ChannelStatus::Ok);
    channel_id_release(f);
    EXPECT_EQ(channel_count(f, &n), ChannelStatus::NotFound);
    EXPECT_FALSE(channel_id_acquire(f));
    EXPECT_EQ(take_released(), std::vector<int>{6});
}

TEST(XiRegistries, SendWaiterReleasedOnceAndTimesOut) {
    SendWaiterRef w = new_send_waiter();
    EXPECT_EQ(wait_send_waiter(*w, 1'000'000), WaitOutcome::TimedOut);
    std::thread t([&] {
        std::this_thread::sleep_for(5ms);
        release_send_waiter(*w, true);
    });
    // A deadline beyond the clock's range waits like none.
    EXPECT_EQ(wait_send_waiter(*w, INT64_MAX), WaitOutcome::Received);
    t.join();
    release_send_waiter(*w, false);  // a second release changes nothing
    EXPECT_EQ(send_waiter_state(*w), WaitOutcome::Received);
}

TEST(XiRegistries, EndOfInterpreterStripsOnlyItsChannelItems) {
    uint64_t ending = fresh_interp(), other = fresh_interp();
    uint64_t c = channel_create(ChannelDefaults{});
    SendWaiterRef removed = new_send_waiter(), unbound = new_send_waiter(),
                  others = new_send_waiter();
    send(c, 1, ending, kUnboundRemove, removed);
    send(c, 2, other, kUnboundRemove, others);
    send(c, 3, ending, kUnboundReplace, unbound);
    send(c, 4, other, kUnboundReplace);
    send(c, 5, ending, kUnboundError);

    release_interpreter_from_registries(ending);
    EXPECT_EQ(take_released(), (std::vector<int>{1, 3, 5}));
    // The senders of the removed item and of the item left unbound learn
    // "not received" (nobody can receive a value that is gone); other
    // senders are untouched.
    EXPECT_EQ(send_waiter_state(*removed), WaitOutcome::NotReceived);
    EXPECT_EQ(send_waiter_state(*unbound), WaitOutcome::NotReceived);
    EXPECT_EQ(send_waiter_state(*others), WaitOutcome::TimedOut);

    ChannelSnapshot s;
    ASSERT_EQ(channel_snapshot(c, &s), ChannelStatus::Ok);
    ASSERT_EQ(s.send_ends.size(), 2u);
    EXPECT_EQ(s.send_ends[0].interp_id, ending);
    EXPECT_FALSE(s.send_ends[0].open);
    EXPECT_TRUE(s.send_ends[1].open);
    EXPECT_EQ(s.open_send, 1u);
    EXPECT_TRUE(s.open);
    EXPECT_EQ(drain_channel(c, other), (std::vector<int>{2, -kUnboundReplace, 4, -kUnboundError}));
    channel_destroy(c);
}

// The state of a channel after the end of interpreter E, from the
// associations others hold and whether a close was asked for.
TEST(XiRegistries, EndOfInterpreterRecomputesChannelState) {
    struct Case {
        const char* name;
        bool e_sends, e_receives, other_sends, other_receives, close_requested;
        bool open_after;
        size_t items_after;
    };
    const Case cases[] = {
        {"only E associated", true, true, false, false, false, false, 0},
        {"E sends, another receives", true, false, false, true, false, true, 0},
        {"E receives, another sends", false, true, true, false, false, true, 1},
        {"another on both ends", true, true, true, true, false, true, 1},
        {"nobody associated", false, false, false, false, false, true, 0},
        {"close asked, E's items were the last", true, false, false, true, true, false, 0},
        {"close asked, another's item left", true, false, true, true, true, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        uint64_t ending = fresh_interp(), other = fresh_interp();
        uint64_t c = channel_create(ChannelDefaults{});
        ChannelItem none;
        // A recv on the empty channel associates the recv end.
        if (k.e_receives) {
            EXPECT_EQ(channel_recv(c, ending, &none), ChannelStatus::Empty);
        }
        if (k.other_receives) {
            EXPECT_EQ(channel_recv(c, other, &none), ChannelStatus::Empty);
        }
        if (k.e_sends) send(c, 1, ending, kUnboundRemove);
        if (k.other_sends) send(c, 2, other, kUnboundRemove);
        if (k.close_requested) {
            ASSERT_EQ(channel_close(c, true, false, false), ChannelStatus::Ok);
        }

        release_interpreter_from_registries(ending);
        ChannelSnapshot s;
        ASSERT_EQ(channel_snapshot(c, &s), ChannelStatus::Ok);
        EXPECT_EQ(s.open, k.open_after);
        EXPECT_EQ(s.count, k.items_after);
        for (const auto* ends : {&s.send_ends, &s.recv_ends})
            for (const EndAssociation& e : *ends)
                EXPECT_EQ(e.open, e.interp_id != ending);
        EXPECT_EQ(s.open_send, k.other_sends ? 1u : 0u);
        EXPECT_EQ(s.open_recv, k.other_receives ? 1u : 0u);
        channel_destroy(c);
        take_released();
    }
}

// The release functions run after the mutexes: one that reaches the same
// queue and channel (on another thread, so a held mutex shows as a wait
// rather than a hang of the test) finds them free, and one that puts into
// the same queue on its own thread does not deadlock.
struct Reentry {
    int64_t queue;
    uint64_t channel;
    uint64_t interp;
    std::atomic<int> calls{0};
    std::atomic<int> blocked{0};
    std::vector<std::thread> probes;
};
Reentry* g_reentry = nullptr;

void release_probing(void* p) noexcept {
    delete static_cast<int*>(p);
    Reentry& r = *g_reentry;
    r.calls.fetch_add(1);
    auto done = std::make_shared<std::atomic<bool>>(false);
    r.probes.emplace_back([&r, done] {
        size_t n;
        (void)queue_count(r.queue, &n);
        (void)channel_count(r.channel, &n);
        done->store(true);
    });
    // A probe that has not finished in a minute is held by a mutex; a loaded
    // machine delays a free one by far less.
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!done->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    if (!done->load()) {
        r.blocked.fetch_add(1);
        return;  // a put from here would wait for ever
    }
    XiOwnedData again = tag(99);
    (void)queue_put(r.queue, again, r.interp + 1, kUnboundRemove);
}

TEST(XiRegistries, ReleaseRunsAfterTheMutexes) {
    Reentry r;
    r.queue = new_queue();
    r.channel = channel_create(ChannelDefaults{});
    r.interp = fresh_interp();
    fresh_interp();  // r.interp + 1 is the other putter
    g_reentry = &r;
    for (int i = 0; i < 2; ++i) {
        XiOwnedData d(new int(i), &release_probing);
        ASSERT_EQ(queue_put(r.queue, d, r.interp, kUnboundRemove), QueueStatus::Ok);
        XiOwnedData e(new int(i), &release_probing);
        ASSERT_EQ(channel_send(r.channel, e, r.interp, kUnboundReplace, nullptr), ChannelStatus::Ok);
    }
    release_interpreter_from_registries(r.interp);
    for (std::thread& t : r.probes) t.join();
    EXPECT_EQ(r.calls.load(), 4);
    EXPECT_EQ(r.blocked.load(), 0);
    size_t n = 0;
    ASSERT_EQ(queue_count(r.queue, &n), QueueStatus::Ok);
    EXPECT_EQ(n, 4u);  // the four puts made by the release functions
    g_reentry = nullptr;
    queue_destroy(r.queue);
    channel_destroy(r.channel);
    take_released();
}

// Puts, gets, sends and receives from several threads while interpreters
// end: every payload is consumed or released exactly once.
TEST(XiRegistriesThread, ConcurrentTrafficWhileInterpretersEnd) {
    constexpr int kProducers = 3, kPerProducer = 2000;
    int64_t q = new_queue();
    uint64_t c = channel_create(ChannelDefaults{});
    uint64_t receiver = fresh_interp();
    std::vector<uint64_t> producers;
    for (int i = 0; i < kProducers; ++i) producers.push_back(fresh_interp());

    std::mutex got_mu;
    std::vector<int> got;
    std::atomic<int> running{kProducers};
    // Producers that have made their first send: the channel keeps their
    // send ends open, so the end of one producer's interpreter cannot leave
    // it without an open end (which would close it for the others).
    std::atomic<int> sent_once{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                int v = p * kPerProducer + i;
                XiOwnedData d = tag(v);
                if (i % 2 == 0) {
                    EXPECT_EQ(queue_put(q, d, producers[p], kUnboundRemove), QueueStatus::Ok);
                } else {
                    ChannelStatus st = channel_send(c, d, producers[p], kUnboundRemove, nullptr);
                    // Once this producer's interpreter has ended its send end is
                    // released: the data stays here and is released with `d`.
                    EXPECT_TRUE(st == ChannelStatus::Ok || st == ChannelStatus::AlreadyClosed);
                    if (i == 1) sent_once.fetch_add(1);
                }
            }
            running.fetch_sub(1);
        });
    }
    for (int k = 0; k < 2; ++k) {
        threads.emplace_back([&] {
            std::vector<int> mine;
            auto take_all = [&] {
                QueueItem qi;
                while (queue_get(q, &qi) == QueueStatus::Ok) mine.push_back(consume(qi));
                ChannelItem ci;
                while (channel_recv(c, receiver, &ci) == ChannelStatus::Ok) mine.push_back(consume(ci));
            };
            while (running.load() > 0) take_all();
            take_all();
            std::lock_guard<std::mutex> g(got_mu);
            got.insert(got.end(), mine.begin(), mine.end());
        });
    }
    // The first producer's interpreter ends while it still runs.
    while (sent_once.load() < kProducers) std::this_thread::sleep_for(100us);
    release_interpreter_from_registries(producers[0]);
    for (std::thread& t : threads) t.join();
    // Anything left after the consumers stopped.
    QueueItem qi;
    while (queue_get(q, &qi) == QueueStatus::Ok) got.push_back(consume(qi));
    ChannelItem ci;
    while (channel_recv(c, receiver, &ci) == ChannelStatus::Ok) got.push_back(consume(ci));

    std::vector<int> released = take_released();
    got.insert(got.end(), released.begin(), released.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), size_t(kProducers * kPerProducer));
    for (int i = 0; i < kProducers * kPerProducer; ++i) ASSERT_EQ(got[i], i);
    queue_destroy(q);
    channel_destroy(c);
}

}  // namespace
}  // namespace dz
