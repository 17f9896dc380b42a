// Small helpers shared by the symbol-table sources.
#pragma once
#include <string_view>

#include "compiler/parser/ast.h"

namespace dz {

inline std::string_view name_text(const ast::Name& n) { return n.view(); }
inline ast::Name make_name(std::string_view text) { return ast::Name(text); }

}  // namespace dz
