// List, set and dict comprehensions and generator expressions.
//
// A generator expression is a nested function unit called with its first
// iterator. A list, set or dict comprehension is normally inlined: its loop
// runs in the current frame, the names it binds are saved on the stack and
// restored afterwards, and its symbols stand in for the enclosing scope's
// while it is compiled. Clauses become nested loops kept on an explicit
// stack, so many clauses never deepen the native stack.
#include <fmt/format.h>

#include "compiler/codegen/codegen.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

using namespace ast;

namespace {

// Generator is the odd one out: it builds no container, so result_build_opcode rejects it, and it
// always becomes a nested unit.
enum class CompKind : uint8_t { Generator, List, Set, Dict };

// Borrowed view of one comprehension node; the pointers refer into the syntax tree, which must
// outlive it. Dict sets key and value and leaves elt null, the other kinds set elt alone.
struct CompNode {
    CompKind kind;
    const std::vector<Comprehension>* generators;
    const Expr* elt;    // list, set, generator
    const Expr* key;    // dict
    const Expr* value;  // dict
    TextRange range;
};

// What compile_clauses must remember about a clause until it closes the loops. Control returns to
// start for the next item, and a failed condition lands on if_cleanup, just before that jump back.
// anchor is the loop's exit, which for an async clause is its exception handler; send is set for
// async clauses only. When real_loop is false, only if_cleanup is used.
struct LoopRecord {
    bool real_loop = true;
    bool is_async = false;
    BlockId start = kNoBlock, if_cleanup = kNoBlock, anchor = kNoBlock, send = kNoBlock;
    TextRange jump_range;
};

// The leading dot keeps this name from clashing with a variable, since no Python identifier can
// contain one.
const ast::Name& dot_zero() {
    static const ast::Name name(".0");
    return name;
}

TextRange span(TextRange a, TextRange b) { return TextRange{a.start, b.end}; }

// Moves the child cursor past the next child table (annotation tables, which
// are entered on their own, do not count), as entering it would.
void advance_past_child(SymbolTable& t) {
    while (t.child_cursor < t.children.size() && t.children[t.child_cursor]->kind == ScopeKind::Annotation)
        ++t.child_cursor;
    // Steps even when no child is left, so the cursor can end up past the end of children;
    // compile_inlined clamps it before using it as an insert position.
    ++t.child_cursor;
}

// Leaves the iterator on the stack. The GET_ITER or GET_AITER carries the iterable's own range, so
// a "not iterable" error points there and not at the whole comprehension.
CompileStatus compile_comprehension_iter(Compiler& c, const Comprehension& clause) {
    RangeSaver keep(c);
    DZ_CG_TRY(compile_expression(c, clause.iter));
    c.current_range = clause.iter.range();
    emit(c, clause.is_async ? Opcode::GET_AITER : Opcode::GET_ITER);
    return {};
}

// Rewords the error for a starred element such as [*x for x in a], which the expression compiler
// reports as InvalidStarExpr. Other errors pass through unchanged.
CompileStatus compile_comp_element(Compiler& c, const Expr& elt) {
    CompileStatus st = compile_expression(c, elt);
    if (st.ok() || st.error().kind != CompileErrorKind::InvalidStarExpr) return st;
    CompileError e = st.take();
    e.kind = CompileErrorKind::SyntaxError;
    e.text = "iterable unpacking cannot be used in comprehension";
    return e;
}

// Emits the innermost step, run once per item that passes the conditions. depth is the container's
// distance from the top of the stack once the element, or key and value, has been popped;
// Generator ignores it because it yields instead.
CompileStatus compile_element(Compiler& c, const CompNode& n, uint32_t depth) {
    switch (n.kind) {
        case CompKind::List:
        case CompKind::Set:
            DZ_CG_TRY(compile_comp_element(c, *n.elt));
            c.current_range = n.elt->range();
            emit_arg(c, n.kind == CompKind::List ? Opcode::LIST_APPEND : Opcode::SET_ADD, depth);
            return {};
        case CompKind::Dict: {
            // The symbol tables hold the value's scopes before the key's,
            // but the key is evaluated first: step past the value's tables,
            // compile the key, then come back for the value and finally
            // stand after both.
            SymbolTable& table = current_symbol_table(c.symtables);
            // Both cursors are saved because nested scopes may sit in either list. With one child
            // scope in the value and one in the key, starting at 0: skipping the value gives 1,
            // the key moves it to 2, the value is compiled from 0 again, and the cursor is finally
            // set to 2.
            const uint32_t child0 = table.child_cursor, inlined0 = table.inlined_comprehension_cursor;
            DZ_CG_TRY(skip_nested_scopes(c, *n.value));
            DZ_CG_TRY(compile_expression(c, *n.key));
            const uint32_t child1 = table.child_cursor, inlined1 = table.inlined_comprehension_cursor;
            table.child_cursor = child0;
            table.inlined_comprehension_cursor = inlined0;
            DZ_CG_TRY(compile_expression(c, *n.value));
            table.child_cursor = child1;
            table.inlined_comprehension_cursor = inlined1;
            c.current_range = span(n.key->range(), n.value->range());
            emit_arg(c, Opcode::MAP_ADD, depth);
            return {};
        }
        case CompKind::Generator:
            DZ_CG_TRY(compile_comp_element(c, *n.elt));
            mark_generator(c);
            c.current_range = n.elt->range();
            // function_kind 2 is set by compile_nested for an async unit; an async generator must
            // wrap each value before yielding it.
            if (c.ctx.function_kind == 2) emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_ASYNC_GEN_WRAP);
            emit_arg(c, Opcode::YIELD_VALUE, 0);
            emit_arg(c, Opcode::RESUME, 1);
            // Resuming pushes the value sent in, which a generator expression has no use for; left
            // there, it would cover the loop iterator.
            emit(c, Opcode::POP_TOP);
            return {};
    }
    return {};
}

// The clauses, the element and the unwinding of the loops. `nested` tells
// that the first iterator is the unit's ".0" argument; an inlined
// comprehension has it on the stack already.
CompileStatus compile_clauses(Compiler& c, const CompNode& n, bool nested) {
    const std::vector<Comprehension>& gens = *n.generators;
    std::vector<LoopRecord> loops;
    loops.reserve(gens.size());
    // Counts real loops, each of which keeps one iterator on the stack. A single-element clause
    // keeps none and so must not raise it.
    uint32_t depth = 0;
    for (size_t i = 0; i < gens.size(); ++i) {
        const Comprehension& clause = gens[i];
        LoopRecord rec;
        if (n.kind == CompKind::Dict)
            rec.jump_range = i + 1 == gens.size() ? span(n.key->range(), n.value->range()) : n.key->range();
        else
            rec.jump_range = n.elt->range();
        c.current_range = n.range;
        // The first clause is excluded because its iterator has already been made by the time this
        // runs, and an async clause because it must go through the async iteration protocol.
        const Expr* single = i > 0 && !clause.is_async ? single_element_iter(clause.iter) : nullptr;
        if (single) {
            // for x in [value]: a binding, not a loop.
            reserve_label(c);
            rec.real_loop = false;
            // A failed condition jumps here. The unwinding below emits nothing in this block, so
            // control falls through to the enclosing clause's cleanup and on to its next item.
            rec.if_cleanup = new_block(c);
            reserve_label(c);
            DZ_CG_TRY(compile_expression(c, *single));
            DZ_CG_TRY(compile_store(c, clause.target));
            for (const Expr& cond : clause.ifs) DZ_CG_TRY(compile_jump_if_false(c, cond, rec.if_cleanup));
            loops.push_back(rec);
            continue;
        }
        rec.is_async = clause.is_async;
        rec.start = new_block(c);
        BlockId second = new_block(c);
        BlockId third = new_block(c);
        if (rec.is_async) {
            rec.send = second;
            rec.anchor = third;  // the except block
            rec.if_cleanup = new_block(c);
        } else {
            rec.if_cleanup = second;
            rec.anchor = third;
        }
        if (i > 0) {
            DZ_CG_TRY(compile_comprehension_iter(c, clause));
        } else if (nested) {
            // The argument is already an iterator: compile_nested applies GET_ITER or GET_AITER in
            // the calling scope, so it is not applied again here.
            emit_arg(c, Opcode::LOAD_FAST, varname_index(c, dot_zero()));
        }
        switch_to_block(c, rec.start);
        if (rec.is_async) {
            DZ_CG_TRY(push_fblock(c, FBlockKind::AsyncComprehensionGenerator, rec.start, kNoBlock));
            // Guards only the fetch of the next item, so that the StopAsyncIteration ending the
            // loop reaches anchor. POP_BLOCK closes the guard before the target is stored, which
            // keeps errors from the target, conditions or element out of this handler.
            emit_jump(c, PseudoOp::SETUP_FINALLY, rec.anchor);
            emit(c, Opcode::GET_ANEXT);
            // The initial value to send into the awaitable that GET_ANEXT produced.
            emit_load_const(c, CompileConstant::none());
            switch_to_block(c, rec.send);
            compile_yield_from_loop(c, true);
            emit_pseudo(c, PseudoOp::POP_BLOCK);
        } else {
            c.current_range = clause.iter.range();
            emit_jump(c, Opcode::FOR_ITER, rec.anchor);
        }
        DZ_CG_TRY(compile_store(c, clause.target));
        ++depth;
        loops.push_back(rec);
        for (const Expr& cond : clause.ifs) DZ_CG_TRY(compile_jump_if_false(c, cond, rec.if_cleanup));
    }
    // The extra one steps over the iterators to the container beneath them. Two real loops leave
    // container, iterator, iterator, so the operand is 3; in [y for x in a for y in [x]] the
    // second clause is a mere binding and the operand is 2.
    DZ_CG_TRY(compile_element(c, n, depth + 1));
    // Closes the loops from the innermost outwards, so that leaving an inner loop runs straight
    // into the cleanup block of the one around it, which jumps back for the next outer item.
    for (size_t i = loops.size(); i-- > 0;) {
        const LoopRecord& rec = loops[i];
        switch_to_block(c, rec.if_cleanup);
        if (!rec.real_loop) continue;
        c.current_range = rec.jump_range;
        emit_jump(c, PseudoOp::JUMP, rec.start);
        if (rec.is_async) {
            pop_fblock(c, FBlockKind::AsyncComprehensionGenerator);
            switch_to_block(c, rec.anchor);
            c.current_range = n.range;
            // Ends the loop on StopAsyncIteration and raises other exceptions again.
            emit_jump(c, Opcode::END_ASYNC_FOR, rec.send);
        } else {
            switch_to_block(c, rec.anchor);
            emit(c, Opcode::END_FOR);
            set_no_location(c);
            // Drops the exhausted iterator, so the enclosing loop finds its own iterator on top
            // again.
            emit(c, Opcode::POP_ITER);
            set_no_location(c);
        }
    }
    return {};
}

Opcode result_build_opcode(CompKind kind) {
    switch (kind) {
        case CompKind::List: return Opcode::BUILD_LIST;
        case CompKind::Set: return Opcode::BUILD_SET;
        case CompKind::Dict: return Opcode::BUILD_MAP;
        case CompKind::Generator: break;
    }
    fatal_fault("generator expressions build no result");
}

const char* unit_name(CompKind kind) {
    switch (kind) {
        case CompKind::Generator: return "<genexpr>";
        case CompKind::List: return "<listcomp>";
        case CompKind::Set: return "<setcomp>";
        case CompKind::Dict: return "<dictcomp>";
    }
    return "<genexpr>";
}

// ---- Inlined comprehensions -------------------------------------------------------------

CompileStatus compile_inlined(Compiler& c, const CompNode& n, SymbolTable& comp, bool from_children) {
    const Comprehension& first = (*n.generators)[0];
    // Must come before the symbols are swapped below: the first iterable is evaluated in the
    // enclosing scope, so in [x for x in x] the last x is the outer one. Its nested scopes also
    // precede the comprehension's table, which is why the cursor moves past that table only
    // afterwards.
    DZ_CG_TRY(compile_comprehension_iter(c, first));
    SymbolTable& table = current_table(c);
    if (from_children)
        advance_past_child(table);
    else
        ++table.inlined_comprehension_cursor;

    CompileUnit& unit = current_unit(c);
    bool saved_inlined = unit.in_inlined_comprehension;
    TextRange saved_range = c.current_range;
    // True only for the outermost inlined comprehension of a class body; one nested inside it
    // finds saved_inlined already set.
    bool in_class_block = table.kind == ScopeKind::Class && !saved_inlined;
    unit.in_inlined_comprehension = true;

    if (from_children && !comp.children.empty()) {
        // Scopes nested in the comprehension become children of this scope.
        auto at = table.children.begin() + std::min<size_t>(table.child_cursor, table.children.size());
        // The cursor has just passed the comprehension, so its scopes go in as the next ones to be
        // entered. With children A, comp, B and the cursor at 2, a lambda L in the comprehension
        // gives A, comp, L, B, and L is met first.
        table.children.insert(at, std::make_move_iterator(comp.children.begin()),
                              std::make_move_iterator(comp.children.end()));
        comp.children.clear();
    }

    // pushed holds the names the comprehension binds itself, whose outer values must be saved;
    // hidden holds those to be marked in fasthidden. Directly in a class body the names it merely
    // uses are hidden as well. Parameters are skipped, since inlined code receives no argument.
    std::vector<ast::Name> pushed, hidden;
    for (const Symbol& s : comp.symbols) {
        if (s.flags & DEF_PARAM) continue;
        if ((s.flags & DEF_LOCAL) && !(s.flags & DEF_NONLOCAL)) {
            pushed.push_back(s.name);
            hidden.push_back(s.name);
        } else if (in_class_block) {
            hidden.push_back(s.name);
        }
    }
    std::vector<Symbol> replaced;
    for (const Symbol& s : comp.symbols) {
        if (s.flags & DEF_PARAM) continue;
        Symbol* outer = table.lookup(s.name.view());
        if (!outer) continue;
        // Where the scopes agree the outer symbol already serves. A free name in the comprehension
        // keeps the outer entry, as does a cell whose outer symbol is free, because that name goes
        // on using the enclosing unit's free variable slot. Directly in a class body each symbol
        // found is replaced regardless.
        bool differs = s.scope != SymbolScope::Free && s.scope != outer->scope &&
                       !(s.scope == SymbolScope::Cell && outer->scope == SymbolScope::Free && !in_class_block);
        if (differs || in_class_block) {
            replaced.push_back(*outer);
            *outer = s;
        }
    }
    std::vector<std::string> newly_hidden;
    // Needed only outside functions, where these names are not ordinarily fast locals.
    if (c.ctx.function_kind == 0) {
        for (const ast::Name& h : hidden) {
            std::string key(h.view());
            auto it = unit.fasthidden.find(key);
            // Already hidden by an enclosing comprehension, which must be the one to unhide it. In
            // [[x for x in a] for x in b] at module level, the inner one leaves x alone and the
            // outer one clears it.
            if (it != unit.fasthidden.end() && it->second) continue;
            unit.fasthidden[key] = true;
            newly_hidden.push_back(std::move(key));
        }
    }
    // Undoes the changes to symbols, hidden names, flag and range, on failure as well as success.
    // Table, unit and symbols are looked up again instead of holding pointers across the
    // compilation of the body.
    auto restore = [&] {
        SymbolTable& t = current_table(c);
        for (Symbol& s : replaced)
            if (Symbol* outer = t.lookup(s.name.view())) *outer = std::move(s);
        CompileUnit& u = current_unit(c);
        for (const std::string& h : newly_hidden) {
            auto it = u.fasthidden.find(h);
            if (it != u.fasthidden.end()) it->second = false;
        }
        u.in_inlined_comprehension = saved_inlined;
        c.current_range = saved_range;
    };

    auto body = [&]() -> CompileStatus {
        c.current_range = n.range;
        for (const ast::Name& name : pushed) {
            // Pushes the outer value, or null if the name is unbound, and clears the slot so the
            // comprehension starts with a fresh variable.
            emit_arg(c, Opcode::LOAD_FAST_AND_CLEAR, varname_index(c, name));
            const Symbol* s = comp.lookup(name.view());
            // A name captured by a nested scope needs a new cell, made after the old content is
            // saved so that the outer cell is not touched. The index is a free variable's where
            // the outer symbol was left Free above.
            if (s && s->scope == SymbolScope::Cell) {
                const Symbol* outer = current_table(c).lookup(name.view());
                bool outer_free = outer && outer->scope == SymbolScope::Free;
                emit_arg(c, Opcode::MAKE_CELL, outer_free ? freevar_index(c, name) : cellvar_index(c, name));
            }
        }
        uint32_t npushed = uint32_t(pushed.size());
        BlockId cleanup = kNoBlock;
        if (npushed) {
            // Brings the iterator back to the top. With names a and b the stack goes from
            // iterator, a, b to b, a, iterator; the matching SWAP at the end turns b, a, result
            // into result, a, b.
            emit_arg(c, Opcode::SWAP, npushed + 1);
            cleanup = new_block(c);
            // An exception in the loops must also give the outer names their values back before it
            // travels on.
            emit_jump(c, PseudoOp::SETUP_FINALLY, cleanup);
        }
        emit_arg(c, result_build_opcode(n.kind), 0);
        // Puts the container below the iterator, the layout compile_clauses counts on.
        emit_arg(c, Opcode::SWAP, 2);
        DZ_CG_TRY(compile_clauses(c, n, false));
        c.current_range = n.range;
        auto store_pushed = [&] {
            // Pops in reverse order of pushed, after SWAP has put the last name's value on top.
            // The opcode accepts null, so a name that was unbound before becomes unbound again.
            for (size_t i = pushed.size(); i-- > 0;)
                emit_arg(c, AnyInstruction(PseudoOp::STORE_FAST_MAYBE_NULL), varname_index(c, pushed[i]));
        };
        if (npushed) {
            emit_pseudo(c, PseudoOp::POP_BLOCK);
            set_no_location(c);
            BlockId end = new_block(c);
            emit_jump(c, PseudoOp::JUMP_NO_INTERRUPT, end);
            set_no_location(c);
            switch_to_block(c, cleanup);
            // On entry the exception lies above the half-built container, which by now occupies
            // the iterator's old slot. The container is dropped, then the exception is swapped
            // beneath the saved values so that they can be stored before RERAISE.
            emit_arg(c, Opcode::SWAP, 2);
            set_no_location(c);
            emit(c, Opcode::POP_TOP);
            set_no_location(c);
            emit_arg(c, Opcode::SWAP, npushed + 1);
            store_pushed();
            emit_arg(c, Opcode::RERAISE, 0);
            set_no_location(c);
            switch_to_block(c, end);
            emit_arg(c, Opcode::SWAP, npushed + 1);
        }
        store_pushed();
        return {};
    };
    CompileStatus st = body();
    // Runs whatever body returned; otherwise the enclosing scope would go on compiling with the
    // comprehension's symbols.
    restore();
    return st;
}

// ---- Nested units ----------------------------------------------------------------------------

CompileStatus compile_nested(Compiler& c, const CompNode& n, SymbolTable& comp, bool is_async) {
    CompileContext saved = c.ctx;
    c.ctx.in_async_scope = is_async || saved.in_async_scope;
    c.ctx.function_kind = is_async ? 2 : 1;
    auto restore = [&] {
        c.ctx.in_class = saved.in_class;
        c.ctx.in_async_scope = saved.in_async_scope;
        c.ctx.function_kind = saved.function_kind;
    };

    // The comprehension's own scopes are walked from the start while its unit is compiled.
    comp.child_cursor = 0;
    comp.inlined_comprehension_cursor = 0;
    comp.kept_annotation_cursor = 0;
    c.symtables.tables.push_back(&comp);
    uint32_t index = uint32_t(c.symtables.tables.size() - 1);
    CompileStatus st = enter_scope(c, ast::Name(unit_name(n.kind)), ScopeKind::Comprehension, index, current_line(c));
    if (!st.ok()) {
        c.symtables.tables.pop_back();
        restore();
        return st;
    }
    CompileUnit& u = current_unit(c);
    u.argcount = 1;
    u.posonlyargcount = 0;
    u.kwonlyargcount = 0;
    u.flags = (u.flags & 0x09FE0010u) | kCoOptimized | kCoNewLocals | (is_async ? kCoCoroutine : 0);

    c.current_range = n.range;
    // Registered before other variables so that it takes slot 0, where the single positional
    // argument arrives.
    varname_index(c, dot_zero());
    BlockId handler = kNoBlock;
    if (n.kind == CompKind::Generator) {
        handler = new_block(c);
        // Covers the whole generator body: a StopIteration escaping from it has to become a
        // RuntimeError, or the consumer would take it for a normal end.
        insert_setup_cleanup(c, handler);
    } else {
        emit_arg(c, result_build_opcode(n.kind), 0);
    }
    st = compile_clauses(c, n, true);
    if (!st.ok()) {
        restore();
        return st;
    }
    c.current_range = n.range;
    if (n.kind == CompKind::Generator) {
        emit_return_const(c, CompileConstant::none());
        switch_to_block(c, handler);
        emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_STOPITERATION_ERROR);
        set_no_location(c);
        emit_arg(c, Opcode::RERAISE, 1);
        set_no_location(c);
    } else {
        emit_return_value(c);
    }
    emit_return_const(c, CompileConstant::none());
    CodeRef code = exit_scope(c);
    // The closure and the first iterator belong to the enclosing scope, so its context must be
    // back before they are compiled.
    restore();
    c.current_range = n.range;
    DZ_CG_TRY(make_closure(c, code, 0));

    DZ_CG_TRY(compile_comprehension_iter(c, (*n.generators)[0]));
    advance_past_child(current_table(c));
    c.current_range = n.range;
    // The iterator sits directly above the function, in the slot reserved for a bound self. It is
    // passed as the first argument although the operand counts none.
    emit_arg(c, Opcode::CALL, 0);
    // Calling an async list, set or dict unit only creates a coroutine, so it is awaited on the
    // spot to get the container. An async generator object is itself the result and is not
    // awaited.
    if (is_async && n.kind != CompKind::Generator) {
        emit_arg(c, Opcode::GET_AWAITABLE, 0);
        emit_load_const(c, CompileConstant::none());
        compile_yield_from_loop(c, true);
    }
    return {};
}

}  // namespace

// Returns the sole element of a one-item list or tuple display, pointing into iter, or null. [x +
// 1] yields x + 1; [a, b] and [] yield null, and so does [*x], since it may expand to a different
// number of items.
const Expr* single_element_iter(const Expr& iter) {
    const std::vector<Expr>* elts = nullptr;
    if (iter.kind == ExprKind::List) elts = &iter.list.elts;
    else if (iter.kind == ExprKind::Tuple) elts = &iter.tuple.elts;
    if (!elts || elts->size() != 1 || (*elts)[0].kind == ExprKind::Starred) return nullptr;
    return &(*elts)[0];
}

// Entry point for the four forms: collects the parts, decides whether the code is async, finds the
// matching symbol table without consuming it, then hands over to the inlined or the nested path.
CompileStatus compile_comprehension(Compiler& c, const Expr& node) {
    CompNode n{};
    n.range = node.range();
    bool is_async = false;
    auto element_form = [&](CompKind kind, const std::vector<Comprehension>& gens, const Box<Expr>& elt) {
        n.kind = kind;
        n.generators = &gens;
        n.elt = elt.get();
        is_async = contains_await(*n.elt);
    };
    switch (node.kind) {
        case ExprKind::Generator:
            element_form(CompKind::Generator, node.generator.generators, node.generator.elt);
            break;
        case ExprKind::ListComp: element_form(CompKind::List, node.list_comp.generators, node.list_comp.elt); break;
        case ExprKind::SetComp: element_form(CompKind::Set, node.set_comp.generators, node.set_comp.elt); break;
        case ExprKind::DictComp:
            n.kind = CompKind::Dict;
            n.generators = &node.dict_comp.generators;
            n.key = node.dict_comp.key.get();
            n.value = node.dict_comp.value.get();
            // A null key stands for the ** form. It must be rejected before the key is
            // dereferenced below.
            if (!n.key) return syntax_error(c, "dict unpacking cannot be used in dict comprehension");
            is_async = contains_await(*n.key) || contains_await(*n.value);
            break;
        default: fatal_fault("not a comprehension");
    }
    const std::vector<Comprehension>& gens = *n.generators;
    if (gens.empty()) fatal_fault("comprehension without clauses");
    is_async = is_async || generators_contain_await(gens);
    for (const Comprehension& g : gens) is_async = is_async || g.is_async;

    bool top_level_await = c.options.top_level_await && c.ctx.function_kind == 0 && !c.ctx.in_class;
    // A generator expression is exempt because creating an async generator needs no await; only
    // consuming it does.
    if (is_async && n.kind != CompKind::Generator && !c.ctx.in_async_scope && !top_level_await)
        return compile_error(c, CompileErrorKind::InvalidAsyncComprehension);

    // The comprehension's own table comes after the scopes of its first
    // iterator, which belong to this scope.
    SymtableCursor cursor = save_symtable_cursor(c);
    // Only a look ahead. The cursors are put back afterwards because the chosen path compiles the
    // first iterator itself and walks the same scopes again.
    DZ_CG_TRY(skip_nested_scopes(c, gens[0].iter));
    SymbolTable& table = current_table(c);
    SymbolTable* comp = nullptr;
    bool from_children = false;
    // Generators are never looked up in the inlined list. The other kinds fall back to the next
    // child that is not an annotation table once that list is used up.
    if (n.kind != CompKind::Generator && table.inlined_comprehension_cursor < table.inlined_comprehensions.size()) {
        comp = table.inlined_comprehensions[table.inlined_comprehension_cursor].get();
    } else {
        uint32_t at = table.child_cursor;
        while (at < table.children.size() && table.children[at]->kind == ScopeKind::Annotation) ++at;
        if (at < table.children.size()) {
            comp = table.children[at].get();
            from_children = true;
        }
    }
    restore_symtable_cursor(c, cursor);
    if (!comp)
        return syntax_error(c, fmt::format("no symbol table available in {} (type: {})", table.name.view(),
                                           scope_kind_name(table.kind)));
    c.current_range = n.range;
    if (n.kind != CompKind::Generator && comp->inlined) return compile_inlined(c, n, *comp, from_children);
    return compile_nested(c, n, *comp, is_async);
}

}  // namespace dz::codegen
