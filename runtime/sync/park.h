// Internal machinery of the lock library: futex calls, the CPU spin hint,
// the wait hooks wrapper and the parking lot used by the one-byte locks.
#pragma once
#include <atomic>
#include <cstdint>

namespace dz::sync_detail {

// Sleeps while *word == expected (spurious returns are possible).
void futex_wait(std::atomic<uint32_t>* word, uint32_t expected);
void futex_wake(std::atomic<uint32_t>* word, int count);
// Sleeps while *word == expected, for at most timeout_ns nanoseconds
// (negative: no limit). Returns 0 when woken or when the word differed,
// else the error: ETIMEDOUT, or EINTR when a signal handler ran on this
// thread (spurious returns are possible).
int futex_wait_for(std::atomic<uint32_t>* word, uint32_t expected, int64_t timeout_ns);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    __asm__ __volatile__("yield" ::: "memory");
#endif
}

// Number of relaxed re-checks a lock makes before it parks the thread.
inline constexpr int kSpinLimit = 64;

// Runs the installed before_wait hook (unless this thread is already inside
// a hook) and returns whether after_wait must be run.
bool enter_wait();
void leave_wait(bool entered);

// Parking lot for locks too small to carry a futex word. Threads park on an
// address; a bucket chosen by the address holds a FIFO queue of waiters.
// park() enqueues the caller only when should_park(addr) still holds under
// the bucket's lock, then sleeps until an unpark call names the address.
// The wait hooks run around the sleep.
void park(const void* addr, bool (*should_park)(const void*));
bool unpark_one(const void* addr);  // true when a thread was woken
void unpark_all(const void* addr);

// The same as park, with a limit: sleeps until an unpark call names the
// address (true) or `timeout_ns` nanoseconds of the monotonic clock have
// passed since the call (false; negative: no limit). A caller that timed out
// is off the queue before this returns, and `gone(addr, others)` has run
// under the bucket's lock, `others` telling whether threads are still parked
// on the address. True too when should_park did not hold.
bool park_for(const void* addr, bool (*should_park)(const void*), int64_t timeout_ns,
              void (*gone)(const void*, bool others));
// Takes one waiter parked on `addr` off the queue and wakes it; before the
// bucket's lock is let go, `after(addr, others)` runs with whether threads
// remain parked on the address. True when a thread was woken.
bool unpark_one_then(const void* addr, void (*after)(const void*, bool others));

}  // namespace dz::sync_detail
