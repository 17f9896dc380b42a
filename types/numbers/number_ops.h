// The number-operator dispatch: every binary arithmetic and bitwise operator,
// its in-place form, pow() and divmod() reach the operand classes' number
// slots through these routines.
#pragma once
#include <cstdint>

#include "runtime/object/result.h"

namespace dz {

struct NumberSlots;
using BinaryFunc = ObjResult (*)(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);

// Operator numbers (the in-place forms are the plain ones + 12).
enum BinaryOpIndex : uint8_t {
    kOpAdd = 0,
    kOpAnd = 1,
    kOpFloorDivide = 2,
    kOpLshift = 3,
    kOpMatmul = 4,
    kOpMultiply = 5,
    kOpRemainder = 6,
    kOpOr = 7,
    kOpRshift = 8,
    kOpSubtract = 9,
    kOpTrueDivide = 10,
    kOpXor = 11,
    kOpInplaceAdd = 12,
    kOpInplaceXor = 23,
    kOpDivmod = 24,
};

// The error symbol of an operator ("+", "+=", "divmod()").
const char* binary_op_symbol(unsigned index);

// The class's left slot for an operator (the in-place slot for 12-23).
BinaryFunc number_slot_for_op(ObjectHeader* cls, unsigned index);

// The slot dispatch: a new reference to NotImplemented when every slot
// declines.
ObjResult binary_op_slots(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, unsigned index);
// binary_op_slots, with the unsupported-operand TypeError when all decline.
ObjResult binary_op_dispatch(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                             unsigned index, const char* symbol);
ObjResult inplace_op_slots(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                           unsigned inplace_index, unsigned index);
ObjResult inplace_op_dispatch(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                              unsigned inplace_index, unsigned index, const char* symbol);
// pow(x, y, z); z is None when absent.
ObjResult ternary_power_dispatch(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y,
                                 ObjectHeader* z, const char* symbol);

// TypeError "unsupported operand type(s) for <sym>: '<A>' and '<B>'".
PyErr unsupported_operand_error(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                const char* symbol);
// Whether B overrides the reflected dunder `name` of A (looked up along
// both MROs and compared).
CallResult<bool> reflected_method_overridden(VirtualMachine& vm, ObjectHeader* a_cls,
                                             ObjectHeader* b_cls, const char* name);
// a == b, true at once for the same object.
CallResult<bool> eq_with_identity(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
// s * n for a sequence s.
ObjResult sequence_repeat(VirtualMachine& vm, ObjectHeader* s, int64_t n);

// The operator entry points.
ObjResult number_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_subtract(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_multiply(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_and(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_xor(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_lshift(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_rshift(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_floordiv(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_truediv(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_remainder(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_matmul(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_divmod(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_power(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y, ObjectHeader* z);
ObjResult number_inplace_add(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_inplace_multiply(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult number_inplace_power(VirtualMachine& vm, ObjectHeader* x, ObjectHeader* y,
                               ObjectHeader* z);
// The other in-place operators by index (13-23 except 12 and 17).
ObjResult number_inplace_op(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                            unsigned inplace_index);

}  // namespace dz
