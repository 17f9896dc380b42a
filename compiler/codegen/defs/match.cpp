// The match statement and its patterns.
#include "compiler/codegen/codegen.h"

namespace dz::codegen {

CompileStatus compile_match(Compiler& c, const ast::StmtMatch& match) {
    return syntax_error(c, "match statements are not compiled yet");
}

}  // namespace dz::codegen
