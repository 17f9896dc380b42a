// Conditions compiled straight into conditional jumps, and the if chain.
#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

CompileStatus compile_jump_if(Compiler&, const ast::Expr&, bool, BlockId, std::optional<ast::TextRange>) {
    fatal_fault("condition code generation pending");
}
CompileStatus compile_jump_if_false(Compiler& c, const ast::Expr& test, BlockId target) {
    return compile_jump_if(c, test, false, target);
}
void emit_pop_jump_if(Compiler&, bool, BlockId) { fatal_fault("condition code generation pending"); }
CompileStatus compile_if_chain(Compiler&, const ast::StmtIf&) { fatal_fault("condition code generation pending"); }

}  // namespace dz::codegen
