// Helpers of the expression generator tests: listings of one expression, and
// a compiler set up by hand over one expression (for limits the front end
// would reject first).
#pragma once
#include <string>
#include <string_view>

#include "compiler/symtable/symtable.h"
#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen::testing {

// The instructions of an expression compiled in eval mode, without the
// RESUME before it and the RETURN_VALUE after it. Jump targets keep their
// sequence indexes, in which the RESUME is index 0.
inline std::string expr_listing(std::string_view source, SnippetOptions opts = {}) {
    opts.mode = CodegenMode::Eval;
    SnippetResult r = compile_snippet(source, opts);
    if (r.error) return "error: " + r.message();
    std::string text = r.listing("<module>");
    size_t first = text.find('\n');
    if (first == std::string::npos || text.size() < 2) return text;
    size_t last = text.rfind('\n', text.size() - 2);
    return last <= first ? std::string() : text.substr(first + 1, last - first);
}

// Each source compiled in eval mode against its expected listing.
struct ListingCase {
    std::string source;
    std::string listing;
};
inline void expect_listings(const std::vector<ListingCase>& cases) {
    for (const ListingCase& k : cases) EXPECT_EQ(expr_listing(k.source), k.listing) << k.source;
}

// Each expression compiled in eval mode gives exactly the one warning
// ("line:column message"), or none when the expected text is empty.
struct WarningCase {
    const char* source;
    const char* warning;
};
inline void expect_warnings(const std::vector<WarningCase>& cases) {
    for (const WarningCase& k : cases) {
        SnippetOptions o;
        o.mode = CodegenMode::Eval;
        SnippetResult r = compile_snippet(k.source, o);
        EXPECT_FALSE(r.error) << k.source;
        if (*k.warning)
            EXPECT_EQ(r.warnings, std::vector<std::string>{k.warning}) << k.source;
        else
            EXPECT_TRUE(r.warnings.empty()) << k.source;
    }
}

// The error message of a snippet that must fail, with its start position.
inline std::string error_at(std::string_view source, SnippetOptions opts = {}) {
    SnippetResult r = compile_snippet(source, opts);
    if (!r.error) return "compiled";
    return fmt::format("{}:{} {}", r.error->line, r.error->column, r.message());
}

// One expression compiled straight through compile_expression with the
// given recursion limit; the symbol tables are built without a limit of
// their own.
struct DirectExpression {
    parser::SharedSource* record = nullptr;
    parser::ParseResult parsed;
    std::unique_ptr<Compiler> compiler;

    DirectExpression(std::string text, uint32_t recursion_limit) {
        record = parser::shared_source_new("<test>", std::move(text));
        parsed = parser::parse_source(record->text, parser::ParseOptions{parser::Mode::Expression, 3, 14});
        CodegenOptions options;
        options.recursion_limit = recursion_limit;
        compiler = std::make_unique<Compiler>(record, options, WarningSink{});
    }
    ~DirectExpression() {
        compiler.reset();
        parser::shared_source_release(record);
    }
    const ast::Expr& expr() const { return *parsed.parsed.syntax.expression.body; }
    // Wraps the expression in `n` unary minus operators (deeper than the
    // parser nests); the symbol tables are still those of the text.
    void deepen(size_t n) {
        ast::Expr e = expr();
        ast::TextRange r = e.range();
        for (size_t i = 0; i < n; ++i) {
            ast::ExprUnaryOp u;
            u.range = r;
            u.op = ast::UnaryOperator::USub;
            u.operand = ast::make_box<ast::Expr>(std::move(e));
            e = ast::Expr(std::move(u));
        }
        deep = std::make_unique<ast::Expr>(std::move(e));
    }
    CompileStatus compile() {
        if (!parsed.ok()) return syntax_error(*compiler, "parse error");
        SymbolTableResult st = build_expression_symbol_table(expr(), record->text, false, UINT32_MAX, false);
        if (!st.ok()) return syntax_error(*compiler, st.error->message);
        compiler->symtables.start(std::move(st.table));
        return compile_expression(*compiler, deep ? *deep : expr());
    }
    std::unique_ptr<ast::Expr> deep;
};

}  // namespace dz::codegen::testing
