// The adaptive counter of an instruction: its countdown with backoff after
// failed attempts, and its bounds at the end of the code.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "vm/eval/specialize.h"

namespace dz {
namespace {

// A code object shell around `units`, enough for the counter routines.
struct UnitsOnly {
    CodeObject code;
    explicit UnitsOnly(const std::vector<uint16_t>& units) { code.units = new_code_units(units); }
};

std::vector<uint16_t> binary_op_then_return() {
    std::vector<uint16_t> u = {make_unit(uint8_t(Opcode::RESUME), 0), make_unit(uint8_t(Opcode::BINARY_OP), 0)};
    u.insert(u.end(), cache_entries(Opcode::BINARY_OP), 0);
    u.push_back(make_unit(uint8_t(Opcode::RETURN_VALUE), 0));
    return u;
}

TEST(AdaptiveCounter, FailedAttemptsWaitTwiceAsLongUpTo4096) {
    UnitsOnly c(binary_op_then_return());
    init_adaptive_counters(c.code.units);
    const uint32_t instr = 1;
    std::vector<uint32_t> attempts;
    for (uint32_t exec = 1; exec <= 20000; ++exec) {
        if (adaptive_counter_due(&c.code, instr, cache_entries(Opcode::BINARY_OP))) {
            attempts.push_back(exec);
            std::atomic<uint16_t>& counter = c.code.units.counters[instr + 1];
            counter.store(adaptive_backoff(counter.load()));
        }
    }
    std::vector<uint32_t> want = {2, 6, 14, 30, 62, 126, 254, 510, 1022, 2046, 4094, 8190, 12286, 16382};
    EXPECT_EQ(attempts, want);
}

TEST(AdaptiveCounter, BackoffAndCooldownValues) {
    EXPECT_EQ(adaptive_backoff(0), 0x0011);   // an attempt before the counters were set up
    EXPECT_EQ(adaptive_backoff(0x0011), 0x0032);
    EXPECT_EQ(adaptive_backoff(0x7FFB), 0xFFFC);  // exponent 11: the cap
    EXPECT_EQ(adaptive_backoff(0xFFFC), 0xFFFC);
    EXPECT_EQ(kCounterCooldown >> 4, 52);
    EXPECT_EQ(kCounterCooldown & 15, 0);
}

TEST(AdaptiveCounter, InstructionWhoseCachesPassTheEndNeverAttempts) {
    // BINARY_OP as the last unit, its five caches missing: the counter is
    // never read or written (it would lie past the end of the arrays).
    UnitsOnly c({make_unit(uint8_t(Opcode::RESUME), 0), make_unit(uint8_t(Opcode::BINARY_OP), 0)});
    init_adaptive_counters(c.code.units);
    for (int k = 0; k < 100; ++k) EXPECT_FALSE(adaptive_counter_due(&c.code, 1, cache_entries(Opcode::BINARY_OP)));
    // With its caches present the first due attempt comes at once.
    UnitsOnly d(binary_op_then_return());
    EXPECT_TRUE(adaptive_counter_due(&d.code, 1, cache_entries(Opcode::BINARY_OP)));
}

}  // namespace
}  // namespace dz
