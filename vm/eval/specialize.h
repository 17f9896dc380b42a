// Adaptive specialisation: the per-instruction counters, the attempt that
// rewrites a base instruction into a specialised form, and the inline-cache
// access the specialised handlers use.
//
// Layout, with K the index of an instruction's first cache unit (its opcode
// unit is at K - 1): the counter of the instruction is counters[K]; cache
// unit n is units[K + n]; side word n is side_words[K + n]. A 32-bit value
// "at n" is units n (low half) and n + 1 (high half).
//
// Thread rules (other threads run the same units at the same time):
// - counters are relaxed 16-bit atomics; a lost decrement only shifts an
//   attempt;
// - every unit, opcode or cache, is stored whole as one 16-bit atomic; the
//   opcode unit is replaced by compare-and-swap against the base form the
//   attempt saw, after the cache data, the cooldown counter and a full fence,
//   so a thread that fetches the new opcode (acquire) sees its cache;
// - a cached object sits in a side word without a reference of its own. It
//   is an object found along a class's MRO under the class version cached
//   beside it, marked for the deferred-free list before it is published, and
//   claimed by compare-and-swap. While the class still has that version the
//   object is still held by the class; a reader checks the version, takes a
//   reference only if the object is alive (try_incref) and checks the
//   version and the side word again, so it never uses a torn or freed
//   pointer (the memory of a deferred-free object outlives every reader that
//   is inside an instruction).
#pragma once
#include <atomic>
#include <cstdint>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/call/function.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_storage.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"

namespace dz {

// The outcome of an attempt that found no form.
inline constexpr uint8_t kSpecializeFailed = 233;
// The counter after a successful attempt: value 52, exponent 0.
inline constexpr uint16_t kCounterCooldown = 0x0340;

// Runs of settled instructions (largest backoff) seen by this thread; see
// adaptive_counter_due.
inline constinit thread_local uint32_t t_settled_runs = 0;
inline constexpr uint32_t kSettledStride = 64;

// One execution of a base instruction with caches: true when its attempt is
// due (raw counter 14 or less); otherwise counts the value down by one. An
// instruction whose caches would run past the end of the code never
// specialises.
[[gnu::always_inline]] inline bool adaptive_counter_due(const CodeObject* code, uint32_t instr, uint32_t caches) {
    uint32_t k = instr + 1;
    if (__builtin_expect(k + caches > code->units.size, 0)) return false;
    std::atomic<uint16_t>& c = code->units.counters[k];
    uint16_t v = c.load(std::memory_order_relaxed);
    if (__builtin_expect(v >= 15, 1)) {
        // At the largest backoff a counter counts one run in kSettledStride
        // of this thread's: an instruction that keeps failing to specialise
        // (say `%` on ints) then writes its shared unit rarely, instead of
        // on every run from every thread.
        if ((v & 15) >= 12 && (++t_settled_runs & (kSettledStride - 1)) != 0) return false;
        c.store(uint16_t(v - 16), std::memory_order_relaxed);
        return false;
    }
    return true;
}

// The counter after a failed attempt with old raw value `raw`: value
// 2^(e+1) - 1 with exponent e + 1 below exponent 12, then 4095 with 12.
inline constexpr uint16_t adaptive_backoff(uint16_t raw) {
    uint16_t e = raw & 15;
    if (e >= 12) return 0xFFFC;
    return uint16_t((((1u << (e + 1)) - 1) << 4) | (e + 1));
}

// One rewrite attempt at `instr`: `specialize_begin` re-reads the opcode unit
// and is false when it holds neither `base` nor a form of `base` that may be
// rewritten in place (form_respecializes): another thread rewrote it into a
// form that stays, or instrumented it; nothing is written then.
// `specialize_commit` ends an attempt whose cache data is written: a failure
// backs the counter off; a form gets the cooldown counter, a full fence and
// then the new opcode, stored by compare-and-swap over the unit the attempt
// saw.
bool specialize_begin(const CodeObject* code, uint32_t instr, Opcode base, uint16_t& unit);
void specialize_commit(CodeObject* code, uint32_t instr, uint16_t unit, uint8_t outcome);

// Forms whose guards keep failing count their misses on the counter at K
// (the cooldown after the rewrite) and, when an attempt is due, specialise
// afresh from the operands of that execution: the same form with new cache
// data (a global read after the globals' keys moved), another form of the
// base, or a failure that backs the counter off and keeps the form. Only
// forms that may have their cache rewritten while other threads run them
// take part: the two global reads (their cache is rewritten in an order
// their readers check, write_global_cache) and the forms that read no cache
// at all, or only a static entry they check for themselves
// (BINARY_OP_EXTEND's descriptor). Forms that trust a cached class or
// function version with data beside it (attribute forms, Python calls,
// CALL_LEN and the other side-word compares, TO_BOOL_ALWAYS_TRUE,
// BINARY_OP_SUBSCR_GETITEM) keep their form: a reader there could pair an
// old version with new data.
namespace specialize_detail {
struct RespecializeTable {
    bool on[256] = {};
    constexpr RespecializeTable() {
        for (Opcode op : {Opcode::LOAD_GLOBAL_MODULE, Opcode::LOAD_GLOBAL_BUILTIN, Opcode::BINARY_OP_ADD_FLOAT,
                          Opcode::BINARY_OP_ADD_INT, Opcode::BINARY_OP_ADD_UNICODE, Opcode::BINARY_OP_EXTEND,
                          Opcode::BINARY_OP_MULTIPLY_FLOAT, Opcode::BINARY_OP_MULTIPLY_INT,
                          Opcode::BINARY_OP_SUBSCR_DICT, Opcode::BINARY_OP_SUBSCR_LIST_INT,
                          Opcode::BINARY_OP_SUBSCR_LIST_SLICE, Opcode::BINARY_OP_SUBSCR_STR_INT,
                          Opcode::BINARY_OP_SUBSCR_TUPLE_INT, Opcode::BINARY_OP_SUBTRACT_FLOAT,
                          Opcode::BINARY_OP_SUBTRACT_INT, Opcode::BINARY_OP_INPLACE_ADD_UNICODE,
                          Opcode::STORE_SUBSCR_DICT, Opcode::STORE_SUBSCR_LIST_INT, Opcode::COMPARE_OP_FLOAT,
                          Opcode::COMPARE_OP_INT, Opcode::COMPARE_OP_STR, Opcode::CONTAINS_OP_DICT,
                          Opcode::CONTAINS_OP_SET, Opcode::TO_BOOL_BOOL, Opcode::TO_BOOL_INT, Opcode::TO_BOOL_LIST,
                          Opcode::TO_BOOL_NONE, Opcode::TO_BOOL_STR, Opcode::FOR_ITER_GEN, Opcode::FOR_ITER_LIST,
                          Opcode::FOR_ITER_RANGE, Opcode::FOR_ITER_TUPLE, Opcode::UNPACK_SEQUENCE_TWO_TUPLE,
                          Opcode::UNPACK_SEQUENCE_TUPLE, Opcode::UNPACK_SEQUENCE_LIST,
                          Opcode::LOAD_SUPER_ATTR_ATTR, Opcode::LOAD_SUPER_ATTR_METHOD, Opcode::CALL_BUILTIN_CLASS,
                          Opcode::CALL_BUILTIN_FAST, Opcode::CALL_BUILTIN_FAST_WITH_KEYWORDS,
                          Opcode::CALL_BUILTIN_O, Opcode::CALL_METHOD_DESCRIPTOR_FAST,
                          Opcode::CALL_METHOD_DESCRIPTOR_FAST_WITH_KEYWORDS, Opcode::CALL_METHOD_DESCRIPTOR_NOARGS,
                          Opcode::CALL_METHOD_DESCRIPTOR_O, Opcode::CALL_NON_PY_GENERAL, Opcode::CALL_STR_1,
                          Opcode::CALL_TUPLE_1, Opcode::CALL_TYPE_1, Opcode::CALL_KW_NON_PY})
            on[uint8_t(op)] = true;
    }
};
inline constexpr RespecializeTable kRespecialize{};
}  // namespace specialize_detail
[[gnu::always_inline]] inline bool form_respecializes(uint8_t op) { return specialize_detail::kRespecialize.on[op]; }

// The specialising routines: each inspects the operands of the base
// instruction at `instr` (never pops, pushes or raises) and either rewrites
// it or backs off. Out of line: they run at most once per countdown.
void specialize_binary_op(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_store_subscr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_compare_op(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_contains_op(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_to_bool(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_load_global(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_load_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_store_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_load_super_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_call(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_call_kw(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_for_iter(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_send(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);
void specialize_unpack_sequence(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr);

// ---- cache access for the specialised handlers --------------------------------------

[[gnu::always_inline]] inline uint16_t cache_u16(const CodeObject* code, uint32_t index) {
    return code->units.units[index].load(std::memory_order_relaxed);
}
// An acquire read, for caches rewritten while other threads run their form.
[[gnu::always_inline]] inline uint16_t cache_u16_acquire(const CodeObject* code, uint32_t index) {
    return code->units.units[index].load(std::memory_order_acquire);
}
[[gnu::always_inline]] inline uint32_t cache_u32(const CodeObject* code, uint32_t index) {
    return uint32_t(cache_u16(code, index)) | (uint32_t(cache_u16(code, index + 1)) << 16);
}
[[gnu::always_inline]] inline void cache_write_u16(CodeObject* code, uint32_t index, uint16_t v) {
    code->units.units[index].store(v, std::memory_order_release);
}
[[gnu::always_inline]] inline void cache_write_u32(CodeObject* code, uint32_t index, uint32_t v) {
    cache_write_u16(code, index, uint16_t(v));
    cache_write_u16(code, index + 1, uint16_t(v >> 16));
}

// The version of a class as the caches compare it (0: none).
[[gnu::always_inline]] inline uint32_t class_version_now(ObjectHeader* cls) {
    return type_payload(cls)->version_tag.load(std::memory_order_acquire);
}

// The object cached at side word K + 5 of an instruction whose u32 at K + 1
// holds `version`, the version class `cls` had when the object was found
// along its MRO (new reference), or null when the class has another version
// now, nothing is cached or the object is dying.
[[gnu::always_inline]] inline OwnedRef cache_load_class_object(CodeObject* code, uint32_t k, ObjectHeader* cls,
                                                              uint32_t version) {
    if (version == 0 || class_version_now(cls) != version) return OwnedRef();
    uintptr_t w = code->units.side_words[k + 5].load(std::memory_order_acquire);
    ObjectHeader* o = reinterpret_cast<ObjectHeader*>(w);
    if (!o) return OwnedRef();
    if (is_immortal(o)) return OwnedRef::adopt(o);
    if (!try_incref(o)) return OwnedRef();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (class_version_now(cls) != version || cache_u32(code, k + 1) != version ||
        code->units.side_words[k + 5].load(std::memory_order_relaxed) != w) {
        decref(o);
        return OwnedRef();
    }
    return OwnedRef::adopt(o);
}
// A Python function of a heap class's specialisation cache (the `init` or
// `getitem` slot with its recorded version), as a new reference, when the
// class still has version `tag` and the function still has the version it
// was recorded with; null otherwise. The slot holds a deferred-free object,
// so reading it and taking a reference only if it is alive is safe.
[[gnu::always_inline]] inline OwnedRef spec_cached_function(ObjectHeader* cls, uint32_t tag, bool init) {
    HeapTypeExtra* h = type_payload(cls)->heap;
    if (!h || tag == 0 || class_version_now(cls) != tag) return OwnedRef();
    std::atomic<ObjectHeader*>& slot = init ? h->spec.init : h->spec.getitem;
    ObjectHeader* fn = slot.load(std::memory_order_acquire);
    if (!fn || !try_incref(fn)) return OwnedRef();
    OwnedRef held = OwnedRef::adopt(fn);
    std::atomic_thread_fence(std::memory_order_acquire);
    uint32_t recorded = (init ? h->spec.init_version : h->spec.getitem_version).load(std::memory_order_acquire);
    if (slot.load(std::memory_order_relaxed) != fn || class_version_now(cls) != tag || recorded == 0 ||
        !has_payload<PyFunction>(fn) || function_version(payload_unchecked<PyFunction>(fn)) != recorded)
        return OwnedRef();
    return held;
}

// The dict keys version used by the caches, numbering the dict when it has
// no number yet; 0 when none can be given.
uint32_t dict_keys_version_for_cache(DictStorage& s);

}  // namespace dz

namespace dz {

// ---- instance dicts and modules for the attribute forms (vm/eval/specialize.cpp) ----

// The value at entry `hint` of the owner's exact instance dict when that
// entry holds `name` itself (new reference), else null. The dict is read
// under the owner's dict lock, which keeps it alive without a count, and
// under its own shared lock.
[[gnu::always_inline]] inline ObjectHeader* instance_dict_at_hint(VirtualMachine& vm, ObjectHeader* owner,
                                                                 ObjectHeader* name, uint16_t hint) {
    InstanceExtra* extra = instance_extra(owner);
    if (!extra || !extra->has_dict) return nullptr;
    ObjectHeader* v = nullptr;
    extra->dict_lock.lock_shared();
    ObjectHeader* d = extra->dict_ref;
    if (d && d->type_obj() == vm.ctx->dict_type) {
        DictStorage& s = dict_storage_of(d);
        s.lock.lock_shared();
        if (hint < s.entries.size() && s.entries[hint].key == name) {
            v = s.entries[hint].value;
            if (v) incref(v);
        }
        s.lock.unlock_shared();
    }
    extra->dict_lock.unlock_shared();
    return v;
}

// The value of `name` in the owner's instance dict (new reference), null when
// absent or when the owner has no dict. Side word K + 3 remembers the keys
// version of the last dict seen without the name, so that the next look at
// an unchanged dict needs no lookup.
ObjResult instance_dict_get_shadow(VirtualMachine& vm, CodeObject* code, uint32_t k, ObjectHeader* owner,
                                   ObjectHeader* name);
// The value of `name` in the owner's exact instance dict, tried first at the
// entry index in cache unit K + 3, which follows the entry where it was
// found; null when absent or the owner has no exact dict.
ObjResult load_attr_with_hint(VirtualMachine& vm, CodeObject* code, uint32_t k, ObjectHeader* owner,
                              ObjectHeader* name);
// owner.name = value into the owner's exact instance dict (made when the
// class gives one and there is none yet), first at the hinted entry: true
// when stored, false when the generic store must run.
CallResult<bool> store_attr_with_hint(VirtualMachine& vm, CodeObject* code, uint32_t k, ObjectHeader* owner,
                                      ObjectHeader* name, ObjectHeader* value);

}  // namespace dz

namespace dz {
// Appends the text of the str `right` to the str `s` in place when only the
// caller holds `s` (its whole count word is 1: not immortal, not interned,
// one reference) and neither text holds a lone surrogate; its cached hash
// and character caches are reset. False, with `s` unchanged, otherwise.
bool str_append_in_place(ObjectHeader* s, ObjectHeader* right);
}  // namespace dz

namespace dz {
// An AttributeError (exactly that class) raised by a descriptor's __get__
// gets the `name` and `obj` of the failed load when its name is still None,
// as the generic attribute load gives them.
PyErr attribute_error_context(VirtualMachine& vm, PyErr e, ObjectHeader* obj, ObjectHeader* name);
}  // namespace dz

namespace dz {
// super(cls, obj).name without the super object: the attribute found along
// the MRO of obj's class after `cls`, bound as super binds it. `handled` is
// false (and nothing is looked up or raised) when the generic path must
// answer: `cls` not in that MRO, the name absent, or the name __class__.
// With `method` set a method descriptor comes back unbound (`unbound` set).
ObjResult super_attr_lookup(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* obj, ObjectHeader* name,
                            bool method, bool& handled, bool& unbound);
}  // namespace dz
