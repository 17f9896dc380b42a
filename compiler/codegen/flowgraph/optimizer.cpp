// The flow-graph optimiser: exit-block inlining, constant tests, peephole
// rewrites with constant folding, SWAP simplification and the removal of
// dead loads and pops.
#include <algorithm>
#include <numeric>

#include "compiler/codegen/flowgraph/cfg.h"
#include "compiler/codegen/fold/fold.h"
#include "compiler/symtable/constant_table.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

constexpr uint32_t kStackUseGuideline = 30;
constexpr uint32_t kMinConstSequenceSize = 3;
constexpr size_t kMaxCopySize = 4;

bool is_const_load(AnyInstruction op) { return op == Opcode::LOAD_CONST || op == Opcode::LOAD_SMALL_INT; }

// The value a constant load pushes.
CompileConstant const_value_of(const Instr& in, const ConstantTable& consts) {
    if (in.op == Opcode::LOAD_SMALL_INT) return CompileConstant::of_int(ConstInt::from_u64(in.arg));
    if (in.arg >= consts.size()) fatal_fault("constant index out of range");
    return consts.keys()[in.arg];
}

bool is_small_int(const CompileConstant& c, uint32_t& value) {
    uint64_t u;
    if (c.kind != CompileConstant::Kind::Integer || !c.integer.get_u64(u) || u > 255) return false;
    value = uint32_t(u);
    return true;
}

// The instruction becomes NOP with no location.
void make_nop(Instr& in) {
    in.set_no_arg(Opcode::NOP);
    in.loc = SourceLocation::none();
}

// The instruction becomes a load of `c`: LOAD_SMALL_INT when it fits,
// otherwise LOAD_CONST of its table index.
void replace_with_constant(Instr& in, CompileConstant c, ConstantTable& consts) {
    uint32_t small;
    if (is_small_int(c, small)) {
        in.op = Opcode::LOAD_SMALL_INT;
        in.arg = small;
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

struct Optimizer {
    Cfg& g;
    ConstantTable& consts;
    std::vector<size_t> run;

    // ---- Step 1 ----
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

    // ---- Step 2 ----
    bool inline_exit_block(int32_t bi) {
        const Instr* last = g[bi].last_instr();
        if (!last || !is_unconditional_jump(last->op)) return false;
        int32_t t = last->target;
        // A block that jumps to itself would grow without end.
        if (t == bi) return false;
        const BasicBlock& tb = g[t];
        bool small_exit = block_exits_scope(tb) && tb.instrs.size() <= kMaxCopySize;
        bool lineless = block_has_no_line(tb) && !block_has_fallthrough(tb);
        if (!small_exit && !lineless) return false;
        AnyInstruction removed = last->op;
        g[bi].instrs.back().set_no_arg(Opcode::NOP);
        std::vector<Instr> copy = g[t].instrs;
        g[bi].instrs.insert(g[bi].instrs.end(), copy.begin(), copy.end());
        if (lineless) {
            Instr& nl = g[bi].instrs.back();
            if (is_unconditional_jump(nl.op) && removed == PseudoOp::JUMP) nl.op = PseudoOp::JUMP;
        }
        g[t].predecessors--;
        return true;
    }

    void inline_exit_blocks_until_stable() {
        bool changed = true;
        while (changed) {
            changed = false;
            for (int32_t bi = 0; bi >= 0; bi = g[bi].next)
                if (inline_exit_block(bi)) changed = true;
        }
    }

    // ---- Step 5 ----
    void settle_constant_tests(int32_t bi) {
        std::vector<Instr>& v = g[bi].instrs;
        int32_t rem = -1;  // the remembered instruction
        for (size_t i = 0; i < v.size(); ++i) {
            Instr& in = v[i];
            if (in.op == Opcode::LOAD_CONST) {
                uint32_t small;
                if (is_small_int(const_value_of(in, consts), small)) {
                    in.op = Opcode::LOAD_SMALL_INT;
                    in.arg = small;
                }
            }
            bool copy_of_const =
                rem >= 0 && v[size_t(rem)].op == Opcode::LOAD_CONST && in.op == Opcode::COPY && in.arg == 1;
            if (!copy_of_const) rem = int32_t(i);
            if (!is_const_load(v[size_t(rem)].op) || i + 1 >= v.size()) continue;
            Instr& next = v[i + 1];
            if (next.op == Opcode::POP_JUMP_IF_FALSE || next.op == Opcode::POP_JUMP_IF_TRUE ||
                next.op == PseudoOp::JUMP_IF_FALSE || next.op == PseudoOp::JUMP_IF_TRUE) {
                bool truth = constant_truth(const_value_of(v[size_t(rem)], consts));
                if (next.op.is_real()) in.set_no_arg(Opcode::NOP);
                bool jump_if_true = next.op == Opcode::POP_JUMP_IF_TRUE || next.op == PseudoOp::JUMP_IF_TRUE;
                if (truth == jump_if_true)
                    next.op = PseudoOp::JUMP;
                else
                    next.set_no_arg(Opcode::NOP);
            } else if (next.op == Opcode::IS_OP) {
                if (const_value_of(v[size_t(rem)], consts).kind != CompileConstant::Kind::None) continue;
                if (i + 2 >= v.size()) continue;
                size_t j = i + 2;
                if (v[j].op == Opcode::TO_BOOL) {
                    v[j].set_no_arg(Opcode::NOP);
                    if (i + 3 >= v.size()) continue;
                    j = i + 3;
                }
                if (next.arg > 1) fatal_fault("IS_OP argument out of range");
                bool invert = next.arg == 1;
                if (v[j].op == Opcode::POP_JUMP_IF_FALSE)
                    invert = !invert;
                else if (v[j].op != Opcode::POP_JUMP_IF_TRUE)
                    continue;
                in.set_no_arg(Opcode::NOP);
                next.set_no_arg(Opcode::NOP);
                v[j].op = invert ? Opcode::POP_JUMP_IF_NOT_NONE : Opcode::POP_JUMP_IF_NONE;
            } else if (next.op == Opcode::TO_BOOL) {
                bool truth = constant_truth(const_value_of(v[size_t(rem)], consts));
                in.set_no_arg(Opcode::NOP);
                next.op = Opcode::LOAD_CONST;
                next.arg = consts.add(CompileConstant::of_bool(truth));
            }
        }
    }

    // ---- Step 6: folding helpers ----
    void fold_tuple(std::vector<Instr>& v, size_t i) {
        uint32_t n = v[i].arg;
        if (n > kStackUseGuideline || !const_loading_run(v, i, n, run)) return;
        std::vector<CompileConstant> items;
        items.reserve(n);
        for (size_t p : run) items.push_back(const_value_of(v[p], consts));
        for (size_t p : run) make_nop(v[p]);
        replace_with_constant(v[i], CompileConstant::of_tuple(std::move(items)), consts);
    }

    void optimize_list_or_set(std::vector<Instr>& v, size_t i, AnyInstruction nextop) {
        Instr& in = v[i];
        bool contains_or_iter = nextop == Opcode::GET_ITER || nextop == Opcode::CONTAINS_OP;
        uint32_t n = in.arg;
        if (n > kStackUseGuideline || (n < kMinConstSequenceSize && !contains_or_iter)) return;
        if (!const_loading_run(v, i, n, run)) {
            if (contains_or_iter && in.op == Opcode::BUILD_LIST) in.op = Opcode::BUILD_TUPLE;
            return;
        }
        std::vector<CompileConstant> items;
        items.reserve(n);
        for (size_t p : run) items.push_back(const_value_of(v[p], consts));
        bool is_list = in.op == Opcode::BUILD_LIST;
        CompileConstant c = is_list ? CompileConstant::of_tuple(std::move(items))
                                    : CompileConstant::of_frozenset(std::move(items));
        uint32_t index = consts.add(std::move(c));
        for (size_t p : run) make_nop(v[p]);
        if (contains_or_iter) {
            in.op = Opcode::LOAD_CONST;
            in.arg = index;
            return;
        }
        // BUILD_x 0; LOAD_CONST c; x_EXTEND/UPDATE 1 in the last three slots
        // (the loads before them are NOPs now).
        AnyInstruction build = in.op;
        v[i - 2].loc = in.loc;
        v[i - 2].op = build;
        v[i - 2].arg = 0;
        v[i - 1].op = Opcode::LOAD_CONST;
        v[i - 1].arg = index;
        in.op = is_list ? Opcode::LIST_EXTEND : Opcode::SET_UPDATE;
        in.arg = 1;
    }

    void fold_unary(std::vector<Instr>& v, size_t i, UnaryFold op) {
        if (!const_loading_run(v, i, 1, run)) return;
        std::optional<CompileConstant> r = fold_unary_op(op, const_value_of(v[run[0]], consts));
        if (!r) return;
        make_nop(v[run[0]]);
        replace_with_constant(v[i], std::move(*r), consts);
    }

    void fold_binary(std::vector<Instr>& v, size_t i) {
        if (v[i].arg > 26 || !const_loading_run(v, i, 2, run)) return;
        std::optional<CompileConstant> r =
            fold_binary_op(const_value_of(v[run[0]], consts), const_value_of(v[run[1]], consts), v[i].arg);
        if (!r) return;
        make_nop(v[run[0]]);
        make_nop(v[run[1]]);
        replace_with_constant(v[i], std::move(*r), consts);
    }

    // BUILD_LIST 0, (const load, LIST_APPEND 1)*, CALL_INTRINSIC_1 LIST_TO_TUPLE.
    void fold_list_to_tuple(std::vector<Instr>& v, size_t i) {
        size_t found = 0;
        bool expect_append = true;
        for (size_t pos = i; pos-- > 0;) {
            const Instr& in = v[pos];
            if (in.op == Opcode::NOP) continue;
            if (in.op == Opcode::BUILD_LIST && in.arg == 0) {
                if (!expect_append) return;
                std::vector<CompileConstant> items(found);
                for (size_t p = i; p-- > pos;) {
                    if (v[p].op == Opcode::NOP) continue;
                    if (is_const_load(v[p].op)) items[--found] = const_value_of(v[p], consts);
                    make_nop(v[p]);
                }
                replace_with_constant(v[i], CompileConstant::of_tuple(std::move(items)), consts);
                return;
            }
            if (expect_append) {
                if (in.op != Opcode::LIST_APPEND || in.arg != 1) return;
            } else {
                if (!is_const_load(in.op)) return;
                ++found;
            }
            expect_append = !expect_append;
        }
    }

    // Replaces the block's last jump by NOP and appends `op` to the target's
    // target. Returns whether anything changed.
    CfgStatus jump_thread(int32_t bi, size_t i, AnyInstruction op, bool& changed) {
        changed = false;
        Instr& in = g[bi].instrs[i];
        const Instr& t = g[in.target].instrs[0];
        if (in.target == t.target || t.target < 0) return std::nullopt;
        int32_t dest = t.target;
        SourceLocation loc = t.loc;
        int32_t handler = in.handler;
        uint8_t handler_kind = in.handler_kind;
        in.set_no_arg(Opcode::NOP);
        if (auto e = block_add_jump(g, bi, op, dest, loc)) return e;
        // The new jump stands where the old one stood: same handler, so an
        // interrupt at a backward jump inside a try block is still caught.
        g[bi].instrs.back().handler = handler;
        g[bi].instrs.back().handler_kind = handler_kind;
        changed = true;
        return std::nullopt;
    }

    CfgStatus peephole_block(int32_t bi) {
        for (size_t i = 0; i < g[bi].instrs.size(); ++i) {
            std::vector<Instr>& v = g[bi].instrs;
            Instr& in = v[i];
            AnyInstruction op = in.op;
            uint32_t arg = in.arg;
            AnyInstruction target_op = Opcode::NOP;
            if (has_target(op) && in.target >= 0 && !g[in.target].empty()) target_op = g[in.target].instrs[0].op;
            AnyInstruction nextop = i + 1 < v.size() ? v[i + 1].op : AnyInstruction(Opcode::CACHE);
            bool threaded = false;
            if (op == Opcode::BUILD_TUPLE) {
                if (nextop == Opcode::UNPACK_SEQUENCE && v[i + 1].arg == arg && (arg >= 1 && arg <= 3)) {
                    in.set_no_arg(Opcode::NOP);
                    if (arg == 1)
                        v[i + 1].set_no_arg(Opcode::NOP);
                    else
                        v[i + 1].op = Opcode::SWAP;
                    continue;
                }
                fold_tuple(v, i);
            } else if (op == Opcode::BUILD_LIST || op == Opcode::BUILD_SET) {
                optimize_list_or_set(v, i, nextop);
            } else if (op == Opcode::POP_JUMP_IF_FALSE || op == Opcode::POP_JUMP_IF_TRUE ||
                       op == Opcode::POP_JUMP_IF_NONE || op == Opcode::POP_JUMP_IF_NOT_NONE) {
                if (target_op == PseudoOp::JUMP)
                    if (auto e = jump_thread(bi, i, op, threaded)) return e;
            } else if (op == PseudoOp::JUMP_IF_FALSE || op == PseudoOp::JUMP_IF_TRUE) {
                AnyInstruction same = op;
                AnyInstruction opposite = op == PseudoOp::JUMP_IF_FALSE ? PseudoOp::JUMP_IF_TRUE : PseudoOp::JUMP_IF_FALSE;
                if (target_op == PseudoOp::JUMP || target_op == same) {
                    if (auto e = jump_thread(bi, i, same, threaded)) return e;
                } else if (target_op == opposite) {
                    // The opposite test at the target fails for sure: go past it.
                    int32_t after = g[in.target].next;
                    if (after >= 0 && after != in.target) {
                        in.target = after;
                        in.arg = label_arg(g[after]);
                        --i;
                        continue;
                    }
                }
            } else if (op == PseudoOp::JUMP || op == PseudoOp::JUMP_NO_INTERRUPT) {
                if (target_op == PseudoOp::JUMP) {
                    if (auto e = jump_thread(bi, i, PseudoOp::JUMP, threaded)) return e;
                } else if (target_op == PseudoOp::JUMP_NO_INTERRUPT) {
                    if (auto e = jump_thread(bi, i, op, threaded)) return e;
                }
            } else if (op == Opcode::STORE_FAST) {
                if (nextop == Opcode::STORE_FAST && v[i + 1].arg == arg && instr_line(in) == instr_line(v[i + 1])) {
                    in.op = Opcode::POP_TOP;
                    in.arg = 0;
                }
            } else if (op == Opcode::SWAP) {
                if (arg == 1) in.set_no_arg(Opcode::NOP);
            } else if (op == Opcode::LOAD_GLOBAL) {
                if (nextop == Opcode::PUSH_NULL && (arg & 1) == 0) {
                    in.arg = arg | 1;
                    v[i + 1].set_no_arg(Opcode::NOP);
                }
            } else if (op == Opcode::COMPARE_OP) {
                if (nextop == Opcode::TO_BOOL) {
                    in.set_no_arg(Opcode::NOP);
                    v[i + 1].op = Opcode::COMPARE_OP;
                    v[i + 1].arg = arg | 16;
                }
            } else if (op == Opcode::CONTAINS_OP || op == Opcode::IS_OP) {
                if (nextop == Opcode::TO_BOOL || nextop == Opcode::UNARY_NOT) {
                    in.set_no_arg(Opcode::NOP);
                    v[i + 1].op = op;
                    v[i + 1].arg = nextop == Opcode::TO_BOOL ? arg : arg ^ 1;
                }
            } else if (op == Opcode::TO_BOOL) {
                if (nextop == Opcode::TO_BOOL) in.set_no_arg(Opcode::NOP);
            } else if (op == Opcode::UNARY_NOT) {
                if (nextop == Opcode::TO_BOOL) {
                    in.set_no_arg(Opcode::NOP);
                    v[i + 1].set_no_arg(Opcode::UNARY_NOT);
                } else if (nextop == Opcode::UNARY_NOT) {
                    in.set_no_arg(Opcode::NOP);
                    v[i + 1].set_no_arg(Opcode::NOP);
                } else {
                    fold_unary(v, i, UnaryFold::Not);
                }
            } else if (op == Opcode::UNARY_INVERT) {
                fold_unary(v, i, UnaryFold::Invert);
            } else if (op == Opcode::UNARY_NEGATIVE) {
                fold_unary(v, i, UnaryFold::Negative);
            } else if (op == Opcode::CALL_INTRINSIC_1) {
                if (arg > INTRINSIC_TYPEALIAS) fatal_fault("CALL_INTRINSIC_1 argument out of range");
                if (arg == INTRINSIC_LIST_TO_TUPLE) {
                    if (nextop == Opcode::GET_ITER)
                        in.set_no_arg(Opcode::NOP);
                    else
                        fold_list_to_tuple(v, i);
                } else if (arg == INTRINSIC_UNARY_POSITIVE) {
                    fold_unary(v, i, UnaryFold::Positive);
                }
            } else if (op == Opcode::BINARY_OP) {
                fold_binary(v, i);
            }
            // After threading, look at the NOP again and then at the new jump.
            if (threaded) --i;
        }
        return std::nullopt;
    }

    // ---- Step 7 ----
    // A SWAP followed by more SWAPs (NOPs may sit between them) is replaced
    // by the shortest SWAP list with the same effect: the run's combined
    // permutation of the top stack slots is split into cycles, and each
    // cycle is written as SWAPs through slot 0. Returns the index of the
    // run's last instruction, or `first` when the SWAP stands alone.
    size_t collapse_swap_run(std::vector<Instr>& v, size_t first) {
        size_t end = first + 1;  // one past the run
        uint32_t deepest = v[first].arg;
        bool several = false;
        for (; end < v.size(); ++end) {
            if (v[end].op == Opcode::SWAP) {
                deepest = std::max(deepest, v[end].arg);
                several = true;
            } else if (v[end].op != Opcode::NOP) {
                break;
            }
        }
        if (!several) return first;
        // origin[d]: the slot whose value ends at depth d once the whole run
        // has executed; kSettled marks a slot already written out.
        constexpr int32_t kSettled = -1;
        std::vector<int32_t> origin(deepest);
        std::iota(origin.begin(), origin.end(), 0);
        for (size_t k = first; k < end; ++k) {
            if (v[k].op != Opcode::SWAP) continue;
            if (v[k].arg == 0) fatal_fault("SWAP 0");
            std::swap(origin[0], origin[v[k].arg - 1]);
        }
        // The new SWAPs fill the run from its end backwards; whatever stays
        // unfilled at the front turns into NOP.
        size_t fill = end;
        for (uint32_t d = 0; d < deepest; ++d) {
            if (origin[d] == kSettled || origin[d] == int32_t(d)) continue;
            for (int32_t at = int32_t(d);;) {
                if (at != 0) {
                    if (fill == first) fatal_fault("swap run overflow");
                    Instr& slot = v[--fill];
                    slot.op = Opcode::SWAP;
                    slot.arg = uint32_t(at) + 1;
                }
                int32_t from = origin[size_t(at)];
                if (from == kSettled) break;
                origin[size_t(at)] = kSettled;
                at = from;
            }
        }
        for (size_t k = first; k < fill; ++k) v[k].set_no_arg(Opcode::NOP);
        return end - 1;
    }

    static bool swappable(AnyInstruction op) {
        return op == Opcode::STORE_FAST || op == PseudoOp::STORE_FAST_MAYBE_NULL || op == Opcode::POP_TOP;
    }
    static int64_t local_written_by(const Instr& in) {
        return in.op == Opcode::STORE_FAST || in.op == PseudoOp::STORE_FAST_MAYBE_NULL ? int64_t(in.arg) : -1;
    }
    static ptrdiff_t next_swappable(const std::vector<Instr>& v, ptrdiff_t i, int32_t line) {
        while (size_t(++i) < v.size()) {
            const Instr& in = v[size_t(i)];
            if (line >= 0 && instr_line(in) != line) return -1;
            if (in.op == Opcode::NOP) continue;
            return swappable(in.op) ? i : -1;
        }
        return -1;
    }

    // Applies SWAPs by exchanging the stores and pops that follow them.
    void push_swaps_into_stores(std::vector<Instr>& v, ptrdiff_t i) {
        for (; i >= 0; --i) {
            Instr& swap = v[size_t(i)];
            if (swap.op != Opcode::SWAP) {
                if (swap.op == Opcode::NOP || swappable(swap.op)) continue;
                return;
            }
            ptrdiff_t j = next_swappable(v, i, -1);
            if (j < 0) return;
            ptrdiff_t k = j;
            int32_t line = instr_line(v[size_t(j)]);
            for (uint32_t count = swap.arg - 1; count > 0; --count) {
                k = next_swappable(v, k, line);
                if (k < 0) return;
            }
            int64_t sj = local_written_by(v[size_t(j)]), sk = local_written_by(v[size_t(k)]);
            if (sj >= 0 || sk >= 0) {
                if (sj == sk) return;
                for (ptrdiff_t m = j + 1; m < k; ++m) {
                    int64_t s = local_written_by(v[size_t(m)]);
                    if (s >= 0 && (s == sj || s == sk)) return;
                }
            }
            swap.set_no_arg(Opcode::NOP);
            std::swap(v[size_t(j)], v[size_t(k)]);
        }
    }

    void optimize_swaps(int32_t bi) {
        std::vector<Instr>& v = g[bi].instrs;
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i].op != Opcode::SWAP) continue;
            i = collapse_swap_run(v, i);
            push_swaps_into_stores(v, ptrdiff_t(i));
        }
    }

    // ---- Step 8 ----
    void remove_redundant_pairs() {
        bool done = false;
        while (!done) {
            done = true;
            Instr* prev = nullptr;
            for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
                remove_redundant_nops(g, bi);
                if (g[bi].label >= 0) prev = nullptr;
                for (Instr& in : g[bi].instrs) {
                    if (in.op == Opcode::POP_TOP && prev &&
                        (is_const_load(prev->op) || (prev->op == Opcode::COPY && prev->arg == 1))) {
                        prev->set_no_arg(Opcode::NOP);
                        in.set_no_arg(Opcode::NOP);
                        done = false;
                    }
                    prev = &in;
                }
                if ((prev && is_jump(prev->op)) || !g.has_fallthrough(bi)) prev = nullptr;
            }
        }
    }
};

}  // namespace

CfgStatus optimize_flow_graph(Cfg& g, ConstantTable& consts, int32_t first_line) {
    Optimizer o{g, consts, {}};
    if (auto e = o.check_graph()) return e;
    o.inline_exit_blocks_until_stable();
    mark_reachable(g);
    resolve_line_numbers(g, first_line);
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) o.settle_constant_tests(bi);
    for (int32_t bi = 0; bi >= 0; bi = g[bi].next) {
        if (auto e = o.peephole_block(bi)) return e;
        o.optimize_swaps(bi);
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
