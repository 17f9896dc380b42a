// Issuing the compile-time syntax warnings: the number-literal scan and
// the escape-sequence pass the driver runs first, the finally-block walk,
// and the sink operation the code generator's warnings go through.
//
// A warning goes to the warnings machinery through one hook (installed by
// the warnings module at start-up); without a hook it is dropped. The hook
// returns the exception when a filter turned the warning into one.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/driver/compile_failure.h"
#include "compiler/parser/ast.h"

namespace dz {

struct CompileWarningSink;

// warn_explicit with category SyntaxWarning, no module and no registry:
// null when the warning was shown, recorded or ignored, else the exception.
using SyntaxWarningHook = OwnedRef (*)(VirtualMachine& vm, std::string_view message, std::string_view filename,
                                       uint32_t line);
void set_syntax_warning_hook(SyntaxWarningHook hook);
SyntaxWarningHook syntax_warning_hook();

// The warning passes over the raw source text (before line ends are
// normalised); a warning raised as an exception ends the pass.
std::optional<WarningRaisedError> number_literal_warning_scan(VirtualMachine& vm, std::string_view text,
                                                              std::string_view filename);
std::optional<WarningRaisedError> escape_sequence_warning_pass(VirtualMachine& vm, std::string_view text,
                                                               std::string_view filename);
// The escape-sequence warnings from the compile's own parse: over its tree
// (`text` is the parsed text), or over the raw text when it did not parse.
// Line ends do not move a warning: lines and columns count CR LF as one end.
std::optional<WarningRaisedError> escape_sequence_warnings_of_tree(VirtualMachine& vm, std::string_view text,
                                                                   const ast::Mod& tree, std::string_view filename);
std::optional<WarningRaisedError> escape_sequence_warnings_of_text(VirtualMachine& vm, std::string_view text,
                                                                   std::string_view filename);

// One warning of the code generator's side: when the filter raises it, the
// sink keeps the raised warning and the returned error stops compilation.
std::optional<CodegenError> issue_sink_warning(CompileWarningSink& sink, std::string message, uint32_t line,
                                               uint32_t column);

// `return`, `break` and `continue` leaving a `finally` block, reported
// through the sink. `text` is the compiled (normalised) text.
void warn_finally_control_flow(const ast::ThinNodeList<ast::Stmt>& body, std::string_view text,
                               CompileWarningSink& sink);

}  // namespace dz
