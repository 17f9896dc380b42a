#include "runtime/types/attr_cache.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "runtime/types/type_lock.h"
#include "runtime/support/fault.h"

#include <vector>

namespace dz {

namespace {
constexpr uint32_t kCacheSize = 4096;
constexpr uint32_t kNoMoreTags = 0xFFFFFFFFu;
constexpr size_t kTagStackReserve = 64 * 1024;

struct AttrCacheEntry {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> version{0};
    std::atomic<ObjectHeader*> name{nullptr};
    std::atomic<ObjectHeader*> value{nullptr};
};
// Zero-initialised at load time, so the table needs no first-use check.
// The process entry moves the table into the heap before its first use
// (attribute_cache_use_heap): its pages are then part of the heap's huge
// page instead of 24 pages of 4 KiB, each a page fault at its first touch.
AttrCacheEntry g_cache_static[kCacheSize];
AttrCacheEntry* g_cache = g_cache_static;
std::atomic<uint32_t> g_next_tag{1};
std::atomic<uint8_t> g_fill_suspended{0};

inline uint32_t cache_index(uint32_t tag, ObjectHeader* name) {
    return (tag ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name) >> 3)) &
           (kCacheSize - 1);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Becomes the entry's writer: the sequence goes from even to odd.
void entry_begin_write(AttrCacheEntry& e) {
    uint32_t s = e.sequence.load(std::memory_order_relaxed);
    for (int spins = 0;; ++spins) {
        if (!(s & 1) && e.sequence.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                                         std::memory_order_relaxed))
            break;
        if (spins > 64) std::this_thread::yield();
        else cpu_relax();
        s = e.sequence.load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
void entry_end_write(AttrCacheEntry& e) { e.sequence.fetch_add(1, std::memory_order_release); }

uint32_t read_tag(ObjectHeader* cls) {
    return type_payload(cls)->version_tag.load(std::memory_order_acquire);
}

// Fill after a miss; the caller holds the type lock.
CachedLookup fill_locked(ObjectHeader* cls, ObjectHeader* name) {
    uint32_t tag = read_tag(cls);
    if (tag == 0) tag = assign_version_tag(cls);
    OwnedRef found = type_mro_lookup(cls, name);
    if (tag != 0 && g_fill_suspended.load(std::memory_order_acquire) == 0 &&
        read_tag(cls) == tag) {
        AttrCacheEntry& e = g_cache[cache_index(tag, name)];
        entry_begin_write(e);
        e.version.store(0, std::memory_order_relaxed);
        if (found) mark_deferred_free(found.get());
        e.value.store(found.get(), std::memory_order_release);
        e.name.store(name, std::memory_order_release);
        e.version.store(tag, std::memory_order_release);
        entry_end_write(e);
    }
    return CachedLookup{std::move(found), tag};
}
}  // namespace

uint32_t version_tag_counter() { return g_next_tag.load(); }
void set_version_tag_counter(uint32_t v) { g_next_tag.store(v); }

OwnedRef type_mro_lookup(ObjectHeader* cls, ObjectHeader* name) {
    PyType* t = type_payload(cls);
    ReadGuard g(t->mro_lock);
    if (t->mro.empty()) return type_own_attr_get(cls, name);
    for (ObjectHeader* c : t->mro)
        if (OwnedRef v = type_own_attr_get(c, name)) return v;
    return OwnedRef();
}

uint32_t assign_version_tag(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    uint32_t tag = t->version_tag.load(std::memory_order_acquire);
    if (tag) return tag;
    // Bases first, recursively; a hierarchy too deep for the native stack
    // simply stays untagged (its lookups bypass the cache).
    if (stack_remaining() < kTagStackReserve) return 0;
    {
        ReadGuard g(t->bases_lock);
        if (ObjectHeader* bases = t->bases.get()) {
            size_t n = tuple_len(bases);
            for (size_t i = 0; i < n; ++i)
                if (assign_version_tag(tuple_item(bases, i)) == 0) return 0;
        }
    }
    uint32_t cur = g_next_tag.load(std::memory_order_relaxed);
    for (;;) {
        if (cur == kNoMoreTags) return 0;
        if (g_next_tag.compare_exchange_weak(cur, cur + 1, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
            break;
    }
    t->version_tag.store(cur, std::memory_order_release);
    return cur;
}

CachedLookup type_lookup_cached(ObjectHeader* cls, ObjectHeader* name) {
    PyType* t = type_payload(cls);
    uint32_t tag = t->version_tag.load(std::memory_order_acquire);
    if (tag != 0) {
        AttrCacheEntry& e = g_cache[cache_index(tag, name)];
        for (;;) {
            uint32_t s = e.sequence.load(std::memory_order_acquire);
            if (s & 1) {
                cpu_relax();
                continue;
            }
            if (e.version.load(std::memory_order_acquire) != tag ||
                t->version_tag.load(std::memory_order_acquire) != tag ||
                e.name.load(std::memory_order_acquire) != name)
                break;  // miss
            ObjectHeader* v = e.value.load(std::memory_order_acquire);
            if (!v) {
                std::atomic_thread_fence(std::memory_order_acquire);
                if (e.sequence.load(std::memory_order_relaxed) == s) return CachedLookup{{}, tag};
                continue;
            }
            if (!try_incref(v)) break;  // dying: take the slow path
            std::atomic_thread_fence(std::memory_order_acquire);
            if (e.value.load(std::memory_order_relaxed) == v &&
                e.sequence.load(std::memory_order_relaxed) == s)
                return CachedLookup{OwnedRef::adopt(v), tag};
            decref(v);
        }
    }
    TypeLockSection section;
    return fill_locked(cls, name);
}

bool type_has_attr_cached(ObjectHeader* cls, ObjectHeader* name) {
    return static_cast<bool>(type_lookup_cached(cls, name).value);
}

void type_modified_locked(ObjectHeader* cls) {
    if (type_payload(cls)->version_tag.load(std::memory_order_acquire) == 0) return;
    // The tagged part of the subclass tree, parents before children (a class
    // without a tag has no tagged subclasses). Fills and tag assignments run
    // under the type lock this caller holds, so the tree cannot gain a tag
    // meanwhile. Iterative: subclass chains may be deep.
    std::vector<ObjectHeader*> order;  // owned references
    incref(cls);
    order.push_back(cls);
    for (size_t i = 0; i < order.size(); ++i) {
        PyType* t = type_payload(order[i]);
        ReadGuard g(t->subclasses_lock);
        for (ObjectHeader* sub : t->subclasses) {
            if (type_payload(sub)->version_tag.load(std::memory_order_acquire) == 0) continue;
            if (try_incref(sub)) order.push_back(sub);
        }
    }
    // Descendants lose their tags before their ancestors.
    for (size_t i = order.size(); i-- > 0;) {
        PyType* t = type_payload(order[i]);
        uint32_t old = t->version_tag.load(std::memory_order_acquire);
        if (old != 0) {
            t->version_tag.store(0, std::memory_order_seq_cst);
            if (t->heap) spec_cache_withdraw(t->heap->spec);
            for (uint32_t i = 0; i < kCacheSize; ++i) {
                AttrCacheEntry& e = g_cache[i];
                if (e.version.load(std::memory_order_relaxed) != old) continue;
                entry_begin_write(e);
                if (e.version.load(std::memory_order_relaxed) == old) {
                    e.version.store(0, std::memory_order_relaxed);
                    e.value.store(nullptr, std::memory_order_relaxed);
                }
                entry_end_write(e);
            }
        }
        defer_release(order[i]);
    }
}

void type_modified(ObjectHeader* cls) {
    if (type_payload(cls)->version_tag.load(std::memory_order_acquire) == 0) return;
    TypeLockSection section;
    type_modified_locked(cls);
}

void attribute_cache_clear_all() {
    TypeLockSection section;
    g_fill_suspended.store(1, std::memory_order_seq_cst);
    for (uint32_t i = 0; i < kCacheSize; ++i) {
        AttrCacheEntry& e = g_cache[i];
        // Every writer of an entry holds the type lock, as this loop does: an
        // entry found empty stays empty, and skipping it saves the write
        // section (two atomic operations and a fence) on most of the table.
        if (e.version.load(std::memory_order_relaxed) == 0 && !e.value.load(std::memory_order_relaxed)) continue;
        entry_begin_write(e);
        e.version.store(0, std::memory_order_relaxed);
        e.value.store(nullptr, std::memory_order_relaxed);
        entry_end_write(e);
    }
    g_fill_suspended.store(0, std::memory_order_seq_cst);
}

void attribute_cache_after_fork() {
    for (uint32_t i = 0; i < kCacheSize; ++i) {
        AttrCacheEntry& e = g_cache[i];
        uint32_t s = e.sequence.load(std::memory_order_relaxed);
        if (!(s & 1)) continue;
        e.version.store(0, std::memory_order_relaxed);
        e.name.store(nullptr, std::memory_order_relaxed);
        e.value.store(nullptr, std::memory_order_relaxed);
        e.sequence.store(s + 1, std::memory_order_release);
    }
    g_fill_suspended.store(0, std::memory_order_relaxed);
}

}  // namespace dz

namespace dz {

void attribute_cache_use_heap() {
    // Only while nothing has been cached: no tag handed out means that no
    // entry was ever filled, and no other thread exists yet.
    if (g_cache != g_cache_static || g_next_tag.load(std::memory_order_relaxed) != 1) return;
    void* block = std::calloc(kCacheSize, sizeof(AttrCacheEntry));
    if (block) g_cache = new (block) AttrCacheEntry[kCacheSize];
}

}  // namespace dz

namespace dz {

void type_set_version_tag_exclusive(ObjectHeader* root, ObjectHeader* cls, uint32_t tag) {
    TypeLockSection section;
    type_modified_locked(cls);
    if (tag != 0) {
        // Every other class holding the tag loses it (with its entries), so
        // the cache never answers for `cls` with another class's attributes.
        std::vector<ObjectHeader*> all;  // owned references
        incref(root);
        all.push_back(root);
        for (size_t i = 0; i < all.size(); ++i) {
            PyType* t = type_payload(all[i]);
            ReadGuard g(t->subclasses_lock);
            for (ObjectHeader* sub : t->subclasses)
                if (try_incref(sub)) all.push_back(sub);
        }
        for (ObjectHeader* c : all) {
            if (c != cls && type_payload(c)->version_tag.load(std::memory_order_acquire) == tag)
                type_modified_locked(c);
            defer_release(c);
        }
        for (uint32_t i = 0; i < kCacheSize; ++i) {
            AttrCacheEntry& e = g_cache[i];
            if (e.version.load(std::memory_order_relaxed) != tag) continue;
            entry_begin_write(e);
            e.version.store(0, std::memory_order_relaxed);
            e.value.store(nullptr, std::memory_order_relaxed);
            entry_end_write(e);
        }
        // Tags handed out later never repeat this one.
        uint32_t cur = g_next_tag.load(std::memory_order_relaxed);
        while (cur <= tag && tag != kNoMoreTags &&
               !g_next_tag.compare_exchange_weak(cur, tag + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        }
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    type_payload(cls)->version_tag.store(tag, std::memory_order_release);
}

}  // namespace dz
