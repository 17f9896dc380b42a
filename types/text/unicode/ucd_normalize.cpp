// Unicode normalization forms NFC, NFD, NFKC and NFKD (UAX #15).
#include <algorithm>
#include <utility>

#include "runtime/support/wtf8.h"
#include "types/text/unicode/generated/ucd_tables.h"
#include "types/text/unicode/ucd.h"
#include "types/text/unicode/ucd_internal.h"

namespace dz::ucd {

using namespace tables;

namespace {

inline uint8_t ccc(uint32_t cp) { return kPropRecords[prop_index(cp)].combining; }

// Appends the full decomposition of cp. The mappings nest at most a few
// levels deep (a property of the data), so the recursion is bounded.
void decompose_char(uint32_t cp, bool compat, std::u32string& out) {
  if (cp >= kHangulSBase && cp < kHangulSBase + kHangulSCount) {
    uint32_t s = cp - kHangulSBase;
    out += char32_t(kHangulLBase + s / kHangulNCount);
    out += char32_t(kHangulVBase + (s % kHangulNCount) / kHangulTCount);
    if (uint32_t t = s % kHangulTCount) out += char32_t(kHangulTBase + t);
    return;
  }
  uint32_t off = decomp_index(cp);
  if (off != 0) {
    uint32_t head = kDecompData[off];
    if ((head >> 8) == 0 || compat) {
      for (uint32_t i = 0, n = head & 0xFF; i < n; i++) decompose_char(kDecompData[off + 1 + i], compat, out);
      return;
    }
  }
  out += char32_t(cp);
}

// Canonical ordering: each run of non-starters sorted stably by class; a
// starter (class 0) never moves. Runs are short in real text and take an
// insertion sort without allocating; a long run (a text made of thousands of
// marks) takes a merge sort so that the time stays n log n.
void canonical_order(std::u32string& s, size_t from) {
  size_t i = from, n = s.size();
  while (i < n) {
    if (ccc(s[i]) == 0) {
      i++;
      continue;
    }
    size_t j = i + 1;
    while (j < n && ccc(s[j]) != 0) j++;
    if (j - i > 32) {
      std::stable_sort(s.begin() + ptrdiff_t(i), s.begin() + ptrdiff_t(j),
                       [](char32_t a, char32_t b) { return ccc(a) < ccc(b); });
    } else {
      for (size_t k = i + 1; k < j; k++) {
        char32_t c = s[k];
        uint8_t cc = ccc(c);
        size_t m = k;
        while (m > i && ccc(s[m - 1]) > cc) {
          s[m] = s[m - 1];
          m--;
        }
        s[m] = c;
      }
    }
    i = j;
  }
}

std::optional<uint32_t> compose_pair(uint32_t a, uint32_t b) {
  // Hangul LV and LVT.
  if (a >= kHangulLBase && a < kHangulLBase + kHangulLCount && b >= kHangulVBase &&
      b < kHangulVBase + kHangulVCount)
    return kHangulSBase + ((a - kHangulLBase) * kHangulVCount + (b - kHangulVBase)) * kHangulTCount;
  if (a >= kHangulSBase && a < kHangulSBase + kHangulSCount && (a - kHangulSBase) % kHangulTCount == 0 &&
      b > kHangulTBase && b < kHangulTBase + kHangulTCount)
    return a + (b - kHangulTBase);
  const CompositionPair* begin = kCompositionPairs;
  const CompositionPair* end = begin + std::size(kCompositionPairs);
  const CompositionPair* it = std::lower_bound(begin, end, std::pair{a, b}, [](const CompositionPair& p, std::pair<uint32_t, uint32_t> k) {
    return p.first < k.first || (p.first == k.first && p.second < k.second);
  });
  if (it != end && it->first == a && it->second == b) return it->composite;
  return std::nullopt;
}

// Canonical composition of s[from..] in place.
void compose(std::u32string& s, size_t from) {
  size_t n = s.size();
  if (n - from < 2) return;
  size_t starter = SIZE_MAX;  // position of the last starter, if it can still compose
  int last_ccc = -1;          // class of the last character kept after the starter
  size_t w = from;
  for (size_t r = from; r < n; r++) {
    char32_t c = s[r];
    int cc = ccc(c);
    if (starter != SIZE_MAX && (last_ccc < cc || (last_ccc == -1 && cc == 0))) {
      // Not blocked: the previous kept character is the starter itself or
      // has a lower class than c.
      if (auto comp = compose_pair(s[starter], c)) {
        s[starter] = char32_t(*comp);
        continue;
      }
    }
    if (cc == 0) {
      starter = w;
      last_ccc = -1;
    } else {
      last_ccc = cc;
    }
    s[w++] = c;
  }
  s.resize(w);
}

inline bool all_ascii(std::u32string_view text) {
  for (char32_t c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

void normalize_append(NormalizationForm form, std::u32string_view text, std::u32string& out) {
  if (all_ascii(text)) {
    out.append(text);
    return;
  }
  bool compat = form == NormalizationForm::NFKC || form == NormalizationForm::NFKD;
  size_t from = out.size();
  for (char32_t c : text) decompose_char(c, compat, out);
  canonical_order(out, from);
  if (form == NormalizationForm::NFC || form == NormalizationForm::NFKC) compose(out, from);
}

std::u32string normalize(NormalizationForm form, std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  normalize_append(form, text, out);
  return out;
}

bool is_normalized(NormalizationForm form, std::u32string_view text) {
  if (all_ascii(text)) return true;
  return normalize(form, text) == text;
}

std::u32string nfc(std::u32string_view text) { return normalize(NormalizationForm::NFC, text); }
std::u32string nfd(std::u32string_view text) { return normalize(NormalizationForm::NFD, text); }
std::u32string nfkc(std::u32string_view text) { return normalize(NormalizationForm::NFKC, text); }
std::u32string nfkd(std::u32string_view text) { return normalize(NormalizationForm::NFKD, text); }

namespace {

// Decodes WTF-8 (lone surrogates as three-byte forms). A malformed byte,
// which str storage never holds, becomes U+FFFD.
void decode_wtf8(std::string_view s, std::u32string& out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* e = p + s.size();
  while (p < e) {
    unsigned b = *p;
    uint32_t cp;
    size_t len;
    if (b < 0x80) { cp = b; len = 1; }
    else if (b >= 0xC2 && b < 0xE0) { cp = b & 0x1F; len = 2; }
    else if (b >= 0xE0 && b < 0xF0) { cp = b & 0x0F; len = 3; }
    else if (b >= 0xF0 && b < 0xF5) { cp = b & 0x07; len = 4; }
    else { out += char32_t(0xFFFD); p++; continue; }
    if (size_t(e - p) < len) { out += char32_t(0xFFFD); p++; continue; }
    bool ok = true;
    for (size_t i = 1; i < len; i++) {
      if ((p[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (!ok || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
      out += char32_t(0xFFFD);
      p++;
      continue;
    }
    out += char32_t(cp);
    p += len;
  }
}

void encode_wtf8(std::u32string_view s, std::string& out) {
  for (char32_t c : s) push_code_point(out, uint32_t(c));
}

inline bool all_ascii_bytes(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

void normalize_wtf8(NormalizationForm form, std::string_view text, std::string& out) {
  if (all_ascii_bytes(text)) {
    out.append(text);
    return;
  }
  std::u32string cps;
  decode_wtf8(text, cps);
  std::u32string norm;
  norm.reserve(cps.size());
  normalize_append(form, cps, norm);
  encode_wtf8(norm, out);
}

bool is_normalized_wtf8(NormalizationForm form, std::string_view text) {
  if (all_ascii_bytes(text)) return true;
  std::u32string cps;
  decode_wtf8(text, cps);
  return is_normalized(form, cps);
}

}  // namespace dz::ucd
