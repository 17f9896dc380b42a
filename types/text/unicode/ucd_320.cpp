// The Unicode 3.2.0 view (unicodedata.ucd_3_2_0).
//
// The assigned code points, general categories, bidi classes and mirrored
// characters are those of the UCD 3.2.0 (generated/ucd_320.cpp). The few
// numeric values and decompositions that changed since are listed here.
// East_Asian_Width, combining classes and numeric types of 3.2.0 have no
// source the generator can read: the view gives a character assigned in
// 3.2.0 its current value (nothing for one assigned later), except where a
// change since 3.2.0 is known: the superscript and subscript digits were
// decimal digits, and the characters made wide in Unicode 9.0 were neutral.
#include <algorithm>
#include <iterator>

#include "types/text/unicode/generated/ucd_320_tables.h"
#include "types/text/unicode/ucd.h"
#include "types/text/unicode/ucd_internal.h"

namespace dz::ucd {

using namespace tables;

namespace {

template <class Row, size_t N>
const Row* find_row(const Row (&table)[N], uint32_t cp) {
  const Row* end = table + N;
  const Row* it = std::upper_bound(table, end, cp, [](uint32_t c, const Row& r) { return c < r.first; });
  if (it == table) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

// Numeric types of 3.2.0 that differ from the current ones.
const Range320 kNumericType320[] = {
    {0x00B2, 0x00B3, uint8_t(NumericType::Decimal)}, {0x00B9, 0x00B9, uint8_t(NumericType::Decimal)},
    {0x2070, 0x2070, uint8_t(NumericType::Decimal)}, {0x2074, 0x2079, uint8_t(NumericType::Decimal)},
    {0x2080, 0x2089, uint8_t(NumericType::Decimal)},
};

// East_Asian_Width of 3.2.0 that differs from the current one: the
// emoji-presentation characters made wide in Unicode 9.0.
const Range320 kEastAsianWidth320[] = {
    {0x231A, 0x231B, uint8_t(EastAsianWidth::N)},
    {0x2648, 0x2653, uint8_t(EastAsianWidth::N)},
};

// Bengali currency numerators, whose values were 1..4 in 3.2.0.
const NumericValueRange kNumericValueChanges320[] = {
    {0x09F4, 0x09F4, 1.0}, {0x09F5, 0x09F5, 2.0}, {0x09F6, 0x09F6, 3.0}, {0x09F7, 0x09F7, 4.0},
};

struct DecompositionChange {
  uint32_t cp, target;
};
// CJK compatibility ideographs whose canonical mappings were corrected later.
const DecompositionChange kDecompositionChanges320[] = {
    {0x2F868, 0x2136A}, {0x2F874, 0x5F33}, {0x2F91F, 0x43AB}, {0x2F95F, 0x7AAE}, {0x2F9BF, 0x4D57},
};

}  // namespace

bool is_assigned_in_3_2_0(uint32_t cp) { return find_row(kAssigned320, cp) != nullptr; }

GeneralCategory category_3_2_0(uint32_t cp) {
  const Range320* r = find_row(kCategory320, cp);
  return r ? GeneralCategory(r->value) : GeneralCategory::Cn;
}

std::optional<BidiClass> bidirectional_3_2_0(uint32_t cp) {
  if (const Range320* r = find_row(kBidiChanges320, cp)) return BidiClass(r->value);
  if (!is_assigned_in_3_2_0(cp)) return std::nullopt;
  return bidi_class_of(cp);
}

bool mirrored_3_2_0(uint32_t cp) { return find_row(kMirrored320, cp) != nullptr; }

EastAsianWidth east_asian_width_3_2_0(uint32_t cp) {
  if (const Range320* r = find_row(kEastAsianWidth320, cp)) return EastAsianWidth(r->value);
  return is_assigned_in_3_2_0(cp) ? east_asian_width_of(cp) : EastAsianWidth::N;
}

uint8_t combining_3_2_0(uint32_t cp) { return is_assigned_in_3_2_0(cp) ? combining_class_of(cp) : 0; }

NumericType numeric_type_3_2_0(uint32_t cp) {
  if (const Range320* r = find_row(kNumericType320, cp)) return NumericType(r->value);
  return numeric_type_of(cp);
}

std::optional<double> numeric_value_3_2_0(uint32_t cp) {
  if (const NumericValueRange* r = find_numeric_value_range(
          kNumericValueChanges320, std::size(kNumericValueChanges320), cp))
    return r->value;
  if (!is_assigned_in_3_2_0(cp)) return std::nullopt;
  return numeric_value_of(cp, UcdView::Current);
}

std::optional<uint32_t> decomposition_change_3_2_0(uint32_t cp) {
  for (const DecompositionChange& c : kDecompositionChanges320)
    if (c.cp == cp) return c.target;
  return std::nullopt;
}

}  // namespace dz::ucd
