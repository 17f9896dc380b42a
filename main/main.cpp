// Process entry of diduzad: one Python program read from standard input.
//
// The environment is cleaned, the fault handler installed, the program read
// (at most 64 MiB), the terminal re-attached as descriptor 0, the main
// interpreter built from the settings (path configuration, the library
// check, the bootstrap), the program run as __main__, and the interpreter
// finalised into the exit status (its low 8 bits end the process).
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "main/startup.h"
#include "runtime/lifecycle/process_io.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/stdlib_check.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_cache.h"

namespace {

// The init hook that checks the library beside the executable against the
// manifest generated from it at build time.
void verify_shipped_stdlib(dz::VirtualMachine& vm) { dz::verify_stdlib_dirs(vm, dz::shipped_stdlib_manifest()); }

// The start-up allocates a few megabytes of small blocks, and on some
// machines (virtual ones above all) the first touch of every page is a trap
// costing several microseconds: a thousand of them were a third of the
// start-up. The heap is made to grow in one 16 MiB step whose aligned part
// asks for transparent huge pages, so it fills with a few faults. Where
// huge pages are unavailable the request is refused and nothing changes.
//
// Blocks of 120 KiB (below the mmap threshold, so they come from the heap)
// are taken until one has grown the heap: a static executable starts with a
// heap whose top can hold the first. Freed, they go back to the top. The
// heap rarely begins on a huge-page boundary, and the part below the first
// boundary would still fill page by page (up to 2 MiB, some 350 faults): a
// block reaching from the top to the boundary is taken and never touched or
// freed (it costs address space only), so allocations continue in the
// advised part.
void* volatile heap_filler;  // volatile: the compiler keeps the allocation

void prepare_heap() {
#if defined(M_TOP_PAD) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    mallopt(M_TOP_PAD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    void* probes[8];
    int count = 0;
    void* brk_before = ::sbrk(0);
    while (count < 8) {
        probes[count] = std::malloc(120 << 10);
        if (!probes[count]) break;
        ++count;
        if (::sbrk(0) != brk_before) break;
    }
    if (count == 0) return;
    uintptr_t base = reinterpret_cast<uintptr_t>(probes[0]);
    while (count > 0) std::free(probes[--count]);
    uintptr_t lo = (base + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t hi = reinterpret_cast<uintptr_t>(::sbrk(0));
    if (hi <= lo || ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE) != 0) return;
    heap_filler = std::malloc(lo - base);
    if (reinterpret_cast<uintptr_t>(heap_filler) != base) std::free(heap_filler);
#endif
}

// Descriptors 0 to 2 that are closed are reopened on /dev/null, so that no
// file the program opens takes their place; SIGPIPE is ignored (a write to a
// closed pipe is an error the program sees).
void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (n >= 0 && n != fd) {
                (void)::dup2(n, fd);
                ::close(n);
            }
        }
    ::signal(SIGPIPE, SIG_IGN);
}

// From now on input() and sys.stdin read from the terminal, when there is one.
void reattach_terminal() {
    int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (fd >= 1) {
        (void)::dup2(fd, 0);
        ::close(fd);
    }
}

}  // namespace

int main() {
    prepare_heap();
    dz::attribute_cache_use_heap();
    prepare_process();
    dz::clean_environment();
    dz::install_fault_handler();

    std::string program;
    dz::ProgramRead read = dz::read_program(0, program);
    if (read != dz::ProgramRead::Ok) {
        dz::write_stderr_all(dz::program_read_message(read) + "\n");
        return 70;
    }
    reattach_terminal();

    dz::Settings settings = dz::default_settings();
    settings.init_hooks.push_back(&dz::tls_provider_hook);
    settings.init_hooks.push_back(&verify_shipped_stdlib);
    dz::Interpreter interp = dz::build_interpreter(std::move(settings));
    dz::VirtualMachine& vm = *interp.vm;
    dz::enter_vm(&vm);

    dz::OwnedRef exc = dz::run_main_program(vm, program);
    program.clear();
    program.shrink_to_fit();
    int status = dz::finalize_interpreter(vm, exc.get());
    exc.reset();
    // The records are not torn down: the process ends here.
    ::_exit(status & 0xff);
}
