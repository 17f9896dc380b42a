// Program-built `_ast` node trees back into the parser's tree, and the
// compile roads of node trees.
//
// Node objects carry line and column numbers, the internal tree byte
// offsets: the conversion lays the positions out on a blank source text in
// which every line a node names is as wide as the widest column named on it
// and every other line is empty (a scan of the whole tree finds them
// first), so the code generator's line table gives back the numbers the
// nodes held. Sizes are computed in 64 bits; a text of 4 GiB or more is
// refused with MemoryError.
#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile.h"
#include "compiler/driver/compile_warnings.h"
#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/symtable/preprocess.h"
#include "modules/ast/ast_convert.h"
#include "modules/ast/ast_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "runtime/types/attr_lookup.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "types/bytes/bytes.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "vm/code/code_constants.h"

namespace dz {

// Its result answers `items()` with (name, class) pairs, which FromPy::init reads. convert_tree
// holds the returned reference as long as its FromPy lives, because FromPy stores bare class
// pointers that it does not own.
CallResult<OwnedRef> ast_node_classes(VirtualMachine& vm);

using namespace ast;

namespace {

// The shared ceiling of `depth` for the position scan and the conversion. Reaching it gives a
// RecursionError instead of further native recursion. One level of syntax can cost more than one
// count: a required expression field takes two, one in req_box and one in boxed.
constexpr int kMaxDepth = 1500;

// A position as the node states it, before any clamping. The fields are 64 bits wide although
// to_int admits only 32-bit values, so later sums such as a column plus 12 cannot overflow.
struct Loc {
    int64_t line = 1, col = 0, end_line = 1, end_col = 0;
};

// The state of one conversion. The steps must run in this order: init fills the class tables, scan
// collects line widths, layout turns them into offsets, and then the converters such as expr, stmt
// and pattern build the tree. A converter run before layout would find no used lines, and its
// offsets would ignore columns.
struct FromPy {
    VirtualMachine& vm;
    // Borrowed from the caller, which has to keep it alive as long as this object.
    ObjectHeader* classes;
    // The fast path of kind_of: an object whose class is exactly a node class is answered by one
    // hash lookup.
    std::unordered_map<ObjectHeader*, std::string> names;  // concrete class -> name
    // The same pairs in the order init met them, for the base-class search in kind_of. It must not
    // grow after init: `other_types` holds views into these strings, and a reallocation would
    // leave them dangling.
    std::vector<std::pair<ObjectHeader*, std::string>> concrete;
    // Answers for classes not found in `names`, including the empty answer for values that are no
    // nodes, so the base-class search runs once for a class and not once for an object.
    std::unordered_map<ObjectHeader*, std::string_view> other_types;
    // The blank text's layout: the lines that nodes name, each as wide as
    // the widest column named on it; every other line is empty.
    std::unordered_map<int64_t, int64_t> widths;
    // This vector and the next two run in parallel: index i names one line, the offset where it
    // starts and its width. offset searches this one by bisection, so it has to stay sorted.
    std::vector<int64_t> used_lines;    // ascending
    std::vector<uint64_t> used_starts;  // offset of each used line
    std::vector<int64_t> used_widths;
    // Starts at 1, so a tree without positions still gets a blank text of one empty line.
    int64_t last_line = 1;

    // Indexing the map creates a missing entry with width 0, so a line named only at column 0
    // still counts as a used line. Widths only grow here; the widest column wins whatever the
    // order of the calls.
    void note_width(int64_t line, int64_t col) {
        int64_t& w = widths[line];
        if (col > w) w = col;
        if (line > last_line) last_line = line;
    }
    // Lays the lines out; the size of the text.
    uint64_t layout() {
        for (auto& [line, w] : widths) used_lines.push_back(line);
        std::sort(used_lines.begin(), used_lines.end());
        uint64_t before = 0;  // widths of the used lines so far
        for (int64_t line : used_lines) {
            // A line's start is the number of newlines before it, which is line - 1, plus the
            // widths of the used lines before it. Unused lines add just their newline, so they
            // need no entry of their own.
            used_starts.push_back(uint64_t(line - 1) + before);
            used_widths.push_back(widths[line]);
            before += uint64_t(widths[line]);
        }
        return uint64_t(last_line) + before;
    }
    // Keywords of decorated definitions, written into the blank text where
    // the node puts the definition, so the code generator finds its line.
    std::vector<std::pair<uint32_t, const char*>> def_keywords;
    // Raised and lowered by both scan_child and guarded. Errors travel as return values, so the
    // decrement after a step also runs when the step failed, and the count is balanced again
    // before the next phase.
    int depth = 0;
    // Set by init and needed by scan, which decides with it whether a value is a node to descend
    // into.
    OwnedRef ast_base;  // _ast.AST

    explicit FromPy(VirtualMachine& v, ObjectHeader* c) : vm(v), classes(c) {}

    // Fills the class tables from the module's classes. The abstract names are left out, so a
    // direct instance of `expr` or `stmt` finds no concrete class, gets the empty kind and is
    // refused by the converter that meets it.
    VoidResult init() {
        static const char* const abstract[] = {"AST",    "mod",          "stmt",    "expr",        "expr_context",
                                               "boolop", "operator",     "unaryop", "cmpop",       "excepthandler",
                                               "pattern", "type_ignore", "type_param", "slice"};
        DZ_TRY(OwnedRef items, call_method0(classes, "items"));
        DZ_TRY(OwnedRef it, get_iter(vm, items.get()));
        for (;;) {
            DZ_TRY(OwnedRef pair, iter_next(vm, it.get()));
            if (!pair) break;
            std::string name(as_wtf8(tuple_item(pair.get(), 0)));
            bool skip = false;
            for (const char* a : abstract) skip |= name == a;
            // This stands before the skip because "AST" is itself in the abstract list; after the
            // `continue` the base class would not be recorded.
            if (name == "AST") ast_base = OwnedRef::borrow(tuple_item(pair.get(), 1));
            if (skip) continue;
            names[tuple_item(pair.get(), 1)] = name;
            concrete.emplace_back(tuple_item(pair.get(), 1), name);
        }
        // Without the base class scan could not tell nodes from plain values, so the conversion
        // stops before reading the tree.
        if (!ast_base) return new_system_error(vm, "_ast has no AST class");
        return {};
    }

    // Looks the method up as an attribute and calls the bound result, so both a failed lookup and
    // a failing call come back as the error.
    ObjResult call_method0(ObjectHeader* o, std::string_view name) {
        DZ_TRY(OwnedRef m, get_attr_str(vm, o, name));
        return call_no_args(vm, m.get());
    }

    // The concrete node class name of an object ("" when it is no node).
    std::string_view kind_of(ObjectHeader* o) {
        ObjectHeader* t = o->type_obj();
        // An exact match needs no search through base classes. The view returned points into
        // `names`, which is not changed after init, so callers may keep it for the whole
        // conversion.
        auto it = names.find(t);
        if (it != names.end()) return it->second;
        // Other classes (subclasses of node classes, and every value that is
        // no node) are looked up once per conversion.
        auto seen = other_types.find(t);
        if (seen != other_types.end()) return seen->second;
        // Stays empty if no node class is among the bases. The empty kind equals none of the class
        // names, so callers reach their "expected some sort of" error without a separate test.
        std::string_view found;
        // The first match in table order decides. A program's own subclass of `Name` is therefore
        // converted as a `Name`, with the fields that class calls for.
        for (auto& [cls, name] : concrete)
            if (type_mro_contains(t, cls)) {
                found = name;
                break;
            }
        // The empty result is stored too; otherwise each further string or number of a class
        // already seen would repeat the whole search.
        other_types.emplace(t, found);
        return found;
    }

    // None is a singleton, so comparing addresses is enough and runs no program-defined equality.
    bool is_none(ObjectHeader* o) const { return o == vm.ctx->none_value; }

    // ---- field readers ----
    // Field names come from string literals: their interned str objects are
    // kept by the literal's address for the conversion.
    std::unordered_map<const char*, ObjectHeader*> name_objects;
    // The pointer is the key, so a repeated lookup does not hash the text. Two views can begin at
    // one address and still differ, so the stored text is compared and the entry replaced when it
    // does not match.
    ObjectHeader* name_object(std::string_view name) {
        auto [it, added] = name_objects.try_emplace(name.data(), nullptr);
        // `added` must be tested first: a fresh entry holds a null pointer, which the text
        // comparison would otherwise read.
        if (added || as_wtf8(it->second) != name) it->second = intern_str(name);
        return it->second;
    }
    // A null result without an error means that the attribute is absent. Callers have to test for
    // it before using the value; required and optional are the two usual ways to do so.
    ObjResult attr(ObjectHeader* o, std::string_view name) { return attr_obj(o, name_object(name)); }
    ObjResult attr_obj(ObjectHeader* o, ObjectHeader* name) {
        // The lookup can run program code, through a property for instance. An AttributeError
        // counts as an absent field, while any other exception is passed on and ends the
        // conversion.
        ObjResult r = get_attr(vm, o, name);
        if (r.is_err()) {
            PyErr e = r.take_err();
            if (exception_matches(e.get(), vm.ctx->exc_AttributeError)) return OwnedRef();
            return e;
        }
        return r;
    }
    // Refuses an absent field only. None comes back like any other value, because its meaning
    // depends on the field: it is a real value in a Constant but an error for an operand.
    ObjResult required(ObjectHeader* o, std::string_view name, std::string_view node) {
        DZ_TRY(OwnedRef v, attr(o, name));
        if (!v) return new_type_error_owned(vm, fmt::format("required field \"{}\" missing from {}", name, node));
        return v;
    }
    // Absent or None gives null.
    ObjResult optional(ObjectHeader* o, std::string_view name) {
        // Folds the two ways of leaving a field out into one null result, so callers need a single
        // test.
        DZ_TRY(OwnedRef v, attr(o, name));
        if (v && is_none(v.get())) return OwnedRef();
        return v;
    }
    // Reads a number that must fit a C int. A value that is not an integer raises ValueError with
    // its repr, and 2147483648, one past the maximum, raises OverflowError. The offset arithmetic
    // elsewhere relies on this bound.
    CallResult<int64_t> to_int(ObjectHeader* v) {
        if (!is_int(v)) {
            DZ_TRY(OwnedRef r, object_repr(vm, v));
            return new_value_error_owned(vm, fmt::format("invalid integer value: {}", as_wtf8(r.get())));
        }
        int64_t out = 0;
        // int_to_i64 reports whether the value fits 64 bits. It comes first so that the 32-bit
        // comparisons look at `out` only after it was filled in.
        if (!int_to_i64(v, out) || out > INT32_MAX || out < INT32_MIN)
            return new_overflow_error(vm, "Python int too large to convert to C int");
        return out;
    }
    CallResult<int64_t> int_field(ObjectHeader* o, std::string_view name, std::string_view node) {
        DZ_TRY(OwnedRef v, required(o, name, node));
        return to_int(v.get());
    }
    // Demands str itself, not a subclass. The range of the result is left unset, because the
    // position belongs to the owning node; callers that need it fill it in afterwards.
    CallResult<Identifier> identifier(ObjectHeader* v) {
        if (v->type_obj() != vm.ctx->str_type) return new_type_error(vm, "AST identifier must be of type str");
        Identifier id;
        id.id = Name(as_wtf8(v));
        return id;
    }
    // None gets its own ValueError here. Handed on to identifier, it would be reported as a wrong
    // type instead of a missing name.
    CallResult<Identifier> ident_field(ObjectHeader* o, std::string_view name, std::string_view node) {
        DZ_TRY(OwnedRef v, required(o, name, node));
        if (is_none(v.get()))
            return new_value_error_owned(vm, fmt::format("field '{}' is required for {}", name, node));
        return identifier(v.get());
    }
    // Tells "no name" apart from a bad name: absent or None gives an empty optional, while a value
    // that is not exactly str is still an error.
    CallResult<std::optional<Identifier>> opt_ident_field(ObjectHeader* o, std::string_view name) {
        DZ_TRY(OwnedRef v, optional(o, name));
        if (!v) return std::optional<Identifier>();
        DZ_TRY(Identifier id, identifier(v.get()));
        return std::optional<Identifier>(std::move(id));
    }

    // ---- locations ----
    // The four location attributes, read by attribute lookup: a class
    // attribute or a property of the node's class counts like a value in the
    // instance. The end is required only where `end_required` says so
    // (patterns, type parameters); elsewhere an absent end is the start.
    // The position scan reads them here too, so the blank text is laid out
    // for exactly the numbers the conversion then uses.
    CallResult<Loc> read_location(ObjectHeader* o, std::string_view node, bool end_required) {
        Loc p;
        DZ_TRY(p.line, int_field(o, "lineno", node));
        DZ_TRY(p.col, int_field(o, "col_offset", node));
        p.end_line = p.line;
        p.end_col = p.col;
        if (end_required) {
            // Here the end goes through int_field, so an absent attribute is a TypeError, and None
            // is refused by to_int as an invalid integer. In the other branch both simply keep the
            // default.
            DZ_TRY(p.end_line, int_field(o, "end_lineno", node));
            DZ_TRY(p.end_col, int_field(o, "end_col_offset", node));
        } else {
            DZ_TRY(OwnedRef el, optional(o, "end_lineno"));
            if (el) {
                DZ_TRY(p.end_line, to_int(el.get()));
            }
            DZ_TRY(OwnedRef ec, optional(o, "end_col_offset"));
            if (ec) {
                DZ_TRY(p.end_col, to_int(ec.get()));
            }
        }
        return p;
    }
    // Turns a node's position into offsets of the blank text, after checking that the range runs
    // forward. `node` is just the family name for messages, such as "expr". layout has to have
    // run, because offset reads its tables.
    CallResult<TextRange> location(ObjectHeader* o, std::string_view node, bool end_required = false) {
        DZ_TRY(Loc p, read_location(o, node, end_required));
        const int64_t line = p.line, col = p.col, end_line = p.end_line, end_col = p.end_col;
        if (end_line < line)
            return new_value_error_owned(vm, fmt::format("AST node line range ({}, {}) is not valid", line, end_line));
        // A negative line or column passes only when its end holds the same number. Line -1 to
        // line -1 is accepted and later stands for the start of the text; column -1 to column 5 is
        // refused.
        if ((line < 0 && line != end_line) || (col < 0 && col != end_col))
            return new_value_error_owned(
                vm, fmt::format("AST node column range ({}, {}) for line range ({}, {}) is not valid", col, end_col,
                                line, end_line));
        if (line == end_line && end_col < col)
            return new_value_error_owned(
                vm, fmt::format("line {}, column {}-{} is not a valid range", line, col, end_col));
        // Lines before 1 and negative columns stand for the text's start: a
        // range whose start then passes its end is refused too.
        int64_t sl = std::max<int64_t>(line, 1), sel = std::max<int64_t>(end_line, 1);
        int64_t sc = std::max<int64_t>(col, 0), sec = std::max<int64_t>(end_col, 0);
        uint64_t s = offset(line, col), e = offset(end_line, end_col);
        if (sl > sel || (sl == sel && sc > sec) || s > e)
            return new_value_error_owned(
                vm, fmt::format("line {}, column {}-{} is not a valid range", line, col, end_col));
        // The casts lose nothing: a line is below 2^31, and the widths together stay below 2^28
        // because convert_tree refuses a larger text, so every offset fits in 32 bits.
        return TextRange{uint32_t(s), uint32_t(e)};
    }
    // The location of a handler of a `try`/`except*` statement: the same
    // attributes without the range checks; an end before the start gives
    // the empty range at the start.
    CallResult<TextRange> unchecked_location(ObjectHeader* o, std::string_view node) {
        // The attributes still have to be readable integers, so errors from read_location come
        // through. Only the order of start and end is left unchecked, and it is repaired here
        // because a TextRange should not run backwards.
        DZ_TRY(Loc p, read_location(o, node, false));
        uint64_t s = offset(p.line, p.col), e = offset(p.end_line, p.end_col);
        if (e < s) e = s;
        return TextRange{uint32_t(s), uint32_t(e)};
    }
    uint64_t offset(int64_t line, int64_t col) const {
        // Must precede the search, which compares against stored lines; those start at 1.
        if (line < 1) line = 1;
        if (col < 0) col = 0;
        // Finds the first used line at or after `line`. If it is not the line itself, the entry
        // before it is the last used line above, from which the offset can still be worked out.
        auto it = std::lower_bound(used_lines.begin(), used_lines.end(), line);
        size_t i = size_t(it - used_lines.begin());
        if (it != used_lines.end() && *it == line)
            return used_starts[i] + uint64_t(std::min<int64_t>(col, used_widths[i]));
        // A line no node names (only reached through values the scan skipped).
        uint64_t before = i == 0 ? 0 : used_starts[i - 1] - uint64_t(used_lines[i - 1] - 1) + uint64_t(used_widths[i - 1]);
        return uint64_t(line - 1) + before;
    }

    // ---- depth guard ----
    // Every nested step counts one level: a list item and a required field
    // (context: the owning node), a boxed expression, a signature and an
    // optional sub-pattern (context: any AST node), a constant's items.
    enum class Ctx { Node, Ast, Compilation };
    // Runs one nested step with the depth check and enough native stack. A body expression of an
    // `Expression` node runs at depth 2 and each operand nested below adds 2, so the 750th runs at
    // 1500 and the 751st is refused. `ctx` and `node` affect only the message.
    template <class T, class Fn>
    CallResult<T> guarded(Ctx ctx, std::string_view node, Fn fn) {
        // Checked before the count is raised, so a refused step leaves `depth` as it was.
        if (depth >= kMaxDepth) {
            std::string where = ctx == Ctx::Node ? fmt::format("while traversing '{}' node", node)
                                : ctx == Ctx::Ast ? std::string("while traversing AST node")
                                                  : std::string("during compilation");
            return new_recursion_error(vm, "maximum recursion depth exceeded " + where);
        }
        ++depth;
        // The step may run on another stack segment inside a callback, so its result is carried
        // out through this variable. It is filled by the time maybe_grow_stack returns, which the
        // dereference below relies on.
        std::optional<CallResult<T>> out;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { out.emplace(fn()); });
        --depth;
        return std::move(*out);
    }

    // ---- list fields ----
    // Converts the items of list field `name` one by one, each as a nested
    // step. The length is read under the list's lock before and after every
    // item: a list that changes meanwhile (through a property of a node
    // class, or another thread) ends the walk with RuntimeError, never with
    // items skipped or dropped. An absent field is an empty list.
    template <class T, class Fn>
    CallResult<std::vector<T>> walk_list(ObjectHeader* o, std::string_view name, std::string_view node, Fn convert) {
        // Only an absent field becomes an empty list. None goes on to the list test and is refused
        // there, because attr, unlike optional, does not fold it into "absent".
        DZ_TRY(OwnedRef v, attr(o, name));
        std::vector<T> out;
        if (!v) return out;
        // A tuple is refused here even though the position scan walks through tuples; the scan
        // only gathers widths, while this check decides what a field may hold.
        if (!is_list(v.get()))
            return new_type_error_owned(vm, fmt::format("{} field \"{}\" must be a list, not a {}", node, name,
                                                        type_short_name(v->type_obj())));
        PyList* l = list_payload(v.get());
        size_t n;
        {
            // The lock covers just the read of the length. Keeping it while items are converted
            // would hold it during attribute lookups, which can run program code that touches the
            // same list.
            ReadGuard g(l->lock);
            n = l->items.size();
        }
        out.reserve(n);
        // Compares lengths only. An item replaced in place does not end the walk; the loop takes
        // whatever stands at index i when it gets there.
        auto same_size = [&] {
            ReadGuard g(l->lock);
            return l->items.size() == n;
        };
        auto changed = [&] {
            return new_exception_msg(vm, vm.ctx->exc_RuntimeError,
                                     fmt::format("{} field \"{}\" changed size during iteration", node, name));
        };
        for (size_t i = 0; i < n; ++i) {
            OwnedRef item;
            {
                ReadGuard g(l->lock);
                if (l->items.size() != n) return changed();
                // The reference is taken while the lock is held and kept in `item`, because the
                // conversion runs after the lock is gone and the list may drop its own reference
                // in the meantime.
                item = OwnedRef::borrow(l->items[i]);
            }
            // The level is counted here for all list fields, so the callbacks handed to walk_list
            // call expr, stmt or pattern directly, without a guard of their own.
            DZ_TRY(T x, guarded<T>(Ctx::Node, node, [&] { return convert(item.get()); }));
            out.push_back(std::move(x));
            // The check at the top of the loop would miss a change made while the last item was
            // converted, since no further round follows. This one covers it.
            if (!same_size()) return changed();
        }
        return out;
    }

    // ---- expressions ----
    CallResult<Expr> req_expr(ObjectHeader* o, std::string_view name, std::string_view node) {
        // For places that store the expression by value, such as a keyword's value or a
        // comprehension's target. It costs one level, where req_box costs two.
        DZ_TRY(OwnedRef v, required(o, name, node));
        if (is_none(v.get()))
            return new_value_error_owned(vm, fmt::format("field '{}' is required for {}", name, node));
        return guarded<Expr>(Ctx::Node, node, [&] { return expr(v.get()); });
    }
    // An expression converted one level down and boxed.
    CallResult<Box<Expr>> boxed(ObjectHeader* v) {
        // Counts one level with the message for any AST node, since the owner's name is not known
        // here. req_box adds a level of its own around this call; opt_box does not.
        DZ_TRY(Expr e, guarded<Expr>(Ctx::Ast, {}, [&] { return expr(v); }));
        return make_box<Expr>(std::move(e));
    }
    // A required expression field: its own level, and the boxing's.
    CallResult<Box<Expr>> req_box(ObjectHeader* o, std::string_view name, std::string_view node) {
        // None is refused before the nested step begins, so a missing operand is reported as a
        // required field and not as a value that is no expression.
        DZ_TRY(OwnedRef v, required(o, name, node));
        if (is_none(v.get()))
            return new_value_error_owned(vm, fmt::format("field '{}' is required for {}", name, node));
        return guarded<Box<Expr>>(Ctx::Node, node, [&] { return boxed(v.get()); });
    }
    // An empty box stands for "not given" in the tree, as in a bare `return` or a slice without a
    // lower bound.
    CallResult<Box<Expr>> opt_box(ObjectHeader* o, std::string_view name) {
        DZ_TRY(OwnedRef v, optional(o, name));
        if (!v) return Box<Expr>();
        return boxed(v.get());
    }
    // A None item gets a message of its own. Fields in which None has a meaning, such as the keys
    // of a Dict or the defaults of a signature, use walk_list with their own callback instead.
    CallResult<std::vector<Expr>> expr_list(ObjectHeader* o, std::string_view name, std::string_view node) {
        return walk_list<Expr>(o, name, node, [&](ObjectHeader* it) -> CallResult<Expr> {
            if (is_none(it)) return new_value_error(vm, "None disallowed in expression list");
            return expr(it);
        });
    }

    // None or any other value that is not a context has a kind matching none of the three names,
    // so it falls through to the TypeError with its repr.
    CallResult<ExprContext> ctx_field(ObjectHeader* o, std::string_view node) {
        DZ_TRY(OwnedRef v, required(o, "ctx", node));
        std::string_view k = kind_of(v.get());
        if (k == "Load") return ExprContext::Load;
        if (k == "Store") return ExprContext::Store;
        if (k == "Del") return ExprContext::Del;
        DZ_TRY(OwnedRef r, object_repr(vm, v.get()));
        return new_type_error_owned(vm, fmt::format("expected some sort of expr_context, but got {}", as_wtf8(r.get())));
    }

    template <class E>
    CallResult<E> named_enum(ObjectHeader* o, std::string_view field, std::string_view node, const char* const* table,
                             int n, std::string_view family) {
        // The position of the name in `table` becomes the enum value, so the tables below must
        // list the names in the order in which the enum declares its values, and `n` must be the
        // table's length. For kOps, "Div" at index 4 becomes Operator(4).
        DZ_TRY(OwnedRef v, required(o, field, node));
        std::string_view k = kind_of(v.get());
        for (int i = 0; i < n; ++i)
            if (k == table[i]) return E(i);
        DZ_TRY(OwnedRef r, object_repr(vm, v.get()));
        return new_type_error_owned(vm, fmt::format("expected some sort of {}, but got {}", family, as_wtf8(r.get())));
    }
    // The order carries meaning, see named_enum. A new operator needs its entry at the matching
    // index, and the literal count 13 in the BinOp and AugAssign branches has to follow.
    static constexpr const char* kOps[] = {"Add",    "Sub",    "Mult",  "MatMult", "Div",    "Mod",     "Pow",
                                           "LShift", "RShift", "BitOr", "BitXor",  "BitAnd", "FloorDiv"};
    // Indexed by the loop in the Compare branch, which runs to a literal 10, the number of entries
    // here.
    static constexpr const char* kCmp[] = {"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn"};
    static constexpr const char* kUn[] = {"Invert", "Not", "UAdd", "USub"};
    static constexpr const char* kBool[] = {"And", "Or"};

    // Copies the value of a Constant into the tree's own form, so the result keeps no reference to
    // the object. Singletons are recognised by address, the rest by class, and tuples and
    // frozensets recurse into their items.
    CallResult<ConstantValue> constant_value(ObjectHeader* v) {
        ConstantValue c;
        CoreContext& ctx = *vm.ctx;
        // Returns the value as constructed; None is what an untouched ConstantValue stands for
        // here.
        if (is_none(v)) return c;
        if (v == ctx.true_value || v == ctx.false_value) {
            c.kind = ConstantKind::Boolean;
            c.boolean = v == ctx.true_value;
            return c;
        }
        if (v == ctx.ellipsis_value) {
            c.kind = ConstantKind::Ellipsis;
            return c;
        }
        // Each kind is taken by its exact class: an instance of a subclass is
        // no constant (it could not be marshalled as its own type).
        ObjectHeader* cls = v->type_obj();
        if (cls == ctx.str_type) {
            c.kind = ConstantKind::Str;
            c.text = std::string(as_wtf8(v));
            return c;
        }
        // Text and bytes share the `text` field, so a reader has to look at `kind` to know which
        // of the two it holds.
        if (cls == ctx.bytes_type) {
            c.kind = ConstantKind::Bytes;
            c.text = std::string(bytes_view(v));
            return c;
        }
        if (cls == ctx.int_type) {
            c.kind = ConstantKind::Integer;
            // The signed decimal text of the value, whatever its size.
            DZ_TRY(OwnedRef plain, call_one_arg(vm, ctx.int_type, v));
            // Decimal text has no width limit, so an integer beyond 64 bits survives unchanged
            // where a machine field would not hold it.
            DZ_TRY(OwnedRef text, int_repr(vm, plain.get()));
            c.text = std::string(as_wtf8(text.get()));
            return c;
        }
        if (cls == ctx.float_type) {
            c.kind = ConstantKind::Float;
            c.real = float_value(v);
            return c;
        }
        if (cls == ctx.complex_type) {
            c.kind = ConstantKind::Complex;
            DZ_TRY(OwnedRef re, get_attr_str(vm, v, "real"));
            DZ_TRY(OwnedRef im, get_attr_str(vm, v, "imag"));
            c.real = float_value(re.get());
            c.imag = float_value(im.get());
            return c;
        }
        // Both containers are read through the iterator protocol into `elts`, and `kind` alone
        // tells them apart. The items of a frozenset are stored in the order its iterator yields
        // them.
        bool is_tup = cls == ctx.tuple_type;
        bool is_fs = cls == ctx.frozenset_type;
        if (is_tup || is_fs) {
            c.kind = is_tup ? ConstantKind::Tuple : ConstantKind::Frozenset;
            DZ_TRY(OwnedRef it, get_iter(vm, v));
            for (;;) {
                DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
                if (!item) break;
                // Counts a level for each nested container, so a tuple inside a tuple inside a
                // tuple cannot exhaust the native stack. An item of an unsupported type, such as a
                // list, fails the whole constant.
                DZ_TRY(ConstantValue e, guarded<ConstantValue>(Ctx::Compilation, {}, [&] { return constant_value(item.get()); }));
                c.elts.push_back(std::move(e));
            }
            return c;
        }
        // Reached by mutable containers, by nodes and by instances of subclasses such as a
        // program's own int class.
        return new_type_error_owned(vm,
                                    fmt::format("got an invalid type in Constant: {}", type_short_name(v->type_obj())));
    }


    // Converts one `arg` node. The position is read last, so a bad name or annotation is reported
    // before a bad line number. The name takes the range of the whole `arg`, as the node holds no
    // separate position for it.
    CallResult<Parameter> parameter(ObjectHeader* o) {
        Parameter p;
        DZ_TRY(p.name, ident_field(o, "arg", "arg"));
        DZ_TRY(p.annotation, opt_box(o, "annotation"));
        DZ_CHECK(type_comment(o, p.runtime_type_comment, p.runtime_type_comment_bytes));
        DZ_TRY(p.range, location(o, "arg"));
        p.name.range = p.range;
        return p;
    }

    // A signature, one level down.
    CallResult<Box<Parameters>> arguments(ObjectHeader* o) {
        return guarded<Box<Parameters>>(Ctx::Ast, {}, [&] { return arguments_inner(o); });
    }
    // Converts a signature in three stages: it reads all lists, checks how their lengths fit
    // together, and then pairs parameters with defaults. Pairing must wait for the checks, because
    // it indexes one list by positions in another.
    CallResult<Box<Parameters>> arguments_inner(ObjectHeader* o) {
        auto param = [&](ObjectHeader* a) { return parameter(a); };
        // Handles `*args` and `**kwargs`, which are single optional nodes and not lists. The
        // nested step is counted here because no walk_list does it.
        auto star = [&](std::string_view name) -> CallResult<Box<Parameter>> {
            DZ_TRY(OwnedRef v, optional(o, name));
            if (!v) return Box<Parameter>();
            DZ_TRY(Parameter p, guarded<Parameter>(Ctx::Ast, {}, [&] { return parameter(v.get()); }));
            return make_box<Parameter>(std::move(p));
        };
        // A None keyword-only default means none; a None positional default
        // is refused once the lists are read.
        bool none_default = false;
        // Turns None into an empty box for both default lists. What that means is settled later,
        // since the two lists treat it differently.
        auto dflt = [&](ObjectHeader* d) -> CallResult<Box<Expr>> {
            if (is_none(d)) return Box<Expr>();
            return boxed(d);
        };
        DZ_TRY(std::vector<Parameter> posonly, walk_list<Parameter>(o, "posonlyargs", "arguments", param));
        DZ_TRY(std::vector<Parameter> args, walk_list<Parameter>(o, "args", "arguments", param));
        DZ_TRY(Box<Parameter> vararg, star("vararg"));
        DZ_TRY(std::vector<Parameter> kwonly, walk_list<Parameter>(o, "kwonlyargs", "arguments", param));
        DZ_TRY(std::vector<Box<Expr>> kwdefaults, walk_list<Box<Expr>>(o, "kw_defaults", "arguments", dflt));
        DZ_TRY(Box<Parameter> kwarg, star("kwarg"));
        DZ_TRY(std::vector<Box<Expr>> defaults, walk_list<Box<Expr>>(o, "defaults", "arguments", dflt));
        // Only noted at this point. The two length checks below come first, so a signature that
        // breaks both rules is reported for its lengths.
        for (const Box<Expr>& d : defaults) none_default |= !d;
        if (defaults.size() > posonly.size() + args.size())
            return new_value_error(vm, "more positional defaults than args on arguments");
        // Keyword-only parameters need one entry each, even without a default, because the pairing
        // goes by equal index and has no other way to tell which parameter a default belongs to.
        if (kwdefaults.size() != kwonly.size())
            return new_value_error(vm, "length of kwonlyargs is not the same as kw_defaults on arguments");
        if (none_default) return new_value_error(vm, "None disallowed in expression list");
        auto ps = make_box<Parameters>();
        // Positional defaults belong to the last parameters, counted over both groups. With 1
        // positional-only parameter, 2 ordinary ones and 2 defaults this is 1 + 2 - 2 = 1: the
        // first parameter has none, the second takes defaults[0] and the third defaults[1]. The
        // check above keeps the subtraction from wrapping.
        size_t first_default = posonly.size() + args.size() - defaults.size();
        size_t i = 0;
        // `i` runs on from the first group into the second, so defaults can begin among the
        // positional-only parameters and continue through the ordinary ones.
        for (auto* group : {&posonly, &args}) {
            for (Parameter& p : *group) {
                ParameterWithDefault pd;
                // Copied before the parameter is moved away in the next statement.
                pd.range = p.range;
                pd.parameter = std::move(p);
                if (i >= first_default) pd.default_ = std::move(defaults[i - first_default]);
                ++i;
                (group == &posonly ? ps->posonlyargs : ps->args).push_back(std::move(pd));
            }
        }
        for (size_t k = 0; k < kwonly.size(); ++k) {
            ParameterWithDefault pd;
            pd.range = kwonly[k].range;
            pd.parameter = std::move(kwonly[k]);
            // An empty box here leaves the keyword-only parameter without a default, which makes
            // it a required argument.
            pd.default_ = std::move(kwdefaults[k]);
            ps->kwonlyargs.push_back(std::move(pd));
        }
        ps->vararg = std::move(vararg);
        ps->kwarg = std::move(kwarg);
        return ps;
    }

    // An empty `arg` is kept as it is: in Python's syntax tree a keyword without a name is a
    // `**mapping` argument. The items are collected in a vector first and then moved into the node
    // list.
    CallResult<ThinNodeList<Keyword>> keywords(ObjectHeader* o, std::string_view node) {
        DZ_TRY(std::vector<Keyword> items,
               walk_list<Keyword>(o, "keywords", node, [&](ObjectHeader* k) -> CallResult<Keyword> {
                   DZ_TRY(std::optional<Identifier> arg, opt_ident_field(k, "arg"));
                   DZ_TRY(Expr v, req_expr(k, "value", "keyword"));
                   DZ_TRY(TextRange r, location(k, "keyword"));
                   return Keyword{r, {}, std::move(arg), std::move(v)};
               }));
        ThinNodeList<Keyword> out;
        for (Keyword& k : items) out.push_back(std::move(k));
        return out;
    }

    // A `comprehension` node has no position attributes, so its range is put together from its
    // parts: from the start of the target to the end of the iterable.
    CallResult<std::vector<Comprehension>> generators(ObjectHeader* o, std::string_view node) {
        return walk_list<Comprehension>(o, "generators", node, [&](ObjectHeader* g) -> CallResult<Comprehension> {
            DZ_TRY(std::vector<Expr> ifs, expr_list(g, "ifs", "comprehension"));
            DZ_TRY(int64_t is_async, int_field(g, "is_async", "comprehension"));
            DZ_TRY(Expr target, req_expr(g, "target", "comprehension"));
            DZ_TRY(Expr iter, req_expr(g, "iter", "comprehension"));
            TextRange r{target.range().start, iter.range().end};
            // A program can place the iterable before the target. The target's own range is used
            // then, which location has already checked to run forward.
            if (r.start > r.end) r = target.range();
            Comprehension c{r, {}, std::move(target), std::move(iter), std::move(ifs), is_async != 0, {}, {}};
            // The flag records only whether the number was nonzero. Any other number, such as 2,
            // is also kept as given, while the usual 0 and 1 leave the extra field unset.
            if (is_async != 0 && is_async != 1) c.runtime_is_async = int32_t(is_async);
            return c;
        });
    }

    // The conversion of a replacement field: none (-1), !s, !r or !a.
    CallResult<ConversionFlag> conversion_flag(int64_t conv) {
        // The check also makes the narrowing below lossless: -1 and the codes 97, 114 and 115 of
        // the three letters all fit in a signed byte.
        if (conv != -1 && conv != 's' && conv != 'r' && conv != 'a')
            return new_exception_msg(vm, vm.ctx->exc_SystemError, fmt::format("Unrecognized conversion character {}", conv));
        return ConversionFlag(int8_t(conv));
    }

    // A FormattedValue as a one-field f-string.
    CallResult<Expr> formatted_value(ObjectHeader* o, TextRange r) {
        // Builds the replacement field first and then wraps it twice, as an element and as a part,
        // because the tree has no bare replacement field among its expressions. The format spec
        // stays a whole expression in a field of its own.
        InterpolatedElement el;
        el.range = r;
        DZ_TRY(el.expression, req_box(o, "value", "FormattedValue"));
        DZ_TRY(int64_t conv, int_field(o, "conversion", "FormattedValue"));
        DZ_TRY(el.conversion, conversion_flag(conv));
        DZ_TRY(el.runtime_formatted_value_format_spec, opt_box(o, "format_spec"));
        InterpolatedStringElement ise;
        ise.kind = InterpolatedStringElementKind::Interpolation;
        ise.interpolation = std::move(el);
        FStringPart part;
        part.kind = FStringPartKind::FString;
        part.fstring.range = r;
        part.fstring.elements.push_back(std::move(ise));
        return Expr(ExprFString{{}, r, FStringValue::make_single(std::move(part)), {}, {}});
    }

    // The counterpart of formatted_value for template strings. It also reads `str`, which passes
    // through constant_value and may therefore be any value a Constant accepts, not just a string.
    CallResult<Expr> interpolation(ObjectHeader* o, TextRange r) {
        InterpolatedElement el;
        el.range = r;
        DZ_TRY(el.expression, req_box(o, "value", "Interpolation"));
        DZ_TRY(OwnedRef s, required(o, "str", "Interpolation"));
        DZ_TRY(ConstantValue sv, constant_value(s.get()));
        el.runtime_str = make_box<ConstantValue>(std::move(sv));
        DZ_TRY(int64_t conv, int_field(o, "conversion", "Interpolation"));
        DZ_TRY(el.conversion, conversion_flag(conv));
        DZ_TRY(el.runtime_interpolation_format_spec, opt_box(o, "format_spec"));
        InterpolatedStringElement ise;
        ise.kind = InterpolatedStringElementKind::Interpolation;
        ise.interpolation = std::move(el);
        TString t;
        t.range = r;
        t.elements.push_back(std::move(ise));
        return Expr(ExprTString{{}, r, TStringValue::make_single(std::move(t)), {}, {}});
    }

    // The expression and statement classes: a node of another class is
    // refused before any of its fields or positions is read.
    static constexpr const char* kExprKinds[] = {
        "BoolOp", "NamedExpr", "BinOp", "UnaryOp", "Lambda", "IfExp", "Dict", "Set", "ListComp", "SetComp",
        "DictComp", "GeneratorExp", "Await", "Yield", "YieldFrom", "Compare", "Call", "FormattedValue",
        "Interpolation", "JoinedStr", "TemplateStr", "Constant", "Attribute", "Subscript", "Starred", "Name",
        "List", "Tuple", "Slice"};
    // A new statement class needs an entry here and a branch in stmt_inner. An entry without a
    // branch reaches the error at the end of stmt_inner; a branch without an entry is not reached,
    // because stmt refuses the node first.
    static constexpr const char* kStmtKinds[] = {
        "FunctionDef", "AsyncFunctionDef", "ClassDef", "Return", "Delete", "Assign", "TypeAlias", "AugAssign",
        "AnnAssign", "For", "AsyncFor", "While", "If", "With", "AsyncWith", "Match", "Raise", "Try", "TryStar",
        "Assert", "Import", "ImportFrom", "Global", "Nonlocal", "Expr", "Pass", "Break", "Continue"};
    // The array's length is deduced, so the tables can grow without a count to keep in step.
    template <size_t N>
    static bool one_of(std::string_view k, const char* const (&kinds)[N]) {
        for (const char* n : kinds)
            if (k == n) return true;
        return false;
    }

    // Entry point for any expression. It does not count depth itself; callers come through guarded
    // or walk_list, which do. The repr in the message is made only on the error path, as it can
    // run program code.
    CallResult<Expr> expr(ObjectHeader* o) {
        std::string_view k = kind_of(o);
        if (!one_of(k, kExprKinds)) {
            DZ_TRY(OwnedRef r, object_repr(vm, o));
            return new_type_error_owned(vm, fmt::format("expected some sort of expr, but got {}", as_wtf8(r.get())));
        }
        return expr_inner(o, k);
    }

    // One branch for each expression class. The branches read their fields in a deliberate
    // sequence, and the first bad field ends the conversion, so reordering the reads changes which
    // error a program sees for a node with several faults.
    CallResult<Expr> expr_inner(ObjectHeader* o, std::string_view k) {
        std::string node(k);
        // Read before any field, so a bad position is reported ahead of a bad operand. Messages
        // use the family name "expr" here, while field errors below use the class name in `node`.
        DZ_TRY(TextRange r, location(o, "expr"));
        if (k == "BoolOp") {
            DZ_TRY(std::vector<Expr> values, expr_list(o, "values", node));
            DZ_TRY(BoolOperator op, named_enum<BoolOperator>(o, "op", node, kBool, 2, "boolop"));
            return Expr(ExprBoolOp{{}, r, op, std::move(values), {}});
        }
        if (k == "NamedExpr") {
            DZ_TRY(Box<Expr> t, req_box(o, "target", node));
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            return Expr(ExprNamed{{}, r, std::move(t), std::move(v)});
        }
        if (k == "BinOp") {
            DZ_TRY(Box<Expr> l, req_box(o, "left", node));
            DZ_TRY(Operator op, named_enum<Operator>(o, "op", node, kOps, 13, "operator"));
            DZ_TRY(Box<Expr> rt, req_box(o, "right", node));
            return Expr(ExprBinOp{{}, r, std::move(l), op, std::move(rt)});
        }
        if (k == "UnaryOp") {
            DZ_TRY(UnaryOperator op, named_enum<UnaryOperator>(o, "op", node, kUn, 4, "unaryop"));
            DZ_TRY(Box<Expr> v, req_box(o, "operand", node));
            return Expr(ExprUnaryOp{{}, r, op, std::move(v)});
        }
        if (k == "Lambda") {
            DZ_TRY(OwnedRef a, required(o, "args", node));
            Box<Parameters> ps;
            // A None signature is accepted for a lambda and means no parameters, unlike in a
            // function definition, where it is refused.
            if (!is_none(a.get())) {
                DZ_TRY(ps, arguments(a.get()));
            }
            DZ_TRY(Box<Expr> body, req_box(o, "body", node));
            // A signature that turned out empty is dropped, so `lambda: 0` has one form in the
            // tree whether the node held an empty `arguments` or None.
            if (ps && ps->empty() && !ps->runtime_defaults) ps = Box<Parameters>();
            return Expr(ExprLambda{{}, r, std::move(ps), std::move(body)});
        }
        if (k == "IfExp") {
            DZ_TRY(Box<Expr> t, req_box(o, "test", node));
            DZ_TRY(Box<Expr> b, req_box(o, "body", node));
            DZ_TRY(Box<Expr> e, req_box(o, "orelse", node));
            return Expr(ExprIf{{}, r, std::move(t), std::move(b), std::move(e)});
        }
        if (k == "Dict") {
            // A None key is kept as an empty optional: it marks a `**mapping` entry, whose mapping
            // stands at the same index in `values`. Dropping it would shift the remaining pairs.
            DZ_TRY(std::vector<std::optional<Expr>> keys,
                   walk_list<std::optional<Expr>>(o, "keys", node, [&](ObjectHeader* it) -> CallResult<std::optional<Expr>> {
                       if (is_none(it)) return std::optional<Expr>();
                       DZ_TRY(Expr e, expr(it));
                       return std::optional<Expr>(std::move(e));
                   }));
            DZ_TRY(std::vector<Expr> values, expr_list(o, "values", node));
            // Has to come before the pairing loop, which runs over the keys and takes the value at
            // the same index.
            if (keys.size() != values.size())
                return new_value_error(vm, "Dict doesn't have the same number of keys as values");
            std::vector<DictItem> items;
            for (size_t i = 0; i < keys.size(); ++i) items.push_back(DictItem{std::move(keys[i]), std::move(values[i])});
            return Expr(ExprDict{{}, r, std::move(items), {}});
        }
        if (k == "Set") {
            DZ_TRY(std::vector<Expr> elts, expr_list(o, "elts", node));
            return Expr(ExprSet{{}, r, std::move(elts), {}});
        }
        // The three classes share the same fields and differ only in the node they produce, so the
        // element and the generators are read once for all of them.
        if (k == "ListComp" || k == "SetComp" || k == "GeneratorExp") {
            DZ_TRY(Box<Expr> elt, req_box(o, "elt", node));
            DZ_TRY(std::vector<Comprehension> gens, generators(o, node));
            if (k == "ListComp") return Expr(ExprListComp{{}, r, std::move(elt), std::move(gens)});
            if (k == "SetComp") return Expr(ExprSetComp{{}, r, std::move(elt), std::move(gens)});
            return Expr(ExprGenerator{{}, r, std::move(elt), std::move(gens), true});
        }
        if (k == "DictComp") {
            DZ_TRY(Box<Expr> key, req_box(o, "key", node));
            DZ_TRY(Box<Expr> value, req_box(o, "value", node));
            DZ_TRY(std::vector<Comprehension> gens, generators(o, node));
            return Expr(ExprDictComp{{}, r, std::move(key), std::move(value), std::move(gens)});
        }
        if (k == "Await") {
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            return Expr(ExprAwait{{}, r, std::move(v)});
        }
        if (k == "Yield") {
            DZ_TRY(Box<Expr> v, opt_box(o, "value"));
            return Expr(ExprYield{{}, r, std::move(v)});
        }
        if (k == "YieldFrom") {
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            return Expr(ExprYieldFrom{{}, r, std::move(v)});
        }
        if (k == "Compare") {
            // The comparators are read before the left operand, although they come later in the
            // source; this fixes which error is reported first.
            DZ_TRY(std::vector<Expr> comps, expr_list(o, "comparators", node));
            DZ_TRY(Box<Expr> left, req_box(o, "left", node));
            DZ_TRY(std::vector<CmpOperator> ops,
                   walk_list<CmpOperator>(o, "ops", node, [&](ObjectHeader* op) -> CallResult<CmpOperator> {
                       std::string_view name = kind_of(op);
                       for (int i = 0; i < 10; ++i)
                           if (name == kCmp[i]) return CmpOperator(i);
                       DZ_TRY(OwnedRef rep, object_repr(vm, op));
                       return new_type_error_owned(
                           vm, fmt::format("expected some sort of cmpop, but got {}", as_wtf8(rep.get())));
                   }));
            ThinNodeList<CmpOperator> cops;
            for (CmpOperator c : ops) cops.push_back(c);
            return Expr(ExprCompare{{}, r, std::move(left), std::move(cops), std::move(comps), {}});
        }
        if (k == "Call") {
            DZ_TRY(std::vector<Expr> args, expr_list(o, "args", node));
            DZ_TRY(ThinNodeList<Keyword> kws, keywords(o, node));
            DZ_TRY(Box<Expr> func, req_box(o, "func", node));
            // The argument list has no position of its own in the node, so it takes the range of
            // the whole call.
            ExprCall c;
            c.start = r.start;
            c.func = std::move(func);
            c.arguments.range = r;
            c.arguments.args = std::move(args);
            c.arguments.keywords = std::move(kws);
            return Expr(std::move(c));
        }
        if (k == "FormattedValue") return formatted_value(o, r);
        if (k == "Interpolation") return interpolation(o, r);
        // The parts may be arbitrary expressions, which the parser's own string form has no place
        // for. They go into a separate boxed list, and the regular value is a single empty part
        // that serves as a filler with the node's range.
        if (k == "JoinedStr" || k == "TemplateStr") {
            DZ_TRY(std::vector<Expr> values, expr_list(o, "values", node));
            auto boxed = make_box<std::vector<Expr>>(std::move(values));
            if (k == "JoinedStr") {
                FStringPart empty;
                empty.kind = FStringPartKind::Literal;
                empty.literal.range = r;
                return Expr(ExprFString{{}, r, FStringValue::make_single(std::move(empty)), std::move(boxed), {}});
            }
            TString empty;
            empty.range = r;
            return Expr(ExprTString{{}, r, TStringValue::make_single(std::move(empty)), std::move(boxed), {}});
        }
        if (k == "Constant") {
            DZ_TRY(OwnedRef v, required(o, "value", node));
            DZ_TRY(ConstantValue cv, constant_value(v.get()));
            ExprConstant c;
            c.range = r;
            c.value = make_box<ConstantValue>(std::move(cv));
            DZ_TRY(OwnedRef kind, optional(o, "kind"));
            // `kind` is the prefix marker of a string constant, as in `u"x"`. Absent and None
            // leave it unset; otherwise it must be exactly str.
            if (kind) {
                if (kind->type_obj() != vm.ctx->str_type) return new_type_error(vm, "AST string must be of type str");
                c.kind = make_box<std::string>(std::string(as_wtf8(kind.get())));
            }
            return Expr(std::move(c));
        }
        if (k == "Attribute") {
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            DZ_TRY(Identifier attr, ident_field(o, "attr", node));
            DZ_TRY(ExprContext c, ctx_field(o, node));
            // The node gives no position for the attribute name alone, so the name takes the range
            // of the whole expression.
            attr.range = r;
            return Expr(ExprAttribute{{}, r, std::move(v), std::move(attr), c});
        }
        if (k == "Subscript") {
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            DZ_TRY(Box<Expr> s, req_box(o, "slice", node));
            DZ_TRY(ExprContext c, ctx_field(o, node));
            return Expr(ExprSubscript{{}, r, std::move(v), std::move(s), c});
        }
        if (k == "Starred") {
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            DZ_TRY(ExprContext c, ctx_field(o, node));
            return Expr(ExprStarred{{}, r, std::move(v), c});
        }
        if (k == "Name") {
            DZ_TRY(Identifier id, ident_field(o, "id", node));
            DZ_TRY(ExprContext c, ctx_field(o, node));
            return Expr(ExprName{{}, r, std::move(id.id), c});
        }
        // The two displays have the same fields. A tuple additionally carries a flag that the list
        // node lacks, which is set to true here.
        if (k == "List" || k == "Tuple") {
            DZ_TRY(std::vector<Expr> elts, expr_list(o, "elts", node));
            DZ_TRY(ExprContext c, ctx_field(o, node));
            if (k == "List") return Expr(ExprList{{}, r, std::move(elts), c, {}});
            return Expr(ExprTuple{{}, r, std::move(elts), c, true, {}});
        }
        if (k == "Slice") {
            // Each bound can be missing independently; `a[:]` gives three empty boxes.
            DZ_TRY(Box<Expr> lo, opt_box(o, "lower"));
            DZ_TRY(Box<Expr> up, opt_box(o, "upper"));
            DZ_TRY(Box<Expr> st, opt_box(o, "step"));
            return Expr(ExprSlice{{}, r, std::move(lo), std::move(up), std::move(st)});
        }
        // Reached only if kExprKinds lists a class that has no branch above.
        DZ_TRY(OwnedRef rep, object_repr(vm, o));
        return new_type_error_owned(vm, fmt::format("expected some sort of expr, but got {}", as_wtf8(rep.get())));
    }

    // ---- statements ----
    CallResult<ThinNodeList<Stmt>> body(ObjectHeader* o, std::string_view name, std::string_view node) {
        // Reads a statement list under any field name, so it serves `body`, `orelse` and
        // `finalbody` alike. An empty list is accepted at this point; whether a body may be empty
        // is left to the later validation.
        DZ_TRY(std::vector<Stmt> items, walk_list<Stmt>(o, name, node, [&](ObjectHeader* it) -> CallResult<Stmt> {
                   if (is_none(it)) return new_value_error(vm, "None disallowed in statement list");
                   return stmt(it);
               }));
        ThinNodeList<Stmt> out;
        out.reserve(uint32_t(items.size()));
        for (Stmt& s : items) out.push_back(std::move(s));
        return out;
    }

    CallResult<Box<TypeParams>> type_params(ObjectHeader* o, std::string_view node) {
        // Items come back as optionals so that a None can be told apart from a parameter and
        // filtered out below without disturbing the walk, whose length checks count all items.
        DZ_TRY(std::vector<std::optional<TypeParam>> items,
               walk_list<std::optional<TypeParam>>(o, "type_params", node, [&](ObjectHeader* it) -> CallResult<std::optional<TypeParam>> {
                   // A None item is left out of the parameters.
                   if (is_none(it)) return std::optional<TypeParam>();
                   std::string_view k = kind_of(it);
                   std::string n(k);
                   if (k != "TypeVar" && k != "ParamSpec" && k != "TypeVarTuple") {
                       DZ_TRY(OwnedRef rep, object_repr(vm, it));
                       return new_type_error_owned(
                           vm, fmt::format("expected some sort of type_param, but got {}", as_wtf8(rep.get())));
                   }
                   // Type parameters must state their end, hence the `true`: an absent
                   // `end_lineno` is an error here, where an expression would take its start as
                   // the end.
                   DZ_TRY(TextRange r, location(it, "type_param", true));
                   DZ_TRY(Identifier name, ident_field(it, "name", n));
                   name.range = r;
                   // Only a TypeVar has a bound, so the field is not looked at for the other two,
                   // which read a default value and nothing more.
                   if (k == "TypeVar") {
                       DZ_TRY(Box<Expr> bound, opt_box(it, "bound"));
                       DZ_TRY(Box<Expr> def, opt_box(it, "default_value"));
                       return std::optional<TypeParam>(TypeParamTypeVar{{}, r, std::move(name), std::move(bound), std::move(def)});
                   }
                   DZ_TRY(Box<Expr> def, opt_box(it, "default_value"));
                   if (k == "ParamSpec") return std::optional<TypeParam>(TypeParamParamSpec{{}, r, std::move(name), std::move(def)});
                   return std::optional<TypeParam>(TypeParamTypeVarTuple{{}, r, std::move(name), std::move(def)});
               }));
        // A list of None items only declares no parameters at all.
        if (std::none_of(items.begin(), items.end(), [](const std::optional<TypeParam>& p) { return p.has_value(); }))
            return Box<TypeParams>();
        auto tp = make_box<TypeParams>();
        // Keeps the order of the list. The loop is reached with at least one real parameter,
        // because a list without any has already returned an empty box.
        for (std::optional<TypeParam>& p : items)
            if (p) tp->type_params.push_back(std::move(*p));
        return tp;
    }

    CallResult<ThinNodeList<Decorator>> decorators(ObjectHeader* o, std::string_view node) {
        // A decorator has no node of its own in the Python tree, so its range is that of its
        // expression. The definitions read the first one to find where the decorated statement
        // begins.
        DZ_TRY(std::vector<Expr> ds, expr_list(o, "decorator_list", node));
        ThinNodeList<Decorator> out;
        for (Expr& e : ds) {
            TextRange r = e.range();
            out.push_back(Decorator{r, {}, std::move(e)});
        }
        return out;
    }

    // Fills at most one of the two outputs: `text` for str, `bytes` for bytes. Both stay empty
    // when the comment is absent or None, so a caller can tell which type the program supplied.
    VoidResult type_comment(ObjectHeader* o, Box<std::string>& text, Box<std::string>& bytes) {
        DZ_TRY(OwnedRef tc, optional(o, "type_comment"));
        if (!tc) return {};
        if (tc->type_obj() == vm.ctx->str_type)
            text = make_box<std::string>(std::string(as_wtf8(tc.get())));
        else if (tc->type_obj() == vm.ctx->bytes_type)
            bytes = make_box<std::string>(std::string(bytes_view(tc.get())));
        else
            return new_type_error(vm, "AST string must be of type str or bytes");
        return {};
    }

    CallResult<std::vector<Alias>> aliases(ObjectHeader* o, std::string_view node) {
        // Shared by `import` and `from ... import`. Both the name and its `as` name take the
        // alias's range, because the node has a single position for the pair.
        return walk_list<Alias>(o, "names", node, [&](ObjectHeader* a) -> CallResult<Alias> {
            DZ_TRY(Identifier name, ident_field(a, "name", "alias"));
            DZ_TRY(std::optional<Identifier> as, opt_ident_field(a, "asname"));
            DZ_TRY(TextRange r, location(a, "alias"));
            name.range = r;
            if (as) as->range = r;
            return Alias{r, {}, std::move(name), std::move(as)};
        });
    }

    // The type_ignores of a Module: a None item is an empty entry; any other
    // is a TypeIgnore with an int line and a str or bytes tag.
    VoidResult type_ignores(ObjectHeader* o) {
        // Run for its errors alone. The vector of flags exists because walk_list returns something
        // for each item, and it is discarded afterwards.
        DZ_TRY(std::vector<bool> seen, walk_list<bool>(o, "type_ignores", "Module", [&](ObjectHeader* t) -> CallResult<bool> {
                   if (is_none(t)) return false;
                   if (kind_of(t) != "TypeIgnore") {
                       DZ_TRY(OwnedRef r, object_repr(vm, t));
                       return new_type_error_owned(
                           vm, fmt::format("expected some sort of type_ignore, but got {}", as_wtf8(r.get())));
                   }
                   DZ_TRY(int64_t line, int_field(t, "lineno", "TypeIgnore"));
                   (void)line;
                   DZ_TRY(OwnedRef tag, required(t, "tag", "TypeIgnore"));
                   ObjectHeader* cls = tag->type_obj();
                   if (cls != vm.ctx->str_type && cls != vm.ctx->bytes_type)
                       return new_type_error(vm, "AST string must be of type str or bytes");
                   return true;
               }));
        (void)seen;
        return {};
    }

    // For `names` and `kwd_attrs`. A None item is refused by identifier as a wrong type. The
    // ranges stay unset here, since the owning node's range is known to the callers, which assign
    // it.
    CallResult<std::vector<Identifier>> identifier_list(ObjectHeader* o, std::string_view name, std::string_view node) {
        return walk_list<Identifier>(o, name, node, [&](ObjectHeader* it) { return identifier(it); });
    }

    // Entry point for any statement, shaped like expr: the class is settled first, so an object of
    // another kind is refused before its position is looked at.
    CallResult<Stmt> stmt(ObjectHeader* o) {
        std::string_view k = kind_of(o);
        if (!one_of(k, kStmtKinds)) {
            DZ_TRY(OwnedRef r, object_repr(vm, o));
            return new_type_error_owned(vm, fmt::format("expected some sort of stmt, but got {}", as_wtf8(r.get())));
        }
        return stmt_inner(o, k);
    }

    CallResult<Pattern> pattern(ObjectHeader* o) {
        std::string_view k = kind_of(o);
        // Pattern classes are recognised by their "Match" prefix and not by a table. The bare name
        // "Match" is the statement and is excluded, and "match_case" fails the comparison because
        // of its lower-case letter.
        if (k.substr(0, 5) != "Match" || k == "Match") {
            DZ_TRY(OwnedRef r, object_repr(vm, o));
            return new_type_error_owned(vm, fmt::format("expected some sort of pattern, but got {}", as_wtf8(r.get())));
        }
        return pattern_inner(o, k);
    }

    CallResult<std::vector<Pattern>> pattern_list(ObjectHeader* o, std::string_view name, std::string_view node) {
        // None is refused here with a ValueError; passed on to pattern, it would be a TypeError
        // with a different text.
        return walk_list<Pattern>(o, name, node, [&](ObjectHeader* it) -> CallResult<Pattern> {
            if (is_none(it)) return new_value_error(vm, "unexpected pattern");
            return pattern(it);
        });
    }

    CallResult<Pattern> pattern_inner(ObjectHeader* o, std::string_view k) {
        std::string node(k);
        // Patterns must give all four positions; the end is not filled in from the start as it is
        // for expressions.
        DZ_TRY(TextRange r, location(o, "pattern", true));
        if (k == "MatchValue") {
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            return Pattern(PatternMatchValue{{}, r, std::move(v)});
        }
        if (k == "MatchSingleton") {
            DZ_TRY(OwnedRef v, required(o, "value", node));
            // None is the starting value, so the chain below has to deal only with True, False and
            // everything else. The comparison is by identity: the integer 1 is refused although it
            // equals True.
            Singleton s = Singleton::None;
            if (v.get() == vm.ctx->true_value) s = Singleton::True;
            else if (v.get() == vm.ctx->false_value) s = Singleton::False;
            else if (!is_none(v.get())) return new_value_error(vm, "MatchSingleton can only contain True, False and None");
            return Pattern(PatternMatchSingleton{{}, r, s});
        }
        if (k == "MatchSequence") {
            DZ_TRY(std::vector<Pattern> ps, pattern_list(o, "patterns", node));
            return Pattern(PatternMatchSequence{{}, r, std::move(ps), {}});
        }
        if (k == "MatchMapping") {
            DZ_TRY(std::vector<Expr> keys, expr_list(o, "keys", node));
            DZ_TRY(std::vector<Pattern> ps, pattern_list(o, "patterns", node));
            DZ_TRY(std::optional<Identifier> rest, opt_ident_field(o, "rest"));
            // Keys and patterns are stored as two separate lists that belong together by index, so
            // a difference in length would leave an entry without its partner.
            if (keys.size() != ps.size())
                return new_value_error(vm, "MatchMapping doesn't have the same number of keys as patterns");
            PatternMatchMapping m;
            m.range = r;
            for (Expr& e : keys) m.keys.push_back(std::move(e));
            for (Pattern& p : ps) m.patterns.push_back(std::move(p));
            if (rest) rest->range = r;
            m.rest = std::move(rest);
            return Pattern(std::move(m));
        }
        if (k == "MatchClass") {
            DZ_TRY(Box<Expr> cls, req_box(o, "cls", node));
            DZ_TRY(std::vector<Pattern> ps, pattern_list(o, "patterns", node));
            DZ_TRY(std::vector<Identifier> attrs, identifier_list(o, "kwd_attrs", node));
            DZ_TRY(std::vector<Pattern> kps, pattern_list(o, "kwd_patterns", node));
            // Guards the pairing loop below, which runs over the attributes and takes the pattern
            // at the same index.
            if (attrs.size() != kps.size())
                return new_value_error(vm, "MatchClass doesn't have the same number of keyword attributes as patterns");
            PatternMatchClass m;
            m.range = r;
            m.cls = std::move(cls);
            m.arguments.range = r;
            for (Pattern& p : ps) m.arguments.patterns.push_back(std::move(p));
            for (size_t i = 0; i < attrs.size(); ++i) {
                attrs[i].range = r;
                m.arguments.keywords.push_back(PatternKeyword{r, {}, std::move(attrs[i]), std::move(kps[i])});
            }
            return Pattern(std::move(m));
        }
        if (k == "MatchStar") {
            // No name means the star matches without binding, as `*_` does.
            DZ_TRY(std::optional<Identifier> name, opt_ident_field(o, "name"));
            if (name) name->range = r;
            return Pattern(PatternMatchStar{{}, r, std::move(name)});
        }
        if (k == "MatchAs") {
            DZ_TRY(OwnedRef p, optional(o, "pattern"));
            Box<Pattern> sub;
            if (p) {
                // The optional sub-pattern is neither a list item nor a required field, so nothing
                // else would count its level. Without the guard a long chain of nested MatchAs
                // nodes would recurse unchecked.
                DZ_TRY(Pattern q, guarded<Pattern>(Ctx::Ast, {}, [&] { return pattern(p.get()); }));
                sub = make_box<Pattern>(std::move(q));
            }
            DZ_TRY(std::optional<Identifier> name, opt_ident_field(o, "name"));
            if (name) name->range = r;
            return Pattern(PatternMatchAs{{}, r, std::move(sub), std::move(name)});
        }
        if (k == "MatchOr") {
            DZ_TRY(std::vector<Pattern> ps, pattern_list(o, "patterns", node));
            return Pattern(PatternMatchOr{{}, r, std::move(ps), {}});
        }
        DZ_TRY(OwnedRef rep, object_repr(vm, o));
        return new_type_error_owned(vm, fmt::format("expected some sort of pattern, but got {}", as_wtf8(rep.get())));
    }

    // One branch for each statement class. As in expr_inner, the order in which fields are read
    // decides which error comes first, and it does not always follow the order of the source.
    CallResult<Stmt> stmt_inner(ObjectHeader* o, std::string_view k) {
        std::string node(k);
        DZ_TRY(TextRange r, location(o, "stmt"));
        if (k == "FunctionDef" || k == "AsyncFunctionDef") {
            StmtFunctionDef f;
            f.range = r;
            f.is_async = k == "AsyncFunctionDef";
            DZ_TRY(f.name, ident_field(o, "name", node));
            f.name.range = r;
            DZ_TRY(OwnedRef a, required(o, "args", node));
            // A function definition needs a signature object even when it takes no parameters, so
            // None is an error here and an empty `arguments` node is the way to say "none".
            if (is_none(a.get())) return new_value_error_owned(vm, fmt::format("field 'args' is required for {}", node));
            DZ_TRY(f.parameters, arguments(a.get()));
            DZ_TRY(f.body, body(o, "body", node));
            DZ_TRY(f.decorator_list, decorators(o, node));
            if (!f.decorator_list.empty()) {
                def_keywords.emplace_back(f.range.start, f.is_async ? "async def " : "def ");
                // Takes the smaller offset, so a decorator that a program placed after the
                // definition does not pull the start forward.
                f.range.start = std::min(f.range.start, f.decorator_list[0].range.start);
            }
            DZ_TRY(f.returns, opt_box(o, "returns"));
            DZ_CHECK(type_comment(o, f.runtime_type_comment, f.runtime_type_comment_bytes));
            DZ_TRY(f.type_params, type_params(o, node));
            return Stmt(std::move(f));
        }
        if (k == "ClassDef") {
            StmtClassDef c;
            c.range = r;
            DZ_TRY(c.name, ident_field(o, "name", node));
            c.name.range = r;
            DZ_TRY(std::vector<Expr> bases, expr_list(o, "bases", node));
            DZ_TRY(ThinNodeList<Keyword> kws, keywords(o, node));
            // The argument part is made only when there is something in it, so `class C:` and a
            // node with two empty lists have the same tree.
            if (!bases.empty() || !kws.empty()) {
                c.arguments = make_box<Arguments>();
                c.arguments->range = r;
                c.arguments->args = std::move(bases);
                c.arguments->keywords = std::move(kws);
            }
            DZ_TRY(c.body, body(o, "body", node));
            DZ_TRY(c.decorator_list, decorators(o, node));
            if (!c.decorator_list.empty()) {
                // Works as for functions: the definition's own offset is recorded first, and only
                // then is the range widened to include the first decorator.
                def_keywords.emplace_back(c.range.start, "class ");
                c.range.start = std::min(c.range.start, c.decorator_list[0].range.start);
            }
            DZ_TRY(c.type_params, type_params(o, node));
            return Stmt(std::move(c));
        }
        if (k == "Return") {
            DZ_TRY(Box<Expr> v, opt_box(o, "value"));
            return Stmt(StmtReturn{{}, r, std::move(v)});
        }
        if (k == "Delete") {
            DZ_TRY(std::vector<Expr> t, expr_list(o, "targets", node));
            return Stmt(StmtDelete{{}, r, std::move(t), {}});
        }
        if (k == "TypeAlias") {
            DZ_TRY(Box<Expr> name, req_box(o, "name", node));
            DZ_TRY(Box<TypeParams> tp, type_params(o, node));
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            return Stmt(StmtTypeAlias{{}, r, std::move(name), std::move(tp), std::move(v)});
        }
        if (k == "Assign") {
            StmtAssign a;
            a.range = r;
            DZ_TRY(a.targets, expr_list(o, "targets", node));
            DZ_TRY(a.value, req_box(o, "value", node));
            DZ_CHECK(type_comment(o, a.runtime_type_comment, a.runtime_type_comment_bytes));
            return Stmt(std::move(a));
        }
        if (k == "AugAssign") {
            DZ_TRY(Box<Expr> t, req_box(o, "target", node));
            DZ_TRY(Operator op, named_enum<Operator>(o, "op", node, kOps, 13, "operator"));
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            return Stmt(StmtAugAssign{{}, r, std::move(t), op, std::move(v)});
        }
        if (k == "AnnAssign") {
            DZ_TRY(int64_t simple, int_field(o, "simple", node));
            DZ_TRY(Box<Expr> t, req_box(o, "target", node));
            DZ_TRY(Box<Expr> ann, req_box(o, "annotation", node));
            DZ_TRY(Box<Expr> v, opt_box(o, "value"));
            StmtAnnAssign a{{}, r, std::move(t), std::move(ann), std::move(v), simple != 0, {}};
            // `simple` says whether the target is a bare name. The tree has a flag for it, so a
            // number other than 0 and 1 is kept beside the flag to preserve what the node held.
            if (simple != 0 && simple != 1) a.runtime_simple = int32_t(simple);
            return Stmt(std::move(a));
        }
        if (k == "For" || k == "AsyncFor") {
            StmtFor f;
            f.range = r;
            f.is_async = k == "AsyncFor";
            DZ_TRY(f.target, req_box(o, "target", node));
            DZ_TRY(f.iter, req_box(o, "iter", node));
            DZ_TRY(f.body, body(o, "body", node));
            DZ_TRY(f.orelse, body(o, "orelse", node));
            DZ_CHECK(type_comment(o, f.runtime_type_comment, f.runtime_type_comment_bytes));
            return Stmt(std::move(f));
        }
        if (k == "While") {
            StmtWhile w;
            w.range = r;
            // Both bodies are read before the condition, so an error inside the loop body is
            // reported ahead of one in the test.
            DZ_TRY(w.body, body(o, "body", node));
            DZ_TRY(w.orelse, body(o, "orelse", node));
            DZ_TRY(w.test, req_box(o, "test", node));
            return Stmt(std::move(w));
        }
        if (k == "If") {
            StmtIf s;
            s.range = r;
            DZ_TRY(s.test, req_box(o, "test", node));
            DZ_TRY(s.body, body(o, "body", node));
            DZ_TRY(ThinNodeList<Stmt> orelse, body(o, "orelse", node));
            // The parser's tree holds the alternatives as clauses, while the node has a plain
            // statement list. A non-empty `orelse` becomes one clause without a condition. An
            // `elif`, which the Python tree writes as a nested `If`, stays a nested statement
            // inside that clause.
            if (!orelse.empty()) {
                ElifElseClause c;
                // Taken from the first statement before the list is moved into the clause. If a
                // program placed that statement behind the end of the `if`, the range would run
                // backwards, and the whole statement's range is used instead.
                c.range = TextRange{orelse[0].range().start, r.end};
                if (c.range.start > c.range.end) c.range = r;
                c.body = std::move(orelse);
                s.elif_else_clauses.push_back(std::move(c));
            }
            return Stmt(std::move(s));
        }
        if (k == "With" || k == "AsyncWith") {
            StmtWith w;
            w.range = r;
            w.is_async = k == "AsyncWith";
            DZ_TRY(std::vector<WithItem> items,
                   walk_list<WithItem>(o, "items", node, [&](ObjectHeader* it) -> CallResult<WithItem> {
                       DZ_TRY(Expr ce, req_expr(it, "context_expr", "withitem"));
                       DZ_TRY(Box<Expr> ov, opt_box(it, "optional_vars"));
                       // A `withitem` node has no position, so the item takes the range of its
                       // context expression. It is copied before the expression is moved into the
                       // item.
                       TextRange ir = ce.range();
                       return WithItem{ir, {}, std::move(ce), std::move(ov)};
                   }));
            for (WithItem& it : items) w.items.push_back(std::move(it));
            DZ_TRY(w.body, body(o, "body", node));
            DZ_CHECK(type_comment(o, w.runtime_type_comment, w.runtime_type_comment_bytes));
            return Stmt(std::move(w));
        }
        if (k == "Match") {
            StmtMatch m;
            m.range = r;
            DZ_TRY(m.subject, req_box(o, "subject", node));
            DZ_TRY(std::vector<MatchCase> cases,
                   walk_list<MatchCase>(o, "cases", node, [&](ObjectHeader* c) -> CallResult<MatchCase> {
                       // The body of a case is converted before its pattern and guard, which again
                       // settles the order of errors.
                       DZ_TRY(ThinNodeList<Stmt> b, body(c, "body", "match_case"));
                       DZ_TRY(OwnedRef p, required(c, "pattern", "match_case"));
                       if (is_none(p.get())) return new_value_error(vm, "field 'pattern' is required for match_case");
                       DZ_TRY(Pattern pat,
                              guarded<Pattern>(Ctx::Node, "match_case", [&] { return pattern(p.get()); }));
                       DZ_TRY(Box<Expr> guard, opt_box(c, "guard"));
                       // A `match_case` has no position either. Its range goes from its pattern to
                       // the end of the whole `match`, and falls back to the range of the `match`
                       // when the pattern lies behind that end.
                       TextRange cr{pat.range().start, r.end};
                       if (cr.start > cr.end) cr = r;
                       return MatchCase{cr, {}, std::move(pat), std::move(guard), std::move(b), {}};
                   }));
            for (MatchCase& c : cases) m.cases.push_back(std::move(c));
            return Stmt(std::move(m));
        }
        if (k == "Raise") {
            DZ_TRY(Box<Expr> exc, opt_box(o, "exc"));
            DZ_TRY(Box<Expr> cause, opt_box(o, "cause"));
            return Stmt(StmtRaise{{}, r, std::move(exc), std::move(cause)});
        }
        if (k == "Try" || k == "TryStar") {
            StmtTry t;
            t.range = r;
            // Must be set before the handlers are walked, because the callback reads it to choose
            // how a handler's position is checked.
            t.is_star = k == "TryStar";
            DZ_TRY(t.body, body(o, "body", node));
            DZ_TRY(t.orelse, body(o, "orelse", node));
            DZ_TRY(t.finalbody, body(o, "finalbody", node));
            DZ_TRY(std::vector<ExceptHandler> hs,
                   walk_list<ExceptHandler>(o, "handlers", node, [&](ObjectHeader* h) -> CallResult<ExceptHandler> {
                       if (is_none(h)) return new_value_error(vm, "unexpected excepthandler");
                       if (kind_of(h) != "ExceptHandler") {
                           DZ_TRY(OwnedRef rep, object_repr(vm, h));
                           return new_type_error_owned(
                               vm, fmt::format("expected some sort of excepthandler, but got {}", as_wtf8(rep.get())));
                       }
                       ExceptHandler eh;
                       // An except* handler's position is taken as given.
                       if (t.is_star) {
                           DZ_TRY(eh.range, unchecked_location(h, "excepthandler"));
                       } else {
                           DZ_TRY(eh.range, location(h, "excepthandler"));
                       }
                       DZ_TRY(eh.body, body(h, "body", "ExceptHandler"));
                       // No type makes a bare `except:`, and no name means that the exception is
                       // not bound.
                       DZ_TRY(eh.type_, opt_box(h, "type"));
                       DZ_TRY(eh.name, opt_ident_field(h, "name"));
                       // The name has no position of its own and takes the handler's.
                       if (eh.name) eh.name->range = eh.range;
                       return eh;
                   }));
            for (ExceptHandler& h : hs) t.handlers.push_back(std::move(h));
            return Stmt(std::move(t));
        }
        if (k == "Assert") {
            DZ_TRY(Box<Expr> test, req_box(o, "test", node));
            DZ_TRY(Box<Expr> msg, opt_box(o, "msg"));
            return Stmt(StmtAssert{{}, r, std::move(test), std::move(msg)});
        }
        if (k == "Import") {
            DZ_TRY(std::vector<Alias> names, aliases(o, node));
            return Stmt(StmtImport{{}, r, std::move(names), false});
        }
        if (k == "ImportFrom") {
            DZ_TRY(OwnedRef lv, optional(o, "level"));
            int64_t level = 0;
            if (lv) {
                // The level is a plain number, yet its reading is counted as a nested step, so at
                // the depth limit it fails like any other field of the node.
                DZ_TRY(level, guarded<int64_t>(Ctx::Node, node, [&] { return to_int(lv.get()); }));
            }
            DZ_TRY(std::optional<Identifier> module, opt_ident_field(o, "module"));
            if (module) module->range = r;
            DZ_TRY(std::vector<Alias> names, aliases(o, node));
            // The field is unsigned. A negative level such as -1 is stored as 0 there, and its
            // real value is kept in `runtime_level` by the next statement, so it is not lost.
            StmtImportFrom s{{}, r, std::move(module), std::move(names), level < 0 ? 0u : uint32_t(level), false, {}};
            if (level < 0) s.runtime_level = int32_t(level);
            return Stmt(std::move(s));
        }
        if (k == "Global" || k == "Nonlocal") {
            DZ_TRY(std::vector<Identifier> ids, identifier_list(o, "names", node));
            // The statement holds its names as plain strings without positions, so each one takes
            // the range of the whole statement.
            for (Identifier& id : ids) id.range = r;
            if (k == "Global") return Stmt(StmtGlobal{{}, r, std::move(ids)});
            return Stmt(StmtNonlocal{{}, r, std::move(ids)});
        }
        if (k == "Expr") {
            DZ_TRY(Box<Expr> v, req_box(o, "value", node));
            return Stmt(StmtExpr{{}, r, std::move(v)});
        }
        if (k == "Pass") return Stmt(StmtPass{{}, r});
        if (k == "Break") return Stmt(StmtBreak{{}, r});
        if (k == "Continue") return Stmt(StmtContinue{{}, r});
        // Reached only if kStmtKinds lists a class that has no branch above.
        DZ_TRY(OwnedRef rep, object_repr(vm, o));
        return new_type_error_owned(vm, fmt::format("expected some sort of stmt, but got {}", as_wtf8(rep.get())));
    }

    // ---- the position scan ----
    // The widest column any node of the tree names, and the last line. Every
    // instance of AST is read: its four positions (absent or None skipped),
    // then each attribute its class's _fields names, scanned at once; lists
    // and tuples are walked item by item. The first error ends the scan, so
    // a tree with an unreadable position fails here, before the conversion.
    VoidResult scan_child(ObjectHeader* v) {
        // The scan has its own guard because its message differs from the ones guarded builds. A
        // cycle among nodes or lists also ends here, since the scan keeps no record of what it has
        // visited.
        if (depth >= kMaxDepth)
            return new_recursion_error(vm, "maximum recursion depth exceeded while scanning AST node");
        ++depth;
        std::optional<VoidResult> r;
        maybe_grow_stack(kStackRedZone, kStackSegment, [&] { r.emplace(scan(v)); });
        --depth;
        return std::move(*r);
    }
    // An empty result means there is no such position, which is no error during the scan. A value
    // that is present must still be a 32-bit integer, so a bad one is reported before any
    // conversion starts.
    CallResult<std::optional<int64_t>> scan_position(ObjectHeader* o, std::string_view name) {
        DZ_TRY(OwnedRef v, optional(o, name));
        if (!v) return std::optional<int64_t>();
        DZ_TRY(int64_t n, to_int(v.get()));
        return std::optional<int64_t>(n);
    }
    VoidResult scan(ObjectHeader* o) {
        if (is_list(o)) {
            // Walks a snapshot, because scanning an item can run program code that changes the
            // list. The owned references keep the items alive even if the list drops them.
            std::vector<OwnedRef> items = list_snapshot(*list_payload(o));
            for (OwnedRef& item : items) DZ_CHECK(scan_child(item.get()));
            return {};
        }
        if (is_tuple(o)) {
            // Tuples cannot change, so they are walked in place without a snapshot.
            size_t n = tuple_len(o);
            for (size_t i = 0; i < n; ++i) DZ_CHECK(scan_child(tuple_item(o, i)));
            return {};
        }
        // Strings, numbers, None and other values that are no nodes hold no positions and end the
        // descent here.
        DZ_TRY(bool node, object_isinstance(vm, o, ast_base.get()));
        if (!node) return {};
        DZ_TRY(std::optional<int64_t> line, scan_position(o, "lineno"));
        DZ_TRY(std::optional<int64_t> end_line, scan_position(o, "end_lineno"));
        DZ_TRY(std::optional<int64_t> col, scan_position(o, "col_offset"));
        DZ_TRY(std::optional<int64_t> end_col, scan_position(o, "end_col_offset"));
        // An absent end is the start, as the conversion reads it.
        int64_t c = col.value_or(0), ec = end_col.value_or(c);
        // An absent line becomes 0 and fails the `>= 1` tests below, so nodes without positions,
        // such as operators and contexts, add no width.
        int64_t l = line.value_or(0), el = end_line.value_or(l);
        // Room on a start line for a definition keyword as well.
        if (l >= 1) note_width(l, c < 0 ? 0 : c + 12);
        if (el >= 1) note_width(el, ec < 0 ? 0 : ec);
        // Looked up on the class and not on the instance, so an instance attribute of that name
        // has no influence. A class without it has no children to visit.
        OwnedRef fields = type_lookup(o->type_obj(), name_object("_fields"));
        if (!fields) return {};
        DZ_TRY(int64_t count, object_len(vm, fields.get()));
        for (int64_t i = 0; i < count; ++i) {
            DZ_TRY(OwnedRef name, sequence_get_item(vm, fields.get(), i));
            if (!is_str(name.get())) return new_type_error(vm, "attribute name must be string");
            // A field named by the class but missing from the instance gives null and is passed
            // over; whether it was required is for the conversion to decide.
            DZ_TRY(OwnedRef value, attr_obj(o, name.get()));
            if (value) DZ_CHECK(scan_child(value.get()));
        }
        return {};
    }
};

}  // namespace

CallResult<bool> is_ast_node(VirtualMachine& vm, ObjectHeader* obj) {
    // Source text is by far the common case: answer it without importing
    // _ast, whose set-up builds every node class (module compiles at start-up
    // pass through here).
    ObjectHeader* t = obj->type_obj();
    // These tests are for the exact classes. An instance of a str subclass takes the longer way
    // below and gets the same answer from the instance check.
    if (t == vm.ctx->str_type || t == vm.ctx->bytes_type || t == vm.ctx->bytearray_type) return false;
    // An import failure or a missing attribute comes back as an error, so callers have to tell
    // "could not find out" apart from "is no node".
    DZ_TRY(OwnedRef mod, import_module_str(vm, "_ast"));
    DZ_TRY(OwnedRef ast_cls, get_attr_str(vm, mod.get(), "AST"));
    return object_isinstance(vm, obj, ast_cls.get());
}

namespace {

// What convert_tree hands to its callers. The offsets in the tree refer to `blank`, so the two
// belong together. With `function_type` set, the tree is left unfilled and the two parts below
// hold the result.
struct Converted {
    ast::Mod tree;
    std::string blank;
    // A FunctionType node, which has no module form: its two parts.
    bool function_type = false;
    std::vector<Expr> argtypes;
    // An empty box for the other node kinds; dereference it only when `function_type` is set.
    Box<Expr> returns;
};

// The whole road from a root node to a tree with its text: load the classes, check the root's
// class against the mode, scan the positions, lay the text out, convert, and finally write the
// text. The text comes last because the conversion is what collects the definition keywords.
CallResult<Converted> convert_tree(VirtualMachine& vm, ObjectHeader* node, CompileMode mode) {
    DZ_TRY(OwnedRef classes, ast_node_classes(vm));
    FromPy c(vm, classes.get());
    // Has to succeed before the first kind_of call; with empty tables no object would be
    // recognised as a node.
    DZ_CHECK(c.init());
    std::string_view k = c.kind_of(node);
    const char* want = mode == CompileMode::Exec       ? "Module"
                       : mode == CompileMode::Eval     ? "Expression"
                       : mode == CompileMode::FuncType ? "FunctionType"
                                                       : "Interactive";
    // Separate from the comparison below so that two mistakes get two messages: a value that is no
    // root node at all, and a root node that does not suit the mode, such as an `Expression`
    // compiled for exec.
    if (k != "Module" && k != "Expression" && k != "Interactive" && k != "FunctionType") {
        DZ_TRY(OwnedRef r, object_repr(vm, node));
        return new_type_error_owned(vm, fmt::format("expected some sort of mod, but got {}", as_wtf8(r.get())));
    }
    if (k != want) return new_type_error_owned(vm, fmt::format("expected {} node, got {}", want, k));
    // Starts with the root itself, at depth 0. It covers the fields before anything is converted,
    // since an offset depends on the widths of all lines above it.
    DZ_CHECK(c.scan(node));
    uint64_t size = c.layout();
    // Positions are 32-bit offsets; past 256 MiB the blank text is refused
    // as well, so that no program-set line number makes a huge allocation.
    if (size >= (uint64_t(1) << 28)) return new_exception_msg(vm, vm.ctx->exc_MemoryError, "source location is too large");
    Converted out;
    if (k == "Expression") {
        out.tree.kind = ModKind::Expression;
        DZ_TRY(out.tree.expression.body, c.req_box(node, "body", "Expression"));
    } else if (k == "FunctionType") {
        out.function_type = true;
        DZ_TRY(out.argtypes, c.expr_list(node, "argtypes", "FunctionType"));
        DZ_TRY(out.returns, c.req_box(node, "returns", "FunctionType"));
    } else {
        // `Module` and `Interactive` both become the Module kind, since both are statement lists.
        // The difference is not kept in the tree, so a caller that needs it must remember the
        // mode.
        out.tree.kind = ModKind::Module;
        DZ_TRY(out.tree.module.body, c.body(node, "body", k));
        if (k == "Module") {
            // Checked only: the code generator has no use for them.
            DZ_CHECK(c.type_ignores(node));
        }
    }
    // The size was computed beforehand, so one allocation is enough and is the place where memory
    // can run out. The exception is turned into a Python MemoryError here and does not travel up
    // through the interpreter.
    try {
        out.blank.reserve(size_t(size));
    } catch (const std::bad_alloc&) {
        return new_exception_msg(vm, vm.ctx->exc_MemoryError, "source location is too large");
    }
    // `next` is the first used line not yet written. Lines and entries both ascend, so one pass
    // matches them up. The text built this way must agree with layout byte for byte, or the
    // offsets already stored in the tree would point to the wrong lines.
    size_t next = 0;
    for (int64_t line = 1; line <= c.last_line; ++line) {
        if (next < c.used_lines.size() && c.used_lines[next] == line) out.blank.append(size_t(c.used_widths[next++]), ' ');
        out.blank.push_back('\n');
    }
    // Overwrites blanks with a keyword of the same length, so no offset moves. This runs after the
    // loop above because the text has to exist first.
    for (auto [at, word] : c.def_keywords) {
        std::string_view w(word);
        // Skips a keyword that would run past the end of the text, where replacing would make the
        // text longer than the ranges allow for.
        if (at + w.size() <= out.blank.size()) out.blank.replace(at, w.size(), w);
    }
    // Both forms get the full range, whichever of them `kind` selects, so no test is needed here.
    out.tree.module.range = out.tree.expression.range = TextRange{0, uint32_t(out.blank.size())};
    return out;
}

struct TreeCompile {
    VirtualMachine* vm;
    ast::Mod tree;
    CompileMode mode;
    CompileOptions options;
};

}  // namespace

// Drops the blank text, so the tree's offsets cannot be turned back into lines by the caller;
// pyobject_to_mod_with_source keeps it. The tree is converted but not validated here.
CallResult<ast::Mod> pyobject_to_mod(VirtualMachine& vm, ObjectHeader* node, CompileMode mode) {
    // Tested before the conversion, which would accept a FunctionType node and leave the module
    // tree empty.
    if (mode == CompileMode::FuncType) return new_system_error(vm, "a function type has no module form");
    DZ_TRY(Converted c, convert_tree(vm, node, mode));
    return std::move(c.tree);
}

// Converts, validates, and then takes one of three ways out: a function type goes back as nodes, a
// module does the same when `only_ast` is set, and otherwise the code generator makes a code
// object. On the two node roads the tree is always run through the optimiser first.
ObjResult compile_ast_object(VirtualMachine& vm, ObjectHeader* node, CompileMode mode, std::string_view filename,
                             const CompileOptions& options, bool only_ast) {
    // A function type is only ever a tree: it has no code form.
    if (mode == CompileMode::FuncType && !only_ast)
        return new_value_error(vm, "mode must be \"exec\", \"eval\", or \"single\"");
    DZ_TRY(Converted c, convert_tree(vm, node, mode));
    // The parts of a function type are checked as expressions, because validate_mod would look at
    // a tree that was not filled in.
    if (c.function_type) {
        DZ_CHECK(validate_function_type(vm, c.argtypes, *c.returns));
    } else {
        DZ_CHECK(validate_mod(vm, c.tree));
    }
    // Takes over the blank text, so `c.blank` must not be used from here on. The file name is
    // copied into the record, and the warning sink below reads it from there.
    parser::SharedSource* record = parser::shared_source_new(std::string(filename), std::move(c.blank));
    // Gives this function's hold on the record back on every return below, the error returns
    // included.
    struct Guard {
        parser::SharedSource* s;
        ~Guard() { parser::shared_source_release(s); }
    } guard{record};
    if (c.function_type) {
        // The optimised tree: each expression folded as the code generator
        // would fold it.
        PreprocessOptions o;
        // Whether annotations are deferred decides how the optimiser treats them, so it is taken
        // from the same compile flags as for a module.
        o.annotations_deferred = (options.flags & kFutureAnnotations) != 0;
        o.optimize = options.optimize;
        o.depth_limit = vm.recursion_limit;
        for (Expr& e : c.argtypes)
            if (!preprocess_expr(o, e))
                return new_recursion_error(vm, "maximum recursion depth exceeded during compilation");
        // The argument types are done first and the return type last; a failure in either means
        // that the nesting went past the interpreter's recursion limit.
        if (!preprocess_expr(o, *c.returns))
            return new_recursion_error(vm, "maximum recursion depth exceeded during compilation");
        // Consumes both parts, so this has to be the last use of them. `only_ast` is known to be
        // set here, as the check at the top refused this mode without it.
        return function_type_to_pyobject(vm, std::move(c.argtypes), std::move(*c.returns), record);
    }
    if (only_ast) {
        // The optimised tree: the tree as the code generator would take it.
        if (!preprocess_module(c.tree, options.optimize, (options.flags & kFutureAnnotations) != 0, false,
                               vm.recursion_limit))
            return new_recursion_error(vm, "maximum recursion depth exceeded during compilation");
        // The converted tree no longer tells `Interactive` from `Module`, so the mode supplies
        // that to the conversion back.
        return mod_to_pyobject(vm, std::move(c.tree), record, mode == CompileMode::Single);
    }
    // Collects the warnings of the compilation. It needs the machine as well as the file name,
    // because issuing a warning can raise a Python exception, which then ends up in `raised`.
    CompileWarningSink sink;
    sink.filename = record->name;
    sink.vm = &vm;
    sink.ops = &kCompileWarningSinkOps;
    CodegenResult generated = compile_tree(std::move(c.tree), record, mode, options, sink);
    // One failure is chosen, in order of precedence: an exception raised by a warning, then an
    // error of the code generator, then the case that no code came back at all. Reaching the last
    // line therefore means that there is code to wrap.
    std::optional<CompileFailure> failure;
    if (sink.raised) failure = std::move(*sink.raised);
    else if (generated.error) failure = std::move(*generated.error);
    else if (!generated.code) {
        CodegenError e;
        e.text = std::string(kCodegenUnavailableMessage);
        e.source_path = record->name;
        failure = std::move(e);
    }
    if (failure) return PyErr(compile_failure_to_exception(vm, std::move(*failure), std::nullopt, false));
    return make_code_object(vm, *generated.code);
}

}  // namespace dz

namespace dz {

// Moves the tree and its text out together, so a caller can hand both to the code generator and
// get the line numbers the nodes held. Like pyobject_to_mod it refuses function types and leaves
// validation to the caller.
CallResult<ConvertedTree> pyobject_to_mod_with_source(VirtualMachine& vm, ObjectHeader* node, CompileMode mode) {
    if (mode == CompileMode::FuncType) return new_system_error(vm, "a function type has no module form");
    DZ_TRY(Converted c, convert_tree(vm, node, mode));
    return ConvertedTree{std::move(c.tree), std::move(c.blank)};
}

}  // namespace dz
