// The compile driver of the code generator: future features, the passes
// that run before code generation, and the top-level unit in each mode.
#include <fmt/format.h>

#include "compiler/codegen/codegen.h"
#include "compiler/parser/source.h"
#include "compiler/symtable/preprocess.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

namespace {

bool is_future_import(const ast::Stmt& s) {
    // A relative import has a level above 0 and does not count, and the module pointer is tested
    // before it is read, since an import may name no module.
    return s.kind == ast::StmtKind::ImportFrom && s.import_from.level == 0 && s.import_from.module &&
           s.import_from.module->id == std::string_view("__future__");
}

bool is_docstring_stmt(const ast::Stmt& s) {
    if (s.kind != ast::StmtKind::Expr) return false;
    const ast::Expr& v = *s.expr.value;
    // These are the same two string forms that docstring_text accepts, so the scan for future
    // imports and split_docstring agree on what a docstring is.
    return v.kind == ast::ExprKind::StringLiteral ||
           (v.kind == ast::ExprKind::Constant && v.constant.value->kind == ast::ConstantKind::Str);
}

// The flag of one future feature; an error for "braces" and unknown names.
CompileStatus future_feature_flag(Compiler& c, const ast::Alias& alias, uint32_t& flags) {
    // These features are accepted by name but set no flag, so importing them changes nothing in
    // the generated code.
    static constexpr std::string_view kNoEffect[] = {"absolute_import", "division",         "generator_stop",
                                                     "generators",      "nested_scopes",    "print_function",
                                                     "unicode_literals", "with_statement"};
    std::string_view name = alias.name.id.view();
    if (name == "annotations") {
        flags |= kCoFutureAnnotations;
        return {};
    }
    if (name == "barry_as_FLUFL") {
        flags |= kCoFutureBarryAsBdfl;
        return {};
    }
    if (name == "braces") return compile_error_at(c, CompileErrorKind::InvalidFutureBraces, alias.range);
    for (std::string_view k : kNoEffect)
        if (name == k) return {};
    return compile_error_at(c, CompileErrorKind::InvalidFutureFeature, alias.range, std::string(name));
}

// Prologue of every top-level unit: flags, the module table, RESUME.
void top_level_prologue(Compiler& c) {
    CompileUnit& u = current_unit(c);
    // Nested units receive c.future_flags in enter_scope. The top-level unit already exists when
    // the flags are scanned, so it gets them here.
    u.flags |= c.future_flags;
    if (current_table(c).coroutine) u.flags |= kCoCoroutine;
    emit_resume(c);
}

CompileStatus module_body(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body, bool interactive) {
    SymbolTable& table = current_table(c);
    CompileUnit& u = current_unit(c);
    // This runs before the prologue, which copies c.future_flags into the unit, and before the
    // first statement, so that compile_annotation takes its text path from the start.
    if (table.future_annotations) {
        c.ctx.future_annotations = true;
        c.future_flags |= kCoFutureAnnotations;
        u.flags |= kCoFutureAnnotations;
    }
    if (interactive) c.ctx.interactive = true;
    top_level_prologue(c);
    // The cell gets its slot before code that uses it is emitted; the set itself is stored further
    // down.
    if (table.has_conditional_annotations) cellvar_index(c, ast::Name("__conditional_annotations__"));
    emit_pseudo(c, PseudoOp::ANNOTATIONS_PLACEHOLDER);

    DocstringSplit doc;
    // In interactive mode a leading string is an ordinary expression statement, so doc stays empty
    // and the string is compiled with the rest.
    if (!interactive) doc = split_docstring(body, c.options.optimize);
    ast::TextRange first = body.empty() ? line_start_range(c, 1) : body[0].range();
    c.current_range = first;
    if (table.has_conditional_annotations) {
        // An empty set is stored first, so that conditional annotations have something to record
        // themselves in while the module runs.
        emit_arg(c, Opcode::BUILD_SET, 0);
        DZ_CG_TRY(store_name(c, ast::Name("__conditional_annotations__")));
    }
    // Only annotations kept as text need the annotations dictionary set up in advance. The other
    // kind is compiled after the statements by compile_module_annotations.
    if (table.annotations_used && c.ctx.future_annotations) emit(c, Opcode::SETUP_ANNOTATIONS);
    if (doc.docstring) {
        c.current_range = body[0].range();
        emit_load_const(c, CompileConstant::of_str(std::move(*doc.docstring)));
        emit_arg(c, Opcode::STORE_NAME, names_index(c, ast::Name("__doc__")));
        set_no_location(c);
    }
    size_t height = c.units.size();
    // Starting at doc.rest skips the docstring, which has been stored above or dropped by the
    // optimize level.
    for (uint32_t i = doc.rest; i < body.size(); ++i) DZ_CG_TRY(compile_statement(c, body[i]));
    if (table.annotations_used && !c.ctx.future_annotations) DZ_CG_TRY(compile_module_annotations(c, body, first));
    // Every scope entered by a statement must have been left again, or the return below would land
    // in the wrong unit. Interactive mode skips this test, but compile_program checks the depth
    // afterwards in each mode.
    if (!interactive && c.units.size() != height) fatal_fault("unit stack out of balance");
    emit_return_const(c, CompileConstant::none());
    return {};
}

}  // namespace

CompileStatus scan_future_features(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body, uint32_t& flags) {
    // Future imports count here only as an unbroken run at the start, after an optional docstring.
    // With a docstring, a future import, x = 1 and another future import, the loop stops at x = 1
    // and the last import sets no flag.
    uint32_t i = 0;
    if (!body.empty() && is_docstring_stmt(body[0])) i = 1;
    for (; i < body.size() && is_future_import(body[i]); ++i)
        for (const ast::Alias& a : body[i].import_from.names) DZ_CG_TRY(future_feature_flag(c, a, flags));
    return {};
}

CompileStatus compile_module(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body) {
    return module_body(c, body, false);
}

CompileStatus compile_interactive(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body) {
    return module_body(c, body, true);
}

CompileStatus compile_eval_expression(Compiler& c, const ast::Expr& expr) {
    top_level_prologue(c);
    c.current_range = expr.range();
    // The expression leaves its value on the stack, and the return takes it from there.
    DZ_CG_TRY(compile_expression(c, expr));
    emit_return_value(c);
    set_no_location(c);
    return {};
}

namespace {

// Mode 3: the value of the last statement is the result.
CompileStatus compile_block_value(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body) {
    top_level_prologue(c);
    // An empty block has no last statement, so it yields None; body.back() below needs at least
    // one.
    if (body.empty()) {
        emit_load_const(c, CompileConstant::none());
        emit_return_value(c);
        return {};
    }
    for (uint32_t i = 0; i + 1 < body.size(); ++i) DZ_CG_TRY(compile_statement(c, body[i]));
    const ast::Stmt& last = body.back();
    c.current_range = last.range();
    switch (last.kind) {
        case ast::StmtKind::Expr: DZ_CG_TRY(compile_expression(c, *last.expr.value)); break;
        // The return after the switch takes the top of the stack, so the class or function has to
        // be left there; the argument true sets this call apart from an ordinary definition.
        case ast::StmtKind::ClassDef: DZ_CG_TRY(compile_class_def(c, last.class_def, true)); break;
        case ast::StmtKind::FunctionDef:
            // This path calls compile_function_def directly and not through compile_statement, so
            // it does the duplicate check itself.
            DZ_CG_TRY(check_duplicate_params(c, last.function_def.parameters.get()));
            DZ_CG_TRY(compile_function_def(c, last.function_def, true));
            break;
        // Other statements, such as an assignment, leave no value behind, so None is pushed for
        // the return.
        default:
            DZ_CG_TRY(compile_statement(c, last));
            emit_load_const(c, CompileConstant::none());
            break;
    }
    emit_return_value(c);
    return {};
}

ProgramResult failed(CompileStatus st) {
    ProgramResult r;
    r.error = st.take();
    return r;
}

}  // namespace

ProgramResult compile_program(ast::Mod& tree, parser::SharedSource* source, CodegenMode mode,
                              CodegenOptions options, WarningSink sink) {
    Compiler c(source, options, sink);
    const bool is_module = tree.kind == ast::ModKind::Module;
    if (is_module) {
        c.current_range = tree.module.range;
        uint32_t flags = 0;
        // The scan comes before preprocessing and the symbol table because both take the deferred
        // setting that it may switch on.
        CompileStatus st = scan_future_features(c, tree.module.body, flags);
        if (!st.ok()) return failed(std::move(st));
        c.options.flags |= flags;
        c.future_flags |= flags;
    }

    // The flag may come from the caller's options as well as from the tree's own future import, so
    // the merged flags are tested.
    const bool deferred = (c.options.flags & kCoFutureAnnotations) != 0;
    const uint32_t limit = c.options.recursion_limit;
    bool walked = is_module && mode == CodegenMode::Single
                      ? preprocess_stmts(tree.module.body, c.options.optimize, deferred, false, limit)
                      : preprocess_module(tree, c.options.optimize, deferred, false, limit);
    // A false result from either pass is reported as the recursion limit being exceeded. The error
    // carries the source name and no line.
    if (!walked) {
        CompileError e;
        e.kind = CompileErrorKind::RecursionError;
        e.source_path = source->name;
        ProgramResult r;
        r.error = std::move(e);
        return r;
    }
    // The table is built from the preprocessed tree, the same one the generator walks next,
    // because child tables are later taken by position and must come up in the same order.
    SymbolTableResult table =
        is_module ? build_module_symbol_table(tree.module, source->text, deferred, limit, options.top_level_await)
                  : build_expression_symbol_table(*tree.expression.body, source->text, deferred, limit,
                                                  options.top_level_await);
    if (!table.ok()) {
        ProgramResult r;
        r.error = compile_error_from_symbol_table(*table.error, source->name);
        return r;
    }
    // The table becomes entry 0 of the table stack, and the unit made with the compiler is tied to
    // it by that index.
    c.symtables.start(std::move(table.table));
    c.units.back().symtable_index = 0;

    CompileStatus st;
    // An expression tree takes this branch whatever the mode says; mode only chooses among the
    // module forms.
    if (!is_module)
        st = compile_eval_expression(c, *tree.expression.body);
    else if (mode == CodegenMode::Single)
        st = compile_interactive(c, tree.module.body);
    else if (mode == CodegenMode::BlockValue)
        st = compile_block_value(c, tree.module.body);
    else
        st = compile_module(c, tree.module.body);
    if (!st.ok()) return failed(std::move(st));
    if (c.units.size() != 1) fatal_fault("unit stack out of balance");
    // Code generation is over and the unit holds what the assembler needs, so the tree can be
    // released before finish_unit runs.
    if (c.options.release_tree) tree = ast::Mod();
    CompileUnit top = std::move(c.units.back());
    c.units.pop_back();
    ProgramResult r;
    r.code = finish_unit(c, top);
    return r;
}

}  // namespace dz::codegen
