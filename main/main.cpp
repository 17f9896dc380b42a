// Process entry of diduzad: reads the program from standard input, compiles
// it as the __main__ module with the file name "<stdin>" and runs it with
// the builtins module. print() goes to descriptor 1 and the report of an
// uncaught exception to descriptor 2. The exit status is 0, the code of a
// SystemExit, or 1 after any other uncaught exception.
//
// This is the least set-up that runs a program: the builtins module, a sys
// module holding stand-in stdout and stderr streams, and the __main__
// namespace. The interpreter's start-up replaces it.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "compiler/driver/compile.h"
#include "modules/builtins/builtins.h"
#include "modules/thread/thread_module.h"
#include "modules/warnings/warnings_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "vm/exceptions/display.h"

namespace dz {
namespace {

bool read_program(std::string& out) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

// The exit status for an uncaught SystemExit: None gives 0, an int its
// value (low 8 bits taken by the system), anything else is written to
// stderr and gives 1.
int system_exit_status(VirtualMachine& vm, ObjectHeader* exc) {
    ObjResult code = get_attr_str(vm, exc, "code");
    if (code.is_err() || code.value() == vm.ctx->none_value) return 0;
    int64_t v = 0;
    if (is_int(code.value())) {
        // Taken as unsigned 32-bit when it fits, else as signed 32-bit, else -1.
        if (!int_to_i64(code.value(), v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) return -1;
        return static_cast<int>(static_cast<uint32_t>(v));
    }
    ObjResult s = object_str(vm, code.value());
    std::string text = s.ok() ? std::string(as_wtf8(s.value())) : std::string();
    text += '\n';
    if (ObjResult err = get_attr_str(vm, vm.sys_module, "stderr"); err.ok()) {
        OwnedRef t = new_str(text);
        ObjectHeader* argv[1] = {t.get()};
        (void)call_method_by_name(vm, err.value(), "write", argv, 1);
    }
    return 1;
}

int run_program(VirtualMachine& vm, const std::string& source) {
    OwnedRef builtins = make_builtins_module(vm);
    vm.builtins = builtins.get();
    OwnedRef sys = make_standard_stream_module(vm, builtins.get());
    vm.sys_module = sys.get();
    install_warning_hooks();

    ObjResult main_module = new_module_object(vm, "__main__");
    if (main_module.is_err()) fatal_fault("entry: __main__ creation failed");
    OwnedRef globals = object_instance_dict_opt(main_module.value());
    if (!globals || set_attr(vm, main_module.value(), vm.ctx->names.__builtins__, builtins.get()).is_err())
        fatal_fault("entry: __main__ set-up failed");

    OwnedRef exc;
    CompileResult c = compile_source_with_defaults(vm, source, CompileMode::Exec, "<stdin>");
    if (!c.ok()) {
        exc = compile_failure_to_exception_plain(vm, std::move(*c.failure), source);
    } else {
        ObjResult r = run_code_in_scope(vm, c.code.get(), globals.get(), globals.get());
        if (r.is_err()) exc = r.take_err().take();
    }
    // Non-daemon threads started through _thread finish before the exit.
    thread_shutdown_wait(vm);
    int status = 0;
    if (exc) {
        if (exception_matches(exc.get(), vm.ctx->exc_SystemExit)) {
            status = system_exit_status(vm, exc.get());
        } else {
            run_excepthook(vm, exc.get());
            status = 1;
        }
    }
    if (!flush_standard_streams() && status == 0) status = 120;
    return status;
}

}  // namespace
}  // namespace dz

int main() {
    std::string source;
    if (!dz::read_program(source)) return 70;
    dz::VirtualMachine vm;
    vm.ctx = &dz::global_context();
    dz::enter_vm(&vm);
    int status = dz::run_program(vm, source);
    // Objects are not torn down: the process ends here.
    ::_exit(status & 0xff);
}
