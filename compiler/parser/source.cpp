/*
 * Turns byte offsets in a source text into one-based lines and columns and back, and manages the
 * reference-counted records that own the text and its line index. One pass over the text collects
 * the offset where each line begins; a binary search over that table answers later queries, and
 * columns are counted from the line start. The shared record builds its table on first request
 * under a mutex and publishes it through an atomic state, so later readers skip the lock. Table
 * entries and offsets are 32-bit.
 */
#include "compiler/parser/source.h"

#include <algorithm>
#include <cstring>

#include "runtime/support/fault.h"

namespace dz::parser {

LineStartIndex* line_index_build(std::string_view text) {
    auto* idx = new LineStartIndex;
    idx->line_starts.reserve(text.size() / 88 + 1);
    idx->line_starts.push_back(0);
    const char* p = text.data();
    const size_t n = text.size();
    bool high = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80) high = true;
        if (c == '\n') {
            idx->line_starts.push_back(static_cast<uint32_t>(i + 1));
        } else if (c == '\r') {
            // A '\r' before '\n' records nothing, so the pair ends one line at the '\n': "a\r\nb"
            // gives starts 0 and 3, "a\rb" gives 0 and 2.
            if (i + 1 < n && p[i + 1] == '\n') continue;
            idx->line_starts.push_back(static_cast<uint32_t>(i + 1));
        }
    }
    idx->kind = high ? 1 : 0;
    return idx;
}

void line_index_release(LineStartIndex* index) {
    if (index && index->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete index;
}

uint32_t line_number_for_offset(const uint32_t* line_starts, size_t count, uint32_t offset) {
    const uint32_t* it = std::upper_bound(line_starts, line_starts + count, offset);
    return static_cast<uint32_t>(it - line_starts);
}

uint32_t line_start_offset(const LineStartIndex& index, uint32_t line, uint32_t text_len) {
    size_t k = size_t(line) - 1;
    if (line == 0 || k > index.line_starts.size()) fatal_fault("line outside the text");
    if (k == index.line_starts.size()) return text_len;
    return index.line_starts[k];
}

static bool on_boundary(std::string_view text, uint32_t off) {
    if (off > text.size()) return false;
    if (off == text.size()) return true;
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte begins a character.
    return (static_cast<unsigned char>(text[off]) & 0xC0) != 0x80;
}

SourceLocation source_location_for_offset(const LineStartIndex& index, uint32_t offset,
                                          std::string_view text, ColumnEncoding enc) {
    uint32_t line = line_number_for_offset(index.line_starts.data(), index.line_starts.size(), offset);
    uint32_t start = line_start_offset(index, line, static_cast<uint32_t>(text.size()));
    uint32_t col;
    // In ASCII text bytes, UTF-16 units and characters coincide, so a subtraction replaces the
    // scan.
    if (index.kind == 0 || enc == ColumnEncoding::Utf8Bytes) {
        col = offset - start;
    } else {
        if (!on_boundary(text, start) || !on_boundary(text, offset)) fatal_fault("offset inside a character");
        col = 0;
        for (uint32_t i = start; i < offset; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            // Counting lead bytes alone counts characters; a four-byte character takes two UTF-16
            // units. After a two-byte and a four-byte character the column is 4 in UTF-16 and 3 in
            // Chars.
            if (c < 0x80 || (c >= 0xC0 && c <= 0xEF)) col += 1;
            else if (c >= 0xF0) col += enc == ColumnEncoding::Utf16 ? 2 : 1;
        }
    }
    return {line, col == UINT32_MAX ? col : col + 1};
}

bool text_starts_with_bom(std::string_view text) {
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

SourceLocation char_location_for_offset(const LineStartIndex& index, uint32_t offset, std::string_view text) {
    SourceLocation loc = source_location_for_offset(index, offset, text, ColumnEncoding::Chars);
    // The general routine counts the BOM as a character; taking it off puts the character at
    // offset 3 in column 1.
    if (loc.line == 1 && text_starts_with_bom(text) && loc.column > 1) loc.column -= 1;
    return loc;
}

uint32_t offset_for_location(const LineStartIndex& index, uint32_t line, uint32_t column, std::string_view text) {
    const uint32_t len = static_cast<uint32_t>(text.size());
    const size_t count = index.line_starts.size();
    size_t k = size_t(line) - 1;  // line 0 wraps to a huge value: the text end
    if (line == 0 || k > count) return len;
    uint32_t rs, re;
    if (k == count) {
        rs = re = len;
    } else {
        rs = index.line_starts[k];
        re = k + 1 < count ? index.line_starts[k + 1] : len;
    }
    if (index.kind == 1 && (!on_boundary(text, rs) || !on_boundary(text, re)))
        fatal_fault("line range inside a character");
    uint32_t want = column - 1u;  // column 0 wraps to the line's end
    return rs + std::min(want, re - rs);
}

std::string_view line_text_at(std::string_view text, uint32_t offset) {
    if (!on_boundary(text, offset)) fatal_fault("offset inside a character");
    size_t start = text_starts_with_bom(text) ? 3 : 0;
    for (size_t i = offset; i > 0; --i) {
        char c = text[i - 1];
        if (c == '\n' || c == '\r') {
            start = i;
            break;
        }
    }
    // With a BOM, offset 0 lies before start 3; the clamp keeps the view covering the offset.
    if (start > offset) start = offset;
    size_t end = text.size();
    for (size_t i = offset; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            end = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? i + 2 : i + 1;
            break;
        }
    }
    return text.substr(start, end - start);
}

SharedSource* shared_source_new(std::string name, std::string text, LineStartIndex* index) {
    auto* s = new SharedSource;
    s->name = std::move(name);
    s->text = std::move(text);
    if (index) {
        // The record takes over the caller's reference to the index, and state 3 skips the build
        // on first use.
        s->index = index;
        s->index_state.store(3, std::memory_order_release);
    }
    return s;
}

void shared_source_retain(SharedSource* s) { s->refs.fetch_add(1, std::memory_order_relaxed); }

void shared_source_release(SharedSource* s) {
    if (!s) return;
    if (s->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (s->index_state.load(std::memory_order_acquire) == 3) line_index_release(s->index);
    delete s;
}

std::pair<std::string_view, const LineStartIndex*> shared_source_line_index(SharedSource* s) {
    // The acquire load pairs with the release store of 3, so a thread that sees 3 also sees the
    // finished index. The second check, under the lock, stops a thread that waited there from
    // building again.
    if (s->index_state.load(std::memory_order_acquire) != 3) {
        std::lock_guard<std::mutex> g(s->index_lock);
        if (s->index_state.load(std::memory_order_relaxed) != 3) {
            s->index_state.store(1, std::memory_order_relaxed);
            s->index = line_index_build(s->text);
            s->index_state.store(3, std::memory_order_release);
        }
    }
    return {s->text, s->index};
}

}  // namespace dz::parser
