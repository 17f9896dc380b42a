#include <gtest/gtest.h>

#include "compiler/codegen/bytecode/opcode.h"

namespace dz {
namespace {

TEST(OpcodeTable, NumbersNamesAndValidity) {
    EXPECT_EQ(uint8_t(Opcode::LOAD_CONST), 82);
    EXPECT_STREQ(opcode_name(Opcode::LOAD_FAST_BORROW), "LOAD_FAST_BORROW");
    EXPECT_EQ(opcode_name(121), nullptr);
    int valid = 0;
    for (int b = 0; b < 256; ++b) valid += is_valid_opcode(uint8_t(b));
    EXPECT_EQ(valid, 227);
    for (int b : {121, 127, 212, 233}) EXPECT_FALSE(instruction_from_byte(uint8_t(b))) << b;
    for (int b : {0, 120, 128, 211, 234, 255}) EXPECT_TRUE(instruction_from_byte(uint8_t(b))) << b;
    EXPECT_FALSE(any_instruction_from_u16(267));
    EXPECT_TRUE(any_instruction_from_u16(266)->is_pseudo());
    EXPECT_STREQ(any_instruction_name(PseudoOp::SETUP_CLEANUP), "SETUP_CLEANUP");
}

}  // namespace
}  // namespace dz
