// The generation lists: tracking, untracking, re-tracking, promotion,
// freezing, the counts and the owner ids.
//
// All interpreters share the lists; each tracked object carries the owner id
// of the interpreter whose thread tracked it (0: shared), and a pass
// examines only its own interpreter's objects and the shared ones.
#include <algorithm>
#include <cstdio>

#include "runtime/gc/gc_internal.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/vm.h"

namespace dz {

namespace {
// Constant-initialised and never destroyed, so tracking needs no
// first-use check and threads still running at exit find it intact.
union GlobalsStorage {
    CollectorGlobals g;
    constexpr GlobalsStorage() : g() {}
    ~GlobalsStorage() {}
};
constinit GlobalsStorage g_storage;

thread_local GcState* t_state_override = nullptr;

// List surgery; the caller holds the list's exclusive lock.
inline void push_head(GenerationList& l, ObjectHeader* obj) {
    GcLinks* links = gc_links(obj);
    links->prev = nullptr;
    links->next = l.head;
    if (l.head) gc_links(l.head)->prev = obj;
    l.head = obj;
}

inline bool unlink(GenerationList& l, ObjectHeader* obj) {
    GcLinks* links = gc_links(obj);
    if (links->prev) {
        gc_links(links->prev)->next = links->next;
    } else if (l.head == obj) {
        l.head = links->next;
    } else {
        return false;
    }
    if (links->next) gc_links(links->next)->prev = links->prev;
    links->prev = links->next = nullptr;
    return true;
}

// Counts change under the owning list's lock; resets and unfreezing add
// outside it, so the decrement still never goes below 0.
inline void count_down(std::atomic<uint32_t>& c) {
    uint32_t v = c.load(std::memory_order_relaxed);
    while (v != 0 && !c.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) {
    }
}
inline std::atomic<uint32_t>& count_of(CollectorGlobals& cg, uint8_t gen) {
    return gen == kGcPermanent ? cg.freeze_count : cg.counts[gen];
}
}  // namespace

CollectorGlobals& collector_globals() { return g_storage.g; }

GcState* current_gc_state() {
    if (GcState* s = t_state_override) return s;
    VirtualMachine* vm = current_vm();
    return vm && vm->interp ? vm->interp->gc_state : nullptr;
}
void set_current_gc_state(GcState* state) { t_state_override = state; }
GcState* gc_state_of(VirtualMachine& vm) {
    if (vm.interp && vm.interp->gc_state) return vm.interp->gc_state;
    return t_state_override;
}

uint32_t gc_generation_count(int g) {
    CollectorGlobals& cg = g_storage.g;
    return g == kGcPermanent ? cg.freeze_count.load(std::memory_order_relaxed)
                             : cg.counts[g].load(std::memory_order_relaxed);
}
uint32_t gc_freeze_count() { return g_storage.g.freeze_count.load(std::memory_order_relaxed); }

void gc_track(ObjectHeader* obj) {
    // An object made without links has no references the collector could
    // follow: it stays untracked.
    if (obj->gc_generation == kGcNoLinks) return;
    CollectorGlobals& cg = g_storage.g;
    GcState* s = current_gc_state();
    // The collector's mark stays: a running pass may hold the object as
    // unreachable while a finaliser untracks it and tracks it again.
    obj->gc_flags.store(
        kGcTracked | (obj->gc_flags.load(std::memory_order_relaxed) & (kGcStackBorrowed | kGcCandidate)),
        std::memory_order_relaxed);
    obj->gc_generation = 0;
    obj->gc_stamp = s ? s->owner_id : 0;
    GenerationList& l = cg.lists[0];
    uint32_t n;
    {
        WriteGuard guard(l.lock);
        if (l.head == obj) fatal_fault("gc_track: object already at the head");
        push_head(l, obj);
        // Under the list's lock: a plain update rather than a second atomic
        // read-modify-write on the allocation path.
        n = cg.counts[0].load(std::memory_order_relaxed) + 1;
        cg.counts[0].store(n, std::memory_order_relaxed);
    }
    // The collection request rule: wanted once count 0 reaches the
    // threshold; a threshold of 0 never asks (0 - 1 wraps to the maximum).
    if (s && s->enabled.load(std::memory_order_relaxed) == 1) {
        uint32_t t = s->stats[0].threshold.load(std::memory_order_relaxed);
        if (t - 1u < n && !(pending_work_flags.load(std::memory_order_relaxed) & pending::kCollectionWanted))
            pending_work_flags.fetch_or(pending::kCollectionWanted, std::memory_order_relaxed);
    }
}

void gc_untrack(ObjectHeader* obj) {
    CollectorGlobals& cg = g_storage.g;
    for (;;) {
        uint8_t gen = generation_byte(obj).load(std::memory_order_acquire);
        if (gen > kGcPermanent) return;
        GenerationList& l = cg.lists[gen];
        WriteGuard guard(l.lock);
        if (generation_byte(obj).load(std::memory_order_relaxed) != gen) continue;
        if (unlink(l, obj)) {
            count_down(count_of(cg, gen));
            obj->gc_flags.fetch_and(static_cast<uint8_t>(~kGcTracked), std::memory_order_relaxed);
            generation_byte(obj).store(kGcUntracked, std::memory_order_release);
        } else {
            std::fprintf(stderr,
                         "GC WARNING: untrack_object failed to remove obj=%p from gen=%u, "
                         "tracked=%s, gc_gen=%u\n",
                         static_cast<void*>(obj), gen,
                         (obj->gc_flags.load(std::memory_order_relaxed) & kGcTracked) ? "true" : "false",
                         obj->gc_generation);
        }
        return;
    }
}

void gc_retrack(ObjectHeader* obj, uint16_t owner_id) {
    CollectorGlobals& cg = g_storage.g;
    GenerationList& l = cg.lists[0];
    WriteGuard guard(l.lock);
    obj->gc_flags.fetch_or(kGcTracked, std::memory_order_relaxed);
    obj->gc_stamp = owner_id;
    push_head(l, obj);
    generation_byte(obj).store(0, std::memory_order_release);
    cg.counts[0].fetch_add(1, std::memory_order_relaxed);
}

void reset_generation_counts(uint32_t requested) {
    CollectorGlobals& cg = g_storage.g;
    uint32_t n = requested >= 2 ? 2 : requested + 1;
    for (uint32_t i = 0; i < n; ++i) cg.counts[i].store(0, std::memory_order_relaxed);
}

// ---- owner ids ----------------------------------------------------------------

uint16_t take_owner_id() {
    std::atomic<uint16_t>& next = g_storage.g.next_owner_id;
    uint16_t v = next.load(std::memory_order_relaxed);
    for (;;) {
        // Once the ids are used up, new interpreters share their objects.
        if (v >= 0xFFFF) return 0;
        if (next.compare_exchange_weak(v, static_cast<uint16_t>(v + 1), std::memory_order_relaxed)) return v;
    }
}

void release_owner_id(uint16_t id) {
    if (id == 0) return;
    CollectorGlobals& cg = g_storage.g;
    MutexGuard guard(cg.released_lock);
    cg.released_ids.push_back(id);
}

std::vector<uint16_t> released_owner_ids_snapshot() {
    CollectorGlobals& cg = g_storage.g;
    std::vector<uint16_t> out;
    {
        MutexGuard guard(cg.released_lock);
        out = cg.released_ids;
    }
    std::sort(out.begin(), out.end());
    return out;
}

void forget_released_owner_ids(const std::vector<uint16_t>& snapshot) {
    CollectorGlobals& cg = g_storage.g;
    MutexGuard guard(cg.released_lock);
    std::erase_if(cg.released_ids,
                  [&](uint16_t id) { return std::binary_search(snapshot.begin(), snapshot.end(), id); });
}

// ---- freezing and listing -------------------------------------------------------

namespace {
inline bool owned_by(const ObjectHeader* obj, uint16_t owner) { return obj->gc_stamp == owner || obj->gc_stamp == 0; }

// Moves every object of `from` that `owner`'s interpreter tracked (or that
// is shared) to the head of `to` as generation `gen`, counting each one
// down from `from_count` when given. The caller holds both lists
// exclusively.
uint32_t move_owned(GenerationList& from, GenerationList& to, uint8_t gen, uint16_t owner,
                    std::atomic<uint32_t>* from_count) {
    uint32_t moved = 0;
    ObjectHeader* o = from.head;
    while (o) {
        ObjectHeader* next = gc_links(o)->next;
        if (owned_by(o, owner)) {
            unlink(from, o);
            push_head(to, o);
            generation_byte(o).store(gen, std::memory_order_release);
            if (from_count) count_down(*from_count);
            ++moved;
        }
        o = next;
    }
    return moved;
}
}  // namespace

uint32_t gc_freeze(GcState& state) {
    CollectorGlobals& cg = g_storage.g;
    GenerationList& perm = cg.lists[kGcPermanent];
    uint32_t moved = 0;
    for (int gen = 0; gen < 3; ++gen) {
        GenerationList& l = cg.lists[gen];
        WriteGuard g1(l.lock);
        WriteGuard g2(perm.lock);
        moved += move_owned(l, perm, kGcPermanent, state.owner_id, &cg.counts[gen]);
    }
    cg.freeze_count.fetch_add(moved, std::memory_order_relaxed);
    return moved;
}

uint32_t gc_unfreeze(GcState& state) {
    CollectorGlobals& cg = g_storage.g;
    GenerationList& perm = cg.lists[kGcPermanent];
    GenerationList& old = cg.lists[2];
    uint32_t moved = 0;
    {
        WriteGuard g1(old.lock);
        WriteGuard g2(perm.lock);
        moved = move_owned(perm, old, 2, state.owner_id, nullptr);
        uint32_t v = cg.freeze_count.load(std::memory_order_relaxed);
        while (!cg.freeze_count.compare_exchange_weak(v, v > moved ? v - moved : 0, std::memory_order_relaxed)) {
        }
    }
    cg.counts[2].fetch_add(moved, std::memory_order_relaxed);
    return moved;
}

void collect_tracked_objects(GcState& state, int generation, std::vector<ObjectHeader*>& out) {
    CollectorGlobals& cg = g_storage.g;
    int first = generation < 0 ? 0 : generation;
    int last = generation < 0 ? kGcPermanent : generation;
    for (int gen = first; gen <= last; ++gen) {
        GenerationList& l = cg.lists[gen];
        ReadGuard guard(l.lock);
        for (ObjectHeader* o = l.head; o; o = gc_links(o)->next)
            if (owned_by(o, state.owner_id) && try_incref(o)) out.push_back(o);
    }
}

}  // namespace dz

namespace dz {

void gc_hold_automatic(GcState& state) {
    uint8_t on = 1;
    state.enabled.compare_exchange_strong(on, 2, std::memory_order_relaxed);
}

void gc_release_automatic(GcState& state) {
    CollectorGlobals& cg = g_storage.g;
    GenerationList& old = cg.lists[2];
    uint32_t moved = 0;
    for (int gen = 0; gen < 2; ++gen) {
        GenerationList& l = cg.lists[gen];
        // Lock order: the younger list first.
        WriteGuard g1(l.lock);
        WriteGuard g2(old.lock);
        moved += move_owned(l, old, 2, state.owner_id, &cg.counts[gen]);
    }
    cg.counts[2].fetch_add(moved, std::memory_order_relaxed);
    state.long_lived_total.store(gc_generation_count(2), std::memory_order_relaxed);
    state.young_passes.store(0, std::memory_order_relaxed);
    uint8_t held = 2;
    state.enabled.compare_exchange_strong(held, 1, std::memory_order_relaxed);
}

}  // namespace dz
