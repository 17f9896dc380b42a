// What the hash modules share: the lock-guarded engine state of every hash
// object, the hash object payloads and classes of _hashlib, the BLAKE2
// constructor arguments, and small argument helpers.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/hashing/digest.h"
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "types/bytes/buffer.h"
#include "types/bytes/byte_arg.h"

namespace dz {

// Assigns the value of a CallResult to `lhs`, or returns its error.
#define DZ_TRY_ASSIGN(lhs, expr)                     \
    do {                                             \
        auto dz_assign_ = (expr);                    \
        if (dz_assign_.is_err()) return dz_assign_.take_err(); \
        lhs = dz_assign_.take();                     \
    } while (0)

struct FuncArgs;
struct CallDescription;
class ArgBinder;

// Inputs up to this size are hashed attached; larger ones with the thread
// detached from its interpreter, so a long hash never holds up a stop of
// the world. (The modules' _GIL_MINSIZE.)
inline constexpr size_t kGilMinSize = 2048;

// The box of one hash object: a one-byte mutex and the engine state.
struct alignas(16) LockedDigestState {
    RawMutex lock;
    DigestState state;
};
using StateBox = std::unique_ptr<LockedDigestState>;

// Runs `work` (native only: it must touch no interpreter object) detached
// when `size` is above kGilMinSize, attached otherwise.
void run_engine_work(size_t size, void (*work)(void*), void* arg);
template <class F>
void engine_work(size_t size, F&& f) {
    run_engine_work(size, [](void* p) { (*static_cast<F*>(p))(); }, &f);
}

// Locked update / finalisation / clone of a box.
void locked_state_update(LockedDigestState& box, std::string_view data);
DigestBytes locked_state_finalize(LockedDigestState& box, uint32_t length);
StateBox locked_state_clone(LockedDigestState& box);
// A new box with a fresh state of the named kind (null for an unknown name).
StateBox new_state_box(std::string_view name);
unsigned hash_block_size_by_name(std::string_view name);

// Lower-case hexadecimal text of the bytes as a str.
OwnedRef hex_str(const uint8_t* p, size_t n);
OwnedRef bytes_of(const DigestBytes& d);

// `data` or `string` (both present: the mutual-exclusion TypeError); the
// result points at whichever was given, or null.
CallResult<ByteArg*> resolve_data_or_string(VirtualMachine& vm, ByteArg& data, ByteArg& string);

// The text of a str lower-cased by str.lower (TypeError for a non-str).
CallResult<std::string> lowered_name(VirtualMachine& vm, ObjectHeader* name);

// ---- hash objects (_hashlib.HASH, _hashlib.HASHXOF) ----------------------------------------

struct PyHash {
    static const ObjectVTable vtable;
    std::string name;
    StateBox state;
    uint32_t digest_size = 0;
};
struct PyHashXof {
    static const ObjectVTable vtable;
    std::string name;
    StateBox state;
};

ObjectHeader* hash_class();
ObjectHeader* hash_xof_class();
OwnedRef new_hash_object(std::string name, StateBox state, uint32_t digest_size);
OwnedRef new_hash_xof_object(std::string name, StateBox state);
// A hash object of the engine name with optional initial data (HASHXOF for
// the SHAKE names).
OwnedRef make_hash_by_name(std::string_view name, const ByteArg* data);
// The body of every fixed-algorithm constructor: `data` (positional or
// keyword), keyword-only `usedforsecurity` and `string`.
ObjResult fixed_hash_constructor(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                 std::string_view name);

// ---- BLAKE2 --------------------------------------------------------------------------------

struct Blake2Variant {
    const char* name;
    const char* label;
    uint32_t default_digest, max_digest, max_key, salt_size, person_size;
    uint64_t max_node_offset;
};
extern const Blake2Variant kBlake2bVariant;
extern const Blake2Variant kBlake2sVariant;

struct Blake2Built {
    StateBox state;
    uint32_t digest_size;
};
// Binds and validates a blake2b/blake2s constructor call and builds the
// state (initial data fed).
CallResult<Blake2Built> blake2_from_call(VirtualMachine& vm, FuncArgs& args,
                                         const CallDescription& d, const Blake2Variant& v);

// ---- module definitions ------------------------------------------------------------------

struct PyModuleDef;
extern const PyModuleDef kHashlibModuleDef;
extern const PyModuleDef kBlake2ModuleDef;
extern const PyModuleDef kMd5ModuleDef;
extern const PyModuleDef kSha1ModuleDef;
extern const PyModuleDef kSha256ModuleDef;
extern const PyModuleDef kSha512ModuleDef;
extern const PyModuleDef kSha3ModuleDef;
// The exec step of the per-algorithm modules and _blake2: imports _hashlib
// and drops the outcome.
void import_hashlib_quietly(VirtualMachine& vm);

}  // namespace dz
