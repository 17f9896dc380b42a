// Descriptors: property, staticmethod, classmethod, slot wrappers, member
// and getset descriptors, and the doc-text helpers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/call/binding.h"
#include "runtime/call/native_function.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "tests/core/call_test_support.h"

namespace dz {
namespace {

using namespace testing_support;

// Builds a fresh argument bundle from plain pointers. Callees receive FuncArgs by reference and
// may empty it, as echo_entry does, so one bundle serves one call. The objects in pos and kw must
// still be alive when this runs.
FuncArgs make_args(std::vector<ObjectHeader*> pos,
                   std::vector<std::pair<const char*, ObjectHeader*>> kw = {}) {
    FuncArgs a;
    for (ObjectHeader* p : pos) a.args.push_back(OwnedRef::borrow(p));
    for (auto& [k, v] : kw) a.kwargs.insert(k, OwnedRef::borrow(v));
    return a;
}

// Runs the class's new slot, then its init slot, as calling the class does.
ObjResult construct(VirtualMachine& vm, ObjectHeader* cls, std::vector<ObjectHeader*> pos,
                    std::vector<std::pair<const char*, ObjectHeader*>> kw = {}) {
    PyType* t = type_payload(cls);
    FuncArgs a1 = make_args(pos, kw);
    // An error from the new slot leaves construct here, so the init slot only ever sees an object
    // that was really made. Tests can therefore compare error_of(construct(...)) without knowing
    // which of the two slots refused the arguments.
    DZ_TRY(OwnedRef obj, t->slots.tp_new(vm, cls, a1));
    // A second bundle is built from pos and kw because the new slot had a1 by reference and may
    // have taken its contents. Passing a1 on could show the init slot an empty argument list.
    FuncArgs a2 = make_args(pos, kw);
    DZ_CHECK(t->slots.tp_init(vm, obj.get(), a2));
    return obj;
}

// Goes straight to the type's slot, so d must belong to a type that has tp_descr_get filled in. A
// null inst stands for access through the class, and a null owner for an access that names no
// class.
ObjResult descr_get(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* inst, ObjectHeader* owner) {
    return type_of(d)->slots.tp_descr_get(vm, d, inst, owner);
}
// One slot serves both assignment and deletion: a null v asks for deletion. The tests rely on this
// to reach a property's deleter and the delete errors of read-only descriptors.
VoidResult descr_set(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* inst, ObjectHeader* v) {
    return type_of(d)->slots.tp_descr_set(vm, d, inst, v);
}

// Native callables standing in for Python functions.
std::string g_log;

ObjResult getter_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Binding comes before the log entry, so a call with the wrong number of arguments returns its
    // error and leaves g_log untouched.
    DZ_TRY(OwnedRef inst, bind_one_argument(vm, args, d));
    g_log += "get;";
    return new_str("got");
}
ObjResult setter_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, args, d));
    // The pair holds the instance first and the assigned value second. The value's text goes into
    // the log, so a test can tell that the right argument arrived: storing "v" logs "set v;".
    g_log += "set " + str_of(p.second.get()) + ";";
    return OwnedRef::borrow(vm.ctx->none_value);
}
ObjResult deleter_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef inst, bind_one_argument(vm, args, d));
    g_log += "del;";
    return OwnedRef::borrow(vm.ctx->none_value);
}
// Echoes its positional arguments and keyword names.
ObjResult echo_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    // Each positional argument adds its text and a comma, and each keyword adds its name and "=,".
    // For a class the short name goes in angle brackets, so a call with the class str and "a"
    // yields "<str>,a,". Other objects show as "?", and keyword values are not shown at all.
    std::string out;
    for (uint32_t i = 0; i < args.npos(); ++i) {
        ObjectHeader* a = args.args[i];
        out += is_str(a) ? str_of(a) : (is_type(a) ? "<" + type_short_name(a) + ">" : "?");
        out += ",";
    }
    for (const auto& e : args.kwargs.entries()) out += std::string(e.key) + "=,";
    // Empties the caller's bundle, so the text has to be complete by now: both loops above read
    // from args.
    args.clear();
    return new_str(out);
}

const PyMethodDef kGetter = {"get_x", &getter_entry, 0, nullptr};
const PyMethodDef kSetter = {"set_x", &setter_entry, 0, nullptr};
const PyMethodDef kDeleter = {"del_x", &deleter_entry, 0, nullptr};
// The doc text carries a signature part that ends with the "--" line. Reading the doc through a
// property gives only "Echoes.", which the property tests depend on. The accessors above have a
// null doc instead.
const PyMethodDef kEcho = {"echo", &echo_entry, methflags::KEYWORDS, "echo(*a)\n--\n\nEchoes."};

// Member order matters here. The VM holder comes first, so it exists before the function objects
// that are created with it, and since members are destroyed in reverse order it goes away after
// their references are dropped.
struct DescrFixture : ::testing::Test {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef getter = new_builtin_function(vm, &kGetter, OwnedRef());
    OwnedRef setter = new_builtin_function(vm, &kSetter, OwnedRef());
    OwnedRef deleter = new_builtin_function(vm, &kDeleter, OwnedRef());
    OwnedRef echo = new_builtin_function(vm, &kEcho, OwnedRef());
    OwnedRef inst = str("instance");
    void SetUp() override {
        // The log is a global shared by the tests in this process, so text left by an earlier test
        // has to go before a new one compares the whole string.
        g_log.clear();
        // Method tables are installed when the bootstrap finishes a class;
        // install the ones these tests call.
        static bool tables = [] {
            // The lambda initialises a function-local static, so the tables are installed on the
            // first SetUp in the process and not again, although SetUp runs before each test.
            CoreContext& c = global_context();
            for (ObjectHeader* cls : {c.property_type, c.method_wrapper_type, c.member_descriptor_type,
                                      c.builtin_function_or_method_type})
                install_method_table(cls);
            return true;
        }();
        (void)tables;
    }
};

using PropertyTest = DescrFixture;

TEST_F(PropertyTest, GetSetDeleteThroughTheAccessors) {
    // The positional order is getter, setter, deleter, with the doc as an optional fourth. The
    // three native functions log distinct words, so a mix-up of positions would show in g_log.
    ObjResult p = construct(vm, vm.ctx->property_type,
                            {getter.get(), setter.get(), deleter.get()});
    ASSERT_TRUE(p.ok()) << error_of(p);
    ObjResult v = descr_get(vm, p.value(), inst.get(), nullptr);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(str_of(v.value()), "got");
    OwnedRef val = str("v");
    EXPECT_TRUE(descr_set(vm, p.value(), inst.get(), val.get()).ok());
    EXPECT_TRUE(descr_set(vm, p.value(), inst.get(), nullptr).ok());
    // One entry per operation, in call order. The last one proves that the null value went to the
    // deleter and not to the setter with some empty value.
    EXPECT_EQ(g_log, "get;set v;del;");
    // On the class (no instance, or None): the property itself.
    EXPECT_EQ(descr_get(vm, p.value(), nullptr, vm.ctx->str_type).value(), p.value());
    EXPECT_EQ(descr_get(vm, p.value(), vm.ctx->none_value, nullptr).value(), p.value());
}

// The name in these messages comes from the first source that exists: the name stored by
// __set_name__, then the getter's __name__. With neither, the message leaves the name out, as for
// the property that has only a setter.
TEST_F(PropertyTest, MissingAccessorMessages) {
    ObjResult only_get = construct(vm, vm.ctx->property_type, {getter.get()});
    // None in the getter position counts as no getter, which lets the setter be given by position.
    ObjResult only_set = construct(vm, vm.ctx->property_type, {vm.ctx->none_value, setter.get()});
    ASSERT_TRUE(only_get.ok() && only_set.ok());
    OwnedRef val = str("v");
    // Named by the repr of the getter's __name__ when __set_name__ never ran.
    EXPECT_EQ(error_of(descr_set(vm, only_get.value(), inst.get(), val.get())),
              "AttributeError: property 'get_x' of 'str' object has no setter");
    EXPECT_EQ(error_of(descr_set(vm, only_get.value(), inst.get(), nullptr)),
              "AttributeError: property 'get_x' of 'str' object has no deleter");
    EXPECT_EQ(error_of(descr_get(vm, only_set.value(), inst.get(), nullptr)),
              "AttributeError: property of 'str' object has no getter");
    // After __set_name__ the stored name is used, even without a getter.
    OwnedRef set_name = get_attr_str(vm, only_set.value(), "__set_name__").take();
    ASSERT_TRUE(set_name);
    OwnedRef attr = str("attr");
    // The arguments are the owner class and the attribute name; the property itself is already
    // bound to set_name. This is also why the failing call below, with only the class, reports 1
    // argument and not 2.
    EXPECT_TRUE(call(vm, set_name.get(), {vm.ctx->str_type, attr.get()}).ok());
    EXPECT_EQ(error_of(descr_get(vm, only_set.value(), inst.get(), nullptr)),
              "AttributeError: property 'attr' of 'str' object has no getter");
    EXPECT_EQ(error_of(call(vm, set_name.get(), {vm.ctx->str_type})),
              "TypeError: __set_name__() takes 2 positional arguments but 1 were given");
}

TEST_F(PropertyTest, ConstructionBindingAndDocRules) {
    OwnedRef a = str("a");
    EXPECT_EQ(error_of(construct(vm, vm.ctx->property_type, {a.get(), a.get(), a.get(), a.get(),
                                                             a.get()})),
              "TypeError: property expected at most 4 arguments, got 5");
    EXPECT_EQ(error_of(construct(vm, vm.ctx->property_type, {}, {{"fxx", a.get()}})),
              "TypeError: property() got an unexpected keyword argument 'fxx'");
    OwnedRef doc = str("explicit");
    // The getter is echo, which has a doc of its own, so reading "explicit" back shows that a doc
    // argument takes precedence over the getter's.
    ObjResult p = construct(vm, vm.ctx->property_type, {}, {{"fget", echo.get()}, {"doc", doc.get()}});
    ASSERT_TRUE(p.ok()) << error_of(p);
    ObjResult d = get_attr_str(vm, p.value(), "__doc__");
    ASSERT_TRUE(d.ok()) << error_of(d);
    EXPECT_EQ(str_of(d.value()), "explicit");
    // Without an explicit doc the getter's doc is taken; copies keep taking it.
    ObjResult p2 = construct(vm, vm.ctx->property_type, {echo.get()});
    ObjResult d2 = get_attr_str(vm, p2.value(), "__doc__");
    EXPECT_EQ(str_of(d2.value()), "Echoes.");
    OwnedRef setter_m = get_attr_str(vm, p2.value(), "setter").take();
    // Calling setter() leaves p2 alone and returns a new property with one accessor replaced. The
    // checks below follow each part: the getter is carried over, the setter is the new one, the
    // deleter stays None because p2 had none, and the doc comes from the getter again.
    ObjResult copy = call(vm, setter_m.get(), {setter.get()});
    ASSERT_TRUE(copy.ok()) << error_of(copy);
    EXPECT_NE(copy.value(), p2.value());
    EXPECT_EQ(str_of(get_attr_str(vm, copy.value(), "__doc__").value()), "Echoes.");
    EXPECT_EQ(get_attr_str(vm, copy.value(), "fget").value(), echo.get());
    EXPECT_EQ(get_attr_str(vm, copy.value(), "fset").value(), setter.get());
    EXPECT_EQ(get_attr_str(vm, copy.value(), "fdel").value(), vm.ctx->none_value);
    // __doc__ cannot be deleted; None reads back as None.
    EXPECT_EQ(error_of(del_attr(vm, p2.value(), intern_str("__doc__"))),
              "TypeError: can't delete attribute");
    // Storing None is a real value and not a reset: the next read gives None and does not fall
    // back to the getter's "Echoes.".
    EXPECT_TRUE(set_attr(vm, p2.value(), intern_str("__doc__"), vm.ctx->none_value).ok());
    EXPECT_EQ(get_attr_str(vm, p2.value(), "__doc__").value(), vm.ctx->none_value);
    // A property with no name and no getter has no __name__.
    ObjResult empty = construct(vm, vm.ctx->property_type, {});
    EXPECT_EQ(error_of(get_attr_str(vm, empty.value(), "__name__")),
              "AttributeError: 'property' object has no attribute '__name__'");
}

using WrapperTest = DescrFixture;

TEST_F(WrapperTest, StaticAndClassMethodBinding) {
    ObjResult sm = construct(vm, vm.ctx->staticmethod_type, {echo.get()});
    ASSERT_TRUE(sm.ok()) << error_of(sm);
    // A staticmethod ignores how it is reached. Instance only, class only, or neither, each
    // returns the very object that was wrapped, so the check compares pointers.
    for (auto [i, o] : {std::pair<ObjectHeader*, ObjectHeader*>{nullptr, vm.ctx->str_type},
                        {inst.get(), nullptr}, {nullptr, nullptr}})
        EXPECT_EQ(descr_get(vm, sm.value(), i, o).value(), echo.get());
    OwnedRef a = str("a");
    // The staticmethod object can be called without binding first, and it passes positional and
    // keyword arguments through unchanged. No class is put in front, as the missing "<...>," in
    // the result shows.
    ObjResult called = call(vm, sm.value(), {a.get()}, {{"k", a.get()}});
    EXPECT_EQ(str_of(called.value()), "a,k=,");

    ObjResult cm = construct(vm, vm.ctx->classmethod_type, {echo.get()});
    ASSERT_TRUE(cm.ok());
    // Through an instance: bound to the instance's class; an owner wins.
    ObjResult b1 = descr_get(vm, cm.value(), inst.get(), nullptr);
    ObjResult b2 = descr_get(vm, cm.value(), inst.get(), vm.ctx->int_type);
    // With neither instance nor owner the class of None is bound, so the call below sees
    // "<NoneType>," as its first argument.
    ObjResult b3 = descr_get(vm, cm.value(), nullptr, nullptr);
    EXPECT_EQ(str_of(call(vm, b1.value(), {a.get()}).value()), "<str>,a,");
    EXPECT_EQ(str_of(call(vm, b2.value(), {}).value()), "<int>,");
    EXPECT_EQ(str_of(call(vm, b3.value(), {}).value()), "<NoneType>,");
    // Each access makes a new bound object. The result b1 is still alive here, so the second one
    // cannot reuse its address and the pointer comparison is meaningful.
    EXPECT_NE(b1.value(), descr_get(vm, cm.value(), inst.get(), nullptr).value());
    EXPECT_EQ(error_of(call(vm, cm.value(), {})), "TypeError: 'classmethod' object is not callable");

    for (ObjectHeader* cls : {vm.ctx->staticmethod_type, vm.ctx->classmethod_type}) {
        std::string n = type_short_name(cls);
        EXPECT_EQ(error_of(construct(vm, cls, {})), "TypeError: " + n + " expected 1 argument, got 0");
        EXPECT_EQ(error_of(construct(vm, cls, {a.get(), a.get()})),
                  "TypeError: " + n + " expected 1 argument, got 2");
        // Keywords do not count towards the one required argument. Passing the callable as f= is
        // reported as "got 0", the same text as for an empty call.
        EXPECT_EQ(error_of(construct(vm, cls, {}, {{"f", a.get()}})),
                  "TypeError: " + n + " expected 1 argument, got 0");
    }
}

TEST_F(WrapperTest, AttributesCopiedReprAndFunc) {
    ObjResult sm = construct(vm, vm.ctx->staticmethod_type, {echo.get()});
    ASSERT_TRUE(sm.ok()) << error_of(sm);
    EXPECT_EQ(str_of(get_attr_str(vm, sm.value(), "__name__").value()), "echo");
    EXPECT_EQ(get_attr_str(vm, sm.value(), "__func__").value(), echo.get());
    // Both __func__ and __wrapped__ lead to the wrapped callable itself and not to a copy, hence
    // the pointer comparisons.
    EXPECT_EQ(get_attr_str(vm, sm.value(), "__wrapped__").value(), echo.get());
    EXPECT_EQ(str_of(object_repr(vm, sm.value()).value()), "<staticmethod(<built-in function echo>)>");
    ObjResult cm = construct(vm, vm.ctx->classmethod_type, {echo.get()});
    EXPECT_EQ(str_of(object_repr(vm, cm.value()).value()), "<classmethod(<built-in function echo>)>");
    // The callable's __isabstractmethod__ is missing: False.
    EXPECT_EQ(get_attr_str(vm, cm.value(), "__isabstractmethod__").value(), vm.ctx->false_value);
    EXPECT_EQ(error_of(del_attr(vm, sm.value(), intern_str("__annotate__"))),
              "AttributeError: 'staticmethod' object has no attribute '__annotate__'");
    // __new__ alone leaves None as the callable.
    FuncArgs a = make_args({echo.get()});
    ObjResult bare = type_payload(vm.ctx->staticmethod_type)
                         ->slots.tp_new(vm, vm.ctx->staticmethod_type, a);
    // The callable was passed to the new slot but is not stored there; that is the init slot's
    // work. Until init has run the object is usable and holds None, which is the reason construct
    // goes through both slots.
    EXPECT_EQ(get_attr_str(vm, bare.value(), "__func__").value(), vm.ctx->none_value);
}

using SlotWrapperTest = DescrFixture;

// Spells out its operands in the order received, so the result text reveals any swap made by a
// wrapper. An operand that is not a str prints as "None", which covers the modulus when the caller
// gave none.
ObjResult power3(VirtualMachine&, ObjectHeader* a, ObjectHeader* b, ObjectHeader* c) {
    auto s = [](ObjectHeader* o) { return is_str(o) ? str_of(o) : std::string("None"); };
    return new_str(s(a) + "**" + s(b) + "%" + s(c));
}

OwnedRef wrapper(ObjectHeader* cls, SlotFuncKind k, OpaqueFunc f, const char* name,
                 const char* doc = nullptr, PyComparisonOp op = PyComparisonOp::Equal) {
    // OpaqueFunc hides the function's real signature, so k is what tells the wrapper how to call f
    // and how to read its arguments. The kind has to match the function it is paired with.
    return new_slot_wrapper(cls, SlotFunc{k, op, f}, intern_str(name), doc);
}

TEST_F(SlotWrapperTest, ArgumentShapesAndResults) {
    const TypeSlotRecord& s = type_payload(vm.ctx->str_type)->slots;
    ObjectHeader* str_cls = vm.ctx->str_type;
    OwnedRef hash_w = wrapper(str_cls, SlotFuncKind::Hash, OpaqueFunc(s.tp_hash), "__hash__");
    OwnedRef repr_w = wrapper(str_cls, SlotFuncKind::Repr, OpaqueFunc(s.tp_repr), "__repr__");
    OwnedRef len_w =
        wrapper(str_cls, SlotFuncKind::SeqLength, OpaqueFunc(s.as_sequence.sq_length), "__len__");
    OwnedRef radd_w = wrapper(str_cls, SlotFuncKind::NumBinaryRight,
                              OpaqueFunc(s.as_number.nb_add_right), "__radd__");
    OwnedRef item_w =
        wrapper(str_cls, SlotFuncKind::SeqItem, OpaqueFunc(s.as_sequence.sq_item), "__getitem__");
    OwnedRef pow_w = wrapper(str_cls, SlotFuncKind::NumTernary, OpaqueFunc(&power3), "__pow__");
    OwnedRef rpow_w =
        wrapper(str_cls, SlotFuncKind::NumTernaryRight, OpaqueFunc(&power3), "__rpow__");
    OwnedRef a = str("a"), b = str("b"), five = num(5);
    // The first element of pos is the receiver, so {a, b} is one real argument. The kinds differ
    // in their checks: the hash and repr wrappers count a keyword as one given argument, while the
    // length wrapper counts positionals and names the unexpected keyword.
    struct Case {
        ObjectHeader* w;
        std::vector<ObjectHeader*> pos;
        std::vector<std::pair<const char*, ObjectHeader*>> kw;
        const char* expected;
    } cases[] = {
        {hash_w.get(), {a.get(), a.get()}, {}, "TypeError: __hash__() takes no arguments (1 given)"},
        {hash_w.get(), {a.get()}, {{"k", a.get()}}, "TypeError: __hash__() takes no arguments (1 given)"},
        {repr_w.get(), {a.get(), a.get()}, {}, "TypeError: __repr__() takes no arguments (1 given)"},
        {len_w.get(), {a.get(), a.get()}, {}, "TypeError: expected 0 arguments, got 1"},
        {len_w.get(), {a.get()}, {{"k", a.get()}},
         "TypeError: this function got an unexpected keyword argument 'k'"},
        {radd_w.get(), {a.get(), b.get()}, {}, "=ba"},
        {item_w.get(), {b.get(), a.get()}, {},
         "TypeError: 'str' object cannot be interpreted as an integer"},
        {pow_w.get(), {a.get(), b.get()}, {}, "=a**b%None"},
        {pow_w.get(), {a.get(), b.get(), a.get()}, {}, "=a**b%a"},
        {rpow_w.get(), {a.get(), b.get()}, {}, "=b**a%None"},
        {pow_w.get(), {a.get()}, {}, "TypeError: expected 1 or 2 arguments, got 0"},
        {pow_w.get(), {a.get(), b.get()}, {{"mod", a.get()}},
         "TypeError: this function got an unexpected keyword argument 'mod'"},
        {radd_w.get(), {five.get(), a.get()}, {},
         "TypeError: descriptor '__radd__' requires a 'str' object but received a 'int'"},
        {radd_w.get(), {}, {}, "TypeError: expected 1 argument, got 0"},
    };
    for (const Case& c : cases) {
        FuncArgs args = make_args(c.pos, c.kw);
        // Goes through tp_call on purpose. With no receiver at all this path answers "expected 1
        // argument, got 0", while the call() helper used in the next test meets a different text
        // for the same mistake.
        ObjResult r = type_of(c.w)->slots.tp_call(vm, c.w, args);
        // The leading "=" keeps a successful result apart from an error text. For example,
        // __radd__ on "a" with "b" computes b + a and gives "=ba"; a result that is not a str
        // would show as "=?".
        std::string got = r.ok() ? "=" + (is_str(r.value()) ? str_of(r.value()) : "?")
                                 : error_of(r);
        EXPECT_EQ(got, c.expected) << str_of(object_repr(vm, c.w).value());
    }
    // __next__ at the end: StopIteration without arguments.
    ObjectHeader* it_cls = vm.ctx->str_iterator_type;
    OwnedRef next_w = wrapper(it_cls, SlotFuncKind::IterNext,
                              OpaqueFunc(type_payload(it_cls)->slots.tp_iternext), "__next__");
    // An iterator over the empty string is exhausted from its first step, so one call is enough to
    // see how the wrapper turns the end of iteration into StopIteration.
    OwnedRef empty_it = get_iter(vm, vm.ctx->empty_str).take();
    EXPECT_EQ(error_of(call(vm, next_w.get(), {empty_it.get()})), "StopIteration");
    ObjResult h = call(vm, hash_w.get(), {a.get()});
    ASSERT_TRUE(h.ok());
    int64_t hv;
    ASSERT_TRUE(int_to_i64(h.value(), hv));
    EXPECT_EQ(hv, str_hash(a.get()));
}

TEST_F(SlotWrapperTest, BindingReprAndAttributes) {
    const TypeSlotRecord& s = type_payload(vm.ctx->str_type)->slots;
    OwnedRef add_w = wrapper(vm.ctx->str_type, SlotFuncKind::NumBinary,
                             OpaqueFunc(s.as_number.nb_add), "__add__",
                             "__add__($self, value, /)\n--\n\nReturn self+value.");
    OwnedRef a = str("a"), five = num(5);
    EXPECT_EQ(str_of(object_repr(vm, add_w.get()).value()), "<slot wrapper '__add__' of 'str' objects>");
    ObjResult bound = descr_get(vm, add_w.get(), a.get(), nullptr);
    ASSERT_TRUE(bound.ok());
    // The address in the text is that of the bound object, not of the wrapper or of the
    // method-wrapper, so it is computed from a.
    EXPECT_EQ(str_of(object_repr(vm, bound.value()).value()),
              fmt::format("<method-wrapper '__add__' of str object at {:#x}>",
                          reinterpret_cast<uintptr_t>(a.get())));
    EXPECT_EQ(str_of(call(vm, bound.value(), {a.get()}).value()), "aa");
    ObjResult bound2 = descr_get(vm, add_w.get(), a.get(), nullptr);
    auto cmp = [&](ObjectHeader* x, ObjectHeader* y, PyComparisonOp op) {
        return type_of(x)->slots.tp_richcompare(vm, x, y, op).take().release();
    };
    // The two bindings are separate objects, but they share the wrapper and the receiver, and that
    // makes them equal. Ordering is not defined for them, and because they are equal their hashes
    // must agree as well.
    EXPECT_EQ(cmp(bound.value(), bound2.value(), PyComparisonOp::Equal), vm.ctx->true_value);
    EXPECT_EQ(cmp(bound.value(), bound2.value(), PyComparisonOp::Less),
              vm.ctx->not_implemented_value);
    EXPECT_EQ(type_of(bound.value())->slots.tp_hash(vm, bound.value()).value(),
              type_of(bound2.value())->slots.tp_hash(vm, bound2.value()).value());
    // Bound to an unsuitable object: binding works, the call fails.
    ObjResult odd = descr_get(vm, add_w.get(), five.get(), nullptr);
    // Binding does not look at the receiver's type; the check waits for the call. An int bound to
    // str's __add__ therefore gives a valid object that fails only here.
    EXPECT_EQ(error_of(call(vm, odd.value(), {a.get()})),
              "TypeError: descriptor '__add__' requires a 'str' object but received a 'int'");
    // The fast call without any argument has its own text.
    EXPECT_EQ(error_of(call(vm, add_w.get(), {})),
              "TypeError: descriptor '__add__' of 'str' object needs an argument");
    // Attributes.
    EXPECT_EQ(str_of(get_attr_str(vm, add_w.get(), "__qualname__").value()), "str.__add__");
    EXPECT_EQ(str_of(get_attr_str(vm, add_w.get(), "__text_signature__").value()),
              "($self, value, /)");
    EXPECT_EQ(str_of(get_attr_str(vm, bound.value(), "__doc__").value()), "Return self+value.");
    EXPECT_EQ(get_attr_str(vm, bound.value(), "__self__").value(), a.get());
}

// A signature is split off only when the doc starts with the last part of the name and an opening
// bracket, and the "--" line follows. So "mod.Cls.f" matches a doc starting "f(x)", while name "f"
// with a doc starting "g(a)" keeps the whole doc and has an empty signature.
TEST(DescrDocText, SignatureSplitting) {
    struct Case {
        const char* name;
        const char* doc;
        const char* sig;
        const char* rest;
    } cases[] = {
        {"f", "f(a, b)\n--\n\nSentence.", "(a, b)", "Sentence."},
        {"f", "f(a, b)\n--\n\n", "(a, b)", ""},
        {"f", "g(a)\n--\n\nOther.", "", "g(a)\n--\n\nOther."},
        {"mod.Cls.f", "f(x)\n--\n\nDotted.", "(x)", "Dotted."},
        {"f", "f(a) without marker", "", "f(a) without marker"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_signature(c.name, c.doc), c.sig) << c.doc;
        EXPECT_EQ(doc_without_signature(c.name, c.doc), c.rest) << c.doc;
    }
}

using MemberTest = DescrFixture;

// Ignores the object and returns 42, so both the member and the getset test can use it with any
// str instance.
ObjResult answer_get(VirtualMachine&, ObjectHeader*) { return int_from_i64(42); }

TEST_F(MemberTest, NativeMembersAndReadOnly) {
    OwnedRef m = new_native_member(vm.ctx->str_type, "answer", MemberKind::Object, &answer_get,
                                   nullptr, "The answer.");
    OwnedRef five = num(5), v = str("v");
    ObjResult got = descr_get(vm, m.get(), inst.get(), nullptr);
    int64_t x;
    ASSERT_TRUE(int_to_i64(got.value(), x));
    EXPECT_EQ(x, 42);
    EXPECT_EQ(descr_get(vm, m.get(), nullptr, vm.ctx->str_type).value(), m.get());
    // With a null setter both storing and deleting are refused, and the text does not name the
    // attribute. The getset descriptor refuses the same two operations with a message that does.
    EXPECT_EQ(error_of(descr_set(vm, m.get(), inst.get(), v.get())),
              "AttributeError: readonly attribute");
    EXPECT_EQ(error_of(descr_set(vm, m.get(), inst.get(), nullptr)),
              "AttributeError: readonly attribute");
    // The receiver's type is checked before the getter is used: answer_get would accept the int,
    // yet the access fails because the descriptor was made for str.
    EXPECT_EQ(error_of(descr_get(vm, m.get(), five.get(), nullptr)),
              "TypeError: descriptor 'answer' for 'str' objects doesn't apply to a 'int' object");
    EXPECT_EQ(str_of(object_repr(vm, m.get()).value()), "<member 'answer' of 'str' objects>");
    EXPECT_EQ(str_of(get_attr_str(vm, m.get(), "__doc__").value()), "The answer.");
    EXPECT_EQ(str_of(get_attr_str(vm, m.get(), "__name__").value()), "answer");
    EXPECT_EQ(get_attr_str(vm, m.get(), "__objclass__").value(), vm.ctx->str_type);
}

using GetSetTest = DescrFixture;

TEST_F(GetSetTest, ReadOnlyPropertyAndIntrospection) {
    OwnedRef g = new_getset_descriptor(vm.ctx->str_type, "answer", &answer_get, nullptr);
    OwnedRef v = str("v");
    EXPECT_EQ(descr_get(vm, g.get(), nullptr, vm.ctx->str_type).value(), g.get());
    EXPECT_TRUE(descr_get(vm, g.get(), inst.get(), nullptr).ok());
    EXPECT_EQ(error_of(descr_set(vm, g.get(), inst.get(), v.get())),
              "AttributeError: attribute 'answer' of 'str' objects is not writable");
    EXPECT_EQ(error_of(descr_set(vm, g.get(), inst.get(), nullptr)),
              "AttributeError: attribute 'answer' of 'str' objects is not writable");
    EXPECT_EQ(str_of(get_attr_str(vm, g.get(), "__qualname__").value()), "str.answer");
    EXPECT_EQ(get_attr_str(vm, g.get(), "__objclass__").value(), vm.ctx->str_type);
    // No doc was passed when the descriptor was made, so its __doc__ reads as None.
    EXPECT_EQ(get_attr_str(vm, g.get(), "__doc__").value(), vm.ctx->none_value);
}

}  // namespace
}  // namespace dz
