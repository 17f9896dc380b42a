// The compile driver: the one road from Python source text to a code object.
//
// compile_source runs the compile-time warning passes, normalises CR LF to
// LF, makes the shared source record, drives the parser and the checks
// around it, and hands the tree to the code generator. It never raises: it
// returns the code object or a CompileFailure, which the caller turns into
// the exception to raise with compile_failure_to_exception.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/driver/compile_failure.h"
#include "compiler/parser/ast.h"
#include "compiler/parser/source.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

enum class CompileMode : uint8_t { Exec = 0, Eval = 1, Single = 2, FuncType = 3 };

// compile() flag bits as Python publishes them.
inline constexpr int32_t kCompileFutureMask = 0x1FE0000;
inline constexpr int32_t kFutureBarryAsBdfl = 0x400000;
inline constexpr int32_t kFutureAnnotations = 0x1000000;
inline constexpr int32_t kCompileDontImplyDedent = 0x200;
inline constexpr int32_t kCompileAllowTopLevelAwait = 0x2000;
inline constexpr int32_t kCompileAllowIncompleteInput = 0x4000;

struct CompileOptions {
    uint32_t digit_limit = 4300;   // integer string-conversion digit limit; 0: none
    int32_t flags = 0;             // future-feature bits within kCompileFutureMask
    uint32_t recursion_limit = 1000;
    uint8_t optimize = 0;          // 0, 1 or 2
    uint8_t settings_flag = 0;     // handed to the code generator unchanged
    uint8_t top_level_await = 0;
    uint8_t dont_imply_dedent = 0; // "single" mode: run the incomplete-input check
    uint8_t feature_minor = 14;    // syntax of Python 3.N only (the syntax-tree road)
    // When set, the checked tree goes here instead of the code generator; the
    // object it gives is the result (in `code`), its exception the failure.
    ObjResult (*tree_consumer)(VirtualMachine& vm, ast::Mod tree, parser::SharedSource* source, void* ctx) = nullptr;
    void* consumer_ctx = nullptr;
    // When set, receives the start offsets of the comment tokens of the parse.
    std::vector<uint32_t>* comment_starts = nullptr;
};

// How the caller got the source. Bytes may start with a UTF-8 byte-order
// mark, which is dropped; in text (a str) a leading U+FEFF is an invalid
// character, as in Python.
enum class SourceForm : uint8_t { Bytes, Text };

struct CompileResult {
    OwnedRef code;                          // the code object, when compiled
    std::optional<CompileFailure> failure;  // otherwise the failure
    bool ok() const { return !failure.has_value(); }
};

CompileResult compile_source(VirtualMachine& vm, std::string_view source, CompileMode mode,
                             std::string_view filename, const CompileOptions& options,
                             SourceForm form = SourceForm::Bytes);

// For callers without compile flags of their own (the stdin runner, the
// interactive one-line compile, _interpreters, _testinternalcapi): options
// from the interpreter's settings, flags 0.
CompileResult compile_source_with_defaults(VirtualMachine& vm, std::string_view source, CompileMode mode,
                                           std::string_view filename, SourceForm form = SourceForm::Bytes);

}  // namespace dz
