// The classes `cell` and `PyCapsule`.
#include "runtime/call/cell.h"

#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

// Gives `cell` its constructor, repr, comparison, cell_contents property and garbage collection
// hooks, and gives PyCapsule its repr. A cell's contents are one owned pointer guarded by the
// cell's own mutex, with null meaning empty. The methods fetch their own reference through
// cell_get and work on it after the mutex is released, so no Python code runs under the lock. The
// registrations at the end attach these functions to the classes.
void cell_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* c = payload_unchecked<PyCell>(obj);
    // The collector does not wait for a cell that is in use; if the lock is taken, the contents
    // are not visited this time.
    if (c->lock.try_lock()) {
        if (c->contents) visit(c->contents, ctx);
        c->lock.unlock();
    }
}

void cell_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* c = payload_unchecked<PyCell>(obj);
    MutexGuard g(c->lock);
    // The cell's reference moves into `out` without a decref, so nothing is released under the
    // lock. Setting the field to null keeps the destructor from releasing it again.
    if (c->contents) out.push_back(c->contents);
    c->contents = nullptr;
}

OwnedRef alloc_cell(ObjectHeader* cls, OwnedRef contents) {
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_instance(PyCell(contents.release()), OwnedRef::borrow(cls), std::move(dict));
    // Tracking comes last, so the collector meets only a cell whose payload and dict are in place.
    gc_track(obj.get());
    return obj;
}

ObjResult cell_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("cell");
    ArgBinder b(vm, args, d, 0, 1);
    // cell() gives null and so an empty cell, while cell(None) gives a full one holding None.
    OwnedRef contents = b.optional();
    DZ_CHECK(b.finish());
    return alloc_cell(cls, std::move(contents));
}

ObjResult cell_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyCell* c = payload_of<PyCell>(self);
    if (!c) return new_downcast_type_error(vm, vm.ctx->cell_type, self);
    // Holding a reference keeps the value alive while its type name and address are formatted,
    // even if another thread replaces the contents.
    OwnedRef v = cell_get(c);
    auto addr = reinterpret_cast<uintptr_t>(self);
    if (!v) return new_str(fmt::format("<cell at {:#x}: empty>", addr));
    std::string name = type_slot_name(v->type_obj());
    // The limit counts bytes. If byte 80 continues a two-byte character that starts at 79, the cut
    // moves back to 79 and the whole character is dropped.
    if (name.size() > 80) {
        size_t cut = 80;
        // Never split a character: back up to the start of one.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return new_str(fmt::format("<cell at {:#x}: {} object at {:#x}>", addr, name,
                               reinterpret_cast<uintptr_t>(v.get())));
}

ObjResult cell_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    PyCell* ca = payload_of<PyCell>(a);
    PyCell* cb = payload_of<PyCell>(b);
    if (!ca || !cb) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    OwnedRef va = cell_get(ca);
    OwnedRef vb = cell_get(cb);
    // The two mutexes were taken one after the other and are free again by now, so comparing a
    // cell with itself cannot deadlock, and the comparison may run Python code.
    if (va && vb) return object_rich_compare(vm, va.get(), vb.get(), op);
    // Empty cells order before full ones; two empty cells are equal.
    int x = va ? 1 : 0, y = vb ? 1 : 0;
    bool r = false;
    // For an empty cell against a full one x is 0 and y is 1, so Less, LessOrEqual and NotEqual
    // hold.
    switch (op) {
        case PyComparisonOp::Less: r = x < y; break;
        case PyComparisonOp::LessOrEqual: r = x <= y; break;
        case PyComparisonOp::Equal: r = x == y; break;
        case PyComparisonOp::NotEqual: r = x != y; break;
        case PyComparisonOp::Greater: r = x > y; break;
        case PyComparisonOp::GreaterOrEqual: r = x >= y; break;
    }
    return OwnedRef::borrow(r ? vm.ctx->true_value : vm.ctx->false_value);
}

ObjResult cell_contents_get(VirtualMachine& vm, ObjectHeader* self) {
    PyCell* c = payload_of<PyCell>(self);
    if (!c) return new_downcast_type_error(vm, vm.ctx->cell_type, self);
    OwnedRef v = cell_get(c);
    if (!v) return new_value_error(vm, "Cell is empty");
    return v;
}

VoidResult cell_contents_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    PyCell* c = payload_of<PyCell>(self);
    if (!c) return new_downcast_type_error(vm, vm.ctx->cell_type, self);
    // borrow takes a new reference for the cell and leaves the caller's alone. A null value is
    // accepted and empties the cell.
    cell_set(c, OwnedRef::borrow(value));
    return VoidResult();
}

void fill_cell_slots(TypeSlotRecord& r) {
    r.tp_new = &cell_new;
    r.tp_repr = &cell_repr;
    r.tp_richcompare = &cell_richcompare;
}

void add_cell_properties(ObjectHeader* cls) {
    add_property(cls, "cell_contents", &cell_contents_get, &cell_contents_set);
}

ObjResult capsule_repr(VirtualMachine&, ObjectHeader*) { return new_str("<capsule object>"); }

void fill_capsule_slots(TypeSlotRecord& r) { r.tp_repr = &capsule_repr; }

}  // namespace

// Both hooks are needed for cycles through cells, such as a recursive inner function whose closure
// holds the cell that holds the function.
DZ_DEFINE_PAYLOAD(PyCell, &cell_traverse, &cell_clear);

OwnedRef new_cell(OwnedRef contents) { return alloc_cell(global_context().cell_type, std::move(contents)); }

DZ_REGISTER_CLASS_SLOTS(cell_type, fill_cell_slots);
DZ_REGISTER_CLASS_FINISHER(cell_type, add_cell_properties);
DZ_REGISTER_CLASS_SLOTS(PyCapsule_type, fill_capsule_slots);

}  // namespace dz
