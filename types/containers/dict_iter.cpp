// The dict iterators.
#include "types/containers/dict_iter.h"

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"

namespace dz {

namespace {
// The dict (owned) under the iterator's mutex; an iterator whose mutex is
// held reports nothing (a traverse never waits). Clearing exhausts it.
void dict_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    DictIterState* p = payload_unchecked<DictIterState>(o);
    traverse_walked(p->mu, p->dict, visit, ctx);
}
void dict_iter_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    DictIterState* p = payload_unchecked<DictIterState>(o);
    clear_walked(p->mu, p->dict, out);
}
}  // namespace

// The six classes add no fields to DictIterState, so one traverse and one clear serve them all.
// What tells them apart at run time is the address of each class's vtable, which iter_state,
// is_reverse and dict_iter_reduce compare. A new iterator class has to be added to those tests
// too.
DZ_DEFINE_PAYLOAD(PyDictKeyIterator, &dict_iter_traverse, &dict_iter_clear);
DZ_DEFINE_PAYLOAD(PyDictValueIterator, &dict_iter_traverse, &dict_iter_clear);
DZ_DEFINE_PAYLOAD(PyDictItemIterator, &dict_iter_traverse, &dict_iter_clear);
DZ_DEFINE_PAYLOAD(PyDictReverseKeyIterator, &dict_iter_traverse, &dict_iter_clear);
DZ_DEFINE_PAYLOAD(PyDictReverseValueIterator, &dict_iter_traverse, &dict_iter_clear);
DZ_DEFINE_PAYLOAD(PyDictReverseItemIterator, &dict_iter_traverse, &dict_iter_clear);

namespace {

// The dict's shape is recorded under its read lock, so the snapshot that later calls compare
// against is consistent.
template <class P>
OwnedRef make_iter(ObjectHeader* cls, ObjectHeader* d, bool reverse) {
    ObjectHeader* obj = alloc_raw(&P::vtable, OwnedRef::borrow(cls), OwnedRef());
    P* p = new (payload_unchecked<P>(obj)) P();
    DictStorage& s = dict_storage_of(d);
    {
        ReadGuard g(s.lock);
        p->size = s.shape();
    }
    // The iterator owns this reference. It is given up on exhaustion, by a clear, or in
    // ~DictIterState.
    incref(d);
    p->dict = d;
    // A position is an index into the dict's entries. With 5 entries a reverse walk starts at 4.
    // An empty dict starts at 0 in both directions, because position is unsigned and 0 - 1 would
    // wrap to a huge index.
    p->position = reverse ? (p->size.entries_size ? p->size.entries_size - 1 : 0) : 0;
    // Tracked last, so that a collector's traversal finds the state already filled in.
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

// Only builds the error. Callers release their locks first, and setting the sticky flag is left to
// them.
PyErr changed_error(VirtualMachine& vm) {
    return new_runtime_error(vm, "dictionary changed size during iteration");
}

// For the entry points shared by all six classes, which don't know the class at compile time. Null
// means the object is not a dict iterator.
DictIterState* iter_state(ObjectHeader* it) {
    const ObjectVTable* v = it->vtable;
    if (v == &PyDictKeyIterator::vtable || v == &PyDictValueIterator::vtable ||
        v == &PyDictItemIterator::vtable || v == &PyDictReverseKeyIterator::vtable ||
        v == &PyDictReverseValueIterator::vtable || v == &PyDictReverseItemIterator::vtable)
        return payload_unchecked<DictIterState>(it);
    return nullptr;
}

// Gives the next item, an empty reference at the end of the walk, or an error. The iterator's
// mutex is taken before the dict's lock, the same order as in dict_iter_reduce; reversing it in
// one place could deadlock.
template <class P, DictIterKind Kind, bool Reverse>
ObjResult dict_iter_next(VirtualMachine& vm, ObjectHeader* it) {
    P* p = payload_of<P>(it);
    if (!p) return new_type_error(vm, "unexpected payload for __next__");
    p->mu.lock();
    // Tested before the changed flag, so an iterator that has run out keeps ending quietly even if
    // the dict is modified afterwards.
    if (!p->dict) {
        p->mu.unlock();
        return OwnedRef();
    }
    if (p->changed.load(std::memory_order_relaxed)) {
        p->mu.unlock();
        return changed_error(vm);
    }
    DictStorage& s = dict_storage_of(p->dict);
    s.lock.lock_shared();
    // The flag makes the error permanent: later calls fail even if the dict returns to its old
    // shape. The dict reference is kept in this case, since only exhaustion or a clear gives it
    // up.
    if (!(s.shape() == p->size)) {
        s.lock.unlock_shared();
        p->changed.store(true, std::memory_order_relaxed);
        p->mu.unlock();
        return changed_error(vm);
    }
    OwnedRef key, value;
    bool found = false, last = false;
    if constexpr (!Reverse) {
        // Removed entries leave holes with a null key. Position moves past a slot before the slot
        // is tested, so a hole is visited once: with [A, hole, C] and position 1, slots 1 and 2
        // are read, C is returned and position becomes 3. The call after that finds nothing and
        // exhausts the iterator.
        while (p->position < s.entries.size()) {
            const DictEntry& e = s.entries[p->position++];
            if (!e.key) continue;
            // References are taken while the lock is held, because another thread could remove the
            // entry as soon as it is released.
            if (Kind != DictIterKind::Values) key = OwnedRef::borrow(e.key);
            if (Kind != DictIterKind::Keys) value = OwnedRef::borrow(e.value);
            found = true;
            break;
        }
    } else {
        // Position names the next entry to try, and this test also ends the walk over an empty
        // dict. The loop index is signed so that it can pass below 0 and stop.
        if (p->position < s.entries.size()) {
            for (int64_t i = p->position; i >= 0; --i) {
                const DictEntry& e = s.entries[static_cast<size_t>(i)];
                if (!e.key) continue;
                if (Kind != DictIterKind::Values) key = OwnedRef::borrow(e.key);
                if (Kind != DictIterKind::Keys) value = OwnedRef::borrow(e.value);
                found = true;
                // An unsigned position can't say "before entry 0", so returning entry 0 exhausts
                // the iterator at once. With [A, B], B leaves position at 0, then A sets `last`
                // and the dict is released in the same call. A forward walk releases it one call
                // later.
                if (i == 0)
                    last = true;
                else
                    p->position = static_cast<uint32_t>(i - 1);
                break;
            }
        }
    }
    s.lock.unlock_shared();
    OwnedRef done;  // the dict reference of an exhausted iterator, dropped unlocked
    // The field is nulled under the mutex, so exactly one call takes over the reference. If it is
    // the last one, the dict and its contents are destroyed on return, with neither lock held.
    if (!found || last) done = OwnedRef::adopt(std::exchange(p->dict, nullptr));
    if (!found) {
        p->mu.unlock();
        return OwnedRef();
    }
    OwnedRef item;
    // The dict's lock is already released here, so building the pair for Items doesn't hold up
    // writers of the dict.
    if constexpr (Kind == DictIterKind::Keys)
        item = std::move(key);
    else if constexpr (Kind == DictIterKind::Values)
        item = std::move(value);
    else
        item = new_tuple_pair(std::move(key), std::move(value));
    p->mu.unlock();
    return item;
}

ObjResult iter_self(VirtualMachine&, ObjectHeader* it) { return OwnedRef::borrow(it); }

// Meaningful only after iter_state has accepted the object; anything else would count as forward.
bool is_reverse(ObjectHeader* it) {
    const ObjectVTable* v = it->vtable;
    return v == &PyDictReverseKeyIterator::vtable || v == &PyDictReverseValueIterator::vtable ||
           v == &PyDictReverseItemIterator::vtable;
}

// `next` must be the dict_iter_next instantiation for the same kind and direction as the last two
// arguments, which only select the method table.
void fill_iter(TypeSlotRecord& r, const char* name, IterNextFunc next, DictIterKind kind, bool reverse) {
    r.name = name;
    r.flags |= tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    r.tp_iter = &iter_self;
    r.tp_iternext = next;
    r.methods = dict_iter_methods(kind, reverse);
    r.method_count = kDictIterMethodCount;
}

}  // namespace

// The caller makes sure `d` is a dict, since its storage is read without a check here. Items
// leaves the switch and is served by the final return, so every path returns a value.
OwnedRef new_dict_iterator(VirtualMachine& vm, ObjectHeader* d, DictIterKind kind,
                           bool reverse) {
    CoreContext& c = *vm.ctx;
    switch (kind) {
        case DictIterKind::Keys:
            return reverse ? make_iter<PyDictReverseKeyIterator>(c.dict_reversekeyiterator_type, d, true)
                           : make_iter<PyDictKeyIterator>(c.dict_keyiterator_type, d, false);
        case DictIterKind::Values:
            return reverse ? make_iter<PyDictReverseValueIterator>(c.dict_reversevalueiterator_type, d, true)
                           : make_iter<PyDictValueIterator>(c.dict_valueiterator_type, d, false);
        case DictIterKind::Items:
            break;
    }
    return reverse ? make_iter<PyDictReverseItemIterator>(c.dict_reverseitemiterator_type, d, true)
                   : make_iter<PyDictItemIterator>(c.dict_itemiterator_type, d, false);
}

// An estimate that counts positions rather than live keys, so holes are included. A changed dict
// gives 0 without setting the sticky flag, which only dict_iter_next does.
ObjResult dict_iter_length_hint(VirtualMachine& vm, ObjectHeader* it) {
    DictIterState* p = iter_state(it);
    if (!p) return new_type_error(vm, "unexpected payload for __length_hint__");
    if (p->changed.load(std::memory_order_relaxed)) return new_int_u32(0);
    MutexGuard g(p->mu);
    if (!p->dict) return new_int_u32(0);
    if (!(dict_storage_shape(dict_storage_of(p->dict)) == p->size)) return new_int_u32(0);
    // Forward, 5 entries at position 2 leave 2, 3 and 4, so 3. In reverse, position 2 leaves 2, 1
    // and 0, also 3, which is position + 1.
    if (!is_reverse(it))
        return new_int_u32(p->position > p->size.entries_size ? 0
                                                              : p->size.entries_size - p->position);
    return new_int_u32(p->position > p->size.entries_size ? 0 : p->position + 1);
}

// Kind and direction are given twice in each of these functions, as template arguments and as
// values. If they disagreed the code would still compile, but the methods would reject the class's
// own instances.
void fill_dict_keyiterator_slots(TypeSlotRecord& r) {
    fill_iter(r, "dict_keyiterator", &dict_iter_next<PyDictKeyIterator, DictIterKind::Keys, false>, DictIterKind::Keys, false);
}
void fill_dict_valueiterator_slots(TypeSlotRecord& r) {
    fill_iter(r, "dict_valueiterator",
              &dict_iter_next<PyDictValueIterator, DictIterKind::Values, false>, DictIterKind::Values, false);
}
void fill_dict_itemiterator_slots(TypeSlotRecord& r) {
    fill_iter(r, "dict_itemiterator", &dict_iter_next<PyDictItemIterator, DictIterKind::Items, false>, DictIterKind::Items, false);
}
void fill_dict_reversekeyiterator_slots(TypeSlotRecord& r) {
    fill_iter(r, "dict_reversekeyiterator",
              &dict_iter_next<PyDictReverseKeyIterator, DictIterKind::Keys, true>, DictIterKind::Keys, true);
}
void fill_dict_reversevalueiterator_slots(TypeSlotRecord& r) {
    fill_iter(r, "dict_reversevalueiterator",
              &dict_iter_next<PyDictReverseValueIterator, DictIterKind::Values, true>, DictIterKind::Values, true);
}
void fill_dict_reverseitemiterator_slots(TypeSlotRecord& r) {
    fill_iter(r, "dict_reverseitemiterator",
              &dict_iter_next<PyDictReverseItemIterator, DictIterKind::Items, true>, DictIterKind::Items, true);
}

}  // namespace dz

namespace dz {
DZ_REGISTER_CLASS_SLOTS(dict_keyiterator_type, fill_dict_keyiterator_slots);
DZ_REGISTER_CLASS_SLOTS(dict_valueiterator_type, fill_dict_valueiterator_slots);
DZ_REGISTER_CLASS_SLOTS(dict_itemiterator_type, fill_dict_itemiterator_slots);
DZ_REGISTER_CLASS_SLOTS(dict_reversekeyiterator_type, fill_dict_reversekeyiterator_slots);
DZ_REGISTER_CLASS_SLOTS(dict_reversevalueiterator_type, fill_dict_reversevalueiterator_slots);
DZ_REGISTER_CLASS_SLOTS(dict_reverseitemiterator_type, fill_dict_reverseitemiterator_slots);
}  // namespace dz

namespace dz {

// After one step over the keys a, b, c the list holds b and c. An exhausted iterator gives an
// empty list.
ObjResult dict_iter_reduce(VirtualMachine& vm, ObjectHeader* it) {
    DictIterState* p = iter_state(it);
    if (!p) return new_type_error(vm, "unexpected payload for __reduce__");
    if (!vm.builtins) return new_attribute_error(vm, "iter");
    // Looked up before the mutex is taken, so that no attribute lookup runs while it is held.
    DZ_TRY(OwnedRef iter_fn, get_attr_str(vm, vm.builtins, "iter"));
    const bool reverse = is_reverse(it);
    const ObjectVTable* v = it->vtable;
    const bool keys = v == &PyDictKeyIterator::vtable || v == &PyDictReverseKeyIterator::vtable;
    const bool values = v == &PyDictValueIterator::vtable || v == &PyDictReverseValueIterator::vtable;
    std::vector<OwnedRef> items;
    {
        MutexGuard g(p->mu);
        if (p->dict) {
            // A walk from the current position that leaves the iterator where it is.
            DictStorage& s = dict_storage_of(p->dict);
            // A signed copy: a reverse walk ends at -1, and p->position is never written.
            int64_t pos = p->position;
            for (;;) {
                OwnedRef k, val;
                {
                    // The mutex is held for the whole walk but the dict's lock only for one entry
                    // at a time, so the list and pairs grow outside it. The dict may change
                    // between entries, which is why the bounds are read again each time.
                    ReadGuard rg(s.lock);
                    if (!reverse) {
                        while (pos < int64_t(s.entries.size()) && !s.entries[pos].key) ++pos;
                        if (pos >= int64_t(s.entries.size())) break;
                    } else {
                        // If the dict shrank, the walk resumes from its last entry: position 4
                        // with 2 entries left becomes 1, and with none left -1, which ends it.
                        if (pos >= int64_t(s.entries.size())) pos = int64_t(s.entries.size()) - 1;
                        while (pos >= 0 && !s.entries[pos].key) --pos;
                        if (pos < 0) break;
                    }
                    k = OwnedRef::borrow(s.entries[pos].key);
                    val = OwnedRef::borrow(s.entries[pos].value);
                }
                pos += reverse ? -1 : 1;
                if (keys)
                    items.push_back(std::move(k));
                else if (values)
                    items.push_back(std::move(val));
                else
                    items.push_back(new_tuple_pair(std::move(k), std::move(val)));
            }
        }
    }
    OwnedRef list = new_list_object(std::move(items));
    std::vector<OwnedRef> inner;
    inner.push_back(std::move(list));
    return new_tuple_pair(std::move(iter_fn), new_tuple_from_vec(std::move(inner)));
}

}  // namespace dz
