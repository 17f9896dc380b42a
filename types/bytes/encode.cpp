// str.encode for the built-in codecs (UTF-8, ASCII, Latin-1) and the
// built-in encode error handlers.
//
// Text is stored as WTF-8, so encodable runs are copied as blocks of the
// stored bytes; only unencodable characters are looked at one by one.
#include <fmt/format.h>

#include <array>

#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/decode.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

enum class Codec : uint8_t { Utf8, Ascii, Latin1, Other };

Codec classify(std::string_view norm) {
    switch (fast_encoding_of(norm)) {
        case FastEncoding::Utf8: return Codec::Utf8;
        case FastEncoding::Ascii: return Codec::Ascii;
        case FastEncoding::Latin1: return Codec::Latin1;
        default: return Codec::Other;
    }
}

enum class Handler : uint8_t {
    Unresolved,
    Strict,
    Ignore,
    Replace,
    XmlCharRef,
    BackslashReplace,
    SurrogatePass,
    SurrogateEscape,
    Callable,  // registered with the codec registry
};

struct Encoder {
    VirtualMachine& vm;
    ObjectHeader* source;
    std::string_view text;  // WTF-8
    Codec codec;
    const char* codec_name;
    const char* reason;
    std::string_view errors_name;
    Handler handler = Handler::Unresolved;
    std::string out;
    OwnedRef callable;  // the registered handler of a Callable
    std::optional<EncodeErrors> python;

    bool encodable(uint32_t cp) const {
        switch (codec) {
            case Codec::Ascii: return cp < 0x80;
            case Codec::Latin1: return cp < 0x100;
            default: return !is_surrogate(cp);
        }
    }

    // Made through the class, so encoding, object, start, end and reason are set.
    PyErr run_error(int64_t start, int64_t end) {
        EncodeErrors e(vm, codec_name, source, "strict");
        return e.fail(start, end, reason);
    }

    VoidResult resolve() {
        static constexpr std::pair<std::string_view, Handler> kNames[] = {
            {"strict", Handler::Strict},
            {"ignore", Handler::Ignore},
            {"replace", Handler::Replace},
            {"xmlcharrefreplace", Handler::XmlCharRef},
            {"backslashreplace", Handler::BackslashReplace},
            {"surrogatepass", Handler::SurrogatePass},
            {"surrogateescape", Handler::SurrogateEscape}};
        for (auto& [n, h] : kNames)
            if (n == errors_name) {
                handler = h;
                return {};
            }
        // Any other name is a handler registered with the codec registry.
        DZ_TRY(callable, lookup_error_handler(vm, errors_name));
        handler = Handler::Callable;
        return {};
    }

    // Appends the replacement for the unencodable run [b0, b1) (byte
    // offsets) holding characters [c0, c1); returns the byte offset at which
    // encoding resumes.
    CallResult<size_t> handle_run(size_t b0, size_t b1, int64_t c0, int64_t c1) {
        if (handler == Handler::Unresolved) DZ_CHECK(resolve());
        switch (handler) {
            case Handler::Strict: return run_error(c0, c1);
            case Handler::Ignore: return b1;
            case Handler::Replace:
                out.append(size_t(c1 - c0), '?');
                return b1;
            case Handler::XmlCharRef:
            case Handler::BackslashReplace: {
                std::string rep;
                for (size_t p = b0; p < b1; p += utf8_char_len(uint8_t(text[p]))) {
                    uint32_t cp = decode_wtf8_char(text.data() + p);
                    if (handler == Handler::XmlCharRef)
                        rep += fmt::format("&#{};", cp);
                    else if (cp < 0x100)
                        rep += fmt::format("\\x{:02x}", cp);
                    else if (cp < 0x10000)
                        rep += fmt::format("\\u{:04x}", cp);
                    else
                        rep += fmt::format("\\U{:08x}", cp);
                }
                out += rep;  // ASCII: encodable by every built-in codec
                return b1;
            }
            case Handler::SurrogatePass: {
                if (codec != Codec::Utf8) return run_error(c0, c1);
                for (size_t p = b0; p < b1; p += utf8_char_len(uint8_t(text[p]))) {
                    uint32_t cp = decode_wtf8_char(text.data() + p);
                    if (!is_surrogate(cp)) return run_error(c0, c1);
                    out.push_back(char(0xE0 | (cp >> 12)));
                    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                    out.push_back(char(0x80 | (cp & 0x3F)));
                }
                return b1;
            }
            case Handler::SurrogateEscape: {
                size_t p = b0;
                for (; p < b1; p += utf8_char_len(uint8_t(text[p]))) {
                    uint32_t cp = decode_wtf8_char(text.data() + p);
                    if (cp < 0xDC80 || cp > 0xDCFF) break;
                    out.push_back(char(cp - 0xDC00));
                }
                if (p == b0) return run_error(c0, c1);
                return p;
            }
            case Handler::Callable: return call_registered(b1, c0, c1);
            default: return run_error(c0, c1);
        }
    }

    // A registered handler answers (str or bytes, position in characters);
    // a str replacement must be encodable by this codec.
    CallResult<size_t> call_registered(size_t b1, int64_t c0, int64_t c1) {
        if (!python) {
            python.emplace(vm, codec_name, source, errors_name);
            python->kind = ErrorHandlerKind::Callable;
            python->handler = callable.clone();
        }
        DZ_TRY(EncodeReplacement r, python->handle(c0, c1, reason));
        if (r.is_bytes) {
            out += r.data;
        } else {
            std::string_view t = r.data;
            for (size_t q = 0; q < t.size(); q += utf8_char_len(uint8_t(t[q]))) {
                uint32_t cp = decode_wtf8_char(t.data() + q);
                if (!encodable(cp)) return python->fail(c0, c1, reason);
                if (codec == Codec::Latin1) out.push_back(char(cp));
                else push_code_point(out, cp);
            }
        }
        (void)b1;
        PyStr* ps = str_payload(source);
        return size_t(char_index_to_byte(ps->text, uint32_t(r.pos)));
    }

    VoidResult run() {
        out.reserve(text.size());
        size_t p = 0;
        int64_t ci = 0;
        const size_t n = text.size();
        while (p < n) {
            // Copy the run of encodable characters.
            size_t run_start = p;
            while (p < n) {
                uint8_t b = uint8_t(text[p]);
                if (b < 0x80) {
                    ++p;
                    ++ci;
                    continue;
                }
                uint32_t cp = decode_wtf8_char(text.data() + p);
                if (!encodable(cp)) break;
                if (codec == Codec::Latin1) {
                    out.append(text.data() + run_start, p - run_start);
                    out.push_back(char(cp));
                    p += utf8_char_len(b);
                    run_start = p;
                } else {
                    p += utf8_char_len(b);
                }
                ++ci;
            }
            out.append(text.data() + run_start, p - run_start);
            if (p >= n) break;
            // The unencodable run.
            size_t b0 = p;
            int64_t c0 = ci;
            while (p < n) {
                uint8_t b = uint8_t(text[p]);
                if (b < 0x80) break;
                if (encodable(decode_wtf8_char(text.data() + p))) break;
                p += utf8_char_len(b);
                ++ci;
            }
            DZ_TRY(size_t resume, handle_run(b0, p, c0, ci));
            if (resume != p) {
                // Resumed inside the run: recount the characters skipped.
                int64_t k = c0;
                size_t q = b0;
                if (resume < b0) k = 0, q = 0;  // a handler may move back
                for (; q < resume; q += utf8_char_len(uint8_t(text[q]))) ++k;
                ci = k;
                p = resume;
            }
        }
        return {};
    }
};

// Adds "encoding with '<name>' codec failed" to the exception through its
// add_note method, so it lands in __notes__ (a failure to add it is dropped).
void add_failure_note(VirtualMachine& vm, ObjectHeader* exc, std::string_view encoding) {
    ObjResult add = get_attr_str(vm, exc, "add_note");
    if (!add.ok() || !add.value()) return;
    OwnedRef note = new_str(fmt::format("encoding with '{}' codec failed",
                                        std::string(wtf8_to_utf8_lossy(encoding).view())));
    ObjResult r = call_one_arg(vm, add.value(), note.get());
    (void)r;
}

}  // namespace

ObjResult str_encode(VirtualMachine& vm, ObjectHeader* s, std::string_view encoding,
                     ObjectHeader* errors) {
    std::string norm = normalize_encoding_name(encoding);
    Codec codec = classify(norm);
    std::string_view text = as_wtf8(s);
    PyStr* ps = str_payload(s);
    if (codec == Codec::Utf8 && ps && ps->text.kind != StrKind::Wtf8)
        return new_bytes(std::string(text));
    // Other encodings go through the codec registry.
    if (codec == Codec::Other) return encode_str_with_registry(vm, s, encoding, errors);
    static const char* const kNames[] = {"utf-8", "ascii", "latin-1"};
    static const char* const kReasons[] = {"surrogates not allowed", "ordinal not in range(128)",
                                           "ordinal not in range(256)"};
    Encoder enc{vm,
                s,
                text,
                codec,
                kNames[int(codec)],
                kReasons[int(codec)],
                errors ? as_wtf8(errors) : std::string_view("strict")};
    VoidResult r = enc.run();
    if (r.is_err()) {
        PyErr e = r.take_err();
        add_failure_note(vm, e.get(), encoding);
        return e;
    }
    return new_bytes(std::move(enc.out));
}

// The same without the failure note, for the codec functions of _codecs.
ObjResult str_encode_builtin(VirtualMachine& vm, ObjectHeader* s, FastEncoding fe,
                             std::string_view errors) {
    Codec codec = fe == FastEncoding::Utf8 ? Codec::Utf8 : fe == FastEncoding::Ascii ? Codec::Ascii : Codec::Latin1;
    // Text without lone surrogates is already UTF-8; ASCII text is every codec's.
    if (PyStr* ps = str_payload(s)) {
        StrKind k = ps->text.kind;
        if (k == StrKind::Ascii || (codec == Codec::Utf8 && k == StrKind::Utf8))
            return new_bytes(std::string(as_wtf8(s)));
    }
    static const char* const kNames[] = {"utf-8", "ascii", "latin-1"};
    static const char* const kReasons[] = {"surrogates not allowed", "ordinal not in range(128)",
                                           "ordinal not in range(256)"};
    Encoder enc{vm, s, as_wtf8(s), codec, kNames[int(codec)], kReasons[int(codec)],
                errors.empty() ? std::string_view("strict") : errors};
    DZ_CHECK(enc.run());
    return new_bytes(std::move(enc.out));
}

}  // namespace dz
