// Targets whose invariants are written in Python: a program defining
// `check(data)` runs once under the full start-up (so Lib modules import),
// then every input is passed to `check` as bytes. An exception raised by
// `check` is a broken invariant.
//
// A target names its program once with DZ_FUZZ_PYTHON_CHECKS, which also
// starts the interpreter and loads the program before the first input
// (LLVMFuzzerInitialize): the start-up and the imports, whose first run
// compiles every library module they reach, would otherwise count against
// the first input's -timeout, and on a busy machine exceed it.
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

// The program's `check`, loaded on the first call (one program per target
// binary). `what` names the checks in the reports ("struct", "xml", ...).
inline ObjectHeader* python_check_function(const char* program, const char* what) {
    static ObjectHeader* check = [&]() -> ObjectHeader* {
        VirtualMachine& vm = interpreter_vm();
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
    return check;
}

inline int run_python_check(const char* program, const char* what, const uint8_t* data, size_t size) {
    VirtualMachine& vm = interpreter_vm();
    ObjectHeader* check = python_check_function(program, what);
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

// The target's entry points: inputs up to `max_size` bytes (0: any size) go
// to the check function of `program`, which is loaded before the first.
#define DZ_FUZZ_PYTHON_CHECKS(program, what, max_size)                                    \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                  \
        dz::fuzz::python_check_function(program, what);                                   \
        return 0;                                                                         \
    }                                                                                     \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {             \
        if ((max_size) != 0 && size > size_t(max_size)) return 0;                         \
        return dz::fuzz::run_python_check(program, what, data, size);                     \
    }
