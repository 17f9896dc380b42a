// Characters that Unicode 17.0 added or changed: the tables must carry 17.0
// data, not that of an earlier version.
#include <gtest/gtest.h>

#include "tests/unicode/hex_text.h"
#include "types/text/unicode/ucd.h"

namespace dz::ucd {
namespace {

constexpr UcdView kCur = UcdView::Current;

TEST(UcdUnicode17, NewAndChangedCharacters) {
  struct Case {
    uint32_t cp;
    const char* category;
    const char* bidi;
    const char* eaw;
    int combining;
    NumericType numeric;
    std::optional<double> value;
    const char* name;  // null: no name
  } cases[] = {
      {0x20C1, "Sc", "ET", "N", 0, NumericType::None, std::nullopt, "SAUDI RIYAL SIGN"},
      // CJK Extension J, its first and last ideographs and the reserved
      // code point after it.
      {0x323B0, "Lo", "L", "W", 0, NumericType::None, std::nullopt, "CJK UNIFIED IDEOGRAPH-323B0"},
      {0x33479, "Lo", "L", "W", 0, NumericType::None, std::nullopt, "CJK UNIFIED IDEOGRAPH-33479"},
      {0x3347A, "Cn", "L", "W", 0, NumericType::None, std::nullopt, nullptr},
      // Ideographs added at the end of Extensions C and E, and to Tangut.
      {0x2B73A, "Lo", "L", "W", 0, NumericType::None, std::nullopt, "CJK UNIFIED IDEOGRAPH-2B73A"},
      {0x2CEAD, "Lo", "L", "W", 0, NumericType::None, std::nullopt, "CJK UNIFIED IDEOGRAPH-2CEAD"},
      {0x187F8, "Lo", "L", "W", 0, NumericType::None, std::nullopt, "TANGUT IDEOGRAPH-187F8"},
      {0x18D1E, "Lo", "L", "W", 0, NumericType::None, std::nullopt, "TANGUT IDEOGRAPH-18D1E"},
      // New combining marks and their classes.
      {0x1AD0, "Mn", "NSM", "N", 230, NumericType::None, std::nullopt, "COMBINING VERTICAL-LINE-ACUTE"},
      {0x1ADD, "Mn", "NSM", "N", 220, NumericType::None, std::nullopt, "COMBINING DOT-AND-RING BELOW"},
      {0x10EFA, "Mn", "NSM", "N", 220, NumericType::None, std::nullopt, "ARABIC DOUBLE VERTICAL BAR BELOW"},
      {0x11B60, "Mn", "NSM", "N", 0, NumericType::None, std::nullopt, "SHARADA VOWEL SIGN OE"},
      // New numbers.
      {0x11DE0, "Nd", "L", "N", 0, NumericType::Decimal, 0.0, "TOLONG SIKI DIGIT ZERO"},
      {0x11DE9, "Nd", "L", "N", 0, NumericType::Decimal, 9.0, "TOLONG SIKI DIGIT NINE"},
      {0x16FF5, "Nl", "L", "W", 0, NumericType::Numeric, 1.5, "YANGQIN SIGN SLOW THREE HALF BEATS"},
      // Older characters that 17.0 changed: new numeric values, a value
      // raised from 10^6 to 10^12, a lowercase letter that became Lo.
      {0x12226, "Lo", "L", "N", 0, NumericType::Numeric, 0.5, "CUNEIFORM SIGN MASH"},
      {0x1230D, "Lo", "L", "N", 0, NumericType::Numeric, 3.0, "CUNEIFORM SIGN U U U"},
      {0x5146, "Lo", "L", "W", 0, NumericType::Numeric, 1e12, "CJK UNIFIED IDEOGRAPH-5146"},
      {0x0295, "Lo", "L", "N", 0, NumericType::None, std::nullopt, "LATIN LETTER PHARYNGEAL VOICED FRICATIVE"},
      {0xA7CE, "Lu", "L", "N", 0, NumericType::None, std::nullopt,
       "LATIN CAPITAL LETTER PHARYNGEAL VOICED FRICATIVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cp);
    EXPECT_EQ(general_category_name(general_category_of(c.cp)), c.category);
    EXPECT_EQ(bidi_class_name(bidi_class_of(c.cp)), c.bidi);
    EXPECT_EQ(east_asian_width_name(east_asian_width_of(c.cp)), c.eaw);
    EXPECT_EQ(combining_class_of(c.cp), c.combining);
    EXPECT_EQ(numeric_type_of(c.cp), c.numeric);
    EXPECT_EQ(numeric_value_of(c.cp, kCur), c.value);
    std::optional<std::string> name = name_of_char(c.cp);
    if (c.name) {
      ASSERT_TRUE(name.has_value());
      EXPECT_EQ(*name, c.name);
      EXPECT_EQ(unicodedata_name_lookup(c.name), c.cp);
    } else {
      EXPECT_FALSE(name.has_value()) << *name;
    }
  }
}

TEST(UcdUnicode17, PredicatesCaseAndDecimalValues) {
  // U+0295 is no longer a lowercase letter; U+A7CE/U+A7CF are a new case pair.
  EXPECT_FALSE(is_lowercase_char(0x0295));
  EXPECT_FALSE(is_cased(0x0295));
  EXPECT_TRUE(is_alpha_char(0x0295));
  EXPECT_EQ(hex(std::u32string_view(lower_mapping(0xA7CE).cps, lower_mapping(0xA7CE).length)), "A7CF");
  EXPECT_EQ(hex(std::u32string_view(upper_mapping(0xA7CF).cps, upper_mapping(0xA7CF).length)), "A7CE");
  EXPECT_TRUE(is_uppercase_char(0xA7CE));

  EXPECT_EQ(decimal_value_of(kCur, 0x11DE3), 3u);
  EXPECT_TRUE(is_decimal_char(0x11DE3));
  EXPECT_EQ(decimal_value_of(kCur, 0x16FF4), std::nullopt);  // Numeric, not Decimal
  EXPECT_EQ(char_if_numeric_type(kCur, 0x12226u, kNumericAny), 0x12226u);
  EXPECT_EQ(char_if_numeric_type(kCur, 0x12226u, kNumericDecimalOrDigit), std::nullopt);

  // Identifiers: a Tolong Siki letter starts one, its digits continue it.
  EXPECT_TRUE(is_xid_start(0x11DB0));
  EXPECT_FALSE(is_xid_start(0x11DE3));
  EXPECT_TRUE(is_xid_continue(0x11DE3));
  EXPECT_TRUE(is_xid_continue(0x1AD0));

  EXPECT_TRUE(is_cjk_unified_ideograph(0x2B73F));
  EXPECT_FALSE(is_cjk_unified_ideograph(0x2CEAE));
  EXPECT_TRUE(is_tangut_ideograph(0x187FF));
  EXPECT_FALSE(is_tangut_ideograph(0x18D1F));

  // Numeric rows follow DerivedNumericValues.txt: U+215F (No) and U+2160
  // (Nl) have the same value but separate rows.
  size_t n;
  const NumericValueRange* t = numeric_value_table(&n);
  const NumericValueRange* r215f = find_numeric_value_range(t, n, 0x215F);
  ASSERT_NE(r215f, nullptr);
  EXPECT_EQ(r215f->last, 0x215Fu);
}

TEST(UcdUnicode17, NormalizationAndNames) {
  // New marks reorder by class: dot-and-ring below (220) before
  // vertical-line-acute (230).
  EXPECT_EQ(hex(nfd(U"a\u1AD0\u1ADD")), "0061 1ADD 1AD0");
  EXPECT_EQ(hex(nfc(U"a\u1AD0\u1ADD")), "0061 1ADD 1AD0");
  EXPECT_EQ(hex(nfkd(U"\uA7F1")), "0053");  // MODIFIER LETTER CAPITAL S
  EXPECT_EQ(ucd_decomposition(0xA7F1, kCur), "<super> 0053");

  struct Case {
    const char* name;
    std::optional<uint32_t> cp;
  } cases[] = {
      {"saudi riyal sign", 0x20C1},
      {"BAMUM LETTER PHASE-B PUNGGAAM", 0x16881},  // correction alias new in 17.0
      {"CJK UNIFIED IDEOGRAPH-323B0", 0x323B0},
      {"CJK UNIFIED IDEOGRAPH-3347A", std::nullopt},
      {"TANGUT IDEOGRAPH-18D1E", 0x18D1E},
      {"TANGUT IDEOGRAPH-18D1F", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicodedata_name_lookup(c.name), c.cp);
  }
}

}  // namespace
}  // namespace dz::ucd
