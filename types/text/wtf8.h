// WTF-8 text primitives: surrogate search, splitting into UTF-8 chunks,
// accepting bytes as WTF-8, lossy conversion to UTF-8, display and debug
// forms, and case mapping that leaves lone surrogates alone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

struct SurrogateAt {
    size_t pos;   // byte offset of the three-byte form
    uint32_t cp;  // U+D800..U+DFFF
};

// The first lone surrogate whose encoding starts at or after byte `from`.
std::optional<SurrogateAt> next_surrogate(std::string_view text, size_t from = 0);

// Iterates a text as (UTF-8 chunk, following surrogate or none) pairs; the
// last pair has no surrogate.
class Wtf8Chunks {
public:
    explicit Wtf8Chunks(std::string_view text) : text_(text) {}
    struct Item {
        std::string_view chunk;
        std::optional<uint32_t> surrogate;
    };
    // False once every item has been produced.
    bool next(Item& out);

private:
    std::string_view text_;
    size_t pos_ = 0;
    bool done_ = false;
};

// Accepts bytes as WTF-8 (valid UTF-8 plus three-byte surrogate forms):
// true and the bytes untouched, or false when they are not WTF-8.
bool wtf8_from_bytes(std::string_view bytes);
// Validates UTF-8 (no surrogates, no overlong forms, nothing above
// U+10FFFF). Returns the length of the valid prefix; when it is not the
// whole input, *error_len receives the length of the bad sequence (1..3;
// 0 when the input ends inside a character).
size_t utf8_valid_prefix(std::string_view bytes, size_t* error_len = nullptr);

// UTF-8 with every lone surrogate replaced by U+FFFD; borrows the input when
// it holds none.
class Wtf8Lossy {
public:
    explicit Wtf8Lossy(std::string_view text);
    Wtf8Lossy(const Wtf8Lossy&) = delete;
    Wtf8Lossy& operator=(const Wtf8Lossy&) = delete;
    std::string_view view() const { return view_; }

private:
    std::string owned_;
    std::string_view view_;
};
inline Wtf8Lossy wtf8_to_utf8_lossy(std::string_view text) { return Wtf8Lossy(text); }

// Width handling of the display forms.
struct DisplaySpec {
    enum class Align : uint8_t { Left, Right, Center };
    uint32_t width = 0;
    std::optional<uint32_t> precision;  // maximum characters
    Align align = Align::Left;
    uint32_t fill = ' ';
};
// Appends the text for display: surrogate-free text through the spec's width,
// alignment and precision; text with surrogates as its chunks with U+FFFD for
// each surrogate, ignoring the spec.
void wtf8_display(std::string_view text, std::string& out, const DisplaySpec& spec = {});
void code_point_display(uint32_t cp, std::string& out, const DisplaySpec& spec = {});
// Appends the quoted debug form: "..." with \0 \t \n \r \" \' \\ escapes and
// \u{hex} for surrogates, grapheme extenders and non-printable characters.
void wtf8_debug(std::string_view text, std::string& out);

// The bytes [start, end) of a text; offsets that are not character
// boundaries are a caller fault that ends the process.
std::string_view wtf8_slice(std::string_view text, size_t start, size_t end);

// Whether the U+03A3 at byte `pos` of a well-formed chunk takes the final
// form: preceded by a cased character and not followed by one, skipping
// case-ignorable characters on both sides.
bool wtf8_final_sigma_at(std::string_view chunk, size_t pos);
// Full case mappings per UTF-8 chunk (lower-casing applies the final-sigma
// rule within a chunk); surrogates are copied unchanged.
std::string wtf8_to_lower(std::string_view text);
std::string wtf8_to_upper(std::string_view text);

}  // namespace dz
