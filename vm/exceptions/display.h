// Reporting an exception that nothing caught.
#pragma once
#include "runtime/object/object.h"

namespace dz {

struct VirtualMachine;

// Reports an uncaught exception on sys.stderr; never fails.
void run_excepthook(VirtualMachine& vm, ObjectHeader* exc);

}  // namespace dz
