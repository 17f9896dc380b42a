/*
 * Turns Python ints into fixed-width 32-bit values: each conversion gets the BigInt through one
 * shared type check, then asks it for a range-checked result, and reports failure as an exception.
 */
#include "vm/code/int32_args.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// The value of an int instance, or the class / payload TypeError.
CallResult<const BigInt*> int_argument(VirtualMachine& vm, ObjectHeader* obj) {
    if (!object_is_instance_of_type(obj, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, obj);
    // The class test alone does not prove that the object carries the PyInt payload int_value
    // reads, so the payload is tested separately.
    if (!has_payload<PyInt>(obj))
        return new_type_error(
            vm, fmt::format("Expected payload 'int' but '{}' found.", type_short_name(obj->type_obj())));
    return &int_value(obj);
}

}  // namespace

CallResult<int32_t> int_to_i32(VirtualMachine& vm, ObjectHeader* obj) {
    DZ_TRY(const BigInt* v, int_argument(vm, obj));
    int32_t out;
    if (!v->get_i32(out)) return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return out;
}

CallResult<int32_t> int_to_i32_consume(VirtualMachine& vm, OwnedRef obj) { return int_to_i32(vm, obj.get()); }

CallResult<int32_t> arg_to_i32(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    // The d.bound leading arguments are bound only to be skipped: with d.bound 1 the binder
    // expects exactly 2 and the second is converted.
    for (uint32_t i = 0; i < d.bound; ++i) b.required();
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    return int_to_i32_consume(vm, std::move(v));
}

CallResult<uint32_t> int_to_u32(VirtualMachine& vm, ObjectHeader* obj) {
    DZ_TRY(const BigInt* v, int_argument(vm, obj));
    // Tested before get_u32 so that -1 gets the message about the sign, not the one about size.
    if (v->is_negative()) return new_overflow_error(vm, "can't convert negative number to unsigned");
    uint32_t out;
    if (!v->get_u32(out)) return new_overflow_error(vm, "Python int too large to convert to type 'u32'");
    return out;
}

}  // namespace dz
