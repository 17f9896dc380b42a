// Function and class definitions: the code of the enclosing scope, of the
// body units, of annotate functions and of generic-parameters scopes.
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

using testing::compile_snippet;
using testing::module_listing;
using testing::SnippetOptions;
using testing::SnippetResult;
using testing::UnitListing;

constexpr uint32_t kCoroutineFlag = 0x80;
constexpr uint32_t kDocstringFlag = 0x4000000;

// The n-th finished unit with this name (units finish innermost first).
const UnitListing* unit_named(const SnippetResult& r, std::string_view name, int n = 0) {
    // The && keeps n-- from running on units with another name, so n counts matches only: with n =
    // 1 the first match lowers it to 0 and the second is returned. The pointer goes into r.units
    // and dangles once r is destroyed or assigned again.
    for (const UnitListing& u : r.units)
        if (u.name == name && n-- == 0) return &u;
    return nullptr;
}

// Failure comes back as text, so a comparison prints the compile error or the absent unit's name
// instead of reading through null. A failed compile is reported before any unit is looked up.
std::string listing_of(const SnippetResult& r, std::string_view name, int n = 0) {
    if (r.error) return "error: " + r.message();
    const UnitListing* u = unit_named(r, name, n);
    return u ? u->text : "<no unit " + std::string(name) + ">";
}

const char* const kModuleEnd = "LOAD_CONST None ~\nRETURN_VALUE ~\n";

// The namespace prologue of the body of a class C whose first line is 1.
const std::string kClassPrologue =
    "RESUME 0\n"
    "LOAD_NAME __name__\nSTORE_NAME __module__\nLOAD_CONST 'C'\nSTORE_NAME __qualname__\n"
    "LOAD_CONST 1\nSTORE_NAME __firstlineno__\n";
// The end of a class body without static attributes or cells.
const std::string kPlainClassEnd =
    "LOAD_CONST () ~\nSTORE_NAME __static_attributes__ ~\n"
    "LOAD_CONST None ~\nRETURN_VALUE ~\nLOAD_CONST None ~\nRETURN_VALUE ~\n";

struct Row {
    const char* source;
    std::string module;  // listing of the module after RESUME and the annotations placeholder
};

// A generic function's defaults are still evaluated in the enclosing scope and handed to the
// generic-parameters function as arguments. With both kinds the stack holds tuple, map; SWAP 2
// makes it map, tuple; the function goes on top and SWAP 3 gives function, tuple, map. CALL 1
// counts only the map, since the tuple fills the slot where a plain call has its null. With one
// kind CALL 0 is enough, and with none PUSH_NULL fills the slot.
TEST(FunctionDef, EnclosingScopeCode) {
    // Function attributes come off the stack in reverse order of building: the tuple of positional
    // defaults is pushed first and the keyword map second, so the map is attached first (2) and
    // the tuple last (1). A decorator call is CALL 0 because the function already sits in the slot
    // above the decorator and is passed from there.
    const Row rows[] = {
        {"def f():\n    return 1\n",
         "LOAD_CONST <code f>\nMAKE_FUNCTION\nSTORE_NAME f\n"},
        // Decorators first, then defaults, the function, and the decorator
        // calls innermost first.
        {"@a\n@b\ndef f(x, y=1, *, z=2):\n    pass\n",
         "LOAD_NAME a\nLOAD_NAME b\n"
         "LOAD_CONST 1\nBUILD_TUPLE 1\n"
         "LOAD_CONST 'z'\nLOAD_CONST 2\nBUILD_MAP 1\n"
         "LOAD_CONST <code f>\nMAKE_FUNCTION\nSET_FUNCTION_ATTRIBUTE 2\nSET_FUNCTION_ATTRIBUTE 1\n"
         "CALL 0\nCALL 0\nSTORE_NAME f\n"},
        {"def f[T](x=1):\n    pass\n",
         "LOAD_CONST 1\nBUILD_TUPLE 1\n"
         "LOAD_CONST <code <generic parameters of f>>\nMAKE_FUNCTION\nSWAP 2\nCALL 0\nSTORE_NAME f\n"},
        {"def f[T](*, k=1):\n    pass\n",
         "LOAD_CONST 'k'\nLOAD_CONST 1\nBUILD_MAP 1\n"
         "LOAD_CONST <code <generic parameters of f>>\nMAKE_FUNCTION\nSWAP 2\nCALL 0\nSTORE_NAME f\n"},
        {"def f[T](a=1, *, b=2):\n    pass\n",
         "LOAD_CONST 1\nBUILD_TUPLE 1\nLOAD_CONST 'b'\nLOAD_CONST 2\nBUILD_MAP 1\nSWAP 2\n"
         "LOAD_CONST <code <generic parameters of f>>\nMAKE_FUNCTION\nSWAP 3\nCALL 1\nSTORE_NAME f\n"},
        {"def f[T]():\n    pass\n",
         "LOAD_CONST <code <generic parameters of f>>\nMAKE_FUNCTION\nPUSH_NULL\nCALL 0\nSTORE_NAME f\n"},
        {"def f(a: int):\n    pass\n",
         "LOAD_CONST <code __annotate__>\nMAKE_FUNCTION\n"
         "LOAD_CONST <code f>\nMAKE_FUNCTION\nSET_FUNCTION_ATTRIBUTE 16\nSTORE_NAME f\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(module_listing(row.source), "RESUME 0\nANNOTATIONS_PLACEHOLDER\n" + row.module + kModuleEnd)
            << row.source;
}

TEST(FunctionDef, DecoratorCallsAreLocatedAtTheirDecorators) {
    SnippetResult r = compile_snippet("@a\n@b\ndef f():\n    pass\n");
    ASSERT_FALSE(r.error) << r.message();
    const UnitListing* m = unit_named(r, "<module>");
    ASSERT_TRUE(m);
    // RESUME, placeholder, a, b, LOAD_CONST, MAKE_FUNCTION, CALL (b), CALL (a), STORE_NAME
    ASSERT_GE(m->lines.size(), 9u);
    EXPECT_EQ(m->lines[5], 3);  // MAKE_FUNCTION at the def keyword
    EXPECT_EQ(m->lines[6], 2);
    EXPECT_EQ(m->lines[7], 1);
    EXPECT_EQ(m->lines[8], 3);
    // The body's first line is the first decorator's.
    EXPECT_EQ(unit_named(r, "f")->lines[0], 1);
}

// The defaults arrive as the parameter .defaults, which is loaded before the function is made so
// that SET_FUNCTION_ATTRIBUTE 1 finds it underneath. COPY 1 duplicates T, once for the local and
// once for the type-parameter tuple. That tuple waits below the function until SWAP 2 lifts it
// above for CALL_INTRINSIC_2.
TEST(FunctionDef, GenericParametersScope) {
    SnippetResult r = compile_snippet("def f[T](x=1):\n    pass\n");
    EXPECT_EQ(listing_of(r, "<generic parameters of f>"),
              "RESUME 0\n"
              "LOAD_CONST 'T'\nCALL_INTRINSIC_1 7\nCOPY 1\nSTORE_FAST T\nBUILD_TUPLE 1\n"
              "LOAD_FAST .defaults\n"
              "LOAD_CONST <code f>\nMAKE_FUNCTION\nSET_FUNCTION_ATTRIBUTE 1\n"
              "SWAP 2\nCALL_INTRINSIC_2 4\nRETURN_VALUE ~\n");
    const UnitListing* g = unit_named(r, "<generic parameters of f>");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->argcount, 1u);
    EXPECT_EQ(unit_named(r, "f")->qualname, "f");
}

// The order differs from the signature: the ordinary parameter b comes before the positional-only
// a, then *c, the keyword-only d, **e and the return annotation. BUILD_MAP 6 counts these six
// pairs.
TEST(FunctionDef, AnnotateFunctionListsAnnotationsInDictOrder) {
    SnippetResult r = compile_snippet("def f(a: A, /, b: B, *c: C, d: D, **e: E) -> R:\n    pass\n");
    // The listing opens with a guard on .format that raises unless the jump skips it. Targets are
    // instruction indexes with RESUME as 0, so the raise occupies 5 and 6, and @7 is the first
    // LOAD_CONST of the map.
    EXPECT_EQ(listing_of(r, "__annotate__"),
              "RESUME 0\n"
              "LOAD_FAST .format\nLOAD_CONST 2\nCOMPARE_OP 132\nPOP_JUMP_IF_FALSE @7\n"
              "LOAD_COMMON_CONSTANT 1\nRAISE_VARARGS 1\n"
              "LOAD_CONST 'b'\nLOAD_GLOBAL B\nLOAD_CONST 'a'\nLOAD_GLOBAL A\nLOAD_CONST 'c'\nLOAD_GLOBAL C\n"
              "LOAD_CONST 'd'\nLOAD_GLOBAL D\nLOAD_CONST 'e'\nLOAD_GLOBAL E\nLOAD_CONST 'return'\nLOAD_GLOBAL R\n"
              "BUILD_MAP 6\nRETURN_VALUE\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    const UnitListing* a = unit_named(r, "__annotate__");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->qualname, "f");
}

TEST(FunctionDef, StarredAnnotationOfVarargs) {
    const char* src = "def f(*args: *Ts):\n    pass\n";
    const std::string check = "LOAD_FAST .format\nLOAD_CONST 2\nCOMPARE_OP 132\nPOP_JUMP_IF_FALSE @7\n"
                              "LOAD_COMMON_CONSTANT 1\nRAISE_VARARGS 1\n";
    EXPECT_EQ(listing_of(compile_snippet(src), "__annotate__"),
              "RESUME 0\n" + check +
                  "LOAD_CONST 'args'\nLOAD_GLOBAL Ts\nUNPACK_SEQUENCE 1\n"
                  "BUILD_MAP 1\nRETURN_VALUE\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    // Under future annotations every value is the annotation's text.
    EXPECT_EQ(listing_of(compile_snippet(std::string("from __future__ import annotations\n") + src), "__annotate__"),
              "RESUME 0\n" + check +
                  "LOAD_CONST 'args'\nLOAD_CONST '*Ts'\n"
                  "BUILD_MAP 1\nRETURN_VALUE\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    // The annotation text keeps the inner quotes of 'T', which the listing shows escaped. Only x
    // and the return value make the 2 pairs; y has no annotation and gets no entry.
    EXPECT_EQ(listing_of(compile_snippet("from __future__ import annotations\n"
                                         "def f(x: list[int], y=1) -> None | 'T':\n    pass\n"),
                         "__annotate__"),
              "RESUME 0\n" + check +
                  "LOAD_CONST 'x'\nLOAD_CONST 'list[int]'\nLOAD_CONST 'return'\nLOAD_CONST 'None | \\'T\\''\n"
                  "BUILD_MAP 2\nRETURN_VALUE\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
}

TEST(FunctionDef, BodyUnit) {
    // A coroutine is wrapped in the StopIteration guard.
    SnippetResult r = compile_snippet("async def f():\n    pass\n");
    // The cleanup target @5 counts SETUP_CLEANUP as 0, so it is the CALL_INTRINSIC_1 right after
    // the body's return. RESUME already lies inside the guarded range, and the NOP is what pass
    // leaves behind.
    EXPECT_EQ(listing_of(r, "f"),
              "SETUP_CLEANUP @5 ~\nRESUME 0\nNOP\nLOAD_CONST None ~\nRETURN_VALUE ~\n"
              "CALL_INTRINSIC_1 3 ~\nRERAISE 1 ~\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    ASSERT_TRUE(unit_named(r, "f"));
    EXPECT_TRUE(unit_named(r, "f")->flags & kCoroutineFlag);

    // A docstring is no statement; at optimisation level 2 it is dropped.
    r = compile_snippet("def f(a, *args, b, **kw):\n    'doc'\n");
    EXPECT_EQ(listing_of(r, "f"), "RESUME 0\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    // This pointer refers to a unit owned by r, so it must not be used after r is assigned again
    // below.
    const UnitListing* f = unit_named(r, "f");
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->flags & kDocstringFlag);
    // Comparing the masked value with 0xC requires both bits; a plain truth test would pass with
    // either one.
    EXPECT_EQ(f->flags & 0xC, 0xCu);  // VARARGS, VARKEYWORDS
    EXPECT_EQ(f->argcount, 1u);
    EXPECT_EQ(f->kwonlyargcount, 1u);
    // Slots follow the argument layout instead of the source order: positional, keyword-only, then
    // *args and **kw, so b precedes args.
    EXPECT_EQ(f->varnames, (std::vector<std::string>{"a", "b", "args", "kw"}));
    SnippetOptions o2;
    o2.optimize = 2;
    r = compile_snippet("def f():\n    'doc'\n", o2);
    ASSERT_TRUE(unit_named(r, "f"));
    EXPECT_FALSE(unit_named(r, "f")->flags & kDocstringFlag);
}

TEST(FunctionDef, GeneratorsGetTheGuardAndTheDriverCanKeepTheValue) {
    SnippetResult r = compile_snippet("def g():\n    yield 1\n");
    std::string g = listing_of(r, "g");
    // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
    // The jump target is left open and may change with the body's length.
    EXPECT_EQ(g.rfind("SETUP_CLEANUP @", 0), 0u) << g;
    EXPECT_NE(g.find("CALL_INTRINSIC_1 3 ~\nRERAISE 1 ~\n"), std::string::npos) << g;

    // In this mode the block returns the value of its definition. STORE_NAME consumes one
    // reference, so COPY 1 has to come first to leave another for RETURN_VALUE.
    SnippetOptions block;
    block.mode = CodegenMode::BlockValue;
    EXPECT_NE(module_listing("def f():\n    pass\n", block).find("MAKE_FUNCTION\nCOPY 1\nSTORE_NAME f\nRETURN_VALUE\n"),
              std::string::npos);
    EXPECT_NE(module_listing("class C:\n    pass\n", block).find("CALL 2\nCOPY 1\nSTORE_NAME C\nRETURN_VALUE\n"),
              std::string::npos);
}

// A function contributes its name and <locals>, a class only its name: N sits in method m of class
// K and becomes K.m.<locals>.N. The scope that holds T adds nothing.
TEST(FunctionDef, QualifiedNamesOfNestedDefinitions) {
    SnippetResult r = compile_snippet(
        "def f():\n    x = 1\n    def g():\n        return x\n    return g\n"
        "class K[T]:\n    def m(self):\n        class N:\n            pass\n");
    ASSERT_FALSE(r.error) << r.message();
    EXPECT_EQ(unit_named(r, "g")->qualname, "f.<locals>.g");
    EXPECT_EQ(unit_named(r, "m")->qualname, "K.m");
    EXPECT_EQ(unit_named(r, "N")->qualname, "K.m.<locals>.N");
    // x is read by g, so it lives in a cell: f stores it with STORE_DEREF and passes the cell in a
    // tuple attached as attribute 8. g itself is used by f alone and stays a fast local.
    EXPECT_EQ(listing_of(r, "f"),
              "RESUME 0\nLOAD_CONST 1\nSTORE_DEREF x\n"
              "LOAD_CLOSURE x\nBUILD_TUPLE 1\nLOAD_CONST <code g>\nMAKE_FUNCTION\nSET_FUNCTION_ATTRIBUTE 8\n"
              "STORE_FAST g\nLOAD_FAST g\nRETURN_VALUE\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
}

TEST(FunctionDef, LambdasInDefaultsAndDecoratorsUseTheirOwnScopes) {
    // The symbol tables list the default's lambda first; the decorator's is
    // compiled first.
    SnippetResult r = compile_snippet("@d(lambda: g)\ndef f(x=lambda y: y):\n    pass\n");
    ASSERT_FALSE(r.error) << r.message();
    const UnitListing* first = unit_named(r, "<lambda>", 0);
    const UnitListing* second = unit_named(r, "<lambda>", 1);
    ASSERT_TRUE(first && second);
    // g is no local of the first lambda, so the list is empty. If scopes were handed out in table
    // order, the two lambdas would be exchanged and y would show up here.
    EXPECT_EQ(first->varnames, std::vector<std::string>{});
    EXPECT_EQ(second->varnames, std::vector<std::string>{"y"});
}

TEST(ClassDef, PlainClass) {
    SnippetResult r = compile_snippet("class C:\n    pass\n");
    EXPECT_EQ(listing_of(r, "<module>"),
              "RESUME 0\nANNOTATIONS_PLACEHOLDER\n"
              "LOAD_BUILD_CLASS\nPUSH_NULL\nLOAD_CONST <code C>\nMAKE_FUNCTION\nLOAD_CONST 'C'\nCALL 2\n"
              "STORE_NAME C\n" +
                  std::string(kModuleEnd));
    EXPECT_EQ(listing_of(r, "C"),
              kClassPrologue + "NOP\n" + kPlainClassEnd);
}

// CALL_KW 4 covers the body function, 'C', B and M, the last one named by the keyword tuple. d is
// loaded before the class is built and stays below it until CALL 0.
TEST(ClassDef, BasesKeywordsAndDecorators) {
    SnippetResult r = compile_snippet("@d\nclass C(B, metaclass=M):\n    x = 1\n");
    EXPECT_EQ(listing_of(r, "<module>"),
              "RESUME 0\nANNOTATIONS_PLACEHOLDER\nLOAD_NAME d\n"
              "LOAD_BUILD_CLASS\nPUSH_NULL\nLOAD_CONST <code C>\nMAKE_FUNCTION\nLOAD_CONST 'C'\n"
              "LOAD_NAME B\nLOAD_NAME M\nLOAD_CONST ('metaclass',)\nCALL_KW 4\n"
              "CALL 0\nSTORE_NAME C\n" +
                  std::string(kModuleEnd));
    // __firstlineno__ is the decorator's line.
    EXPECT_EQ(listing_of(r, "C"),
              kClassPrologue + "LOAD_CONST 1\nSTORE_NAME x\n" + kPlainClassEnd);
}

TEST(ClassDef, ClassCellStaticAttributesAndDocstring) {
    // f stores b, a and b again on self, and the expected tuple ('a', 'b') is sorted and free of
    // duplicates; other.c is left out. super() without arguments makes f capture __class__, which
    // forces that cell in the class body.
    SnippetResult r = compile_snippet(
        "class C:\n"
        "    'doc'\n"
        "    def f(self, other):\n"
        "        self.b = 1\n"
        "        self.a = 2\n"
        "        self.b = 3\n"
        "        other.c = 4\n"
        "        super().f()\n");
    // The body ends by returning the __class__ cell instead of None: COPY 1 leaves one reference
    // for the return after the other is stored as __classcell__.
    EXPECT_EQ(listing_of(r, "C"),
              kClassPrologue +
              // The method's annotation scope can see the class namespace.
              "LOAD_LOCALS\nSTORE_DEREF __classdict__\n"
              "LOAD_CONST 'doc'\nSTORE_NAME __doc__\n"
              "LOAD_CLOSURE __class__\nBUILD_TUPLE 1\nLOAD_CONST <code f>\nMAKE_FUNCTION\nSET_FUNCTION_ATTRIBUTE 8\n"
              "STORE_NAME f\n"
              "LOAD_CONST ('a', 'b') ~\nSTORE_NAME __static_attributes__ ~\n"
              "LOAD_CLOSURE __classdict__ ~\nSTORE_NAME __classdictcell__ ~\n"
              "LOAD_CLOSURE __class__ ~\nCOPY 1 ~\nSTORE_NAME __classcell__ ~\n"
              "RETURN_VALUE ~\nLOAD_CONST None ~\nRETURN_VALUE ~\n");
    EXPECT_EQ(unit_named(r, "f")->qualname, "C.f");
    // Only stores through a name spelled self count, as in 3.14.
    r = compile_snippet("class D:\n    def g(this):\n        this.x = 1\n");
    EXPECT_NE(listing_of(r, "D").find("LOAD_CONST () ~\nSTORE_NAME __static_attributes__ ~\n"), std::string::npos)
        << listing_of(r, "D");

    // At optimisation level 2 the docstring is gone (a pass keeps the body).
    SnippetOptions o2;
    o2.optimize = 2;
    EXPECT_EQ(listing_of(compile_snippet("class C:\n    'doc'\n", o2), "C"),
              kClassPrologue + "NOP\n" + kPlainClassEnd);
}

TEST(ClassDef, GenericClassBuildsInsideItsParametersScope) {
    SnippetResult r = compile_snippet("class C[T](B):\n    pass\n");
    EXPECT_EQ(listing_of(r, "<module>"),
              "RESUME 0\nANNOTATIONS_PLACEHOLDER\n"
              "LOAD_CONST <code <generic parameters of C>>\nMAKE_FUNCTION\nPUSH_NULL\nCALL 0\nSTORE_NAME C\n" +
                  std::string(kModuleEnd));
    // .type_params is a cell because the class body reads it too, while T is not captured and
    // stays a fast local. The generic base is made from that tuple and comes after the written
    // bases, so CALL 4 covers the body function, 'C', B and .generic_base.
    EXPECT_EQ(listing_of(r, "<generic parameters of C>"),
              "RESUME 0\n"
              "LOAD_CONST 'T'\nCALL_INTRINSIC_1 7\nCOPY 1\nSTORE_FAST T\nBUILD_TUPLE 1\n"
              "STORE_DEREF .type_params\n"
              "LOAD_BUILD_CLASS\nPUSH_NULL\n"
              "LOAD_CLOSURE .type_params\nBUILD_TUPLE 1\nLOAD_CONST <code C>\nMAKE_FUNCTION\n"
              "SET_FUNCTION_ATTRIBUTE 8\nLOAD_CONST 'C'\n"
              "LOAD_DEREF .type_params\nCALL_INTRINSIC_1 10\nSTORE_FAST .generic_base\n"
              "LOAD_GLOBAL B\nLOAD_FAST .generic_base\nCALL 4\nRETURN_VALUE\n");
    EXPECT_EQ(listing_of(r, "C"),
              kClassPrologue +
              "LOAD_LOCALS\nLOAD_FROM_DICT_OR_DEREF .type_params\nSTORE_NAME __type_params__\n"
              "NOP\n" +
              kPlainClassEnd);
}

TEST(ClassDef, AnnotationSetUpInThePrologue) {
    SnippetResult r = compile_snippet("from __future__ import annotations\nclass C:\n    x: int\n");
    std::string body = listing_of(r, "C");
    EXPECT_NE(body.find("LOAD_CONST 2\nSTORE_NAME __firstlineno__\nSETUP_ANNOTATIONS\n"), std::string::npos) << body;

    // An annotation under an if may or may not be reached, so the body creates an empty
    // __conditional_annotations__ set before its first statement.
    r = compile_snippet("class C:\n    if c:\n        x: int\n");
    body = listing_of(r, "C");
    EXPECT_EQ(body.find(kClassPrologue + "LOAD_LOCALS\nSTORE_DEREF __classdict__\n"
                                         "BUILD_SET 0\nSTORE_DEREF __conditional_annotations__\n"),
              0u)
        << body;
}

// The lambda belongs to the enclosing scope and the method to the class body. Their different
// parameter names, q and self, reveal any mix-up of symbol tables.
TEST(ClassDef, LambdaInBasesAndMethodInBodyUseTheirOwnScopes) {
    SnippetResult r = compile_snippet("class C(B(lambda q: q)):\n    def f(self):\n        return 2\n");
    ASSERT_FALSE(r.error) << r.message();
    ASSERT_TRUE(unit_named(r, "<lambda>"));
    EXPECT_EQ(unit_named(r, "<lambda>")->varnames, std::vector<std::string>{"q"});
    ASSERT_TRUE(unit_named(r, "f"));
    EXPECT_EQ(unit_named(r, "f")->varnames, std::vector<std::string>{"self"});
}

}  // namespace
}  // namespace dz::codegen
