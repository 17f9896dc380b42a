// Test helper: compiles a source snippet through the parser, the symbol
// tables, the code generator and assembly (no Python objects), and records
// the instruction sequence of every unit as the code generator left it,
// before the flow-graph passes, as a readable listing.
//
// Listing format, one instruction per line:
//   OPNAME                  no argument
//   OPNAME arg              a plain argument
//   LOAD_CONST 'text'       constants shown by value (None, True, 1, 'x', (1, 2), <code f>)
//   LOAD_NAME x             names, locals and cell/free variables shown by name;
//                           LOAD_GLOBAL adds " +NULL" when bit 0 is set
//   JUMP @7                 jumps and SETUP_ instructions: the index of the
//                           target instruction in the unit's sequence
// A trailing " ~" marks an instruction with no location. Indexes count
// from 0 and include the RESUME at index 0.
#pragma once
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/flowgraph/instr_sequence.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/source.h"

namespace dz::codegen::testing {

inline std::string const_repr(const CompileConstant& k) {
    using K = CompileConstant::Kind;
    switch (k.kind) {
        case K::None: return "None";
        case K::Ellipsis: return "Ellipsis";
        case K::Bool: return k.boolean ? "True" : "False";
        case K::Integer: return k.integer.to_string();
        case K::Float: {
            std::string t = fmt::format("{}", k.real);
            if (t.find_first_of(".en") == std::string::npos) t += ".0";
            return t;
        }
        case K::Complex: return fmt::format("({}+{}j)", k.real, k.imag);
        case K::Str:
        case K::Bytes: {
            std::string out = k.kind == K::Bytes ? "b'" : "'";
            for (char ch : k.data) {
                if (ch == '\n') out += "\\n";
                else if (ch == '\'') out += "\\'";
                else if (ch == '\\') out += "\\\\";
                else out += ch;
            }
            return out + "'";
        }
        case K::Tuple:
        case K::Frozenset:
        case K::Slice: {
            std::string out = k.kind == K::Tuple ? "(" : k.kind == K::Slice ? "slice(" : "frozenset({";
            for (size_t i = 0; i < k.elements.size(); ++i) {
                if (i) out += ", ";
                out += const_repr(k.elements[i]);
            }
            if (k.kind == K::Tuple && k.elements.size() == 1) out += ",";
            return out + (k.kind == K::Frozenset ? "})" : ")");
        }
        case K::Code: return "<code " + (k.code ? k.code->name : std::string("?")) + ">";
    }
    return "?";
}

inline std::string sequence_listing(const InstructionSequence& seq, const CompileUnit& u) {
    std::string out;
    auto deref_name = [&](uint32_t i) -> std::string {
        if (i < u.cellvars.size()) return std::string(u.cellvars[i].view());
        i -= u.cellvars.size();
        if (i < u.freevars.size()) return std::string(u.freevars[i].view());
        return fmt::format("?{}", i);
    };
    auto name_at = [&](const NameSet& s, uint32_t i) -> std::string {
        return i < s.size() ? std::string(s[i].view()) : fmt::format("?{}", i);
    };
    for (const Instr& in : seq.instrs()) {
        std::string line = any_instruction_name(in.op);
        uint32_t a = in.arg;
        if (has_target(in.op)) {
            line += fmt::format(" @{}", seq.label_target(int32_t(a)));
        } else if (in.op.is_real()) {
            Opcode op = in.op.real();
            switch (op) {
                case Opcode::LOAD_CONST:
                    line += " " + (a < u.constants.size() ? const_repr(u.constants.keys()[a]) : fmt::format("?{}", a));
                    break;
                case Opcode::LOAD_GLOBAL:
                    line += " " + name_at(u.names, a >> 1) + ((a & 1) ? " +NULL" : "");
                    break;
                case Opcode::LOAD_ATTR:
                    line += " " + name_at(u.names, a >> 1) + ((a & 1) ? " method" : "");
                    break;
                case Opcode::LOAD_NAME:
                case Opcode::STORE_NAME:
                case Opcode::DELETE_NAME:
                case Opcode::STORE_GLOBAL:
                case Opcode::DELETE_GLOBAL:
                case Opcode::IMPORT_NAME:
                case Opcode::IMPORT_FROM:
                case Opcode::STORE_ATTR:
                case Opcode::DELETE_ATTR:
                case Opcode::LOAD_FROM_DICT_OR_GLOBALS: line += " " + name_at(u.names, a); break;
                case Opcode::LOAD_FAST:
                case Opcode::STORE_FAST:
                case Opcode::DELETE_FAST: line += " " + name_at(u.varnames, a); break;
                case Opcode::LOAD_DEREF:
                case Opcode::STORE_DEREF:
                case Opcode::DELETE_DEREF:
                case Opcode::LOAD_FROM_DICT_OR_DEREF: line += " " + deref_name(a); break;
                default:
                    if (has_arg(op)) line += fmt::format(" {}", a);
                    break;
            }
        } else if (in.op.is(PseudoOp::LOAD_CLOSURE)) {
            line += " " + deref_name(a);
        } else if (has_arg(in.op)) {
            line += fmt::format(" {}", a);
        }
        if (in.loc.is_none()) line += " ~";
        out += line + "\n";
    }
    return out;
}

struct UnitListing {
    std::string name;
    std::string qualname;
    std::string text;         // the listing of the unit's sequence
    std::string annotations;  // the listing of the module's annotation code, if any
    std::vector<int32_t> lines;  // effective line of each instruction (-1: none)
    uint32_t flags = 0;
    uint32_t argcount = 0, posonlyargcount = 0, kwonlyargcount = 0;
    std::vector<std::string> varnames, cellvars, freevars, names;
    std::vector<std::string> consts;  // the constant table, by value
};

struct SnippetResult {
    CodeRef code;                       // the top-level code, when compiled
    std::optional<CompileError> error;  // otherwise the error
    std::vector<UnitListing> units;     // in the order the units were finished
    std::vector<std::string> warnings;  // "line:column message"

    const UnitListing* unit(std::string_view qualname) const {
        for (const UnitListing& u : units)
            if (u.qualname == qualname) return &u;
        return nullptr;
    }
    std::string listing(std::string_view qualname) const {
        const UnitListing* u = unit(qualname);
        return u ? u->text : "<no unit " + std::string(qualname) + ">";
    }
    std::string message() const { return error ? compile_error_message(*error) : std::string(); }
};

inline std::vector<std::string> name_list(const NameSet& s) {
    std::vector<std::string> out;
    for (const ast::Name& n : s.names()) out.emplace_back(n.view());
    return out;
}

inline void record_unit(void* context, const CompileUnit& u) {
    auto* r = static_cast<SnippetResult*>(context);
    UnitListing l;
    l.name = std::string(u.name.view());
    l.qualname = u.qualname ? std::string(u.qualname->view()) : l.name;
    l.text = sequence_listing(*u.seq, u);
    if (u.annotations_code) l.annotations = sequence_listing(*u.annotations_code, u);
    for (const Instr& in : u.seq->instrs()) l.lines.push_back(in.loc.effective_line());
    l.flags = u.flags;
    l.argcount = u.argcount;
    l.posonlyargcount = u.posonlyargcount;
    l.kwonlyargcount = u.kwonlyargcount;
    l.varnames = name_list(u.varnames);
    l.cellvars = name_list(u.cellvars);
    l.freevars = name_list(u.freevars);
    l.names = name_list(u.names);
    for (const CompileConstant& k : u.constants.keys()) l.consts.push_back(const_repr(k));
    r->units.push_back(std::move(l));
}

struct SnippetOptions {
    CodegenMode mode = CodegenMode::Exec;
    uint8_t optimize = 0;
    uint32_t flags = 0;
    bool top_level_await = false;
    uint32_t recursion_limit = 1000;
    // Edits the parsed tree before it is compiled (trees the parser never
    // builds, as a program-built tree may be).
    std::function<void(ast::Mod&)> edit_tree;
};

// Compiles `source`; a parse error fails the calling test.
inline SnippetResult compile_snippet(std::string_view source, SnippetOptions opts = {}) {
    SnippetResult result;
    parser::SharedSource* record = parser::shared_source_new("<test>", std::string(source));
    parser::ParseOptions popts{opts.mode == CodegenMode::Eval ? parser::Mode::Expression : parser::Mode::Module, 3, 14};
    parser::ParseResult parsed = parser::parse_source(record->text, popts);
    if (!parsed.ok()) {
        ADD_FAILURE() << "parse error: " << parsed.error->message() << "\n" << source.substr(0, 200);
        parser::shared_source_release(record);
        return result;
    }
    CodegenOptions options;
    options.flags = opts.flags;
    options.optimize = opts.optimize;
    options.top_level_await = opts.top_level_await;
    options.recursion_limit = opts.recursion_limit;
    options.unit_observer = &record_unit;
    options.observer_context = &result;
    WarningSink sink;
    sink.context = &result.warnings;
    sink.warn = [](void* ctx, std::string message, uint32_t line, uint32_t column) -> std::optional<CompileError> {
        static_cast<std::vector<std::string>*>(ctx)->push_back(fmt::format("{}:{} {}", line, column, message));
        return std::nullopt;
    };
    if (opts.edit_tree) opts.edit_tree(parsed.parsed.syntax);
    ProgramResult r = compile_program(parsed.parsed.syntax, record, opts.mode, options, sink);
    result.code = std::move(r.code);
    result.error = std::move(r.error);
    parser::shared_source_release(record);
    return result;
}

// Listing lines joined, each ended by a line end.
inline std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls) out += std::string(l) + "\n";
    return out;
}

// The listing of the top-level unit of a snippet that must compile.
inline std::string module_listing(std::string_view source, SnippetOptions opts = {}) {
    SnippetResult r = compile_snippet(source, opts);
    if (r.error) return "error: " + r.message();
    return r.listing("<module>");
}

}  // namespace dz::codegen::testing
