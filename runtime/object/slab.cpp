// Size-class pages for small object blocks (see slab.h).
//
// Page states, from its owner's side: the current page of its class (blocks
// are taken from it), on the class's list of pages with room, or on the
// class's list of full pages. Other threads touch a page only through its
// remote list, pushing a block they free, and through the owner heap's
// remote counter, raised when they push onto an empty remote list: the
// owner then looks at its full pages for blocks to take back.
//
// A page's block count `used` includes blocks on the remote list until the
// owner takes them over, so a page whose count reaches 0 has no block in
// any other thread's hands and can go back to the page pool.
//
// Pages are cut from 1 MiB chunks (never given back); free pages are
// kept in a process-wide pool (under a lock, off the allocation path) and
// reused by any thread.
#include "runtime/object/slab.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "runtime/support/memory_reserve.h"

namespace dz {

namespace {

constexpr uint32_t kGranule = 8;
constexpr uint32_t kClasses = kSlabMaxBlock / kGranule;
constexpr size_t kChunkSize = size_t(1) << 20;

struct FreeBlock {
    FreeBlock* next;
};

struct Heap;

enum : uint8_t { kInCurrent, kInRoom, kInFull };

struct Page {
    Heap* owner;                            // fixed while the page is in use
    std::atomic<FreeBlock*> remote{nullptr};  // pushed by other threads
    FreeBlock* local = nullptr;             // owner only, from here on
    char* bump = nullptr;                   // next block never handed out
    char* end = nullptr;
    uint32_t used = 0;
    uint32_t block_size = 0;
    Page* prev = nullptr;
    Page* next = nullptr;
    uint8_t cls = 0;
    uint8_t where = kInCurrent;
};
constexpr uint32_t kPageStart = (sizeof(Page) + kGranule - 1) & ~(kGranule - 1);

struct PageList {
    Page* head = nullptr;
    void push(Page* p, uint8_t where) {
        p->where = where;
        p->prev = nullptr;
        p->next = head;
        if (head) head->prev = p;
        head = p;
    }
    void remove(Page* p) {
        if (p->prev)
            p->prev->next = p->next;
        else
            head = p->next;
        if (p->next) p->next->prev = p->prev;
        p->prev = p->next = nullptr;
    }
};

struct Heap {
    Page* current[kClasses] = {};
    PageList room[kClasses];
    PageList full[kClasses];
    // Raised by a thread that pushes onto an empty remote list of one of
    // this heap's pages.
    std::atomic<uint32_t> remote_pending{0};
    Heap* pool_next = nullptr;
};

// Heaps of ended threads and free pages, shared by all threads.
struct Pool {
    std::mutex lock;
    Heap* heaps = nullptr;
    FreeBlock* pages = nullptr;  // free pages, linked through their first word
    char* carve = nullptr;  // the part of the newest chunk not cut into pages yet
    char* carve_end = nullptr;
    std::atomic<size_t> pages_in_use{0};
};
Pool& pool() {
    static Pool* p = new Pool();  // never destroyed: threads may free at exit
    return *p;
}

thread_local Heap* t_heap = nullptr;
// Set once the thread's heap went back to the pool; allocations after that
// (from later thread-exit clean-ups) take a heap that is never given back.
thread_local bool t_heap_released = false;
struct HeapRelease {
    bool armed = false;
    ~HeapRelease() {
        Heap* h = t_heap;
        t_heap = nullptr;
        t_heap_released = true;
        if (!h) return;
        Pool& s = pool();
        std::lock_guard<std::mutex> g(s.lock);
        h->pool_next = s.heaps;
        s.heaps = h;
    }
};
thread_local HeapRelease t_heap_release;

[[gnu::noinline]] Heap* acquire_heap() {
    Pool& s = pool();
    Heap* h = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        h = s.heaps;
        if (h) s.heaps = h->pool_next;
    }
    if (!h) {
        h = new (std::nothrow) Heap();
        if (!h) return nullptr;
    }
    h->pool_next = nullptr;
    t_heap = h;
    if (!t_heap_released) t_heap_release.armed = true;
    return h;
}

// A free page from the pool, mapping a new chunk when it has none.
void* take_page_memory() {
    Pool& s = pool();
    std::lock_guard<std::mutex> g(s.lock);
    void* page;
    if (FreeBlock* f = s.pages) {
        s.pages = f->next;
        page = f;
    } else {
        if (s.carve == s.carve_end) {
            // Pages are cut from a chunk as needed, so untouched ones cost no
            // memory. When no chunk fits, a single page is asked for through
            // the memory reserve, as every other small block of the core
            // (a chunk is larger than what one reserve block gives back).
            char* m = static_cast<char*>(std::aligned_alloc(kSlabPageSize, kChunkSize));
            size_t got = kChunkSize;
            if (!m) {
                m = static_cast<char*>(reserve_aligned_alloc(kSlabPageSize, kSlabPageSize));
                if (!m) return nullptr;
                got = kSlabPageSize;
            }
            s.carve = m;
            s.carve_end = m + got;
        }
        page = s.carve;
        s.carve += kSlabPageSize;
    }
    s.pages_in_use.fetch_add(1, std::memory_order_relaxed);
    return page;
}

void free_page(Page* p) {
    p->~Page();
    Pool& s = pool();
    auto* f = reinterpret_cast<FreeBlock*>(p);
    std::lock_guard<std::mutex> g(s.lock);
    f->next = s.pages;
    s.pages = f;
    s.pages_in_use.fetch_sub(1, std::memory_order_relaxed);
}

Page* new_page(Heap* h, uint32_t c) {
    void* mem = take_page_memory();
    if (!mem) return nullptr;
    Page* p = new (mem) Page();
    p->owner = h;
    p->cls = static_cast<uint8_t>(c);
    p->block_size = (c + 1) * kGranule;
    p->bump = static_cast<char*>(mem) + kPageStart;
    uint32_t n = (kSlabPageSize - kPageStart) / p->block_size;
    p->end = p->bump + size_t(n) * p->block_size;
    return p;
}

// Takes over the page's remote list; false when it was empty.
bool take_remote(Page* p) {
    FreeBlock* r = p->remote.exchange(nullptr, std::memory_order_acquire);
    if (!r) return false;
    uint32_t n = 1;
    FreeBlock* last = r;
    while (last->next) {
        last = last->next;
        ++n;
    }
    last->next = p->local;
    p->local = r;
    p->used -= n;
    return true;
}

inline void* take_block(Page* p) {
    ++p->used;
    if (FreeBlock* b = p->local) {
        p->local = b->next;
        return b;
    }
    void* r = p->bump;
    p->bump += p->block_size;
    return r;
}

// Moves full pages whose remote lists hold blocks to the lists of pages
// with room (or back to the pool when every block came back).
void collect_remote(Heap* h) {
    if (h->remote_pending.exchange(0, std::memory_order_acquire) == 0) return;
    for (uint32_t c = 0; c < kClasses; ++c) {
        for (Page* p = h->full[c].head; p;) {
            Page* next = p->next;
            if (p->remote.load(std::memory_order_relaxed) && take_remote(p)) {
                h->full[c].remove(p);
                if (p->used == 0)
                    free_page(p);
                else
                    h->room[c].push(p, kInRoom);
            }
            p = next;
        }
    }
}

[[gnu::noinline]] void* refill(Heap* h, uint32_t c) {
    if (Page* p = h->current[c]) {
        if (take_remote(p)) return take_block(p);
        h->current[c] = nullptr;
        h->full[c].push(p, kInFull);
    }
    Page* p = h->room[c].head;
    if (!p) {
        collect_remote(h);
        p = h->room[c].head;
    }
    if (p) {
        h->room[c].remove(p);
    } else {
        p = new_page(h, c);
        if (!p) return nullptr;
    }
    p->where = kInCurrent;
    h->current[c] = p;
    if (!p->local && p->bump == p->end) take_remote(p);
    return take_block(p);
}

}  // namespace

void* slab_allocate(uint32_t size) {
    Heap* h = t_heap;
    if (!h) [[unlikely]] {
        h = acquire_heap();
        if (!h) return nullptr;
    }
    uint32_t c = (size - 1) / kGranule;
    if (Page* p = h->current[c]) [[likely]] {
        if (FreeBlock* b = p->local) {
            p->local = b->next;
            ++p->used;
            return b;
        }
        if (p->bump != p->end) {
            void* r = p->bump;
            p->bump += p->block_size;
            ++p->used;
            return r;
        }
    }
    return refill(h, c);
}

void slab_release(void* block) {
    auto* p = reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kSlabPageSize - 1));
    auto* b = static_cast<FreeBlock*>(block);
    Heap* owner = p->owner;
    if (owner == t_heap) [[likely]] {
        b->next = p->local;
        p->local = b;
        if (--p->used == 0 && p->where != kInCurrent) {
            (p->where == kInRoom ? t_heap->room[p->cls] : t_heap->full[p->cls]).remove(p);
            free_page(p);
        } else if (p->where == kInFull) {
            t_heap->full[p->cls].remove(p);
            t_heap->room[p->cls].push(p, kInRoom);
        }
        return;
    }
    // Another thread's page (or one of a heap in the pool): the owner is
    // read before the push, since the page may be freed right after it.
    FreeBlock* old = p->remote.load(std::memory_order_relaxed);
    do {
        b->next = old;
    } while (!p->remote.compare_exchange_weak(old, b, std::memory_order_release, std::memory_order_relaxed));
    if (!old) owner->remote_pending.fetch_add(1, std::memory_order_release);
}

size_t slab_page_count() { return pool().pages_in_use.load(std::memory_order_relaxed); }

void slab_after_fork() {
    // Only the calling thread survives; the heaps of the others keep their
    // pages (blocks freed to them are not reused).
    new (&pool().lock) std::mutex();
}

}  // namespace dz
