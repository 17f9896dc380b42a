// The interpreter a startup test runs with: built once per test process from
// the default settings, with the library of the source tree beside the
// build directory on its search path, and entered on the calling thread.
#pragma once
#include <unistd.h>

#include <string>

#include "main/startup.h"
#include "runtime/object/vm.h"

namespace dz {

inline Interpreter& test_interpreter() {
    static Interpreter* it = [] {
        char exe[4096];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string();
        dir = dir.substr(0, dir.rfind('/'));
        Settings settings = default_settings();
        settings.path_list.push_back(dir + "/../Lib");
        auto* p = new Interpreter(build_interpreter(std::move(settings)));
        enter_vm(p->vm.get());
        return p;
    }();
    return *it;
}

inline VirtualMachine& interpreter_vm() { return *test_interpreter().vm; }

}  // namespace dz
