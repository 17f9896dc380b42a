// The method table of str and the helpers its bodies share.
#include "types/text/str_methods.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "types/numbers/int.h"
#include "types/text/unicode/ucd.h"

namespace dz {
namespace strm {

// Holds the shared steps of the str method bodies and the table that lists those bodies. Receivers
// and arguments first become payload pointers or clamped integers, and a wrong type comes back as
// an error result. Searches then run on raw bytes and give byte offsets, and result pieces get
// their kind from the parent's kind plus a look at their own bytes. A payload pointer carries no
// reference, so the object it came from must stay owned for as long as the pointer is used.
CallResult<PyStr*> take_str(VirtualMachine& vm, ObjectHeader* o) {
    PyStr* p = str_payload(o);
    if (!p) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    return p;
}

CallResult<PyStr*> none_or_str(VirtualMachine& vm, ObjectHeader* o) {
    // Null is tested before take_str, so an absent argument is a success that holds null. Callers
    // must tell that null apart from an error result.
    if (!o || o == vm.ctx->none_value) return static_cast<PyStr*>(nullptr);
    return take_str(vm, o);
}

CallResult<int64_t> saturating_index(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    // A value too wide for 64 bits is replaced by the end its sign points to. 10**30 becomes
    // INT64_MAX here, and the clamp below then brings it to 2147483647.
    if (!int_to_i64(o, v)) v = int_value(o).is_negative() ? INT64_MIN : INT64_MAX;
    if (v < INT32_MIN) return int64_t(INT32_MIN);
    if (v > INT32_MAX) return int64_t(INT32_MAX);
    return v;
}

CallResult<SelfAndOption> bind_self_and_option(VirtualMachine& vm, FuncArgs& a,
                                               const CallDescription& d, std::string_view name) {
    ArgBinder b(vm, a, d, 1, 2);
    SelfAndOption r;
    r.self = b.required();
    r.option = b.pos_or_kw(name);
    // The argument list is settled before the receiver's type is looked at, so an error from
    // finish() is reported ahead of a receiver that is not a str.
    DZ_CHECK(b.finish());
    // The text pointer is taken from r.self, which travels in the same struct and keeps the
    // payload alive for the caller.
    DZ_TRY(r.text, take_str(vm, r.self.get()));
    return r;
}

ObjectHeader* bool_value(VirtualMachine& vm, bool b) {
    return b ? vm.ctx->true_value : vm.ctx->false_value;
}

// Surrogates U+D800 to U+DFFF are encoded as 0xED followed by 0xA0 or more, while U+D7FF, the last
// code point before them, is ED 9F BF. 0xED is never a continuation byte, so a match cannot begin
// inside a character. Writing the bound as i + 1 avoids an unsigned wrap on an empty text.
static bool holds_surrogate(std::string_view s) {
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (uint8_t(s[i]) == 0xED && uint8_t(s[i + 1]) >= 0xA0) return true;
    return false;
}

StrKind derive_part_kind(StrKind parent, std::string_view piece) {
    // An Ascii parent settles the answer without a scan. Any other parent can still yield an ASCII
    // piece, such as "abc" cut from "éabc", so the bytes are checked.
    if (parent == StrKind::Ascii || bytes_are_ascii(piece)) return StrKind::Ascii;
    // Only a Wtf8 parent can pass on a lone surrogate, so pieces of a Utf8 parent skip this second
    // scan.
    if (parent == StrKind::Wtf8 && holds_surrogate(piece)) return StrKind::Wtf8;
    return StrKind::Utf8;
}

OwnedRef new_piece(StrKind parent, std::string_view piece) {
    // One ASCII character is the shared one-character str.
    if (piece.size() == 1 && uint8_t(piece[0]) < 0x80) return OwnedRef::borrow(latin1_char(uint8_t(piece[0])));
    return new_str_object(make_str_payload(piece, derive_part_kind(parent, piece)));
}

size_t find_bytes(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return 0;
    // Together with the empty-needle test above, this also keeps an empty haystack away from the
    // calls below.
    if (needle.size() > hay.size()) return std::string_view::npos;
    if (needle.size() == 1) {
        const void* p = std::memchr(hay.data(), needle[0], hay.size());
        return p ? size_t(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
    }
    // glibc's memmem is a two-way matcher: linear in the haystack.
    const void* p = memmem(hay.data(), hay.size(), needle.data(), needle.size());
    return p ? size_t(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

ReverseSearcher::ReverseSearcher(std::string_view needle) : needle_(needle) {
    // Knuth-Morris-Pratt failure links of the reversed needle.
    const size_t m = needle.size();
    // Shorter needles get no table, because find_last answers lengths 0 and 1 before it would read
    // fail_.
    if (m < 2) return;
    fail_.assign(m, 0);
    // fail_[i] is the length of the longest proper prefix of the reversed needle that also ends at
    // position i. For "abab", reversed to "baba", the links are 0, 0, 1, 2.
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k && needle[m - 1 - i] != needle[m - 1 - k]) k = fail_[k - 1];
        if (needle[m - 1 - i] == needle[m - 1 - k]) ++k;
        fail_[i] = uint32_t(k);
    }
}

size_t ReverseSearcher::find_last(std::string_view hay) const {
    const std::string_view needle = needle_;
    const size_t n = hay.size(), m = needle.size();
    if (m == 0) return n;
    if (m > n) return std::string_view::npos;
    if (m == 1) {
        const void* p = memrchr(hay.data(), needle[0], n);
        return p ? size_t(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
    }
    // The reversed needle scanned over the reversed haystack: linear.
    for (size_t i = 0, k = 0; i < n; ++i) {
        while (k && hay[n - 1 - i] != needle[m - 1 - k]) k = fail_[k - 1];
        if (hay[n - 1 - i] == needle[m - 1 - k]) ++k;
        // The needle's first byte is matched last in this direction, so the current byte is where
        // the match starts. With "ab" in "xabab", i = 0 matches the b at 4, i = 1 the a at 3, and
        // 5 - 1 - 1 = 3 is returned. Returning at once also keeps k from reaching m as an index in
        // the next round.
        if (k == m) return n - 1 - i;
    }
    return std::string_view::npos;
}

bool is_space_cp(uint32_t cp) {
    if (cp < 0x80) return is_ascii_space(uint8_t(cp));
    // Surrogates are ruled out before the table is asked.
    return !is_surrogate(cp) && ucd::is_space_char(cp);
}

}  // namespace strm

// ---- the method table --------------------------------------------------------------------

namespace {
using namespace strm;
constexpr uint32_t kM = methflags::METHOD;
constexpr uint32_t kO = kM | methflags::O;            // 0x208
constexpr uint32_t kNo = kM | methflags::NOARGS;      // 0x204
constexpr uint32_t kFast = kM | methflags::FASTCALL;  // 0x280
}  // namespace

// Each row gives the name, the body, the call flags and the signature text. There is no end
// marker, so readers must stop at kStrMethodCount. maketrans is the one STATIC row.
extern const PyMethodDef kStrMethods[] = {
    {"isascii", &m_isascii, kNo, "isascii($self, /)\n--\n\n"},
    {"__sizeof__", &m_sizeof, kNo, "__sizeof__($self, /)\n--\n\n"},
    {"lower", &m_lower, kNo, "lower($self, /)\n--\n\n"},
    {"casefold", &m_casefold, kNo, "casefold($self, /)\n--\n\n"},
    {"upper", &m_upper, kNo, "upper($self, /)\n--\n\n"},
    {"capitalize", &m_capitalize, kNo, "capitalize($self, /)\n--\n\n"},
    {"split", &m_split, kO, "split($self, args, /)\n--\n\n"},
    {"rsplit", &m_rsplit, kO, "rsplit($self, args, /)\n--\n\n"},
    {"strip", &m_strip, kFast, "strip($self, chars, /)\n--\n\n"},
    {"lstrip", &m_lstrip, kFast, "lstrip($self, chars, /)\n--\n\n"},
    {"rstrip", &m_rstrip, kFast, "rstrip($self, chars, /)\n--\n\n"},
    {"endswith", &m_endswith, kO, "endswith($self, options, /)\n--\n\n"},
    {"startswith", &m_startswith, kO, "startswith($self, options, /)\n--\n\n"},
    {"removeprefix", &m_removeprefix, kO, "removeprefix($self, prefix, /)\n--\n\n"},
    {"removesuffix", &m_removesuffix, kO, "removesuffix($self, suffix, /)\n--\n\n"},
    {"isalnum", &m_isalnum, kNo, "isalnum($self, /)\n--\n\n"},
    {"isnumeric", &m_isnumeric, kNo, "isnumeric($self, /)\n--\n\n"},
    {"isdigit", &m_isdigit, kNo, "isdigit($self, /)\n--\n\n"},
    {"isdecimal", &m_isdecimal, kNo, "isdecimal($self, /)\n--\n\n"},
    {"format", &m_format, kM | methflags::KEYWORDS | methflags::FASTCALL,
     "format($self, *args, **kwargs)\n--\n\n"},
    {"format_map", &m_format_map, kO, "format_map($self, mapping, /)\n--\n\n"},
    {"__format__", &m_dunder_format, kO, "__format__($self, format_spec, /)\n--\n\n"},
    {"title", &m_title, kNo, "title($self, /)\n--\n\n"},
    {"swapcase", &m_swapcase, kNo, "swapcase($self, /)\n--\n\n"},
    {"isalpha", &m_isalpha, kNo, "isalpha($self, /)\n--\n\n"},
    {"replace", &m_replace, kO, "replace($self, args, /)\n--\n\n"},
    {"isprintable", &m_isprintable, kNo, "isprintable($self, /)\n--\n\n"},
    {"isspace", &m_isspace, kNo, "isspace($self, /)\n--\n\n"},
    {"islower", &m_islower, kNo, "islower($self, /)\n--\n\n"},
    {"isupper", &m_isupper, kNo, "isupper($self, /)\n--\n\n"},
    {"splitlines", &m_splitlines, kO, "splitlines($self, args, /)\n--\n\n"},
    {"join", &m_join, kO, "join($self, iterable, /)\n--\n\n"},
    {"find", &m_find, kO, "find($self, args, /)\n--\n\n"},
    {"rfind", &m_rfind, kO, "rfind($self, args, /)\n--\n\n"},
    {"index", &m_index, kO, "index($self, args, /)\n--\n\n"},
    {"rindex", &m_rindex, kO, "rindex($self, args, /)\n--\n\n"},
    {"partition", &m_partition, kO, "partition($self, sep, /)\n--\n\n"},
    {"rpartition", &m_rpartition, kO, "rpartition($self, sep, /)\n--\n\n"},
    {"istitle", &m_istitle, kNo, "istitle($self, /)\n--\n\n"},
    {"count", &m_count, kO, "count($self, args, /)\n--\n\n"},
    {"zfill", &m_zfill, kO, "zfill($self, width, /)\n--\n\n"},
    {"center", &m_center, kFast, "center($self, width, fillchar, /)\n--\n\n"},
    {"ljust", &m_ljust, kFast, "ljust($self, width, fillchar, /)\n--\n\n"},
    {"rjust", &m_rjust, kFast, "rjust($self, width, fillchar, /)\n--\n\n"},
    {"expandtabs", &m_expandtabs, kO, "expandtabs($self, args, /)\n--\n\n"},
    {"isidentifier", &m_isidentifier, kNo, "isidentifier($self, /)\n--\n\n"},
    {"translate", &m_translate, kO, "translate($self, table, /)\n--\n\n"},
    {"maketrans", &m_maketrans, methflags::STATIC | methflags::FASTCALL,
     "maketrans(dict_or_str, to_str, none_str, /)\n--\n\n"},
    {"encode", &m_encode, kO, "encode($self, args, /)\n--\n\n"},
    {"__getnewargs__", &m_getnewargs, kNo, "__getnewargs__($self, /)\n--\n\n"},
    {"__str__", &m_dunder_str, kNo, "__str__($self, /)\n--\n\n"},
};
// Computed from the array, so adding or removing a row needs no second edit.
extern const uint32_t kStrMethodCount = uint32_t(std::size(kStrMethods));

}  // namespace dz
