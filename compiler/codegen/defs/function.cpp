// Function definitions: decorators, positional and keyword-only defaults,
// the hidden generic-parameters scope of a generic function, the annotate
// function, the body unit and the binding of the result.
#include "compiler/codegen/defs/defs.h"

#include "compiler/parser/compiler_strings.h"

namespace dz::codegen {

uint32_t line_of_offset(Compiler& c, uint32_t offset) {
    // The line is found by pointing current_range at the offset for a moment with an empty range;
    // the saver puts the caller's range back on return.
    RangeSaver keep(c);
    c.current_range = ast::TextRange{offset, offset};
    return current_line(c);
}

CompileStatus enter_scope_at_line(Compiler& c, uint32_t line, const std::function<CompileStatus()>& enter) {
    RangeSaver keep(c);
    // The range is changed for the entry alone. Code compiled in the new scope after this call has
    // to set its own range.
    c.current_range = line_start_range(c, line);
    return enter();
}

namespace {

const char* kDefKeyword = "def ";
const char* kAsyncDefKeyword = "async def ";

// Emits one key-value pair of the annotate function per annotation, in the
// order the annotations dict lists them; `count` receives the pair count.
CompileStatus compile_annotation_pairs(Compiler& c, const ast::Parameters* params, const ast::Expr* returns,
                                       uint32_t& count) {
    auto pair = [&](const ast::Name& name, const ast::Box<ast::Expr>& annotation) -> CompileStatus {
        // A parameter without an annotation adds no pair and leaves the count alone, so `count`
        // stays equal to the pairs on the stack, which BUILD_MAP relies on.
        if (!annotation) return {};
        // The key is the mangled name: in class C, a parameter __x is listed as _C__x, the name it
        // has inside the function.
        emit_load_const(c, CompileConstant::of_str(std::string(mangle_name(c, name).view())));
        DZ_CG_TRY(compile_annotation(c, *annotation));
        ++count;
        return {};
    };
    if (params) {
        // Ordinary parameters come before positional-only ones, unlike in the signature. For def
        // f(a: int, /, b: str), the dict lists b first and then a.
        for (const ast::ParameterWithDefault& p : params->args)
            DZ_CG_TRY(pair(p.parameter.name.id, p.parameter.annotation));
        for (const ast::ParameterWithDefault& p : params->posonlyargs)
            DZ_CG_TRY(pair(p.parameter.name.id, p.parameter.annotation));
        if (params->vararg) DZ_CG_TRY(pair(params->vararg->name.id, params->vararg->annotation));
        for (const ast::ParameterWithDefault& p : params->kwonlyargs)
            DZ_CG_TRY(pair(p.parameter.name.id, p.parameter.annotation));
        if (params->kwarg) DZ_CG_TRY(pair(params->kwarg->name.id, params->kwarg->annotation));
    }
    if (returns) {
        // The key "return" is a keyword, so it can never collide with the name of a parameter.
        emit_load_const(c, CompileConstant::of_str("return"));
        DZ_CG_TRY(compile_annotation(c, *returns));
        ++count;
    }
    return {};
}

// The __annotate__ function of a definition, when its annotation scope is
// used: sets kFnAnnotate in `flags` and leaves the function on the stack.
CompileStatus compile_annotate_of_function(Compiler& c, const ast::StmtFunctionDef& def, ast::TextRange loc,
                                           uint32_t& flags) {
    // The table has to be consumed even when no function is emitted. Otherwise the cursor would
    // stay on the annotation scope and the function body would be matched with the wrong table.
    if (!next_annotation_scope_used(c.symtables)) {
        // An annotation scope nobody reads is passed over.
        if (enter_annotation_symbol_table(c.symtables)) discard_symbol_table(c.symtables);
        return {};
    }
    enter_annotation_symbol_table(c.symtables);
    // Entering the annotation scope pushed its table, so the last entry is the one the new unit
    // belongs to.
    uint32_t index = uint32_t(c.symtables.tables.size() - 1);
    CompileContext saved = c.ctx;
    c.ctx.in_async_scope = false;
    c.ctx.function_kind = 1;
    CompileStatus st = enter_scope(c, ast::Name("__annotate__"), ScopeKind::Annotation, index,
                                   line_of_offset(c, loc.start));
    if (!st.ok()) {
        c.ctx = saved;
        return st;
    }
    set_qualname(c, &def.name.id);
    // The function takes the requested annotation format as its one parameter. The check comes
    // before any annotation code, so an unsupported format is turned down without evaluating an
    // annotation.
    add_format_param(c);
    emit_format_check(c);
    uint32_t count = 0;
    st = compile_annotation_pairs(c, def.parameters.get(), def.returns.get(), count);
    // The context is put back before the status is looked at, so a failed annotation does not
    // leave the caller in the settings of the annotate function.
    c.ctx = saved;
    DZ_CG_TRY(std::move(st));
    emit_arg(c, Opcode::BUILD_MAP, count);
    emit_return_value(c);
    emit_return_const(c, CompileConstant::none());
    CodeRef code = rename_format_param(exit_scope(c));
    c.current_range = loc;
    DZ_CG_TRY(make_closure(c, code, 0));
    // The flag promises make_closure that an annotate function lies on the stack above the
    // defaults. It is therefore set only once the closure has been pushed, and the body's closure
    // must be the next one made.
    flags |= kFnAnnotate;
    return {};
}

// The body unit; leaves the function object on the stack.
CompileStatus compile_function_body(Compiler& c, const ast::StmtFunctionDef& def, ast::TextRange loc, uint32_t first_line,
                                    uint32_t flags) {
    DZ_CG_TRY(enter_scope_at_line(c, first_line,
                                  [&] { return enter_function_with_params(c, def.parameters.get(), def.name.id); }));
    CompileUnit& u = current_unit(c);
    // The coroutine bit is cleared and then set from def.is_async, so it depends on the definition
    // alone and not on what entering the scope put there.
    u.flags &= ~kCoCoroutine;
    if (def.is_async) u.flags |= kCoCoroutine;
    CompileContext saved = c.ctx;
    c.ctx.in_async_scope = def.is_async;
    c.ctx.function_kind = def.is_async ? 2 : 1;

    auto body = [&]() -> CompileStatus {
        DocstringSplit doc = split_docstring(def.body, c.options.optimize);
        if (doc.docstring) {
            // The docstring must be the first constant, since the runtime reads it from there when
            // kCoHasDocstring is set. Adding it before any statement is compiled keeps a constant
            // of the body from taking that place.
            add_const(c, CompileConstant::of_str(std::move(*doc.docstring)));
            current_unit(c).flags |= kCoHasDocstring;
        }
        BlockId start = new_block(c);
        switch_to_block(c, start);
        // A StopIteration that escapes a generator or coroutine would look like its normal end.
        // The whole body is therefore covered by a handler that turns it into a RuntimeError;
        // plain functions need none.
        bool guard = def.is_async || current_table(c).generator;
        BlockId handler = kNoBlock;
        if (guard) {
            handler = new_block(c);
            insert_setup_cleanup(c, handler);
            DZ_CG_TRY(push_fblock(c, FBlockKind::StopIteration, start, kNoBlock));
        }
        for (uint32_t i = doc.rest; i < def.body.size(); ++i) DZ_CG_TRY(compile_statement(c, def.body[i]));
        if (guard) {
            // Falling off the end returns None while still inside the guarded block, so normal
            // execution never runs on into the handler below.
            emit_return_const(c, CompileConstant::none());
            pop_fblock(c, FBlockKind::StopIteration);
            switch_to_block(c, handler);
            emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_STOPITERATION_ERROR);
            set_no_location(c);
            emit_arg(c, Opcode::RERAISE, 1);
            set_no_location(c);
        }
        emit_return_const(c, CompileConstant::none());
        return {};
    };
    CompileStatus st = body();
    // Restored ahead of the status check, so that an error inside the body does not leave the
    // async or function settings behind.
    c.ctx = saved;
    DZ_CG_TRY(std::move(st));
    CodeRef code = exit_scope(c);
    c.current_range = loc;
    return make_closure(c, code, flags);
}

}  // namespace

CompileStatus compile_function_def(Compiler& c, const ast::StmtFunctionDef& def, bool keep_value) {
    RangeSaver keep(c);
    const ast::Parameters* params = def.parameters.get();
    const ast::TextRange loc = parser::definition_keyword_range(
        c.text, def.range, def.decorator_list, def.is_async ? kAsyncDefKeyword : kDefKeyword);
    const uint32_t first_line = line_of_offset(c, def.range.start);

    // The symbol tables list the scopes of the defaults before those of the
    // decorators, which are evaluated first: the decorators compile against
    // their scopes past the defaults', then the defaults against theirs.
    SymtableCursor before_defaults = save_symtable_cursor(c);
    if (params) {
        for (const auto* list : {&params->posonlyargs, &params->args, &params->kwonlyargs})
            for (const ast::ParameterWithDefault& p : *list)
                if (p.default_) DZ_CG_TRY(skip_nested_scopes(c, *p.default_));
    }
    for (const ast::Decorator& d : def.decorator_list) DZ_CG_TRY(compile_expression(c, d.expression));
    SymtableCursor after_decorators = save_symtable_cursor(c);
    restore_symtable_cursor(c, before_defaults);

    c.current_range = loc;
    uint32_t flags = 0;
    if (params) {
        uint32_t n = 0;
        // Positional-only and ordinary parameters share one tuple. Defaults can appear only on a
        // trailing run of them, so the tuple needs no names: its last value belongs to the last
        // parameter.
        for (const auto* list : {&params->posonlyargs, &params->args})
            for (const ast::ParameterWithDefault& p : *list)
                if (p.default_) {
                    DZ_CG_TRY(compile_expression(c, *p.default_));
                    ++n;
                }
        c.current_range = loc;
        if (n > 0) {
            emit_arg(c, Opcode::BUILD_TUPLE, n);
            flags |= kFnDefaults;
        }
        n = 0;
        // Keyword-only parameters may have defaults in any position, so each value is paired with
        // its mangled name in a dict. For def f(*, a, b=1), the dict is {"b": 1} and n is 1.
        for (const ast::ParameterWithDefault& p : params->kwonlyargs)
            if (p.default_) {
                c.current_range = loc;
                emit_load_const(c, CompileConstant::of_str(std::string(mangle_name(c, p.parameter.name.id).view())));
                DZ_CG_TRY(compile_expression(c, *p.default_));
                ++n;
            }
        c.current_range = loc;
        if (n > 0) {
            emit_arg(c, Opcode::BUILD_MAP, n);
            flags |= kFnKwDefaults;
        }
    }
    // Both groups of scopes are now consumed, so the cursor goes to the place reached after the
    // decorators, where the scopes of the definition itself begin.
    restore_symtable_cursor(c, after_decorators);

    const bool generic = def.type_params && !def.type_params->type_params.empty();
    // The defaults tuple and the keyword defaults dict, as far as they exist, are the items on the
    // stack that a generic scope must receive as arguments, so count is 0, 1 or 2.
    const uint32_t count = (flags & kFnDefaults ? 1 : 0) + (flags & kFnKwDefaults ? 1 : 0);
    CompileContext saved = c.ctx;
    if (generic) {
        // Defaults are evaluated outside the generic scope and passed in. With both present the
        // stack ends in tuple, dict; swapping them here lets the single SWAP before the call below
        // put them in argument order.
        if (count == 2) emit_arg(c, Opcode::SWAP, 2);
        ast::Name scope_name("<generic parameters of " + std::string(def.name.id.view()) + ">");
        DZ_CG_TRY(enter_scope_at_line(c, first_line, [&] { return enter_function_scope(c, 0, count, 0, scope_name); }));
        c.ctx.in_async_scope = false;
        c.ctx.function_kind = 1;
        // The type parameters stay on this scope's stack, below everything the function needs,
        // until the intrinsic attaches them to the finished function.
        CompileStatus st = compile_type_params(c, *def.type_params);
        if (!st.ok()) {
            c.ctx = saved;
            return st;
        }
        c.current_range = loc;
        // The arguments sit in locals 0 and 1, so loading them rebuilds the order tuple, dict that
        // make_closure expects from the flags.
        for (uint32_t i = 0; i < count; ++i) emit_arg(c, Opcode::LOAD_FAST, i);
    }

    auto function = [&]() -> CompileStatus {
        DZ_CG_TRY(compile_annotate_of_function(c, def, loc, flags));
        c.current_range = loc;
        return compile_function_body(c, def, loc, first_line, flags);
    };
    CompileStatus st = function();
    if (!st.ok()) {
        c.ctx = saved;
        return st;
    }
    c.current_range = loc;

    if (generic) {
        // The stack holds the type parameters and then the function; the intrinsic wants the
        // function first and gives it back with the parameters attached, and that is what the
        // hidden scope returns.
        emit_arg(c, Opcode::SWAP, 2);
        emit_arg(c, Opcode::CALL_INTRINSIC_2, INTRINSIC_SET_FUNCTION_TYPE_PARAMS);
        emit_return_value(c);
        set_no_location(c);
        CompileUnit& u = current_unit(c);
        // These counts must be in place before exit_scope builds the code object, since the call
        // below binds the defaults to positional parameters.
        u.argcount = count;
        u.param_count = count;
        CodeRef code = exit_scope(c);
        c.ctx = saved;
        DZ_CG_TRY(make_closure(c, code, 0));
        if (count == 0) {
            emit(c, Opcode::PUSH_NULL);
            emit_arg(c, Opcode::CALL, 0);
        } else {
            // The first argument takes the slot PUSH_NULL would fill, hence count - 1. With count
            // 2 the stack is dict, tuple, function; SWAP 3 makes it function, tuple, dict, and
            // CALL 1 passes the tuple and the dict.
            emit_arg(c, Opcode::SWAP, count + 1);
            emit_arg(c, Opcode::CALL, count - 1);
        }
    }

    apply_decorators(c, def.decorator_list);
    c.current_range = loc;
    if (keep_value) emit_arg(c, Opcode::COPY, 1);
    return store_name(c, def.name.id);
}

}  // namespace dz::codegen
