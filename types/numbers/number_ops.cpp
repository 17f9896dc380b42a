// The number-operator dispatch.
//
// A native class's right-operand slot holds the same function as its left
// slot, and every binary slot receives the operands in source order; a slot
// declines by returning NotImplemented. The dispatch decides the order in
// which the two classes' slots run (a subclass of the left operand's class
// that overrides the reflected method goes first), falls back to the
// sequence slots for + and *, and words the TypeError when all decline.
#include "types/numbers/number_ops.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

using SlotField = BinaryFunc NumberSlots::*;

// The position in this table is the operator index, and kSymbols must keep the same order.
// Positions 0 to 11 are the plain operators, 12 to 23 their in-place forms in the same sequence,
// and 24 is divmod. An in-place index is therefore the plain one plus 12: multiply is 5 and
// in-place multiply is 17. Inserting an entry in one table alone would pair operators with wrong
// slots or wrong error texts.
constexpr SlotField kLeftSlots[] = {
    &NumberSlots::nb_add,          &NumberSlots::nb_and,       &NumberSlots::nb_floor_divide,
    &NumberSlots::nb_lshift,       &NumberSlots::nb_matrix_multiply,
    &NumberSlots::nb_multiply,     &NumberSlots::nb_remainder, &NumberSlots::nb_or,
    &NumberSlots::nb_rshift,       &NumberSlots::nb_subtract,  &NumberSlots::nb_true_divide,
    &NumberSlots::nb_xor,
    // in-place forms
    &NumberSlots::nb_inplace_add, &NumberSlots::nb_inplace_and,
    &NumberSlots::nb_inplace_floor_divide, &NumberSlots::nb_inplace_lshift,
    &NumberSlots::nb_inplace_matrix_multiply, &NumberSlots::nb_inplace_multiply,
    &NumberSlots::nb_inplace_remainder, &NumberSlots::nb_inplace_or,
    &NumberSlots::nb_inplace_rshift, &NumberSlots::nb_inplace_subtract,
    &NumberSlots::nb_inplace_true_divide, &NumberSlots::nb_inplace_xor,
    // divmod
    &NumberSlots::nb_divmod};

// Covers the 12 plain operators in the order of kLeftSlots. In-place forms have no reflected slot,
// and right_slot handles divmod separately because its index does not follow directly after these.
constexpr SlotField kRightSlots[] = {
    &NumberSlots::nb_add_right,      &NumberSlots::nb_and_right,
    &NumberSlots::nb_floor_divide_right, &NumberSlots::nb_lshift_right,
    &NumberSlots::nb_matrix_multiply_right, &NumberSlots::nb_multiply_right,
    &NumberSlots::nb_remainder_right, &NumberSlots::nb_or_right,
    &NumberSlots::nb_rshift_right,   &NumberSlots::nb_subtract_right,
    &NumberSlots::nb_true_divide_right, &NumberSlots::nb_xor_right};

constexpr const char* kSymbols[] = {"+",  "&",  "//",  "<<",  "@",  "*",  "%",  "|",  ">>",
                                    "-",  "/",  "^",   "+=",  "&=", "//=", "<<=", "@=", "*=",
                                    "%=", "|=", ">>=", "-=",  "/=", "^=",  "divmod()"};

// Parallel to kRightSlots: entry i names the method that belongs to the right slot at i.
// right_goes_first uses the name to find out whether a subclass overrides that method.
constexpr const char* kReflectedNames[] = {
    "__radd__", "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__", "__rmul__",
    "__rmod__", "__ror__",  "__rrshift__",   "__rsub__",    "__rtruediv__", "__rxor__"};

inline const NumberSlots& nslots(ObjectHeader* cls) { return type_payload(cls)->slots.as_number; }

// Null for the in-place indices 12 to 23, which tells run_pair that the right operand has nothing
// to offer.
BinaryFunc right_slot(ObjectHeader* cls, unsigned index) {
    if (index < 12) return slot_get(nslots(cls).*kRightSlots[index]);
    if (index == kOpDivmod) return slot_get(nslots(cls).nb_divmod_right);
    return nullptr;
}

// Meaningful for the plain operators and divmod. An in-place index would also get the divmod name,
// but right_slot gives null for it, so run_pair would not use the name.
const char* reflected_name(unsigned index) {
    if (index < 12) return kReflectedNames[index];
    return "__rdivmod__";
}

// NotImplemented is recognised by identity with the one value held in the context. It means that a
// slot declined, which is different from a slot that failed with an error.
inline bool is_not_impl(VirtualMachine& vm, ObjectHeader* r) {
    return r == vm.ctx->not_implemented_value;
}
inline OwnedRef not_impl(VirtualMachine& vm) {
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}

std::string cls_name(ObjectHeader* o) { return type_slot_name(o->type_obj()); }

// Decides whether B's right slot runs before A's left slot (B a subclass of
// A, both slots present and different).
CallResult<bool> right_goes_first(VirtualMachine& vm, ObjectHeader* A, ObjectHeader* B,
                                  void* slotA, void* b_left, const char* rname) {
    // Without a subclass relation the left operand keeps its natural first turn.
    if (!type_mro_contains(B, A)) return false;
    // When B's left slot is the same function as A's, the slots cannot show whether B changed
    // anything, so the reflected methods themselves are compared. A different left slot is enough
    // to let B go first.
    if (b_left == slotA) return reflected_method_overridden(vm, A, B, rname);
    return true;
}

// Calls a two-operand slot pair in the decided order.
template <class Call>
ObjResult run_pair(VirtualMachine& vm, ObjectHeader* A, ObjectHeader* B, void* slotA,
                   void* slotB, void* b_left, const char* rname, Call call) {
    // The slots travel as void* and are told apart by address alone; `call` knows their real type.
    // An error from a slot leaves through DZ_TRY at once, and the other slot is tried just when
    // the first one answers NotImplemented.
    if (!slotA && !slotB) return not_impl(vm);
    if (!slotA) {
        DZ_TRY(OwnedRef r, call(slotB));
        if (!is_not_impl(vm, r.get())) return r;
        return not_impl(vm);
    }
    if (slotB) {
        // The order is decided while both slots are known to be present, which right_goes_first
        // requires. The decision may look up and compare methods, so it can itself fail.
        DZ_TRY(bool first, right_goes_first(vm, A, B, slotA, b_left, rname));
        if (first) {
            DZ_TRY(OwnedRef r, call(slotB));
            if (!is_not_impl(vm, r.get())) return r;
            // B's slot has had its turn and declined; clearing it keeps the last step from calling
            // it a second time.
            slotB = nullptr;
        }
    }
    {
        DZ_TRY(OwnedRef r, call(slotA));
        if (!is_not_impl(vm, r.get())) return r;
    }
    if (slotB) {
        DZ_TRY(OwnedRef r, call(slotB));
        if (!is_not_impl(vm, r.get())) return r;
    }
    return not_impl(vm);
}

// Having an sq_item slot is the test for a sequence in the multiply paths below.
inline bool has_sq_item(ObjectHeader* o) {
    return slot_get(type_of(o)->slots.as_sequence.sq_item) != nullptr;
}

// The repetition count of a sequence operation: __index__, then the
// machine-size limit.
CallResult<int64_t> repeat_count(VirtualMachine& vm, ObjectHeader* n) {
    DZ_TRY(OwnedRef i, number_index_opt(vm, n));
    // An empty result without an error means that n has no integer form, which gets its own
    // message. An error raised during the conversion has already been passed on by DZ_TRY.
    if (!i)
        return new_type_error(vm, fmt::format("can't multiply sequence by non-int of type '{}'", cls_name(n)));
    int32_t v;
    // The limit is the int32_t range although the count is returned as int64_t: 2147483647 passes
    // and 2147483648 raises OverflowError. Negative counts within range go on unchanged to the
    // repeat slot.
    if (!int_value(i.get()).get_i32(v)) return new_overflow_error(vm, "repeated bytes are too long");
    return int64_t(v);
}

}  // namespace

const char* binary_op_symbol(unsigned index) { return index <= kOpDivmod ? kSymbols[index] : "?"; }

BinaryFunc number_slot_for_op(ObjectHeader* cls, unsigned index) {
    // The bound protects the table read. Past it the caller sees null, the same answer as for a
    // class that lacks the slot.
    if (index > kOpDivmod) return nullptr;
    return slot_get(nslots(cls).*kLeftSlots[index]);
}

// For classes named int and str and the symbol "+", the text reads: unsupported operand type(s)
// for +: 'int' and 'str'.
PyErr unsupported_operand_error(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                const char* symbol) {
    return new_type_error(vm, fmt::format("unsupported operand type(s) for {}: '{}' and '{}'",
                                          symbol, cls_name(a), cls_name(b)));
}

CallResult<bool> eq_with_identity(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // An object counts as equal to itself without its comparison being called. This matters for
    // values such as NaN, which do not compare equal to themselves.
    if (a == b) return true;
    return objects_equal(vm, a, b);
}

// Tells whether B supplies its own version of a method. A method that B merely inherits is found
// as the same object in both classes, so the identity test in eq_with_identity settles it as not
// overridden.
CallResult<bool> reflected_method_overridden(VirtualMachine& vm, ObjectHeader* a_cls,
                                             ObjectHeader* b_cls, const char* name) {
    ObjectHeader* key = intern_str(name);
    OwnedRef in_b = type_lookup(b_cls, key);
    if (!in_b) return false;
    OwnedRef in_a = type_lookup(a_cls, key);
    // B has the method and A lacks it altogether, so B must have introduced it.
    if (!in_a) return true;
    // For two distinct objects this can run a user-defined comparison, so the failure path has to
    // be kept.
    DZ_TRY(bool same, eq_with_identity(vm, in_b.get(), in_a.get()));
    return !same;
}

// Returns NotImplemented instead of raising when all slots decline, so callers can still try
// sequence slots or choose their own error text.
ObjResult binary_op_slots(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, unsigned index) {
    ObjectHeader* A = a->type_obj();
    ObjectHeader* B = b->type_obj();
    BinaryFunc slotA = number_slot_for_op(A, index);
    // With equal classes the left slot is the sole candidate: a right slot of the same class is
    // not consulted even when the left one declines.
    if (A == B) {
        if (!slotA) return not_impl(vm);
        DZ_TRY(OwnedRef r, slotA(vm, a, b));
        if (!is_not_impl(vm, r.get())) return r;
        return not_impl(vm);
    }
    BinaryFunc slotB = right_slot(B, index);
    // A native class keeps one function in both slots, and a subclass may inherit it. Dropping the
    // duplicate prevents the same function from being asked twice with the same operands.
    if (slotB == slotA) slotB = nullptr;
    BinaryFunc b_left = number_slot_for_op(B, index);
    // The slots are cast to void* for run_pair, and the lambda casts them back to BinaryFunc
    // before the call. It passes a and b in source order whichever class's slot is running, so a
    // slot must work out for itself which operand is its own.
    return run_pair(vm, A, B, reinterpret_cast<void*>(slotA), reinterpret_cast<void*>(slotB),
                    reinterpret_cast<void*>(b_left), reflected_name(index),
                    [&](void* f) { return reinterpret_cast<BinaryFunc>(f)(vm, a, b); });
}

// The last step for operators without a sequence fallback: a NotImplemented that reaches this
// point becomes the TypeError.
ObjResult binary_op_dispatch(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                             unsigned index, const char* symbol) {
    DZ_TRY(OwnedRef r, binary_op_slots(vm, a, b, index));
    if (is_not_impl(vm, r.get())) return unsupported_operand_error(vm, a, b, symbol);
    return r;
}

// A missing in-place slot and one that declines are treated alike: the plain operator runs on the
// same operands. With `a -= b` on a class without nb_inplace_subtract, the result is that of `a -
// b`.
ObjResult inplace_op_slots(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                           unsigned inplace_index, unsigned index) {
    if (BinaryFunc f = number_slot_for_op(a->type_obj(), inplace_index)) {
        DZ_TRY(OwnedRef r, f(vm, a, b));
        if (!is_not_impl(vm, r.get())) return r;
    }
    return binary_op_slots(vm, a, b, index);
}

ObjResult inplace_op_dispatch(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                              unsigned inplace_index, unsigned index, const char* symbol) {
    DZ_TRY(OwnedRef r, inplace_op_slots(vm, a, b, inplace_index, index));
    if (is_not_impl(vm, r.get())) return unsupported_operand_error(vm, a, b, symbol);
    return r;
}

// Works like binary_op_slots for x and y, then gives the class of z a turn. Slots receive all
// three operands in source order, and z is None when there is no modulus.
ObjResult ternary_power_dispatch(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y,
                                 ObjectHeader* z, const char* symbol) {
    ObjectHeader* X = x->type_obj();
    ObjectHeader* Y = y->type_obj();
    ObjectHeader* Z = z->type_obj();
    TernaryFunc slotX = slot_get(nslots(X).nb_power);
    TernaryFunc slotY = nullptr;
    // For operands of one class slotY stays null, so the shared power function runs once.
    if (X != Y) {
        slotY = slot_get(nslots(Y).nb_power_right);
        if (slotY == slotX) slotY = nullptr;
    }
    auto call = [&](TernaryFunc f) { return f(vm, x, y, z); };
    if (slotX && slotY) {
        DZ_TRY(bool first, right_goes_first(vm, X, Y, reinterpret_cast<void*>(slotX),
                                            reinterpret_cast<void*>(slot_get(nslots(Y).nb_power)),
                                            "__rpow__"));
        if (first) {
            DZ_TRY(OwnedRef r, call(slotY));
            if (!is_not_impl(vm, r.get())) return r;
            // Already asked and declined, so it must not run again after slotX.
            slotY = nullptr;
        }
    }
    if (slotX) {
        DZ_TRY(OwnedRef r, call(slotX));
        if (!is_not_impl(vm, r.get())) return r;
    }
    if (slotY) {
        DZ_TRY(OwnedRef r, call(slotY));
        if (!is_not_impl(vm, r.get())) return r;
    }
    TernaryFunc slotZ = slot_get(nslots(Z).nb_power);
    // The class of z is asked last, through its ordinary nb_power slot. It is skipped when that is
    // the function of slotX, which has declined by now.
    if (slotZ && slotZ != slotX && slotZ != slotY) {
        DZ_TRY(OwnedRef r, call(slotZ));
        if (!is_not_impl(vm, r.get())) return r;
    }
    // With None as z the expression had two operands as far as the user can tell, so the message
    // leaves the third type out.
    if (z == vm.ctx->none_value)
        return new_type_error(vm, fmt::format("unsupported operand type(s) for {}: '{}' and '{}'",
                                              symbol, cls_name(x), cls_name(y)));
    return new_type_error(vm, fmt::format("unsupported operand type(s) for {}: '{}', '{}', '{}'",
                                          symbol, cls_name(x), cls_name(y), cls_name(z)));
}

ObjResult sequence_repeat(VirtualMachine& vm, ObjectHeader* s, int64_t n) {
    PyType* t = type_of(s);
    if (SsizeArgFunc f = slot_get(t->slots.as_sequence.sq_repeat)) return f(vm, s, n);
    // A class that can be indexed but has no sq_repeat may still implement multiplication as a
    // number operator, so the count is boxed as an int and offered to the multiply slots.
    if (slot_get(t->slots.as_sequence.sq_item)) {
        OwnedRef count = int_from_i64(n);
        DZ_TRY(OwnedRef r, binary_op_slots(vm, s, count.get(), kOpMultiply));
        if (!is_not_impl(vm, r.get())) return r;
    }
    return new_type_error(vm, fmt::format("'{}' object can't be repeated", cls_name(s)));
}

// ---- entry points ------------------------------------------------------------------

ObjResult number_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TRY(OwnedRef r, binary_op_slots(vm, a, b, kOpAdd));
    if (!is_not_impl(vm, r.get())) return r;
    // The number slots have declined by now, and concatenation is looked up on the left operand
    // alone; a sequence on the right does not get a turn.
    if (BinaryFunc f = slot_get(type_of(a)->slots.as_sequence.sq_concat)) {
        DZ_TRY(OwnedRef c, f(vm, a, b));
        if (!is_not_impl(vm, c.get())) return c;
    }
    return unsupported_operand_error(vm, a, b, "+");
}

ObjResult number_multiply(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TRY(OwnedRef r, binary_op_slots(vm, a, b, kOpMultiply));
    if (!is_not_impl(vm, r.get())) return r;
    ObjectHeader* seq;
    ObjectHeader* count;
    // The left operand is preferred as the sequence. If both are sequences, b becomes the count,
    // so multiplying two lists ends in repeat_count's "can't multiply sequence by non-int" error
    // and not in the general operand error.
    if (has_sq_item(a)) {
        seq = a;
        count = b;
    } else if (has_sq_item(b)) {
        seq = b;
        count = a;
    } else {
        return unsupported_operand_error(vm, a, b, "*");
    }
    DZ_TRY(int64_t n, repeat_count(vm, count));
    return sequence_repeat(vm, seq, n);
}

#define DZ_PLAIN_OP(fn, index)                                                \
    ObjResult fn(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {      \
        return binary_op_dispatch(vm, a, b, index, kSymbols[index]);          \
    }
// Each of these takes its error symbol from kSymbols by the same index that picks the slots, so
// number_divmod reports "divmod()". Add and multiply are written out above because they fall back
// to sequence slots.
DZ_PLAIN_OP(number_subtract, kOpSubtract)
DZ_PLAIN_OP(number_and, kOpAnd)
DZ_PLAIN_OP(number_or, kOpOr)
DZ_PLAIN_OP(number_xor, kOpXor)
DZ_PLAIN_OP(number_lshift, kOpLshift)
DZ_PLAIN_OP(number_rshift, kOpRshift)
DZ_PLAIN_OP(number_floordiv, kOpFloorDivide)
DZ_PLAIN_OP(number_truediv, kOpTrueDivide)
DZ_PLAIN_OP(number_remainder, kOpRemainder)
DZ_PLAIN_OP(number_matmul, kOpMatmul)
DZ_PLAIN_OP(number_divmod, kOpDivmod)
#undef DZ_PLAIN_OP

ObjResult number_power(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y, ObjectHeader* z) {
    // The symbol names both spellings because the operator and the pow() function share this entry
    // point.
    return ternary_power_dispatch(vm, x, y, z, "** or pow()");
}

ObjResult number_inplace_power(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y,
                               ObjectHeader* z) {
    // Power stands outside the index tables because its slots take three operands, so the in-place
    // attempt is made here before the common dispatch.
    if (TernaryFunc f = slot_get(type_of(x)->slots.as_number.nb_inplace_power)) {
        DZ_TRY(OwnedRef r, f(vm, x, y, z));
        if (!is_not_impl(vm, r.get())) return r;
    }
    return ternary_power_dispatch(vm, x, y, z, "**=");
}

ObjResult number_inplace_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TRY(OwnedRef r, inplace_op_slots(vm, a, b, kOpInplaceAdd, kOpAdd));
    if (!is_not_impl(vm, r.get())) return r;
    const SequenceSlots& sq = type_of(a)->slots.as_sequence;
    BinaryFunc f = slot_get(sq.sq_inplace_concat);
    // The plain concatenation slot replaces a missing in-place one. If the in-place slot exists
    // but declines, sq_concat is not tried and the TypeError follows.
    if (!f) f = slot_get(sq.sq_concat);
    if (f) {
        DZ_TRY(OwnedRef c, f(vm, a, b));
        if (!is_not_impl(vm, c.get())) return c;
    }
    return unsupported_operand_error(vm, a, b, "+=");
}

ObjResult number_inplace_multiply(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // The distance of 12 between plain and in-place forms in kLeftSlots: 5 + 12 = 17, the position
    // of nb_inplace_multiply.
    constexpr unsigned kInplaceMul = kOpMultiply + 12;
    DZ_TRY(OwnedRef r, inplace_op_slots(vm, a, b, kInplaceMul, kOpMultiply));
    if (!is_not_impl(vm, r.get())) return r;
    if (has_sq_item(a)) {
        DZ_TRY(int64_t n, repeat_count(vm, b));
        const SequenceSlots& sq = type_of(a)->slots.as_sequence;
        SsizeArgFunc f = slot_get(sq.sq_inplace_repeat);
        if (!f) f = slot_get(sq.sq_repeat);
        if (f) return f(vm, a, n);
        // No repeat slot of either kind: the operator is tried once more with the count as a real
        // int. This can succeed where the first attempt declined, because b may have been an
        // object that merely converts through __index__.
        OwnedRef count = int_from_i64(n);
        DZ_TRY(OwnedRef r2, inplace_op_slots(vm, a, count.get(), kInplaceMul, kOpMultiply));
        if (!is_not_impl(vm, r2.get())) return r2;
        return new_type_error(vm, fmt::format("'{}' object can't be repeated", cls_name(a)));
    }
    if (has_sq_item(b)) {
        DZ_TRY(int64_t n, repeat_count(vm, a));
        // Here the target a is the count and b the sequence. The plain repeat is used and not b's
        // in-place slot, since b is not the object being assigned to.
        return sequence_repeat(vm, b, n);
    }
    return unsupported_operand_error(vm, a, b, "*=");
}

ObjResult number_inplace_op(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            unsigned inplace_index) {
    // Add and multiply are routed to their own functions because the generic dispatch below has no
    // sequence fallback; without this, `+=` on a list would miss its concatenation slot.
    if (inplace_index == kOpInplaceAdd) return number_inplace_add(vm, a, b);
    if (inplace_index == kOpMultiply + 12) return number_inplace_multiply(vm, a, b);
    // Expects an index from 12 to 23, since neither the subtraction nor the symbol lookup is
    // checked. For `-=` the index is 21, which gives 9, the plain subtraction, as the fallback.
    return inplace_op_dispatch(vm, a, b, inplace_index, inplace_index - 12,
                               kSymbols[inplace_index]);
}

}  // namespace dz
