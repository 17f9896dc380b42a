// Tokens of the lexer: a kind, flags and a byte range into the source text.
#pragma once
#include <cstdint>

#include "compiler/parser/ast.h"

namespace dz::parser {

// One list of kinds, each paired with its message text, is expanded through a caller-supplied
// macro X, so the enum and anything else built from the list share one order. That order carries
// meaning: the keyword tests compare positions instead of listing kinds, so a keyword added in the
// wrong place is misclassified. A token stores only its kind, its flags and two offsets, so its
// text has to be read from the source it was cut from.
#define DZ_TOKEN_KINDS(X)                                                                        \
    X(Name, "name") X(Int, "int") X(Float, "float") X(Complex, "complex") X(String, "string")   \
    X(FStringStart, "FStringStart") X(FStringMiddle, "FStringMiddle") X(FStringEnd, "FStringEnd") \
    X(TStringStart, "TStringStart") X(TStringMiddle, "TStringMiddle") X(TStringEnd, "TStringEnd") \
    X(IpyEscapeCommand, "IPython escape command") X(Comment, "comment") X(Newline, "newline")    \
    X(NonLogicalNewline, "NonLogicalNewline") X(Indent, "indent") X(Dedent, "dedent")           \
    X(EndOfFile, "end of file") X(Question, "`?`") X(Exclamation, "`!`") X(Lpar, "`(`")         \
    X(Rpar, "`)`") X(Lsqb, "`[`") X(Rsqb, "`]`") X(Colon, "`:`") X(Comma, "`,`") X(Semi, "`;`") \
    X(Plus, "`+`") X(Minus, "`-`") X(Star, "`*`") X(Slash, "`/`") X(Vbar, "`|`") X(Amper, "`&`") \
    X(Less, "`<`") X(Greater, "`>`") X(Equal, "`=`") X(Dot, "`.`") X(Percent, "`%`")           \
    X(Lbrace, "`{`") X(Rbrace, "`}`") X(EqEqual, "`==`") X(NotEqual, "`!=`")                    \
    X(LessEqual, "`<=`") X(GreaterEqual, "`>=`") X(Tilde, "`~`") X(CircumFlex, "`^`")           \
    X(LeftShift, "`<<`") X(RightShift, "`>>`") X(DoubleStar, "`**`")                            \
    X(DoubleStarEqual, "`**=`") X(PlusEqual, "`+=`") X(MinusEqual, "`-=`") X(StarEqual, "`*=`") \
    X(SlashEqual, "`/=`") X(PercentEqual, "`%=`") X(AmperEqual, "`&=`") X(VbarEqual, "`|=`")    \
    X(CircumflexEqual, "`^=`") X(LeftShiftEqual, "`<<=`") X(RightShiftEqual, "`>>=`")           \
    X(DoubleSlash, "`//`") X(DoubleSlashEqual, "`//=`") X(ColonEqual, "`:=`") X(At, "`@`")      \
    X(AtEqual, "`@=`") X(Rarrow, "`->`") X(Ellipsis, "`...`") X(And, "`and`") X(As, "`as`")     \
    X(Assert, "`assert`") X(Async, "`async`") X(Await, "`await`") X(Break, "`break`")           \
    X(Class, "`class`") X(Continue, "`continue`") X(Def, "`def`") X(Del, "`del`")               \
    X(Elif, "`elif`") X(Else, "`else`") X(Except, "`except`") X(False, "`False`")               \
    X(Finally, "`finally`") X(For, "`for`") X(From, "`from`") X(Global, "`global`") X(If, "`if`") \
    X(Import, "`import`") X(In, "`in`") X(Is, "`is`") X(Lambda, "`lambda`") X(None, "`None`")   \
    X(Nonlocal, "`nonlocal`") X(Not, "`not`") X(Or, "`or`") X(Pass, "`pass`") X(Raise, "`raise`") \
    X(Return, "`return`") X(True, "`True`") X(Try, "`try`") X(While, "`while`") X(With, "`with`") \
    X(Yield, "`yield`") X(Case, "`case`") X(Lazy, "`lazy`") X(Match, "`match`") X(Type, "`type`") \
    X(Unknown, "Unknown")

// DZ_X keeps the first argument of each entry and drops the text, so Name is 0 and the rest count
// up in list order. The uint8_t base caps the list at 256 kinds.
enum class TokenKind : uint8_t {
#define DZ_X(K, d) K,
    DZ_TOKEN_KINDS(DZ_X)
#undef DZ_X
};

const char* token_kind_name(TokenKind k);     // the debug name, e.g. "Lpar"
const char* token_kind_display(TokenKind k);  // the message form, e.g. "`(`", "newline"

// And to Type spans the hard keywords and then the soft ones, which works because Case directly
// follows Yield in the list. Unknown comes after Type and so falls outside.
inline bool is_keyword(TokenKind k) { return k >= TokenKind::And && k <= TokenKind::Type; }
inline bool is_hard_keyword(TokenKind k) { return k >= TokenKind::And && k <= TokenKind::Yield; }
// Soft keywords are ordinary names in Python except in certain positions, so a parser must still
// accept them as identifiers.
inline bool is_soft_keyword(TokenKind k) { return k >= TokenKind::Case && k <= TokenKind::Type; }
// Newline is not trivia, because it ends a logical line and the grammar depends on it.
inline bool is_trivia(TokenKind k) { return k == TokenKind::Comment || k == TokenKind::NonLogicalNewline; }

// Each flag is a bit of its own, so they combine with bitwise or: DoubleQuotes | TripleQuoted |
// FPrefix is 0x013. The highest, 0x200, no longer fits in a byte, hence the 16-bit field in Token.
struct TokenFlags {
    static constexpr uint16_t DoubleQuotes = 0x001, TripleQuoted = 0x002, UnicodePrefix = 0x004,
                              BytePrefix = 0x008, FPrefix = 0x010, TPrefix = 0x020,
                              RawLower = 0x040, RawUpper = 0x080, Unterminated = 0x100,
                              NonAsciiName = 0x200;
};

struct Token {
    uint32_t start = 0;
    uint32_t end = 0;
    uint16_t flags = 0;
    // The explicit default matters: a zero kind would be Name, whereas a default-constructed token
    // reads as the end of file with an empty range at 0.
    TokenKind kind = TokenKind::EndOfFile;
    ast::TextRange range() const { return {start, end}; }
};

}  // namespace dz::parser
