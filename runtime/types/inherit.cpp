/*
 * Fills the native slot record of a class from other classes and keeps it in step when a special
 * method changes. A native class passes once through finish_type_init, which wraps the class's own
 * entries as attributes and then calls inherit_slots for each direct base. For a later change,
 * inherit_slot recomputes one slot from the MRO, and update_subclass_slots carries the change down
 * the subclass tree by way of update_one_slot. The first path fills empty fields and leaves set
 * ones alone; the second overwrites what is there.
 */
#include "runtime/types/inherit.h"

#include <array>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/slot_update.h"
#include "runtime/types/type_services.h"

namespace dz {

// Built on first use, so no static initialisation order matters. Its hooks can be null, which is
// why finish_type_init tests each one before calling it.
TypeServices& type_services() {
    static TypeServices s;
    return s;
}

namespace {
// Slot ids that inherit_slots copies as plain entries (left or single field).
constexpr bool plain_inherited_id(unsigned id) {
    // Ids 2, 50, 60 and 65 are left out because the functions below give them branches of their
    // own. An id found in neither place, such as 47, is not inherited here.
    return (id >= 3 && id <= 46 && id != 2) || id == 75 || id == 76 || id == 1 || id == 53 ||
           id == 54 || id == 55 || id == 58 || id == 59 || id == 62 || id == 63 || id == 66 ||
           id == 67 || id == 69 || id == 70;
}
bool plain_inherited(uint8_t id) {
    static constexpr auto kTable = [] {
        std::array<bool, 256> t{};
        for (unsigned i = 0; i < 256; ++i) t[i] = plain_inherited_id(i);
        return t;
    }();
    // The table has 256 entries, so no uint8_t can index past its end.
    return kTable[id];
}
}  // namespace

// Fields that are already set stay as they are, so when the bases are taken in order the first one
// with an entry wins.
void inherit_slots(ObjectHeader* cls, ObjectHeader* base) {
    TypeSlotRecord& r = type_payload(cls)->slots;
    const TypeSlotRecord& b = type_payload(base)->slots;
    for (const SlotDef& d : kSlotDefs) {
        if (d.kind == kSubKindRight) continue;  // right forms are never copied here
        uint8_t id = d.slot;
        if (id == 2) {
            if (!r.has_releasebuffer && slot_get(b.has_releasebuffer))
                slot_set(r.has_releasebuffer, uint8_t(1));
            if (!r.releasebuffer_is_python && slot_get(b.releasebuffer_is_python))
                slot_set(r.releasebuffer_is_python, uint8_t(1));
            continue;
        }
        if (id == 50) {
            if (!slot_get(r.tp_call)) slot_set(r.tp_call, slot_get(b.tp_call));
            // A vectorcall entry is taken only from a base that has tp_call too.
            if (!slot_get(r.tp_vectorcall) && slot_get(b.tp_call) && slot_get(b.tp_vectorcall))
                slot_set(r.tp_vectorcall, slot_get(b.tp_vectorcall));
            continue;
        }
        if (id == 60) {
            InitFunc bi = slot_get(b.tp_init);
            if (slot_get(r.tp_init) || !bi) continue;
            ObjectHeader* bb = type_base_of(type_payload(base));
            // An init that `base` merely shares with its own base is not copied: f over f leaves
            // the field empty, g over f copies g.
            if (!bb || slot_get(type_payload(bb)->slots.tp_init) != bi) slot_set(r.tp_init, bi);
            continue;
        }
        if (id == 65 || !plain_inherited(id)) continue;
        if (!slot_field_get(r, d.offset)) {
            if (OpaqueFunc f = slot_field_get(b, d.offset)) slot_field_set(r, d.offset, f);
        }
    }
}

// Takes the nearest entry after the class itself and stores it even when it is null, so an entry
// whose source has gone is cleared. The MRO lock is held throughout because the walk uses the raw
// pointers in t->mro.
void inherit_slot(ObjectHeader* cls, uint8_t id) {
    PyType* t = type_payload(cls);
    TypeSlotRecord& r = t->slots;
    ReadGuard g(t->mro_lock);
    if (t->mro.empty()) fatal_fault("inherit_slot: class without an MRO");
    auto tail = [&](auto&& fn) {
        // Entry 0 is skipped as the class itself; a callback returning true ends the walk.
        for (size_t i = 1; i < t->mro.size(); ++i)
            if (fn(type_payload(t->mro[i])->slots)) return;
    };
    switch (id) {
        case 2: {
            uint8_t a = 0, b = 0;
            tail([&](const TypeSlotRecord& s) {
                a |= slot_get(s.has_releasebuffer);
                b |= slot_get(s.releasebuffer_is_python);
                // Never stops early: the flags are the OR over all the later classes.
                return false;
            });
            slot_set(r.has_releasebuffer, uint8_t(a ? 1 : 0));
            slot_set(r.releasebuffer_is_python, uint8_t(b ? 1 : 0));
            return;
        }
        case 50: {
            CallFunc c = nullptr;
            VectorcallFunc v = nullptr;
            tail([&](const TypeSlotRecord& s) {
                if (!c) c = slot_get(s.tp_call);
                if (!v && slot_get(s.tp_call)) v = slot_get(s.tp_vectorcall);
                return c && v;
            });
            slot_set(r.tp_call, c);
            slot_set(r.tp_vectorcall, v);
            return;
        }
        case 65: {
            NewFunc n = nullptr;
            tail([&](const TypeSlotRecord& s) { return (n = slot_get(s.tp_new)) != nullptr; });
            slot_set(r.tp_new, n);
            return;
        }
        default:
            break;
    }
    // Id 60 is let through here, without the comparison inherit_slots makes. Other unlisted ids
    // leave the record untouched.
    if (id != 60 && !plain_inherited(id)) return;
    // Every row of the id (left forms and single fields).
    for (const SlotDef& d : kSlotDefs) {
        if (d.slot != id || d.kind == kSubKindRight || !slotdef_is_entry(d)) continue;
        OpaqueFunc f = nullptr;
        tail([&](const TypeSlotRecord& s) { return (f = slot_field_get(s, d.offset)) != nullptr; });
        slot_field_set(r, d.offset, f);
    }
}

void update_subclass_slots(ObjectHeader* cls, ObjectHeader* name) {
    // Iterative walk: a subclass that defines `name` itself is skipped with
    // its whole subtree.
    std::vector<OwnedRef> work = type_live_subclasses(cls);
    while (!work.empty()) {
        OwnedRef sub = std::move(work.back());
        work.pop_back();
        if (type_own_attr_contains(sub.get(), name)) continue;
        SlotRowsOfName rows = slotdef_rows_of(name);
        // Runs before the subclasses of `sub` are queued, so they inherit from refreshed slots. A
        // name without rows has count 0 and updates nothing.
        for (uint8_t k = 0; k < rows.count; ++k) update_one_slot(sub.get(), rows.rows[k]);
        std::vector<OwnedRef> more = type_live_subclasses(sub.get());
        for (size_t i = more.size(); i-- > 0;) work.push_back(std::move(more[i]));
    }
}

void finish_type_init(ObjectHeader* cls, const char* module) {
    CoreContext& ctx = global_context();
    PyType* t = type_payload(cls);
    TypeServices& svc = type_services();
    ObjectHeader* k_module = ctx.names.__module__;
    if (module) {
        OwnedRef cur = type_own_attr_get(cls, k_module);
        // A getset descriptor under __module__ is kept; any other value is replaced by the given
        // name.
        if (!cur || cur->type_obj() != ctx.getset_descriptor_type)
            type_set_attr(cls, k_module, new_str(module));
    }
    NewFunc own_new = slot_get(t->slots.tp_new);
    ObjectHeader* object_cls = ctx.object_type;
    // A class whose tp_new equals object's gets no __new__ of its own; object itself does.
    if (own_new && svc.new_tp_new_method &&
        (cls == object_cls || own_new != slot_get(type_payload(object_cls)->slots.tp_new))) {
        if (OwnedRef f = svc.new_tp_new_method(cls)) type_set_attr(cls, ctx.names.__new__, std::move(f));
    }
    // Must come before the inheriting loop: at this point the record holds the class's own
    // entries, and afterwards inherited ones would be wrapped as if the class defined them.
    add_slot_wrappers(cls);
    if (OwnedRef bases = type_bases(cls)) {
        size_t n = tuple_len(bases.get());
        for (size_t i = 0; i < n; ++i) inherit_slots(cls, tuple_item(bases.get(), i));
    }
    if (t->slots.methods && t->slots.method_count && svc.add_method_table) svc.add_method_table(cls);
}

}  // namespace dz
