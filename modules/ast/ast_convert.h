// Conversions between the parser's syntax tree and trees of `_ast` node
// objects, and the compile roads that use them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/driver/compile.h"
#include "compiler/parser/ast.h"
#include "compiler/parser/source.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// The internal tree as node objects; the tree is consumed. `interactive`
// makes a Module-kind tree an `Interactive` node.
ObjResult mod_to_pyobject(VirtualMachine& vm, ast::Mod tree, parser::SharedSource* source, bool interactive);

// A function-type tree ("(argtypes) -> returns") as a `FunctionType` node;
// the expressions are consumed.
ObjResult function_type_to_pyobject(VirtualMachine& vm, std::vector<ast::Expr> argtypes, ast::Expr returns,
                                    parser::SharedSource* source);

// A program-built node tree as an internal module for `mode` (the node's
// class must match: Module for exec, Expression for eval, Interactive for
// single). Errors are the conversion's TypeError / ValueError.
CallResult<ast::Mod> pyobject_to_mod(VirtualMachine& vm, ObjectHeader* node, CompileMode mode);

// The same with the blank source text whose lines and columns cover every
// position of the tree (what the code generator needs for locations).
struct ConvertedTree {
    ast::Mod tree;
    std::string blank;
};
CallResult<ConvertedTree> pyobject_to_mod_with_source(VirtualMachine& vm, ObjectHeader* node, CompileMode mode);

// The checks of a converted tree (contexts, empty bodies, pattern shapes).
VoidResult validate_mod(VirtualMachine& vm, const ast::Mod& tree);

// The checks of a converted function type: every argument type and the
// return type as expressions that are read.
VoidResult validate_function_type(VirtualMachine& vm, const std::vector<ast::Expr>& argtypes,
                                  const ast::Expr& returns);

// Whether `obj` is an instance of `_ast.AST`.
CallResult<bool> is_ast_node(VirtualMachine& vm, ObjectHeader* obj);

// compile(source, ..., flags=PyCF_ONLY_AST): parse `text` and convert.
// `feature_minor` is the minor version of Python 3 the syntax is checked
// against; `optimize` > 0 or the optimised-tree flag folds constants first.
ObjResult parse_source_to_ast_objects(VirtualMachine& vm, std::string_view text, CompileMode mode,
                                      std::string_view filename, const CompileOptions& options,
                                      uint8_t feature_minor, bool type_comments);

// compile(node, ...): convert the node tree back, validate and compile it.
// With `optimized_tree` the result is the tree again after the optimiser.
ObjResult compile_ast_object(VirtualMachine& vm, ObjectHeader* node, CompileMode mode, std::string_view filename,
                             const CompileOptions& options, bool only_ast);

}  // namespace dz
