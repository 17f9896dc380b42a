// The instrumentation pass on a code object, where a program cannot see
// it: the side-table chain under line and instruction markers, the
// instrumented forms of the instructions whose events are asked for, and
// the units restored when the events go away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "compiler/driver/compile.h"
#include "runtime/object/core_api.h"
#include "vm/code/code_object.h"
#include "vm/eval/monitoring.h"

namespace dz {
namespace {

struct InstrumentFixture : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    OwnedRef code_obj;
    CodeObject* code = nullptr;
    std::vector<uint16_t> original;

    void SetUp() override {
        const char* src =
            "total = 0\n"
            "for i in range(3):\n"
            "    if i:\n"
            "        total += len([i])\n"
            "x = 'a'\n";
        CompileResult r = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
        ASSERT_TRUE(r.ok());
        code_obj = std::move(r.code);
        code = code_payload(code_obj.get());
        original = code_units_snapshot(code->units);
    }
    uint8_t op_at(uint32_t j) const { return unit_opcode(code->units.units[j].load()); }
};

TEST_F(InstrumentFixture, LineAndInstructionMarkersFormAChainAndGoAway) {
    std::string co_code = code_co_code_bytes(*code);
    instrument_code(code, mon::bit(mon::LINE) | mon::bit(mon::INSTRUCTION) | mon::bit(mon::CALL));
    ASSERT_TRUE(code->monitoring.tables);
    const CodeSideTables& t = *code->monitoring.tables;
    uint32_t lines = 0, chained = 0, calls = 0;
    for (uint32_t j = 0; j < code->units.size; ++j) {
        uint8_t op = op_at(j);
        uint8_t real = 0;
        if (op == uint8_t(Opcode::INSTRUMENTED_LINE)) {
            ++lines;
            ASSERT_NE(t.line[j], 0) << j;
            real = t.line[j];
            if (real == uint8_t(Opcode::INSTRUMENTED_INSTRUCTION)) {
                ++chained;
                real = t.instruction[j];
            }
        } else if (op == uint8_t(Opcode::INSTRUMENTED_INSTRUCTION)) {
            EXPECT_EQ(t.line[j], 0) << j;
            real = t.instruction[j];
        } else {
            EXPECT_EQ(t.line[j], 0) << j;
            EXPECT_EQ(t.instruction[j], 0) << j;
            continue;
        }
        ASSERT_TRUE(is_valid_opcode(real)) << j;
        // A displaced call is its instrumented form: the chain ends there.
        if (deopt_opcode(Opcode(real)) == Opcode::CALL) {
            EXPECT_EQ(real, uint8_t(Opcode::INSTRUMENTED_CALL)) << j;
            ++calls;
        }
    }
    // Five lines start (the loop header twice: its entry and its jump
    // target are on one line but the target is a line start of its own).
    EXPECT_GE(lines, 5u);
    EXPECT_EQ(chained, lines);
    EXPECT_EQ(calls, 2u);  // range() and len()
    EXPECT_EQ(code_co_code_bytes(*code), co_code);

    instrument_code(code, 0);
    EXPECT_FALSE(code->monitoring.tables);
    EXPECT_EQ(code_units_snapshot(code->units), original);
}

TEST_F(InstrumentFixture, OnlyTheInstructionsOfTheEventsChange) {
    struct Case {
        uint32_t events;
        Opcode base;
        Opcode form;
    } cases[] = {
        {mon::bit(mon::CALL), Opcode::CALL, Opcode::INSTRUMENTED_CALL},
        {mon::bit(mon::BRANCH_RIGHT), Opcode::FOR_ITER, Opcode::INSTRUMENTED_FOR_ITER},
        {mon::bit(mon::BRANCH_LEFT), Opcode::NOT_TAKEN, Opcode::INSTRUMENTED_NOT_TAKEN},
        {mon::bit(mon::JUMP), Opcode::JUMP_BACKWARD, Opcode::INSTRUMENTED_JUMP_BACKWARD},
        {mon::bit(mon::PY_START), Opcode::RESUME, Opcode::INSTRUMENTED_RESUME},
        {mon::bit(mon::PY_RETURN), Opcode::RETURN_VALUE, Opcode::INSTRUMENTED_RETURN_VALUE},
    };
    for (const Case& c : cases) {
        instrument_code(code, c.events);
        EXPECT_FALSE(code->monitoring.tables);
        uint32_t changed = 0, expected = 0;
        for (uint32_t j = 0; j < code->units.size; ++j) {
            uint8_t before = unit_opcode(original[j]);
            uint8_t now = op_at(j);
            EXPECT_EQ(unit_arg(original[j]), unit_arg(code->units.units[j].load())) << j;
            if (now == before) continue;
            // Every change is an instruction taking its instrumented form.
            EXPECT_GE(now, 234) << j;
            EXPECT_EQ(uint8_t(deopt_opcode(Opcode(now))), before) << j;
            ++changed;
            if (before == uint8_t(c.base) && now == uint8_t(c.form)) ++expected;
        }
        EXPECT_GT(expected, 0u) << opcode_name(c.form);
        instrument_code(code, 0);
        EXPECT_EQ(code_units_snapshot(code->units), original);
    }
}

// Readers of co_code on other threads always see the compiled opcodes
// while one thread places and removes every kind of marker.
TEST_F(InstrumentFixture, OtherThreadsSeeCoCodeWhileInstrumenting) {
    const std::string co_code = code_co_code_bytes(*code);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> mismatches{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 3; ++k)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (code_co_code_bytes(*code) != co_code) mismatches.fetch_add(1);
                CodeUnits copy = clone_units_uninstrumented(*code);
                if (deopt_code_bytes(copy) != co_code) mismatches.fetch_add(1);
            }
        });
    const uint32_t sets[] = {mon::bit(mon::LINE), mon::bit(mon::LINE) | mon::bit(mon::INSTRUCTION),
                             mon::bit(mon::CALL) | mon::bit(mon::BRANCH_LEFT), 0, mon::bit(mon::INSTRUCTION)};
    for (int round = 0; round < 3000; ++round) instrument_code(code, sets[round % 5]);
    stop.store(true);
    for (auto& t : readers) t.join();
    EXPECT_EQ(mismatches.load(), 0u);
    instrument_code(code, 0);
    EXPECT_EQ(code_units_snapshot(code->units), original);
}

}  // namespace
}  // namespace dz
