// The special-method table, slot wrappers and slot-field access by table row.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/types/type.h"

namespace dz {

// The native slot kinds a slot wrapper can expose (tag order is fixed).
enum class SlotFuncKind : uint8_t {
    Init, Hash, Str, Repr, Iter, IterNext, Call, Del, GetAttro, SetAttro, DelAttro,
    RichCompare, DescrGet, DescrSet, DescrDel, SeqLength, SeqConcat, SeqRepeat, SeqItem,
    SeqSetItem, SeqDelItem, SeqContains, MapLength, MapSubscript, MapSetSubscript,
    MapDelSubscript, NumBoolean, NumUnary, NumBinary, NumBinaryRight, NumTernary,
    NumTernaryRight, GetBuffer, ReleaseBuffer,
    None = 255,  // rows without a wrapper (__new__, __getattr__)
};

// A native slot seen as a value. `entry` holds the slot's function pointer
// (cast back by the kind); ReleaseBuffer carries none.
struct SlotFunc {
    SlotFuncKind kind;
    PyComparisonOp op;  // RichCompare only
    OpaqueFunc entry;
};
// "SlotFunc::Init(...)", "SlotFunc::RichCompare(..., <op>)", "SlotFunc::ReleaseBuffer".
void slot_func_debug(const SlotFunc& f, std::string& out);

// Payload of a slot wrapper (class wrapper_descriptor).
struct PyWrapper {
    static const ObjectVTable vtable;
    SlotFunc wrapped;
    ObjectHeader* typ = nullptr;   // owned
    ObjectHeader* name = nullptr;  // interned dunder name (immortal)
    const char* doc = nullptr;
    PyWrapper(SlotFunc f, ObjectHeader* t, ObjectHeader* n, const char* d)
        : wrapped(f), typ(t), name(n), doc(d) {}
    PyWrapper(PyWrapper&& o) noexcept : wrapped(o.wrapped), typ(o.typ), name(o.name), doc(o.doc) {
        o.typ = nullptr;
    }
    ~PyWrapper() { xdecref(typ); }
};

constexpr uint8_t kSubKindLeft = 6;
constexpr uint8_t kSubKindRight = 7;
constexpr uint8_t kSubKindDelete = 8;
constexpr uint8_t kSubKindNone = 255;

// One row of the special-method table.
struct SlotDef {
    const char* name;
    const char* doc;
    uint8_t slot;     // SlotId
    uint8_t kind;     // sub-kind
    SlotFuncKind variant;
    uint16_t offset;  // of the row's field in TypeSlotRecord
};
constexpr size_t kSlotDefCount = 87;
extern const SlotDef kSlotDefs[kSlotDefCount];

// The interned name of a row (interned on first use).
ObjectHeader* slotdef_name(size_t row);
// The interned names of all rows, in row order (for scans by name).
ObjectHeader* const* slotdef_names();
// The rows named `name` (an interned str), in row order: no name has
// more than two.
struct SlotRowsOfName {
    uint8_t count = 0;
    uint8_t rows[2] = {};
};
SlotRowsOfName slotdef_rows_of(ObjectHeader* name);

// Atomic access to a slot field by its offset in the record.
inline OpaqueFunc slot_field_get(const TypeSlotRecord& r, uint16_t off) {
    auto* p = reinterpret_cast<OpaqueFunc*>(reinterpret_cast<char*>(const_cast<TypeSlotRecord*>(&r)) + off);
    return std::atomic_ref<OpaqueFunc>(*p).load(std::memory_order_acquire);
}
inline void slot_field_set(TypeSlotRecord& r, uint16_t off, OpaqueFunc f) {
    auto* p = reinterpret_cast<OpaqueFunc*>(reinterpret_cast<char*>(&r) + off);
    std::atomic_ref<OpaqueFunc>(*p).store(f, std::memory_order_release);
}
// Whether a row's field is a function entry (the buffer-release row is a
// pair of flag bytes).
inline bool slotdef_is_entry(const SlotDef& d) { return d.slot != 2; }

// The hash slot of unhashable classes: TypeError "unhashable type: '<name>'".
CallResult<int64_t> hash_not_implemented(VirtualMachine& vm, ObjectHeader* obj);

// The interned dunder of a comparison operator.
ObjectHeader* compare_op_method_name(PyComparisonOp op);

// Adds a wrapper for every row whose slot the class defines itself, unless
// the name is already an own attribute.
void add_slot_wrappers(ObjectHeader* cls);

// A new slot-wrapper object.
OwnedRef new_slot_wrapper(ObjectHeader* cls, SlotFunc f, ObjectHeader* name, const char* doc);
// The slot wrapper a marker of `cls` stands for (see LazySlotRow).
OwnedRef new_lazy_slot_wrapper(ObjectHeader* cls, const LazySlotRow& r, ObjectHeader* name);
// The wrapper payload of `obj` when it is a slot wrapper, else null.
PyWrapper* as_slot_wrapper(ObjectHeader* obj);

}  // namespace dz
