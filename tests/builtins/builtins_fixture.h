// A test fixture with a VM whose builtins and sys modules are made (what
// importing a native module needs).
#pragma once
#include <gtest/gtest.h>

#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz::testing {

struct BuiltinsFixture : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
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
};

}  // namespace dz::testing
