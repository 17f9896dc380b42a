// The checks of f-string and t-string replacement fields after a failed parse.
#include <fmt/format.h>

#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

std::optional<Diagnostic> check_fstring_fields(Text) { return std::nullopt; }

}  // namespace dz::diag
