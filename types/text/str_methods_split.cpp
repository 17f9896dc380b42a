// str methods that cut a text into pieces, trim it or build one from pieces:
// split, rsplit, strip, lstrip, rstrip, join, replace, splitlines.
#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/routines.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "types/text/format_spec.h"
#include "types/text/str_methods.h"
#include "runtime/support/memory_reserve.h"

namespace dz {
namespace strm {

namespace {

// Works on byte offsets into the receiver's text, cutting pieces out of it or sizing and writing a
// new str. Pieces are made with new_piece, which is given the kind of the source text, and are
// gathered in a vector that becomes the list. Splitting and stripping each have one helper driven
// by direction flags, and both treat ASCII text as one byte per character to avoid decoding.
// Joining and replacing work out the exact result size before writing, so an oversized result
// fails early. Offsets have to stay on character boundaries, because character lengths are read
// from first bytes.
constexpr size_t npos = std::string_view::npos;

// The code point at byte i and its length.
inline uint32_t cp_at(std::string_view s, size_t i, size_t& len) {
    // The offset must be inside the text and on the first byte of a character. Callers advance by
    // len, which keeps it there.
    len = utf8_char_len(uint8_t(s[i]));
    return decode_wtf8_char(s.data() + i);
}

CallResult<int64_t> maxsplit_of(VirtualMachine& vm, ObjectHeader* o) {
    // A missing limit becomes -1. The split loops stop at 0 and count down only positive values,
    // so a negative limit means no limit.
    if (!o) return int64_t(-1);
    return int_to_native_int(vm, o);
}

// Splits at a separator if one is given and at whitespace runs otherwise. The two modes differ on
// empty text: a separator gives a list with one empty piece, whitespace gives an empty list.
ObjResult split_common(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, bool reverse) {
    ArgBinder b(vm, a, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef sep_obj = b.pos_or_kw("sep");
    OwnedRef max_obj = b.pos_or_kw("maxsplit");
    DZ_CHECK(b.finish());
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    DZ_TRY(PyStr * sep, none_or_str(vm, sep_obj.get()));
    DZ_TRY(int64_t limit, maxsplit_of(vm, max_obj.get()));
    const StrKind kind = t->text.kind;
    const std::string_view s = t->text.view();
    std::vector<OwnedRef> out;
    if (sep) {
        std::string_view sv = sep->text.view();
        if (sv.empty()) return new_value_error(vm, "empty separator");
        // ASCII text cannot contain a separator with wider characters, and text of kind Utf8
        // cannot contain one with a lone surrogate, so the search is skipped. This relies on the
        // kind of the separator being no wider than its content requires.
        if (!reverse && ((kind == StrKind::Ascii && sep->text.kind != StrKind::Ascii) ||
                         (kind == StrKind::Utf8 && sep->text.kind == StrKind::Wtf8))) {
            out.push_back(new_piece(kind, s));
            return new_list_object(std::move(out));
        }
        if (!reverse) {
            std::string_view rest = s;
            // "a,b,c" with limit 1 gives "a" here and leaves "b,c" for the push after the loop.
            // That push also supplies the empty last piece when the text ends in a separator.
            while (limit != 0) {
                size_t k = find_bytes(rest, sv);
                if (k == npos) break;
                out.push_back(new_piece(kind, rest.substr(0, k)));
                rest.remove_prefix(k + sv.size());
                if (limit > 0) --limit;
            }
            out.push_back(new_piece(kind, rest));
        } else {
            std::string_view rest = s;
            // Built once from the separator and used for all searches of the loop.
            const ReverseSearcher searcher(sv);
            while (limit != 0) {
                size_t k = searcher.find_last(rest);
                if (k == npos) break;
                out.push_back(new_piece(kind, rest.substr(k + sv.size())));
                rest = rest.substr(0, k);
                if (limit > 0) --limit;
            }
            out.push_back(new_piece(kind, rest));
            // Pieces were found from the end backwards and are put into text order here. "a,b,c"
            // with limit 1 collects "c", then "a,b".
            std::reverse(out.begin(), out.end());
        }
        return new_list_object(std::move(out));
    }
    // Whitespace runs separate the pieces; no empty pieces.
    const bool ascii = kind == StrKind::Ascii;
    // Besides answering, this sets len to the byte length of the character tested, and the forward
    // loops step by it. The index must be below the text size.
    auto space_at = [&](size_t i, size_t& len) {
        if (ascii) {
            len = 1;
            return is_ascii_space(uint8_t(s[i]));
        }
        return is_space_cp(cp_at(s, i, len));
    };
    size_t len = 0;
    if (!reverse) {
        size_t pos = 0;
        const size_t n = s.size();
        for (;;) {
            while (pos < n && space_at(pos, len)) pos += len;
            if (pos == n) break;
            // Once the limit is used up, the remainder is kept with its trailing whitespace: " a b
            // " with limit 1 gives "a" and "b  ". The test comes after the leading run is skipped,
            // so text with only whitespace left adds no piece.
            if (limit == 0) {
                out.push_back(new_piece(kind, s.substr(pos)));
                break;
            }
            size_t j = pos;
            while (j < n && !space_at(j, len)) j += len;
            out.push_back(new_piece(kind, s.substr(pos, j - pos)));
            if (limit > 0) --limit;
            pos = j;
        }
    } else {
        size_t end = s.size();
        // Going backwards, the start of the previous character has to be searched for unless the
        // text is ASCII. p must be above 0.
        auto prev = [&](size_t p) { return ascii ? p - 1 : wtf8_prev_boundary(s.data(), uint32_t(p)); };
        for (;;) {
            while (end > 0) {
                size_t p = prev(end);
                if (!space_at(p, len)) break;
                end = p;
            }
            if (end == 0) break;
            // Mirrors the forward case: the remainder loses its trailing whitespace but keeps what
            // leads it, so "  a b " with limit 1 gives "  a" and "b".
            if (limit == 0) {
                out.push_back(new_piece(kind, s.substr(0, end)));
                break;
            }
            size_t j = end;
            while (j > 0) {
                size_t p = prev(j);
                if (space_at(p, len)) break;
                j = p;
            }
            out.push_back(new_piece(kind, s.substr(j, end - j)));
            if (limit > 0) --limit;
            end = j;
        }
        std::reverse(out.begin(), out.end());
    }
    return new_list_object(std::move(out));
}

// Membership in the characters of strip's argument (whitespace when none).
class StripSet {
public:
    // A null argument selects whitespace. An empty str does not: it leaves both containers empty,
    // so nothing is stripped.
    explicit StripSet(PyStr* chars) : whitespace_(!chars) {
        if (!chars) return;
        std::string_view c = chars->text.view();
        for (size_t i = 0; i < c.size();) {
            size_t len;
            uint32_t cp = cp_at(c, i, len);
            if (cp < 128) ascii_.set(cp);
            else other_.push_back(cp);
            i += len;
        }
    }
    bool has(uint32_t cp) const {
        if (whitespace_) return is_space_cp(cp);
        if (cp < 128) return ascii_.test(cp);
        // Characters outside ASCII are searched one after another, so the cost of a lookup grows
        // with their number. Repeats in the argument are stored again but do not change the
        // answer.
        return std::find(other_.begin(), other_.end(), cp) != other_.end();
    }

private:
    bool whitespace_;
    std::bitset<128> ascii_;
    std::vector<uint32_t> other_;
};

// Moves lo and hi towards each other over characters in the set and returns what lies between. For
// "xxaxx" and "x" they stop at 2 and 3.
ObjResult strip_common(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, bool left,
                       bool right) {
    DZ_TRY(auto p, bind_one_or_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    DZ_TRY(PyStr * chars, none_or_str(vm, p.second.get()));
    StripSet set(chars);
    const std::string_view s = t->text.view();
    const bool ascii = t->text.kind == StrKind::Ascii;
    size_t lo = 0, hi = s.size(), len = 0;
    if (left) {
        while (lo < hi) {
            // The comma expression also sets len to 1, which the step below needs in the ASCII
            // case.
            uint32_t cp = ascii ? (len = 1, uint8_t(s[lo])) : cp_at(s, lo, len);
            if (!set.has(cp)) break;
            lo += len;
        }
    }
    if (right) {
        // Stops at lo rather than 0. If the left pass consumed the whole text, both ends are equal
        // and the result is empty.
        while (hi > lo) {
            size_t q = ascii ? hi - 1 : wtf8_prev_boundary(s.data(), uint32_t(hi));
            uint32_t cp = ascii ? uint8_t(s[q]) : decode_wtf8_char(s.data() + q);
            if (!set.has(cp)) break;
            hi = q;
        }
    }
    // A one-sided strip that removed nothing returns the receiver itself, provided it is an exact
    // str. An instance of a subclass must not be returned, and the two-sided form goes through
    // new_piece even when nothing changed.
    if (!(left && right) && lo == 0 && hi == s.size() && is_exact_str(p.first.get()))
        return std::move(p.first);
    return new_piece(t->text.kind, s.substr(lo, hi - lo));
}

}  // namespace

ObjResult m_split(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return split_common(vm, a, d, false);
}
ObjResult m_rsplit(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return split_common(vm, a, d, true);
}
ObjResult m_strip(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return strip_common(vm, a, d, true, true);
}
ObjResult m_lstrip(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return strip_common(vm, a, d, true, false);
}
ObjResult m_rstrip(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return strip_common(vm, a, d, false, true);
}

// ---- join ----------------------------------------------------------------------------------

namespace {

ObjResult join_items(VirtualMachine& vm, const StrText& sep_text, std::vector<OwnedRef>& items) {
    const std::string_view sep = sep_text.view();
    // Types are checked for the whole vector first, so the loops below can use str_payload without
    // testing for null.
    for (size_t i = 0; i < items.size(); ++i) {
        if (!str_payload(items[i].get()))
            return new_type_error(vm, fmt::format("sequence item {}: expected str instance, {} found",
                                                  i, type_slot_name(items[i]->type_obj())));
    }
    if (items.empty()) return empty_str();
    if (items.size() == 1) {
        // A single exact str is handed over without copying, which moves it out of the caller's
        // vector. A subclass instance is turned into a plain str.
        if (is_exact_str(items[0].get())) return std::move(items[0]);
        const StrText& t = str_payload(items[0].get())->text;
        return new_str_object(make_str_payload(t.view(), t.kind));
    }
    // The result is sized first and written once into its final storage; its
    // kind is the widest kind of its parts (two lone surrogates meeting at a
    // seam stay two code points).
    uint64_t total = uint64_t(sep.size()) * (items.size() - 1);
    StrKind kind = sep_text.kind;
    for (const OwnedRef& it : items) {
        const StrText& t = str_payload(it.get())->text;
        total += t.len;
        // Taking the maximum works only while the values of StrKind are ordered from narrowest to
        // widest.
        kind = std::max(kind, t.kind);
    }
    // The sum is kept in 64 bits and compared with the limit before it is narrowed to size_t.
    if (total > kMaxStrBytes) return new_memory_error(vm);
    if (total == 0) return empty_str();
    PyStr out;
    if (!start_str_payload(out, size_t(total))) return new_memory_error(vm);
    char* p = out.text.mutable_data();
    // Must write the same parts that were summed above, because p is not checked against the end
    // of the storage.
    for (size_t i = 0; i < items.size(); ++i) {
        if (i && !sep.empty()) {
            std::memcpy(p, sep.data(), sep.size());
            p += sep.size();
        }
        const StrText& t = str_payload(items[i].get())->text;
        if (t.len) std::memcpy(p, t.data(), t.len);
        p += t.len;
    }
    finish_str_payload(out, kind);
    return new_str_object(std::move(out));
}

}  // namespace

// Collects the items into a vector by the most direct way the source allows, then leaves sizing
// and writing to join_items. Sources that offer neither a direct read nor a snapshot are iterated.
ObjResult m_join(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    ObjectHeader* src = p.second.get();
    std::vector<OwnedRef> items;
    // Exact lists and tuples are read directly; subclasses may iterate otherwise.
    if (src->type_obj() == vm.ctx->tuple_type) {
        size_t n = tuple_len(src);
        items.reserve(n);
        for (size_t i = 0; i < n; ++i) items.push_back(OwnedRef::borrow(tuple_item(src, i)));
        return join_items(vm, t->text, items);
    }
    if (PyList* l = payload_of<PyList>(src); l && src->type_obj() == vm.ctx->list_type) {
        items = list_snapshot(*l);
        return join_items(vm, t->text, items);
    }
    // Dicts, sets, their views and deques: one copy under the container's lock.
    if (snapshot_iteration(vm, src, items)) return join_items(vm, t->text, items);
    PyType* cls = type_of(src);
    // Tested up front so that an object that cannot be iterated gets the message of join. Errors
    // raised by a real iterator still pass through unchanged.
    if (!slot_get(cls->slots.tp_iter) && !slot_get(cls->slots.as_sequence.sq_item))
        return new_type_error(vm, "can only join an iterable");
    DZ_TRY(OwnedRef it, get_iter(vm, src));
    DZ_TRY(int64_t hint, object_length_hint(vm, it.get()));
    // The hint comes from the iterator and may be far too large, so it reserves at most 65536
    // places. The vector still grows beyond that if needed.
    if (hint > 0) items.reserve(size_t(std::min<int64_t>(hint, 1 << 16)));
    for (;;) {
        DZ_TRY(OwnedRef v, iter_next(vm, it.get()));
        if (!v) break;
        // Checked as the items arrive, so a wrong one stops the iteration at once instead of after
        // the source is exhausted. The vector's size is the index of the current item.
        if (!str_payload(v.get()))
            return new_type_error(vm, fmt::format("sequence item {}: expected str instance, {} found",
                                                  items.size(), type_slot_name(v->type_obj())));
        items.push_back(std::move(v));
    }
    return join_items(vm, t->text, items);
}

// ---- replace -------------------------------------------------------------------------------

ObjResult m_replace(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 3, 4);
    OwnedRef self = b.required();
    OwnedRef old_obj = b.required();
    OwnedRef new_obj = b.required();
    OwnedRef count_obj = b.pos_or_kw("count");
    DZ_CHECK(b.finish());
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    DZ_TRY(PyStr * po, take_str(vm, old_obj.get()));
    DZ_TRY(PyStr * pn, take_str(vm, new_obj.get()));
    int64_t count = -1;
    if (count_obj) {
        DZ_TRY(count, int_to_native_int(vm, count_obj.get()));
    }
    const std::string_view s = t->text.view(), o = po->text.view(), n = pn->text.view();
    if (count == 0) return new_str_object(make_str_payload(s, t->text.kind));
    // Empty text has a single place where an empty old string matches, so the result is the new
    // string. The limit cannot be 0 any more at this point.
    if (s.empty()) return o.empty() ? str_from_wtf8_kind(n, pn->text.kind) : empty_str();
    // The replacements are counted first, so that a result beyond the
    // largest str fails before anything is written and the output is
    // allocated once at its exact size.
    uint64_t k_total = 0;
    if (o.empty()) {
        // An empty old string matches before each character and at the end: "ab" has 3 places, and
        // inserting "-" gives "-a-b-".
        uint64_t slots = uint64_t(text_char_len(t->text)) + 1;
        k_total = count < 0 ? slots : std::min<uint64_t>(slots, uint64_t(count));
    } else {
        for (std::string_view rest = s; count < 0 || k_total < uint64_t(count); ++k_total) {
            size_t k = find_bytes(rest, o);
            if (k == npos) break;
            rest.remove_prefix(k + o.size());
        }
    }
    if (k_total == 0) return str_from_wtf8_kind(s, t->text.kind);
    // Matches do not overlap, so the bytes taken out never exceed s.size(). Replacing "X" with
    // "yy" in "aXbX" gives 4 + 2 * 2 - 2 * 1 = 6.
    const uint64_t total = s.size() + k_total * n.size() - k_total * o.size();
    FormatBuffer out;
    if (k_total > kMaxStrBytes || total > kMaxStrBytes || !out.reserve_more(total))
        return format_buffer_memory_error(vm);
    bool ok = true;
    int64_t done = 0;
    // Writing repeats the walk of the counting pass under the same limit, so both must change
    // together or the reserved size no longer fits. An empty old string needs a loop of its own,
    // as searching for it would not advance.
    if (o.empty()) {
        for (size_t i = 0; ok && i < s.size();) {
            if (count < 0 || done < count) {
                ok = out.append(n);
                ++done;
            }
            size_t len = utf8_char_len(uint8_t(s[i]));
            ok = ok && out.append(s.substr(i, len));
            i += len;
        }
        // The place after the last character is filled only if the limit leaves one over: "ab"
        // with "-" and count 2 gives "-a-b".
        if (count < 0 || done < count) ok = ok && out.append(n);
    } else {
        std::string_view rest = s;
        while (ok && (count < 0 || done < count)) {
            size_t k = find_bytes(rest, o);
            if (k == npos) break;
            ok = out.append(rest.substr(0, k)) && out.append(n);
            rest.remove_prefix(k + o.size());
            ++done;
        }
        // Adds what follows the last replaced match, including later matches that the limit left
        // alone.
        ok = ok && out.append(rest);
    }
    if (!ok) return format_buffer_memory_error(vm);
    return out.take_str();
}

// ---- splitlines ----------------------------------------------------------------------------

ObjResult m_splitlines(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(SelfAndOption arg, bind_self_and_option(vm, a, d, "keepends"));
    PyStr* t = arg.text;
    bool keepends = false;
    if (arg.option) {
        DZ_TRY(keepends, arg_to_bool(vm, arg.option.get()));
    }
    const std::string_view s = t->text.view();
    const StrKind kind = t->text.kind;
    std::vector<OwnedRef> out;
    size_t p = 0;
    for (size_t c = 0; c < s.size();) {
        size_t len;
        uint32_t cp = cp_at(s, c, len);
        size_t f = 0;
        // A carriage return followed by a line feed counts as one line end of 2 bytes, so "a\r\nb"
        // gives two lines and no empty one between them. The size test keeps the look ahead inside
        // the text.
        if (cp == '\r') f = (c + 1 < s.size() && s[c + 1] == '\n') ? 2 : 1;
        else if ((cp >= 0x0A && cp <= 0x0C) || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 ||
                 cp == 0x2028 || cp == 0x2029)
            f = len;
        if (!f) {
            c += len;
            continue;
        }
        // Two line ends in a row give an empty piece, as p then equals c. With keepends the piece
        // also covers the f bytes of the line end.
        out.push_back(new_piece(kind, s.substr(p, (keepends ? c + f : c) - p)));
        p = c + f;
        c = p;
    }
    // Text after the last line end forms a final line. If the text stops right at a line end,
    // nothing is added, so "a\n" gives one line and empty text gives none.
    if (p < s.size()) out.push_back(new_piece(kind, s.substr(p)));
    return new_list_object(std::move(out));
}

}  // namespace strm
}  // namespace dz
