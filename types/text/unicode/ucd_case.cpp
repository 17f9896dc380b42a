// Full case mappings and case folding of single code points.
#include "types/text/unicode/generated/ucd_tables.h"
#include "types/text/unicode/ucd.h"

namespace dz::ucd {

using namespace tables;

namespace {

// Builds the lowercase, uppercase, titlecase or folded form of a code point, which may be several
// code points long. Each public mapping fetches the same case record and passes its own delta and
// sequence index to one builder. A nonzero index selects a length-prefixed run in kCaseSeq and the
// delta is then ignored; index 0 means a single result.
inline CaseMappingResult mapping(uint32_t cp, int32_t delta, uint16_t seq) {
  CaseMappingResult r{};
  if (seq != 0) {
    r.length = uint8_t(kCaseSeq[seq]);
    for (unsigned i = 0; i < r.length; i++) r.cps[i] = char32_t(kCaseSeq[seq + 1 + i]);
  } else {
    r.length = 1;
    // The signed sum lets a negative delta subtract: 0x61 with delta -32 gives 0x41.
    r.cps[0] = char32_t(int64_t(cp) + delta);
  }
  return r;
}

inline const CaseRecord& case_rec(uint32_t cp) { return kCaseRecords[case_index(cp)]; }

}  // namespace

CaseMappingResult lower_mapping(uint32_t cp) {
  const CaseRecord& r = case_rec(cp);
  return mapping(cp, r.lower, r.lower_seq);
}

CaseMappingResult upper_mapping(uint32_t cp) {
  const CaseRecord& r = case_rec(cp);
  return mapping(cp, r.upper, r.upper_seq);
}

CaseMappingResult title_mapping(uint32_t cp) {
  const CaseRecord& r = case_rec(cp);
  return mapping(cp, r.title, r.title_seq);
}

CaseMappingResult casefold_mapping(uint32_t cp) {
  const CaseRecord& r = case_rec(cp);
  return mapping(cp, r.fold, r.fold_seq);
}

void push_case_mapping(const CaseMappingResult& m, std::u32string& out) {
  out.append(m.cps, m.length);
}

}  // namespace dz::ucd
