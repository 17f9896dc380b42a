// The compile driver's hand-off to the code generator: valid text becomes a
// code object, code generator errors become SyntaxErrors with their
// position.
#include <gtest/gtest.h>

#include <string>

#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

class CodegenHandoffTest : public ::testing::Test {
protected:
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();

    CompileResult compile(std::string_view src, CompileMode mode = CompileMode::Exec) {
        return compile_source(vm, src, mode, "<string>", CompileOptions{});
    }
    // Gives null both for a successful compile and for a failure of another kind. Otherwise the
    // pointer goes into the result's own failure record, so the result must outlive it.
    const CodegenError* codegen_error(const CompileResult& r) {
        return r.ok() ? nullptr : std::get_if<CodegenError>(&*r.failure);
    }
};

TEST_F(CodegenHandoffTest, LateFutureImportFailsAndTurnsNothingOn) {
    CompileResult r = compile("x = 1\nfrom __future__ import annotations\ny: int\n");
    const CodegenError* e = codegen_error(r);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(codegen_error_message(*e), "from __future__ imports must occur at the beginning of the file");
    // Lines count from 1.
    EXPECT_EQ(e->location.line, 2u);
    EXPECT_EQ(e->source_path, "<string>");
    // In the prologue the same import compiles.
    EXPECT_TRUE(compile("'''doc'''\nfrom __future__ import annotations\ny: int\n").ok());
}

TEST_F(CodegenHandoffTest, GeneratorErrorsKeepTheirKindAndPosition) {
    struct Case {
        const char* src;
        CodegenErrorKind kind;
        const char* message;
        // Both count from 1. In the braces case the refused name follows 23 characters, so its
        // column is 24 and not the start of the statement.
        uint32_t line, column;
    };
    const Case cases[] = {
        {"x = 1\nbreak\n", CodegenErrorKind::InvalidBreak, "'break' outside loop", 2, 1},
        {"def f():\n    pass\nreturn 3\n", CodegenErrorKind::InvalidReturn, "'return' outside function", 3, 1},
        {"from __future__ import braces\n", CodegenErrorKind::InvalidFutureBraces, "not a chance", 1, 24},
    };
    for (const Case& c : cases) {
        CompileResult r = compile(c.src);
        const CodegenError* e = codegen_error(r);
        // A fatal check, since the lines below read through the pointer. It ends the whole test,
        // so later cases do not run after such a failure.
        ASSERT_NE(e, nullptr) << c.src;
        EXPECT_EQ(e->kind, c.kind) << c.src;
        EXPECT_EQ(codegen_error_message(*e), c.message) << c.src;
        EXPECT_EQ(e->location.line, c.line) << c.src;
        EXPECT_EQ(e->location.column, c.column) << c.src;
    }
}

TEST_F(CodegenHandoffTest, EveryModeGivesCode) {
    EXPECT_TRUE(compile("x = 1\n").ok());
    // An expression needs no line end in Eval mode, while the other two sources are given with
    // one.
    EXPECT_TRUE(compile("x + 1", CompileMode::Eval).ok());
    EXPECT_TRUE(compile("x\n", CompileMode::Single).ok());
}

}  // namespace
}  // namespace dz
