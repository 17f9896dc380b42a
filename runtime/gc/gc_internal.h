// The collector's records, shared by the files of runtime/gc only.
//
// CollectorGlobals is one per process: the generation lists, their counts,
// the owner ids and the flag that lets one pass run at a time. GcState is one
// per interpreter: thresholds, statistics, debug flags, the gc.garbage and
// gc.callbacks lists and the objects DEBUG_SAVEALL passes kept.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/gc/collector.h"
#include "runtime/sync/locks.h"

namespace dz {

// Header status bit the collector adds to kGcTracked / kGcFinalized: set on
// the candidates of the running pass while the world is stopped, and kept
// afterwards on the unreachable objects the pass holds until it lets them go
// (gc_track preserves it). Only an object carrying it has its links read
// by the pass, so a reference to an object without links is never
// followed into memory before its header.
constexpr uint8_t kGcCandidate = 0x80;
// Scratch word of a candidate found reachable during a pass.
constexpr uint32_t kGcReachable = 0xFFFFFFFFu;
// Generation byte of the permanent list (gc.freeze).
constexpr uint8_t kGcPermanent = 3;

// The generation byte, read without a list lock by gc_untrack.
inline std::atomic_ref<uint8_t> generation_byte(ObjectHeader* obj) {
    return std::atomic_ref<uint8_t>(obj->gc_generation);
}

// One doubly linked list threaded through the headers, newest first. The
// links and the generation byte of its members change only under the
// exclusive lock.
struct GenerationList {
    RwLock lock;
    ObjectHeader* head = nullptr;
};

// One thread's own part of generation 0. Only its thread pushes onto it
// (gc_track), so the lock is uncontended on the allocation path; another
// thread that frees one of its objects finds the list through the object's
// young tag (the list's slot) and takes the same lock to unlink it. A pass
// merges every young list into the shared generation-0 list with the world
// stopped; a thread that ends hands its list to the shared one and gives
// the record back for a later thread. Records are never freed, so a stale
// tag always names a valid lock: the tag is read again under it.
struct YoungList {
    RawMutex lock;
    // The fields below change under `lock` only.
    ObjectHeader* head = nullptr;
    std::atomic<uint32_t> count{0};  // members (read without the lock by gc.get_count)
    uint32_t reported = 0;           // the part of count added to young_reported
    int32_t room = 0;                // unreported growth that makes gc_track look at the threshold
    uint32_t index = 0;              // the slot: the young tag of its members
    YoungList* next_free = nullptr;  // free records (under the registry lock)
};

// Young-list slots: 1 .. young_used, in chunks of kYoungChunkSize records.
constexpr uint32_t kYoungChunkBits = 8;
constexpr uint32_t kYoungChunkSize = 1u << kYoungChunkBits;
constexpr uint32_t kYoungChunks = 256;

struct CollectorGlobals {
    RawMutex released_lock;
    std::vector<uint16_t> released_ids;  // owner ids of destroyed interpreters
    GenerationList lists[4];             // generations 0..2, then the permanent list
    // Objects on lists 0..2; a pass resets them, so they may be lower than
    // the lists' lengths, never below 0.
    std::atomic<uint32_t> counts[3] = {0, 0, 0};
    std::atomic<uint32_t> freeze_count{0};
    std::atomic<uint16_t> next_owner_id{1};
    // Held by the running pass; only ever taken with a try.
    std::atomic<uint8_t> collecting{0};
    // The young lists: the registry lock guards the free records and the
    // growth of the table; chunks and young_used are published with release.
    RawMutex young_registry_lock;
    YoungList* young_free = nullptr;
    std::atomic<uint32_t> young_used{0};
    std::atomic<YoungList*> young_chunks[kYoungChunks] = {};
    // The sum of the young lists' `reported` parts: what the threshold test
    // adds to counts[0]. Each thread adds in batches, so the line is written
    // rarely; it sits apart from the list locks.
    alignas(64) std::atomic<uint32_t> young_reported{0};
};

// The record of young-list slot `index` (1 .. young_used).
YoungList* young_list_at(uint32_t index);
// Moves every young list onto the shared generation-0 list (their members
// keep their order and become shared; their counts move to counts[0]). The
// caller holds list 0 exclusively. With `try_only` (the world stopped) each
// young lock is taken by trying, as the pass takes the list locks.
void merge_young_lists(bool try_only);
// In a forked child, after the list locks are made anew: every young lock
// is made anew, every young list joins the shared generation 0, and every
// record but the calling thread's is free again.
void gc_after_fork_young_lists();

// The process's record: constant-initialised, never destroyed.
CollectorGlobals& collector_globals();

struct GenerationStats {
    RawMutex lock;
    double duration = 0.0;
    uint64_t collections = 0;
    uint64_t collected = 0;
    uint64_t uncollectable = 0;
    uint64_t candidates = 0;
    std::atomic<uint32_t> threshold{0};
};

struct GcState {
    RawMutex saved_lock;
    std::vector<ObjectHeader*> saved_garbage;  // owned, DEBUG_SAVEALL
    GenerationStats stats[3];
    std::atomic<uint32_t> debug{0};
    ObjectHeader* garbage = nullptr;    // owned list
    ObjectHeader* callbacks = nullptr;  // owned list
    uint16_t owner_id = 0;
    // 0 off, 1 on, 2 on with automatic requests held for the start-up.
    std::atomic<uint8_t> enabled{1};
    // Automatic passes (collect_wanted): generation-0 passes since the last
    // automatic pass of an older generation, and what generation 2 held after
    // the last automatic full pass.
    std::atomic<uint32_t> young_passes{0};
    std::atomic<uint32_t> long_lived_total{0};
};

// Adds one collection of the pass's numbers to generation g's statistics.
void record_generation_stats(GcState& s, uint32_t g, double duration, uint32_t collected,
                             uint32_t candidates);
// After a pass of `requested`: counts of generations 0..n-1 become 0, where
// n is requested + 1 for 0 and 1, and 2 for a full collection.
void reset_generation_counts(uint32_t requested);
// A fresh owner id (0 once they are used up), and giving one back when its
// interpreter is destroyed.
uint16_t take_owner_id();
void release_owner_id(uint16_t id);
// A snapshot of the released owner ids, sorted; and their removal.
std::vector<uint16_t> released_owner_ids_snapshot();
void forget_released_owner_ids(const std::vector<uint16_t>& snapshot);

}  // namespace dz
