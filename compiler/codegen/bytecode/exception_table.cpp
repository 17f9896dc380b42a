/*
 * Packs runs of code units that share a handler into a byte string and unpacks it again. The table
 * writer walks the instructions once, merges neighbours with the same handler index, and sends
 * each covered run through the entry and varint writers. The decoder reads the same four fields
 * back and turns start and size into a half-open range.
 */
#include "compiler/codegen/bytecode/exception_table.h"

namespace dz {

// Six-bit groups go out highest first, with 0x40 on each byte that has a successor; `first` marks
// only the leading byte. As a start field, 200 becomes 0xC3 0x08.
void write_exception_varint(std::string& t, uint32_t v, uint8_t first) {
    uint8_t flag = first;
    auto put = [&](uint32_t b) {
        t.push_back(char(b | flag));
        flag = 0;
    };
    if (v >= (1u << 24)) {
        put((v >> 24) | 0x40);
        put(((v >> 18) & 0x3F) | 0x40);
    } else if (v >= (1u << 18)) {
        put(((v >> 18) & 0x3F) | 0x40);
    }
    if (v >= (1u << 12)) put(((v >> 12) & 0x3F) | 0x40);
    if (v >= (1u << 6)) put(((v >> 6) & 0x3F) | 0x40);
    put(v & 0x3F);
}

void write_exception_entry(std::string& t, uint32_t start, uint32_t size, uint32_t target, uint32_t depth_lasti) {
    write_exception_varint(t, start, 0x80);
    write_exception_varint(t, size, 0);
    write_exception_varint(t, target, 0);
    write_exception_varint(t, depth_lasti, 0);
}

void write_exception_table(std::string& t, const std::vector<ExceptionCover>& instrs) {
    const ExceptionCover* current = nullptr;  // the run's first instruction
    uint32_t start = 0, offset = 0;
    auto close = [&] {
        if (current == nullptr || current->handler_index < 0) return;
        uint32_t d = current->depth, l = current->lasti ? 1 : 0;
        // The stored depth leaves out the exception and, with lasti, the pushed offset: depth 3
        // with lasti gives (1 << 1) | 1 = 3. Depth must be at least 1 + l, or the subtraction
        // wraps.
        write_exception_entry(t, start, offset - start, uint32_t(current->handler_offset), ((d - 1 - l) << 1) | l);
    };
    for (const ExceptionCover& in : instrs) {
        int32_t cur_index = current ? current->handler_index : -1;
        if (in.handler_index != cur_index) {
            close();
            current = &in;
            start = offset;
        }
        offset += in.size;
    }
    close();
}

std::vector<ExceptionTableEntry> decode_exception_table(std::string_view t) {
    std::vector<ExceptionTableEntry> out;
    size_t pos = 0;
    auto read = [&](uint32_t& v) -> bool {
        if (pos >= t.size()) return false;
        uint8_t b = uint8_t(t[pos++]);
        v = b & 0x3F;
        while ((b & 0x40) && pos < t.size()) {
            b = uint8_t(t[pos++]);
            v = (v << 6) | (b & 0x3F);
        }
        return true;
    };
    while (pos < t.size()) {
        // The writer sets 0x80 only on a start field, so a byte without it here means the reader
        // is out of step; the entries found so far are kept.
        if (!(uint8_t(t[pos]) & 0x80)) break;
        uint32_t start, size, target, dl;
        if (!read(start) || !read(size) || !read(target) || !read(dl)) break;
        if (size > UINT32_MAX - start) break;
        out.push_back({start, start + size, target, uint16_t(dl >> 1), uint8_t(dl & 1)});
    }
    return out;
}

}  // namespace dz
