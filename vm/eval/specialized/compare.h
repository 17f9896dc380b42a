// Specialised forms of COMPARE_OP, CONTAINS_OP and TO_BOOL, which deliver
// their bool through the fused branch (push_bool_or_branch), and of
// LOAD_GLOBAL, which reads the globals or builtins entry at a cached index
// while the dict's keys version is the cached one. Included only through
// vm/eval/specialized/adaptive.h.
#pragma once
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

// ---- COMPARE_OP ---------------------------------------------------------------------------

[[gnu::always_inline]] inline StepOutcome compare_result(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr,
                                                         bool b) {
    pop_drop_two(f);
    return push_bool_or_branch(f, vm, instr, 1, b);
}

DZ_FORM(COMPARE_OP_INT) {
    ObjectHeader *l, *r;
    uint32_t op = oparg >> 5;
    if (op < 6 && both_of(f, vm.ctx->int_type, l, r)) {
        const BigInt& a = int_value(l);
        const BigInt& b = int_value(r);
        if (a.is_small() && b.is_small()) {
            int64_t x = a.small_value(), y = b.small_value();
            return compare_result(f, vm, instr, ordering_matches(op, x < y ? -1 : x > y ? 1 : 0));
        }
    }
    return op_COMPARE_OP_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(COMPARE_OP_FLOAT) {
    ObjectHeader *l, *r;
    uint32_t op = oparg >> 5;
    if (op < 6 && both_of(f, vm.ctx->float_type, l, r)) {
        double x = float_value(l), y = float_value(r);
        // A NaN on either side is unordered: only != holds.
        bool b = (x != x || y != y) ? op == 3 : ordering_matches(op, x < y ? -1 : x > y ? 1 : 0);
        return compare_result(f, vm, instr, b);
    }
    return op_COMPARE_OP_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(COMPARE_OP_STR) {
    ObjectHeader *l, *r;
    uint32_t op = oparg >> 5;
    if ((op == 2 || op == 3) && both_of(f, vm.ctx->str_type, l, r)) {
        bool eq = l == r || payload_unchecked<PyStr>(l)->text.view() == payload_unchecked<PyStr>(r)->text.view();
        return compare_result(f, vm, instr, eq == (op == 2));
    }
    return op_COMPARE_OP_GENERIC_outlined(f, vm, oparg, instr);
}

// ---- CONTAINS_OP --------------------------------------------------------------------------

DZ_FORM(CONTAINS_OP_DICT) {
    ObjectHeader* d = peek(f, 1);
    ObjectHeader* item = peek(f, 2);
    if (d && item && oparg <= 1 && d->type_obj() == vm.ctx->dict_type) {
        CallResult<bool> b = dict_contains_key(vm, d, item);
        if (b.is_err()) return dz_raise_result(b);
        return compare_result(f, vm, instr, b.value() != (oparg == 1));
    }
    return op_CONTAINS_OP_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(CONTAINS_OP_SET) {
    ObjectHeader* s = peek(f, 1);
    ObjectHeader* item = peek(f, 2);
    if (s && item && oparg <= 1 && (s->type_obj() == vm.ctx->set_type || s->type_obj() == vm.ctx->frozenset_type)) {
        CallResult<bool> b = sequence_contains(vm, s, item);
        if (b.is_err()) return dz_raise_result(b);
        return compare_result(f, vm, instr, b.value() != (oparg == 1));
    }
    return op_CONTAINS_OP_GENERIC_outlined(f, vm, oparg, instr);
}

// ---- TO_BOOL ------------------------------------------------------------------------------

[[gnu::always_inline]] inline StepOutcome truth_result(ExecutingFrame& f, VirtualMachine& vm, uint32_t instr, bool b) {
    pop_drop(f);
    return push_bool_or_branch(f, vm, instr, 3, b);
}

DZ_FORM(TO_BOOL_BOOL) {
    ObjectHeader* v = peek(f, 1);
    if (v == vm.ctx->true_value || v == vm.ctx->false_value) return truth_result(f, vm, instr, v == vm.ctx->true_value);
    return op_TO_BOOL_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM(TO_BOOL_INT) {
    ObjectHeader* v = peek(f, 1);
    if (v && v->type_obj() == vm.ctx->int_type) return truth_result(f, vm, instr, !int_is_zero(int_value(v)));
    return op_TO_BOOL_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM(TO_BOOL_LIST) {
    ObjectHeader* v = peek(f, 1);
    if (v && v->type_obj() == vm.ctx->list_type) {
        PyList* pl = payload_unchecked<PyList>(v);
        pl->lock.lock_shared();
        bool b = !pl->items.empty();
        pl->lock.unlock_shared();
        return truth_result(f, vm, instr, b);
    }
    return op_TO_BOOL_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM(TO_BOOL_STR) {
    ObjectHeader* v = peek(f, 1);
    if (v && v->type_obj() == vm.ctx->str_type) return truth_result(f, vm, instr, payload_unchecked<PyStr>(v)->text.len != 0);
    return op_TO_BOOL_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM(TO_BOOL_NONE) {
    if (peek(f, 1) == vm.ctx->none_value) return truth_result(f, vm, instr, false);
    return op_TO_BOOL_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM_COLD(TO_BOOL_ALWAYS_TRUE) {
    ObjectHeader* v = peek(f, 1);
    uint32_t version = cache_u32(f.code, instr + 2);
    if (v && version != 0 && class_version_now(v->type_obj()) == version) return truth_result(f, vm, instr, true);
    return op_TO_BOOL_GENERIC_outlined(f, vm, oparg, instr);
}

// ---- LOAD_GLOBAL --------------------------------------------------------------------------

// The value of entry `index` of an exact dict while its keys version is
// `version`, as a value-stack entry (empty when the version moved): borrowed
// for a value flagged kGcStackBorrowed (the entry keeps it; its release
// rescues borrowed entries, see rescue_stack_borrowed), else with a new
// reference. The dicts read here (module globals and builtins namespaces)
// are read far more often than written, by every thread running their
// module's code: the read is a marked one (the read side of the dict's lock
// that writes only this thread's mark, see RwLock::lock_shared_marked), and
// the first read through here flags the dict for it. The marked section is a
// leaf: the entry read and the count increment only.
[[gnu::always_inline]] inline PyStackRef dict_entry_if_version(ObjectHeader* d, uint16_t version, uint16_t index) {
    DictStorage& s = dict_storage_of(d);
    PyStackRef v = kEmptyRef;
    ReadMark* mark = s.lock.lock_shared_marked();
    if (s.keys_version.load(std::memory_order_relaxed) == version && index < s.entries.size()) {
        if (ObjectHeader* o = s.entries[index].value) v = stackref_from_namespace(o);
    }
    s.lock.unlock_shared_marked(mark);
    if (!mark) s.lock.enable_marked_reads();
    return v;
}

// A function (Python or builtin) or a module read here is pushed borrowed
// from its next read on: its count is left alone by every call through a
// global name and every module attribute read (rescue_stack_borrowed covers
// its release). Other values keep their counts: classes, whose attribute
// lookups can run Python code while the value is off the stack, and numbers
// and the like, often replaced.
[[gnu::always_inline]] inline StepOutcome push_global(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg,
                                                      PyStackRef v) {
    if (!stackref_is_borrowed(v)) {
        ObjectHeader* o = stackref_object(v);
        ObjectHeader* cls = o->type_obj();
        if (cls == vm.ctx->function_type || cls == vm.ctx->builtin_function_or_method_type ||
            cls == vm.ctx->module_type)
            o->gc_flags.fetch_or(kGcStackBorrowed, std::memory_order_relaxed);
    }
    push_ref(f, v);
    if (oparg & 1) push_null(f);
    return dz_continue();
}

DZ_FORM(LOAD_GLOBAL_MODULE) {
    // The index counts only when the version reads the same before and after
    // it (the cache may be rewritten under this form: write_global_cache)
    // and no builtins version sits between: a rewrite for
    // LOAD_GLOBAL_BUILTIN puts a builtins index under a globals version.
    // Unit 2 is read before the version's second read: a rewrite stores
    // unit 2 after clearing the version and before storing the new one.
    // The units are read through one pointer: each acquire read would
    // otherwise load the code's unit array again.
    const std::atomic<uint16_t>* c = &f.code->units.units[instr + 1];
    uint16_t g = c[1].load(std::memory_order_acquire);
    ObjectHeader* globals = f.globals;
    if (g != 0 && globals && globals->type_obj() == vm.ctx->dict_type) {
        uint16_t index = c[3].load(std::memory_order_acquire);
        if (c[2].load(std::memory_order_acquire) == 0 && c[1].load(std::memory_order_acquire) == g)
            if (PyStackRef v = dict_entry_if_version(globals, g, index)) return push_global(f, vm, oparg, v);
    }
    return op_LOAD_GLOBAL_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(LOAD_GLOBAL_BUILTIN) {
    const std::atomic<uint16_t>* c = &f.code->units.units[instr + 1];
    uint16_t g = c[1].load(std::memory_order_acquire);
    uint16_t b = c[2].load(std::memory_order_acquire);
    ObjectHeader* globals = f.globals;
    ObjectHeader* builtins = f.builtins_dict;
    // The globals' key set is still the one the name was absent from (keys
    // versions are never given twice, so equal means unchanged).
    if (g != 0 && b != 0 && globals && builtins && globals->type_obj() == vm.ctx->dict_type &&
        builtins->type_obj() == vm.ctx->dict_type &&
        dict_storage_of(globals).keys_version.load(std::memory_order_acquire) == g) {
        uint16_t index = c[3].load(std::memory_order_acquire);
        if (c[2].load(std::memory_order_acquire) == b && c[1].load(std::memory_order_acquire) == g)
            if (PyStackRef v = dict_entry_if_version(builtins, b, index)) return push_global(f, vm, oparg, v);
    }
    return op_LOAD_GLOBAL_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz
