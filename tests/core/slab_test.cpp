// The size-class page allocator: block sizes and alignment, reuse, pages
// going back to the pool, and blocks freed by threads that did not make them.
#include "runtime/object/slab.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace dz {
namespace {

// Blocks a page of `size`-byte blocks holds, give or take the page header.
constexpr size_t per_page(uint32_t size) { return kSlabPageSize / ((size + 7) / 8 * 8); }

TEST(Slab, EverySizeGivesDistinctAlignedWritableBlocks) {
    std::vector<std::pair<unsigned char*, uint32_t>> blocks;
    std::set<uintptr_t> seen;
    for (uint32_t size = 1; size <= kSlabMaxBlock; ++size) {
        for (int k = 0; k < 3; ++k) {
            auto* b = static_cast<unsigned char*>(slab_allocate(size));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u) << size;
            EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(b)).second) << size;
            std::memset(b, static_cast<int>(size), size);
            blocks.emplace_back(b, size);
        }
    }
    // No block overlaps another: each still holds its own pattern.
    for (auto [b, size] : blocks) {
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(b[i], static_cast<unsigned char>(size)) << size;
        slab_release(b);
    }
}

TEST(Slab, SizesOfOneClassShareBlocksAndFreedBlocksComeBack) {
    void* a = slab_allocate(17);
    slab_release(a);
    EXPECT_EQ(slab_allocate(24), a);  // 17..24 bytes: one class
    void* b = slab_allocate(25);
    EXPECT_NE(b, a);
    slab_release(a);
    slab_release(b);
}

TEST(Slab, EmptiedPagesGoBackToThePool) {
    const size_t before = slab_page_count();
    std::vector<void*> blocks;
    const size_t n = per_page(40) * 6;
    for (size_t i = 0; i < n; ++i) blocks.push_back(slab_allocate(40));
    EXPECT_GE(slab_page_count(), before + 6);
    // Freed in an order that empties pages other than the current one first.
    for (size_t i = 0; i < n; i += 2) slab_release(blocks[i]);
    for (size_t i = 1; i < n; i += 2) slab_release(blocks[i]);
    // At most the page blocks are taken from now stays.
    EXPECT_LE(slab_page_count(), before + 1);
}

// Pages of a whole chunk and more, all released: the chunks go back to the
// system.
TEST(Slab, EmptiedChunksAreUnmapped) {
    const size_t chunks_before = slab_chunk_count();
    std::vector<void*> blocks;
    const size_t n = per_page(64) * 600;  // past four 2 MiB chunks
    for (size_t i = 0; i < n; ++i) {
        blocks.push_back(slab_allocate(64));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_GE(slab_chunk_count(), chunks_before + 4);
    for (void* b : blocks) slab_release(b);
    // Left: the page blocks are taken from (it stays with the thread) and
    // the one spare.
    EXPECT_LE(slab_chunk_count(), chunks_before + 2);
    // And blocks are handed out again afterwards.
    void* again = slab_allocate(64);
    ASSERT_NE(again, nullptr);
    slab_release(again);
}

// Blocks made on one thread, released in bulk on another: the maker gets
// them back (its page count does not grow when it allocates as many again).
TEST(SlabThread, BlocksReleasedOnAnotherThreadAreReused) {
    constexpr uint32_t kSize = 32;
    const size_t n = per_page(kSize) * 20;
    std::mutex m;
    std::condition_variable cv;
    std::vector<void*> handed;
    int stage = 0;  // 1: blocks handed over, 2: released
    size_t pages_after_first = 0, pages_after_second = 0;

    std::thread maker([&] {
        std::vector<void*> mine;
        for (size_t i = 0; i < n; ++i) {
            auto* p = static_cast<uint32_t*>(slab_allocate(kSize));
            p[0] = static_cast<uint32_t>(i);
            mine.push_back(p);
        }
        pages_after_first = slab_page_count();
        {
            std::lock_guard<std::mutex> g(m);
            handed = std::move(mine);
            stage = 1;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return stage == 2; });
        lk.unlock();
        mine.clear();
        for (size_t i = 0; i < n; ++i) mine.push_back(slab_allocate(kSize));
        pages_after_second = slab_page_count();
        for (void* p : mine) slab_release(p);
    });
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return stage == 1; });
        for (size_t i = 0; i < handed.size(); ++i) {
            // Every block still holds what its maker wrote.
            EXPECT_EQ(static_cast<uint32_t*>(handed[i])[0], i);
            slab_release(handed[i]);
        }
        stage = 2;
        lk.unlock();
        cv.notify_all();
    });
    maker.join();
    releaser.join();
    EXPECT_LE(pages_after_second, pages_after_first + 1);
}

// Several threads allocate, pass blocks round a ring and release what they
// receive, all at once. A block handed out twice shows as a stamp that
// changed under its holder.
TEST(SlabThread, ConcurrentCrossThreadReleases) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    constexpr int kBatch = 300;
    struct Mailbox {
        std::mutex m;
        std::vector<std::vector<uint64_t*>> batches;
    };
    Mailbox boxes[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint64_t serial = 0;
            for (int r = 0; r < kRounds; ++r) {
                std::vector<uint64_t*> batch;
                for (int i = 0; i < kBatch; ++i) {
                    uint32_t size = 8 + 8 * static_cast<uint32_t>((i + r) % 4);
                    auto* p = static_cast<uint64_t*>(slab_allocate(size));
                    *p = (uint64_t(t) << 32) | ++serial;
                    batch.push_back(p);
                }
                // Stamps still intact before the batch leaves this thread.
                uint64_t expect = serial - kBatch;
                for (uint64_t* p : batch) ASSERT_EQ(*p, (uint64_t(t) << 32) | ++expect);
                {
                    std::lock_guard<std::mutex> g(boxes[(t + 1) % kThreads].m);
                    boxes[(t + 1) % kThreads].batches.push_back(std::move(batch));
                }
                std::vector<std::vector<uint64_t*>> in;
                {
                    std::lock_guard<std::mutex> g(boxes[t].m);
                    in.swap(boxes[t].batches);
                }
                for (auto& b : in)
                    for (uint64_t* p : b) slab_release(p);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (auto& box : boxes)
        for (auto& b : box.batches)
            for (uint64_t* p : b) slab_release(p);
}

// A thread's pages outlive it: blocks it made are released after it ended,
// and the next thread takes its pages over instead of new ones.
TEST(SlabThread, PagesOfAnEndedThreadAreTakenOver) {
    constexpr uint32_t kSize = 48;
    const size_t n = per_page(kSize) * 10;
    std::vector<void*> made;
    std::thread([&] {
        for (size_t i = 0; i < n; ++i) made.push_back(slab_allocate(kSize));
    }).join();
    const size_t pages = slab_page_count();
    for (void* p : made) slab_release(p);
    std::thread([&] {
        std::vector<void*> again;
        for (size_t i = 0; i < n; ++i) again.push_back(slab_allocate(kSize));
        EXPECT_LE(slab_page_count(), pages + 1);
        for (void* p : again) slab_release(p);
    }).join();
}

}  // namespace
}  // namespace dz
