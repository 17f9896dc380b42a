// _io.TextIOWrapper: text over a buffered binary stream. Decoded text is
// kept untranslated (as the codec produced it) and newlines are translated
// as it is handed out, so the byte position of unread text stays computable
// for tell(). UTF-8, ASCII and Latin-1 are decoded and encoded directly;
// other encodings are the codec registry's (the seam is `resolve_codec`).
#include <cstring>
#include <optional>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/wtf8.h"
#include "runtime/types/inherit.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"
#include "types/io/textio.h"
#include "types/numbers/int.h"
#include "types/numbers/number_ops.h"
#include "types/text/codecs/codecs.h"
#include "types/text/decode.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz::io {

struct PyTextIO {
    static const ObjectVTable vtable;
    ThreadMutex lock;
    OwnedRef buffer;
    bool finalizing = false;  // set by the finaliser: close asks the buffer to warn
    OwnedRef encoding_obj, errors_obj;
    std::string errors;
    FastEncoding codec = FastEncoding::Utf8;
    OwnedRef decoder, encoder;  // the registry's incremental codec objects (codec None)
    // The newline mode decides every line-ending behaviour; nothing is
    // derived from it ahead of time (see reads_translate, written_ending).
    Newlines newline = Newlines::Universal;
    bool line_buffering = false, write_through = false;
    std::atomic<bool> ok{false}, detached{false};
    bool has_read1 = false, seekable = false;
    bool readable = true;  // the buffer could be read at set-up (it has a decoder)
    bool writable = true;  // the buffer could be written at set-up (it has an encoder)
    // tell() works; false while the wrapper is iterated, until the iteration
    // ends or a flush.
    bool telling = true;
    std::string decoded;  // WTF-8, untranslated; [dpos..) not yet handed out
    size_t dpos = 0;
    bool decoded_ascii = false;  // every byte of `decoded` is ASCII (false: not known)
    // `decoded` holds no lone surrogate (false: not known): what the builtin
    // codecs give under "strict" errors, and Latin-1 always.
    bool decoded_no_surrogates = false;
    std::string undecoded;  // bytes waiting for the rest of a character
    bool eof = false;
    std::string pending;  // encoded text not yet written to the buffer
    int64_t chunk_size = 8192;
    uint8_t seen = 0;
    // A registry decoder's starting point for tell(): the decoder flags at
    // the first byte of `mark_bytes` (with nothing buffered), the bytes fed
    // since, which end at the buffer's position, and how many characters
    // decoded from them were already dropped from `decoded`.
    bool mark_ok = false;
    OwnedRef mark_flags;
    OwnedRef fresh_flags;  // the decoder's flags as made
    std::string mark_bytes;
    int64_t mark_gone = 0;
    // The last point tell() found in the mark: its offset there, the
    // characters before it, the decoder flags (no bytes held).
    size_t near_bytes = 0;
    int64_t near_chars = 0;
    OwnedRef near_flags;
    // Characters in decoded[0, counted_upto), kept for tell().
    size_t counted_upto = 0;
    int64_t counted = 0;
};

void textio_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyTextIO* t = payload_unchecked<PyTextIO>(o);
    if (t->buffer) visit(t->buffer.get(), ctx);
    if (t->decoder) visit(t->decoder.get(), ctx);
    if (t->encoder) visit(t->encoder.get(), ctx);
}
void textio_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyTextIO* t = payload_unchecked<PyTextIO>(o);
    if (t->buffer) out.push_back(t->buffer.release());
    if (t->decoder) out.push_back(t->decoder.release());
    if (t->encoder) out.push_back(t->encoder.release());
}
DZ_DEFINE_PAYLOAD(PyTextIO, &textio_traverse, &textio_clear);

// Line endings on read: only the universal mode (newline=None) turns "\r"
// and "\r\n" into "\n", and only it keeps count of the endings it met
// (the `newlines` attribute). The other modes hand lines out as they are.
inline bool reads_translate(Newlines nl) { return nl == Newlines::Universal; }

// Line endings on write: "\n" in the text is written as the mode's ending.
// Only the "\r" and "\r\n" modes change anything; the universal mode writes
// the platform's separator, which is "\n" here, and newline="" writes the
// text untouched.
inline std::string_view written_ending(Newlines nl) {
    return nl == Newlines::Cr ? "\r" : nl == Newlines::Crlf ? "\r\n" : "\n";
}

namespace {

#define IO_METHOD(fn) ObjResult fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)
#define M(name, fn, flags, sig) {name, &fn, methflags::METHOD | flags, name sig "\n--\n\n"}
constexpr uint32_t kVar = methflags::FASTCALL | methflags::KEYWORDS;

#define LOCK_OR_FAIL(t)                                 \
    ThreadMutexGuard guard_((t)->lock);                 \
    if (!guard_.ok()) return reentrant_error(vm, "textio")

CallResult<PyTextIO*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    PyTextIO* t = payload_of<PyTextIO>(self);
    if (!t) return new_downcast_type_error(vm, io_classes().textiowrapper, self);
    if (t->detached) return new_value_error(vm, "underlying buffer has been detached");
    if (!t->ok) return new_value_error(vm, "I/O operation on uninitialized object");
    return t;
}

const char* codec_display(FastEncoding e) {
    switch (e) {
        case FastEncoding::Ascii: return "ascii";
        case FastEncoding::Latin1: return "latin-1";
        default: return "utf-8";
    }
}

// The codec of an encoding name. The builtin UTF-8, ASCII and Latin-1 are
// handled here; every other name is left to the codec registry once it
// offers incremental codecs, and is refused until then.
struct CodecChoice {
    FastEncoding fast = FastEncoding::None;
    OwnedRef decoder, encoder;
    bool readable = false;  // what the buffer answered at set-up
    bool writable = false;
};

CallResult<CodecChoice> resolve_codec(VirtualMachine& vm, std::string_view name, ObjectHeader* buffer,
                                      ObjectHeader* errors) {
    CodecChoice c;
    c.fast = fast_encoding_of(normalize_encoding_name(name));
    // The buffer says whether it can be written, then whether it can be
    // read; a buffer that cannot be read gets no decoder.
    DZ_TRY(OwnedRef can_write, call_method0(vm, buffer, "writable"));
    DZ_TRY(bool writable, object_is_true(vm, can_write.get()));
    DZ_TRY(OwnedRef can_read, call_method0(vm, buffer, "readable"));
    DZ_TRY(bool readable, object_is_true(vm, can_read.get()));
    c.readable = readable;
    c.writable = writable;
    if (c.fast != FastEncoding::None) return c;
    DZ_TRY(OwnedRef info, lookup_codec(vm, name));
    // A codec that is not a text encoding (base64, hex, ...) cannot back a
    // text stream; a codec record without the flag counts as one.
    ObjResult flag = get_attr_str(vm, info.get(), "_is_text_encoding");
    if (flag.ok()) {
        DZ_TRY(bool text, object_is_true(vm, flag.value()));
        if (!text)
            return new_exception_msg(vm, vm.ctx->exc_LookupError,
                                     "'" + std::string(wtf8_to_utf8_lossy(name).view()) +
                                         "' is not a text encoding; use codecs.open() to handle arbitrary codecs");
    } else {
        PyErr fe = flag.take_err();
        if (!exception_matches(fe.get(), vm.ctx->exc_AttributeError)) return fe;
    }
    for (int which = 0; which < 2; ++which) {
        if (!(which == 0 ? readable : writable)) continue;
        // The codec's incremental object; when it has none (a TypeError or
        // AttributeError on the way), its plain function behind the
        // stateless wrapper.
        auto make_incremental = [&]() -> ObjResult {
            DZ_TRY(OwnedRef make, get_attr_str(vm, info.get(), which == 0 ? "incrementaldecoder" : "incrementalencoder"));
            ObjectHeader* argv[] = {errors};
            return call_object(vm, make.get(), argv, 1, nullptr);
        };
        ObjResult made = make_incremental();
        OwnedRef obj;
        if (made.ok()) {
            obj = made.take();
        } else {
            PyErr e = made.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_TypeError) &&
                !exception_matches(e.get(), vm.ctx->exc_AttributeError))
                return e;
            DZ_TRY(OwnedRef fn, get_item_index(vm, info.get(), which == 0 ? 1 : 0));
            if (which == 0) {
                obj = new_stateless_decoder(fn.get(), errors);
            } else {
                OwnedRef nm;
                ObjResult n = get_attr_str(vm, info.get(), "name");
                if (n.ok()) {
                    if (is_str(n.value())) nm = n.take();
                } else {
                    PyErr ne = n.take_err();
                    if (!exception_matches(ne.get(), vm.ctx->exc_AttributeError)) return ne;
                }
                obj = new_stateless_encoder(fn.get(), errors, nm.get());
            }
        }
        (which == 0 ? c.decoder : c.encoder) = std::move(obj);
    }
    return c;
}

CallResult<bool> buffer_closed(VirtualMachine& vm, PyTextIO* t) { return stream_closed(vm, t->buffer.get()); }

VoidResult check_open(VirtualMachine& vm, PyTextIO* t) {
    DZ_TRY(bool c, buffer_closed(vm, t));
    if (c) return closed_error(vm);
    return {};
}

// ---- writing ------------------------------------------------------------------------------

VoidResult flush_pending(VirtualMachine& vm, PyTextIO* t) {
    if (t->pending.empty()) return {};
    OwnedRef b = new_bytes(std::move(t->pending));
    t->pending.clear();
    ObjectHeader* argv[] = {b.get()};
    DZ_CHECK(call_method_by_name(vm, t->buffer.get(), "write", argv, 1));
    return {};
}

bool has_surrogate(std::string_view wtf8) {
    // Surrogates are the three-byte forms ED A0..BF.
    for (size_t i = 0; i + 1 < wtf8.size(); ++i)
        if (static_cast<unsigned char>(wtf8[i]) == 0xED && (static_cast<unsigned char>(wtf8[i + 1]) & 0xE0) == 0xA0)
            return true;
    return false;
}

CallResult<std::string> encode_text(VirtualMachine& vm, PyTextIO* t, std::string_view wtf8, ObjectHeader* str) {
    if (t->codec == FastEncoding::None) {
        OwnedRef s = str ? OwnedRef::borrow(str) : str_object_from_wtf8(std::string(wtf8));
        ObjectHeader* argv[] = {s.get()};
        DZ_TRY(OwnedRef b, call_method_by_name(vm, t->encoder.get(), "encode", argv, 1));
        if (!is_bytes(b.get()))
            return new_type_error(vm, "encoder should return a bytes object, not '" +
                                          type_short_name(b->type_obj()) + "'");
        return std::string(bytes_view(b.get()));
    }
    if (t->codec == FastEncoding::Utf8 && !has_surrogate(wtf8)) return std::string(wtf8);
    if (t->codec == FastEncoding::Ascii && bytes_are_ascii(wtf8)) return std::string(wtf8);
    OwnedRef s = str ? OwnedRef::borrow(str) : str_object_from_wtf8(std::string(wtf8));
    DZ_TRY(OwnedRef b, str_encode(vm, s.get(), codec_display(t->codec), t->errors_obj.get()));
    return std::string(bytes_view(b.get()));
}

// The byte length the codec gives the decoded text `wtf8`.
size_t encoded_length(const PyTextIO* t, std::string_view wtf8) {
    size_t n = 0;
    for (size_t i = 0; i < wtf8.size();) {
        uint32_t len = utf8_char_len(static_cast<uint8_t>(wtf8[i]));
        if (len == 0 || i + len > wtf8.size()) len = 1;
        uint32_t cp = len == 1 ? static_cast<unsigned char>(wtf8[i]) : decode_wtf8_char(wtf8.data() + i);
        if (t->codec != FastEncoding::Utf8 || (cp >= 0xDC80 && cp <= 0xDCFF && t->errors == "surrogateescape"))
            n += 1;
        else
            n += len;
        i += len;
    }
    return n;
}

CallResult<int64_t> tell_locked(VirtualMachine& vm, PyTextIO* t);
CallResult<int64_t> rewind_position(VirtualMachine& vm, PyTextIO* t);

// Moves the buffer back to the position of the next unread character and
// drops the read-ahead (before a write that follows reads).
VoidResult rewind_read_ahead(VirtualMachine& vm, PyTextIO* t) {
    if (t->dpos >= t->decoded.size() && t->undecoded.empty()) {
        t->decoded.clear();
        t->dpos = 0;
        t->eof = false;
        return {};
    }
    DZ_TRY(int64_t pos, rewind_position(vm, t));
    t->decoded.clear();
    t->dpos = 0;
    t->undecoded.clear();
    t->eof = false;
    OwnedRef p = int_from_i64(pos);
    ObjectHeader* argv[] = {p.get()};
    DZ_CHECK(call_method_by_name(vm, t->buffer.get(), "seek", argv, 1));
    return {};
}

IO_METHOD(textio_write) {
    ArgBinder a(vm, args, d, 2, 2);
    OwnedRef self = a.required();
    OwnedRef text = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    std::string_view s;
    if (!str_text(text.get(), s))
        return new_type_error(vm, "write() argument must be str, not " +
                                      type_short_name(text->type_obj()));
    LOCK_OR_FAIL(t);
    DZ_CHECK(check_open(vm, t));
    if (!t->writable) return unsupported(vm, "not writable");
    std::string translated;
    bool haslf = s.find('\n') != std::string_view::npos;
    ObjectHeader* str = text.get();
    std::string_view ending = written_ending(t->newline);
    if (haslf && ending != "\n") {
        translated.reserve(s.size());
        for (char c : s) {
            if (c == '\n') translated += ending;
            else translated.push_back(c);
        }
        s = translated;
        str = nullptr;
    }
    bool needflush = t->line_buffering && (haslf || s.find('\r') != std::string_view::npos);
    DZ_TRY(std::string bytes, encode_text(vm, t, s, str));
    if (t->dpos < t->decoded.size() || !t->undecoded.empty() || !t->decoded.empty())
        DZ_CHECK(rewind_read_ahead(vm, t));
    // Batches stay within one chunk: what is pending goes first when the
    // new bytes would take it past the chunk size.
    if (!t->pending.empty() && static_cast<int64_t>(t->pending.size() + bytes.size()) > t->chunk_size)
        DZ_CHECK(flush_pending(vm, t));
    t->pending += bytes;
    if (static_cast<int64_t>(t->pending.size()) >= t->chunk_size || needflush || t->write_through)
        DZ_CHECK(flush_pending(vm, t));
    // A flush that line buffering asks for reports its failure.
    if (needflush) DZ_CHECK(call_method0(vm, t->buffer.get(), "flush"));
    return int_from_i64(str_char_len(text.get()));
}

// ---- reading ------------------------------------------------------------------------------

CallResult<std::string> decode_bytes(VirtualMachine& vm, PyTextIO* t, std::string_view input, bool final,
                                     size_t& consumed) {
    if (t->codec == FastEncoding::None) {
        OwnedRef b = new_bytes(std::string(input));
        ObjectHeader* argv[] = {b.get(), final ? vm.ctx->true_value : vm.ctx->false_value};
        DZ_TRY(OwnedRef s, call_method_by_name(vm, t->decoder.get(), "decode", argv, 2));
        if (!is_str(s.get()))
            return new_type_error(vm, "decoder should return a string result, not '" +
                                          type_short_name(s->type_obj()) + "'");
        consumed = input.size();
        return std::string(as_wtf8(s.get()));
    }
    DecodeContext ctx(vm, input, codec_display(t->codec), nullptr, t->errors);
    switch (t->codec) {
        case FastEncoding::Ascii: {
            DZ_TRY(std::string out, decode_ascii(ctx));
            consumed = input.size();
            return out;
        }
        case FastEncoding::Latin1: {
            std::string out = decode_latin1(ctx);
            consumed = input.size();
            return out;
        }
        default: {
            DZ_TRY(std::string out, decode_utf8(ctx, final));
            consumed = ctx.cursor;
            return out;
        }
    }
}

// The decoder's (buffered bytes, flags) pair. The flags must fit a signed
// 32-bit word.
CallResult<std::pair<OwnedRef, OwnedRef>> decoder_state(VirtualMachine& vm, PyTextIO* t, bool check_range = true) {
    DZ_TRY(OwnedRef st, call_method0(vm, t->decoder.get(), "getstate"));
    if (!is_tuple(st.get()) || tuple_len(st.get()) != 2) return new_type_error(vm, "illegal decoder state");
    ObjectHeader* pending = tuple_item(st.get(), 0);
    ObjectHeader* flags = tuple_item(st.get(), 1);
    if (!is_bytes(pending))
        return new_type_error(vm, "illegal decoder state: the first item should be a bytes object, not '" +
                                      type_short_name(pending->type_obj()) + "'");
    if (!is_int(flags)) return new_type_error(vm, "illegal decoder state");
    if (check_range) DZ_CHECK(int_to_native32(vm, int_value(flags)));
    return std::pair{OwnedRef::borrow(pending), OwnedRef::borrow(flags)};
}

VoidResult set_decoder_state(VirtualMachine& vm, PyTextIO* t, ObjectHeader* pending, ObjectHeader* flags) {
    OwnedRef st = new_tuple_pair(OwnedRef::borrow(pending), OwnedRef::borrow(flags));
    ObjectHeader* argv[] = {st.get()};
    DZ_CHECK(call_method_by_name(vm, t->decoder.get(), "setstate", argv, 1));
    return {};
}

// The flags of the decoder as made (and after reset()): cookies carry the
// flags relative to them, so that the start of a file is position 0.
VoidResult note_fresh_flags(VirtualMachine& vm, PyTextIO* t) {
    t->mark_ok = false;
    t->fresh_flags = OwnedRef();
    if (t->codec != FastEncoding::None || !t->decoder) return {};
    CallResult<std::pair<OwnedRef, OwnedRef>> st = decoder_state(vm, t, false);
    if (st.is_err()) {
        PyErr e = st.take_err();
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
        return {};
    }
    t->fresh_flags = std::move(st.value().second);
    return {};
}

size_t count_chars(std::string_view wtf8) {
    size_t n = 0;
    for (char c : wtf8) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

// Before a chunk goes to a registry decoder: a new starting point when all
// decoded text was handed out, else the chunk extends the current one.
VoidResult mark_chunk(VirtualMachine& vm, PyTextIO* t, std::string_view bytes) {
    if (!t->seekable) return {};
    if (!t->telling) {
        // While the wrapper is iterated no starting point is kept (tell()
        // refuses meanwhile).
        t->mark_ok = false;
        return {};
    }
    if (t->dpos < t->decoded.size()) {
        if (t->mark_ok) {
            t->mark_gone += static_cast<int64_t>(count_chars(std::string_view(t->decoded).substr(0, t->dpos)));
            t->mark_bytes.append(bytes);
        }
        return {};
    }
    // A decoder without getstate() (a stateless wrapper of a plain function
    // has one) leaves tell() to work only between chunks.
    CallResult<std::pair<OwnedRef, OwnedRef>> st = decoder_state(vm, t);
    if (st.is_err()) {
        PyErr e = st.take_err();
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
        t->mark_ok = false;
        return {};
    }
    auto [pending, flags] = st.take();
    t->mark_flags = std::move(flags);
    t->mark_bytes.assign(bytes_view(pending.get()));
    t->mark_bytes.append(bytes);
    t->mark_gone = 0;
    t->mark_ok = true;
    t->counted_upto = t->counted = 0;
    t->near_flags = OwnedRef();
    return {};
}

// Appends newly decoded bytes to the read-ahead.
VoidResult feed(VirtualMachine& vm, PyTextIO* t, std::string_view bytes, bool final, bool mark = true) {
    if (t->codec == FastEncoding::None && mark) DZ_CHECK(mark_chunk(vm, t, bytes));
    if (t->dpos > 0) {
        t->decoded.erase(0, t->dpos);
        t->dpos = 0;
        t->counted_upto = t->counted = 0;
    }
    std::string input;
    std::string_view in = bytes;
    if (!t->undecoded.empty()) {
        input = t->undecoded + std::string(bytes);
        in = input;
    }
    size_t consumed = 0;
    DZ_TRY(std::string text, decode_bytes(vm, t, in, final, consumed));
    t->undecoded.assign(in.substr(consumed));
    t->decoded_ascii = (t->decoded.empty() || t->decoded_ascii) && bytes_are_ascii(text);
    const bool clean = t->codec != FastEncoding::None && (t->codec == FastEncoding::Latin1 || t->errors == "strict");
    t->decoded_no_surrogates = (t->decoded.empty() || t->decoded_no_surrogates) && clean;
    if (t->decoded.empty())
        t->decoded = std::move(text);
    else
        t->decoded += text;
    return {};
}

// Reads and decodes one chunk: false when nothing came (end of file, or a
// stream that would block).
CallResult<bool> read_chunk(VirtualMachine& vm, PyTextIO* t) {
    if (t->eof) return false;
    OwnedRef n = int_from_i64(t->chunk_size);
    ObjectHeader* argv[] = {n.get()};
    DZ_TRY(OwnedRef data, call_method_by_name(vm, t->buffer.get(), t->has_read1 ? "read1" : "read", argv, 1));
    if (is_none(vm, data.get())) return false;
    std::string_view v;
    std::string storage;
    if (!bytes_data(data.get(), v)) {
        CallResult<std::string> copy = bytes_like_to_vec(vm, data.get());
        if (!copy.ok()) {
            PyErr e = copy.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_TypeError)) return e;
            return new_type_error(vm, std::string("underlying ") + (t->has_read1 ? "read1" : "read") +
                                          "() should have returned a bytes-like object, not '" +
                                          type_short_name(data->type_obj()) + "'");
        }
        storage = std::move(copy.value());
        v = storage;
    }
    if (v.empty()) {
        t->eof = true;
        DZ_CHECK(feed(vm, t, {}, true));
        return false;
    }
    DZ_CHECK(feed(vm, t, v, false));
    return true;
}

// The end of the text that can be handed out now: a final "\r" waits for
// the next chunk when it may begin a "\r\n".
size_t avail_end(const PyTextIO* t) {
    size_t end = t->decoded.size();
    if (!t->eof && end > t->dpos && t->decoded[end - 1] == '\r' &&
        (t->newline == Newlines::Universal || t->newline == Newlines::Passthrough || t->newline == Newlines::Crlf))
        --end;
    return end;
}

// Hands out characters into `out`: at most `max_chars` (negative: no
// limit), stopping after a line end when `line` is set. True when it
// stopped for the limit or a line end.
bool take_text(PyTextIO* t, std::string& out, int64_t& count, int64_t max_chars, bool line) {
    const std::string& s = t->decoded;
    size_t end = avail_end(t);
    size_t i = t->dpos;
    bool stopped = false;
    while (i < end) {
        if (!line && max_chars < 0) {
            // Everything up to the next "\r" (the only character that needs
            // translating) goes out as one block.
            size_t stop = end;
            if (reads_translate(t->newline))
                if (const void* cr = std::memchr(s.data() + i, '\r', end - i))
                    stop = static_cast<size_t>(static_cast<const char*>(cr) - s.data());
            if (stop > i) {
                int64_t chars = 0;
                for (size_t k = i; k < stop; ++k) chars += (static_cast<uint8_t>(s[k]) & 0xC0) != 0x80;
                count += chars;
                if (reads_translate(t->newline) && std::memchr(s.data() + i, '\n', stop - i)) t->seen |= 1;
                if (out.empty() && i == 0 && stop == s.size()) {
                    // All the decoded text: handed over without a copy.
                    out.swap(t->decoded);
                    i = end = 0;
                    break;
                }
                out.append(s, i, stop - i);
                i = stop;
                continue;
            }
        }
        if (line && max_chars < 0) {
            // A line without a size limit: the text before the next "\n" or
            // "\r" (in "\n" mode only "\n" can end it) goes out as one block;
            // the character there is handled below.
            const char* p = s.data() + i;
            const void* nl = std::memchr(p, '\n', end - i);
            size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - s.data()) : end;
            if (t->newline != Newlines::Lf)
                if (const void* cr = std::memchr(p, '\r', stop - i))
                    stop = static_cast<size_t>(static_cast<const char*>(cr) - s.data());
            if (stop > i) {
                out.append(s, i, stop - i);
                i = stop;
                continue;
            }
        }
        if (max_chars >= 0 && count >= max_chars) {
            stopped = true;
            break;
        }
        char c = s[i];
        if (c == '\r' && reads_translate(t->newline)) {
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                t->seen |= 4;
                i += 2;
            } else {
                t->seen |= 2;
                i += 1;
            }
            out.push_back('\n');
            ++count;
            if (line) { stopped = true; break; }
            continue;
        }
        uint32_t len = utf8_char_len(static_cast<uint8_t>(c));
        if (len == 0 || i + len > s.size()) len = 1;
        out.append(s, i, len);
        i += len;
        ++count;
        if (c == '\n') {
            if (reads_translate(t->newline)) t->seen |= 1;
            if (line && t->newline != Newlines::Cr && t->newline != Newlines::Crlf) { stopped = true; break; }
        }
        if (line && c == '\r') {
            if (t->newline == Newlines::Cr) { stopped = true; break; }
            if (t->newline == Newlines::Passthrough) {
                if (i < s.size() && s[i] == '\n') {
                    out.push_back('\n');
                    ++i;
                }
                stopped = true;
                break;
            }
            if (t->newline == Newlines::Crlf && i < s.size() && s[i] == '\n') {
                out.push_back('\n');
                ++i;
                stopped = true;
                break;
            }
        }
    }
    t->dpos = i;
    if (max_chars >= 0 && count >= max_chars) stopped = true;
    return stopped;
}

CallResult<std::string> read_text(VirtualMachine& vm, PyTextIO* t, int64_t max_chars, bool line) {
    std::string out;
    int64_t count = 0;
    for (;;) {
        if (take_text(t, out, count, max_chars, line)) break;
        DZ_TRY(bool more, read_chunk(vm, t));
        if (!more && t->eof) {
            take_text(t, out, count, max_chars, line);
            break;
        }
        if (!more) break;
    }
    return out;
}

VoidResult before_read(VirtualMachine& vm, PyTextIO* t) {
    DZ_CHECK(check_open(vm, t));
    if (!t->readable) return unsupported(vm, "not readable");
    if (!t->pending.empty()) DZ_CHECK(flush_pending(vm, t));
    // End of file is looked for afresh by every read: a file may grow, a
    // terminal may be read past an end-of-file key.
    t->eof = false;
    return {};
}

IO_METHOD(textio_read) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef size_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    LOCK_OR_FAIL(t);
    DZ_CHECK(before_read(vm, t));
    if (n < 0) {
        // The rest at once: one read of the buffer, decoded as final.
        DZ_TRY(OwnedRef data, call_method0(vm, t->buffer.get(), "read"));
        if (!is_none(vm, data.get()) && t->codec == FastEncoding::None && t->dpos >= t->decoded.size()) {
            // A registry decoder takes the bytes object as it came, and its
            // str goes out as it is when no newline needs translating.
            t->eof = true;
            t->mark_ok = false;
            ObjectHeader* argv[] = {data.get(), vm.ctx->true_value};
            DZ_TRY(OwnedRef s, call_method_by_name(vm, t->decoder.get(), "decode", argv, 2));
            if (!is_str(s.get()))
                return new_type_error(vm, "decoder should return a string result, not '" +
                                              type_short_name(s->type_obj()) + "'");
            std::string_view w = as_wtf8(s.get());
            t->decoded.clear();
            t->dpos = 0;
            if (!reads_translate(t->newline) || !std::memchr(w.data(), '\r', w.size())) {
                if (reads_translate(t->newline) && std::memchr(w.data(), '\n', w.size())) t->seen |= 1;
                if (is_exact_str(s.get())) return s;
                return str_object_from_wtf8(std::string(w));
            }
            t->decoded.assign(w);
            t->decoded_ascii = false;
            t->decoded_no_surrogates = false;
        } else if (!is_none(vm, data.get())) {
            std::string_view v;
            std::string storage;
            if (!bytes_data(data.get(), v)) {
                DZ_TRY(std::string copy, bytes_like_to_vec(vm, data.get()));
                storage = std::move(copy);
                v = storage;
            }
            // All of it at once: no starting point is kept (the copy would
            // cost as much as the file); tell() afterwards asks the decoder.
            t->eof = true;
            t->mark_ok = false;
            DZ_CHECK(feed(vm, t, v, true, false));
        }
    }
    DZ_TRY(std::string out, read_text(vm, t, n, false));
    return str_object_from_wtf8(std::move(out));
}

IO_METHOD(textio_readline) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef size_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    DZ_TRY(int64_t n, size_arg(vm, size_obj.get()));
    LOCK_OR_FAIL(t);
    DZ_CHECK(before_read(vm, t));
    DZ_TRY(std::string out, read_text(vm, t, n, true));
    return str_object_from_wtf8(std::move(out));
}

// The kind of a line handed out of `decoded`: what the buffer is known to
// hold decides without a scan where it can.
static inline StrKind line_kind(const PyTextIO* t, std::string_view line) {
    if (t->decoded_ascii || bytes_are_ascii(line)) return StrKind::Ascii;
    return t->decoded_no_surrogates ? StrKind::Utf8 : detect_str_kind(line);
}

// The next line when the read-ahead holds all of it and it needs no
// translating: a str made straight from the decoded text (of the ASCII kind
// without a look when the whole read-ahead is ASCII); null otherwise, for
// read_text. In the modes where "\r" ends or begins a line end the line
// must have none.
OwnedRef next_line_in_place(PyTextIO* t) {
    if (t->newline == Newlines::Cr || t->newline == Newlines::Crlf) return OwnedRef();
    const std::string& s = t->decoded;
    const size_t i = t->dpos;
    if (i >= s.size()) return OwnedRef();
    const char* p = s.data() + i;
    const void* nl = std::memchr(p, '\n', s.size() - i);
    if (!nl) return OwnedRef();
    const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
    if (t->newline != Newlines::Lf && std::memchr(p, '\r', len - 1)) return OwnedRef();
    if (reads_translate(t->newline)) t->seen |= 1;
    std::string_view line(p, len);
    t->dpos = i + len;
    return str_from_wtf8_kind(line, line_kind(t, line));
}

ObjResult textio_iternext(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    if (self->type_obj() != io_classes().textiowrapper) {
        {
            LOCK_OR_FAIL(t);
            t->telling = false;
        }
        DZ_TRY(OwnedRef line, call_method0(vm, self, "readline"));
        if (!is_str(line.get())) return new_type_error(vm, "readline() should have returned a str object");
        if (str_char_len(line.get()) == 0) {
            LOCK_OR_FAIL(t);
            t->telling = t->seekable;
            return OwnedRef();
        }
        return line;
    }
    LOCK_OR_FAIL(t);
    // While the wrapper is iterated, tell() refuses: the read-ahead runs on.
    t->telling = false;
    DZ_CHECK(before_read(vm, t));
    if (OwnedRef line = next_line_in_place(t)) return line;
    DZ_TRY(std::string out, read_text(vm, t, -1, true));
    if (out.empty()) {
        t->telling = t->seekable;
        return OwnedRef();
    }
    return str_object_from_wtf8(std::move(out));
}

// The next line's text without a str object: as next_line_in_place when the
// read-ahead holds the whole line untranslated (copied out under the lock,
// since another thread may read on), else through read_text.
CallResult<bool> next_line_text_locked(VirtualMachine& vm, PyTextIO* t, std::string& out, StrKind& kind) {
    t->telling = false;
    DZ_CHECK(before_read(vm, t));
    if (t->newline != Newlines::Cr && t->newline != Newlines::Crlf) {
        const std::string& s = t->decoded;
        const size_t i = t->dpos;
        if (i < s.size()) {
            const char* p = s.data() + i;
            if (const void* nl = std::memchr(p, '\n', s.size() - i)) {
                const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
                if (t->newline == Newlines::Lf || !std::memchr(p, '\r', len - 1)) {
                    if (reads_translate(t->newline)) t->seen |= 1;
                    t->dpos = i + len;
                    out.assign(p, len);
                    kind = line_kind(t, out);
                    return true;
                }
            }
        }
    }
    DZ_TRY(std::string line, read_text(vm, t, -1, true));
    out = std::move(line);
    kind = detect_str_kind(out);
    if (out.empty()) t->telling = t->seekable;
    return !out.empty();
}

// ---- position -----------------------------------------------------------------------------

// For a registry codec the position is a cookie: the byte position of a
// point where the decoder holds no bytes (the low 64 bits), the number of
// characters decoded from there to skip (the next 64 bits), and the
// decoder's flags at that point (the bits above), as their exclusive or with
// a fresh decoder's. With nothing to skip and a decoder in its first state
// the cookie is the plain byte position.
struct TextPosition {
    int64_t pos = 0;
    int64_t skip = 0;
    OwnedRef flags;  // null: zero
};

CallResult<int64_t> buffer_position(VirtualMachine& vm, PyTextIO* t) {
    DZ_TRY(OwnedRef p, call_method0(vm, t->buffer.get(), "tell"));
    int64_t pos;
    if (!is_int(p.get()) || !int_to_i64(p.get(), pos)) return new_type_error(vm, "tell() should return an integer");
    return pos;
}

// Bytes [from_k, k) of the mark decoded from the state `from` (nothing
// held): the characters up to k and, when asked for, the state there.
struct MarkProbe {
    int64_t chars = 0;
    OwnedRef pending, flags;
};

CallResult<MarkProbe> probe_mark(VirtualMachine& vm, PyTextIO* t, const MarkProbe& from, size_t from_k, size_t k,
                                 bool want_state) {
    OwnedRef empty = new_bytes(std::string());
    DZ_CHECK(set_decoder_state(vm, t, empty.get(), from.flags.get()));
    OwnedRef b = new_bytes(t->mark_bytes.substr(from_k, k - from_k));
    ObjectHeader* argv[] = {b.get(), vm.ctx->false_value};
    DZ_TRY(OwnedRef s, call_method_by_name(vm, t->decoder.get(), "decode", argv, 2));
    if (!is_str(s.get()))
        return new_type_error(vm, "decoder should return a string result, not '" + type_short_name(s->type_obj()) +
                                      "'");
    MarkProbe p;
    p.chars = from.chars + static_cast<int64_t>(str_char_len(s.get()));
    if (want_state) {
        DZ_TRY(auto st, decoder_state(vm, t));
        p.pending = std::move(st.first);
        p.flags = std::move(st.second);
    }
    return p;
}

// Searches the mark for the last point before the next unread character
// where the decoder holds no bytes.
CallResult<TextPosition> search_mark(VirtualMachine& vm, PyTextIO* t, int64_t end) {
    if (t->counted_upto > t->dpos) t->counted_upto = t->counted = 0;
    t->counted += static_cast<int64_t>(
        count_chars(std::string_view(t->decoded).substr(t->counted_upto, t->dpos - t->counted_upto)));
    t->counted_upto = t->dpos;
    int64_t target = t->mark_gone + t->counted;
    // The search starts from the point the last tell() found when that lies
    // before the target (reading moves forward), else from the mark's start.
    MarkProbe from;
    size_t from_k = 0;
    if (t->near_flags && t->near_chars <= target) {
        from.chars = t->near_chars;
        from.flags = t->near_flags.clone();
        from_k = t->near_bytes;
    } else {
        from.flags = t->mark_flags.clone();
    }
    // The characters decoded grow with the bytes fed: find the longest
    // prefix giving at most `target` of them. The first try is where the
    // bytes per character so far put the target, and is usually right;
    // else steps that double (the target is usually close), then halves.
    size_t n = t->mark_bytes.size();
    size_t lo = from_k, hi = n;
    auto found_at = [&](size_t k, MarkProbe& p) {
        t->near_bytes = k;
        t->near_chars = p.chars;
        t->near_flags = p.flags.clone();
        int64_t start = end - static_cast<int64_t>(n);
        return TextPosition{start + static_cast<int64_t>(k), target - p.chars, std::move(p.flags)};
    };
    if (target == from.chars) return found_at(from_k, from);
    if (int64_t ahead = target - from.chars; ahead > 0) {
        double per_char;
        if (t->near_chars > 0) {
            per_char = double(t->near_bytes) / double(t->near_chars);
        } else {
            int64_t all = t->mark_gone + static_cast<int64_t>(count_chars(t->decoded));
            per_char = double(n) / double(std::max<int64_t>(all, 1));
        }
        double reach = std::min(double(n - from_k), double(ahead) * per_char + 0.5);
        size_t guess = from_k + static_cast<size_t>(reach);
        if (guess > from_k) {
            DZ_TRY(MarkProbe p, probe_mark(vm, t, from, from_k, guess, true));
            if (p.chars == target && bytes_view(p.pending.get()).empty()) return found_at(guess, p);
            if (p.chars <= target) lo = guess;
            else hi = guess - 1;
        }
    }
    for (size_t step = 16; lo < hi;) {
        size_t k = std::min(hi, lo + step);
        DZ_TRY(MarkProbe p, probe_mark(vm, t, from, from_k, k, false));
        if (p.chars > target) {
            hi = k - 1;
            break;
        }
        lo = k;
        step *= 2;
    }
    while (lo < hi) {
        size_t mid = lo + (hi - lo + 1) / 2;
        DZ_TRY(MarkProbe p, probe_mark(vm, t, from, from_k, mid, false));
        if (p.chars <= target) lo = mid;
        else hi = mid - 1;
    }
    // Bytes the decoder still holds there begin a character: step back over
    // them.
    for (size_t k = lo;;) {
        DZ_TRY(MarkProbe p, probe_mark(vm, t, from, from_k, k, true));
        size_t held = bytes_view(p.pending.get()).size();
        if (p.chars > target) break;
        if (held == 0) return found_at(k, p);
        if (k == from_k) break;
        k = held < k - from_k ? k - held : from_k;
    }
    return unsupported(vm, "can't reconstruct logical file position");
}

CallResult<TextPosition> registry_position(VirtualMachine& vm, PyTextIO* t) {
    DZ_TRY(int64_t end, buffer_position(vm, t));
    if (t->dpos >= t->decoded.size()) {
        // Everything decoded was handed out: the buffer's position, unless
        // the decoder holds the start of a character.
        DZ_TRY(auto st, decoder_state(vm, t));
        if (bytes_view(st.first.get()).empty()) return TextPosition{end, 0, std::move(st.second)};
    }
    if (!t->mark_ok) return unsupported(vm, "can't reconstruct logical file position");
    DZ_TRY(auto saved, decoder_state(vm, t));
    CallResult<TextPosition> found = search_mark(vm, t, end);
    // The decoder goes on from where the reading left it.
    VoidResult back = set_decoder_state(vm, t, saved.first.get(), saved.second.get());
    if (found.is_err()) return found.take_err();
    if (back.is_err()) return back.take_err();
    return found;
}

bool flags_zero(ObjectHeader* flags) { return !flags || int_value(flags).is_zero(); }

ObjResult position_cookie(VirtualMachine& vm, PyTextIO* t, TextPosition& p) {
    if (p.flags && t->fresh_flags) {
        DZ_TRY(OwnedRef rel, number_xor(vm, p.flags.get(), t->fresh_flags.get()));
        p.flags = std::move(rel);
    }
    OwnedRef cookie = int_from_i64(p.pos);
    if (p.skip == 0 && flags_zero(p.flags.get())) return cookie;
    OwnedRef s64 = int_from_i64(64), s128 = int_from_i64(128), skip = int_from_i64(p.skip);
    DZ_TRY(OwnedRef hi, number_lshift(vm, skip.get(), s64.get()));
    DZ_TRY(OwnedRef both, number_or(vm, cookie.get(), hi.get()));
    if (flags_zero(p.flags.get())) return both;
    DZ_TRY(OwnedRef top, number_lshift(vm, p.flags.get(), s128.get()));
    return number_or(vm, both.get(), top.get());
}

// A cookie taken apart; ValueError for one no tell() could have given.
CallResult<TextPosition> cookie_position(VirtualMachine& vm, ObjectHeader* cookie) {
    TextPosition p;
    if (int_to_i64(cookie, p.pos) && p.pos >= 0) return p;
    OwnedRef s64 = int_from_i64(64), mask = new_int_u64(~uint64_t{0});
    DZ_TRY(OwnedRef low, number_and(vm, cookie, mask.get()));
    DZ_TRY(OwnedRef rest, number_rshift(vm, cookie, s64.get()));
    DZ_TRY(OwnedRef mid, number_and(vm, rest.get(), mask.get()));
    DZ_TRY(OwnedRef top, number_rshift(vm, rest.get(), s64.get()));
    if (!int_to_i64(low.get(), p.pos) || p.pos < 0 || !int_to_i64(mid.get(), p.skip) || p.skip < 0)
        return new_value_error(vm, "invalid cookie");
    p.flags = std::move(top);
    return p;
}

// The byte position of the next unread character (UTF-8, ASCII, Latin-1).
CallResult<int64_t> tell_locked(VirtualMachine& vm, PyTextIO* t) {
    if (!t->seekable) return unsupported(vm, "underlying stream is not seekable");
    DZ_CHECK(flush_pending(vm, t));
    DZ_TRY(OwnedRef p, call_method0(vm, t->buffer.get(), "tell"));
    int64_t pos;
    if (!is_int(p.get()) || !int_to_i64(p.get(), pos)) return new_type_error(vm, "tell() should return an integer");
    pos -= static_cast<int64_t>(t->undecoded.size());
    pos -= static_cast<int64_t>(encoded_length(t, std::string_view(t->decoded).substr(t->dpos)));
    return pos;
}

// Where a write after reads goes: the byte position of the next unread
// character.
CallResult<int64_t> rewind_position(VirtualMachine& vm, PyTextIO* t) {
    if (t->codec == FastEncoding::None) {
        // The decoder is put back to its state at that point as well.
        if (!t->seekable) return unsupported(vm, "underlying stream is not seekable");
        DZ_CHECK(flush_pending(vm, t));
        DZ_TRY(TextPosition p, registry_position(vm, t));
        if (p.skip != 0) return unsupported(vm, "can't reconstruct logical file position");
        OwnedRef empty = new_bytes(std::string());
        OwnedRef flags = p.flags ? std::move(p.flags) : int_from_i64(0);
        DZ_CHECK(set_decoder_state(vm, t, empty.get(), flags.get()));
        t->mark_ok = false;
        return p.pos;
    } else {
        return tell_locked(vm, t);
    }
}

// A registry encoder placed at a stream position: from its start it writes
// what a new stream begins with (a byte order mark), elsewhere not.
VoidResult place_encoder(VirtualMachine& vm, PyTextIO* t, bool at_start) {
    if (t->codec != FastEncoding::None || !t->encoder) return {};
    OwnedRef zero = int_from_i64(0);
    ObjectHeader* argv[] = {zero.get()};
    ObjResult r = at_start ? call_method0(vm, t->encoder.get(), "reset")
                           : call_method_by_name(vm, t->encoder.get(), "setstate", argv, 1);
    if (r.is_err()) {
        PyErr e = r.take_err();
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
    }
    return {};
}

// tell() for the caller: a byte position, or a registry codec's cookie.
ObjResult tell_cookie(VirtualMachine& vm, PyTextIO* t) {
    if (t->codec != FastEncoding::None) {
        DZ_TRY(int64_t pos, tell_locked(vm, t));
        return int_from_i64(pos);
    }
    if (!t->seekable) return unsupported(vm, "underlying stream is not seekable");
    DZ_CHECK(flush_pending(vm, t));
    DZ_TRY(TextPosition p, registry_position(vm, t));
    return position_cookie(vm, t, p);
}

IO_METHOD(textio_tell) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    LOCK_OR_FAIL(t);
    DZ_CHECK(check_open(vm, t));
    if (!t->seekable) return unsupported(vm, "underlying stream is not seekable");
    if (!t->telling) return new_exception_msg(vm, vm.ctx->exc_OSError, "telling position disabled by next() call");
    return tell_cookie(vm, t);
}

// Puts a registry decoder at a cookie's point: its flags there, then the
// characters to skip decoded and dropped.
VoidResult restore_registry_position(VirtualMachine& vm, PyTextIO* t, TextPosition& p) {
    if (flags_zero(p.flags.get())) {
        DZ_CHECK(call_method0(vm, t->decoder.get(), "reset"));
    } else {
        OwnedRef flags = std::move(p.flags);
        if (t->fresh_flags) {
            DZ_TRY(OwnedRef abs, number_xor(vm, flags.get(), t->fresh_flags.get()));
            flags = std::move(abs);
        }
        OwnedRef empty = new_bytes(std::string());
        DZ_CHECK(set_decoder_state(vm, t, empty.get(), flags.get()));
    }
    // The next chunk read sets the starting point for tell().
    t->mark_ok = false;
    if (p.skip == 0) return {};
    for (;;) {
        DZ_TRY(bool more, read_chunk(vm, t));
        if (static_cast<int64_t>(count_chars(t->decoded)) >= p.skip) break;
        if (!more) return new_exception_msg(vm, vm.ctx->exc_OSError, "can't restore logical file position");
    }
    size_t i = 0;
    for (int64_t left = p.skip; left > 0; --left) {
        uint32_t len = utf8_char_len(static_cast<uint8_t>(t->decoded[i]));
        if (len == 0 || i + len > t->decoded.size()) len = 1;
        i += len;
    }
    t->dpos = i;
    return {};
}

IO_METHOD(textio_seek) {
    ArgBinder a(vm, args, d, 2, 3);
    OwnedRef self = a.required();
    OwnedRef cookie_obj = a.required();
    OwnedRef whence_obj = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    int64_t whence = 0;
    if (whence_obj && (!is_int(whence_obj.get()) || !int_to_i64(whence_obj.get(), whence)))
        return new_type_error(vm, "an integer is required");
    LOCK_OR_FAIL(t);
    DZ_CHECK(check_open(vm, t));
    if (!t->seekable) return unsupported(vm, "underlying stream is not seekable");
    if (whence < 0 || whence > 2)
        return new_value_error(vm, "invalid whence (" + std::to_string(whence) + ", should be 0, 1 or 2)");
    OwnedRef zero = int_from_i64(0);
    OwnedRef idx;
    if (whence != 0) {
        // Only a cookie equal to zero may go with the current position or
        // the end.
        DZ_TRY(bool is_zero, objects_equal(vm, cookie_obj.get(), zero.get()));
        if (!is_zero)
            return unsupported(vm, whence == 1 ? "can't do nonzero cur-relative seeks"
                                               : "can't do nonzero end-relative seeks");
        idx = zero.clone();
    } else {
        DZ_TRY(OwnedRef below, object_rich_compare(vm, cookie_obj.get(), zero.get(), PyComparisonOp::Less));
        DZ_TRY(bool negative, object_is_true(vm, below.get()));
        if (negative) {
            DZ_TRY(OwnedRef text, object_repr(vm, cookie_obj.get()));
            return new_value_error(vm, "negative seek position " + std::string(as_wtf8(text.get())));
        }
        if (!is_int(cookie_obj.get())) {
            // Pending text is written out before the cookie is looked at.
            DZ_CHECK(flush_pending(vm, t));
            DZ_CHECK(call_method0(vm, t->buffer.get(), "flush"));
            return new_downcast_type_error(vm, vm.ctx->int_type, cookie_obj.get());
        }
        idx = cookie_obj.clone();
    }
    if (whence == 1) {
        if (!t->telling) return new_exception_msg(vm, vm.ctx->exc_OSError, "telling position disabled by next() call");
        DZ_TRY(OwnedRef here, tell_cookie(vm, t));
        idx = std::move(here);
        whence = 0;
    }
    TextPosition target;
    if (whence == 0) {
        if (t->codec == FastEncoding::None) {
            DZ_TRY(TextPosition p, cookie_position(vm, idx.get()));
            target = std::move(p);
        } else if (!int_to_i64(idx.get(), target.pos)) {
            return new_value_error(vm, "invalid cookie");
        }
    }
    DZ_CHECK(flush_pending(vm, t));
    DZ_CHECK(call_method0(vm, t->buffer.get(), "flush"));
    t->decoded.clear();
    t->telling = t->seekable;
    t->dpos = 0;
    t->undecoded.clear();
    t->eof = false;
    t->mark_ok = false;
    OwnedRef p = int_from_i64(target.pos), w = int_from_i64(whence);
    ObjectHeader* argv[] = {p.get(), w.get()};
    DZ_TRY(OwnedRef r, call_method_by_name(vm, t->buffer.get(), "seek", argv, 2));
    if (whence == 2) {
        // A registry decoder may hold pending bytes or a shift state of the
        // old position: the end starts from its initial state.
        if (t->codec == FastEncoding::None && t->decoder) DZ_CHECK(call_method0(vm, t->decoder.get(), "reset"));
        int64_t at = 0;
        DZ_CHECK(place_encoder(vm, t, is_int(r.get()) && int_to_i64(r.get(), at) && at == 0));
        return r;
    }
    DZ_CHECK(place_encoder(vm, t, target.pos == 0 && flags_zero(target.flags.get())));
    if (t->codec == FastEncoding::None && t->decoder) DZ_CHECK(restore_registry_position(vm, t, target));
    return idx;
}

IO_METHOD(textio_truncate) {
    ArgBinder a(vm, args, d, 1, 2);
    OwnedRef self = a.required();
    OwnedRef pos = a.optional();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    LOCK_OR_FAIL(t);
    DZ_CHECK(flush_pending(vm, t));
    DZ_CHECK(call_method0(vm, t->buffer.get(), "flush"));
    ObjectHeader* argv[] = {pos ? pos.get() : vm.ctx->none_value};
    return call_method_by_name(vm, t->buffer.get(), "truncate", argv, 1);
}

// ---- control ------------------------------------------------------------------------------

IO_METHOD(textio_flush) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    LOCK_OR_FAIL(t);
    DZ_CHECK(check_open(vm, t));
    t->telling = t->seekable;
    DZ_CHECK(flush_pending(vm, t));
    return call_method0(vm, t->buffer.get(), "flush");
}

IO_METHOD(textio_close) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    OwnedRef buffer;
    std::optional<PyErr> flush_err;
    // Another thread may be stuck in a write to the buffer that never
    // returns (a pipe nobody reads), holding this wrapper's lock or the
    // buffer's. Both waits are bounded as in the buffer's own close; one
    // that gives up ends this close with TimeoutError, the pending text kept
    // and nothing closed.
    std::optional<ClosingScope> closing;
    {
        ThreadMutexGuard guard_(t->lock, buffered_close_wait());
        if (!guard_.ok()) return guard_.timed_out() ? close_timeout_error(vm) : reentrant_error(vm, "textio");
        DZ_TRY(bool closed, buffer_closed(vm, t));
        if (closed) return none_ref(vm);
        buffer = t->buffer.clone();
        closing.emplace(buffer.get());
        std::string pending = t->pending;
        VoidResult fr = flush_pending(vm, t);
        if (fr.is_err()) {
            if (closing->timed_out()) {
                t->pending = std::move(pending);
                return fr.take_err();
            }
            flush_err.emplace(fr.take_err());
        }
    }
    if (t->finalizing) {
        ObjectHeader* argv[] = {self.get()};
        (void)call_method_by_name(vm, buffer.get(), "_dealloc_warn", argv, 1);
    }
    ObjResult f2 = !flush_err ? call_method0(vm, buffer.get(), "flush") : ObjResult(none_ref(vm));
    if (!f2.ok() && closing->timed_out()) return f2.take_err();
    ObjResult r = call_method0(vm, buffer.get(), "close");
    if (flush_err) return std::move(*flush_err);
    if (!f2.ok()) return f2.take_err();
    if (!r.ok()) return r.take_err();
    return none_ref(vm);
}

IO_METHOD(textio_detach) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    LOCK_OR_FAIL(t);
    DZ_CHECK(flush_pending(vm, t));
    DZ_CHECK(call_method0(vm, t->buffer.get(), "flush"));
    t->detached = true;
    return std::move(t->buffer);
}

template <int Which>
ObjResult textio_forward(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    static constexpr const char* kNames[] = {"fileno", "isatty", "seekable", "readable", "writable"};
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    return call_method0(vm, t->buffer.get(), kNames[Which]);
}

IO_METHOD(textio_reconfigure) {
    ArgBinder a(vm, args, d, 1, 1);
    OwnedRef self = a.required();
    OwnedRef encoding = a.keyword_only("encoding");
    OwnedRef errors = a.keyword_only("errors");
    OwnedRef newline = a.keyword_only("newline");
    OwnedRef line_buffering = a.keyword_only("line_buffering");
    OwnedRef write_through = a.keyword_only("write_through");
    DZ_CHECK(a.finish());
    DZ_TRY(PyTextIO * t, receiver(vm, self.get()));
    LOCK_OR_FAIL(t);
    if ((encoding && !is_none(vm, encoding.get())) || (newline && !t->decoded.empty())) {
        if (t->dpos < t->decoded.size() || !t->undecoded.empty())
            return unsupported(vm, "cannot reconfigure encoding or newline after reading from the stream");
    }
    DZ_CHECK(flush_pending(vm, t));
    if (encoding && !is_none(vm, encoding.get())) {
        std::string_view e;
        if (!str_utf8(encoding.get(), e)) return new_type_error(vm, "reconfigure() argument 'encoding' must be str or None");
        OwnedRef errs = (errors && !is_none(vm, errors.get())) ? errors.clone() : new_str("strict");
        DZ_TRY(CodecChoice codec, resolve_codec(vm, e, t->buffer.get(), errs.get()));
        t->codec = codec.fast;
        t->decoder = std::move(codec.decoder);
        t->readable = codec.readable;
        t->writable = codec.writable;
        t->encoder = std::move(codec.encoder);
        DZ_CHECK(note_fresh_flags(vm, t));
        t->encoding_obj = encoding.clone();
        if (!errors || is_none(vm, errors.get())) {
            t->errors = "strict";
            t->errors_obj = new_str("strict");
        }
    }
    if (errors && !is_none(vm, errors.get())) {
        std::string_view e;
        if (!str_utf8(errors.get(), e)) return new_type_error(vm, "reconfigure() argument 'errors' must be str or None");
        t->errors = std::string(e);
        t->errors_obj = errors.clone();
    }
    if (newline) {
        DZ_TRY(Newlines nl, parse_newline(vm, newline.get()));
        t->newline = nl;
    }
    if (line_buffering && !is_none(vm, line_buffering.get())) {
        DZ_TRY(bool v, object_is_true(vm, line_buffering.get()));
        t->line_buffering = v;
    }
    if (write_through && !is_none(vm, write_through.get())) {
        DZ_TRY(bool v, object_is_true(vm, write_through.get()));
        t->write_through = v;
    }
    return none_ref(vm);
}

// ---- construction -------------------------------------------------------------------------

ObjResult textio_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    return new_io_instance<PyTextIO>(cls);
}

VoidResult textio_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    PyTextIO* t = payload_of<PyTextIO>(self);
    if (!t) return new_downcast_type_error(vm, io_classes().textiowrapper, self);
    ArgBinder a(vm, args, CallDescription("TextIOWrapper"), 1, 6);
    OwnedRef buffer = a.pos_or_kw("buffer", true, 1);
    OwnedRef encoding = a.pos_or_kw("encoding");
    OwnedRef errors = a.pos_or_kw("errors");
    OwnedRef newline = a.pos_or_kw("newline");
    OwnedRef line_buffering = a.pos_or_kw("line_buffering");
    OwnedRef write_through = a.pos_or_kw("write_through");
    DZ_CHECK(a.finish());
    std::string_view enc = "utf-8";
    if (encoding && !is_none(vm, encoding.get())) {
        if (!str_utf8(encoding.get(), enc))
            return new_type_error(vm, "TextIOWrapper() argument 'encoding' must be str or None, not " +
                                          type_short_name(encoding->type_obj()));
        if (enc.find('\0') != std::string_view::npos) return new_value_error(vm, "embedded null character");
    }
    // Without a locale module the locale's encoding is UTF-8.
    bool locale = enc == "locale";
    if (locale) enc = "utf-8";
    std::string_view err = "strict";
    if (errors && !is_none(vm, errors.get())) {
        if (!str_utf8(errors.get(), err))
            return new_type_error(vm, "TextIOWrapper() argument 'errors' must be str or None, not " +
                                          type_short_name(errors->type_obj()));
        if (err.find('\0') != std::string_view::npos) return new_value_error(vm, "embedded null character");
        // The name must be a registered handler now, not at the first bad byte.
        DZ_TRY(OwnedRef handler, lookup_error_handler(vm, err));
    }
    Newlines nl = Newlines::Universal;
    if (newline) {
        DZ_TRY(Newlines v, parse_newline(vm, newline.get()));
        nl = v;
    }
    bool lb = false, wt = false;
    if (line_buffering) {
        DZ_TRY(bool v, object_is_true(vm, line_buffering.get()));
        lb = v;
    }
    if (write_through) {
        DZ_TRY(bool v, object_is_true(vm, write_through.get()));
        wt = v;
    }
    OwnedRef errs_obj = (errors && !is_none(vm, errors.get())) ? errors.clone() : new_str("strict");
    DZ_TRY(CodecChoice codec, resolve_codec(vm, enc, buffer.get(), errs_obj.get()));
    DZ_TRY(OwnedRef seekable_obj, call_method0(vm, buffer.get(), "seekable"));
    DZ_TRY(bool seekable, object_is_true(vm, seekable_obj.get()));
    bool has_read1 = false;
    {
        ObjResult r1 = get_attr_str(vm, buffer.get(), "read1");
        if (r1.ok()) has_read1 = true;
        else {
            PyErr e = r1.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
        }
    }
    LOCK_OR_FAIL(t);
    t->buffer = std::move(buffer);
    t->encoding_obj = (encoding && !is_none(vm, encoding.get()) && !locale) ? encoding.clone() : new_str(enc);
    t->errors = std::string(err);
    t->errors_obj = std::move(errs_obj);
    t->codec = codec.fast;
    t->decoder = std::move(codec.decoder);
    t->readable = codec.readable;
    t->writable = codec.writable;
    t->encoder = std::move(codec.encoder);
    t->newline = nl;
    DZ_CHECK(note_fresh_flags(vm, t));
    t->line_buffering = lb;
    t->write_through = wt;
    t->seekable = seekable;
    t->telling = seekable;
    t->has_read1 = has_read1;
    t->decoded.clear();
    t->dpos = 0;
    t->undecoded.clear();
    t->pending.clear();
    t->eof = false;
    t->seen = 0;
    t->detached = false;
    if (seekable && t->encoder && t->codec == FastEncoding::None) {
        // Appending (or opened past the start): no byte order mark.
        DZ_TRY(int64_t at, buffer_position(vm, t));
        if (at != 0) DZ_CHECK(place_encoder(vm, t, false));
    }
    t->ok = true;
    return {};
}

// ---- properties ---------------------------------------------------------------------------

ObjResult encoding_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return t->encoding_obj.clone();
}
ObjResult errors_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return t->errors_obj.clone();
}
ObjResult buffer_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return t->buffer.clone();
}
ObjResult line_buffering_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return bool_ref(vm, t->line_buffering);
}
ObjResult write_through_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return bool_ref(vm, t->write_through);
}
ObjResult name_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return get_attr_str(vm, t->buffer.get(), "name");
}
ObjResult closed_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return get_attr_str(vm, t->buffer.get(), "closed");
}
ObjResult newlines_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return newlines_value(vm, reads_translate(t->newline) ? t->seen : 0);
}
ObjResult chunk_size_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    return int_from_i64(t->chunk_size);
}
VoidResult chunk_size_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyTextIO * t, receiver(vm, self));
    if (!value) return new_attribute_error(vm, "cannot delete attribute");
    DZ_TRY(OwnedRef index, number_index_opt(vm, value));
    if (!index)
        return new_type_error(vm, "'" + type_short_name(value->type_obj()) + "' object cannot be interpreted as an integer");
    int64_t n = 0;
    // A machine-size value of the 32-bit target.
    if (!int_to_i64(index.get(), n) || n > INT32_MAX || n < INT32_MIN)
        return new_value_error(vm, "cannot fit '" + type_short_name(value->type_obj()).substr(0, 20) + "' into an index-sized int");
    if (n <= 0) return new_value_error(vm, "a strictly positive integer is required");
    t->chunk_size = n;
    return {};
}

ObjResult textio_repr(VirtualMachine& vm, ObjectHeader* self) {
    std::string out = "<" + class_display_name(self);
    PyTextIO* t = payload_of<PyTextIO>(self);
    if (!t || !t->ok || t->detached) return new_str(out + ">");
    for (const char* attr : {"name", "mode"}) {
        ObjResult v = get_attr_str(vm, self, attr);
        if (!v.ok()) {
            PyErr e = v.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_Exception)) return e;
            continue;
        }
        DZ_TRY(OwnedRef r, object_repr(vm, v.value()));
        out += std::string(" ") + attr + "=" + std::string(as_wtf8(r.get()));
    }
    DZ_TRY(OwnedRef r, object_repr(vm, t->encoding_obj.get()));
    out += " encoding=" + std::string(as_wtf8(r.get())) + ">";
    return new_str(out);
}

const PyMethodDef kTextIOMethods[] = {
    M("reconfigure", textio_reconfigure, kVar, "($self, /, *, encoding=None, errors=None, newline=None, line_buffering=None, write_through=None)"),
    M("detach", textio_detach, methflags::NOARGS, "($self, /)"),
    M("seekable", textio_forward<2>, methflags::NOARGS, "($self, /)"),
    M("readable", textio_forward<3>, methflags::NOARGS, "($self, /)"),
    M("writable", textio_forward<4>, methflags::NOARGS, "($self, /)"),
    M("seek", textio_seek, kVar, "($self, cookie, whence=0, /)"),
    M("tell", textio_tell, methflags::NOARGS, "($self, /)"),
    M("fileno", textio_forward<0>, methflags::NOARGS, "($self, /)"),
    M("isatty", textio_forward<1>, methflags::NOARGS, "($self, /)"),
    M("read", textio_read, kVar, "($self, size=-1, /)"),
    M("readline", textio_readline, kVar, "($self, size=-1, /)"),
    M("write", textio_write, kVar, "($self, obj, /)"),
    M("flush", textio_flush, methflags::NOARGS, "($self, /)"),
    M("close", textio_close, methflags::NOARGS, "($self, /)"),
    M("__getstate__", refuse_getstate, methflags::NOARGS, "($self, /)"),
    M("__reduce_ex__", stream_reduce_ex, kVar, "($self, proto, /)"),
    M("truncate", textio_truncate, kVar, "($self, pos=None, /)"),
};

}  // namespace

ObjectHeader* make_textiowrapper_class(ObjectHeader* base) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_io.TextIOWrapper";
    rec.doc = "Character and line based layer over a BufferedIOBase object, buffer.";
    rec.flags = tpflags::BASETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyTextIO);
    rec.tp_new = &textio_new;
    rec.tp_init = &textio_init;
    rec.tp_repr = &textio_repr;
    rec.tp_iternext = &textio_iternext;
    rec.methods = kTextIOMethods;
    rec.method_count = std::size(kTextIOMethods);
    ObjectHeader* cls = create_static_class(ctx, base, rec);
    add_property(cls, "encoding", &encoding_get);
    add_property(cls, "errors", &errors_get);
    add_property(cls, "buffer", &buffer_get);
    add_property(cls, "line_buffering", &line_buffering_get);
    add_property(cls, "write_through", &write_through_get);
    add_property(cls, "name", &name_get);
    add_property(cls, "closed", &closed_get);
    add_property(cls, "newlines", &newlines_get);
    add_property(cls, "_CHUNK_SIZE", &chunk_size_get, &chunk_size_set);
    finish_type_init(cls, "_io");
    return cls;
}

void textio_mark_finalizing(ObjectHeader* self) {
    if (PyTextIO* t = payload_of<PyTextIO>(self)) t->finalizing = true;
}
}  // namespace dz::io

namespace dz::io {
void stream_reset_lock_after_fork(ObjectHeader* stream) {
    if (PyTextIO* t = payload_of<PyTextIO>(stream)) {
        t->lock.reset_after_fork();
        if (t->buffer) buffered_reset_lock_after_fork(t->buffer.get());
        return;
    }
    buffered_reset_lock_after_fork(stream);
}
}  // namespace dz::io

namespace dz::io {
bool is_exact_textiowrapper(ObjectHeader* o) { return o->type_obj() == io_classes().textiowrapper; }

CallResult<bool> textio_next_line_text(VirtualMachine& vm, ObjectHeader* f, std::string& out, StrKind& kind) {
    DZ_TRY(PyTextIO * t, receiver(vm, f));
    LOCK_OR_FAIL(t);
    return next_line_text_locked(vm, t, out, kind);
}
}  // namespace dz::io
