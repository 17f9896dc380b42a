// The codec registry: search functions, the cache of codec records, the
// error handlers, the built-in codec table and the hooks that connect
// str.encode / bytes.decode to all of it.
#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codec_calls.h"
#include "types/text/codecs/codecs_internal.h"
#include "types/text/str.h"
#include "types/text/wtf8.h"

namespace dz {

// One interpreter's registry: search functions, the cache of the records
// they (or the native codecs) gave, and the error handlers by name. The
// references are owned.
struct CodecRegistry {
    // Readers take it shared and writers take it exclusively, and it is held just for work on the
    // maps and the vector. Search functions are called, and objects are made and released, outside
    // it: such code may come back into the registry, and a std::shared_mutex must not be locked
    // twice by one thread.
    std::shared_mutex lock;
    // Keyed by the normalised encoding name, so spellings that normalise alike share one record.
    std::unordered_map<std::string, ObjectHeader*> cache;
    // Keyed by the exact handler name; unlike the cache keys, these are not normalised.
    std::unordered_map<std::string, ObjectHeader*> handlers;
    // Asked in the order of registration; the first answer other than None decides.
    std::vector<ObjectHeader*> search;
    // True once the standard handlers are in the map; codec_registry_clear sets it back so that a
    // later lookup fills the map again.
    bool standard_handlers = false;
};

namespace {

using Registry = CodecRegistry;

// Code that runs without an interpreter (tools, tests of the object core)
// shares one registry, which lives until the process ends.
Registry& fallback_registry() {
    // Held through a pointer that is never deleted, so no static destructor tears it down at exit
    // while other code may still reach it.
    static Registry* r = new Registry;
    return *r;
}

// The registry of the interpreter `vm` runs for: one load from its record.
inline Registry& registry(VirtualMachine& vm) {
    // A missing interpreter and an interpreter whose codecs pointer is still null both end at the
    // fallback registry.
    if (InterpreterState* st = vm.interp)
        if (Registry* r = st->codecs) return *r;
    return fallback_registry();
}

// The position matters: ensure_standard_handlers stores defs[i] under name i, so the order must
// match standard_error_handler_defs(). unregister_error_handler refuses to remove the names listed
// here.
constexpr const char* kStandardHandlerNames[] = {
    "strict",           "ignore",       "replace",      "xmlcharrefreplace",
    "backslashreplace", "namereplace",  "surrogatepass", "surrogateescape"};

// The eight standard handlers enter the map on first use of the handler
// registry.
void ensure_standard_handlers(VirtualMachine& vm) {
    Registry& r = registry(vm);
    {
        // The common path after the first use: a shared lock and one flag test.
        std::shared_lock g(r.lock);
        if (r.standard_handlers) return;
    }
    const PyMethodDef* defs = standard_error_handler_defs();
    // The functions are made before the exclusive lock is taken. Two threads may both get this
    // far; the later one sees the flag at the second test and drops its own set. As fns is
    // declared before the lock guard, it is destroyed after the unlock.
    std::vector<OwnedRef> fns;
    for (size_t i = 0; i < 8; ++i) fns.push_back(new_builtin_function(vm, &defs[i], OwnedRef()));
    std::unique_lock g(r.lock);
    if (r.standard_handlers) return;  // fns released after the lock
    // The map takes over each reference. emplace would not replace an existing entry, but none can
    // be there: register_error_handler runs this function before it inserts a name.
    for (size_t i = 0; i < 8; ++i) r.handlers.emplace(kStandardHandlerNames[i], fns[i].release());
    r.standard_handlers = true;
}

PyErr embedded_null(VirtualMachine& vm) { return new_value_error(vm, "embedded null character"); }

// ---- the built-in codec records ------------------------------------------------------------

template <CodecId Id>
ObjResult info_encode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The codec is a template argument, so every codec gets a plain function pointer of its own
    // for the method table and needs no bound state.
    return codec_encode_call(vm, Id, args, d);
}
template <CodecId Id>
ObjResult info_decode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // A record's decode function is one-shot: with final set, an incomplete sequence at the end of
    // the input counts as an error instead of being left for a later call.
    return codec_decode_call(vm, Id, args, d, /*final_param=*/false, /*final=*/true);
}

// Builds one InfoDefs row. NAME has to be a string literal, because the suffixes are joined to it
// by literal concatenation: "utf_8" gives "utf_8_encode" and "utf_8_decode".
#define DZ_INFO_DEFS(ID, NAME)                                                    \
    {{NAME "_encode", &info_encode<CodecId::ID>, methflags::FASTCALL, nullptr}, \
     {NAME "_decode", &info_decode<CodecId::ID>, methflags::FASTCALL, nullptr}}

// The two method definitions of one codec. The rows of the table have static storage, so pointers
// to them stay valid for the function objects made from them.
struct InfoDefs {
    PyMethodDef encode, decode;
};
// Indexed by size_t(CodecId) with no range check, so the rows must follow the order of the enum.
// kCanonicalNames here and the table in codec_display_name rely on the same order; a new codec
// needs a row in each.
const InfoDefs kInfoDefs[] = {
    DZ_INFO_DEFS(Utf8, "utf_8"),
    DZ_INFO_DEFS(Utf16, "utf_16"),
    DZ_INFO_DEFS(Utf16Le, "utf_16_le"),
    DZ_INFO_DEFS(Utf16Be, "utf_16_be"),
    DZ_INFO_DEFS(Utf32, "utf_32"),
    DZ_INFO_DEFS(Utf32Le, "utf_32_le"),
    DZ_INFO_DEFS(Utf32Be, "utf_32_be"),
    DZ_INFO_DEFS(Ascii, "ascii"),
    DZ_INFO_DEFS(Latin1, "latin_1"),
    DZ_INFO_DEFS(Utf7, "utf_7"),
    DZ_INFO_DEFS(UnicodeEscape, "unicode_escape"),
    DZ_INFO_DEFS(RawUnicodeEscape, "raw_unicode_escape"),
};
#undef DZ_INFO_DEFS

// The value of a record's name attribute. Some differ from codec_display_name, which names the
// codec in error reports: Latin1 is "iso8859-1" here and "latin-1" there.
const char* const kCanonicalNames[] = {"utf-8",     "utf-16",    "utf-16-le", "utf-16-be",
                                       "utf-32",    "utf-32-le", "utf-32-be", "ascii",
                                       "iso8859-1", "utf-7",     "unicode-escape",
                                       "raw-unicode-escape"};

// The CodecInfo class of the records: a tuple subclass whose instances also
// carry name, encode and decode, made once for the process.
ObjResult codec_info_class(VirtualMachine& vm) {
    static std::mutex m;
    static ObjectHeader* cls = nullptr;
    {
        // The lock is dropped before the class is built, since call_object runs the type machinery
        // and should not do so under a plain mutex.
        std::lock_guard g(m);
        if (cls) return OwnedRef::borrow(cls);
    }
    OwnedRef name = new_str("CodecInfo");
    std::vector<OwnedRef> bases;
    bases.push_back(OwnedRef::borrow(vm.ctx->tuple_type));
    OwnedRef base_tuple = new_tuple_from_vec(std::move(bases));
    OwnedRef ns = new_dict_object();
    OwnedRef mod = new_str("codecs");
    // Set in the namespace before the class is created, so that the class reports codecs as its
    // module.
    DZ_CHECK(dict_set_item(vm, ns.get(), intern_str("__module__"), mod.get()));
    ObjectHeader* args[] = {name.get(), base_tuple.get(), ns.get()};
    DZ_TRY(OwnedRef made, call_object(vm, vm.ctx->type_type, args, 3));
    // Two threads may both have built a class. The first to get here publishes its own; the other
    // one's is released after the unlock and both return the same class. The static keeps its
    // reference for good.
    std::lock_guard g(m);
    if (!cls) cls = made.release();
    return OwnedRef::borrow(cls);
}

// Builds a fresh record on each call; lookup_codec puts it in the cache, so normally this runs
// once per key. Two aliases of a codec with different keys, such as "utf16" and "u16", get
// separate records.
ObjResult make_builtin_codec_info(VirtualMachine& vm, CodecId id) {
    const InfoDefs& defs = kInfoDefs[size_t(id)];
    OwnedRef enc = new_builtin_function(vm, &defs.encode, OwnedRef());
    OwnedRef dec = new_builtin_function(vm, &defs.decode, OwnedRef());
    std::vector<OwnedRef> items;
    // Cloned because enc and dec are needed again below for the attributes.
    items.push_back(enc.clone());
    items.push_back(dec.clone());
    // Slots 2 and 3 are None, but the tuple must still have four items, the length that
    // lookup_codec demands of records from search functions.
    items.push_back(OwnedRef::borrow(vm.ctx->none_value));
    items.push_back(OwnedRef::borrow(vm.ctx->none_value));
    OwnedRef tuple = new_tuple_from_vec(std::move(items));
    DZ_TRY(OwnedRef cls, codec_info_class(vm));
    // The class gets the four-item tuple as its single argument, as a tuple subclass takes one
    // iterable.
    DZ_TRY(OwnedRef info, call_one_arg(vm, cls.get(), tuple.get()));
    OwnedRef nm = new_str(kCanonicalNames[size_t(id)]);
    DZ_CHECK(set_attr(vm, info.get(), intern_str("name"), nm.get()));
    DZ_CHECK(set_attr(vm, info.get(), intern_str("encode"), enc.get()));
    DZ_CHECK(set_attr(vm, info.get(), intern_str("decode"), dec.get()));
    // encode_str_with_registry reads this flag and rejects a codec for which it is false.
    DZ_CHECK(set_attr(vm, info.get(), intern_str("_is_text_encoding"), vm.ctx->true_value));
    // The bool picks the direction: true makes the factory for decoders, false the one for
    // encoders.
    OwnedRef idec = new_incremental_factory(vm, id, true);
    OwnedRef ienc = new_incremental_factory(vm, id, false);
    DZ_CHECK(set_attr(vm, info.get(), intern_str("incrementaldecoder"), idec.get()));
    DZ_CHECK(set_attr(vm, info.get(), intern_str("incrementalencoder"), ienc.get()));
    return info;
}

// Inserts a found record unless another thread was first; returns the cached one.
OwnedRef cache_insert(VirtualMachine& vm, const std::string& key, OwnedRef found) {
    Registry& r = registry(vm);
    std::unique_lock g(r.lock);
    // emplace leaves an existing entry alone, so when two threads resolve the same key, both
    // return the record stored first. The map takes over the reference only if the insertion took
    // place.
    auto [it, inserted] = r.cache.emplace(key, found.get());
    if (inserted) (void)found.release();
    OwnedRef out = OwnedRef::borrow(it->second);
    g.unlock();
    return out;  // `found`, when not inserted, is released here after the lock
}

// Adds a note such as "encoding with 'utf-8' codec failed" to an exception on its way out. This is
// best effort: if add_note cannot be found, or calling it fails, the original exception goes on
// unchanged.
void add_failure_note(VirtualMachine& vm, ObjectHeader* exc, const char* direction,
                      std::string_view encoding) {
    ObjResult add = get_attr_str(vm, exc, "add_note");
    if (!add.ok() || !add.value()) return;
    OwnedRef note = new_str(fmt::format("{} with '{}' codec failed", direction,
                                        std::string(wtf8_to_utf8_lossy(encoding).view())));
    ObjResult r = call_one_arg(vm, add.value(), note.get());
    (void)r;
}

// The shared path for both directions: finds the record, calls item 0 to encode or item 1 to
// decode, and unpacks the (object, integer) result. The type of the object is not checked here, so
// codecs that do not map between str and bytes work too.
ObjResult registry_call(VirtualMachine& vm, ObjectHeader* obj, std::string_view encoding,
                        ObjectHeader* errors, bool encode) {
    // Just this path has a default; encode_str_with_registry passes an empty name on to the lookup
    // as it is.
    if (encoding.empty()) encoding = "utf-8";
    DZ_TRY(OwnedRef info, lookup_codec(vm, encoding));
    ObjectHeader* fn = tuple_item(info.get(), encode ? 0 : 1);
    ObjectHeader* args[] = {obj, errors};
    // A null errors shortens the call to one argument, so the codec's own default applies.
    ObjResult r = call_object(vm, fn, args, errors ? 2 : 1);
    const char* dir = encode ? "encoding" : "decoding";
    if (r.is_err()) {
        PyErr e = r.take_err();
        add_failure_note(vm, e.get(), dir, encoding);
        return e;
    }
    ObjectHeader* res = r.value();
    // The codec may be any callable from a search function, so the shape is checked before item 0
    // is read.
    if (!is_tuple(res) || tuple_len(res) != 2) {
        PyErr e = new_type_error(vm, encode ? "encoder must return a tuple (object, integer)"
                                            : "decoder must return a tuple (object,integer)");
        add_failure_note(vm, e.get(), dir, encoding);
        return e;
    }
    // The integer of the pair is ignored. The new reference keeps the object alive when the result
    // tuple goes away with r.
    return OwnedRef::borrow(tuple_item(res, 0));
}

}  // namespace

// ---- codec search ---------------------------------------------------------------------------

ObjResult lookup_codec(VirtualMachine& vm, std::string_view encoding) {
    // Tested before the name is normalised, so a null character gives a ValueError and not a
    // failed lookup.
    if (encoding.find('\0') != std::string_view::npos) return embedded_null(vm);
    std::string key = normalize_encoding_name(encoding);
    Registry& r = registry(vm);
    // A copy of the search list that owns its references. The functions are called without the
    // lock, and one that is unregistered meanwhile stays alive until this lookup ends.
    std::vector<OwnedRef> fns;
    {
        std::shared_lock g(r.lock);
        auto it = r.cache.find(key);
        if (it != r.cache.end()) return OwnedRef::borrow(it->second);
        for (ObjectHeader* f : r.search) fns.push_back(OwnedRef::borrow(f));
    }
    OwnedRef name = str_object_from_wtf8(key);
    for (OwnedRef& f : fns) {
        // An exception from a search function ends the lookup at once; later functions and the
        // native codecs are not tried.
        DZ_TRY(OwnedRef found, call_one_arg(vm, f.get(), name.get()));
        // None means that this function does not know the name, so the next one is asked.
        if (found.get() == vm.ctx->none_value) continue;
        // Checked before caching, since registry_call and encode_str_with_registry index the
        // record without looking at its length.
        if (!is_tuple(found.get()) || tuple_len(found.get()) != 4)
            return new_type_error(vm, "codec search functions must return 4-tuples");
        return cache_insert(vm, key, std::move(found));
    }
    // The native codecs answer last, so a registered search function can
    // take over any of their names.
    if (std::optional<CodecId> id = builtin_codec_of(key)) {
        DZ_TRY(OwnedRef info, make_builtin_codec_info(vm, *id));
        return cache_insert(vm, key, std::move(info));
    }
    // A failed lookup is not cached, so the name can be found later once a suitable search
    // function is registered.
    return new_exception_msg(vm, vm.ctx->exc_LookupError,
                             "unknown encoding: " + std::string(wtf8_to_utf8_lossy(key).view()));
}

// Appends the function with no test for duplicates. The cache is left as it is, so names already
// resolved keep their records and the new function is asked just about the others.
VoidResult register_codec_search(VirtualMachine& vm, ObjectHeader* fn) {
    if (!is_callable(fn)) return new_type_error(vm, "argument must be callable");
    Registry& r = registry(vm);
    // The reference that the vector will own.
    incref(fn);
    std::unique_lock g(r.lock);
    r.search.push_back(fn);
    return {};
}

// Removes the first entry that is this very object, by pointer and not by equality. An unknown
// function is ignored, and one registered twice stays in the list once.
void unregister_codec_search(VirtualMachine& vm, ObjectHeader* fn) {
    Registry& r = registry(vm);
    std::vector<OwnedRef> released;
    {
        std::unique_lock g(r.lock);
        for (size_t i = 0; i < r.search.size(); ++i) {
            if (r.search[i] != fn) continue;
            // A record does not say which function gave it, so the whole cache is dropped. The
            // references move to released, which is declared outside the inner block and thus
            // destroyed after the unlock.
            for (auto& [k, v] : r.cache) released.push_back(OwnedRef::adopt(v));
            r.cache.clear();
            released.push_back(OwnedRef::adopt(r.search[i]));
            r.search.erase(r.search.begin() + std::ptrdiff_t(i));
            // Needed because erase has shifted the vector; it also limits the removal to one
            // entry.
            break;
        }
    }
}

// Puts a record straight into the cache, replacing the one already there. This differs from
// cache_insert, where the first record wins. The record's shape is not checked here, so the caller
// must pass a tuple of the expected form.
void codec_register_entry(VirtualMachine& vm, std::string_view name, OwnedRef info) {
    std::string key = normalize_encoding_name(name);
    Registry& r = registry(vm);
    OwnedRef replaced;
    std::unique_lock g(r.lock);
    auto [it, inserted] = r.cache.emplace(key, info.get());
    if (!inserted) {
        // Takes over the reference the map held, so that overwriting the slot does not leak the
        // old record.
        replaced = OwnedRef::adopt(it->second);
        it->second = info.get();
    }
    (void)info.release();
    g.unlock();  // `replaced` is released after the lock
}

// Drops one cached record, and the next lookup of the name resolves it afresh. The search
// functions stay registered; a name that is not cached is ignored.
void forget_codec(VirtualMachine& vm, std::string_view encoding) {
    std::string key = normalize_encoding_name(encoding);
    Registry& r = registry(vm);
    OwnedRef removed;
    std::unique_lock g(r.lock);
    auto it = r.cache.find(key);
    if (it == r.cache.end()) return;
    removed = OwnedRef::adopt(it->second);
    r.cache.erase(it);
    g.unlock();
}

// ---- error handlers -------------------------------------------------------------------------

ObjResult lookup_error_handler(VirtualMachine& vm, std::string_view name) {
    // Must come before the map is read: without it, a first lookup of "strict" would fail as
    // unknown.
    ensure_standard_handlers(vm);
    Registry& r = registry(vm);
    {
        std::shared_lock g(r.lock);
        auto it = r.handlers.find(std::string(name));
        if (it != r.handlers.end()) return OwnedRef::borrow(it->second);
    }
    return new_exception_msg(vm, vm.ctx->exc_LookupError,
                             fmt::format("unknown error handler name '{}'",
                                         std::string(wtf8_to_utf8_lossy(name).view())));
}

// Stores the handler under the name, replacing an earlier one, and that includes the standard
// names.
VoidResult register_error_handler(VirtualMachine& vm, std::string_view name, ObjectHeader* handler) {
    if (!is_callable(handler)) return new_type_error(vm, "handler must be callable");
    // Filled in first so that a handler registered under a standard name replaces the built-in
    // one. In the other order the name would be taken already when the standard set is inserted.
    ensure_standard_handlers(vm);
    Registry& r = registry(vm);
    OwnedRef old;
    // Taken before the lock; this is the reference the map will own, whether the entry is new or
    // overwritten.
    incref(handler);
    std::unique_lock g(r.lock);
    auto [it, inserted] = r.handlers.emplace(std::string(name), handler);
    if (!inserted) {
        old = OwnedRef::adopt(it->second);
        it->second = handler;
    }
    g.unlock();
    return {};
}

// Returns true if a handler was removed and false if the name was unknown. The standard names give
// a ValueError, even when their handler has been replaced.
CallResult<bool> unregister_error_handler(VirtualMachine& vm, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return embedded_null(vm);
    for (const char* n : kStandardHandlerNames)
        if (name == n)
            return new_value_error(vm, fmt::format("cannot un-register built-in error handler '{}'",
                                                   std::string(wtf8_to_utf8_lossy(name).view())));
    // No call to ensure_standard_handlers is needed, as the standard names have been turned away
    // above.
    Registry& r = registry(vm);
    OwnedRef old;
    std::unique_lock g(r.lock);
    auto it = r.handlers.find(std::string(name));
    if (it == r.handlers.end()) return false;
    // Moved out of the map first, so the handler is released after the unlock.
    old = OwnedRef::adopt(it->second);
    r.handlers.erase(it);
    g.unlock();
    return true;
}

// ---- encode / decode through the registry ----------------------------------------------------

ObjResult codec_registry_encode(VirtualMachine& vm, ObjectHeader* obj, std::string_view encoding,
                                ObjectHeader* errors) {
    return registry_call(vm, obj, encoding, errors, true);
}

ObjResult codec_registry_decode(VirtualMachine& vm, ObjectHeader* obj, std::string_view encoding,
                                ObjectHeader* errors) {
    return registry_call(vm, obj, encoding, errors, false);
}

// The stricter route for str: the codec must not be marked as non-text, and the encoder must
// return bytes. Apart from that it makes the same call as registry_call.
ObjResult encode_str_with_registry(VirtualMachine& vm, ObjectHeader* s, std::string_view encoding,
                                   ObjectHeader* errors) {
    std::string shown(wtf8_to_utf8_lossy(encoding).view());
    DZ_TRY(OwnedRef info, lookup_codec(vm, encoding));
    // A record without this attribute, such as a plain 4-tuple, passes as a text encoding; a
    // failed attribute read is treated the same way.
    ObjResult flag = get_attr_str(vm, info.get(), "_is_text_encoding");
    if (flag.ok() && flag.value()) {
        DZ_TRY(bool text, object_is_true(vm, flag.value()));
        if (!text)
            return new_exception_msg(vm, vm.ctx->exc_LookupError,
                                     fmt::format("'{}' is not a text encoding; use codecs.encode() "
                                                 "to handle arbitrary codecs",
                                                 shown));
    }
    ObjectHeader* fn = tuple_item(info.get(), 0);
    ObjectHeader* args[] = {s, errors};
    ObjResult r = call_object(vm, fn, args, errors ? 2 : 1);
    if (r.is_err()) {
        PyErr e = r.take_err();
        // Added just to errors raised by the encoder itself; the type errors below leave without a
        // note.
        add_failure_note(vm, e.get(), "encoding", encoding);
        return e;
    }
    ObjectHeader* res = r.value();
    if (!is_tuple(res) || tuple_len(res) != 2)
        return new_type_error(vm, "encoder must return a tuple (object, integer)");
    ObjectHeader* b = tuple_item(res, 0);
    if (!is_bytes(b))
        return new_type_error(
            vm, fmt::format("'{}' encoder returned '{}' instead of 'bytes'; use codecs.encode() to "
                            "encode to arbitrary types",
                            shown, type_short_name(b->type_obj())));
    return OwnedRef::borrow(b);
}

// ---- the registry of an interpreter ---------------------------------------------------------

CodecRegistry* codec_registry_create() { return new CodecRegistry; }

// Empties the registry but leaves it usable: the next use of the handlers puts the standard ones
// back. A null pointer is accepted.
void codec_registry_clear(CodecRegistry* registry) {
    if (!registry) return;
    // Collects all owned references under the lock. It is declared outside the inner block, so its
    // destructor does the releasing once the lock is free.
    std::vector<OwnedRef> released;
    {
        std::unique_lock g(registry->lock);
        for (auto& [k, v] : registry->cache) released.push_back(OwnedRef::adopt(v));
        for (auto& [k, v] : registry->handlers) released.push_back(OwnedRef::adopt(v));
        for (ObjectHeader* f : registry->search) released.push_back(OwnedRef::adopt(f));
        registry->cache.clear();
        registry->handlers.clear();
        registry->search.clear();
        registry->standard_handlers = false;
    }
    // released after the lock: a finaliser may look a codec up
}

// Clearing comes first because the maps and the vector hold raw pointers, and deleting the struct
// alone would leak every reference. The caller must make sure that nobody uses the registry any
// more.
void codec_registry_destroy(CodecRegistry* registry) {
    codec_registry_clear(registry);
    delete registry;
}

namespace {

// str/bytes reach the registry through the hooks of the decoding layer.
struct InstallHooks {
    // Runs during static initialisation through the global object below, so the hooks are set
    // without an explicit call.
    InstallHooks() {
        set_codec_lookup(&lookup_codec);
        set_error_handler_lookup(&lookup_error_handler);
    }
} g_install_hooks;

}  // namespace

}  // namespace dz
