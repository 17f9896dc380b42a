// Function objects, bound methods and method descriptors.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/call/binding.h"
#include "runtime/call/function.h"
#include "runtime/call/native_function.h"
#include "runtime/descr/descr.h"
#include "runtime/types/type.h"
#include "tests/core/call_test_support.h"

namespace dz {
namespace {

using namespace testing_support;

// Echoes the text of its str arguments and its keyword names.
ObjResult echo_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    // Writes positional values first, each followed by a comma, then keyword names as "k=,".
    // Keyword values are not shown and a positional that is not a str becomes "?", so the call
    // ("obj", "1", k="2") gives "obj,1,k=,".
    std::string out;
    for (uint32_t i = 0; i < args.npos(); ++i)
        out += (is_str(args.args[i]) ? str_of(args.args[i]) : std::string("?")) + ",";
    for (const auto& e : args.kwargs.entries()) out += std::string(e.key) + "=,";
    // Comes after both loops because they read from the record; the text built so far is a copy
    // and does not depend on it.
    args.clear();
    return new_str(out);
}
// No METHOD flag, so a prepended instance shows up in the output like any other argument.
const PyMethodDef kEcho = {"echo", &echo_entry, methflags::KEYWORDS, nullptr};

// A str method taking its receiver and one argument.
ObjResult pair_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The counts of 2 include the receiver. The METHOD flag on kPair takes it out of the texts
    // again, so a call with only a receiver reports "expected 1 argument, got 0".
    ArgBinder b(vm, args, d, 2, 2);
    // This taker is the receiver's type check when the descriptor is called unbound: an int in
    // first place fails here with "Expected type 'str'".
    OwnedRef self = b.str();
    OwnedRef other = b.required();
    // Must precede the use of self and other, since a taker that failed has no usable value to
    // give.
    DZ_CHECK(b.finish());
    return new_str(str_of(self.get()) + "+" + (is_str(other.get()) ? str_of(other.get()) : "?"));
}
// The doc string carries two things: the text before the "--" line supplies __text_signature__
// without the name, and the rest becomes __doc__.
const PyMethodDef kPair = {"pair", &pair_entry, methflags::METHOD | methflags::O,
                           "pair($self, other, /)\n--\n\nJoins."};

// Member order matters: vm refers into t, and echo is created through vm. Destruction runs in
// reverse, so echo is released while the machine still exists.
struct FunctionFixture : ::testing::Test {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef echo = new_builtin_function(vm, &kEcho, OwnedRef());
};

using BoundMethodTest = FunctionFixture;

TEST_F(BoundMethodTest, CallPrependsTheInstance) {
    OwnedRef obj = str("obj"), one = str("1"), two = str("2");
    OwnedRef m = new_bound_method(vm, obj.clone(), echo.clone());
    ObjResult r = call(vm, m.get(), {one.get()}, {{"k", two.get()}});
    ASSERT_TRUE(r.ok()) << error_of(r);
    EXPECT_EQ(str_of(r.value()), "obj,1,k=,");
    // Same function and same instance: equal and equal hashes; another
    // (even equal) instance: unequal.
    OwnedRef m2 = new_bound_method(vm, obj.clone(), echo.clone());
    // Needs a separate object with the same text, because the test shows that bound methods
    // compare their instances by identity, not by equality.
    OwnedRef other = new_str_copy("obj");
    OwnedRef m3 = new_bound_method(vm, other.clone(), echo.clone());
    auto cmp = [&](ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
        return type_of(a)->slots.tp_richcompare(vm, a, b, op).take().release();
    };
    EXPECT_EQ(cmp(m.get(), m2.get(), PyComparisonOp::Equal), vm.ctx->true_value);
    EXPECT_EQ(cmp(m.get(), m3.get(), PyComparisonOp::Equal), vm.ctx->false_value);
    EXPECT_EQ(cmp(m.get(), obj.get(), PyComparisonOp::Equal), vm.ctx->not_implemented_value);
    EXPECT_EQ(cmp(m.get(), m2.get(), PyComparisonOp::Less), vm.ctx->not_implemented_value);
    // Equal methods must hash alike, or they would count as different dict keys.
    EXPECT_EQ(object_hash(vm, m.get()).value(), object_hash(vm, m2.get()).value());
    // __get__ does not rebind.
    EXPECT_EQ(type_of(m.get())->slots.tp_descr_get(vm, m.get(), other.get(), nullptr).value(),
              m.get());
    // The function contributes its bare name and the instance its repr, hence the quotes around
    // obj.
    EXPECT_EQ(str_of(object_repr(vm, m.get()).value()), "<bound method echo of 'obj'>");
    // Attributes the method class lacks come from the function.
    EXPECT_EQ(str_of(get_attr_str(vm, m.get(), "__name__").value()), "echo");
}

TEST_F(BoundMethodTest, ConstructorErrors) {
    // Fetches the constructor slot of the method type, so the argument checks are tested without
    // going through a call of the type.
    NewFunc make = type_payload(vm.ctx->method_type)->slots.tp_new;
    auto construct = [&](std::vector<ObjectHeader*> pos) {
        FuncArgs a;
        for (ObjectHeader* p : pos) a.args.push_back(OwnedRef::borrow(p));
        return make(vm, vm.ctx->method_type, a);
    };
    OwnedRef five = num(5), s = str("s");
    // The constructor takes the function first and the instance second, the reverse of
    // new_bound_method().
    EXPECT_EQ(error_of(construct({echo.get(), vm.ctx->none_value})),
              "TypeError: instance must not be None");
    EXPECT_EQ(error_of(construct({five.get(), s.get()})),
              "TypeError: first argument must be callable");
    EXPECT_EQ(error_of(construct({echo.get()})), "TypeError: method expected 2 arguments, got 1");
    ObjResult ok = construct({echo.get(), s.get()});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(str_of(call(vm, ok.value(), {}).value()), "s,");
}

using FunctionTest = FunctionFixture;

TEST_F(FunctionTest, DescriptorBindingAndRepr) {
    // Only the names are filled in. The function is bound and printed but never called, so it
    // needs no code.
    FunctionInit init;
    init.qualname = str("K.meth");
    init.name = str("meth");
    OwnedRef f = new_function_object(vm, std::move(init));
    DescrGetFunc get = type_of(f.get())->slots.tp_descr_get;
    OwnedRef inst = str("inst");
    ObjResult bound = get(vm, f.get(), inst.get(), nullptr);
    ASSERT_TRUE(bound.ok());
    EXPECT_EQ(bound.value()->type_obj(), vm.ctx->method_type);
    // No instance means access through the class, which returns the function itself. None with
    // another class is treated the same way, but None with NoneType is a real instance and binds.
    EXPECT_EQ(get(vm, f.get(), nullptr, vm.ctx->str_type).value(), f.get());
    EXPECT_EQ(get(vm, f.get(), vm.ctx->none_value, vm.ctx->str_type).value(), f.get());
    ObjResult on_none = get(vm, f.get(), vm.ctx->none_value, vm.ctx->NoneType_type);
    EXPECT_EQ(on_none.value()->type_obj(), vm.ctx->method_type);
    EXPECT_EQ(str_of(object_repr(vm, f.get()).value()),
              fmt::format("<function K.meth at {:#x}>", reinterpret_cast<uintptr_t>(f.get())));
    OwnedRef five = num(5);
    // The slot checks its first argument itself, so passing a different object gives a TypeError.
    EXPECT_EQ(error_of(get(vm, five.get(), inst.get(), nullptr)),
              "TypeError: Expected type 'function' but 'int' found.");
    // Each function gets its own version.
    OwnedRef g = new_function_object(vm, FunctionInit{});
    EXPECT_NE(payload_of<PyFunction>(f.get())->func_version,
              payload_of<PyFunction>(g.get())->func_version);
}

using MethodDescriptorTest = FunctionFixture;

TEST_F(MethodDescriptorTest, BoundAndUnbound) {
    OwnedRef d = new_method_descriptor(vm, vm.ctx->str_type, &kPair);
    DescrGetFunc get = type_of(d.get())->slots.tp_descr_get;
    OwnedRef a = str("a"), b = str("b"), five = num(5);
    // Unbound: the receiver is the first argument, checked by the body.
    EXPECT_EQ(str_of(call(vm, d.get(), {a.get(), b.get()}).value()), "a+b");
    EXPECT_EQ(error_of(call(vm, d.get(), {five.get(), b.get()})),
              "TypeError: Expected type 'str' but 'int' found.");
    // a is used up as the receiver, which leaves no argument to count: one value passed is
    // reported as 0.
    EXPECT_EQ(error_of(call(vm, d.get(), {a.get()})), "TypeError: pair expected 1 argument, got 0");
    EXPECT_EQ(get(vm, d.get(), nullptr, vm.ctx->str_type).value(), d.get());
    // Bound: a native method of the instance; counts exclude the receiver.
    ObjResult m = get(vm, d.get(), a.get(), vm.ctx->str_type);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(str_of(call(vm, m.value(), {b.get()}).value()), "a+b");
    // Here the receiver is already bound, so both values count and the text says 2.
    EXPECT_EQ(error_of(call(vm, m.value(), {b.get(), b.get()})),
              "TypeError: pair expected 1 argument, got 2");
    EXPECT_EQ(str_of(object_repr(vm, m.value()).value()),
              fmt::format("<built-in method pair of str object at {:#x}>",
                          reinterpret_cast<uintptr_t>(a.get())));
    // Binding checks the instance's type before there is anything to call, whereas the unbound
    // call above only fails inside the body.
    EXPECT_EQ(error_of(get(vm, d.get(), five.get(), nullptr)),
              "TypeError: descriptor 'pair' for 'str' objects doesn't apply to a 'int' object");
    EXPECT_EQ(str_of(object_repr(vm, d.get()).value()), "<method 'pair' of 'str' objects>");
    // Composed from the owning class and the entry name, as the entry itself only says pair.
    EXPECT_EQ(str_of(get_attr_str(vm, d.get(), "__qualname__").value()), "str.pair");
    EXPECT_EQ(str_of(get_attr_str(vm, d.get(), "__text_signature__").value()),
              "($self, other, /)");
    EXPECT_EQ(str_of(get_attr_str(vm, d.get(), "__doc__").value()), "Joins.");
}

}  // namespace
}  // namespace dz
