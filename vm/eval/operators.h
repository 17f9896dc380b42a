// The operator, conversion, container and unpacking routines of the run
// loop that live out of line (vm/eval/operators.cpp), and the services they
// share with the builtins (format, ascii, the unary operators).
#pragma once
#include <cstdint>

#include "runtime/object/result.h"
#include "vm/eval/eval.h"

namespace dz {

// format(value, spec): an exact str with an empty spec is returned as it
// is, an exact int with an empty spec gives its str(); otherwise the class's
// __format__ is called and must return a str.
ObjResult format_value(VirtualMachine& vm, ObjectHeader* value, ObjectHeader* spec);
// ascii(o): repr() with every non-ASCII character escaped.
ObjResult object_ascii(VirtualMachine& vm, ObjectHeader* o);
// -o, ~o (with the deprecation warning for a bool) and +o through the class's
// special methods; "bad operand type for unary -: '<class>'" when missing.
ObjResult unary_negative(VirtualMachine& vm, ObjectHeader* o);
ObjResult unary_invert(VirtualMachine& vm, ObjectHeader* o);
ObjResult unary_positive(VirtualMachine& vm, ObjectHeader* o);
// `item in container` through the class's membership slot, else by
// iteration; "argument of type '<class>' is not a container or iterable".
CallResult<bool> sequence_contains(VirtualMachine& vm, ObjectHeader* container, ObjectHeader* item);

// Handler bodies (operands on the value stack as the opcode describes).
StepOutcome binary_op_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
StepOutcome compare_op_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg);
StepOutcome unpack_sequence(ExecutingFrame& f, VirtualMachine& vm, uint32_t count);
StepOutcome unpack_ex(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg);
StepOutcome build_set(ExecutingFrame& f, VirtualMachine& vm, uint32_t count);
StepOutcome build_map(ExecutingFrame& f, VirtualMachine& vm, uint32_t count);
StepOutcome build_string(ExecutingFrame& f, VirtualMachine& vm, uint32_t count);
StepOutcome list_extend(ExecutingFrame& f, VirtualMachine& vm, uint32_t n);
StepOutcome set_update(ExecutingFrame& f, VirtualMachine& vm, uint32_t n);
StepOutcome call_intrinsic_1(ExecutingFrame& f, VirtualMachine& vm, uint32_t which);
StepOutcome call_intrinsic_2(ExecutingFrame& f, VirtualMachine& vm, uint32_t which);
StepOutcome convert_value(ExecutingFrame& f, VirtualMachine& vm, uint32_t which);
StepOutcome build_interpolation(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg);
StepOutcome build_template(ExecutingFrame& f, VirtualMachine& vm);

}  // namespace dz
