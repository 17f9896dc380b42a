// Decoding bytes to str: the UTF-8, ASCII and Latin-1 fast decoders, the
// error-handler protocol and UnicodeDecodeError construction, shared by the
// str constructor, bytes.decode, _codecs and text I/O.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/object/result.h"

namespace dz {

enum class ErrorHandlerKind : uint8_t {
    Strict,
    Ignore,
    Replace,
    XmlCharRefReplace,
    BackslashReplace,
    SurrogatePass,
    SurrogateEscape,
    Callable,  // a Python callable from the codec registry's handler table
};
// The built-in handler of a name; none for any other name.
std::optional<ErrorHandlerKind> builtin_error_handler(std::string_view name);

enum class FastEncoding : uint8_t { None, Utf8, Ascii, Latin1 };
// "UTF-8" -> "utf_8", "iso 8859-1" -> "iso_8859_1".
std::string normalize_encoding_name(std::string_view name);
// The fast decoder of a normalised name.
FastEncoding fast_encoding_of(std::string_view normalized);

// The form in which "surrogatepass" reads and writes a lone surrogate for an
// encoding name: width 3 (UTF-8), 2 (UTF-16) or 4 (UTF-32) bytes with the
// byte order, width 0 for any other encoding. Case-insensitive: "utf", an
// optional "-" or "_", then "8", "16" or "32", the last two optionally
// followed by "-" or "_" and "le" or "be" (little-endian when none is given);
// "cp65001" is UTF-8.
struct SurrogatePassForm {
    int width = 0;
    bool big = false;
};
SurrogatePassForm surrogatepass_form(std::string_view encoding);

// The state of one decoding run.
struct DecodeContext {
    VirtualMachine& vm;
    std::string_view input;          // the bytes being decoded
    ObjectHeader* source = nullptr;  // the decoded object (borrowed), for the exception
    const char* encoding;            // the name messages show ("utf-8", ...)
    std::string errors;              // the handler's name
    std::optional<ErrorHandlerKind> handler;  // resolved on first use
    OwnedRef handler_obj;                     // the callable of a Callable handler
    OwnedRef input_owner;    // the object a handler put in place of the input
    size_t cursor = 0;
    OwnedRef exception;  // made on the first error, updated afterwards

    DecodeContext(VirtualMachine& v, std::string_view in, const char* enc, ObjectHeader* src,
                  std::string_view errors_name)
        : vm(v), input(in), source(src), encoding(enc),
          errors(errors_name.empty() ? "strict" : errors_name) {}
};

// Each returns the decoded WTF-8 text and leaves the cursor after the last
// consumed byte (decode_utf8 with final = false stops before an incomplete
// character at the end), or fails with the handler's exception.
CallResult<std::string> decode_utf8(DecodeContext& ctx, bool final);
CallResult<std::string> decode_ascii(DecodeContext& ctx);
std::string decode_latin1(DecodeContext& ctx);

// Finds a handler registered under a name that is not built in (installed
// by the codec registry): the callable, or its LookupError.
using ErrorHandlerLookup = ObjResult (*)(VirtualMachine& vm, std::string_view name);
ErrorHandlerLookup set_error_handler_lookup(ErrorHandlerLookup lookup);  // returns the previous one
// Finds the codec record of an encoding name (installed by the codec
// registry): the record, or the registry's LookupError.
using CodecLookup = ObjResult (*)(VirtualMachine& vm, std::string_view encoding);
CodecLookup set_codec_lookup(CodecLookup lookup);  // returns the previous one

// The error-handler protocol: the replacement text (WTF-8), with the cursor
// moved; or the exception.
CallResult<std::string> call_decode_error_handler(DecodeContext& ctx, size_t start, size_t end,
                                                  const char* reason);

// UnicodeDecodeError(encoding, object, start, end, reason).
ObjResult new_unicode_decode_error(VirtualMachine& vm, std::string_view encoding,
                                   ObjectHeader* object, size_t start, size_t end,
                                   std::string_view reason);

// Reads the bytes of a bytes-like object: false when the object offers no
// buffer; otherwise `bytes` views its contents (in `storage` when they had to
// be copied, as for a bytearray or a non-contiguous view). Installed by the
// bytes layer, which owns the buffer protocol.
using BytesLikeReader = CallResult<bool> (*)(VirtualMachine& vm, ObjectHeader* obj,
                                             std::string& storage, std::string_view& bytes);
// Returns the reader installed before.
BytesLikeReader set_bytes_like_reader(BytesLikeReader reader);

// The decoding entry of str() and bytes.decode: empty input gives the empty
// str without looking at the encoding; a non-bytes-like object gives
// TypeError "decoding to str: need a bytes-like object, <class> found".
ObjResult decode_bytes_like_to_str(VirtualMachine& vm, ObjectHeader* object,
                                   std::string_view encoding, std::string_view errors);

// Decodes `bytes` (the contents of `source`, a bytes-like object) to a str.
// `errors` empty means "strict".
ObjResult decode_to_str(VirtualMachine& vm, ObjectHeader* source, std::string_view bytes,
                        std::string_view encoding, std::string_view errors);

}  // namespace dz
