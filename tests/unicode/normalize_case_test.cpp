/*
 * Runs the normalization and case-mapping functions over tables of inputs with known results.
 * Expected values are written as hex code point text, and hex() turns each result into the same
 * form, so a mismatch shows code points rather than glyphs and lone surrogates can be compared
 * too. The UTF-32 normalizers come first, then the normalization checks, the WTF-8 variants and
 * finally the four case mappings. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "tests/unicode/hex_text.h"
#include "types/text/unicode/ucd.h"

namespace dz::ucd {
namespace {

using NF = NormalizationForm;

// Each row holds one input and its four forms. Hangul is arithmetic: U+AC00 plus trailing
// consonant U+11A8, number 1 in its series, gives U+AC01. In the U+1E9B U+0323 row, decomposition
// gives 017F 0307 0323, ordering puts class 220 before 230, and the compatibility forms turn 017F
// into 0073, which NFKC composes with both marks to 1E69.
TEST(UcdNormalize, FormsOfSampleTexts) {
  struct Case {
    std::u32string in;
    const char *nfc, *nfd, *nfkc, *nfkd;
  } cases[] = {
      {U"e\u0301", "00E9", "0065 0301", "00E9", "0065 0301"},
      {U"\u00E9", "00E9", "0065 0301", "00E9", "0065 0301"},
      {U"\uFB01", "FB01", "FB01", "0066 0069", "0066 0069"},
      {U"\u1100\u1161", "AC00", "1100 1161", "AC00", "1100 1161"},
      {U"\u1100\u1161\u11A8", "AC01", "1100 1161 11A8", "AC01", "1100 1161 11A8"},
      {U"\uAC00\u11A8", "AC01", "1100 1161 11A8", "AC01", "1100 1161 11A8"},
      {U"\u212B", "00C5", "0041 030A", "00C5", "0041 030A"},  // singleton
      // Marks reordered by class: dot below (220) before acute (230).
      {U"a\u0301\u0323", "1EA1 0301", "0061 0323 0301", "1EA1 0301", "0061 0323 0301"},
      // A mark of the same class blocks the second one.
      {U"a\u0301\u0301", "00E1 0301", "0061 0301 0301", "00E1 0301", "0061 0301 0301"},
      // Composition exclusion: U+0958 stays decomposed.
      {U"\u0958", "0915 093C", "0915 093C", "0915 093C", "0915 093C"},
      {U"\u2460", "2460", "2460", "0031", "0031"},
      {U"\u1E9B\u0323", "1E9B 0323", "017F 0323 0307", "1E69", "0073 0323 0307"},
      {U"\uFF21\uFF42", "FF21 FF42", "FF21 FF42", "0041 0062", "0041 0062"},
      // A lone surrogate blocks composition and reordering.
      {U"e\xD800\u0301", "0065 D800 0301", "0065 D800 0301", "0065 D800 0301", "0065 D800 0301"},
      {U"", "", "", "", ""},
      {U"abc", "0061 0062 0063", "0061 0062 0063", "0061 0062 0063", "0061 0062 0063"},
  };
  for (const Case& c : cases) {
    // Four checks share this loop body, so the trace names the input row that failed.
    SCOPED_TRACE(hex(c.in));
    EXPECT_EQ(hex(nfc(c.in)), c.nfc);
    EXPECT_EQ(hex(nfd(c.in)), c.nfd);
    EXPECT_EQ(hex(nfkc(c.in)), c.nfkc);
    EXPECT_EQ(hex(nfkd(c.in)), c.nfkd);
  }
}

TEST(UcdNormalize, LongRunOfMarksIsOrderedStably) {
  // 200 marks alternating acute (230) and dot below (220) after a starter:
  // every dot below moves before every acute, each class keeping its order.
  std::u32string in = U"x";
  for (int i = 0; i < 100; i++) in += U"\u0301\u0323";
  in += U"\u0307\u0324";  // dot above (230) and diaeresis below (220) at the end
  // U+0324 comes last in the input but has the class of U+0323, so it lands behind those hundred
  // and ahead of the acutes. A sort that is not stable could mix the two.
  std::u32string want = U"x" + std::u32string(100, U'\u0323') + U"\u0324" +
                        std::u32string(100, U'\u0301') + U"\u0307";
  EXPECT_EQ(nfd(in), want);
}

// Empty text counts as normalized in all four forms, through both the UTF-32 and the WTF-8 entry
// point.
TEST(UcdNormalize, IsNormalized) {
  for (NF f : {NF::NFC, NF::NFKC, NF::NFD, NF::NFKD}) {
    EXPECT_TRUE(is_normalized(f, U""));
    EXPECT_TRUE(is_normalized_wtf8(f, ""));
  }
  EXPECT_FALSE(is_normalized(NF::NFD, U"\u00E9"));
  EXPECT_TRUE(is_normalized(NF::NFC, U"\u00E9"));
  EXPECT_FALSE(is_normalized(NF::NFC, U"e\u0301"));
  // U+FB01 has only a compatibility mapping, so NFC accepts what NFKC rejects.
  EXPECT_TRUE(is_normalized(NF::NFC, U"\uFB01"));
  EXPECT_FALSE(is_normalized(NF::NFKC, U"\uFB01"));
  EXPECT_TRUE(is_normalized(NF::NFC, U"\xD800"));
}

TEST(UcdNormalize, Wtf8KeepsSurrogatesAndAppends) {
  // The initial x must survive, because the function appends to out and does not replace it. The
  // later cases therefore clear out first.
  std::string out = "x";
  // e, lone U+D800 (ED A0 80), combining acute: nothing composes.
  normalize_wtf8(NF::NFC, "e\xED\xA0\x80\xCC\x81", out);
  EXPECT_EQ(out, "xe\xED\xA0\x80\xCC\x81");
  out.clear();
  // CC 81 is U+0301 and composes with e to C3 A9, while EF AC 81 is U+FB01, which NFC leaves
  // alone.
  normalize_wtf8(NF::NFC, "e\xCC\x81 \xEF\xAC\x81", out);
  EXPECT_EQ(out, "\xC3\xA9 \xEF\xAC\x81");
  out.clear();
  normalize_wtf8(NF::NFKD, "\xF0\x9D\x90\x80", out);  // U+1D400 MATHEMATICAL BOLD CAPITAL A
  EXPECT_EQ(out, "A");
  EXPECT_FALSE(is_normalized_wtf8(NF::NFD, "\xC3\xA9"));
  EXPECT_TRUE(is_normalized_wtf8(NF::NFD, "e\xCC\x81"));
}

// Only the first length entries of cps belong to the mapping, so the view is cut there: the
// uppercase of U+00DF has length 2 and reads 0053 0053.
std::string mapped(CaseMappingResult m) { return hex(std::u32string_view(m.cps, m.length)); }

// A code point without a mapping maps to itself with length 1, and so do the surrogate U+D800 and
// the out-of-range 0x110000. Title and upper are separate columns because they can differ, as for
// U+01C6 and U+FB01.
TEST(UcdCase, FullMappings) {
  struct Case {
    uint32_t cp;
    const char *lower, *upper, *title, *fold;
  } cases[] = {
      {0x0041, "0061", "0041", "0041", "0061"},
      {0x0061, "0061", "0041", "0041", "0061"},
      {0x00DF, "00DF", "0053 0053", "0053 0073", "0073 0073"},
      {0x0149, "0149", "02BC 004E", "02BC 004E", "02BC 006E"},
      {0x0130, "0069 0307", "0130", "0130", "0069 0307"},
      {0x01C4, "01C6", "01C4", "01C5", "01C6"},
      {0x01C5, "01C6", "01C4", "01C5", "01C6"},
      {0x01C6, "01C6", "01C4", "01C5", "01C6"},
      {0x00B5, "00B5", "039C", "039C", "03BC"},
      {0x03A3, "03C3", "03A3", "03A3", "03C3"},  // Final_Sigma is the caller's
      {0x03C2, "03C2", "03A3", "03A3", "03C3"},
      {0x0390, "0390", "0399 0308 0301", "0399 0308 0301", "03B9 0308 0301"},
      {0x0587, "0587", "0535 0552", "0535 0582", "0565 0582"},
      {0x1E9E, "00DF", "1E9E", "1E9E", "0073 0073"},
      {0xFB01, "FB01", "0046 0049", "0046 0069", "0066 0069"},
      {0x1F88, "1F80", "1F08 0399", "1F88", "1F00 03B9"},
      {0x10400, "10428", "10400", "10400", "10428"},
      {0x0069, "0069", "0049", "0049", "0069"},  // the Turkic rows are conditional
      {0x0031, "0031", "0031", "0031", "0031"},
      {0xD800, "D800", "D800", "D800", "D800"},
      {0x110000, "110000", "110000", "110000", "110000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cp);
    EXPECT_EQ(mapped(lower_mapping(c.cp)), c.lower);
    EXPECT_EQ(mapped(upper_mapping(c.cp)), c.upper);
    EXPECT_EQ(mapped(title_mapping(c.cp)), c.title);
    EXPECT_EQ(mapped(casefold_mapping(c.cp)), c.fold);
  }
  // Pushing appends the whole expansion behind the existing text, here two code points for one
  // input.
  std::u32string out = U"<";
  push_case_mapping(upper_mapping(0xDF), out);
  EXPECT_EQ(out, U"<SS");
}

}  // namespace
}  // namespace dz::ucd
