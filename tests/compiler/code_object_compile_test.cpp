// compile_source gives a code object built from the code generator's record:
// constants as objects (nested code objects, frozensets), interned names.
#include <gtest/gtest.h>

#include <string>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "vm/code/code_object.h"

namespace dz {
namespace {

class CompiledCodeObjectTest : public ::testing::Test {
protected:
    ScopedTestVm scoped;
    // Must stay below the ScopedTestVm member: members are initialised in declaration order, and
    // this reference is taken from it.
    VirtualMachine& vm = scoped.vm();

    // A failed compile records the source text and gives an empty reference, so the tests check
    // the reference before they use it.
    OwnedRef compile(std::string_view src) {
        CompileResult r = compile_source(vm, src, CompileMode::Exec, "<src>", CompileOptions{});
        EXPECT_TRUE(r.ok()) << src;
        return r.ok() ? std::move(r.code) : OwnedRef();
    }
    // Goes through attribute lookup and repr, so it checks what a program would see and not the
    // C++ fields. The error text equals none of the expected values.
    std::string attr_repr(ObjectHeader* o, const char* name) {
        ObjResult a = get_attr_str(vm, o, name);
        if (a.is_err()) return "<error>";
        ObjResult r = object_repr(vm, a.value());
        return r.ok() ? std::string(as_wtf8(r.value())) : "<error>";
    }
    // The first constant of a code object that is itself a code object.
    ObjectHeader* nested_code(ObjectHeader* code) {
        // The pointer returned is borrowed from the constants of the outer code object and is
        // valid only while that object lives.
        for (const OwnedRef& k : code_payload(code)->co_consts)
            if (is_code(k.get())) return k.get();
        return nullptr;
    }
};

TEST_F(CompiledCodeObjectTest, ModuleAndFunction) {
    OwnedRef m = compile("greeting = 'hello world'\ndef f(a, *, b):\n    return a in {1, 2, 3}\n");
    ASSERT_TRUE(m);
    ASSERT_TRUE(is_code(m.get()));
    EXPECT_EQ(attr_repr(m.get(), "co_name"), "'<module>'");
    EXPECT_EQ(attr_repr(m.get(), "co_filename"), "'<src>'");
    CodeObject* mc = code_payload(m.get());
    // Compares addresses, not text: the name has to be the interned string object itself.
    EXPECT_EQ(mc->co_name.get(), intern_str("<module>"));
    // Stops the test here if there are fewer than two names, as the next lines index into them.
    ASSERT_GE(mc->co_names.size(), 2u);
    EXPECT_EQ(mc->co_names[0].get(), intern_str("greeting"));
    EXPECT_EQ(mc->co_names[1].get(), intern_str("f"));

    ObjectHeader* f = nested_code(m.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(attr_repr(f, "co_name"), "'f'");
    EXPECT_EQ(attr_repr(f, "co_qualname"), "'f'");
    // Keyword-only parameters follow the positional ones among the local names, but co_argcount
    // leaves them out: a counts there, b in co_kwonlyargcount.
    EXPECT_EQ(attr_repr(f, "co_varnames"), "('a', 'b')");
    EXPECT_EQ(attr_repr(f, "co_argcount"), "1");
    EXPECT_EQ(attr_repr(f, "co_kwonlyargcount"), "1");
    EXPECT_EQ(attr_repr(f, "co_firstlineno"), "2");
    // The set display after `in` is a frozenset constant.
    bool has_frozenset = false;
    for (const OwnedRef& k : code_payload(f)->co_consts)
        has_frozenset |= k->type_obj() == vm.ctx->frozenset_type;
    EXPECT_TRUE(has_frozenset);
}

TEST_F(CompiledCodeObjectTest, ClosureSlots) {
    OwnedRef m = compile("def outer(x):\n    def inner():\n        return x\n    return inner\n");
    ASSERT_TRUE(m);
    ObjectHeader* outer = nested_code(m.get());
    ASSERT_NE(outer, nullptr);
    // The parameter x is listed twice, as a local and as a cell, because the inner function
    // captures it. The name inner is a plain local.
    EXPECT_EQ(attr_repr(outer, "co_varnames"), "('x', 'inner')");
    EXPECT_EQ(attr_repr(outer, "co_cellvars"), "('x',)");
    ObjectHeader* inner = nested_code(outer);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(attr_repr(inner, "co_freevars"), "('x',)");
    EXPECT_EQ(attr_repr(inner, "co_qualname"), "'outer.<locals>.inner'");
}

}  // namespace
}  // namespace dz
