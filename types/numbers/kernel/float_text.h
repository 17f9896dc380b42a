// Float text conversion: parsing text to the nearest double, repr (shortest
// round trip in Python's layout) and the fixed / exponent / general
// renderings with a precision used by format specs and printf-style
// formatting.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "types/numbers/kernel/num_status.h"

namespace dz {

// The whole text must be one float literal (no whitespace): optional sign,
// digits with single underscores between digits, optional fraction and
// exponent, or the words nan / inf / infinity (any case). Correctly rounded.
bool parse_float_text(std::string_view text, double& out);
// As parse_float_text after trimming tab, LF, FF, CR and space (not VT).
bool parse_float_bytes(std::string_view text, double& out);

// repr(x): "0.1", "1e+16", "1000000000000000.0", "1e-05", "-0.0", "inf", "nan".
std::string float_repr(double x);
void float_repr_append(double x, std::string& out);
// As float_repr without ".0" on integral values (complex components).
std::string float_repr_bare(double x);
// Shortest round-trip digits in plain positional notation, never an exponent
// and no ".0": 1e-07 gives "0.0000001", 2.0 gives "2", 1e22 gives
// "10000000000000000000000"; "inf", "-inf", "nan" for the specials.
void float_positional_append(double x, std::string& out);
// repr of complex(re, im): "1j", "(1+2j)", "(-0-1j)", "(1+nanj)".
std::string complex_repr(double re, double im);

// Renderings of a non-negative double (callers pass |x| and add the sign).
// Precisions beyond what the exact routines produce are padded with zeros.
// A precision above kMaxFloatPrecision is refused with MemoryError (the text
// could not be allocated); nothing is appended then.
inline constexpr size_t kMaxFloatPrecision = size_t(1) << 26;
NumStatus format_fixed(double x, size_t precision, bool upper, bool alternate, std::string& out);
NumStatus format_exponent(double x, size_t precision, bool upper, bool alternate, std::string& out);
// p significant digits (>= 1); shift 0 for 'g', 1 for a spec without type
// but with a precision.
NumStatus format_general(double x, size_t p, bool upper, bool alternate, int shift,
                         std::string& out);

}  // namespace dz
