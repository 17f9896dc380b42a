// What the bzip2, LZMA and zlib stream objects share: the (data,
// max_length) binding of decompress, output areas that report a failed
// growth as MemoryError, the unused_data mirror, the 32-bit conversions of
// their arguments, and detaching from the interpreter while a codec works
// through a large input.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "modules/compression/deflate_stream.h"
#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/result.h"
#include "types/bytes/byte_arg.h"

namespace dz::compression {

// The detach threshold, the 32-bit output limit and the detach guard are
// the zlib stream layer's own.
using zstream::kDetachMinSize;
using zstream::kMaxOutput;
using CodecDetach = zstream::DetachGuard;

// decompress(data, /, max_length=-1) of a decompressor method: the
// receiver, the data object and max_length (through __index__, machine
// size; negative means no limit and is returned as -1).
struct DecompressArgs {
    OwnedRef self;
    OwnedRef data;
    int64_t max_length = -1;
};
CallResult<DecompressArgs> decompress_args(VirtualMachine& vm, FuncArgs& args,
                                           const CallDescription& d);

// Output of one call: grows by at least `want` bytes of free room, or
// MemoryError when the memory is not there or the result would pass the
// 32-bit size limit.
VoidResult reserve_output(VirtualMachine& vm, std::string& out, size_t used, size_t want);

// The standard integer conversions of an int instance (no __index__):
// TypeError naming int, ValueError for a negative value of an unsigned
// target, OverflowError naming the target type.
CallResult<uint32_t> int_arg_u32(VirtualMachine& vm, ObjectHeader* v);
CallResult<uint64_t> int_arg_u64(VirtualMachine& vm, ObjectHeader* v);
CallResult<int32_t> int_arg_i32(VirtualMachine& vm, ObjectHeader* v);

// Keeps `mirror` a bytes object equal to `buf`, making a new one only when
// the content changed (so repeated reads of an attribute give one object).
void refresh_mirror(OwnedRef& mirror, std::string_view buf);

// TypeError "cannot pickle '<name>' object".
PyErr cannot_pickle(VirtualMachine& vm, std::string_view qualified_name);

}  // namespace dz::compression
