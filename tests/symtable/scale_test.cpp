// Symbol tables of large generated texts: the results stay right where the
// builder and the analysis take their indexed paths, and the sizes here take
// seconds or more with any per-name scan of the whole scope or of every child.
#include "tests/symtable/support.h"

namespace dz::testing {
namespace {

TEST(SymbolTableScale, ManyParametersKeepTheirOrderAndDuplicatesAreFound) {
    constexpr int kCount = 50000;
    std::string params;
    for (int i = 0; i < kCount; ++i) params += "a" + std::to_string(i) + ", ";
    Built b = build("def f(" + params + "): pass\n");
    ASSERT_TRUE(b.result.ok()) << b.result.error->message;
    const SymbolTable* f = find_scope(b.table(), "f");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->varnames.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(f->varnames[i].view(), "a" + std::to_string(i));

    parser::ParseResult dup = parser::parse_source("def f(" + params + "a7): pass\n", parser::ParseOptions{});
    ASSERT_TRUE(dup.ok());
    SymbolTableResult r = build_module_symbol_table(dup.parsed.syntax.module, "", false, 1000, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "duplicate argument 'a7' in function definition");
}

// Every module-level name read by its own function, and one function whose
// inner functions each capture one of its locals.
TEST(SymbolTableScale, ManyFunctionsAndClosuresGetTheirScopes) {
    constexpr int kFunctions = 20000, kClosures = 5000;
    std::string src;
    for (int i = 0; i < kFunctions; ++i) src += "v" + std::to_string(i) + " = 1\n";
    for (int i = 0; i < kFunctions; ++i)
        src += "def f" + std::to_string(i) + "(): return v" + std::to_string(i) + "\n";
    src += "def outer():\n";
    for (int i = 0; i < kClosures; ++i) src += "    c" + std::to_string(i) + " = 1\n";
    for (int i = 0; i < kClosures; ++i)
        src += "    def g" + std::to_string(i) + "(): return c" + std::to_string(i) + "\n";
    Built b = build(src);
    ASSERT_TRUE(b.result.ok()) << b.result.error->message;
    const SymbolTable& m = b.table();
    for (int i = 0; i < kFunctions; i += 997) {
        std::string v = "v" + std::to_string(i);
        ASSERT_EQ(m.lookup(v)->scope, SymbolScope::Local) << v;
        const SymbolTable* f = find_scope(m, "f" + std::to_string(i));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->lookup(v)->scope, SymbolScope::GlobalImplicit) << v;
    }
    const SymbolTable* outer = find_scope(m, "outer");
    ASSERT_NE(outer, nullptr);
    for (int i = 0; i < kClosures; ++i) {
        std::string c = "c" + std::to_string(i);
        ASSERT_EQ(outer->lookup(c)->scope, SymbolScope::Cell) << c;
    }
    const SymbolTable* g = find_scope(m, "outer/g" + std::to_string(kClosures - 1));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->lookup("c" + std::to_string(kClosures - 1))->scope, SymbolScope::Free);
}

}  // namespace
}  // namespace dz::testing
