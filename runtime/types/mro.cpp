/*
 * Computes method resolution orders, checks them against instance layout and swaps them into
 * classes. type_mro_compute picks between the C3 merge and a custom mro(); type_install_mro then
 * puts the result in place under the type lock, provided the generation read beforehand still
 * holds. mro_update_hierarchy repeats this down the subclass tree and records each replaced MRO.
 * Its caller ends with mro_undo_all to roll back or mro_undo_release to keep the new state. Stored
 * MROs are raw pointers that own a reference, except for the class's own entry.
 */
#include "runtime/types/mro.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_lock.h"
#include "types/containers/seq_common.h"

namespace dz {

namespace {
std::string join_short_names(const std::vector<ObjectHeader*>& classes) {
    std::string out;
    for (size_t i = 0; i < classes.size(); ++i) {
        if (i) out += ", ";
        out += type_short_name(classes[i]);
    }
    return out;
}

// A class that changes none of these three adds nothing to the instance layout, so type_solid_base
// passes over it.
bool same_layout_size(PyType* a, PyType* b) {
    return a->slots.basic_size == b->slots.basic_size && a->slots.item_size == b->slots.item_size &&
           a->slots.member_count == b->slots.member_count;
}
}  // namespace

// Repeatedly takes the first list head that stands in no list's tail. For bases B and C with MROs
// [B, A, O] and [C, A, O] it takes B, rejects A because A still follows C, takes C, then A and O,
// giving B, C, A, O.
MroMerge mro_merge(ObjectHeader* const* bases, size_t n) {
    MroMerge out;
    // 1. Duplicates.
    if (n <= 16) {
        // Up to 16 bases need at most 120 pointer comparisons, so no hash set is built.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < i; ++j)
                if (bases[i] == bases[j]) {
                    out.error = "duplicate base class " + type_short_name(bases[i]);
                    return out;
                }
    } else {
        std::unordered_set<ObjectHeader*> seen;
        for (size_t i = 0; i < n; ++i)
            if (!seen.insert(bases[i]).second) {
                out.error = "duplicate base class " + type_short_name(bases[i]);
                return out;
            }
    }
    // 2. Copies of the bases' MROs.
    std::vector<std::vector<OwnedRef>> lists;
    lists.reserve(n);
    // The copies own their entries, which keeps the classes alive while raw pointers such as
    // `chosen` are in use.
    for (size_t i = 0; i < n; ++i) lists.push_back(type_mro_vec(bases[i]));
    auto occurs_in_tail = [&](ObjectHeader* c, const std::vector<OwnedRef>& l, size_t from) {
        for (size_t k = from + 1; k < l.size(); ++k)
            if (l[k].get() == c) return true;
        return false;
    };
    // 3. Order check over the bases themselves.
    for (size_t i = 0; i < n; ++i) {
        if (lists[i].empty()) continue;
        for (size_t j = i + 1; j < n; ++j) {
            // Catches a base listed before its own subclass. With bases A and B, where B derives
            // from A, the lists are [A, O] and [B, A, O]; the merge alone would yield B, A, O and
            // silently reverse the order asked for.
            if (occurs_in_tail(lists[i][0].get(), lists[j], 0)) {
                std::vector<ObjectHeader*> heads;
                for (auto& l : lists)
                    if (!l.empty()) heads.push_back(l[0].get());
                out.error = "Cannot create a consistent method resolution order (MRO) for bases " +
                            join_short_names(heads);
                return out;
            }
        }
    }
    // 4. Merge; pos[i] is the head position of list i.
    std::vector<size_t> pos(n, 0);
    // An upper bound, since classes shared by several lists are emitted once.
    size_t total = 0;
    for (auto& l : lists) total += l.size();
    out.mro.reserve(total);
    for (;;) {
        bool any_left = false;
        ObjectHeader* chosen = nullptr;
        for (size_t i = 0; i < n && !chosen; ++i) {
            if (pos[i] >= lists[i].size()) continue;
            any_left = true;
            ObjectHeader* cand = lists[i][pos[i]].get();
            bool rejected = false;
            for (size_t j = 0; j < n && !rejected; ++j)
                if (pos[j] < lists[j].size() && occurs_in_tail(cand, lists[j], pos[j]))
                    rejected = true;
            if (!rejected) chosen = cand;
        }
        if (!any_left) break;
        // Entries remain but each head is blocked. [P, A, B, O] and [Q, B, A, O] get here after P
        // and Q: A waits behind B in one list and B behind A in the other.
        if (!chosen) {
            std::vector<ObjectHeader*> heads;
            for (size_t i = 0; i < n; ++i)
                if (pos[i] < lists[i].size()) heads.push_back(lists[i][pos[i]].get());
            out.mro.clear();
            out.error = "Cannot create a consistent method resolution order (MRO) for bases " +
                        join_short_names(heads);
            return out;
        }
        out.mro.push_back(OwnedRef::borrow(chosen));
        // The chosen class is in no tail, so stepping past it wherever it is the head removes it
        // from all the lists and it cannot be emitted twice.
        for (size_t i = 0; i < n; ++i)
            if (pos[i] < lists[i].size() && lists[i][pos[i]].get() == chosen) ++pos[i];
    }
    return out;
}

CallResult<std::vector<OwnedRef>> type_mro_default(VirtualMachine& vm, ObjectHeader* cls) {
    OwnedRef bases = type_bases(cls);
    size_t n = bases ? tuple_len(bases.get()) : 0;
    std::vector<ObjectHeader*> items(n);
    for (size_t i = 0; i < n; ++i) {
        items[i] = tuple_item(bases.get(), i);
        PyType* b = type_payload(items[i]);
        ReadGuard g(b->mro_lock);
        // An empty MRO marks a class that is not ready yet; merging it would silently drop that
        // base from the result.
        if (b->mro.empty())
            return new_type_error(
                vm, fmt::format("Cannot extend an incomplete type '{}'", type_short_name(items[i])));
    }
    MroMerge m = mro_merge(items.data(), n);
    if (!m.ok()) return new_type_error(vm, m.error);
    m.mro.insert(m.mro.begin(), OwnedRef::borrow(cls));
    return std::move(m.mro);
}

// Only the result of a custom mro() needs the checks below. A metaclass that is a subclass of type
// takes this longer way even if it does not override mro.
CallResult<std::vector<OwnedRef>> type_mro_compute(VirtualMachine& vm, ObjectHeader* cls) {
    if (cls->type_obj() == vm.ctx->type_type) return type_mro_default(vm, cls);
    static ObjectHeader* const k_mro = intern_str("mro");
    DZ_TRY(OwnedRef meth, lookup_special_method(vm, cls, k_mro));
    if (!meth) return new_attribute_error(vm, "mro");
    DZ_TRY(OwnedRef result, call_no_args(vm, meth.get()));
    DZ_TRY(std::vector<OwnedRef> items, iterable_into_vector(vm, result.get()));
    // An empty list would make the class look incomplete to type_mro_default.
    if (items.empty()) return new_type_error(vm, "type MRO must not be empty");
    ObjectHeader* solid = type_solid_base(cls);
    for (auto& item : items) {
        if (!is_type(item.get()))
            return new_type_error(vm, fmt::format("mro() returned a non-class ('{}')",
                                                  type_short_name(item->type_obj())));
        // The layout of `cls` must extend that of each listed class, or inherited native methods
        // would read fields its instances do not have.
        if (!type_mro_contains(solid, type_solid_base(item.get())))
            return new_type_error(vm, fmt::format("mro() returned base with unsuitable layout ('{}')",
                                                  type_slot_name(item.get())));
    }
    return items;
}

// `cls` must not be null, as the chain needs at least one entry.
ObjectHeader* type_solid_base(ObjectHeader* cls) {
    // The base chain from cls up; then fold from the top down.
    std::vector<ObjectHeader*> chain;
    for (ObjectHeader* c = cls; c; c = type_base_of(type_payload(c))) chain.push_back(c);
    ObjectHeader* solid = chain.back();  // the root (object) is its own solid base
    for (size_t i = chain.size() - 1; i-- > 0;) {
        ObjectHeader* c = chain[i];
        // With basic sizes 16 for object, 24 for A and 24 for its subclass B, and the other two
        // values equal, A replaces object and B changes nothing, so the result for B is A.
        if (!same_layout_size(type_payload(c), type_payload(solid))) solid = c;
    }
    return solid;
}

// `winner` is the most derived solid base so far and `best` the listed base it came from. If the
// winner already extends the new candidate, or equals it, nothing changes, so ties go to the
// earlier base. Without bases the result is null.
CallResult<ObjectHeader*> type_best_base(VirtualMachine& vm, ObjectHeader* const* bases, size_t n) {
    ObjectHeader* winner = nullptr;
    ObjectHeader* best = nullptr;
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* b = bases[i];
        if (!type_payload(b)->has_flag(tpflags::BASETYPE))
            return new_type_error(
                vm, fmt::format("type '{}' is not an acceptable base type", type_slot_name(b)));
        ObjectHeader* c = type_solid_base(b);
        if (!winner) {
            winner = c;
            best = b;
        } else if (type_mro_contains(winner, c)) {
        } else if (type_mro_contains(c, winner)) {
            winner = c;
            best = b;
        } else {
            // Neither layout extends the other, so no single instance could serve both bases.
            return new_type_error(vm, "multiple bases have instance layout conflict");
        }
    }
    return best;
}

uint32_t type_mro_generation(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    ReadGuard g(t->mro_lock);
    return t->mro_generation;
}

// Takes over the references in `mro` whether or not it installs. When it returns false the class
// is unchanged and `old`, if given, is empty.
bool type_install_mro(ObjectHeader* cls, std::vector<OwnedRef> mro, uint32_t generation,
                      std::vector<ObjectHeader*>* old) {
    PyType* t = type_payload(cls);
    std::vector<ObjectHeader*> fresh;
    fresh.reserve(mro.size());
    for (auto& c : mro) {
        ObjectHeader* p = c.release();
        if (p == cls) decref(p);  // the class's own entry holds no reference
        fresh.push_back(p);
    }
    std::vector<ObjectHeader*> replaced;
    bool installed = false;
    {
        // Every installation runs inside the type lock, so the generation
        // cannot move between the withdrawal and the swap.
        TypeLockSection section;
        if (type_mro_generation(cls) == generation) {
            // Tags are withdrawn before the swap, while the type lock is held, so results cached
            // for the old MRO do not outlive it.
            type_modified_locked(cls);
            WriteGuard g(t->mro_lock);
            replaced.swap(t->mro);
            t->mro.swap(fresh);
            // Makes any computation that began from the previous generation fail its check above.
            ++t->mro_generation;
            installed = true;
        }
    }
    // Whatever is not kept is released outside the lock.
    std::vector<ObjectHeader*>& spare = installed ? replaced : fresh;
    if (old) old->clear();
    for (ObjectHeader* p : spare) {
        if (p == cls) continue;
        if (installed && old)
            old->push_back(p);
        else
            decref(p);
    }
    return installed;
}

// On failure it returns at once and leaves the classes already changed as they are; `undo` then
// holds what the caller needs to put them back.
VoidResult mro_update_hierarchy(VirtualMachine& vm, ObjectHeader* cls, std::vector<MroUndo>& undo) {
    // Iterative over the subclass tree, so a deep hierarchy costs no native
    // stack.
    std::vector<OwnedRef> work;
    work.push_back(OwnedRef::borrow(cls));
    while (!work.empty()) {
        OwnedRef c = std::move(work.back());
        work.pop_back();
        // Read before computing, because a custom mro() may itself replace the MRO. In that case
        // the install below refuses the stale result, and the walk skips this class with its
        // subclasses.
        uint32_t gen = type_mro_generation(c.get());
        DZ_TRY(std::vector<OwnedRef> mro, type_mro_compute(vm, c.get()));
        std::vector<ObjectHeader*> old;
        if (!type_install_mro(c.get(), std::move(mro), gen, &old)) continue;
        undo.push_back(MroUndo{c.clone(), std::move(old)});
        // Collected after the install, so the subclasses merge the new MRO of `c`.
        std::vector<OwnedRef> subs = type_live_subclasses(c.get());
        for (size_t i = subs.size(); i-- > 0;) work.push_back(std::move(subs[i]));
    }
    return VoidResult();
}

void mro_undo_all(std::vector<MroUndo>& undo) {
    // A class reached through two parents can have two records; going backwards leaves the oldest
    // MRO in place at the end.
    for (size_t i = undo.size(); i-- > 0;) {
        MroUndo& u = undo[i];
        PyType* t = type_payload(u.cls.get());
        std::vector<ObjectHeader*> restored;
        restored.reserve(u.old.size() + 1);
        // type_install_mro left the class's own entry out of `old`, so it is added again here,
        // without a reference.
        restored.push_back(u.cls.get());
        for (ObjectHeader* p : u.old) restored.push_back(p);
        // The references now belong to `restored`; clearing keeps them from being released a
        // second time.
        u.old.clear();
        std::vector<ObjectHeader*> replaced;
        {
            TypeLockSection section;
            type_modified_locked(u.cls.get());
            WriteGuard g(t->mro_lock);
            replaced.swap(t->mro);
            t->mro.swap(restored);
            // Counts up even when going back, so a result computed from the undone MRO is still
            // refused.
            ++t->mro_generation;
        }
        for (ObjectHeader* p : replaced)
            if (p != u.cls.get()) decref(p);
    }
    undo.clear();
}

void mro_undo_release(std::vector<MroUndo>& undo) {
    for (MroUndo& u : undo) drop_object_vec(u.old);
    undo.clear();
}

}  // namespace dz
