// The _blake2 module with its blake2b and blake2s classes, and the thin
// per-algorithm modules _md5, _sha1, _sha256, _sha512 and _sha3, whose
// functions build the same objects as _hashlib's constructors.
#include <fmt/format.h>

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
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"

namespace dz {

// Implements BLAKE2b and BLAKE2s as one set of templates, instantiated per payload struct,
// together with method tables that expose fixed-name hash constructors. Calling a class runs
// blake2_new, where blake2_from_call parses the arguments and builds a state that is moved into a
// fresh object's payload. The methods recover that payload with receiver and then work on its
// boxed state through the locked_state helpers. Class objects are built on first use, and
// blake2_module_exec publishes them on the module.
struct PyBlake2b {
    static const ObjectVTable vtable;
    StateBox state;
    uint32_t digest_size = 0;
};
// Repeats the field names of PyBlake2b because the templates below reach state and digest_size
// through either type; a field they use has to exist in both structs.
struct PyBlake2s {
    static const ObjectVTable vtable;
    StateBox state;
    uint32_t digest_size = 0;
};
DZ_DEFINE_PAYLOAD(PyBlake2b, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyBlake2s, nullptr, nullptr);

namespace {

// Declared early to break a cycle: receiver and new_blake2_object need the class, while building
// the class needs the method table whose functions call those two.
template <class P>
ObjectHeader* blake2_class();

// Chooses the parameters at compile time. A payload type other than PyBlake2b lands in the blake2s
// branch, so a further variant would need a branch of its own.
template <class P>
constexpr const Blake2Variant& variant_of() {
    if constexpr (std::is_same_v<P, PyBlake2b>)
        return kBlake2bVariant;
    else
        return kBlake2sVariant;
}

// Gives the payload inside self, or a type error naming the expected class. The pointer aims into
// the object, so callers keep self alive while they use it.
template <class P>
CallResult<P*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (P* p = payload_of<P>(self)) return p;
    return new_downcast_type_error(vm, blake2_class<P>(), self);
}

// Takes over the state, leaving the caller's box empty. The fields are filled before the reference
// is returned, so callers get an object whose state is already in place.
template <class P>
OwnedRef new_blake2_object(StateBox state, uint32_t digest_size) {
    OwnedRef obj = alloc_emplace<P>(OwnedRef::borrow(blake2_class<P>()));
    P* p = payload_unchecked<P>(obj.get());
    p->state = std::move(state);
    p->digest_size = digest_size;
    return obj;
}

// Ignores the type argument, so the result has the class from blake2_class<P>. This entry point
// receives no call description and builds one from the variant's name for argument errors.
template <class P>
ObjResult blake2_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    DZ_TRY(Blake2Built built,
           blake2_from_call(vm, args, CallDescription(variant_of<P>().name), variant_of<P>()));
    return new_blake2_object<P>(std::move(built.state), built.digest_size);
}

template <class P>
ObjResult b2_update(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The two expected arguments are self and data; self arrives as an ordinary leading argument
    // here.
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef data = b.required();
    // Argument errors surface here, before self or data is dereferenced.
    DZ_CHECK(b.finish());
    DZ_TRY(P * p, receiver<P>(vm, self.get()));
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    // The view in `in` has to stay alive until this call returns, since the update reads the bytes
    // straight from it.
    locked_state_update(*p->state, in.bytes());
    return OwnedRef::borrow(vm.ctx->none_value);
}

template <class P>
ObjResult b2_digest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(P * p, receiver<P>(vm, self.get()));
    // The digest length is a property of the object rather than of the algorithm, so it is handed
    // over with the state.
    return bytes_of(locked_state_finalize(*p->state, p->digest_size));
}

template <class P>
ObjResult b2_hexdigest(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(P * p, receiver<P>(vm, self.get()));
    DigestBytes out = locked_state_finalize(*p->state, p->digest_size);
    // Two hexadecimal characters stand for each byte: a digest_size of 20 gives a string of 40.
    return hex_str(out.data(), out.size());
}

template <class P>
ObjResult b2_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(P * p, receiver<P>(vm, self.get()));
    // The clone gets a box of its own, so later updates to the copy and to the original do not
    // mix. The digest size has to be carried along because it is stored beside the state.
    return new_blake2_object<P>(locked_state_clone(*p->state), p->digest_size);
}

template <class P>
ObjResult b2_get_name(VirtualMachine& vm, ObjectHeader* o) {
    // Only the type check matters here; the name depends on P and not on the object.
    DZ_CHECK(receiver<P>(vm, o));
    return new_str(variant_of<P>().name);
}
template <class P>
ObjResult b2_get_digest_size(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(P * p, receiver<P>(vm, o));
    // Reports the size chosen at construction, which can be smaller than the class attribute
    // MAX_DIGEST_SIZE.
    return new_int_u32(p->digest_size);
}
template <class P>
ObjResult b2_get_block_size(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(receiver<P>(vm, o));
    return new_int_u32(hash_block_size_by_name(variant_of<P>().name));
}

// The length of this table is repeated by hand as method_count in make_blake2_class, so adding a
// row means changing that number too.
template <class P>
const PyMethodDef kBlake2Methods[] = {
    {"update", &b2_update<P>, methflags::METHOD | methflags::O, "update($self, data, /)\n--\n\n"},
    {"digest", &b2_digest<P>, methflags::METHOD | methflags::NOARGS, "digest($self, /)\n--\n\n"},
    {"hexdigest", &b2_hexdigest<P>, methflags::METHOD | methflags::NOARGS, "hexdigest($self, /)\n--\n\n"},
    {"copy", &b2_copy<P>, methflags::METHOD | methflags::NOARGS, "copy($self, /)\n--\n\n"},
};

// Builds the type in a fixed order: the slot record first, then properties and constants on the
// created class, and finish_type_init last, once the attributes are in place. It must not call
// blake2_class<P>() itself, because that function's static is still being initialized at this
// point.
template <class P>
ObjectHeader* make_blake2_class() {
    constexpr bool big = std::is_same_v<P, PyBlake2b>;
    const Blake2Variant& v = variant_of<P>();
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = big ? "_blake2.blake2b" : "_blake2.blake2s";
    rec.doc = big ? "Return a new BLAKE2b hash object." : "Return a new BLAKE2s hash object.";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(P);
    rec.tp_new = &blake2_new<P>;
    rec.methods = kBlake2Methods<P>;
    // Has to equal the number of rows in kBlake2Methods.
    rec.method_count = 4;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "block_size", &b2_get_block_size<P>);
    add_property(cls, "digest_size", &b2_get_digest_size<P>);
    add_property(cls, "name", &b2_get_name<P>);
    // These limits come from the same variant record that blake2_from_call receives, so the
    // advertised values and the parser share one source.
    type_set_attr(cls, intern_str("SALT_SIZE"), new_int_u32(v.salt_size));
    type_set_attr(cls, intern_str("PERSON_SIZE"), new_int_u32(v.person_size));
    type_set_attr(cls, intern_str("MAX_KEY_SIZE"), new_int_u32(v.max_key));
    type_set_attr(cls, intern_str("MAX_DIGEST_SIZE"), new_int_u32(v.max_digest));
    finish_type_init(cls, "_blake2");
    return cls;
}

// The function-local static makes the first caller build the class and later callers reuse it; C++
// guarantees a single initialization even when threads race. A stable class pointer is what lets
// new objects and error messages agree on the type.
template <class P>
ObjectHeader* blake2_class() {
    static ObjectHeader* const cls = make_blake2_class<P>();
    return cls;
}

VoidResult blake2_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    import_hashlib_quietly(vm);
    // The sizes are written out as numbers here while the class attributes read the variant
    // records, so a change to one side has to be repeated on the other.
    const std::pair<const char*, uint32_t> constants[] = {
        {"_GIL_MINSIZE", uint32_t(kGilMinSize)},
        {"BLAKE2B_SALT_SIZE", 16},       {"BLAKE2B_PERSON_SIZE", 16},
        {"BLAKE2B_MAX_KEY_SIZE", 64},    {"BLAKE2B_MAX_DIGEST_SIZE", 64},
        {"BLAKE2S_SALT_SIZE", 8},        {"BLAKE2S_PERSON_SIZE", 8},
        {"BLAKE2S_MAX_KEY_SIZE", 32},    {"BLAKE2S_MAX_DIGEST_SIZE", 32},
    };
    // Setup failures end in a fatal fault instead of a Python exception, so the module is not left
    // half filled.
    if (set_attr(vm, module, intern_str("blake2b"), blake2_class<PyBlake2b>()).is_err() ||
        set_attr(vm, module, intern_str("blake2s"), blake2_class<PyBlake2s>()).is_err())
        fatal_fault("_blake2: the module could not be set up");
    // The temporary integer lives until the end of the condition, which covers the set_attr call
    // that uses its raw pointer.
    for (auto [name, value] : constants)
        if (set_attr(vm, module, intern_str(name), new_int_u32(value).get()).is_err())
            fatal_fault("_blake2: the module could not be set up");
    return {};
}

// ---- the per-algorithm modules ----

template <unsigned K>
ObjResult fixed_ctor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // K indexes this array, so its order is tied to the numbers in the tables below: fixed_ctor<3>
    // builds sha256. Inserting a name in the middle would shift the later constructors.
    static constexpr const char* names[] = {"md5",      "sha1",     "sha224",   "sha256",
                                            "sha384",   "sha512",   "sha3_224", "sha3_256",
                                            "sha3_384", "sha3_512", "shake_128", "shake_256"};
    return fixed_hash_constructor(vm, args, d, names[K]);
}

// Sets nothing on the module, since the constructors come from its method table.
VoidResult hash_module_exec(VirtualMachine& vm, ObjectHeader*) {
    import_hashlib_quietly(vm);
    return {};
}

constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

// Joins adjacent string literals, so both arguments must be literals. The size is in bytes: 224
// bits for sha3_224 become "28".
#define DZ_SHA3_DOC(fn, size)                                                                     \
    fn "(args, /)\n--\n\n" fn "([data], *, usedforsecurity=True) -> SHA3 object\n\nReturn a new " \
       "SHA3 hash object with a hashbit length of " size " bytes."
#define DZ_SHAKE_DOC(fn) \
    fn "(args, /)\n--\n\n" fn "([data], *, usedforsecurity=True) -> SHAKE object\n\nReturn a new SHAKE hash object."

const PyMethodDef kMd5Methods[] = {
    {"md5", &fixed_ctor<0>, kFastKw,
     "md5(args, /)\n--\n\nReturn a new MD5 hash object; optionally initialized with a string."},
};
const PyMethodDef kSha1Methods[] = {
    {"sha1", &fixed_ctor<1>, kFastKw,
     "sha1(args, /)\n--\n\nReturn a new SHA1 hash object; optionally initialized with a string."},
};
const PyMethodDef kSha256Methods[] = {
    {"sha224", &fixed_ctor<2>, kFastKw, "sha224(args, /)\n--\n\n"},
    {"sha256", &fixed_ctor<3>, kFastKw, "sha256(args, /)\n--\n\n"},
};
const PyMethodDef kSha512Methods[] = {
    {"sha384", &fixed_ctor<4>, kFastKw, "sha384(args, /)\n--\n\n"},
    {"sha512", &fixed_ctor<5>, kFastKw, "sha512(args, /)\n--\n\n"},
};
const PyMethodDef kSha3Methods[] = {
    {"sha3_224", &fixed_ctor<6>, kFastKw, DZ_SHA3_DOC("sha3_224", "28")},
    {"sha3_256", &fixed_ctor<7>, kFastKw, DZ_SHA3_DOC("sha3_256", "32")},
    {"sha3_384", &fixed_ctor<8>, kFastKw, DZ_SHA3_DOC("sha3_384", "48")},
    {"sha3_512", &fixed_ctor<9>, kFastKw, DZ_SHA3_DOC("sha3_512", "64")},
    {"shake_128", &fixed_ctor<10>, kFastKw, DZ_SHAKE_DOC("shake_128")},
    {"shake_256", &fixed_ctor<11>, kFastKw, DZ_SHAKE_DOC("shake_256")},
};

}  // namespace

// Has no method table; the two classes are added by the exec function instead.
const PyModuleDef kBlake2ModuleDef = {"_blake2", nullptr, 0, "_blake2b provides BLAKE2b for hashlib",
                                      nullptr, &blake2_module_exec};
// The number after the table is its row count, kept by hand in this and the following definitions.
const PyModuleDef kMd5ModuleDef = {"_md5", kMd5Methods, 1, nullptr, nullptr, &hash_module_exec};
const PyModuleDef kSha1ModuleDef = {"_sha1", kSha1Methods, 1, nullptr, nullptr, &hash_module_exec};
const PyModuleDef kSha256ModuleDef = {"_sha256", kSha256Methods, 2, nullptr, nullptr, &hash_module_exec};
const PyModuleDef kSha512ModuleDef = {"_sha512", kSha512Methods, 2, nullptr, nullptr, &hash_module_exec};
const PyModuleDef kSha3ModuleDef = {"_sha3", kSha3Methods, 6, nullptr, nullptr, &hash_module_exec};

}  // namespace dz
