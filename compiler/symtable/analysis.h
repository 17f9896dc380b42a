// Scope analysis: runs once over a finished table tree and decides the scope
// of every symbol (local, global, free, cell).
#pragma once
#include <optional>

#include "compiler/symtable/symtable.h"

namespace dz {

// Analyses the tree rooted at `root` in place. Returns the first error.
std::optional<SymbolTableError> analyze_symbol_tables(SymbolTable& root);

}  // namespace dz
