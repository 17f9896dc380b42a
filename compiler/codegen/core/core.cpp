// The code generator's state and its emission machinery: errors, name sets,
// compile units, locations, instructions, blocks and labels, frame blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/flowgraph/instr_sequence.h"
#include "compiler/parser/source.h"
#include "runtime/support/fault.h"

namespace dz::codegen {

// ---- Errors ------------------------------------------------------------------

std::string compile_error_message(const CompileError& e) {
    using K = CompileErrorKind;
    switch (e.kind) {
        case K::Assign: return "cannot assign to " + e.text;
        case K::Delete: return "cannot delete " + e.text;
        case K::SyntaxError: return e.text;
        case K::MultipleStarArgs: return "multiple starred expressions in assignment";
        case K::MultipleStarredExpressionsInSequencePattern: return "multiple starred expressions in sequence pattern";
        case K::MultipleStarredNamesInSequencePattern: return "multiple starred names in sequence pattern";
        case K::InvalidStarExpr: return "can't use starred expression here";
        case K::InvalidBreak: return "'break' outside loop";
        case K::InvalidContinue: return "'continue' not properly in loop";
        case K::InvalidReturn: return "'return' outside function";
        case K::InvalidYield: return "'yield' outside function";
        case K::InvalidYieldFrom: return "'yield from' outside function";
        case K::InvalidAwait: return "'await' outside async function";
        case K::InvalidAsyncFor: return "'async for' outside async function";
        case K::InvalidAsyncWith: return "'async with' outside async function";
        case K::InvalidAsyncComprehension: return "asynchronous comprehension outside of an asynchronous function";
        case K::AsyncYieldFrom: return "'yield from' inside async function";
        case K::AsyncReturnValue: return "'return' with value in async generator";
        case K::InvalidFuturePlacement: return "from __future__ imports must occur at the beginning of the file";
        case K::InvalidFutureFeature: return "future feature " + e.text + " is not defined";
        case K::InvalidFutureBraces: return "not a chance";
        case K::RecursionError: return "maximum recursion depth exceeded during compilation";
        case K::TooManyStarUnpack: return "too many expressions in star-unpacking assignment";
        case K::TooManyExpressionsInStarUnpackingSequencePattern:
            return "too many expressions in star-unpacking sequence pattern";
        case K::EmptyWithItems: return "empty items on With";
        case K::EmptyWithBody: return "empty body on With";
        case K::ForbiddenName: return "forbidden attribute name";
        case K::DuplicateStore: return "multiple assignments to name '" + e.text + "' in pattern";
        case K::UnreachableWildcardPattern: return "wildcard makes remaining patterns unreachable";
        case K::UnreachableNameCapturePattern: return "name capture '" + e.text + "' makes remaining patterns unreachable";
        case K::RepeatedAttributePattern: return "attribute name repeated in class pattern: " + e.text;
        case K::ConflictingNameBindPattern: return "alternative patterns bind different names";
        case K::BreakContinueReturnInExceptStar:
            return "'break', 'continue' and 'return' cannot appear in an except* block";
    }
    // Reached only when the kind matches no case above; the raw text is then the message.
    return e.text;
}

// ---- Name sets ---------------------------------------------------------------

uint32_t NameSet::insert(const ast::Name& name) {
    // try_emplace leaves an existing entry alone, so a repeated name gets its first index back:
    // inserting a, b, a returns 0, 1, 0.
    auto [it, added] = index_.try_emplace(std::string(name.view()), uint32_t(names_.size()));
    if (added) names_.push_back(name);
    return it->second;
}

std::optional<uint32_t> NameSet::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

// Renames one slot without moving the others, so indices already handed out stay valid. The index
// must be below the current size. Erasing the old spelling before writing the new one matters when
// both are equal: the other order would drop the name from the lookup.
void NameSet::replace(uint32_t index, const ast::Name& name) {
    index_.erase(std::string(names_[index].view()));
    names_[index] = name;
    index_[std::string(name.view())] = index;
}

// ---- Units and the compiler ---------------------------------------------------------

CompileUnit::CompileUnit() : seq(std::make_unique<InstructionSequence>()) { blocks.emplace_back(); }
// The destructor and moves are defined here, where InstructionSequence is a complete type, as the
// unique_ptr member needs that to delete it.
CompileUnit::~CompileUnit() = default;
CompileUnit::CompileUnit(CompileUnit&&) noexcept = default;
CompileUnit& CompileUnit::operator=(CompileUnit&&) noexcept = default;

Compiler::Compiler(parser::SharedSource* src, CodegenOptions opts, WarningSink sink)
    : options(opts), source(src), future_flags(opts.flags & kCoFutureMask), warning_sink(sink) {
    auto [t, index] = parser::shared_source_line_index(src);
    text = t;
    line_index = index;
    symtables.source = text;
    // The module unit is the bottom of the unit stack; current_unit takes the last entry, so
    // emission goes to the module until another unit is pushed.
    CompileUnit& top = units.emplace_back();
    top.name = ast::Name("<module>");
    top.qualname = top.name;
    top.first_line = 1;
    top.kind = ScopeKind::Module;
}

Compiler::~Compiler() = default;

CompileUnit& current_unit(Compiler& c) {
    if (c.units.empty()) fatal_fault("no code on stack");
    return c.units.back();
}

SymbolTable& current_table(Compiler& c) {
    if (c.symtables.tables.empty()) fatal_fault("no current symbol table");
    return *c.symtables.tables.back();
}

// ---- Locations ------------------------------------------------------------------

namespace {

struct LineCol {
    uint32_t line, column;
};

LineCol line_col(const Compiler& c, uint32_t offset) {
    const std::vector<uint32_t>& starts = c.line_index->line_starts;
    uint32_t line = parser::line_number_for_offset(starts.data(), starts.size(), offset);
    return {line, offset - starts[line - 1] + 1};
}

SourceLocation location_of(const Compiler& c, ast::TextRange r) {
    LineCol s = line_col(c, r.start);
    LineCol e = line_col(c, r.end);
    return SourceLocation::range(int32_t(s.line), int32_t(s.column), int32_t(e.line), int32_t(e.column));
}

}  // namespace

uint32_t current_line(Compiler& c) { return line_col(c, c.current_range.start).line; }

uint32_t line_of(const Compiler& c, uint32_t offset) { return line_col(c, offset).line; }

// Gives an empty range at the first offset of the line, so the start and end of a location made
// from it coincide.
ast::TextRange line_start_range(Compiler& c, uint32_t line) {
    uint32_t at = parser::line_start_offset(*c.line_index, line, uint32_t(c.text.size()));
    return ast::TextRange{at, at};
}

// Offsets are resolved to lines and columns right away, so the error can be reported without the
// compiler's line index. A compiler without a source gives an empty path.
CompileError compile_error_at(Compiler& c, CompileErrorKind kind, ast::TextRange range, std::string text) {
    CompileError e;
    e.kind = kind;
    e.text = std::move(text);
    e.source_path = c.source ? c.source->name : std::string();
    LineCol s = line_col(c, range.start);
    LineCol en = line_col(c, range.end);
    e.line = s.line;
    e.column = s.column;
    e.end_line = en.line;
    e.end_column = en.column;
    return e;
}

CompileError compile_error(Compiler& c, CompileErrorKind kind, std::string text) {
    return compile_error_at(c, kind, c.current_range, std::move(text));
}

CompileError syntax_error(Compiler& c, std::string message) {
    return compile_error(c, CompileErrorKind::SyntaxError, std::move(message));
}

CompileError compile_error_from_symbol_table(const SymbolTableError& e, std::string_view source_path) {
    CompileError out;
    // The symbol-table pass reports its depth limit as ordinary message text, so the text is what
    // tells it apart. The recursion kind needs no text, because compile_error_message has a fixed
    // sentence for it.
    if (e.message == kCompileRecursionMessage) {
        out.kind = CompileErrorKind::RecursionError;
    } else {
        out.kind = CompileErrorKind::SyntaxError;
        out.text = e.message;
    }
    out.source_path = std::string(source_path);
    out.line = e.location.line;
    out.column = e.location.column;
    out.end_line = e.location.end_line;
    out.end_column = e.location.end_column;
    return out;
}

CompileStatus emit_compile_warning(Compiler& c, ast::TextRange range, std::string_view message) {
    // finally_end_depth counts the open FinallyEnd frame blocks, raised in push_fblock and lowered
    // in pop_fblock; warnings stay silent while it is above zero.
    if (!c.warning_sink.warn || c.finally_end_depth != 0) return {};
    LineCol s = line_col(c, range.start);
    // The sink may turn a warning into an error, which is then returned as a failed status for the
    // caller to pass on.
    if (auto err = c.warning_sink.warn(c.warning_sink.context, std::string(message), s.line, s.column))
        return std::move(*err);
    return {};
}

CompileStatus DepthGuard::check() const {
    // The tree passed the symbol-table pass, which allows `recursion_limit`
    // levels; the generators open a few guards per level (a condition, its
    // expression, a target), so they allow four times as many.
    if (uint64_t(c_.depth) > uint64_t(c_.options.recursion_limit) * 4)
        return compile_error(c_, CompileErrorKind::RecursionError);
    return {};
}

// ---- Emission ----------------------------------------------------------------------

namespace {

bool never_falls_through(AnyInstruction op) { return is_scope_exit(op) || is_unconditional_jump(op); }

// Single entry point for appending an instruction: it keeps the flat sequence and the per-block
// count and last opcode in step. The block records decide when a new block must begin, so
// appending to the sequence directly would leave them stale.
void push_instruction(Compiler& c, AnyInstruction op, uint32_t arg, BlockId target, const SourceLocation& loc) {
    CompileUnit& u = current_unit(c);
    if (u.current_block >= u.blocks.size()) fatal_fault("block index out of range");
    CodegenBlock* cur = &u.blocks[u.current_block];
    // Nothing may follow an instruction that ends control flow within a block, so code after a
    // return or an unconditional jump opens a new block, linked as the next one. Its label is
    // numbered but not bound to a position here.
    if (cur->instr_count > 0 && never_falls_through(cur->last)) {
        BlockId nb = BlockId(u.blocks.size());
        u.blocks.emplace_back();
        u.blocks[nb].label = int32_t(u.next_label++);
        u.blocks[u.current_block].next = nb;
        u.current_block = nb;
        // Growing the block vector may have moved its storage, so the old pointer cannot be used
        // any more.
        cur = &u.blocks[nb];
    }
    // A jump carries its target's label number instead of a position, which lets it name a block
    // that has not been placed yet. Any arg passed along with a target is replaced.
    if (target != kNoBlock) arg = block_label(c, target);
    u.seq->addop(op, arg, loc);
    cur = &u.blocks[u.current_block];
    ++cur->instr_count;
    cur->last = op;
}

}  // namespace

void emit(Compiler& c, Opcode op) { push_instruction(c, op, 0, kNoBlock, location_of(c, c.current_range)); }

// The location comes from current_range, so callers must set that range before emitting.
void emit_arg(Compiler& c, AnyInstruction op, uint32_t arg, BlockId target) {
    push_instruction(c, op, arg, target, location_of(c, c.current_range));
}

void emit_jump(Compiler& c, AnyInstruction op, BlockId target) { emit_arg(c, op, 0, target); }

void emit_pseudo(Compiler& c, PseudoOp op) { emit_arg(c, AnyInstruction(op), 0, kNoBlock); }

namespace {

// Appends an exact text of the constant: equal texts mean equal keys.
// False for a constant that holds a NaN or a frozenset.
bool const_index_text(const CompileConstant& k, std::string& out) {
    using K = CompileConstant::Kind;
    // The leading letter is the kind, 'A' for Tuple up to 'L' for Ellipsis, which keeps values of
    // different kinds apart: integer 1 gives "B1;" and true gives "E1".
    out.push_back(char('A' + int(k.kind)));
    switch (k.kind) {
        case K::None:
        case K::Ellipsis: return true;
        case K::Bool: out.push_back(k.boolean ? '1' : '0'); return true;
        // The ';' ends the digits. Without it, the tag of the next tuple element, such as 'B',
        // could be taken for another hex digit.
        case K::Integer: out += k.integer.to_string(16); out.push_back(';'); return true;
        case K::Float:
        case K::Complex: {
            // On false, out may already hold a partial text, so the caller must discard it.
            if (std::isnan(k.real) || (k.kind == K::Complex && std::isnan(k.imag))) return false;
            uint64_t bits[2];
            std::memcpy(&bits[0], &k.real, 8);
            std::memcpy(&bits[1], &k.imag, 8);
            // Raw bits keep 0.0 and -0.0 apart, as constant_eq does. A float appends only the
            // first 8 bytes, leaving out the unused imaginary part.
            out.append(reinterpret_cast<const char*>(bits), k.kind == K::Float ? 8 : 16);
            return true;
        }
        case K::Str:
        case K::Bytes:
            // The length prefix lets the data hold any byte, even one that looks like a tag or
            // separator: the string ab becomes "F2:ab".
            out += std::to_string(k.data.size());
            out.push_back(':');
            out += k.data;
            return true;
        case K::Code: {
            // Code constants are keyed by the address of their record, the same identity
            // constant_eq uses.
            uintptr_t p = reinterpret_cast<uintptr_t>(k.code.get());
            out.append(reinterpret_cast<const char*>(&p), sizeof p);
            return true;
        }
        case K::Tuple:
        case K::Slice: {
            // The element count comes first, so nested tuples cannot run together: (1, None)
            // becomes "A2(B1;K".
            out += std::to_string(k.elements.size());
            out.push_back('(');
            bool ok = true;
            maybe_grow_stack(64 * 1024, 1024 * 1024, [&] {
                // One element without an exact text rejects the whole tuple or slice, so the walk
                // stops there.
                for (const CompileConstant& e : k.elements)
                    if (!(ok = const_index_text(e, out))) return;
            });
            return ok;
        }
        case K::Frozenset: return false;
    }
    return false;
}

}  // namespace

// Returns the constant's index in the current unit's table. A constant with an exact text is
// looked up by that text, and an equal one reuses the earlier index; one holding a NaN or a
// frozenset goes through the table's own add.
uint32_t add_const(Compiler& c, CompileConstant value) {
    CompileUnit& u = current_unit(c);
    std::string text;
    uint32_t index;
    if (const_index_text(value, text)) {
        // The table size is read before the push, so it is the slot the new key will take. The key
        // must be appended exactly when the text was new, or later indices would point at the
        // wrong constants.
        auto [it, added] = u.const_index.try_emplace(std::move(text), uint32_t(u.constants.size()));
        if (added) u.constants.keys().push_back(constant_key(std::move(value)));
        index = it->second;
    } else {
        index = u.constants.add(std::move(value));
    }
    if (index > uint32_t(INT32_MAX)) fatal_fault("constant table index overflow");
    return index;
}

void emit_load_const(Compiler& c, CompileConstant value) {
    emit_arg(c, Opcode::LOAD_CONST, add_const(c, std::move(value)));
}

void emit_return_value(Compiler& c) { emit(c, Opcode::RETURN_VALUE); }

void emit_return_const(Compiler& c, CompileConstant value) {
    emit_load_const(c, std::move(value));
    // set_no_location changes only the last instruction, so it has to follow each of the two
    // emissions.
    set_no_location(c);
    emit(c, Opcode::RETURN_VALUE);
    set_no_location(c);
}

// The name index sits above the lowest bit of the argument, which stays clear here: index 5 is
// emitted as 10.
void emit_load_global(Compiler& c, uint32_t index) { emit_arg(c, Opcode::LOAD_GLOBAL, index << 1); }

void set_last_line(Compiler& c, int32_t line) {
    InstructionSequence& seq = *current_unit(c).seq;
    if (seq.size() == 0) fatal_fault("no instruction to locate");
    Instr& in = seq[seq.size() - 1];
    in.loc = SourceLocation::with_override(in.loc, line);
}

void set_no_location(Compiler& c) { set_last_line(c, kLocNone); }

void emit_resume(Compiler& c) {
    CompileUnit& u = current_unit(c);
    int32_t line = int32_t(u.first_line);
    SourceLocation loc = SourceLocation::range(line, 1, line, 1);
    if (u.kind == ScopeKind::Module) loc = SourceLocation::with_override(loc, 0);
    push_instruction(c, Opcode::RESUME, 0, kNoBlock, loc);
}

// Puts a SETUP_CLEANUP for the handler in front of everything already emitted in the unit. Jumps
// hold label numbers, so the copied instructions need no change; only the label positions have to
// be bound again.
void insert_setup_cleanup(Compiler& c, BlockId handler) {
    CompileUnit& u = current_unit(c);
    uint32_t label = block_label(c, handler);
    // Rebuild the sequence with the new first instruction; every bound label
    // moves up by one instruction.
    InstructionSequence& old = *u.seq;
    // One slot more than there are instructions, because a label may be bound after the last one.
    std::vector<std::vector<int32_t>> bound(size_t(old.size()) + 1);
    for (uint32_t l = 1; l < u.next_label; ++l) {
        int32_t at = old.label_target(int32_t(l));
        if (at != kUnboundLabel) bound[size_t(at)].push_back(int32_t(l));
    }
    auto fresh = std::make_unique<InstructionSequence>();
    fresh->addop(AnyInstruction(PseudoOp::SETUP_CLEANUP), label,
                 SourceLocation::with_override(SourceLocation{}, kLocNone));
    // Each label is bound just before the instruction it marked, so position 0 becomes 1 and a
    // jump to the old start lands behind the SETUP_CLEANUP. The last round only binds end labels.
    for (int32_t i = 0; i <= old.size(); ++i) {
        for (int32_t l : bound[size_t(i)]) fresh->use_label(l);
        if (i < old.size()) fresh->instrs().push_back(old[i]);
    }
    // The annotations must be taken before the next assignment, which destroys the sequence that
    // `old` refers to.
    fresh->annotations = std::move(old.annotations);
    u.seq = std::move(fresh);
    ++u.blocks[0].instr_count;
    // The new instruction comes first in block 0, so it is also the last one only if the block was
    // empty before.
    if (u.blocks[0].instr_count == 1) u.blocks[0].last = AnyInstruction(PseudoOp::SETUP_CLEANUP);
}

// ---- Blocks and labels ---------------------------------------------------------------

BlockId new_block(Compiler& c) {
    CompileUnit& u = current_unit(c);
    BlockId b = BlockId(u.blocks.size());
    u.blocks.emplace_back();
    u.blocks[b].label = int32_t(u.next_label++);
    return b;
}

uint32_t block_label(Compiler& c, BlockId block) {
    CompileUnit& u = current_unit(c);
    if (block >= u.blocks.size()) fatal_fault("block index out of range");
    CodegenBlock& b = u.blocks[block];
    // A block created without a label, such as block 0, gets its number on first request and keeps
    // it afterwards.
    if (b.label < 0) b.label = int32_t(u.next_label++);
    return uint32_t(b.label);
}

// Takes a number from the counter that block labels use, so the two cannot collide within a unit.
// It marks no position until use_reserved_label binds it to the current end of the sequence.
uint32_t reserve_label(Compiler& c) { return current_unit(c).next_label++; }

void use_reserved_label(Compiler& c, uint32_t label) { current_unit(c).seq->use_label(int32_t(label)); }

// Binds the block's label at the current end of the sequence and continues emission there. Blocks
// form a chain through `next`, so a block can be entered this way only while neither it nor the
// current block has a successor.
void switch_to_block(Compiler& c, BlockId block) {
    CompileUnit& u = current_unit(c);
    if (block >= u.blocks.size()) fatal_fault("block index out of range");
    u.seq->use_label(int32_t(block_label(c, block)));
    CodegenBlock& cur = u.blocks[u.current_block];
    CodegenBlock& target = u.blocks[block];
    // Two empty, unlinked blocks would start at the same position, so the current one stays in use
    // and the target is left out of the chain.
    if (block != u.current_block && cur.instr_count == 0 && target.instr_count == 0 && cur.next == kNoBlock &&
        target.next == kNoBlock)
        return;  // the empty current block now also carries the target's label
    if (block == u.current_block || target.next != kNoBlock || cur.next != kNoBlock)
        fatal_fault(fmt::format("switching {} -> {} from block that's already got a next", u.current_block, block)
                        .c_str());
    cur.next = block;
    u.current_block = block;
}

void emit_jump_to_label(Compiler& c, BlockId block) { emit_jump(c, AnyInstruction(PseudoOp::JUMP), block); }

// ---- Frame blocks --------------------------------------------------------------------

CompileStatus push_fblock(Compiler& c, FBlockKind kind, BlockId block, BlockId exit,
                          const ast::ThinNodeList<ast::Stmt>* finally_body, std::optional<ast::Name> handler_name) {
    CompileUnit& u = current_unit(c);
    // The limit is tested before anything changes, so a refused push leaves the stack and
    // finally_end_depth as they were and needs no matching pop.
    if (u.fblocks.size() >= kMaxFBlocks) return syntax_error(c, "too many statically nested blocks");
    FBlock f;
    f.kind = kind;
    f.block = block;
    f.exit = exit;
    f.range = c.current_range;
    // Only the pointer is stored, so the statement list must outlive the frame block.
    f.finally_body = finally_body;
    f.handler_name = std::move(handler_name);
    u.fblocks.push_back(std::move(f));
    if (kind == FBlockKind::FinallyEnd) ++c.finally_end_depth;
    return {};
}

FBlock pop_fblock(Compiler& c, FBlockKind kind) {
    CompileUnit& u = current_unit(c);
    if (u.fblocks.empty()) fatal_fault("fblock stack underflow");
    FBlock f = std::move(u.fblocks.back());
    u.fblocks.pop_back();
    // The count follows the kind passed in, not the one stored in the popped entry, so callers
    // must name the same kind they pushed or warnings would stay off or return too early.
    if (kind == FBlockKind::FinallyEnd) --c.finally_end_depth;
    return f;
}

}  // namespace dz::codegen
