// str methods that pad a text, expand its tabs, map it through a table or
// convert it: rjust, ljust, center, zfill, expandtabs, encode, maketrans,
// translate, __str__, __getnewargs__ and __format__.
#include <fmt/format.h>

#include <memory>
#include <new>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/numbers/int.h"
#include "types/text/format_spec.h"
#include "types/text/str_methods.h"
#include "types/text/str_slots.h"

namespace dz {
namespace strm {

namespace {

// Methods here bind the call's arguments, check that the receiver is a str and then work on a view
// of its WTF-8 bytes. Widths and columns count characters while buffer sizes count bytes, so the
// code keeps the two apart wherever they meet. Where padded, expanded or translated text is
// assembled, a FormatBuffer is reserved first, filled from left to right and emptied through
// take_str, and a refused reservation becomes a memory error. The views point into objects held by
// the bound references, so those references have to outlive them. Pad tells the shared padding
// code on which side the fill goes.
enum class Pad : uint8_t { Right, Left, Center };  // rjust, ljust, center

// Works out how many fill characters are missing, splits them into a left and a right share, and
// writes left fill, text and right fill in one pass. The three public methods differ only in how
// large the left share is.
ObjResult pad_text(VirtualMachine& vm, FuncArgs& a, const CallDescription& d, Pad how) {
    ArgBinder b(vm, a, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef width_obj = b.required();
    OwnedRef fill_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    DZ_TRY(int64_t width, int_to_native_int(vm, width_obj.get()));
    std::string_view fill = " ";
    if (fill_obj) {
        DZ_TRY(PyStr * f, take_str(vm, fill_obj.get()));
        fill = f->text.view();
        // The emptiness test has to come first because the length is read from the first byte. The
        // fill is one character when that byte announces as many bytes as the view holds, so a
        // two-byte character passes and "ab" fails.
        if (fill.empty() || utf8_char_len(uint8_t(fill[0])) != fill.size())
            return new_type_error(vm, "The fill character must be exactly one character long");
    }
    const std::string_view s = t->text.view();
    const int64_t n = text_char_len(t->text);
    // Covers zero and negative widths too, since n is at least 0. Past this line marg is positive,
    // which the casts to uint64_t below rely on.
    if (n >= width) return str_from_wtf8_kind(s, t->text.kind);
    const int64_t marg = width - n;
    int64_t left = 0;
    switch (how) {
        case Pad::Right: left = marg; break;
        case Pad::Left: left = 0; break;
        // The odd fill character goes left only when both the margin and the width are odd. "ab"
        // in width 5 has margin 3 and gets 1 + 1 = 2 on the left and 1 on the right; "abc" in
        // width 6 also has margin 3 but gets 1 on the left and 2 on the right.
        case Pad::Center: left = marg / 2 + ((marg & width & 1) ? 1 : 0); break;
    }
    const uint32_t cp = decode_wtf8_char(fill.data());
    FormatBuffer out;
    // The margin is in characters, so it is multiplied by the byte length of the fill before the
    // byte length of the text is added.
    if (!out.reserve_more(uint64_t(marg) * fill.size() + s.size()) ||
        !out.append_fill(cp, uint64_t(left)) || !out.append(s) ||
        !out.append_fill(cp, uint64_t(marg - left)))
        return format_buffer_memory_error(vm);
    return out.take_str();
}

}  // namespace

ObjResult m_rjust(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return pad_text(vm, a, d, Pad::Right);
}
ObjResult m_ljust(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return pad_text(vm, a, d, Pad::Left);
}
ObjResult m_center(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return pad_text(vm, a, d, Pad::Center);
}

// Zeros go between a leading sign and the rest of the text: "-5" in width 5 becomes "-0005". The
// text need not be a number, since only its first byte is examined.
ObjResult m_zfill(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    DZ_TRY(int64_t width, int_to_native_int(vm, p.second.get()));
    const std::string_view s = t->text.view();
    const int64_t n = text_char_len(t->text);
    const int64_t w = std::max<int64_t>(width, 0);
    // Each zero is one byte, so the missing characters can be added directly to the byte size. The
    // comparison with n keeps w - n from going negative and turning into a huge unsigned value. A
    // two-byte "é" in width 3 gives a target of 2 + 2 = 4 bytes.
    const uint64_t target = w < n ? s.size() : s.size() + uint64_t(w - n);
    if (target <= s.size()) return str_from_wtf8_kind(s, t->text.kind);
    FormatBuffer out;
    // The appends below add up to exactly target bytes, sign, zeros and rest together, which is
    // why their results are dropped after this one check.
    if (!out.reserve_more(target)) return format_buffer_memory_error(vm);
    std::string_view rest = s;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        (void)out.append(rest.substr(0, 1));
        rest.remove_prefix(1);
    }
    (void)out.append_fill('0', target - s.size());
    (void)out.append(rest);
    return out.take_str();
}

// Keeps the current column and the next tab stop while scanning, and replaces a tab with the
// distance between them. With "a\tb" and size 8 the tab is met at column 1 with the stop at 8, so
// 7 spaces are written.
ObjResult m_expandtabs(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(SelfAndOption arg, bind_self_and_option(vm, a, d, "tabsize"));
    PyStr* t = arg.text;
    int64_t tabsize = 8;
    if (arg.option) {
        DZ_TRY(tabsize, int_to_native_int(vm, arg.option.get()));
    }
    const std::string_view s = t->text.view();
    FormatBuffer out;
    if (!out.reserve_more(s.size())) return format_buffer_memory_error(vm);
    // Columns in 64-bit arithmetic: a huge tab size runs into the size
    // check of the buffer instead of wrapping. Runs without tabs or line
    // ends are copied in one piece.
    int64_t col = 0, stop = tabsize;
    // Byte offset where the text not yet copied begins. It moves only at a tab, so line ends are
    // copied along with their neighbours and merely reset the column.
    size_t run = 0;
    for (size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\t') {
            if (!out.append(s.substr(run, i - run))) return format_buffer_memory_error(vm);
            // With a size of zero or less the tab is dropped and nothing takes its place.
            if (tabsize > 0) {
                if (!out.append_fill(' ', uint64_t(stop - col))) return format_buffer_memory_error(vm);
                col = stop;
                stop += tabsize;
            }
            // Steps past the tab itself, so that it does not end up in the next copied run.
            run = ++i;
            continue;
        }
        if (c == '\n' || c == '\r') {
            col = 0;
            stop = tabsize;
        } else if (++col >= stop && tabsize > 0) {
            // The stop has to stay ahead of the column. Once eight characters are written with
            // size 8, the stop moves to 16, and a tab there adds 8 spaces instead of none.
            stop += tabsize;
        }
        // Steps over a whole character, so one of several bytes still counts as a single column.
        i += utf8_char_len(uint8_t(c));
    }
    if (!out.append(s.substr(run))) return format_buffer_memory_error(vm);
    return out.take_str();
}

// ---- encode, maketrans, translate -----------------------------------------------------------

ObjResult m_encode(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 3);
    OwnedRef self = b.required();
    OwnedRef enc_obj = b.pos_or_kw("encoding");
    OwnedRef err_obj = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    // The payload is not used here; the call is made for its type check, since str_encode takes
    // the object itself.
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    (void)t;
    DZ_TRY(PyStr * enc, none_or_str(vm, enc_obj.get()));
    DZ_TRY(PyStr * err, none_or_str(vm, err_obj.get()));
    std::string_view name = enc ? enc->text.view() : std::string_view("utf-8");
    // A missing or None errors argument is passed on as a null pointer, while a missing or None
    // encoding has already been replaced by "utf-8".
    return str_encode(vm, self.get(), name, err ? err_obj.get() : nullptr);
}

// Builds a new dict keyed by code point, the form in which m_translate asks its table. With two or
// three arguments it pairs up the characters of strings; with one it copies a dict and turns
// one-character string keys into integers.
ObjResult m_maketrans(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 3);
    OwnedRef x = b.required();
    OwnedRef y = b.optional();
    OwnedRef z = b.optional();
    DZ_CHECK(b.finish());
    OwnedRef out = new_dict_object();
    if (y) {
        DZ_TRY(PyStr * py, take_str(vm, y.get()));
        PyStr* pz = nullptr;
        if (z) {
            DZ_TRY(pz, take_str(vm, z.get()));
        }
        PyStr* px = str_payload(x.get());
        if (!px)
            return new_type_error(
                vm, "first maketrans argument must be a string if there is a second argument");
        // Lengths are compared in characters, because equal byte lengths would say nothing about
        // how many pairs there are.
        if (text_char_len(px->text) != text_char_len(py->text))
            return new_value_error(vm, "the first two maketrans arguments must have equal length");
        std::string_view xs = px->text.view(), ys = py->text.view();
        // The two offsets advance separately, since paired characters may differ in byte length:
        // for "é" and "e" i moves by 2 and j by 1. A character repeated in the first string keeps
        // its last partner, as the later store replaces the earlier one.
        for (size_t i = 0, j = 0; i < xs.size();) {
            OwnedRef k = new_int_u32(decode_wtf8_char(xs.data() + i));
            OwnedRef v = new_int_u32(decode_wtf8_char(ys.data() + j));
            DZ_CHECK(dict_set_item(vm, out.get(), k.get(), v.get()));
            i += utf8_char_len(uint8_t(xs[i]));
            j += utf8_char_len(uint8_t(ys[j]));
        }
        // Deletions are stored after the pairs, so a character found in both the first and the
        // third string ends up mapped to None.
        if (pz) {
            std::string_view zs = pz->text.view();
            for (size_t i = 0; i < zs.size(); i += utf8_char_len(uint8_t(zs[i]))) {
                OwnedRef k = new_int_u32(decode_wtf8_char(zs.data() + i));
                DZ_CHECK(dict_set_item(vm, out.get(), k.get(), vm.ctx->none_value));
            }
        }
        return out;
    }
    if (!is_dict(x.get()))
        return new_value_error(vm, "if you give only one argument to maketrans it must be a dict");
    uint32_t pos = 0;
    OwnedRef key, value;
    while (dict_next(x.get(), pos, key, value)) {
        OwnedRef k;
        // Integer and string keys end up in the same key space. A dict holding both 97 and "a"
        // yields one entry for 97, with the value that the iteration reaches last.
        if (is_int(key.get())) {
            k = int_as_exact(key.get());
        } else if (PyStr* ks = str_payload(key.get())) {
            std::string_view kv = ks->text.view();
            if (kv.empty() || utf8_char_len(uint8_t(kv[0])) != kv.size())
                return new_value_error(vm, "string keys in translate table must be of length 1");
            k = new_int_u32(decode_wtf8_char(kv.data()));
        } else {
            return new_type_error(vm, "keys in translate table must be strings or integers");
        }
        DZ_CHECK(dict_set_item(vm, out.get(), k.get(), value.get()));
    }
    return out;
}

// Asks the table for the code point of a character and appends what comes back: an integer as a
// character, a str as it is, None as nothing. A KeyError from the table keeps the character
// unchanged.
ObjResult m_translate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    ObjectHeader* table = p.second.get();
    static ObjectHeader* const k_getitem = intern_str("__getitem__");  // immortal
    // Looked up and bound once before the loop, so an unsuitable table is rejected even when the
    // text is empty. The bound result is dropped; only its success matters.
    OwnedRef getitem = type_lookup(table->type_obj(), k_getitem);
    if (!getitem)
        return new_type_error(vm, fmt::format("'{}' object is not subscriptable",
                                              type_slot_name(table->type_obj())));
    {
        DZ_TRY(OwnedRef bound, bind_class_attribute(vm, getitem.get(), table));
        (void)bound;
    }
    const std::string_view s = t->text.view();
    FormatBuffer out;
    if (!out.reserve_more(s.size())) return format_buffer_memory_error(vm);
    // A plain dict answers the same for the same key, so what an ASCII
    // character becomes is looked up once per call and then reused: text
    // is mostly ASCII and repeats its characters. Other tables (a list, a
    // mapping with its own __getitem__) are asked for every character.
    struct AsciiMemo {
        uint8_t state[128] = {};  // 0 not asked yet, 1 kept as it is, 2 replaced
        std::string text[128];
    };
    std::unique_ptr<AsciiMemo> memo;
    // The memo holds 128 strings, so it is allocated only for texts of at least 16 bytes.
    if (is_exact_dict(table) && s.size() >= 16) memo = std::make_unique<AsciiMemo>();
    for (size_t i = 0; i < s.size();) {
        size_t len = utf8_char_len(uint8_t(s[i]));
        uint32_t code = decode_wtf8_char(s.data() + i);
        // The bound on code also keeps the index inside the two arrays of 128 entries.
        const bool memoized = memo && code < 128;
        if (memoized && memo->state[code]) {
            bool fine = memo->state[code] == 1 ? out.append(s.substr(i, len)) : out.append(memo->text[code]);
            if (!fine) return format_buffer_memory_error(vm);
            i += len;
            continue;
        }
        OwnedRef key = new_int_u32(code);
        ObjResult r = get_item_obj(vm, table, key.get());
        if (r.is_err()) {
            PyErr e = r.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_KeyError)) return e;
            if (!out.append(s.substr(i, len))) return format_buffer_memory_error(vm);
            if (memoized) memo->state[code] = 1;
            i += len;
            continue;
        }
        OwnedRef v = r.take();
        ObjectHeader* o = v.get();
        std::string_view piece;
        char enc[4];
        if (is_int(o)) {
            int64_t cp = -1;
            // The conversion failing covers integers too large for 64 bits. Surrogate code points
            // lie inside the accepted range and pass this check.
            if (!int_to_i64(o, cp) || cp < 0 || cp > 0x10FFFF)
                return new_value_error(vm, "character mapping must be in range(0x110000)");
            piece = std::string_view(enc, size_t(encode_utf8_char_to(uint32_t(cp), enc)));
        } else if (PyStr* ps = str_payload(o)) {
            piece = ps->text.view();
        } else if (o != vm.ctx->none_value) {
            return new_type_error(vm, "character mapping must return integer, None or str");
        }
        if (!out.append(piece)) return format_buffer_memory_error(vm);
        if (memoized) {
            // The piece has to be copied, as it may point into enc or into the object held by v,
            // and both end with this round of the loop. For None the stored text is empty, which
            // replays as a deletion.
            memo->text[code].assign(piece);
            memo->state[code] = 2;
        }
        i += len;
    }
    return out.take_str();
}

// ---- conversions -------------------------------------------------------------------------

ObjResult m_dunder_str(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    // An exact str is its own result. An instance of a subclass gives a new plain str instead,
    // with the same bytes and kind.
    if (is_exact_str(self.get())) return self;
    PyStr copy = make_str_payload(t->text.view(), t->text.kind);
    // The character count is carried over for heap text, which spares the copy from having it
    // worked out again.
    if (!t->text.is_inline()) copy.text.note_char_count(t->text.heap_char_count());
    return new_str_object(std::move(copy));
}

// Returns a tuple of one str built from the receiver's text. Copying and pickling pass such a
// tuple to __new__ to recreate the object.
ObjResult m_getnewargs(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    std::vector<OwnedRef> items;
    items.push_back(str_from_wtf8_kind(t->text.view(), t->text.kind));
    return new_tuple_from_vec(std::move(items));
}

ObjResult m_dunder_format(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    DZ_TRY(PyStr * spec, take_str(vm, p.second.get()));
    if (spec->text.len == 0) {
        if (is_exact_str(p.first.get())) return std::move(p.first);
        // An empty spec means the same as str(), so a subclass goes through object_str rather than
        // having its text read directly.
        return object_str(vm, p.first.get());
    }
    DZ_CHECK(check_plain_str(vm, p.first.get()));
    FormatBuffer out;
    DZ_CHECK(format_str_into(vm, t->text.view(), spec->text.view(), out));
    return out.take_str();
}

}  // namespace strm
}  // namespace dz
