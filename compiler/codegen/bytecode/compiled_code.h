// The code generator's finished code record: everything a runtime code object
// is built from, as plain C++ data (no Python objects). Assembly produces it;
// the compile driver turns it into a `code` object.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/constant.h"

namespace dz {

// Kinds of a locals-plus slot (one byte each, combined).
enum LocalKind : uint8_t {
    kLocalPosArg = 0x02,
    kLocalKwArg = 0x04,
    kLocalVarArg = 0x08,
    kLocalHidden = 0x10,
    kLocalPlain = 0x20,
    kLocalCell = 0x40,
    kLocalFree = 0x80,
};

// Code flags the assembler reads.
inline constexpr uint32_t kCoVarargs = 0x04;
inline constexpr uint32_t kCoVarkeywords = 0x08;
inline constexpr uint32_t kCoGeneratorLike = 0x2a0;  // generator | coroutine | async generator

struct CompiledCode {
    // Code units: opcode in the low byte, argument in the high byte, inline
    // cache units zero.
    std::vector<uint16_t> code;
    // One location per code unit, decoded back from `linetable`.
    std::vector<CodeLocation> locations;

    uint32_t flags = 0;
    uint32_t argcount = 0;
    uint32_t posonlyargcount = 0;
    uint32_t kwonlyargcount = 0;
    uint32_t nlocalsplus = 0;
    uint32_t stacksize = 1;
    int32_t firstlineno = 1;

    std::string name;
    std::string qualname;
    std::string filename;

    std::vector<CompileConstant> consts;
    std::vector<std::string> names;
    // Locals-plus slots: name and LocalKind bits of each.
    std::vector<std::string> localsplusnames;
    std::vector<uint8_t> localspluskinds;

    // co_linetable and co_exceptiontable bytes.
    std::string linetable;
    std::string exceptiontable;

    // Convenience views derived from the slots.
    std::vector<std::string> varnames() const { return names_of_kind(kLocalPlain); }
    std::vector<std::string> cellvars() const { return names_of_kind(kLocalCell); }
    std::vector<std::string> freevars() const { return names_of_kind(kLocalFree); }

private:
    std::vector<std::string> names_of_kind(uint8_t kind) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < localsplusnames.size(); ++i)
            if (localspluskinds[i] & kind) out.push_back(localsplusnames[i]);
        return out;
    }
};

}  // namespace dz
