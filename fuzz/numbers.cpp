// int, float and complex from text: int(text, base) for the base the first
// byte selects, float(text) and complex(text) on the rest; the input's bytes
// become a str with lone surrogates where they are not UTF-8.
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    if (size == 0) return 0;
    VirtualMachine& vm = fuzz::vm();
    const uint8_t b = data[0] % 38;  // 0, 1 (invalid), 2..36, 37 means no base
    OwnedRef text = fuzz::str_of_bytes(fuzz::input(data + 1, size - 1));
    OwnedRef base = int_from_i64(b);
    ObjResult i = b == 37 ? call_one_arg(vm, vm.ctx->int_type, text.get())
                          : [&] {
                                ObjectHeader* args[] = {text.get(), base.get()};
                                return call_object(vm, vm.ctx->int_type, args, 2);
                            }();
    if (i.ok()) {
        // The value's decimal text reads back as the same value.
        ObjResult s = object_str(vm, i.value());
        if (s.ok()) {
            ObjResult back = call_one_arg(vm, vm.ctx->int_type, s.value());
            if (back.is_err()) fuzz::invariant_failed("int text does not read back");
            CallResult<bool> same = objects_equal(vm, back.value(), i.value());
            if (!same.ok() || !same.value()) fuzz::invariant_failed("int text reads back as another value");
        }
    }
    ObjResult f = call_one_arg(vm, vm.ctx->float_type, text.get());
    if (f.ok()) {
        ObjResult r = object_repr(vm, f.value());
        if (r.is_err()) fuzz::invariant_failed("float repr raised");
        ObjResult back = call_one_arg(vm, vm.ctx->float_type, r.value());
        if (back.is_err()) fuzz::invariant_failed("float repr does not read back");
        ObjResult r2 = object_repr(vm, back.value());
        if (r2.is_err() || as_wtf8(r2.value()) != as_wtf8(r.value()))
            fuzz::invariant_failed("float repr reads back as another value");
    }
    ObjResult c = call_one_arg(vm, vm.ctx->complex_type, text.get());
    if (c.ok()) {
        ObjResult r = object_repr(vm, c.value());
        if (r.is_err()) fuzz::invariant_failed("complex repr raised");
    }
    return 0;
}
