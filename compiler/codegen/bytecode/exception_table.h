// co_exceptiontable: runs of code units mapped to their handlers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

struct ExceptionTableEntry {
    uint32_t start = 0;   // first covered unit
    uint32_t end = 0;     // one past the last covered unit
    uint32_t target = 0;  // the handler's first unit
    uint16_t depth = 0;   // stack items kept below the handler's own
    uint8_t lasti = 0;    // 1: the raising offset is pushed too
    friend bool operator==(const ExceptionTableEntry&, const ExceptionTableEntry&) = default;
};

// `first` is 0x80 for an entry's start field, 0 for the other fields.
void write_exception_varint(std::string& table, uint32_t value, uint8_t first);
void write_exception_entry(std::string& table, uint32_t start, uint32_t size, uint32_t target, uint32_t depth_lasti);

// One covered instruction of the writer's input: its size in code units and
// its handler (the handler instruction's offset, -1 for none).
struct ExceptionCover {
    uint32_t size = 0;
    int64_t handler_offset = -1;
    int32_t handler_index = -1;  // runs are split where this changes
    uint32_t depth = 0;          // stack depth at the handler's entry
    bool lasti = false;
};
void write_exception_table(std::string& table, const std::vector<ExceptionCover>& instrs);

// The entries in table order; decoding stops at the first malformed entry.
std::vector<ExceptionTableEntry> decode_exception_table(std::string_view table);

}  // namespace dz
