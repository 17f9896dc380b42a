// Scopes of the code generator: entering and leaving compile units, qualified
// names, symbol-table cursors, the name rule (load, store and delete by
// scope), closures and type parameters.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "compiler/codegen/assemble/assemble.h"
#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/flowgraph/instr_sequence.h"
#include "compiler/parser/source.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

namespace {

bool function_like(ScopeKind k) {
    // Comprehension, annotation and type parameter scopes do not count, so they add no ".<locals>"
    // to a qualified name.
    return k == ScopeKind::Function || k == ScopeKind::AsyncFunction || k == ScopeKind::Lambda;
}

// An error of the table stack, located at the current range when the
// table gives no location.
CompileError symbol_error(Compiler& c, const SymbolTableError& e) {
    CompileError out = compile_error_from_symbol_table(e, c.source ? c.source->name : std::string());
    if (!e.location.present()) {
        // This second error is built only for its position; the kind and text of out stay as the
        // table gave them.
        CompileError here = compile_error(c, out.kind);
        out.line = here.line;
        out.column = here.column;
        out.end_line = here.end_line;
        out.end_column = here.end_column;
    }
    return out;
}

// Writes the internal-error report and ends the process.
[[noreturn]] void codegen_panic(Compiler& c, const std::string& text) {
    SourceLocation loc;
    auto lc = [&](uint32_t off) {
        const std::vector<uint32_t>& starts = c.line_index->line_starts;
        uint32_t line = parser::line_number_for_offset(starts.data(), starts.size(), off);
        return std::pair<uint32_t, uint32_t>(line, off - starts[line - 1] + 1);
    };
    auto [sl, sc] = lc(c.current_range.start);
    auto [el, ec] = lc(c.current_range.end);
    std::string report = fmt::format(
        "=== CODEGEN PANIC INFO ===\nThis IS an internal error: {}\nLOCATION: {} from {}:{} to {}:{}\n"
        "=== END PANIC INFO ===\n",
        text, c.source ? c.source->name : std::string(), sl, sc, el, ec);
    fputs(report.c_str(), stderr);
    fatal_fault("code generator");
}

}  // namespace

// ---- Symbol-table cursors ----------------------------------------------------------

SymtableCursor save_symtable_cursor(Compiler& c) {
    SymbolTable& t = current_table(c);
    // The three cursors say which child table of each sort comes next. Putting them back makes a
    // later pass over the same code receive the same child tables again.
    return {t.child_cursor, t.inlined_comprehension_cursor, t.kept_annotation_cursor};
}

void restore_symtable_cursor(Compiler& c, const SymtableCursor& cursor) {
    // The values are written to whichever table is current now, so it has to be the one that was
    // current when they were saved.
    SymbolTable& t = current_table(c);
    t.child_cursor = cursor.child;
    t.inlined_comprehension_cursor = cursor.inlined;
    t.kept_annotation_cursor = cursor.kept_annotation;
}

CompileStatus push_child_symbol_table(Compiler& c, uint32_t& index) {
    // Child tables are handed out one after another, so scopes must be entered in the order in
    // which the table builder met them. The range is copied first so that an error of the table
    // stack can be located.
    c.symtables.current_range = c.current_range;
    std::optional<SymbolTableError> error;
    if (!enter_next_symbol_table(c.symtables, error)) return symbol_error(c, *error);
    // The entered table is now the last on the stack; its index is what enter_scope expects.
    index = uint32_t(c.symtables.tables.size() - 1);
    return {};
}

CompileStatus skip_nested_scopes(Compiler& c, const ast::Expr& expr) {
    c.symtables.current_range = c.current_range;
    // Code that is left out of the output still owns child tables. Walking past them moves the
    // cursors on; without that the next push_child_symbol_table would return a table of the
    // skipped code.
    SkipState st{c.symtables, std::nullopt};
    skip_expr_scopes(st, expr);
    if (st.error) return symbol_error(c, *st.error);
    return {};
}

CompileStatus skip_nested_scopes(Compiler& c, const ast::Stmt& stmt) {
    c.symtables.current_range = c.current_range;
    // The statement form obeys the same rule as the expression form: each nested scope of a
    // skipped statement must be passed over exactly once.
    SkipState st{c.symtables, std::nullopt};
    skip_stmt_scopes(st, stmt);
    if (st.error) return symbol_error(c, *st.error);
    return {};
}

// ---- Entering and leaving scopes -----------------------------------------------------

CompileStatus enter_scope(Compiler& c, const ast::Name& name, ScopeKind kind, uint32_t symtable_index,
                          uint32_t first_line) {
    // The table must already be on the table stack, normally through push_child_symbol_table. The
    // unit is built in a local and pushed when complete, so a failure here leaves the unit stack
    // as it was.
    if (symtable_index >= c.symtables.tables.size()) return syntax_error(c, "unknown symbol table entry");
    const SymbolTable& t = *c.symtables.tables[symtable_index];
    CompileUnit u;
    u.kind = kind;
    u.name = name;
    u.first_line = first_line;
    u.symtable_index = symtable_index;
    // The table's variable names take the first local slots, and their number is kept as
    // param_count before the body can add further locals.
    for (const ast::Name& p : t.varnames) u.varnames.insert(p);
    u.param_count = u.varnames.size();

    std::vector<ast::Name> cells;
    SymbolCursor cells_at{&t};
    while (auto n = next_cell_variable(cells_at)) cells.push_back(std::move(*n));
    // Sorting by name makes the slot numbers independent of symbol order. With cells y and x and a
    // class cell, x gets 0, y gets 1 and __class__, added after the sort, gets 2.
    std::sort(cells.begin(), cells.end(), [](const ast::Name& a, const ast::Name& b) { return a.view() < b.view(); });
    for (const ast::Name& n : cells) u.cellvars.insert(n);
    if (t.needs_class_cell) u.cellvars.insert(ast::Name("__class__"));
    if (t.needs_class_dict) u.cellvars.insert(ast::Name("__classdict__"));
    if ((t.kind == ScopeKind::Module || t.kind == ScopeKind::Class) && t.has_conditional_annotations)
        u.cellvars.insert(ast::Name("__conditional_annotations__"));

    std::vector<ast::Name> annotation_free;
    if (function_like(t.kind)) annotation_free = annotation_free_names(t);
    // The size is taken before the push, so it is the number of enclosing units. The context
    // points into annotation_free, which has to outlive the loop below; scopes that are not
    // function-like pass null.
    FreeVariableContext fctx{t.kind, uint32_t(c.units.size()), function_like(t.kind) ? &annotation_free : nullptr};
    std::vector<ast::Name> frees;
    SymbolCursor frees_at{&t};
    while (auto n = next_free_variable(frees_at, fctx)) frees.push_back(std::move(*n));
    std::sort(frees.begin(), frees.end(), [](const ast::Name& a, const ast::Name& b) { return a.view() < b.view(); });
    for (const ast::Name& n : frees) u.freevars.insert(n);
    // A class body's annotate function reads the executed-annotations set
    // from the class cell; a module's reads it as a global and closes over
    // nothing.
    if (kind == ScopeKind::Annotation && t.has_conditional_annotations && symtable_index > 0 &&
        c.symtables.tables[symtable_index - 1]->kind == ScopeKind::Class)
        u.freevars.insert(ast::Name("__conditional_annotations__"));

    uint32_t flags = 0;
    // Module and class bodies run on a real namespace, so they get neither of these flags; all
    // other kinds use fast local slots.
    if (kind != ScopeKind::Module && kind != ScopeKind::Class) {
        flags = kCoOptimized | kCoNewLocals;
        if (t.nested) flags |= kCoNested;
    }
    if (t.is_method) flags |= kCoMethod;
    u.flags = flags | c.future_flags;
    // A comprehension takes its iterator as its one argument. Annotation, type alias and type
    // variable scopes take the requested format instead, as a positional-only argument.
    u.argcount = kind == ScopeKind::Comprehension ? 1 : 0;
    u.posonlyargcount =
        (kind == ScopeKind::Annotation || kind == ScopeKind::TypeAlias || kind == ScopeKind::TypeVariable) ? 1 : 0;
    // The private name is inherited from the enclosing unit, so that mangle_name still finds the
    // class name inside methods and the functions nested in them.
    if (!c.units.empty()) u.private_name = c.units.back().private_name;
    if (kind == ScopeKind::Class) u.static_attributes.emplace();
    // The push has to come before set_qualname and emit_resume: both work on the current unit, and
    // set_qualname looks for the parent just below it.
    c.units.push_back(std::move(u));
    // A module gets no qualified name; finish_unit and set_qualname fall back to its plain name.
    if (kind != ScopeKind::Module) set_qualname(c);
    emit_resume(c);
    return {};
}

CompileStatus enter_function_scope(Compiler& c, uint32_t posonly, uint32_t positional, uint32_t kwonly,
                                   const ast::Name& name) {
    uint32_t index = 0;
    DZ_CG_TRY(push_child_symbol_table(c, index));
    // The kind is read from the table just entered, so functions, async functions and lambdas can
    // share this path.
    DZ_CG_TRY(enter_scope(c, name, c.symtables.tables[index]->kind, index, current_line(c)));
    // The reference is taken after enter_scope, because before it the current unit is still the
    // enclosing one.
    CompileUnit& u = current_unit(c);
    u.argcount = positional;
    u.posonlyargcount = posonly;
    u.kwonlyargcount = kwonly;
    // Of the flags that enter_scope set, those outside the mask are dropped; the two function
    // flags are then set in any case.
    u.flags = (u.flags & 0x9FE0010u) | kCoOptimized | kCoNewLocals;
    return {};
}

CompileStatus enter_function_with_params(Compiler& c, const ast::Parameters* params, const ast::Name& name) {
    uint32_t posonly = params ? params->posonlyargs.size() : 0;
    uint32_t args = params ? params->args.size() : 0;
    uint32_t kwonly = params ? params->kwonlyargs.size() : 0;
    // The scope is entered first because varname_index adds names to the current unit. The counts
    // passed leave out *args and **kwargs, which are marked by flags below.
    DZ_CG_TRY(enter_function_scope(c, posonly, args, kwonly, name));
    if (!params) return {};
    // Names that enter_scope already took from the table are merely found again. New ones get
    // slots in this order, with the starred ones last: for def f(a, /, b, *r, k, **kw) that is a
    // 0, b 1, k 2, r 3, kw 4.
    for (const ast::ParameterWithDefault& p : params->posonlyargs) varname_index(c, p.parameter.name.id);
    for (const ast::ParameterWithDefault& p : params->args) varname_index(c, p.parameter.name.id);
    for (const ast::ParameterWithDefault& p : params->kwonlyargs) varname_index(c, p.parameter.name.id);
    CompileUnit& u = current_unit(c);
    if (params->vararg) {
        // This bit marks a unit that has a *args parameter, and 0x8 below marks one with **kwargs.
        u.flags |= 0x4;
        varname_index(c, params->vararg->name.id);
    }
    if (params->kwarg) {
        u.flags |= 0x8;
        varname_index(c, params->kwarg->name.id);
    }
    return {};
}

namespace {

std::vector<std::string> name_texts(const NameSet& s) {
    std::vector<std::string> out;
    out.reserve(s.size());
    for (const ast::Name& n : s.names()) out.emplace_back(n.view());
    return out;
}

}  // namespace

CodeRef finish_unit(Compiler& c, CompileUnit& u) {
    // The observer runs first, while the unit is still whole; further down its constants and
    // annotation code are moved out, so u is spent once this returns.
    if (c.options.unit_observer) c.options.unit_observer(c.options.observer_context, u);
    UnitMetadata m;
    m.name = std::string(u.name.view());
    m.qualname = u.qualname ? std::string(u.qualname->view()) : m.name;
    m.filename = c.source ? c.source->name : std::string();
    m.first_line = int32_t(u.first_line);
    m.flags = u.flags;
    // For def f(a, /, b) the unit holds 1 and 1, which gives 2. An annotation scope holds 0 and 1,
    // which gives 1.
    m.argcount = u.argcount + u.posonlyargcount;  // co_argcount counts positional-only ones too
    m.posonlyargcount = u.posonlyargcount;
    m.kwonlyargcount = u.kwonlyargcount;
    m.names = name_texts(u.names);
    m.varnames = name_texts(u.varnames);
    m.cellvars = name_texts(u.cellvars);
    m.freevars = name_texts(u.freevars);
    // Every name an inlined comprehension made a fast local keeps the hidden
    // slot kind (its entry turns false afterwards); a named expression
    // removes its target.
    for (const auto& entry : u.fasthidden) m.hidden.push_back(entry.first);
    // Sorting keeps the result independent of the order in which the container yields its entries.
    std::sort(m.hidden.begin(), m.hidden.end());
    m.consts = std::move(u.constants);
    // The lowest bit of assemble_flag switches column information off.
    m.columns = (c.options.assemble_flag & 1) == 0;
    if (u.annotations_code) u.seq->annotations = std::move(u.annotations_code);
    AssembleResult r = assemble_code_unit(*u.seq, m);
    // The source has been accepted by this point, so a failed assembly is an internal error: it
    // ends the process and is not returned as a compile error.
    if (!r.ok()) codegen_panic(c, assemble_error_text(r.error));
    return r.code;
}

CodeRef exit_scope(Compiler& c) {
    if (c.units.empty()) fatal_fault("no code on stack");
    if (c.symtables.tables.empty()) fatal_fault("no current symbol table");
    // The unit and its table leave their stacks together and before assembly, so that the two stay
    // in step. When this returns, the enclosing unit is current again and the caller can emit the
    // new code object into it.
    CompileUnit u = std::move(c.units.back());
    c.units.pop_back();
    leave_symbol_table(c.symtables);
    return finish_unit(c, u);
}

void set_qualname(Compiler& c, const ast::Name* name) {
    CompileUnit& u = current_unit(c);
    // A given name replaces the unit's own for the qualified name only; u.name stays as it is.
    ast::Name nm = name ? *name : u.name;
    if (c.units.size() == 1) {
        u.qualname = nm;
        return;
    }
    size_t pi = c.units.size() - 2;
    auto is_helper_scope = [](const CompileUnit& p) {
        // Kinds ordered after Comprehension are helper scopes, which must not show up in a
        // qualified name; a generic parameter scope is also known by its name prefix.
        return p.kind > ScopeKind::Comprehension || p.name.view().starts_with("<generic parameters of");
    };
    if (is_helper_scope(c.units[pi])) {
        if (pi == 0) {
            u.qualname = nm;
            return;
        }
        // One helper level is skipped. For def f[T] in class C the units are the module, C, the
        // generic parameter scope and f; the parent index moves from 2 to 1, and the result is
        // "C.f".
        --pi;
    }
    const CompileUnit& parent = c.units[pi];
    // A class or function whose name is declared global in the enclosing scope is really bound in
    // the module, so it gets its bare name without a prefix.
    if (u.kind == ScopeKind::Class || u.kind == ScopeKind::Function || u.kind == ScopeKind::AsyncFunction) {
        std::vector<SymbolTable*>& tables = c.symtables.tables;
        // With fewer tables than units, the new unit has no table of its own on the stack and the
        // top one is the enclosing table. Otherwise the top belongs to the unit itself and the one
        // below it is used.
        const SymbolTable* enclosing =
            tables.size() < c.units.size() ? tables.back() : tables.size() >= 2 ? tables[tables.size() - 2] : nullptr;
        if (enclosing) {
            ast::Name mangled = mangle_name(c, nm);
            const Symbol* s = enclosing->lookup(mangled.view());
            if (s && s->scope == SymbolScope::GlobalExplicit) {
                u.qualname = nm;
                return;
            }
        }
    }
    std::string base(parent.qualname ? parent.qualname->view() : parent.name.view());
    // A function g nested in f becomes "f.<locals>.g", while a method m of class C becomes "C.m".
    if (function_like(parent.kind)) base += ".<locals>";
    if (base == "<module>")
        u.qualname = nm;
    else
        u.qualname = ast::Name(base + "." + std::string(nm.view()));
}

// ---- Names ---------------------------------------------------------------------------

ast::Name mangle_name(Compiler& c, const ast::Name& name) {
    const CompileUnit& u = current_unit(c);
    if (!u.private_name) return name;
    // The reference below needs an object that lives on when no table is on the stack, hence the
    // static empty value.
    static const std::optional<std::vector<ast::Name>> kNoSet;
    const std::optional<std::vector<ast::Name>>& set =
        c.symtables.tables.empty() ? kNoSet : current_table(c).mangle_set;
    return dz::mangle_name(&*u.private_name, set, name);
}

// Names are inserted here as given, so callers mangle them first. The same holds for the cell and
// free lookups; varname_index alone mangles for itself.
uint32_t names_index(Compiler& c, const ast::Name& name) { return current_unit(c).names.insert(name); }

uint32_t varname_index(Compiler& c, const ast::Name& name) {
    ast::Name mangled = mangle_name(c, name);
    return current_unit(c).varnames.insert(mangled);
}

uint32_t cellvar_index(Compiler& c, const ast::Name& name) { return current_unit(c).cellvars.insert(name); }

uint32_t freevar_index(Compiler& c, const ast::Name& name) {
    CompileUnit& u = current_unit(c);
    // Cells and free variables share one numbering with the cells first: with 2 cells, free
    // variable 0 has index 2. A cell added later shifts these numbers, so an index holds only
    // while the cell count stays the same.
    return u.freevars.insert(name) + u.cellvars.size();
}

namespace {

// Gathers the names declared global in `t` (when `check_self`) and in every
// scope below it. A non-inlined child counts its own declarations; an
// inlined comprehension's names belong to its parent.
void collect_explicit_globals(const SymbolTable& t, bool check_self, std::unordered_set<std::string>& out) {
    if (check_self)
        for (const Symbol& s : t.symbols)
            if (s.scope == SymbolScope::GlobalExplicit) out.emplace(s.name.view());
    // The recursion is as deep as the scopes are nested, so the native stack is extended when
    // little of it is left.
    maybe_grow_stack(64 * 1024, 1024 * 1024, [&] {
        for (const auto& child : t.children) collect_explicit_globals(*child, !child->inlined, out);
        for (const auto& child : t.inlined_comprehensions) collect_explicit_globals(*child, false, out);
        for (const auto& child : t.kept_annotation_tables) collect_explicit_globals(*child, true, out);
        if (t.annotation_block) collect_explicit_globals(*t.annotation_block, true, out);
    });
}

// Whether some scope nested in the module declares `name` global: one walk
// of the whole tree on first use, then a set lookup per name.
bool global_in_descendants(Compiler& c, const SymbolTable& module, std::string_view name) {
    if (!c.globals_in_descendants_ready) {
        // The walk starts with check_self off: a global statement at module level itself does not
        // count, only those in scopes below it.
        collect_explicit_globals(module, false, c.globals_in_descendants);
        c.globals_in_descendants_ready = true;
    }
    return c.globals_in_descendants.count(std::string(name)) != 0;
}

bool implicit_class_name(std::string_view n) {
    // These names can be used in a class body without having a symbol. compile_name accepts them
    // with an unknown scope, where any other missing name is an error.
    static constexpr std::string_view kNames[] = {
        "__name__",     "__module__",          "__qualname__",  "__firstlineno__",  "__doc__",
        "__static_attributes__", "__annotate__", "__annotate_func__", "__classdictcell__", "__classcell__"};
    for (std::string_view k : kNames)
        if (n == k) return true;
    return false;
}

void emit_name_op(Compiler& c, NameUsage usage, Opcode load, Opcode store, Opcode del, uint32_t index) {
    emit_arg(c, usage == NameUsage::Load ? load : usage == NameUsage::Store ? store : del, index);
}

}  // namespace

CompileStatus compile_name(Compiler& c, const ast::Name& name, NameUsage usage) {
    // The method settles the scope first, from the special class names, the symbol or a fallback,
    // and then picks instructions by scope, usage and context. The lambdas in between each emit
    // one form of access.
    ast::Name mangled = mangle_name(c, name);
    std::string_view m = mangled.view();
    if (usage == NameUsage::Load && m == "__debug__") {
        // Loading __debug__ never reads a variable: it is True at optimize level 0 and False at
        // level 1 or above.
        emit_load_const(c, CompileConstant::of_bool(c.options.optimize == 0));
        return {};
    }
    CompileUnit& u = current_unit(c);
    SymbolTable& t = current_table(c);
    std::vector<SymbolTable*>& tables = c.symtables.tables;
    const Symbol* sym = t.lookup(m);
    // Type parameter scopes and the kinds ordered after them may use a name that only the directly
    // enclosing table knows, so that table is asked as well.
    if (!sym && t.kind >= ScopeKind::TypeParams && tables.size() >= 2) sym = tables[tables.size() - 2]->lookup(m);
    const bool can_see_class = t.can_see_class_scope;
    SymbolFlags class_flags = 0;
    if (can_see_class) {
        // The search starts one below the top: with 3 tables it visits index 1, then 0. It ends at
        // the nearest class even if that class lacks the name, which leaves class_flags at 0.
        for (size_t i = tables.size() - 1; i-- > 0;) {
            if (tables[i]->kind != ScopeKind::Class) continue;
            if (const Symbol* s = tables[i]->lookup(m)) class_flags = s->flags;
            break;
        }
    }
    SymbolScope scope;
    if (t.kind == ScopeKind::Class && !u.in_inlined_comprehension &&
        ((usage == NameUsage::Load && (m == "__classdict__" || m == "__conditional_annotations__")) ||
         (usage == NameUsage::Store && m == "__conditional_annotations__"))) {
        // enter_scope gave the class unit cells for these names, so they are reached as cells
        // whatever the symbol says. Inside an inlined comprehension the rule is off and the symbol
        // decides.
        scope = SymbolScope::Cell;
    } else if (sym) {
        scope = sym->scope;
    } else if (t.kind >= ScopeKind::TypeParams) {
        scope = SymbolScope::GlobalImplicit;
    } else if (implicit_class_name(m)) {
        scope = SymbolScope::Unknown;
    } else {
        return syntax_error(c, fmt::format("the symbol '{}' must be present in the symbol table, even when it is "
                                           "undefined in python.",
                                           m));
    }
    // If a nested scope declares a module variable global, the module uses global instructions for
    // it too. For x = 1 followed by a function with global x, the assignment becomes STORE_GLOBAL.
    bool force_global = t.kind == ScopeKind::Module &&
                        (scope == SymbolScope::Unknown || scope == SymbolScope::Local) &&
                        global_in_descendants(c, t, m);

    auto name_form = [&] {
        uint32_t i = names_index(c, mangled);
        // A comprehension inlined in a class body must not see the class's own names, so the load
        // goes to the globals. The lowest operand bit of LOAD_GLOBAL is a separate flag, so name
        // index 3 is passed as 6.
        if (usage == NameUsage::Load && t.kind == ScopeKind::Class && u.in_inlined_comprehension)
            emit_arg(c, Opcode::LOAD_GLOBAL, i << 1);
        else
            emit_name_op(c, usage, Opcode::LOAD_NAME, Opcode::STORE_NAME, Opcode::DELETE_NAME, i);
    };
    auto global_form = [&] {
        uint32_t i = names_index(c, mangled);
        emit_name_op(c, usage, Opcode::LOAD_GLOBAL, Opcode::STORE_GLOBAL, Opcode::DELETE_GLOBAL,
                     usage == NameUsage::Load ? i << 1 : i);
    };
    auto classdict_global = [&] {
        // The class namespace goes onto the stack first; the next instruction looks the name up in
        // it and then falls back to the globals.
        emit_arg(c, Opcode::LOAD_DEREF, freevar_index(c, ast::Name("__classdict__")));
        emit_arg(c, Opcode::LOAD_FROM_DICT_OR_GLOBALS, names_index(c, mangled));
    };
    auto deref = [&](uint32_t index) {
        if (usage != NameUsage::Load) {
            // Stores and deletes go straight to the cell; only loads may have to look in a class
            // namespace first.
            emit_arg(c, usage == NameUsage::Store ? Opcode::STORE_DEREF : Opcode::DELETE_DEREF, index);
        } else if (c.ctx.in_class && c.ctx.function_kind == 0 && !u.in_inlined_comprehension) {
            // In a class body the name may have been bound in the namespace already, so the
            // running locals are searched before the cell.
            emit(c, Opcode::LOAD_LOCALS);
            emit_arg(c, Opcode::LOAD_FROM_DICT_OR_DEREF, index);
        } else if (can_see_class) {
            // A scope that can see the class but runs apart from its body has no access to those
            // locals, so it reaches the namespace through the __classdict__ free variable.
            emit_arg(c, Opcode::LOAD_DEREF, freevar_index(c, ast::Name("__classdict__")));
            emit_arg(c, Opcode::LOAD_FROM_DICT_OR_DEREF, index);
        } else {
            emit_arg(c, Opcode::LOAD_DEREF, index);
        }
    };

    if (force_global) {
        global_form();
        return {};
    }
    switch (scope) {
        case SymbolScope::Unknown: name_form(); break;
        case SymbolScope::Local: {
            bool hidden = false;
            // Outside functions a local normally lives in the namespace. A name that an inlined
            // comprehension has turned into a fast local is the exception, and only while its
            // entry is true.
            if (c.ctx.function_kind == 0 && !u.fasthidden.empty()) {
                auto it = u.fasthidden.find(std::string(m));
                hidden = it != u.fasthidden.end() && it->second;
            }
            // The fast form passes the unmangled name, because varname_index does the mangling
            // itself.
            if (c.ctx.function_kind != 0 || hidden)
                emit_name_op(c, usage, Opcode::LOAD_FAST, Opcode::STORE_FAST, Opcode::DELETE_FAST,
                             varname_index(c, name));
            else
                name_form();
            break;
        }
        case SymbolScope::GlobalExplicit:
            // The class may hold its own binding of the name, which then wins over the global,
            // unless the class itself declared the name global.
            if (usage == NameUsage::Load && can_see_class && !(class_flags & DEF_GLOBAL))
                classdict_global();
            else
                global_form();
            break;
        case SymbolScope::GlobalImplicit:
            // Outside functions the name form is used, as the name may sit in the running
            // namespace before the globals and builtins are tried. Functions have no such
            // namespace and go to the globals directly.
            if (class_flags & DEF_GLOBAL)
                global_form();
            else if (usage == NameUsage::Load && can_see_class)
                classdict_global();
            else if (c.ctx.function_kind != 0)
                global_form();
            else
                name_form();
            break;
        // A free variable's index already includes the offset for the cells, so deref treats both
        // cases alike.
        case SymbolScope::Free: deref(freevar_index(c, mangled)); break;
        case SymbolScope::Cell: deref(cellvar_index(c, mangled)); break;
    }
    return {};
}

// ---- Closures --------------------------------------------------------------------------

CompileStatus get_ref_type(Compiler& c, const ast::Name& name, SymbolScope& out) {
    // The question is how the scope that creates a function holds a variable which the inner code
    // captures. The answer is Cell or Free; anything else is an error.
    SymbolTable& t = current_table(c);
    std::string_view n = name.view();
    // These cells are added by enter_scope and need not have a symbol, so they are answered before
    // the lookup.
    if (t.kind == ScopeKind::Class && (n == "__class__" || n == "__classdict__" || n == "__conditional_annotations__")) {
        out = SymbolScope::Cell;
        return {};
    }
    const Symbol* s = t.lookup(n);
    if (!s) return syntax_error(c, fmt::format("get_ref_type: cannot find symbol '{}'", n));
    if (s->scope == SymbolScope::Free || s->scope == SymbolScope::Cell) {
        out = s->scope;
        return {};
    }
    // A class may bind a name itself while its methods capture the same name from further out. The
    // symbol's own scope then describes the class binding, and this flag shows that the outer
    // variable must be passed through.
    if (s->flags & DEF_FREE_CLASS) {
        out = SymbolScope::Free;
        return {};
    }
    return syntax_error(c, fmt::format("get_ref_type: invalid scope for '{}'", n));
}

CompileStatus make_closure(Compiler& c, const CodeRef& code, uint32_t function_flags) {
    // The tuple is built in the order of the inner code's free variables, because each entry fills
    // the slot at the same position.
    std::vector<std::string> frees = code->freevars();
    if (!frees.empty()) {
        CompileUnit& u = current_unit(c);
        for (const std::string& f : frees) {
            ast::Name name(f);
            SymbolScope scope;
            DZ_CG_TRY(get_ref_type(c, name, scope));
            std::optional<uint32_t> cell = u.cellvars.find(f);
            std::optional<uint32_t> free = u.freevars.find(f);
            std::optional<uint32_t> index;
            if (scope == SymbolScope::Cell) {
                if (cell) index = *cell;
                else if (free) index = *free + u.cellvars.size();
            } else if (scope == SymbolScope::Free) {
                // With 2 cells, free variable 1 gives index 3. Each scope tries its own set first
                // and the other one second, so a name registered in just one of them is still
                // found.
                if (free) index = *free + u.cellvars.size();
                else if (cell) index = *cell;
            } else {
                return syntax_error(c, fmt::format("compiler_make_closure: unexpected ref_type {} for '{}'",
                                                   symbol_scope_name(scope), f));
            }
            if (!index) return syntax_error(c, fmt::format("compiler_make_closure: cannot find '{}' in parent vars", f));
            emit_arg(c, AnyInstruction(PseudoOp::LOAD_CLOSURE), *index);
        }
        emit_arg(c, Opcode::BUILD_TUPLE, uint32_t(frees.size()));
        emit_load_const(c, CompileConstant::of_code(code));
        emit(c, Opcode::MAKE_FUNCTION);
        emit_arg(c, Opcode::SET_FUNCTION_ATTRIBUTE, kFnClosure);
    } else {
        emit_load_const(c, CompileConstant::of_code(code));
        emit(c, Opcode::MAKE_FUNCTION);
    }
    // SET_FUNCTION_ATTRIBUTE takes the function from the top of the stack and the value from just
    // below it. Callers therefore push in the reverse of this order: defaults first, then keyword
    // defaults, then annotations. The closure tuple was pushed last and is already attached.
    for (uint32_t bit : {kFnAnnotations, kFnAnnotate, kFnKwDefaults, kFnDefaults})
        if (function_flags & bit) emit_arg(c, Opcode::SET_FUNCTION_ATTRIBUTE, bit);
    return {};
}

void apply_decorators(Compiler& c, const ast::ThinNodeList<ast::Decorator>& decorators) {
    // The decorators were pushed in source order before the definition, so they are applied from
    // the last to the first. The decorated object sits where a bound self would, which is why an
    // operand of 0 still passes one argument.
    for (uint32_t i = decorators.size(); i-- > 0;) {
        c.current_range = decorators[i].range;
        emit_arg(c, Opcode::CALL, 0);
    }
}

// ---- Type parameters -------------------------------------------------------------------

void add_format_param(Compiler& c) {
    CompileUnit& u = current_unit(c);
    // The leading dot keeps the name apart from any name in the source. It must become local slot
    // 0, which emit_format_check reads, so this is called right after enter_scope.
    u.varnames.insert(ast::Name(".format"));
    u.param_count = 1;
}

void emit_format_check(Compiler& c) {
    BlockId body = new_block(c);
    emit_arg(c, Opcode::LOAD_FAST, 0);
    emit_load_const(c, CompileConstant::of_int(ConstInt::from_u64(2)));
    emit_arg(c, Opcode::COMPARE_OP, 132);
    // If the comparison of the requested format with 2 is false, control jumps to the real body;
    // otherwise it falls into the raise.
    emit_jump(c, Opcode::POP_JUMP_IF_FALSE, body);
    emit_arg(c, Opcode::LOAD_COMMON_CONSTANT, 1);
    emit_arg(c, Opcode::RAISE_VARARGS, 1);
    switch_to_block(c, body);
}

CompileStatus compile_type_param_value(Compiler& c, const ast::Name& name, const ast::Expr& expr,
                                       bool allow_starred) {
    return compile_deferred_value(c, name, ScopeKind::TypeVariable, expr, allow_starred);
}

CompileStatus compile_deferred_value(Compiler& c, const ast::Name& name, ScopeKind kind, const ast::Expr& expr,
                                     bool allow_starred) {
    // The tuple (1) becomes the default of the format parameter, so the function can be called
    // without an argument. It is emitted before the scope is entered because it has to lie on the
    // enclosing unit's stack.
    emit_load_const(c, CompileConstant::of_tuple({CompileConstant::of_int(ConstInt::from_u64(1))}));
    uint32_t index = 0;
    DZ_CG_TRY(push_child_symbol_table(c, index));
    DZ_CG_TRY(enter_scope(c, name, kind, index, current_line(c)));
    add_format_param(c);
    emit_format_check(c);
    // The value is compiled like a function body, so function_kind is set and names take their
    // function forms. The whole context is saved and put back before the status is tested, so a
    // failure does not leave it changed.
    CompileContext saved = c.ctx;
    c.ctx.in_async_scope = false;
    c.ctx.function_kind = 1;
    CompileStatus st;
    if (allow_starred && expr.kind == ast::ExprKind::Starred) {
        st = compile_expression(c, *expr.starred.value);
        // A starred value, such as the default in [*Ts = *tuple[int]], is unpacked into exactly
        // one value for the return to take.
        if (st.ok()) emit_arg(c, Opcode::UNPACK_SEQUENCE, 1);
    } else {
        st = compile_expression(c, expr);
    }
    c.ctx = saved;
    DZ_CG_TRY(std::move(st));
    emit_return_value(c);
    // exit_scope makes the enclosing unit current again, so make_closure emits there and picks up
    // the default tuple pushed at the start.
    CodeRef code = exit_scope(c);
    return make_closure(c, code, kFnDefaults);
}

CompileStatus compile_type_params(Compiler& c, const ast::TypeParams& params) {
    bool seen_default = false;
    for (const ast::TypeParam& p : params.type_params) {
        c.current_range = p.range();
        const ast::Name& name = p.name().id;
        // The name string is the first operand of the intrinsic that creates the parameter.
        emit_load_const(c, CompileConstant::of_str(std::string(name.view())));
        switch (p.kind) {
            case ast::TypeParamKind::TypeVar:
                if (const ast::Box<ast::Expr>& bound = p.type_var.bound) {
                    // The bound is wrapped in a function and evaluated on demand, so it can refer
                    // to names defined later. T: (int, str) gives constraints, and T: int gives a
                    // bound.
                    DZ_CG_TRY(compile_type_param_value(c, name, *bound, false));
                    emit_arg(c, Opcode::CALL_INTRINSIC_2,
                             bound->kind == ast::ExprKind::Tuple ? INTRINSIC_TYPEVAR_WITH_CONSTRAINTS
                                                                 : INTRINSIC_TYPEVAR_WITH_BOUND);
                } else {
                    emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_TYPEVAR);
                }
                break;
            case ast::TypeParamKind::ParamSpec: emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_PARAMSPEC); break;
            case ast::TypeParamKind::TypeVarTuple:
                emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_TYPEVARTUPLE);
                break;
        }
        if (const ast::Box<ast::Expr>& def = p.default_()) {
            // Once one parameter has a default, all later ones need one: [T = int, U] fails at U.
            seen_default = true;
            DZ_CG_TRY(compile_type_param_value(c, name, *def, p.kind == ast::TypeParamKind::TypeVarTuple));
            emit_arg(c, Opcode::CALL_INTRINSIC_2, INTRINSIC_SET_TYPEPARAM_DEFAULT);
        } else if (seen_default) {
            return syntax_error(c, fmt::format("non-default type parameter '{}' follows default type parameter",
                                               name.view()));
        }
        // One copy is stored under the name and the other stays on the stack for the final tuple,
        // so [T, U] leaves two values for BUILD_TUPLE 2.
        emit_arg(c, Opcode::COPY, 1);
        DZ_CG_TRY(store_name(c, name));
    }
    // The tuple is located at the first parameter, since the loop has left the range at the last.
    // An empty list keeps the range and builds an empty tuple.
    if (!params.type_params.empty()) c.current_range = params.type_params[0].range();
    emit_arg(c, Opcode::BUILD_TUPLE, uint32_t(params.type_params.size()));
    return {};
}

}  // namespace dz::codegen
