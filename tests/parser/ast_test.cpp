// Syntax-tree data model: ownership, copies, ranges and literal values.
#include <gtest/gtest.h>

#include "compiler/parser/ast.h"

using namespace dz::ast;

namespace {

Expr name_expr(const char* id, uint32_t start) {
    ExprName n;
    n.range = {start, start + uint32_t(std::strlen(id))};
    n.id = Name(id);
    return Expr(std::move(n));
}

// Builds the left-deep tree of "x+x+...+x" with `depth` operators.
Expr deep_binop(int depth) {
    Expr e = name_expr("x", 0);
    for (int i = 0; i < depth; ++i) {
        ExprBinOp b;
        b.range = {0, uint32_t(2 * i + 3)};
        b.left = make_box<Expr>(std::move(e));
        b.right = make_box<Expr>(name_expr("x", uint32_t(2 * i + 2)));
        e = Expr(std::move(b));
    }
    return e;
}

TEST(AstTree, NamesAreInlineUpToEightBytesAndSharedBeyond) {
    Name a("abcdefgh"), b("abcdefghi");
    EXPECT_TRUE(a.is_inline());
    EXPECT_FALSE(b.is_inline());
    Name c = b;
    EXPECT_TRUE(c.shares_storage_with(b));
    EXPECT_EQ(c.view(), "abcdefghi");
    Name d(std::move(c));
    EXPECT_EQ(d, b);
    EXPECT_TRUE(c.empty());
}

TEST(AstTree, ThinListEmptyUsesStaticHeaderAndCopiesDeeply) {
    ThinNodeList<Stmt> empty;
    EXPECT_TRUE(empty.uses_static_header());
    ThinNodeList<Stmt> copy = empty;
    EXPECT_TRUE(copy.uses_static_header());

    ThinNodeList<Expr> l;
    for (int i = 0; i < 9; ++i) l.push_back(name_expr("long_name_here", uint32_t(i)));
    ThinNodeList<Expr> l2 = l;
    ASSERT_EQ(l2.size(), 9u);
    EXPECT_NE(&l2[0], &l[0]);
    EXPECT_EQ(l2[8].range(), (TextRange{8, 22}));
    EXPECT_TRUE(l2[3].name.id.shares_storage_with(l[3].name.id));
}

TEST(AstTree, CallRangeEndsAtItsArguments) {
    ExprCall c;
    c.start = 10;
    c.func = make_box<Expr>(name_expr("f", 10));
    c.arguments.range = {11, 14};
    c.arguments.args.push_back(name_expr("x", 12));
    Expr e(std::move(c));
    EXPECT_EQ(expr_range(e), (TextRange{10, 14}));
}

TEST(AstTree, DeepTreesCopyAndReleaseWithoutExhaustingTheStack) {
    Expr e = deep_binop(300000);
    Expr copy = e;
    EXPECT_EQ(copy.range(), e.range());
    EXPECT_NE(copy.bin_op.left.get(), e.bin_op.left.get());
}

TEST(AstTree, ParameterIterationOrder) {
    auto pwd = [](const char* n) {
        ParameterWithDefault p;
        p.parameter.name.id = Name(n);
        return p;
    };
    Parameters ps;
    ps.posonlyargs.push_back(pwd("a"));
    ps.args.push_back(pwd("b"));
    ps.vararg = make_box<Parameter>();
    ps.vararg->name.id = Name("c");
    ps.kwonlyargs.push_back(pwd("d"));
    ps.kwarg = make_box<Parameter>();
    ps.kwarg->name.id = Name("e");
    std::string all, plain;
    ParameterIterator it(ps);
    for (AnyParameterRef r; it.next(r);) all += r.parameter().name.id.view();
    NonVariadicParameterIterator nv(ps);
    while (auto* p = nv.next()) plain += p->parameter.name.id.view();
    EXPECT_EQ(all, "abcde");
    EXPECT_EQ(plain, "abd");
}

TEST(AstTree, IntFromTextInRadix) {
    struct Case {
        const char* text;
        unsigned radix;
        bool ok;
        uint64_t small;
        bool big;
    } cases[] = {
        {"18446744073709551615", 10, true, UINT64_MAX, false},
        {"18446744073709551616", 10, true, 0, true},
        {"+42", 10, true, 42, false},
        {"ff", 16, true, 255, false},
        {"ffffffffffffffff", 16, true, UINT64_MAX, false},
        {"10000000000000000", 16, true, 0, true},
        {"3w5e11264sgsf", 36, true, UINT64_MAX, false},
        {"3w5e11264sgsg", 36, true, 0, true},
        {"Zz", 36, true, 35 * 36 + 35, false},
        {"-1", 10, false, 0, false},
        {"+", 10, false, 0, false},
        {"", 10, false, 0, false},
        {"12", 2, false, 0, false},
    };
    for (const Case& c : cases) {
        auto v = int_from_str_radix(c.text, c.radix, c.text);
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(v->is_big(), c.big) << c.text;
        if (c.big) EXPECT_EQ(v->big, c.text);
        else EXPECT_EQ(v->small, c.small) << c.text;
    }
}

TEST(AstTree, ConcatenatedStringJoinsOnceAndFlagsRoundTrip) {
    StringLiteral a, b;
    a.value = "a";
    b.value = "bc";
    auto v = StringLiteralValue::make_concatenated({a, b});
    const std::string& t1 = v.text();
    EXPECT_EQ(t1, "abc");
    EXPECT_EQ(&t1, &v.text());
    EXPECT_EQ(v.parts().size(), 2u);

    AnyStringFlags rb{AnyStringFlags::BytePrefix | AnyStringFlags::RawLower};
    auto bf = BytesLiteralFlags::from_any(rb);
    EXPECT_TRUE(bf.prefix().raw);
    EXPECT_FALSE(bf.prefix().uppercase_r);
    EXPECT_EQ(bf.to_any().bits, rb.bits);
    auto sf = StringLiteralFlags::from_any(AnyStringFlags{AnyStringFlags::RawUpper | AnyStringFlags::DoubleQuotes});
    EXPECT_EQ(sf.bits, StringLiteralFlags::RawUpper | StringLiteralFlags::DoubleQuotes);
    EXPECT_TRUE(sf.prefix().uppercase);
}

TEST(AstTree, DebugTextPieces) {
    DebugText d(" x =", 1, 2);
    EXPECT_EQ(d.leading(), " ");
    EXPECT_EQ(d.expression(), "x");
    EXPECT_EQ(d.trailing(), " =");
}

}  // namespace

namespace {

TEST(AstTree, DeeplyNestedConstantTuples) {
    ConstantValue v;
    for (int i = 0; i < 200000; ++i) {
        ConstantValue outer;
        outer.kind = ConstantKind::Tuple;
        outer.elts.push_back(std::move(v));
        v = std::move(outer);
    }
    ConstantValue copy = v;
    EXPECT_EQ(copy.kind, ConstantKind::Tuple);
}

}  // namespace
