// The _hashlib module: constructors by name and per algorithm, the HMAC
// class and functions, pbkdf2_hmac and scrypt, and compare_digest. Every
// digest comes from the project's digest engine.
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "modules/hashing/hash_common.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Provides named hash constructors, HMAC objects, digest comparison and two password-based key
// derivations to Python code. Entry points bind their arguments with ArgBinder, turn bytes-like
// values into ByteArg views, validate them, and then run the digest work on native state. HMAC
// objects keep their state behind a mutex that update, finalize and copy take. PBKDF2 copies one
// keyed HMAC state per application, and scrypt uses that same core before and after its
// memory-hard mixing. The table of names here fixes the numbering that the constructor templates
// use and supplies the names published at module setup.
constexpr const char* kNames[kDigestKindCount] = {
    "md5",      "sha1",     "sha224",    "sha256",    "sha384",  "sha512",  "sha3_224",
    "sha3_256", "sha3_384", "sha3_512", "shake_128", "shake_256", "blake2b", "blake2s"};

// Wraps the context's None in an owned reference, the form in which methods return it.
OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// Steps over the leading arguments that d.bound counts. Functions calling this also add d.bound to
// the binder's limits; the two adjustments belong together, or the remaining arguments would be
// counted wrongly.
void skip_bound(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// Creates the ValueError subclass once and keeps it for the life of the process. call_once makes
// concurrent first callers wait for the same class, and release() gives up the owning reference so
// that the immortal object can be held in a plain static pointer.
ObjectHeader* unsupported_digestmod_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] {
        cls = make_immortal(new_exception_type(vm, "_hashlib", "UnsupportedDigestmodError",
                                               {vm.ctx->exc_ValueError})
                                .release());
    });
    return cls;
}

// Shared by the HMAC and PBKDF2 paths, so an algorithm unknown to the engine raises the same
// exception class in both.
PyErr unsupported_hash_type_error(VirtualMachine& vm, std::string_view name) {
    return new_exception_msg(vm, unsupported_digestmod_class(vm),
                             fmt::format("unsupported hash type {}", name));
}

// ---- new and the per-algorithm constructors --------------------------------------------------

ObjResult hashlib_new(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Takes the name and optionally data by position; data may also be given by keyword, while
    // usedforsecurity and string are keyword-only.
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef name = b.required();
    OwnedRef data = b.pos_or_kw("data");
    OwnedRef usedforsecurity = b.keyword_only("usedforsecurity");
    OwnedRef string = b.keyword_only("string");
    ByteArg data_arg, string_arg;
    // Values are converted before finish() is called, so a wrongly typed argument is reported
    // ahead of the errors finish() raises. After a failed binding the references may be null, so
    // conversion is skipped and finish() reports the failure.
    if (!b.failed()) {
        if (!is_str(name.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name.get());
        if (data) DZ_CHECK(data_arg.fill(vm, data.get()));
        // The flag is tested for truth only so that an error from that test propagates; its value
        // has no effect on the hash.
        if (usedforsecurity) DZ_CHECK(arg_to_bool(vm, usedforsecurity.get()));
        if (string) DZ_CHECK(string_arg.fill(vm, string.get()));
    }
    DZ_CHECK(b.finish());
    // The result is a pointer, not a copy, so data_arg and string_arg stay in scope until the hash
    // has been built.
    DZ_TRY(ByteArg * initial, resolve_data_or_string(vm, data_arg, string_arg));
    DZ_TRY(std::string lowered, lowered_name(vm, name.get()));
    // Passes the table's own string on, not the lowered copy. The blake2 names are accepted here
    // too, but with initial data alone; key, salt and the other options need the dedicated
    // constructors.
    for (const char* n : kNames)
        if (lowered == n) return make_hash_by_name(n, initial);
    return new_value_error(vm, "Unknown hashing algorithm: " + lowered);
}

// K is an index into kNames, so openssl_ctor<3> builds sha256 and the table order must match the
// numbers in kHashlibMethods.
template <unsigned K>
ObjResult openssl_ctor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return fixed_hash_constructor(vm, args, d, kNames[K]);
}

// Parses arguments exactly as the _blake2 classes do, through blake2_from_call, but wraps the
// state in the general hash object instead of a PyBlake2b or PyBlake2s.
template <bool B>
ObjResult openssl_blake2(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    const Blake2Variant& v = B ? kBlake2bVariant : kBlake2sVariant;
    DZ_TRY(Blake2Built built, blake2_from_call(vm, args, d, v));
    return new_hash_object(v.name, std::move(built.state), built.digest_size);
}

// Accepts no arguments of its own and reports a constant 0.
ObjResult get_fips_mode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    return int_from_i64(0);
}

// ---- compare_digest ----------------------------------------------------------------------

bool constant_time_eq(std::string_view a, std::string_view b) {
    // Unequal lengths end the comparison before any content is read, so the running time may
    // depend on the lengths.
    if (a.size() != b.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(a.data());
    const auto* q = reinterpret_cast<const uint8_t*>(b.data());
    size_t n = a.size(), i = 0;
    uint32_t acc = 0;
    // Differences are gathered with OR and tested once at the end, so the loops run equally long
    // wherever the first mismatch lies. An early exit would reveal that position. For 10 bytes
    // this loop takes offsets 0 and 4, and the next one takes 8 and 9. Writing i + 4 <= n avoids
    // the unsigned wraparound that n - 4 would have for short inputs.
    for (; i + 4 <= n; i += 4) {
        uint32_t x, y;
        // memcpy allows unaligned input, which a direct uint32_t load would not.
        std::memcpy(&x, p + i, 4);
        std::memcpy(&y, q + i, 4);
        acc |= x ^ y;
    }
    for (; i < n; ++i) acc |= uint32_t(p[i] ^ q[i]);
    return acc == 0;
}

// Holds one side of a comparison in one of two forms: str is set for a string and view is filled
// for bytes-like input. A null str therefore means that the view is the one to read.
struct DigestOperand {
    ObjectHeader* str = nullptr;
    ByteArg view;
};

// Stores the string pointer without taking a reference, so the caller keeps the object alive. Text
// is not checked for ASCII here, because that only matters once both sides are known to be
// strings.
VoidResult take_operand(VirtualMachine& vm, ObjectHeader* o, DigestOperand& out) {
    if (is_str(o)) {
        out.str = o;
        return {};
    }
    return out.view.fill(vm, o);
}

ObjResult compare_digest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef a = b.required();
    OwnedRef c = b.required();
    DZ_CHECK(b.finish());
    DigestOperand x, y;
    // Both operands are classified before they are compared, so an object that is neither a string
    // nor bytes-like fails here, whatever the other side is.
    DZ_CHECK(take_operand(vm, a.get(), x));
    DZ_CHECK(take_operand(vm, c.get(), y));
    bool equal;
    if (x.str && y.str) {
        std::string_view s = as_wtf8(x.str), t = as_wtf8(y.str);
        // A byte of 0x80 or above occurs only in the encoding of a non-ASCII character: é is
        // stored as C3 A9. Both strings are scanned before the comparison, so such text raises an
        // error even when the two are equal.
        for (std::string_view u : {s, t})
            for (unsigned char ch : u)
                if (ch >= 0x80)
                    return new_type_error(vm, "comparing strings with non-ASCII characters is not supported");
        equal = constant_time_eq(s, t);
    } else if (x.str || y.str) {
        // Names the type of whichever operand is the string, regardless of its position.
        ObjectHeader* s = x.str ? x.str : y.str;
        return new_type_error(vm, fmt::format("a bytes-like object is required, not '{}'",
                                              type_short_name(s->type_obj())));
    } else {
        equal = constant_time_eq(x.view.bytes(), y.view.bytes());
    }
    return bool_object(vm, equal);
}

// ---- HMAC ---------------------------------------------------------------------------------

struct alignas(16) LockedHmacState {
    // Guards state once the box is shared. Code that has just created a box may fill the state
    // without locking, since no other thread can reach it yet.
    RawMutex lock;
    HmacState state;
};

}  // namespace

// Python-visible HMAC object. name is the bare hash name, such as sha256, without the hmac- prefix
// the getter adds. The methods dereference state without a null check, so it must be set when the
// object is created; the two sizes are stored then as well and are not recomputed.
struct PyHmac {
    static const ObjectVTable vtable;
    std::string name;
    std::unique_ptr<LockedHmacState> state;
    uint32_t digest_size = 0;
    uint32_t block_size = 0;
};
DZ_DEFINE_PAYLOAD(PyHmac, nullptr, nullptr);

namespace {

// Needed before its definition because the receiver check and the allocator use the class, while
// the class is built from methods that depend on both.
ObjectHeader* hmac_class();

// Checks self and yields a pointer into it, valid while the caller holds the object.
CallResult<PyHmac*> hmac_receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyHmac* p = payload_of<PyHmac>(self)) return p;
    return new_downcast_type_error(vm, hmac_class(), self);
}

// The algorithm name a digestmod stands for.
CallResult<std::string> resolve_digestmod(VirtualMachine& vm, ObjectHeader* digestmod) {
    // A string is passed through lowered_name. Another object is judged by its __name__, which
    // must start with openssl_: "openssl_sha256" yields "sha256", while a plain "sha256" there is
    // refused. Whether the resulting name is a known algorithm is left to the callers.
    std::string_view text;
    if (is_str(digestmod)) {
        if (as_str(digestmod, text)) return lowered_name(vm, digestmod);
    } else {
        ObjResult got = get_attr_str(vm, digestmod, "__name__");
        if (got.is_err()) {
            // The lookup error is taken and dropped so that the caller sees the
            // unsupported-digestmod exception instead of an attribute error.
            OwnedRef dropped = got.take_err().take();
        } else {
            OwnedRef n = got.take();
            // The prefix is 8 characters long, matching the substr offset.
            if (is_str(n.get()) && as_str(n.get(), text) && text.starts_with("openssl_"))
                return std::string(text.substr(8));
        }
    }
    return new_exception_msg(vm, unsupported_digestmod_class(vm), "unsupported digestmod");
}

// Returns null when the engine gives no state for the name, which callers turn into the
// unsupported hash type error. The key is absorbed here, so later steps need only the state.
std::unique_ptr<LockedHmacState> new_locked_hmac_state(std::string_view name, std::string_view key) {
    std::optional<HmacState> st = hmac_state_new(ByteSlice(name), ByteSlice(key));
    if (!st) return nullptr;
    std::unique_ptr<LockedHmacState> box(new LockedHmacState);
    box->state = *st;
    return box;
}

// The mutex is taken and released inside the callback, so it is not held while engine_work
// prepares or winds up the call. The size passed along lets engine_work judge how much work is
// coming. The caller's byte view must last until this returns.
void locked_hmac_update(LockedHmacState& box, std::string_view data) {
    engine_work(data.size(), [&] {
        MutexGuard g(box.lock);
        hmac_state_update(box.state, ByteSlice(data));
    });
}

// Holds the lock for the whole finalization, so a concurrent update cannot change the state
// halfway through.
DigestBytes locked_hmac_finalize(LockedHmacState& box) {
    MutexGuard g(box.lock);
    return hmac_state_finalize(box.state);
}

// Takes ownership of a non-null state and stores the sizes the caller has already looked up.
OwnedRef new_hmac_object(std::string name, std::unique_ptr<LockedHmacState> state,
                         uint32_t digest_size, uint32_t block_size) {
    OwnedRef obj = alloc_emplace<PyHmac>(OwnedRef::borrow(hmac_class()));
    PyHmac* p = payload_unchecked<PyHmac>(obj.get());
    p->name = std::move(name);
    p->state = std::move(state);
    p->digest_size = digest_size;
    p->block_size = block_size;
    return obj;
}

ObjResult hmac_new(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Only key and msg may be positional; digestmod is bound as an optional keyword so that its
    // absence can be reported below with a message of its own.
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef key = b.required();
    OwnedRef msg = b.pos_or_kw("msg");
    OwnedRef digestmod = b.keyword_only("digestmod");
    ByteArg key_arg, msg_arg;
    if (!b.failed()) {
        DZ_CHECK(key_arg.fill(vm, key.get()));
        // None counts as no message, leaving msg_arg empty so that the update further down is
        // skipped.
        if (msg && msg.get() != vm.ctx->none_value) DZ_CHECK(msg_arg.fill(vm, msg.get()));
    }
    DZ_CHECK(b.finish());
    // An explicit None is not treated as missing: it goes on to resolve_digestmod, which rejects
    // it for having no __name__.
    if (!digestmod) return new_type_error(vm, "Missing required parameter 'digestmod'.");
    DZ_TRY(std::string name, resolve_digestmod(vm, digestmod.get()));
    std::optional<unsigned> size = digest_size_by_name(ByteSlice(name));
    std::optional<unsigned> block = digest_block_size(ByteSlice(name));
    std::unique_ptr<LockedHmacState> box;
    // The state is built only if both sizes are known. A null box thus covers an unknown size as
    // well as a refused state, and once it is non-null the two optionals can be dereferenced.
    if (size && block) box = new_locked_hmac_state(name, key_arg.bytes());
    if (!box) return unsupported_hash_type_error(vm, name);
    if (msg_arg.present()) locked_hmac_update(*box, msg_arg.bytes());
    return new_hmac_object(std::move(name), std::move(box), *size, *block);
}

// Computes an HMAC in one call without creating a Python HMAC object. Unlike in hmac_new, the
// three arguments are required and None gets no special treatment as a message. The box is local,
// yet it goes through the same locked helpers as object methods do.
ObjResult hmac_digest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3 + d.bound, 3 + d.bound);
    skip_bound(b, d);
    OwnedRef key = b.required();
    OwnedRef msg = b.required();
    OwnedRef digest = b.required();
    DZ_CHECK(b.finish());
    ByteArg key_arg, msg_arg;
    DZ_CHECK(key_arg.fill(vm, key.get()));
    DZ_CHECK(msg_arg.fill(vm, msg.get()));
    DZ_TRY(std::string name, resolve_digestmod(vm, digest.get()));
    std::unique_ptr<LockedHmacState> box = new_locked_hmac_state(name, key_arg.bytes());
    if (!box) return unsupported_hash_type_error(vm, name);
    locked_hmac_update(*box, msg_arg.bytes());
    return bytes_of(locked_hmac_finalize(*box));
}

// The count of two includes self, so d.bound is not added as it is in the module-level functions.
ObjResult hmac_update(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef msg = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyHmac * p, hmac_receiver(vm, self.get()));
    ByteArg in;
    DZ_CHECK(in.fill(vm, msg.get()));
    locked_hmac_update(*p->state, in.bytes());
    return none_ref(vm);
}

// Carries a longer name because hmac_digest is already the one-shot module function.
ObjResult hmac_digest_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyHmac * p, hmac_receiver(vm, self.get()));
    return bytes_of(locked_hmac_finalize(*p->state));
}

ObjResult hmac_hexdigest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyHmac * p, hmac_receiver(vm, self.get()));
    DigestBytes out = locked_hmac_finalize(*p->state);
    // Each digest byte becomes two characters, so an HMAC over sha256 with 32 bytes gives 64.
    return hex_str(out.data(), out.size());
}

ObjResult hmac_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyHmac * p, hmac_receiver(vm, self.get()));
    // Allocated before the source lock is taken, which keeps the locked section down to the copy
    // itself.
    std::unique_ptr<LockedHmacState> box(new LockedHmacState);
    {
        // Locking the source prevents copying a state that another thread is updating. The scope
        // ends before the new object is allocated, and only the state is copied, so the new box
        // keeps its own mutex.
        MutexGuard g(p->state->lock);
        box->state = p->state->state;
    }
    return new_hmac_object(p->name, std::move(box), p->digest_size, p->block_size);
}

ObjResult hmac_get_block_size(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyHmac * p, hmac_receiver(vm, o));
    return new_int_u32(p->block_size);
}
ObjResult hmac_get_name(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyHmac * p, hmac_receiver(vm, o));
    // The prefix exists only in this view: an object whose stored name is sha256 reports
    // hmac-sha256.
    return new_str("hmac-" + p->name);
}
ObjResult hmac_get_digest_size(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyHmac * p, hmac_receiver(vm, o));
    return new_int_u32(p->digest_size);
}

// Shows the bare hash name and the object's address, as in <sha256 HMAC object @ 0x1000>. Here a
// wrong payload gives the slot-style error instead of the receiver's downcast error.
ObjResult hmac_repr(VirtualMachine& vm, ObjectHeader* o) {
    PyHmac* p = payload_of<PyHmac>(o);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    return new_str(fmt::format("<{} HMAC object @ {:#x}>", p->name, reinterpret_cast<uintptr_t>(o)));
}

const PyMethodDef kHmacMethods[] = {
    {"update", &hmac_update, methflags::METHOD | methflags::O, "update($self, msg, /)\n--\n\n"},
    {"digest", &hmac_digest_method, methflags::METHOD | methflags::NOARGS, "digest($self, /)\n--\n\n"},
    {"hexdigest", &hmac_hexdigest, methflags::METHOD | methflags::NOARGS, "hexdigest($self, /)\n--\n\n"},
    {"copy", &hmac_copy, methflags::METHOD | methflags::NOARGS, "copy($self, /)\n--\n\n"},
};

// The class gets no constructor slot and disallows instantiation, so instances come from hmac_new
// and from copy(). Properties are attached between creating the class and finish_type_init.
ObjectHeader* make_hmac_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_hashlib.HMAC";
    rec.doc =
        "The object used to calculate HMAC of a message.\n\nMethods:\n\n"
        "update() -- updates the current digest with an additional string\n"
        "digest() -- return the current digest value\n"
        "hexdigest() -- return the current digest as a string of hexadecimal digits\n"
        "copy() -- return a copy of the current hash object\n\nAttributes:\n\n"
        "name -- the name, including the hash algorithm used by this object\n"
        "digest_size -- number of bytes in digest() output";
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(PyHmac);
    rec.tp_repr = &hmac_repr;
    rec.methods = kHmacMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kHmacMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "block_size", &hmac_get_block_size);
    add_property(cls, "name", &hmac_get_name);
    add_property(cls, "digest_size", &hmac_get_digest_size);
    finish_type_init(cls, "_hashlib");
    return cls;
}

// Built by the first caller and reused afterwards. The static's initialization is thread-safe, but
// make_hmac_class must not call back into this function while it runs.
ObjectHeader* hmac_class() {
    static ObjectHeader* const cls = make_hmac_class();
    return cls;
}

// ---- PBKDF2 and scrypt -------------------------------------------------------------------

// PBKDF2 (RFC 8018) of `dklen` bytes into `out`, from one keyed HMAC pair
// that every application copies.
void pbkdf2_core(const HmacState& keyed, std::string_view salt, uint64_t iterations, uint8_t* out,
                 size_t dklen) {
    // Reserves four bytes after the salt for the block number, so the loop can overwrite them in
    // place without rebuilding the string.
    std::string block_salt(salt);
    block_salt.append(4, '\0');
    size_t done = 0;
    // Block numbers start at 1, as the standard requires. Callers here keep dklen below 2^32, so
    // even 16-byte digests need fewer than 2^28 blocks and the counter cannot wrap.
    for (uint32_t i = 1; done < dklen; ++i) {
        // Writes the number most significant byte first: block 258 is stored as 00 00 01 02.
        for (int k = 0; k < 4; ++k) block_salt[salt.size() + k] = char(i >> (24 - 8 * k));
        // Starting from a copy avoids hashing the key again for each application, and it leaves
        // keyed unchanged for the next one.
        HmacState h = keyed;
        hmac_state_update(h, ByteSlice(block_salt));
        DigestBytes u = hmac_state_finalize(h);
        DigestBytes t = u;
        // Starts at 1 because u already holds the first application. With iterations equal to 1,
        // as scrypt uses it, the loop does not run and t is simply that first result.
        for (uint64_t j = 1; j < iterations; ++j) {
            h = keyed;
            hmac_state_update(h, ByteSlice(u.data(), u.size()));
            u = hmac_state_finalize(h);
            for (size_t m = 0; m < t.size(); ++m) t[m] ^= u[m];
        }
        // The last block may be used in part: 40 bytes from a 32-byte digest take 32 and then 8.
        size_t take = std::min(t.size(), dklen - done);
        std::memcpy(out + done, t.data(), take);
        done += take;
    }
}

// An int instance (no __index__) as a signed 64-bit value.
CallResult<int64_t> int_instance_i64(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_i64(vm, int_value(o));
}

// __index__, then a signed 64-bit value.
CallResult<int64_t> index_i64(VirtualMachine& vm, ObjectHeader* o) {
    // i owns the converted integer and must outlive the read of its value on the next line.
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    return int_to_i64(vm, int_value(i.get()));
}

// resize zero-fills the buffer, and a failed allocation becomes a Python MemoryError. n must not
// be negative, since the cast to size_t would turn it into an enormous length; callers check the
// range first.
CallResult<std::string> zeroed_output(VirtualMachine& vm, int64_t n) {
    std::string out;
    try {
        out.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    return out;
}

ObjResult pbkdf2_hmac(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The minimum positional count is only d.bound because the four required arguments may also
    // come as keywords. The numbers 1 to 4 give their positions.
    ArgBinder b(vm, args, d, d.bound, 5 + d.bound);
    skip_bound(b, d);
    OwnedRef hash_name = b.pos_or_kw("hash_name", true, 1);
    OwnedRef password = b.pos_or_kw("password", true, 2);
    OwnedRef salt = b.pos_or_kw("salt", true, 3);
    OwnedRef iterations = b.pos_or_kw("iterations", true, 4);
    OwnedRef dklen_obj = b.pos_or_kw("dklen");
    ByteArg pw, sa;
    int64_t iters = 0;
    if (!b.failed()) {
        if (!is_str(hash_name.get())) return new_downcast_type_error(vm, vm.ctx->str_type, hash_name.get());
        DZ_CHECK(pw.fill(vm, password.get()));
        DZ_CHECK(sa.fill(vm, salt.get()));
        // Requires a real int; an object that merely defines __index__ is refused.
        DZ_TRY_ASSIGN(iters, int_instance_i64(vm, iterations.get()));
    }
    DZ_CHECK(b.finish());
    DZ_TRY(std::string name, lowered_name(vm, hash_name.get()));
    // Accepts 1 to 4294967295. Values below raise ValueError and values above raise OverflowError.
    if (iters < 1) return new_value_error(vm, "iteration value must be greater than 0.");
    if (iters > int64_t(0xFFFFFFFF)) return new_overflow_error(vm, "iteration value is too great.");
    int64_t dklen;
    // Without a length, or with None, the output is as long as the digest: 32 bytes for sha256.
    if (!dklen_obj || dklen_obj.get() == vm.ctx->none_value) {
        std::optional<unsigned> size = digest_size_by_name(ByteSlice(name));
        if (!size) return unsupported_hash_type_error(vm, name);
        dklen = *size;
    } else {
        // An explicit length is checked before the algorithm name, so a bad length is reported
        // first when both are wrong.
        DZ_TRY_ASSIGN(dklen, int_instance_i64(vm, dklen_obj.get()));
        if (dklen < 1) return new_value_error(vm, "key length must be greater than 0.");
        if (dklen > 2147483647) return new_overflow_error(vm, "key length is too great.");
    }
    // Catches an unknown name on the path with an explicit length, which has not looked the digest
    // size up yet.
    if (!digest_size_by_name(ByteSlice(name))) return unsupported_hash_type_error(vm, name);
    std::optional<HmacState> keyed = hmac_state_new(ByteSlice(name), ByteSlice(pw.bytes()));
    if (!keyed) return unsupported_hash_type_error(vm, name);
    DZ_TRY(std::string out, zeroed_output(vm, dklen));
    // The whole derivation is native work: it runs detached.
    engine_work(kGilMinSize + 1, [&] {
        // Works only on native buffers and values prepared beforehand and creates no Python
        // objects, as detached work requires.
        pbkdf2_core(*keyed, sa.bytes(), uint64_t(iters), reinterpret_cast<uint8_t*>(out.data()),
                    out.size());
    });
    return new_bytes(std::move(out));
}

// ---- scrypt (RFC 7914) ----

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Runs eight rounds as four passes of a column round followed by a row round. Each statement uses
// words changed just before it, so the order of the statements is part of the algorithm and cannot
// be rearranged freely.
void salsa20_8(uint32_t b[16]) {
    uint32_t x[16];
    // Mixing happens in a copy, because b must keep the input for the final addition.
    std::memcpy(x, b, sizeof x);
    for (int i = 0; i < 8; i += 2) {
        x[4] ^= rotl(x[0] + x[12], 7);   x[8] ^= rotl(x[4] + x[0], 9);
        x[12] ^= rotl(x[8] + x[4], 13);  x[0] ^= rotl(x[12] + x[8], 18);
        x[9] ^= rotl(x[5] + x[1], 7);    x[13] ^= rotl(x[9] + x[5], 9);
        x[1] ^= rotl(x[13] + x[9], 13);  x[5] ^= rotl(x[1] + x[13], 18);
        x[14] ^= rotl(x[10] + x[6], 7);  x[2] ^= rotl(x[14] + x[10], 9);
        x[6] ^= rotl(x[2] + x[14], 13);  x[10] ^= rotl(x[6] + x[2], 18);
        x[3] ^= rotl(x[15] + x[11], 7);  x[7] ^= rotl(x[3] + x[15], 9);
        x[11] ^= rotl(x[7] + x[3], 13);  x[15] ^= rotl(x[11] + x[7], 18);
        // The row half of the pass starts here; the lines above mixed the columns.
        x[1] ^= rotl(x[0] + x[3], 7);    x[2] ^= rotl(x[1] + x[0], 9);
        x[3] ^= rotl(x[2] + x[1], 13);   x[0] ^= rotl(x[3] + x[2], 18);
        x[6] ^= rotl(x[5] + x[4], 7);    x[7] ^= rotl(x[6] + x[5], 9);
        x[4] ^= rotl(x[7] + x[6], 13);   x[5] ^= rotl(x[4] + x[7], 18);
        x[11] ^= rotl(x[10] + x[9], 7);  x[8] ^= rotl(x[11] + x[10], 9);
        x[9] ^= rotl(x[8] + x[11], 13);  x[10] ^= rotl(x[9] + x[8], 18);
        x[12] ^= rotl(x[15] + x[14], 7); x[13] ^= rotl(x[12] + x[15], 9);
        x[14] ^= rotl(x[13] + x[12], 13); x[15] ^= rotl(x[14] + x[13], 18);
    }
    // Adding the input back, modulo 2^32, makes the function one-way; the rounds alone could be
    // reversed.
    for (int i = 0; i < 16; ++i) b[i] += x[i];
}

// BlockMix over 2r 64-byte sub-blocks (as words): in -> out.
void block_mix(const uint32_t* in, uint32_t* out, uint32_t r) {
    uint32_t x[16];
    // Chaining starts from the last sub-block: with r = 8 that is number 15, at word offset 240.
    std::memcpy(x, in + (2 * r - 1) * 16, 64);
    for (uint32_t i = 0; i < 2 * r; ++i) {
        for (int k = 0; k < 16; ++k) x[k] ^= in[i * 16 + k];
        salsa20_8(x);
        // Even results go to the first half and odd ones to the second: with r = 2, sub-blocks 0,
        // 1, 2, 3 land in 0, 2, 1, 3. The output must not overlap the input, since later passes
        // still read from it.
        uint32_t dest = (i % 2 == 0) ? i / 2 : r + i / 2;
        std::memcpy(out + dest * 16, x, 64);
    }
}

// ROMix of one 128r-byte block in place; v holds N blocks, xy two.
void romix(uint8_t* block, uint32_t r, uint64_t n, uint32_t* v, uint32_t* xy) {
    // Size of the block in 32-bit words: r = 8 gives 256 words, or 1024 bytes.
    size_t words = 32 * size_t(r);
    uint32_t* x = xy;
    uint32_t* y = xy + words;
    for (size_t k = 0; k < words; ++k) {
        const uint8_t* p = block + 4 * k;
        // Assembles little-endian words byte by byte, so the result does not depend on the host's
        // byte order.
        x[k] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // Saves the state before each mixing step, so v[0] is the input itself. Swapping the pointers
    // makes the fresh output the next input without a copy.
    for (uint64_t i = 0; i < n; ++i) {
        std::memcpy(v + i * words, x, words * 4);
        block_mix(x, y, r);
        std::swap(x, y);
    }
    for (uint64_t i = 0; i < n; ++i) {
        // Picks a saved block from the current data, which is what makes keeping all of v
        // worthwhile. The mask replaces a modulo and needs n to be a power of two: n = 16 keeps
        // the low four bits. One 32-bit word is enough because n stays below 2^25.
        uint64_t j = x[(2 * r - 1) * 16] & (n - 1);
        const uint32_t* vj = v + j * words;
        for (size_t k = 0; k < words; ++k) x[k] ^= vj[k];
        block_mix(x, y, r);
        std::swap(x, y);
    }
    // After the swaps x names the latest result, whichever half of xy it lies in.
    for (size_t k = 0; k < words; ++k) {
        uint8_t* p = block + 4 * k;
        p[0] = uint8_t(x[k]);
        p[1] = uint8_t(x[k] >> 8);
        p[2] = uint8_t(x[k] >> 16);
        p[3] = uint8_t(x[k] >> 24);
    }
}

// Cost parameters in the form scrypt_derive uses. N is stored as its exponent, so it is a power of
// two by construction.
struct ScryptParams {
    uint32_t r, p;
    uint8_t log2_n;
};

std::optional<ScryptParams> scrypt_params_check(uint8_t log2_n, uint32_t r, uint32_t p) {
    // The exponent is bounded before it is used as a shift count, and zero factors are refused
    // because they would leave nothing to mix.
    if (r == 0 || log2_n > 31 || p == 0) return std::nullopt;
    // With r = 8, an exponent of 21 gives r * N = 2^24 and passes; 22 gives 2^25 and is refused.
    uint64_t n = uint64_t(1) << log2_n;
    // 128 * r * N below 2^32: r * N below 2^25.
    if (uint64_t(r) * n >= (uint64_t(1) << 25)) return std::nullopt;
    // Keeps the buffer of p blocks, 128 * r * p bytes, below 2^32 as well.
    if (uint64_t(r) * p >= (uint64_t(1) << 25)) return std::nullopt;
    if (uint64_t(r) * p >= (uint64_t(1) << 30)) return std::nullopt;
    return ScryptParams{r, p, log2_n};
}

// False when the working memory cannot be had.
bool scrypt_derive(std::string_view password, std::string_view salt, const ScryptParams& sp,
                   uint8_t* out, size_t dklen) {
    // A zero length also returns false, before anything is allocated; scrypt() has rejected such a
    // length by then.
    if (dklen == 0) return false;
    uint64_t n = uint64_t(1) << sp.log2_n;
    // With r = 8, p = 1 and N = 16384, the block is 1024 bytes, v takes 16 MiB and xy 2048 bytes.
    size_t block = 128 * size_t(sp.r);
    size_t b_len = block * sp.p;
    auto* b = static_cast<uint8_t*>(std::calloc(b_len, 1));
    auto* v = static_cast<uint32_t*>(std::calloc(size_t(n) * block, 1));
    auto* xy = static_cast<uint32_t*>(std::calloc(2 * block, 1));
    // If one allocation fails the derivation is skipped, yet the three free calls still run;
    // freeing a null pointer does nothing.
    bool ok = b && v && xy;
    if (ok) {
        // Both PBKDF2 passes use the password as the key, so one keyed state serves them both.
        HmacState keyed = *hmac_state_new(ByteSlice("sha256"), ByteSlice(password));
        pbkdf2_core(keyed, salt, 1, b, b_len);
        // The p blocks are mixed one after another, which lets them share v and xy; running them
        // in parallel would need separate scratch memory for each.
        for (uint32_t i = 0; i < sp.p; ++i) romix(b + i * block, sp.r, n, v, xy);
        // The mixed blocks act as the salt of the final pass, which stretches or cuts the result
        // to dklen bytes.
        pbkdf2_core(keyed, std::string_view(reinterpret_cast<char*>(b), b_len), 1, out, dklen);
    }
    std::free(b);
    std::free(v);
    std::free(xy);
    return ok;
}

ObjResult scrypt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Only the password is positional. The cost parameters are bound as optional keywords and the
    // required ones are checked by hand below.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef password = b.required();
    OwnedRef salt = b.keyword_only("salt");
    OwnedRef n_obj = b.keyword_only("n");
    OwnedRef r_obj = b.keyword_only("r");
    OwnedRef p_obj = b.keyword_only("p");
    OwnedRef maxmem_obj = b.keyword_only("maxmem");
    OwnedRef dklen_obj = b.keyword_only("dklen");
    ByteArg pw, sa;
    // A maxmem of 0 selects the default limit further down, and dklen stays 64 if it is not given.
    int64_t n = 0, r = 0, p = 0, maxmem = 0, dklen = 64;
    if (!b.failed()) {
        DZ_CHECK(pw.fill(vm, password.get()));
        const std::pair<const OwnedRef*, const char*> required[] = {
            {&salt, "salt"}, {&n_obj, "n"}, {&r_obj, "r"}, {&p_obj, "p"}};
        // Numbering starts at 2 because the password is argument 1; a missing n is reported as pos
        // 3.
        uint32_t pos = 2;
        for (auto [ref, name] : required) {
            if (!*ref)
                return new_type_error(vm, fmt::format("scrypt() missing required argument '{}' (pos {})",
                                                      name, pos));
            ++pos;
        }
        DZ_CHECK(sa.fill(vm, salt.get()));
        // n, r and p accept objects with __index__, while maxmem and dklen must be real ints.
        DZ_TRY_ASSIGN(n, index_i64(vm, n_obj.get()));
        DZ_TRY_ASSIGN(r, index_i64(vm, r_obj.get()));
        DZ_TRY_ASSIGN(p, index_i64(vm, p_obj.get()));
        if (maxmem_obj) DZ_TRY_ASSIGN(maxmem, int_instance_i64(vm, maxmem_obj.get()));
        if (dklen_obj) DZ_TRY_ASSIGN(dklen, int_instance_i64(vm, dklen_obj.get()));
    }
    DZ_CHECK(b.finish());
    if (pw.bytes().size() > 2147483647) return new_overflow_error(vm, "password is too long.");
    if (sa.bytes().size() > 2147483647) return new_overflow_error(vm, "salt is too long.");
    // A power of two has a single bit set, so n & (n - 1) is 0 for 16384 but 8 for 12. The test n
    // < 2 comes first because 1 would pass the bit test.
    if (n < 2 || (n & (n - 1)) != 0) return new_value_error(vm, "n must be a power of 2.");
    const char* invalid = "Invalid parameter combination for n, r, p, maxmem.";
    // Limiting r and p to 32 bits keeps the later casts lossless and the 64-bit products below
    // from overflowing.
    if (r <= 0 || r > int64_t(0xFFFFFFFF) || p <= 0 || p > int64_t(0xFFFFFFFF))
        return new_value_error(vm, invalid);
    if (maxmem < 0 || maxmem > 2147483647)
        return new_value_error(vm, "maxmem must be positive and smaller than 2147483647");
    if (dklen < 1 || dklen > 2147483647)
        return new_value_error(vm, "dklen must be greater than 0 and smaller than 2147483647");
    // The memory requirement, in the 32-bit arithmetic of the limit check.
    uint64_t un = uint64_t(n), ur = uint64_t(r), up = uint64_t(p);
    // The bound on un is tested first, so un * ur is a product of two 32-bit values and fits in 64
    // bits.
    if (un >= (uint64_t(1) << 32) || un * ur >= (uint64_t(1) << 25) || ur * up >= (uint64_t(1) << 25) ||
        ur >= (uint64_t(1) << 24))
        return new_value_error(vm, invalid);
    // Adds up v and the p blocks; the 256 * r for the two scratch blocks follows below. N = 16384,
    // r = 8, p = 1 needs 16778240 + 2048 = 16780288 bytes and fits the default limit, while N =
    // 32768 already needs more.
    uint64_t m = 128 * (un * ur + ur * up);
    if (m > 0xFFFFFFFFu || m + 256 * ur > 0xFFFFFFFFu) return new_value_error(vm, invalid);
    m += 256 * ur;
    // The default of 33554432 bytes is 32 MiB.
    uint64_t limit = maxmem == 0 ? 33554432 : uint64_t(maxmem);
    if (m > limit) return new_value_error(vm, "[digital envelope routines] memory limit exceeded");
    // For a power of two, the count of trailing zero bits is the exponent: 16384 gives 14.
    uint8_t log2_n = uint8_t(__builtin_ctzll(un));
    std::optional<ScryptParams> sp = scrypt_params_check(log2_n, uint32_t(ur), uint32_t(up));
    if (!sp) return new_value_error(vm, invalid);
    DZ_TRY(std::string out, zeroed_output(vm, dklen));
    // A failed allocation inside the callback is carried out through this flag and becomes a
    // MemoryError only after engine_work has returned.
    bool ok = true;
    engine_work(kGilMinSize + 1, [&] {
        ok = scrypt_derive(pw.bytes(), sa.bytes(), *sp, reinterpret_cast<uint8_t*>(out.data()),
                           out.size());
    });
    if (!ok) return new_memory_error(vm);
    return new_bytes(std::move(out));
}

// ---- the module ---------------------------------------------------------------------------

#define DZ_OPENSSL_DOC(fn, label) \
    fn "(args, /)\n--\n\nReturns a " label " hash object; optionally initialized with a string"

constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

// The template numbers index kNames and must agree with the function names beside them. The
// openssl_ prefix matters beyond naming, because resolve_digestmod uses it to recognise a
// constructor passed as digestmod.
const PyMethodDef kHashlibMethods[] = {
    {"new", &hashlib_new, kFastKw,
     "new(args, /)\n--\n\nReturn a new hash object using the named algorithm.\n\n"
     "An optional string argument may be provided and will be\nautomatically hashed.\n\n"
     "The MD5 and SHA1 algorithms are always supported."},
    {"openssl_md5", &openssl_ctor<0>, kFastKw, DZ_OPENSSL_DOC("openssl_md5", "md5")},
    {"openssl_sha1", &openssl_ctor<1>, kFastKw, DZ_OPENSSL_DOC("openssl_sha1", "sha1")},
    {"openssl_sha224", &openssl_ctor<2>, kFastKw, DZ_OPENSSL_DOC("openssl_sha224", "sha224")},
    {"openssl_sha256", &openssl_ctor<3>, kFastKw, DZ_OPENSSL_DOC("openssl_sha256", "sha256")},
    {"openssl_sha384", &openssl_ctor<4>, kFastKw, DZ_OPENSSL_DOC("openssl_sha384", "sha384")},
    {"openssl_sha512", &openssl_ctor<5>, kFastKw, DZ_OPENSSL_DOC("openssl_sha512", "sha512")},
    {"openssl_sha3_224", &openssl_ctor<6>, kFastKw, DZ_OPENSSL_DOC("openssl_sha3_224", "sha3-224")},
    {"openssl_sha3_256", &openssl_ctor<7>, kFastKw, DZ_OPENSSL_DOC("openssl_sha3_256", "sha3-256")},
    {"openssl_sha3_384", &openssl_ctor<8>, kFastKw, DZ_OPENSSL_DOC("openssl_sha3_384", "sha3-384")},
    {"openssl_sha3_512", &openssl_ctor<9>, kFastKw, DZ_OPENSSL_DOC("openssl_sha3_512", "sha3-512")},
    {"openssl_shake_128", &openssl_ctor<10>, kFastKw,
     "openssl_shake_128(args, /)\n--\n\nReturns a shake-128 variable hash object; optionally "
     "initialized with a string"},
    {"openssl_shake_256", &openssl_ctor<11>, kFastKw,
     "openssl_shake_256(args, /)\n--\n\nReturns a shake-256 variable hash object; optionally "
     "initialized with a string"},
    {"openssl_blake2b", &openssl_blake2<true>, kFastKw, "openssl_blake2b(args, /)\n--\n\n"},
    {"openssl_blake2s", &openssl_blake2<false>, kFastKw, "openssl_blake2s(args, /)\n--\n\n"},
    {"get_fips_mode", &get_fips_mode, kFastKw,
     "get_fips_mode()\n--\n\nDetermine the OpenSSL FIPS mode of operation.\n\n"
     "For OpenSSL 3.0.0 and newer it returns the state of the default provider\n"
     "in the default OSSL context. It's not quite the same as FIPS_mode() but\n"
     "good enough for unittests.\n\n"
     "Effectively any non-zero return value indicates FIPS mode;\n"
     "values other than 1 may have additional significance."},
    {"compare_digest", &compare_digest, kFastKw,
     "compare_digest(a, b, /)\n--\n\nReturn 'a == b'.\n\n"
     "This function uses an approach designed to prevent\n"
     "timing analysis, making it appropriate for cryptography.\n\n"
     "a and b must both be of the same type: either str (ASCII only),\n"
     "or any bytes-like object.\n\n"
     "Note: If a and b are of different lengths, or if an error occurs,\n"
     "a timing attack could theoretically reveal information about the\n"
     "types and lengths of a and b--but not their values."},
    {"hmac_new", &hmac_new, kFastKw, "hmac_new(args, /)\n--\n\nReturn a new hmac object."},
    {"hmac_digest", &hmac_digest, kFastKw, "hmac_digest(args, /)\n--\n\nSingle-shot HMAC."},
    {"pbkdf2_hmac", &pbkdf2_hmac, kFastKw,
     "pbkdf2_hmac(args, /)\n--\n\nPassword based key derivation function 2 (PKCS #5 v2.0) with "
     "HMAC as pseudorandom function."},
    {"scrypt", &scrypt, kFastKw,
     "scrypt(args, /)\n--\n\nscrypt password-based key derivation function."},
};

// Returns the result instead of handling it, so the caller can chain several additions with || and
// stop at the first failure.
VoidResult add_class(VirtualMachine& vm, ObjectHeader* module, const char* name, ObjectHeader* cls) {
    return set_attr(vm, module, intern_str(name), cls);
}

// Fills the module in two steps: the classes and the size constant first, then the collections
// derived from kNames. A failure at any point is fatal, so a partly filled module is not handed
// out.
VoidResult hashlib_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    if (add_class(vm, module, "UnsupportedDigestmodError", unsupported_digestmod_class(vm)).is_err() ||
        add_class(vm, module, "HMAC", hmac_class()).is_err() ||
        add_class(vm, module, "HASH", hash_class()).is_err() ||
        add_class(vm, module, "HASHXOF", hash_xof_class()).is_err() ||
        set_attr(vm, module, intern_str("_GIL_MINSIZE"), int_from_i64(int64_t(kGilMinSize)).get()).is_err())
        fatal_fault("_hashlib: the module could not be set up");
    std::vector<OwnedRef> names;
    OwnedRef constructors = new_dict_object();
    // The dictionary maps each name to itself, and the same string object also goes into the
    // vector for the set below.
    for (const char* n : kNames) {
        names.push_back(new_str(n));
        if (dict_set_item(vm, constructors.get(), names.back().get(), names.back().get()).is_err())
            fatal_fault("_hashlib: the module could not be set up");
    }
    // Moving the vector hands its references to the tuple, which only serves as the iterable from
    // which the frozenset is built.
    OwnedRef tuple = new_tuple_from_vec(std::move(names));
    ObjResult set = call_one_arg(vm, vm.ctx->frozenset_type, tuple.get());
    if (set.is_err()) fatal_fault("failed to create openssl_md_meth_names frozenset");
    OwnedRef frozen = set.take();
    if (set_attr(vm, module, intern_str("openssl_md_meth_names"), frozen.get()).is_err() ||
        set_attr(vm, module, intern_str("_constructors"), constructors.get()).is_err())
        fatal_fault("_hashlib: the module could not be set up");
    return {};
}

}  // namespace

// The method count is computed from the table, so new rows need no change here.
const PyModuleDef kHashlibModuleDef = {
    "_hashlib", kHashlibMethods, static_cast<uint32_t>(std::size(kHashlibMethods)),
    "OpenSSL interface for hashlib module", nullptr, &hashlib_module_exec};

}  // namespace dz
