#include "compiler/codegen/assemble/assemble.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "compiler/codegen/bytecode/exception_table.h"
#include "compiler/codegen/bytecode/location_table.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

uint32_t prefix_count(uint32_t arg) {
    if (arg < (1u << 8)) return 0;
    if (arg < (1u << 16)) return 1;
    if (arg < (1u << 24)) return 2;
    return 3;
}

uint32_t instr_size(const Instr& in) { return 1 + cache_entries(in.op.real()) + prefix_count(in.arg); }

bool is_cell_or_free_op(AnyInstruction op) {
    return op == Opcode::LOAD_DEREF || op == Opcode::STORE_DEREF || op == Opcode::DELETE_DEREF ||
           op == Opcode::LOAD_FROM_DICT_OR_DEREF || op == Opcode::MAKE_CELL || op == PseudoOp::LOAD_CLOSURE;
}

// The locals-plus layout: the slot of every cell and free variable.
struct Layout {
    uint32_t nlocals = 0;
    std::vector<uint32_t> slot_of;      // index into cells ++ frees -> slot
    std::vector<int32_t> cell_as_local;  // cell index -> local index, -1 when none
    uint32_t nlocalsplus = 0;
};

Layout build_layout(const UnitMetadata& m) {
    Layout lay;
    lay.nlocals = uint32_t(m.varnames.size());
    std::unordered_map<std::string_view, uint32_t> local_index;
    for (uint32_t i = 0; i < m.varnames.size(); ++i) local_index.emplace(m.varnames[i], i);
    uint32_t ncells = uint32_t(m.cellvars.size()), nfree = uint32_t(m.freevars.size());
    lay.slot_of.resize(ncells + nfree);
    lay.cell_as_local.assign(ncells, -1);
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ncells; ++i) {
        auto it = local_index.find(m.cellvars[i]);
        if (it != local_index.end()) {
            lay.slot_of[i] = it->second;
            lay.cell_as_local[i] = int32_t(it->second);
            ++dropped;
        } else {
            lay.slot_of[i] = lay.nlocals + i - dropped;
        }
    }
    for (uint32_t f = 0; f < nfree; ++f) lay.slot_of[ncells + f] = lay.nlocals + ncells + f - dropped;
    lay.nlocalsplus = lay.nlocals + ncells + nfree - dropped;
    return lay;
}

// Slot names and kinds.
void build_localsplus_kinds(const UnitMetadata& m, const Layout& lay, CompiledCode& out) {
    out.localsplusnames.assign(lay.nlocalsplus, std::string());
    out.localspluskinds.assign(lay.nlocalsplus, 0);
    std::unordered_map<std::string_view, bool> hidden, cells;
    for (const std::string& h : m.hidden) hidden.emplace(h, true);
    for (const std::string& c : m.cellvars) cells.emplace(c, true);
    uint32_t posonly = m.posonlyargcount;
    uint32_t poskw = m.argcount >= posonly ? m.argcount - posonly : 0;
    uint32_t kwonly = m.kwonlyargcount;
    uint32_t i = 0;
    auto group = [&](uint32_t count, uint8_t kind) {
        for (uint32_t k = 0; k < count; ++k, ++i) {
            if (i >= m.varnames.size()) fatal_fault("varname index is in range");
            out.localspluskinds[i] = kind;
        }
    };
    group(posonly, kLocalPosArg);
    group(poskw, kLocalPosArg | kLocalKwArg);
    group(kwonly, kLocalKwArg);
    if (m.flags & kCoVarargs) group(1, kLocalVarArg | kLocalPosArg);
    if (m.flags & kCoVarkeywords) group(1, kLocalVarArg | kLocalKwArg);
    for (uint32_t v = 0; v < m.varnames.size(); ++v) {
        const std::string& name = m.varnames[v];
        uint8_t kind = out.localspluskinds[v] | kLocalPlain;
        if (hidden.count(name)) kind |= kLocalHidden;
        if (cells.count(name)) kind |= kLocalCell;
        out.localspluskinds[v] = kind;
        out.localsplusnames[v] = name;
    }
    for (uint32_t c = 0; c < m.cellvars.size(); ++c) {
        if (lay.cell_as_local[c] >= 0) continue;
        uint32_t slot = lay.slot_of[c];
        if (slot >= lay.nlocalsplus) fatal_fault("cellvar index is in range");
        out.localsplusnames[slot] = m.cellvars[c];
        out.localspluskinds[slot] = kLocalCell;
    }
    for (uint32_t f = 0; f < m.freevars.size(); ++f) {
        uint32_t slot = lay.slot_of[m.cellvars.size() + f];
        out.localsplusnames[slot] = m.freevars[f];
        out.localspluskinds[slot] = kLocalFree;
    }
}

// Step 1: JUMP_IF_FALSE / JUMP_IF_TRUE become COPY 1, TO_BOOL and a popping jump.
void expand_conditional_pseudo_jumps(Cfg& g) {
    for (BasicBlock& b : g.blocks) {
        for (size_t i = 0; i < b.instrs.size(); ++i) {
            Instr& in = b.instrs[i];
            if (in.op != PseudoOp::JUMP_IF_FALSE && in.op != PseudoOp::JUMP_IF_TRUE) continue;
            Opcode pop_jump = in.op == PseudoOp::JUMP_IF_FALSE ? Opcode::POP_JUMP_IF_FALSE : Opcode::POP_JUMP_IF_TRUE;
            Instr copy = in, to_bool = in;
            copy.op = Opcode::COPY;
            copy.arg = 1;
            copy.target = -1;
            to_bool.set_no_arg(Opcode::TO_BOOL);
            in.op = pop_jump;
            b.instrs.insert(b.instrs.begin() + ptrdiff_t(i), {copy, to_bool});
            i += 2;
        }
    }
}

void insert_prefix(Cfg& g, const UnitMetadata& m, const Layout& lay) {
    std::vector<Instr>& entry = g[0].instrs;
    std::vector<Instr> prefix;
    if (!m.freevars.empty())
        prefix.emplace_back(Opcode::COPY_FREE_VARS, uint32_t(m.freevars.size()), SourceLocation::none());
    std::vector<uint32_t> cells(m.cellvars.size());
    for (uint32_t c = 0; c < cells.size(); ++c) cells[c] = c;
    std::stable_sort(cells.begin(), cells.end(),
                     [&](uint32_t a, uint32_t b) { return lay.slot_of[a] < lay.slot_of[b]; });
    for (uint32_t c : cells) prefix.emplace_back(Opcode::MAKE_CELL, c, SourceLocation::none());
    if (m.flags & kCoGeneratorLike) {
        SourceLocation at_first = SourceLocation::with_override(
            SourceLocation::range(m.first_line, 0, m.first_line, 0), kLocLineOnly);
        prefix.emplace_back(Opcode::RETURN_GENERATOR, 0, at_first);
        prefix.emplace_back(Opcode::POP_TOP, 0, at_first);
    }
    entry.insert(entry.begin(), prefix.begin(), prefix.end());
}

// Steps 4 and 5, done in one walk over the instructions (each instruction
// gets step 4 before step 5, so the result is that of two passes):
// cell and free-variable instructions name an index into cells ++ frees and
// from here on name their locals-plus slot; then the pseudo instructions
// that survive optimisation take their real form. The handler setups have
// done their work (the exception table records it) and become NOPs.
void place_cells_and_lower_pseudo_ops(Cfg& g, const Layout& lay) {
    for (BasicBlock& b : g.blocks)
        for (Instr& in : b.instrs) {
            if (is_cell_or_free_op(in.op)) {
                if (in.arg >= lay.slot_of.size()) fatal_fault("cell or free index out of range");
                in.arg = lay.slot_of[in.arg];
            }
            if (!in.op.is_pseudo()) continue;
            switch (in.op.pseudo()) {
            case PseudoOp::SETUP_FINALLY:
            case PseudoOp::SETUP_CLEANUP:
            case PseudoOp::SETUP_WITH:
                in.set_no_arg(Opcode::NOP);
                break;
            case PseudoOp::LOAD_CLOSURE:
                in.op = Opcode::LOAD_FAST;
                break;
            case PseudoOp::STORE_FAST_MAYBE_NULL:
                in.op = Opcode::STORE_FAST;
                break;
            default:
                break;  // jumps: resolved after flattening
            }
        }
}

// The conditional jump that goes where `op` falls through, and falls
// through where `op` goes.
Opcode opposite_condition(AnyInstruction op) {
    if (op == Opcode::POP_JUMP_IF_TRUE) return Opcode::POP_JUMP_IF_FALSE;
    if (op == Opcode::POP_JUMP_IF_FALSE) return Opcode::POP_JUMP_IF_TRUE;
    if (op == Opcode::POP_JUMP_IF_NOT_NONE) return Opcode::POP_JUMP_IF_NONE;
    return Opcode::POP_JUMP_IF_NOT_NONE;
}

bool is_conditional_pop_jump(AnyInstruction op) {
    return op == Opcode::POP_JUMP_IF_FALSE || op == Opcode::POP_JUMP_IF_TRUE || op == Opcode::POP_JUMP_IF_NONE ||
           op == Opcode::POP_JUMP_IF_NOT_NONE;
}

// A new block, linked in right after `bi`, that marks the not-taken path
// and jumps back to `back_to`; its instructions share `like`'s location and
// handler (`like` is a copy: adding a block may move the blocks' records).
int32_t add_backward_detour(Cfg& g, int32_t bi, int32_t back_to, const Instr like) {
    const int32_t detour = g.new_block();
    auto make = [&](AnyInstruction op, uint32_t arg) {
        Instr in(op, arg, like.loc);
        in.handler = like.handler;
        in.handler_kind = like.handler_kind;
        return in;
    };
    Instr back = make(PseudoOp::JUMP, label_arg(g[back_to]));
    back.target = back_to;
    g[detour].instrs = {make(Opcode::NOT_TAKEN, 0), back};
    g[detour].start_depth = g[back_to].start_depth;
    g[detour].cold = g[bi].cold;
    g[detour].predecessors = 1;
    g[detour].next = g[bi].next;
    g[bi].next = detour;
    return detour;
}

// Step 6. A conditional jump ending a block either goes forward (its target
// comes later in the block order), and then its fall-through path is marked
// with NOT_TAKEN, or it goes backward (an earlier block, or its own), and
// then it is turned round: the opposite test jumps forward over a new block
// that holds NOT_TAKEN and the unconditional jump back.
void give_conditional_jumps_a_forward_form(Cfg& g) {
    // Each block's place in the final order. Detours added below are never
    // jump targets, so the places of the blocks that are stay valid.
    constexpr uint32_t kNotPlaced = UINT32_MAX;
    std::vector<uint32_t> place(g.blocks.size(), kNotPlaced);
    uint32_t counter = 0;
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) place[size_t(bi)] = counter++;
    auto goes_forward = [&](int32_t from, int32_t to) {
        return place[size_t(to)] == kNotPlaced || place[size_t(to)] > place[size_t(from)];
    };
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
        Instr* tail = g[bi].last_instr();
        if (!tail || !is_conditional_pop_jump(tail->op)) continue;
        if (goes_forward(bi, tail->target)) {
            Instr marker(Opcode::NOT_TAKEN, 0, tail->loc);
            marker.handler = tail->handler;
            marker.handler_kind = tail->handler_kind;
            g[bi].instrs.push_back(marker);
            continue;
        }
        const int32_t fall_through = g[bi].next;
        const int32_t detour = add_backward_detour(g, bi, tail->target, *tail);
        Instr& turned = g[bi].instrs.back();
        turned.op = opposite_condition(turned.op);
        turned.target = fall_through;
        turned.arg = fall_through >= 0 ? label_arg(g[fall_through]) : 0;
        bi = detour;  // the detour needs no visit of its own
    }
}

// Turns the optimised graph into the linear instruction list that the jump
// resolution and emission steps read: conditional pseudo jumps expanded,
// stack depth measured, prefix instructions in place, cell and free
// arguments turned into slots, pseudo instructions lowered, conditional
// jumps given their forward form, borrowed loads chosen, then flattened.
CfgStatus cfg_to_assembly_sequence(Cfg& g, const UnitMetadata& meta, const Layout& lay, int32_t& max_depth,
                                   InstructionSequence& linear) {
    expand_conditional_pseudo_jumps(g);
    max_depth = 0;
    if (auto e = compute_stack_depth(g, max_depth)) return e;
    insert_prefix(g, meta, lay);
    place_cells_and_lower_pseudo_ops(g, lay);
    if (auto e = remove_redundant_nops_and_jumps(g)) return e;
    give_conditional_jumps_a_forward_form(g);
    // Borrowing a load is only safe once the code is final: the step after
    // this one only flattens.
    optimize_load_fast(g);
    cfg_to_sequence(g, linear, true);
    return std::nullopt;
}

void resolve_pseudo_jumps(InstrBuffer& v) {
    for (size_t i = 0; i < v.size(); ++i) {
        Instr& in = v[i];
        if (!in.op.is_pseudo()) continue;
        // After flattening the argument is the target's index; a jump to
        // itself counts as backward.
        const bool ahead = in.arg > i;
        if (in.op == PseudoOp::JUMP)
            in.op = ahead ? Opcode::JUMP_FORWARD : Opcode::JUMP_BACKWARD;
        else if (in.op == PseudoOp::JUMP_NO_INTERRUPT)
            in.op = ahead ? Opcode::JUMP_FORWARD : Opcode::JUMP_BACKWARD_NO_INTERRUPT;
        else
            fatal_fault("remaining pseudo jump in resolve_unconditional_jumps");
    }
}

// The argument a jump needs, in code units, given where its own units end
// and where its target starts.
uint32_t jump_distance(const Instr& jump, uint32_t jump_end, uint32_t dest_start) {
    if (jump.op == Opcode::END_ASYNC_FOR) {
        // Its argument is the distance back to the target less five units
        // (never below zero).
        return jump_end >= dest_start + 5 ? jump_end - dest_start - 5 : 0;
    }
    return dest_start >= jump_end ? dest_start - jump_end : jump_end - dest_start;
}

void resolve_jump_offsets(InstrBuffer& v) {
    // The arguments become distances below; keep the target indices.
    for (Instr& in : v)
        if (has_jump(in.op.real())) in.scratch = int32_t(in.arg);
    // A longer argument may need another EXTENDED_ARG, which moves every
    // later instruction: lay out again until the sizes stay put.
    for (bool sizes_moved = true; sizes_moved;) {
        uint32_t at = 0;
        for (Instr& in : v) {
            in.offset = at;
            at += instr_size(in);
        }
        sizes_moved = false;
        for (Instr& in : v) {
            if (!has_jump(in.op.real())) continue;
            const uint32_t laid_out = instr_size(in);
            in.arg = jump_distance(in, in.offset + laid_out, v[size_t(in.scratch)].offset);
            sizes_moved |= instr_size(in) != laid_out;
        }
    }
}


void emit_code(const InstrBuffer& v, std::vector<uint16_t>& units) {
    units.reserve(64);
    for (const Instr& in : v) {
        Opcode op = in.op.real();
        uint32_t a = in.arg;
        uint32_t prefixes = prefix_count(a);
        uint32_t caches = cache_entries(op);
        uint32_t size = instr_size(in);
        if (size - caches < 1 || size - caches > 4) fatal_fault("instruction size out of range");
        for (uint32_t p = prefixes; p > 0; --p)
            units.push_back(make_unit(uint8_t(Opcode::EXTENDED_ARG), uint8_t(a >> (8 * p))));
        units.push_back(make_unit(uint8_t(op), uint8_t(a)));
        units.insert(units.end(), caches, 0);
    }
}

TableLocation table_location(const SourceLocation& l) {
    TableLocation t;
    if (l.is_none()) return t;
    t.line = l.line;
    t.end_line = l.end_line;
    t.col = l.col - 1;
    t.end_col = l.end_col - 1;
    if (l.has_override()) {
        if (l.override_value == kLocLineOnly) {
            t.col = -1;
            t.end_col = -1;
        } else {
            t.line = l.override_value;
        }
    }
    if (t.line < 0) return TableLocation::none();
    return t;
}

// Instructions marked "next location" take the location of the one after
// them; going from the end backwards, that one is already resolved. One
// that ends a block (or the list) has no follower of its own and gets none.
void resolve_next_locations(InstrBuffer& v) {
    for (size_t i = v.size(); i-- > 0;) {
        Instr& in = v[i];
        if (!in.loc.is_next()) continue;
        const bool has_follower = i + 1 < v.size() && !is_block_terminator(in.op);
        in.loc = has_follower ? v[i + 1].loc : SourceLocation::none();
    }
}

std::string write_line_table(InstrBuffer& v, int32_t first_line, bool columns) {
    resolve_next_locations(v);
    std::string table;
    table.reserve(32);
    int32_t line_so_far = first_line;  // the table stores lines as deltas from the previous entry
    // Consecutive instructions with the same table location share entries.
    for (size_t span_start = 0; span_start < v.size();) {
        const TableLocation where = table_location(v[span_start].loc);
        uint32_t span_units = 0;
        size_t span_end = span_start;
        do {
            span_units += instr_size(v[span_end]);
            ++span_end;
        } while (span_end < v.size() && table_location(v[span_end].loc) == where);
        write_location_run(table, where, span_units, line_so_far, columns);
        span_start = span_end;
    }
    return table;
}

std::string write_exception_table_of(const InstrBuffer& v) {
    std::vector<ExceptionCover> covers(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const Instr& in = v[i];
        ExceptionCover& c = covers[i];
        c.size = instr_size(in);
        c.handler_index = in.handler_label;
        if (in.handler_label >= 0) {
            if (size_t(in.handler_label) >= v.size()) fatal_fault("handler outside the instruction list");
            c.handler_offset = v[size_t(in.handler_label)].offset;
            c.depth = uint32_t(in.handler_depth);
            c.lasti = in.handler_lasti;
        }
    }
    std::string table;
    table.reserve(16);
    write_exception_table(table, covers);
    return table;
}

}  // namespace

AssembleResult assemble_code_unit(InstructionSequence& seq, UnitMetadata& meta, bool optimize) {
    AssembleResult result;
    auto fail = [&](AssembleError e) {
        result.error = std::move(e);
        return std::move(result);
    };
    // The parameters are the leading varnames: the counted arguments plus
    // the star and double-star ones.
    uint32_t nparams = std::max(meta.param_count, meta.argcount + meta.kwonlyargcount +
                                                      ((meta.flags & kCoVarargs) ? 1 : 0) +
                                                      ((meta.flags & kCoVarkeywords) ? 1 : 0));
    Cfg g;
    if (optimize) {
        if (auto e = optimize_code_unit(seq, g, meta.consts, uint32_t(meta.varnames.size()), nparams, meta.first_line))
            return fail(*e);
    } else {
        if (auto e = cfg_from_sequence(seq, g)) return fail(*e);
        seq = InstructionSequence();
        if (auto e = translate_jump_labels(g)) return fail(*e);
        mark_except_handlers(g);
        if (auto e = label_exception_targets(g)) return fail(*e);
        resolve_line_numbers(g, meta.first_line);
    }

    Layout lay = build_layout(meta);
    int32_t max_depth = 0;
    InstructionSequence linear;
    if (auto e = cfg_to_assembly_sequence(g, meta, lay, max_depth, linear)) return fail(*e);
    InstrBuffer& v = linear.instrs();
    resolve_pseudo_jumps(v);
    resolve_jump_offsets(v);

    auto code = std::make_shared<CompiledCode>();
    emit_code(v, code->code);
    code->linetable = write_line_table(v, meta.first_line, meta.columns);
    code->exceptiontable = write_exception_table_of(v);
    code->locations = decode_location_table(code->linetable, meta.first_line, uint32_t(code->code.size()));

    code->flags = meta.flags;
    code->argcount = meta.argcount;
    code->posonlyargcount = meta.posonlyargcount;
    code->kwonlyargcount = meta.kwonlyargcount;
    code->nlocalsplus = lay.nlocalsplus;
    code->stacksize = uint32_t(std::max(max_depth, 1));
    code->firstlineno = meta.first_line;
    code->name = std::move(meta.name);
    code->qualname = meta.qualname.empty() ? code->name : std::move(meta.qualname);
    code->filename = std::move(meta.filename);
    code->consts = std::move(meta.consts.keys());
    code->names = std::move(meta.names);
    build_localsplus_kinds(meta, lay, *code);
    result.code = std::move(code);
    return result;
}

}  // namespace dz
