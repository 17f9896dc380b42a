// Targets whose invariants are written in Python: a program defining
// `check(data)` runs once under the full start-up (so Lib modules import),
// then every input is passed to `check` as bytes. An exception raised by
// `check` is a broken invariant.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "main/startup.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "tests/startup/startup_test_util.h"

namespace dz::fuzz {

// `what` names the checks in the reports ("struct", "cipher-string", ...).
inline int run_python_check(const char* program, const char* what, const uint8_t* data, size_t size) {
    VirtualMachine& vm = interpreter_vm();
    static ObjectHeader* check = [&]() -> ObjectHeader* {  // one program per target binary
        OwnedRef exc = run_main_program(vm, program);
        if (exc) {
            std::fprintf(stderr, "the %s checks did not load\n", what);
            invariant_failed("check program did not load");
        }
        ObjResult main = import_module_str(vm, "__main__");
        if (main.is_err()) invariant_failed("no __main__");
        ObjResult fn = get_attr_str(vm, main.value(), "check");
        if (fn.is_err()) invariant_failed("no check function");
        return fn.take().release();
    }();
    OwnedRef input = new_bytes(std::string(reinterpret_cast<const char*>(data), size));
    ObjectHeader* args[] = {input.get()};
    ObjResult r = call_object(vm, check, args, 1);
    if (r.is_err()) {
        OwnedRef e = r.take_err().take();
        ObjResult text = object_repr(vm, e.get());
        std::fprintf(stderr, "%s check: %s\n", what, text.ok() ? std::string(as_wtf8(text.value())).c_str() : "?");
        invariant_failed("a check raised");
    }
    return 0;
}

}  // namespace dz::fuzz
