// Hand-built instruction sequences for the flow-graph and assembly tests.
#pragma once
#include <string>
#include <vector>

#include "compiler/codegen/assemble/assemble.h"
#include "compiler/codegen/bytecode/listing.h"

namespace dz::testing_asm {

// Appends instructions at a current line (columns 1-2 of it by default).
struct SeqBuilder {
    InstructionSequence seq;
    int32_t line = 1;

    SeqBuilder& at(int32_t l) {
        line = l;
        return *this;
    }
    SeqBuilder& op(AnyInstruction o, uint32_t arg = 0) {
        seq.addop(o, arg, SourceLocation::range(line, 1, line, 2));
        return *this;
    }
    // An instruction that belongs to no source line.
    SeqBuilder& op_noloc(AnyInstruction o, uint32_t arg = 0) {
        seq.addop(o, arg, SourceLocation::none());
        return *this;
    }
    // An instruction located where the next instruction is.
    SeqBuilder& op_next(AnyInstruction o, uint32_t arg = 0) {
        seq.addop(o, arg, SourceLocation::next());
        return *this;
    }
    SeqBuilder& label(int32_t l) {
        seq.use_label(l);
        return *this;
    }
};

inline UnitMetadata module_meta(std::vector<CompileConstant> consts, std::vector<std::string> names = {}) {
    UnitMetadata m;
    m.name = "<module>";
    m.filename = "<test>";
    m.first_line = 1;
    for (CompileConstant& c : consts) m.consts.add(std::move(c));
    m.names = std::move(names);
    return m;
}

inline UnitMetadata function_meta(std::vector<std::string> varnames, uint32_t nparams,
                                  std::vector<CompileConstant> consts = {CompileConstant::none()}) {
    UnitMetadata m = module_meta(std::move(consts));
    m.name = "f";
    m.flags = 0x3;  // optimized, new locals
    m.varnames = std::move(varnames);
    m.argcount = nparams;
    m.param_count = nparams;
    return m;
}

inline CompileConstant int_const(int64_t v) { return CompileConstant::of_int(ConstInt(v)); }

// Assembles and lists the result ("<offset> L<line> NAME arg (meaning)").
inline std::vector<std::string> assemble_listing(SeqBuilder& b, UnitMetadata m, ListingOptions opts = {},
                                                 std::shared_ptr<CompiledCode>* out = nullptr) {
    AssembleResult r = assemble_code_unit(b.seq, m);
    if (!r.ok()) return {"error: " + assemble_error_text(r.error)};
    if (out) *out = r.code;
    return format_listing(*r.code, opts);
}

}  // namespace dz::testing_asm
