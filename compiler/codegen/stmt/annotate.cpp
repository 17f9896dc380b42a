// Annotate functions of modules and class bodies: without the annotations
// future feature, a body's annotations are compiled into a nested function
// "__annotate__(format)" that builds the annotations dict when called.
#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/flowgraph/instr_sequence.h"

namespace dz::codegen {

namespace {

// Declared ahead because it and collect_stmt call each other: a compound statement passes its
// bodies back here with conditional set to true.
void collect_body(const ast::ThinNodeList<ast::Stmt>& body, bool conditional, std::vector<AnnotationItem>& out);

// Appends annotated assignments in source order without leaving the scope: function and class
// definitions reach the default case, so annotations in their bodies are not collected. The items
// point into the tree, which must outlive `out`.
void collect_stmt(const ast::Stmt& s, bool conditional, std::vector<AnnotationItem>& out) {
    switch (s.kind) {
        case ast::StmtKind::AnnAssign: out.push_back({&s.ann_assign, conditional}); break;
        case ast::StmtKind::For:
            collect_body(s.for_.body, true, out);
            collect_body(s.for_.orelse, true, out);
            break;
        case ast::StmtKind::While:
            collect_body(s.while_.body, true, out);
            collect_body(s.while_.orelse, true, out);
            break;
        case ast::StmtKind::If:
            collect_body(s.if_.body, true, out);
            for (const ast::ElifElseClause& clause : s.if_.elif_else_clauses) collect_body(clause.body, true, out);
            break;
        case ast::StmtKind::With: collect_body(s.with.body, true, out); break;
        case ast::StmtKind::Match:
            for (const ast::MatchCase& mc : s.match.cases) collect_body(mc.body, true, out);
            break;
        case ast::StmtKind::Try:
            collect_body(s.try_.body, true, out);
            for (const ast::ExceptHandler& h : s.try_.handlers) collect_body(h.body, true, out);
            collect_body(s.try_.orelse, true, out);
            collect_body(s.try_.finalbody, true, out);
            break;
        default: break;
    }
}

void collect_body(const ast::ThinNodeList<ast::Stmt>& body, bool conditional, std::vector<AnnotationItem>& out) {
    // Recursion goes as deep as the source nests, so every level passes through maybe_grow_stack.
    maybe_grow_stack(64 * 1024, 1024 * 1024, [&] {
        for (const ast::Stmt& s : body) collect_stmt(s, conditional, out);
    });
}

// False for `(x): int`, where simple is unset, and for `a.b: int`, where the target is not a Name;
// neither gets a dict entry.
bool simple_name_target(const ast::StmtAnnAssign& a) { return a.simple && a.target->kind == ast::ExprKind::Name; }

}  // namespace

// `conditional` seeds the top-level statements. The caller below passes true for a module, so even
// an unnested `x: int` counts as conditional there, while in a class only nested ones do.
void collect_annotations(const ast::ThinNodeList<ast::Stmt>& body, bool conditional,
                         std::vector<AnnotationItem>& out) {
    collect_body(body, conditional, out);
}

// Works on a copy, so code shared through the reference keeps its names. The leading dot keeps the
// parameter from clashing with a name written in an annotation while the body compiles.
CodeRef rename_format_param(const CodeRef& code) {
    auto renamed = std::make_shared<CompiledCode>(*code);
    if (!renamed->localsplusnames.empty() && renamed->localsplusnames[0] == ".format")
        renamed->localsplusnames[0] = "format";
    return renamed;
}

CompileStatus compile_annotate_function(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body,
                                        std::optional<ast::TextRange> location, bool& made) {
    made = false;
    SymbolTable& table = current_table(c);
    const bool in_module = table.kind == ScopeKind::Module;
    std::vector<AnnotationItem> items;
    collect_annotations(body, in_module, items);
    bool any = false;
    // Items without a simple name stay in the list, since their nested scopes must still be
    // stepped over, but they do not justify a function by themselves.
    for (const AnnotationItem& it : items) any = any || simple_name_target(*it.stmt);
    if (!any || !table.annotation_block) return {};

    const bool conditional_annotations = table.has_conditional_annotations;
    ast::TextRange loc = location ? *location : c.current_range;
    RangeSaver keep(c);
    CompileContext saved = c.ctx;
    c.ctx.in_async_scope = false;
    c.ctx.function_kind = 1;
    c.current_range = loc;
    // The annotation block's table stays in its slot; the stack refers to it.
    SymbolTable* block = table.annotation_block.get();
    // Rewinds the block's cursors so that its child scopes are matched from the first one.
    block->child_cursor = 0;
    block->kept_annotation_cursor = 0;
    block->inlined_comprehension_cursor = 0;
    c.symtables.tables.push_back(block);
    uint32_t index = uint32_t(c.symtables.tables.size() - 1);

    // The lambda makes every early DZ_CG_TRY return land on the restoring code below it.
    CompileStatus st = [&]() -> CompileStatus {
        DZ_CG_TRY(enter_scope(c, ast::Name("__annotate__"), ScopeKind::Annotation, index, current_line(c)));
        add_format_param(c);
        emit_format_check(c);
        emit_arg(c, Opcode::BUILD_MAP, 0);
        uint32_t conditional_index = 0;
        for (const AnnotationItem& it : items) {
            const ast::StmtAnnAssign& a = *it.stmt;
            if (!simple_name_target(a)) {
                // No code is emitted, but a lambda in the annotation owns a child table. Without
                // this step the next annotation would be matched with that table.
                if (!c.ctx.future_annotations) DZ_CG_TRY(skip_nested_scopes(c, *a.annotation));
                continue;
            }
            BlockId skip = kNoBlock;
            uint32_t end_label = 0;
            // Emits `index in __conditional_annotations__` and skips the entry when it is false.
            // The index counts simple conditional items alone: for `x: int`, `a.b: int`, `y: int`
            // in a module, x gets 0 and y gets 1.
            if (conditional_annotations && it.conditional) {
                skip = new_block(c);
                c.current_range = a.range;
                emit_load_const(c, CompileConstant::of_int(ConstInt::from_u64(conditional_index++)));
                ast::Name cond("__conditional_annotations__");
                if (in_module)
                    emit_load_global(c, names_index(c, cond));
                else
                    emit_arg(c, Opcode::LOAD_DEREF, freevar_index(c, cond));
                emit_arg(c, Opcode::CONTAINS_OP, 0);
                emit_jump(c, Opcode::POP_JUMP_IF_FALSE, skip);
            } else {
                end_label = reserve_label(c);
            }
            DZ_CG_TRY(compile_annotation(c, *a.annotation));
            c.current_range = a.range;
            // The stack holds dict, value. COPY 2 and the name make it dict, value, dict, key;
            // STORE_SUBSCR takes the upper three and leaves the dict for the next item. The key is
            // mangled, so `__x` in class C is stored as `_C__x`.
            emit_arg(c, Opcode::COPY, 2);
            emit_load_const(c, CompileConstant::of_str(std::string(mangle_name(c, a.target->name.id).view())));
            c.current_range = loc;
            emit(c, Opcode::STORE_SUBSCR);
            if (skip != kNoBlock)
                switch_to_block(c, skip);
            else
                use_reserved_label(c, end_label);
        }
        c.current_range = loc;
        emit_return_value(c);
        emit_return_const(c, CompileConstant::none());
        return {};
    }();
    c.ctx = saved;
    // enter_scope itself may have failed, so both pops first check that the top entry belongs to
    // this function.
    if (!st.ok()) {
        // Leave the stacks as they were before the function was begun.
        if (c.units.size() > 1 && c.units.back().kind == ScopeKind::Annotation) c.units.pop_back();
        if (!c.symtables.tables.empty() && c.symtables.tables.back() == block) c.symtables.tables.pop_back();
        return st;
    }
    CodeRef code = rename_format_param(exit_scope(c));
    c.current_range = loc;
    DZ_CG_TRY(make_closure(c, code, 0));
    DZ_CG_TRY(store_name(c, ast::Name(in_module ? "__annotate__" : "__annotate_func__")));
    made = true;
    return {};
}

// Compiles the annotate function into a fresh instruction sequence, then gives the unit its own
// sequence and blocks back, on failure too. The fresh code is kept in annotations_code only when a
// function was made.
CompileStatus compile_module_annotations(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body,
                                         ast::TextRange location) {
    CompileUnit& u = current_unit(c);
    std::unique_ptr<InstructionSequence> own_seq = std::move(u.seq);
    std::vector<CodegenBlock> own_blocks = std::move(u.blocks);
    BlockId own_current = u.current_block;
    u.seq = std::make_unique<InstructionSequence>();
    u.blocks.clear();
    // One empty block must exist, because current_block is set to index 0.
    u.blocks.emplace_back();
    u.current_block = 0;
    bool made = false;
    CompileStatus st = compile_annotate_function(c, body, location, made);
    // Fetched again because compiling the function pushes and pops units, which can move the one
    // `u` refers to.
    CompileUnit& back = current_unit(c);
    std::unique_ptr<InstructionSequence> fresh = std::move(back.seq);
    back.seq = std::move(own_seq);
    back.blocks = std::move(own_blocks);
    back.current_block = own_current;
    if (st.ok() && made) back.annotations_code = std::move(fresh);
    return st;
}

}  // namespace dz::codegen
