// The run loop: executes one frame's code units until the frame returns,
// yields, raises past its exception table or hands a call to the trampoline.
//
// Every instruction goes through one cycle: advance lasti, fetch the unit
// with an acquire load (other threads may rewrite opcode bytes), poll the
// pending-work byte, decode opcode and argument (with the EXTENDED_ARG
// accumulator), dispatch, step past the inline caches unless the handler
// jumped, and act on the handler's outcome. Dispatch is computed goto with a
// jump table built from the opcode table (a switch where the compiler lacks
// labels as values); a specialised opcode runs its own handler when it has
// one (vm/eval/specialized/), else its base form's.
#include <atomic>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/memory_reserve.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/trace.h"
#include "vm/eval/traceback.h"
#include "vm/eval/trampoline.h"

// Handler families, inlined into the loop below.
#include "vm/eval/handlers/core.h"
#include "vm/eval/handlers/calls.h"
#include "vm/eval/handlers/names.h"
#include "vm/eval/handlers/operators.h"
#include "vm/eval/handlers/flow.h"
// The adaptive base instructions and the specialised forms.
#include "vm/eval/specialized/adaptive.h"
// The handlers of the families that are rarely hot (pattern matching,
// generators and awaiting, the instructions not built yet) stay out of the
// loop function, so that its register allocation serves the common ones.
#pragma push_macro("DZ_HANDLER")
#undef DZ_HANDLER
#define DZ_HANDLER(NAME)                                                       \
    [[gnu::noinline]] static StepOutcome op_##NAME(ExecutingFrame& f, VirtualMachine& vm, \
                                                   uint32_t oparg, uint32_t instr)
#include "vm/eval/handlers/match.h"
#include "vm/eval/handlers/generators.h"
#include "vm/eval/specialized/send.h"
#include "vm/eval/handlers/pending.h"
#pragma pop_macro("DZ_HANDLER")
#include "vm/eval/instrumented/instrumented.h"

// Labels of specialised opcodes are generated but never reached.
#pragma GCC diagnostic ignored "-Wunused-label"

namespace dz {


namespace {

// Inline-cache counts by raw opcode, as compile-time constants per label.
struct CacheCounts {
    uint8_t n[256];
};
constexpr CacheCounts make_cache_counts() {
    CacheCounts c{};
#define DZ_OPCODE(name, num, kind, caches, pops, pushes, base, flags) c.n[num] = caches;
#include "compiler/codegen/bytecode/opcodes.def"
    return c;
}
constexpr CacheCounts kCaches = make_cache_counts();
#define kCacheCount kCaches.n

// The labels whose handler never moves the frame's position when it
// continues: the next unit is known from the label (behind its caches),
// so the loop goes on from its own copy of the index instead of reading
// lasti back from the frame. A handler that jumps, skips a fused unit
// (the compare, truth and call families; the binary family has its own rule
// in the label) or may run a trace callback of this frame must stay off
// this list (trace callbacks run from the pending-work and instrumented
// paths, which read lasti back). Builds with DZ_EVAL_CHECKS verify the list
// at every step.
struct StraightLabels {
    bool on[256];
};
constexpr StraightLabels make_straight_labels() {
    StraightLabels s{};
    for (Opcode o : {Opcode::LOAD_FAST, Opcode::LOAD_FAST_CHECK, Opcode::LOAD_FAST_BORROW, Opcode::LOAD_FAST_AND_CLEAR,
                     Opcode::LOAD_FAST_LOAD_FAST, Opcode::LOAD_FAST_BORROW_LOAD_FAST_BORROW, Opcode::STORE_FAST,
                     Opcode::STORE_FAST_LOAD_FAST, Opcode::STORE_FAST_STORE_FAST, Opcode::DELETE_FAST,
                     Opcode::LOAD_CONST, Opcode::LOAD_SMALL_INT, Opcode::POP_TOP, Opcode::END_FOR, Opcode::POP_ITER,
                     Opcode::PUSH_NULL, Opcode::SWAP, Opcode::STORE_SUBSCR, Opcode::STORE_SUBSCR_DICT,
                     Opcode::STORE_SUBSCR_LIST_INT, Opcode::LOAD_GLOBAL, Opcode::LOAD_GLOBAL_MODULE,
                     Opcode::LOAD_GLOBAL_BUILTIN, Opcode::LOAD_ATTR, Opcode::LOAD_ATTR_CLASS,
                     Opcode::LOAD_ATTR_METHOD_NO_DICT, Opcode::LOAD_ATTR_METHOD_WITH_VALUES, Opcode::LOAD_ATTR_WITH_HINT,
                     Opcode::LOAD_ATTR_MODULE, Opcode::STORE_ATTR, Opcode::STORE_ATTR_WITH_HINT, Opcode::GET_ITER,
                     Opcode::BUILD_TUPLE, Opcode::BUILD_LIST, Opcode::UNPACK_SEQUENCE,
                     Opcode::UNPACK_SEQUENCE_TWO_TUPLE, Opcode::UNPACK_SEQUENCE_TUPLE, Opcode::LOAD_DEREF,
                     Opcode::LOAD_NAME, Opcode::STORE_NAME,
                     Opcode::STORE_DEREF})
        s.on[uint8_t(o)] = true;
    return s;
}
constexpr StraightLabels kStraight = make_straight_labels();

// The plain jumps (no event, no rewrite of the unit): the loop goes on at
// their target without calling a handler. The code check has verified every
// jump target, so no end test either (checked builds keep it). 0: not one of
// them; else the kind of target.
enum : uint8_t { kNotPlainJump, kJumpForward, kJumpBackNoInterrupt, kJumpBackCached };
constexpr uint8_t plain_jump_kind(uint8_t num) {
    if (num == uint8_t(Opcode::JUMP_FORWARD)) return kJumpForward;
    if (num == uint8_t(Opcode::JUMP_BACKWARD_NO_INTERRUPT)) return kJumpBackNoInterrupt;
    // The rewritten backward jumps: behind their cache unit, less the offset.
    if (num == uint8_t(Opcode::JUMP_BACKWARD_NO_JIT) || num == uint8_t(Opcode::JUMP_BACKWARD_JIT)) return kJumpBackCached;
    return kNotPlainJump;
}
// The unit a plain jump at `i` with argument `oparg` continues at, as its
// handler (vm/eval/handlers/core.h) would set it.
[[gnu::always_inline]] inline uint32_t plain_jump_target(uint8_t kind, uint32_t i, uint32_t oparg) {
    if (kind == kJumpForward) return i + 1 + oparg;
    if (kind == kJumpBackNoInterrupt) return i + 1 - oparg;
    return i + 2 - oparg;
}

// The labels whose handlers report every move in their outcome
// (dz_continue_at: a taken jump, a loop's exit, a fused successor skipped)
// and otherwise leave the position at i + 1: the loop goes on from the
// outcome without reading lasti back from the frame. Every handler of these
// families and of their specialised forms must move the position only that
// way; builds with DZ_EVAL_CHECKS verify it at every step.
constexpr bool reports_moves(Opcode base) {
    switch (base) {
        case Opcode::BINARY_OP: case Opcode::COPY: case Opcode::COMPARE_OP: case Opcode::TO_BOOL:
        case Opcode::IS_OP: case Opcode::CONTAINS_OP: case Opcode::POP_JUMP_IF_FALSE:
        case Opcode::POP_JUMP_IF_TRUE: case Opcode::POP_JUMP_IF_NONE: case Opcode::POP_JUMP_IF_NOT_NONE:
        case Opcode::FOR_ITER: case Opcode::JUMP_BACKWARD:
            return true;
        default:
            return false;
    }
}

// Reads one 6-bit-group number of the exception table; false when the table
// ended before the field began.
inline bool read_exc_varint(const uint8_t*& p, const uint8_t* end, uint32_t& out) {
    if (p >= end) return false;
    uint32_t v = *p & 63;
    while (*p & 64) {
        ++p;
        if (p >= end) {
            out = v;
            return true;
        }
        v = (v << 6) | (*p & 63);
    }
    ++p;
    out = v;
    return true;
}

// Searches the exception table for the first entry covering `index`.
bool find_handler(const CodeObject* code, uint32_t index, uint32_t& target, uint32_t& depth_lasti) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(code->co_exceptiontable.data());
    const uint8_t* end = p + code->co_exceptiontable.size();
    while (p < end) {
        if (!(*p & 0x80)) return false;
        uint32_t start, size, tgt, dl;
        if (!read_exc_varint(p, end, start)) return false;
        if (!read_exc_varint(p, end, size)) return false;
        if (!read_exc_varint(p, end, tgt)) return false;
        if (!read_exc_varint(p, end, dl)) return false;
        if (start <= index && index - start < size) {
            target = tgt;
            depth_lasti = dl;
            return true;
        }
    }
    return false;
}

// The base opcode of the instruction at unit `i` that raised, read back for
// the exception path (so the loop keeps no copy of each fetched opcode): a
// line or instruction marker stands for the opcode it displaced, found in
// the side tables as the marker's own handler finds it; a unit rewritten
// meanwhile (specialised, instrumented or not) has the same base.
[[gnu::noinline]] uint8_t raised_base_opcode(CodeObject* code, uint32_t i) {
    const uint8_t line = uint8_t(Opcode::INSTRUMENTED_LINE), instruction = uint8_t(Opcode::INSTRUMENTED_INSTRUCTION);
    uint8_t op = unit_opcode(code->units.units[i].load(std::memory_order_acquire));
    for (int tries = 0; tries < 2 && (op == line || op == instruction); ++tries) {
        uint8_t displaced = 0;
        {
            ReadGuard g(code->monitoring.lock);
            if (const CodeSideTables* t = code->monitoring.tables.get()) {
                const std::vector<uint8_t>& first = op == line ? t->line : t->instruction;
                if (i < first.size()) displaced = first[i];
                if (displaced == instruction) displaced = i < t->instruction.size() ? t->instruction[i] : 0;
            }
        }
        if (displaced != 0) return uint8_t(deopt_opcode(Opcode(displaced)));
        // The markers were removed meanwhile: the unit holds its own opcode.
        op = unit_opcode(code->units.units[i].load(std::memory_order_acquire));
    }
    return uint8_t(deopt_opcode(Opcode(op)));
}

}  // namespace

// With an exception: searches the handler of instruction `index`; found,
// the value stack is cut to the handler's depth, the raising position is
// pushed when asked, then the exception, and execution continues at the
// handler. Not found: the exception is raised out of the frame.
StepOutcome unwind_to_handler(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* exc, uint32_t index) {
    uint32_t target = 0, dl = 0;
    if (!find_handler(f.code, index, target, dl)) return {kStepRaise, exc};
    uint32_t depth = (dl >> 1) & 0xFFFF;
    while (f.lp->depth() > depth) pop_drop(f);
    // Checked outside code may raise after taking entries the handler keeps:
    // they are filled with None (compiled code never needs this).
    while (__builtin_expect(f.lp->depth() < depth, 0)) push_borrowed(f, vm.ctx->none_value);
    if (dl & 1) {
        uint32_t lasti = f.frame->lasti;
        push(f, new_int_u32(lasti ? lasti - 1 : 0));
    }
    push_ref(f, stackref_owned(exc));
    f.frame->lasti = target;
    return dz_continue();
}

// The events of the exception path, when some tool may want them: RAISE
// (RERAISE for the re-raising instructions), then EXCEPTION_HANDLED when a
// handler of this code catches it, PY_UNWIND when it leaves the frame. A
// callback's exception replaces the one being reported.
constexpr uint32_t kExceptionEvents = mon::bit(mon::RAISE) | mon::bit(mon::RERAISE) |
                                      mon::bit(mon::EXCEPTION_HANDLED) | mon::bit(mon::PY_UNWIND);

[[gnu::noinline]] StepOutcome monitored_unwind(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* exc, uint32_t i,
                                             bool reraise) {
    const uint32_t off = 2 * i;
    auto replace = [&](VoidResult r) {
        if (r.is_err()) {
            decref(exc);
            exc = r.take_err().take().release();
        }
    };
    replace(fire_value_event(vm, reraise ? mon::RERAISE : mon::RAISE, f, off, exc));
    uint32_t target = 0, dl = 0;
    if (find_handler(f.code, i, target, dl)) replace(fire_value_event(vm, mon::EXCEPTION_HANDLED, f, off, exc));
    else replace(fire_value_event(vm, mon::PY_UNWIND, f, off, exc));
    return unwind_to_handler(f, vm, exc, i);
}

// The work behind a set pending-work bit, out of the loop: the safe point's
// work (signals, hand-overs), then line and opcode events when this thread
// traces. 0: run unit i; 1: continue at lasti; 2: the frame raises out.obj.
[[gnu::noinline]] uint32_t pending_work_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t i, StepOutcome& out) {
    const uint8_t pw = pending_work_flags.load(std::memory_order_relaxed);
    if (pw & uint8_t(~kPendingTrace)) {
        VoidResult r = eval_breaker(vm);
        if (r.is_err()) {
            ObjectHeader* exc = r.take_err().take().release();
            exc = add_traceback_entry_traced(vm, f, exc, i);
            chain_exception_context(vm, exc);
            out = (monitoring_active_events(vm) & kExceptionEvents) ? monitored_unwind(f, vm, exc, i, false)
                                                                   : unwind_to_handler(f, vm, exc, i);
            return out.code == kStepContinue ? 1 : 2;
        }
    }
    // A pending MemoryError is raised where a program can expect to be
    // interrupted (a function's start, a loop's jump back), not between any
    // two instructions (say, between taking a lock and entering the `with`
    // block that releases it).
    if (pw & pending::kMemory) {
        Opcode base = deopt_opcode(Opcode(unit_opcode(f.code->units.units[i].load(std::memory_order_relaxed))));
        if ((base == Opcode::RESUME || base == Opcode::JUMP_BACKWARD) && take_pending_memory_error()) {
            ObjectHeader* exc = new_memory_error(vm).take().release();
            exc = add_traceback_entry_traced(vm, f, exc, i);
            chain_exception_context(vm, exc);
            out = (monitoring_active_events(vm) & kExceptionEvents) ? monitored_unwind(f, vm, exc, i, false)
                                                                   : unwind_to_handler(f, vm, exc, i);
            return out.code == kStepContinue ? 1 : 2;
        }
    }
    if ((pw & kPendingTrace) && vm.tracing) {
        out = trace_instruction(f, vm, i);
        if (out.code == kStepRaise) return 2;
        if (f.frame->lasti != i + 1) return 1;
    }
    return 0;
}

// One test per frame run: with a trace or profile function installed the
// run is bracketed by its call and return events.
FrameResult run_frame(ExecutingFrame& f, VirtualMachine& vm) {
    if (__builtin_expect(vm.tracing != 0, 0)) return run_frame_traced(f, vm);
    FrameResult r = run_frame_loop(f, vm);
    // Tracing switched on while the frame ran (by a call in it or below):
    // its return event is still due.
    if (__builtin_expect(vm.tracing != 0, 0)) return finish_traced_run(f, vm, r);
    return r;
}

namespace {
FrameResult run_frame_steps(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* entry_exc, uint32_t entry_instr);
}  // namespace

// An allocation without an error path that finds no memory (the memory
// reserve given back: a program that keeps memory exhausted after catching
// MemoryError) throws std::bad_alloc from within a step. The step takes its
// operands off the stack as it goes, so the stack is consistent wherever it
// stops (at worst a reference it held is never released): the frame view
// the step was running in raises MemoryError at its instruction, as if the
// instruction had raised it, through the loop's entry for a callee's
// exception.
FrameResult run_frame_loop(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* entry_exc,
                           uint32_t entry_instr) noexcept {
    for (;;) {
        try {
            return run_frame_steps(f, vm, entry_exc, entry_instr);
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        entry_instr = f.frame->lasti == 0 ? 0 : f.frame->lasti - 1;
        entry_exc = new_memory_error(vm).take().release();
    }
}

namespace {

[[gnu::noinline]] FrameResult run_frame_steps(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* entry_exc,
                                              uint32_t entry_instr) {
    // The frame being run; the trampoline's in-loop switches (flat_cur set)
    // change it to a callee or back to a caller.
    InterpreterFrame* fr = f.frame;
    std::atomic<uint16_t>* units = f.code->units.units.get();
    uint32_t n_units = f.code->units.size;
#define DZ_FRAME_SWITCHED()                \
    do {                                   \
        fr = f.frame;                      \
        units = f.code->units.units.get(); \
        n_units = f.code->units.size;      \
        ext = 0;                           \
    } while (0)
    uint32_t ext = 0;   // EXTENDED_ARG accumulator
    uint32_t i = 0;     // the unit being executed
    uint32_t oparg = 0;
    uint8_t opcode = 0;
    StepOutcome out;

#if defined(__GNUC__)
    static void* s_table[256];
    static std::atomic<bool> s_table_ready{false};
    if (!s_table_ready.load(std::memory_order_acquire)) {
        for (auto& e : s_table) e = &&L_unknown;
#define DZ_OPCODE(name, num, kind, caches, pops, pushes, base, flags) \
        s_table[num] = (num) < 212 ? &&L_##name : &&L_instrumented;
#include "compiler/codegen/bytecode/opcodes.def"
        s_table[uint8_t(Opcode::EXTENDED_ARG)] = &&L_extended_arg;
        for (int k : {17, 20}) s_table[k] = &&L_unknown;
        for (int k = 121; k <= 127; ++k) s_table[k] = &&L_unknown;
        s_table_ready.store(true, std::memory_order_release);
    }
#define DZ_DISPATCH() goto* s_table[opcode]
#else
#define DZ_DISPATCH() goto dispatch_switch
#endif

    // Re-entered to raise a callee's exception at the calling instruction.
    if (__builtin_expect(entry_exc != nullptr, 0)) {
        if (entry_instr >= n_units) frame_fatal(f, "instruction fetch past the end of the code");
        i = entry_instr;
        uint16_t unit_ = units[i].load(std::memory_order_acquire);
        oparg = unit_arg(unit_);
        out = {kStepRaise, entry_exc};
        goto outcome;
    }

    // The fetch, decode and dispatch step. It is repeated at the end of every
    // handler label (threaded dispatch) so each opcode has its own indirect
    // jump, which the branch predictor learns per opcode.
#define DZ_DISPATCH_AT(NEXT, CHECK_END)                                                 \
    do {                                                                                \
        i = (NEXT);                                                                     \
        if ((CHECK_END) && __builtin_expect(i >= n_units, 0)) goto fetch_past_end;      \
        fr->lasti = i + 1;                                                              \
        uint16_t unit_ = units[i].load(std::memory_order_acquire);                     \
        if (__builtin_expect(pending_work_flags.load(std::memory_order_relaxed) != 0, 0)) \
            goto pending_work;                                                          \
        opcode = unit_opcode(unit_);                                                    \
        oparg = (ext << 8) | unit_arg(unit_);                                           \
        ext = 0;                                                                        \
        DZ_DISPATCH();                                                                  \
    } while (0)
#define DZ_FETCH_DISPATCH() DZ_DISPATCH_AT(fr->lasti, true)

    // The same from a known next unit: a straight-line label's successor (the
    // end test only in checked builds: code always ends in a terminator).
#define DZ_NEXT_DISPATCH(NEXT) DZ_DISPATCH_AT(NEXT, kEvalChecks)

    // The entry polls like any fetch: a frame that a native caller runs (a
    // key function of sorted(), say) raises a pending MemoryError at its
    // function start. The pending-work return and the exception paths fetch
    // without a poll: the work just done is not asked for again, and the
    // next instruction polls.
    DZ_FETCH_DISPATCH();
next_instruction:
    do {
        i = fr->lasti;
        if (__builtin_expect(i >= n_units, 0)) goto fetch_past_end;
        fr->lasti = i + 1;
        uint16_t unit_ = units[i].load(std::memory_order_acquire);
        opcode = unit_opcode(unit_);
        oparg = (ext << 8) | unit_arg(unit_);
        ext = 0;
        DZ_DISPATCH();
    } while (0);

fetch_past_end:
    frame_fatal(f, "instruction fetch past the end of the code");

pending_work: {
    // 0: run unit i; 1: continue at lasti; 2: the frame raises out.obj.
    // (Its own outcome record: one whose address is taken would keep
    // `out` in memory, stored by every handler.)
    StepOutcome pw_out{kStepContinue, nullptr};
    uint32_t act = pending_work_step(f, vm, i, pw_out);
    out = pw_out;
    if (__builtin_expect(act == 0, 1)) {
        // The work is done: fetch the same unit again (without a poll).
        fr->lasti = i;
        goto next_instruction;
    }
    if (act == 1) {
        ext = 0;
        goto next_instruction;
    }
    goto frame_raised;
}

#if !defined(__GNUC__)
dispatch_switch:
    switch (opcode) {
#define DZ_OPCODE(name, num, kind, caches, pops, pushes, base, flags) \
    case num:                                                        \
        if ((num) >= 212) goto L_instrumented;                       \
        goto L_##base;
#include "compiler/codegen/bytecode/opcodes.def"
    default:
        goto L_unknown;
    }
#endif

    // One label per opcode. A specialised form with a handler of its own
    // runs it; the other specialised forms run their base form's label.
    // A label that continues goes on at the next unit without the end test
    // (checked builds keep it): its handler either left the position at
    // i + 1 (on behind the caches) or moved it to a target that the code
    // check verified (a jump, a loop's exit, a fused successor's jump). No
    // trace callback can move this frame's position meanwhile: setting
    // f_lineno needs a line event of this frame, and those fire only on the
    // pending-work and instrumented paths, which keep the end test.
#define DZ_OPCODE(name, num, kind, caches, pops, pushes, base, flags)              \
    L_##name : {                                                                    \
        if constexpr (plain_jump_kind(num) != kNotPlainJump) {                      \
            DZ_NEXT_DISPATCH(plain_jump_target(plain_jump_kind(num), i, oparg));    \
        } else if constexpr (OwnForm<num>::value) {                                 \
            out = op_form<num>(f, vm, oparg, i);                                    \
        } else if constexpr ((num) != uint8_t(Opcode::base)) {                      \
            goto L_##base;                                                          \
        } else {                                                                    \
            out = op_##base(f, vm, oparg, i);                                       \
        }                                                                           \
        if constexpr (kStraight.on[num]) {                                          \
            if (__builtin_expect(out.code == kStepContinue, 1)) {                   \
                if (kEvalChecks && fr->lasti != i + 1)                              \
                    frame_fatal(f, "a straight-line handler moved the position");   \
                DZ_NEXT_DISPATCH(i + 1 + kCacheCount[num]);                         \
            }                                                                       \
        } else if constexpr (reports_moves(Opcode::base)) {                         \
            /* Stayed put, or moved where the outcome says. */                      \
            if (__builtin_expect(out.code == kStepContinue, 1)) {                   \
                if (kEvalChecks && fr->lasti != continue_target(out, i + 1))        \
                    frame_fatal(f, "a handler moved the position without saying so"); \
                DZ_NEXT_DISPATCH(continue_target(out, i + 1 + kCacheCount[num]));   \
            }                                                                       \
        }                                                                           \
        if (__builtin_expect(out.code == kStepContinue, 1)) {                       \
            /* Stayed put (on behind the caches) or moved to a checked target. */ \
            const uint32_t at_ = fr->lasti;                                         \
            DZ_NEXT_DISPATCH(at_ == i + 1 ? i + 1 + kCacheCount[num] : at_);        \
        }                                                                           \
        if (kCacheCount[num] && fr->lasti == i + 1) fr->lasti = i + 1 + kCacheCount[num]; \
        goto outcome;                                                               \
    }
#include "compiler/codegen/bytecode/opcodes.def"

L_extended_arg:
    ext = oparg;
    DZ_FETCH_DISPATCH();

L_instrumented:
    // sys.monitoring's forms: their events, then their base work. A
    // line or instruction marker hands back the opcode it displaced, which
    // runs as if fetched (with the same argument and accumulator). The
    // opcode is read again from the unit (the dispatch keeps no copy of it):
    // markers removed by another thread meanwhile leave the unit's own
    // opcode, which then runs as if fetched.
    opcode = unit_opcode(units[i].load(std::memory_order_acquire));
    if (__builtin_expect(opcode < 212, 0)) DZ_DISPATCH();
instrumented_run:
    out = execute_instrumented(f, vm, opcode, oparg, i);
    if (out.code == kStepRedispatch) {
        // A displaced instrumented form runs here with its own opcode (the
        // unit still holds the marker).
        opcode = f.displaced_opcode;
        if (opcode >= 212 && is_valid_opcode(opcode)) goto instrumented_run;
        DZ_DISPATCH();
    }
    if (kCacheCount[opcode] && fr->lasti == i + 1) fr->lasti = i + 1 + kCacheCount[opcode];
    if (__builtin_expect(out.code == kStepContinue, 1)) DZ_FETCH_DISPATCH();
    goto outcome;

L_unknown:
    frame_fatal(f, "unknown opcode");

outcome:
    if (out.code != kStepRaise) {
        if (out.code == kStepEntered) {
            // The exact-argument call forms switched the view themselves.
            DZ_FRAME_SWITCHED();
            DZ_FETCH_DISPATCH();
        }
        if (f.flat_cur) {
            // Under the trampoline a plain Python call enters its callee and
            // a return goes back to a plain caller right here.
            if (out.code == kStepTailCall) {
                flat_enter_callee(f, vm);
                DZ_FRAME_SWITCHED();
                DZ_FETCH_DISPATCH();
            }
            if (out.code == int32_t(FrameResultCode::Returned) && flat_return_to_caller(f, vm, out.obj)) {
                DZ_FRAME_SWITCHED();
                DZ_FETCH_DISPATCH();
            }
        }
        return {FrameResultCode(out.code), out.obj};
    }
    {
        // The exception path.
        ObjectHeader* exc = out.obj;
        uint8_t o = raised_base_opcode(f.code, i);
        bool reraise = o == uint8_t(Opcode::CLEANUP_THROW) || o == uint8_t(Opcode::END_ASYNC_FOR) ||
                       o == uint8_t(Opcode::RERAISE) ||
                       (o == uint8_t(Opcode::RAISE_VARARGS) && (oparg == 0 || oparg == 3));
        if (!reraise) {
            bool had_tb = exception_has_traceback(exc);
            exc = add_traceback_entry_traced(vm, f, exc, i);
            if (!had_tb || o == uint8_t(Opcode::RAISE_VARARGS)) chain_exception_context(vm, exc);
        }
        if (__builtin_expect((monitoring_active_events(vm) & kExceptionEvents) != 0, 0))
            out = monitored_unwind(f, vm, exc, i, reraise);
        else
            out = unwind_to_handler(f, vm, exc, i);
        if (out.code == kStepContinue) goto next_instruction;
        goto frame_raised;
    }

frame_raised:
    // The exception leaves the frame: under the trampoline a plain caller
    // raises it at its call, as if the loop had been entered there with it.
    if (f.flat_cur) {
        uint32_t at;
        ObjectHeader* exc = out.obj;
        if (flat_raise_in_caller(f, vm, at)) {
            DZ_FRAME_SWITCHED();
            if (at >= n_units) frame_fatal(f, "instruction fetch past the end of the code");
            i = at;
            uint16_t unit_ = units[i].load(std::memory_order_acquire);
            oparg = unit_arg(unit_);
            out = {kStepRaise, exc};
            goto outcome;
        }
    }
    return {FrameResultCode::Raised, out.obj};
#undef DZ_FRAME_SWITCHED
}

}  // namespace

}  // namespace dz
