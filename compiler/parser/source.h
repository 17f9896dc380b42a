// The shared source record: one source text with its file name and a
// line-start index built on first use. Positions are byte offsets into the
// UTF-8 text; this turns them into one-based lines and columns and back.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dz::parser {

struct LineStartIndex {
    std::atomic<uint32_t> refs{1};
    std::vector<uint32_t> line_starts;  // strictly ascending, first entry 0
    uint8_t kind = 0;                   // 0 ASCII text, 1 UTF-8 text
};

LineStartIndex* line_index_build(std::string_view text);
void line_index_release(LineStartIndex* index);

// One-based line holding `offset`.
uint32_t line_number_for_offset(const uint32_t* line_starts, size_t count, uint32_t offset);
// Byte offset where one-based `line` begins; the line just after the last gives `text_len`.
uint32_t line_start_offset(const LineStartIndex& index, uint32_t line, uint32_t text_len);

enum class ColumnEncoding : uint8_t { Utf8Bytes = 0, Utf16 = 1, Chars = 2 };
struct SourceLocation {
    uint32_t line;
    uint32_t column;  // one-based
};
SourceLocation source_location_for_offset(const LineStartIndex& index, uint32_t offset,
                                          std::string_view text, ColumnEncoding enc);
SourceLocation char_location_for_offset(const LineStartIndex& index, uint32_t offset, std::string_view text);
uint32_t offset_for_location(const LineStartIndex& index, uint32_t line, uint32_t column, std::string_view text);
std::string_view line_text_at(std::string_view text, uint32_t offset);
bool text_starts_with_bom(std::string_view text);

struct SharedSource {
    std::atomic<uint32_t> refs{1};
    std::string name;
    std::string text;
    // 0 not built, 1 being built, 2 poisoned, 3 built
    std::atomic<uint8_t> index_state{0};
    std::mutex index_lock;
    LineStartIndex* index = nullptr;
};

SharedSource* shared_source_new(std::string name, std::string text, LineStartIndex* index = nullptr);
void shared_source_retain(SharedSource* s);
void shared_source_release(SharedSource* s);
// The text and the (borrowed) line index, built on first use.
std::pair<std::string_view, const LineStartIndex*> shared_source_line_index(SharedSource* s);

}  // namespace dz::parser
