// The parsers behind str.format and str.format_map, shared with the
// _string module's formatter_parser and formatter_field_name_split.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

enum class FormatSyntaxError : uint8_t {
    UnclosedField,
    LoneClose,
    LoneOpen,
    NestedOpen,
    BadConversion,
    EmptyStep,
    UnclosedBracket,
    BadAfterBracket,
    IndexTooLarge,
    OpenInName,
};

// A literal (braces already undoubled, in field_text) or a replacement
// field: its name text before '!', the conversion, the spec text after the
// first top-level ':' (unparsed; it may hold nested fields).
struct FormatSegment {
    bool literal = false;
    std::string field_text;
    std::optional<uint32_t> conversion;
    std::string spec_text;
};

enum class FieldHead : uint8_t { Implicit, Positional, Named };

struct FieldStep {
    enum Kind : uint8_t { Attribute, ItemIndex, ItemKey };
    Kind kind = Attribute;
    uint32_t index = 0;  // ItemIndex
    std::string text;    // Attribute name, ItemKey key
};

struct FieldPath {
    FieldHead head = FieldHead::Implicit;
    uint32_t index = 0;  // Positional (below 2^31)
    std::string name;    // Named
    std::vector<FieldStep> steps;
};

// Parses a whole format text (WTF-8); on an error `out` holds the segments
// parsed before it.
std::optional<FormatSyntaxError> parse_format_string(std::string_view text,
                                                     std::vector<FormatSegment>& out);
std::optional<FormatSyntaxError> parse_field_path(std::string_view field_text, FieldPath& out);
// The ValueError of a syntax error.
PyErr format_syntax_error(VirtualMachine& vm, FormatSyntaxError e);

}  // namespace dz
