// The per-interpreter collector state: settings, statistics, gc.garbage,
// gc.callbacks and the objects DEBUG_SAVEALL passes kept.
#include "runtime/gc/gc_internal.h"
#include "runtime/object/core_api.h"
#include "types/containers/list.h"

namespace dz {

// Builds and tears down a GcState and serves its fields to callers. Creation takes two owned lists
// and an owner id, and destruction gives them back. Settings are relaxed atomics used without a
// lock, while each generation's statistics and the saved objects sit behind mutexes.
GcState* gc_state_create() {
    auto* s = new GcState();
    // over_threshold tests t - 1 < n, so 2000 first asks for a pass when the count reaches 2000
    // (1999 < 2000).
    s->stats[0].threshold.store(2000, std::memory_order_relaxed);
    s->stats[1].threshold.store(10, std::memory_order_relaxed);
    s->stats[2].threshold.store(0, std::memory_order_relaxed);
    s->garbage = new_list_object({}).release();
    s->callbacks = new_list_object({}).release();
    s->owner_id = take_owner_id();
    return s;
}

void gc_state_destroy(GcState* state) {
    if (!state) return;
    std::vector<ObjectHeader*> saved;
    {
        // The swap empties the vector under the lock, so the references are dropped after
        // saved_lock is released.
        MutexGuard g(state->saved_lock);
        saved.swap(state->saved_garbage);
    }
    drop_object_vec(saved);
    xdecref(state->garbage);
    xdecref(state->callbacks);
    release_owner_id(state->owner_id);
    delete state;
}

// The held state 2 also reads as enabled, though over_threshold makes requests only at 1.
bool gc_is_enabled(const GcState& s) { return s.enabled.load(std::memory_order_relaxed) != 0; }
// Either value replaces a hold (2), after which the exchange in gc_release_automatic fails and
// leaves this setting alone.
void gc_set_enabled(GcState& s, bool on) { s.enabled.store(on ? 1 : 0, std::memory_order_relaxed); }

uint32_t gc_threshold(const GcState& s, int generation) {
    return s.stats[generation].threshold.load(std::memory_order_relaxed);
}
void gc_set_threshold(GcState& s, int generation, uint32_t value) {
    s.stats[generation].threshold.store(value, std::memory_order_relaxed);
}

uint32_t gc_debug_flags(const GcState& s) { return s.debug.load(std::memory_order_relaxed) & kGcDebugMask; }
void gc_set_debug_flags(GcState& s, uint32_t flags) { s.debug.store(flags & kGcDebugMask, std::memory_order_relaxed); }

uint16_t gc_owner_id(const GcState& s) { return s.owner_id; }

GenerationStatsSnapshot gc_generation_stats(GcState& s, int generation) {
    GenerationStats& st = s.stats[generation];
    // Held for the whole copy, so the fields belong to the same set of recorded passes.
    MutexGuard g(st.lock);
    GenerationStatsSnapshot out;
    out.duration = st.duration;
    out.collections = st.collections;
    out.collected = st.collected;
    out.uncollectable = st.uncollectable;
    out.candidates = st.candidates;
    return out;
}

void record_generation_stats(GcState& s, uint32_t g, double duration, uint32_t collected, uint32_t candidates) {
    GenerationStats& st = s.stats[g];
    MutexGuard guard(st.lock);
    st.collections += 1;
    st.collected += collected;
    st.candidates += candidates;
    st.duration += duration;
}

ObjectHeader* gc_garbage_list(GcState& s) { return s.garbage; }
ObjectHeader* gc_callbacks_list(GcState& s) { return s.callbacks; }

void gc_move_saved_garbage(GcState& s) {
    MutexGuard g(s.saved_lock);
    if (s.saved_garbage.empty()) return;
    PyList* l = list_payload(s.garbage);
    list_write_lock(*l);
    // Room for all is reserved first, so a failure leaves both lists unchanged.
    if (!list_reserve_more(l->items, s.saved_garbage.size())) {
        l->lock.unlock();
        return;  // kept for the next call
    }
    // The references move with the pointers: no count is raised here, and clear() below drops
    // none.
    for (ObjectHeader* o : s.saved_garbage) l->items.push_back(o);
    l->lock.unlock();
    s.saved_garbage.clear();
}

}  // namespace dz
