// The collection pass (being built: until then no pass runs).
#include "runtime/gc/collector.h"

#include "runtime/gc/gc_internal.h"
#include "runtime/object/alloc.h"

namespace dz {

void collect_cycles(CollectionResult& out, GcState&, uint32_t, bool) { out = CollectionResult(); }
void collect_cycles_forced(CollectionResult& out, GcState& s, uint32_t g) { collect_cycles(out, s, g, true); }
void collect_wanted(VirtualMachine&) {}
void traverse_object(ObjectHeader* obj, VisitFn visit, void* ctx) {
    if (obj->vtable->traverse) obj->vtable->traverse(obj, visit, ctx);
}

}  // namespace dz
