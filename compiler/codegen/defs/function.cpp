// Function definitions: defaults, decorators, type parameters, the
// annotate function and the body unit.
#include "compiler/codegen/codegen.h"

namespace dz::codegen {

CompileStatus compile_function_def(Compiler& c, const ast::StmtFunctionDef& def, bool keep_value) {
    return syntax_error(c, "function definitions are not compiled yet");
}

}  // namespace dz::codegen
