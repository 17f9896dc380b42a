// The encode error protocol and the eight standard error handlers.
#include <fmt/format.h>

#include <cctype>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/support/wtf8.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/str.h"
#include "types/text/unicode/ucd.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

// Turns the failed stretch of an encode or decode into a replacement plus the position to resume
// from. On the encode side, EncodeErrors::handle resolves the error name at the first failure,
// then either asks builtin_encode_replacement or calls a Python handler and checks its answer. The
// functions in the handler table offer the same behaviour to Python code: they read the range from
// an exception, share builtin_encode_replacement for encode and translate errors, and hand decode
// errors to call_decode_error_handler. A refusal ends in an exception, either the one fail keeps
// or the one passed in. Positions count characters in text and bytes in decode input.
void hex_escape(std::string& out, uint32_t cp) {
    if (cp < 0x100) out += fmt::format("\\x{:02x}", cp);
    else if (cp < 0x10000) out += fmt::format("\\u{:04x}", cp);
    else out += fmt::format("\\U{:08x}", cp);
}

}  // namespace

// Computes the replacement for characters start to end without touching Python objects. An empty
// optional means the kind refuses the range, and the caller must raise; a replacement with empty
// data, as from Ignore, is a success that drops the characters.
std::optional<EncodeReplacement> builtin_encode_replacement(ErrorHandlerKind kind,
                                                            std::string_view encoding,
                                                            std::string_view text, int64_t start,
                                                            int64_t end, bool namereplace) {
    EncodeReplacement r;
    // By default encoding resumes after the whole failed range; SurrogateEscape is the one kind
    // that may move this back.
    r.pos = end;
    // The characters start..end (stopping at the end of the text).
    size_t p = 0;
    // Positions are character indexes but the text is WTF-8, so the byte offset is found by
    // walking from the front. In "é€x", start 2 gives p = 2 + 3 = 5.
    for (int64_t i = 0; i < start && p < text.size(); ++i) p += utf8_char_len(uint8_t(text[p]));
    // Calls fn with each code point and its character index. It answers false as soon as fn does,
    // so a caller can tell an early stop from a finished range.
    auto each = [&](auto&& fn) -> bool {
        size_t q = p;
        for (int64_t i = start; i < end && q < text.size(); ++i) {
            if (!fn(decode_wtf8_char(text.data() + q), i)) return false;
            q += utf8_char_len(uint8_t(text[q]));
        }
        return true;
    };
    // Tested before the switch because name replacement has no kind of its own: it arrives as
    // BackslashReplace with this flag set.
    if (namereplace) {
        each([&](uint32_t cp, int64_t) {
            std::optional<std::string> name;
            // Surrogates skip the name lookup and, like characters without a name, fall back to a
            // hex escape, so this path does not refuse a character.
            if (!is_surrogate(cp)) name = ucd::name_of_char(cp);
            if (name) r.data += "\\N{" + *name + "}";
            else hex_escape(r.data, cp);
            return true;
        });
        return r;
    }
    switch (kind) {
        case ErrorHandlerKind::Strict:
        // Callable is refused here as well, since a Python handler can only be run by
        // EncodeErrors::handle.
        case ErrorHandlerKind::Callable: return std::nullopt;
        case ErrorHandlerKind::Ignore: return r;
        case ErrorHandlerKind::Replace:
            if (end > start) r.data.assign(size_t(end - start), '?');
            return r;
        case ErrorHandlerKind::XmlCharRefReplace:
            each([&](uint32_t cp, int64_t) {
                // The reference is decimal: U+20AC becomes "&#8364;".
                r.data += fmt::format("&#{};", cp);
                return true;
            });
            return r;
        case ErrorHandlerKind::BackslashReplace:
            each([&](uint32_t cp, int64_t) {
                hex_escape(r.data, cp);
                return true;
            });
            return r;
        case ErrorHandlerKind::SurrogatePass: {
            SurrogatePassForm f = surrogatepass_form(encoding);
            // A width of zero means the encoding has no surrogate form, so the range is refused
            // whatever it holds.
            if (!f.width) return std::nullopt;
            r.is_bytes = true;
            bool ok = each([&](uint32_t cp, int64_t) {
                // One character that is not a surrogate refuses the whole range; the bytes
                // gathered so far are dropped with r.
                if (!is_surrogate(cp)) return false;
                // Width 3 is the UTF-8 style form, which push_code_point already writes for a
                // surrogate: U+D800 gives ED A0 80.
                if (f.width == 3) {
                    push_code_point(r.data, cp);
                } else {
                    // Laid out in little-endian order first. A surrogate fits in 16 bits, so the
                    // upper two bytes are zero.
                    char b[4] = {char(cp & 0xFF), char((cp >> 8) & 0xFF), 0, 0};
                    // Big-endian reverses just the bytes in use. U+DC80 starts as 80 DC 00 00 and
                    // becomes DC 80 at width 2, or 00 00 DC 80 at width 4.
                    if (f.big) {
                        if (f.width == 2) std::swap(b[0], b[1]);
                        else std::swap(b[0], b[3]), std::swap(b[1], b[2]);
                    }
                    r.data.append(b, size_t(f.width));
                }
                return true;
            });
            if (!ok) return std::nullopt;
            return r;
        }
        case ErrorHandlerKind::SurrogateEscape: {
            r.is_bytes = true;
            // Stays at end unless a character outside the escape range cuts the run short.
            int64_t stop = end;
            each([&](uint32_t cp, int64_t i) {
                // Only U+DC80 to U+DCFF stand for escaped bytes 80 to FF; subtracting 0xDC00
                // restores the byte, so U+DCE9 gives E9.
                if (cp < 0xDC80 || cp > 0xDCFF) {
                    stop = i;
                    return false;
                }
                r.data.push_back(char(cp - 0xDC00));
                return true;
            });
            // No progress means refusal. With a usable prefix the answer is partial: for U+DC80,
            // U+DC81, "A" at 0 to 3, the data is 80 81 and pos is 2, leaving "A" to be judged as a
            // new error.
            if (stop == start) return std::nullopt;
            r.pos = stop;
            return r;
        }
    }
    return std::nullopt;
}

// ---- EncodeErrors ------------------------------------------------------------------------

PyErr EncodeErrors::fail(int64_t start, int64_t end, const char* reason) {
    // The exception is built once and kept, so later errors of the same encode update its range
    // and reason, and a Python handler sees the same object each time.
    if (!exception) {
        OwnedRef enc = new_str(encoding);
        OwnedRef st = int_from_i64(start);
        OwnedRef en = int_from_i64(end);
        OwnedRef rs = new_str(reason);
        // The array holds borrowed pointers; the OwnedRef locals above keep the new objects alive
        // during the call.
        ObjectHeader* args[] = {enc.get(), source, st.get(), en.get(), rs.get()};
        ObjResult e = call_object(vm, vm.ctx->exc_UnicodeEncodeError, args, 5);
        // If the exception can't be built, the member stays empty and the building error is
        // returned instead. handle relies on this to tell the two outcomes apart.
        if (e.is_err()) return e.take_err();
        exception = OwnedRef::adopt(e.take().release());
    } else {
        OwnedRef st = int_from_i64(start);
        OwnedRef en = int_from_i64(end);
        OwnedRef rs = new_str(reason);
        const char* names[] = {"start", "end", "reason"};
        ObjectHeader* values[] = {st.get(), en.get(), rs.get()};
        for (int i = 0; i < 3; ++i) {
            VoidResult a = set_attr(vm, exception.get(), intern_str(names[i]), values[i]);
            if (a.is_err()) return a.take_err();
        }
    }
    return PyErr(exception.clone());
}

CallResult<EncodeReplacement> EncodeErrors::handle(int64_t start, int64_t end, const char* reason) {
    // The error name is resolved at the first failure and remembered. An unknown name therefore
    // goes unnoticed while the text encodes without error, and a failed lookup leaves kind unset,
    // so the next error tries again.
    if (!kind) {
        if (auto k = builtin_error_handler(errors)) {
            kind = *k;
        } else {
            DZ_TRY(handler, lookup_error_handler(vm, errors));
            kind = ErrorHandlerKind::Callable;
        }
    }
    if (*kind != ErrorHandlerKind::Callable) {
        std::optional<EncodeReplacement> r =
            builtin_encode_replacement(*kind, encoding, as_wtf8(source), start, end);
        // A refusal by a standard kind, including Strict, becomes the UnicodeEncodeError.
        if (!r) return fail(start, end, reason);
        return std::move(*r);
    }
    // A Python handler: it receives the exception and answers
    // (str or bytes, position).
    PyErr made = fail(start, end, reason);
    // Without an exception object there is nothing to pass to the handler; made then holds the
    // error that stopped its construction.
    if (!exception) return made;
    DZ_TRY(OwnedRef result, call_one_arg(vm, handler.get(), exception.get()));
    ObjectHeader* t = result.get();
    auto malformed = [&] {
        return new_type_error(vm, "encoding error handler must return (str/bytes, int) tuple");
    };
    if (!is_tuple(t) || tuple_len(t) != 2) return malformed();
    ObjectHeader* rep = tuple_item(t, 0);
    ObjectHeader* pos = tuple_item(t, 1);
    if (!(is_str(rep) || is_bytes(rep)) || !is_int(pos)) return malformed();
    int64_t p;
    // A position that does not fit a signed 32-bit integer is reported like a tuple of the wrong
    // shape, before the range check below.
    if (!int_to_i64(pos, p) || p < INT32_MIN || p > INT32_MAX) return malformed();
    int64_t len = int64_t(str_char_len(source));
    // A negative position counts back from the end of the source: with length 10, -3 means 7.
    if (p < 0) p += len;
    // A position equal to the length is accepted and ends the encode. One still negative after the
    // adjustment is rejected.
    if (uint32_t(p) > uint64_t(len) || p < 0)
        return new_index_error(vm, fmt::format("position {} from error handler out of bounds", uint32_t(p)));
    EncodeReplacement r;
    // Records whether the handler gave finished output bytes or text, which needs encoding. The
    // data is copied because the view belongs to the result tuple, which is released on return.
    r.is_bytes = is_bytes(rep);
    r.data = std::string(r.is_bytes ? bytes_view(rep) : as_wtf8(rep));
    r.pos = p;
    return r;
}

// ---- the standard handler functions ------------------------------------------------------

namespace {

enum class ExcKind { Encode, Decode, Translate, Other };

// Tests subtypes, so a Python subclass of a Unicode error is treated like its base.
ExcKind exc_kind(VirtualMachine& vm, ObjectHeader* e) {
    ObjectHeader* t = e->type_obj();
    if (type_is_subtype(t, vm.ctx->exc_UnicodeEncodeError)) return ExcKind::Encode;
    if (type_is_subtype(t, vm.ctx->exc_UnicodeDecodeError)) return ExcKind::Decode;
    if (type_is_subtype(t, vm.ctx->exc_UnicodeTranslateError)) return ExcKind::Translate;
    return ExcKind::Other;
}

PyErr cannot_handle(VirtualMachine& vm, ObjectHeader* e) {
    return new_type_error(vm, fmt::format("don't know how to handle {} in error callback",
                                          type_short_name(e->type_obj())));
}

// Accepts exactly one argument besides a bound receiver, which is counted in the limits and then
// skipped.
CallResult<OwnedRef> bind_exception(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1u + d.bound, 1u + d.bound);
    if (d.bound) b.skip();
    OwnedRef e = b.required();
    DZ_CHECK(b.finish());
    return e;
}

// These attributes can be set from Python, so type and range are checked before use: a non-int is
// a TypeError, and a negative value or one above 32 bits is an OverflowError.
CallResult<uint32_t> read_position(VirtualMachine& vm, ObjectHeader* e, const char* name) {
    DZ_TRY(OwnedRef v, get_attr_str(vm, e, name));
    int64_t x;
    if (!is_int(v.get())) return new_type_error(vm, fmt::format("{} attribute must be int", name));
    if (!int_to_i64(v.get(), x) || x < 0 || x > int64_t(UINT32_MAX))
        return new_exception_msg(vm, vm.ctx->exc_OverflowError,
                                 fmt::format("{} attribute out of range", name));
    return uint32_t(x);
}

ObjResult answer(VirtualMachine& vm, OwnedRef repl, int64_t pos) {
    return new_tuple_pair(std::move(repl), int_from_i64(pos));
}

// The shared body of the standard handlers but strict.
ObjResult run_standard_handler(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                               ErrorHandlerKind kind, bool namereplace) {
    DZ_TRY(OwnedRef exc, bind_exception(vm, args, d));
    ObjectHeader* e = exc.get();
    ExcKind k = exc_kind(vm, e);
    // Character references and names are defined for encoding alone, while the surrogate kinds
    // depend on an encoding and so exclude translate errors. Both are ruled out before any
    // attribute is read.
    bool encode_only = namereplace || kind == ErrorHandlerKind::XmlCharRefReplace;
    bool no_translate = kind == ErrorHandlerKind::SurrogatePass || kind == ErrorHandlerKind::SurrogateEscape;
    if (k == ExcKind::Other || (encode_only && k != ExcKind::Encode) ||
        (no_translate && k == ExcKind::Translate))
        return cannot_handle(vm, e);
    DZ_TRY(uint32_t start, read_position(vm, e, "start"));
    DZ_TRY(uint32_t end, read_position(vm, e, "end"));
    // Returns before the object is fetched, so its type and the bounds of the range are not
    // examined.
    if (kind == ErrorHandlerKind::Ignore) return answer(vm, empty_str(), end);
    // Every handler but "ignore" reads the exception's encoding after its
    // object (a UnicodeTranslateError has none), and it must be a str.
    auto read_encoding = [&](std::string& enc) -> VoidResult {
        DZ_TRY(OwnedRef en, get_attr_str(vm, e, "encoding"));
        if (!is_str(en.get())) return new_type_error(vm, "encoding attribute must be str");
        enc = std::string(as_wtf8(en.get()));
        return {};
    };
    if (k == ExcKind::Decode) {
        DZ_TRY(OwnedRef obj, get_attr_str(vm, e, "object"));
        // Takes an owned copy, so the bytes stay valid while further attributes are read and the
        // decode context uses them.
        DZ_TRY(std::string data, bytes_like_to_vec(vm, obj.get()));
        std::string enc;
        DZ_CHECK(read_encoding(enc));
        // A decode error gets a single U+FFFD however many bytes the range covers.
        if (kind == ErrorHandlerKind::Replace) return answer(vm, str_from_code_point(0xFFFD), end);
        if (start > data.size() || end > data.size() || end < start)
            return new_index_error(vm, "error range out of bounds");
        DecodeContext ctx(vm, data, enc.c_str(), nullptr, "strict");
        // The context was made with "strict"; setting the handler kind directly makes the shared
        // decode routine apply this kind without resolving a name.
        ctx.handler = kind;
        // The reason is left empty because an error from this call is discarded in favour of the
        // caller's exception.
        CallResult<std::string> repl = call_decode_error_handler(ctx, start, end, "");
        if (repl.is_err()) return PyErr(exc.clone());  // refused: the exception given
        // The cursor gives the resume position, which the handler may have set short of end.
        return answer(vm, str_object_from_wtf8(repl.take()), int64_t(ctx.cursor));
    }
    DZ_TRY(OwnedRef obj, get_attr_str(vm, e, "object"));
    if (!is_str(obj.get())) return new_type_error(vm, "object attribute must be str");
    if (start > str_char_len(obj.get()) || end < start)
        return new_index_error(vm, "error range out of bounds");
    std::string enc;
    if (k == ExcKind::Encode) DZ_CHECK(read_encoding(enc));
    // Translation produces text, so each character becomes U+FFFD here; the encode path uses "?"
    // instead.
    if (k == ExcKind::Translate && kind == ErrorHandlerKind::Replace) {
        std::string s;
        for (uint32_t i = start; i < end; ++i) push_code_point(s, 0xFFFD);
        return answer(vm, str_object_from_wtf8(std::move(s)), end);
    }
    std::optional<EncodeReplacement> r =
        builtin_encode_replacement(kind, enc, as_wtf8(obj.get()), start, end, namereplace);
    // Refused: the exception that came in is raised again, not a new one.
    if (!r) return PyErr(exc.clone());
    OwnedRef repl = r->is_bytes ? new_bytes(std::move(r->data)) : str_object_from_wtf8(std::move(r->data));
    return answer(vm, std::move(repl), r->pos);
}

ObjResult strict_errors(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef exc, bind_exception(vm, args, d));
    // Accepts any exception instance, not just the Unicode errors, and raises it unchanged.
    if (!payload_of<PyBaseException>(exc.get()))
        return new_type_error(vm, "codec must pass exception instance");
    return PyErr(std::move(exc));
}

// Bakes the kind and the name flag into the function, since a method table entry holds a plain
// function pointer with no room for extra data.
template <ErrorHandlerKind K, bool Name = false>
ObjResult standard_errors(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return run_standard_handler(vm, args, d, K, Name);
}

// The table has eight entries and no terminating entry, so whoever walks the pointer from
// standard_error_handler_defs must know the count.
const PyMethodDef kHandlerDefs[] = {
    {"strict_errors", &strict_errors, methflags::O, nullptr},
    {"ignore_errors", &standard_errors<ErrorHandlerKind::Ignore>, methflags::O, nullptr},
    {"replace_errors", &standard_errors<ErrorHandlerKind::Replace>, methflags::O, nullptr},
    {"xmlcharrefreplace_errors", &standard_errors<ErrorHandlerKind::XmlCharRefReplace>,
     methflags::O, nullptr},
    {"backslashreplace_errors", &standard_errors<ErrorHandlerKind::BackslashReplace>, methflags::O,
     nullptr},
    {"namereplace_errors", &standard_errors<ErrorHandlerKind::BackslashReplace, true>,
     methflags::O, nullptr},
    {"surrogatepass_errors", &standard_errors<ErrorHandlerKind::SurrogatePass>, methflags::O,
     nullptr},
    {"surrogateescape_errors", &standard_errors<ErrorHandlerKind::SurrogateEscape>, methflags::O,
     nullptr},
};

}  // namespace

const PyMethodDef* standard_error_handler_defs() { return kHandlerDefs; }

}  // namespace dz
