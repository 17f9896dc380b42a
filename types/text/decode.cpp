// Decoding bytes to str.
#include "types/text/decode.h"

#include "types/bytes/bytes.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz {

// Turns bytes into str objects by encoding name and holds the error-handler protocol that the
// decoders share. A normalised name picks one of three fast decoders; other names go to the codec
// lookup, if one is installed. The state of a run lives in one DecodeContext: a decoder copies a
// valid stretch, passes a bad range to call_decode_error_handler, appends the replacement and goes
// on from the cursor the handler left. Since a Python handler may also swap the input, a decoder
// must reread the input view after each such call. The hooks for other layers are process-wide
// atomics.
std::optional<ErrorHandlerKind> builtin_error_handler(std::string_view name) {
    struct Entry {
        const char* name;
        ErrorHandlerKind kind;
    };
    static const Entry kTable[] = {
        {"strict", ErrorHandlerKind::Strict},
        {"ignore", ErrorHandlerKind::Ignore},
        {"replace", ErrorHandlerKind::Replace},
        {"xmlcharrefreplace", ErrorHandlerKind::XmlCharRefReplace},
        {"backslashreplace", ErrorHandlerKind::BackslashReplace},
        {"surrogatepass", ErrorHandlerKind::SurrogatePass},
        {"surrogateescape", ErrorHandlerKind::SurrogateEscape},
    };
    for (const Entry& e : kTable)
        if (name == e.name) return e.kind;
    return std::nullopt;
}

// Lowercases ASCII letters, keeps digits and dots, and turns each inner run of other characters
// into one underscore. Runs at either end vanish, because the underscore is written only when a
// kept character follows and something is already there: " UTF--8 " gives "utf_8".
std::string normalize_encoding_name(std::string_view name) {
    bool plain = true;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')) plain = false;
    if (plain) return std::string(name);
    std::string out;
    bool pending = false;  // a run of other characters since the last kept one
    for (char c : name) {
        char k = 0;
        if (c >= 'A' && c <= 'Z')
            k = char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')
            k = c;
        if (!k) {
            pending = true;
            continue;
        }
        if (pending && !out.empty()) out.push_back('_');
        pending = false;
        out.push_back(k);
    }
    return out;
}

// Compares exactly, so the name must already be normalised: "UTF-8" itself matches nothing, while
// "utf_8" does.
FastEncoding fast_encoding_of(std::string_view n) {
    static const char* const kUtf8[] = {"utf_8", "utf8", "u8", "utf", "utf8_ucs2", "utf8_ucs4",
                                        "cp65001"};
    static const char* const kAscii[] = {"ascii",          "646",          "ansi_x3.4_1968",
                                         "ansi_x3_4_1968", "ansi_x3.4_1986", "cp367",
                                         "csascii",        "ibm367",       "iso646_us",
                                         "iso_646.irv_1991", "iso_ir_6",   "us",
                                         "us_ascii"};
    static const char* const kLatin1[] = {"latin_1",   "8859",        "cp819",     "csisolatin1",
                                          "ibm819",    "iso8859",     "iso8859_1", "iso_8859_1",
                                          "iso_8859_1_1987", "iso_ir_100", "l1",   "latin",
                                          "latin1"};
    for (const char* e : kUtf8)
        if (n == e) return FastEncoding::Utf8;
    for (const char* e : kAscii)
        if (n == e) return FastEncoding::Ascii;
    for (const char* e : kLatin1)
        if (n == e) return FastEncoding::Latin1;
    return FastEncoding::None;
}

SurrogatePassForm surrogatepass_form(std::string_view name) {
    std::string n;
    // Only ASCII letters are folded, by adding 32. The name is parsed here by itself and not
    // normalised first, so the separators are still as the caller wrote them.
    for (char c : name) n.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
    if (n == "cp65001") return {3, false};
    // A name shorter than three characters also compares unequal, so the substr(3) below has a
    // valid start.
    if (n.compare(0, 3, "utf") != 0) return {};
    std::string_view r = std::string_view(n).substr(3);
    if (!r.empty() && (r[0] == '-' || r[0] == '_')) r.remove_prefix(1);
    if (r == "8") return {3, false};
    int width = 0;
    if (r.substr(0, 2) == "16") width = 2;
    else if (r.substr(0, 2) == "32") width = 4;
    else return {};
    // For "utf-16-be" the rest is now "-be"; dropping the separator leaves "be", which gives width
    // 2, big-endian. A separator with nothing after it, as in "utf-16-", matches neither order and
    // gives width 0.
    r.remove_prefix(2);
    if (r.empty()) return {width, false};
    if (r[0] == '-' || r[0] == '_') r.remove_prefix(1);
    if (r == "le") return {width, false};
    if (r == "be") return {width, true};
    return {};
}

// ---- hooks of the layers above ------------------------------------------------------------

namespace {
// Null until the bytes layer installs its reader; until then every object counts as having no
// buffer.
std::atomic<BytesLikeReader> g_bytes_reader{nullptr};
// Null until installed; a handler name that is not built in then fails with LookupError.
std::atomic<ErrorHandlerLookup> g_handler_lookup{nullptr};
// Null until installed; an encoding without a fast decoder is then unknown.
std::atomic<CodecLookup> g_codec_lookup{nullptr};
}  // namespace

BytesLikeReader set_bytes_like_reader(BytesLikeReader reader) {
    // The release half publishes what the installing thread wrote earlier to a thread that loads
    // the pointer with acquire; the old pointer goes back to the caller, who can restore it.
    return g_bytes_reader.exchange(reader, std::memory_order_acq_rel);
}

ErrorHandlerLookup set_error_handler_lookup(ErrorHandlerLookup lookup) {
    return g_handler_lookup.exchange(lookup, std::memory_order_acq_rel);
}

CodecLookup set_codec_lookup(CodecLookup lookup) {
    return g_codec_lookup.exchange(lookup, std::memory_order_acq_rel);
}

// The bytes of a bytes-like object; false when it has no buffer.
static CallResult<bool> read_bytes_like(VirtualMachine& vm, ObjectHeader* o, std::string& storage,
                                        std::string_view& bytes) {
    BytesLikeReader reader = g_bytes_reader.load(std::memory_order_acquire);
    if (!reader) return false;
    return reader(vm, o, storage, bytes);
}

// ---- fast decoders ------------------------------------------------------------------

CallResult<std::string> decode_utf8(DecodeContext& ctx, bool final) {
    std::string out;
    // Also keeps the subtraction in the reserve below from wrapping around.
    if (ctx.cursor >= ctx.input.size()) return out;
    out.reserve(ctx.input.size() - ctx.cursor);
    for (;;) {
        std::string_view in = ctx.input;
        if (ctx.cursor >= in.size()) return out;
        size_t elen = 0;
        // Copies the longest valid stretch in one go. The second result describes what stopped it:
        // zero is taken below as a character cut off by the end of the input, another value as the
        // length of the ill-formed part.
        size_t valid = utf8_valid_prefix(in.substr(ctx.cursor), &elen);
        out.append(in.substr(ctx.cursor, valid));
        ctx.cursor += valid;
        if (ctx.cursor == in.size()) return out;
        size_t p = ctx.cursor;
        uint8_t b = uint8_t(in[p]);
        size_t start = p, end;
        const char* reason;
        // Tested before elen, because these bytes can start no character at all: 0x80 to 0xBF are
        // continuation bytes, 0xC0 and 0xC1 could only lead overlong forms, and 0xF5 upwards would
        // pass U+10FFFF.
        if (b < 0xC2 || b > 0xF4) {
            end = p + 1;
            reason = "invalid start byte";
        } else if (elen == 0) {
            // The cursor already stands on the first byte of the cut character, so the caller can
            // supply that byte again together with the rest.
            if (!final) return out;
            end = in.size();
            reason = "unexpected end of data";
        } else {
            // 0xED followed by 0xA0 to 0xBF is the start of an encoded surrogate. It is ill-formed
            // already, but "surrogatepass" needs all three bytes, so with only two present a
            // non-final call waits for the third.
            if (!final && b == 0xED && in.size() - p == 2 && uint8_t(in[p + 1]) >= 0xA0 &&
                uint8_t(in[p + 1]) <= 0xBF)
                return out;
            end = p + elen;
            reason = "invalid continuation byte";
        }
        // The handler sets the cursor, here and in decode_ascii; the error range itself does not
        // decide where decoding resumes.
        DZ_TRY(std::string repl, call_decode_error_handler(ctx, start, end, reason));
        out.append(repl);
    }
}

CallResult<std::string> decode_ascii(DecodeContext& ctx) {
    std::string out;
    for (;;) {
        std::string_view in = ctx.input;
        if (ctx.cursor >= in.size()) return out;
        size_t p = ctx.cursor;
        while (p < in.size() && uint8_t(in[p]) < 0x80) ++p;
        out.append(in.substr(ctx.cursor, p - ctx.cursor));
        ctx.cursor = p;
        if (p == in.size()) return out;
        // Each error covers a single byte, so with "replace" two bytes above 0x7F in a row give
        // two replacement characters.
        DZ_TRY(std::string repl, call_decode_error_handler(ctx, p, p + 1, "ordinal not in range(128)"));
        out.append(repl);
    }
}

std::string decode_latin1(DecodeContext& ctx) {
    std::string out;
    std::string_view in = ctx.input.substr(ctx.cursor);
    // Code points up to 0xFF take at most two bytes in UTF-8, so the output does not outgrow this.
    out.reserve(in.size() * 2);
    // Byte values are the code points themselves, so nothing can fail and the handler is never
    // consulted. The cast to uint8_t keeps bytes from 0x80 up from turning negative where char is
    // signed.
    for (char c : in) push_code_point(out, uint8_t(c));
    ctx.cursor = ctx.input.size();
    return out;
}

// ---- the error-handler protocol ----------------------------------------------------------

ObjResult new_unicode_decode_error(VirtualMachine& vm, std::string_view encoding,
                                   ObjectHeader* object, size_t start, size_t end,
                                   std::string_view reason) {
    OwnedRef enc = new_str(encoding);
    OwnedRef st = int_from_i64(int64_t(start));
    OwnedRef en = int_from_i64(int64_t(end));
    OwnedRef rs = new_str(reason);
    // The array holds bare pointers; the references above keep the new objects alive until the
    // call returns.
    ObjectHeader* args[] = {enc.get(), object, st.get(), en.get(), rs.get()};
    return call_object(vm, vm.ctx->exc_UnicodeDecodeError, args, 5);
}

namespace {

// Makes the run's exception, or updates its start, end and reason.
VoidResult prepare_exception(DecodeContext& ctx, size_t start, size_t end, const char* reason) {
    VirtualMachine& vm = ctx.vm;
    // One exception object serves the whole run, so a Python handler sees the same object at each
    // error and what it stored there is still present.
    if (!ctx.exception) {
        // The source itself when it is a bytes object, else a bytes copy of
        // the whole input.
        OwnedRef object = ctx.source && is_bytes(ctx.source) ? OwnedRef::borrow(ctx.source)
                                                             : new_bytes(std::string(ctx.input));
        ObjectHeader* obj = object.get();
        DZ_TRY(ctx.exception, new_unicode_decode_error(vm, ctx.encoding, obj, start, end, reason));
        return {};
    }
    // Only position and reason are refreshed. The object attribute is left alone, since a handler
    // may have replaced it and the input now follows that replacement.
    OwnedRef st = int_from_i64(int64_t(start));
    OwnedRef en = int_from_i64(int64_t(end));
    OwnedRef rs = new_str(reason);
    DZ_CHECK(set_attr(vm, ctx.exception.get(), intern_str("start"), st.get()));
    DZ_CHECK(set_attr(vm, ctx.exception.get(), intern_str("end"), en.get()));
    DZ_CHECK(set_attr(vm, ctx.exception.get(), intern_str("reason"), rs.get()));
    return {};
}

PyErr fail_with_exception(DecodeContext& ctx, size_t start, size_t end, const char* reason) {
    VoidResult r = prepare_exception(ctx, start, end, reason);
    // When the exception cannot be built or updated, that failure is raised in its place.
    if (r.is_err()) return r.take_err();
    // A clone is handed out, so the context keeps its own reference.
    return PyErr(ctx.exception.clone());
}


}  // namespace

namespace {

// The protocol of a handler written in Python: it receives the exception and
// returns (replacement str, new position); it may replace the exception's
// `object`, which then becomes the input.
CallResult<std::string> call_python_handler(DecodeContext& ctx, size_t start, size_t end,
                                            const char* reason) {
    VirtualMachine& vm = ctx.vm;
    DZ_CHECK(prepare_exception(ctx, start, end, reason));
    ObjectHeader* exc = ctx.exception.get();
    // Remembered so that a replacement can be told by identity after the call; an equal but
    // different bytes object counts as a replacement too.
    DZ_TRY(OwnedRef before, get_attr_str(vm, exc, "object"));
    DZ_TRY(OwnedRef result, call_one_arg(vm, ctx.handler_obj.get(), exc));
    DZ_TRY(OwnedRef after, get_attr_str(vm, exc, "object"));
    if (after.get() != before.get()) {
        if (!is_bytes(after.get())) return new_type_error(vm, "object attribute must be bytes");
        // The view is taken before the reference moves into input_owner, because the move empties
        // `after`.
        ctx.input = bytes_view(after.get());  // immutable; kept alive by input_owner
        ctx.input_owner = std::move(after);
    }
    auto malformed = [&] {
        return new_type_error(vm, "decoding error handler must return (str, int) tuple");
    };
    ObjectHeader* r = result.get();
    // The order matters: the items are read only once the value is known to be a tuple of two.
    if (!is_tuple(r) || tuple_len(r) != 2 || !is_str(tuple_item(r, 0)) || !is_int(tuple_item(r, 1)))
        return malformed();
    int64_t pos;
    // An integer outside the signed 32-bit range is reported as a malformed result, not as an
    // index error.
    if (!int_to_i64(tuple_item(r, 1), pos) || pos < INT32_MIN || pos > INT32_MAX) return malformed();
    // Measured after a possible swap, so the position refers to the new input.
    int64_t len = int64_t(ctx.input.size());
    // Negative positions count from the end: with 10 bytes, -1 means 9, while -12 becomes -2 and
    // is refused, shown as 4294967294. A position equal to the length is accepted and ends the
    // decoding.
    if (pos < 0) pos += len;
    // Reported as an unsigned 32-bit number, so a position still negative
    // shows as a large one.
    if (pos < 0 || pos > len)
        return new_index_error(vm, fmt::format("position {} from error handler out of bounds", uint32_t(pos)));
    // The position may lie before the error or far past it; the decoders take it as it is.
    ctx.cursor = size_t(pos);
    return std::string(as_wtf8(tuple_item(r, 0)));
}

}  // namespace

// Resolves the handler's name at the first error and keeps the result for the run, so a wrong name
// goes unnoticed while the input decodes without errors. Built-in names are tried first and
// therefore win over registered handlers of the same name. On success the cursor has been set; on
// failure the caller must stop.
CallResult<std::string> call_decode_error_handler(DecodeContext& ctx, size_t start, size_t end,
                                                  const char* reason) {
    VirtualMachine& vm = ctx.vm;
    if (!ctx.handler) {
        if (auto k = builtin_error_handler(ctx.errors)) {
            ctx.handler = *k;
        } else {
            // Handlers registered by Python code live in the codec registry.
            ErrorHandlerLookup lookup = g_handler_lookup.load(std::memory_order_acquire);
            if (!lookup)
                return new_exception_msg(vm, vm.ctx->exc_LookupError,
                                         fmt::format("unknown error handler name '{}'",
                                                     std::string(wtf8_to_utf8_lossy(ctx.errors).view())));
            DZ_TRY(ctx.handler_obj, lookup(vm, ctx.errors));
            // Set only after the lookup has succeeded, so a Callable kind comes with its object.
            ctx.handler = ErrorHandlerKind::Callable;
        }
    }
    std::string_view in = ctx.input;
    std::string repl;
    switch (*ctx.handler) {
        case ErrorHandlerKind::Strict:
            return fail_with_exception(ctx, start, end, reason);
        case ErrorHandlerKind::Callable:
            return call_python_handler(ctx, start, end, reason);
        case ErrorHandlerKind::Ignore:
            ctx.cursor = end;
            return repl;
        case ErrorHandlerKind::Replace:
            push_code_point(repl, 0xFFFD);
            ctx.cursor = end;
            return repl;
        case ErrorHandlerKind::XmlCharRefReplace:
            // A character reference needs a code point, and undecodable bytes have none, so this
            // handler serves encoding only.
            return new_type_error(vm, "don't know how to handle UnicodeDecodeError in error callback");
        case ErrorHandlerKind::BackslashReplace:
            // Writes every byte of the range as a two-digit escape: the bytes C3 28 become the
            // eight characters \xc3\x28.
            for (size_t i = start; i < end; ++i) repl += fmt::format("\\x{:02x}", uint8_t(in[i]));
            ctx.cursor = end;
            return repl;
        case ErrorHandlerKind::SurrogatePass: {
            // Reads from the start of the error and ignores its end, because a surrogate may be
            // longer than the reported range.
            const auto* u = reinterpret_cast<const uint8_t*>(in.data()) + start;
            size_t left = in.size() - start;
            uint32_t cp = 0;
            size_t len = 0;
            SurrogatePassForm f = surrogatepass_form(ctx.encoding);
            if (f.width == 3) {
                if (left >= 3 && (u[0] & 0xF0) == 0xE0 && (u[1] & 0xC0) == 0x80 && (u[2] & 0xC0) == 0x80) {
                    // The bytes ED A0 80 contribute 0xD, 0x20 and 0, which combine to 0xD800.
                    cp = (uint32_t(u[0] & 0x0F) << 12) | (uint32_t(u[1] & 0x3F) << 6) | (u[2] & 0x3F);
                    len = 3;
                }
            } else if (f.width != 0 && left >= size_t(f.width)) {
                len = size_t(f.width);
                // Goes from the most significant byte down, picking from the front for big-endian
                // and from the back for little-endian: 00 D8 in little-endian UTF-16 gives 0xD800.
                for (size_t i = 0; i < len; ++i) cp |= uint32_t(u[f.big ? i : len - 1 - i]) << (8 * (len - 1 - i));
            }
            // Too few bytes, an encoding without a surrogate form, or a value that is no surrogate
            // all end as under "strict".
            if (!len || !is_surrogate(cp)) return fail_with_exception(ctx, start, end, reason);
            push_code_point(repl, cp);
            ctx.cursor = start + len;
            return repl;
        }
        case ErrorHandlerKind::SurrogateEscape: {
            size_t i = start;
            // Maps up to four bytes to U+DC80 to U+DCFF, so 0xFF becomes U+DCFF. An ASCII byte
            // stops the run and is decoded normally afterwards.
            while (i < end && i - start < 4 && uint8_t(in[i]) >= 0x80) {
                push_code_point(repl, 0xDC00 + uint8_t(in[i]));
                ++i;
            }
            // Nothing was escaped, so the cursor could not advance; the error is raised.
            if (i == start) return fail_with_exception(ctx, start, end, reason);
            ctx.cursor = i;
            return repl;
        }
    }
    return repl;
}

// ---- decode_to_str ----------------------------------------------------------------------

namespace {

// Adds "decoding with '<encoding>' codec failed" to the exception's notes
// (best effort: a failure to add the note leaves the exception as it is).
void add_decode_note(VirtualMachine& vm, ObjectHeader* exc, std::string_view encoding) {
    // A failed lookup of the method is dropped here, so the caller's own exception stays the one
    // that is raised.
    ObjResult add = get_attr_str(vm, exc, "add_note");
    if (!add.ok() || !add.value()) return;
    OwnedRef note = new_str(fmt::format("decoding with '{}' codec failed",
                                        std::string(wtf8_to_utf8_lossy(encoding).view())));
    ObjResult r = call_one_arg(vm, add.value(), note.get());
    (void)r;
}

}  // namespace

// The registry path: the codec's decoder (item 1 of its record) called with
// the object, and with `errors` when given; its (str, consumed) result.
static ObjResult decode_with_registry(VirtualMachine& vm, CodecLookup lookup, ObjectHeader* source,
                                      std::string_view encoding, std::string_view errors) {
    // The name may hold lone surrogates, which the message text cannot carry as UTF-8.
    std::string shown(wtf8_to_utf8_lossy(encoding).view());
    if (!source) source = vm.ctx->none_value;
    DZ_TRY(OwnedRef codec, lookup(vm, encoding));
    ObjResult flag = get_attr_str(vm, codec.get(), "_is_text_encoding");
    // A codec record whose flag cannot be read is accepted as a text encoding; only a flag that is
    // present and false is refused.
    if (flag.ok() && flag.value()) {
        DZ_TRY(bool text, object_is_true(vm, flag.value()));
        if (!text)
            return new_exception_msg(vm, vm.ctx->exc_LookupError,
                                     fmt::format("'{}' is not a text encoding; use codecs.decode() "
                                                 "to handle arbitrary codecs",
                                                 shown));
    }
    OwnedRef one = int_from_i64(1);
    DZ_TRY(OwnedRef decoder, get_item_obj(vm, codec.get(), one.get()));
    // With no error name the argument is left out altogether, so the decoder applies its own
    // default.
    OwnedRef err = errors.empty() ? OwnedRef() : str_object_from_wtf8(std::string(errors));
    ObjectHeader* args[] = {source, err.get()};
    ObjResult r = call_object(vm, decoder.get(), args, err ? 2 : 1);
    if (r.is_err()) {
        // Only a failure inside the decoder gets the note; a failed codec lookup returned earlier
        // without one.
        PyErr e = r.take_err();
        add_decode_note(vm, e.get(), encoding);
        return e;
    }
    ObjectHeader* res = r.value();
    if (!is_tuple(res) || tuple_len(res) != 2)
        return new_type_error(vm, "decoder must return a tuple (object,integer)");
    // The second item, the consumed count, is not examined.
    ObjectHeader* text = tuple_item(res, 0);
    if (!is_str(text))
        return new_type_error(
            vm, fmt::format("'{}' decoder returned '{}' instead of 'str'; use codecs.decode() to "
                            "decode to arbitrary types",
                            shown, type_short_name(text->type_obj())));
    return OwnedRef::borrow(text);
}

ObjResult decode_to_str(VirtualMachine& vm, ObjectHeader* source, std::string_view bytes,
                        std::string_view encoding, std::string_view errors) {
    // The normalised name serves only this choice and the message below; the registry receives the
    // name as the caller spelled it.
    FastEncoding fe = fast_encoding_of(normalize_encoding_name(encoding));
    if (fe == FastEncoding::None) {
        // Other encodings go through the codec registry.
        if (CodecLookup lookup = g_codec_lookup.load(std::memory_order_acquire))
            return decode_with_registry(vm, lookup, source, encoding, errors);
        return new_exception_msg(vm, vm.ctx->exc_LookupError,
                                 "unknown encoding: " +
                                     std::string(wtf8_to_utf8_lossy(normalize_encoding_name(encoding)).view()));
    }
    // Every alias shows the same name in the exception, so "U8" is reported as "utf-8".
    // surrogatepass_form reads this name too, and therefore finds no surrogate form for "ascii"
    // and "latin-1".
    const char* display = fe == FastEncoding::Utf8 ? "utf-8" : fe == FastEncoding::Ascii ? "ascii" : "latin-1";
    DecodeContext ctx(vm, bytes, display, source, errors);
    CallResult<std::string> text = fe == FastEncoding::Utf8    ? decode_utf8(ctx, true)
                                   : fe == FastEncoding::Ascii ? decode_ascii(ctx)
                                                               : CallResult<std::string>(decode_latin1(ctx));
    if (text.is_err()) {
        PyErr e = text.take_err();
        // The note carries the caller's spelling, unlike the encoding attribute of the exception.
        add_decode_note(vm, e.get(), encoding);
        return e;
    }
    return str_object_from_wtf8(text.take());
}

ObjResult decode_bytes_like_to_str(VirtualMachine& vm, ObjectHeader* object,
                                   std::string_view encoding, std::string_view errors) {
    // Must outlive the decoding, as `bytes` may point into it.
    std::string storage;
    std::string_view bytes;
    DZ_TRY(bool is_bytes_like, read_bytes_like(vm, object, storage, bytes));
    if (!is_bytes_like)
        return new_type_error(vm, fmt::format("decoding to str: need a bytes-like object, {} found",
                                              type_short_name(object->type_obj())));
    // Comes after the type check, so an object without a buffer still fails.
    if (bytes.empty()) return empty_str();
    return decode_to_str(vm, object, bytes, encoding, errors);
}

}  // namespace dz
