// f-strings and t-strings.
#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

CompileStatus compile_fstring(Compiler&, const ast::ExprFString&) { fatal_fault("f-string code generation pending"); }
CompileStatus compile_tstring(Compiler&, const ast::ExprTString&) { fatal_fault("t-string code generation pending"); }

}  // namespace dz::codegen
