// Statement code generation: the dispatch over statement kinds and the
// simple statements (return, del, assignments, raise, assert, imports,
// expression statements, type aliases).
#include <fmt/format.h>

#include "compiler/codegen/codegen.h"

namespace dz::codegen {

namespace {

using ast::ExprKind;
using ast::StmtKind;

CompileConstant int_const(uint64_t v) { return CompileConstant::of_int(ConstInt::from_u64(v)); }
CompileConstant str_const(std::string_view s) { return CompileConstant::of_str(std::string(s)); }

// Judges by node kind alone, without folding. `-1` is a UnaryOp and `(1, 2)` a Tuple, so neither
// counts here, and as statements both go through compile_expression and a pop.
bool is_literal(const ast::Expr& e) {
    switch (e.kind) {
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral:
        case ExprKind::Constant: return true;
        default: return false;
    }
}

// A constant value and a computed one take different routes. A computed value is evaluated before
// the enclosing blocks are unwound and waits on the stack meanwhile, while a constant is loaded
// after the unwinding, so nothing has to be carried across it.
CompileStatus compile_return(Compiler& c, const ast::Stmt& s) {
    const ast::StmtReturn& r = s.return_;
    // A function_kind of 0 rejects return altogether. Kind 2 rejects only a return with a value,
    // and only when the scope is also a generator, so a bare return passes there.
    if (c.ctx.function_kind == 0) return compile_error(c, CompileErrorKind::InvalidReturn);
    if (r.value && c.ctx.function_kind == 2 && current_table(c).generator)
        return compile_error(c, CompileErrorKind::AsyncReturnValue);
    std::optional<CompileConstant> constant;
    bool compiled = false;
    if (r.value) {
        const ast::Expr& v = *r.value;
        // `__debug__` parses as an ordinary Name, so it needs its own test beside
        // is_constant_like. Evaluation may still leave `constant` empty, in which case the value
        // is compiled like any other expression.
        bool constant_like = is_constant_like(v) || (v.kind == ExprKind::Name && v.name.id == std::string_view("__debug__") &&
                                                     v.name.ctx == ast::ExprContext::Load);
        if (constant_like) DZ_CG_TRY(eval_constant_expr(c, v, constant));
        if (constant) {
            // The load itself comes after the unwinding and may take another position, so this NOP
            // leaves an instruction at the value's own place in the source.
            RangeSaver keep(c);
            c.current_range = v.range();
            emit(c, Opcode::NOP);
        } else {
            DZ_CG_TRY(compile_expression(c, v));
            compiled = true;
        }
    }
    // This must come before the line comparison, because current_line follows current_range. When
    // the value starts on another line than the keyword, as in `return (` with `x` on the next
    // line, the NOP gives the return line an instruction of its own.
    c.current_range = s.range();
    if (!r.value || line_of(c, r.value->range().start) != current_line(c))
        emit(c, Opcode::NOP);
    UnwindResult unwound;
    // `compiled` tells the unwinding whether the return value is already on the stack, and so has
    // to survive the cleanup of the blocks being left.
    DZ_CG_TRY(unwind_fblock_stack(c, compiled, false, constant ? r.value->range() : s.range(), unwound));
    bool located = unwound.location.has_value();
    // If the unwinding reports a position, the final load and return take it. Otherwise both are
    // marked as having no location.
    if (located) c.current_range = *unwound.location;
    if (!compiled) {
        emit_load_const(c, constant ? std::move(*constant) : CompileConstant::none());
        if (!located) set_no_location(c);
    }
    emit_return_value(c);
    if (!located) set_no_location(c);
    return {};
}

// Evaluates the parts of the target once, duplicates them on the stack for the load, and keeps the
// originals below for the store. Thus `f()[g()] += 1` calls f and g a single time.
CompileStatus compile_aug_assign(Compiler& c, const ast::Stmt& s) {
    const ast::StmtAugAssign& a = s.aug_assign;
    const ast::Expr& target = *a.target;
    // Compiling the right-hand side moves current_range, so the range goes back to the whole
    // statement before the in-place operator is emitted.
    auto binop = [&] {
        c.current_range = s.range();
        emit_binop(c, a.op, true);
    };
    switch (target.kind) {
        case ExprKind::Name:
            c.current_range = target.range();
            DZ_CG_TRY(compile_name(c, target.name.id, NameUsage::Load));
            DZ_CG_TRY(compile_expression(c, *a.value));
            binop();
            c.current_range = target.range();
            return compile_name(c, target.name.id, NameUsage::Store);
        case ExprKind::Subscript: {
            const ast::ExprSubscript& sub = target.subscript;
            DZ_CG_TRY(compile_expression(c, *sub.value));
            if (is_two_element_slice(*sub.slice)) {
                DZ_CG_TRY(compile_slice_bounds(c, sub.slice->slice));
                c.current_range = target.range();
                // With the container o and bounds s, e on the stack, COPY 3 picks the third item
                // from the top. Three rounds push o, then s, then e, giving o s e o s e, and
                // BINARY_SLICE uses up the upper three.
                for (int i = 0; i < 3; ++i) emit_arg(c, Opcode::COPY, 3);
                emit(c, Opcode::BINARY_SLICE);
                DZ_CG_TRY(compile_expression(c, *a.value));
                binop();
                c.current_range = target.range();
                // The stack is now o s e r, with the result r on top. The swaps turn it into r s e
                // o, then r o e s, then r o s e, which is the order STORE_SLICE takes: value,
                // container, start, stop.
                emit_arg(c, Opcode::SWAP, 4);
                emit_arg(c, Opcode::SWAP, 3);
                emit_arg(c, Opcode::SWAP, 2);
                emit(c, Opcode::STORE_SLICE);
            } else {
                DZ_CG_TRY(compile_expression(c, *sub.slice));
                c.current_range = target.range();
                // From o k, the first COPY 2 gives o k o and the second o k o k. The subscript
                // load consumes the upper pair and the store later uses the lower one.
                emit_arg(c, Opcode::COPY, 2);
                emit_arg(c, Opcode::COPY, 2);
                emit_arg(c, Opcode::BINARY_OP, NB_SUBSCR);
                DZ_CG_TRY(compile_expression(c, *a.value));
                binop();
                c.current_range = target.range();
                // From o k r, the swaps give r k o and then r o k, so that the value lies below
                // the container and key as STORE_SUBSCR expects.
                emit_arg(c, Opcode::SWAP, 3);
                emit_arg(c, Opcode::SWAP, 2);
                emit(c, Opcode::STORE_SUBSCR);
            }
            return {};
        }
        case ExprKind::Attribute: {
            const ast::ExprAttribute& at = target.attribute;
            DZ_CG_TRY(compile_expression(c, *at.value));
            c.current_range = target.range();
            // The load consumes this copy of the object. The original stays below it for
            // STORE_ATTR.
            emit_arg(c, Opcode::COPY, 1);
            ast::TextRange loc = attr_location(c, at);
            c.current_range = loc;
            uint32_t index = attr_name_index(c, at.attr);
            emit_load_attr(c, index);
            DZ_CG_TRY(compile_expression(c, *a.value));
            binop();
            c.current_range = loc;
            // The stack is object, result. STORE_ATTR wants the object on top with the value
            // beneath it, and reuses the name index obtained for the load.
            emit_arg(c, Opcode::SWAP, 2);
            emit_arg(c, Opcode::STORE_ATTR, index);
            return {};
        }
        default:
            c.current_range = target.range();
            return compile_error(c, CompileErrorKind::Assign, expr_description(target));
    }
}

// Performs the assignment first, if there is a value, and then deals with the annotation. A bare
// `x: int` therefore stores nothing in x.
CompileStatus compile_ann_assign(Compiler& c, const ast::Stmt& s) {
    const ast::StmtAnnAssign& a = s.ann_assign;
    const ast::Expr& target = *a.target;
    if (a.value) {
        DZ_CG_TRY(compile_expression(c, *a.value));
        DZ_CG_TRY(compile_store(c, target));
    }
    switch (target.kind) {
        case ExprKind::Name: {
            // Only a simple name outside a function goes on to have its annotation recorded. For
            // the rest, the store above was all there is to do.
            if (!a.simple || c.ctx.function_kind != 0) break;
            ast::Name mangled = mangle_name(c, target.name.id);
            // Under the future import this amounts to `__annotations__[name] = annotation`,
            // carried out where the statement stands. The pushes follow the order of STORE_SUBSCR:
            // value, container, key.
            if (c.ctx.future_annotations) {
                DZ_CG_TRY(compile_annotation(c, *a.annotation));
                c.current_range = s.range();
                emit_arg(c, Opcode::LOAD_NAME, names_index(c, ast::Name("__annotations__")));
                emit_load_const(c, str_const(mangled.view()));
                emit(c, Opcode::STORE_SUBSCR);
                break;
            }
            SymbolTable& t = current_table(c);
            CompileUnit& u = current_unit(c);
            // In a module the table's flag is enough, so unconditional annotations are numbered
            // too. In another scope the statement must also sit inside a conditional block.
            if (t.has_conditional_annotations && (t.kind == ScopeKind::Module || u.conditional_depth != 0)) {
                // Each annotation recorded here takes the next number in source order. The number
                // enters the set when this statement runs, so an annotation in a branch that was
                // not taken stays out of it.
                uint32_t i = u.next_annotation_index++;
                c.current_range = s.range();
                ast::Name cond("__conditional_annotations__");
                if (t.kind == ScopeKind::Module)
                    emit_arg(c, Opcode::LOAD_NAME, names_index(c, cond));
                else
                    emit_arg(c, Opcode::LOAD_DEREF, cellvar_index(c, cond));
                emit_load_const(c, int_const(i));
                // SET_ADD consumes the number but leaves the set on the stack, hence the pop that
                // follows.
                emit_arg(c, Opcode::SET_ADD, 1);
                emit(c, Opcode::POP_TOP);
            }
            break;
        }
        case ExprKind::Attribute:
            // Without a value no store has evaluated the target, yet `f().x: int` must still call
            // f. The object is therefore evaluated and its result dropped.
            if (!a.value) DZ_CG_TRY(compile_discard(c, *target.attribute.value));
            break;
        case ExprKind::Subscript:
            if (!a.value) {
                DZ_CG_TRY(compile_discard(c, *target.subscript.value));
                DZ_CG_TRY(check_annotation_subscript(c, *target.subscript.slice));
            }
            break;
        default: break;
    }
    return {};
}

CompileStatus compile_assert(Compiler& c, const ast::Stmt& s) {
    const ast::StmtAssert& a = s.assert_;
    const ast::Expr& test = *a.test;
    // A non-empty tuple is truthy whatever it holds, which catches the slip `assert (x,
    // "message")`. The lookup below finds tuples that are present as constant values.
    bool always_true = test.kind == ExprKind::Tuple && !test.tuple.elts.empty();
    if (!always_true) {
        std::optional<CompileConstant> k = expr_constant_value(test);
        always_true = k && k->kind == CompileConstant::Kind::Tuple && !k->elements.empty();
    }
    // The warning comes before the optimization check, so it is also given when the assertion
    // produces no code.
    if (always_true)
        DZ_CG_TRY(emit_compile_warning(c, test.range(), "assertion is always true, perhaps remove parentheses?"));
    if (c.options.optimize >= 1) {
        // The dropped expressions may contain scopes of their own, such as a lambda or
        // comprehension. They are stepped over, not just ignored, so that later scopes still meet
        // their own symbol tables.
        DZ_CG_TRY(skip_nested_scopes(c, test));
        if (a.msg) DZ_CG_TRY(skip_nested_scopes(c, *a.msg));
        return {};
    }
    BlockId end = new_block(c);
    // A true test jumps straight to `end`. Falling through means failure and leads to the raise.
    DZ_CG_TRY(compile_jump_if(c, test, true, end));
    c.current_range = s.range();
    emit_arg(c, Opcode::LOAD_COMMON_CONSTANT, 0);
    if (a.msg) {
        DZ_CG_TRY(compile_expression(c, *a.msg));
        c.current_range = s.range();
        // The message lies directly above the callable, in the slot for a bound self or null. CALL
        // therefore counts zero further arguments and still passes the message.
        emit_arg(c, Opcode::CALL, 0);
    }
    c.current_range = test.range();
    emit_arg(c, Opcode::RAISE_VARARGS, 1);
    switch_to_block(c, end);
    return {};
}

// Imports the names one after another, so an earlier one is already bound when a later import
// runs.
CompileStatus compile_import(Compiler& c, const ast::Stmt& s) {
    for (const ast::Alias& alias : s.import.names) {
        c.current_range = s.range();
        std::string_view dotted = alias.name.id.view();
        // Level 0 makes the import absolute. With None as the from-list, IMPORT_NAME yields the
        // top-level package even for a dotted name.
        emit_load_const(c, int_const(0));
        emit_load_const(c, CompileConstant::none());
        emit_arg(c, Opcode::IMPORT_NAME, names_index(c, alias.name.id));
        size_t dot = dotted.find('.');
        if (!alias.asname) {
            // `import a.b.c` binds just `a`. For a name without a dot, `dot` is npos and substr
            // returns the whole name.
            DZ_CG_TRY(store_name(c, ast::Name(dotted.substr(0, dot))));
            continue;
        }
        // With `as`, the last submodule must be bound, so the path is walked down from the top
        // package. For `import a.b.c as d`, a is on the stack, IMPORT_FROM b pushes a.b, and the
        // swap and pop drop a. IMPORT_FROM c then pushes a.b.c and the loop ends with a.b still
        // below it.
        if (dot != std::string_view::npos) {
            std::string_view rest = dotted.substr(dot + 1);
            while (true) {
                size_t next = rest.find('.');
                emit_arg(c, Opcode::IMPORT_FROM, names_index(c, ast::Name(rest.substr(0, next))));
                if (next == std::string_view::npos) break;
                emit_arg(c, Opcode::SWAP, 2);
                emit(c, Opcode::POP_TOP);
                rest = rest.substr(next + 1);
            }
        }
        DZ_CG_TRY(store_name(c, alias.asname->id));
        // Removes the parent module that the last IMPORT_FROM left under the stored value. An
        // undotted import has no such leftover.
        if (dot != std::string_view::npos) emit(c, Opcode::POP_TOP);
    }
    return {};
}

CompileStatus compile_import_from(Compiler& c, const ast::Stmt& s) {
    // Future features took effect when the head of the module was scanned;
    // an import from __future__ anywhere else fails in the symbol-table pass.
    const ast::StmtImportFrom& f = s.import_from;
    // The from-list carries the names as the module knows them. An `as` name matters only at the
    // store further down.
    std::vector<CompileConstant> names;
    names.reserve(f.names.size());
    for (const ast::Alias& a : f.names) names.push_back(str_const(a.name.id.view()));
    emit_load_const(c, int_const(f.level));
    emit_load_const(c, CompileConstant::of_tuple(std::move(names)));
    emit_arg(c, Opcode::IMPORT_NAME, names_index(c, f.module ? f.module->id : ast::Name("")));
    // The star intrinsic takes the module and pushes a result, which is popped. Returning here
    // keeps `*` from reaching the loop as an attribute name.
    if (!f.names.empty() && f.names[0].name.id == std::string_view("*")) {
        emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_IMPORT_STAR);
        emit(c, Opcode::POP_TOP);
        set_no_location(c);
        return {};
    }
    for (const ast::Alias& a : f.names) {
        emit_arg(c, Opcode::IMPORT_FROM, names_index(c, a.name.id));
        DZ_CG_TRY(store_name(c, a.asname ? a.asname->id : a.name.id));
    }
    // IMPORT_FROM leaves the module on the stack so the next name can use it. One pop after the
    // loop clears it.
    emit(c, Opcode::POP_TOP);
    return {};
}

CompileStatus compile_expr_stmt(Compiler& c, const ast::Stmt& s) {
    const ast::Expr& v = *s.expr.value;
    // Only the outermost unit prints its expression values, so a call statement inside a function
    // body stays silent. This test precedes the literal one, so entering `5` interactively still
    // prints it.
    if (c.ctx.interactive && c.units.size() == 1) {
        DZ_CG_TRY(compile_expression(c, v));
        c.current_range = s.range();
        emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_PRINT);
        emit(c, Opcode::POP_TOP);
        set_no_location(c);
        return {};
    }
    // A lone literal has no effect, and the NOP merely keeps the statement's position in the code.
    if (is_literal(v)) {
        emit(c, Opcode::NOP);
        return {};
    }
    DZ_CG_TRY(compile_expression(c, v));
    emit(c, Opcode::POP_TOP);
    set_no_location(c);
    return {};
}

// `n` counts the operands on the stack: 0 re-raises the current exception, 1 raises the given one,
// and 2 adds the cause of `raise X from Y`.
CompileStatus compile_raise(Compiler& c, const ast::Stmt& s) {
    uint32_t n = 0;
    if (s.raise.exc) {
        DZ_CG_TRY(compile_expression(c, *s.raise.exc));
        ++n;
        if (s.raise.cause) {
            DZ_CG_TRY(compile_expression(c, *s.raise.cause));
            ++n;
        }
    }
    c.current_range = s.range();
    emit_arg(c, Opcode::RAISE_VARARGS, n);
    return {};
}

// Without type parameters the alias is built in place. With them it is built inside a scope of its
// own, compiled as a function that is called at once, and the result is stored by name in the
// enclosing scope.
CompileStatus compile_type_alias(Compiler& c, const ast::Stmt& s) {
    const ast::StmtTypeAlias& t = s.type_alias;
    if (t.name->kind != ExprKind::Name) return syntax_error(c, "type alias expect name");
    const ast::Name& name = t.name->name.id;
    if (!t.type_params) {
        emit_load_const(c, str_const(name.view()));
        // None stands where the type parameters would be, since the intrinsic takes a tuple of
        // three: name, parameters, value.
        emit_load_const(c, CompileConstant::none());
        DZ_CG_TRY(compile_type_alias_value(c, name, *t.value));
        c.current_range = s.range();
        emit_arg(c, Opcode::BUILD_TUPLE, 3);
        emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_TYPEALIAS);
        return store_name(c, name);
    }
    uint32_t index = 0;
    DZ_CG_TRY(push_child_symbol_table(c, index));
    ast::Name scope_name(fmt::format("<generic parameters of {}>", name.view()));
    DZ_CG_TRY(enter_scope(c, scope_name, ScopeKind::TypeParams, index, current_line(c)));
    CompileContext saved = c.ctx;
    c.ctx.in_async_scope = false;
    c.ctx.function_kind = 1;
    // DZ_CG_TRY returns from the enclosing function on error. Within this lambda it leaves just
    // the lambda, so the saved context is put back before the status is examined.
    CompileStatus st = [&]() -> CompileStatus {
        emit_load_const(c, str_const(name.view()));
        DZ_CG_TRY(compile_type_params(c, *t.type_params));
        DZ_CG_TRY(compile_type_alias_value(c, name, *t.value));
        c.current_range = s.range();
        emit_arg(c, Opcode::BUILD_TUPLE, 3);
        emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_TYPEALIAS);
        emit_return_value(c);
        return {};
    }();
    c.ctx = saved;
    DZ_CG_TRY(std::move(st));
    CodeRef code = exit_scope(c);
    DZ_CG_TRY(make_closure(c, code, 0));
    c.current_range = s.range();
    // The closure is on the stack, the null fills the self slot, and the call passes no arguments.
    // What it returns is the finished alias.
    emit(c, Opcode::PUSH_NULL);
    emit_arg(c, Opcode::CALL, 0);
    return store_name(c, name);
}

// Sets the range for the statement before dispatching. Handlers such as compile_import_from and
// the literal case of compile_expr_stmt emit without setting it themselves and depend on this.
CompileStatus compile_statement_body(Compiler& c, const ast::Stmt& s) {
    c.current_range = s.range();
    switch (s.kind) {
        case StmtKind::FunctionDef:
            DZ_CG_TRY(check_duplicate_params(c, s.function_def.parameters.get()));
            return compile_function_def(c, s.function_def, false);
        case StmtKind::ClassDef: return compile_class_def(c, s.class_def, false);
        case StmtKind::Return: return compile_return(c, s);
        case StmtKind::Delete:
            for (const ast::Expr& t : s.delete_.targets) DZ_CG_TRY(compile_delete_target(c, t));
            return {};
        case StmtKind::TypeAlias: return compile_type_alias(c, s);
        case StmtKind::Assign: {
            const ast::StmtAssign& a = s.assign;
            DZ_CG_TRY(compile_expression(c, *a.value));
            for (size_t i = 0; i < a.targets.size(); ++i) {
                // Each store consumes a value, so it is duplicated before every target but the
                // last. `a = b = v` emits one COPY, stores a, and then stores b from the original.
                if (i + 1 < a.targets.size()) {
                    c.current_range = s.range();
                    emit_arg(c, Opcode::COPY, 1);
                }
                DZ_CG_TRY(compile_store(c, a.targets[i]));
            }
            return {};
        }
        case StmtKind::AugAssign: return compile_aug_assign(c, s);
        case StmtKind::AnnAssign: return compile_ann_assign(c, s);
        case StmtKind::For: return compile_for(c, s.for_);
        case StmtKind::While: return compile_while(c, s.while_);
        case StmtKind::If: {
            // The status is held in `st` so that the conditional block is left on failure as well
            // as on success. The Match and Try cases do the same.
            enter_conditional_block(c);
            CompileStatus st = compile_if_chain(c, s.if_);
            leave_conditional_block(c);
            c.current_range = s.range();
            return st;
        }
        case StmtKind::With: return compile_with(c, s.with);
        case StmtKind::Match: {
            enter_conditional_block(c);
            CompileStatus st = compile_match(c, s.match);
            leave_conditional_block(c);
            return st;
        }
        case StmtKind::Raise: return compile_raise(c, s);
        case StmtKind::Try: {
            enter_conditional_block(c);
            // A finally clause is tested first, so `try/except/finally` goes to
            // compile_try_finally whether or not it uses `except*`.
            CompileStatus st = !s.try_.finalbody.empty() ? compile_try_finally(c, s.try_)
                               : s.try_.is_star         ? compile_try_star(c, s.try_)
                                                        : compile_try_except(c, s.try_);
            leave_conditional_block(c);
            return st;
        }
        case StmtKind::Assert: return compile_assert(c, s);
        case StmtKind::Import: return compile_import(c, s);
        case StmtKind::ImportFrom: return compile_import_from(c, s);
        case StmtKind::Global:
        case StmtKind::Nonlocal: return {};
        case StmtKind::Expr: return compile_expr_stmt(c, s);
        case StmtKind::Pass: emit(c, Opcode::NOP); return {};
        case StmtKind::Break: return compile_break_continue(c, s.range(), true);
        case StmtKind::Continue: return compile_break_continue(c, s.range(), false);
        case StmtKind::IpyEscapeCommand: return syntax_error(c, "invalid syntax");
    }
    return {};
}

}  // namespace

// Runs the dispatch under a depth guard, since statements nest within one another.
CompileStatus compile_statement(Compiler& c, const ast::Stmt& s) {
    DepthGuard guard(c);
    return guard.run([&] { return compile_statement_body(c, s); });
}

namespace {

// Elements of a tuple or list target go back through compile_delete_target, not directly here, so
// that every level of nesting passes its depth guard. `del (a, [b, c])` deletes a, b and c in that
// order.
CompileStatus delete_target(Compiler& c, const ast::Expr& target) {
    c.current_range = target.range();
    switch (target.kind) {
        case ExprKind::Name: return compile_name(c, target.name.id, NameUsage::Delete);
        case ExprKind::Attribute: {
            const ast::ExprAttribute& at = target.attribute;
            DZ_CG_TRY(compile_expression(c, *at.value));
            // Evaluating the object moved the range, so the deletion is given the position of the
            // attribute.
            c.current_range = attr_location(c, at);
            emit_arg(c, Opcode::DELETE_ATTR, attr_name_index(c, at.attr));
            return {};
        }
        case ExprKind::Subscript:
            return compile_subscript(c, *target.subscript.value, *target.subscript.slice, ast::ExprContext::Del);
        case ExprKind::Tuple:
            for (const ast::Expr& e : target.tuple.elts) DZ_CG_TRY(compile_delete_target(c, e));
            return {};
        case ExprKind::List:
            for (const ast::Expr& e : target.list.elts) DZ_CG_TRY(compile_delete_target(c, e));
            return {};
        case ExprKind::BinOp:
        case ExprKind::UnaryOp: return compile_error(c, CompileErrorKind::Delete, "expression");
        default: return compile_error(c, CompileErrorKind::Delete, expr_description(target));
    }
}

}  // namespace

CompileStatus compile_delete_target(Compiler& c, const ast::Expr& target) {
    DepthGuard guard(c);
    return guard.run([&] { return delete_target(c, target); });
}

CompileStatus compile_type_alias_value(Compiler& c, const ast::Name& name, const ast::Expr& value) {
    return compile_deferred_value(c, name, ScopeKind::TypeAlias, value, false);
}

}  // namespace dz::codegen
