// One generator driven by two threads at once: the running claim lets one
// step run at a time and refuses the other with "generator already
// executing"; every value is produced exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "types/containers/dict.h"
#include "vm/eval/eval.h"

namespace dz {
namespace {

// The module code runs once on the main VM to build the generator. Two threads, each with its own
// VM, then step that same object and keep what they receive, and the lists are merged only after
// both joins.
TEST(GeneratorThread, TwoThreadsStepOneGeneratorUnderTheRunningClaim) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    const char* src =
        "def gen():\n"
        "    n = 0\n"
        "    while True:\n"
        "        n += 1\n"
        "        box = [n]\n"
        "        yield box[0]\n"
        "g = gen()\n";
    CompileResult c = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
    ASSERT_TRUE(c.ok());
    OwnedRef globals = new_empty_dict();
    ObjResult ran = run_code_object(vm, c.code.get(), globals.get(), globals.get());
    ASSERT_TRUE(ran.ok());
    OwnedRef g = dict_get_str(globals.get(), "g");
    ASSERT_TRUE(g);

    constexpr int kEach = 400;
    // Refused steps use up iterations too, so the cap turns a generator that stays refused into a
    // failed size check instead of an endless loop.
    constexpr long kCap = 2000000;
    std::atomic<bool> other{false};
    // Each thread appends only to its own element, so the vectors need no lock.
    std::vector<int64_t> got[2];
    auto drive = [&](int side) {
        ScopedTestVm tvm;
        for (long i = 0; i < kCap && got[side].size() < size_t(kEach); ++i) {
            ObjResult r = iter_next(tvm.vm(), g.get());
            if (r.ok()) {
                int64_t v = 0;
                // An ok result with a null value means exhaustion, which this endless generator
                // must not report.
                if (!r.value() || !int_to_i64(r.value(), v)) other = true;
                got[side].push_back(v);
            } else {
                PyErr e = r.take_err();
                ObjResult s = object_str(tvm.vm(), e.get());
                if (!s.ok() || as_wtf8(s.value()) != "generator already executing") other = true;
            }
            std::this_thread::yield();
        }
    };
    std::thread a(drive, 0), b(drive, 1);
    a.join();
    b.join();
    EXPECT_FALSE(other.load());
    ASSERT_EQ(got[0].size(), size_t(kEach));
    ASSERT_EQ(got[1].size(), size_t(kEach));
    // Together the two sides saw 1 .. 2 * kEach, each value once.
    std::vector<int64_t> all(got[0]);
    all.insert(all.end(), got[1].begin(), got[1].end());
    std::sort(all.begin(), all.end());
    // Sizes of 400 each give 800 sorted values, so index 0 must hold 1 and index 799 must hold
    // 800; a repeat such as 1, 2, 2 fails at index 2.
    for (size_t k = 0; k < all.size(); ++k) ASSERT_EQ(all[k], int64_t(k + 1));
}

}  // namespace
}  // namespace dz
