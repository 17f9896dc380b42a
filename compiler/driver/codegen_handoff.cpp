// The driver's entry into the code generator (see codegen_handoff.h).
#include "compiler/driver/codegen_handoff.h"

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/codegen.h"
#include "compiler/driver/compile_warnings.h"
#include "compiler/symtable/symtable.h"

namespace dz {

namespace {

std::optional<CodegenError> forward_warning(CompileWarningSink& sink, std::string message, uint32_t line,
                                            uint32_t column) {
    return sink.ops->warn(sink, std::move(message), line, column);
}

// The code generator's warning callback over the driver's sink.
std::optional<codegen::CompileError> sink_warn(void* context, std::string message, uint32_t line, uint32_t column) {
    // The cast holds because compile_tree stores the address of its CompileWarningSink as the
    // context next to this callback. Change the two together.
    auto& sink = *static_cast<CompileWarningSink*>(context);
    std::optional<CodegenError> e = sink.ops->forward(sink, std::move(message), line, column);
    if (!e) return std::nullopt;
    codegen::CompileError out;
    // The kind crosses between the two enumerations by its number, here and in
    // codegen_error_from_compile_error, so both must give the same kind the same value.
    out.kind = codegen::CompileErrorKind(uint8_t(e->kind));
    out.text = std::move(e->text);
    out.source_path = std::move(e->source_path);
    out.line = e->location.line;
    out.column = e->location.column;
    out.end_line = e->end_location.line;
    out.end_column = e->end_location.column;
    return out;
}

codegen::CodegenMode codegen_mode(CompileMode mode) {
    switch (mode) {
        case CompileMode::Eval: return codegen::CodegenMode::Eval;
        case CompileMode::Single: return codegen::CodegenMode::Single;
        default: return codegen::CodegenMode::Exec;
    }
}

}  // namespace

std::optional<CodegenError> warning_sink_warn(CompileWarningSink& sink, std::string message, uint32_t line,
                                              uint32_t column) {
    return issue_sink_warning(sink, std::move(message), line, column);
}

// The initialisers follow the field order, forward then warn. Swapped, forward_warning would sit
// in the warn slot and call itself without end.
const CompileWarningSinkOps kCompileWarningSinkOps = {&forward_warning, &warning_sink_warn};

CodegenError codegen_error_from_compile_error(const codegen::CompileError& error) {
    CodegenError out;
    out.kind = CodegenErrorKind(uint8_t(error.kind));
    out.text = error.text;
    out.source_path = error.source_path;
    out.location = {error.line, error.column};
    out.end_location = {error.end_line, error.end_column};
    return out;
}

CodegenError symbol_table_error_to_codegen_error(const SymbolTableError& error, std::string_view filename) {
    // Going through CompileError keeps the field mapping to CodegenError in one place.
    return codegen_error_from_compile_error(codegen::compile_error_from_symbol_table(error, filename));
}

CodegenResult compile_tree(ast::Mod tree, parser::SharedSource* source, CompileMode mode, CompileOptions options,
                           CompileWarningSink& sink) {
    codegen::CodegenOptions o;
    o.flags = uint32_t(options.flags);
    o.optimize = options.optimize;
    o.assemble_flag = options.settings_flag;
    o.top_level_await = options.top_level_await != 0;
    o.recursion_limit = options.recursion_limit;
    // The tree came in by value and is not read again after compile_program, so the generator may
    // release it.
    o.release_tree = true;
    codegen::WarningSink ws;
    // Without an ops table the callback stays unset, because sink_warn dereferences sink.ops.
    if (sink.ops) {
        ws.context = &sink;
        ws.warn = &sink_warn;
    }
    codegen::ProgramResult r = codegen::compile_program(tree, source, codegen_mode(mode), o, ws);
    // The result carries an error or the code, not both. The code may still be null, which
    // compile_source tests for.
    CodegenResult result;
    if (r.error)
        result.error = codegen_error_from_compile_error(*r.error);
    else
        result.code = std::move(r.code);
    return result;
}

}  // namespace dz
