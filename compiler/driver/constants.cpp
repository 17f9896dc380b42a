/*
 * Converts compile-time constants by forwarding each one to make_vm_constant.
 */
#include "compiler/driver/constants.h"

#include "vm/code/code_constants.h"

namespace dz {

OwnedRef constant_to_object(VirtualMachine& vm, const CompileConstant& c) { return make_vm_constant(vm, c); }

}  // namespace dz
