/*
 * Checks the Unicode name data in both directions, from code point to name and from name to code
 * point. Most tests walk a local table of cases and share no state. For single characters three
 * lookup functions must agree on each case, whether they find a character or nothing. Named
 * sequences differ: the full lookup returns them and the character lookup does not. The last test
 * covers the ranges of ideographs at their edges.
 */
#include <gtest/gtest.h>

#include "types/text/unicode/ucd.h"

namespace dz::ucd {
namespace {

using Kind = NameLookupResult::Kind;

// Hangul names are spelled from the position of the syllable. 0xAC01 is 1 past the start, so only
// the final consonant changes and GA becomes GAG. 0xC544 is 6468 past it, which is 11 times 588,
// so it has leading consonant 11, whose name is empty, and the rest is just A.
TEST(UcdNames, NameOfCharCoversStoredAndAlgorithmicNames) {
  struct Case {
    uint32_t cp;
    const char* name;  // null: no name
  } cases[] = {
      {0x0041, "LATIN CAPITAL LETTER A"},
      {0x00BD, "VULGAR FRACTION ONE HALF"},
      {0x1180, "HANGUL JUNGSEONG O-E"},
      {0x0F0A, "TIBETAN MARK BKA- SHOG YIG MGO"},  // hyphen before a space
      {0x0F60, "TIBETAN LETTER -A"},               // hyphen after a space
      {0x1F600, "GRINNING FACE"},
      {0xFA11, "CJK COMPATIBILITY IDEOGRAPH-FA11"},
      {0xE01EF, "VARIATION SELECTOR-256"},
      {0xAC00, "HANGUL SYLLABLE GA"},
      {0xAC01, "HANGUL SYLLABLE GAG"},
      {0xD7A3, "HANGUL SYLLABLE HIH"},
      {0xC544, "HANGUL SYLLABLE A"},  // empty leading consonant
      {0x4E00, "CJK UNIFIED IDEOGRAPH-4E00"},
      {0x20000, "CJK UNIFIED IDEOGRAPH-20000"},
      {0x17000, "TANGUT IDEOGRAPH-17000"},
      {0x18D00, "TANGUT IDEOGRAPH-18D00"},
      {0x0000, nullptr},   // control: its field is a label
      {0x0378, nullptr},   // unassigned
      {0xD800, nullptr},   // surrogate
      {0xE000, nullptr},   // private use
      {0x4DC0 - 1, "CJK UNIFIED IDEOGRAPH-4DBF"},
      {0x110000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cp);
    std::optional<std::string> got = name_of_char(c.cp);
    if (c.name) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.name);
    } else {
      // The text after << is evaluated only when the check fails, that is, when got does hold a
      // name.
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

// Case, spaces, underscores and most hyphens do not count, but some hyphens tell two characters
// apart: O-E is 0x1180 and OE is 0x116C. For GGWAELH the parts have indexes 1, 10 and 15, giving
// (1 * 21 + 10) * 28 + 15 = 883, hence 0xAF73.
TEST(UcdNames, LookupNameMatchesLoosely) {
  struct Case {
    const char* name;
    std::optional<uint32_t> cp;
  } cases[] = {
      {"LATIN SMALL LETTER A", 0x61},
      {"latin small letter a", 0x61},
      {"latin_small_letter_a", 0x61},
      {"LatinSmallLetterA", 0x61},
      {" LATIN SMALL LETTER A\t", 0x61},
      {"LATIN SMALL LETTER A,", std::nullopt},         // punctuation
      {"LATIN SMALL LETTER \xC3\xA9", std::nullopt},   // non-ASCII
      {"HANGUL JUNGSEONG O-E", 0x1180},
      {"HANGUL JUNGSEONG O-E_ ", 0x1180},
      {"HANGUL JUNGSEONG OE", 0x116C},
      {"TIBETAN LETTER -A", 0x0F60},
      {"TIBETAN LETTER A", 0x0F68},
      {"TIBETAN MARK BKA- SHOG YIG MGO", 0x0F0A},
      {"HANGUL SYLLABLE GAG", 0xAC01},
      {"hangul syllable ga", 0xAC00},
      {"HANGUL SYLLABLE GGWAELH", 0xAC00 + (1 * 21 + 10) * 28 + 15},
      {"HANGUL SYLLABLE A", 0xC544},
      {"HANGUL SYLLABLE G", std::nullopt},    // no vowel
      {"HANGUL SYLLABLE GAX", std::nullopt},  // rest does not split
      {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00},
      {"cjk unified ideograph-4e00", 0x4E00},
      {"CJK UNIFIED IDEOGRAPH-4DC0", std::nullopt},  // outside the ranges
      {"CJK UNIFIED IDEOGRAPH-F900", std::nullopt},
      {"CJK UNIFIED IDEOGRAPH-004E00", std::nullopt},  // six digits
      {"CJK COMPATIBILITY IDEOGRAPH-F900", 0xF900},
      {"TANGUT IDEOGRAPH-17000", 0x17000},
      {"tangut ideograph-18d00", 0x18D00},
      {"TANGUT IDEOGRAPH-017000", std::nullopt},  // leading zero
      {"TANGUT IDEOGRAPH-16FFF", std::nullopt},
      {"TANGUT IDEOGRAPH-+17000", 0x17000},        // one leading plus is allowed
      {"TANGUT IDEOGRAPH-+017000", std::nullopt},  // seven characters
      {"LINE FEED", 0x0A},
      {"line feed", 0x0A},
      {"LINE_FEED", std::nullopt},  // aliases match by their own text only
      {"ZWSP", 0x200B},             // alias of letters only: loose key
      {"zwsp", 0x200B},
      {"BYTE ORDER MARK", 0xFEFF},
      {"NO SUCH CHARACTER", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameLookupResult r = lookup_name(UcdView::Current, c.name);
    if (c.cp) {
      ASSERT_EQ(r.kind, Kind::Char);
      EXPECT_EQ(r.cp, *c.cp);
    } else {
      EXPECT_EQ(r.kind, Kind::None);
    }
    // Compares optionals, so an expected nullopt must come back as nullopt and not as some default
    // code point.
    EXPECT_EQ(lookup_char_by_name(c.name), c.cp);
    EXPECT_EQ(unicodedata_name_lookup(c.name), c.cp);
  }
}

TEST(UcdNames, NamedSequencesOnlyFromFullLookup) {
  NameLookupResult r = lookup_name(UcdView::Current, "latin capital letter a with macron and grave");
  ASSERT_EQ(r.kind, Kind::Sequence);
  // Asserted before the elements are read, so only the two valid entries of seq are looked at.
  ASSERT_EQ(r.seq_length, 2);
  EXPECT_EQ(r.seq[0], 0x0100u);
  EXPECT_EQ(r.seq[1], 0x0300u);
  EXPECT_EQ(lookup_char_by_name("LATIN CAPITAL LETTER A WITH MACRON AND GRAVE"), std::nullopt);
  // The 3.2.0 view finds neither aliases nor sequences.
  EXPECT_EQ(lookup_name(UcdView::V3_2_0, "LINE FEED").kind, Kind::None);
  EXPECT_EQ(lookup_name(UcdView::V3_2_0, "LATIN CAPITAL LETTER A WITH MACRON AND GRAVE").kind,
            Kind::None);
  // Shows that the older view does find ordinary names, so the two misses above come from the kind
  // of entry.
  EXPECT_EQ(lookup_name(UcdView::V3_2_0, "LATIN SMALL LETTER A").cp, 0x61u);
}

// A long real name must still be found, so a length limit can't be set too low. The 200 letters
// and the real name with a suffix must both miss without being cut down to something that matches.
TEST(UcdNames, LongNamesAreRejectedNotOverrun) {
  std::string longest = "ARABIC LIGATURE UIGHUR KIRGHIZ YEH WITH HAMZA ABOVE WITH ALEF MAKSURA ISOLATED FORM";
  EXPECT_EQ(lookup_char_by_name(longest), 0xFBF9u);
  std::string too_long(200, 'A');
  EXPECT_EQ(lookup_name(UcdView::Current, too_long).kind, Kind::None);
  EXPECT_EQ(lookup_char_by_name(longest + " X"), std::nullopt);
}

// Neighbours on both sides of an edge are listed, such as 0x4DBF inside and 0x4DC0 outside. Both
// predicates run on each code point, so an overlap between them would show.
TEST(UcdNames, IdeographRanges) {
  struct Case {
    uint32_t cp;
    bool cjk, tangut;
  } cases[] = {
      {0x3400, true, false},  {0x4DBF, true, false},   {0x4DC0, false, false},
      {0x9FFF, true, false},  {0xF900, false, false},  {0x2A6DF, true, false},
      {0x2A6E0, false, false}, {0x30000, true, false}, {0x17000, false, true},
      {0x18AFF, false, false}, {0x18D00, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_cjk_unified_ideograph(c.cp), c.cjk) << std::hex << c.cp;
    EXPECT_EQ(is_tangut_ideograph(c.cp), c.tangut) << std::hex << c.cp;
  }
}

}  // namespace
}  // namespace dz::ucd
