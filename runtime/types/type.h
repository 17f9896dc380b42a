// Class objects: the PyType payload, the slot record and the type flags.
//
// Every class, native or defined in Python, is an object whose payload is a
// PyType. A class's native operations sit in its TypeSlotRecord; entries of a
// live class change while other threads call them (slot update, slot
// inheritance), so they are read and written with atomic loads and stores
// (slot_get / slot_set), never plainly.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"
#include "runtime/types/attr_map.h"

namespace dz {

struct FuncArgs;   // argument record of native calls
struct PyBuffer;   // buffer view
struct PyMethodDef;
struct HeapTypeExtra;
struct CoreContext;

// Comparison operators; the same numbers serve rich comparison, the compare
// opcode and the slot table.
enum class PyComparisonOp : uint8_t {
    Less = 0,
    LessOrEqual = 1,
    Equal = 2,
    NotEqual = 3,
    Greater = 4,
    GreaterOrEqual = 5,
};

// ---- TypeFlags ----------------------------------------------------------------
namespace tpflags {
constexpr uint64_t INLINE_VALUES = 0x4;
constexpr uint64_t MANAGED_WEAKREF = 0x8;
constexpr uint64_t MANAGED_DICT = 0x10;
constexpr uint64_t SEQUENCE = 0x20;
constexpr uint64_t MAPPING = 0x40;
constexpr uint64_t DISALLOW_INSTANTIATION = 0x80;
constexpr uint64_t IMMUTABLETYPE = 0x100;
constexpr uint64_t HEAPTYPE = 0x200;
constexpr uint64_t BASETYPE = 0x400;
constexpr uint64_t METHOD_DESCRIPTOR = 0x20000;
constexpr uint64_t MATCH_SELF = 0x400000;
constexpr uint64_t HAS_DICT = uint64_t(1) << 40;
constexpr uint64_t HAS_WEAKREF = uint64_t(1) << 41;
}  // namespace tpflags

// ---- slot function types --------------------------------------------------------
using UnaryFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* a);
using BinaryFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
using TernaryFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                  ObjectHeader* c);
using InquiryFunc = CallResult<bool> (*)(VirtualMachine& vm, ObjectHeader* a);
using LenFunc = CallResult<int64_t> (*)(VirtualMachine& vm, ObjectHeader* a);
using SsizeArgFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* a, int64_t i);
// value null: delete
using SsizeObjArgProc = VoidResult (*)(VirtualMachine& vm, ObjectHeader* a, int64_t i,
                                       ObjectHeader* value);
using ObjObjProc = CallResult<bool> (*)(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
using ObjObjArgProc = VoidResult (*)(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* key,
                                     ObjectHeader* value);
using HashFunc = CallResult<int64_t> (*)(VirtualMachine& vm, ObjectHeader* a);
using RichCmpFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                  PyComparisonOp op);
// name is an interned str
using GetAttroFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name);
using SetAttroFunc = VoidResult (*)(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* name,
                                    ObjectHeader* value);
using CallFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* callable, FuncArgs& args);
// args[0..nargs) positional, then one value per name of kwnames (a tuple or null)
using VectorcallFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* callable,
                                     ObjectHeader* const* args, size_t nargs,
                                     ObjectHeader* kwnames);
// Returns null (no exception) when the iterator is exhausted.
using IterNextFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* it);
using DescrGetFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* descr, ObjectHeader* obj,
                                   ObjectHeader* cls);
using DescrSetFunc = VoidResult (*)(VirtualMachine& vm, ObjectHeader* descr, ObjectHeader* obj,
                                    ObjectHeader* value);
using InitFunc = VoidResult (*)(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args);
using NewFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
using DelFunc = VoidResult (*)(VirtualMachine& vm, ObjectHeader* self);
using DelNeededFunc = bool (*)(ObjectHeader* self);
using GetBufferFunc = VoidResult (*)(VirtualMachine& vm, ObjectHeader* obj, PyBuffer* view,
                                     int flags);
using AllocFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* cls);
using OpaqueFunc = void (*)();

struct SequenceSlots {
    LenFunc sq_length;
    BinaryFunc sq_concat;
    SsizeArgFunc sq_repeat;
    SsizeArgFunc sq_item;
    SsizeObjArgProc sq_ass_item;
    ObjObjProc sq_contains;
    BinaryFunc sq_inplace_concat;
    SsizeArgFunc sq_inplace_repeat;
};

struct MappingSlots {
    LenFunc mp_length;
    BinaryFunc mp_subscript;
    ObjObjArgProc mp_ass_subscript;
};

struct NumberSlots {
    // left forms
    BinaryFunc nb_add, nb_subtract, nb_multiply, nb_remainder, nb_divmod;
    TernaryFunc nb_power;
    UnaryFunc nb_negative, nb_positive, nb_absolute;
    InquiryFunc nb_bool;
    UnaryFunc nb_invert;
    BinaryFunc nb_lshift, nb_rshift, nb_and, nb_xor, nb_or;
    UnaryFunc nb_int, nb_float;
    // right forms
    BinaryFunc nb_add_right, nb_subtract_right, nb_multiply_right, nb_remainder_right,
        nb_divmod_right;
    TernaryFunc nb_power_right;
    BinaryFunc nb_lshift_right, nb_rshift_right, nb_and_right, nb_xor_right, nb_or_right;
    // in-place forms
    BinaryFunc nb_inplace_add, nb_inplace_subtract, nb_inplace_multiply, nb_inplace_remainder;
    TernaryFunc nb_inplace_power;
    BinaryFunc nb_inplace_lshift, nb_inplace_rshift, nb_inplace_and, nb_inplace_xor,
        nb_inplace_or;
    // division, index, matrix multiplication
    BinaryFunc nb_floor_divide, nb_true_divide, nb_floor_divide_right, nb_true_divide_right,
        nb_inplace_floor_divide, nb_inplace_true_divide;
    UnaryFunc nb_index;
    BinaryFunc nb_matrix_multiply, nb_matrix_multiply_right, nb_inplace_matrix_multiply;
};

// Bytes of the object header on the 32-bit target. `basic_size` counts the
// payload only; the sizes a program sees (`__basicsize__`, `object.__sizeof__`)
// add this header, as they would on the target.
inline constexpr uint32_t kTargetObjectHeaderSize = 28;

// The class's native description and operations.
struct TypeSlotRecord {
    const char* name = nullptr;  // "module.Class" for native classes, or a plain name
    const PyMethodDef* methods = nullptr;
    uint32_t method_count = 0;
    SequenceSlots as_sequence{};
    uint64_t flags = 0;
    const char* doc = nullptr;
    uint32_t basic_size = 0;
    uint32_t item_size = 0;
    NumberSlots as_number{};
    MappingSlots as_mapping{};
    HashFunc tp_hash = nullptr;
    CallFunc tp_call = nullptr;
    VectorcallFunc tp_vectorcall = nullptr;
    UnaryFunc tp_str = nullptr;
    UnaryFunc tp_repr = nullptr;
    GetAttroFunc tp_getattro = nullptr;
    SetAttroFunc tp_setattro = nullptr;
    GetBufferFunc bf_getbuffer = nullptr;
    RichCmpFunc tp_richcompare = nullptr;
    UnaryFunc tp_iter = nullptr;
    IterNextFunc tp_iternext = nullptr;
    DescrGetFunc tp_descr_get = nullptr;
    DescrSetFunc tp_descr_set = nullptr;
    InitFunc tp_init = nullptr;
    AllocFunc tp_alloc = nullptr;
    NewFunc tp_new = nullptr;
    DelFunc tp_del = nullptr;
    DelNeededFunc tp_del_needed = nullptr;
    uint32_t member_count = 0;
    uint8_t has_releasebuffer = 0;         // the class has a buffer-release operation
    uint8_t releasebuffer_is_python = 0;   // ... and it is Python-level __release_buffer__
};

// Atomic access to one slot entry of a live class.
template <class F>
inline F slot_get(const F& field) {
    return std::atomic_ref<F>(const_cast<F&>(field)).load(std::memory_order_acquire);
}
template <class F>
inline void slot_set(F& field, F value) {
    std::atomic_ref<F>(field).store(value, std::memory_order_release);
}

// Attributes of a native class that are made on first lookup. Its name map
// holds every such name from the start, in the place the attribute takes,
// with a marker for a value: a method-table entry (the entry's address
// with bit 0 set) or a slot wrapper (the index of its LazySlotRow shifted
// left by two, bits 0 and 1 set). The first reader makes the object and
// publishes it under the class's attribute lock; every reader after that,
// and the losers of a race, get the published one. Markers never leave the
// class: they are not references and are never counted or visited.
// (attr_value_is_lazy, attr_map.h, tells a marker from a value.)
// A slot wrapper not made yet: its table row and the slot entry the class
// had when the wrapper was due.
struct LazySlotRow {
    OpaqueFunc entry;
    uint16_t row;
};

// The payload of a class object.
struct PyType {
    static const ObjectVTable vtable;

    // Attribute storage: the map form (native classes) or a dict (heap
    // classes built while an interpreter is current).
    uint32_t attrs_tag = 0;  // 0 map, 1 dict
    // The per-thread free list objects of exactly this class are parked on
    // (register_free_list), or -1: set once, before any object is parked.
    std::atomic<int8_t> free_list_slot{-1};
    mutable RwLock attrs_lock;
    AttrMap attrs_map;
    OwnedRef attrs_dict;

    TypeSlotRecord slots;

    mutable RwLock bases_lock;
    OwnedRef bases;  // tuple of classes
    // The classes whose subclass lists hold this class (owned, guarded by
    // bases_lock). The class leaves those lists through this record rather
    // than through `bases`: when a dead cycle is cleared the bases tuple may
    // already be emptied, and a class left behind in a shared class's list
    // would be read after it is freed.
    std::vector<ObjectHeader*> registered_with;

    mutable RwLock mro_lock;
    // The class itself first. Entries equal to the class hold no reference;
    // every other entry is owned. mro_generation counts installations.
    std::vector<ObjectHeader*> mro;
    uint32_t mro_generation = 0;

    // Direct subclasses, not counted: a class removes itself from its bases'
    // lists before it is freed, so a reader holding the list lock sees only
    // live or dying entries; it takes a reference with try_incref, which
    // fails for a dying one.
    mutable RwLock subclasses_lock;
    std::vector<ObjectHeader*> subclasses;

    std::atomic<uint64_t> collection_flags{0};  // bits 0x20 sequence, 0x40 mapping
    ObjectHeader* base = nullptr;               // owned; __base__, null for object
    HeapTypeExtra* heap = nullptr;              // null for native classes
    std::atomic<uint32_t> version_tag{0};       // 0: no tag, bypasses the attribute cache
    // Captured entries of the slot wrappers not made yet (see LazySlotRow);
    // owned, set once by add_slot_wrappers.
    LazySlotRow* lazy_slot_rows = nullptr;

    ~PyType();

    uint64_t flags() const {
        return std::atomic_ref<const uint64_t>(slots.flags).load(std::memory_order_relaxed);
    }
    bool has_flag(uint64_t f) const { return (flags() & f) != 0; }
    bool is_heap() const { return heap != nullptr; }
};

// The base read as `__bases__` assignment on another thread may replace it:
// an acquire load (the displaced base stays alive until every thread has
// passed a safe point, so what is read may be used for the current step).
inline ObjectHeader* type_base_of(PyType* t) {
    return std::atomic_ref<ObjectHeader*>(t->base).load(std::memory_order_acquire);
}

// Functions the bytecode specialiser caches per heap class (__init__ and
// __getitem__), valid while the class keeps the version tag they were cached
// under. Published references: lock-free readers may see them, so they carry
// the deferred-free bit.
struct SpecializationCache {
    std::atomic<ObjectHeader*> init{nullptr};
    std::atomic<uint32_t> init_version{0};
    std::atomic<ObjectHeader*> getitem{nullptr};
    std::atomic<uint32_t> getitem_version{0};
    // The most attributes an instance dict of the class has been seen to
    // hold (capped): a new instance dict makes room for that many at once.
    std::atomic<uint8_t> instance_attrs{0};
};

// The record every heap class owns.
struct HeapTypeExtra {
    bool has_interp = false;  // created while an interpreter was current
    uint64_t interp_id = 0;
    mutable RawMutex name_lock;
    OwnedRef name;  // str
    mutable RawMutex qualname_lock;
    OwnedRef qualname;  // str
    OwnedRef extra1, extra2;
    void* native = nullptr;
    OwnedRef slots;  // tuple of the sorted __slots__ names, or null
    SpecializationCache spec;
    ~HeapTypeExtra();
    OwnedRef name_clone() const;
    OwnedRef qualname_clone() const;
};

// The class payload of a class object (which must be one).
inline PyType* type_payload(ObjectHeader* cls) { return payload_unchecked<PyType>(cls); }
inline PyType* type_of(ObjectHeader* obj) { return type_payload(obj->type_obj()); }

// Own attribute of a class, no MRO walk; a new reference or null.
OwnedRef type_own_attr_get(ObjectHeader* cls, ObjectHeader* interned_name);
bool type_own_attr_contains(ObjectHeader* cls, ObjectHeader* interned_name);
// __name__ without the module.
std::string type_short_name(ObjectHeader* cls);
// The full declared name (heap class: __name__).
std::string type_slot_name(ObjectHeader* cls);
// Splits "a.b.C" at the last '.'; false when there is none.
bool split_qualified_name(std::string_view text, std::string_view& prefix,
                          std::string_view& suffix);

}  // namespace dz

namespace dz {

// Whether an object is a class (its payload is a PyType).
inline bool is_type(ObjectHeader* o) { return has_payload<PyType>(o); }

// Static slot specifications copied into a record by native class builders.
struct SequenceSlotSpec {
    SequenceSlots s{};
};
struct MappingSlotSpec {
    MappingSlots m{};
};
struct NumberSlotSpec {
    BinaryFunc add, subtract, multiply, remainder, divmod;
    TernaryFunc power;
    UnaryFunc negative, positive, absolute;
    InquiryFunc boolean;
    UnaryFunc invert;
    BinaryFunc lshift, rshift, and_, xor_, or_;
    UnaryFunc int_, float_;
    BinaryFunc inplace_add, inplace_subtract, inplace_multiply, inplace_remainder;
    TernaryFunc inplace_power;
    BinaryFunc inplace_lshift, inplace_rshift, inplace_and, inplace_xor, inplace_or;
    BinaryFunc floor_divide, true_divide, inplace_floor_divide, inplace_true_divide;
    UnaryFunc index;
    BinaryFunc matrix_multiply, inplace_matrix_multiply;
};
void copy_slot_group(SequenceSlots& dst, const SequenceSlotSpec& spec);
void merge_slot_group3(MappingSlots& dst, const MappingSlotSpec& spec);
// Every entry (empty ones included); two-operand entries fill both forms.
void slots_init_from_spec(NumberSlots& dst, const NumberSlotSpec& spec);
// Only the non-empty entries.
void slots_override_from_spec(NumberSlots& dst, const NumberSlotSpec& spec);

// Builds a native class: `base` null only for object. The result is not yet
// ready: finish_type_init completes it.
OwnedRef new_static_class(OwnedRef base, AttrMap attrs, const TypeSlotRecord& record,
                          ObjectHeader* metaclass);

// Stores a class attribute: withdraws the version tags of the class and its
// subclasses, then stores (both inside the type lock). `name` interned.
void type_set_attr(ObjectHeader* cls, ObjectHeader* name, OwnedRef value);
// Removes a class attribute (inside the type lock, after the withdrawal);
// returns the old value or null.
OwnedRef type_dict_remove(ObjectHeader* cls, ObjectHeader* name);
// Stores without touching the version tags (the caller holds the type lock
// and has withdrawn them).
void type_attr_store(ObjectHeader* cls, ObjectHeader* name, OwnedRef value);
// Stores a run of attributes of a class that keeps a name map, in order and
// in one section (one withdrawal of the tags): (interned name, value) pairs
// whose value is an owned reference, taken, or a marker (see LazySlotRow).
// With `keep_present` a name already there keeps its value.
void type_store_attr_run(ObjectHeader* cls, const std::pair<ObjectHeader*, ObjectHeader*>* items,
                         size_t n, bool keep_present);
// Snapshot of the own attributes as (name, value) pairs in table order.
std::vector<std::pair<OwnedRef, OwnedRef>> type_own_attrs_snapshot(ObjectHeader* cls);

// The bases tuple (new reference), the base (borrowed, stable while the class
// lives), the MRO (new references), the MRO length.
OwnedRef type_bases(ObjectHeader* cls);
std::vector<OwnedRef> type_mro_vec(ObjectHeader* cls);
// Live direct subclasses (new references), in list order.
std::vector<OwnedRef> type_live_subclasses(ObjectHeader* cls);
// Adds / removes `sub` in the subclass list of `base`.
void type_add_subclass(ObjectHeader* base, ObjectHeader* sub);
void type_remove_subclass(ObjectHeader* base, ObjectHeader* sub);

// Whether `b` is on the MRO of `a` (a class with an empty MRO contains
// only itself and its base chain).
bool type_is_subtype(ObjectHeader* a, ObjectHeader* b);

// Identity of the interpreter current on this thread (0 and false: none).
bool current_interp_id(uint64_t& id);

}  // namespace dz

namespace dz {
// Publishes `fn` (or null) into a slot of the specialisation cache; the
// displaced reference is released once no type-lock section is open.
void spec_cache_set_init(SpecializationCache& cache, OwnedRef fn);
void spec_cache_set_getitem(SpecializationCache& cache, OwnedRef fn);
// The specialiser's store: publishes `fn` with `version` only when `cls`
// still has version tag `tag` and `version` is not 0; false otherwise.
bool spec_cache_store_init(ObjectHeader* cls, uint32_t tag, OwnedRef fn, uint32_t version);
bool spec_cache_store_getitem(ObjectHeader* cls, uint32_t tag, OwnedRef fn, uint32_t version);
// Withdraws both cached functions (part of a class's tag withdrawal).
void spec_cache_withdraw(SpecializationCache& cache);
}  // namespace dz
