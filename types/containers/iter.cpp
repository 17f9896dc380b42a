// reversed, iterator (over __getitem__), callable_iterator, zip, map, filter
// and enumerate.
//
// None of these holds a lock while Python code runs: the position
// iterators claim a position under their mutex and fetch the item after
// unlocking; zip and map have no mutable state besides an atomic flag;
// enumerate locks its counter only for the read-and-increment.
#include "types/containers/iter.h"

#include <fmt/format.h>

#include <string>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/position_iter.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// The payload is taken unchecked: this hook is registered only for the payload type it casts to,
// as are the other traverse functions here.
void reversed_traverse(ObjectHeader* o, VisitFn v, void* c) {
    position_iter_traverse(payload_unchecked<PyReverseSequenceIterator>(o)->internal, v, c);
}
void seqiter_traverse(ObjectHeader* o, VisitFn v, void* c) {
    position_iter_traverse(payload_unchecked<PySequenceIterator>(o)->internal, v, c);
}
void calliter_traverse(ObjectHeader* o, VisitFn v, void* c) {
    PyCallableIterator* p = payload_unchecked<PyCallableIterator>(o);
    // The sentinel is visited without the lock, since it is never replaced once the iterator
    // exists; only the callable is.
    if (p->sentinel) v(p->sentinel, c);
    // Tried, not waited for, so that a traversal cannot block on a thread that holds the lock in
    // calliter_next. While the lock is held exclusively the callable is not visited.
    if (p->lock.try_lock_shared()) {
        if (p->callable) v(p->callable, c);
        p->lock.unlock_shared();
    }
}
void zip_traverse(ObjectHeader* o, VisitFn v, void* c) {
    // No lock is needed, as the list of iterators stays unchanged after construction.
    for (ObjectHeader* it : payload_unchecked<PyZip>(o)->iterators) v(it, c);
}
void map_traverse(ObjectHeader* o, VisitFn v, void* c) {
    PyMap* m = payload_unchecked<PyMap>(o);
    if (m->mapper) v(m->mapper, c);
    for (ObjectHeader* it : m->iterators) v(it, c);
}
void filter_traverse(ObjectHeader* o, VisitFn v, void* c) {
    PyFilter* f = payload_unchecked<PyFilter>(o);
    if (f->predicate) v(f->predicate, c);
    if (f->iterator) v(f->iterator, c);
}
// The counter is a plain number and holds no object, so neither it nor its lock matters here.
void enumerate_traverse(ObjectHeader* o, VisitFn v, void* c) {
    PyEnumerate* e = payload_unchecked<PyEnumerate>(o);
    if (e->iterable) v(e->iterable, c);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyReverseSequenceIterator, &reversed_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PySequenceIterator, &seqiter_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyCallableIterator, &calliter_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyZip, &zip_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyMap, &map_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyFilter, &filter_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyEnumerate, &enumerate_traverse, nullptr);

// The raw pointers are owned, one reference each, as handed over by iterators_of. This destructor
// also cleans up when zip_new fails after filling its local payload.
PyZip::~PyZip() {
    for (ObjectHeader* it : iterators) decref(it);
}
PyMap::~PyMap() {
    xdecref(mapper);
    for (ObjectHeader* it : iterators) decref(it);
}

namespace {

constexpr uint32_t kM = methflags::METHOD;

// For iterators that are always of the built-in class and need no instance dict; make_of_class
// serves the classes that can have subclasses. Tracking follows once the payload is in place.
template <class P>
OwnedRef make_tracked(P&& payload, ObjectHeader* cls) {
    OwnedRef o = alloc_instance(std::move(payload), OwnedRef::borrow(cls));
    gc_track(o.get());
    return o;
}

// IndexError is how the old indexing protocol ends a walk; StopIteration raised inside __getitem__
// ends it as well.
bool is_stop_or_index_error(VirtualMachine& vm, ObjectHeader* exc) {
    return exception_matches(exc, vm.ctx->exc_IndexError) ||
           exception_matches(exc, vm.ctx->exc_StopIteration);
}

// ---- reversed and iterator ----------------------------------------------------------------

// The item at `pos`: reversed uses the generic item access, iterator the
// sequence item slot when the class has one.
ObjResult fetch_at(VirtualMachine& vm, ObjectHeader* walked, uint32_t pos, bool backwards) {
    if (!backwards)
        if (SsizeArgFunc f = slot_get(type_of(walked)->slots.as_sequence.sq_item))
            return f(vm, walked, int64_t(pos));
    // The key is made from an unsigned position, so it is never negative and cannot count from the
    // end of the sequence.
    OwnedRef key = new_int_u32(pos);
    return get_item_obj(vm, walked, key.get());
}

// next() of reversed / iterator. The position is claimed under the mutex
// and the item fetched after unlocking, since __getitem__ runs Python code
// (which may even call next on this iterator).
template <class P>
ObjResult seq_walk_next(VirtualMachine& vm, ObjectHeader* it, bool backwards) {
    // Works in three steps: claim a position, fetch without the mutex, then settle the state. Over
    // two items, forward calls claim 0 and 1; the third claims 2, gets an IndexError, exhausts the
    // iterator and returns null.
    P* p = payload_of<P>(it);
    if (!p) return unexpected_payload_error(vm, "__next__");
    OwnedRef walked;
    // Going backwards, position 0 is the last one: its claim exhausts the
    // iterator at once (this holds the reference taken out), so that no
    // other thread claims it too.
    OwnedRef claimed_last;
    uint32_t pos;
    {
        MutexGuard g(p->internal.mu);
        PositionIterInternal& st = p->internal.st;
        // A null `walked` marks an exhausted iterator, which stays exhausted even if the sequence
        // grows later.
        if (!st.walked) return OwnedRef();
        // A reference of its own keeps the sequence alive during the fetch, even if another call
        // exhausts the iterator meanwhile.
        walked = OwnedRef::borrow(st.walked);
        pos = st.position;
        if (!backwards) {
            // The position stops at its largest value; wrapping to 0 would start the walk over.
            if (pos != 0xFFFFFFFFu) st.position = pos + 1;
        } else if (pos > 0) {
            st.position = pos - 1;
        } else {
            claimed_last = position_iter_exhaust(st);
        }
    }
    ObjResult r = fetch_at(vm, walked.get(), pos, backwards);
    // Going backwards, the item at position 0 is a good result and the end at once. Reversing
    // three items claims 2, 1 and 0, and the call for 0 still returns its item below.
    const bool end = r.is_err() ? is_stop_or_index_error(vm, r.err()) : (backwards && pos == 0);
    // The common case is done here and does not take the mutex a second time.
    if (r.ok() && !end) return r;
    // Declared outside the locked block, so that the sequence is released after unlocking: its
    // destruction may run Python code that comes back to this iterator.
    OwnedRef dropped;
    {
        MutexGuard g(p->internal.mu);
        PositionIterInternal& st = p->internal.st;
        // Another call may have ended the walk during the fetch; the position is touched only if
        // the same object is still being walked.
        if (st.walked == walked.get()) {
            if (end) {
                dropped = position_iter_exhaust(st);
            } else if (r.is_err()) {
                // Retry the same index on the next call.
                uint32_t claimed = backwards ? (pos > 0 ? pos - 1 : 0)
                                             : (pos != 0xFFFFFFFFu ? pos + 1 : pos);
                // Put back only if no later call has moved on. When 5 fails and the position is
                // still 6 it returns to 5; when another call has already claimed 6, the 7 stays.
                if (st.position == claimed) st.position = pos;
            }
        } else if (claimed_last && !st.walked && r.is_err() && !end) {
            // The last position failed: it is handed back for a retry.
            st.walked = claimed_last.release();
            st.position = 0;
        }
    }
    // Other errors leave the iterator usable: the position was handed back above where that was
    // possible.
    if (r.is_err() && !end) return r;
    // IndexError ends the walk; a StopIteration ends it too and is handed on,
    // so that next() raises it with its value.
    if (r.is_err()) {
        if (exception_matches(r.err(), vm.ctx->exc_StopIteration)) return r;
        return OwnedRef();
    }
    return r;                            // the item at position 0 of reversed
}

ObjResult reversed_next(VirtualMachine& vm, ObjectHeader* it) {
    return seq_walk_next<PyReverseSequenceIterator>(vm, it, true);
}
ObjResult seqiter_next(VirtualMachine& vm, ObjectHeader* it) {
    return seq_walk_next<PySequenceIterator>(vm, it, false);
}

OwnedRef empty_tuple_value(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->empty_tuple); }
// Used by __setstate__ of both iterators: the position is taken as given, without asking the
// walked object for its length.
uint32_t no_clamp(ObjectHeader*, uint32_t v) { return v; }

ObjResult rev_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_reduce<PyReverseSequenceIterator>(vm, a, d, vm.ctx->reversed_type,
                                                           "reversed", &empty_tuple_value);
}
ObjResult rev_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_setstate<PyReverseSequenceIterator>(vm, a, d, vm.ctx->reversed_type,
                                                             &no_clamp);
}
ObjResult rev_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(auto* p, iter_method_self<PyReverseSequenceIterator>(vm, self.get(),
                                                                 vm.ctx->reversed_type));
    OwnedRef walked;
    uint32_t pos;
    {
        // Object and position are copied under one lock, so that they belong to the same moment.
        MutexGuard g(p->internal.mu);
        walked = OwnedRef::borrow(p->internal.st.walked);
        pos = p->internal.st.position;
    }
    if (!walked) return int_from_i64(0);
    // len() runs Python code: the mutex is not held.
    DZ_TRY(int64_t n, object_len(vm, walked.get()));
    return int_from_i64(int64_t(pos) <= n ? int64_t(pos) + 1 : 0);
}

ObjResult seq_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_reduce<PySequenceIterator>(vm, a, d, vm.ctx->iterator_type, "iter",
                                                    &empty_tuple_value);
}
ObjResult seq_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return position_iter_setstate<PySequenceIterator>(vm, a, d, vm.ctx->iterator_type, &no_clamp);
}

ObjResult seq_length_hint(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(auto* p, iter_method_self<PySequenceIterator>(vm, self.get(), vm.ctx->iterator_type));
    // The length slot may run Python code that asks this iterator for its hint again; the guard
    // turns such a loop into a RecursionError before the native stack runs out.
    NativeNestingGuard nesting(vm);
    if (nesting_too_deep(vm, nesting))
        return new_recursion_error(vm, "maximum recursion depth exceeded in __length_hint__");
    OwnedRef walked;
    uint32_t pos;
    {
        MutexGuard g(p->internal.mu);
        walked = OwnedRef::borrow(p->internal.st.walked);
        pos = p->internal.st.position;
    }
    if (!walked) return int_from_i64(0);
    // Only the sequence length slot is asked. A class without one gets the not-implemented answer,
    // not an error.
    LenFunc f = slot_get(type_of(walked.get())->slots.as_sequence.sq_length);
    if (!f) return seq_not_implemented(vm);
    DZ_TRY(int64_t n, f(vm, walked.get()));
    // With 5 items and position 2 the hint is 3. A sequence that has shrunk to 1 item gives 0,
    // never a negative number.
    return int_from_i64(n > int64_t(pos) ? n - int64_t(pos) : 0);
}

// In the doc strings, the text before the "--" line is the signature, which CPython's convention
// keeps apart from the description.
const PyMethodDef kReversedMethods[] = {
    {"__length_hint__", &rev_length_hint, kM | methflags::NOARGS,
     "__length_hint__($self, /)\n--\n\nPrivate method returning an estimate of len(list(it))."},
    {"__setstate__", &rev_setstate, kM | methflags::O,
     "__setstate__($self, state, /)\n--\n\nSet state information for unpickling."},
    {"__reduce__", &rev_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
};
const PyMethodDef kSeqIterMethods[] = {
    {"__length_hint__", &seq_length_hint, kM | methflags::NOARGS,
     "__length_hint__($self, /)\n--\n\nPrivate method returning an estimate of len(list(it))."},
    {"__reduce__", &seq_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
    {"__setstate__", &seq_setstate, kM | methflags::O,
     "__setstate__($self, state, /)\n--\n\nSet state information for unpickling."},
};

// ---- callable_iterator ------------------------------------------------------------------------

ObjResult calliter_next(VirtualMachine& vm, ObjectHeader* it) {
    PyCallableIterator* p = payload_of<PyCallableIterator>(it);
    if (!p) return unexpected_payload_error(vm, "__next__");
    // Holds the callable during the call, since another thread or a nested next() may clear the
    // field meanwhile.
    OwnedRef fn;
    {
        ReadGuard g(p->lock);
        if (!p->callable) return OwnedRef();
        fn = OwnedRef::borrow(p->callable);
    }
    // The lock is not held while the function runs. If it raises, the callable stays in place and
    // the next call tries again.
    DZ_TRY(OwnedRef value, call_no_args(vm, fn.get()));
    {
        // The function may itself have exhausted this iterator through a nested next(). The value
        // just obtained is then dropped, so that nothing follows the end.
        ReadGuard g(p->lock);
        if (!p->callable) return OwnedRef();
    }
    // With sentinel 0 and a function giving 3 and then 0, the first call returns 3 and the second
    // ends the iteration without returning the 0.
    DZ_TRY(bool eq, objects_equal(vm, value.get(), p->sentinel));
    if (!eq) return value;
    // Takes the callable out of the field and releases it at return, after the lock is given up,
    // because its destruction may run Python code.
    OwnedRef dropped;
    // The field is tested again under the upgradable lock, as another thread may have cleared it
    // during the comparison. Only the thread that finds it set goes on to the exclusive lock.
    p->lock.lock_upgradable();
    if (p->callable) {
        p->lock.upgrade();
        // The reference moves from the field to the local without a change of count; the null
        // marks the iterator as exhausted.
        dropped = OwnedRef::adopt(std::exchange(p->callable, nullptr));
        p->lock.unlock();
    } else {
        p->lock.unlock_upgradable();
    }
    return OwnedRef();
}

ObjResult calliter_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(auto* p, iter_method_self<PyCallableIterator>(vm, self.get(),
                                                          vm.ctx->callable_iterator_type));
    DZ_TRY(OwnedRef fn, get_builtin_by_name(vm, "iter"));
    OwnedRef callable;
    {
        ReadGuard g(p->lock);
        callable = OwnedRef::borrow(p->callable);
    }
    // A live iterator reduces to (iter, (callable, sentinel)). An exhausted one becomes (iter,
    // ((),)), an iterator over the empty tuple, which is just as finished.
    OwnedRef args = callable ? new_tuple_pair(std::move(callable), OwnedRef::borrow(p->sentinel))
                             : new_tuple_from_vec([&] {
                                   std::vector<OwnedRef> v;
                                   v.push_back(empty_tuple_value(vm));
                                   return v;
                               }());
    return new_tuple_pair(std::move(fn), std::move(args));
}

const PyMethodDef kCallIterMethods[] = {
    {"__reduce__", &calliter_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
};

// ---- zip and map ----------------------------------------------------------------------------

OwnedRef make_of_class(VirtualMachine&, auto&& payload, ObjectHeader* cls) {
    OwnedRef dict;
    // The class may be a subclass whose instances carry a __dict__; the flag on the class decides,
    // so the plain built-in class need not pay for one.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(std::move(payload), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

// The result owns one reference per pointer, and the caller must put it into a payload, whose
// destructor gives them back.
CallResult<std::vector<ObjectHeader*>> iterators_of(VirtualMachine& vm,
                                                    std::vector<OwnedRef>& iterables) {
    // References stay in owning handles as long as get_iter can fail: an error at the third
    // iterable releases the first two iterators.
    std::vector<OwnedRef> out;
    out.reserve(iterables.size());
    for (OwnedRef& x : iterables) {
        DZ_TRY(OwnedRef it, get_iter(vm, x.get()));
        out.push_back(std::move(it));
    }
    std::vector<ObjectHeader*> raw;
    // The space is reserved before any reference is released, so no allocation can fail while raw
    // pointers are the only owners.
    raw.reserve(out.size());
    for (OwnedRef& r : out) raw.push_back(r.release());
    return raw;
}

std::string argument_range(size_t i) {
    // Ends the strict messages: 1 gives "argument 1" and 3 gives "arguments 1-3".
    return i == 1 ? std::string(" 1") : fmt::format("s 1-{}", i);
}

// Advances every iterator; a tuple-to-be of the values, or null at a stop
// (after the strict checks), or the error. `who` is "zip" or "map".
CallResult<bool> advance_all(VirtualMachine& vm, const std::vector<ObjectHeader*>& iters,
                             bool strict, const char* who, std::vector<OwnedRef>& values) {
    values.reserve(iters.size());
    // Goes from left to right and stops at the first iterator that is finished. Values drawn
    // before it in that round are lost: with lengths 3 and 2, the third item of the first is
    // consumed and dropped.
    for (size_t i = 0; i < iters.size(); ++i) {
        DZ_TRY(OwnedRef v, iter_next(vm, iters[i]));
        if (v) {
            values.push_back(std::move(v));
            continue;
        }
        values.clear();
        if (!strict) return false;
        // Every iterator before `i` has just given a value, so this one is the short one. Lengths
        // 2 and 1 fail in the second round with "argument 2 is shorter than argument 1".
        if (i > 0)
            return new_value_error(vm, fmt::format("{}() argument {} is shorter than argument{}",
                                                   who, i + 1, argument_range(i)));
        // The first iterator ended, so all the others must end now too. Lengths 1 and 2 fail here
        // with "argument 2 is longer than argument 1". The check draws from each of them until one
        // yields.
        for (size_t j = 1; j < iters.size(); ++j) {
            DZ_TRY(OwnedRef w, iter_next(vm, iters[j]));
            if (w)
                return new_value_error(vm, fmt::format("{}() argument {} is longer than argument{}",
                                                       who, j + 1, argument_range(j)));
        }
        return false;
    }
    // Also reached with no iterators at all, with `values` empty; zip_next and map_new keep that
    // case away.
    return true;
}

ObjResult zip_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("zip");
    ArgBinder b(vm, args, d, 0, 0xFFFFFFFFu);
    std::vector<OwnedRef> iterables = b.rest();
    OwnedRef strict_arg = b.keyword_only("strict");
    // The iterators are made before `strict` is tested and before the binder's final check, so an
    // error from an argument's __iter__ is the one reported first.
    DZ_TRY(std::vector<ObjectHeader*> iters, iterators_of(vm, iterables));
    PyZip z;
    // From here on the payload owns the iterators, and any error return below releases them
    // through its destructor.
    z.iterators = std::move(iters);
    if (strict_arg) {
        DZ_TRY(bool s, arg_to_bool(vm, strict_arg.get()));
        z.strict.store(s);
    }
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->zip_type));
    return make_of_class(vm, std::move(z), cls);
}

ObjResult zip_next(VirtualMachine& vm, ObjectHeader* it) {
    PyZip* z = payload_of<PyZip>(it);
    if (!z) return unexpected_payload_error(vm, "__next__");
    // zip() without arguments is finished from the start; without this test it would yield empty
    // tuples forever.
    if (z->iterators.empty()) return OwnedRef();
    std::vector<OwnedRef> values;
    // Relaxed order is enough, since the flag stands alone and publishes no other data.
    DZ_TRY(bool all, advance_all(vm, z->iterators, z->strict.load(std::memory_order_relaxed),
                                 "zip", values));
    if (!all) return OwnedRef();
    return new_tuple_from_vec(std::move(values));
}

std::vector<OwnedRef> clone_all(const std::vector<ObjectHeader*>& v) {
    std::vector<OwnedRef> out;
    out.reserve(v.size());
    for (ObjectHeader* p : v) out.push_back(OwnedRef::borrow(p));
    return out;
}

// The flag is added as a third item only when set: (zip, (a, b)) or (zip, (a, b), True). Pickling
// hands that item to __setstate__, which sets the flag on the new object.
ObjResult finish_reduce(VirtualMachine& vm, ObjectHeader* cls, OwnedRef args, bool strict) {
    std::vector<OwnedRef> out;
    out.push_back(OwnedRef::borrow(cls));
    out.push_back(std::move(args));
    if (strict) out.push_back(bool_object(vm, true));
    return new_tuple_from_vec(std::move(out));
}

ObjResult zip_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyZip * z, iter_method_self<PyZip>(vm, self.get(), vm.ctx->zip_type));
    // The class of the object itself is recorded, so that a subclass is rebuilt as that subclass.
    return finish_reduce(vm, self->type_obj(), new_tuple_from_vec(clone_all(z->iterators)),
                         z->strict.load());
}

// An error of the truth test is discarded and the flag left as it was.
template <class P>
ObjResult strict_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d,
                          ObjectHeader* cls) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    DZ_TRY(P * p, iter_method_self<P>(vm, pair.first.get(), cls));
    CallResult<bool> v = object_is_true(vm, pair.second.get());
    if (v.ok()) p->strict.store(v.value());
    return none_object(vm);
}

ObjResult zip_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return strict_setstate<PyZip>(vm, a, d, vm.ctx->zip_type);
}

const PyMethodDef kZipMethods[] = {
    {"__reduce__", &zip_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
    {"__setstate__", &zip_setstate, kM | methflags::O,
     "__setstate__($self, state, /)\n--\n\nSet state information for unpickling."},
};

ObjResult map_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("map");
    ArgBinder b(vm, args, d, 1, 0xFFFFFFFFu);
    OwnedRef fn = b.required();
    std::vector<OwnedRef> iterables = b.rest();
    OwnedRef strict_arg = b.keyword_only("strict");
    // A missing function is reported here, before any argument's __iter__ runs and before `fn` is
    // released into the payload.
    if (b.failed()) return b.finish().take_err();
    DZ_TRY(std::vector<ObjectHeader*> iters, iterators_of(vm, iterables));
    PyMap m;
    m.iterators = std::move(iters);
    m.mapper = fn.release();
    if (strict_arg) {
        DZ_TRY(bool s, arg_to_bool(vm, strict_arg.get()));
        m.strict.store(s);
    }
    DZ_CHECK(b.finish());
    // The binder asks for one positional argument only, the function, so map(f) without an
    // iterable gets this far and is refused here.
    if (m.iterators.empty()) return new_type_error(vm, "map() must have at least two arguments.");
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->map_type));
    return make_of_class(vm, std::move(m), cls);
}

ObjResult map_next(VirtualMachine& vm, ObjectHeader* it) {
    PyMap* m = payload_of<PyMap>(it);
    if (!m) return unexpected_payload_error(vm, "__next__");
    std::vector<OwnedRef> values;
    DZ_TRY(bool all, advance_all(vm, m->iterators, m->strict.load(std::memory_order_relaxed),
                                 "map", values));
    if (!all) return OwnedRef();
    // The owning handles are passed to the call as an array of plain pointers, which needs both to
    // have the same size. `values` keeps the references until the call is over.
    static_assert(sizeof(OwnedRef) == sizeof(ObjectHeader*));
    // A StopIteration raised by the function ends this step as it is (next()
    // hands it on with its value); the map itself goes on at the next call.
    return call_object(vm, m->mapper, reinterpret_cast<ObjectHeader* const*>(values.data()), values.size());
}

ObjResult map_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyMap * m, iter_method_self<PyMap>(vm, self.get(), vm.ctx->map_type));
    std::vector<OwnedRef> args;
    // The function goes first and the iterators after it, the order in which map_new takes its
    // arguments.
    args.push_back(OwnedRef::borrow(m->mapper));
    for (ObjectHeader* it : m->iterators) args.push_back(OwnedRef::borrow(it));
    return finish_reduce(vm, self->type_obj(), new_tuple_from_vec(std::move(args)),
                         m->strict.load());
}

ObjResult map_setstate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return strict_setstate<PyMap>(vm, a, d, vm.ctx->map_type);
}

const PyMethodDef kMapMethods[] = {
    {"__reduce__", &map_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
    {"__setstate__", &map_setstate, kM | methflags::O,
     "__setstate__($self, state, /)\n--\n\nSet state information for unpickling."},
};

// ---- filter -------------------------------------------------------------------------------

ObjResult filter_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("filter");
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef fn = b.required();
    OwnedRef iterable = b.required();
    // Argument errors are reported before the iterable's __iter__ gets to run.
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->filter_type));
    PyFilter f;
    f.predicate = fn.release();
    f.iterator = it.release();
    return make_of_class(vm, std::move(f), cls);
}

ObjResult filter_next(VirtualMachine& vm, ObjectHeader* it) {
    PyFilter* f = payload_of<PyFilter>(it);
    if (!f) return unexpected_payload_error(vm, "__next__");
    // Draws until an item passes the test, so one call may consume many items; an error from the
    // iterator, the predicate or the truth test ends the call.
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, f->iterator));
        if (!item) return OwnedRef();
        OwnedRef test;
        // With None as the predicate the item is its own test: 0 and '' are skipped, 1 and 'a' are
        // kept.
        if (f->predicate == vm.ctx->none_value) {
            test = item.clone();
        } else {
            // A StopIteration raised by the predicate ends this step as it is,
            // like any other error.
            DZ_TRY(test, call_one_arg(vm, f->predicate, item.get()));
        }
        bool keep;
        // True and False are recognised by identity, which spares the usual predicate results the
        // general truth test; that one may run Python code and fail.
        if (test.get() == vm.ctx->true_value) {
            keep = true;
        } else if (test.get() == vm.ctx->false_value) {
            keep = false;
        } else {
            DZ_TRY(keep, object_is_true(vm, test.get()));
        }
        if (keep) return item;
    }
}

ObjResult filter_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyFilter * f, iter_method_self<PyFilter>(vm, self.get(), vm.ctx->filter_type));
    return new_tuple_pair(
        OwnedRef::borrow(vm.ctx->filter_type),
        new_tuple_pair(OwnedRef::borrow(f->predicate), OwnedRef::borrow(f->iterator)));
}

const PyMethodDef kFilterMethods[] = {
    {"__reduce__", &filter_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
};

// ---- enumerate ------------------------------------------------------------------------------

ObjResult enumerate_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("enumerate");
    ArgBinder b(vm, args, d, 0, 2);
    OwnedRef iterable = b.pos_or_kw("iterable");
    OwnedRef start = b.pos_or_kw("start");
    // Has to come before finish() to give its own message. If binding has already failed, the test
    // is skipped and finish() reports that error.
    if (!iterable && !b.failed())
        return new_type_error(vm, "enumerate() missing required argument 'iterable' (pos 1)");
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    PyEnumerate e;
    if (start) {
        // A start that is not an int is refused with a TypeError and never converted. Without a
        // start, the counter keeps the value it is declared with.
        if (!is_int(start.get())) return new_downcast_type_error(vm, vm.ctx->int_type, start.get());
        e.counter = int_value(start.get());
    }
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->enumerate_type));
    e.iterable = it.release();
    return make_of_class(vm, std::move(e), cls);
}

ObjResult enumerate_next(VirtualMachine& vm, ObjectHeader* it) {
    PyEnumerate* e = payload_of<PyEnumerate>(it);
    if (!e) return unexpected_payload_error(vm, "__next__");
    // The item is drawn before a number is taken, so neither the end nor an error uses up a
    // number.
    DZ_TRY(OwnedRef item, iter_next(vm, e->iterable));
    if (!item) return OwnedRef();
    BigInt n;
    {
        // Reading and adding are one step under the exclusive lock, so two threads never get the
        // same number. From 5, this call takes 5 and leaves 6. The counter is a BigInt and does
        // not overflow.
        WriteGuard g(e->lock);
        n = e->counter;
        e->counter = add(e->counter, BigInt(1));
    }
    // The result is built from the copy, after the lock is released.
    return new_tuple_pair(new_int_object(std::move(n)), std::move(item));
}

ObjResult enumerate_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyEnumerate * e, iter_method_self<PyEnumerate>(vm, self.get(), vm.ctx->enumerate_type));
    BigInt n;
    {
        // The saved number is the next one to be given: after two items counted from 0, the
        // rebuilt object gets a start of 2 along with the partly used iterator.
        ReadGuard g(e->lock);
        n = e->counter;
    }
    return new_tuple_pair(OwnedRef::borrow(self->type_obj()),
                          new_tuple_pair(OwnedRef::borrow(e->iterable), new_int_object(std::move(n))));
}

const PyMethodDef kEnumerateMethods[] = {
    DZ_CLASS_GETITEM_METHOD,
    {"__reduce__", &enumerate_reduce, kM | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\nReturn state information for pickling."},
};

// ---- slot fillers -------------------------------------------------------------------------

template <size_t N>
void set_methods(TypeSlotRecord& r, const PyMethodDef (&table)[N]) {
    r.methods = table;
    r.method_count = N;
}

// Sets no tp_new, and neither do the next two fillers: these iterators are built by the functions
// at the end. As iterators they return themselves from tp_iter.
void fill_reversed_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &reversed_next;
    set_methods(r, kReversedMethods);
}
void fill_iterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &seqiter_next;
    set_methods(r, kSeqIterMethods);
}
void fill_callable_iterator_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &calliter_next;
    set_methods(r, kCallIterMethods);
}
void fill_zip_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &zip_next;
    r.tp_new = &zip_new;
    set_methods(r, kZipMethods);
}
void fill_map_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &map_next;
    r.tp_new = &map_new;
    set_methods(r, kMapMethods);
}
void fill_filter_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &filter_next;
    r.tp_new = &filter_new;
    set_methods(r, kFilterMethods);
}
void fill_enumerate_slots(TypeSlotRecord& r) {
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &enumerate_next;
    r.tp_new = &enumerate_new;
    set_methods(r, kEnumerateMethods);
}

}  // namespace

// ---- constructors -------------------------------------------------------------------------

ObjResult builtin_reversed(VirtualMachine& vm, ObjectHeader* obj) {
    // A __reversed__ method takes precedence, and its result is returned as it is, whatever it may
    // be.
    DZ_TRY(OwnedRef method, lookup_special_method(vm, obj, intern_str("__reversed__")));
    // A __reversed__ set to None is called like any other value (and fails
    // as a call of None): there is no fallback to indexing.
    if (method) return call_no_args(vm, method.get());
    OwnedRef getitem = type_lookup(obj->type_obj(), intern_str("__getitem__"));
    if (!getitem) return new_type_error(vm, "argument to reversed() must be a sequence");
    // Only the success of the binding matters, since a descriptor may raise here. `bound` is not
    // used afterwards; items are fetched through the general item access.
    DZ_TRY(OwnedRef bound, bind_class_attribute(vm, getitem.get(), obj));
    DZ_TRY(int64_t n, object_len(vm, obj));
    // The reference for the payload is taken after the last step that can fail, so no error path
    // has to give it back.
    incref(obj);
    // The walk starts at the last index, 2 for a length of 3. A length of 0 starts at 0 as well;
    // an empty sequence then raises IndexError on the first fetch, which ends the walk.
    PyReverseSequenceIterator p{PositionIterState(obj, n > 0 ? static_cast<uint32_t>(n - 1) : 0)};
    return make_tracked(std::move(p), vm.ctx->reversed_type);
}

// Does not test whether `obj` can be indexed: an object without item access fails only at the
// first next().
OwnedRef new_sequence_iterator(VirtualMachine& vm, ObjectHeader* obj) {
    incref(obj);
    PySequenceIterator p{PositionIterState(obj, 0)};
    return make_tracked(std::move(p), vm.ctx->iterator_type);
}

// Both arguments are borrowed, and the payload is given references of its own.
OwnedRef new_callable_iterator(VirtualMachine& vm, ObjectHeader* callable, ObjectHeader* sentinel) {
    PyCallableIterator p(OwnedRef::borrow(callable), OwnedRef::borrow(sentinel));
    return make_tracked(std::move(p), vm.ctx->callable_iterator_type);
}


DZ_REGISTER_CLASS_SLOTS(reversed_type, fill_reversed_slots);
DZ_REGISTER_CLASS_SLOTS(iterator_type, fill_iterator_slots);
DZ_REGISTER_CLASS_SLOTS(callable_iterator_type, fill_callable_iterator_slots);
DZ_REGISTER_CLASS_SLOTS(zip_type, fill_zip_slots);
DZ_REGISTER_CLASS_SLOTS(map_type, fill_map_slots);
DZ_REGISTER_CLASS_SLOTS(filter_type, fill_filter_slots);
DZ_REGISTER_CLASS_SLOTS(enumerate_type, fill_enumerate_slots);

}  // namespace dz
