// The native itertools module.
#pragma once
#include "runtime/core_types/core_types.h"

namespace dz {

extern const PyModuleDef kItertoolsModuleDef;

}  // namespace dz
