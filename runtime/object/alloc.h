// Allocation of objects, the instance prefix, collector tracking and the
// deallocation sequence.
//
// Block layout, from the lowest address: padding that keeps the header 8-byte
// aligned, SlotCells (when the class declares __slots__), InstanceExtra (when
// the class gives instances a dict or __slots__), WeakListHead (when the
// class gives them weak references), GcLinks (when the object can be
// tracked), ObjectHeader, payload. The prefixes lie back to back below the
// header (each is a whole number of pointer-sized words); which ones a block
// has follows from the class alone, so deallocation finds the block's start
// again.
#pragma once
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/object/object.h"
#include "runtime/sync/locks.h"

namespace dz {

// One __slots__ value cell.
struct SlotCell {
    RawMutex lock;
    ObjectHeader* value = nullptr;  // owned; null = unset
};

// The optional prefix holding the instance dict (when the class gives
// instances a dict or declares __slots__). 12 bytes on 32-bit targets.
struct InstanceExtra {
    uint8_t has_dict = 0;
    uint8_t inline_attrs = 0;
    uint8_t has_slots = 0;  // SlotCells lie right in front of this record
    RwLock dict_lock;
    ObjectHeader* dict_ref = nullptr;  // owned; may be null even when has_dict
};

// The __slots__ value cells of an instance, in a prefix of their own in
// front of InstanceExtra, present only when the class declares slots.
struct SlotCells {
    SlotCell* cells = nullptr;
    uint32_t count = 0;
};
inline SlotCells* slot_cells(InstanceExtra* x) {
    return x->has_slots ? reinterpret_cast<SlotCells*>(reinterpret_cast<char*>(x) - sizeof(SlotCells))
                        : nullptr;
}

// The head of an object's weak-reference list.
struct WeakListHead {
    ObjectHeader* first_ref = nullptr;
    ObjectHeader* basic_ref = nullptr;
};

static_assert(sizeof(InstanceExtra) % alignof(void*) == 0 && sizeof(SlotCells) % alignof(void*) == 0 &&
                  sizeof(WeakListHead) % alignof(void*) == 0 && sizeof(GcLinks) % alignof(void*) == 0,
              "the prefixes lie back to back below the header");

// Bytes in front of the header for the given prefixes, rounded up to 8 so
// that the header keeps its alignment. (Tracked objects always have links.)
constexpr uint32_t block_prefix_bytes(bool slots, bool extra, bool weak, bool links) {
    uint32_t n = (slots ? sizeof(SlotCells) : 0) + (extra ? sizeof(InstanceExtra) : 0) +
                 (weak ? sizeof(WeakListHead) : 0) + (links ? sizeof(GcLinks) : 0);
    return (n + 7) & ~uint32_t(7);
}
// The prefixes of an object with links, found from its header.
inline WeakListHead* weak_list_head_at(ObjectHeader* obj) {
    return reinterpret_cast<WeakListHead*>(reinterpret_cast<char*>(obj) - sizeof(GcLinks) -
                                           sizeof(WeakListHead));
}
inline InstanceExtra* instance_extra_at(ObjectHeader* obj, bool weak) {
    return reinterpret_cast<InstanceExtra*>(reinterpret_cast<char*>(obj) - sizeof(GcLinks) -
                                            (weak ? sizeof(WeakListHead) : 0) - sizeof(InstanceExtra));
}

struct BlockLayout {
    bool has_extra;
    bool has_slots;   // SlotCells in front of InstanceExtra
    bool has_weak;
    bool has_links;   // GcLinks in front of the header
    uint32_t prefix;  // bytes in front of the header
    uint32_t align;
    uint32_t size;    // whole block
};

// Layout of an object of class `cls` carrying a payload described by `vt`.
BlockLayout block_layout(ObjectHeader* cls, const ObjectVTable* vt);

// Prefix access (callers check the class flags first).
InstanceExtra* instance_extra(ObjectHeader* obj);  // null when absent
WeakListHead* weak_list_head(ObjectHeader* obj);   // null when absent

// Allocates the raw block for class `cls` (a reference the object takes
// over) with its prefixes initialised and the header filled; the payload
// memory is left for the caller to construct. `dict`, when given, becomes the
// instance dict (released when the class gives no dict).
ObjectHeader* alloc_raw(const ObjectVTable* vt, OwnedRef cls, OwnedRef dict);
// alloc_raw for a class whose objects have no prefix (block_layout gives
// prefix 0: no dict, slots, weak list or collector links), of the block
// size and alignment its layout gives, which the caller keeps: no layout
// work per object. `cls` is borrowed; the object takes its own reference.
ObjectHeader* alloc_prefixless(const ObjectVTable* vt, ObjectHeader* cls, uint32_t size, uint32_t align);

// Allocates an object of class `cls` holding `payload`. Not yet tracked.
template <class T>
OwnedRef alloc_instance(T&& payload, OwnedRef cls, OwnedRef dict = OwnedRef()) {
    using P = std::remove_cvref_t<T>;
    ObjectHeader* obj = alloc_raw(&P::vtable, std::move(cls), std::move(dict));
    new (payload_unchecked<P>(obj)) P(std::forward<T>(payload));
    return OwnedRef::adopt(obj);
}

// Allocates an object of class `cls` with a default-constructed payload of
// type T (for payloads that cannot be moved, such as PyType).
template <class T>
OwnedRef alloc_emplace(OwnedRef cls, OwnedRef dict = OwnedRef()) {
    ObjectHeader* obj = alloc_raw(&T::vtable, std::move(cls), std::move(dict));
    new (payload_unchecked<T>(obj)) T();
    return OwnedRef::adopt(obj);
}

// An object with no native payload (instances of plain Python classes).
OwnedRef alloc_plain_instance(OwnedRef cls, OwnedRef dict = OwnedRef());

// ---- collector registration (runtime/gc/generations.cpp) ---------------------
// Puts a new container on generation 0 with the owner id of this thread's
// interpreter (0 without one), and asks for a collection once generation 0
// reaches its threshold. Unlinks an object from its list.
void gc_track(ObjectHeader* obj);
void gc_untrack(ObjectHeader* obj);
inline bool gc_is_tracked(const ObjectHeader* obj) {
    return obj->gc_flags.load(std::memory_order_relaxed) & kGcTracked;
}

// ---- the pending-work byte ------------------------------------------------------
// One process-wide byte of work that must reach running threads. The
// evaluation loop reads it before every instruction and, when it is not 0,
// runs eval_breaker out of line. Only atomic read-modify-writes change it
// (the signal handler sets its bit from signal context).
namespace pending {
constexpr uint8_t kSignal = 0x01;             // a signal arrived
constexpr uint8_t kDeferredFrees = 0x02;      // deferred blocks wait for reports
constexpr uint8_t kCollectionWanted = 0x04;   // generation 0 passed its threshold
constexpr uint8_t kStopRequest = 0x08;        // a thread stops the world
constexpr uint8_t kTrace = 0x10;              // some thread traces
constexpr uint8_t kKeepAlive = 0x20;          // hand-overs wait for release
constexpr uint8_t kMemory = 0x40;            // a MemoryError pending or the memory reserve spent
}  // namespace pending
extern std::atomic<uint8_t> pending_work_flags;

// Count of objects in generation list g (0..2; 3: the permanent list).
uint32_t gc_generation_count(int g);

// ---- deallocation ---------------------------------------------------------------

// Runs the finaliser of an object at deallocation (installed by the layer
// that can run Python code). Returns true when the object was resurrected.
using CallDelHook = bool (*)(ObjectHeader* obj);
void set_call_del_hook(CallDelHook hook);
// Clears an object's weak references at deallocation (installed by the weak
// reference layer). `head` is the object's WeakListHead.
using ClearWeakrefsHook = void (*)(WeakListHead* head, ObjectHeader* obj);
void set_clear_weakrefs_hook(ClearWeakrefsHook hook);

// The finaliser step of deallocation, shared with the collector: runs the
// class's del slot through the hook when the class has one, the object is
// not yet finalized and the class's predicate (if any) allows it; sets the
// finalized bit first. True when it ran and the object is still referenced
// afterwards (for deallocation: resurrected).
bool run_finalizer_once(ObjectHeader* obj);
// Moves the instance dict and the __slots__ values of obj (when its class
// gives it the prefix) into `out` as owned references, each under its lock.
void take_instance_references(ObjectHeader* obj, std::vector<ObjectHeader*>& out);
// Makes room in a clear entry's `out` for `more` references; false when
// there is no memory for it (the memory reserve is left alone), and the
// entry then releases its references itself (what its caller would do with
// them next).
bool reserve_children(std::vector<ObjectHeader*>& out, size_t more) noexcept;
// While deferred, deallocations on this thread that can release other
// objects (every one but the plain drop of an object without collector
// links) are queued instead of run; the end runs the queue when no
// deallocation encloses the pair. begin returns the state end restores.
uint32_t dealloc_defer_begin();
void dealloc_defer_end(uint32_t before);
// The bound on nested deallocations (50 on a thread), for a deallocation
// entry of its own that releases other objects: enter answers false when the
// object was queued instead (the entry returns at once; the queue runs it
// again from the start when the outermost deallocation ends); every true
// answer is paired with one leave, which runs the queue at the outermost
// level.
bool dealloc_nesting_enter(ObjectHeader* obj);
void dealloc_nesting_leave();

// Per-class free lists: a class opts in by registering a limit; parked
// objects keep their payload storage for the class's constructor to reuse.
struct FreeListClass {
    ObjectHeader* cls;  // the exact builtin class
    uint32_t limit;
};
// Index of the free list for `cls`, or -1.
int free_list_index(ObjectHeader* cls);
int register_free_list(ObjectHeader* cls, uint32_t limit);
// Takes a parked object of free list `index` from this thread's list (count
// 0, untracked, children released, class reference still held), or null.
ObjectHeader* free_list_pop(int index);
// Parks a dropped object of the exact class of free list `index` (count 0,
// untracked, not deferred, no children) on this thread's list; false when
// the list is full or the thread is ending (the caller then frees it).
bool free_list_park_object(int index, ObjectHeader* obj);
// Registers the calling thread's exit records for the allocator's
// per-thread state (free lists, spare child vectors, the deallocation
// queue) now. A thread-local with a destructor is registered with the C
// library on first use, which allocates, and the C library ends the
// process when that allocation fails; a new thread calls this at its start,
// before its code can exhaust memory.
void register_thread_exit_records();

// ---- deferred frees and quiescent states ----------------------------------------
// Memory of objects that lock-free readers may still see (count-word bit 30)
// is queued instead of freed, with the write sequence as its goal, and freed
// once every registered thread has passed a quiescent state at or after that
// goal: a safe point's report, an attach, or being detached (offline).
//
// Each thread state (runtime/lifecycle/thread_state.h) owns one record: its
// observed sequence is the thread state's reclamation slot, set to 0 by
// thread_detach and to the write sequence by thread_attach.
struct DeferredFreeRecord {
    std::atomic<uint64_t> observed{0};  // 0: offline
    std::atomic<uint8_t> report_wanted{0};
};
// Adds a record to the registry, observing the current write sequence; the
// owner removes it before the record dies.
void deferred_free_register(DeferredFreeRecord* record);
void deferred_free_unregister(DeferredFreeRecord* record);
// The record the calling thread reports through (its current thread
// state's), or null.
void set_thread_deferred_record(DeferredFreeRecord* record);
// In a forked child: the locks freed, the records of vanished threads dropped.
void deferred_free_after_fork();
// The write sequence (odd; each deferral adds 2).
uint64_t deferred_free_sequence();
// Queues a block from operator new (of that alignment); object blocks go
// through the deallocation sequence, which queues them itself.
void defer_free_until_quiescent(void* block, uint32_t align, uint32_t size);
// Drops an owned reference once every registered thread has passed a
// quiescent state: for a value displaced from a field that other threads
// read without a count (an object's class), which they may still be using
// in the instruction they are running. Immortal objects and null are
// ignored.
void release_when_quiescent(ObjectHeader* obj);
// Frees the queued blocks every registered thread has passed, in queue
// order; returns at once when another thread is processing.
void process_deferred_frees();
// True when a block was queued since this thread's last report, or when
// the thread is not registered (its report registers it).
bool deferred_free_report_pending();
// Publishes this thread's quiescent state (the current write sequence), then
// processes. Called at safe points and by a thread that holds no uncounted
// pointers.
void report_quiescent_state();
// For threads that run native code without an interpreter (tools, tests):
// gives the calling thread a thread state of no interpreter, attached, so
// it takes part in deferred freeing; unregistering drops it. Both do
// nothing for a thread that runs with an interpreter's thread state.
// (Defined with the thread states.)
void quiescent_register_thread();
void quiescent_unregister_thread();
// A blocking call or lock wait: thread_detach of the calling thread's
// state when it is attached (nested calls count; only the outermost pair
// detaches and attaches again), so a stop of the world and deferred
// freeing never wait for a sleeping thread. Attaching again waits while the
// world is stopped. (Defined with the thread states.)
void quiescent_detach();
void quiescent_attach();
// Number of queued blocks, and of blocks ever deferred.
size_t deferred_free_pending();
uint64_t deferred_free_total();

// Frees an object block from alloc_raw: blocks that fit the size-class
// pages go back to them, larger ones to operator delete (used by dealloc and
// the deferred list).
void free_block(void* block, uint32_t align, uint32_t size);
// A block of `size` bytes (8-byte aligned) routed as object blocks are: the
// size-class pages when it fits them, else operator new; null when no
// memory is left. Given back with free_block(block, 8, size).
void* alloc_block_nothrow(uint32_t size) noexcept;

}  // namespace dz
