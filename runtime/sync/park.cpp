#include "runtime/sync/park.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/sync/locks.h"

namespace dz::sync_detail {

static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free,
              "futex words must be plain 32-bit words");

void futex_wait(std::atomic<uint32_t>* word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr,
            nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

int futex_wait_for(std::atomic<uint32_t>* word, uint32_t expected, int64_t timeout_ns) {
    if (timeout_ns < 0) {
        long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
                         nullptr, nullptr, 0);
        return r == 0 || errno == EAGAIN ? 0 : errno;
    }
    // The system call's own relative time-out: two longs on every Linux ABI
    // (32-bit seconds on 32-bit ARM, whatever width the C library's time_t).
    struct {
        long tv_sec;
        long tv_nsec;
    } rel;
    constexpr int64_t kMaxSeconds = static_cast<int64_t>(LONG_MAX < INT32_MAX ? LONG_MAX : INT32_MAX);
    int64_t secs = timeout_ns / 1000000000;
    rel.tv_sec = static_cast<long>(secs > kMaxSeconds ? kMaxSeconds : secs);
    rel.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
    long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, &rel,
                     nullptr, 0);
    return r == 0 || errno == EAGAIN ? 0 : errno;
}

// ---- wait hooks ------------------------------------------------------------

namespace {
LockWaitHooks g_hooks;
thread_local bool t_in_hook = false;

using HookFn = void (*)();
HookFn load_hook(HookFn& slot) { return std::atomic_ref<HookFn>(slot).load(std::memory_order_acquire); }
}  // namespace

bool enter_wait() {
    if (t_in_hook) return false;
    if (HookFn before = load_hook(g_hooks.before_wait)) {
        t_in_hook = true;
        before();
        t_in_hook = false;
    }
    return true;
}

void leave_wait(bool entered) {
    if (!entered) return;
    if (HookFn after = load_hook(g_hooks.after_wait)) {
        t_in_hook = true;
        after();
        t_in_hook = false;
    }
}

// ---- parking lot -----------------------------------------------------------

namespace {

// A small futex mutex (0 free, 1 locked, 2 locked with sleepers) that guards
// one bucket. Its sections are a few instructions long, so it does not call
// the wait hooks.
class BucketLock {
public:
    void lock() {
        uint32_t s = 0;
        if (word_.compare_exchange_strong(s, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        for (int i = 0; i < kSpinLimit; ++i) {
            cpu_relax();
            s = 0;
            if (word_.compare_exchange_weak(s, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
        while (word_.exchange(2, std::memory_order_acquire) != 0) futex_wait(&word_, 2);
    }
    void unlock() {
        if (word_.exchange(0, std::memory_order_release) == 2) futex_wake(&word_, 1);
    }
    void reset() { word_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> word_{0};
};

struct Waiter {
    const void* addr;
    Waiter* next;
    std::atomic<uint32_t> woken;
};

struct alignas(64) Bucket {
    BucketLock lock;
    Waiter* head = nullptr;
    Waiter* tail = nullptr;
};

constexpr unsigned kBucketBits = 8;
Bucket g_buckets[1u << kBucketBits];

Bucket& bucket_for(const void* addr) {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(addr)) * 0x9E3779B97F4A7C15ull;
    return g_buckets[h >> (64 - kBucketBits)];
}

// In a forked child only the forking thread exists: no one is parked, and a
// bucket lock held by a vanished thread must not stay held.
void reset_buckets_in_child() {
    for (Bucket& b : g_buckets) {
        b.lock.reset();
        b.head = b.tail = nullptr;
    }
}
[[maybe_unused]] const int g_atfork_registered =
    pthread_atfork(nullptr, nullptr, reset_buckets_in_child);

// Wakes a waiter already taken off its queue. After the store the waiter may
// return and its record (on its stack) may vanish; the wake call only names
// the address and touches no memory.
void wake_waiter(Waiter* w) {
    std::atomic<uint32_t>* word = &w->woken;
    word->store(1, std::memory_order_release);
    futex_wake(word, 1);
}

}  // namespace

void park(const void* addr, bool (*should_park)(const void*)) {
    if (!should_park(addr)) return;
    bool entered = enter_wait();
    Waiter self{addr, nullptr, {0}};
    Bucket& b = bucket_for(addr);
    b.lock.lock();
    if (!should_park(addr)) {
        b.lock.unlock();
        leave_wait(entered);
        return;
    }
    if (b.tail)
        b.tail->next = &self;
    else
        b.head = &self;
    b.tail = &self;
    b.lock.unlock();
    while (self.woken.load(std::memory_order_acquire) == 0) futex_wait(&self.woken, 0);
    leave_wait(entered);
}

bool unpark_one(const void* addr) {
    Bucket& b = bucket_for(addr);
    b.lock.lock();
    Waiter* prev = nullptr;
    Waiter* w = b.head;
    while (w && w->addr != addr) {
        prev = w;
        w = w->next;
    }
    if (w) {
        (prev ? prev->next : b.head) = w->next;
        if (b.tail == w) b.tail = prev;
    }
    b.lock.unlock();
    if (!w) return false;
    wake_waiter(w);
    return true;
}

void unpark_all(const void* addr) {
    Bucket& b = bucket_for(addr);
    Waiter* woken = nullptr;  // chained through next, in queue order reversed
    b.lock.lock();
    Waiter* prev = nullptr;
    for (Waiter* w = b.head; w;) {
        Waiter* next = w->next;
        if (w->addr == addr) {
            (prev ? prev->next : b.head) = next;
            if (b.tail == w) b.tail = prev;
            w->next = woken;
            woken = w;
        } else {
            prev = w;
        }
        w = next;
    }
    b.lock.unlock();
    while (woken) {
        Waiter* next = woken->next;  // read before the waiter may leave
        wake_waiter(woken);
        woken = next;
    }
}

namespace {
// Whether a waiter on `addr` is queued in `b` from `w` on (the bucket's lock
// held).
bool parked_from(const Waiter* w, const void* addr) {
    for (; w; w = w->next)
        if (w->addr == addr) return true;
    return false;
}

// Takes `w` off `b`'s queue if it is still there (the bucket's lock held).
bool unlink_waiter(Bucket& b, Waiter* w) {
    Waiter* prev = nullptr;
    for (Waiter* x = b.head; x; prev = x, x = x->next) {
        if (x != w) continue;
        (prev ? prev->next : b.head) = x->next;
        if (b.tail == x) b.tail = prev;
        return true;
    }
    return false;
}
}  // namespace

bool park_for(const void* addr, bool (*should_park)(const void*), int64_t timeout_ns,
              void (*gone)(const void*, bool others)) {
    if (!should_park(addr)) return true;
    using Clock = std::chrono::steady_clock;
    Clock::time_point end{};
    if (timeout_ns >= 0) end = Clock::now() + std::chrono::nanoseconds(timeout_ns);
    bool entered = enter_wait();
    Waiter self{addr, nullptr, {0}};
    Bucket& b = bucket_for(addr);
    b.lock.lock();
    if (!should_park(addr)) {
        b.lock.unlock();
        leave_wait(entered);
        return true;
    }
    if (b.tail)
        b.tail->next = &self;
    else
        b.head = &self;
    b.tail = &self;
    b.lock.unlock();
    for (;;) {
        if (self.woken.load(std::memory_order_acquire) != 0) break;
        int64_t left = -1;
        if (timeout_ns >= 0) {
            left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now()).count();
            if (left <= 0) {
                b.lock.lock();
                bool queued = unlink_waiter(b, &self);
                if (queued) gone(addr, parked_from(b.head, addr));
                b.lock.unlock();
                if (queued) {
                    leave_wait(entered);
                    return false;
                }
                // An unpark took this waiter off the queue first: its wake
                // is on the way and names this record, which must outlive it.
                while (self.woken.load(std::memory_order_acquire) == 0) futex_wait(&self.woken, 0);
                break;
            }
        }
        futex_wait_for(&self.woken, 0, left);
    }
    leave_wait(entered);
    return true;
}

bool unpark_one_then(const void* addr, void (*after)(const void*, bool others)) {
    Bucket& b = bucket_for(addr);
    b.lock.lock();
    Waiter* prev = nullptr;
    Waiter* w = b.head;
    while (w && w->addr != addr) {
        prev = w;
        w = w->next;
    }
    bool others = false;
    if (w) {
        (prev ? prev->next : b.head) = w->next;
        if (b.tail == w) b.tail = prev;
        others = parked_from(w->next, addr);
    }
    after(addr, others);
    b.lock.unlock();
    if (!w) return false;
    wake_waiter(w);
    return true;
}

}  // namespace dz::sync_detail

namespace dz {

void set_lock_wait_hooks(LockWaitHooks hooks) {
    using sync_detail::HookFn;
    std::atomic_ref<HookFn>(sync_detail::g_hooks.before_wait).store(hooks.before_wait, std::memory_order_release);
    std::atomic_ref<HookFn>(sync_detail::g_hooks.after_wait).store(hooks.after_wait, std::memory_order_release);
}

const LockWaitHooks& lock_wait_hooks() { return sync_detail::g_hooks; }

}  // namespace dz
