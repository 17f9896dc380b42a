// The calling shapes of the native codec functions, shared by `_codecs` and
// the codec records of the registry.
#pragma once
#include "runtime/call/func_args.h"
#include "types/text/codecs/codecs.h"

namespace dz {

// (str, errors=None) -> (bytes, characters consumed).
ObjResult codec_encode_call(VirtualMachine& vm, CodecId id, FuncArgs& args, const CallDescription& d);
// (data, errors=None[, final]) -> (str, bytes consumed). `final_param`: the
// function takes a third `final` argument, defaulting to `final`.
ObjResult codec_decode_call(VirtualMachine& vm, CodecId id, FuncArgs& args, const CallDescription& d,
                            bool final_param, bool final);
// utf_16_ex_decode / utf_32_ex_decode: (data, errors=None, byteorder=0,
// final=False) -> (str, consumed, byte order).
ObjResult codec_ex_decode_call(VirtualMachine& vm, CodecId id, FuncArgs& args,
                               const CallDescription& d);
// The bytes of a decoder's data argument (a str's text too when `allow_str`).
CallResult<std::string_view> codec_data_arg(VirtualMachine& vm, ObjectHeader* o,
                                            std::string& storage, bool allow_str);

}  // namespace dz
