// Specialised forms of LOAD_ATTR and STORE_ATTR: guarded by the version of
// the owner's class (of the owner itself for LOAD_ATTR_CLASS), they take the
// result from the object cached in the instruction, from a __slots__ cell,
// from the instance dict at a remembered entry index, or from a module's
// dict. Included only through vm/eval/specialized/adaptive.h.
#pragma once
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "types/containers/dict.h"

namespace dz {

// Pops the owner and pushes the attribute (and, for a method load, an empty
// entry after it).
[[gnu::always_inline]] inline StepOutcome push_attr(ExecutingFrame& f, uint32_t oparg, OwnedRef v) {
    pop_drop(f);
    push(f, std::move(v));
    if (oparg & 1) push_null(f);
    return dz_continue();
}
// Pops the owner and pushes the method, then the owner's entry as the call's
// self (its tag kept: a method call changes no count of the receiver).
[[gnu::always_inline]] inline StepOutcome push_method_self(ExecutingFrame& f, OwnedRef fn) {
    PyStackRef owner = pop_ref(f);
    push(f, std::move(fn));
    push_ref(f, owner);
    return dz_continue();
}

DZ_FORM(LOAD_ATTR_CLASS) {
    ObjectHeader* owner = peek(f, 1);
    // The metaclass checked too: a class whose __class__ was changed to a
    // metaclass of its own takes the generic load.
    if (owner && is_type(owner) && type_of(owner)->has_flag(tpflags::IMMUTABLETYPE)) {
        if (OwnedRef v = cache_load_class_object(f.code, instr + 1, owner, cache_u32(f.code, instr + 2)))
            return push_attr(f, oparg, std::move(v));
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(LOAD_ATTR_CLASS_WITH_METACLASS_CHECK) {
    ObjectHeader* owner = peek(f, 1);
    if (owner && is_type(owner)) {
        uint32_t meta = cache_u32(f.code, instr + 4);
        if (meta != 0 && class_version_now(owner->type_obj()) == meta) {
            if (OwnedRef v = cache_load_class_object(f.code, instr + 1, owner, cache_u32(f.code, instr + 2)))
                return push_attr(f, oparg, std::move(v));
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(LOAD_ATTR_NONDESCRIPTOR_NO_DICT) {
    ObjectHeader* owner = peek(f, 1);
    if (owner) {
        if (OwnedRef v = cache_load_class_object(f.code, instr + 1, owner->type_obj(), cache_u32(f.code, instr + 2)))
            return push_attr(f, oparg, std::move(v));
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(LOAD_ATTR_NONDESCRIPTOR_WITH_VALUES) {
    ObjectHeader* owner = peek(f, 1);
    if (owner) {
        if (OwnedRef v = cache_load_class_object(f.code, instr + 1, owner->type_obj(), cache_u32(f.code, instr + 2))) {
            // An entry of the instance dict comes first.
            ObjResult shadow = instance_dict_get_shadow(vm, f.code, instr + 1, owner, code_name_at(f, oparg >> 1));
            if (shadow.is_err()) return dz_raise_result(shadow);
            if (shadow.value()) return push_attr(f, oparg, shadow.take());
            return push_attr(f, oparg, std::move(v));
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(LOAD_ATTR_METHOD_NO_DICT) {
    ObjectHeader* owner = peek(f, 1);
    if (owner && (oparg & 1)) {
        if (OwnedRef fn = cache_load_class_object(f.code, instr + 1, owner->type_obj(), cache_u32(f.code, instr + 2)))
            return push_method_self(f, std::move(fn));
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(LOAD_ATTR_METHOD_LAZY_DICT) {
    ObjectHeader* owner = peek(f, 1);
    if (owner && (oparg & 1)) {
        if (OwnedRef fn = cache_load_class_object(f.code, instr + 1, owner->type_obj(), cache_u32(f.code, instr + 2))) {
            InstanceExtra* extra = instance_extra(owner);
            bool no_dict = true;
            if (extra) {
                ReadGuard g(extra->dict_lock);
                no_dict = extra->dict_ref == nullptr;
            }
            if (no_dict) return push_method_self(f, std::move(fn));
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(LOAD_ATTR_METHOD_WITH_VALUES) {
    ObjectHeader* owner = peek(f, 1);
    if (owner && (oparg & 1)) {
        if (OwnedRef fn = cache_load_class_object(f.code, instr + 1, owner->type_obj(), cache_u32(f.code, instr + 2))) {
            ObjResult shadow = instance_dict_get_shadow(vm, f.code, instr + 1, owner, code_name_at(f, oparg >> 1));
            // Found in the instance dict, or an error there: the generic
            // load looks again and answers.
            if (shadow.ok() && !shadow.value()) return push_method_self(f, std::move(fn));
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(LOAD_ATTR_SLOT) {
    ObjectHeader* owner = peek(f, 1);
    if (owner) {
        uint32_t version = cache_u32(f.code, instr + 2);
        if (version != 0 && class_version_now(owner->type_obj()) == version) {
            InstanceExtra* extra = instance_extra(owner);
            uint32_t index = cache_u32(f.code, instr + 4);
            SlotCells* sc = extra ? slot_cells(extra) : nullptr;
            if (sc && index < sc->count) {
                if (OwnedRef v = locked_slot_get(&sc->cells[index])) return push_attr(f, oparg, std::move(v));
            }
        }
    }
    // An unset cell: the generic load raises the AttributeError.
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(LOAD_ATTR_WITH_HINT) {
    ObjectHeader* owner = peek(f, 1);
    if (owner) {
        uint32_t version = cache_u32(f.code, instr + 2);
        if (version != 0 && class_version_now(owner->type_obj()) == version) {
            ObjectHeader* name = code_name_at(f, oparg >> 1);
            if (ObjectHeader* hit = instance_dict_at_hint(vm, owner, name, cache_u16(f.code, instr + 4)))
                return push_attr(f, oparg, OwnedRef::adopt(hit));
            ObjResult v = load_attr_with_hint(vm, f.code, instr + 1, owner, name);
            if (v.is_err()) return dz_raise_result(v);
            if (v.value()) return push_attr(f, oparg, v.take());
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM_COLD(LOAD_ATTR_INSTANCE_VALUE) {
    ObjectHeader* owner = peek(f, 1);
    if (owner) {
        uint32_t version = cache_u32(f.code, instr + 2);
        if (version != 0 && class_version_now(owner->type_obj()) == version) {
            if (OwnedRef d = object_instance_dict_opt(owner)) {
                ObjResult v = has_payload<PyDict>(d.get()) ? dict_get_item(vm, d.get(), code_name_at(f, oparg >> 1))
                                                           : mapping_get_opt(vm, d.get(), code_name_at(f, oparg >> 1));
                if (v.is_err()) return dz_raise_result(v);
                if (v.value()) return push_attr(f, oparg, v.take());
            }
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

// A module attribute read at the cached index of the module's dict (fixed
// for the module's life) while the dict's keys version is the cached one,
// as the cached global reads do it (dict_entry_if_version, push_global).
DZ_FORM(LOAD_ATTR_MODULE) {
    ObjectHeader* owner = peek(f, 1);
    if (owner && owner->type_obj() == vm.ctx->module_type) {
        uint32_t version = cache_u32(f.code, instr + 2);
        if (version != 0 && class_version_now(vm.ctx->module_type) == version) {
            InstanceExtra* extra = instance_extra(owner);
            ObjectHeader* d = extra ? extra->dict_ref : nullptr;
            if (d && d->type_obj() == vm.ctx->dict_type) {
                if (PyStackRef v = dict_entry_if_version(d, cache_u16(f.code, instr + 4), cache_u16(f.code, instr + 5))) {
                    // The value is on the stack before the module's entry
                    // goes: the module may be the last owner of its dict.
                    PyStackRef module = pop_ref(f);
                    push_global(f, vm, oparg, v);
                    drop_stackref(module);
                    return dz_continue();
                }
            }
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

// ---- STORE_ATTR ---------------------------------------------------------------------------

DZ_FORM_COLD(STORE_ATTR_SLOT) {
    ObjectHeader* owner = peek(f, 1);
    ObjectHeader* value = peek(f, 2);
    if (owner && value) {
        uint32_t version = cache_u32(f.code, instr + 2);
        InstanceExtra* extra = instance_extra(owner);
        SlotCells* sc = extra ? slot_cells(extra) : nullptr;
        uint16_t index = cache_u16(f.code, instr + 4);
        if (version != 0 && class_version_now(owner->type_obj()) == version && sc && index < sc->count) {
            SlotCell& cell = sc->cells[index];
            incref(value);
            cell.lock.lock();
            ObjectHeader* old = cell.value;
            cell.value = value;
            cell.lock.unlock();
            xdecref(old);
            pop_drop(f);
            pop_drop(f);
            return dz_continue();
        }
    }
    return op_STORE_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

DZ_FORM(STORE_ATTR_WITH_HINT) {
    ObjectHeader* owner = peek(f, 1);
    ObjectHeader* value = peek(f, 2);
    if (owner && value) {
        uint32_t version = cache_u32(f.code, instr + 2);
        if (version != 0 && class_version_now(owner->type_obj()) == version) {
            CallResult<bool> r = store_attr_with_hint(vm, f.code, instr + 1, owner, code_name_at(f, oparg), value);
            if (r.is_err() || r.value()) {
                pop_drop(f);
                pop_drop(f);
                if (r.is_err()) return dz_raise_result(r);
                return dz_continue();
            }
        }
    }
    return op_STORE_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}
DZ_FORM_COLD(STORE_ATTR_INSTANCE_VALUE) { return op_form<uint8_t(Opcode::STORE_ATTR_WITH_HINT)>(f, vm, oparg, instr); }

}  // namespace dz

namespace dz {

// A data descriptor found on the class (a property above all), cached by
// the class version: its __get__ runs at once, as in the generic load. The
// descriptor's own class is read each time, so a __get__ or __set__ added or
// removed there later is seen.
DZ_FORM_COLD(LOAD_ATTR_PROPERTY) {
    ObjectHeader* owner = peek(f, 1);
    if (owner && !(oparg & 1)) {
        ObjectHeader* cls = owner->type_obj();
        if (OwnedRef d = cache_load_class_object(f.code, instr + 1, cls, cache_u32(f.code, instr + 2))) {
            PyType* dt = type_of(d.get());
            DescrGetFunc get = slot_get(dt->slots.tp_descr_get);
            if (get && slot_get(dt->slots.tp_descr_set)) {
                ObjResult v = get(vm, d.get(), owner, cls);
                if (v.is_err()) return dz_raise(attribute_error_context(vm, v.take_err(), owner, code_name_at(f, oparg >> 1)));
                return push_attr(f, oparg, v.take());
            }
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz

namespace dz {

// ---- LOAD_SUPER_ATTR ----------------------------------------------------------------------

// super().name and super().name(...) with the builtin super: the attribute
// comes from the MRO walk without making a super object.
[[gnu::always_inline]] inline StepOutcome load_super_attr_form(ExecutingFrame& f, VirtualMachine& vm, uint32_t oparg,
                                                               uint32_t instr, bool method) {
    ObjectHeader* global_super = peek(f, 3);
    ObjectHeader* cls = peek(f, 2);
    if (global_super == vm.ctx->super_type && cls && is_type(cls) && bool(oparg & 1) == method) {
        ObjectHeader* obj = peek(f, 1);
        if (!obj) frame_fatal(f, "LOAD_SUPER_ATTR without an object");
        bool handled, unbound;
        ObjResult r = super_attr_lookup(vm, cls, obj, code_name_at(f, oparg >> 2), method, handled, unbound);
        if (handled) {
            if (r.is_err()) return dz_raise_result(r);
            PyStackRef self = pop_ref(f);
            pop_drop(f);
            pop_drop(f);
            push(f, r.take());
            if (unbound) {
                push_ref(f, self);
            } else {
                drop_stackref(self);
                if (method) push_null(f);
            }
            return dz_continue();
        }
    }
    form_missed(f, vm, oparg, instr, Opcode::LOAD_SUPER_ATTR, &specialize_load_super_attr);
    return op_LOAD_SUPER_ATTR_GENERIC(f, vm, oparg, instr);
}
DZ_FORM_COLD(LOAD_SUPER_ATTR_ATTR) { return load_super_attr_form(f, vm, oparg, instr, false); }
DZ_FORM_COLD(LOAD_SUPER_ATTR_METHOD) { return load_super_attr_form(f, vm, oparg, instr, true); }

}  // namespace dz

namespace dz {

// A class whose __getattribute__ is a Python function (and that has no
// __getattr__): the function cached under the class version, with its own
// version at K + 3, is called with the owner and the name, as the class's
// attribute hook would call it.
DZ_FORM_COLD(LOAD_ATTR_GETATTRIBUTE_OVERRIDDEN) {
    ObjectHeader* owner = peek(f, 1);
    if (owner && !(oparg & 1) && vm.tracing == 0) {
        ObjectHeader* cls = owner->type_obj();
        OwnedRef fn = cache_load_class_object(f.code, instr + 1, cls, cache_u32(f.code, instr + 2));
        if (fn && fn->cls == vm.ctx->function_type &&
            function_version(payload_unchecked<PyFunction>(fn.get())) == cache_u32(f.code, instr + 4)) {
            ObjectHeader* name = code_name_at(f, oparg >> 1);
            ObjectHeader* args[2] = {owner, name};
            ObjResult v = invoke_function_vector(vm, fn.get(), args, 2, nullptr);
            if (v.is_err()) return dz_raise(attribute_error_context(vm, v.take_err(), owner, name));
            pop_drop(f);
            push(f, v.take());
            return dz_continue();
        }
    }
    return op_LOAD_ATTR_GENERIC_outlined(f, vm, oparg, instr);
}

}  // namespace dz
