/*
 * Writes source locations as variable-length entries covering one to eight code units, and expands
 * them back to one record per unit. The writer tries the compact forms before the long one and
 * stores lines as differences from a running line that the caller holds. The decoder keeps the
 * same running line, starting from the first line, so entries make sense only when read in order
 * from the start. Both sides must agree on the form codes and on which entries move the line.
 */
#include "compiler/codegen/bytecode/location_table.h"

#include <algorithm>

namespace dz {

namespace {

// Codes 0 to 9 have no name because they are the short form, where the code itself holds the
// column divided by 8.
enum : uint8_t { kCodeOneLine = 10, kCodeNoColumn = 13, kCodeLong = 14, kCodeNone = 15 };

// Low six bits go out first, the reverse of the exception table's order: 200 becomes 0x48 0x03.
void write_varint(std::string& t, uint32_t v) {
    while (v >= 64) {
        t.push_back(char(0x40 | (v & 0x3F)));
        v >>= 6;
    }
    t.push_back(char(v));
}

// The sign goes in bit 0 and the magnitude above it, so small differences stay short either way: 3
// becomes 6 and -3 becomes 7.
void write_signed_varint(std::string& t, int32_t v) {
    uint32_t u = v < 0 ? ((uint32_t(0) - uint32_t(v)) << 1) | 1 : uint32_t(v) << 1;
    write_varint(t, u);
}

// `units` must be 1 to 8, as it is stored minus one in three bits. Code 13 for 3 units gives 0xEA.
void write_header(std::string& t, uint8_t code, uint32_t units) {
    t.push_back(char(0x80 | (code << 3) | (units - 1)));
}

// Reads past the end yield zero instead of failing, so a cut-off entry still decodes to something.
// Varint bits beyond 32 are consumed but dropped.
struct Reader {
    std::string_view t;
    size_t pos = 0;
    bool done() const { return pos >= t.size(); }
    uint8_t byte() { return pos < t.size() ? uint8_t(t[pos++]) : 0; }
    uint32_t varint() {
        uint32_t v = 0;
        unsigned shift = 0;
        while (pos < t.size()) {
            uint8_t b = uint8_t(t[pos++]);
            if (shift < 32) v |= uint32_t(b & 0x3F) << shift;
            shift += 6;
            if (!(b & 0x40)) break;
        }
        return v;
    }
    int32_t signed_varint() {
        uint32_t u = varint();
        return (u & 1) ? -int32_t(u >> 1) : int32_t(u >> 1);
    }
};

}  // namespace

void write_location_entry(std::string& t, const TableLocation& loc, uint32_t units, int32_t& running_line,
                          bool columns) {
    // A no-location entry leaves the running line alone, so the next difference still counts from
    // the last real line.
    if (loc.line == -1) {
        write_header(t, kCodeNone, units);
        return;
    }
    int32_t d = loc.line - running_line;
    bool no_columns = loc.col < 0 || loc.end_col < 0;
    // Without columns, a span over several lines still goes to the long form, since this one can't
    // store an end line.
    if (!columns || (no_columns && (loc.end_line == loc.line || loc.end_line < 0))) {
        write_header(t, kCodeNoColumn, units);
        write_signed_varint(t, d);
        running_line = loc.line;
        return;
    }
    if (loc.end_line == loc.line) {
        // Missing columns on a single line were handled above, so col is not negative here.
        // Columns 13 to 20 give code 1 and byte (5 << 4) | 7 = 0x57.
        if (d == 0 && loc.col < 80 && loc.end_col >= loc.col && loc.end_col - loc.col <= 15) {
            write_header(t, uint8_t(loc.col / 8), units);
            t.push_back(char(((loc.col & 7) << 4) | (loc.end_col - loc.col)));
            return;
        }
        if (d >= 0 && d <= 2 && loc.col < 128 && loc.end_col < 128 && loc.col >= 0 && loc.end_col >= 0) {
            write_header(t, uint8_t(kCodeOneLine + d), units);
            t.push_back(char(loc.col));
            t.push_back(char(loc.end_col));
            running_line = loc.line;
            return;
        }
    }
    write_header(t, kCodeLong, units);
    write_signed_varint(t, d);
    write_varint(t, loc.end_line > loc.line ? uint32_t(loc.end_line - loc.line) : 0);
    // Columns are stored plus one, which leaves 0 to mean absent.
    write_varint(t, loc.col < 0 ? 0 : uint32_t(loc.col) + 1);
    write_varint(t, loc.end_col < 0 ? 0 : uint32_t(loc.end_col) + 1);
    running_line = loc.line;
}

void write_location_run(std::string& t, const TableLocation& loc, uint32_t units, int32_t& running_line,
                        bool columns) {
    // A run of 20 units becomes entries of 8, 8 and 4. After the first, the line difference is 0
    // because the running line has moved.
    while (units > 8) {
        write_location_entry(t, loc, 8, running_line, columns);
        units -= 8;
    }
    if (units > 0) write_location_entry(t, loc, units, running_line, columns);
}

std::vector<CodeLocation> decode_location_table(std::string_view table, int32_t first_line, uint32_t n,
                                                std::vector<uint8_t>* located) {
    std::vector<CodeLocation> out;
    out.reserve(n);
    if (located) located->clear();
    int32_t first = std::max(first_line, 1);
    CodeLocation fill{first, 1, first, 1};
    Reader r{table};
    int32_t line = first_line;
    while (!r.done() && out.size() < n) {
        uint8_t header = r.byte();
        if (!(header & 0x80)) break;
        uint8_t code = (header >> 3) & 0xF;
        uint32_t k = uint32_t(header & 7) + 1;
        int32_t delta = 0, end_delta = 0, col = 0, end_col = 0;
        if (code < kCodeOneLine) {
            uint8_t b = r.byte();
            col = int32_t((code << 3) | (b >> 4));
            end_col = col + (b & 15);
        } else if (code < kCodeNoColumn) {
            col = r.byte();
            end_col = r.byte();
            delta = code - kCodeOneLine;
        } else if (code == kCodeNoColumn) {
            delta = r.signed_varint();
        } else if (code == kCodeLong) {
            delta = r.signed_varint();
            end_delta = int32_t(r.varint());
            uint32_t c = r.varint(), e = r.varint();
            col = c == 0 ? 0 : int32_t(c) - 1;
            end_col = e == 0 ? 0 : int32_t(e) - 1;
        }
        line += delta;
        for (uint32_t i = 0; i < k && out.size() < n; ++i) {
            // Lines are clamped only in the output; `line` itself stays unclamped so that later
            // differences still add up.
            int32_t l = std::max(line, 1);
            if (located) located->push_back(code != kCodeNone);
            if (code == kCodeNone)
                out.push_back({l, 1, l, 1});
            else
                out.push_back({l, col + 1, std::max(line + end_delta, 1), end_col + 1});
        }
    }
    // Units the table didn't reach count as not located, even though they get the fill record
    // below.
    if (located) located->resize(n, 0);
    while (out.size() < n) out.push_back(fill);
    return out;
}

}  // namespace dz
