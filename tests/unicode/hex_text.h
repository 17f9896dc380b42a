// Code points as upper-case hexadecimal fields of at least four digits,
// separated by spaces: how the Unicode tests compare mapped texts.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace dz::ucd {

inline std::string hex(std::u32string_view s) {
  std::string out;
  char buf[16];
  for (char32_t c : s) {
    if (!out.empty()) out += ' ';
    snprintf(buf, sizeof buf, "%04X", unsigned(c));
    out += buf;
  }
  return out;
}

}  // namespace dz::ucd
