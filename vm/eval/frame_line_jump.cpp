// Assigning frame.f_lineno: the jump of a debugger. The setter finds the
// first code unit of the requested line, proves by a static analysis of the
// bytecode that the value stack there is reachable from the current one by
// popping values only, picks the best such unit and records the jump. The
// analysis runs on the code object alone and never runs code.
//
// A stack shape is a signed 64-bit word of 3-bit kinds, the top of the
// stack lowest; -1 means overflowed (more than 21 values), -2 unreached.
#include <fmt/format.h>

#include <vector>

#include "compiler/codegen/bytecode/exception_table.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type_services.h"
#include "types/numbers/int.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame_locals.h"
#include "vm/eval/monitoring.h"

namespace dz {

namespace {

using Shape = int64_t;
// The setter turns a requested line into a code unit and accepts the unit only if its stack shape
// can be reached from the frame's present one by pops. mark_stacks computes the shapes with the
// small helpers here, sweeping the code until nothing new is reached; compatible compares two of
// them and explain words a refusal. No kind is zero, so a deeper stack is a larger number and
// plain comparisons stand for depth. The pops are left to the evaluation loop through pending_pops
// and pending_start_shape, and the position is written last.
enum Kind : int64_t { kIterator = 1, kException = kJumpKindException, kObject = 3, kNull = 4, kLocation = 5 };
// Both markers are negative and real shapes are not, so a test for s < 0 catches either one.
constexpr Shape kEmpty = 0, kOverflowed = -1, kUnreached = -2;

// A shape of 21 values has a bit at 60 or above, so one more push would not fit. A negative shape
// reads as a huge unsigned number and takes the same exit, which makes overflow stick.
Shape push(Shape s, int64_t kind) {
    if (uint64_t(s) >= (uint64_t(1) << 60)) return kOverflowed;
    return Shape(uint64_t(s) << 3) | kind;
}
// The shift keeps the sign, so an overflowed shape stays -1 however often it is popped; an empty
// one stays 0.
Shape pop(Shape s) { return s >> 3; }
int64_t top(Shape s) { return s & 7; }
// Counts from 1 at the top, and yields 0 for a position outside the word or below the bottom of
// the stack.
int64_t peek(Shape s, uint32_t n) { return n == 0 || n > 21 ? 0 : (s >> (3 * (n - 1))) & 7; }
// Drops values until at most depth remain. For depth 2 the limit is 56: two values reach at most
// 5*8+5 = 45 and stay, while three are at least 64 and lose one. An overflowed shape is below
// every limit and comes back unchanged, except that depth 0 is known to be empty whatever came
// before.
Shape pop_to_depth(Shape s, uint32_t depth) {
    if (depth == 0) return kEmpty;
    if (depth > 21) return s;
    while (s > (Shape(7) << (3 * (depth - 1)))) s = pop(s);
    return s;
}
Shape replace_top(Shape s, int64_t kind) { return s < 0 ? kOverflowed : push(pop(s), kind); }
// Exchanges the top with the n-th value. With n = 2, 35 (a null under an object, 4*8+3) becomes 28
// (3*8+4).
Shape swap_with(Shape s, uint32_t n) {
    if (s < 0 || n < 2 || n > 21) return kOverflowed;
    uint32_t shift = 3 * (n - 1);
    int64_t a = top(s), b = peek(s, n);
    uint64_t u = uint64_t(s) & ~uint64_t(7) & ~(uint64_t(7) << shift);
    return Shape(u | uint64_t(b) | (uint64_t(a) << shift));
}

// Whether a start shape f can become the target shape t by pops alone.
bool compatible(Shape f, Shape t) {
    // Neither an overflowed nor an unreached shape can prove anything, so both refuse the jump.
    if (f < 0 || t < 0) return false;
    while (f > t) f = pop(f);
    // After the pops the remaining values must agree pair by pair. Leaving a for loop, 25 (object
    // under iterator) to 3 pops once and matches; entering it, 3 to 25, pops nothing and fails on
    // object against iterator.
    while (f) {
        int64_t tk = top(t), fk = top(f);
        if (tk == 0) return false;
        // A target that expects null takes any kind, but one that expects an object does not take
        // a null.
        if (tk == kObject && fk == kNull) return false;
        if (tk != kNull && tk != fk) return false;
        f = pop(f);
        t = pop(t);
    }
    // Anything left in the target would have to be pushed, which a jump cannot do.
    return t == 0;
}

// Judges by the value on top of the target's stack, so the caller asks only when the start shape
// itself is known.
const char* explain(Shape t) {
    if (t == kOverflowed) return "stack is too deep to analyze";
    if (t == kUnreached) return "can't jump into an exception handler, or code may be unreachable";
    switch (top(t)) {
        case kLocation: return "can't jump into a re-raising block as there's no location";
        case kException: return "can't jump into an 'except' block as there's no exception";
        case kIterator: return "can't jump into the body of a for loop";
        default: return "incompatible stacks";
    }
}

// Undoes instrumentation first and specialization second, so the switch in mark_stacks sees base
// opcodes only.
uint8_t base_of(uint8_t raw) {
    Opcode op = Opcode(raw);
    if (auto b = instrumented_base_opcode(op)) op = *b;
    return uint8_t(deopt_opcode(op));
}

// The stack shape before every code unit (index n: past the last one).
std::vector<Shape> mark_stacks(const CodeObject* code, const std::vector<uint16_t>& units) {
    const uint32_t n = uint32_t(units.size());
    std::vector<Shape> shapes(size_t(n) + 1, kUnreached);
    shapes[0] = kEmpty;
    std::vector<ExceptionTableEntry> handlers = decode_exception_table(code->co_exceptiontable);
    // Fall-through overwrites what is there, whereas seed, used for forward jumps, yields to a
    // shape already recorded.
    auto set = [&](uint32_t k, Shape x) {
        if (k <= n) shapes[k] = x;
    };
    auto seed = [&](uint32_t k, Shape x) {
        if (k <= n && shapes[k] == kUnreached) shapes[k] = x;
    };
    // One sweep in address order settles forward flow. Another is needed when a backward jump or
    // an exception handler reaches a unit that had no shape yet.
    bool again = true;
    while (again) {
        again = false;
        for (uint32_t i = 0; i < n;) {
            Shape s = shapes[i];
            uint32_t ext = 0;
            uint8_t raw = uint8_t(units[i] & 0xFF);
            bool past_end = false;
            // Prefix units add high argument bytes: a prefix of 1 before an argument of 4 gives
            // 260. The shape is copied along because prefixes leave the stack alone, and a
            // position inside the group needs one too.
            while (raw == uint8_t(Opcode::EXTENDED_ARG)) {
                ext = (ext << 8) | (units[i] >> 8);
                if (++i >= n) {
                    past_end = true;
                    break;
                }
                shapes[i] = s;
                raw = uint8_t(units[i] & 0xFF);
            }
            if (past_end) break;
            uint8_t op = base_of(raw);
            // Inline cache units are stepped over and are not decoded as instructions. Jump
            // distances count from this index.
            uint32_t next = i + cache_entries(op) + 1;
            // A later sweep comes back to this instruction if something reaches it.
            if (s == kUnreached) {
                i = next;
                continue;
            }
            uint32_t arg_byte = units[i] >> 8;
            uint32_t oparg = (ext << 8) | arg_byte;
            switch (Opcode(op)) {
                case Opcode::POP_JUMP_IF_FALSE:
                case Opcode::POP_JUMP_IF_NONE:
                case Opcode::POP_JUMP_IF_NOT_NONE:
                case Opcode::POP_JUMP_IF_TRUE: {
                    // The tested value is gone on both paths.
                    Shape t = pop(s);
                    seed(next + oparg, t);
                    set(next, t);
                    break;
                }
                case Opcode::SEND:
                    seed(next + oparg, s);
                    set(next, s);
                    break;
                case Opcode::JUMP_FORWARD:
                    seed(next + oparg, s);
                    break;
                case Opcode::JUMP_BACKWARD:
                case Opcode::JUMP_BACKWARD_NO_INTERRUPT: {
                    // Without this test the unsigned subtraction would wrap for a distance
                    // reaching before the first unit.
                    if (oparg > next) break;
                    uint32_t j = next - oparg;
                    if (j <= n && shapes[j] == kUnreached) {
                        shapes[j] = s;
                        // This sweep has already passed j, so its successors need another.
                        if (j < i) again = true;
                    }
                    break;
                }
                case Opcode::FOR_ITER: {
                    set(next, push(s, kObject));
                    uint32_t j = next + oparg;
                    // On exhaustion the iterator is still on the stack and END_FOR is skipped, so
                    // the shape belongs to the unit after it.
                    if (j < n) {
                        Opcode at = Opcode(units[j] & 0xFF);
                        if (auto b = instrumented_base_opcode(at)) at = *b;
                        if (at == Opcode::END_FOR) ++j;
                    }
                    seed(j, s);
                    break;
                }
                case Opcode::END_ASYNC_FOR:
                    set(next, pop(pop(s)));
                    break;
                case Opcode::RAISE_VARARGS:
                case Opcode::RERAISE:
                case Opcode::RETURN_VALUE:
                    break;
                case Opcode::POP_EXCEPT:
                    set(next, pop(s));
                    break;
                // The exception on top is already there; the saved one slips in beneath it. Both
                // have the same kind, so one push describes the result.
                case Opcode::PUSH_EXC_INFO:
                    set(next, push(s, kException));
                    break;
                case Opcode::PUSH_NULL:
                    set(next, push(s, kNull));
                    break;
                // Marking the iterator is what later identifies a jump into a loop body.
                case Opcode::GET_ITER:
                case Opcode::GET_AITER:
                    set(next, replace_top(s, kIterator));
                    break;
                case Opcode::LOAD_GLOBAL: {
                    Shape t = push(s, kObject);
                    // The low bit of the argument asks for an extra null above the value.
                    if (oparg & 1) t = push(t, kNull);
                    set(next, t);
                    break;
                }
                case Opcode::COPY:
                    set(next, push(s, peek(s, arg_byte)));
                    break;
                case Opcode::SWAP:
                    set(next, swap_with(s, arg_byte));
                    break;
                default: {
                    if (Opcode(op) == Opcode::LOAD_ATTR && (oparg & 1)) {
                        set(next, push(replace_top(s, kObject), kNull));
                        break;
                    }
                    // Everything else is modelled by its counts alone, and whatever it pushes is
                    // taken as an object.
                    auto [pushes, pops] = stack_effect_counts(Opcode(op), oparg);
                    Shape t = s;
                    for (int32_t k = 0; k < pops; ++k) t = pop(t);
                    for (int32_t k = 0; k < pushes; ++k) t = push(t, kObject);
                    set(next, t);
                    break;
                }
            }
            i = next;
        }
        for (const ExceptionTableEntry& h : handlers) {
            if (h.start > n || h.target > n) continue;
            if (shapes[h.start] == kUnreached || shapes[h.target] != kUnreached) continue;
            // The handler's stack follows from the start of its range. With shape 27 (two
            // objects), depth 1 and lasti set, it is cut to 3, then becomes 29 with the location
            // and 234 with the exception.
            Shape t = pop_to_depth(shapes[h.start], h.depth);
            if (h.lasti) t = push(t, kLocation);
            shapes[h.target] = push(t, kException);
            again = true;
        }
    }
    return shapes;
}

CallResult<PyFrameObject*> downcast_frame(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyFrameObject>(vm, o, vm.ctx->frame_type);
}

}  // namespace

VoidResult frame_set_lineno(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyFrameObject * p, downcast_frame(vm, self));
    if (!value) return new_attribute_error(vm, "cannot delete attribute");
    int64_t requested = 0;
    if (!has_payload<PyInt>(value) || !int_to_i64(value, requested) || requested < INT32_MIN ||
        requested > INT32_MAX)
        return new_value_error(vm, "lineno must be an integer");
    const CodeObject* code = payload_unchecked<CodeObject>(p->code.get());
    int64_t first = code->co_firstlineno ? code->co_firstlineno : 1;
    if (requested < first)
        return new_value_error(vm, fmt::format("line {} comes before the current code block", requested));

    // The first unit of every line, in address order.
    const uint32_t n = code->units.size;
    std::vector<int32_t> starts(n, -1);
    int32_t last_marked = -1;
    for (uint32_t i = 0; i < n && i < code->locations().size(); ++i) {
        int32_t line = code->locations()[i].line;
        if (line != last_marked && line >= 1) {
            starts[i] = line;
            last_marked = line;
        }
    }
    // Picks the nearest line at or after the request that has code: with starts at 3, 5 and 9,
    // asking for 4 gives 5.
    int64_t resolved = -1;
    for (int32_t l : starts)
        if (l >= requested && (resolved < 0 || l < resolved)) resolved = l;
    if (resolved < 0)
        return new_value_error(vm, fmt::format("line {} comes after the current code block", requested));

    // The units as compiled: sys.monitoring's markers and forms read back.
    std::vector<uint16_t> units = code_units_snapshot(clone_units_uninstrumented(*code));
    std::vector<Shape> shapes = mark_stacks(code, units);

    // A frame running on another thread: its trace function runs there, so
    // this is never a call from it (and that thread's position is its own).
    InterpreterFrame* live = frame_object_live(p);
    if (live && !frame_on_current_thread(vm, live))
        return new_value_error(vm, "f_lineno can only be set in a trace function");
    // The stored index is one past the unit the frame stands at, hence the step back; 0 stays 0.
    uint32_t next_index = live ? live->lasti : p->lasti;
    uint32_t lasti = next_index ? next_index - 1 : 0;
    Shape start = lasti <= n ? shapes[lasti] : kOverflowed;

    const char* message = "cannot find bytecode for specified line";
    enum { NotFound, Found, Explained } state = NotFound;
    Shape best = kOverflowed;
    int64_t best_unit = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if (starts[i] != resolved) continue;
        Shape t = shapes[i];
        if (compatible(start, t)) {
            state = Found;
            // The greatest shape is the deepest and needs the fewest pops. On a tie the lowest
            // address wins.
            if (t > best || best_unit < 0) {
                best = t;
                best_unit = i;
            }
        } else if (state == NotFound) {
            if (start == kOverflowed) {
                message = "stack to deep to analyze";
            } else if (start == kUnreached) {
                message = "can't jump from unreachable code";
            } else {
                message = explain(t);
                // Keeps the explanation of the first failing unit; a later compatible unit still
                // overrides it.
                state = Explained;
            }
        }
    }
    if (state != Found) return new_value_error(vm, message);

    // The loop performs the pops when the trace callback of a line event
    // returns; outside one, moving the position would leave the value stack
    // out of step with the code.
    if (!p->trace_event_active.load(std::memory_order_acquire))
        return new_value_error(vm, "f_lineno can only be set in a trace function");

    uint32_t pops = 0;
    // Repeats the popping of compatible to count it: from 25 to 3 is one pop.
    for (Shape f = start; f > best; f = pop(f)) ++pops;
    p->pending_pops.store(pops, std::memory_order_relaxed);
    // The release store comes second, so a reader that acquires the shape also sees the count.
    p->pending_start_shape.store(start, std::memory_order_release);

    FrameSlots slots = frame_slots(p);
    // A jump can skip the assignments that bind a local, so empty slots get None. A slot that
    // holds a cell counts as bound even if the cell is empty.
    uint32_t unbound = 0;
    for (uint32_t k = 0; k < slots.count; ++k)
        if (!slots.slots[k]) ++unbound;
    if (unbound) {
        if (auto warn = type_services().warn) {
            std::string msg = fmt::format("assigning None to {} unbound local{}", unbound, unbound == 1 ? "" : "s");
            // Warning precedes filling because a warning turned into an error must end the call
            // with slots and position untouched.
            DZ_CHECK(warn(vm, vm.ctx->exc_RuntimeWarning, msg, 1));
        }
        for (uint32_t k = 0; k < slots.count; ++k)
            if (!slots.slots[k]) slots.slots[k] = stackref_owned(OwnedRef::borrow(vm.ctx->none_value).release());
    }
    // The index names the next unit to run, so the target is stored without adding one.
    if (live) live->lasti = uint32_t(best_unit);
    else p->lasti = uint32_t(best_unit);
    return {};
}

}  // namespace dz
