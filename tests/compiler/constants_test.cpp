// Compiled constants become the objects a code object holds.
#include <gtest/gtest.h>

#include <string>

#include "compiler/driver/constants.h"
#include "compiler/parser/parser.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

using CC = CompileConstant;

// Builds compile-time constants, turns them into runtime objects with constant_to_object, and
// checks the results by repr, type or identity. The integer literal test starts one step earlier,
// sending source text through the parser and const_int_from_literal first. The fixture gives each
// test its own VM, which must outlive the objects made in it.
class ConstantTest : public ::testing::Test {
protected:
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();

    // ASSERT_ macros need a void function, so a failed repr is recorded with EXPECT_TRUE and
    // returns "<error>", which then fails the caller's comparison too. The view s is copied into a
    // string before r goes out of scope.
    std::string repr_of(const CC& c) {
        OwnedRef o = constant_to_object(vm, c);
        ObjResult r = object_repr(vm, o.get());
        EXPECT_TRUE(r.ok());
        std::string_view s;
        if (!r.ok() || !as_str(r.value(), s)) return "<error>";
        return std::string(s);
    }
};

TEST_F(ConstantTest, Values) {
    struct Case { CC c; const char* repr; };
    // The bytes case passes an explicit length of 3, since a plain C string would end at the NUL
    // and lose the "b".
    const Case cases[] = {
        {CC::of_int(ConstInt(-5)), "-5"},
        {CC::of_int(ConstInt::from_u64(UINT64_MAX)), "18446744073709551615"},
        {CC::of_int(ConstInt::from_u64(UINT64_MAX, true)), "-18446744073709551615"},
        {CC::of_int(ConstInt(INT64_MIN)), "-9223372036854775808"},
        {CC::of_float(2.5), "2.5"},
        {CC::of_bool(true), "True"},
        {CC::of_str("a b"), "'a b'"},
        {CC::of_bytes(std::string("a\0b", 3)), "b'a\\x00b'"},
        {CC::of_tuple({CC::of_int(ConstInt::from_u64(1)), CC::of_tuple({CC::none(), CC::ellipsis()})}),
         "(1, (None, Ellipsis))"},
        {CC::of_tuple({}), "()"},
    };
    for (const Case& c : cases) EXPECT_EQ(repr_of(c.c), c.repr);
}

// Integer literals of every shape, read by the parser and converted to an
// int object: the small form and both kept texts of the big form.
TEST_F(ConstantTest, IntegerLiterals) {
    struct Case { std::string source; const char* repr; };
    // Cases sit around the 64-bit edge: sixteen F digits give 2^64 - 1, while 0o2 followed by 21
    // zeros is 2 * 8^21 = 2^64, one more than a uint64_t holds.
    const Case cases[] = {
        {"0", "0"},
        {"000", "0"},
        {"9223372036854775808", "9223372036854775808"},
        {"0xFFFF_FFFF_FFFF_FFFF", "18446744073709551615"},
        {"18_446_744_073_709_551_616", "18446744073709551616"},
        {"340282366920938463463374607431768211456", "340282366920938463463374607431768211456"},
        {"0xFFFF_FFFF_FFFF_FFFF_FF", "4722366482869645213695"},
        {"0X_1_0000_0000_0000_0000", "18446744073709551616"},
        {"0o2_000_000_000_000_000_000_000", "18446744073709551616"},
        {"0B1" + std::string(64, '0'), "18446744073709551616"},
    };
    for (const Case& c : cases) {
        parser::ParseResult r = parser::parse_expression_source(c.source);
        ASSERT_TRUE(r.ok()) << c.source;
        // e refers into r, so r must stay alive until the literal is converted.
        const ast::Expr& e = *r.parsed.syntax.expression.body;
        ASSERT_EQ(e.kind, ast::ExprKind::NumberLiteral) << c.source;
        EXPECT_EQ(repr_of(CC::of_int(const_int_from_literal(e.number_literal.value.int_value))), c.repr)
            << c.source;
    }
}

TEST_F(ConstantTest, KindsAndSharing) {
    CoreContext& ctx = *vm.ctx;
    OwnedRef small = constant_to_object(vm, CC::of_int(ConstInt::from_u64(256)));
    EXPECT_EQ(small.get(), new_int_i32(256).get());  // from the small-integer cache
    EXPECT_EQ(constant_to_object(vm, CC::of_bool(false)).get(), ctx.false_value);
    EXPECT_EQ(constant_to_object(vm, CC::none()).get(), ctx.none_value);
    EXPECT_EQ(constant_to_object(vm, CC::ellipsis()).get(), ctx.ellipsis_value);
    EXPECT_EQ(constant_to_object(vm, CC::of_complex(1.0, 2.0))->type_obj(), ctx.complex_type);
    EXPECT_EQ(constant_to_object(vm, CC::of_slice(CC::none(), CC::of_int(ConstInt::from_u64(3)), CC::none()))
                  ->type_obj(),
              ctx.slice_type);
    // The value 1 is given twice, so the three elements collapse to a length of 2.
    OwnedRef fs = constant_to_object(
        vm, CC::of_frozenset({CC::of_int(ConstInt::from_u64(1)), CC::of_str("x"), CC::of_int(ConstInt::from_u64(1))}));
    EXPECT_EQ(fs->type_obj(), ctx.frozenset_type);
    EXPECT_EQ(object_len(vm, fs.get()).value(), 2);

    // Identifier-like texts (and the empty text) are interned; others are new.
    for (const char* s : {"name_1", "", "A"})
        EXPECT_EQ(constant_to_object(vm, CC::of_str(s)).get(), intern_str(s)) << s;
    for (const char* s : {"two words", "caf\xC3\xA9"}) {
        // Both references are held together; if a were released first, b could reuse its address
        // and the inequality would prove nothing.
        OwnedRef a = constant_to_object(vm, CC::of_str(s));
        OwnedRef b = constant_to_object(vm, CC::of_str(s));
        EXPECT_NE(a.get(), b.get()) << s;
    }
}

TEST_F(ConstantTest, DeeplyNestedTuple) {
    CC c = CC::of_int(ConstInt::from_u64(0));
    for (int i = 0; i < 200000; ++i) {
        // A vector lets the nested constant be moved in. A braced list would copy it, repeating
        // the whole depth built so far on each pass.
        std::vector<CC> one;
        one.push_back(std::move(c));
        c = CC::of_tuple(std::move(one));
    }
    // Recursing natively once per level could exhaust the stack at 200000 levels, both here and
    // when o and c are destroyed.
    OwnedRef o = constant_to_object(vm, c);
    EXPECT_TRUE(is_tuple(o.get()));
}

}  // namespace
}  // namespace dz
