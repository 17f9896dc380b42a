// WTF-8 text primitives.
#include "types/text/wtf8.h"

#include <cstring>

#include "types/text/str.h"
#include "types/text/unicode/ucd.h"

namespace dz {

// Hops from one lead byte to the next, so `from` has to sit on a character boundary; starting
// inside a character would misjudge the lengths that follow. A `from` at or past the end gives
// nullopt.
std::optional<SurrogateAt> next_surrogate(std::string_view text, size_t from) {
    const auto* u = reinterpret_cast<const uint8_t*>(text.data());
    size_t n = text.size();
    for (size_t i = from; i < n;) {
        uint8_t b = u[i];
        // ED followed by 80..9F is an ordinary character, U+D000..U+D7FF; from A0 on it is a
        // surrogate. The mask 0x1F drops the bit that 0xD800 already supplies: ED A0 80 gives
        // 0xD800, and ED BF BF gives 0xD800 | 0x7C0 | 0x3F = 0xDFFF.
        if (b == 0xED && i + 2 < n && u[i + 1] >= 0xA0)
            return SurrogateAt{i, 0xD800u | (uint32_t(u[i + 1] & 0x1F) << 6) | (u[i + 2] & 0x3F)};
        i += utf8_char_len(b);
    }
    return std::nullopt;
}

bool Wtf8Chunks::next(Item& out) {
    if (done_) return false;
    auto s = next_surrogate(text_, pos_);
    // The tail is handed out even when it is empty, so an empty text still yields one item, and a
    // text ending in a surrogate yields a last empty chunk.
    if (!s) {
        out.chunk = text_.substr(pos_);
        out.surrogate.reset();
        done_ = true;
        return true;
    }
    // Two surrogates in a row produce an empty chunk between them, so callers must accept empty
    // chunks anywhere.
    out.chunk = text_.substr(pos_, s->pos - pos_);
    out.surrogate = s->cp;
    pos_ = s->pos + 3;
    return true;
}

// Stops at the first bad sequence and returns its offset. `*error_len` is written only on such a
// stop; for fully valid input it keeps whatever the caller had in it.
size_t utf8_valid_prefix(std::string_view bytes, size_t* error_len) {
    const auto* u = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    auto cont = [](uint8_t c) { return (c & 0xC0) == 0x80; };
    while (i < n) {
        // ASCII runs a word at a time.
        while (i + 8 <= n) {
            // memcpy makes the load legal at any alignment. The mask tests the top bit of all
            // eight bytes at once, so byte order does not matter.
            uint64_t w;
            std::memcpy(&w, u + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        uint8_t b = u[i];
        // Reached for the ASCII bytes ahead of a non-ASCII one in the same word, and for a tail
        // shorter than eight bytes.
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
        // C0 and C1 could only begin overlong forms, so they fall through to the one-byte error,
        // as do stray continuation bytes and F5..FF.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            // The narrowed second byte settles validity without decoding: E0 needs A0 or more
            // (U+0800 up), ED at most 9F (no surrogates), F0 at least 90 (U+10000 up), F4 at most
            // 8F (U+10FFFF at the most).
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            if (error_len) *error_len = 1;
            return i;
        }
        for (size_t k = 1; k <= need; ++k) {
            if (i + k >= n) {
                if (error_len) *error_len = 0;  // ends inside the character
                return i;
            }
            uint8_t c = u[i + k];
            bool ok = k == 1 ? (c >= lo && c <= hi) : cont(c);
            if (!ok) {
                // k counts the bytes before the offending one, which is left out because it may
                // start a character itself: E2 82 41 reports 2, and the 41 is not part of the bad
                // sequence.
                if (error_len) *error_len = k;
                return i;
            }
        }
        i += need + 1;
    }
    return n;
}

// Alternates between the strict UTF-8 check and stepping over one surrogate form. The strict check
// stops exactly at a surrogate, and each round resumes at the stop, so no byte range is validated
// again from the start.
bool wtf8_from_bytes(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t ok = utf8_valid_prefix(bytes.substr(pos));
        pos += ok;
        if (pos == bytes.size()) return true;
        const auto* u = reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
        if (bytes.size() - pos >= 3 && u[0] == 0xED && u[1] >= 0xA0 && u[1] <= 0xBF &&
            (u[2] & 0xC0) == 0x80) {
            pos += 3;
            continue;
        }
        return false;
    }
    return true;
}

Wtf8Lossy::Wtf8Lossy(std::string_view text) {
    auto s = next_surrogate(text);
    if (!s) {
        // Here the view points into the caller's text, which must outlive this object.
        view_ = text;
        return;
    }
    // U+FFFD takes three bytes in UTF-8, the same as the surrogate form it replaces, so the result
    // is exactly as long as the input.
    owned_.reserve(text.size());
    Wtf8Chunks chunks(text);
    Wtf8Chunks::Item it;
    while (chunks.next(it)) {
        owned_.append(it.chunk);
        if (it.surrogate) owned_.append("\xEF\xBF\xBD");
    }
    // The view refers to this object's own string; a copied object would be left viewing the
    // string of another, which is why copying is deleted.
    view_ = owned_;
}

// ---- display -------------------------------------------------------------------------

static void display_padded(std::string_view utf8, std::string& out, const DisplaySpec& spec) {
    // Precision cuts to that many characters.
    std::string_view t = utf8;
    // Width and precision count code points, not bytes: "é" is two bytes but one character, so
    // width 5 pads it with four fills. Without a precision the loop still walks the whole text to
    // get this count.
    uint32_t chars = 0;
    size_t cut = 0;
    while (cut < t.size() && (!spec.precision || chars < *spec.precision)) {
        cut += utf8_char_len(uint8_t(t[cut]));
        ++chars;
    }
    t = t.substr(0, cut);
    // The comparison keeps the unsigned subtraction from wrapping when the text is wider than the
    // width.
    uint32_t pad = spec.width > chars ? spec.width - chars : 0;
    uint32_t before = 0, after = 0;
    switch (spec.align) {
        case DisplaySpec::Align::Left:
            after = pad;
            break;
        case DisplaySpec::Align::Right:
            before = pad;
            break;
        case DisplaySpec::Align::Center:
            // An odd remainder goes after the text: pad 3 gives one fill before and two after.
            before = pad / 2;
            after = pad - before;
            break;
    }
    char fb[4];
    int fl = encode_utf8_char_to(spec.fill, fb);
    for (uint32_t i = 0; i < before; ++i) out.append(fb, size_t(fl));
    out.append(t);
    for (uint32_t i = 0; i < after; ++i) out.append(fb, size_t(fl));
}

void wtf8_display(std::string_view text, std::string& out, const DisplaySpec& spec) {
    if (!next_surrogate(text)) {
        display_padded(text, out, spec);
        return;
    }
    // The temporary lives until the end of the full expression, so its view stays valid during the
    // append.
    out.append(Wtf8Lossy(text).view());
}

void code_point_display(uint32_t cp, std::string& out, const DisplaySpec& spec) {
    if (is_surrogate(cp)) cp = 0xFFFD;
    char buf[4];
    display_padded(std::string_view(buf, size_t(encode_utf8_char_to(cp, buf))), out, spec);
}

static void push_hex_brace(std::string& out, uint32_t cp) {
    static const char* digits = "0123456789abcdef";
    out.append("\\u{");
    char buf[8];
    int n = 0;
    do {
        buf[n++] = digits[cp & 0xF];
        cp >>= 4;
    } while (cp);
    while (n) out.push_back(buf[--n]);
    out.push_back('}');
}

void wtf8_debug(std::string_view text, std::string& out) {
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = decode_wtf8_char(text.data() + i);
        size_t len = utf8_char_len(uint8_t(text[i]));
        switch (cp) {
            case 0:
                out.append("\\0");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '"':
                out.append("\\\"");
                break;
            case '\'':
                out.append("\\'");
                break;
            case '\\':
                out.append("\\\\");
                break;
            default: {
                auto gc = ucd::general_category_of(cp);
                bool extender =
                    gc == ucd::GeneralCategory::Mn || gc == ucd::GeneralCategory::Me;
                // A combining mark written raw would attach to the character before it, possibly
                // the opening quote, so it is escaped even though it may be printable.
                if (is_surrogate(cp) || extender || !ucd::is_printable_char(cp))
                    push_hex_brace(out, cp);
                else
                    out.append(text.substr(i, len));
            }
        }
        i += len;
    }
    out.push_back('"');
}

static bool is_boundary(std::string_view t, size_t p) {
    return p == t.size() || (p < t.size() && (uint8_t(t[p]) & 0xC0) != 0x80);
}

std::string_view wtf8_slice(std::string_view text, size_t start, size_t end) {
    // The order test comes first because `end - start` would wrap for a reversed range. The end of
    // the text counts as a boundary.
    if (start > end || !is_boundary(text, start) || !is_boundary(text, end))
        fatal_fault("index and/or end of a text slice do not lie on character boundary");
    return text.substr(start, end - start);
}

// ---- case mapping ---------------------------------------------------------------------

// Final sigma: U+03A3 preceded by a cased letter and not followed by one
// (case-ignorable characters skipped on both sides) lowers to U+03C2.
bool wtf8_final_sigma_at(std::string_view chunk, size_t pos) {
    size_t p = pos;
    bool before = false;
    while (p > 0) {
        p = wtf8_prev_boundary(chunk.data(), uint32_t(p));
        uint32_t c = decode_wtf8_char(chunk.data() + p);
        if (ucd::is_case_ignorable(c)) continue;
        before = ucd::is_cased(c);
        break;
    }
    // A sigma with no cased letter before it, such as one starting the chunk, is never final: "ΣΑ"
    // lowers to "σα", while "ΑΣ" lowers to "ας".
    if (!before) return false;
    size_t q = pos + 2;  // U+03A3 is two bytes
    while (q < chunk.size()) {
        uint32_t c = decode_wtf8_char(chunk.data() + q);
        q += utf8_char_len(uint8_t(chunk[q]));
        if (ucd::is_case_ignorable(c)) continue;
        return !ucd::is_cased(c);
    }
    return true;
}

template <bool kLower>
static std::string map_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Working chunk by chunk makes a surrogate end the context for the sigma rule: letters beyond
    // it are not seen.
    Wtf8Chunks chunks(text);
    Wtf8Chunks::Item it;
    while (chunks.next(it)) {
        std::string_view c = it.chunk;
        for (size_t i = 0; i < c.size();) {
            uint32_t cp = decode_wtf8_char(c.data() + i);
            if (kLower && cp == 0x03A3 && wtf8_final_sigma_at(c, i)) {
                push_code_point(out, 0x03C2);
            } else {
                ucd::CaseMappingResult m = kLower ? ucd::lower_mapping(cp) : ucd::upper_mapping(cp);
                // One character may map to several, as ß upper-cases to SS, so the reserved size
                // is only a first estimate.
                for (uint8_t k = 0; k < m.length; ++k) push_code_point(out, uint32_t(m.cps[k]));
            }
            i += utf8_char_len(uint8_t(c[i]));
        }
        if (it.surrogate) push_code_point(out, *it.surrogate);
    }
    return out;
}

std::string wtf8_to_lower(std::string_view text) { return map_case<true>(text); }
std::string wtf8_to_upper(std::string_view text) { return map_case<false>(text); }

}  // namespace dz
