// Symbol tables of snippets: the flags and scope of names in each scope, the
// scope flags, and every error the builder and the analysis report.
#include "tests/symtable/support.h"

namespace dz::testing {
namespace {

// One row is one symbol seen from one scope. The flags and the scope are compared for equality, so
// an extra flag fails a row just as a missing one does. The same row is also checked against a
// padded form of its source, so its path has to name scopes in a way that extra siblings do not
// disturb.
struct ScopeCase {
    const char* src;
    const char* path;  // scope, see find_scope
    // The name as the table stores it, after private names are mangled. `__secret` used in a
    // method of class Spam is therefore looked up as `_Spam__secret`, while in a class called `__`
    // it stays `__secret`.
    const char* name;
    SymbolFlags flags;
    SymbolScope scope;
};

// googletest finds this overload by argument-dependent lookup and uses it to describe the
// parameter of a failed test. Without it the report would show the raw bytes of the struct, which
// say nothing about the snippet.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.src << " [" << c.path << "] " << c.name; }

class SymbolScopes : public ::testing::TestWithParam<ScopeCase> {};

// The source is passed apart from the row so that a changed source can be held against unchanged
// expectations; c.src is not read here. The assertions on the build, the scope and the symbol come
// before the first use of each, and a failed one returns from this helper only. The text after <<
// is evaluated only on failure, so error->message is read only when there is an error.
void expect_name_has_flags_and_scope(const ScopeCase& c, std::string_view src) {
    Built b = build(src);
    ASSERT_TRUE(b.result.ok()) << b.result.error->message;
    const SymbolTable* t = find_scope(b.table(), c.path);
    ASSERT_NE(t, nullptr) << symbol_table_debug_text(b.table());
    const Symbol* s = t->lookup(c.name);
    ASSERT_NE(s, nullptr) << symbol_table_debug_text(b.table());
    EXPECT_EQ(s->flags, c.flags) << symbol_table_debug_text(b.table());
    EXPECT_EQ(s->scope, c.scope) << symbol_table_debug_text(b.table());
}

TEST_P(SymbolScopes, NameHasFlagsAndScope) { expect_name_has_flags_and_scope(GetParam(), GetParam().src); }

// The source with ten one-line functions at the start of the module and of
// every indented block (match bodies excepted): every scope then has more
// children than the analysis examines one by one.
std::string with_many_siblings(std::string_view src) {
    // Gives ten complete definitions, `_pad0` to `_pad9`, each on its own line behind the given
    // indent. The names repeat from block to block, which is legal rebinding, and no row looks up
    // a `_pad` name, so the expected symbols are unaffected.
    auto pads = [](std::string_view indent) {
        std::string s;
        for (int i = 0; i < 10; ++i) s += std::string(indent) + "def _pad" + std::to_string(i) + "(): pass\n";
        return s;
    };
    // The module's own padding goes before the first statement. A row whose source has a `from
    // __future__` import would not survive this, since such an import must stand at the beginning
    // of the file; the rows of kScopeCases have none.
    std::string out = pads("");
    size_t pos = 0;
    while (pos < src.size()) {
        size_t lf = src.find('\n', pos);
        // end lies just past the newline, so the line keeps it and the ":\n" test below can work.
        // A last line without a newline runs to the end of the source.
        size_t end = lf == std::string_view::npos ? src.size() : lf + 1;
        std::string_view line = src.substr(pos, end - pos);
        out += line;
        pos = end;
        // Relies on each line having a character other than a space, if only its newline. For a
        // last line of nothing but spaces find_first_not_of would return npos and substr would
        // throw.
        std::string_view body = line.substr(line.find_first_not_of(' '));
        // A line that ends in a colon opens an indented block, while `def g(): return x` has its
        // body on the same line and gets no padding. A `match` header is passed over because its
        // block may hold only case clauses; the case lines themselves do get padding. The check of
        // pos makes sure there is a next line to take the indent from.
        if (line.ends_with(":\n") && !body.starts_with("match ") && pos < src.size()) {
            std::string_view next = src.substr(pos);
            // The indent is copied from the first line of the block, so any width works. For "def
            // f():\n    x = 1\n" the next line starts with four spaces, and ten lines of the form
            // "    def _pad0(): pass" go in between the header and `x = 1`.
            out += pads(next.substr(0, next.find_first_not_of(' ')));
        }
    }
    return out;
}

// The same decisions when every scope has many siblings and children.
TEST_P(SymbolScopes, ManySiblingsChangeNothing) {
    // Only the source differs from the plain test, the row stays the same. The string returned by
    // with_many_siblings is a temporary that lives to the end of this full expression, so the
    // string_view parameter stays valid for the whole call.
    expect_name_has_flags_and_scope(GetParam(), with_many_siblings(GetParam().src));
}

using S = SymbolScope;
// Short forms for the flags that most rows combine with |. A row with 0 instead expects that the
// symbol exists but that nothing in that scope binds, reads or declares it.
constexpr SymbolFlags L = DEF_LOCAL, U = DEF_USE, P = DEF_PARAM;

// Several rows repeat a snippet to look at both ends of one binding. With x bound in f and read in
// h, two levels down, f has x as Cell and h has it as Free; g in between never mentions x but
// still needs an entry, with flags 0 and scope Free, to pass the variable on. Likewise `[x for x
// in y if z]` leaves x as a Local of f, because the inlined scope is merged, whereas a generator
// expression keeps x in its own scope.
const ScopeCase kScopeCases[] = {
        // module level
        ScopeCase{"x = 1\nprint(x)\n", "", "x", L | U, S::Local},
        ScopeCase{"x = 1\nprint(x)\n", "", "print", U, S::GlobalImplicit},
        ScopeCase{"import a.b.c\n", "", "a", DEF_IMPORT, S::Local},
        ScopeCase{"import a.b as c\n", "", "c", DEF_IMPORT, S::Local},
        // closures
        ScopeCase{"def f():\n    x = 1\n    def g(): return x\n", "f", "x", L, S::Cell},
        ScopeCase{"def f():\n    x = 1\n    def g(): return x\n", "f/g", "x", U, S::Free},
        ScopeCase{"def f(a):\n    return lambda: a\n", "f", "a", P, S::Cell},
        ScopeCase{"def f():\n    def g():\n        def h(): return x\n    x = 1\n", "f/g/h", "x", U, S::Free},
        ScopeCase{"def f():\n    def g():\n        def h(): return x\n    x = 1\n", "f/g", "x", 0, S::Free},
        ScopeCase{"def f():\n    def g():\n        def h(): return x\n    x = 1\n", "f", "x", L, S::Cell},
        // declarations
        ScopeCase{"def f():\n    global x\n    x = 1\n", "f", "x", DEF_GLOBAL | L, S::GlobalExplicit},
        ScopeCase{"def f():\n    global x\n    x = 1\n", "", "x", DEF_GLOBAL, S::GlobalExplicit},
        ScopeCase{"global x\nglobal x\n", "", "x", DEF_GLOBAL, S::GlobalExplicit},
        ScopeCase{"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n", "f/g", "x",
                  DEF_NONLOCAL | L, S::Free},
        ScopeCase{"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n", "f", "x", L, S::Cell},
        // classes
        ScopeCase{"class Spam:\n    def m(self): super()\n", "Spam/m", "__class__", U, S::Free},
        ScopeCase{"class Spam:\n    def m(self): super()\n", "Spam/m", "super", U, S::GlobalImplicit},
        ScopeCase{"def f():\n    x = 1\n    class Spam:\n        def g(self): return x\n", "f/Spam", "x",
                  DEF_FREE_CLASS, S::Free},
        ScopeCase{"def f():\n    x = 1\n    class Inner:\n        x = 2\n        def g(self): return x\n",
                  "f/Inner", "x", L | DEF_FREE_CLASS, S::Local},
        ScopeCase{"class Spam:\n    def m(self): return self.__secret + __secret\n", "Spam/m", "_Spam__secret", U,
                  S::GlobalImplicit},
        ScopeCase{"class __:\n    def m(self): return __secret\n", "__/m", "__secret", U, S::GlobalImplicit},
        ScopeCase{"class Spam:\n    def __init__(self): pass\n", "Spam", "__init__", L, S::Local},
        // comprehensions: inlined ones merge into their parent
        ScopeCase{"def f(): return [x for x in y if z]\n", "f", "x", L | DEF_COMP_ITER | U, S::Local},
        ScopeCase{"def f(): return [x for x in y if z]\n", "f", "z", U, S::GlobalImplicit},
        ScopeCase{"def f(): return [x for x in y if z]\n", "f/#inl0", ".0", P, S::Local},
        ScopeCase{"def f(): return (x for x in y)\n", "f/genexpr", "x", L | DEF_COMP_ITER | U, S::Local},
        ScopeCase{"def f(): return [lambda: x for x in y]\n", "f", "x", L | DEF_COMP_ITER | DEF_COMP_CELL, S::Cell},
        ScopeCase{"[x for x in y]\n", "", "x", L | DEF_COMP_ITER | U, S::Local},
        ScopeCase{"class C:\n    x = 1\n    [lambda: x for x in y]\n", "C", "x", L | DEF_COMP_CELL, S::Local},
        // named expressions in comprehensions
        ScopeCase{"[x := 1 for y in z]\n", "", "x", DEF_GLOBAL, S::GlobalExplicit},
        ScopeCase{"[x := 1 for y in z]\n", "#inl0", "x", DEF_GLOBAL | L, S::GlobalExplicit},
        ScopeCase{"def f():\n    [x := 1 for y in z]\n", "f", "x", L, S::Local},
        ScopeCase{"def f():\n    return (x := 1 for y in z)\n", "f/genexpr", "x", DEF_NONLOCAL | L, S::Free},
        ScopeCase{"def f():\n    return (x := 1 for y in z)\n", "f", "x", L, S::Cell},
        // lambdas
        ScopeCase{"f = lambda a, b=c: a\n", "lambda", "a", P | U, S::Local},
        ScopeCase{"f = lambda a, b=c: a\n", "", "c", U, S::GlobalImplicit},
        ScopeCase{"f = lambda *a, **k: 0\n", "lambda", "k", P, S::Local},
        // match captures
        ScopeCase{"match p:\n    case Point(x=a, y=[b, *c]) if d:\n        pass\n", "", "c", L, S::Local},
        ScopeCase{"match p:\n    case {'k': v, **rest}:\n        pass\n", "", "rest", L, S::Local},
        ScopeCase{"match p:\n    case (1 as one) | one:\n        pass\n", "", "one", L, S::Local},
        // generics, type parameters and annotation scopes
        ScopeCase{"def f[T](x: T) -> T: ...\n", "f:TypeParams", ".defaults", P, S::Local},
        ScopeCase{"def f[T](x: T) -> T: ...\n", "f:TypeParams", "T", L | DEF_TYPE_PARAM, S::Cell},
        ScopeCase{"def f[T](x: T) -> T: ...\n", "f:TypeParams/__annotate__", ".format", P | U, S::Local},
        ScopeCase{"def f[T](x: T) -> T: ...\n", "f:TypeParams/__annotate__", "T", U, S::Free},
        ScopeCase{"def f[T](x: T) -> T: ...\n", "f:TypeParams/f:Function", "x", P, S::Local},
        ScopeCase{"def f[T](*, k=1): ...\n", "f:TypeParams", ".kwdefaults", P, S::Local},
        ScopeCase{"class Spam[T]: ...\n", "Spam:TypeParams", ".type_params", L | U, S::Cell},
        ScopeCase{"class Spam[T]: ...\n", "Spam:TypeParams", ".generic_base", L | U, S::Local},
        ScopeCase{"class Spam[T]: ...\n", "Spam:TypeParams/Spam:Class", "__type_params__", L, S::Local},
        ScopeCase{"class Spam[T]: ...\n", "Spam:TypeParams/Spam:Class", ".type_params", U | DEF_FREE_CLASS, S::Free},
        ScopeCase{"class Spam[__T]:\n    def m(self): return __T\n", "Spam:TypeParams", "_Spam__T",
                  L | DEF_TYPE_PARAM, S::Cell},
        ScopeCase{"def f[T: int](): ...\n", "f:TypeParams/T", ".format", P | U, S::Local},
        ScopeCase{"type A[T] = list[T]\n", "A:TypeParams/A:TypeAlias", "T", U, S::Free},
        ScopeCase{"class C:\n    type A = B\n", "C/A", "__classdict__", U | DEF_FREE_CLASS, S::Free},
        ScopeCase{"class C:\n    type A = B\n", "C/A", "B", U, S::GlobalImplicit},
        // annotated assignments
        ScopeCase{"x: int\n", "", "__conditional_annotations__", U, S::GlobalImplicit},
        ScopeCase{"class C:\n    x: int\n", "C", "x", L | DEF_ANNOT, S::Local},
        ScopeCase{"class C:\n    x: int\n", "C/#block", "__classdict__", U | DEF_FREE_CLASS, S::Free},
        ScopeCase{"class C:\n    if c:\n        x: int\n", "C", "__conditional_annotations__", U,
                  S::GlobalImplicit},
        ScopeCase{"class C:\n    x: int\n", "C/#block", "int", U, S::GlobalImplicit},
        // names of a class body seen from its annotation block
        ScopeCase{"class C:\n    x = 1\n    y: x\n", "C/#block", "x", U, S::GlobalImplicit},
        ScopeCase{"class C:\n    global g\n    y: g\n", "C/#block", "g", U, S::GlobalExplicit},
        ScopeCase{"def f():\n    x = 1\n    class C:\n        y: x\n", "f/C/#block", "x", U | DEF_FREE_CLASS, S::Free},
        ScopeCase{"def f():\n    x = 1\n    class C:\n        y: x\n", "f/C", "x", DEF_FREE_CLASS, S::Free},
        ScopeCase{"def f():\n    x: undefined_name\n", "f", "x", L | DEF_ANNOT, S::Local}};

// Each row runs through both TEST_P bodies above, so one new row adds two tests. Tests are
// numbered by the position of the row, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Snippets, SymbolScopes, ::testing::ValuesIn(kScopeCases));

TEST(SymbolTables, ModuleWithoutStatementsIsOneEmptyTable) {
    Built b = build("");
    ASSERT_TRUE(b.result.ok());
    const SymbolTable& t = b.table();
    EXPECT_EQ(t.kind, ScopeKind::Module);
    EXPECT_EQ(t.name, std::string_view("top"));
    EXPECT_EQ(t.line, 0u);
    EXPECT_EQ(t.id, 0u);
    EXPECT_TRUE(t.symbols.empty());
    EXPECT_TRUE(t.children.empty());
}

TEST(SymbolTables, UnevaluatedFunctionAnnotationRecordsNothing) {
    Built b = build("def f():\n    x: undefined_name\n");
    ASSERT_TRUE(b.result.ok());
    const SymbolTable* f = find_scope(b.table(), "f");
    // The block must exist even though nothing is recorded in it, and it is dereferenced below.
    // Looking in both tables shows that the name was dropped, not merely moved from the function
    // to its annotation block.
    ASSERT_TRUE(f && f->annotation_block);
    EXPECT_EQ(f->lookup("undefined_name"), nullptr);
    EXPECT_EQ(f->annotation_block->lookup("undefined_name"), nullptr);
}

TEST(SymbolTables, ScopeFlags) {
    Built b = build(
        "class Spam:\n"
        "    x: int\n"
        "    def m(self): super()\n"
        "    [y for y in z]\n"
        "    def g(self) -> [q for q in r]: pass\n"
        "async def co():\n"
        "    await x\n"
        "    return [a async for a in b]\n"
        "def gen():\n"
        "    yield 1\n");
    ASSERT_TRUE(b.result.ok()) << b.result.error->message;
    const SymbolTable& top = b.table();
    const SymbolTable* spam = find_scope(top, "Spam");
    ASSERT_TRUE(spam);
    // The `super()` call in m makes m use `__class__` as a free name, and the annotation of x
    // makes the annotation block use `__classdict__`. Both have to be supplied by the class, so
    // both needs are set on Spam and not on the scopes that use them.
    EXPECT_TRUE(spam->needs_class_cell);
    EXPECT_TRUE(spam->needs_class_dict);
    // `x: int` stands directly in the class body. Only an annotation under a statement such as
    // `if` is conditional in a class, as the row with `if c:` in kScopeCases shows.
    EXPECT_FALSE(spam->has_conditional_annotations);
    EXPECT_TRUE(spam->annotations_used);
    // A list comprehension in a class body is inlined; one in an annotation
    // scope that can see the class is not.
    EXPECT_EQ(spam->inlined_comprehensions.size(), 1u);
    // Children of Spam: m's annotation scope, m, g's annotation scope, g.
    ASSERT_EQ(spam->children.size(), 4u);
    const SymbolTable& g_ann = *spam->children[2];
    EXPECT_EQ(g_ann.kind, ScopeKind::Annotation);
    EXPECT_TRUE(g_ann.can_see_class_scope);
    EXPECT_TRUE(g_ann.annotations_used);
    // m has no annotations, yet its annotation scope is still created and takes a place among the
    // children. annotations_used is what tells such an empty scope from that of g, which has a
    // return annotation.
    EXPECT_FALSE(spam->children[0]->annotations_used);
    ASSERT_EQ(g_ann.children.size(), 1u);
    // `[q for q in r]` is the return annotation of g. It remains a real child with its own table,
    // in contrast to `[y for y in z]` in the class body.
    EXPECT_FALSE(g_ann.children[0]->inlined);
    EXPECT_TRUE(find_scope(top, "Spam/m")->is_method);
    // Being inside a class is not enough to be nested: m sits in a class at module level, with no
    // function around it.
    EXPECT_FALSE(find_scope(top, "Spam/m")->nested);
    EXPECT_TRUE(find_scope(top, "co")->coroutine);
    // The inlined comprehension keeps a table with a flag of its own, set here for a comprehension
    // with `async for`. The flag does not climb out of the function, so the module stays false
    // below.
    EXPECT_TRUE(find_scope(top, "co/#inl0")->coroutine);
    EXPECT_TRUE(find_scope(top, "gen")->generator);
    EXPECT_FALSE(top.coroutine);
    // Annotation scopes of functions precede their function among the
    // children; ids count in creation order.
    const SymbolTable* m = find_scope(top, "Spam/m");
    const SymbolTable* m_ann = spam->children[0].get();
    EXPECT_EQ(m_ann->kind, ScopeKind::Annotation);
    EXPECT_LT(m_ann->id, m->id);
    EXPECT_EQ(find_scope(top, "Spam")->line, 1u);
    EXPECT_EQ(find_scope(top, "gen")->line, 9u);
}

TEST(SymbolTables, DefinitionLineIsTheKeywordNotTheDecorator) {
    Built b = build("@dec\n\n@dec2(1)\ndef f(): pass\n@d\nclass C: pass\n");
    ASSERT_TRUE(b.result.ok());
    EXPECT_EQ(find_scope(b.table(), "f:Function")->line, 4u);
    EXPECT_EQ(find_scope(b.table(), "C")->line, 6u);
}

TEST(SymbolTables, FutureAnnotationsKeepFunctionAnnotationScopes) {
    // A docstring may precede the import without breaking the rule that it must come at the
    // beginning of the file, so this source also covers that allowance.
    const char* src = "\"doc\"\nfrom __future__ import annotations\ndef f(x: int) -> T: pass\n";
    Built b = build(src);
    ASSERT_TRUE(b.result.ok()) << b.result.error->message;
    const SymbolTable& top = b.table();
    EXPECT_TRUE(top.future_annotations);
    ASSERT_EQ(top.children.size(), 1u);  // the function alone
    // The annotation scope leaves the children but is not thrown away: it moves to this separate
    // list. Code that walks only the children will miss it under postponed annotations.
    ASSERT_EQ(top.kept_annotation_tables.size(), 1u);
    const SymbolTable* kept = find_scope(top, "#kept0");
    // The kept table has been through the analysis as well, since `int` has its final scope and
    // not just a use flag.
    EXPECT_EQ(kept->lookup("int")->scope, SymbolScope::GlobalImplicit);
    // The caller's flag has the same effect without the import.
    Built c = build("def f(x: int): pass\n", true);
    ASSERT_TRUE(c.result.ok());
    EXPECT_EQ(c.table().kept_annotation_tables.size(), 1u);
}

TEST(SymbolTables, TopLevelAwaitMarksTheModule) {
    // The arguments after the source are the future-annotations flag, the recursion limit and the
    // permission for top-level await. Without that last one `await x` and `async for` at module
    // level are errors, as rows of the error list show.
    Built b = build("await x\nasync for a in b: pass\n[y async for y in z]\n", false, 1000, true);
    ASSERT_TRUE(b.result.ok()) << b.result.error->message;
    EXPECT_TRUE(b.table().coroutine);
}

TEST(SymbolTables, VarnamesListParametersInDeclarationOrder) {
    Built b = build("def f(a, /, b, *c, d, **e): pass\n");
    ASSERT_TRUE(b.result.ok());
    const SymbolTable* f = find_scope(b.table(), "f:Function");
    std::vector<std::string> names;
    for (const ast::Name& n : f->varnames) names.emplace_back(n.view());
    // The order is not simply that of the text: the keyword-only d comes before `*c`, although it
    // is written after it. Plain parameters come first, positional ones before keyword-only ones,
    // then the `*` parameter and last the `**` parameter. This is the order in which CPython
    // numbers argument slots.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "d", "c", "e"}));
    const SymbolTable* ann = find_scope(b.table(), "__annotate__");
    // f has no annotations, but its annotation scope is there all the same and has exactly one
    // parameter, `.format`.
    ASSERT_EQ(ann->varnames.size(), 1u);
    EXPECT_EQ(ann->varnames[0], std::string_view(".format"));
}

TEST(SymbolTables, ScopeInfoOfTypeVariables) {
    Built b = build("def f[T: int, U: (int, str), V = int, *Ts = X, **P = Y](): ...\n");
    ASSERT_TRUE(b.result.ok()) << b.result.error->message;
    const SymbolTable* tp = find_scope(b.table(), "f:TypeParams");
    std::vector<std::string> infos;
    for (const auto& c : tp->children)
        if (c->kind == ScopeKind::TypeVariable) infos.emplace_back(c->scope_info);
    // A parenthesized tuple after the colon makes constraints, any other expression a bound, hence
    // the different texts for T and U. The same words end error messages such as "yield expression
    // cannot be used within a TypeVar bound", so changing one of them changes what users read.
    EXPECT_EQ(infos, (std::vector<std::string>{"a TypeVar bound", "a TypeVar constraint", "a TypeVar default",
                                               "a TypeVarTuple default", "a ParamSpec default"}));
}

// ---- errors -----------------------------------------------------------------------

struct ErrorCase {
    const char* src;
    const char* message;
    // Lines and columns both count from 1. In `def f(a, a): pass` the second a is the tenth
    // character, so the row expects 1, 10.
    uint32_t line;
    uint32_t column;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.src; }

// The plain TESTs further down share this suite name without using the fixture. They do not clash,
// because the instantiated tests are listed under the prefix `Snippets/`.
class SymbolTableErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SymbolTableErrors, FailsWithMessageAtLocation) {
    const ErrorCase& c = GetParam();
    Built b = build(c.src);
    // Must be an assertion that stops the test, because the checks below dereference the error.
    ASSERT_TRUE(b.result.error.has_value());
    EXPECT_EQ(b.result.error->message, c.message);
    EXPECT_EQ(b.result.error->location.line, c.line);
    // A column of 0 in a row leaves the column unchecked, while the line is compared in each case.
    if (c.column) {
        EXPECT_EQ(b.result.error->location.column, c.column);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, SymbolTableErrors,
    ::testing::Values(
        ErrorCase{"def f(x):\n    global x\n", "name 'x' is parameter and global", 2, 5},
        ErrorCase{"def f():\n    print(x)\n    global x\n", "name 'x' is used prior to global declaration", 3, 5},
        ErrorCase{"def f():\n    x: int\n    global x\n", "annotated name 'x' can't be global", 3, 5},
        ErrorCase{"def f():\n    x = 1\n    global x\n", "name 'x' is assigned to before global declaration", 3, 5},
        ErrorCase{"def f(x):\n    def g():\n        nonlocal x\n    nonlocal x\n", "name 'x' is parameter and nonlocal",
                  4, 5},
        ErrorCase{"def f():\n    x = 1\n    def g():\n        x\n        nonlocal x\n",
                  "name 'x' is used prior to nonlocal declaration", 5, 9},
        ErrorCase{"def f():\n    x = 1\n    def g():\n        x: int\n        nonlocal x\n",
                  "annotated name 'x' can't be nonlocal", 5, 9},
        ErrorCase{"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n",
                  "name 'x' is assigned to before nonlocal declaration", 5, 9},
        ErrorCase{"def f():\n    global x\n    x: int\n", "annotated name 'x' can't be global", 3, 5},
        ErrorCase{"def f():\n    x = 1\n    def g():\n        nonlocal x\n        x: int\n",
                  "annotated name 'x' can't be nonlocal", 5, 9},
        ErrorCase{"def f(a, a): pass\n", "duplicate argument 'a' in function definition", 1, 10},
        ErrorCase{"g = lambda a, *, a=1: 0\n", "duplicate argument 'a' in function definition", 1, 18},
        ErrorCase{"class C:\n    def m(self, __a, _C__a): pass\n", "duplicate argument '_C__a' in function definition",
                  2, 22},
        ErrorCase{"[i for i in range(5) if (j := 0) for j in range(5)]\n",
                  "comprehension inner loop cannot rebind assignment expression target 'j'", 1, 38},
        ErrorCase{"def f[T, T](): pass\n", "duplicate type parameter 'T'", 1, 10},
        ErrorCase{"nonlocal x\n", "nonlocal declaration not allowed at module level", 1, 1},
        ErrorCase{"x = 1\nfrom __future__ import annotations\n",
                  "from __future__ imports must occur at the beginning of the file", 2, 1},
        ErrorCase{"def f():\n    from __future__ import annotations\n",
                  "from __future__ imports must occur at the beginning of the file", 2, 5},
        ErrorCase{"def f():\n    async for x in y: pass\n", "'async for' outside async function", 2, 5},
        ErrorCase{"async for x in y: pass\n", "'async for' outside async function", 1, 1},
        ErrorCase{"def f():\n    async with x: pass\n", "'async with' outside async function", 2, 5},
        ErrorCase{"def f():\n    from m import *\n", "import * only allowed at module level", 2, 19},
        ErrorCase{"__debug__ = 1\n", "cannot assign to __debug__", 1, 1},
        ErrorCase{"del __debug__\n", "cannot delete __debug__", 1, 5},
        ErrorCase{"import x as __debug__\n", "cannot assign to __debug__", 1, 8},
        ErrorCase{"import __debug__.x\n", "cannot assign to __debug__", 1, 8},
        ErrorCase{"f(__debug__=1)\n", "cannot assign to __debug__", 1, 3},
        ErrorCase{"class C(__debug__=1): pass\n", "cannot assign to __debug__", 1, 9},
        ErrorCase{"x.__debug__ = 1\n", "cannot assign to __debug__", 1, 1},
        ErrorCase{"def f(__debug__): pass\n", "cannot assign to __debug__", 1, 7},
        ErrorCase{"[0 for __debug__ in x]\n", "cannot assign to __debug__", 1, 8},
        ErrorCase{"match p:\n    case C(__debug__=1): pass\n", "cannot assign to __debug__", 2, 12},
        ErrorCase{"def f[T: (yield)](): pass\n", "yield expression cannot be used within a TypeVar bound", 1, 11},
        ErrorCase{"def f[T = (await x)](): pass\n", "await expression cannot be used within a TypeVar default", 1,
                  12},
        ErrorCase{"x: (y := int) = 1\n", "named expression cannot be used within an annotation", 1, 5},
        ErrorCase{"def f(x: (yield)): pass\n", "yield expression cannot be used within an annotation", 1, 11},
        ErrorCase{"class C[T]((yield)): pass\n", "yield expression cannot be used within the definition of a generic",
                  1, 13},
        ErrorCase{"type A = (x := 1)\n", "named expression cannot be used within a type alias", 1, 11},
        ErrorCase{"[i := 0 for i in range(3)]\n",
                  "assignment expression cannot rebind comprehension iteration variable 'i'", 1, 2},
        ErrorCase{"[x for x in (y := [1])]\n",
                  "assignment expression cannot be used in a comprehension iterable expression", 1, 14},
        ErrorCase{"[x for x in [(y := 1) for z in w]]\n",
                  "assignment expression cannot be used in a comprehension iterable expression", 1, 15},
        ErrorCase{"class Spam:\n    [y := 1 for x in z]\n",
                  "assignment expression within a comprehension cannot be used in a class body", 2, 6},
        ErrorCase{"class C[T]([(y := 1) for x in z]): pass\n",
                  "assignment expression within a comprehension cannot be used within the definition of a generic",
                  1, 14},
        ErrorCase{"type A = [(y := 1) for x in z]\n",
                  "assignment expression within a comprehension cannot be used in a type alias", 1, 12},
        ErrorCase{"def f[T: [(y := 1) for x in z]](): pass\n",
                  "assignment expression within a comprehension cannot be used in a TypeVar bound", 1, 12},
        ErrorCase{"await x\n", "'await' outside function", 1, 1},
        ErrorCase{"class C:\n    await x\n", "'await' outside function", 2, 5},
        ErrorCase{"def f():\n    await x\n", "'await' outside async function", 2, 5},
        ErrorCase{"async def f():\n    return lambda: await x\n", "'await' outside async function", 2, 20},
        ErrorCase{"def f():\n    [await x for x in y]\n",
                  "asynchronous comprehension outside of an asynchronous function", 2, 5},
        ErrorCase{"def f():\n    return {x async for x in y}\n",
                  "asynchronous comprehension outside of an asynchronous function", 2, 12},
        ErrorCase{"def f():\n    [(yield x) for x in y]\n", "'yield' inside list comprehension", 2, 7},
        ErrorCase{"def f():\n    {(yield x) for x in y}\n", "'yield' inside set comprehension", 2, 7},
        ErrorCase{"def f():\n    {x: (yield) for x in y}\n", "'yield' inside dict comprehension", 2, 10},
        ErrorCase{"def f():\n    ((yield from x) for x in y)\n", "'yield' inside generator expression", 2, 7},
        ErrorCase{"class Spam[__classdict__]: pass\n", "reserved name '__classdict__' cannot be used for type parameter",
                  1, 12},
        // errors of the analysis, located at the declaration
        ErrorCase{"def f():\n    global x\n    nonlocal x\n", "name 'x' is nonlocal and global", 2, 5},
        ErrorCase{"def f():\n    nonlocal x\n", "no binding for nonlocal 'x' found", 2, 5},
        ErrorCase{"def f():\n    def g():\n        nonlocal x\n    global x\n", "no binding for nonlocal 'x' found",
                  3, 9},
        ErrorCase{"def f[T]():\n    def g():\n        nonlocal T\n",
                  "nonlocal binding not allowed for type parameter 'T'", 3, 9}));

TEST(SymbolTableErrors, UnderscoreAsMappingRestIsInvalid) {
    // The parser refuses «**_» itself; a tree that holds it (a program-built
    // one) still fails here.
    const char* src = "match p:\n    case {**rest}: pass\n";
    parser::ParseResult r = parser::parse_source(src, parser::ParseOptions{});
    ASSERT_TRUE(r.ok());
    // A reference into the parsed tree, not a copy, so the change below is seen by the builder,
    // which gets the same tree. The path is valid only because the first statement is a match with
    // a mapping pattern.
    ast::PatternMatchMapping& m = r.parsed.syntax.module.body[0].match.cases[0].pattern.match_mapping;
    ASSERT_TRUE(m.rest);
    // Only the identifier is replaced. The node keeps its source range, so the error is still
    // located at the four letters of `rest`, columns 13 to 17 with the end exclusive.
    m.rest->id = ast::Name("_");
    SymbolTableResult res = build_module_symbol_table(r.parsed.syntax.module, src, false, 1000, false);
    ASSERT_TRUE(res.error);
    EXPECT_EQ(res.error->message, "invalid syntax");
    EXPECT_EQ(res.error->location, (SymbolLocation{2, 13, 2, 17}));
}

TEST(SymbolTableErrors, TypeAliasNameMustBeAName) {
    // Only a program-built tree can name an alias by another expression.
    const char* src = "type A = x.y\n";
    parser::ParseResult r = parser::parse_source(src, parser::ParseOptions{});
    ASSERT_TRUE(r.ok());
    ast::StmtTypeAlias& t = r.parsed.syntax.module.body[0].type_alias;
    *t.name = *t.value;
    SymbolTableResult res = build_module_symbol_table(r.parsed.syntax.module, src, false, 1000, false);
    ASSERT_TRUE(res.error);
    EXPECT_EQ(res.error->message, "type alias expects name");
    // The name node was overwritten with the value and so carries the range of `x.y`, columns 10
    // to 13. The error follows that node; the A in the source text is at column 6.
    EXPECT_EQ(res.error->location, (SymbolLocation{1, 10, 1, 13}));
}

TEST(SymbolTableErrors, AcceptedForms) {
    // The counterparts of some errors that must build.
    for (const char* src : {
             "async def f():\n    [x async for x in y]\n    await z\n",
             "def f():\n    return (await x for x in y)\n",
             "async def f():\n    return [await x for x in y]\n",
             "def f():\n    [(lambda: (yield)) for x in y]\n",
             "def f():\n    global x\n    global x\n",
             "\"doc\"\nfrom __future__ import annotations\nfrom __future__ import annotations\n",
             "from m import *\n",
             "print(__debug__)\n",
         }) {
        // Each form is accepted for a reason of its own. The yield belongs to the lambda and not
        // to the comprehension around it, a generator expression may await inside a plain
        // function, and a repeated `global x` has no use or assignment in between.
        Built b = build(src);
        EXPECT_TRUE(b.result.ok()) << src << ": " << b.result.error->message;
    }
}

TEST(SymbolTableErrors, NestingDeeperThanTheLimitIsARecursionError) {
    std::string src = "1";
    // Addition groups to the left, so the tree is 200000 levels deep on its left side. The builder
    // must give up by counting levels, before the recursion can exhaust the stack.
    for (int i = 0; i < 200000; ++i) src += "+1";
    src += "\n";
    Built b = build(src);
    ASSERT_FALSE(b.result.ok());
    EXPECT_EQ(b.result.error->message, kCompileRecursionMessage);
    // The recursion error belongs to no single node, so it carries no position and callers must
    // check present() before they show one.
    EXPECT_FALSE(b.result.error->location.present());

    // An oversized limit still ends with the same error, not a crash.
    SymbolTableResult r = build_module_symbol_table(b.parse.parsed.syntax.module, src, false, 0xFFFFFFFFu, false);
    // The tree parsed above is used again, with a limit far greater than its depth. The caller's
    // number can't stop the descent here, so the error has to come from a bound that holds
    // regardless of it.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, kCompileRecursionMessage);

    // Statements count too: 30 nested blocks pass a limit of 100 and fail at 20.
    std::string blocks;
    // Each level is indented by one more space: the first `if` has none, the last has 29, and
    // `pass` below needs 30 to be the body of the innermost block.
    for (int i = 0; i < 30; ++i) blocks += std::string(size_t(i) * 1, ' ') + "if x:\n";
    blocks += std::string(30, ' ') + "pass\n";
    EXPECT_TRUE(build(blocks, false, 100).result.ok());
    EXPECT_FALSE(build(blocks, false, 20).result.ok());
}

}  // namespace
}  // namespace dz::testing
