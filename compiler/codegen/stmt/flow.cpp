// Loops, try and with: the statements that push frame blocks, and the
// unwinding of the frame-block stack that return, break and continue do.
#include "compiler/codegen/codegen.h"

namespace dz::codegen {

namespace {

// Emits at the location when there is one, else with no location.
struct LocatedEmitter {
    Compiler& c;
    // Held by reference, so once the caller resets the optional, later emits carry no location.
    const std::optional<ast::TextRange>& loc;
    // Runs before the emit and finish after it, because set_no_location marks the instruction
    // emitted last.
    void locate() {
        if (loc) c.current_range = *loc;
    }
    void finish() {
        if (!loc) set_no_location(c);
    }
    void op(Opcode o) {
        locate();
        emit(c, o);
        finish();
    }
    void arg(Opcode o, uint32_t a) {
        locate();
        emit_arg(c, o, a);
        finish();
    }
    void pseudo(PseudoOp o) {
        locate();
        emit_pseudo(c, o);
        finish();
    }
};

void emit_no_location(Compiler& c, Opcode op, uint32_t arg = 0) {
    emit_arg(c, op, arg);
    set_no_location(c);
}

void pseudo_no_location(Compiler& c, PseudoOp op) {
    emit_pseudo(c, op);
    set_no_location(c);
}

void jump_no_location(Compiler& c, PseudoOp op, BlockId target) {
    emit_jump(c, AnyInstruction(op), target);
    set_no_location(c);
}

// COPY 3, POP_EXCEPT, RERAISE 1: the cleanup of a handler that raised.
void emit_pop_except_and_reraise(Compiler& c) {
    // The stack holds the previous exception, the saved instruction offset and the new exception.
    // COPY 3 brings the previous one to the top for POP_EXCEPT to restore, and RERAISE 1 raises
    // the new one with the saved offset.
    emit_no_location(c, Opcode::COPY, 3);
    emit_no_location(c, Opcode::POP_EXCEPT);
    emit_no_location(c, Opcode::RERAISE, 1);
}

// The start of a handler: SETUP_CLEANUP to the cleanup and PUSH_EXC_INFO,
// both with no location.
void begin_handler(Compiler& c, BlockId handler, BlockId cleanup) {
    switch_to_block(c, handler);
    // Comes before PUSH_EXC_INFO so that an exception raised in the handler reaches the cleanup,
    // which restores the previous exception state.
    emit_jump(c, AnyInstruction(PseudoOp::SETUP_CLEANUP), cleanup);
    set_no_location(c);
    emit_no_location(c, Opcode::PUSH_EXC_INFO);
}

// The body of a try with handlers, protected by SETUP_FINALLY to `except`.
CompileStatus compile_protected_body(Compiler& c, const ast::StmtTry& s, BlockId body, BlockId except) {
    c.current_range = s.range;
    emit_jump(c, AnyInstruction(PseudoOp::SETUP_FINALLY), except);
    switch_to_block(c, body);
    // While this frame block is on the stack, a return, break or continue in the body emits its
    // own POP_BLOCK through unwind_fblock. The POP_BLOCK below serves the path that runs off the
    // end.
    DZ_CG_TRY(push_fblock(c, FBlockKind::TryExcept, body, kNoBlock));
    DZ_CG_TRY(compile_statements(c, s.body));
    pop_fblock(c, FBlockKind::TryExcept);
    pseudo_no_location(c, PseudoOp::POP_BLOCK);
    return {};
}

// Kind 2 is accepted everywhere. Kind 0 needs the top-level await option and must not be in a
// class body; kind 1 is refused.
bool async_allowed(const Compiler& c) {
    return c.ctx.function_kind == 2 || (c.ctx.function_kind == 0 && c.options.top_level_await && !c.ctx.in_class);
}

// Awaits the exit call's result on top of the stack. Argument 2 tells GET_AWAITABLE that the value
// came from `__aexit__`, which matters for its error message; None is the first value sent.
void await_exit(Compiler& c) {
    emit_arg(c, Opcode::GET_AWAITABLE, 2);
    emit_load_const(c, CompileConstant::none());
    compile_yield_from_loop(c, true);
}

}  // namespace

// Expects the exit method and its self slot on top of the stack. The call replaces them with its
// result, which the callers await if async and then pop.
void emit_with_exit_call(Compiler& c) {
    for (int i = 0; i < 3; ++i) emit_load_const(c, CompileConstant::none());
    emit_arg(c, Opcode::CALL, 3);
}

// Emits `name = None; del name`. The store comes first so that the delete succeeds even when the
// handler body has already deleted the name. Each step is followed by its own set_no_location
// because that call marks a single instruction.
CompileStatus emit_handler_name_cleanup(Compiler& c, const ast::Name& name) {
    emit_load_const(c, CompileConstant::none());
    set_no_location(c);
    DZ_CG_TRY(store_name(c, name));
    set_no_location(c);
    DZ_CG_TRY(compile_name(c, name, NameUsage::Delete));
    set_no_location(c);
    return {};
}

// ---- Loops ------------------------------------------------------------------------

CompileStatus compile_for(Compiler& c, const ast::StmtFor& s) {
    enter_conditional_block(c);
    // A destructor does the leaving so that early error returns also balance the enter call above.
    struct Leave {
        Compiler& c;
        ~Leave() { leave_conditional_block(c); }
    } leave{c};
    const ast::TextRange iter_range = s.iter->range();
    if (s.is_async) {
        if (!async_allowed(c)) return compile_error(c, CompileErrorKind::InvalidAsyncFor);
        BlockId start = new_block(c);
        BlockId send = new_block(c);
        BlockId cleanup = new_block(c);
        BlockId end = new_block(c);
        DZ_CG_TRY(compile_expression(c, *s.iter));
        c.current_range = iter_range;
        emit(c, Opcode::GET_AITER);
        switch_to_block(c, start);
        c.current_range = s.range;
        DZ_CG_TRY(push_fblock(c, FBlockKind::ForLoop, start, end));
        // Protects only the fetching of the next item. POP_BLOCK comes before the target is
        // stored, so a StopAsyncIteration raised by the loop body is not taken for the end of the
        // iteration.
        emit_jump(c, AnyInstruction(PseudoOp::SETUP_FINALLY), cleanup);
        emit(c, Opcode::GET_ANEXT);
        emit_load_const(c, CompileConstant::none());
        switch_to_block(c, send);
        compile_yield_from_loop(c, true);
        c.current_range = s.range;
        emit_pseudo(c, PseudoOp::POP_BLOCK);
        emit(c, Opcode::NOT_TAKEN);
        DZ_CG_TRY(compile_store(c, *s.target));
        DZ_CG_TRY(compile_statements(c, s.body));
        jump_no_location(c, PseudoOp::JUMP, start);
        // Popped before the else body is compiled, so a break or continue written there applies to
        // an enclosing loop.
        pop_fblock(c, FBlockKind::ForLoop);
        switch_to_block(c, cleanup);
        c.current_range = iter_range;
        // Ends the loop on StopAsyncIteration and raises other exceptions again. A break jumps to
        // `end` instead and so skips the else body.
        emit_jump(c, Opcode::END_ASYNC_FOR, send);
        DZ_CG_TRY(compile_statements(c, s.orelse));
        switch_to_block(c, end);
        c.current_range = iter_range;
        return {};
    }
    BlockId start = new_block(c);
    BlockId cleanup = new_block(c);
    BlockId end = new_block(c);
    uint32_t body_label = reserve_label(c);
    // continue jumps to `start`, which fetches the next item, and break jumps to `end`.
    DZ_CG_TRY(push_fblock(c, FBlockKind::ForLoop, start, end));
    DZ_CG_TRY(compile_expression(c, *s.iter));
    c.current_range = iter_range;
    emit(c, Opcode::GET_ITER);
    switch_to_block(c, start);
    // Exhaustion leads to `cleanup`, which drops the iterator and runs the else body. A break does
    // not pass through there, so unwind_fblock pops the iterator for it.
    emit_jump(c, Opcode::FOR_ITER, cleanup);
    c.current_range = s.target->range();
    // Gives the entry into the body an instruction of its own at the target's location.
    emit(c, Opcode::NOP);
    use_reserved_label(c, body_label);
    DZ_CG_TRY(compile_store(c, *s.target));
    DZ_CG_TRY(compile_statements(c, s.body));
    jump_no_location(c, PseudoOp::JUMP, start);
    switch_to_block(c, cleanup);
    emit_no_location(c, Opcode::END_FOR);
    emit_no_location(c, Opcode::POP_ITER);
    pop_fblock(c, FBlockKind::ForLoop);
    DZ_CG_TRY(compile_statements(c, s.orelse));
    switch_to_block(c, end);
    c.current_range = iter_range;
    return {};
}

CompileStatus compile_while(Compiler& c, const ast::StmtWhile& s) {
    enter_conditional_block(c);
    struct Leave {
        Compiler& c;
        ~Leave() { leave_conditional_block(c); }
    } leave{c};
    // continue returns to `loop` and tests again; a false test goes to `orelse`; break goes to
    // `end` past the else body.
    BlockId loop = new_block(c);
    BlockId end = new_block(c);
    BlockId orelse = new_block(c);
    switch_to_block(c, loop);
    DZ_CG_TRY(push_fblock(c, FBlockKind::WhileLoop, loop, end));
    DZ_CG_TRY(compile_jump_if(c, *s.test, false, orelse));
    DZ_CG_TRY(compile_statements(c, s.body));
    jump_no_location(c, PseudoOp::JUMP, loop);
    // The loop's frame block must be gone before the else body, where break and continue belong to
    // an enclosing loop.
    pop_fblock(c, FBlockKind::WhileLoop);
    switch_to_block(c, orelse);
    DZ_CG_TRY(compile_statements(c, s.orelse));
    switch_to_block(c, end);
    return {};
}

CompileStatus compile_break_continue(Compiler& c, ast::TextRange stmt_range, bool is_break) {
    c.current_range = stmt_range;
    // Keeps an instruction on the statement's line. Unwinding through a finally or with clears the
    // location, and the final jump then carries none.
    emit(c, Opcode::NOP);
    UnwindResult unwound;
    // Leaves every block inside the nearest loop but not the loop itself. continue stops at that
    // point, because a for loop still needs its iterator on the stack.
    DZ_CG_TRY(unwind_fblock_stack(c, false, true, stmt_range, unwound));
    if (!unwound.loop) {
        c.current_range = stmt_range;
        return compile_error(c, is_break ? CompileErrorKind::InvalidBreak : CompileErrorKind::InvalidContinue);
    }
    std::optional<ast::TextRange> loc = unwound.location;
    BlockId target = unwound.loop->block;
    // break also leaves the loop: for a `for` loop this pops the iterator, for a `while` loop it
    // emits nothing. In `for x in y: try: break finally: f()` the code is POP_BLOCK, the call of
    // f, POP_TOP, then the jump to the loop's exit.
    if (is_break) {
        DZ_CG_TRY(unwind_fblock(c, *unwound.loop, false, loc));
        target = unwound.loop->exit;
    }
    if (loc) c.current_range = *loc;
    emit_jump_to_label(c, target);
    if (!loc) set_no_location(c);
    return {};
}

// ---- Unwinding ----------------------------------------------------------------------

CompileStatus unwind_fblock(Compiler& c, const FBlock& fb, bool preserve_tos,
                            std::optional<ast::TextRange>& location) {
    // Emits the code that leaves one frame block. With preserve_tos a return value lies on top of
    // the stack and must survive, so what is popped is first swapped above it. `location` is also
    // an output: it is cleared after a finally body or a with exit, so later cleanup is not shown
    // on the jumping statement's line.
    LocatedEmitter at{c, location};
    switch (fb.kind) {
        // These kinds need no code here. In a try with handlers, for example, the HandlerCleanup
        // block above ExceptionHandler has already restored the exception state.
        case FBlockKind::WhileLoop:
        case FBlockKind::ExceptionHandler:
        case FBlockKind::ExceptionGroupHandler:
        case FBlockKind::AsyncComprehensionGenerator:
        case FBlockKind::StopIteration: return {};
        case FBlockKind::ForLoop:
        case FBlockKind::PopValue:
            // With the iterator below the return value, SWAP 2 turns iterator, value into value,
            // iterator, and POP_TOP removes the iterator.
            if (preserve_tos) at.arg(Opcode::SWAP, 2);
            at.op(Opcode::POP_TOP);
            return {};
        case FBlockKind::TryExcept: at.pseudo(PseudoOp::POP_BLOCK); return {};
        case FBlockKind::FinallyTry: {
            at.pseudo(PseudoOp::POP_BLOCK);
            // Stands for the pending return value while the finally body is compiled. A return or
            // break inside that body then pops the value instead of leaving it on the stack.
            if (preserve_tos) DZ_CG_TRY(push_fblock(c, FBlockKind::PopValue, kNoBlock, kNoBlock));
            // The finally body is compiled once for each jump that leaves the try and again by
            // compile_try_finally. The cursors are put back so that every copy finds the same
            // nested scopes.
            SymtableCursor saved = save_symtable_cursor(c);
            const ast::ThinNodeList<ast::Stmt>& body = *fb.finally_body;
            if (!body.empty()) {
                // Scopes between here and the finally body belong to code
                // this path skips.
                RangeSaver keep(c);
                c.current_range = body[0].range();
                uint32_t first = current_line(c);
                SymbolTable& t = current_table(c);
                while (t.child_cursor < t.children.size() && t.children[t.child_cursor]->line < first)
                    ++t.child_cursor;
                while (t.inlined_comprehension_cursor < t.inlined_comprehensions.size() &&
                       t.inlined_comprehensions[t.inlined_comprehension_cursor]->line < first)
                    ++t.inlined_comprehension_cursor;
            }
            CompileStatus st = compile_statements(c, body);
            // Runs before the status is checked, so a failed body restores the cursors too.
            restore_symtable_cursor(c, saved);
            DZ_CG_TRY(std::move(st));
            if (preserve_tos) pop_fblock(c, FBlockKind::PopValue);
            location.reset();
            return {};
        }
        case FBlockKind::FinallyEnd:
            // The stack is previous exception, current exception, value. Swap and pop remove the
            // current exception, and the second swap puts the previous one on top, where
            // POP_EXCEPT takes it.
            if (preserve_tos) {
                at.arg(Opcode::SWAP, 2);
                at.op(Opcode::POP_TOP);
                at.arg(Opcode::SWAP, 2);
            } else {
                at.op(Opcode::POP_TOP);
            }
            at.pseudo(PseudoOp::POP_BLOCK);
            at.op(Opcode::POP_EXCEPT);
            return {};
        case FBlockKind::With:
        case FBlockKind::AsyncWith: {
            c.current_range = fb.range;
            // Comes before the exit call, so an exception raised by that call does not enter this
            // with statement's own handler.
            emit_pseudo(c, PseudoOp::POP_BLOCK);
            if (preserve_tos) {
                // Turns exit, self, value into value, self, exit and then value, exit, self, the
                // order the call needs.
                emit_arg(c, Opcode::SWAP, 3);
                emit_arg(c, Opcode::SWAP, 2);
            }
            emit_with_exit_call(c);
            if (fb.kind == FBlockKind::AsyncWith) await_exit(c);
            c.current_range = fb.range;
            emit(c, Opcode::POP_TOP);
            location.reset();
            return {};
        }
        case FBlockKind::HandlerCleanup:
            // A named handler has two protected regions open, the one that clears its name and the
            // one from begin_handler; an unnamed handler has the second alone. Hence the extra
            // POP_BLOCK.
            if (fb.handler_name) at.pseudo(PseudoOp::POP_BLOCK);
            if (preserve_tos) at.arg(Opcode::SWAP, 2);
            at.pseudo(PseudoOp::POP_BLOCK);
            at.op(Opcode::POP_EXCEPT);
            if (fb.handler_name) {
                // Location handling is repeated around each step because finish marks a single
                // instruction.
                at.locate();
                emit_load_const(c, CompileConstant::none());
                at.finish();
                at.locate();
                DZ_CG_TRY(store_name(c, *fb.handler_name));
                at.finish();
                at.locate();
                DZ_CG_TRY(compile_name(c, *fb.handler_name, NameUsage::Delete));
                at.finish();
            }
            return {};
    }
    return {};
}

CompileStatus unwind_fblock_stack(Compiler& c, bool preserve_tos, bool stop_at_loop,
                                  std::optional<ast::TextRange> location, UnwindResult& out) {
    CompileUnit& u = current_unit(c);
    // Nothing is left to unwind. out.loop stays unset, which compile_break_continue reports as a
    // break or continue outside a loop.
    if (u.fblocks.empty()) {
        out.location = location;
        return {};
    }
    const FBlock& top = u.fblocks.back();
    // Refuses to leave an except* handler. A loop written inside the handler lies above this block
    // on the stack, so its own break and continue stop there first and remain allowed.
    if (top.kind == FBlockKind::ExceptionGroupHandler)
        return compile_error_at(c, CompileErrorKind::BreakContinueReturnInExceptStar,
                                location ? *location : c.current_range);
    if (stop_at_loop && (top.kind == FBlockKind::WhileLoop || top.kind == FBlockKind::ForLoop)) {
        out.loop = top;
        out.location = location;
        return {};
    }
    // Taken off the stack while its exit code is compiled. Otherwise a return inside an inlined
    // finally body would unwind the same finally again without end.
    FBlock copy = std::move(u.fblocks.back());
    u.fblocks.pop_back();
    CompileStatus st = unwind_fblock(c, copy, preserve_tos, location);
    // Continues with the next outer block, handing on `location` as the inner block left it.
    if (st.ok()) st = unwind_fblock_stack(c, preserve_tos, stop_at_loop, location, out);
    // Put back even on failure. The jump leaves at run time, but the statements after it in the
    // source are still compiled inside these blocks. A break under for, finally, with unwinds the
    // with and then the finally, and all three are on the stack again afterwards.
    current_unit(c).fblocks.push_back(std::move(copy));
    return st;
}

// ---- try --------------------------------------------------------------------------

CompileStatus compile_try_finally(Compiler& c, const ast::StmtTry& s) {
    // The finally body is emitted twice: after the normal end of the try, followed by a jump to
    // `exit`, and in `finally_except`, where the exception is raised again afterwards.
    BlockId body = new_block(c);
    BlockId finally_except = new_block(c);
    BlockId exit = new_block(c);
    BlockId cleanup = new_block(c);
    c.current_range = s.range;
    emit_jump(c, AnyInstruction(PseudoOp::SETUP_FINALLY), finally_except);
    switch_to_block(c, body);
    // Carries a pointer to the finally body, which unwind_fblock compiles in place for each
    // return, break or continue that leaves the try.
    DZ_CG_TRY(push_fblock(c, FBlockKind::FinallyTry, body, finally_except, &s.finalbody));
    if (!s.handlers.empty())
        DZ_CG_TRY(s.is_star ? compile_try_star(c, s) : compile_try_except(c, s));
    else
        DZ_CG_TRY(compile_statements(c, s.body));
    // Ends the protection before the first copy, so an exception raised by the finally body does
    // not run it again.
    pseudo_no_location(c, PseudoOp::POP_BLOCK);
    pop_fblock(c, FBlockKind::FinallyTry);

    SymtableCursor cursor = save_symtable_cursor(c);
    DZ_CG_TRY(compile_statements(c, s.finalbody));
    jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, exit);
    // Rewinds to the scopes of the finally body for the second copy, which leaves the cursors past
    // them.
    restore_symtable_cursor(c, cursor);

    begin_handler(c, finally_except, cleanup);
    DZ_CG_TRY(push_fblock(c, FBlockKind::FinallyEnd, finally_except, kNoBlock));
    CompileStatus st = compile_statements(c, s.finalbody);
    // Popped before the status is checked, so the frame-block stack is balanced on failure as
    // well.
    pop_fblock(c, FBlockKind::FinallyEnd);
    DZ_CG_TRY(std::move(st));
    // Reached when the finally body ends normally; the exception that led here goes on.
    emit_no_location(c, Opcode::RERAISE, 0);

    switch_to_block(c, cleanup);
    emit_pop_except_and_reraise(c);
    switch_to_block(c, exit);
    return {};
}

CompileStatus compile_try_except(Compiler& c, const ast::StmtTry& s) {
    BlockId body = new_block(c);
    BlockId except = new_block(c);
    BlockId end = new_block(c);
    BlockId cleanup = new_block(c);
    DZ_CG_TRY(compile_protected_body(c, s, body, except));

    // The else body comes first in the code but after the handlers in the
    // source: step the symbol-table cursors over the handlers' scopes.
    SymtableCursor before_handlers = save_symtable_cursor(c);
    for (const ast::ExceptHandler& h : s.handlers) {
        c.current_range = h.range;
        if (h.type_) DZ_CG_TRY(skip_nested_scopes(c, *h.type_));
        for (const ast::Stmt& st : h.body) DZ_CG_TRY(skip_nested_scopes(c, st));
    }
    // Lies after the protected body's POP_BLOCK, so exceptions raised by the else body do not
    // reach the handlers. If the try body uses child 0, a handler child 1 and the else child 2,
    // the skip above moves the cursor from 1 to 2, after_else becomes 3, and the handlers start
    // again at 1.
    DZ_CG_TRY(compile_statements(c, s.orelse));
    SymtableCursor after_else = save_symtable_cursor(c);
    restore_symtable_cursor(c, before_handlers);
    jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, end);

    begin_handler(c, except, cleanup);
    DZ_CG_TRY(push_fblock(c, FBlockKind::ExceptionHandler, kNoBlock, kNoBlock));
    for (size_t i = 0; i < s.handlers.size(); ++i) {
        const ast::ExceptHandler& h = s.handlers[i];
        c.current_range = h.range;
        // A bare handler matches everything, so one with another handler after it is refused.
        if (!h.type_ && i + 1 < s.handlers.size()) return syntax_error(c, "default 'except:' must be last");
        BlockId next = new_block(c);
        if (h.type_) {
            DZ_CG_TRY(compile_expression(c, *h.type_));
            c.current_range = h.range;
            emit(c, Opcode::CHECK_EXC_MATCH);
            // CHECK_EXC_MATCH leaves the exception on the stack under its result, so `next` can
            // test it against the following handler.
            emit_jump(c, Opcode::POP_JUMP_IF_FALSE, next);
        }
        if (!h.name) {
            // No name is bound, so the exception value is dropped; a named handler consumes it
            // with the store instead.
            emit(c, Opcode::POP_TOP);
            switch_to_block(c, new_block(c));
            DZ_CG_TRY(push_fblock(c, FBlockKind::HandlerCleanup, kNoBlock, kNoBlock));
            DZ_CG_TRY(compile_statements(c, h.body));
            pop_fblock(c, FBlockKind::HandlerCleanup);
            pseudo_no_location(c, PseudoOp::POP_BLOCK);
            emit_no_location(c, Opcode::POP_EXCEPT);
            jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, end);
        } else {
            const ast::Name& name = h.name->id;
            BlockId cleanup_end = new_block(c);
            BlockId cleanup_body = new_block(c);
            DZ_CG_TRY(store_name(c, name));
            // A second protected region, so that the name is also cleared when the handler body
            // raises.
            emit_jump(c, AnyInstruction(PseudoOp::SETUP_CLEANUP), cleanup_end);
            switch_to_block(c, cleanup_body);
            DZ_CG_TRY(push_fblock(c, FBlockKind::HandlerCleanup, cleanup_body, kNoBlock, nullptr, name));
            DZ_CG_TRY(compile_statements(c, h.body));
            pop_fblock(c, FBlockKind::HandlerCleanup);
            // The first POP_BLOCK closes the region guarding the name, the second the one opened
            // by begin_handler.
            pseudo_no_location(c, PseudoOp::POP_BLOCK);
            pseudo_no_location(c, PseudoOp::POP_BLOCK);
            emit_no_location(c, Opcode::POP_EXCEPT);
            DZ_CG_TRY(emit_handler_name_cleanup(c, name));
            jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, end);
            // The body raised: the name is cleared as on the normal path, then the exception
            // continues to `cleanup`. Clearing it breaks the reference cycle between exception,
            // traceback and frame.
            switch_to_block(c, cleanup_end);
            DZ_CG_TRY(emit_handler_name_cleanup(c, name));
            emit_no_location(c, Opcode::RERAISE, 1);
        }
        switch_to_block(c, next);
    }
    // Resumes behind the else body's scopes, which were used before those of the handlers.
    restore_symtable_cursor(c, after_else);
    pop_fblock(c, FBlockKind::ExceptionHandler);
    // Reached when no handler matched: the original exception continues.
    emit_no_location(c, Opcode::RERAISE, 0);
    switch_to_block(c, cleanup);
    emit_pop_except_and_reraise(c);
    switch_to_block(c, end);
    return {};
}

CompileStatus compile_try_star(Compiler& c, const ast::StmtTry& s) {
    BlockId body = new_block(c);
    BlockId except = new_block(c);
    BlockId orelse = new_block(c);
    BlockId end = new_block(c);
    BlockId cleanup = new_block(c);
    BlockId reraise_star = new_block(c);
    DZ_CG_TRY(compile_protected_body(c, s, body, except));
    // The else body is emitted after the handlers, as in the source, so the symbol-table cursors
    // need no stepping here, unlike in compile_try_except.
    jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, orelse);

    begin_handler(c, except, cleanup);
    // While this block is on the stack, unwind_fblock_stack rejects a return, break or continue
    // that would leave a handler.
    DZ_CG_TRY(push_fblock(c, FBlockKind::ExceptionGroupHandler, kNoBlock, kNoBlock));
    for (size_t i = 0; i < s.handlers.size(); ++i) {
        const ast::ExceptHandler& h = s.handlers[i];
        c.current_range = h.range;
        BlockId next = new_block(c);
        BlockId failed = new_block(c);
        BlockId no_match = new_block(c);
        // Source text cannot write a bare except* clause; a program-built
        // tree that does is refused with the parser's wording.
        if (!h.type_)
            return compile_error_at(c, CompileErrorKind::SyntaxError, h.range, "expected one or more exception types");
        // Done once, before the first handler. The stack becomes previous exception, original,
        // list, exception to match; the list gathers what the handlers raise and what stays
        // unmatched.
        if (i == 0) {
            emit_arg(c, Opcode::BUILD_LIST, 0);
            emit_arg(c, Opcode::COPY, 2);
        }
        if (h.type_) {
            DZ_CG_TRY(compile_expression(c, *h.type_));
            c.current_range = h.range;
            // Replaces the exception and the type with the unmatched rest and the matched part,
            // which is None if nothing matched. The copy is consumed by the None test.
            emit(c, Opcode::CHECK_EG_MATCH);
            emit_arg(c, Opcode::COPY, 1);
            emit_jump(c, Opcode::POP_JUMP_IF_NONE, no_match);
        }
        BlockId cleanup_end = new_block(c);
        BlockId cleanup_body = new_block(c);
        std::optional<ast::Name> name;
        if (h.name) name = h.name->id;
        if (name)
            DZ_CG_TRY(store_name(c, *name));
        else
            emit(c, Opcode::POP_TOP);
        emit_jump(c, AnyInstruction(PseudoOp::SETUP_CLEANUP), cleanup_end);
        switch_to_block(c, cleanup_body);
        DZ_CG_TRY(push_fblock(c, FBlockKind::HandlerCleanup, cleanup_body, kNoBlock, nullptr, name));
        DZ_CG_TRY(compile_statements(c, h.body));
        pop_fblock(c, FBlockKind::HandlerCleanup);
        pseudo_no_location(c, PseudoOp::POP_BLOCK);
        if (name) DZ_CG_TRY(emit_handler_name_cleanup(c, *name));
        jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, next);

        // The handler raised. Above the list lie the rest, the saved offset and the new exception;
        // LIST_APPEND 3 stores the exception in the list and POP_TOP drops the offset. The
        // remaining handlers still run.
        switch_to_block(c, cleanup_end);
        if (name) DZ_CG_TRY(emit_handler_name_cleanup(c, *name));
        emit_no_location(c, Opcode::LIST_APPEND, 3);
        emit_no_location(c, Opcode::POP_TOP);
        jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, failed);

        switch_to_block(c, next);
        emit_no_location(c, Opcode::NOP);
        jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, failed);

        switch_to_block(c, no_match);
        c.current_range = h.range;
        // Drops the None match, so this path has the same stack as the two others that meet in
        // `failed`: the list with the rest above it.
        emit(c, Opcode::POP_TOP);

        switch_to_block(c, failed);
        // A further handler matches against the rest. After the last one the rest itself, possibly
        // None, joins the list.
        if (i + 1 == s.handlers.size()) {
            emit_no_location(c, Opcode::LIST_APPEND, 1);
            jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, reraise_star);
        }
    }
    pop_fblock(c, FBlockKind::ExceptionGroupHandler);
    BlockId reraise = new_block(c);
    switch_to_block(c, reraise_star);
    // Combines the original exception and the list into the exception to raise, or None when
    // everything was handled.
    emit_no_location(c, Opcode::CALL_INTRINSIC_2, INTRINSIC_PREP_RERAISE_STAR);
    emit_no_location(c, Opcode::COPY, 1);
    emit_jump(c, Opcode::POP_JUMP_IF_NOT_NONE, reraise);
    set_no_location(c);
    emit_no_location(c, Opcode::POP_TOP);
    pseudo_no_location(c, PseudoOp::POP_BLOCK);
    emit_no_location(c, Opcode::POP_EXCEPT);
    jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, end);

    switch_to_block(c, reraise);
    // The stack is previous exception, new exception. SWAP 2 lets POP_EXCEPT restore the previous
    // one before the new one is raised.
    pseudo_no_location(c, PseudoOp::POP_BLOCK);
    emit_no_location(c, Opcode::SWAP, 2);
    emit_no_location(c, Opcode::POP_EXCEPT);
    emit_no_location(c, Opcode::RERAISE, 0);

    switch_to_block(c, cleanup);
    emit_pop_except_and_reraise(c);
    switch_to_block(c, orelse);
    DZ_CG_TRY(compile_statements(c, s.orelse));
    switch_to_block(c, end);
    return {};
}

// ---- with -------------------------------------------------------------------------

CompileStatus compile_with(Compiler& c, const ast::StmtWith& s, size_t item) {
    // Items count from 1, and 0 is the entry call that does the checks and the conditional-block
    // pairing once. `with a, b:` runs through items 0, 1 and 2, the body being compiled in the
    // last.
    if (item == 0) {
        enter_conditional_block(c);
        CompileStatus st = [&]() -> CompileStatus {
            if (s.items.empty()) return compile_error(c, CompileErrorKind::EmptyWithItems);
            if (s.is_async && !async_allowed(c)) return compile_error(c, CompileErrorKind::InvalidAsyncWith);
            return compile_with(c, s, 1);
        }();
        leave_conditional_block(c);
        return st;
    }
    const ast::WithItem& wi = s.items[item - 1];
    const ast::TextRange loc = wi.context_expr.range();
    BlockId block = new_block(c);
    BlockId final = new_block(c);
    BlockId exit = new_block(c);
    BlockId cleanup = new_block(c);
    DZ_CG_TRY(compile_expression(c, wi.context_expr));
    c.current_range = loc;
    // The manager is needed twice, for its exit and its enter method. Exit is looked up first, so
    // a manager without it fails before enter has run. The two swaps lift the manager above the
    // exit method and its self slot, giving exit, self, manager.
    emit_arg(c, Opcode::COPY, 1);
    if (s.is_async) {
        emit_arg(c, Opcode::LOAD_SPECIAL, 3);
        emit_arg(c, Opcode::SWAP, 2);
        emit_arg(c, Opcode::SWAP, 3);
        emit_arg(c, Opcode::LOAD_SPECIAL, 2);
        emit_arg(c, Opcode::CALL, 0);
        emit_arg(c, Opcode::GET_AWAITABLE, 1);
        emit_load_const(c, CompileConstant::none());
        compile_yield_from_loop(c, true);
        c.current_range = loc;
    } else {
        emit_arg(c, Opcode::LOAD_SPECIAL, 1);
        emit_arg(c, Opcode::SWAP, 2);
        emit_arg(c, Opcode::SWAP, 3);
        emit_arg(c, Opcode::LOAD_SPECIAL, 0);
        emit_arg(c, Opcode::CALL, 0);
    }
    const FBlockKind kind = s.is_async ? FBlockKind::AsyncWith : FBlockKind::With;
    // Follows the enter call, so an exception raised by enter does not lead to a call of exit.
    emit_jump(c, AnyInstruction(PseudoOp::SETUP_WITH), final);
    switch_to_block(c, block);
    DZ_CG_TRY(push_fblock(c, kind, block, final));
    if (wi.optional_vars) {
        DZ_CG_TRY(compile_store(c, *wi.optional_vars));
    } else {
        emit(c, Opcode::POP_TOP);
    }
    if (item == s.items.size()) {
        if (s.body.empty()) return compile_error(c, CompileErrorKind::EmptyWithBody);
        DZ_CG_TRY(compile_statements(c, s.body));
    } else {
        c.current_range = s.items[item].range;
        // Later items are compiled inside this item's protected region, so they exit first and
        // their exceptions reach this item's exit method.
        DZ_CG_TRY(compile_with(c, s, item + 1));
    }
    if (s.is_async) {
        pop_fblock(c, kind);
        c.current_range = loc;
        emit_pseudo(c, PseudoOp::POP_BLOCK);
    } else {
        pseudo_no_location(c, PseudoOp::POP_BLOCK);
        c.current_range = loc;
        pop_fblock(c, kind);
    }
    // The normal exit: its result is popped unused, since there is no exception to suppress.
    emit_with_exit_call(c);
    if (s.is_async) {
        await_exit(c);
        c.current_range = loc;
    }
    emit(c, Opcode::POP_TOP);
    emit_jump(c, AnyInstruction(PseudoOp::JUMP), exit);

    switch_to_block(c, final);
    // Entered with exit, self, saved offset and exception on the stack. PUSH_EXC_INFO slips the
    // previous exception under the current one, and WITH_EXCEPT_START calls exit with the
    // exception's details.
    emit_jump(c, AnyInstruction(PseudoOp::SETUP_CLEANUP), cleanup);
    emit(c, Opcode::PUSH_EXC_INFO);
    emit(c, Opcode::WITH_EXCEPT_START);
    if (s.is_async) await_exit(c);
    BlockId suppress = new_block(c);
    emit_no_location(c, Opcode::TO_BOOL);
    emit_jump(c, Opcode::POP_JUMP_IF_TRUE, suppress);
    set_no_location(c);
    // A false result lets the exception go on. The argument is 2 because the previous exception
    // lies between the saved offset and the current exception.
    emit_no_location(c, Opcode::RERAISE, 2);
    switch_to_block(c, suppress);
    // A true result suppresses the exception. After it is popped, POP_EXCEPT takes the previous
    // one, and the last three pops remove the saved offset, the self slot and the exit method.
    emit_no_location(c, Opcode::POP_TOP);
    pseudo_no_location(c, PseudoOp::POP_BLOCK);
    emit_no_location(c, Opcode::POP_EXCEPT);
    emit_no_location(c, Opcode::POP_TOP);
    emit_no_location(c, Opcode::POP_TOP);
    emit_no_location(c, Opcode::POP_TOP);
    BlockId after = new_block(c);
    jump_no_location(c, PseudoOp::JUMP_NO_INTERRUPT, after);
    switch_to_block(c, cleanup);
    emit_pop_except_and_reraise(c);
    switch_to_block(c, after);
    switch_to_block(c, exit);
    return {};
}

}  // namespace dz::codegen
