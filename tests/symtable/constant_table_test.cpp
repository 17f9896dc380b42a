// Constant keys: which compile-time constants share a slot of the table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compiler/parser/ast.h"
#include "compiler/symtable/constant_table.h"

namespace dz {
namespace {

using C = CompileConstant;

// Files compile-time constants in a ConstantTable and checks which of them end up in the same
// slot. add() returns the index of an equal constant already filed, or else the next free index,
// counting from 0. Equality here is stricter than the language's ==, since kind, sign of zero and
// NaN all matter. constant_key() gives the form used for comparison, with repeated frozenset
// elements removed. The short helpers build the inputs, and the later tests also convert constants
// from syntax-tree values.
C i(int64_t v) { return C::of_int(ConstInt(v)); }
// Reads base-10 text with an optional sign, for integers too large to pass through an int64_t.
// Text that does not parse fails the calling test but does not stop it.
C decimal(const char* text) {
    ConstInt v;
    EXPECT_EQ(int_from_text(text, 10, 0, v).kind, IntParse::Ok) << text;
    return C::of_int(std::move(v));
}
C tup(std::vector<C> items) { return C::of_tuple(std::move(items)); }
C fset(std::vector<C> items) { return C::of_frozenset(std::move(items)); }
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ConstantTable, ZeroLikeConstantsGetSeparateSlots) {
    ConstantTable t;
    EXPECT_EQ(t.add(i(0)), 0u);
    EXPECT_EQ(t.add(C::of_float(0.0)), 1u);
    // 0.0 == -0.0 holds for doubles, so a plain comparison would merge these two and lose the
    // sign.
    EXPECT_EQ(t.add(C::of_float(-0.0)), 2u);
    EXPECT_EQ(t.add(C::of_complex(0.0, 0.0)), 3u);
    EXPECT_EQ(t.add(C::of_bool(false)), 4u);
    EXPECT_EQ(t.add(C::none()), 5u);
    // Equal constants come back to their slot.
    EXPECT_EQ(t.add(C::of_float(-0.0)), 2u);
    EXPECT_EQ(t.add(C::of_bool(false)), 4u);
    EXPECT_EQ(t.add(i(0)), 0u);
    // The repeated adds above used no slots, so the next new constant gets 6. A negative zero in
    // the real part alone is enough to set it apart from slot 3.
    EXPECT_EQ(t.add(C::of_complex(-0.0, 0.0)), 6u);
    EXPECT_EQ(t.add(i(1)), 7u);
    // True, 1 and 1.0 are equal in Python but must load as different objects, so each has its own
    // slot.
    EXPECT_EQ(t.add(C::of_bool(true)), 8u);
    EXPECT_EQ(t.add(C::of_float(1.0)), 9u);
    EXPECT_EQ(t.add(C::of_float(1.0)), 9u);
    EXPECT_EQ(t.add(C::of_str("a")), 10u);
    EXPECT_EQ(t.add(C::of_bytes("a")), 11u);
    EXPECT_EQ(t.add(C::ellipsis()), 12u);
    EXPECT_EQ(t.add(C::ellipsis()), 12u);
    // Slots 0 to 12 were given out.
    EXPECT_EQ(t.size(), 13u);
}

TEST(ConstantTable, NaNIsNeverShared) {
    ConstantTable t;
    EXPECT_NE(t.add(C::of_float(kNaN)), t.add(C::of_float(kNaN)));
    // One NaN anywhere inside a container makes the whole container unshareable.
    EXPECT_NE(t.add(tup({i(1), C::of_float(kNaN)})), t.add(tup({i(1), C::of_float(kNaN)})));
    EXPECT_NE(t.add(C::of_complex(1.0, kNaN)), t.add(C::of_complex(1.0, kNaN)));
    // find() misses as well, although NaN constants were filed just above.
    EXPECT_FALSE(t.find(C::of_float(kNaN)).has_value());
    EXPECT_TRUE(constant_has_nan(fset({tup({tup({C::of_float(kNaN)})})})));
    EXPECT_FALSE(constant_has_nan(tup({i(1), C::of_str("nan")})));
}

TEST(ConstantTable, TuplesCompareElementByElementAtAnyDepth) {
    ConstantTable t;
    uint32_t a = t.add(tup({i(1), i(2)}));
    EXPECT_EQ(t.add(tup({i(1), i(2)})), a);
    // 2 and 2.0 differ in kind, and that difference must survive inside a tuple.
    EXPECT_NE(t.add(tup({i(1), C::of_float(2.0)})), a);
    EXPECT_NE(t.add(tup({i(1), i(2), i(3)})), a);
    uint32_t nested = t.add(tup({tup({C::of_float(0.0)}), C::of_str("x")}));
    EXPECT_EQ(t.add(tup({tup({C::of_float(0.0)}), C::of_str("x")})), nested);
    // The sign of zero still counts two levels down.
    EXPECT_NE(t.add(tup({tup({C::of_float(-0.0)}), C::of_str("x")})), nested);
    EXPECT_NE(t.add(tup({tup({C::of_bool(false)}), C::of_str("x")})), nested);
    // A tuple is never its only element.
    EXPECT_NE(t.add(tup({i(7)})), t.add(i(7)));
}

TEST(ConstantTable, FrozensetsIgnoreOrderAndRepetition) {
    ConstantTable t;
    uint32_t a = t.add(fset({i(1), i(2)}));
    EXPECT_EQ(t.add(fset({i(2), i(1)})), a);
    EXPECT_EQ(t.add(fset({i(1), i(1), i(2)})), a);
    // The slot number indexes keys(), where the stored key holds each distinct element once.
    EXPECT_EQ(t.keys()[a].elements.size(), 2u);
    EXPECT_NE(t.add(fset({i(1), i(2), i(3)})), a);
    EXPECT_NE(t.add(tup({i(1), i(2)})), a);
    // A kept NaN element is never merged with another.
    C with_nan = constant_key(fset({C::of_float(kNaN), C::of_float(kNaN), i(1)}));
    // Both NaNs stay, since neither equals the other, and with the 1 that makes three elements.
    EXPECT_EQ(with_nan.elements.size(), 3u);
}

TEST(ConstantTable, SlicesAndCodeConstants) {
    ConstantTable t;
    uint32_t s = t.add(C::of_slice(i(1), i(2), C::none()));
    EXPECT_EQ(t.add(C::of_slice(i(1), i(2), C::none())), s);
    EXPECT_NE(t.add(C::of_slice(i(1), i(2), i(1))), s);
    // Code constants are equal only when they are the same code object.
    auto code1 = std::shared_ptr<const CompiledCode>(reinterpret_cast<const CompiledCode*>(new int(1)),
                                                   [](const CompiledCode* p) { delete reinterpret_cast<const int*>(p); });
    // Both pointers lead to an int holding 1, so only the address can tell them apart. The target
    // is not a real CompiledCode and must not be read as one. The deleter casts back to int so
    // that delete matches the new.
    auto code2 = std::shared_ptr<const CompiledCode>(reinterpret_cast<const CompiledCode*>(new int(1)),
                                                   [](const CompiledCode* p) { delete reinterpret_cast<const int*>(p); });
    uint32_t c1 = t.add(C::of_code(code1));
    EXPECT_EQ(t.add(C::of_code(code1)), c1);
    EXPECT_NE(t.add(C::of_code(code2)), c1);
}

TEST(ConstantTable, BigIntegersCompareBySignAndMagnitude) {
    ConstantTable t;
    uint32_t a = t.add(decimal("123456789012345678901234567890"));
    EXPECT_EQ(t.add(decimal("+123456789012345678901234567890")), a);
    EXPECT_NE(t.add(decimal("-123456789012345678901234567890")), a);
    // Just inside and just beyond the inline range, of either sign.
    uint32_t u = t.add(decimal("9223372036854775807"));
    // 9223372036854775807 is the largest int64_t, so one more needs the larger representation and
    // must not wrap round to another value.
    EXPECT_NE(t.add(decimal("9223372036854775808")), u);
    // The slot depends on the value alone, whether it came from text or from an int64_t.
    EXPECT_EQ(t.add(i(INT64_MAX)), u);
    uint32_t m = t.add(decimal("-9223372036854775808"));
    EXPECT_NE(t.add(decimal("-9223372036854775809")), m);
    EXPECT_EQ(t.add(i(INT64_MIN)), m);
    EXPECT_EQ(t.add(decimal("-9223372036854775809")), t.add(decimal("-9223372036854775809")));
}

TEST(ConstantTable, ProgramBuiltConstantValues) {
    ast::ConstantValue v;
    v.kind = ast::ConstantKind::Integer;
    v.text = "-12";
    C c = constant_from_ast_value(v);
    EXPECT_EQ(c.kind, C::Kind::Integer);
    EXPECT_EQ(c.integer, ConstInt(-12));

    v.text = "123456789012345678901234567890";
    EXPECT_EQ(constant_from_ast_value(v).integer.to_string(), "123456789012345678901234567890");
    v.text = "-0";
    // Integers have no negative zero, unlike floats, so the sign is dropped.
    EXPECT_TRUE(constant_from_ast_value(v).integer.is_zero());

    ast::ConstantValue tuple;
    tuple.kind = ast::ConstantKind::Tuple;
    ast::ConstantValue s;
    s.kind = ast::ConstantKind::Str;
    s.text = "x";
    ast::ConstantValue fs;
    fs.kind = ast::ConstantKind::Frozenset;
    fs.elts = {s, s};
    tuple.elts = {s, fs};
    C t = constant_from_ast_value(tuple);
    ASSERT_EQ(t.kind, C::Kind::Tuple);
    ASSERT_EQ(t.elements.size(), 2u);
    EXPECT_EQ(t.elements[0].kind, C::Kind::Str);
    EXPECT_EQ(t.elements[1].kind, C::Kind::Frozenset);
    // The set was given "x" twice, and its key keeps one, even when the set is nested in a tuple.
    EXPECT_EQ(constant_key(t).elements[1].elements.size(), 1u);
}

TEST(ConstantTable, DeeplyNestedTuplesAreKeyedAndReleased) {
    // A program can build a constant of any depth; neither filing it nor
    // releasing it may exhaust the native stack.
    C deep = i(1);
    // Each round wraps the previous value as the only element of a new tuple, so the nesting ends
    // 200000 deep.
    for (int k = 0; k < 200000; ++k) {
        std::vector<C> one;
        one.push_back(std::move(deep));
        deep = C::of_tuple(std::move(one));
    }
    // Taken before deep is moved away. The second add then has to compare two separate values all
    // the way down.
    C copy = deep;
    ConstantTable t;
    uint32_t a = t.add(std::move(deep));
    EXPECT_EQ(t.add(std::move(copy)), a);
}

}  // namespace
}  // namespace dz
