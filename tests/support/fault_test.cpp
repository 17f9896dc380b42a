#include <gtest/gtest.h>

#include <csignal>

#include "runtime/support/fault.h"

namespace dz {
namespace {

// The whole of standard error: the one line, no detail, nothing else. Under
// qemu (the tests of the ARM build) the emulator adds a line of its own when
// the process ends by a signal; only that line may follow.
constexpr const char* kOnlyFaultLine = "^internal error: interpreter fault\n(qemu: [^\n]*\n)?$";
constexpr const char* kNothingButEmulator = "^(qemu: [^\n]*\n)?$";

TEST(FaultDeathTest, FatalFaultWritesOneLineAndAborts) {
    EXPECT_EXIT(fatal_fault("a detail that must not be printed"),
                ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
    EXPECT_EXIT(fatal_fault(), ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
    EXPECT_EXIT(DZ_ASSERT(1 + 1 == 3), ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
}

[[gnu::noinline]] void write_through_null() {
    volatile int* volatile p = nullptr;
    *p = 1;
}

volatile bool g_never = false;

[[gnu::noinline]] int overflow_stack(int n) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(n);
    if (g_never) return 0;
    return overflow_stack(n + 1) + pad[0];  // not a tail call
}

struct HardwareFault {
    const char* name;
    void (*trigger)();
};

const HardwareFault kHardwareFaults[] = {
    {"null_write", [] { write_through_null(); }},
    {"trap_instruction", [] { __builtin_trap(); }},
    // Runs the handler on the alternate signal stack: the thread's own is gone.
    {"stack_exhaustion", [] { overflow_stack(0); }},
};

class HardwareFaultDeathTest : public ::testing::TestWithParam<HardwareFault> {};

TEST_P(HardwareFaultDeathTest, ReportedThroughFaultLine) {
    EXPECT_EXIT(
        {
            install_fault_handler();
            GetParam().trigger();
        },
        ::testing::KilledBySignal(SIGABRT), kOnlyFaultLine);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HardwareFaultDeathTest, ::testing::ValuesIn(kHardwareFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaultDeathTest, SentSignalKeepsDefaultAction) {
    EXPECT_EXIT(
        {
            install_fault_handler();
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), kNothingButEmulator);
}

}  // namespace
}  // namespace dz
