// Weak references.
#include "runtime/weakref/weakref.h"

namespace dz {
PyWeak::~PyWeak() {}
DZ_DEFINE_PAYLOAD(PyWeak, nullptr, nullptr);
void install_weakref_hooks() {}
}  // namespace dz
