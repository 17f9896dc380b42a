// Routines shared by the expression generator's sources.
#pragma once
#include "compiler/codegen/codegen.h"

namespace dz::codegen {

// A comparison chain of `n` links after its left operand: each link but the
// last compares the kept operand with the next one and jumps to `cleanup`
// when false (with `keep_value`, the failing result stays on the stack for
// the value form); then the last comparison.
CompileStatus compile_compare_links(Compiler& c, const ast::ExprCompare& cmp, size_t n, BlockId cleanup,
                                    bool keep_value);

}  // namespace dz::codegen
