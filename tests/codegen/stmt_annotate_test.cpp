// Annotations of modules and class bodies: the annotate function built when
// annotations are deferred, the record of executed conditional annotations,
// and string annotations under the annotations future feature.
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

using testing::compile_snippet;

using testing::lines;

// Checks where annotations end up in compiled modules and classes. With deferred annotations the
// body only records, in a set, the indexes of conditional annotations it has executed, and a
// separate annotate function later tests that set while building its dictionary. With the future
// import there is no such function, and the body stores source strings directly. Tests compile a
// snippet and compare the listings of its units; the helper here instead searches the direct
// constants of an assembled code object, giving a borrowed pointer or null, so the compiled result
// must outlive it.
const CompiledCode* nested_code(const CompiledCode& code, std::string_view name) {
    for (const CompileConstant& k : code.consts)
        if (k.kind == CompileConstant::Kind::Code && k.code && k.code->name == name) return k.code.get();
    return nullptr;
}

// These are instructions 0 to 6 of an annotate function. The conditional jump to @7 skips the
// raise and lands on the first instruction supplied by the caller.
const char* const kFormatCheck[] = {"RESUME 0",       "LOAD_FAST .format",      "LOAD_CONST 2",
                                    "COMPARE_OP 132", "POP_JUMP_IF_FALSE @7",   "LOAD_COMMON_CONSTANT 1",
                                    "RAISE_VARARGS 1"};

// Jump targets in the supplied lines must allow for the seven instructions put in front. In
// kTwoConditional BUILD_MAP is therefore number 7, and the skip over x goes to 16, where the test
// for y begins.
std::string with_format_check(std::initializer_list<const char*> rest) {
    std::string out;
    for (const char* l : kFormatCheck) out += std::string(l) + "\n";
    return out + lines(rest);
}

// The annotate function of a module with annotations x: int and y: str.
const std::string kTwoConditional = with_format_check({"BUILD_MAP 0",
                                                       "LOAD_CONST 0",
                                                       "LOAD_GLOBAL __conditional_annotations__",
                                                       "CONTAINS_OP 0",
                                                       "POP_JUMP_IF_FALSE @16",
                                                       "LOAD_GLOBAL int",
                                                       "COPY 2",
                                                       "LOAD_CONST 'x'",
                                                       "STORE_SUBSCR",
                                                       "LOAD_CONST 1",
                                                       "LOAD_GLOBAL __conditional_annotations__",
                                                       "CONTAINS_OP 0",
                                                       "POP_JUMP_IF_FALSE @24",
                                                       "LOAD_GLOBAL str",
                                                       "COPY 2",
                                                       "LOAD_CONST 'y'",
                                                       "STORE_SUBSCR",
                                                       "RETURN_VALUE",
                                                       "LOAD_CONST None ~",
                                                       "RETURN_VALUE ~"});

// Only x and y get indexes, 0 and 1. The target a.b is not a simple name, so its object is
// evaluated but its annotation appears in neither listing.
TEST(CodegenAnnotations, ModuleAnnotateFunction) {
    auto r = compile_snippet("x: int = 1\ny: str\na.b: int\n");
    ASSERT_FALSE(r.error) << r.message();
    const testing::UnitListing* top = r.unit("<module>");
    ASSERT_NE(top, nullptr);
    // The body stores the value, evaluates the attribute target's object and
    // leaves the annotations alone.
    // Every module annotation counts as conditional: the body records the
    // index of each simple one it executes.
    EXPECT_EQ(top->text, lines({"RESUME 0", "ANNOTATIONS_PLACEHOLDER", "BUILD_SET 0",
                                "STORE_NAME __conditional_annotations__", "LOAD_CONST 1", "STORE_NAME x",
                                "LOAD_NAME __conditional_annotations__", "LOAD_CONST 0", "SET_ADD 1", "POP_TOP",
                                "LOAD_NAME __conditional_annotations__", "LOAD_CONST 1", "SET_ADD 1", "POP_TOP",
                                "LOAD_NAME a", "POP_TOP", "LOAD_CONST None ~", "RETURN_VALUE ~"}));
    // The code that makes and stores the function is kept in a listing of its own, apart from the
    // body, which has only ANNOTATIONS_PLACEHOLDER at that point.
    EXPECT_EQ(top->annotations,
              lines({"LOAD_CONST <code __annotate__>", "MAKE_FUNCTION", "STORE_NAME __annotate__"}));
    EXPECT_EQ(r.listing("__annotate__"), kTwoConditional);
    EXPECT_EQ(r.unit("__annotate__")->freevars, std::vector<std::string>{});
    // The assembled function takes one positional-only "format" argument.
    ASSERT_TRUE(r.code);
    const CompiledCode* annotate = nested_code(*r.code, "__annotate__");
    ASSERT_NE(annotate, nullptr);
    // The listing loads the argument as .format, but the assembled code object must expose it as
    // plain format.
    EXPECT_EQ(annotate->varnames(), (std::vector<std::string>{"format"}));
    EXPECT_EQ(annotate->argcount, 1u);
    EXPECT_EQ(annotate->posonlyargcount, 1u);
}

// The set is still created even though nothing is recorded in it. For c[i] both the object and the
// index are evaluated, in that order, and each is popped.
TEST(CodegenAnnotations, OnlyAttributeOrSubscriptTargetsMakeNoFunction) {
    auto r = compile_snippet("a.b: int\nc[i]: int\n");
    ASSERT_FALSE(r.error) << r.message();
    EXPECT_EQ(r.unit("__annotate__"), nullptr);
    EXPECT_EQ(r.unit("<module>")->annotations, "");
    EXPECT_EQ(r.listing("<module>"),
              lines({"RESUME 0", "ANNOTATIONS_PLACEHOLDER", "BUILD_SET 0", "STORE_NAME __conditional_annotations__",
                     "LOAD_NAME a", "POP_TOP", "LOAD_NAME c", "POP_TOP",
                     "LOAD_NAME i", "POP_TOP", "LOAD_CONST None ~", "RETURN_VALUE ~"}));
}

// Moving x under an if changes neither the numbering nor the annotate function, so the expected
// listing is the same one as for the flat module.
TEST(CodegenAnnotations, ConditionalModuleAnnotationsAreRecordedAndChecked) {
    auto r = compile_snippet("if c:\n    x: int\ny: str\n");
    ASSERT_FALSE(r.error) << r.message();
    const testing::UnitListing* top = r.unit("<module>");
    // The set is listed as a cell variable of the module, yet the body reaches it by LOAD_NAME and
    // the annotate function by LOAD_GLOBAL.
    EXPECT_EQ(top->cellvars, (std::vector<std::string>{"__conditional_annotations__"}));
    std::string body = top->text;
    EXPECT_NE(body.find(lines({"ANNOTATIONS_PLACEHOLDER", "BUILD_SET 0", "STORE_NAME __conditional_annotations__"})),
              std::string::npos)
        << body;
    // Every simple annotation of a module is numbered, nested or not.
    EXPECT_NE(body.find(lines({"LOAD_NAME __conditional_annotations__", "LOAD_CONST 0", "SET_ADD 1", "POP_TOP"})),
              std::string::npos)
        << body;
    EXPECT_NE(body.find(lines({"LOAD_NAME __conditional_annotations__", "LOAD_CONST 1", "SET_ADD 1", "POP_TOP"})),
              std::string::npos)
        << body;
    EXPECT_EQ(r.listing("__annotate__"), kTwoConditional);
}

// Unlike in a module, only annotations nested in a conditional block are numbered here: x gets no
// index, so y is 0 although it comes second.
TEST(CodegenAnnotations, ClassBodyChecksOnlyItsConditionalAnnotations) {
    auto r = compile_snippet("class C:\n    x: int\n    if c:\n        y: str\n");
    ASSERT_FALSE(r.error) << r.message();
    std::string body = r.listing("C");
    EXPECT_NE(body.find(lines({"LOAD_DEREF __conditional_annotations__", "LOAD_CONST 0", "SET_ADD 1", "POP_TOP"})),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("STORE_NAME __annotate_func__\n"), std::string::npos) << body;
    const testing::UnitListing* annotate = r.unit("C.__annotate__");
    ASSERT_NE(annotate, nullptr);
    // The annotate function reaches the set as a closure variable of the class body, hence
    // LOAD_DEREF on both sides where a module uses names and globals.
    EXPECT_EQ(annotate->freevars, (std::vector<std::string>{"__classdict__", "__conditional_annotations__"}));
    // x is stored unconditionally; y only when its index was recorded.
    std::string a = annotate->text;
    size_t y_check = a.find(lines({"LOAD_CONST 0", "LOAD_DEREF __conditional_annotations__", "CONTAINS_OP 0"}));
    EXPECT_NE(y_check, std::string::npos) << a;
    // A failed find returns npos, the largest size_t, so a missing 'x' fails this comparison too.
    EXPECT_LT(a.find("LOAD_CONST 'x'"), y_check) << a;
    EXPECT_GT(a.find("LOAD_CONST 'y'"), y_check) << a;
}

// The value of x is stored before its annotation string. In the class, y has no value, but its
// string is stored all the same.
TEST(CodegenAnnotations, FutureAnnotationsStoreStringsWhileTheBodyRuns) {
    auto r = compile_snippet("from __future__ import annotations\nx: list[int] = []\nclass C:\n    y: C | None\n");
    ASSERT_FALSE(r.error) << r.message();
    EXPECT_EQ(r.unit("__annotate__"), nullptr);
    EXPECT_EQ(r.unit("C.__annotate__"), nullptr);
    std::string top = r.listing("<module>");
    EXPECT_NE(top.find("SETUP_ANNOTATIONS\n"), std::string::npos) << top;
    EXPECT_NE(top.find(lines({"STORE_NAME x", "LOAD_CONST 'list[int]'", "LOAD_NAME __annotations__",
                              "LOAD_CONST 'x'", "STORE_SUBSCR"})),
              std::string::npos)
        << top;
    std::string c = r.listing("C");
    EXPECT_NE(c.find(lines({"LOAD_CONST 'C | None'", "LOAD_NAME __annotations__", "LOAD_CONST 'y'", "STORE_SUBSCR"})),
              std::string::npos)
        << c;
}

// The yield sits in an annotation whose evaluation would be deferred, but compiling the module
// must already report the error.
TEST(CodegenAnnotations, AnnotationErrorsAreTheModulesErrors) {
    auto r = compile_snippet("x: (yield)\n");
    ASSERT_TRUE(r.error);
}

}  // namespace
}  // namespace dz::codegen
