// Helpers shared by the definition and match generators.
#pragma once
#include <functional>

#include "compiler/codegen/codegen.h"

namespace dz::codegen {

inline constexpr uint32_t kCoHasDocstring = 0x4000000;

// The one-based line of a source offset.
uint32_t line_of_offset(Compiler& c, uint32_t offset);
// Runs a scope entry with current_range at the start of `line`, so the new
// unit takes that line as its first line.
CompileStatus enter_scope_at_line(Compiler& c, uint32_t line, const std::function<CompileStatus()>& enter);

}  // namespace dz::codegen
