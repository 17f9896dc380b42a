// Struct-style element codecs: the format-string parser, the per-code size,
// alignment and pack/unpack tables (native and standard modes), and the
// record-level pack and unpack of a parsed format. memoryview item access
// uses them, and so will the struct module.
//
// Sizes and alignments follow the 32-bit little-endian target on every
// build: "l", "L", "n", "N", "P" are 4 bytes, "q", "Q", "d" are 8 bytes
// aligned to 8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

class BigInt;

enum class ByteOrder : uint8_t {
    Native = 0,          // "@" or no prefix: native sizes and alignment
    Little = 1,          // "<"
    Big = 2,             // ">" and "!"
    NativeStandard = 3,  // "=": native byte order, standard sizes
};

// The kind of a failed pack: what a memoryview turns into its own message.
namespace pack_kind {
constexpr uint8_t Type = 0;        // TypeError, or "required argument is not an integer"
constexpr uint8_t Range = 1;       // out of range, OverflowError
constexpr uint8_t OtherValue = 2;  // ValueError, failed truth test
constexpr uint8_t Other = 3;       // any other exception
constexpr uint8_t Ok = 255;
}  // namespace pack_kind

// The outcome of a pack: success (no exception) or the exception with its
// kind.
struct PackStatus {
    OwnedRef exc;
    uint8_t kind = pack_kind::Ok;
    bool ok() const { return !exc; }
    static PackStatus fail(PyErr e, uint8_t kind) { return PackStatus{std::move(e).take(), kind}; }
};

// One codec: writes exactly `size` bytes at `dst`, or reads them at `src`.
// Unpack never fails.
using ElementPackFn = PackStatus (*)(VirtualMachine& vm, char code, ObjectHeader* value, char* dst);
using ElementUnpackFn = OwnedRef (*)(const char* src);

struct FormatInfo {
    uint32_t size;
    uint32_t align;  // 0: none
    ElementPackFn pack;      // null for the codes the record routines handle (x, s, p)
    ElementUnpackFn unpack;  // likewise
};

struct FormatCode {
    uint32_t repeat = 1;
    char code = 'B';
    const FormatInfo* info = nullptr;
    uint32_t pre_padding = 0;
};

struct FormatSpec {
    ByteOrder endianness = ByteOrder::Native;
    std::vector<FormatCode> codes;
    uint32_t size = 0;       // bytes of one record, padding included
    uint32_t arg_count = 0;  // Python values one record packs or unpacks
};

// Parses a buffer format string (struct syntax plus the buffer notations for
// shapes, field names and nested structures, which are skipped). Errors are
// struct.error with the parser's messages.
CallResult<FormatSpec> parse_buffer_format(VirtualMachine& vm, std::string_view text);
// The same grammar for the struct module: a repeat count must be followed by
// a code ("i1" is an error there, while a buffer format tolerates it).
CallResult<FormatSpec> compile_struct_format(VirtualMachine& vm, std::string_view text);

// The struct.error class (made once per process) and an instance of it.
ObjectHeader* struct_error_class(VirtualMachine& vm);
PyErr new_struct_error(VirtualMachine& vm, std::string_view msg);

// 0 TypeError, 1 OverflowError, 2 ValueError, 3 anything else.
uint8_t error_kind_of(ObjectHeader* exc);

// Packs `nargs` values into `dst` (exactly spec.size bytes, zero-filled
// first).
PackStatus format_spec_pack(VirtualMachine& vm, const FormatSpec& spec, ObjectHeader* const* args,
                            size_t nargs, char* dst);
// The same without zero-filling first: alignment padding keeps what `dst`
// held; pad bytes and the unused tails of "s" and "p" fields are zeroed.
PackStatus format_spec_pack_in_place(VirtualMachine& vm, const FormatSpec& spec,
                                     ObjectHeader* const* args, size_t nargs, char* dst);
// Packs into a new zero-filled vector of spec.size bytes (MemoryError when it
// cannot be allocated). `out` receives the bytes on success.
PackStatus format_spec_pack_new(VirtualMachine& vm, const FormatSpec& spec,
                                ObjectHeader* const* args, size_t nargs, std::string& out);
// Unpacks one record into a tuple; struct.error "unpack requires a buffer of
// <size> bytes" when the source has another length.
ObjResult format_spec_unpack(VirtualMachine& vm, const FormatSpec& spec, std::string_view src);
// Unpacks one record whose source the caller guarantees to be spec.size
// bytes: the single value of a one-value record, else the tuple.
OwnedRef format_spec_unpack_item(const FormatSpec& spec, const char* src);

// Machine-integer conversions of an int's value. A negative value for an
// unsigned type gives ValueError "can't convert negative number to unsigned";
// a value beyond the type gives OverflowError "Python int too large to
// convert to type '<C type>'". The word types are those of the 32-bit target.
CallResult<int8_t> int_to_i8(VirtualMachine& vm, const BigInt& v);
CallResult<uint8_t> int_to_u8(VirtualMachine& vm, const BigInt& v);
CallResult<int16_t> int_to_i16(VirtualMachine& vm, const BigInt& v);
CallResult<uint16_t> int_to_u16(VirtualMachine& vm, const BigInt& v);
CallResult<int32_t> int_to_i32(VirtualMachine& vm, const BigInt& v);
CallResult<uint32_t> int_to_u32(VirtualMachine& vm, const BigInt& v);
CallResult<int64_t> int_to_i64_checked(VirtualMachine& vm, const BigInt& v);
CallResult<uint64_t> int_to_u64_checked(VirtualMachine& vm, const BigInt& v);
CallResult<int32_t> int_to_ssize(VirtualMachine& vm, const BigInt& v);
CallResult<uint32_t> int_to_size(VirtualMachine& vm, const BigInt& v);

// True for a native single-character format ("@" prefix allowed) among the
// codes a memoryview can cast to.
bool is_native_single_format(std::string_view fmt, char* code_out = nullptr);

}  // namespace dz
