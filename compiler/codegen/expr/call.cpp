// Calls, attribute loads, subscripts and super().
#include <unordered_map>

#include <fmt/format.h>

#include "compiler/codegen/codegen.h"
#include "compiler/codegen/expr/expr_internal.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

using namespace ast;

namespace {

// Counts code points rather than bytes by skipping UTF-8 continuation bytes, those of the form
// 10xxxxxx. The two bytes C3 A9 therefore count as one character.
size_t utf8_chars(std::string_view s) {
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

// The location of an attribute access starting at `range`: when the access
// spans lines, it starts at the attribute name.
TextRange attr_location_of(Compiler& c, TextRange range, const ExprAttribute& attr) {
    // Both ends on one line means nothing to adjust. The test uses the end of the attribute, not
    // the end of `range`, so arguments that run over further lines do not trigger the move.
    if (line_of(c, range.start) == line_of(c, attr.range.end)) return range;
    size_t chars = utf8_chars(attr.attr.id.view());
    // For an ASCII name of six characters ending at offset 40, the start moves to 34. The length
    // test keeps the start from landing before the attribute expression itself.
    if (chars <= attr.range.len()) range.start = attr.range.end - uint32_t(chars);
    // Keeps the range from becoming inverted when the computed start lies past the end of the
    // range that was passed in.
    if (range.start > range.end) range.start = range.end;
    return range;
}

bool has_starred(std::span<const Expr> args) {
    for (const Expr& a : args)
        if (a.kind == ExprKind::Starred) return true;
    return false;
}

// A keyword without a name is a `**mapping`. Its keys are unknown at compile time, so callers must
// not take the paths that read `k.arg`.
bool has_unnamed_keyword(const ThinNodeList<Keyword>& keywords) {
    for (const Keyword& k : keywords)
        if (!k.arg) return true;
    return false;
}

// "keyword argument repeated" at the later keyword of the first repeated
// pair (pairs ordered by their first keyword).
CompileStatus check_keywords(Compiler& c, const ThinNodeList<Keyword>& keywords) {
    size_t n = keywords.size();
    // The value `n` stands for "not found" in both indices, since valid ones run from 0 to n - 1.
    size_t first = n, second = n;
    // Short lists are compared pairwise without allocating; longer ones go through a hash map to
    // avoid quadratic work. Both branches must choose the same pair: for f(a=1, b=2, b=3, a=4)
    // that is indices 0 and 3, so the error lands on the last `a` although the repeated `b` comes
    // earlier.
    if (n <= 32) {
        for (size_t i = 0; i < n && first == n; ++i) {
            if (!keywords[i].arg) continue;
            for (size_t j = i + 1; j < n; ++j)
                if (keywords[j].arg && keywords[j].arg->id == keywords[i].arg->id) {
                    first = i;
                    second = j;
                    break;
                }
        }
    } else {
        std::unordered_map<std::string_view, std::pair<size_t, size_t>> seen;
        for (size_t j = 0; j < n; ++j) {
            if (!keywords[j].arg) continue;
            // Each entry holds the index of the first use and the index of the second, with `n`
            // until a second is seen. The test on the next line keeps a third use from overwriting
            // the second.
            auto [it, added] = seen.try_emplace(keywords[j].arg->id.view(), j, n);
            if (!added && it->second.second == n) it->second.second = j;
        }
        // Iteration order of an unordered_map is unspecified, so the smallest first index is
        // searched for explicitly. Stopping at the first repeated name found would make the
        // reported keyword unpredictable.
        for (const auto& [name, at] : seen)
            if (at.second != n && at.first < first) {
                first = at.first;
                second = at.second;
            }
    }
    if (first == n) return {};
    return compile_error_at(c, CompileErrorKind::SyntaxError, keywords[second].range,
                            fmt::format("keyword argument repeated: {}", keywords[second].arg->id.view()));
}

// The warning for calling a literal: "(1)()" and the like.
CompileStatus check_caller(Compiler& c, const Expr& callee) {
    // Kinds outside this list end here without a warning, so names, attributes and calls cost one
    // switch. For the rest, literal_type supplies the type name, and an unknown type also stays
    // silent.
    switch (callee.kind) {
        case ExprKind::Constant:
        case ExprKind::Dict:
        case ExprKind::Set:
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::DictComp:
        case ExprKind::Generator:
        case ExprKind::FString:
        case ExprKind::TString:
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral:
        case ExprKind::List:
        case ExprKind::Tuple: break;
        default: return {};
    }
    uint8_t type = literal_type(callee);
    if (type == LtUnknown) return {};
    // The status is passed on, so if issuing the warning fails, compilation of the call stops as
    // well.
    return emit_compile_warning(
        c, callee.range(),
        fmt::format("'{}' object is not callable; perhaps you missed a comma?", literal_type_name(type)));
}

// Tuple, string and bytes constants fall to the inner default because they can be indexed. No kind
// accepted here is also accepted by takes_integer_index, so one subscript draws at most one of the
// two warnings.
bool not_subscriptable(const Expr& v) {
    switch (v.kind) {
        case ExprKind::Constant:
            switch (v.constant.value->kind) {
                case ConstantKind::Integer:
                case ConstantKind::Float:
                case ConstantKind::Complex:
                case ConstantKind::Boolean:
                case ConstantKind::Frozenset:
                case ConstantKind::None:
                case ConstantKind::Ellipsis: return true;
                default: return false;
            }
        case ExprKind::Lambda:
        case ExprKind::Set:
        case ExprKind::SetComp:
        case ExprKind::Generator:
        case ExprKind::TString:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral: return true;
        default: return false;
    }
}

// Dict is left out on purpose of the check: a dict takes keys of other types, so a string index
// into a dict display must not be reported.
bool takes_integer_index(const Expr& v) {
    switch (v.kind) {
        case ExprKind::Constant: {
            ConstantKind k = v.constant.value->kind;
            return k == ConstantKind::Tuple || k == ConstantKind::Str || k == ConstantKind::Bytes;
        }
        case ExprKind::ListComp:
        case ExprKind::FString:
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::List:
        case ExprKind::Tuple: return true;
        default: return false;
    }
}

CompileStatus check_subscript_warnings(Compiler& c, const Expr& value, const Expr& slice) {
    uint8_t vtype = literal_type(value);
    // Without a known literal type there is nothing to name in a message, and an ordinary variable
    // as the value leaves here.
    if (vtype == LtUnknown) return {};
    if (not_subscriptable(value))
        DZ_CG_TRY(emit_compile_warning(
            c, value.range(),
            fmt::format("'{}' object is not subscriptable; perhaps you missed a comma?", literal_type_name(vtype))));
    uint8_t stype = literal_type(slice);
    // Booleans pass because bool is a subclass of int in Python. A string literal indexed by
    // another string literal is reported; one indexed by a variable is not, as the type of the
    // slice is unknown.
    if (stype != LtUnknown && stype != LtInt && stype != LtBool && stype != LtSlice && takes_integer_index(value))
        DZ_CG_TRY(emit_compile_warning(c, value.range(),
                                       fmt::format("{} indices must be integers or slices, not {}; perhaps you "
                                                   "missed a comma?",
                                                   literal_type_name(vtype), literal_type_name(stype))));
    return {};
}

// ---- super() ----------------------------------------------------------------------------

enum class SuperForm : uint8_t { None, ZeroArg, TwoArg };

// Decides whether `super(...).name` can become one LOAD_SUPER_ATTR. None is not an error: the
// callers then compile the call to super and the attribute load in the ordinary way, which covers
// the cases turned down here.
SuperForm super_call_form(Compiler& c, const ExprAttribute& attr) {
    const Expr& v = *attr.value;
    if (v.kind != ExprKind::Call) return SuperForm::None;
    const ExprCall& call = v.call;
    if (call.func->kind != ExprKind::Name || call.func->name.id != std::string_view("super")) return SuperForm::None;
    // A super object answers `__class__` with its own type instead of looking it up along the MRO,
    // so that attribute has to stay an ordinary load.
    if (attr.attr.id == std::string_view("__class__") || !call.arguments.keywords.empty()) return SuperForm::None;
    if (c.symtables.empty()) return SuperForm::None;
    // `super` must resolve to an implicit global here, and the outermost table must have no entry
    // for it. Otherwise the name may be bound to something else in this scope or in the module.
    const Symbol* here = current_table(c).lookup("super");
    if (here && here->scope != SymbolScope::GlobalImplicit) return SuperForm::None;
    if (c.symtables.tables.front()->lookup("super")) return SuperForm::None;
    // A starred argument hides the real argument count, so the size test below would mean nothing:
    // super(*pair) has size 1.
    if (has_starred(call.arguments.args)) return SuperForm::None;
    size_t n = call.arguments.args.size();
    if (n == 2) return SuperForm::TwoArg;
    if (n != 0) return SuperForm::None;
    const CompileUnit& u = current_unit(c);
    // The form without arguments takes the instance from the first positional parameter, so a
    // function that has none cannot use it.
    if (u.argcount == 0 && u.posonlyargcount == 0) return SuperForm::None;
    // The class comes from the `__class__` cell, which has to be reachable from this scope either
    // as a free variable or through the DEF_FREE_CLASS flag.
    const Symbol* cls = current_table(c).lookup("__class__");
    if (!cls || !(cls->scope == SymbolScope::Free || (cls->flags & DEF_FREE_CLASS))) return SuperForm::None;
    return SuperForm::ZeroArg;
}

// Leaves three values for LOAD_SUPER_ATTR, in this order: the global `super`, the class, the
// instance. The name `super` is still loaded because the instruction compares it with the real
// type at run time and calls it if it was replaced.
CompileStatus load_super_args(Compiler& c, const ExprAttribute& attr, SuperForm form) {
    const ExprCall& call = attr.value->call;
    c.current_range = call.func->range();
    DZ_CG_TRY(compile_name(c, call.func->name.id, NameUsage::Load));
    if (form == SuperForm::TwoArg) {
        DZ_CG_TRY(compile_expression(c, call.arguments.args[0]));
        return compile_expression(c, call.arguments.args[1]);
    }
    c.current_range = call.range();
    const ast::Name class_name("__class__");
    SymbolScope scope = SymbolScope::Unknown;
    CompileStatus st = get_ref_type(c, class_name, scope);
    if (!st.ok() || (scope != SymbolScope::Free && scope != SymbolScope::Cell))
        return syntax_error(c, "super(): __class__ cell not found");
    // Free and cell variables are numbered by different helpers, so the index must come from the
    // one that matches the scope found above.
    emit_arg(c, Opcode::LOAD_DEREF,
             scope == SymbolScope::Free ? freevar_index(c, class_name) : cellvar_index(c, class_name));
    const CompileUnit& u = current_unit(c);
    if (u.varnames.size() == 0) return syntax_error(c, "super(): no arguments and no first parameter");
    // Parameters come first among the local names, so entry 0 is the first parameter, whatever it
    // is called.
    ast::Name first = u.varnames[0];
    return compile_name(c, first, NameUsage::Load);
}

// LOAD_SUPER_ATTR for attribute `attr` (its name's index), then a NOP at
// the attribute's location.
void emit_super_attr(Compiler& c, const ExprAttribute& attr, SuperForm form, bool method) {
    c.current_range = attr.range;
    // The low bit asks for a method load, the next bit marks the form with two arguments, and the
    // name index sits above them. Index 5 gives 21 for a method through super() and 22 for a plain
    // attribute through super(A, b).
    uint32_t arg = (attr_name_index(c, attr.attr) << 2) | (form == SuperForm::TwoArg ? 2 : 0) | (method ? 1 : 0);
    emit_arg(c, Opcode::LOAD_SUPER_ATTR, arg);
    // On an access that spans lines this location differs from the one above, so the NOP keeps the
    // line of the attribute name present in the code.
    c.current_range = attr_location(c, attr);
    emit(c, Opcode::NOP);
}

// ---- Arguments ----------------------------------------------------------------------------

CompileStatus compile_subkwargs(Compiler& c, const ThinNodeList<Keyword>& keywords, size_t begin, size_t end,
                                TextRange call_range) {
    // Every keyword in [begin, end) must be named, since `arg` is dereferenced without a test.
    // Whichever way is taken, exactly one new dict is left on the stack.
    size_t k = end - begin;
    // Each keyword needs two stack slots, key and value. Beyond the guideline the dict is created
    // first and filled pair by pair, so the stack depth no longer grows with the number of
    // keywords.
    bool big = 2 * k > kStackUseGuideline;
    if (big) {
        c.current_range = call_range;
        emit_arg(c, Opcode::BUILD_MAP, 0);
        set_no_location(c);
    }
    for (size_t i = begin; i < end; ++i) {
        c.current_range = call_range;
        emit_load_const(c, CompileConstant::of_str(std::string(keywords[i].arg->id.view())));
        DZ_CG_TRY(compile_expression(c, keywords[i].value));
        if (big) {
            // Once the key and value are popped, the dict is on top of the stack, hence depth 1.
            emit_arg(c, Opcode::MAP_ADD, 1);
            set_no_location(c);
        }
    }
    if (!big) {
        c.current_range = call_range;
        emit_arg(c, Opcode::BUILD_MAP, uint32_t(k));
    }
    return {};
}

// Builds the names tuple that CALL_KW expects on top of the stack. The order must match the order
// in which the values were pushed, and a `**mapping` must have been ruled out before.
CompileStatus load_keyword_names(Compiler& c, const ThinNodeList<Keyword>& keywords, TextRange at) {
    std::vector<CompileConstant> names;
    names.reserve(keywords.size());
    for (const Keyword& k : keywords) names.push_back(CompileConstant::of_str(std::string(k.arg->id.view())));
    c.current_range = at;
    emit_load_const(c, CompileConstant::of_tuple(std::move(names)));
    return {};
}

// Expects the callable and a NULL in the self slot to be on the stack already, with no argument
// pushed yet.
CompileStatus compile_call_args(Compiler& c, const Arguments& a, TextRange call_range) {
    return compile_arguments_and_call(c, 0, a.args, a.keywords, call_range, std::nullopt, nullptr);
}

// Runs after a method load, which has left two slots on the stack: the function and self, or the
// attribute and NULL. Neither is counted in the operand. Starred arguments and `**mappings` must
// be excluded by the caller, as compile_call does.
CompileStatus compile_method_call(Compiler& c, const Arguments& a, TextRange call_range, const ExprAttribute& attr) {
    for (const Expr& arg : a.args) DZ_CG_TRY(compile_expression(c, arg));
    TextRange call_loc = attr_location_of(c, call_range, attr);
    uint32_t npos = uint32_t(a.args.size());
    if (!a.keywords.empty()) {
        for (const Keyword& k : a.keywords) DZ_CG_TRY(compile_expression(c, k.value));
        DZ_CG_TRY(load_keyword_names(c, a.keywords, attr_location(c, attr)));
        c.current_range = call_loc;
        // The operand counts positional and keyword values but not the names tuple: obj.f(1, 2,
        // k=3) emits CALL_KW 3.
        emit_arg(c, Opcode::CALL_KW, npos + uint32_t(a.keywords.size()));
    } else {
        c.current_range = call_loc;
        emit_arg(c, Opcode::CALL, npos);
    }
    return {};
}

// ---- tuple(), all() and any() over a generator expression ----------------------------------

const ast::Name* builtin_call_candidate(Compiler& c, const ExprCall& call) {
    const Arguments& a = call.arguments;
    if (call.func->kind != ExprKind::Name || a.args.size() != 1 || a.args[0].kind != ExprKind::Generator ||
        !a.keywords.empty())
        return nullptr;
    const SymbolTable& t = current_table(c);
    // The generator expression owns the next child scope of the current table. If no child is left
    // there is no scope to compile it with, so the call is not a candidate.
    if (t.child_cursor >= t.children.size()) return nullptr;
    return &call.func->name.id;
}

CompileStatus compile_inlined_builtin(Compiler& c, const ExprCall& call, uint32_t common_constant) {
    // These values double as the operand of LOAD_COMMON_CONSTANT, and compile_call passes the same
    // numbers, so all three places have to change together.
    enum { kTuple = 2, kAll = 3, kAny = 4 };
    const Expr& callee = *call.func;
    TextRange callee_range = callee.range();
    BlockId end = new_block(c);
    DZ_CG_TRY(check_caller(c, callee));
    DZ_CG_TRY(compile_expression(c, callee));
    BlockId fallback = new_block(c);
    c.current_range = callee_range;
    // The name may be rebound at run time, so the callee is compared by identity with the real
    // builtin. COPY keeps the original on the stack: the fallback block needs it as its callable,
    // while the fast path drops it with POP_TOP.
    emit_arg(c, Opcode::COPY, 1);
    emit_arg(c, Opcode::LOAD_COMMON_CONSTANT, common_constant);
    emit_arg(c, Opcode::IS_OP, 0);
    emit_jump(c, Opcode::POP_JUMP_IF_FALSE, fallback);
    emit(c, Opcode::POP_TOP);
    if (common_constant == kTuple) emit_arg(c, Opcode::BUILD_LIST, 0);
    // The generator expression is compiled twice, here and again in the fallback block. Compiling
    // it moves the cursor past its child scope, so without the restore the second pass would pick
    // up the wrong scope.
    SymtableCursor cursor = save_symtable_cursor(c);
    DZ_CG_TRY(compile_expression(c, call.arguments.args[0]));
    restore_symtable_cursor(c, cursor);
    BlockId loop = new_block(c);
    BlockId cleanup = new_block(c);
    switch_to_block(c, loop);
    c.current_range = callee_range;
    // A generator is its own iterator, so the loop can start on it directly without a GET_ITER.
    emit_jump(c, Opcode::FOR_ITER, cleanup);
    if (common_constant == kTuple) {
        // With the item popped, the iterator is at depth 1 and the list beneath it at depth 2.
        emit_arg(c, Opcode::LIST_APPEND, 2);
        emit_jump(c, PseudoOp::JUMP, loop);
    } else {
        bool any = common_constant == kAny;
        emit(c, Opcode::TO_BOOL);
        // any() keeps looping on false items and all() on true ones. Falling through means the
        // answer is settled: True for any(), False for all(), which is just the value of `any`.
        emit_jump(c, any ? Opcode::POP_JUMP_IF_FALSE : Opcode::POP_JUMP_IF_TRUE, loop);
        emit(c, Opcode::POP_ITER);
        set_no_location(c);
        emit_load_const(c, CompileConstant::of_bool(any));
        emit_jump(c, PseudoOp::JUMP, end);
    }
    // Reached when the iterator is exhausted. An empty generator comes straight here and yields
    // (), True for all() and False for any().
    switch_to_block(c, cleanup);
    emit(c, Opcode::END_FOR);
    set_no_location(c);
    emit(c, Opcode::POP_ITER);
    set_no_location(c);
    if (common_constant == kTuple)
        emit_arg(c, Opcode::CALL_INTRINSIC_1, INTRINSIC_LIST_TO_TUPLE);
    else
        emit_load_const(c, CompileConstant::of_bool(common_constant == kAll));
    emit_jump(c, PseudoOp::JUMP, end);
    // Here the stack holds only the callee as far as this call is concerned, so a NULL is added
    // and an ordinary call follows. Each path into `end` leaves one result.
    switch_to_block(c, fallback);
    emit(c, Opcode::PUSH_NULL);
    DZ_CG_TRY(compile_call_args(c, call.arguments, call.range()));
    switch_to_block(c, end);
    return {};
}

}  // namespace

// ---- Attributes -----------------------------------------------------------------------------

ast::TextRange attr_location(Compiler& c, const ExprAttribute& attr) { return attr_location_of(c, attr.range, attr); }

// The name is mangled before it is looked up, so a private name such as `__x` inside class C is
// stored as `_C__x`.
uint32_t attr_name_index(Compiler& c, const Identifier& attr) { return names_index(c, mangle_name(c, attr.id)); }

// The low bit of the operand selects the method form. Name index 3 gives 6 here and 7 in
// emit_load_method.
void emit_load_attr(Compiler& c, uint32_t name_index) { emit_arg(c, Opcode::LOAD_ATTR, name_index << 1); }

// Unlike the plain load, this form pushes two values, so it must be followed by a call that
// consumes both; no separate PUSH_NULL may be added.
void emit_load_method(Compiler& c, uint32_t name_index) { emit_arg(c, Opcode::LOAD_ATTR, (name_index << 1) | 1); }

CompileStatus compile_attribute(Compiler& c, const ExprAttribute& attr) {
    SuperForm form = super_call_form(c, attr);
    if (form != SuperForm::None) {
        DZ_CG_TRY(load_super_args(c, attr, form));
        emit_super_attr(c, attr, form, false);
        return {};
    }
    DZ_CG_TRY(compile_expression(c, *attr.value));
    c.current_range = attr_location(c, attr);
    emit_load_attr(c, attr_name_index(c, attr.attr));
    return {};
}

// ---- Calls ------------------------------------------------------------------------------------

CompileStatus compile_call(Compiler& c, const ExprCall& call) {
    TextRange range = call.range();
    const Expr& callee = *call.func;
    const Arguments& a = call.arguments;
    // Runs before any code is emitted for the call, so a repeated keyword is reported ahead of
    // errors inside the callee or the arguments.
    DZ_CG_TRY(check_keywords(c, a.keywords));
    bool starred = has_starred(a.args);
    bool unnamed = has_unnamed_keyword(a.keywords);

    if (callee.kind == ExprKind::Attribute) {
        const ExprAttribute& attr = callee.attribute;
        bool method = true;
        // A name imported at module level is most likely a module, whose functions have no self to
        // bind, so the plain load is used. The lookup goes to the outermost table even inside a
        // function; a local of the same name merely gets the plain form, which gives the same
        // result.
        if (attr.value->kind == ExprKind::Name && !c.symtables.empty()) {
            const Symbol* s = c.symtables.tables.front()->lookup(attr.value->name.id.view());
            if (s && (s->flags & DEF_IMPORT)) method = false;
        }
        // The extra one is the slot for the keyword names tuple: x.f(1, a=2) counts 1 + 1 + 1 = 3.
        size_t count = a.args.size() + a.keywords.size() + (a.keywords.empty() ? 0 : 1);
        // compile_method_call can neither unpack nor collect arguments, so such calls go through
        // compile_call_args below.
        if (count >= kStackUseGuideline || starred || unnamed) method = false;
        if (method) {
            SuperForm form = super_call_form(c, attr);
            if (form != SuperForm::None) {
                DZ_CG_TRY(load_super_args(c, attr, form));
                emit_super_attr(c, attr, form, true);
            } else {
                DZ_CG_TRY(compile_expression(c, *attr.value));
                c.current_range = attr_location(c, attr);
                emit_load_method(c, attr_name_index(c, attr.attr));
            }
            return compile_method_call(c, a, range, attr);
        }
        DZ_CG_TRY(check_caller(c, callee));
        DZ_CG_TRY(compile_expression(c, callee));
        c.current_range = callee.range();
        // Fills the slot where a method load would have put self. It must sit directly above the
        // callable, before the arguments.
        emit(c, Opcode::PUSH_NULL);
        return compile_call_args(c, a, range);
    }

    const ast::Name* candidate = nullptr;
    if (!starred && !unnamed && a.args.size() + 2 * a.keywords.size() <= kStackUseGuideline)
        candidate = builtin_call_candidate(c, call);
    if (candidate) {
        // Matching the spelling is enough at this point, because compile_inlined_builtin checks
        // the identity of the object at run time.
        std::string_view n = candidate->view();
        if (n == "tuple") return compile_inlined_builtin(c, call, 2);
        if (n == "all") return compile_inlined_builtin(c, call, 3);
        if (n == "any") return compile_inlined_builtin(c, call, 4);
    }
    uint32_t end_label = reserve_label(c);
    DZ_CG_TRY(check_caller(c, callee));
    DZ_CG_TRY(compile_expression(c, callee));
    if (candidate) use_reserved_label(c, reserve_label(c));
    c.current_range = callee.range();
    emit(c, Opcode::PUSH_NULL);
    DZ_CG_TRY(compile_call_args(c, a, range));
    use_reserved_label(c, end_label);
    return {};
}

CompileStatus compile_arguments_and_call(Compiler& c, uint32_t pushed, std::span<const Expr> args,
                                         const ThinNodeList<Keyword>& keywords, TextRange call_range,
                                         std::optional<TextRange> kwnames_location, const ast::Name* injected) {
    // `pushed` positional arguments are already on the stack above the callable and its self slot.
    // `injected` names a variable that is loaded as the last positional argument, after `args`.
    DZ_CG_TRY(check_keywords(c, keywords));
    uint32_t nkw = uint32_t(keywords.size());
    // A keyword counts double against the guideline. Past it, the arguments are gathered into a
    // tuple and a dict even if nothing is starred, which bounds the stack depth.
    bool unpack = has_starred(args) || has_unnamed_keyword(keywords) ||
                  args.size() + 2 * size_t(nkw) > kStackUseGuideline;
    if (!unpack) {
        for (const Expr& arg : args) DZ_CG_TRY(compile_expression(c, arg));
        uint32_t extra = 0;
        if (injected) {
            c.current_range = call_range;
            DZ_CG_TRY(compile_name(c, *injected, NameUsage::Load));
            extra = 1;
        }
        // With 2 pushed, one written argument and an injected name, npos is 4; one keyword on top
        // of that makes the operand of CALL_KW 5.
        uint32_t npos = pushed + uint32_t(args.size()) + extra;
        if (nkw) {
            for (const Keyword& k : keywords) DZ_CG_TRY(compile_expression(c, k.value));
            DZ_CG_TRY(load_keyword_names(c, keywords, kwnames_location.value_or(call_range)));
            c.current_range = call_range;
            emit_arg(c, Opcode::CALL_KW, npos + nkw);
        } else {
            c.current_range = call_range;
            emit_arg(c, Opcode::CALL, npos);
        }
        return {};
    }

    // The positional arguments as one tuple; a lone *iterable is passed as
    // it is (the call makes the tuple).
    c.current_range = call_range;
    // The shortcut holds only if nothing else is positional; pushed or injected values have to end
    // up in the same tuple as the unpacked ones.
    if (pushed == 0 && !injected && args.size() == 1 && args[0].kind == ExprKind::Starred)
        DZ_CG_TRY(compile_expression(c, *args[0].starred.value));
    else
        DZ_CG_TRY(compile_starunpack(c, args, injected, pushed, CollectionKind::Tuple));

    // The keywords as one dict, merged from runs of named keywords and
    // **mappings.
    c.current_range = call_range;
    if (nkw == 0) {
        // CALL_FUNCTION_EX takes a fixed number of stack entries, so NULL stands in for the
        // missing keyword dict.
        emit(c, Opcode::PUSH_NULL);
    } else {
        bool have_dict = false;
        size_t run_begin = 0;
        // Emits the named keywords from `run_begin` up to `end` as a dict and merges it into the
        // one below, if there is one. It leaves `run_begin` alone; the loop moves that past each
        // mapping.
        auto flush = [&](size_t end) -> CompileStatus {
            DZ_CG_TRY(compile_subkwargs(c, keywords, run_begin, end, call_range));
            if (have_dict) {
                c.current_range = call_range;
                emit_arg(c, Opcode::DICT_MERGE, 1);
            }
            have_dict = true;
            return {};
        };
        // For f(a=1, **m, b=2), i = 1 flushes {a: 1} and merges m into it, `run_begin` becomes 2,
        // and the flush after the loop merges {b: 2}.
        for (size_t i = 0; i < nkw; ++i) {
            if (keywords[i].arg) continue;
            if (i > run_begin) {
                DZ_CG_TRY(flush(i));
            } else if (!have_dict) {
                c.current_range = call_range;
                // When a mapping comes first, an empty dict is made to merge into, so the caller's
                // own mapping is not modified. DICT_MERGE also raises on a key that is already
                // present, which catches duplicates unknown at compile time.
                emit_arg(c, Opcode::BUILD_MAP, 0);
                have_dict = true;
            }
            DZ_CG_TRY(compile_expression(c, keywords[i].value));
            c.current_range = call_range;
            emit_arg(c, Opcode::DICT_MERGE, 1);
            have_dict = true;
            run_begin = i + 1;
        }
        // Also handles the case without any mapping, where the sheer number of keywords led here:
        // the whole list is then a single run.
        if (nkw > run_begin) DZ_CG_TRY(flush(nkw));
    }
    c.current_range = call_range;
    emit(c, Opcode::CALL_FUNCTION_EX);
    return {};
}

// ---- Subscripts ---------------------------------------------------------------------------------

bool is_two_element_slice(const Expr& slice) {
    if (slice.kind != ExprKind::Slice || slice.slice.step) return false;
    bool lower_const = !slice.slice.lower || is_constant_like(*slice.slice.lower);
    bool upper_const = !slice.slice.upper || is_constant_like(*slice.slice.upper);
    return !(lower_const && upper_const);
}

CompileStatus compile_slice_bounds(Compiler& c, const ExprSlice& slice) {
    // Pushes exactly two values, lower then upper, with None for a missing bound, since the slice
    // instructions pop a fixed number.
    for (const Box<Expr>* b : {&slice.lower, &slice.upper}) {
        if (*b) {
            DZ_CG_TRY(compile_expression(c, **b));
        } else {
            c.current_range = slice.range;
            emit_load_const(c, CompileConstant::none());
        }
    }
    return {};
}

CompileStatus compile_subscript(Compiler& c, const Expr& value, const Expr& slice, ExprContext ctx) {
    // The caller sets `current_range` to the location of the whole subscript. It is saved here
    // because compiling the operands changes it.
    TextRange range = c.current_range;
    if (ctx == ExprContext::Load) DZ_CG_TRY(check_subscript_warnings(c, value, slice));
    DZ_CG_TRY(compile_expression(c, value));
    // Deletion has no two-value slice instruction, so `del x[a:b]` takes the general path with a
    // slice object as the key.
    if ((ctx == ExprContext::Load || ctx == ExprContext::Store) && is_two_element_slice(slice)) {
        DZ_CG_TRY(compile_slice_bounds(c, slice.slice));
        c.current_range = range;
        emit(c, ctx == ExprContext::Load ? Opcode::BINARY_SLICE : Opcode::STORE_SLICE);
        return {};
    }
    DZ_CG_TRY(compile_expression(c, slice));
    c.current_range = range;
    switch (ctx) {
        case ExprContext::Load: emit_arg(c, Opcode::BINARY_OP, NB_SUBSCR); break;
        case ExprContext::Store: emit(c, Opcode::STORE_SUBSCR); break;
        case ExprContext::Del: emit(c, Opcode::DELETE_SUBSCR); break;
        // Comes after the operands have been compiled, so an error inside them is reported first.
        case ExprContext::Invalid: return syntax_error(c, "Invalid expression context");
    }
    return {};
}

}  // namespace dz::codegen
