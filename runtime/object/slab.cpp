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
// Pages are cut from 2 MiB chunks mapped straight from the system (aligned,
// with transparent huge pages asked for, as the main heap has them); page 0
// of a chunk holds its record. A free page goes back to its chunk, under the
// pool lock (off the allocation path), and is reused by any thread; new pages
// come first from the chunks in use the longest, so the others can empty.
// A chunk whose pages are all free is unmapped (one such chunk is kept in
// hand), so memory that small objects gave back serves larger blocks too.
// When no chunk can be mapped, a single page is taken from malloc through
// the memory reserve, as every other small block of the core, and freed to
// malloc when it empties.
#include "runtime/object/slab.h"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "runtime/support/memory_reserve.h"

namespace dz {

namespace {

constexpr uint32_t kGranule = 8;
constexpr uint32_t kClasses = kSlabMaxBlock / kGranule;
constexpr size_t kChunkSize = size_t(2) << 20;
// Pages of a chunk that hold blocks (page 0 holds the chunk record).
constexpr uint32_t kChunkPages = static_cast<uint32_t>(kChunkSize / kSlabPageSize) - 1;
// Chunks with every page free kept mapped for the next pages.
constexpr uint32_t kSpareChunks = 1;

struct FreeBlock {
    FreeBlock* next;
};

struct Heap;

// A mapped chunk: its record lies at its start, in page 0. Fields other
// than the base change under the pool lock only.
struct Chunk {
    Chunk* prev = nullptr;  // on the pool's list of chunks with a page to give
    Chunk* next = nullptr;
    FreeBlock* free_pages = nullptr;  // pages given back, linked through their first word
    uint32_t cut = 0;                 // pages cut so far: 1..cut
    uint32_t in_use = 0;              // pages held by heaps
    bool listed = false;
    char* page(uint32_t i) { return reinterpret_cast<char*>(this) + size_t(i) * kSlabPageSize; }
};

enum : uint8_t { kInCurrent, kInRoom, kInFull };

struct Page {
    Heap* owner;                            // fixed while the page is in use
    Chunk* chunk;                           // null: a page of its own from malloc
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
    // Chunks with a free or uncut page: pages are taken from the head; a
    // chunk that gets a page back after it had none joins at the tail, and
    // one whose pages are all free moves there, so pages come first from
    // the chunks in use the longest and the others get a chance to empty.
    Chunk* head = nullptr;
    Chunk* tail = nullptr;
    uint32_t empty_chunks = 0;  // listed chunks whose pages are all free
    std::atomic<size_t> chunks{0};
    std::atomic<size_t> pages_in_use{0};
};
// A fork waits while another thread holds the pool lock, so the child never
// sees the chunk lists half changed (no malloc runs under the lock).
void pool_lock_before_fork();
void pool_unlock_after_fork();
Pool* make_pool() {
    Pool* p = new Pool();
    ::pthread_atfork(&pool_lock_before_fork, &pool_unlock_after_fork, &pool_unlock_after_fork);
    return p;
}
Pool& pool() {
    static Pool* p = make_pool();  // never destroyed: threads may free at exit
    return *p;
}
void pool_lock_before_fork() { pool().lock.lock(); }
void pool_unlock_after_fork() { pool().lock.unlock(); }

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

void list_push_head(Pool& s, Chunk* c) {
    c->listed = true;
    c->prev = nullptr;
    c->next = s.head;
    if (s.head)
        s.head->prev = c;
    else
        s.tail = c;
    s.head = c;
}
void list_push_tail(Pool& s, Chunk* c) {
    c->listed = true;
    c->next = nullptr;
    c->prev = s.tail;
    if (s.tail)
        s.tail->next = c;
    else
        s.head = c;
    s.tail = c;
}
void list_remove(Pool& s, Chunk* c) {
    (c->prev ? c->prev->next : s.head) = c->next;
    (c->next ? c->next->prev : s.tail) = c->prev;
    c->prev = c->next = nullptr;
    c->listed = false;
}

// A chunk-aligned mapping of kChunkSize bytes, or null.
Chunk* map_chunk() {
    constexpr int kProt = PROT_READ | PROT_WRITE;
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
    void* m = ::mmap(nullptr, kChunkSize, kProt, kFlags, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto at = reinterpret_cast<uintptr_t>(m);
    if (at & (kChunkSize - 1)) {
        // Not aligned: a mapping twice as large, trimmed to the aligned part.
        ::munmap(m, kChunkSize);
        m = ::mmap(nullptr, 2 * kChunkSize, kProt, kFlags, -1, 0);
        if (m == MAP_FAILED) return nullptr;
        at = reinterpret_cast<uintptr_t>(m);
        uintptr_t start = (at + kChunkSize - 1) & ~uintptr_t(kChunkSize - 1);
        if (start != at) ::munmap(m, start - at);
        uintptr_t end = at + 2 * kChunkSize;
        if (end != start + kChunkSize) ::munmap(reinterpret_cast<void*>(start + kChunkSize), end - start - kChunkSize);
        m = reinterpret_cast<void*>(start);
    }
#if defined(MADV_HUGEPAGE)
    // Where first touches of small pages are slow, huge pages save most of
    // the cost of filling a chunk; refused where unavailable.
    (void)::madvise(m, kChunkSize, MADV_HUGEPAGE);
#endif
    return new (m) Chunk();
}

// A page of chunk c (which has one to give); under the pool lock.
void* take_from_chunk(Pool& s, Chunk* c) {
    void* page;
    if (FreeBlock* f = c->free_pages) {
        c->free_pages = f->next;
        page = f;
    } else {
        page = c->page(++c->cut);
    }
    if (c->in_use++ == 0) --s.empty_chunks;
    if (!c->free_pages && c->cut == kChunkPages) list_remove(s, c);
    s.pages_in_use.fetch_add(1, std::memory_order_relaxed);
    return page;
}

// A free page and its chunk (null for a page of its own), mapping a new
// chunk when no listed one has a page to give.
void* take_page_memory(Chunk*& chunk) {
    Pool& s = pool();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (Chunk* c = s.head) {
            chunk = c;
            return take_from_chunk(s, c);
        }
    }
    if (Chunk* c = map_chunk()) {
        s.chunks.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> g(s.lock);
        list_push_head(s, c);
        ++s.empty_chunks;
        chunk = c;
        return take_from_chunk(s, c);
    }
    // No chunk could be mapped: a single page through the memory reserve,
    // as every other small block of the core takes (a chunk is larger than
    // what one reserve block gives back).
    void* page = reserve_aligned_alloc(kSlabPageSize, kSlabPageSize);
    if (!page) return nullptr;
    chunk = nullptr;
    s.pages_in_use.fetch_add(1, std::memory_order_relaxed);
    return page;
}

void free_page(Page* p) {
    Chunk* c = p->chunk;
    p->~Page();
    Pool& s = pool();
    if (!c) {
        std::free(p);
        s.pages_in_use.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    Chunk* unmap = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto* f = reinterpret_cast<FreeBlock*>(p);
        f->next = c->free_pages;
        c->free_pages = f;
        s.pages_in_use.fetch_sub(1, std::memory_order_relaxed);
        if (--c->in_use == 0) {
            if (c->listed) list_remove(s, c);
            if (s.empty_chunks >= kSpareChunks) {
                unmap = c;
            } else {
                ++s.empty_chunks;
                list_push_tail(s, c);
            }
        } else if (!c->listed) {
            list_push_tail(s, c);
        }
    }
    if (unmap) {
        unmap->~Chunk();
        ::munmap(unmap, kChunkSize);
        s.chunks.fetch_sub(1, std::memory_order_relaxed);
    }
}

Page* new_page(Heap* h, uint32_t c) {
    Chunk* chunk = nullptr;
    void* mem = take_page_memory(chunk);
    if (!mem) return nullptr;
    Page* p = new (mem) Page();
    p->chunk = chunk;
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

size_t slab_chunk_count() { return pool().chunks.load(std::memory_order_relaxed); }

void slab_after_fork() {
    // Only the calling thread survives; the heaps of the others keep their
    // pages (blocks freed to them are not reused). The pool lock was taken
    // around the fork and given back in the child by the fork handler.
}

}  // namespace dz
