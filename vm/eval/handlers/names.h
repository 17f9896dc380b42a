// Handlers of names, globals, attributes, imports and class-body namespaces.
// Included only by vm/eval/run_loop.cpp; the longer routines are in
// vm/eval/names.cpp.
#pragma once
#include "runtime/bootstrap/context.h"
#include "runtime/types/attr_lookup.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/names.h"

namespace dz {

// Out of line (vm/eval/names.cpp).
StepOutcome load_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name, uint32_t instr);
StepOutcome store_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name, uint32_t instr);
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

// The value of the entry at `pos` of exact dict `d` while its key is `name`,
// as a value-stack entry (empty otherwise). A marked read (a leaf: the entry
// and the count only); the first read here flags the dict for them, as the
// cached global reads do (RwLock::lock_shared_marked). A value flagged
// kGcStackBorrowed is pushed without a count; functions, native functions
// and modules are flagged on their first read here, as those reads do too.
[[gnu::always_inline]] inline PyStackRef module_name_entry(VirtualMachine& vm, ObjectHeader* d, uintptr_t pos,
                                                           ObjectHeader* name) {
    DictStorage& s = dict_storage_of(d);
    PyStackRef v = kEmptyRef;
    ReadMark* mark = s.lock.lock_shared_marked();
    if (pos < s.entries.size() && s.entries[pos].key == name) {
        if (ObjectHeader* o = s.entries[pos].value) v = stackref_from_namespace(o);
    }
    s.lock.unlock_shared_marked(mark);
    if (!mark) s.lock.enable_marked_reads();
    if (v && !stackref_is_borrowed(v)) {
        ObjectHeader* o = stackref_object(v);
        ObjectHeader* cls = o->type_obj();
        if (cls == vm.ctx->function_type || cls == vm.ctx->builtin_function_or_method_type ||
            cls == vm.ctx->module_type)
            o->gc_flags.fetch_or(kGcStackBorrowed, std::memory_order_relaxed);
    }
    return v;
}

DZ_HANDLER(LOAD_NAME) {
    const uintptr_t w = f.code->units.side_words[instr].load(std::memory_order_relaxed);
    // The code check verified the index (checked builds test it again).
    ObjectHeader* name = kEvalChecks ? code_name_at(f, oparg) : f.code->co_names[oparg].get();
    if ((w & 2) && runs_module_namespace(f)) {
        ObjectHeader* d = f.globals;
        uintptr_t pos = w >> 2;
        if (w & 1) {
            // A builtin: only while the globals' key set is the one it was
            // absent from.
            if (dict_storage_of(d).keys_version.load(std::memory_order_acquire) != (w >> 16)) goto general;
            d = f.builtins_dict;
            pos &= 0x3FFF;
        }
        if (PyStackRef v = module_name_entry(vm, d, pos, name)) {
            push_ref(f, v);
            return dz_continue();
        }
    }
general:
    return load_name(f, vm, name, instr);
}

DZ_HANDLER(STORE_NAME) {
    const uintptr_t w = f.code->units.side_words[instr].load(std::memory_order_relaxed);
    ObjectHeader* name = kEvalChecks ? code_name_at(f, oparg) : f.code->co_names[oparg].get();
    if ((w & 3) == kModuleNameGlobal && runs_module_namespace(f)) {
        // The value replaces the one at the recorded entry under the dict's
        // exclusive lock, as a store of an existing key does; the old value
        // is released after the lock. Not into the builtins namespace, whose
        // stores are counted (dict_note_store).
        DictStorage& s = dict_storage_of(f.globals);
        if (!s.builtins_namespace.load(std::memory_order_relaxed)) {
            const uintptr_t pos = w >> 2;
            s.lock.lock();
            if (pos < s.entries.size() && s.entries[pos].key == name) {
                ObjectHeader* old = s.entries[pos].value;
                s.entries[pos].value = stackref_object(stackref_make_owned(pop_ref(f)));
                s.lock.unlock();
                OwnedRef released = OwnedRef::adopt(old);
                return dz_continue();
            }
            s.lock.unlock();
        }
    }
    return store_name(f, vm, name, instr);
}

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
