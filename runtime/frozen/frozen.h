// Frozen modules: the modules compiled into the executable at build time
// (the import machinery, codecs, copyreg, the ASCII and UTF-8 codecs and the
// __hello__ / __phello__ test family).
//
// The executable's read-only section ".frozen_stdlib" holds two libraries,
// back to back. A library is a u32 entry count followed by the entries; an
// entry is a u32 name length, the UTF-8 name, a u32 payload length, the
// payload and one package-flag byte (all numbers little-endian). A payload is
// the u32 size of the decompressed data followed by one LZ4 block; the
// decompressed data is a marshalled code record without type byte.
//
// The table is read once per process and never changes afterwards: any
// thread reads it without a lock. Damaged built-in data (a library, a
// payload that does not decompress or decode) is an internal fault.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct PyModuleDef;

// One record of the frozen table; the name and payload are borrowed from
// the section (or from the process-wide alias names).
struct FrozenModule {
    std::string_view name;
    std::string_view payload;
    bool is_package = false;
};

// The frozen table: the entries of library 0, then of library 1, then the
// aliases of the __hello__ / __phello__ family whose targets exist.
std::span<const FrozenModule> frozen_alias_table();

// The record of a frozen module, or null when there is none.
const FrozenModule* find_frozen(std::string_view name);

// The name a frozen module reports as __origname__ ("importlib._bootstrap"
// for _frozen_importlib, "" for __hello_only__, the name itself for most).
std::string_view frozen_origname(std::string_view name);

// The code object of a frozen payload: the u32 size of the decompressed
// data, one LZ4 block, and in it a code record without type byte. A damaged
// payload is an internal fault.
OwnedRef deserialize_frozen_code(VirtualMachine& vm, std::string_view payload);
// The same for a record of the table.
inline OwnedRef frozen_code_object(VirtualMachine& vm, const FrozenModule& entry) {
    return deserialize_frozen_code(vm, entry.payload);
}

// Imports a frozen module: a new module named `name` is stored in
// sys.modules before its code runs, then __origname__ is set. ImportError
// "No such frozen object named <name>" (with `name` set) for a name the table
// lacks; an exception of the module's code is returned (the module stays in
// sys.modules). No __file__, __path__, __spec__ or __loader__ is set.
ObjResult import_frozen_module(VirtualMachine& vm, std::string_view name);

// ---- LZ4 blocks -------------------------------------------------------------------------

// Decodes one LZ4 block into at most `declared_size` bytes; false when the
// block is malformed (a match before the start of the output or of length
// beyond the declared size, input ending inside a sequence). Never reads or
// writes out of bounds. A block that produces less than declared gives the
// bytes produced.
bool lz4_decode_block(std::string_view block, uint32_t declared_size, std::string& out);

// The same into a caller's buffer of at least `limit` + kLz4Slack bytes
// (the decoder copies short runs in wide steps that may write up to that
// far past the output), `limit` at most lz4_output_limit(); `produced`
// is set either way. Used where the output needs no zero-filled string.
constexpr size_t kLz4Slack = 32;
size_t lz4_output_limit(std::string_view block, uint32_t declared_size);
bool lz4_decode_into(std::string_view block, size_t limit, char* out, size_t& produced);

// Compresses `data` as one LZ4 block (greedy matching). Used by the
// build-time freezer where liblz4 is not at hand, and by tests.
std::string lz4_encode_block(std::string_view data);

// ---- the section and its libraries -----------------------------------------------------

// The bytes of the ".frozen_stdlib" section linked into this executable
// (empty when none is).
std::string_view frozen_section_bytes();

// Parses a section image (two libraries back to back) into its entries:
// library 0, then library 1 (`library_sizes` receives the two counts when
// given). A malformed image is an internal fault.
std::vector<FrozenModule> parse_frozen_section(std::string_view section, uint32_t* library_sizes = nullptr);

// The "_jit" module: is_available, is_enabled and is_active, each False.
// The bootstrap stores it as sys._jit.
extern const PyModuleDef kJitModuleDef;

}  // namespace dz

namespace dz {

// ---- routines the start-up shares -------------------------------------------------------

// Sets the standard attributes of a native module from its name and its
// definition's doc (the module carries both; a module without either is an
// internal fault).
VoidResult init_module_from_def(VirtualMachine& vm, ObjectHeader* module);

// For a step that must not fail and has failed: reports `exc` through
// sys.excepthook, flushes sys.stdout and sys.stderr, then ends the process
// through the internal-fault handler (`message` is kept for debuggers, not
// printed).
[[noreturn]] void report_exception_and_abort(VirtualMachine& vm, ObjectHeader* exc, const char* message);

}  // namespace dz
