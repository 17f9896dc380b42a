// The native module select: select(), poll objects and epoll objects.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSelectModuleDef;

}  // namespace dz
