#include "runtime/support/fault.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "runtime/support/memory_reserve.h"

namespace dz {

const char* volatile g_fault_detail = nullptr;

namespace {

constexpr char kFaultLine[] = "internal error: interpreter fault\n";

// write(2) until done; only async-signal-safe calls.
void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void on_fault_signal(int sig, siginfo_t* info, void*) {
    if (info != nullptr && info->si_code <= 0) {
        // Sent by kill(), raise() or sigqueue(), not caused by a faulting
        // instruction: not ours to report. Die of the signal as usual; it is
        // blocked while this handler runs and delivered on return.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    fatal_fault("fault signal");
}

// The alternate signal stack this thread mapped, unmapped when the thread ends.
struct SignalStack {
    void* mem = nullptr;
    size_t size = 0;
    bool present = false;
    ~SignalStack() {
        if (!mem) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mem, size);
    }
};
thread_local SignalStack t_signal_stack;

}  // namespace

[[noreturn]] void fatal_fault(const char* detail) {
    int saved = errno;
    // A start-up that ran out of memory ends with its own message instead.
    exit_if_starting_without_memory();
    g_fault_detail = detail;
    write_all(STDERR_FILENO, kFaultLine, sizeof kFaultLine - 1);
    errno = saved;
    abort();
}

void install_fault_signal_stack() {
    if (t_signal_stack.present) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
        t_signal_stack.present = true;
        return;
    }
    // The handler only writes one line and aborts; 64 KiB leaves room for
    // the dynamic loader and libc should they run on it.
    const size_t size = 64 * 1024;
    void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = size;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, size);
        return;
    }
    t_signal_stack.mem = mem;
    t_signal_stack.size = size;
    t_signal_stack.present = true;
}

void install_fault_handler() {
    install_fault_signal_stack();
    struct sigaction sa{};
    sa.sa_sigaction = on_fault_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFaultSignals) sigaction(sig, &sa, nullptr);
    // A C++ exception no native code caught (std::bad_alloc once the memory
    // reserve is spent, where no caller can report MemoryError) ends the
    // process the same way.
    std::set_terminate([] {
        if (std::exception_ptr e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::bad_alloc&) {
                note_memory_exhausted();
            } catch (...) {
            }
        }
        fatal_fault("uncaught C++ exception");
    });
}

}  // namespace dz
