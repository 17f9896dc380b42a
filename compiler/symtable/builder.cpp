// The symbol-table builder: one walk over the syntax tree that opens a table
// for every scope and records every name met with its flag bits. The scope
// analysis (analysis.cpp) runs on the finished tree.
#include <fmt/format.h>

#include <algorithm>

#include "compiler/symtable/analysis.h"
#include "compiler/symtable/names.h"
#include "compiler/symtable/symtable.h"
#include "runtime/support/fault.h"

namespace dz {

using namespace ast;

namespace {

// Native stack the builder keeps in reserve: with an oversized depth limit a
// deep tree ends with the nesting error before the stack runs out.
constexpr size_t kStackReserve = 128 * 1024;

// What a statement or expression does to a name. register_name turns each use into flag bits and
// first checks it against the bits already there, so the order in which uses arrive decides which
// conflicts are reported.
enum class SymbolUse : uint8_t {
    DeclareGlobal,
    DeclareNonlocal,
    Used,
    Assigned,
    Imported,
    AnnotationAssigned,
    Param,
    CompIter,
    TypeParamDef,
};

// How an expression is being visited. IterTarget marks the loop variables of a comprehension,
// which get DEF_COMP_ITER; IterDefinition marks its iterable expressions, in which an assignment
// expression is refused. Names in a Del count as bound, like those in a Store.
enum class ScanContext : uint8_t { Load, Store, Del, IterTarget, IterDefinition };

using Status = std::optional<SymbolTableError>;

// Leaves the calling function with the error if there is one; an empty Status means success. State
// changed before a failing DZ_TRY is not put back, which is acceptable because the first error
// ends the build. The do-while form makes the macro a single statement, so it can follow an if or
// for without braces.
#define DZ_TRY(expr)                   \
    do {                               \
        if (Status st_ = (expr)) return st_; \
    } while (0)

// Comprehensions are not included; enter_scope names them separately when it decides whether a
// table is a method.
bool is_function_like(ScopeKind k) {
    return k == ScopeKind::Function || k == ScopeKind::AsyncFunction || k == ScopeKind::Lambda;
}

// A string comes either as a literal node or as a constant node, depending on how the tree was
// made. F-strings are neither, so they do not count as docstrings.
bool is_string_expr(const Expr& e) {
    return e.kind == ExprKind::StringLiteral ||
           (e.kind == ExprKind::Constant && e.constant.value->kind == ConstantKind::Str);
}

// The level must be 0, so a relative import from a module of that name does not count. An import
// such as from . import x has no module, which is tested before its name is read.
bool is_future_import(const Stmt& s) {
    return s.kind == StmtKind::ImportFrom && s.import_from.level == 0 && s.import_from.module &&
           s.import_from.module->id == std::string_view("__future__");
}

// Holds the state of one build. The scopes open at the moment lie on stack_, and the scan
// functions record names in the innermost one through register_name. A scope that ends moves into
// the children of the scope around it, so at the end the module table is alone on the stack and
// owns the tree; finish then runs the analysis on it. An instance serves a single build, since the
// flags and counters are not reset and an error leaves open scopes behind.
class Builder {
public:
    Builder(std::string_view source, uint32_t depth_limit, bool top_level_await)
        : source_(source), depth_limit_(depth_limit), top_level_await_(top_level_await) {}

    SymbolTableResult build_module(const ModModule& module, bool future_annotations);
    SymbolTableResult build_expression(const Expr& expr, bool future_annotations);

private:
    // ---- positions ----
    uint32_t line_of(uint32_t offset);
    void line_col(uint32_t offset, uint32_t& line, uint32_t& col);
    SymbolLocation location(TextRange r);
    // The line and column are worked out here, on the error path, so names that cause no error
    // cost no position lookup.
    SymbolTableError error_at(std::string message, TextRange r) {
        return SymbolTableError{std::move(message), location(r)};
    }
    TextRange definition_keyword_range(TextRange stmt, const ThinNodeList<Decorator>& decorators,
                                       std::string_view keyword);

    // ---- scopes ----
    SymbolTable& cur() { return *stack_.back(); }
    void enter_scope(const Name& name, ScopeKind kind, uint32_t line);
    void leave_scope();
    std::unique_ptr<SymbolTable> finish_scope_by_hand();
    Status register_name(const Name& name, SymbolUse use, TextRange r);
    Status register_name(std::string_view name, SymbolUse use, TextRange r) {
        return register_name(make_name(name), use, r);
    }
    Status check_debug_name(std::string_view name, ScanContext ctx, TextRange r);
    // The nesting error carries an empty location.
    Status depth_error() { return SymbolTableError{std::string(kCompileRecursionMessage), {}}; }
    // Two limits apply: the count of nested visits and the native stack left. With a depth limit
    // of 2, x = a + b fails at a, because the statement and the sum already count two.
    bool depth_exhausted() const {
        return depth_ >= depth_limit_ || stack_remaining() < kStackReserve;
    }

    // ---- statements ----
    Status scan_statements(const ThinNodeList<Stmt>& body);
    Status scan_statement(const Stmt& s);
    Status scan_function_def(const StmtFunctionDef& f);
    Status scan_class_def(const StmtClassDef& c);
    Status scan_type_alias(const StmtTypeAlias& t);
    Status scan_import_aliases(const std::vector<Alias>& names);
    Status check_async_statement(TextRange r, const char* message);

    // ---- expressions ----
    Status scan_expression(const Expr& e, ScanContext ctx);
    Status scan_expressions(const std::vector<Expr>& list, ScanContext ctx) {
        for (const Expr& e : list) DZ_TRY(scan_expression(e, ctx));
        return std::nullopt;
    }
    // A missing optional part, such as the value of a bare return, is a success and records
    // nothing.
    Status scan_optional(const Box<Expr>& e, ScanContext ctx) {
        return e ? scan_expression(*e, ctx) : std::nullopt;
    }
    Status scan_name(const ExprName& n, ScanContext ctx);
    Status scan_named(const ExprNamed& n, ScanContext ctx);
    Status scan_lambda(const ExprLambda& l);
    Status scan_comprehension(std::string_view scope_name, const Expr* elt, const Expr* value,
                              const std::vector<Comprehension>& generators, TextRange range,
                              bool is_generator, ScanContext ctx);
    Status scan_interpolations(const std::vector<InterpolatedStringElement>& elements, bool tstring);
    Status scan_defaults(const Parameters& p);
    Status scan_decorators(const ThinNodeList<Decorator>& d) {
        for (const Decorator& dec : d) DZ_TRY(scan_expression(dec.expression, ScanContext::Load));
        return std::nullopt;
    }

    // ---- patterns ----
    Status scan_pattern(const Pattern& p);

    // ---- type parameters, annotations, functions ----
    Status enter_type_params_scope(const Name& name, TextRange r, bool is_class, bool has_kwdefaults,
                                   bool is_alias);
    Status scan_type_params(const TypeParams& tp);
    Status scan_type_variable_scope(const Expr& e, const Name& name, const char* info);
    Status enter_function_scope(const Name& name, const Parameters* params, uint32_t line,
                                const Expr* returns, ScopeKind kind, bool defaults_visited);
    Status register_parameters(const Parameters& p);
    Status scan_annotated_assignment(const StmtAnnAssign& a);

    Status finish(std::unique_ptr<SymbolTable>& out);

    // Keeps depth counting balanced on every path out of a visit.
    struct DepthGuard {
        uint32_t& d;
        explicit DepthGuard(uint32_t& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    };

    // The open scopes, module first. The tables live on the heap, so a reference to one stays
    // valid while the vector grows.
    std::vector<std::unique_ptr<SymbolTable>> stack_;
    // The parameter names of the innermost scope in the order they were registered; they move into
    // the table's varnames when the scope ends.
    std::vector<Name> cur_varnames_;
    // One saved list per open scope, belonging to the scope around it. Pushes here and on stack_
    // go in pairs, which finish_scope_by_hand relies on.
    std::vector<std::vector<Name>> saved_varnames_;
    // The class whose body or type parameters are being scanned, used to mangle names. It stays
    // set inside the methods of the class and is empty outside classes.
    std::optional<Name> class_name_;
    std::string_view source_;
    std::vector<uint32_t> line_starts_;  // built on first need
    // Names the innermost comprehension for the yield error; null outside comprehensions.
    const char* comp_desc_ = nullptr;
    uint32_t depth_ = 0;
    uint32_t depth_limit_;
    uint32_t next_id_ = 0;
    bool future_annotations_ = false;
    bool top_level_await_;
    // True while an iterable of a comprehension is scanned, however deep. It catches assignment
    // expressions where the IterDefinition context has been replaced by Load, as in call
    // arguments.
    bool in_iterable_ = false;
    // True inside the bodies of if, for, while, with, try and match. It is read for annotated
    // assignments in a class body.
    bool in_conditional_block_ = false;
    // 0 before the first statement, 1 while a docstring or future imports are being read, 2 once
    // another future import would come too late.
    uint8_t future_state_ = 0;
};

// ---- positions ------------------------------------------------------------------

uint32_t Builder::line_of(uint32_t offset) {
    // Collects the offset at which each line starts, on the first call. A carriage return followed
    // by a newline ends one line, not two, because only the newline adds an entry then. The text
    // "ab", newline, "cd" gives the starts 0 and 3.
    if (line_starts_.empty()) {
        line_starts_.push_back(0);
        for (size_t i = 0; i < source_.size(); ++i) {
            char c = source_[i];
            if (c == '\n' || (c == '\r' && !(i + 1 < source_.size() && source_[i + 1] == '\n')))
                line_starts_.push_back(uint32_t(i + 1));
        }
    }
    // Counts the starts that are not beyond the offset, which is the line number counted from 1.
    // With starts 0 and 3, offset 2 gives 1 and offset 3 gives 2. The first start is 0, so the
    // result is at least 1.
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    return uint32_t(it - line_starts_.begin());
}

void Builder::line_col(uint32_t offset, uint32_t& line, uint32_t& col) {
    line = line_of(offset);
    col = offset - line_starts_[line - 1] + 1;
}

SymbolLocation Builder::location(TextRange r) {
    SymbolLocation loc;
    line_col(r.start, loc.line, loc.column);
    line_col(r.end, loc.end_line, loc.end_column);
    return loc;
}

// Moves the start of a decorated definition from the first decorator to its keyword, so that the
// scope gets the line of the def or class. The search begins after the last decorator's
// expression, so text inside the decorators cannot match. For "@d", newline, "def f(): pass" the
// expression ends at 2, the keyword is found 1 further on, and the range starts at 3. Without
// decorators, or if the offsets do not fit the source, the whole statement is returned.
TextRange Builder::definition_keyword_range(TextRange stmt, const ThinNodeList<Decorator>& decorators,
                                            std::string_view keyword) {
    if (decorators.empty()) return stmt;
    uint32_t from = decorators.back().expression.range().end;
    if (from > stmt.end || stmt.end > source_.size()) return stmt;
    std::string_view window = source_.substr(from, stmt.end - from);
    size_t at = window.find(keyword);
    if (at == std::string_view::npos) return stmt;
    return TextRange{uint32_t(from + at), stmt.end};
}

// ---- scopes ------------------------------------------------------------------------

void Builder::enter_scope(const Name& name, ScopeKind kind, uint32_t line) {
    // Opens a table and makes it the innermost one. The parameter list of the scope around it is
    // put aside, so that the new scope starts with an empty one. Each call must be matched by
    // leave_scope or finish_scope_by_hand.
    auto t = std::make_unique<SymbolTable>();
    SymbolTable* parent = stack_.empty() ? nullptr : stack_.back().get();
    if (parent) {
        // A function in a module-level class is not nested, because neither the class nor the
        // module makes it so. If that class stands in a function, the class is nested itself and
        // passes this on to its methods.
        t->nested = parent->nested ||
                    (parent->kind != ScopeKind::Module && parent->kind != ScopeKind::Class);
        t->is_method = parent->kind == ScopeKind::Class &&
                       (is_function_like(kind) || kind == ScopeKind::Comprehension);
        // Scopes other than a class body take over the parent's set of names to mangle. The body
        // of a generic class stands inside the type parameter scope that has such a set, and
        // starts without it.
        if (kind != ScopeKind::Class) t->mangle_set = parent->mangle_set;
    }
    t->name = name;
    t->kind = kind;
    t->line = line;
    // The module table is opened before the future imports are read, so finish sets this field
    // again for it.
    t->future_annotations = future_annotations_;
    t->id = next_id_++;
    stack_.push_back(std::move(t));
    saved_varnames_.push_back(std::move(cur_varnames_));
    cur_varnames_.clear();
}

// Pops the innermost table with its varnames and restores the parent's.
std::unique_ptr<SymbolTable> Builder::finish_scope_by_hand() {
    // The caller decides where the table goes: leave_scope makes it a child, finish returns it as
    // the root, and the annotation code keeps it outside the children. The stack must not be
    // empty.
    std::unique_ptr<SymbolTable> t = std::move(stack_.back());
    stack_.pop_back();
    t->varnames = std::move(cur_varnames_);
    if (saved_varnames_.empty()) {
        cur_varnames_.clear();
    } else {
        cur_varnames_ = std::move(saved_varnames_.back());
        saved_varnames_.pop_back();
    }
    return t;
}

void Builder::leave_scope() {
    std::unique_ptr<SymbolTable> t = finish_scope_by_hand();
    // The module table has no parent to join; it is taken off by finish.
    if (stack_.empty()) fatal_fault("symbol table: left the last scope");
    cur().children.push_back(std::move(t));
}

// Reading the name is allowed. Loop variables of comprehensions are treated like other
// assignments.
Status Builder::check_debug_name(std::string_view name, ScanContext ctx, TextRange r) {
    if (name != "__debug__") return std::nullopt;
    if (ctx == ScanContext::Store || ctx == ScanContext::IterTarget)
        return error_at("cannot assign to __debug__", r);
    if (ctx == ScanContext::Del) return error_at("cannot delete __debug__", r);
    return std::nullopt;
}

// Records one use of a name in the innermost scope. First come the checks against what the table
// already knows of the name, then the flag bits are added to those present. The bits only grow, so
// x = 1 followed by print(x) leaves x with both DEF_LOCAL and DEF_USE. The scope itself stays open
// for the analysis, except for global and nonlocal declarations, which preset it.
Status Builder::register_name(const Name& name, SymbolUse use, TextRange r) {
    switch (use) {
        case SymbolUse::Assigned:
        case SymbolUse::Imported:
        case SymbolUse::AnnotationAssigned:
        case SymbolUse::Param:
        case SymbolUse::CompIter:
        case SymbolUse::TypeParamDef:
            DZ_TRY(check_debug_name(name_text(name), ScanContext::Store, r));
            break;
        default: break;
    }
    SymbolTable& table = cur();
    // The parameter's name has to be in the set before mangle_name is given the set, so that the
    // definition is treated like the later uses.
    if (use == SymbolUse::TypeParamDef && table.mangle_set) table.mangle_set->push_back(name);
    const Name* cls = class_name_ ? &*class_name_ : nullptr;
    Name mangled = mangle_name(cls, table.mangle_set, name);
    std::string_view m = name_text(mangled);

    if (Symbol* s = table.lookup(m)) {
        const SymbolFlags f = s->flags;
        switch (use) {
            case SymbolUse::DeclareGlobal:
                // A repeated global declaration is accepted, since the scope is then already
                // explicit. Otherwise the order of the tests picks the message: a name both read
                // and assigned is reported as used. A name declared nonlocal earlier passes these
                // tests and ends up with both bits, which decide_symbol reports.
                if (s->scope != SymbolScope::GlobalExplicit && s->scope != SymbolScope::GlobalImplicit) {
                    if (f & DEF_PARAM) return error_at(fmt::format("name '{}' is parameter and global", m), r);
                    if (f & DEF_USE)
                        return error_at(fmt::format("name '{}' is used prior to global declaration", m), r);
                    if (f & DEF_ANNOT) return error_at(fmt::format("annotated name '{}' can't be global", m), r);
                    if (f & DEF_LOCAL)
                        return error_at(fmt::format("name '{}' is assigned to before global declaration", m), r);
                }
                break;
            case SymbolUse::DeclareNonlocal:
                if (f & DEF_PARAM) return error_at(fmt::format("name '{}' is parameter and nonlocal", m), r);
                if (f & DEF_USE)
                    return error_at(fmt::format("name '{}' is used prior to nonlocal declaration", m), r);
                if (f & DEF_ANNOT) return error_at(fmt::format("annotated name '{}' can't be nonlocal", m), r);
                if (f & DEF_LOCAL)
                    return error_at(fmt::format("name '{}' is assigned to before nonlocal declaration", m), r);
                break;
            case SymbolUse::AnnotationAssigned:
                // At module level a global declaration changes nothing about where the name lives,
                // so an annotation is accepted there.
                if (table.kind != ScopeKind::Module && (f & (DEF_GLOBAL | DEF_NONLOCAL)))
                    return error_at(fmt::format("annotated name '{}' can't be {}", m,
                                                (f & DEF_GLOBAL) ? "global" : "nonlocal"),
                                    r);
                break;
            case SymbolUse::Param:
                if (f & DEF_PARAM)
                    return error_at(fmt::format("duplicate argument '{}' in function definition",
                                                name_text(name)),
                                    r);
                break;
            case SymbolUse::CompIter:
                // Happens when an assignment expression marked the name before a later loop binds
                // it, as in [1 for i in a if (j := i) for j in b]: scan_named has marked j as
                // global or nonlocal by the time the second loop is scanned.
                if (f & (DEF_GLOBAL | DEF_NONLOCAL))
                    return error_at(
                        fmt::format("comprehension inner loop cannot rebind assignment expression target '{}'",
                                    name_text(name)),
                        r);
                break;
            case SymbolUse::TypeParamDef:
                if (f & DEF_TYPE_PARAM) return error_at(fmt::format("duplicate type parameter '{}'", m), r);
                break;
            default: break;
        }
    } else if (use == SymbolUse::DeclareNonlocal && stack_.size() == 1) {
        // Reached for a name the module has not met. For a known name the checks above come first
        // and may give a more precise message.
        return error_at("nonlocal declaration not allowed at module level", r);
    }

    Symbol& s = table.symbols.find_or_add(mangled);
    // The first declaration's place is kept, because the analysis runs after the walk and has no
    // other position for its errors about global and nonlocal names.
    if ((use == SymbolUse::DeclareGlobal || use == SymbolUse::DeclareNonlocal) && !s.location.present())
        s.location = location(r);
    switch (use) {
        case SymbolUse::DeclareGlobal: {
            s.flags |= DEF_GLOBAL;
            s.scope = SymbolScope::GlobalExplicit;
            // The module's own entry is marked too, and is created if the module has not mentioned
            // the name. If the current scope is the module, this is the same entry again.
            Symbol& g = stack_.front()->symbols.find_or_add(mangled);
            g.flags |= DEF_GLOBAL;
            g.scope = SymbolScope::GlobalExplicit;
            break;
        }
        case SymbolUse::DeclareNonlocal:
            // Free is a claim at this point. decide_symbol later looks for the binding in the
            // enclosing functions and reports an error if there is none.
            s.flags |= DEF_NONLOCAL;
            s.scope = SymbolScope::Free;
            break;
        case SymbolUse::Used: s.flags |= DEF_USE; break;
        case SymbolUse::Assigned: s.flags |= DEF_LOCAL; break;
        case SymbolUse::Imported: s.flags |= DEF_IMPORT; break;
        case SymbolUse::AnnotationAssigned: s.flags |= DEF_LOCAL | DEF_ANNOT; break;
        case SymbolUse::Param:
            // A second parameter of the same name was rejected above, and
            // every listed name carries DEF_PARAM: the name is new to the list.
            s.flags |= DEF_PARAM;
            cur_varnames_.push_back(mangled);
            break;
        case SymbolUse::CompIter: s.flags |= DEF_LOCAL | DEF_COMP_ITER; break;
        case SymbolUse::TypeParamDef: s.flags |= DEF_LOCAL | DEF_TYPE_PARAM; break;
    }
    return std::nullopt;
}

// ---- entry points ----------------------------------------------------------------------

Status Builder::finish(std::unique_ptr<SymbolTable>& out) {
    // Each scan function that succeeds has closed the scopes it opened, so just the module is
    // left. The table is handed out before the analysis runs, which is why the callers reset it on
    // an error.
    if (stack_.size() != 1) fatal_fault("symbol table: unbalanced scopes at the end of the build");
    out = finish_scope_by_hand();
    out->future_annotations = future_annotations_;
    return analyze_symbol_tables(*out);
}

// Builds and analyses the table tree of a whole module. On success the result holds the root
// table; on an error it holds no table.
SymbolTableResult Builder::build_module(const ModModule& module, bool future_annotations) {
    enter_scope(make_name("top"), ScopeKind::Module, 0);
    bool future = future_annotations;
    // Annotations are scanned differently when they are kept as text, so the future imports must
    // be known before the walk starts. An optional docstring and the future imports right after it
    // are looked at, and the first other statement ends the search. Misplaced future imports are
    // left for scan_statement to report.
    if (!future) {
        const ThinNodeList<Stmt>& body = module.body;
        size_t i = 0;
        if (i < body.size() && body[i].kind == StmtKind::Expr && is_string_expr(*body[i].expr.value)) ++i;
        for (; i < body.size() && !future && is_future_import(body[i]); ++i)
            for (const Alias& a : body[i].import_from.names)
                if (a.name.id == std::string_view("annotations")) future = true;
    }
    future_annotations_ = future;
    SymbolTableResult result;
    if (Status st = scan_statements(module.body)) {
        result.error = std::move(st);
        return result;
    }
    if (Status st = finish(result.table)) {
        // A failed analysis can leave tables without their symbols, so the tree must not be handed
        // out.
        result.table.reset();
        result.error = std::move(st);
    }
    return result;
}

// A single expression has no future imports of its own, so the caller's setting applies as given.
// The expression is scanned in a module scope, which means that names bound in it by an assignment
// expression belong to that scope.
SymbolTableResult Builder::build_expression(const Expr& expr, bool future_annotations) {
    enter_scope(make_name("top"), ScopeKind::Module, 0);
    future_annotations_ = future_annotations;
    SymbolTableResult result;
    if (Status st = scan_expression(expr, ScanContext::Load)) {
        result.error = std::move(st);
        return result;
    }
    if (Status st = finish(result.table)) {
        result.table.reset();
        result.error = std::move(st);
    }
    return result;
}

// ---- statements -----------------------------------------------------------------------

Status Builder::scan_statements(const ThinNodeList<Stmt>& body) {
    for (const Stmt& s : body) DZ_TRY(scan_statement(s));
    return std::nullopt;
}

// With top-level await enabled, the module becomes a coroutine on its first async statement.
// Elsewhere the flag must already be set, which scan_function_def does before it scans an async
// body. A class body inside an async function has a table of its own without the flag, so the
// statement is refused there.
Status Builder::check_async_statement(TextRange r, const char* message) {
    if (top_level_await_ && cur().kind == ScopeKind::Module) {
        cur().coroutine = true;
        return std::nullopt;
    }
    if (!cur().coroutine) return error_at(message, r);
    return std::nullopt;
}

// Visits one statement and the statements nested in it. Expressions that belong to the scope
// around a definition are scanned before the definition's own scope is opened.
Status Builder::scan_statement(const Stmt& s) {
    if (depth_exhausted()) return depth_error();
    DepthGuard guard(depth_);

    // The future prologue: a docstring and `from __future__` imports only.
    if (s.kind == StmtKind::Expr && is_string_expr(*s.expr.value)) {
        // A docstring moves the state from 0 to 1; a string at any later point closes the
        // prologue. Docstring, future import, string, future import goes 1, 1, 2 and then fails.
        // Function bodies pass through here as well, but their def has already set 2, so a future
        // import inside them is refused.
        future_state_ = future_state_ == 0 ? 1 : 2;
    } else if (is_future_import(s)) {
        if (future_state_ == 2)
            return error_at("from __future__ imports must occur at the beginning of the file", s.range());
        future_state_ = 1;
    } else {
        future_state_ = 2;
    }

    switch (s.kind) {
        case StmtKind::FunctionDef: return scan_function_def(s.function_def);
        case StmtKind::ClassDef: return scan_class_def(s.class_def);
        case StmtKind::Return: return scan_optional(s.return_.value, ScanContext::Load);
        case StmtKind::Delete: return scan_expressions(s.delete_.targets, ScanContext::Del);
        case StmtKind::TypeAlias: return scan_type_alias(s.type_alias);
        // Targets come before the value, which fixes the order in which names and nested scopes
        // enter the table.
        case StmtKind::Assign:
            DZ_TRY(scan_expressions(s.assign.targets, ScanContext::Store));
            return scan_expression(*s.assign.value, ScanContext::Load);
        // The target counts as assigned and not as read: x += 1 sets DEF_LOCAL alone, so a later
        // global x is reported as assigned to before the declaration.
        case StmtKind::AugAssign:
            DZ_TRY(scan_expression(*s.aug_assign.target, ScanContext::Store));
            return scan_expression(*s.aug_assign.value, ScanContext::Load);
        case StmtKind::AnnAssign: return scan_annotated_assignment(s.ann_assign);
        case StmtKind::For: {
            const StmtFor& f = s.for_;
            if (f.is_async) DZ_TRY(check_async_statement(f.range, "'async for' outside async function"));
            DZ_TRY(scan_expression(*f.target, ScanContext::Store));
            DZ_TRY(scan_expression(*f.iter, ScanContext::Load));
            // The old value is put back rather than false, as the loop may itself stand in a
            // conditional block. The target and the iterable are scanned before the flag is set.
            bool saved = in_conditional_block_;
            in_conditional_block_ = true;
            DZ_TRY(scan_statements(f.body));
            DZ_TRY(scan_statements(f.orelse));
            in_conditional_block_ = saved;
            return std::nullopt;
        }
        case StmtKind::While: {
            const StmtWhile& w = s.while_;
            DZ_TRY(scan_expression(*w.test, ScanContext::Load));
            bool saved = in_conditional_block_;
            in_conditional_block_ = true;
            DZ_TRY(scan_statements(w.body));
            DZ_TRY(scan_statements(w.orelse));
            in_conditional_block_ = saved;
            return std::nullopt;
        }
        case StmtKind::If: {
            const StmtIf& i = s.if_;
            DZ_TRY(scan_expression(*i.test, ScanContext::Load));
            bool saved = in_conditional_block_;
            in_conditional_block_ = true;
            DZ_TRY(scan_statements(i.body));
            // An else clause has no test, so just its body is scanned.
            for (const ElifElseClause& c : i.elif_else_clauses) {
                if (c.test) DZ_TRY(scan_expression(*c.test, ScanContext::Load));
                DZ_TRY(scan_statements(c.body));
            }
            in_conditional_block_ = saved;
            return std::nullopt;
        }
        case StmtKind::With: {
            const StmtWith& w = s.with;
            if (w.is_async) DZ_TRY(check_async_statement(w.range, "'async with' outside async function"));
            // A with body counts as conditional too, and so do its items.
            bool saved = in_conditional_block_;
            in_conditional_block_ = true;
            for (const WithItem& item : w.items) {
                DZ_TRY(scan_expression(item.context_expr, ScanContext::Load));
                DZ_TRY(scan_optional(item.optional_vars, ScanContext::Store));
            }
            DZ_TRY(scan_statements(w.body));
            in_conditional_block_ = saved;
            return std::nullopt;
        }
        case StmtKind::Match: {
            const StmtMatch& m = s.match;
            DZ_TRY(scan_expression(*m.subject, ScanContext::Load));
            bool saved = in_conditional_block_;
            in_conditional_block_ = true;
            // A case's names are bound by its pattern before the guard is scanned, and they belong
            // to the scope around the match, since a case opens none.
            for (const MatchCase& c : m.cases) {
                DZ_TRY(scan_pattern(c.pattern));
                DZ_TRY(scan_optional(c.guard, ScanContext::Load));
                DZ_TRY(scan_statements(c.body));
            }
            in_conditional_block_ = saved;
            return std::nullopt;
        }
        case StmtKind::Raise:
            DZ_TRY(scan_optional(s.raise.exc, ScanContext::Load));
            return scan_optional(s.raise.cause, ScanContext::Load);
        case StmtKind::Try: {
            const StmtTry& t = s.try_;
            bool saved = in_conditional_block_;
            in_conditional_block_ = true;
            DZ_TRY(scan_statements(t.body));
            for (const ExceptHandler& h : t.handlers) {
                DZ_TRY(scan_optional(h.type_, ScanContext::Load));
                // The name after as is an ordinary binding of the enclosing scope, placed at the
                // range of the whole handler.
                if (h.name) DZ_TRY(register_name(h.name->id, SymbolUse::Assigned, h.range));
                DZ_TRY(scan_statements(h.body));
            }
            DZ_TRY(scan_statements(t.orelse));
            DZ_TRY(scan_statements(t.finalbody));
            in_conditional_block_ = saved;
            return std::nullopt;
        }
        case StmtKind::Assert:
            DZ_TRY(scan_expression(*s.assert_.test, ScanContext::Load));
            return scan_optional(s.assert_.msg, ScanContext::Load);
        case StmtKind::Import: return scan_import_aliases(s.import.names);
        case StmtKind::ImportFrom: return scan_import_aliases(s.import_from.names);
        case StmtKind::Global:
            // Each name gets the range of the whole statement, so an error about any of them
            // points at the full declaration.
            for (const Identifier& n : s.global.names)
                DZ_TRY(register_name(n.id, SymbolUse::DeclareGlobal, s.global.range));
            return std::nullopt;
        case StmtKind::Nonlocal:
            for (const Identifier& n : s.nonlocal.names)
                DZ_TRY(register_name(n.id, SymbolUse::DeclareNonlocal, s.nonlocal.range));
            return std::nullopt;
        case StmtKind::Expr: return scan_expression(*s.expr.value, ScanContext::Load);
        case StmtKind::Pass:
        case StmtKind::Break:
        case StmtKind::Continue: return std::nullopt;
        case StmtKind::IpyEscapeCommand: return error_at("invalid syntax", s.range());
    }
    return std::nullopt;
}

// Records what an import binds. import a.b.c binds a, import a.b as c binds c, and a star binds
// nothing that could be recorded here; it is accepted in a module and refused elsewhere.
Status Builder::scan_import_aliases(const std::vector<Alias>& names) {
    for (const Alias& a : names) {
        if (a.asname) {
            DZ_TRY(register_name(a.asname->id, SymbolUse::Imported, a.name.range));
            continue;
        }
        std::string_view n = name_text(a.name.id);
        if (n == "*") {
            if (cur().kind != ScopeKind::Module)
                return error_at("import * only allowed at module level", a.name.range);
            continue;
        }
        size_t dot = n.find('.');
        if (dot == std::string_view::npos) {
            DZ_TRY(check_debug_name(n, ScanContext::Store, a.name.range));
            DZ_TRY(register_name(a.name.id, SymbolUse::Imported, a.name.range));
        } else {
            std::string_view head = n.substr(0, dot);
            DZ_TRY(check_debug_name(head, ScanContext::Store, a.name.range));
            DZ_TRY(register_name(head, SymbolUse::Imported, a.name.range));
        }
    }
    return std::nullopt;
}

// Defaults are evaluated where the function is defined, so the callers run this before they open
// the function's scope. A name in a default therefore never refers to a parameter of the same
// function.
Status Builder::scan_defaults(const Parameters& p) {
    for (const ParameterWithDefault& d : p.posonlyargs) DZ_TRY(scan_optional(d.default_, ScanContext::Load));
    for (const ParameterWithDefault& d : p.args) DZ_TRY(scan_optional(d.default_, ScanContext::Load));
    for (const ParameterWithDefault& d : p.kwonlyargs) DZ_TRY(scan_optional(d.default_, ScanContext::Load));
    return std::nullopt;
}

// Tells scan_function_def whether the type parameter scope needs the extra .kwdefaults parameter.
static bool has_kwonly_default(const Parameters* p) {
    if (!p) return false;
    for (const ParameterWithDefault& d : p->kwonlyargs)
        if (d.default_) return true;
    return false;
}

// The name, the defaults and the decorators belong to the enclosing scope and are scanned first.
// For def f[T](a: T = d) the outer scope gets f and d, a type parameter scope gets T, and the
// annotation scope and the body scope are opened inside it one after the other. Without type
// parameters they are opened directly in the enclosing scope.
Status Builder::scan_function_def(const StmtFunctionDef& f) {
    DZ_TRY(register_name(f.name.id, SymbolUse::Assigned, f.range));
    TextRange def = definition_keyword_range(f.range, f.decorator_list, f.is_async ? "async def " : "def ");
    uint32_t line = line_of(def.start);
    if (f.parameters) DZ_TRY(scan_defaults(*f.parameters));
    DZ_TRY(scan_decorators(f.decorator_list));
    if (f.type_params) {
        DZ_TRY(enter_type_params_scope(f.name.id, def, false, has_kwonly_default(f.parameters.get()), false));
        DZ_TRY(scan_type_params(*f.type_params));
    }
    DZ_TRY(enter_function_scope(f.name.id, f.parameters.get(), line, f.returns.get(),
                                f.is_async ? ScopeKind::AsyncFunction : ScopeKind::Function, true));
    // Set before the body is scanned, because check_async_statement reads it for async for and
    // async with.
    if (f.is_async) cur().coroutine = true;
    DZ_TRY(scan_statements(f.body));
    leave_scope();
    // The body scope is closed first; the type parameter scope around it was opened earlier and
    // must go last.
    if (f.type_params) leave_scope();
    return std::nullopt;
}

// Scans a class from the outside in: name and decorators in the enclosing scope, then the type
// parameters if there are any, then the bases and keywords, and last the body in its own scope.
// The enclosing class name is kept so that names after an inner class are mangled with the outer
// one again.
Status Builder::scan_class_def(const StmtClassDef& c) {
    std::optional<Name> kept_class = class_name_;
    DZ_TRY(register_name(c.name.id, SymbolUse::Assigned, c.range));
    TextRange def = definition_keyword_range(c.range, c.decorator_list, "class ");
    uint32_t line = line_of(def.start);
    DZ_TRY(scan_decorators(c.decorator_list));
    if (c.type_params) {
        DZ_TRY(enter_type_params_scope(c.name.id, def, true, false, false));
        // Set early for a generic class, so that its type parameters and bases are scanned with
        // the new class name. The bases of a plain class are still scanned with the enclosing one.
        class_name_ = c.name.id;
        DZ_TRY(scan_type_params(*c.type_params));
    }
    if (c.arguments) {
        DZ_TRY(scan_expressions(c.arguments->args, ScanContext::Load));
        for (const Keyword& k : c.arguments->keywords)
            if (k.arg) DZ_TRY(check_debug_name(name_text(k.arg->id), ScanContext::Store, k.range));
        for (const Keyword& k : c.arguments->keywords) DZ_TRY(scan_expression(k.value, ScanContext::Load));
    }
    enter_scope(c.name.id, ScopeKind::Class, line);
    bool saved_conditional = in_conditional_block_;
    // A class starts unconditional even if it stands in an if block; the flag describes
    // annotations relative to their own class body.
    in_conditional_block_ = false;
    class_name_ = c.name.id;
    if (c.type_params) {
        // The body binds __type_params__ from .type_params. The latter is bound in the type
        // parameter scope, so the analysis finds it there and makes it free in the class.
        DZ_TRY(register_name("__type_params__", SymbolUse::Assigned, c.range));
        DZ_TRY(register_name(".type_params", SymbolUse::Used, c.range));
    }
    DZ_TRY(scan_statements(c.body));
    leave_scope();
    in_conditional_block_ = saved_conditional;
    if (c.type_params) leave_scope();
    class_name_ = std::move(kept_class);
    return std::nullopt;
}

// The alias name is bound in the enclosing scope, while the value gets a scope of its own, as it
// is evaluated separately.
Status Builder::scan_type_alias(const StmtTypeAlias& t) {
    if (t.name->kind != ExprKind::Name) return error_at("type alias expects name", t.name->range());
    DZ_TRY(scan_expression(*t.name, ScanContext::Store));
    const Name& alias = t.name->name.id;
    // Asked before the type parameter scope is opened, since the innermost scope is a different
    // one afterwards.
    bool in_class = cur().kind == ScopeKind::Class;
    if (t.type_params) {
        DZ_TRY(enter_type_params_scope(alias, t.range, false, false, true));
        DZ_TRY(scan_type_params(*t.type_params));
    }
    enter_scope(alias, ScopeKind::TypeAlias, line_of(t.range.start));
    DZ_TRY(register_name(".format", SymbolUse::Param, t.range));
    DZ_TRY(register_name(".format", SymbolUse::Used, t.range));
    if (in_class) {
        // Lets the value look at the names of the class body. The use of __classdict__ travels up
        // as a free name, and the class sets needs_class_dict when it arrives there.
        cur().can_see_class_scope = true;
        DZ_TRY(register_name("__classdict__", SymbolUse::Used, t.value->range()));
    }
    DZ_TRY(scan_expression(*t.value, ScanContext::Load));
    leave_scope();
    if (t.type_params) leave_scope();
    return std::nullopt;
}

// ---- expressions --------------------------------------------------------------------------

static const char* scope_description(const SymbolTable& t) {
    // A null result means that named, await and yield expressions are not refused on account of
    // the scope. For a type variable the text is the one stored in scope_info, which must be set
    // before its expression is scanned.
    switch (t.kind) {
        case ScopeKind::TypeParams: return "the definition of a generic";
        case ScopeKind::Annotation: return "an annotation";
        case ScopeKind::TypeAlias: return "a type alias";
        case ScopeKind::TypeVariable: return t.scope_info;
        default: return nullptr;
    }
}

// Visits one expression. The context is handed to the parts that share its role: in a, *b = v the
// Store passes through the tuple and the star down to both names.
Status Builder::scan_expression(const Expr& e, ScanContext ctx) {
    if (depth_exhausted()) return depth_error();
    DepthGuard guard(depth_);

    const char* what = nullptr;
    switch (e.kind) {
        case ExprKind::Named: what = "named"; break;
        case ExprKind::Await: what = "await"; break;
        case ExprKind::Yield:
        case ExprKind::YieldFrom: what = "yield"; break;
        default: break;
    }
    if (what) {
        // The test looks at the innermost scope, so a yield in a lambda inside an annotation is
        // not refused here. An assignment expression in a comprehension gets past it as well, and
        // scan_named then walks outward to find the scope it belongs to.
        if (const char* within = scope_description(cur()))
            return error_at(fmt::format("{} expression cannot be used within {}", what, within), e.range());
    }

    switch (e.kind) {
        case ExprKind::BoolOp: return scan_expressions(e.bool_op.values, ctx);
        case ExprKind::Set: return scan_expressions(e.set.elts, ctx);
        case ExprKind::List: return scan_expressions(e.list.elts, ctx);
        case ExprKind::Tuple: return scan_expressions(e.tuple.elts, ctx);
        case ExprKind::BinOp:
            DZ_TRY(scan_expression(*e.bin_op.left, ctx));
            return scan_expression(*e.bin_op.right, ctx);
        case ExprKind::UnaryOp: return scan_expression(*e.unary_op.operand, ctx);
        case ExprKind::Starred: return scan_expression(*e.starred.value, ctx);
        case ExprKind::Compare:
            DZ_TRY(scan_expression(*e.compare.left, ctx));
            return scan_expressions(e.compare.comparators, ctx);
        case ExprKind::If:
            // The three parts are plain reads whatever the context. An assignment expression
            // inside an iterable is still caught here by in_iterable_.
            DZ_TRY(scan_expression(*e.if_.test, ScanContext::Load));
            DZ_TRY(scan_expression(*e.if_.body, ScanContext::Load));
            return scan_expression(*e.if_.orelse, ScanContext::Load);
        case ExprKind::Dict:
            // An item without a key is an unpacked mapping. The keys are scanned before the
            // values, not pair by pair.
            for (const DictItem& item : e.dict.items)
                if (item.key) DZ_TRY(scan_expression(*item.key, ctx));
            for (const DictItem& item : e.dict.items) DZ_TRY(scan_expression(item.value, ctx));
            return std::nullopt;
        case ExprKind::Slice:
            DZ_TRY(scan_optional(e.slice.lower, ctx));
            DZ_TRY(scan_optional(e.slice.upper, ctx));
            return scan_optional(e.slice.step, ctx);
        case ExprKind::Call: {
            const ExprCall& c = e.call;
            DZ_TRY(scan_expression(*c.func, ctx == ScanContext::IterDefinition ? ScanContext::IterDefinition
                                                                               : ScanContext::Load));
            DZ_TRY(scan_expressions(c.arguments.args, ScanContext::Load));
            // A keyword named __debug__ is refused as if it were assigned. The names are checked
            // before the values are scanned, so this error comes first.
            for (const Keyword& k : c.arguments.keywords)
                if (k.arg) DZ_TRY(check_debug_name(name_text(k.arg->id), ScanContext::Store, k.range));
            for (const Keyword& k : c.arguments.keywords) DZ_TRY(scan_expression(k.value, ScanContext::Load));
            return std::nullopt;
        }
        case ExprKind::Attribute:
            // The attribute name is checked in the outer context, so it may be read but not
            // assigned or deleted. The object itself is merely read: a.b = 1 records a use of a
            // and no binding.
            DZ_TRY(check_debug_name(name_text(e.attribute.attr.id), ctx, e.attribute.range));
            return scan_expression(*e.attribute.value, ScanContext::Load);
        case ExprKind::Subscript:
            DZ_TRY(scan_expression(*e.subscript.value, ScanContext::Load));
            return scan_expression(*e.subscript.slice, ScanContext::Load);
        case ExprKind::Name: return scan_name(e.name, ctx);
        case ExprKind::FString:
            // A tree read from node objects keeps its values as expressions.
            if (e.fstring.runtime_joined_str) {
                for (const Expr& v : *e.fstring.runtime_joined_str) DZ_TRY(scan_expression(v, ScanContext::Load));
                return std::nullopt;
            }
            // Plain string parts hold no expressions and are skipped.
            for (const FStringPart& part : e.fstring.value.parts())
                if (part.kind == FStringPartKind::FString)
                    DZ_TRY(scan_interpolations(part.fstring.elements, false));
            return std::nullopt;
        case ExprKind::TString:
            if (e.tstring.runtime_template_str) {
                for (const Expr& v : *e.tstring.runtime_template_str) DZ_TRY(scan_expression(v, ScanContext::Load));
                return std::nullopt;
            }
            for (const TString& part : e.tstring.value.parts()) DZ_TRY(scan_interpolations(part.elements, true));
            return std::nullopt;
        case ExprKind::Lambda: return scan_lambda(e.lambda);
        case ExprKind::ListComp:
            return scan_comprehension("<listcomp>", e.list_comp.elt.get(), nullptr, e.list_comp.generators,
                                      e.list_comp.range, false, ctx);
        case ExprKind::SetComp:
            return scan_comprehension("<setcomp>", e.set_comp.elt.get(), nullptr, e.set_comp.generators,
                                      e.set_comp.range, false, ctx);
        case ExprKind::DictComp:
            // An entry without a key stands for an unpacked mapping.
            if (!e.dict_comp.key)
                return error_at("dict unpacking cannot be used in dict comprehension", e.dict_comp.range);
            return scan_comprehension("<dictcomp>", e.dict_comp.key.get(), e.dict_comp.value.get(),
                                      e.dict_comp.generators, e.dict_comp.range, false, ctx);
        case ExprKind::Generator:
            return scan_comprehension("genexpr", e.generator.elt.get(), nullptr, e.generator.generators,
                                      e.generator.range, true, ctx);
        case ExprKind::Named: return scan_named(e.named, ctx);
        case ExprKind::Await: {
            SymbolTable& t = cur();
            bool top_level = top_level_await_ && t.kind == ScopeKind::Module;
            // A comprehension may contain await in any function at this point. The mark on it is
            // judged when it ends, where scan_comprehension requires an async scope around it
            // unless it is a generator expression.
            if (top_level || t.kind == ScopeKind::Comprehension || t.kind == ScopeKind::AsyncFunction) {
                DZ_TRY(scan_expression(*e.await.value, ctx));
                cur().coroutine = true;
                return std::nullopt;
            }
            if (t.kind == ScopeKind::Module || t.kind == ScopeKind::Class)
                return error_at("'await' outside function", e.range());
            return error_at("'await' outside async function", e.range());
        }
        case ExprKind::Yield:
        case ExprKind::YieldFrom: {
            const Box<Expr>& value = e.kind == ExprKind::Yield ? e.yield.value : e.yield_from.value;
            // The value is scanned first, so an error inside it is reported before the one about
            // the yield itself.
            DZ_TRY(scan_optional(value, ctx));
            cur().generator = true;
            // comp_desc_ may belong to a comprehension further out, so the kind is tested as well:
            // a yield in a lambda inside a comprehension is accepted.
            if (comp_desc_ && cur().kind == ScopeKind::Comprehension)
                return error_at(fmt::format("'yield' inside {}", comp_desc_), e.range());
            return std::nullopt;
        }
        case ExprKind::IpyEscapeCommand: return error_at("invalid syntax", e.range());
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral:
        case ExprKind::Constant: return std::nullopt;
    }
    return std::nullopt;
}

Status Builder::scan_interpolations(const std::vector<InterpolatedStringElement>& elements, bool tstring) {
    // Format specs call this function again without passing through scan_expression, so the stack
    // has to be checked here too. The depth counter is not consulted.
    if (stack_remaining() < kStackReserve) return depth_error();
    for (const InterpolatedStringElement& el : elements) {
        if (el.kind != InterpolatedStringElementKind::Interpolation) continue;
        const InterpolatedElement& i = el.interpolation;
        DZ_TRY(scan_expression(*i.expression, ScanContext::Load));
        if (!tstring) {
            // A format spec is either a list of elements or, in a tree read from node objects, an
            // expression of its own. In f"{x:{w}}" x is scanned first and then w, through the
            // elements of the spec.
            if (i.runtime_formatted_value_format_spec)
                DZ_TRY(scan_expression(*i.runtime_formatted_value_format_spec, ScanContext::Load));
            else if (i.format_spec)
                DZ_TRY(scan_interpolations(i.format_spec->elements, false));
        } else if (!i.runtime_str) {
            // Without runtime_str the spec comes as a list of elements, like that of an f-string;
            // with it, the spec is a ready expression.
            if (i.format_spec) DZ_TRY(scan_interpolations(i.format_spec->elements, true));
        } else if (i.runtime_interpolation_format_spec) {
            DZ_TRY(scan_expression(*i.runtime_interpolation_format_spec, ScanContext::Load));
        }
    }
    return std::nullopt;
}

Status Builder::scan_name(const ExprName& n, ScanContext ctx) {
    DZ_TRY(check_debug_name(name_text(n.id), ctx, n.range));
    // Annotations on variables in a function are not evaluated, so their names must leave no
    // trace. The check above still applies to them.
    if (cur().in_unevaluated_annotation) return std::nullopt;
    switch (ctx) {
        case ScanContext::Load:
        case ScanContext::IterDefinition: DZ_TRY(register_name(n.id, SymbolUse::Used, n.range)); break;
        case ScanContext::IterTarget: DZ_TRY(register_name(n.id, SymbolUse::CompIter, n.range)); break;
        case ScanContext::Store:
        // del x makes x a name of this scope just as an assignment would, so it is not looked up
        // further out.
        case ScanContext::Del: DZ_TRY(register_name(n.id, SymbolUse::Assigned, n.range)); break;
    }
    // Calling super without arguments needs the class, so a read of the name in a function or
    // another inner scope also records a use of __class__. The analysis traces it to the nearest
    // class, which then sets needs_class_cell.
    if (ctx == ScanContext::Load && cur().kind != ScopeKind::Module && cur().kind != ScopeKind::Class &&
        n.id == std::string_view("super"))
        DZ_TRY(register_name("__class__", SymbolUse::Used, n.range));
    return std::nullopt;
}

// Handles an assignment expression. Outside a comprehension the target is bound in the current
// scope. Inside one it belongs to the nearest scope around the comprehensions: for def f(): [(y :=
// x) for x in a] the function gets y as a local, and the comprehension gets it as nonlocal and
// Free.
Status Builder::scan_named(const ExprNamed& n, ScanContext ctx) {
    // The context covers the iterable itself, the flag covers expressions nested deeper in it.
    if (ctx == ScanContext::IterDefinition || in_iterable_)
        return error_at("assignment expression cannot be used in a comprehension iterable expression", n.range);
    if (n.target->kind != ExprKind::Name) {
        DZ_TRY(scan_expression(*n.value, ScanContext::Load));
        return scan_expression(*n.target, ScanContext::Store);
    }
    const ExprName& target = n.target->name;
    DZ_TRY(check_debug_name(name_text(target.id), ScanContext::Store, target.range));
    const Name* cls = class_name_ ? &*class_name_ : nullptr;
    if (cur().kind == ScopeKind::Comprehension) {
        SymbolTable& inner = cur();
        Name inner_name = mangle_name(cls, inner.mangle_set, target.id);
        // The walk starts at the innermost comprehension itself, so its own loop variables are
        // protected along with those of the comprehensions around it.
        for (size_t i = stack_.size(); i-- > 0;) {
            SymbolTable& t = *stack_[i];
            // The name is mangled anew for each table, since the set of names to mangle can differ
            // between them.
            Name m = mangle_name(cls, t.mangle_set, target.id);
            switch (t.kind) {
                case ScopeKind::Comprehension: {
                    // [(i := 0) for i in r] ends here, as i already carries DEF_COMP_ITER from the
                    // loop.
                    const Symbol* s = t.lookup(name_text(m));
                    if (s && (s->flags & DEF_LOCAL) && (s->flags & DEF_COMP_ITER))
                        return error_at(
                            fmt::format("assignment expression cannot rebind comprehension iteration variable '{}'",
                                        name_text(target.id)),
                            target.range);
                    continue;
                }
                case ScopeKind::Annotation: continue;
                case ScopeKind::Function:
                case ScopeKind::AsyncFunction:
                case ScopeKind::Lambda: {
                    const Symbol* s = t.lookup(name_text(m));
                    // If the function has declared the name global, the comprehension must refer
                    // to the module's variable and not to a local of the function.
                    bool global = s && (s->flags & DEF_GLOBAL);
                    // Just the innermost comprehension gets the entry. If others lie between it
                    // and the function, the analysis adds the pass-through entries to them.
                    Symbol& mine = inner.symbols.find_or_add(inner_name);
                    if (global) {
                        mine.scope = SymbolScope::GlobalExplicit;
                        mine.flags |= DEF_GLOBAL;
                    } else {
                        mine.scope = SymbolScope::Free;
                        mine.flags |= DEF_NONLOCAL;
                    }
                    t.symbols.find_or_add(m).flags |= DEF_LOCAL;
                    break;
                }
                case ScopeKind::Module: {
                    // Both sides are marked as explicit globals, since a module variable cannot be
                    // reached as a free name.
                    Symbol& mine = inner.symbols.find_or_add(inner_name);
                    mine.scope = SymbolScope::GlobalExplicit;
                    mine.flags |= DEF_GLOBAL;
                    Symbol& g = t.symbols.find_or_add(m);
                    g.scope = SymbolScope::GlobalExplicit;
                    g.flags |= DEF_GLOBAL;
                    break;
                }
                case ScopeKind::Class:
                    // A comprehension cannot write to a variable of the class body around it, so
                    // there is no scope that could take the target.
                    return error_at("assignment expression within a comprehension cannot be used in a class body",
                                    target.range);
                case ScopeKind::TypeParams:
                    return error_at(
                        "assignment expression within a comprehension cannot be used within the definition of a generic",
                        target.range);
                case ScopeKind::TypeAlias:
                    return error_at("assignment expression within a comprehension cannot be used in a type alias",
                                    target.range);
                case ScopeKind::TypeVariable:
                    return error_at("assignment expression within a comprehension cannot be used in a TypeVar bound",
                                    target.range);
            }
            // The break inside the switch leaves just the switch; this one ends the walk once the
            // owning scope is found. Comprehension and annotation scopes skip it with continue and
            // go on outward.
            break;
        }
    }
    // In a comprehension this adds DEF_LOCAL to an entry whose scope is already set above, and the
    // preset scope stays as it is.
    DZ_TRY(scan_expression(*n.value, ScanContext::Load));
    return register_name(target.id, SymbolUse::Assigned, target.range);
}

// Adds the parameters to a scope that was just opened, so a name found by the lookup must be an
// earlier parameter. The starred ones come last: def f(a, *r, k, **kw) lists a, k, r, kw in
// varnames.
Status Builder::register_parameters(const Parameters& p) {
    auto one = [&](const Parameter& param) -> Status {
        if (cur().lookup(name_text(param.name.id)))
            return error_at(fmt::format("duplicate argument '{}' in function definition", name_text(param.name.id)),
                            param.range);
        return register_name(param.name.id, SymbolUse::Param, param.range);
    };
    for (const ParameterWithDefault& d : p.posonlyargs) DZ_TRY(one(d.parameter));
    for (const ParameterWithDefault& d : p.args) DZ_TRY(one(d.parameter));
    for (const ParameterWithDefault& d : p.kwonlyargs) DZ_TRY(one(d.parameter));
    if (p.vararg) DZ_TRY(one(*p.vararg));
    if (p.kwarg) DZ_TRY(one(*p.kwarg));
    return std::nullopt;
}

// The defaults are scanned in the enclosing scope, before the lambda's own is opened.
Status Builder::scan_lambda(const ExprLambda& l) {
    if (l.parameters) DZ_TRY(scan_defaults(*l.parameters));
    enter_scope(make_name("lambda"), ScopeKind::Lambda, line_of(l.range.start));
    if (l.parameters) DZ_TRY(register_parameters(*l.parameters));
    DZ_TRY(scan_expression(*l.body, ScanContext::Load));
    leave_scope();
    return std::nullopt;
}

// Scans a comprehension in a scope of its own, except for the first iterable, which is evaluated
// outside and passed in as the parameter .0. For a dict comprehension elt is the key and value the
// value; otherwise value is null.
Status Builder::scan_comprehension(std::string_view scope_name, const Expr* elt, const Expr* value,
                                   const std::vector<Comprehension>& generators, TextRange range,
                                   bool is_generator, ScanContext ctx) {
    if (generators.empty()) fatal_fault("symbol table: comprehension without generators");
    bool outer_iterable = in_iterable_;
    // A comprehension that is itself part of an iterable forbids assignment expressions
    // throughout, not just in its own iterables. The earlier value returns once the scope is
    // closed.
    if (ctx == ScanContext::IterDefinition) in_iterable_ = true;

    const Comprehension& first = generators[0];
    bool saved = in_iterable_;
    in_iterable_ = true;
    // Scanned before the scope is opened: in [x for x in x] the last x belongs to the enclosing
    // scope.
    DZ_TRY(scan_expression(first.iter, ScanContext::IterDefinition));
    in_iterable_ = saved;

    // Read before enter_scope changes the innermost table.
    bool enclosing_sees_class = cur().can_see_class_scope;
    enter_scope(make_name(scope_name), ScopeKind::Comprehension, line_of(range.start));
    if (first.is_async) cur().coroutine = true;
    // The analysis later merges inlined tables into their parent. Generator expressions keep a
    // scope of their own, and so do comprehensions placed directly in a scope that can see a
    // class.
    if (!is_generator && !enclosing_sees_class) cur().inlined = true;
    DZ_TRY(register_name(".0", SymbolUse::Param, range));

    const char* saved_desc = comp_desc_;
    // Saved and put back because comprehensions nest; the text is used for the yield error.
    comp_desc_ = scope_name == "<listcomp>"  ? "list comprehension"
                 : scope_name == "<setcomp>" ? "set comprehension"
                 : scope_name == "<dictcomp>" ? "dict comprehension"
                 : scope_name == "genexpr"   ? "generator expression"
                                             : "comprehension";

    DZ_TRY(scan_expression(first.target, ScanContext::IterTarget));
    DZ_TRY(scan_expressions(first.ifs, ScanContext::Load));
    // Unlike the first, the later iterables are scanned in the comprehension's scope, as they may
    // use variables of the earlier loops.
    for (size_t i = 1; i < generators.size(); ++i) {
        const Comprehension& g = generators[i];
        DZ_TRY(scan_expression(g.target, ScanContext::IterTarget));
        bool s2 = in_iterable_;
        in_iterable_ = true;
        DZ_TRY(scan_expression(g.iter, ScanContext::IterDefinition));
        in_iterable_ = s2;
        DZ_TRY(scan_expressions(g.ifs, ScanContext::Load));
        if (g.is_async) cur().coroutine = true;
    }
    // For a dict comprehension the value is scanned before the key.
    if (value) DZ_TRY(scan_expression(*value, ScanContext::Load));
    DZ_TRY(scan_expression(*elt, ScanContext::Load));

    cur().generator = is_generator;
    comp_desc_ = saved_desc;
    // Read before leave_scope moves the table away. It is set by an async loop, by await, or by an
    // async comprehension nested in this one.
    bool coroutine = cur().coroutine;
    leave_scope();
    in_iterable_ = outer_iterable;

    // An async list, set or dict comprehension runs as part of the surrounding code, so that code
    // must be able to await. If the outer scope is a comprehension, it takes over the mark and is
    // tested in the same way when it ends. A generator expression is exempt.
    if (!is_generator && coroutine) {
        SymbolTable& outer = cur();
        if (outer.kind == ScopeKind::Comprehension || outer.kind == ScopeKind::AsyncFunction ||
            (outer.kind == ScopeKind::Module && top_level_await_)) {
            outer.coroutine = true;
        } else {
            return error_at("asynchronous comprehension outside of an asynchronous function", range);
        }
    }
    return std::nullopt;
}

// ---- patterns -----------------------------------------------------------------------------

Status Builder::scan_pattern(const Pattern& p) {
    // Patterns nest independently of statements and expressions, so they count towards the same
    // depth limit here.
    if (depth_exhausted()) return depth_error();
    DepthGuard guard(depth_);
    switch (p.kind) {
        case PatternKind::MatchValue: return scan_expression(*p.match_value.value, ScanContext::Load);
        case PatternKind::MatchSingleton: return std::nullopt;
        case PatternKind::MatchSequence:
            for (const Pattern& q : p.match_sequence.patterns) DZ_TRY(scan_pattern(q));
            return std::nullopt;
        case PatternKind::MatchOr:
            for (const Pattern& q : p.match_or.patterns) DZ_TRY(scan_pattern(q));
            return std::nullopt;
        case PatternKind::MatchMapping: {
            const PatternMatchMapping& m = p.match_mapping;
            // The keys are expressions to be read; the names a mapping pattern binds come from its
            // sub-patterns and from the rest.
            for (const Expr& k : m.keys) DZ_TRY(scan_expression(k, ScanContext::Load));
            for (const Pattern& q : m.patterns) DZ_TRY(scan_pattern(q));
            if (m.rest) {
                // An underscore is a wildcard elsewhere in patterns, and here it is refused
                // instead of being bound.
                if (m.rest->id == std::string_view("_")) return error_at("invalid syntax", m.rest->range);
                DZ_TRY(register_name(m.rest->id, SymbolUse::Assigned, m.range));
            }
            return std::nullopt;
        }
        case PatternKind::MatchClass: {
            const PatternMatchClass& c = p.match_class;
            DZ_TRY(scan_expression(*c.cls, ScanContext::Load));
            for (const Pattern& q : c.arguments.patterns) DZ_TRY(scan_pattern(q));
            // Attribute names are checked as assignments but not recorded, since they belong to
            // the matched object. The check runs over the keywords before their patterns are
            // scanned.
            for (const PatternKeyword& k : c.arguments.keywords)
                DZ_TRY(check_debug_name(name_text(k.attr.id), ScanContext::Store, k.range));
            for (const PatternKeyword& k : c.arguments.keywords) DZ_TRY(scan_pattern(k.pattern));
            return std::nullopt;
        }
        case PatternKind::MatchStar:
            // A star without a name matches without binding anything.
            if (p.match_star.name)
                return register_name(p.match_star.name->id, SymbolUse::Assigned, p.match_star.range);
            return std::nullopt;
        case PatternKind::MatchAs:
            // With neither pattern nor name this is the wildcard and records nothing. For p as x
            // the names inside p are registered before x.
            if (p.match_as.pattern) DZ_TRY(scan_pattern(*p.match_as.pattern));
            if (p.match_as.name) return register_name(p.match_as.name->id, SymbolUse::Assigned, p.match_as.range);
            return std::nullopt;
    }
    return std::nullopt;
}

// ---- type parameters, annotations and functions ---------------------------------------------

Status Builder::enter_type_params_scope(const Name& name, TextRange r, bool is_class, bool has_kwdefaults,
                                        bool is_alias) {
    // Asked before the new scope is opened. The scope stays open on return: the caller adds the
    // type parameters and the definition inside it and then leaves it.
    bool in_class = cur().kind == ScopeKind::Class;
    enter_scope(name, ScopeKind::TypeParams, line_of(r.start));
    if (in_class) cur().can_see_class_scope = true;
    // The empty set marks the scope of a generic class. register_name adds each type parameter to
    // it, and scopes opened inside, other than the class body, take it over.
    if (is_class) cur().mangle_set.emplace();
    if (in_class) DZ_TRY(register_name("__classdict__", SymbolUse::Used, r));
    if (is_class) {
        // These names are both bound and read in this scope. The leading dot keeps them apart from
        // names in source text, where an identifier cannot start with a dot.
        DZ_TRY(register_name(".type_params", SymbolUse::Assigned, r));
        DZ_TRY(register_name(".type_params", SymbolUse::Used, r));
        DZ_TRY(register_name(".generic_base", SymbolUse::Assigned, r));
        DZ_TRY(register_name(".generic_base", SymbolUse::Used, r));
    } else if (!is_alias) {
        // The defaults of a generic function are evaluated outside this scope and reach it as
        // parameters; the second one exists when a keyword-only parameter has a default. A type
        // alias needs neither.
        DZ_TRY(register_name(".defaults", SymbolUse::Param, r));
        if (has_kwdefaults) DZ_TRY(register_name(".kwdefaults", SymbolUse::Param, r));
    }
    return std::nullopt;
}

// Each name is registered before its bound or default is scanned, so these expressions can refer
// to it. Bounds and defaults each get a scope of their own.
Status Builder::scan_type_params(const TypeParams& tps) {
    for (const TypeParam& tp : tps.type_params) {
        if (depth_exhausted()) return depth_error();
        DepthGuard guard(depth_);
        const Name& name = tp.name().id;
        DZ_TRY(register_name(name, SymbolUse::TypeParamDef, tp.range()));
        if (name == std::string_view("__classdict__"))
            return error_at(fmt::format("reserved name '{}' cannot be used for type parameter", name_text(name)),
                            tp.range());
        switch (tp.kind) {
            case TypeParamKind::TypeVar:
                // A tuple as bound means a list of constraints, which changes just the wording
                // used if a forbidden expression is found in it.
                if (tp.type_var.bound)
                    DZ_TRY(scan_type_variable_scope(*tp.type_var.bound, name,
                                                    tp.type_var.bound->kind == ExprKind::Tuple
                                                        ? "a TypeVar constraint"
                                                        : "a TypeVar bound"));
                if (tp.type_var.default_)
                    DZ_TRY(scan_type_variable_scope(*tp.type_var.default_, name, "a TypeVar default"));
                break;
            case TypeParamKind::TypeVarTuple:
                if (tp.type_var_tuple.default_)
                    DZ_TRY(scan_type_variable_scope(*tp.type_var_tuple.default_, name, "a TypeVarTuple default"));
                break;
            case TypeParamKind::ParamSpec:
                if (tp.param_spec.default_)
                    DZ_TRY(scan_type_variable_scope(*tp.param_spec.default_, name, "a ParamSpec default"));
                break;
        }
    }
    return std::nullopt;
}

// The view of the class is read from the type parameter scope before the new one is opened, and
// passed on to it. The info text must be stored before the expression is scanned, because the
// error for a named, await or yield expression reads it through scope_description.
Status Builder::scan_type_variable_scope(const Expr& e, const Name& name, const char* info) {
    bool sees = cur().can_see_class_scope;
    TextRange r = e.range();
    enter_scope(name, ScopeKind::TypeVariable, line_of(r.start));
    DZ_TRY(register_name(".format", SymbolUse::Param, r));
    DZ_TRY(register_name(".format", SymbolUse::Used, r));
    if (sees) {
        cur().can_see_class_scope = true;
        DZ_TRY(register_name("__classdict__", SymbolUse::Used, r));
    }
    cur().scope_info = info;
    DZ_TRY(scan_expression(e, ScanContext::Load));
    leave_scope();
    return std::nullopt;
}

// Names of an annotation scope that are only read become global reads when
// annotations are kept as text.
static void globalize_plain_uses(SymbolTable& t) {
    // Entries with a preset scope are left alone, and so is .format, whose parameter bit makes the
    // masked value differ from DEF_USE.
    for (Symbol& s : t.symbols)
        if (s.scope == SymbolScope::Unknown &&
            (s.flags & (DEF_LOCAL | DEF_PARAM | DEF_IMPORT | DEF_TYPE_PARAM | DEF_USE)) == DEF_USE)
            s.scope = SymbolScope::GlobalImplicit;
}

// Scans the annotations in a separate scope, closes it, then opens the scope of the function and
// registers its parameters. That last scope is left open for the caller, who scans the body and
// leaves it. The annotation scope is opened even if there are no annotations; annotations_used
// tells the cases apart.
Status Builder::enter_function_scope(const Name& name, const Parameters* params, uint32_t line,
                                     const Expr* returns, ScopeKind kind, bool defaults_visited) {
    if (!defaults_visited && params) DZ_TRY(scan_defaults(*params));
    if (kind == ScopeKind::Function || kind == ScopeKind::AsyncFunction) {
        // Computed before the annotation scope is opened, since it describes the scope around it:
        // annotations see a class if they stand in its body or in a scope that already sees it.
        bool u = cur().kind == ScopeKind::Class || cur().can_see_class_scope;
        enter_scope(make_name("__annotate__"), ScopeKind::Annotation, line);
        SymbolTable& a = cur();
        a.can_see_class_scope = u;
        Symbol& format = a.symbols.find_or_add(make_name(".format"));
        format.flags |= DEF_PARAM | DEF_USE;
        bool listed = false;
        for (const Name& v : cur_varnames_)
            if (v == std::string_view(".format")) listed = true;
        if (!listed) cur_varnames_.push_back(make_name(".format"));
        // The range is empty because a plain use stores no location.
        if (u) DZ_TRY(register_name("__classdict__", SymbolUse::Used, TextRange{}));
        bool saved = a.in_unevaluated_annotation;
        a.in_unevaluated_annotation = false;
        auto annotation = [&](const Box<Expr>& ann) -> Status {
            if (!ann) return std::nullopt;
            cur().annotations_used = true;
            return scan_expression(*ann, ScanContext::Load);
        };
        // The order here differs from that of register_parameters: both starred parameters come
        // before the keyword-only ones.
        if (params) {
            for (const ParameterWithDefault& d : params->posonlyargs) DZ_TRY(annotation(d.parameter.annotation));
            for (const ParameterWithDefault& d : params->args) DZ_TRY(annotation(d.parameter.annotation));
            if (params->vararg) DZ_TRY(annotation(params->vararg->annotation));
            if (params->kwarg) DZ_TRY(annotation(params->kwarg->annotation));
            for (const ParameterWithDefault& d : params->kwonlyargs) DZ_TRY(annotation(d.parameter.annotation));
        }
        if (returns) {
            cur().annotations_used = true;
            DZ_TRY(scan_expression(*returns, ScanContext::Load));
        }
        cur().in_unevaluated_annotation = saved;
        // A table that becomes a child is analysed with the rest. With future annotations it is
        // kept apart, where the analysis does not visit it, so its plain reads are settled here as
        // global.
        if (!future_annotations_) {
            leave_scope();
        } else {
            std::unique_ptr<SymbolTable> t = finish_scope_by_hand();
            globalize_plain_uses(*t);
            cur().kept_annotation_tables.push_back(std::move(t));
        }
    }
    enter_scope(name, kind, line);
    if (params) DZ_TRY(register_parameters(*params));
    return std::nullopt;
}

// Scans an annotated assignment: the target in the current scope, the annotation in a block shared
// by the annotated assignments of that scope, and the value, if any, in the current scope again.
Status Builder::scan_annotated_assignment(const StmtAnnAssign& a) {
    // The pointer stays good while the block is on the stack, because the tables are heap objects
    // and the vector moves just their owners.
    SymbolTable* s = &cur();
    s->annotations_used = true;
    const Expr& target = *a.target;
    // x: int makes x a local name even without a value. With parentheses, as in (x): int, the
    // target is not simple, and the name is bound just if a value follows.
    if (target.kind == ExprKind::Name && a.simple) {
        DZ_TRY(register_name(target.name.id, SymbolUse::AnnotationAssigned, target.name.range));
    } else if (target.kind == ExprKind::Name) {
        if (a.value) DZ_TRY(register_name(target.name.id, SymbolUse::Assigned, target.name.range));
    } else {
        DZ_TRY(scan_expression(target, ScanContext::Store));
    }
    const bool unevaluated = is_function_like(s->kind);
    TextRange ann_range = a.annotation->range();
    // Which annotations were reached must be recorded at run time when some may be skipped. A
    // module is treated so from its first annotation on, a class from its first annotation in a
    // conditional block. The flag keeps the name from being registered again.
    if ((s->kind == ScopeKind::Module || (s->kind == ScopeKind::Class && in_conditional_block_)) &&
        !s->has_conditional_annotations) {
        s->has_conditional_annotations = true;
        DZ_TRY(register_name("__conditional_annotations__", SymbolUse::Used, ann_range));
    }
    const bool c = s->kind == ScopeKind::Class || s->can_see_class_scope;
    // The first annotated assignment creates the block, and later ones find it and add to it. It
    // is made by hand and not by enter_scope because it hangs on annotation_block and is not one
    // of the children.
    if (!s->annotation_block) {
        auto b = std::make_unique<SymbolTable>();
        b->kind = ScopeKind::Annotation;
        b->name = make_name("__annotate__");
        b->id = next_id_++;
        b->line = line_of(ann_range.start);
        b->nested = s->nested || (s->kind != ScopeKind::Module && s->kind != ScopeKind::Class);
        b->can_see_class_scope = c;
        b->assignment_annotation_block = true;
        Symbol& format = b->symbols.find_or_add(make_name(".format"));
        format.flags |= DEF_PARAM | DEF_USE;
        b->varnames.push_back(make_name(".format"));
        s->annotation_block = std::move(b);
    }
    // The block goes onto the stack so that names in the annotation are recorded in it. Its own
    // parameter list is loaded in place of the scope's, so that finish_scope_by_hand writes the
    // same list back and restores the other one.
    stack_.push_back(std::move(s->annotation_block));
    saved_varnames_.push_back(std::move(cur_varnames_));
    cur_varnames_ = cur().varnames;
    SymbolTable& block = cur();
    if (c && !future_annotations_) {
        // Preset as Free, so the analysis does not search for it but hands it up as a free name to
        // the class, which then sets needs_class_dict.
        Symbol& cd = block.symbols.find_or_add(make_name("__classdict__"));
        cd.scope = SymbolScope::Free;
        cd.flags |= DEF_USE | DEF_FREE_CLASS;
    }
    if (s->has_conditional_annotations) block.has_conditional_annotations = true;
    bool saved = block.in_unevaluated_annotation;
    // Set for the visit of this annotation alone; in function scopes scan_name then records none
    // of its names.
    block.in_unevaluated_annotation = unevaluated;
    Status st = scan_expression(*a.annotation, ScanContext::Load);
    // The visit may fail deep inside nested scopes; the build ends then and
    // the stack is dropped as it is.
    if (st) return st;
    block.in_unevaluated_annotation = saved;
    // Takes the block off the stack again, which makes the annotated scope the innermost one
    // before the value is scanned below.
    std::unique_ptr<SymbolTable> done = finish_scope_by_hand();
    if (future_annotations_) globalize_plain_uses(*done);
    s->annotation_block = std::move(done);
    return scan_optional(a.value, ScanContext::Load);
}

}  // namespace

// Runs a fresh Builder for one module. The source text must be the one the tree was parsed from,
// since the byte ranges in the tree are turned into lines and columns with it.
SymbolTableResult build_module_symbol_table(const ModModule& module, std::string_view source,
                                            bool future_annotations, uint32_t depth_limit,
                                            bool top_level_await) {
    Builder b(source, depth_limit, top_level_await);
    return b.build_module(module, future_annotations);
}

// The same for a single expression, with the module scope as its root.
SymbolTableResult build_expression_symbol_table(const Expr& expr, std::string_view source,
                                                bool future_annotations, uint32_t depth_limit,
                                                bool top_level_await) {
    Builder b(source, depth_limit, top_level_await);
    return b.build_expression(expr, future_annotations);
}

}  // namespace dz
