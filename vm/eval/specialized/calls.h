// Specialised forms of CALL: Python functions and bound methods of a cached
// function version (handed to the flat call), and builtins with a direct
// path (len, isinstance, type with one argument, list.append). The builtin
// forms compare the callable's method entry with the one cached in side
// word K: an entry is static, so any callable carrying it behaves as the
// builtin itself. Included only through vm/eval/specialized/adaptive.h.
#pragma once
#include "runtime/call/function.h"
#include "runtime/call/native_function.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"

namespace dz {

// The callable's entry of a CALL with `argc` arguments; null when the stack
// is too short.
[[gnu::always_inline]] inline PyStackRef* call_base(ExecutingFrame& f, uint32_t argc) {
    LocalsPlus& lp = *f.lp;
    if (__builtin_expect(lp.stack_len < argc + 2, 0)) return nullptr;
    return &lp.slots[lp.nlocalsplus + lp.stack_len - argc - 2];
}

[[gnu::always_inline]] inline bool cached_entry_is(ExecutingFrame& f, uint32_t instr, const PyMethodDef* def) {
    return reinterpret_cast<uintptr_t>(def) == f.code->units.side_words[instr + 1].load(std::memory_order_acquire);
}

// Pops the n arguments, the self slot and the callable.
[[gnu::always_inline]] inline void drop_call_entries(ExecutingFrame& f, uint32_t argc) {
    for (uint32_t k = 0; k < argc + 2; ++k) drop_stackref(pop_ref(f));
}

DZ_FORM(CALL_PY_EXACT_ARGS) {
    // The flat call checks the shape itself and falls back to the generic
    // call; the cached version only confirms the function the form saw.
    PyStackRef* base = call_base(f, oparg);
    if (base) {
        ObjectHeader* c = stackref_object(base[0]);
        if (c && c->cls == vm.ctx->function_type &&
            function_version(payload_unchecked<PyFunction>(c)) == cache_u32(f.code, instr + 2))
            return call_maybe_flat(f, vm, oparg, instr);
    }
    return op_CALL_GENERIC(f, vm, oparg, instr);
}

DZ_FORM(CALL_BOUND_METHOD_EXACT_ARGS) {
    PyStackRef* base = call_base(f, oparg);
    if (base && base[1] == kEmptyRef) {
        ObjectHeader* c = stackref_object(base[0]);
        PyBoundMethod* bm = c ? payload_of<PyBoundMethod>(c) : nullptr;
        ObjectHeader* fn = bm ? bm->function.get() : nullptr;
        if (fn && fn->cls == vm.ctx->function_type &&
            function_version(payload_unchecked<PyFunction>(fn)) == cache_u32(f.code, instr + 2))
            return call_maybe_flat(f, vm, oparg, instr);
    }
    return op_CALL_GENERIC(f, vm, oparg, instr);
}

DZ_FORM_COLD(CALL_LEN) {
    PyStackRef* base = call_base(f, 1);
    if (oparg == 1 && base && base[1] == kEmptyRef) {
        ObjectHeader* c = stackref_object(base[0]);
        PyNativeFunction* nf = c ? payload_of<PyNativeFunction>(c) : nullptr;
        ObjectHeader* arg = stackref_object(base[2]);
        if (nf && arg && cached_entry_is(f, instr, nf->def)) {
            CallResult<int64_t> n = object_len(vm, arg);
            drop_call_entries(f, 1);
            if (n.is_err()) return dz_raise_result(n);
            push(f, int_from_i64(n.value()));
            return dz_continue();
        }
    }
    return op_CALL_GENERIC(f, vm, oparg, instr);
}

DZ_FORM_COLD(CALL_ISINSTANCE) {
    PyStackRef* base = call_base(f, oparg);
    if (base && oparg + (base[1] == kEmptyRef ? 0 : 1) == 2) {
        ObjectHeader* c = stackref_object(base[0]);
        PyNativeFunction* nf = c ? payload_of<PyNativeFunction>(c) : nullptr;
        PyStackRef* args = base[1] == kEmptyRef ? base + 2 : base + 1;
        ObjectHeader* obj = stackref_object(args[0]);
        ObjectHeader* spec = stackref_object(args[1]);
        if (nf && obj && spec && cached_entry_is(f, instr, nf->def)) {
            CallResult<bool> b = object_isinstance(vm, obj, spec);
            drop_call_entries(f, oparg);
            if (b.is_err()) return dz_raise_result(b);
            push_borrowed(f, b.value() ? vm.ctx->true_value : vm.ctx->false_value);
            return dz_continue();
        }
    }
    return op_CALL_GENERIC(f, vm, oparg, instr);
}

DZ_FORM_COLD(CALL_TYPE_1) {
    PyStackRef* base = call_base(f, 1);
    if (oparg == 1 && base && base[1] == kEmptyRef && stackref_object(base[0]) == vm.ctx->type_type) {
        ObjectHeader* arg = stackref_object(base[2]);
        if (arg) {
            OwnedRef cls = OwnedRef::borrow(arg->type_obj());
            drop_call_entries(f, 1);
            push(f, std::move(cls));
            return dz_continue();
        }
    }
    return op_CALL_GENERIC(f, vm, oparg, instr);
}

DZ_FORM(CALL_LIST_APPEND) {
    // lst.append(x) as a statement: the item is appended and the POP_TOP of
    // the call's None is skipped. Only an exact list, and not while a
    // tracer may watch the POP_TOP.
    PyStackRef* base = call_base(f, 1);
    if (oparg == 1 && base && vm.tracing == 0) {
        ObjectHeader* c = stackref_object(base[0]);
        ObjectHeader* self = stackref_object(base[1]);
        if (c && self && c->cls == vm.ctx->method_descriptor_type && self->cls == vm.ctx->list_type &&
            cached_entry_is(f, instr, payload_unchecked<PyMethodDescriptor>(c)->def) &&
            instr + 4 < f.code->units.size &&
            unit_opcode(f.code->units.units[instr + 4].load(std::memory_order_acquire)) == uint8_t(Opcode::POP_TOP)) {
            OwnedRef item = pop(f);
            OwnedRef lst = pop(f);
            drop_stackref(pop_ref(f));
            VoidResult r = list_append_checked(vm, *payload_unchecked<PyList>(lst.get()), std::move(item));
            if (r.is_err()) return dz_raise_result(r);
            f.frame->lasti = instr + 5;
            return dz_continue();
        }
    }
    return op_CALL_GENERIC(f, vm, oparg, instr);
}

}  // namespace dz
