// Allocation, collector registration, the deallocation sequence, free lists
// and deferred freeing.
#include "runtime/object/alloc.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "runtime/object/slab.h"
#include "runtime/support/heap_pages.h"
#include "runtime/support/memory_reserve.h"
#include "runtime/types/type.h"

namespace dz {

// ---- counting slow paths ------------------------------------------------------------

void incref_slow(ObjectHeader* obj, uint32_t old) {
    if (old & refbits::kPoison) std::abort();
    if ((old & refbits::kCountMask) == refbits::kCountMask) {
        // A count about to pass its maximum: the object becomes immortal
        // instead of ending the process. The add that got us here carried
        // into bit 28; rewrite the whole word.
        uint32_t cur = obj->refcount.load(std::memory_order_relaxed);
        while (!obj->refcount.compare_exchange_weak(cur, (cur & 0xE0000000u) | 0x17FFFFFFu,
                                                    std::memory_order_seq_cst)) {
        }
        return;
    }
    // The old count was 0. A stack-borrowed namespace value taken up from a
    // borrowed entry: the one reference is right (rescue_stack_borrowed sees
    // it). Otherwise the object was being dropped and is taken up again.
    if (obj->gc_flags.load(std::memory_order_relaxed) & kGcStackBorrowed) return;
    obj->refcount.fetch_add(1, std::memory_order_relaxed);
}

bool try_incref(ObjectHeader* obj) {
    uint32_t old = obj->refcount.load(std::memory_order_relaxed);
    for (;;) {
        if (old & refbits::kImmortal) return true;
        if (old & refbits::kPoison) return false;
        uint32_t count = old & refbits::kCountMask;
        if (count == 0) return false;
        if (count == refbits::kCountMask) {
            make_immortal(obj);
            return true;
        }
        if (obj->refcount.compare_exchange_weak(old, old + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed))
            return true;
    }
}

ObjectHeader* make_immortal(ObjectHeader* obj) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    uint32_t old = obj->refcount.load(std::memory_order_relaxed);
    while (!(old & refbits::kImmortal)) {
        if (obj->refcount.compare_exchange_weak(old, (old & 0xE0000000u) | 0x17FFFFFFu,
                                                std::memory_order_seq_cst))
            break;
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return obj;
}

void mark_deferred_free(ObjectHeader* obj) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!(obj->refcount.load(std::memory_order_relaxed) & refbits::kImmortal))
        obj->refcount.fetch_or(refbits::kDeferredFree, std::memory_order_relaxed);
}

void dealloc_object(ObjectHeader* obj) {
    if (__builtin_expect(obj->gc_flags.load(std::memory_order_relaxed) & kGcStackBorrowed, 0) &&
        rescue_stack_borrowed(obj))
        return;
    obj->vtable->drop_dealloc(obj);
}

void drop_object_vec(std::vector<ObjectHeader*>& v) {
    // Take the vector's contents first: releasing may add to another vector
    // but never to this one.
    std::vector<ObjectHeader*> items;
    items.swap(v);
    for (ObjectHeader* p : items)
        if (p) decref(p);
}

// ---- layout -----------------------------------------------------------------------------

static inline uint32_t round_up(uint32_t n, uint32_t a) { return (n + a - 1) & ~(a - 1); }

// Prefix access with a known layout (the class may already be gone).
static inline InstanceExtra* instance_extra_at(ObjectHeader* obj, const BlockLayout& l) {
    return instance_extra_at(obj, l.has_weak);
}

// Inlined into alloc_raw, which runs it for every object made.
[[gnu::always_inline]] static inline BlockLayout layout_of(ObjectHeader* cls, const ObjectVTable* vt) {
    PyType* t = type_payload(cls);
    uint64_t flags = t->flags();
    BlockLayout l{};
    l.has_slots = t->slots.member_count != 0;
    l.has_extra = (flags & tpflags::HAS_DICT) || l.has_slots;
    l.has_weak = (flags & tpflags::HAS_WEAKREF) != 0;
    // Links for every object the collector may be asked to track: one with
    // references it can report or clear (its payload's, its prefix's or its
    // heap class). An object with a prefix always has them, so the prefixes sit
    // at fixed distances from the header.
    l.has_links = vt->traverse || vt->clear || l.has_extra || l.has_weak || t->is_heap();
    uint32_t payload_align = vt->payload_align < 8 ? 8 : vt->payload_align;
    l.align = payload_align;
    l.prefix = block_prefix_bytes(l.has_slots, l.has_extra, l.has_weak, l.has_links);
    l.size = round_up(l.prefix + sizeof(ObjectHeader) + vt->payload_size, l.align);
    return l;
}

BlockLayout block_layout(ObjectHeader* cls, const ObjectVTable* vt) { return layout_of(cls, vt); }

InstanceExtra* instance_extra(ObjectHeader* obj) {
    PyType* t = type_of(obj);
    uint64_t flags = t->flags();
    if (!((flags & tpflags::HAS_DICT) || t->slots.member_count != 0)) return nullptr;
    return instance_extra_at(obj, (flags & tpflags::HAS_WEAKREF) != 0);
}

WeakListHead* weak_list_head(ObjectHeader* obj) {
    if (!type_of(obj)->has_flag(tpflags::HAS_WEAKREF)) return nullptr;
    return weak_list_head_at(obj);
}

// Object blocks on the size-class pages (off: every object block from
// operator new, as a fallback while a fault in the pages is looked into).
// Under AddressSanitizer they are off: the pages are mapped memory that the
// sanitizer neither poisons nor scans, so a freed or overrun object block
// would go unnoticed, and the leak checker, which does not look inside the
// pages for pointers, would report every buffer an object owns (a str's
// text, a tuple's items) as leaked.
#if defined(__SANITIZE_ADDRESS__)
#define DZ_OBJECT_BLOCKS_FROM_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DZ_OBJECT_BLOCKS_FROM_NEW 1
#endif
#endif
#ifdef DZ_OBJECT_BLOCKS_FROM_NEW
constexpr bool kObjectBlocksOnPages = false;
#else
constexpr bool kObjectBlocksOnPages = true;
#endif
static inline bool on_pages(uint32_t size, uint32_t align) {
    return kObjectBlocksOnPages && slab_fits(size, align);
}

void free_block(void* block, uint32_t align, uint32_t size) {
    if (on_pages(size, align))
        slab_release(block);
    else
        ::operator delete(block, std::align_val_t(align));
}

void* alloc_block_nothrow(uint32_t size) noexcept {
    return on_pages(size, 8) ? slab_allocate(size) : ::operator new(size, std::align_val_t(8), std::nothrow);
}

// With kObjectBlocksOnPages, blocks of up to kSlabMaxBlock bytes come from
// the size-class pages (no malloc size word or rounding, given back to the
// system when their pages empty); others from operator new. free_block
// routes by the same test. Both take the memory reserve's path; a block
// that cannot be had with the reserve given back is std::bad_alloc
// (throw_out_of_memory), MemoryError at the nearest call boundary.
static inline char* object_block(uint32_t size, uint32_t align) {
    note_object_allocation();
    void* block = on_pages(size, align) ? slab_allocate(size) : ::operator new(size, std::align_val_t(align), std::nothrow);
    if (!block) [[unlikely]]
        throw_out_of_memory();
    return static_cast<char*>(block);
}

// The header of a new object: one count, no collector state, `cls` owned.
static inline ObjectHeader* init_header(char* p, const ObjectVTable* vt, ObjectHeader* cls, uint8_t generation) {
    auto* h = reinterpret_cast<ObjectHeader*>(p);
    h->refcount.store(1, std::memory_order_relaxed);
    h->vtable = vt;
    h->gc_flags.store(0, std::memory_order_relaxed);
    h->gc_generation = generation;
    h->gc_stamp = 0;
    h->cls.store(cls, std::memory_order_relaxed);
    return h;
}

ObjectHeader* alloc_raw(const ObjectVTable* vt, OwnedRef cls, OwnedRef dict) {
    BlockLayout l = layout_of(cls.get(), vt);
    char* block = object_block(l.size, l.align);
    char* p = block + l.prefix;
    if (l.has_extra) {
        PyType* t = type_payload(cls.get());
        auto* extra = new (instance_extra_at(reinterpret_cast<ObjectHeader*>(p), l.has_weak)) InstanceExtra();
        extra->has_dict = t->has_flag(tpflags::HAS_DICT) ? 1 : 0;
        extra->inline_attrs = t->has_flag(tpflags::INLINE_VALUES) ? 1 : 0;
        if (extra->has_dict) extra->dict_ref = dict.release();
        if (l.has_slots) {
            extra->has_slots = 1;
            SlotCells* sc = new (slot_cells(extra)) SlotCells();
            sc->count = t->slots.member_count;
            sc->cells = new SlotCell[sc->count]();
        }
    }
    if (l.has_weak) new (weak_list_head_at(reinterpret_cast<ObjectHeader*>(p))) WeakListHead();
    if (l.has_links) {
        GcLinks* links = gc_links(reinterpret_cast<ObjectHeader*>(p));
        links->prev = links->next = nullptr;
        links->scratch = 0;
        links->young = 0;
    }
    // `dict` (when not stored) is released on return.
    return init_header(p, vt, cls.release(), l.has_links ? kGcUntracked : kGcNoLinks);
}

ObjectHeader* alloc_prefixless(const ObjectVTable* vt, ObjectHeader* cls, uint32_t size, uint32_t align) {
    return init_header(object_block(size, align), vt, OwnedRef::borrow(cls).release(), kGcNoLinks);
}

const ObjectVTable PyNoPayload::vtable = {
    &detail::generic_drop_dealloc, &detail::default_debug, make_type_id("PyNoPayload"),
    nullptr, nullptr, nullptr, 0, 8, "PyNoPayload"};

OwnedRef alloc_plain_instance(OwnedRef cls, OwnedRef dict) {
    return OwnedRef::adopt(alloc_raw(&PyNoPayload::vtable, std::move(cls), std::move(dict)));
}

void detail::default_debug(ObjectHeader* obj, std::string& out) {
    out += "[PyObject ";
    out += obj->vtable->record_name ? obj->vtable->record_name : "?";
    out += "]";
}

// ---- the pending-work byte ---------------------------------------------------------------
// (The collector's generation lists, gc_track and gc_untrack are in
// runtime/gc/generations.cpp.)

std::atomic<uint8_t> pending_work_flags{0};

// ---- hooks ---------------------------------------------------------------------------------

namespace {
std::atomic<CallDelHook> g_call_del_hook{nullptr};
std::atomic<ClearWeakrefsHook> g_clear_weakrefs_hook{nullptr};
}  // namespace
void set_call_del_hook(CallDelHook hook) { g_call_del_hook.store(hook); }
void set_clear_weakrefs_hook(ClearWeakrefsHook hook) { g_clear_weakrefs_hook.store(hook); }

// ---- free lists ----------------------------------------------------------------------------

namespace {
constexpr int kMaxFreeLists = 16;
FreeListClass g_free_classes[kMaxFreeLists];
std::atomic<int> g_free_class_count{0};
RawMutex g_free_register_lock;

void destroy_parked(ObjectHeader* obj);
// What a record of the deferred list holds: an object's block (free_block),
// a block from operator new, or an owned reference to drop.
enum class DeferredKind : uint8_t { ObjectBlock, RawBlock, Reference };
// Queues a record for when readers are done (defined with the deferred list).
void defer_until_quiescent(void* block, uint32_t align, uint32_t size, DeferredKind kind);

// The thread's parked objects: plain thread-locals (no initialisation guard
// on the allocation path); the item arrays are made on the first park and
// freed, with what they hold, by the cleanup record at thread exit.
struct FreeListSlots {
    ObjectHeader** items;
    uint32_t size;
};
thread_local FreeListSlots t_free_slots[kMaxFreeLists];
thread_local bool t_free_lists_dead = false;
struct FreeListCleanup {
    bool armed = false;
    ~FreeListCleanup() {
        t_free_lists_dead = true;
        for (FreeListSlots& s : t_free_slots) {
            for (uint32_t i = 0; i < s.size; ++i) destroy_parked(s.items[i]);
            std::free(s.items);
            s.items = nullptr;
            s.size = 0;
        }
    }
};
thread_local FreeListCleanup t_free_cleanup;

// Parks obj on free list idx of this thread; false when the list is full
// or the thread is ending.
bool free_list_park(int idx, ObjectHeader* obj) {
    if (t_free_lists_dead) return false;
    FreeListSlots& s = t_free_slots[idx];
    uint32_t limit = g_free_classes[idx].limit;
    if (!s.items) {
        if (limit == 0) return false;
        s.items = static_cast<ObjectHeader**>(std::malloc(sizeof(ObjectHeader*) * limit));
        if (!s.items) return false;
        t_free_cleanup.armed = true;  // registers the exit clean-up
    }
    if (s.size >= limit) return false;
    s.items[s.size++] = obj;
    return true;
}
}  // namespace

bool free_list_park_object(int idx, ObjectHeader* obj) { return free_list_park(idx, obj); }

// Inlined into the deallocation sequence.
[[gnu::always_inline]] static inline int free_list_lookup(ObjectHeader* cls) {
    // The class records its own slot: one load, whatever its address (a
    // filter keyed on addresses sent every release of a colliding class
    // through a walk of the table).
    return type_payload(cls)->free_list_slot.load(std::memory_order_acquire);
}

int free_list_index(ObjectHeader* cls) { return free_list_lookup(cls); }

int register_free_list(ObjectHeader* cls, uint32_t limit) {
    MutexGuard guard(g_free_register_lock);
    int n = g_free_class_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        if (g_free_classes[i].cls == cls) return i;
    if (n == kMaxFreeLists) fatal_fault("too many free lists");
    g_free_classes[n] = {cls, limit};
    type_payload(cls)->free_list_slot.store(static_cast<int8_t>(n), std::memory_order_release);
    g_free_class_count.store(n + 1, std::memory_order_release);
    return n;
}

ObjectHeader* free_list_pop(int index) {
    if (index < 0) return nullptr;
    FreeListSlots& s = t_free_slots[index];
    if (s.size == 0) return nullptr;
    return s.items[--s.size];
}

// ---- deallocation nesting ---------------------------------------------------------------------

namespace {
// Spare vectors for the children a clear entry moves out, reused so that
// dropping a container allocates nothing. Nested drops each take their own;
// a vector that grew large is freed rather than kept.
constexpr uint32_t kSpareChildVecs = 8;
constexpr size_t kSpareChildVecMaxCapacity = 256;
thread_local bool t_child_vecs_alive = true;
struct SpareChildVecs {
    std::vector<ObjectHeader*> vecs[kSpareChildVecs];
    uint32_t count = 0;
    ~SpareChildVecs() { t_child_vecs_alive = false; }
};
thread_local SpareChildVecs t_child_vecs;

std::vector<ObjectHeader*> take_child_vec() {
    if (t_child_vecs_alive && t_child_vecs.count != 0)
        return std::move(t_child_vecs.vecs[--t_child_vecs.count]);
    return {};
}

void return_child_vec(std::vector<ObjectHeader*>&& v) {
    if (!t_child_vecs_alive || t_child_vecs.count == kSpareChildVecs ||
        v.capacity() > kSpareChildVecMaxCapacity)
        return;
    v.clear();
    t_child_vecs.vecs[t_child_vecs.count++] = std::move(v);
}

constexpr uint32_t kMaxDeallocNesting = 50;
// The nesting record. What every deallocation reads, the depth and whether
// anything is queued, are plain thread-locals (no initialisation guard on
// that path); the queue is touched only past the bound and by the drain.
thread_local uint32_t t_nesting_depth = 0;
thread_local bool t_nesting_queued = false;
struct NestingQueue {
    // Set while run_nesting_queue drains: a deallocation that ends at depth
    // 0 inside the drain leaves the rest to the running loop instead of
    // starting a nested one (which recursed once per queued object).
    bool draining = false;
    std::vector<ObjectHeader*> items;
};
thread_local NestingQueue t_nesting;

bool nesting_queue_push(ObjectHeader* obj) {
    try {
        t_nesting.items.push_back(obj);
        t_nesting_queued = true;
        return false;
    } catch (const std::bad_alloc&) {
        // No memory to queue it: it runs now, one level deeper.
        ++t_nesting_depth;
        return true;
    }
}

void run_nesting_queue() {
    if (t_nesting.draining) return;
    t_nesting.draining = true;
    while (!t_nesting.items.empty()) {
        ObjectHeader* o = t_nesting.items.back();
        t_nesting.items.pop_back();
        o->vtable->drop_dealloc(o);
    }
    t_nesting_queued = false;
    t_nesting.draining = false;
}

// Moves the instance dict (when the prefix holds one) and every __slots__
// value out into `out`, each under its own lock.
void take_extra_references(InstanceExtra* extra, std::vector<ObjectHeader*>& out) {
    if (extra->has_dict == 1) {
        ObjectHeader* d;
        {
            WriteGuard g(extra->dict_lock);
            d = extra->dict_ref;
            extra->dict_ref = nullptr;
        }
        if (d) out.push_back(d);
    }
    SlotCells* sc = slot_cells(extra);
    for (uint32_t i = 0; sc && i < sc->count; ++i) {
        ObjectHeader* v;
        {
            MutexGuard g(sc->cells[i].lock);
            v = sc->cells[i].value;
            sc->cells[i].value = nullptr;
        }
        if (v) out.push_back(v);
    }
}

// Frees the block of an object whose payload has already been destroyed.
void free_object_memory(ObjectHeader* obj, const BlockLayout& l, bool deferred) {
    char* block = reinterpret_cast<char*>(obj) - l.prefix;
    if (deferred)
        defer_until_quiescent(block, l.align, l.size, DeferredKind::ObjectBlock);
    else
        free_block(block, l.align, l.size);
}

void drop_object_prefix(InstanceExtra* extra) {
    if (extra->has_dict && extra->dict_ref) {
        ObjectHeader* d = extra->dict_ref;
        extra->dict_ref = nullptr;
        decref(d);
    }
    if (SlotCells* sc = slot_cells(extra)) {
        for (uint32_t i = 0; i < sc->count; ++i) {
            ObjectHeader* v = sc->cells[i].value;
            sc->cells[i].value = nullptr;
            if (v) decref(v);
        }
        delete[] sc->cells;
        sc->~SlotCells();
    }
    extra->~InstanceExtra();
}

void destroy_parked(ObjectHeader* obj) {
    ObjectHeader* cls = obj->type_obj();
    BlockLayout l = block_layout(cls, obj->vtable);
    if (obj->vtable->destroy_payload) obj->vtable->destroy_payload(obj);
    ObjectHeader* c = obj->cls.exchange(nullptr);
    if (l.has_extra) drop_object_prefix(instance_extra_at(obj, l));
    if (c) decref(c);
    free_object_memory(obj, l, false);
}

// Inlined into the deallocation sequence: one counter test each way.
[[gnu::always_inline]] inline bool nesting_enter(ObjectHeader* obj) {
    if (__builtin_expect(t_nesting_depth < kMaxDeallocNesting, 1)) {
        ++t_nesting_depth;
        return true;
    }
    return nesting_queue_push(obj);
}

[[gnu::always_inline]] inline void nesting_leave() {
    if (--t_nesting_depth != 0 || !t_nesting_queued) return;
    run_nesting_queue();
}
}  // namespace

bool dealloc_nesting_enter(ObjectHeader* obj) { return nesting_enter(obj); }
void dealloc_nesting_leave() { nesting_leave(); }

void register_thread_exit_records() {
    // Touching each one registers its destructor.
    t_free_cleanup.armed = true;
    (void)t_child_vecs.count;
    (void)t_nesting.draining;
}

bool run_finalizer_once(ObjectHeader* obj) {
    PyType* t = type_of(obj);
    if (!slot_get(t->slots.tp_del)) return false;
    if (obj->gc_flags.load(std::memory_order_relaxed) & kGcFinalized) return false;
    DelNeededFunc needed = slot_get(t->slots.tp_del_needed);
    if (needed && !needed(obj)) return false;
    obj->gc_flags.fetch_or(kGcFinalized, std::memory_order_relaxed);
    CallDelHook hook = g_call_del_hook.load(std::memory_order_acquire);
    return hook && hook(obj);
}

void take_instance_references(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    if (InstanceExtra* extra = instance_extra(obj)) take_extra_references(extra, out);
}

bool reserve_children(std::vector<ObjectHeader*>& out, size_t more) noexcept {
    if (out.capacity() - out.size() >= more) return true;
    // The caller releases the references itself when there is no room: a
    // dropped container never spends the memory reserve on its scratch vector.
    AllocationWithFallback optional;
    try {
        out.reserve(out.size() + more);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

uint32_t dealloc_defer_begin() {
    uint32_t before = t_nesting_depth;
    t_nesting_depth += kMaxDeallocNesting;
    return before;
}

void dealloc_defer_end(uint32_t before) {
    t_nesting_depth -= kMaxDeallocNesting;
    if (t_nesting_depth != before) fatal_fault("dealloc_defer_end: unbalanced");
    if (before == 0 && t_nesting_queued) run_nesting_queue();
}

void detail::generic_drop_dealloc(ObjectHeader* obj) {
    ObjectHeader* cls = obj->type_obj();
    PyType* t = type_payload(cls);

    // 0. An object made without collector links (int, float, str, bytes and
    // the like): no prefix, never tracked, no clear entry, and a builtin class
    // without weak references. Unless its class has a finaliser or the object
    // was published to lock-free readers, it is parked on its class's free
    // list or freed at once, its block size from the payload record alone.
    if (obj->gc_generation == kGcNoLinks &&
        !(obj->refcount.load(std::memory_order_relaxed) & refbits::kDeferredFree) &&
        !slot_get(t->slots.tp_del)) {
        int idx = free_list_lookup(cls);
        if (idx >= 0 && free_list_park(idx, obj)) return;
        const ObjectVTable* vt = obj->vtable;
        if (vt->destroy_payload) vt->destroy_payload(obj);
        obj->cls.store(nullptr, std::memory_order_relaxed);
        uint32_t align = vt->payload_align < 8 ? 8 : vt->payload_align;
        free_block(obj, align, round_up(sizeof(ObjectHeader) + vt->payload_size, align));
        decref(cls);
        return;
    }

    // 1. Nesting. Everything past this point may release other objects, in
    // the finaliser (a generator's closes its frame, a __del__ runs Python
    // code) or through its children, so every such run counts, tracked or
    // not, and the finaliser runs inside the count: a chain of objects each
    // holding the next is released 50 levels at a time, never one native
    // call deeper per link. A queued object starts again here later.
    if (!nesting_enter(obj)) return;
    // 2. Finaliser, at most once.
    if (run_finalizer_once(obj)) {  // resurrected
        nesting_leave();
        return;
    }
    // 3. Weak references.
    if (t->has_flag(tpflags::HAS_WEAKREF)) {
        WeakListHead* head = weak_list_head(obj);
        // Read without the stripe lock: a weak reference dying on another
        // thread may be unlinking itself, and empties first_ref (with
        // release) only as its last access to this object.
        if (std::atomic_ref<ObjectHeader*>(head->first_ref).load(std::memory_order_acquire) ||
            std::atomic_ref<ObjectHeader*>(head->basic_ref).load(std::memory_order_relaxed)) {
            if (ClearWeakrefsHook hook = g_clear_weakrefs_hook.load(std::memory_order_acquire))
                hook(head, obj);
            head->first_ref = head->basic_ref = nullptr;
        }
    }
    // 4. Collector.
    if (gc_is_tracked(obj)) gc_untrack(obj);
    // 5. Children.
    if (obj->vtable->clear) {
        std::vector<ObjectHeader*> children = take_child_vec();
        try {
            obj->vtable->clear(obj, children);
        } catch (const std::bad_alloc&) {
            // No memory to move every child out: those moved are released,
            // the rest stay with the payload (its destructor releases them
            // or, at worst, they are never freed).
        }
        // Releasing a child may drop it, which takes another spare vector,
        // never this one.
        for (ObjectHeader* p : children)
            if (p) decref(p);
        return_child_vec(std::move(children));
    }
    bool deferred = obj->refcount.load(std::memory_order_relaxed) & refbits::kDeferredFree;
    // 6. Free list of the exact builtin class.
    if (!deferred && !t->is_heap()) {
        int idx = free_list_lookup(cls);
        bool emptied = true;
        if (idx >= 0) {
            if (InstanceExtra* extra = instance_extra(obj)) {
                // Without room to move them out (memory exhausted) the rest
                // stay for step 7, which releases them in place.
                std::vector<ObjectHeader*> refs = take_child_vec();
                try {
                    take_extra_references(extra, refs);
                } catch (const std::bad_alloc&) {
                    emptied = false;
                }
                for (ObjectHeader* p : refs) decref(p);
                return_child_vec(std::move(refs));
            }
            if (emptied && free_list_park(idx, obj)) {
                nesting_leave();
                return;
            }
        }
    }
    // 7. Payload (ends with the class reference), then the prefix.
    BlockLayout l = block_layout(cls, obj->vtable);
    if (obj->vtable->destroy_payload) obj->vtable->destroy_payload(obj);
    // No other thread holds a counted reference any more: plain accesses,
    // not a locked exchange (a full barrier on every deallocation).
    ObjectHeader* c = obj->cls.load(std::memory_order_relaxed);
    obj->cls.store(nullptr, std::memory_order_relaxed);
    if (l.has_extra) drop_object_prefix(instance_extra_at(obj, l));
    // 8. Memory.
    free_object_memory(obj, l, deferred);
    if (c) decref(c);
    // 9.
    nesting_leave();
}

// ---- deferred freeing ---------------------------------------------------------------------------
//
// Sequence protocol. The write sequence starts at 1 and every deferral adds
// 2, so it stays odd and 0 can mean "offline". A deferred block's goal is the
// sequence its deferral produced. Each registered thread publishes the
// sequence it observed: at registration, at every safe-point report and at
// every attach; while detached it publishes 0 and never delays freeing. A
// queued block is freed once every registered thread that is not offline has
// observed its goal; the reclaimed-up-to sequence remembers the smallest
// observation found, so entries below it need no walk of the registry.

namespace {
struct DeferredBlock {
    uint32_t align, size;
    DeferredKind kind;
    uint64_t goal;
    void* block;
};
struct DeferredFreeList {
    std::atomic<uint64_t> write_sequence{1};
    std::atomic<uint64_t> reclaimed_up_to{1};
    // The records of the registered threads (each removed by its owner
    // before it dies).
    std::mutex registry_lock;
    std::vector<DeferredFreeRecord*> registry;
    // Lock order: blocks, then registry.
    std::mutex blocks_lock;
    std::vector<DeferredBlock> blocks;
    std::atomic<uint8_t> blocks_waiting{0};
};
DeferredFreeList& deferred_list() {
    static DeferredFreeList* s = new DeferredFreeList();  // never destroyed
    return *s;
}

// The record the calling thread reports through: its current thread
// state's, set by the thread-state layer (null: none).
thread_local DeferredFreeRecord* t_deferred_record = nullptr;

// The smallest sequence every registered thread that is not offline has
// observed, starting from the write sequence.
uint64_t smallest_observed(DeferredFreeList& s) {
    uint64_t m = s.write_sequence.load(std::memory_order_seq_cst);
    std::lock_guard<std::mutex> g(s.registry_lock);
    for (DeferredFreeRecord* r : s.registry) {
        uint64_t o = r->observed.load(std::memory_order_seq_cst);
        if (o != 0 && o < m) m = o;
    }
    return m;
}
}  // namespace

void deferred_free_register(DeferredFreeRecord* record) {
    DeferredFreeList& s = deferred_list();
    std::lock_guard<std::mutex> g(s.registry_lock);
    record->observed.store(s.write_sequence.load(std::memory_order_seq_cst), std::memory_order_seq_cst);
    s.registry.push_back(record);
}

void deferred_free_unregister(DeferredFreeRecord* record) {
    DeferredFreeList& s = deferred_list();
    std::lock_guard<std::mutex> g(s.registry_lock);
    std::erase(s.registry, record);
}

void set_thread_deferred_record(DeferredFreeRecord* record) { t_deferred_record = record; }

void deferred_free_after_fork() {
    slab_after_fork();
    DeferredFreeList& s = deferred_list();
    new (&s.registry_lock) std::mutex();
    new (&s.blocks_lock) std::mutex();
    // Only the calling thread survives: the records of the others would hold
    // back every later release.
    DeferredFreeRecord* keep = t_deferred_record;
    std::erase_if(s.registry, [&](DeferredFreeRecord* r) { return r != keep; });
}

uint64_t deferred_free_sequence() { return deferred_list().write_sequence.load(std::memory_order_seq_cst); }

namespace {
void defer_until_quiescent(void* block, uint32_t align, uint32_t size, DeferredKind kind) {
    DeferredFreeList& s = deferred_list();
    uint64_t goal = s.write_sequence.fetch_add(2, std::memory_order_seq_cst) + 2;
    {
        std::lock_guard<std::mutex> g(s.blocks_lock);
        // Without room to queue it (memory exhausted) the block is never
        // freed: a deallocation does not fail, and readers may still see it.
        try {
            s.blocks.push_back({align, size, kind, goal, block});
        } catch (const std::bad_alloc&) {
            return;
        } catch (const std::length_error&) {
            return;
        }
        s.blocks_waiting.store(1, std::memory_order_relaxed);
        pending_work_flags.fetch_or(pending::kDeferredFrees, std::memory_order_seq_cst);
    }
    std::lock_guard<std::mutex> g(s.registry_lock);
    for (DeferredFreeRecord* r : s.registry) r->report_wanted.store(1, std::memory_order_relaxed);
}
}  // namespace

void defer_free_until_quiescent(void* block, uint32_t align, uint32_t size) {
    defer_until_quiescent(block, align, size, DeferredKind::RawBlock);
}

void release_when_quiescent(ObjectHeader* obj) {
    if (!obj) return;
    if (is_immortal(obj)) return;
    defer_until_quiescent(obj, 0, 0, DeferredKind::Reference);
}

bool deferred_free_report_pending() {
    DeferredFreeRecord* r = t_deferred_record;
    return !r || r->report_wanted.load(std::memory_order_relaxed);
}

void report_quiescent_state() {
    // A thread that reaches a safe point without a thread state (one that
    // entered an interpreter by another road) gets one there: it holds no
    // uncounted pointers at that moment.
    if (!t_deferred_record) quiescent_register_thread();
    if (DeferredFreeRecord* r = t_deferred_record) {
        r->report_wanted.store(0, std::memory_order_relaxed);
        r->observed.store(deferred_list().write_sequence.load(std::memory_order_seq_cst),
                          std::memory_order_seq_cst);
    }
    process_deferred_frees();
}

void process_deferred_frees() {
    DeferredFreeList& s = deferred_list();
    std::unique_lock<std::mutex> lk(s.blocks_lock, std::try_to_lock);
    if (!lk.owns_lock()) return;
    size_t ready = 0;
    while (ready < s.blocks.size()) {
        uint64_t goal = s.blocks[ready].goal;
        if (s.reclaimed_up_to.load(std::memory_order_seq_cst) < goal) {
            uint64_t m = smallest_observed(s);
            uint64_t cur = s.reclaimed_up_to.load(std::memory_order_seq_cst);
            while (cur < m && !s.reclaimed_up_to.compare_exchange_weak(cur, m, std::memory_order_seq_cst)) {
            }
            if (m < goal) break;
        }
        ++ready;
    }
    // References are dropped once the list's lock is released: a drop may
    // deallocate (and defer) more, or run a finaliser.
    std::vector<ObjectHeader*> drops;
    for (size_t i = 0; i < ready; ++i) {
        const DeferredBlock& b = s.blocks[i];
        switch (b.kind) {
            case DeferredKind::ObjectBlock: free_block(b.block, b.align, b.size); break;
            case DeferredKind::RawBlock: ::operator delete(b.block, std::align_val_t(b.align)); break;
            case DeferredKind::Reference: drops.push_back(static_cast<ObjectHeader*>(b.block)); break;
        }
    }
    s.blocks.erase(s.blocks.begin(), s.blocks.begin() + static_cast<std::ptrdiff_t>(ready));
    if (s.blocks.empty()) {
        s.blocks_waiting.store(0, std::memory_order_relaxed);
        pending_work_flags.fetch_and(static_cast<uint8_t>(~pending::kDeferredFrees), std::memory_order_seq_cst);
    }
    lk.unlock();
    for (ObjectHeader* o : drops) decref(o);
}

size_t deferred_free_pending() {
    DeferredFreeList& s = deferred_list();
    std::lock_guard<std::mutex> g(s.blocks_lock);
    return s.blocks.size();
}

uint64_t deferred_free_total() { return (deferred_list().write_sequence.load(std::memory_order_relaxed) - 1) / 2; }

}  // namespace dz
