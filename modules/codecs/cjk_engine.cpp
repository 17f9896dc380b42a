// The conversion loops of the multibyte codecs, their error protocol, and
// the class _multibytecodec.MultibyteCodec whose encode and decode methods
// the codec modules of the `encodings` package bind.
#include "modules/codecs/cjk_engine.h"

#include <iterator>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/support/wtf8.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codec_calls.h"
#include "types/text/codecs/codecs.h"
#include "types/text/str.h"

namespace dz {

// Runs the per-charset step functions over a whole input, in either direction, and applies the
// error mode when a step reports bad or cut-off data. run_decode and encode_loop each advance a
// position and append to an output string; a failed step goes to decode_error or encode_error,
// which raises, skips, substitutes or asks a registered handler, and sets where the loop resumes.
// The exception stays with the run, so later errors update it. The MultibyteCodec methods start
// from a fresh CodecState and run one loop to the end. The names below are indexed by CodecKind,
// so their order must match the enum.
const char* const kCodecKindNames[kCodecKindCount] = {
    "euc_kr",       "cp949",        "johab",        "big5",          "cp950",
    "big5hkscs",    "shift_jis",    "cp932",        "euc_jp",        "shift_jis_2004",
    "euc_jis_2004", "euc_jisx0213", "shift_jisx0213", "iso2022_kr",  "iso2022_jp",
    "iso2022_jp_1", "iso2022_jp_2", "iso2022_jp_2004", "iso2022_jp_3", "iso2022_jp_ext",
    "gb2312",       "gbk",          "gb18030",      "hz",
};

// Holds the codec choice alone. Shift state and error mode are built anew in each encode or decode
// call, so one object carries nothing over between calls.
struct PyMultibyteCodec {
    static const ObjectVTable vtable;
    CodecRef codec;
};
DZ_DEFINE_PAYLOAD(PyMultibyteCodec, nullptr, nullptr);

// The value must already be a str when it is neither null nor None; errors_argument checks this
// for the class methods. Any unrecognised name becomes Custom without a registry lookup, so an
// unknown handler name is noticed only when the first conversion error occurs.
ErrorMode parse_error_mode(VirtualMachine& vm, ObjectHeader* errors) {
    if (!errors || errors == vm.ctx->none_value) return {};
    std::string_view t = as_wtf8(errors);
    if (t == "strict") return {};
    if (t == "ignore") return {ErrorModeKind::Ignore, OwnedRef()};
    if (t == "replace") return {ErrorModeKind::Replace, OwnedRef()};
    return {ErrorModeKind::Custom, OwnedRef::borrow(errors)};
}

// The three built-in kinds store no name object, so their names are created here; Custom hands
// back another reference to the name it was given.
OwnedRef error_mode_name(const ErrorMode& m) {
    switch (m.kind) {
    case ErrorModeKind::Strict: return new_str("strict");
    case ErrorModeKind::Ignore: return new_str("ignore");
    case ErrorModeKind::Replace: return new_str("replace");
    case ErrorModeKind::Custom: break;
    }
    return m.name.clone();
}

size_t text_length(ObjectHeader* s) {
    std::string_view t = as_wtf8(s);
    size_t n = 0;
    // Counts the bytes that do not have the continuation form 10xxxxxx. For the two bytes C3 A9,
    // C3 masks to C0 and counts, A9 masks to 80 and does not, giving one character.
    for (unsigned char ch : t) n += (ch & 0xC0) != 0x80;
    return n;
}

ObjResult coerce_to_text(VirtualMachine& vm, ObjectHeader* o) {
    if (is_str(o)) return OwnedRef::borrow(o);
    return object_str(vm, o);
}

namespace {

// Stores the run's exception or updates its start, end and reason.
VoidResult note_error(VirtualMachine& vm, OwnedRef& exc, ObjectHeader* cls, const char* encoding,
                      ObjectHeader* object, size_t start, size_t end, const char* reason) {
    OwnedRef st = int_from_i64(int64_t(start));
    OwnedRef en = int_from_i64(int64_t(end));
    OwnedRef rs = new_str(reason);
    // A later error in the same run changes the existing exception in place, so a handler that
    // kept a reference sees the new values. Encoding and object stay as the first error set them.
    if (exc) {
        DZ_CHECK(set_attr(vm, exc.get(), intern_str("start"), st.get()));
        DZ_CHECK(set_attr(vm, exc.get(), intern_str("end"), en.get()));
        DZ_CHECK(set_attr(vm, exc.get(), intern_str("reason"), rs.get()));
        return {};
    }
    OwnedRef enc = new_str(encoding);
    // The order is the constructor order of the Unicode error classes. The array holds plain
    // pointers, kept valid by the references above until the call returns.
    ObjectHeader* args[] = {enc.get(), object, st.get(), en.get(), rs.get()};
    DZ_TRY(exc, call_object(vm, cls, args, 5));
    return {};
}

// Calls the custom handler with the exception and checks its answer's shape:
// the replacement object and the resolved new position.
struct HandlerAnswer {
    OwnedRef replacement;
    // Already checked to lie in 0..length, counted in bytes when decoding and in characters when
    // encoding.
    size_t position = 0;
};

CallResult<HandlerAnswer> call_handler(VirtualMachine& vm, const ErrorMode& mode, ObjectHeader* exc,
                                       size_t length, bool encoding) {
    // The handler is looked up by name at each error and not kept between errors.
    DZ_TRY(OwnedRef handler, lookup_error_handler(vm, as_wtf8(mode.name.get())));
    DZ_TRY(OwnedRef r, call_one_arg(vm, handler.get(), exc));
    ObjectHeader* t = r.get();
    // The order of the tests matters: the size and the items are read only once the object is
    // known to be a tuple, and the items only once it has two.
    bool ok = is_tuple(t) && tuple_len(t) == 2 && is_int(tuple_item(t, 1));
    if (ok) {
        ObjectHeader* first = tuple_item(t, 0);
        // Bytes are accepted for encoding only, where they can join the output as they are;
        // decoding produces text.
        ok = is_str(first) || (encoding && is_bytes(first));
    }
    if (!ok)
        return new_type_error(vm, encoding ? "encoding error handler must return (str, int) tuple"
                                           : "decoding error handler must return (str, int) tuple");
    // The position: through __index__; one that does not fit a machine word counts as -1.
    DZ_TRY(OwnedRef idx, to_index_int(vm, tuple_item(t, 1)));
    // A value beyond a machine word is reported as -1, never resolved against the length.
    int64_t v = -1;
    // Negative positions count from the end. With length 10, -3 becomes 7, while -12 becomes -2
    // and is refused with -2 in the message.
    const bool fits = int_to_i64(idx.get(), v) && v >= INT32_MIN && v <= INT32_MAX;
    if (!fits) v = -1;
    else if (v < 0) v += int64_t(length);
    // A position equal to the length is accepted and simply ends the calling loop.
    if (!fits || v < 0 || uint64_t(v) > length)
        return new_index_error(vm, "position " + std::to_string(v) + " from error handler out of bounds");
    // Takes its own reference to the replacement, because the answer tuple is released when this
    // function returns.
    return HandlerAnswer{OwnedRef::borrow(tuple_item(t, 0)), size_t(v)};
}

// Handles one error covering n bytes from the current position. On success the position has been
// set and the caller's loop goes on from there; the caller must have emptied its local block
// first, since replacements are appended straight to the output.
VoidResult decode_error(VirtualMachine& vm, const CodecRef& c, DecodeBuffer& buf, const ErrorMode& mode,
                        size_t n, const char* reason) {
    const size_t p = buf.position;
    switch (mode.kind) {
    case ErrorModeKind::Replace:
        // One U+FFFD stands for the whole faulty sequence, whatever n is.
        buf.output.append("\xEF\xBF\xBD");
        buf.position += n;
        return {};
    case ErrorModeKind::Ignore:
        buf.position += n;
        return {};
    default: break;
    }
    OwnedRef object;
    // The whole input is copied for the first error only. Later errors leave object null, which
    // note_error never reads once an exception exists.
    if (!buf.exception) object = new_bytes(std::string(buf.input));
    DZ_CHECK(note_error(vm, buf.exception, vm.ctx->exc_UnicodeDecodeError, c.encoding, object.get(), p, p + n,
                        reason));
    if (mode.kind == ErrorModeKind::Strict) return PyErr(buf.exception.clone());
    DZ_TRY(HandlerAnswer a, call_handler(vm, mode, buf.exception.get(), buf.input.size(), false));
    buf.output.append(as_wtf8(a.replacement.get()));
    // The handler's position is taken as it is, even if it lies before the error; those bytes are
    // then decoded again with the current shift state.
    buf.position = a.position;
    return {};
}

// Spreads the text into an array so that positions index characters, the unit in which encode
// errors and handler answers are expressed. Reserving one slot per byte is enough, as a character
// takes at least one byte.
void text_code_points(std::string_view t, std::vector<uint32_t>& out) {
    out.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        uint32_t cp = decode_wtf8_char(t.data() + i);
        i += utf8_char_len(uint8_t(t[i]));
        out.push_back(cp);
    }
}

// The working data of one encode_loop call. The shift state is a reference, so a nested call that
// encodes a handler's replacement continues from the same state and leaves its changes for the
// outer loop.
struct EncodeRun {
    VirtualMachine& vm;
    const CodecRef& c;
    CodecState& st;
    ObjectHeader* text;
    std::vector<uint32_t> chars;
    std::string out;
    size_t position = 0;
    OwnedRef exception;
};

// Declared ahead because the two functions call each other: encode_loop reports errors through
// encode_error, which encodes replacement text through encode_loop.
CallResult<EncodeResult> encode_loop(VirtualMachine& vm, const CodecRef& c, CodecState& st, ObjectHeader* text,
                                     const ErrorMode& mode, bool flush, bool reset);

VoidResult encode_error(EncodeRun& run, const ErrorMode& mode, size_t n, const char* reason) {
    VirtualMachine& vm = run.vm;
    const size_t p = run.position;
    switch (mode.kind) {
    case ErrorModeKind::Replace: {
        const uint32_t q = '?';
        // The question mark goes through the codec's own step, so that a codec with shift state
        // can put out whatever must precede it. The plain byte is the fallback when the step
        // yields no bytes.
        EncodeStep s = cjk_encode_step(run.c.codec, run.st, &q, 1, false);
        if (s.kind == StepKind::Bytes) s.append_to(run.out);
        else run.out.push_back('?');
        run.position += n;
        return {};
    }
    case ErrorModeKind::Ignore:
        run.position += n;
        return {};
    default: break;
    }
    DZ_CHECK(note_error(vm, run.exception, vm.ctx->exc_UnicodeEncodeError, run.c.encoding, run.text, p, p + n,
                        reason));
    if (mode.kind == ErrorModeKind::Strict) return PyErr(run.exception.clone());
    DZ_TRY(HandlerAnswer a, call_handler(vm, mode, run.exception.get(), run.chars.size(), true));
    if (is_bytes(a.replacement.get())) {
        // Bytes from a handler bypass the codec and leave the shift state untouched.
        run.out.append(bytes_view(a.replacement.get()));
    } else {
        // The default ErrorMode is Strict, so a replacement that cannot be encoded raises instead
        // of calling the handler again, which keeps the recursion one level deep. Flush is on
        // because nothing follows the replacement to complete it; reset is off because the outer
        // text still continues.
        DZ_TRY(EncodeResult r, encode_loop(vm, run.c, run.st, a.replacement.get(), ErrorMode{}, true, false));
        run.out.append(r.bytes);
    }
    run.position = a.position;
    return {};
}

CallResult<EncodeResult> encode_loop(VirtualMachine& vm, const CodecRef& c, CodecState& st, ObjectHeader* text,
                                     const ErrorMode& mode, bool flush, bool reset) {
    EncodeRun run{vm, c, st, text, {}, {}, 0, OwnedRef()};
    std::string_view t = as_wtf8(text);
    // Empty text can return at once only without reset, since a reset may have to write bytes for
    // a state left by earlier calls.
    if (!reset && t.empty()) return EncodeResult{};
    text_code_points(t, run.chars);
    run.out.reserve(run.chars.size() * 2);
    const size_t count = run.chars.size();
    // Characters below 0x80 equal their output byte in the remaining codecs. The ISO 2022 family
    // and HZ depend on shift state, and the two excluded Shift JIS variants also take this range
    // through their step function.
    const bool ascii_direct = !is_iso2022(c.codec) && c.codec != CodecKind::Hz &&
                              c.codec != CodecKind::ShiftJis2004 && c.codec != CodecKind::ShiftJisX0213;
    while (run.position < count) {
        if (ascii_direct && run.chars[run.position] < 0x80) {
            run.out.push_back(char(run.chars[run.position++]));
            continue;
        }
        // The step sees all the remaining text, not one character, and may consume several;
        // s.count says how many.
        EncodeStep s = cjk_encode_step(c.codec, st, run.chars.data() + run.position, count - run.position, flush);
        if (s.kind == StepKind::Bytes) {
            s.append_to(run.out);
            run.position += s.count;
        } else if (s.kind == StepKind::Invalid) {
            DZ_CHECK(encode_error(run, mode, s.count, "illegal multibyte sequence"));
        } else {
            // The step wants more text than there is. The tail stays unconsumed, and the returned
            // position tells the caller where it begins.
            break;
        }
    }
    if (reset) run.out.append(encoder_reset_bytes(c.codec, st));
    return EncodeResult{std::move(run.out), run.position};
}

}  // namespace

// Continues from buf.position and appends to buf.output. With partial set, a cut-off sequence at
// the end is no error: the position stays at its first byte so that the caller can supply the rest
// later. The memory behind buf.input must stay valid throughout, handler calls included.
VoidResult run_decode(VirtualMachine& vm, const CodecRef& c, CodecState& st, DecodeBuffer& buf,
                      const ErrorMode& mode, bool partial) {
    const auto* in = reinterpret_cast<const uint8_t*>(buf.input.data());
    const size_t n = buf.input.size();
    // Room for two-byte characters that become three bytes of output: 100 input bytes give 50
    // characters, or 150 bytes.
    if (buf.output.capacity() < buf.output.size() + n) buf.output.reserve(buf.output.size() + n + n / 2);
    // Every stateless codec reads bytes below 0x80 as themselves: runs of
    // them are copied without a step.
    const bool ascii_direct = !is_iso2022(c.codec) && c.codec != CodecKind::Hz &&
                              c.codec != CodecKind::ShiftJis2004 && c.codec != CodecKind::ShiftJisX0213;
    // Characters are gathered in a small local block and appended a block
    // at a time; the block is emptied before anything else touches the output.
    char block[256];
    size_t used = 0;
    auto drain = [&] {
        buf.output.append(block, used);
        used = 0;
    };
    while (buf.position < n) {
        size_t p = buf.position;
        if (ascii_direct && in[p] < 0x80) {
            size_t q = p + 1;
            while (q < n && in[q] < 0x80) q++;
            // The block holds characters that precede this run, so it has to go out first to keep
            // the order.
            drain();
            buf.output.append(buf.input.data() + p, q - p);
            buf.position = p = q;
            // Past this point at least one byte remains, as cjk_decode_step requires.
            if (p == n) break;
        }
        // One step writes at most two characters of four bytes each. With 248 bytes used the last
        // 8 still fit; from 249 on the block is emptied first.
        if (used > sizeof block - 8) drain();
        DecodeStep s = cjk_decode_step(c.codec, st, in + p, n - p);
        switch (s.kind()) {
        case StepKind::Char:
            if (s.c1() > 0x10FFFF) fatal_fault("codec produced an invalid code point");
            used += encode_utf8_char_to(s.c1(), block + used);
            buf.position += s.len();
            break;
        case StepKind::Pair:
            used += encode_utf8_char_to(s.c1(), block + used);
            used += encode_utf8_char_to(s.c2(), block + used);
            buf.position += s.len();
            break;
        case StepKind::Skip: buf.position += s.len(); break;
        case StepKind::Incomplete:
            drain();
            // For five bytes whose last one opens a two-byte character, this returns with the
            // position at 4.
            if (partial) return {};
            // With no more input to come, everything from here to the end counts as one error.
            DZ_CHECK(decode_error(vm, c, buf, mode, n - p, "incomplete multibyte sequence"));
            break;
        default:
            drain();
            DZ_CHECK(decode_error(vm, c, buf, mode, s.len(), "illegal multibyte sequence"));
            break;
        }
    }
    drain();
    return {};
}

// For a tail that a partial run_decode left behind once no more input will follow. It reports that
// tail as a single error and decodes nothing further, so a custom handler may leave the position
// short of the end.
VoidResult report_incomplete_input(VirtualMachine& vm, const CodecRef& c, DecodeBuffer& buf,
                                   const ErrorMode& mode) {
    return decode_error(vm, c, buf, mode, buf.input.size() - buf.position, "incomplete multibyte sequence");
}

// Entry point for callers outside this file's private namespace. With flush off, a step may hold
// back trailing characters, and consumed falls short of the text length; with reset on, the bytes
// that return the encoder to its initial state follow the text.
CallResult<EncodeResult> run_encode(VirtualMachine& vm, const CodecRef& c, CodecState& st, ObjectHeader* text,
                                    const ErrorMode& mode, bool flush, bool reset) {
    return encode_loop(vm, c, st, text, mode, flush, reset);
}

// ---- the MultibyteCodec class --------------------------------------------------------

namespace {

// The pointer leads into self, so the caller must keep its reference to self while using it.
CallResult<PyMultibyteCodec*> codec_receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PyMultibyteCodec>(self)) return p;
    return new_downcast_type_error(vm, multibyte_codec_class(), self);
}

// Null and None pass unchanged and later become Strict. This check is what lets parse_error_mode
// read the value as a str.
CallResult<OwnedRef> errors_argument(VirtualMachine& vm, OwnedRef err) {
    if (err && err.get() != vm.ctx->none_value && !is_str(err.get()))
        return new_downcast_type_error(vm, vm.ctx->str_type, err.get());
    return err;
}

ObjResult codec_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.pos_or_kw("input", true, 1);
    OwnedRef err = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(PyMultibyteCodec * p, codec_receiver(vm, self.get()));
    // Offered to codec_data_arg as a place for the bytes, so it must live as long as the view
    // taken from it.
    std::string storage;
    DZ_TRY(std::string_view in, codec_data_arg(vm, input.get(), storage, false));
    DZ_TRY(err, errors_argument(vm, std::move(err)));
    // Comes after the check of errors, so a wrongly typed errors argument raises even for empty
    // input.
    if (in.empty()) return new_tuple_pair(new_str(""), int_from_i64(0));
    ErrorMode mode = parse_error_mode(vm, err.get());
    CodecState st = init_codec_state(p->codec.codec, true);
    DecodeBuffer buf;
    buf.input = in;
    // Without partial, success means the loop reached the end of the input, so the full input size
    // is the right length to return below.
    DZ_CHECK(run_decode(vm, p->codec, st, buf, mode, false));
    return new_tuple_pair(str_object_from_wtf8(std::move(buf.output)), int_from_i64(int64_t(in.size())));
}

ObjResult codec_encode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef input = b.pos_or_kw("input", true, 1);
    OwnedRef err = b.pos_or_kw("errors");
    DZ_CHECK(b.finish());
    DZ_TRY(PyMultibyteCodec * p, codec_receiver(vm, self.get()));
    DZ_TRY(err, errors_argument(vm, std::move(err)));
    DZ_TRY(OwnedRef text, coerce_to_text(vm, input.get()));
    // Measured on the converted text, so for an argument that is not a str the length returned is
    // that of its str() form, in characters.
    const size_t length = text_length(text.get());
    ErrorMode mode = parse_error_mode(vm, err.get());
    CodecState st = init_codec_state(p->codec.codec, false);
    // Flush and reset are both on: the call stands alone, so nothing is held back and the output
    // ends in the initial shift state.
    DZ_TRY(EncodeResult r, run_encode(vm, p->codec, st, text.get(), mode, true, true));
    return new_tuple_pair(new_bytes(std::move(r.bytes)), int_from_i64(int64_t(length)));
}

const PyMethodDef kCodecMethods[] = {
    {"encode", &codec_encode, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "encode($self, args, /)\n--\n\n"},
    {"decode", &codec_decode, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "decode($self, args, /)\n--\n\n"},
};

}  // namespace

ObjectHeader* multibyte_codec_class() {
    // Built on the first call; the language runs the initialiser of a local static once, even when
    // threads arrive together. It uses the global context, as no VirtualMachine is passed in.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_multibytecodec.MultibyteCodec";
        rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;  // made by getcodec only
        rec.basic_size = sizeof(PyMultibyteCodec);
        rec.methods = kCodecMethods;
        rec.method_count = uint32_t(std::size(kCodecMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_multibytecodec");
        return c;
    }();
    return cls;
}

// The CodecRef is copied, but its encoding member is a bare pointer, so that string must outlive
// the object.
OwnedRef new_multibyte_codec(const CodecRef& c) {
    return alloc_instance(PyMultibyteCodec{c}, OwnedRef::borrow(multibyte_codec_class()));
}

// The result points into the object and is valid only while the object lives.
const CodecRef* multibyte_codec_ref(ObjectHeader* o) {
    auto* p = payload_of<PyMultibyteCodec>(o);
    return p ? &p->codec : nullptr;
}

}  // namespace dz
