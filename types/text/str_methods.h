// Shared pieces of the named methods of str (str_methods*.cpp): receiver and
// argument conversion, kinds of result pieces, the byte searches, and the
// method bodies the one method table lists.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"
#include "types/text/str.h"

namespace dz {

struct PyMethodDef;

namespace strm {

// The str payload of a receiver or argument, or the downcast TypeError
// naming str.
CallResult<PyStr*> take_str(VirtualMachine& vm, ObjectHeader* o);
// None (or absent) gives null; a str its payload; anything else the downcast
// TypeError naming str.
CallResult<PyStr*> none_or_str(VirtualMachine& vm, ObjectHeader* o);
// The value of an int instance clamped to the signed 32-bit range (never
// OverflowError); the downcast TypeError naming int for anything else.
CallResult<int64_t> saturating_index(VirtualMachine& vm, ObjectHeader* o);
// The receiver (a str) and one optional argument given by position or as
// the keyword `name` (null when absent).
struct SelfAndOption {
    OwnedRef self;
    PyStr* text = nullptr;
    OwnedRef option;
};
CallResult<SelfAndOption> bind_self_and_option(VirtualMachine& vm, FuncArgs& a,
                                               const CallDescription& d, std::string_view name);

// The kind of a piece cut out of a text of kind `parent`.
StrKind derive_part_kind(StrKind parent, std::string_view piece);
// A new exact str holding a piece of a parent text (the shared str for one
// ASCII character).
OwnedRef new_piece(StrKind parent, std::string_view piece);
ObjectHeader* bool_value(VirtualMachine& vm, bool b);

// Byte searches, linear in the haystack: offset of the first / last
// occurrence, or npos. An empty needle matches at 0 / at the end.
size_t find_bytes(std::string_view hay, std::string_view needle);
// The search from the right, prepared once for a needle (which it
// borrows) and reusable over several haystacks.
class ReverseSearcher {
public:
    explicit ReverseSearcher(std::string_view needle);
    size_t find_last(std::string_view hay) const;

private:
    std::string_view needle_;
    std::vector<uint32_t> fail_;
};
inline size_t rfind_bytes(std::string_view hay, std::string_view needle) {
    return ReverseSearcher(needle).find_last(hay);
}

// Whitespace as split, strip and isspace see it.
bool is_space_cp(uint32_t cp);
inline bool is_ascii_space(uint8_t b) {
    return b == ' ' || (b >= 9 && b <= 13) || (b >= 0x1C && b <= 0x1F);
}

}  // namespace strm

// Method bodies, grouped by file.
#define DZ_STR_METHOD(name) ObjResult name(VirtualMachine& vm, FuncArgs& a, const CallDescription& d)
namespace strm {
// str_methods_search.cpp
DZ_STR_METHOD(m_find);
DZ_STR_METHOD(m_rfind);
DZ_STR_METHOD(m_index);
DZ_STR_METHOD(m_rindex);
DZ_STR_METHOD(m_count);
DZ_STR_METHOD(m_partition);
DZ_STR_METHOD(m_rpartition);
DZ_STR_METHOD(m_startswith);
DZ_STR_METHOD(m_endswith);
DZ_STR_METHOD(m_removeprefix);
DZ_STR_METHOD(m_removesuffix);
// str_methods_split.cpp
DZ_STR_METHOD(m_split);
DZ_STR_METHOD(m_rsplit);
DZ_STR_METHOD(m_strip);
DZ_STR_METHOD(m_lstrip);
DZ_STR_METHOD(m_rstrip);
DZ_STR_METHOD(m_join);
DZ_STR_METHOD(m_replace);
DZ_STR_METHOD(m_splitlines);
// str_methods_case.cpp
DZ_STR_METHOD(m_upper);
DZ_STR_METHOD(m_lower);
DZ_STR_METHOD(m_casefold);
DZ_STR_METHOD(m_capitalize);
DZ_STR_METHOD(m_swapcase);
DZ_STR_METHOD(m_title);
DZ_STR_METHOD(m_isidentifier);
DZ_STR_METHOD(m_istitle);
DZ_STR_METHOD(m_isupper);
DZ_STR_METHOD(m_islower);
DZ_STR_METHOD(m_isspace);
DZ_STR_METHOD(m_isprintable);
DZ_STR_METHOD(m_isalpha);
DZ_STR_METHOD(m_isdecimal);
DZ_STR_METHOD(m_isdigit);
DZ_STR_METHOD(m_isnumeric);
DZ_STR_METHOD(m_isalnum);
DZ_STR_METHOD(m_isascii);
DZ_STR_METHOD(m_sizeof);
// str_methods_pad.cpp
DZ_STR_METHOD(m_rjust);
DZ_STR_METHOD(m_ljust);
DZ_STR_METHOD(m_center);
DZ_STR_METHOD(m_zfill);
DZ_STR_METHOD(m_expandtabs);
DZ_STR_METHOD(m_encode);
DZ_STR_METHOD(m_maketrans);
DZ_STR_METHOD(m_translate);
DZ_STR_METHOD(m_dunder_str);
DZ_STR_METHOD(m_getnewargs);
DZ_STR_METHOD(m_dunder_format);
// str_format_method.cpp
DZ_STR_METHOD(m_format);
DZ_STR_METHOD(m_format_map);
}  // namespace strm
#undef DZ_STR_METHOD

extern const PyMethodDef kStrMethods[];
extern const uint32_t kStrMethodCount;

}  // namespace dz
