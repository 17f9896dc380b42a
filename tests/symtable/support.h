// Shared helpers of the symbol-table tests: parse a snippet, build its
// tables, find a scope by a path of names.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "compiler/parser/parser.h"
#include "compiler/symtable/symtable.h"

namespace dz::testing {

struct Built {
    parser::ParseResult parse;
    SymbolTableResult result;
    const SymbolTable& table() const { return *result.table; }
};

inline Built build(std::string_view src, bool future_annotations = false, uint32_t limit = 1000,
                   bool top_level_await = false) {
    Built b;
    b.parse = parser::parse_source(src, parser::ParseOptions{});
    if (!b.parse.ok()) {
        ADD_FAILURE() << "parse failed: " << b.parse.error->message() << " in:\n" << src;
        return b;
    }
    b.result = build_module_symbol_table(b.parse.parsed.syntax.module, src, future_annotations, limit,
                                         top_level_await);
    return b;
}

// Child of `t` named `name`; "name:Kind" also checks the kind (by its debug
// name), "#block" is the annotation block and "#inl<N>" the N-th inlined
// comprehension, "#kept<N>" the N-th kept annotation table.
inline const SymbolTable* step(const SymbolTable& t, std::string_view part) {
    if (part == "#block") return t.annotation_block.get();
    if (part.substr(0, 4) == "#inl") {
        size_t i = std::stoul(std::string(part.substr(4)));
        return i < t.inlined_comprehensions.size() ? t.inlined_comprehensions[i].get() : nullptr;
    }
    if (part.substr(0, 5) == "#kept") {
        size_t i = std::stoul(std::string(part.substr(5)));
        return i < t.kept_annotation_tables.size() ? t.kept_annotation_tables[i].get() : nullptr;
    }
    std::string_view name = part, kind;
    if (size_t colon = part.find(':'); colon != std::string_view::npos) {
        name = part.substr(0, colon);
        kind = part.substr(colon + 1);
    }
    for (const auto& c : t.children)
        if (c->name == name && (kind.empty() || kind == scope_kind_name(c->kind))) return c.get();
    return nullptr;
}

// "" is the root; "f/g" walks children.
inline const SymbolTable* find_scope(const SymbolTable& root, std::string_view path) {
    const SymbolTable* t = &root;
    while (t && !path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        t = step(*t, part);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return t;
}

}  // namespace dz::testing
