// Specialised forms of BINARY_OP (arithmetic on exact ints, floats and
// strs, the extension table, subscripts of exact lists, tuples, strs and
// dicts) and of STORE_SUBSCR (exact lists and dicts). Included only through
// vm/eval/specialized/adaptive.h.
#pragma once
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/tuple.h"
#include "types/numbers/fast_paths.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {

// An exact int in 0 .. 2^30 - 1 (negative indices never take a short path).
[[gnu::always_inline]] inline bool small_index_of(VirtualMachine& vm, ObjectHeader* o, uint32_t& out) {
    if (o->type_obj() != vm.ctx->int_type) return false;
    const BigInt& v = int_value(o);
    if (!v.is_small()) return false;
    int64_t x = v.small_value();
    if (uint64_t(x) >= (uint64_t(1) << 30)) return false;
    out = uint32_t(x);
    return true;
}

// Both operands exact members of `cls`.
[[gnu::always_inline]] inline bool both_of(ExecutingFrame& f, ObjectHeader* cls, ObjectHeader*& l, ObjectHeader*& r) {
    r = peek(f, 1);
    l = peek(f, 2);
    return l && r && l->type_obj() == cls && r->type_obj() == cls;
}

#define DZ_INT_FORM(NAME, BUILTIN)                                                               \
    DZ_FORM(NAME) {                                                                              \
        ObjectHeader *l, *r;                                                                     \
        if (both_of(f, vm.ctx->int_type, l, r)) {                                                \
            const BigInt& a = int_value(l);                                                      \
            const BigInt& b = int_value(r);                                                      \
            int64_t z;                                                                           \
            if (a.is_small() && b.is_small() && !BUILTIN(a.small_value(), b.small_value(), &z)) \
                return int_result(f, vm, instr, z);                                              \
        }                                                                                        \
        return op_BINARY_OP_GENERIC_outlined(f, vm, oparg, instr);                                        \
    }
DZ_INT_FORM(BINARY_OP_ADD_INT, __builtin_add_overflow)
DZ_INT_FORM(BINARY_OP_SUBTRACT_INT, __builtin_sub_overflow)
DZ_INT_FORM(BINARY_OP_MULTIPLY_INT, __builtin_mul_overflow)
#undef DZ_INT_FORM

#define DZ_FLOAT_FORM(NAME, OP)                                                \
    DZ_FORM(NAME) {                                                            \
        ObjectHeader *l, *r;                                                   \
        if (both_of(f, vm.ctx->float_type, l, r))                              \
            return float_result(f, vm, instr, float_value(l) OP float_value(r)); \
        return op_BINARY_OP_GENERIC_outlined(f, vm, oparg, instr);                      \
    }
DZ_FLOAT_FORM(BINARY_OP_ADD_FLOAT, +)
DZ_FLOAT_FORM(BINARY_OP_SUBTRACT_FLOAT, -)
DZ_FLOAT_FORM(BINARY_OP_MULTIPLY_FLOAT, *)
#undef DZ_FLOAT_FORM

DZ_FORM_COLD(BINARY_OP_ADD_UNICODE) {
    ObjectHeader *l, *r;
    if (both_of(f, vm.ctx->str_type, l, r)) {
        ObjResult s = concat_str(vm, l, r);
        if (s.is_err()) return dz_raise_result(s);
        return replace_two(f, s.take());
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, oparg, instr);
}

// The table's action for the operands, or the generic work.
[[gnu::noinline]] inline StepOutcome binary_op_extend_action(ExecutingFrame& f, VirtualMachine& vm,
                                                             uint32_t oparg, uint32_t instr) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    const auto* d = reinterpret_cast<const BinaryOpExtension*>(
        f.code->units.side_words[instr + 2].load(std::memory_order_acquire));
    if (l && r && d && d->oparg == (oparg < 27 ? oparg : 0) && d->guard(vm, l, r)) {
        if (OwnedRef v = d->action(vm, l, r)) return replace_two(f, std::move(v));
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, oparg, instr);
}

// An exact int as a double when the conversion is exact (|v| <= 2^53), as
// the mixed float operators convert it.
[[gnu::always_inline]] inline bool exact_int_as_double(VirtualMachine& vm, ObjectHeader* o, double& out) {
    if (o->type_obj() != vm.ctx->int_type) return false;
    const BigInt& v = int_value(o);
    if (!v.is_small()) return false;
    int64_t x = v.small_value();
    constexpr int64_t kExact = int64_t(1) << 53;
    if (x < -kExact || x > kExact) return false;
    // From 32 bits where it fits: one instruction on the 32-bit target,
    // where a 64-bit conversion is a library call.
    out = int32_t(x) == x ? double(int32_t(x)) : double(x);
    return true;
}

// + - * / and ** of two doubles, as the float operators give them; false
// where the general path must answer (a zero divisor, a power that is
// complex, overflows or divides by zero, any other operator).
[[gnu::always_inline]] inline bool float_arith(uint32_t oparg, double x, double y, double& z) {
    switch (oparg) {
        case 0: case 13: z = x + y; return true;
        case 10: case 23: z = x - y; return true;
        case 5: case 18: z = x * y; return true;
        case 11: case 24:
            if (y == 0.0) return false;
            z = x / y;
            return true;
        case 8: case 21: return float_power_fast(x, y, z);
        default: return false;
    }
}

// float_result for a float and an int operand: only the float operand (at
// depth `fdepth`) may take the result in place.
[[gnu::always_inline]] inline StepOutcome mixed_float_result(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr,
                                                             uint32_t fdepth, double z) {
    if (ObjectHeader* t = sole_local_target(f, vm, instr, vm.ctx->float_type)) {
        payload_unchecked<PyFloat>(t)->value = z;
        return finish_local_update(f, instr);
    }
    PyStackRef e = peek_ref(f, fdepth);
    if (!(e & 1) && stackref_object(e)->refcount.load(std::memory_order_acquire) == 1) {
        payload_unchecked<PyFloat>(stackref_object(e))->value = z;
        return keep_operand(f, fdepth);
    }
    return replace_two(f, new_float(z));
}

// Two exact ints that fit machine words under `//`, `%`, a shift or a
// bitwise operator are answered here, the result written in place like the
// other int forms' (whatever entry the table gave: the answer is the same);
// so are two exact floats, or an exact float and an exact int that converts
// exactly, under + - * / and ** (a double from the int, then the float
// operator: what the general path computes). Everything else goes to the
// table's action.
DZ_FORM(BINARY_OP_EXTEND) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    if (l && r) {
        ObjectHeader* lc = l->type_obj();
        ObjectHeader* rc = r->type_obj();
        ObjectHeader* ft = vm.ctx->float_type;
        if (lc == vm.ctx->int_type && rc == lc) {
            const BigInt& a = int_value(l);
            const BigInt& b = int_value(r);
            int64_t z;
            if (a.is_small() && b.is_small() && int_word_op(oparg, a.small_value(), b.small_value(), z))
                return int_result(f, vm, instr, z);
        } else if (lc == ft || rc == ft) {
            double x, y, z;
            bool ok = lc == ft ? (x = float_value(l), true) : exact_int_as_double(vm, l, x);
            ok = ok && (rc == ft ? (y = float_value(r), true) : exact_int_as_double(vm, r, y));
            // Powers only of two floats: an int exponent or base takes the
            // general path's int-aware rules.
            if (ok && (lc == rc || (oparg != 8 && oparg != 21)) && float_arith(oparg, x, y, z))
                return lc == rc ? float_result(f, vm, instr, z) : mixed_float_result(f, vm, instr, lc == ft ? 2 : 1, z);
        }
    }
    return binary_op_extend_action(f, vm, oparg, instr);
}

// ---- subscripts ----------------------------------------------------------------------

// Item k of a list with a count of its own, or null when k is past the end:
// the length test and the read under one hold of the list's lock.
[[gnu::always_inline]] inline ObjectHeader* list_item_counted(ObjectHeader* list, uint32_t k) {
    PyList* pl = payload_unchecked<PyList>(list);
    ObjectHeader* item = nullptr;
    pl->lock.lock_shared();
    if (k < pl->items.size()) {
        item = pl->items[k];
        incref(item);
    }
    pl->lock.unlock_shared();
    return item;
}

DZ_FORM(BINARY_OP_SUBSCR_LIST_INT) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t k;
    if (l && r && l->type_obj() == vm.ctx->list_type && small_index_of(vm, r, k)) {
        if (ObjectHeader* item = list_item_counted(l, k)) return replace_two(f, OwnedRef::adopt(item));
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, 26, instr);
}

// Both copies would be consumed by the subscript at once, so the entries
// below stay where they are and only the item is pushed; the loop goes on
// past the subscript's caches. Not while a tracer may watch the units.
[[gnu::always_inline]] inline bool copy_pair_subscript(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr) {
    const std::atomic<uint16_t>* u = f.code->units.units.get();
    if (instr + 7 >= f.code->units.size || vm.tracing != 0 ||
        u[instr + 1].load(std::memory_order_acquire) != make_unit(uint8_t(Opcode::COPY), 2) ||
        unit_opcode(u[instr + 2].load(std::memory_order_acquire)) != uint8_t(Opcode::BINARY_OP_SUBSCR_LIST_INT))
        return false;
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t k;
    if (!l || !r || l->type_obj() != vm.ctx->list_type || !small_index_of(vm, r, k)) return false;
    ObjectHeader* item = list_item_counted(l, k);
    if (!item) return false;
    push_ref(f, stackref_owned(item));
    return true;
}

DZ_FORM(BINARY_OP_SUBSCR_TUPLE_INT) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t k;
    if (l && r && l->type_obj() == vm.ctx->tuple_type && small_index_of(vm, r, k)) {
        PyTuple* t = payload_unchecked<PyTuple>(l);
        if (k < t->size) {
            ObjectHeader* item = t->items[k];
            incref(item);
            return replace_two(f, OwnedRef::adopt(item));
        }
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, 26, instr);
}

DZ_FORM_COLD(BINARY_OP_SUBSCR_STR_INT) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t k;
    if (l && r && l->type_obj() == vm.ctx->str_type && small_index_of(vm, r, k)) {
        // ASCII text: the character is the byte, served from the cache of
        // one-character strs.
        const StrText& t = payload_unchecked<PyStr>(l)->text;
        if (t.kind == StrKind::Ascii && k < t.len) {
            ObjectHeader* c = vm.ctx->ascii_char_cache[uint8_t(t.data()[k])];
            replace_top_two(f, stackref_borrowed(c));
            return dz_continue();
        }
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, 26, instr);
}

DZ_FORM(BINARY_OP_SUBSCR_DICT) {
    ObjectHeader* key = peek(f, 1);
    ObjectHeader* d = peek(f, 2);
    if (key && d && d->type_obj() == vm.ctx->dict_type) {
        ObjResult v = dict_get_item(vm, d, key);
        if (v.is_err()) return dz_raise_result(v);
        if (!v.value()) {
            PyErr e = new_key_error(vm, key);
            pop_drop_two(f);
            return dz_raise(std::move(e));
        }
        return replace_two(f, v.take());
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, 26, instr);
}

// The generic subscript serves list slices as well as anything could.
DZ_FORM_COLD(BINARY_OP_SUBSCR_LIST_SLICE) { return op_BINARY_OP_GENERIC_outlined(f, vm, 26, instr); }

// ---- STORE_SUBSCR --------------------------------------------------------------------------

DZ_FORM(STORE_SUBSCR_DICT) {
    ObjectHeader* d = peek(f, 2);
    if (d && d->type_obj() == vm.ctx->dict_type) {
        OwnedRef key = pop(f);
        OwnedRef container = pop(f);
        OwnedRef value = pop(f);
        VoidResult r = dict_set_item(vm, container.get(), key.get(), value.get());
        if (r.is_err()) return dz_raise_result(r);
        return dz_continue();
    }
    return op_STORE_SUBSCR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(STORE_SUBSCR_LIST_INT) {
    ObjectHeader* key = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t k;
    PyStackRef vref = peek_ref(f, 3);
    ObjectHeader* value = stackref_object(vref);
    if (key && l && value && l->type_obj() == vm.ctx->list_type && small_index_of(vm, key, k)) {
        PyList* pl = payload_unchecked<PyList>(l);
        list_write_lock(*pl);
        if (k < pl->items.size()) {
            // An owned stack entry hands its reference to the list (no
            // count change); a borrowed one gives the list a new reference.
            if (vref & 1) incref(value);
            ObjectHeader* old = pl->items[k];
            pl->items[k] = value;
            pl->lock.unlock();
            // Key and list released; the value's reference belongs to the
            // list now.
            PyStackRef* e = pop_multiple(f, 3);
            PyStackRef key_ref = e[2], list_ref = e[1];
            e[0] = e[1] = e[2] = kEmptyRef;
            drop_stackref(key_ref);
            drop_stackref(list_ref);
            // The old item goes last, with the stack settled: its release
            // may run a finaliser.
            decref(old);
            return dz_continue();
        }
        pl->lock.unlock();
    }
    return op_STORE_SUBSCR_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz

namespace dz {

// ---- in-place text addition to a local ----------------------------------------------------

// The local that `left += right` (or left = left + right) stores into when
// the instruction after the five caches is STORE_FAST of a local holding the
// left operand itself; -1 otherwise.
[[gnu::always_inline]] inline int32_t inplace_add_target_local(ExecutingFrame& f, uint32_t instr, ObjectHeader* left) {
    uint32_t at = instr + 6;
    if (at >= f.code->units.size) return -1;
    uint16_t u = f.code->units.units[at].load(std::memory_order_acquire);
    if (unit_opcode(u) != uint8_t(Opcode::STORE_FAST)) return -1;
    uint32_t local = unit_arg(u);
    if (local >= f.lp->nlocalsplus || stackref_object(f.lp->slots[local]) != left) return -1;
    return int32_t(local);
}

DZ_FORM_COLD(BINARY_OP_INPLACE_ADD_UNICODE) {
    ObjectHeader *l, *r;
    if (both_of(f, vm.ctx->str_type, l, r)) {
        int32_t local = inplace_add_target_local(f, instr, l);
        if (local >= 0) {
            PyStackRef right = pop_ref(f);
            drop_stackref(pop_ref(f));
            // The local's own reference: when it is the only one, the text
            // grows in place and the str keeps its identity.
            PyStackRef& slot = f.lp->slots[local];
            ObjectHeader* s = stackref_object(slot);
            slot = kEmptyRef;
            if (!str_append_in_place(s, stackref_object(right))) {
                ObjResult sum = concat_str(vm, s, stackref_object(right));
                if (sum.is_err()) {
                    slot = stackref_owned(s);
                    drop_stackref(right);
                    return dz_raise_result(sum);
                }
                decref(s);
                s = sum.take().release();
            }
            slot = stackref_owned(s);
            drop_stackref(right);
            return dz_continue_at(f, instr + 7);  // past the caches and the STORE_FAST
        }
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz

namespace dz {

// container[key] on an instance of a heap class whose __getitem__ is a
// Python function: the function from the class's specialisation cache
// (valid while the class keeps the version at K + 1) is called with the
// container and the key, as the class's subscript slot would call it.
DZ_FORM_COLD(BINARY_OP_SUBSCR_GETITEM) {
    ObjectHeader* key = peek(f, 1);
    ObjectHeader* container = peek(f, 2);
    if (key && container && vm.tracing == 0) {
        if (OwnedRef fn = spec_cached_function(container->type_obj(), cache_u32(f.code, instr + 2), false)) {
            ObjectHeader* args[2] = {container, key};
            ObjResult v = invoke_function_vector(vm, fn.get(), args, 2, nullptr);
            if (v.is_err()) return dz_raise_result(v);
            return replace_two(f, v.take());
        }
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, 26, instr);
}

}  // namespace dz
