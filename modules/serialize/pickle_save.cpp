// What the pickler writes for each object: the atoms and builtin containers
// with their own opcodes, pickling by reduction (__reduce_ex__, the
// dispatch tables, reducer_override) and pickling by global reference.
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "modules/serialize/pickle_module.h"
#include "modules/serialize/pickle_writer_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"

namespace dz {

namespace {

// Turns a Python object, and whatever it reaches, into pickle opcodes written to ctx.out.
// save_guarded is the entry and the point of recursion: it checks the nesting depth and calls
// save, which picks a writer by exact type and falls back to reduction or a global reference;
// containers and reductions call save_guarded again for their parts. These routines share one
// SaveContext, which holds the protocol, the output, the hooks and the memo. An object is memoized
// once its opcodes have left it on the reader's stack, before contents that can be added later, so
// cycles turn into memo fetches. Long contents go out in batches of kBatchSize.
constexpr size_t kBatchSize = 1000;

// ---- small services ------------------------------------------------------------------

OwnedRef ref(ObjectHeader* o) { return OwnedRef::borrow(o); }

// The class name shown in notes and messages: the qualified name, prefixed
// with the module unless that is builtins or __main__.
std::string type_display_name(VirtualMachine& vm, ObjectHeader* cls) {
    // Lookup errors are dropped here, because the result only feeds messages: a missing or
    // non-string __qualname__ falls back to __name__, and when both fail the name stays empty.
    std::string name;
    ObjResult q = get_attr_str(vm, cls, "__qualname__");
    if (q.ok() && is_str(q.value())) {
        name = as_wtf8(q.value());
    } else {
        ObjResult n = get_attr_str(vm, cls, "__name__");
        if (n.ok() && is_str(n.value())) name = as_wtf8(n.value());
    }
    ObjResult m = get_attr_str(vm, cls, "__module__");
    if (m.ok() && is_str(m.value())) {
        std::string_view mod = as_wtf8(m.value());
        // OrderedDict from collections shows as "collections.OrderedDict", while int, whose module
        // is builtins, shows as plain "int".
        if (mod != "builtins" && mod != "__main__") name = std::string(mod) + "." + name;
    }
    return name;
}

// Names the class of an instance; call type_display_name directly when the object at hand is
// itself the class.
std::string class_name_of(VirtualMachine& vm, ObjectHeader* o) { return type_display_name(vm, o->type_obj()); }

// Adds a note to the exception with BaseException.add_note itself (an
// add_note that the exception's class defines is not consulted); a failure
// to add it, such as a __notes__ that is not a list, is ignored.
void add_exception_note(VirtualMachine& vm, ObjectHeader* exc, const std::string& text) {
    ObjResult m = get_attr_str(vm, vm.ctx->exc_BaseException, "add_note");
    if (!m.ok()) return;
    OwnedRef note = new_str(text);
    // add_note is fetched from the class, so it is unbound and the exception has to be passed
    // explicitly as its first argument.
    ObjectHeader* const argv[2] = {exc, note.get()};
    ObjResult r = call_object(vm, m.value(), argv, 2, nullptr);
    (void)r;
}

// Hands the result back unchanged, so it can wrap a return. The text is built by the caller even
// on success, which is why save_set_elements calls this only after it has seen an error.
VoidResult noted(VirtualMachine& vm, VoidResult r, const std::string& text) {
    if (r.is_err()) add_exception_note(vm, r.err(), text);
    return r;
}

// Keeps a failing __repr__ from replacing the pickling error being reported: its error is dropped
// and a fixed text is used.
std::string repr_or_unrepresentable(VirtualMachine& vm, ObjectHeader* o) {
    ObjResult r = object_repr(vm, o);
    if (r.ok() && is_str(r.value())) return std::string(as_wtf8(r.value()));
    return "<unrepresentable>";
}

// table[key], or null when the key is absent (KeyError, or not in a dict).
ObjResult get_optional_item(VirtualMachine& vm, ObjectHeader* table, ObjectHeader* key) {
    // Only an exact dict takes the direct lookup. Other tables, dict subclasses included, go
    // through get_item_obj, where absence shows up as KeyError and is turned into null; other
    // errors reach the caller.
    if (table->type_obj() == vm.ctx->dict_type) return dict_get_item(vm, table, key);
    ObjResult r = get_item_obj(vm, table, key);
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_KeyError)) return OwnedRef();
    return r;
}

// Imports copyreg on first use and keeps it in the context, so later reductions and global
// references of the same run reuse it. The caller gets a reference of its own.
ObjResult get_copyreg(SaveContext& ctx) {
    if (!ctx.copyreg) {
        DZ_TRY(ctx.copyreg, import_module_str(ctx.vm, "copyreg"));
    }
    return ctx.copyreg.clone();
}

// Best effort: a failure to set __context__ is dropped, so the caller still raises the error it
// was building.
void set_context(VirtualMachine& vm, ObjectHeader* exc, ObjectHeader* cause) {
    VoidResult r = set_attr(vm, exc, intern_str("__context__"), cause);
    (void)r;
}

// Takes over `cause` and links it as the context of a new PicklingError, so the traceback shows
// both the pickling failure and what led to it.
PyErr pickling_error_with_context(VirtualMachine& vm, const std::string& msg, PyErr cause) {
    PyErr e = new_pickling_error(vm, msg);
    set_context(vm, e.get(), cause.get());
    return e;
}

// Looks at the type's iternext slot, not at __iter__: a list is iterable but fails this test, as
// the reduce protocol asks for iterators.
bool is_iterator(ObjectHeader* o) { return slot_get(type_of(o)->slots.tp_iternext) != nullptr; }

// Writes the low n bytes of v, lowest first: v = 0x1234 with n = 2 appends 34 12. Higher bytes are
// cut off silently, so the caller must pick an n that holds the value; n may be at most 8, or the
// shift would exceed the width of v.
void append_le(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

// Decodes one code point of WTF-8 text (lone surrogates included).
uint32_t next_code_point(std::string_view s, size_t& i) {
    // Needs i < s.size() on entry and leaves i on the next sequence. The widening through uint8_t
    // stops bytes from 0x80 up from being sign-extended where char is signed.
    auto b = [&](size_t k) { return uint32_t(uint8_t(s[k])); };
    uint32_t c = b(i);
    if (c < 0x80) {
        i += 1;
        return c;
    }
    // The lead byte gives the sequence length, and the size test keeps reads inside the text. For
    // c3 a9 the result is (0x03 << 6) | 0x29 = 0xe9.
    if (c < 0xe0 && i + 1 < s.size()) {
        i += 2;
        return ((c & 0x1f) << 6) | (b(i - 1) & 0x3f);
    }
    if (c < 0xf0 && i + 2 < s.size()) {
        i += 3;
        return ((c & 0x0f) << 12) | ((b(i - 2) & 0x3f) << 6) | (b(i - 1) & 0x3f);
    }
    if (i + 3 < s.size()) {
        i += 4;
        return ((c & 0x07) << 18) | ((b(i - 3) & 0x3f) << 12) | ((b(i - 2) & 0x3f) << 6) | (b(i - 1) & 0x3f);
    }
    // Reached when the text ends inside a sequence: the lead byte itself is returned and i still
    // moves by one, so a caller's loop always ends.
    i += 1;
    return c;
}

// The raw-unicode-escape form of protocol 0's UNICODE opcode.
void append_raw_unicode_escape(std::string_view text, std::string& out) {
    static const char* const hex = "0123456789abcdef";
    for (size_t i = 0; i < text.size();) {
        uint32_t c = next_code_point(text, i);
        if (c == 0 || c == '\n' || c == '\r' || c == 0x1a || c == '\\' || (c >= 0x100 && c <= 0xffff)) {
            out += "\\u";
            for (int k = 3; k >= 0; --k) out.push_back(hex[(c >> (4 * k)) & 0xf]);
        } else if (c < 0x100) {
            // Code points below 0x100 go out as one raw byte, not as UTF-8: U+00E9 is the single
            // byte e9.
            out.push_back(char(c));
        } else {
            // Code points above 0xffff need the eight-digit form: U+1F600 becomes \U0001f600.
            out += "\\U";
            for (int k = 7; k >= 0; --k) out.push_back(hex[(c >> (4 * k)) & 0xf]);
        }
    }
}

VoidResult save(SaveContext& ctx, ObjectHeader* obj, bool pers_save);
VoidResult save_reduce(SaveContext& ctx, ObjectHeader* callable, ObjectHeader* args, ObjectHeader* state,
                       ObjectHeader* listitems, ObjectHeader* dictitems, ObjectHeader* state_setter,
                       ObjectHeader* obj);
VoidResult save_global(SaveContext& ctx, ObjectHeader* obj, ObjectHeader* name);

// The note gives the position in the whole container, so batching callers must pass an absolute
// index and not the offset within the batch. Nested containers each add a note as the error passes
// outwards, which spells out the path to the bad item.
VoidResult save_list_item_noted(SaveContext& ctx, ObjectHeader* item, size_t index, ObjectHeader* obj) {
    VoidResult r = save_guarded(ctx, item);
    if (r.is_err())
        add_exception_note(ctx.vm, r.err(), fmt::format("when serializing {} item {}", class_name_of(ctx.vm, obj), index));
    return r;
}

// The note names the entry by the repr of its key. It is built only on failure, so a successful
// save never runs the key's __repr__. Callers save the key themselves, without this note.
VoidResult save_dict_value_noted(SaveContext& ctx, ObjectHeader* value, ObjectHeader* key, ObjectHeader* obj) {
    VoidResult r = save_guarded(ctx, value);
    if (r.is_err())
        add_exception_note(ctx.vm, r.err(),
                           fmt::format("when serializing {} item {}", class_name_of(ctx.vm, obj),
                                       repr_or_unrepresentable(ctx.vm, key)));
    return r;
}

// ---- atoms ---------------------------------------------------------------------------

void save_int(SaveContext& ctx, ObjectHeader* obj) {
    const BigInt& v = int_value(obj);
    int64_t x = 0;
    bool small = v.get_i64(x);
    // Once this holds, the narrowing to int32_t below loses nothing.
    bool fits32 = small && x >= INT32_MIN && x <= INT32_MAX;
    std::string s;
    if (ctx.bin && fits32) {
        // The unsigned short forms are for non-negative values only. 255 is BININT1 ff, 256 is
        // BININT2 00 01, and -1 falls through to BININT with ff ff ff ff.
        if (x >= 0 && x <= 0xff) {
            s.push_back(char(pickle_op::BININT1));
            s.push_back(char(x));
        } else if (x >= 0 && x <= 0xffff) {
            s.push_back(char(pickle_op::BININT2));
            append_le(s, uint64_t(x), 2);
        } else {
            s.push_back(char(pickle_op::BININT));
            append_le(s, uint64_t(uint32_t(int32_t(x))), 4);
        }
        output_write(ctx.out, s);
        return;
    }
    // Below protocol 2 there is no binary form for integers beyond 32 bits, so they are written as
    // decimal text even when ctx.bin is set. 5 becomes "I5" in the text protocol; 2**40 becomes
    // "L1099511627776L", each with its line feed.
    if (ctx.proto < 2) {
        if (fits32) {
            s = "I";
            v.append_to(s);
            s += "\n";
        } else {
            s = "L";
            v.append_to(s);
            s += "L\n";
        }
        output_write(ctx.out, s);
        return;
    }
    size_t n = 0;
    if (!v.is_zero()) {
        // bit_length / 8 + 1 leaves room for the sign bit: 2**31 has 32 bits and gets 5 bytes, 00
        // 00 00 80 00, since four bytes would read back as negative.
        n = size_t(v.bit_length() / 8 + 1);
        // For negative values the estimate can be one byte too long. -2**39 has 40 bits, so n
        // starts at 6, yet it fits 5 bytes in two's complement; the trial conversion into no
        // buffer finds that out and n drops to 5.
        if (v.is_negative() && n > 1 && v.to_bytes(nullptr, n - 1, true, true).ok()) --n;
    }
    std::string bytes(n, '\0');
    if (n) (void)v.to_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n, true, true);
    // LONG1 carries its length in one byte, so 255 bytes is its limit; longer values take LONG4
    // with a four-byte length.
    if (n < 256) {
        s.push_back(char(pickle_op::LONG1));
        s.push_back(char(n));
    } else {
        s.push_back(char(pickle_op::LONG4));
        append_le(s, n, 4);
    }
    write_opcode_payload(ctx.out, s, bytes);
}

void save_float(SaveContext& ctx, ObjectHeader* obj) {
    double d = float_value(obj);
    std::string s;
    if (ctx.bin) {
        uint64_t bits;
        // memcpy reads the bit pattern without breaking the aliasing rules a pointer cast would
        // break.
        std::memcpy(&bits, &d, 8);
        s.push_back(char(pickle_op::BINFLOAT));
        // BINFLOAT is big-endian, unlike the integer opcodes, so append_le does not fit here: 1.0
        // goes out as 3f f0 followed by six zero bytes.
        for (int i = 7; i >= 0; --i) s.push_back(char((bits >> (8 * i)) & 0xff));
    } else {
        s = "F";
        float_repr_append(d, s);
        s += "\n";
    }
    output_write(ctx.out, s);
}

// ---- text and bytes ------------------------------------------------------------------

VoidResult save_str(SaveContext& ctx, ObjectHeader* obj) {
    std::string_view text = as_wtf8(obj);
    if (ctx.bin) {
        // The length counts encoded bytes, not characters: a one-character string holding U+00E9
        // has n = 2.
        size_t n = text.size();
        std::string h;
        // The one-byte length form exists from protocol 4 on; earlier protocols use the four-byte
        // length even for an empty string.
        if (n < 256 && ctx.proto >= 4) {
            h.push_back(char(pickle_op::SHORT_BINUNICODE));
            h.push_back(char(n));
            write_opcode_payload(ctx.out, h, text);
        } else {
            h.push_back(char(pickle_op::BINUNICODE));
            append_le(h, n, 4);
            // Payloads of 65536 bytes and more take the separate large path, which can fail, hence
            // the check.
            if (n < 65536) write_opcode_payload(ctx.out, h, text);
            else DZ_CHECK(write_large_payload(ctx.vm, ctx.out, h, text));
        }
    } else {
        std::string s = "V";
        append_raw_unicode_escape(text, s);
        s += "\n";
        output_write(ctx.out, s);
    }
    // The memo records the object on top of the reader's stack, so this has to follow the string's
    // own opcodes.
    memo_put(ctx, obj);
    return {};
}

VoidResult save_bytes(SaveContext& ctx, ObjectHeader* obj) {
    std::string_view data = bytes_view(obj);
    // Bytes have opcodes of their own from protocol 3 on. Below that the value is rebuilt by a
    // call, through save_reduce, which also does the memo_put; this is why only this branch does
    // it here.
    if (ctx.proto >= 3) {
        DZ_CHECK(write_bytes_payload(ctx.vm, ctx.out, data));
        memo_put(ctx, obj);
        return {};
    }
    VirtualMachine& vm = ctx.vm;
    // Empty data needs no codec: it is written as the call bytes() with no arguments.
    if (data.empty()) return save_reduce(ctx, vm.ctx->bytes_type, vm.ctx->empty_tuple, nullptr, nullptr, nullptr, nullptr, obj);
    DZ_TRY(OwnedRef codecs, import_module_str(vm, "codecs"));
    DZ_TRY(OwnedRef encode, get_attr_str(vm, codecs.get(), "encode"));
    std::string latin1;
    latin1.reserve(data.size() * 2);
    // Each byte becomes the code point of the same value, stored as UTF-8, and the reader's
    // codecs.encode(text, "latin1") turns it back into one byte. Byte e9 gives c3 a9: 0xc0 | 3,
    // then 0x80 | 0x29.
    for (unsigned char c : data) {
        if (c < 0x80) {
            latin1.push_back(char(c));
        } else {
            latin1.push_back(char(0xc0 | (c >> 6)));
            latin1.push_back(char(0x80 | (c & 0x3f)));
        }
    }
    OwnedRef args = new_tuple_pair(new_str(latin1), new_str("latin1"));
    return save_reduce(ctx, encode.get(), args.get(), nullptr, nullptr, nullptr, nullptr, obj);
}

VoidResult save_bytearray(SaveContext& ctx, ObjectHeader* obj) {
    // Works on a copy, so a change to the bytearray while its parts are being saved cannot alter
    // the length or content already chosen.
    std::string data = bytearray_copy(obj);
    VirtualMachine& vm = ctx.vm;
    if (ctx.proto >= 5) {
        DZ_CHECK(write_bytearray_payload(vm, ctx.out, data));
        memo_put(ctx, obj);
        return {};
    }
    // Below protocol 5 this is the call bytearray(data), or bytearray() when empty. The bytes
    // argument is saved in its turn, so under protocols 0 to 2 it goes through the codec form of
    // save_bytes.
    OwnedRef args = data.empty() ? ref(vm.ctx->empty_tuple)
                                 : new_tuple_from_vec([&] {
                                       std::vector<OwnedRef> v;
                                       v.push_back(new_bytes(std::move(data)));
                                       return v;
                                   }());
    return save_reduce(ctx, vm.ctx->bytearray_type, args.get(), nullptr, nullptr, nullptr, nullptr, obj);
}

// Every check that can refuse the buffer comes before the callback, so the callback never receives
// a buffer that is then rejected here.
VoidResult save_pickle_buffer(SaveContext& ctx, ObjectHeader* obj) {
    VirtualMachine& vm = ctx.vm;
    if (ctx.proto < 5) return new_pickling_error(vm, "PickleBuffer can only be pickled with protocol >= 5");
    PyBuffer view;
    DZ_CHECK(pickle_buffer_view(vm, obj, view));
    if (!is_c_contiguous(view.desc))
        return new_pickling_error(vm, "PickleBuffer can not be pickled when pointing to a non-contiguous buffer");
    // Without a callback the data stays in the stream. With one, a true result also means in-band,
    // and a false result means the caller has taken the buffer and will supply it at load time.
    bool in_band = true;
    if (ctx.buffer_callback) {
        DZ_TRY(OwnedRef r, call_one_arg(vm, ctx.buffer_callback.get(), obj));
        // True and False are settled by identity; other results go through the truth protocol,
        // which can run Python code and fail.
        if (r.get() == vm.ctx->true_value) in_band = true;
        else if (r.get() == vm.ctx->false_value) in_band = false;
        else {
            DZ_TRY(in_band, object_is_true(vm, r.get()));
        }
    }
    bool readonly = view.desc.readonly;
    if (!in_band) {
        // Only a marker goes into the stream. The reader takes the next of its supplied buffers,
        // so these markers must appear in the order of the callback calls; READONLY_BUFFER then
        // acts on the buffer just pushed. Nothing is memoized on this path.
        output_byte(ctx.out, pickle_op::NEXT_BUFFER);
        if (readonly) output_byte(ctx.out, pickle_op::READONLY_BUFFER);
        return {};
    }
    std::string data;
    append_buffer_bytes(view, data);
    // The opcode preserves mutability: read-only data loads as bytes, writable data as a
    // bytearray.
    if (readonly) DZ_CHECK(write_bytes_payload(vm, ctx.out, data));
    else DZ_CHECK(write_bytearray_payload(vm, ctx.out, data));
    memo_put(ctx, obj);
    return {};
}

// ---- containers ----------------------------------------------------------------------

VoidResult save_list(SaveContext& ctx, ObjectHeader* obj) {
    VirtualMachine& vm = ctx.vm;
    if (ctx.bin) output_byte(ctx.out, pickle_op::EMPTY_LIST);
    else output_write(ctx.out, "(l");
    // Memoized while still empty, so a list that contains itself finds its memo entry when the
    // inner occurrence is saved, instead of recursing without end.
    memo_put(ctx, obj);
    PyList* l = list_payload(obj);
    size_t start;
    {
        // The list's lock is held only for short reads and never across save_guarded, which can
        // run Python code that touches this same list.
        ReadGuard g(l->lock);
        start = l->items.size();
    }
    // Owned references keep the items alive if Python code called during saving removes them from
    // the list.
    std::vector<OwnedRef> batch;
    for (size_t index = 0;;) {
        batch.clear();
        {
            ReadGuard g(l->lock);
            if (index >= l->items.size()) break;
            size_t end = std::min(l->items.size(), index + kBatchSize);
            for (size_t k = index; k < end; ++k) batch.push_back(ref(l->items[k]));
        }
        // A batch of one uses APPEND, which is shorter than MARK with APPENDS; the text protocol
        // always uses APPEND. With 1001 items the first 1000 go between MARK and APPENDS and the
        // last one gets a lone APPEND.
        bool marked = ctx.bin && batch.size() > 1;
        if (marked) output_byte(ctx.out, pickle_op::MARK);
        for (size_t k = 0; k < batch.size(); ++k) {
            DZ_CHECK(save_list_item_noted(ctx, batch[k].get(), index + k, obj));
            if (!marked) output_byte(ctx.out, pickle_op::APPEND);
        }
        if (marked) output_byte(ctx.out, pickle_op::APPENDS);
        size_t now;
        {
            ReadGuard g(l->lock);
            now = l->items.size();
        }
        // Checked after each batch against the length seen at the start. A change of length means
        // later indices may skip or repeat items, so the save is given up.
        if (now != start) return new_runtime_error(vm, "list changed size during iteration");
        index += batch.size();
    }
    return {};
}

VoidResult save_dict(SaveContext& ctx, ObjectHeader* obj) {
    VirtualMachine& vm = ctx.vm;
    if (ctx.bin) output_byte(ctx.out, pickle_op::EMPTY_DICT);
    else output_write(ctx.out, "(d");
    // As with lists, the memo entry precedes the contents, so a dict reachable from its own values
    // is written as a memo fetch.
    memo_put(ctx, obj);
    int64_t start = dict_len(obj);
    // The snapshot: keys at even positions, values at odd ones.
    std::vector<OwnedRef> kv;
    kv.reserve(size_t(start) * 2);
    {
        uint32_t pos = 0;
        OwnedRef key, value;
        // All pairs are copied before the first is saved, so Python code run by saving cannot
        // disturb the iteration. The pair k sits at kv[2k] and kv[2k + 1].
        while (dict_next(obj, pos, key, value)) {
            kv.push_back(std::move(key));
            kv.push_back(std::move(value));
        }
    }
    size_t npairs = kv.size() / 2;
    for (size_t index = 0; index < npairs;) {
        size_t end = std::min(npairs, index + kBatchSize);
        // The batch rule of save_list, counted in pairs: 1001 pairs give one MARK ... SETITEMS
        // group of 1000 and a final SETITEM.
        bool marked = ctx.bin && end - index > 1;
        if (marked) output_byte(ctx.out, pickle_op::MARK);
        for (size_t k = index; k < end; ++k) {
            ObjectHeader* key = kv[2 * k].get();
            DZ_CHECK(save_guarded(ctx, key));
            DZ_CHECK(save_dict_value_noted(ctx, kv[2 * k + 1].get(), key, obj));
            if (!marked) output_byte(ctx.out, pickle_op::SETITEM);
        }
        if (marked) output_byte(ctx.out, pickle_op::SETITEMS);
        // Only the length is compared. A value replaced during the save goes unnoticed, and the
        // value from the snapshot is the one written.
        if (dict_len(obj) != start) return new_runtime_error(vm, "dictionary changed size during iteration");
        index = end;
    }
    return {};
}

// Saves items[from, to) and leaves them on the reader's stack; the caller writes the MARK before
// and the collecting opcode after. Set elements have no index, so the note names only the
// container.
VoidResult save_set_elements(SaveContext& ctx, ObjectHeader* obj, const std::vector<OwnedRef>& items,
                             size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
        VoidResult r = save_guarded(ctx, items[k].get());
        if (r.is_err())
            return noted(ctx.vm, std::move(r), fmt::format("when serializing {} element", class_name_of(ctx.vm, obj)));
    }
    return {};
}

VoidResult save_set(SaveContext& ctx, ObjectHeader* obj, bool frozen) {
    VirtualMachine& vm = ctx.vm;
    std::vector<OwnedRef> items = set_keys_snapshot(set_of(obj));
    // Set opcodes start with protocol 4. Earlier ones write the call set([...]) or
    // frozenset([...]), with the elements in a temporary list.
    if (ctx.proto < 4) {
        OwnedRef list = new_list_object(std::move(items));
        std::vector<OwnedRef> a;
        a.push_back(std::move(list));
        OwnedRef args = new_tuple_from_vec(std::move(a));
        return save_reduce(ctx, frozen ? vm.ctx->frozenset_type : vm.ctx->set_type, args.get(), nullptr, nullptr,
                           nullptr, nullptr, obj);
    }
    if (frozen) {
        output_byte(ctx.out, pickle_op::MARK);
        // A frozenset cannot be filled after it is created, so its elements come first and it has
        // no memo entry while they are saved.
        DZ_CHECK(save_set_elements(ctx, obj, items, 0, items.size()));
        int64_t idx = memo_get(ctx, obj);
        // An element may lead back to this frozenset and have saved it in full already. The
        // elements just pushed are then dropped down to the mark and the memoized object is
        // fetched, so the reader ends up with one object and not two.
        if (idx >= 0) {
            output_byte(ctx.out, pickle_op::POP_MARK);
            write_get(ctx.out, ctx.bin, uint32_t(idx));
            return {};
        }
        output_byte(ctx.out, pickle_op::FROZENSET);
        memo_put(ctx, obj);
        return {};
    }
    output_byte(ctx.out, pickle_op::EMPTY_SET);
    // A set is mutable, so unlike the frozenset it is created empty and memoized before its
    // elements.
    memo_put(ctx, obj);
    for (size_t index = 0; index < items.size(); index += kBatchSize) {
        size_t end = std::min(items.size(), index + kBatchSize);
        // MARK is written even for a single element, because ADDITEMS collects down to a mark and
        // there is no one-element opcode. An empty set skips the loop and stays EMPTY_SET.
        output_byte(ctx.out, pickle_op::MARK);
        DZ_CHECK(save_set_elements(ctx, obj, items, index, end));
        output_byte(ctx.out, pickle_op::ADDITEMS);
    }
    return {};
}

VoidResult save_tuple(SaveContext& ctx, ObjectHeader* obj) {
    size_t n = tuple_len(obj);
    // The empty tuple is written out each time and never enters the memo.
    if (n == 0) {
        if (ctx.bin) output_byte(ctx.out, pickle_op::EMPTY_TUPLE);
        else output_write(ctx.out, "(t");
        return {};
    }
    // Protocol 2 brought TUPLE1 to TUPLE3, which take their items straight from the stack. Longer
    // tuples, and all non-empty ones in older protocols, need a MARK for TUPLE to collect from.
    bool marked = n >= 4 || ctx.proto < 2;
    if (marked) output_byte(ctx.out, pickle_op::MARK);
    for (size_t k = 0; k < n; ++k) DZ_CHECK(save_list_item_noted(ctx, tuple_item(obj, k), k, obj));
    // A tuple can reach itself through a mutable item, such as a list that holds the tuple. The
    // inner visit then finishes first and memoizes it, so the items pushed here are surplus.
    int64_t idx = memo_get(ctx, obj);
    if (idx >= 0) {
        if (marked && ctx.bin) output_byte(ctx.out, pickle_op::POP_MARK);
        else output_write(ctx.out, std::string(marked ? n + 1 : n, char(pickle_op::POP)));
        write_get(ctx.out, ctx.bin, uint32_t(idx));
        return {};
    }
    if (marked) output_byte(ctx.out, pickle_op::TUPLE);
    else output_byte(ctx.out, uint8_t(pickle_op::TUPLE1 + (n - 1)));
    memo_put(ctx, obj);
    return {};
}

// ---- reduction -----------------------------------------------------------------------

// The reduce value of obj (null after obj was saved by global reference).
ObjResult get_reduce_value(SaveContext& ctx, ObjectHeader* obj) {
    VirtualMachine& vm = ctx.vm;
    ObjectHeader* cls = obj->type_obj();
    OwnedRef reducer;
    // A table set on the pickler replaces copyreg's and is not merged with it. The lookup key is
    // the exact class, so an entry for a base class does not serve its subclasses.
    if (ctx.dispatch_table) {
        DZ_TRY(reducer, get_optional_item(vm, ctx.dispatch_table.get(), cls));
    } else {
        DZ_TRY(OwnedRef copyreg, get_copyreg(ctx));
        DZ_TRY(OwnedRef table, get_attr_str(vm, copyreg.get(), "dispatch_table"));
        DZ_TRY(reducer, get_optional_item(vm, table.get(), cls));
    }
    if (reducer) return call_one_arg(vm, reducer.get(), obj);
    // Classes with a custom metaclass land here, since save handles only those whose type is
    // exactly `type`. The null result tells save that the output is already complete.
    if (type_mro_contains(cls, vm.ctx->type_type)) {
        DZ_CHECK(save_global(ctx, obj, nullptr));
        return OwnedRef();
    }
    // __reduce_ex__ comes first and receives the protocol, so an object can choose a form that
    // suits it; __reduce__ is asked only if the former is missing.
    DZ_TRY(OwnedRef rex, get_attribute_opt(vm, obj, intern_str("__reduce_ex__")));
    if (rex) {
        OwnedRef p = int_from_i64(ctx.proto);
        return call_one_arg(vm, rex.get(), p.get());
    }
    DZ_TRY(OwnedRef rd, get_attribute_opt(vm, obj, intern_str("__reduce__")));
    if (rd) return call_no_args(vm, rd.get());
    return new_pickling_error(vm, fmt::format("Can't pickle {} object", type_display_name(vm, cls)));
}

// Makes a missing item and an explicit None the same null, so (f, args) and (f, args, None) are
// treated alike. The pointer is borrowed: the tuple must outlive its use.
ObjectHeader* reduce_tuple_item(VirtualMachine& vm, ObjectHeader* t, size_t i) {
    if (i >= tuple_len(t)) return nullptr;
    ObjectHeader* o = tuple_item(t, i);
    return o == vm.ctx->none_value ? nullptr : o;
}

VoidResult save_reduce_value(SaveContext& ctx, ObjectHeader* obj, ObjectHeader* value) {
    VirtualMachine& vm = ctx.vm;
    // A string result means "save by reference under this name" and takes no further part in
    // reduction.
    if (is_str(value)) return save_global(ctx, obj, value);
    // Wrapped in a lambda so that each failure of the tuple form, shape errors included, leaves
    // through one place and gets the same note.
    auto run = [&]() -> VoidResult {
        if (!is_tuple(value))
            return new_pickling_error(vm, "__reduce__ must return a string or tuple, not " + class_name_of(vm, value));
        size_t n = tuple_len(value);
        if (n < 2 || n > 6)
            return new_pickling_error(vm, "tuple returned by __reduce__ must contain 2 through 6 elements");
        return save_reduce(ctx, tuple_item(value, 0), tuple_item(value, 1), reduce_tuple_item(vm, value, 2),
                            reduce_tuple_item(vm, value, 3), reduce_tuple_item(vm, value, 4),
                            reduce_tuple_item(vm, value, 5), obj);
    };
    VoidResult r = run();
    if (r.is_err()) add_exception_note(vm, r.err(), "when serializing " + class_name_of(vm, obj) + " object");
    return r;
}

// Saves one part of a reduction; `suffix` says which part failed and must start with its own
// space, as it is joined directly to the class name.
VoidResult save_noted(SaveContext& ctx, ObjectHeader* part, ObjectHeader* obj, const char* suffix) {
    VoidResult r = save_guarded(ctx, part);
    if (r.is_err()) add_exception_note(ctx.vm, r.err(), "when serializing " + class_name_of(ctx.vm, obj) + suffix);
    return r;
}

// `first argument to __newobj__() must be ...` and the __new__ check.
VoidResult check_newobj_class(SaveContext& ctx, ObjectHeader* obj, ObjectHeader* cls, const char* fname) {
    VirtualMachine& vm = ctx.vm;
    DZ_TRY(OwnedRef nw, get_attribute_opt(vm, cls, intern_str("__new__")));
    if (!nw) return new_pickling_error(vm, fmt::format("first argument to {}() has no __new__", fname));
    // Reads the __class__ attribute and not the real type, so an object that presents another
    // class is checked against the one it presents.
    DZ_TRY(OwnedRef oc, get_attr_str(vm, obj, "__class__"));
    if (oc.get() != cls)
        return new_pickling_error(vm, fmt::format("first argument to {}() must be {}, not {}", fname,
                                                  repr_or_unrepresentable(vm, oc.get()),
                                                  repr_or_unrepresentable(vm, cls)));
    return {};
}

VoidResult save_newobj_ex(SaveContext& ctx, ObjectHeader* args, ObjectHeader* obj) {
    VirtualMachine& vm = ctx.vm;
    size_t n = tuple_len(args);
    if (n != 3)
        return new_value_error(
            vm, fmt::format("not enough values to unpack (expected 3, got {})", n));
    ObjectHeader* cls = tuple_item(args, 0);
    ObjectHeader* cargs = tuple_item(args, 1);
    ObjectHeader* kwargs = tuple_item(args, 2);
    // Runs before the first write of this routine, as do the two type checks after it, so a bad
    // argument tuple adds no opcodes.
    DZ_CHECK(check_newobj_class(ctx, obj, cls, "__newobj_ex__"));
    if (!is_tuple(cargs))
        return new_pickling_error(vm, "second argument to __newobj_ex__() must be a tuple, not " +
                                          class_name_of(vm, cargs));
    if (!is_dict(kwargs))
        return new_pickling_error(vm, "third argument to __newobj_ex__() must be a dict, not " +
                                          class_name_of(vm, kwargs));
    if (ctx.proto >= 4) {
        // NEWOBJ_EX pops class, positional arguments and keywords, which fixes this order.
        DZ_CHECK(save_noted(ctx, cls, obj, " class"));
        DZ_CHECK(save_noted(ctx, cargs, obj, " __new__ arguments"));
        DZ_CHECK(save_noted(ctx, kwargs, obj, " __new__ arguments"));
        output_byte(ctx.out, pickle_op::NEWOBJ_EX);
        return {};
    }
    // Protocols 2 and 3: functools.partial(cls.__new__, cls, *cargs, **kwargs)().
    DZ_TRY(OwnedRef functools, import_module_str(vm, "functools"));
    DZ_TRY(OwnedRef partial, get_attr_str(vm, functools.get(), "partial"));
    DZ_TRY(OwnedRef cls_new, get_attr_str(vm, cls, "__new__"));
    // argv holds bare pointers. The values handed out by dict_next are owned references, so `hold`
    // must keep them until the call has returned.
    std::vector<OwnedRef> hold;
    std::vector<ObjectHeader*> argv;
    argv.push_back(cls_new.get());
    argv.push_back(cls);
    for (size_t k = 0; k < tuple_len(cargs); ++k) argv.push_back(tuple_item(cargs, k));
    // Counts the positional part; keyword values follow it in argv, with their names in a separate
    // tuple in the same order. For cargs (1, 2) and kwargs {"x": 3}, argv is __new__, cls, 1, 2,
    // 3, with npos 4 and names ("x",).
    size_t npos = argv.size();
    std::vector<OwnedRef> names;
    uint32_t pos = 0;
    OwnedRef key, value;
    while (dict_next(kwargs, pos, key, value)) {
        if (!is_str(key.get())) return new_type_error(vm, "keywords must be strings");
        names.push_back(key.clone());
        argv.push_back(value.get());
        hold.push_back(std::move(value));
    }
    OwnedRef kwnames = names.empty() ? OwnedRef() : new_tuple_from_vec(std::move(names));
    DZ_TRY(OwnedRef fn, call_object(vm, partial.get(), argv.data(), npos, kwnames.get()));
    DZ_CHECK(save_noted(ctx, fn.get(), obj, " reconstructor"));
    // The partial already carries every argument, so the reader calls it with an empty tuple.
    DZ_CHECK(save_guarded(ctx, vm.ctx->empty_tuple));
    output_byte(ctx.out, pickle_op::REDUCE);
    return {};
}

VoidResult save_reduce(SaveContext& ctx, ObjectHeader* callable, ObjectHeader* args, ObjectHeader* state,
                       ObjectHeader* listitems, ObjectHeader* dictitems, ObjectHeader* state_setter,
                       ObjectHeader* obj) {
    VirtualMachine& vm = ctx.vm;
    // The shapes of all parts are checked before anything is written, in the order callable,
    // arguments, setter, list items, dict items.
    if (!is_callable(callable))
        return new_pickling_error(vm, "first item of the tuple returned by __reduce__ must be callable, not " +
                                          class_name_of(vm, callable));
    if (!is_tuple(args))
        return new_pickling_error(vm, "second item of the tuple returned by __reduce__ must be a tuple, not " +
                                          class_name_of(vm, args));
    if (state_setter && !is_callable(state_setter))
        return new_pickling_error(vm, "sixth item of the tuple returned by __reduce__ must be callable, not " +
                                          class_name_of(vm, state_setter));
    if (listitems && !is_iterator(listitems))
        return new_pickling_error(vm, "fourth item of the tuple returned by __reduce__ must be an iterator, not " +
                                          class_name_of(vm, listitems));
    if (dictitems && !is_iterator(dictitems))
        return new_pickling_error(vm, "fifth item of the tuple returned by __reduce__ must be an iterator, not " +
                                          class_name_of(vm, dictitems));
    // The special constructors are recognised by __name__ alone. A callable without a string name
    // leaves `name` empty and takes the general REDUCE path.
    DZ_TRY(OwnedRef fname, get_attribute_opt(vm, callable, intern_str("__name__")));
    std::string_view name = fname && is_str(fname.get()) ? as_wtf8(fname.get()) : std::string_view();
    if (ctx.proto >= 2 && name == "__newobj_ex__") {
        DZ_CHECK(save_newobj_ex(ctx, args, obj));
    } else if (ctx.proto >= 2 && name == "__newobj__") {
        if (tuple_len(args) == 0) return new_index_error(vm, "tuple index out of range");
        ObjectHeader* cls = tuple_item(args, 0);
        DZ_CHECK(check_newobj_class(ctx, obj, cls, "__newobj__"));
        // NEWOBJ expects the class and its arguments as two stack entries, so the class is split
        // off: (C, 1, 2) becomes C and (1, 2).
        std::vector<OwnedRef> rest;
        for (size_t k = 1; k < tuple_len(args); ++k) rest.push_back(ref(tuple_item(args, k)));
        OwnedRef rest_tuple = new_tuple_from_vec(std::move(rest));
        DZ_CHECK(save_noted(ctx, cls, obj, " class"));
        DZ_CHECK(save_noted(ctx, rest_tuple.get(), obj, " __new__ arguments"));
        output_byte(ctx.out, pickle_op::NEWOBJ);
    } else {
        DZ_CHECK(save_noted(ctx, callable, obj, " reconstructor"));
        DZ_CHECK(save_noted(ctx, args, obj, " reconstructor arguments"));
        output_byte(ctx.out, pickle_op::REDUCE);
    }
    // Saving the arguments may have led back to obj and memoized it. The object just rebuilt is
    // then popped in favour of the memoized one; otherwise it is memoized now, before items and
    // state, which may refer to it.
    int64_t idx = memo_get(ctx, obj);
    if (idx >= 0) {
        std::string s(1, char(pickle_op::POP));
        output_write(ctx.out, s);
        write_get(ctx.out, ctx.bin, uint32_t(idx));
    } else {
        memo_put(ctx, obj);
    }
    std::vector<OwnedRef> batch;
    if (listitems) {
        DZ_TRY(OwnedRef it, get_iter(vm, listitems));
        // Runs on across batches, so the note for the first item of the second batch says 1000 and
        // not 0.
        size_t taken = 0;
        for (;;) {
            batch.clear();
            // The batch is filled before its first opcode, because the choice between MARK and a
            // single APPEND depends on how many items there are.
            while (batch.size() < kBatchSize) {
                DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
                if (!item) break;
                batch.push_back(std::move(item));
            }
            if (batch.empty()) break;
            bool marked = ctx.bin && batch.size() > 1;
            if (marked) output_byte(ctx.out, pickle_op::MARK);
            for (auto& item : batch) {
                DZ_CHECK(save_list_item_noted(ctx, item.get(), taken++, obj));
                if (!marked) output_byte(ctx.out, pickle_op::APPEND);
            }
            if (marked) output_byte(ctx.out, pickle_op::APPENDS);
            // A short batch means the iterator has ended, so it is not asked again. Exactly 1000
            // items cause one more round, which finds nothing and stops at the empty check.
            if (batch.size() < kBatchSize) break;
        }
    }
    if (dictitems) {
        DZ_TRY(OwnedRef it, get_iter(vm, dictitems));
        for (;;) {
            batch.clear();
            while (batch.size() < kBatchSize) {
                DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
                if (!item) break;
                // Pairs are checked while the batch is gathered, so a malformed one stops the save
                // before any pair of its batch is written.
                if (!is_tuple(item.get()) || tuple_len(item.get()) != 2)
                    return new_type_error(vm, "dict items iterator must return 2-tuples");
                batch.push_back(std::move(item));
            }
            if (batch.empty()) break;
            // Same grouping as for list items, with SETITEM and SETITEMS working on key and value
            // pairs.
            bool marked = ctx.bin && batch.size() > 1;
            if (marked) output_byte(ctx.out, pickle_op::MARK);
            for (auto& pair : batch) {
                ObjectHeader* key = tuple_item(pair.get(), 0);
                DZ_CHECK(save_guarded(ctx, key));
                DZ_CHECK(save_dict_value_noted(ctx, tuple_item(pair.get(), 1), key, obj));
                if (!marked) output_byte(ctx.out, pickle_op::SETITEM);
            }
            if (marked) output_byte(ctx.out, pickle_op::SETITEMS);
            if (batch.size() < kBatchSize) break;
        }
    }
    // State comes after the items, so the reader applies it to an object that is already filled.
    if (state) {
        if (!state_setter) {
            DZ_CHECK(save_noted(ctx, state, obj, " state"));
            output_byte(ctx.out, pickle_op::BUILD);
        } else {
            DZ_CHECK(save_noted(ctx, state_setter, obj, " state setter"));
            // With a setter the stack grows to obj, setter, obj, state. TUPLE2 makes (obj, state),
            // REDUCE calls the setter, and POP drops its result, which leaves the first obj on
            // top. This second obj is normally just a memo fetch.
            DZ_CHECK(save_guarded(ctx, obj));
            DZ_CHECK(save_noted(ctx, state, obj, " state"));
            const char tail[3] = {char(pickle_op::TUPLE2), char(pickle_op::REDUCE), char(pickle_op::POP)};
            output_write(ctx.out, std::string_view(tail, 3));
        }
    }
    return {};
}

// ---- global references ---------------------------------------------------------------

std::vector<OwnedRef> split_dotted_name(std::string_view name) {
    // "A.B" gives "A" and "B"; a name without a dot gives one part. The result is never empty,
    // since even an empty name gives one empty part, so parts[0] is always there.
    std::vector<OwnedRef> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(new_str(name.substr(start)));
            return parts;
        }
        parts.push_back(new_str(name.substr(start, dot - start)));
        start = dot + 1;
    }
}

ObjResult getattr_walk(VirtualMachine& vm, ObjectHeader* start, const std::vector<OwnedRef>& parts) {
    // Follows the parts from left to right and stops at the first attribute that fails, returning
    // that error. The result is an owned reference, also when it is `start` itself.
    OwnedRef cur = ref(start);
    for (const OwnedRef& p : parts) {
        DZ_TRY(cur, get_attr(vm, cur.get(), p.get()));
    }
    return cur;
}

// The name as written by GLOBAL, in the protocol's codec; a name that the
// codec cannot hold, or that holds a line feed, is a PicklingError.
CallResult<std::string> encode_global_part(SaveContext& ctx, ObjectHeader* text, const char* what) {
    VirtualMachine& vm = ctx.vm;
    std::string_view s = as_wtf8(text);
    bool ok = true;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = uint8_t(s[i]);
        // Below protocol 3 only ASCII is accepted. From 3 on UTF-8 is, except for lone surrogates,
        // which WTF-8 stores as ed followed by a0 or more: U+D800 is ed a0 80 and is refused,
        // while U+D7FF is ed 9f bf and passes.
        if (ctx.proto < 3 ? c >= 0x80 : (c == 0xed && i + 1 < s.size() && uint8_t(s[i + 1]) >= 0xa0)) ok = false;
    }
    std::string msg = fmt::format("can't pickle {} identifier {} using pickle protocol {}", what,
                                  repr_or_unrepresentable(vm, text), ctx.proto);
    if (!ok) {
        // The codec's own error becomes the context of the PicklingError.
        OwnedRef codec = new_str(ctx.proto < 3 ? "ascii" : "utf-8");
        // Runs the real encoder only to obtain its exception. If it succeeds all the same, the
        // PicklingError goes out without a context.
        ObjResult enc = get_attr_str(vm, text, "encode");
        if (enc.is_err()) return pickling_error_with_context(vm, msg, enc.take_err());
        ObjResult r = call_one_arg(vm, enc.value(), codec.get());
        if (r.is_err()) return pickling_error_with_context(vm, msg, r.take_err());
        return new_pickling_error(vm, msg);
    }
    // GLOBAL ends each name with a line feed, so one inside a name would cut it short.
    if (s.find('\n') != std::string_view::npos) return new_pickling_error(vm, msg);
    return std::string(s);
}

VoidResult write_global(SaveContext& ctx, ObjectHeader* module_name, ObjectHeader* global_name) {
    VirtualMachine& vm = ctx.vm;
    OwnedRef mod = ref(module_name), name = ref(global_name);
    // Protocols below 3 may be meant for Python 2, so new names are mapped back to the old ones.
    // The pair of module and name is tried first, then the module alone: builtins.range becomes
    // __builtin__.xrange, while builtins.len only changes its module.
    if (ctx.proto < 3 && ctx.fix_imports) {
        DZ_TRY(OwnedRef compat, import_module_str(vm, "_compat_pickle"));
        DZ_TRY(OwnedRef names, get_attr_str(vm, compat.get(), "REVERSE_NAME_MAPPING"));
        OwnedRef key = new_tuple_pair(mod.clone(), name.clone());
        DZ_TRY(OwnedRef found, get_optional_item(vm, names.get(), key.get()));
        if (found) {
            // The mapping is an ordinary Python object that can be changed at run time, so its
            // entries are checked before they are used as strings.
            if (!is_tuple(found.get()) || tuple_len(found.get()) < 2 || !is_str(tuple_item(found.get(), 0)) ||
                !is_str(tuple_item(found.get(), 1)))
                return new_runtime_error(vm, "bad REVERSE_NAME_MAPPING entry");
            mod = ref(tuple_item(found.get(), 0));
            name = ref(tuple_item(found.get(), 1));
        } else {
            DZ_TRY(OwnedRef imports, get_attr_str(vm, compat.get(), "REVERSE_IMPORT_MAPPING"));
            DZ_TRY(OwnedRef m, get_optional_item(vm, imports.get(), mod.get()));
            if (m) {
                if (!is_str(m.get())) return new_runtime_error(vm, "bad REVERSE_IMPORT_MAPPING entry");
                mod = std::move(m);
            }
        }
    }
    // Both parts are encoded before the write, so a name that cannot be encoded leaves no
    // half-written GLOBAL. Memoizing is left to save_global.
    DZ_TRY(std::string m, encode_global_part(ctx, mod.get(), "module"));
    DZ_TRY(std::string g, encode_global_part(ctx, name.get(), "global"));
    std::string s = "c";
    s += m;
    s += '\n';
    s += g;
    s += '\n';
    output_write(ctx.out, s);
    return {};
}

// The module whose attribute walk gives obj, or null ("__main__" is used).
ObjResult scan_modules(VirtualMachine& vm, ObjectHeader* modules, ObjectHeader* obj,
                       const std::vector<OwnedRef>& parts) {
    DZ_TRY(OwnedRef snapshot, call_method0(vm, modules, "copy"));
    DZ_TRY(OwnedRef pairs, call_method0(vm, snapshot.get(), "items"));
    DZ_TRY(OwnedRef it, get_iter(vm, pairs.get()));
    for (;;) {
        // Walks a copy of the module table, because the attribute lookups below can import modules
        // and change the original.
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) return OwnedRef();
        if (!is_tuple(item.get()) || tuple_len(item.get()) != 2) continue;
        ObjectHeader* name = tuple_item(item.get(), 0);
        ObjectHeader* module = tuple_item(item.get(), 1);
        // None is a legal entry in sys.modules that blocks an import, so it has no attributes
        // worth searching.
        if (!is_str(name) || module == vm.ctx->none_value) continue;
        std::string_view n = as_wtf8(name);
        // The main module is not searched; the caller uses "__main__" anyway when no other module
        // matches.
        if (n == "__main__" || n == "__mp_main__") continue;
        // A module that lacks the name, or whose lookup raises, is passed over and its error
        // dropped. The match is by identity, so an equal but distinct object does not count.
        ObjResult r = getattr_walk(vm, module, parts);
        if (r.ok() && r.value() == obj) return ref(name);
    }
}

VoidResult save_global(SaveContext& ctx, ObjectHeader* obj, ObjectHeader* name_arg) {
    VirtualMachine& vm = ctx.vm;
    OwnedRef name;
    // A name given by the reduce value wins; otherwise __qualname__ is used, with __name__ as the
    // fallback when it is missing or None.
    if (name_arg) {
        name = ref(name_arg);
    } else {
        DZ_TRY(name, get_attribute_opt(vm, obj, intern_str("__qualname__")));
        if (!name || name.get() == vm.ctx->none_value) {
            DZ_TRY(name, get_attr_str(vm, obj, "__name__"));
        }
    }
    if (!is_str(name.get())) return new_pickling_error(vm, "the global name must be a string");
    std::vector<OwnedRef> parts = split_dotted_name(as_wtf8(name.get()));
    // A function nested in another has a name such as "f.<locals>.g". No attribute walk can reach
    // it at load time, so it is refused before any module is imported.
    for (const OwnedRef& p : parts)
        if (as_wtf8(p.get()) == "<locals>")
            return new_pickling_error(vm, "Can't pickle local object " + repr_or_unrepresentable(vm, obj));
    DZ_TRY(OwnedRef sys, import_module_str(vm, "sys"));
    DZ_TRY(OwnedRef modules, get_attr_str(vm, sys.get(), "modules"));
    DZ_TRY(OwnedRef module_name, get_attribute_opt(vm, obj, intern_str("__module__")));
    if (module_name && module_name.get() != vm.ctx->none_value) {
        if (!is_str(module_name.get())) return new_pickling_error(vm, "__module__ must be a string");
    } else {
        DZ_TRY(module_name, scan_modules(vm, modules.get(), obj, parts));
        if (!module_name) module_name = new_str("__main__");
    }
    OwnedRef module;
    {
        auto lookup = [&]() -> ObjResult {
            // The import is done for its effect on sys.modules. The module is then read from there
            // under its full dotted name, so the walk starts at the named module whatever object
            // the import returned.
            DZ_TRY(OwnedRef m, import_module(vm, module_name.get(), nullptr, 0));
            return get_item_obj(vm, modules.get(), module_name.get());
        };
        ObjResult im = lookup();
        if (im.is_err()) {
            PyErr cause = im.take_err();
            ObjResult st = object_str(vm, cause.get());
            // If str() of the error fails as well, the message simply ends after the colon.
            std::string text = st.ok() && is_str(st.value()) ? std::string(as_wtf8(st.value())) : std::string();
            return pickling_error_with_context(
                vm, "Can't pickle " + repr_or_unrepresentable(vm, obj) + ": " + text, std::move(cause));
        }
        module = im.take();
    }
    std::string full = std::string(as_wtf8(module_name.get())) + "." + std::string(as_wtf8(name.get()));
    {
        // Does at save time what the reader will do at load time, so an unreachable name fails now
        // and not when the pickle is read.
        ObjResult w = getattr_walk(vm, module.get(), parts);
        if (w.is_err())
            return pickling_error_with_context(
                vm, "Can't pickle " + repr_or_unrepresentable(vm, obj) + ": it's not found as " + full, w.take_err());
        // The name must lead to this very object. A function replaced by a wrapper under the same
        // name would otherwise load as the wrapper.
        if (w.value() != obj)
            return new_pickling_error(vm, "Can't pickle " + repr_or_unrepresentable(vm, obj) +
                                              ": it's not the same object as " + full);
    }
    if (ctx.proto >= 2) {
        DZ_TRY(OwnedRef copyreg, get_copyreg(ctx));
        DZ_TRY(OwnedRef registry, get_attr_str(vm, copyreg.get(), "_extension_registry"));
        // Extension codes are registered under the pair of module and full name, so a dotted name
        // is looked up whole and not by its parts.
        OwnedRef key = new_tuple_pair(module_name.clone(), name.clone());
        DZ_TRY(OwnedRef code_obj, get_optional_item(vm, registry.get(), key.get()));
        if (code_obj) {
            int64_t code;
            if (!is_int(code_obj.get()) || !int_value(code_obj.get()).get_i64(code))
                return new_value_error(vm, "extension code must be an integer");
            // Only codes that the 4-byte EXT4 argument can carry are written;
            // 0, negative codes and wider ones are all out of range.
            if (code <= 0 || code > int64_t(0xffffffff))
                return new_runtime_error(vm, fmt::format("extension code {} is out of range", code));
            std::string s;
            // The smallest opcode that holds the code is used: 255 is EXT1 ff, 256 is EXT2 00 01,
            // and 65536 is EXT4 00 00 01 00.
            if (code <= 0xff) {
                s.push_back(char(pickle_op::EXT1));
                append_le(s, uint64_t(code), 1);
            } else if (code <= 0xffff) {
                s.push_back(char(pickle_op::EXT2));
                append_le(s, uint64_t(code), 2);
            } else {
                s.push_back(char(pickle_op::EXT4));
                append_le(s, uint64_t(code), 4);
            }
            output_write(ctx.out, s);
            // Leaves before memo_put, so another occurrence of the object writes its extension
            // code again instead of a memo fetch.
            return {};
        }
    }
    if (ctx.proto >= 4) {
        // Saved as ordinary strings, which puts them in the memo: a module name string met again
        // can be written as a short fetch. STACK_GLOBAL resolves dotted names itself, so no
        // getattr chain is needed.
        DZ_CHECK(save_guarded(ctx, module_name.get()));
        DZ_CHECK(save_guarded(ctx, name.get()));
        output_byte(ctx.out, pickle_op::STACK_GLOBAL);
    } else if (parts.size() == 1) {
        DZ_CHECK(write_global(ctx, module_name.get(), name.get()));
    } else {
        DZ_TRY(OwnedRef builtins, import_module_str(vm, "builtins"));
        DZ_TRY(OwnedRef getattr_fn, get_attr_str(vm, builtins.get(), "getattr"));
        // GLOBAL here names only a top-level attribute, so A.B.C is written as getattr(getattr(A,
        // "B"), "C"). The getattr functions are pushed first, one per dot, then A; each later part
        // closes one call from the inside out.
        for (size_t k = 1; k < parts.size(); ++k) {
            DZ_CHECK(save_guarded(ctx, getattr_fn.get()));
            // Without TUPLE2 the argument pair is collected by TUPLE, which needs a mark. The
            // marks nest with the pushed getattr functions, so each TUPLE finds its own.
            if (ctx.proto < 2) output_byte(ctx.out, pickle_op::MARK);
        }
        DZ_CHECK(write_global(ctx, module_name.get(), parts[0].get()));
        for (size_t k = 1; k < parts.size(); ++k) {
            DZ_CHECK(save_guarded(ctx, parts[k].get()));
            const char tail[2] = {char(ctx.proto >= 2 ? pickle_op::TUPLE2 : pickle_op::TUPLE),
                                  char(pickle_op::REDUCE)};
            output_write(ctx.out, std::string_view(tail, 2));
        }
    }
    // Common end of the three forms above; each leaves the resolved object on top of the reader's
    // stack.
    memo_put(ctx, obj);
    return {};
}

// ---- dispatch ------------------------------------------------------------------------

VoidResult save_persistent_id(SaveContext& ctx, ObjectHeader* pid) {
    VirtualMachine& vm = ctx.vm;
    if (ctx.bin) {
        // The last argument stops persistent_id from being asked about the id itself, which could
        // go on for ever. It covers only the id object: the parts of a tuple id are saved as usual
        // and are offered to the hook.
        DZ_CHECK(save_guarded(ctx, pid, true));
        output_byte(ctx.out, pickle_op::BINPERSID);
        return {};
    }
    // The text protocol can carry only the str() of the id, so an integer id 7 is written as "P7"
    // and its line feed and reaches the loader as a string.
    DZ_TRY(OwnedRef s, object_str(vm, pid));
    std::string_view text = as_wtf8(s.get());
    for (unsigned char c : text)
        if (c >= 0x80) return new_pickling_error(vm, "persistent IDs in protocol 0 must be ASCII strings");
    // The id is one text line: a line feed in it would end the line early
    // and let the rest of the id be read as opcodes.
    if (text.find('\n') != std::string_view::npos)
        return new_pickling_error(vm, "persistent IDs in protocol 0 must not contain a newline");
    std::string line = "P";
    line += text;
    line += '\n';
    output_write(ctx.out, line);
    return {};
}

VoidResult save(SaveContext& ctx, ObjectHeader* obj, bool pers_save) {
    VirtualMachine& vm = ctx.vm;
    CoreContext& c = *vm.ctx;
    // Done between objects, before any opcode of this one, so a frame never ends in the middle of
    // an opcode and its argument.
    DZ_CHECK(frame_boundary_check(vm, ctx.out));
    // The hook sees each object before the type tests and the memo, None and numbers included, and
    // is asked again each time an object recurs. A None result means the object is saved normally.
    if (!pers_save && ctx.persistent_id) {
        DZ_TRY(OwnedRef pid, call_one_arg(vm, ctx.persistent_id.get(), obj));
        if (pid.get() != c.none_value) return save_persistent_id(ctx, pid.get());
    }
    if (obj == c.none_value) {
        output_byte(ctx.out, pickle_op::NONE);
        return {};
    }
    ObjectHeader* t = obj->type_obj();
    // The type tests are exact, so a subclass of int, list or dict misses them and is reduced,
    // which keeps its class and its attributes.
    if (t == c.bool_type) {
        if (ctx.proto < 2) output_write(ctx.out, obj == c.true_value ? "I01\n" : "I00\n");
        else output_byte(ctx.out, obj == c.true_value ? pickle_op::NEWTRUE : pickle_op::NEWFALSE);
        return {};
    }
    if (t == c.int_type) {
        save_int(ctx, obj);
        return {};
    }
    if (t == c.float_type) {
        save_float(ctx, obj);
        return {};
    }
    // None, bool, int and float are handled above this point and never use the memo: their opcodes
    // are short and their identity is not preserved. From here on a second occurrence becomes a
    // fetch, so shared objects stay shared after loading.
    int64_t idx = memo_get(ctx, obj);
    if (idx >= 0) {
        write_get(ctx.out, ctx.bin, uint32_t(idx));
        return {};
    }
    if (t == c.bytes_type) return save_bytes(ctx, obj);
    if (t == c.str_type) return save_str(ctx, obj);
    if (t == c.dict_type) return save_dict(ctx, obj);
    if (t == c.set_type) return save_set(ctx, obj, false);
    if (t == c.frozenset_type) return save_set(ctx, obj, true);
    if (t == c.list_type) return save_list(ctx, obj);
    if (t == c.tuple_type) return save_tuple(ctx, obj);
    if (t == c.bytearray_type) return save_bytearray(ctx, obj);
    if (is_pickle_buffer(obj)) return save_pickle_buffer(ctx, obj);
    // Asked only after the builtin types above, so the override cannot change how an exact list or
    // str is written, but it does see classes and functions. NotImplemented hands the object on to
    // the normal path.
    if (ctx.reducer_override) {
        DZ_TRY(OwnedRef rv, call_one_arg(vm, ctx.reducer_override.get(), obj));
        if (rv.get() != c.not_implemented_value) return save_reduce_value(ctx, obj, rv.get());
    }
    if (t == c.type_type) {
        // The types of None, NotImplemented and Ellipsis cannot be relied on to be found under
        // their own names in builtins, so they are written as the call type(None) and its like.
        ObjectHeader* special = obj == c.none_value->type_obj()              ? c.none_value
                                : obj == c.not_implemented_value->type_obj() ? c.not_implemented_value
                                : obj == c.ellipsis_value->type_obj()        ? c.ellipsis_value
                                                                             : nullptr;
        if (special) {
            std::vector<OwnedRef> a;
            a.push_back(ref(special));
            OwnedRef args = new_tuple_from_vec(std::move(a));
            return save_reduce(ctx, c.type_type, args.get(), nullptr, nullptr, nullptr, nullptr, obj);
        }
        return save_global(ctx, obj, nullptr);
    }
    if (t == c.function_type) return save_global(ctx, obj, nullptr);
    // `rv` owns the reduce value for the whole of save_reduce_value, which passes on only borrowed
    // pointers to its items.
    DZ_TRY(OwnedRef rv, get_reduce_value(ctx, obj));
    if (!rv) return {};  // saved by global reference
    return save_reduce_value(ctx, obj, rv.get());
}

}  // namespace

// Deeply nested data would otherwise exhaust the native stack; here it ends in a RecursionError
// that Python code can catch. The guard object lives until save returns, so it spans the nested
// calls too. Save parts through this function and not through save, or their depth goes unchecked.
VoidResult save_guarded(SaveContext& ctx, ObjectHeader* obj, bool pers_save) {
    NativeNestingGuard g(ctx.vm);
    if (nesting_too_deep(ctx.vm, g))
        return new_recursion_error(ctx.vm, "maximum recursion depth exceeded while pickling an object");
    return save(ctx, obj, pers_save);
}

}  // namespace dz
