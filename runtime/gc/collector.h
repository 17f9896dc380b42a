// The cycle collector: generation lists, per-interpreter collector state,
// the collection pass and the object walks the gc module needs.
//
// Tracked objects sit on three process-wide generation lists plus the
// permanent list (gc.freeze). A pass stops the world, finds the candidates
// that only other candidates reference, detaches their weak references, runs
// callbacks and finalisers with the world running again, spares what they
// resurrected and clears the rest.
#pragma once
#include <cstdint>

#include <vector>

#include "runtime/object/object.h"

namespace dz {

struct VirtualMachine;

// What one pass reports.
struct CollectionResult {
    double duration = 0.0;  // seconds
    uint32_t collected = 0;
    uint32_t uncollectable = 0;
    uint32_t candidates = 0;
};

// Statistics of one generation (copied out by gc_generation_stats).
struct GenerationStatsSnapshot {
    double duration = 0.0;
    uint64_t collections = 0;
    uint64_t collected = 0;
    uint64_t uncollectable = 0;
    uint64_t candidates = 0;
};

// Debug flag bits (gc.set_debug keeps only kGcDebugMask).
constexpr uint32_t kGcDebugStats = 0x01;
constexpr uint32_t kGcDebugCollectable = 0x02;
constexpr uint32_t kGcDebugUncollectable = 0x04;
constexpr uint32_t kGcDebugSaveAll = 0x20;
constexpr uint32_t kGcDebugMask = 0x27;

// One per interpreter (the record itself is defined in collector.cpp).
struct GcState;

// Creates the state of a new interpreter: thresholds (2000, 10, 0), enabled,
// empty garbage and callbacks lists, a fresh owner id. Needs the core
// classes (it makes two lists).
GcState* gc_state_create();
// Releases the saved garbage, the two lists and the owner id.
void gc_state_destroy(GcState* state);

// The state of the interpreter on top of this thread's stack of entered
// interpreters (null: none), read from current_vm()->interp. A state set
// with set_current_gc_state (null: none) takes precedence on this thread,
// for threads whose VirtualMachine has no interpreter record (tests, tools).
GcState* current_gc_state();
void set_current_gc_state(GcState* state);
// The owner id that the state's interpreter gives the objects it tracks.
uint16_t gc_owner_id(const GcState& s);
// The state of vm's interpreter (null when the interpreter has none).
GcState* gc_state_of(VirtualMachine& vm);

// Stops every thread of every registered interpreter but the calling one,
// as a pass does (one such stop at a time in the process), and starts them
// again: what fork() runs between. In the child the stop is simply over
// (gc_after_fork; the thread registries are made anew).
void stop_every_world();
void start_every_world();

// In a forked child: the list locks, the running-pass flag and the stop
// mutex, which a vanished thread may have held, are free again.
void gc_after_fork();

// Settings and statistics of a state.
bool gc_is_enabled(const GcState& s);
void gc_set_enabled(GcState& s, bool on);
uint32_t gc_threshold(const GcState& s, int generation);
void gc_set_threshold(GcState& s, int generation, uint32_t value);
uint32_t gc_debug_flags(const GcState& s);
void gc_set_debug_flags(GcState& s, uint32_t flags);
GenerationStatsSnapshot gc_generation_stats(GcState& s, int generation);
// The gc.garbage and gc.callbacks list objects (borrowed).
ObjectHeader* gc_garbage_list(GcState& s);
ObjectHeader* gc_callbacks_list(GcState& s);
// Moves the objects that DEBUG_SAVEALL passes kept into gc.garbage.
void gc_move_saved_garbage(GcState& s);

// Process-wide counts: gc_generation_count(g) (alloc.h) and the permanent list.
uint32_t gc_freeze_count();

// Puts an object that a pass untracked back on generation 0 with the given
// owner id (a finaliser resurrected it); no collection request.
void gc_retrack(ObjectHeader* obj, uint16_t owner_id);

// The one collection pass. A pass that finds another running, or (without
// force) finds collection disabled, reports zeros at once.
void collect_cycles(CollectionResult& out, GcState& state, uint32_t generation, bool force);
void collect_cycles_forced(CollectionResult& out, GcState& state, uint32_t generation);
// The safe point's automatic collection: generation 0 of vm's interpreter,
// not forced (collection wanted, bit 0x04 of pending_work_flags, was taken).
void collect_wanted(VirtualMachine& vm);

// Reports every reference obj holds: its heap class, its instance dict and
// __slots__ values (each only when its lock can be taken without waiting),
// then whatever the payload's traverse entry reports.
void traverse_object(ObjectHeader* obj, VisitFn visit, void* ctx);

// Counted references to the tracked objects of `generation` (0..2), or of
// all three and then the permanent list when generation is -1, whose owner
// is `state`'s interpreter or shared; objects whose count already reached
// 0 are skipped.
void collect_tracked_objects(GcState& state, int generation, std::vector<ObjectHeader*>& out);

// gc.freeze / gc.unfreeze for state's objects; each returns the number moved.
uint32_t gc_freeze(GcState& state);
uint32_t gc_unfreeze(GcState& state);

// The start-up of an interpreter: automatic passes are not requested from
// the hold until the release (gc.isenabled() still answers True, and
// gc.disable() or gc.enable() in between wins over the release). The
// release moves every object the start-up left in generations 0 and 1 to
// generation 2 and counts them as what the last full pass left there: they
// are the interpreter's long-lived modules, functions and classes, which a
// young pass would only find alive and promote.
void gc_hold_automatic(GcState& state);
void gc_release_automatic(GcState& state);

}  // namespace dz
