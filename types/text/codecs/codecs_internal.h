// Engines of the native codecs, shared by the files of this directory.
#pragma once
#include <string>
#include <string_view>

#include "types/text/codecs/codecs.h"

namespace dz {

CallResult<std::string> decode_utf16(DecodeContext& ctx, bool final, int* byte_order);
CallResult<std::string> decode_utf32(DecodeContext& ctx, bool final, int* byte_order);
// order: -1 little, 1 big; bom: write the mark first.
CallResult<std::string> encode_utf16_32(VirtualMachine& vm, ObjectHeader* str, int width, int order,
                                        bool bom, const char* encoding, std::string_view errors);
CallResult<std::string> decode_utf7(DecodeContext& ctx, bool final);
std::string encode_utf7(std::string_view text);
CallResult<std::string> decode_unicode_escape(DecodeContext& ctx, bool final);
CallResult<std::string> decode_raw_unicode_escape(DecodeContext& ctx, bool final);
std::string encode_unicode_escape(std::string_view text);
std::string encode_raw_unicode_escape(std::string_view text);
// ASCII, Latin-1 and UTF-8 encoding without a failure note (types/bytes/encode.cpp).
ObjResult str_encode_builtin(VirtualMachine& vm, ObjectHeader* s, FastEncoding enc,
                             std::string_view errors);

}  // namespace dz

namespace dz {

// escape_decode: bytes-literal escapes to bytes; `errors` "strict" (or
// empty), "replace" or "ignore"; `warn_char` receives the first invalid
// escape for the caller's warning.
CallResult<std::string> escape_decode_bytes(VirtualMachine& vm, std::string_view data,
                                            std::string_view errors);
std::string escape_encode_bytes(std::string_view data);

}  // namespace dz

namespace dz {

// The `incrementaldecoder` / `incrementalencoder` factory of a native codec's
// record: called with (errors='strict'), it makes a new incremental object.
OwnedRef new_incremental_factory(VirtualMachine& vm, CodecId id, bool decoder);

}  // namespace dz
