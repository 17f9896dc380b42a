// The byte-string algorithms shared by bytes and bytearray: plain routines
// over a byte range that run no Python code and take no lock. The method
// layer converts the arguments first, then runs these over the receiver's
// bytes (a bytearray's under its shared lock).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz::byteops {

inline bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_alpha(unsigned char c) { return is_lower(c) || is_upper(c); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr size_t npos = std::string_view::npos;

// Leftmost / rightmost match of `needle` within hay[lo, hi); npos when none.
// An empty needle matches at lo (forward) or hi (backward).
size_t find_in(std::string_view hay, std::string_view needle, size_t lo, size_t hi);
size_t rfind_in(std::string_view hay, std::string_view needle, size_t lo, size_t hi);
// Non-overlapping matches within hay[lo, hi), at most `limit` (negative: no
// limit); an empty needle counts hi - lo + 1.
int64_t count_in(std::string_view hay, std::string_view needle, size_t lo, size_t hi,
                 int64_t limit);

// replace() without the size check; `matches` is the count_in result over
// the whole data (limited by count), computed by the caller for the check.
std::string replace(std::string_view data, std::string_view old, std::string_view repl,
                    int64_t count);

// Pieces of split/rsplit as ranges of the data.
struct Piece {
    size_t pos, len;
};
// maxsplit negative: no limit. The rsplit forms return pieces left to right.
std::vector<Piece> split_whitespace(std::string_view d, int64_t maxsplit);
std::vector<Piece> rsplit_whitespace(std::string_view d, int64_t maxsplit);
std::vector<Piece> split_sep(std::string_view d, std::string_view sep, int64_t maxsplit);
std::vector<Piece> rsplit_sep(std::string_view d, std::string_view sep, int64_t maxsplit);
std::vector<Piece> splitlines(std::string_view d, bool keepends);

// The kept range of a strip: [lo, hi). `chars` null: ASCII whitespace.
enum class StripSide : uint8_t { Left = 1, Right = 2, Both = 3 };
Piece strip_range(std::string_view d, const std::string* chars, StripSide side);

// 256-byte translation, dropping the bytes of `del`; `table` null: identity.
std::string translate(std::string_view d, const std::string* table, std::string_view del);
std::string maketrans(std::string_view frm, std::string_view to);
// Its result size, or -1 beyond the largest byte string.
std::string expandtabs(std::string_view d, int64_t tabsize, bool& too_long);
// left + data + right fill; the caller checks the size.
std::string pad(std::string_view d, size_t left, size_t right, char fill);
std::string zfill(std::string_view d, size_t width);

enum class CaseMap : uint8_t { Lower, Upper, Swap, Capitalize, Title };
std::string case_map(std::string_view d, CaseMap m);

enum class Predicate : uint8_t { Alnum, Alpha, Ascii, Digit, Lower, Space, Title, Upper };
bool predicate(std::string_view d, Predicate p);

// Hexadecimal text with an optional one-character separator (0: none)
// between groups of |per_sep| bytes (counted from the right when positive).
std::string hex(std::string_view d, char sep, int64_t per_sep);

// fromhex parsing: the bytes, or an error kind with the offending position.
enum class FromHexError : uint8_t { None, NonHex, Odd };
FromHexError fromhex(std::string_view text, std::string& out, size_t& err_pos);

}  // namespace dz::byteops
