// Running Python functions: argument binding into a new frame's slots, the
// recursion checks at frame entry, and the entries the call protocol uses
// (installed as the function class's invoke hooks).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/call/func_args.h"
#include "runtime/object/result.h"
#include "vm/eval/frame.h"

namespace dz {

struct PyFunction;
struct CodeObject;

// Runs a Python function with a call record (consumed). `locals` (borrowed,
// may be null) becomes the locals mapping of code without CO_NEWLOCALS
// (class bodies run by __build_class__).
ObjResult invoke_function(VirtualMachine& vm, ObjectHeader* func, FuncArgs& args, ObjectHeader* locals);
// The same from the call protocol's vector layout (values borrowed).
ObjResult invoke_function_vector(VirtualMachine& vm, ObjectHeader* func, ObjectHeader* const* args,
                                 size_t nargs, ObjectHeader* kwnames);

// Fills the parameter slots of a fresh frame from the record (consumed):
// positional values, *args, keywords, **kwargs, defaults and keyword-only
// defaults, with the standard binding errors.
VoidResult bind_arguments(VirtualMachine& vm, PyFunction* fn, const CodeObject* code, PyStackRef* slots,
                          FuncArgs& args);

// How a callable is named in call errors: "module.qualname()", or
// "qualname()" for builtins and when there is no module, or its repr.
std::string function_description(VirtualMachine& vm, ObjectHeader* callable);

// The RecursionError when one more frame would pass the recursion limit or
// the native stack is nearly used up; null otherwise.
OwnedRef check_recursion(VirtualMachine& vm);

// Enters, runs and leaves a thread-owned frame made by push_thread_frame
// with its arguments bound, then releases it: the result of its code.
ObjResult run_thread_frame(VirtualMachine& vm, InterpreterFrame* frame);

}  // namespace dz
