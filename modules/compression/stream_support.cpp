/*
 * Holds the argument and output handling that stream objects of the compression modules have in
 * common. Binding yields the receiver, the data and a normalized limit; output grows through one
 * size-checked step that turns a failed allocation into a Python error. The integer conversions
 * share a type check and an overflow message and differ in range and sign rules.
 */
#include "modules/compression/stream_support.h"

#include <fmt/format.h>

#include <new>

#include "runtime/bootstrap/context.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

namespace dz::compression {

CallResult<DecompressArgs> decompress_args(VirtualMachine& vm, FuncArgs& args,
                                           const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    DecompressArgs out;
    out.self = b.required();
    out.data = b.required();
    OwnedRef ml = b.pos_or_kw("max_length");
    DZ_CHECK(b.finish());
    if (ml) {
        DZ_TRY(int64_t v, arg_to_index(vm, ml.get()));
        // Every negative limit becomes -1, so -7 and -1 look the same to the caller.
        out.max_length = v < 0 ? -1 : v;
    }
    return out;
}

VoidResult reserve_output(VirtualMachine& vm, std::string& out, size_t used, size_t want) {
    // size() is the room and `used` the written part: with size 100, used 60 and want 40 nothing
    // grows.
    if (out.size() - used >= want) return {};
    // Testing `used` first keeps the subtraction from wrapping.
    if (used > kMaxOutput || want > kMaxOutput - used) return new_memory_error(vm);
    try {
        out.resize(used + want);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    return {};
}

namespace {

CallResult<const BigInt*> int_payload(VirtualMachine& vm, ObjectHeader* v) {
    // The payload test guards the int_value call below.
    if (!object_is_instance_of_type(v, vm.ctx->int_type) || !has_payload<PyInt>(v))
        return new_downcast_type_error(vm, vm.ctx->int_type, v);
    return &int_value(v);
}

PyErr too_large(VirtualMachine& vm, const char* label) {
    return new_overflow_error(vm,
                              fmt::format("Python int too large to convert to type '{}'", label));
}

}  // namespace

CallResult<uint32_t> int_arg_u32(VirtualMachine& vm, ObjectHeader* v) {
    DZ_TRY(const BigInt* b, int_payload(vm, v));
    // The sign is tested before the width, so -1 gives ValueError and not OverflowError.
    if (b->is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
    uint32_t x;
    if (!b->get_u32(x)) return too_large(vm, "u32");
    return x;
}

CallResult<uint64_t> int_arg_u64(VirtualMachine& vm, ObjectHeader* v) {
    DZ_TRY(const BigInt* b, int_payload(vm, v));
    if (b->is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
    uint64_t x;
    if (!b->get_u64(x)) return too_large(vm, "u64");
    return x;
}

CallResult<int32_t> int_arg_i32(VirtualMachine& vm, ObjectHeader* v) {
    DZ_TRY(const BigInt* b, int_payload(vm, v));
    int32_t x;
    if (!b->get_i32(x)) return too_large(vm, "i32");
    return x;
}

void refresh_mirror(OwnedRef& mirror, std::string_view buf) {
    // Equal content keeps the old object and thus its identity.
    if (mirror && bytes_view(mirror.get()) == buf) return;
    mirror = new_bytes(std::string(buf));
}

PyErr cannot_pickle(VirtualMachine& vm, std::string_view qualified_name) {
    return new_type_error(vm, fmt::format("cannot pickle '{}' object", qualified_name));
}

}  // namespace dz::compression
