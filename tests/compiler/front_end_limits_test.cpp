// The compile driver on large and deeply indented texts: the indentation
// limit's error class, and single-statement mode on long lines.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

class FrontEndLimits : public ::testing::Test {
protected:
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();

    CompileResult compile(const std::string& src, CompileMode mode) {
        return compile_source(vm, src, mode, "<string>", CompileOptions{});
    }
    // The class and message of the exception a failing text raises.
    std::pair<ObjectHeader*, std::string> raised(const std::string& src, CompileMode mode) {
        CompileResult r = compile(src, mode);
        EXPECT_FALSE(r.ok());
        if (r.ok()) return {};
        OwnedRef e = compile_failure_to_exception(vm, std::move(*r.failure), src, false);
        ObjResult msg = get_attr_str(vm, e.get(), "msg");
        EXPECT_TRUE(msg.ok() && is_str(msg.value()));
        return {e->type_obj(), msg.ok() ? std::string(as_wtf8(msg.value())) : std::string()};
    }
    // A valid text compiles to a code object.
    void expect_accepted(const std::string& src, CompileMode mode) {
        CompileResult r = compile(src, mode);
        ASSERT_TRUE(r.ok()) << "failed to compile";
        EXPECT_TRUE(r.code);
    }
};

// `levels` nested if statements, each indented one space more.
std::string nested_ifs(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += std::string(size_t(i), ' ') + "if x:\n";
    s += std::string(size_t(levels), ' ') + "pass\n";
    return s;
}

TEST_F(FrontEndLimits, IndentationDeeperThan99LevelsIsAnIndentationError) {
    expect_accepted(nested_ifs(99), CompileMode::Exec);
    auto [cls, msg] = raised(nested_ifs(100), CompileMode::Exec);
    EXPECT_EQ(cls, vm.ctx->exc_IndentationError);
    EXPECT_EQ(msg, "too many levels of indentation");
}

// Many statements on one line are one statement line for "single" mode; a
// second line is not. The length makes a per-statement scan of the line
// take minutes.
TEST_F(FrontEndLimits, SingleModeTakesOneLongLineOfStatements) {
    std::string line;
    for (int i = 0; i < 40000; ++i) line += "pass; ";
    expect_accepted(line + "\n", CompileMode::Single);
    auto [cls, msg] = raised(line + "\npass\n", CompileMode::Single);
    EXPECT_EQ(cls, vm.ctx->exc_SyntaxError);
    EXPECT_EQ(msg, "multiple statements found while compiling a single statement");
}

}  // namespace
}  // namespace dz
