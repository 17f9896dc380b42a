// The instruction storage of a code object: 16-bit code units with their
// adaptive-counter and side-word arrays. Units are shared by every thread
// that runs the code and rewritten in place by specialisation, so each one
// is read with an acquire load and written as a whole 16-bit value.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// One code unit: opcode in the low byte, argument in the high byte.
inline constexpr uint8_t unit_opcode(uint16_t u) { return uint8_t(u & 0xFF); }
inline constexpr uint8_t unit_arg(uint16_t u) { return uint8_t(u >> 8); }
inline constexpr uint16_t make_unit(uint8_t opcode, uint8_t arg) { return uint16_t(opcode | (uint16_t(arg) << 8)); }

// Source position of one code unit as the location table decodes it:
// one-based line and columns, never 0.
struct CodeLocation {
    int32_t line = 1;
    int32_t col = 1;
    int32_t end_line = 1;
    int32_t end_col = 1;
    friend bool operator==(const CodeLocation&, const CodeLocation&) = default;
};

struct CodeUnits {
    // One counter per unit; an instruction's counter sits at the index of
    // its first cache unit.
    std::unique_ptr<std::atomic<uint16_t>[]> counters;
    // One word per unit: an object the specialising loop keeps for the
    // instruction at that index (a pointer, widened to the host's size).
    std::unique_ptr<std::atomic<uintptr_t>[]> side_words;
    std::unique_ptr<std::atomic<uint16_t>[]> units;
    uint32_t size = 0;

    CodeUnits() = default;
    CodeUnits(CodeUnits&&) noexcept = default;
    CodeUnits& operator=(CodeUnits&&) noexcept = default;
};

// Builds the storage from a unit vector; counters and side words zero.
CodeUnits new_code_units(const std::vector<uint16_t>& units);
// An exact copy of all three arrays.
CodeUnits clone_code_unit_arrays(const CodeUnits& src);
// Puts every instruction back in its base form: specialised opcodes become
// their base opcodes, and cache units, counters and side words are zeroed
// (for a copy whose names or constants may differ from the code the caches
// were written for). Only for units no other thread runs yet.
void reset_to_base_forms(CodeUnits& cu);

// Acquire load of the unit at `index`; none at or beyond the end.
inline std::optional<uint16_t> load_code_unit(const CodeUnits& cu, uint32_t index) {
    if (index >= cu.size) return std::nullopt;
    return cu.units[index].load(std::memory_order_acquire);
}
// Stores a whole unit (release).
void store_code_unit(CodeUnits& cu, uint32_t index, uint16_t unit);
// A unit's plain value, for single-threaded readers (the compiler, tests).
std::vector<uint16_t> code_units_snapshot(const CodeUnits& cu);

// Inline-cache reads; an index beyond the end is an internal fault.
uint16_t read_cache_u16(const CodeUnits& cu, uint32_t index);
uint32_t read_cache_u32(const CodeUnits& cu, uint32_t index);
uint16_t read_counter(const CodeUnits& cu, uint32_t index);
void write_counter(CodeUnits& cu, uint32_t index, uint16_t value);
uintptr_t read_side_word(const CodeUnits& cu, uint32_t index);
void ptr_slice_store(CodeUnits& cu, uint32_t index, uintptr_t value);

// The one-time initialisation of the adaptive counters: 0xFFFC for
// JUMP_BACKWARD, 17 for every other opcode with caches (none for the
// instrumented opcodes). The units themselves are not touched.
void init_adaptive_counters(CodeUnits& cu);

// The co_code bytes: every instruction shown as its base opcode with its
// own argument and all-zero caches.
std::string deopt_code_bytes(const CodeUnits& cu);

// Errors of the byte-level readers (code bytes, marshal data, frozen
// libraries), in their published order.
enum class DecodeErrorKind : uint8_t {
    UnexpectedEof,
    UnexpectedEofObject,
    TruncatedValue,
    InvalidBytecode,
    InvalidUtf8,
    InvalidLocation,
    BadTypeMarker,
    UnknownTypeCode,
    InvalidReference,
    NullObject,
    SizeOutOfRange,
};
struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::InvalidBytecode;
    int64_t size = 0;  // SizeOutOfRange
};
std::string decode_error_text(const DecodeError& e);

// Bytes (opcode, argument pairs) to code units; an odd length or an
// unassigned opcode byte fails with "invalid bytecode".
bool code_units_from_bytes(std::string_view bytes, CodeUnits& out, DecodeError& err);

// One entry of a frozen-module library.
struct FrozenEntry {
    std::string_view name;
    std::string_view payload;
    bool is_package = false;
};
// Reads the next entry of `data` while `remaining` is not 0, advancing both.
// A malformed entry ends the process as an internal fault.
std::optional<FrozenEntry> next_frozen_entry(std::string_view& data, uint32_t& remaining);

}  // namespace dz
