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
        return finish_float_update(f, vm, instr);
    }
    PyStackRef e = peek_ref(f, fdepth);
    if (!(e & 1) && stackref_object(e)->refcount.load(std::memory_order_acquire) == 1) {
        payload_unchecked<PyFloat>(stackref_object(e))->value = z;
        return keep_float_operand(f, vm, fdepth);
    }
    return replace_two_float(f, vm, new_float(z));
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

// ---- list items that go straight into float arithmetic -----------------------------------
//
// `a[i] - b[j]`, `a[i] * x`, `y * a[i]` and `a[i] op= x * y`: an item that
// the next instruction consumes at once need not be pushed with a count of
// its own and released right after. Its value is read under the list's
// shared lock, while the list's reference keeps it alive and no writer can
// change it, and the arithmetic runs on the double. The units after the
// subscript decide; each is checked as it is now (a form of BINARY_OP, the
// local it reads), and the operands' types as they are, so a form rewritten
// meanwhile by another thread changes nothing: the answer is what the
// instructions would give for these operands. Not while a tracer watches
// the units (the skipped instructions keep their events).

// The operator of a BINARY_OP unit (the base or a form that arithmetic on
// floats may take) under + - * / or their in-place spellings, or -1.
[[gnu::always_inline]] inline int32_t float_arith_unit(uint16_t u) {
    uint8_t op = unit_opcode(u);
    if (op != uint8_t(Opcode::BINARY_OP) && op != uint8_t(Opcode::BINARY_OP_ADD_FLOAT) &&
        op != uint8_t(Opcode::BINARY_OP_SUBTRACT_FLOAT) && op != uint8_t(Opcode::BINARY_OP_MULTIPLY_FLOAT) &&
        op != uint8_t(Opcode::BINARY_OP_EXTEND))
        return -1;
    uint32_t a = unit_arg(u);
    switch (a) {
        case 0: case 13: case 10: case 23: case 5: case 18: case 11: case 24: return int32_t(a);
        default: return -1;
    }
}

// Item k of an exact list as a double when it is an exact float, read under
// the list's shared lock (no count taken: the value is all that leaves).
[[gnu::always_inline]] inline bool list_float_at(VirtualMachine& vm, ObjectHeader* list, uint32_t k, double& out) {
    PyList* pl = payload_unchecked<PyList>(list);
    bool ok = false;
    pl->lock.lock_shared();
    if (k < pl->items.size()) {
        ObjectHeader* item = pl->items[k];
        if (item->type_obj() == vm.ctx->float_type) {
            out = float_value(item);
            ok = true;
        }
    }
    pl->lock.unlock_shared();
    return ok;
}

// The value of an exact float in local `slot`.
[[gnu::always_inline]] inline bool local_float(VirtualMachine& vm, ExecutingFrame& f, uint32_t slot, double& out) {
    if (slot >= f.lp->nlocalsplus) return false;
    PyStackRef s = f.lp->slots[slot];
    if (s == kEmptyRef) return false;
    ObjectHeader* o = stackref_object(s);
    if (o->type_obj() != vm.ctx->float_type) return false;
    out = float_value(o);
    return true;
}

[[gnu::always_inline]] inline bool unit_is(uint16_t u, Opcode op) { return unit_opcode(u) == uint8_t(op); }
[[gnu::always_inline]] inline bool loads_local(uint16_t u) {
    return unit_is(u, Opcode::LOAD_FAST_BORROW) || unit_is(u, Opcode::LOAD_FAST);
}

// A subscript unit whose next unit may start a consumer worth the look.
[[gnu::always_inline]] inline bool may_feed_float_op(ExecutingFrame& f, uint32_t next) {
    if (next >= f.code->units.size) return false;
    uint16_t u = f.code->units.units[next].load(std::memory_order_acquire);
    return loads_local(u) || float_arith_unit(u) >= 0;
}

// The result `z` of a fused run whose last unit (a BINARY_OP) is at `op_at`,
// with `popped` entries of the stack consumed: into the local that the
// STORE_FAST after it writes when sole_store_target allows (the store
// skipped), else a new float in their place.
[[gnu::always_inline]] inline StepOutcome fused_float_result(ExecutingFrame& f, VirtualMachine& vm, uint32_t op_at,
                                                             uint32_t popped, double z) {
    if (ObjectHeader* t = sole_store_target(f, vm, op_at + 6, vm.ctx->float_type)) {
        payload_unchecked<PyFloat>(t)->value = z;
        PyStackRef* e = pop_multiple(f, popped);
        PyStackRef old[3];
        for (uint32_t i = 0; i < popped; i++) old[i] = e[i], e[i] = kEmptyRef;
        for (uint32_t i = popped; i-- > 0;) drop_float_operand(vm, old[i]);
        return dz_continue_at(f, op_at + 7);
    }
    OwnedRef v = new_float(z);
    PyStackRef* e = pop_multiple(f, popped);
    PyStackRef old[3];
    for (uint32_t i = 0; i < popped; i++) old[i] = e[i], e[i] = kEmptyRef;
    push_ref(f, stackref_owned(v.release()));
    for (uint32_t i = popped; i-- > 0;) drop_float_operand(vm, old[i]);
    return dz_continue_at(f, op_at + 6);
}

// BINARY_OP_SUBSCR_LIST_INT at `instr` (list and index k on the stack,
// checked) followed by
//   BINARY_OP                                        x <op> list[k]
//   LOAD_FAST x; BINARY_OP                           list[k] <op> x
//   LOAD_FAST m; LOAD_SMALL_INT j; BINARY_OP_SUBSCR_LIST_INT; BINARY_OP
//                                                    list[k] <op> m[j]
// with exact floats: runs them all and sets `out`. False (nothing done)
// otherwise.
[[gnu::noinline]] inline bool subscript_into_float_op(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr,
                                                      ObjectHeader* list, uint32_t k, StepOutcome& out) {
    if (vm.tracing != 0) return false;
    const std::atomic<uint16_t>* u = f.code->units.units.get();
    uint32_t size = f.code->units.size;
    uint32_t at = instr + 6;
    uint16_t u0 = u[at].load(std::memory_order_acquire);
    double x, y, z;
    if (int32_t op = float_arith_unit(u0); op >= 0) {
        PyStackRef le = peek_ref(f, 3);
        ObjectHeader* left = stackref_object(le);
        if (!left || left->type_obj() != vm.ctx->float_type) return false;
        x = float_value(left);
        if (!list_float_at(vm, list, k, y) || !float_arith(uint32_t(op), x, y, z)) return false;
        // The left operand takes the result when only its entry holds it
        // (float_result's rule), unless the local stored next can.
        if (!(le & 1) && left->refcount.load(std::memory_order_acquire) == 1 &&
            !sole_store_target(f, vm, at + 6, vm.ctx->float_type)) {
            payload_unchecked<PyFloat>(left)->value = z;
            pop_drop_two(f);
            out = dz_continue_at(f, at + 6);
            return true;
        }
        out = fused_float_result(f, vm, at, 3, z);
        return true;
    }

    if (!loads_local(u0) || at + 1 >= size) return false;
    uint16_t u1 = u[at + 1].load(std::memory_order_acquire);
    if (int32_t op = float_arith_unit(u1); op >= 0) {
        if (!local_float(vm, f, unit_arg(u0), y) || !list_float_at(vm, list, k, x) ||
            !float_arith(uint32_t(op), x, y, z))
            return false;
        out = fused_float_result(f, vm, at + 1, 2, z);
        return true;
    }
    if (at + 8 >= size || !unit_is(u1, Opcode::LOAD_SMALL_INT) ||
        !unit_is(u[at + 2].load(std::memory_order_acquire), Opcode::BINARY_OP_SUBSCR_LIST_INT))
        return false;
    int32_t op = float_arith_unit(u[at + 8].load(std::memory_order_acquire));
    uint32_t slot = unit_arg(u0);
    if (op < 0 || slot >= f.lp->nlocalsplus) return false;
    PyStackRef m = f.lp->slots[slot];
    if (m == kEmptyRef || stackref_object(m)->type_obj() != vm.ctx->list_type) return false;
    // One list's lock at a time: the two reads are separate, as the two
    // subscripts would make them.
    if (!list_float_at(vm, list, k, x) || !list_float_at(vm, stackref_object(m), unit_arg(u1), y) ||
        !float_arith(uint32_t(op), x, y, z))
        return false;
    out = fused_float_result(f, vm, at + 8, 2, z);
    return true;
}

// `list[k] op= <rhs>` as the code generator spells it:
//   COPY 2; COPY 2; BINARY_OP_SUBSCR_LIST_INT; <rhs>; BINARY_OP op=;
//   SWAP 3; SWAP 2; STORE_SUBSCR
// with the rhs one of `LOAD_FAST x`, `LOAD_FAST_BORROW_LOAD_FAST_BORROW x y;
// BINARY_OP` or `LOAD_FAST_BORROW_LOAD_FAST_BORROW x m; LOAD_SMALL_INT j;
// BINARY_OP_SUBSCR_LIST_INT; BINARY_OP` (m the same list), all on exact
// floats. The rhs reads only locals (this frame's own: computing it before
// the item's read changes nothing another thread could see) and items of
// the list itself, which are read under the hold that updates item k. Item
// k is read and written under one hold of the list's exclusive lock. When
// the list's reference is the item's only one (count word exactly 1, loaded
// with acquire: a holder that let go read the value first; no deferred-free
// mark, so no reader holds it without a count) the new value goes into the
// item itself: nothing else can see it, since every reader of the list's
// items takes the lock (shared) and counts the item or, as above, reads its
// value under the lock. So the read, the arithmetic and
// the store cost one lock and no count change, float or release.
//
// Statements of the same shape that follow at once on the same list (the
// local named by `LOAD_FAST l; LOAD_SMALL_INT k` holding it) run under the
// same hold: no Python code runs and no other lock is taken meanwhile (an
// rhs item is read only from this list), so this is the interleaving where
// no other thread ran between them.

struct FloatItemUpdate {
    int32_t op;       // the in-place operator
    double y;         // the rhs, or its left operand when item_op >= 0
    int32_t item_op;  // rhs `y <item_op> list[j]`: the operator, -1 for none
    uint32_t j;
    uint32_t next;    // the unit after the store's cache
};

// The rhs and tail of one update on the list `l`, from the rhs's first
// unit `at`. An rhs item is read only from `l` itself, later, under the
// hold that updates the item (apply_float_item_update): so it is read
// after the updated item, as the instructions read it.
[[gnu::always_inline]] inline bool parse_float_item_update(ExecutingFrame& f, VirtualMachine& vm, uint32_t at,
                                                          ObjectHeader* l, FloatItemUpdate& out) {
    const std::atomic<uint16_t>* u = f.code->units.units.get();
    uint32_t size = f.code->units.size;
    if (at + 8 >= size) return false;
    uint16_t r0 = u[at].load(std::memory_order_acquire);
    uint32_t p;  // the in-place operator's unit
    out.item_op = -1;
    if (loads_local(r0)) {
        if (!local_float(vm, f, unit_arg(r0), out.y)) return false;
        p = at + 1;
    } else if (unit_is(r0, Opcode::LOAD_FAST_BORROW_LOAD_FAST_BORROW)) {
        uint16_t r1 = u[at + 1].load(std::memory_order_acquire);
        if (!local_float(vm, f, unit_arg(r0) >> 4, out.y)) return false;
        if (int32_t op = float_arith_unit(r1); op >= 0) {
            double b;
            if (!local_float(vm, f, unit_arg(r0) & 15, b) || !float_arith(uint32_t(op), out.y, b, out.y))
                return false;
            p = at + 7;
        } else {
            if (!unit_is(r1, Opcode::LOAD_SMALL_INT) ||
                !unit_is(u[at + 2].load(std::memory_order_acquire), Opcode::BINARY_OP_SUBSCR_LIST_INT))
                return false;
            out.item_op = float_arith_unit(u[at + 8].load(std::memory_order_acquire));
            uint32_t slot = unit_arg(r0) & 15;
            if (out.item_op < 0 || slot >= f.lp->nlocalsplus || stackref_object(f.lp->slots[slot]) != l) return false;
            out.j = unit_arg(r1);
            p = at + 14;
        }
    } else {
        return false;
    }
    if (p + 9 >= size) return false;
    out.op = float_arith_unit(u[p].load(std::memory_order_acquire));
    uint16_t st = u[p + 8].load(std::memory_order_acquire);
    if (out.op < 0 || u[p + 6].load(std::memory_order_acquire) != make_unit(uint8_t(Opcode::SWAP), 3) ||
        u[p + 7].load(std::memory_order_acquire) != make_unit(uint8_t(Opcode::SWAP), 2) ||
        !(unit_is(st, Opcode::STORE_SUBSCR_LIST_INT) || unit_is(st, Opcode::STORE_SUBSCR)))
        return false;
    out.next = p + 10;  // past the store's cache
    return true;
}

// Item k of the list whose exclusive lock is held, updated in place as
// described above; false (nothing changed) where it cannot be.
[[gnu::always_inline]] inline bool apply_float_item_update(VirtualMachine& vm, PyList* pl, uint32_t k,
                                                          const FloatItemUpdate& up) {
    size_t n = pl->items.size();
    if (k >= n) return false;
    ObjectHeader* item = pl->items[k];
    if (item->type_obj() != vm.ctx->float_type || item->refcount.load(std::memory_order_acquire) != 1) return false;
    double y = up.y, z;
    if (up.item_op >= 0) {
        if (up.j >= n || pl->items[up.j]->type_obj() != vm.ctx->float_type ||
            !float_arith(uint32_t(up.item_op), up.y, float_value(pl->items[up.j]), y))
            return false;
    }
    if (!float_arith(uint32_t(up.op), float_value(item), y, z)) return false;
    payload_unchecked<PyFloat>(item)->value = z;
    return true;
}

// `instr` is the first COPY, the exact list l and index k below it
// (checked). Returns the unit to go on at, or 0 where nothing was done.
[[gnu::noinline]] inline uint32_t list_item_float_update(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr,
                                                          ObjectHeader* l, uint32_t k) {
    FloatItemUpdate up;
    if (!parse_float_item_update(f, vm, instr + 8, l, up)) return 0;
    PyList* pl = payload_unchecked<PyList>(l);
    // Taken plainly, so that a miss counts no mutation (list_write_lock's).
    pl->lock.lock();
    if (!apply_float_item_update(vm, pl, k, up)) {
        pl->lock.unlock();
        return 0;
    }
    // The next statements on the same list: `LOAD_FAST l; LOAD_SMALL_INT j;
    // COPY 2; COPY 2; BINARY_OP_SUBSCR_LIST_INT` and an update tail.
    const std::atomic<uint16_t>* u = f.code->units.units.get();
    uint32_t size = f.code->units.size;
    uint32_t n = up.next;
    while (n + 8 < size) {
        uint16_t a0 = u[n].load(std::memory_order_acquire);
        uint16_t a1 = u[n + 1].load(std::memory_order_acquire);
        if (!loads_local(a0) || !unit_is(a1, Opcode::LOAD_SMALL_INT) ||
            u[n + 2].load(std::memory_order_acquire) != make_unit(uint8_t(Opcode::COPY), 2) ||
            u[n + 3].load(std::memory_order_acquire) != make_unit(uint8_t(Opcode::COPY), 2) ||
            !unit_is(u[n + 4].load(std::memory_order_acquire), Opcode::BINARY_OP_SUBSCR_LIST_INT))
            break;
        uint32_t slot = unit_arg(a0);
        if (slot >= f.lp->nlocalsplus || stackref_object(f.lp->slots[slot]) != l) break;
        FloatItemUpdate next;
        if (!parse_float_item_update(f, vm, n + 10, l, next) || !apply_float_item_update(vm, pl, unit_arg(a1), next))
            break;
        n = next.next;
    }
    // A change of the list, counted as list_write_lock counts it.
    pl->mutation_count.store(pl->mutation_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    pl->lock.unlock();
    pop_drop_two(f);
    return n;
}

DZ_FORM(BINARY_OP_SUBSCR_LIST_INT) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t k;
    if (l && r && l->type_obj() == vm.ctx->list_type && small_index_of(vm, r, k)) {
        StepOutcome o;
        if (may_feed_float_op(f, instr + 6) && subscript_into_float_op(f, vm, instr, l, k, o)) return o;
        if (ObjectHeader* item = list_item_counted(l, k)) return replace_two(f, OwnedRef::adopt(item));
    }
    return op_BINARY_OP_GENERIC_outlined(f, vm, 26, instr);
}

// Both copies would be consumed by the subscript at once, so the entries
// below stay where they are and only the item is pushed; the loop goes on
// past the subscript's caches (past the store, for a float item that
// list_item_float_update updated in place). Returns the unit to go on at,
// 0 when COPY runs as it is. Not while a tracer may watch the units.
[[gnu::always_inline]] inline uint32_t copy_pair_subscript(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr) {
    const std::atomic<uint16_t>* u = f.code->units.units.get();
    if (instr + 7 >= f.code->units.size || vm.tracing != 0 ||
        u[instr + 1].load(std::memory_order_acquire) != make_unit(uint8_t(Opcode::COPY), 2) ||
        unit_opcode(u[instr + 2].load(std::memory_order_acquire)) != uint8_t(Opcode::BINARY_OP_SUBSCR_LIST_INT))
        return 0;
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t k;
    if (!l || !r || l->type_obj() != vm.ctx->list_type || !small_index_of(vm, r, k)) return 0;
    if (uint32_t next = list_item_float_update(f, vm, instr, l, k)) return next;
    ObjectHeader* item = list_item_counted(l, k);
    if (!item) return 0;
    push_ref(f, stackref_owned(item));
    return instr + 8;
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
