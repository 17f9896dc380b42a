// The byte-string methods of bytes and bytearray: one body per method, run
// for either receiver. Each body binds and converts its arguments first (this
// may run Python code: __index__, __buffer__, iteration), then reads the
// receiver's bytes (a bytearray's under its shared lock, never held while
// Python code runs) through the shared algorithms of bytes_ops, and makes its
// results: bytes objects for bytes, new exact bytearray objects for
// bytearray.
#include "types/bytes/bytes_methods.h"

#include <fmt/format.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/bytes/bytes_ops.h"
#include "types/containers/seq_common.h"
#include "types/containers/tuple.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

namespace {

using namespace methflags;
namespace bo = byteops;

// ---- receivers, results and argument conversions ----------------------------------

// A byte-string result: bytes (the shared empty one for no bytes) or a new
// bytearray.
OwnedRef make(bool ba, std::string s) { return ba ? new_bytearray(std::move(s)) : new_bytes(std::move(s)); }
// A result that is always a fresh object.
OwnedRef make_fresh(bool ba, std::string s) {
    // new_bytes may hand back the shared empty object, so the direct constructor is used to give
    // even an empty result its own identity. A bytearray can be changed in place, so make and
    // make_fresh both create a new one.
    return ba ? new_bytearray(std::move(s)) : new_bytes_direct(std::move(s));
}

// A null reference means the argument was left out; it counts the same as an explicit None.
// Methods that must tell the two apart test the reference itself, as m_replace does with count.
bool is_none(VirtualMachine& vm, ObjectHeader* o) { return !o || o == vm.ctx->none_value; }

// A bytes-like argument: a bytes object's data in place (the caller holds
// the object), anything else copied.
struct BytesArg {
    // Filled only when owned is true; otherwise the bytes belong to the argument object, which
    // must outlive this struct.
    std::string storage;
    std::string_view borrowed;
    bool owned = false;
    // The view is made on each call instead of being stored. A short std::string keeps its
    // characters inside the object, so a stored view would dangle once the struct is moved out of
    // a CallResult.
    std::string_view bytes() const { return owned ? std::string_view(storage) : borrowed; }
};
CallResult<BytesArg> bytes_arg(VirtualMachine& vm, ObjectHeader* o) {
    BytesArg a;
    // Bytes never change, so a view is enough. A bytearray could be resized by code that runs
    // later, so it is copied now; this also means the receiver's lock is the only one needed
    // afterwards, even when the argument is the receiver itself.
    if (auto* b = payload_of<PyBytes>(o)) {
        a.borrowed = b->data;
        return a;
    }
    DZ_TRY(a.storage, bytes_like_to_vec(vm, o));
    a.owned = true;
    return a;
}

// The needle of the find family and count: bytes-like, or an integer 0..255.
CallResult<BytesArg> find_needle(VirtualMachine& vm, ObjectHeader* o) {
    // The buffer test comes first, so an object offering both a buffer and __index__ is searched
    // for as a byte sequence. A plain integer becomes a needle of one byte: 65 searches for b"A".
    if (has_payload<PyBytes>(o) || slot_get(type_of(o)->slots.bf_getbuffer)) return bytes_arg(vm, o);
    DZ_TRY(OwnedRef i, number_index_opt(vm, o));
    if (!i)
        return new_type_error_owned(
            vm, fmt::format("argument should be integer or bytes-like object, not '{}'",
                            type_short_name(o->type_obj())));
    int32_t v;
    if (!int_value(i.get()).get_i32(v) || v < 0 || v > 255)
        return new_value_error(vm, "byte must be in range(0, 256)");
    BytesArg a;
    a.storage.assign(1, char(v));
    a.owned = true;
    return a;
}

// A start or end argument: absent/None, or an int instance clamped to the
// signed 32-bit range.
struct RangeArg {
    bool present = false;
    int64_t value = 0;
};
CallResult<RangeArg> range_arg(VirtualMachine& vm, ObjectHeader* o) {
    RangeArg r;
    if (is_none(vm, o)) return r;
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    r.present = true;
    int32_t v;
    const auto& iv = int_value(o);
    // An integer too wide for 32 bits is replaced by the limit on its side of zero: 2**40 becomes
    // kSeqIndexMax and -2**40 becomes kSeqIndexMin. The clamped values keep the sums in resolve
    // far from int64 overflow.
    if (iv.get_i32(v))
        r.value = v;
    else
        r.value = iv.is_negative() ? kSeqIndexMin : kSeqIndexMax;
    return r;
}

// [lo, hi) of a range against a length; empty (lo > hi) when end < start.
struct Span {
    int64_t lo, hi;
    // A span with lo equal to hi is not empty in this sense, because an empty needle still matches
    // there: b"abc".find(b"", 1, 1) is 1, while the range 2 to 1 finds nothing.
    bool empty() const { return hi < lo; }
};
// Negative positions count from the end and stop at 0. With length 5, start -3 and end 10 give lo
// 2 and hi 5, and start -9 gives lo 0. hi is capped at the length but lo is not, so start 7 gives
// lo 7 and hi 5, an empty span in which not even an empty needle matches.
Span resolve(const RangeArg& s, const RangeArg& e, int64_t len) {
    int64_t lo = 0, hi = len;
    if (s.present) {
        lo = s.value;
        if (lo < 0) lo = std::max<int64_t>(lo + len, 0);
    }
    if (e.present) {
        hi = e.value;
        if (hi > len) hi = len;
        if (hi < 0) hi = std::max<int64_t>(hi + len, 0);
    }
    return {lo, hi};
}

// The pieces are offsets into d, so d must stay unchanged until the last one is copied. For a
// bytearray the caller therefore keeps its ByteRead alive across this call.
OwnedRef list_of_pieces(std::string_view d, const std::vector<bo::Piece>& ps, bool ba) {
    std::vector<OwnedRef> items;
    items.reserve(ps.size());
    for (const bo::Piece& p : ps) items.push_back(make(ba, std::string(d.substr(p.pos, p.len))));
    return new_list_object(std::move(items));
}

// ---- search --------------------------------------------------------------------------

enum class FindMode { Find, RFind, Index, RIndex, Count };

// One body serves five methods; the mode selects the search direction and what a miss means. The
// needle and both limits are converted before the receiver is read, since the needle conversion
// may run Python code that changes a bytearray receiver.
ObjResult find_family(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                      FindMode mode) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef sub = b.required();
    OwnedRef start = b.optional();
    OwnedRef end = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    DZ_TRY(BytesArg needle_arg, find_needle(vm, sub.get()));
    std::string_view needle = needle_arg.bytes();
    DZ_TRY(RangeArg s, range_arg(vm, start.get()));
    DZ_TRY(RangeArg e, range_arg(vm, end.get()));
    int64_t result;
    {
        // The length is taken under the lock, so the span fits the data being searched even if
        // converting the needle resized the receiver. The block ends before the result object or
        // the exception is made, which releases the lock first.
        ByteRead r(self.get());
        std::string_view data = r.bytes();
        Span sp = resolve(s, e, int64_t(data.size()));
        // The final -1 sets no limit on the number of matches. An empty span counts 0 even for an
        // empty needle.
        if (mode == FindMode::Count) {
            result = sp.empty() || sp.lo > int64_t(data.size())
                         ? 0
                         : bo::count_in(data, needle, size_t(sp.lo), size_t(sp.hi), -1);
        } else {
            size_t at = bo::npos;
            if (!sp.empty() && sp.lo <= int64_t(data.size())) {
                at = (mode == FindMode::Find || mode == FindMode::Index)
                         ? bo::find_in(data, needle, size_t(sp.lo), size_t(sp.hi))
                         : bo::rfind_in(data, needle, size_t(sp.lo), size_t(sp.hi));
            }
            // The position is returned as it comes, so find_in and rfind_in have to count it from
            // the start of data, not from sp.lo. A miss becomes -1, which find and rfind return
            // and index and rindex turn into ValueError below.
            result = at == bo::npos ? -1 : int64_t(at);
        }
    }
    if (result < 0 && (mode == FindMode::Index || mode == FindMode::RIndex))
        return new_value_error(vm, "substring not found");
    return int_from_i64(result);
}

ObjResult starts_ends(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                      bool ends) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef prefix = b.required();
    OwnedRef start = b.optional();
    OwnedRef end = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    DZ_TRY(RangeArg s, range_arg(vm, start.get()));
    DZ_TRY(RangeArg e, range_arg(vm, end.get()));
    // One candidate tested under the receiver's lock (taken after the
    // candidate's conversion, which may run Python code).
    auto test = [&](std::string_view cand) {
        // The lock is taken anew for each candidate and the span is resolved again, because
        // converting the next tuple item may run code that resizes the receiver.
        ByteRead r(self.get());
        std::string_view data = r.bytes();
        Span sp = resolve(s, e, int64_t(data.size()));
        if (sp.empty()) return false;
        if (sp.lo > int64_t(data.size())) return false;
        // For b"hello" with start 2 the range is b"llo", so the prefix b"ll" matches. An empty
        // candidate matches at start 5, where the range is empty, but not at start 6, where the
        // span check has already returned false.
        std::string_view range = data.substr(size_t(sp.lo), size_t(sp.hi - sp.lo));
        if (cand.size() > range.size()) return false;
        return ends ? range.substr(range.size() - cand.size()) == cand
                    : range.substr(0, cand.size()) == cand;
    };
    // Items are converted one at a time and the first match ends the loop, so a later item of a
    // wrong type goes unnoticed after a match. An empty tuple gives False. An item that can't be
    // converted keeps its own error, unlike a single argument.
    if (is_tuple(prefix.get())) {
        size_t n = tuple_len(prefix.get());
        for (size_t i = 0; i < n; ++i) {
            DZ_TRY(BytesArg a, bytes_arg(vm, tuple_item(prefix.get(), i)));
            if (test(a.bytes())) return bool_object(vm, true);
        }
        return bool_object(vm, false);
    }
    // The result is inspected by hand because a TypeError needs a message that names the method
    // and mentions tuples; other exceptions pass through unchanged.
    CallResult<BytesArg> a = bytes_arg(vm, prefix.get());
    if (a.is_err()) {
        if (!exception_matches(a.err(), vm.ctx->exc_TypeError)) return a.take_err();
        return new_type_error_owned(
            vm, fmt::format("{} first arg must be bytes or a tuple of bytes, not {}",
                            ends ? "endswith" : "startswith", type_short_name(prefix->type_obj())));
    }
    return bool_object(vm, test(a.value().bytes()));
}

// ---- replace, split, partition, join -----------------------------------------------

ObjResult m_replace(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba) {
    ArgBinder b(vm, args, d, 3, 4);
    OwnedRef self = b.required();
    OwnedRef old_arg = b.required();
    OwnedRef new_arg = b.required();
    OwnedRef count_arg = b.pos_or_kw("count");
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    DZ_TRY(BytesArg old_b, bytes_arg(vm, old_arg.get()));
    DZ_TRY(BytesArg new_b, bytes_arg(vm, new_arg.get()));
    int64_t count = -1;
    // A given count is converted even when it is None, since only a null reference counts as
    // absent. A negative count means no limit, like the default -1.
    if (count_arg) {
        DZ_TRY(count, int_to_native_int(vm, count_arg.get()));
    }
    std::string out;
    {
        ByteRead r(self.get());
        std::string_view data = r.bytes();
        int64_t len = int64_t(data.size());
        std::string_view o = old_b.bytes(), n = new_b.bytes();
        // The result size is checked before anything is built.
        if (count != 0 && n.size() > o.size()) {
            int64_t matches;
            if (o.empty())
                matches = count < 0 ? len + 1 : std::min(len + 1, count);
            else
                matches = bo::count_in(data, o, 0, data.size(), count);
            int64_t growth = int64_t(n.size() - o.size());
            // The room left is divided by the number of matches rather than multiplying matches by
            // growth, because that product could overflow int64. The test for matches above 0 also
            // guards the division.
            if (matches > 0 && (kSeqIndexMax - len) / matches < growth)
                return new_overflow_error(vm, "replace bytes is too long");
        }
        try {
            out = bo::replace(data, o, n, count);
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
    }
    return make_fresh(ba, std::move(out));
}

ObjResult split_family(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                       bool right) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef sep = b.pos_or_kw("sep");
    OwnedRef maxsplit_arg = b.pos_or_kw("maxsplit");
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    int64_t maxsplit = -1;
    if (maxsplit_arg) {
        DZ_TRY(maxsplit, int_to_native_int(vm, maxsplit_arg.get()));
    }
    // Negative limits are folded into -1, so the split routines have one value for no limit.
    if (maxsplit < 0) maxsplit = -1;
    BytesArg sb;
    // An absent or None separator selects splitting on runs of whitespace, which yields no empty
    // pieces: b" a  b " gives two pieces, while the explicit separator b" " gives five, three of
    // them empty.
    bool whitespace = is_none(vm, sep.get());
    if (!whitespace) {
        DZ_TRY(sb, bytes_arg(vm, sep.get()));
        // An empty separator would match at every position without moving forward, so it is
        // refused before any search.
        if (sb.bytes().empty()) return new_value_error(vm, "empty separator");
    }
    // This lock is held to the end of the function, because the pieces are offsets into data and
    // list_of_pieces still reads from it. Nothing that runs Python code may be added below.
    ByteRead r(self.get());
    std::string_view data = r.bytes();
    std::vector<bo::Piece> ps =
        whitespace ? (right ? bo::rsplit_whitespace(data, maxsplit) : bo::split_whitespace(data, maxsplit))
                   : (right ? bo::rsplit_sep(data, sb.bytes(), maxsplit)
                            : bo::split_sep(data, sb.bytes(), maxsplit));
    return list_of_pieces(data, ps, ba);
}

ObjResult m_splitlines(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef keep = b.pos_or_kw("keepends");
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    bool keepends = false;
    if (keep) {
        DZ_TRY(keepends, arg_to_bool(vm, keep.get()));
    }
    // The lock covers both the search for line ends and the copying of the pieces. Each r.bytes()
    // call therefore sees the same data, as the offsets require.
    ByteRead r(self.get());
    return list_of_pieces(r.bytes(), bo::splitlines(r.bytes(), keepends), ba);
}

// Both directions return a tuple of three. They differ in which match they take and in where the
// whole data goes when there is none: for b"abc" and b"-", partition gives (b"abc", b"", b"") and
// rpartition gives (b"", b"", b"abc").
ObjResult partition_family(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                           bool right) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(OwnedRef self, bound_byte_string_self(vm, std::move(pair.first), ba));
    DZ_TRY(BytesArg sep, bytes_arg(vm, pair.second.get()));
    if (sep.bytes().empty()) return new_value_error(vm, "empty separator");
    std::string before, after;
    bool found;
    {
        ByteRead r(self.get());
        std::string_view data = r.bytes();
        size_t at = right ? data.rfind(sep.bytes()) : data.find(sep.bytes());
        found = at != bo::npos;
        if (found) {
            // Both parts are copied while the lock is held, since the views into a bytearray are
            // valid no longer than that. The separator itself is left out of both.
            before.assign(data.substr(0, at));
            after.assign(data.substr(at + sep.bytes().size()));
        } else if (right) {
            after.assign(data);
        } else {
            before.assign(data);
        }
    }
    OwnedRef middle;
    // The bytes form puts the caller's own separator object into the tuple. The bytearray form
    // makes a new object, so later changes to the result can't reach the argument. sep may be a
    // view into pair.second, so the move has to come after its last use above.
    if (!found)
        middle = make(ba, std::string());
    else if (ba)
        middle = new_bytearray(std::string(sep.bytes()));
    else
        middle = std::move(pair.second);
    std::vector<OwnedRef> items;
    items.push_back(make(ba, std::move(before)));
    items.push_back(std::move(middle));
    items.push_back(make(ba, std::move(after)));
    return new_tuple_from_vec(std::move(items));
}

// Joins in a single pass with no lock held, since each step of the iterator may run Python code.
// Items are converted and appended as they arrive, so nothing is collected beforehand.
ObjResult m_join(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(OwnedRef self, bound_byte_string_self(vm, std::move(pair.first), ba));
    // The separator is taken once, before the iterable runs any code.
    std::string sep_copy;
    std::string_view sep;
    if (ba) {
        sep_copy = bytearray_copy(self.get());
        sep = sep_copy;
    } else {
        sep = bytes_view(self.get());
    }
    ObjResult it_r = get_iter(vm, pair.second.get());
    if (it_r.is_err()) {
        // Only a TypeError is reworded as not being iterable; an exception of another kind raised
        // by __iter__ is passed on.
        if (!exception_matches(it_r.err(), vm.ctx->exc_TypeError)) return it_r.take_err();
        return new_type_error(vm, "can only join an iterable");
    }
    OwnedRef it = it_r.take();
    std::string out;
    for (size_t i = 0;; ++i) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // A null item marks the end of the iterator, whereas an exception from it has already left
        // through DZ_TRY.
        if (!item) break;
        CallResult<BytesArg> a = bytes_arg(vm, item.get());
        if (a.is_err())
            return new_type_error_owned(
                vm, fmt::format("sequence item {}: expected a bytes-like object, {} found", i,
                                type_short_name(item->type_obj())));
        // The separator goes in front of each item but the first, so b"-" with b"a" and b"b"
        // builds b"a" and then b"a-b". One item gets no separator, and an empty iterable gives an
        // empty result.
        if (i > 0) out.append(sep);
        out.append(a.value().bytes());
        // The size is checked after each item, so an endless iterable of non-empty items stops
        // with MemoryError.
        if (out.size() > size_t(kSeqIndexMax)) return new_memory_error(vm);
    }
    return make_fresh(ba, std::move(out));
}

ObjResult remove_affix(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                       bool suffix) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(OwnedRef self, bound_byte_string_self(vm, std::move(pair.first), ba));
    DZ_TRY(BytesArg a, bytes_arg(vm, pair.second.get()));
    std::string out;
    {
        ByteRead r(self.get());
        std::string_view data = r.bytes();
        // At most one occurrence is removed: b"aab".removeprefix(b"a") is b"ab". Only the local
        // view is narrowed; the receiver keeps its bytes, and without a match the whole of them is
        // copied.
        if (!suffix && data.starts_with(a.bytes()))
            data.remove_prefix(a.bytes().size());
        else if (suffix && data.ends_with(a.bytes()))
            data.remove_suffix(a.bytes().size());
        out.assign(data);
    }
    return make_fresh(ba, std::move(out));
}

// ---- transforms ------------------------------------------------------------------------

ObjResult strip_family(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                       bo::StripSide side) {
    DZ_TRY(auto pair, bind_one_or_two_arguments(vm, args, d));
    DZ_TRY(OwnedRef self, bound_byte_string_self(vm, std::move(pair.first), ba));
    std::string chars;
    // None or no argument means whitespace is stripped, which strip_range is told by a null
    // pointer. An empty bytes argument is different: it names no byte at all, so nothing is
    // stripped.
    bool have_chars = !is_none(vm, pair.second.get());
    if (have_chars) {
        DZ_TRY(chars, bytes_like_to_vec(vm, pair.second.get()));
    }
    std::string out;
    {
        ByteRead r(self.get());
        std::string_view data = r.bytes();
        bo::Piece p = bo::strip_range(data, have_chars ? &chars : nullptr, side);
        // When lstrip or rstrip removes nothing from a bytes object, the receiver itself is
        // returned, which is possible because it can't change. strip makes a new object even then,
        // and so does each bytearray form.
        if (!ba && side != bo::StripSide::Both && p.len == data.size()) return self;
        out.assign(data.substr(p.pos, p.len));
    }
    return make_fresh(ba, std::move(out));
}

ObjResult m_translate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef table_arg = b.required();
    OwnedRef del_arg = b.pos_or_kw("delete");
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    std::string table, del;
    bool have_table = !is_none(vm, table_arg.get());
    if (have_table) {
        DZ_TRY(table, bytes_like_to_vec(vm, table_arg.get()));
        // The table is indexed by byte value, so it needs one entry for each of the 256 values.
        // With None no byte is mapped and only the deletion applies: b"abc".translate(None, b"b")
        // is b"ac".
        if (table.size() != 256)
            return new_value_error(vm, "translation table must be 256 characters long");
    }
    if (del_arg) {
        DZ_TRY(del, bytes_like_to_vec(vm, del_arg.get()));
    }
    std::string out;
    {
        ByteRead r(self.get());
        out = bo::translate(r.bytes(), have_table ? &table : nullptr, del);
    }
    return make_fresh(ba, std::move(out));
}

// A static method, so there is no receiver to check and no bytearray flag: the table is a bytes
// object for either class. Bytes are paired by position, so b"ab" and b"xy" map a to x and b to y,
// which is why the lengths must agree.
ObjResult m_maketrans(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef frm = b.required();
    OwnedRef to = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string f, bytes_like_to_vec(vm, frm.get()));
    DZ_TRY(std::string t, bytes_like_to_vec(vm, to.get()));
    if (f.size() != t.size())
        return new_value_error(vm, "the two maketrans arguments must have equal length");
    return new_bytes_direct(bo::maketrans(f, t));
}

ObjResult m_expandtabs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef tab_arg = b.pos_or_kw("tabsize");
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    // Tab stops are 8 columns apart by default: an a, a tab and a b become an a, seven spaces and
    // a b.
    int64_t tabsize = 8;
    if (tab_arg) {
        DZ_TRY(tabsize, int_to_native_int(vm, tab_arg.get()));
    }
    std::string out;
    // Declared without a value, so bo::expandtabs has to set it on every path that returns. It is
    // read only after the lock is released, and then out is dropped in favour of the exception.
    bool too_long;
    {
        ByteRead r(self.get());
        out = bo::expandtabs(r.bytes(), tabsize, too_long);
    }
    if (too_long) return new_overflow_error(vm, "result too long");
    return make_fresh(ba, std::move(out));
}

enum class PadMode { Center, Left, Right };

ObjResult pad_family(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                     PadMode mode) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    // The width is converted while the arguments are being bound, so a bad width is reported
    // before a receiver of the wrong type.
    int64_t width = b.native_int();
    OwnedRef fill_arg = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    char fill = ' ';
    if (fill_arg) {
        ObjectHeader* f = fill_arg.get();
        bool ok = false;
        if (auto* fb = payload_of<PyBytes>(f)) {
            ok = fb->data.size() == 1;
            if (ok) fill = fb->data[0];
        } else if (auto* fa = payload_of<PyByteArray>(f)) {
            // The fill byte is copied out and this lock released before the receiver is locked, so
            // a bytearray passed as its own fill is never locked twice at once.
            ByteArrayRead r(fa);
            ok = r.bytes().size() == 1;
            if (ok) fill = r.bytes()[0];
        }
        if (!ok) {
            const char* name = mode == PadMode::Center ? "center" : mode == PadMode::Left ? "ljust" : "rjust";
            return new_type_error_owned(
                vm, fmt::format("{}() argument 2 must be a byte string of length 1, not {}", name,
                                type_short_name(f->type_obj())));
        }
    }
    std::string out;
    {
        ByteRead r(self.get());
        std::string_view data = r.bytes();
        int64_t len = int64_t(data.size());
        // A width no larger than the length, negative ones included, gives a plain copy. In the
        // other branch m is therefore at least 1.
        if (len >= width) {
            out.assign(data);
        } else {
            // When centring an odd padding, the spare byte goes left only if the width is odd too.
            // Length 2 in width 5 has m 3, so left is 1 + 1 = 2 and right is 1; length 1 in width
            // 4 also has m 3, but left is 1 + 0 = 1 and right is 2.
            int64_t m = width - len, left;
            if (mode == PadMode::Right)
                left = m;
            else if (mode == PadMode::Left)
                left = 0;
            else
                left = m / 2 + (m & width & 1);
            try {
                out = bo::pad(data, size_t(left), size_t(m - left), fill);
            } catch (const std::bad_alloc&) {
                return new_memory_error(vm);
            }
        }
    }
    return make_fresh(ba, std::move(out));
}

ObjResult m_zfill(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    int64_t width = b.native_int();
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    std::string out;
    {
        ByteRead r(self.get());
        try {
            // A negative width is raised to 0 first, as the cast to size_t would turn it into a
            // huge number. A leading sign stays in front of the zeros: b"-5" in width 4 becomes
            // b"-005".
            out = bo::zfill(r.bytes(), size_t(std::max<int64_t>(width, 0)));
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
    }
    return make_fresh(ba, std::move(out));
}

ObjResult case_family(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                      bo::CaseMap m) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    std::string out;
    {
        // The mapped copy is built under the lock and wrapped in an object after it is released.
        // The receiver is only read, so upper on a bytearray returns a new one and leaves the old
        // one as it was.
        ByteRead r(self.get());
        out = bo::case_map(r.bytes(), m);
    }
    return make_fresh(ba, std::move(out));
}

ObjResult predicate_family(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba,
                           bo::Predicate p) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    // The lock may stay held while the result is made, since looking up a bool runs no Python
    // code.
    ByteRead r(self.get());
    return bool_object(vm, bo::predicate(r.bytes(), p));
}

// ---- hexadecimal ----------------------------------------------------------------------

ObjResult m_hex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool ba) {
    ArgBinder b(vm, args, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef sep_arg = b.pos_or_kw("sep");
    OwnedRef per_arg = b.pos_or_kw("bytes_per_sep");
    DZ_CHECK(b.finish());
    DZ_TRY(self, bound_byte_string_self(vm, std::move(self), ba));
    char sep = 0;
    if (sep_arg) {
        std::string_view s;
        ObjectHeader* so = sep_arg.get();
        if (is_str(so)) {
            s = as_wtf8(so);
        } else if (auto* sb = payload_of<PyBytes>(so)) {
            s = sb->data;
        } else {
            return new_type_error_owned(
                vm, fmt::format("unexpected type {}", type_short_name(so->type_obj())));
        }
        // A str of one non-ASCII character is several bytes long: report
        // its length in characters first.
        size_t chars = 0;
        // Continuation bytes are skipped, so only the first byte of each character counts. A str
        // holding the two-byte character é counts 1 and fails the ASCII test next, while "ab"
        // counts 2 and fails here. A count of 1 also proves that s[0] exists.
        for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
        if (chars != 1) return new_value_error(vm, "sep must be length 1.");
        if (static_cast<unsigned char>(s[0]) >= 0x80) return new_value_error(vm, "sep must be ASCII.");
        sep = s[0];
    }
    // The sign of the group size chooses the end from which groups are counted. For the bytes 1,
    // 2, 3 and a colon, 2 gives 01:0203 and -2 gives 0102:03.
    int64_t per = 1;
    if (per_arg) {
        DZ_TRY(per, int_to_native_int(vm, per_arg.get()));
    }
    std::string out;
    {
        ByteRead r(self.get());
        out = bo::hex(r.bytes(), sep, per);
    }
    // The text can be marked ASCII without scanning it: hex digits are ASCII, and the separator
    // was checked above.
    return str_from_wtf8_kind(out, StrKind::Ascii);
}

// A class method: the first bound argument is the class to build, not an instance. src may be a
// view into the argument, which pair keeps alive until the end of the function.
ObjResult m_fromhex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    ObjectHeader* cls = pair.first.get();
    ObjectHeader* arg = pair.second.get();
    std::string out;
    size_t pos = 0;
    bo::FromHexError err;
    bool text = is_str(arg);
    std::string_view src;
    std::string storage;
    if (text) {
        src = as_wtf8(arg);
    } else if (auto* bb = payload_of<PyBytes>(arg)) {
        src = bb->data;
    } else if (slot_get(type_of(arg)->slots.bf_getbuffer)) {
        PyBuffer view;
        DZ_CHECK(get_buffer(vm, arg, pybuf::SIMPLE, view));
        if (!is_c_contiguous(view.desc))
            return new_buffer_error(vm, "fromhex() requires a contiguous buffer");
        append_buffer_bytes(view, storage);
        // The view is taken only after storage is filled, since appending may move the string's
        // characters.
        src = storage;
    } else {
        return new_type_error_owned(
            vm, fmt::format("fromhex() argument must be str or bytes-like, not {}",
                            type_short_name(arg->type_obj())));
    }
    err = bo::fromhex(src, out, pos);
    if (err == bo::FromHexError::Odd)
        return new_value_error(vm, "fromhex() arg must contain an even number of hexadecimal digits");
    if (err == bo::FromHexError::NonHex) {
        // A str reports the position in characters.
        size_t at = pos;
        if (text) {
            at = 0;
            for (size_t i = 0; i < pos; ++i) at += (static_cast<unsigned char>(src[i]) & 0xC0) != 0x80;
        }
        return new_value_error_owned(
            vm, fmt::format("non-hexadecimal number found in fromhex() arg at position {}", at));
    }
    // The digits are decoded into a bytes object first whatever the class. bytes returns it
    // directly, bytearray copies it, and a subclass is called with it as its one argument, so that
    // the subclass's own constructor runs.
    OwnedRef b = new_bytes(std::move(out));
    if (cls == vm.ctx->bytes_type) return b;
    if (cls == vm.ctx->bytearray_type) return new_bytearray(std::string(bytes_view(b.get())));
    return call_one_arg(vm, cls, b.get());
}

// ---- the tables ------------------------------------------------------------------------

// Results too large to allocate raise MemoryError.
template <class F>
ObjResult guarded(VirtualMachine& vm, F f) {
    // The locks taken inside f are local objects, so they are released while the exception
    // unwinds, before the MemoryError is made.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    } catch (const std::length_error&) {
        return new_memory_error(vm);
    }
}

// Generates two functions for each method, one for each receiver class, because a method table
// entry has no place for an extra flag. The body is pasted in and refers to vm, a, d and ba by
// name; its commas must stay inside parentheses, or the macro would see more than two arguments.
#define DZ_BOTH(name, body)                                                                  \
    ObjResult name##_b(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {          \
        constexpr bool ba = false;                                                           \
        return guarded(vm, [&]() -> ObjResult { body; });                                    \
    }                                                                                        \
    ObjResult name##_ba(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {         \
        constexpr bool ba = true;                                                            \
        return guarded(vm, [&]() -> ObjResult { body; });                                    \
    }

// The name given here is the link to the tables: DZ_ROW pastes a suffix onto it, so count becomes
// count_b or count_ba. A row without a matching line here does not compile.
DZ_BOTH(count, return find_family(vm, a, d, ba, FindMode::Count))
DZ_BOTH(find, return find_family(vm, a, d, ba, FindMode::Find))
DZ_BOTH(rfind, return find_family(vm, a, d, ba, FindMode::RFind))
DZ_BOTH(index, return find_family(vm, a, d, ba, FindMode::Index))
DZ_BOTH(rindex, return find_family(vm, a, d, ba, FindMode::RIndex))
DZ_BOTH(startswith, return starts_ends(vm, a, d, ba, false))
DZ_BOTH(endswith, return starts_ends(vm, a, d, ba, true))
DZ_BOTH(replace, return m_replace(vm, a, d, ba))
DZ_BOTH(split, return split_family(vm, a, d, ba, false))
DZ_BOTH(rsplit, return split_family(vm, a, d, ba, true))
DZ_BOTH(splitlines, return m_splitlines(vm, a, d, ba))
DZ_BOTH(partition, return partition_family(vm, a, d, ba, false))
DZ_BOTH(rpartition, return partition_family(vm, a, d, ba, true))
DZ_BOTH(join, return m_join(vm, a, d, ba))
DZ_BOTH(removeprefix, return remove_affix(vm, a, d, ba, false))
DZ_BOTH(removesuffix, return remove_affix(vm, a, d, ba, true))
DZ_BOTH(strip, return strip_family(vm, a, d, ba, bo::StripSide::Both))
DZ_BOTH(lstrip, return strip_family(vm, a, d, ba, bo::StripSide::Left))
DZ_BOTH(rstrip, return strip_family(vm, a, d, ba, bo::StripSide::Right))
DZ_BOTH(translate, return m_translate(vm, a, d, ba))
DZ_BOTH(expandtabs, return m_expandtabs(vm, a, d, ba))
DZ_BOTH(center, return pad_family(vm, a, d, ba, PadMode::Center))
DZ_BOTH(ljust, return pad_family(vm, a, d, ba, PadMode::Left))
DZ_BOTH(rjust, return pad_family(vm, a, d, ba, PadMode::Right))
DZ_BOTH(zfill, return m_zfill(vm, a, d, ba))
DZ_BOTH(lower, return case_family(vm, a, d, ba, bo::CaseMap::Lower))
DZ_BOTH(upper, return case_family(vm, a, d, ba, bo::CaseMap::Upper))
DZ_BOTH(swapcase, return case_family(vm, a, d, ba, bo::CaseMap::Swap))
DZ_BOTH(capitalize, return case_family(vm, a, d, ba, bo::CaseMap::Capitalize))
DZ_BOTH(title, return case_family(vm, a, d, ba, bo::CaseMap::Title))
DZ_BOTH(isalnum, return predicate_family(vm, a, d, ba, bo::Predicate::Alnum))
DZ_BOTH(isalpha, return predicate_family(vm, a, d, ba, bo::Predicate::Alpha))
DZ_BOTH(isascii, return predicate_family(vm, a, d, ba, bo::Predicate::Ascii))
DZ_BOTH(isdigit, return predicate_family(vm, a, d, ba, bo::Predicate::Digit))
DZ_BOTH(islower, return predicate_family(vm, a, d, ba, bo::Predicate::Lower))
DZ_BOTH(isspace, return predicate_family(vm, a, d, ba, bo::Predicate::Space))
DZ_BOTH(istitle, return predicate_family(vm, a, d, ba, bo::Predicate::Title))
DZ_BOTH(isupper, return predicate_family(vm, a, d, ba, bo::Predicate::Upper))
DZ_BOTH(hex, return m_hex(vm, a, d, ba))
#undef DZ_BOTH

#define DZ_SIG(name, params) name params "\n--\n\n"
#define DZ_ROW(S, name, flags, params) {#name, &name##S, (flags) | METHOD, DZ_SIG(#name, params)}
#define DZ_SHARED_ROWS(S)                                                                   \
    DZ_ROW(S, capitalize, NOARGS, "($self, /)"), DZ_ROW(S, center, FASTCALL, "($self, options, /)"), \
    DZ_ROW(S, count, FASTCALL, "($self, options, /)"),                         \
    DZ_ROW(S, endswith, FASTCALL, "($self, options, /)"),                   \
    DZ_ROW(S, expandtabs, FASTCALL | KEYWORDS, "($self, options, /)"),                    \
    DZ_ROW(S, find, FASTCALL, "($self, options, /)"),                          \
    DZ_ROW(S, hex, FASTCALL | KEYWORDS, "($self, options, /)"), \
    DZ_ROW(S, index, FASTCALL, "($self, options, /)"),                         \
    DZ_ROW(S, isalnum, NOARGS, "($self, /)"), DZ_ROW(S, isalpha, NOARGS, "($self, /)"),    \
    DZ_ROW(S, isascii, NOARGS, "($self, /)"), DZ_ROW(S, isdigit, NOARGS, "($self, /)"),    \
    DZ_ROW(S, islower, NOARGS, "($self, /)"), DZ_ROW(S, isspace, NOARGS, "($self, /)"),    \
    DZ_ROW(S, istitle, NOARGS, "($self, /)"), DZ_ROW(S, isupper, NOARGS, "($self, /)"),    \
    DZ_ROW(S, join, O, "($self, iterable_of_bytes, /)"),                                   \
    DZ_ROW(S, ljust, FASTCALL, "($self, options, /)"),                         \
    DZ_ROW(S, lower, NOARGS, "($self, /)"), DZ_ROW(S, lstrip, FASTCALL, "($self, bytes, /)"), \
    DZ_ROW(S, partition, O, "($self, sep, /)"),                                            \
    DZ_ROW(S, removeprefix, O, "($self, prefix, /)"),                                      \
    DZ_ROW(S, removesuffix, O, "($self, suffix, /)"),                                      \
    DZ_ROW(S, replace, FASTCALL | KEYWORDS, "($self, old, new, count, /)"),             \
    DZ_ROW(S, rfind, FASTCALL, "($self, options, /)"),                         \
    DZ_ROW(S, rindex, FASTCALL, "($self, options, /)"),                        \
    DZ_ROW(S, rjust, FASTCALL, "($self, options, /)"),                         \
    DZ_ROW(S, rpartition, O, "($self, sep, /)"),                                           \
    DZ_ROW(S, rsplit, FASTCALL | KEYWORDS, "($self, options, /)"),           \
    DZ_ROW(S, rstrip, FASTCALL, "($self, bytes, /)"),                                 \
    DZ_ROW(S, split, FASTCALL | KEYWORDS, "($self, options, /)"),            \
    DZ_ROW(S, splitlines, FASTCALL | KEYWORDS, "($self, options, /)"),              \
    DZ_ROW(S, startswith, FASTCALL, "($self, options, /)"),                 \
    DZ_ROW(S, strip, FASTCALL, "($self, bytes, /)"),                                  \
    DZ_ROW(S, swapcase, NOARGS, "($self, /)"), DZ_ROW(S, title, NOARGS, "($self, /)"),     \
    DZ_ROW(S, translate, FASTCALL | KEYWORDS, "($self, options, /)"),            \
    DZ_ROW(S, upper, NOARGS, "($self, /)"), DZ_ROW(S, zfill, O, "($self, width, /)"),      \
    {"fromhex", &m_fromhex, CLASS | O, DZ_SIG("fromhex", "($type, string, /)")},           \
    {"maketrans", &m_maketrans, STATIC | FASTCALL, DZ_SIG("maketrans", "(frm, to, /)")}

const PyMethodDef kSharedBytes[] = {DZ_SHARED_ROWS(_b)};
// Both tables expand from the same list and differ only in the pasted suffix. fromhex and
// maketrans are written out in that list without a suffix, so both classes point at the same two
// functions. A method that binds arguments by keyword needs KEYWORDS in its row.
const PyMethodDef kSharedByteArray[] = {DZ_SHARED_ROWS(_ba)};
#undef DZ_SHARED_ROWS
#undef DZ_ROW
#undef DZ_SIG

}  // namespace

// Builds the full table of one class on the first call for it and returns the same array from then
// on. own is read only during that first call, so later calls with other entries change nothing.
const PyMethodDef* byte_string_method_table(std::span<const PyMethodDef> own, bool bytearray,
                                            uint32_t& count) {
    // Slot 0 belongs to bytes and slot 1 to bytearray, each with its own flag, so building one
    // table neither waits for nor triggers the other. The vectors are static and not changed once
    // built, which keeps the returned pointer valid.
    static std::vector<PyMethodDef> tables[2];
    static std::once_flag once[2];
    std::vector<PyMethodDef>& t = tables[bytearray ? 1 : 0];
    // Threads that arrive during the build wait here until it is done, so the reads below never
    // see a half-filled vector.
    std::call_once(once[bytearray ? 1 : 0], [&] {
        // The entries are copied, so the span itself may go away afterwards; the strings and
        // functions they point to must stay.
        t.assign(own.begin(), own.end());
        if (bytearray)
            t.insert(t.end(), std::begin(kSharedByteArray), std::end(kSharedByteArray));
        else
            t.insert(t.end(), std::begin(kSharedBytes), std::end(kSharedBytes));
        // The class's own entries and the shared ones, in the class's declared order.
        if (bytearray)
            order_method_table(t, {
                "__alloc__", "__sizeof__", "maketrans", "isalnum", "isalpha", "isascii", "isdigit",
                "islower", "isspace", "isupper", "istitle", "lower", "upper", "capitalize",
                "swapcase", "hex", "fromhex", "center", "ljust", "rjust", "count", "join",
                "endswith", "startswith", "find", "index", "rfind", "rindex", "translate", "strip",
                "removeprefix", "removesuffix", "split", "rsplit", "partition", "rpartition",
                "expandtabs", "splitlines", "zfill", "replace", "copy", "title", "reverse",
                "resize", "pop", "insert", "append", "remove", "extend", "clear", "__reduce_ex__",
                "__reduce__", "lstrip", "rstrip", "decode"});
        else
            order_method_table(t, {
                "__sizeof__", "maketrans", "isalnum", "isalpha", "isascii", "isdigit", "islower",
                "isspace", "isupper", "istitle", "lower", "upper", "capitalize", "swapcase", "hex",
                "fromhex", "center", "ljust", "rjust", "count", "join", "endswith", "startswith",
                "find", "index", "rfind", "rindex", "translate", "strip", "removeprefix",
                "removesuffix", "split", "rsplit", "partition", "rpartition", "expandtabs",
                "splitlines", "zfill", "replace", "title", "__getnewargs__", "__reduce_ex__",
                "__reduce__", "__bytes__", "lstrip", "rstrip", "decode"});
    });
    // Written on each call, not just the first, since the caller learns the length only through
    // this output.
    count = uint32_t(t.size());
    return t.data();
}

}  // namespace dz
