// Process entry of diduzad: one Python program read from standard input.
//
// The environment is cleaned, the fault handler installed, the program read
// (at most 64 MiB), the terminal re-attached as descriptor 0, the main
// interpreter built from the settings (path configuration, the library
// check, the bootstrap), the program run as __main__, and the interpreter
// finalised into the exit status (its low 8 bits end the process).
#include <fcntl.h>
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
#include "runtime/support/heap_pages.h"
#include "runtime/support/memory_reserve.h"
#include "runtime/types/attr_cache.h"

namespace {

// The init hook that checks the library beside the executable against the
// manifest generated from it at build time.
void verify_shipped_stdlib(dz::VirtualMachine& vm) { dz::verify_stdlib_dirs(vm, dz::shipped_stdlib_manifest()); }

// Descriptors 0 to 2 that are closed are reopened on /dev/null, so that no
// file the program opens takes their place; SIGPIPE and SIGXFSZ are ignored
// (a write to a closed pipe, or past the file-size limit, is an error the
// program sees: EPIPE, EFBIG).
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
    ::signal(SIGXFSZ, SIG_IGN);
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
    // Until the program's code runs, running out of memory ends the start-up
    // with a message and status 1 (see set_starting_up).
    dz::set_starting_up(true);
    dz::prepare_heap();  // before the first allocation of any size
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
