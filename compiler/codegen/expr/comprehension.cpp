// List, set and dict comprehensions and generator expressions.
#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

CompileStatus compile_comprehension(Compiler&, const ast::Expr&) { fatal_fault("comprehension code generation pending"); }
const ast::Expr* single_element_iter(const ast::Expr&) { return nullptr; }

}  // namespace dz::codegen
