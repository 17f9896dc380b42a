/*
 * Checks the opcode tables, the code-unit arrays laid out with them, and the reader of packed
 * frozen-library entries. Real opcodes fit in a byte and pseudo-ops follow from 256, so several
 * table tests sweep whole number ranges to catch a wrong answer for a value nobody listed. The
 * code-unit tests build instructions together with their cache units, then convert, change or copy
 * the array. The frozen reader walks a buffer through a view and a count that the caller keeps
 * between calls. The death tests settle which misuses abort the process instead of returning an
 * error.
 */
#include <gtest/gtest.h>

#include <set>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"

namespace dz {
namespace {

TEST(OpcodeTable, NumbersNamesAndValidity) {
    EXPECT_EQ(uint8_t(Opcode::LOAD_CONST), 82);
    EXPECT_EQ(uint8_t(Opcode::RESUME), 128);
    EXPECT_EQ(uint8_t(Opcode::ENTER_EXECUTOR), 255);
    EXPECT_STREQ(opcode_name(Opcode::LOAD_FAST_BORROW), "LOAD_FAST_BORROW");
    EXPECT_EQ(opcode_name(121), nullptr);
    int valid = 0;
    for (int b = 0; b < 256; ++b) valid += is_valid_opcode(uint8_t(b));
    // That leaves 29 invalid bytes, the size of the gaps 121 to 127 (7) and 212 to 233 (22). The
    // next two loops test both ends of each gap and the valid bytes beside them.
    EXPECT_EQ(valid, 227);
    for (int b : {121, 127, 212, 233}) EXPECT_FALSE(instruction_from_byte(uint8_t(b))) << b;
    for (int b : {0, 120, 128, 211, 234, 255}) EXPECT_TRUE(instruction_from_byte(uint8_t(b))) << b;
    // 267 is one past the last pseudo-op, and 125 lies in a gap between real opcodes, so the wider
    // lookup must refuse gaps as well as overruns.
    EXPECT_FALSE(any_instruction_from_u16(267));
    EXPECT_FALSE(any_instruction_from_u16(125));
    EXPECT_TRUE(any_instruction_from_u16(266)->is_pseudo());
    EXPECT_STREQ(any_instruction_name(PseudoOp::SETUP_CLEANUP), "SETUP_CLEANUP");
    // The variant name drops the underscores and keeps a capital only at the start of each word; a
    // digit stands as a word of its own, as in CallStr1.
    EXPECT_EQ(opcode_variant_name(Opcode::LOAD_FAST_BORROW), "LoadFastBorrow");
    EXPECT_EQ(opcode_variant_name(Opcode::CALL_STR_1), "CallStr1");
    EXPECT_EQ(opcode_variant_name(PseudoOp::JUMP_IF_FALSE), "JumpIfFalse");
}

TEST(OpcodeTable, HasArgIsThePublishedSet) {
    std::set<int> expected;
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) expected.insert(i);
    };
    // The set is written out as number ranges, independent of the table under test, so a change in
    // either shows up as a mismatch.
    range(44, 120);
    range(143, 153);
    range(155, 195);
    range(209, 211);
    range(241, 245);
    range(247, 251);
    for (int i : {128, 197, 200, 237, 239, 253, 255}) expected.insert(i);
    for (int b = 0; b < 256; ++b)
        if (is_valid_opcode(uint8_t(b))) EXPECT_EQ(has_arg(Opcode(b)), expected.count(b) == 1) << b;
    // Every pseudo-op takes an argument except 256 and 262.
    for (int p = 256; p <= 266; ++p)
        EXPECT_EQ(has_arg(*any_instruction_from_u16(uint16_t(p))), p != 256 && p != 262) << p;
}

TEST(OpcodeTable, JumpClassification) {
    std::set<Opcode> jumps = {Opcode::END_ASYNC_FOR,       Opcode::FOR_ITER,
                              Opcode::JUMP_BACKWARD,       Opcode::JUMP_BACKWARD_NO_INTERRUPT,
                              Opcode::JUMP_FORWARD,        Opcode::POP_JUMP_IF_FALSE,
                              Opcode::POP_JUMP_IF_NONE,    Opcode::POP_JUMP_IF_NOT_NONE,
                              Opcode::POP_JUMP_IF_TRUE,    Opcode::SEND,
                              Opcode::FOR_ITER_LIST,       Opcode::FOR_ITER_RANGE,
                              Opcode::FOR_ITER_TUPLE,      Opcode::JUMP_BACKWARD_JIT,
                              Opcode::JUMP_BACKWARD_NO_JIT, Opcode::INSTRUMENTED_FOR_ITER,
                              Opcode::INSTRUMENTED_END_ASYNC_FOR};
    for (int b = 0; b < 256; ++b) {
        if (!is_valid_opcode(uint8_t(b))) continue;
        Opcode op = Opcode(b);
        // Each valid opcode is compared with the set, so one wrongly marked as a jump fails just
        // as a missing one does.
        EXPECT_EQ(has_jump(op), jumps.count(op) == 1) << b;
        // A block ends at any jump, conditional ones included, and at the three instructions that
        // never continue to the next one.
        bool terminator = jumps.count(op) == 1 || op == Opcode::RETURN_VALUE || op == Opcode::RAISE_VARARGS ||
                          op == Opcode::RERAISE;
        EXPECT_EQ(is_block_terminator(op), terminator) << b;
    }
    // These two are not classed as jumps although FOR_ITER and JUMP_FORWARD are. Code that may
    // meet specialised or instrumented forms has to map them to their base opcode before asking.
    EXPECT_FALSE(has_jump(Opcode::FOR_ITER_GEN));
    EXPECT_FALSE(has_jump(Opcode::INSTRUMENTED_JUMP_FORWARD));

    struct PseudoCase {
        PseudoOp op;
        bool target, jump, terminator, unconditional;
    };
    // The three SETUP operations have a target without being jumps: the target is a handler,
    // reached only by an exception, so they do not end a block.
    const PseudoCase cases[] = {
        {PseudoOp::ANNOTATIONS_PLACEHOLDER, false, false, false, false},
        {PseudoOp::JUMP, true, true, true, true},
        {PseudoOp::JUMP_IF_FALSE, true, true, true, false},
        {PseudoOp::JUMP_IF_TRUE, true, true, true, false},
        {PseudoOp::JUMP_NO_INTERRUPT, true, true, true, true},
        {PseudoOp::LOAD_CLOSURE, false, false, false, false},
        {PseudoOp::POP_BLOCK, false, false, false, false},
        {PseudoOp::SETUP_CLEANUP, true, false, false, false},
        {PseudoOp::SETUP_FINALLY, true, false, false, false},
        {PseudoOp::SETUP_WITH, true, false, false, false},
        {PseudoOp::STORE_FAST_MAYBE_NULL, false, false, false, false},
    };
    for (const PseudoCase& c : cases) {
        SCOPED_TRACE(any_instruction_name(c.op));
        EXPECT_EQ(has_target(c.op), c.target);
        EXPECT_EQ(is_jump(c.op), c.jump);
        EXPECT_EQ(is_block_terminator(c.op), c.terminator);
        EXPECT_EQ(is_unconditional_jump(c.op), c.unconditional);
    }
    // The index counts the pseudo jumps alone, from 0: JUMP, JUMP_IF_FALSE, JUMP_IF_TRUE,
    // JUMP_NO_INTERRUPT. A real jump has no index.
    EXPECT_EQ(pseudo_jump_index(PseudoOp::JUMP_NO_INTERRUPT), 3);
    EXPECT_FALSE(pseudo_jump_index(Opcode::JUMP_FORWARD));
    EXPECT_TRUE(is_unconditional_jump(Opcode::JUMP_BACKWARD_NO_INTERRUPT));
    EXPECT_FALSE(is_unconditional_jump(Opcode::POP_JUMP_IF_TRUE));
}

TEST(OpcodeTable, StackEffects) {
    struct Case {
        AnyInstruction op;
        uint32_t arg;
        // Selects the effect along the taken branch. It matters for SETUP_CLEANUP, which changes
        // nothing in normal flow but has two more values on the stack at its handler.
        bool jump;
        int32_t effect;
    };
    // Effects are values pushed less values popped. BUILD_MAP 3 pops three pairs and pushes one
    // map: 1 - 6 = -5. UNPACK_EX 0x0102 pushes 2 items before the star, 1 after and the list, and
    // pops the sequence: 4 - 1 = 3. For LOAD_ATTR and LOAD_GLOBAL the low bit of the argument asks
    // for one extra push.
    const Case cases[] = {
        {Opcode::BUILD_MAP, 3, false, -5},
        {Opcode::UNPACK_EX, 0x0102, false, 3},
        {Opcode::LOAD_ATTR, 1, false, 1},
        {Opcode::LOAD_ATTR, 0, false, 0},
        {Opcode::LOAD_GLOBAL, 3, false, 2},
        {Opcode::CALL, 2, false, -3},
        {Opcode::CALL_KW, 1, false, -3},
        {Opcode::BUILD_INTERPOLATION, 1, false, -2},
        {Opcode::DICT_MERGE, 2, false, -1},
        {Opcode::WITH_EXCEPT_START, 0, false, 1},
        {Opcode::FOR_ITER, 5, true, 1},
        {PseudoOp::SETUP_CLEANUP, 0, false, 0},
        {PseudoOp::SETUP_CLEANUP, 0, true, 2},
        {PseudoOp::SETUP_FINALLY, 0, true, 1},
        {PseudoOp::JUMP_IF_TRUE, 0, true, 0},
        {PseudoOp::LOAD_CLOSURE, 0, false, 1},
        {PseudoOp::STORE_FAST_MAYBE_NULL, 0, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(any_stack_effect(c.op, c.arg, c.jump), c.effect) << any_instruction_name(c.op) << " " << c.arg;
    // The pair is pushed, then popped: COPY 3 counts the three values it reaches through as taken
    // off, and puts back four.
    EXPECT_EQ(stack_effect_counts(Opcode::COPY, 3), std::make_pair(4, 3));
}

TEST(OpcodeTable, BasesAndCaches) {
    EXPECT_EQ(deopt_opcode(Opcode::INSTRUMENTED_CALL_KW), Opcode::CALL_KW);
    // This one and the next two have no fixed base opcode to return to, so they map to themselves.
    EXPECT_EQ(deopt_opcode(Opcode::INSTRUMENTED_LINE), Opcode::INSTRUMENTED_LINE);
    EXPECT_EQ(deopt_opcode(Opcode::INSTRUMENTED_INSTRUCTION), Opcode::INSTRUMENTED_INSTRUCTION);
    EXPECT_EQ(deopt_opcode(Opcode::ENTER_EXECUTOR), Opcode::ENTER_EXECUTOR);
    EXPECT_EQ(deopt_opcode(Opcode::BINARY_OP_INPLACE_ADD_UNICODE), Opcode::BINARY_OP);
    EXPECT_EQ(deopt_opcode(Opcode::LOAD_ATTR_MODULE), Opcode::LOAD_ATTR);
    EXPECT_FALSE(instrumented_base_opcode(Opcode::INSTRUMENTED_INSTRUCTION));
    EXPECT_FALSE(instrumented_base_opcode(Opcode::LOAD_ATTR_MODULE));
    EXPECT_EQ(instrumented_base_opcode(Opcode::INSTRUMENTED_RETURN_VALUE), Opcode::RETURN_VALUE);
    // Every specialised and instrumented form has its base's cache count.
    for (int b = 0; b < 256; ++b)
        if (is_valid_opcode(uint8_t(b)))
            EXPECT_EQ(cache_entries(Opcode(b)), cache_entries(deopt_opcode(Opcode(b)))) << b;
    EXPECT_EQ(cache_entries(Opcode::LOAD_ATTR), 9);
    EXPECT_EQ(cache_entries(Opcode::BINARY_OP), 5);
    // A byte that is no opcode reports no caches instead of failing.
    EXPECT_EQ(cache_entries(uint8_t(125)), 0);
    // The comparison's index sits from bit 5 up, with a result mask below it: index 2 gives 64 + 8
    // = 72, and index 5 gives 160 + 12 = 172.
    EXPECT_EQ(compare_oparg(0), 2u);
    EXPECT_EQ(compare_oparg(2), 72u);
    EXPECT_EQ(compare_oparg(5), 172u);
    EXPECT_FALSE(parse_compile_mode("func_type"));
    EXPECT_EQ(parse_compile_mode("single"), 2);
}

TEST(OpcodeTableDeathTest, PseudoAskedForRealOpcode) {
    EXPECT_DEATH(AnyInstruction(PseudoOp::JUMP).real(), "");
    // The argument is 2^31, one more than a signed 32-bit count can hold.
    EXPECT_DEATH(stack_effect(Opcode::BUILD_LIST, 0x80000000u), "");
}

// Lays out each instruction as one unit followed by as many zero units as it has caches, so an
// index into the result must allow for them: LOAD_ATTR alone takes ten units.
std::vector<uint16_t> units_of(std::initializer_list<std::pair<Opcode, uint8_t>> instrs) {
    std::vector<uint16_t> out;
    for (auto [op, arg] : instrs) {
        out.push_back(make_unit(uint8_t(op), arg));
        out.insert(out.end(), cache_entries(op), 0);
    }
    return out;
}

TEST(CodeUnits, CoCodeShowsBaseOpcodesAndZeroCaches) {
    std::vector<uint16_t> u = units_of({{Opcode::LOAD_ATTR, 4}, {Opcode::RETURN_VALUE, 0}});
    u[0] = make_unit(uint8_t(Opcode::LOAD_ATTR_MODULE), 4);
    u[3] = 0x1234;  // cache data written by specialisation
    CodeUnits cu = new_code_units(u);
    std::string bytes = deopt_code_bytes(cu);
    // Eleven units of two bytes: LOAD_ATTR, its nine caches and RETURN_VALUE. The return therefore
    // starts at byte 20.
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(uint8_t(bytes[0]), uint8_t(Opcode::LOAD_ATTR));
    EXPECT_EQ(uint8_t(bytes[1]), 4);
    // Bytes 2 to 19 are the caches. Unit 3 holds 0x1234 in the array, yet must read as zero here.
    for (size_t i = 2; i < 20; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(uint8_t(bytes[20]), uint8_t(Opcode::RETURN_VALUE));
    EXPECT_EQ(*load_code_unit(cu, 3), 0x1234);  // the live unit is unchanged
    EXPECT_FALSE(load_code_unit(cu, cu.size));
}

TEST(CodeUnits, FromBytes) {
    CodeUnits cu;
    DecodeError err;
    // A unit is two bytes, so an odd length cannot be code.
    EXPECT_FALSE(code_units_from_bytes(std::string("\x1b", 1), cu, err));
    EXPECT_EQ(decode_error_text(err), "invalid bytecode");
    for (int bad : {121, 127, 212, 233}) {
        // The bad opcode comes second, after a valid NOP, so a check of the first unit alone would
        // not be enough.
        std::string b = {char(Opcode::NOP), 0, char(bad), 0};
        EXPECT_FALSE(code_units_from_bytes(b, cu, err)) << bad;
    }
    ASSERT_TRUE(code_units_from_bytes("", cu, err));
    EXPECT_EQ(cu.size, 0u);
    std::string b = {char(Opcode::LOAD_SMALL_INT), 7, char(Opcode::RETURN_VALUE), 0};
    ASSERT_TRUE(code_units_from_bytes(b, cu, err));
    // The opcode is the low byte of a unit and the argument the high byte: 7 with opcode 94 makes
    // 0x0700 | 94.
    EXPECT_EQ(code_units_snapshot(cu), (std::vector<uint16_t>{0x0700 | 94, 35}));
    EXPECT_EQ(deopt_code_bytes(cu), b);
    EXPECT_EQ(decode_error_text(DecodeError{DecodeErrorKind::SizeOutOfRange, -3}), "-3 size out of range");
}

TEST(CodeUnits, AdaptiveCountersInitialisedOnce) {
    std::vector<uint16_t> u = units_of({{Opcode::LOAD_GLOBAL, 0},
                                        {Opcode::JUMP_BACKWARD, 9},
                                        {Opcode::INSTRUMENTED_CALL, 0},
                                        {Opcode::NOP, 0}});
    // LOAD_GLOBAL is unit 0 with caches 1 to 4, JUMP_BACKWARD is 5 with its cache at 6, and
    // INSTRUMENTED_CALL is 7 with its caches from 8. The counter indexes below rely on this
    // layout.
    CodeUnits cu = new_code_units(u);
    std::string before = deopt_code_bytes(cu);
    init_adaptive_counters(cu);
    EXPECT_EQ(read_counter(cu, 1), 17);       // LOAD_GLOBAL's first cache
    EXPECT_EQ(read_counter(cu, 6), 0xFFFC);   // JUMP_BACKWARD's
    EXPECT_EQ(read_counter(cu, 8), 0);        // instrumented: untouched
    // Unit 0 holds an opcode, yet its counter reads zero, so counters are kept apart from the
    // units. That is also why the snapshot of the copy still equals the units passed in.
    EXPECT_EQ(read_counter(cu, 0), 0);
    EXPECT_EQ(deopt_code_bytes(cu), before);
    CodeUnits copy = clone_code_unit_arrays(cu);
    // A clone carries the current counters along; it does not start them afresh.
    EXPECT_EQ(read_counter(copy, 6), 0xFFFC);
    EXPECT_EQ(code_units_snapshot(copy), u);
    EXPECT_EQ(read_cache_u32(cu, 1), 0u);
}

TEST(CodeUnitsDeathTest, CacheReadOutOfBounds) {
    CodeUnits cu = new_code_units({0});
    EXPECT_DEATH(read_cache_u16(cu, 1), "");
    EXPECT_DEATH(write_counter(cu, 5, 1), "");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST(FrozenLibrary, EntriesInOrder) {
    // name "a" (package), payload "xy"; name "bc", empty payload.
    const char raw[] = "\x01\x00\x00\x00" "a" "\x02\x00\x00\x00" "xy" "\x01"
                       "\x02\x00\x00\x00" "bc" "\x00\x00\x00\x00" "\x00";
    // The length drops only the terminator the compiler adds. The last written zero is the second
    // entry's package flag and has to stay.
    std::string_view data(raw, sizeof raw - 1);
    uint32_t remaining = 2;
    // Each call moves the view past the entry it read and lowers the count, so the same two
    // variables must be passed on to the next call.
    std::optional<FrozenEntry> e = next_frozen_entry(data, remaining);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "a");
    EXPECT_EQ(e->payload, "xy");
    EXPECT_TRUE(e->is_package);
    e = next_frozen_entry(data, remaining);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "bc");
    EXPECT_EQ(e->payload, "");
    EXPECT_FALSE(e->is_package);
    EXPECT_EQ(remaining, 0u);
    // A count of zero is the normal end and gives an empty result, unlike a malformed entry, which
    // aborts.
    EXPECT_FALSE(next_frozen_entry(data, remaining));
}

TEST(FrozenLibraryDeathTest, MalformedEntryIsAFault) {
    // The name claims five bytes but only two follow. The literal is split because a and b are hex
    // digits and would otherwise be read as part of the last escape.
    std::string_view cut("\x05\x00\x00\x00" "ab", 6);
    uint32_t remaining = 1;
    EXPECT_DEATH(next_frozen_entry(cut, remaining), "");
    // The lengths are right here, 4 + 1 + 4 + 1 = 10 bytes; only the name is wrong, as 0xFF cannot
    // occur in UTF-8.
    std::string_view bad_utf8("\x01\x00\x00\x00" "\xff" "\x00\x00\x00\x00" "\x00", 10);
    remaining = 1;
    EXPECT_DEATH(next_frozen_entry(bad_utf8, remaining), "");
    // The data ends after the payload length, one byte short of the package flag, so even the last
    // byte of an entry is checked for.
    std::string_view no_flag("\x01\x00\x00\x00" "a" "\x00\x00\x00\x00", 9);
    remaining = 1;
    EXPECT_DEATH(next_frozen_entry(no_flag, remaining), "");
}

}  // namespace
}  // namespace dz
