// The native module _queue: SimpleQueue and the Empty exception.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kQueueModuleDef;

struct ObjectHeader;
// The class _queue.SimpleQueue (built once per process).
ObjectHeader* simple_queue_class();

}  // namespace dz
