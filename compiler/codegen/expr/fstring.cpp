// f-strings and t-strings.
//
// Literal text between replacement fields is decoded and merged at compile
// time (the "{x=}" text included), so an f-string becomes its pieces and one
// BUILD_STRING; one with more than 30 pieces is joined through a list so the
// value stack stays small. A t-string becomes a tuple of its strings, a tuple
// of its interpolations and BUILD_TEMPLATE.
#include <vector>

#include "compiler/codegen/codegen.h"
#include "compiler/codegen/expr/expr_internal.h"
#include "compiler/parser/compiler_strings.h"

namespace dz::codegen {

using namespace ast;

namespace {

bool range_is_absent(TextRange r) { return r.start == 0 && r.end == 0; }

// Literal text gathered from consecutive pieces, with their merged range.
struct PendingLiteral {
    std::string text;
    TextRange range;
    bool started = false;
    bool no_range = false;

    void add(std::string_view piece, TextRange r) {
        if (!started) {
            text.assign(piece);
            range = r;
            no_range = range_is_absent(r);
            started = true;
            return;
        }
        text.append(piece);
        if (range_is_absent(r)) return;
        if (no_range) {
            range = r;
            no_range = false;
        } else {
            range.start = std::min(range.start, r.start);
            range.end = std::max(range.end, r.end);
        }
    }
    void clear() {
        text.clear();
        started = false;
        no_range = false;
        range = {};
    }
};

// Walks the elements of one part: literal text and the "=" text of fields
// go to `pending`; then each field is handed to `on_field`.
template <class F>
void walk_elements(Compiler& c, const std::vector<InterpolatedStringElement>& elements, AnyStringFlags flags,
                   PendingLiteral& pending, F&& on_field) {
    for (const InterpolatedStringElement& el : elements) {
        if (el.kind == InterpolatedStringElementKind::Literal) {
            pending.add(parser::literal_element_text_for_compiler(c.text, el.literal, flags), el.literal.range);
            continue;
        }
        const InterpolatedElement& field = el.interpolation;
        if (field.debug_text) {
            auto [text, r] = parser::debug_text_for_compiler(c.text, *field.debug_text, field.expression->range());
            pending.add(text, r);
        }
        on_field(field);
    }
}

// One value an f-string leaves on the stack: a merged literal or a
// replacement field.
struct Piece {
    const InterpolatedElement* field = nullptr;  // null for a literal
    std::string text;
    TextRange range;
    bool no_range = false;
    AnyStringFlags flags;  // of the part the field belongs to
};

class PieceCollector {
public:
    PieceCollector(Compiler& c, std::vector<Piece>& out) : c_(c), out_(out) {}

    void literal(std::string_view text, TextRange r) { pending_.add(text, r); }

    void elements(const std::vector<InterpolatedStringElement>& elements, AnyStringFlags flags) {
        walk_elements(c_, elements, flags, pending_, [&](const InterpolatedElement& field) {
            flush();
            Piece p;
            p.field = &field;
            p.range = field.range;
            p.flags = flags;
            out_.push_back(std::move(p));
        });
    }

    void flush() {
        if (pending_.started && !pending_.text.empty()) {
            Piece p;
            p.text = std::move(pending_.text);
            p.range = pending_.range;
            p.no_range = pending_.no_range;
            out_.push_back(std::move(p));
        }
        pending_.clear();
    }

private:
    Compiler& c_;
    std::vector<Piece>& out_;
    PendingLiteral pending_;
};

uint32_t conversion_number(ConversionFlag f) {
    switch (f) {
        case ConversionFlag::Str: return 1;
        case ConversionFlag::Repr: return 2;
        case ConversionFlag::Ascii: return 3;
        case ConversionFlag::None: return 0;
    }
    return 0;
}

// The format specification's range, taking in the ':' before it.
TextRange format_spec_location(Compiler& c, const InterpolatedStringFormatSpec& spec) {
    TextRange r = spec.range;
    if (r.start > 0 && r.start <= c.text.size() && c.text[r.start - 1] == ':') --r.start;
    return r;
}

CompileStatus compile_pieces(Compiler& c, const std::vector<Piece>& pieces, TextRange node_range);

CompileStatus compile_format_spec(Compiler& c, const InterpolatedStringFormatSpec& spec, AnyStringFlags flags,
                                  TextRange location) {
    std::vector<Piece> pieces;
    PieceCollector collect(c, pieces);
    collect.elements(spec.elements, flags);
    collect.flush();
    return compile_pieces(c, pieces, location);
}

// One replacement field of an f-string: value, conversion, format.
CompileStatus compile_field(Compiler& c, const Piece& p) {
    const InterpolatedElement& field = *p.field;
    uint32_t conversion = conversion_number(field.conversion);
    bool has_spec = field.format_spec || field.runtime_formatted_value_format_spec;
    if (field.debug_text && conversion == 0 && !has_spec) conversion = 2;
    DZ_CG_TRY(compile_expression(c, *field.expression));
    if (conversion) {
        c.current_range = field.range;
        emit_arg(c, Opcode::CONVERT_VALUE, conversion);
    }
    if (field.runtime_formatted_value_format_spec) {
        DZ_CG_TRY(compile_expression(c, *field.runtime_formatted_value_format_spec));
    } else if (field.format_spec) {
        DZ_CG_TRY(compile_format_spec(c, *field.format_spec, p.flags, format_spec_location(c, *field.format_spec)));
    }
    c.current_range = field.range;
    emit(c, has_spec ? Opcode::FORMAT_WITH_SPEC : Opcode::FORMAT_SIMPLE);
    return {};
}

CompileStatus compile_piece(Compiler& c, const Piece& p) {
    if (p.field) return compile_field(c, p);
    c.current_range = p.range;
    emit_load_const(c, CompileConstant::of_str(p.text));
    if (p.no_range) set_no_location(c);
    return {};
}

// "".join([...]) with the list built one piece at a time.
void begin_join(Compiler& c, TextRange range) {
    c.current_range = range;
    emit_load_const(c, CompileConstant::of_str(std::string()));
    emit_load_method(c, names_index(c, ast::Name("join")));
    emit_arg(c, Opcode::BUILD_LIST, 0);
}

// `n` string parts, each compiled by `part(i)`: kept on the stack and joined
// by BUILD_STRING, or past 30 appended to a list joined by "".join.
template <class F>
CompileStatus compile_string_parts(Compiler& c, size_t n, TextRange range, F&& part) {
    bool join = n > kStackUseGuideline;
    if (join) begin_join(c, range);
    for (size_t i = 0; i < n; ++i) {
        DZ_CG_TRY(part(i));
        if (join) {
            c.current_range = range;
            emit_arg(c, Opcode::LIST_APPEND, 1);
        }
    }
    c.current_range = range;
    if (join)
        emit_arg(c, Opcode::CALL, 1);
    else if (n == 0)
        emit_load_const(c, CompileConstant::of_str(std::string()));
    else if (n > 1)
        emit_arg(c, Opcode::BUILD_STRING, uint32_t(n));
    return {};
}

CompileStatus compile_pieces(Compiler& c, const std::vector<Piece>& pieces, TextRange node_range) {
    return compile_string_parts(c, pieces.size(), node_range, [&](size_t i) { return compile_piece(c, pieces[i]); });
}

// An f-string converted from an `ast.JoinedStr`: its values in order.
CompileStatus compile_joined_values(Compiler& c, const std::vector<Expr>& values, TextRange range) {
    return compile_string_parts(c, values.size(), range, [&](size_t i) { return compile_expression(c, values[i]); });
}

// ---- t-strings -------------------------------------------------------------------------------

// An interpolation converted from an `ast.Interpolation`: value, its stored
// text, conversion and format-spec expression.
CompileStatus compile_interpolation(Compiler& c, const InterpolatedElement& field) {
    DZ_CG_TRY(compile_expression(c, *field.expression));
    c.current_range = field.range;
    emit_load_const(c, constant_from_ast_value(*field.runtime_str));
    uint32_t arg = 2 | (conversion_number(field.conversion) << 2);
    if (field.runtime_interpolation_format_spec) {
        DZ_CG_TRY(compile_expression(c, *field.runtime_interpolation_format_spec));
        arg |= 1;
    }
    c.current_range = field.range;
    emit_arg(c, Opcode::BUILD_INTERPOLATION, arg);
    return {};
}

// An interpolation of a t-string written in source.
CompileStatus compile_source_interpolation(Compiler& c, const InterpolatedElement& field, AnyStringFlags flags) {
    if (field.runtime_str) return compile_interpolation(c, field);
    const Expr& value = *field.expression;
    DZ_CG_TRY(compile_expression(c, value));
    TextRange vr = value.range();
    // The text runs from just after the brace to the end of the expression.
    size_t end = std::min<size_t>(vr.end, c.text.size());
    size_t start = std::min<size_t>(field.range.start < vr.start ? field.range.start + 1 : vr.start, end);
    c.current_range = field.range;
    emit_load_const(c, CompileConstant::of_str(std::string(c.text.substr(start, end - start))));
    uint32_t conversion = conversion_number(field.conversion);
    if (field.debug_text && conversion == 0 && !field.format_spec) conversion = 2;
    uint32_t arg = 2 | (conversion << 2);
    if (field.format_spec) {
        DZ_CG_TRY(compile_format_spec(c, *field.format_spec, flags, format_spec_location(c, *field.format_spec)));
        arg |= 1;
    }
    c.current_range = field.range;
    emit_arg(c, Opcode::BUILD_INTERPOLATION, arg);
    return {};
}

// The interpolation a program-built template wraps, or null.
const InterpolatedElement* interpolation_wrapper(const Expr& e) {
    if (e.kind != ExprKind::TString || e.tstring.value.is_concatenated()) return nullptr;
    const TString& part = *e.tstring.value.single;
    if (part.elements.size() != 1 || part.elements[0].kind != InterpolatedStringElementKind::Interpolation)
        return nullptr;
    const InterpolatedElement& field = part.elements[0].interpolation;
    return field.runtime_str ? &field : nullptr;
}

// A t-string converted from an `ast.TemplateStr`: strings and wrapped
// interpolations in any order; an empty string stands between two
// interpolations and at an interpolation end.
CompileStatus compile_template_values(Compiler& c, const std::vector<Expr>& values, TextRange range) {
    uint32_t strings = 0, fields = 0;
    bool last_was_field = true;
    for (const Expr& v : values) {
        if (interpolation_wrapper(v)) {
            if (last_was_field) {
                c.current_range = range;
                emit_load_const(c, CompileConstant::of_str(std::string()));
                ++strings;
            }
            last_was_field = true;
            ++fields;
        } else {
            DZ_CG_TRY(compile_expression(c, v));
            ++strings;
            last_was_field = false;
        }
    }
    c.current_range = range;
    if (last_was_field) {
        emit_load_const(c, CompileConstant::of_str(std::string()));
        ++strings;
    }
    emit_arg(c, Opcode::BUILD_TUPLE, strings);
    for (const Expr& v : values)
        if (const InterpolatedElement* field = interpolation_wrapper(v)) DZ_CG_TRY(compile_interpolation(c, *field));
    c.current_range = range;
    emit_arg(c, Opcode::BUILD_TUPLE, fields);
    emit(c, Opcode::BUILD_TEMPLATE);
    return {};
}

}  // namespace

CompileStatus compile_fstring(Compiler& c, const ExprFString& node) {
    if (node.runtime_joined_str) return compile_joined_values(c, *node.runtime_joined_str, node.range);
    std::vector<Piece> pieces;
    PieceCollector collect(c, pieces);
    for (const FStringPart& part : node.value.parts()) {
        if (part.kind == FStringPartKind::Literal)
            collect.literal(parser::literal_text_for_compiler(c.text, part.literal), part.literal.range);
        else
            collect.elements(part.fstring.elements, part.fstring.flags.to_any());
    }
    collect.flush();
    return compile_pieces(c, pieces, node.range);
}

CompileStatus compile_tstring(Compiler& c, const ExprTString& node) {
    if (node.runtime_template_str) return compile_template_values(c, *node.runtime_template_str, node.range);
    if (!node.value.is_concatenated()) {
        const TString& part = *node.value.single;
        if (part.elements.size() == 1 && part.elements[0].kind == InterpolatedStringElementKind::Interpolation &&
            part.elements[0].interpolation.runtime_str)
            return compile_interpolation(c, part.elements[0].interpolation);
    }
    TextRange range = node.range;
    // The strings: one before each interpolation and one at the end.
    struct StringPiece {
        std::string text;
        TextRange range;
    };
    std::vector<StringPiece> strings;
    std::vector<std::pair<const InterpolatedElement*, AnyStringFlags>> fields;
    PendingLiteral pending;
    auto end_string = [&] {
        bool ranged = pending.started && !pending.no_range;
        strings.push_back({std::move(pending.text), ranged ? pending.range : range});
        pending.clear();
    };
    for (const TString& part : node.value.parts()) {
        AnyStringFlags flags = part.flags.to_any();
        walk_elements(c, part.elements, flags, pending, [&](const InterpolatedElement& field) {
            end_string();
            fields.emplace_back(&field, flags);
        });
    }
    end_string();
    for (const StringPiece& s : strings) {
        c.current_range = s.range;
        emit_load_const(c, CompileConstant::of_str(s.text));
    }
    c.current_range = range;
    emit_arg(c, Opcode::BUILD_TUPLE, uint32_t(strings.size()));
    for (const auto& [field, flags] : fields) DZ_CG_TRY(compile_source_interpolation(c, *field, flags));
    c.current_range = range;
    emit_arg(c, Opcode::BUILD_TUPLE, uint32_t(fields.size()));
    emit(c, Opcode::BUILD_TEMPLATE);
    return {};
}

}  // namespace dz::codegen
