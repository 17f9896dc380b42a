/*
 * Checks the per-character property lookups: raw property values, the string predicates,
 * identifier classes, numeric values, decomposition text and value names. Most tests walk a table
 * of code points chosen at borders, such as surrogates, unassigned positions, noncharacters and
 * values beyond U+10FFFF. Two families of functions are covered: those that take only a code
 * point, and those that also take a UcdView, which is always the current one here. The two can
 * answer differently for the same character, as the surrogate test shows.
 */
#include <gtest/gtest.h>

#include "types/text/unicode/ucd.h"

namespace dz::ucd {
namespace {

constexpr UcdView kCur = UcdView::Current;

// The lookups are total: an unassigned or out-of-range code point yields a value and not an error.
// Unassigned ones are not uniform, though. Their bidi class and width depend on the block, so
// U+05FF is R, U+07BF is AL and U+2FFFD is W.
TEST(UcdProperties, RawValuesAcrossPlanes) {
  struct Case {
    uint32_t cp;
    const char* category;
    const char* bidi;
    const char* eaw;
    int combining;
    // This is the type alone; the numbers themselves are checked in NumericValues.
    NumericType numeric;
    bool mirrored;
  } cases[] = {
      {0x0000, "Cc", "BN", "N", 0, NumericType::None, false},
      {0x0028, "Ps", "ON", "Na", 0, NumericType::None, true},
      {0x002B, "Sm", "ES", "Na", 0, NumericType::None, false},
      {0x0035, "Nd", "EN", "Na", 0, NumericType::Decimal, false},
      {0x00A0, "Zs", "CS", "N", 0, NumericType::None, false},
      {0x00B2, "No", "EN", "A", 0, NumericType::Digit, false},
      {0x00BD, "No", "ON", "A", 0, NumericType::Numeric, false},
      {0x0301, "Mn", "NSM", "A", 230, NumericType::None, false},
      {0x05D0, "Lo", "R", "N", 0, NumericType::None, false},
      {0x0627, "Lo", "AL", "N", 0, NumericType::None, false},
      {0x3000, "Zs", "WS", "F", 0, NumericType::None, false},
      {0x3007, "Nl", "L", "W", 0, NumericType::Numeric, false},
      {0xFF71, "Lo", "L", "H", 0, NumericType::None, false},
      {0xD800, "Cs", "L", "N", 0, NumericType::None, false},
      {0xE000, "Co", "L", "A", 0, NumericType::None, false},
      {0x1F600, "So", "ON", "W", 0, NumericType::None, false},
      {0x1D7CE, "Nd", "EN", "N", 0, NumericType::Decimal, false},
      {0x20000, "Lo", "L", "W", 0, NumericType::None, false},
      {0xE0001, "Cf", "BN", "N", 0, NumericType::None, false},
      {0x10FFFD, "Co", "L", "A", 0, NumericType::None, false},
      // Unassigned code points take the derived defaults.
      {0x0378, "Cn", "L", "N", 0, NumericType::None, false},
      {0x05FF, "Cn", "R", "N", 0, NumericType::None, false},   // Hebrew block
      {0x07BF, "Cn", "AL", "N", 0, NumericType::None, false},  // Thaana block
      {0x20CF, "Cn", "ET", "N", 0, NumericType::None, false},  // currency symbols
      {0xFDD0, "Cn", "BN", "N", 0, NumericType::None, false},  // noncharacter
      {0x2FFFD, "Cn", "L", "W", 0, NumericType::None, false},  // CJK plane
      {0x10FFFF, "Cn", "BN", "N", 0, NumericType::None, false},
      {0x110000, "Cn", "L", "N", 0, NumericType::None, false},  // beyond Unicode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cp);
    // The enum values are compared through their short names, so this also exercises the name
    // functions.
    EXPECT_EQ(general_category_name(general_category_of(c.cp)), c.category);
    EXPECT_EQ(bidi_class_name(bidi_class_of(c.cp)), c.bidi);
    EXPECT_EQ(east_asian_width_name(east_asian_width_of(c.cp)), c.eaw);
    EXPECT_EQ(combining_class_of(c.cp), c.combining);
    EXPECT_EQ(numeric_type_of(c.cp), c.numeric);
    EXPECT_EQ(is_bidi_mirrored(c.cp), c.mirrored);
  }
}

TEST(UcdProperties, StringPredicates) {
  // Columns: decimal digit numeric alpha alnum title space printable lower upper cased ignorable
  struct Case {
    uint32_t cp;
    // One character per predicate, in the column order above. U+0035 is 111010010000: decimal,
    // digit and numeric, not alpha but alnum, and printable.
    const char* bits;
  } cases[] = {
      {0x0020, "000000110000"},
      {0x001C, "000000100000"},  // Bidi_Class B
      {0x00A0, "000000100000"},  // Zs, not printable
      {0x0041, "000110010110"},
      {0x0061, "000110011010"},
      {0x0035, "111010010000"},
      {0x00B2, "011010010000"},
      {0x00BD, "001010010000"},
      {0x2167, "001010010110"},  // ROMAN NUMERAL EIGHT: Nl (not alpha), Uppercase
      {0x01C5, "000111010010"},  // titlecase: cased, neither upper nor lower
      {0x02B0, "000110011011"},  // modifier letter: lowercase and case-ignorable
      {0x0027, "000000010001"},  // apostrophe is case-ignorable
      {0x0301, "000000010001"},
      {0x00AD, "000000000001"},  // soft hyphen: Cf
      {0x200B, "000000000001"},
      {0x2028, "000000100000"},
      {0xD800, "000000000000"},
      {0xE000, "000000000000"},
      {0x0378, "000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cp);
    // The order of these calls must match the column order of bits. A predicate added or moved
    // here means editing every row.
    bool got[] = {is_decimal_char(c.cp),   is_digit_char(c.cp),     is_numeric_char(c.cp),
                  is_alpha_char(c.cp),     is_alnum_char(c.cp),     is_titlecase_char(c.cp),
                  is_space_char(c.cp),     is_printable_char(c.cp), is_lowercase_char(c.cp),
                  is_uppercase_char(c.cp), is_cased(c.cp),          is_case_ignorable(c.cp)};
    // Joining the answers into one string lets a single failure show all twelve, and the position
    // of the difference names the predicate.
    std::string s;
    for (bool b : got) s += b ? '1' : '0';
    EXPECT_EQ(s, c.bits);
  }
  // An absent character is accepted as input and counts as not cased, so a caller at the edge of a
  // text needs no test of its own.
  EXPECT_FALSE(is_cased_or_none(std::nullopt));
  EXPECT_TRUE(is_cased_or_none(0x41u));
  EXPECT_FALSE(is_cased_or_none(0x27u));
}

// The underscore only continues an identifier here, so a caller that allows it in front has to
// accept it separately. In every row a start character is a continue character as well.
TEST(UcdProperties, IdentifierClasses) {
  struct Case {
    uint32_t cp;
    bool start, cont;
  } cases[] = {
      {'a', true, true},      {'_', false, true},      {'0', false, true},
      {'$', false, false},    {0x00B7, false, true},   // MIDDLE DOT continues only
      {0x0E33, false, true},  // THAI SARA AM: excluded from XID_Start by NFKC
      {0x037A, false, false}, // GREEK YPOGEGRAMMENI: excluded from both
      {0x2118, true, true},   // SCRIPT CAPITAL P: Other_ID_Start
      {0x212E, true, true},   // ESTIMATED SYMBOL
      {0x309B, false, false}, // KATAKANA-HIRAGANA VOICED SOUND MARK
      {0x1885, true, true},   // MONGOLIAN LETTER ALI GALI BALUDA (Mn, Other_ID_Start)
      {0x0301, false, true},  {0x200C, false, true},   // ZWNJ continues
      {0x4E00, true, true},   {0x20000, true, true},   {0x1F600, false, false},
      {0xFF10, false, true},  {0xD800, false, false},  {0x0378, false, false},
  };
  for (const Case& c : cases) {
    // The code point is streamed into the message because the loop sets no trace.
    EXPECT_EQ(is_xid_start(c.cp), c.start) << std::hex << c.cp;
    EXPECT_EQ(is_xid_continue(c.cp), c.cont) << std::hex << c.cp;
  }
}

// Exact comparison of doubles works because each expected value, from 0.0625 up to 1e16, is
// exactly representable.
TEST(UcdProperties, NumericValues) {
  EXPECT_EQ(numeric_value_of(0x00BD, kCur), 0.5);
  EXPECT_EQ(numeric_value_of(0x0F33, kCur), -0.5);
  EXPECT_EQ(numeric_value_of(0x4EAC, kCur), 1e16);
  EXPECT_EQ(numeric_value_of(0x09F4, kCur), 0.0625);
  EXPECT_EQ(numeric_value_of(0x2186, kCur), 50.0);
  EXPECT_EQ(numeric_value_of(0x0039, kCur), 9.0);
  // Zero is a real value and must stay distinct from nullopt, which means that the character has
  // no number.
  EXPECT_EQ(numeric_value_of(0xA620, kCur), 0.0);
  EXPECT_EQ(numeric_value_of(0x0041, kCur), std::nullopt);
  EXPECT_EQ(numeric_value_of(0xD800, kCur), std::nullopt);

  // The view is the first argument here but the second in numeric_value_of.
  EXPECT_EQ(decimal_value_of(kCur, 0x0037), 7u);
  EXPECT_EQ(decimal_value_of(kCur, 0x1D7CE), 0u);
  EXPECT_EQ(decimal_value_of(kCur, 0x00B2), std::nullopt);  // Digit, not Decimal
  EXPECT_EQ(decimal_value_of(kCur, 0x00BD), std::nullopt);
  EXPECT_EQ(decimal_value_of(kCur, 0x0F33), std::nullopt);

  // The character itself comes back when its numeric type is in the accepted set, otherwise
  // nullopt. U+00B2 is a Digit, so it passes DecimalOrDigit and fails DecimalOnly.
  EXPECT_EQ(char_if_numeric_type(kCur, 0x00B2u, kNumericDecimalOrDigit), 0x00B2u);
  EXPECT_EQ(char_if_numeric_type(kCur, 0x00B2u, kNumericDecimalOnly), std::nullopt);
  EXPECT_EQ(char_if_numeric_type(kCur, 0x00BDu, kNumericAny), 0x00BDu);
  // An absent character passes through as nullopt even with the widest set.
  EXPECT_EQ(char_if_numeric_type(kCur, std::nullopt, kNumericAny), std::nullopt);
  EXPECT_EQ(char_if_numeric_type(kCur, 0x0041u, kNumericAny), std::nullopt);

  // The range table is sorted and its rows do not overlap.
  size_t n;
  // The row count is returned through the pointer, so n is only valid after this call.
  const NumericValueRange* t = numeric_value_table(&n);
  // An assertion that stops the test, since the code below indexes the table.
  ASSERT_GT(n, 1000u);
  for (size_t i = 0; i < n; i++) {
    // Equality is allowed because a row may cover a single code point.
    EXPECT_LE(t[i].first, t[i].last);
    if (i > 0) {
      // Strict order between neighbours rules out overlap and duplicates, so at most one row can
      // match a code point.
      EXPECT_LT(t[i - 1].last, t[i].first);
    }
  }
  // The lookup returns a pointer into the table itself, not a copy, so addresses can be compared.
  // A code point in no row gives nullptr, both below the first row and at the top of the range.
  EXPECT_EQ(find_numeric_value_range(t, n, 0x30), &t[0]);  // DIGIT ZERO is the first row
  EXPECT_EQ(find_numeric_value_range(t, n, 0x2F), nullptr);
  EXPECT_EQ(find_numeric_value_range(t, n, 0x10FFFF), nullptr);
}

// For U+D800 the view lookup reports no bidi class, although bidi_class_of returns L for it. The
// unassigned U+0378 does get its default L, so nullopt here does not mean unassigned.
TEST(UcdProperties, ViewLookupsTreatSurrogates) {
  EXPECT_EQ(ucd_category(0xD800, kCur), GeneralCategory::Cs);
  EXPECT_EQ(ucd_bidirectional(0xD800, kCur), std::nullopt);
  EXPECT_EQ(ucd_bidirectional(0x002B, kCur), BidiClass::ES);
  EXPECT_EQ(ucd_bidirectional(0x0378, kCur), BidiClass::L);
  EXPECT_EQ(ucd_east_asian_width(0xDC00, kCur), EastAsianWidth::N);
  EXPECT_EQ(ucd_east_asian_width(0x3000, kCur), EastAsianWidth::F);
  EXPECT_TRUE(ucd_mirrored(0x0028, kCur));
  EXPECT_EQ(ucd_combining(0x0301, kCur), 230);
  EXPECT_EQ(ucd_decomposition(0xD800, kCur), "");
}

// The text is one mapping step and not the full decomposition: U+212B gives 00C5, which itself
// gives 0041 030A. Compatibility mappings carry a tag in angle brackets and canonical ones none.
// Hangul follows the same rule: U+D7A3 is its LV syllable D788 plus the trailing consonant 11C2.
// No mapping gives empty text.
TEST(UcdProperties, DecompositionText) {
  struct Case {
    uint32_t cp;
    const char* text;
  } cases[] = {
      {0x00A0, "<noBreak> 0020"},
      {0x00BC, "<fraction> 0031 2044 0034"},
      {0x212B, "00C5"},
      {0x00C5, "0041 030A"},
      {0x2F868, "36FC"},
      {0xFB01, "<compat> 0066 0069"},
      {0x1D400, "<font> 0041"},
      {0x3000, "<wide> 0020"},
      {0x1F100, "<compat> 0030 002E"},
      {0x2460, "<circle> 0031"},
      {0xAC00, "1100 1161"},
      {0xAC01, "AC00 11A8"},
      {0xD7A3, "D788 11C2"},
      {0x0041, ""},
      {0x0378, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ucd_decomposition(c.cp, kCur), c.text) << std::hex << c.cp;
}

TEST(UcdProperties, ValueNames) {
  // Pins the data version, so moving the tables to another Unicode release has to change this line
  // too.
  EXPECT_EQ(unidata_version_text(), "17.0.0");
  EXPECT_EQ(general_category_name(GeneralCategory::Pf), "Pf");
  EXPECT_EQ(bidi_class_name(BidiClass::PDI), "PDI");
  EXPECT_EQ(east_asian_width_name(EastAsianWidth::Na), "Na");
  EXPECT_EQ(decomposition_tag_name(DecompositionTag::NoBreak), "noBreak");
}

}  // namespace
}  // namespace dz::ucd
