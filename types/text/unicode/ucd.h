// The Unicode Character Database (version 17.0.0) as C++ lookups.
//
// One set of generated tables (ucd_tables*.cpp, written by tools/gen-unicode)
// serves str, unicodedata, the lexer's identifier classes and the regular
// expression engine. Every lookup takes a code point as an unsigned 32-bit
// value; lone surrogates U+D800..U+DFFF are valid inputs because str can
// hold them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz::ucd {

// Identifier classes (XID_Start, XID_Continue of DerivedCoreProperties).
bool is_xid_start(uint32_t cp);
bool is_xid_continue(uint32_t cp);

// Normalisation form KC of a code-point sequence (Hangul handled
// algorithmically).
std::u32string nfkc(std::u32string_view text);

// Character name lookup for the lexer's \N{...}: `upper_name` has its ASCII
// letters already upper-cased. Finds the character with exactly that name,
// else the name alias with exactly that name. The algorithmic Hangul-syllable
// and CJK-ideograph names are not covered here.
std::optional<uint32_t> lookup_char_by_name(std::string_view upper_name);

// True when cp lies in one of the CJK unified ideograph ranges.
bool is_cjk_unified_ideograph(uint32_t cp);

// The lookup behind unicodedata.lookup: accepts every name that
// lookup_char_by_name accepts plus the algorithmic names.
std::optional<uint32_t> unicodedata_name_lookup(std::string_view name);

}  // namespace dz::ucd
