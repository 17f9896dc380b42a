// The native module _codecs: the codec and error-handler registries and the
// functions of the native codecs.
#include "modules/codecs/codecs_module.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "modules/registry.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/numbers/int.h"
#include "runtime/support/wtf8.h"
#include "types/text/codecs/codec_calls.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Binds the arguments of the _codecs functions and passes them to the codec registry, the
// error-handler registry or a native codec, then wraps the outcome as a Python object. The charmap
// functions and readbuffer_encode take another path: delegated forwards their raw arguments to
// Python functions, found once and kept in g_delegated for the main interpreter. For charmap
// encoding and decoding, charmap_fast gets the first try, and an empty result from it means the
// call was declined, not that it failed. The method table at the end gives each function its
// Python name, and the module definition exports that table.
OwnedRef none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// One positional value after the module.
ObjResult one_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // When d.bound is set, the module itself comes first among the arguments. It is added to both
    // limits, giving two instead of one, and skipped before the real value is read.
    ArgBinder b(vm, args, d, 1u + d.bound, 1u + d.bound);
    if (d.bound) b.skip();
    OwnedRef v = b.required();
    DZ_CHECK(b.finish());
    return v;
}

ObjResult one_str_arg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1u + d.bound, 1u + d.bound);
    if (d.bound) b.skip();
    // A value of the wrong type is recorded in the binder and reported by finish, so the result
    // must not be used before that check.
    OwnedRef v = b.str();
    DZ_CHECK(b.finish());
    return v;
}

ObjResult codecs_register(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef fn, one_arg(vm, args, d));
    DZ_CHECK(register_codec_search(vm, fn.get()));
    return none(vm);
}

ObjResult codecs_unregister(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef fn, one_arg(vm, args, d));
    unregister_codec_search(vm, fn.get());
    return none(vm);
}

ObjResult codecs_lookup(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_str_arg(vm, args, d));
    // The name is passed as a view into the str, which the local reference keeps alive during the
    // lookup.
    return lookup_codec(vm, as_wtf8(name.get()));
}

ObjResult codecs_forget(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_str_arg(vm, args, d));
    forget_codec(vm, as_wtf8(name.get()));
    return none(vm);
}

// encode(obj, encoding=None, errors=None) / decode(...).
ObjResult registry_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool encode) {
    ArgBinder b(vm, args, d, 1u + d.bound, 3u + d.bound);
    if (d.bound) b.skip();
    OwnedRef obj = b.pos_or_kw("obj", true, 1);
    OwnedRef enc = b.pos_or_kw("encoding");
    OwnedRef err = b.pos_or_kw("errors");
    // None is turned into null first, so that passing None equals leaving the argument out:
    // encoding then falls back to utf-8, and errors reaches the registry as null.
    for (OwnedRef* o : {&enc, &err})
        if (*o && o->get() == vm.ctx->none_value) *o = OwnedRef();
    // What is left is either null or must be a str. Encoding is tested before errors and the loop
    // stops at the first offender, so with both wrong the message is about encoding.
    for (OwnedRef* o : {&enc, &err})
        if (*o && !is_str(o->get())) {
            b.raise(new_downcast_type_error(vm, vm.ctx->str_type, o->get()));
            break;
        }
    DZ_CHECK(b.finish());
    std::string_view name = enc ? as_wtf8(enc.get()) : std::string_view("utf-8");
    return encode ? codec_registry_encode(vm, obj.get(), name, err.get())
                  : codec_registry_decode(vm, obj.get(), name, err.get());
}

ObjResult codecs_encode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return registry_entry(vm, args, d, true);
}
ObjResult codecs_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return registry_entry(vm, args, d, false);
}

ObjResult codecs_register_error(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2u + d.bound, 2u + d.bound);
    if (d.bound) b.skip();
    OwnedRef name = b.str();
    OwnedRef handler = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(register_error_handler(vm, as_wtf8(name.get()), handler.get()));
    return none(vm);
}

ObjResult codecs_lookup_error(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_str_arg(vm, args, d));
    std::string_view n = as_wtf8(name.get());
    // Refused before the registry is asked, so such a name gives a ValueError and not a failed
    // lookup.
    if (n.find('\0') != std::string_view::npos) return new_value_error(vm, "embedded null character");
    return lookup_error_handler(vm, n);
}

ObjResult codecs_unregister_error(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, one_str_arg(vm, args, d));
    // Two outcomes are kept apart: a refusal by the registry leaves through DZ_TRY as an
    // exception, while a name that was not registered is an ordinary False.
    DZ_TRY(bool removed, unregister_error_handler(vm, as_wtf8(name.get())));
    return OwnedRef::borrow(removed ? vm.ctx->true_value : vm.ctx->false_value);
}

// The codec is a template argument, so each instance is a plain function whose address fits the
// method table, with no codec value to look up at run time.
template <CodecId Id>
ObjResult enc_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return codec_encode_call(vm, Id, args, d);
}
// Decoders with a `final` argument (default false, or true for the escape codecs).
template <CodecId Id, bool DefaultFinal = false>
ObjResult dec_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The first flag says that a final argument is accepted, the second gives its value when the
    // caller omits it. With final false, an unfinished sequence at the end can be left for a later
    // call.
    return codec_decode_call(vm, Id, args, d, true, DefaultFinal);
}
// ASCII and Latin-1 take no `final`.
template <CodecId Id>
ObjResult dec2_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // With no final argument to accept, the input counts as complete.
    return codec_decode_call(vm, Id, args, d, false, true);
}
template <CodecId Id>
ObjResult ex_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return codec_ex_decode_call(vm, Id, args, d);
}

ObjResult codecs_escape_encode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1u + d.bound, 2u + d.bound);
    if (d.bound) b.skip();
    OwnedRef data = b.required();
    OwnedRef err = b.optional();
    // The binder may already have failed and left data null, hence the test before its type is
    // read. Only the type of errors matters here: escape_encode_bytes takes no error mode.
    if (data && !is_bytes(data.get())) b.raise(new_downcast_type_error(vm, vm.ctx->bytes_type, data.get()));
    else if (err && err.get() != vm.ctx->none_value && !is_str(err.get()))
        b.raise(new_downcast_type_error(vm, vm.ctx->str_type, err.get()));
    DZ_CHECK(b.finish());
    std::string_view in = bytes_view(data.get());
    // The second item is the length of the input, not of the longer escaped output.
    return new_tuple_pair(new_bytes(escape_encode_bytes(in)), int_from_i64(int64_t(in.size())));
}

ObjResult codecs_escape_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1u + d.bound, 2u + d.bound);
    if (d.bound) b.skip();
    OwnedRef data = b.required();
    OwnedRef err = b.optional();
    if (err && err.get() != vm.ctx->none_value && !is_str(err.get()))
        b.raise(new_downcast_type_error(vm, vm.ctx->str_type, err.get()));
    DZ_CHECK(b.finish());
    // May back the view returned by codec_data_arg, so it has to outlive both the decoding and the
    // final size read.
    std::string storage;
    DZ_TRY(std::string_view in, codec_data_arg(vm, data.get(), storage, true));
    // An omitted errors argument and None both arrive as an empty view.
    std::string_view errors =
        err && err.get() != vm.ctx->none_value ? as_wtf8(err.get()) : std::string_view();
    DZ_TRY(std::string out, escape_decode_bytes(vm, in, errors));
    return new_tuple_pair(new_bytes(std::move(out)), int_from_i64(int64_t(in.size())));
}

// The charmap functions and readbuffer_encode hand their arguments to the
// functions of the same names in the pure-Python module _pycodecs. The
// charmap functions first try the common case natively: a decoding table
// (a str) or an encoding map (a dict) under which every byte or character
// is defined. Anything else (another kind of mapping, an undefined byte or
// character, a value of another type) goes to _pycodecs from the start,
// which runs the error handler or raises.
enum Delegated { kCharmapEncode, kCharmapDecode, kCharmapBuild, kReadbufferEncode };
// Indexed by Delegated, like g_delegated below, so names, enum and slot count have to change
// together.
const char* const kDelegatedNames[] = {"charmap_encode", "charmap_decode", "charmap_build",
                                       "readbuffer_encode"};
// Starts out null, meaning not looked up yet. A filled slot owns one reference, which is never
// given up here.
std::atomic<ObjectHeader*> g_delegated[4];

ObjResult call_pycodecs(VirtualMachine& vm, Delegated which, ObjectHeader* const* argv, size_t argc) {
    // The functions belong to one interpreter's _pycodecs: the main
    // interpreter keeps them, a sub-interpreter looks them up in its own.
    const bool cached = !vm.interp || vm.interp->is_main;
    // Keeps a sub-interpreter's function alive until the call below has returned; in the main
    // interpreter the slot does that.
    OwnedRef held;
    ObjectHeader* fn = cached ? g_delegated[which].load(std::memory_order_acquire) : nullptr;
    if (!fn) {
        DZ_TRY(OwnedRef mod, import_module_str(vm, "_pycodecs"));
        DZ_TRY(OwnedRef f, get_attr_str(vm, mod.get(), kDelegatedNames[which]));
        // Two threads may both find the slot empty. The first exchange wins, and release() hands
        // its reference over to the slot; the loser's f drops its own reference as it goes out of
        // scope.
        ObjectHeader* expected = nullptr;
        if (!cached)
            held = std::move(f);
        else if (g_delegated[which].compare_exchange_strong(expected, f.get()))
            (void)f.release();
        // Reads the slot again instead of using f, so that a thread that lost the exchange calls
        // the winner's function.
        fn = cached ? g_delegated[which].load(std::memory_order_acquire) : held.get();
    }
    return call_object(vm, fn, argv, argc);
}

// Bytes through a decoding table into WTF-8; false at a byte the table
// leaves undefined (past its end, or U+FFFE).
bool decode_through_table(std::string_view table, std::string_view in, std::string& out) {
    // The table's characters differ in width and cannot be indexed directly, so they are first
    // spread into one slot per byte value.
    char seq[256][4];
    // Zero marks an undefined byte. Slots past the end of a short table keep it without further
    // work.
    uint8_t len[256] = {};
    size_t i = 0;
    for (unsigned idx = 0; idx < 256 && i < table.size(); ++idx) {
        uint32_t l = utf8_char_len(static_cast<uint8_t>(table[i]));
        // A malformed or cut-off character is taken as a single byte, which keeps the copy inside
        // the table and the scan moving.
        if (l == 0 || i + l > table.size()) l = 1;
        // U+FFFE leaves its slot at length zero but still uses up an index, so the bytes after it
        // keep their places.
        if (!(l == 3 && table.compare(i, 3, "\xEF\xBF\xBE") == 0)) {
            std::memcpy(seq[idx], table.data() + i, l);
            len[idx] = static_cast<uint8_t>(l);
        }
        i += l;
    }
    // Adding up the lengths first finds an undefined byte before anything is written and lets the
    // output be sized once.
    size_t total = 0;
    for (unsigned char b : in) {
        if (len[b] == 0) return false;
        total += len[b];
    }
    // Every step stores four bytes and advances by the character's length.
    out.resize(total + 3);
    char* p = out.data();
    for (unsigned char b : in) {
        // A fixed-size copy avoids a variable length for each byte; the surplus is overwritten by
        // the next character. For lengths 1 and 3 the total is 4 and the buffer 7: the second copy
        // starts at 1 and ends at 5.
        std::memcpy(p, seq[b], 4);
        p += len[b];
    }
    // Cuts off the spare bytes that only the last copy could reach.
    out.resize(total);
    return true;
}

// Text through an encoding map (a dict of code points to byte values);
// false at a character it does not map to a single byte. Each distinct
// character is looked up once.
CallResult<bool> encode_through_map(VirtualMachine& vm, ObjectHeader* map, std::string_view text,
                                    std::string& out) {
    // Both markers are negative, so they cannot collide with a byte value from 0 to 255. The first
    // means not looked up yet, the second that the map gives no single byte.
    constexpr int16_t kUnknown = -1, kDeclined = -2;
    constexpr uint32_t kLow = 2048;  // Latin, Greek, Cyrillic, Hebrew, Arabic
    // A flat array answers for the low characters and a hash map for the rest: U+00E9 is index 233
    // here, while U+20AC, or 8364, goes to the map.
    std::vector<int16_t> low(kLow, kUnknown);
    std::unordered_map<uint32_t, int16_t> high;
    // Accepts an int from 0 to 255 or a bytes object of length one, so 65 and b'A' both give 65. A
    // missing key declines, whereas an exception raised by the dict lookup is passed on as an
    // error.
    auto lookup = [&](uint32_t cp) -> CallResult<int16_t> {
        OwnedRef key = int_from_i64(cp);
        DZ_TRY(OwnedRef v, dict_get_item(vm, map, key.get()));
        int64_t n;
        if (!v) return kDeclined;
        if (is_int(v.get())) return int_to_i64(v.get(), n) && n >= 0 && n < 256 ? int16_t(n) : kDeclined;
        std::string_view b;
        if (is_bytes(v.get()) && bytes_data(v.get(), b) && b.size() == 1) return int16_t(uint8_t(b[0]));
        return kDeclined;
    };
    // Large enough from the start: each character takes at least one byte of text and yields
    // exactly one byte of output. The final resize trims the rest.
    out.resize(text.size());
    size_t o = 0;
    for (size_t i = 0; i < text.size();) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        uint32_t l = c < 0x80 ? 1 : utf8_char_len(c);
        // Malformed or cut-off text is declined before the decoder could read past its end.
        if (l == 0 || i + l > text.size()) return false;
        uint32_t cp = decode_wtf8_char(text.data() + i);
        int16_t v;
        if (cp < kLow) {
            v = low[cp];
            if (v == kUnknown) {
                DZ_TRY(int16_t got, lookup(cp));
                low[cp] = v = got;
            }
        } else {
            auto it = high.find(cp);
            if (it != high.end()) {
                v = it->second;
            } else {
                DZ_TRY(int16_t got, lookup(cp));
                high.emplace(cp, got);
                v = got;
            }
        }
        if (v < 0) return false;
        out[o++] = static_cast<char>(v);
        i += l;
    }
    out.resize(o);
    return true;
}

// The native attempt: null (and no error) when it leaves the call to
// _pycodecs.
ObjResult charmap_fast(VirtualMachine& vm, Delegated which, ObjectHeader* const* argv, size_t argc) {
    // Only the full form with input, errors and mapping is tried. The errors value is not
    // examined, because a conversion completed here met no error; _pycodecs sees it if the call is
    // declined.
    if (argc != 3) return OwnedRef();
    if (which == kCharmapDecode) {
        std::string_view in;
        // A subclass of str could define its own item access, which reading the table directly
        // would bypass, so only an exact str is accepted. The dict test below follows the same
        // rule.
        if (!is_exact_str(argv[2]) || !bytes_data(argv[0], in)) return OwnedRef();
        std::string out;
        if (!decode_through_table(as_wtf8(argv[2]), in, out)) return OwnedRef();
        return new_tuple_pair(str_object_from_wtf8(std::move(out)), int_from_i64(int64_t(in.size())));
    }
    if (!is_str(argv[0]) || !is_exact_dict(argv[2])) return OwnedRef();
    std::string out;
    // An exception from the map ends the call. A plain false drops the partial output, and
    // _pycodecs starts over from the first character.
    DZ_TRY(bool done, encode_through_map(vm, argv[2], as_wtf8(argv[0]), out));
    if (!done) return OwnedRef();
    // The length returned counts characters of the input str, not its encoded bytes.
    return new_tuple_pair(new_bytes(std::move(out)), int_from_i64(int64_t(str_char_len(argv[0]))));
}

template <Delegated Which>
ObjResult delegated(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Only positional arguments are forwarded, so keywords must be refused before they would be
    // lost.
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    std::vector<OwnedRef> rest = args.args.take_all();
    // Drops the module object, which the Python functions do not expect.
    if (d.bound && !rest.empty()) rest.erase(rest.begin());
    std::vector<ObjectHeader*> raw;
    // These pointers own nothing; rest holds the references and must stay unchanged until the call
    // is over.
    for (OwnedRef& r : rest) raw.push_back(r.get());
    // Decided at compile time: the instances for charmap_build and readbuffer_encode contain no
    // native attempt.
    if constexpr (Which == kCharmapDecode || Which == kCharmapEncode) {
        // Three outcomes: an error returns at once, a tuple is the answer, and null falls through
        // to the Python function.
        DZ_TRY(OwnedRef done, charmap_fast(vm, Which, raw.data(), raw.size()));
        if (done) return done;
    }
    return call_pycodecs(vm, Which, raw.data(), raw.size());
}

// Joins string literals, so the argument must itself be a literal: DZ_SIG("ascii_encode") starts
// with ascii_encode(args, /).
#define DZ_SIG(name) name "(args, /)\n--\n\n"

// The codec rows are instances of four templates. A further codec with the same calling forms
// needs a CodecId and rows here, not new wrapper functions.
const PyMethodDef kCodecsMethods[] = {
    {"register", &codecs_register, methflags::O,
     "register(search_function, /)\n--\n\nRegister a codec search function.\n\nSearch functions are "
     "expected to take one argument, the encoding\nname in all lower case letters, and either "
     "return None, or a tuple\nof functions (encoder, decoder, stream_reader, stream_writer) "
     "(or\na CodecInfo object)."},
    {"unregister", &codecs_unregister, methflags::O,
     "unregister(search_function, /)\n--\n\nUnregister a codec search function and clear the "
     "registry's cache.\n\nIf the search function is not registered, do nothing."},
    {"lookup", &codecs_lookup, methflags::O,
     "lookup(encoding, /)\n--\n\nLooks up a codec tuple in the Python codec registry and returns "
     "a CodecInfo object."},
    {"encode", &codecs_encode, methflags::O,
     "encode(args, /)\n--\n\nEncodes obj using the codec "
     "registered for encoding.\n\nThe default encoding is 'utf-8'.  errors may be given to set "
     "a\ndifferent error handling scheme.  Default is 'strict' meaning that\nencoding errors raise "
     "a ValueError.  Other possible values are 'ignore',\n'replace' and 'backslashreplace' as well "
     "as any other name registered\nwith codecs.register_error that can handle ValueErrors."},
    {"decode", &codecs_decode, methflags::O,
     "decode(args, /)\n--\n\nDecodes obj using the codec "
     "registered for encoding.\n\nDefault encoding is 'utf-8'.  errors may be given to set a\n"
     "different error handling scheme.  Default is 'strict' meaning that\nencoding errors raise "
     "a ValueError.  Other possible values are 'ignore',\n'replace' and 'backslashreplace' as well "
     "as any other name registered\nwith codecs.register_error that can handle ValueErrors."},
    {"_forget_codec", &codecs_forget, methflags::O, "_forget_codec(encoding, /)\n--\n\n"},
    {"register_error", &codecs_register_error, methflags::FASTCALL,
     "register_error(errors, handler, /)\n--\n\nRegister the specified error handler under the "
     "name errors.\n\nhandler must be a callable object, that will be called with an exception\n"
     "instance containing information about the location of the\nencoding/decoding error and "
     "must return a (replacement, new position)\ntuple."},
    {"lookup_error", &codecs_lookup_error, methflags::O,
     "lookup_error(name, /)\n--\n\nlookup_error(errors) -> handler\n\nReturn the error handler "
     "for the specified error handling name or raise\na LookupError, if no handler exists under "
     "this name."},
    {"_unregister_error", &codecs_unregister_error, methflags::O,
     "_unregister_error(errors, /)\n--\n\nUn-register the specified error handler for the error "
     "handling `errors'.\n\nOnly custom error handlers can be un-registered. An exception is "
     "raised\nif the error handling is a built-in one (e.g., 'strict'), or if an error\noccurs.\n\n"
     "Otherwise, this returns True if a custom handler has been successfully\nun-registered, and "
     "False if no custom handler for the specified error\nhandling exists."},
    {"utf_8_encode", &enc_fn<CodecId::Utf8>, methflags::O, DZ_SIG("utf_8_encode")},
    {"utf_8_decode", &dec_fn<CodecId::Utf8>, methflags::O, DZ_SIG("utf_8_decode")},
    {"latin_1_encode", &enc_fn<CodecId::Latin1>, methflags::O, DZ_SIG("latin_1_encode")},
    {"latin_1_decode", &dec2_fn<CodecId::Latin1>, methflags::O, DZ_SIG("latin_1_decode")},
    {"ascii_encode", &enc_fn<CodecId::Ascii>, methflags::O, DZ_SIG("ascii_encode")},
    {"ascii_decode", &dec2_fn<CodecId::Ascii>, methflags::O, DZ_SIG("ascii_decode")},
    {"readbuffer_encode", &delegated<kReadbufferEncode>, methflags::FASTCALL,
     DZ_SIG("readbuffer_encode")},
    {"escape_encode", &codecs_escape_encode, methflags::O, DZ_SIG("escape_encode")},
    {"escape_decode", &codecs_escape_decode, methflags::O, DZ_SIG("escape_decode")},
    {"unicode_escape_encode", &enc_fn<CodecId::UnicodeEscape>, methflags::O,
     DZ_SIG("unicode_escape_encode")},
    {"unicode_escape_decode", &dec_fn<CodecId::UnicodeEscape, true>, methflags::O,
     DZ_SIG("unicode_escape_decode")},
    {"raw_unicode_escape_encode", &enc_fn<CodecId::RawUnicodeEscape>, methflags::O,
     DZ_SIG("raw_unicode_escape_encode")},
    {"raw_unicode_escape_decode", &dec_fn<CodecId::RawUnicodeEscape, true>, methflags::O,
     DZ_SIG("raw_unicode_escape_decode")},
    {"utf_7_encode", &enc_fn<CodecId::Utf7>, methflags::O, DZ_SIG("utf_7_encode")},
    {"utf_7_decode", &dec_fn<CodecId::Utf7>, methflags::O, DZ_SIG("utf_7_decode")},
    {"utf_16_encode", &enc_fn<CodecId::Utf16>, methflags::O, DZ_SIG("utf_16_encode")},
    {"utf_16_decode", &dec_fn<CodecId::Utf16>, methflags::O, DZ_SIG("utf_16_decode")},
    {"utf_16_le_encode", &enc_fn<CodecId::Utf16Le>, methflags::O, DZ_SIG("utf_16_le_encode")},
    {"utf_16_le_decode", &dec_fn<CodecId::Utf16Le>, methflags::O, DZ_SIG("utf_16_le_decode")},
    {"utf_16_be_encode", &enc_fn<CodecId::Utf16Be>, methflags::O, DZ_SIG("utf_16_be_encode")},
    {"utf_16_be_decode", &dec_fn<CodecId::Utf16Be>, methflags::O, DZ_SIG("utf_16_be_decode")},
    {"utf_16_ex_decode", &ex_fn<CodecId::Utf16>, methflags::O, DZ_SIG("utf_16_ex_decode")},
    {"utf_32_encode", &enc_fn<CodecId::Utf32>, methflags::O, DZ_SIG("utf_32_encode")},
    {"utf_32_decode", &dec_fn<CodecId::Utf32>, methflags::O, DZ_SIG("utf_32_decode")},
    {"utf_32_le_encode", &enc_fn<CodecId::Utf32Le>, methflags::O, DZ_SIG("utf_32_le_encode")},
    {"utf_32_le_decode", &dec_fn<CodecId::Utf32Le>, methflags::O, DZ_SIG("utf_32_le_decode")},
    {"utf_32_be_encode", &enc_fn<CodecId::Utf32Be>, methflags::O, DZ_SIG("utf_32_be_encode")},
    {"utf_32_be_decode", &dec_fn<CodecId::Utf32Be>, methflags::O, DZ_SIG("utf_32_be_decode")},
    {"utf_32_ex_decode", &ex_fn<CodecId::Utf32>, methflags::O, DZ_SIG("utf_32_ex_decode")},
    {"charmap_encode", &delegated<kCharmapEncode>, methflags::FASTCALL, DZ_SIG("charmap_encode")},
    {"charmap_decode", &delegated<kCharmapDecode>, methflags::FASTCALL, DZ_SIG("charmap_decode")},
    {"charmap_build", &delegated<kCharmapBuild>, methflags::FASTCALL, DZ_SIG("charmap_build")},
};

#undef DZ_SIG

}  // namespace

// The count is derived from the array, so a new row is picked up without a change here.
const PyModuleDef kCodecsModuleDef = {
    "_codecs", kCodecsMethods, static_cast<uint32_t>(std::size(kCodecsMethods)), nullptr, nullptr,
    nullptr};

}  // namespace dz
