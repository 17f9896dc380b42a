// The code generator: turns a syntax tree with its symbol tables into one
// instruction sequence per scope and assembles each scope into a compiled
// code record.
//
// This header is the one contract between the generator's areas: the
// compiler state (Compiler, CompileUnit, FBlock), errors (CompileError,
// CompileStatus), the core emission operations, blocks and labels, frame
// blocks, scopes, names and closures, and the entry points of every area
// (statements, loops and exception handling, expressions, calls,
// conditions, assignment targets, f- and t-strings, comprehensions,
// literal constants, definitions, match, the annotation unparser), so each
// area can call the others.
//
// Conventions:
//   * Every operation takes the Compiler first. Operations that can fail
//     return a CompileStatus (an error located at current_range, or success);
//     emission never fails in a valid compilation and returns nothing.
//   * Each instruction is located at the Compiler's current_range when it is
//     emitted; set_no_location() marks the last one as having no location.
//   * A "block" is a handle (BlockId) made by new_block; jumps name blocks.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compiler/codegen/bytecode/opcode.h"
#include "compiler/codegen/constant.h"
#include "compiler/parser/ast.h"
#include "compiler/symtable/codegen_support.h"
#include "compiler/symtable/constant_table.h"
#include "compiler/symtable/symtable.h"

namespace dz::parser {
struct SharedSource;
struct LineStartIndex;
}

namespace dz {
class InstructionSequence;  // one scope's linear instruction list with labels
struct CompiledCode;        // an assembled scope
}

namespace dz::codegen {

// ---- Errors ----------------------------------------------------------------

// The kinds of errors in the compiled program, numbered as the compile
// driver's CodegenErrorKind.
enum class CompileErrorKind : uint8_t {
    Assign = 0,                // "cannot assign to " + text
    Delete = 1,                // "cannot delete " + text
    SyntaxError = 2,           // text unchanged
    MultipleStarArgs = 3,
    MultipleStarredExpressionsInSequencePattern = 4,
    MultipleStarredNamesInSequencePattern = 5,
    InvalidStarExpr = 6,
    InvalidBreak = 7,
    InvalidContinue = 8,
    InvalidReturn = 9,
    InvalidYield = 10,
    InvalidYieldFrom = 11,
    InvalidAwait = 12,
    InvalidAsyncFor = 13,
    InvalidAsyncWith = 14,
    InvalidAsyncComprehension = 15,
    AsyncYieldFrom = 16,
    AsyncReturnValue = 17,
    InvalidFuturePlacement = 18,
    InvalidFutureFeature = 19,  // text: the feature name
    InvalidFutureBraces = 20,
    RecursionError = 21,
    TooManyStarUnpack = 22,
    TooManyExpressionsInStarUnpackingSequencePattern = 23,
    EmptyWithItems = 24,
    EmptyWithBody = 25,
    ForbiddenName = 26,
    DuplicateStore = 27,                 // text: the name
    UnreachableWildcardPattern = 28,
    UnreachableNameCapturePattern = 29,  // text: the name
    RepeatedAttributePattern = 30,       // text: the attribute name
    ConflictingNameBindPattern = 31,
    BreakContinueReturnInExceptStar = 32,
};

// One-based lines and columns (columns in bytes); line 0 means absent.
struct CompileError {
    CompileErrorKind kind = CompileErrorKind::SyntaxError;
    std::string text;  // the kind's payload (see the kinds above)
    std::string source_path;
    uint32_t line = 0, column = 0, end_line = 0, end_column = 0;
};

// The full message of an error.
std::string compile_error_message(const CompileError& e);

// Success, or the first error met. One word; passed up unchanged.
class [[nodiscard]] CompileStatus {
public:
    CompileStatus() = default;
    CompileStatus(CompileError e) : error_(std::make_unique<CompileError>(std::move(e))) {}
    bool ok() const { return error_ == nullptr; }
    const CompileError& error() const { return *error_; }
    CompileError take() { return std::move(*error_); }
    static CompileStatus success() { return {}; }

private:
    std::unique_ptr<CompileError> error_;
};

#define DZ_CG_TRY(...)                               \
    do {                                             \
        ::dz::codegen::CompileStatus dz_cg_st_ = (__VA_ARGS__); \
        if (!dz_cg_st_.ok()) return dz_cg_st_;       \
    } while (0)

// ---- Options and warnings ----------------------------------------------------

struct CompileUnit;

// The compile options the driver hands in.
struct CodegenOptions {
    uint32_t flags = 0;           // compile flags; future-feature code flags are or-ed in
    uint8_t optimize = 0;         // 0, 1 or 2
    uint8_t assemble_flag = 0;    // passed to assembly for every unit
    bool top_level_await = false; // allows await / async for / async with at module level
    uint32_t recursion_limit = 1000;
    // Sees every unit just before it is assembled (tests and tools).
    void (*unit_observer)(void* context, const CompileUnit& unit) = nullptr;
    void* observer_context = nullptr;
    // The tree is emptied once every statement is compiled, before the
    // top-level unit is assembled (the driver owns a tree it no longer needs).
    bool release_tree = false;
};

inline constexpr uint32_t kCoOptimized = 0x1;
inline constexpr uint32_t kCoNewLocals = 0x2;
inline constexpr uint32_t kCoNested = 0x10;
inline constexpr uint32_t kCoGenerator = 0x20;
inline constexpr uint32_t kCoCoroutine = 0x80;
inline constexpr uint32_t kCoIterableCoroutine = 0x100;
inline constexpr uint32_t kCoAsyncGenerator = 0x200;
inline constexpr uint32_t kCoFutureBarryAsBdfl = 0x400000;
inline constexpr uint32_t kCoFutureAnnotations = 0x1000000;
inline constexpr uint32_t kCoMethod = 0x8000000;
// The code-flag bits of the future features (the only compile flags that
// reach code objects).
inline constexpr uint32_t kCoFutureMask = 0x1FE0000;

// Receives each compile-time warning; a returned error stops compilation.
struct WarningSink {
    void* context = nullptr;
    std::optional<CompileError> (*warn)(void* context, std::string message, uint32_t line, uint32_t column) = nullptr;
};

// ---- Compiled code -----------------------------------------------------------

// A finished scope as assembly made it (also the payload of code constants).
using CodeRef = std::shared_ptr<const CompiledCode>;

// ---- Ordered name sets -------------------------------------------------------

// Names in insertion order; the index of a name is its position.
class NameSet {
public:
    // The name's index, appending it when absent.
    uint32_t insert(const ast::Name& name);
    std::optional<uint32_t> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }
    uint32_t size() const { return uint32_t(names_.size()); }
    const std::vector<ast::Name>& names() const { return names_; }
    const ast::Name& operator[](size_t i) const { return names_[i]; }
    void replace(uint32_t index, const ast::Name& name);

private:
    std::vector<ast::Name> names_;
    std::unordered_map<std::string, uint32_t> index_;
};

// ---- Blocks, frame blocks, units -----------------------------------------------

using BlockId = uint32_t;
inline constexpr BlockId kNoBlock = UINT32_MAX;

struct CodegenBlock {
    uint32_t instr_count = 0;
    AnyInstruction last;          // meaningful when instr_count > 0
    BlockId next = kNoBlock;      // fall-through successor
    int32_t label = -1;           // sequence label, -1 until needed
};

enum class FBlockKind : uint8_t {
    WhileLoop = 0,
    ForLoop = 1,
    TryExcept = 2,
    FinallyTry = 3,
    FinallyEnd = 4,
    With = 5,
    AsyncWith = 6,
    HandlerCleanup = 7,
    PopValue = 8,
    ExceptionHandler = 9,
    ExceptionGroupHandler = 10,
    AsyncComprehensionGenerator = 11,
    StopIteration = 12,
};

struct FBlock {
    FBlockKind kind = FBlockKind::WhileLoop;
    BlockId block = kNoBlock;
    BlockId exit = kNoBlock;
    ast::TextRange range;
    // FinallyTry: the finally body to replay.
    const ast::ThinNodeList<ast::Stmt>* finally_body = nullptr;
    // HandlerCleanup: the handler's bound name, when it has one.
    std::optional<ast::Name> handler_name;
};

inline constexpr uint32_t kMaxFBlocks = 21;

// Line overrides of an instruction record.
inline constexpr int32_t kNoLocation = -1;
inline constexpr int32_t kNextLocation = -2;

struct CompileUnit {
    std::unique_ptr<InstructionSequence> seq;
    uint32_t next_label = 1;

    NameSet names;
    NameSet varnames;
    NameSet cellvars;
    NameSet freevars;
    std::unordered_map<std::string, bool> fasthidden;
    ast::Name name;
    // co_consts in order; equal constants share a slot, code constants only
    // when they are the same code object.
    ConstantTable constants;
    // Index of `constants` by an exact text of each key (keys without a NaN
    // or a frozenset inside, which the table compares itself).
    std::unordered_map<std::string, uint32_t> const_index;
    std::optional<ast::Name> qualname;
    uint32_t first_line = 1;
    uint32_t argcount = 0, posonlyargcount = 0, kwonlyargcount = 0;
    std::optional<NameSet> static_attributes;  // Class units only

    std::vector<CodegenBlock> blocks;
    BlockId current_block = 0;
    std::vector<FBlock> fblocks;
    std::optional<ast::Name> private_name;
    uint32_t flags = 0;
    uint32_t symtable_index = 0;
    uint32_t param_count = 0;
    bool in_inlined_comprehension = false;
    uint32_t conditional_depth = 0;
    uint32_t next_annotation_index = 0;
    std::unique_ptr<InstructionSequence> annotations_code;
    ScopeKind kind = ScopeKind::Module;

    CompileUnit();
    ~CompileUnit();
    CompileUnit(CompileUnit&&) noexcept;
    CompileUnit& operator=(CompileUnit&&) noexcept;
};

// The bytes the statement and definition generators save and restore around
// nested bodies.
struct CompileContext {
    bool future_annotations = false;
    bool in_class = false;
    bool in_async_scope = false;
    uint8_t function_kind = 0;  // 0 outside functions, 1 function, 2 async function
    bool in_annotation = false;
    bool interactive = false;
};

struct Compiler {
    std::vector<CompileUnit> units;  // the top is the current unit
    SymbolTableStack symtables;
    CodegenOptions options;
    parser::SharedSource* source = nullptr;  // borrowed for the compilation
    std::string_view text;                   // the source text
    ast::TextRange current_range;
    uint32_t future_flags = 0;
    uint32_t finally_end_depth = 0;
    WarningSink warning_sink;
    CompileContext ctx;
    uint32_t depth = 0;  // nesting of recursive walks (see DepthGuard)
    const parser::LineStartIndex* line_index = nullptr;
    // Names declared global in some scope nested in the module, gathered
    // by one walk of the table tree on first use.
    std::unordered_set<std::string> globals_in_descendants;
    bool globals_in_descendants_ready = false;

    Compiler(parser::SharedSource* source, CodegenOptions options, WarningSink sink);
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;
};

CompileUnit& current_unit(Compiler& c);
SymbolTable& current_table(Compiler& c);

// ---- Locations and errors ----------------------------------------------------

uint32_t current_line(Compiler& c);
// The one-based line of a byte offset of the source.
uint32_t line_of(const Compiler& c, uint32_t offset);
// The empty range at the start of a one-based line (the end of the text for
// the line after the last).
ast::TextRange line_start_range(Compiler& c, uint32_t line);

// Errors located at current_range or at a given range.
CompileError compile_error(Compiler& c, CompileErrorKind kind, std::string text = {});
CompileError compile_error_at(Compiler& c, CompileErrorKind kind, ast::TextRange range, std::string text = {});
CompileError syntax_error(Compiler& c, std::string message);
// A symbol-table error as a compile error: the nesting-depth message is
// kind 21, any other message kind 2.
CompileError compile_error_from_symbol_table(const SymbolTableError& e, std::string_view source_path);

// Hands a warning to the sink at the start of `range` (dropped while a
// finally body's second copy is compiled); returns the sink's failure.
CompileStatus emit_compile_warning(Compiler& c, ast::TextRange range, std::string_view message);

// Saves current_range and restores it when the scope ends.
struct RangeSaver {
    Compiler& c;
    ast::TextRange saved;
    explicit RangeSaver(Compiler& c_) : c(c_), saved(c_.current_range) {}
    ~RangeSaver() { c.current_range = saved; }
};

// Bounds the nesting of the recursive walks. Every recursive entry point
// (compile_statement, compile_expression, compile_pattern, ...) opens one;
// past four times the recursion limit it gives the RecursionError of kind
// 21. Run the body of the walk through `run`: it continues on a fresh stack
// segment when the native stack runs low, so no depth can overflow it.
class DepthGuard {
public:
    explicit DepthGuard(Compiler& c) : c_(c) { ++c_.depth; }
    ~DepthGuard() { --c_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    CompileStatus check() const;
    template <class F>
    CompileStatus run(F&& f) {
        DZ_CG_TRY(check());
        CompileStatus st;
        maybe_grow_stack(kRedZone, kSegment, [&] { st = f(); });
        return st;
    }
    static constexpr size_t kRedZone = 128 * 1024;
    static constexpr size_t kSegment = 2 * 1024 * 1024;

private:
    Compiler& c_;
};

// ---- Emission ----------------------------------------------------------------

void emit(Compiler& c, Opcode op);
void emit_arg(Compiler& c, AnyInstruction op, uint32_t arg, BlockId target = kNoBlock);
inline void emit_arg(Compiler& c, Opcode op, uint32_t arg) { emit_arg(c, AnyInstruction(op), arg, kNoBlock); }
void emit_jump(Compiler& c, AnyInstruction op, BlockId target);
// A pseudo instruction without argument or target (POP_BLOCK and the like).
void emit_pseudo(Compiler& c, PseudoOp op);
void emit_load_const(Compiler& c, CompileConstant value);
// The constant's index in the unit's table (added when absent).
uint32_t add_const(Compiler& c, CompileConstant value);
void emit_return_value(Compiler& c);
void emit_return_const(Compiler& c, CompileConstant value);
void emit_load_global(Compiler& c, uint32_t names_index);
// Gives the last emitted instruction no location, or a line override.
void set_no_location(Compiler& c);
void set_last_line(Compiler& c, int32_t line);
void insert_setup_cleanup(Compiler& c, BlockId handler);
// RESUME 0 at the unit's first line (the module's carries line override 0).
void emit_resume(Compiler& c);

// ---- Blocks and labels ----------------------------------------------------------

BlockId new_block(Compiler& c);
void switch_to_block(Compiler& c, BlockId block);
// The block's sequence label (given one when it has none).
uint32_t block_label(Compiler& c, BlockId block);
// A fresh sequence label with no block, bound later with use_reserved_label.
uint32_t reserve_label(Compiler& c);
void use_reserved_label(Compiler& c, uint32_t label);
// JUMP to a block through its sequence label.
void emit_jump_to_label(Compiler& c, BlockId block);

// ---- Frame blocks --------------------------------------------------------------

CompileStatus push_fblock(Compiler& c, FBlockKind kind, BlockId block, BlockId exit,
                          const ast::ThinNodeList<ast::Stmt>* finally_body = nullptr,
                          std::optional<ast::Name> handler_name = std::nullopt);
FBlock pop_fblock(Compiler& c, FBlockKind kind);

// ---- Scopes ------------------------------------------------------------------

CompileStatus enter_scope(Compiler& c, const ast::Name& name, ScopeKind kind, uint32_t symtable_index,
                          uint32_t first_line);
CompileStatus enter_function_scope(Compiler& c, uint32_t posonly, uint32_t positional, uint32_t kwonly,
                                   const ast::Name& name);
CompileStatus enter_function_with_params(Compiler& c, const ast::Parameters* params, const ast::Name& name);
// Pops the unit and its symbol table, assembles the unit and returns the code.
CodeRef exit_scope(Compiler& c);
// Assembles a unit already taken off the stack (the top-level unit at the end).
CodeRef finish_unit(Compiler& c, CompileUnit& unit);
void set_qualname(Compiler& c, const ast::Name* name = nullptr);
// The child cursors of the current symbol table.
struct SymtableCursor {
    uint32_t child = 0, inlined = 0, kept_annotation = 0;
};
SymtableCursor save_symtable_cursor(Compiler& c);
void restore_symtable_cursor(Compiler& c, const SymtableCursor& cursor);
// Pushes the next child table of the current table; its index in the stack.
CompileStatus push_child_symbol_table(Compiler& c, uint32_t& index);
// Moves the symbol-table cursors past every scope inside an expression or
// statement that is not compiled.
CompileStatus skip_nested_scopes(Compiler& c, const ast::Expr& expr);
CompileStatus skip_nested_scopes(Compiler& c, const ast::Stmt& stmt);

// ---- Names -------------------------------------------------------------------

enum class NameUsage : uint8_t { Load, Store, Delete };

CompileStatus compile_name(Compiler& c, const ast::Name& name, NameUsage usage);
inline CompileStatus store_name(Compiler& c, const ast::Name& name) { return compile_name(c, name, NameUsage::Store); }
ast::Name mangle_name(Compiler& c, const ast::Name& name);
uint32_t names_index(Compiler& c, const ast::Name& name);
uint32_t varname_index(Compiler& c, const ast::Name& name);
uint32_t cellvar_index(Compiler& c, const ast::Name& name);
uint32_t freevar_index(Compiler& c, const ast::Name& name);

// ---- Closures, decorators, type parameters ---------------------------------------

// SET_FUNCTION_ATTRIBUTE bits.
inline constexpr uint32_t kFnDefaults = 0x01;
inline constexpr uint32_t kFnKwDefaults = 0x02;
inline constexpr uint32_t kFnAnnotations = 0x04;
inline constexpr uint32_t kFnClosure = 0x08;
inline constexpr uint32_t kFnAnnotate = 0x10;
inline constexpr uint32_t kFnTypeParams = 0x20;

CompileStatus get_ref_type(Compiler& c, const ast::Name& name, SymbolScope& out);
CompileStatus make_closure(Compiler& c, const CodeRef& code, uint32_t function_flags);
void apply_decorators(Compiler& c, const ast::ThinNodeList<ast::Decorator>& decorators);
CompileStatus compile_type_params(Compiler& c, const ast::TypeParams& params);
CompileStatus compile_type_param_value(Compiler& c, const ast::Name& name, const ast::Expr& expr, bool allow_starred);
// A lazily evaluated value (a type parameter's bound or default, a type
// alias's value): LOAD_CONST (1,) and a function of the format argument,
// in a scope of the given kind, that returns the value.
CompileStatus compile_deferred_value(Compiler& c, const ast::Name& name, ScopeKind kind, const ast::Expr& expr,
                                     bool allow_starred);

// ---- Helpers of statement and definition generators ---------------------------------

CompileStatus compile_statements(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body);
CompileStatus compile_exprs(Compiler& c, std::span<const ast::Expr> exprs);
CompileStatus compile_annotation(Compiler& c, const ast::Expr& annotation);
// The cleaned docstring of a body (none at optimisation level 2 or without
// one) and the index of the first statement after it.
struct DocstringSplit {
    std::optional<std::string> docstring;
    uint32_t rest = 0;  // index of the first statement of the rest of the body
};
DocstringSplit split_docstring(const ast::ThinNodeList<ast::Stmt>& body, uint8_t optimize);
std::string clean_docstring(std::string_view text);
void add_format_param(Compiler& c);
void emit_format_check(Compiler& c);
// A function's parameters: "Duplicate parameter \"x\"" at the first repeat.
CompileStatus check_duplicate_params(Compiler& c, const ast::Parameters* params);

// ---- Compile driver ------------------------------------------------------------

enum class CodegenMode : uint8_t { Exec = 0, Eval = 1, Single = 2, BlockValue = 3 };

struct ProgramResult {
    CodeRef code;
    std::optional<CompileError> error;
};

// Compiles a whole tree: future features, the pre-compilation passes, the
// symbol tables, then the top-level unit by mode.
ProgramResult compile_program(ast::Mod& tree, parser::SharedSource* source, CodegenMode mode,
                              CodegenOptions options, WarningSink sink);
// The code flags of the future imports at the head of a module body.
CompileStatus scan_future_features(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body, uint32_t& flags);
CompileStatus compile_module(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body);
CompileStatus compile_interactive(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body);
CompileStatus compile_eval_expression(Compiler& c, const ast::Expr& expr);

// ---- Statements --------------------------------------------------------------

CompileStatus compile_statement(Compiler& c, const ast::Stmt& stmt);
CompileStatus compile_delete_target(Compiler& c, const ast::Expr& target);
CompileStatus compile_type_alias_value(Compiler& c, const ast::Name& name, const ast::Expr& value);

// ---- Loops, try, with ----------------------------------------------------------

CompileStatus compile_for(Compiler& c, const ast::StmtFor& s);
CompileStatus compile_while(Compiler& c, const ast::StmtWhile& s);
CompileStatus compile_break_continue(Compiler& c, ast::TextRange stmt_range, bool is_break);
// The frame block of the innermost loop reached (when stop_at_loop), and the
// location left for the code that follows (absent after a with exit or a
// replayed finally body).
struct UnwindResult {
    std::optional<FBlock> loop;
    std::optional<ast::TextRange> location;
};
CompileStatus unwind_fblock_stack(Compiler& c, bool preserve_tos, bool stop_at_loop,
                                  std::optional<ast::TextRange> location, UnwindResult& out);
CompileStatus unwind_fblock(Compiler& c, const FBlock& block, bool preserve_tos,
                            std::optional<ast::TextRange>& location);
CompileStatus compile_try_finally(Compiler& c, const ast::StmtTry& s);
CompileStatus compile_try_except(Compiler& c, const ast::StmtTry& s);
CompileStatus compile_try_star(Compiler& c, const ast::StmtTry& s);
// Item 0 compiles the whole statement; item n (one-based) the nesting of
// the n-th item and everything inside it.
CompileStatus compile_with(Compiler& c, const ast::StmtWith& s, size_t item = 0);
CompileStatus emit_handler_name_cleanup(Compiler& c, const ast::Name& name);
void emit_with_exit_call(Compiler& c);

// ---- Annotate functions of modules and class bodies ---------------------------------

struct AnnotationItem {
    const ast::StmtAnnAssign* stmt = nullptr;
    bool conditional = false;
};
void collect_annotations(const ast::ThinNodeList<ast::Stmt>& body, bool conditional,
                         std::vector<AnnotationItem>& out);
// Emits the creation and store of the annotate function of the current
// module or class body; `made` tells whether one was made.
CompileStatus compile_annotate_function(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body,
                                        std::optional<ast::TextRange> location, bool& made);
CompileStatus compile_module_annotations(Compiler& c, const ast::ThinNodeList<ast::Stmt>& body,
                                         ast::TextRange location);
// The annotate function's parameter ".format" becomes "format" in its code.
CodeRef rename_format_param(const CodeRef& code);

// ---- Expressions (compiler/codegen/expr/) --------------------------------------------

CompileStatus compile_expression(Compiler& c, const ast::Expr& expr);
std::optional<CompileConstant> expr_constant_value(const ast::Expr& expr);
void emit_binop(Compiler& c, ast::Operator op, bool inplace);
void emit_compare(Compiler& c, ast::CmpOperator op);
CompileStatus check_compare(Compiler& c, const ast::ExprCompare& cmp);
void compile_yield_from_loop(Compiler& c, bool is_await);
void mark_generator(Compiler& c);
enum class CollectionKind : uint8_t { Tuple, List, Set };
CompileStatus compile_starunpack(Compiler& c, std::span<const ast::Expr> elts, const ast::Name* injected,
                                 uint32_t pushed, CollectionKind kind);
CompileStatus compile_collection(Compiler& c, std::span<const ast::Expr> elts, CollectionKind kind);
CompileStatus compile_subdict(Compiler& c, const std::vector<ast::DictItem>& items, size_t begin, size_t end,
                              ast::TextRange range);
bool is_constant_like(const ast::Expr& expr);
bool is_operand_ok(const ast::Expr& expr);
uint8_t literal_type(const ast::Expr& expr);
const char* literal_type_name(uint8_t type);
bool contains_await(const ast::Expr& expr);
bool generators_contain_await(const std::vector<ast::Comprehension>& generators);

// Calls, attributes, subscripts (compiler/codegen/expr/).
CompileStatus compile_call(Compiler& c, const ast::ExprCall& call);
CompileStatus compile_attribute(Compiler& c, const ast::ExprAttribute& attr);
CompileStatus compile_subscript(Compiler& c, const ast::Expr& value, const ast::Expr& slice, ast::ExprContext ctx);
// The range used for the instructions of an attribute access.
ast::TextRange attr_location(Compiler& c, const ast::ExprAttribute& attr);
uint32_t attr_name_index(Compiler& c, const ast::Identifier& attr);
void emit_load_attr(Compiler& c, uint32_t name_index);
void emit_load_method(Compiler& c, uint32_t name_index);
// The arguments and the call of a callable already on the stack with its
// self-or-null slot and `pushed` further values; `injected`, when given, is
// loaded as the last positional argument (class definitions pass the
// bases, the keywords and the generic-parameters name this way).
CompileStatus compile_arguments_and_call(Compiler& c, uint32_t pushed, std::span<const ast::Expr> args,
                                         const ast::ThinNodeList<ast::Keyword>& keywords, ast::TextRange call_range,
                                         std::optional<ast::TextRange> kwnames_location, const ast::Name* injected);
bool is_two_element_slice(const ast::Expr& slice);
CompileStatus compile_slice_bounds(Compiler& c, const ast::ExprSlice& slice);

// Conditions (compiler/codegen/expr/).
CompileStatus compile_jump_if(Compiler& c, const ast::Expr& test, bool condition, BlockId target,
                              std::optional<ast::TextRange> location = std::nullopt);
CompileStatus compile_jump_if_false(Compiler& c, const ast::Expr& test, BlockId target);
void emit_pop_jump_if(Compiler& c, bool condition, BlockId target);
CompileStatus compile_if_chain(Compiler& c, const ast::StmtIf& s);
inline void enter_conditional_block(Compiler& c) { ++current_unit(c).conditional_depth; }
inline void leave_conditional_block(Compiler& c) { --current_unit(c).conditional_depth; }

// Assignment targets (compiler/codegen/expr/).
CompileStatus compile_store(Compiler& c, const ast::Expr& target);
std::string expr_description(const ast::Expr& expr);
CompileStatus compile_discard(Compiler& c, const ast::Expr& expr);
CompileStatus check_annotation_subscript(Compiler& c, const ast::Expr& slice);

// f-strings and t-strings (compiler/codegen/expr/).
CompileStatus compile_fstring(Compiler& c, const ast::ExprFString& node);
CompileStatus compile_tstring(Compiler& c, const ast::ExprTString& node);

// Comprehensions (compiler/codegen/expr/): the ListComp, SetComp, DictComp
// and Generator cases of compile_expression.
CompileStatus compile_comprehension(Compiler& c, const ast::Expr& node);
const ast::Expr* single_element_iter(const ast::Expr& iter);

// Literal constants (compiler/codegen/expr/).
// An integer literal's constant; on failure, the conversion's message.
std::optional<CompileConstant> int_literal_constant(const ast::Int& value, std::string* error);
// The constant of a constant-like expression (or of a load of __debug__);
// `out` stays empty for any other expression.
CompileStatus eval_constant_expr(Compiler& c, const ast::Expr& expr, std::optional<CompileConstant>& out);

// ---- Definitions and match (compiler/codegen/defs/) ----------------------------------

CompileStatus compile_function_def(Compiler& c, const ast::StmtFunctionDef& def, bool keep_value);
CompileStatus compile_class_def(Compiler& c, const ast::StmtClassDef& def, bool keep_value);
CompileStatus compile_match(Compiler& c, const ast::StmtMatch& match);

// ---- Annotation unparser (compiler/codegen/unparse/) ----------------------------------

// The text of an annotation as `from __future__ import annotations` stores
// it (compiler/codegen/unparse/unparse.h writes any expression at any
// level); RecursionError when it nests too deeply.
CompileStatus unparse_annotation(Compiler& c, const ast::Expr& expr, std::string& out);

}  // namespace dz::codegen
