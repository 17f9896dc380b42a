// The native module _queue: SimpleQueue and the Empty exception.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kQueueModuleDef;

}  // namespace dz
