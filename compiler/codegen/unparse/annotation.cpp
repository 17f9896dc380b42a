// The code generator's entry to the unparser: annotation texts under
// `from __future__ import annotations`.
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/unparse/unparse.h"

namespace dz::codegen {

CompileStatus unparse_annotation(Compiler& c, const ast::Expr& expr, std::string& out) {
    std::optional<std::string> text = ::dz::unparse_annotation(expr, c.text);
    if (!text) return compile_error(c, CompileErrorKind::RecursionError);
    out = std::move(*text);
    return {};
}

}  // namespace dz::codegen
