// The diagnostics layer through the compile driver: the SyntaxError a
// program sees (class, message, positions) for invalid sources, and the
// compile-time SyntaxWarnings with their texts and positions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_warnings.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

std::optional<int64_t> int_attr(VirtualMachine& vm, ObjectHeader* o, const char* name) {
    ObjResult r = get_attr_str(vm, o, name);
    int64_t v;
    if (!r.ok() || r.value() == vm.ctx->none_value || !int_to_i64(r.value(), v)) return std::nullopt;
    return v;
}

std::optional<std::string> str_attr(VirtualMachine& vm, ObjectHeader* o, const char* name) {
    ObjResult r = get_attr_str(vm, o, name);
    std::string_view s;
    if (!r.ok() || r.value() == vm.ctx->none_value || !as_str(r.value(), s)) return std::nullopt;
    return std::string(s);
}

struct Raised {
    ObjectHeader* cls = nullptr;
    std::string msg;
    std::optional<int64_t> lineno, offset, end_lineno, end_offset;
    std::optional<std::string> text;
};

// Warnings seen by the hook; when `raise` is set the hook turns each one
// into an exception, as an "error" warnings filter does.
struct WarningLog {
    struct Entry {
        std::string message, filename;
        uint32_t line;
    };
    std::vector<Entry> entries;
    bool raise = false;
};
WarningLog* g_log = nullptr;

OwnedRef record_warning(VirtualMachine& vm, std::string_view message, std::string_view filename, uint32_t line) {
    g_log->entries.push_back({std::string(message), std::string(filename), line});
    if (!g_log->raise) return OwnedRef();
    return new_exception_msg(vm, vm.ctx->exc_SyntaxWarning, message).take();
}

class DiagCompile : public ::testing::Test {
protected:
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    CoreContext& ctx = *vm.ctx;
    WarningLog log;

    void SetUp() override {
        g_log = &log;
        set_syntax_warning_hook(&record_warning);
    }
    void TearDown() override {
        set_syntax_warning_hook(nullptr);
        g_log = nullptr;
    }

    CompileResult compile(std::string_view src, CompileMode mode = CompileMode::Exec, CompileOptions o = {}) {
        return compile_source(vm, src, mode, "<string>", o);
    }

    // The exception a failing compile raises; none when it did not fail with
    // a syntax problem (the code generator's own stand-in failure aside).
    std::optional<Raised> raised(std::string_view src, CompileMode mode = CompileMode::Exec, CompileOptions o = {},
                                 bool allow_incomplete = false) {
        CompileResult r = compile(src, mode, o);
        if (r.ok()) return std::nullopt;
        if (auto* c = std::get_if<CodegenError>(&*r.failure); c && c->text == "code generator not available")
            return std::nullopt;
        OwnedRef e = compile_failure_to_exception(vm, std::move(*r.failure), src, allow_incomplete);
        Raised s;
        s.cls = e->type_obj();
        s.msg = str_attr(vm, e.get(), "msg").value_or("<none>");
        s.lineno = int_attr(vm, e.get(), "lineno");
        s.offset = int_attr(vm, e.get(), "offset");
        s.end_lineno = int_attr(vm, e.get(), "end_lineno");
        s.end_offset = int_attr(vm, e.get(), "end_offset");
        s.text = str_attr(vm, e.get(), "text");
        return s;
    }
};

// One table of invalid sources with the message and position a program reads.
TEST_F(DiagCompile, SyntaxErrorsOfInvalidSources) {
    struct Case {
        const char* src;
        const char* msg;
        int64_t lineno, offset, end_lineno, end_offset;
    };
    const Case cases[] = {
        // Tokenizer-level findings.
        {"x = 0777\n",
         "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 1, 5, 1,
         6},
        {"x = 1abc\n", "invalid decimal literal", 1, 5, 1, 5},
        {"(]\n", "closing parenthesis ']' does not match opening parenthesis '('", 1, 2, 1, 2},
        {"print 'hi'\n", "Missing parentheses in call to 'print'. Did you mean print(...)?", 1, 1, 1, 6},
        {"x = 'abc\n", "unterminated string literal (detected at line 1)", 1, 5, 1, 5},
        // An open bracket at the end: end_offset 0.
        {"foo(\n", "'(' was never closed", 1, 4, 1, 0},
        // Grammar-level rules.
        {"a + 1 = 2\n", "cannot assign to expression here. Maybe you meant '==' instead of '='?", 1, 1, 1, 6},
        {"if x = 1:\n    pass\n", "invalid syntax. Maybe you meant '==' or ':=' instead of '='?", 1, 4, 1, 7},
        {"def f(a=1, b): pass\n", "parameter without a default follows parameter with a default", 1, 12, 1, 13},
        {"f(a.b=1)\n", "expression cannot contain assignment, perhaps you meant \"==\"?", 1, 3, 1, 6},
        {"x = f\"{x!z}\"\n", "f-string: invalid conversion character 'z': expected 's', 'r', or 'a'", 1, 10, 1, 11},
        {"import a from b\n", "Did you mean to use 'from ... import ...' instead?", 1, 1, 1, 7},
        // Checks after a successful parse.
        {"f'{a:{b:{c:x}}}'\n", "f-string: expressions nested too deeply", 1, 12, 1, 13},
        {"match x:\n    case {**_}:\n        pass\n", "invalid syntax", 2, 13, 2, 14},
        {"class Spam(x for x in y): pass\n", "invalid syntax", 1, 14, 1, 24},
        // Core parser errors in the standard wording.
        {"x = (1 2)\n", "invalid syntax. Perhaps you forgot a comma?", 1, 6, 1, 9},
        {"f(**a, *b)\n", "iterable argument unpacking follows keyword argument unpacking", 0, 0, 0, 0},
        {"x = 1 if y\n", "expected 'else' after 'if' expression", 0, 0, 0, 0},
        {"if x\n    pass\n", "expected ':'", 0, 0, 0, 0},
        // A lone CR ends a line: positions and text of CR-only sources.
        {"x = 1\ry = 0777\r",
         "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal "
         "integers",
         2, 5, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        std::optional<Raised> s = raised(c.src);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->cls, ctx.exc_SyntaxError);
        EXPECT_EQ(s->msg, c.msg);
        if (c.lineno == 0) continue;
        EXPECT_EQ(s->lineno, c.lineno);
        EXPECT_EQ(s->offset, c.offset);
        EXPECT_EQ(s->end_lineno, c.end_lineno);
        EXPECT_EQ(s->end_offset, c.end_offset);
    }
    std::optional<Raised> s = raised("x = 1\ry = $\r");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lineno, 2);
    EXPECT_EQ(s->text, std::string("y = $\n"));
}

TEST_F(DiagCompile, IndentationErrors) {
    std::optional<Raised> s = raised("if x:\npass\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc_IndentationError);
    EXPECT_EQ(s->msg, "expected an indented block after 'if' statement on line 1");
    EXPECT_EQ(s->lineno, 2);
    // An unindent that matches no outer level points at the end of its line.
    s = raised("if x:\n    a\n  b = 1\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc_IndentationError);
    EXPECT_EQ(s->msg, "unindent does not match any outer indentation level");
    EXPECT_EQ(s->lineno, 3);
    EXPECT_EQ(s->offset, 8);
}

TEST_F(DiagCompile, CommonMistakes) {
    struct Case {
        const char* src;
        const char* msg;
    };
    const Case cases[] = {
        {"x = [1, 2\n", "'[' was never closed"},
        {"a, b += 1\n", "'tuple' is an illegal expression for augmented assignment"},
        {"True = 1\n", "cannot assign to True"},
        {"x = 1 = 2\n", "cannot assign to literal here. Maybe you meant '==' instead of '='?"},
        {"del 1\n", "cannot delete literal"},
        {"f(x for x in y, 1)\n", "Generator expression must be parenthesized"},
        {"f(**a, b)\n", "positional argument follows keyword argument unpacking"},
        {"f(a=1, b)\n", "positional argument follows keyword argument"},
        {"x = 'a' b'c'\n", "cannot mix bytes and nonbytes literals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        std::optional<Raised> s = raised(c.src);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->msg, c.msg);
    }
}

TEST_F(DiagCompile, LoneCarriageReturnsEndLines) {
    // The tab check reads CR-only lines one by one.
    std::optional<Raised> s = raised("if x:\r        y = 1\r\tz = 2\r");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc_TabError);
    EXPECT_EQ(s->lineno, 3);
    // The blank-source test of "single" mode: a comment line does not hide
    // code on the next CR-ended line, and a line of blanks is an indentation.
    s = raised("# c\rx = (", CompileMode::Single);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->msg, "'(' was never closed");
    s = raised("  \r# c", CompileMode::Single);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc_IndentationError);
    s = raised("if x:\r    y = 1\r  z = 2\r");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc_IndentationError);
    EXPECT_EQ(s->text, std::string("  z = 2\n"));
}

TEST_F(DiagCompile, BarryAsFlufl) {
    EXPECT_FALSE(raised("from __future__ import barry_as_FLUFL\nx = 1 <> 2\n"));
    std::optional<Raised> s = raised("from __future__ import barry_as_FLUFL\nx = 1 != 2\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->msg, "with Barry as BDFL, use '<>' instead of '!='");
    EXPECT_EQ(s->lineno, 2);
    EXPECT_EQ(s->offset, 7);
    s = raised("x = 1 <> 2\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->msg, "invalid syntax");
    EXPECT_EQ(s->offset, 7);
    EXPECT_EQ(s->end_offset, 9);
    // A mention in a string or comment does not bring the feature in.
    s = raised("# barry_as_FLUFL\nx = 1 <> 2\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->msg, "invalid syntax");
    // The compile flag does.
    CompileOptions o;
    o.flags = kFutureBarryAsBdfl;
    EXPECT_FALSE(raised("x = 1 <> 2\n", CompileMode::Exec, o));
}

TEST_F(DiagCompile, IncompleteInput) {
    CompileOptions o;
    o.dont_imply_dedent = 1;
    // Any text with a line break is left to the parser.
    EXPECT_FALSE(raised("x = 1\n", CompileMode::Single, o));
    std::optional<Raised> s = raised("x = (1,", CompileMode::Single, o, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc__IncompleteInputError);
    EXPECT_EQ(s->msg, "incomplete input");
}

TEST_F(DiagCompile, WarningsAreIssuedWithTheirPositions) {
    EXPECT_FALSE(
        raised("x = 1if y else 2\nz = '\\d'\ndef f():\n    try:\n        pass\n    finally:\n        return\n"));
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].message, "invalid decimal literal");
    EXPECT_EQ(log.entries[0].line, 1u);
    EXPECT_EQ(log.entries[0].filename, "<string>");
    EXPECT_EQ(log.entries[1].message,
              "\"\\d\" is an invalid escape sequence. Such sequences will not work in the future. Did you mean "
              "\"\\\\d\"? A raw string is also an option.");
    EXPECT_EQ(log.entries[1].line, 2u);
    EXPECT_EQ(log.entries[2].message, "'return' in a 'finally' block");
    EXPECT_EQ(log.entries[2].line, 7u);
}

// The escape-sequence warnings come from the compile's own parse in every
// form of source: CR LF line ends, a text that fails to parse, an
// expression, a text rewritten for barry_as_FLUFL and a str with a leading
// U+FEFF all warn once per literal, in order, before any error.
TEST_F(DiagCompile, EscapeWarningsInEveryFormOfSource) {
    auto escape_of = [](const std::string& message) { return message.substr(0, message.find(" is ")); };
    struct Case {
        const char* src;
        CompileMode mode;
        bool barry;
        std::vector<std::pair<std::string, uint32_t>> expected;  // escape as quoted, line
        bool fails;
    };
    const Case cases[] = {
        {"a = 1\r\nf('\\q', b'\\w')\r\ns = '''x\r\ny\\e'''\r\n", CompileMode::Exec, false,
         {{"\"\\q\"", 2}, {"\"\\w\"", 2}, {"\"\\e\"", 4}}, false},
        {"x = '\\q'\ny = (\nz = '\\w'\n", CompileMode::Exec, false, {{"\"\\q\"", 1}, {"\"\\w\"", 3}}, true},
        {"'\\q' + f'{1}\\w'", CompileMode::Eval, false, {{"\"\\q\"", 1}, {"\"\\w\"", 1}}, false},
        {"x = 1\ny = '\\q'", CompileMode::Eval, false, {{"\"\\q\"", 2}}, true},
        {"x = '\\q' <> 1\n", CompileMode::Exec, true, {{"\"\\q\"", 1}}, false},
        {"x = '\\q'\r\n", CompileMode::Single, false, {{"\"\\q\"", 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        log.entries.clear();
        CompileOptions o;
        if (c.barry) o.flags = kFutureBarryAsBdfl;
        CompileResult r = compile(c.src, c.mode, o);
        bool syntax_failure = !r.ok() && !std::holds_alternative<CodegenError>(*r.failure);
        EXPECT_EQ(syntax_failure, c.fails);
        std::vector<std::pair<std::string, uint32_t>> seen;
        for (const WarningLog::Entry& e : log.entries) seen.push_back({escape_of(e.message), e.line});
        EXPECT_EQ(seen, c.expected);
    }

    // A str source with a leading U+FEFF: the warning, then the error.
    log.entries.clear();
    CompileResult r = compile_source(vm, "\xEF\xBB\xBFx = '\\q'\n", CompileMode::Exec, "<string>", {}, SourceForm::Text);
    ASSERT_FALSE(r.ok());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(escape_of(log.entries[0].message), "\"\\q\"");

    // Raised as an error after a CR LF inside a literal: line and columns
    // count the CR LF as one line end.
    log.entries.clear();
    log.raise = true;
    std::optional<Raised> s = raised("s = '''x\r\ny\\e'''\r\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lineno, 2);
    EXPECT_EQ(s->offset, 2);
    EXPECT_EQ(s->end_offset, 4);
}

TEST_F(DiagCompile, CodeGeneratorWarningsGoThroughTheSink) {
    raised("x = 1\ny = x is 1\n");
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message, "\"is\" with 'int' literal. Did you mean \"==\"?");
    EXPECT_EQ(log.entries[0].line, 2u);
    log.entries.clear();
    log.raise = true;
    std::optional<Raised> s = raised("x = 1\ny = x is 1\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc_SyntaxError);
    EXPECT_EQ(s->msg, "\"is\" with 'int' literal. Did you mean \"==\"?");
    EXPECT_EQ(s->lineno, 2);
}

TEST_F(DiagCompile, WarningsTurnedIntoErrors) {
    log.raise = true;
    // An escape sequence: the short message, and an end two columns on.
    std::optional<Raised> s = raised("x = 1\r\ny = '\\d'\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cls, ctx.exc_SyntaxError);
    EXPECT_EQ(s->msg, "\"\\d\" is an invalid escape sequence. Did you mean \"\\\\d\"? A raw string is also an option.");
    EXPECT_EQ(s->lineno, 2);
    EXPECT_EQ(s->offset, 6);
    EXPECT_EQ(s->end_lineno, 2);
    EXPECT_EQ(s->end_offset, 8);
    EXPECT_EQ(log.entries.size(), 1u);  // the first one ends the compile

    // A number literal: no end position.
    log.entries.clear();
    s = raised("x = 0\ry = 0x1for z in w]\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->msg, "invalid hexadecimal literal");
    EXPECT_EQ(s->lineno, 2);
    EXPECT_EQ(s->offset, 5);
    EXPECT_EQ(s->end_lineno, std::nullopt);

    // The finally-block warning: the first one stops the compile.
    log.entries.clear();
    s = raised("for x in y:\n    try:\n        pass\n    finally:\n        break\n        continue\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->msg, "'break' in a 'finally' block");
    EXPECT_EQ(s->lineno, 5);
    EXPECT_EQ(s->offset, 9);
    EXPECT_EQ(log.entries.size(), 1u);
}

TEST_F(DiagCompile, DeepSourcesEndInRecursionErrorNotACrash) {
    // Every walk continues on fresh stack segments; the symbol table then
    // stops at the compile recursion limit.
    std::string src = "x = '\\d'";
    for (int i = 0; i < 100000; ++i) src += " + (1 if a else 2)";
    src += "\n";
    CompileResult r = compile(src);
    ASSERT_FALSE(r.ok());
    auto* e = std::get_if<CodegenError>(&*r.failure);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, CodegenErrorKind::RecursionError);
    EXPECT_EQ(log.entries.size(), 1u);
}

}  // namespace
}  // namespace dz
