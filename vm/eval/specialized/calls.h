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
#include "types/containers/range.h"
#include "types/numbers/int.h"

namespace dz {

// The callable's entry of a CALL with `argc` arguments; null when the stack
// is too short.
[[gnu::always_inline]] inline PyStackRef* call_base(ExecutingFrame& f, uint32_t argc) {
    LocalsPlus& lp = *f.lp;
    if (kEvalChecks && __builtin_expect(lp.depth() < argc + 2, 0)) return nullptr;
    return lp.sp - (argc + 2);
}

[[gnu::always_inline]] inline bool cached_entry_is(ExecutingFrame& f, uint32_t instr, const PyMethodDef* def) {
    return reinterpret_cast<uintptr_t>(def) == f.code->units.side_words[instr + 1].load(std::memory_order_acquire);
}

// Pops the n arguments, the self slot and the callable.
[[gnu::always_inline]] inline void drop_call_entries(ExecutingFrame& f, uint32_t argc) {
    for (uint32_t k = 0; k < argc + 2; ++k) drop_stackref(pop_ref(f));
}

DZ_FORM(CALL_PY_EXACT_ARGS) {
    // The cached version names the function's code and defaults: the frame
    // is built without the generic call's look at the callable.
    PyStackRef* base = call_base(f, oparg);
    if (base) {
        ObjectHeader* c = stackref_object(base[0]);
        if (c && c->cls == vm.ctx->function_type &&
            function_version(payload_unchecked<PyFunction>(c)) == cache_u32(f.code, instr + 2))
            return call_exact_flat(f, vm, oparg, instr, c, nullptr);
    }
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(CALL_BOUND_METHOD_EXACT_ARGS) {
    PyStackRef* base = call_base(f, oparg);
    if (base && base[1] == kEmptyRef) {
        ObjectHeader* c = stackref_object(base[0]);
        PyBoundMethod* bm = c ? payload_of<PyBoundMethod>(c) : nullptr;
        ObjectHeader* fn = bm ? bm->function.get() : nullptr;
        if (fn && fn->cls == vm.ctx->function_type && bm->object &&
            function_version(payload_unchecked<PyFunction>(fn)) == cache_u32(f.code, instr + 2))
            return call_exact_flat(f, vm, oparg, instr, fn, bm->object.get());
    }
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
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
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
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
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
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
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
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
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz

namespace dz {

// ---- the general forms: a guard on the kind of callable, then the call ---------------------

// The calling convention of a native entry (its flag bits 0x8f): 0x80
// fast, 0x82 fast with keywords, 0x08 one argument, 0x04 no arguments.
[[gnu::always_inline]] inline uint32_t native_convention(const PyMethodDef* def) { return def->flags & 0x8f; }

// The vector entry of a callable's class; null when it has none, and when
// the class has no call entry (the entry then belongs to calling the class
// itself, and the protocol reports the object as not callable).
[[gnu::always_inline]] inline VectorcallFunc vector_entry_of(ObjectHeader* callable) {
    PyType* t = type_of(callable);
    return slot_get(t->slots.tp_call) ? slot_get(t->slots.tp_vectorcall) : nullptr;
}

[[gnu::always_inline]] inline bool py_function_of_version(VirtualMachine& vm, ObjectHeader* fn, uint32_t version) {
    return fn && fn->cls == vm.ctx->function_type && version != 0 &&
           function_version(payload_unchecked<PyFunction>(fn)) == version;
}
// A bound method (self slot empty) around a Python function of `version`.
[[gnu::always_inline]] inline bool bound_py_method_of_version(VirtualMachine& vm, PyStackRef* base, uint32_t version) {
    if (base[1] != kEmptyRef) return false;
    ObjectHeader* c = stackref_object(base[0]);
    PyBoundMethod* bm = c ? payload_of<PyBoundMethod>(c) : nullptr;
    return bm && py_function_of_version(vm, bm->function.get(), version);
}

DZ_FORM_COLD(CALL_PY_GENERAL) {
    PyStackRef* base = call_base(f, oparg);
    if (base && py_function_of_version(vm, stackref_object(base[0]), cache_u32(f.code, instr + 2)))
        return call_generic(f, vm, oparg, nullptr);
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(CALL_BOUND_METHOD_GENERAL) {
    PyStackRef* base = call_base(f, oparg);
    if (base && bound_py_method_of_version(vm, base, cache_u32(f.code, instr + 2)))
        return call_generic(f, vm, oparg, nullptr);
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

// A builtin function of one convention; `one` asks for exactly one argument
// in total.
[[gnu::always_inline]] inline StepOutcome call_builtin_form(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg,
                                                            uint32_t instr, uint32_t convention, bool one) {
    PyStackRef* base = call_base(f, oparg);
    if (base) {
        ObjectHeader* c = stackref_object(base[0]);
        if (c && c->cls == vm.ctx->builtin_function_or_method_type) {
            const PyMethodDef* def = payload_unchecked<PyNativeFunction>(c)->def;
            uint32_t total = oparg + (base[1] == kEmptyRef ? 0 : 1);
            if (def && native_convention(def) == convention && (!one || total == 1))
                return call_entries(f, vm, oparg, nullptr, vector_entry_of(c));
        }
    }
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM_COLD(CALL_BUILTIN_O) { return call_builtin_form(f, vm, oparg, instr, methflags::O, true); }
DZ_FORM_COLD(CALL_BUILTIN_FAST) { return call_builtin_form(f, vm, oparg, instr, methflags::FASTCALL, false); }
DZ_FORM_COLD(CALL_BUILTIN_FAST_WITH_KEYWORDS) {
    return call_builtin_form(f, vm, oparg, instr, methflags::FASTCALL | methflags::KEYWORDS, false);
}

// A method descriptor of one convention called with an object of exactly
// its owning class first; `count` is the total number of arguments the
// convention takes (0: any number, at least the object).
[[gnu::always_inline]] inline StepOutcome call_descriptor_form(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg,
                                                               uint32_t instr, uint32_t convention, uint32_t count) {
    PyStackRef* base = call_base(f, oparg);
    if (base) {
        ObjectHeader* c = stackref_object(base[0]);
        uint32_t total = oparg + (base[1] == kEmptyRef ? 0 : 1);
        if (c && c->cls == vm.ctx->method_descriptor_type && total >= 1 && (count == 0 || total == count)) {
            PyMethodDescriptor* md = payload_unchecked<PyMethodDescriptor>(c);
            ObjectHeader* first = stackref_object(base[1] == kEmptyRef ? base[2] : base[1]);
            if (md->def && native_convention(md->def) == convention && first && first->cls == md->typ.get())
                return call_entries(f, vm, oparg, nullptr, vector_entry_of(c));
        }
    }
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM_COLD(CALL_METHOD_DESCRIPTOR_FAST) {
    return call_descriptor_form(f, vm, oparg, instr, methflags::FASTCALL, 0);
}
DZ_FORM_COLD(CALL_METHOD_DESCRIPTOR_FAST_WITH_KEYWORDS) {
    return call_descriptor_form(f, vm, oparg, instr, methflags::FASTCALL | methflags::KEYWORDS, 0);
}
DZ_FORM_COLD(CALL_METHOD_DESCRIPTOR_NOARGS) { return call_descriptor_form(f, vm, oparg, instr, methflags::NOARGS, 1); }
DZ_FORM_COLD(CALL_METHOD_DESCRIPTOR_O) { return call_descriptor_form(f, vm, oparg, instr, methflags::O, 2); }

// A builtin class (not made by a class statement). range(stop) and
// range(start, stop) of exact ints build the range at once: the class
// call's argument binding and index conversions would hand the same ints
// on. Not while a profile function waits for the class call's events.
DZ_FORM_COLD(CALL_BUILTIN_CLASS) {
    PyStackRef* base = call_base(f, oparg);
    ObjectHeader* c = base ? stackref_object(base[0]) : nullptr;
    if (c == vm.ctx->range_type && (oparg == 1 || oparg == 2) && base[1] == kEmptyRef && vm.tracing == 0) {
        ObjectHeader* a = stackref_object(base[2]);
        ObjectHeader* b = oparg == 2 ? stackref_object(base[3]) : a;
        ObjectHeader* it = vm.ctx->int_type;
        if (a && b && a->type_obj() == it && b->type_obj() == it) {
            OwnedRef r = oparg == 1 ? new_range(int_from_i64(0), OwnedRef::borrow(a), int_from_i64(1))
                                    : new_range(OwnedRef::borrow(a), OwnedRef::borrow(b), int_from_i64(1));
            if (r) {
                drop_call_entries(f, oparg);
                push(f, std::move(r));
                return dz_continue();
            }
        }
    }
    if (c && is_type(c) && !type_payload(c)->has_flag(tpflags::HEAPTYPE))
        return call_entries(f, vm, oparg, nullptr, vector_entry_of(c));
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

// Anything but a Python function or a bound method.
DZ_FORM_COLD(CALL_NON_PY_GENERAL) {
    PyStackRef* base = call_base(f, oparg);
    ObjectHeader* c = base ? stackref_object(base[0]) : nullptr;
    if (c && c->cls != vm.ctx->function_type && !payload_of<PyBoundMethod>(c))
        return call_entries(f, vm, oparg, nullptr, vector_entry_of(c));
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

// str(x) is the str of x (x itself for an exact str); tuple(x) is x itself
// for an exact tuple, else the tuple of x's items. Not while a profile
// function waits for the class call's events.
DZ_FORM_COLD(CALL_STR_1) {
    PyStackRef* base = call_base(f, 1);
    if (oparg == 1 && base && base[1] == kEmptyRef && vm.tracing == 0 &&
        stackref_object(base[0]) == vm.ctx->str_type) {
        ObjectHeader* arg = stackref_object(base[2]);
        if (arg) {
            ObjResult s = object_str(vm, arg);
            drop_call_entries(f, 1);
            if (s.is_err()) return dz_raise_result(s);
            push(f, s.take());
            return dz_continue();
        }
    }
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(CALL_TUPLE_1) {
    PyStackRef* base = call_base(f, 1);
    if (oparg == 1 && base && base[1] == kEmptyRef && vm.tracing == 0 &&
        stackref_object(base[0]) == vm.ctx->tuple_type) {
        ObjectHeader* arg = stackref_object(base[2]);
        if (arg) {
            ObjResult t = arg->cls == vm.ctx->tuple_type ? ObjResult(OwnedRef::borrow(arg)) : tuple_of_items(vm, arg);
            drop_call_entries(f, 1);
            if (t.is_err()) return dz_raise_result(t);
            push(f, t.take());
            return dz_continue();
        }
    }
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

// A heap class called with the argument count its Python __init__ takes:
// the instance is made by the class's allocation entry and __init__ runs
// straight from the class's specialisation cache (valid while the class
// keeps the version at K + 1), without the class call's lookups.
DZ_FORM_COLD(CALL_ALLOC_AND_ENTER_INIT) {
    PyStackRef* base = call_base(f, oparg);
    ObjectHeader* cls = base ? stackref_object(base[0]) : nullptr;
    if (cls && base[1] == kEmptyRef && vm.tracing == 0 && cls->cls == vm.ctx->type_type &&
        vm.recursion_depth + 1 < vm.recursion_limit) {
        if (OwnedRef init = spec_cached_function(cls, cache_u32(f.code, instr + 2), true)) {
            PyFunction* fn = payload_unchecked<PyFunction>(init.get());
            CodeObject* icode = payload_of<CodeObject>(function_code(fn));
            NewFunc make = slot_get(type_payload(cls)->slots.tp_new);
            if (icode && make && icode->co_argcount == oparg + 1)
                return call_init_flat(f, vm, oparg, instr, cls, make, std::move(init));
        }
    }
    return op_CALL_GENERIC_outlined(f, vm, oparg, instr);
}

// ---- CALL_KW ---------------------------------------------------------------------------------

// The callable's entry of a CALL_KW with `argc` values (the names on top).
[[gnu::always_inline]] inline PyStackRef* call_kw_base(ExecutingFrame& f, uint32_t argc) {
    LocalsPlus& lp = *f.lp;
    if (kEvalChecks && __builtin_expect(lp.depth() < argc + 3, 0)) return nullptr;
    return lp.sp - (argc + 3);
}
[[gnu::always_inline]] inline bool kw_names_ok(ObjectHeader* names) { return names && is_tuple(names); }
// The keyword call once a form's guard holds: the names are taken off and
// the entries called as the generic CALL_KW does.
[[gnu::always_inline]] inline StepOutcome call_kw_entries(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg,
                                                          VectorcallFunc direct) {
    OwnedRef names = pop(f);
    return call_entries(f, vm, oparg, names.get(), direct);
}

DZ_FORM_COLD(CALL_KW_PY) {
    PyStackRef* base = call_kw_base(f, oparg);
    if (base && kw_names_ok(stackref_object(base[oparg + 2])) &&
        py_function_of_version(vm, stackref_object(base[0]), cache_u32(f.code, instr + 2)))
        return call_kw_entries(f, vm, oparg, nullptr);
    return op_CALL_KW_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(CALL_KW_BOUND_METHOD) {
    PyStackRef* base = call_kw_base(f, oparg);
    if (base && kw_names_ok(stackref_object(base[oparg + 2])) &&
        bound_py_method_of_version(vm, base, cache_u32(f.code, instr + 2)))
        return call_kw_entries(f, vm, oparg, nullptr);
    return op_CALL_KW_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(CALL_KW_NON_PY) {
    PyStackRef* base = call_kw_base(f, oparg);
    ObjectHeader* c = base ? stackref_object(base[0]) : nullptr;
    if (c && kw_names_ok(stackref_object(base[oparg + 2])) && c->cls != vm.ctx->function_type &&
        !payload_of<PyBoundMethod>(c))
        return call_kw_entries(f, vm, oparg, vector_entry_of(c));
    return op_CALL_KW_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz
