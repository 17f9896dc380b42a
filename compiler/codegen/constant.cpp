/*
 * Turns integer literals into big integers and gives compile-time constants their comparison,
 * copying, moving and release. A constant is a tree, since tuples, slices and frozensets own their
 * elements by value, so nesting depth decides how deep a plain recursive walk would go. Comparison
 * and copying recurse through maybe_grow_stack, while the destructor uses a work list instead.
 */
#include "compiler/codegen/constant.h"

#include <cstring>

#include "compiler/parser/ast.h"
#include "runtime/support/fault.h"

namespace dz {

ConstInt const_int_from_literal(const ast::Int& literal) {
    if (!literal.is_big()) return BigInt::from_u64(literal.small);
    // Base 0 reads both kept shapes: plain decimal digits (a big literal
    // never starts with 0) and a prefixed literal with its underscores.
    ConstInt value;
    if (int_from_text(literal.big, 0, 0, value).kind != IntParse::Ok)
        fatal_fault("integer literal text the lexer accepted is not an integer");
    return value;
}

CompileConstant CompileConstant::of_slice(CompileConstant start, CompileConstant stop,
                                          CompileConstant step) {
    CompileConstant c;
    c.kind = Kind::Slice;
    c.elements.reserve(3);
    // The push order fixes the layout: start at index 0, stop at 1, step at 2. Moving each part in
    // avoids the deep copy an initializer list would make.
    c.elements.push_back(std::move(start));
    c.elements.push_back(std::move(stop));
    c.elements.push_back(std::move(step));
    return c;
}

// Bitwise equality also makes a NaN equal to itself when the payloads match, which == on doubles
// would deny.
static bool same_bits(double a, double b) {
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

bool constant_eq(const CompileConstant& a, const CompileConstant& b) {
    using K = CompileConstant::Kind;
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case K::Integer: return a.integer == b.integer;
        case K::Float: return same_bits(a.real, b.real);
        case K::Complex: return same_bits(a.real, b.real) && same_bits(a.imag, b.imag);
        case K::Bool: return a.boolean == b.boolean;
        case K::Str:
        case K::Bytes: return a.data == b.data;
        case K::Code: return a.code == b.code;
        case K::None:
        case K::Ellipsis: return true;
        case K::Tuple:
        case K::Slice:
        case K::Frozenset:
            // Compared element by element by the constant keys; as a plain
            // identity test only the same elements count.
            if (a.elements.size() != b.elements.size()) return false;
            bool same = true;
            maybe_grow_stack(64 * 1024, 1024 * 1024, [&] {
                for (size_t i = 0; same && i < a.elements.size(); ++i)
                    same = constant_eq(a.elements[i], b.elements[i]);
            });
            return same;
    }
    return false;
}

}  // namespace dz

#include "runtime/support/fault.h"

namespace dz {

namespace {
constexpr size_t kRedZone = 64 * 1024;
constexpr size_t kSegment = 1024 * 1024;
}  // namespace

CompileConstant::CompileConstant(const CompileConstant& o)
    : kind(o.kind), boolean(o.boolean), real(o.real), imag(o.imag), integer(o.integer), data(o.data),
      code(o.code) {
    // Copying the vector calls this constructor again for each child, one level per nesting step;
    // leaf constants leave before that.
    if (o.elements.empty()) return;
    maybe_grow_stack(kRedZone, kSegment, [&] { elements = o.elements; });
}

CompileConstant& CompileConstant::operator=(const CompileConstant& o) {
    if (this != &o) {
        // The full copy comes first, so a source nested inside this constant is read before
        // anything here is replaced.
        CompileConstant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

CompileConstant& CompileConstant::operator=(CompileConstant&& o) noexcept {
    if (this != &o) {
        // Parking the old value keeps its element buffer alive until the end of the block, so `t =
        // std::move(t.elements[0])` still reads a live source.
        CompileConstant old(std::move(*this));
        kind = o.kind;
        boolean = o.boolean;
        real = o.real;
        imag = o.imag;
        integer = std::move(o.integer);
        data = std::move(o.data);
        elements = std::move(o.elements);
        o.elements.clear();
        code = std::move(o.code);
    }
    return *this;
}

CompileConstant::~CompileConstant() {
    if (elements.empty()) return;
    // Flatten: every nested element list moves to one work list before its
    // owner goes, so no destructor below this one recurses.
    std::vector<CompileConstant> work = std::move(elements);
    // For ((1, 2), 3) the list starts as [(1, 2), 3]; 3 goes first, then (1, 2) hands over 1 and 2
    // and is destroyed with no elements.
    while (!work.empty()) {
        CompileConstant last = std::move(work.back());
        work.pop_back();
        for (CompileConstant& e : last.elements) work.push_back(std::move(e));
        last.elements.clear();
    }
}

}  // namespace dz
