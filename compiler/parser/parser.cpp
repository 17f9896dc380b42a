// The parser core: token source, primitives, recovery, entry points.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

#include "compiler/parser/parser_impl.h"
#include "runtime/support/fault.h"
#include "types/text/unicode/ucd.h"

namespace dz::parser {

using K = TokenKind;

// ---- recovery table -------------------------------------------------------------

uint32_t recovery_bit(Recovery k) {
    // Each kind owns one bit of a 32-bit word, so recovery_ can hold the set of lists open at the
    // same time as a plain OR. The 32 kinds use up the word, ending at 0x80000000; one more kind
    // would need a wider type here and in recovery_.
    switch (k) {
        case Recovery::ModuleStatements: return 0x1;
        case Recovery::BlockStatements: return 0x2;
        case Recovery::Elif: return 0x4;
        case Recovery::Except: return 0x8;
        case Recovery::AssignmentTargets: return 0x10;
        case Recovery::TypeParams: return 0x20;
        case Recovery::ImportFromAsNamesParenthesized: return 0x40;
        case Recovery::ImportFromAsNamesUnparenthesized: return 0x80;
        case Recovery::ImportNames: return 0x100;
        case Recovery::Slices: return 0x200;
        case Recovery::ListElements: return 0x400;
        case Recovery::SetElements: return 0x800;
        case Recovery::DictElements: return 0x1000;
        case Recovery::TupleElementsParenthesized: return 0x2000;
        case Recovery::TupleElementsUnparenthesized: return 0x4000;
        case Recovery::SequenceMatchPattern: return 0x8000;
        case Recovery::SequenceMatchPatternList: return 0x10000;
        case Recovery::SequenceMatchPatternTuple: return 0x20000;
        case Recovery::MatchPatternMapping: return 0x40000;
        case Recovery::MatchPatternClassArguments: return 0x80000;
        case Recovery::Arguments: return 0x100000;
        case Recovery::Delete: return 0x200000;
        case Recovery::Identifiers: return 0x400000;
        case Recovery::FunctionParameters: return 0x800000;
        case Recovery::LambdaParameters: return 0x1000000;
        case Recovery::WithItemsParenthesized: return 0x2000000;
        case Recovery::WithItemsParenthesizedExpression: return 0x4000000;
        case Recovery::WithItemsUnparenthesized: return 0x8000000;
        case Recovery::FStringElements: return 0x10000000;
        case Recovery::TStringElements: return 0x20000000;
        case Recovery::FStringElementsInFormatSpec: return 0x40000000;
        case Recovery::TStringElementsInFormatSpec: return 0x80000000;
        case Recovery::Count: break;
    }
    // Reached for Count, or for a value outside the enum. Count only bounds loops over the kinds
    // and has no bit.
    fatal_fault("Expected context to be of a single kind.");
}

bool Parser::allows_trailing_comma(Recovery k) {
    // Kinds left to the default refuse a comma before the end of the list. An import list in
    // parentheses may end in one, while the same list without parentheses may not.
    switch (k) {
        case Recovery::TypeParams: case Recovery::Slices: case Recovery::ListElements:
        case Recovery::SetElements: case Recovery::DictElements:
        case Recovery::TupleElementsParenthesized: case Recovery::TupleElementsUnparenthesized:
        case Recovery::SequenceMatchPattern: case Recovery::SequenceMatchPatternList:
        case Recovery::SequenceMatchPatternTuple: case Recovery::MatchPatternMapping:
        case Recovery::MatchPatternClassArguments: case Recovery::Arguments: case Recovery::Delete:
        case Recovery::FunctionParameters: case Recovery::LambdaParameters:
        case Recovery::ImportFromAsNamesParenthesized: case Recovery::WithItemsParenthesized:
            return true;
        default:
            return false;
    }
}

ParseErrorType Parser::recovery_error(Recovery k) {
    auto other = [](const char* s) { return ParseErrorType::other(s); };
    // Two of the kinds look at the current token to choose a message, so this has to be called
    // before the offending token is consumed. run() follows that order: it records the error, then
    // bumps.
    switch (k) {
        case Recovery::FStringElements: return other("Expected an element of or the end of the f-string");
        case Recovery::TStringElements: return other("Expected an element of or the end of the t-string");
        case Recovery::FStringElementsInFormatSpec: return other("Expected an f-string element or a '}'");
        case Recovery::TStringElementsInFormatSpec: return other("Expected an t-string element or a '}'");
        case Recovery::ModuleStatements:
        case Recovery::BlockStatements:
            // An Indent where a statement is due gets its own error kind, since the statement
            // behind it may be fine and only its indentation is wrong.
            if (at(K::Indent)) return ParseErrorType::simple(ParseErrorKind::UnexpectedIndentation);
            return other("Expected a statement");
        case Recovery::Elif: return other("Expected an `elif` or `else` clause, or the end of the `if` statement.");
        case Recovery::Except: return other("Expected an `except` or `finally` clause or the end of the `try` statement.");
        case Recovery::AssignmentTargets:
            // A keyword in target position is named as the cause, instead of the general message
            // about a missing target.
            if (is_keyword(current())) return other("The keyword is not allowed as a variable declaration name");
            return other("Expected an assignment target");
        case Recovery::TypeParams: return other("Expected a type parameter or the end of the type parameter list");
        case Recovery::ImportFromAsNamesParenthesized: return other("Expected an import name or a ')'");
        case Recovery::ImportFromAsNamesUnparenthesized: return other("Expected an import name");
        case Recovery::ImportNames: return other("Expected an import name");
        case Recovery::Slices: return other("Expected an expression or the end of the slice list");
        case Recovery::ListElements: return other("Expected an expression or a ']'");
        case Recovery::SetElements:
        case Recovery::DictElements: return other("Expected an expression or a '}'");
        case Recovery::TupleElementsParenthesized: return other("Expected an expression or a ')'");
        case Recovery::TupleElementsUnparenthesized: return other("Expected an expression");
        case Recovery::SequenceMatchPattern:
        case Recovery::SequenceMatchPatternList:
        case Recovery::SequenceMatchPatternTuple: return other("Expected a pattern or the end of the sequence pattern");
        case Recovery::MatchPatternMapping: return other("Expected a mapping pattern or the end of the mapping pattern");
        case Recovery::MatchPatternClassArguments: return other("Expected a pattern or a ')'");
        case Recovery::Arguments: return other("Expected an expression or a ')'");
        case Recovery::Delete: return other("Expected a delete target");
        case Recovery::Identifiers: return other("Expected an identifier");
        case Recovery::FunctionParameters:
        case Recovery::LambdaParameters: return other("Expected a parameter or the end of the parameter list");
        case Recovery::WithItemsParenthesized: return other("Expected an expression or a ')'");
        case Recovery::WithItemsParenthesizedExpression:
        case Recovery::WithItemsUnparenthesized: return other("Expected an expression or the end of the with item list");
        case Recovery::Count: break;
    }
    fatal_fault("bad recovery context");
}

// ---- token sets -----------------------------------------------------------------

bool Parser::is_expr_start(TokenKind k) {
    // This is a filter on one token, not proof of a valid expression. Star, DoubleStar and Yield
    // pass although they fit only some places, and the soft keywords Case, Lazy, Match and Type
    // pass because they can also be ordinary names.
    switch (k) {
        case K::Name: case K::Int: case K::Float: case K::Complex: case K::String:
        case K::FStringStart: case K::TStringStart: case K::IpyEscapeCommand: case K::Lpar:
        case K::Lsqb: case K::Plus: case K::Minus: case K::Star: case K::Lbrace: case K::Tilde:
        case K::DoubleStar: case K::Ellipsis: case K::Await: case K::False: case K::Lambda:
        case K::None: case K::Not: case K::True: case K::Yield:
        case K::Case: case K::Lazy: case K::Match: case K::Type:
            return true;
        default:
            return false;
    }
}

bool Parser::at_expr() const { return is_expr_start(current()); }

bool Parser::at_simple_stmt() const {
    switch (current()) {
        case K::Assert: case K::Break: case K::Continue: case K::Del: case K::From: case K::Global:
        case K::Import: case K::Nonlocal: case K::Pass: case K::Raise: case K::Return:
            return true;
        default:
            // An expression can stand as a statement, so whatever starts an expression counts as a
            // simple statement. Through this path a soft keyword such as Type is accepted too.
            return at_expr();
    }
}

bool Parser::at_compound_stmt() const {
    // Match is listed here and in is_expr_start, so at a `match` token both at_simple_stmt() and
    // at_compound_stmt() are true. One token cannot tell the statement from a name called match;
    // code that picks between them has to look further ahead.
    switch (current()) {
        case K::At: case K::Async: case K::Class: case K::Def: case K::For: case K::If: case K::Try:
        case K::While: case K::With: case K::Match:
            return true;
        default:
            return false;
    }
}

bool Parser::at_stmt() const { return at_simple_stmt() || at_compound_stmt(); }

bool Parser::at_expr_end() const {
    // These tokens can follow a finished expression. An unparenthesized tuple has no closer of its
    // own, so is_list_terminator and context_accepts use this set to find its end, as at the `=`
    // in `a, b = c`.
    switch (current()) {
        case K::Newline: case K::Dedent: case K::EndOfFile: case K::Exclamation: case K::Rpar:
        case K::Rsqb: case K::Colon: case K::Semi: case K::Equal: case K::Rbrace: case K::As:
        case K::Async: case K::Else: case K::For: case K::From: case K::If: case K::In:
            return true;
        default:
            return false;
    }
}

bool Parser::at_pattern_start() const {
    switch (current()) {
        case K::Name: case K::Int: case K::Float: case K::Complex: case K::String: case K::Lpar:
        case K::Lsqb: case K::Minus: case K::Star: case K::Lbrace: case K::False: case K::None:
        case K::True: case K::FStringStart: case K::TStringStart:
            return true;
        default:
            // Soft keywords are usable as names, so they can begin a pattern just as a Name does.
            return is_soft_keyword(current());
    }
}

bool Parser::at_mapping_pattern_start() const {
    // Unlike at_pattern_start(), this set leaves out the opening brackets, since a mapping key is
    // not a nested pattern, and adds DoubleStar for the `**rest` entry.
    switch (current()) {
        case K::Name: case K::Int: case K::Float: case K::Complex: case K::String: case K::Minus:
        case K::Star: case K::DoubleStar: case K::False: case K::None: case K::True:
        case K::FStringStart: case K::TStringStart:
            return true;
        default:
            return is_soft_keyword(current());
    }
}

bool Parser::is_list_terminator(Recovery k) {
    // End of file closes a list of whatever kind, so a list loop that tests this first cannot run
    // past the input, even when the closing token is absent.
    if (at(K::EndOfFile)) return true;
    switch (k) {
        case Recovery::ModuleStatements: return false;
        case Recovery::BlockStatements: return at(K::Dedent);
        // Clause lists have no closing token, so the test is inverted: whatever is not another
        // `elif` ends the list. The Except case works the same way.
        case Recovery::Elif: return !at(K::Elif);
        case Recovery::Except: return !at(K::Except);
        case Recovery::AssignmentTargets: return at(K::Newline) || at(K::Semi);
        // A type parameter list also ends at a Newline, so a `[` that was left open does not pull
        // in the next line.
        case Recovery::TypeParams: return at(K::Rsqb) || at(K::Newline);
        case Recovery::ImportFromAsNamesParenthesized: return at(K::Rpar);
        case Recovery::ImportFromAsNamesUnparenthesized:
        case Recovery::ImportNames:
        case Recovery::Identifiers:
        case Recovery::Delete: return at(K::Newline) || at(K::Semi);
        case Recovery::Slices:
        case Recovery::ListElements:
        case Recovery::SequenceMatchPatternList: return at(K::Rsqb);
        case Recovery::SetElements:
        case Recovery::DictElements:
        case Recovery::MatchPatternMapping: return at(K::Rbrace);
        case Recovery::TupleElementsParenthesized:
        case Recovery::SequenceMatchPatternTuple:
        case Recovery::MatchPatternClassArguments:
        case Recovery::Arguments:
        case Recovery::FunctionParameters:
        case Recovery::WithItemsParenthesized: return at(K::Rpar);
        case Recovery::TupleElementsUnparenthesized: return at_expr_end();
        // A sequence pattern without brackets runs up to the guard or the colon, as in `case a, b
        // if c:`, where the list holds a and b.
        case Recovery::SequenceMatchPattern: return at(K::Colon) || at(K::If);
        case Recovery::LambdaParameters:
        case Recovery::WithItemsParenthesizedExpression: return at(K::Colon);
        case Recovery::WithItemsUnparenthesized: return at(K::Colon) || at(K::Newline);
        case Recovery::FStringElements: return at(K::FStringEnd);
        case Recovery::TStringElements: return at(K::TStringEnd);
        case Recovery::FStringElementsInFormatSpec:
        case Recovery::TStringElementsInFormatSpec: return at(K::Rbrace);
        case Recovery::Count: break;
    }
    return false;
}

bool Parser::is_list_element(Recovery k) {
    switch (k) {
        case Recovery::ModuleStatements:
        case Recovery::BlockStatements: return at_stmt();
        case Recovery::Elif: return at(K::Elif);
        case Recovery::Except: return at(K::Except);
        // An element of this list begins at its equals sign, not at the target. In `a = b = 1` the
        // first target comes before the list, and each `=` then opens one more element.
        case Recovery::AssignmentTargets: return at(K::Equal);
        case Recovery::TypeParams:
            return at_name_or_soft_keyword() || at(K::Star) || at(K::DoubleStar);
        case Recovery::ImportFromAsNamesParenthesized:
        case Recovery::ImportFromAsNamesUnparenthesized:
            return at_name_or_soft_keyword() || at(K::Star);
        case Recovery::ImportNames:
        case Recovery::Identifiers: return at_name_or_soft_keyword();
        // A slice may leave out its lower bound, so a colon alone can begin an element, as in
        // `x[:2]`.
        case Recovery::Slices: return at(K::Colon) || at_expr();
        case Recovery::ListElements:
        case Recovery::SetElements:
        case Recovery::DictElements:
        case Recovery::TupleElementsParenthesized:
        case Recovery::TupleElementsUnparenthesized:
        case Recovery::Arguments:
        case Recovery::Delete:
        case Recovery::WithItemsParenthesized:
        case Recovery::WithItemsParenthesizedExpression:
        case Recovery::WithItemsUnparenthesized: return at_expr();
        case Recovery::SequenceMatchPattern:
        case Recovery::SequenceMatchPatternList:
        // Plus is let in beside the tokens of at_pattern_start(), so a signed value such as `+1`
        // is treated as an element instead of stopping the list.
        case Recovery::SequenceMatchPatternTuple: return at_pattern_start() || at(K::Plus);
        case Recovery::MatchPatternMapping: return at_mapping_pattern_start();
        case Recovery::MatchPatternClassArguments: return at_pattern_start();
        case Recovery::FunctionParameters:
        case Recovery::LambdaParameters:
            return at_name_or_soft_keyword() || at(K::Star) || at(K::DoubleStar) || at(K::Slash);
        case Recovery::FStringElements:
        case Recovery::FStringElementsInFormatSpec:
            // An Unknown token counts as an element, so a piece the lexer could not classify goes
            // to the element parser and does not end the string early.
            return at(K::FStringMiddle) || at(K::Lbrace) || at(K::Unknown);
        case Recovery::TStringElements:
        case Recovery::TStringElementsInFormatSpec:
            return at(K::TStringMiddle) || at(K::Lbrace) || at(K::Unknown);
        case Recovery::Count: break;
    }
    return false;
}

bool Parser::context_accepts(Recovery k) {
    // The current token is read once. This test is looser than is_list_element() and
    // is_list_terminator(): it asks whether the list could carry on or close around this token.
    // The Elif case therefore takes `else`, the Except case takes `finally`, and the string cases
    // take a Newline.
    TokenKind c = current();
    auto expr = [&] { return is_expr_start(c); };
    auto pattern = [&] { return at_pattern_start(); };
    auto compound = [&] { return at_compound_stmt(); };
    auto name = [&] { return c == K::Name || is_soft_keyword(c); };
    switch (k) {
        case Recovery::ModuleStatements: return at_stmt();
        case Recovery::BlockStatements: return at_stmt() || c == K::Dedent;
        case Recovery::Elif: return c == K::Elif || c == K::Else;
        case Recovery::Except: return c == K::Else || c == K::Except || c == K::Finally;
        case Recovery::AssignmentTargets: return c == K::Newline || c == K::Semi || c == K::Equal;
        case Recovery::TypeParams:
            // A broken type parameter list may be followed by the rest of its header, so `(`, `:`
            // and `=` are accepted along with each keyword.
            return c == K::Newline || c == K::Lpar || c == K::Rsqb || c == K::Colon || c == K::Equal ||
                   c == K::Name || c == K::Star || c == K::DoubleStar || is_keyword(c);
        case Recovery::ImportFromAsNamesParenthesized:
        case Recovery::ImportFromAsNamesUnparenthesized:
            return name() || c == K::Newline || c == K::Rpar || c == K::Semi || c == K::Star;
        case Recovery::ImportNames: return name() || c == K::Newline || c == K::Semi;
        case Recovery::Slices: return c == K::Rsqb || c == K::Colon || expr();
        case Recovery::ListElements: return c == K::Rsqb || expr();
        case Recovery::SetElements:
        case Recovery::DictElements: return c == K::Rbrace || expr();
        case Recovery::TupleElementsParenthesized: return c == K::Rpar || expr();
        case Recovery::TupleElementsUnparenthesized: return at_expr_end() || expr();
        case Recovery::SequenceMatchPattern: return c == K::Colon || c == K::Plus || c == K::If || pattern();
        case Recovery::SequenceMatchPatternList: return c == K::Rsqb || c == K::Plus || pattern();
        case Recovery::SequenceMatchPatternTuple: return c == K::Rpar || c == K::Plus || pattern();
        case Recovery::MatchPatternMapping: return c == K::Rbrace || c == K::Star || at_mapping_pattern_start();
        case Recovery::MatchPatternClassArguments: return c == K::Rpar || pattern();
        case Recovery::Arguments: return c == K::Rpar || expr();
        case Recovery::Delete: return c == K::Newline || c == K::Semi || expr();
        case Recovery::Identifiers: return c == K::Newline || c == K::Semi || name();
        case Recovery::FunctionParameters:
            // Tokens that start a compound statement are accepted in an unfinished parameter list,
            // so a `def` on the next line is left for the statement level and not skipped as part
            // of the parameters.
            return c == K::Rpar || compound() || c == K::Rarrow || c == K::Star || c == K::Slash ||
                   c == K::DoubleStar || name();
        case Recovery::LambdaParameters:
            return c == K::Colon || compound() || c == K::Rarrow || c == K::Star || c == K::Slash ||
                   c == K::DoubleStar || name();
        case Recovery::WithItemsParenthesized: return c == K::Rpar || c == K::Colon || expr();
        case Recovery::WithItemsParenthesizedExpression: return c == K::Colon || expr();
        case Recovery::WithItemsUnparenthesized: return c == K::Colon || c == K::Newline || expr();
        case Recovery::FStringElements:
            return c == K::FStringEnd || c == K::Newline || c == K::FStringMiddle || c == K::Lbrace;
        case Recovery::TStringElements:
            return c == K::TStringEnd || c == K::Newline || c == K::TStringMiddle || c == K::Lbrace;
        case Recovery::FStringElementsInFormatSpec:
            return c == K::Rbrace || c == K::Newline || c == K::FStringMiddle || c == K::Lbrace;
        case Recovery::TStringElementsInFormatSpec:
            return c == K::Rbrace || c == K::Newline || c == K::TStringMiddle || c == K::Lbrace;
        case Recovery::Count: break;
    }
    return false;
}

bool Parser::is_enclosing_list_element() {
    // With no list open there is nothing to hand the token to, not even at end of file, so this
    // test comes before the one for EndOfFile.
    if (recovery_ == 0) return false;
    if (at(K::EndOfFile)) return true;
    // Checks each list whose bit is set in recovery_. With BlockStatements and Arguments open, 0x2
    // | 0x100000, and `pass` as the current token, Arguments refuses it but BlockStatements
    // accepts it, so the result is true and the token belongs to an outer list.
    for (int i = 0; i < int(Recovery::Count); ++i) {
        auto k = Recovery(i);
        if ((recovery_ & recovery_bit(k)) && context_accepts(k)) return true;
    }
    return false;
}

// ---- construction, primitives ------------------------------------------------------

Parser::Parser(std::string_view text, ParseOptions options)
    : src_(text), options_(options), lexer_(text, options.mode) {
    // Reserves room for about one token per eight bytes, rounded down to a power of two: 10000
    // bytes give 1250, so cap ends at 1024. Shorter texts let the vector grow by itself.
    if (text.size() >= 1024) {
        size_t cap = 1;
        while (cap * 2 <= text.size() / 8) cap *= 2;
        tokens_.reserve(cap);
    }
    // Loads the first token. The other methods rely on there being a current token from here on.
    advance();
}

void Parser::advance() {
    // Moves the lexer to the next token that matters and records the trivia passed on the way. The
    // current token itself stays only in the lexer until do_bump() records it, so tokens_ ends
    // with the trivia just before it; re_lex_logical_line() depends on that.
    for (;;) {
        TokenKind k = lexer_.next_token();
        if (!is_trivia(k)) return;
        TextRange r = lexer_.current_range();
        tokens_.push_back({r.start, r.end, lexer_.current_flags(), k});
    }
}

TokenKind Parser::peek() {
    // Looks ahead on the lexer alone and puts it back afterwards. tokens_ and token_id_ are not
    // touched, so a look ahead never counts as progress.
    auto cp = lexer_.checkpoint();
    TokenKind k = lexer_.next_non_trivia_kind();
    lexer_.rewind(std::move(cp));
    return k;
}

std::pair<TokenKind, TokenKind> Parser::peek2() {
    auto cp = lexer_.checkpoint();
    TokenKind a = lexer_.next_non_trivia_kind();
    TokenKind b = lexer_.next_non_trivia_kind();
    lexer_.rewind(std::move(cp));
    return {a, b};
}

void Parser::do_bump() {
    TokenKind k = current();
    TextRange r = current_range();
    // Nodes take their end from prev_token_end_, so tokens that only close a line or block do not
    // move it. After `x = 1` and its Newline it still points just behind the 1.
    if (k != K::Newline && k != K::Dedent && k != K::Semi) prev_token_end_ = r.end;
    // The token has to be recorded before advance(), which may append the trivia that follows it;
    // the other order would put tokens_ out of source order.
    tokens_.push_back({r.start, r.end, current_flags(), k});
    advance();
    // Counts consumed tokens. assert_progressing() compares this number to find a loop that
    // consumes nothing.
    ++token_id_;
}

void Parser::bump(TokenKind k) {
    // The caller must already have tested the kind. A mismatch is a bug in the parser, not an
    // error in the source, so it stops the program where expect() would record an error.
    if (current() != k) fatal_fault("parser bump of an unexpected token kind");
    do_bump();
}

void Parser::bump_any() {
    // Keeps skip loops from stepping over the end. EndOfFile is consumed by naming it, as run()
    // does with bump(K::EndOfFile).
    if (at(K::EndOfFile)) fatal_fault("parser bump at end of file");
    do_bump();
}

bool Parser::eat(TokenKind k) {
    if (current() != k) return false;
    do_bump();
    return true;
}

bool Parser::expect(TokenKind k) {
    if (eat(k)) return true;
    // The unexpected token is not consumed, so the caller goes on as if the missing one had been
    // there and can still use the current token.
    add_error(ParseErrorType::expected_token(k, current()), current_range());
    return false;
}

void Parser::add_error(ParseErrorType e, TextRange r) {
    // One mistake often trips several checks at the same token. Only the first error at a start
    // offset is kept, so the more precise message has to be added first. The comparison is with
    // the last entry alone.
    if (!errors_.empty() && errors_.back().range.start == r.start) return;
    errors_.push_back({std::move(e), r});
}

void Parser::add_lexical(LexicalErrorType e, TextRange r) {
    // Goes to the lexer's list, past the duplicate check of add_error(). run() later merges both
    // lists, and there a lexical error beats a parser error at the same offset.
    lexer_.errors().push_back({std::move(e), r});
}

void Parser::add_unsupported(UnsupportedSyntaxKind k, TextRange r, uint8_t sub, std::string detail) {
    SyntaxVersion v = unsupported_syntax_version(k);
    // True if the target version is older than the one in which the syntax changed. Only the minor
    // number of v is compared, against a target of major version 3; a higher major is never below.
    bool below = options_.major < 3 || (options_.major == 3 && options_.minor < v.minor);
    // Added syntax is recorded for targets below the version, removed syntax for targets at or
    // above it. With v.minor 12 and target 3.10, below is true: an addition is recorded, a removal
    // is not.
    if (v.removed ? below : !below) return;
    unsupported_.push_back({k, sub, r, std::move(detail)});
}

void Parser::assert_progressing(Progress& p) {
    // The first call with a given Progress only notes the position. Later calls stop the program
    // if no token was consumed in between, turning an endless loop into a visible fault. Each loop
    // needs its own Progress, called once per round.
    if (p.set && p.id == token_id_) {
        fatal_fault("The parser is no longer progressing.");
    }
    p.set = true;
    p.id = token_id_;
}

Parser::Checkpoint Parser::checkpoint() const {
    // For the three lists only the lengths are stored, so taking a checkpoint copies no tokens or
    // errors; rewind() cuts off what was added since. Names interned in the meantime stay in
    // names_.
    return Checkpoint{lexer_.checkpoint(), tokens_.size(), errors_.size(), unsupported_.size(),
                      token_id_, prev_token_end_, recovery_};
}

void Parser::rewind(Checkpoint&& c) {
    // The lexer state is moved out, so a checkpoint serves for one rewind. Lexer, lists and
    // counters must go back together: a token_id_ left ahead would let assert_progressing() miss a
    // loop that keeps retrying the same token.
    lexer_.rewind(std::move(c.lexer));
    tokens_.resize(c.tokens_len);
    errors_.resize(c.errors_len);
    unsupported_.resize(c.unsupported_len);
    token_id_ = c.token_id;
    prev_token_end_ = c.prev_end;
    recovery_ = c.recovery;
}

void Parser::re_lex_logical_line() {
    // Gives up one open bracket so that a line break inside it can end the statement. The walk
    // goes back over the comments and line breaks before the current token and keeps the earliest
    // break of that run: its start offset, and its index in tokens_.
    std::optional<std::pair<uint32_t, size_t>> newline;
    for (size_t i = tokens_.size(); i > 0; --i) {
        const Token& t = tokens_[i - 1];
        if (t.kind == K::Comment) continue;
        if (t.kind == K::NonLogicalNewline) {
            newline = {t.start, i - 1};
            continue;
        }
        break;
    }
    uint32_t nesting = lexer_.nesting();
    if (nesting == 0) return;
    // The level drops even when no line break is found below, since the caller has given up on one
    // bracket either way.
    lexer_.set_nesting(nesting - 1);
    if (!newline) return;
    uint16_t f = current_flags();
    // Line breaks are part of the content of a triple-quoted f-string or t-string, so they must
    // not be turned into the end of a statement.
    if ((f & (TokenFlags::FPrefix | TokenFlags::TPrefix)) && (f & TokenFlags::TripleQuoted)) return;
    // The closing bracket lies behind the line break and will be lexed a second time. With the
    // level put back, the text before it is still read as inside a bracket, and the closer has
    // something to close.
    if (at(K::Rpar) || at(K::Rsqb) || at(K::Rbrace)) lexer_.set_nesting(nesting);
    // The text after the newline is lexed again: drop what its first lexing
    // reported, so no error is recorded twice.
    auto& lex_errors = lexer_.errors();
    while (!lex_errors.empty() && lex_errors.back().range.start >= newline->first) lex_errors.pop_back();
    lexer_.reset_to(newline->first, LexerState::InLine);
    TokenKind k = lexer_.next_token();
    // Drops the line break and the trivia after it, since that text now comes out of the lexer
    // again; without this it would be recorded twice.
    tokens_.resize(newline->second);
    // If the break is trivia again, it is recorded here and advance() finds the next real token.
    // Otherwise the new token is the current one and is left for do_bump() to record.
    if (is_trivia(k)) {
        TextRange r = lexer_.current_range();
        tokens_.push_back({r.start, r.end, lexer_.current_flags(), k});
        advance();
    }
}

void Parser::abandon_too_deep() {
    // Reports the excess depth once, then consumes the rest of the input. The nested calls still
    // on the stack then find EndOfFile, which ends their lists, and can return.
    if (!too_deep_reported_) {
        too_deep_reported_ = true;
        // Kept even when another error starts at the same token.
        errors_.push_back({ParseErrorType::other("Parser stack overflowed - Python source too complex to parse"),
                           current_range()});
    }
    while (!at(K::EndOfFile)) bump_any();
}

Expr Parser::placeholder_name(TextRange r) {
    ExprName n;
    n.range = r;
    // The Invalid context marks a node that stands in for an expression the source lacks; its id
    // stays empty.
    n.ctx = ExprContext::Invalid;
    return Expr(std::move(n));
}

// ---- identifiers --------------------------------------------------------------------

Name Parser::make_name(std::string_view text) {
    // Names of up to eight bytes are built directly. Longer ones are looked up in names_, so
    // repeated uses share one entry.
    if (text.size() <= 8) return Name(text);
    auto it = names_.find(text);
    if (it != names_.end()) return it->second;
    Name n(text);
    // The key is taken from the stored Name, not from text, because text can be a temporary, such
    // as the result of nfkc_utf8().
    names_.emplace(n.view(), n);
    return n;
}

// Decodes the text, applies NFKC and encodes it again, so that spellings Python treats as one
// identifier get one name: the ligature U+FB01 becomes the two letters fi. It does not validate;
// parse_unchecked() has replaced malformed bytes before the parser runs.
static std::string nfkc_utf8(std::string_view text) {
    std::u32string cps;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        size_t len;
        // The lead byte gives the length and the top bits. For C3 A9, cp starts as 3 and the next
        // byte makes it (3 << 6) | 0x29 = 0xE9.
        if (c < 0x80) { cp = c; len = 1; }
        else if (c < 0xE0) { cp = c & 0x1F; len = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; len = 3; }
        else { cp = c & 0x07; len = 4; }
        for (size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        cps.push_back(cp);
        i += len;
    }
    std::u32string norm = ucd::nfkc(cps);
    std::string out;
    for (uint32_t cp : norm) push_code_point(out, cp);
    return out;
}

Name Parser::identifier_from_name_token() {
    std::string_view text = current_text();
    // Only names flagged as non-ASCII pay for normalization. The text must be used before bump(),
    // which makes the following token the current one.
    Name n = (current_flags() & TokenFlags::NonAsciiName) ? make_name(nfkc_utf8(text)) : make_name(text);
    bump(K::Name);
    return n;
}

Identifier Parser::parse_identifier(uint8_t ctx) {
    TextRange r = current_range();
    if (at(K::Name)) {
        Identifier id;
        id.id = identifier_from_name_token();
        id.range = r;
        return id;
    }
    // A soft keyword in a name position is an ordinary identifier, kept under its own spelling and
    // without an error.
    if (is_soft_keyword(current())) {
        Identifier id;
        id.id = make_name(current_text());
        id.range = r;
        bump_any();
        return id;
    }
    bool missing = false;
    // Where a comprehension may follow, `for` means that the name is absent, not that a keyword
    // was misused. It must stay unconsumed so that the clause can still be parsed. `async` counts
    // only with `for` right behind it, hence the peek.
    if ((ctx & kForEndsElement) && (at(K::For) || (at(K::Async) && peek() == K::For))) missing = true;
    // In the same way, where kNoIn is set, `in` belongs to the surrounding construct and is left
    // for it.
    if ((ctx & kNoIn) && at(K::In)) missing = true;
    if (!missing && is_hard_keyword(current())) {
        // A hard keyword is reported but still consumed and used as the name, so the caller gets a
        // usable identifier and parsing moves on.
        add_other(fmt::format("Expected an identifier, but found a keyword {} that cannot be used here",
                              token_kind_display(current())),
                  r);
        Identifier id;
        id.id = make_name(current_text());
        id.range = r;
        bump_any();
        return id;
    }
    add_other("Expected an identifier", r);
    Identifier id;
    // Nothing was consumed: the result is an empty identifier of zero width, placed right after
    // the last token. A caller in a loop has to make progress by other means.
    id.range = {prev_token_end_, prev_token_end_};
    return id;
}

// ---- numbers ------------------------------------------------------------------------

static std::string_view without_underscores(std::string_view s, std::string& buf) {
    // The result views either s or buf, so buf must outlive it. Literals without an underscore are
    // not copied.
    if (s.find('_') == std::string_view::npos) return s;
    buf.clear();
    for (char c : s)
        if (c != '_') buf += c;
    return buf;
}

Int Parser::parse_int_literal() {
    std::string_view text = current_text();
    unsigned radix = 10;
    // A leading zero alone does not change the base: in `0` or `00` no prefix letter follows and
    // the radix stays 10.
    if (text.size() >= 2 && text[0] == '0') {
        char p = text[1];
        if (p == 'x' || p == 'X') radix = 16;
        else if (p == 'o' || p == 'O') radix = 8;
        else if (p == 'b' || p == 'B') radix = 2;
    }
    std::string buf;
    std::optional<Int> v;
    if (radix != 10) {
        // The prefix is cut first and then the underscores, so `0x_ff` becomes `ff`. A decimal
        // such as `1_000` becomes `1000`.
        std::string_view digits = without_underscores(text.substr(2), buf);
        v = int_from_str_radix(digits, radix, text);
    } else {
        std::string_view digits = without_underscores(text, buf);
        v = int_from_str_radix(digits, 10, digits);
    }
    // The lexer accepts only well-formed integers, so an empty result is an internal fault and not
    // an error to report to the user.
    if (!v) fatal_fault("lexer validated integer literal");
    bump(K::Int);
    return std::move(*v);
}

// Converts a whole literal or faults. The copy is needed because strtod_l wants a terminating
// null, which a string_view does not promise. A value too large for a double, such as 1e999, comes
// back as infinity without an error.
static double to_double(std::string_view text, const char* what) {
    // Always the C locale: the decimal point of a literal is ".".
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string buf(text);
    char* end = nullptr;
    double d = strtod_l(buf.c_str(), &end, c_locale);
    // strtod_l stops at the first character it cannot use; an end short of the full text means
    // that the lexer passed something it should not have.
    if (end != buf.c_str() + buf.size()) fatal_fault(what);
    return d;
}

double Parser::parse_float_literal() {
    std::string buf;
    double d = to_double(without_underscores(current_text(), buf), "lexer validated float literal");
    bump(K::Float);
    return d;
}

double Parser::parse_complex_literal() {
    std::string_view t = current_text();
    // Removes the trailing `j`, which strtod_l would not consume; what is left is the imaginary
    // part, and parse_number_expr() sets the real part to 0.0.
    t.remove_suffix(1);
    std::string buf;
    double d = to_double(without_underscores(t, buf), "lexer validated complex literal");
    bump(K::Complex);
    return d;
}

Expr Parser::parse_number_expr() {
    // The range is saved first because the literal parsers consume the token. The caller must be
    // at an Int, Float or Complex; another kind would fall into the complex branch and fault.
    TextRange r = current_range();
    ExprNumberLiteral n;
    n.range = r;
    if (at(K::Int)) n.value = Number::make_int(parse_int_literal());
    else if (at(K::Float)) n.value = Number::make_float(parse_float_literal());
    else n.value = Number::make_complex(0.0, parse_complex_literal());
    return Expr(std::move(n));
}

// ---- top rule ---------------------------------------------------------------------

Parsed Parser::run() {
    Mod mod;
    ensure_stack([&] {
        if (options_.mode == Mode::Expression || options_.mode == Mode::ParenthesizedExpression) {
            uint32_t s = start();
            ParsedExpr e = parse_expr_list(0);
            // One line end after the expression is allowed; whatever else is left is an error.
            eat(K::Newline);
            if (!at(K::EndOfFile)) {
                // Reports the first surplus token only, then skips the rest so that the bump of
                // EndOfFile below holds.
                add_error_kind(ParseErrorKind::UnexpectedExpressionToken, current_range());
                Progress p;
                while (!at(K::EndOfFile)) {
                    assert_progressing(p);
                    bump_any();
                }
            }
            // Taken before EndOfFile is consumed, because do_bump() moves prev_token_end_ for that
            // token as well.
            uint32_t end = prev_token_end_;
            bump(K::EndOfFile);
            mod.kind = ModKind::Expression;
            // If no token was consumed, the start can lie behind the end. With s at 3 and end at 0
            // the range becomes 0..0 instead of running backwards.
            mod.expression.range = text_range_new(s <= end ? s : end, end);
            mod.expression.body = make_box<Expr>(std::move(e.expr));
        } else {
            // The statements gather in chunks and move into the list once its
            // length is known, each chunk freed as it empties: one growing list
            // would hold a long module's statements twice at every doubling.
            constexpr size_t kChunk = 1024;
            std::vector<std::vector<Stmt>> chunks;
            size_t count = 0;
            uint32_t saved = recovery_;
            // Marks the module level as open while statements are parsed, so
            // is_enclosing_list_element() can tell that a token starts a new statement. The old
            // value is restored after the loop.
            recovery_ |= recovery_bit(Recovery::ModuleStatements);
            Progress progress;
            uint32_t skipped_indents = 0;
            for (;;) {
                assert_progressing(progress);
                if (at(K::EndOfFile)) break;
                // An unexpected Indent brings a matching Dedent later. It is dropped silently
                // here, or one wrongly indented line would give two errors. For an indented `y =
                // 2` at module level, the Indent is reported, the statement is parsed and the
                // Dedent vanishes.
                if (skipped_indents > 0 && at(K::Dedent)) {
                    --skipped_indents;
                    bump_any();
                    continue;
                }
                if (at_stmt()) {
                    if (chunks.empty() || chunks.back().size() == kChunk) chunks.emplace_back();
                    chunks.back().push_back(parse_statement());
                    ++count;
                    continue;
                }
                if (at(K::Indent)) ++skipped_indents;
                // The message depends on the current token, so it is built before the token is
                // skipped. Skipping exactly one token satisfies assert_progressing() and gives the
                // next token a chance to start a statement.
                add_error(recovery_error(Recovery::ModuleStatements), current_range());
                bump_any();
            }
            recovery_ = saved;
            // A module spans the whole text, including blank lines and comments at both ends,
            // unlike an expression, which spans only its tokens.
            uint32_t end = static_cast<uint32_t>(src_.size());
            bump(K::EndOfFile);
            mod.kind = ModKind::Module;
            mod.module.range = {0, end};
            // The count is checked before the narrowing cast below, which would otherwise cut off
            // the upper bits of a larger count.
            if (count > 0x7FFFFFFFu) fatal_fault("thin node list size overflow");
            ThinNodeList<Stmt> body;
            body.reserve(static_cast<uint32_t>(count));
            for (std::vector<Stmt>& chunk : chunks) {
                for (Stmt& s : chunk) body.push_back(std::move(s));
                // Swapping with an empty vector gives the memory back at once; clear() would keep
                // it allocated.
                std::vector<Stmt>().swap(chunk);
            }
            mod.module.body = std::move(body);
        }
    });

    if (!at(K::EndOfFile)) fatal_fault("Parser should be at the end of the file.");
    // do_bump() recorded EndOfFile like other tokens, but the result does not list it.
    if (!tokens_.empty() && tokens_.back().kind == K::EndOfFile) tokens_.pop_back();
    // A large token list keeps its unused room: its tail was never written and
    // costs nothing, while a fitted copy would hold the tokens twice.
    if (tokens_.capacity() * sizeof(Token) <= 64 * 1024) tokens_.shrink_to_fit();

    Parsed out;
    out.tokens = std::move(tokens_);
    std::vector<LexicalError>& lex = lexer_.errors();
    // Lexical errors can be out of order, since add_lexical() appends them when the parser notices
    // them and not when the text is lexed. The stable sort keeps the recorded order for errors at
    // the same offset.
    std::stable_sort(lex.begin(), lex.end(),
                     [](const LexicalError& a, const LexicalError& b) { return a.range.start < b.range.start; });
    if (lex.empty()) {
        out.errors = std::move(errors_);
    } else {
        out.errors.reserve(errors_.size() + lex.size());
        size_t i = 0, j = 0;
        while (i < errors_.size() && j < lex.size()) {
            if (errors_[i].range.start < lex[j].range.start) {
                out.errors.push_back(std::move(errors_[i++]));
            } else {
                // With equal starts the parser error is dropped, as the lexical one names the
                // cause. Parser errors at 4 and 9 with a lexical error at 4 give the lexical error
                // at 4 and the parser error at 9.
                if (errors_[i].range.start == lex[j].range.start) ++i;
                out.errors.push_back(parse_error_from_lexical(std::move(lex[j++])));
            }
        }
        while (i < errors_.size()) out.errors.push_back(std::move(errors_[i++]));
        while (j < lex.size()) out.errors.push_back(parse_error_from_lexical(std::move(lex[j++])));
    }
    out.unsupported_syntax = std::move(unsupported_);
    out.syntax = std::move(mod);
    return out;
}

// ---- entry points --------------------------------------------------------------------

namespace {

// Finds the first invalid UTF-8 sequence: returns its offset and sets the
// reason, or returns npos when the text is valid.
size_t find_invalid_utf8(std::string_view s, const char*& reason) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t min;
        // min is the smallest code point that needs this length. C0 and C1 are refused as lead
        // bytes because they could only encode values below 0x80, and F5 and above because they
        // would pass 0x10FFFF.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; min = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; min = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; min = 0x10000; }
        else {
            reason = "invalid start byte";
            return i;
        }
        uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < len; ++k) {
            // A sequence cut off by the end of the text is reported at its lead byte, as are the
            // other failures here, so the offset tells where the sequence starts.
            if (i + k >= n) {
                reason = "unexpected end of data";
                return i;
            }
            if ((p[i + k] & 0xC0) != 0x80) {
                reason = "invalid continuation byte";
                return i;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Rejects values with correct byte patterns that are still not legal: overlong forms such
        // as E0 80 80, which gives 0, and surrogates such as ED A0 80, which gives 0xD800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            reason = "invalid continuation byte";
            return i;
        }
        i += len;
    }
    return std::string_view::npos;
}

}  // namespace

Parsed parse_unchecked(std::string_view text, ParseOptions options) {
    // Offsets are stored in 32 bits, so longer texts are refused before a cast can wrap.
    if (text.size() > 0xFFFFFFF0u) fatal_fault("source text too large");
    const char* reason = nullptr;
    size_t bad = find_invalid_utf8(text, reason);
    if (bad == std::string_view::npos) {
        Parser p(text, options);
        return p.run();
    }
    // Parse a copy in which every byte of an invalid sequence is replaced by
    // '?' (offsets stay the same), and report the decoding error first.
    std::string fixed(text);
    for (size_t i = bad; i < fixed.size();) {
        const char* r = nullptr;
        // The scan restarts behind the replaced byte, and off counts from i. For ED A0 80 the lead
        // becomes '?', then A0 and 80 each fail as start bytes and are replaced in later rounds,
        // leaving three question marks.
        size_t off = find_invalid_utf8(std::string_view(fixed).substr(i), r);
        if (off == std::string_view::npos) break;
        fixed[i + off] = '?';
        i += off + 1;
    }
    Parser p(fixed, options);
    Parsed out = p.run();
    LexicalErrorType e;
    e.kind = LexicalErrorKind::Other;
    // The byte is read from the original text, since fixed now holds a question mark at that
    // position. bad and reason come from the first scan and describe the first failure only.
    e.text = fmt::format("(unicode error) 'utf-8' codec can't decode byte 0x{:02x} in position {}: {}",
                         static_cast<unsigned char>(text[bad]), bad, reason);
    // Placed in front of the others whatever their offsets, so parse_source(), which returns the
    // first error, reports the decoding failure.
    out.errors.insert(out.errors.begin(),
                      parse_error_from_lexical({std::move(e), {uint32_t(bad), uint32_t(bad + 1)}}));
    return out;
}

// Gives either a complete parse or one error, never a partial tree. Syntax unsupported by the
// target version does not count as an error here and stays listed in the parsed result.
ParseResult parse_source(std::string_view text, ParseOptions options) {
    ParseResult r;
    r.parsed = parse_unchecked(text, options);
    if (!r.parsed.errors.empty()) {
        // The first error has to be moved out before the parsed result is replaced, because it
        // lives inside it.
        r.error = std::move(r.parsed.errors.front());
        r.parsed = Parsed{};
    }
    return r;
}

ParseResult parse_expression_source(std::string_view text) {
    // The target is set to 3.10, so syntax added in a later minor version is listed as
    // unsupported, not refused.
    ParseResult r = parse_source(text, ParseOptions{Mode::Expression, 3, 10});
    // The kind is checked only on success; after an error the parsed result is an empty default
    // whose kind says nothing.
    if (r.ok() && r.parsed.syntax.kind != ModKind::Expression) fatal_fault("expression parse gave a module");
    return r;
}

}  // namespace dz::parser
