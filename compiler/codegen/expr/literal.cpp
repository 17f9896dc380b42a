// Literal constants: integer literals of any size and the constant value of
// a constant-like expression.
#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

std::optional<CompileConstant> int_literal_constant(const ast::Int&, std::string*) {
    fatal_fault("literal constants pending");
}
CompileStatus eval_constant_expr(Compiler&, const ast::Expr&, std::optional<CompileConstant>& out) {
    out.reset();
    return {};
}

}  // namespace dz::codegen
