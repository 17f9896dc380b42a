// Attribute lookup along the MRO through the attribute cache, invalidation
// after class changes (attributes, __bases__), the generic get and set of
// instances, and the error texts of failed accesses.
#include <atomic>
#include <thread>

#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type_class.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {
using AttrCache = testing::TypesTest;
using AttrCacheThread = testing::TypesTest;
using AttrGeneric = testing::TypesTest;
using testing::make_class;

// Returns -999 after recording a non-fatal failure when the object is null or does not fit an
// int64_t. The null test runs first, so a missing value is reported and not dereferenced.
int64_t int_value(ObjectHeader* o) {
    int64_t v = -999;
    EXPECT_TRUE(o && int_to_i64(o, v));
    return v;
}

// An absent name gives -1, so the classes in these tests store only non-negative values under the
// names read through this helper.
int64_t lookup_int(ObjectHeader* cls, const char* name) {
    OwnedRef v = type_lookup(cls, intern_str(name));
    return v ? int_value(v.get()) : -1;
}

// A, B and C form a chain, and most checks read through C, two levels below the class that
// changes. That way an invalidation that stopped at the direct subclass would be noticed.
TEST_F(AttrCache, ClassChangesReachSubclassesAndAbsentEntries) {
    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type}, {{"x", int_from_i64(1)}});
    OwnedRef b = make_class(vm, "B", {a.get()});
    OwnedRef c = make_class(vm, "C", {b.get()});
    ObjectHeader* x = intern_str("x");
    ObjectHeader* y = intern_str("y_never_set");

    // Fill the cache (twice: the second read is a hit), absent names too.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lookup_int(c.get(), "x"), 1);
        EXPECT_FALSE(type_lookup(c.get(), y));
    }
    // A nonzero tag shows that the lookups above gave the class a version under which its entries
    // are cached; zero stands for no valid tag.
    EXPECT_NE(type_payload(c.get())->version_tag.load(), 0u);

    // The change is made on A alone, yet C's tag has to drop to zero at once, since C's cached
    // answer for x came from A.
    type_set_attr(a.get(), x, int_from_i64(2));
    EXPECT_EQ(type_payload(c.get())->version_tag.load(), 0u) << "subclass tag withdrawn";
    EXPECT_EQ(lookup_int(c.get(), "x"), 2);
    EXPECT_EQ(lookup_int(b.get(), "x"), 2);

    // A name cached as absent appears once a base defines it.
    type_set_attr(a.get(), y, int_from_i64(7));
    EXPECT_EQ(lookup_int(c.get(), "y_never_set"), 7);

    // A subclass's own value shadows the base's, and deleting it uncovers it.
    ASSERT_TRUE(type_setattro(vm, b.get(), x, int_from_i64(5).get()).ok());
    EXPECT_EQ(lookup_int(c.get(), "x"), 5);
    // A null value means delete. With B's own 5 gone, the lookup must go on to A and find 2, not
    // the cached 5 and not an absent entry.
    ASSERT_TRUE(type_setattro(vm, b.get(), x, nullptr).ok());
    EXPECT_EQ(lookup_int(c.get(), "x"), 2);
}

// Only B is reassigned. D sits below it and is never touched directly, so its method-resolution
// order and its cached x both have to be renewed through B.
TEST_F(AttrCache, BasesAssignmentChangesLookupsOfTheWholeSubtree) {
    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type}, {{"x", int_from_i64(1)}});
    OwnedRef other = make_class(vm, "Other", {vm.ctx->object_type}, {{"x", int_from_i64(3)}});
    OwnedRef b = make_class(vm, "B", {a.get()});
    OwnedRef d = make_class(vm, "D", {b.get()});
    EXPECT_EQ(lookup_int(d.get(), "x"), 1);

    OwnedRef nb = testing::tuple_of({other.get()});
    VoidResult r = type_set_bases(vm, b.get(), nb.get());
    ASSERT_TRUE(r.ok()) << testing::error_of(vm, r);
    EXPECT_EQ(lookup_int(b.get(), "x"), 3);
    EXPECT_EQ(lookup_int(d.get(), "x"), 3);
    EXPECT_TRUE(type_mro_contains(d.get(), other.get()));
    EXPECT_FALSE(type_mro_contains(d.get(), a.get()));
    // The subclass lists move along with the bases: A loses B, its one direct subclass, and Other
    // gains exactly one entry, because D is listed under B and not under Other.
    EXPECT_TRUE(type_live_subclasses(a.get()).empty());
    ASSERT_EQ(type_live_subclasses(other.get()).size(), 1u);
    EXPECT_EQ(bases_assignment_count() > 0, true);
}

// Each refused assignment must fail before anything is altered. The cases therefore run one after
// another on the same classes, and the original bases and order are checked once at the end.
TEST_F(AttrCache, BasesAssignmentErrorsLeaveTheClassUnchanged) {
    // R gives A and B one layout, so only the cycle check can refuse them.
    OwnedRef root = make_class(vm, "R", {vm.ctx->object_type});
    OwnedRef a = make_class(vm, "A", {root.get()});
    OwnedRef b = make_class(vm, "B", {a.get()});
    OwnedRef plain = make_class(vm, "Plain", {vm.ctx->object_type});
    // BASETYPE permits subclassing and the size of 64 sets the instance layout apart from
    // object's, so the layout comparison is the check that refuses this class.
    TypeSlotRecord wide;
    wide.flags = tpflags::BASETYPE;
    wide.basic_size = 64;
    OwnedRef w = testing::native_class("test.Wide", wide);
    OwnedRef one = int_from_i64(1);
    OwnedRef empty = testing::tuple_of({});

    struct Case {
        ObjectHeader* cls;
        OwnedRef value;  // null: delete
        const char* error;
    };
    // B already derives from A, so giving A the base B would close a loop, and A as its own base
    // is the shortest loop. Both must be found before an order is computed.
    Case cases[] = {
        {a.get(), OwnedRef(), "can't delete attribute"},
        {a.get(), empty.clone(), "can only assign non-empty tuple to A.__bases__, not ()"},
        {a.get(), testing::tuple_of({one.get()}), "A.__bases__ must be tuple of classes, not 'int'"},
        {a.get(), testing::tuple_of({b.get()}), "a __bases__ item causes an inheritance cycle"},
        {a.get(), testing::tuple_of({a.get()}), "a __bases__ item causes an inheritance cycle"},
        {plain.get(), testing::tuple_of({w.get()}),
         "__bases__ assignment: 'Wide' object layout differs from 'object'"},
        // A class whose base is object cannot take a heap class (which adds
        // dict and weak-reference storage) as its base.
        {plain.get(), testing::tuple_of({a.get()}),
         "__bases__ assignment: 'A' object layout differs from 'object'"},
        {vm.ctx->int_type, testing::tuple_of({a.get()}),
         "cannot set '__bases__' attribute of immutable type 'int'"},
    };
    for (Case& c : cases) {
        VoidResult r = type_set_bases(vm, c.cls, c.value.get());
        EXPECT_EQ(testing::error_of(vm, r), c.error);
    }
    // After all the refusals A still has R as its single base, and B still reaches A.
    OwnedRef bases = type_bases(a.get());
    ASSERT_EQ(tuple_len(bases.get()), 1u);
    EXPECT_EQ(tuple_item(bases.get(), 0), root.get());
    EXPECT_TRUE(type_mro_contains(b.get(), a.get()));
}

// With the counter at its highest value no further tag is handed out: assign_version_tag returns
// 0, and lookups have to walk the classes each time and still see the change from 4 to 6.
TEST_F(AttrCache, ExhaustedTagCounterFallsBackToUncachedLookup) {
    // The counter outlives this test's classes, so the old value is put back at the end. The
    // checks between are EXPECT and not ASSERT, because a fatal one would return before the
    // restore.
    uint32_t saved = version_tag_counter();
    set_version_tag_counter(0xFFFFFFFFu);
    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type}, {{"x", int_from_i64(4)}});
    EXPECT_EQ(assign_version_tag(a.get()), 0u);
    EXPECT_EQ(lookup_int(a.get(), "x"), 4);
    type_set_attr(a.get(), intern_str("x"), int_from_i64(6));
    EXPECT_EQ(lookup_int(a.get(), "x"), 6);
    set_version_tag_counter(saved);
}

// A descriptor class: __get__ returns "got"; with `data`, __set__ records.
OwnedRef descriptor_class(bool data) {
    TypeSlotRecord rec;
    rec.tp_descr_get = [](VirtualMachine&, ObjectHeader*, ObjectHeader*, ObjectHeader*) -> ObjResult {
        return new_str("got");
    };
    // The presence of a setter is what makes a descriptor a data descriptor and lets it win over
    // the instance dict. The setter here just reports success, as no check looks at what it was
    // given.
    if (data)
        rec.tp_descr_set = [](VirtualMachine&, ObjectHeader*, ObjectHeader*, ObjectHeader*) -> VoidResult {
            return VoidResult();
        };
    return testing::native_class(data ? "test.DataDescr" : "test.Descr", rec);
}

// Null and non-str objects give a marker text, so a wrong result fails the comparison instead of
// being read as a str.
std::string text(ObjectHeader* o) { return o && is_str(o) ? std::string(as_wtf8(o)) : "<not str>"; }

TEST_F(AttrGeneric, DescriptorsAgainstTheInstanceDict) {
    OwnedRef data_cls = descriptor_class(true);
    OwnedRef plain_cls = descriptor_class(false);
    // The three attributes cover the three ranks of class attribute: a descriptor with a setter,
    // one without, and a plain value. Each later gets a rival 99 in the instance dict.
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type},
                            {{"data", alloc_plain_instance(data_cls.clone())},
                             {"plain", alloc_plain_instance(plain_cls.clone())},
                             {"value", int_from_i64(10)}});
    OwnedRef obj = alloc_plain_instance(k.clone());
    // The dict is filled directly, because setting "data" as an attribute would go to the
    // descriptor's setter and never place the rival value there.
    OwnedRef dict = object_instance_dict_ensure(vm, obj.get());
    ASSERT_TRUE(dict);
    for (const char* n : {"data", "plain", "value"})
        ASSERT_TRUE(dict_set_item(vm, dict.get(), intern_str(n), int_from_i64(99).get()).ok());

    // A data descriptor wins over the instance dict; the others lose to it.
    ObjResult r = get_attr_str(vm, obj.get(), "data");
    EXPECT_EQ(text(r.value()), "got");
    EXPECT_EQ(int_value(get_attr_str(vm, obj.get(), "plain").value()), 99);
    EXPECT_EQ(int_value(get_attr_str(vm, obj.get(), "value").value()), 99);

    // A name built at run time (not interned) still finds class attributes.
    OwnedRef runtime_name = new_str_copy("data");
    // The name equals the interned "data" in text but is a separate object, so the lookup has to
    // match by content and not by address alone.
    EXPECT_EQ(text(get_attr(vm, obj.get(), runtime_name.get()).value()), "got");
    OwnedRef dynamic = new_str_copy("never_an_attribute_here");
    EXPECT_TRUE(get_attr(vm, obj.get(), dynamic.get()).is_err());
    EXPECT_FALSE(runtime_name->refcount.load() & refbits::kInterned) << "lookups do not intern";
    EXPECT_FALSE(dynamic->refcount.load() & refbits::kInterned);

    // Setting goes to the instance dict, deleting removes it again.
    OwnedRef fresh = alloc_plain_instance(k.clone());
    // A new instance is used because the dict of `obj` already holds 99 under this name.
    ASSERT_TRUE(set_attr_str(vm, fresh.get(), "value", int_from_i64(5).get()).ok());
    EXPECT_EQ(int_value(get_attr_str(vm, fresh.get(), "value").value()), 5);
    ASSERT_TRUE(del_attr(vm, fresh.get(), intern_str("value")).ok());
    // Once the instance's own 5 is deleted, the class value 10 is visible again; the deletion did
    // not touch the class.
    EXPECT_EQ(int_value(get_attr_str(vm, fresh.get(), "value").value()), 10);
}

TEST_F(AttrGeneric, ErrorTexts) {
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type});
    OwnedRef obj = alloc_plain_instance(k.clone());
    ObjResult r = get_attr_str(vm, obj.get(), "missing");
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.err()->type_obj(), vm.ctx->exc_AttributeError);
    EXPECT_EQ(testing::error_of(vm, r), "'K' object has no attribute 'missing'");
    VoidResult d = del_attr(vm, obj.get(), intern_str("missing"));
    EXPECT_EQ(testing::error_of(vm, d), "'K' object has no attribute 'missing'");

    // Classes without setattro (and without getattro) refuse with TypeError.
    TypeSlotRecord none_rec;
    OwnedRef bare_cls = testing::native_class("test.Bare", none_rec);
    TypeSlotRecord ro_rec;
    // This class has a getter slot but no setter slot, while the bare class has neither. The error
    // text depends on that difference: "only read-only attributes" against "no attributes".
    ro_rec.tp_getattro = &object_generic_getattro;
    OwnedRef ro_cls = testing::native_class("test.ReadOnly", ro_rec);
    OwnedRef bare = alloc_plain_instance(bare_cls.clone());
    OwnedRef ro = alloc_plain_instance(ro_cls.clone());
    OwnedRef v = int_from_i64(1);
    struct Case {
        ObjectHeader* obj;
        ObjectHeader* value;
        const char* error;
    } cases[] = {
        {bare.get(), v.get(), "'test.Bare' object has no attributes (assign to x)"},
        {bare.get(), nullptr, "'test.Bare' object has no attributes (del x)"},
        {ro.get(), v.get(), "'test.ReadOnly' object has only read-only attributes (assign to x)"},
        {ro.get(), nullptr, "'test.ReadOnly' object has only read-only attributes (del x)"},
    };
    // Setting and deleting share one entry point, with a null value meaning delete, and the
    // message names the operation that was tried.
    for (Case& c : cases) {
        VoidResult sr = set_attr(vm, c.obj, intern_str("x"), c.value);
        EXPECT_EQ(testing::error_of(vm, sr), c.error);
        EXPECT_EQ(sr.err()->type_obj(), vm.ctx->exc_TypeError);
    }

    // Classes: lookups and immutable classes.
    ObjResult cr = type_getattro(vm, k.get(), intern_str("nope"));
    EXPECT_EQ(testing::error_of(vm, cr), "type object 'K' has no attribute 'nope'");
    VoidResult cd = type_setattro(vm, k.get(), intern_str("nope"), nullptr);
    EXPECT_EQ(testing::error_of(vm, cd), "type object 'K' has no attribute 'nope'");
    VoidResult ci = type_setattro(vm, vm.ctx->int_type, intern_str("x"), v.get());
    EXPECT_EQ(testing::error_of(vm, ci), "cannot set 'x' attribute of immutable type 'int'");
}

// The method lookup returns the function and the instance separately, so a caller can pass the
// instance as the first argument without creating a bound method. The function is never run here;
// only identities are compared.
TEST_F(AttrGeneric, MethodLookupLeavesMethodsUnbound) {
    OwnedRef fn = testing::make_fn([](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
        return int_from_i64(static_cast<int64_t>(a.size()));
    });
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type}, {{"m", fn.clone()}});
    OwnedRef obj = alloc_plain_instance(k.clone());
    CallResult<MethodLookup> m = object_get_method(vm, obj.get(), intern_str("m"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value().self.get(), obj.get());
    EXPECT_EQ(m.value().value.get(), fn.get());
    CallResult<MethodLookup> missing = object_get_method(vm, obj.get(), intern_str("zz"));
    EXPECT_EQ(testing::error_of(vm, missing), "'K' object has no attribute 'zz'");
}

// Readers never see a value older than a change once the changing call has
// returned, and never see values go backwards.
TEST_F(AttrCacheThread, LookupsRacingWithChangesStayCurrent) {
    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type}, {{"x", int_from_i64(0)}});
    OwnedRef b = make_class(vm, "B", {a.get()});
    ObjectHeader* x = intern_str("x");
    // `published` is a lower limit for readers: it is raised to i only after the change to i has
    // returned, so whoever has read i there must find i or something newer in the class.
    std::atomic<int64_t> published{0};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto reader = [&] {
        ScopedTestVm rvm;
        int64_t last = 0;
        while (!stop.load()) {
            // The limit has to be read before the lookup. Read afterwards, it could already be 6
            // when the lookup had rightly returned 5, and a correct read would count as a failure.
            int64_t floor = published.load();
            OwnedRef v = type_lookup(b.get(), x);
            int64_t got = -1;
            // `got` starts at -1, below any limit, and the comparison with `last` catches a reader
            // that sees 5 and later 4, even if both are above the limit.
            if (!v || !int_to_i64(v.get(), got) || got < floor || got < last) ++failures;
            last = got;
        }
    };
    std::thread r1(reader), r2(reader);
    for (int64_t i = 1; i <= 3000; ++i) {
        type_set_attr(a.get(), x, int_from_i64(i));
        published.store(i);
        // The writing thread checks its own change as well, which must be visible through the
        // subclass as soon as the call returns.
        if (lookup_int(b.get(), "x") != i) ++failures;
    }
    // The flag is set before joining, since the readers loop until they see it and the joins would
    // otherwise never return.
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(failures.load(), 0);
}

// B is switched between two bases while the readers look up x through D. An order caught half
// rebuilt would lack x and give -1, which counts as a failure just like any other value than 1 or
// 2.
TEST_F(AttrCacheThread, BasesAssignmentRacingWithLookups) {
    // Both bases derive from the same root, which gives them one layout, so the switches are not
    // refused for a layout difference.
    OwnedRef root = make_class(vm, "R", {vm.ctx->object_type});
    OwnedRef a1 = make_class(vm, "A1", {root.get()}, {{"x", int_from_i64(1)}});
    OwnedRef a2 = make_class(vm, "A2", {root.get()}, {{"x", int_from_i64(2)}});
    OwnedRef b = make_class(vm, "B", {a1.get()});
    OwnedRef d = make_class(vm, "D", {b.get()});
    OwnedRef to1 = testing::tuple_of({a1.get()});
    OwnedRef to2 = testing::tuple_of({a2.get()});
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto reader = [&] {
        ScopedTestVm rvm;
        while (!stop.load()) {
            int64_t got = lookup_int(d.get(), "x");
            if (got != 1 && got != 2) ++failures;
        }
    };
    std::thread r1(reader), r2(reader);
    for (int i = 0; i < 400; ++i) {
        // B starts under A1, so the even passes, beginning with 0, move it to A2 and the odd ones
        // back; thus each pass is a real change.
        bool second = i % 2 == 0;
        VoidResult r = type_set_bases(vm, b.get(), second ? to2.get() : to1.get());
        if (r.is_err()) ++failures;
        if (lookup_int(d.get(), "x") != (second ? 2 : 1)) ++failures;
    }
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {
using AttrModule = testing::TypesTest;

// module_getattro is called directly on plain instances, since what decides the outcome is the
// content of the instance dict: the name, the spec and the hook.
TEST_F(AttrModule, MissingNamesAndTheModuleGetattrHook) {
    OwnedRef mod_cls = make_class(vm, "module_like", {vm.ctx->object_type});
    OwnedRef ns_cls = make_class(vm, "NS", {vm.ctx->object_type});
    auto module_with = [&](std::vector<std::pair<const char*, ObjectHeader*>> entries) {
        OwnedRef m = alloc_plain_instance(mod_cls.clone());
        OwnedRef d = object_instance_dict_ensure(vm, m.get());
        for (auto& [k, v] : entries) EXPECT_TRUE(dict_set_item(vm, d.get(), intern_str(k), v).ok());
        return m;
    };
    OwnedRef name = new_str("pkg");
    OwnedRef spec = alloc_plain_instance(ns_cls.clone());
    // A true _initializing on the spec selects the message about a partially initialized module
    // and a circular import.
    ASSERT_TRUE(set_attr_str(vm, spec.get(), "_initializing", vm.ctx->true_value).ok());
    OwnedRef hook = testing::make_fn(
        [](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult { return new_str("hooked"); },
        false);
    // A __name__ that is not a str is treated like a missing one, so the message leaves the module
    // name out.
    OwnedRef bad_name = int_from_i64(3);

    struct Case {
        std::vector<std::pair<const char*, ObjectHeader*>> dict;
        const char* error;  // null: the hook answers
    } cases[] = {
        {{{"__name__", name.get()}}, "module 'pkg' has no attribute 'x'"},
        {{}, "module has no attribute 'x'"},
        {{{"__name__", bad_name.get()}}, "module has no attribute 'x'"},
        {{{"__name__", name.get()}, {"__spec__", spec.get()}},
         "partially initialized module 'pkg' has no attribute 'x' (most likely due to a circular import)"},
        {{{"__name__", name.get()}, {"__getattr__", hook.get()}}, nullptr},
    };
    // Each case gets a new module object, so no entry from one case can affect the next.
    for (Case& c : cases) {
        OwnedRef m = module_with(c.dict);
        ObjResult r = module_getattro(vm, m.get(), intern_str("x"));
        if (c.error) {
            EXPECT_EQ(testing::error_of(vm, r), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << testing::error_of(vm, r);
            EXPECT_EQ(text(r.value()), "hooked");
        }
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {
using AttrSpecCache = testing::TypesTest;

// A function may be cached on a class only under the class's current tag, and any change to the
// class drops it. Otherwise a later call could use a function that no longer belongs to the class.
TEST_F(AttrSpecCache, CachedFunctionsLiveOnlyAsLongAsTheTag) {
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type}, {{"x", int_from_i64(1)}});
    uint32_t tag = assign_version_tag(k.get());
    ASSERT_NE(tag, 0u);
    SpecializationCache& c = type_payload(k.get())->heap->spec;
    // A str serves as the function because only its identity and its flags are examined here.
    OwnedRef fn = new_str("init-fn");
    // Both refusals are tested before the accepted store: first a tag that is not the current one,
    // then a function version of 0. The slot must still be null after them.
    EXPECT_FALSE(spec_cache_store_init(k.get(), tag + 1, fn.clone(), 5)) << "stale tag";
    EXPECT_FALSE(spec_cache_store_init(k.get(), tag, fn.clone(), 0)) << "no version";
    EXPECT_EQ(c.init.load(), nullptr);
    ASSERT_TRUE(spec_cache_store_init(k.get(), tag, fn.clone(), 5));
    EXPECT_EQ(c.init.load(), fn.get());
    EXPECT_EQ(c.init_version.load(), 5u);
    // A successful store also marks the object itself for deferred freeing, which is visible in
    // the flag bits of its reference count.
    EXPECT_TRUE(fn->refcount.load() & refbits::kDeferredFree);
    // The change concerns x and not the cached function, yet it clears both the pointer and its
    // version, since the tag covers the class as a whole.
    type_set_attr(k.get(), intern_str("x"), int_from_i64(2));
    EXPECT_EQ(c.init.load(), nullptr);
    EXPECT_EQ(c.init_version.load(), 0u);
}

}  // namespace
}  // namespace dz
