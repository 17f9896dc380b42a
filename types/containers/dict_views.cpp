// The dict views.
#include "types/containers/dict_views.h"

#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/containers/set.h"

namespace dz {

namespace {
// A view owns its dict for its whole life (no clear: the dict breaks any
// cycle through the view).
template <class P>
void view_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    // The dict is reported without a null test, since make_view stores it before the object is
    // tracked and no function here resets the field afterwards.
    visit(payload_unchecked<P>(o)->dict, ctx);
}
}  // namespace

// The three payloads hold the same single field but are separate types, because the payload type
// alone tells the kind of a view (see view_kind and dict_view_dict).
DZ_DEFINE_PAYLOAD(PyDictKeys, &view_traverse<PyDictKeys>, nullptr);
DZ_DEFINE_PAYLOAD(PyDictValues, &view_traverse<PyDictValues>, nullptr);
DZ_DEFINE_PAYLOAD(PyDictItems, &view_traverse<PyDictItems>, nullptr);

namespace {

// `d` is borrowed from the caller. The view takes a reference of its own, which the payload's
// destructor gives back with xdecref.
template <class P>
OwnedRef make_view(ObjectHeader* cls, ObjectHeader* d) {
    ObjectHeader* obj = alloc_raw(&P::vtable, OwnedRef::borrow(cls), OwnedRef());
    incref(d);
    // The payload is built in place in the raw allocation; until this has run, the dict field must
    // not be read.
    new (payload_unchecked<P>(obj)) P{d};
    // Tracking comes last: a collection that met the object earlier would traverse a dict pointer
    // that is not set yet.
    gc_track(obj);
    return OwnedRef::adopt(obj);
}

// Answers Items for whatever is neither a keys nor a values view, so callers first make sure,
// through dict_view_dict, that they have a view at all.
DictIterKind view_kind(ObjectHeader* v) {
    if (has_payload<PyDictKeys>(v)) return DictIterKind::Keys;
    if (has_payload<PyDictValues>(v)) return DictIterKind::Values;
    return DictIterKind::Items;
}

}  // namespace

// Items leaves the switch and is built after it, so that the function returns a view on every
// path.
OwnedRef new_dict_view(VirtualMachine& vm, ObjectHeader* d, DictIterKind kind) {
    switch (kind) {
        case DictIterKind::Keys: return make_view<PyDictKeys>(vm.ctx->dict_keys_type, d);
        case DictIterKind::Values: return make_view<PyDictValues>(vm.ctx->dict_values_type, d);
        case DictIterKind::Items: break;
    }
    return make_view<PyDictItems>(vm.ctx->dict_items_type, d);
}

// Also serves as the type test of the slots below: they turn a null into a TypeError, or into
// NotImplemented for a right operand. The pointer is good only as long as the view keeps its
// reference.
ObjectHeader* dict_view_dict(ObjectHeader* view) {
    if (auto* k = payload_of<PyDictKeys>(view)) return k->dict;
    if (auto* v = payload_of<PyDictValues>(view)) return v->dict;
    if (auto* i = payload_of<PyDictItems>(view)) return i->dict;
    return nullptr;
}

ObjResult dict_view_reversed(VirtualMachine& vm, ObjectHeader* view) {
    ObjectHeader* d = dict_view_dict(view);
    if (!d) return new_type_error(vm, "unexpected payload for __reversed__");
    return new_dict_iterator(vm, d, view_kind(view), true);
}

// Decides by the lengths first and then by looking up the entries of one dict in the other. For
// {1} < {1, 2} the lengths 1 < 2 pass, then key 1 is found on the right, so the answer is true.
CallResult<bool> dict_compare_entries(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                      PyComparisonOp op, bool with_values) {
    // Inequality is the negated equality; an error on the way is passed on, not negated. The code
    // below therefore never sees NotEqual, whose case there only completes the switch.
    if (op == PyComparisonOp::NotEqual) {
        DZ_TRY(bool eq, dict_compare_entries(vm, a, b, PyComparisonOp::Equal, with_values));
        return !eq;
    }
    // One dict against itself: its length read twice could differ while
    // another thread changes it, but it always holds its own entries.
    if (a == b) return op == PyComparisonOp::Equal || op == PyComparisonOp::LessOrEqual ||
                       op == PyComparisonOp::GreaterOrEqual;
    DictStorage& sa = dict_storage_of(a);
    DictStorage& sb = dict_storage_of(b);
    const uint32_t la = dict_storage_len(sa), lb = dict_storage_len(sb);
    bool ok = false;
    switch (op) {
        case PyComparisonOp::Equal: ok = la == lb; break;
        case PyComparisonOp::Less: ok = la < lb; break;
        case PyComparisonOp::LessOrEqual: ok = la <= lb; break;
        case PyComparisonOp::Greater: ok = la > lb; break;
        case PyComparisonOp::GreaterOrEqual: ok = la >= lb; break;
        case PyComparisonOp::NotEqual: break;
    }
    // The length test is what makes a one-way walk enough: with two keys on each side, finding
    // both right keys on the left leaves no room for a left key that the right side lacks. It also
    // makes Less and Greater strict.
    if (!ok) return false;
    // Subset tests walk the left dict, superset and equality the right one;
    // an exact dict is searched directly, a subclass through its class.
    const bool walk_a = op == PyComparisonOp::Less || op == PyComparisonOp::LessOrEqual;
    DictStorage& walked = walk_a ? sa : sb;
    // The cursor belongs to dict_next_entry, which also yields the entry's hash. The hash goes
    // into the lookup with the key, so this loop hashes nothing itself.
    uint32_t pos = 0;
    OwnedRef k, v;
    int64_t h = 0;
    while (dict_next_entry(walked, pos, &k, &v, &h)) {
        // An empty result means that the key is absent and settles the answer as false, while a
        // failing lookup leaves with its error.
        DZ_TRY(OwnedRef other, dict_value_for_compare(vm, walk_a ? b : a, k.get(), h));
        if (!other) return false;
        // The same object counts as equal without asking its __eq__, so a NaN stored in both dicts
        // does not make the pairs differ.
        if (with_values && other.get() != v.get()) {
            DZ_TRY(bool eq, objects_equal(vm, v.get(), other.get()));
            if (!eq) return false;
        }
    }
    return true;
}

namespace {

CallResult<int64_t> view_len(VirtualMachine& vm, ObjectHeader* view) {
    ObjectHeader* d = dict_view_dict(view);
    if (!d) return new_type_error(vm, "unexpected payload for __len__");
    return int64_t(dict_storage_len(dict_storage_of(d)));
}

CallResult<bool> keys_contains(VirtualMachine& vm, ObjectHeader* view, ObjectHeader* key) {
    auto* p = payload_of<PyDictKeys>(view);
    if (!p) return new_type_error(vm, "unexpected payload for __contains__");
    return dict_contains_key(vm, p->dict, key);
}

// Looks the key up and compares the value, without walking the dict. With {'a': 1}, ('a', 1) finds
// 'a', fetches 1 and gives true; ('a', 2) fails at the last comparison.
CallResult<bool> items_contains(VirtualMachine& vm, ObjectHeader* view, ObjectHeader* x) {
    auto* p = payload_of<PyDictItems>(view);
    if (!p) return new_type_error(vm, "unexpected payload for __contains__");
    // Anything but a pair cannot be an item, so it is answered with false, not with an error.
    if (!is_tuple(x) || tuple_len(x) != 2) return false;
    // Presence is tested before the value is fetched, so that an absent key gives false and never
    // reaches the subscript.
    DZ_TRY(bool present, dict_contains_key(vm, p->dict, tuple_item(x, 0)));
    if (!present) return false;
    DZ_TRY(OwnedRef value, dict_subscript(vm, p->dict, tuple_item(x, 0)));
    return objects_equal(vm, value.get(), tuple_item(x, 1));
}

ObjResult view_iter(VirtualMachine& vm, ObjectHeader* view) {
    ObjectHeader* d = dict_view_dict(view);
    if (!d) return new_type_error(vm, "unexpected payload for __iter__");
    return new_dict_iterator(vm, d, view_kind(view), false);
}

// Gives, for the items of {1: 2}, the text "dict_items([(1, 2)])".
ObjResult view_repr(VirtualMachine& vm, ObjectHeader* view) {
    ObjectHeader* d = dict_view_dict(view);
    if (!d) return new_type_error(vm, "unexpected payload for __repr__");
    // A view can be reached again from its own values. The guard is entered per view, and the
    // inner call prints "{...}" in place of recursing without end.
    if (!repr_guard_enter(view)) return new_str("{...}");
    const DictIterKind kind = view_kind(view);
    std::string out = type_short_name(view->type_obj()) + "([";
    uint32_t pos = 0;
    OwnedRef k, v;
    bool first = true;
    while (dict_next(d, pos, k, v)) {
        if (!first) out += ", ";
        first = false;
        // The move takes the reference out of `k` or `v`; dict_next fills both again in the next
        // round.
        OwnedRef item = kind == DictIterKind::Keys     ? std::move(k)
                        : kind == DictIterKind::Values ? std::move(v)
                                                       : new_tuple_pair(std::move(k), std::move(v));
        ObjResult r = object_repr(vm, item.get());
        if (r.is_err()) {
            // The guard has to be left on the error path too, or later calls would take the view
            // for one still being printed.
            repr_guard_leave(view);
            return r.take_err();
        }
        out += as_wtf8(r.value());
    }
    repr_guard_leave(view);
    out += "])";
    // WTF-8 carries lone surrogates, which a str may hold and strict UTF-8 cannot express.
    return str_object_from_wtf8(std::move(out));
}

// Pairwise sequence comparison of two item vectors.
CallResult<bool> compare_vectors(VirtualMachine& vm, std::vector<OwnedRef>& a,
                                 std::vector<OwnedRef>& b, PyComparisonOp op) {
    // After the loop `i` is the index of the first unequal pair, or the length of the shorter
    // vector when the common part is equal.
    size_t i = 0;
    for (; i < a.size() && i < b.size(); ++i) {
        DZ_TRY(bool eq, objects_equal(vm, a[i].get(), b[i].get()));
        if (!eq) break;
    }
    // With no differing pair the lengths decide: a one-element vector that starts a two-element
    // one is Less, as 1 < 2.
    if (i >= a.size() || i >= b.size()) {
        const size_t la = a.size(), lb = b.size();
        switch (op) {
            case PyComparisonOp::Less: return la < lb;
            case PyComparisonOp::LessOrEqual: return la <= lb;
            case PyComparisonOp::Equal: return la == lb;
            case PyComparisonOp::NotEqual: return la != lb;
            case PyComparisonOp::Greater: return la > lb;
            case PyComparisonOp::GreaterOrEqual: return la >= lb;
        }
    }
    if (op == PyComparisonOp::Equal) return false;
    if (op == PyComparisonOp::NotEqual) return true;
    // The first differing pair decides the order. Its comparison may return any object, hence the
    // truth test.
    DZ_TRY(OwnedRef r, object_rich_compare(vm, a[i].get(), b[i].get(), op));
    return object_is_true(vm, r.get());
}

// Copies the entries out with references of their own. A values view would get pairs here, so
// view_richcompare turns those away first.
std::vector<OwnedRef> view_vec(ObjectHeader* view) {
    ObjectHeader* d = dict_view_dict(view);
    return view_kind(view) == DictIterKind::Keys ? dict_keys_vec(d) : dict_items_vec(d);
}

ObjResult view_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                           PyComparisonOp op) {
    ObjectHeader* da = dict_view_dict(a);
    if (!da || has_payload<PyDictValues>(a)) return new_type_error(vm, "unexpected payload for __eq__");
    const bool a_items = has_payload<PyDictItems>(a);
    if (has_payload<PySet>(b)) {
        // Only a set (a subclass included) is compared by contents; a
        // frozenset falls through to NotImplemented below.
        DZ_TRY(TableRef t, set_table_from_iterable(a, vm));
        DZ_TRY(bool r, set_table_compare(t.get(), set_of(b), op, vm));
        return bool_object(vm, r);
    }
    // NotImplemented, unlike an error, leaves the other operand a chance to answer.
    ObjectHeader* db = dict_view_dict(b);
    if (!db || has_payload<PyDictValues>(b)) return not_implemented_object(vm);
    const bool b_items = has_payload<PyDictItems>(b);
    // Views of the same kind are compared by lookups in their dicts, with the values included only
    // for items.
    if (a_items == b_items) {
        DZ_TRY(bool r, dict_compare_entries(vm, da, db, op, a_items));
        return bool_object(vm, r);
    }
    std::vector<OwnedRef> va = view_vec(a), vb = view_vec(b);
    DZ_TRY(bool r, compare_vectors(vm, va, vb, op));
    return bool_object(vm, r);
}

ObjResult view_setop(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, SetCombiner combine) {
    // `a` is read as any iterable and not tested for being a view, because the same functions fill
    // the right-hand slots. The table is new for this call, so a combiner may change it.
    DZ_TRY(TableRef t, set_table_from_iterable(a, vm));
    {
        // The iterator is dropped at once: it is made only so that a `b` that cannot be iterated
        // fails here, before combining. The combiner gets `b` itself.
        DZ_TRY(OwnedRef it, get_iter(vm, b));
    }
    DZ_TRY(TableRef r, combine(t.get(), b, vm));
    return new_set(std::move(r), *vm.ctx);
}

ObjResult view_sub(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return view_setop(vm, a, b, &set_difference_of);
}
ObjResult view_and(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return view_setop(vm, a, b, &set_intersection_of);
}
ObjResult view_xor(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return view_setop(vm, a, b, &set_symmetric_difference_into);
}
ObjResult view_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return view_setop(vm, a, b, &set_union_into);
}

// Sets what the three classes share; the callers add the method table and, for keys and items, the
// membership test.
void fill_view(TypeSlotRecord& r, const char* name, bool set_like) {
    r.name = name;
    r.flags |= tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    r.as_sequence.sq_length = &view_len;
    r.tp_iter = &view_iter;
    r.tp_repr = &view_repr;
    // Values views stop here and get neither comparison nor set operators.
    if (!set_like) return;
    // Set-like views compare by contents, so they are unhashable (values
    // views keep the identity hash).
    r.tp_richcompare = &view_richcompare;
    r.tp_hash = &hash_not_implemented;
    // The right-hand slots let a view answer when the left operand has no such operator, as in
    // `[1] - d.keys()`.
    r.as_number.nb_subtract = r.as_number.nb_subtract_right = &view_sub;
    r.as_number.nb_and = r.as_number.nb_and_right = &view_and;
    r.as_number.nb_xor = r.as_number.nb_xor_right = &view_xor;
    r.as_number.nb_or = r.as_number.nb_or_right = &view_or;
}

}  // namespace

CallResult<bool> dict_view_isdisjoint(VirtualMachine& vm, ObjectHeader* view, ObjectHeader* other) {
    if (!has_payload<PyDictKeys>(view) && !has_payload<PyDictItems>(view))
        return new_type_error(vm, "unexpected payload for isdisjoint");
    // `other` is opened first, so that a wrong argument fails before the view is copied into a
    // table.
    DZ_TRY(OwnedRef it, get_iter(vm, other));
    DZ_TRY(TableRef t, set_table_from_iterable(view, vm));
    // Stops at the first shared item: for keys 1 and 2 against 3, 2, 5 it answers false at 2 and
    // never draws 5. An empty `other` gives true.
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) return true;
        DZ_TRY(bool in, set_contains(t.get(), item.get(), vm));
        if (in) return false;
    }
}

void fill_dict_keys_slots(TypeSlotRecord& r) {
    fill_view(r, "dict_keys", true);
    r.methods = kDictKeysMethods;
    r.method_count = kDictKeysMethodCount;
    r.as_sequence.sq_contains = &keys_contains;
}
void fill_dict_values_slots(TypeSlotRecord& r) {
    fill_view(r, "dict_values", false);
    r.methods = kDictValuesMethods;
    r.method_count = kDictValuesMethodCount;
}
void fill_dict_items_slots(TypeSlotRecord& r) {
    fill_view(r, "dict_items", true);
    r.methods = kDictItemsMethods;
    r.method_count = kDictItemsMethodCount;
    r.as_sequence.sq_contains = &items_contains;
}

}  // namespace dz

namespace dz {
DZ_REGISTER_CLASS_SLOTS(dict_keys_type, fill_dict_keys_slots);
DZ_REGISTER_CLASS_SLOTS(dict_values_type, fill_dict_values_slots);
DZ_REGISTER_CLASS_SLOTS(dict_items_type, fill_dict_items_slots);
}  // namespace dz

#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"

namespace dz {

namespace {
// view.mapping: a read-only proxy of the view's dict. Each view class has
// its own getter, which accepts only views of that class.
template <class P, ObjectHeader* CoreContext::*Cls>
ObjResult view_mapping_get(VirtualMachine& vm, ObjectHeader* view) {
    // `Cls` is a pointer to member, so each instantiation reads its own class object from the
    // context when it is called.
    DZ_TRY(P * v, downcast<P>(vm, view, vm.ctx->*Cls));
    return new_mappingproxy(vm, v->dict);
}

template <class P, ObjectHeader* CoreContext::*Cls>
void add_view_properties(ObjectHeader* cls) {
    add_property(cls, "mapping", &view_mapping_get<P, Cls>, nullptr, "dictionary that this view refers to");
}
}  // namespace

// The outer parentheses keep the preprocessor from splitting the argument at the comma between the
// template arguments.
DZ_REGISTER_CLASS_FINISHER(dict_keys_type, (&add_view_properties<PyDictKeys, &CoreContext::dict_keys_type>));
DZ_REGISTER_CLASS_FINISHER(dict_values_type, (&add_view_properties<PyDictValues, &CoreContext::dict_values_type>));
DZ_REGISTER_CLASS_FINISHER(dict_items_type, (&add_view_properties<PyDictItems, &CoreContext::dict_items_type>));

}  // namespace dz
