// Assignment targets: stores, unpacking and the descriptions of targets.
#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

CompileStatus compile_store(Compiler&, const ast::Expr&) { fatal_fault("store code generation pending"); }
std::string expr_description(const ast::Expr&) { return "expression"; }
CompileStatus compile_discard(Compiler&, const ast::Expr&) { fatal_fault("store code generation pending"); }
CompileStatus check_annotation_subscript(Compiler&, const ast::Expr&) { fatal_fault("store code generation pending"); }

}  // namespace dz::codegen
