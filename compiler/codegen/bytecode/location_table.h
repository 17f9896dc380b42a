// co_linetable: the compact per-code-unit location table, both directions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codegen/bytecode/code_units.h"

namespace dz {

// A location as the writer sees it: one-based lines, zero-based byte
// columns; a negative column is absent. All four -1: no location.
struct TableLocation {
    int32_t line = -1;
    int32_t end_line = -1;
    int32_t col = -1;
    int32_t end_col = -1;
    static TableLocation none() { return {}; }
    friend bool operator==(const TableLocation&, const TableLocation&) = default;
};

// Appends the entries of a run of `units` code units at one location
// (entries of at most 8 units; a run of 0 writes nothing). `running_line`
// is the line the next delta is relative to; `columns` off writes line
// numbers only.
void write_location_run(std::string& table, const TableLocation& loc, uint32_t units, int32_t& running_line,
                        bool columns);
// One entry for 1-8 units.
void write_location_entry(std::string& table, const TableLocation& loc, uint32_t units, int32_t& running_line,
                          bool columns);

// Exactly `n` records, one per code unit. Never fails: a malformed or short
// table is completed from the first line.
// With `located`, also whether each unit has a location (false for units
// of a no-location entry and for units the table does not reach).
std::vector<CodeLocation> decode_location_table(std::string_view table, int32_t first_line, uint32_t n,
                                                std::vector<uint8_t>* located = nullptr);

}  // namespace dz
