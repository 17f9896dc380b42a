// The repr forms of text ('...' with escapes) and of byte strings (b'...').
//
// A pre-scan (the layout) chooses the quote and measures the escaped body so
// the writer reserves the exact size once and copies the text unchanged when
// nothing needs escaping.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dz {

struct ReprLayout {
    // Length of the repr without quotes and prefix; -1 when it does not fit
    // a signed 32-bit integer.
    int64_t body_len = 0;
    bool double_quotes = false;
    bool ok() const { return body_len >= 0; }
};

// A destination for the writers: returns false to stop the writer.
struct ReprSink {
    bool (*write)(void* ctx, std::string_view piece);
    void* ctx;
};

// Text given as WTF-8.
ReprLayout text_repr_layout(std::string_view wtf8);
// The repr (with quotes) appended to `out`; false when the layout is absent.
bool push_text_repr(const ReprLayout& layout, std::string_view wtf8, std::string& out);
bool write_text_repr(const ReprLayout& layout, std::string_view wtf8, const ReprSink& sink);

ReprLayout bytes_repr_layout(std::string_view bytes);
bool push_bytes_repr(const ReprLayout& layout, std::string_view bytes, std::string& out);
bool write_bytes_repr(const ReprLayout& layout, std::string_view bytes, const ReprSink& sink);

}  // namespace dz
