// The specialising routines of the base instructions: each looks at the
// operands of one execution and rewrites the instruction into the form that
// serves their shape, or backs off (vm/eval/specialize.h has the rules).
#include "vm/eval/specialize.h"

#include <atomic>

#include "runtime/bootstrap/context.h"
#include "runtime/call/function.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/protocol/protocol.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/dict_access.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_probe.h"
#include "types/containers/list.h"
#include "types/containers/slice.h"
#include "types/numbers/fast_paths.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

#include <cstdlib>
#include <cstring>

namespace dz {

bool specialize_begin(const CodeObject* code, uint32_t instr, Opcode base, uint16_t& unit) {
    unit = code->units.units[instr].load(std::memory_order_acquire);
    uint8_t op = unit_opcode(unit);
    return op == uint8_t(base) || (form_respecializes(op) && deopt_opcode(Opcode(op)) == base);
}

void specialize_commit(CodeObject* code, uint32_t instr, uint16_t unit, uint8_t outcome) {
    std::atomic<uint16_t>& c = code->units.counters[instr + 1];
    if (outcome == kSpecializeFailed) {
        c.store(adaptive_backoff(c.load(std::memory_order_relaxed)), std::memory_order_relaxed);
        return;
    }
    c.store(kCounterCooldown, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    uint16_t expected = unit;
    code->units.units[instr].compare_exchange_strong(expected, make_unit(outcome, unit_arg(unit)),
                                                     std::memory_order_acq_rel, std::memory_order_relaxed);
}

namespace {

// The counter goes back to the cooldown without a rewrite (a shape that
// may change soon, such as an instance that has no dict yet).
void cooldown(CodeObject* code, uint32_t instr) {
    code->units.counters[instr + 1].store(kCounterCooldown, std::memory_order_relaxed);
}

// Publishes `obj` (found along a class's MRO under `version`) in side word
// K + 5 and the version at K + 1: version cleared, object claimed by
// compare-and-swap against what was read, version written. False when
// another thread changed the side word meanwhile.
bool cache_store_object(CodeObject* code, uint32_t k, uint32_t version, ObjectHeader* obj) {
    if (!is_immortal(obj)) mark_deferred_free(obj);
    cache_write_u32(code, k + 1, 0);
    std::atomic<uintptr_t>& w = code->units.side_words[k + 5];
    uintptr_t seen = w.load(std::memory_order_acquire);
    if (!w.compare_exchange_strong(seen, reinterpret_cast<uintptr_t>(obj), std::memory_order_acq_rel,
                                   std::memory_order_relaxed))
        return false;
    cache_write_u32(code, k + 1, version);
    return true;
}

inline bool is_interned_name(ObjectHeader* s) {
    return s->refcount.load(std::memory_order_relaxed) & refbits::kInterned;
}

// A heap class whose __getitem__ is a Python function: the function goes
// into the class's specialisation cache under its current version, and
// that version into the u32 at K + 1.
bool getitem_in_python(VirtualMachine& vm, ObjectHeader* cls, CodeObject* code, uint32_t k) {
    static ObjectHeader* const name = intern_str("__getitem__");
    if (!type_payload(cls)->has_flag(tpflags::HEAPTYPE)) return false;
    CachedLookup found = type_lookup_cached(cls, name);
    if (found.tag == 0 || !found.value || found.value->cls != vm.ctx->function_type) return false;
    if (!cache_getitem_for_specialisation(cls, std::move(found.value), found.tag)) return false;
    cache_write_u32(code, k + 1, found.tag);
    return true;
}

// An exact int in 0 .. 2^30 - 1.
bool small_index_value(VirtualMachine& vm, ObjectHeader* o, uint32_t& out) {
    if (o->type_obj() != vm.ctx->int_type) return false;
    const BigInt& v = int_value(o);
    if (!v.is_small()) return false;
    int64_t x = v.small_value();
    if (x < 0 || x >= (int64_t(1) << 30)) return false;
    out = uint32_t(x);
    return true;
}

// The entry index of the str `name` in an exact dict, for a cache: -1 when
// absent, when a comparison would fail, or when the index does not fit 16
// bits.
int32_t dict_entry_index(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* name) {
    DictStorage& s = dict_storage_of(d);
    DictProbe p;
    CallResult<bool> r = dict_find_str_slot(vm, s, as_wtf8(name), str_hash(name), p);
    if (r.is_err() || !r.value() || p.entry >= 0x10000) return -1;
    return int32_t(p.entry);
}

// A member descriptor of a __slots__ cell that belongs to a class along the
// MRO of `cls`: its slot index, else -1.
int32_t slot_member_index(ObjectHeader* descr, ObjectHeader* cls) {
    PyMemberDescriptor* md = payload_of<PyMemberDescriptor>(descr);
    if (!md || md->slot_index < 0 || !md->typ || !type_is_subtype(cls, md->typ.get())) return -1;
    return md->slot_index;
}

}  // namespace


// ---- BINARY_OP ---------------------------------------------------------------------------

// Text addition whose result a STORE_FAST right after the caches puts back
// into the local that holds the left operand grows that text in place.
static uint8_t str_add_form(ExecutingFrame& f, uint32_t instr, ObjectHeader* left) {
    uint32_t at = instr + 6;
    if (at < f.code->units.size) {
        uint16_t u = f.code->units.units[at].load(std::memory_order_acquire);
        uint32_t local = unit_arg(u);
        if (unit_opcode(u) == uint8_t(Opcode::STORE_FAST) && local < f.lp->nlocalsplus &&
            stackref_object(f.lp->slots[local]) == left)
            return uint8_t(Opcode::BINARY_OP_INPLACE_ADD_UNICODE);
    }
    return uint8_t(Opcode::BINARY_OP_ADD_UNICODE);
}

void specialize_binary_op(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::BINARY_OP, unit)) return;
    const uint32_t k = instr + 1;
    code->units.side_words[k + 1].store(0, std::memory_order_release);
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint8_t out = kSpecializeFailed;
    if (!l || !r || oparg > 26) return specialize_commit(code, instr, unit, out);
    const CoreContext& c = *vm.ctx;
    ObjectHeader* lc = l->type_obj();
    ObjectHeader* rc = r->type_obj();
    const bool ints = lc == c.int_type && rc == c.int_type;
    const bool floats = lc == c.float_type && rc == c.float_type;
    const bool strs = lc == c.str_type && rc == c.str_type;
    bool extension = false;
    switch (oparg) {
        case 0:  // +
            if (ints) out = uint8_t(Opcode::BINARY_OP_ADD_INT);
            else if (floats) out = uint8_t(Opcode::BINARY_OP_ADD_FLOAT);
            else if (strs) out = str_add_form(f, instr, l);
            else extension = true;
            break;
        case 13:  // +=
            if (strs) out = str_add_form(f, instr, l);
            else if (ints) out = uint8_t(Opcode::BINARY_OP_ADD_INT);
            else if (floats) out = uint8_t(Opcode::BINARY_OP_ADD_FLOAT);
            break;
        case 5:  // *
            if (ints) out = uint8_t(Opcode::BINARY_OP_MULTIPLY_INT);
            else if (floats) out = uint8_t(Opcode::BINARY_OP_MULTIPLY_FLOAT);
            else extension = true;
            break;
        case 18:  // *=
            if (ints) out = uint8_t(Opcode::BINARY_OP_MULTIPLY_INT);
            else if (floats) out = uint8_t(Opcode::BINARY_OP_MULTIPLY_FLOAT);
            break;
        case 10:  // -
            if (ints) out = uint8_t(Opcode::BINARY_OP_SUBTRACT_INT);
            else if (floats) out = uint8_t(Opcode::BINARY_OP_SUBTRACT_FLOAT);
            else extension = true;
            break;
        case 23:  // -=
            if (ints) out = uint8_t(Opcode::BINARY_OP_SUBTRACT_INT);
            else if (floats) out = uint8_t(Opcode::BINARY_OP_SUBTRACT_FLOAT);
            break;
        case 1: case 2: case 3: case 6: case 7: case 8: case 9: case 11: case 12:
        case 14: case 15: case 16: case 19: case 20: case 22: case 25:
            extension = true;
            break;
        case 26: {  // subscript
            uint32_t index;
            bool small = small_index_value(vm, r, index);
            if (lc == c.list_type && small) out = uint8_t(Opcode::BINARY_OP_SUBSCR_LIST_INT);
            else if (lc == c.tuple_type && small) out = uint8_t(Opcode::BINARY_OP_SUBSCR_TUPLE_INT);
            else if (lc == c.dict_type) out = uint8_t(Opcode::BINARY_OP_SUBSCR_DICT);
            else if (lc == c.str_type && small) out = uint8_t(Opcode::BINARY_OP_SUBSCR_STR_INT);
            else if (lc == c.list_type && rc == c.slice_type) out = uint8_t(Opcode::BINARY_OP_SUBSCR_LIST_SLICE);
            else if (getitem_in_python(vm, lc, code, k)) out = uint8_t(Opcode::BINARY_OP_SUBSCR_GETITEM);
            break;
        }
        default:
            break;
    }
    if (extension) {
        if (const BinaryOpExtension* d = find_binary_op_extension(vm, oparg, l, r)) {
            code->units.side_words[k + 1].store(reinterpret_cast<uintptr_t>(d), std::memory_order_release);
            out = uint8_t(Opcode::BINARY_OP_EXTEND);
        }
    }
    specialize_commit(code, instr, unit, out);
}

// ---- STORE_SUBSCR, COMPARE_OP, CONTAINS_OP, TO_BOOL ---------------------------------------

void specialize_store_subscr(ExecutingFrame& f, VirtualMachine& vm, uint32_t, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::STORE_SUBSCR, unit)) return;
    ObjectHeader* sub = peek(f, 1);
    ObjectHeader* container = peek(f, 2);
    uint8_t out = kSpecializeFailed;
    if (sub && container) {
        uint32_t index;
        if (container->type_obj() == vm.ctx->list_type && small_index_value(vm, sub, index)) {
            PyList* pl = list_payload(container);
            pl->lock.lock_shared();
            bool inside = index < pl->items.size();
            pl->lock.unlock_shared();
            if (inside) out = uint8_t(Opcode::STORE_SUBSCR_LIST_INT);
        } else if (container->type_obj() == vm.ctx->dict_type) {
            out = uint8_t(Opcode::STORE_SUBSCR_DICT);
        }
    }
    specialize_commit(code, instr, unit, out);
}

void specialize_compare_op(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::COMPARE_OP, unit)) return;
    ObjectHeader* r = peek(f, 1);
    ObjectHeader* l = peek(f, 2);
    uint8_t out = kSpecializeFailed;
    uint32_t op = oparg >> 5;
    if (l && r && op < 6 && l->type_obj() == r->type_obj()) {
        ObjectHeader* cls = l->type_obj();
        if (cls == vm.ctx->int_type) {
            if (int_value(l).is_small() && int_value(r).is_small()) out = uint8_t(Opcode::COMPARE_OP_INT);
        } else if (cls == vm.ctx->float_type) {
            out = uint8_t(Opcode::COMPARE_OP_FLOAT);
        } else if (cls == vm.ctx->str_type && (op == 2 || op == 3)) {
            out = uint8_t(Opcode::COMPARE_OP_STR);
        }
    }
    specialize_commit(code, instr, unit, out);
}

void specialize_contains_op(ExecutingFrame& f, VirtualMachine& vm, uint32_t, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::CONTAINS_OP, unit)) return;
    ObjectHeader* container = peek(f, 1);
    uint8_t out = kSpecializeFailed;
    if (container) {
        ObjectHeader* cls = container->type_obj();
        if (cls == vm.ctx->dict_type) out = uint8_t(Opcode::CONTAINS_OP_DICT);
        else if (cls == vm.ctx->set_type || cls == vm.ctx->frozenset_type) out = uint8_t(Opcode::CONTAINS_OP_SET);
    }
    specialize_commit(code, instr, unit, out);
}

void specialize_to_bool(ExecutingFrame& f, VirtualMachine& vm, uint32_t, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::TO_BOOL, unit)) return;
    ObjectHeader* v = peek(f, 1);
    uint8_t out = kSpecializeFailed;
    if (v) {
        const CoreContext& c = *vm.ctx;
        ObjectHeader* cls = v->type_obj();
        if (cls == c.bool_type) out = uint8_t(Opcode::TO_BOOL_BOOL);
        else if (cls == c.int_type) out = uint8_t(Opcode::TO_BOOL_INT);
        else if (v == c.none_value) out = uint8_t(Opcode::TO_BOOL_NONE);
        else if (cls == c.list_type) out = uint8_t(Opcode::TO_BOOL_LIST);
        else if (cls == c.str_type) out = uint8_t(Opcode::TO_BOOL_STR);
        else {
            PyType* t = type_payload(cls);
            if (t->has_flag(tpflags::HEAPTYPE) && !slot_get(t->slots.as_number.nb_bool) &&
                !slot_get(t->slots.as_mapping.mp_length) && !slot_get(t->slots.as_sequence.sq_length)) {
                if (uint32_t version = assign_version_tag(cls)) {
                    cache_write_u32(code, instr + 2, version);
                    out = uint8_t(Opcode::TO_BOOL_ALWAYS_TRUE);
                }
            }
        }
    }
    specialize_commit(code, instr, unit, out);
}

// ---- LOAD_GLOBAL ------------------------------------------------------------------------------

// A LOAD_GLOBAL cache (globals version at k+1, builtins version at k+2, entry
// index at k+3) is rewritten while other threads may still run the old form
// over it: the versions go to 0 first, then the index, then the new
// versions, so a reader that sees the same globals version before and after
// reading the index has an index of that version (read_global_cache).
void write_global_cache(CodeObject* code, uint32_t k, uint16_t g, uint16_t b, uint16_t index) {
    cache_write_u16(code, k + 1, 0);
    cache_write_u16(code, k + 2, 0);
    cache_write_u16(code, k + 3, index);
    cache_write_u16(code, k + 2, b);
    cache_write_u16(code, k + 1, g);
}

void specialize_load_global(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::LOAD_GLOBAL, unit)) return;
    const uint32_t k = instr + 1;
    ObjectHeader* name = code_name_at(f, oparg >> 1);
    ObjectHeader* globals = f.globals;
    if (!globals || globals->type_obj() != vm.ctx->dict_type || name->type_obj() != vm.ctx->str_type)
        return specialize_commit(code, instr, unit, kSpecializeFailed);
    DictStorage& gs = dict_storage_of(globals);
    uint32_t g = dict_keys_version_for_cache(gs);
    if (g == 0 || g > 0xFFFF) return specialize_commit(code, instr, unit, kSpecializeFailed);
    int32_t index = dict_entry_index(vm, globals, name);
    if (gs.keys_version.load(std::memory_order_acquire) != g) return specialize_commit(code, instr, unit, kSpecializeFailed);
    if (index >= 0) {
        write_global_cache(code, k, uint16_t(g), 0, uint16_t(index));
        return specialize_commit(code, instr, unit, uint8_t(Opcode::LOAD_GLOBAL_MODULE));
    }
    ObjectHeader* builtins = f.builtins_dict;
    if (!builtins || builtins->type_obj() != vm.ctx->dict_type) return specialize_commit(code, instr, unit, kSpecializeFailed);
    DictStorage& bs = dict_storage_of(builtins);
    uint32_t b = dict_keys_version_for_cache(bs);
    if (b == 0 || b > 0xFFFF) return specialize_commit(code, instr, unit, kSpecializeFailed);
    index = dict_entry_index(vm, builtins, name);
    if (index < 0 || bs.keys_version.load(std::memory_order_acquire) != b)
        return specialize_commit(code, instr, unit, kSpecializeFailed);
    write_global_cache(code, k, uint16_t(g), uint16_t(b), uint16_t(index));
    specialize_commit(code, instr, unit, uint8_t(Opcode::LOAD_GLOBAL_BUILTIN));
}

// ---- LOAD_ATTR and STORE_ATTR -------------------------------------------------------------------

void specialize_load_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::LOAD_ATTR, unit)) return;
    const uint32_t k = instr + 1;
    ObjectHeader* owner = peek(f, 1);
    ObjectHeader* name = code_name_at(f, oparg >> 1);
    const bool method = oparg & 1;
    if (!owner || !is_interned_name(name)) return specialize_commit(code, instr, unit, kSpecializeFailed);
    ObjectHeader* cls = owner->type_obj();
    PyType* t = type_payload(cls);

    if (is_type(owner)) {
        // An attribute of a class whose metaclass is an immutable class
        // (type itself): a plain value found on the class, with nothing of
        // that name on the metaclass that could take precedence.
        // A metaclass with an attribute lookup of its own is left alone.
        if (slot_get(t->slots.tp_getattro) != slot_get(type_payload(vm.ctx->type_type)->slots.tp_getattro))
            return specialize_commit(code, instr, unit, kSpecializeFailed);
        CachedLookup meta = type_lookup_cached(cls, name);
        if (meta.value && slot_get(type_of(meta.value.get())->slots.tp_descr_set))
            return specialize_commit(code, instr, unit, kSpecializeFailed);
        const bool check_meta = !t->has_flag(tpflags::IMMUTABLETYPE);
        if (check_meta && meta.tag == 0) return specialize_commit(code, instr, unit, kSpecializeFailed);
        CachedLookup own = type_lookup_cached(owner, name);
        if (own.tag == 0 || !own.value || slot_get(type_of(own.value.get())->slots.tp_descr_get))
            return specialize_commit(code, instr, unit, kSpecializeFailed);
        if (check_meta) cache_write_u32(code, k + 3, meta.tag);
        if (!cache_store_object(code, k, own.tag, own.value.get())) return cooldown(code, instr);
        return specialize_commit(code, instr, unit,
                      check_meta ? uint8_t(Opcode::LOAD_ATTR_CLASS_WITH_METACLASS_CHECK) : uint8_t(Opcode::LOAD_ATTR_CLASS));
    }

    GetAttroFunc getattro = slot_get(t->slots.tp_getattro);
    if (cls == vm.ctx->module_type && getattro == module_getattro_slot()) {
        // A module attribute: the module class has nothing of that name,
        // so the module's dict (fixed for the module's life) answers first;
        // read at a cached entry index while its keys version is unchanged.
        // A method load gets the value and no self: a module binds nothing.
        CachedLookup onclass = type_lookup_cached(cls, name);
        if (onclass.tag == 0 || onclass.value) return specialize_commit(code, instr, unit, kSpecializeFailed);
        InstanceExtra* extra = instance_extra(owner);
        ObjectHeader* d = nullptr;
        if (extra) {
            ReadGuard g(extra->dict_lock);
            d = extra->dict_ref;
        }
        if (!d || d->type_obj() != vm.ctx->dict_type) return specialize_commit(code, instr, unit, kSpecializeFailed);
        DictStorage& ds = dict_storage_of(d);
        uint32_t keys = dict_keys_version_for_cache(ds);
        if (keys == 0 || keys > 0xFFFF) return specialize_commit(code, instr, unit, kSpecializeFailed);
        int32_t index = dict_entry_index(vm, d, name);
        if (index < 0 || index > 0xFFFF || ds.keys_version.load(std::memory_order_acquire) != keys)
            return specialize_commit(code, instr, unit, kSpecializeFailed);
        cache_write_u32(code, k + 1, onclass.tag);
        cache_write_u16(code, k + 3, uint16_t(keys));
        cache_write_u16(code, k + 4, uint16_t(index));
        return specialize_commit(code, instr, unit, uint8_t(Opcode::LOAD_ATTR_MODULE));
    }
    if (getattro != &object_generic_getattro) {
        // A class with a Python __getattribute__ (and no __getattr__ to fall
        // back on): the function is cached and called with the owner and
        // the name.
        static ObjectHeader* const ga_name = intern_str("__getattribute__");
        static ObjectHeader* const gattr_name = intern_str("__getattr__");
        if (method || !t->has_flag(tpflags::HEAPTYPE)) return specialize_commit(code, instr, unit, kSpecializeFailed);
        CachedLookup ga = type_lookup_cached(cls, ga_name);
        CachedLookup fallback = type_lookup_cached(cls, gattr_name);
        if (ga.tag == 0 || fallback.tag != ga.tag || fallback.value || !ga.value ||
            ga.value->cls != vm.ctx->function_type)
            return specialize_commit(code, instr, unit, kSpecializeFailed);
        uint32_t fv = function_version(payload_unchecked<PyFunction>(ga.value.get()));
        if (fv == 0) return specialize_commit(code, instr, unit, kSpecializeFailed);
        cache_write_u32(code, k + 3, fv);
        if (!cache_store_object(code, k, ga.tag, ga.value.get())) return cooldown(code, instr);
        return specialize_commit(code, instr, unit, uint8_t(Opcode::LOAD_ATTR_GETATTRIBUTE_OVERRIDDEN));
    }

    CachedLookup found = type_lookup_cached(cls, name);
    const uint32_t v = found.tag;
    if (v == 0) return specialize_commit(code, instr, unit, kSpecializeFailed);
    ObjectHeader* descr = found.value.get();
    InstanceExtra* extra = instance_extra(owner);
    const bool carries_dict = extra && extra->has_dict;
    bool has_dict_now = false;
    ObjectHeader* dict = nullptr;
    OwnedRef dict_ref;
    if (carries_dict) {
        dict_ref = object_instance_dict_opt(owner);
        dict = dict_ref.get();
        has_dict_now = dict != nullptr;
    }

    if (method) {
        if (!descr) return specialize_commit(code, instr, unit, kSpecializeFailed);
        PyType* dt = type_of(descr);
        PyMethodDescriptor* md = payload_of<PyMethodDescriptor>(descr);
        bool class_method = md && md->def && (md->def->flags & methflags::CLASS);
        if (!dt->has_flag(tpflags::METHOD_DESCRIPTOR) || class_method)
            return specialize_commit(code, instr, unit, kSpecializeFailed);
        if (has_dict_now && dict->type_obj() != vm.ctx->dict_type) return specialize_commit(code, instr, unit, kSpecializeFailed);
        if (!cache_store_object(code, k, v, descr)) return cooldown(code, instr);
        code->units.side_words[k + 3].store(0, std::memory_order_relaxed);
        uint8_t form = !carries_dict ? uint8_t(Opcode::LOAD_ATTR_METHOD_NO_DICT)
                       : has_dict_now ? uint8_t(Opcode::LOAD_ATTR_METHOD_WITH_VALUES)
                                      : uint8_t(Opcode::LOAD_ATTR_METHOD_LAZY_DICT);
        return specialize_commit(code, instr, unit, form);
    }

    if (descr) {
        PyType* dt = type_of(descr);
        bool get = slot_get(dt->slots.tp_descr_get) != nullptr;
        bool set = slot_get(dt->slots.tp_descr_set) != nullptr;
        if (get && set) {
            int32_t slot = slot_member_index(descr, cls);
            if (slot >= 0) {
                cache_write_u32(code, k + 3, uint32_t(slot));
                cache_write_u32(code, k + 1, v);
                return specialize_commit(code, instr, unit, uint8_t(Opcode::LOAD_ATTR_SLOT));
            }
            // Any other data descriptor (a property above all): the
            // descriptor is cached and its __get__ called at once, as the
            // generic load does.
            if (!cache_store_object(code, k, v, descr)) return cooldown(code, instr);
            return specialize_commit(code, instr, unit, uint8_t(Opcode::LOAD_ATTR_PROPERTY));
        }
        if (get) return specialize_commit(code, instr, unit, kSpecializeFailed);
        if (!cache_store_object(code, k, v, descr)) return cooldown(code, instr);
        code->units.side_words[k + 3].store(0, std::memory_order_relaxed);
        return specialize_commit(code, instr, unit,
                      carries_dict ? uint8_t(Opcode::LOAD_ATTR_NONDESCRIPTOR_WITH_VALUES)
                                   : uint8_t(Opcode::LOAD_ATTR_NONDESCRIPTOR_NO_DICT));
    }
    // Nothing on the class: the instance dict.
    if (!has_dict_now || dict->type_obj() != vm.ctx->dict_type) return cooldown(code, instr);
    int32_t index = dict_entry_index(vm, dict, name);
    if (index < 0) return cooldown(code, instr);
    cache_write_u16(code, k + 3, uint16_t(index));
    cache_write_u32(code, k + 1, v);
    specialize_commit(code, instr, unit, uint8_t(Opcode::LOAD_ATTR_WITH_HINT));
}

void specialize_store_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::STORE_ATTR, unit)) return;
    const uint32_t k = instr + 1;
    ObjectHeader* owner = peek(f, 1);
    ObjectHeader* name = code_name_at(f, oparg);
    if (!owner || !is_interned_name(name) || is_type(owner)) return specialize_commit(code, instr, unit, kSpecializeFailed);
    ObjectHeader* cls = owner->type_obj();
    PyType* t = type_payload(cls);
    if (slot_get(t->slots.tp_setattro) != &object_generic_setattro) return specialize_commit(code, instr, unit, kSpecializeFailed);
    CachedLookup found = type_lookup_cached(cls, name);
    const uint32_t v = found.tag;
    if (v == 0) return specialize_commit(code, instr, unit, kSpecializeFailed);
    if (found.value && slot_get(type_of(found.value.get())->slots.tp_descr_set)) {
        int32_t slot = slot_member_index(found.value.get(), cls);
        if (slot < 0) return specialize_commit(code, instr, unit, kSpecializeFailed);
        cache_write_u16(code, k + 3, uint16_t(slot));
        cache_write_u32(code, k + 1, v);
        return specialize_commit(code, instr, unit, uint8_t(Opcode::STORE_ATTR_SLOT));
    }
    InstanceExtra* extra = instance_extra(owner);
    if (!extra || !extra->has_dict) return specialize_commit(code, instr, unit, kSpecializeFailed);
    uint16_t hint = 0;
    if (OwnedRef dict = object_instance_dict_opt(owner)) {
        if (dict->type_obj() != vm.ctx->dict_type) return specialize_commit(code, instr, unit, kSpecializeFailed);
        int32_t index = dict_entry_index(vm, dict.get(), name);
        if (index > 0) hint = uint16_t(index);
    }
    cache_write_u16(code, k + 3, hint);
    cache_write_u32(code, k + 1, v);
    specialize_commit(code, instr, unit, uint8_t(Opcode::STORE_ATTR_WITH_HINT));
}

// ---- instance dicts and modules -------------------------------------------------------------

ObjResult instance_dict_get_shadow(VirtualMachine& vm, CodeObject* code, uint32_t k, ObjectHeader* owner,
                                   ObjectHeader* name) {
    std::atomic<uintptr_t>& record = code->units.side_words[k + 3];
    InstanceExtra* extra = instance_extra(owner);
    if (!extra || !extra->has_dict) return nullptr;
    {
        // The usual case: the dict the record names, unchanged. Read under
        // the owner's dict lock, which keeps the dict alive without a count.
        uintptr_t seen = record.load(std::memory_order_relaxed);
        ReadGuard g(extra->dict_lock);
        ObjectHeader* d = extra->dict_ref;
        if (!d) return nullptr;
        if (seen != 0 && d->type_obj() == vm.ctx->dict_type &&
            dict_storage_of(d).keys_version.load(std::memory_order_acquire) == seen)
            return nullptr;
    }
    OwnedRef dict = object_instance_dict_opt(owner);
    if (!dict) return nullptr;
    if (dict->type_obj() == vm.ctx->dict_type) {
        DictStorage& s = dict_storage_of(dict.get());
        uint32_t version = dict_keys_version_for_cache(s);
        DZ_TRY(OwnedRef v, dict_lookup_str_object(vm, s, name, as_wtf8(name), str_hash(name)));
        if (v) return v;
        // Recorded only when the key set did not change during the lookup.
        if (version != 0 && s.keys_version.load(std::memory_order_acquire) == version)
            record.store(version, std::memory_order_relaxed);
        return nullptr;
    }
    // A dict subclass: read as the generic load reads instance dicts.
    if (has_payload<PyDict>(dict.get())) return dict_get_item(vm, dict.get(), name);
    return mapping_get_opt(vm, dict.get(), name);
}

ObjResult load_attr_with_hint(VirtualMachine& vm, CodeObject* code, uint32_t k, ObjectHeader* owner,
                              ObjectHeader* name) {
    uint16_t hint = cache_u16(code, k + 3);
    if (ObjectHeader* v = instance_dict_at_hint(vm, owner, name, hint)) return OwnedRef::adopt(v);
    OwnedRef dict = object_instance_dict_opt(owner);
    if (!dict || dict->type_obj() != vm.ctx->dict_type) return nullptr;
    DictStorage& s = dict_storage_of(dict.get());
    DictProbe p;
    OwnedRef found;
    DZ_TRY(bool present, dict_probe_key(vm, s, name, str_hash(name), p, &found));
    if (!present) return nullptr;
    if (p.entry < 0x10000 && p.entry != hint) cache_write_u16(code, k + 3, uint16_t(p.entry));
    return found;
}

namespace {
// Under a dict's lock: exact str keys compare by text; any other key needs
// the general store, which may call __eq__.
struct StrKeyFast {
    ObjectHeader* key;
    ObjectHeader* str_type;
    KeyCmp operator()(ObjectHeader* stored) const {
        if (stored->type_obj() != str_type) return KeyCmp::Unknown;
        return as_wtf8(stored) == as_wtf8(key) ? KeyCmp::Equal : KeyCmp::NotEqual;
    }
};
}  // namespace

CallResult<bool> store_attr_with_hint(VirtualMachine& vm, CodeObject* code, uint32_t k, ObjectHeader* owner,
                                      ObjectHeader* name, ObjectHeader* value) {
    uint16_t hint = cache_u16(code, k + 3);
    InstanceExtra* extra = instance_extra(owner);
    if (!extra || !extra->has_dict) return false;
    ObjectHeader* old = nullptr;
    bool stored = false;
    uint32_t entry = hint;
    uint32_t count = 0;  // the dict's size after an insertion
    {
        // The dict is kept alive by the owner's dict lock, held shared.
        ReadGuard g(extra->dict_lock);
        ObjectHeader* d = extra->dict_ref;
        if (d && d->type_obj() == vm.ctx->dict_type) {
            DictStorage& s = dict_storage_of(d);
            s.lock.lock();
            if (hint < s.entries.size() && s.entries[hint].key == name && s.entries[hint].value) {
                // A value replacement: the key set and its versions stay.
                incref(value);
                old = s.entries[hint].value;
                s.entries[hint].value = value;
                stored = true;
            } else if (!s.builtins_namespace.load(std::memory_order_relaxed)) {
                // Elsewhere in the dict, or a new name (the usual case in
                // __init__): found or added in the same hold of the lock,
                // as long as every key met compares without calling out.
                const int64_t h = str_hash(name);
                StrKeyFast fast{name, vm.ctx->str_type};
                DictProbeCursor c(h);
                DictProbe p;
                DictProbeStep step = dict_probe_walk(s, name, h, fast, c, p);
                if (step == DictProbeStep::Found) {
                    incref(value);
                    old = s.entries[p.entry].value;
                    s.entries[p.entry].value = value;
                    entry = p.entry;
                    stored = true;
                } else if (uint32_t slot = p.slot; step == DictProbeStep::Absent && dict_room_for_insert(s, slot, h)) {
                    incref(name);
                    incref(value);
                    s.keys_version.store(0, std::memory_order_relaxed);
                    entry = dict_insert_entry(s, slot, h, name, value);
                    count = s.used;
                    stored = true;
                }
            }
            s.lock.unlock();
        }
    }
    if (stored) {
        xdecref(old);
        if (count) note_instance_attr_count(owner->type_obj(), count);
        if (entry != hint && entry < 0x10000) cache_write_u16(code, k + 3, uint16_t(entry));
        return true;
    }
    // No dict yet, a key that needs __eq__, a builtins namespace or no
    // memory for the entry: the general store.
    OwnedRef dict = object_instance_dict_ensure(vm, owner);
    if (!dict || dict->type_obj() != vm.ctx->dict_type) return false;
    DictStorage& s = dict_storage_of(dict.get());
    DZ_CHECK(dict_set_item(vm, dict.get(), name, value));
    // The entry the name now has: usually the last one, just appended (then
    // the class also learns how many attributes its instances hold);
    // otherwise found by a lookup.
    entry = 0;
    bool known = false;
    s.lock.lock_shared();
    const size_t n = s.entries.size();
    if (n != 0 && s.entries[n - 1].key == name) {
        entry = uint32_t(n - 1);
        known = true;
    }
    const uint32_t used = s.used;
    s.lock.unlock_shared();
    if (known) {
        note_instance_attr_count(owner->type_obj(), used);
    } else {
        DictProbe p;
        CallResult<bool> at = dict_probe_key(vm, s, name, str_hash(name), p, nullptr);
        if (!at.ok() || !at.value()) return true;
        entry = p.entry;
    }
    if (entry < 0x10000 && entry != hint) cache_write_u16(code, k + 3, uint16_t(entry));
    return true;
}

bool str_append_in_place(ObjectHeader* s, ObjectHeader* right) {
    // Adding an empty text keeps the target as it is, whoever else holds it.
    if (payload_unchecked<PyStr>(right)->text.len == 0) return true;
    if (s->refcount.load(std::memory_order_acquire) != 1) return false;
    PyStr* ps = payload_unchecked<PyStr>(s);
    const PyStr* pr = payload_unchecked<PyStr>(right);
    if (ps->text.kind == StrKind::Wtf8 || pr->text.kind == StrKind::Wtf8) return false;
    return str_append_in_place_text(*ps, *pr, right == s, std::realloc);
}

PyErr attribute_error_context(VirtualMachine& vm, PyErr e, ObjectHeader* obj, ObjectHeader* name) {
    ObjectHeader* exc = e.get();
    if (exc->type_obj() != vm.ctx->exc_AttributeError) return e;
    static ObjectHeader* const k_name = intern_str("name");
    static ObjectHeader* const k_obj = intern_str("obj");
    GetAttroFunc exc_get = slot_get(type_of(exc)->slots.tp_getattro);
    ObjResult cur = exc_get ? exc_get(vm, exc, k_name) : ObjResult(nullptr);
    if (cur.ok() && cur.value() && cur.value() != vm.ctx->none_value) return e;
    (void)set_attr(vm, exc, k_name, name);
    (void)set_attr(vm, exc, k_obj, obj);
    return e;
}

void specialize_load_super_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg, uint32_t instr) {
    CodeObject* code = f.code;
    uint16_t unit;
    if (!specialize_begin(code, instr, Opcode::LOAD_SUPER_ATTR, unit)) return;
    ObjectHeader* global_super = peek(f, 3);
    ObjectHeader* cls = peek(f, 2);
    uint8_t out = kSpecializeFailed;
    if (global_super == vm.ctx->super_type && cls && is_type(cls))
        out = (oparg & 1) ? uint8_t(Opcode::LOAD_SUPER_ATTR_METHOD) : uint8_t(Opcode::LOAD_SUPER_ATTR_ATTR);
    specialize_commit(code, instr, unit, out);
}

ObjResult super_attr_lookup(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* obj, ObjectHeader* name,
                            bool method, bool& handled, bool& unbound) {
    handled = false;
    unbound = false;
    if (!is_interned_name(name) || name == vm.ctx->names.__class__) return nullptr;
    // A class that is a subclass of `cls` is its own starting point (super
    // in a classmethod and the like): the generic path serves it.
    if (is_type(obj) && type_is_subtype(obj, cls)) return nullptr;
    ObjectHeader* start = obj->type_obj();
    std::vector<OwnedRef> mro = type_mro_vec(start);
    size_t i = 0;
    while (i < mro.size() && mro[i].get() != cls) ++i;
    if (i == mro.size()) return nullptr;
    OwnedRef attr;
    for (++i; i < mro.size() && !attr; ++i) attr = type_own_attr_get(mro[i].get(), name);
    if (!attr) return nullptr;
    handled = true;
    PyType* at = type_of(attr.get());
    if (method && at->has_flag(tpflags::METHOD_DESCRIPTOR)) {
        PyMethodDescriptor* md = payload_of<PyMethodDescriptor>(attr.get());
        if (!(md && md->def && (md->def->flags & methflags::CLASS))) {
            unbound = true;
            return attr;
        }
    }
    DescrGetFunc get = slot_get(at->slots.tp_descr_get);
    if (!get) return attr;
    return get(vm, attr.get(), obj == start ? nullptr : obj, start);
}

}  // namespace dz
