// The _random module: the Random class, a Mersenne Twister generator with
// its own state, the native core of the library's random module.
#include "modules/random/random_module.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "modules/random/mt19937.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

// The payload of Random objects: the generator state under its own lock.
struct PyRandom {
    static const ObjectVTable vtable;
    // Held for draws and for copying the whole state in or out; arguments are converted before it
    // is taken.
    RawMutex lock;
    Mt19937State rng;
};
DZ_DEFINE_PAYLOAD(PyRandom, nullptr, nullptr);

namespace {

ObjectHeader* random_class();

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// The receiver of a method, checked.
CallResult<PyRandom*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (PyRandom* p = payload_of<PyRandom>(self)) return p;
    return new_downcast_type_error(vm, random_class(), self);
}

// 2,496 bytes from the operating system's random source.
void os_random_bytes(void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        ssize_t r = getrandom(p, n, 0);
        // An error or a zero return leaves the loop with n still counting the missing bytes and p
        // standing past the filled ones, so the second source carries on from there.
        if (r <= 0) break;
        p += r;
        n -= static_cast<size_t>(r);
    }
    if (n == 0) return;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0) break;
        p += r;
        n -= static_cast<size_t>(r);
    }
    if (fd >= 0) ::close(fd);
    if (n != 0) fatal_fault("no random source for seeding");
}

// The key words of a non-negative magnitude: 32-bit words, least significant
// first, without zero words at the top; [0] for zero.
std::vector<uint32_t> key_from_magnitude(const BigInt& mag) {
    // Rounds bits up to bytes, then bytes up to words: a 33-bit magnitude gives 5 bytes and 2
    // words. Zero gives no words and takes the early return, as the seeding needs at least one.
    uint64_t bytes = (mag.bit_length() + 7) / 8;
    size_t words = static_cast<size_t>((bytes + 3) / 4);
    if (words == 0) return {0};
    std::vector<unsigned char> raw(words * 4);
    (void)mag.to_bytes(raw.data(), raw.size(), true, false);
    std::vector<uint32_t> key(words);
    for (size_t i = 0; i < words; ++i)
        key[i] = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 |
                 uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24;
    while (key.size() > 1 && key.back() == 0) key.pop_back();
    return key;
}

// Seeds from `n` (null or None: the operating system's random source; an
// int: its absolute value; anything else: the absolute value of its hash).
VoidResult random_seed_from(VirtualMachine& vm, PyRandom* self, ObjectHeader* n) {
    std::vector<uint32_t> key;
    if (!n || n == vm.ctx->none_value) {
        key.resize(Mt19937State::kN);
        os_random_bytes(key.data(), key.size() * sizeof(uint32_t));
        // The words are read as little-endian groups of four bytes.
        for (uint32_t& w : key) {
            unsigned char b[4];
            std::memcpy(b, &w, 4);
            w = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        }
    } else if (has_payload<PyInt>(n)) {
        key = key_from_magnitude(abs(int_value(n)));
    } else {
        DZ_TRY(int64_t h, object_hash(vm, n));
        // Negates in unsigned arithmetic, because the absolute value of the smallest int64_t,
        // 2^63, does not fit the signed type. A hash of -3 gives 3.
        uint64_t mag = h < 0 ? uint64_t(0) - static_cast<uint64_t>(h) : static_cast<uint64_t>(h);
        key = key_from_magnitude(BigInt::from_u64(mag));
    }
    // Seeding works on a local state and only the finished copy is stored under the lock, so a
    // concurrent draw sees the old state or the new one, not a half-seeded mix.
    Mt19937State fresh;
    mt19937_seed_by_array(fresh, key.data(), key.size());
    std::lock_guard<RawMutex> g(self->lock);
    self->rng = fresh;
    return {};
}

ObjResult random_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Drops the constructor arguments, since random_init binds them and does the seeding. If
    // __init__ never runs, the index stays at kNeverSeeded and the first draw seeds with 5489.
    args.clear();
    OwnedRef dict;
    PyType* t = type_payload(cls);
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // Only an object with a dict or of a heap class can be part of a reference cycle; the payload
    // itself holds no object references.
    bool track = dict || t->is_heap();
    OwnedRef obj = alloc_emplace<PyRandom>(OwnedRef::borrow(cls), std::move(dict));
    if (track) gc_track(obj.get());
    return obj;
}

VoidResult random_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyRandom * p, receiver(vm, self));
    ArgBinder b(vm, args, CallDescription("Random"), 0, 1);
    // Without an argument n stays null, so Random() is seeded from the operating system.
    OwnedRef n = b.optional();
    DZ_CHECK(b.finish());
    return random_seed_from(vm, p, n.get());
}

ObjResult random_random(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The counts include self, so random() takes no argument of its own.
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRandom * p, receiver(vm, self.get()));
    uint32_t a, c;
    {
        // One lock covers both draws, so that no other thread's draw falls between the two halves
        // of a result.
        std::lock_guard<RawMutex> g(p->lock);
        a = mt19937_next_u32(p->rng) >> 5;
        c = mt19937_next_u32(p->rng) >> 6;
    }
    // With 27 bits in a and 26 in c, a * 2^26 + c is a 53-bit integer, and dividing by 2^53 brings
    // it into [0, 1). The largest case gives (2^53 - 1) / 2^53, still below 1.
    return new_float((a * 67108864.0 + c) * (1.0 / 9007199254740992.0));
}

ObjResult random_seed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef n = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRandom * p, receiver(vm, self.get()));
    DZ_CHECK(random_seed_from(vm, p, n.get()));
    return none_ref(vm);
}

ObjResult random_getrandbits(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef k_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRandom * p, receiver(vm, self.get()));
    DZ_TRY(OwnedRef k_int, to_index_int(vm, k_obj.get()));
    const BigInt& kv = int_value(k_int.get());
    // The sign is tested before the width, so a huge negative count gives ValueError and not
    // OverflowError.
    if (kv.is_negative()) return new_value_error(vm, "number of bits must be non-negative");
    int32_t k;
    if (!kv.get_i32(k)) return new_overflow_error(vm, "getrandbits: number of bits too large");
    // Returns before any draw, which leaves the generator where it was. It also keeps k = 0 away
    // from the shift below, where shifting a 32-bit value by 32 is undefined.
    if (k == 0) return int_from_i64(0);
    if (k <= 32) {
        uint32_t w;
        {
            std::lock_guard<RawMutex> g(p->lock);
            w = mt19937_next_u32(p->rng);
        }
        // Keeps the high bits of the word: k = 5 shifts right by 27 and leaves a value from 0 to
        // 31.
        return new_int_u32(w >> (32 - k));
    }
    // An int of more bits than any int may hold could not be made.
    if (static_cast<uint64_t>(k) > kMaxBigIntBits) return new_memory_error(vm);
    // Rounds up without overflow, which k + 31 could cause near INT32_MAX. k = 64 gives 2 words
    // and k = 65 gives 3.
    size_t words = static_cast<size_t>((k - 1) / 32 + 1);
    std::vector<unsigned char> raw(words * 4);
    {
        // Holding the lock for all the words makes the result one unbroken run of the generator's
        // stream.
        std::lock_guard<RawMutex> g(p->lock);
        int32_t left = k;
        for (size_t i = 0; i < words; ++i, left -= 32) {
            uint32_t w = mt19937_next_u32(p->rng);
            // Only the last word can have fewer than 32 bits left, and it keeps its high ones: for
            // k = 40 the second word has left = 8 and is shifted right by 24.
            if (left < 32) w >>= 32 - left;
            // Bytes are stored least significant first, so the first word drawn becomes the low
            // end of the integer.
            for (int j = 0; j < 4; ++j) raw[4 * i + j] = static_cast<unsigned char>(w >> (8 * j));
        }
    }
    BigInt out;
    NumStatus st = BigInt::from_bytes(raw.data(), raw.size(), true, false, out);
    if (!st.ok()) return num_status_error(vm, st);
    return int_from_bigint(std::move(out));
}

ObjResult random_getstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRandom * p, receiver(vm, self.get()));
    // The state is copied under the lock and the 625 ints are made from the copy after it is
    // released.
    Mt19937State copy;
    {
        std::lock_guard<RawMutex> g(p->lock);
        copy = p->rng;
    }
    std::vector<OwnedRef> items;
    items.reserve(Mt19937State::kN + 1);
    for (uint32_t w : copy.mt) items.push_back(new_int_u32(w));
    // The index goes last, as item 624, where random_setstate looks for it.
    items.push_back(new_int_u32(copy.index));
    return new_tuple_from_vec(std::move(items));
}

// An unsigned 32-bit value of an int element.
CallResult<uint32_t> state_word(VirtualMachine& vm, ObjectHeader* o) {
    if (!has_payload<PyInt>(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_unsigned_narrow(vm, int_value(o));
}

ObjResult random_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef state = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyRandom * p, receiver(vm, self.get()));
    if (!is_tuple(state.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, state.get());
    if (tuple_len(state.get()) != Mt19937State::kN + 1)
        return new_value_error(vm, "state vector is the wrong size");
    // Items are converted into a local state first, so an error part way, such as a string at item
    // 300, leaves the object's own state as it was.
    Mt19937State fresh;
    DZ_TRY(uint32_t index, state_word(vm, tuple_item(state.get(), Mt19937State::kN)));
    // An index of 624 is valid and makes the next draw regenerate the vector. 625 is refused: it
    // is the never-seeded mark, and the next draw would seed over the words given here.
    if (index > Mt19937State::kN) return new_value_error(vm, "invalid state");
    fresh.index = index;
    for (uint32_t i = 0; i < Mt19937State::kN; ++i) {
        DZ_TRY(uint32_t w, state_word(vm, tuple_item(state.get(), i)));
        fresh.mt[i] = w;
    }
    {
        std::lock_guard<RawMutex> g(p->lock);
        p->rng = fresh;
    }
    return none_ref(vm);
}

const PyMethodDef kRandomMethods[] = {
    {"random", &random_random, methflags::METHOD | methflags::NOARGS,
     "random($self, /)\n--\n\n"},
    {"seed", &random_seed, methflags::METHOD | methflags::FASTCALL,
     "seed($self, n, /)\n--\n\n"},
    {"getrandbits", &random_getrandbits, methflags::METHOD | methflags::O,
     "getrandbits($self, k, /)\n--\n\n"},
    {"getstate", &random_getstate, methflags::METHOD | methflags::NOARGS,
     "getstate($self, /)\n--\n\n"},
    {"setstate", &random_setstate, methflags::METHOD | methflags::O,
     "setstate($self, state, /)\n--\n\n"},
};

ObjectHeader* make_random_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_random.Random";
    rec.doc = "Random() -> create a random number generator with its own internal state.";
    // BASETYPE lets Python classes derive from this one, as the library's random.Random does.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyRandom);
    rec.tp_new = &random_new;
    rec.tp_init = &random_init;
    rec.methods = kRandomMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kRandomMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_random");
    return cls;
}

// Built once per process, shared by every interpreter.
ObjectHeader* random_class() {
    // C++ runs the initialiser of a local static once, even when several threads arrive here
    // together.
    static ObjectHeader* const cls = make_random_class();
    return cls;
}

// Called by the importer once the module is in sys.modules; an error returned here makes it remove
// that entry.
VoidResult random_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    return set_attr(vm, module, intern_str("Random"), random_class());
}

}  // namespace

const PyModuleDef kRandomModuleDef = {
    "_random", nullptr, 0, "Module implements the Mersenne Twister random number generator.",
    nullptr, &random_module_exec};

}  // namespace dz
