// The check of code units that did not come from this system's compiler:
// code read from marshal data (marshal.loads, a program on standard input,
// cached module files) and code built by `code(...)` or `code.replace(...)`.
//
// The run loop trusts its code: it indexes co_consts, co_names and the
// frame slots with operands, follows jump targets and exception-table
// entries, and keeps the value stack within co_stacksize, checking only
// what costs nothing. Code from outside is checked once, before a code
// object is made of it, so that running it can raise exceptions but never
// read or write outside the frame's arrays:
//  - every opcode is one the loop runs (no instrumented forms, no yield
//    outside generator, coroutine and async generator code), with at
//    most three EXTENDED_ARG prefixes and the inline caches of its kind;
//  - every operand is in range for its kind (constant, name and slot
//    indexes, operator numbers, cell and free slots for the cell opcodes);
//  - every jump and handler target is the first unit of an instruction;
//  - the exception table's entries are in order, inside the code, and
//    their handlers' stack depths fit;
//  - along every path (jumps, fall-through, exception edges) the stack
//    depth is the same wherever paths meet, never goes below zero or above
//    co_stacksize, no path runs past the last unit, and an empty entry
//    (the null of a call, a cleared local) only reaches the operands that
//    accept one.
// Borrowed loads (LOAD_FAST_BORROW and its pair form) keep no reference:
// the compiler emits them only where the local cannot change while the
// entry lives. For outside code that is not known, so the check follows
// each borrowed entry and turns the loads of a local that may be stored
// while one is on the stack into the owned forms; co_code still shows the
// units as they came.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/bytecode/code_units.h"

namespace dz {

// What the check needs of a code object being built.
struct CodeCheckInput {
    CodeUnits* units;                               // may be changed (borrowed loads made owned)
    const std::vector<uint8_t>* localsplus_kinds;   // one per frame slot
    uint32_t nconsts = 0;
    uint32_t nnames = 0;
    uint32_t stacksize = 0;
    uint32_t flags = 0;  // co_flags: only generator-like code may yield
    std::string_view exceptiontable;
};

// The largest co_stacksize outside code may declare.
inline constexpr uint32_t kMaxCheckedStackSize = 1u << 20;

// Checks the code; on success returns true and appends to `demoted` the
// unit indexes whose borrowed loads were made owned. On failure returns
// false with a short reason in `why` (nothing is changed then).
bool check_code_units(const CodeCheckInput& in, std::vector<uint32_t>& demoted, std::string& why);

}  // namespace dz
