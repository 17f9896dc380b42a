// Shared set-up of the fuzz targets: one interpreter context for the whole
// run, and calls through the object API as a program would make them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/bytes/bytes.h"

namespace dz::fuzz {

inline VirtualMachine& vm() {
    static ScopedTestVm* tvm = new ScopedTestVm();  // lives for the whole run
    return tvm->vm();
}

inline std::string_view input(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant: report and stop, so the fuzzer keeps the input.
[[noreturn]] inline void invariant_failed(const char* what) {
    std::fprintf(stderr, "fuzz invariant failed: %s\n", what);
    std::abort();
}

// obj.name(args...); a raised exception is an ordinary outcome.
inline ObjResult call_method(ObjectHeader* obj, std::string_view name, std::initializer_list<ObjectHeader*> args) {
    ObjResult m = get_attr_str(vm(), obj, name);
    if (m.is_err()) return m;
    OwnedRef callable = m.take();
    return call_object(vm(), callable.get(), args.begin(), args.size());
}

// Any bytes as a str: UTF-8 with the undecodable bytes as lone surrogates.
inline OwnedRef str_of_bytes(std::string_view bytes) {
    OwnedRef b = new_bytes(std::string(bytes));
    OwnedRef enc = new_str("utf-8"), err = new_str("surrogateescape");
    ObjResult s = call_method(b.get(), "decode", {enc.get(), err.get()});
    if (s.is_err()) invariant_failed("surrogateescape decoding raised");
    return s.take();
}

}  // namespace dz::fuzz
