// Internal faults and the one stack guard.
//
// An internal inconsistency that cannot become a Python exception ends the
// process through fatal_fault(): it writes only "internal error: interpreter
// fault" and a line end to standard error, then aborts. Callers may pass a
// detail for debuggers; it is kept in a global for core dumps, never printed.
#pragma once
#include <cstddef>
#include <type_traits>

namespace dz {

[[noreturn]] void fatal_fault(const char* detail = nullptr);

// The detail of the fault in progress (null when none); kept for debuggers.
extern const char* volatile g_fault_detail;

// Installs the process-wide handler for internal faults (called once by the
// process entry). fatal_fault works without it. Hardware faults (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE raised by the processor) end the process through
// fatal_fault; the same signals sent by another process or by kill() keep
// their default action. The calling thread also gets an alternate signal
// stack, so a fault caused by stack exhaustion still reports.
void install_fault_handler();

// Gives the calling thread its own alternate signal stack (see above).
// Thread start routines call it; it is a no-op when the thread has one.
void install_fault_signal_stack();

#define DZ_ASSERT(cond)                                 \
    do {                                                \
        if (__builtin_expect(!(cond), 0))               \
            ::dz::fatal_fault("assertion: " #cond);     \
    } while (0)

// ---- Stack guard -----------------------------------------------------------
// Every recursive routine that input can drive deep (the parser, tree walkers,
// repr, comparison of nested containers, ...) asks the guard how much native
// stack is left. Two uses:
//  * stack_remaining() below a routine's threshold: raise RecursionError;
//  * maybe_grow_stack(): run a callable on a fresh stack segment when less
//    than `red_zone` bytes remain, so a deep but bounded recursion can
//    continue.

// Bytes of native stack left on the calling thread (on a fresh segment: left
// on that segment). 0 when the amount cannot be measured.
size_t stack_remaining();

// Calls fn(arg) on a fresh segment of `segment_size` bytes when fewer than
// `red_zone` bytes remain on the current stack; otherwise calls it directly.
// A C++ exception thrown by fn is carried back to the caller's stack. When
// no segment can be mapped the process ends through fatal_fault.
void run_with_stack(size_t red_zone, size_t segment_size, void (*fn)(void*), void* arg);

template <class F>
inline void maybe_grow_stack(size_t red_zone, size_t segment_size, F&& f) {
    if (stack_remaining() >= red_zone) {
        f();
        return;
    }
    using Fn = std::remove_reference_t<F>;
    run_with_stack(red_zone, segment_size, [](void* p) { (*static_cast<Fn*>(p))(); },
                   const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace dz
