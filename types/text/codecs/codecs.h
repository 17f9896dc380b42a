// The codec registries, the error handlers and the native codecs.
//
// A registry (one per interpreter) holds the codec search functions with
// the cache of what they returned, and the error handlers by name. Codecs of the standard names
// (UTF-8/16/32, UTF-7, ASCII, Latin-1, the escape codecs) are found without
// any search function: when every registered search function declines a
// name, the built-in table of native codecs is asked last, so a search
// function registered later (the `encodings` package) takes precedence.
//
// Every native codec reports errors through one protocol: decoders through
// call_decode_error_handler (types/text/decode.h), encoders through
// EncodeErrors below.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/object/result.h"
#include "types/text/decode.h"

namespace dz {

// ---- registry -----------------------------------------------------------------------------

// The codec record of an encoding name: cached result of the search
// functions, else the built-in codec, else LookupError "unknown encoding: ".
ObjResult lookup_codec(VirtualMachine& vm, std::string_view encoding);
// TypeError "argument must be callable" unless callable.
VoidResult register_codec_search(VirtualMachine& vm, ObjectHeader* fn);
// Removes the first registration of `fn` (identity) and empties the cache.
void unregister_codec_search(VirtualMachine& vm, ObjectHeader* fn);
// Registers a codec record under a name (normalised here), ahead of every
// search function; replaces an earlier record of that name.
void codec_register_entry(VirtualMachine& vm, std::string_view name, OwnedRef info);
// Drops the cache entry of a name (normalised here).
void forget_codec(VirtualMachine& vm, std::string_view encoding);

// Every interpreter has its own registry (`InterpreterState::codecs`; code
// running without an interpreter shares a process-wide one): made empty by
// the start-up, emptied (its references released) while the interpreter can
// still run code, freed with the interpreter's record.
struct CodecRegistry;
CodecRegistry* codec_registry_create();
void codec_registry_clear(CodecRegistry* registry);
void codec_registry_destroy(CodecRegistry* registry);

// The handler registered under an exact name, or LookupError
// "unknown error handler name '<name>'".
ObjResult lookup_error_handler(VirtualMachine& vm, std::string_view name);
VoidResult register_error_handler(VirtualMachine& vm, std::string_view name, ObjectHeader* handler);
// ValueError for the eight standard names; true when an entry was removed.
CallResult<bool> unregister_error_handler(VirtualMachine& vm, std::string_view name);

// _codecs.encode / _codecs.decode: the codec's item 0 or 1 called with
// (obj) or (obj, errors), its 2-tuple result checked; a failure carries the
// note "<encoding|decoding> with '<encoding>' codec failed". `encoding`
// empty means "utf-8"; `errors` null means not given.
ObjResult codec_registry_encode(VirtualMachine& vm, ObjectHeader* obj, std::string_view encoding,
                                ObjectHeader* errors);
ObjResult codec_registry_decode(VirtualMachine& vm, ObjectHeader* obj, std::string_view encoding,
                                ObjectHeader* errors);
// str.encode for encodings without a fast path: the codec's encoder, whose
// result must be bytes.
ObjResult encode_str_with_registry(VirtualMachine& vm, ObjectHeader* s, std::string_view encoding,
                                   ObjectHeader* errors);

// ---- the native codecs ---------------------------------------------------------------------

enum class CodecId : uint8_t {
    Utf8,
    Utf16,
    Utf16Le,
    Utf16Be,
    Utf32,
    Utf32Le,
    Utf32Be,
    Ascii,
    Latin1,
    Utf7,
    UnicodeEscape,
    RawUnicodeEscape,
};
// The native codec of a normalised name ("utf_16_le", "latin1", "us_ascii", ...).
std::optional<CodecId> builtin_codec_of(std::string_view normalized);
// The name of the codec as its exceptions show it ("utf-16-le", ...).
const char* codec_display_name(CodecId id);

// Encodes a str (`errors` empty: strict). UTF-16/32 without an order write
// the byte order mark first.
CallResult<std::string> encode_with_codec(VirtualMachine& vm, CodecId id, ObjectHeader* str,
                                          std::string_view errors);

// Decodes `ctx.input` from `ctx.cursor`; leaves the cursor after the last
// consumed byte. `byte_order` (UTF-16/32 only): in, 0 detect from a mark,
// -1 little, 1 big; out, the order used (0 when no mark decided it).
CallResult<std::string> decode_with_codec(DecodeContext& ctx, CodecId id, bool final,
                                          int* byte_order = nullptr);

// Incremental decoding for text streams (any native codec; the UTF forms
// are the ones text streams use): input may end inside a
// character; the incomplete tail is kept and completed by the next call.
//
//     UtfIncrementalDecoder dec(CodecId::Utf16, "strict");
//     DZ_TRY(std::string text, dec.decode(vm, chunk, /*final=*/false));
//
// The text is WTF-8. Errors go through the error handler named at
// construction (positions relative to the kept tail plus the chunk).
// getstate()/setstate() expose (pending bytes, flag) as codecs'
// incremental decoders do: flag is 0 until a UTF-16/32 byte order is known,
// then 1 (little) or 2 (big).
class UtfIncrementalDecoder {
public:
    UtfIncrementalDecoder(CodecId id, std::string errors = "strict");
    CallResult<std::string> decode(VirtualMachine& vm, std::string_view input, bool final);
    void reset();
    std::string_view pending() const { return pending_; }
    int flag() const { return order_ < 0 ? 1 : order_ > 0 ? 2 : 0; }
    void setstate(std::string_view pending, int flag);
    CodecId id() const { return id_; }

private:
    CodecId id_;
    std::string errors_;
    std::string pending_;
    int order_ = 0;  // -1 little, 1 big, 0 not decided
};

// Incremental encoding: UTF-16/32 without an order write the mark only on
// the first call after construction or reset().
class UtfIncrementalEncoder {
public:
    UtfIncrementalEncoder(CodecId id, std::string errors = "strict");
    CallResult<std::string> encode(VirtualMachine& vm, ObjectHeader* str);
    void reset() { started_ = false; }
    bool started() const { return started_; }
    void set_started(bool s) { started_ = s; }

private:
    CodecId id_;
    std::string errors_;
    bool started_ = false;
};

// ---- the encode error protocol -------------------------------------------------------------

// A handler's answer for an encoding error.
struct EncodeReplacement {
    std::string data;  // bytes when is_bytes, else WTF-8 text
    bool is_bytes = false;
    int64_t pos = 0;  // where encoding resumes, in characters
};

// The error state of one encoding run: the handler is resolved on the first
// error, the exception made then and updated afterwards.
struct EncodeErrors {
    VirtualMachine& vm;
    const char* encoding;
    ObjectHeader* source;  // the str being encoded (borrowed)
    std::string errors;
    std::optional<ErrorHandlerKind> kind;
    OwnedRef handler;
    OwnedRef exception;

    EncodeErrors(VirtualMachine& v, const char* enc, ObjectHeader* src, std::string_view errs)
        : vm(v), encoding(enc), source(src), errors(errs.empty() ? "strict" : errs) {}
    // The replacement for characters start..end, or the exception.
    CallResult<EncodeReplacement> handle(int64_t start, int64_t end, const char* reason);
    // The exception for start..end (to raise when a replacement is unusable).
    PyErr fail(int64_t start, int64_t end, const char* reason);
};

// The standard handlers' answers for characters start..end of `text`
// (WTF-8) met while encoding with `encoding`: the replacement, or nullopt
// when the handler refuses the range (the caller raises its exception).
std::optional<EncodeReplacement> builtin_encode_replacement(ErrorHandlerKind kind,
                                                            std::string_view encoding,
                                                            std::string_view text, int64_t start,
                                                            int64_t end, bool namereplace = false);

// The eight standard handler functions (native), in their standard order.
struct PyMethodDef;
const PyMethodDef* standard_error_handler_defs();

}  // namespace dz
