// Symbol tables: for every scope of a compiled text, the names it has and how
// each is reached (local, global, free, cell).
//
// The builder walks the syntax tree once and records every name of every
// scope with flag bits; the analysis then decides each name's scope. The
// result is one tree of SymbolTable records rooted at the module (or the one
// expression of an "eval" text). The flag bits and scope numbers are the
// ones `_symtable` publishes.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/parser/ast.h"

namespace dz {



enum class ScopeKind : uint8_t {
    Module,
    Class,
    Function,
    AsyncFunction,
    Lambda,
    Comprehension,
    TypeParams,
    Annotation,
    TypeAlias,
    TypeVariable,
};
const char* scope_kind_name(ScopeKind k);

enum class SymbolScope : uint8_t { Unknown, Local, GlobalExplicit, GlobalImplicit, Free, Cell };
const char* symbol_scope_name(SymbolScope s);

using SymbolFlags = uint16_t;
inline constexpr SymbolFlags DEF_GLOBAL = 0x001;
inline constexpr SymbolFlags DEF_LOCAL = 0x002;
inline constexpr SymbolFlags DEF_PARAM = 0x004;
inline constexpr SymbolFlags DEF_NONLOCAL = 0x008;
inline constexpr SymbolFlags DEF_USE = 0x010;
inline constexpr SymbolFlags DEF_FREE_CLASS = 0x040;
inline constexpr SymbolFlags DEF_IMPORT = 0x080;
inline constexpr SymbolFlags DEF_ANNOT = 0x100;
inline constexpr SymbolFlags DEF_COMP_ITER = 0x200;
inline constexpr SymbolFlags DEF_TYPE_PARAM = 0x400;
inline constexpr SymbolFlags DEF_COMP_CELL = 0x800;
// A name whose flags meet this mask is bound in its scope.
inline constexpr SymbolFlags DEF_BOUND = DEF_LOCAL | DEF_PARAM | DEF_IMPORT | DEF_TYPE_PARAM;

// One-based lines and columns (columns in bytes); line 0 means absent.
struct SymbolLocation {
    uint32_t line = 0, column = 0, end_line = 0, end_column = 0;
    bool present() const { return line != 0; }
    friend bool operator==(const SymbolLocation&, const SymbolLocation&) = default;
};

struct Symbol {
    ast::Name name;  // after private-name mangling
    SymbolLocation location;  // the first global/nonlocal declaration
    SymbolFlags flags = 0;
    SymbolScope scope = SymbolScope::Unknown;
};

// Names of one scope in insertion order, with a hash index once the scope
// grows past a handful of names.
class SymbolMap {
public:
    SymbolMap() = default;
    SymbolMap(const SymbolMap& o) : entries_(o.entries_) { rebuild_index(); }
    SymbolMap& operator=(const SymbolMap& o) {
        if (this != &o) { entries_ = o.entries_; rebuild_index(); }
        return *this;
    }
    SymbolMap(SymbolMap&&) noexcept = default;
    SymbolMap& operator=(SymbolMap&&) noexcept = default;

    Symbol* find(std::string_view name);
    const Symbol* find(std::string_view name) const;
    // Finds the name or appends a new symbol (no flags, scope Unknown).
    Symbol& find_or_add(const ast::Name& name);
    // Removes the named symbols, keeping the order of the others.
    void remove_if_named(const std::vector<ast::Name>& names);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    Symbol* begin() { return entries_.data(); }
    Symbol* end() { return entries_.data() + entries_.size(); }
    const Symbol* begin() const { return entries_.data(); }
    const Symbol* end() const { return entries_.data() + entries_.size(); }
    const Symbol& operator[](size_t i) const { return entries_[i]; }
    Symbol& operator[](size_t i) { return entries_[i]; }

private:
    void rebuild_index();
    void index_insert(uint32_t pos);

    std::vector<Symbol> entries_;
    std::vector<uint32_t> index_;  // open addressing; slot value pos+1, 0 empty
};

struct SymbolTable {
    SymbolMap symbols;
    // Absent: private names are mangled as usual; present: only these are.
    std::optional<std::vector<ast::Name>> mangle_set;
    ast::Name name;
    const char* scope_info = nullptr;  // TypeVariable scopes: "a TypeVar bound", ...
    std::vector<std::unique_ptr<SymbolTable>> children;
    std::vector<std::unique_ptr<SymbolTable>> kept_annotation_tables;
    std::vector<std::unique_ptr<SymbolTable>> inlined_comprehensions;
    std::vector<ast::Name> varnames;
    uint32_t line = 0;
    uint32_t id = 0;
    uint32_t kept_annotation_cursor = 0;
    uint32_t inlined_comprehension_cursor = 0;
    uint32_t child_cursor = 0;
    std::unique_ptr<SymbolTable> annotation_block;

    bool nested = false;
    bool is_method = false;
    bool needs_class_cell = false;
    bool needs_class_dict = false;
    bool can_see_class_scope = false;
    bool generator = false;
    bool coroutine = false;
    bool annotations_used = false;
    bool in_unevaluated_annotation = false;
    bool inlined = false;
    bool assignment_annotation_block = false;
    bool has_conditional_annotations = false;
    bool future_annotations = false;
    ScopeKind kind = ScopeKind::Module;

    SymbolTable() = default;
    SymbolTable(SymbolTable&&) noexcept = default;
    SymbolTable& operator=(SymbolTable&&) noexcept = default;
    // Deep copy: every field, the nested tables included.
    std::unique_ptr<SymbolTable> clone() const;

    Symbol* lookup(std::string_view n) { return symbols.find(n); }
    const Symbol* lookup(std::string_view n) const { return symbols.find(n); }
};

struct SymbolTableError {
    std::string message;
    SymbolLocation location;  // absent only for the nesting-depth error
};

inline constexpr std::string_view kCompileRecursionMessage =
    "maximum recursion depth exceeded during compilation";

// Either a finished table or the first error of the build.
struct SymbolTableResult {
    std::unique_ptr<SymbolTable> table;
    std::optional<SymbolTableError> error;
    bool ok() const { return table != nullptr; }
};

// Builds the tables of a module ("exec" and "single" modes). The
// future-annotations flag is compile flag 0x1000000; the depth limit is the
// recursion limit of the compile options.
SymbolTableResult build_module_symbol_table(const ast::ModModule& module, std::string_view source,
                                            bool future_annotations, uint32_t depth_limit,
                                            bool top_level_await);
// The same for the one expression of an "eval" text.
SymbolTableResult build_expression_symbol_table(const ast::Expr& expr, std::string_view source,
                                                bool future_annotations, uint32_t depth_limit,
                                                bool top_level_await);

// Private-name mangling: «__x» inside class «__Foo» becomes «_Foo__x».
ast::Name mangle_name(const ast::Name* class_name, const std::optional<std::vector<ast::Name>>& mangle_set,
                 const ast::Name& name);

// Location of a byte range in a source text (one-based lines, one-based byte
// columns; LF, CR LF and a lone CR end a line). Scans the text: for error
// paths.
SymbolLocation location_for_range(std::string_view source, ast::TextRange r);

// Debug text of a whole table tree (kinds, names, symbols with their flags
// and scopes), for tests and diagnostics.
std::string symbol_table_debug_text(const SymbolTable& table);

}  // namespace dz
