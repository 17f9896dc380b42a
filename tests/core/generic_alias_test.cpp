// types.GenericAlias construction: the type parameters collected from the
// arguments, the nesting limit, the shared __class_getitem__ of the generic
// builtin classes, subscription of `type`, and the alias's attributes and
// repr.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/core/type_test_util.h"
#include "types/containers/list.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

using testing::make_class;
using testing::make_fn;
using testing::tuple_of;

OwnedRef list_of(std::vector<ObjectHeader*> items) {
    std::vector<OwnedRef> v;
    for (ObjectHeader* o : items) v.push_back(OwnedRef::borrow(o));
    return new_list_object(std::move(v));
}

class GenericAliasTest : public testing::TypesTest {
protected:
    CoreContext& ctx = *vm.ctx;

    // A stand-in type variable: an instance of a class with __typing_subst__,
    // whose repr is `name`.
    OwnedRef type_var(const std::string& name) {
        // The name is captured by value because the class keeps this function and calls it long
        // after type_var has returned.
        OwnedRef repr = make_fn([name](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
            return new_str(name);
        });
        // The value of __typing_subst__ is None, and the tests still expect the instance to be
        // collected, so having the attribute is what marks a type variable; it need not be
        // callable.
        OwnedRef cls = make_class(vm, "TypeVar" + name, {ctx.object_type},
                                  {{"__typing_subst__", OwnedRef::borrow(ctx.none_value)},
                                   {"__repr__", std::move(repr)}});
        // An ASSERT_ macro can't be used here because it returns without a value, and this helper
        // returns an OwnedRef.
        ObjResult r = call_no_args(vm, cls.get());
        EXPECT_TRUE(r.ok());
        return r.take();
    }

    // For arguments expected to succeed. A failure is reported with the exception's text, but the
    // helper still goes on to take the result.
    OwnedRef alias(ObjectHeader* origin, ObjectHeader* args) {
        ObjResult r = make_generic_alias(vm, origin, args);
        EXPECT_TRUE(r.ok()) << err(r);
        return r.take();
    }

    // The alias's payload field as a vector of borrowed items.
    static std::vector<ObjectHeader*> items(ObjectHeader* tuple) {
        // The pointers are borrowed from the tuple, so the vector is usable only while the tuple
        // is alive. Comparing two such vectors compares object identity, not Python equality.
        std::vector<ObjectHeader*> v;
        for (size_t i = 0; i < tuple_len(tuple); ++i) v.push_back(tuple_item(tuple, i));
        return v;
    }
    // Dereferences without a null check, so the object must be an alias. The first test asserts
    // that payload_of finds a payload before using this.
    static PyGenericAlias& payload(ObjectHeader* a) { return *payload_of<PyGenericAlias>(a); }
    // Reads the field rather than the __parameters__ attribute, so a collection error and an
    // attribute lookup error show up in different tests.
    std::vector<ObjectHeader*> params(ObjectHeader* a) { return items(payload(a).parameters.get()); }

    // Accepts a successful result too, so it can be streamed into the message of an assertion
    // whatever the outcome.
    std::string err(ObjResult& r) { return r.ok() ? "<no error>" : testing::err_text(vm, r.err()); }
    // An error comes back as ordinary text, so a failed comparison prints the exception. The text
    // is copied into a std::string because the string object behind the view is released when r
    // goes out of scope.
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        if (r.is_err()) return "error: " + err(r);
        return std::string(as_wtf8(r.value()));
    }
};

TEST_F(GenericAliasTest, ConstructionWrapsANonTupleAndKeepsATuple) {
    OwnedRef a = alias(ctx.list_type, ctx.int_type);
    ASSERT_TRUE(payload_of<PyGenericAlias>(a.get()));
    EXPECT_EQ(a->type_obj(), ctx.types_GenericAlias_type);
    EXPECT_EQ(payload(a.get()).origin.get(), ctx.list_type);
    // int is not a tuple, so the stored arguments are the one-element tuple (int,).
    EXPECT_EQ(items(payload(a.get()).args.get()), std::vector<ObjectHeader*>{ctx.int_type});
    EXPECT_TRUE(params(a.get()).empty());
    EXPECT_FALSE(payload(a.get()).starred);

    OwnedRef args = tuple_of({ctx.str_type, ctx.int_type});
    OwnedRef d = alias(ctx.dict_type, args.get());
    // Pointer equality: a tuple argument is stored as it is, not copied or wrapped in another
    // tuple.
    EXPECT_EQ(payload(d.get()).args.get(), args.get());
}

TEST_F(GenericAliasTest, ParametersCollectedFromArguments) {
    OwnedRef T = type_var("T"), S = type_var("S");
    OwnedRef list_T = alias(ctx.list_type, T.get());
    OwnedRef nested_list = list_of({T.get(), ctx.int_type});
    OwnedRef inner_tuple = tuple_of({S.get(), T.get()});
    OwnedRef not_a_tuple = make_class(vm, "Odd", {ctx.object_type});
    OwnedRef odd = call_no_args(vm, not_a_tuple.get()).take();
    // Odd's __parameters__ is a list that holds T. If a value that is not a tuple were read
    // anyway, T would turn up in the result and the case below would fail.
    ASSERT_TRUE(set_attr_str(vm, odd.get(), "__parameters__", nested_list.get()).ok());

    struct Case {
        const char* what;
        std::vector<ObjectHeader*> args;
        std::vector<ObjectHeader*> expected;
    };
    // Expected parameters are in order of first occurrence, without repeats. For (S, T, S) the
    // third argument adds nothing and the result is (S, T). For (int, (S, T)) the class adds
    // nothing and the inner tuple is walked in place, giving (S, T). For (list[T], T) the alias
    // contributes its T first, so the bare T is a repeat.
    const Case cases[] = {
        {"plain classes", {ctx.str_type, ctx.int_type}, {}},
        {"one variable", {ctx.str_type, T.get()}, {T.get()}},
        {"twice listed once", {T.get(), T.get()}, {T.get()}},
        {"order of first occurrence", {S.get(), T.get(), S.get()}, {S.get(), T.get()}},
        {"nested list", {nested_list.get()}, {T.get()}},
        {"nested tuple", {ctx.int_type, inner_tuple.get()}, {S.get(), T.get()}},
        {"alias argument", {S.get(), list_T.get()}, {S.get(), T.get()}},
        {"alias then its own parameter", {list_T.get(), T.get()}, {T.get()}},
        {"__parameters__ not a tuple", {odd.get()}, {}},
        {"plain values", {ctx.none_value, ctx.ellipsis_value}, {}},
    };
    for (const Case& c : cases) {
        OwnedRef args = tuple_of(c.args);
        // dict serves as the origin for argument lists of one, two and three items: construction
        // does not check the number of arguments against the class.
        OwnedRef a = alias(ctx.dict_type, args.get());
        EXPECT_EQ(params(a.get()), c.expected) << c.what;
    }
}

TEST_F(GenericAliasTest, OnlyClassesOfExactlyTypeAreSkipped) {
    OwnedRef T = type_var("T");
    OwnedRef declared = tuple_of({T.get()});
    // Plain and WithMeta declare the same __parameters__ tuple and differ only in their metaclass,
    // so the different results below can come only from the type of the class.
    OwnedRef plain = make_class(vm, "Plain", {ctx.object_type}, {{"__parameters__", declared.clone()}});
    OwnedRef meta = make_class(vm, "Meta", {ctx.type_type});
    OwnedRef with_meta =
        make_class(vm, "WithMeta", {ctx.object_type}, {{"__parameters__", declared.clone()}}, meta.get());
    ASSERT_TRUE(plain && with_meta);

    OwnedRef a = alias(ctx.list_type, plain.get());
    // The type of Plain is exactly type, so its __parameters__ is not looked at.
    EXPECT_TRUE(params(a.get()).empty());
    OwnedRef b = alias(ctx.list_type, with_meta.get());
    // The type of WithMeta is Meta, a subclass of type, so it is treated like any other object and
    // its declared T is collected.
    EXPECT_EQ(params(b.get()), std::vector<ObjectHeader*>{T.get()});
}

// A class whose every attribute read fails with ValueError.
ObjResult failing_getattro(VirtualMachine& vm, ObjectHeader*, ObjectHeader*) {
    // ValueError rather than AttributeError, so the test covers errors that do not simply mean a
    // missing attribute.
    return new_value_error(vm, "no attributes here");
}

TEST_F(GenericAliasTest, AttributeErrorsOfArgumentsAreDropped) {
    TypeSlotRecord rec;
    rec.tp_getattro = &failing_getattro;
    OwnedRef cls = testing::native_class("Opaque", rec);
    // The instance is allocated directly from the class, without going through a constructor call.
    OwnedRef obj = alloc_plain_instance(cls.clone(), OwnedRef());
    OwnedRef a = alias(ctx.list_type, obj.get());
    // Collection treats the argument as one without parameters, and building the alias still
    // succeeds.
    EXPECT_TRUE(params(a.get()).empty());
}

TEST_F(GenericAliasTest, SelfContainingListHitsTheNestingLimit) {
    OwnedRef l = list_of({});
    ObjectHeader* self_arg[] = {l.get()};
    // The list now contains itself, so walking into nested lists would never reach a bottom; only
    // the nesting limit ends it.
    ASSERT_TRUE(call_method_by_name(vm, l.get(), "append", self_arg, 1).ok());
    ObjResult r = make_generic_alias(vm, ctx.list_type, l.get());
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(exception_matches(r.err(), ctx.exc_RecursionError));
    EXPECT_EQ(err(r), "maximum recursion depth exceeded while computing __parameters__");
    // The counter must be back at zero on the error path as well. A leftover count would shrink
    // the depth available to later calls, as the next test shows by starting from 200.
    EXPECT_EQ(vm.native_nesting, 0u);
    ASSERT_TRUE(call_method0(vm, l.get(), "clear").ok());  // break the cycle
}

TEST_F(GenericAliasTest, DeepNestingBelowTheLimitWorks) {
    OwnedRef T = type_var("T");
    OwnedRef inner = tuple_of({T.get()});
    // Wraps 1400 more tuples around (T,). T sits at the very bottom, so it is found only if the
    // walk gets through all 1401 levels.
    for (int i = 0; i < 1400; ++i) inner = tuple_of({ctx.int_type, inner.get()});
    OwnedRef a = alias(ctx.tuple_type, inner.get());
    EXPECT_EQ(params(a.get()), std::vector<ObjectHeader*>{T.get()});

    // The same depth started under an already high counter fails.
    vm.native_nesting = 200;
    // The same argument succeeded from a counter of 0 and fails from 200, so the limit applies to
    // the nesting already in progress plus this walk, not to the walk alone.
    ObjResult r = make_generic_alias(vm, ctx.tuple_type, inner.get());
    // Put back straight after the call, before the check and the fixture's teardown, so nothing
    // else runs with the raised counter.
    vm.native_nesting = 0;
    EXPECT_TRUE(r.is_err());
}

TEST_F(GenericAliasTest, ClassGetitemThroughTheMethodTable) {
    // Looking the method up on the class yields it already bound to list, which is why the call
    // below passes only the argument int.
    ObjResult m = get_attr_str(vm, ctx.list_type, "__class_getitem__");
    ASSERT_TRUE(m.ok()) << err(m);
    ObjResult a = call_one_arg(vm, m.value(), ctx.int_type);
    ASSERT_TRUE(a.ok()) << err(a);
    EXPECT_EQ(repr(a.value()), "list[int]");
    EXPECT_EQ(payload(a.value()).origin.get(), ctx.list_type);

    // The table entry: a class method taking one argument.
    OwnedRef descr = type_lookup(ctx.list_type, intern_str("__class_getitem__"));
    // type_lookup gives the raw descriptor rather than the bound method, so its table entry can be
    // inspected.
    ASSERT_TRUE(descr && payload_of<PyMethodDescriptor>(descr.get()));
    const PyMethodDef* def = payload_of<PyMethodDescriptor>(descr.get())->def;
    EXPECT_EQ(def->flags, 0x18u);
    // The doc string holds the signature line and the "--" separator, with no description after
    // it.
    EXPECT_STREQ(def->doc, "__class_getitem__($type, args, /)\n--\n\n");

    // Wrong argument counts are binding errors.
    ObjResult none = call_no_args(vm, m.value());
    // The && matters: err() is read only once the result is known to be an error.
    EXPECT_TRUE(none.is_err() && exception_matches(none.err(), ctx.exc_TypeError));
}

TEST_F(GenericAliasTest, GenericBuiltinClassesSubscribe) {
    struct Case {
        ObjectHeader* cls;
        const char* repr;
        uint32_t methods;   // size of the class's method table
        uint32_t position;  // index of __class_getitem__ in it
    };
    // The sizes and positions mirror the real method tables. The entry is often last (14 of 15 for
    // list) but not for dict, enumerate or mappingproxy, so adding, removing or moving a method in
    // one of these tables means updating its row here.
    const Case cases[] = {
        {ctx.list_type, "list[int]", 15, 14},
        {ctx.tuple_type, "tuple[int]", 4, 3},
        {ctx.dict_type, "dict[int]", 15, 9},
        {ctx.set_type, "set[int]", 20, 19},
        {ctx.frozenset_type, "frozenset[int]", 11, 10},
        {ctx.enumerate_type, "enumerate[int]", 2, 0},
        {ctx.mappingproxy_type, "mappingproxy[int]", 7, 5},
        {ctx.staticmethod_type, "staticmethod[int]", 1, 0},
        {ctx.classmethod_type, "classmethod[int]", 1, 0},
        {ctx.weakref_type, "weakref[int]", 1, 0},
    };
    for (const Case& c : cases) {
        // Goes through subscription, where the previous test fetched and called the method itself.
        ObjResult a = get_item_obj(vm, c.cls, ctx.int_type);
        ASSERT_TRUE(a.ok()) << c.repr << ": " << err(a);
        EXPECT_EQ(repr(a.value()), c.repr);
        EXPECT_EQ(payload(a.value()).origin.get(), c.cls) << c.repr;
        const TypeSlotRecord& slots = type_payload(c.cls)->slots;
        // Must stop the test on a mismatch: the next line indexes the table by position, which is
        // known to be in range only when the size is the expected one.
        ASSERT_EQ(slots.method_count, c.methods) << c.repr;
        EXPECT_STREQ(slots.methods[c.position].name, "__class_getitem__") << c.repr;
    }

    // A subclass subscribes to an alias of itself.
    OwnedRef sub = make_class(vm, "MyList", {ctx.list_type});
    ObjResult s = get_item_obj(vm, sub.get(), ctx.int_type);
    ASSERT_TRUE(s.ok()) << err(s);
    // The origin is the class that was subscripted, not list, from which the method is inherited.
    EXPECT_EQ(payload(s.value()).origin.get(), sub.get());
}

TEST_F(GenericAliasTest, SubscribingTypeMakesAnAlias) {
    ObjResult a = get_item_obj(vm, ctx.type_type, ctx.int_type);
    ASSERT_TRUE(a.ok()) << err(a);
    EXPECT_EQ(a.value()->type_obj(), ctx.types_GenericAlias_type);
    EXPECT_EQ(payload(a.value()).origin.get(), ctx.type_type);
    EXPECT_EQ(repr(a.value()), "type[int]");

    // A metaclass is subscribed through __class_getitem__ like any class.
    OwnedRef meta = make_class(vm, "Meta", {ctx.type_type});
    ObjResult m = get_item_obj(vm, meta.get(), ctx.int_type);
    ASSERT_TRUE(m.is_err());
    // Meta inherits from type, yet Meta[int] fails where type[int] works: the special treatment
    // covers type itself and is not passed on to its subclasses.
    EXPECT_EQ(err(m), "type 'Meta' is not subscriptable");
}

TEST_F(GenericAliasTest, Repr) {
    OwnedRef T = type_var("T");
    OwnedRef list_int = alias(ctx.list_type, ctx.int_type);
    OwnedRef callable_args = list_of({ctx.int_type, ctx.str_type});
    // Setting both __module__ and __qualname__ fixes the printed name to "mod.Name", whatever
    // defaults make_class would give.
    OwnedRef local = make_class(vm, "Name", {ctx.object_type},
                                {{"__module__", new_str("mod")}, {"__qualname__", new_str("Name")}});

    struct Case {
        ObjectHeader* origin;
        std::vector<ObjectHeader*> args;
        const char* expected;
    };
    // Classes print by name, with the module in front for mod.Name but not for the builtins. T
    // prints through its own __repr__, None and Ellipsis as "None" and "...", and a list argument
    // as a bracketed list with int and str again shown by name. An empty argument tuple prints as
    // "()", so tuple[()] differs from a bare tuple.
    const Case cases[] = {
        {ctx.dict_type, {ctx.str_type, T.get()}, "dict[str, T]"},
        {ctx.tuple_type, {}, "tuple[()]"},
        {ctx.tuple_type, {ctx.int_type, ctx.ellipsis_value}, "tuple[int, ...]"},
        {ctx.dict_type, {ctx.str_type, list_int.get()}, "dict[str, list[int]]"},
        {ctx.list_type, {callable_args.get(), ctx.int_type}, "list[[int, str], int]"},
        {ctx.list_type, {local.get()}, "list[mod.Name]"},
        {ctx.list_type, {ctx.none_value}, "list[None]"},
    };
    for (const Case& c : cases) {
        OwnedRef args = tuple_of(c.args);
        OwnedRef a = alias(c.origin, args.get());
        EXPECT_EQ(repr(a.get()), c.expected);
    }
}

TEST_F(GenericAliasTest, ReprOfAListArgumentThatShrinksMeanwhile) {
    OwnedRef l = list_of({});
    ObjectHeader* target = l.get();
    // The raw pointer holds no reference; l outlives the repr call. An owning capture would close
    // a cycle from the list through its item, the item's class and this function back to the list.
    OwnedRef repr_fn = make_fn([target](VirtualMachine& vm, std::vector<ObjectHeader*>&) -> ObjResult {
        DZ_CHECK(call_method0(vm, target, "clear"));
        return new_str("X");
    });
    OwnedRef cls = make_class(vm, "Shrinker", {ctx.object_type}, {{"__repr__", std::move(repr_fn)}});
    OwnedRef x = call_no_args(vm, cls.get()).take();
    ObjectHeader* argv[] = {x.get()};
    ASSERT_TRUE(call_method_by_name(vm, l.get(), "append", argv, 1).ok());
    // The list is now [x, int]. The repr starts with two items, printing x empties the list, and
    // reading item 1 then finds nothing.
    argv[0] = ctx.int_type;
    ASSERT_TRUE(call_method_by_name(vm, l.get(), "append", argv, 1).ok());

    // The temporary tuple handle dies at the end of this statement, so the alias has to hold its
    // own reference to the arguments.
    OwnedRef a = alias(ctx.list_type, tuple_of({l.get()}).get());
    // Called directly rather than through the fixture's repr(), which would turn the exception
    // into text and lose the object whose class is checked below.
    ObjResult r = object_repr(vm, a.get());
    ASSERT_TRUE(r.is_err());
    EXPECT_TRUE(exception_matches(r.err(), ctx.exc_IndexError));
    EXPECT_EQ(err(r), "list index out of range");
}

TEST_F(GenericAliasTest, ReadOnlyAttributes) {
    OwnedRef T = type_var("T");
    OwnedRef args = tuple_of({ctx.str_type, T.get()});
    OwnedRef a = alias(ctx.dict_type, args.get());

    ObjResult origin = get_attr_str(vm, a.get(), "__origin__");
    EXPECT_EQ(origin.value(), ctx.dict_type);
    ObjResult got_args = get_attr_str(vm, a.get(), "__args__");
    // The attribute returns the very tuple passed in at construction, not an equal copy.
    EXPECT_EQ(got_args.value(), args.get());
    ObjResult got_params = get_attr_str(vm, a.get(), "__parameters__");
    ASSERT_TRUE(got_params.ok()) << err(got_params);
    EXPECT_EQ(items(got_params.value()), std::vector<ObjectHeader*>{T.get()});
    ObjResult unpacked = get_attr_str(vm, a.get(), "__unpacked__");
    // This alias was built without unpacking, so the flag is the False singleton.
    EXPECT_EQ(unpacked.value(), ctx.false_value);
    ObjResult tuple_args = get_attr_str(vm, a.get(), "__typing_unpacked_tuple_args__");
    EXPECT_EQ(tuple_args.value(), ctx.none_value);

    VoidResult set = set_attr_str(vm, a.get(), "__origin__", ctx.list_type);
    ASSERT_TRUE(set.is_err());
    EXPECT_TRUE(exception_matches(set.err(), ctx.exc_AttributeError));
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Aliases are built and printed from a list argument while another thread
// appends to it and pops from it: parameter collection and the repr read
// the list under its lock and see a consistent list, or the repr reports
// that it shrank.
class GenericAliasThreadTest : public GenericAliasTest {};

TEST_F(GenericAliasThreadTest, ListArgumentChangingMeanwhile) {
    OwnedRef T = type_var("T");
    // T and int stay at indexes 0 and 1 for the whole test. The mutator is the only writer and
    // pops from the end just what it appended, so the list has between 2 and 10 items.
    OwnedRef shared = list_of({T.get(), ctx.int_type});
    OwnedRef args = tuple_of({shared.get()});
    constexpr int kReaders = 2, kRounds = 400;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};

    // The workers only count failures in bad; the check is made on the main thread after they have
    // been joined.
    std::thread mutator([&] {
        ScopedTestVm tv;
        // A plain reference into shared's payload, valid because shared is destroyed only after
        // this thread is joined.
        PyList& l = *list_payload(shared.get());
        while (!stop.load()) {
            for (int i = 0; i < 8; ++i) list_append_locked(l, int_from_i64(i));
            // Index -1 pops the last item. Eight pops match the eight appends, so with no other
            // writer none of them should find the list empty.
            for (int i = 0; i < 8; ++i)
                if (list_pop(tv.vm(), l, true, -1).is_err()) bad.fetch_add(1);
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            ScopedTestVm tv;
            for (int n = 0; n < kRounds; ++n) {
                ObjResult a = make_generic_alias(tv.vm(), tv.vm().ctx->list_type, args.get());
                // However many integers are present, T is the only type variable, so exactly one
                // parameter is expected. The || keeps value() from being read on an error.
                if (a.is_err() || tuple_len(payload_of<PyGenericAlias>(a.value())->parameters.get()) != 1) {
                    bad.fetch_add(1);
                    continue;
                }
                ObjResult text = object_repr(tv.vm(), a.value());
                if (text.is_err()) {
                    // The list shrank between reading its length and an item.
                    if (!exception_matches(text.err(), tv.vm().ctx->exc_IndexError)) bad.fetch_add(1);
                    continue;
                }
                std::string_view s = as_wtf8(text.value());
                // With two items the text is exactly "list[[T, int]]"; with more, its first 14
                // characters are "list[[T, int, ". What follows depends on how appends and pops
                // fell between the item reads, so it is not checked.
                if (s != "list[[T, int]]" && s.substr(0, 14) != "list[[T, int, ") bad.fetch_add(1);
            }
        });
    // Readers are joined before stop is set, so the mutator is not told to finish while a reader
    // still has rounds to do. Setting stop is also what lets the join below return.
    for (auto& th : readers) th.join();
    stop.store(true);
    mutator.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace dz
