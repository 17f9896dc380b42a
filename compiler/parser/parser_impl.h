// Internal: the parser record, its primitives and the grammar operations.
// Only the parser's own .cpp files include this header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/parser/ast.h"
#include "compiler/parser/errors.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/token.h"
#include "runtime/support/wtf8.h"

namespace dz::parser {

using namespace dz::ast;

// Expression flags handed down through the expression operations.
enum ExprFlags : uint8_t {
    // One bit per flag, so a caller can combine several in the single uint8_t that the expression
    // operations hand down; the pattern code passes 0, meaning none of them.
    kNoIn = 1,
    kStarredAllowed = 2,
    kStarredBitwiseOr = 4,
    kYieldAllowed = 8,
    kForEndsElement = 16,
};

// Keeps the fact of enclosing parentheses beside the node, because range() reports the range of
// the inner expression and tells nothing about them.
struct ParsedExpr {
    Expr expr;
    bool is_parenthesized = false;
    TextRange range() const { return expr.range(); }
    // A tuple or generator written with its own parentheses counts as
    // parenthesized too (its range includes them).
    bool is_unparenthesized(ExprKind k) const {
        // The kind is compared before the tuple or generator member is read, so the lines below
        // look at the member that matches the kind. False therefore has two meanings: another
        // kind, or the right kind in parentheses. Asked for Tuple, `a, b` gives true and `(a, b)`
        // gives false.
        if (is_parenthesized || expr.kind != k) return false;
        if (k == ExprKind::Tuple) return !expr.tuple.parenthesized;
        if (k == ExprKind::Generator) return !expr.generator.parenthesized;
        return true;
    }
};

// Lists being parsed, one bit each in the recovery-context set.
enum class Recovery : uint8_t {
    // The set of open lists is kept in the uint32_t recovery_, one bit per enumerator. There are
    // 32 enumerators before Count, so the word is full: one more kind needs a wider type for
    // recovery_, for Checkpoint::recovery and for the result of recovery_bit.
    ModuleStatements, BlockStatements, Elif, Except, AssignmentTargets, TypeParams,
    ImportFromAsNamesParenthesized, ImportFromAsNamesUnparenthesized, ImportNames, Slices,
    ListElements, SetElements, DictElements, TupleElementsParenthesized,
    TupleElementsUnparenthesized, SequenceMatchPattern, SequenceMatchPatternList,
    SequenceMatchPatternTuple, MatchPatternMapping, MatchPatternClassArguments, Arguments, Delete,
    Identifiers, FunctionParameters, LambdaParameters, WithItemsParenthesized,
    WithItemsParenthesizedExpression, WithItemsUnparenthesized, FStringElements,
    TStringElements, FStringElementsInFormatSpec, TStringElementsInFormatSpec,
    Count
};

// The mask for one kind. The list loops OR it into recovery_ on entry and put the saved word back
// on exit.
uint32_t recovery_bit(Recovery k);

// Binding powers of precedence climbing.
enum : uint8_t {
    // A higher number binds tighter. In `a + b * c` the multiplicative 15 beats the additive 14,
    // so `b * c` becomes the right operand of the sum. parse_or_level enters at kBpLowest, below
    // the operator levels listed here.
    kBpLowest = 0, kBpOr = 6, kBpAnd = 7, kBpNot = 8, kBpCompare = 9, kBpBitOr = 10,
    kBpBitXor = 11, kBpBitAnd = 12, kBpShift = 13, kBpAdditive = 14, kBpMultiplicative = 15,
    kBpUnary = 16, kBpPow = 17, kBpAwait = 18
};

// Tells which of the four members of StringValue holds the literal. They are separate members and
// not a union, so reading the wrong one compiles and yields a default-constructed value; test the
// kind first.
enum class StringKindValue : uint8_t { Str, Bytes, FString, TString };
struct StringValue {
    StringKindValue kind;
    StringLiteral str;    // Str
    BytesLiteral bytes;   // Bytes
    FString fstring;      // FString
    TString tstring;      // TString
    TextRange range() const {
        // TString leaves the switch instead of returning inside it, so that the function ends in a
        // return statement whichever kind is set.
        switch (kind) {
            case StringKindValue::Str: return str.range;
            case StringKindValue::Bytes: return bytes.range;
            case StringKindValue::FString: return fstring.range;
            case StringKindValue::TString: break;
        }
        return tstring.range;
    }
};

// Result of one escape sequence.
struct EscapeResult {
    // The kind decides which fields mean something: cp for Char and Kept, error for Error. It has
    // no default value, so code that builds a result must set it.
    enum Kind { Char, Kept, Continuation, Error } kind;
    uint32_t cp = 0;  // Char; the character after the backslash for Kept
    LexicalErrorKind error{};
    TextRange range;
};

// Decodes escape sequences of one literal body. `offset` is the absolute
// source offset of body[0].
struct EscapeCursor {
    // A view of the literal's text, which must outlive the cursor. A position here becomes a
    // source position by adding offset: with offset 10, cursor 3 stands for source byte 13.
    std::string_view body;
    uint32_t cursor = 0;
    uint32_t offset = 0;
    bool bytes = false;
    bool keep_surrogates = false;  // compiler side: keep \ud800 as a surrogate
};
EscapeResult parse_escaped_char(EscapeCursor& c);
// Appends cp as UTF-8 (or WTF-8 for a surrogate).

class Parser {
public:
    // The parser keeps a view of the text and does not copy it, so the caller's buffer must stay
    // alive and unchanged while the parser is in use.
    Parser(std::string_view text, ParseOptions options);
    Parsed run();

    // ---- token source and primitives ------------------------------------------
    TokenKind current() const { return lexer_.current_kind(); }
    // Ranges are half-open byte offsets into src_. A token at 4 to 7 has three bytes, which is why
    // current_text and slice pass end minus start as the length.
    TextRange current_range() const { return lexer_.current_range(); }
    uint16_t current_flags() const { return lexer_.current_flags(); }
    std::string_view current_text() const {
        TextRange r = current_range();
        return src_.substr(r.start, r.end - r.start);
    }
    bool at(TokenKind k) const { return current() == k; }
    // Looks one token past the current one without consuming either. The pattern code needs it to
    // tell `a.b` from a bare name, and `-1` from a sign with no number after it, before it commits
    // to a branch.
    TokenKind peek();
    std::pair<TokenKind, TokenKind> peek2();
    void advance();  // token source bump without checks
    void do_bump();
    // For a token whose kind the caller has already tested, as the pattern code does before each
    // call. Where the token may be absent, use eat or expect.
    void bump(TokenKind k);
    void bump_any();
    // The result says whether the token was there and has been consumed, so optional syntax can be
    // written as a condition, for example `if (eat(K::If))`.
    bool eat(TokenKind k);
    bool expect(TokenKind k);
    void add_error(ParseErrorType e, TextRange r);
    void add_error_kind(ParseErrorKind k, TextRange r) { add_error(ParseErrorType::simple(k), r); }
    void add_other(std::string msg, TextRange r) { add_error(ParseErrorType::other(std::move(msg)), r); }
    void add_unsupported(UnsupportedSyntaxKind k, TextRange r, uint8_t sub = 0, std::string detail = {});
    void add_lexical(LexicalErrorType e, TextRange r);
    uint32_t prev_end() const { return prev_token_end_; }
    uint32_t start() const { return current_range().start; }
    // Range from s to the end of the last consumed token. If nothing was consumed since s, that
    // end can lie before s, and the result is then empty at s instead of reversed: with a previous
    // end of 8, s = 4 gives 4 to 8 and s = 10 gives 10 to 10.
    TextRange range_from(uint32_t s) const { return text_range_new(s, s <= prev_token_end_ ? prev_token_end_ : s); }
    std::string_view slice(TextRange r) const { return src_.substr(r.start, r.end - r.start); }

    // Declared fresh in front of a loop and passed to assert_progressing at the top of each turn.
    // The rule for such loops is that a turn consumes a token or leaves the loop; otherwise it
    // would repeat forever on the same token.
    struct Progress {
        bool set = false;
        uint32_t id = 0;
    };
    void assert_progressing(Progress& p);

    // The three output vectors are recorded by length, not copied, which works as long as entries
    // are just appended between checkpoint and rewind. The nesting depth is not recorded, so
    // rewind belongs at the depth where the checkpoint was taken.
    struct Checkpoint {
        Lexer::Checkpoint lexer;
        size_t tokens_len, errors_len, unsupported_len;
        uint32_t token_id, prev_end, recovery;
    };
    Checkpoint checkpoint() const;
    // Takes an rvalue, so the caller has to give the checkpoint up with std::move; take a new one
    // for a second attempt.
    void rewind(Checkpoint&& c);
    void re_lex_logical_line();

    // Recovery contexts and list loops.
    bool is_enclosing_list_element();
    bool context_accepts(Recovery k);
    // This query and the three after it supply the grammar that differs between lists, while
    // parse_list and parse_comma_list hold the shared control flow. A new Recovery kind needs an
    // answer in those its loop asks.
    bool is_list_terminator(Recovery k);
    bool is_list_element(Recovery k);
    ParseErrorType recovery_error(Recovery k);
    bool allows_trailing_comma(Recovery k);
    template <class F>
    void parse_list(Recovery k, F&& element);
    template <class F>
    bool parse_comma_list(Recovery k, F&& element);

    template <class F>
    void ensure_stack(F&& f);

    // Token sets.
    bool at_expr() const;
    bool at_simple_stmt() const;
    bool at_stmt() const;
    bool at_compound_stmt() const;
    // A soft keyword has a token kind of its own but may also serve as an ordinary name, such as a
    // variable called `match`, so testing for Name alone would miss it.
    bool at_name_or_soft_keyword() const { return at(TokenKind::Name) || is_soft_keyword(current()); }
    bool at_pattern_start() const;
    bool at_mapping_pattern_start() const;
    bool at_expr_end() const;
    static bool is_expr_start(TokenKind k);

    // ---- identifiers and literals -----------------------------------------------
    Name make_name(std::string_view text);
    // The returned id can be empty, and callers have to allow for that: parse_class_pattern turns
    // an empty id into a name with the Invalid context.
    Identifier parse_identifier(uint8_t ctx_flags = 0);
    Name identifier_from_name_token();
    Int parse_int_literal();
    double parse_float_literal();
    double parse_complex_literal();
    Expr parse_number_expr();

    // ---- expressions ----------------------------------------------------------
    ParsedExpr parse_expr_list(uint8_t flags);
    ParsedExpr parse_named_or_higher(uint8_t flags);
    ParsedExpr parse_ternary_or_higher(uint8_t flags);
    ParsedExpr parse_or_level(uint8_t flags) { return parse_binary(kBpLowest, flags); }
    ParsedExpr parse_binary(uint8_t min_bp, uint8_t flags);
    ParsedExpr parse_binary_inner(uint8_t min_bp, uint8_t flags);
    ParsedExpr parse_lhs(uint8_t min_bp, uint8_t flags);
    ParsedExpr parse_atom(uint8_t flags);
    ParsedExpr parse_postfix(ParsedExpr lhs, uint32_t start, uint8_t flags);
    ParsedExpr parse_star_operand();
    Expr parse_lambda();
    Expr parse_unary_expression(UnaryOperator op, uint8_t flags);
    Expr parse_name_expression(uint8_t flags);
    Expr parse_attribute_expression(Expr value, uint32_t start, uint8_t flags);
    Expr parse_subscript(Expr value, uint32_t start);
    Expr parse_slice();
    ParsedExpr parse_parenthesized(uint8_t flags);
    ParsedExpr parse_list_display();
    ParsedExpr parse_brace_display();
    std::vector<Comprehension> parse_comprehension_clauses();
    Expr parse_generator(Expr elt, uint32_t start, bool closes_parens);
    Arguments parse_arguments(bool for_class);
    Parameters parse_parameters(bool function);
    Parameter parse_parameter(uint32_t start, bool annotations, bool star_annotation);
    Expr placeholder_name(TextRange r);
    // Stands in for an expression that is not there. The range is empty at the end of the last
    // consumed token, for example 12 to 12, so the node claims no source text.
    Expr placeholder_at_prev_end() { return placeholder_name({prev_token_end_, prev_token_end_}); }
    Expr parse_ipython_escape_expr();

    // targets
    static void set_expr_ctx(Expr& e, ExprContext ctx);
    static void set_expr_ctx_inner(Expr& e, ExprContext ctx);
    void check_assignment_target(const Expr& e);
    void check_assignment_target_inner(const Expr& e);
    void check_delete_target(const Expr& e);
    void check_delete_target_inner(const Expr& e);

    // strings
    Expr parse_strings();
    StringValue parse_string_token();
    StringLiteral decode_string(TextRange tok, uint16_t flags, bool& ok);
    BytesLiteral decode_bytes(TextRange tok, uint16_t flags, bool& ok);
    void parse_interpolated_string(bool tstring, std::vector<InterpolatedStringElement>& elements,
                                   TextRange& range, uint16_t& flags);
    std::vector<InterpolatedStringElement> parse_interpolated_elements(uint16_t flags, bool in_spec, bool tstring);
    InterpolatedElement parse_interpolation(uint16_t flags, bool tstring);
    void check_pre_312_field(const InterpolatedElement& el, uint16_t flags);
    bool decode_literal_element(std::string_view text, uint32_t offset, uint16_t flags, std::string& out);
    void relex_unclosed_string_as_end();
    void check_string_mix(const std::vector<StringValue>& values, TextRange range);

    // ---- statements -------------------------------------------------------------
    Stmt parse_statement();
    Stmt parse_simple_statement();
    void finish_simple_statement();
    ThinNodeList<Stmt> parse_block(BlockClause clause);
    ThinNodeList<Stmt> parse_block_statements();
    Stmt parse_if();
    Stmt parse_while();
    Stmt parse_for(uint32_t start, bool is_async);
    Stmt parse_try();
    Stmt parse_with(uint32_t start, bool is_async);
    WithItem parse_with_item(bool parenthesized_mode);
    Stmt parse_function_def(ThinNodeList<Decorator> decorators, uint32_t start, bool is_async);
    Stmt parse_class_def(ThinNodeList<Decorator> decorators, uint32_t start);
    Stmt parse_decorated();
    void check_relaxed_decorator(const Expr& e);
    Box<TypeParams> parse_type_params();
    Stmt parse_match_or_simple();
    Stmt parse_match(uint32_t start, bool record);
    Expr parse_match_subject();
    Stmt parse_import(uint32_t start, bool lazy);
    Stmt parse_from_import(uint32_t start, bool lazy);
    Identifier parse_dotted_name();
    Alias parse_alias(bool allow_star, bool dotted);
    std::vector<Identifier> parse_identifier_list();
    Stmt parse_expression_statement();
    Stmt parse_type_alias();
    Stmt parse_ipython_statement();
    Stmt parse_help_end(ParsedExpr value, uint32_t start);
    bool help_end_text(const Expr& e, std::string& out);

    // ---- patterns ---------------------------------------------------------------
    std::vector<MatchCase> parse_match_cases();
    Pattern parse_pattern(bool star_allowed);
    Pattern parse_closed_pattern(bool star_allowed);
    Pattern parse_closed_pattern_inner(bool star_allowed);
    Pattern parse_sequence_pattern_rest(Pattern first, uint32_t start, int form);
    Pattern parse_mapping_pattern();
    Pattern parse_class_pattern(Pattern cls, uint32_t start);
    Pattern parse_complex_literal_pattern(Pattern left, uint32_t start);
    Expr pattern_to_expr(Pattern p);

    // ---- state ---------------------------------------------------------------------
    std::string_view src_;
    ParseOptions options_;
    Lexer lexer_;
    std::vector<Token> tokens_;
    std::vector<ParseError> errors_;
    std::vector<UnsupportedSyntax> unsupported_;
    // The keys are views, not copies, so the bytes behind them must stay valid as long as the map
    // does.
    std::unordered_map<std::string_view, Name> names_;
    std::string scratch_;
    uint32_t token_id_ = 0;
    // range_from and placeholder_at_prev_end build on this, so a node ends where its last token
    // ends and not where the next one starts.
    uint32_t prev_token_end_ = 0;
    // Bits of the lists open at this moment, innermost and enclosing alike.
    uint32_t recovery_ = 0;
    // Raised before a nested construct is parsed and lowered after it. An exit that skipped the
    // decrement would make later text look deeper than it is.
    uint32_t nesting_depth_ = 0;
    bool too_deep_reported_ = false;

    // Nesting beyond this depth is refused: the parse records one error and
    // skips the rest of the text, which bounds the stack a parse can use.
    static constexpr uint32_t kMaxNestingDepth = 3000;
    // The comparison is strict and callers raise the depth first, so depth 3000 is still parsed
    // and 3001 is refused.
    bool too_deep() const { return nesting_depth_ > kMaxNestingDepth; }
    // The caller still has to return a node afterwards; parse_closed_pattern returns an
    // empty-range wildcard.
    void abandon_too_deep();
};

// ---- templates ------------------------------------------------------------------

template <class F>
void Parser::ensure_stack(F&& f) {
    // Returns nothing, so f must store its result in a variable it captures by reference, as
    // parse_closed_pattern does.
    maybe_grow_stack(kStackRedZone, kStackSegment, f);
}

template <class F>
void Parser::parse_list(Recovery k, F&& element) {
    // The bit is added to the outer ones, not put in their place, so that an inner list can still
    // see which enclosing lists could use a token. The saved word is restored at the end.
    uint32_t saved = recovery_;
    recovery_ |= recovery_bit(k);
    Progress progress;
    for (;;) {
        assert_progressing(progress);
        if (is_list_terminator(k)) break;
        if (is_list_element(k)) {
            element();
            continue;
        }
        // Tested before the error branch: a token that an enclosing list can use ends this list
        // and is left for that one, instead of being reported and skipped here.
        if (is_enclosing_list_element()) {
            re_lex_logical_line();
            break;
        }
        add_error(recovery_error(k), current_range());
        // Skipping one token guarantees progress and gives the next token a fresh chance to start
        // an element or end the list.
        bump_any();
    }
    recovery_ = saved;
}

// Returns whether the list ended in a comma. For `a, b,` before a closing bracket, the last comma
// sets trailing and the terminator ends the loop, giving true; for `a, b` the failed eat clears
// it, giving false. A terminator right at the start gives an empty list without an error.
template <class F>
bool Parser::parse_comma_list(Recovery k, F&& element) {
    uint32_t saved = recovery_;
    recovery_ |= recovery_bit(k);
    bool first = true;
    std::optional<TextRange> trailing;
    Progress progress;
    for (;;) {
        assert_progressing(progress);
        if (is_list_element(k)) {
            element();
            first = false;
            // Read before eat, which moves on to the next token and would lose the position of the
            // comma.
            TextRange r = current_range();
            if (eat(TokenKind::Comma)) {
                trailing = r;
                continue;
            }
            trailing.reset();
            if (is_list_terminator(k)) break;
            if (is_list_element(k)) {
                // Two elements with nothing between them, as in `a b`. The missing comma is
                // reported, but nothing is skipped, so `b` is parsed as the next element.
                expect(TokenKind::Comma);
                continue;
            }
        }
        if (is_list_terminator(k)) break;
        if (is_enclosing_list_element()) {
            re_lex_logical_line();
            break;
        }
        // Before the first element, or at a stray comma, the error of the context fits best. In
        // `a,,b` the second comma is reported, remembered as a possible trailing comma and
        // skipped; parsing `b` then clears it.
        if (first || at(TokenKind::Comma)) {
            add_error(recovery_error(k), current_range());
            trailing = at(TokenKind::Comma) ? std::optional<TextRange>(current_range()) : std::nullopt;
        } else {
            // After an element, another unexpected token is reported as a missing comma. Since it
            // is skipped, an earlier comma is no longer the last thing in the list.
            expect(TokenKind::Comma);
            trailing.reset();
        }
        bump_any();
    }
    // Checked after the loop, because whether a comma is trailing is known just when no element
    // follows it.
    if (trailing && !allows_trailing_comma(k)) add_other("Trailing comma not allowed", *trailing);
    recovery_ = saved;
    return trailing.has_value();
}

}  // namespace dz::parser
