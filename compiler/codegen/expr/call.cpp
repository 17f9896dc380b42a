// Calls, attribute loads, subscripts and super().
#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

CompileStatus compile_call(Compiler&, const ast::ExprCall&) { fatal_fault("call code generation pending"); }
CompileStatus compile_attribute(Compiler&, const ast::ExprAttribute&) { fatal_fault("call code generation pending"); }
CompileStatus compile_subscript(Compiler&, const ast::Expr&, const ast::Expr&, ast::ExprContext) {
    fatal_fault("call code generation pending");
}
ast::TextRange attr_location(Compiler& c, const ast::ExprAttribute&) { return c.current_range; }
uint32_t attr_name_index(Compiler&, const ast::Identifier&) { fatal_fault("call code generation pending"); }
void emit_load_attr(Compiler&, uint32_t) { fatal_fault("call code generation pending"); }
bool is_two_element_slice(const ast::Expr&) { return false; }
CompileStatus compile_slice_bounds(Compiler&, const ast::ExprSlice&) { fatal_fault("call code generation pending"); }

}  // namespace dz::codegen
