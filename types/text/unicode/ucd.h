// The Unicode Character Database as C++ lookups.
//
// One set of generated tables (generated/ucd_*.cpp, written by
// tools/gen-unicode) serves str, unicodedata, the lexer's identifier classes
// and the regular expression engine. Every lookup takes a code point as an
// unsigned 32-bit value; lone surrogates U+D800..U+DFFF are valid inputs
// because str can hold them. Values above U+10FFFF answer like an unassigned
// code point.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz::ucd {

// ---------------------------------------------------------------------------
// Property values. The numbers are those stored in the tables.

enum class GeneralCategory : uint8_t {
  Cn, Lu, Ll, Lt, Lm, Lo, Mn, Me, Mc, Nd, Nl, No, Zs, Zl, Zp,
  Cc, Cf, Co, Cs, Pd, Ps, Pe, Pc, Po, Sm, Sc, Sk, So, Pi, Pf,
};

enum class BidiClass : uint8_t {
  L, R, EN, ES, ET, AN, CS, B, S, WS, ON, LRE, LRO, AL, RLE, RLO, PDF, NSM, BN,
  FSI, LRI, RLI, PDI,
};

enum class EastAsianWidth : uint8_t { N, A, H, F, Na, W };

enum class NumericType : uint8_t { None, Decimal, Digit, Numeric };

enum class DecompositionTag : uint8_t {
  Compat, Circle, Final, Font, Fraction, Initial, Isolated, Medial, Narrow,
  NoBreak, Small, Square, Sub, Super, Vertical, Wide,
};

// The current data, or the frozen view of Unicode 3.2.0 that
// unicodedata.ucd_3_2_0 shows. The value is the UCD object's `modern` flag.
enum class UcdView : bool { V3_2_0 = false, Current = true };

enum class NormalizationForm : uint8_t { NFC = 0, NFKC = 1, NFD = 2, NFKD = 3 };

struct CodePointRange {
  uint32_t first, last;
};

struct NumericValueRange {
  uint32_t first, last;
  double value;
};

// ---------------------------------------------------------------------------
// Version.

inline constexpr uint8_t kUnidataVersionMajor = 17;
inline constexpr uint8_t kUnidataVersionMinor = 0;
inline constexpr uint8_t kUnidataVersionUpdate = 0;
// "17.0.0"
std::string unidata_version_text();

// ---------------------------------------------------------------------------
// Raw current values.

GeneralCategory general_category_of(uint32_t cp);
BidiClass bidi_class_of(uint32_t cp);
EastAsianWidth east_asian_width_of(uint32_t cp);
NumericType numeric_type_of(uint32_t cp);
uint8_t combining_class_of(uint32_t cp);
bool is_bidi_mirrored(uint32_t cp);

// Short value names ("Lu", "ON", "Na", "noBreak").
std::string_view general_category_name(GeneralCategory c);
std::string_view bidi_class_name(BidiClass c);
std::string_view east_asian_width_name(EastAsianWidth w);
std::string_view decomposition_tag_name(DecompositionTag t);

// ---------------------------------------------------------------------------
// Current-data predicates: constant-time, never allocate.

bool is_decimal_char(uint32_t cp);       // General_Category Nd
bool is_digit_char(uint32_t cp);         // Numeric_Type Decimal or Digit
bool is_numeric_char(uint32_t cp);       // Numeric_Type Decimal, Digit or Numeric
bool is_alpha_char(uint32_t cp);         // Lu Ll Lt Lm Lo
bool is_alnum_char(uint32_t cp);         // Lu Ll Lt Lm Lo Nd Nl No
bool is_titlecase_char(uint32_t cp);     // Lt
bool is_space_char(uint32_t cp);         // Zs, or Bidi_Class B, S or WS
bool is_printable_char(uint32_t cp);     // U+0020 or is_printable_category
bool is_printable_category(uint32_t cp); // none of Cn Zs Zl Zp Cc Cf Co Cs
bool is_lowercase_char(uint32_t cp);     // Lowercase property
bool is_uppercase_char(uint32_t cp);     // Uppercase property
bool is_cased(uint32_t cp);
bool is_case_ignorable(uint32_t cp);
// is_cased, and false when there is no character.
bool is_cased_or_none(std::optional<uint32_t> cp);

// Identifier classes (XID_Start, XID_Continue of DerivedCoreProperties).
bool is_xid_start(uint32_t cp);
bool is_xid_continue(uint32_t cp);

// ---------------------------------------------------------------------------
// View-dependent lookups behind the unicodedata module.

GeneralCategory ucd_category(uint32_t cp, UcdView view);
// None for a lone surrogate.
std::optional<BidiClass> ucd_bidirectional(uint32_t cp, UcdView view);
EastAsianWidth ucd_east_asian_width(uint32_t cp, UcdView view);
bool ucd_mirrored(uint32_t cp, UcdView view);
uint8_t ucd_combining(uint32_t cp, UcdView view);

// A set of numeric types, as a mask of numeric_type_bit values.
inline constexpr uint8_t numeric_type_bit(NumericType t) { return uint8_t(1u << unsigned(t)); }
inline constexpr uint8_t kNumericDecimalOnly = numeric_type_bit(NumericType::Decimal);
inline constexpr uint8_t kNumericDecimalOrDigit =
    numeric_type_bit(NumericType::Decimal) | numeric_type_bit(NumericType::Digit);
inline constexpr uint8_t kNumericAny = numeric_type_bit(NumericType::Decimal) |
                                       numeric_type_bit(NumericType::Digit) |
                                       numeric_type_bit(NumericType::Numeric);
// The code point when its Numeric_Type (in the view) is in `allowed`; none
// for an absent character, a surrogate, or another type.
std::optional<uint32_t> char_if_numeric_type(UcdView view, std::optional<uint32_t> cp,
                                             uint8_t allowed);
// Numeric_Value (1/2 gives 0.5, U+4EAC gives 1e16), or none.
std::optional<double> numeric_value_of(uint32_t cp, UcdView view);
// The value of a decimal character when it is an exact unsigned integer.
std::optional<uint64_t> decimal_value_of(UcdView view, uint32_t cp);
// The row of a sorted, non-overlapping range table that holds cp, or null.
const NumericValueRange* find_numeric_value_range(const NumericValueRange* table, size_t count,
                                                  uint32_t cp);
// The current numeric-value table.
const NumericValueRange* numeric_value_table(size_t* count);
// unicodedata.decomposition text: "<noBreak> 0020", "0041 030A", Hangul
// syllables split algorithmically, "" for none and for surrogates.
std::string ucd_decomposition(uint32_t cp, UcdView view);
// Whether a code point was assigned in Unicode 3.2.0 (private use and
// surrogates included, noncharacters not).
bool is_assigned_in_3_2_0(uint32_t cp);

// ---------------------------------------------------------------------------
// Case mappings (full mappings of UnicodeData.txt with the unconditional rows
// of SpecialCasing.txt; case folding from the C and F rows of
// CaseFolding.txt). Context-dependent rules such as Final_Sigma belong to the
// caller. A code point without a mapping maps to itself.

struct CaseMappingResult {
  uint8_t length;  // 1..3
  char32_t cps[3];
};
CaseMappingResult lower_mapping(uint32_t cp);
CaseMappingResult upper_mapping(uint32_t cp);
CaseMappingResult title_mapping(uint32_t cp);
CaseMappingResult casefold_mapping(uint32_t cp);
// Appends the code points of a mapping to a UTF-32 string.
void push_case_mapping(const CaseMappingResult& m, std::u32string& out);

// ---------------------------------------------------------------------------
// Normalization (UAX #15), with the algorithmic Hangul decomposition and
// composition. A lone surrogate in the input is kept and acts as a starter
// that composes with nothing, so no reordering or composition crosses it.

std::u32string normalize(NormalizationForm form, std::u32string_view text);
// Appends the normalized text to `out`.
void normalize_append(NormalizationForm form, std::u32string_view text, std::u32string& out);
bool is_normalized(NormalizationForm form, std::u32string_view text);
std::u32string nfc(std::u32string_view text);
std::u32string nfd(std::u32string_view text);
// Normalisation form KC of a code-point sequence (Hangul handled
// algorithmically).
std::u32string nfkc(std::u32string_view text);
std::u32string nfkd(std::u32string_view text);
// The same on str storage (WTF-8: UTF-8 in which lone surrogates appear as
// their three-byte forms); the result is appended to `out` in that encoding.
void normalize_wtf8(NormalizationForm form, std::string_view text, std::string& out);
bool is_normalized_wtf8(NormalizationForm form, std::string_view text);

// ---------------------------------------------------------------------------
// Character names (UnicodeData.txt names, Hangul syllable, CJK unified
// ideograph and Tangut ideograph names, the formal aliases of
// NameAliases.txt and the named sequences of NamedSequences.txt).

// The name of a character, or none (controls, unassigned code points and
// surrogates have none).
std::optional<std::string> name_of_char(uint32_t cp);

struct NameLookupResult {
  enum class Kind : uint8_t { None, Char, Sequence };
  Kind kind = Kind::None;
  uint32_t cp = 0;                // Kind::Char
  const uint32_t* seq = nullptr;  // Kind::Sequence: the code points
  uint8_t seq_length = 0;
};
// The lookup behind unicodedata.lookup: loose matching of names (letters in
// either case, spaces, underscores and medial hyphens ignored), algorithmic
// names, aliases and (in the current view) named sequences.
NameLookupResult lookup_name(UcdView view, std::string_view name);

// Character name lookup for the lexer's \N{...}: the lookup_name of the
// current view without named sequences. The lexer passes `upper_name` with
// its ASCII letters already upper-cased.
std::optional<uint32_t> lookup_char_by_name(std::string_view upper_name);

// True when cp lies in one of the CJK unified ideograph ranges.
bool is_cjk_unified_ideograph(uint32_t cp);
// True when cp lies in one of the Tangut ideograph ranges.
bool is_tangut_ideograph(uint32_t cp);

// The lookup behind unicodedata.lookup when only a code point is wanted:
// accepts every name that lookup_char_by_name accepts, the algorithmic names
// included; a named sequence counts as none.
std::optional<uint32_t> unicodedata_name_lookup(std::string_view name);

}  // namespace dz::ucd
