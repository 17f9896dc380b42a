// A native module's class reached by module and class name, through import.
#include <gtest/gtest.h>

#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/types/type.h"

namespace dz {
namespace {

// Imports a class by module and attribute name and compares the result, or the exact error text,
// for each step that can fail: the import, the attribute lookup and the class check. SetUp points
// the VM at both modules before a test imports anything, and TearDown resets those pointers while
// the members still hold the modules. The outcome helper folds success and failure into one string
// to compare.
struct ClassFromModuleTest : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    // Declared after scoped, so these references are released before the VM is destroyed.
    OwnedRef builtins, sys;
    void SetUp() override {
        builtins = make_builtins_module(vm);
        sys = make_standard_stream_module(vm, builtins.get());
        vm.builtins = builtins.get();
        vm.sys_module = sys.get();
    }
    void TearDown() override {
        vm.builtins = nullptr;
        vm.sys_module = nullptr;
    }
    // "<class>: <str of the exception>", or "ok".
    std::string outcome(ObjResult r) {
        if (r.ok()) return "ok";
        OwnedRef e = r.take_err().take();
        ObjResult s = object_str(vm, e.get());
        return type_short_name(e->type_obj()) + ": " + std::string(s.ok() ? as_wtf8(s.value()) : "?");
    }
};

TEST_F(ClassFromModuleTest, ClassOrTheErrorOfEachStep) {
    ObjResult ok = import_class_from_module(vm, "_weakref", "ReferenceType");
    // outcome runs only when the assertion fails, so ok is still intact below.
    ASSERT_TRUE(ok.ok()) << outcome(std::move(ok));
    EXPECT_EQ(ok.value(), vm.ctx->weakref_type);
    EXPECT_EQ(outcome(import_class_from_module(vm, "_weakref", "getweakrefcount")),
              "TypeError: _weakref.getweakrefcount is not a class");
    EXPECT_EQ(outcome(import_class_from_module(vm, "_weakref", "nothing")),
              "AttributeError: module '_weakref' has no attribute 'nothing'");
    EXPECT_EQ(outcome(import_class_from_module(vm, "no_such_module_here", "X")),
              "ModuleNotFoundError: No module named 'no_such_module_here'");
}

}  // namespace
}  // namespace dz
