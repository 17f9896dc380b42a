// Character predicates of the regular-expression engine: case mappings,
// categories and set programs. The Unicode answers come from the one set of
// Unicode tables of the text layer.
#include "modules/sre/charset_impl.h"
#include "types/text/unicode/ucd.h"

namespace dz::sre {

namespace {

// Tests here work on one code point at a time. Below 128 the Unicode functions answer with plain
// arithmetic, and above that they consult the tables for scalar values, so surrogates and numbers
// past 0x10FFFF never reach a table. in_category maps a category code to one of these tests, and
// set_contains walks a compiled set program that can refer to categories. category_table stores
// the answers of in_category for small characters, so both must agree.
inline bool is_scalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

uint32_t lower_unicode(uint32_t c) {
    if (c < 128) return ascii_lower(c);
    // A value that is not a scalar has no case and comes back unchanged.
    if (!is_scalar(c)) return c;
    // A one-to-many full mapping (U+0130) keeps its first code point, which
    // is the simple mapping.
    return uint32_t(ucd::lower_mapping(c).cps[0]);
}

uint32_t upper_unicode(uint32_t c) {
    if (c < 128) return ascii_upper(c);
    if (!is_scalar(c)) return c;
    ucd::CaseMappingResult m = ucd::upper_mapping(c);
    if (m.length == 1) return uint32_t(m.cps[0]);
    // A one-to-many full uppercase: the simple mapping, when there is one,
    // is the one-character titlecase (U+1F80 -> U+1F88); otherwise the
    // character has no simple uppercase (U+00DF).
    ucd::CaseMappingResult t = ucd::title_mapping(c);
    if (t.length == 1) return uint32_t(t.cps[0]);
    return c;
}

bool uni_digit(uint32_t c) {
    // The subtraction is unsigned, so one comparison checks both ends: '5' gives 5, while '/' (47)
    // wraps round to a huge number and fails.
    if (c < 128) return c - '0' < 10u;
    return is_scalar(c) && ucd::is_decimal_char(c);
}

bool uni_space(uint32_t c) {
    // The separators 28 to 31 count as space here but not in ascii_space, so the Unicode and the
    // ASCII category differ even below 128.
    if (c < 128) return (c >= 9 && c <= 13) || (c >= 28 && c <= 32);
    return is_scalar(c) && ucd::is_space_char(c);
}

bool uni_word(uint32_t c) {
    if (c < 128) return ascii_word(c);
    return is_scalar(c) && ucd::is_alnum_char(c);
}

// The plain codes apply ASCII rules to the whole range, so a non-ASCII letter falls under
// CATEGORY_NOT_WORD. An unknown code is false for every character, including codes meant as
// negations.
bool in_category(uint32_t code, uint32_t c) {
    switch (code) {
        case CATEGORY_DIGIT: return c - '0' < 10u;
        case CATEGORY_NOT_DIGIT: return !(c - '0' < 10u);
        case CATEGORY_SPACE: return ascii_space(c);
        case CATEGORY_NOT_SPACE: return !ascii_space(c);
        case CATEGORY_WORD:
        case CATEGORY_LOC_WORD: return ascii_word(c);
        case CATEGORY_NOT_WORD:
        case CATEGORY_LOC_NOT_WORD: return !ascii_word(c);
        case CATEGORY_LINEBREAK: return c == 10;
        case CATEGORY_NOT_LINEBREAK: return c != 10;
        case CATEGORY_UNI_DIGIT: return uni_digit(c);
        case CATEGORY_UNI_NOT_DIGIT: return !uni_digit(c);
        case CATEGORY_UNI_SPACE: return uni_space(c);
        case CATEGORY_UNI_NOT_SPACE: return !uni_space(c);
        case CATEGORY_UNI_WORD: return uni_word(c);
        case CATEGORY_UNI_NOT_WORD: return !uni_word(c);
        case CATEGORY_UNI_LINEBREAK: return uni_linebreak(c);
        case CATEGORY_UNI_NOT_LINEBREAK: return !uni_linebreak(c);
        default: return false;
    }
}

// The items are tried in order, and the first hit returns the current value of ok; reaching
// OP_FAILURE returns its opposite. For [^a] the program is NEGATE, LITERAL 'a', FAILURE: 'a' hits
// while ok is false and gives false, and 'b' runs to the end and gives true. The program must end
// in OP_FAILURE, because no length is passed in.
bool set_contains(const uint32_t* set, uint32_t c) {
    bool ok = true;
    for (;;) {
        switch (set[0]) {
            case OP_FAILURE: return !ok;
            case OP_LITERAL:
                if (c == set[1]) return ok;
                set += 2;
                break;
            case OP_CATEGORY:
                if (set[1] >= kCategoryCount) return false;
                if (in_category(set[1], c)) return ok;
                set += 2;
                break;
            case OP_CHARSET:
                // Eight words hold one bit for each character below 256. For 'a' (97) that is bit
                // 1 of the fourth word, set[4]. The step of 9 covers the opcode and the bitmap.
                if (c < 256 && (set[1 + (c >> 5)] & (1u << (c & 31)))) return ok;
                set += 9;
                break;
            case OP_BIGCHARSET: {
                uint32_t n = set[1];
                if (c < 65536) {
                    uint32_t hi = c >> 8;
                    // The 64 words after the count hold 256 block numbers, four to a word with the
                    // lowest byte first, indexed by the high byte of c. For c = 0x0431 the number
                    // is the low byte of set[3]; if it is 2, the bit is 2 * 256 + 49 = 561, which
                    // is bit 17 of word 17 in the block area.
                    uint32_t block = (set[2 + (hi >> 2)] >> (8 * (hi & 3))) & 0xFF;
                    uint32_t bit = block * 256 + (c & 255);
                    if (set[2 + 64 + (bit >> 5)] & (1u << (bit & 31))) return ok;
                }
                set += 2 + 64 + size_t(8) * n;
                break;
            }
            case OP_NEGATE:
                ok = !ok;
                set += 1;
                break;
            case OP_RANGE:
                if (set[1] <= c && c <= set[2]) return ok;
                set += 3;
                break;
            case OP_RANGE_UNI_IGNORE: {
                if (set[1] <= c && c <= set[2]) return ok;
                // The character is tried as it is and then in upper case: 'q' lies outside A to Z,
                // but its upper case 'Q' lies inside and matches.
                uint32_t u = upper_unicode(c);
                if (set[1] <= u && u <= set[2]) return ok;
                set += 3;
                break;
            }
            default: return false;
        }
    }
}

bool set_contains_locale_ignore(const uint32_t* set, uint32_t c) {
    uint32_t lo = ascii_lower(c);
    if (set_contains(set, lo)) return true;
    uint32_t up = ascii_upper(c);
    // Characters without ASCII case, such as '5', skip the second run. One accepted form is
    // enough, so a negated set [^a] accepts 'a' through its upper case 'A'.
    return up != lo && set_contains(set, up);
}

}  // namespace dz::sre

namespace dz::sre {

const uint8_t* category_table(uint32_t code) {
    // One row per category code: in_category for every character below 256.
    static const auto* tables = [] {
        // The array is never freed, so row pointers handed out stay valid until the process ends.
        auto* t = new uint8_t[kCategoryCount][256];
        for (uint32_t k = 0; k < kCategoryCount; ++k)
            for (uint32_t c = 0; c < 256; ++c) t[k][c] = in_category(k, c) ? 1 : 0;
        return t;
    }();
    return tables[code];
}

}  // namespace dz::sre
