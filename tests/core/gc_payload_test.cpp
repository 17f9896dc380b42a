// The collector entries of the payloads: traverse reports exactly the
// references a payload owns (each as often as it holds it), never waits
// for a lock held for writing, clear moves the references out and leaves a
// valid empty object, and every container kind is tracked when it is made.
// Also the per-thread free list of exact lists.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/cell.h"
#include "runtime/call/function.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "tests/core/gc_test_util.h"
#include "tests/core/type_test_util.h"
#include "types/containers/dict.h"
#include "types/containers/dict_iter.h"
#include "types/containers/dict_views.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

using testing::make_class;
using testing::clear_of;
using testing::Reports;
using testing::traverse_of;

int count_in(const std::vector<OwnedRef>& v, ObjectHeader* o) {
    int n = 0;
    for (const OwnedRef& r : v) n += r.get() == o;
    return n;
}

class GcPayloadTest : public ::testing::Test {
public:
    VirtualMachine& vm() { return tvm_.vm(); }
    CoreContext& ctx() { return *tvm_.vm().ctx; }

    OwnedRef dict_with(ObjectHeader* key, ObjectHeader* value) {
        OwnedRef d = new_dict_object();
        EXPECT_TRUE(dict_set_item(vm(), d.get(), key, value).ok());
        return d;
    }
    OwnedRef set_with(std::vector<ObjectHeader*> keys, bool frozen = false) {
        TableRef t = TableRef::adopt(new_shared_dict_table());
        for (ObjectHeader* k : keys) EXPECT_TRUE(set_add(t.get(), k, vm()).ok());
        return frozen ? new_frozenset(std::move(t), ctx()) : new_set(std::move(t), ctx());
    }

    ScopedTestVm tvm_;
};

// One object kind: how to make a container around a marker child, how
// often the container holds the marker and what it reports in all.
struct Case {
    std::string name;
    std::function<OwnedRef(GcPayloadTest&, ObjectHeader* marker)> make;
    int marker_reports;
    int total_reports;  // -1: not checked (reports of fixed parts vary)
    bool tracked;
};

TEST_F(GcPayloadTest, TraverseReportsEachOwnedReferenceAsOftenAsHeld) {
    const std::vector<Case> cases = {
        {"list holding the marker twice",
         [](GcPayloadTest&, ObjectHeader* m) {
             std::vector<OwnedRef> v;
             v.push_back(OwnedRef::borrow(m));
             v.push_back(OwnedRef::borrow(m));
             return new_list_object(std::move(v));
         },
         2, 2, true},
        {"tuple holding the marker twice",
         [](GcPayloadTest&, ObjectHeader* m) { return testing::tuple_of({m, m}); }, 2, 2, true},
        {"dict with the marker as key and value",
         [](GcPayloadTest& t, ObjectHeader* m) { return t.dict_with(m, m); }, 2, 2, true},
        {"set", [](GcPayloadTest& t, ObjectHeader* m) { return t.set_with({m}); }, 1, 1, true},
        {"exact frozenset of untracked values (untracked, still reports its keys)",
         [](GcPayloadTest& t, ObjectHeader* m) { return t.set_with({m}, true); }, 1, 1, false},
        {"exact frozenset holding a tracked object",
         [](GcPayloadTest& t, ObjectHeader* m) {
             OwnedRef inner = testing::tuple_of({m});
             return t.set_with({m, inner.get()}, true);
         },
         1, 2, true},
        {"cell", [](GcPayloadTest&, ObjectHeader* m) { return new_cell(OwnedRef::borrow(m)); }, 1, 1, true},
        {"bound method",
         [](GcPayloadTest& t, ObjectHeader* m) {
             return new_bound_method(t.vm(), OwnedRef::borrow(m), new_float(0.5));
         },
         1, 2, true},
        {"exception with the marker as its only argument",
         [](GcPayloadTest& t, ObjectHeader* m) {
             return new_simple_exception(t.ctx().exc_ValueError, testing::tuple_of({m}));
         },
         0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRef marker = new_float(2.5);
        OwnedRef obj = c.make(*this, marker.get());
        ASSERT_TRUE(obj);
        Reports r = traverse_of(obj.get());
        EXPECT_EQ(r.of(marker.get()), c.marker_reports);
        if (c.total_reports >= 0) EXPECT_EQ(r.total, c.total_reports);
        EXPECT_EQ(gc_is_tracked(obj.get()), c.tracked);
    }
}

// Iterators and views report the container they walk, once; views keep it
// (their dict breaks any cycle), iterators give it up when cleared and are
// then exhausted.
TEST_F(GcPayloadTest, IteratorsAndViewsReportTheirContainer) {
    OwnedRef key = new_float(1.5);
    OwnedRef d = dict_with(key.get(), key.get());
    OwnedRef s = set_with({key.get()});
    std::vector<OwnedRef> items;
    items.push_back(OwnedRef::borrow(key.get()));
    OwnedRef l = new_list_object(std::move(items));

    struct It {
        const char* name;
        OwnedRef obj;
        ObjectHeader* walked;
        bool clears;
    };
    std::vector<It> its;
    its.push_back({"dict keys iterator", new_dict_iterator(vm(), d.get(), DictIterKind::Keys, false), d.get(), true});
    its.push_back({"dict reversed items iterator", new_dict_iterator(vm(), d.get(), DictIterKind::Items, true),
                   d.get(), true});
    its.push_back({"dict values view", new_dict_view(vm(), d.get(), DictIterKind::Values), d.get(), false});
    its.push_back({"dict items view", new_dict_view(vm(), d.get(), DictIterKind::Items), d.get(), false});
    its.push_back({"set iterator", get_iter(vm(), s.get()).take(), s.get(), true});
    its.push_back({"list iterator", get_iter(vm(), l.get()).take(), l.get(), false});
    for (It& it : its) {
        SCOPED_TRACE(it.name);
        ASSERT_TRUE(it.obj);
        EXPECT_TRUE(gc_is_tracked(it.obj.get()));
        Reports r = traverse_of(it.obj.get());
        EXPECT_EQ(r.total, 1);
        EXPECT_EQ(r.of(it.walked), 1);
        if (!it.clears) continue;
        std::vector<OwnedRef> out = clear_of(it.obj.get());
        EXPECT_EQ(count_in(out, it.walked), 1);
        EXPECT_EQ(traverse_of(it.obj.get()).total, 0);
        ObjResult next = iter_next(vm(), it.obj.get());
        ASSERT_TRUE(next.ok());
        EXPECT_FALSE(next.value()) << "a cleared iterator is exhausted";
    }
}

// Clear moves every owned reference out (as often as held) and leaves an
// object that still works.
TEST_F(GcPayloadTest, ClearMovesReferencesOutAndLeavesAValidObject) {
    OwnedRef m = new_float(3.5);
    {
        std::vector<OwnedRef> v;
        v.push_back(OwnedRef::borrow(m.get()));
        v.push_back(OwnedRef::borrow(m.get()));
        OwnedRef l = new_list_object(std::move(v));
        EXPECT_EQ(count_in(clear_of(l.get()), m.get()), 2);
        EXPECT_EQ(list_payload(l.get())->items.size(), 0u);
        OwnedRef extra = new_float(1.0);
        EXPECT_TRUE(list_append_checked(vm(), *list_payload(l.get()), std::move(extra)).ok());
    }
    {
        OwnedRef d = dict_with(m.get(), m.get());
        EXPECT_EQ(count_in(clear_of(d.get()), m.get()), 2);
        EXPECT_EQ(dict_len(d.get()), 0);
        EXPECT_TRUE(dict_set_item(vm(), d.get(), m.get(), m.get()).ok());
        EXPECT_EQ(dict_len(d.get()), 1);
    }
    {
        OwnedRef s = set_with({m.get()});
        EXPECT_EQ(count_in(clear_of(s.get()), m.get()), 1);
        EXPECT_EQ(traverse_of(s.get()).total, 0);
        EXPECT_TRUE(set_add(set_of(s.get()), m.get(), vm()).ok());
        EXPECT_EQ(traverse_of(s.get()).of(m.get()), 1);
    }
    {
        OwnedRef c = new_cell(OwnedRef::borrow(m.get()));
        EXPECT_EQ(count_in(clear_of(c.get()), m.get()), 1);
        EXPECT_EQ(traverse_of(c.get()).total, 0);
    }
    {
        // A cleared exception keeps a tuple as its args.
        OwnedRef e = new_simple_exception(ctx().exc_ValueError, testing::tuple_of({m.get()}));
        std::vector<OwnedRef> out = clear_of(e.get());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(tuple_item(out[0].get(), 0), m.get());
        OwnedRef args = exception_args(e.get());
        ASSERT_TRUE(args);
        EXPECT_EQ(tuple_len(args.get()), 0u);
    }
    EXPECT_EQ(ref_count(m.get()), 1u) << "every reference moved out was released once";
}

// A container some thread holds for writing is skipped, never waited for.
TEST_F(GcPayloadTest, TraverseSkipsAContainerHeldForWriting) {
    OwnedRef m = new_float(4.5);
    std::vector<OwnedRef> v;
    v.push_back(OwnedRef::borrow(m.get()));
    OwnedRef l = new_list_object(std::move(v));
    OwnedRef s = set_with({m.get()});
    OwnedRef d = dict_with(m.get(), m.get());
    struct Held {
        const char* name;
        ObjectHeader* obj;
        RwLock* lock;
    };
    const Held held[] = {{"list", l.get(), &list_payload(l.get())->lock},
                         {"set", s.get(), &set_of(s.get())->storage.lock},
                         {"dict", d.get(), &dict_storage_of(d.get()).lock}};
    for (const Held& h : held) {
        SCOPED_TRACE(h.name);
        h.lock->lock();
        EXPECT_EQ(traverse_of(h.obj).total, 0);
        h.lock->unlock();
        EXPECT_GT(traverse_of(h.obj).of(m.get()), 0);
        // A reader does not stop the traverse.
        h.lock->lock_shared();
        EXPECT_GT(traverse_of(h.obj).of(m.get()), 0);
        h.lock->unlock_shared();
    }
}

// The specialiser's cached __init__ is owned by the class: reported, and
// withdrawn by clear.
TEST_F(GcPayloadTest, HeapClassReportsAndClearsItsSpecialisationCache) {
    OwnedRef cls = make_class(vm(), "Cached", {ctx().object_type});
    ASSERT_TRUE(cls);
    OwnedRef fn = new_float(5.5);  // any object stands in for the function
    SpecializationCache& spec = type_payload(cls.get())->heap->spec;
    spec_cache_set_init(spec, fn.clone());
    EXPECT_EQ(traverse_of(cls.get()).of(fn.get()), 1);
    std::vector<OwnedRef> out = clear_of(cls.get());
    EXPECT_EQ(count_in(out, fn.get()), 1);
    EXPECT_EQ(spec.init.load(), nullptr);
    EXPECT_EQ(spec.init_version.load(), 0u);
}

// Instances of heap classes are tracked whatever their native base (a
// class with no instance dict included: its class can refer back to them).
TEST_F(GcPayloadTest, HeapSubclassInstancesAreTrackedWhateverTheirBase) {
    OwnedRef slots_ns = OwnedRef::borrow(ctx().empty_tuple);
    OwnedRef int_sub = make_class(vm(), "I", {ctx().int_type}, {{"__slots__", slots_ns.clone()}});
    OwnedRef float_sub = make_class(vm(), "F", {ctx().float_type}, {{"__slots__", slots_ns.clone()}});
    ASSERT_TRUE(int_sub && float_sub);
    EXPECT_FALSE(type_payload(int_sub.get())->has_flag(tpflags::HAS_DICT));
    OwnedRef i = new_int_of_class(int_sub.get(), BigInt(int64_t(7)));
    OwnedRef f = new_float_of_class(float_sub.get(), 1.25);
    EXPECT_TRUE(gc_is_tracked(i.get()));
    EXPECT_TRUE(gc_is_tracked(f.get()));
    OwnedRef plain = new_int_of_class(ctx().int_type, BigInt(int64_t(7)));
    EXPECT_FALSE(gc_is_tracked(plain.get()));
}

// ---- the per-thread free lists of exact lists and complex numbers ---------------------------

// Pops this thread's parked shells of `cls` (count 0, untracked) and gives
// them back to the free list by dropping them again; returns how many there
// were.
uint32_t parked(ObjectHeader* cls) {
    int idx = free_list_index(cls);
    std::vector<ObjectHeader*> shells;
    while (ObjectHeader* o = free_list_pop(idx)) shells.push_back(o);
    for (ObjectHeader* o : shells) {
        o->refcount.store(1, std::memory_order_relaxed);
        decref(o);
    }
    return static_cast<uint32_t>(shells.size());
}

// Each case runs on a fresh thread, whose free lists start empty.
template <class F>
uint32_t on_fresh_thread(F body, ObjectHeader* cls = global_context().list_type) {
    uint32_t n = 0;
    std::thread t([&] {
        body();
        n = parked(cls);
    });
    t.join();
    return n;
}

TEST_F(GcPayloadTest, ListFreeListKeepsAtMostEightyExactShells) {
    ObjectHeader* list_type = ctx().list_type;
    OwnedRef list_sub = make_class(vm(), "L", {list_type});
    ASSERT_TRUE(list_sub);
    // A list made and dropped in a loop keeps reusing one shell; 1000 lists
    // dropped together leave 80.
    EXPECT_EQ(on_fresh_thread([] {
                  for (int i = 0; i < 1000; ++i) new_list_object({});
              }),
              1u);
    EXPECT_EQ(on_fresh_thread([] {
                  std::vector<OwnedRef> many;
                  for (int i = 0; i < 1000; ++i) many.push_back(new_list_object({}));
              }),
              80u);
    // A subclass instance, and a list published to lock-free readers, are
    // freed, never parked.
    OwnedRef sub_instance = list_new_instance(vm(), list_sub.get()).take();
    ASSERT_TRUE(sub_instance);
    EXPECT_EQ(on_fresh_thread([&] { sub_instance.reset(); }), 0u);
    EXPECT_EQ(on_fresh_thread([] {
                  OwnedRef o = new_list_object({});
                  mark_deferred_free(o.get());
              }),
              0u);
    // A parked shell comes back as an empty, tracked list.
    std::thread t([] {
        ObjectHeader* first;
        {
            std::vector<OwnedRef> v;
            v.push_back(new_float(1.0));
            OwnedRef l = new_list_object(std::move(v));
            first = l.get();
        }
        OwnedRef again = new_list_object({});
        EXPECT_EQ(again.get(), first);
        EXPECT_EQ(list_payload(again.get())->items.size(), 0u);
        EXPECT_TRUE(gc_is_tracked(again.get()));
        EXPECT_EQ(ref_count(again.get()), 1u);
    });
    t.join();
}

TEST_F(GcPayloadTest, ComplexFreeListKeepsAtMostAHundredExactShells) {
    ObjectHeader* complex_type = ctx().complex_type;
    OwnedRef complex_sub = make_class(vm(), "C", {complex_type});
    ASSERT_TRUE(complex_sub);
    EXPECT_EQ(on_fresh_thread(
                  [] {
                      std::vector<OwnedRef> many;
                      for (int i = 0; i < 1000; ++i) many.push_back(new_complex(i, 1.0));
                  },
                  complex_type),
              100u);
    OwnedRef sub_instance = new_complex_of_class(complex_sub.get(), 1.0, 2.0);
    EXPECT_EQ(on_fresh_thread([&] { sub_instance.reset(); }, complex_type), 0u);
    // A reused shell carries the new value.
    std::thread t([] {
        ObjectHeader* first = new_complex(1.0, 2.0).get();
        OwnedRef again = new_complex(3.0, 4.0);
        EXPECT_EQ(again.get(), first);
        EXPECT_EQ(payload_of<PyComplex>(again.get())->re, 3.0);
        EXPECT_EQ(payload_of<PyComplex>(again.get())->im, 4.0);
    });
    t.join();
}

// Objects made without collector links (int, float, str) are released on a
// short path, except those published to lock-free readers: they wait on the
// deferred list, whether or not their class has a free list, and are freed
// only once this thread reports a quiescent state.
TEST_F(GcPayloadTest, PublishedObjectsWithoutLinksWaitOnTheDeferredList) {
    struct Case {
        const char* kind;
        OwnedRef (*make)();
    };
    const Case cases[] = {
        {"int", [] { return int_from_i64(int64_t(1) << 40); }},
        {"float", [] { return new_float(2.5); }},
        {"str", [] { return new_str(std::string(40, 'q') + "published"); }},
    };
    for (const Case& c : cases) {
        OwnedRef o = c.make();
        ASSERT_EQ(o->gc_generation, kGcNoLinks) << c.kind;
        ASSERT_FALSE(is_immortal(o.get())) << c.kind;
        mark_deferred_free(o.get());
        uint64_t total = deferred_free_total();
        o.reset();
        EXPECT_EQ(deferred_free_total(), total + 1) << c.kind;
    }
    report_quiescent_state();
}

}  // namespace
}  // namespace dz
