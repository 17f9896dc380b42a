// The named methods of object: __format__, __sizeof__, __dir__,
// __init_subclass__, __subclasshook__, __getstate__ and the reduction
// methods, the latter against a stand-in copyreg module in sys.modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "runtime/core_types/core_types.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/core/type_test_util.h"
#include "types/containers/list.h"

namespace dz {
namespace {

using testing::Attrs;
using testing::make_class;
using testing::make_fn;

// Fixture that gives the test VM a small import environment: empty sys and builtins modules and an
// empty sys.modules dict. Tests reach object's methods through call(), which goes through ordinary
// attribute lookup, so overrides on a test class take effect. A test that needs copyreg calls
// install_copyreg() first; until then importing it fails, and some tests check exactly that.
class ObjectMethodsTest : public testing::TypesTest {
protected:
    // Source of the singletons and builtin classes that the tests compare against by identity.
    CoreContext& ctx = *vm.ctx;
    // These own the modules for the length of a test; the VM is only handed raw pointers to sys
    // and builtins.
    OwnedRef sys, builtins, modules;

    void SetUp() override {
        sys = new_module_object(vm, "sys").take();
        builtins = new_module_object(vm, "builtins").take();
        modules = new_dict_object();
        ASSERT_TRUE(set_attr_str(vm, sys.get(), "modules", modules.get()).ok());
        // The VM fields take plain pointers, so the members above must outlive every use of them.
        vm.sys_module = sys.get();
        vm.builtins = builtins.get();
    }
    // The members are destroyed after TearDown returns, so the VM's pointers are cleared first and
    // cannot be left pointing at freed modules.
    void TearDown() override {
        vm.sys_module = nullptr;
        vm.builtins = nullptr;
    }

    // Installs a copyreg module whose _slotnames returns `slotnames`, and
    // whose __newobj__, __newobj_ex__ and _reduce_ex are recognisable
    // stand-ins (_reduce_ex returns its arguments as a tuple).
    OwnedRef copyreg;
    // May be called more than once in a test: each call builds a new module and replaces the
    // "copyreg" entry in sys.modules. The argument is only borrowed, but returning() takes its own
    // reference, so passing the pointer of a temporary works.
    void install_copyreg(ObjectHeader* slotnames) {
        copyreg = new_module_object(vm, "copyreg").take();
        // The false argument makes this a plain function, as it is stored on a module rather than
        // on a class.
        OwnedRef slot_fn = returning(slotnames, false);
        // Echoing the arguments lets a test see exactly which object and protocol number the
        // reduction code passed on.
        OwnedRef reduce_fn = make_fn([](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
            return testing::tuple_of(a);
        }, false);
        ASSERT_TRUE(set_attr_str(vm, copyreg.get(), "_slotnames", slot_fn.get()).ok());
        ASSERT_TRUE(set_attr_str(vm, copyreg.get(), "_reduce_ex", reduce_fn.get()).ok());
        // Two distinct singletons are used so that an identity check on the first item of a reduce
        // tuple tells which reconstruction function was chosen.
        ASSERT_TRUE(set_attr_str(vm, copyreg.get(), "__newobj__", ctx.ellipsis_value).ok());
        ASSERT_TRUE(set_attr_str(vm, copyreg.get(), "__newobj_ex__", ctx.not_implemented_value).ok());
        // The fast import path needs builtins.__import__ to exist; it is never
        // called because copyreg sits in sys.modules.
        ASSERT_TRUE(set_attr_str(vm, builtins.get(), "__import__", reduce_fn.get()).ok());
        OwnedRef k = new_str("copyreg");
        ASSERT_TRUE(set_item(vm, modules.get(), k.get(), copyreg.get()).ok());
    }

    // Looks the method up on the object and calls what comes back. The lookup already binds the
    // receiver, so args holds only the remaining arguments. A failed lookup returns its error
    // before any call is made, which is why tests can treat both kinds of failure alike.
    ObjResult call(ObjectHeader* obj, const char* method, std::vector<ObjectHeader*> args = {}) {
        DZ_TRY(OwnedRef m, get_attr_str(vm, obj, method));
        return call_object(vm, m.get(), args.data(), args.size());
    }
    // Takes the result by value, so callers with a named result move it in. A success yields "<no
    // error>", which lets tables of cases list successes next to expected messages.
    std::string err(ObjResult r) { return testing::error_of(vm, r); }
    // A non-str gives a fixed marker instead of a failure, so a test can count unexpected items.
    std::string text(ObjectHeader* s) { return is_str(s) ? std::string(as_wtf8(s)) : "<not a str>"; }
    // Reads the list through the generic length and item calls, and expects both to succeed. Items
    // that are not str come out as the marker from text().
    std::vector<std::string> str_list(ObjectHeader* list) {
        std::vector<std::string> out;
        int64_t n = object_len(vm, list).value();
        for (int64_t i = 0; i < n; ++i) {
            OwnedRef idx = new_int_i32(static_cast<int32_t>(i));
            ObjResult item = get_item_obj(vm, list, idx.get());
            out.push_back(text(item.value()));
        }
        return out;
    }
    OwnedRef instance(ObjectHeader* cls) { return new_plain_instance(cls); }
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // If the conversion fails, the odd starting value makes the following comparison fail as well.
    int64_t i64(ObjectHeader* o) {
        int64_t v = -12345;
        EXPECT_TRUE(int_to_i64(o, v));
        return v;
    }
    // A callable returning `value` (kept alive by the callable).
    static OwnedRef returning(ObjectHeader* value, bool method = true) {
        // The shared_ptr lets copies of the closure share one owned reference, and each call hands
        // out a new clone of it. The tests can therefore compare the returned object with the
        // original by identity.
        auto keep = std::make_shared<OwnedRef>(OwnedRef::borrow(value));
        return make_fn([keep](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult { return keep->clone(); },
                       method);
    }
};

TEST_F(ObjectMethodsTest, FormatEmptySpecIsStrOtherwiseTypeError) {
    OwnedRef point = make_class(vm, "Point", {});
    OwnedRef p = instance(point.get());
    OwnedRef o = instance(ctx.object_type);
    OwnedRef empty = new_str(""), spec = new_str("x");

    // Point defines no __str__, so its str falls back to its repr, and the two texts must match.
    ObjResult r = call(p.get(), "__format__", {empty.get()});
    ASSERT_TRUE(r.ok()) << err(std::move(r));
    EXPECT_EQ(text(r.value()), text(object_repr(vm, p.get()).value()));

    EXPECT_EQ(err(call(o.get(), "__format__", {spec.get()})),
              "unsupported format string passed to object.__format__");
    // The message names the receiver's class, not the class that defines the method: Point
    // inherits __format__ from object, yet Point appears in the text.
    EXPECT_EQ(err(call(p.get(), "__format__", {spec.get()})),
              "unsupported format string passed to Point.__format__");
    // The spec must be a str.
    OwnedRef one = new_int_i32(1);
    // Only the exception type is checked here, so the wording of this error may change freely.
    ObjResult bad = call(o.get(), "__format__", {one.get()});
    ASSERT_TRUE(bad.is_err());
    EXPECT_TRUE(exception_matches(bad.err(), ctx.exc_TypeError));
}

TEST_F(ObjectMethodsTest, SizeofIsTheClassBasicSizeWithTheTargetHeader) {
    TypeSlotRecord rec{};
    // The record's size counts the payload without the header, so the expected result is 28 + 20 =
    // 48.
    rec.basic_size = 20;
    OwnedRef cls = testing::native_class("sized", rec);
    OwnedRef o = instance(cls.get());
    ObjResult r = call(o.get(), "__sizeof__");
    ASSERT_TRUE(r.ok()) << err(std::move(r));
    EXPECT_EQ(i64(r.value()), 48);  // 28-byte header + payload
    // A bare object is the header alone, the same as object.__basicsize__.
    OwnedRef plain = instance(vm.ctx->object_type);
    ObjResult p = call(plain.get(), "__sizeof__");
    ASSERT_TRUE(p.ok()) << err(std::move(p));
    EXPECT_EQ(i64(p.value()), 28);
    ObjResult b = get_attr_str(vm, vm.ctx->object_type, "__basicsize__");
    ASSERT_TRUE(b.ok()) << err(std::move(b));
    EXPECT_EQ(i64(b.value()), 28);
}

TEST_F(ObjectMethodsTest, DirMergesInstanceDictAndClassNamesSorted) {
    OwnedRef one = new_int_i32(1);
    // "shared" is set on the class here and on the instance below, so it reaches the listing from
    // two sources, while "area" comes from the class alone.
    OwnedRef point = make_class(vm, "Point", {}, Attrs{{"shared", one.clone()}, {"area", one.clone()}});
    OwnedRef p = instance(point.get());
    ASSERT_TRUE(set_attr_str(vm, p.get(), "zeta", one.get()).ok());
    ASSERT_TRUE(set_attr_str(vm, p.get(), "shared", one.get()).ok());
    // Setting attributes above guarantees that the instance dict exists. The integer key is put in
    // directly, because attribute assignment only takes names.
    OwnedRef d = object_instance_dict_opt(p.get());
    ASSERT_TRUE(d);
    ASSERT_TRUE(dict_set_item(vm, d.get(), one.get(), one.get()).ok());  // non-str key: left out

    ObjResult r = call(p.get(), "__dir__");
    ASSERT_TRUE(r.ok()) << err(std::move(r));
    std::vector<std::string> names = str_list(r.value());
    // Equal neighbours still count as sorted, so the repeated "shared" does not break this check.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    auto count = [&](const char* n) { return std::count(names.begin(), names.end(), n); };
    EXPECT_EQ(count("zeta"), 1);
    EXPECT_EQ(count("area"), 1);
    EXPECT_EQ(count("shared"), 2);  // instance dict and class both
    EXPECT_EQ(count("__reduce_ex__"), 1);  // from object
    // The integer key would show up as this marker if it had been kept.
    EXPECT_EQ(count("<not a str>"), 0);
}

TEST_F(ObjectMethodsTest, InitSubclassAndSubclasshook) {
    OwnedRef one = new_int_i32(1);
    // __init_subclass__ is called on the class itself and accepts no extra positional arguments,
    // so the second call with one must raise TypeError.
    ObjResult r = call(ctx.object_type, "__init_subclass__");
    ASSERT_TRUE(r.ok()) << err(std::move(r));
    EXPECT_EQ(r.value(), ctx.none_value);
    ObjResult bad = call(ctx.object_type, "__init_subclass__", {one.get()});
    ASSERT_TRUE(bad.is_err());
    EXPECT_TRUE(exception_matches(bad.err(), ctx.exc_TypeError));

    // Both no arguments and two arguments give NotImplemented, which shows that the hook does not
    // check how many it receives.
    for (std::vector<ObjectHeader*> args : {std::vector<ObjectHeader*>{}, {one.get(), one.get()}}) {
        ObjResult h = call(ctx.object_type, "__subclasshook__", args);
        ASSERT_TRUE(h.ok()) << err(std::move(h));
        EXPECT_EQ(h.value(), ctx.not_implemented_value);
    }
}

TEST_F(ObjectMethodsTest, GetstateNeedsCopyregSlotNames) {
    OwnedRef point = make_class(vm, "Point", {});
    OwnedRef p = instance(point.get());
    // No copyreg importable: the plain pickling error.
    EXPECT_EQ(err(call(p.get(), "__getstate__")), "cannot pickle object");

    // None from _slotnames means there are no slots to collect, so the state depends on the
    // instance dict alone.
    OwnedRef none_names = OwnedRef::borrow(ctx.none_value);
    install_copyreg(none_names.get());
    ObjResult empty = call(p.get(), "__getstate__");
    ASSERT_TRUE(empty.ok()) << err(std::move(empty));
    EXPECT_EQ(empty.value(), ctx.none_value);  // an empty dict is no state

    OwnedRef one = new_int_i32(1);
    ASSERT_TRUE(set_attr_str(vm, p.get(), "x", one.get()).ok());
    ObjResult with_dict = call(p.get(), "__getstate__");
    ASSERT_TRUE(with_dict.ok());
    // The state is the live instance dict itself, not a copy, so later attribute changes would
    // show in it.
    EXPECT_EQ(with_dict.value(), object_instance_dict_opt(p.get()).get());

    // Slot names: present ones go into a second dict, missing ones are skipped.
    OwnedRef x = new_str("x"), missing = new_str("missing");
    std::vector<OwnedRef> v;
    v.push_back(x.clone());
    v.push_back(missing.clone());
    install_copyreg(new_list_object(std::move(v)).get());
    ObjResult slotted = call(p.get(), "__getstate__");
    ASSERT_TRUE(slotted.ok()) << err(std::move(slotted));
    ASSERT_TRUE(is_tuple(slotted.value()));
    // With slot values present the state becomes a pair: the instance dict first, the slot values
    // second.
    ASSERT_EQ(tuple_len(slotted.value()), 2u);
    ObjectHeader* slots = tuple_item(slotted.value(), 1);
    ASSERT_TRUE(is_dict(slots));
    // Two names were listed and one had a value, so one entry remains.
    EXPECT_EQ(dict_len(slots), 1);
    EXPECT_EQ(dict_get_str(slots, "x").get(), one.get());

    install_copyreg(one.get());  // neither a list nor None
    EXPECT_EQ(err(call(p.get(), "__getstate__")), "cannot pickle object");
}

TEST_F(ObjectMethodsTest, GetstateReportsSlotNamesChangingSize) {
    OwnedRef a = new_str("a"), b = new_str("b");
    std::vector<OwnedRef> v;
    v.push_back(a.clone());
    v.push_back(b.clone());
    OwnedRef names = new_list_object(std::move(v));
    install_copyreg(names.get());
    // Every attribute read appends to the slot-name list.
    ObjectHeader* list = names.get();
    // The closure keeps a raw pointer, so names must stay alive until the state call has finished.
    // The list starts with two names, and the first attribute read makes it three, which the size
    // check has to notice.
    OwnedRef grow = make_fn([list](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        list_append_locked(*list_payload(list), OwnedRef::borrow(v.ctx->none_value));
        return OwnedRef::borrow(v.ctx->none_value);
    });
    // Overriding __getattribute__ routes every attribute read on the instance through grow.
    OwnedRef cls = make_class(vm, "Growing", {}, Attrs{{"__getattribute__", grow.clone()}});
    OwnedRef p = instance(cls.get());
    // The default implementation is called directly because call() would look up __getstate__
    // through the override and get None instead of a method.
    EXPECT_EQ(err(object_getstate_default(vm, p.get(), false)), "__slotnames__ changed size during iteration");
}

TEST_F(ObjectMethodsTest, ReduceProtocolsBelowTwoCallCopyregReduceEx) {
    OwnedRef p = instance(make_class(vm, "Point", {}).get());
    // Without copyreg the import error is passed on.
    ObjResult none = call(p.get(), "__reduce__");
    ASSERT_TRUE(none.is_err());
    EXPECT_TRUE(exception_matches(none.err(), ctx.exc_ImportError));

    install_copyreg(ctx.none_value);
    OwnedRef one = new_int_i32(1);
    // A null arg means the method is called without arguments; protocol is the number expected to
    // reach _reduce_ex.
    struct Case {
        const char* method;
        ObjectHeader* arg;
        int64_t protocol;
    };
    // __reduce__ takes no protocol and must pass 0, while __reduce_ex__ must pass on the 1 it was
    // given.
    for (Case c : {Case{"__reduce__", nullptr, 0}, {"__reduce_ex__", one.get(), 1}}) {
        std::vector<ObjectHeader*> args;
        if (c.arg) args.push_back(c.arg);
        ObjResult r = call(p.get(), c.method, args);
        ASSERT_TRUE(r.ok()) << c.method << ": " << err(std::move(r));
        ASSERT_EQ(tuple_len(r.value()), 2u);
        EXPECT_EQ(tuple_item(r.value(), 0), p.get());
        EXPECT_EQ(i64(tuple_item(r.value(), 1)), c.protocol);
    }
    // The protocol is an unsigned machine integer.
    OwnedRef minus = new_int_i32(-1);
    // copyreg is installed by now, so the error has to come from the negative number. The test
    // only rules out ImportError and leaves the exact type open.
    ObjResult neg = call(p.get(), "__reduce_ex__", {minus.get()});
    ASSERT_TRUE(neg.is_err());
    EXPECT_FALSE(exception_matches(neg.err(), ctx.exc_ImportError));
}

TEST_F(ObjectMethodsTest, ReduceExProtocolTwoBuildsNewobjTuple) {
    install_copyreg(ctx.none_value);
    OwnedRef two = new_int_i32(2);
    OwnedRef point = make_class(vm, "Point", {});
    OwnedRef p = instance(point.get());
    ObjResult r = call(p.get(), "__reduce_ex__", {two.get()});
    ASSERT_TRUE(r.ok()) << err(std::move(r));
    // The five items are the reconstruction function, its arguments, the state, the list items and
    // the dict items.
    ASSERT_EQ(tuple_len(r.value()), 5u);
    EXPECT_EQ(tuple_item(r.value(), 0), ctx.ellipsis_value);  // copyreg.__newobj__
    ObjectHeader* newargs = tuple_item(r.value(), 1);
    ASSERT_EQ(tuple_len(newargs), 1u);
    // Point has no __getnewargs__ or __getnewargs_ex__, so the class is the only argument.
    EXPECT_EQ(tuple_item(newargs, 0), point.get());
    // The instance has no attributes and is neither a list nor a dict, so state, list items and
    // dict items are all None.
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(tuple_item(r.value(), i), ctx.none_value);

    // A list instance carries an iterator over its items.
    OwnedRef lst = new_list_object({});
    // Even an empty list gets an iterator in position 3; the dict position stays None.
    ObjResult rl = call(lst.get(), "__reduce_ex__", {two.get()});
    ASSERT_TRUE(rl.ok()) << err(std::move(rl));
    EXPECT_NE(tuple_item(rl.value(), 3), ctx.none_value);
    EXPECT_EQ(tuple_item(rl.value(), 4), ctx.none_value);
}

TEST_F(ObjectMethodsTest, ReduceExChecksGetnewargsResults) {
    install_copyreg(ctx.none_value);
    OwnedRef two = new_int_i32(2);
    OwnedRef one = new_int_i32(1);
    OwnedRef empty_dict = new_dict_object();
    OwnedRef full_dict = new_dict_object();
    ASSERT_TRUE(dict_set_item(vm, full_dict.get(), one.get(), one.get()).ok());
    OwnedRef args1 = testing::tuple_of({one.get()});
    // Each case installs one method returning result and names the message that follows, or "<no
    // error>" when the value is acceptable.
    struct Case {
        const char* method;
        OwnedRef result;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"__getnewargs__", one.clone(), "__getnewargs__ should return a tuple, not 'int'"});
    cases.push_back({"__getnewargs_ex__", one.clone(), "__getnewargs_ex__ should return a tuple, not 'int'"});
    cases.push_back({"__getnewargs_ex__", testing::tuple_of({one.get()}),
                     "__getnewargs_ex__ should return a tuple of length 2, not 1"});
    // The cases go from the outside in: a tuple at all, then its length, then the first item, then
    // the second. Here the length is right, so the int in first place is what gets reported.
    cases.push_back({"__getnewargs_ex__", testing::tuple_of({one.get(), empty_dict.get()}),
                     "first item of the tuple returned by __getnewargs_ex__ must be a tuple, not 'int'"});
    cases.push_back({"__getnewargs_ex__", testing::tuple_of({args1.get(), one.get()}),
                     "second item of the tuple returned by __getnewargs_ex__ must be a dict, not 'int'"});
    cases.push_back({"__getnewargs__", args1.clone(), "<no error>"});
    cases.push_back({"__getnewargs_ex__", testing::tuple_of({args1.get(), full_dict.get()}), "<no error>"});
    for (Case& c : cases) {
        // A new class per case keeps the methods apart, so a __getnewargs_ex__ from one case
        // cannot affect a __getnewargs__ case.
        OwnedRef cls = make_class(vm, "Point", {}, Attrs{{c.method, returning(c.result.get())}});
        OwnedRef p = instance(cls.get());
        ObjResult r = call(p.get(), "__reduce_ex__", {two.get()});
        EXPECT_EQ(err(std::move(r)), c.error) << c.method;
    }
    // With keyword arguments copyreg.__newobj_ex__ gets (cls, args, kwargs).
    OwnedRef cls = make_class(vm, "Point", {},
                              Attrs{{"__getnewargs_ex__", returning(testing::tuple_of({args1.get(), full_dict.get()}).get())}});
    OwnedRef p = instance(cls.get());
    ObjResult r = call(p.get(), "__reduce_ex__", {two.get()});
    ASSERT_TRUE(r.ok());
    // NotImplemented stands for __newobj_ex__ here, so this shows that the non-empty dict led away
    // from plain __newobj__.
    EXPECT_EQ(tuple_item(r.value(), 0), ctx.not_implemented_value);
    ObjectHeader* newargs = tuple_item(r.value(), 1);
    ASSERT_EQ(tuple_len(newargs), 3u);
    // The tuple and dict arrive as the same objects that the method returned, without being
    // copied.
    EXPECT_EQ(tuple_item(newargs, 1), args1.get());
    EXPECT_EQ(tuple_item(newargs, 2), full_dict.get());
}

TEST_F(ObjectMethodsTest, ReduceExPrefersAnOverriddenReduce) {
    OwnedRef marker = new_str("custom");
    OwnedRef fn = returning(marker.get());
    OwnedRef cls = make_class(vm, "Custom", {}, Attrs{{"__reduce__", fn.clone()}});
    OwnedRef p = instance(cls.get());
    OwnedRef two = new_int_i32(2);
    // Protocol 2 would normally go through copyreg. As none is installed, getting the marker back
    // shows that the overriding __reduce__ was called instead.
    ObjResult r = call(p.get(), "__reduce_ex__", {two.get()});  // no copyreg needed
    ASSERT_TRUE(r.ok()) << err(std::move(r));
    EXPECT_EQ(r.value(), marker.get());
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST(StaticGetters, ReturnTheContextClasses) {
    ScopedTestVm t;
    CoreContext& ctx = *t.vm().ctx;
    // Counts the classes really compared. Without it the test would pass even if every field were
    // empty and skipped.
    int checked = 0;
    // A field the builder left empty would fault when read: skip those.
#define DZ_BUILTIN_CLASS(field, name)                    \
    if (ctx.field) {                                     \
        EXPECT_EQ(static_##field(), ctx.field) << name; \
        ++checked;                                       \
    }
#include "runtime/bootstrap/builtin_classes.def"
// Exceptions get a stricter check than classes: an empty field fails the test at once instead of
// being skipped.
#define DZ_EXCEPTION(name, base)                                 \
    ASSERT_NE(ctx.exc_##name, nullptr) << #name;                 \
    EXPECT_EQ(static_exc_##name(), ctx.exc_##name) << #name;
#include "runtime/bootstrap/exceptions.def"
    EXPECT_GT(checked, 0);
    EXPECT_EQ(static_str_type(), ctx.str_type);
    EXPECT_EQ(none_static_type(), ctx.NoneType_type);
}

// Reading a cell before the context exists ends the process through the
// fault handler. The statement must run where no context was ever built: the
// threadsafe style runs it in a freshly started copy of the test binary. Under
// an emulator a copy cannot be started (the host cannot execute the ARM binary
// by itself); there CTest runs every test case in a process of its own, where
// nothing built a context before this test, so the forked child of the fast
// style starts from the same state.
TEST(StaticGettersDeathTest, ReadBeforeBuildIsAnInternalFault) {
    // An unset or empty variable both count as running without an emulator.
    const char* emulator = std::getenv("DZ_EMULATOR");
    // The style is a process-wide flag, so it is saved and put back for any later death test.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, emulator && *emulator ? "fast" : "threadsafe");
    // The text is a pattern matched against the child's stderr. EXPECT is used rather than ASSERT
    // so that the flag is restored even when the check fails.
    EXPECT_DEATH(static_str_type(), "internal error: interpreter fault");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace dz
