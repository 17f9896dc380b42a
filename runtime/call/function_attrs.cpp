// The attribute accessors of `function` objects: the read-only members
// __globals__, __builtins__ and __closure__, and the properties for the code,
// defaults, names, module, dict, annotations and type parameters.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/call/function.h"
#include "runtime/descr/descr.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/object/alloc.h"
#include "runtime/types/attr_lookup.h"
#include "vm/code/code_object.h"

namespace dz {

namespace {

// The function payload of `obj`, or null with `err` set: the downcast error
// (`member`: a payload mismatch inside the class is the RuntimeError of the
// read-only members).
PyFunction* function_downcast(VirtualMachine& vm, ObjectHeader* obj, OwnedRef& err, bool member = false) {
    if (!object_is_instance_of_type(obj, vm.ctx->function_type)) {
        err = new_downcast_type_error(vm, vm.ctx->function_type, obj).take();
        return nullptr;
    }
    // Passing the class test does not prove that a function payload is there, so the result is
    // checked separately; only this second failure depends on `member`.
    PyFunction* f = payload_of<PyFunction>(obj);
    if (!f)
        err = (member ? new_payload_mismatch_error(vm, vm.ctx->function_type, obj)
                      : new_downcast_type_error(vm, vm.ctx->function_type, obj))
                  .take();
    return f;
}

// Needs a variable named `vm` in scope. It declares both `f` and its error holder in the caller's
// scope, so it must stand as its own statement and can be used once per name in a block. After it,
// `f` is non-null.
#define DZ_FUNC_OR_RAISE(f, obj, member)                         \
    OwnedRef f##_err;                                            \
    PyFunction* f = function_downcast(vm, obj, f##_err, member); \
    if (!f) return PyErr(std::move(f##_err))

// A null reference marks an unset field. It has to become None here, because a getter's null value
// would otherwise leave as a successful result.
OwnedRef or_none(VirtualMachine& vm, OwnedRef r) { return r ? std::move(r) : OwnedRef::borrow(vm.ctx->none_value); }

// The reference is counted while the mutex is held. Otherwise a setter on another thread could
// release the object between the read of the pointer and the clone.
OwnedRef locked_get(RawMutex& m, const OwnedRef& field) {
    MutexGuard g(m);
    return field.clone();
}
// Replaces a field under its mutex; the old value is released after.
void locked_set(RawMutex& m, OwnedRef& field, OwnedRef v) {
    // Declared outside the guarded block so that its destructor runs after the unlock. Dropping
    // the last reference can run Python code, and that code may read the same field and wait on
    // this mutex.
    OwnedRef old;
    {
        MutexGuard g(m);
        old = std::move(field);
        field = std::move(v);
    }
}

// ---- read-only members ----
ObjResult globals_get(VirtualMachine& vm, ObjectHeader* o) {
    // Read without a lock: the globals, builtins and closure are registered below with a getter
    // only, so no accessor here replaces them.
    DZ_FUNC_OR_RAISE(f, o, true);
    return or_none(vm, f->globals.clone());
}
ObjResult builtins_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, true);
    return or_none(vm, f->builtins.clone());
}
ObjResult closure_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, true);
    return or_none(vm, f->closure.clone());
}

// ---- __code__ ----
ObjResult code_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    // Takes the lock, unlike function_code, because the caller gets a reference of its own: it
    // must be counted before a concurrent code_set can give the old code away.
    return locked_get(f->defaults_lock, f->code);
}
VoidResult code_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    // A null value is how deletion reaches a setter. A function cannot exist without code, so it
    // is refused before `v` is examined.
    if (!v) return new_type_error(vm, "can't delete attribute");
    CodeObject* c = code_payload(v);
    if (!c) return new_downcast_type_error(vm, vm.ctx->code_type, v);
    // A missing closure counts as zero cells. The closure itself is not replaced here, so the new
    // code must use as many free variables as there are cells: with two cells, code with one free
    // variable is refused with "requires a code object with 2 free vars, not 1".
    size_t nclosure = f->closure ? tuple_len(f->closure.get()) : 0;
    if (c->nfreevars() != nclosure) {
        // Holds its own reference while the message is built, since another thread may assign
        // __name__ meanwhile.
        OwnedRef name = f->name.get();
        return new_value_error(vm, fmt::format("{}() requires a code object with {} free vars, not {}",
                                               name && is_str(name.get()) ? as_wtf8(name.get()) : "?",
                                               nclosure, c->nfreevars()));
    }
    // Stored with an atomic exchange: the call paths read the slot without
    // the lock (function_code). Frames running the old code borrow it: the
    // hand-over keeps it past this instruction and its release makes every
    // such frame count its own reference first (vm/eval/frame.cpp).
    ObjectHeader* old;
    // Counts the slot's reference before the exchange, because other threads can pick up `v` as
    // soon as it is published.
    incref(v);
    {
        // The mutex keeps code_get from cloning the old pointer during the swap; the atomic
        // exchange serves the readers that take no lock.
        MutexGuard g(f->defaults_lock);
        auto* word = reinterpret_cast<ObjectHeader**>(&f->code);
        old = std::atomic_ref<ObjectHeader*>(*word).exchange(v, std::memory_order_acq_rel);
    }
    if (old) hand_over_to_running_frame(&vm, old);
    // Reached only once the new code is stored, so a rejected assignment leaves the version and
    // the caches that rely on it as they were.
    clear_function_version(f);
    return VoidResult();
}

// ---- __defaults__ / __kwdefaults__ ----
ObjResult defaults_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    return or_none(vm, locked_get(f->defaults_lock, f->defaults));
}
// Stores defaults (a tuple) or keyword defaults (a dict); None and deletion
// clear. Either change ends the function's version.
VoidResult set_defaults_field(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v, bool keyword) {
    DZ_FUNC_OR_RAISE(f, o, false);
    // None and deletion meet here as null, so after either one the getter reports None again.
    if (v == vm.ctx->none_value) v = nullptr;
    ObjectHeader* want = keyword ? vm.ctx->dict_type : vm.ctx->tuple_type;
    if (v && !(keyword ? is_dict(v) : is_tuple(v))) return new_downcast_type_error(vm, want, v);
    // Both fields share one mutex with the code. `v` may be null at this point, which empties the
    // field.
    locked_set(f->defaults_lock, keyword ? f->kwdefaults : f->defaults, OwnedRef::borrow(v));
    clear_function_version(f);
    return VoidResult();
}
VoidResult defaults_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    return set_defaults_field(vm, o, v, false);
}
ObjResult kwdefaults_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    return or_none(vm, locked_get(f->defaults_lock, f->kwdefaults));
}
VoidResult kwdefaults_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    return set_defaults_field(vm, o, v, true);
}

// ---- names, module, doc, type parameters ----
ObjResult name_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    return or_none(vm, f->name.get());
}
// The name is no part of what the function version covers, so setting it clears no version; the
// same holds for the other setters below.
VoidResult name_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    if (!v) return new_type_error(vm, "can't delete attribute");
    if (!is_str(v)) return new_downcast_type_error(vm, vm.ctx->str_type, v);
    f->name.set(OwnedRef::borrow(v));
    return VoidResult();
}
ObjResult qualname_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    return or_none(vm, f->qualname.get());
}
VoidResult qualname_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    // Deletion and a value of the wrong type share one message here, whereas name_set reports them
    // separately.
    if (!v || !is_str(v)) return new_type_error(vm, "__qualname__ must be set to a string object");
    f->qualname.set(OwnedRef::borrow(v));
    return VoidResult();
}
ObjResult module_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    return or_none(vm, f->module.get());
}
VoidResult module_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    // Deletion is accepted and stores None, so a later read gives None instead of an attribute
    // error.
    f->module.set(OwnedRef::borrow(v ? v : vm.ctx->none_value));
    return VoidResult();
}
ObjResult doc_get(VirtualMachine& vm, ObjectHeader* o) {
    PyFunction* f = payload_of<PyFunction>(o);
    // An object without a function payload reads as None here, where the other getters return a
    // downcast error.
    if (!f) return OwnedRef::borrow(vm.ctx->none_value);
    return or_none(vm, f->doc.get());
}
VoidResult doc_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    PyFunction* f = payload_of<PyFunction>(o);
    // Unlike the getter, the setter has nowhere to put the value without a payload, and it treats
    // that as a fatal fault, not as a Python exception.
    if (!f) fatal_fault("__doc__ setter on a non-function payload");
    f->doc.set(OwnedRef::borrow(v ? v : vm.ctx->none_value));
    return VoidResult();
}
ObjResult type_params_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    OwnedRef t = f->type_params.get();
    // An unset field reads as the empty tuple, not None, so callers can iterate over the result
    // without a test.
    return t ? std::move(t) : OwnedRef::borrow(vm.ctx->empty_tuple);
}
VoidResult type_params_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    if (!v) return new_type_error(vm, "__type_params__ must be set to a tuple object");
    if (!is_tuple(v)) return new_downcast_type_error(vm, vm.ctx->tuple_type, v);
    f->type_params.set(OwnedRef::borrow(v));
    return VoidResult();
}

// ---- __dict__ ----
ObjResult fdict_get(VirtualMachine& vm, ObjectHeader* o) {
    // Used only for its type check: the dict belongs to the object's instance storage and not to
    // the function payload.
    DZ_FUNC_OR_RAISE(f, o, false);
    (void)f;
    OwnedRef d = object_instance_dict_ensure(vm, o);
    if (!d) return new_attribute_error(vm, "This object has no __dict__");
    return d;
}
VoidResult fdict_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    (void)f;
    if (!v) return new_type_error(vm, "cannot delete __dict__");
    if (!is_dict(v))
        return new_type_error(
            vm, fmt::format("__dict__ must be set to a dictionary, not a '{}'", type_slot_name(v->type_obj())));
    InstanceExtra* extra = instance_extra(o);
    if (!extra || !extra->has_dict) return new_attribute_error(vm, "This object has no __dict__");
    // The slot will own this reference, so it is taken before the dict becomes visible to other
    // threads.
    incref(v);
    ObjectHeader* old;
    {
        // Only the pointer swap happens under the lock. The displaced dict is released after the
        // block, since freeing its values can run Python code that asks for this same dict.
        WriteGuard g(extra->dict_lock);
        old = extra->dict_ref;
        extra->dict_ref = v;
    }
    xdecref(old);
    return VoidResult();
}

// ---- __annotations__ / __annotate__ ----
ObjResult annotate_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    return or_none(vm, f->annotate.get());
}
VoidResult annotate_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    if (!v) return new_type_error(vm, "__annotate__ cannot be deleted");
    if (v == vm.ctx->none_value) {
        // None drops the function but leaves an annotations dict that was already computed or
        // assigned, so __annotations__ keeps returning that dict.
        f->annotate.set(OwnedRef());
        return VoidResult();
    }
    if (!is_callable(v)) return new_type_error(vm, "__annotate__ must be callable or None");
    // The stored dict belongs to the previous state. Without this, annotations_get would return it
    // and the new function would not be called.
    f->annotations.set(OwnedRef());
    f->annotate.set(OwnedRef::borrow(v));
    return VoidResult();
}
ObjResult annotations_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_FUNC_OR_RAISE(f, o, false);
    // The dict is computed on the first read and then kept, so later reads return the same object
    // and changes made in place to it persist.
    if (OwnedRef a = f->annotations.get()) return a;
    // Keeps the callable alive across the call, which may run code that assigns a different
    // __annotate__.
    OwnedRef fn = f->annotate.get();
    OwnedRef d;
    if (fn) {
        OwnedRef one = new_int_i32(1);
        // No field lock is held while Python code runs. An error returns before anything is
        // stored, so the next read calls the function again.
        DZ_TRY(OwnedRef r, call_one_arg(vm, fn.get(), one.get()));
        if (!is_dict(r.get()))
            return new_type_error(
                vm, fmt::format("__annotate__ returned non-dict of type '{}'", type_short_name(r->type_obj())));
        d = std::move(r);
    } else {
        // The empty dict is stored as well; otherwise an entry added through
        // `f.__annotations__["x"] = int` would be lost with the temporary.
        d = new_dict_object();
    }
    f->annotations.set(d.clone());
    return d;
}
VoidResult annotations_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_FUNC_OR_RAISE(f, o, false);
    if (!v) {
        // Deletion clears only the stored dict. If an annotate function is set, the next read
        // calls it again; assigning None, below, clears both, and the next read gives a new empty
        // dict.
        f->annotations.set(OwnedRef());
        return VoidResult();
    }
    if (v == vm.ctx->none_value) {
        f->annotations.set(OwnedRef());
        f->annotate.set(OwnedRef());
        return VoidResult();
    }
    if (!is_dict(v)) return new_type_error(vm, "__annotations__ must be set to a dict object");
    f->annotations.set(OwnedRef::borrow(v));
    // An assigned dict takes over from the function, which no longer describes the annotations.
    f->annotate.set(OwnedRef());
    return VoidResult();
}

// Members get a getter alone and are read-only, while properties get a pair. Deletion goes through
// the same setter with a null value, so each setter must handle null itself.
void add_function_attributes(ObjectHeader* cls) {
    add_member(cls, "__globals__", MemberKind::Object, &globals_get);
    add_member(cls, "__builtins__", MemberKind::Object, &builtins_get);
    add_member(cls, "__closure__", MemberKind::Object, &closure_get);
    add_property(cls, "__code__", &code_get, &code_set);
    add_property(cls, "__defaults__", &defaults_get, &defaults_set);
    add_property(cls, "__kwdefaults__", &kwdefaults_get, &kwdefaults_set);
    add_property(cls, "__name__", &name_get, &name_set);
    add_property(cls, "__qualname__", &qualname_get, &qualname_set);
    add_property(cls, "__module__", &module_get, &module_set);
    add_property(cls, "__doc__", &doc_get, &doc_set);
    add_property(cls, "__dict__", &fdict_get, &fdict_set);
    add_property(cls, "__annotations__", &annotations_get, &annotations_set);
    add_property(cls, "__annotate__", &annotate_get, &annotate_set);
    add_property(cls, "__type_params__", &type_params_get, &type_params_set);
}

}  // namespace

DZ_REGISTER_CLASS_FINISHER(function_type, add_function_attributes);

}  // namespace dz
