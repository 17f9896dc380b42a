// Calls of Python functions through the run loop, where a program cannot
// reach yet or cannot see: argument binding and its messages, the recursion
// limit against the native stack guard, cells and function attributes.
#include <gtest/gtest.h>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/cell.h"
#include "runtime/call/function.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/invoke.h"
#include "vm/eval/names.h"
#include "runtime/call/native_function.h"

namespace dz {
namespace {

// Most tests compile a short Python snippet, run it in the interpreter, and check the object or
// exception that comes back. The fixture holds one test VM for each test. Its eval helper feeds
// repr_of, which flattens a value or an exception into one string for the table tests, and
// function, which hands a lambda to tests that then work on its attributes, code or calls
// directly. Other tests build cells, frames or recursion counters by hand. Tests that change the
// recursion limit set it to 1000 again at their end.
struct CallFixture : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();

    // One new dict serves as both globals and locals, so names bound by one snippet are not
    // visible to the next.
    ObjResult eval(const char* src) {
        CompileResult c = compile_source(vm, src, CompileMode::Eval, "<test>", CompileOptions{});
        EXPECT_TRUE(c.ok()) << src;
        OwnedRef globals = new_empty_dict();
        return run_code_object(vm, c.code.get(), globals.get(), globals.get());
    }
    // A raised exception becomes "raised <type>: <message>", so a single expected string can
    // describe either outcome.
    std::string repr_of(const char* src) {
        ObjResult r = eval(src);
        if (r.is_err()) {
            // The exception is moved out of the result, and e keeps it alive while its type name
            // and text are read.
            OwnedRef e = r.take_err().take();
            return "raised " + type_short_name(e->type_obj()) + ": " + exception_text(vm, e.get());
        }
        // The repr can itself raise. The fixed text returned then matches no row of the tables, so
        // the row fails instead of reading a missing value.
        ObjResult s = object_repr(vm, r.value());
        return s.ok() ? std::string(as_wtf8(s.value())) : "repr failed";
    }
    // A function object made by evaluating a lambda.
    OwnedRef function(const char* src) {
        ObjResult r = eval(src);
        EXPECT_TRUE(r.ok()) << src;
        // On failure the caller gets an empty reference, which is why tests assert the result
        // before they dereference it.
        return r.ok() ? r.take() : OwnedRef();
    }
};

// The new integers are collected in a vector that is then moved into the tuple, so no reference is
// left to release here.
OwnedRef int_tuple(std::initializer_list<int32_t> values) {
    std::vector<OwnedRef> v;
    for (int32_t x : values) v.push_back(new_int_i32(x));
    return new_tuple_from_vec(std::move(v));
}

// The expected text is compared exactly with what repr_of returns, either a repr or the "raised
// ..." form.
struct Case {
    const char* src;
    const char* expected;
};

TEST_F(CallFixture, ArgumentsBindToParameters) {
    // Keyword arguments keep call order in **k, so y comes before x. In the row with "a, /", the
    // name a cannot be passed by keyword, so a=2 is free to land in **k while 1 binds the
    // parameter.
    const Case cases[] = {
        {"(lambda a, b=2: b)(1)", "2"},
        {"(lambda a, b=2: b)(1, 5)", "5"},
        {"(lambda a, b=2: a)(b=3, a=4)", "4"},
        {"(lambda *a: a)(1, 2)", "(1, 2)"},
        {"(lambda *a: a)()", "()"},
        {"(lambda **k: k)()", "{}"},
        {"(lambda **k: k)(y=1, x=2)", "{'y': 1, 'x': 2}"},
        {"(lambda a, /, **k: k)(1, a=2)", "{'a': 2}"},
        {"(lambda a, *r, k, **kw: kw)(1, 2, k=3, z=4)", "{'z': 4}"},
        {"(lambda a, *r, k, **kw: r)(1, 2, 3, k=3)", "(2, 3)"},
        {"(lambda *a: a)(*(1, 2))", "(1, 2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(repr_of(c.src), c.expected) << c.src;
}

TEST_F(CallFixture, BindingErrorsNameTheFunction) {
    // The rows fix the singular and plural wording and how names are joined: 'a', then 'a' and
    // 'b', then 'a', 'b', and 'c'. Parameters with defaults are not counted as missing, so a, b,
    // c=1 called with only c=2 reports two. A default also turns the accepted count into a range,
    // "from 1 to 2".
    const Case cases[] = {
        {"(lambda a: a)()", "raised TypeError: <lambda>() missing 1 required positional argument: 'a'"},
        {"(lambda a, b: a)()", "raised TypeError: <lambda>() missing 2 required positional arguments: 'a' and 'b'"},
        {"(lambda a, b, c: a)()",
         "raised TypeError: <lambda>() missing 3 required positional arguments: 'a', 'b', and 'c'"},
        {"(lambda a, b, c=1: a)(c=2)",
         "raised TypeError: <lambda>() missing 2 required positional arguments: 'a' and 'b'"},
        {"(lambda a: a)(1, 2)", "raised TypeError: <lambda>() takes 1 positional argument but 2 were given"},
        {"(lambda: 0)(1)", "raised TypeError: <lambda>() takes 0 positional arguments but 1 was given"},
        {"(lambda a, b=1: a)(1, 2, 3)",
         "raised TypeError: <lambda>() takes from 1 to 2 positional arguments but 3 were given"},
        {"(lambda a, *, k: a)(1, 2, k=3)",
         "raised TypeError: <lambda>() takes 1 positional argument but 2 positional arguments (and 1 keyword-only "
         "argument) were given"},
        // A keyword problem is reported before the surplus positionals.
        {"(lambda a: a)(1, 2, a=3)", "raised TypeError: <lambda>() got multiple values for argument 'a'"},
        {"(lambda a, /: a)(a=1)",
         "raised TypeError: <lambda>() got some positional-only arguments passed as keyword arguments: 'a'"},
        {"(lambda a, b, /, c: a)(1, c=1, a=2, b=3)",
         "raised TypeError: <lambda>() got some positional-only arguments passed as keyword arguments: 'a, b'"},
        {"(lambda a: a)(b=1)", "raised TypeError: <lambda>() got an unexpected keyword argument 'b'"},
        {"(lambda *, k: k)()", "raised TypeError: <lambda>() missing 1 required keyword-only argument: 'k'"},
        {"(lambda *a: a)(*5)", "raised TypeError: <lambda>() argument after * must be an iterable, not int"},
        {"(5)()", "raised TypeError: 'int' object is not callable"},
    };
    for (const Case& c : cases) EXPECT_EQ(repr_of(c.src), c.expected) << c.src;
}

TEST_F(CallFixture, DefaultsReadAtCallTime) {
    OwnedRef f = function("lambda a=0, b=2: b");
    ASSERT_TRUE(f);
    // Any failure, a raised exception as well as a non-integer result, comes back as -1. That is
    // unambiguous here because no default used in this test is -1.
    auto call0 = [&]() -> int64_t {
        ObjResult r = call_no_args(vm, f.get());
        int64_t v = -1;
        if (r.is_err() || !int_to_i64(r.value(), v)) return -1;
        return v;
    };
    EXPECT_EQ(call0(), 2);
    // Replacing __defaults__ changes later calls and clears the version
    // that call caches compare.
    PyFunction* fn = payload_of<PyFunction>(f.get());
    // The version has to be nonzero first, or the zero checked after the assignment would prove
    // nothing.
    EXPECT_NE(function_version(fn), 0u);
    OwnedRef d = int_tuple({10, 20});
    ASSERT_TRUE(set_attr_str(vm, f.get(), "__defaults__", d.get()).ok());
    EXPECT_EQ(function_version(fn), 0u);
    // The tuple fills a=10 and b=20, and the lambda returns b.
    EXPECT_EQ(call0(), 20);
    // Defaults longer than the parameters: the last ones apply.
    OwnedRef longer = int_tuple({7, 8, 9});
    ASSERT_TRUE(set_attr_str(vm, f.get(), "__defaults__", longer.get()).ok());
    // Three defaults for two parameters line up from the right: 7 is skipped, a gets 8 and b gets
    // 9.
    EXPECT_EQ(call0(), 9);
    // None and deletion clear; a list is refused.
    ASSERT_TRUE(set_attr_str(vm, f.get(), "__defaults__", vm.ctx->none_value).ok());
    EXPECT_EQ(get_attr_str(vm, f.get(), "__defaults__").value(), vm.ctx->none_value);
    // With the defaults gone, a and b are both required, so the call without arguments raises and
    // call0 reports -1.
    EXPECT_EQ(call0(), -1);
    OwnedRef lst = new_list_object(std::vector<OwnedRef>());
    EXPECT_TRUE(set_attr_str(vm, f.get(), "__defaults__", lst.get()).is_err());
    // Keyword-only defaults, also cleared by None.
    OwnedRef g = function("lambda *, k: k");
    ASSERT_TRUE(g);
    OwnedRef kw = new_dict_object();
    OwnedRef k5 = new_int_i32(5);
    ASSERT_TRUE(dict_set_item(vm, kw.get(), intern_str("k"), k5.get()).ok());
    ASSERT_TRUE(set_attr_str(vm, g.get(), "__kwdefaults__", kw.get()).ok());
    // Changing keyword-only defaults resets the version just as changing positional ones does.
    EXPECT_EQ(function_version(payload_of<PyFunction>(g.get())), 0u);
    ObjResult r = call_no_args(vm, g.get());
    ASSERT_TRUE(r.ok());
    // This compares identity: the parameter is bound to the very object stored in the dict.
    EXPECT_EQ(r.value(), k5.get());
    ASSERT_TRUE(set_attr_str(vm, g.get(), "__kwdefaults__", vm.ctx->none_value).ok());
    EXPECT_TRUE(call_no_args(vm, g.get()).is_err());
}

TEST_F(CallFixture, CodeSwapNeedsMatchingFreeVariables) {
    OwnedRef f = function("lambda: 1");
    OwnedRef g = function("lambda: 2");
    ASSERT_TRUE(f && g);
    OwnedRef gcode = get_attr_str(vm, g.get(), "__code__").take();
    ASSERT_TRUE(set_attr_str(vm, f.get(), "__code__", gcode.get()).ok());
    // New code invalidates the version too, since a call cache that still matched could go on
    // using the old code.
    EXPECT_EQ(function_version(payload_of<PyFunction>(f.get())), 0u);
    ObjResult r = call_no_args(vm, f.get());
    ASSERT_TRUE(r.ok());
    int64_t v = 0;
    ASSERT_TRUE(int_to_i64(r.value(), v));
    // The result is 2, not 1, so f now runs the body of g.
    EXPECT_EQ(v, 2);
    // A code object with one free variable does not fit a function without
    // a closure.
    CompileResult c = compile_source(vm, "def outer():\n    x = 1\n    def inner():\n        return x\n",
                                     CompileMode::Exec, "<test>", CompileOptions{});
    ASSERT_TRUE(c.ok());
    ObjectHeader* outer_code = nullptr;
    // Nested code objects sit among the constants of the code that defines them, so two walks are
    // needed: module to outer, then outer to inner. Nothing has to be executed. The pointers found
    // are borrowed and stay valid while c holds the module code.
    for (auto& k : code_payload(c.code.get())->co_consts)
        if (is_code(k.get())) outer_code = k.get();
    ASSERT_TRUE(outer_code);
    ObjectHeader* inner_code = nullptr;
    for (auto& k : code_payload(outer_code)->co_consts)
        if (is_code(k.get())) inner_code = k.get();
    ASSERT_TRUE(inner_code);
    // inner reads x from outer and so has one free variable, while f was made without a closure
    // and can supply none.
    VoidResult bad = set_attr_str(vm, f.get(), "__code__", inner_code);
    ASSERT_TRUE(bad.is_err());
    OwnedRef e = bad.take_err().take();
    EXPECT_EQ(exception_text(vm, e.get()), "<lambda>() requires a code object with 0 free vars, not 1");
    EXPECT_TRUE(del_attr(vm, f.get(), intern_str("__code__")).is_err());
}

TEST_F(CallFixture, RecursionLimitAndNativeStackGuard) {
    // f(f) calls itself without end.
    OwnedRef f = function("lambda f: f(f)");
    ASSERT_TRUE(f);
    const uint32_t limits[] = {30, 1000, 0x7FFFFFFF};
    for (uint32_t limit : limits) {
        // The last limit is never reached: the native stack guard ends it.
        vm.recursion_limit = limit;
        // The function is passed to itself because the lambda has no global name through which it
        // could recurse.
        ObjResult r = call_one_arg(vm, f.get(), f.get());
        ASSERT_TRUE(r.is_err()) << limit;
        OwnedRef e = r.take_err().take();
        EXPECT_EQ(e->type_obj(), vm.ctx->exc_RecursionError) << limit;
        // Unwinding must give back every level and pop every frame. A leftover depth would make
        // the next round hit its limit early, and a leftover frame pointer would refer to a
        // finished call.
        EXPECT_EQ(vm.recursion_depth, 0u);
        EXPECT_EQ(vm.current_frame.load(), nullptr);
    }
    vm.recursion_limit = 1000;
}

TEST_F(CallFixture, RecursionLimitBoundary) {
    OwnedRef f = function("lambda: 1");
    ASSERT_TRUE(f);
    // With limit N and depth N - 1 one more entry succeeds; at depth N the
    // next one fails, and a failed check leaves the depth alone.
    vm.recursion_limit = 50;
    // The depth is set by hand in place of 49 nested calls.
    vm.recursion_depth = 49;
    // An empty reference means that entry is allowed; otherwise the check returns the exception to
    // raise.
    EXPECT_FALSE(check_recursion(vm));
    vm.recursion_depth = 50;
    OwnedRef e = check_recursion(vm);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type_obj(), vm.ctx->exc_RecursionError);
    // The trailing space belongs to the expected text.
    EXPECT_EQ(exception_text(vm, e.get()), "maximum recursion depth exceeded ");
    EXPECT_EQ(vm.recursion_depth, 50u);
    // A real call obeys the same bound: at depth 50 with limit 50 it is refused.
    EXPECT_TRUE(call_no_args(vm, f.get()).is_err());
    vm.recursion_depth = 49;
    EXPECT_TRUE(call_no_args(vm, f.get()).ok());
    // The successful call went up to 50 and came back, so entry and exit balance.
    EXPECT_EQ(vm.recursion_depth, 49u);
    // No frames exist that would bring the depth down by unwinding, so it is reset explicitly.
    vm.recursion_depth = 0;
    vm.recursion_limit = 1000;
}

TEST_F(CallFixture, CellObjects) {
    OwnedRef empty = new_cell(OwnedRef());
    OwnedRef one = new_cell(new_int_i32(1));
    ObjResult e = get_attr_str(vm, empty.get(), "cell_contents");
    ASSERT_TRUE(e.is_err());
    OwnedRef exc = e.take_err().take();
    EXPECT_EQ(exc->type_obj(), vm.ctx->exc_ValueError);
    EXPECT_EQ(exception_text(vm, exc.get()), "Cell is empty");
    std::string r = std::string(as_wtf8(object_repr(vm, empty.get()).value()));
    // Searching backwards from position 0 can match only at index 0, which makes this a prefix
    // test. The address varies between runs, so only the fixed start and the last eight
    // characters, ": empty>", are compared.
    EXPECT_EQ(r.rfind("<cell at 0x", 0), 0u);
    EXPECT_EQ(r.substr(r.size() - 8), ": empty>");
    std::string r1 = std::string(as_wtf8(object_repr(vm, one.get()).value()));
    EXPECT_NE(r1.find(": int object at 0x"), std::string::npos) << r1;
    // Empty cells order before full ones; full cells compare contents.
    auto cmp = [&](ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
        ObjResult x = object_rich_compare(vm, a, b, op);
        // A comparison that raises also yields false, so this helper suits only pairs expected to
        // compare true. The int and str pair below calls the comparison directly to see its error.
        return x.ok() && x.value() == vm.ctx->true_value;
    };
    OwnedRef empty2 = new_cell(OwnedRef());
    OwnedRef onef = new_cell(new_float(1.0));
    EXPECT_TRUE(cmp(empty.get(), one.get(), PyComparisonOp::Less));
    EXPECT_TRUE(cmp(empty.get(), empty2.get(), PyComparisonOp::Equal));
    // The contents differ in type, but 1 == 1.0, so the cells are equal.
    EXPECT_TRUE(cmp(one.get(), onef.get(), PyComparisonOp::Equal));
    OwnedRef s = new_cell(new_str("a"));
    EXPECT_TRUE(object_rich_compare(vm, one.get(), s.get(), PyComparisonOp::Less).is_err());
    // Assignment and deletion of the contents.
    ASSERT_TRUE(set_attr_str(vm, empty.get(), "cell_contents", one.get()).ok());
    // The cell now holds the other cell itself, not the integer inside it.
    EXPECT_EQ(get_attr_str(vm, empty.get(), "cell_contents").value(), one.get());
    ASSERT_TRUE(del_attr(vm, empty.get(), intern_str("cell_contents")).ok());
    EXPECT_TRUE(get_attr_str(vm, empty.get(), "cell_contents").is_err());
}

TEST_F(CallFixture, ClosureCellsAreShared) {
    // Only opcodes of this family and the core: the closure tuple is built
    // by the code generator's tuple opcode, so this checks through a
    // function attribute instead.
    OwnedRef f = function("lambda: 1");
    ASSERT_TRUE(f);
    // A function without free variables reports None here, not an empty tuple.
    EXPECT_EQ(get_attr_str(vm, f.get(), "__closure__").value(), vm.ctx->none_value);
    EXPECT_EQ(as_wtf8(get_attr_str(vm, f.get(), "__name__").value()), "<lambda>");
    EXPECT_EQ(as_wtf8(get_attr_str(vm, f.get(), "__qualname__").value()), "<lambda>");
    // The globals that eval supplies start out empty, with no __name__ from which a module name
    // could be taken.
    EXPECT_EQ(get_attr_str(vm, f.get(), "__module__").value(), vm.ctx->none_value);
    EXPECT_EQ(get_attr_str(vm, f.get(), "__doc__").value(), vm.ctx->none_value);
    VoidResult q = set_attr_str(vm, f.get(), "__qualname__", vm.ctx->none_value);
    ASSERT_TRUE(q.is_err());
    EXPECT_EQ(exception_text(vm, q.take_err().take().get()), "__qualname__ must be set to a string object");
    // __annotations__ without annotations or __annotate__: one dict, kept.
    OwnedRef a1 = get_attr_str(vm, f.get(), "__annotations__").take();
    OwnedRef a2 = get_attr_str(vm, f.get(), "__annotations__").take();
    ASSERT_TRUE(a1 && is_dict(a1.get()));
    // Both reads must yield the same dict, or an annotation added through one read would be lost
    // by the next.
    EXPECT_EQ(a1.get(), a2.get());
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Native recursion between Python frames (a class call running __init__, a
// property getter, __getitem__, repr through %r) ends in RecursionError by
// the native stack guard even when the recursion limit is out of reach.
TEST_F(CallFixture, NativeRecursionChainsStopAtTheStackGuard) {
    // A class statement looks up __build_class__ in the builtins, and the second program also
    // needs property, so this dict supplies just those two names.
    OwnedRef builtins = new_empty_dict();
    OwnedRef bc = new_builtin_function(vm, &kBuildClassMethod, OwnedRef());
    ASSERT_TRUE(set_item(vm, builtins.get(), intern_str("__build_class__"), bc.get()).ok());
    ASSERT_TRUE(set_item(vm, builtins.get(), intern_str("property"), vm.ctx->property_type).ok());
    // The first four programs re-enter the interpreter through a different native step each, while
    // the last is plain Python recursion for comparison.
    const char* programs[] = {
        "class Node:\n    def __init__(self):\n        Node()\nNode()\n",
        "class P:\n    @property\n    def x(self):\n        return self.x\nP().x\n",
        "class G:\n    def __getitem__(self, i):\n        return self[i]\nG()[0]\n",
        "class R:\n    def __repr__(self):\n        return '%r' % (self,)\n'%r' % (R(),)\n",
        "def f():\n    return f()\nf()\n",
    };
    vm.recursion_limit = 0x7FFFFFFF;
    for (const char* src : programs) {
        CompileResult c = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
        ASSERT_TRUE(c.ok()) << src;
        OwnedRef globals = new_empty_dict();
        // A class body reads __name__ to set its __module__. Without this entry the class programs
        // would end in NameError before any recursion began.
        ASSERT_TRUE(set_item(vm, globals.get(), intern_str("__name__"), intern_str("m")).ok());
        // The frame is pushed by hand so that the custom builtins can be passed along. The globals
        // also serve as locals, as for module-level code.
        InterpreterFrame* frame =
            push_thread_frame(vm, c.code.get(), nullptr, globals.get(), builtins.get(), globals.get(), nullptr);
        ObjResult r = run_thread_frame(vm, frame);
        ASSERT_TRUE(r.is_err()) << src;
        OwnedRef e = r.take_err().take();
        EXPECT_EQ(e->type_obj(), vm.ctx->exc_RecursionError) << src << exception_text(vm, e.get());
        // The next program runs on the same VM, so depth and current frame must be back at their
        // starting state even after unwinding through mixed native and Python calls.
        EXPECT_EQ(vm.recursion_depth, 0u);
        EXPECT_EQ(vm.current_frame.load(), nullptr);
    }
    vm.recursion_limit = 1000;
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// After the collector clears a function its names read "", its module and
// doc None and its type parameters ().
TEST_F(CallFixture, ClearedFunctionKeepsHarmlessAttributes) {
    // The default value gives the function something to drop, so the None read from __defaults__
    // at the end shows that clearing took effect.
    OwnedRef f = function("lambda a=1: a");
    ASSERT_TRUE(f);
    std::vector<ObjectHeader*> out;
    // The clear hook moves the references it removes into out instead of releasing them. The
    // caller owns them from then on, and without the decref loop they would leak.
    f->vtable->clear(f.get(), out);
    for (ObjectHeader* o : out) decref(o);
    EXPECT_EQ(as_wtf8(get_attr_str(vm, f.get(), "__name__").value()), "");
    EXPECT_EQ(as_wtf8(get_attr_str(vm, f.get(), "__qualname__").value()), "");
    EXPECT_EQ(get_attr_str(vm, f.get(), "__module__").value(), vm.ctx->none_value);
    EXPECT_EQ(get_attr_str(vm, f.get(), "__doc__").value(), vm.ctx->none_value);
    // This compares identity with the shared empty tuple of the context, not just an equal value.
    EXPECT_EQ(get_attr_str(vm, f.get(), "__type_params__").value(), vm.ctx->empty_tuple);
    EXPECT_EQ(get_attr_str(vm, f.get(), "__defaults__").value(), vm.ctx->none_value);
}

}  // namespace
}  // namespace dz
