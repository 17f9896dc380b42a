// The out-of-line routines of the name handlers: locals-mapping, global and
// builtin lookups with their NameErrors, method-form attribute loads, super
// attributes, context-manager lookups, imports, and the frame services the
// class machinery and the zero-argument super() read.
#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/cell.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/dict_access.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "vm/eval/module_origin.h"
#include "runtime/types/type_services.h"
#include "types/containers/dict.h"
#include "types/containers/dict_probe.h"
#include "types/numbers/int.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/names.h"
#include "vm/eval/operators.h"

namespace dz {

// The error of reading an empty cell (vm/eval/calls.cpp).
PyErr unbound_deref_error(VirtualMachine& vm, const ExecutingFrame& f, uint32_t slot);

PyErr name_not_defined_error(VirtualMachine& vm, ObjectHeader* name) {
    PyErr e = new_exception_msg(vm, vm.ctx->exc_NameError, fmt::format("name '{}' is not defined", as_wtf8(name)));
    (void)set_attr_str(vm, e.get(), "name", name);
    return e;
}

namespace {

// The value under `key` in an exact dict or, by subscription, in any other
// mapping; null when absent (a KeyError counts as absent).
ObjResult mapping_lookup_opt(VirtualMachine& vm, ObjectHeader* mapping, ObjectHeader* key) {
    if (mapping->cls == vm.ctx->dict_type) return dict_get_item(vm, mapping, key);
    ObjResult r = get_item_obj(vm, mapping, key);
    if (r.ok()) return r;
    PyErr e = r.take_err();
    if (exception_matches(e.get(), vm.ctx->exc_KeyError)) return OwnedRef();
    return e;
}

// The KeyError of a failed deletion becomes the undefined-name NameError.
VoidResult key_error_to_name_error(VirtualMachine& vm, VoidResult r, ObjectHeader* name) {
    if (r.ok()) return r;
    PyErr e = r.take_err();
    if (exception_matches(e.get(), vm.ctx->exc_KeyError)) return name_not_defined_error(vm, name);
    return e;
}

// Deletes `key` from a mapping: an exact dict directly (KeyError when
// absent), another mapping through its item-deletion slot.
VoidResult mapping_delete(VirtualMachine& vm, ObjectHeader* mapping, ObjectHeader* key) {
    if (mapping->cls == vm.ctx->dict_type) {
        DZ_TRY(bool found, dict_del_item(vm, mapping, key));
        if (!found) return new_key_error(vm, key);
        return {};
    }
    return del_item(vm, mapping, key);
}

// Stores into a locals mapping: without an item-assignment slot the
// mapping "does not support item assignment".
VoidResult locals_assign(VirtualMachine& vm, ObjectHeader* mapping, ObjectHeader* key, ObjectHeader* value) {
    if (mapping->cls != vm.ctx->dict_type && !slot_get(type_of(mapping)->slots.as_mapping.mp_ass_subscript))
        return new_type_error(vm, fmt::format("'{}' object does not support item assignment",
                                              type_slot_name(mapping->type_obj())));
    if (value) return set_item(vm, mapping, key, value);
    return mapping_delete(vm, mapping, key);
}

// Names found absent from a globals dict, so that a builtin's lookup skips
// the globals probe while the dict's key set stays as it was. A dict's
// `keys_version` is 0 until a lookup gives it a fresh number, and every
// change of its key set puts 0 back under the dict's lock; numbers are never
// given twice, so an entry matches only the key set it was recorded for,
// also when the dict's memory is reused. Per thread: no entry is shared.
struct GlobalMiss {
    const DictStorage* storage = nullptr;
    ObjectHeader* name = nullptr;
    uint32_t keys_version = 0;
};
constexpr uint32_t kGlobalMissSlots = 64;
thread_local GlobalMiss t_global_misses[kGlobalMissSlots];
std::atomic<uint32_t> g_next_keys_version{1};

GlobalMiss& global_miss_slot(const DictStorage& s, ObjectHeader* name) {
    uintptr_t k = reinterpret_cast<uintptr_t>(name) ^ (reinterpret_cast<uintptr_t>(&s) >> 4);
    return t_global_misses[(k >> 4) & (kGlobalMissSlots - 1)];
}

// The dict's key-set number, giving it one when it has none; 0 once the
// numbers are used up (nothing is recorded then).
uint32_t keys_version_of(DictStorage& s) {
    uint32_t v = s.keys_version.load(std::memory_order_acquire);
    if (v) return v;
    uint32_t fresh = g_next_keys_version.load(std::memory_order_relaxed);
    do {
        if (fresh == UINT32_MAX) return 0;
    } while (!g_next_keys_version.compare_exchange_weak(fresh, fresh + 1, std::memory_order_relaxed));
    if (s.keys_version.compare_exchange_strong(v, fresh, std::memory_order_acq_rel)) return fresh;
    return v;  // another thread numbered it first (or the key set changed: 0)
}

}  // namespace

uint32_t dict_keys_version_for_cache(DictStorage& s) { return keys_version_of(s); }
uint32_t next_dict_keys_version() { return g_next_keys_version.load(std::memory_order_acquire); }

ObjResult load_global_by_name(VirtualMachine& vm, ObjectHeader* globals, ObjectHeader* builtins,
                              ObjectHeader* builtins_dict, ObjectHeader* name) {
    if (builtins_dict) {
        std::string_view text = as_wtf8(name);
        int64_t h = str_hash(name);
        DictStorage& gs = dict_storage_of(globals);
        GlobalMiss& miss = global_miss_slot(gs, name);
        uint32_t kv = gs.keys_version.load(std::memory_order_acquire);
        if (kv == 0 || miss.keys_version != kv || miss.storage != &gs || miss.name != name) {
            kv = keys_version_of(gs);
            DZ_TRY(OwnedRef v, dict_lookup_str_object(vm, gs, name, text, h));
            if (v) return v;
            // Recorded only when no key came or went during the probe, and
            // only for a name that is never freed (interned names are
            // immortal), so that its address cannot come back as another.
            if (kv && is_immortal(name) && gs.keys_version.load(std::memory_order_acquire) == kv)
                miss = GlobalMiss{&gs, name, kv};
        }
        DZ_TRY(OwnedRef b, dict_lookup_str_object(vm, dict_storage_of(builtins_dict), name, text, h));
        if (b) return b;
        return name_not_defined_error(vm, name);
    }
    if (globals) {
        DZ_TRY(OwnedRef v, mapping_get_opt(vm, globals, name));
        if (v) return v;
    }
    if (builtins) {
        ObjResult r = mapping_get_opt(vm, builtins, name);
        if (r.is_err()) {
            PyErr e = r.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_KeyError)) return e;
        } else if (r.value()) {
            return r;
        }
    }
    return name_not_defined_error(vm, name);
}

ObjectHeader* frame_locals_mapping(InterpreterFrame* frame) {
    if (!frame->locals_set) {
        frame->locals = new_dict_object().release();
        frame->locals_set = true;
    }
    return frame->locals;
}

// ---- Handler routines -----------------------------------------------------------

namespace {
// The value of `name` in a mapping, else in the globals and builtins.
ObjResult mapping_then_globals(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* mapping, ObjectHeader* name) {
    // Module code: the locals are the globals, looked up next anyway.
    if (mapping == f.globals && f.builtins_dict)
        return load_global_by_name(vm, f.globals, f.builtins, f.builtins_dict, name);
    DZ_TRY(OwnedRef v, mapping_lookup_opt(vm, mapping, name));
    if (v) return v;
    return load_global_by_name(vm, f.globals, f.builtins, f.builtins_dict, name);
}
}  // namespace

namespace {
// The position of the entry of `d` whose key is `name` itself (compared by
// identity only: nothing is called), or -1.
int64_t entry_of_name(ObjectHeader* d, ObjectHeader* name) {
    DictStorage& s = dict_storage_of(d);
    DictProbe p;
    ReadGuard g(s.lock);
    if (!dict_find_identical(s, name, str_hash(name), p)) return -1;
    return p.entry;
}

// After the general path of a LOAD_NAME (builtin: also of its builtins
// lookup) or STORE_NAME at `instr` of module code: records where the name is
// for the next run of the unit (the side-word states in
// vm/eval/handlers/names.h). The first general run only marks the unit, so
// code that runs once costs no search. Names that are not interned (never
// freed) are not recorded: an address must not come back as another name.
void note_module_name(ExecutingFrame& f, ObjectHeader* name, uint32_t instr, bool load) {
    std::atomic<uintptr_t>& word = f.code->units.side_words[instr];
    if (word.load(std::memory_order_relaxed) == 0) {
        word.store(kModuleNameSeen, std::memory_order_relaxed);
        return;
    }
    if (!is_immortal(name)) return;
    ObjectHeader* globals = f.globals;
    int64_t pos = entry_of_name(globals, name);
    if (pos >= 0) {
        if (uint64_t(pos) < (uint64_t(1) << 29))
            word.store((uintptr_t(pos) << 2) | kModuleNameGlobal, std::memory_order_relaxed);
        return;
    }
    if (!load) return;
    // Absent from the globals: recorded by load_global_by_name's miss entry
    // for this thread, valid while the globals' key set is unchanged.
    DictStorage& gs = dict_storage_of(globals);
    const GlobalMiss& miss = global_miss_slot(gs, name);
    uint32_t kv = miss.keys_version;
    if (miss.storage != &gs || miss.name != name || kv == 0 || kv > 0xFFFF) return;
    pos = entry_of_name(f.builtins_dict, name);
    if (pos < 0 || pos >= 0x4000 || gs.keys_version.load(std::memory_order_acquire) != kv) return;
    word.store((uintptr_t(kv) << 16) | (uintptr_t(pos) << 2) | kModuleNameBuiltin, std::memory_order_relaxed);
}
}  // namespace

StepOutcome load_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name, uint32_t instr) {
    ObjResult r = mapping_then_globals(f, vm, frame_locals_mapping(f.frame), name);
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    if (runs_module_namespace(f)) note_module_name(f, name, instr, true);
    return dz_continue();
}

StepOutcome store_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name, uint32_t instr) {
    OwnedRef value = pop(f);
    VoidResult r = locals_assign(vm, frame_locals_mapping(f.frame), name, value.get());
    if (r.is_err()) return dz_raise_result(r);
    if (runs_module_namespace(f)) note_module_name(f, name, instr, false);
    return dz_continue();
}

bool module_int_store_in_place(ExecutingFrame& f, VirtualMachine& vm, uint32_t at, PyStackRef operand, int64_t z) {
    if (vm.tracing != 0 || !runs_module_namespace(f) || at >= f.code->units.size) return false;
    const uint16_t u = f.code->units.units[at].load(std::memory_order_acquire);
    if (unit_opcode(u) != uint8_t(Opcode::STORE_NAME)) return false;
    const uintptr_t w = f.code->units.side_words[at].load(std::memory_order_relaxed);
    if ((w & 3) != kModuleNameGlobal) return false;
    const uint32_t name_index = unit_arg(u);
    if (name_index >= f.code->co_names.size()) return false;
    ObjectHeader* name = f.code->co_names[name_index].get();
    if (operand & 1) return false;  // a borrowed operand: some owner holds the int too
    ObjectHeader* held = operand ? stackref_object(operand) : nullptr;
    const uint32_t expected = operand ? 2 : 1;
    DictStorage& s = dict_storage_of(f.globals);
    if (s.builtins_namespace.load(std::memory_order_relaxed)) return false;
    const uintptr_t pos = w >> 2;
    bool done = false;
    s.lock.lock();
    if (pos < s.entries.size() && s.entries[pos].key == name) {
        ObjectHeader* o = s.entries[pos].value;
        if (o && (!held || o == held) && o->type_obj() == vm.ctx->int_type &&
            o->refcount.load(std::memory_order_acquire) == expected && int_value(o).is_small()) {
            set_machine_value(payload_unchecked<PyInt>(o)->value, z);
            done = true;
        }
    }
    s.lock.unlock();
    return done;
}

StepOutcome delete_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name) {
    VoidResult r = key_error_to_name_error(vm, locals_assign(vm, frame_locals_mapping(f.frame), name, nullptr), name);
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}

StepOutcome store_global(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name) {
    OwnedRef value = pop(f);
    VoidResult r = set_item(vm, f.globals, name, value.get());
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}

StepOutcome delete_global(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name) {
    VoidResult r = key_error_to_name_error(vm, mapping_delete(vm, f.globals, name), name);
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}

StepOutcome load_from_dict_or_globals(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name) {
    OwnedRef mapping = pop(f);
    ObjResult r = mapping_then_globals(f, vm, mapping.get(), name);
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

StepOutcome load_from_dict_or_deref(ExecutingFrame& f, VirtualMachine& vm, uint32_t slot) {
    OwnedRef mapping = pop(f);
    ObjResult r = mapping_lookup_opt(vm, mapping.get(), localsplus_name_at(f, slot));
    if (r.is_err()) return dz_raise_result(r);
    if (r.value()) {
        push(f, r.take());
        return dz_continue();
    }
    if (slot >= f.lp->nlocalsplus) frame_fatal(f, "local slot index out of bounds");
    PyStackRef s = f.lp->slots[slot];
    PyCell* c = s ? payload_of<PyCell>(stackref_object(s)) : nullptr;
    if (!c) return dz_raise(new_system_error(vm, "cell slot holds no cell"));
    OwnedRef v = cell_get(c);
    if (!v) return dz_raise(unbound_deref_error(vm, f, slot));
    push(f, std::move(v));
    return dz_continue();
}

StepOutcome load_locals(ExecutingFrame& f, VirtualMachine& vm) {
    (void)vm;
    push(f, OwnedRef::borrow(frame_locals_mapping(f.frame)));
    return dz_continue();
}

StepOutcome load_build_class(ExecutingFrame& f, VirtualMachine& vm) {
    ObjectHeader* name = vm.ctx->names.__build_class__;
    ObjResult r = f.builtins_dict ? dict_get_item(vm, f.builtins_dict, name)
                  : f.builtins    ? mapping_lookup_opt(vm, f.builtins, name)
                                  : ObjResult(OwnedRef());
    if (r.is_err()) return dz_raise_result(r);
    if (!r.value()) {
        PyErr e = new_exception_msg(vm, vm.ctx->exc_NameError, "__build_class__ not found");
        (void)set_attr_str(vm, e.get(), "name", name);
        return dz_raise(std::move(e));
    }
    push(f, r.take());
    return dz_continue();
}

StepOutcome setup_annotations(ExecutingFrame& f, VirtualMachine& vm) {
    ObjectHeader* locals = frame_locals_mapping(f.frame);
    ObjectHeader* key = vm.ctx->names.__annotations__;
    bool present;
    if (locals->cls == vm.ctx->dict_type) {
        CallResult<bool> c = dict_contains_key(vm, locals, key);
        if (c.is_err()) return dz_raise_result(c);
        present = c.value();
    } else {
        // Any other mapping answers through the `in` operator, so its own
        // __contains__ (and the error it raises) decides.
        CallResult<bool> c = sequence_contains(vm, locals, key);
        if (c.is_err()) return dz_raise_result(c);
        present = c.value();
    }
    if (present) return dz_continue();
    OwnedRef d = new_dict_object();
    VoidResult r = set_item(vm, locals, key, d.get());
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}

namespace {
// Pushes a method-form result: the callable, then self or an empty entry.
StepOutcome push_method(ExecutingFrame& f, MethodLookup m) {
    push(f, std::move(m.value));
    if (m.self)
        push(f, std::move(m.self));
    else
        push_null(f);
    return dz_continue();
}
}  // namespace

StepOutcome load_attr_method(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name) {
    // The receiver's stack entry becomes the call's self entry as it is
    // (borrowed or owned), so a method call changes no count of it.
    PyStackRef owner = pop_ref(f);
    // The lookup can run Python code (a module's __getattr__) while the
    // entry is off the stack: a namespace value borrowed from it gets its
    // own count (rescue_stack_borrowed only sees stack entries).
    if ((owner & 1) && (stackref_object(owner)->gc_flags.load(std::memory_order_relaxed) & kGcStackBorrowed))
        owner = stackref_make_owned(owner);
    bool unbound = false;
    ObjResult r = object_get_method_value(vm, stackref_object(owner), name, unbound);
    if (r.is_err()) {
        drop_stackref(owner);
        return dz_raise_result(r);
    }
    push(f, r.take());
    if (unbound) {
        push_ref(f, owner);
    } else {
        drop_stackref(owner);
        push_null(f);
    }
    return dz_continue();
}

StepOutcome load_super_attr(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    ObjectHeader* name = code_name_at(f, oparg >> 2);
    OwnedRef self = pop(f);
    OwnedRef cls = pop(f);
    OwnedRef global_super = pop(f);
    ObjectHeader* argv[2] = {cls.get(), self.get()};
    ObjResult sup = (oparg & 2) ? call_object(vm, global_super.get(), argv, 2) : call_no_args(vm, global_super.get());
    if (sup.is_err()) return dz_raise_result(sup);
    if (oparg & 1) {
        CallResult<MethodLookup> m = object_get_method(vm, sup.value(), name);
        if (m.is_err()) return dz_raise_result(m);
        return push_method(f, m.take());
    }
    ObjResult r = get_attr(vm, sup.value(), name);
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

namespace {
const char* const kSpecialNames[4] = {"__enter__", "__exit__", "__aenter__", "__aexit__"};

// The interned name object of special method `kind`: taken from the context's
// names table, so a `with` statement neither hashes nor interns a string; the
// class's attribute cache then answers by the name's identity.
ObjectHeader* special_name(VirtualMachine& vm, uint32_t kind) {
    const InternedNames& n = vm.ctx->names;
    switch (kind) {
        case 0: return n.__enter__;
        case 1: return n.__exit__;
        case 2: return n.__aenter__;
        default: return n.__aexit__;
    }
}

// True when the class of obj has both methods of the other context-manager
// protocol than `kind`'s.
CallResult<bool> has_other_context_protocol(VirtualMachine& vm, ObjectHeader* obj, uint32_t kind) {
    uint32_t first = kind < 2 ? 2 : 0;
    for (uint32_t k = first; k < first + 2; ++k) {
        DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, obj, special_name(vm, k), true));
        if (!m.callable) return false;
    }
    return true;
}
}  // namespace

StepOutcome load_special(ExecutingFrame& f, VirtualMachine& vm, uint32_t kind) {
    if (kind >= 4) frame_fatal(f, "LOAD_SPECIAL argument out of range");
    OwnedRef owner = pop(f);
    CallResult<SpecialMethod> r = lookup_special_method_ex(vm, owner.get(), special_name(vm, kind), true);
    if (r.is_err()) return dz_raise_result(r);
    SpecialMethod m = r.take();
    if (m.callable) return push_method(f, MethodLookup{std::move(m.self), std::move(m.callable)});
    CallResult<bool> other = has_other_context_protocol(vm, owner.get(), kind);
    if (other.is_err()) return dz_raise_result(other);
    bool async_kind = kind >= 2;
    std::string msg = fmt::format("'{}' object does not support the {}context manager protocol (missed {} method)",
                                  type_slot_name(owner->type_obj()), async_kind ? "asynchronous " : "",
                                  kSpecialNames[kind]);
    if (other.value())
        msg += async_kind ? " but it supports the context manager protocol. Did you mean to use 'with'?"
                          : " but it supports the asynchronous context manager protocol. Did you mean to use "
                            "'async with'?";
    return dz_raise(new_type_error(vm, msg));
}

StepOutcome import_name(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name) {
    OwnedRef fromlist = pop(f);
    OwnedRef level = pop(f);
    int64_t lv = 0;
    if (!level || !is_int(level.get()) || !int_to_i64(level.get(), lv) || lv < 0 || lv > int64_t(UINT32_MAX)) {
        if (level && is_int(level.get()))
            return dz_raise(new_overflow_error(vm, "can't convert negative value to unsigned int"));
        return dz_raise(new_type_error(vm, "an integer is required"));
    }
    ObjResult r = import_module(vm, name, fromlist.get(), uint32_t(lv));
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

namespace {
// The origin of a module's __spec__ when it says the module has a location.
OwnedRef spec_origin(VirtualMachine& vm, ObjectHeader* module) {
    ObjResult spec = get_attribute_opt(vm, module, intern_str("__spec__"));
    if (spec.is_err() || !spec.value() || spec.value() == vm.ctx->none_value) return OwnedRef();
    ObjResult has = get_attribute_opt(vm, spec.value(), intern_str("has_location"));
    if (has.is_err() || !has.value()) return OwnedRef();
    CallResult<bool> t = object_is_true(vm, has.value());
    if (t.is_err() || !t.value()) return OwnedRef();
    ObjResult origin = get_attribute_opt(vm, spec.value(), intern_str("origin"));
    if (origin.is_err() || !origin.value() || !is_str(origin.value())) return OwnedRef();
    return origin.take();
}

bool module_initializing(VirtualMachine& vm, ObjectHeader* module) {
    ObjResult spec = get_attribute_opt(vm, module, intern_str("__spec__"));
    if (spec.is_err() || !spec.value() || spec.value() == vm.ctx->none_value) return false;
    ObjResult init = get_attribute_opt(vm, spec.value(), intern_str("_initializing"));
    if (init.is_err() || !init.value()) return false;
    CallResult<bool> t = object_is_true(vm, init.value());
    return t.ok() && t.value();
}
}  // namespace

StepOutcome import_from(ExecutingFrame& f, VirtualMachine& vm, ObjectHeader* name) {
    ObjectHeader* module = top(f);
    {
        ObjResult r = get_attribute_opt(vm, module, name);
        if (r.is_err()) return dz_raise_result(r);
        if (r.value()) {
            push(f, r.take());
            return dz_continue();
        }
    }
    std::string pkgname = "<unknown module name>";
    bool named = false;
    {
        ObjResult n = get_attribute_opt(vm, module, vm.ctx->names.__name__);
        std::string_view text;
        if (n.ok() && n.value() && is_str(n.value()) && as_str(n.value(), text)) {
            pkgname = std::string(text);
            named = true;
        }
    }
    if (named && vm.sys_module) {
        ObjResult modules = get_attr_str(vm, vm.sys_module, "modules");
        if (modules.ok()) {
            OwnedRef full = new_str(pkgname + "." + std::string(as_wtf8(name)));
            ObjResult sub = get_item_obj(vm, modules.value(), full.get());
            if (sub.ok() && sub.value()) {
                push(f, sub.take());
                return dz_continue();
            }
        }
    }
    OwnedRef origin = spec_origin(vm, module);
    std::string nm(as_wtf8(name));
    std::string msg;
    bool shadowing = false;
    if (origin) {
        CallResult<bool> sh = is_possibly_shadowing(vm, as_wtf8(origin.get()));
        if (sh.is_err()) return dz_raise_result(sh);
        shadowing = sh.value();
    }
    if (shadowing) {
        bool stdlib = false;
        if (named) {
            OwnedRef pkg_str = new_str(pkgname);
            CallResult<bool> st = is_stdlib_module_name(vm, pkg_str.get());
            if (st.is_err()) return dz_raise_result(st);
            stdlib = st.value();
        }
        std::string o(as_wtf8(origin.get()));
        if (stdlib)
            msg = fmt::format("cannot import name '{}' from '{}' (consider renaming '{}' since it has the same name "
                              "as the standard library module named '{}' and prevents importing that standard "
                              "library module)",
                              nm, pkgname, o, pkgname);
        else if (module_initializing(vm, module))
            msg = fmt::format("cannot import name '{}' from '{}' (consider renaming '{}' if it has the same name "
                              "as a library you intended to import)",
                              nm, pkgname, o);
        else
            msg = fmt::format("cannot import name '{}' from '{}' ({})", nm, pkgname, o);
    } else if (module_initializing(vm, module)) {
        msg = fmt::format("cannot import name '{}' from partially initialized module '{}' (most likely due to a "
                          "circular import)",
                          nm, pkgname);
        if (origin) msg += fmt::format(" ({})", as_wtf8(origin.get()));
    } else if (origin) {
        msg = fmt::format("cannot import name '{}' from '{}' ({})", nm, pkgname, as_wtf8(origin.get()));
    } else {
        msg = fmt::format("cannot import name '{}' from '{}' (unknown location)", nm, pkgname);
    }
    PyErr e = new_exception_msg(vm, vm.ctx->exc_ImportError, msg);
    OwnedRef pkg = new_str(pkgname);
    (void)set_attr_str(vm, e.get(), "name", pkg.get());
    if (origin) (void)set_attr_str(vm, e.get(), "path", origin.get());
    (void)set_attr_str(vm, e.get(), "name_from", name);
    return dz_raise(std::move(e));
}

// ---- Frame services --------------------------------------------------------------

OwnedRef current_frame_globals(VirtualMachine& vm) {
    InterpreterFrame* fr = vm.current_frame.load(std::memory_order_acquire);
    return fr ? OwnedRef::borrow(fr->globals) : OwnedRef();
}
OwnedRef current_frame_builtins(VirtualMachine& vm) {
    InterpreterFrame* fr = vm.current_frame.load(std::memory_order_acquire);
    return fr ? OwnedRef::borrow(fr->builtins) : OwnedRef();
}
OwnedRef current_frame_locals(VirtualMachine& vm) {
    InterpreterFrame* fr = vm.current_frame.load(std::memory_order_acquire);
    if (!fr || !fr->locals_set) return OwnedRef();
    return OwnedRef::borrow(fr->locals);
}

namespace {

// The zero-argument super(): the running function's first argument and the
// class in its __class__ cell.
CallResult<SuperTarget> super_from_frame(VirtualMachine& vm) {
    InterpreterFrame* fr = vm.current_frame.load(std::memory_order_acquire);
    if (!fr) return new_runtime_error(vm, "super(): no current frame");
    CodeObject* code = fr->code_payload();
    if (code->co_argcount == 0 || fr->lp.nlocalsplus == 0) return new_runtime_error(vm, "super(): no arguments");
    ObjectHeader* first = stackref_object(fr->lp.slots[0]);
    OwnedRef from_cell;
    if (first && !code->localsplus_kinds.empty() && (code->localsplus_kinds[0] & 0x40) && is_cell(first)) {
        from_cell = cell_get(payload_unchecked<PyCell>(first));
        first = from_cell.get();
    }
    if (!first) return new_runtime_error(vm, "super(): arg[0] deleted");
    uint32_t nfree = code->nfreevars();
    uint32_t n = fr->lp.nlocalsplus;
    for (uint32_t k = n - nfree; k < n && k < code->localsplus_names.size(); ++k) {
        if (as_wtf8(code->localsplus_names[k].get()) != "__class__") continue;
        ObjectHeader* cell = stackref_object(fr->lp.slots[k]);
        OwnedRef cls = cell && is_cell(cell) ? cell_get(payload_unchecked<PyCell>(cell)) : OwnedRef();
        if (!cls) return new_runtime_error(vm, "super(): empty __class__ cell");
        if (!is_type(cls.get()))
            return new_runtime_error(vm, fmt::format("super(): __class__ is not a type ({})",
                                                     type_slot_name(cls->type_obj())));
        return super_target_from(vm, cls.get(), first);
    }
    return new_runtime_error(vm, "super(): __class__ cell not found");
}

struct NameServices {
    NameServices() {
        type_services().current_frame_globals = &current_frame_globals;
        set_super_frame_hook(&super_from_frame);
        ImportHooks& h = import_hooks();
        h.frame_globals = &current_frame_globals;
        h.frame_builtins = &current_frame_builtins;
        h.frame_locals = &current_frame_locals;
    }
};
const NameServices g_name_services;

}  // namespace

}  // namespace dz

namespace dz {

// ---- Keyword merging and dict displays ----------------------------------------------

VoidResult merge_call_keywords(VirtualMachine& vm, ObjectHeader* dict, ObjectHeader* mapping,
                               ObjectHeader* callable) {
    std::vector<DictEntryCopy> items;
    if (dict_reads_natively(vm, mapping)) {
        // One copy under the dict's lock: a change another thread makes
        // meanwhile can neither repeat nor skip a key.
        items = dict_entries_vec(mapping);
    } else {
        static ObjectHeader* const k_keys = intern_str("keys");
        if (!type_lookup(mapping->type_obj(), k_keys))
            return new_type_error(vm, fmt::format("{} argument after ** must be a mapping, not {}",
                                                  function_description(vm, callable),
                                                  type_short_name(mapping->type_obj())));
        DZ_TRY(OwnedRef keys, call_method0(vm, mapping, "keys"));
        DZ_TRY(OwnedRef it, get_iter(vm, keys.get()));
        for (;;) {
            DZ_TRY(OwnedRef key, iter_next(vm, it.get()));
            if (!key) break;
            DZ_TRY(OwnedRef value, get_item_obj(vm, mapping, key.get()));
            items.push_back(DictEntryCopy{std::move(key), std::move(value), 0});
        }
    }
    for (auto& [key, value, hash] : items) {
        DZ_TRY(bool present, dict_contains_key(vm, dict, key.get()));
        if (present) {
            OwnedRef text = is_str(key.get()) ? key.clone() : OwnedRef();
            if (!text) {
                DZ_TRY(OwnedRef s, object_str(vm, key.get()));
                text = std::move(s);
            }
            return new_type_error(vm, fmt::format("{} got multiple values for keyword argument '{}'",
                                                  function_description(vm, callable), as_wtf8(text.get())));
        }
        DZ_CHECK(dict_set_item(vm, dict, key.get(), value.get()));
    }
    return {};
}

static StepOutcome dict_merge_handler_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    OwnedRef update = pop(f);
    ObjectHeader* dict = peek(f, oparg);
    ObjectHeader* callable = peek(f, oparg + 3);
    if (!update || !dict || !callable) frame_fatal(f, "empty DICT_MERGE operand");
    if (!is_dict(dict)) return dz_raise(new_system_error(vm, "DICT_MERGE target is not a dict"));
    VoidResult r = merge_call_keywords(vm, dict, update.get(), callable);
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}

static StepOutcome dict_update_handler_step(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    OwnedRef update = pop(f);
    ObjectHeader* dict = peek(f, oparg);
    if (!update || !dict) frame_fatal(f, "empty DICT_UPDATE operand");
    if (!is_dict(dict)) return dz_raise(new_system_error(vm, "DICT_UPDATE target is not a dict"));
    if (update->cls != vm.ctx->dict_type) {
        static ObjectHeader* const k_keys = intern_str("keys");
        ObjResult keys = get_attribute_opt(vm, update.get(), k_keys);
        if (keys.is_err()) return dz_raise_result(keys);
        if (!keys.value())
            return dz_raise(new_type_error(
                vm, fmt::format("'{}' object is not a mapping", type_short_name(update->type_obj()))));
    }
    VoidResult r = dict_update_from(vm, dict, update.get(), true);
    if (r.is_err()) return dz_raise_result(r);
    return dz_continue();
}

// The steps above that collect or build containers of a size the program
// chooses, guarded: an allocation without an error path that finds no
// memory is the instruction's MemoryError.
StepOutcome dict_merge_handler(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    return memory_guarded_step(vm, [&] { return dict_merge_handler_step(f, vm, oparg); });
}

StepOutcome dict_update_handler(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg) {
    return memory_guarded_step(vm, [&] { return dict_update_handler_step(f, vm, oparg); });
}

}  // namespace dz
