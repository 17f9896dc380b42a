// Class definitions: the class body compiled into a function that fills the
// namespace, and the call of __build_class__ with that function, the name,
// the bases and the keywords (inside a hidden generic-parameters function
// for a generic class).
#include <algorithm>

#include <fmt/format.h>

#include "compiler/codegen/defs/defs.h"
#include "compiler/parser/compiler_strings.h"

namespace dz::codegen {

namespace {

// Finds the class's own table among the children of the current table from
// the cursor on (scopes of the bases come before it) and enters it.
CompileStatus enter_class_symbol_table(Compiler& c, const ast::Name& name, uint32_t& index) {
    SymbolTable& top = current_table(c);
    // The cursor counts the children already consumed. A value past the list means that this walk
    // and the symbol table pass disagree about the order of scopes, and no later lookup could then
    // be relied on.
    if (top.child_cursor > top.children.size()) fatal_fault("symbol table cursor past the child list");
    // Annotation tables standing at the cursor are stepped over for good, because the cursor
    // itself moves here. The search below uses its own index and moves the cursor only on a match,
    // so a failed search loses nothing more.
    while (top.child_cursor < top.children.size() && top.children[top.child_cursor]->kind == ScopeKind::Annotation)
        ++top.child_cursor;
    for (uint32_t i = top.child_cursor; i < top.children.size(); ++i) {
        const SymbolTable& t = *top.children[i];
        // Kind and name must both match, so a lambda scope from a base is passed over. A match
        // moves the cursor past those base scopes, which is why the caller saves the cursor first
        // and goes back for them later.
        if (t.kind == ScopeKind::Class && t.name == name) {
            top.child_cursor = i;
            return push_child_symbol_table(c, index);
        }
    }
    return syntax_error(c, fmt::format("no matching symbol table {} ({}) available in {} (type: {})", name.view(),
                                       scope_kind_name(ScopeKind::Class), top.name.view(),
                                       scope_kind_name(top.kind)));
}

// Stores the value on top of the stack into a name of the class namespace.
CompileStatus store_class_name(Compiler& c, const char* name, bool located) {
    DZ_CG_TRY(store_name(c, ast::Name(name)));
    // The stores at the end of the body pass false: no source line corresponds to them, so they
    // must not show up as a step on some line.
    if (!located) set_no_location(c);
    return {};
}

// The class body unit; returns its code.
CompileStatus compile_class_body(Compiler& c, const ast::StmtClassDef& def, uint32_t first_line, CodeRef& code) {
    // The emitted body first stores the entries its statements may read, then runs the statements,
    // then stores what depends on compiling them. This function changes the range freely and
    // `code` is set only on success; the caller restores the context in both cases.
    uint32_t index = 0;
    DZ_CG_TRY(enter_class_symbol_table(c, def.name.id, index));
    DZ_CG_TRY(enter_scope(c, def.name.id, ScopeKind::Class, index, first_line));
    // Names such as __x inside the class are mangled with this name, so it has to be set before
    // any name of the body is compiled.
    current_unit(c).private_name = def.name.id;
    const SymbolTable& table = current_table(c);
    DocstringSplit doc = split_docstring(def.body, c.options.optimize);

    c.current_range = line_start_range(c, first_line);
    const ast::TextRange prologue = c.current_range;
    // The namespace has no __name__ yet, so this load finds the module's global, and __module__
    // becomes the name of the module that runs the class statement.
    DZ_CG_TRY(compile_name(c, ast::Name("__name__"), NameUsage::Load));
    DZ_CG_TRY(store_class_name(c, "__module__", true));
    const CompileUnit& u = current_unit(c);
    // The qualified name includes the enclosing scopes, for example Outer.Inner; a unit without
    // one falls back to its plain name.
    emit_load_const(c, CompileConstant::of_str(std::string(u.qualname ? u.qualname->view() : u.name.view())));
    DZ_CG_TRY(store_class_name(c, "__qualname__", true));
    emit_load_const(c, CompileConstant::of_int(BigInt(int64_t(first_line))));
    DZ_CG_TRY(store_class_name(c, "__firstlineno__", true));
    if (def.type_params && !def.type_params->type_params.empty()) {
        // The hidden generic-parameters function around this body stored its parameters under
        // .type_params; the name has a dot, so no source identifier can clash with it.
        DZ_CG_TRY(compile_name(c, ast::Name(".type_params"), NameUsage::Load));
        DZ_CG_TRY(store_class_name(c, "__type_params__", true));
    }
    // LOAD_LOCALS pushes the live namespace itself, and the cell shares it with nested scopes that
    // must look names up in the class. It is filled before the statements so that code they run
    // can already read it.
    if (table.needs_class_dict) {
        emit(c, Opcode::LOAD_LOCALS);
        emit_arg(c, Opcode::STORE_DEREF, cellvar_index(c, ast::Name("__classdict__")));
    }
    if (table.has_conditional_annotations) {
        emit_arg(c, Opcode::BUILD_SET, 0);
        DZ_CG_TRY(store_class_name(c, "__conditional_annotations__", true));
    }
    // With the future import, annotations are stored as the body runs and need an __annotations__
    // dict from the start. Without it, the annotate function compiled after the statements does
    // that work instead.
    if (c.ctx.future_annotations && table.annotations_used) emit(c, Opcode::SETUP_ANNOTATIONS);
    if (doc.docstring) {
        c.current_range = def.body[0].expr.value->range();
        emit_load_const(c, CompileConstant::of_str(std::move(*doc.docstring)));
        c.current_range = prologue;
        DZ_CG_TRY(store_class_name(c, "__doc__", true));
    }

    // The docstring statement, if one was split off, lies before doc.rest and is not compiled a
    // second time.
    for (uint32_t i = doc.rest; i < def.body.size(); ++i) DZ_CG_TRY(compile_statement(c, def.body[i]));
    c.current_range = prologue;
    if (table.annotations_used && !c.ctx.future_annotations) {
        bool made = false;
        DZ_CG_TRY(compile_annotate_function(c, def.body, prologue, made));
        c.current_range = prologue;
    }

    // Names assigned through self in the methods, in byte order of their text.
    std::vector<ast::Name> attrs;
    // The set fills up while the methods are compiled, so it can be read only after the statement
    // loop. Sorting makes the tuple independent of the order of assignment: self.b = 1 followed by
    // self.a = 2 gives ("a", "b").
    if (current_unit(c).static_attributes) attrs = current_unit(c).static_attributes->names();
    std::sort(attrs.begin(), attrs.end(), [](const ast::Name& a, const ast::Name& b) { return a.view() < b.view(); });
    std::vector<CompileConstant> items;
    items.reserve(attrs.size());
    for (const ast::Name& a : attrs) items.push_back(CompileConstant::of_str(std::string(a.view())));
    emit_load_const(c, CompileConstant::of_tuple(std::move(items)));
    set_no_location(c);
    DZ_CG_TRY(store_class_name(c, "__static_attributes__", false));

    if (table.needs_class_dict) {
        // The cell itself is stored, not its content, so that class creation can point it at the
        // finished class's namespace.
        emit_arg(c, AnyInstruction(PseudoOp::LOAD_CLOSURE), cellvar_index(c, ast::Name("__classdict__")));
        set_no_location(c);
        DZ_CG_TRY(store_class_name(c, "__classdictcell__", false));
    }
    // The cell exists when something in the body, such as a method calling super(), refers to
    // __class__. One reference goes into the namespace for type.__new__ to fill, and the copy is
    // the return value, by which __build_class__ checks that the cell was set. Without the cell
    // the body returns None.
    if (std::optional<uint32_t> cell = current_unit(c).cellvars.find("__class__")) {
        emit_arg(c, AnyInstruction(PseudoOp::LOAD_CLOSURE), *cell);
        set_no_location(c);
        emit_arg(c, Opcode::COPY, 1);
        set_no_location(c);
        DZ_CG_TRY(store_class_name(c, "__classcell__", false));
    } else {
        emit_load_const(c, CompileConstant::none());
        set_no_location(c);
    }
    emit_return_value(c);
    set_no_location(c);
    emit_return_const(c, CompileConstant::none());
    code = exit_scope(c);
    return {};
}

const ast::ThinNodeList<ast::Keyword>& no_keywords() {
    // The static object lets callers bind a reference in a conditional expression without copying
    // a list or leaving a dangling temporary.
    static const ast::ThinNodeList<ast::Keyword> empty;
    return empty;
}

}  // namespace

CompileStatus compile_class_def(Compiler& c, const ast::StmtClassDef& def, bool keep_value) {
    RangeSaver keep(c);
    // Decorators are evaluated before anything else of the definition and stay on the stack, below
    // the class, until apply_decorators calls them.
    for (const ast::Decorator& d : def.decorator_list) DZ_CG_TRY(compile_expression(c, d.expression));
    const ast::TextRange loc = parser::definition_keyword_range(c.text, def.range, def.decorator_list, "class ");
    const uint32_t first_line = line_of_offset(c, def.range.start);
    const bool generic = def.type_params && !def.type_params->type_params.empty();
    const CompileContext saved = c.ctx;

    if (generic) {
        // The class body, the bases and the keywords are all compiled inside this extra function
        // scope, so they can refer to the type parameters without those leaking into the
        // surrounding scope.
        ast::Name scope_name("<generic parameters of " + std::string(def.name.id.view()) + ">");
        DZ_CG_TRY(enter_scope_at_line(c, first_line, [&] { return enter_function_scope(c, 0, 0, 0, scope_name); }));
        current_unit(c).private_name = def.name.id;
        c.ctx.function_kind = 1;
        c.ctx.in_async_scope = false;
        auto params = [&]() -> CompileStatus {
            // The parameters are kept under a name and not on the stack, since both the class body
            // and the extra generic base load them later.
            DZ_CG_TRY(compile_type_params(c, *def.type_params));
            c.current_range = loc;
            return store_name(c, ast::Name(".type_params"));
        };
        CompileStatus st = params();
        if (!st.ok()) {
            c.ctx = saved;
            return st;
        }
    }

    // The body is compiled first; the scopes of the bases, which the symbol
    // table lists before the class's own table, are then met in order.
    const CompileContext outer = c.ctx;
    c.ctx.function_kind = 0;
    c.ctx.in_class = true;
    c.ctx.in_async_scope = false;
    // Two cursors are needed: this one still has the scopes of the bases ahead of it, while the
    // one taken after the body lies beyond the whole class.
    SymtableCursor before_body = save_symtable_cursor(c);
    CodeRef body;
    CompileStatus st = compile_class_body(c, def, first_line, body);
    c.ctx = outer;
    if (!st.ok()) {
        c.ctx = saved;
        return st;
    }
    SymtableCursor after_body = save_symtable_cursor(c);
    restore_symtable_cursor(c, before_body);

    c.current_range = loc;
    emit(c, Opcode::LOAD_BUILD_CLASS);
    emit(c, Opcode::PUSH_NULL);
    auto call = [&]() -> CompileStatus {
        // The stack now holds __build_class__ and a null, then the body function and the name.
        // Those two are the leading arguments, so "class A: pass" becomes a call with 2 arguments,
        // and bases and keywords are added after them.
        DZ_CG_TRY(make_closure(c, body, 0));
        emit_load_const(c, CompileConstant::of_str(std::string(def.name.id.view())));
        if (!generic) {
            if (!def.arguments) {
                emit_arg(c, Opcode::CALL, 2);
                return {};
            }
            return compile_arguments_and_call(c, 2, def.arguments->args, def.arguments->keywords, loc, std::nullopt,
                                              nullptr);
        }
        // For class A[T], the intrinsic turns the parameters into Generic[T], which is passed as
        // an extra base. It is stored under a name first because the argument code loads it by
        // that name.
        DZ_CG_TRY(compile_name(c, ast::Name(".type_params"), NameUsage::Load));
        emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_SUBSCRIPT_GENERIC);
        DZ_CG_TRY(store_name(c, ast::Name(".generic_base")));
        static const ast::Name generic_base(".generic_base");
        std::span<const ast::Expr> args;
        if (def.arguments) args = def.arguments->args;
        DZ_CG_TRY(compile_arguments_and_call(c, 2, args, def.arguments ? def.arguments->keywords : no_keywords(), loc,
                                             std::nullopt, &generic_base));
        c.current_range = loc;
        emit_return_value(c);
        return {};
    };
    st = call();
    if (!st.ok()) {
        c.ctx = saved;
        return st;
    }
    // Compiling the bases left the cursor before the class's own table. Moving it past that table
    // again must happen while this scope is still current, ahead of exit_scope, or the next lookup
    // would meet the class a second time.
    restore_symtable_cursor(c, after_body);
    c.current_range = loc;

    if (generic) {
        CodeRef code = exit_scope(c);
        c.ctx = saved;
        // The hidden function takes no arguments and is called once, right away; its return value
        // is the class, so the stack looks the same as in the non-generic case.
        DZ_CG_TRY(make_closure(c, code, 0));
        emit(c, Opcode::PUSH_NULL);
        emit_arg(c, Opcode::CALL, 0);
    }

    apply_decorators(c, def.decorator_list);
    c.current_range = loc;
    // The store consumes one reference, so a caller that wants the class as a value needs this
    // second one left on the stack.
    if (keep_value) emit_arg(c, Opcode::COPY, 1);
    return store_name(c, def.name.id);
}

}  // namespace dz::codegen
