/*
 * Holds the table of special methods, an index from interned names to its rows, and the code that
 * exposes a class's native slots as wrapper attributes. add_slot_wrappers scans the table for
 * entries the class has. It then stores either compact markers, which new_lazy_slot_wrapper can
 * later turn into objects, or finished wrappers. Names are compared by address throughout, so
 * callers must pass interned strings. The name array and the index are built once on first use and
 * not changed afterwards.
 */
#include "runtime/types/slot_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/slot_setup.h"

namespace dz {

namespace {
void wrapper_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* w = payload_unchecked<PyWrapper>(obj);
    if (w->typ) visit(w->typ, ctx);
}
// Hands the wrapper's reference to its class over to `out` instead of dropping it here; the null
// keeps it from being given up twice.
void wrapper_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* w = payload_unchecked<PyWrapper>(obj);
    if (w->typ) out.push_back(w->typ);
    w->typ = nullptr;
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyWrapper, &wrapper_traverse, &wrapper_clear);

// The byte offset lets generic code reach any field through slot_field_get. It is stored in 16
// bits, so the record must stay below 64 KiB.
#define DZ_SLOTDEF(name, field, slot, kind, variant, doc) \
    {name, doc, slot, kind, SlotFuncKind::variant, static_cast<uint16_t>(offsetof(TypeSlotRecord, field))},
// Row order matters: compare_op_method_name names rows by number, and the index keeps row numbers
// in a uint8_t, which limits the table to 256 rows.
const SlotDef kSlotDefs[kSlotDefCount] = {
#include "runtime/types/slot_defs.def"
};

// Parallel to kSlotDefs: entry i is the interned name of row i.
ObjectHeader* const* slotdef_names() {
    static ObjectHeader* names[kSlotDefCount] = {};
    static OnceFlag once;
    once.call_once([] {
        for (size_t i = 0; i < kSlotDefCount; ++i) names[i] = intern_str(kSlotDefs[i].name);
    });
    return names;
}

ObjectHeader* slotdef_name(size_t row) {
    static ObjectHeader* const* const names = slotdef_names();
    return names[row];
}

namespace {
// Rows by name: open addressing on the name's address, built once. Each
// distinct name also has an ordinal, its place among the names sorted by
// their text, so that a set of names can be kept as bits and walked in
// that order.
struct RowsByName {
    static constexpr size_t kSize = 256;  // a power of two above twice the names
    ObjectHeader* names[kSize] = {};
    SlotRowsOfName rows[kSize] = {};
    uint8_t ordinal[kSize] = {};
    size_t distinct = 0;
    size_t slot_of_ordinal[kSlotNameCount] = {};
    // Drops the low address bits, which alignment leaves with little variety. Address 0x1230
    // becomes 0x123, and the mask makes that 0x23, slot 35.
    static size_t start(ObjectHeader* name) { return (reinterpret_cast<uintptr_t>(name) >> 4) & (kSize - 1); }
    RowsByName() {
        ObjectHeader* const* all = slotdef_names();
        for (size_t row = 0; row < kSlotDefCount; ++row) {
            size_t i = start(all[row]);
            while (names[i] && names[i] != all[row]) i = (i + 1) & (kSize - 1);
            names[i] = all[row];
            SlotRowsOfName& r = rows[i];
            // SlotRowsOfName has room for two rows, so a third would write past its array. Rows
            // are added in ascending order.
            if (r.count == 2) fatal_fault("slot name with more than two rows");
            r.rows[r.count++] = uint8_t(row);
        }
        size_t order[kSize];
        for (size_t i = 0; i < kSize; ++i)
            if (names[i]) order[distinct++] = i;
        // Must precede the loop that fills slot_of_ordinal, which has just kSlotNameCount places.
        // The limit also leaves most of the 256 slots free, so a probe for an unknown name meets
        // an empty one and ends.
        if (distinct > kSlotNameCount) fatal_fault("more slot names than kSlotNameCount");
        // Sorting by text gives the same ordinals in each run, which addresses would not.
        std::sort(order, order + distinct, [&](size_t a, size_t b) {
            return as_wtf8(names[a]) < as_wtf8(names[b]);
        });
        for (size_t k = 0; k < distinct; ++k) {
            ordinal[order[k]] = uint8_t(k);
            slot_of_ordinal[k] = order[k];
        }
    }
};
}  // namespace

namespace {
const RowsByName& rows_by_name() {
    static const RowsByName table;
    return table;
}
}  // namespace

// Probes from the slot the address hashes to. An empty slot proves the name is absent, and the
// result then has count 0.
SlotRowsOfName slotdef_rows_of(ObjectHeader* name) {
    const RowsByName& table = rows_by_name();
    for (size_t i = RowsByName::start(name);; i = (i + 1) & (RowsByName::kSize - 1)) {
        if (table.names[i] == name) return table.rows[i];
        if (!table.names[i]) return {};
    }
}

int slotdef_name_ordinal(ObjectHeader* name) {
    const RowsByName& table = rows_by_name();
    for (size_t i = RowsByName::start(name);; i = (i + 1) & (RowsByName::kSize - 1)) {
        if (table.names[i] == name) return table.ordinal[i];
        if (!table.names[i]) return -1;
    }
}

// The ordinal is not checked; it must come from slotdef_name_ordinal or lie below the number of
// distinct names.
ObjectHeader* slotdef_name_of_ordinal(size_t ordinal) {
    const RowsByName& table = rows_by_name();
    return table.names[table.slot_of_ordinal[ordinal]];
}

SlotRowsOfName slotdef_rows_of_ordinal(size_t ordinal) {
    const RowsByName& table = rows_by_name();
    return table.rows[table.slot_of_ordinal[ordinal]];
}

void slot_func_debug(const SlotFunc& f, std::string& out) {
    static const char* const kNames[] = {
        "Init", "Hash", "Str", "Repr", "Iter", "IterNext", "Call", "Del", "GetAttro", "SetAttro",
        "DelAttro", "RichCompare", "DescrGet", "DescrSet", "DescrDel", "SeqLength", "SeqConcat",
        "SeqRepeat", "SeqItem", "SeqSetItem", "SeqDelItem", "SeqContains", "MapLength",
        "MapSubscript", "MapSetSubscript", "MapDelSubscript", "NumBoolean", "NumUnary",
        "NumBinary", "NumBinaryRight", "NumTernary", "NumTernaryRight", "GetBuffer",
        "ReleaseBuffer"};
    static const char* const kOps[] = {"Less", "LessOrEqual", "Equal", "NotEqual", "Greater",
                                       "GreaterOrEqual"};
    auto k = static_cast<size_t>(f.kind);
    out += "SlotFunc::";
    // kNames must follow the order of SlotFuncKind. The output looks like SlotFunc::Init(...),
    // SlotFunc::RichCompare(..., Less) or, with no parentheses, SlotFunc::ReleaseBuffer.
    out += k < 34 ? kNames[k] : "?";
    if (f.kind == SlotFuncKind::ReleaseBuffer) return;
    if (f.kind == SlotFuncKind::RichCompare) {
        out += "(..., ";
        out += kOps[static_cast<size_t>(f.op) % 6];
        out += ")";
        return;
    }
    out += "(...)";
}

// Doubles as a mark: add_slot_wrappers compares tp_hash with this address to tell that a class is
// unhashable.
CallResult<int64_t> hash_not_implemented(VirtualMachine& vm, ObjectHeader* obj) {
    return new_type_error(vm, fmt::format("unhashable type: '{}'", type_slot_name(obj->type_obj())));
}

ObjectHeader* compare_op_method_name(PyComparisonOp op) {
    // Indexed by operator, so Equal, number 2, gives row 15. Moving these rows in slot_defs.def
    // means changing the numbers here.
    static const size_t kRows[6] = {17, 18, 15, 16, 19, 20};  // __lt__ __le__ __eq__ __ne__ __gt__ __ge__
    return slotdef_name(kRows[static_cast<size_t>(op) % 6]);
}

PyWrapper* as_slot_wrapper(ObjectHeader* obj) { return payload_of<PyWrapper>(obj); }

OwnedRef new_slot_wrapper(ObjectHeader* cls, SlotFunc f, ObjectHeader* name, const char* doc) {
    ObjectHeader* wcls = global_context().wrapper_descriptor_type;
    // The reference held by the wrapper's `typ` field, which wrapper_clear gives up.
    incref(cls);
    OwnedRef w = alloc_instance(PyWrapper(f, cls, name, doc), OwnedRef::borrow(wcls));
    // A wrapper is left untracked when neither its own type nor `cls` is a heap type.
    if (type_payload(wcls)->is_heap() || type_payload(cls)->is_heap()) gc_track(w.get());
    return w;
}

// Uses the entry captured in the row, not the present slot value, so a late wrapper calls what an
// eager one would have called.
OwnedRef new_lazy_slot_wrapper(ObjectHeader* cls, const LazySlotRow& r, ObjectHeader* name) {
    const SlotDef& d = kSlotDefs[r.row];
    SlotFunc f{d.variant, PyComparisonOp::Less, r.entry};
    if (d.variant == SlotFuncKind::RichCompare) f.op = static_cast<PyComparisonOp>(d.kind);
    return new_slot_wrapper(cls, f, name, d.doc);
}

namespace {
// The wrapper of row `i`, whose entry is `f`, due for `cls`.
struct DueWrapper {
    size_t row;
    SlotFunc f;
};

// Native classes with a name map get markers: the wrappers are made on
// first lookup (most are never looked up). The rows' entries are captured
// now, as an eager wrapper would hold them.
bool add_slot_wrapper_markers(ObjectHeader* cls, PyType* t, const DueWrapper* due, size_t n,
                              ObjectHeader* none) {
    if (t->is_heap() || t->attrs_tag != 0 || t->lazy_slot_rows) return false;
    // At least one element, so the pointer is set even when no row is due.
    auto* rows = new LazySlotRow[n ? n : 1];
    std::vector<std::pair<ObjectHeader*, ObjectHeader*>> items;
    items.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        ObjectHeader* name = slotdef_name(due[k].row);
        if (due[k].f.kind == SlotFuncKind::None) {  // __hash__ = None
            incref(none);
            items.emplace_back(name, none);
            continue;
        }
        rows[k] = LazySlotRow{due[k].f.entry, static_cast<uint16_t>(due[k].row)};
        // Packs the index above two set low bits, which an aligned object pointer never has: k = 5
        // gives 20 | 3 = 23. The index is that of `due`, so rows[k] stays unused for a None entry.
        items.emplace_back(name, reinterpret_cast<ObjectHeader*>((uintptr_t(k) << 2) | 3));
    }
    // Stored before the attributes, because a marker means nothing without the array it indexes.
    t->lazy_slot_rows = rows;
    type_store_attr_run(cls, items.data(), items.size(), true);
    return true;
}
}  // namespace

void add_slot_wrappers(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    ObjectHeader* none = global_context().none_value;
    // The rows due, in row order; __hash__ = None for an unhashable class
    // has the kind None.
    DueWrapper due[kSlotDefCount];
    // Each row adds at most one entry, so `due` cannot overflow.
    size_t n = 0;
    for (size_t i = 0; i < kSlotDefCount; ++i) {
        const SlotDef& d = kSlotDefs[i];
        if (d.variant == SlotFuncKind::None) continue;  // __new__, __getattr__
        if (d.slot == 59 &&
            slot_get(t->slots.tp_hash) == static_cast<HashFunc>(&hash_not_implemented)) {
            due[n++] = DueWrapper{i, SlotFunc{SlotFuncKind::None, PyComparisonOp::Less, nullptr}};
            continue;
        }
        SlotFunc f{d.variant, PyComparisonOp::Less, nullptr};
        // Slot 2 has no function pointer to test; either flag makes the row due, and its entry
        // stays null.
        if (d.slot == 2) {
            if (!t->slots.has_releasebuffer && !t->slots.releasebuffer_is_python) continue;
        } else {
            f.entry = slot_field_get(t->slots, d.offset);
            if (!f.entry) continue;
            // In comparison rows `kind` carries the operator, as the six of them share one slot
            // field.
            if (d.variant == SlotFuncKind::RichCompare) f.op = static_cast<PyComparisonOp>(d.kind);
        }
        due[n++] = DueWrapper{i, f};
    }
    if (add_slot_wrapper_markers(cls, t, due, n, none)) return;
    for (size_t k = 0; k < n; ++k) {
        size_t i = due[k].row;
        const SlotDef& d = kSlotDefs[i];
        if (due[k].f.kind == SlotFuncKind::None) {
            ObjectHeader* name = slotdef_name(i);
            if (!type_own_attr_contains(cls, name)) type_set_attr(cls, name, OwnedRef::borrow(none));
            continue;
        }
        ObjectHeader* name = slotdef_name(i);
        // An attribute the class already has wins. When two rows share a name, the first one due
        // supplies the wrapper and the second finds the name taken.
        if (type_own_attr_contains(cls, name)) continue;
        type_set_attr(cls, name, new_slot_wrapper(cls, due[k].f, name, d.doc));
    }
}


}  // namespace dz
