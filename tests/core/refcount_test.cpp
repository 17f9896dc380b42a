// Count-word rules, allocation layout and the deallocation sequence, on a
// hand-made class so that no builtin class is needed.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/object/alloc.h"
#include "runtime/types/type.h"

namespace dz {
namespace {

// A payload holding one optional child and counting its destructions.
struct TestNode {
    static const ObjectVTable vtable;
    static inline std::atomic<int> destroyed{0};
    ObjectHeader* child = nullptr;  // owned
    bool alive = true;
    TestNode() = default;
    TestNode(TestNode&& o) noexcept : child(o.child) {
        o.child = nullptr;
        o.alive = false;
    }
    ~TestNode() {
        if (alive) ++destroyed;
        xdecref(child);
    }
};
void node_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* n = payload_unchecked<TestNode>(o);
    if (n->child) out.push_back(n->child);
    n->child = nullptr;
}
DZ_DEFINE_PAYLOAD(TestNode, nullptr, &node_clear);

// A metaclass and a class built by hand, immortal.
struct Classes {
    ObjectHeader* meta;
    ObjectHeader* cls;
    ObjectHeader* cls_with_dict_weak;
    ObjectHeader* cls_slots;
};

ObjectHeader* hand_class(ObjectHeader* meta, uint64_t flags, uint32_t members) {
    // The metaclass itself: its own class (fixed up below).
    ObjectHeader* raw;
    if (!meta) {
        // Allocate without a class, then make it its own class.
        char* block = static_cast<char*>(
            ::operator new(kGcLinksSpace + sizeof(ObjectHeader) + sizeof(PyType), std::align_val_t(8)));
        raw = reinterpret_cast<ObjectHeader*>(block + kGcLinksSpace);
        raw->refcount.store(1);
        raw->vtable = &PyType::vtable;
        raw->gc_flags.store(0);
        raw->gc_generation = kGcUntracked;
        gc_links(raw)->prev = gc_links(raw)->next = nullptr;
        new (payload_unchecked<PyType>(raw)) PyType();
        raw->cls.store(raw);
    } else {
        raw = alloc_emplace<PyType>(OwnedRef::borrow(meta)).release();
    }
    PyType* t = type_payload(raw);
    t->slots.flags = flags;
    t->slots.member_count = members;
    t->slots.name = "test";
    return make_immortal(raw);
}

const Classes& classes() {
    static Classes c = [] {
        Classes k{};
        k.meta = hand_class(nullptr, 0, 0);
        k.cls = hand_class(k.meta, 0, 0);
        k.cls_with_dict_weak = hand_class(k.meta, tpflags::HAS_DICT | tpflags::HAS_WEAKREF, 0);
        k.cls_slots = hand_class(k.meta, tpflags::HAS_WEAKREF, 2);
        return k;
    }();
    return c;
}

OwnedRef new_node(ObjectHeader* cls = nullptr, ObjectHeader* child = nullptr) {
    TestNode n;
    n.child = child;
    OwnedRef o = alloc_instance(std::move(n), OwnedRef::borrow(cls ? cls : classes().cls));
    return o;
}

TEST(RefCount, ImmortalWordNeverChanges) {
    OwnedRef o = new_node();
    make_immortal(o.get());
    uint32_t w = o->refcount.load();
    EXPECT_EQ(w, 0x17FFFFFFu);
    incref(o.get());
    decref(o.get());
    decref(o.get());
    EXPECT_EQ(o->refcount.load(), w);
    EXPECT_TRUE(try_incref(o.get()));
    EXPECT_EQ(o->refcount.load(), w);
    (void)o.release();  // immortal: never freed
}

TEST(RefCount, MakeImmortalKeepsDeferredBit) {
    OwnedRef o = new_node();
    mark_deferred_free(o.get());
    make_immortal(o.get());
    EXPECT_TRUE(o->refcount.load() & refbits::kDeferredFree);
    EXPECT_TRUE(o->refcount.load() & refbits::kImmortal);
    (void)o.release();
}

TEST(RefCount, SaturationMakesImmortalInsteadOfAborting) {
    OwnedRef o = new_node();
    o->refcount.store(refbits::kCountMask);  // count at its maximum
    incref(o.get());
    EXPECT_EQ(o->refcount.load(), 0x17FFFFFFu);
    (void)o.release();
}

TEST(RefCount, IncrementFromZeroLeavesTwo) {
    OwnedRef o = new_node();
    ObjectHeader* p = o.release();
    p->refcount.store(0);
    incref(p);
    EXPECT_EQ(ref_count(p), 2u);
    EXPECT_FALSE([&] {
        p->refcount.store(0);
        return try_incref(p);
    }());
    EXPECT_EQ(p->refcount.load(), 0u);
    p->refcount.store(1);
    decref(p);
}

TEST(Alloc, PrefixesFollowTheClass) {
    const Classes& k = classes();
    OwnedRef plain = new_node(k.cls);
    EXPECT_EQ(instance_extra(plain.get()), nullptr);
    EXPECT_EQ(weak_list_head(plain.get()), nullptr);

    OwnedRef dw = new_node(k.cls_with_dict_weak);
    InstanceExtra* ex = instance_extra(dw.get());
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->has_dict, 1u);
    EXPECT_EQ(slot_cells(ex), nullptr);
    WeakListHead* wh = weak_list_head(dw.get());
    ASSERT_NE(wh, nullptr);
    // The weak head sits between the extra and the header.
    EXPECT_LT(reinterpret_cast<char*>(ex), reinterpret_cast<char*>(wh));
    EXPECT_LT(reinterpret_cast<char*>(wh), reinterpret_cast<char*>(dw.get()));

    OwnedRef sl = new_node(k.cls_slots);
    InstanceExtra* ex2 = instance_extra(sl.get());
    ASSERT_NE(ex2, nullptr);
    EXPECT_EQ(ex2->has_dict, 0u);
    SlotCells* sc = slot_cells(ex2);
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(sc->count, 2u);
    EXPECT_EQ(sc->cells[0].value, nullptr);
    // The slot cells sit in front of the extra.
    EXPECT_LT(reinterpret_cast<char*>(sc), reinterpret_cast<char*>(ex2));
    // A slot value is released with the object.
    sc->cells[1].value = new_node().release();
    int before = TestNode::destroyed.load();
    sl.reset();
    EXPECT_EQ(TestNode::destroyed.load(), before + 2);
}

TEST(Dealloc, LongChainDoesNotRecurseDeeply) {
    // 200,000 nested nodes, each tracked: releasing the head must not
    // overflow the native stack (nesting is bounded at 50 levels).
    uint32_t tracked_before = gc_generation_count(0);
    OwnedRef head;
    for (int i = 0; i < 200000; ++i) {
        OwnedRef n = new_node(nullptr, head.release());
        gc_track(n.get());
        head = std::move(n);
    }
    int before = TestNode::destroyed.load();
    head.reset();
    EXPECT_EQ(TestNode::destroyed.load(), before + 200000);
    EXPECT_EQ(gc_generation_count(0), tracked_before);
}

TEST(Dealloc, LongUntrackedChainDoesNotRecurseDeeply) {
    // The same with nodes that have collector links but were never tracked:
    // the bound covers every deallocation that can release other objects.
    OwnedRef head;
    for (int i = 0; i < 200000; ++i) head = new_node(nullptr, head.release());
    ASSERT_FALSE(gc_is_tracked(head.get()));
    int before = TestNode::destroyed.load();
    head.reset();
    EXPECT_EQ(TestNode::destroyed.load(), before + 200000);
}

TEST(Dealloc, UntrackOfUntrackedObjectIsSilent) {
    OwnedRef n = new_node();
    gc_untrack(n.get());
    gc_track(n.get());
    EXPECT_TRUE(gc_is_tracked(n.get()));
    gc_untrack(n.get());
    EXPECT_FALSE(gc_is_tracked(n.get()));
    EXPECT_EQ(n->gc_generation, kGcUntracked);
}

TEST(DeferredFree, DetachedAndNewThreadsDoNotStallOrFreeEarly) {
    quiescent_register_thread();
    // A block retired now must wait for this (attached) thread to check in.
    void* b = ::operator new(64, std::align_val_t(8));
    defer_free_until_quiescent(b, 8, 64);
    size_t pending = deferred_free_pending();
    EXPECT_GE(pending, 1u);
    // Another thread registers after the retirement and blocks: while it is
    // detached it must not hold freeing up.
    std::atomic<int> stage{0};
    std::thread t([&] {
        quiescent_register_thread();
        quiescent_detach();
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        quiescent_attach();
        quiescent_unregister_thread();
    });
    while (stage.load() != 1) std::this_thread::yield();
    report_quiescent_state();
    EXPECT_LT(deferred_free_pending(), pending);
    stage = 2;
    t.join();
    quiescent_unregister_thread();
}

TEST(DeallocThread, ConcurrentReleaseFreesOnce) {
    // Many threads drop references to shared objects at once: each object is
    // destroyed exactly once.
    constexpr int kObjects = 2000, kThreads = 4;
    std::vector<ObjectHeader*> objs;
    for (int i = 0; i < kObjects; ++i) {
        OwnedRef n = new_node();
        for (int t = 1; t < kThreads; ++t) incref(n.get());
        objs.push_back(n.release());
    }
    int before = TestNode::destroyed.load();
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([&] {
            for (ObjectHeader* o : objs) decref(o);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(TestNode::destroyed.load(), before + kObjects);
}

TEST(DeallocThread, TrackedChainsDroppedOnSeveralThreads) {
    // Threads build and drop chains of tracked nodes at once (each drop nests
    // as deep as its chain): every node is destroyed once and the generation
    // count comes back to where it was.
    constexpr int kThreads = 4, kChains = 300, kLen = 24;
    const uint32_t tracked_before = gc_generation_count(0);
    const int before = TestNode::destroyed.load();
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([] {
            for (int c = 0; c < kChains; ++c) {
                OwnedRef head;
                for (int i = 0; i < kLen; ++i) {
                    OwnedRef n = new_node(nullptr, head.release());
                    gc_track(n.get());
                    head = std::move(n);
                }
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(TestNode::destroyed.load(), before + kThreads * kChains * kLen);
    EXPECT_EQ(gc_generation_count(0), tracked_before);
}

TEST(DeallocThread, ChainsPastTheNestingBoundOnSeveralThreads) {
    // Each thread drops chains far longer than the nesting bound (half of the
    // threads track their nodes), so every thread queues and drains its own
    // deallocations at once: every node is destroyed once.
    constexpr int kThreads = 4, kChains = 2, kLen = 100000;
    const uint32_t tracked_before = gc_generation_count(0);
    const int before = TestNode::destroyed.load();
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t] {
            for (int c = 0; c < kChains; ++c) {
                OwnedRef head;
                for (int i = 0; i < kLen; ++i) {
                    OwnedRef n = new_node(nullptr, head.release());
                    if (t % 2) gc_track(n.get());
                    head = std::move(n);
                }
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(TestNode::destroyed.load(), before + kThreads * kChains * kLen);
    EXPECT_EQ(gc_generation_count(0), tracked_before);
}

}  // namespace
}  // namespace dz
