// Character names in both directions.
//
// Names are stored as sequences of word references into a lexicon (see
// tools/gen-unicode.js); the index from names to code points is an open
// hash table over the loose-matching keys of the names.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "types/text/unicode/generated/ucd_tables.h"
#include "types/text/unicode/ucd.h"
#include "types/text/unicode/ucd_internal.h"

namespace dz::ucd {

using namespace tables;

namespace {

constexpr size_t kMaxKey = 74;

inline bool ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The loose-matching key of a name: a..z upper-cased; tab, line feed, form
// feed, carriage return, space and underscore dropped; a hyphen dropped
// between two ASCII letters or digits. Any other byte, or a key longer than
// kMaxKey, gives the empty key. Returns the key length.
size_t loose_key(std::string_view name, char* key) {
  size_t n = 0;
  for (size_t i = 0; i < name.size(); i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    char k;
    if (c >= 'a' && c <= 'z') {
      k = char(c - 32);
    } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '_') {
      continue;
    } else if (c == '-') {
      if (i > 0 && i + 1 < name.size() && ascii_alnum(static_cast<unsigned char>(name[i - 1])) &&
          ascii_alnum(static_cast<unsigned char>(name[i + 1])))
        continue;
      k = '-';
    } else if (ascii_alnum(c)) {
      k = char(c);
    } else {
      return 0;
    }
    if (n == kMaxKey) return 0;
    key[n++] = k;
  }
  return n;
}

uint32_t fnv1a(std::string_view s) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x01000193u;
  }
  return h;
}

// Name number (0-based, in code point order) of a named code point.
std::optional<uint32_t> name_number_of(uint32_t cp) {
  const NameRun* begin = kNameRuns;
  const NameRun* end = kNameRuns + std::size(kNameRuns);
  const NameRun* it =
      std::upper_bound(begin, end, cp, [](uint32_t c, const NameRun& r) { return c < r.first; });
  if (it == begin) return std::nullopt;
  --it;
  if (cp - it->first >= it->count) return std::nullopt;
  return uint32_t(it->base) + (cp - it->first);
}

uint32_t code_point_of_name_number(uint32_t number) {
  const NameRun* begin = kNameRuns;
  const NameRun* end = kNameRuns + std::size(kNameRuns);
  const NameRun* it = std::upper_bound(
      begin, end, number, [](uint32_t n, const NameRun& r) { return n < r.base; });
  --it;
  return it->first + (number - it->base);
}

// Reads one word reference at p: the word number and the separator that
// follows (0 end of name, 1 space, 2 hyphen).
inline const unsigned char* read_word(const unsigned char* p, uint32_t& word, unsigned& sep) {
  unsigned b = *p++;
  sep = b >> 6;
  unsigned x = b & 63;
  if (x < kNameWordOneByte) {
    word = x;
  } else if (x < 63) {
    word = kNameWordOneByte + ((x - kNameWordOneByte) << 8) + *p++;
  } else {
    word = kNameWordTwoByteEnd + (uint32_t(p[0]) << 8) + p[1];
    p += 2;
  }
  return p;
}

// Appends the stored name with this number to out.
void decode_name(uint32_t number, std::string& out) {
  const unsigned char* p = kNamePhrases + kNamePhraseIndex[number / 16];
  uint32_t word;
  unsigned sep;
  for (uint32_t skip = number % 16; skip > 0; skip--) {
    do p = read_word(p, word, sep);
    while (sep != 0);
  }
  do {
    p = read_word(p, word, sep);
    uint32_t off = kNameLexiconOffsets[word / 16];
    for (uint32_t w = word & ~15u; w < word; w++) off += kNameWordLengths[w];
    out.append(kNameLexicon + off, kNameWordLengths[word]);
    if (sep != 0) out += sep == 1 ? ' ' : '-';
  } while (sep != 0);
}

bool in_ranges(const CodePointRange* ranges, size_t count, uint32_t cp) {
  for (size_t i = 0; i < count; i++)
    if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
  return false;
}

void append_hex(std::string& out, uint32_t cp) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%X", unsigned(cp));
  out.append(buf, size_t(n));
}

// Longest short name of `table` that begins `rest`; -1 when none matches.
int longest_jamo_prefix(const char* const* table, int count, std::string_view rest, size_t& len) {
  int best = -1;
  len = 0;
  for (int i = 0; i < count; i++) {
    size_t l = std::strlen(table[i]);
    if (l <= rest.size() && rest.compare(0, l, table[i]) == 0 && (best < 0 || l > len)) {
      best = i;
      len = l;
    }
  }
  return best;
}

// "HANGULSYLLABLE" already stripped from the key.
std::optional<uint32_t> hangul_from_key(std::string_view rest) {
  size_t n;
  int l = longest_jamo_prefix(kJamoLeading, kHangulLCount, rest, n);
  if (l < 0) return std::nullopt;
  rest.remove_prefix(n);
  int v = longest_jamo_prefix(kJamoVowel, kHangulVCount, rest, n);
  if (v < 0 || n == 0) return std::nullopt;
  rest.remove_prefix(n);
  for (uint32_t t = 0; t < kHangulTCount; t++)
    if (rest == kJamoTrailing[t]) return kHangulSBase + (uint32_t(l) * kHangulVCount + uint32_t(v)) * kHangulTCount + t;
  return std::nullopt;
}

std::optional<uint32_t> parse_hex(std::string_view s, size_t max_digits) {
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

template <class Row>
const Row* find_by_text(const Row* rows, size_t count, std::string_view text,
                        const char* Row::*field) {
  const Row* end = rows + count;
  const Row* it = std::lower_bound(rows, end, text, [field](const Row& r, std::string_view t) {
    return std::string_view(r.*field) < t;
  });
  if (it != end && std::string_view(it->*field) == text) return it;
  return nullptr;
}

// The name passed in with a..z upper-cased, or false when it is too long to
// equal any alias, sequence name or Tangut name.
bool ascii_upper(std::string_view name, char* buf, size_t cap, size_t& len) {
  if (name.size() > cap) return false;
  for (size_t i = 0; i < name.size(); i++) {
    char c = name[i];
    buf[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  len = name.size();
  return true;
}

// Steps shared by every lookup: algorithmic names, the name index, the
// aliases written with letters and digits only, and Tangut ideographs.
std::optional<uint32_t> lookup_code_point(std::string_view name) {
  char keybuf[kMaxKey];
  size_t klen = loose_key(name, keybuf);
  std::string_view key(keybuf, klen);
  if (klen > 0) {
    constexpr std::string_view kHangul = "HANGULSYLLABLE";
    constexpr std::string_view kCjk = "CJKUNIFIEDIDEOGRAPH";
    if (key.substr(0, kHangul.size()) == kHangul) {
      if (auto cp = hangul_from_key(key.substr(kHangul.size()))) return cp;
    } else if (key.substr(0, kCjk.size()) == kCjk) {
      auto v = parse_hex(key.substr(kCjk.size()), 5);
      if (v && is_cjk_unified_ideograph(*v)) return v;
    } else {
      uint32_t mask = (1u << kNameHashBits) - 1;
      std::string candidate;
      char ckey[kMaxKey];
      for (uint32_t slot = fnv1a(key) & mask; kNameHash[slot] != 0; slot = (slot + 1) & mask) {
        uint32_t number = kNameHash[slot] - 1u;
        candidate.clear();
        decode_name(number, candidate);
        size_t cl = loose_key(candidate, ckey);
        if (std::string_view(ckey, cl) != key) continue;
        uint32_t cp = code_point_of_name_number(number);
        if (cp == 0x116C) {
          // HANGUL JUNGSEONG O-E (U+1180) shares the key of HANGUL JUNGSEONG
          // OE; its hyphen is the second-last byte once trailing blanks and
          // underscores are gone.
          size_t end = name.size();
          while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\t' || name[end - 1] == '\n' ||
                             name[end - 1] == '\f' || name[end - 1] == '\r' || name[end - 1] == '_'))
            end--;
          if (end >= 2 && name[end - 2] == '-') cp = 0x1180;
        }
        return cp;
      }
      if (const NameAlias* a = find_by_text(kNameAliases, std::size(kNameAliases), key, &NameAlias::text))
        return a->cp;
    }
  }
  // Tangut: "TANGUT IDEOGRAPH-" and four to six characters, no leading "0",
  // hexadecimal after one optional "+".
  constexpr std::string_view kTangut = "TANGUT IDEOGRAPH-";
  char up[32];
  size_t ulen;
  if (ascii_upper(name, up, sizeof up, ulen)) {
    std::string_view u(up, ulen);
    if (u.substr(0, kTangut.size()) == kTangut) {
      std::string_view digits = u.substr(kTangut.size());
      if (digits.size() >= 4 && digits.size() <= 6 && digits[0] != '0') {
        if (digits[0] == '+') digits.remove_prefix(1);
        auto v = parse_hex(digits, 6);
        if (v && is_tangut_ideograph(*v)) return v;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_cjk_unified_ideograph(uint32_t cp) {
  return in_ranges(kCjkIdeographRanges, std::size(kCjkIdeographRanges), cp);
}

bool is_tangut_ideograph(uint32_t cp) {
  return in_ranges(kTangutIdeographRanges, std::size(kTangutIdeographRanges), cp);
}

std::optional<std::string> name_of_char(uint32_t cp) {
  std::string out;
  if (auto number = name_number_of(cp)) {
    decode_name(*number, out);
    return out;
  }
  if (is_cjk_unified_ideograph(cp)) {
    out = "CJK UNIFIED IDEOGRAPH-";
    append_hex(out, cp);
    return out;
  }
  if (cp >= kHangulSBase && cp < kHangulSBase + kHangulSCount) {
    uint32_t s = cp - kHangulSBase;
    out = "HANGUL SYLLABLE ";
    out += kJamoLeading[s / kHangulNCount];
    out += kJamoVowel[(s % kHangulNCount) / kHangulTCount];
    out += kJamoTrailing[s % kHangulTCount];
    return out;
  }
  if (is_tangut_ideograph(cp)) {
    out = "TANGUT IDEOGRAPH-";
    append_hex(out, cp);
    return out;
  }
  return std::nullopt;
}

NameLookupResult lookup_name(UcdView view, std::string_view name) {
  NameLookupResult r;
  if (auto cp = lookup_code_point(name)) {
    // The 3.2.0 view knows only the characters assigned then.
    if (view == UcdView::V3_2_0 && !is_assigned_in_3_2_0(*cp)) return r;
    r.kind = NameLookupResult::Kind::Char;
    r.cp = *cp;
    return r;
  }
  if (view == UcdView::V3_2_0) return r;
  char up[128];
  size_t ulen;
  if (!ascii_upper(name, up, sizeof up, ulen)) return r;
  std::string_view u(up, ulen);
  if (const NameAlias* a = find_by_text(kNameAliases, std::size(kNameAliases), u, &NameAlias::text)) {
    r.kind = NameLookupResult::Kind::Char;
    r.cp = a->cp;
    return r;
  }
  if (const NamedSequence* s =
          find_by_text(kNamedSequences, std::size(kNamedSequences), u, &NamedSequence::name)) {
    r.kind = NameLookupResult::Kind::Sequence;
    r.seq = s->cps;
    r.seq_length = s->length;
  }
  return r;
}

std::optional<uint32_t> lookup_char_by_name(std::string_view upper_name) {
  NameLookupResult r = lookup_name(UcdView::Current, upper_name);
  if (r.kind == NameLookupResult::Kind::Char) return r.cp;
  return std::nullopt;
}

std::optional<uint32_t> unicodedata_name_lookup(std::string_view name) {
  return lookup_char_by_name(name);
}

}  // namespace dz::ucd
