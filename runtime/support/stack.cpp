// The stack guard: how much native stack the calling thread has left, and
// continuing a deep recursion on a fresh mmap'ed segment.
//
// Each thread measures its stack once (pthread_getattr_np) and keeps the
// bounds in thread-locals. While a callable runs on a segment, the
// thread-locals describe the segment, so nested growth measures correctly;
// they are restored when the callable returns.
#include "runtime/support/fault.h"

#include <cstdint>
#include <exception>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define DZ_TSAN_FIBERS 1
#endif

extern "C" void* __libc_stack_end;

namespace dz {

namespace {

// AddressSanitizer puts red zones around the locals of every frame, which
// makes frames two to three times larger than the reserves and red zones
// the callers of the guard were sized for. Under it the guard counts the
// stack left in those smaller units (a third of the real bytes), so every
// reserve and red zone grows with the frames, and segments grow alike.
#if defined(__SANITIZE_ADDRESS__)
#define DZ_STACK_SCALED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DZ_STACK_SCALED 1
#endif
#endif
#ifdef DZ_STACK_SCALED
constexpr size_t kFrameScale = 3;
#else
constexpr size_t kFrameScale = 1;
#endif

// Kept below every measured bound: room for the guard page, signal frames
// and library calls made by a routine that found just enough stack.
constexpr size_t kSafetyMargin = 16 * 1024 * kFrameScale;
// The main thread's stack when its limit is unlimited or cannot be read.
constexpr size_t kDefaultMainStack = 8u << 20;

struct Bounds {
    uintptr_t lo = 0;  // lowest address the stack may reach (margin included)
    uintptr_t hi = 0;  // top of the stack
    bool measured = false;
};

thread_local Bounds t_bounds;

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void measure_thread_stack() {
    t_bounds.measured = true;
    uintptr_t lo = 0, hi = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
            lo = reinterpret_cast<uintptr_t>(addr);
            hi = lo + size;
        }
        pthread_attr_destroy(&attr);
    }
    if (getpid() == gettid()) {
        // The main thread's stack grows on demand up to the resource limit;
        // the reported size may reach all the way down to the next mapping.
        size_t limit = kDefaultMainStack;
        struct rlimit rl;
        if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
            limit = static_cast<size_t>(rl.rlim_cur);
        if (hi == 0) hi = reinterpret_cast<uintptr_t>(__libc_stack_end);
        if (hi != 0 && (lo == 0 || hi - lo > limit)) lo = hi > limit ? hi - limit : 0;
    }
    if (hi == 0 || lo == 0 || hi - lo <= kSafetyMargin) return;  // cannot be measured
    t_bounds = {lo + kSafetyMargin, hi, true};
}

// One spare segment per thread, so that a recursion that keeps crossing the
// same boundary does not map and unmap on every crossing.
struct Segment {
    char* base = nullptr;  // start of the mapping (the guard page)
    size_t size = 0;       // mapping size, guard page included
};

struct SpareSegment {
    Segment seg;
    ~SpareSegment() {
        if (seg.base) munmap(seg.base, seg.size);
    }
};
thread_local SpareSegment t_spare;

Segment acquire_segment(size_t usable) {
    const size_t page = page_size();
    const size_t size = (usable + page - 1) / page * page + page;
    if (t_spare.seg.base && t_spare.seg.size == size) {
        Segment s = t_spare.seg;
        t_spare.seg = {};
        return s;
    }
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED) fatal_fault("cannot map a stack segment");
    // The lowest page stays inaccessible: running off the segment faults
    // instead of writing into a neighbouring mapping.
    if (mprotect(mem, page, PROT_NONE) != 0) fatal_fault("cannot protect a stack segment");
    return {static_cast<char*>(mem), size};
}

void release_segment(Segment s) {
    if (t_spare.seg.base == nullptr) {
        t_spare.seg = s;
        return;
    }
    munmap(s.base, s.size);
}

// What the code on the segment needs; handed over through a thread-local
// because makecontext only passes int arguments.
struct SwitchRecord {
    void (*fn)(void*);
    void* arg;
    ucontext_t* back;
    std::exception_ptr error;
#ifdef DZ_TSAN_FIBERS
    void* caller_fiber;
#endif
};
thread_local SwitchRecord* t_switch = nullptr;

void segment_entry() {
    SwitchRecord* rec = t_switch;
    try {
        rec->fn(rec->arg);
    } catch (...) {
        rec->error = std::current_exception();
    }
#ifdef DZ_TSAN_FIBERS
    __tsan_switch_to_fiber(rec->caller_fiber, 0);
#endif
    // Never returns: this frame is abandoned together with the segment.
    setcontext(rec->back);
    fatal_fault("cannot leave a stack segment");
}

// Kept out of line: getcontext returns twice as far as the compiler knows,
// which would pessimise run_with_stack.
[[gnu::noinline]] void prepare_segment_context(ucontext_t* ctx, const Segment& seg) {
    if (getcontext(ctx) != 0) fatal_fault("getcontext failed");
    const size_t guard = page_size();
    ctx->uc_stack.ss_sp = seg.base + guard;
    ctx->uc_stack.ss_size = seg.size - guard;
    ctx->uc_link = nullptr;
    makecontext(ctx, segment_entry, 0);
}

}  // namespace

size_t stack_remaining() {
    if (!t_bounds.measured) measure_thread_stack();
    const uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (sp <= t_bounds.lo || sp > t_bounds.hi) return 0;
    return (sp - t_bounds.lo) / kFrameScale;
}

void run_with_stack(size_t red_zone, size_t segment_size, void (*fn)(void*), void* arg) {
    if (stack_remaining() >= red_zone) {
        fn(arg);
        return;
    }
    // A segment smaller than the red zone would make every further level
    // ask for a segment of its own.
    segment_size *= kFrameScale;
    if (segment_size < 2 * red_zone * kFrameScale + kSafetyMargin) segment_size = 2 * red_zone * kFrameScale + kSafetyMargin;
    Segment seg = acquire_segment(segment_size);

    ucontext_t back, on_segment;
    SwitchRecord rec{fn, arg, &back, nullptr};
    prepare_segment_context(&on_segment, seg);
    const size_t guard = page_size();

    const Bounds saved = t_bounds;
    SwitchRecord* saved_rec = t_switch;
    t_bounds = {reinterpret_cast<uintptr_t>(seg.base) + guard + kSafetyMargin,
                reinterpret_cast<uintptr_t>(seg.base) + seg.size, true};
    t_switch = &rec;
#ifdef DZ_TSAN_FIBERS
    rec.caller_fiber = __tsan_get_current_fiber();
    void* fiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(fiber, 0);
#endif
    if (swapcontext(&back, &on_segment) != 0) fatal_fault("swapcontext failed");
#ifdef DZ_TSAN_FIBERS
    __tsan_destroy_fiber(fiber);
#endif
    t_switch = saved_rec;
    t_bounds = saved;
    release_segment(seg);
    if (rec.error) std::rethrow_exception(rec.error);
}

}  // namespace dz
