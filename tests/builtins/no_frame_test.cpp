// The builtins that read the running frame, called from native code while no
// Python frame runs: each raises SystemError and the process goes on.
#include <gtest/gtest.h>

#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"

namespace dz {
namespace {

// Calls builtins straight from native code and checks the module's contents. The first test looks
// up each frame-reading function on a fresh module and calls it with no Python frame running,
// expecting exactly SystemError. The second compares names with the VM context's own objects by
// identity and checks that a set of functions has the builtin method type.
TEST(BuiltinsWithoutFrame, FrameReadersRaiseSystemError) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    OwnedRef builtins = make_builtins_module(vm);
    vm.builtins = builtins.get();
    OwnedRef src = new_str("1");
    struct Case {
        const char* name;
        size_t nargs;
    } cases[] = {{"globals", 0}, {"locals", 0}, {"dir", 0}, {"vars", 0}, {"exec", 1}, {"eval", 1}};
    for (const Case& c : cases) {
        ObjResult fn = get_attr_str(vm, builtins.get(), c.name);
        ASSERT_TRUE(fn.ok()) << c.name;
        // argv has room for one argument, but c.nargs decides how many are passed: src reaches
        // only exec and eval.
        ObjectHeader* argv[1] = {src.get()};
        ObjResult r = call_object(vm, fn.value(), argv, c.nargs);
        ASSERT_TRUE(r.is_err()) << c.name;
        OwnedRef exc = r.take_err().take();
        ObjResult text = object_str(vm, exc.get());
        EXPECT_EQ(exc->type_obj(), vm.ctx->exc_SystemError)
            << c.name << ": " << type_short_name(exc->type_obj()) << ": " << (text.ok() ? as_wtf8(text.value()) : "");
    }
    // Reset while builtins still holds the module; locals go in reverse order, so that reference
    // is released before the VM.
    vm.builtins = nullptr;
}

TEST(BuiltinsNamespace, HoldsFunctionsClassesAndExceptions) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    OwnedRef builtins = make_builtins_module(vm);
    // Identity matters here: IOError and EnvironmentError are two more names for the OSError
    // class, not subclasses of it.
    const std::pair<const char*, ObjectHeader*> same[] = {
        {"int", vm.ctx->int_type},           {"IOError", vm.ctx->exc_OSError},
        {"EnvironmentError", vm.ctx->exc_OSError}, {"None", vm.ctx->none_value},
        {"Ellipsis", vm.ctx->ellipsis_value}, {"__debug__", vm.ctx->true_value},
        {"EncodingWarning", vm.ctx->exc_EncodingWarning},
    };
    for (const auto& [name, obj] : same) {
        ObjResult r = get_attr_str(vm, builtins.get(), name);
        ASSERT_TRUE(r.ok()) << name;
        EXPECT_EQ(r.value(), obj) << name;
    }
    for (const char* fn : {"abs", "print", "__build_class__", "__import__", "exit", "reversed", "vars"}) {
        ObjResult r = get_attr_str(vm, builtins.get(), fn);
        ASSERT_TRUE(r.ok()) << fn;
        EXPECT_EQ(r.value()->type_obj(), vm.ctx->builtin_method_type) << fn;
    }
}

}  // namespace
}  // namespace dz
