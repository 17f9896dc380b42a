// bin, oct, hex, chr, ord, ascii, repr and format.
#include <fmt/format.h>

#include "modules/builtins/builtins_internal.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/wtf8.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "vm/eval/operators.h"

namespace dz {

namespace {

// Converts between objects and their text forms: prefixed digits, single characters, repr, ascii
// and format. The functions bind their arguments, check or convert the types that they need, and
// leave the formatting to the runtime. bin, oct and hex share int_with_prefix and differ in base
// and prefix alone. Lengths of strings are counted in code points, not in bytes.
ObjResult int_with_prefix(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, int base,
                          const char* prefix) {
    DZ_TRY(OwnedRef x, bind_single(vm, args, d));
    DZ_TRY(OwnedRef n, to_index_int(vm, x.get()));
    // to_string puts the sign in front of the digits, so it is cut off and set before the prefix:
    // -10 in base 2 goes from "-1010" to "-0b1010".
    std::string digits = int_value(n.get()).to_string(base);
    std::string out;
    if (!digits.empty() && digits[0] == '-') {
        out = "-";
        digits.erase(0, 1);
    }
    out += prefix;
    out += digits;
    return new_str(out);
}

}  // namespace

ObjResult builtin_bin(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return int_with_prefix(vm, args, d, 2, "0b");
}
ObjResult builtin_oct(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return int_with_prefix(vm, args, d, 8, "0o");
}
ObjResult builtin_hex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return int_with_prefix(vm, args, d, 16, "0x");
}

ObjResult builtin_chr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef i, bind_single(vm, args, d));
    // Only integers are accepted here; unlike in int_with_prefix, no conversion through
    // to_index_int is tried.
    if (!is_int(i.get())) return new_downcast_type_error(vm, vm.ctx->int_type, i.get());
    int64_t v = 0;
    // An integer that does not fit 64 bits fails in int_to_i64 and gets the same ValueError as -1
    // or 0x110000. Surrogates such as 0xD800 lie in the range and pass.
    if (!int_to_i64(i.get(), v) || v < 0 || v > 0x10FFFF)
        return new_value_error(vm, "chr() arg not in range(0x110000)");
    return str_from_code_point(static_cast<uint32_t>(v));
}

ObjResult builtin_ord(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef c, bind_single(vm, args, d));
    ObjectHeader* o = c.get();
    if (is_bytes(o) || object_is_instance_of_type(o, vm.ctx->bytearray_type)) {
        std::string bytes;
        // Both byte types end up in one string, so the length check below serves the two. A
        // bytearray is read through the buffer protocol, which can fail.
        if (is_bytes(o)) {
            bytes = std::string(bytes_view(o));
        } else {
            PyBuffer view;
            DZ_CHECK(get_contiguous_buffer(vm, o, 0, view));
            append_buffer_bytes(view, bytes);
        }
        if (bytes.size() != 1)
            return new_type_error_owned(
                vm, fmt::format("ord() expected a character, but string of length {} found", bytes.size()));
        // The cast keeps the value in 0 to 255: the byte FF gives 255, where a signed char would
        // give -1.
        return int_from_i64(static_cast<uint8_t>(bytes[0]));
    }
    if (is_str(o)) {
        const StrText& t = str_payload(o)->text;
        uint32_t n = text_char_len(t);
        // The length must be known to be 1 before decoding, since decode_wtf8_char gets no length
        // and an empty string holds no character to read. "é" has length 1 although it takes two
        // bytes.
        if (n != 1)
            return new_type_error_owned(
                vm, fmt::format("ord() expected a character, but string of length {} found", n));
        std::string_view s = as_wtf8(o);
        return int_from_i64(decode_wtf8_char(s.data()));
    }
    return new_type_error_owned(
        vm, fmt::format("ord() expected string of length 1, but {} found", type_short_name(o->type_obj())));
}

ObjResult builtin_repr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef x, bind_single(vm, args, d));
    return object_repr(vm, x.get());
}

ObjResult builtin_ascii(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef x, bind_single(vm, args, d));
    return object_ascii(vm, x.get());
}

ObjResult builtin_format(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef value = b.required();
    OwnedRef spec = b.optional_str();
    DZ_CHECK(b.finish());
    // Without a spec the shared empty string is used, so format_value does not get a null pointer.
    if (!spec) spec = OwnedRef::borrow(vm.ctx->empty_str);
    return format_value(vm, value.get(), spec.get());
}

}  // namespace dz
