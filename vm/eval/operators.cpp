// Out-of-line parts of the operator family: the generic binary operator
// (with the in-place str append), rich comparison, unary operators,
// membership, formatting and conversion, container building, unpacking and
// the intrinsic functions.
#include "vm/eval/operators.h"
#include "vm/exceptions/exception_group.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/routines.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/set.h"
#include "types/numbers/int.h"
#include "types/numbers/number_ops.h"
#include "runtime/support/wtf8.h"
#include "types/text/str.h"
#include "vm/code/code_object.h"
#include "vm/eval/names.h"
#include "vm/exceptions/exception_group.h"
#include "vm/gen/gen_internal.h"
#include "vm/typeparams/typeparams.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

namespace {

std::string cls_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// A failed result leaves the stack as it is, so the callers pop their operands before they come
// here. On success the result's reference moves into the new stack entry.
StepOutcome push_result(ExecutingFrame& f, ObjResult& r) {
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

// ---- in-place str append ------------------------------------------------------------

// `s += t` (or `s = s + t`) where the next instruction stores into the local
// that holds the left operand. The left str is extended in place only when
// the local and this stack entry hold the only references: the whole count
// word is compared, so an immortal, interned or deferred-free str (whose
// flag bits are set in that word) is never changed. ASCII text only, so the
// kind stays and no surrogate halves can meet at the seam.
bool try_inplace_concat(ExecutingFrame& f, PyStackRef left_ref, ObjectHeader* left, ObjectHeader* right,
                        uint32_t instr) {
    CodeObject* code = f.code;
    // `instr` is the index of the BINARY_OP unit itself; its inline cache units follow it, so they
    // must be skipped to reach the next real instruction.
    uint32_t next = instr + 1 + cache_entries(Opcode::BINARY_OP);
    if (next >= code->units.size) return false;
    uint16_t unit = code->units.units[next].load(std::memory_order_acquire);
    if (unit_opcode(unit) != uint8_t(Opcode::STORE_FAST)) return false;
    uint32_t slot = unit_arg(unit);
    // The store must overwrite the very local that holds the left str. For `t = s + u` the slot of
    // `t` does not hold `s`, and growing `s` in place would change a value that is still visible
    // under its own name.
    if (slot >= f.lp->nlocalsplus || stackref_object(f.lp->slots[slot]) != left) return false;
    // With an owned entry the local and the stack entry each count, giving 2; with a borrowed one
    // only the local counts, giving 1. One more holder anywhere, such as a list or a second local,
    // makes the word differ and the ordinary concatenation runs.
    uint32_t expected = (left_ref & 1) ? 1u : 2u;  // a borrowed entry adds no count
    if (left->refcount.load(std::memory_order_acquire) != expected) return false;
    PyStr* a = str_payload(left);
    PyStr* b = str_payload(right);
    if (!a || !b || a->text.kind != StrKind::Ascii || b->text.kind != StrKind::Ascii) return false;
    // The sum is taken in 64 bits so that two large lengths cannot wrap around and pass the test.
    if (uint64_t(a->text.len) + b->text.len >= 0x7fffffffu) return false;
    // The third argument marks `s += s`, where the text to append is the same buffer that is being
    // extended.
    return str_append_in_place_text(*a, *b, right == left, reserve_realloc);
}

using BinFn = ObjResult (*)(VirtualMachine&, ObjectHeader*, ObjectHeader*);

// Gives the three-operand power the two-operand signature that the table needs, with None as the
// modulus.
ObjResult power_none(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    return number_power(vm, a, b, vm.ctx->none_value);
}

// The plain operators by BINARY_OP argument 0-12.
const BinFn kPlainOps[13] = {number_add,    number_and,      number_floordiv, number_lshift, number_matmul,
                             number_multiply, number_remainder, number_or,     power_none,    number_rshift,
                             number_subtract, number_truediv,  number_xor};
// The dispatch index of the number services for BINARY_OP argument 0-12
// (power has its own entry).
const uint8_t kDispatchIndex[13] = {kOpAdd, kOpAnd, kOpFloorDivide, kOpLshift, kOpMatmul, kOpMultiply,
                                    kOpRemainder, kOpOr, 0xff, kOpRshift, kOpSubtract, kOpTrueDivide,
                                    kOpXor};

// The argument falls into three ranges: 0-12 are the plain operators, 13-25 the same operators in
// place, and 26 is the subscript. For example 23 gives `plain` 10, the in-place subtraction, which
// reaches the number services as 12 + kOpSubtract. Power (21, `plain` 8) needs its own case
// because its table entry is 0xff and no usable index. The caller must have refused values above
// 26, since they would read past the tables.
ObjResult apply_binary(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, uint32_t oparg) {
    if (oparg < 13) return kPlainOps[oparg](vm, a, b);
    if (oparg == 26) return get_item_obj(vm, a, b);
    uint32_t plain = oparg - 13;
    switch (plain) {
        case 0: return number_inplace_add(vm, a, b);
        case 5: return number_inplace_multiply(vm, a, b);
        case 8: return number_inplace_power(vm, a, b, vm.ctx->none_value);
        default: return number_inplace_op(vm, a, b, 12u + kDispatchIndex[plain]);
    }
}

bool is_exact(ObjectHeader* o, ObjectHeader* cls) { return o->type_obj() == cls; }

}  // namespace

// ---- binary operators and comparisons -------------------------------------------------

StepOutcome binary_op_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    if (__builtin_expect(oparg > 26, 0)) frame_fatal(f, "BINARY_OP argument out of range");
    // The right operand was pushed last, so it comes off first.
    PyStackRef right_ref = pop_ref(f);
    PyStackRef left_ref = pop_ref(f);
    ObjectHeader* right = stackref_object(right_ref);
    ObjectHeader* left = stackref_object(left_ref);
    if (!left || !right) frame_fatal(f, "BINARY_OP operand is an empty entry");
    // The operands are off the stack while the operator runs, which can run
    // Python code: a function borrowed from a namespace gets its own count
    // (the namespace may let it go meanwhile; rescue_stack_borrowed only
    // sees stack entries).
    if ((left_ref & 1) && (left->gc_flags.load(std::memory_order_relaxed) & kGcStackBorrowed))
        left_ref = stackref_make_owned(left_ref);
    if ((right_ref & 1) && (right->gc_flags.load(std::memory_order_relaxed) & kGcStackBorrowed))
        right_ref = stackref_make_owned(right_ref);
    // 0 is `+` and 13 is `+=`. Both operands must be exact strs, because a subclass may define its
    // own addition, which has to run instead.
    if ((oparg == 0 || oparg == 13) && is_exact(left, vm.ctx->str_type) && is_exact(right, vm.ctx->str_type) &&
        try_inplace_concat(f, left_ref, left, right, instr)) {
        // The extended left str is itself the result, so its entry goes back on the stack instead
        // of being dropped. The STORE_FAST that follows then stores the same object into the local
        // that already holds it.
        drop_stackref(right_ref);
        push_ref(f, stackref_make_owned(left_ref));
        return dz_continue();
    }
    ObjResult r = [&]() -> ObjResult {
        try {
            return apply_binary(vm, left, right, oparg);
        } catch (const std::bad_alloc&) {
            // A working vector of an operator's native body found no memory.
            return new_memory_error(vm);
        }
    }();
    // `left` and `right` are bare pointers kept alive by these two entries, so the entries are
    // released only after the operator has returned, on success and failure alike.
    drop_stackref(right_ref);
    drop_stackref(left_ref);
    return push_result(f, r);
}

// The operator sits in the bits from 5 up, and bit 4 asks for a real bool. For example 88 is 2<<5
// | 16 | 8: operator 2, with the result converted. The bound 192 is 6<<5, so the operator is 0 to
// 5; the low four bits are not read here.
StepOutcome compare_op_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    if (__builtin_expect(oparg >= 192, 0)) frame_fatal(f, "COMPARE_OP argument out of range");
    OwnedRef right = pop(f);
    OwnedRef left = pop(f);
    auto op = PyComparisonOp(oparg >> 5);
    ObjResult r = [&]() -> ObjResult {
        // Comparing nested containers re-enters comparison on the native stack, so the depth is
        // counted here and too much of it becomes a RecursionError. The guard lives only inside
        // this lambda, so the truth test below runs after its release.
        NativeNestingGuard guard(vm);
        if (nesting_too_deep(vm, guard))
            return new_recursion_error(vm, "maximum recursion depth exceeded in comparison");
        return object_rich_compare(vm, left.get(), right.get(), op);
    }();
    if (r.is_err()) return dz_raise_result(r);
    OwnedRef v = r.take();
    // A rich comparison may return any object, for instance an array. The two bool singletons skip
    // the truth test; for anything else it may run Python code and fail, and that error becomes
    // the instruction's.
    if ((oparg & 16) && v.get() != vm.ctx->true_value && v.get() != vm.ctx->false_value) {
        CallResult<bool> t = object_is_true(vm, v.get());
        if (t.is_err()) return dz_raise_result(t);
        v = OwnedRef::borrow(t.value() ? vm.ctx->true_value : vm.ctx->false_value);
    }
    push(f, std::move(v));
    return dz_continue();
}

// ---- unary operators ------------------------------------------------------------------

namespace {
// The lookup has two separate outcomes to handle: an error raised while looking, which is passed
// on, and a missing method, which shows as a null callable and becomes the TypeError. `what`
// completes the message, as in "bad operand type for unary -: 'str'".
ObjResult unary_special(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name, const char* what) {
    CallResult<SpecialMethod> m = lookup_special_method_ex(vm, o, name, true);
    if (m.is_err()) return m.take_err();
    SpecialMethod sm = m.take();
    if (!sm.callable) return new_type_error_owned(vm, fmt::format("bad operand type for {}: '{}'", what, cls_name(o)));
    return call_special_method(vm, sm, nullptr, 0);
}
}  // namespace

ObjResult unary_negative(VirtualMachine& vm, ObjectHeader* o) {
    return unary_special(vm, o, vm.ctx->names.__neg__, "unary -");
}
ObjResult unary_positive(VirtualMachine& vm, ObjectHeader* o) {
    return unary_special(vm, o, vm.ctx->names.__pos__, "unary +");
}
ObjResult unary_invert(VirtualMachine& vm, ObjectHeader* o) {
    if (object_is_instance_of_type(o, vm.ctx->bool_type)) {
        // The warning service is a hook that may be unset, in which case the inversion goes ahead
        // silently.
        if (auto warn = type_services().warn) {
            VoidResult w = warn(vm, vm.ctx->exc_DeprecationWarning,
                                "Bitwise inversion '~' on bool is deprecated and will be removed in Python 3.16. "
                                "This returns the bitwise inversion of the underlying int object and is usually "
                                "not what you expect from negating a bool. Use the 'not' operator for boolean "
                                "negation or ~int(x) if you really want the bitwise inversion of the underlying int.",
                                1);
            // A warning filter can turn the warning into an exception; the inversion is then not
            // carried out.
            if (w.is_err()) return w.take_err();
        }
    }
    return unary_special(vm, o, vm.ctx->names.__invert__, "unary ~");
}

// ---- membership ---------------------------------------------------------------------

CallResult<bool> sequence_contains(VirtualMachine& vm, ObjectHeader* container, ObjectHeader* item) {
    // A type with its own containment slot answers alone. Otherwise the items are walked one by
    // one until one equals `item`, so an endless iterator without a match never finishes.
    if (ObjObjProc fn = slot_get(type_of(container)->slots.as_sequence.sq_contains)) return fn(vm, container, item);
    ObjResult it = get_iter(vm, container);
    if (it.is_err()) {
        PyErr e = it.take_err();
        // Only a TypeError is replaced by the membership message, whatever raised it inside
        // get_iter; other exceptions reach the caller unchanged.
        if (!exception_matches(e.get(), vm.ctx->exc_TypeError)) return e;
        return new_type_error_owned(
            vm, fmt::format("argument of type '{}' is not a container or iterable", cls_name(container)));
    }
    OwnedRef iter = it.take();
    for (;;) {
        ObjResult n = iter_next(vm, iter.get());
        if (n.is_err()) return n.take_err();
        OwnedRef v = n.take();
        // An empty reference without an error means that the iterator is exhausted, so no item
        // matched.
        if (!v) return false;
        CallResult<bool> eq = objects_equal(vm, v.get(), item);
        if (eq.is_err()) return eq.take_err();
        if (eq.value()) return true;
    }
}

// ---- formatting and conversion ---------------------------------------------------------------

ObjResult format_value(VirtualMachine& vm, ObjectHeader* value, ObjectHeader* spec) {
    // With an empty spec an exact str formats to itself and an exact int to its str(), so both
    // skip the method lookup. Subclasses may override __format__ and must take the general path,
    // as must every non-empty spec.
    bool empty = as_wtf8(spec).empty();
    if (empty && is_exact(value, vm.ctx->str_type)) return OwnedRef::borrow(value);
    if (empty && is_exact(value, vm.ctx->int_type)) return object_str(vm, value);
    CallResult<SpecialMethod> m = lookup_special_method_ex(vm, value, vm.ctx->names.__format__, true);
    if (m.is_err()) return m.take_err();
    SpecialMethod sm = m.take();
    if (!sm.callable)
        return new_type_error_owned(vm, fmt::format("Type {} doesn't define __format__", cls_name(value)));
    ObjectHeader* argv[1] = {spec};
    ObjResult r = call_special_method(vm, sm, argv, 1);
    if (r.is_err()) return r;
    OwnedRef out = r.take();
    // A user-written __format__ can return any object, and the result is about to be joined as
    // text, so its type is checked here.
    if (!is_str(out.get()))
        return new_type_error_owned(vm, fmt::format("__format__ must return a str, not {}", cls_name(out.get())));
    return out;
}

ObjResult object_ascii(VirtualMachine& vm, ObjectHeader* o) {
    ObjResult rr = object_repr(vm, o);
    if (rr.is_err()) return rr;
    OwnedRef r = rr.take();
    std::string_view s = as_wtf8(r.get());
    // An ASCII repr needs no escaping, so the same object is returned without a copy.
    if (bytes_are_ascii(s)) return r;
    std::string out;
    out.reserve(s.size() + 16);
    for (size_t pos = 0; pos < s.size();) {
        uint32_t cp = decode_wtf8_char(s.data() + pos);
        pos += utf8_char_len(static_cast<uint8_t>(s[pos]));
        if (cp < 0x80) out += static_cast<char>(cp);
        else if (cp < 0x100) out += fmt::format("\\x{:02x}", cp);
        else if (cp < 0x10000) out += fmt::format("\\u{:04x}", cp);
        else out += fmt::format("\\U{:08x}", cp);
    }
    return new_str(out);
}

// The argument selects the conversion: 0 none, 1 str(), 2 repr(), 3 ascii(). For 1 an exact str
// goes back as the same object, while a str subclass still goes through object_str.
StepOutcome convert_value(ExecutingFrame& f, VirtualMachine& vm, uint32_t which) {
    if (which > 3) frame_fatal(f, "CONVERT_VALUE argument out of range");
    OwnedRef v = pop(f);
    if (which == 0 || (which == 1 && is_exact(v.get(), vm.ctx->str_type))) {
        push(f, std::move(v));
        return dz_continue();
    }
    ObjResult r = which == 1 ? object_str(vm, v.get()) : which == 2 ? object_repr(vm, v.get()) : object_ascii(vm, v.get());
    return push_result(f, r);
}

StepOutcome build_string(ExecutingFrame& f, VirtualMachine& vm, uint32_t count) {
    if (count == 0) {
        push_borrowed(f, vm.ctx->empty_str);
        return dz_continue();
    }
    // The popped entries keep their references until drop_popped, so each way out from here has to
    // call it exactly once, and only after the last read of the pieces.
    PyStackRef* first = pop_multiple(f, count);
    size_t total = 0;
    bool ascii = true;
    // The first pass checks every piece before anything is copied, so the second can use the
    // payloads without a null test. It also finds out whether the whole result is ASCII, which a
    // single non-ASCII piece rules out.
    for (uint32_t k = 0; k < count; ++k) {
        PyStr* p = str_payload(stackref_object(first[k]));
        if (!p) {
            drop_popped(first, count);
            return dz_raise(new_system_error(vm, "BUILD_STRING piece is not a str"));
        }
        total += p->text.len;
        ascii = ascii && p->text.kind == StrKind::Ascii;
    }
    std::string out;
    out.reserve(total);
    for (uint32_t k = 0; k < count; ++k) out += str_payload(stackref_object(first[k]))->text.view();
    drop_popped(first, count);
    // Non-ASCII pieces may hold surrogate halves that join at a seam: the
    // general constructor sorts that out.
    push(f, ascii ? str_from_wtf8_kind(out, StrKind::Ascii) : str_object_from_wtf8(std::move(out)));
    return dz_continue();
}

// ---- containers ---------------------------------------------------------------------

StepOutcome build_set(ExecutingFrame& f, VirtualMachine& vm, uint32_t count) {
    // collect_popped turns the entries into owned references, so the early returns below release
    // the items through the vector. They are added from left to right, and an unhashable item ends
    // the build with its error.
    PyStackRef* first = pop_multiple(f, count);
    std::vector<OwnedRef> items = collect_popped(first, count);
    ObjResult s = set_new_instance(vm, vm.ctx->set_type);
    if (s.is_err()) return dz_raise_result(s);
    OwnedRef set = s.take();
    for (OwnedRef& item : items) {
        VoidResult r = set_method_add(vm, set.get(), item.get());
        if (r.is_err()) return dz_raise_result(r);
    }
    push(f, std::move(set));
    return dz_continue();
}

StepOutcome build_map(ExecutingFrame& f, VirtualMachine& vm, uint32_t count) {
    // The entries lie as key, value, key, value from the deepest up, so pair `k` is at 2k and
    // 2k+1. They are stored in that order, which lets the later of two equal keys decide the
    // value.
    PyStackRef* first = pop_multiple(f, 2 * count);
    // Made at the size of its keys: one block for the index and the entries.
    OwnedRef d = new_dict_object();
    // `count` is an upper bound, since repeated keys share one entry.
    dict_storage_presize(dict_storage_of(d.get()), count);
    for (uint32_t k = 0; k < count; ++k) {
        OwnedRef key = stackref_into_object(first[2 * k]);
        OwnedRef value = stackref_into_object(first[2 * k + 1]);
        // The references now belong to `key` and `value`, so the entries are emptied and cannot be
        // released a second time.
        first[2 * k] = first[2 * k + 1] = kEmptyRef;
        VoidResult r = dict_set_item(vm, d.get(), key.get(), value.get());
        if (r.is_err()) {
            // Pairs up to `k` have already been taken over, so only the rest is dropped. With
            // `count` 3 and a failure at `k` 1, that is the 2 entries starting at first + 4.
            drop_popped(first + 2 * k + 2, 2 * (count - k - 1));
            return dz_raise_result(r);
        }
    }
    push(f, std::move(d));
    return dz_continue();
}

static StepOutcome list_extend_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t n) {
    OwnedRef iterable = pop(f);
    // The depth `n` is counted after the iterable has been popped. The list stays on the stack and
    // is extended where it lies, so nothing is pushed afterwards.
    ObjectHeader* target = peek(f, n);
    PyList* l = target ? list_payload(target) : nullptr;
    if (!l) return dz_raise(new_system_error(vm, "LIST_EXTEND target is not a list"));
    VoidResult r = list_extend_from_iterable(vm, *l, iterable.get());
    if (!r.is_err()) return dz_continue();
    PyErr e = r.take_err();
    // The error is reworded only when it is exactly a TypeError and the operand's type offers
    // neither an iterator slot nor __getitem__. A TypeError raised by the operand's own iteration
    // code thus keeps its message.
    if (e.get()->type_obj() == vm.ctx->exc_TypeError && !slot_get(type_of(iterable.get())->slots.tp_iter)) {
        CallResult<SpecialMethod> gi = lookup_special_method_ex(vm, iterable.get(), vm.ctx->names.__getitem__, false);
        // A lookup that fails counts as having no __getitem__; its own error is dropped in favour
        // of the message below.
        bool has_getitem = !gi.is_err() && gi.value().callable;
        if (!has_getitem)
            return dz_raise(new_type_error_owned(
                vm, fmt::format("Value after * must be an iterable, not {}", cls_name(iterable.get()))));
    }
    return dz_raise(std::move(e));
}

static StepOutcome set_update_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t n) {
    OwnedRef iterable = pop(f);
    // As in list_extend_step, the depth is counted after the pop and the target stays on the
    // stack, changed in place.
    ObjectHeader* target = peek(f, n);
    ObjectHeader* one[1] = {iterable.get()};
    VoidResult r = set_method_update(vm, target, one, 1);
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}

// ---- unpacking ---------------------------------------------------------------------

namespace {
// Every item of an iterable; the unpacking TypeError for a non-iterable.
CallResult<std::vector<OwnedRef>> unpack_items(VirtualMachine& vm, ObjectHeader* o) {
    // An exact tuple cannot change and has no custom iteration, so its items are copied directly,
    // each with a new reference.
    if (is_exact(o, vm.ctx->tuple_type)) {
        std::vector<OwnedRef> v;
        size_t n = tuple_len(o);
        v.reserve(n);
        for (size_t k = 0; k < n; ++k) v.push_back(OwnedRef::borrow(tuple_item(o, k)));
        return v;
    }
    // An object is refused only if it has no iterator slot, no sequence item slot and no
    // __getitem__. Whatever passes is read to its end by the iteration protocol, so a starred
    // unpacking of an endless iterable does not finish.
    if (!slot_get(type_of(o)->slots.tp_iter) && !slot_get(type_of(o)->slots.as_sequence.sq_item)) {
        CallResult<SpecialMethod> gi = lookup_special_method_ex(vm, o, vm.ctx->names.__getitem__, true);
        if (gi.is_err()) return gi.take_err();
        if (!gi.value().callable)
            return new_type_error_owned(vm, fmt::format("cannot unpack non-iterable {} object", cls_name(o)));
    }
    return collect_iterable_hinted(vm, o, false, 0);
}
}  // namespace

static StepOutcome unpack_sequence_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t count) {
    OwnedRef seq = pop(f);
    // Stops as soon as one item too many is seen (the iterable may be endless).
    std::vector<OwnedRef> items;
    // Only the exact types have a fixed length and plain iteration. A subclass may override
    // __iter__, so it takes the one-by-one path below.
    if (is_exact(seq.get(), vm.ctx->tuple_type) || is_exact(seq.get(), vm.ctx->list_type)) {
        CallResult<std::vector<OwnedRef>> all = unpack_items(vm, seq.get());
        if (all.is_err()) return dz_raise_result(all);
        items = all.take();
        // The length is known: both counts are named.
        if (items.size() > count)
            return dz_raise(new_value_error_owned(
                vm, fmt::format("too many values to unpack (expected {}, got {})", count, items.size())));
    } else {
        ObjResult it = get_iter(vm, seq.get());
        if (it.is_err()) {
            PyErr e = it.take_err();
            // Reworded only when the type has no way to iterate at all; a TypeError raised by an
            // existing __iter__ is passed on as it is.
            if (exception_matches(e.get(), vm.ctx->exc_TypeError) && !slot_get(type_of(seq.get())->slots.tp_iter) &&
                !slot_get(type_of(seq.get())->slots.as_sequence.sq_item))
                return dz_raise(new_type_error_owned(
                    vm, fmt::format("cannot unpack non-iterable {} object", cls_name(seq.get()))));
            return dz_raise(std::move(e));
        }
        OwnedRef iter = it.take();
        // Reads at most `count` + 1 items. For `a, b = it` a third item ends the loop and proves
        // the excess, and nothing further is taken from the iterator.
        while (items.size() <= count) {
            ObjResult n = iter_next(vm, iter.get());
            if (n.is_err()) return dz_raise_result(n);
            OwnedRef v = n.take();
            if (!v) break;
            items.push_back(std::move(v));
        }
        if (items.size() > count) {
            // An exact dict knows its length, so the message can name it; for other iterables the
            // total is unknown because reading stopped early.
            if (is_exact(seq.get(), vm.ctx->dict_type))
                return dz_raise(new_value_error_owned(vm, fmt::format("too many values to unpack (expected {}, got {})",
                                                                      count, dict_len(seq.get()))));
            return dz_raise(new_value_error_owned(vm, fmt::format("too many values to unpack (expected {})", count)));
        }
    }
    if (items.size() < count)
        return dz_raise(new_value_error_owned(
            vm, fmt::format("not enough values to unpack (expected {}, got {})", count, items.size())));
    // Exactly `count` items remain here. They are pushed from last to first, which leaves the
    // first on top for the first target's store.
    for (uint32_t k = count; k-- > 0;) push(f, std::move(items[k]));
    return dz_continue();
}

static StepOutcome unpack_ex_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    // The low byte counts the targets before the starred one and the remaining bits those after
    // it. `a, *b, c = range(5)` has 257, which is 1 before and 1 after.
    uint32_t before = oparg & 0xff, after = oparg >> 8;
    OwnedRef seq = pop(f);
    CallResult<std::vector<OwnedRef>> all = unpack_items(vm, seq.get());
    if (all.is_err()) return dz_raise_result(all);
    std::vector<OwnedRef> items = all.take();
    size_t n = items.size();
    // This test also protects the unsigned subtractions below, which would wrap around with fewer
    // items. Exactly `before` + `after` items are enough and give an empty list.
    if (n < size_t(before) + after)
        return dz_raise(new_value_error_owned(
            vm, fmt::format("not enough values to unpack (expected at least {}, got {})", before + after, n)));
    // The pushes run from the last target to the first. For the items 0 to 4 with one target on
    // each side, 4 goes first, then the list [1, 2, 3], then 0, which ends on top.
    for (uint32_t k = 0; k < after; ++k) push(f, std::move(items[n - 1 - k]));
    std::vector<OwnedRef> middle;
    middle.reserve(n - before - after);
    for (size_t k = before; k < n - after; ++k) middle.push_back(std::move(items[k]));
    push(f, new_list_object(std::move(middle)));
    for (uint32_t k = before; k-- > 0;) push(f, std::move(items[k]));
    return dz_continue();
}

// ---- intrinsic functions ------------------------------------------------------------------

namespace {

// Binds the module's public names in the running frame's locals mapping. A module object without
// an instance dict binds nothing and still gives None, because the instruction must push a result.
ObjResult import_star(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* module) {
    OwnedRef dict = object_instance_dict_opt(module);
    if (!dict) return OwnedRef::borrow(vm.ctx->none_value);
    std::string mod_name;
    {
        // The module name serves only the error texts. When it is missing or not a str, they say
        // "__all__" instead of "mod.__all__".
        OwnedRef n = dict_get_str(dict.get(), "__name__");
        if (n && is_str(n.get())) mod_name = std::string(as_wtf8(n.get()));
    }
    ObjectHeader* locals = frame_locals_mapping(f.frame);
    auto where = [&](const char* part) { return mod_name.empty() ? std::string(part) : mod_name + "." + part; };
    auto name_check = [&](ObjectHeader* name, const char* part) -> VoidResult {
        if (is_str(name)) return {};
        return new_type_error_owned(vm, fmt::format("{} in {} must be str, not {}", repr_or_question_mark(vm, name),
                                                    where(part), cls_name(name)));
    };
    OwnedRef all = dict_get_str(dict.get(), "__all__");
    // An explicit __all__ decides alone, so names with a leading underscore are bound too if it
    // lists them. Values come through get_attr, which lets a module-level __getattr__ supply them.
    // A failure midway leaves the names before it bound.
    if (all) {
        CallResult<std::vector<OwnedRef>> names = collect_iterable_hinted(vm, all.get(), false, 0);
        if (names.is_err()) return names.take_err();
        for (OwnedRef& name : names.value()) {
            DZ_CHECK(name_check(name.get(), "__all__"));
            DZ_TRY(OwnedRef v, get_attr(vm, module, name.get()));
            DZ_CHECK(set_item(vm, locals, name.get(), v.get()));
        }
        return OwnedRef::borrow(vm.ctx->none_value);
    }
    DZ_TRY(OwnedRef items_list, call_method0(vm, dict.get(), "items"));
    // The pairs are collected before the first store, because set_item can run code or change the
    // very dict being read. The vector also keeps each key and value alive during its store.
    DZ_TRY(std::vector<OwnedRef> pairs, collect_iterable_hinted(vm, items_list.get(), false, 0));
    for (OwnedRef& pair : pairs) {
        ObjectHeader* key = tuple_item(pair.get(), 0);
        DZ_CHECK(name_check(key, "__dict__"));
        if (as_wtf8(key).starts_with("_")) continue;
        DZ_CHECK(set_item(vm, locals, key, tuple_item(pair.get(), 1)));
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Keeps a StopIteration from leaving a generator body, where the caller would take it for the
// normal end of iteration. Any other exception is handed back unchanged. The exception is returned
// as a value for the stack and is not raised here.
ObjResult stop_iteration_error(ExecutingFrame& f, VirtualMachine& vm, OwnedRef exc) {
    if (!object_is_instance_of_type(exc.get(), vm.ctx->exc_StopIteration)) return exc;
    uint32_t flags = f.code->co_flags;
    // The code flags are tested in turn: 0x200 marks an async generator, 0x80 a coroutine, and
    // everything else is called a generator.
    const char* msg = (flags & 0x200)  ? "async generator raised StopIteration"
                      : (flags & 0x80) ? "coroutine raised StopIteration"
                                       : "generator raised StopIteration";
    PyErr err = new_runtime_error(vm, msg);
    OwnedRef e = std::move(err).take();
    // Both links are set to the original exception, so it stays reachable from the RuntimeError
    // that replaces it. If setting either one fails, that failure is the result instead.
    DZ_CHECK(set_attr(vm, e.get(), intern_str("__context__"), exc.get()));
    DZ_CHECK(set_attr(vm, e.get(), intern_str("__cause__"), exc.get()));
    return e;
}

// The hook is looked up on every call, so one that the program installs takes effect at once. A
// failed lookup is not passed on; it ends in the same RuntimeError as a missing sys module.
ObjResult print_expression(VirtualMachine& vm, ObjectHeader* value) {
    OwnedRef hook;
    if (vm.sys_module) {
        ObjResult h = get_attr_str(vm, vm.sys_module, "displayhook");
        if (!h.is_err()) hook = h.take();
    }
    if (!hook) return new_runtime_error(vm, "lost sys.displayhook");
    return call_one_arg(vm, hook.get(), value);
}

ObjResult list_to_tuple(VirtualMachine& vm, ObjectHeader* o) {
    PyList* l = list_payload(o);
    if (!l) return new_type_error(vm, "LIST_TO_TUPLE expects a list");
    // The tuple is built from a snapshot, so later changes to the list do not reach it.
    return new_tuple_from_vec(list_snapshot(*l));
}

}  // namespace

static StepOutcome call_intrinsic_1_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t which) {
    // The operand is popped and one result pushed in its place, even for the cases that act only
    // by side effect and give None, so the stack depth stays the same.
    OwnedRef arg = pop(f);
    ObjResult r = [&]() -> ObjResult {
        switch (which) {
            case 1: return print_expression(vm, arg.get());
            case 2: return import_star(f, vm, arg.get());
            // Ownership is handed over here because the exception itself may be the result; `arg`
            // is empty afterwards.
            case 3: return stop_iteration_error(f, vm, std::move(arg));
            case 5: return unary_positive(vm, arg.get());
            case 6: return list_to_tuple(vm, arg.get());
            case 7: return new_typevar(vm, arg.get(), nullptr, nullptr);
            case 8: return new_paramspec(vm, arg.get());
            case 9: return new_typevartuple(vm, arg.get());
            case 10: return subscript_generic(vm, arg.get());
            case 11: return typealias_from_tuple(vm, arg.get());
            case 4: return new_async_gen_wrapped_value(vm, arg.get());
            default: frame_fatal(f, "CALL_INTRINSIC_1 argument out of range");
        }
    }();
    return push_result(f, r);
}

StepOutcome call_intrinsic_2(ExecutingFrame& f, VirtualMachine& vm, uint32_t which) {
    // Rejecting everything outside 1 to 5 up front lets the last arm of the selection below stand
    // for 5 alone.
    if (which == 0 || which > 5) frame_fatal(f, "CALL_INTRINSIC_2 argument out of range");
    OwnedRef second = pop(f);
    OwnedRef first = pop(f);
    if (which == 1) {
        ObjResult r = prep_reraise_star(vm, first.get(), second.get());
        return push_result(f, r);
    }
    // 2 and 3 differ only in which parameter of new_typevar the second operand fills.
    ObjResult r = which == 2   ? new_typevar(vm, first.get(), second.get(), nullptr)
                  : which == 3 ? new_typevar(vm, first.get(), nullptr, second.get())
                  : which == 4 ? set_function_type_params(vm, first.get(), second.get())
                               : set_typeparam_default(vm, first.get(), second.get());
    return push_result(f, r);
}

}  // namespace dz

namespace dz {

// ---- t-strings ------------------------------------------------------------------------

StepOutcome build_interpolation(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    // Bit 0 tells whether a format spec was pushed; without one an empty str stands in, and
    // popping would take the expression text instead. The conversion sits from bit 2 up: 11 has a
    // spec and conversion 2, which is "r". Bit 1 is not read here.
    OwnedRef spec = (oparg & 1) ? pop(f) : OwnedRef::borrow(vm.ctx->empty_str);
    OwnedRef expr = pop(f);
    OwnedRef value = pop(f);
    if (!is_str(spec.get())) return dz_raise(new_type_error(vm, "BUILD_INTERPOLATION expected str for format_spec"));
    if (!is_str(expr.get())) return dz_raise(new_type_error(vm, "BUILD_INTERPOLATION expected str for expression"));
    uint32_t conv = oparg >> 2;
    OwnedRef conversion = conv == 1   ? new_str("s")
                          : conv == 2 ? new_str("r")
                          : conv == 3 ? new_str("a")
                                      : OwnedRef::borrow(vm.ctx->none_value);
    // These are bare pointers; the owned references above keep the four objects alive until the
    // call has returned.
    ObjectHeader* args[4] = {value.get(), expr.get(), conversion.get(), spec.get()};
    ObjResult r = call_object(vm, vm.ctx->string_templatelib_Interpolation_type, args, 4);
    return push_result(f, r);
}

StepOutcome build_template(ExecutingFrame& f, VirtualMachine& vm) {
    OwnedRef interpolations = pop(f);
    OwnedRef strings = pop(f);
    if (!is_tuple(strings.get())) return dz_raise(new_type_error(vm, "BUILD_TEMPLATE expected tuple for strings"));
    if (!is_tuple(interpolations.get()))
        return dz_raise(new_type_error(vm, "BUILD_TEMPLATE expected tuple for interpolations"));
    // The constructor takes the strings and interpolations interleaved.
    size_t ns = tuple_len(strings.get()), ni = tuple_len(interpolations.get());
    // Holds borrowed pointers, kept valid by the two tuples, which live until the function
    // returns.
    std::vector<ObjectHeader*> args;
    args.reserve(ns + ni);
    // Runs to the longer of the two lengths. For t"a{x}b" the strings ("a", "b") and one
    // interpolation give "a", the interpolation, "b".
    for (size_t k = 0; k < ns || k < ni; ++k) {
        if (k < ns) args.push_back(tuple_item(strings.get(), k));
        if (k < ni) args.push_back(tuple_item(interpolations.get(), k));
    }
    ObjResult r = call_object(vm, vm.ctx->string_templatelib_Template_type, args.data(), args.size());
    return push_result(f, r);
}

// The steps above that collect or build containers of a size the program
// chooses, guarded: an allocation without an error path that finds no
// memory is the instruction's MemoryError.
StepOutcome list_extend(ExecutingFrame& f, VirtualMachine& vm, uint32_t n) {
    // The step holds its popped iterable in an owned reference, so unwinding from a failed
    // allocation releases it, while the target list stays on the stack.
    return memory_guarded_step(vm, [&] { return list_extend_step(f, vm, n); });
}

StepOutcome set_update(ExecutingFrame& f, VirtualMachine& vm, uint32_t n) {
    return memory_guarded_step(vm, [&] { return set_update_step(f, vm, n); });
}

StepOutcome unpack_sequence(ExecutingFrame& f, VirtualMachine& vm, uint32_t count) {
    // The step pushes only after every item has been collected, so running out of memory while
    // collecting leaves no targets half filled.
    return memory_guarded_step(vm, [&] { return unpack_sequence_step(f, vm, count); });
}

StepOutcome unpack_ex(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    return memory_guarded_step(vm, [&] { return unpack_ex_step(f, vm, oparg); });
}

StepOutcome call_intrinsic_1(ExecutingFrame& f, VirtualMachine& vm, uint32_t which) {
    // Among the intrinsics, the star import and the list-to-tuple conversion copy collections
    // whose size the program decides.
    return memory_guarded_step(vm, [&] { return call_intrinsic_1_step(f, vm, which); });
}

}  // namespace dz
