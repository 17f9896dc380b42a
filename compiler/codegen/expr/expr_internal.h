// Routines shared by the expression generator's sources.
#pragma once
#include "compiler/codegen/codegen.h"

namespace dz::codegen {

// Displays, calls and f-strings keep at most this many values on the stack
// and build larger ones one item at a time.
inline constexpr size_t kStackUseGuideline = 30;

// The indexes of literal_type (names in literal_type_name).
enum LiteralType : uint8_t {
    LtTuple, LtList, LtDict, LtSet, LtFrozenset, LtGenerator, LtFunction, LtTemplate, LtStr, LtBytes,
    LtInt, LtFloat, LtComplex, LtBool, LtNone, LtEllipsis, LtSlice, LtUnknown = 255,
};

// A comparison chain of `n` links after its left operand: each link but the
// last compares the kept operand with the next one and jumps to `cleanup`
// when false (with `keep_value`, the failing result stays on the stack for
// the value form); then the last comparison.
CompileStatus compile_compare_links(Compiler& c, const ast::ExprCompare& cmp, size_t n, BlockId cleanup,
                                    bool keep_value);

}  // namespace dz::codegen
