// tuple: construction (with the shared empty tuple and the per-thread free
// list), hash, comparison, repr, concatenation, repetition, subscription,
// the methods and tuple_iterator.
#include "types/containers/tuple.h"

#include <fmt/format.h>

#include <cstdlib>
#include <new>
#include <utility>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/position_iter.h"
#include "types/text/str_slots.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

namespace {
// Holds a tuple as a malloc'd array of owned item pointers plus a size, with a null array when
// empty. Constructors gather references in a vector or take them directly, move them into a
// PyTuple payload and pass it to make_tuple_object, which reuses a parked object or allocates one
// and then tracks it for the collector. Operations that yield a plain tuple often return the
// shared empty tuple or an operand itself, but only an operand of the exact class. The iterator
// keeps the tuple and a position, and leaves the stepping to the position_iter helpers.
void tuple_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    PyTuple* t = payload_unchecked<PyTuple>(o);
    for (size_t i = 0; i < t->size; ++i) visit(t->items[i], ctx);
}
// Empties the tuple before any reference is let go, so code run by a release finds size 0 and no
// array. When out can grow, the references pass to it and its owner must release them; otherwise
// they are released here.
void tuple_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    PyTuple* t = payload_unchecked<PyTuple>(o);
    ObjectHeader** items = t->items;
    size_t n = t->size;
    t->items = nullptr;
    t->size = 0;
    if (reserve_children(out, n))
        out.insert(out.end(), items, items + n);
    else
        for (size_t i = 0; i < n; ++i)
            if (items[i]) decref(items[i]);
    // Frees the array alone, since its references were already handed over or released above.
    std::free(items);
}
void tuple_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    position_iter_traverse(payload_unchecked<PyTupleIterator>(o)->internal, visit, ctx);
}
// Holds -1 until tuple_register_free_list stores the real id.
int g_tuple_free_list = -1;
}  // namespace

DZ_DEFINE_PAYLOAD(PyTuple, &tuple_traverse, &tuple_clear);
DZ_DEFINE_PAYLOAD(PyTupleIterator, &tuple_iter_traverse, nullptr);

PyTuple& PyTuple::operator=(PyTuple&& o) noexcept {
    // Without this test, self-assignment would release the very items it is about to take over.
    // Emptying o afterwards leaves a single owner for the array.
    if (this != &o) {
        this->~PyTuple();
        size = o.size;
        items = o.items;
        o.size = 0;
        o.items = nullptr;
    }
    return *this;
}

PyTuple::~PyTuple() {
    // Items are released without a null test, so an array counted by size must hold a real object
    // in each place. For an empty tuple the loop does nothing and free accepts the null pointer.
    for (size_t i = 0; i < size; ++i) decref(items[i]);
    std::free(items);
}

void tuple_register_free_list(ObjectHeader* tuple_cls) {
    // The stored id is what make_tuple_object later pops from, so this has to run before parked
    // tuples can be reused.
    g_tuple_free_list = register_free_list(tuple_cls, 2000);
}

namespace {

// The payload holding `items` (taken out of the vector); false, with the
// vector untouched, when there is no memory for the item array.
bool try_payload_from_vec(std::vector<OwnedRef>& items, PyTuple& t) {
    // An empty vector needs no allocation and leaves t as it was passed in, so callers hand over a
    // fresh payload.
    if (!items.empty()) {
        auto* p = static_cast<ObjectHeader**>(reserve_malloc(sizeof(ObjectHeader*) * items.size()));
        // Returns before the first release(), so on failure the vector still owns its references
        // and drops them normally.
        if (!p) return false;
        t.items = p;
        t.size = items.size();
        // Ownership moves item by item from the vector to the array; the clear() below then drops
        // only empty handles.
        for (size_t i = 0; i < t.size; ++i) t.items[i] = items[i].release();
    }
    items.clear();
    return true;
}

// For callers that return a plain OwnedRef and can't pass back a Python error; running out of
// memory becomes a C++ exception instead.
PyTuple payload_from_vec(std::vector<OwnedRef>& items) {
    PyTuple t;
    if (!try_payload_from_vec(items, t)) throw_out_of_memory();
    return t;
}

// An object of class `cls` (a builtin class without instance dict: the free
// list may serve it) around the payload.
OwnedRef make_tuple_object(PyTuple t, ObjectHeader* cls, OwnedRef dict) {
    // Instances with a dict and instances of heap classes always get a new allocation. An empty
    // list also falls through to it.
    if (!dict && !type_payload(cls)->is_heap()) {
        if (ObjectHeader* parked = free_list_pop(g_tuple_free_list)) {
            // A parked object is revived by hand: its count goes back to one and its old collector
            // flags are wiped before it receives the new payload.
            parked->refcount.store(1, std::memory_order_relaxed);
            parked->gc_flags.store(0, std::memory_order_relaxed);
            *payload_unchecked<PyTuple>(parked) = std::move(t);
            // A parked object still holds a reference to its former class. The new class is
            // counted before the exchange and the old one released after it, so the cls field
            // never names a class without a reference.
            if (parked->type_obj() != cls) {
                incref(cls);
                ObjectHeader* old = parked->cls.exchange(cls, std::memory_order_seq_cst);
                decref(old);
            }
            gc_track(parked);
            // The count stored above already belongs to the caller, so the pointer is adopted and
            // not counted again.
            return OwnedRef::adopt(parked);
        }
    }
    OwnedRef o = alloc_instance(std::move(t), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

}  // namespace

OwnedRef new_tuple_from_vec(std::vector<OwnedRef> items) {
    CoreContext& ctx = global_context();
    // Returns the shared object for no items, so callers must not expect a distinct tuple each
    // time.
    if (items.empty()) return OwnedRef::borrow(ctx.empty_tuple);
    return make_tuple_object(payload_from_vec(items), ctx.tuple_type, OwnedRef());
}

// Unlike new_tuple_from_vec, it builds a separate object even when there are no items.
OwnedRef new_exact_tuple_from_slice(std::vector<OwnedRef> items) {
    return make_tuple_object(payload_from_vec(items), global_context().tuple_type, OwnedRef());
}

ObjResult new_exact_tuple_checked(VirtualMachine& vm, std::vector<OwnedRef> items) {
    PyTuple t;
    // Reports a lack of memory for the item array as a Python MemoryError, where payload_from_vec
    // would throw.
    if (!try_payload_from_vec(items, t)) return new_memory_error(vm);
    return make_tuple_object(std::move(t), vm.ctx->tuple_type, OwnedRef());
}

ObjResult new_tuple_checked(VirtualMachine& vm, std::vector<OwnedRef> items) {
    if (items.empty()) return OwnedRef::borrow(vm.ctx->empty_tuple);
    return new_exact_tuple_checked(vm, std::move(items));
}

ObjResult new_tuple_of_class(VirtualMachine& vm, std::vector<OwnedRef> items, ObjectHeader* cls) {
    ObjectHeader* base = vm.ctx->tuple_type;
    // The class is checked before anything is built. The shared empty tuple is not used here, so
    // an empty vector still gives a new object of cls.
    if (cls != base) DZ_CHECK(check_instance_class(vm, cls, base));
    OwnedRef dict;
    // A class that supports instance attributes gets its dict up front, which also keeps the
    // object off the free-list path.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    PyTuple t;
    if (!try_payload_from_vec(items, t)) return new_memory_error(vm);
    return make_tuple_object(std::move(t), cls, std::move(dict));
}

OwnedRef new_tuple_pair(OwnedRef a, OwnedRef b) {
    PyTuple t;
    t.items = static_cast<ObjectHeader**>(reserve_malloc(2 * sizeof(ObjectHeader*)));
    // Tested before a and b are released, so if this throws, their destructors still drop both
    // references.
    if (!t.items) throw_out_of_memory();
    t.size = 2;
    t.items[0] = a.release();
    t.items[1] = b.release();
    return make_tuple_object(std::move(t), global_context().tuple_type, OwnedRef());
}

OwnedRef new_tuple_triple(OwnedRef a, OwnedRef b, OwnedRef c) {
    PyTuple t;
    t.items = static_cast<ObjectHeader**>(reserve_malloc(3 * sizeof(ObjectHeader*)));
    if (!t.items) throw_out_of_memory();
    t.size = 3;
    // Released only after the allocation has succeeded; from here t owns all three.
    t.items[0] = a.release();
    t.items[1] = b.release();
    t.items[2] = c.release();
    return make_tuple_object(std::move(t), global_context().tuple_type, OwnedRef());
}

bool is_tuple(ObjectHeader* o) { return has_payload<PyTuple>(o); }
// No type check is made, so t must already be known to hold a PyTuple, for instance through
// is_tuple.
size_t tuple_len(ObjectHeader* t) { return payload_unchecked<PyTuple>(t)->size; }
// Neither the type nor the index is checked, and the result is borrowed: it is valid only while
// the tuple lives, unless the caller takes a reference.
ObjectHeader* tuple_item(ObjectHeader* t, size_t i) { return payload_unchecked<PyTuple>(t)->items[i]; }

CallResult<int64_t> tuple_hash(VirtualMachine& vm, ObjectHeader* o) {
    PyTuple* t = payload_of<PyTuple>(o);
    if (!t) return unexpected_payload_error(vm, "__hash__");
    return tuple_hash_items(vm, t->items, t->size);
}

OwnedRef new_tuple_iterator(VirtualMachine& vm, ObjectHeader* tuple) {
    // This count is for the position state, which is given the raw pointer and keeps the tuple
    // alive while the iterator exists.
    incref(tuple);
    OwnedRef it = alloc_instance(PyTupleIterator{PositionIterState(tuple, 0)},
                                 OwnedRef::borrow(vm.ctx->tuple_iterator_type));
    gc_track(it.get());
    return it;
}

namespace {

#define DZ_TUPLE_SELF(var, obj, dunder)      \
    PyTuple* var = payload_of<PyTuple>(obj); \
    if (!var) return unexpected_payload_error(vm, dunder)

// Takes a new reference to each item and leaves the source array untouched, so the result can be
// moved into another tuple.
std::vector<OwnedRef> clone_items(ObjectHeader* const* items, size_t n) {
    std::vector<OwnedRef> v;
    v.reserve(n);
    for (size_t i = 0; i < n; ++i) v.push_back(OwnedRef::borrow(items[i]));
    return v;
}

CallResult<int64_t> tuple_length(VirtualMachine&, ObjectHeader* o) {
    return static_cast<int64_t>(payload_unchecked<PyTuple>(o)->size);
}

CallResult<bool> tuple_bool(VirtualMachine&, ObjectHeader* o) {
    return payload_unchecked<PyTuple>(o)->size != 0;
}

ObjResult tuple_sq_item(VirtualMachine& vm, ObjectHeader* o, int64_t i) {
    DZ_TUPLE_SELF(t, o, "__getitem__");
    // Negative indices are shifted once: with three items, -1 becomes 2, while -4 becomes -1 and
    // fails the range test.
    if (i < 0) i += static_cast<int64_t>(t->size);
    if (i < 0 || static_cast<size_t>(i) >= t->size) return new_index_error(vm, "index out of range");
    return OwnedRef::borrow(t->items[i]);
}

ObjResult tuple_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    DZ_TUPLE_SELF(t, o, "__getitem__");
    DZ_TRY(SeqKey k, sequence_index_or_slice(vm, key, "tuple"));
    const int64_t n = static_cast<int64_t>(t->size);
    if (!k.is_slice()) {
        int64_t i = k.index < 0 ? k.index + n : k.index;
        if (i < 0 || i >= n) return new_index_error(vm, "tuple index out of range");
        return OwnedRef::borrow(t->items[i]);
    }
    // Slice bounds are fitted to the length instead of raising an error. The result is a plain
    // tuple even for a subclass, and an empty selection gives the shared empty tuple.
    SliceIndices s = slice_adjust_indices(k.start, k.stop, k.step, n);
    return new_tuple_checked(vm, slice_object_array(t->items, s));
}

ObjResult tuple_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TUPLE_SELF(ta, a, "__add__");
    PyTuple* tb = payload_of<PyTuple>(b);
    // Checked ahead of the shortcuts, so adding a list to an empty tuple still raises an error.
    if (!tb)
        return new_type_error(vm, fmt::format("can only concatenate tuple (not '{}') to tuple",
                                              type_short_name(b->type_obj())));
    ObjectHeader* exact = vm.ctx->tuple_type;
    // An operand can stand in for the result only if it is exactly a tuple: (1, 2) + () returns
    // the left object, but with a subclass on the left the items are copied into a plain tuple.
    if (tb->size == 0 && a->type_obj() == exact) return OwnedRef::borrow(a);
    if (ta->size == 0 && b->type_obj() == exact) return OwnedRef::borrow(b);
    std::vector<OwnedRef> v;
    try {
        // Reserving the full size at once confines the vector's allocation failure to this try
        // block; the push_backs below never need to grow it.
        v.reserve(ta->size + tb->size);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    for (size_t i = 0; i < ta->size; ++i) v.push_back(OwnedRef::borrow(ta->items[i]));
    for (size_t i = 0; i < tb->size; ++i) v.push_back(OwnedRef::borrow(tb->items[i]));
    return new_exact_tuple_checked(vm, std::move(v));
}

ObjResult tuple_repeat(VirtualMachine& vm, ObjectHeader* o, int64_t n) {
    DZ_TUPLE_SELF(t, o, "__mul__");
    if (t->size == 0 || n == 0) return OwnedRef::borrow(vm.ctx->empty_tuple);
    // Returns the same object, which is sound only because tuples are immutable. A subclass
    // instance is copied, so that the result is a plain tuple.
    if (n == 1 && o->type_obj() == vm.ctx->tuple_type) return OwnedRef::borrow(o);
    const int64_t len = static_cast<int64_t>(t->size);
    DZ_TRY(int64_t count, check_repeat_count(vm, len, n));
    // Dividing the limit avoids multiplying len by count, which could overflow: for len 3 and
    // count 10, 12 is compared with kSeqIndexMax / 10. Testing count > 1 first also rules out a
    // division by zero.
    if (count > 1 && len * 4 >= kSeqIndexMax / count) return new_memory_error(vm);
    std::vector<OwnedRef> v;
    try {
        v.reserve(static_cast<size_t>(len * count));
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    // Whole passes over the items keep their order, so (1, 2) * 3 gives 1, 2, 1, 2, 1, 2.
    for (int64_t c = 0; c < count; ++c)
        for (int64_t i = 0; i < len; ++i) v.push_back(OwnedRef::borrow(t->items[i]));
    return new_exact_tuple_checked(vm, std::move(v));
}

CallResult<bool> tuple_contains(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    PyTuple* t = payload_of<PyTuple>(o);
    if (!t) return unexpected_payload_error(vm, "__contains__");
    for (size_t i = 0; i < t->size; ++i) {
        // The stored item is the left operand. The search ends at the first match, so an error
        // from a later item is not seen, while one from an earlier item is returned.
        DZ_TRY(bool eq, objects_equal(vm, t->items[i], v));
        if (eq) return true;
    }
    return false;
}

ObjResult tuple_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            PyComparisonOp op) {
    PyTuple* ta = payload_of<PyTuple>(a);
    if (!ta) return unexpected_payload_error(vm, compare_dunder(op));
    // The same object settles == and != without looking at the items. Orderings of a tuple with
    // itself still go through the full comparison.
    if (a == b && (op == PyComparisonOp::Equal || op == PyComparisonOp::NotEqual))
        return bool_object(vm, op == PyComparisonOp::Equal);
    PyTuple* tb = payload_of<PyTuple>(b);
    // Another kind of operand gives NotImplemented rather than an error, which lets the other side
    // try.
    if (!tb) return seq_not_implemented(vm);
    DZ_TRY(bool r, compare_object_slices(vm, ta->items, ta->size, tb->items, tb->size, op));
    return bool_object(vm, r);
}

ObjResult tuple_repr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TUPLE_SELF(t, o, "__repr__");
    if (t->size == 0) return OwnedRef::borrow(intern_str("()"));
    // Entering fails if this tuple is already being printed further up the call chain, so a tuple
    // that contains itself through a list ends in "(...)" instead of recursing forever.
    if (!repr_guard_enter(o)) return OwnedRef::borrow(intern_str("(...)"));
    // A single item needs the trailing comma, as in (1,), because (1) would read as a
    // parenthesised value.
    ObjResult r = t->size == 1 ? repr_join_items(vm, nullptr, "(", ",)", "", t->items, 1)
                               : repr_join_items(vm, nullptr, "(", ")", "", t->items, t->size);
    // The result is held in r, not returned early on error, so the guard is released on failure
    // too. Otherwise later calls would print this tuple as "(...)".
    repr_guard_leave(o);
    return r;
}

ObjResult tuple_iter(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TUPLE_SELF(t, o, "__iter__");
    (void)t;
    return new_tuple_iterator(vm, o);
}

ObjResult tuple_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("tuple");
    ArgBinder b(vm, args, d, 0, 1);
    OwnedRef arg = b.optional();
    DZ_CHECK(b.finish());
    CoreContext& c = *vm.ctx;
    std::vector<OwnedRef> items;
    if (cls == c.tuple_type) {
        if (!arg) return OwnedRef::borrow(c.empty_tuple);
        // Only an exact tuple is returned as is; an instance of a subclass has its items collected
        // into a plain tuple.
        if (arg->type_obj() == c.tuple_type) return arg;
        DZ_TRY(items, iterable_into_vector(vm, arg.get()));
        if (items.empty()) return OwnedRef::borrow(c.empty_tuple);
        return new_tuple_checked(vm, std::move(items));
    }
    // For a subclass, a missing argument leaves items empty and a new instance is still made,
    // since the shared empty tuple has the wrong class.
    if (arg) {
        DZ_TRY(items, iterable_into_vector(vm, arg.get()));
    }
    return new_tuple_of_class(vm, std::move(items), cls);
}

// ---- methods --------------------------------------------------------------------------------

CallResult<PyTuple*> take_tuple(VirtualMachine& vm, ObjectHeader* self) {
    // Used by the methods, which receive self as an ordinary argument. The pointer is borrowed
    // from self, which must outlive it.
    PyTuple* t = payload_of<PyTuple>(self);
    if (!t) return new_downcast_type_error(vm, vm.ctx->tuple_type, self);
    return t;
}

ObjResult m_count(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyTuple * t, take_tuple(vm, p.first.get()));
    int64_t count = 0;
    // Walks the whole tuple, so an error from any comparison discards the count so far.
    for (size_t i = 0; i < t->size; ++i) {
        DZ_TRY(bool eq, objects_equal(vm, t->items[i], p.second.get()));
        if (eq) ++count;
    }
    return int_from_i64(count);
}

ObjResult m_index(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // The limits of 2 and 4 include self: the value is required, start and stop are optional.
    ArgBinder b(vm, a, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef value = b.required();
    OwnedRef start = b.optional();
    OwnedRef stop = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyTuple * t, take_tuple(vm, self.get()));
    const int64_t n = static_cast<int64_t>(t->size);
    DZ_TRY(SearchBounds sb, resolve_search_bounds(vm, start.get(), stop.get(), n));
    // The stop is cut to the length so the loop can't read past the array. A start at or beyond it
    // skips the loop and ends in the ValueError.
    const int64_t stop_at = sb.stop < n ? sb.stop : n;
    for (int64_t i = sb.start; i < stop_at; ++i) {
        DZ_TRY(bool eq, objects_equal(vm, t->items[i], value.get()));
        // The position counts from the front of the tuple, not from start: searching (7, 8, 7) for
        // 7 from index 1 gives 2.
        if (eq) return int_from_i64(i);
    }
    return new_value_error(vm, "tuple.index(x): x not in tuple");
}

ObjResult m_getnewargs(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyTuple * t, take_tuple(vm, self.get()));
    // The inner tuple must be plain, so a subclass instance is copied. It is then wrapped in a
    // one-item tuple because tuple_new takes its items as a single argument.
    OwnedRef inner = self->type_obj() == vm.ctx->tuple_type
                         ? self.clone()
                         : new_exact_tuple_from_slice(clone_items(t->items, t->size));
    std::vector<OwnedRef> one;
    one.push_back(std::move(inner));
    return new_tuple_from_vec(std::move(one));
}

constexpr uint32_t kM = methflags::METHOD;

const PyMethodDef kTupleMethods[] = {
    {"count", &m_count, kM | methflags::O, "count($self, value, /)\n--\n\n"},
    {"index", &m_index, kM | methflags::FASTCALL, "index($self, needle, range, /)\n--\n\n"},
    {"__getnewargs__", &m_getnewargs, kM | methflags::NOARGS, "__getnewargs__($self, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

// ---- tuple_iterator ----------------------------------------------------------------------------

OwnedRef tuple_item_or_null(ObjectHeader* t, uint32_t pos) {
    PyTuple* p = payload_unchecked<PyTuple>(t);
    // An empty reference marks a position past the last item, so the position need not be checked
    // beforehand.
    return pos < p->size ? OwnedRef::borrow(p->items[pos]) : OwnedRef();
}
uint32_t tuple_len_u32(ObjectHeader* t) {
    return static_cast<uint32_t>(payload_unchecked<PyTuple>(t)->size);
}

ObjResult ti_next(VirtualMachine& vm, ObjectHeader* it) {
    return position_iter_next<PyTupleIterator>(vm, it, false, &tuple_item_or_null);
}
OwnedRef empty_tuple_value(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->empty_tuple); }
ObjResult ti_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_length_hint<PyTupleIterator>(
        vm, a, d, vm.ctx->tuple_iterator_type, [](ObjectHeader* w, uint32_t pos) -> uint32_t {
            uint32_t n = tuple_len_u32(w);
            // The subtraction is unsigned, so the test keeps it from wrapping: length 3 at
            // position 5 gives 0, not a huge number.
            return n > pos ? n - pos : 0;
        });
}
ObjResult ti_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_reduce<PyTupleIterator>(vm, a, d, vm.ctx->tuple_iterator_type, "iter",
                                                 &empty_tuple_value);
}
ObjResult ti_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // The requested position is capped at the length: state 10 on a three-item tuple becomes 3,
    // where tuple_item_or_null finds no item.
    return position_iter_setstate<PyTupleIterator>(
        vm, a, d, vm.ctx->tuple_iterator_type,
        [](ObjectHeader* w, uint32_t v) { return std::min(v, tuple_len_u32(w)); });
}

const PyMethodDef kTupleIterMethods[] = {
    {"__length_hint__", &ti_length_hint, kM | methflags::NOARGS,
     "__length_hint__($self, /)\n--\n\n"},
    {"__setstate__", &ti_setstate, kM | methflags::O, "__setstate__($self, state, /)\n--\n\n"},
    {"__reduce__", &ti_reduce, kM | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
};

void fill_tuple_iterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &ti_next;
    r.methods = kTupleIterMethods;
    r.method_count = std::size(kTupleIterMethods);
}

}  // namespace

void fill_tuple_slots(TypeSlotRecord& r) {
    r.as_sequence.sq_length = &tuple_length;
    r.as_sequence.sq_concat = &tuple_concat;
    r.as_sequence.sq_repeat = &tuple_repeat;
    // Integer access has its own entry in sq_item, while mp_subscript below accepts arbitrary key
    // objects, slices included. Their out-of-range messages differ, so a change to one does not
    // reach the other.
    r.as_sequence.sq_item = &tuple_sq_item;
    r.as_sequence.sq_contains = &tuple_contains;
    r.as_mapping.mp_length = &tuple_length;
    r.as_mapping.mp_subscript = &tuple_subscript;
    r.as_number.nb_bool = &tuple_bool;
    r.tp_hash = &tuple_hash;
    r.tp_richcompare = &tuple_richcompare;
    r.tp_repr = &tuple_repr;
    r.tp_iter = &tuple_iter;
    r.tp_new = &tuple_new;
    r.methods = kTupleMethods;
    r.method_count = std::size(kTupleMethods);
    // BASETYPE permits subclasses, which is why the functions above compare against the exact
    // class before sharing an object. The flags are added to those already in the record.
    r.flags |= tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::SEQUENCE;
}

DZ_REGISTER_CLASS_SLOTS(tuple_iterator_type, fill_tuple_iterator_slots);

}  // namespace dz
