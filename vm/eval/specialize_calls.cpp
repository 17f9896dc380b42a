// The specialising routines of CALL, FOR_ITER, SEND and UNPACK_SEQUENCE
// (vm/eval/specialize.h has the rules; the forms are in
// vm/eval/specialized/calls.h and iter.h).
#include <atomic>
#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/call/native_function.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/tuple.h"
#include "types/text/str.h"
#include "vm/code/code_object.h"
#include "vm/eval/specialize.h"

namespace dz {

namespace {

// A builtin of the builtins module by name.
bool is_builtins_function(ObjectHeader* callable, const char* name) {
    PyNativeFunction* nf = payload_of<PyNativeFunction>(callable);
    // The name alone is not enough, since a native function of another module may also be called
    // "len"; the module string has to match as well. A callable of another kind, a missing
    // definition or a missing module gives false.
    if (!nf || !nf->def || std::strcmp(nf->def->name, name) != 0) return false;
    PyStr* m = nf->module ? payload_of<PyStr>(nf->module) : nullptr;
    return m && m->text.view() == "builtins";
}

// The plain shape the exact-argument forms serve: positional parameters
// only, no generator flags.
bool plain_exact(PyFunction* fn, uint32_t total) {
    // The total is compared with the declared parameter count, so a call that relies on a default
    // does not pass: with def g(a, b=1), g(5) has a total of 1 against 2 and is left to a general
    // form.
    CodeObject* code = payload_of<CodeObject>(function_code(fn));
    constexpr uint32_t kNotPlain = coflags::VARARGS | coflags::VARKEYWORDS | 0x2A0;
    return code && !(code->co_flags & kNotPlain) && code->co_kwonlyargcount == 0 && total == code->co_argcount;
}

// A heap class of the metaclass type, made by the allocation entry of
// object, whose __init__ is a plain Python function taking the instance
// and `argc` values: the function goes into the class's specialisation
// cache, the class version into the u32 at K + 1.
bool init_form(VirtualMachine& vm, CodeObject* code, uint32_t k, ObjectHeader* cls, uint32_t argc) {
    static ObjectHeader* const name = intern_str("__init__");
    PyType* t = type_payload(cls);
    // The allocation slot is compared with the one object has now, so a class with its own __new__
    // is refused: the form makes the instance itself.
    if (cls->cls != vm.ctx->type_type || !t->heap ||
        slot_get(t->slots.tp_new) != slot_get(type_payload(vm.ctx->object_type)->slots.tp_new))
        return false;
    CachedLookup init = type_lookup_cached(cls, name);
    // A zero tag means there is no class version to guard with. The class test on the value must
    // come before the unchecked payload cast below.
    if (init.tag == 0 || !init.value || init.value->cls != vm.ctx->function_type) return false;
    PyFunction* fn = payload_unchecked<PyFunction>(init.value.get());
    uint32_t v = function_version(fn);
    // The instance takes the first parameter, so C(1, 2) needs an __init__ with exactly three
    // positional parameters.
    if (v == 0 || !plain_exact(fn, argc + 1)) return false;
    // The tag is copied and the function version read before init.value is moved away. The inline
    // cache gets the tag after the class's cache has accepted the function, so a refusal leaves
    // the instruction's cache as it was.
    uint32_t tag = init.tag;
    if (!spec_cache_store_init(cls, tag, std::move(init.value), v)) return false;
    cache_write_u32(code, k + 1, tag);
    return true;
}

// The form of a call that none of the particular forms serves: by the kind
// of callable and, for native entries, their calling convention.
uint8_t other_call_form(VirtualMachine& vm, CodeObject* code, uint32_t k, PyStackRef* base, uint32_t argc,
                        ObjectHeader* callable) {
    const CoreContext& c = *vm.ctx;
    const bool self_empty = base[1] == kEmptyRef;
    // A filled self slot counts as one more argument: argc 1 with a self gives a total of 2, the
    // same as argc 2 with an empty slot.
    const uint32_t total = argc + (self_empty ? 0 : 1);
    if (callable->cls == c.function_type) {
        uint32_t v = function_version(payload_unchecked<PyFunction>(callable));
        // Version 0 cannot serve as a guard, so no general form is chosen either.
        if (v == 0) return kSpecializeFailed;
        cache_write_u32(code, k + 1, v);
        return uint8_t(Opcode::CALL_PY_GENERAL);
    }
    if (PyBoundMethod* bm = payload_of<PyBoundMethod>(callable)) {
        ObjectHeader* func = bm->function.get();
        // A bound method supplies its own self, so the slot below the arguments has to be empty.
        // Methods that wrap something other than a Python function are not specialised.
        if (!self_empty || !func || func->cls != c.function_type) return kSpecializeFailed;
        uint32_t v = function_version(payload_unchecked<PyFunction>(func));
        if (v == 0) return kSpecializeFailed;
        cache_write_u32(code, k + 1, v);
        return uint8_t(Opcode::CALL_BOUND_METHOD_GENERAL);
    }
    if (is_type(callable)) {
        // The one-argument calls of str and tuple are picked before the wider class tests below,
        // which would otherwise decide for them.
        if (self_empty && argc == 1 && callable == c.str_type) return uint8_t(Opcode::CALL_STR_1);
        if (self_empty && argc == 1 && callable == c.tuple_type) return uint8_t(Opcode::CALL_TUPLE_1);
        if (!type_payload(callable)->has_flag(tpflags::HEAPTYPE)) return uint8_t(Opcode::CALL_BUILTIN_CLASS);
        // init_form fills both caches as it succeeds, so its form may be returned at once; if it
        // declines, the class is still callable through the general form.
        if (self_empty && init_form(vm, code, k, callable, argc)) return uint8_t(Opcode::CALL_ALLOC_AND_ENTER_INIT);
        return uint8_t(Opcode::CALL_NON_PY_GENERAL);
    }
    if (callable->cls == c.builtin_function_or_method_type) {
        const PyMethodDef* def = payload_unchecked<PyNativeFunction>(callable)->def;
        // The mask drops flag bits that play no part in the choice, so the comparisons below can
        // be exact. A missing definition gives 0, which matches none of the tests for builtin
        // functions.
        uint32_t conv = def ? def->flags & 0x8f : 0;
        if (conv == methflags::O && total == 1) return uint8_t(Opcode::CALL_BUILTIN_O);
        if (conv == methflags::FASTCALL) return uint8_t(Opcode::CALL_BUILTIN_FAST);
        if (conv == (methflags::FASTCALL | methflags::KEYWORDS)) return uint8_t(Opcode::CALL_BUILTIN_FAST_WITH_KEYWORDS);
    } else if (callable->cls == c.method_descriptor_type && total >= 1) {
        PyMethodDescriptor* md = payload_unchecked<PyMethodDescriptor>(callable);
        // The receiver is the self slot if filled, else the first argument, as in str.upper("a").
        // The test that total is at least 1 guarantees that base[2] is an argument when the slot
        // is empty.
        ObjectHeader* first = stackref_object(self_empty ? base[2] : base[1]);
        uint32_t conv = md->def ? md->def->flags & 0x8f : 0;
        // The receiver's class must be the descriptor's own; an instance of a subclass falls
        // through to the general form.
        if (first && first->cls == md->typ.get()) {
            // Here the total includes the receiver, so a method without arguments has 1 and a
            // method with one argument has 2.
            if (conv == methflags::NOARGS && total == 1) return uint8_t(Opcode::CALL_METHOD_DESCRIPTOR_NOARGS);
            if (conv == methflags::O && total == 2) return uint8_t(Opcode::CALL_METHOD_DESCRIPTOR_O);
            if (conv == methflags::FASTCALL) return uint8_t(Opcode::CALL_METHOD_DESCRIPTOR_FAST);
            if (conv == (methflags::FASTCALL | methflags::KEYWORDS))
                return uint8_t(Opcode::CALL_METHOD_DESCRIPTOR_FAST_WITH_KEYWORDS);
        }
    }
    return uint8_t(Opcode::CALL_NON_PY_GENERAL);
}

}  // namespace

// Tries the narrow forms first and hands what they decline to other_call_form. Cache data is
// written before specialize_commit receives the chosen form, and a failed attempt is committed
// too.
void specialize_call(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::CALL, unit)) return;
    LocalsPlus& lp = *f.lp;
    uint8_t out = kSpecializeFailed;
    if (lp.depth() >= oparg + 2) {
        // The call occupies oparg + 2 entries: the callable, the self slot, then the arguments.
        // With oparg 2, base is sp - 4 and the arguments are base[2] and base[3].
        PyStackRef* base = lp.sp - (oparg + 2);
        ObjectHeader* callable = stackref_object(base[0]);
        bool self_empty = base[1] == kEmptyRef;
        uint32_t k = instr + 1;
        if (!callable) {
        } else if (callable->cls == vm.ctx->function_type) {
            PyFunction* fn = payload_unchecked<PyFunction>(callable);
            uint32_t v = function_version(fn);
            if (v != 0 && plain_exact(fn, oparg + (self_empty ? 0 : 1))) {
                cache_write_u32(code, k + 1, v);
                out = uint8_t(Opcode::CALL_PY_EXACT_ARGS);
            }
        } else if (self_empty && payload_of<PyBoundMethod>(callable)) {
            PyBoundMethod* bm = payload_unchecked<PyBoundMethod>(callable);
            ObjectHeader* func = bm->function.get();
            if (func && func->cls == vm.ctx->function_type) {
                PyFunction* fn = payload_unchecked<PyFunction>(func);
                uint32_t v = function_version(fn);
                // The method's own self adds one to the count. On a mismatch the result stays
                // failed here, and other_call_form can still choose CALL_BOUND_METHOD_GENERAL.
                if (v != 0 && plain_exact(fn, oparg + 1)) {
                    cache_write_u32(code, k + 1, v);
                    out = uint8_t(Opcode::CALL_BOUND_METHOD_EXACT_ARGS);
                }
            }
        } else if (oparg == 1 && self_empty && callable == vm.ctx->type_type) {
            out = uint8_t(Opcode::CALL_TYPE_1);
        } else if (oparg == 1 && self_empty && is_builtins_function(callable, "len")) {
            // The address of the method definition, not of the function object, is kept as the
            // identity of the builtin, and it is stored before the form is committed.
            code->units.side_words[k].store(reinterpret_cast<uintptr_t>(payload_unchecked<PyNativeFunction>(callable)->def),
                                            std::memory_order_release);
            out = uint8_t(Opcode::CALL_LEN);
        } else if (oparg + (self_empty ? 0 : 1) == 2 && is_builtins_function(callable, "isinstance")) {
            // The two arguments may both lie in argument entries, or one of them may sit in the
            // self slot.
            code->units.side_words[k].store(reinterpret_cast<uintptr_t>(payload_unchecked<PyNativeFunction>(callable)->def),
                                            std::memory_order_release);
            out = uint8_t(Opcode::CALL_ISINSTANCE);
        } else if (oparg == 1 && !self_empty && callable->cls == vm.ctx->method_descriptor_type) {
            PyMethodDescriptor* md = payload_of<PyMethodDescriptor>(callable);
            ObjectHeader* self = stackref_object(base[1]);
            // The result of list.append is dropped by the POP_TOP that
            // follows, which the form skips.
            if (md && md->def && md->typ.get() == vm.ctx->list_type && std::strcmp(md->def->name, "append") == 0 &&
                self && self->cls == vm.ctx->list_type && instr + 4 < code->units.size &&
                unit_opcode(code->units.units[instr + 4].load(std::memory_order_acquire)) == uint8_t(Opcode::POP_TOP)) {
                // For a CALL at unit 10, k is 11 and the POP_TOP must be at unit 14. The bounds
                // test comes first so that the look ahead stays inside the code units.
                code->units.side_words[k].store(reinterpret_cast<uintptr_t>(md->def), std::memory_order_release);
                out = uint8_t(Opcode::CALL_LIST_APPEND);
            }
        }
        // Also reached when a branch above matched the kind of callable but not its shape, such as
        // a Python function called with fewer arguments than it has parameters. A null callable
        // stays failed.
        if (out == kSpecializeFailed && callable) out = other_call_form(vm, code, k, base, oparg, callable);
    }
    specialize_commit(code, instr, unit, out);
}

void specialize_for_iter(ExecutingFrame& f, VirtualMachine& vm, uint32_t, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::FOR_ITER, unit)) return;
    // An empty stack yields null, which is committed as a failure instead of being read.
    ObjectHeader* it = f.lp->depth() ? peek(f, 1) : nullptr;
    uint8_t out = kSpecializeFailed;
    if (it) {
        ObjectHeader* cls = it->cls;
        // Classes are compared by identity, so each form can count on the exact iterator layout;
        // other iterators leave the attempt failed.
        if (cls == vm.ctx->range_iterator_type) out = uint8_t(Opcode::FOR_ITER_RANGE);
        else if (cls == vm.ctx->list_iterator_type) out = uint8_t(Opcode::FOR_ITER_LIST);
        else if (cls == vm.ctx->tuple_iterator_type) out = uint8_t(Opcode::FOR_ITER_TUPLE);
        else if (cls == vm.ctx->generator_type) out = uint8_t(Opcode::FOR_ITER_GEN);
    }
    specialize_commit(code, instr, unit, out);
}

void specialize_send(ExecutingFrame& f, VirtualMachine& vm, uint32_t, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::SEND, unit)) return;
    // The receiver lies one entry below the top, under the value being sent, hence the depth of at
    // least 2.
    ObjectHeader* recv = f.lp->depth() >= 2 ? peek(f, 2) : nullptr;
    uint8_t out = kSpecializeFailed;
    if (recv && (recv->cls == vm.ctx->generator_type || recv->cls == vm.ctx->coroutine_type))
        out = uint8_t(Opcode::SEND_GEN);
    specialize_commit(code, instr, unit, out);
}

void specialize_unpack_sequence(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::UNPACK_SEQUENCE, unit)) return;
    ObjectHeader* seq = f.lp->depth() ? peek(f, 1) : nullptr;
    uint8_t out = kSpecializeFailed;
    if (seq && seq->cls == vm.ctx->tuple_type && tuple_len(seq) == oparg) {
        // The length already equals oparg here, so oparg 2 means a pair. A tuple of three unpacked
        // into two targets matches neither branch and stays failed.
        out = uint8_t(oparg == 2 ? Opcode::UNPACK_SEQUENCE_TWO_TUPLE : Opcode::UNPACK_SEQUENCE_TUPLE);
    } else if (seq && seq->cls == vm.ctx->list_type) {
        // Unlike for tuples, the length is not compared here, so this choice says nothing about
        // whether the list fits oparg.
        out = uint8_t(Opcode::UNPACK_SEQUENCE_LIST);
    }
    specialize_commit(code, instr, unit, out);
}

}  // namespace dz

namespace dz {

// Chooses by the kind of callable alone: argument counts and parameter kinds are not examined,
// unlike for the exact forms of CALL.
void specialize_call_kw(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::CALL_KW, unit)) return;
    LocalsPlus& lp = *f.lp;
    uint8_t out = kSpecializeFailed;
    if (lp.depth() >= oparg + 3) {
        // One entry more than for CALL, for the tuple of keyword names on top. For f(1, b=2) oparg
        // is 2, base is sp - 5, the values are base[2] and base[3], and the names are base[4].
        PyStackRef* base = lp.sp - (oparg + 3);
        ObjectHeader* callable = stackref_object(base[0]);
        ObjectHeader* names = stackref_object(base[oparg + 2]);
        const uint32_t k = instr + 1;
        if (callable && names && is_tuple(names)) {
            ObjectHeader* func = callable;
            PyBoundMethod* bm = payload_of<PyBoundMethod>(callable);
            // A bound method with a filled self slot turns func into null, which fails both
            // branches below and leaves the attempt failed.
            if (bm) func = base[1] == kEmptyRef ? bm->function.get() : nullptr;
            if (func && func->cls == vm.ctx->function_type) {
                uint32_t v = function_version(payload_unchecked<PyFunction>(func));
                if (v != 0) {
                    // The version is that of the underlying function in both cases, so a bound
                    // method is guarded by its function and not by the method object.
                    cache_write_u32(code, k + 1, v);
                    out = uint8_t(bm ? Opcode::CALL_KW_BOUND_METHOD : Opcode::CALL_KW_PY);
                }
            } else if (!bm) {
                // Reached by callables that are neither Python functions nor bound methods; no
                // version is written for them.
                out = uint8_t(Opcode::CALL_KW_NON_PY);
            }
        }
    }
    specialize_commit(code, instr, unit, out);
}

}  // namespace dz
