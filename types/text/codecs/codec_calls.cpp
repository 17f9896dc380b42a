// Argument binding and results of the native codec functions.
#include "types/text/codecs/codec_calls.h"

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/core_api.h"
#include "types/bytes/bytes.h"
#include "types/text/str.h"

namespace dz {

namespace {

// `errors`: absent or None mean strict (empty), else a str.
std::string take_errors(ArgBinder& b) {
    // A value of the wrong type is reported through the binder and an empty string comes back, so
    // callers must get past finish() before they use the result.
    OwnedRef e = b.optional();
    if (!e || e.get() == b.vm().ctx->none_value) return std::string();
    if (!is_str(e.get())) {
        b.raise(new_downcast_type_error(b.vm(), b.vm().ctx->str_type, e.get()));
        return std::string();
    }
    std::string s(as_wtf8(e.get()));
    // An explicit "strict" becomes the empty string, so later code sees one spelling of the
    // default.
    return s == "strict" ? std::string() : s;
}

ObjResult pair(OwnedRef a, int64_t n) { return new_tuple_pair(std::move(a), int_from_i64(n)); }

}  // namespace

// The view borrows from `o` for bytes and str, and from `storage` for other bytes-like objects,
// whose contents are copied there. Both must outlive the view.
CallResult<std::string_view> codec_data_arg(VirtualMachine& vm, ObjectHeader* o,
                                            std::string& storage, bool allow_str) {
    if (is_bytes(o)) return bytes_view(o);
    if (allow_str && is_str(o)) return as_wtf8(o);
    DZ_TRY(storage, bytes_like_to_vec(vm, o));
    return std::string_view(storage);
}

ObjResult codec_encode_call(VirtualMachine& vm, CodecId id, FuncArgs& args, const CallDescription& d) {
    // `d.bound` adds one leading argument, which skip() passes over: 1 to 2 arguments are accepted
    // unbound, 2 to 3 bound.
    ArgBinder b(vm, args, d, 1u + d.bound, 2u + d.bound);
    if (d.bound) b.skip();
    OwnedRef s = b.str();
    std::string errors = take_errors(b);
    DZ_CHECK(b.finish());
    DZ_TRY(std::string out, encode_with_codec(vm, id, s.get(), errors));
    // The count is in characters, not output bytes: "é" as UTF-8 gives two bytes and a count of 1.
    return pair(new_bytes(std::move(out)), str_char_len(s.get()));
}

ObjResult codec_decode_call(VirtualMachine& vm, CodecId id, FuncArgs& args, const CallDescription& d,
                            bool final_param, bool final) {
    ArgBinder b(vm, args, d, 1u + d.bound, (final_param ? 3u : 2u) + d.bound);
    if (d.bound) b.skip();
    OwnedRef data = b.required();
    std::string errors = take_errors(b);
    if (final_param) {
        // A negative result leaves the caller's default for `final` in place.
        int f = b.optional_bool();
        if (f >= 0) final = f != 0;
    }
    DZ_CHECK(b.finish());
    std::string storage;
    bool allow_str = id == CodecId::UnicodeEscape || id == CodecId::RawUnicodeEscape;
    DZ_TRY(std::string_view in, codec_data_arg(vm, data.get(), storage, allow_str));
    // Only a real bytes object is handed on as the source; for other inputs it stays null and the
    // decoder has just the view.
    ObjectHeader* src = is_bytes(data.get()) ? data.get() : nullptr;
    DecodeContext ctx(vm, in, codec_display_name(id), src, errors);
    DZ_TRY(std::string text, decode_with_codec(ctx, id, final));
    // The cursor can stop short of the end when `final` is false: UTF-8 bytes 61 C3 give "a" and
    // 1, leaving C3 for the caller to resend.
    return pair(str_object_from_wtf8(std::move(text)), int64_t(ctx.cursor));
}

ObjResult codec_ex_decode_call(VirtualMachine& vm, CodecId id, FuncArgs& args,
                               const CallDescription& d) {
    ArgBinder b(vm, args, d, 1u + d.bound, 4u + d.bound);
    if (d.bound) b.skip();
    OwnedRef data = b.required();
    std::string errors = take_errors(b);
    int order = 0;
    if (OwnedRef o = b.optional()) {
        if (!is_int(o.get())) {
            b.raise(new_downcast_type_error(vm, vm.ctx->int_type, o.get()));
        } else {
            int64_t v = 0;
            if (!int_to_i64(o.get(), v) || v < INT32_MIN || v > INT32_MAX)
                b.raise(new_exception_msg(vm, vm.ctx->exc_OverflowError,
                                          "signed integer is greater than maximum"));
            // Only the sign matters to the decoder, so 5 becomes 1 and -7 becomes -1.
            order = v < 0 ? -1 : v > 0 ? 1 : 0;
        }
    }
    int f = b.optional_bool();
    DZ_CHECK(b.finish());
    std::string storage;
    DZ_TRY(std::string_view in, codec_data_arg(vm, data.get(), storage, false));
    ObjectHeader* src = is_bytes(data.get()) ? data.get() : nullptr;
    DecodeContext ctx(vm, in, codec_display_name(id), src, errors);
    // `order` goes in as the requested byte order and comes out as the one used: 0 with UTF-16
    // input starting FF FE returns -1. An absent `final` is negative and so counts as false.
    DZ_TRY(std::string text, decode_with_codec(ctx, id, f > 0, &order));
    std::vector<OwnedRef> items;
    items.push_back(str_object_from_wtf8(std::move(text)));
    items.push_back(int_from_i64(int64_t(ctx.cursor)));
    items.push_back(int_from_i64(order));
    return new_tuple_from_vec(std::move(items));
}

}  // namespace dz
