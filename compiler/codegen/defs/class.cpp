// Class definitions: the class body unit and the __build_class__ call.
#include "compiler/codegen/codegen.h"

namespace dz::codegen {

CompileStatus compile_class_def(Compiler& c, const ast::StmtClassDef& def, bool keep_value) {
    return syntax_error(c, "class definitions are not compiled yet");
}

}  // namespace dz::codegen
