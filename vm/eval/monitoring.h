// sys.monitoring as the evaluation loop sees it: the interpreter's
// monitoring state (tools, their global and per-code event words, the
// callbacks, the disabled locations), event delivery to the callbacks, the
// instrumentation pass that rewrites a code object's units into their
// instrumented forms, and the typed event routines of the instrumented
// opcodes and of the exception path.
//
// Nothing here costs a program that never monitors more than one 64-bit
// version compare per RESUME: the global version stays 0 and so does every
// code object's.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct CodeObject;
struct CodeUnits;
struct ExecutingFrame;
struct InterpreterState;

// Event numbers (event n is the bit 1 << n of every event word).
namespace mon {
enum Event : uint32_t {
    PY_START = 0, PY_RESUME, PY_RETURN, PY_YIELD, CALL, LINE, INSTRUCTION, JUMP, BRANCH_LEFT, BRANCH_RIGHT,
    STOP_ITERATION, RAISE, EXCEPTION_HANDLED, PY_UNWIND, PY_THROW, RERAISE, C_RETURN, C_RAISE, BRANCH,
    kEventCount
};
constexpr uint32_t bit(uint32_t n) { return 1u << n; }
constexpr uint32_t kAllEvents = 0x7FFFF;    // the 19 event bits
constexpr uint32_t kLocalEvents = 0x7FF;    // events 0-10
constexpr uint32_t kToolCount = 6;
// The event names as sys.monitoring.events spells them, by number.
extern const char* const kEventNames[kEventCount];
}  // namespace mon

// The interpreter's monitoring record. Everything but the two published
// words is read and written under `state_lock`, which is never held while
// a callback runs.
struct MonitoringState {
    RawMutex state_lock;
    bool in_use[mon::kToolCount] = {};
    std::string tool_names[mon::kToolCount];
    uint32_t global_events[mon::kToolCount] = {};
    // Per code object (payload identity; the entry goes with the code object),
    // one local event word per tool.
    struct LocalWords {
        uint32_t w[mon::kToolCount] = {};
    };
    std::unordered_map<const CodeObject*, LocalWords> local_events;
    // (tool, event) -> callable (owned).
    std::unordered_map<uint32_t, ObjectHeader*> callbacks;
    // Locations a callback switched off by returning DISABLE: that tool,
    // that event, that offset of that code object.
    struct DisabledKey {
        const CodeObject* code;
        uint32_t offset;
        uint8_t tool;
        uint8_t event;
        bool operator==(const DisabledKey&) const = default;
    };
    struct DisabledHash {
        size_t operator()(const DisabledKey& k) const {
            return std::hash<const void*>()(k.code) ^ (size_t(k.offset) * 0x9E3779B1u) ^ (size_t(k.tool) << 24) ^
                   (size_t(k.event) << 16);
        }
    };
    std::unordered_set<DisabledKey, DisabledHash> disabled;

    ~MonitoringState();
};

// The interpreter's record (made on first use), and the two words the loop
// reads without the lock: the union of every enabled event, and the
// instrumentation version. Both live in the InterpreterState.
MonitoringState& monitoring_state(InterpreterState* interp);
void monitoring_state_destroy(MonitoringState* state);
uint32_t monitoring_active_events(VirtualMachine& vm);
uint64_t monitoring_version(VirtualMachine& vm);

// The DISABLE and MISSING sentinels (instances of sys.monitoring._Sentinel,
// made once per process; borrowed, immortal).
ObjectHeader* monitoring_disable();
ObjectHeader* monitoring_missing();
ObjectHeader* monitoring_sentinel_class();

// Whether this thread is running a monitoring callback (events reported
// meanwhile are not delivered).
bool monitoring_delivering();

// Reports one event (the bit of exactly one event) of instruction `offset`
// (bytes) of `code` to the tools that want it; `args` are borrowed and
// follow the code object in every callback's arguments. Nothing, or the
// exception that ended delivery.
VoidResult fire_monitoring_event(VirtualMachine& vm, uint32_t event_bit, ObjectHeader* code_obj, uint32_t offset,
                                 ObjectHeader* const* args, uint32_t nargs);

// Typed routines: the offset and destination are byte offsets, made into
// int objects only when some tool may want the event.
VoidResult fire_offset_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset);
VoidResult fire_jump_like_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset,
                                uint32_t dest);
VoidResult fire_value_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset,
                            ObjectHeader* value);
VoidResult fire_call_like_event(VirtualMachine& vm, uint32_t event, ExecutingFrame& f, uint32_t offset,
                                ObjectHeader* callable, ObjectHeader* arg0);
VoidResult fire_line_event(VirtualMachine& vm, ExecutingFrame& f, uint32_t offset, int32_t line);
// STOP_ITERATION with the value made into the StopIteration it stands for.
VoidResult fire_stop_iteration_event(VirtualMachine& vm, ExecutingFrame& f, uint32_t offset, ObjectHeader* value);

// The union of every tool's global events and of the tools' local events
// for `code` (the caller holds state_lock).
uint32_t code_monitoring_events(MonitoringState& st, const CodeObject* code);

// Rewrites the units of `code` for the event set `events` (the
// instrumentation pass): markers of the old set removed, instructions
// de-specialised where they are instrumented, instrumented forms placed,
// side tables filled or dropped. Holds the code's monitoring lock.
void instrument_code(CodeObject* code, uint32_t events);

// Brings `code` up to the interpreter's current version when it is behind.
// True when the code was re-instrumented (the caller re-runs its unit).
bool refresh_instrumentation(VirtualMachine& vm, CodeObject* code);

// After a change of the monitoring state: republishes the union and the
// version and re-instruments the code of every frame running on this
// thread. The caller does not hold state_lock.
void monitoring_republish(VirtualMachine& vm);

// A copy of the units of `code` with the displaced opcodes back and the
// instrumented forms as their base opcodes (code.replace()).
CodeUnits clone_units_uninstrumented(const CodeObject& code);

// The co_code bytes of an instrumented code object: the displaced opcodes
// read back from the side tables, then shown as base opcodes.
std::string monitored_co_code_bytes(const CodeObject& code);

}  // namespace dz
