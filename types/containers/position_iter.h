// The shared behaviour of the position iterators (tuple_iterator,
// list_iterator, list_reverseiterator, iterator, reversed): next,
// __length_hint__, __reduce__ and __setstate__ over a PositionIterState.
// Each payload type P has a field `internal` (PositionIterState).
#pragma once
#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "types/containers/seq_common.h"

namespace dz {

// Takes the walked object out (the iterator becomes Exhausted); the caller
// releases it after unlocking.
inline OwnedRef position_iter_exhaust(PositionIterInternal& st) {
    return OwnedRef::adopt(std::exchange(st.walked, nullptr));
}

// next() of a forward or backward position iterator whose fetch cannot run
// Python code. `fetch(walked, position)` gives the item or null (no item).
template <class P, class Fetch>
ObjResult position_iter_next(VirtualMachine& vm, ObjectHeader* it, bool backwards, Fetch fetch) {
    P* p = payload_of<P>(it);
    if (!p) return unexpected_payload_error(vm, "__next__");
    OwnedRef dropped;
    OwnedRef item;
    {
        MutexGuard g(p->internal.mu);
        PositionIterInternal& st = p->internal.st;
        if (!st.walked) return OwnedRef();
        item = fetch(st.walked, st.position);
        if (!item) {
            dropped = position_iter_exhaust(st);
        } else if (!backwards) {
            st.position += 1;
        } else if (st.position == 0) {
            dropped = position_iter_exhaust(st);
        } else {
            st.position -= 1;
        }
    }
    return item;
}

// The receiver of an iterator method, with the downcast error naming `cls`.
template <class P>
CallResult<P*> iter_method_self(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* cls) {
    P* p = payload_of<P>(self);
    if (!p) return new_downcast_type_error(vm, cls, self);
    return p;
}

// (callable, (walked,), position) while Active, (callable, (empty,)) after.
// `empty` makes the exhausted form's argument.
template <class P>
ObjResult position_iter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                               ObjectHeader* cls, const char* builtin,
                               OwnedRef (*empty)(VirtualMachine&)) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(P * p, iter_method_self<P>(vm, self.get(), cls));
    DZ_TRY(OwnedRef fn, get_builtin_by_name(vm, builtin));
    OwnedRef walked;
    uint32_t pos;
    {
        MutexGuard g(p->internal.mu);
        walked = OwnedRef::borrow(p->internal.st.walked);
        pos = p->internal.st.position;
    }
    if (!walked) {
        std::vector<OwnedRef> one;
        one.push_back(empty(vm));
        return new_tuple_pair(std::move(fn), new_tuple_from_vec(std::move(one)));
    }
    std::vector<OwnedRef> one;
    one.push_back(std::move(walked));
    std::vector<OwnedRef> out;
    out.push_back(std::move(fn));
    out.push_back(new_tuple_from_vec(std::move(one)));
    out.push_back(new_int_u32(pos));
    return new_tuple_from_vec(std::move(out));
}

// __setstate__: no effect once Exhausted; else an int state (u32, else 0),
// clamped by `clamp(walked, value)` (which cannot run Python code).
template <class P, class Clamp>
ObjResult position_iter_setstate(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                 ObjectHeader* cls, Clamp clamp) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(P * p, iter_method_self<P>(vm, pair.first.get(), cls));
    MutexGuard g(p->internal.mu);
    PositionIterInternal& st = p->internal.st;
    if (!st.walked) return none_object(vm);
    DZ_TRY(uint32_t v, iter_state_u32(vm, pair.second.get()));
    st.position = clamp(st.walked, v);
    return none_object(vm);
}

// __length_hint__ computed by `hint(walked, position)` under the mutex.
template <class P, class Hint>
ObjResult position_iter_length_hint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                    ObjectHeader* cls, Hint hint) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(P * p, iter_method_self<P>(vm, self.get(), cls));
    uint32_t n = 0;
    {
        MutexGuard g(p->internal.mu);
        if (p->internal.st.walked) n = hint(p->internal.st.walked, p->internal.st.position);
    }
    return new_int_u32(n);
}

}  // namespace dz
