#include "compiler/codegen/assemble/assemble.h"

#include <fmt/format.h>

#include "runtime/support/fault.h"

namespace dz {

std::string assemble_error_text(const AssembleError& e) {
    switch (e.kind) {
        case AssembleErrorKind::StackUnderflow:
            return "Invalid CFG, stack underflow";
        case AssembleErrorKind::InconsistentStackDepth:
            return "Invalid CFG, inconsistent stackdepth";
        case AssembleErrorKind::InvalidStackEffect:
            return "Invalid stack effect";
        case AssembleErrorKind::MalformedControlFlowGraph:
            return "malformed control flow graph.";
        case AssembleErrorKind::MissingSymbol:
            return "The symbol '" + e.name + "' must be present in the symbol table, even when it is undefined in python.";
        case AssembleErrorKind::ConstIndexOutOfRange:
            return fmt::format("LOAD_CONST index {} is out of range for consts (len={})", e.index, e.table_size);
    }
    return {};
}

AssembleResult assemble_code_unit(InstructionSequence&, UnitMetadata&) {
    fatal_fault("assembly not built yet");
}

}  // namespace dz
