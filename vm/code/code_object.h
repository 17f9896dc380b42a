// The `code` class: one unit of compiled code with its constants, names,
// slot layout, location and exception tables, counts and flags.
//
// A code object never changes after construction except for its live code
// units, which the evaluation loop rewrites in place (specialisation and
// instrumentation). Every name it stores is interned.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/compiled_code.h"
#include "vm/code/code_monitoring.h"
#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

struct CoreContext;

// Code flags.
namespace coflags {
constexpr uint32_t OPTIMIZED = 0x1;
constexpr uint32_t NEWLOCALS = 0x2;
constexpr uint32_t VARARGS = 0x4;
constexpr uint32_t VARKEYWORDS = 0x8;
constexpr uint32_t NESTED = 0x10;
constexpr uint32_t GENERATOR = 0x20;
constexpr uint32_t NOFREE = 0x40;
constexpr uint32_t COROUTINE = 0x80;
constexpr uint32_t ITERABLE_COROUTINE = 0x100;
constexpr uint32_t ASYNC_GENERATOR = 0x200;
constexpr uint32_t HAS_DOCSTRING = 0x4000000;
constexpr uint32_t METHOD = 0x8000000;
// The bits a code object keeps: the ones above except NOFREE, the eight
// future-feature bits 0x20000 .. 0x1000000, not 0x2000000.
constexpr uint32_t kDefinedMask = 0x0DFE03BF;
}  // namespace coflags

// The payload of a `code` instance.
struct CodeObject {
    static const ObjectVTable vtable;

    // Names of all frame slots in slot order: co_varnames, then the
    // co_cellvars entries not also in co_varnames, then co_freevars.
    std::vector<OwnedRef> localsplus_names;
    std::vector<uint8_t> localsplus_kinds;  // one per slot
    OwnedRef source_path;                    // co_filename (interned)
    // Two caches of the evaluation loop, empty when the object is made.
    std::atomic<uint8_t> cache_flag{0};
    std::atomic<int32_t> cache_value{-1};
    CodeUnits units;                        // live units and their side arrays
    // sys.monitoring: instrumentation version, pass lock, side tables.
    CodeMonitoring monitoring;
    OwnedRef co_name, co_qualname;          // interned
    std::vector<OwnedRef> co_consts;
    std::vector<OwnedRef> co_names, co_varnames, co_cellvars, co_freevars;  // interned
    std::string co_linetable, co_exceptiontable;
    uint32_t co_flags = 0;
    uint32_t co_posonlyargcount = 0, co_argcount = 0, co_kwonlyargcount = 0;
    int32_t co_firstlineno = 0;  // never negative
    uint32_t max_stackdepth = 1;  // at least 1
    // 1 when frames of this code save and restore the handled exception.
    uint8_t has_exception_opcodes = 0;
    // Units whose borrowed loads the outside-code check made owned (see
    // vm/code/code_verify.h); co_code shows them as they came.
    std::vector<uint32_t> owned_loads;
    // 0 ready to run; 1 made by code() or code.replace() from new parts and
    // checked before its first frame; 2 refused by that check (the reason
    // in check_failure).
    std::atomic<uint8_t> check_state{0};
    std::string check_failure;

    // One location per code unit. Code the compiler made has them from the
    // start; code read from marshal data (frozen modules, cached files)
    // expands co_linetable on first use (a traceback, a line event,
    // f_lineno), once, whichever thread asks first.
    const std::vector<CodeLocation>& locations() const {
        if (!locations_ready.is_done()) expand_locations();
        return locations_;
    }
    mutable std::vector<CodeLocation> locations_;
    mutable OnceFlag locations_ready;
    void expand_locations() const;

    // The slot count of a frame, its local variables (co_nlocals) and its
    // free variables.
    uint32_t nlocalsplus() const { return uint32_t(localsplus_names.size()); }
    uint32_t nlocals() const { return uint32_t(co_varnames.size()); }
    uint32_t nfreevars() const { return uint32_t(co_freevars.size()); }
};

inline bool is_code(ObjectHeader* o) { return has_payload<CodeObject>(o); }
inline CodeObject* code_payload(ObjectHeader* o) { return payload_of<CodeObject>(o); }

// What a code object is built from, every value already checked: the
// interned names, the constants (new references), the units and locations.
struct CodeParts {
    CodeUnits units;
    // One per unit, unless `lazy_locations`: then they are expanded from
    // `linetable` when first needed.
    std::vector<CodeLocation> locations;
    bool lazy_locations = false;
    std::vector<OwnedRef> consts;
    std::vector<OwnedRef> names, varnames, cellvars, freevars;
    // Slot names when the producer gives its own slot order (empty: built
    // from the three name lists), and the kinds, one per slot.
    std::vector<OwnedRef> localsplus_names;
    std::vector<uint8_t> localsplus_kinds;
    OwnedRef filename, name, qualname;
    std::string linetable, exceptiontable;
    uint32_t flags = 0, argcount = 0, posonlyargcount = 0, kwonlyargcount = 0, stacksize = 1;
    int32_t firstlineno = 0;
    std::vector<uint32_t> owned_loads;
    // Checked before the first frame runs it (code() and code.replace()).
    bool check_at_first_run = false;
};

// The slot names of a layout: varnames, the cell variables not among the
// varnames (compared by identity), then the free variables.
std::vector<OwnedRef> build_localsplus_names(const std::vector<OwnedRef>& varnames,
                                             const std::vector<OwnedRef>& cellvars,
                                             const std::vector<OwnedRef>& freevars);
// Slot kinds from the argument counts, flags and name lists (no hidden
// marks): parameters first, cells that are also varnames marked on their
// varnames slot, the other cells and the free variables after.
std::vector<uint8_t> compute_localsplus_kinds(uint32_t posonlyargcount, uint32_t argcount,
                                              uint32_t kwonlyargcount, uint32_t flags,
                                              const std::vector<OwnedRef>& varnames,
                                              const std::vector<OwnedRef>& cellvars,
                                              const std::vector<OwnedRef>& freevars);
// Whether some unit's opcode makes frames save the handled exception
// (CHECK_EG_MATCH, POP_EXCEPT, PUSH_EXC_INFO, END_ASYNC_FOR and its
// instrumented form).
bool units_use_exception_state(const CodeUnits& units);

// Makes the code object of class `cls` (code or a class with its layout;
// the caller has checked) from its parts: flags masked, stack size at least
// 1, the first line at least 0, the slot names and the exception-state flag
// derived. Cannot fail.
OwnedRef new_code_object(CodeParts parts, ObjectHeader* cls);

// Checks parts that did not come from the compiler before they become a
// code object (vm/code/code_verify.h): false with the reason when the code
// could make the run loop leave its arrays. `localsplus_kinds` must be set.
bool check_outside_code(CodeParts& parts, std::string& why);

// Whether `code` may run: code made by code() or code.replace() is checked
// once before its first frame (ValueError "invalid bytecode: <reason>").
VoidResult check_code_at_first_run(VirtualMachine& vm, CodeObject* code);
inline VoidResult code_ready_to_run(VirtualMachine& vm, CodeObject* code) {
    if (__builtin_expect(code->check_state.load(std::memory_order_acquire) == 0, 1)) return VoidResult();
    return check_code_at_first_run(vm, code);
}
// In a forked child: the lock of the first-run checks is free (a vanished
// thread may have held it while it waited for a code's monitoring lock).
void code_checks_after_fork();

// The co_code bytes: base opcodes, zeroed inline caches.
std::string code_co_code_bytes(const CodeObject& code);
// The live units as they are, two bytes each, opcode first.
std::string code_adaptive_bytes(const CodeObject& code);

}  // namespace dz
