// Specialised forms of FOR_ITER (range, list and tuple iterators stepped
// without the next-protocol dispatch; generators) and UNPACK_SEQUENCE
// (exact tuples and lists of the expected length). Included only through
// vm/eval/specialized/adaptive.h.
#pragma once
#include <vector>

#include "types/containers/list.h"
#include "types/containers/position_iter.h"
#include "types/containers/range.h"
#include "types/containers/tuple.h"
#include "vm/eval/flow.h"
#include "vm/eval/names.h"
#include "vm/gen/coro.h"

namespace dz {

// ---- FOR_ITER ---------------------------------------------------------------------------

// Exhausted: on at the POP_ITER behind the loop's END_FOR.
[[gnu::always_inline]] inline StepOutcome for_iter_exhausted(ExecutingFrame& f, uint32_t oparg, uint32_t instr) {
    return dz_continue_at(f, skip_end_for(f.code, instr + 2 + oparg));
}

[[gnu::always_inline]] inline StepOutcome for_iter_deliver(ExecutingFrame& f, ObjResult r, uint32_t oparg,
                                                          uint32_t instr) {
    if (__builtin_expect(r.is_err(), 0)) {
        pop_drop(f);
        return dz_raise_result(r);
    }
    OwnedRef item = r.take();
    if (__builtin_expect(!!item, 1)) {
        push(f, std::move(item));
        return dz_continue();
    }
    return for_iter_exhausted(f, oparg, instr);
}

DZ_FORM(FOR_ITER_RANGE) {
    ObjectHeader* it = top(f);
    if (it->cls == vm.ctx->range_iterator_type) {
        int64_t v;
        if (__builtin_expect(!range_iterator_step(*payload_unchecked<PyRangeIterator>(it), v), 0))
            return for_iter_exhausted(f, oparg, instr);
        // Small values are the shared objects, pushed without a count.
        if (v >= kSmallIntMin && v <= kSmallIntMax) {
            push_borrowed(f, vm.ctx->small_int_cache[size_t(v - kSmallIntMin)]);
            return dz_continue();
        }
        // The loop variable's int, when only the variable holds it, takes
        // the value and its STORE_FAST (behind the one cache unit) is
        // skipped.
        if (ObjectHeader* t = sole_store_target(f, vm, instr + 2, vm.ctx->int_type)) {
            if (int_value(t).is_small()) {
                set_machine_value(payload_unchecked<PyInt>(t)->value, v);
                return dz_continue_at(f, instr + 3);
            }
        }
        // At module level, the loop variable's int in the module dict, when
        // only the dict holds it (its STORE_NAME is skipped the same way).
        if (has_locals_mapping(f) && module_int_store_in_place(f, vm, instr + 2, kEmptyRef, v))
            return dz_continue_at(f, instr + 3);
        push(f, int_from_i64(v));
        return dz_continue();
    }
    return op_FOR_ITER_GENERIC_outlined(f, vm, oparg, instr);
}

// The item at `pos` of the walked list, read under the list's read lock
// (another thread may resize it meanwhile); null past its end.
inline OwnedRef list_item_for_iter(ObjectHeader* list, uint32_t pos) {
    PyList* l = payload_unchecked<PyList>(list);
    ReadGuard g(l->lock);
    return pos < l->items.size() ? OwnedRef::borrow(l->items[pos]) : OwnedRef();
}
inline OwnedRef tuple_item_for_iter(ObjectHeader* t, uint32_t pos) {
    PyTuple* p = payload_unchecked<PyTuple>(t);
    return pos < p->size ? OwnedRef::borrow(p->items[pos]) : OwnedRef();
}

DZ_FORM(FOR_ITER_LIST) {
    ObjectHeader* it = top(f);
    if (it->cls == vm.ctx->list_iterator_type)
        return for_iter_deliver(f, position_iter_next<PyListIterator>(vm, it, false, &list_item_for_iter), oparg,
                                instr);
    return op_FOR_ITER_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(FOR_ITER_TUPLE) {
    ObjectHeader* it = top(f);
    if (it->cls == vm.ctx->tuple_iterator_type)
        return for_iter_deliver(f, position_iter_next<PyTupleIterator>(vm, it, false, &tuple_item_for_iter), oparg,
                                instr);
    return op_FOR_ITER_GENERIC_outlined(f, vm, oparg, instr);
}

// A generator that can be resumed is stepped here; one that is running or
// finished, and every step while a trace function may be set, take the
// generic step. Its return goes to a STOP_ITERATION tool and then to a trace
// function (set by the generator's own code meanwhile).
DZ_FORM(FOR_ITER_GEN) {
    ObjectHeader* it = top(f);
    if (it->cls != vm.ctx->generator_type || vm.tracing) return op_FOR_ITER_GENERIC_outlined(f, vm, oparg, instr);
    Coro* c = coro_of(it);
    if (c->running.load(std::memory_order_relaxed) || c->closed.load(std::memory_order_relaxed))
        return op_FOR_ITER_GENERIC_outlined(f, vm, oparg, instr);
    GenStep s = coro_next(vm, it);
    switch (s.kind) {
        case StepKind::Yielded: push(f, std::move(s.value)); return dz_continue();
        case StepKind::Stopped: break;
        case StepKind::Error: pop_drop(f); return dz_raise_obj(std::move(s.value));
    }
    if (__builtin_expect(loop_end_observed(vm), 0)) {
        if (OwnedRef e = report_loop_end(f, vm, instr, s.value.get(), true)) return dz_raise_obj(std::move(e));
    }
    return for_iter_exhausted(f, oparg, instr);
}

// ---- UNPACK_SEQUENCE -----------------------------------------------------------------------

DZ_FORM(UNPACK_SEQUENCE_TWO_TUPLE) {
    ObjectHeader* t = top(f);
    if (oparg == 2 && t && t->cls == vm.ctx->tuple_type && payload_unchecked<PyTuple>(t)->size == 2) {
        PyTuple* p = payload_unchecked<PyTuple>(t);
        OwnedRef a = OwnedRef::borrow(p->items[0]);
        OwnedRef b = OwnedRef::borrow(p->items[1]);
        pop_drop(f);
        push(f, std::move(b));
        push(f, std::move(a));
        return dz_continue();
    }
    return op_UNPACK_SEQUENCE_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(UNPACK_SEQUENCE_TUPLE) {
    ObjectHeader* t = top(f);
    if (t && t->cls == vm.ctx->tuple_type && payload_unchecked<PyTuple>(t)->size == oparg) {
        OwnedRef seq = pop(f);
        PyTuple* p = payload_unchecked<PyTuple>(seq.get());
        for (uint32_t k = oparg; k-- > 0;) push(f, OwnedRef::borrow(p->items[k]));
        return dz_continue();
    }
    return op_UNPACK_SEQUENCE_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(UNPACK_SEQUENCE_LIST) {
    ObjectHeader* l = top(f);
    if (l && l->cls == vm.ctx->list_type) {
        // The items are copied under the read lock, so a resize by another
        // thread cannot tear the result.
        std::vector<OwnedRef> items;
        PyList* p = payload_unchecked<PyList>(l);
        {
            ReadGuard g(p->lock);
            if (p->items.size() == oparg) {
                items.reserve(oparg);
                for (ObjectHeader* o : p->items) items.push_back(OwnedRef::borrow(o));
            }
        }
        if (items.size() == oparg && oparg != 0) {
            pop_drop(f);
            for (uint32_t k = oparg; k-- > 0;) push(f, std::move(items[k]));
            return dz_continue();
        }
    }
    return op_UNPACK_SEQUENCE_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz
