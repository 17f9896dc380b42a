// Expression code generation: the dispatcher and the operators, displays,
// lambdas, await and yield.
#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

CompileStatus compile_expression(Compiler&, const ast::Expr&) { fatal_fault("expression code generation pending"); }
std::optional<CompileConstant> expr_constant_value(const ast::Expr&) { return std::nullopt; }
void emit_binop(Compiler&, ast::Operator, bool) { fatal_fault("expression code generation pending"); }
void emit_compare(Compiler&, ast::CmpOperator) { fatal_fault("expression code generation pending"); }
CompileStatus check_compare(Compiler&, const ast::ExprCompare&) { return {}; }
void compile_yield_from_loop(Compiler&, bool) { fatal_fault("expression code generation pending"); }
void mark_generator(Compiler&) { fatal_fault("expression code generation pending"); }
CompileStatus compile_starunpack(Compiler&, std::span<const ast::Expr>, const ast::Name*, uint32_t, CollectionKind) {
    fatal_fault("expression code generation pending");
}
CompileStatus compile_collection(Compiler&, std::span<const ast::Expr>, CollectionKind) {
    fatal_fault("expression code generation pending");
}
CompileStatus compile_subdict(Compiler&, const std::vector<ast::DictItem>&, size_t, size_t, ast::TextRange) {
    fatal_fault("expression code generation pending");
}
bool is_constant_like(const ast::Expr&) { return false; }
bool is_operand_ok(const ast::Expr&) { return true; }
uint8_t literal_type(const ast::Expr&) { return 255; }
const char* literal_type_name(uint8_t) { return ""; }
bool contains_await(const ast::Expr&) { return false; }
bool generators_contain_await(const std::vector<ast::Comprehension>&) { return false; }

}  // namespace dz::codegen
