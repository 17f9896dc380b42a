// decode_source_bytes: the rules of source-code encoding declarations.
#include "modules/builtins/source_decode.h"

#include <string>
#include <vector>

#include "compiler/driver/compile_failure.h"
#include "compiler/driver/front_end_checks.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codecs.h"
#include "types/text/wtf8.h"

namespace dz {

namespace {

// Turns source bytes into valid UTF-8 text or a Python exception. Unless told to ignore both,
// decode_source_bytes looks for a byte-order mark and a declared encoding and then picks one of
// two ways: checked_utf8 verifies and copies UTF-8 input, while the codec registry decodes the
// rest. Positions in the errors are counted in characters through char_count, not in bytes. The
// input is borrowed, and the returned string is a copy that does not depend on it.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Code points of valid UTF-8 text.
int64_t char_count(std::string_view utf8) {
    int64_t n = 0;
    // Continuation bytes have the top bits 10 and are skipped, which leaves one count per
    // character: "é" is C3 A9, where C3 counts and A9 does not.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// SyntaxError(message, (file, line, column, text, end line, end column)).
PyErr syntax_error_with_details(VirtualMachine& vm, const std::string& message, std::string_view filename,
                                int64_t line, int64_t column, const std::string& text, int64_t end_line,
                                int64_t end_column) {
    std::vector<OwnedRef> details;
    details.reserve(6);
    details.push_back(new_str(filename));
    details.push_back(int_from_i64(line));
    details.push_back(int_from_i64(column));
    details.push_back(new_str(text));
    details.push_back(int_from_i64(end_line));
    details.push_back(int_from_i64(end_column));
    OwnedRef msg = new_str(message);
    OwnedRef tuple = new_tuple_from_vec(std::move(details));
    ObjectHeader* argv[2] = {msg.get(), tuple.get()};
    // The exception is built by calling its class. If that call fails, its own error is returned
    // in place of the SyntaxError.
    ObjResult e = call_object(vm, vm.ctx->exc_SyntaxError, argv, 2);
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

PyErr not_utf8_error(VirtualMachine& vm, std::string_view bytes, size_t p, std::string_view filename) {
    unsigned char b = static_cast<unsigned char>(bytes[p]);
    int64_t line = 1;
    for (size_t i = 0; i < p; ++i) line += bytes[i] == '\n';
    // Searches back for the newline before the bad byte. p == 0 is kept apart because p - 1 would
    // wrap around.
    size_t start = bytes.rfind('\n', p == 0 ? std::string_view::npos : p - 1);
    start = (p == 0 || start == std::string_view::npos) ? 0 : start + 1;
    size_t end = bytes.find('\n', p);
    if (end == std::string_view::npos) end = bytes.size();
    // The line contains the bad byte itself, so only a lossy conversion can turn it into text.
    std::string text = utf8_lossy(bytes.substr(start, end - start));
    std::string_view before = bytes.substr(start, p - start);
    int64_t column = utf8_valid_prefix(before) == before.size() ? 1 + char_count(before) : 1;
    static const char kHex[] = "0123456789abcdef";
    std::string msg = "Non-UTF-8 code starting with '\\x";
    msg += kHex[b >> 4];
    msg += kHex[b & 15];
    msg += "'";
    // A name such as <string> is not a file, so the message leaves it out.
    if (filename.empty() || filename[0] != '<') {
        msg += " in file ";
        msg += filename;
    }
    msg += " on line " + std::to_string(line) +
           ", but no encoding declared; see https://peps.python.org/pep-0263/";
    return syntax_error_with_details(vm, msg, filename, line, column, text, line, column);
}

CallResult<std::string> checked_utf8(VirtualMachine& vm, std::string_view bytes, std::string_view filename) {
    size_t valid = utf8_valid_prefix(bytes);
    if (valid != bytes.size()) return not_utf8_error(vm, bytes, valid, filename);
    return std::string(bytes);
}

}  // namespace

CallResult<std::string> decode_source_bytes(VirtualMachine& vm, std::string_view bytes, std::string_view filename,
                                            bool ignore_declaration) {
    if (ignore_declaration) return checked_utf8(vm, bytes, filename);
    bool bom = bytes.substr(0, 3) == kBom;
    std::optional<std::string> declared = find_coding_cookie(bytes);
    // Only the exact name "utf-8" takes the direct way; any other name is refused after a mark and
    // looked up as a codec without one.
    bool utf8 = !declared || *declared == "utf-8";
    if (bom) {
        if (!utf8) {
            std::string_view first = bytes.substr(3);
            // Without a newline find returns npos, and substr then keeps the whole rest as the
            // first line.
            first = first.substr(0, first.find('\n'));
            std::string text = utf8_lossy(first);
            return syntax_error_with_details(vm, "encoding problem: " + *declared + " with BOM", filename, 1, 0,
                                             text, 1, char_count(text));
        }
        return checked_utf8(vm, bytes.substr(3), filename);
    }
    if (utf8) return checked_utf8(vm, bytes, filename);

    ObjResult codec = lookup_codec(vm, *declared);
    if (codec.is_err()) {
        OwnedRef exc = codec.take_err().take();
        // Only a LookupError means an unknown encoding and becomes a SyntaxError; anything else
        // that the lookup raised is passed on as it is.
        if (!exception_matches(exc.get(), vm.ctx->exc_LookupError)) return PyErr(std::move(exc));
        return new_exception_msg(vm, vm.ctx->exc_SyntaxError,
                                 "unknown encoding for '" + std::string(filename) + "': " + *declared);
    }
    OwnedRef raw = new_bytes(std::string(bytes));
    DZ_TRY(OwnedRef text, codec_registry_decode(vm, raw.get(), *declared, nullptr));
    // A codec from the registry may return any object, so the type is checked before the text is
    // read.
    if (!is_str(text.get()))
        return new_type_error(vm, "source decoder did not return a str");
    std::string_view utf8_text;
    if (!as_str(text.get(), utf8_text)) {
        // A codec that yields lone surrogates (raw_unicode_escape can): the
        // text cannot be parsed, as its UTF-8 form does not exist.
        std::string_view wtf8 = as_wtf8(text.get());
        // The index of the first surrogate, in code points: for "ab" followed by a lone surrogate
        // the valid prefix holds 2 characters, so the error covers 2 to 3.
        int64_t at = char_count(wtf8.substr(0, utf8_valid_prefix(wtf8)));
        OwnedRef enc = new_str("utf-8");
        OwnedRef start = int_from_i64(at), stop = int_from_i64(at + 1);
        OwnedRef reason = new_str("surrogates not allowed");
        ObjectHeader* argv[5] = {enc.get(), text.get(), start.get(), stop.get(), reason.get()};
        ObjResult e = call_object(vm, vm.ctx->exc_UnicodeEncodeError, argv, 5);
        if (e.is_err()) return e.take_err();
        return PyErr(e.take());
    }
    // Copied because the view points into text, which is released on return.
    return std::string(utf8_text);
}

}  // namespace dz
