// The `barry_as_FLUFL` future feature: `<>` is the inequality operator and
// `!=` an error while it is in force.
#include "compiler/parser/diagnostics/internal.h"

namespace dz::diag {

namespace {

// The future features of the `from __future__ import` statements at the
// head of a module (a docstring may come first).
bool module_imports_barry(const ast::Mod& tree) {
    // Other kinds of tree have no module body to search for imports.
    if (tree.kind != ast::ModKind::Module) return false;
    bool first = true;
    for (const ast::Stmt& s : tree.module.body) {
        // One leading string expression is passed over as the docstring. A second one falls to the
        // test below and ends the search, as does any statement that is not a `__future__` import.
        if (first && s.kind == ast::StmtKind::Expr && s.expr.value->kind == ast::ExprKind::StringLiteral) {
            first = false;
            continue;
        }
        first = false;
        if (s.kind != ast::StmtKind::ImportFrom || !s.import_from.module ||
            s.import_from.module->id.view() != "__future__")
            return false;
        for (const ast::Alias& a : s.import_from.names)
            if (a.name.id.view() == "barry_as_FLUFL") return true;
    }
    return false;
}

}  // namespace

// Collects the places of "<>" in one of two ways. With the feature in force they come from tokens,
// so a "<>" inside a string is not included, and a rewritten copy of the text is made if there are
// any. Otherwise they are plain text matches, which check_barry compares with the position of a
// parse error.
BarryPrepass prepare_barry(Text text, parser::ParseOptions options, bool barry_flag) {
    BarryPrepass p;
    // The text search spares the extra parse for sources that never mention the feature.
    bool possible = barry_flag || text.find("barry_as_FLUFL") != Text::npos;
    if (possible) {
        parser::Parsed parsed = parser::parse_unchecked(text, options);
        if (barry_flag || module_imports_barry(parsed.syntax)) {
            std::vector<ast::TextRange> pairs;
            const std::vector<parser::Token>& toks = parsed.tokens;
            for (size_t i = 0; i < toks.size(); ++i) {
                // Only the first `!=` is kept. It is taken from the tokens of the unchanged text,
                // so those written in below are not mistaken for the user's own.
                if (!p.found_not_equal && toks[i].kind == parser::TokenKind::NotEqual) {
                    p.found_not_equal = true;
                    p.not_equal_range = toks[i].range();
                }
                // The two tokens must touch: `a <> b` is a pair, `a < > b` is not.
                if (i + 1 < toks.size() && toks[i].kind == parser::TokenKind::Less &&
                    toks[i + 1].kind == parser::TokenKind::Greater && toks[i].end == toks[i + 1].start)
                    pairs.push_back({toks[i].start, toks[i + 1].end});
            }
            if (!pairs.empty()) {
                p.owned_text.assign(text);
                // Both operators are two bytes long, so offsets in the copy equal those in the
                // original: "1<>2" becomes "1!=2" with the range still 1..3.
                for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) p.owned_text.replace(it->start, 2, "!=");
                p.rewritten = true;
            }
            p.ranges = std::move(pairs);
            return p;
        }
    }
    for (size_t pos = text.find("<>"); pos != Text::npos; pos = text.find("<>", pos + 2))
        p.ranges.push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + 2)});
    return p;
}

// error is null when the parse succeeded. Then limit does not matter, and a `!=` found while the
// feature is in force is reported wherever it stands.
std::optional<Diagnostic> check_barry(const BarryPrepass& p, Text text, const parser::ParseError* error) {
    uint32_t limit = UINT32_MAX;
    if (error) {
        const uint32_t at_ = error->range.start;
        for (const ast::TextRange& r : p.ranges) {
            if ((r.start <= at_ && at_ < r.end) || r.start == at_) {
                std::optional<std::pair<char, uint32_t>> open = find_unclosed_bracket(text);
                // A bracket left open before the operator keeps "<>" from being reported here, and
                // the checks below go on.
                if (!open || open->second >= r.start) return make_diagnostic("invalid syntax", r.start, r.end);
                break;
            }
        }
        // A `!=` that starts after the parse error is not reported, so the earlier problem comes
        // first.
        limit = at_;
        if (error->error.kind == parser::ParseErrorKind::Lexical &&
            error->error.lexical.kind == parser::LexicalErrorKind::UnexpectedEof)
            if (auto open = find_unclosed_bracket(text)) limit = open->second;
    }
    if (!p.found_not_equal) return std::nullopt;
    if (error && p.not_equal_range.start > limit) return std::nullopt;
    return make_diagnostic("with Barry as BDFL, use '<>' instead of '!='", p.not_equal_range.start,
                           p.not_equal_range.end);
}

}  // namespace dz::diag
