// Constants of code objects and code objects built from the code
// generator's records.
//
// The code generator describes constants as CompileConstant records; a code
// object holds Python objects. make_vm_constant turns one into the other
// (make_constant does the same where no VirtualMachine is at hand), and
// borrow_constant looks at an existing object as a constant.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codegen/constant.h"
#include "runtime/object/result.h"

namespace dz {

struct CoreContext;
struct CompiledCode;

// An object seen as a constant. It borrows from the object and lives no
// longer than it.
struct ConstantView {
    CompileConstant::Kind kind = CompileConstant::Kind::None;
    ObjectHeader* object = nullptr;
    bool boolean = false;                // Bool
    std::string_view data;               // Str (WTF-8) and Bytes
    std::vector<ObjectHeader*> items;    // Tuple and Frozenset items; Slice start, stop, step
};

// The constant view of an object of a constant kind: chosen by its payload
// (a bool is Bool only when its class is exactly bool). A frozenset's items
// come in table order; an absent slice part reads as None. Any other
// payload is an internal fault.
ConstantView borrow_constant(ObjectHeader* obj);

// The object of a compiled constant. A str made only of ASCII letters,
// digits and "_" (the empty one too) is the interned str of its text; any
// other str is a new one. Ints come through the small-int cache, empty
// tuples and bytes are the shared ones, a code constant becomes a code
// object. Nested constants of any depth are converted without exhausting the
// native stack. Cannot fail for a well-formed constant.
OwnedRef make_vm_constant(VirtualMachine& vm, const CompileConstant& c);
// The same without a VirtualMachine: a frozenset (anywhere in the constant)
// is built through the thread's current VirtualMachine; without one the
// result is null.
OwnedRef make_constant(CoreContext& ctx, const CompileConstant& c);

// The code object of a finished code record, of the class `code`.
OwnedRef make_code_object(VirtualMachine& vm, const CompiledCode& code);
// The same without a VirtualMachine (see make_constant); null when a
// frozenset constant cannot be built. The record is released.
OwnedRef convert_compiled_code(CoreContext& ctx, std::unique_ptr<const CompiledCode> code);

// The interned str of each text, in order.
std::vector<OwnedRef> intern_name_list(const std::vector<std::string>& texts);

// A slot layout split into its name lists.
struct SplitLocals {
    std::vector<std::string> varnames, cellvars, freevars;
    // Per cell: the argument slot it starts from, or -1. Empty when no cell
    // is an argument.
    std::vector<int32_t> cell_to_arg;
    // Per slot: its cell or free slot (cells first, free variables after),
    // or -1 for a plain local.
    std::vector<int32_t> cell_free_slot;
};
// Splits slot names and kinds; none when the two lists differ in length.
std::optional<SplitLocals> split_localsplus(const std::vector<std::string>& names,
                                            const std::vector<uint8_t>& kinds, uint32_t argcount,
                                            uint32_t kwonlyargcount, uint32_t flags);

}  // namespace dz
