// A readable listing of compiled code for tests and diagnostics: one line
// per instruction with its offset, line, opcode name, argument and the
// argument's meaning (constant, name, local, jump target, operator).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/bytecode/opcode.h"

namespace dz {

struct ListedInstruction {
    uint32_t offset = 0;  // code unit of the instruction's first EXTENDED_ARG prefix, or of itself
    Opcode opcode = Opcode::CACHE;
    uint32_t arg = 0;      // the full argument
    int32_t line = -1;     // -1: no location
    int64_t target = -1;   // jump target offset, -1 for non-jumps
    std::string argrepr;   // the argument's meaning, empty when none
};

// The instructions of `code`, prefixes folded into their instruction and
// cache units skipped.
std::vector<ListedInstruction> list_instructions(const CompiledCode& code);

struct ListingOptions {
    bool offsets = true;
    bool lines = true;
};

// One line per instruction: "<offset> L<line> NAME <arg> (<argrepr>)"; the
// line shows "L-" when the instruction has no location; an instruction
// without an argument shows no argument.
std::vector<std::string> format_listing(const CompiledCode& code, ListingOptions options = {});

// A short Python-like text of a constant: None, True, 42, 1.5, 'text',
// b'bytes', (1, 2), frozenset({1}), slice(None, 2, None), <code f>.
std::string const_repr(const CompileConstant& c);

}  // namespace dz
