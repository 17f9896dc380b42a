// Where the compile driver hands a checked tree to the code generator.
//
// compile_tree runs the code generator's compile driver (the `__debug__`
// pass, the symbol tables, code generation and assembly of every scope) and
// returns the top-level compiled-code record, or the first error as the
// driver's CodegenError.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "compiler/driver/compile.h"
#include "compiler/parser/ast.h"
#include "compiler/parser/source.h"

namespace dz {

struct SymbolTableError;

// The message of a compile that produced no code record.
inline constexpr std::string_view kCodegenUnavailableMessage = "code generator not available";
namespace codegen {
struct CompileError;
}

// What the driver lends the code generator for its syntax warnings: the file
// name, the interpreter, and the slot for a warning raised as an exception.
struct CompileWarningSink;
struct CompileWarningSinkOps {
    // Forwards to `warn` (the code generator calls through this table).
    std::optional<CodegenError> (*forward)(CompileWarningSink& sink, std::string message, uint32_t line,
                                           uint32_t column);
    std::optional<CodegenError> (*warn)(CompileWarningSink& sink, std::string message, uint32_t line,
                                        uint32_t column);
};
struct CompileWarningSink {
    std::string_view filename;
    VirtualMachine* vm = nullptr;
    std::optional<WarningRaisedError> raised;
    const CompileWarningSinkOps* ops = nullptr;
};
// Issues one syntax warning of the code generator. When the warnings filter
// raises it, the sink keeps it and the returned error stops the code
// generator. (Stand-in until the warnings machinery is reachable: the
// warning is dropped.)
std::optional<CodegenError> warning_sink_warn(CompileWarningSink& sink, std::string message, uint32_t line,
                                              uint32_t column);
extern const CompileWarningSinkOps kCompileWarningSinkOps;

// The code generator's compiled-code record of the top-level scope; nested
// scopes are code constants inside it.
struct CompiledCode;
using CompiledCodePtr = std::shared_ptr<const CompiledCode>;

struct CodegenResult {
    CompiledCodePtr code;
    std::optional<CodegenError> error;
};

CodegenResult compile_tree(ast::Mod tree, parser::SharedSource* source, CompileMode mode, CompileOptions options,
                           CompileWarningSink& sink);

// A code generator error in the driver's form (same kinds, same payload).
CodegenError codegen_error_from_compile_error(const codegen::CompileError& error);

// A symbol-table error as a code generator error: the compile recursion
// message becomes kind RecursionError, anything else kind SyntaxError.
CodegenError symbol_table_error_to_codegen_error(const SymbolTableError& error, std::string_view filename);

}  // namespace dz
