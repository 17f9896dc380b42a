// Lexer: token kinds, flags, ranges and lexical errors.
#include <gtest/gtest.h>

#include <string>

#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"

using namespace dz::parser;

namespace {

// Every token up to the end of file, as debug names separated by spaces.
std::string kinds(std::string_view src, Mode mode = Mode::Module) {
    Lexer lx(src, mode);
    std::string out;
    // The bound keeps a lexer that stops advancing from hanging the test run; such a lexer would
    // give a very long string and fail the comparison instead.
    for (int guard = 0; guard < 10000; ++guard) {
        TokenKind k = lx.next_token();
        if (k == TokenKind::EndOfFile) break;
        if (!out.empty()) out += ' ';
        out += token_kind_name(k);
    }
    return out;
}

// Drains the lexer before looking at its errors, because they are collected on the side while
// tokens are read. The result is empty when the source has no lexical error, which the depth limit
// test relies on.
std::string first_error(std::string_view src) {
    Lexer lx(src, Mode::Module);
    for (int guard = 0; guard < 10000 && lx.next_token() != TokenKind::EndOfFile; ++guard) {
    }
    if (lx.errors().empty()) return "";
    const auto& e = lx.errors().front();
    return e.error.render() + " @" + std::to_string(e.range.start) + ".." + std::to_string(e.range.end);
}

TEST(Lexer, TokenKinds) {
    // Several rows show where one token ends and the next starts. 1_ is Int then Name, since a
    // trailing underscore is not part of the number, and ub is no string prefix, so ub'x' is Name
    // then String. In a replacement field a colon opens the format specification, so f'{a:=b}' has
    // Colon and the text =b, while the parentheses in f'{(a:=b)}' bring ColonEqual back. A source
    // without a final line end still gets its Newline token.
    struct Case {
        const char* src;
        const char* kinds;
    } cases[] = {
        {"", ""},
        {"x = 1\n", "Name Equal Int Newline"},
        {"x", "Name Newline"},
        {"if x:\n    pass\n", "If Name Colon Newline Indent Pass Newline Dedent"},
        {"if x:\n  if y:\n    z", "If Name Colon Newline Indent If Name Colon Newline Indent Name Newline Dedent Dedent"},
        {"(1,\n2)\n", "Lpar Int Comma NonLogicalNewline Int Rpar Newline"},
        {"# c\nx\n", "Comment NonLogicalNewline Name Newline"},
        {"a\\\n  b\n", "Name Name Newline"},
        {"a ** b **= c // d //= e -> f ... g := h\n",
         "Name DoubleStar Name DoubleStarEqual Name DoubleSlash Name DoubleSlashEqual Name Rarrow Name Ellipsis "
         "Name ColonEqual Name Newline"},
        {"a<<=b>>=c!=d<=e>=f@=g\n",
         "Name LeftShiftEqual Name RightShiftEqual Name NotEqual Name LessEqual Name GreaterEqual Name AtEqual "
         "Name Newline"},
        {"x..y\n", "Name Dot Dot Name Newline"},
        {"match case type lazy\n", "Match Case Type Lazy Newline"},
        {"and as assert async await break class continue def del elif else except False finally for from "
         "global if import in is lambda None nonlocal not or pass raise return True try while with yield",
         "And As Assert Async Await Break Class Continue Def Del Elif Else Except False Finally For From Global "
         "If Import In Is Lambda None Nonlocal Not Or Pass Raise Return True Try While With Yield Newline"},
        {"0_0 000 01.5 0e5 01j 1.e5 .5 1_ 0xFF 0o17 0B101 1J\n",
         "Int Int Float Float Complex Float Float Int Name Int Int Int Complex Newline"},
        {"rb'x' Rb'x' bR'x' fR'x' ub'x'\n",
         "String String String FStringStart FStringMiddle FStringEnd Name String Newline"},
        {"f\"{x:{y}}\"", "FStringStart Lbrace Name Colon Lbrace Name Rbrace Rbrace FStringEnd Newline"},
        {"f\"{{}}\"", "FStringStart FStringMiddle FStringEnd Newline"},
        {"f'a{b!r}c'", "FStringStart FStringMiddle Lbrace Name Exclamation Name Rbrace FStringMiddle FStringEnd Newline"},
        {"t'{x=}'", "TStringStart Lbrace Name Equal Rbrace TStringEnd Newline"},
        {"f'{x:>{w}.2f}'",
         "FStringStart Lbrace Name Colon FStringMiddle Lbrace Name Rbrace FStringMiddle Rbrace FStringEnd Newline"},
        {"f'{a:=b}'", "FStringStart Lbrace Name Colon FStringMiddle Rbrace FStringEnd Newline"},
        {"f'{(a:=b)}'", "FStringStart Lbrace Lpar Name ColonEqual Name Rpar Rbrace FStringEnd Newline"},
        {"\xEF\xBB\xBFx\n", "Name Newline"},
        {"\xC3\xA9 = 1\n", "Name Equal Int Newline"},
        {"'''a\nb''' \"c\\\"d\"\n", "String String Newline"},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.src), c.kinds) << "source: " << c.src;
}

TEST(Lexer, FlagsAndRanges) {
    // Offsets count from the start of the line, indentation included: x is byte 2, the prefixed
    // string runs from 6 to 11, and the comment from 13 to 19. The line end is not part of the
    // comment.
    Lexer lx("  x = rb'y'  # note\n", Mode::Module);
    EXPECT_EQ(lx.next_token(), TokenKind::Indent);
    EXPECT_EQ(lx.next_token(), TokenKind::Name);
    EXPECT_EQ(lx.current_range(), (dz::ast::TextRange{2, 3}));
    // Steps over the equals sign.
    lx.next_token();
    EXPECT_EQ(lx.next_token(), TokenKind::String);
    // The flags describe the prefix just read, so both the bytes marker and the case of the r are
    // recorded for this one token.
    EXPECT_EQ(lx.current_flags(), TokenFlags::BytePrefix | TokenFlags::RawLower);
    EXPECT_EQ(lx.current_range(), (dz::ast::TextRange{6, 11}));
    EXPECT_EQ(lx.next_token(), TokenKind::Comment);
    EXPECT_EQ(lx.current_range(), (dz::ast::TextRange{13, 19}));

    // A two-byte letter is an ordinary Name; the flag tells later stages that its text is not
    // plain ASCII.
    Lexer nx("\xC3\xA9", Mode::Module);
    EXPECT_EQ(nx.next_token(), TokenKind::Name);
    EXPECT_EQ(nx.current_flags(), TokenFlags::NonAsciiName);

    Lexer tq("f'''a'''", Mode::Module);
    EXPECT_EQ(tq.next_token(), TokenKind::FStringStart);
    // The start token already carries the quote style, before the text and the end token are read.
    EXPECT_EQ(tq.current_flags(), TokenFlags::FPrefix | TokenFlags::TripleQuoted);
}

TEST(Lexer, ParenthesizedModeTreatsLineEndsAsNonLogical) {
    // The line end after the plus is non-logical, but the end of input still closes the expression
    // with a Newline.
    EXPECT_EQ(kinds("a +\nb", Mode::ParenthesizedExpression), "Name Plus NonLogicalNewline Name Newline");
}

// The ranges pick out the text at fault. For a bad unindent that is the leading whitespace: in the
// first row bytes 12 to 14 are the two spaces before y. Input that ends too early can give an
// empty range, as x = ( does at 5..5.
TEST(Lexer, LexicalErrors) {
    struct Case {
        const char* src;
        const char* error;
    } cases[] = {
        {"if x:\n\tpass\n  y\n", "unindent does not match any outer indentation level @12..14"},
        {"if a:\n        b\n    c\n", "unindent does not match any outer indentation level @16..20"},
        // A tab is 8 columns but one character: the meaning would depend on its width.
        {"if x:\n\tif y:\n   pass\n", "unindent does not match any outer indentation level @13..16"},
        {"x = (", "unexpected EOF while parsing @5..5"},
        {"\\ x", "Expected a newline after line continuation character @0..1"},
        {"x = 0x", "cannot parse integer from empty string @4..6"},
        {"0123", "Invalid decimal integer literal @0..4"},
        {"1._5", "Invalid Syntax @2..3"},
        {"f\"a}\"", "f-string: single `}` is not allowed @3..4"},
        {"f'{x:a\nb}'", "f-string: newlines are not allowed in format specifiers when using single quotes @5..6"},
        {"f'abc", "f-string: unterminated string @2..5"},
        {"f'''abc", "f-string: unterminated triple-quoted string @4..7"},
        {"'abc\n", "missing closing quote in string literal @0..4"},
        {"$", "Got unexpected token $ @0..1"},
        {"x = \xE2\x82\xAC", "Got unexpected token \xE2\x82\xAC @4..7"},
        {"a ? b", "Got unexpected token ? @2..3"},
    };
    for (const Case& c : cases) EXPECT_EQ(first_error(c.src), c.error) << "source: " << c.src;
}

TEST(Lexer, LastLineWithoutLineEndClosesEveryLevel) {
    // The source ends inside two blocks. The missing line end is supplied first, then one Dedent
    // for each open level, so the parser sees both blocks closed.
    EXPECT_EQ(kinds("if a:\n  if b:\n    c"),
              "If Name Colon Newline Indent If Name Colon Newline Indent Name Newline Dedent Dedent");
}

TEST(Lexer, IndentationDepthLimit) {
    // Builds a staircase: line i is an if indented by i spaces, and pass follows at the deepest
    // level. nested(2) therefore opens two levels, with the lines indented by 0, 1 and 2 spaces.
    auto nested = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; ++i) s += std::string(i, ' ') + "if x:\n";
        s += std::string(levels, ' ') + "pass\n";
        return s;
    };
    // The limit lies between these two calls: 99 open levels are accepted and the hundredth is an
    // error.
    EXPECT_EQ(first_error(nested(99)), "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the range open.
    EXPECT_EQ(first_error(nested(100)).rfind("too many levels of indentation", 0), 0u);
}

TEST(Lexer, IpythonEscapes) {
    // A command is recognised at the start of a line and after an equals sign. It runs to the end
    // of its line as one token, so -l and y yield no tokens of their own.
    EXPECT_EQ(kinds("!ls -l\nx = %time y\n", Mode::Ipython), "IpyEscapeCommand Newline Name Equal IpyEscapeCommand Newline");
}

}  // namespace
