// A suspended generator's variables written through its frame's locals
// proxy on one thread while another thread keeps resuming the generator:
// the proxy holds the generator's running claim for each access, so every
// step either runs alone or is refused, and no value is released twice.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "types/containers/dict.h"
#include "vm/eval/eval.h"

namespace dz {
namespace {

// The message of a raised exception, or "" for success.
template <class R>
std::string error_text(VirtualMachine& vm, R& r) {
    if (r.ok()) return "";
    PyErr e = r.take_err();
    ObjResult s = object_str(vm, e.get());
    return s.ok() ? std::string(as_wtf8(s.value())) : std::string("?");
}

TEST(FrameLocalsThread, ProxyWritesAndResumesOfAGeneratorExclude) {
    ScopedTestVm main_vm;
    VirtualMachine& vm = main_vm.vm();
    const char* src =
        "def gen():\n"
        "    x = 0\n"
        "    while True:\n"
        "        x = [x]\n"
        "        yield 1\n"
        "g = gen()\n";
    CompileResult c = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
    ASSERT_TRUE(c.ok());
    OwnedRef globals = new_empty_dict();
    ObjResult ran = run_code_object(vm, c.code.get(), globals.get(), globals.get());
    ASSERT_TRUE(ran.ok());
    OwnedRef g = dict_get_str(globals.get(), "g");
    ASSERT_TRUE(g);
    ObjResult first = iter_next(vm, g.get());
    ASSERT_TRUE(first.ok() && first.value());
    ObjResult frame = get_attr_str(vm, g.get(), "gi_frame");
    ASSERT_TRUE(frame.ok());
    ObjResult proxy = get_attr_str(vm, frame.value(), "f_locals");
    ASSERT_TRUE(proxy.ok());
    ObjectHeader* p = proxy.value();
    OwnedRef key = new_str("x");

    // Each side goes on until it has succeeded kEach times; refusals happen
    // while both run, and once one side is done the other runs alone.
    constexpr int kEach = 500;
    constexpr long kCap = 2000000;
    std::atomic<int> resumed{0}, written{0}, refused{0};
    std::atomic<bool> other{false};
    std::thread resumer([&] {
        ScopedTestVm tvm;
        for (long i = 0; i < kCap && resumed.load() < kEach; ++i) {
            ObjResult r = iter_next(tvm.vm(), g.get());
            std::string err = error_text(tvm.vm(), r);
            if (err.empty()) ++resumed;
            else if (err == "generator already executing") ++refused;
            else other = true;
            std::this_thread::yield();
        }
    });
    std::thread writer([&] {
        ScopedTestVm tvm;
        for (long i = 0; i < kCap && written.load() < kEach; ++i) {
            OwnedRef v = new_list_object({});
            VoidResult r = set_item(tvm.vm(), p, key.get(), v.get());
            std::string err = error_text(tvm.vm(), r);
            if (err.empty()) ++written;
            else if (err == "cannot access frame locals while the frame is executing in another thread") ++refused;
            else other = true;
            std::this_thread::yield();
        }
    });
    resumer.join();
    writer.join();
    EXPECT_FALSE(other.load());
    EXPECT_EQ(resumed.load(), kEach);
    EXPECT_EQ(written.load(), kEach);
    // The variable still holds a live list built by one side or the other.
    ObjResult x = get_item_obj(vm, p, key.get());
    ASSERT_TRUE(x.ok());
    EXPECT_TRUE(is_list(x.value()));
}

}  // namespace
}  // namespace dz
