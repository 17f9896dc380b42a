// Literal constants: integer literals of any size and the constant value of
// a constant-like expression.
#include <fmt/format.h>

#include "compiler/codegen/codegen.h"
#include "compiler/parser/compiler_strings.h"

namespace dz::codegen {

using namespace ast;

// Small values are converted directly; big ones arrive as source text and are parsed here. A
// failure returns nullopt, and the message is built only if `error` is not null.
std::optional<CompileConstant> int_literal_constant(const Int& value, std::string* error) {
    if (!value.is_big()) return CompileConstant::of_int(BigInt::from_u64(value.small));
    std::string_view text = value.big;
    unsigned radix = 10;
    // A leading zero alone does not change the radix: only a b, o or x after it does, and then
    // both characters are dropped, so `0x_FF` leaves `_FF`.
    if (text.size() >= 2 && text[0] == '0') {
        switch (text[1]) {
            case 'b': case 'B': radix = 2; break;
            case 'o': case 'O': radix = 8; break;
            case 'x': case 'X': radix = 16; break;
            default: break;
        }
        if (radix != 10) text.remove_prefix(2);
    }
    // The digits may carry the single underscores the language allows
    // between them (and one right after a radix prefix, as in 0x_FF); the
    // kernel's reader skips those between digits.
    std::string_view digits = radix != 10 && !text.empty() && text[0] == '_' ? text.substr(1) : text;
    BigInt out;
    IntParse parsed{};
    // Text made up only of underscores, or nothing at all after the prefix, has no digit and is
    // reported as an empty string.
    bool has_digit = digits.find_first_not_of('_') != std::string_view::npos;
    // Signs and whitespace are turned away before the reader is called, so a literal containing
    // them is an error whatever the reader itself would accept.
    bool plain = !digits.empty() && digits.find_first_of("+- \t\n\f\r") == std::string_view::npos;
    if (has_digit && plain) parsed = int_from_text(digits, int(radix), 0, out);
    if (has_digit && plain && parsed.kind == IntParse::Ok) return CompileConstant::of_int(std::move(out));
    if (error) {
        const char* reason = !has_digit                           ? "cannot parse integer from empty string"
                             : parsed.kind == IntParse::TooLarge ? "number too large to fit in target type"
                                                                 : "invalid digit found in string";
        *error = fmt::format("unparsed integer literal (radix {}): {} ({})", radix, text, reason);
    }
    return std::nullopt;
}

// There are three outcomes: a value in `out`, an empty `out` with a good status when the
// expression is not a constant, and an error status for an integer that cannot be parsed. Callers
// must therefore check the status and then whether `out` is filled.
CompileStatus eval_constant_expr(Compiler& c, const Expr& expr, std::optional<CompileConstant>& out) {
    // Clearing first keeps a value from an earlier call from being taken for this expression's
    // result.
    out.reset();
    switch (expr.kind) {
        case ExprKind::Constant: out = constant_from_ast_value(*expr.constant.value); break;
        case ExprKind::StringLiteral:
            out = CompileConstant::of_str(parser::string_value_for_compiler(c.text, expr.string_literal.value));
            break;
        case ExprKind::BytesLiteral: out = CompileConstant::of_bytes(expr.bytes_literal.value.bytes()); break;
        case ExprKind::NumberLiteral: {
            const Number& n = expr.number_literal.value;
            if (n.kind == NumberKind::Int) {
                std::string error;
                out = int_literal_constant(n.int_value, &error);
                if (!out) return compile_error_at(c, CompileErrorKind::SyntaxError, expr.range(), std::move(error));
            } else if (n.kind == NumberKind::Float) {
                out = CompileConstant::of_float(n.real);
            } else {
                out = CompileConstant::of_complex(n.real, n.imag);
            }
            break;
        }
        case ExprKind::BooleanLiteral: out = CompileConstant::of_bool(expr.boolean_literal.value); break;
        case ExprKind::NoneLiteral: out = CompileConstant::none(); break;
        case ExprKind::EllipsisLiteral: out = CompileConstant::ellipsis(); break;
        case ExprKind::Name:
            // Only a read of `__debug__` is constant: True at optimize level 0 and False at any
            // other level. Other names leave `out` empty.
            if (expr.name.ctx == ExprContext::Load && expr.name.id == std::string_view("__debug__"))
                out = CompileConstant::of_bool(c.options.optimize == 0);
            break;
        default: break;
    }
    return {};
}

}  // namespace dz::codegen
