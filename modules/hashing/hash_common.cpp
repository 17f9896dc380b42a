// The shared pieces of the hash modules: locked engine states, argument
// helpers, the _hashlib.HASH and _hashlib.HASHXOF classes and the BLAKE2
// constructor arguments.
#include "modules/hashing/hash_common.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

namespace dz {

// Each hash object owns a heap box that pairs an engine state with its own lock. Constructors bind
// the Python arguments, turn the input into bytes, build a box, feed it any initial data and wrap
// it in one of two payloads, depending on whether the algorithm has a fixed output length. The
// object's methods check the receiver's payload and then work on the box through the locked
// helpers. Work whose size passes a threshold goes through one gate that detaches the thread, so
// whatever runs there may touch native memory only. The two Python classes are built on first use
// and share their property getters and repr.
DZ_DEFINE_PAYLOAD(PyHash, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyHashXof, nullptr, nullptr);

// ---- locked states -----------------------------------------------------------------------

void run_engine_work(size_t size, void (*work)(void*), void* arg) {
    // The bound is inclusive: 2048 bytes run attached, 2049 bytes detach. Small jobs skip the cost
    // of leaving and rejoining the interpreter.
    if (size <= kGilMinSize) {
        work(arg);
        return;
    }
    quiescent_detach();
    work(arg);
    quiescent_attach();
}

// The size passed to the gate is the input length, so a large update detaches first and takes the
// lock second. The guard sits inside the work and is released before the thread attaches again, so
// no thread waits to attach while it holds a box lock. The caller must keep the memory behind
// `data` alive and unchanged for the whole call, because other Python threads may run meanwhile.
void locked_state_update(LockedDigestState& box, std::string_view data) {
    engine_work(data.size(), [&] {
        MutexGuard g(box.lock);
        digest_state_update(box.state, ByteSlice(data));
    });
}

// This runs attached whatever the state, since the work does not grow with the amount of data
// already hashed. `length` is the number of output bytes asked for; the fixed-size methods pass
// the object's stored digest size.
DigestBytes locked_state_finalize(LockedDigestState& box, uint32_t length) {
    MutexGuard g(box.lock);
    return digest_state_finalize(box.state, length);
}

StateBox locked_state_clone(LockedDigestState& box) {
    // The new box is allocated before the lock is taken, so the source stays locked only for the
    // state copy. The copy gets a fresh lock of its own, and later updates to either box do not
    // wait on the other.
    StateBox copy(new LockedDigestState);
    MutexGuard g(box.lock);
    copy->state = digest_state_copy(box.state);
    return copy;
}

StateBox new_state_box(std::string_view name) {
    std::optional<DigestState> st = digest_state_new(ByteSlice(name));
    // An unknown name is reported as a null box with no Python exception set, so each caller
    // chooses how to fail.
    if (!st) return nullptr;
    StateBox box(new LockedDigestState);
    box->state = *st;
    return box;
}

unsigned hash_block_size_by_name(std::string_view name) {
    // The SHAKE names are answered here and everything else is asked of the engine. The values are
    // the sponge rates in bytes: 168 * 8 = 1344 bits for shake_128 and 136 * 8 = 1088 bits for
    // shake_256. A name the engine has no block size for yields 0.
    if (name == "shake_128") return 168;
    if (name == "shake_256") return 136;
    return digest_block_size(ByteSlice(name)).value_or(0);
}

OwnedRef hex_str(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    // Two characters per byte, high nibble first: 0xa5 gives digits[10] and digits[5], "a5". With
    // n == 0 the loop does not run and the result is an empty str.
    std::string s(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return new_str(s);
}

OwnedRef bytes_of(const DigestBytes& d) {
    return new_bytes(std::string(reinterpret_cast<const char*>(d.data()), d.size()));
}

// ---- argument helpers -----------------------------------------------------------------------

CallResult<ByteArg*> resolve_data_or_string(VirtualMachine& vm, ByteArg& data, ByteArg& string) {
    // Both arguments are released before the error is built, so no input buffer stays held while
    // the exception travels up.
    if (data.present() && string.present()) {
        data.reset();
        string.reset();
        return new_type_error(vm,
                              "'data' and 'string' are mutually exclusive and support for 'string' "
                              "keyword parameter is slated for removal in a future version.");
    }
    if (data.present()) return &data;
    if (string.present()) return &string;
    // Success with a null pointer means neither was given, which callers read as "no initial
    // data". The cast picks the value side of the CallResult. A non-null result points into the
    // caller's own ByteArg, so that object must outlive its use.
    return static_cast<ByteArg*>(nullptr);
}

CallResult<std::string> lowered_name(VirtualMachine& vm, ObjectHeader* name) {
    if (!is_str(name)) return new_downcast_type_error(vm, vm.ctx->str_type, name);
    std::string_view text;
    // No algorithm name holds a lone surrogate; refuse before any message
    // would have to carry one.
    if (!as_str(name, text)) return new_value_error(vm, "hash name holds lone surrogates");
    // Lowering goes through the Python-level `lower` attribute, so the lookup and the call can
    // each fail, and either error is passed on.
    DZ_TRY(OwnedRef lower, get_attr_str(vm, name, "lower"));
    DZ_TRY(OwnedRef low, call_no_args(vm, lower.get()));
    // The text is copied into a std::string because `low` is released when the function returns.
    return std::string(as_wtf8(low.get()));
}

// ---- _hashlib.HASH and _hashlib.HASHXOF ---------------------------------------------------------

namespace {

// Gives the typed payload of `self`, or a TypeError that names the class belonging to P. The two
// payload types are not interchangeable: a HASHXOF object handed to a HASH method is refused here.
template <class P>
CallResult<P*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (P* p = payload_of<P>(self)) return p;
    return new_downcast_type_error(vm, std::is_same_v<P, PyHash> ? hash_class() : hash_xof_class(),
                                   self);
}

template <class P>
ObjResult hash_update(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(P * p, receiver<P>(vm, self.get()));
    // `in` stays alive until the function ends, which keeps the bytes available while a large
    // update runs detached.
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    locked_state_update(*p->state, in.bytes());
    return OwnedRef::borrow(vm.ctx->none_value);
}

template <class P>
ObjResult hash_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(P * p, receiver<P>(vm, self.get()));
    // The clone is a snapshot taken under the lock, so an update running in another thread is
    // either wholly in the copy or wholly absent.
    StateBox box = locked_state_clone(*p->state);
    // Only the fixed-size class carries a digest size, so the two payloads need different
    // factories; `if constexpr` keeps the PyHashXof instantiation from naming a field it lacks.
    if constexpr (std::is_same_v<P, PyHash>)
        return new_hash_object(p->name, std::move(box), p->digest_size);
    else
        return new_hash_xof_object(p->name, std::move(box));
}

ObjResult hash_digest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyHash * p, receiver<PyHash>(vm, self.get()));
    // The length comes from the object and not from its name, which is what lets one class serve
    // algorithms of different output sizes.
    return bytes_of(locked_state_finalize(*p->state, p->digest_size));
}

ObjResult hash_hexdigest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyHash * p, receiver<PyHash>(vm, self.get()));
    DigestBytes out = locked_state_finalize(*p->state, p->digest_size);
    return hex_str(out.data(), out.size());
}

// The SHAKE output of `length` bytes: MemoryError when the buffer cannot be
// had; long outputs are squeezed detached.
CallResult<std::string> xof_output(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef len_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyHashXof * p, receiver<PyHashXof>(vm, self.get()));
    DZ_TRY(int64_t length, int_to_native_int(vm, len_obj.get()));
    // The accepted range is 0 to 2^29 - 1, that is up to 536870911 bytes. The sign is tested
    // first, so the later cast to size_t cannot wrap. The hexadecimal form doubles the length, at
    // most 1073741822 characters.
    if (length < 0) return new_value_error(vm, "length must be non-negative");
    if (length >= (int64_t(1) << 29)) return new_value_error(vm, "length is too large");
    std::string out;
    try {
        // The buffer is allocated while still attached, because the failure has to become a Python
        // MemoryError and that needs the interpreter.
        out.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    // The state is copied under the lock; the squeeze runs on the copy.
    DigestState st;
    {
        // Squeezing a copy leaves the object's own state where it was, so digest() can be repeated
        // with the same or another length and update() can follow it. It also keeps the lock free
        // during a long squeeze.
        MutexGuard g(p->state->lock);
        st = p->state->state;
    }
    // Here the gate measures output and not input: asking for more than 2048 bytes detaches the
    // thread. `st` and `out` are locals, so the work needs no lock.
    engine_work(out.size(), [&] {
        shake_output_into(st, reinterpret_cast<uint8_t*>(out.data()), out.size());
    });
    return out;
}

ObjResult xof_digest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string out, xof_output(vm, args, d));
    return new_bytes(std::move(out));
}

ObjResult xof_hexdigest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string out, xof_output(vm, args, d));
    return hex_str(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// The view points into the payload's name, so it is good only while the object is alive. An object
// of neither class gives an empty view; the getters rule that out beforehand with hash_self_check.
std::string_view name_of(ObjectHeader* o) {
    if (PyHash* p = payload_of<PyHash>(o)) return p->name;
    if (PyHashXof* p = payload_of<PyHashXof>(o)) return p->name;
    return {};
}

// Decides which objects expose `_rate_bits`, `_capacity_bits` and `_suffix`. The match is exact
// and case-sensitive, so it relies on objects being stored under these lower-case, underscored
// names.
bool is_sponge_name(std::string_view n) {
    return n == "sha3_224" || n == "sha3_256" || n == "sha3_384" || n == "sha3_512" ||
           n == "shake_128" || n == "shake_256";
}

VoidResult hash_self_check(VirtualMachine& vm, ObjectHeader* o) {
    // The getters are shared by both classes, so either payload passes. For anything else the
    // error names HASH as the expected type.
    if (has_payload<PyHash>(o) || has_payload<PyHashXof>(o)) return {};
    return new_downcast_type_error(vm, hash_class(), o);
}

// The properties exist on both classes whatever the algorithm, so a hash that is not a sponge has
// to raise AttributeError from the getter, in the usual wording, to look as if the attribute were
// absent.
PyErr no_sponge_attribute(VirtualMachine& vm, ObjectHeader* o, const char* attr) {
    return new_attribute_error(
        vm, fmt::format("'{}' object has no attribute '{}'",
                        has_payload<PyHash>(o) ? "HASH" : "HASHXOF", attr));
}

ObjResult get_name(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(hash_self_check(vm, o));
    return new_str(name_of(o));
}
ObjResult get_digest_size(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(hash_self_check(vm, o));
    if (PyHash* p = payload_of<PyHash>(o)) return new_int_u32(p->digest_size);
    // An extendable-output hash has no fixed length, so it reports 0.
    return int_from_i64(0);
}
ObjResult get_block_size(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(hash_self_check(vm, o));
    return new_int_u32(hash_block_size_by_name(name_of(o)));
}
ObjResult get_rate_bits(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(hash_self_check(vm, o));
    std::string_view n = name_of(o);
    if (!is_sponge_name(n)) return no_sponge_attribute(vm, o, "_rate_bits");
    // The block size of a sponge is its rate in bytes, so shake_128 gives 168 * 8 = 1344.
    return new_int_u32(hash_block_size_by_name(n) * 8);
}
ObjResult get_capacity_bits(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(hash_self_check(vm, o));
    std::string_view n = name_of(o);
    if (!is_sponge_name(n)) return no_sponge_attribute(vm, o, "_capacity_bits");
    // Rate and capacity share the 1600-bit Keccak state, so for shake_128 this is 1600 - 1344 =
    // 256. The sponge check above matters: for other names the subtraction would yield a
    // meaningless number.
    return new_int_u32(1600 - hash_block_size_by_name(n) * 8);
}
ObjResult get_suffix(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(hash_self_check(vm, o));
    std::string_view n = name_of(o);
    if (!is_sponge_name(n)) return no_sponge_attribute(vm, o, "_suffix");
    // Testing the prefix is enough, because the sponge check has already narrowed the name to the
    // four SHA-3 and two SHAKE names. The result is a single byte.
    return new_bytes(std::string(1, n.starts_with("shake") ? '\x1f' : '\x06'));
}

ObjResult hash_repr(VirtualMachine& vm, ObjectHeader* o) {
    // The payload is tested before name_of is used, because slots can be reached with a foreign
    // object; the same flag then picks the class name in the text.
    bool xof = has_payload<PyHashXof>(o);
    if (!xof && !has_payload<PyHash>(o)) return unexpected_payload_error(vm, "__repr__");
    return new_str(fmt::format("<{} _hashlib.{} object @ {:#x}>", name_of(o), xof ? "HASHXOF" : "HASH",
                               reinterpret_cast<uintptr_t>(o)));
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOneArg = methflags::METHOD | methflags::O;

// Each signature string ends in the "--" marker that separates a text signature from the
// docstring. `digest` and `hexdigest` take no argument here, since the object knows its length,
// whereas the table below makes them take one.
const PyMethodDef kHashMethods[] = {
    {"update", &hash_update<PyHash>, kOneArg, "update($self, data, /)\n--\n\n"},
    {"digest", &hash_digest, kNoArgs, "digest($self, /)\n--\n\n"},
    {"hexdigest", &hash_hexdigest, kNoArgs, "hexdigest($self, /)\n--\n\n"},
    {"copy", &hash_copy<PyHash>, kNoArgs, "copy($self, /)\n--\n\n"},
};
const PyMethodDef kHashXofMethods[] = {
    {"update", &hash_update<PyHashXof>, kOneArg, "update($self, data, /)\n--\n\n"},
    {"digest", &xof_digest, kOneArg, "digest($self, args, /)\n--\n\n"},
    {"hexdigest", &xof_hexdigest, kOneArg, "hexdigest($self, args, /)\n--\n\n"},
    {"copy", &hash_copy<PyHashXof>, kNoArgs, "copy($self, /)\n--\n\n"},
};

// Head and tail are joined to the class-specific lines by adjacent-literal concatenation, so each
// piece must end with its own line break where the text goes on.
#define DZ_HASH_DOC_HEAD                                                                 \
    "A hash is an object used to calculate a checksum of a string of information.\n\n" \
    "Methods:\n\n"                                                                      \
    "update() -- updates the current digest with an additional string\n"
#define DZ_HASH_DOC_TAIL                                                                 \
    "copy() -- return a copy of the current hash object\n\n"                            \
    "Attributes:\n\n"                                                                   \
    "name -- the hash algorithm being used by this object\n"                            \
    "digest_size -- number of bytes in this hashes output"

const char kHashDoc[] = DZ_HASH_DOC_HEAD
    "digest() -- return the current digest value\n"
    "hexdigest() -- return the current digest as a string of hexadecimal digits\n" DZ_HASH_DOC_TAIL;
const char kHashXofDoc[] = DZ_HASH_DOC_HEAD
    "digest(length) -- return the current digest value\n"
    "hexdigest(length) -- return the current digest as a string of hexadecimal digits\n" DZ_HASH_DOC_TAIL;

// Builds either class from one record. Direct instantiation is disallowed, so Python code gets
// these objects from the constructors and from copy(), which always install a state box.
ObjectHeader* make_hash_class(bool xof) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = xof ? "_hashlib.HASHXOF" : "_hashlib.HASH";
    rec.doc = xof ? kHashXofDoc : kHashDoc;
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = xof ? sizeof(PyHashXof) : sizeof(PyHash);
    rec.tp_repr = &hash_repr;
    rec.methods = xof ? kHashXofMethods : kHashMethods;
    // Must equal the length of both method tables; adding a method to one of them means changing
    // this count and the other table, or choosing the count by `xof`.
    rec.method_count = 4;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // Both branches add the same six properties, in a different order for each class. A new
    // property has to go into both.
    if (!xof) {
        add_property(cls, "_capacity_bits", &get_capacity_bits);
        add_property(cls, "digest_size", &get_digest_size);
        add_property(cls, "block_size", &get_block_size);
        add_property(cls, "name", &get_name);
        add_property(cls, "_rate_bits", &get_rate_bits);
        add_property(cls, "_suffix", &get_suffix);
    } else {
        add_property(cls, "name", &get_name);
        add_property(cls, "digest_size", &get_digest_size);
        add_property(cls, "_capacity_bits", &get_capacity_bits);
        add_property(cls, "_rate_bits", &get_rate_bits);
        add_property(cls, "_suffix", &get_suffix);
        add_property(cls, "block_size", &get_block_size);
    }
    // Comes last, once the methods and properties are in place, so the type is completed with its
    // full set of attributes.
    finish_type_init(cls, "_hashlib");
    return cls;
}

}  // namespace

ObjectHeader* hash_class() {
    // A function-local static builds the class once, on first call, and C++ makes concurrent first
    // calls wait. The global context must exist by then, because make_hash_class reads it.
    static ObjectHeader* const cls = make_hash_class(false);
    return cls;
}

ObjectHeader* hash_xof_class() {
    static ObjectHeader* const cls = make_hash_class(true);
    return cls;
}

// Takes ownership of the box. `state` must not be null, since the methods dereference it without a
// test, and `digest_size` must suit the algorithm, since digest() asks the engine for exactly that
// many bytes.
OwnedRef new_hash_object(std::string name, StateBox state, uint32_t digest_size) {
    OwnedRef obj = alloc_emplace<PyHash>(OwnedRef::borrow(hash_class()));
    PyHash* p = payload_unchecked<PyHash>(obj.get());
    p->name = std::move(name);
    p->state = std::move(state);
    p->digest_size = digest_size;
    return obj;
}

// Same ownership rule as the fixed-size factory: the box must be non-null. No length is stored
// because each digest call brings its own.
OwnedRef new_hash_xof_object(std::string name, StateBox state) {
    OwnedRef obj = alloc_emplace<PyHashXof>(OwnedRef::borrow(hash_xof_class()));
    PyHashXof* p = payload_unchecked<PyHashXof>(obj.get());
    p->name = std::move(name);
    p->state = std::move(state);
    return obj;
}

OwnedRef make_hash_by_name(std::string_view name, const ByteArg* data) {
    StateBox box = new_state_box(name);
    // An unknown name ends in a fatal fault and not a Python exception, so names that come from
    // user code must be checked before they get here.
    if (!box) fatal_fault("canonical digest name");
    // A null `data` means no initial input; the state is then the fresh one.
    if (data) locked_state_update(*box, data->bytes());
    if (name == "shake_128" || name == "shake_256") return new_hash_xof_object(std::string(name), std::move(box));
    uint32_t size = digest_size_by_name(ByteSlice(name)).value_or(0);
    return new_hash_object(std::string(name), std::move(box), size);
}

ObjResult fixed_hash_constructor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                 std::string_view name) {
    // `d.bound` is the number of leading positional slots already taken by a bound object. With
    // bound == 1 the binder gets the limits 1 and 2, the loop skips the first slot, and `data` is
    // the next one.
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef data = b.pos_or_kw("data");
    OwnedRef usedforsecurity = b.keyword_only("usedforsecurity");
    OwnedRef string = b.keyword_only("string");
    ByteArg data_arg, string_arg;
    // Conversions run only if binding has gone well so far, and finish() reports a binding failure
    // afterwards. A conversion error returns at once, ahead of whatever finish() would report.
    if (!b.failed()) {
        if (data) DZ_CHECK(data_arg.fill(vm, data.get()));
        // The flag has no effect on the hash. It is still converted to bool so that an object
        // whose truth test raises passes that error on.
        if (usedforsecurity) DZ_CHECK(arg_to_bool(vm, usedforsecurity.get()));
        if (string) DZ_CHECK(string_arg.fill(vm, string.get()));
    }
    DZ_CHECK(b.finish());
    // `initial` points at one of the two local ByteArgs, which live until the hash has been built
    // and fed.
    DZ_TRY(ByteArg * initial, resolve_data_or_string(vm, data_arg, string_arg));
    return make_hash_by_name(name, initial);
}

// ---- BLAKE2 constructor ------------------------------------------------------------------

const Blake2Variant kBlake2bVariant = {"blake2b", "Blake2b", 64, 64, 64, 16, 16, ~uint64_t(0)};
// The values follow the field order of Blake2Variant: default and largest digest, largest key,
// salt, person, node offset limit. BLAKE2s stores the node offset in 48 bits, hence 2^48 - 1,
// while the BLAKE2b limit is the whole 64-bit range.
const Blake2Variant kBlake2sVariant = {"blake2s", "Blake2s", 32, 32, 32, 8, 8, (uint64_t(1) << 48) - 1};

namespace {

// __index__ then signed 64 bits.
CallResult<int64_t> index_i64(VirtualMachine& vm, ObjectHeader* o) {
    // `i` holds the converted integer alive while its value is read on the next line.
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    return int_to_i64(vm, int_value(i.get()));
}

// __index__ then unsigned 64 bits; negative: "Cannot convert negative int".
CallResult<uint64_t> index_u64(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    const BigInt& v = int_value(i.get());
    if (v.is_negative()) return new_value_error(vm, "Cannot convert negative int");
    uint64_t out;
    // Only a value above 2^64 - 1 gets here, since negatives were refused above with a ValueError.
    if (!v.get_u64(out)) return new_overflow_error(vm, "Python int too large to convert to type 'u64'");
    return out;
}

// Holds the converted arguments. An empty optional means "not given", which keeps an explicit 0
// apart from the default. `leaf_size` and `node_offset` stay Python objects because they are
// converted later, between the range checks.
struct Blake2Args {
    ByteArg data, key, salt, person, string;
    std::optional<int64_t> digest_size, fanout, depth, node_depth, inner_size;
    OwnedRef leaf_size, node_offset;
    bool last_node = false;
};

}  // namespace

// Works in three stages: bind and convert, check ranges in a fixed order, then fill the engine
// parameters. The order decides which error a call with several bad arguments gets, so moving a
// check changes visible behaviour.
CallResult<Blake2Built> blake2_from_call(VirtualMachine& vm, FuncArgs& args,
                                         const CallDescription& d, const Blake2Variant& v) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef data = b.pos_or_kw("data");
    OwnedRef o_digest = b.keyword_only("digest_size");
    OwnedRef o_key = b.keyword_only("key");
    OwnedRef o_salt = b.keyword_only("salt");
    OwnedRef o_person = b.keyword_only("person");
    OwnedRef o_fanout = b.keyword_only("fanout");
    OwnedRef o_depth = b.keyword_only("depth");
    OwnedRef o_leaf = b.keyword_only("leaf_size");
    OwnedRef o_offset = b.keyword_only("node_offset");
    OwnedRef o_node_depth = b.keyword_only("node_depth");
    OwnedRef o_inner = b.keyword_only("inner_size");
    OwnedRef o_last = b.keyword_only("last_node");
    OwnedRef o_ufs = b.keyword_only("usedforsecurity");
    OwnedRef o_string = b.keyword_only("string");
    Blake2Args a;
    if (!b.failed()) {
        if (data) DZ_CHECK(a.data.fill(vm, data.get()));
        if (o_digest) DZ_TRY_ASSIGN(a.digest_size, index_i64(vm, o_digest.get()));
        if (o_key) DZ_CHECK(a.key.fill(vm, o_key.get()));
        if (o_salt) DZ_CHECK(a.salt.fill(vm, o_salt.get()));
        if (o_person) DZ_CHECK(a.person.fill(vm, o_person.get()));
        if (o_fanout) DZ_TRY_ASSIGN(a.fanout, index_i64(vm, o_fanout.get()));
        if (o_depth) DZ_TRY_ASSIGN(a.depth, index_i64(vm, o_depth.get()));
        // Only moved, not converted: an error from their `__index__` must come after the
        // digest_size, salt, person, fanout and depth checks.
        a.leaf_size = std::move(o_leaf);
        a.node_offset = std::move(o_offset);
        if (o_node_depth) DZ_TRY_ASSIGN(a.node_depth, index_i64(vm, o_node_depth.get()));
        if (o_inner) DZ_TRY_ASSIGN(a.inner_size, index_i64(vm, o_inner.get()));
        if (o_last) DZ_TRY_ASSIGN(a.last_node, arg_to_bool(vm, o_last.get()));
        if (o_ufs) DZ_CHECK(arg_to_bool(vm, o_ufs.get()));
        if (o_string) DZ_CHECK(a.string.fill(vm, o_string.get()));
    }
    DZ_CHECK(b.finish());

    DZ_TRY(ByteArg * initial, resolve_data_or_string(vm, a.data, a.string));
    int64_t digest_size = a.digest_size.value_or(v.default_digest);
    // The comparison is done in signed 64 bits, so negative and huge values are refused before the
    // value is narrowed to a byte.
    if (digest_size < 1 || digest_size > int64_t(v.max_digest))
        return new_value_error(vm, fmt::format("digest_size for {} must be between 1 and {} bytes, here it is {}",
                                               v.label, v.max_digest, digest_size));
    if (a.salt.bytes().size() > v.salt_size)
        return new_value_error(vm, fmt::format("maximum salt length is {} bytes", v.salt_size));
    if (a.person.bytes().size() > v.person_size)
        return new_value_error(vm, fmt::format("maximum person length is {} bytes", v.person_size));
    int64_t fanout = a.fanout.value_or(1);
    if (fanout < 0 || fanout > 255) return new_value_error(vm, "fanout must be between 0 and 255");
    int64_t depth = a.depth.value_or(1);
    if (depth < 1 || depth > 255) return new_value_error(vm, "depth must be between 1 and 255");
    uint64_t leaf = 0;
    if (a.leaf_size) {
        DZ_TRY_ASSIGN(leaf, index_u64(vm, a.leaf_size.get()));
        // The engine field is 32 bits wide, so 4294967295 is the largest leaf size accepted. Being
        // too large is an OverflowError here, unlike the ValueError of the small fields.
        if (leaf >= (uint64_t(1) << 32)) return new_overflow_error(vm, "leaf_size is too large");
    }
    uint64_t offset = 0;
    if (a.node_offset) {
        DZ_TRY_ASSIGN(offset, index_u64(vm, a.node_offset.get()));
        // For BLAKE2b the limit is the largest uint64_t, so this test cannot fire and an oversized
        // integer is stopped in index_u64. For BLAKE2s it refuses 2^48 and above.
        if (offset > v.max_node_offset) return new_overflow_error(vm, "node_offset is too large");
    }
    int64_t node_depth = a.node_depth.value_or(0);
    if (node_depth < 0 || node_depth > 255)
        return new_value_error(vm, "node_depth must be between 0 and 255");
    int64_t inner = a.inner_size.value_or(0);
    if (inner < 0 || inner > int64_t(v.max_digest))
        return new_value_error(vm, fmt::format("inner_size must be between 0 and is {}", v.max_digest));
    // The key length is tested last, so any other bad parameter is reported ahead of it.
    if (a.key.bytes().size() > v.max_key)
        return new_value_error(vm, fmt::format("maximum key length is {} bytes", v.max_key));

    // The slices borrow from the ByteArgs in `a`, so `a` has to stay alive until the engine has
    // built its state.
    auto slice = [](const ByteArg& x) {
        return ByteSlice(reinterpret_cast<const uint8_t*>(x.bytes().data()), x.bytes().size());
    };
    StateBox box(new LockedDigestState);
    // Generic because the two parameter structs are different types with the same field names. The
    // narrowing casts lose nothing: the checks above keep the byte fields within 0 to 255 and
    // `leaf` below 2^32.
    auto fill = [&](auto& p) {
        p.digest_size = uint8_t(digest_size);
        p.key = slice(a.key);
        p.salt = slice(a.salt);
        p.person = slice(a.person);
        p.fanout = uint8_t(fanout);
        p.depth = uint8_t(depth);
        p.leaf_size = uint32_t(leaf);
        p.node_offset = offset;
        p.node_depth = uint8_t(node_depth);
        p.inner_size = uint8_t(inner);
        p.last_node = a.last_node;
    };
    // The variant is recognised by address, not by content. Callers must pass one of the two
    // global constants; a copy of kBlake2bVariant would take the BLAKE2s branch.
    if (&v == &kBlake2bVariant) {
        Blake2bParams p;
        fill(p);
        box->state = blake2b_state_from_params(p);
    } else {
        Blake2sParams p;
        fill(p);
        box->state = blake2s_state_from_params(p);
    }
    // Initial data is fed after the parameters are set, through the same locked path as update(),
    // so a large input is hashed detached.
    if (initial) locked_state_update(*box, initial->bytes());
    return Blake2Built{std::move(box), uint32_t(digest_size)};
}

void import_hashlib_quietly(VirtualMachine& vm) {
    ObjResult r = import_module_str(vm, "_hashlib");
    // The error is taken out and released on the spot, so a failed import does not make the
    // importing module fail.
    if (r.is_err()) OwnedRef dropped = r.take_err().take();
}

}  // namespace dz
