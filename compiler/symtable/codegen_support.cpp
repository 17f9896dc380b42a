/*
 * Keeps a position in the tree of symbol tables while the code generator walks the syntax tree,
 * and answers small queries on those tables. Each table carries cursors over its children, its
 * kept annotation tables and its inlined comprehensions; entering a scope advances a cursor of the
 * innermost table and pushes the table found there, and leaving pops it. Tables are matched to
 * syntax by position, not by name, so code left uncompiled still has to go through the skip walks,
 * which consume the same tables. Those walks share a SkipState, whose error stops further steps.
 * The variable and default selections are resumable: each call continues where the last one ended.
 */
#include "compiler/symtable/codegen_support.h"

#include <fmt/format.h>

#include "compiler/symtable/expr_children.h"
#include "compiler/symtable/names.h"
#include "runtime/support/fault.h"

namespace dz {

using namespace ast;

namespace {
// Walks over expressions recurse; a compiled tree has passed the builder's
// depth limit, so these only continue on a fresh segment in the rare case
// of an oversized limit.
constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;
}  // namespace

// ---- the stack ------------------------------------------------------------------------

void SymbolTableStack::start(std::unique_ptr<SymbolTable> built) {
    // Replacing root frees any earlier build, so pointers still in tables would dangle; they are
    // cleared before the new root is pushed. The stack holds plain pointers, and root owns the
    // whole tree.
    root = std::move(built);
    tables.clear();
    tables.push_back(root.get());
}

// Resetting the cursors lets a table that is entered a second time hand out its own children from
// the first one again. The parent's cursor is separate and must be advanced by the caller.
static void push_entered(SymbolTableStack& stack, SymbolTable* t) {
    t->child_cursor = 0;
    t->kept_annotation_cursor = 0;
    t->inlined_comprehension_cursor = 0;
    stack.tables.push_back(t);
}

// An empty stack is an internal error, not a user's syntax error, so it does not go through
// SymbolTableError. The check has to come first because back() on an empty vector is undefined.
SymbolTable& current_symbol_table(SymbolTableStack& stack) {
    if (stack.tables.empty()) fatal_fault("symbol_table_stack is empty! This is a compiler bug");
    return *stack.tables.back();
}

// The location comes from current_range, so the caller must have set that range to the code being
// compiled before a step that can fail.
static SymbolTableError stack_error(SymbolTableStack& stack, std::string message) {
    return SymbolTableError{std::move(message), location_for_range(stack.source, stack.current_range)};
}

// On failure the error is filled in, null is returned and nothing is pushed, so a caller must not
// leave a scope it did not get. On success the returned table stays owned by its parent.
SymbolTable* enter_next_symbol_table(SymbolTableStack& stack, std::optional<SymbolTableError>& error) {
    if (stack.tables.empty()) fatal_fault("no current symbol table");
    SymbolTable& top = *stack.tables.back();
    // Annotation tables passed here are consumed for good, so one that is wanted must be entered
    // before the next ordinary child. With children Annotation, Annotation, Function and the
    // cursor at 0, the loop stops at 2, Function is entered and the cursor ends at 3.
    while (top.child_cursor < top.children.size() &&
           top.children[top.child_cursor]->kind == ScopeKind::Annotation)
        ++top.child_cursor;
    if (top.child_cursor < top.children.size()) {
        // The parent's cursor moves before the child is pushed, so after the child is left the
        // parent already points at the following sibling.
        SymbolTable* child = top.children[top.child_cursor++].get();
        push_entered(stack, child);
        return child;
    }
    error = stack_error(stack, fmt::format("no symbol table available in {} (type: {})", name_text(top.name),
                                           scope_kind_name(top.kind)));
    return nullptr;
}

// Popping drops just the pointer. The table itself lives on in the tree, so the returned reference
// stays valid as long as the root does.
SymbolTable& leave_symbol_table(SymbolTableStack& stack) {
    if (stack.tables.empty()) fatal_fault("compiler bug");
    SymbolTable* t = stack.tables.back();
    stack.tables.pop_back();
    return *t;
}

void discard_symbol_table(SymbolTableStack& stack) {
    if (stack.tables.empty()) fatal_fault("compiler bug");
    stack.tables.pop_back();
}

// The next annotation table of `t` and the cursor it comes from.
static SymbolTable* next_annotation_table(SymbolTable& t, uint32_t** cursor) {
    // A table at the child cursor takes precedence over the kept ones. The cursor is handed back
    // by address so that the caller can advance whichever list supplied the table.
    if (t.child_cursor < t.children.size() && t.children[t.child_cursor]->kind == ScopeKind::Annotation) {
        *cursor = &t.child_cursor;
        return t.children[t.child_cursor].get();
    }
    if (t.kept_annotation_cursor < t.kept_annotation_tables.size()) {
        *cursor = &t.kept_annotation_cursor;
        return t.kept_annotation_tables[t.kept_annotation_cursor].get();
    }
    // The cursor pointer is left unset here, so callers must test the result before they
    // dereference it.
    return nullptr;
}

// This only peeks: no cursor moves, so an enter call right after it finds the same table. The
// result is false both when there is no annotation table and when the next one is not marked as
// used.
bool next_annotation_scope_used(SymbolTableStack& stack) {
    uint32_t* cursor;
    SymbolTable* a = next_annotation_table(current_symbol_table(stack), &cursor);
    return a && a->annotations_used;
}

bool enter_annotation_symbol_table(SymbolTableStack& stack) {
    uint32_t* cursor;
    SymbolTable* a = next_annotation_table(current_symbol_table(stack), &cursor);
    if (!a) return false;
    // This advances the parent's cursor, in the child list or the kept list, so the same
    // annotation table is not found twice.
    ++*cursor;
    push_entered(stack, a);
    return true;
}

// ---- skip walks ------------------------------------------------------------------------

bool advance_inlined_comprehension(SkipState& state) {
    // True means one inlined comprehension of the current table was counted off. It has no scope
    // to enter, so the caller must walk its inner expressions against the current table. False
    // leaves the cursors as they were.
    if (state.error || state.stack.tables.empty()) return false;
    SymbolTable& top = *state.stack.tables.back();
    if (top.inlined_comprehension_cursor < top.inlined_comprehensions.size()) {
        ++top.inlined_comprehension_cursor;
        return true;
    }
    return false;
}

// Moves the parent past one child without walking into it. Scopes nested in that child hang below
// it, not below the parent, so the bodies of skipped functions, lambdas and classes need no walk
// of their own.
void enter_and_leave_next_child(SkipState& state) {
    if (state.error) return;
    if (enter_next_symbol_table(state.stack, state.error)) leave_symbol_table(state.stack);
}

static void skip_optional(SkipState& state, const Box<Expr>& e) {
    if (e) skip_expr_scopes(state, *e);
}

static void skip_interpolations(SkipState& state, const std::vector<InterpolatedStringElement>& elements) {
    auto f = [&state](const Expr& e) { skip_expr_scopes(state, e); };
    for_each_interpolation_expr(elements, f);
}

// The first iterable is left out because the caller has already walked it in the enclosing scope;
// walking it again would consume its scopes twice. For "for x in a for y in b if c" this visits x,
// y, b and c, but not a.
static void skip_comprehension_rest(SkipState& state, const std::vector<Comprehension>& gens) {
    for (size_t i = 0; i < gens.size(); ++i) {
        skip_expr_scopes(state, gens[i].target);
        if (i > 0) skip_expr_scopes(state, gens[i].iter);
        for (const Expr& c : gens[i].ifs) skip_expr_scopes(state, c);
    }
}

static void skip_expr_impl(SkipState& state, const Expr& e) {
    if (state.error) return;
    switch (e.kind) {
        case ExprKind::Lambda: {
            // Defaults are evaluated in the enclosing scope, so their scopes come off the current
            // table, ahead of the lambda's own.
            if (e.lambda.parameters) {
                auto f = [&state](const Expr& d) { skip_expr_scopes(state, d); };
                for_each_parameter_default(*e.lambda.parameters, f);
            }
            enter_and_leave_next_child(state);
            return;
        }
        case ExprKind::Generator:
            // The first iterable of a generator expression belongs to the enclosing scope. The
            // remaining parts lie inside the child table and are covered by the single step past
            // it.
            if (!e.generator.generators.empty()) skip_expr_scopes(state, e.generator.generators[0].iter);
            enter_and_leave_next_child(state);
            return;
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::DictComp: {
            const std::vector<Comprehension>& gens = e.kind == ExprKind::ListComp  ? e.list_comp.generators
                                                     : e.kind == ExprKind::SetComp ? e.set_comp.generators
                                                                                   : e.dict_comp.generators;
            if (!gens.empty()) skip_expr_scopes(state, gens[0].iter);
            // An inlined comprehension keeps its inner scopes in the current table, so its parts
            // must be walked here. Otherwise the child table holds them and one step passes them
            // all.
            if (advance_inlined_comprehension(state)) {
                skip_comprehension_rest(state, gens);
                if (e.kind == ExprKind::DictComp) {
                    skip_expr_scopes(state, *e.dict_comp.value);
                    // The key may be absent, while the value and the elements of the other
                    // comprehensions are dereferenced without a test.
                    skip_optional(state, e.dict_comp.key);
                } else {
                    skip_expr_scopes(state, e.kind == ExprKind::ListComp ? *e.list_comp.elt : *e.set_comp.elt);
                }
            } else {
                enter_and_leave_next_child(state);
            }
            return;
        }
        case ExprKind::FString:
            for (const FStringPart& part : e.fstring.value.parts())
                if (part.kind == FStringPartKind::FString) skip_interpolations(state, part.fstring.elements);
            return;
        case ExprKind::TString:
            for (const TString& part : e.tstring.value.parts()) skip_interpolations(state, part.elements);
            return;
        // Other expressions open no scope themselves, but a lambda or comprehension may sit deeper
        // inside, so the walk continues through their children.
        default:
            for_each_child_expr(e, [&state](const Expr& c) { skip_expr_scopes(state, c); });
            return;
    }
}

void skip_expr_scopes(SkipState& state, const Expr& e) {
    // Nested expressions come back through this function rather than the impl, so the remaining
    // stack is checked at each level of nesting.
    maybe_grow_stack(kRedZone, kSegment, [&] { skip_expr_impl(state, e); });
}

static void skip_body(SkipState& state, const ThinNodeList<Stmt>& body) {
    for (const Stmt& s : body) skip_stmt_scopes(state, s);
}

// Patterns open no scopes, but the values, mapping keys and class expressions in them are ordinary
// expressions and are passed to the expression walk. Singleton and star patterns hold none.
static void skip_pattern(SkipState& state, const Pattern& p) {
    switch (p.kind) {
        case PatternKind::MatchValue: skip_expr_scopes(state, *p.match_value.value); break;
        case PatternKind::MatchSingleton:
        case PatternKind::MatchStar: break;
        case PatternKind::MatchSequence:
            for (const Pattern& q : p.match_sequence.patterns) skip_pattern(state, q);
            break;
        case PatternKind::MatchOr:
            for (const Pattern& q : p.match_or.patterns) skip_pattern(state, q);
            break;
        case PatternKind::MatchMapping:
            for (const Expr& k : p.match_mapping.keys) skip_expr_scopes(state, k);
            for (const Pattern& q : p.match_mapping.patterns) skip_pattern(state, q);
            break;
        case PatternKind::MatchClass:
            skip_expr_scopes(state, *p.match_class.cls);
            for (const Pattern& q : p.match_class.arguments.patterns) skip_pattern(state, q);
            for (const PatternKeyword& k : p.match_class.arguments.keywords) skip_pattern(state, k.pattern);
            break;
        case PatternKind::MatchAs:
            // A capture such as "case x" or the wildcard has no inner pattern, so the pointer may
            // be null.
            if (p.match_as.pattern) skip_pattern(state, *p.match_as.pattern);
            break;
    }
}

static void skip_stmt_impl(SkipState& state, const Stmt& s) {
    if (state.error) return;
    switch (s.kind) {
        case StmtKind::FunctionDef: {
            const StmtFunctionDef& f = s.function_def;
            if (f.parameters) {
                auto d = [&state](const Expr& e) { skip_expr_scopes(state, e); };
                for_each_parameter_default(*f.parameters, d);
            }
            for (const Decorator& dec : f.decorator_list) skip_expr_scopes(state, dec.expression);
            // An error from a default or decorator ends the step here, before the annotation
            // handling below could move a cursor or replace the error.
            if (state.error) return;
            // With children Annotation (used) and Function and the cursor at 0, entering moves it
            // to 1 and the child step to 2. An unused Annotation is passed by the child step
            // itself, which also ends at 2. With type parameters, one child step is all that is
            // taken.
            if (!f.type_params && next_annotation_scope_used(state.stack)) {
                if (enter_annotation_symbol_table(state.stack)) {
                    // The table was entered just to advance the cursor, so it is popped at once
                    // and its contents are not walked.
                    discard_symbol_table(state.stack);
                } else {
                    SymbolTable& top = current_symbol_table(state.stack);
                    state.error = stack_error(state.stack,
                                              fmt::format("no annotation symbol table available in {} (type: {})",
                                                          name_text(top.name), scope_kind_name(top.kind)));
                    return;
                }
            }
            enter_and_leave_next_child(state);
            return;
        }
        case StmtKind::ClassDef: {
            const StmtClassDef& c = s.class_def;
            for (const Decorator& dec : c.decorator_list) skip_expr_scopes(state, dec.expression);
            // With type parameters, the bases and keywords are evaluated inside the type parameter
            // scope, so their scopes go with the one child below. Walking them here too would
            // consume children that belong to later code.
            if (!c.type_params && c.arguments) {
                for (const Expr& b : c.arguments->args) skip_expr_scopes(state, b);
                for (const Keyword& k : c.arguments->keywords) skip_expr_scopes(state, k.value);
            }
            enter_and_leave_next_child(state);
            return;
        }
        // The alias value is evaluated lazily in its own scope, so one step past the child covers
        // the statement.
        case StmtKind::TypeAlias: enter_and_leave_next_child(state); return;
        case StmtKind::Return: skip_optional(state, s.return_.value); return;
        case StmtKind::Delete:
            for (const Expr& t : s.delete_.targets) skip_expr_scopes(state, t);
            return;
        case StmtKind::Assign:
            // The value comes before the targets, which is the order in which an assignment
            // evaluates them.
            skip_expr_scopes(state, *s.assign.value);
            for (const Expr& t : s.assign.targets) skip_expr_scopes(state, t);
            return;
        case StmtKind::AugAssign:
            skip_expr_scopes(state, *s.aug_assign.target);
            skip_expr_scopes(state, *s.aug_assign.value);
            return;
        case StmtKind::AnnAssign:
            // Only the target and the optional value are walked; the annotation expression moves
            // no cursor here.
            skip_expr_scopes(state, *s.ann_assign.target);
            skip_optional(state, s.ann_assign.value);
            return;
        case StmtKind::For:
            skip_expr_scopes(state, *s.for_.target);
            skip_expr_scopes(state, *s.for_.iter);
            skip_body(state, s.for_.body);
            skip_body(state, s.for_.orelse);
            return;
        case StmtKind::While:
            skip_expr_scopes(state, *s.while_.test);
            skip_body(state, s.while_.body);
            skip_body(state, s.while_.orelse);
            return;
        case StmtKind::If:
            skip_expr_scopes(state, *s.if_.test);
            skip_body(state, s.if_.body);
            for (const ElifElseClause& c : s.if_.elif_else_clauses) {
                // A clause without a test is the else branch.
                if (c.test) skip_expr_scopes(state, *c.test);
                skip_body(state, c.body);
            }
            return;
        case StmtKind::With:
            for (const WithItem& item : s.with.items) {
                skip_expr_scopes(state, item.context_expr);
                skip_optional(state, item.optional_vars);
            }
            skip_body(state, s.with.body);
            return;
        case StmtKind::Match:
            skip_expr_scopes(state, *s.match.subject);
            for (const MatchCase& c : s.match.cases) {
                skip_pattern(state, c.pattern);
                skip_optional(state, c.guard);
                skip_body(state, c.body);
            }
            return;
        case StmtKind::Raise:
            skip_optional(state, s.raise.exc);
            skip_optional(state, s.raise.cause);
            return;
        case StmtKind::Try:
            skip_body(state, s.try_.body);
            for (const ExceptHandler& h : s.try_.handlers) {
                skip_optional(state, h.type_);
                skip_body(state, h.body);
            }
            skip_body(state, s.try_.orelse);
            skip_body(state, s.try_.finalbody);
            return;
        case StmtKind::Assert:
            skip_expr_scopes(state, *s.assert_.test);
            skip_optional(state, s.assert_.msg);
            return;
        case StmtKind::Expr: skip_expr_scopes(state, *s.expr.value); return;
        // Statement kinds not listed above move no cursor. A new kind that can hold expressions or
        // a body needs its own case, or the tables after it fall out of step.
        default: return;
    }
}

void skip_stmt_scopes(SkipState& state, const Stmt& s) {
    maybe_grow_stack(kRedZone, kSegment, [&] { skip_stmt_impl(state, s); });
}

// ---- await search ----------------------------------------------------------------------

static void contains_await(bool& found, const Expr& e) {
    // The found flag is both the result and the stop signal: once it is set, the remaining
    // siblings return at once.
    if (found) return;
    if (e.kind == ExprKind::Await) {
        found = true;
        return;
    }
    // Stays null for other kinds, including generator expressions, so their async clauses are not
    // tested. Children are still searched, so an await below such an expression can count if the
    // child walk reaches it.
    const std::vector<Comprehension>* gens = nullptr;
    if (e.kind == ExprKind::ListComp) gens = &e.list_comp.generators;
    if (e.kind == ExprKind::SetComp) gens = &e.set_comp.generators;
    if (e.kind == ExprKind::DictComp) gens = &e.dict_comp.generators;
    if (gens)
        for (const Comprehension& g : *gens)
            if (g.is_async) {
                found = true;
                return;
            }
    for_each_child_expr(e, [&found](const Expr& c) {
        maybe_grow_stack(kRedZone, kSegment, [&] { contains_await(found, c); });
    });
}

bool expr_contains_await(const Expr& e) {
    bool found = false;
    contains_await(found, e);
    return found;
}

// ---- selections -------------------------------------------------------------------------

std::vector<Name> annotation_free_names(const SymbolTable& table) {
    // Names keep the order of the block's symbol list. A table without an annotation block gives
    // an empty list.
    std::vector<Name> out;
    if (table.annotation_block)
        for (const Symbol& s : table.annotation_block->symbols)
            if (s.scope == SymbolScope::Free) out.push_back(s.name);
    return out;
}

std::optional<Name> next_cell_variable(SymbolCursor& c) {
    while (c.pos < c.table->symbols.size()) {
        // The position moves past the symbol before the test, so the next call resumes after the
        // one returned. For a (Cell), b (neither) and c (DEF_COMP_CELL), successive calls give a,
        // c and then nothing.
        const Symbol& s = c.table->symbols[c.pos++];
        if (s.scope == SymbolScope::Cell || (s.flags & DEF_COMP_CELL)) return s.name;
    }
    return std::nullopt;
}

// Resumes from the cursor like the cell selection, but what counts as free also depends on the
// kind of unit being compiled and on how many scopes are open. The context should stay the same
// for one full pass.
std::optional<Name> next_free_variable(SymbolCursor& c, const FreeVariableContext& ctx) {
    const bool function_like = ctx.compiled_kind == ScopeKind::Function ||
                               ctx.compiled_kind == ScopeKind::AsyncFunction ||
                               ctx.compiled_kind == ScopeKind::Lambda;
    while (c.pos < c.table->symbols.size()) {
        const Symbol& s = c.table->symbols[c.pos++];
        // A DEF_FREE_CLASS symbol whose scope is not Free counts in a unit other than a class, and
        // in a class once two scopes are open. For a class, open_scopes of 1 leaves it out and 2
        // lets it in.
        bool candidate = s.scope == SymbolScope::Free ||
                         ((s.flags & DEF_FREE_CLASS) &&
                          (ctx.compiled_kind != ScopeKind::Class || ctx.open_scopes >= 2));
        if (!candidate) continue;
        // In a function-like unit, a symbol with no flag set whose name is also free in the
        // annotation block is passed over. If x is listed, x with flags 0 is skipped, but with any
        // flag set it is returned. A null list turns this filter off.
        if (function_like && s.flags == 0 && ctx.annotation_free) {
            bool listed = false;
            for (const Name& n : *ctx.annotation_free)
                if (n == s.name) { listed = true; break; }
            if (listed) continue;
        }
        return s.name;
    }
    return std::nullopt;
}

// Parameters without a default are stepped over, and null marks the end. For "(a, b=1, /, c=2)"
// the calls give 1, then 2, then null. The returned expression stays owned by the parameters.
const Expr* next_parameter_default(ParameterDefaultCursor& c) {
    if (!c.params) return nullptr;
    while (c.posonly < c.params->posonlyargs.size()) {
        const ParameterWithDefault& p = c.params->posonlyargs[c.posonly++];
        if (p.default_) return p.default_.get();
    }
    while (c.args < c.params->args.size()) {
        const ParameterWithDefault& p = c.params->args[c.args++];
        if (p.default_) return p.default_.get();
    }
    return nullptr;
}

// An empty line gives false, as does one made of spaces. A tab is not a space here, so a line
// holding just a tab gives true.
bool line_has_non_space(std::string_view line) {
    for (char ch : line)
        if (ch != ' ') return true;
    return false;
}

// Counting stops at the first other character, so two spaces and a tab give 2. A line of spaces
// alone gives its full length, so it takes line_has_non_space to tell a blank line from an
// indented one.
uint32_t leading_space_count(std::string_view line) {
    uint32_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

}  // namespace dz
