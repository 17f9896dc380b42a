// Assembly of one closed compile unit: the instruction sequence goes through
// the flow-graph pipeline and the optimiser, is laid out as code units with
// its location and exception tables, and becomes a CompiledCode record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/flowgraph/cfg.h"
#include "compiler/symtable/constant_table.h"

namespace dz {

// What assembly needs of a compile unit besides its instructions.
struct UnitMetadata {
    std::string name;
    std::string qualname;  // empty: the name serves
    std::string filename;
    int32_t first_line = 1;
    uint32_t flags = 0;
    uint32_t argcount = 0;  // co_argcount: positional parameters, positional-only included
    uint32_t posonlyargcount = 0;
    uint32_t kwonlyargcount = 0;
    // co_names; co_varnames (parameters first); cell and free variable names,
    // each in table order. An instruction's cell/free index counts into
    // cellvars followed by freevars.
    std::vector<std::string> names;
    std::vector<std::string> varnames;
    std::vector<std::string> cellvars;
    std::vector<std::string> freevars;
    // Names of varnames marked hidden (inlined comprehension locals).
    std::vector<std::string> hidden;
    // The constant table; the optimiser may add constants and drop unused ones.
    ConstantTable consts;
    // Write column ranges in the location table (the assembly option byte).
    // How many leading varnames are parameters (bound on entry).
    uint32_t param_count = 0;
    bool columns = true;
};

struct AssembleResult {
    std::shared_ptr<CompiledCode> code;  // null on error
    AssembleError error;
    bool ok() const { return code != nullptr; }
};

// Runs the pipeline and assembly. `seq` and `meta` are consumed. Without
// `optimize` the flow graph is only built, its jumps and handlers resolved
// and its line numbers filled in (sequences built by hand in tests).
AssembleResult assemble_code_unit(InstructionSequence& seq, UnitMetadata& meta, bool optimize = true);

}  // namespace dz
