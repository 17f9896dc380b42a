// The compile driver end to end (source text in, failure or hand-off out)
// and the conversion of compile failures into exception objects.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile.h"
#include "compiler/symtable/symtable.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

// What a program would read off a raised syntax error.
struct Seen {
    // A borrowed type pointer, compared by address with the exception types in the context. This
    // tells a subclass such as TabError from SyntaxError itself.
    ObjectHeader* cls = nullptr;
    std::string msg;
    // Empty stands for None, which keeps a missing position apart from the real values 0 and -1
    // that some conversions give.
    std::optional<int64_t> lineno, offset, end_lineno, end_offset;
    std::optional<std::string> text, filename;
    // True only if _metadata is a tuple of three elements.
    bool has_metadata = false;
};

// None, a value that is no integer and a failed lookup all give an empty result, but the failed
// lookup also fails the test.
std::optional<int64_t> int_attr(VirtualMachine& vm, ObjectHeader* o, const char* name) {
    ObjResult r = get_attr_str(vm, o, name);
    EXPECT_TRUE(r.ok()) << name;
    int64_t v;
    // The order matters: the value is read only if the lookup succeeded, and v is used only after
    // int_to_i64 has filled it.
    if (!r.ok() || r.value() == vm.ctx->none_value || !int_to_i64(r.value(), v)) return std::nullopt;
    return v;
}

std::optional<std::string> str_attr(VirtualMachine& vm, ObjectHeader* o, const char* name) {
    ObjResult r = get_attr_str(vm, o, name);
    EXPECT_TRUE(r.ok()) << name;
    if (!r.ok() || r.value() == vm.ctx->none_value) return std::nullopt;
    std::string_view s;
    EXPECT_TRUE(is_str(r.value()) && as_str(r.value(), s)) << name << " is not a valid str";
    // Copies the characters, because the view points into an object whose result ends with this
    // function.
    return std::string(s);
}

Seen read_exception(VirtualMachine& vm, ObjectHeader* e) {
    Seen s;
    s.cls = e->type_obj();
    s.msg = str_attr(vm, e, "msg").value_or("<none>");
    s.lineno = int_attr(vm, e, "lineno");
    s.offset = int_attr(vm, e, "offset");
    s.end_lineno = int_attr(vm, e, "end_lineno");
    s.end_offset = int_attr(vm, e, "end_offset");
    s.text = str_attr(vm, e, "text");
    s.filename = str_attr(vm, e, "filename");
    // Looked up directly and not through the helpers above, as a missing attribute is a valid
    // outcome here and must not fail the test.
    ObjResult md = get_attr_str(vm, e, "_metadata");
    s.has_metadata = md.ok() && is_tuple(md.value()) && tuple_len(md.value()) == 3;
    return s;
}

class CompileTest : public ::testing::Test {
protected:
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    // Depends on the two members above it, so the order of the three declarations must stay.
    CoreContext& ctx = *vm.ctx;

    CompileResult compile(std::string_view src, CompileMode mode = CompileMode::Exec,
                          SourceForm form = SourceForm::Bytes, CompileOptions o = {}) {
        return compile_source(vm, src, mode, "<string>", o, form);
    }

    // Compiles a text that must fail and reads the exception it raises.
    Seen compile_error(std::string_view src, bool allow_incomplete = false, CompileMode mode = CompileMode::Exec,
                       SourceForm form = SourceForm::Bytes) {
        // The allow_incomplete flag plays no part in compiling. It only steers the conversion
        // below, so one and the same failure can become either exception class.
        CompileResult r = compile(src, mode, form);
        EXPECT_FALSE(r.ok());
        // The failure record exists only when the compile failed, so this returns before the
        // record is read.
        if (r.ok()) return {};
        OwnedRef e = compile_failure_to_exception(vm, std::move(*r.failure), src, allow_incomplete);
        return read_exception(vm, e.get());
    }

    // Skips the compiler and converts a hand-made record, so a test can combine positions,
    // messages and sources freely. An empty source means that the text is not available.
    Seen convert(CompileFailure f, std::optional<std::string_view> src, bool allow_incomplete = false) {
        OwnedRef e = compile_failure_to_exception(vm, std::move(f), src, allow_incomplete);
        return read_exception(vm, e.get());
    }

    // A valid text compiles to a code object.
    void expect_reaches_codegen(std::string_view src, CompileMode mode, SourceForm form = SourceForm::Bytes) {
        CompileResult r = compile(src, mode, form);
        // A fatal failure leaves only this helper, so the caller's loop goes on with its next
        // case.
        ASSERT_TRUE(r.ok()) << "failed to compile: " << src;
        EXPECT_TRUE(r.code);
    }
};

TEST_F(CompileTest, ValidSourcesReachTheCodeGenerator) {
    struct Case { const char* src; CompileMode mode; };
    const Case cases[] = {
        {"x = 1\nprint(x)\n", CompileMode::Exec},
        {"def f(a, *b):\n    return [a for a in b]\r\n", CompileMode::Exec},
        {"1 + 2 * 3", CompileMode::Eval},
        {"x = 1; y = 2", CompileMode::Single},
        {"if x:\n    pass\n", CompileMode::Single},
        {"", CompileMode::Exec},
        // A lone CR ends a line, as CR LF and LF do.
        {"x = 1\ry = 2\r", CompileMode::Exec},
    };
    // The table mixes line ends, a missing last line end and an empty module, none of which may
    // stop a compile.
    for (const Case& c : cases) expect_reaches_codegen(c.src, c.mode);
}

// lineno, offset (characters, 1-based), end position and text for errors in
// texts with multi-byte characters, tabs and CR LF line ends.
TEST_F(CompileTest, SyntaxErrorPositionsAndText) {
    struct Case {
        const char* src;
        int64_t lineno, offset, end_lineno, end_offset;
        const char* text;
    };
    // Offsets count characters, not bytes. In the emoji case the dollar sign is the 9th character
    // but the 12th byte, as the emoji takes four bytes. The expected text ends in a line feed even
    // where the source has none.
    const Case cases[] = {
        {"x = 1 $", 1, 7, 1, 8, "x = 1 $\n"},
        {"\xC3\xA9 = 1 $", 1, 7, 1, 8, "\xC3\xA9 = 1 $\n"},                    // é is one column
        {"s = '\xF0\x9F\x98\x80' $", 1, 9, 1, 10, "s = '\xF0\x9F\x98\x80' $\n"},  // so is an emoji
        {"if x:\n\ty = $\n", 2, 6, 2, 7, "\ty = $\n"},                          // a tab is one column
        {"x = 1\r\ny = \xC3\xA9 $\r\n", 2, 7, 2, 8, "y = \xC3\xA9 $\n"},        // CR LF does not show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Seen s = compile_error(c.src);
        EXPECT_EQ(s.cls, ctx.exc_SyntaxError);
        EXPECT_EQ(s.lineno, c.lineno);
        EXPECT_EQ(s.offset, c.offset);
        EXPECT_EQ(s.end_lineno, c.end_lineno);
        EXPECT_EQ(s.end_offset, c.end_offset);
        EXPECT_EQ(s.text, std::string(c.text));
        EXPECT_EQ(s.filename, std::string("<string>"));
        EXPECT_TRUE(s.has_metadata);
    }
}

TEST_F(CompileTest, ErrorClassesFromSource) {
    struct Case {
        const char* src;
        bool allow_incomplete;
        // A pointer to a member lets the table name an exception type without a context. The loop
        // reads the actual type from the fixture's context.
        ObjectHeader* CoreContext::*cls;
        const char* msg;  // checked when not null
    };
    // The open bracket appears twice and differs only in the flag, which turns SyntaxError into
    // _IncompleteInputError. With the flag set, the single-quoted string remains a SyntaxError:
    // its line has ended, so more input could not complete it.
    const Case cases[] = {
        {" x = 1\n", false, &CoreContext::exc_IndentationError, nullptr},
        {"if x:\n    y = 1\n  z = 2\n", false, &CoreContext::exc_IndentationError, nullptr},
        {"if x:\n        y = 1\n\tz = 2\n\t\tw = 3\n", false, &CoreContext::exc_TabError,
         "inconsistent use of tabs and spaces in indentation"},
        {"x = (1,\n", false, &CoreContext::exc_SyntaxError, nullptr},
        {"x = (1,\n", true, &CoreContext::exc__IncompleteInputError, "incomplete input"},
        {"x = '''abc\n", true, &CoreContext::exc__IncompleteInputError, "incomplete input"},
        {"x = 'abc\ny = 2\n", true, &CoreContext::exc_SyntaxError, nullptr},
        {"x = 1 $\n", true, &CoreContext::exc_SyntaxError, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Seen s = compile_error(c.src, c.allow_incomplete);
        EXPECT_EQ(s.cls, ctx.*c.cls);
        if (c.msg) {
            EXPECT_EQ(s.msg, c.msg);
        }
    }
}

TEST_F(CompileTest, SingleModeBlankSource) {
    struct Case {
        const char* src;
        bool allow_incomplete;
        ObjectHeader* CoreContext::*cls;
    };
    // Without the flag, a text of blanks alone is an IndentationError, while an empty text or a
    // comment is a SyntaxError. With the flag, blank input counts as incomplete.
    const Case cases[] = {
        {"", false, &CoreContext::exc_SyntaxError},
        {"# only a comment\n", false, &CoreContext::exc_SyntaxError},
        {"  \t\n", false, &CoreContext::exc_IndentationError},
        {"", true, &CoreContext::exc__IncompleteInputError},
        {"  \n# c\n", true, &CoreContext::exc__IncompleteInputError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Seen s = compile_error(c.src, c.allow_incomplete, CompileMode::Single);
        EXPECT_EQ(s.cls, ctx.*c.cls);
        // Whatever the blank text holds, the error is placed at its very start.
        EXPECT_EQ(s.lineno, 1);
        EXPECT_EQ(s.offset, 1);
        if (c.cls == &CoreContext::exc_SyntaxError) {
            EXPECT_EQ(s.msg, "invalid syntax");
        }
    }
}

TEST_F(CompileTest, ByteOrderMark) {
    // Bytes: the mark is dropped and columns do not count it.
    expect_reaches_codegen("\xEF\xBB\xBFx = 1\n", CompileMode::Exec);
    // The literal is split because a hex escape takes in every hex digit that follows, so the 1
    // would become part of it. The line above needs no split, as x is not a hex digit.
    expect_reaches_codegen("\xEF\xBB\xBF" "1 + 1", CompileMode::Eval);
    Seen s = compile_error("\xEF\xBB\xBFx = $\n");
    EXPECT_EQ(s.lineno, 1);
    // The dollar sign is the 5th character once the mark is dropped; counting the mark would give
    // 6.
    EXPECT_EQ(s.offset, 5);
    // A str holding U+FEFF at its start: the character is refused.
    s = compile_error("\xEF\xBB\xBFx = 1\n", false, CompileMode::Exec, SourceForm::Text);
    EXPECT_EQ(s.cls, ctx.exc_SyntaxError);
    EXPECT_EQ(s.msg, "invalid non-printable character U+FEFF");
    EXPECT_EQ(s.lineno, 1);
    EXPECT_EQ(s.offset, 1);
    // Without a mark both forms compile alike.
    expect_reaches_codegen("x = 1\n", CompileMode::Exec, SourceForm::Text);
}

TEST_F(CompileTest, InvalidUtf8IsASyntaxError) {
    const char* cases[] = {
        "x = '\xFF'\n",            // invalid start byte
        "x = 1\n\x80\x80y = 2\n",  // a line starting with continuation bytes
        "x = '\xE2\x82'",          // truncated sequence at the end
        "x = '\xED\xA0\x80'\n",    // an encoded surrogate
        "\xC0\xAF = 1 $\n",        // overlong form
    };
    for (const char* src : cases) {
        SCOPED_TRACE(src);
        Seen s = compile_error(src);
        EXPECT_EQ(s.cls, ctx.exc_SyntaxError);
        // Calling rfind with position 0 tests for a prefix. The rest of the message, which depends
        // on the bad byte, is left open.
        EXPECT_EQ(s.msg.rfind("(unicode error) 'utf-8' codec can't decode byte", 0), 0u) << s.msg;
        EXPECT_TRUE(s.lineno.has_value());
        EXPECT_TRUE(s.text.has_value());  // a valid str, with U+FFFD for the bad bytes
        EXPECT_TRUE(s.has_metadata);
    }
    Seen s = compile_error("x = '\xFF'\n");
    EXPECT_EQ(s.lineno, 1);
    // The bad byte follows the five characters up to and including the quote, so its column is 6.
    // In the text it shows as U+FFFD, whose UTF-8 form is the three bytes expected below.
    EXPECT_EQ(s.offset, 6);
    EXPECT_EQ(s.text, std::string("x = '\xEF\xBF\xBD'\n"));
}

TEST_F(CompileTest, DefaultsTakeTheInterpretersRecursionLimit) {
    // 150 nested calls: deeper than a limit of 100, well within 1000.
    std::string src = "x = 1";
    for (int i = 0; i < 150; ++i) src += " + f(1";
    for (int i = 0; i < 150; ++i) src += ")";
    // No options are passed to the compile call, so the limit it applies can only come from the VM
    // field set here.
    auto compiled_at = [&](uint32_t limit) {
        vm.recursion_limit = limit;
        return compile_source_with_defaults(vm, src, CompileMode::Exec, "<stdin>");
    };
    CompileResult shallow = compiled_at(100);
    ASSERT_FALSE(shallow.ok());
    // Expects the record of the code generator, not that of the parser, so the nesting must have
    // passed the parser.
    auto* e = std::get_if<CodegenError>(&*shallow.failure);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, CodegenErrorKind::RecursionError);
    EXPECT_TRUE(compiled_at(1000).ok());
    vm.recursion_limit = 1000;
}

TEST_F(CompileTest, TextTooLongForPositionsIsAMemoryError) {
    // In a 32-bit size_t the length below would be cut to 0, and the test would check an empty
    // source.
    if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
    // This is 4294967296 bytes, one more than the largest 32-bit number.
    const size_t len = static_cast<size_t>(uint64_t(1) << 32);
    // A read-only anonymous mapping without reserved swap only takes up address space. Physical
    // memory is not set aside for the 4 GiB unless pages are touched.
    void* p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    CompileResult r = compile(std::string_view(static_cast<const char*>(p), len));
    // Unmapped before the failure is converted, so the conversion is given no source and must not
    // depend on the text.
    munmap(p, len);
    ASSERT_FALSE(r.ok());
    OwnedRef e = compile_failure_to_exception(vm, std::move(*r.failure), std::nullopt, false);
    EXPECT_EQ(e->type_obj(), ctx.exc_MemoryError);
}

TEST_F(CompileTest, DeepNestingIsARecursionError) {
    std::string src = "1";
    // There are no brackets, but addition groups to the left, so each operator wraps the
    // expression before it and the tree becomes 200000 levels deep.
    for (int i = 0; i < 200000; ++i) src += "+1";
    for (CompileMode mode : {CompileMode::Exec, CompileMode::Eval}) {
        CompileResult r = compile(src, mode);
        ASSERT_FALSE(r.ok());
        OwnedRef e = compile_failure_to_exception(vm, std::move(*r.failure), src, false);
        EXPECT_EQ(e->type_obj(), ctx.exc_RecursionError);
        // The message is read through str() because a RecursionError has no msg attribute of the
        // kind the syntax errors carry.
        ObjResult str = object_str(vm, e.get());
        ASSERT_TRUE(str.ok());
        std::string_view msg;
        ASSERT_TRUE(as_str(str.value(), msg));
        EXPECT_EQ(msg, kCompileRecursionMessage);
    }
}

// ---- conversion of failure records -----------------------------------------------------------

LocatedSyntaxError located(parser::ParseErrorType kind, SourcePosition start, SourcePosition end,
                           ast::TextRange range = {}) {
    // Start and end are line and column, while the range holds byte offsets into the source.
    // Fields not set here, such as open_bracket, keep their defaults.
    LocatedSyntaxError e;
    e.filename = "<string>";
    e.error = std::move(kind);
    e.start = start;
    e.end = end;
    e.range = range;
    return e;
}

// Sets both levels: the outer kind says that the error is lexical, the inner one says which
// lexical error it is.
parser::ParseErrorType lexical(parser::LexicalErrorKind k) {
    parser::ParseErrorType t;
    t.kind = parser::ParseErrorKind::Lexical;
    t.lexical.kind = k;
    return t;
}

TEST_F(CompileTest, ClassChoiceForLocatedErrors) {
    using PK = parser::ParseErrorKind;
    using LK = parser::LexicalErrorKind;
    // A record made with other() carries its meaning in the message, so the wording matters:
    // changing it can change the exception class expected below.
    const char* indented_block = "expected an indented block after 'if' statement on line 1";
    struct Case {
        const char* name;
        parser::ParseErrorType kind;
        const char* src;
        // Byte offsets with the end excluded. In the blank-range case, 5 to 9 covers a line end,
        // two spaces and a line end. In the case with code, 5 to 7 covers a line end and the y.
        ast::TextRange range;
        bool allow;
        ObjectHeader* CoreContext::*cls;
    };
    // An unclosed quote counts as incomplete if it is triple or runs to the end of the text, but
    // not if it opens an f-string. An f belongs to a string prefix only when no name character
    // precedes it: in elf it ends a name, as it does after é, but after the euro sign it is a
    // prefix.
    const Case cases[] = {
        {"indent mixing in one line", parser::ParseErrorType::simple(PK::UnexpectedIndentation),
         "if x:\n \ty\n", {}, false, &CoreContext::exc_TabError},
        {"spaces on one line, tabs on another", lexical(LK::UnindentMismatch), "if x:\n    y\n\tz\n", {}, false,
         &CoreContext::exc_TabError},
        {"comment lines do not count", parser::ParseErrorType::simple(PK::UnexpectedIndentation),
         "if x:\n\t# c\n    y\n", {}, false, &CoreContext::exc_IndentationError},
        {"indented block, blank range", parser::ParseErrorType::other(indented_block), "if x:\n  \n", {5, 9},
         true, &CoreContext::exc__IncompleteInputError},
        {"indented block, code in range", parser::ParseErrorType::other(indented_block), "if x:\ny\n", {5, 7},
         true, &CoreContext::exc_IndentationError},
        {"indented block, not allowed", parser::ParseErrorType::other(indented_block), "if x:\n", {5, 6}, false,
         &CoreContext::exc_IndentationError},
        {"unexpected EOF at the end", parser::ParseErrorType::other("unexpected EOF while parsing"), "x = (",
         {5, 5}, true, &CoreContext::exc__IncompleteInputError},
        {"unexpected EOF after a line end", parser::ParseErrorType::other("unexpected EOF while parsing"),
         "x = (\n", {6, 6}, true, &CoreContext::exc_SyntaxError},
        {"open triple quote", lexical(LK::UnclosedQuote), "x = '''a\nb", {4, 10}, true,
         &CoreContext::exc__IncompleteInputError},
        {"open quote at the end", lexical(LK::UnclosedQuote), "x = 'a", {4, 6}, true,
         &CoreContext::exc__IncompleteInputError},
        {"quote stopped by a line end", lexical(LK::UnclosedQuote), "x = 'a\n", {4, 6}, true,
         &CoreContext::exc_SyntaxError},
        {"open f-string", lexical(LK::UnclosedQuote), "x = f'a", {4, 7}, true, &CoreContext::exc_SyntaxError},
        {"f at the start", lexical(LK::UnclosedQuote), "rf'a", {0, 4}, true, &CoreContext::exc_SyntaxError},
        {"prefix inside a name", lexical(LK::UnclosedQuote), "x = elf'a", {4, 9}, true,
         &CoreContext::exc__IncompleteInputError},
        {"prefix after a non-ASCII letter", lexical(LK::UnclosedQuote), "x = \xC3\xA9" "f'a", {4, 9}, true,
         &CoreContext::exc__IncompleteInputError},
        {"prefix after a non-ASCII symbol", lexical(LK::UnclosedQuote), "x = \xE2\x82\xAC" "f'a", {4, 10}, true,
         &CoreContext::exc_SyntaxError},
        {"quote in a comment", lexical(LK::UnclosedQuote), "# don't\nx = 1", {}, true,
         &CoreContext::exc_SyntaxError},
        {"unclosed quote, not allowed", lexical(LK::UnclosedQuote), "x = '''a", {4, 8}, false,
         &CoreContext::exc_SyntaxError},
        {"other error in blank source", parser::ParseErrorType::other("invalid syntax"), "# c\n\n", {}, true,
         &CoreContext::exc__IncompleteInputError},
        {"other error", parser::ParseErrorType::other("invalid syntax"), "x $", {2, 3}, true,
         &CoreContext::exc_SyntaxError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen s = convert(located(c.kind, {99, 1}, {99, 2}, c.range), std::string_view(c.src), c.allow);
        EXPECT_EQ(s.cls, ctx.*c.cls);
        // The message of the record is replaced for this class, whatever the record said.
        if (s.cls == ctx.exc__IncompleteInputError) {
            EXPECT_EQ(s.msg, "incomplete input");
        }
    }
}

TEST_F(CompileTest, TabCheckStopsAtTheErrorLine) {
    Seen s = convert(located(lexical(parser::LexicalErrorKind::UnindentMismatch), {3, 1}, {3, 2}),
                     std::string_view("if x:\n    y\n\tz\n"));
    EXPECT_EQ(s.cls, ctx.exc_TabError);
    s = convert(located(lexical(parser::LexicalErrorKind::UnindentMismatch), {2, 1}, {2, 2}),
                std::string_view("if x:\n    y\n\tz\n"));
    EXPECT_EQ(s.cls, ctx.exc_IndentationError);
}

TEST_F(CompileTest, EndPositionRules) {
    struct Case {
        const char* name;
        parser::ParseErrorType kind;
        const char* src;
        bool open_bracket;
        int64_t end_lineno, end_offset;
    };
    const Case cases[] = {
        {"plain", parser::ParseErrorType::other("invalid syntax"), "a b c", false, 1, 4},
        {"unexpected EOF", parser::ParseErrorType::other("unexpected EOF while parsing"), "a b c", false, 1, -1},
        {"open bracket", parser::ParseErrorType::other("invalid syntax"), "a b c", true, 1, 0},
        {"feature message, indented text", parser::ParseErrorType::other("Pattern matching is only supported"),
         "  match x:", false, 1, -1},
        {"feature message, unindented text", parser::ParseErrorType::other("Pattern matching is only supported"),
         "match x:", false, 1, 4},
        {"misplaced starred", parser::ParseErrorType::simple(parser::ParseErrorKind::MisplacedStarred), "a b c",
         false, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocatedSyntaxError e = located(c.kind, {1, 2}, {1, 4});
        // Set after construction, since the helper has no parameter for it.
        e.open_bracket = c.open_bracket;
        Seen s = convert(std::move(e), std::string_view(c.src));
        EXPECT_EQ(s.lineno, 1);
        EXPECT_EQ(s.offset, 2);
        EXPECT_EQ(s.end_lineno, c.end_lineno);
        EXPECT_EQ(s.end_offset, c.end_offset);
    }
    // "The '@' operator is ..." with an empty column range gets a width of one.
    Seen s = convert(located(parser::ParseErrorType::other("The '@' operator is not allowed"), {1, 3}, {1, 3}),
                     std::string_view("a @ b"));
    EXPECT_EQ(s.end_offset, 4);
}

TEST_F(CompileTest, TextAndMetadataDependOnTheSource) {
    // Kept in a variable and passed by copy, so the same record can be converted with and without
    // a source.
    auto e = located(parser::ParseErrorType::other("unterminated triple-quoted string literal"), {2, 5}, {3, 1});
    Seen s = convert(e, std::string_view("x = 1\ny = '''ab\r\n"));
    EXPECT_EQ(s.text, std::string("y = '''ab"));  // no line end for this message
    EXPECT_TRUE(s.has_metadata);
    // Both the text and the metadata come from the source, so neither can be given without it.
    s = convert(e, std::nullopt);
    EXPECT_EQ(s.text, std::nullopt);
    EXPECT_FALSE(s.has_metadata);
    // A line past the end of the source gives no text.
    s = convert(located(parser::ParseErrorType::other("x"), {9, 1}, {9, 2}), std::string_view("a\nb\n"));
    EXPECT_EQ(s.text, std::nullopt);
}

CodegenError codegen_error(CodegenErrorKind k, std::string path, SourcePosition at, SourcePosition end) {
    CodegenError e;
    e.kind = k;
    e.source_path = std::move(path);
    // An end passed as empty braces stands for an unknown end, which the tests below rely on.
    e.location = at;
    e.end_location = end;
    return e;
}

// Owns a fresh directory and deletes it with all its contents when it goes out of scope, so a test
// that stops early leaves no files behind.
class TempDir {
public:
    TempDir() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char tmpl[] = "/tmp/dz_compile_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    // The directory may hold files and a named pipe, so it has to be removed recursively.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const char* name, std::string_view content) {
        std::string p = path + "/" + name;
        // Binary mode and an explicit size write the bytes unchanged, which the line end, mark and
        // bad byte cases need.
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return p;
    }
    // Public so that a test can name entries that are not made by write(), such as the pipe.
    std::string path;
};

TEST_F(CompileTest, CodegenErrors) {
    TempDir dir;
    std::string crlf = dir.write("crlf.py", "x = 1\r\nbreak\r\n");
    std::string bom = dir.write("bom.py", "\xEF\xBB\xBF" "break\n");
    std::string bad = dir.write("bad.py", "x = 1\n\xFF" "break\n");
    // Opening a named pipe for reading blocks until a writer appears. A conversion that tried it
    // would hang the test.
    std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string with_nul = crlf;
    // Three characters from the end is the spot before the .py suffix. Cut at the NUL, the path
    // would end in crlf and no longer name the file written above.
    with_nul.insert(with_nul.size() - 3, 1, '\0');  // names a different file if cut at the NUL

    struct Case {
        std::string path;
        uint32_t line;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"<string>", 1, std::nullopt},
        {crlf, 2, "break"},
        {crlf, 3, ""},
        {crlf, 4, std::nullopt},
        {bom, 1, "break"},
        {bad, 2, "\xEF\xBF\xBD" "break"},
        {fifo, 1, std::nullopt},  // not a regular file: never opened for reading
        {dir.path, 1, std::nullopt},
        {with_nul, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SCOPED_TRACE(c.line);
        // The word break fills columns 1 to 5, and the end column lies just past it.
        Seen s = convert(codegen_error(CodegenErrorKind::InvalidBreak, c.path, {c.line, 1}, {c.line, 6}),
                         std::string_view("x = 1\nbreak\n"));
        EXPECT_EQ(s.cls, ctx.exc_SyntaxError);
        EXPECT_EQ(s.msg, "'break' outside loop");
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.lineno, c.line);
        EXPECT_EQ(s.offset, 1);
        EXPECT_EQ(s.end_offset, 6);
    }

    // No end location: no end attributes. No location: line and column 0.
    Seen s = convert(codegen_error(CodegenErrorKind::InvalidFutureFeature, "<string>", {1, 6}, {}), std::nullopt);
    EXPECT_EQ(s.end_lineno, std::nullopt);
    EXPECT_EQ(s.end_offset, std::nullopt);
    CodegenError nowhere = codegen_error(CodegenErrorKind::Assign, crlf, {0, 7}, {});
    // For this kind the field holds only what was assigned to; the conversion builds the sentence
    // around it.
    nowhere.text = "literal";
    s = convert(nowhere, std::nullopt);
    EXPECT_EQ(s.msg, "cannot assign to literal");
    EXPECT_EQ(s.lineno, 0);
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(s.text, std::nullopt);

    // The recursion kind is a RecursionError without syntax attributes.
    OwnedRef e = compile_failure_to_exception(
        vm, codegen_error(CodegenErrorKind::RecursionError, "<string>", {1, 1}, {1, 2}), std::nullopt, false);
    // Only the type is checked, as the attributes that read_exception looks up are not there.
    EXPECT_EQ(e->type_obj(), ctx.exc_RecursionError);
}

TEST_F(CompileTest, RaisedWarnings) {
    // An escape-sequence warning turned into an error: its own message and
    // an end column.
    WarningRaisedError w;
    w.filename = "f.py";
    w.message = "invalid escape sequence '\\d'";
    w.end_column = 8;
    // The text of the warning differs from the message field on purpose: the result below shows
    // that the field is preferred when it is set.
    w.exception = new_exception_msg(vm, ctx.exc_SyntaxWarning, "ignored").take();
    w.line = 2;
    w.column = 6;
    Seen s = convert(std::move(w), std::string_view("x = 1\r\ny = '\\d'\r\n"));
    EXPECT_EQ(s.cls, ctx.exc_SyntaxError);
    EXPECT_EQ(s.msg, "invalid escape sequence '\\d'");
    EXPECT_EQ(s.lineno, 2);
    EXPECT_EQ(s.offset, 6);
    EXPECT_EQ(s.end_lineno, 2);
    // The escape takes columns 6 and 7, so the end column 8 lies just past it. No end line is
    // stored in the record; it is that of the start.
    EXPECT_EQ(s.end_offset, 8);
    // The CR LF of the source line shows as a single line feed.
    EXPECT_EQ(s.text, std::string("y = '\\d'\n"));
    EXPECT_EQ(s.filename, std::string("f.py"));

    // Without a message: str() of the warning, no end attributes; line 0
    // reads line 1 of the source.
    WarningRaisedError n;
    n.filename = "f.py";
    // The message field stays unset, so the text of this exception is what has to appear.
    n.exception = new_exception_msg(vm, ctx.exc_SyntaxWarning, "invalid decimal literal").take();
    s = convert(std::move(n), std::string_view("1if x else y\n"));
    EXPECT_EQ(s.msg, "invalid decimal literal");
    EXPECT_EQ(s.end_lineno, std::nullopt);
    EXPECT_EQ(s.text, std::string("1if x else y\n"));

    // Anything but a SyntaxWarning is returned as it is.
    WarningRaisedError other;
    other.exception = new_exception_msg(vm, ctx.exc_ValueError, "boom").take();
    // The address is noted before the record is moved away. It is only compared afterwards, while
    // the returned reference keeps the object alive.
    ObjectHeader* raw = other.exception.get();
    OwnedRef e = compile_failure_to_exception(vm, std::move(other), std::nullopt, false);
    EXPECT_EQ(e.get(), raw);
}

TEST_F(CompileTest, SymbolTableErrorsBecomeCodegenErrors) {
    // The recursion case is known by its message alone: a text equal to kCompileRecursionMessage
    // selects the kind, and the text is then left out of the new record.
    SymbolTableError deep{std::string(kCompileRecursionMessage), {}};
    CodegenError e = symbol_table_error_to_codegen_error(deep, "m.py");
    EXPECT_EQ(e.kind, CodegenErrorKind::RecursionError);
    EXPECT_TRUE(e.text.empty());
    // The four numbers are start line, start column, end line and end column. The statement
    // "global x" has eight characters from column 5, so it ends at 13.
    SymbolTableError named{"name 'x' is parameter and global", {2, 5, 2, 13}};
    e = symbol_table_error_to_codegen_error(named, "m.py");
    EXPECT_EQ(e.kind, CodegenErrorKind::SyntaxError);
    EXPECT_EQ(e.text, named.message);
    EXPECT_EQ(e.source_path, "m.py");
    EXPECT_EQ(e.location, (SourcePosition{2, 5}));
    EXPECT_EQ(e.end_location, (SourcePosition{2, 13}));

    // End to end: a scope error found by the symbol table.
    CompileResult r = compile("def f(x):\n    global x\n");
    ASSERT_FALSE(r.ok());
    auto* cg = std::get_if<CodegenError>(&*r.failure);
    // A scope error must arrive as a code generator record. Any other kind of failure gives null
    // here and ends the test before the pointer is used.
    ASSERT_NE(cg, nullptr);
    EXPECT_EQ(cg->kind, CodegenErrorKind::SyntaxError);
    EXPECT_EQ(cg->text, "name 'x' is parameter and global");
    EXPECT_EQ(cg->location.line, 2u);
}

}  // namespace
}  // namespace dz
