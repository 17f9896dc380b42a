/*
 * Builds, copies and rewrites the three parallel arrays that hold a piece of bytecode, and reads
 * the byte forms of code and frozen libraries. New storage comes from one allocator, is filled
 * through a local object with relaxed stores and is then moved out, so memory ordering matters
 * only once threads share it. The indexed accessors check their bounds first, then load or store a
 * single element. The walks over whole code start at unit 0 and step by each opcode's cache count,
 * because cache units hold data that must not be read as opcodes.
 */
#include "compiler/codegen/bytecode/code_units.h"

#include <cstring>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {
CodeUnits allocate_units(uint32_t n) {
    CodeUnits cu;
    cu.size = n;
    // Value-initialised: every counter and side word starts at zero.
    cu.counters = std::make_unique<std::atomic<uint16_t>[]>(n);
    cu.side_words = std::make_unique<std::atomic<uintptr_t>[]>(n);
    cu.units = std::make_unique<std::atomic<uint16_t>[]>(n);
    return cu;
}

// An index equal to the size is already out of range, so on empty storage every index faults.
void check_index(const CodeUnits& cu, uint32_t index, const char* what) {
    if (index >= cu.size) fatal_fault(what);
}
}  // namespace

CodeUnits new_code_units(const std::vector<uint16_t>& units) {
    // Checked before the narrowing cast below, which would otherwise silently drop the high bits
    // of the count.
    if (units.size() > UINT32_MAX) fatal_fault("code unit count out of range");
    CodeUnits cu = allocate_units(uint32_t(units.size()));
    for (uint32_t i = 0; i < cu.size; ++i) cu.units[i].store(units[i], std::memory_order_relaxed);
    return cu;
}

CodeUnits clone_code_unit_arrays(const CodeUnits& src) {
    CodeUnits cu = allocate_units(src.size);
    for (uint32_t i = 0; i < src.size; ++i) {
        // Acquire, because the source may be running and have its units rewritten meanwhile; the
        // copy is still private, so its own stores need no ordering.
        cu.units[i].store(src.units[i].load(std::memory_order_acquire), std::memory_order_relaxed);
        cu.counters[i].store(src.counters[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        cu.side_words[i].store(src.side_words[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return cu;
}

void store_code_unit(CodeUnits& cu, uint32_t index, uint16_t unit) {
    check_index(cu, index, "store_code_unit: index out of bounds");
    // Pairs with the acquire loads of units: a thread that sees the new unit also sees what this
    // thread wrote before storing it.
    cu.units[index].store(unit, std::memory_order_release);
}

std::vector<uint16_t> code_units_snapshot(const CodeUnits& cu) {
    std::vector<uint16_t> out(cu.size);
    for (uint32_t i = 0; i < cu.size; ++i) out[i] = cu.units[i].load(std::memory_order_acquire);
    return out;
}

uint16_t read_cache_u16(const CodeUnits& cu, uint32_t index) {
    check_index(cu, index, "read_cache_u16: index out of bounds");
    return cu.units[index].load(std::memory_order_acquire);
}

// The low half comes first: units 0x5678 and 0x1234 give 0x12345678. Both halves are
// bounds-checked, so the last unit of the code is not a valid index here.
uint32_t read_cache_u32(const CodeUnits& cu, uint32_t index) {
    uint32_t lo = read_cache_u16(cu, index);
    uint32_t hi = read_cache_u16(cu, index + 1);
    return lo | (hi << 16);
}

uint16_t read_counter(const CodeUnits& cu, uint32_t index) {
    check_index(cu, index, "read_counter: index out of bounds");
    // Relaxed is enough for a number that stands alone: the load is atomic but orders no other
    // memory.
    return cu.counters[index].load(std::memory_order_relaxed);
}

void write_counter(CodeUnits& cu, uint32_t index, uint16_t value) {
    check_index(cu, index, "write_counter: index out of bounds");
    cu.counters[index].store(value, std::memory_order_relaxed);
}

uintptr_t read_side_word(const CodeUnits& cu, uint32_t index) {
    check_index(cu, index, "read_side_word: index out of bounds");
    return cu.side_words[index].load(std::memory_order_acquire);
}

void ptr_slice_store(CodeUnits& cu, uint32_t index, uintptr_t value) {
    check_index(cu, index, "ptr_slice_store: index out of bounds");
    // Release, matched by the acquire in read_side_word, so a reader that finds a pointer here
    // also sees the object's contents written before this store.
    cu.side_words[index].store(value, std::memory_order_release);
}

void init_adaptive_counters(CodeUnits& cu) {
    uint32_t i = 0;
    while (i < cu.size) {
        uint8_t op = unit_opcode(cu.units[i].load(std::memory_order_acquire));
        uint32_t c = cache_entries(op);
        if (c == 0) {
            ++i;
            continue;
        }
        bool instrumented = op >= 234 && op <= 254;
        // The counter belongs to the first cache unit, so code that ends right after the opcode
        // has no place for it. With two caches at index 4, counter 5 is set and the walk goes on
        // at 7.
        if (!instrumented && i + 1 < cu.size) {
            uint16_t v = op == uint8_t(Opcode::JUMP_BACKWARD) ? 0xFFFC : 0x0011;
            cu.counters[i + 1].store(v, std::memory_order_relaxed);
        }
        i += c + 1;
    }
}

void reset_to_base_forms(CodeUnits& cu) {
    uint32_t i = 0;
    while (i < cu.size) {
        uint16_t u = cu.units[i].load(std::memory_order_relaxed);
        uint8_t op = unit_opcode(u);
        uint8_t base = uint8_t(deopt_opcode(Opcode(op)));
        // Instrumented units keep what they are: their base forms live in
        // the monitoring side tables.
        bool instrumented = op >= 234 && op <= 254;
        if (!instrumented) cu.units[i].store(make_unit(base, unit_arg(u)), std::memory_order_relaxed);
        cu.counters[i].store(0, std::memory_order_relaxed);
        cu.side_words[i].store(0, std::memory_order_relaxed);
        // The count must match the opcode left in the unit, hence the instrumented opcode itself
        // where it was kept. With three caches at index 10, units 11 to 13 are cleared and the
        // next instruction is at 14.
        uint32_t caches = cache_entries(instrumented ? op : base);
        for (uint32_t k = 1; k <= caches && i + k < cu.size; ++k) {
            cu.units[i + k].store(0, std::memory_order_relaxed);
            cu.counters[i + k].store(0, std::memory_order_relaxed);
            cu.side_words[i + k].store(0, std::memory_order_relaxed);
        }
        i += 1 + caches;
    }
}

// Works on a fresh string and leaves the units as they are. Unit i fills bytes 2i and 2i + 1,
// opcode first, the same order code_units_from_bytes reads.
std::string deopt_code_bytes(const CodeUnits& cu) {
    std::string out(size_t(cu.size) * 2, '\0');
    uint32_t i = 0;
    while (i < cu.size) {
        uint16_t u = cu.units[i].load(std::memory_order_acquire);
        uint8_t base = uint8_t(deopt_opcode(Opcode(unit_opcode(u))));
        out[size_t(i) * 2] = char(base);
        out[size_t(i) * 2 + 1] = char(unit_arg(u));
        // The caches stay zero: the string was zero-filled.
        i += 1 + cache_entries(base);
    }
    return out;
}

std::string decode_error_text(const DecodeError& e) {
    switch (e.kind) {
        case DecodeErrorKind::UnexpectedEof: return "unexpected end of data";
        case DecodeErrorKind::UnexpectedEofObject: return "unexpected end of data where an object was expected";
        case DecodeErrorKind::TruncatedValue: return "data ends in the middle of a value";
        case DecodeErrorKind::InvalidBytecode: return "invalid bytecode";
        case DecodeErrorKind::InvalidUtf8: return "invalid utf8";
        case DecodeErrorKind::InvalidLocation: return "invalid source location";
        case DecodeErrorKind::BadTypeMarker: return "bad type marker";
        case DecodeErrorKind::UnknownTypeCode: return "unknown type code";
        case DecodeErrorKind::InvalidReference: return "invalid reference";
        case DecodeErrorKind::NullObject: return "NULL object in marshal data for object";
        case DecodeErrorKind::SizeOutOfRange: return std::to_string(e.size) + " size out of range";
    }
    // Reached only by a value outside the enumerators; with no default label above, a compiler can
    // warn when a new kind lacks a text.
    return {};
}

// On failure `out` keeps its old contents, since it is assigned only after all checks pass. Empty
// input succeeds with zero units.
bool code_units_from_bytes(std::string_view bytes, CodeUnits& out, DecodeError& err) {
    if (bytes.size() % 2 != 0 || bytes.size() / 2 > UINT32_MAX) {
        err = DecodeError{DecodeErrorKind::InvalidBytecode, 0};
        return false;
    }
    uint32_t n = uint32_t(bytes.size() / 2);
    for (uint32_t i = 0; i < n; ++i) {
        // Every even byte is checked, those of cache units included, as this loop does not skip
        // caches.
        if (!is_valid_opcode(uint8_t(bytes[size_t(i) * 2]))) {
            err = DecodeError{DecodeErrorKind::InvalidBytecode, 0};
            return false;
        }
    }
    CodeUnits cu = allocate_units(n);
    for (uint32_t i = 0; i < n; ++i)
        cu.units[i].store(make_unit(uint8_t(bytes[size_t(i) * 2]), uint8_t(bytes[size_t(i) * 2 + 1])),
                          std::memory_order_relaxed);
    out = std::move(cu);
    return true;
}

namespace {
// Strict check: the lead byte gives the length, then six bits are added per continuation byte. E2
// 82 AC builds 2, 0x82, then 0x20AC, which is accepted.
bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        // Rejects a sequence cut off by the end before the loop below could read past the view.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            uint8_t d = uint8_t(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. It rejects overlong
        // forms: C0 80 decodes to 0, below the 0x80 required of two bytes.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool read_u32le(std::string_view& data, uint32_t& v) {
    if (data.size() < 4) return false;
    // Each char goes through uint8_t first, or a signed byte of 0x80 and up would spread ones over
    // the higher bits. 2C 01 00 00 reads as 300.
    v = uint32_t(uint8_t(data[0])) | uint32_t(uint8_t(data[1])) << 8 | uint32_t(uint8_t(data[2])) << 16 |
        uint32_t(uint8_t(data[3])) << 24;
    data.remove_prefix(4);
    return true;
}
}  // namespace

// An entry is a length and name, a length and payload, then a flag byte; a 2-byte name with a
// 5-byte payload takes 16 bytes. Name and payload are views into the caller's data, which must
// outlive them.
std::optional<FrozenEntry> next_frozen_entry(std::string_view& data, uint32_t& remaining) {
    // The count alone ends the reading; bytes left in `data` are not looked at.
    if (remaining == 0) return std::nullopt;
    FrozenEntry e;
    uint32_t len;
    // A cut-short length or body is a truncated value; a bad name is invalid
    // UTF-8; a missing flag byte an unexpected end: all faults of the build.
    if (!read_u32le(data, len) || data.size() < len) fatal_fault("frozen library: data ends in the middle of a value");
    e.name = data.substr(0, len);
    data.remove_prefix(len);
    if (!valid_utf8(e.name)) fatal_fault("frozen library: invalid utf8");
    if (!read_u32le(data, len) || data.size() < len) fatal_fault("frozen library: data ends in the middle of a value");
    e.payload = data.substr(0, len);
    data.remove_prefix(len);
    if (data.empty()) fatal_fault("frozen library: unexpected end of data");
    e.is_package = data[0] != 0;
    data.remove_prefix(1);
    --remaining;
    return e;
}

}  // namespace dz
