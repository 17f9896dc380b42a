// The graph passes around the optimiser: handler labelling, unused-constant
// removal, checking loads, superinstructions, cold-code placement, line
// numbers, NOP and jump clean-up, borrowed loads and the stack depth.
#include <algorithm>

#include "compiler/codegen/flowgraph/cfg.h"
#include "compiler/symtable/constant_table.h"
#include "runtime/support/fault.h"

namespace dz {

// ---- Exception handlers ----------------------------------------------------

CfgStatus label_exception_targets(Cfg& g) {
    // The walk starts at the entry with an empty handler stack and follows fallthrough, jump and
    // setup edges. A block is marked visited in the same step that gives it its stack, so it is
    // queued once and the first path to reach it decides its handlers.
    Worklist wl;
    wl.reset(g);
    g[0].except_stack = std::make_unique<ExceptStack>();
    g[0].visited = true;
    wl.push(0);
    // The target gets its own copy, because the current block goes on changing its stack as later
    // setups and pops are met.
    auto give = [&](int32_t t, const ExceptStack& stack) {
        BasicBlock& tb = g[t];
        tb.except_stack = std::make_unique<ExceptStack>(stack);
        tb.visited = true;
        wl.push(t);
    };
    while (!wl.empty()) {
        int32_t bi = wl.pop();
        // Ownership moves out of the block here. From now on this local stack is the live state
        // and is edited in step with the instructions.
        std::unique_ptr<ExceptStack> stack = std::move(g[bi].except_stack);
        if (!stack) fatal_fault("visited exception block has an except stack");
        int32_t last_yield_depth = -1;
        for (Instr& in : g[bi].instrs) {
            // The label is the innermost handler at this very instruction, so it has to be read
            // before a later setup or pop changes the stack. A negative top means no handler, and
            // the kind then becomes kNoHandler instead of 0 or 1.
            auto set_handler = [&] {
                int32_t h = stack->top();
                in.handler = h;
                in.handler_kind = h < 0 ? kNoHandler : uint8_t(g[h].preserve_lasti ? 1 : 0);
            };
            if (is_setup(in.op)) {
                // The handler block receives the stack as it was before the push below, so an
                // exception raised inside the handler goes to the next handler out and not back to
                // itself.
                if (!g[in.target].visited) give(in.target, *stack);
                // Only a sequence built by hand nests deeper than the compiler allows.
                if (stack->depth >= kMaxExceptDepth) return malformed_cfg();
                // The depth is raised before the write, so the first setup fills handlers[1] and a
                // depth of 0 stands for no active handler.
                stack->handlers[++stack->depth] = in.target;
                if (in.op == PseudoOp::SETUP_CLEANUP || in.op == PseudoOp::SETUP_WITH)
                    g[in.target].preserve_lasti = true;
            } else if (in.op == PseudoOp::POP_BLOCK) {
                // At depth 0 the pop is ignored, which keeps the depth from turning negative and
                // indexing outside the stack.
                if (stack->depth > 0) stack->depth--;
                in.set_no_arg(Opcode::NOP);
            } else if (is_jump(in.op)) {
                set_handler();
                if (!g[in.target].visited) give(in.target, *stack);
            } else if (in.op == Opcode::YIELD_VALUE) {
                set_handler();
                // Remembers how deep the latest yield sat, for the RESUME that follows it in the
                // same block. The value starts at -1 in each block, so a yield in an earlier block
                // has no influence.
                last_yield_depth = stack->depth;
            } else if (in.op == Opcode::RESUME) {
                set_handler();
                // A non-zero argument gains bit 4 when the preceding yield was at handler depth
                // exactly 1, so 1 becomes 5 and 3 becomes 7. An argument of 0 is left alone. The
                // reset afterwards stops a second RESUME from reusing the same yield.
                if (in.arg != 0 && last_yield_depth == 1) in.arg |= 4;
                last_yield_depth = -1;
            } else {
                set_handler();
            }
        }
        BasicBlock& b = g[bi];
        if (block_has_fallthrough(b) && b.next >= 0 && !g[b.next].visited) {
            int32_t nx = b.next;
            // This block is finished with its stack, so the fallthrough successor can take it over
            // without a copy.
            g[nx].except_stack = std::move(stack);
            g[nx].visited = true;
            wl.push(nx);
        }
    }
    for (BasicBlock& b : g.blocks) b.except_stack.reset();
    return std::nullopt;
}

// ---- Constants -------------------------------------------------------------

namespace {
bool is_load_const_family(AnyInstruction op) {
    return op == Opcode::LOAD_CONST || op == Opcode::LOAD_CONST_IMMORTAL || op == Opcode::LOAD_CONST_MORTAL;
}
}  // namespace

// Works in two passes: the first marks the constants that loads refer to, the second packs the
// table and renumbers the loads. The order of the surviving constants is kept.
CfgStatus remove_unloaded_consts(Cfg& g, ConstantTable& consts) {
    std::vector<CompileConstant>& table = consts.keys();
    size_t n = table.size();
    if (n == 0) return std::nullopt;
    std::vector<uint8_t> used(n, 0);
    // Entry 0 survives even if no instruction loads it.
    used[0] = 1;
    for (const BasicBlock& b : g.blocks) {
        for (const Instr& in : b.instrs) {
            if (!is_load_const_family(in.op)) continue;
            // The range check runs before anything is written, so on this error both the table and
            // the graph are still as they were.
            if (in.arg >= n) {
                AssembleError e{AssembleErrorKind::ConstIndexOutOfRange, {}, in.arg, uint32_t(n)};
                return e;
            }
            used[in.arg] = 1;
        }
    }
    if (std::all_of(used.begin(), used.end(), [](uint8_t u) { return u != 0; })) return std::nullopt;
    // Maps old indices to new ones. With used = 1,0,1,1 the kept entries are 0, 2 and 3, and
    // remap[0] = 0, remap[2] = 1, remap[3] = 2. The slot of a dropped constant stays 0 but is not
    // read, since each loaded index was marked as used above.
    std::vector<uint32_t> remap(n, 0);
    std::vector<CompileConstant> kept;
    for (size_t i = 0; i < n; ++i) {
        if (!used[i]) continue;
        remap[i] = uint32_t(kept.size());
        kept.push_back(std::move(table[i]));
    }
    table = std::move(kept);
    for (BasicBlock& b : g.blocks)
        for (Instr& in : b.instrs)
            if (is_load_const_family(in.op)) in.arg = remap[in.arg];
    return std::nullopt;
}

// ---- Checking loads --------------------------------------------------------

namespace {

// Locals 64 and up: block-local knowledge only.
void add_load_checks_high(Cfg& g, uint32_t nlocals) {
    // A local counts as bound when its entry equals the number of the current block. Moving to the
    // next block raises k, which forgets everything at once without clearing the vector. Numbering
    // starts at 1, so the initial zeros mean unknown.
    std::vector<int32_t> state(nlocals, 0);
    int32_t k = 0;
    for (int32_t bi : g.layout()) {
        ++k;
        for (Instr& in : g[bi].instrs) {
            if (in.arg < 64 || in.arg >= nlocals) continue;
            if (in.op == Opcode::DELETE_FAST || in.op == Opcode::LOAD_FAST_AND_CLEAR ||
                in.op == PseudoOp::STORE_FAST_MAYBE_NULL) {
                // Any value other than k would do here. In block 3 a store writes 3 and a
                // following load stays unchecked, while a delete writes 2 and the next load
                // becomes a checked one.
                state[in.arg] = k - 1;
            } else if (in.op == Opcode::STORE_FAST) {
                state[in.arg] = k;
            } else if (in.op == Opcode::LOAD_FAST) {
                if (state[in.arg] != k) in.op = Opcode::LOAD_FAST_CHECK;
                // Once a load has succeeded the local must hold a value, so later loads in this
                // block need no check until it is cleared again.
                state[in.arg] = k;
            }
        }
    }
}

}  // namespace

// Forward dataflow over a 64-bit mask per block, where a set bit means the local may be unbound.
// Locals from 64 up do not fit the mask and get the simpler treatment above.
void add_load_checks(Cfg& g, uint32_t nlocals, uint32_t nparams) {
    if (nlocals == 0) return;
    if (nlocals > 64) add_load_checks_high(g, nlocals);
    uint32_t nl = std::min<uint32_t>(nlocals, 64);
    for (BasicBlock& b : g.blocks) {
        b.unbound_mask = 0;
        b.on_worklist = false;
    }
    uint64_t init = 0;
    // Parameters are bound on entry, the other locals are not. With 5 locals and 2 parameters,
    // bits 2, 3 and 4 are set, giving 0x1C.
    for (uint32_t i = nparams; i < nl; ++i) init |= uint64_t(1) << i;
    g[0].unbound_mask = init;

    std::vector<int32_t> worklist;
    auto push = [&](int32_t bi, uint64_t mask) {
        BasicBlock& b = g[bi];
        // Paths are merged by OR: a local that may be unbound on one incoming path may be unbound
        // in the block. Bits are only added, so a block is requeued a bounded number of times and
        // the worklist runs dry.
        uint64_t both = b.unbound_mask | mask;
        if (both != b.unbound_mask) {
            b.unbound_mask = both;
            if (!b.on_worklist) {
                b.on_worklist = true;
                worklist.push_back(bi);
            }
        }
    };
    auto scan = [&](int32_t bi) {
        uint64_t mask = g[bi].unbound_mask;
        for (Instr& in : g[bi].instrs) {
            // The handler gets the mask as it stands before this instruction takes effect, since
            // control can leave for the handler at this point in the block.
            if (in.handler >= 0) push(in.handler, mask);
            if (in.arg >= 64) continue;
            uint64_t bit = uint64_t(1) << in.arg;
            if (in.op == Opcode::DELETE_FAST || in.op == Opcode::LOAD_FAST_AND_CLEAR ||
                in.op == PseudoOp::STORE_FAST_MAYBE_NULL) {
                mask |= bit;
            } else if (in.op == Opcode::STORE_FAST || in.op == Opcode::LOAD_FAST_CHECK) {
                // A checked load counts as a binding, just like a store. This branch also catches
                // loads that an earlier scan of the block rewrote, so a rescan treats them as the
                // first scan did.
                mask &= ~bit;
            } else if (in.op == Opcode::LOAD_FAST) {
                // Rewriting during the scan is sound because masks only grow: a load found
                // doubtful now would be found doubtful in a later scan too.
                if (mask & bit) in.op = Opcode::LOAD_FAST_CHECK;
                mask &= ~bit;
            }
        }
        const BasicBlock& b = g[bi];
        if (block_has_fallthrough(b) && b.next >= 0) push(b.next, mask);
        const Instr* last = b.last_instr();
        if (last && is_jump(last->op)) push(last->target, mask);
    };
    // Each block in the layout is scanned once up front, because push queues a block only when its
    // mask gains a bit. A block whose mask stays 0 would otherwise miss its own deletes and
    // clears.
    for (int32_t bi : g.layout()) scan(bi);
    while (!worklist.empty()) {
        int32_t bi = worklist.back();
        worklist.pop_back();
        g[bi].on_worklist = false;
        scan(bi);
    }
}

// ---- Superinstructions -----------------------------------------------------

void insert_superinstructions(Cfg& g) {
    // Merging has to come after add_load_checks, which recognises the single-local opcodes and not
    // the combined ones. A checked load is a different opcode and is therefore left unmerged.
    for (int32_t bi : g.layout()) {
        std::vector<Instr>& v = g[bi].instrs;
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            Instr& a = v[i];
            Instr& b = v[i + 1];
            Opcode combined;
            if (a.op == Opcode::LOAD_FAST && b.op == Opcode::LOAD_FAST)
                combined = Opcode::LOAD_FAST_LOAD_FAST;
            else if (a.op == Opcode::STORE_FAST && b.op == Opcode::LOAD_FAST)
                combined = Opcode::STORE_FAST_LOAD_FAST;
            else if (a.op == Opcode::STORE_FAST && b.op == Opcode::STORE_FAST)
                combined = Opcode::STORE_FAST_STORE_FAST;
            else
                continue;
            // Both indices share one argument with four bits for the second, so a local above 15
            // cannot be encoded.
            if (a.arg > 15 || b.arg > 15) continue;
            int32_t l1 = instr_line(a), l2 = instr_line(b);
            // Merging two known, different lines would lose one of them. If either line is unknown
            // the pair may still be merged.
            if (l1 >= 0 && l2 >= 0 && l1 != l2) continue;
            a.op = combined;
            // The first local goes in the high four bits and the second in the low four: 3 and 7
            // give 0x37, which is 55.
            a.arg = (a.arg << 4) | b.arg;
            // The second slot becomes a NOP so that positions stay put during the loop. It also
            // prevents overlap: of three loads in a row, the first two merge and the third finds a
            // NOP before it.
            b.set_no_arg(Opcode::NOP);
        }
    }
    for (int32_t bi : g.layout()) remove_redundant_nops(g, bi);
}

// ---- NOPs and jumps --------------------------------------------------------

int32_t remove_redundant_nops(Cfg& g, int32_t bi) {
    // Compacts the block in place: src reads, dest writes, and the tail is cut off at the end. A
    // NOP stays only if it is the one place that still records its line. The return value is the
    // number of instructions removed.
    std::vector<Instr>& v = g[bi].instrs;
    size_t dest = 0;
    int32_t prev_line = -1;
    size_t n = v.size();
    for (size_t src = 0; src < n; ++src) {
        int32_t line = instr_line(v[src]);
        if (v[src].op == Opcode::NOP) {
            if (line < 0) continue;
            if (prev_line == line) continue;
            if (src + 1 < n) {
                int32_t next_line = instr_line(v[src + 1]);
                if (next_line == line) continue;
                if (next_line < 0) {
                    // The next instruction has no line, so it can carry the location of the NOP
                    // and the line is not lost.
                    v[src + 1].loc = v[src].loc;
                    continue;
                }
            } else {
                // A NOP at the end of a block falls through, so the instruction that runs next is
                // in the following non-empty block.
                int32_t nx = g.next_nonempty_block(g[bi].next);
                if (nx >= 0) {
                    int32_t next_line = -1;
                    for (const Instr& in : g[nx].instrs) {
                        // NOPs without a line are due for removal themselves and cannot vouch for
                        // the line.
                        if (in.op == Opcode::NOP && instr_line(in) < 0) continue;
                        next_line = instr_line(in);
                        break;
                    }
                    if (line == next_line) continue;
                }
            }
        }
        if (dest != src) v[dest] = v[src];
        ++dest;
        prev_line = line;
    }
    int32_t removed = int32_t(n - dest);
    v.resize(dest);
    return removed;
}

// The two clean-ups feed each other: a deleted NOP can leave a block empty and so bring a jump
// next to its target, and a deleted jump leaves a NOP. Rounds repeat until one changes nothing,
// and each change removes an instruction or a jump, so this ends.
CfgStatus remove_redundant_nops_and_jumps(Cfg& g) {
    for (;;) {
        int32_t changes = 0;
        for (int32_t bi : g.layout()) changes += remove_redundant_nops(g, bi);
        for (int32_t bi : g.layout()) {
            Instr* last = g[bi].last_instr();
            if (!last || !is_unconditional_jump(last->op)) continue;
            int32_t jt = g.next_nonempty_block(last->target);
            if (jt < 0) return malformed_cfg();
            // Empty blocks are skipped on both sides, so the jump is redundant when falling
            // through would reach the same first instruction.
            if (jt == g.next_nonempty_block(g[bi].next)) {
                last->set_no_arg(Opcode::NOP);
                ++changes;
            }
        }
        if (changes == 0) return std::nullopt;
    }
}

// ---- Cold code -------------------------------------------------------------

CfgStatus push_cold_blocks_to_end(Cfg& g) {
    if (g[0].next < 0) return std::nullopt;
    Worklist wl;
    // Warm: reachable from the entry without handler edges.
    wl.reset(g);
    g[0].visited = true;
    wl.push(0);
    while (!wl.empty()) {
        int32_t bi = wl.pop();
        g[bi].warm = true;
        auto visit = [&](int32_t t) {
            if (t >= 0 && !g[t].visited) {
                g[t].visited = true;
                wl.push(t);
            }
        };
        // Setup targets are not followed here, which is what keeps code reached purely through a
        // handler from becoming warm.
        if (g.has_fallthrough(bi)) visit(g[bi].next);
        for (const Instr& in : g[bi].instrs)
            if (is_jump(in.op)) visit(in.target);
    }
    // Cold: reachable from a handler without entering warm code.
    wl.reset(g);
    for (int32_t bi = 0; bi < g.size(); ++bi) {
        // A handler that normal control flow also reaches is already warm and stays in place.
        if (g[bi].except_handler && !g[bi].warm) {
            g[bi].visited = true;
            wl.push(bi);
        }
    }
    while (!wl.empty()) {
        int32_t bi = wl.pop();
        g[bi].cold = true;
        auto visit = [&](int32_t t) {
            if (t >= 0 && !g[t].warm && !g[t].visited) {
                g[t].visited = true;
                wl.push(t);
            }
        };
        if (g.has_fallthrough(bi)) visit(g[bi].next);
        for (const Instr& in : g[bi].instrs)
            if (is_jump(in.op)) visit(in.target);
    }
    // A cold block that falls into warm code jumps there explicitly.
    int32_t next_label = g.max_label() + 1;
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
        int32_t nx = g[bi].next;
        // Needed before the move: once the cold block is at the end, its old successor no longer
        // follows it. The inserted block is cold as well, so it travels with the run before it.
        if (!(g[bi].cold && g.has_fallthrough(bi) && nx >= 0 && g[nx].warm)) continue;
        int32_t jb = g.new_block();
        // The jump names its destination twice, by label in its argument and by block index in
        // target, so a block without a label must be given one.
        if (g[nx].label < 0) g[nx].label = next_label++;
        Instr j(PseudoOp::JUMP_NO_INTERRUPT, uint32_t(g[nx].label), SourceLocation::none());
        j.target = nx;
        g[jb].instrs.push_back(j);
        g[jb].cold = true;
        // The new block replaces the old one as a predecessor of the warm block, so the count of
        // the warm block stays right without a change.
        g[jb].predecessors = 1;
        g[jb].next = nx;
        g[bi].next = jb;
    }
    // The splice below looks at successors and does not test block 0 itself, so the entry has to
    // be warm.
    if (g[0].cold) fatal_fault("!self[0].cold");
    // Move every run of cold blocks to the end, in order.
    int32_t cold_head = -1, cold_tail = -1;
    // b stays on the last block that is not cold. For a layout W0 C1 C2 W3 C4, the run C1 C2 is
    // unlinked, then C4 is appended to it, and the result is W0 W3 C1 C2 C4. Blocks that are
    // neither warm nor cold stay where they are.
    int32_t b = 0;
    while (g[b].next >= 0) {
        while (g[b].next >= 0 && !g[g[b].next].cold) b = g[b].next;
        if (g[b].next < 0) break;
        int32_t run_start = g[b].next;
        int32_t run_end = run_start;
        while (g[run_end].next >= 0 && g[g[run_end].next].cold) run_end = g[run_end].next;
        if (cold_head < 0)
            cold_head = run_start;
        else
            g[cold_tail].next = run_start;
        cold_tail = run_end;
        g[b].next = g[run_end].next;
        // The run is cut off from its old successor, otherwise the chain would lead back into the
        // main layout.
        g[run_end].next = -1;
    }
    g[b].next = cold_head;
    // Taking out a cold run can bring a warm jump right in front of its target, which makes the
    // jump redundant.
    if (cold_head >= 0) return remove_redundant_nops_and_jumps(g);
    return std::nullopt;
}

// ---- Line numbers ----------------------------------------------------------

namespace {

// JUMP is the one pseudo instruction that counts. The remaining pseudo instructions are turned
// away before real() is called for the switch.
bool checks_interrupts(AnyInstruction op) {
    if (op == PseudoOp::JUMP) return true;
    if (op.is_pseudo()) return false;
    switch (op.real()) {
        case Opcode::CALL:
        case Opcode::CALL_FUNCTION_EX:
        case Opcode::JUMP_BACKWARD:
        case Opcode::RESUME:
        case Opcode::CALL_BUILTIN_CLASS:
        case Opcode::CALL_BUILTIN_FAST:
        case Opcode::CALL_BUILTIN_FAST_WITH_KEYWORDS:
        case Opcode::CALL_BUILTIN_O:
        case Opcode::CALL_KW_NON_PY:
        case Opcode::CALL_METHOD_DESCRIPTOR_FAST:
        case Opcode::CALL_METHOD_DESCRIPTOR_FAST_WITH_KEYWORDS:
        case Opcode::CALL_METHOD_DESCRIPTOR_NOARGS:
        case Opcode::CALL_METHOD_DESCRIPTOR_O:
        case Opcode::CALL_NON_PY_GENERAL:
        case Opcode::CALL_STR_1:
        case Opcode::CALL_TUPLE_1:
        case Opcode::JUMP_BACKWARD_JIT:
        case Opcode::JUMP_BACKWARD_NO_JIT:
        case Opcode::INSTRUMENTED_RESUME:
        case Opcode::INSTRUMENTED_CALL:
        case Opcode::INSTRUMENTED_CALL_FUNCTION_EX:
        case Opcode::INSTRUMENTED_JUMP_BACKWARD:
            return true;
        default:
            return false;
    }
}

// Picks out blocks that leave the scope or contain an interrupt check while carrying no line of
// their own. Their position has to come from whoever reaches them.
bool exit_or_check_without_line(const BasicBlock& b) {
    bool exit_or_check = block_exits_scope(b);
    if (!exit_or_check)
        for (const Instr& in : b.instrs)
            if (checks_interrupts(in.op)) {
                exit_or_check = true;
                break;
            }
    return exit_or_check && block_has_no_line(b);
}

}  // namespace

void resolve_line_numbers(Cfg& g, int32_t /*first_line*/) {
    // Exits without a line reached by several jumps get one copy per jump,
    // located at that jump.
    int32_t next_label = g.max_label() + 1;
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
        if (g[bi].empty()) continue;
        const Instr& last = g[bi].instrs.back();
        if (!is_jump(last.op)) continue;
        int32_t t = g.next_nonempty_block(last.target);
        // With one predecessor left, the original can take its location directly. Three jumps to
        // one exit make two copies: the count goes from 3 to 2 to 1, and the last jump keeps the
        // original.
        if (t < 0 || !exit_or_check_without_line(g[t]) || g[t].predecessors < 2) continue;
        // A copy placed after a block that falls through would change what
        // that block runs; such blocks keep their single shared copy.
        if (block_has_fallthrough(g[t])) continue;
        int32_t copy = g.new_block();
        g[copy].instrs = g[t].instrs;
        // The jump is fetched again by index, in case adding a block has moved the existing ones.
        Instr& jump = g[bi].instrs.back();
        // Setting the first instruction is enough, because the propagation loop below passes the
        // location on to the rest of the block.
        g[copy].instrs[0].loc = jump.loc;
        g[copy].label = next_label++;
        jump.target = copy;
        jump.arg = uint32_t(g[copy].label);
        g[t].predecessors--;
        g[copy].predecessors = 1;
        // The copy sits right behind the original. As the original does not fall through, the copy
        // is entered by its own jump alone.
        g[copy].next = g[t].next;
        g[t].next = copy;
    }
    // Such exits reached by falling through take the location of the
    // instruction before them.
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
        int32_t nx = g[bi].next;
        if (g[bi].empty() || nx < 0 || !g.has_fallthrough(bi)) continue;
        if (exit_or_check_without_line(g[nx]) && !g[nx].empty()) g[nx].instrs[0].loc = g[bi].instrs.back().loc;
    }
    // Propagation within blocks and into single-predecessor successors.
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
        BasicBlock& b = g[bi];
        if (b.empty()) continue;
        SourceLocation prev = SourceLocation::none();
        for (Instr& in : b.instrs) {
            // Exactly -1 means the location is to be filled in. Other values, including other
            // negative ones, are kept and become the location handed on.
            if (instr_line(in) == -1)
                in.loc = prev;
            else
                prev = in.loc;
        }
        int32_t nx = b.next;
        // A successor with several predecessors could be reached from different lines, so it does
        // not inherit one. As the walk follows the layout, a block that is filled here passes its
        // location on when its own turn comes.
        if (block_has_fallthrough(b) && nx >= 0 && g[nx].predecessors == 1 && !g[nx].empty() &&
            instr_line(g[nx].instrs[0]) == -1)
            g[nx].instrs[0].loc = prev;
        const Instr& last = b.instrs.back();
        if (is_jump(last.op)) {
            BasicBlock& t = g[last.target];
            // If the target lies earlier in the layout its turn has passed, so just its first
            // instruction receives the location.
            if (t.predecessors == 1 && !t.empty() && instr_line(t.instrs[0]) == -1) t.instrs[0].loc = prev;
        }
    }
}

// ---- Stack depth -----------------------------------------------------------

CfgStatus compute_stack_depth(Cfg& g, int32_t& max_depth) {
    // The start depths are left in the blocks afterwards, and optimize_load_fast reads them, so it
    // has to run later than this pass.
    for (BasicBlock& b : g.blocks) b.start_depth = kUnsetDepth;
    std::vector<int32_t> worklist;
    auto push = [&](int32_t bi, int32_t depth) -> CfgStatus {
        BasicBlock& b = g[bi];
        // The first path to a block fixes its depth and queues it. Further paths must arrive with
        // the same depth, so a block is scanned once and loops end.
        if (b.start_depth == kUnsetDepth) {
            b.start_depth = depth;
            worklist.push_back(bi);
        } else if (b.start_depth != depth) {
            return AssembleError{AssembleErrorKind::InconsistentStackDepth, {}, 0, 0};
        }
        return std::nullopt;
    };
    int64_t maximum = 0;
    if (auto e = push(0, 0)) return e;
    while (!worklist.empty()) {
        int32_t bi = worklist.back();
        worklist.pop_back();
        int64_t depth = g[bi].start_depth;
        bool stopped = false;
        for (const Instr& in : g[bi].instrs) {
            // An opcode that maps to a different one under deopt_opcode is a specialised form and
            // is rejected before its effect is looked up.
            if (in.op.is_real() && deopt_opcode(in.op.real()) != in.op.real())
                return AssembleError{AssembleErrorKind::InvalidStackEffect, {}, 0, 0};
            // An instruction may not take more than the stack holds, even when
            // its net effect would leave the depth non-negative.
            if (depth < any_stack_effect_counts(in.op, in.arg).second)
                return AssembleError{AssembleErrorKind::StackUnderflow, {}, 0, 0};
            int64_t effect = any_stack_effect(in.op, in.arg, false);
            int64_t new_depth = depth + effect;
            if (new_depth < 0) return AssembleError{AssembleErrorKind::StackUnderflow, {}, 0, 0};
            // Records the depth before the instruction; the depth after it is picked up at the
            // next one. For two loads, a binary operation and a return, the depths are 0, 1, 2, 1
            // and the maximum is 2.
            maximum = std::max(maximum, depth);
            if (has_target(in.op) && in.op != Opcode::END_ASYNC_FOR) {
                // The effect along the jump can differ from the effect of falling through, so the
                // target depth is computed from the depth before the instruction and not from
                // new_depth.
                int64_t target_depth = depth + any_stack_effect(in.op, in.arg, true);
                if (target_depth < 0) return AssembleError{AssembleErrorKind::StackUnderflow, {}, 0, 0};
                if (auto e = push(in.target, int32_t(target_depth))) return e;
            }
            depth = new_depth;
            // Whatever follows in the block cannot be reached, so it is not measured and the
            // fallthrough edge is not taken.
            if (is_unconditional_jump(in.op) || is_scope_exit(in.op)) {
                stopped = true;
                break;
            }
        }
        if (!stopped && block_has_fallthrough(g[bi]) && g[bi].next >= 0)
            if (auto e = push(g[bi].next, int32_t(depth))) return e;
    }
    // Written on success alone; on an error return the caller's variable is untouched.
    max_depth = int32_t(maximum);
    return std::nullopt;
}

}  // namespace dz

// ---- Borrowed loads --------------------------------------------------------

namespace dz {

namespace {

// Reasons why a load must keep its own reference. A single flag is enough to rule out borrowing.
enum : uint8_t { kRefKilled = 1, kRefStored = 2, kRefUnconsumed = 4 };

struct Ref {
    int32_t instr;  // index in the block, -1 for a value from elsewhere
    int32_t local;  // -1 for a value that is no local
};

// Simulates the operand stack of one block. Each entry remembers the instruction that produced it,
// and flags runs parallel to the instructions of the block, so a problem with a value is charged
// to its load.
struct LoadFastState {
    std::vector<Ref> refs;
    std::vector<uint8_t> flags;

    Ref pop() {
        if (refs.empty()) fatal_fault("idx < stack.size");
        Ref r = refs.back();
        refs.pop_back();
        return r;
    }
    void push(int32_t instr, int32_t local) { refs.push_back({instr, local}); }
    // When a local is overwritten or cleared, a borrowed value still on the stack would lose the
    // reference that keeps it alive. The loads behind such values are marked here.
    void kill(int32_t local) {
        for (const Ref& r : refs)
            if (r.local == local && r.instr >= 0) flags[size_t(r.instr)] |= kRefKilled;
    }
    // The old content of the local is killed first. The stored value is marked too, since the
    // local takes over its reference and a borrowed one could not be handed over.
    void store(Ref r, int32_t local) {
        kill(local);
        if (r.instr >= 0) flags[size_t(r.instr)] |= kRefStored;
    }
};

}  // namespace

void optimize_load_fast(Cfg& g) {
    Worklist wl;
    wl.reset(g);
    LoadFastState st;
    st.refs.reserve(32);
    auto push_block = [&](int32_t t) {
        if (t >= 0 && !g[t].visited) {
            g[t].visited = true;
            wl.push(t);
        }
    };
    push_block(0);
    while (!wl.empty()) {
        int32_t bi = wl.pop();
        std::vector<Instr>& v = g[bi].instrs;
        // The state is rebuilt for each block, so nothing learnt in one block carries over to
        // another.
        st.flags.assign(v.size(), 0);
        st.refs.clear();
        int32_t depth = g[bi].start_depth == kUnsetDepth ? 0 : g[bi].start_depth;
        // Values that were on the stack at block entry come from elsewhere. They get instruction
        // -1, which the flagging code skips.
        for (int32_t k = 0; k < depth; ++k) st.push(-1, -1);
        for (size_t idx = 0; idx < v.size(); ++idx) {
            const Instr& in = v[idx];
            int32_t i = int32_t(idx);
            int32_t arg = int32_t(in.arg);
            if (in.op.is_pseudo()) {
                if (has_target(in.op)) push_block(in.target);
                // A setup changes the stack on the way into its handler and not on this path, so
                // its effect is left out while its target is still queued.
                if (!is_setup(in.op)) {
                    auto [pushes, pops] = any_stack_effect_counts(in.op, in.arg);
                    for (int32_t k = 0; k < pops; ++k) st.pop();
                    for (int32_t k = 0; k < pushes; ++k) st.push(i, -1);
                }
                continue;
            }
            Opcode op = in.op.real();
            switch (op) {
                case Opcode::LOAD_FAST:
                    st.push(i, arg);
                    break;
                case Opcode::LOAD_FAST_LOAD_FAST:
                    // Both entries carry the same instruction index, so trouble with either value
                    // keeps the whole pair from borrowing. For 0x37, local 3 is pushed first and
                    // local 7 ends on top.
                    st.push(i, arg >> 4);
                    st.push(i, arg & 15);
                    break;
                case Opcode::LOAD_FAST_AND_CLEAR:
                    st.kill(arg);
                    st.push(i, arg);
                    break;
                case Opcode::DELETE_FAST:
                    st.kill(arg);
                    break;
                case Opcode::STORE_FAST:
                    st.store(st.pop(), arg);
                    break;
                case Opcode::STORE_FAST_LOAD_FAST:
                    // The store comes before the load: the old local is killed while the newly
                    // loaded value is not yet on the stack.
                    st.store(st.pop(), arg >> 4);
                    st.push(i, arg & 15);
                    break;
                case Opcode::STORE_FAST_STORE_FAST: {
                    Ref first = st.pop();
                    // The top of the stack goes to the local in the high four bits, which matches
                    // the order in which insert_superinstructions packs two stores.
                    st.store(first, arg >> 4);
                    Ref second = st.pop();
                    st.store(second, arg & 15);
                    break;
                }
                case Opcode::COPY: {
                    if (arg <= 0) fatal_fault("depth > 0");
                    if (st.refs.size() < size_t(arg)) fatal_fault("refs.size >= depth");
                    // The copy points to the same load as the original, so that load may borrow
                    // only if both values are used up without trouble. An argument of 1 duplicates
                    // the top.
                    Ref r = st.refs[st.refs.size() - size_t(arg)];
                    st.refs.push_back(r);
                    break;
                }
                case Opcode::SWAP: {
                    if (arg < 2) fatal_fault("depth >= 2");
                    if (st.refs.size() < size_t(arg)) fatal_fault("refs.size >= depth");
                    std::swap(st.refs.back(), st.refs[st.refs.size() - size_t(arg)]);
                    break;
                }
                case Opcode::FORMAT_SIMPLE:
                case Opcode::GET_ANEXT:
                case Opcode::GET_LEN:
                case Opcode::GET_YIELD_FROM_ITER:
                case Opcode::IMPORT_FROM:
                case Opcode::MATCH_KEYS:
                case Opcode::MATCH_MAPPING:
                case Opcode::MATCH_SEQUENCE:
                case Opcode::WITH_EXCEPT_START: {
                    // The inputs keep their entries and their link to the load, and just the net
                    // gain is pushed. When the counts are equal, as for one value in and one out,
                    // the result goes on standing for the input.
                    auto [pushes, pops] = stack_effect_counts(op, in.arg);
                    for (int32_t k = 0; k < pushes - pops; ++k) st.push(i, -1);
                    break;
                }
                case Opcode::DICT_MERGE:
                case Opcode::DICT_UPDATE:
                case Opcode::LIST_APPEND:
                case Opcode::LIST_EXTEND:
                case Opcode::MAP_ADD:
                case Opcode::RERAISE:
                case Opcode::SET_ADD:
                case Opcode::SET_UPDATE: {
                    // The net loss is popped from the top. What lies deeper, such as the container
                    // being added to, stays on the stack under its old producer.
                    auto [pushes, pops] = stack_effect_counts(op, in.arg);
                    for (int32_t k = 0; k < pops - pushes; ++k) st.pop();
                    break;
                }
                case Opcode::END_SEND:
                case Opcode::SET_FUNCTION_ATTRIBUTE: {
                    // The top value survives and the one beneath it is dropped, so the survivor
                    // keeps its link to its load.
                    Ref top = st.pop();
                    st.pop();
                    st.refs.push_back(top);
                    break;
                }
                case Opcode::CHECK_EXC_MATCH:
                    st.pop();
                    st.push(i, -1);
                    break;
                case Opcode::FOR_ITER:
                    push_block(in.target);
                    // The iterator stays on the stack beneath the new item, so a load that
                    // produced it is still being tracked.
                    st.push(i, -1);
                    break;
                case Opcode::SEND:
                    push_block(in.target);
                    st.pop();
                    st.push(i, -1);
                    break;
                case Opcode::LOAD_ATTR:
                case Opcode::LOAD_SUPER_ATTR: {
                    Ref self = st.pop();
                    if (op == Opcode::LOAD_SUPER_ATTR) {
                        st.pop();
                        st.pop();
                    }
                    st.push(i, -1);
                    // With the low bit set the object stays on the stack above the result. It is
                    // put back under its original producer, because its load is not finished with
                    // yet.
                    if (arg & 1) st.refs.push_back(self);
                    break;
                }
                case Opcode::LOAD_SPECIAL:
                case Opcode::PUSH_EXC_INFO: {
                    Ref top = st.pop();
                    st.push(i, -1);
                    // The new value slides in beneath the old top, which keeps its own producer.
                    st.refs.push_back(top);
                    break;
                }
                default: {
                    // Operands are taken as fully consumed and results as made by this
                    // instruction. A flag on such an instruction has no effect, as the rewrite
                    // below looks at the two plain load opcodes alone.
                    if (has_jump(op)) push_block(in.target);
                    auto [pushes, pops] = stack_effect_counts(op, in.arg);
                    for (int32_t k = 0; k < pops; ++k) st.pop();
                    for (int32_t k = 0; k < pushes; ++k) st.push(i, -1);
                    break;
                }
            }
        }
        if (!v.empty() && g.has_fallthrough(bi)) push_block(g[bi].next);
        // A value still on the stack at the end of the block is consumed somewhere this simulation
        // does not follow, so its load has to own the reference.
        for (const Ref& r : st.refs)
            if (r.instr >= 0) st.flags[size_t(r.instr)] |= kRefUnconsumed;
        for (size_t idx = 0; idx < v.size(); ++idx) {
            if (st.flags[idx]) continue;
            if (v[idx].op == Opcode::LOAD_FAST)
                v[idx].op = Opcode::LOAD_FAST_BORROW;
            else if (v[idx].op == Opcode::LOAD_FAST_LOAD_FAST)
                v[idx].op = Opcode::LOAD_FAST_BORROW_LOAD_FAST_BORROW;
        }
    }
}

}  // namespace dz
