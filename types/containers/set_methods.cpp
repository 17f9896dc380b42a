// The Python-visible methods of set and frozenset, set.__init__ and
// frozenset's constructor: argument binding in front of set.cpp.
#include <cstdint>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/containers/set.h"

namespace dz {

namespace {

using namespace methflags;
// Turns Python-level calls on set, frozenset and the set iterator into calls on the routines that
// do the work. The wrappers bind the arguments into owned references, pass borrowed pointers down,
// and convert a bool, void or object result into an object or an error. Several wrappers are
// templates over the routine, so a table row selects its behaviour by instantiation. The static
// tables leave the anonymous namespace as pointer and count pairs, while the two slot functions
// bind the constructor arguments. The iterator methods read the iterator's position under its
// mutex.
constexpr uint32_t kAnyCount = 0xFFFFFFFFu;

// The error is tested first because value() has a meaning only on success; take_err moves the
// error out of r, which is not used again.
ObjResult bool_result(VirtualMachine& vm, CallResult<bool> r) {
    if (r.is_err()) return r.take_err();
    return bool_object(vm, r.value());
}
// A void routine has no value of its own, so success is reported as None.
ObjResult none_result(VirtualMachine& vm, VoidResult r) {
    if (r.is_err()) return r.take_err();
    return none_object(vm);
}

// Binds (self, *others) and checks every other argument is iterable.
struct SelfAndOthers {
    OwnedRef self;
    std::vector<OwnedRef> others;
    // Borrowed pointers to the objects held by others, in the same order. They point at the
    // objects and not at the vector's slots, so moving the whole struct keeps them valid; they
    // last as long as others keeps its references.
    std::vector<ObjectHeader*> ptrs;
};
CallResult<SelfAndOthers> bind_self_and_others(VirtualMachine& vm, FuncArgs& args,
                                               const CallDescription& d, bool check_iterable) {
    // The lower bound of 1 is self; the upper bound is open. For s.union(a, b), self is s, others
    // holds a and b, and ptrs ends with two pointers.
    ArgBinder b(vm, args, d, 1, kAnyCount);
    SelfAndOthers out;
    out.self = b.required();
    out.others = b.rest();
    DZ_CHECK(b.finish());
    for (OwnedRef& o : out.others) {
        if (check_iterable) {
            // The iterator is dropped at once, since what counts is whether get_iter succeeds. All
            // operands are tested before the caller's routine runs, so s.difference_update([1], 5)
            // fails on the 5 with s still unchanged. An operand with a Python __iter__ runs it
            // here as well as in the later walk.
            DZ_TRY(OwnedRef it, get_iter(vm, o.get()));
        }
        out.ptrs.push_back(o.get());
    }
    return out;
}

// Combine is fixed at compile time, so the four folding methods share this body. With no other
// operands the size is 0 and data() may be null, so the count alone must decide whether the array
// is read.
template <SetCombiner Combine>
ObjResult m_fold(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(SelfAndOthers a, bind_self_and_others(vm, args, d, false));
    return anyset_fold(vm, a.self.get(), a.ptrs.data(), a.ptrs.size(), Combine);
}

ObjResult m_sizeof(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return anyset_sizeof(vm, self.get());
}

ObjResult m_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return anyset_copy(vm, self.get());
}

// The pair owns both operands until F returns, which keeps them alive even if F runs Python code
// that drops other references to them.
template <CallResult<bool> (*F)(VirtualMachine&, ObjectHeader*, ObjectHeader*)>
ObjResult m_predicate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    return bool_result(vm, F(vm, pair.first.get(), pair.second.get()));
}

template <VoidResult (*F)(VirtualMachine&, ObjectHeader*, ObjectHeader*)>
ObjResult m_item(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    return none_result(vm, F(vm, pair.first.get(), pair.second.get()));
}

// Their direct entries: the same routine on the borrowed values.
template <VoidResult (*F)(VirtualMachine&, ObjectHeader*, ObjectHeader*)>
ObjResult d_item(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    // Self is counted, so s.add(x) arrives as two values. Any other count returns null before args
    // is read, which keeps args[1] in range.
    if (nargs != 2) return nullptr;
    return none_result(vm, F(vm, args[0], args[1]));
}

ObjResult m_clear(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    // set_method_clear returns nothing and takes no vm, so it cannot report a wrong self. The test
    // has to come first, and it also turns away a frozenset, whose payload is a different type.
    if (!has_payload<PySet>(self.get()))
        return new_downcast_type_error(vm, vm.ctx->set_type, self.get());
    set_method_clear(self.get());
    return none_object(vm);
}

ObjResult m_pop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return set_method_pop(vm, self.get());
}

// With CheckIterable a non-iterable operand is refused during binding, before F has run. Without
// it, as for update, F receives the operands untested and meets such an operand itself.
template <VoidResult (*F)(VirtualMachine&, ObjectHeader*, ObjectHeader* const*, size_t),
          bool CheckIterable>
ObjResult m_update(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(SelfAndOthers a, bind_self_and_others(vm, args, d, CheckIterable));
    return none_result(vm, F(vm, a.self.get(), a.ptrs.data(), a.ptrs.size()));
}

// (class, (list of the items,), instance dict or None).
ObjResult m_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    if (!is_any_set(self.get())) return new_downcast_type_error(vm, vm.ctx->set_type, self.get());
    // The keys are copied under the table's lock and the list is built from that copy, so later
    // changes to the set do not reach the list.
    OwnedRef list = new_list_object(set_keys_snapshot(set_of(self.get())));
    std::vector<OwnedRef> inner;
    // The list must be a single constructor argument, hence the one-element tuple around it. A set
    // of 1 and 2 reduces to (set, ([1, 2],), None), and calling set([1, 2]) rebuilds it.
    inner.push_back(std::move(list));
    OwnedRef state;
    ObjectHeader* cls = self->type_obj();
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) {
        if (InstanceExtra* ex = instance_extra(self.get())) {
            // Under the dict lock: another thread may replace __dict__.
            ReadGuard g(ex->dict_lock);
            state = OwnedRef::borrow(ex->dict_ref);
        }
    }
    // A class without the dict flag, or an instance without an extra record, gets here with state
    // still null; the tuple needs a real object in third place.
    if (!state) state = none_object(vm);
    std::vector<OwnedRef> triple;
    triple.push_back(OwnedRef::borrow(cls));
    triple.push_back(new_tuple_from_vec(std::move(inner)));
    triple.push_back(std::move(state));
    return new_tuple_from_vec(std::move(triple));
}

// Ends the signature with the "--" line and blank line that separate a text signature from the doc
// text in CPython's convention. The doc text after it is empty.
#define DZ_SIG(text) text "\n--\n\n"

// The methods frozenset shares with set, in table order.
#define DZ_SHARED_SET_METHODS                                                                  \
    {"__sizeof__", &m_sizeof, NOARGS | METHOD, DZ_SIG("__sizeof__($self, /)")},                \
    {"copy", &m_copy, NOARGS | METHOD, DZ_SIG("copy($self, /)")},                              \
    {"union", &m_fold<&set_union_into>, FASTCALL | METHOD, DZ_SIG("union($self, others, /)")}, \
    {"intersection", &m_fold<&set_intersection_of>, FASTCALL | METHOD,                         \
     DZ_SIG("intersection($self, others, /)")},                                               \
    {"difference", &m_fold<&set_difference_of>, FASTCALL | METHOD,                             \
     DZ_SIG("difference($self, others, /)")},                                                 \
    {"symmetric_difference", &m_fold<&set_symmetric_difference_into>, FASTCALL | METHOD,       \
     DZ_SIG("symmetric_difference($self, others, /)")},                                       \
    {"issubset", &m_predicate<&anyset_issubset>, O | METHOD, DZ_SIG("issubset($self, other, /)")}, \
    {"issuperset", &m_predicate<&anyset_issuperset>, O | METHOD,                               \
     DZ_SIG("issuperset($self, other, /)")},                                                   \
    {"isdisjoint", &m_predicate<&anyset_isdisjoint>, O | METHOD,                               \
     DZ_SIG("isdisjoint($self, other, /)")}

// Kept apart from the shared rows because set lists it after its own methods, while frozenset
// lists it straight after the shared ones.
#define DZ_SET_REDUCE_METHOD {"__reduce__", &m_reduce, NOARGS | METHOD, DZ_SIG("__reduce__($self, /)")}

// The rows for add, remove and discard have a fifth field, a direct entry built on the same
// routine as the bound one. Change both template arguments together, or the two ways of calling a
// method will differ.
const PyMethodDef kSetMethodsTable[] = {
    DZ_SHARED_SET_METHODS,
    // The rest are set's own.
    {"add", &m_item<&set_method_add>, O | METHOD, DZ_SIG("add($self, object, /)"), &d_item<&set_method_add>},
    {"remove", &m_item<&set_method_remove>, O | METHOD, DZ_SIG("remove($self, object, /)"), &d_item<&set_method_remove>},
    {"discard", &m_item<&set_method_discard>, O | METHOD, DZ_SIG("discard($self, object, /)"), &d_item<&set_method_discard>},
    {"clear", &m_clear, NOARGS | METHOD, DZ_SIG("clear($self, /)")},
    {"pop", &m_pop, NOARGS | METHOD, DZ_SIG("pop($self, /)")},
    {"update", &m_update<&set_method_update, false>, FASTCALL | METHOD,
     DZ_SIG("update($self, others, /)")},
    {"intersection_update", &m_update<&set_method_intersection_update, true>, FASTCALL | METHOD,
     DZ_SIG("intersection_update($self, others, /)")},
    {"difference_update", &m_update<&set_method_difference_update, true>, FASTCALL | METHOD,
     DZ_SIG("difference_update($self, others, /)")},
    {"symmetric_difference_update", &m_update<&set_method_symmetric_difference_update, true>,
     FASTCALL | METHOD, DZ_SIG("symmetric_difference_update($self, others, /)")},
    DZ_SET_REDUCE_METHOD,
    DZ_CLASS_GETITEM_METHOD,
};

// Holds none of the methods that change a set in place. A row added to the shared macro appears in
// both tables, and the counts below follow by themselves.
const PyMethodDef kFrozenSetMethodsTable[] = {
    DZ_SHARED_SET_METHODS,
    DZ_SET_REDUCE_METHOD,
    DZ_CLASS_GETITEM_METHOD,
};

#undef DZ_SHARED_SET_METHODS
#undef DZ_SET_REDUCE_METHOD
#undef DZ_SIG

}  // namespace

// A const variable at namespace scope has internal linkage by default; the extern declarations in
// set.h are what make these names visible to other sources.
const PyMethodDef* const kSetMethods = kSetMethodsTable;
// std::size needs the array itself, as the exported pointer has lost the length.
const uint32_t kSetMethodCount = std::size(kSetMethodsTable);
const PyMethodDef* const kFrozenSetMethods = kFrozenSetMethodsTable;
const uint32_t kFrozenSetMethodCount = std::size(kFrozenSetMethodsTable);

// Accepts zero or one argument. Binding is finished before set_init_from runs, so a call with two
// arguments fails before the set is cleared.
VoidResult set_slot_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    CallDescription d("set");
    ArgBinder b(vm, args, d, 0, 1);
    OwnedRef iterable = b.optional();
    DZ_CHECK(b.finish());
    return set_init_from(vm, self, iterable.get());
}

ObjResult frozenset_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CoreContext& c = *vm.ctx;
    // A subclass with an __init__ of its own takes the keywords there.
    const bool strict = cls == c.frozenset_type ||
                        slot_get(type_payload(cls)->slots.tp_init) ==
                            slot_get(type_payload(c.frozenset_type)->slots.tp_init);
    CallDescription d("frozenset");
    OwnedRef iterable;
    if (strict) {
        ArgBinder b(vm, args, d, 0, 1);
        iterable = b.optional();
        DZ_CHECK(b.finish());
    } else {
        // Just the positional arguments move into a fresh FuncArgs, so the binder sees no
        // keywords. For a subclass whose __init__ takes a tag, F([1], tag=2) binds [1] here; the
        // limit of one positional argument still holds.
        FuncArgs positional;
        positional.args = std::move(args.args);
        ArgBinder b(vm, positional, d, 0, 1);
        iterable = b.optional();
        DZ_CHECK(b.finish());
    }
    return frozenset_new_from(vm, cls, iterable.get());
}

}  // namespace dz

namespace dz {

namespace {

ObjResult m_setiter_length_hint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    PySetIterator* p = payload_of<PySetIterator>(self.get());
    if (!p) return new_downcast_type_error(vm, vm.ctx->set_iterator_type, self.get());
    // A quick exit that needs no mutex, because the flag is atomic.
    if (p->changed.load(std::memory_order_relaxed)) return new_int_u32(0);
    MutexGuard g(p->mu);
    if (!p->set) return new_int_u32(0);
    // The recorded shape must still match the set's present one; otherwise the position says
    // nothing useful about what is left, and the hint is 0.
    if (!(set_size_record(set_of(p->set)) == p->size)) return new_int_u32(0);
    // The test guards an unsigned subtraction. With 5 entries and position 2 the hint is 3; with
    // position 7 it is 0 and not a huge wrapped number.
    return new_int_u32(p->position > p->size.entries_size ? 0 : p->size.entries_size - p->position);
}

// (iter, (list of the keys still to come,)). `iter` is looked up before the
// mutex is taken: the lookup may run Python code that uses this iterator.
ObjResult m_setiter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    PySetIterator* p = payload_of<PySetIterator>(self.get());
    if (!p) return new_downcast_type_error(vm, vm.ctx->set_iterator_type, self.get());
    if (!vm.builtins) return new_attribute_error(vm, "iter");
    DZ_TRY(OwnedRef iter_fn, get_attr_str(vm, vm.builtins, "iter"));
    std::vector<OwnedRef> keys;
    {
        // The iterator's mutex is taken before the set's storage lock; code that needs both must
        // keep this order to avoid a deadlock.
        MutexGuard g(p->mu);
        if (p->set) {
            DictStorage& s = set_of(p->set)->storage;
            ReadGuard rg(s.lock);
            // Starts at the current position without advancing it, and skips slots with a null
            // key. For entries a, empty, c and position 1 the list is [c]; an exhausted iterator
            // gives an empty list.
            for (size_t i = p->position; i < s.entries.size(); ++i)
                if (s.entries[i].key) keys.push_back(OwnedRef::borrow(s.entries[i].key));
        }
    }
    std::vector<OwnedRef> inner;
    // Built after both locks are released, so creating the objects does not happen while other
    // threads wait on them.
    inner.push_back(new_list_object(std::move(keys)));
    return new_tuple_pair(std::move(iter_fn), new_tuple_from_vec(std::move(inner)));
}

const PyMethodDef kSetIterMethodsTable[] = {
    {"__length_hint__", &m_setiter_length_hint, NOARGS | METHOD, "__length_hint__($self, /)\n--\n\n"},
    {"__reduce__", &m_setiter_reduce, NOARGS | METHOD, "__reduce__($self, /)\n--\n\n"},
};

}  // namespace

const PyMethodDef* const kSetIterMethods = kSetIterMethodsTable;
const uint32_t kSetIterMethodCount = std::size(kSetIterMethodsTable);

}  // namespace dz
