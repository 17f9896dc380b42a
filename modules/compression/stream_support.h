// What the bzip2 and LZMA stream objects share: the (data, max_length)
// binding of decompress, output areas that report a failed growth as MemoryError, the 32-bit
// conversions of their arguments, and detaching from the interpreter while
// a codec works through a large input.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/result.h"
#include "types/bytes/byte_arg.h"

namespace dz::compression {

// Inputs of at least this many bytes are coded with the calling thread
// detached from its interpreter (the object's mutex and the argument's
// buffer stay held), so that a long codec call never holds up a stop of the
// world. Smaller inputs are not worth the attach.
inline constexpr size_t kDetachMinSize = 2048;

// The largest bytes object the 32-bit target can hold.
inline constexpr size_t kMaxOutput = 0x7fffffff;

// Detaches the calling thread for the codec call when `on` is set.
class CodecDetach {
public:
    explicit CodecDetach(bool on) : on_(on) {
        if (on_) quiescent_detach();
    }
    ~CodecDetach() {
        if (on_) quiescent_attach();
    }
    CodecDetach(const CodecDetach&) = delete;
    CodecDetach& operator=(const CodecDetach&) = delete;

private:
    bool on_;
};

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
