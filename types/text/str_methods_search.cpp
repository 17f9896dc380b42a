// str methods that look for a substring or test a prefix or suffix: find,
// rfind, index, rindex, count, partition, rpartition, startswith, endswith,
// removeprefix, removesuffix. They search the WTF-8 bytes: character
// positions become byte offsets once per call and back once per result.
#include <fmt/format.h>

#include <optional>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/text/str_methods.h"

namespace dz {
namespace strm {

namespace {

// Searches run on raw bytes, and their results are turned into character indices, booleans, counts
// or pieces of the text. The methods with optional bounds resolve them into a Window, a byte range
// of the receiver plus its character bounds; partitioning and affix removal take the whole text.
// Byte search is enough because in WTF-8 a character's first byte cannot be mistaken for a later
// one, so a match starts on a character boundary. The public methods merely choose a direction or
// an error style for a shared helper, except counting, which has its own loop. Windows and payload
// pointers refer to the receiver, so its reference must be held while they are used.
constexpr size_t npos = std::string_view::npos;

// An optional start or end: absent and None give none.
CallResult<std::optional<int64_t>> optional_index(VirtualMachine& vm, ObjectHeader* o) {
    if (!o || o == vm.ctx->none_value) return std::optional<int64_t>();
    DZ_TRY(int64_t v, saturating_index(vm, o));
    return std::optional<int64_t>(v);
}

struct Window {
    // Has to be tested before bytes is used. An inverted range leaves bytes as an empty view, in
    // which an empty needle would still be found.
    bool empty = false;   // start > end: nothing can match
    uint32_t offset = 0;  // byte offset of the window in the receiver
    std::string_view bytes;
    int64_t start = 0, end = 0;  // character indices
};

// Resolves start and end against the text the way slices do, except that a
// start beyond the end is kept (so it can exceed end).
Window window_of(const StrText& t, std::optional<int64_t> start, std::optional<int64_t> end) {
    const int64_t n = text_char_len(t);
    Window w;
    w.end = end ? *end : n;
    if (w.end > n) w.end = n;
    // A negative index counts from the end and stops at 0: with 5 characters, -1 becomes 4 and -9
    // becomes 0.
    if (w.end < 0) w.end = std::max<int64_t>(w.end + n, 0);
    w.start = start ? *start : 0;
    if (w.start < 0) w.start = std::max<int64_t>(w.start + n, 0);
    // With 5 characters, start 5 is still a valid window of no characters, where an empty needle
    // matches, but start 7 is kept as 7, exceeds the end of 5 and matches nothing.
    if (w.start > w.end) {
        w.empty = true;
        return w;
    }
    // Both indices now lie between 0 and the text length with start not above end, so the casts
    // lose nothing and hi - lo cannot wrap.
    auto [lo, hi] = char_range_to_bytes(t, uint32_t(w.start), uint32_t(w.end));
    w.offset = lo;
    w.bytes = t.view().substr(lo, hi - lo);
    return w;
}

// The two references keep alive the objects that text, needle and the window's view point into, so
// these fields have to travel together.
struct SearchArgs {
    OwnedRef self, sub;
    PyStr* text = nullptr;
    PyStr* needle = nullptr;
    Window w;
};

// receiver, sub[, start[, end]]: positional only.
CallResult<SearchArgs> bind_search_args(VirtualMachine& vm, FuncArgs& a,
                                        const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 4);
    SearchArgs s;
    s.self = b.required();
    s.sub = b.required();
    OwnedRef start = b.optional();
    OwnedRef end = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(s.text, take_str(vm, s.self.get()));
    DZ_TRY(s.needle, take_str(vm, s.sub.get()));
    DZ_TRY(std::optional<int64_t> st, optional_index(vm, start.get()));
    DZ_TRY(std::optional<int64_t> en, optional_index(vm, end.get()));
    s.w = window_of(s.text->text, st, en);
    return s;
}

// The character index of the first (or last) occurrence, or -1.
int64_t search(const SearchArgs& s, bool reverse) {
    if (s.w.empty) return -1;
    std::string_view needle = s.needle->text.view();
    size_t k = reverse ? rfind_bytes(s.w.bytes, needle) : find_bytes(s.w.bytes, needle);
    if (k == npos) return -1;
    // The match position is relative to the window, so its offset is added before converting
    // against the whole text. Looking for "b" in "éab" from character 1 gives offset 2 and k = 1,
    // thus byte 3, which is character 2.
    return byte_to_char_index(s.text->text, uint32_t(s.w.offset + k));
}

ObjResult find_common(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, bool reverse,
                      bool raise) {
    DZ_TRY(SearchArgs s, bind_search_args(vm, a, d));
    int64_t i = search(s, reverse);
    // This is the whole difference between the two families: index and rindex raise where find and
    // rfind return -1.
    if (i < 0 && raise) return new_value_error(vm, "substring not found");
    return int_from_i64(i);
}

// Cuts the text at one occurrence of the separator into three parts. "a=b=c" with "=" gives "a",
// "=", "b=c" going forward and "a=b", "=", "c" in reverse.
ObjResult partition_common(VirtualMachine& vm, FuncArgs& a, const CallDescription& d,
                           bool reverse) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    DZ_TRY(PyStr * sep, take_str(vm, p.second.get()));
    std::string_view text = t->text.view(), sv = sep->text.view();
    if (sv.empty()) return new_value_error(vm, "empty separator");
    size_t k = reverse ? rfind_bytes(text, sv) : find_bytes(text, sv);
    std::vector<OwnedRef> items;
    items.reserve(3);
    if (k == npos) {
        OwnedRef whole = new_str_object(make_str_payload(text, t->text.kind));
        // Without a match the whole text stays on the side where the search ended: last for the
        // reverse form, first otherwise.
        if (reverse) {
            items.push_back(empty_str());
            items.push_back(empty_str());
            items.push_back(std::move(whole));
        } else {
            items.push_back(std::move(whole));
            items.push_back(empty_str());
            items.push_back(empty_str());
        }
    } else {
        items.push_back(new_piece(t->text.kind, text.substr(0, k)));
        // The separator object itself becomes the middle item. Its reference moves into items and
        // keeps it alive; only the length of sv is needed after that.
        items.push_back(std::move(p.second));
        items.push_back(new_piece(t->text.kind, text.substr(k + sv.size())));
    }
    return new_tuple_from_vec(std::move(items));
}

ObjResult affix_common(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, bool suffix) {
    ArgBinder b(vm, a, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef cand = b.required();
    OwnedRef start = b.optional();
    OwnedRef end = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    DZ_TRY(std::optional<int64_t> st, optional_index(vm, start.get()));
    DZ_TRY(std::optional<int64_t> en, optional_index(vm, end.get()));
    std::string_view window = t->text.view();
    if (st || en) {
        Window w = window_of(t->text, st, en);
        // Returning here keeps an empty candidate from matching when start lies beyond the end:
        // "abc".startswith("", 4) is false.
        if (w.empty) return OwnedRef::borrow(vm.ctx->false_value);
        window = w.bytes;
    }
    auto matches = [&](std::string_view c) {
        // Without this test the subtraction for a suffix would wrap when the candidate is longer
        // than the window.
        if (c.size() > window.size()) return false;
        return suffix ? window.substr(window.size() - c.size()) == c : window.substr(0, c.size()) == c;
    };
    ObjectHeader* c = cand.get();
    if (PyStr* ps = str_payload(c)) return OwnedRef::borrow(bool_value(vm, matches(ps->text.view())));
    if (is_tuple(c)) {
        // Items are checked as they are reached, so a match ends the loop before a later item that
        // is not a str can raise.
        for (size_t i = 0; i < tuple_len(c); ++i) {
            DZ_TRY(PyStr * e, take_str(vm, tuple_item(c, i)));
            if (matches(e->text.view())) return OwnedRef::borrow(vm.ctx->true_value);
        }
        return OwnedRef::borrow(vm.ctx->false_value);
    }
    return new_type_error(vm, fmt::format("{} first arg must be str or a tuple of str, not {}",
                                          suffix ? "endswith" : "startswith",
                                          type_slot_name(c->type_obj())));
}

// Removes the affix at most once: "aaab" without the prefix "a" is "aab". When it does not match,
// the text goes to new_piece at full length.
ObjResult remove_affix(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, bool suffix) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    DZ_TRY(PyStr * x, take_str(vm, p.second.get()));
    std::string_view text = t->text.view(), cut = x->text.view();
    if (cut.size() <= text.size()) {
        if (!suffix && text.substr(0, cut.size()) == cut) text.remove_prefix(cut.size());
        else if (suffix && text.substr(text.size() - cut.size()) == cut) text.remove_suffix(cut.size());
    }
    return new_piece(t->text.kind, text);
}

}  // namespace

ObjResult m_find(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return find_common(vm, a, d, false, false);
}
ObjResult m_rfind(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return find_common(vm, a, d, true, false);
}
ObjResult m_index(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return find_common(vm, a, d, false, true);
}
ObjResult m_rindex(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return find_common(vm, a, d, true, true);
}

ObjResult m_count(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(SearchArgs s, bind_search_args(vm, a, d));
    if (s.w.empty) return int_from_i64(0);
    std::string_view needle = s.needle->text.view();
    // An empty needle fits before each character and once at the end, so 3 characters give 4. It
    // needs its own answer because the loop below would not advance past it.
    if (needle.empty()) return int_from_i64(s.w.end - s.w.start + 1);
    int64_t count = 0;
    std::string_view rest = s.w.bytes;
    for (;;) {
        size_t k = find_bytes(rest, needle);
        if (k == npos) break;
        ++count;
        // Continues after the whole match, so overlapping matches are not counted: "aa" occurs
        // twice in "aaaa".
        rest.remove_prefix(k + needle.size());
    }
    return int_from_i64(count);
}

ObjResult m_partition(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return partition_common(vm, a, d, false);
}
ObjResult m_rpartition(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return partition_common(vm, a, d, true);
}
ObjResult m_startswith(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return affix_common(vm, a, d, false);
}
ObjResult m_endswith(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return affix_common(vm, a, d, true);
}
ObjResult m_removeprefix(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return remove_affix(vm, a, d, false);
}
ObjResult m_removesuffix(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return remove_affix(vm, a, d, true);
}

}  // namespace strm
}  // namespace dz
