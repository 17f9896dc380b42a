// Compile failures and their conversion into the exception a caller raises.
//
// A failed compile yields one of three records: a located syntax error from
// the parser side, an error of the code generator, or a SyntaxWarning that a
// warnings filter turned into an exception. The conversions below choose the
// class (SyntaxError, IndentationError, TabError, _IncompleteInputError, or
// RecursionError) and set the attributes programs read: lineno, offset,
// end_lineno, end_offset (one-based lines, one-based columns in characters),
// text, filename and _metadata. They never fail.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "compiler/parser/errors.h"
#include "runtime/object/object.h"

namespace dz {

struct VirtualMachine;

// One-based line and one-based column in characters; line 0 means absent.
struct SourcePosition {
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const SourcePosition&) const = default;
};

// An error of the parser side: core parser, diagnostics layer, validation
// walk, blank-source and single-statement checks.
struct LocatedSyntaxError {
    std::string filename;
    parser::ParseErrorType error;
    SourcePosition start;
    SourcePosition end;
    ast::TextRange range;  // byte offsets into the compiled text
    // Mark A: a bracket or a replacement field is still open at the end of
    // the input. Mark B: a string literal is still open there.
    bool open_bracket = false;
    bool open_literal = false;
};

#define DZ_CODEGEN_ERROR_KINDS(X)                                                              \
    X(Assign) X(Delete) X(SyntaxError) X(MultipleStarArgs)                                     \
    X(MultipleStarredExpressionsInSequencePattern) X(MultipleStarredNamesInSequencePattern)    \
    X(InvalidStarExpr) X(InvalidBreak) X(InvalidContinue) X(InvalidReturn) X(InvalidYield)      \
    X(InvalidYieldFrom) X(InvalidAwait) X(InvalidAsyncFor) X(InvalidAsyncWith)                  \
    X(InvalidAsyncComprehension) X(AsyncYieldFrom) X(AsyncReturnValue)                          \
    X(InvalidFuturePlacement) X(InvalidFutureFeature) X(InvalidFutureBraces) X(RecursionError) \
    X(TooManyStarUnpack) X(TooManyExpressionsInStarUnpackingSequencePattern)                  \
    X(EmptyWithItems) X(EmptyWithBody) X(ForbiddenName) X(DuplicateStore)                      \
    X(UnreachableWildcardPattern) X(UnreachableNameCapturePattern) X(RepeatedAttributePattern) \
    X(ConflictingNameBindPattern) X(BreakContinueReturnInExceptStar)

enum class CodegenErrorKind : uint8_t {
#define DZ_X(K) K,
    DZ_CODEGEN_ERROR_KINDS(DZ_X)
#undef DZ_X
};
const char* codegen_error_kind_name(CodegenErrorKind k);

// An error of the code generator. `text` is the kind's payload: the construct
// of Assign and Delete, the message of SyntaxError, the name or feature of
// InvalidFutureFeature, DuplicateStore, UnreachableNameCapturePattern and
// RepeatedAttributePattern; empty for the other kinds.
struct CodegenError {
    CodegenErrorKind kind = CodegenErrorKind::SyntaxError;
    std::string text;
    std::string source_path;
    SourcePosition location;      // line 0: no location
    SourcePosition end_location;  // line 0: no end location
};

// A compile-time SyntaxWarning that the warnings filter raised. Any other
// exception in this record (a MemoryError for a text too long to compile)
// is raised as it is.
struct WarningRaisedError {
    std::string filename;
    std::optional<std::string> message;  // escape-sequence warnings only
    uint32_t end_column = 0;             // meaningful with a message
    OwnedRef exception;                  // what the warnings machinery raised
    uint32_t line = 0;
    uint32_t column = 0;
};

using CompileFailure = std::variant<LocatedSyntaxError, CodegenError, WarningRaisedError>;

// The message of a failure before class-specific wording: the fixed text of a
// code generator kind, or the located error's own message.
std::string codegen_error_message(const CodegenError& e);
std::string codegen_error_message(const LocatedSyntaxError& e);

// The exception to raise for a failure. `source` is the compiled text when
// the caller has it; `allow_incomplete` is compile flag 0x4000.
OwnedRef compile_failure_to_exception(VirtualMachine& vm, CompileFailure failure,
                                      std::optional<std::string_view> source, bool allow_incomplete);
// The same with incomplete input not allowed.
OwnedRef compile_failure_to_exception_plain(VirtualMachine& vm, CompileFailure failure,
                                            std::string_view source);
OwnedRef syntax_error_from_failure(VirtualMachine& vm, const LocatedSyntaxError& e,
                                   std::optional<std::string_view> source, bool allow_incomplete);
OwnedRef syntax_error_from_failure(VirtualMachine& vm, const CodegenError& e,
                                   std::optional<std::string_view> source, bool allow_incomplete);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace dz
