// sys.monitoring: tool ids, their global and per-code event sets and their
// callbacks. The state lives in the interpreter (vm/eval/monitoring.h);
// every change of the event sets republishes the union of enabled events
// and a new instrumentation version, which the run loop compares at each
// RESUME.
#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

#include "modules/sys/sys_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "vm/code/code_object.h"
#include "vm/code/int32_args.h"
#include "vm/eval/monitoring.h"

namespace dz {

namespace sysmod {

namespace {

// Implements the functions of sys.monitoring as edits to one MonitoringState shared by the
// interpreter's threads. A call binds its arguments, checks the tool id if it takes one, then
// reads or changes the state under state_lock. Functions that change event sets drop the lock and
// call monitoring_republish, without which running code would keep the old events. A tool must be
// claimed with use_tool_id before its event sets can be changed. Callbacks live apart from the
// event sets, under a key made of tool and event, and replaced ones are released after the lock is
// gone.
MonitoringState& state(VirtualMachine& vm) { return monitoring_state(vm.interp); }

// The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails like an id that
// is too large. After this check the id can index the per-tool arrays directly.
VoidResult check_tool(VirtualMachine& vm, int32_t tool) {
    if (uint32_t(tool) >= mon::kToolCount)
        return new_value_error(vm, fmt::format("invalid tool {} (must be between 0 and 5)", tool));
    return VoidResult();
}

PyErr not_in_use(VirtualMachine& vm, int32_t tool) {
    return new_value_error(vm, fmt::format("tool {} is not in use", tool));
}

// The event set as stored: BRANCH stands for both directions, C_RETURN and
// C_RAISE come with CALL.
CallResult<uint32_t> normalise(VirtualMachine& vm, int32_t value, bool local) {
    const char* kind = local ? "local event set" : "event set";
    // The sign is tested first because the comparison with kAllEvents is unsigned. A negative
    // input is printed as its 32-bit pattern, so -1 shows as 0xffffffff.
    if (value < 0 || uint32_t(value) > mon::kAllEvents)
        return new_value_error(vm, fmt::format("invalid {} 0x{:x}", kind, uint32_t(value)));
    uint32_t set = uint32_t(value);
    const uint32_t c_events = mon::bit(mon::C_RETURN) | mon::bit(mon::C_RAISE);
    // C_RETURN and C_RAISE are accepted beside CALL but not stored: CALL | C_RETURN ends up as
    // plain CALL, while C_RETURN alone is refused here.
    if ((set & c_events) && !(set & mon::bit(mon::CALL)))
        return new_value_error(vm, "cannot set C_RETURN or C_RAISE events independently");
    if (set & mon::bit(mon::BRANCH))
        set = (set | mon::bit(mon::BRANCH_LEFT) | mon::bit(mon::BRANCH_RIGHT)) & ~(mon::bit(mon::BRANCH) | c_events);
    else
        set &= ~c_events;
    // Tested after the rewriting, so CALL | C_RETURN is judged as CALL, and the message shows the
    // rewritten set rather than the argument.
    if (local && (set & ~mon::kLocalEvents))
        return new_value_error(vm, fmt::format("invalid local event set 0x{:x}", set));
    return set;
}

// Binds exactly `n` positional arguments after the module.
CallResult<std::vector<OwnedRef>> bind_n(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, uint32_t n) {
    // Minimum and maximum are equal, so too few and too many arguments both fail. d.bound widens
    // the count for a module passed in front, which skip_self steps over.
    ArgBinder b(vm, args, d, n + d.bound, n + d.bound);
    skip_self(b, d);
    std::vector<OwnedRef> out;
    for (uint32_t k = 0; k < n; ++k) out.push_back(b.required());
    // required() hands back a reference, not a result, so a binding error surfaces here; the
    // collected values must not be used before this check.
    DZ_CHECK(b.finish());
    return out;
}

CallResult<int32_t> to_i32(VirtualMachine& vm, ObjectHeader* v) { return int_to_i32(vm, v); }

ObjResult mon_use_tool_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 2));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    if (!is_str(a[1].get()))
        return new_type_error(vm, fmt::format("use_tool_id() argument 2 must be str, not {}",
                                              type_slot_name(a[1]->type_obj())));
    MonitoringState& st = state(vm);
    // The test and the claim share one hold of the lock, so two threads asking for the same id
    // cannot both get it.
    std::lock_guard<RawMutex> g(st.state_lock);
    if (st.in_use[tool]) return new_value_error(vm, fmt::format("tool {} is already in use", tool));
    st.in_use[tool] = true;
    st.tool_names[tool] = std::string(as_wtf8(a[1].get()));
    return none(vm);
}

// Removes every event, local event, callback and disabled location of the
// tool; `free` also gives the id back.
ObjResult clear_tool(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool free) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 1));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    MonitoringState& st = state(vm);
    // Collects the callbacks taken from the map so that they are released outside the lock:
    // dropping a last reference can run Python code, which may call sys.monitoring again and need
    // state_lock.
    std::vector<OwnedRef> released;
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        // For an id that is not in use nothing is removed and no error is raised; the call still
        // republishes and returns None.
        if (st.in_use[tool]) {
            st.global_events[tool] = 0;
            for (auto it = st.local_events.begin(); it != st.local_events.end();) {
                it->second.w[tool] = 0;
                // The entry is shared by the tools, so it goes only when no tool has a local event
                // left: with tool 0 cleared and tool 2 still at 8, it stays.
                bool empty = true;
                for (uint32_t w : it->second.w) empty = empty && w == 0;
                if (empty) {
                    // The code object's owner pointer is reset together with its entry. The cast
                    // is needed because the map holds its keys as const.
                    const_cast<CodeObject*>(it->first)->monitoring.local_owner.store(nullptr,
                                                                                     std::memory_order_release);
                    it = st.local_events.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto it = st.callbacks.begin(); it != st.callbacks.end();) {
                // The bits above the low 8 are the tool id, as built in mon_register_callback: key
                // 0x205 belongs to tool 2.
                if ((it->first >> 8) == uint32_t(tool)) {
                    // The map holds raw pointers that own a reference; adopting takes that
                    // reference over without adding another.
                    released.push_back(OwnedRef::adopt(it->second));
                    it = st.callbacks.erase(it);
                } else {
                    ++it;
                }
            }
            // Disabled locations are recorded per tool; left in place, they would still be
            // switched off for the next user of the id.
            for (auto it = st.disabled.begin(); it != st.disabled.end();) {
                if (it->tool == tool) it = st.disabled.erase(it);
                else ++it;
            }
            // Clearing alone leaves the id claimed under its name; freeing lets use_tool_id hand
            // it out again.
            if (free) {
                st.in_use[tool] = false;
                st.tool_names[tool].clear();
            }
        }
    }
    // Runs once the lock's scope has ended, and before the callbacks are released, so the tool's
    // events have left the published union by then.
    monitoring_republish(vm);
    released.clear();
    return none(vm);
}

ObjResult mon_clear_tool_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return clear_tool(vm, args, d, false);
}
ObjResult mon_free_tool_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return clear_tool(vm, args, d, true);
}

ObjResult mon_get_tool(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 1));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    MonitoringState& st = state(vm);
    std::string name;
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        // An unclaimed id gives None rather than an error.
        if (!st.in_use[tool]) return none(vm);
        // Copied under the lock, as another thread freeing the tool may clear the string before
        // new_str reads it.
        name = st.tool_names[tool];
    }
    return new_str(name);
}

ObjResult mon_register_callback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 3));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    DZ_TRY(int32_t event, to_i32(vm, a[1].get()));
    // A power of two shares no bit with its predecessor: 8 & 7 is 0 and passes, 6 & 5 is 4 and
    // fails. Zero must be refused here because __builtin_ctz is undefined for it.
    if (event <= 0 || (event & (event - 1)) != 0)
        return new_value_error(vm, "The callback can only be set for one event at a time");
    // Turns the event bit into its number: 8 gives 3.
    uint32_t n = uint32_t(__builtin_ctz(uint32_t(event)));
    if (n >= mon::kEventCount) return new_value_error(vm, fmt::format("invalid event {}", event));
    ObjectHeader* func = a[2].get();
    // The audit call executes Python code, so it comes before the lock is taken. An error it
    // raises ends the call with the callbacks unchanged; without a sys module or an audit
    // attribute the step is skipped.
    if (vm.sys_module) {
        ObjResult audit = get_attr_str(vm, vm.sys_module, "audit");
        if (audit.ok() && audit.value()) {
            OwnedRef name = new_str("sys.monitoring.register_callback");
            ObjectHeader* argv[2] = {name.get(), func};
            DZ_TRY(OwnedRef ignored, call_object(vm, audit.value(), argv, 2));
        }
    }
    MonitoringState& st = state(vm);
    // None as func means removal: `put` erases the old entry and adds nothing.
    bool store = func != vm.ctx->none_value;
    OwnedRef previous;
    std::vector<OwnedRef> released;
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        // Swaps one map entry. The key holds the tool above the low 8 bits, so tool 2 with event 5
        // gives 0x205. The old reference moves to `previous` or `released`, and a new entry takes
        // a reference of its own.
        auto put = [&](uint32_t event_no, bool keep_old) {
            uint32_t key = (uint32_t(tool) << 8) | event_no;
            auto it = st.callbacks.find(key);
            if (it != st.callbacks.end()) {
                if (keep_old) previous = OwnedRef::adopt(it->second);
                else released.push_back(OwnedRef::adopt(it->second));
                st.callbacks.erase(it);
            }
            if (store) {
                incref(func);
                st.callbacks.emplace(key, func);
            }
        };
        put(n, true);
        // Event sets store BRANCH as its two directions, so the callback is filed under both as
        // well. The caller gets back what was held for BRANCH itself; callbacks of the two
        // directions are just released.
        if (n == mon::BRANCH) {
            put(mon::BRANCH_LEFT, false);
            put(mon::BRANCH_RIGHT, false);
        }
    }
    released.clear();
    if (!previous) return none(vm);
    return previous;
}

ObjResult mon_get_events(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 1));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    MonitoringState& st = state(vm);
    uint32_t events;
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        // The stored set can differ from the one passed to set_events: BRANCH comes back as
        // BRANCH_LEFT | BRANCH_RIGHT.
        events = st.global_events[tool];
    }
    return new_int_u32(events);
}

ObjResult mon_set_events(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 2));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    DZ_TRY(int32_t value, to_i32(vm, a[1].get()));
    MonitoringState& st = state(vm);
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        // Comes ahead of normalise so that an unclaimed tool is reported before a bad event set.
        if (!st.in_use[tool]) return not_in_use(vm, tool);
    }
    DZ_TRY(uint32_t set, normalise(vm, value, false));
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        // Tested again because the lock was dropped for normalise and another thread may have
        // freed the id meanwhile; the events would then be stored for an unclaimed tool.
        if (!st.in_use[tool]) return not_in_use(vm, tool);
        // Replaces the set rather than adding to it, so 0 turns the tool's global events off.
        st.global_events[tool] = set;
    }
    monitoring_republish(vm);
    return none(vm);
}

// The result points into the object and carries no reference; the caller's argument vector keeps
// the code object alive during the call.
CallResult<CodeObject*> code_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_code(o)) return new_type_error(vm, "code must be a code object");
    return code_payload(o);
}

ObjResult mon_get_local_events(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 2));
    // The code argument is checked before the tool id, so with both wrong the caller sees the
    // error about the code object.
    DZ_TRY(CodeObject * code, code_arg(vm, a[1].get()));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    MonitoringState& st = state(vm);
    uint32_t events = 0;
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        auto it = st.local_events.find(code);
        // A query adds no entry; code without one reports 0.
        if (it != st.local_events.end()) events = it->second.w[tool];
    }
    return new_int_u32(events);
}

ObjResult mon_set_local_events(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::vector<OwnedRef> a, bind_n(vm, args, d, 3));
    DZ_TRY(CodeObject * code, code_arg(vm, a[1].get()));
    DZ_TRY(int32_t tool, to_i32(vm, a[0].get()));
    DZ_CHECK(check_tool(vm, tool));
    DZ_TRY(int32_t value, to_i32(vm, a[2].get()));
    MonitoringState& st = state(vm);
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        if (!st.in_use[tool]) return not_in_use(vm, tool);
    }
    DZ_TRY(uint32_t set, normalise(vm, value, true));
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        if (!st.in_use[tool]) return not_in_use(vm, tool);
        auto it = st.local_events.find(code);
        // A nonzero set creates the entry when needed; an empty set for code without an entry
        // changes nothing.
        if (set) {
            if (it == st.local_events.end()) it = st.local_events.emplace(code, MonitoringState::LocalWords{}).first;
            it->second.w[tool] = set;
            // Set after the entry is in place, so that the pointer is non-null while some tool has
            // local events for this code.
            code->monitoring.local_owner.store(&st, std::memory_order_release);
        } else if (it != st.local_events.end()) {
            it->second.w[tool] = 0;
            bool empty = true;
            for (uint32_t w : it->second.w) empty = empty && w == 0;
            // As in clear_tool, the entry and the owner pointer go together once the last tool's
            // word is zero.
            if (empty) {
                st.local_events.erase(it);
                code->monitoring.local_owner.store(nullptr, std::memory_order_release);
            }
        }
    }
    monitoring_republish(vm);
    return none(vm);
}

ObjResult mon_restart_events(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    MonitoringState& st = state(vm);
    std::lock_guard<RawMutex> g(st.state_lock);
    // Covers the disabled locations of all tools, as the function takes no tool id.
    st.disabled.clear();
    return none(vm);
}

ObjResult mon_all_events(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    MonitoringState& st = state(vm);
    // A snapshot taken in one hold of the lock, so the dict can be built without it and still show
    // one consistent moment.
    uint32_t words[mon::kToolCount];
    {
        std::lock_guard<RawMutex> g(st.state_lock);
        for (uint32_t t = 0; t < mon::kToolCount; ++t) words[t] = st.global_events[t];
    }
    OwnedRef out = new_dict_object();
    for (uint32_t e = 0; e < mon::C_RAISE + 1; ++e) {
        // The value is a set of tools, not of events: if tools 0 and 2 enable an event, its mask
        // is 1 | 4 = 5. Events without a tool get no key.
        uint32_t mask = 0;
        for (uint32_t t = 0; t < mon::kToolCount; ++t)
            if (words[t] & mon::bit(e)) mask |= 1u << t;
        if (!mask) continue;
        OwnedRef v = new_int_u32(mask);
        DZ_CHECK(dict_set_item(vm, out.get(), intern_str(mon::kEventNames[e]), v.get()));
    }
    return out;
}

#define DZ_DOC(sig, text) sig "\n--\n\n" text
const PyMethodDef kMonitoringMethods[] = {
    {"use_tool_id", &mon_use_tool_id, methflags::FASTCALL, DZ_DOC("use_tool_id($module, tool_id, name, /)", "")},
    {"clear_tool_id", &mon_clear_tool_id, methflags::FASTCALL, DZ_DOC("clear_tool_id($module, tool_id, /)", "")},
    {"free_tool_id", &mon_free_tool_id, methflags::FASTCALL, DZ_DOC("free_tool_id($module, tool_id, /)", "")},
    {"get_tool", &mon_get_tool, methflags::FASTCALL, DZ_DOC("get_tool($module, tool_id, /)", "")},
    {"register_callback", &mon_register_callback, methflags::FASTCALL,
     DZ_DOC("register_callback($module, tool_id, event, func, /)", "")},
    {"get_events", &mon_get_events, methflags::FASTCALL, DZ_DOC("get_events($module, tool_id, /)", "")},
    {"set_events", &mon_set_events, methflags::FASTCALL, DZ_DOC("set_events($module, tool_id, event_set, /)", "")},
    {"get_local_events", &mon_get_local_events, methflags::FASTCALL,
     DZ_DOC("get_local_events($module, tool_id, code, /)", "")},
    {"set_local_events", &mon_set_local_events, methflags::FASTCALL,
     DZ_DOC("set_local_events($module, tool_id, code, event_set, /)", "")},
    {"restart_events", &mon_restart_events, methflags::FASTCALL, DZ_DOC("restart_events($module, /)", "")},
    {"_all_events", &mon_all_events, methflags::FASTCALL, DZ_DOC("_all_events($module, /)", "")},
};
#undef DZ_DOC

// The events namespace, built once per process.
ObjectHeader* events_namespace(VirtualMachine& vm) {
    // The lambda runs on the first call, and C++ guarantees a single initialisation across
    // threads; later callers get the same object and their vm is not used.
    static ObjectHeader* const ns = [&vm] {
        ObjResult r = new_simple_namespace(vm);
        if (r.is_err()) fatal_fault("setting sys.monitoring.events attribute should not fail");
        OwnedRef n = r.take();
        for (uint32_t e = 0; e < mon::kEventCount; ++e) {
            // The attribute holds the event's bit, not its number, so that scripts can combine
            // events with |.
            OwnedRef v = new_int_u32(mon::bit(e));
            if (set_attr(vm, n.get(), intern_str(mon::kEventNames[e]), v.get()).is_err())
                fatal_fault("setting sys.monitoring.events attribute should not fail");
        }
        OwnedRef zero = new_int_i32(0);
        if (set_attr(vm, n.get(), intern_str("NO_EVENTS"), zero.get()).is_err())
            fatal_fault("setting sys.monitoring.events.NO_EVENTS should not fail");
        // The static pointer lives as long as the process, so the object is made immortal rather
        // than left to its reference count.
        return make_immortal(n.release());
    }();
    return ns;
}

VoidResult monitoring_exec(VirtualMachine& vm, ObjectHeader* module) {
    // A failed store goes to fatal_fault instead of being returned, which is why the function can
    // end with plain success.
    auto store = [&](const char* name, ObjectHeader* v) {
        if (set_attr(vm, module, intern_str(name), v).is_err()) fatal_fault("sys.monitoring: module set-up");
    };
    // Four of the tool ids get a name; 3 and 4 are accepted by check_tool too but have no
    // constant.
    OwnedRef ids[4] = {new_int_i32(0), new_int_i32(1), new_int_i32(2), new_int_i32(5)};
    store("DEBUGGER_ID", ids[0].get());
    store("COVERAGE_ID", ids[1].get());
    store("PROFILER_ID", ids[2].get());
    store("OPTIMIZER_ID", ids[3].get());
    store("DISABLE", monitoring_disable());
    store("MISSING", monitoring_missing());
    store("events", events_namespace(vm));
    return VoidResult();
}

const PyModuleDef kMonitoringModuleDef = {
    "monitoring", kMonitoringMethods, uint32_t(std::size(kMonitoringMethods)), nullptr, nullptr, &monitoring_exec};

}  // namespace

OwnedRef new_monitoring_module(VirtualMachine& vm) {
    ObjResult m = module_from_def(vm, kMonitoringModuleDef);
    if (m.is_err()) fatal_fault("sys.monitoring: module set-up");
    OwnedRef mod = m.take();
    // The definition names monitoring_exec as well; this direct call makes sure the constants are
    // there before the module is handed out.
    if (monitoring_exec(vm, mod.get()).is_err()) fatal_fault("sys.monitoring: module set-up");
    return mod;
}

}  // namespace sysmod

}  // namespace dz
