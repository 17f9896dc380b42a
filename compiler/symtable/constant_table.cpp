/*
 * Reduces constants to canonical keys and files each key once in a list whose positions are the
 * indices handed out. Canonicalising, comparing, NaN search and the conversion from ast.Constant
 * values each come as a pair: an outer function that goes through maybe_grow_stack, and an _impl
 * that handles one level and calls the outer function again for its elements. So every nesting
 * level passes the stack check. ConstantTable::add builds the key, asks find for an equal one, and
 * appends on a miss.
 */
#include "compiler/symtable/constant_table.h"

#include <cmath>

#include "runtime/support/fault.h"

namespace dz {

using K = CompileConstant::Kind;

namespace {
// Constants nest as deep as a program makes them (ast.Constant of nested
// tuples); deep nesting continues on fresh stack segments.
constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;
}  // namespace

static bool has_nan_impl(const CompileConstant& key);
static bool key_eq_impl(const CompileConstant& a, const CompileConstant& b);
static CompileConstant key_impl(CompileConstant c);

bool constant_has_nan(const CompileConstant& key) {
    bool r = false;
    maybe_grow_stack(kRedZone, kSegment, [&] { r = has_nan_impl(key); });
    return r;
}

bool constant_key_eq(const CompileConstant& a, const CompileConstant& b) {
    bool r = false;
    maybe_grow_stack(kRedZone, kSegment, [&] { r = key_eq_impl(a, b); });
    return r;
}

CompileConstant constant_key(CompileConstant c) {
    CompileConstant r;
    maybe_grow_stack(kRedZone, kSegment, [&] { r = key_impl(std::move(c)); });
    return r;
}

static bool has_nan_impl(const CompileConstant& key) {
    switch (key.kind) {
        case K::Float: return std::isnan(key.real);
        case K::Complex: return std::isnan(key.real) || std::isnan(key.imag);
        case K::Tuple:
        case K::Slice:
        case K::Frozenset:
            // A NaN at any depth counts for the whole container, so (1, (2.0, nan)) reports true
            // through the inner tuple.
            for (const CompileConstant& e : key.elements)
                if (constant_has_nan(e)) return true;
            return false;
        default: return false;
    }
}

static bool key_eq_impl(const CompileConstant& a, const CompileConstant& b) {
    // Kinds are compared before values, so (1,) and (1.0,) differ at their first element although
    // the numbers are equal.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case K::Tuple:
        case K::Slice:
            // The size check also keeps b.elements[i] in range in the loop below.
            if (a.elements.size() != b.elements.size()) return false;
            for (size_t i = 0; i < a.elements.size(); ++i)
                if (!constant_key_eq(a.elements[i], b.elements[i])) return false;
            return true;
        case K::Frozenset: {
            // Order and repetition do not matter; an element holding a NaN
            // has no equal element.
            auto covered = [](const CompileConstant& x, const CompileConstant& y) {
                for (const CompileConstant& e : x.elements) {
                    if (constant_has_nan(e)) return false;
                    bool found = false;
                    for (const CompileConstant& f : y.elements)
                        if (constant_key_eq(e, f)) { found = true; break; }
                    if (!found) return false;
                }
                return true;
            };
            // Both directions are needed: {1} is covered by {1, 2}, but 2 has no partner the other
            // way round. A frozenset with a NaN element is unequal even to itself.
            return covered(a, b) && covered(b, a);
        }
        default: return constant_eq(a, b);
    }
}

static CompileConstant key_impl(CompileConstant c) {
    switch (c.kind) {
        case K::Tuple:
        case K::Slice:
            // Each element is replaced in place by its own key, so order and length stay as they
            // were.
            for (CompileConstant& e : c.elements) e = constant_key(std::move(e));
            return c;
        case K::Frozenset: {
            std::vector<CompileConstant> kept;
            kept.reserve(c.elements.size());
            for (CompileConstant& e : c.elements) {
                CompileConstant k = constant_key(std::move(e));
                bool dup = false;
                // Elements with a NaN skip the search for duplicates and are kept each time.
                // Elements 1, nan, 1, nan become 1, nan, nan.
                if (!constant_has_nan(k))
                    for (const CompileConstant& prev : kept)
                        if (constant_key_eq(prev, k)) { dup = true; break; }
                if (!dup) kept.push_back(std::move(k));
            }
            c.elements = std::move(kept);
            return c;
        }
        default: return c;
    }
}

std::optional<uint32_t> ConstantTable::find(const CompileConstant& key) const {
    // A key with a NaN matches nothing, so add appends a new slot for it on each call.
    if (constant_has_nan(key)) return std::nullopt;
    // The scan is linear and the position is the index. Reordering or erasing entries through the
    // mutable keys() would make indices already handed out point at other constants.
    for (size_t i = 0; i < keys_.size(); ++i)
        if (constant_key_eq(keys_[i], key)) return uint32_t(i);
    return std::nullopt;
}

uint32_t ConstantTable::add(CompileConstant c) {
    // The key is what gets stored, so a frozenset with repeated elements is filed without the
    // repeats.
    CompileConstant key = constant_key(std::move(c));
    // Adding 1, 1.0 and 1 again returns 0, 1 and 0.
    if (auto found = find(key)) return *found;
    keys_.push_back(std::move(key));
    return uint32_t(keys_.size() - 1);
}

}  // namespace dz

#include "compiler/parser/ast.h"
#include "runtime/support/fault.h"

namespace dz {

static CompileConstant from_ast_impl(const ast::ConstantValue& v);

CompileConstant constant_from_ast_value(const ast::ConstantValue& v) {
    CompileConstant r;
    maybe_grow_stack(kRedZone, kSegment, [&] { r = from_ast_impl(v); });
    return r;
}

static CompileConstant from_ast_impl(const ast::ConstantValue& v) {
    using ast::ConstantKind;
    switch (v.kind) {
        case ConstantKind::None: return CompileConstant::none();
        case ConstantKind::Boolean: return CompileConstant::of_bool(v.boolean);
        case ConstantKind::Str: return CompileConstant::of_str(v.text);
        case ConstantKind::Bytes: return CompileConstant::of_bytes(v.text);
        case ConstantKind::Float: return CompileConstant::of_float(v.real);
        case ConstantKind::Complex: return CompileConstant::of_complex(v.real, v.imag);
        case ConstantKind::Ellipsis: return CompileConstant::ellipsis();
        case ConstantKind::Integer: {
            ConstInt value;
            // The text must parse as a base 10 integer; anything else is treated as a broken tree
            // and faults instead of returning an error.
            if (int_from_text(v.text, 10, 0, value).kind != IntParse::Ok)
                fatal_fault("ast.Constant integer values are decimal integers");
            return CompileConstant::of_int(std::move(value));
        }
        case ConstantKind::Tuple:
        case ConstantKind::Frozenset: {
            std::vector<CompileConstant> items;
            items.reserve(v.elts.size());
            // Elements go through the outer function, so nested tuples get the stack check at each
            // level.
            for (const ast::ConstantValue& e : v.elts) items.push_back(constant_from_ast_value(e));
            return v.kind == ConstantKind::Tuple ? CompileConstant::of_tuple(std::move(items))
                                                 : CompileConstant::of_frozenset(std::move(items));
        }
    }
    // Reached only if v.kind holds a value outside the enumerators handled above.
    return CompileConstant::none();
}

}  // namespace dz
