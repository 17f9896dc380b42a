// The native slots of str and str_iterator.
#include "types/text/str_slots.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/text/percent.h"
#include "types/text/repr.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "types/containers/position_iter.h"
#include "types/containers/seq_common.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "types/text/str_methods.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

namespace {


// The pointer comes back without a reference of its own; pystr_richcompare wraps it in
// OwnedRef::borrow before returning it.
inline ObjectHeader* bool_obj(VirtualMachine& vm, bool b) {
    return b ? vm.ctx->true_value : vm.ctx->false_value;
}

inline std::string class_name_of(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// A new exact str from bytes whose kind must be detected.
OwnedRef fresh_str(std::string_view bytes) {
    return new_str_object(make_str_payload(bytes, detect_str_kind(bytes)));
}

}  // namespace

// ---- sequence helpers ------------------------------------------------------------

CallResult<int64_t> check_repeat_count(VirtualMachine& vm, int64_t length, int64_t count) {
    // Negative counts collapse to zero, as Python's repetition wants, and zero is kept out of the
    // division below.
    if (count <= 0) return int64_t(0);
    // Dividing the limit instead of multiplying keeps the test itself from overflowing: length *
    // count fits exactly when length is at most kSeqIndexMax / count rounded down.
    if (length <= kSeqIndexMax / count) return count;
    return new_overflow_error(vm, "repeated value are too long");
}

// Repeats raw bytes without looking at their encoding, so the caller has to supply the kind of the
// result. Zero and negative counts give an empty string.
CallResult<std::string> repeat_bytes(VirtualMachine& vm, std::string_view bytes, int64_t count) {
    DZ_TRY(int64_t n, check_repeat_count(vm, int64_t(bytes.size()), count));
    // check_repeat_count has already refused lengths above kSeqIndexMax / n, so what is caught
    // here is the equal case, reported as a memory error. The n > 1 test also keeps a zero count
    // from dividing.
    if (n > 1 && int64_t(bytes.size()) >= kSeqIndexMax / n) return new_memory_error(vm);
    std::string out;
    size_t total = bytes.size() * size_t(n);
    try {
        out.reserve(total);  // no reallocation below: the doubling appends read `out` itself
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    if (bytes.size() == 1) {
        // A single byte is a plain fill; a total of 0 leaves the string empty.
        out.assign(total, bytes[0]);
        return out;
    }
    // Doubling copies: log(n) appends.
    if (total) {
        // Three bytes repeated five times make a total of 15: `out` grows to 3, 6 and 12, and the
        // last append adds the missing 3.
        out.append(bytes);
        while (out.size() * 2 <= total) out.append(out.data(), out.size());
        // What is missing is shorter than `out` and a whole number of repeats, so a prefix of
        // `out` completes it. It may be zero bytes.
        out.append(out.data(), total - out.size());
    }
    return out;
}

// ---- str slots ---------------------------------------------------------------------

CallResult<int64_t> pystr_hash(VirtualMachine& vm, ObjectHeader* s) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__hash__");
    return pystr_hash_value(*p);
}

// Works on the stored WTF-8 bytes without decoding. A left operand that is no str is an error,
// while a right one yields NotImplemented, so the interpreter can try the other operand's method.
ObjResult pystr_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) {
    PyStr* pa = str_payload(a);
    if (!pa) return unexpected_payload_error(vm, compare_dunder(op));
    // Identity settles equality alone. An ordering of an object with itself goes on to the byte
    // comparison, where c is 0 and just <= and >= hold.
    if (a == b) {
        if (op == PyComparisonOp::Equal) return OwnedRef::borrow(vm.ctx->true_value);
        if (op == PyComparisonOp::NotEqual) return OwnedRef::borrow(vm.ctx->false_value);
    }
    PyStr* pb = str_payload(b);
    if (!pb) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    std::string_view x = pa->text.view(), y = pb->text.view();
    bool r;
    switch (op) {
        case PyComparisonOp::Equal:
            // The sizes are compared first, so memcmp cannot run past the shorter text.
            r = x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
            break;
        case PyComparisonOp::NotEqual:
            r = !(x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0);
            break;
        default: {
            // string_view compares as unsigned char (char_traits<char>::compare
            // is memcmp), which for WTF-8 is code-point order.
            int c = x.compare(y);
            // Equal and NotEqual were handled above, which leaves >= for the last arm.
            r = op == PyComparisonOp::Less             ? c < 0
                : op == PyComparisonOp::LessOrEqual    ? c <= 0
                : op == PyComparisonOp::Greater        ? c > 0
                                                       : c >= 0;
        }
    }
    return OwnedRef::borrow(bool_obj(vm, r));
}

CallResult<std::string> str_repr_text(VirtualMachine& vm, std::string_view wtf8) {
    ReprLayout l = text_repr_layout(wtf8);
    if (!l.ok()) return new_overflow_error(vm, "string is too long to generate repr");
    std::string out;
    try {
        // Growing `out` can throw; the exception is turned into a Python memory error here, so it
        // does not travel through the slot's callers.
        push_text_repr(l, wtf8, out);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    return out;
}

ObjResult pystr_repr(VirtualMachine& vm, ObjectHeader* s) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    DZ_TRY(std::string text, str_repr_text(vm, p->text.view()));
    // Quotes and escapes can make the repr longer than its source, so it goes through the
    // constructor that tests the length against kMaxStrBytes.
    return str_object_from_wtf8_checked(vm, text);
}

CallResult<int64_t> pystr_len(VirtualMachine& vm, ObjectHeader* s) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__len__");
    // Python's length counts characters, not the bytes held in text.len.
    return int64_t(text_char_len(p->text));
}

// Both arguments must be str objects, since their payloads are used without a null test; pystr_add
// checks that before calling.
ObjResult concat_str(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    const StrText& x = str_payload(a)->text;
    const StrText& y = str_payload(b)->text;
    // With one side empty the other exact str is the sum itself.
    if (y.len == 0 && a->type_obj() == vm.ctx->str_type) return OwnedRef::borrow(a);
    // A subclass instance is not handed back as the sum, because the result has to be an exact
    // str. It is copied below instead, where one side may therefore still be empty.
    if (x.len == 0 && b->type_obj() == vm.ctx->str_type) return OwnedRef::borrow(b);
    // Added as size_t, so the limit check sees the true sum.
    size_t n = size_t(x.len) + y.len;
    if (n > kMaxStrBytes) return new_memory_error(vm);
    PyStr out;
    if (!start_str_payload(out, n)) return new_memory_error(vm);
    // The buffer belongs to `out`, so it must be filled before the payload is moved into its
    // object.
    char* buf = out.text.mutable_data();
    if (x.len) std::memcpy(buf, x.data(), x.len);
    if (y.len) std::memcpy(buf + x.len, y.data(), y.len);
    // Taking the larger kind depends on StrKind being ordered Ascii, Utf8, Wtf8: an Ascii and a
    // Utf8 side give Utf8, and one side with lone surrogates makes the whole Wtf8.
    finish_str_payload(out, std::max(x.kind, y.kind));
    return new_str_object(std::move(out));
}

ObjResult pystr_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    PyStr* pa = str_payload(a);
    PyStr* pb = str_payload(b);
    if (!pa || !pb) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    return concat_str(vm, a, b);
}

// Unlike pystr_add, this slot ends in a result or an error. For a right operand that is no str it
// tries that operand's __radd__ itself before raising the type error.
ObjResult pystr_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    if (str_payload(b)) return pystr_add(vm, a, b);
    ObjectHeader* cls = b->type_obj();
    static ObjectHeader* const k_radd = intern_str("__radd__");  // immortal
    // The method is looked up on the class, not the instance, so it is still unbound. If it has a
    // descriptor getter, that binds it to `b`; otherwise it is called as found, with `a` as the
    // one argument.
    OwnedRef radd = type_lookup(cls, k_radd);
    if (radd) {
        OwnedRef bound;
        DescrGetFunc get = slot_get(type_of(radd.get())->slots.tp_descr_get);
        if (get) {
            DZ_TRY(bound, get(vm, radd.get(), b, cls));
        } else {
            bound = std::move(radd);
        }
        DZ_TRY(OwnedRef r, call_one_arg(vm, bound.get(), a));
        // NotImplemented means that __radd__ declined, which ends in the same type error as having
        // no __radd__.
        if (r.get() != vm.ctx->not_implemented_value) return r;
    }
    return new_type_error(
        vm, fmt::format("can only concatenate str (not \"{}\") to str", class_name_of(b)));
}

ObjResult pystr_repeat(VirtualMachine& vm, ObjectHeader* s, int64_t count) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__mul__");
    // The shortcuts that return `s` itself need an exact str; a subclass instance is copied even
    // for a count of 1.
    bool exact = is_exact_str(s);
    if (exact && count == 0) return empty_str();
    if (exact && (count == 1 || p->text.len == 0)) return OwnedRef::borrow(s);
    DZ_TRY(std::string bytes, repeat_bytes(vm, p->text.view(), count));
    // An empty result is Ascii whatever the source was, for instance after a negative count.
    // Otherwise the repeats hold the same characters as the source, so its kind carries over
    // without a scan.
    StrKind kind = bytes.empty() ? StrKind::Ascii : p->text.kind;
    return new_str_object(make_str_payload(bytes, kind));
}

ObjResult pystr_item(VirtualMachine& vm, ObjectHeader* s, int64_t i) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    DZ_TRY(uint32_t cp, nth_char(vm, *p, i));
    // Code points below 256 come from the one-character cache once it is filled, so indexing such
    // text allocates no str.
    return str_from_code_point(cp);
}

namespace {

// First occurrence test for short haystacks: a rolling sum of bytes weighted
// by powers of two, confirmed by comparison.
bool contains_rolling(std::string_view hay, std::string_view needle) {
    // Needs 1 <= m <= hay.size(), which bytes_contain ensures: the first loop reads m bytes of
    // both texts.
    size_t m = needle.size();
    uint32_t hn = 0, hw = 0, top = 1;
    for (size_t i = 0; i < m; ++i) {
        hn = hn * 2 + uint8_t(needle[i]);
        hw = hw * 2 + uint8_t(hay[i]);
        // Ends as 2^(m-1), the weight of the window's first byte. Beyond 32 bytes it wraps to 0,
        // which still agrees with the sums, since these are kept modulo 2^32 too.
        if (i) top *= 2;
    }
    for (size_t i = 0;; ++i) {
        // Equal sums do not prove equal bytes: "ad" and "bb" both give 294. Hence the memcmp.
        if (hw == hn && std::memcmp(hay.data() + i, needle.data(), m) == 0) return true;
        // Tested before the roll, which reads hay[i + m].
        if (i + m >= hay.size()) return false;
        // Drops the first byte, doubles the rest and adds the next byte. In "abc" with m = 2 the
        // sum of "ab" is 292, and (292 - 97 * 2) * 2 + 99 = 295 is the sum of "bc".
        hw = (hw - uint8_t(hay[i]) * top) * 2 + uint8_t(hay[i + m]);
    }
}

}  // namespace

bool bytes_contain(std::string_view hay, std::string_view needle) {
    // These two tests must come before contains_rolling, which relies on a non-empty needle no
    // longer than the haystack.
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    if (hay.size() <= 63) return contains_rolling(hay, needle);
    // glibc's memmem is a two-way matcher: linear in the haystack.
    return memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

CallResult<bool> pystr_contains(VirtualMachine& vm, ObjectHeader* s, ObjectHeader* item) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__contains__");
    PyStr* q = str_payload(item);
    if (!q)
        return new_type_error(vm, fmt::format("'in <string>' requires string as left operand, not {}",
                                              class_name_of(item)));
    // A byte search suffices for characters: lead and continuation bytes differ in WTF-8, so a
    // match cannot begin in the middle of a character.
    return bytes_contain(p->text.view(), q->text.view());
}

ObjResult pystr_subscript(VirtualMachine& vm, ObjectHeader* s, ObjectHeader* key) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    DZ_TRY(SeqKey k, subscript_key(vm, key));
    if (k.kind == SeqKey::Kind::NotAnIndex)
        return new_type_error(
            vm, fmt::format("string indices must be integers, not '{}'", class_name_of(key)));
    if (k.kind == SeqKey::Kind::Index) return pystr_item(vm, s, k.index);
    // The slice bounds are passed on as written; str_get_slice fits them to the length.
    return str_get_slice(vm, s, k.start, k.stop, k.step);
}

// Bounds count characters while the text is stored in bytes. Steps of 1 and -1 convert one
// contiguous range, ASCII text with other steps is indexed directly, and the rest is looked up
// character by character. The result is an exact str even for a subclass instance.
ObjResult str_get_slice(VirtualMachine& vm, ObjectHeader* s, int64_t start, int64_t stop,
                        int64_t step) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    const StrText& t = p->text;
    SliceIndices r = slice_adjust_indices(start, stop, step, text_char_len(t));
    if (r.count == 0) return new_str_object(PyStr());
    const char* b = t.data();
    std::string out;
    if (r.step == 1 || r.step == -1) {
        // The same range serves both directions; a step of -1 just copies it backwards.
        auto [lo, hi] = char_range_to_bytes(t, uint32_t(r.lo), uint32_t(r.hi));
        if (r.step == 1) {
            // Part of an ASCII text is ASCII, but part of a wider text may be narrower than the
            // whole, so its kind is detected again: "é1"[1:] is plain ASCII.
            PyStr sub = make_str_payload(std::string_view(b + lo, hi - lo),
                                         t.kind == StrKind::Ascii
                                             ? StrKind::Ascii
                                             : detect_str_kind(std::string_view(b + lo, hi - lo)));
            // The bounds already give the character count, so it is noted instead of being counted
            // later.
            sub.text.note_char_count(uint32_t(r.hi - r.lo));
            return new_str_object(std::move(sub));
        }
        out.reserve(hi - lo);
        if (t.kind == StrKind::Ascii) {
            out.assign(b + lo, hi - lo);
            std::reverse(out.begin(), out.end());
        } else {
            // Walks back by whole characters, since reversing bytes would break multi-byte ones.
            // For "aé", 3 bytes long, it copies bytes 1 to 3 and then byte 0.
            for (uint32_t pos = hi; pos > lo;) {
                uint32_t prev = wtf8_prev_boundary(b, pos);
                out.append(b + prev, pos - prev);
                pos = prev;
            }
        }
        return fresh_str(out);
    }
    const int64_t first = r.first();
    if (t.kind == StrKind::Ascii) {
        out.reserve(size_t(r.count));
        // In ASCII text the character index is the byte offset. The loop runs on the count, not on
        // a bound, so it serves negative steps as well.
        for (int64_t i = 0, c = first; i < r.count; ++i, c += r.step) out.push_back(b[c]);
        return new_str_object(make_str_payload(out, StrKind::Ascii));
    }
    for (int64_t i = 0, c = first; i < r.count; ++i, c += r.step) {
        // Each picked character is located by its index, and its lead byte tells how many bytes to
        // copy.
        uint32_t off = char_index_to_byte(t, uint32_t(c));
        out.append(b + off, utf8_char_len(uint8_t(b[off])));
    }
    return fresh_str(out);
}

ObjResult pystr_str(VirtualMachine& vm, ObjectHeader* s) {
    PyStr* p = str_payload(s);
    if (!p) return unexpected_payload_error(vm, "__str__");
    // An exact str is its own str(); a subclass instance is copied into an exact one, with its
    // known kind.
    if (is_exact_str(s)) return OwnedRef::borrow(s);
    return new_str_object(make_str_payload(p->text.view(), p->text.kind));
}

// Returns `s` with a new reference if it can be encoded as UTF-8, else a UnicodeEncodeError that
// points at the first lone surrogate.
CallResult<OwnedRef> check_plain_str(VirtualMachine& vm, ObjectHeader* s) {
    PyStr* p = str_payload(s);
    DZ_ASSERT(p);
    if (p->text.kind != StrKind::Wtf8) return OwnedRef::borrow(s);
    std::string_view t = p->text.view();
    // `pos` counts characters while `i` steps through bytes, because the exception reports
    // character positions. With two letters before the surrogate it reports start 2 and end 3, the
    // end being exclusive.
    uint32_t pos = 0;
    for (uint32_t i = 0; i < t.size(); i += utf8_char_len(uint8_t(t[i]))) {
        if (is_surrogate(decode_wtf8_char(t.data() + i))) break;
        ++pos;
    }
    OwnedRef enc = OwnedRef::borrow(intern_str("utf-8"));
    // The exception gets an exact str, even when `s` is a subclass instance.
    OwnedRef copy = new_str_object(make_str_payload(t, StrKind::Wtf8));
    OwnedRef st = int_from_i64(pos), en = int_from_i64(int64_t(pos) + 1);
    OwnedRef reason = new_str("surrogates not allowed");
    ObjectHeader* args[] = {enc.get(), copy.get(), st.get(), en.get(), reason.get()};
    DZ_TRY(OwnedRef exc, call_object(vm, vm.ctx->exc_UnicodeEncodeError, args, 5));
    return PyErr(std::move(exc));
}

ObjResult pystr_mod(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // Just the left operand has to be a str, being the format; the right one may be of any type.
    if (!str_payload(a)) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    return percent_format_str(vm, a, b);
}

// ---- iteration ---------------------------------------------------------------------

static void str_iterator_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    position_iter_traverse(payload_unchecked<PyStrIterator>(o)->internal, visit, ctx);
}

// Hands the iterator's reference over to `out` without releasing it under the lock. The null left
// behind keeps it from being released twice and makes the iterator count as exhausted.
static void str_iterator_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* it = payload_unchecked<PyStrIterator>(o);
    MutexGuard g(it->internal.mu);
    if (it->internal.st.walked) out.push_back(it->internal.st.walked);
    it->internal.st.walked = nullptr;
}

DZ_DEFINE_PAYLOAD(PyStrIterator, &str_iterator_traverse, &str_iterator_clear);

ObjResult pystr_iter(VirtualMachine& vm, ObjectHeader* s) {
    if (!str_payload(s)) return unexpected_payload_error(vm, "__iter__");
    ObjectHeader* cls = vm.ctx->str_iterator_type;
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    PyStrIterator payload;
    // Takes a new reference and leaves it in `walked`, which owns it until the iterator is
    // exhausted or cleared.
    payload.internal.st.walked = OwnedRef::borrow(s).release();
    OwnedRef it = alloc_instance(std::move(payload), OwnedRef::borrow(cls), std::move(dict));
    // Tracked last, when the payload is already in place for the collector to traverse.
    gc_track(it.get());
    return it;
}

ObjResult pystr_iterator_next(VirtualMachine& vm, ObjectHeader* o) {
    auto* it = payload_of<PyStrIterator>(o);
    if (!it) return unexpected_payload_error(vm, "__next__");
    OwnedRef done;
    uint32_t cp = 0;
    {
        // `walked`, the position and the byte offset must change together, so one lock covers the
        // whole step.
        MutexGuard g(it->internal.mu);
        PositionIterInternal& st = it->internal.st;
        // A null result with no error means the end, and an exhausted iterator stays at it.
        if (!st.walked) return nullptr;
        const StrText& t = str_payload(st.walked)->text;
        uint32_t off = it->byte_offset;
        // 0xFFFFFFFF marks an offset not known, as after __setstate__. It is worked out once from
        // the position and then moved along with it, which spares a search at each step.
        if (off == 0xFFFFFFFFu) off = char_index_to_byte(t, st.position);
        if (off >= t.len) {
            done = OwnedRef::adopt(std::exchange(st.walked, nullptr));  // released after unlocking
        } else {
            cp = decode_wtf8_char(t.data() + off);
            st.position += 1;
            // Position and offset advance by different amounts: past the "é" of "é1" the position
            // becomes 1 and the offset 2.
            it->byte_offset = off + utf8_char_len(uint8_t(t.data()[off]));
        }
    }
    if (done) return nullptr;
    // The str is made after unlocking, from the code point read under the lock.
    return str_from_code_point(cp);
}

namespace {

OwnedRef empty_str_value(VirtualMachine&) { return empty_str(); }

ObjResult si_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_length_hint<PyStrIterator>(
        vm, a, d, vm.ctx->str_iterator_type, [](ObjectHeader* w, uint32_t pos) -> uint32_t {
            uint32_t n = text_char_len(str_payload(w)->text);
            // Guards the unsigned subtraction, which would wrap if the position were past the end.
            return n > pos ? n - pos : 0;
        });
}

ObjResult si_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_reduce<PyStrIterator>(vm, a, d, vm.ctx->str_iterator_type, "iter",
                                               &empty_str_value);
}

// __setstate__: the position, clamped to the length; the byte offset is found
// again at the next step.
ObjResult si_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStrIterator * p,
           iter_method_self<PyStrIterator>(vm, pair.first.get(), vm.ctx->str_iterator_type));
    DZ_TRY(uint32_t v, iter_state_u32(vm, pair.second.get()));
    // Locked after the arguments are checked, so a bad one leaves the iterator as it was.
    MutexGuard g(p->internal.mu);
    PositionIterInternal& st = p->internal.st;
    // An exhausted iterator ignores the new state and cannot be revived by it.
    if (st.walked) {
        // A state of 5 on a three-character str becomes 3, and the next step ends the iteration.
        // The value is unsigned, so it needs no lower bound.
        st.position = std::min(v, text_char_len(str_payload(st.walked)->text));
        p->byte_offset = 0xFFFFFFFFu;
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

constexpr uint32_t kM = methflags::METHOD;
// The type's slot record keeps a pointer to this table, so it must have static storage.
const PyMethodDef kStrIterMethods[] = {
    {"__length_hint__", &si_length_hint, kM | methflags::NOARGS,
     "__length_hint__($self, /)\n--\n\nPrivate method returning an estimate of len(list(it))."},
    {"__setstate__", &si_setstate, kM | methflags::O,
     "__setstate__($self, state, /)\n--\n\nSet state information for unpickling."},
    {"__reduce__", &si_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
};

}  // namespace

void fill_str_slots(TypeSlotRecord& r) {
    r.tp_new = &construct_str;
    r.tp_hash = &pystr_hash;
    r.tp_richcompare = &pystr_richcompare;
    r.tp_repr = &pystr_repr;
    r.tp_str = &pystr_str;
    r.tp_iter = &pystr_iter;
    r.as_sequence.sq_length = &pystr_len;
    r.as_sequence.sq_concat = &pystr_concat;
    r.as_sequence.sq_repeat = &pystr_repeat;
    r.as_sequence.sq_item = &pystr_item;
    r.as_sequence.sq_contains = &pystr_contains;
    r.as_mapping.mp_length = &pystr_len;
    r.as_mapping.mp_subscript = &pystr_subscript;
    // One function serves both directions, and it returns NotImplemented unless both operands are
    // str. The sequence slot above uses pystr_concat instead, which raises the error itself.
    r.as_number.nb_add = &pystr_add;
    r.as_number.nb_add_right = &pystr_add;
    r.as_number.nb_remainder = &pystr_mod;
    // pystr_mod takes its first argument as the format, so the right-hand slot too has to receive
    // the operands in source order.
    r.as_number.nb_remainder_right = &pystr_mod;
    r.methods = kStrMethods;
    r.method_count = kStrMethodCount;
}

void fill_str_iterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &pystr_iterator_next;
    r.methods = kStrIterMethods;
    // Counted from the table, so a method added there needs no change here.
    r.method_count = uint32_t(std::size(kStrIterMethods));
}

}  // namespace dz
