// What the code generator reads from the symbol tables while it compiles:
// the stack of tables of the scopes being compiled, the skip walks that keep
// the tables in step with code it leaves out, the cell and free variable
// selections, and two small scans.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compiler/symtable/symtable.h"

namespace dz {

// The tables of the scopes being compiled, innermost last. The first entry is
// the root of the build; every further entry is a child (or annotation table)
// of the entry below it, entered with its cursors set back to 0, so each
// scope starts from the beginning of its own children. The code generator
// keeps one of these in its state, with the range it is compiling (error
// locations) and the source text.
struct SymbolTableStack {
    std::unique_ptr<SymbolTable> root;
    std::vector<SymbolTable*> tables;
    ast::TextRange current_range;
    std::string_view source;

    // Starts a stack over a finished build.
    void start(std::unique_ptr<SymbolTable> built);
    bool empty() const { return tables.empty(); }
};

// Errors of this layer are syntax errors of the code generator, located at
// the current range; `symbol_table_error_to_codegen_error` words them.
SymbolTable& current_symbol_table(SymbolTableStack& stack);
// Enters the next child of the innermost table (skipping function annotation
// scopes, which are entered through enter_annotation_symbol_table).
SymbolTable* enter_next_symbol_table(SymbolTableStack& stack, std::optional<SymbolTableError>& error);
SymbolTable& leave_symbol_table(SymbolTableStack& stack);
bool next_annotation_scope_used(SymbolTableStack& stack);
bool enter_annotation_symbol_table(SymbolTableStack& stack);
void discard_symbol_table(SymbolTableStack& stack);

struct SkipState {
    SymbolTableStack& stack;
    std::optional<SymbolTableError> error;
};
// Moves the cursors past every scope of a statement (or expression) that the
// code generator does not compile.
void skip_stmt_scopes(SkipState& state, const ast::Stmt& stmt);
void skip_expr_scopes(SkipState& state, const ast::Expr& expr);
bool advance_inlined_comprehension(SkipState& state);
void enter_and_leave_next_child(SkipState& state);

// True when the expression holds an `await` or an asynchronous list, set or
// dict comprehension (an asynchronous generator expression alone does not
// count).
bool expr_contains_await(const ast::Expr& expr);

// ---- selections ------------------------------------------------------------------

struct SymbolCursor {
    const SymbolTable* table;
    size_t pos = 0;
};

struct FreeVariableContext {
    ScopeKind compiled_kind;
    uint32_t open_scopes;  // scopes begun and not finished, the module included
    const std::vector<ast::Name>* annotation_free = nullptr;  // Free names of the annotation block
};

// The names whose scope is Free in the table's annotation block.
std::vector<ast::Name> annotation_free_names(const SymbolTable& table);

// Cell variables: scope Cell, or DEF_COMP_CELL whatever the scope.
std::optional<ast::Name> next_cell_variable(SymbolCursor& cursor);
std::optional<ast::Name> next_free_variable(SymbolCursor& cursor, const FreeVariableContext& ctx);

// Defaults of the positional parameters (positional-only, then ordinary).
struct ParameterDefaultCursor {
    const ast::Parameters* params;  // may be null: a lambda without parameters
    uint32_t posonly = 0;
    uint32_t args = 0;
};
const ast::Expr* next_parameter_default(ParameterDefaultCursor& cursor);

// Docstring measures: only U+0020 counts as a space.
bool line_has_non_space(std::string_view line);
uint32_t leading_space_count(std::string_view line);

}  // namespace dz
