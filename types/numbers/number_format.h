// Rendering numbers by a parsed format spec: the presentation types of int,
// float and complex, base prefixes, the 'c' type, the sign with the 'z'
// option, and the locale-aware 'n' type with the process's number
// conventions. Results are written into a FormatBuffer (its storage becomes
// the str without a copy).
#pragma once
#include <string>
#include <string_view>

#include "runtime/object/result.h"
#include "types/text/format_spec.h"

namespace dz {

class BigInt;

// The number conventions of the process locale.
struct LocaleConventions {
    std::string thousands_sep;
    std::string decimal_point;
    std::string grouping;  // group sizes, one per byte; 0 repeats the previous
};

// A snapshot of the conventions. The locale is read under the process's
// locale lock, so a thread that changes the locale (through
// with_locale_lock) never races with formatting.
LocaleConventions locale_number_conventions();
// Runs `fn` (which may call setlocale) under the locale lock and refreshes
// the conventions snapshot afterwards.
void with_locale_lock(void (*fn)(void*), void* arg);

// The digits of a number (without sign) grouped by the locale, with the
// locale's decimal point.
std::string apply_locale_grouping(std::string_view text, const LocaleConventions& lc);
// Whether a minus sign is shown for x rendered as `text`.
bool is_negative_for_display(bool z, std::string_view text, double x);

// The finished, padded text of an int (or bool) value for every type but the
// locale 'n' path; FormatSpecErrors are raised.
VoidResult format_int_spec(VirtualMachine& vm, const FormatSpec& spec, const BigInt& v,
                           FormatBuffer& out);
// The finished text of a double.
VoidResult format_float_spec(VirtualMachine& vm, const FormatSpec& spec, double x,
                             FormatBuffer& out);
// The real text (possibly empty) and the imaginary text of a complex number,
// unpadded.
VoidResult format_complex_spec(VirtualMachine& vm, const FormatSpec& spec, double re, double im,
                               std::string& real_text, std::string& imag_text);

// The __format__ bodies of int, bool, float and complex on a spec text
// (WTF-8), written into `out`. An empty spec is the caller's business (it
// gives str(self)).
VoidResult int_format_into(VirtualMachine& vm, const BigInt& v, std::string_view spec,
                           FormatBuffer& out);
VoidResult bool_format_into(VirtualMachine& vm, bool v, std::string_view spec, FormatBuffer& out);
VoidResult float_format_into(VirtualMachine& vm, double x, std::string_view spec,
                             FormatBuffer& out);
VoidResult complex_format_into(VirtualMachine& vm, double re, double im, std::string_view spec,
                               FormatBuffer& out);

// format(value, spec) written into `out`: exact str, int, bool, float and
// complex are rendered in place; any other value goes through its
// __format__ and the resulting str is appended. For str.format and
// f-strings that build one result from many fields.
VoidResult format_value_into(VirtualMachine& vm, ObjectHeader* value, ObjectHeader* spec,
                             FormatBuffer& out);

// format(value, spec) of an exact int, bool, float or complex with a
// non-empty spec, without looking up and calling __format__ (their
// __format__ methods give the same str). Null, and nothing raised, for a
// value of any other class or an empty spec: the caller formats it then.
ObjResult format_number_direct(VirtualMachine& vm, ObjectHeader* value, std::string_view spec);

}  // namespace dz
