// The generic object protocol: repr, str, hash, comparison, truth, length
// and iteration, each dispatched through the class's slots.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/containers/iter.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Both tables are indexed by the integer value of PyComparisonOp, so their order must follow the
// enum's.
constexpr const char* kOpSymbols[] = {"<", "<=", "==", "!=", ">", ">="};
// The operator to use once the operands are swapped: a < b asks the same as b > a, while Equal and
// NotEqual map to themselves.
constexpr PyComparisonOp kReflected[] = {PyComparisonOp::Greater, PyComparisonOp::GreaterOrEqual,
                                         PyComparisonOp::Equal,   PyComparisonOp::NotEqual,
                                         PyComparisonOp::Less,    PyComparisonOp::LessOrEqual};

std::string cls_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// One direction of a rich comparison: null when not implemented.
ObjResult compare_step(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y, PyComparisonOp op) {
    // A missing slot and a NotImplemented result both become null, which tells object_rich_compare
    // to try the other direction. A raised error leaves at once, and the other direction is then
    // not tried.
    RichCmpFunc f = slot_get(type_of(x)->slots.tp_richcompare);
    if (!f) return OwnedRef();
    DZ_TRY(OwnedRef r, f(vm, x, y, op));
    if (r.get() == vm.ctx->not_implemented_value) return OwnedRef();
    return r;
}

}  // namespace

// Every 8 nesting levels the native stack must still hold the next 8 and the
// raising of RecursionError.
constexpr size_t kNestingStackReserve = 64 * 1024;
// Call it after building the guard, whose constructor has already counted this level. The stack is
// then measured at counts such as 8 and 16, and skipped from 9 to 15 to keep the usual call cheap.
bool nesting_too_deep(const VirtualMachine& vm, const NativeNestingGuard& g) {
    if (g.too_deep()) return true;
    if ((vm.native_nesting & 7) != 0) return false;
    const size_t left = stack_remaining();  // 0: not measurable
    return left != 0 && left < kNestingStackReserve;
}

ObjResult object_repr(VirtualMachine& vm, ObjectHeader* o) {
    // The guard has to live until the slot returns, as its destructor gives the level back on
    // every way out.
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g))
        return new_recursion_error(vm, "maximum recursion depth exceeded while getting the repr of an object");
    UnaryFunc f = slot_get(type_of(o)->slots.tp_repr);
    if (!f)
        return new_runtime_error(vm, fmt::format("BUG: object of type '{}' has no __repr__ method. "
                                                 "This is a bug in Velmaranth.",
                                                 cls_name(o)));
    return f(vm, o);
}

ObjResult object_str(VirtualMachine& vm, ObjectHeader* o) {
    // Only an exact str is its own result; an instance of a subclass still goes through tp_str,
    // which may answer differently.
    if (is_exact_str(o)) return OwnedRef::borrow(o);
    UnaryFunc f = slot_get(type_of(o)->slots.tp_str);
    // The fallback goes through object_repr rather than the slot, and so gets its nesting check
    // and its error for a missing tp_repr.
    if (!f) return object_repr(vm, o);
    DZ_TRY(OwnedRef r, f(vm, o));
    if (!is_str(r.get()))
        return new_type_error(vm, fmt::format("__str__ returned non-string (type {})", cls_name(r.get())));
    return r;
}

CallResult<int64_t> object_hash(VirtualMachine& vm, ObjectHeader* o) {
    // An empty tp_hash slot is what marks a class as unhashable; this is settled before a nesting
    // level is taken.
    HashFunc f = slot_get(type_of(o)->slots.tp_hash);
    if (!f) return new_type_error(vm, fmt::format("unhashable type: '{}'", cls_name(o)));
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return new_recursion_error(vm, "maximum recursion depth exceeded while hashing");
    return f(vm, o);
}

ObjResult object_rich_compare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                              PyComparisonOp op) {
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return new_recursion_error(vm, "maximum recursion depth exceeded in comparison");
    ObjectHeader* ta = a->type_obj();
    ObjectHeader* tb = b->type_obj();
    PyComparisonOp sop = kReflected[static_cast<int>(op)];
    // When b's class derives from a's, b is asked first so that a subclass can override its base:
    // for a < b that is b > a, then a < b. For equal or unrelated classes the left operand goes
    // first.
    if (ta != tb && type_mro_contains(tb, ta)) {
        DZ_TRY(OwnedRef r, compare_step(vm, b, a, sop));
        if (r) return r;
        DZ_TRY(OwnedRef r2, compare_step(vm, a, b, op));
        if (r2) return r2;
    } else {
        DZ_TRY(OwnedRef r, compare_step(vm, a, b, op));
        if (r) return r;
        DZ_TRY(OwnedRef r2, compare_step(vm, b, a, sop));
        if (r2) return r2;
    }
    // Neither side had an answer. Equality falls back to identity, so two distinct objects give
    // False for == and True for !=, whereas an ordering such as < raises TypeError.
    switch (op) {
        case PyComparisonOp::Equal:
            return OwnedRef::borrow(a == b ? vm.ctx->true_value : vm.ctx->false_value);
        case PyComparisonOp::NotEqual:
            return OwnedRef::borrow(a != b ? vm.ctx->true_value : vm.ctx->false_value);
        default:
            return new_type_error(vm, fmt::format("'{}' not supported between instances of '{}' and '{}'",
                                                  kOpSymbols[static_cast<int>(op)], cls_name(a),
                                                  cls_name(b)));
    }
}

CallResult<bool> objects_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // Identity wins before any slot runs, so a NaN equals itself here although == on it gives
    // False. Code that needs the operator's own answer must call object_rich_compare.
    if (a == b) return true;
    DZ_TRY(OwnedRef r, object_rich_compare(vm, a, b, PyComparisonOp::Equal));
    // A comparison may return any object, not just a bool; the two singletons are settled by
    // pointer and the rest goes through object_is_true.
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, r.get());
}

CallResult<bool> object_is_true(VirtualMachine& vm, ObjectHeader* o) {
    CoreContext& ctx = *vm.ctx;
    if (o == ctx.true_value) return true;
    if (o == ctx.false_value || o == ctx.none_value) return false;
    PyType* t = type_of(o);
    // nb_bool decides alone when present; a length is consulted only without it, and an object
    // with none of the three slots is true. Errors from a slot are returned, not read as false.
    if (InquiryFunc f = slot_get(t->slots.as_number.nb_bool)) return f(vm, o);
    if (LenFunc f = slot_get(t->slots.as_mapping.mp_length)) {
        DZ_TRY(int64_t n, f(vm, o));
        return n != 0;
    }
    if (LenFunc f = slot_get(t->slots.as_sequence.sq_length)) {
        DZ_TRY(int64_t n, f(vm, o));
        return n != 0;
    }
    return true;
}

CallResult<int64_t> object_len(VirtualMachine& vm, ObjectHeader* o) {
    PyType* t = type_of(o);
    // The sequence slot is asked before the mapping slot, the reverse of object_is_true, which
    // matters only for a class whose two slots differ.
    if (LenFunc f = slot_get(t->slots.as_sequence.sq_length)) return f(vm, o);
    if (LenFunc f = slot_get(t->slots.as_mapping.mp_length)) return f(vm, o);
    return new_type_error(vm, fmt::format("object of type '{}' has no len()", cls_name(o)));
}

ObjResult get_iter(VirtualMachine& vm, ObjectHeader* o) {
    if (UnaryFunc f = slot_get(type_of(o)->slots.tp_iter)) {
        DZ_TRY(OwnedRef it, f(vm, o));
        // Checking here means that a bad result is reported by the class that tp_iter returned,
        // before a loop starts on it.
        if (!slot_get(type_of(it.get())->slots.tp_iternext))
            return new_type_error(vm, fmt::format("iter() returned non-iterator of type '{}'", cls_name(it.get())));
        return it;
    }
    // Objects with only __getitem__ iterate by index until IndexError.
    if (slot_get(type_of(o)->slots.as_sequence.sq_item)) return new_sequence_iterator(vm, o);
    return new_type_error(vm, fmt::format("'{}' object is not iterable", cls_name(o)));
}

// There are three outcomes: a value, a null reference for the end, and an error. Callers must test
// for null before using the value.
ObjResult iter_next(VirtualMachine& vm, ObjectHeader* it) {
    IterNextFunc f = slot_get(type_of(it)->slots.tp_iternext);
    if (!f) return new_type_error(vm, fmt::format("'{}' object is not an iterator", cls_name(it)));
    ObjResult r = f(vm, it);
    // A next slot may end with a StopIteration that carries a stop value
    // (next() hands it on); for every other consumer it is just the end.
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_StopIteration)) [[unlikely]]
        return OwnedRef();
    // A native loop over an iterator stops at the MemoryError of an
    // allocation that lived on the memory reserve.
    if (__builtin_expect((pending_work_flags.load(std::memory_order_relaxed) & pending::kMemory) != 0, 0) &&
        r.ok() && take_pending_memory_error())
        return new_memory_error(vm);
    // An error other than StopIteration arrives here unchanged: r.ok() is tested before
    // take_pending_memory_error, so a pending MemoryError is not taken while r already holds an
    // error.
    return r;
}

}  // namespace dz
