// The match statement: the subject is evaluated once; each case's pattern
// becomes a chain of tests that leave the captured values on the stack or
// jump to a failure path popping what the pattern pushed; the captures are
// stored, the guard tested and the body run.
#include <cmath>

#include <fmt/format.h>

#include "compiler/codegen/defs/defs.h"
#include "compiler/codegen/fold/fold.h"
#include "compiler/codegen/unparse/unparse.h"
#include "compiler/parser/compiler_strings.h"
#include "types/numbers/kernel/float_ops.h"
#include "types/numbers/kernel/float_text.h"
#include "types/text/repr.h"

namespace dz::codegen {

namespace {

using ast::Pattern;
using ast::PatternKind;

// The operator number is in the upper bits: 2 << 5 is 64, plus the mask 8 gives 72.
constexpr uint32_t kCompareEqual = 72;         // (Eq << 5) | equality mask
// In the same way 5 << 5 is 160, plus the mask 12 gives 172.
constexpr uint32_t kCompareGreaterEqual = 172;  // (GtE << 5) | its mask
constexpr uint32_t kBinarySubtract = 10;
constexpr uint32_t kBinarySubscript = 26;

struct PatternState {
    // Captured names in binding order; their values lie below the kept items,
    // the first bound nearest the top.
    std::vector<ast::Name> bound_names;
    // Whether a bare name or wildcard may stand here. At the top of a case, such a pattern would
    // make the cases after it unreachable.
    bool irrefutable_allowed = false;
    // Jumping to failure_labels[i] fails with i items to pop.
    std::vector<BlockId> failure_labels;
    // Items above the captures that the current test keeps.
    uint32_t kept_count = 0;
};

bool is_wildcard(const Pattern& p) {
    // A name such as x also matches anything but binds a value, so it does not count as a
    // wildcard.
    return p.kind == PatternKind::MatchAs && !p.match_as.pattern && !p.match_as.name;
}
bool is_star_wildcard(const Pattern& p) { return p.kind == PatternKind::MatchStar && !p.match_star.name; }

bool contains_name(const std::vector<ast::Name>& names, const ast::Name& n) {
    for (const ast::Name& x : names)
        if (x == n) return true;
    return false;
}

void ensure_failure_labels(Compiler& c, PatternState& st, uint32_t n) {
    while (st.failure_labels.size() < size_t(n) + 1) st.failure_labels.push_back(new_block(c));
}

void jump_to_failure(Compiler& c, PatternState& st, bool conditional) {
    // Both the captures made so far and the kept items must go when a test fails. With one capture
    // and two kept items the jump goes to label 3, which pops three. Callers must therefore have
    // kept_count up to date before they jump.
    uint32_t pops = uint32_t(st.bound_names.size()) + st.kept_count;
    ensure_failure_labels(c, st, pops);
    if (conditional)
        emit_jump(c, Opcode::POP_JUMP_IF_FALSE, st.failure_labels[pops]);
    else
        emit_jump(c, AnyInstruction(PseudoOp::JUMP), st.failure_labels[pops]);
}

void emit_failure_labels(Compiler& c, PatternState& st, ast::TextRange loc) {
    // An empty list means that no test can fail, as for a lone capture. Returning here also keeps
    // size() - 1 from wrapping around.
    if (st.failure_labels.empty()) return;
    RangeSaver keep(c);
    c.current_range = loc;
    // The blocks are laid out from the highest label down and fall into each other: entering at
    // label 2 pops once, runs into label 1, pops again and arrives at label 0 with nothing left to
    // remove.
    for (size_t i = st.failure_labels.size() - 1; i >= 1; --i) {
        switch_to_block(c, st.failure_labels[i]);
        emit(c, Opcode::POP_TOP);
    }
    switch_to_block(c, st.failure_labels[0]);
    // The labels now belong to placed blocks and must not be jumped to by a later pattern that
    // uses the same state.
    st.failure_labels.clear();
}

// SWAP n, SWAP n-1, ..., SWAP 2: moves the top item n-1 places down.
void emit_rotations(Compiler& c, uint32_t n) {
    // With n = 3 and a stack a, b, t, SWAP 3 gives t, b, a and SWAP 2 gives t, a, b: t is at the
    // bottom and the others keep their order. For n of 0 or 1 nothing is emitted.
    for (; n >= 2; --n) emit_arg(c, Opcode::SWAP, n);
}

CompileStatus bind_pattern_name(Compiler& c, ast::TextRange loc, const std::optional<ast::Identifier>& name,
                                PatternState& st) {
    RangeSaver keep(c);
    c.current_range = loc;
    // Without a name the value is matched but not captured, so it is dropped and the list of names
    // stays as it is.
    if (!name) {
        emit(c, Opcode::POP_TOP);
        return {};
    }
    if (contains_name(st.bound_names, name->id))
        return compile_error(c, CompileErrorKind::DuplicateStore, std::string(name->id.view()));
    // The value moves below the earlier captures and the kept items. With one capture v1 and one
    // kept item k, the stack v1, k, v2 becomes v2, v1, k, so the first name bound stays nearest
    // the top. No store happens yet, because a later test may still fail.
    emit_rotations(c, uint32_t(st.bound_names.size()) + st.kept_count + 1);
    st.bound_names.push_back(name->id);
    return {};
}

// ---- Constants of value patterns and mapping keys ------------------------------------

bool is_forbidden_literal(const ast::Expr& e) {
    // This affects the wording of the error alone: these constants are valid expressions, but they
    // cannot be compared by value in a pattern.
    switch (e.kind) {
        case ast::ExprKind::BooleanLiteral:
        case ast::ExprKind::NoneLiteral:
        case ast::ExprKind::EllipsisLiteral: return true;
        case ast::ExprKind::Constant: {
            ast::ConstantKind k = e.constant.value->kind;
            return k == ast::ConstantKind::Boolean || k == ast::ConstantKind::None || k == ast::ConstantKind::Ellipsis;
        }
        default: return false;
    }
}

// The constant of a constant node of a scalar kind.
std::optional<CompileConstant> scalar_constant(const ast::ConstantValue& v) {
    switch (v.kind) {
        case ast::ConstantKind::None: return CompileConstant::none();
        case ast::ConstantKind::Boolean: return CompileConstant::of_bool(v.boolean);
        case ast::ConstantKind::Str: return CompileConstant::of_str(v.text);
        case ast::ConstantKind::Bytes: return CompileConstant::of_bytes(v.text);
        case ast::ConstantKind::Float: return CompileConstant::of_float(v.real);
        case ast::ConstantKind::Complex: return CompileConstant::of_complex(v.real, v.imag);
        case ast::ConstantKind::Integer: {
            BigInt i;
            // Text that does not parse as a decimal integer gives no constant, just like the kinds
            // not listed here; callers treat both as "not a literal".
            if (int_from_text(v.text, 10, 0, i).kind != IntParse::Ok) return std::nullopt;
            return CompileConstant::of_int(std::move(i));
        }
        default: return std::nullopt;
    }
}

// A number literal or a constant node holding a number.
CompileStatus number_constant(Compiler& c, const ast::Expr& e, std::optional<CompileConstant>& out) {
    // Success with `out` still empty means that the expression is not a number, so callers must
    // test `out` as well as the status. Only an integer literal that cannot be converted is an
    // error.
    if (e.kind == ast::ExprKind::NumberLiteral) {
        const ast::Number& n = e.number_literal.value;
        switch (n.kind) {
            case ast::NumberKind::Int: {
                std::string error;
                out = int_literal_constant(n.int_value, &error);
                if (!out) return compile_error_at(c, CompileErrorKind::SyntaxError, e.range(), error);
                return {};
            }
            case ast::NumberKind::Float: out = CompileConstant::of_float(n.real); return {};
            case ast::NumberKind::Complex: out = CompileConstant::of_complex(n.real, n.imag); return {};
        }
    }
    if (e.kind == ast::ExprKind::Constant) {
        ast::ConstantKind k = e.constant.value->kind;
        if (k == ast::ConstantKind::Integer || k == ast::ConstantKind::Float || k == ast::ConstantKind::Complex)
            out = scalar_constant(*e.constant.value);
    }
    return {};
}

bool is_real(const CompileConstant& k) {
    // Booleans are left out, so True + 1j is not taken as a complex literal.
    return k.kind == CompileConstant::Kind::Integer || k.kind == CompileConstant::Kind::Float;
}

// Negative numbers and complex literals written as real +/- imaginary.
CompileStatus fold_pattern_number(Compiler& c, const ast::Expr& e, std::optional<CompileConstant>& out) {
    using K = CompileConstant::Kind;
    // Like number_constant, this reports "not such a number" by leaving `out` empty. Callers then
    // try the other literal forms.
    out.reset();
    if (e.kind == ast::ExprKind::UnaryOp && e.unary_op.op == ast::UnaryOperator::USub) {
        std::optional<CompileConstant> n;
        DZ_CG_TRY(number_constant(c, *e.unary_op.operand, n));
        if (n) out = fold_unary_op(UnaryFold::Negative, *n);
        return {};
    }
    if (e.kind != ast::ExprKind::BinOp || (e.bin_op.op != ast::Operator::Add && e.bin_op.op != ast::Operator::Sub))
        return {};
    std::optional<CompileConstant> left, right;
    // The recursion handles a signed real part: in -1 + 2j the left side folds to -1. In 1 + 2j +
    // 3j the left side folds to a complex, which is_real turns down, so longer sums are not
    // accepted.
    DZ_CG_TRY(fold_pattern_number(c, *e.bin_op.left, left));
    if (!left) DZ_CG_TRY(number_constant(c, *e.bin_op.left, left));
    DZ_CG_TRY(number_constant(c, *e.bin_op.right, right));
    if (!left || !right || !is_real(*left) || right->kind != K::Complex) return {};
    // An integer real part must be converted first; if that fails, the expression stays unfolded.
    // For 3 - 4j, re is 3.0, the right side is (0, 4) and the result is (3, -4).
    double re = left->real;
    if (left->kind == K::Integer && !const_int_to_double(left->integer, re)) return {};
    // A real operand acts on the real part only.
    if (e.bin_op.op == ast::Operator::Add)
        out = CompileConstant::of_complex(re + right->real, right->imag);
    else
        out = CompileConstant::of_complex(re - right->real, -right->imag);
    return {};
}

CompileStatus literal_pattern_constant(Compiler& c, const ast::Expr& e, std::optional<CompileConstant>& out) {
    // An empty result is not an error here. Boolean, None and Ellipsis constants also give one,
    // although scalar_constant could convert the first two, because a value pattern must not
    // compare them by equality.
    out.reset();
    switch (e.kind) {
        case ast::ExprKind::StringLiteral:
            out = CompileConstant::of_str(parser::string_value_for_compiler(c.text, e.string_literal.value));
            return {};
        case ast::ExprKind::BytesLiteral: out = CompileConstant::of_bytes(e.bytes_literal.value.bytes()); return {};
        case ast::ExprKind::NumberLiteral: return number_constant(c, e, out);
        case ast::ExprKind::Constant: {
            ast::ConstantKind k = e.constant.value->kind;
            if (k == ast::ConstantKind::Str || k == ast::ConstantKind::Bytes || k == ast::ConstantKind::Integer ||
                k == ast::ConstantKind::Float || k == ast::ConstantKind::Complex)
                out = scalar_constant(*e.constant.value);
            return {};
        }
        default: return {};
    }
}

// Equality of two mapping keys as a dict sees them.
bool keys_equal(const CompileConstant& a, const CompileConstant& b) {
    using K = CompileConstant::Kind;
    // Numbers of different kinds can be the same dict key: 1, True, 1.0 and 1 + 0j all collide, so
    // they are compared by value and not by kind.
    auto numeric = [](K k) { return k == K::Integer || k == K::Bool || k == K::Float || k == K::Complex; };
    if (numeric(a.kind) && numeric(b.kind)) {
        // Imaginary parts first: a complex equals a real only when its
        // imaginary part is zero.
        double ai = a.kind == K::Complex ? a.imag : 0.0;
        double bi = b.kind == K::Complex ? b.imag : 0.0;
        if (ai != bi) return false;
        auto as_int = [](const CompileConstant& k) { return k.kind == K::Bool ? BigInt(int64_t(k.boolean)) : k.integer; };
        bool a_int = a.kind == K::Integer || a.kind == K::Bool;
        bool b_int = b.kind == K::Integer || b.kind == K::Bool;
        // Two integers are compared exactly as big integers, with True as 1 and False as 0.
        // Against a float or a complex with no imaginary part, the integer goes to
        // float_int_compare whole instead of being rounded to a double here.
        if (a_int && b_int) return as_int(a) == as_int(b);
        if (a_int) return float_int_compare(b.real, as_int(a), NumCompare::Eq);
        if (b_int) return float_int_compare(a.real, as_int(b), NumCompare::Eq);
        return a.real == b.real;
    }
    // Outside the numbers, different kinds are never equal: the keys "a" and b"a" may stand in one
    // pattern.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case K::Str:
        case K::Bytes: return a.data == b.data;
        case K::None: return true;
        default: return false;
    }
}

// The text follows Python's repr, so the duplicate key error shows the key much as it could be
// written in the source.
std::string key_repr(const CompileConstant& k) {
    using K = CompileConstant::Kind;
    std::string out;
    switch (k.kind) {
        case K::Integer: return k.integer.to_string();
        case K::Bool: return k.boolean ? "True" : "False";
        case K::None: return "None";
        case K::Float: return float_repr(k.real);
        case K::Complex: return complex_repr(k.real, k.imag);
        case K::Str: push_text_repr(text_repr_layout(k.data), k.data, out); return out;
        case K::Bytes: push_bytes_repr(bytes_repr_layout(k.data), k.data, out); return out;
        default: return "?";
    }
}

// ---- Patterns ------------------------------------------------------------------------

CompileStatus compile_pattern(Compiler& c, const Pattern& p, PatternState& st);

CompileStatus compile_subpattern(Compiler& c, const Pattern& p, PatternState& st) {
    // Inside another pattern a bare name or wildcard is fine, since the enclosing pattern can
    // still fail. The old value comes back afterwards because the rest of the outer pattern
    // follows the outer rule.
    bool saved = st.irrefutable_allowed;
    st.irrefutable_allowed = true;
    CompileStatus r = compile_pattern(c, p, st);
    st.irrefutable_allowed = saved;
    return r;
}

CompileStatus compile_value_pattern(Compiler& c, const ast::PatternMatchValue& p, PatternState& st) {
    // The subject is on top of the stack and the comparison consumes it along with the constant,
    // so kept_count does not change here.
    const ast::Expr& value = *p.value;
    std::optional<CompileConstant> k;
    DZ_CG_TRY(fold_pattern_number(c, value, k));
    // Folding goes first because -1 and 1 + 2j are operator expressions, which
    // literal_pattern_constant does not recognize.
    if (!k) DZ_CG_TRY(literal_pattern_constant(c, value, k));
    if (k) {
        RangeSaver keep(c);
        c.current_range = value.range();
        emit_load_const(c, std::move(*k));
    } else if (value.kind == ast::ExprKind::Attribute) {
        DZ_CG_TRY(compile_expression(c, value));
    } else {
        return syntax_error(c, is_forbidden_literal(value) ? "unexpected constant inside of a literal pattern"
                                                           : "patterns may only match literals and attribute lookups");
    }
    c.current_range = p.range;
    emit_arg(c, Opcode::COMPARE_OP, kCompareEqual);
    // An __eq__ method may return any object, while the conditional jump needs a real bool. The
    // length and identity tests in the other patterns already produce one.
    emit(c, Opcode::TO_BOOL);
    jump_to_failure(c, st, true);
    return {};
}

CompileStatus compile_sequence_pattern(Compiler& c, const ast::PatternMatchSequence& p, PatternState& st) {
    const std::vector<Pattern>& subs = p.patterns;
    const uint32_t size = uint32_t(subs.size());
    int64_t star = -1;
    bool only_wildcard = true, star_wildcard = false;
    for (uint32_t i = 0; i < size; ++i) {
        const Pattern& sub = subs[i];
        if (sub.kind == PatternKind::MatchStar) {
            // A second star would leave the split between the two undefined, so it is rejected
            // before any code for the pattern is emitted.
            if (star >= 0) return compile_error(c, CompileErrorKind::MultipleStarredNamesInSequencePattern);
            star_wildcard = is_star_wildcard(sub);
            star = i;
        }
        only_wildcard = only_wildcard && (is_wildcard(sub) || is_star_wildcard(sub));
    }
    // The type and length tests leave the subject on the stack, so a failing jump has to pop it as
    // well.
    ++st.kept_count;
    emit(c, Opcode::MATCH_SEQUENCE);
    jump_to_failure(c, st, true);
    // Without a star the length must be exact. With one, the other patterns set a minimum: [a, *r,
    // b] has size 3 and needs at least 2 items. A lone [*r] accepts any length and gets no test.
    if (star < 0) {
        emit(c, Opcode::GET_LEN);
        emit_load_const(c, CompileConstant::of_int(BigInt(int64_t(size))));
        emit_arg(c, Opcode::COMPARE_OP, kCompareEqual);
        jump_to_failure(c, st, true);
    } else if (size >= 2) {
        emit(c, Opcode::GET_LEN);
        emit_load_const(c, CompileConstant::of_int(BigInt(int64_t(size - 1))));
        emit_arg(c, Opcode::COMPARE_OP, kCompareGreaterEqual);
        jump_to_failure(c, st, true);
    }
    --st.kept_count;
    // The tests above have already decided the match, so no element is read. This also covers [],
    // whose loop never ran.
    if (only_wildcard) {
        emit(c, Opcode::POP_TOP);
        return {};
    }
    if (star_wildcard) {
        // Extraction by index keeps the subject for every element.
        ++st.kept_count;
        // For [a, *_, b], a is read at index 0 and b, with i = 2 and size = 3, at length - 1. The
        // starred middle part is never built as a list.
        for (uint32_t i = 0; i < size; ++i) {
            const Pattern& sub = subs[i];
            if (is_wildcard(sub) || int64_t(i) == star) continue;
            emit_arg(c, Opcode::COPY, 1);
            if (int64_t(i) < star) {
                emit_load_const(c, CompileConstant::of_int(BigInt(int64_t(i))));
            } else {
                // A nonnegative index: the subject may not support negative ones.
                emit(c, Opcode::GET_LEN);
                emit_load_const(c, CompileConstant::of_int(BigInt(int64_t(size - i))));
                emit_arg(c, Opcode::BINARY_OP, kBinarySubtract);
            }
            emit_arg(c, Opcode::BINARY_OP, kBinarySubscript);
            DZ_CG_TRY(compile_subpattern(c, sub, st));
            c.current_range = p.range;
        }
        --st.kept_count;
        emit(c, Opcode::POP_TOP);
        return {};
    }
    if (star >= 0) {
        // UNPACK_EX takes the number of items before the star in its low byte and the number after
        // it above that: [a, *r, b, c] gives 1 + (2 << 8) = 513. The limits keep the first count
        // inside its byte and the whole argument below 2^31.
        uint64_t after = uint64_t(size) - uint64_t(star) - 1;
        if (star >= 256 || after >= 0x7FFFFF)
            return compile_error(c, CompileErrorKind::TooManyExpressionsInStarUnpackingSequencePattern);
        emit_arg(c, Opcode::UNPACK_EX, uint32_t(star) + uint32_t(after << 8));
    } else {
        emit_arg(c, Opcode::UNPACK_SEQUENCE, size);
    }
    // Unpacking replaced the subject with size items, the first on top. Each subpattern consumes
    // the top one, so it is taken off the count beforehand; a failure then pops just the items
    // still waiting.
    st.kept_count += size;
    for (const Pattern& sub : subs) {
        --st.kept_count;
        DZ_CG_TRY(compile_subpattern(c, sub, st));
    }
    return {};
}

CompileStatus compile_mapping_pattern(Compiler& c, const ast::PatternMatchMapping& p, PatternState& st) {
    const uint32_t size = p.keys.size();
    if (size != p.patterns.size())
        return syntax_error(c, fmt::format("keys ({}) / patterns ({}) length mismatch in mapping pattern", size,
                                           p.patterns.size()));
    if (p.rest && p.rest->id == std::string_view("_"))
        return compile_error_at(c, CompileErrorKind::SyntaxError, p.rest->range, "invalid syntax");
    // The subject has to outlive the key lookup, because MATCH_KEYS reads it and a **rest capture
    // copies it.
    ++st.kept_count;
    emit(c, Opcode::MATCH_MAPPING);
    jump_to_failure(c, st, true);
    // The pattern {} matches any mapping, even one with entries, so the type test is enough.
    if (size == 0 && !p.rest) {
        --st.kept_count;
        emit(c, Opcode::POP_TOP);
        return {};
    }
    if (size > 0) {
        emit(c, Opcode::GET_LEN);
        emit_load_const(c, CompileConstant::of_int(BigInt(int64_t(size))));
        // A mapping may hold more keys than the pattern names, so this is a minimum; a shorter one
        // is turned down before any key is looked up.
        emit_arg(c, Opcode::COMPARE_OP, kCompareGreaterEqual);
        jump_to_failure(c, st, true);
    }
    if (uint64_t(size) > uint64_t(INT32_MAX) + 1) return syntax_error(c, "too many sub-patterns in mapping pattern");

    std::vector<CompileConstant> seen;
    for (const ast::Expr& key : p.keys) {
        std::optional<CompileConstant> k;
        DZ_CG_TRY(fold_pattern_number(c, key, k));
        // Unlike value patterns, keys may be True, False or None, since a key is looked up and not
        // compared with the subject. That is why scalar_constant is called directly here.
        if (!k) {
            if (key.kind == ast::ExprKind::Constant)
                k = scalar_constant(*key.constant.value);
            else if (key.kind == ast::ExprKind::BooleanLiteral)
                k = CompileConstant::of_bool(key.boolean_literal.value);
            else if (key.kind == ast::ExprKind::NoneLiteral)
                k = CompileConstant::none();
            else
                DZ_CG_TRY(literal_pattern_constant(c, key, k));
        }
        if (k) {
            // Only constant keys can be compared now. For instance {1: a, True: b} is rejected,
            // while the value of an attribute key such as m.KEY is not known until run time.
            for (const CompileConstant& earlier : seen)
                if (keys_equal(earlier, *k))
                    return syntax_error(c, "mapping pattern checks duplicate key (" + key_repr(*k) + ")");
            // The copy for later comparisons has to be taken before the constant is moved into the
            // load below.
            seen.push_back(*k);
            RangeSaver keep(c);
            c.current_range = key.range();
            emit_load_const(c, std::move(*k));
        } else if (key.kind == ast::ExprKind::Attribute) {
            DZ_CG_TRY(compile_expression(c, key));
            c.current_range = p.range;
        } else {
            return syntax_error(c, is_forbidden_literal(key)
                                       ? "unexpected constant inside of a literal pattern"
                                       : "mapping pattern keys may only match literals and attribute lookups");
        }
    }
    emit_arg(c, Opcode::BUILD_TUPLE, size);
    emit(c, Opcode::MATCH_KEYS);
    // MATCH_KEYS leaves the subject and the key tuple in place and pushes a tuple of values, or
    // None if a key is missing. With the subject already counted, a failure now pops three items.
    st.kept_count += 2;
    emit_arg(c, Opcode::COPY, 1);
    emit_load_const(c, CompileConstant::none());
    emit_arg(c, Opcode::IS_OP, 1);
    jump_to_failure(c, st, true);
    emit_arg(c, Opcode::UNPACK_SEQUENCE, size);
    // The value tuple gives way to size values, a net change of size - 1. With no keys the
    // unsigned sum wraps around to one less, which is right, because the empty tuple is gone and
    // nothing replaced it.
    st.kept_count += size - 1;
    for (const Pattern& sub : p.patterns) {
        --st.kept_count;
        DZ_CG_TRY(compile_subpattern(c, sub, st));
        c.current_range = p.range;
    }
    // From here on no test can fail: the subject and the key tuple leave the count although they
    // are still on the stack, and the code below removes both.
    st.kept_count -= 2;
    if (!p.rest) {
        emit(c, Opcode::POP_TOP);  // the key tuple
        emit(c, Opcode::POP_TOP);  // the subject
        return {};
    }
    // rest = dict(subject) without the matched keys.
    emit_arg(c, Opcode::BUILD_MAP, 0);
    // The stack goes from subject, keys, dict to dict, keys, subject. DICT_UPDATE 2 then consumes
    // the subject and fills the dict below the keys, so the deletions work on a copy and the
    // subject itself is not changed.
    emit_arg(c, Opcode::SWAP, 3);
    emit_arg(c, Opcode::DICT_UPDATE, 2);
    emit_arg(c, Opcode::UNPACK_SEQUENCE, size);
    for (uint32_t k = size; k >= 1; --k) {
        // With k keys left the dict lies k + 1 deep. It is copied up and swapped below the top
        // key, and the deletion consumes both, so the next round finds it one place higher. After
        // the last key only the dict remains, ready to be bound.
        emit_arg(c, Opcode::COPY, k + 1);
        emit_arg(c, Opcode::SWAP, 2);
        emit(c, Opcode::DELETE_SUBSCR);
    }
    return bind_pattern_name(c, p.range, p.rest, st);
}

CompileStatus compile_class_pattern(Compiler& c, const ast::PatternMatchClass& p, PatternState& st) {
    const ast::ThinNodeList<Pattern>& positional = p.arguments.patterns;
    const std::vector<ast::PatternKeyword>& keywords = p.arguments.keywords;
    const uint64_t total = uint64_t(positional.size()) + keywords.size();
    if (total > uint64_t(INT32_MAX) + 1) {
        std::string text;
        unparse_expr(text, *p.cls, UnparseLevel::Test, c.text);
        return syntax_error(c, "too many sub-patterns in class pattern " + text);
    }
    // Attribute names are checked pairwise ahead of any emitted code, and the error points at the
    // later of the two patterns.
    for (size_t i = 0; i < keywords.size(); ++i)
        for (size_t j = i + 1; j < keywords.size(); ++j)
            if (keywords[j].attr.id == keywords[i].attr.id)
                return compile_error_at(c, CompileErrorKind::RepeatedAttributePattern, keywords[j].pattern.range(),
                                        std::string(keywords[j].attr.id.view()));
    DZ_CG_TRY(compile_expression(c, *p.cls));
    c.current_range = p.range;
    std::vector<CompileConstant> names;
    names.reserve(keywords.size());
    for (const ast::PatternKeyword& k : keywords) names.push_back(CompileConstant::of_str(std::string(k.attr.id.view())));
    emit_load_const(c, CompileConstant::of_tuple(std::move(names)));
    // MATCH_CLASS consumes the subject, the class and the name tuple. It pushes the attributes,
    // positional ones first, or None when the subject does not match, so one kept item is all that
    // a failure has to pop.
    emit_arg(c, Opcode::MATCH_CLASS, positional.size());
    emit_arg(c, Opcode::COPY, 1);
    emit_load_const(c, CompileConstant::none());
    emit_arg(c, Opcode::IS_OP, 1);
    ++st.kept_count;
    jump_to_failure(c, st, true);
    emit_arg(c, Opcode::UNPACK_SEQUENCE, uint32_t(total));
    // One tuple became `total` items. For int() total is 0, and the unsigned wraparound brings the
    // count back down by one, matching a stack on which nothing is left.
    st.kept_count += uint32_t(total) - 1;
    auto sub = [&](const Pattern& q) -> CompileStatus {
        // The attribute on top belongs to this subpattern and not to the kept ones. A wildcard
        // drops it at once, without compiling a pattern.
        --st.kept_count;
        if (is_wildcard(q)) {
            emit(c, Opcode::POP_TOP);
            return {};
        }
        DZ_CG_TRY(compile_subpattern(c, q, st));
        c.current_range = p.range;
        return {};
    };
    for (const Pattern& q : positional) DZ_CG_TRY(sub(q));
    for (const ast::PatternKeyword& k : keywords) DZ_CG_TRY(sub(k.pattern));
    return {};
}

CompileStatus compile_or_pattern(Compiler& c, const ast::PatternMatchOr& p, PatternState& st) {
    const std::vector<Pattern>& alts = p.patterns;
    if (alts.size() < 2) return syntax_error(c, "MatchOr requires at least 2 patterns");
    BlockId end = new_block(c);
    // Each alternative starts with a fresh state, so its failures undo only its own work and stop
    // at the subject. The outer state is set aside and must be moved back on each way out,
    // including the errors.
    PatternState outer = std::move(st);
    std::vector<ast::Name> control;
    for (size_t i = 0; i < alts.size(); ++i) {
        const Pattern& alt = alts[i];
        PatternState alt_state;
        // An irrefutable alternative is accepted only in last place, since it would make the ones
        // after it unreachable: x | 1 is an error even where x alone would be allowed.
        alt_state.irrefutable_allowed = i == alts.size() - 1 && outer.irrefutable_allowed;
        c.current_range = alt.range();
        // The alternative consumes a copy, so that the subject is still there for the next one if
        // it fails.
        emit_arg(c, Opcode::COPY, 1);
        CompileStatus r = compile_pattern(c, alt, alt_state);
        if (!r.ok()) {
            st = std::move(outer);
            return r;
        }
        c.current_range = alt.range();
        std::vector<ast::Name>& stores = alt_state.bound_names;
        // The first alternative sets the names and their order. The others must bind the same set,
        // because the code after `end` is shared and cannot tell which alternative matched.
        if (i == 0) {
            control = stores;
        } else if (stores.size() != control.size()) {
            st = std::move(outer);
            c.current_range = p.range;
            return compile_error(c, CompileErrorKind::ConflictingNameBindPattern);
        } else {
            // Reorder the captures on the stack (and in the list) to the
            // order of the first alternative.
            for (size_t icontrol = control.size(); icontrol-- > 0;) {
                size_t istores = 0;
                while (istores < stores.size() && !(stores[istores] == control[icontrol])) ++istores;
                if (istores == stores.size()) {
                    st = std::move(outer);
                    c.current_range = p.range;
                    return compile_error(c, CompileErrorKind::ConflictingNameBindPattern);
                }
                if (istores == icontrol) continue;
                // Places above icontrol are already settled and the names are distinct, so a
                // missing one can only be found lower down.
                if (istores > icontrol) fatal_fault("expected i_stores < i_control");
                // Moving the top istores + 1 items down carries the wanted name to place icontrol.
                // For control a, b, c and stores a, c, b, two rotations of 3 give b, a, c; then
                // one rotation of 2 gives a, b, c. The list is edited in step with the stack, or
                // the later searches would look at the wrong order.
                size_t rotations = istores + 1;
                std::vector<ast::Name> moved(stores.begin(), stores.begin() + ptrdiff_t(rotations));
                stores.erase(stores.begin(), stores.begin() + ptrdiff_t(rotations));
                stores.insert(stores.begin() + ptrdiff_t(icontrol - istores), moved.begin(), moved.end());
                for (size_t k = 0; k < rotations; ++k) emit_rotations(c, uint32_t(icontrol + 1));
            }
        }
        emit_jump(c, AnyInstruction(PseudoOp::JUMP), end);
        // Comes after the jump to `end`, so only failed tests get here. Label 0 is where the next
        // alternative begins, with the subject on top again.
        emit_failure_labels(c, alt_state, alt.range());
    }
    st = std::move(outer);
    c.current_range = p.range;
    // Every alternative has failed. The subject is popped by hand because the restored outer state
    // does not count it.
    emit(c, Opcode::POP_TOP);
    jump_to_failure(c, st, false);
    switch_to_block(c, end);
    // The captures lie above the subject, the kept items and the outer captures. Rotating over all
    // of these moves the first capture to the bottom and the next one below it, which is the order
    // bound_names requires. The depth stays constant because rotating removes nothing.
    const uint32_t nrots = uint32_t(control.size()) + 1 + st.kept_count + uint32_t(st.bound_names.size());
    for (const ast::Name& name : control) {
        emit_rotations(c, nrots);
        if (contains_name(st.bound_names, name))
            return compile_error(c, CompileErrorKind::DuplicateStore, std::string(name.view()));
        st.bound_names.push_back(name);
    }
    emit(c, Opcode::POP_TOP);
    return {};
}

CompileStatus compile_pattern_body(Compiler& c, const Pattern& p, PatternState& st) {
    c.current_range = p.range();
    switch (p.kind) {
        case PatternKind::MatchValue: return compile_value_pattern(c, p.match_value, st);
        case PatternKind::MatchSingleton: {
            ast::Singleton v = p.match_singleton.value;
            emit_load_const(c, v == ast::Singleton::None ? CompileConstant::none()
                                                         : CompileConstant::of_bool(v == ast::Singleton::True));
            // Singletons are compared by identity, so case True does not match 1 although the two
            // are equal.
            emit_arg(c, Opcode::IS_OP, 0);
            jump_to_failure(c, st, true);
            return {};
        }
        case PatternKind::MatchSequence: return compile_sequence_pattern(c, p.match_sequence, st);
        case PatternKind::MatchMapping: return compile_mapping_pattern(c, p.match_mapping, st);
        case PatternKind::MatchClass: return compile_class_pattern(c, p.match_class, st);
        case PatternKind::MatchStar: return bind_pattern_name(c, p.range(), p.match_star.name, st);
        case PatternKind::MatchAs: {
            const ast::PatternMatchAs& as = p.match_as;
            if (!as.pattern) {
                if (!st.irrefutable_allowed) {
                    if (as.name)
                        return compile_error(c, CompileErrorKind::UnreachableNameCapturePattern,
                                             std::string(as.name->id.view()));
                    return compile_error(c, CompileErrorKind::UnreachableWildcardPattern);
                }
                return bind_pattern_name(c, p.range(), as.name, st);
            }
            // The inner pattern consumes the copy, while the original waits as a kept item and is
            // bound afterwards. In [x] as y, x is therefore bound before y.
            ++st.kept_count;
            emit_arg(c, Opcode::COPY, 1);
            DZ_CG_TRY(compile_pattern(c, *as.pattern, st));
            --st.kept_count;
            return bind_pattern_name(c, p.range(), as.name, st);
        }
        case PatternKind::MatchOr: return compile_or_pattern(c, p.match_or, st);
    }
    return {};
}

CompileStatus compile_pattern(Compiler& c, const Pattern& p, PatternState& st) {
    // Nested patterns come back through this function, so the depth guard counts each level of
    // nesting, and a change of range inside a pattern does not reach its parent.
    RangeSaver keep(c);
    DepthGuard guard(c);
    return guard.run([&] { return compile_pattern_body(c, p, st); });
}

}  // namespace

CompileStatus compile_match(Compiler& c, const ast::StmtMatch& m) {
    RangeSaver keep(c);
    DZ_CG_TRY(compile_expression(c, *m.subject));
    BlockId end = new_block(c);
    const size_t n = m.cases.size();
    if (n == 0) fatal_fault("num_cases > 0");
    // A closing wildcard needs no test and is compiled separately below. A match with a single
    // case goes through the normal path even for a wildcard, because that path also pops the
    // subject.
    const bool has_default = n > 1 && is_wildcard(m.cases.back().pattern);
    const size_t tested = n - (has_default ? 1 : 0);
    for (size_t i = 0; i < tested; ++i) {
        const ast::MatchCase& mc = m.cases[i];
        const ast::TextRange loc = mc.pattern.range();
        const bool last = i == tested - 1;
        c.current_range = loc;
        // The last tested case consumes the subject itself; earlier ones work on a copy so that
        // the next case still finds it.
        if (!last) emit_arg(c, Opcode::COPY, 1);
        PatternState st;
        // A guard can turn the case down, so a bare name followed by a guard does not hide the
        // cases after it.
        st.irrefutable_allowed = mc.guard || i == n - 1;
        DZ_CG_TRY(compile_pattern(c, mc.pattern, st));
        if (st.kept_count != 0) fatal_fault("pattern left items on the stack");
        c.current_range = loc;
        // The names are bound only after the whole pattern has matched. The first one lies on top,
        // so storing in list order takes the values off in the right sequence.
        for (const ast::Name& name : st.bound_names) DZ_CG_TRY(store_name(c, name));
        if (mc.guard) {
            // The captures are stored by now, so a failed guard has nothing to pop and uses label
            // 0. An irrefutable pattern makes no jumps of its own, so the label may not exist yet.
            ensure_failure_labels(c, st, 0);
            DZ_CG_TRY(compile_jump_if(c, *mc.guard, false, st.failure_labels[0], loc));
        }
        // The case is chosen and the subject kept for later cases is no longer needed. It has to
        // go before the body, which must start with the same stack as the code after the match.
        if (!last) {
            c.current_range = mc.body.empty() ? loc : mc.body[0].range();
            emit(c, Opcode::POP_TOP);
            set_last_line(c, kNextLocation);
        }
        DZ_CG_TRY(compile_statements(c, mc.body));
        emit_jump(c, AnyInstruction(PseudoOp::JUMP), end);
        set_no_location(c);
        // Failed tests and guards arrive here and run on into the next case, into the default, or
        // past the last case to the end.
        emit_failure_labels(c, st, loc);
    }
    if (has_default) {
        const ast::MatchCase& mc = m.cases.back();
        const ast::TextRange loc = mc.pattern.range();
        c.current_range = loc;
        // The default has no test that could carry the line of its pattern, so the NOP gives
        // tracing and coverage something to stop at.
        emit(c, Opcode::NOP);
        // No case follows, so a failed guard leaves the statement directly; the last tested case
        // has already consumed the subject.
        if (mc.guard) DZ_CG_TRY(compile_jump_if(c, *mc.guard, false, end, loc));
        DZ_CG_TRY(compile_statements(c, mc.body));
    }
    switch_to_block(c, end);
    return {};
}

}  // namespace dz::codegen
