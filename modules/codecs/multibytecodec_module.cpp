// The incremental and stream classes of _multibytecodec, the module itself
// and the six CJK codec modules that hand out MultibyteCodec objects.
//
// Each conversion object keeps its long-lived state (the shift state,
// pending input, the error mode) behind a small mutex: a conversion copies
// the state out, converts without the lock (error handlers, str() of the
// input and the stream's methods may run Python code that calls back into
// the same object) and stores the state back.
#include <iterator>
#include <mutex>

#include "modules/codecs/cjk_engine.h"
#include "modules/codecs/multibytecodec_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codec_calls.h"
#include "types/numbers/int.h"
#include "types/text/decode.h"
#include "types/text/str.h"

namespace dz {

namespace {

// What a decoder must remember between two calls. A conversion works on its own copy of this and
// afterwards stores back the state and the pending bytes, but not the error mode.
struct DecoderState {
    CodecState state;
    std::string pending;  // at most 8 bytes between calls
    ErrorMode errors;
    // An explicit copy, because the error mode has to be cloned. Callers take it while holding the
    // owner's lock, so the three fields belong to the same moment.
    DecoderState copy() const { return DecoderState{state, pending, errors.clone()}; }
};

// The encoding counterpart of DecoderState. Its pending input is text rather than bytes:
// characters that were accepted but could not be encoded until more text, or the final flag,
// arrives.
struct EncoderState {
    CodecState state;
    OwnedRef pending;  // a non-empty str, or null
    ErrorMode errors;
    // A null pending stays null in the copy; clone() is reached only when there is text.
    EncoderState copy() const { return EncoderState{state, pending ? pending.clone() : OwnedRef(), errors.clone()}; }
};

}  // namespace

// Decodes bytes handed in piece by piece. The lock guards `inner`; `codec` is set at construction
// and not changed afterwards, so the methods read it without the lock.
struct PyMbIncrementalDecoder {
    static const ObjectVTable vtable;
    CodecRef codec;
    mutable RawMutex lock;
    DecoderState inner;
    PyMbIncrementalDecoder(CodecRef c, DecoderState s) : codec(c), inner(std::move(s)) {}
    // The mutex is not moved: the new object gets one of its own. Moving is therefore for handing
    // over a fresh payload, as make_object does, and not for an object other threads may already
    // be using.
    PyMbIncrementalDecoder(PyMbIncrementalDecoder&& o) noexcept : codec(o.codec), inner(std::move(o.inner)) {}
};
// Encodes text handed in piece by piece, under the same locking rule as the decoder. Its pending
// text holds a Python object, so replacing it under the lock calls for care about where the old
// one is released.
struct PyMbIncrementalEncoder {
    static const ObjectVTable vtable;
    CodecRef codec;
    mutable RawMutex lock;
    EncoderState inner;
    PyMbIncrementalEncoder(CodecRef c, EncoderState s) : codec(c), inner(std::move(s)) {}
    PyMbIncrementalEncoder(PyMbIncrementalEncoder&& o) noexcept : codec(o.codec), inner(std::move(o.inner)) {}
};
// Pulls bytes from a Python stream object and decodes them. The object owns a reference to the
// stream, which is why it has a traverse function and is tracked from creation.
struct PyMbStreamReader {
    static const ObjectVTable vtable;
    CodecRef codec;
    OwnedRef stream;
    mutable RawMutex lock;
    DecoderState inner;
    PyMbStreamReader(CodecRef c, OwnedRef s, DecoderState st) : codec(c), stream(std::move(s)), inner(std::move(st)) {}
    PyMbStreamReader(PyMbStreamReader&& o) noexcept
        : codec(o.codec), stream(std::move(o.stream)), inner(std::move(o.inner)) {}
};
// Encodes text and passes the bytes to the stream's write method. Characters that cannot be
// encoded yet stay in `inner.pending` until a later write or a reset.
struct PyMbStreamWriter {
    static const ObjectVTable vtable;
    CodecRef codec;
    OwnedRef stream;
    mutable RawMutex lock;
    EncoderState inner;
    PyMbStreamWriter(CodecRef c, OwnedRef s, EncoderState st) : codec(c), stream(std::move(s)), inner(std::move(st)) {}
    PyMbStreamWriter(PyMbStreamWriter&& o) noexcept
        : codec(o.codec), stream(std::move(o.stream)), inner(std::move(o.inner)) {}
};

namespace {

// Reports the stream reference to the garbage collector, so that a cycle running through the
// stream can be found. A payload whose stream was moved out holds null there and reports nothing.
template <class P>
void stream_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<P>(obj);
    if (p->stream) visit(p->stream.get(), ctx);
}
void reader_traverse(ObjectHeader* o, VisitFn v, void* c) { stream_traverse<PyMbStreamReader>(o, v, c); }
void writer_traverse(ObjectHeader* o, VisitFn v, void* c) { stream_traverse<PyMbStreamWriter>(o, v, c); }

}  // namespace

DZ_DEFINE_PAYLOAD(PyMbIncrementalDecoder, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyMbIncrementalEncoder, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyMbStreamReader, &reader_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyMbStreamWriter, &writer_traverse, nullptr);

namespace {

// Declared early to break a circle: the methods below name their class in checks and errors, while
// the functions that build the classes need the tables pointing to those methods.
ObjectHeader* decoder_class();
ObjectHeader* encoder_class();
ObjectHeader* reader_class();
ObjectHeader* writer_class();

OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Gets the payload of `self`, or a TypeError naming the expected class. Methods call it before
// touching any state, since a method taken from the class can be called with an arbitrary object
// as self.
template <class P>
CallResult<P*> receiver(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* cls) {
    if (P* p = payload_of<P>(self)) return p;
    return new_downcast_type_error(vm, cls, self);
}

// ---- shared operations ------------------------------------------------------------------

CallResult<CodecRef> codec_from_class(VirtualMachine& vm, ObjectHeader* cls) {
    // The codec comes from an attribute of the class being instantiated, so a subclass selects its
    // encoding by defining `codec`. The result is returned by value because `c` is released at the
    // end of this function.
    DZ_TRY(OwnedRef c, get_attr_str(vm, cls, "codec"));
    const CodecRef* ref = multibyte_codec_ref(c.get());
    if (!ref) return new_type_error(vm, "codec is unexpected type");
    return *ref;
}

VoidResult check_errors_argument(VirtualMachine& vm, ObjectHeader* errors, const char* fn, int pos) {
    // An argument that was not passed is accepted, but an explicit None is not. For example
    // errors=None gives "IncrementalDecoder() argument 1 must be str, not None".
    if (!errors || is_str(errors)) return {};
    std::string cls = errors == vm.ctx->none_value ? "None" : type_short_name(errors->type_obj());
    return new_type_error(vm, std::string(fn) + "() argument " + std::to_string(pos) + " must be str, not " + cls);
}

CallResult<bool> final_flag(VirtualMachine& vm, ObjectHeader* f) {
    // A missing flag counts as false. The two bool objects are recognised by identity; another
    // object goes through its truth test, which may fail or run Python code, so callers do this
    // before taking the lock.
    if (!f || f == vm.ctx->false_value) return false;
    if (f == vm.ctx->true_value) return true;
    return object_is_true(vm, f);
}

// Keeps the unconsumed tail of a partial decoding run as pending bytes.
VoidResult keep_pending_bytes(VirtualMachine& vm, const CodecRef& c, DecoderState& s, DecodeBuffer& buf) {
    // The tail is what lies after `position`. With 3 input bytes and position 2, t is 1 and that
    // byte waits for the next call. The callers have emptied `s.pending` beforehand, so in
    // practice the limit of 8 applies to the tail alone.
    const size_t t = buf.input.size() - buf.position;
    if (t + s.pending.size() <= 8) {
        s.pending.append(buf.input.substr(buf.position));
        return {};
    }
    // A longer tail raises a UnicodeDecodeError that covers the whole input, from 0 to its size,
    // and adds nothing to the pending bytes.
    DZ_TRY(OwnedRef exc, new_unicode_decode_error(vm, c.encoding, new_bytes(std::string(buf.input)).get(), 0,
                                                  buf.input.size(), "pending buffer overflow"));
    return PyErr(std::move(exc));
}

// Encodes the pending text followed by `input` and returns the bytes, leaving at most two
// unconverted characters in `s.pending`. It works only on the caller's copy `s`, so the caller
// must store the result back, on failure as well.
CallResult<std::string> encode_stateful(VirtualMachine& vm, const CodecRef& c, EncoderState& s, ObjectHeader* input,
                                        bool final) {
    DZ_TRY(OwnedRef text, coerce_to_text(vm, input));
    // Moving the text out leaves `s.pending` null, which is already the right value when
    // everything gets encoded. The old text is held in `taken` so that the failure path can put it
    // back.
    OwnedRef taken = std::move(s.pending);
    OwnedRef work = text.clone();
    if (taken) {
        std::string joined(as_wtf8(taken.get()));
        joined.append(as_wtf8(text.get()));
        work = str_object_from_wtf8(std::move(joined));
    }
    // Counted in characters, the same unit as `res.consumed`, and not in bytes of the stored text.
    const size_t length = text_length(work.get());
    auto r = run_encode(vm, c, s.state, work.get(), s.errors, final, final);
    if (r.is_err()) {
        // A failed conversion restores the earlier pending text and forgets the new input, so a
        // caller can try again with other text.
        s.pending = std::move(taken);
        return r.take_err();
    }
    EncodeResult res = r.take();
    const size_t left = length - res.consumed;
    if (left == 0) return std::move(res.bytes);
    // Two characters take at most 8 bytes in UTF-8, which fits the 8-byte limit that
    // encoder_getstate and encoder_setstate put on pending text. Raising this number would break
    // that fit.
    if (left <= 2) {
        std::string_view t = as_wtf8(work.get());
        size_t off = 0;
        // Turns a count of characters into a byte offset by stepping over each lead byte. For a
        // text starting with "aé" and 2 characters consumed, the offset is 1 + 2 = 3.
        for (size_t i = 0; i < res.consumed; i++) off += utf8_char_len(uint8_t(t[off]));
        s.pending = str_object_from_wtf8(std::string(t.substr(off)));
        return std::move(res.bytes);
    }
    // The five arguments of UnicodeEncodeError in order: encoding, object, start, end, reason. The
    // range runs from the first unconsumed character to the end of the joined text.
    OwnedRef enc = new_str(c.encoding);
    OwnedRef st = int_from_i64(int64_t(res.consumed));
    OwnedRef en = int_from_i64(int64_t(length));
    OwnedRef rs = new_str("pending buffer overflow");
    ObjectHeader* args[] = {enc.get(), work.get(), st.get(), en.get(), rs.get()};
    DZ_TRY(OwnedRef exc, call_object(vm, vm.ctx->exc_UnicodeEncodeError, args, 5));
    return PyErr(std::move(exc));
}

// Makes the object of class `cls`, with its dict when the class gives one,
// tracked by the collector when it has a dict or refers to a stream.
template <class P>
ObjResult make_object(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base, P&& payload, bool always_track) {
    DZ_CHECK(check_instance_class(vm, cls, base));
    // The instance is allocated around the payload of the base class, so a subclass whose
    // instances have another size cannot be built here and gets a TypeError.
    if (type_payload(cls)->slots.basic_size != type_payload(base)->slots.basic_size)
        return new_type_error(vm, type_short_name(cls) + " has a different layout from " + type_short_name(base));
    OwnedRef dict;
    const bool has_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    if (has_dict) dict = new_dict_object();
    // The dict is null for a class without one. Tracking comes after allocation, when the
    // collector can already walk a complete object.
    OwnedRef obj = alloc_instance(std::move(payload), OwnedRef::borrow(cls), std::move(dict));
    if (always_track || has_dict) gc_track(obj.get());
    return obj;
}

// The errors property, shared by the four classes.
template <class P>
ObjResult errors_get(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<P>(self);
    if (!p) return new_type_error(vm, "descriptor applied to a wrong object");
    ErrorMode m;
    {
        // Only the clone is made under the lock; the name object is built from it afterwards.
        std::lock_guard g(p->lock);
        m = p->inner.errors.clone();
    }
    return error_mode_name(m);
}

template <class P>
VoidResult errors_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    auto* p = payload_of<P>(self);
    if (!p) return new_type_error(vm, "descriptor applied to a wrong object");
    // The setter is called with a null value for `del obj.errors`.
    if (!value) return new_attribute_error(vm, "cannot delete attribute");
    if (!is_str(value)) return new_type_error(vm, "errors must be a string");
    ErrorMode m = parse_error_mode(vm, value);
    // Declared outside the locked block so that the previous mode is destroyed after the lock is
    // released. Dropping the last reference to an object can run Python code, and that code may
    // come back to this same object.
    ErrorMode old;
    {
        std::lock_guard g(p->lock);
        old = std::move(p->inner.errors);
        p->inner.errors = std::move(m);
    }
    return {};
}

// ---- incremental decoder ----------------------------------------------------------------

ObjResult decoder_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("MultibyteIncrementalDecoder"), 0, 1);
    OwnedRef errors = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(CodecRef c, codec_from_class(vm, cls));
    DZ_CHECK(check_errors_argument(vm, errors.get(), "IncrementalDecoder", 1));
    // `true` asks for the initial state of the decoding direction; the encoders pass `false`.
    // Pending starts empty.
    DecoderState s{init_codec_state(c.codec, true), {}, parse_error_mode(vm, errors.get())};
    return make_object(vm, cls, decoder_class(), PyMbIncrementalDecoder(c, std::move(s)), false);
}

ObjResult decoder_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The counts include self: `input` is required and `final` is optional. In decoder_new the
    // counts leave the class out, because it arrives as a separate parameter.
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.pos_or_kw("input", true, 1);
    OwnedRef fin = b.pos_or_kw("final");
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalDecoder>(vm, self.get(), decoder_class()));
    // Has to live as long as the view `in`, which may point into it.
    std::string storage;
    DZ_TRY(std::string_view in, codec_data_arg(vm, input.get(), storage, false));
    DZ_TRY(bool final, final_flag(vm, fin.get()));
    DecoderState s;
    {
        std::lock_guard g(p->lock);
        s = p->inner.copy();
    }
    std::string work = std::move(s.pending);
    s.pending.clear();
    // Remembers how many leading bytes of `work` came from earlier calls, so the final-input
    // failure below can restore just those.
    const size_t had = work.size();
    work.append(in);
    DecodeBuffer buf;
    // `buf.input` is a view of `work`, so `work` must not be changed or moved while `buf` is in
    // use.
    buf.input = work;
    auto convert = [&]() -> VoidResult {
        DZ_CHECK(run_decode(vm, p->codec, s.state, buf, s.errors, true));
        // Bytes left over are normal between calls, but with `final` set no more will come, so the
        // rest is reported as incomplete according to the error mode.
        if (final && buf.position < work.size()) {
            VoidResult f = report_incomplete_input(vm, p->codec, buf, s.errors);
            if (f.is_err()) {
                // Puts back the bytes pending before this call and drops the new input. If 1 byte
                // was pending and an empty final input fails, that 1 byte is pending again. A
                // failure in run_decode itself leaves nothing pending.
                s.pending = work.substr(0, had);
                return f.take_err();
            }
        }
        if (buf.position < work.size()) DZ_CHECK(keep_pending_bytes(vm, p->codec, s, buf));
        return {};
    };
    VoidResult r = convert();
    {
        // Stored on success and on failure alike. The error mode is left out on purpose: an error
        // handler may have set `errors` on this object during the conversion, and writing the old
        // copy back would undo that.
        std::lock_guard g(p->lock);
        p->inner.state = s.state;
        p->inner.pending = std::move(s.pending);
    }
    if (r.is_err()) return r.take_err();
    return str_object_from_wtf8(std::move(buf.output));
}

ObjResult decoder_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalDecoder>(vm, self.get(), decoder_class()));
    std::string pending;
    uint64_t v = 0;
    {
        // Both parts are read under one lock, so the pair cannot mix the bytes of one call with
        // the shift state of another.
        std::lock_guard g(p->lock);
        pending = p->inner.pending;
        // Going from the last byte down makes b[0] the lowest byte of the number. With b[0] = 1,
        // b[1] = 2 and the rest 0, v is 0x0201 = 513; decoder_setstate reads it in the same order.
        for (int i = 7; i >= 0; i--) v = (v << 8) | p->inner.state.b[i];
    }
    return new_tuple_pair(new_bytes(std::move(pending)), new_int_u64(v));
}

// An int as `width` unsigned little-endian bytes, with the two OverflowErrors.
CallResult<std::string> int_to_le_bytes(VirtualMachine& vm, ObjectHeader* o, size_t width) {
    const BigInt& v = int_value(o);
    // The first call has no buffer and is there for its status: a negative number or one too large
    // for `width` bytes ends here. The second call uses the same arguments, so its status needs no
    // check.
    NumStatus st = v.to_bytes(nullptr, width, true, false);
    if (!st.ok()) return num_status_error(vm, st);
    std::string out(width, '\0');
    (void)v.to_bytes(reinterpret_cast<unsigned char*>(out.data()), width, true, false);
    return out;
}

ObjResult decoder_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    // The wrong type is recorded in the binder and comes out of finish(), along with any error
    // about the argument count. After finish() succeeds, `state` is a tuple.
    if (state && !is_tuple(state.get())) b.raise(new_downcast_type_error(vm, vm.ctx->tuple_type, state.get()));
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalDecoder>(vm, self.get(), decoder_class()));
    ObjectHeader* t = state.get();
    if (tuple_len(t) != 2 || !is_bytes(tuple_item(t, 0)) || !is_int(tuple_item(t, 1)))
        return new_type_error(vm, "setstate(): illegal state argument");
    // Everything that can fail is done before the lock is taken, so a rejected state leaves the
    // decoder as it was.
    DZ_TRY(std::string bytes8, int_to_le_bytes(vm, tuple_item(t, 1), 8));
    std::string_view pend = bytes_view(tuple_item(t, 0));
    if (pend.size() > 8) {
        DZ_TRY(OwnedRef exc, new_unicode_decode_error(vm, p->codec.encoding, tuple_item(t, 0), 0, pend.size(),
                                                      "pending buffer too large"));
        return PyErr(std::move(exc));
    }
    std::lock_guard g(p->lock);
    p->inner.pending.assign(pend);
    for (int i = 0; i < 8; i++) p->inner.state.b[i] = uint8_t(bytes8[i]);
    return none(vm);
}

ObjResult decoder_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalDecoder>(vm, self.get(), decoder_class()));
    std::lock_guard g(p->lock);
    // Shift state and pending bytes are cleared together, since leftover bytes only make sense
    // with the state they were read in. The error mode is kept.
    reset_decoder_state(p->codec.codec, p->inner.state);
    p->inner.pending.clear();
    return none(vm);
}

// ---- incremental encoder ----------------------------------------------------------------

ObjResult encoder_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("MultibyteIncrementalEncoder"), 0, 1);
    OwnedRef errors = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(CodecRef c, codec_from_class(vm, cls));
    DZ_CHECK(check_errors_argument(vm, errors.get(), "IncrementalEncoder", 1));
    EncoderState s{init_codec_state(c.codec, false), OwnedRef(), parse_error_mode(vm, errors.get())};
    return make_object(vm, cls, encoder_class(), PyMbIncrementalEncoder(c, std::move(s)), false);
}

ObjResult encoder_encode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.pos_or_kw("input", true, 1);
    OwnedRef fin = b.pos_or_kw("final");
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalEncoder>(vm, self.get(), encoder_class()));
    DZ_TRY(bool final, final_flag(vm, fin.get()));
    EncoderState s;
    {
        std::lock_guard g(p->lock);
        s = p->inner.copy();
    }
    // Runs without the lock because it may call str() on the input or an error handler. A failure
    // is held in `r` until the state has been stored.
    auto r = encode_stateful(vm, p->codec, s, input.get(), final);
    {
        std::lock_guard g(p->lock);
        p->inner.state = s.state;
        // Swapping, rather than assigning, moves the old pending text into `s`, so it is released
        // when the function returns and not while the lock is held. After a failed encoding,
        // `s.pending` is the earlier text again.
        std::swap(p->inner.pending, s.pending);
    }
    if (r.is_err()) return r.take_err();
    return new_bytes(r.take());
}

ObjResult encoder_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalEncoder>(vm, self.get(), encoder_class()));
    std::string raw;
    OwnedRef pending;
    CodecState st;
    {
        std::lock_guard g(p->lock);
        // Takes a reference under the lock, so the text stays alive while the number is built
        // without it.
        if (p->inner.pending) pending = p->inner.pending.clone();
        st = p->inner.state;
    }
    if (pending) {
        std::string_view t = as_wtf8(pending.get());
        if (t.size() > 8) {
            OwnedRef enc = new_str(p->codec.encoding);
            OwnedRef s0 = int_from_i64(0);
            OwnedRef en = int_from_i64(int64_t(text_length(pending.get())));
            OwnedRef rs = new_str("pending buffer too large");
            ObjectHeader* a[] = {enc.get(), pending.get(), s0.get(), en.get(), rs.get()};
            DZ_TRY(OwnedRef exc, call_object(vm, vm.ctx->exc_UnicodeEncodeError, a, 5));
            return PyErr(std::move(exc));
        }
        // The layout is one length byte, the pending text, then the 8 state bytes. A pending "é"
        // gives 02 C3 A9 followed by the state, 11 bytes in all; with nothing pending it is 00 and
        // the state, 9 bytes.
        raw.push_back(char(t.size()));
        raw.append(t);
    } else {
        raw.push_back('\0');
    }
    raw.append(reinterpret_cast<const char*>(st.b), 8);
    // the byte string read as an unsigned little-endian int
    BigInt v;
    (void)BigInt::from_bytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), true, false, v);
    return new_int_object(std::move(v));
}

ObjResult encoder_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    if (state && !is_int(state.get())) b.raise(new_downcast_type_error(vm, vm.ctx->int_type, state.get()));
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalEncoder>(vm, self.get(), encoder_class()));
    // 17 is the longest layout encoder_getstate can produce: 1 length byte, 8 bytes of text and 8
    // of state. Shorter states are padded with zeros at the high end, which restores the zero
    // bytes an int does not show.
    DZ_TRY(std::string raw, int_to_le_bytes(vm, state.get(), 17));
    const size_t n = uint8_t(raw[0]);
    if (n > 8) return new_unicode_error(vm, "pending buffer too large");
    OwnedRef pending;
    if (n) {
        std::string_view text(raw.data() + 1, n);
        // Strict decoding refuses bytes that do not form complete characters. This happens before
        // the lock, so the encoder is unchanged on failure.
        DZ_TRY(pending, decode_to_str(vm, nullptr, text, "utf-8", "strict"));
    }
    std::lock_guard g(p->lock);
    p->inner.pending = std::move(pending);
    // The state starts right after the text. With n = 2 it is raw[3] to raw[10]; with the maximum
    // n = 8 it ends at raw[16], the last of the 17 bytes.
    for (int i = 0; i < 8; i++) p->inner.state.b[i] = uint8_t(raw[n + 1 + i]);
    return none(vm);
}

ObjResult encoder_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbIncrementalEncoder>(vm, self.get(), encoder_class()));
    // Receives the pending text so that it is released after the lock. The pending characters are
    // discarded without being encoded, and the result of encoder_reset_bytes is ignored because
    // reset returns None.
    OwnedRef old;
    {
        std::lock_guard g(p->lock);
        (void)encoder_reset_bytes(p->codec.codec, p->inner.state);
        old = std::move(p->inner.pending);
    }
    return none(vm);
}

// ---- stream reader ----------------------------------------------------------------------

ObjResult reader_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("MultibyteStreamReader"), 1, 2);
    OwnedRef stream = b.pos_or_kw("stream", true, 1);
    OwnedRef errors = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(CodecRef c, codec_from_class(vm, cls));
    DZ_CHECK(check_errors_argument(vm, errors.get(), "StreamReader", 2));
    DecoderState s{init_codec_state(c.codec, true), {}, parse_error_mode(vm, errors.get())};
    // The last argument makes the collector track the reader even when its class has no dict,
    // because it refers to the stream.
    return make_object(vm, cls, reader_class(), PyMbStreamReader(c, std::move(stream), std::move(s)), true);
}

// The size argument: absent or None is -1; an int fits a machine word.
CallResult<int64_t> size_argument(VirtualMachine& vm, ObjectHeader* o) {
    // A negative size, given or defaulted, makes read_and_decode call the stream's method without
    // an argument.
    if (!o || o == vm.ctx->none_value) return int64_t(-1);
    if (!is_int(o)) return new_type_error(vm, "arg 1 must be an integer");
    DZ_TRY(int32_t v, int_to_isize_checked(vm, o));
    return int64_t(v);
}

// Calls the stream's `method`, decodes what it returns together with the pending bytes, and
// returns the text. `n` is handed to the stream and so counts bytes, not characters: 4 bytes of
// two-byte characters give 2 characters.
CallResult<std::string> read_and_decode(VirtualMachine& vm, PyMbStreamReader* p, const char* method, int64_t n) {
    // A size of 0 gives an empty string without calling the stream or looking at the pending
    // bytes.
    if (n == 0) return std::string();
    DecoderState s;
    {
        std::lock_guard g(p->lock);
        s = p->inner.copy();
    }
    std::string output;
    auto loop = [&]() -> VoidResult {
        for (;;) {
            // the stream's method, looked up afresh on every call
            DZ_TRY(OwnedRef fn, get_attr_str(vm, p->stream.get(), method));
            OwnedRef data;
            if (n < 0) {
                DZ_TRY(data, call_no_args(vm, fn.get()));
            } else {
                OwnedRef arg = int_from_i64(n);
                DZ_TRY(data, call_one_arg(vm, fn.get(), arg.get()));
            }
            // Checked while `s.pending` still holds the earlier bytes. A stream method that fails
            // or returns something else therefore loses no pending input.
            if (!is_bytes(data.get()))
                return new_type_error(vm, "stream function returned a non-bytes object (" +
                                              type_short_name(data->type_obj()) + ")");
            std::string_view chunk = bytes_view(data.get());
            std::string work = std::move(s.pending);
            s.pending.clear();
            work.append(chunk);
            DecodeBuffer buf;
            buf.input = work;
            if (!work.empty()) DZ_CHECK(run_decode(vm, p->codec, s.state, buf, s.errors, true));
            // No more input is expected when the stream was called without a size or returned an
            // empty chunk, so a leftover tail is an error for the error mode to handle. This holds
            // for a readline without a size too.
            if ((n < 0 || chunk.empty()) && buf.position < work.size())
                DZ_CHECK(report_incomplete_input(vm, p->codec, buf, s.errors));
            if (buf.position < work.size()) DZ_CHECK(keep_pending_bytes(vm, p->codec, s, buf));
            // Assigning loses nothing, because another round is started only when the output of
            // this one was empty.
            output = std::move(buf.output);
            // A sized read that got bytes but no character must go on, as an empty result would
            // look like the end of the stream. With read(1) and a two-byte character, the first
            // round keeps the lead byte pending and the second fetches 1 more byte and completes
            // it. An empty chunk stops the loop.
            if (n >= 0 && output.empty() && !chunk.empty()) {
                n = 1;
                continue;
            }
            return {};
        }
    };
    VoidResult r = loop();
    {
        // As in decoder_decode, the state is stored even after a failure and the error mode is
        // not.
        std::lock_guard g(p->lock);
        p->inner.state = s.state;
        p->inner.pending = std::move(s.pending);
    }
    if (r.is_err()) return r.take_err();
    return output;
}

template <int Which>  // 0 read, 1 readline, 2 readlines
ObjResult reader_read(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef size = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbStreamReader>(vm, self.get(), reader_class()));
    DZ_TRY(int64_t n, size_argument(vm, size.get()));
    // readlines uses the stream's `read`, not its `readlines`: the size limits the total bytes
    // read, and the decoded text is split into lines afterwards.
    DZ_TRY(std::string text, read_and_decode(vm, p, Which == 1 ? "readline" : "read", n));
    OwnedRef s = str_object_from_wtf8(std::move(text));
    if (Which != 2) return s;
    DZ_TRY(OwnedRef split, get_attr_str(vm, s.get(), "splitlines"));
    // The True argument makes splitlines keep the line ends.
    return call_one_arg(vm, split.get(), vm.ctx->true_value);
}

ObjResult reader_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbStreamReader>(vm, self.get(), reader_class()));
    std::lock_guard g(p->lock);
    // Resets only the decoding side; the stream is not called and its position does not change.
    reset_decoder_state(p->codec.codec, p->inner.state);
    p->inner.pending.clear();
    return none(vm);
}

// ---- stream writer ----------------------------------------------------------------------

ObjResult writer_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("MultibyteStreamWriter"), 1, 2);
    OwnedRef stream = b.pos_or_kw("stream", true, 1);
    OwnedRef errors = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(CodecRef c, codec_from_class(vm, cls));
    DZ_CHECK(check_errors_argument(vm, errors.get(), "StreamWriter", 2));
    EncoderState s{init_codec_state(c.codec, false), OwnedRef(), parse_error_mode(vm, errors.get())};
    return make_object(vm, cls, writer_class(), PyMbStreamWriter(c, std::move(stream), std::move(s)), true);
}

VoidResult stream_write(VirtualMachine& vm, PyMbStreamWriter* p, std::string bytes) {
    // The method is looked up for each write, so replacing `write` on the stream takes effect at
    // once. Callers must not hold the lock here, since the stream may call back into this writer.
    DZ_TRY(OwnedRef fn, get_attr_str(vm, p->stream.get(), "write"));
    OwnedRef data = new_bytes(std::move(bytes));
    DZ_TRY(OwnedRef ignored, call_one_arg(vm, fn.get(), data.get()));
    return {};
}

// Encodes one object and writes the result. The new state is stored before the stream is called,
// so if the stream's write fails, the text still counts as encoded and is not sent again.
VoidResult write_text(VirtualMachine& vm, PyMbStreamWriter* p, ObjectHeader* obj) {
    EncoderState s;
    {
        std::lock_guard g(p->lock);
        s = p->inner.copy();
    }
    // `final` is false, so characters that depend on what follows stay pending. The stream then
    // gets only the finished bytes, possibly none, and is called in either case.
    auto r = encode_stateful(vm, p->codec, s, obj, false);
    {
        std::lock_guard g(p->lock);
        p->inner.state = s.state;
        std::swap(p->inner.pending, s.pending);
    }
    if (r.is_err()) return r.take_err();
    return stream_write(vm, p, r.take());
}

ObjResult writer_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef text = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbStreamWriter>(vm, self.get(), writer_class()));
    DZ_CHECK(write_text(vm, p, text.get()));
    return none(vm);
}

ObjResult writer_writelines(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef lines = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbStreamWriter>(vm, self.get(), writer_class()));
    // Items are fetched by index, so an object that can only be iterated over is refused.
    if (!slot_get(type_of(lines.get())->slots.as_sequence.sq_item))
        return new_type_error(vm, "arg must be a sequence object");
    for (int64_t i = 0;; i++) {
        // The length is read again for each item, because encoding an item or writing to the
        // stream can run code that changes the sequence.
        DZ_TRY(int64_t len, object_len(vm, lines.get()));
        if (i >= len) break;
        DZ_TRY(OwnedRef item, sequence_get_item(vm, lines.get(), i));
        // Lines are written one at a time; if one fails, those before it have already reached the
        // stream.
        DZ_CHECK(write_text(vm, p, item.get()));
    }
    return none(vm);
}

ObjResult writer_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(auto* p, receiver<PyMbStreamWriter>(vm, self.get(), writer_class()));
    EncoderState s;
    {
        std::lock_guard g(p->lock);
        s = p->inner.copy();
    }
    // With no pending text, reset returns here, without a write and without a change to the shift
    // state.
    if (!s.pending) return none(vm);
    // Encodes the pending text as final input, so characters that were waiting for a successor are
    // now decided.
    auto r = run_encode(vm, p->codec, s.state, s.pending.get(), s.errors, true, true);
    OwnedRef old;
    {
        std::lock_guard g(p->lock);
        p->inner.state = s.state;
        // The pending text is removed whether or not the encoding succeeded, so a failing
        // character does not come up again. It is released after the lock.
        old = std::move(p->inner.pending);
    }
    if (r.is_err()) return r.take_err();
    EncodeResult res = r.take();
    // Unlike write_text, this skips the stream when there are no bytes.
    if (!res.bytes.empty()) DZ_CHECK(stream_write(vm, p, std::move(res.bytes)));
    return none(vm);
}

// Backs the read-only `stream` property. No lock is taken, because the reference is set at
// construction and not replaced later.
template <class P>
ObjResult stream_get(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<P>(self);
    if (!p) return new_type_error(vm, "descriptor applied to a wrong object");
    return p->stream.clone();
}

// ---- the classes ------------------------------------------------------------------------

constexpr uint32_t kMeth = methflags::METHOD | methflags::FASTCALL;
// For decode and encode, the methods that take `input` and `final` by name. The others accept
// positional arguments only.
constexpr uint32_t kMethKw = kMeth | methflags::KEYWORDS;

const PyMethodDef kDecoderMethods[] = {
    {"decode", &decoder_decode, kMethKw, "decode($self, args, /)\n--\n\n"},
    {"getstate", &decoder_getstate, kMeth, "getstate($self, /)\n--\n\n"},
    {"setstate", &decoder_setstate, kMeth, "setstate($self, state, /)\n--\n\n"},
    {"reset", &decoder_reset, kMeth, "reset($self, /)\n--\n\n"},
};
const PyMethodDef kEncoderMethods[] = {
    {"encode", &encoder_encode, kMethKw, "encode($self, args, /)\n--\n\n"},
    {"getstate", &encoder_getstate, kMeth, "getstate($self, /)\n--\n\n"},
    {"setstate", &encoder_setstate, kMeth, "setstate($self, state, /)\n--\n\n"},
    {"reset", &encoder_reset, kMeth, "reset($self, /)\n--\n\n"},
};
const PyMethodDef kReaderMethods[] = {
    {"read", &reader_read<0>, kMeth, "read($self, size, /)\n--\n\n"},
    {"readline", &reader_read<1>, kMeth, "readline($self, size, /)\n--\n\n"},
    {"readlines", &reader_read<2>, kMeth, "readlines($self, size, /)\n--\n\n"},
    {"reset", &reader_reset, kMeth, "reset($self, /)\n--\n\n"},
};
const PyMethodDef kWriterMethods[] = {
    {"write", &writer_write, kMeth, "write($self, text, /)\n--\n\n"},
    {"writelines", &writer_writelines, kMeth, "writelines($self, lines, /)\n--\n\n"},
    {"reset", &writer_reset, kMeth, "reset($self, /)\n--\n\n"},
};

// __init__ accepts anything and does nothing.
VoidResult accept_any_init(VirtualMachine&, ObjectHeader*, FuncArgs& args) {
    args.clear();
    return {};
}

// Builds one of the four classes. P must be the payload that `tp_new` creates, since the instance
// size and the errors property are derived from it. `stream` is null for the incremental classes,
// which then get no such property.
template <class P>
ObjectHeader* build_class(const char* name, const PyMethodDef* methods, uint32_t count, NewFunc tp_new,
                          DescrGetter stream) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    // make_object compares this size with that of the class being instantiated.
    rec.basic_size = sizeof(P);
    rec.methods = methods;
    rec.method_count = count;
    rec.tp_new = tp_new;
    rec.tp_init = &accept_any_init;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "errors", &errors_get<P>, &errors_set<P>, "how to treat errors");
    if (stream) add_property(cls, "stream", stream);
    // Comes after the properties have been added, as it completes the type.
    finish_type_init(cls, "_multibytecodec");
    return cls;
}

// The class is built on the first call, and C++ makes sure that happens once even with several
// threads. The other three functions work alike, so each class is one object for the life of the
// process.
ObjectHeader* decoder_class() {
    static ObjectHeader* const cls = build_class<PyMbIncrementalDecoder>(
        "_multibytecodec.MultibyteIncrementalDecoder", kDecoderMethods, uint32_t(std::size(kDecoderMethods)),
        &decoder_new, nullptr);
    return cls;
}
ObjectHeader* encoder_class() {
    static ObjectHeader* const cls = build_class<PyMbIncrementalEncoder>(
        "_multibytecodec.MultibyteIncrementalEncoder", kEncoderMethods, uint32_t(std::size(kEncoderMethods)),
        &encoder_new, nullptr);
    return cls;
}
ObjectHeader* reader_class() {
    static ObjectHeader* const cls = build_class<PyMbStreamReader>(
        "_multibytecodec.MultibyteStreamReader", kReaderMethods, uint32_t(std::size(kReaderMethods)), &reader_new,
        &stream_get<PyMbStreamReader>);
    return cls;
}
ObjectHeader* writer_class() {
    static ObjectHeader* const cls = build_class<PyMbStreamWriter>(
        "_multibytecodec.MultibyteStreamWriter", kWriterMethods, uint32_t(std::size(kWriterMethods)), &writer_new,
        &stream_get<PyMbStreamWriter>);
    return cls;
}

// ---- the modules ------------------------------------------------------------------------

ObjResult create_codec_refused(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // When the function is bound, its receiver takes the first position, so the count goes from 1
    // to 2 and that position is skipped.
    ArgBinder b(vm, args, d, 1u + d.bound, 1u + d.bound);
    if (d.bound) b.skip();
    OwnedRef arg = b.required();
    DZ_CHECK(b.finish());
    return new_value_error(vm, "argument type invalid");
}

// Runs when the module is set up: creates the classes, if nothing has used them yet, and publishes
// them as module attributes. The first one that cannot be set ends the setup with its error.
VoidResult multibytecodec_exec(VirtualMachine& vm, ObjectHeader* module) {
    (void)multibyte_codec_class();
    struct Entry {
        const char* name;
        ObjectHeader* cls;
    };
    const Entry entries[] = {{"MultibyteIncrementalEncoder", encoder_class()},
                             {"MultibyteIncrementalDecoder", decoder_class()},
                             {"MultibyteStreamReader", reader_class()},
                             {"MultibyteStreamWriter", writer_class()}};
    for (const Entry& e : entries) DZ_CHECK(set_attr(vm, module, intern_str(e.name), e.cls));
    return {};
}

const PyMethodDef kMultibyteMethods[] = {
    {"__create_codec", &create_codec_refused, methflags::O,
     "__create_codec(arg, /)\n--\n\n`__create_codec`, which turns the capsule `getcodec` hands it into a\n"
     "codec object. Nothing here carries a codec in a capsule, so the argument\n"
     "check rejects everything a caller can pass."},
};

// getcodec of each CJK module: the names it serves, matched exactly.
template <int Module>
struct CodecNames;
// The template number ties a name list to a module and must match the number given to DZ_GETCODEC
// below: 0 goes with _codecs_cn, 1 with _codecs_hk, up to 5 with _codecs_iso2022.
template <> struct CodecNames<0> { static constexpr const char* names[] = {"gb2312", "gbk", "gb18030", "hz"}; };
template <> struct CodecNames<1> { static constexpr const char* names[] = {"big5hkscs"}; };
template <> struct CodecNames<2> {
    static constexpr const char* names[] = {"shift_jis",    "cp932",        "euc_jp",        "shift_jis_2004",
                                            "euc_jis_2004", "euc_jisx0213", "shift_jisx0213"};
};
template <> struct CodecNames<3> { static constexpr const char* names[] = {"euc_kr", "cp949", "johab"}; };
template <> struct CodecNames<4> { static constexpr const char* names[] = {"big5", "cp950"}; };
template <> struct CodecNames<5> {
    static constexpr const char* names[] = {"iso2022_kr",      "iso2022_jp",   "iso2022_jp_1",  "iso2022_jp_2",
                                            "iso2022_jp_2004", "iso2022_jp_3", "iso2022_jp_ext"};
};

// Looks the name up twice: first among the names of this module, then in kCodecKindNames to get
// its kind. So "gbk" works in _codecs_cn but raises LookupError in _codecs_kr, and so does "GBK"
// in either.
template <int Module>
ObjResult getcodec(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1u + d.bound, 1u + d.bound);
    if (d.bound) b.skip();
    OwnedRef name = b.required();
    DZ_CHECK(b.finish());
    if (!is_str(name.get())) return new_type_error(vm, "encoding name must be a string.");
    std::string_view text;
    // A str that cannot be given as a plain view is treated as empty. That matches no name, so it
    // ends in the LookupError too.
    if (!as_str(name.get(), text)) text = {};
    for (const char* n : CodecNames<Module>::names) {
        if (text != n) continue;
        // The position in kCodecKindNames becomes the CodecKind, so the two must keep the same
        // order. The codec gets `n`, a string constant, rather than the caller's text, which may
        // not outlive the call.
        for (int k = 0; k < kCodecKindCount; k++)
            if (text == kCodecKindNames[k]) return new_multibyte_codec(CodecRef{n, CodecKind(k)});
    }
    return new_exception_msg(vm, vm.ctx->exc_LookupError, "no such codec is supported.");
}

// Expands to a table with a single entry, which is the count of 1 given in the module definitions
// below.
#define DZ_GETCODEC(M) {{"getcodec", &getcodec<M>, methflags::O, "getcodec(encoding, /)\n--\n\n"}}
const PyMethodDef kCnMethods[] = DZ_GETCODEC(0);
const PyMethodDef kHkMethods[] = DZ_GETCODEC(1);
const PyMethodDef kJpMethods[] = DZ_GETCODEC(2);
const PyMethodDef kKrMethods[] = DZ_GETCODEC(3);
const PyMethodDef kTwMethods[] = DZ_GETCODEC(4);
const PyMethodDef kIsoMethods[] = DZ_GETCODEC(5);
#undef DZ_GETCODEC

}  // namespace

// The number after the table is its length and must be changed along with it. The last field is
// the function that fills the module.
const PyModuleDef kMultibyteCodecModuleDef = {"_multibytecodec", kMultibyteMethods, 1, nullptr, nullptr,
                                              &multibytecodec_exec};
// The six codec modules offer only getcodec and need no setup function, so their last field is
// null.
const PyModuleDef kCodecsCnModuleDef = {"_codecs_cn", kCnMethods, 1, nullptr, nullptr, nullptr};
const PyModuleDef kCodecsHkModuleDef = {"_codecs_hk", kHkMethods, 1, nullptr, nullptr, nullptr};
const PyModuleDef kCodecsJpModuleDef = {"_codecs_jp", kJpMethods, 1, nullptr, nullptr, nullptr};
const PyModuleDef kCodecsKrModuleDef = {"_codecs_kr", kKrMethods, 1, nullptr, nullptr, nullptr};
const PyModuleDef kCodecsTwModuleDef = {"_codecs_tw", kTwMethods, 1, nullptr, nullptr, nullptr};
const PyModuleDef kCodecsIso2022ModuleDef = {"_codecs_iso2022", kIsoMethods, 1, nullptr, nullptr, nullptr};

}  // namespace dz
