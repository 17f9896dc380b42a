// The bodies of the builtin functions, shared between the files of the
// builtins module and its method table.
#pragma once
#include <vector>

#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/result.h"

namespace dz {

#define DZ_BUILTIN(name) ObjResult builtin_##name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)

// Numeric.
DZ_BUILTIN(abs);
DZ_BUILTIN(divmod);
DZ_BUILTIN(pow);
DZ_BUILTIN(round);
DZ_BUILTIN(sum);
DZ_BUILTIN(min);
DZ_BUILTIN(max);
// Conversion and text.
DZ_BUILTIN(bin);
DZ_BUILTIN(oct);
DZ_BUILTIN(hex);
DZ_BUILTIN(chr);
DZ_BUILTIN(ord);
DZ_BUILTIN(ascii);
DZ_BUILTIN(repr);
DZ_BUILTIN(format);
// Attributes and namespaces.
DZ_BUILTIN(getattr);
DZ_BUILTIN(setattr);
DZ_BUILTIN(delattr);
DZ_BUILTIN(hasattr);
DZ_BUILTIN(dir);
DZ_BUILTIN(vars);
DZ_BUILTIN(globals);
DZ_BUILTIN(locals);
// Iteration.
DZ_BUILTIN(iter);
DZ_BUILTIN(next);
DZ_BUILTIN(aiter);
DZ_BUILTIN(anext);
DZ_BUILTIN(len);
DZ_BUILTIN(all);
DZ_BUILTIN(any);
DZ_BUILTIN(sorted);
DZ_BUILTIN(reversed);
// Identity, class tests, process.
DZ_BUILTIN(id);
DZ_BUILTIN(hash);
DZ_BUILTIN(callable);
DZ_BUILTIN(isinstance);
DZ_BUILTIN(issubclass);
DZ_BUILTIN(breakpoint);
DZ_BUILTIN(exit);
// Compiling and running code.
DZ_BUILTIN(compile);
DZ_BUILTIN(exec);
DZ_BUILTIN(eval);
// Streams.
DZ_BUILTIN(print);
DZ_BUILTIN(input);
DZ_BUILTIN(import);

// The one argument of a one-argument builtin (after the module).
ObjResult bind_single(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
// Takes the module the call prepended to the arguments.
void skip_module(ArgBinder& b, const CallDescription& d);
// The items of an iterable, in order.
CallResult<std::vector<OwnedRef>> collect_iterable(VirtualMachine& vm, ObjectHeader* iterable);
// A new list of the iterable's items, sorted (key may be null).
ObjResult sorted_list(VirtualMachine& vm, ObjectHeader* iterable, ObjectHeader* key, bool reverse);

// Direct entries (see DirectFn): the module first, then the values.
ObjResult builtin_len_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs);
ObjResult builtin_isinstance_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs);

inline ObjResult none_result(VirtualMachine& vm);
inline ObjResult bool_result(VirtualMachine& vm, bool v);

}  // namespace dz

#include "runtime/bootstrap/context.h"
#include "runtime/object/vm.h"

namespace dz {
inline ObjResult none_result(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
inline ObjResult bool_result(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}
}  // namespace dz
