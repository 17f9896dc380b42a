// Call, length and collection routines shared by the handlers, the builtins
// and native modules.
#include "runtime/call/routines.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/sync/locks.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_views.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"

namespace dz {

// Measures lengths and gathers items for callers that hold arbitrary Python objects. Length
// queries read the class's slots first and then fall back to __length_hint__, with -1 as an
// ordinary value for no answer, kept apart from a raised error. Collection copies tuples, lists
// and containers that can be snapshotted directly and drives the iterator protocol for the rest,
// asking for a hint only on that last path. Errors travel inside CallResult, and DZ_TRY returns
// them to the caller.
FuncArgs call_args_three(OwnedRef a, OwnedRef b, OwnedRef c) {
    FuncArgs r;
    r.args.push_back(std::move(a));
    r.args.push_back(std::move(b));
    r.args.push_back(std::move(c));
    return r;
}

CallResult<int64_t> object_len_by_slots(VirtualMachine& vm, ObjectHeader* o) {
    PyType* t = type_of(o);
    LenFunc f = slot_get(t->slots.as_sequence.sq_length);
    if (!f) f = slot_get(t->slots.as_mapping.mp_length);
    if (!f) return int64_t(-1);
    return f(vm, o);
}

CallResult<int64_t> object_length_hint(VirtualMachine& vm, ObjectHeader* o) {
    CallResult<int64_t> n = object_len_by_slots(vm, o);
    if (n.ok()) {
        if (n.value() >= 0) return n.value();
    } else {
        // Taking the error out consumes the result. A TypeError is dropped and control falls
        // through to __length_hint__; another error is wrapped again and returned.
        OwnedRef e = n.take_err().take();
        if (!error_is(e.get(), vm.ctx->exc_TypeError)) return PyErr(std::move(e));
    }
    DZ_TRY(OwnedRef hint, lookup_special_method(vm, o, intern_str("__length_hint__")));
    if (!hint) return int64_t(-1);
    ObjResult r = call_no_args(vm, hint.get());
    if (r.is_err()) {
        OwnedRef e = r.take_err().take();
        if (error_is(e.get(), vm.ctx->exc_TypeError)) return int64_t(-1);
        return PyErr(std::move(e));
    }
    ObjectHeader* v = r.value();
    // Returning NotImplemented is how a __length_hint__ method declines, so it counts as having no
    // hint and not as a bad type.
    if (v == vm.ctx->not_implemented_value) return int64_t(-1);
    if (!is_int(v))
        return new_type_error(vm, fmt::format("'{}' object cannot be interpreted as an integer",
                                              type_slot_name(v->type_obj())));
    DZ_TRY(int64_t h, int_to_native_int(vm, v));
    // A negative hint has to be an error, because -1 already tells the caller that there is no
    // hint.
    if (h < 0) return new_value_error(vm, "__length_hint__() should return >= 0");
    return h;
}

CallResult<std::vector<OwnedRef>> collect_iterable_hinted(VirtualMachine& vm, ObjectHeader* iterable,
                                                          bool use_hint, int64_t dest_len) {
    std::vector<OwnedRef> out;
    ObjectHeader* cls = iterable->type_obj();
    CoreContext& ctx = *vm.ctx;
    // The class is compared exactly: a subclass may override __iter__, so it has to take the
    // iterator path below.
    if (cls == ctx.tuple_type) {
        size_t n = tuple_len(iterable);
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) out.push_back(OwnedRef::borrow(tuple_item(iterable, i)));
        return out;
    }
    if (cls == ctx.list_type) {
        PyList* l = list_payload(iterable);
        if (!l) fatal_fault("exact list without a list payload");
        // One item per lock hold: a list that shrinks meanwhile ends early.
        for (size_t i = 0;; ++i) {
            OwnedRef item;
            {
                ReadGuard g(l->lock);
                if (i >= l->items.size()) break;
                item = OwnedRef::borrow(l->items[i]);
            }
            out.push_back(std::move(item));
        }
        return out;
    }
    // Dicts, their views and sets: one copy under the container's lock.
    if (snapshot_iteration(vm, iterable, out)) return out;
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    // The hint is asked for only once an iterator exists, so an object that cannot be iterated
    // fails with that error first.
    if (use_hint) {
        DZ_TRY(int64_t hint, object_length_hint(vm, iterable));
        if (hint > 0 && dest_len + hint <= 0x7FFFFFFF) {
            try {
                out.reserve(size_t(hint));
            } catch (const std::bad_alloc&) {
                return new_memory_error(vm);
            } catch (const std::length_error&) {
                return new_memory_error(vm);
            }
        }
    }
    // The hint only sizes the buffer. The loop runs until the iterator ends, so a hint of 5 for an
    // iterator of 8 items still collects 8.
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) break;
        // Past the 32-bit target's item limit, or without memory: MemoryError.
        if (out.size() >= size_t(0x7FFFFFFF) / 4) return new_memory_error(vm);
        try {
            out.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            return new_memory_error(vm);
        }
    }
    return out;
}

PyErr new_memory_error_msg(VirtualMachine& vm, std::string_view msg) {
    drop_pending_memory_error();
    return new_exception_msg(vm, vm.ctx->exc_MemoryError, msg);
}

std::string repr_or_question_mark(VirtualMachine& vm, ObjectHeader* o) {
    ObjResult r = object_repr(vm, o);
    // The error of a failed repr is discarded here, so the caller can go on wording its own
    // message. A result that is not a str gives the question mark too.
    if (r.is_err() || !is_str(r.value())) return "?";
    return std::string(as_wtf8(r.value()));
}

}  // namespace dz
