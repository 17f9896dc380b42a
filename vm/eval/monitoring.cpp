// The monitoring state, event delivery and the instrumentation pass
// (vm/eval/monitoring.h).
//
// The loop reads two published words without a lock: the union of every
// enabled event and the instrumentation version. A code object whose own
// version differs from the interpreter's is re-instrumented by its next
// RESUME (or at once, when a change is made while one of its frames runs on
// the changing thread). Units are rewritten whole, with a compare-and-swap,
// so a concurrent specialising store and an instrumenting store never mix.
#include "vm/eval/monitoring.h"

#include <mutex>
#include <vector>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/location_table.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/frame.h"

namespace dz {

namespace mon {
// Indexed by event number, so the order must match the bit positions: entry 11 is "RAISE", the
// name used in the error when a callback tries to disable event 11.
const char* const kEventNames[kEventCount] = {
    "PY_START", "PY_RESUME", "PY_RETURN", "PY_YIELD", "CALL", "LINE", "INSTRUCTION", "JUMP", "BRANCH_LEFT",
    "BRANCH_RIGHT", "STOP_ITERATION", "RAISE", "EXCEPTION_HANDLED", "PY_UNWIND", "PY_THROW", "RERAISE",
    "C_RETURN", "C_RAISE", "BRANCH"};
}  // namespace mon

namespace {

// A VirtualMachine without an interpreter record (native tests) shares one.
std::atomic<MonitoringState*> g_fallback_state{nullptr};
std::atomic<uint32_t> g_fallback_active{0};
std::atomic<uint64_t> g_fallback_version{0};
// Serialises the creation of states in monitoring_state, for the fallback cell as well as for
// interpreters.
RawMutex g_create_lock;

// The published union of enabled events, written by monitoring_republish and read by may_want
// before any argument object is built.
std::atomic<uint32_t>& active_word(InterpreterState* interp) {
    return interp ? interp->monitoring_active : g_fallback_active;
}
// The counter that code objects compare their own version with. monitoring_republish raises it on
// each change.
std::atomic<uint64_t>& version_word(InterpreterState* interp) {
    return interp ? interp->monitoring_version : g_fallback_version;
}

// Set while this thread calls monitoring callbacks.
thread_local bool t_delivering = false;

}  // namespace

// Releases the references held on callbacks, and clears the back pointer in each code object that
// has local words, so that ~CodeMonitoring does not reach into a state that is gone.
MonitoringState::~MonitoringState() {
    for (auto& [k, cb] : callbacks) decref(cb);
    for (auto& [code, words] : local_events) {
        CodeObject* c = const_cast<CodeObject*>(code);
        c->monitoring.local_owner.store(nullptr, std::memory_order_release);
    }
}

CodeMonitoring::~CodeMonitoring() {
    MonitoringState* st = local_owner.load(std::memory_order_acquire);
    if (!st) return;
    // The code object goes: so do its local event words.
    CodeObject* code = reinterpret_cast<CodeObject*>(reinterpret_cast<char*>(this) - offsetof(CodeObject, monitoring));
    // Both containers are keyed by the address of the code object. Its entries are removed before
    // that memory can be reused, or a new code object at the same address would inherit them.
    std::lock_guard<RawMutex> g(st->state_lock);
    st->local_events.erase(code);
    // erase returns the next iterator, so the loop advances by hand only when the entry stays.
    for (auto it = st->disabled.begin(); it != st->disabled.end();) {
        if (it->code == code) it = st->disabled.erase(it);
        else ++it;
    }
}

// Returns the interpreter's state, creating it on first use. The common path is one acquire load,
// which pairs with the release store below so that a reader that sees the pointer also sees a
// constructed object.
MonitoringState& monitoring_state(InterpreterState* interp) {
    std::atomic<MonitoringState*>& cell = interp ? interp->monitoring : g_fallback_state;
    MonitoringState* st = cell.load(std::memory_order_acquire);
    if (st) return *st;
    std::lock_guard<RawMutex> g(g_create_lock);
    // Another thread may have created the state while this one waited for the lock. Without this
    // second look both would allocate, and the later store would drop the first state along with
    // whatever was registered in it.
    st = cell.load(std::memory_order_acquire);
    if (st) return *st;
    st = new MonitoringState();
    cell.store(st, std::memory_order_release);
    return *st;
}

// Frees the state but leaves the interpreter's pointer to it as it was, so monitoring_state must
// not be used for that interpreter afterwards unless the pointer has been cleared.
void monitoring_state_destroy(MonitoringState* state) { delete state; }

uint32_t monitoring_active_events(VirtualMachine& vm) {
    return active_word(vm.interp).load(std::memory_order_acquire);
}
uint64_t monitoring_version(VirtualMachine& vm) { return version_word(vm.interp).load(std::memory_order_acquire); }

bool monitoring_delivering() { return t_delivering; }

// ---- Sentinels ------------------------------------------------------------------------------

ObjectHeader* monitoring_sentinel_class() {
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, so there is a single sentinel class.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "sys.monitoring._Sentinel";
        rec.flags = tpflags::IMMUTABLETYPE;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "sys.monitoring");
        return c;
    }();
    return cls;
}

namespace {
ObjectHeader* new_sentinel() {
    // The instance is made immortal and its reference given up, so callers can hold and compare
    // the plain pointer without counting references.
    return make_immortal(alloc_plain_instance(OwnedRef::borrow(monitoring_sentinel_class())).release());
}
}  // namespace

// The value a callback returns to switch its event off at one code location. fire_monitoring_event
// recognises it by identity, so there must be exactly one.
ObjectHeader* monitoring_disable() {
    static ObjectHeader* const s = new_sentinel();
    return s;
}
ObjectHeader* monitoring_missing() {
    static ObjectHeader* const s = new_sentinel();
    return s;
}

// ---- Event delivery -------------------------------------------------------------------------

VoidResult fire_monitoring_event(VirtualMachine& vm, uint32_t event_bit, ObjectHeader* code_obj, uint32_t offset,
                                 ObjectHeader* const* args, uint32_t nargs) {
    // An event raised on this thread while a callback or hook is running is dropped. Otherwise a
    // monitoring callback written in Python would trigger events for its own code and recurse.
    if (t_delivering || vm.hook_depth != 0) return VoidResult();
    // Recovers the event number from its single bit: 1 << 5 gives 5. A zero `event_bit` is not
    // allowed, because the count of trailing zeros is undefined for it.
    const uint32_t n = uint32_t(__builtin_ctz(event_bit));
    const CodeObject* code = code_payload(code_obj);
    MonitoringState& st = monitoring_state(vm.interp);
    // The two C call results have no enabling bit of their own in this test; they are wanted
    // wherever CALL is. The callback is still looked up under the event's own number.
    uint32_t test = event_bit | (n >= mon::C_RETURN ? mon::bit(mon::CALL) : 0);
    struct Call {
        uint8_t tool;
        ObjectHeader* callback;  // owned
    };
    // The callbacks are collected under the lock and called after it is released, since they run
    // arbitrary code that may need the same lock. The extra reference keeps each one alive if it
    // is unregistered in the meantime.
    Call calls[mon::kToolCount];
    uint32_t ncalls = 0;
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        const MonitoringState::LocalWords* local = nullptr;
        if (!st.local_events.empty()) {
            auto it = st.local_events.find(code);
            if (it != st.local_events.end()) local = &it->second;
        }
        for (uint32_t t = 0; t < mon::kToolCount; ++t) {
            uint32_t words = st.global_events[t] | (local ? local->w[t] : 0);
            if (!(words & test)) continue;
            // A tool that returned the disable sentinel for this event at this offset of this code
            // is skipped. Its other locations and the other tools are not affected.
            if (!st.disabled.empty() &&
                st.disabled.count(MonitoringState::DisabledKey{code, offset, uint8_t(t), uint8_t(n)}))
                continue;
            if (st.callbacks.empty()) continue;
            // The key holds the tool above the low eight bits and the event within them: tool 2
            // with event 5 is 0x205.
            auto cb = st.callbacks.find((t << 8) | n);
            if (cb == st.callbacks.end()) continue;
            incref(cb->second);
            calls[ncalls++] = {uint8_t(t), cb->second};
        }
    }
    if (ncalls == 0) return VoidResult();

    std::vector<ObjectHeader*> argv;
    // Each callback receives the code object first and then the event's own arguments. The vector
    // borrows them, so the caller must keep `args` alive until this returns.
    argv.reserve(nargs + 1);
    argv.push_back(code_obj);
    for (uint32_t k = 0; k < nargs; ++k) argv.push_back(args[k]);
    ObjectHeader* disable = monitoring_disable();

    OwnedRef error;
    // While callbacks run, this thread neither delivers events nor traces.
    t_delivering = true;
    ++vm.hook_depth;
    vm.tracing = 0;
    uint32_t k = 0;
    for (; k < ncalls; ++k) {
        // Takes over the reference from the collecting step, so it is released at the end of this
        // turn. That is why the early exits advance `k` first: the cleanup loop below must release
        // only the callbacks that were not reached.
        OwnedRef cb = OwnedRef::adopt(calls[k].callback);
        ObjResult r = call_object(vm, cb.get(), argv.data(), argv.size());
        if (r.is_err()) {
            error = r.take_err().take();
            ++k;
            break;
        }
        OwnedRef value = r.take();
        if (value.get() != disable) continue;
        uint8_t t = calls[k].tool;
        // Events numbered up to STOP_ITERATION can be switched off per location. For later ones,
        // such as RAISE, the sentinel is an error: the callback is unregistered and a ValueError
        // is raised.
        if (n > mon::STOP_ITERATION) {
            // Declared outside the locked block so that the registration's reference is dropped
            // after the lock is released. Dropping it may run a destructor, which must not happen
            // while state_lock is held.
            OwnedRef removed;
            {
                std::lock_guard<RawMutex> g(st.state_lock);
                auto it = st.callbacks.find((uint32_t(t) << 8) | n);
                if (it != st.callbacks.end()) {
                    removed = OwnedRef::adopt(it->second);
                    st.callbacks.erase(it);
                }
            }
            error = PyErr(new_value_error(vm, std::string("Cannot disable ") + mon::kEventNames[n] +
                                             " events. Callback removed.")).take();
            ++k;
            break;
        }
        std::lock_guard<RawMutex> g(st.state_lock);
        st.disabled.insert(MonitoringState::DisabledKey{code, offset, t, uint8_t(n)});
    }
    // Releases the callbacks skipped after an error. Locations disabled by earlier callbacks in
    // the same delivery stay disabled.
    for (; k < ncalls; ++k) decref(calls[k].callback);
    if (vm.hook_depth) --vm.hook_depth;
    // The flag is recomputed rather than restored, because a callback may have installed or
    // removed a trace or profile function.
    vm.tracing = (vm.hook_depth == 0 && (vm.trace_func || vm.profile_func)) ? 1 : 0;
    t_delivering = false;
    if (error) return PyErr(std::move(error));
    return VoidResult();
}

namespace {

// Whether some tool may want `event` at all: the published union, or for
// C_RETURN / C_RAISE the CALL bit.
inline bool may_want(VirtualMachine& vm, uint32_t event) {
    uint32_t active = monitoring_active_events(vm);
    uint32_t test = mon::bit(event) | (event >= mon::C_RETURN ? mon::bit(mon::CALL) : 0);
    return (active & test) != 0 && !t_delivering && vm.hook_depth == 0;
}

}  // namespace

VoidResult fire_offset_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset) {
    // Checking first avoids creating the int object when no tool could want the event. The check
    // is coarse: the published union covers all code objects, and the exact choice is made in
    // fire_monitoring_event.
    if (!may_want(vm, event)) return VoidResult();
    OwnedRef off = new_int_u32(offset);
    ObjectHeader* argv[1] = {off.get()};
    return fire_monitoring_event(vm, mon::bit(event), f.code_obj, offset, argv, 1);
}

VoidResult fire_jump_like_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset,
                                uint32_t dest) {
    if (!may_want(vm, event)) return VoidResult();
    OwnedRef off = new_int_u32(offset), to = new_int_u32(dest);
    ObjectHeader* argv[2] = {off.get(), to.get()};
    return fire_monitoring_event(vm, mon::bit(event), f.code_obj, offset, argv, 2);
}

VoidResult fire_value_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset,
                            ObjectHeader* value) {
    if (!may_want(vm, event)) return VoidResult();
    OwnedRef off = new_int_u32(offset);
    ObjectHeader* argv[2] = {off.get(), value};
    return fire_monitoring_event(vm, mon::bit(event), f.code_obj, offset, argv, 2);
}

VoidResult fire_call_like_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset,
                                ObjectHeader* callable, ObjectHeader* arg0) {
    if (!may_want(vm, event)) return VoidResult();
    OwnedRef off = new_int_u32(offset);
    ObjectHeader* argv[3] = {off.get(), callable, arg0};
    return fire_monitoring_event(vm, mon::bit(event), f.code_obj, offset, argv, 3);
}

VoidResult fire_stop_iteration_event(VirtualMachine& vm, ExecutingFrame& f, uint32_t offset, ObjectHeader* value) {
    if (!may_want(vm, mon::STOP_ITERATION)) return VoidResult();
    // Callbacks see the exception that ended the iteration.
    OwnedRef exc;
    // A value that is already a StopIteration is passed on as it is. Anything else is wrapped, so
    // a result of 42 is reported as StopIteration(42) and a null one as StopIteration(None).
    if (value && exception_matches(value, vm.ctx->exc_StopIteration)) {
        exc = OwnedRef::borrow(value);
    } else {
        ObjectHeader* argv[1] = {value ? value : vm.ctx->none_value};
        DZ_TRY(exc, call_object(vm, vm.ctx->exc_StopIteration, argv, 1));
    }
    return fire_value_event(vm, mon::STOP_ITERATION, f, offset, exc.get());
}

VoidResult fire_line_event(VirtualMachine& vm, ExecutingFrame& f, uint32_t offset, int32_t line) {
    if (!may_want(vm, mon::LINE)) return VoidResult();
    // LINE callbacks receive the line number and not the offset. The offset still identifies the
    // location, so disabling a line works per starting unit.
    OwnedRef l = new_int_i32(line);
    ObjectHeader* argv[1] = {l.get()};
    return fire_monitoring_event(vm, mon::bit(mon::LINE), f.code_obj, offset, argv, 1);
}

// The union of global and local events over all tools, which is what instrument_code_locked needs.
// It takes no lock itself; refresh_code calls it with state_lock held.
uint32_t code_monitoring_events(MonitoringState& st, const CodeObject* code) {
    uint32_t events = 0;
    for (uint32_t t = 0; t < mon::kToolCount; ++t) events |= st.global_events[t];
    if (!st.local_events.empty()) {
        auto it = st.local_events.find(code);
        if (it != st.local_events.end())
            for (uint32_t t = 0; t < mon::kToolCount; ++t) events |= it->second.w[t];
    }
    return events;
}

// ---- The instrumentation pass ------------------------------------------------------------------

namespace {

constexpr uint8_t kInstrumentedLine = uint8_t(Opcode::INSTRUMENTED_LINE);
constexpr uint8_t kInstrumentedInstruction = uint8_t(Opcode::INSTRUMENTED_INSTRUCTION);

// The instrumented form of a base opcode, 0 for none.
uint8_t instrumented_form(uint8_t base) {
    // The values all lie between 234 and 253. The pass below and clone_units_uninstrumented depend
    // on this when they tell instrumented opcodes from specialised ones by comparing with 234.
    switch (Opcode(base)) {
        case Opcode::CALL_FUNCTION_EX: return 252;
        case Opcode::END_FOR: return 234;
        case Opcode::END_SEND: return 236;
        case Opcode::NOT_TAKEN: return 240;
        case Opcode::POP_ITER: return 235;
        case Opcode::RETURN_VALUE: return 246;
        case Opcode::CALL: return 250;
        case Opcode::CALL_KW: return 251;
        case Opcode::END_ASYNC_FOR: return 248;
        case Opcode::FOR_ITER: return 237;
        case Opcode::JUMP_BACKWARD: return 253;
        case Opcode::JUMP_FORWARD: return 239;
        case Opcode::LOAD_SUPER_ATTR: return 249;
        case Opcode::POP_JUMP_IF_FALSE: return 242;
        case Opcode::POP_JUMP_IF_NONE: return 243;
        case Opcode::POP_JUMP_IF_NOT_NONE: return 244;
        case Opcode::POP_JUMP_IF_TRUE: return 241;
        case Opcode::YIELD_VALUE: return 247;
        case Opcode::RESUME: return 245;
        default: return 0;
    }
}

// The events that make an instruction of base opcode `base` take its
// instrumented form. FOR_ITER reports both directions, so it is placed
// for either: with only BRANCH_RIGHT on, a loop's exit is still reported.
uint32_t opcode_events(uint8_t base, uint8_t arg) {
    switch (Opcode(base)) {
        case Opcode::CALL_FUNCTION_EX: case Opcode::CALL: case Opcode::CALL_KW: case Opcode::LOAD_SUPER_ATTR:
            return mon::bit(mon::CALL);
        case Opcode::END_FOR: case Opcode::END_SEND: return mon::bit(mon::STOP_ITERATION);
        case Opcode::NOT_TAKEN: return mon::bit(mon::BRANCH_LEFT);
        case Opcode::FOR_ITER: return mon::bit(mon::BRANCH_LEFT) | mon::bit(mon::BRANCH_RIGHT);
        case Opcode::POP_ITER: case Opcode::END_ASYNC_FOR: case Opcode::POP_JUMP_IF_FALSE:
        case Opcode::POP_JUMP_IF_NONE: case Opcode::POP_JUMP_IF_NOT_NONE: case Opcode::POP_JUMP_IF_TRUE:
            return mon::bit(mon::BRANCH_RIGHT);
        case Opcode::RETURN_VALUE: return mon::bit(mon::PY_RETURN);
        case Opcode::JUMP_BACKWARD: case Opcode::JUMP_FORWARD: return mon::bit(mon::JUMP);
        case Opcode::YIELD_VALUE: return mon::bit(mon::PY_YIELD);
        // One opcode serves two events: argument 0 marks the start of a call, and any other
        // argument a resumption.
        case Opcode::RESUME: return mon::bit(arg == 0 ? mon::PY_START : mon::PY_RESUME);
        default: return 0;
    }
}

// Replaces the opcode byte of unit j (whole-unit compare-and-swap, so an
// argument written concurrently is kept and a specialising store that won
// the race is re-read).
void set_unit_opcode(CodeUnits& cu, uint32_t j, uint8_t op) {
    uint16_t cur = cu.units[j].load(std::memory_order_acquire);
    while (!cu.units[j].compare_exchange_weak(cur, make_unit(op, unit_arg(cur)), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
    }
}
void set_unit(CodeUnits& cu, uint32_t j, uint16_t value) { cu.units[j].store(value, std::memory_order_release); }

uint8_t unit_op(const CodeUnits& cu, uint32_t j) { return unit_opcode(cu.units[j].load(std::memory_order_acquire)); }

// Reads one 6-bit-group number of the exception table.
bool read_varint6(const uint8_t*& p, const uint8_t* end, uint32_t& out) {
    if (p >= end) return false;
    // The low six bits carry data, most significant group first, and bit 64 says that another byte
    // follows. The bytes 0x41 0x05 give 1 and then (1 << 6) | 5 = 69. Bit 128 is ignored. On
    // truncated input `out` is left unset.
    uint32_t v = *p & 63;
    while (*p & 64) {
        ++p;
        if (p >= end) return false;
        v = (v << 6) | (*p & 63);
    }
    ++p;
    out = v;
    return true;
}

// Which units start a line for LINE events, from the first resume unit r.
std::vector<uint8_t> compute_line_starts(const CodeObject* code, const std::vector<uint8_t>& base,
                                         const std::vector<uint8_t>& args, uint32_t r) {
    const uint32_t n = code->units.size;
    std::vector<uint8_t> located;
    std::vector<CodeLocation> locs = decode_location_table(code->co_linetable, code->co_firstlineno, n, &located);
    std::vector<uint8_t> starts(n, 0);
    auto has_line = [&](uint32_t j) { return j < located.size() && located[j]; };
    // Instructions whose line differs from the one before.
    bool first = true;
    int32_t prev_line = 0;
    for (uint32_t j = r; j < n; j += 1 + cache_entries(base[j])) {
        Opcode b = Opcode(base[j]);
        if (b == Opcode::CACHE || b == Opcode::END_FOR || b == Opcode::END_SEND || b == Opcode::POP_ITER ||
            b == Opcode::END_ASYNC_FOR || b == Opcode::EXTENDED_ARG || b == Opcode::RESUME || !has_line(j))
            continue;
        // The skipped opcodes above do not change `prev_line`, so a line that continues after one
        // of them is not reported as new.
        if (first || locs[j].line != prev_line) starts[j] = 1;
        first = false;
        prev_line = locs[j].line;
    }
    // A jump target starts a line even when its line equals that of the unit before it, so a loop
    // written on one line reports that line again on each pass. Targets outside the range from r
    // to n are ignored.
    auto mark_target = [&](uint64_t t) {
        if (t < r || t >= n || starts[t] || !has_line(uint32_t(t)) || base[t] == uint8_t(Opcode::POP_ITER)) return;
        starts[t] = 1;
    };
    // Jump targets.
    uint32_t ext = 0;
    for (uint32_t j = r; j < n; ++j) {
        Opcode b = Opcode(base[j]);
        // Prefixes supply the high bits: an EXTENDED_ARG of 1 followed by an argument of 2 gives
        // (1 << 8) | 2 = 258. Without this, long jumps would mark the wrong unit.
        uint32_t arg = (ext << 8) | args[j];
        if (b == Opcode::EXTENDED_ARG) {
            ext = arg;
            continue;
        }
        ext = 0;
        uint32_t caches = cache_entries(base[j]);
        switch (b) {
            case Opcode::JUMP_FORWARD: case Opcode::POP_JUMP_IF_FALSE: case Opcode::POP_JUMP_IF_NONE:
            case Opcode::POP_JUMP_IF_NOT_NONE: case Opcode::POP_JUMP_IF_TRUE:
                // Jumps count from the unit after the instruction and its caches. At unit 10 with
                // one cache unit and argument 4, the target is 16. The 64-bit sum cannot wrap for
                // a large argument.
                mark_target(uint64_t(j) + arg + caches + 1);
                break;
            case Opcode::JUMP_BACKWARD: case Opcode::JUMP_BACKWARD_NO_INTERRUPT:
                // The check keeps the unsigned subtraction from wrapping. At unit 20 with one
                // cache unit and argument 15, the target is 7.
                if (uint64_t(j) + caches + 1 >= arg) mark_target(uint64_t(j) + caches + 1 - arg);
                break;
            // These land one unit further than a forward jump with the same argument, which passes
            // over the unit at the plain target.
            case Opcode::SEND: case Opcode::FOR_ITER: mark_target(uint64_t(j) + arg + caches + 2); break;
            default: break;
        }
    }
    // Exception handlers.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(code->co_exceptiontable.data());
    const uint8_t* end = p + code->co_exceptiontable.size();
    while (p < end) {
        // All four numbers of an entry must be read to reach the next one, although only the
        // handler's target is used. A truncated entry ends the scan and keeps the marks made so
        // far.
        uint32_t start, size, target, dl;
        if (!read_varint6(p, end, start) || !read_varint6(p, end, size) || !read_varint6(p, end, target) ||
            !read_varint6(p, end, dl))
            break;
        mark_target(target);
    }
    return starts;
}

// The pass itself; the caller holds the code's monitoring lock.
void instrument_code_locked(CodeObject* code, uint32_t events) {
    // The pass derives everything from the units and side tables, so it needs no record of the
    // previous event set. The order of the steps matters: markers come off before base opcodes are
    // read, and go back on after the instrumented forms are in place.
    CodeUnits& cu = code->units;
    const uint32_t n = cu.size;
    CodeMonitoring& m = code->monitoring;
    // 1. The markers of the old set go: the displaced opcodes come back.
    if (m.tables) {
        // The line table comes first because its marker was placed last. If a unit had both, its
        // line entry holds the instruction marker, and the second round then replaces that with
        // the opcode underneath.
        for (std::vector<uint8_t>* table : {&m.tables->line, &m.tables->instruction}) {
            const char* what = table == &m.tables->line ? "invalid opcode in line side-table"
                                                        : "invalid opcode in instruction side-table";
            for (uint32_t j = 0; j < table->size() && j < n; ++j) {
                uint8_t b = (*table)[j];
                if (!b) continue;
                if (!is_valid_opcode(b)) fatal_fault(what);
                set_unit_opcode(cu, j, b);
                (*table)[j] = 0;
            }
        }
    }
    // 2. Relevant instructions lose their specialised forms; instrumented
    // forms that are no longer wanted go back to their base.
    const bool every = events & (mon::bit(mon::LINE) | mon::bit(mon::INSTRUCTION));
    std::vector<uint8_t> base(n, 0), args(n, 0);
    std::vector<uint8_t> relevant(n, 0);
    for (uint32_t j = 0; j < n;) {
        uint16_t u = cu.units[j].load(std::memory_order_acquire);
        uint8_t c = unit_opcode(u);
        // Maps specialised and instrumented opcodes alike to their base. Markers must be gone by
        // now, since only the side tables know what they replaced.
        uint8_t b = uint8_t(deopt_opcode(Opcode(c)));
        base[j] = b;
        args[j] = unit_arg(u);
        uint32_t caches = cache_entries(b);
        bool rel = every || (opcode_events(b, unit_arg(u)) & events);
        relevant[j] = rel;
        // A relevant specialised opcode goes back to its base, as does an instrumented one that is
        // no longer wanted. Relevant units that are already instrumented stay so, and irrelevant
        // specialised ones keep their speed.
        bool instrumented = c >= 234;
        // The cache units are left as they are: a thread that fetched the
        // specialised form just before may still read them, and zeroing them
        // under it would tear a version from the entry it goes with. A base
        // or instrumented form reads no cache, and a new form writes its
        // cache before its opcode.
        if ((rel && c != b && !instrumented) || (!rel && instrumented)) set_unit_opcode(cu, j, b);
        // Cache units hold data that could look like any opcode. Marking them here lets the later
        // loops that visit every unit recognise and skip them.
        for (uint32_t k = 1; k <= caches && j + k < n; ++k) base[j + k] = uint8_t(Opcode::CACHE);
        j += 1 + caches;
    }
    // 3. Nothing wanted: no tables.
    if (events == 0) {
        m.tables.reset();
        return;
    }
    // 4. Tables, one byte per unit.
    if (every) {
        // Both tables are sized even if only one event is on, and they must exist before steps 7
        // and 8, which save displaced opcodes in them.
        if (!m.tables) m.tables = std::make_unique<CodeSideTables>();
        m.tables->line.assign(n, 0);
        m.tables->instruction.assign(n, 0);
    } else {
        m.tables.reset();
    }
    // 5. The first resume instruction.
    uint32_t r = 0;
    // Units before the first RESUME get no line or instruction markers. Without a RESUME, r stays
    // 0 and the whole code is covered.
    for (uint32_t j = 0; j < n; j += 1 + cache_entries(base[j])) {
        if (base[j] == uint8_t(Opcode::RESUME)) {
            r = j;
            break;
        }
    }
    // Line starts come from the base opcodes, before any marker is placed.
    std::vector<uint8_t> starts;
    if (events & mon::bit(mon::LINE)) starts = compute_line_starts(code, base, args, r);
    // 6. Instrumented forms.
    for (uint32_t j = 0; j < n; j += 1 + cache_entries(base[j])) {
        if (!relevant[j]) continue;
        uint8_t form = instrumented_form(base[j]);
        if (form) set_unit_opcode(cu, j, form);
    }
    // 7. INSTRUCTION markers, every unit from r except prefixes and caches.
    if (events & mon::bit(mon::INSTRUCTION)) {
        for (uint32_t j = r; j < n; ++j) {
            Opcode b = Opcode(base[j]);
            if (b == Opcode::EXTENDED_ARG || b == Opcode::CACHE || b == Opcode::END_FOR || b == Opcode::RESUME)
                continue;
            // The displaced opcode is recorded before the marker is written, so a thread that
            // meets the marker finds an entry to continue with.
            m.tables->instruction[j] = unit_op(cu, j);
            set_unit_opcode(cu, j, kInstrumentedInstruction);
        }
    }
    // 8. LINE markers on top.
    if (events & mon::bit(mon::LINE)) {
        for (uint32_t j = r; j < n; ++j) {
            if (!starts[j]) continue;
            // This may save the instruction marker rather than a real opcode. The two tables then
            // form a chain: line marker, instruction marker, opcode.
            m.tables->line[j] = unit_op(cu, j);
            set_unit_opcode(cu, j, kInstrumentedLine);
        }
    }
}

}  // namespace

void instrument_code(CodeObject* code, uint32_t events) {
    // Holds the code's lock exclusively for the whole pass. The code's recorded version is not
    // changed here; refresh_code does that.
    std::lock_guard<RwLock> g(code->monitoring.lock);
    instrument_code_locked(code, events);
}

namespace {

// Re-instruments `code` for the current state when its version is behind;
// true when it did.
bool refresh_code(VirtualMachine& vm, CodeObject* code) {
    MonitoringState& st = monitoring_state(vm.interp);
    // The code's lock is taken first and state_lock inside it. Code that needs both must keep this
    // order to avoid a deadlock.
    std::lock_guard<RwLock> g(code->monitoring.lock);
    uint32_t events;
    uint64_t version;
    {
        std::lock_guard<RawMutex> s(st.state_lock);
        // The version and the events are read under one hold of state_lock, the lock under which
        // monitoring_republish raises the version, so the version recorded below belongs to these
        // events.
        version = version_word(vm.interp).load(std::memory_order_acquire);
        if (code->monitoring.version.load(std::memory_order_acquire) == version) return false;
        events = code_monitoring_events(st, code);
    }
    instrument_code_locked(code, events);
    // Recorded after the units are rewritten, so a matching version means the pass is done. If the
    // state moves from 7 to 8 during the pass, the code records 7, is still behind, and is
    // refreshed again later.
    code->monitoring.version.exchange(version, std::memory_order_acq_rel);
    return true;
}

}  // namespace

bool refresh_instrumentation(VirtualMachine& vm, CodeObject* code) { return refresh_code(vm, code); }

void monitoring_republish(VirtualMachine& vm) {
    MonitoringState& st = monitoring_state(vm.interp);
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        // The union is rebuilt from nothing, so events that no tool wants any more drop out of it.
        uint32_t active = 0;
        for (uint32_t t = 0; t < mon::kToolCount; ++t) active |= st.global_events[t];
        for (auto& [code, words] : st.local_events)
            for (uint32_t t = 0; t < mon::kToolCount; ++t) active |= words.w[t];
        active_word(vm.interp).store(active, std::memory_order_seq_cst);
        // The version rises even when the union is unchanged, because an event may have moved from
        // one code object to another and both then need a new pass.
        version_word(vm.interp).fetch_add(1, std::memory_order_acq_rel);
    }
    // The frames running on this thread are past their RESUME: their code
    // is brought up to date now.
    for (InterpreterFrame* fr = vm.current_frame.load(std::memory_order_acquire); fr; fr = fr->previous) {
        if (!fr->code) continue;
        refresh_code(vm, code_payload(fr->code));
    }
}

CodeUnits clone_units_uninstrumented(const CodeObject& code) {
    CodeObject& c = const_cast<CodeObject&>(code);
    // Shared access is enough for reading, and it keeps a pass from changing the units and side
    // tables between the copy and the lookups.
    ReadGuard g(c.monitoring.lock);
    CodeUnits copy = clone_code_unit_arrays(code.units);
    const CodeSideTables* t = code.monitoring.tables.get();
    for (uint32_t j = 0; j < copy.size; ++j) {
        uint16_t u = copy.units[j].load(std::memory_order_relaxed);
        uint8_t op = unit_opcode(u);
        // Base and specialised opcodes are copied unchanged; only instrumented ones and markers
        // need translating.
        if (op < 234) continue;
        // The checks follow the chain from the outside in: a line marker may uncover an
        // instruction marker, which in turn may uncover an instrumented opcode that is then mapped
        // to its base. Reversing them would leave a marker in the copy.
        if (op == kInstrumentedLine && t && j < t->line.size() && t->line[j]) op = t->line[j];
        if (op == kInstrumentedInstruction && t && j < t->instruction.size() && t->instruction[j])
            op = t->instruction[j];
        if (op >= 234 && op != kInstrumentedLine && op != kInstrumentedInstruction)
            op = uint8_t(deopt_opcode(Opcode(op)));
        copy.units[j].store(make_unit(op, unit_arg(u)), std::memory_order_relaxed);
    }
    return copy;
}

std::string monitored_co_code_bytes(const CodeObject& code) {
    std::vector<uint16_t> units;
    {
        CodeObject& c = const_cast<CodeObject&>(code);
        ReadGuard g(c.monitoring.lock);
        // Works on a private snapshot, so the running code keeps its instrumentation.
        units = code_units_snapshot(code.units);
        if (const CodeSideTables* t = code.monitoring.tables.get()) {
            for (uint32_t j = 0; j < units.size(); ++j) {
                uint8_t op = unit_opcode(units[j]);
                // The test for a non-zero entry also matters for cache units, whose data may
                // happen to equal a marker opcode although the pass saves nothing for them.
                if (op == kInstrumentedLine && j < t->line.size() && t->line[j]) op = t->line[j];
                if (op == kInstrumentedInstruction && j < t->instruction.size() && t->instruction[j])
                    op = t->instruction[j];
                units[j] = make_unit(op, unit_arg(units[j]));
            }
        }
    }
    // Only the markers had to be resolved under the lock, as they depend on the side tables. The
    // remaining conversion works on the snapshot and needs no lock.
    return deopt_code_bytes(new_code_units(units));
}

}  // namespace dz
