// Checks of a tree converted from program-built node objects that the
// conversion itself does not make: the contexts of assignment and deletion
// targets, and names that stand for constants.
#include <fmt/format.h>

#include "compiler/parser/ast.h"
#include "modules/ast/ast_convert.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"

namespace dz {

using namespace ast;

namespace {

const char* ctx_name(ExprContext c) {
    switch (c) {
        case ExprContext::Load: return "Load";
        case ExprContext::Store: return "Store";
        case ExprContext::Del: return "Del";
        default: return "Invalid";
    }
}

struct Validator {
    VirtualMachine& vm;

    VoidResult name(const Name& id) {
        if (id == "None" || id == "True" || id == "False")
            return new_value_error_owned(vm, fmt::format("identifier field can't represent '{}' constant", id.view()));
        return {};
    }

    VoidResult target(const Expr& e, ExprContext want) {
        ExprContext have;
        switch (e.kind) {
            case ExprKind::Name:
                DZ_CHECK(name(e.name.id));
                have = e.name.ctx;
                break;
            case ExprKind::Attribute: have = e.attribute.ctx; break;
            case ExprKind::Subscript: have = e.subscript.ctx; break;
            case ExprKind::Starred:
                have = e.starred.ctx;
                if (have == want) return target(*e.starred.value, want);
                break;
            case ExprKind::List:
            case ExprKind::Tuple: {
                const auto& elts = e.kind == ExprKind::List ? e.list.elts : e.tuple.elts;
                have = e.kind == ExprKind::List ? e.list.ctx : e.tuple.ctx;
                if (have == want) {
                    for (const Expr& x : elts) DZ_CHECK(target(x, want));
                    return {};
                }
                break;
            }
            default:
                return new_value_error_owned(
                    vm, fmt::format("expression which can't be assigned to in {} context", ctx_name(want)));
        }
        if (have != want)
            return new_value_error_owned(vm, fmt::format("expression must have {} context but has {} instead",
                                                         ctx_name(want), ctx_name(have)));
        return {};
    }

    VoidResult body(const ThinNodeList<Stmt>& b) {
        for (const Stmt& s : b) DZ_CHECK(stmt(s));
        return {};
    }

    VoidResult stmt(const Stmt& s) {
        std::optional<VoidResult> out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out.emplace(stmt_inner(s)); });
        return std::move(*out);
    }

    VoidResult stmt_inner(const Stmt& s) {
        switch (s.kind) {
            case StmtKind::Assign:
                for (const Expr& t : s.assign.targets) DZ_CHECK(target(t, ExprContext::Store));
                return {};
            case StmtKind::AugAssign: return target(*s.aug_assign.target, ExprContext::Store);
            case StmtKind::AnnAssign: return target(*s.ann_assign.target, ExprContext::Store);
            case StmtKind::Delete:
                for (const Expr& t : s.delete_.targets) DZ_CHECK(target(t, ExprContext::Del));
                return {};
            case StmtKind::For:
                DZ_CHECK(target(*s.for_.target, ExprContext::Store));
                DZ_CHECK(body(s.for_.body));
                return body(s.for_.orelse);
            case StmtKind::With:
                for (const WithItem& w : s.with.items)
                    if (w.optional_vars) DZ_CHECK(target(*w.optional_vars, ExprContext::Store));
                return body(s.with.body);
            case StmtKind::FunctionDef: return body(s.function_def.body);
            case StmtKind::ClassDef: return body(s.class_def.body);
            case StmtKind::While:
                DZ_CHECK(body(s.while_.body));
                return body(s.while_.orelse);
            case StmtKind::If:
                DZ_CHECK(body(s.if_.body));
                for (const ElifElseClause& c : s.if_.elif_else_clauses) DZ_CHECK(body(c.body));
                return {};
            case StmtKind::Try:
                DZ_CHECK(body(s.try_.body));
                for (const ExceptHandler& h : s.try_.handlers) DZ_CHECK(body(h.body));
                DZ_CHECK(body(s.try_.orelse));
                return body(s.try_.finalbody);
            case StmtKind::Match:
                for (const MatchCase& c : s.match.cases) DZ_CHECK(body(c.body));
                return {};
            default: return {};
        }
    }
};

}  // namespace

VoidResult validate_mod(VirtualMachine& vm, const ast::Mod& tree) {
    Validator v{vm};
    if (tree.kind == ModKind::Module) return v.body(tree.module.body);
    return {};
}

}  // namespace dz
