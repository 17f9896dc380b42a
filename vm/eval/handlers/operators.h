// Handlers of operators, comparisons, subscripts, formatting, container displays, unpacking and the intrinsic functions.
// Included only by vm/eval/run_loop.cpp; the longer routines are in
// vm/eval/operators.cpp.
#pragma once
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/containers/slice.h"
#include "types/numbers/fast_paths.h"
#include "types/numbers/int.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/names.h"
#include "vm/eval/operators.h"

namespace dz {

// Pops two operands and pushes an owned result.
[[gnu::always_inline]] inline StepOutcome replace_two(ExecutingFrame& f, OwnedRef v) {
    replace_top_two(f, stackref_owned(v.release()));
    return dz_continue();
}
[[gnu::always_inline]] inline ObjectHeader* bool_singleton(VirtualMachine& vm, bool b) {
    return b ? vm.ctx->true_value : vm.ctx->false_value;
}
[[gnu::always_inline]] inline bool ordering_matches(uint32_t op, int c) {
    switch (op) {
        case 0: return c < 0;
        case 1: return c <= 0;
        case 2: return c == 0;
        case 3: return c != 0;
        case 4: return c > 0;
        default: return c >= 0;
    }
}

// An exact int or float operand that only its own stack entry holds (an
// owned entry and a whole count word of 1: no flag bits, no other holder)
// can take the result in place of a new object: 1 the right operand, 2 the
// left, 0 neither. The loads acquire: a holder on another thread that has
// just let go read the value before its releasing decrement, and that read
// must come before the write of the result.
[[gnu::always_inline]] inline uint32_t sole_operand(ExecutingFrame& f) {
    PyStackRef r = peek_ref(f, 1);
    if (!(r & 1) && stackref_object(r)->refcount.load(std::memory_order_acquire) == 1) return 1;
    PyStackRef l = peek_ref(f, 2);
    if (!(l & 1) && stackref_object(l)->refcount.load(std::memory_order_acquire) == 1) return 2;
    return 0;
}
// A result about to be stored by the STORE_FAST at unit `at` (after a
// BINARY_OP: `x = <a> <op> <b>` or `x <op>= y`; after FOR_ITER over a range:
// the loop variable) goes into local x. When x holds an exact
// object of `cls` (an int of machine size for ints) whose only reference is
// the local's own (an owned slot, count word exactly 1, loaded with acquire
// as above), the result may go into that object and the store be skipped:
// the store would have released that object and put an equal one in its
// place. Sound because every other holder shows in the count: an owned
// stack entry or another local counts, and the code generator never leaves
// a borrowed entry of a local on the stack across a store to that local
// (such a load stays an owned LOAD_FAST), so the only borrowed entries of x
// that can exist are this instruction's own operands, read already. Not
// while tracing, so that the store keeps its instruction event. Returns the
// object or null.
[[gnu::always_inline]] inline ObjectHeader* sole_store_target(ExecutingFrame& f, VirtualMachine& vm, uint32_t at,
                                                              ObjectHeader* cls) {
    if (at >= f.code->units.size) return nullptr;
    uint16_t u = f.code->units.units[at].load(std::memory_order_acquire);
    if (unit_opcode(u) != uint8_t(Opcode::STORE_FAST) || vm.tracing != 0) return nullptr;
    uint32_t local = unit_arg(u);
    if (local >= f.lp->nlocalsplus) return nullptr;
    PyStackRef s = f.lp->slots[local];
    if (s == kEmptyRef || (s & 1)) return nullptr;
    ObjectHeader* o = stackref_object(s);
    if (o->type_obj() != cls || o->refcount.load(std::memory_order_acquire) != 1) return nullptr;
    return o;
}
// The same for a BINARY_OP at `instr`: its STORE_FAST is behind the five caches.
[[gnu::always_inline]] inline ObjectHeader* sole_local_target(ExecutingFrame& f, VirtualMachine& vm,
                                                              uint32_t instr, ObjectHeader* cls) {
    return sole_store_target(f, vm, instr + 6, cls);
}
// Pops both operands and continues past the STORE_FAST that
// sole_local_target found.
[[gnu::always_inline]] inline StepOutcome finish_local_update(ExecutingFrame& f, uint32_t instr) {
    pop_drop_two(f);
    return dz_continue_at(f, instr + 7);
}

// Pops both operands and pushes back the one at depth `which`; `drop`
// releases the other.
template <class Drop>
[[gnu::always_inline]] inline StepOutcome keep_operand_with(ExecutingFrame& f, uint32_t which, Drop drop) {
    LocalsPlus& lp = *f.lp;
    PyStackRef* sp = lp.sp;
    PyStackRef r = sp[-1], l = sp[-2];
    sp[-2] = which == 1 ? r : l;
    sp[-1] = kEmptyRef;
    lp.sp = sp - 1;
    drop(which == 1 ? l : r);
    return dz_continue();
}
[[gnu::always_inline]] inline StepOutcome keep_operand(ExecutingFrame& f, uint32_t which) {
    return keep_operand_with(f, which, [](PyStackRef x) { drop_stackref(x); });
}
[[gnu::always_inline]] inline StepOutcome int_result(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr,
                                                     int64_t z) {
    // Small values are the shared objects, which never go away: pushed
    // without a count, as LOAD_SMALL_INT pushes them.
    if (z >= kSmallIntMin && z <= kSmallIntMax) {
        replace_top_two(f, stackref_borrowed(vm.ctx->small_int_cache[size_t(z - kSmallIntMin)]));
        return dz_continue();
    }
    ObjectHeader* t = sole_local_target(f, vm, instr, vm.ctx->int_type);
    if (t && int_value(t).is_small()) {
        set_machine_value(payload_unchecked<PyInt>(t)->value, z);
        return finish_local_update(f, instr);
    }
    if (uint32_t k = sole_operand(f)) {
        set_machine_value(payload_unchecked<PyInt>(peek(f, k))->value, z);
        return keep_operand(f, k);
    }
    // Module code's `x += y` (or `x = x op y`): into the int the module dict
    // holds for x when nothing else holds it.
    if (has_locals_mapping(f) && module_int_store_in_place(f, vm, instr + 6, peek_ref(f, 2), z))
        return finish_local_update(f, instr);
    return replace_two(f, int_from_i64(z));
}
// Releases an operand entry of float arithmetic. An owned entry of an exact
// float whose count word is exactly 1 (loaded with acquire, as
// sole_operand loads it) holds the float's only reference, and no other
// thread can reach the float: a reader through a pointer that does not
// count marks its object for deferred freeing, which the word would show,
// and floats have no weak references. So it is dropped at once, without
// the decrement that nobody could observe (dealloc_object still looks for
// borrowed stack entries first). Other entries go as drop_stackref lets
// them go.
[[gnu::always_inline]] inline void drop_float_operand(VirtualMachine& vm, PyStackRef r) {
    if (!r || (r & 1)) return;
    ObjectHeader* o = stackref_object(r);
    if (o->type_obj() == vm.ctx->float_type && o->refcount.load(std::memory_order_acquire) == 1)
        dealloc_object(o);
    else
        decref(o);
}
// finish_local_update, keep_operand and replace_two for float arithmetic:
// the operands released by drop_float_operand.
[[gnu::always_inline]] inline StepOutcome finish_float_update(ExecutingFrame& f, VirtualMachine& vm,
                                                              uint32_t instr) {
    PyStackRef* e = pop_multiple(f, 2);
    PyStackRef a = e[1], b = e[0];
    e[0] = e[1] = kEmptyRef;
    drop_float_operand(vm, a);
    drop_float_operand(vm, b);
    return dz_continue_at(f, instr + 7);
}
[[gnu::always_inline]] inline StepOutcome keep_float_operand(ExecutingFrame& f, VirtualMachine& vm, uint32_t which) {
    return keep_operand_with(f, which, [&vm](PyStackRef x) { drop_float_operand(vm, x); });
}
[[gnu::always_inline]] inline StepOutcome replace_two_float(ExecutingFrame& f, VirtualMachine& vm, OwnedRef v) {
    LocalsPlus& lp = *f.lp;
    PyStackRef* sp = lp.sp;
    PyStackRef a = sp[-1], b = sp[-2];
    sp[-2] = stackref_owned(v.release());
    sp[-1] = kEmptyRef;
    lp.sp = sp - 1;
    drop_float_operand(vm, a);
    drop_float_operand(vm, b);
    return dz_continue();
}
[[gnu::always_inline]] inline StepOutcome float_result(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr,
                                                       double z) {
    if (ObjectHeader* t = sole_local_target(f, vm, instr, vm.ctx->float_type)) {
        payload_unchecked<PyFloat>(t)->value = z;
        return finish_float_update(f, vm, instr);
    }
    if (uint32_t k = sole_operand(f)) {
        payload_unchecked<PyFloat>(peek(f, k))->value = z;
        return keep_float_operand(f, vm, k);
    }
    return replace_two_float(f, vm, new_float(z));
}

// A bool result of TO_BOOL, IS_OP or CONTAINS_OP: when tracing is off and the
// next instruction (after `caches` cache units) is POP_JUMP_IF_TRUE or
// POP_JUMP_IF_FALSE, its jump is decided at once and no bool is made;
// otherwise True or False is pushed.
[[gnu::always_inline]] inline StepOutcome push_bool_or_branch(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr,
                                                              uint32_t caches, bool value) {
    uint32_t n = instr + 1 + caches;
    if (__builtin_expect(n < f.code->units.size && vm.tracing == 0, 1)) {
        uint16_t u = f.code->units.units[n].load(std::memory_order_acquire);
        uint8_t op = unit_opcode(u);
        bool jump_true = op == uint8_t(Opcode::POP_JUMP_IF_TRUE);
        if (jump_true || op == uint8_t(Opcode::POP_JUMP_IF_FALSE)) {
            // Taken: past the jump and its cache unit by the offset; not
            // taken: to the unit after the cache, stepping over a NOT_TAKEN
            // there as the jump itself does (conditional_jump); one that a
            // tool watches reads as its instrumented form and runs.
            if (value == jump_true) return dz_continue_at(f, n + 2 + unit_arg(u));
            const uint32_t next = n + 2;
            if (next < f.code->units.size &&
                unit_opcode(f.code->units.units[next].load(std::memory_order_relaxed)) == uint8_t(Opcode::NOT_TAKEN))
                return dz_continue_at(f, next + 1);
            return dz_continue_at(f, next);
        }
    }
    push_borrowed(f, bool_singleton(vm, value));
    return dz_continue();
}

DZ_HANDLER(BINARY_OP_GENERIC) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    if (l && r) {
        ObjectHeader* lc = l->type_obj();
        if (oparg == 26 && lc == vm.ctx->list_type && r->type_obj() == vm.ctx->int_type && int_value(r).is_small()) {
            // list[int]: the item read under the list's shared lock.
            PyList* pl = payload_unchecked<PyList>(l);
            int64_t k = int_value(r).small_value();
            pl->lock.lock_shared();
            int64_t n = int64_t(pl->items.size());
            if (k < 0) k += n;
            ObjectHeader* item = nullptr;
            if (k >= 0 && k < n) {
                item = pl->items[size_t(k)];
                incref(item);
            }
            pl->lock.unlock_shared();
            if (item) return replace_two(f, OwnedRef::adopt(item));
        }
        if (lc == r->type_obj()) {
            if (lc == vm.ctx->int_type) {
                const BigInt& a = int_value(l);
                const BigInt& b = int_value(r);
                if (a.is_small() && b.is_small()) {
                    int64_t x = a.small_value(), y = b.small_value(), z;
                    switch (oparg) {
                        case 0: case 13:
                            if (!__builtin_add_overflow(x, y, &z)) return int_result(f, vm, instr, z);
                            break;
                        case 10: case 23:
                            if (!__builtin_sub_overflow(x, y, &z)) return int_result(f, vm, instr, z);
                            break;
                        case 5: case 18:
                            if (!__builtin_mul_overflow(x, y, &z)) return int_result(f, vm, instr, z);
                            break;
                        case 2: case 15: case 6: case 19:
                            // Floor division and remainder (on 32-bit words
                            // when the operands fit them).
                            if (int_word_op(oparg, x, y, z)) return int_result(f, vm, instr, z);
                            break;
                        default: break;
                    }
                }
            } else if (lc == vm.ctx->float_type) {
                double x = float_value(l), y = float_value(r);
                switch (oparg) {
                    case 0: case 13: return float_result(f, vm, instr, x + y);
                    case 10: case 23: return float_result(f, vm, instr, x - y);
                    case 5: case 18: return float_result(f, vm, instr, x * y);
                    case 11: case 24:
                        if (y != 0.0) return float_result(f, vm, instr, x / y);
                        break;
                    default: break;
                }
            }
        }
    }
    return binary_op_generic(f, vm, oparg, instr);
}

DZ_HANDLER(COMPARE_OP_GENERIC) {
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint32_t op = oparg >> 5;
    if (l && r && op < 6) {
        ObjectHeader* lc = l->type_obj();
        if (lc == r->type_obj()) {
            if (lc == vm.ctx->int_type) {
                int c = compare(int_value(l), int_value(r));
                replace_top_two(f, stackref_borrowed(bool_singleton(vm, ordering_matches(op, c))));
                return dz_continue();
            }
            if (lc == vm.ctx->float_type) {
                double x = float_value(l), y = float_value(r);
                if (x == x && y == y) {
                    int c = x < y ? -1 : x > y ? 1 : 0;
                    replace_top_two(f, stackref_borrowed(bool_singleton(vm, ordering_matches(op, c))));
                    return dz_continue();
                }
            }
        }
    }
    return compare_op_generic(f, vm, oparg);
}

// Replaces the top entry by fn(top).
[[gnu::always_inline]] inline StepOutcome apply_unary(ExecutingFrame& f, VirtualMachine& vm,
                                                      ObjResult (*fn)(VirtualMachine&, ObjectHeader*)) {
    OwnedRef v = pop(f);
    ObjResult r = fn(vm, v.get());
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}
DZ_HANDLER(UNARY_NEGATIVE) { return apply_unary(f, vm, unary_negative); }
DZ_HANDLER(UNARY_INVERT) { return apply_unary(f, vm, unary_invert); }
DZ_HANDLER(UNARY_NOT) {
    OwnedRef v = pop(f);
    ObjectHeader* o = v.get();
    bool t;
    if (o == vm.ctx->true_value) t = true;
    else if (o == vm.ctx->false_value) t = false;
    else {
        CallResult<bool> b = object_is_true(vm, o);
        if (b.is_err()) return dz_raise_result(b);
        t = b.value();
    }
    push_borrowed(f, bool_singleton(vm, !t));
    return dz_continue();
}
DZ_HANDLER(TO_BOOL_GENERIC) {
    ObjectHeader* o = top(f);
    if (o == vm.ctx->true_value || o == vm.ctx->false_value) {
        pop_drop(f);
        return push_bool_or_branch(f, vm, instr, cache_entries(Opcode::TO_BOOL), o == vm.ctx->true_value);
    }
    OwnedRef v = pop(f);
    CallResult<bool> b = object_is_true(vm, v.get());
    if (b.is_err()) return dz_raise_result(b);
    return push_bool_or_branch(f, vm, instr, cache_entries(Opcode::TO_BOOL), b.value());
}
DZ_HANDLER(IS_OP) {
    if (__builtin_expect(oparg > 1, 0)) frame_fatal(f, "IS_OP argument out of range");
    bool same = peek(f, 1) == peek(f, 2);
    pop_drop_two(f);
    return push_bool_or_branch(f, vm, instr, cache_entries(Opcode::IS_OP), same != (oparg == 1));
}
DZ_HANDLER(CONTAINS_OP_GENERIC) {
    if (__builtin_expect(oparg > 1, 0)) frame_fatal(f, "CONTAINS_OP argument out of range");
    OwnedRef container = pop(f);
    OwnedRef item = pop(f);
    CallResult<bool> b = sequence_contains(vm, container.get(), item.get());
    if (b.is_err()) return dz_raise_result(b);
    return push_bool_or_branch(f, vm, instr, cache_entries(Opcode::CONTAINS_OP), b.value() != (oparg == 1));
}

// ---- subscripts and slices ----------------------------------------------------------
DZ_HANDLER(BINARY_SLICE) {
    OwnedRef stop = pop(f);
    OwnedRef start = pop(f);
    OwnedRef container = pop(f);
    OwnedRef slice = new_slice(std::move(start), std::move(stop), OwnedRef());
    ObjResult r = get_item_obj(vm, container.get(), slice.get());
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}
DZ_HANDLER(STORE_SLICE) {
    OwnedRef stop = pop(f);
    OwnedRef start = pop(f);
    OwnedRef container = pop(f);
    OwnedRef value = pop(f);
    OwnedRef slice = new_slice(std::move(start), std::move(stop), OwnedRef());
    VoidResult r = set_item(vm, container.get(), slice.get(), value.get());
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(STORE_SUBSCR_GENERIC) {
    OwnedRef key = pop(f);
    OwnedRef container = pop(f);
    OwnedRef value = pop(f);
    VoidResult r = set_item(vm, container.get(), key.get(), value.get());
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(DELETE_SUBSCR) {
    OwnedRef key = pop(f);
    OwnedRef container = pop(f);
    VoidResult r = del_item(vm, container.get(), key.get());
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(BUILD_SLICE) {
    if (oparg != 2 && oparg != 3) frame_fatal(f, "BUILD_SLICE argument must be 2 or 3");
    OwnedRef step = oparg == 3 ? pop(f) : OwnedRef();
    OwnedRef stop = pop(f);
    OwnedRef start = pop(f);
    push(f, new_slice(std::move(start), std::move(stop), std::move(step)));
    return dz_continue();
}

// ---- formatting ------------------------------------------------------------------------
DZ_HANDLER(FORMAT_SIMPLE) {
    ObjectHeader* o = top(f);
    if (o->type_obj() == vm.ctx->str_type) return dz_continue();
    OwnedRef v = pop(f);
    ObjResult r = format_value(vm, v.get(), vm.ctx->empty_str);
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}
DZ_HANDLER(FORMAT_WITH_SPEC) {
    OwnedRef spec = pop(f);
    OwnedRef v = pop(f);
    if (!is_str(spec.get())) return dz_raise(new_system_error(vm, "FORMAT_WITH_SPEC spec is not a str"));
    ObjResult r = format_value(vm, v.get(), spec.get());
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}
DZ_HANDLER(CONVERT_VALUE) { return convert_value(f, vm, oparg); }
DZ_HANDLER(BUILD_STRING) { return build_string(f, vm, oparg); }
DZ_HANDLER(BUILD_TEMPLATE) { return build_template(f, vm); }
DZ_HANDLER(BUILD_INTERPOLATION) { return build_interpolation(f, vm, oparg); }

// ---- container displays --------------------------------------------------------------
DZ_HANDLER(BUILD_TUPLE) {
    if (oparg == 0) {
        push_borrowed(f, vm.ctx->empty_tuple);
        return dz_continue();
    }
    PyStackRef* first = pop_multiple(f, oparg);
    push(f, new_tuple_from_vec(collect_popped(first, oparg)));
    return dz_continue();
}
DZ_HANDLER(BUILD_LIST) {
    PyStackRef* first = pop_multiple(f, oparg);
    push(f, new_list_object(collect_popped(first, oparg)));
    return dz_continue();
}
DZ_HANDLER(BUILD_SET) { return build_set(f, vm, oparg); }
DZ_HANDLER(BUILD_MAP) { return build_map(f, vm, oparg); }
DZ_HANDLER(LIST_APPEND) {
    OwnedRef v = pop(f);
    ObjectHeader* target = peek(f, oparg);
    PyList* l = target ? list_payload(target) : nullptr;
    if (__builtin_expect(!l, 0)) return dz_raise(new_system_error(vm, "LIST_APPEND target is not a list"));
    VoidResult r = list_append_checked(vm, *l, std::move(v));
    if (__builtin_expect(r.is_err(), 0)) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(LIST_EXTEND) { return list_extend(f, vm, oparg); }
DZ_HANDLER(SET_ADD) {
    OwnedRef v = pop(f);
    VoidResult r = set_method_add(vm, peek(f, oparg), v.get());
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(SET_UPDATE) { return set_update(f, vm, oparg); }
DZ_HANDLER(MAP_ADD) {
    OwnedRef value = pop(f);
    OwnedRef key = pop(f);
    VoidResult r = set_item(vm, peek(f, oparg), key.get(), value.get());
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}
DZ_HANDLER(DICT_MERGE) { return dict_merge_handler(f, vm, oparg); }
DZ_HANDLER(DICT_UPDATE) { return dict_update_handler(f, vm, oparg); }

// ---- unpacking, length, intrinsics ------------------------------------------------------
DZ_HANDLER(UNPACK_SEQUENCE_GENERIC) { return unpack_sequence(f, vm, oparg); }
DZ_HANDLER(UNPACK_EX) { return unpack_ex(f, vm, oparg); }
DZ_HANDLER(GET_LEN) {
    CallResult<int64_t> n = object_len(vm, top(f));
    if (n.is_err()) return dz_raise_result(n);
    push(f, int_from_i64(n.value()));
    return dz_continue();
}
DZ_HANDLER(CALL_INTRINSIC_1) { return call_intrinsic_1(f, vm, oparg); }
DZ_HANDLER(CALL_INTRINSIC_2) { return call_intrinsic_2(f, vm, oparg); }

}  // namespace dz
