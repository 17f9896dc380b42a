// The _ast module: the class AST and the syntax-tree node classes.
#pragma once

#include <cstdint>
#include <span>

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kAstModuleDef;

// One node class as data. A concrete class's fields and their types are read
// from its signature ("If(expr test, stmt* body, stmt* orelse)"); an abstract
// class (null signature) gets "name = Alt | Alt ..." from the concrete rows
// below it. Rows stand in the order the classes are built: a base comes
// before the classes over it.
struct AstNodeRow {
    const char* name;
    const char* base;
    const char* signature;  // null: an abstract class
    uint8_t flags;          // kAstLocation | kAstEndPreset
};
inline constexpr uint8_t kAstLocation = 1;   // _attributes: the four location names
inline constexpr uint8_t kAstEndPreset = 2;  // end_lineno / end_col_offset default to None on the class

std::span<const AstNodeRow> ast_node_rows();

// Compiler flag values published by _ast.
inline constexpr int32_t kPyCfSourceIsUtf8 = 0x100;
inline constexpr int32_t kPyCfDontImplyDedent = 0x200;
inline constexpr int32_t kPyCfOnlyAst = 0x400;
inline constexpr int32_t kPyCfIgnoreCookie = 0x800;
inline constexpr int32_t kPyCfTypeComments = 0x1000;
inline constexpr int32_t kPyCfAllowTopLevelAwait = 0x2000;
inline constexpr int32_t kPyCfAllowIncompleteInput = 0x4000;
inline constexpr int32_t kPyCfOptimizedAst = 0x8000 | kPyCfOnlyAst;

}  // namespace dz
