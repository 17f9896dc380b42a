// Handlers of calls, function objects and cells: CALL, CALL_KW,
// CALL_FUNCTION_EX, MAKE_FUNCTION, SET_FUNCTION_ATTRIBUTE, EXIT_INIT_CHECK,
// MAKE_CELL, COPY_FREE_VARS and the DEREF family. Included only by
// vm/eval/run_loop.cpp (after handlers/core.h); the longer routines are in
// vm/eval/calls.cpp.
#pragma once
#include "runtime/call/cell.h"
#include "runtime/call/function.h"
#include "runtime/types/type.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"

namespace dz {

// The generic call: callable, self-or-empty and argc values (the last
// len(kwnames) of them keyword values) are taken off the stack, the result
// pushed.
StepOutcome call_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* kwnames);
// The same with the callable's vector entry `direct` (may be null), called
// without the protocol's dispatch while nothing traces.
StepOutcome call_entries(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* kwnames,
                         VectorcallFunc direct);
// CALL of a heap class whose Python __init__ `init` takes the `argc` values:
// the instance from `make`, then __init__ with it and the values; pushes the
// instance.
StepOutcome alloc_and_enter_init(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* cls, NewFunc make,
                                 ObjectHeader* init);
// tuple(iterable) for anything but an exact tuple.
ObjResult tuple_of_items(VirtualMachine& vm, ObjectHeader* iterable);
StepOutcome call_function_ex(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome make_function(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome set_function_attribute(ExecutingFrame& f, VirtualMachine& vm, uint32_t flag);
StepOutcome exit_init_check(ExecutingFrame& f, VirtualMachine& vm);
// The error of reading an empty cell or free variable in `slot`.
PyErr unbound_deref_error(VirtualMachine& vm, const ExecutingFrame& f, uint32_t slot);

// A call of a plain Python function may leave the loop as a tail call
// (vm/eval/trampoline.cpp).
StepOutcome call_maybe_flat(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, uint32_t instr);
DZ_HANDLER(CALL_GENERIC) { return call_maybe_flat(f, vm, oparg, instr); }
DZ_HANDLER(CALL_KW_GENERIC) {
    OwnedRef names = pop(f);
    if (!names || !is_tuple(names.get())) return dz_raise(new_system_error(vm, "CALL_KW names should be a tuple"));
    return call_generic(f, vm, oparg, names.get());
}
DZ_HANDLER(CALL_FUNCTION_EX) { return call_function_ex(f, vm); }
DZ_HANDLER(MAKE_FUNCTION) { return make_function(f, vm); }
DZ_HANDLER(SET_FUNCTION_ATTRIBUTE) { return set_function_attribute(f, vm, oparg); }
DZ_HANDLER(EXIT_INIT_CHECK) {
    PyStackRef r = pop_ref(f);
    if (__builtin_expect(stackref_object(r) == vm.ctx->none_value, 1)) {
        drop_stackref(r);
        return dz_continue();
    }
    push_ref(f, r);
    return exit_init_check(f, vm);
}

// ---- Cells ----------------------------------------------------------------------
// The cell in a slot; null for an empty slot or one that holds no cell
// (only checked outside code can reach one: a SystemError).
[[gnu::always_inline]] inline PyCell* cell_in_slot(ExecutingFrame& f, uint32_t slot) {
    PyStackRef s = local_slot(f, slot);
    return s ? payload_of<PyCell>(stackref_object(s)) : nullptr;
}
[[gnu::noinline]] inline StepOutcome no_cell_error(VirtualMachine& vm) {
    return dz_raise(new_system_error(vm, "cell slot holds no cell"));
}

DZ_HANDLER(MAKE_CELL) {
    PyStackRef& s = local_slot(f, oparg);
    PyStackRef old = s;
    s = kEmptyRef;
    OwnedRef cell = new_cell(stackref_into_object(old));
    s = stackref_owned(cell.release());
    return dz_continue();
}
DZ_HANDLER(COPY_FREE_VARS) {
    if (oparg == 0) return dz_continue();
    PyFunction* fn = f.function ? payload_of<PyFunction>(f.function) : nullptr;
    if (!fn || !fn->closure) return dz_continue();
    ObjectHeader* closure = fn->closure.get();
    if (tuple_len(closure) < oparg || oparg > f.lp->nlocalsplus)
        return dz_raise(new_system_error(vm, "closure shorter than its free variables"));
    uint32_t first = f.lp->nlocalsplus - oparg;
    for (uint32_t k = 0; k < oparg; ++k) {
        ObjectHeader* cell = tuple_item(closure, k);
        incref(cell);
        PyStackRef old = f.lp->slots[first + k];
        f.lp->slots[first + k] = stackref_owned(cell);
        drop_stackref(old);
    }
    return dz_continue();
}
DZ_HANDLER(LOAD_DEREF) {
    PyCell* c = cell_in_slot(f, oparg);
    if (__builtin_expect(!c, 0)) return no_cell_error(vm);
    OwnedRef v = cell_get(c);
    if (__builtin_expect(!v, 0)) return dz_raise(unbound_deref_error(vm, f, oparg));
    push(f, std::move(v));
    return dz_continue();
}
DZ_HANDLER(STORE_DEREF) {
    PyCell* c = cell_in_slot(f, oparg);
    if (__builtin_expect(!c, 0)) return no_cell_error(vm);
    cell_set(c, stackref_into_object(pop_ref(f)));
    return dz_continue();
}
DZ_HANDLER(DELETE_DEREF) {
    PyCell* c = cell_in_slot(f, oparg);
    if (__builtin_expect(!c, 0)) return no_cell_error(vm);
    cell_set(c, OwnedRef());
    return dz_continue();
}

}  // namespace dz
