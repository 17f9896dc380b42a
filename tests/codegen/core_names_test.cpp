// The code generator's core: compile modes, names by scope, qualified names,
// closures and cells, constants, frame-block limits, docstrings, future
// features and nesting limits.
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

using testing::compile_snippet;
using testing::module_listing;
using testing::SnippetOptions;
using Strings = std::vector<std::string>;

// The implicit return belongs to no source text, so both of its instructions must carry the
// no-location mark.
TEST(CodegenModes, ModuleAssignmentAndImplicitReturn) {
    EXPECT_EQ(module_listing("x = 1\n"),
              "RESUME 0\n"
              "ANNOTATIONS_PLACEHOLDER\n"
              "LOAD_CONST 1\n"
              "STORE_NAME x\n"
              "LOAD_CONST None ~\n"
              "RETURN_VALUE ~\n");
    // The module's RESUME carries line 0.
    auto r = compile_snippet("x = 1\n");
    // Stops the test before the lookup below, since unit() gives null when no such unit was
    // recorded.
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.unit("<module>")->lines[0], 0);
}

// Eval mode parses a bare expression and leaves its value on the stack for the return, so no None
// constant is loaded.
TEST(CodegenModes, EvalReturnsTheValueWithoutLocation) {
    auto r = compile_snippet("a", {.mode = CodegenMode::Eval});
    ASSERT_FALSE(r.error) << r.message();
    EXPECT_EQ(r.listing("<module>"),
              "RESUME 0\n"
              "LOAD_NAME a\n"
              "RETURN_VALUE ~\n");
}

TEST(CodegenModes, InteractivePrintsTopLevelExpressionsOnly) {
    auto r = compile_snippet("x\ndef f():\n    x\n", {.mode = CodegenMode::Single});
    ASSERT_FALSE(r.error) << r.message();
    std::string top = r.listing("<module>");
    // The intrinsic call leaves a result that must be dropped to keep the stack balanced; that
    // POP_TOP has no location of its own.
    EXPECT_NE(top.find("LOAD_NAME x\nCALL_INTRINSIC_1 1\nPOP_TOP ~\n"), std::string::npos) << top;
    std::string f = r.listing("f");
    // The same expression statement inside a function must not print, even though the whole
    // snippet is compiled in Single mode.
    EXPECT_EQ(f.find("CALL_INTRINSIC_1"), std::string::npos) << f;
    // A leading string stays an expression statement: it is printed.
    std::string s = testing::module_listing("'doc'\n", {.mode = CodegenMode::Single});
    EXPECT_NE(s.find("LOAD_CONST 'doc'\nCALL_INTRINSIC_1 1\n"), std::string::npos) << s;
    EXPECT_EQ(s.find("__doc__"), std::string::npos) << s;
}

TEST(CodegenModes, BlockValueReturnsTheLastExpressionOrDefinition) {
    // The last expression's value stays on the stack instead of being popped, and the return keeps
    // a location, unlike the implicit return of Exec mode.
    EXPECT_EQ(module_listing("x = 1\nx + 1\n", {.mode = CodegenMode::BlockValue}),
              "RESUME 0\n"
              "LOAD_CONST 1\n"
              "STORE_NAME x\n"
              "LOAD_NAME x\n"
              "LOAD_CONST 1\n"
              "BINARY_OP 0\n"
              "RETURN_VALUE\n");
    // An assignment leaves no value behind, so None is returned in its place.
    EXPECT_EQ(module_listing("x = 1\n", {.mode = CodegenMode::BlockValue}),
              "RESUME 0\n"
              "LOAD_CONST 1\n"
              "STORE_NAME x\n"
              "LOAD_CONST None\n"
              "RETURN_VALUE\n");
    std::string def = module_listing("def f(): pass\n", {.mode = CodegenMode::BlockValue});
    // STORE_NAME consumes the function object, so COPY 1 duplicates it first: one reference is
    // bound to f and the other is returned.
    EXPECT_NE(def.find("COPY 1\nSTORE_NAME f\nRETURN_VALUE\n"), std::string::npos) << def;
}

// ---- names ------------------------------------------------------------------------

TEST(CodegenNames, FunctionLocalsGlobalsCellsAndFreeVariables) {
    auto r = compile_snippet(
        "def f(a):\n"
        "    global g\n"
        "    b = a\n"
        "    g = b\n"
        "    def inner():\n"
        "        return b + h\n"
        "    del a\n"
        "    return inner\n");
    ASSERT_FALSE(r.error) << r.message();
    const testing::UnitListing* f = r.unit("f");
    ASSERT_NE(f, nullptr);
    // b is captured by inner and therefore lives in a cell; it must not also take a slot among the
    // fast locals.
    EXPECT_EQ(f->varnames, (Strings{"a", "inner"}));
    EXPECT_EQ(f->cellvars, (Strings{"b"}));
    std::string body = f->text;
    EXPECT_NE(body.find("LOAD_FAST a\nSTORE_DEREF b\n"), std::string::npos) << body;
    EXPECT_NE(body.find("LOAD_DEREF b\nSTORE_GLOBAL g\n"), std::string::npos) << body;
    // The cell itself, not its value, goes into the closure tuple. The tuple is built before the
    // code object is loaded, so that it is still on the stack for SET_FUNCTION_ATTRIBUTE once
    // MAKE_FUNCTION has run.
    EXPECT_NE(body.find("LOAD_CLOSURE b\nBUILD_TUPLE 1\nLOAD_CONST <code inner>\nMAKE_FUNCTION\n"
                        "SET_FUNCTION_ATTRIBUTE 8\nSTORE_FAST inner\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("DELETE_FAST a\n"), std::string::npos) << body;
    const testing::UnitListing* inner = r.unit("f.<locals>.inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->freevars, (Strings{"b"}));
    // The trailing return of None is unreachable but still listed, because units are recorded
    // before the flow-graph passes. h is bound in no enclosing function, so it is loaded as a
    // global.
    EXPECT_EQ(inner->text,
              "RESUME 0\n"
              "LOAD_DEREF b\n"
              "LOAD_GLOBAL h\n"
              "BINARY_OP 0\n"
              "RETURN_VALUE\n"
              "LOAD_CONST None ~\n"
              "RETURN_VALUE ~\n");
}

TEST(CodegenNames, ModuleNameDeclaredGlobalBelowUsesGlobalForm) {
    // `x` is global in g, so the module reads and writes it with the global
    // opcodes rather than the name opcodes.
    std::string top = module_listing(
        "x = 1\n"
        "def g():\n"
        "    global x\n"
        "    x = 2\n"
        "print(x)\n");
    EXPECT_NE(top.find("LOAD_CONST 1\nSTORE_GLOBAL x\n"), std::string::npos) << top;
    // No scope declares print global, so it keeps the name opcode; the switch is made per name,
    // not for the whole module.
    EXPECT_NE(top.find("LOAD_NAME print\n"), std::string::npos) << top;
}

TEST(CodegenNames, ClassBodyReadsOuterVariablesThroughItsDict) {
    auto r = compile_snippet(
        "def f():\n"
        "    x = 1\n"
        "    class C:\n"
        "        y = x\n"
        "    return C\n");
    ASSERT_FALSE(r.error) << r.message();
    const testing::UnitListing* c = r.unit("f.<locals>.C");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->freevars, (Strings{"x"}));
    // A class body can bind a name of its own at run time, so the class namespace is searched
    // first and the enclosing cell of x only when that fails. LOAD_LOCALS supplies the dict for
    // this lookup.
    EXPECT_NE(c->text.find("LOAD_LOCALS\nLOAD_FROM_DICT_OR_DEREF x\nSTORE_NAME y\n"), std::string::npos) << c->text;
    EXPECT_EQ(r.unit("f")->cellvars, (Strings{"x"}));
}

TEST(CodegenNames, MethodClosureOverClassCell) {
    auto r = compile_snippet(
        "class A:\n"
        "    def m(self):\n"
        "        return __class__\n");
    ASSERT_FALSE(r.error) << r.message();
    const Strings& cells = r.unit("A")->cellvars;
    // Membership is tested rather than the whole list, so the class may hold further cells without
    // breaking this test.
    EXPECT_NE(std::find(cells.begin(), cells.end(), "__class__"), cells.end());
    EXPECT_NE(r.listing("A").find("LOAD_CLOSURE __class__\nBUILD_TUPLE 1\nLOAD_CONST <code m>\n"), std::string::npos)
        << r.listing("A");
    // Merely mentioning __class__ makes it a free variable of the method, which is why the class
    // body has to pass its cell when it builds m.
    EXPECT_EQ(r.unit("A.m")->freevars, (Strings{"__class__"}));
}

TEST(CodegenNames, DebugIsAConstantOfTheOptimisationLevel) {
    // The name is replaced by a constant while compiling, so no load of __debug__ remains: True at
    // level 0, False at levels 1 and 2.
    EXPECT_NE(module_listing("x = __debug__\n").find("LOAD_CONST True\nSTORE_NAME x\n"), std::string::npos);
    for (uint8_t level : {uint8_t(1), uint8_t(2)})
        EXPECT_NE(module_listing("x = __debug__\n", {.optimize = level}).find("LOAD_CONST False\nSTORE_NAME x\n"),
                  std::string::npos);
}

TEST(CodegenNames, QualifiedNames) {
    auto r = compile_snippet(
        "class A:\n"
        "    def m(self):\n"
        "        def g(): pass\n"
        "        class B: pass\n"
        "def f():\n"
        "    global h\n"
        "    def h(): pass\n"
        "    return lambda: 0\n"
        "def k[T](): pass\n");
    ASSERT_FALSE(r.error) << r.message();
    Strings qualnames;
    // Only presence is checked below, not order or count. The case to watch is h: it is defined
    // inside f but declared global, so its qualified name has no f.<locals> prefix. Type
    // parameters add a unit of their own and leave the name k unchanged.
    for (const testing::UnitListing& u : r.units) qualnames.push_back(u.qualname);
    for (const char* want : {"A", "A.m", "A.m.<locals>.g", "A.m.<locals>.B", "f", "h", "f.<locals>.<lambda>", "k",
                             "<generic parameters of k>", "<module>"})
        EXPECT_NE(std::find(qualnames.begin(), qualnames.end(), want), qualnames.end()) << want;
}

// ---- constants -------------------------------------------------------------------------

TEST(CodegenConstants, EqualConstantsShareASlotButDefinitionsDoNot) {
    auto r = compile_snippet("a = 1\nb = 1\nc = 1.0\nd = True\ne = (1, 2)\nf = (1, 2)\n");
    ASSERT_FALSE(r.error) << r.message();
    // 1, 1.0 and True compare equal in Python but differ in type, so each needs its own slot. The
    // tuples add only 2, as their 1 reuses the first slot, and None comes last from the implicit
    // return.
    EXPECT_EQ(r.unit("<module>")->consts, (Strings{"1", "1.0", "True", "2", "None"}));
    // (Tuples of constants are folded later, in the flow graph.)
    // Two equal lambdas on one line stay two code objects.
    auto l = compile_snippet("f = lambda: 0; g = lambda: 0\n");
    ASSERT_FALSE(l.error) << l.message();
    // Merging the two lambdas would lose a definition, so code objects are kept apart even when
    // their contents match.
    EXPECT_EQ(l.unit("<module>")->consts, (Strings{"<code <lambda>>", "<code <lambda>>", "None"}));
}

// ---- frame blocks and nesting -----------------------------------------------------------

std::string nested_loops(int depth) {
    std::string s;
    // Each loop is indented one space more than the one around it, so depth 2 gives two loop lines
    // and a pass indented by two spaces.
    for (int i = 0; i < depth; ++i) s += std::string(size_t(i), ' ') + "for x in y:\n";
    return s + std::string(size_t(depth), ' ') + "pass\n";
}

TEST(CodegenLimits, TwentyOneNestedBlocksAreAllowedNotTwentyTwo) {
    auto ok = compile_snippet(nested_loops(21));
    EXPECT_FALSE(ok.error) << ok.message();
    auto bad = compile_snippet(nested_loops(22));
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.message(), "too many statically nested blocks");
    // Every loop opens on its own line, so the error must point at the 22nd loop, the first one
    // over the limit.
    EXPECT_EQ(bad.error->line, 22u);
}

TEST(CodegenLimits, DeepNestingEndsInRecursionErrorNotACrash) {
    std::string deep = "x = ";
    // Each minus sign wraps the operand in another unary node, giving one expression 400 levels
    // deep on a single line.
    for (int i = 0; i < 400; ++i) deep += "-";
    deep += "y\n";
    auto limited = compile_snippet(deep, {.recursion_limit = 100});
    ASSERT_TRUE(limited.error);
    EXPECT_EQ(limited.error->kind, CompileErrorKind::RecursionError);
    EXPECT_EQ(limited.message(), "maximum recursion depth exceeded during compilation");
    // Within the limit the same tree compiles.
    auto fine = compile_snippet(deep, {.recursion_limit = 5000});
    EXPECT_FALSE(fine.error) << fine.message();
}

TEST(CodegenLimits, VeryDeepTreesNeverCrash) {
    // Deeper than the parser builds: a program-built tree.
    testing::SnippetOptions opts{.recursion_limit = 100000};
    opts.edit_tree = [](ast::Mod& m) {
        // A reference into the tree, so each new wrapper replaces the assigned value in place.
        ast::Box<ast::Expr>& value = m.module.body[0].assign.value;
        for (int i = 0; i < 30000; ++i) {
            ast::ExprUnaryOp op;
            // The range has to be copied before the operand is moved out below, because value is
            // empty after that move.
            op.range = value->range();
            op.op = ast::UnaryOperator::USub;
            op.operand = std::move(value);
            value = ast::make_box<ast::Expr>(std::move(op));
        }
    };
    auto r = compile_snippet("x = y\n", opts);
    // Either compiled (deep walks continue on fresh stack segments) or
    // refused with the RecursionError; never a native stack overflow.
    if (r.error) {
        EXPECT_EQ(r.error->kind, CompileErrorKind::RecursionError) << r.message();
    }
}

TEST(CodegenLimits, GuardAllowsFourLevelsPerSymbolTableLevel) {
    parser::SharedSource* src = parser::shared_source_new("<test>", "x\n");
    CodegenOptions options;
    options.recursion_limit = 10;
    {
        // The inner block makes the guards and then the compiler go away before the source they
        // were given is released.
        Compiler c(src, options, WarningSink{});
        // The limit is 4 * 10 = 40 levels. From 39, the first guard is the 40th and passes; the
        // second, alive at the same time, is the 41st and fails.
        c.depth = 39;
        DepthGuard at_limit(c);
        EXPECT_TRUE(at_limit.check().ok());
        DepthGuard past(c);
        CompileStatus st = past.check();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().kind, CompileErrorKind::RecursionError);
    }
    parser::shared_source_release(src);
}

// ---- docstrings ----------------------------------------------------------------------

TEST(CodegenDocstrings, Cleaning) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The first line loses its own indentation, and later lines lose the smallest indentation
    // among those with text. In the last case the margins are 8 and 4, so 4 columns go: b keeps 4
    // spaces and c keeps none.
    const Case cases[] = {
        {"plain", "plain"},
        {"\n    second\n      third\n", "\nsecond\n  third\n"},
        {"  first\n    second", "first\nsecond"},
        {"first\n  \n  ", "first\n  \n  "},           // later lines of spaces only: margin 0
        {"a\n\tb\n\tc", "a\nb\nc"},                    // tabs expand to 8 columns
        {"a\n        b\n    c", "a\n    b\nc"},
    };
    for (const Case& c : cases) EXPECT_EQ(clean_docstring(c.in), c.out) << c.in;
}

TEST(CodegenDocstrings, ModuleDocstringIsStoredUnlessOptimisedAway) {
    // Cleaning runs before the constant is stored, so the listing shows the text without its
    // four-space margin.
    EXPECT_EQ(module_listing("'''\n    doc\n'''\nx = 1\n"),
              "RESUME 0\n"
              "ANNOTATIONS_PLACEHOLDER\n"
              "LOAD_CONST '\\ndoc\\n'\n"
              "STORE_NAME __doc__ ~\n"
              "LOAD_CONST 1\n"
              "STORE_NAME x\n"
              "LOAD_CONST None ~\n"
              "RETURN_VALUE ~\n");
    // Level 2 drops the docstring, while level 1 must still keep it.
    EXPECT_EQ(module_listing("'doc'\nx = 1\n", {.optimize = 2}).find("__doc__"), std::string::npos);
    EXPECT_NE(module_listing("'doc'\n", {.optimize = 1}).find("STORE_NAME __doc__"), std::string::npos);
}

// ---- future features ----------------------------------------------------------------------

TEST(CodegenFuture, FeatureErrors) {
    struct Case {
        const char* src;
        const char* message;
        uint32_t line;
    };
    // The third case shows that a valid feature earlier in the list does not hide a bad one after
    // it, and that the reported line is that of the import, not of the docstring. In the fourth,
    // annotations is a known feature, so the error comes from its position alone.
    const Case cases[] = {
        {"from __future__ import braces\n", "not a chance", 1},
        {"from __future__ import spam\n", "future feature spam is not defined", 1},
        {"'doc'\nfrom __future__ import annotations, braces\n", "not a chance", 2},
        {"x = 1\nfrom __future__ import annotations\n",
         "from __future__ imports must occur at the beginning of the file", 2},
    };
    for (const Case& c : cases) {
        auto r = compile_snippet(c.src);
        ASSERT_TRUE(r.error) << c.src;
        EXPECT_EQ(r.message(), c.message) << c.src;
        EXPECT_EQ(r.error->line, c.line) << c.src;
    }
}

TEST(CodegenFuture, AnnotationsFeatureAfterADocstringTurnsOnStringAnnotations) {
    auto r = compile_snippet("'doc'\nfrom __future__ import annotations\nx: int\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string top = r.listing("<module>");
    EXPECT_NE(top.find("SETUP_ANNOTATIONS\n"), std::string::npos) << top;
    // The annotation is stored as its source text, so int is not evaluated; the value, the dict
    // and the key are pushed in the order STORE_SUBSCR expects.
    EXPECT_NE(top.find("LOAD_CONST 'int'\nLOAD_NAME __annotations__\nLOAD_CONST 'x'\nSTORE_SUBSCR\n"),
              std::string::npos)
        << top;
    EXPECT_TRUE(r.unit("<module>")->flags & kCoFutureAnnotations);
    // Annotations are written directly into the dict here, so no separate function to compute them
    // may appear.
    EXPECT_EQ(r.unit("__annotate__"), nullptr);
}

}  // namespace
}  // namespace dz::codegen

namespace dz::codegen {
namespace {

TEST(CodegenFlags, OnlyFutureFeatureBitsOfTheCompileFlagsReachCode) {
    // 0x2000 (allow top-level await) and 0x200 are compile flags, not code flags.
    auto r = testing::compile_snippet("x = 1\n", {.flags = 0x2000 | 0x200 | kCoFutureBarryAsBdfl});
    ASSERT_FALSE(r.error) << r.message();
    // Equality, not a bit test, proves that the other two bits were dropped.
    EXPECT_EQ(r.unit("<module>")->flags, kCoFutureBarryAsBdfl);
    auto f = testing::compile_snippet("def f(*a, **k):\n    def g(): pass\n", {.flags = kCoFutureAnnotations});
    ASSERT_FALSE(f.error) << f.message();
    EXPECT_EQ(f.unit("f")->flags, kCoOptimized | kCoNewLocals | 0x4 | 0x8 | kCoFutureAnnotations);
    // The future flag is passed down to nested functions. g also gains kCoNested because it sits
    // inside f, while 0x4 and 0x8 stay with f, which takes *a and **k.
    EXPECT_EQ(f.unit("f.<locals>.g")->flags, kCoOptimized | kCoNewLocals | kCoNested | kCoFutureAnnotations);
}

TEST(CodegenFlags, TopLevelAwaitMakesTheModuleACoroutine) {
    auto r = testing::compile_snippet("await x\n", {.top_level_await = true});
    ASSERT_FALSE(r.error) << r.message();
    // Tests the one bit only, so other flags may be set on the module as well.
    EXPECT_TRUE(r.unit("<module>")->flags & kCoCoroutine);
}

}  // namespace
}  // namespace dz::codegen

namespace dz::codegen {
namespace {

TEST(CodegenNames, ScopesThatSeeTheClassReadItsDictFirst) {
    auto r = testing::compile_snippet("class C:\n    A = int\n    type B = A\n");
    ASSERT_FALSE(r.error) << r.message();
    const testing::UnitListing* b = r.unit("C.B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->freevars, (Strings{"__classdict__"}));
    // The alias value is its own unit and starts with a check on .format: if the comparison is
    // false, the jump skips the raise at indexes 5 and 6 and lands on 7. There A is looked up in
    // the class dict, then in the globals.
    EXPECT_EQ(b->text, testing::lines({"RESUME 0", "LOAD_FAST .format", "LOAD_CONST 2", "COMPARE_OP 132",
                                       "POP_JUMP_IF_FALSE @7", "LOAD_COMMON_CONSTANT 1", "RAISE_VARARGS 1",
                                       "LOAD_DEREF __classdict__", "LOAD_FROM_DICT_OR_GLOBALS A", "RETURN_VALUE"}));
    const Strings& cells = r.unit("C")->cellvars;
    // The class has to provide the cell that the alias unit captures, or the lookup above would
    // have no dict to read.
    EXPECT_NE(std::find(cells.begin(), cells.end(), "__classdict__"), cells.end());
}

TEST(CodegenWarnings, FinallyBodyCompiledTwiceWarnsOnce) {
    auto r = testing::compile_snippet("try:\n    pass\nfinally:\n    assert (x, 1)\n");
    ASSERT_FALSE(r.error) << r.message();
    // The finally body is emitted for both the normal and the exception path, so the assert is
    // visited twice but may be reported once. Column 12 is the opening parenthesis: four spaces
    // and the seven characters of the keyword and its space come first.
    EXPECT_EQ(r.warnings, (Strings{"4:12 assertion is always true, perhaps remove parentheses?"}));
}

TEST(CodegenWarnings, ASinkFailureStopsTheCompilation) {
    parser::SharedSource* src = parser::shared_source_new("<test>", "assert (x, 1)\ny = 2\n");
    parser::ParseResult parsed = parser::parse_source(src->text, {parser::Mode::Module, 3, 14});
    ASSERT_TRUE(parsed.ok());
    WarningSink sink;
    // compile_snippet installs a sink that accepts every warning, so this test calls
    // compile_program itself with one that turns the warning into an error.
    sink.warn = [](void*, std::string message, uint32_t line, uint32_t) -> std::optional<CompileError> {
        CompileError e;
        e.text = "raised: " + message;
        e.line = line;
        return e;
    };
    ProgramResult r = compile_program(parsed.parsed.syntax, src, CodegenMode::Exec, CodegenOptions{}, sink);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text, "raised: assertion is always true, perhaps remove parentheses?");
    // A failed compilation must not hand back a partial code object alongside the error.
    EXPECT_FALSE(r.code);
    parser::shared_source_release(src);
}

}  // namespace
}  // namespace dz::codegen
