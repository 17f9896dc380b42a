// String values for the compiler. The tree keeps string values as valid
// UTF-8 with U+FFFD in place of lone surrogates; these operations give the
// code generator and the _ast conversion the real values (WTF-8, lone
// surrogates kept) by decoding the literal's source text again when needed.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "compiler/parser/ast.h"
#include "compiler/parser/source.h"

namespace dz::parser {

// `source` is the whole source text the tree was parsed from.
std::string literal_text_for_compiler(std::string_view source, const ast::StringLiteral& lit);
std::string string_value_for_compiler(std::string_view source, const ast::StringLiteralValue& value);
std::string literal_element_text_for_compiler(std::string_view source,
                                              const ast::InterpolatedStringLiteralElement& el,
                                              ast::AnyStringFlags flags);
// The text printed before the value of "{expr=}" (comments removed) and its range.
std::pair<std::string, ast::TextRange> debug_text_for_compiler(std::string_view source, const ast::DebugText& dt,
                                                                ast::TextRange expr_range);
// The statement's range starting at `keyword` ("def ", "class ", "async def ")
// when the definition has decorators.
ast::TextRange definition_keyword_range(std::string_view source, ast::TextRange stmt_range,
                                        const ast::ThinNodeList<ast::Decorator>& decorators,
                                        std::string_view keyword);
// The text without Python comments (strings are respected).
std::string strip_comments(std::string_view text);

// The same operations over a shared source record.
inline std::string literal_text_for_compiler(const SharedSource& s, const ast::StringLiteral& lit) {
    return literal_text_for_compiler(std::string_view(s.text), lit);
}
inline std::string string_value_for_compiler(const SharedSource& s, const ast::StringLiteralValue& v) {
    return string_value_for_compiler(std::string_view(s.text), v);
}

}  // namespace dz::parser
