// The code generator's view of the tables: the stack with its cursors, the
// skip walks, the await search and the cell/free selections.
#include <algorithm>

#include "compiler/symtable/codegen_support.h"
#include "tests/symtable/support.h"

namespace dz::testing {
namespace {

using namespace ast;

// Drives the code generator's view of finished symbol tables from source snippets. start() parses
// and builds the tables, then moves them into a SymbolTableStack, so tests read them through
// stack.root and not through Built::table(); built stays alive because stmt() returns references
// into its syntax tree. Entering or skipping a scope advances cursors in the current table, and
// each test checks where those cursors end up. The later tests need no stack: they search a parsed
// expression for await, or drain cell names, free names and parameter defaults one at a time
// through a cursor.
struct Compiled {
    Built built;
    SymbolTableStack stack;
};

// Builds the tables and starts a stack on them.
std::unique_ptr<Compiled> start(const char* src) {
    auto c = std::make_unique<Compiled>();
    c->built = build(src);
    EXPECT_TRUE(c->built.result.ok());
    c->stack.source = src;
    c->stack.start(std::move(c->built.result.table));
    return c;
}

const Stmt& stmt(const Compiled& c, size_t i) { return c.built.parse.parsed.syntax.module.body[i]; }

TEST(SymbolTableStack, EntersChildrenInCreationOrderPastAnnotationScopes) {
    auto c = start("def f(x: int): pass\ndef g(): pass\n");
    SymbolTable& top = current_symbol_table(c->stack);
    // Even g, which has no annotations, owns an annotation scope, so two functions make four
    // children.
    ASSERT_EQ(top.children.size(), 4u);  // two annotation scopes, two functions
    std::optional<SymbolTableError> err;
    SymbolTable* f = enter_next_symbol_table(c->stack, err);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, std::string_view("f"));
    // Position 0 was f's annotation scope, passed over because it was not entered first, and
    // position 1 was f itself, which leaves the cursor at 2.
    EXPECT_EQ(top.child_cursor, 2u);
    EXPECT_EQ(&leave_symbol_table(c->stack), f);
    // g's annotation scope is unused and skipped the same way.
    EXPECT_FALSE(next_annotation_scope_used(c->stack));
    SymbolTable* g = enter_next_symbol_table(c->stack, err);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, std::string_view("g"));
    leave_symbol_table(c->stack);
    // Nothing left: a syntax error at the current range.
    c->stack.current_range = TextRange{20, 23};
    EXPECT_EQ(enter_next_symbol_table(c->stack, err), nullptr);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "no symbol table available in top (type: Module)");
    EXPECT_EQ(err->location, (SymbolLocation{2, 1, 2, 4}));
}

TEST(SymbolTableStack, AnnotationScopesAreEnteredFromTheirList) {
    auto c = start("def f(x: int): pass\n");
    // Without the future import the annotation scope is an ordinary child, so entering it moves
    // child_cursor from 0 to 1.
    ASSERT_TRUE(next_annotation_scope_used(c->stack));
    ASSERT_TRUE(enter_annotation_symbol_table(c->stack));
    EXPECT_EQ(current_symbol_table(c->stack).kind, ScopeKind::Annotation);
    discard_symbol_table(c->stack);
    EXPECT_EQ(c->stack.root->child_cursor, 1u);

    auto k = start("from __future__ import annotations\ndef f(x: int): pass\n");
    // Under the future import the annotation scope is kept in a list of its own with its own
    // cursor, so f is the only child left.
    ASSERT_EQ(k->stack.root->children.size(), 1u);
    ASSERT_TRUE(next_annotation_scope_used(k->stack));
    ASSERT_TRUE(enter_annotation_symbol_table(k->stack));
    leave_symbol_table(k->stack);
    EXPECT_EQ(k->stack.root->kept_annotation_cursor, 1u);
    // The single kept table has been used, so a second attempt reports false and enters nothing.
    EXPECT_FALSE(enter_annotation_symbol_table(k->stack));
}

TEST(SymbolTableStack, EnteredTablesStartAtTheirFirstChild) {
    auto c = start("def f():\n    def g(): pass\n");
    std::optional<SymbolTableError> err;
    SymbolTable* f = enter_next_symbol_table(c->stack, err);
    ASSERT_TRUE(f);
    ASSERT_TRUE(enter_next_symbol_table(c->stack, err));
    leave_symbol_table(c->stack);
    // f's own cursor passed g's unused annotation scope and then g. The pointer f stays usable
    // after the scope is left, since the parent still owns the table.
    EXPECT_EQ(f->child_cursor, 2u);
    leave_symbol_table(c->stack);
    // Entering the same scope again (a fresh copy in effect) starts over.
    c->stack.root->child_cursor = 0;
    f = enter_next_symbol_table(c->stack, err);
    // The walk above left this cursor at 2. Without a reset on entry, a second pass over f's body
    // would find no scope for g.
    EXPECT_EQ(f->child_cursor, 0u);
}

TEST(SymbolTableStack, SkippedStatementsPassTheirScopes) {
    auto c = start(
        "def f(x: int, y=lambda: 0): pass\n"
        "class K([q for q in r][0]):\n    def m(self): pass\n"
        "if a:\n    z = (lambda: 1)\n"
        "def g(): pass\n");
    SkipState s{c->stack, std::nullopt};
    // The skipped statements hold a lambda default, a class with a method, and a lambda under an
    // if. Each must move the cursor by exactly the scopes it created, or the next entry would
    // return something other than g.
    for (size_t i = 0; i < 3; ++i) skip_stmt_scopes(s, stmt(*c, i));
    ASSERT_FALSE(s.error) << s.error->message;
    std::optional<SymbolTableError> err;
    SymbolTable* g = enter_next_symbol_table(c->stack, err);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, std::string_view("g"));
    // The comprehension in K's bases is evaluated in the module scope and inlined there, so it
    // counts on this cursor and not among the children.
    EXPECT_EQ(c->stack.root->inlined_comprehension_cursor, 1u);
}

TEST(SymbolTableStack, SkippedExpressionsPassTheirScopes) {
    struct Case {
        const char* src;
        uint32_t children;  // child positions consumed
        uint32_t inlined;   // inlined-comprehension positions consumed
    };
    // A lambda inside an inlined comprehension is a child of the enclosing scope, which gives 1
    // and 1. A generator expression is a scope itself and hides its lambda, which gives 1 and 0. A
    // lambda's default belongs outside that lambda, so the third case uses two children. The last
    // case finds scopes in both the interpolation and its format spec.
    for (const Case& k : {Case{"[lambda: 0 for x in y]\n", 1, 1}, Case{"(lambda: 0 for x in y)\n", 1, 0},
                          Case{"f(lambda a=(lambda: 0): 1)\n", 2, 0}, Case{"{k: v for k, v in d}\n", 0, 1},
                          Case{"f'{(lambda: 1)()!r:{[w for w in v]}}'\n", 1, 1}}) {
        auto c = start(k.src);
        SkipState s{c->stack, std::nullopt};
        skip_stmt_scopes(s, stmt(*c, 0));
        EXPECT_FALSE(s.error) << k.src;
        EXPECT_EQ(c->stack.root->child_cursor, k.children) << k.src;
        EXPECT_EQ(c->stack.root->inlined_comprehension_cursor, k.inlined) << k.src;
        // Reaching the end shows that the walk missed no child; the fixed count alone would not.
        EXPECT_EQ(c->stack.root->child_cursor, c->stack.root->children.size()) << k.src;
    }
    // In a scope where the comprehension was not inlined it is one child.
    auto c = start("class C:\n    def m(self) -> [lambda: 0 for x in y]: pass\n");
    std::optional<SymbolTableError> err;
    enter_next_symbol_table(c->stack, err);  // C
    ASSERT_TRUE(enter_annotation_symbol_table(c->stack));
    SkipState s{c->stack, std::nullopt};
    // The walk runs in m's annotation scope, where the comprehension is a child table of its own.
    // The lambda lies inside that table, so only one position is used here.
    skip_expr_scopes(s, *stmt(*c, 0).class_def.body[0].function_def.returns);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(current_symbol_table(c->stack).child_cursor, 1u);
    EXPECT_EQ(current_symbol_table(c->stack).inlined_comprehension_cursor, 0u);
}

TEST(SymbolTableStack, MismatchedTablesFillTheErrorSlot) {
    auto c = start("f = lambda: 0\n");
    // The lambda's table is removed, so the tree now asks for a scope the tables do not have. The
    // walk must record this in s.error.
    c->stack.root->children.clear();
    SkipState s{c->stack, std::nullopt};
    skip_stmt_scopes(s, stmt(*c, 0));
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->message, "no symbol table available in top (type: Module)");
}

TEST(AwaitSearch, FindsAwaitAndAsyncComprehensions) {
    struct Case {
        const char* expr;
        bool found;
    };
    // A list, set or dict comprehension with async for counts as awaiting, while a generator
    // expression with async for does not. An await in a generator's element still counts, and so
    // does one in a lambda body. The search also goes through nested calls, keyword arguments and
    // f-string interpolations.
    for (const Case& k : {Case{"[x async for x in y]", true}, Case{"(x async for x in y)", false},
                          Case{"[await x for x in y]", true}, Case{"(await x for x in y)", true},
                          Case{"f(g(h=[(await x) for x in y]))", true}, Case{"{x: y async for x, y in z}", true},
                          Case{"[[a async for a in b] for c in d]", true}, Case{"lambda: (await x)", true},
                          Case{"f'{await x}'", true}, Case{"x + y[1:2]", false}}) {
        std::string src = std::string("_ = ") + k.expr + "\n";
        parser::ParseResult r = parser::parse_source(src, parser::ParseOptions{});
        ASSERT_TRUE(r.ok()) << src;
        EXPECT_EQ(expr_contains_await(*r.parsed.syntax.module.body[0].assign.value), k.found) << k.expr;
    }
}

// ---- selections ------------------------------------------------------------------

std::vector<std::string> drain_cells(const SymbolTable& t) {
    std::vector<std::string> out;
    SymbolCursor cur{&t};
    while (auto n = next_cell_variable(cur)) out.emplace_back(n->view());
    // Sorting keeps the expected lists independent of the order in which the cursor yields names.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> drain_free(const SymbolTable& t, ScopeKind kind, uint32_t open_scopes) {
    std::vector<ast::Name> ann = annotation_free_names(t);
    // The context holds the address of ann, so ann must outlive the loop below.
    FreeVariableContext ctx{kind, open_scopes, &ann};
    std::vector<std::string> out;
    SymbolCursor cur{&t};
    while (auto n = next_free_variable(cur, ctx)) out.emplace_back(n->view());
    std::sort(out.begin(), out.end());
    return out;
}

using Names = std::vector<std::string>;

TEST(SymbolSelections, CellVariables) {
    Built b = build("def f(x, y):\n    def g(): return x\nclass C:\n    z = 1\n    [lambda: z for z in v]\n");
    ASSERT_TRUE(b.result.ok());
    // y is left out because no inner function reads it.
    EXPECT_EQ(drain_cells(*find_scope(b.table(), "f:Function")), Names{"x"});
    // A class-body name that an inlined comprehension needs as a cell.
    const SymbolTable* c = find_scope(b.table(), "C");
    EXPECT_EQ(drain_cells(*c), Names{"z"});
    // z is still Local in the class table although it was reported as a cell, so testing the scope
    // field alone would miss it.
    EXPECT_EQ(c->lookup("z")->scope, SymbolScope::Local);
}

TEST(SymbolSelections, FreeVariables) {
    Built b = build("def f():\n    x = 1\n    class Inner:\n        x = 2\n        def g(self): return x\n");
    ASSERT_TRUE(b.result.ok());
    const SymbolTable* inner = find_scope(b.table(), "f:Function/Inner");
    // Inner binds its own x, but g skips class scopes and reads f's x. Inner must therefore pass
    // that variable on even though it has a local of the same name. With one open scope instead of
    // two, the same table yields nothing.
    EXPECT_EQ(drain_free(*inner, ScopeKind::Class, 2), Names{"x"});
    EXPECT_EQ(drain_free(*inner, ScopeKind::Class, 1), Names{});
    EXPECT_EQ(drain_free(*find_scope(b.table(), "f:Function/Inner/g:Function"), ScopeKind::Function, 3), Names{"x"});

    // A name only the function's annotation block needs is not the
    // function's free variable, unless the function uses it too.
    Built a = build("def f():\n    x = 1\n    def g():\n        y: (lambda: x)\n");
    ASSERT_TRUE(a.result.ok());
    const SymbolTable* g = find_scope(a.table(), "f:Function/g:Function");
    ASSERT_TRUE(g->lookup("x"));
    EXPECT_EQ(g->lookup("x")->scope, SymbolScope::Free);
    // The lookup says Free, yet x is dropped because annotation_free_names lists it and the body
    // of g never uses it.
    EXPECT_EQ(drain_free(*g, ScopeKind::Function, 2), Names{});
    Built u = build("def f():\n    x = 1\n    def g():\n        y: (lambda: x)\n        return x\n");
    ASSERT_TRUE(u.result.ok());
    EXPECT_EQ(drain_free(*find_scope(u.table(), "f:Function/g:Function"), ScopeKind::Function, 2), Names{"x"});
}

TEST(SymbolSelections, PositionalParameterDefaults) {
    struct Case {
        const char* src;
        std::vector<uint64_t> defaults;
    };
    // Only positional defaults are yielded, in source order: keyword-only c=2 and d=4 are left
    // out, while defaults on both sides of the slash are kept.
    for (const Case& k : {Case{"def f(a, /, b=1, *, c=2): pass\n", {1}}, Case{"def f(a=1, /, b=2): pass\n", {1, 2}},
                          Case{"def f(a, b=3, *c, d=4, **e): pass\n", {3}}, Case{"def f(): pass\n", {}}}) {
        parser::ParseResult r = parser::parse_source(k.src, parser::ParseOptions{});
        ASSERT_TRUE(r.ok());
        ParameterDefaultCursor cur{r.parsed.syntax.module.body[0].function_def.parameters.get()};
        std::vector<uint64_t> got;
        while (const Expr* d = next_parameter_default(cur)) got.push_back(d->number_literal.value.int_value.small);
        EXPECT_EQ(got, k.defaults) << k.src;
    }
    // A null parameter list ends the walk at once.
    ParameterDefaultCursor none{nullptr};
    EXPECT_EQ(next_parameter_default(none), nullptr);
}

}  // namespace
}  // namespace dz::testing
