// The generation lists: tracking, untracking, re-tracking, promotion,
// freezing, the counts and the owner ids.
//
// All interpreters share the lists; each tracked object carries the owner id
// of the interpreter whose thread tracked it (0: shared), and a pass
// examines only its own interpreter's objects and the shared ones.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <new>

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

// List surgery on a list head; the caller holds the list's lock.
inline void push_head(ObjectHeader*& head, ObjectHeader* obj) {
    GcLinks* links = gc_links(obj);
    links->prev = nullptr;
    links->next = head;
    if (head) gc_links(head)->prev = obj;
    head = obj;
}
inline void push_head(GenerationList& l, ObjectHeader* obj) { push_head(l.head, obj); }

inline bool unlink(ObjectHeader*& head, ObjectHeader* obj) {
    GcLinks* links = gc_links(obj);
    if (links->prev) {
        gc_links(links->prev)->next = links->next;
    } else if (head == obj) {
        head = links->next;
    } else {
        return false;
    }
    if (links->next) gc_links(links->next)->prev = links->prev;
    links->prev = links->next = nullptr;
    return true;
}
inline bool unlink(GenerationList& l, ObjectHeader* obj) { return unlink(l.head, obj); }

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

// The young tag: written under the list lock that covers the object (or
// before the object is shared), read without a lock by gc_untrack, which
// reads it again under the lock it names.
inline std::atomic_ref<uint32_t> young_tag(ObjectHeader* obj) {
    return std::atomic_ref<uint32_t>(gc_links(obj)->young);
}

void warn_missing(ObjectHeader* obj, uint8_t gen) {
    std::fprintf(stderr,
                 "GC WARNING: untrack_object failed to remove obj=%p from gen=%u, "
                 "tracked=%s, gc_gen=%u\n",
                 static_cast<void*>(obj), gen,
                 (obj->gc_flags.load(std::memory_order_relaxed) & kGcTracked) ? "true" : "false",
                 obj->gc_generation);
}

// Unreported growth (or shrinkage) of a young list after which its count is
// added to young_reported.
constexpr int32_t kYoungBatch = 64;

// This thread's young list: taken on the first gc_track, handed over when
// the thread ends. State 0: none yet; 1: t_young is this thread's; 2: none
// (the thread is ending, or the slots are used up): the shared list serves.
thread_local YoungList* t_young = nullptr;
thread_local uint8_t t_young_state = 0;

void hand_over_young_list();
struct YoungListRelease {
    ~YoungListRelease() { hand_over_young_list(); }
};
thread_local YoungListRelease t_young_release;

YoungList* take_young_list() {
    CollectorGlobals& cg = g_storage.g;
    // First use of the thread's release record: registers its destructor.
    YoungListRelease* release = &t_young_release;
    asm volatile("" : : "r"(release) : "memory");
    MutexGuard guard(cg.young_registry_lock);
    if (YoungList* y = cg.young_free) {
        cg.young_free = y->next_free;
        y->next_free = nullptr;
        return y;
    }
    uint32_t index = cg.young_used.load(std::memory_order_relaxed) + 1;
    if (index >= kYoungChunks * kYoungChunkSize) return nullptr;
    std::atomic<YoungList*>& slot = cg.young_chunks[index >> kYoungChunkBits];
    YoungList* chunk = slot.load(std::memory_order_relaxed);
    if (!chunk) {
        chunk = new (std::nothrow) YoungList[kYoungChunkSize];
        if (!chunk) return nullptr;
        slot.store(chunk, std::memory_order_release);
    }
    YoungList* y = &chunk[index & (kYoungChunkSize - 1)];
    y->index = index;
    cg.young_used.store(index, std::memory_order_release);
    return y;
}

// Moves one young list's members to the head of the shared generation-0
// list. The caller holds list 0 exclusively and the young list's lock (or
// is the only thread).
void merge_young_list(CollectorGlobals& cg, YoungList& y) {
    ObjectHeader* tail = nullptr;
    uint32_t n = 0;
    for (ObjectHeader* o = y.head; o; o = gc_links(o)->next) {
        young_tag(o).store(0, std::memory_order_relaxed);
        tail = o;
        ++n;
    }
    if (tail) {
        GenerationList& l = cg.lists[0];
        gc_links(tail)->next = l.head;
        if (l.head) gc_links(l.head)->prev = tail;
        l.head = y.head;
        y.head = nullptr;
        cg.counts[0].fetch_add(n, std::memory_order_relaxed);
    }
    if (y.reported != 0) cg.young_reported.fetch_sub(y.reported, std::memory_order_relaxed);
    y.count.store(0, std::memory_order_relaxed);
    y.reported = 0;
    y.room = 0;
}

void hand_over_young_list() {
    YoungList* y = t_young;
    t_young = nullptr;
    t_young_state = 2;
    if (!y) return;
    CollectorGlobals& cg = g_storage.g;
    {
        WriteGuard g1(cg.lists[0].lock);
        MutexGuard g2(y->lock);
        merge_young_list(cg, *y);
    }
    MutexGuard guard(cg.young_registry_lock);
    y->next_free = cg.young_free;
    cg.young_free = y;
}

// gc_track's path without a young list: the shared generation-0 list.
uint32_t track_shared(CollectorGlobals& cg, ObjectHeader* obj) {
    GenerationList& l = cg.lists[0];
    WriteGuard guard(l.lock);
    if (l.head == obj) fatal_fault("gc_track: object already at the head");
    young_tag(obj).store(0, std::memory_order_relaxed);
    push_head(l, obj);
    uint32_t n = cg.counts[0].load(std::memory_order_relaxed) + 1;
    cg.counts[0].store(n, std::memory_order_relaxed);
    return n + cg.young_reported.load(std::memory_order_relaxed);
}

// The collection request rule: wanted once count 0 reaches the threshold; a
// threshold of 0 never asks (0 - 1 wraps to the maximum).
inline bool over_threshold(GcState* s, uint32_t n) {
    if (!s || s->enabled.load(std::memory_order_relaxed) != 1) return false;
    uint32_t t = s->stats[0].threshold.load(std::memory_order_relaxed);
    return t - 1u < n;
}
inline void want_collection() {
    if (!(pending_work_flags.load(std::memory_order_relaxed) & pending::kCollectionWanted))
        pending_work_flags.fetch_or(pending::kCollectionWanted, std::memory_order_relaxed);
}

// Adds a young list's unreported part to young_reported; the caller holds
// its lock.
inline void report_young(CollectorGlobals& cg, YoungList& y, uint32_t count) {
    cg.young_reported.fetch_add(count - y.reported, std::memory_order_relaxed);
    y.reported = count;
}
}  // namespace

CollectorGlobals& collector_globals() { return g_storage.g; }

YoungList* young_list_at(uint32_t index) {
    YoungList* chunk = g_storage.g.young_chunks[index >> kYoungChunkBits].load(std::memory_order_acquire);
    return &chunk[index & (kYoungChunkSize - 1)];
}

void merge_young_lists(bool try_only) {
    CollectorGlobals& cg = g_storage.g;
    uint32_t used = cg.young_used.load(std::memory_order_acquire);
    for (uint32_t i = 1; i <= used; ++i) {
        YoungList* y = young_list_at(i);
        if (try_only) {
            while (!y->lock.try_lock()) sched_yield();
        } else {
            y->lock.lock();
        }
        merge_young_list(cg, *y);
        y->lock.unlock();
    }
}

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
    if (g == kGcPermanent) return cg.freeze_count.load(std::memory_order_relaxed);
    uint32_t n = cg.counts[g].load(std::memory_order_relaxed);
    if (g == 0) {
        uint32_t used = cg.young_used.load(std::memory_order_acquire);
        for (uint32_t i = 1; i <= used; ++i) n += young_list_at(i)->count.load(std::memory_order_relaxed);
    }
    return n;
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
    obj->gc_stamp = s ? s->owner_id : 0;
    YoungList* y = t_young;
    if (!y) [[unlikely]] {
        if (t_young_state == 0) {
            y = take_young_list();
            t_young = y;
            t_young_state = y ? 1 : 2;
        }
        if (!y) {
            generation_byte(obj).store(0, std::memory_order_relaxed);
            if (over_threshold(s, track_shared(cg, obj))) want_collection();
            return;
        }
    }
    bool want = false;
    y->lock.lock();
    if (y->head == obj) fatal_fault("gc_track: object already at the head");
    young_tag(obj).store(y->index, std::memory_order_relaxed);
    generation_byte(obj).store(0, std::memory_order_relaxed);
    push_head(y->head, obj);
    uint32_t c = y->count.load(std::memory_order_relaxed) + 1;
    y->count.store(c, std::memory_order_relaxed);
    if (static_cast<int32_t>(c - y->reported) >= y->room) [[unlikely]] {
        // Every kYoungBatch objects (or sooner, when the threshold is that
        // close) the list reports its growth and looks at the threshold with
        // the counts of every list; in between the shared lines are not
        // touched. One thread alone is asked exactly at the threshold;
        // other threads' unreported parts make a request at most a batch
        // per thread late.
        report_young(cg, *y, c);
        int32_t room = kYoungBatch;
        if (s && s->enabled.load(std::memory_order_relaxed) == 1) {
            uint32_t t = s->stats[0].threshold.load(std::memory_order_relaxed);
            uint32_t n = cg.counts[0].load(std::memory_order_relaxed) +
                         cg.young_reported.load(std::memory_order_relaxed);
            if (t - 1u < n)
                want = true;
            else if (t != 0 && t - n < static_cast<uint32_t>(kYoungBatch))
                room = static_cast<int32_t>(t - n);
        }
        y->room = room;
    }
    y->lock.unlock();
    if (want) want_collection();
}

void gc_untrack(ObjectHeader* obj) {
    CollectorGlobals& cg = g_storage.g;
    for (;;) {
        uint8_t gen = generation_byte(obj).load(std::memory_order_acquire);
        if (gen > kGcPermanent) return;
        uint32_t tag = gen == 0 ? young_tag(obj).load(std::memory_order_relaxed) : 0;
        if (tag != 0) {
            // On a thread's young list: that list's lock (uncontended when
            // the object dies on the thread that made it).
            YoungList& y = *young_list_at(tag);
            MutexGuard guard(y.lock);
            if (generation_byte(obj).load(std::memory_order_relaxed) != 0 ||
                young_tag(obj).load(std::memory_order_relaxed) != tag)
                continue;  // merged or handed over meanwhile
            if (unlink(y.head, obj)) {
                uint32_t c = y.count.load(std::memory_order_relaxed);
                if (c != 0) --c;
                y.count.store(c, std::memory_order_relaxed);
                if (static_cast<int32_t>(c - y.reported) <= -kYoungBatch) report_young(cg, y, c);
                young_tag(obj).store(0, std::memory_order_relaxed);
                obj->gc_flags.fetch_and(static_cast<uint8_t>(~kGcTracked), std::memory_order_relaxed);
                generation_byte(obj).store(kGcUntracked, std::memory_order_release);
            } else {
                warn_missing(obj, gen);
            }
            return;
        }
        GenerationList& l = cg.lists[gen];
        WriteGuard guard(l.lock);
        if (generation_byte(obj).load(std::memory_order_relaxed) != gen) continue;
        if (gen == 0 && young_tag(obj).load(std::memory_order_relaxed) != 0) continue;
        if (unlink(l, obj)) {
            count_down(count_of(cg, gen));
            obj->gc_flags.fetch_and(static_cast<uint8_t>(~kGcTracked), std::memory_order_relaxed);
            generation_byte(obj).store(kGcUntracked, std::memory_order_release);
        } else {
            warn_missing(obj, gen);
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
    young_tag(obj).store(0, std::memory_order_relaxed);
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
        if (gen == 0) merge_young_lists(false);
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
    if (first == 0) {
        // The young lists, each under its own lock (left in place).
        uint32_t used = cg.young_used.load(std::memory_order_acquire);
        for (uint32_t i = 1; i <= used; ++i) {
            YoungList& y = *young_list_at(i);
            MutexGuard guard(y.lock);
            for (ObjectHeader* o = y.head; o; o = gc_links(o)->next)
                if (owned_by(o, state.owner_id) && try_incref(o)) out.push_back(o);
        }
    }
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
        if (gen == 0) merge_young_lists(false);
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

namespace dz {

void gc_after_fork_young_lists() {
    CollectorGlobals& cg = g_storage.g;
    cg.young_free = nullptr;
    uint32_t used = cg.young_used.load(std::memory_order_acquire);
    // Pushed from the highest slot down, so the lowest is reused first.
    for (uint32_t i = used; i >= 1; --i) {
        YoungList* y = young_list_at(i);
        new (&y->lock) RawMutex();
        merge_young_list(cg, *y);
        if (y == t_young) continue;
        y->next_free = cg.young_free;
        cg.young_free = y;
    }
}

}  // namespace dz
