// Handlers of names, globals, attributes, imports and class-body namespaces.
// Included only by vm/eval/run_loop.cpp; the longer routines are in
// vm/eval/names.cpp.
#pragma once
#include "runtime/bootstrap/context.h"
#include "runtime/types/attr_lookup.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/names.h"

namespace dz {

// Out of line (vm/eval/names.cpp).
StepOutcome load_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome store_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome delete_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome store_global(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome delete_global(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome load_from_dict_or_globals(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome load_from_dict_or_deref(ExecutingFrame& f, VirtualMachine& vm, uint32_t slot);
StepOutcome load_locals(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome load_build_class(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome setup_annotations(ExecutingFrame& f, VirtualMachine& vm);
StepOutcome load_attr_method(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome load_super_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg);
StepOutcome load_special(ExecutingFrame& f, VirtualMachine& vm, uint32_t kind);
StepOutcome import_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);
StepOutcome import_from(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name);

DZ_HANDLER(LOAD_NAME) { return load_name(f, vm, code_name_at(f, oparg)); }
DZ_HANDLER(STORE_NAME) { return store_name(f, vm, code_name_at(f, oparg)); }
DZ_HANDLER(DELETE_NAME) { return delete_name(f, vm, code_name_at(f, oparg)); }

DZ_HANDLER(LOAD_GLOBAL_GENERIC) {
    ObjectHeader* name = code_name_at(f, oparg >> 1);
    ObjResult r = load_global_by_name(vm, f.globals, f.builtins, f.builtins_dict, name);
    if (__builtin_expect(r.is_err(), 0)) return dz_raise_result(r);
    push(f, r.take());
    if (oparg & 1) push_null(f);
    return dz_continue();
}
DZ_HANDLER(STORE_GLOBAL) { return store_global(f, vm, code_name_at(f, oparg)); }
DZ_HANDLER(DELETE_GLOBAL) { return delete_global(f, vm, code_name_at(f, oparg)); }

DZ_HANDLER(LOAD_ATTR_GENERIC) {
    ObjectHeader* name = code_name_at(f, oparg >> 1);
    if (oparg & 1) return load_attr_method(f, vm, name);
    OwnedRef owner = pop(f);
    ObjResult r = get_attr(vm, owner.get(), name);
    if (__builtin_expect(r.is_err(), 0)) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}
DZ_HANDLER(STORE_ATTR_GENERIC) {
    ObjectHeader* name = code_name_at(f, oparg);
    OwnedRef owner = pop(f);
    OwnedRef value = pop(f);
    VoidResult r = set_attr(vm, owner.get(), name, value.get());
    if (__builtin_expect(r.is_err(), 0)) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(DELETE_ATTR) {
    ObjectHeader* name = code_name_at(f, oparg);
    OwnedRef owner = pop(f);
    VoidResult r = del_attr(vm, owner.get(), name);
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(LOAD_SUPER_ATTR_GENERIC) { return load_super_attr(f, vm, oparg); }
DZ_HANDLER(IMPORT_NAME) { return import_name(f, vm, code_name_at(f, oparg)); }
DZ_HANDLER(IMPORT_FROM) { return import_from(f, vm, code_name_at(f, oparg)); }
DZ_HANDLER(LOAD_BUILD_CLASS) { return load_build_class(f, vm); }
DZ_HANDLER(LOAD_LOCALS) { return load_locals(f, vm); }
DZ_HANDLER(LOAD_FROM_DICT_OR_GLOBALS) { return load_from_dict_or_globals(f, vm, code_name_at(f, oparg)); }
DZ_HANDLER(LOAD_FROM_DICT_OR_DEREF) { return load_from_dict_or_deref(f, vm, oparg); }
DZ_HANDLER(SETUP_ANNOTATIONS) { return setup_annotations(f, vm); }
DZ_HANDLER(LOAD_SPECIAL) { return load_special(f, vm, oparg); }

}  // namespace dz
