// _json: the string functions of the json package, done natively.
#include "modules/serialize/json_module.h"

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"

namespace dz {

// Raises json.JSONDecodeError(msg, doc, pos), looked up afresh each time.
PyErr json_decode_error(VirtualMachine& vm, const JsonScanError& err, ObjectHeader* doc) {
    // A failure while importing json, finding the class or calling it is returned in place of the
    // decode error, so the caller always gets some exception to raise.
    ObjResult mod = import_module_str(vm, "json");
    if (!mod.ok()) return mod.take_err();
    OwnedRef module = mod.take();
    ObjResult cls = get_attr_str(vm, module.get(), "JSONDecodeError");
    if (!cls.ok()) return cls.take_err();
    OwnedRef klass = cls.take();
    // Scan errors carry either static text in message or built text in text, with message then
    // empty, so a null or empty message selects text.
    OwnedRef msg = new_str(err.message && *err.message ? std::string_view(err.message) : std::string_view(err.text));
    OwnedRef pos = int_from_i64(err.pos);
    ObjectHeader* args[3] = {msg.get(), doc, pos.get()};
    ObjResult exc = call_object(vm, klass.get(), args, 3);
    if (!exc.ok()) return exc.take_err();
    OwnedRef e = exc.take();
    // The class is an ordinary module attribute that a program can rebind, so the call may return
    // something that is not an exception; that becomes a type error.
    if (!object_is_instance_of_type(e.get(), vm.ctx->exc_BaseException))
        return new_downcast_type_error(vm, vm.ctx->exc_BaseException, e.get());
    return PyErr(std::move(e));
}

namespace {

// Takes exactly one str after d.bound leading arguments, which are skipped. With d.bound 1, two
// arguments are required and the second is returned.
CallResult<OwnedRef> bind_one_str(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef text = b.str();
    DZ_CHECK(b.finish());
    return text;
}

ObjResult encode_basestring(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef text, bind_one_str(vm, args, d));
    return str_object_from_wtf8(json_escape_string(as_wtf8(text.get()), false));
}

ObjResult encode_basestring_ascii(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef text, bind_one_str(vm, args, d));
    return str_object_from_wtf8(json_escape_string(as_wtf8(text.get()), true));
}

ObjResult scanstring(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef s = b.str();
    uint32_t end = b.u32();
    OwnedRef strict_arg = b.optional();
    DZ_CHECK(b.finish());
    // An omitted strict means true. Otherwise any object is accepted and its truth value used, and
    // an error from that test is passed on.
    bool strict = true;
    if (strict_arg) {
        DZ_TRY(bool t, object_is_true(vm, strict_arg.get()));
        strict = t;
    }
    std::string_view text = as_wtf8(s.get());
    // Byte offset of character index `end`.
    size_t off = 0;
    // Each round steps over one lead byte and its continuation bytes. In "é"x an end of 3 gives
    // off 4, since é takes two bytes. An end past the text stops at its size.
    uint32_t seen = 0;
    while (seen < end && off < text.size()) {
        ++off;
        while (off < text.size() && (static_cast<unsigned char>(text[off]) & 0xC0) == 0x80) ++off;
        ++seen;
    }
    JsonScanError err{};
    // Nothing is left to scan, so the error points at the opening quote, one character before end.
    // An end of 0 has no such quote and is left to json_scan_string.
    if (end > 0 && off >= text.size()) {
        err.message = "Unterminated string starting at";
        err.pos = static_cast<int64_t>(end) - 1;
        return json_decode_error(vm, err, s.get());
    }
    std::string out;
    int64_t stop = 0;
    size_t consumed = 0;
    // The slice starts at byte off, but end is passed as its base, so stop and error positions are
    // character indexes in all of s. For "ab" with end 1, stop is 1 + 2 + 1 = 4. The byte count in
    // consumed is not needed here.
    if (!json_scan_string(text.substr(off), end, strict, out, stop, consumed, err))
        return json_decode_error(vm, err, s.get());
    return new_tuple_pair(str_object_from_wtf8(std::move(out)), int_from_i64(stop));
}

const PyMethodDef kJsonMethods[] = {
    {"encode_basestring", &encode_basestring, methflags::O,
     "encode_basestring(s, /)\n--\n\nencode_basestring(string) -> string\n\n"
     "Return a JSON representation of a Python string"},
    {"encode_basestring_ascii", &encode_basestring_ascii, methflags::O,
     "encode_basestring_ascii(s, /)\n--\n\nencode_basestring_ascii(string) -> string\n\n"
     "Return an ASCII-only JSON representation of a Python string"},
    {"scanstring", &scanstring, methflags::FASTCALL,
     "scanstring(s, end, strict, /)\n--\n\nscanstring(string, end, strict=True) -> (string, end)\n\n"
     "Scan the string s for a JSON string. End is the index of the\n"
     "character in s after the quote that started the JSON string.\n"
     "Unescapes all valid JSON string escape sequences and raises ValueError\n"
     "on attempt to decode an invalid string. If strict is False then literal\n"
     "control characters are allowed in the string.\n\n"
     "Returns a tuple of the decoded string and the index of the character in s\n"
     "after the end quote."},
};

VoidResult json_exec(VirtualMachine& vm, ObjectHeader* module) {
    // The scanner class is built on the first call and kept in a static, so running this again
    // binds the same class object.
    DZ_CHECK(set_attr(vm, module, intern_str("make_scanner"), json_scanner_class()));
    return set_attr(vm, module, intern_str("make_encoder"), json_encoder_class());
}

}  // namespace

// The 3 is the number of entries in kJsonMethods and must change with that table.
const PyModuleDef kJsonModuleDef = {
    "_json", kJsonMethods, 3, "json speedups", nullptr, &json_exec,
};

}  // namespace dz
