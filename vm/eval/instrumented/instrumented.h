// The instrumented opcodes (234-254) that sys.monitoring places in a code
// object: each fires its events, then does the work of its base opcode by
// calling that opcode's own handler, so instrumentation changes no
// behaviour. INSTRUMENTED_LINE and INSTRUMENTED_INSTRUCTION fire their
// events and hand the displaced opcode back to the run loop, which
// dispatches it as if it had fetched it (an EXTENDED_ARG keeps its
// accumulated argument that way, and the exception path sees the opcode
// that really ran).
//
// Included only by vm/eval/run_loop.cpp, after the handler families; out
// of the loop function, since instrumented code is rarely hot.
#pragma once
#include <string>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/monitoring.h"
#include "vm/eval/traceback.h"
#include "types/containers/list.h"
#include "vm/gen/coro.h"

namespace dz {

// The outcome of INSTRUMENTED_LINE / INSTRUMENTED_INSTRUCTION: run
// f.displaced_opcode with the same argument.
inline constexpr int32_t kStepRedispatch = -3;

namespace instrumented {

// Tests the set that execute_instrumented stored in the frame for this instruction, so a helper
// must be reached through it or it would read a stale set.
inline bool active(const ExecutingFrame& f, uint32_t event) { return f.active_events & mon::bit(event); }

// A callback's error as the instruction's outcome.
inline StepOutcome raise_void(VoidResult& r) { return dz_raise(r.take_err()); }

// The calls (CALL, CALL_KW, CALL_FUNCTION_EX) and LOAD_SUPER_ATTR: CALL
// before, C_RETURN or C_RAISE after for callables that are not Python
// functions.
[[gnu::noinline]] static StepOutcome call_family(ExecutingFrame& f, VirtualMachine& vm, Opcode base, uint32_t oparg,
                                                 uint32_t instr) {
    // LOAD_SUPER_ATTR is the default case, so a further base opcode needs its own case here and in
    // the switch on the operands below.
    auto run_base = [&]() -> StepOutcome {
        switch (base) {
            case Opcode::CALL: return op_CALL(f, vm, oparg, instr);
            case Opcode::CALL_KW: return op_CALL_KW(f, vm, oparg, instr);
            case Opcode::CALL_FUNCTION_EX: return op_CALL_FUNCTION_EX(f, vm, oparg, instr);
            default: return op_LOAD_SUPER_ATTR(f, vm, oparg, instr);
        }
    };
    // The C_RETURN and C_RAISE events depend on CALL: when CALL is not active, neither is
    // considered.
    if (!active(f, mon::CALL)) return run_base();
    ObjectHeader* missing = monitoring_missing();
    ObjectHeader* callable = nullptr;
    // The marker is what the callbacks get when the call has no first argument to show.
    ObjectHeader* arg0 = missing;
    switch (base) {
        case Opcode::CALL: {
            // Depth 1 is the top entry. With oparg 2 the callable is at depth 4, self (or an empty
            // entry) at 3 and the first argument at 2, which is peek(oparg).
            callable = peek(f, oparg + 2);
            ObjectHeader* self = peek(f, oparg + 1);
            if (self) arg0 = self;
            else if (oparg) arg0 = peek(f, oparg);
            break;
        }
        case Opcode::CALL_KW: {
            ObjectHeader* names = top(f);
            // oparg counts the keyword values too, so a first positional argument exists only if
            // oparg exceeds the number of names. The names tuple on top puts the rest one entry
            // deeper: for f(a, b, k=c), oparg is 3 and nkw 1, with the callable at depth 6, self
            // at 5 and a at 4.
            uint32_t nkw = is_tuple(names) ? uint32_t(tuple_len(names)) : 0;
            callable = peek(f, oparg + 3);
            ObjectHeader* self = peek(f, oparg + 2);
            if (self) arg0 = self;
            else if (oparg > nkw) arg0 = peek(f, oparg + 1);
            break;
        }
        case Opcode::CALL_FUNCTION_EX: {
            // The layout is fixed here, whatever the number of arguments. Arguments that are
            // neither a list nor a tuple are not iterated for the event, so the marker is shown
            // unless self is present.
            callable = peek(f, 4);
            ObjectHeader* self = peek(f, 3);
            ObjectHeader* args = peek(f, 2);
            if (args && args->cls == vm.ctx->list_type) {
                // The collector would take the list's items: they become
                // the tuple now, so that the event shows the call's first
                // argument.
                set_peek(f, 2, new_tuple_from_vec(list_snapshot(*list_payload(args))));
                // Read again, because the stack entry now holds the tuple and `args` still points
                // to the list.
                args = peek(f, 2);
            }
            if (self) arg0 = self;
            else if (args && is_tuple(args) && tuple_len(args) > 0) arg0 = tuple_item(args, 0);
            break;
        }
        default:
            // The callable is the `super` object looked up by the code. Bit 2 of oparg marks the
            // two-argument form, whose class is shown as the first argument; the zero-argument
            // form shows the marker.
            callable = peek(f, 3);
            if (oparg & 2) arg0 = peek(f, 2);
            break;
    }
    if (!callable) frame_fatal(f, "call of an empty stack entry");
    // Events carry byte offsets, and a code unit is two bytes: unit 5 is offset 10.
    const uint32_t off = 2 * instr;
    // The base handler consumes the operands, yet the callable's type and both objects are needed
    // afterwards. These references keep them alive until the closing event has fired.
    OwnedRef keep_callable = OwnedRef::borrow(callable);
    OwnedRef keep_arg = OwnedRef::borrow(arg0);
    VoidResult c = fire_call_like_event(vm, mon::CALL, f, off, callable, arg0);
    // An error from the CALL callback takes the place of the call: the base handler does not run.
    if (c.is_err()) return raise_void(c);
    StepOutcome out = run_base();
    // A Python function gets no C event, whatever the outcome of the base handler.
    if (callable->cls == vm.ctx->function_type) return out;
    if (out.code == kStepRaise) {
        VoidResult e = fire_call_like_event(vm, mon::C_RAISE, f, off, callable, arg0);
        if (e.is_err()) {
            // The callback's error replaces the one the call raised, whose reference in the
            // outcome must be released here.
            decref(out.obj);
            return raise_void(e);
        }
        return out;
    }
    // C_RETURN is fired only when the base handler completed the instruction. An outcome that is
    // neither a raise nor a continue is passed on without a closing event.
    if (out.code == kStepContinue) {
        VoidResult e = fire_call_like_event(vm, mon::C_RETURN, f, off, callable, arg0);
        if (e.is_err()) {
            pop_drop(f);
            return raise_void(e);
        }
    }
    return out;
}

// The four conditional jumps: a taken jump reports BRANCH_RIGHT; the
// not-taken direction is reported by the NOT_TAKEN after the jump.
[[gnu::noinline]] static StepOutcome pop_jump(ExecutingFrame& f, VirtualMachine& vm, Opcode op, uint32_t oparg,
                                              uint32_t instr) {
    // The entry comes off the stack as it is, so each path below must drop it once, and only after
    // the last use of `o`.
    PyStackRef r = pop_ref(f);
    ObjectHeader* o = stackref_object(r);
    bool jump;
    switch (op) {
        // The two None forms compare identity and run no user code; the other two may call the
        // object's truth method, which can raise.
        case Opcode::INSTRUMENTED_POP_JUMP_IF_NONE: jump = o == vm.ctx->none_value; break;
        case Opcode::INSTRUMENTED_POP_JUMP_IF_NOT_NONE: jump = o != vm.ctx->none_value; break;
        default: {
            bool when = op == Opcode::INSTRUMENTED_POP_JUMP_IF_TRUE;
            bool t;
            if (o == vm.ctx->true_value) t = true;
            else if (o == vm.ctx->false_value) t = false;
            else {
                CallResult<bool> b = object_is_true(vm, o);
                if (b.is_err()) {
                    drop_stackref(r);
                    return dz_raise_result(b);
                }
                t = b.value();
            }
            jump = t == when;
            break;
        }
    }
    drop_stackref(r);
    if (!jump) return dz_continue();
    // The target lies oparg units past the jump and its cache unit. For a jump at unit 10 with
    // oparg 5, lasti becomes 17 and the event reports offsets 20 to 34.
    f.frame->lasti = instr + 2 + oparg;
    if (active(f, mon::BRANCH_RIGHT)) {
        VoidResult e = fire_jump_like_event(vm, mon::BRANCH_RIGHT, f, 2 * instr, 2 * f.frame->lasti);
        if (e.is_err()) return raise_void(e);
    }
    return dz_continue();
}

// INSTRUMENTED_LINE and INSTRUMENTED_INSTRUCTION: the events, then the
// displaced opcode goes back to the loop.
[[gnu::noinline]] static StepOutcome line_or_instruction(ExecutingFrame& f, VirtualMachine& vm, bool line,
                                                         uint32_t instr) {
    CodeObject* code = f.code;
    uint8_t displaced = 0;
    bool chain = false;
    {
        // The tables and the unit are read under one lock, so that they are seen in a matching
        // state. The scope ends before the events fire, so no callback runs while this guard is
        // held.
        ReadGuard g(code->monitoring.lock);
        const CodeSideTables* t = code->monitoring.tables.get();
        uint8_t now = unit_opcode(code->units.units[instr].load(std::memory_order_acquire));
        // A marker in the unit without any side tables leaves no way to find the real opcode. If
        // the unit no longer holds a marker, `displaced` stays 0 and the instruction is fetched
        // again below.
        if (!t && (now == uint8_t(Opcode::INSTRUMENTED_LINE) || now == uint8_t(Opcode::INSTRUMENTED_INSTRUCTION)))
            frame_fatal(f, line ? "invalid opcode in side-table chain" : "invalid opcode in instruction side-table");
        if (t) {
            const std::vector<uint8_t>& first = line ? t->line : t->instruction;
            if (instr >= first.size()) frame_fatal(f, "side-table index beyond the table");
            displaced = first[instr];
            // Both markers were placed on this unit: the line table then holds the instruction
            // marker, and the real opcode is in the instruction table. `chain` makes the
            // INSTRUCTION event fire as well.
            if (line && displaced == uint8_t(Opcode::INSTRUMENTED_INSTRUCTION)) {
                chain = true;
                if (instr >= t->instruction.size()) frame_fatal(f, "side-table index beyond the table");
                displaced = t->instruction[instr];
            }
        }
    }
    if (displaced == 0) {
        // Another thread removed the markers between the fetch and the
        // lookup: the unit holds its own opcode again and runs from there.
        f.frame->lasti = instr;
        return dz_continue();
    }
    const uint32_t off = 2 * instr;
    if (line) {
        int32_t l = code_line_at(code, instr);
        // A line event fires only when the line differs from the last one recorded in the frame,
        // and not for units without a line. The new line is recorded before the callback runs, so
        // it stays recorded even if the callback raises.
        if (l >= 0 && l != f.frame->last_traced_line) {
            f.frame->last_traced_line = l;
            VoidResult e = fire_line_event(vm, f, off, l);
            if (e.is_err()) return raise_void(e);
        }
    }
    // The INSTRUCTION event follows the line event and is skipped if the line callback raised.
    if (!line || chain) {
        VoidResult e = fire_offset_event(vm, mon::INSTRUCTION, f, off);
        if (e.is_err()) return raise_void(e);
    }
    // The opcode handed back must be a real one: a marker would send the run loop straight back
    // here.
    if (!is_valid_opcode(displaced) || displaced == uint8_t(Opcode::INSTRUMENTED_LINE) ||
        displaced == uint8_t(Opcode::INSTRUMENTED_INSTRUCTION))
        frame_fatal(f, line ? "invalid opcode in side-table chain" : "invalid opcode in instruction side-table");
    f.displaced_opcode = displaced;
    return {kStepRedispatch, nullptr};
}

}  // namespace instrumented

// One instrumented instruction: `opcode` is the unit's opcode (234-254),
// `oparg` the full argument, `instr` the unit's index.
[[gnu::noinline]] static StepOutcome execute_instrumented(ExecutingFrame& f, VirtualMachine& vm, uint8_t opcode,
                                                          uint32_t oparg, uint32_t instr) {
    using namespace instrumented;
    Opcode op = Opcode(opcode);
    // The line is recorded so that a later line marker on the same line does not fire.
    // INSTRUMENTED_LINE is left out because it compares with the previous value itself, and would
    // otherwise find its own line there and stay silent. RESUME is left out so that it does not
    // suppress the event of code sharing its line.
    if (op != Opcode::INSTRUMENTED_RESUME && op != Opcode::INSTRUMENTED_LINE) {
        int32_t l = code_line_at(f.code, instr);
        if (l >= 0) f.frame->last_traced_line = l;
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The set is read once, after the fence, and kept in the frame: the checks of this instruction
    // use it even if a callback changes the active events meanwhile.
    f.active_events = monitoring_active_events(vm);
    const uint32_t off = 2 * instr;
    switch (op) {
        case Opcode::INSTRUMENTED_END_FOR: {
            // The exhausted iterator lies under the value on top. Only for a generator is that
            // value reported; for other iterators it is just dropped. The event must come before
            // the pop, since it passes the value.
            ObjectHeader* below = peek(f, 2);
            if (active(f, mon::STOP_ITERATION) && below && is_generator_object(below)) {
                VoidResult e = fire_stop_iteration_event(vm, f, off, top(f));
                pop_drop(f);
                if (e.is_err()) return raise_void(e);
                return dz_continue();
            }
            pop_drop(f);
            return dz_continue();
        }
        case Opcode::INSTRUMENTED_POP_ITER: return op_POP_ITER(f, vm, oparg, instr);
        case Opcode::INSTRUMENTED_END_SEND: {
            // As for END_FOR, but a coroutine counts too. If the callback raises, op_END_SEND does
            // not run, so the value and the receiver are both popped here.
            ObjectHeader* receiver = peek(f, 2);
            if (active(f, mon::STOP_ITERATION) && receiver &&
                (is_generator_object(receiver) || is_coroutine_object(receiver))) {
                VoidResult e = fire_stop_iteration_event(vm, f, off, top(f));
                if (e.is_err()) {
                    pop_drop(f);
                    pop_drop(f);
                    return raise_void(e);
                }
            }
            return op_END_SEND(f, vm, oparg, instr);
        }
        case Opcode::INSTRUMENTED_FOR_ITER: {
            // The base handler goes first, because the direction is known only once the iterator
            // has been asked for its next value.
            StepOutcome out = op_FOR_ITER(f, vm, oparg, instr);
            if (out.code != kStepContinue) return out;
            uint32_t lasti = f.frame->lasti;
            // The loop has already advanced lasti to instr + 1, and it stays there when a value
            // was produced; a different lasti means the loop ended. For an instruction at unit 10
            // that produced a value, BRANCH_LEFT reports offset 20 to 2 * (11 + 1) = 24.
            bool produced = lasti == instr + 1;
            uint32_t event = produced ? mon::BRANCH_LEFT : mon::BRANCH_RIGHT;
            if (active(f, event)) {
                VoidResult e = fire_jump_like_event(vm, event, f, off, 2 * (lasti + 1));
                if (e.is_err()) return raise_void(e);
            }
            return out;
        }
        case Opcode::INSTRUMENTED_INSTRUCTION: return line_or_instruction(f, vm, false, instr);
        case Opcode::INSTRUMENTED_LINE: return line_or_instruction(f, vm, true, instr);
        case Opcode::INSTRUMENTED_JUMP_FORWARD: {
            // lasti is already one past the instruction, so oparg is added to that. From unit 10
            // with oparg 4 it goes from 11 to 15, reported as 20 to 30.
            f.frame->lasti += oparg;
            if (active(f, mon::JUMP)) {
                VoidResult e = fire_jump_like_event(vm, mon::JUMP, f, off, 2 * f.frame->lasti);
                if (e.is_err()) return raise_void(e);
            }
            return dz_continue();
        }
        case Opcode::INSTRUMENTED_JUMP_BACKWARD: {
            // The extra 1 steps over the cache unit, from whose end the distance counts. From unit
            // 20 with oparg 12, lasti goes from 21 to 10, reported as 40 to 20.
            f.frame->lasti = f.frame->lasti + 1 - oparg;
            if (active(f, mon::JUMP)) {
                VoidResult e = fire_jump_like_event(vm, mon::JUMP, f, off, 2 * f.frame->lasti);
                if (e.is_err()) return raise_void(e);
            }
            return dz_continue();
        }
        case Opcode::INSTRUMENTED_NOT_TAKEN: {
            if (active(f, mon::BRANCH_LEFT)) {
                uint32_t lasti = f.frame->lasti;
                // The event's source is the jump before this unit, found by walking back over
                // cache units, which have opcode 0. With the jump at 10, its cache at 11 and
                // NOT_TAKEN at 12, lasti is 13, src starts at 11 and stops at 10, and the event
                // reports 20 to 26.
                uint32_t src = lasti >= 2 ? lasti - 2 : 0;
                while (src > 0 && unit_opcode(f.code->units.units[src].load(std::memory_order_acquire)) == 0) --src;
                VoidResult e = fire_jump_like_event(vm, mon::BRANCH_LEFT, f, 2 * src, 2 * lasti);
                if (e.is_err()) return raise_void(e);
            }
            return dz_continue();
        }
        case Opcode::INSTRUMENTED_POP_JUMP_IF_TRUE:
        case Opcode::INSTRUMENTED_POP_JUMP_IF_FALSE:
        case Opcode::INSTRUMENTED_POP_JUMP_IF_NONE:
        case Opcode::INSTRUMENTED_POP_JUMP_IF_NOT_NONE: return pop_jump(f, vm, op, oparg, instr);
        case Opcode::INSTRUMENTED_RESUME: {
            StepOutcome out = op_RESUME(f, vm, oparg, instr);
            // If the base handler raised or moved lasti, the resume did not simply complete, and
            // no start is reported for this run.
            if (out.code != kStepContinue || f.frame->lasti != instr + 1) return out;
            // An oparg of 0 is the start of the function; other values mark a continuation, such
            // as after a yield.
            uint32_t event = oparg == 0 ? mon::PY_START : mon::PY_RESUME;
            if (active(f, event)) {
                VoidResult e = fire_offset_event(vm, event, f, off);
                if (e.is_err()) return raise_void(e);
            }
            return out;
        }
        case Opcode::INSTRUMENTED_RETURN_VALUE: {
            // The event fires while the return value is still on the stack. If the callback
            // raises, the value is dropped and the frame raises instead of returning.
            if (active(f, mon::PY_RETURN)) {
                VoidResult e = fire_value_event(vm, mon::PY_RETURN, f, off, top(f));
                if (e.is_err()) {
                    pop_drop(f);
                    return raise_void(e);
                }
            }
            return op_RETURN_VALUE(f, vm, oparg, instr);
        }
        case Opcode::INSTRUMENTED_YIELD_VALUE: {
            // Reported before the frame is suspended, so a callback's error is raised at the yield
            // itself and the value is not delivered.
            if (active(f, mon::PY_YIELD)) {
                VoidResult e = fire_value_event(vm, mon::PY_YIELD, f, off, top(f));
                if (e.is_err()) {
                    pop_drop(f);
                    return raise_void(e);
                }
            }
            return op_YIELD_VALUE(f, vm, oparg, instr);
        }
        case Opcode::INSTRUMENTED_END_ASYNC_FOR: {
            if (active(f, mon::BRANCH_RIGHT)) {
                uint32_t lasti = f.frame->lasti;
                // Here oparg is the distance back to the source of the branch. At unit 30 with
                // oparg 11, lasti is 31 and the event reports 2 * 20 = 40 to 62. It fires before
                // the base handler runs.
                VoidResult e = fire_jump_like_event(vm, mon::BRANCH_RIGHT, f, 2 * (lasti - oparg), 2 * lasti);
                if (e.is_err()) return raise_void(e);
            }
            return op_END_ASYNC_FOR(f, vm, oparg, instr);
        }
        case Opcode::INSTRUMENTED_LOAD_SUPER_ATTR: return call_family(f, vm, Opcode::LOAD_SUPER_ATTR, oparg, instr);
        case Opcode::INSTRUMENTED_CALL: return call_family(f, vm, Opcode::CALL, oparg, instr);
        case Opcode::INSTRUMENTED_CALL_KW: return call_family(f, vm, Opcode::CALL_KW, oparg, instr);
        case Opcode::INSTRUMENTED_CALL_FUNCTION_EX:
            return call_family(f, vm, Opcode::CALL_FUNCTION_EX, oparg, instr);
        default: {
            // Reached by an opcode that has no case above. No outcome follows, so frame_fatal must
            // not return.
            std::string msg = opcode_variant_name(AnyInstruction(op)) + " instruction should not be executed";
            frame_fatal(f, msg.c_str());
        }
    }
}

}  // namespace dz
