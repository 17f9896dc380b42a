// The flow-graph optimiser: exit-block inlining, constant tests, peephole
// rewrites with constant folding, SWAP simplification and the removal of
// dead loads and pops.
//
// Layout of this file: a few free helpers that read or rewrite single
// instructions, then one `Optimizer` object per graph whose member functions
// are the optimiser's steps in the order `optimize_flow_graph` runs them.
// The peephole step is table-driven for the rewrites that only look at an
// instruction and the one after it (`kAdjacentRewrites`); the rewrites that
// fold constants or follow jumps have a member function each.
#include <algorithm>
#include <numeric>
#include <optional>

#include "compiler/codegen/flowgraph/cfg.h"
#include "compiler/codegen/fold/fold.h"
#include "compiler/symtable/constant_table.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

// Size limits of the rewrites. They shape the emitted bytecode, which must be
// the standard bytecode, so they are fixed values, not tuning knobs.
// The build-folding rows (tuple, list, set): a build with more items than
// this is never folded into one constant, so huge literals stay builds;
constexpr uint32_t kFoldedBuildMaxItems = 30;
// the list and set rows fold a build only from this many items up, unless
// it feeds GET_ITER or CONTAINS_OP (a shorter one is cheaper built in place);
constexpr uint32_t kFoldedListOrSetMinItems = 3;
// the exit-block copying step copies a block that ends in a return or raise
// into a block that jumps to it only when it is shorter than this.
constexpr size_t kCopiedExitLengthLimit = 5;

bool is_const_load(AnyInstruction op) { return op == Opcode::LOAD_CONST || op == Opcode::LOAD_SMALL_INT; }

// The value a constant load pushes.
CompileConstant const_value_of(const Instr& in, const ConstantTable& consts) {
    if (in.op == Opcode::LOAD_SMALL_INT) return CompileConstant::of_int(ConstInt::from_u64(in.arg));
    if (in.arg >= consts.size()) fatal_fault("constant index out of range");
    return consts.keys()[in.arg];
}

// Whether `c` is an integer that LOAD_SMALL_INT can carry (0..255); a bool
// never is.
std::optional<uint32_t> small_int_value(const CompileConstant& c) {
    uint64_t u;
    if (c.kind != CompileConstant::Kind::Integer || !c.integer.get_u64(u) || u > 255) return std::nullopt;
    return uint32_t(u);
}

// An instruction consumed by a fold: NOP, and it no longer claims a line.
void erase_folded(Instr& in) {
    in.set_no_arg(Opcode::NOP);
    in.loc = SourceLocation::none();
}

// The fold's result replaces the operation: LOAD_SMALL_INT when it fits,
// LOAD_CONST of its table entry otherwise.
void load_folded_result(Instr& in, CompileConstant c, ConstantTable& consts) {
    if (std::optional<uint32_t> small = small_int_value(c)) {
        in.op = Opcode::LOAD_SMALL_INT;
        in.arg = *small;
    } else {
        in.op = Opcode::LOAD_CONST;
        in.arg = consts.add(std::move(c));
    }
    in.target = -1;
}

// The indices of the `n` constant loads that end just before position
// `end` (NOPs in between are skipped), in program order.
bool const_loading_run(const std::vector<Instr>& v, size_t end, uint32_t n, std::vector<size_t>& out) {
    out.assign(n, 0);
    uint32_t left = n;
    for (size_t pos = end; pos-- > 0 && left > 0;) {
        if (v[pos].op == Opcode::NOP) continue;
        if (!is_const_load(v[pos].op)) return false;
        out[--left] = pos;
    }
    return left == 0;
}

bool is_popping_conditional_jump(AnyInstruction op) {
    return op == Opcode::POP_JUMP_IF_FALSE || op == Opcode::POP_JUMP_IF_TRUE || op == Opcode::POP_JUMP_IF_NONE ||
           op == Opcode::POP_JUMP_IF_NOT_NONE;
}

// ---- Adjacent-pair rewrites of the peephole step ----
// Each row: when `first` is directly followed by `second` (in the same
// block), apply `edit`. Rows whose condition needs more than the two opcodes
// check it in `apply_adjacent_rewrite`.
enum class PairEdit : uint8_t {
    TupleUnpack,          // BUILD_TUPLE n + UNPACK_SEQUENCE n, n in 1..3
    StoreTwiceToPop,      // the first of two stores to one local on one line pops
    GlobalAbsorbsNull,    // LOAD_GLOBAL takes the PUSH_NULL into its low bit
    CompareAsBool,        // COMPARE_OP a + TO_BOOL -> COMPARE_OP a|16
    TestAsBool,           // CONTAINS_OP / IS_OP already give a bool
    TestNegated,          // CONTAINS_OP / IS_OP a + UNARY_NOT -> same op, a^1
    SecondBoolRedundant,  // TO_BOOL + TO_BOOL
    NotAsBool,            // UNARY_NOT + TO_BOOL -> UNARY_NOT alone
    DoubleNot,            // UNARY_NOT + UNARY_NOT cancel
};

struct AdjacentRewrite {
    Opcode first;
    Opcode second;
    PairEdit edit;
};

constexpr AdjacentRewrite kAdjacentRewrites[] = {
    {Opcode::BUILD_TUPLE, Opcode::UNPACK_SEQUENCE, PairEdit::TupleUnpack},
    {Opcode::STORE_FAST, Opcode::STORE_FAST, PairEdit::StoreTwiceToPop},
    {Opcode::LOAD_GLOBAL, Opcode::PUSH_NULL, PairEdit::GlobalAbsorbsNull},
    {Opcode::COMPARE_OP, Opcode::TO_BOOL, PairEdit::CompareAsBool},
    {Opcode::CONTAINS_OP, Opcode::TO_BOOL, PairEdit::TestAsBool},
    {Opcode::IS_OP, Opcode::TO_BOOL, PairEdit::TestAsBool},
    {Opcode::CONTAINS_OP, Opcode::UNARY_NOT, PairEdit::TestNegated},
    {Opcode::IS_OP, Opcode::UNARY_NOT, PairEdit::TestNegated},
    {Opcode::TO_BOOL, Opcode::TO_BOOL, PairEdit::SecondBoolRedundant},
    {Opcode::UNARY_NOT, Opcode::TO_BOOL, PairEdit::NotAsBool},
    {Opcode::UNARY_NOT, Opcode::UNARY_NOT, PairEdit::DoubleNot},
};

// Applies the row for (a, b) if there is one and its condition holds.
bool apply_adjacent_rewrite(Instr& a, Instr& b) {
    const AdjacentRewrite* row = nullptr;
    for (const AdjacentRewrite& r : kAdjacentRewrites)
        if (a.op == r.first && b.op == r.second) {
            row = &r;
            break;
        }
    if (!row) return false;
    const uint32_t n = a.arg;
    switch (row->edit) {
    case PairEdit::TupleUnpack:
        if (b.arg != n || n < 1 || n > 3) return false;
        // One item: nothing to do at all; two or three: the unpack reverses
        // the items, which a SWAP of the outer two does.
        a.set_no_arg(Opcode::NOP);
        if (n == 1)
            b.set_no_arg(Opcode::NOP);
        else
            b.op = Opcode::SWAP;
        return true;
    case PairEdit::StoreTwiceToPop:
        if (b.arg != n || instr_line(a) != instr_line(b)) return false;
        a.op = Opcode::POP_TOP;
        a.arg = 0;
        return true;
    case PairEdit::GlobalAbsorbsNull:
        if (n & 1) return false;
        a.arg = n | 1;
        b.set_no_arg(Opcode::NOP);
        return true;
    case PairEdit::CompareAsBool:
        a.set_no_arg(Opcode::NOP);
        b.op = Opcode::COMPARE_OP;
        b.arg = n | 16;
        return true;
    case PairEdit::TestAsBool:
    case PairEdit::TestNegated: {
        AnyInstruction test = a.op;
        a.set_no_arg(Opcode::NOP);
        b.op = test;
        b.arg = row->edit == PairEdit::TestAsBool ? n : n ^ 1;
        return true;
    }
    case PairEdit::SecondBoolRedundant:
        a.set_no_arg(Opcode::NOP);
        return true;
    case PairEdit::NotAsBool:
        a.set_no_arg(Opcode::NOP);
        b.set_no_arg(Opcode::UNARY_NOT);
        return true;
    case PairEdit::DoubleNot:
        a.set_no_arg(Opcode::NOP);
        b.set_no_arg(Opcode::NOP);
        return true;
    }
    return false;
}

// ---- SWAP sequences (helpers) ----
bool is_swappable(AnyInstruction op) {
    return op == Opcode::STORE_FAST || op == PseudoOp::STORE_FAST_MAYBE_NULL || op == Opcode::POP_TOP;
}

// The local a store writes, if the instruction is a store.
std::optional<uint32_t> stores_to(const Instr& in) {
    if (in.op == Opcode::STORE_FAST || in.op == PseudoOp::STORE_FAST_MAYBE_NULL) return in.arg;
    return std::nullopt;
}

// The first instruction after `pos` that is not a NOP, when it is
// swappable. When `line` is given, every instruction looked at on the way
// (NOPs too) has to sit on that line.
std::optional<size_t> swappable_after(const std::vector<Instr>& v, size_t pos, const int32_t* line) {
    for (size_t at = pos + 1; at < v.size(); ++at) {
        if (line && instr_line(v[at]) != *line) return std::nullopt;
        if (v[at].op != Opcode::NOP) {
            if (!is_swappable(v[at].op)) return std::nullopt;
            return at;
        }
    }
    return std::nullopt;
}

struct Optimizer {
    Cfg& g;
    ConstantTable& consts;
    std::vector<size_t> loads;  // scratch for const_loading_run

    // ---- Step 1: every block terminator ends its block ----
    // Also refuses a LOAD_CONST outside the constant table before any step
    // reads it.
    CfgStatus check_graph() {
        for (const BasicBlock& b : g.blocks) {
            for (size_t i = 0; i < b.instrs.size(); ++i) {
                const Instr& in = b.instrs[i];
                if (i + 1 < b.instrs.size() && is_block_terminator(in.op)) return malformed_cfg();
                if (in.op == Opcode::LOAD_CONST && in.arg >= consts.size())
                    return AssembleError{AssembleErrorKind::ConstIndexOutOfRange, {}, in.arg, uint32_t(consts.size())};
            }
        }
        return std::nullopt;
    }

    // ---- Step 2: copy small and line-less exit blocks into their jumpers ----
    bool copy_jump_target_in(int32_t bi) {
        const Instr* tail = g[bi].last_instr();
        if (!tail || !is_unconditional_jump(tail->op)) return false;
        const int32_t dest = tail->target;
        // A block that jumps to itself would grow without end.
        if (dest == bi) return false;
        const BasicBlock& dest_block = g[dest];
        const bool short_exit = block_exits_scope(dest_block) && dest_block.instrs.size() < kCopiedExitLengthLimit;
        const bool unlocated_end = block_has_no_line(dest_block) && !block_has_fallthrough(dest_block);
        if (!short_exit && !unlocated_end) return false;
        const AnyInstruction replaced_jump = tail->op;
        g[bi].instrs.back().set_no_arg(Opcode::NOP);
        std::vector<Instr> copied = g[dest].instrs;
        g[bi].instrs.insert(g[bi].instrs.end(), copied.begin(), copied.end());
        // A loop's back edge that was the pseudo JUMP keeps its interrupt
        // check when the copied block ends in a jump of its own.
        Instr& new_tail = g[bi].instrs.back();
        if (unlocated_end && replaced_jump == PseudoOp::JUMP && is_unconditional_jump(new_tail.op))
            new_tail.op = PseudoOp::JUMP;
        g[dest].predecessors--;
        return true;
    }

    void copy_exit_blocks_until_stable() {
        for (bool again = true; again;) {
            again = false;
            for (int32_t bi = 0; bi >= 0; bi = g[bi].next) again |= copy_jump_target_in(bi);
        }
    }

    // ---- Step 5: constant loads and the tests made on them ----
    // A constant followed by a conditional jump: the jump is decided now.
    void decide_jump_on_constant(Instr& load, Instr& jump, bool value) {
        if (jump.op.is_real()) load.set_no_arg(Opcode::NOP);  // the popping forms consume the constant
        const bool taken_when_true = jump.op == Opcode::POP_JUMP_IF_TRUE || jump.op == PseudoOp::JUMP_IF_TRUE;
        if (value == taken_when_true)
            jump.op = PseudoOp::JUMP;
        else
            jump.set_no_arg(Opcode::NOP);
    }

    // `None is x` / `None is not x` used as a condition: one None-test jump.
    void fold_none_identity_test(std::vector<Instr>& v, size_t load_at) {
        size_t jump_at = load_at + 2;
        if (jump_at >= v.size()) return;
        if (v[jump_at].op == Opcode::TO_BOOL) {
            // The identity test already yields a bool: this goes whatever follows.
            v[jump_at].set_no_arg(Opcode::NOP);
            if (++jump_at >= v.size()) return;
        }
        Instr& test = v[load_at + 1];
        if (test.arg > 1) fatal_fault("IS_OP argument out of range");
        const AnyInstruction cond = v[jump_at].op;
        if (cond != Opcode::POP_JUMP_IF_TRUE && cond != Opcode::POP_JUMP_IF_FALSE) return;
        // "is not" jumping on true, or "is" jumping on false, both jump when
        // the value is not None.
        const bool jumps_when_not_none = (test.arg == 1) == (cond == Opcode::POP_JUMP_IF_TRUE);
        v[load_at].set_no_arg(Opcode::NOP);
        test.set_no_arg(Opcode::NOP);
        v[jump_at].op = jumps_when_not_none ? Opcode::POP_JUMP_IF_NOT_NONE : Opcode::POP_JUMP_IF_NONE;
    }

    void settle_constant_tests(int32_t bi) {
        std::vector<Instr>& v = g[bi].instrs;
        // The instruction whose value is on top of the stack at i: normally i
        // itself, but COPY 1 right after a LOAD_CONST still stands for that
        // load.
        size_t value_source = 0;
        bool have_source = false;
        for (size_t i = 0; i < v.size(); ++i) {
            Instr& in = v[i];
            if (in.op == Opcode::LOAD_CONST) {
                if (std::optional<uint32_t> small = small_int_value(const_value_of(in, consts))) {
                    in.op = Opcode::LOAD_SMALL_INT;
                    in.arg = *small;
                }
            }
            const bool duplicates_const =
                have_source && v[value_source].op == Opcode::LOAD_CONST && in.op == Opcode::COPY && in.arg == 1;
            if (!duplicates_const) {
                value_source = i;
                have_source = true;
            }
            if (!is_const_load(v[value_source].op) || i + 1 >= v.size()) continue;
            Instr& after = v[i + 1];
            const AnyInstruction use = after.op;
            if (use == Opcode::POP_JUMP_IF_FALSE || use == Opcode::POP_JUMP_IF_TRUE ||
                use == PseudoOp::JUMP_IF_FALSE || use == PseudoOp::JUMP_IF_TRUE) {
                decide_jump_on_constant(in, after, constant_truth(const_value_of(v[value_source], consts)));
            } else if (use == Opcode::IS_OP) {
                if (const_value_of(v[value_source], consts).kind == CompileConstant::Kind::None)
                    fold_none_identity_test(v, i);
            } else if (use == Opcode::TO_BOOL) {
                const bool value = constant_truth(const_value_of(v[value_source], consts));
                in.set_no_arg(Opcode::NOP);
                after.op = Opcode::LOAD_CONST;
                after.arg = consts.add(CompileConstant::of_bool(value));
            }
        }
    }

    // ---- Step 6: peephole rewrites ----
    // Constant-folding rows. Each leaves the code alone when its operands
    // are not all constant loads or the fold declines.
    void fold_build_tuple(std::vector<Instr>& v, size_t i) {
        const uint32_t n = v[i].arg;
        if (n > kFoldedBuildMaxItems || !const_loading_run(v, i, n, loads)) return;
        std::vector<CompileConstant> items;
        items.reserve(n);
        for (size_t at : loads) items.push_back(const_value_of(v[at], consts));
        for (size_t at : loads) erase_folded(v[at]);
        load_folded_result(v[i], CompileConstant::of_tuple(std::move(items)), consts);
    }

    // BUILD_LIST / BUILD_SET of constants. When the result is only iterated
    // or searched, an immutable constant serves; otherwise the build starts
    // empty and is extended from the constant.
    void fold_build_list_or_set(std::vector<Instr>& v, size_t i, bool read_only_use) {
        Instr& build = v[i];
        const uint32_t n = build.arg;
        if (n > kFoldedBuildMaxItems) return;
        if (n < kFoldedListOrSetMinItems && !read_only_use) return;
        if (!const_loading_run(v, i, n, loads)) {
            // Not all constant: a list that is only read may still be a tuple.
            if (read_only_use && build.op == Opcode::BUILD_LIST) build.op = Opcode::BUILD_TUPLE;
            return;
        }
        std::vector<CompileConstant> items;
        items.reserve(n);
        for (size_t at : loads) items.push_back(const_value_of(v[at], consts));
        const bool makes_list = build.op == Opcode::BUILD_LIST;
        const uint32_t slot = consts.add(makes_list ? CompileConstant::of_tuple(std::move(items))
                                                    : CompileConstant::of_frozenset(std::move(items)));
        for (size_t at : loads) erase_folded(v[at]);
        if (read_only_use) {
            build.op = Opcode::LOAD_CONST;
            build.arg = slot;
            return;
        }
        // At least three loads were erased, so the two slots before the
        // build are free: empty build, the constant, one extend.
        Instr& empty_build = v[i - 2];
        Instr& load = v[i - 1];
        empty_build.loc = build.loc;
        empty_build.op = build.op;
        empty_build.arg = 0;
        load.op = Opcode::LOAD_CONST;
        load.arg = slot;
        build.op = makes_list ? Opcode::LIST_EXTEND : Opcode::SET_UPDATE;
        build.arg = 1;
    }

    void fold_unary(std::vector<Instr>& v, size_t i, UnaryFold op) {
        if (!const_loading_run(v, i, 1, loads)) return;
        std::optional<CompileConstant> folded = fold_unary_op(op, const_value_of(v[loads[0]], consts));
        if (!folded) return;
        erase_folded(v[loads[0]]);
        load_folded_result(v[i], std::move(*folded), consts);
    }

    void fold_binary(std::vector<Instr>& v, size_t i) {
        constexpr uint32_t kLastBinaryOp = 26;  // larger arguments are never folded
        if (v[i].arg > kLastBinaryOp || !const_loading_run(v, i, 2, loads)) return;
        std::optional<CompileConstant> folded =
            fold_binary_op(const_value_of(v[loads[0]], consts), const_value_of(v[loads[1]], consts), v[i].arg);
        if (!folded) return;
        erase_folded(v[loads[0]]);
        erase_folded(v[loads[1]]);
        load_folded_result(v[i], std::move(*folded), consts);
    }

    // A list display with a starred part turned into a tuple: BUILD_LIST 0,
    // then per item a constant load and LIST_APPEND 1, then the intrinsic
    // at `i`, NOPs allowed anywhere between. The stretch from the nearest
    // BUILD_LIST 0 before `i` must hold exactly those pairs.
    void fold_list_to_tuple(std::vector<Instr>& v, size_t i) {
        size_t start = i;
        do {
            if (start == 0) return;  // no BUILD_LIST 0 in the block
            --start;
        } while (!(v[start].op == Opcode::BUILD_LIST && v[start].arg == 0));
        loads.clear();
        bool load_pending = false;  // a load seen, its LIST_APPEND 1 not yet
        for (size_t at = start + 1; at < i; ++at) {
            const Instr& in = v[at];
            if (in.op == Opcode::NOP) continue;
            if (!load_pending && is_const_load(in.op)) {
                loads.push_back(at);
                load_pending = true;
            } else if (load_pending && in.op == Opcode::LIST_APPEND && in.arg == 1) {
                load_pending = false;
            } else {
                return;
            }
        }
        if (load_pending) return;
        std::vector<CompileConstant> items;
        items.reserve(loads.size());
        for (size_t at : loads) items.push_back(const_value_of(v[at], consts));
        for (size_t at = start; at < i; ++at)
            if (v[at].op != Opcode::NOP) erase_folded(v[at]);
        load_folded_result(v[i], CompileConstant::of_tuple(std::move(items)), consts);
    }

    // Replaces the jump at (bi, i), the block's last instruction, by NOP and
    // appends `op` aimed where the jump at its target goes. Sets `changed`
    // when the graph changed.
    CfgStatus jump_thread(int32_t bi, size_t i, AnyInstruction op, bool& changed) {
        changed = false;
        Instr& jump = g[bi].instrs[i];
        const Instr& onward = g[jump.target].instrs[0];
        if (jump.target == onward.target || onward.target < 0) return std::nullopt;
        const int32_t final_dest = onward.target;
        const SourceLocation onward_loc = onward.loc;
        const int32_t handler = jump.handler;
        const uint8_t handler_kind = jump.handler_kind;
        jump.set_no_arg(Opcode::NOP);
        if (auto e = block_add_jump(g, bi, op, final_dest, onward_loc)) return e;
        // The new jump stands where the old one stood: same handler, so an
        // interrupt at a backward jump inside a try block is still caught.
        g[bi].instrs.back().handler = handler;
        g[bi].instrs.back().handler_kind = handler_kind;
        changed = true;
        return std::nullopt;
    }

    // The first instruction of the jump's target block, or NOP when there
    // is none.
    AnyInstruction opcode_at_target(const Instr& jump) const {
        if (!has_target(jump.op) || jump.target < 0 || g[jump.target].empty()) return Opcode::NOP;
        return g[jump.target].instrs[0].op;
    }

    // The jump rows: a jump whose target starts with a jump goes straight
    // to the second one's destination. A threaded jump is appended to the
    // block, where the walk reaches it next.
    CfgStatus thread_jump(int32_t bi, size_t i) {
        bool changed = false;
        const AnyInstruction op = g[bi].instrs[i].op;
        if (is_popping_conditional_jump(op)) {
            if (opcode_at_target(g[bi].instrs[i]) == PseudoOp::JUMP) return jump_thread(bi, i, op, changed);
            return std::nullopt;
        }
        if (op == PseudoOp::JUMP_IF_FALSE || op == PseudoOp::JUMP_IF_TRUE) {
            const AnyInstruction mirror = op == PseudoOp::JUMP_IF_FALSE ? PseudoOp::JUMP_IF_TRUE : PseudoOp::JUMP_IF_FALSE;
            for (;;) {
                Instr& jump = g[bi].instrs[i];
                const AnyInstruction head = opcode_at_target(jump);
                if (head == PseudoOp::JUMP || head == op) return jump_thread(bi, i, op, changed);
                if (head != mirror) return std::nullopt;
                // The value that made this jump go makes the mirror test at
                // the target fall through: land just past that block.
                const int32_t past = g[jump.target].next;
                if (past < 0 || past == jump.target) return std::nullopt;
                jump.target = past;
                jump.arg = label_arg(g[past]);
            }
        }
        if (op == PseudoOp::JUMP || op == PseudoOp::JUMP_NO_INTERRUPT) {
            const AnyInstruction head = opcode_at_target(g[bi].instrs[i]);
            if (head == PseudoOp::JUMP) return jump_thread(bi, i, PseudoOp::JUMP, changed);
            if (head == PseudoOp::JUMP_NO_INTERRUPT) return jump_thread(bi, i, op, changed);
        }
        return std::nullopt;
    }

    CfgStatus peephole_block(int32_t bi) {
        for (size_t i = 0; i < g[bi].instrs.size(); ++i) {
            std::vector<Instr>& v = g[bi].instrs;
            if (i + 1 < v.size() && apply_adjacent_rewrite(v[i], v[i + 1])) continue;
            Instr& in = v[i];
            // What the instruction after this one is, when there is one.
            auto followed_by = [&](Opcode next) { return i + 1 < v.size() && v[i + 1].op == next; };
            const AnyInstruction op = in.op;
            if (op == Opcode::BUILD_TUPLE) {
                fold_build_tuple(v, i);
            } else if (op == Opcode::BUILD_LIST || op == Opcode::BUILD_SET) {
                fold_build_list_or_set(v, i, followed_by(Opcode::GET_ITER) || followed_by(Opcode::CONTAINS_OP));
            } else if (op == Opcode::SWAP) {
                if (in.arg == 1) in.set_no_arg(Opcode::NOP);
            } else if (op == Opcode::UNARY_NOT) {
                fold_unary(v, i, UnaryFold::Not);
            } else if (op == Opcode::UNARY_INVERT) {
                fold_unary(v, i, UnaryFold::Invert);
            } else if (op == Opcode::UNARY_NEGATIVE) {
                fold_unary(v, i, UnaryFold::Negative);
            } else if (op == Opcode::CALL_INTRINSIC_1) {
                if (in.arg > INTRINSIC_TYPEALIAS) fatal_fault("CALL_INTRINSIC_1 argument out of range");
                if (in.arg == INTRINSIC_LIST_TO_TUPLE) {
                    // Iterating a tuple or the list it came from is the same.
                    if (followed_by(Opcode::GET_ITER))
                        in.set_no_arg(Opcode::NOP);
                    else
                        fold_list_to_tuple(v, i);
                } else if (in.arg == INTRINSIC_UNARY_POSITIVE) {
                    fold_unary(v, i, UnaryFold::Positive);
                }
            } else if (op == Opcode::BINARY_OP) {
                fold_binary(v, i);
            } else if (has_target(op)) {
                if (auto e = thread_jump(bi, i)) return e;
            }
        }
        return std::nullopt;
    }

    // ---- Step 7: SWAP sequences ----
    // 7a. The run of SWAPs and NOPs from `first` to `end` holds several
    // SWAPs: work out where the run sends each of the top `depth` stack
    // entries and write the same permutation again, one cycle at a time,
    // with the fewest SWAPs through the top. The new SWAPs fill the run from
    // its end; the slots left over at its front become NOPs.
    void rewrite_swap_run(std::vector<Instr>& v, size_t first, size_t end, uint32_t depth) {
        std::vector<uint32_t> entry(depth);  // entry[d]: where the value ending at depth d comes from
        std::iota(entry.begin(), entry.end(), 0u);
        for (size_t at = first; at < end; ++at) {
            if (v[at].op != Opcode::SWAP) continue;
            if (v[at].arg == 0) fatal_fault("SWAP 0");
            std::swap(entry[0], entry[v[at].arg - 1]);
        }
        std::vector<bool> visited(depth, false);
        size_t write_at = end;
        auto emit_swap = [&](uint32_t pos) {
            if (write_at == first) fatal_fault("swap run overflow");
            Instr& slot = v[--write_at];
            slot.op = Opcode::SWAP;
            slot.arg = pos + 1;
        };
        for (uint32_t start = 0; start < depth; ++start) {
            if (visited[start] || entry[start] == start) continue;
            uint32_t pos = start;
            while (true) {
                if (pos != 0) emit_swap(pos);
                if (visited[pos]) break;
                visited[pos] = true;
                pos = entry[pos];
            }
        }
        for (size_t at = first; at < write_at; ++at) v[at].set_no_arg(Opcode::NOP);
    }

    // Whether the SWAP at `swap_at` can be done by exchanging two of the
    // stores and pops that follow it; does so when it can.
    bool swap_into_stores(std::vector<Instr>& v, size_t swap_at) {
        const uint32_t reach = v[swap_at].arg;
        if (reach == 0) return false;  // not a real SWAP: leave it be
        std::optional<size_t> j = swappable_after(v, swap_at, nullptr);
        if (!j) return false;
        const int32_t j_line = instr_line(v[*j]);
        const int32_t* same_line = j_line >= 0 ? &j_line : nullptr;  // a line-less j ties nothing
        size_t k = *j;
        for (uint32_t found = 1; found < reach; ++found) {
            std::optional<size_t> further = swappable_after(v, k, same_line);
            if (!further) return false;
            k = *further;
        }
        const std::optional<uint32_t> j_local = stores_to(v[*j]), k_local = stores_to(v[k]);
        if (j_local || k_local) {
            if (j_local && k_local && *j_local == *k_local) return false;
            // Exchanging the stores must not reorder them with another store
            // to either local.
            for (size_t between = *j + 1; between < k; ++between) {
                std::optional<uint32_t> other = stores_to(v[between]);
                if (other && (other == j_local || other == k_local)) return false;
            }
        }
        v[swap_at].set_no_arg(Opcode::NOP);
        std::swap(v[*j], v[k]);
        return true;
    }

    // 7b. From `from` back towards the block's start, over stores, pops and
    // NOPs, every SWAP that can be done by exchanging stores is.
    void sink_swaps_into_stores(std::vector<Instr>& v, size_t from) {
        for (size_t at = from + 1; at-- > 0;) {
            const AnyInstruction op = v[at].op;
            if (op == Opcode::NOP || is_swappable(op)) continue;
            if (op != Opcode::SWAP || !swap_into_stores(v, at)) return;
        }
    }

    void simplify_swaps(int32_t bi) {
        std::vector<Instr>& v = g[bi].instrs;
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i].op != Opcode::SWAP) continue;
            size_t end = i + 1;
            uint32_t depth = v[i].arg;
            size_t swaps = 1;
            for (; end < v.size() && (v[end].op == Opcode::SWAP || v[end].op == Opcode::NOP); ++end) {
                if (v[end].op != Opcode::SWAP) continue;
                depth = std::max(depth, v[end].arg);
                ++swaps;
            }
            if (swaps > 1) {
                rewrite_swap_run(v, i, end, depth);
                i = end - 1;
            }
            sink_swaps_into_stores(v, i);
        }
    }

    // ---- Step 8: remove redundant pairs ----
    // A constant load (or COPY 1) whose value is popped at once: both go.
    // Pairs may meet across blocks that follow each other without a label.
    void remove_redundant_pairs() {
        for (bool removed_any = true; removed_any;) {
            removed_any = false;
            Instr* pusher = nullptr;  // the instruction before the current one, when it may pair
            for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
                remove_redundant_nops(g, bi);
                if (g[bi].label >= 0) pusher = nullptr;
                for (Instr& in : g[bi].instrs) {
                    const bool pushes_spare =
                        pusher && (is_const_load(pusher->op) || (pusher->op == Opcode::COPY && pusher->arg == 1));
                    if (in.op == Opcode::POP_TOP && pushes_spare) {
                        pusher->set_no_arg(Opcode::NOP);
                        in.set_no_arg(Opcode::NOP);
                        removed_any = true;
                    }
                    pusher = &in;
                }
                const bool ends_in_jump = pusher && is_jump(pusher->op);
                if (ends_in_jump || !g.has_fallthrough(bi)) pusher = nullptr;
            }
        }
    }
};

}  // namespace

CfgStatus optimize_flow_graph(Cfg& g, ConstantTable& consts, int32_t first_line) {
    Optimizer o{g, consts, {}};
    if (auto e = o.check_graph()) return e;
    o.copy_exit_blocks_until_stable();
    mark_reachable(g);
    resolve_line_numbers(g, first_line);
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) o.settle_constant_tests(bi);
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
        if (auto e = o.peephole_block(bi)) return e;
        o.simplify_swaps(bi);
    }
    o.remove_redundant_pairs();
    mark_reachable(g);
    return remove_redundant_nops_and_jumps(g);
}

CfgStatus optimize_code_unit(InstructionSequence& seq, Cfg& g, ConstantTable& consts, uint32_t nlocals,
                             uint32_t nparams, int32_t first_line) {
    if (auto e = cfg_from_sequence(seq, g)) return e;
    // The graph holds its own copy of every instruction: the sequence goes now,
    // so a long unit never holds both.
    seq = InstructionSequence();
    if (auto e = translate_jump_labels(g)) return e;
    mark_except_handlers(g);
    if (auto e = label_exception_targets(g)) return e;
    if (auto e = optimize_flow_graph(g, consts, first_line)) return e;
    if (auto e = remove_unloaded_consts(g, consts)) return e;
    add_load_checks(g, nlocals, nparams);
    insert_superinstructions(g);
    if (auto e = push_cold_blocks_to_end(g)) return e;
    resolve_line_numbers(g, first_line);
    return std::nullopt;
}

}  // namespace dz
