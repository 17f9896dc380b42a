// The byte-string algorithms shared by bytes and bytearray (search, split,
// replace, strip, translate, padding, ASCII case mapping and classification,
// hexadecimal text).
#include "types/bytes/bytes_ops.h"

#include <algorithm>
#include <cstring>

namespace dz::byteops {

namespace {

// A 256-entry membership table.
struct ByteSet {
    bool has[256] = {};
    explicit ByteSet(std::string_view s) {
        // The unsigned loop variable keeps the index in 0..255; a signed char of 0x80 or above
        // would index before the array.
        for (unsigned char c : s) has[c] = true;
    }
    // The default set is ASCII whitespace, which strip_range uses when it is given no characters.
    ByteSet() {
        for (unsigned char c : std::string_view(" \t\n\v\f\r")) has[c] = true;
    }
    bool operator()(unsigned char c) const { return has[c]; }
};

// Returns 0 to 15, or -1 for a byte that is not a hex digit, so callers only test the sign. 'c'
// gives 99 - 97 + 10 = 12.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

size_t find_in(std::string_view hay, std::string_view needle, size_t lo, size_t hi) {
    // lo > hi is tested first so that hi - lo cannot wrap around. An empty needle passes even when
    // lo == hi.
    if (lo > hi || hi > hay.size() || needle.size() > hi - lo) return npos;
    size_t r = hay.substr(lo, hi - lo).find(needle);
    // The match is relative to the window, so lo is added back. "abc" in "abcabc" from 1 to 6 is
    // found at 2 in the window, which is 3 in hay.
    return r == npos ? npos : r + lo;
}

size_t rfind_in(std::string_view hay, std::string_view needle, size_t lo, size_t hi) {
    if (lo > hi || hi > hay.size() || needle.size() > hi - lo) return npos;
    // An empty needle matches at the window's end, so the result is then hi, where find_in gives
    // lo.
    size_t r = hay.substr(lo, hi - lo).rfind(needle);
    return r == npos ? npos : r + lo;
}

// Counts matches that do not overlap within [lo, hi). A negative limit means no limit.
int64_t count_in(std::string_view hay, std::string_view needle, size_t lo, size_t hi,
                 int64_t limit) {
    if (lo > hi || hi > hay.size()) return 0;
    // An empty needle matches in every gap, so 3 bytes give 4. It needs its own branch because the
    // loop below advances by the needle's size and would stay in place.
    if (needle.empty()) {
        int64_t n = int64_t(hi - lo) + 1;
        return limit >= 0 ? std::min(n, limit) : n;
    }
    int64_t n = 0;
    std::string_view sub = hay.substr(lo, hi - lo);
    size_t pos = 0;
    // The limit is tested before searching, so a limit of 0 counts nothing. "aa" in "aaaa" matches
    // at 0 and 2, giving 2.
    while ((limit < 0 || n < limit) && (pos = sub.find(needle, pos)) != npos) {
        ++n;
        pos += needle.size();
    }
    return n;
}

// Replaces matches from the left; a negative count replaces all of them.
std::string replace(std::string_view data, std::string_view old, std::string_view repl,
                    int64_t count) {
    if (count == 0) return std::string(data);
    // Empty data has a single gap, so an empty old yields one repl; any other old cannot match.
    if (data.empty()) return std::string(old.empty() ? repl : data);
    if (old.empty()) {
        if (repl.empty()) return std::string(data);
        size_t k = data.size();
        // k is how many data bytes are followed by a repl, after the one placed in front. For
        // "abc" with "-", count 2 gives k = 1 and "-a-bc"; no limit gives k = 3 and "-a-b-c-".
        if (count >= 0) k = size_t(std::min<int64_t>(int64_t(data.size()) + 1, count) - 1);
        std::string out;
        out.reserve(data.size() + repl.size() * (k + 1));
        out.append(repl);
        for (size_t i = 0; i < k; ++i) {
            out.push_back(data[i]);
            out.append(repl);
        }
        out.append(data.substr(k));
        return out;
    }
    // Counting first gives the exact output size. The loops below repeat the same left-to-right
    // scan, so their find calls cannot run out of matches.
    int64_t matches = count_in(data, old, 0, data.size(), count);
    if (matches == 0) return std::string(data);
    std::string out;
    if (old.size() == repl.size()) {
        out.assign(data);
        size_t pos = 0;
        for (int64_t i = 0; i < matches; ++i) {
            // The search runs over data, not out, so replacement text just written is never
            // matched.
            pos = data.find(old, pos);
            std::memcpy(out.data() + pos, repl.data(), repl.size());
            pos += old.size();
        }
        return out;
    }
    // The difference is signed because repl may be shorter than old: 10 bytes with two matches
    // going from 3 bytes to 1 reserve 10 + (-2) * 2 = 6.
    out.reserve(size_t(int64_t(data.size()) + (int64_t(repl.size()) - int64_t(old.size())) * matches));
    size_t pos = 0;
    for (int64_t i = 0; i < matches; ++i) {
        size_t at = data.find(old, pos);
        out.append(data.substr(pos, at - pos));
        out.append(repl);
        pos = at + old.size();
    }
    out.append(data.substr(pos));
    return out;
}

// Returns offsets into d, and runs of whitespace make no empty pieces. A negative maxsplit means
// no limit.
std::vector<Piece> split_whitespace(std::string_view d, int64_t maxsplit) {
    std::vector<Piece> out;
    size_t i = 0, n = d.size();
    while (i < n) {
        size_t j = i;
        while (j < n && !is_space(d[j])) ++j;
        if (j == n) break;
        if (j > i) {
            // i stands on the first byte of a word here, so the rest is kept whole with its
            // trailing whitespace. " a b c " with maxsplit 1 gives "a" and "b c ".
            if (maxsplit == 0) break;
            out.push_back({i, j - i});
            if (maxsplit > 0) --maxsplit;
        }
        i = j + 1;
    }
    // Trailing whitespace leaves i == n and adds nothing, so blank or empty input returns no
    // pieces.
    if (i < n) out.push_back({i, n - i});
    return out;
}

// Works from the right end, collecting pieces last to first, and reverses them at the end. " a b c
// " with maxsplit 1 gives " a b" and "c", keeping the leading whitespace.
std::vector<Piece> rsplit_whitespace(std::string_view d, int64_t maxsplit) {
    std::vector<Piece> out;
    size_t i = d.size();
    while (i > 0) {
        size_t j = i;
        while (j > 0 && !is_space(d[j - 1])) --j;
        if (j == 0) break;
        // d[j - 1] is whitespace; the piece is [j, i).
        if (i > j) {
            if (maxsplit == 0) break;
            out.push_back({j, i - j});
            if (maxsplit > 0) --maxsplit;
        }
        i = j - 1;
    }
    if (i > 0) out.push_back({0, i});
    std::reverse(out.begin(), out.end());
    return out;
}

// sep must not be empty: it would be found at i without ever moving i forward.
std::vector<Piece> split_sep(std::string_view d, std::string_view sep, int64_t maxsplit) {
    std::vector<Piece> out;
    size_t i = 0;
    while (maxsplit != 0) {
        size_t j = d.find(sep, i);
        if (j == npos) break;
        out.push_back({i, j - i});
        i = j + sep.size();
        if (maxsplit > 0) --maxsplit;
    }
    // The tail is pushed even when empty, so there is at least one piece: "a," split on "," gives
    // "a" and "".
    out.push_back({i, d.size() - i});
    return out;
}

std::vector<Piece> rsplit_sep(std::string_view d, std::string_view sep, int64_t maxsplit) {
    std::vector<Piece> out;
    size_t end = d.size();
    while (maxsplit != 0 && end >= sep.size()) {
        // Searching only the part before end keeps matches from overlapping. "aaa" split on "aa"
        // matches at 1 and gives "a" and "", where split_sep gives "" and "a".
        size_t j = d.substr(0, end).rfind(sep);
        if (j == npos) break;
        out.push_back({j + sep.size(), end - j - sep.size()});
        end = j;
        if (maxsplit > 0) --maxsplit;
    }
    out.push_back({0, end});
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<Piece> splitlines(std::string_view d, bool keepends) {
    std::vector<Piece> out;
    size_t i = 0, n = d.size();
    while (i < n) {
        size_t j = i;
        while (j < n && d[j] != '\n' && d[j] != '\r') ++j;
        // eol marks where the piece ends while j moves past the line break, so keepends only
        // changes the piece's length.
        size_t eol = j;
        if (j < n) {
            // "\r\n" counts as one break. "a\r\nb\n" gives "a" and "b", with no empty piece after
            // the final break.
            if (d[j] == '\r' && j + 1 < n && d[j + 1] == '\n')
                j += 2;
            else
                j += 1;
            if (keepends) eol = j;
        }
        out.push_back({i, eol - i});
        i = j;
    }
    return out;
}

Piece strip_range(std::string_view d, const std::string* chars, StripSide side) {
    // A null chars means whitespace, while an empty string makes an empty set that strips nothing.
    ByteSet set = chars ? ByteSet(*chars) : ByteSet();
    size_t lo = 0, hi = d.size();
    // side is tested bit by bit, so a value with both bits runs both loops. The lo < hi bounds
    // stop them at an empty range when every byte is stripped.
    if (uint8_t(side) & uint8_t(StripSide::Left))
        while (lo < hi && set(d[lo])) ++lo;
    if (uint8_t(side) & uint8_t(StripSide::Right))
        while (hi > lo && set(d[hi - 1])) --hi;
    return {lo, hi - lo};
}

// A null table leaves bytes unmapped; otherwise it must hold 256 entries, as any byte value can
// index it.
std::string translate(std::string_view d, const std::string* table, std::string_view del) {
    std::string out;
    if (del.empty()) {
        out.resize(d.size());
        for (size_t i = 0; i < d.size(); ++i)
            out[i] = table ? (*table)[static_cast<unsigned char>(d[i])] : d[i];
        return out;
    }
    // Deletion is decided on the original byte, before the table maps it.
    ByteSet drop(del);
    for (unsigned char c : d)
        if (!drop(c)) out.push_back(table ? (*table)[c] : char(c));
    return out;
}

std::string maketrans(std::string_view frm, std::string_view to) {
    std::string out(256, '\0');
    bool set[256] = {};
    // Start from the identity mapping, so bytes absent from frm translate to themselves.
    for (int i = 0; i < 256; ++i) out[size_t(i)] = char(i);
    for (size_t i = 0; i < frm.size(); ++i) {
        unsigned char c = frm[i];
        if (set[c]) continue;
        set[c] = true;
        out[c] = to[i];
    }
    return out;
}

std::string expandtabs(std::string_view d, int64_t tabsize, bool& too_long) {
    too_long = false;
    std::string out;
    // Tabs are dropped for a size below 1, which also keeps zero out of the modulo below.
    if (tabsize < 1) {
        for (char c : d)
            if (c != '\t') out.push_back(c);
        return out;
    }
    // Size first, so the result is reserved once and an overflow is seen
    // before anything is allocated.
    int64_t size = 0, col = 0;
    for (char c : d) {
        if (c == '\t') {
            // A tab fills up to the next multiple of tabsize: with size 8, column 3 adds 5 spaces
            // and column 8 adds a full 8.
            int64_t k = tabsize - col % tabsize;
            size += k;
            col += k;
        } else {
            size += 1;
            col = (c == '\n' || c == '\r') ? 0 : col + 1;
        }
        if (size > 2147483647) {
            too_long = true;
            return out;
        }
    }
    out.reserve(size_t(size));
    // This pass must follow the same column rules as the first, or the reserved size no longer
    // matches.
    col = 0;
    for (char c : d) {
        if (c == '\t') {
            int64_t k = tabsize - col % tabsize;
            out.append(size_t(k), ' ');
            col += k;
        } else {
            out.push_back(c);
            col = (c == '\n' || c == '\r') ? 0 : col + 1;
        }
    }
    return out;
}

std::string pad(std::string_view d, size_t left, size_t right, char fill) {
    std::string out;
    out.reserve(left + d.size() + right);
    out.append(left, fill);
    out.append(d);
    out.append(right, fill);
    return out;
}

std::string zfill(std::string_view d, size_t width) {
    if (d.size() >= width) return std::string(d);
    size_t fill = width - d.size();
    std::string out;
    out.reserve(width);
    out.append(fill, '0');
    out.append(d);
    // A leading sign moves ahead of the zeros: "-42" at width 5 is first "00-42", then "-0042".
    // For empty input, out[fill] is the string's terminator, so nothing is swapped.
    if (out[fill] == '+' || out[fill] == '-') {
        out[0] = out[fill];
        out[fill] = '0';
    }
    return out;
}

std::string case_map(std::string_view d, CaseMap m) {
    std::string out(d);
    // ASCII letter cases differ by 32 ('a' is 97, 'A' is 65). The guard leaves other bytes alone.
    auto up = [](char& c) {
        if (is_lower(c)) c = char(c - 32);
    };
    auto low = [](char& c) {
        if (is_upper(c)) c = char(c + 32);
    };
    switch (m) {
        case CaseMap::Lower:
            for (char& c : out) low(c);
            break;
        case CaseMap::Upper:
            for (char& c : out) up(c);
            break;
        case CaseMap::Swap:
            for (char& c : out) {
                // The else matters: a second independent test would turn a letter just raised back
                // to lower case.
                if (is_lower(c)) c = char(c - 32);
                else if (is_upper(c)) c = char(c + 32);
            }
            break;
        case CaseMap::Capitalize:
            for (size_t i = 0; i < out.size(); ++i) i == 0 ? up(out[i]) : low(out[i]);
            break;
        case CaseMap::Title: {
            bool prev_letter = false;
            for (char& c : out) {
                bool letter = is_alpha(c);
                // A letter is raised when the byte before it is not a letter, so "it's" becomes
                // "It'S".
                if (letter) prev_letter ? low(c) : up(c);
                prev_letter = letter;
            }
            break;
        }
    }
    return out;
}

bool predicate(std::string_view d, Predicate p) {
    // Handled before the empty check because empty input counts as ASCII, while it fails the other
    // predicates.
    if (p == Predicate::Ascii) {
        for (unsigned char c : d)
            if (c >= 0x80) return false;
        return true;
    }
    if (d.empty()) return false;
    switch (p) {
        case Predicate::Alnum:
            for (unsigned char c : d)
                if (!is_alpha(c) && !is_digit(c)) return false;
            return true;
        case Predicate::Alpha:
            for (unsigned char c : d)
                if (!is_alpha(c)) return false;
            return true;
        case Predicate::Digit:
            for (unsigned char c : d)
                if (!is_digit(c)) return false;
            return true;
        case Predicate::Space:
            for (unsigned char c : d)
                if (!is_space(c)) return false;
            return true;
        case Predicate::Lower:
        case Predicate::Upper: {
            bool cased = false;
            for (unsigned char c : d) {
                // Only a letter of the opposite case fails; other bytes pass but do not set cased.
                // "a1" is lower, "12" is not.
                if (p == Predicate::Lower ? is_upper(c) : is_lower(c)) return false;
                if (is_alpha(c)) cased = true;
            }
            return cased;
        }
        case Predicate::Title: {
            // prev says whether the previous byte was a letter: upper case must start a word and
            // lower case must continue one. "Ab Cd" passes; "AB" and "ab" fail.
            bool cased = false, prev = false;
            for (unsigned char c : d) {
                if (is_upper(c)) {
                    if (prev) return false;
                    prev = cased = true;
                } else if (is_lower(c)) {
                    if (!prev) return false;
                    prev = cased = true;
                } else {
                    prev = false;
                }
            }
            return cased;
        }
        default:
            return false;
    }
}

std::string hex(std::string_view d, char sep, int64_t per_sep) {
    static const char kDigits[] = "0123456789abcdef";
    size_t n = d.size();
    size_t group = size_t(per_sep < 0 ? -per_sep : per_sep);
    // No separator is written when a single group would hold all the bytes.
    bool separated = sep != 0 && per_sep != 0 && n > 0 && group < n;
    std::string out;
    out.reserve(n * 2 + (separated ? (n - 1) / group : 0));
    // With a positive group size the groups are counted from the right, so
    // the first one takes the remainder.
    size_t first = separated && per_sep > 0 ? (n % group == 0 ? group : n % group) : group;
    // Only the first group may have its own limit. Five bytes 01 to 05 with ':' give
    // "01:0203:0405" for per_sep 2 and "0102:0304:05" for -2.
    size_t in_group = 0, limit = first;
    for (size_t i = 0; i < n; ++i) {
        if (separated && in_group == limit) {
            out.push_back(sep);
            in_group = 0;
            limit = group;
        }
        unsigned char c = d[i];
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
        ++in_group;
    }
    return out;
}

// Bytes are appended to out as they are decoded, so out keeps the earlier ones on failure. err_pos
// is set only for NonHex.
FromHexError fromhex(std::string_view text, std::string& out, size_t& err_pos) {
    out.reserve(text.size() / 2);
    size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = text[i];
        if (is_space(c)) {
            ++i;
            continue;
        }
        int hi = hex_value(c);
        if (hi < 0) {
            err_pos = i;
            return FromHexError::NonHex;
        }
        // This must precede the read of text[i + 1]; a lone last digit is reported as Odd.
        if (i + 1 >= n) return FromHexError::Odd;
        int lo = hex_value(static_cast<unsigned char>(text[i + 1]));
        // Whitespace is skipped only between pairs, so "a b" fails with err_pos 1.
        if (lo < 0) {
            err_pos = i + 1;
            return FromHexError::NonHex;
        }
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return FromHexError::None;
}

}  // namespace dz::byteops
