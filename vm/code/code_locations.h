// The location and branch iterators of code objects: co_lines(),
// co_positions() and co_branches().
#pragma once
#include "runtime/call/func_args.h"
#include "runtime/object/result.h"

namespace dz {

// Each takes self only and returns iter() of a list built whole.
ObjResult code_co_lines(VirtualMachine& vm, FuncArgs& a, const CallDescription& d);
ObjResult code_co_positions(VirtualMachine& vm, FuncArgs& a, const CallDescription& d);
ObjResult code_co_branches(VirtualMachine& vm, FuncArgs& a, const CallDescription& d);

}  // namespace dz
