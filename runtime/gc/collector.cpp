// Placeholder implementation: the collection pass is being built; until
// then no pass runs and every query reports an idle collector.
#include "runtime/gc/collector.h"

#include "runtime/object/alloc.h"

namespace dz {

struct GcState {
    uint32_t thresholds[3] = {2000, 10, 0};
    uint32_t debug = 0;
    bool enabled = true;
};

namespace {
thread_local GcState* t_current = nullptr;
}

GcState* gc_state_create() { return new GcState(); }
void gc_state_destroy(GcState* state) { delete state; }
GcState* current_gc_state() { return t_current; }
void set_current_gc_state(GcState* state) { t_current = state; }
GcState* gc_state_of(VirtualMachine&) { return t_current; }
bool gc_is_enabled(const GcState& s) { return s.enabled; }
void gc_set_enabled(GcState& s, bool on) { s.enabled = on; }
uint32_t gc_threshold(const GcState& s, int g) { return s.thresholds[g]; }
void gc_set_threshold(GcState& s, int g, uint32_t v) { s.thresholds[g] = v; }
uint32_t gc_debug_flags(const GcState& s) { return s.debug & kGcDebugMask; }
void gc_set_debug_flags(GcState& s, uint32_t f) { s.debug = f & kGcDebugMask; }
GenerationStatsSnapshot gc_generation_stats(GcState&, int) { return {}; }
ObjectHeader* gc_garbage_list(GcState&) { return nullptr; }
ObjectHeader* gc_callbacks_list(GcState&) { return nullptr; }
void gc_move_saved_garbage(GcState&) {}
uint32_t gc_freeze_count() { return 0; }
void collect_cycles(CollectionResult& out, GcState&, uint32_t, bool) { out = CollectionResult(); }
void collect_cycles_forced(CollectionResult& out, GcState& s, uint32_t g) { collect_cycles(out, s, g, true); }
void collect_wanted(VirtualMachine&) {}
void traverse_object(ObjectHeader* obj, VisitFn visit, void* ctx) {
    if (obj->vtable->traverse) obj->vtable->traverse(obj, visit, ctx);
}
void collect_tracked_objects(GcState&, int, std::vector<ObjectHeader*>&) {}
uint32_t gc_freeze(GcState&) { return 0; }
uint32_t gc_unfreeze(GcState&) { return 0; }

}  // namespace dz
