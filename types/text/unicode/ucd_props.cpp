// Per-code-point properties, numeric values and decomposition texts.
#include <algorithm>
#include <cstdio>

#include "types/text/unicode/generated/ucd_tables.h"
#include "types/text/unicode/ucd.h"
#include "types/text/unicode/ucd_internal.h"

namespace dz::ucd {

using namespace tables;

namespace {

// Answers property questions about a code point by reading one shared record from the generated
// tables, with categories tested through bit masks. The plain predicates always use the current
// data, while the functions taking a UcdView settle surrogates where they need to and then choose
// between the current record and the 3.2.0 helpers. Numeric values come from a separate sorted
// range table found by binary search. Decomposition text is assembled on demand, computed for
// Hangul syllables and read from packed data for the rest.
inline const PropRecord& rec(uint32_t cp) { return kPropRecords[prop_index(cp)]; }

// The 3.2.0 helpers leave surrogates to their callers, so the view-aware functions test this
// before they dispatch.
inline bool is_surrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// The 30 categories fit in a 32-bit mask, so testing a set of them costs one shift.
constexpr uint32_t cat_bit(GeneralCategory c) { return 1u << unsigned(c); }
constexpr uint32_t kAlphaCats = cat_bit(GeneralCategory::Lu) | cat_bit(GeneralCategory::Ll) |
                                cat_bit(GeneralCategory::Lt) | cat_bit(GeneralCategory::Lm) |
                                cat_bit(GeneralCategory::Lo);
constexpr uint32_t kAlnumCats = kAlphaCats | cat_bit(GeneralCategory::Nd) |
                                cat_bit(GeneralCategory::Nl) | cat_bit(GeneralCategory::No);
// Zs puts U+0020 in this set too; is_printable_char lets it back in.
constexpr uint32_t kUnprintableCats = cat_bit(GeneralCategory::Cn) | cat_bit(GeneralCategory::Zs) |
                                      cat_bit(GeneralCategory::Zl) | cat_bit(GeneralCategory::Zp) |
                                      cat_bit(GeneralCategory::Cc) | cat_bit(GeneralCategory::Cf) |
                                      cat_bit(GeneralCategory::Co) | cat_bit(GeneralCategory::Cs);

// Indexed by the numeric value of the enumerator, so the order here must follow GeneralCategory;
// the three tables below depend on their enums in the same way.
constexpr std::string_view kCategoryNames[] = {
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs", "Zl", "Zp",
    "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf"};
constexpr std::string_view kBidiNames[] = {
    "L",  "R",   "EN",  "ES", "ET",  "AN",  "CS",  "B",  "S",   "WS",  "ON", "LRE",
    "LRO", "AL", "RLE", "RLO", "PDF", "NSM", "BN", "FSI", "LRI", "RLI", "PDI"};
constexpr std::string_view kEastAsianWidthNames[] = {"N", "A", "H", "F", "Na", "W"};
constexpr std::string_view kDecompositionTagNames[] = {
    "compat", "circle", "final",  "font",  "fraction", "initial", "isolated", "medial",
    "narrow", "noBreak", "small", "square", "sub",     "super",   "vertical", "wide"};

// Pads to at least four digits and lets longer values grow: 0x41 gives "0041" and 0x1F600 gives
// "1F600". Eight digits is the most a uint32_t needs, so the buffer always has room.
void append_hex_field(std::string& out, uint32_t cp) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%04X", unsigned(cp));
  out.append(buf, size_t(n));
}

}  // namespace

std::string unidata_version_text() {
  return std::to_string(kUnidataVersionMajor) + "." + std::to_string(kUnidataVersionMinor) + "." +
         std::to_string(kUnidataVersionUpdate);
}

GeneralCategory general_category_of(uint32_t cp) { return GeneralCategory(rec(cp).category); }
BidiClass bidi_class_of(uint32_t cp) { return BidiClass(rec(cp).bidi); }
EastAsianWidth east_asian_width_of(uint32_t cp) { return EastAsianWidth(rec(cp).east_asian_width); }
NumericType numeric_type_of(uint32_t cp) { return NumericType(rec(cp).numeric_type); }
uint8_t combining_class_of(uint32_t cp) { return rec(cp).combining; }
bool is_bidi_mirrored(uint32_t cp) { return rec(cp).flags & kFlagMirrored; }

// The modulus equals the table length, so an out-of-range value wraps to some entry instead of
// reading past the end. It has to change along with the table, as do those in the next three
// functions.
std::string_view general_category_name(GeneralCategory c) { return kCategoryNames[unsigned(c) % 30]; }
std::string_view bidi_class_name(BidiClass c) { return kBidiNames[unsigned(c) % 23]; }
std::string_view east_asian_width_name(EastAsianWidth w) { return kEastAsianWidthNames[unsigned(w) % 6]; }
std::string_view decomposition_tag_name(DecompositionTag t) {
  return kDecompositionTagNames[unsigned(t) % 16];
}

// Goes by general category, whereas is_digit_char and is_numeric_char go by the numeric type
// field.
bool is_decimal_char(uint32_t cp) { return rec(cp).category == uint8_t(GeneralCategory::Nd); }
bool is_digit_char(uint32_t cp) {
  uint8_t t = rec(cp).numeric_type;
  return t == uint8_t(NumericType::Decimal) || t == uint8_t(NumericType::Digit);
}
bool is_numeric_char(uint32_t cp) { return rec(cp).numeric_type != uint8_t(NumericType::None); }
// Shifting the mask right by the category number brings that category's bit to position 0.
bool is_alpha_char(uint32_t cp) { return (kAlphaCats >> rec(cp).category) & 1; }
bool is_alnum_char(uint32_t cp) { return (kAlnumCats >> rec(cp).category) & 1; }
bool is_titlecase_char(uint32_t cp) { return rec(cp).category == uint8_t(GeneralCategory::Lt); }
// Either property is enough: a separator category, or one of the bidi classes B, S and WS, which
// takes in control characters such as tab that are not Zs.
bool is_space_char(uint32_t cp) {
  const PropRecord& r = rec(cp);
  return r.category == uint8_t(GeneralCategory::Zs) || r.bidi == uint8_t(BidiClass::B) ||
         r.bidi == uint8_t(BidiClass::S) || r.bidi == uint8_t(BidiClass::WS);
}
bool is_printable_category(uint32_t cp) { return !((kUnprintableCats >> rec(cp).category) & 1); }
bool is_printable_char(uint32_t cp) { return cp == 0x20 || is_printable_category(cp); }
bool is_lowercase_char(uint32_t cp) { return rec(cp).flags & kFlagLowercase; }
bool is_uppercase_char(uint32_t cp) { return rec(cp).flags & kFlagUppercase; }
bool is_cased(uint32_t cp) { return rec(cp).flags & kFlagCased; }
bool is_case_ignorable(uint32_t cp) { return rec(cp).flags & kFlagCaseIgnorable; }
bool is_cased_or_none(std::optional<uint32_t> cp) { return cp && is_cased(*cp); }
bool is_xid_start(uint32_t cp) { return rec(cp).flags & kFlagXidStart; }
bool is_xid_continue(uint32_t cp) { return rec(cp).flags & kFlagXidContinue; }

GeneralCategory ucd_category(uint32_t cp, UcdView view) {
  if (is_surrogate(cp)) return GeneralCategory::Cs;
  return view == UcdView::Current ? general_category_of(cp) : category_3_2_0(cp);
}

std::optional<BidiClass> ucd_bidirectional(uint32_t cp, UcdView view) {
  if (is_surrogate(cp)) return std::nullopt;
  if (view == UcdView::V3_2_0) return bidirectional_3_2_0(cp);
  return bidi_class_of(cp);
}

EastAsianWidth ucd_east_asian_width(uint32_t cp, UcdView view) {
  if (is_surrogate(cp)) return EastAsianWidth::N;
  return view == UcdView::Current ? east_asian_width_of(cp) : east_asian_width_3_2_0(cp);
}

bool ucd_mirrored(uint32_t cp, UcdView view) {
  if (is_surrogate(cp)) return false;
  return view == UcdView::Current ? is_bidi_mirrored(cp) : mirrored_3_2_0(cp);
}

uint8_t ucd_combining(uint32_t cp, UcdView view) {
  if (is_surrogate(cp)) return 0;
  return view == UcdView::Current ? combining_class_of(cp) : combining_3_2_0(cp);
}

// The allowed argument is a set of numeric_type_bit values. The code point itself comes back when
// its type is in the set, so callers can use the result as a filter; an empty input, a surrogate
// or type None gives nullopt.
std::optional<uint32_t> char_if_numeric_type(UcdView view, std::optional<uint32_t> cp, uint8_t allowed) {
  if (!cp || is_surrogate(*cp)) return std::nullopt;
  NumericType t = view == UcdView::Current ? numeric_type_of(*cp) : numeric_type_3_2_0(*cp);
  if (t == NumericType::None || !(allowed & numeric_type_bit(t))) return std::nullopt;
  return cp;
}

// Requires rows sorted by first and not overlapping, because only one candidate row is checked.
const NumericValueRange* find_numeric_value_range(const NumericValueRange* table, size_t count,
                                                  uint32_t cp) {
  // Last row whose first is not above cp.
  const NumericValueRange* end = table + count;
  const NumericValueRange* it = std::upper_bound(
      table, end, cp, [](uint32_t c, const NumericValueRange& r) { return c < r.first; });
  // Every row starts above cp, so stepping back would leave the table.
  if (it == table) return nullptr;
  --it;
  // The candidate starts at or below cp but may end before it, which means cp falls in a gap
  // between rows.
  return cp <= it->last ? it : nullptr;
}

const NumericValueRange* numeric_value_table(size_t* count) {
  *count = std::size(kNumericValues);
  return kNumericValues;
}

std::optional<double> numeric_value_of(uint32_t cp, UcdView view) {
  if (view == UcdView::V3_2_0) return numeric_value_3_2_0(cp);
  const NumericValueRange* r = find_numeric_value_range(kNumericValues, std::size(kNumericValues), cp);
  if (!r) return std::nullopt;
  return r->value;
}

// Passes only characters whose type is allowed by kNumericDecimalOnly and whose value is a whole
// number.
std::optional<uint64_t> decimal_value_of(UcdView view, uint32_t cp) {
  if (!char_if_numeric_type(view, cp, kNumericDecimalOnly)) return std::nullopt;
  std::optional<double> v = numeric_value_of(cp, view);
  if (!v) return std::nullopt;
  uint64_t u = saturating_u64(*v);
  // Converting back exposes a lost fraction or sign: 0.5 becomes 0, which differs from 0.5, so the
  // result is nullopt.
  if (double(u) != *v) return std::nullopt;
  return u;
}

uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;  // negatives and NaN
  // The constant is 2^64. This test must come before the cast, since converting a double outside
  // the target range is undefined behaviour.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return uint64_t(v);
}

// Gives one level of mapping as hex fields separated by spaces, unlike decompose_char in the
// normalization code, which expands recursively. The string is empty when there is no mapping.
std::string ucd_decomposition(uint32_t cp, UcdView view) {
  std::string out;
  if (is_surrogate(cp)) return out;
  // A mapping that changed since 3.2.0 is a single untagged code point and replaces the current
  // data; other code points continue with the shared lookup below.
  if (view == UcdView::V3_2_0)
    if (std::optional<uint32_t> target = decomposition_change_3_2_0(cp)) {
      append_hex_field(out, *target);
      return out;
    }
  if (cp >= kHangulSBase && cp < kHangulSBase + kHangulSCount) {
    uint32_t s = cp - kHangulSBase;
    uint32_t t = s % kHangulTCount;
    // A syllable with a trailing consonant splits into its LV syllable and that consonant: U+AC01
    // has s = 1 and t = 1, giving "AC00 11A8". Without one it splits into leading consonant and
    // vowel, so U+AC00 gives "1100 1161".
    if (t != 0) {
      append_hex_field(out, cp - t);
      out += ' ';
      append_hex_field(out, kHangulTBase + t);
    } else {
      append_hex_field(out, kHangulLBase + s / kHangulNCount);
      out += ' ';
      append_hex_field(out, kHangulVBase + (s % kHangulNCount) / kHangulTCount);
    }
    return out;
  }
  uint32_t off = decomp_index(cp);
  // Offset 0 is reserved to mean that the code point has no mapping.
  if (off == 0) return out;
  uint32_t head = kDecompData[off];
  // The head word packs the number of code points into its low 8 bits and the tag above them; the
  // code points follow it directly.
  uint32_t tag = head >> 8, len = head & 0xFF;
  if (tag != 0) {
    out += '<';
    // Tags are stored one higher than their enumerator, which leaves 0 free to mark a canonical
    // mapping without a tag.
    out += decomposition_tag_name(DecompositionTag(tag - 1));
    out += '>';
  }
  for (uint32_t i = 0; i < len; i++) {
    // After a tag even the first field needs a space, as in "<compat> 0020 0308"; an untagged
    // mapping starts directly with its digits.
    if (i > 0 || tag != 0) out += ' ';
    append_hex_field(out, kDecompData[off + 1 + i]);
  }
  return out;
}

}  // namespace dz::ucd
