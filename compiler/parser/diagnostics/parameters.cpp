// The parameter-list rules of `def` and `lambda` after a failed parse.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

std::optional<Diagnostic> check_parameter_lists(Text) { return std::nullopt; }

}  // namespace dz::diag
