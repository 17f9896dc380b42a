// What programs cannot reach of the warnings machinery and the native
// modules' exception classes: the module lock across threads, and the
// classes made once per process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "vm/exceptions/module_exceptions.h"
#include "vm/exceptions/warnings.h"

namespace dz {
namespace {

// _acquire_lock excludes other threads until its holder released it as
// often as it acquired it; a thread that does not hold it cannot release it.
TEST(WarningsThread, ModuleLockExcludesOtherThreads) {
    ScopedTestVm t;
    WarningsState& st = warnings_state(t.vm());
    warnings_lock_acquire(st);
    warnings_lock_acquire(st);  // re-entrant for the holder
    std::atomic<bool> entered{false};
    std::atomic<bool> foreign_release_failed{false};
    std::thread other([&] {
        ScopedTestVm t2;
        foreign_release_failed = warnings_lock_release(t2.vm(), st).is_err();
        warnings_lock_acquire(st);
        entered = true;
        EXPECT_TRUE(warnings_lock_release(t2.vm(), st).ok());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    ASSERT_TRUE(warnings_lock_release(t.vm(), st).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());  // still held once
    ASSERT_TRUE(warnings_lock_release(t.vm(), st).ok());
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(foreign_release_failed.load());
    EXPECT_TRUE(warnings_lock_release(t.vm(), st).is_err());  // not held any more
}

// Filter changes made by several threads under the module lock lose nothing.
TEST(WarningsThread, FilterChangesUnderTheLockAreAllKept) {
    ScopedTestVm t;
    WarningsState& st = warnings_state(t.vm());
    uint32_t before = st.filters_version.load();
    constexpr int kThreads = 4, kRounds = 200;
    std::atomic<int> counter{0};
    int plain = 0;  // only changed under the lock
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            ScopedTestVm tv;
            for (int r = 0; r < kRounds; ++r) {
                warnings_lock_acquire(st);
                int seen = plain;
                std::this_thread::yield();
                plain = seen + 1;
                st.filters_version.fetch_add(1);
                counter.fetch_add(1);
                EXPECT_TRUE(warnings_lock_release(tv.vm(), st).ok());
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(plain, kThreads * kRounds);
    EXPECT_EQ(st.filters_version.load() - before, uint32_t(kThreads * kRounds));
}

std::vector<std::string> mro_names(ObjectHeader* cls) {
    std::vector<std::string> out;
    for (const OwnedRef& c : type_mro_vec(cls)) out.push_back(type_short_name(c.get()));
    return out;
}

std::string module_of(VirtualMachine& vm, ObjectHeader* cls) {
    ObjResult m = get_attr_str(vm, cls, "__module__");
    return m.ok() ? std::string(as_wtf8(m.value())) : std::string();
}

TEST(ModuleExceptions, ClassesHaveTheirBasesAndModules) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    CoreContext& c = *vm.ctx;
    OwnedRef op = module_exception_class(vm, ModuleException::SqliteOperationalError);
    EXPECT_EQ(mro_names(op.get()), (std::vector<std::string>{"OperationalError", "DatabaseError", "Error",
                                                             "Exception", "BaseException", "object"}));
    EXPECT_EQ(module_of(vm, op.get()), "_sqlite3");
    OwnedRef bin = module_exception_class(vm, ModuleException::BinasciiError);
    EXPECT_TRUE(type_mro_contains(bin.get(), c.exc_ValueError));
    EXPECT_EQ(module_of(vm, bin.get()), "binascii");
    OwnedRef inc = module_exception_class(vm, ModuleException::BinasciiIncomplete);
    EXPECT_EQ(mro_names(inc.get()), (std::vector<std::string>{"Incomplete", "Exception", "BaseException", "object"}));
    OwnedRef parse = module_exception_class(vm, ModuleException::EtreeParseError);
    EXPECT_TRUE(type_mro_contains(parse.get(), c.exc_SyntaxError));
    EXPECT_EQ(module_of(vm, parse.get()), "xml.etree.ElementTree");
    OwnedRef unpick = module_exception_class(vm, ModuleException::UnpicklingError);
    OwnedRef pick = module_exception_class(vm, ModuleException::PickleError);
    EXPECT_TRUE(type_mro_contains(unpick.get(), pick.get()));
    EXPECT_EQ(module_exception_class(vm, ModuleException::MmapError).get(), c.exc_OSError);
    EXPECT_TRUE(type_mro_contains(module_exception_class(vm, ModuleException::SocketGaierror).get(), c.exc_OSError));
    // One class per process: every request gives the same object.
    EXPECT_EQ(module_exception_class(vm, ModuleException::SqliteOperationalError).get(), op.get());
}

TEST(ModuleExceptionsThread, FirstUseFromManyThreadsMakesOneClass) {
    std::vector<ObjectHeader*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            ScopedTestVm tv;
            seen[i] = module_exception_class(tv.vm(), ModuleException::LzmaError).get();
        });
    for (auto& th : threads) th.join();
    for (ObjectHeader* s : seen) EXPECT_EQ(s, seen[0]);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Without sys.stderr and without a warnings module, a warning is written to
// descriptor 2 as one line, followed by its source line when the file can be
// read; a module of None drops it.
TEST(WarningsFallback, WritesTheLineAndTheSourceLine) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    char path[] = "/tmp/dz_warn_srcXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "first = 1\n    second = 2   \n";
    ASSERT_EQ(::write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
    ::close(fd);
    OwnedRef file = new_str(path);
    OwnedRef msg = new_str("look here");
    testing::internal::CaptureStderr();
    VoidResult r = warn_explicit(vm, vm.ctx->exc_RuntimeWarning, msg.get(), file.get(), 2, nullptr,
                                 vm.ctx->none_value, nullptr);
    VoidResult dropped = warn_explicit(vm, vm.ctx->exc_RuntimeWarning, msg.get(), file.get(), 2,
                                       vm.ctx->none_value, vm.ctx->none_value, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    ::unlink(path);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(dropped.ok());
    EXPECT_EQ(err, std::string(path) + ":2: RuntimeWarning: look here\n  second = 2\n");
}

}  // namespace
}  // namespace dz
