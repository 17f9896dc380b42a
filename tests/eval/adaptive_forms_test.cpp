// The adaptive counter of an instruction: its countdown with backoff after
// failed attempts, and its bounds at the end of the code.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/object/vm.h"
#include "runtime/types/attr_cache.h"
#include "types/containers/list.h"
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
    t_settled_runs = 0;
    for (uint32_t exec = 1; exec <= 530000; ++exec) {
        if (adaptive_counter_due(&c.code, instr, cache_entries(Opcode::BINARY_OP))) {
            attempts.push_back(exec);
            std::atomic<uint16_t>& counter = c.code.units.counters[instr + 1];
            counter.store(adaptive_backoff(counter.load()));
        }
    }
    // From the largest backoff on, the counter counts one run in 64: 4095
    // counted runs take 4095 * 64 runs, and the attempt is the run after.
    std::vector<uint32_t> want = {2, 6, 14, 30, 62, 126, 254, 510, 1022, 2046, 4094, 4094 + 4095 * 64 + 1,
                                  4094 + 2 * (4095 * 64 + 1)};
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

TEST(AdaptiveCounter, AttemptsRewriteTheBaseAndTheFormsThatMayChangeInPlace) {
    // The opcode unit at 1 holds `op`; an attempt for `base` may begin only
    // on the base itself or on a form of that base whose cache can be
    // rewritten under other threads running it.
    struct Case {
        Opcode op, base;
        bool begins;
    };
    const Case cases[] = {
        {Opcode::LOAD_GLOBAL, Opcode::LOAD_GLOBAL, true},
        {Opcode::LOAD_GLOBAL_MODULE, Opcode::LOAD_GLOBAL, true},
        {Opcode::LOAD_GLOBAL_BUILTIN, Opcode::LOAD_GLOBAL, true},
        {Opcode::BINARY_OP_ADD_INT, Opcode::BINARY_OP, true},
        {Opcode::COMPARE_OP_INT, Opcode::COMPARE_OP, true},
        {Opcode::FOR_ITER_LIST, Opcode::FOR_ITER, true},
        {Opcode::LOAD_GLOBAL_MODULE, Opcode::BINARY_OP, false},  // a form of another base
        {Opcode::LOAD_ATTR_SLOT, Opcode::LOAD_ATTR, false},      // version beside a slot index
        {Opcode::CALL_PY_EXACT_ARGS, Opcode::CALL, false},       // version that vouches for the arguments
        {Opcode::CALL_LEN, Opcode::CALL, false},                 // side-word entry compared
        {Opcode::BINARY_OP_SUBSCR_GETITEM, Opcode::BINARY_OP, false},
        {Opcode::TO_BOOL_ALWAYS_TRUE, Opcode::TO_BOOL, false},
        {Opcode::INSTRUMENTED_CALL, Opcode::CALL, false},
    };
    for (const Case& k : cases) {
        std::vector<uint16_t> u = {make_unit(uint8_t(Opcode::RESUME), 0), make_unit(uint8_t(k.op), 3)};
        u.insert(u.end(), 9, 0);
        UnitsOnly c(u);
        uint16_t seen = 0;
        EXPECT_EQ(specialize_begin(&c.code, 1, k.base, seen), k.begins) << int(k.op);
        EXPECT_EQ(seen, make_unit(uint8_t(k.op), 3));
    }
}

TEST(ClassObjectCache, ServesTheObjectOnlyUnderTheVersionItWasPublishedWith) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    ObjectHeader* cls = vm.ctx->list_type;
    uint32_t version = assign_version_tag(cls);
    ASSERT_NE(version, 0u);
    UnitsOnly c(binary_op_then_return());  // nine units: room for K + 5
    const uint32_t k = 1;
    OwnedRef obj = new_list_from_raw({});
    // Nothing published yet.
    EXPECT_FALSE(cache_load_class_object(&c.code, k, cls, version));
    c.code.units.side_words[k + 5].store(reinterpret_cast<uintptr_t>(obj.get()));
    cache_write_u32(&c.code, k + 1, version);
    uint32_t before = ref_count(obj.get());
    {
        OwnedRef got = cache_load_class_object(&c.code, k, cls, version);
        EXPECT_EQ(got.get(), obj.get());
        EXPECT_EQ(ref_count(obj.get()), before + 1);  // an owned reference
    }
    EXPECT_EQ(ref_count(obj.get()), before);
    // Another expected version, a version of 0, or a class with another
    // version: nothing, and no count left behind.
    EXPECT_FALSE(cache_load_class_object(&c.code, k, cls, version + 1));
    EXPECT_FALSE(cache_load_class_object(&c.code, k, vm.ctx->dict_type, version));
    cache_write_u32(&c.code, k + 1, 0);
    EXPECT_FALSE(cache_load_class_object(&c.code, k, cls, 0));
    EXPECT_EQ(ref_count(obj.get()), before);
}

}  // namespace
}  // namespace dz
