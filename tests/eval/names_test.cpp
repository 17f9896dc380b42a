// Name lookups and class statements run with builtins a program cannot
// give its own module: a builtins mapping that is not a dict and one
// without __build_class__.
#include <gtest/gtest.h>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "vm/eval/eval.h"
#include "vm/eval/invoke.h"
#include "vm/eval/names.h"

namespace dz {
namespace {

struct NamesFixture : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    OwnedRef globals = new_empty_dict();
    NamesFixture() { EXPECT_TRUE(set_item(vm, globals.get(), intern_str("__name__"), intern_str("testmod")).ok()); }

    // A builtins dict holding only __build_class__.
    OwnedRef make_builtins() {
        OwnedRef b = new_empty_dict();
        OwnedRef bc = new_builtin_function(vm, &kBuildClassMethod, OwnedRef());
        EXPECT_TRUE(set_item(vm, b.get(), intern_str("__build_class__"), bc.get()).ok());
        return b;
    }

    // Runs statements in `globals` with `builtins`; "ok" or "<Class>: <text>".
    std::string exec(const char* src, ObjectHeader* builtins) {
        CompileResult c = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
        EXPECT_TRUE(c.ok()) << src;
        if (!c.ok()) return "compile failed";
        InterpreterFrame* frame =
            push_thread_frame(vm, c.code.get(), nullptr, globals.get(), builtins, globals.get(), nullptr);
        ObjResult r = run_thread_frame(vm, frame);
        if (r.ok()) return "ok";
        OwnedRef e = r.take_err().take();
        return type_short_name(e->type_obj()) + ": " + exception_text(vm, e.get());
    }
    std::string repr_global(const char* name) {
        OwnedRef v = dict_get_str(globals.get(), name);
        if (!v) return "<absent>";
        ObjResult r = object_repr(vm, v.get());
        return r.ok() ? std::string(as_wtf8(r.value())) : "repr failed";
    }
};

TEST_F(NamesFixture, BuiltinsWithoutBuildClass) {
    OwnedRef b = new_empty_dict();
    EXPECT_EQ(exec("class A: pass\n", b.get()), "NameError: __build_class__ not found");
}

TEST_F(NamesFixture, BuiltinsMappingThatIsNotADict) {
    // A mappingproxy over the dict: every builtin lookup takes the mapping
    // protocol, where a KeyError means absent.
    OwnedRef d = make_builtins();
    ASSERT_TRUE(set_item(vm, d.get(), intern_str("forty_two"), new_int_i32(42).get()).ok());
    ObjResult pr = new_mappingproxy(vm, d.get());
    ASSERT_TRUE(pr.ok());
    OwnedRef proxy = pr.take();
    EXPECT_EQ(exec("v = forty_two\n", proxy.get()), "ok");
    EXPECT_EQ(repr_global("v"), "42");
    EXPECT_EQ(exec("v = missing\n", proxy.get()), "NameError: name 'missing' is not defined");
    EXPECT_EQ(exec("class C: pass\nw = C.__name__\n", proxy.get()), "ok");
    EXPECT_EQ(repr_global("w"), "'C'");
}

}  // namespace
}  // namespace dz
