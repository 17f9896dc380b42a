// Stand-in for the code generator's entry (see codegen_handoff.h). The code
// generator replaces this file.
#include "compiler/driver/codegen_handoff.h"

#include "compiler/symtable/preprocess.h"
#include "compiler/symtable/symtable.h"
#include "runtime/support/fault.h"

namespace dz {

void CompiledCodeDeleter::operator()(CompiledCode*) const noexcept {
    // No code record exists before the code generator does.
    fatal_fault("code record released before the code generator exists");
}

namespace {

std::optional<CodegenError> forward_warning(CompileWarningSink& sink, std::string message, uint32_t line,
                                            uint32_t column) {
    return sink.ops->warn(sink, std::move(message), line, column);
}

}  // namespace

std::optional<CodegenError> warning_sink_warn(CompileWarningSink&, std::string, uint32_t, uint32_t) {
    return std::nullopt;
}

const CompileWarningSinkOps kCompileWarningSinkOps = {&forward_warning, &warning_sink_warn};

CodegenError symbol_table_error_to_codegen_error(const SymbolTableError& error, std::string_view filename) {
    CodegenError out;
    if (error.message == kCompileRecursionMessage) {
        out.kind = CodegenErrorKind::RecursionError;
    } else {
        out.kind = CodegenErrorKind::SyntaxError;
        out.text = error.message;
    }
    out.source_path = std::string(filename);
    out.location = {error.location.line, error.location.column};
    out.end_location = {error.location.end_line, error.location.end_column};
    return out;
}

CodegenResult compile_tree(ast::Mod tree, parser::SharedSource* source, CompileMode mode, CompileOptions options,
                           CompileWarningSink&) {
    CodegenResult result;
    const bool deferred = (options.flags & kFutureAnnotations) != 0;
    const uint32_t limit = options.recursion_limit;
    bool walked = (tree.kind == ast::ModKind::Module && mode == CompileMode::Single)
                      ? preprocess_stmts(tree.module.body, options.optimize, deferred, false, limit)
                      : preprocess_module(tree, options.optimize, deferred, false, limit);
    if (!walked) {
        CodegenError e;
        e.kind = CodegenErrorKind::RecursionError;
        e.source_path = source->name;
        result.error = std::move(e);
        return result;
    }
    SymbolTableResult table =
        tree.kind == ast::ModKind::Module
            ? build_module_symbol_table(tree.module, source->text, deferred, limit, options.top_level_await != 0)
            : build_expression_symbol_table(*tree.expression.body, source->text, deferred, limit,
                                            options.top_level_await != 0);
    if (!table.ok()) {
        result.error = symbol_table_error_to_codegen_error(*table.error, source->name);
        return result;
    }
    CodegenError e;
    e.kind = CodegenErrorKind::SyntaxError;
    e.text = std::string(kCodegenUnavailableMessage);
    e.source_path = source->name;
    result.error = std::move(e);
    return result;
}

}  // namespace dz
