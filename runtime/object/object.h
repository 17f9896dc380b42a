// The object header, reference counting, payload typing and the owned handle.
//
// Every Python value is one heap block: [SlotCells] [InstanceExtra] [WeakListHead] [GcLinks]
// ObjectHeader payload. A reference to an object is always the address of its
// header. There is no global interpreter lock, so the count word changes only
// by atomic read-modify-write; objects that other threads may still read
// without a count (published to lock-free caches) carry the deferred-free bit
// and their memory goes through the deferred-free list (dealloc.cpp).
//
// Count word (ObjectRefCount):
//   bits 0-27  count of owned references (a new object starts at 1)
//   bit 28     immortal: increments and decrements never touch the word
//   bit 29     interned str
//   bit 30     deferred free
//   bit 31     poison: never set; an increment that meets it aborts
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/support/fault.h"

namespace dz {

struct ObjectHeader;
struct PyType;
struct VirtualMachine;

namespace refbits {
constexpr uint32_t kCountMask = 0x0FFFFFFF;
constexpr uint32_t kImmortal = 1u << 28;
constexpr uint32_t kInterned = 1u << 29;
constexpr uint32_t kDeferredFree = 1u << 30;
constexpr uint32_t kPoison = 1u << 31;
}  // namespace refbits

// 128-bit identifier of a native payload type; every downcast compares all
// four words. Derived at compile time from the payload's record name.
struct TypeId128 {
    uint32_t w[4];
    constexpr bool operator==(const TypeId128&) const = default;
};

constexpr TypeId128 make_type_id(const char* name) {
    // Two independent 64-bit FNV-1a variants over the name.
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (const char* p = name; *p; ++p) {
        a = (a ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull;
        b = (b ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    return TypeId128{{static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32),
                      static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32)}};
}

using VisitFn = void (*)(ObjectHeader* child, void* ctx);

// One record per native payload type.
struct ObjectVTable {
    // Run when the count reaches zero: the deallocation sequence for this
    // payload type (dealloc.h).
    void (*drop_dealloc)(ObjectHeader* obj);
    // Appends "[PyObject <record name and fields>]".
    void (*debug)(ObjectHeader* obj, std::string& out);
    TypeId128 id;
    // Calls visit once per object reference the payload holds (null: none).
    void (*traverse)(ObjectHeader* obj, VisitFn visit, void* ctx);
    // Moves every reference the payload holds into `out` (owned), leaving the
    // payload without references (null: none).
    void (*clear)(ObjectHeader* obj, std::vector<ObjectHeader*>& out);
    // Runs the payload's own destructor (not part of the published record:
    // the generic sequence needs it to drop the payload before freeing).
    void (*destroy_payload)(ObjectHeader* obj);
    // Payload size and alignment, for block layout.
    uint32_t payload_size;
    uint32_t payload_align;
    const char* record_name;
};

// Header of every heap object. The collector's list links and pass scratch
// live in a GcLinks record right in front of the header, present only in
// objects that can be tracked (block_layout decides: a payload with a
// traverse entry, an instance prefix, weak references or a heap class);
// untracked kinds (int, float, str, bytes ...) carry no links at all.
struct alignas(8) ObjectHeader {
    std::atomic<uint32_t> refcount;
    std::atomic<uint8_t> gc_flags;  // bit 0 tracked, bit 1 finalised, bit 2 stack-borrowed, bit 7 collector mark
    uint8_t gc_generation;          // 0..2, 3 permanent, 0xFE no links (never tracked), 0xFF untracked
    uint16_t gc_stamp;
    const ObjectVTable* vtable;
    std::atomic<ObjectHeader*> cls;  // owned reference to the class object

    // The class is read without a count and, after __class__ assignment, may
    // be one another thread has just made. Readers rely on address-dependency
    // ordering: everything they then read of the class lies at an address
    // computed from the loaded pointer, which the processors this builds for
    // (x86, ARM) order after the load, so the load itself needs no barrier.
    // ThreadSanitizer does not model dependency ordering; its builds load
    // with acquire, which pairs with the assignment's release.
#if defined(__SANITIZE_THREAD__)
    static constexpr std::memory_order kClassLoadOrder = std::memory_order_acquire;
#else
    static constexpr std::memory_order kClassLoadOrder = std::memory_order_relaxed;
#endif
    [[gnu::always_inline]] ObjectHeader* type_obj() const { return cls.load(kClassLoadOrder); }
};

// The collector's per-object record of a trackable object: the generation
// list links and the word a pass counts in. Only the collector touches it.
struct GcLinks {
    ObjectHeader* prev;
    ObjectHeader* next;
    uint32_t scratch;
    // Generation 0 only: the slot of the thread young list the object is
    // linked into, 0 when it is on the shared generation-0 list. (It fills
    // the padding the three fields leave, so the record keeps its size.)
    uint32_t young;
};
// Bytes the links take in front of the header (a multiple of 8, so the
// header keeps its alignment).
constexpr uint32_t kGcLinksSpace = (sizeof(GcLinks) + 7) & ~uint32_t(7);
[[gnu::always_inline]] inline GcLinks* gc_links(ObjectHeader* obj) {
    return reinterpret_cast<GcLinks*>(reinterpret_cast<char*>(obj) - sizeof(GcLinks));
}

constexpr uint8_t kGcTracked = 1;
constexpr uint8_t kGcFinalized = 2;
// A namespace value (a function) that the cached global reads push onto the
// value stack borrowed, without a count: when its count reaches zero,
// rescue_stack_borrowed first gives every such entry of a running frame its
// own reference, and the object is dropped only if none exists.
constexpr uint8_t kGcStackBorrowed = 4;
constexpr uint8_t kGcUntracked = 0xFF;
// Generation byte of an object made without links: gc_track leaves it alone.
constexpr uint8_t kGcNoLinks = 0xFE;

// Payloads start right after the header (the header size is a multiple of 8,
// and no payload needs more than 8-byte alignment).
static_assert(sizeof(ObjectHeader) % 8 == 0);

template <class T>
inline T* payload_unchecked(ObjectHeader* obj) {
    static_assert(alignof(T) <= 8);
    return reinterpret_cast<T*>(reinterpret_cast<char*>(obj) + sizeof(ObjectHeader));
}
template <class T>
inline const T* payload_unchecked(const ObjectHeader* obj) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(obj) + sizeof(ObjectHeader));
}
inline ObjectHeader* header_of_payload(void* payload) {
    return reinterpret_cast<ObjectHeader*>(static_cast<char*>(payload) - sizeof(ObjectHeader));
}

// ---- counting ----------------------------------------------------------------

void incref_slow(ObjectHeader* obj, uint32_t old);
void dealloc_object(ObjectHeader* obj);
// Defined with the frames (vm/eval/frame.cpp): true when the object, whose
// count just reached zero, is still named by borrowed value-stack entries
// (they now count) or cannot be checked, so it must not be dropped.
bool rescue_stack_borrowed(ObjectHeader* obj);

// The count helpers are forced inline: inside the large run-loop function the
// compiler otherwise makes them calls. Their rare paths stay out of line.
[[gnu::always_inline]] inline void incref(ObjectHeader* obj) {
    if (obj->refcount.load(std::memory_order_relaxed) & refbits::kImmortal) return;
    uint32_t old = obj->refcount.fetch_add(1, std::memory_order_relaxed);
    // Catches, after the fact, a count of 0 (object being dropped, taken up
    // again), a saturated count, and the poison bit.
    if (((old & 0x8FFFFFFFu) + 0xF0000001u) <= 0xF0000001u) incref_slow(obj, old);
}

[[gnu::always_inline]] inline void decref(ObjectHeader* obj) {
    if (obj->refcount.load(std::memory_order_relaxed) & refbits::kImmortal) return;
    // acq_rel: every earlier use of the object happens before the
    // deallocation that the last decrement runs.
    uint32_t old = obj->refcount.fetch_sub(1, std::memory_order_acq_rel);
    if ((old & refbits::kCountMask) == 1) dealloc_object(obj);
}

[[gnu::always_inline]] inline void xincref(ObjectHeader* obj) {
    if (obj) incref(obj);
}
[[gnu::always_inline]] inline void xdecref(ObjectHeader* obj) {
    if (obj) decref(obj);
}

// For readers that found the object through a pointer that does not count.
bool try_incref(ObjectHeader* obj);
ObjectHeader* make_immortal(ObjectHeader* obj);
void mark_deferred_free(ObjectHeader* obj);

inline bool is_immortal(const ObjectHeader* obj) {
    return obj->refcount.load(std::memory_order_relaxed) & refbits::kImmortal;
}
inline uint32_t ref_count(const ObjectHeader* obj) {
    return obj->refcount.load(std::memory_order_relaxed) & refbits::kCountMask;
}

// ---- handles -----------------------------------------------------------------

// A borrowed reference: valid while some owner keeps the object. Plain
// pointers are used for borrowed references throughout.
using BorrowedRef = ObjectHeader*;

// An owned reference: counts one reference, released when dropped. Move-only;
// clone() takes another reference explicitly. Null means absent.
class OwnedRef {
public:
    constexpr OwnedRef() noexcept : p_(nullptr) {}
    constexpr OwnedRef(std::nullptr_t) noexcept : p_(nullptr) {}
    [[gnu::always_inline]] OwnedRef(OwnedRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    [[gnu::always_inline]] OwnedRef& operator=(OwnedRef&& o) noexcept {
        if (this != &o) {
            ObjectHeader* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            if (old) decref(old);
        }
        return *this;
    }
    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;
    [[gnu::always_inline]] ~OwnedRef() {
        if (p_) decref(p_);
    }

    // Takes over a reference the caller owns.
    static OwnedRef adopt(ObjectHeader* p) noexcept { return OwnedRef(p, 0); }
    // Takes a new reference to a borrowed object.
    [[gnu::always_inline]] static OwnedRef borrow(ObjectHeader* p) noexcept {
        if (p) incref(p);
        return OwnedRef(p, 0);
    }
    OwnedRef clone() const noexcept { return borrow(p_); }

    ObjectHeader* get() const noexcept { return p_; }
    ObjectHeader* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Gives the reference up to the caller.
    [[nodiscard]] ObjectHeader* release() noexcept {
        ObjectHeader* p = p_;
        p_ = nullptr;
        return p;
    }
    [[gnu::always_inline]] void reset() noexcept {
        if (ObjectHeader* p = release()) decref(p);
    }
    bool operator==(const OwnedRef& o) const noexcept { return p_ == o.p_; }

private:
    OwnedRef(ObjectHeader* p, int) noexcept : p_(p) {}
    ObjectHeader* p_;
};

// Releases every reference of a vector of owned raw pointers.
void drop_object_vec(std::vector<ObjectHeader*>& v);

// ---- payload typing ----------------------------------------------------------

// Each payload record T declares:
//   static const ObjectVTable vtable;   (defined with DZ_DEFINE_PAYLOAD)
template <class T>
inline bool has_payload(const ObjectHeader* obj) {
    const ObjectVTable* v = obj->vtable;
    return v == &T::vtable || v->id == T::vtable.id;
}

// Typed view of the payload when the object carries payload type T, else null.
template <class T>
inline T* payload_of(ObjectHeader* obj) {
    return has_payload<T>(obj) ? payload_unchecked<T>(obj) : nullptr;
}

namespace detail {
template <class T>
void destroy_payload(ObjectHeader* obj) {
    payload_unchecked<T>(obj)->~T();
}
void generic_drop_dealloc(ObjectHeader* obj);
void default_debug(ObjectHeader* obj, std::string& out);
}  // namespace detail

// Defines T::vtable for payload record T. `traverse` and `clear` may be null.
#define DZ_DEFINE_PAYLOAD(T, traverse_fn, clear_fn)                                       \
    const ::dz::ObjectVTable T::vtable = {                                                \
        &::dz::detail::generic_drop_dealloc, &::dz::detail::default_debug,                \
        ::dz::make_type_id(#T),              traverse_fn,                                 \
        clear_fn,                            &::dz::detail::destroy_payload<T>,           \
        sizeof(T),                           alignof(T),                                  \
        #T}

// The payload of objects that carry no native state (instances of plain
// Python classes, the singletons).
struct PyNoPayload {
    static const ObjectVTable vtable;
};

}  // namespace dz
