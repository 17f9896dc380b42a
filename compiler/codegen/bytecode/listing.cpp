/*
 * Turns finished code back into readable text, in two stages. The first walks the code units,
 * folds prefixes, steps over caches and works out jump targets; the second formats each resulting
 * record as a line. Lines come from decoding the packed location table again, not from the
 * record's ready-made locations, so a listing shows what the table really encodes. Argument text
 * is looked up in the code's own constants, names and slots or in the fixed tables here, and an
 * index out of range prints as a number in angle brackets.
 */
#include "compiler/codegen/bytecode/listing.h"

#include <fmt/format.h>

#include <cmath>

#include "compiler/codegen/bytecode/location_table.h"

namespace dz {

namespace {

// The position in each of these tables is the instruction's argument, so the order must follow the
// numbering in the bytecode: here 0 is "+", 13 is "+=" and 26 is "[]".
const char* const kBinaryOps[27] = {"+",   "&",   "//",  "<<",  "@",   "*",   "%",   "|",   "**",
                                     ">>",  "-",   "/",   "^",   "+=",  "&=",  "//=", "<<=", "@=",
                                     "*=",  "%=",  "|=",  "**=", ">>=", "-=",  "/=",  "^=",  "[]"};
const char* const kCompareOps[6] = {"<", "<=", "==", "!=", ">", ">="};
const char* const kIntrinsic1[12] = {"INTRINSIC_1_INVALID",      "INTRINSIC_PRINT",
                                     "INTRINSIC_IMPORT_STAR",    "INTRINSIC_STOPITERATION_ERROR",
                                     "INTRINSIC_ASYNC_GEN_WRAP", "INTRINSIC_UNARY_POSITIVE",
                                     "INTRINSIC_LIST_TO_TUPLE",  "INTRINSIC_TYPEVAR",
                                     "INTRINSIC_PARAMSPEC",      "INTRINSIC_TYPEVARTUPLE",
                                     "INTRINSIC_SUBSCRIPT_GENERIC", "INTRINSIC_TYPEALIAS"};
const char* const kIntrinsic2[6] = {"INTRINSIC_2_INVALID",          "INTRINSIC_PREP_RERAISE_STAR",
                                    "INTRINSIC_TYPEVAR_WITH_BOUND", "INTRINSIC_TYPEVAR_WITH_CONSTRAINTS",
                                    "INTRINSIC_SET_FUNCTION_TYPE_PARAMS", "INTRINSIC_SET_TYPEPARAM_DEFAULT"};
const char* const kCommonConstants[7] = {"AssertionError", "NotImplementedError", "tuple", "all", "any", "list",
                                         "set"};
const char* const kSpecialMethods[4] = {"__enter__", "__exit__", "__aenter__", "__aexit__"};
const char* const kConversions[4] = {"", "str", "repr", "ascii"};

// Takes the table's length from its type, so the bound follows the array when an entry is added.
// An index past the end gives text such as "<99>" instead of a read outside the table.
template <size_t N>
std::string table_text(const char* const (&table)[N], uint32_t i) {
    return i < N ? table[i] : fmt::format("<{}>", i);
}

std::string name_at(const std::vector<std::string>& names, uint32_t i) {
    return i < names.size() ? names[i] : fmt::format("<{}>", i);
}

// NaN and the infinities are answered first, since the ".0" step below would otherwise spoil them.
// A whole number gets ".0" so that it can't be mistaken for an integer constant: 2.0 prints as
// "2.0", while text with an exponent stays as it is.
std::string float_repr(double d) {
    if (d != d) return "nan";
    if (d == 1.0 / 0.0) return "inf";
    if (d == -1.0 / 0.0) return "-inf";
    std::string s = fmt::format("{}", d);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Bytes from 0x80 up are escaped only for bytes constants; in a string they pass through
// unchanged, which keeps UTF-8 text readable. So 0xE9 in a bytes constant prints as \xe9. The loop
// variable is unsigned so that these comparisons work where char is signed.
std::string quoted(const std::string& data, bool bytes) {
    std::string out = bytes ? "b'" : "'";
    for (unsigned char ch : data) {
        if (ch == '\'' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch < 0x20 || ch == 0x7F || (bytes && ch >= 0x80)) {
            out += fmt::format("\\x{:02x}", ch);
        } else {
            out += char(ch);
        }
    }
    out += '\'';
    return out;
}

// Calls const_repr for each item, which calls back here for nested containers, so the recursion
// goes as deep as the constant is nested.
std::string join(const std::vector<CompileConstant>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += const_repr(items[i]);
    }
    return out;
}

// Maps a specialized or instrumented opcode to its base first, so those variants get the same
// direction as the plain jump.
bool jumps_backward(Opcode op) {
    Opcode base = deopt_opcode(op);
    return base == Opcode::JUMP_BACKWARD || base == Opcode::JUMP_BACKWARD_NO_INTERRUPT;
}

// `target` must already be computed by the caller, because a label's text is the absolute offset
// and not the raw argument. Several kinds pack flags into the low bits, so the index has to be
// shifted out before the name lookup.
std::string argrepr_of(const CompiledCode& code, Opcode op, uint32_t arg, int64_t target) {
    switch (effective_arg_kind(op)) {
        case ArgKind::ConstIdx:
            return arg < code.consts.size() ? const_repr(code.consts[arg]) : fmt::format("<{}>", arg);
        case ArgKind::Name:
            return name_at(code.names, arg);
        case ArgKind::GlobalName:
            return name_at(code.names, arg >> 1) + ((arg & 1) ? " + NULL" : "");
        case ArgKind::LoadAttr:
            return name_at(code.names, arg >> 1) + ((arg & 1) ? " + NULL|self" : "");
        case ArgKind::LoadSuperAttr:
            // Two low bits are flags here, so the name index starts at bit 2; only bit 0 shows in
            // the text.
            return name_at(code.names, arg >> 2) + ((arg & 1) ? " + NULL|self" : "");
        case ArgKind::VarNum:
            return name_at(code.localsplusnames, arg);
        case ArgKind::VarNums:
            // Two slot numbers share one byte, the first in the high half: 0x12 names slot 1, then
            // slot 2.
            return name_at(code.localsplusnames, arg >> 4) + ", " + name_at(code.localsplusnames, arg & 15);
        case ArgKind::Label:
            return fmt::format("to {}", target);
        case ArgKind::BinaryOperator:
            return table_text(kBinaryOps, arg);
        case ArgKind::ComparisonOperator: {
            // The operator sits above bit 4, and bit 4 asks for a bool result: 88 >> 5 is 2 and 88
            // & 16 is set, giving "bool(==)".
            std::string op_text = table_text(kCompareOps, arg >> 5);
            return (arg & 16) ? "bool(" + op_text + ")" : op_text;
        }
        case ArgKind::IntrinsicFunction1:
            return table_text(kIntrinsic1, arg);
        case ArgKind::IntrinsicFunction2:
            return table_text(kIntrinsic2, arg);
        case ArgKind::CommonConstant:
            return table_text(kCommonConstants, arg);
        case ArgKind::SpecialMethod:
            return table_text(kSpecialMethods, arg);
        case ArgKind::ConvertValueOparg:
            return table_text(kConversions, arg);
        default:
            if (op == Opcode::END_ASYNC_FOR) return fmt::format("to {}", target);
            return {};
    }
}

}  // namespace

std::string const_repr(const CompileConstant& c) {
    using K = CompileConstant::Kind;
    switch (c.kind) {
        case K::None: return "None";
        case K::Ellipsis: return "Ellipsis";
        case K::Bool: return c.boolean ? "True" : "False";
        case K::Integer: return c.integer.to_string();
        case K::Float: return float_repr(c.real);
        case K::Complex: {
            std::string im = float_repr(c.imag);
            // Drops the ".0" that float_repr adds, so an imaginary part of 2.0 prints as "2j".
            if (im.size() > 2 && im.compare(im.size() - 2, 2, ".0") == 0) im.resize(im.size() - 2);
            // A real part of positive zero is left out, but negative zero is kept because dropping
            // it would lose its sign.
            if (c.real == 0.0 && !std::signbit(c.real)) return im + "j";
            std::string re = float_repr(c.real);
            if (re.size() > 2 && re.compare(re.size() - 2, 2, ".0") == 0) re.resize(re.size() - 2);
            return "(" + re + (std::signbit(c.imag) || c.imag != c.imag ? "" : "+") + im + "j)";
        }
        case K::Str: return quoted(c.data, false);
        case K::Bytes: return quoted(c.data, true);
        case K::Tuple:
            // A single element needs the trailing comma, as in "(1,)", or the text would read as a
            // plain parenthesized value.
            return c.elements.size() == 1 ? "(" + const_repr(c.elements[0]) + ",)" : "(" + join(c.elements) + ")";
        case K::Frozenset: return "frozenset({" + join(c.elements) + "})";
        case K::Slice: return "slice(" + join(c.elements) + ")";
        case K::Code: return c.code ? "<code " + c.code->name + ">" : "<code>";
    }
    return {};
}

std::vector<ListedInstruction> list_instructions(const CompiledCode& code) {
    std::vector<ListedInstruction> out;
    std::vector<uint8_t> located;
    // The decoder returns exactly one record and one located flag per code unit, so both can be
    // indexed by any i below n without a further check.
    std::vector<CodeLocation> locs =
        decode_location_table(code.linetable, code.firstlineno, uint32_t(code.code.size()), &located);
    uint32_t i = 0, n = uint32_t(code.code.size());
    while (i < n) {
        uint32_t start = i;
        uint32_t arg = 0;
        // Each prefix supplies eight more high bits, the earliest ending up highest: a prefix of 1
        // before an argument of 4 gives (1 << 8) | 4 = 260.
        while (i < n && unit_opcode(code.code[i]) == uint8_t(Opcode::EXTENDED_ARG)) {
            arg = (arg << 8) | unit_arg(code.code[i]);
            ++i;
        }
        // With no instruction left to attach to, the walk returns to the first prefix and lists it
        // alone with its own argument. The next pass does the same for the prefix after it.
        if (i == n) {  // trailing prefixes: list them as they are
            i = start;
            arg = 0;
        }
        uint16_t u = code.code[i];
        ListedInstruction li;
        li.offset = start;
        li.opcode = Opcode(unit_opcode(u));
        li.arg = (arg << 8) | unit_arg(u);
        // The line is taken from the instruction's own unit, while the offset above is that of its
        // first prefix.
        li.line = located[i] ? locs[i].line : -1;
        // Jump arguments count from the unit after the inline caches, so `end` serves both as the
        // base for targets and as the start of the next instruction. The targets are computed in
        // 64 bits, so a backward jump past the start goes negative instead of wrapping.
        uint32_t end = i + 1 + cache_entries(li.opcode);
        if (has_jump(li.opcode) || li.opcode == Opcode::END_ASYNC_FOR) {
            if (li.opcode == Opcode::END_ASYNC_FOR || deopt_opcode(li.opcode) == Opcode::END_ASYNC_FOR)
                li.target = int64_t(end) - li.arg - 5;
            else if (jumps_backward(li.opcode))
                li.target = int64_t(end) - li.arg;
            else
                li.target = int64_t(end) + li.arg;
        }
        li.argrepr = argrepr_of(code, li.opcode, li.arg, li.target);
        out.push_back(std::move(li));
        i = end;
    }
    return out;
}

std::vector<std::string> format_listing(const CompiledCode& code, ListingOptions options) {
    std::vector<std::string> lines;
    for (const ListedInstruction& li : list_instructions(code)) {
        std::string s;
        if (options.offsets) s += fmt::format("{} ", li.offset);
        if (options.lines) s += li.line < 0 ? std::string("L- ") : fmt::format("L{} ", li.line);
        // An opcode number without a name still gets a line, with the number in angle brackets in
        // place of the name.
        const char* name = opcode_name(li.opcode);
        s += name ? name : fmt::format("<{}>", uint8_t(li.opcode));
        if (has_arg(li.opcode)) s += fmt::format(" {}", li.arg);
        if (!li.argrepr.empty()) s += " (" + li.argrepr + ")";
        lines.push_back(std::move(s));
    }
    return lines;
}

}  // namespace dz
