// The classes builtin_function_or_method and method_descriptor.
#include "runtime/call/native_function.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_class.h"

namespace dz {

// method_descr_reduce.cpp
ObjResult method_descriptor_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// ---- builtin_function_or_method -----------------------------------------------------------

namespace {

// Reports the references that can form a cycle, for example an object that stores one of its own
// bound methods in an attribute. A reference field added to the payload and able to take part in a
// cycle has to be visited here too.
void native_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* f = payload_unchecked<PyNativeFunction>(obj);
    if (f->self) visit(f->self.get(), ctx);
    if (f->defining_class) visit(f->defining_class.get(), ctx);
}

ObjResult native_function_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* f = payload_of<PyNativeFunction>(self);
    if (!f) {
        // The values in the record are dropped before the error is returned, since no entry will
        // consume them.
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    uint8_t bound = 0;
    // A static method also has `self` set, to its class, but its entry must not receive it. Called
    // with (a, b), a static entry sees two values and a bound count of 0; a bound method sees
    // (self, a, b) and a count of 1.
    if (f->self && !(f->def->flags & methflags::STATIC)) {
        // The function holds its receiver for the whole call: the record
        // borrows it, so a call writes nothing to the receiver's count
        // unless the entry takes the value out.
        args.args.push_front_borrowed(f->self.get());
        bound = 1;
    }
    // The stored length spares a scan of the C string on every call.
    CallDescription d(std::string_view(f->def->name, f->name_len), bound);
    return memory_guarded(vm, [&] { return f->def->entry(vm, args, d); });
}

// The evaluation loop's fast call: builds the record on the stack.
ObjResult native_function_vectorcall(VirtualMachine& vm, ObjectHeader* self,
                                     ObjectHeader* const* args, size_t nargs,
                                     ObjectHeader* kwnames) {
    // A null payload is not reported here: it falls through to native_function_call, which
    // produces the error.
    auto* f = payload_of<PyNativeFunction>(self);
    // A direct entry expects the receiver first: only a bound function (a
    // method of an object, a module's function) takes that path, with the
    // bound object in front as the entry would receive it.
    if (f && f->def->direct && !kwnames && f->self && !(f->def->flags & methflags::STATIC) && nargs < 4) {
        // Room for the receiver and three arguments, which is why the condition above stops at
        // nargs < 4. With nargs = 3 the loop fills buf[1] to buf[3] and the entry is told 4; a
        // fourth argument goes through the record instead.
        ObjectHeader* buf[4] = {f->self.get()};
        for (size_t i = 0; i < nargs; ++i) buf[i + 1] = args[i];
        ObjResult r = memory_guarded(vm, [&] { return f->def->direct(vm, buf, nargs + 1); });
        // A null value without an error means that the direct entry declined before any effect.
        // The call then starts over from the untouched `args`, so nothing is done twice.
        if (r.is_err() || r.value()) return r;
    }
    FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
    return native_function_call(vm, self, a);
}

ObjResult native_function_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* f = payload_of<PyNativeFunction>(self);
    if (!f) return new_type_error(vm, "unexpected payload for __repr__");
    // The bound object decides the wording. `[].append` prints as a built-in method with the
    // list's address, while a module's function, or one with nothing bound, prints as `<built-in
    // function len>`. A static method is bound to its class and so takes the method form.
    if (f->self && f->self->type_obj() != vm.ctx->module_type)
        return new_str(fmt::format("<built-in method {} of {} object at {:#x}>", f->def->name,
                                   type_short_name(f->self->type_obj()),
                                   reinterpret_cast<uintptr_t>(f->self.get())));
    return new_str(fmt::format("<built-in function {}>", f->def->name));
}

// Consistent with equality: the bound object and the method entry.
CallResult<int64_t> native_function_hash(VirtualMachine& vm, ObjectHeader* self) {
    auto* f = payload_of<PyNativeFunction>(self);
    if (!f) return new_type_error(vm, "unexpected payload for __hash__");
    // Uses the address of the bound object and not its Python hash, so methods of unhashable
    // objects such as lists can still be hashed. This matches the identity test in the comparison
    // below.
    uint64_t a = reinterpret_cast<uintptr_t>(f->self.get());
    uint64_t b = reinterpret_cast<uintptr_t>(f->def);
    // The multiplication spreads the receiver's address over the high bits, and the shift drops
    // low bits of the table address that alignment leaves constant.
    int64_t h = static_cast<int64_t>((a * 0x9e3779b97f4a7c15ull) ^ (b >> 3));
    // Python reserves -1 as the error result of a hash, so that value is replaced by -2.
    return h == -1 ? -2 : h;
}

ObjResult native_function_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                                      PyComparisonOp op) {
    auto* f = payload_of<PyNativeFunction>(self);
    if (!f) return unexpected_compare_payload(vm, op);
    auto* o = payload_of<PyNativeFunction>(other);
    // An operand that is no native function is passed on as -1, kept apart from the 0 that stands
    // for two unequal functions.
    if (!o) return equality_result(vm, op, -1);
    // Two reads of `x.append` make two objects that compare equal, because receiver and table
    // entry are the same. The append methods of two equal but distinct lists differ. A change here
    // needs the same change in the hash.
    return equality_result(vm, op, f->self.get() == o->self.get() && f->def == o->def);
}

ObjResult native_function_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* f = payload_of<PyNativeFunction>(self.get());
    if (!f) return new_downcast_type_error(vm, vm.ctx->builtin_function_or_method_type, self.get());
    // A string result tells pickle to look the function up as a global by that name. This suits a
    // function with a module or with nothing bound; any other needs its receiver saved too.
    if (!f->self || f->module) return new_str(f->def->name);
    DZ_TRY(OwnedRef getattr_fn, builtins_getattr(vm));
    // For a list `x`, `x.append` becomes (getattr, (x, "append")), so unpickling restores the list
    // first and then fetches the method from it.
    return new_tuple_pair(std::move(getattr_fn), new_tuple_pair(f->self.clone(),
                                                                new_str(f->def->name)));
}

ObjResult native_function_reduce_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both arguments are bound so that a wrong count is reported, but the protocol number in the
    // second one does not affect the result.
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    static ObjectHeader* const k_reduce = intern_str("__reduce__");
    DZ_TRY(OwnedRef m, lookup_special_method(vm, pair.first.get(), k_reduce));
    // A lookup that finds nothing succeeds with a null reference, so this case is separate from
    // the errors that DZ_TRY passes on.
    if (!m) return no_attribute_error(vm, pair.first.get(), k_reduce);
    return call_no_args(vm, m.get());
}

const PyMethodDef kNativeFunctionMethods[] = {
    {"__reduce__", &native_function_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
    {"__reduce_ex__", &native_function_reduce_ex, methflags::METHOD | methflags::O,
     "__reduce_ex__($self, ver, /)\n--\n\n"},
};

void fill_native_function_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION | tpflags::HAS_WEAKREF |
              tpflags::MANAGED_WEAKREF;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    // Hash and comparison are installed as a pair and must agree, or equal functions would land in
    // different dict slots.
    r.tp_hash = &native_function_hash;
    // The two call slots must behave alike for the same arguments: the vector form ends in this
    // one whenever no direct entry settles the call.
    r.tp_call = &native_function_call;
    r.tp_vectorcall = &native_function_vectorcall;
    r.tp_repr = &native_function_repr;
    r.tp_richcompare = &native_function_richcompare;
    r.methods = kNativeFunctionMethods;
    r.method_count = std::size(kNativeFunctionMethods);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyNativeFunction, &native_traverse, nullptr);

namespace {

// name_len: the length of def->name, known to the caller.
OwnedRef make_native_function(VirtualMachine& vm, const PyMethodDef* def, uint32_t name_len,
                              OwnedRef self, ObjectHeader* module, ObjectHeader* cls) {
    ObjectHeader* klass = vm.ctx->builtin_function_or_method_type;
    OwnedRef obj = alloc_instance(
        PyNativeFunction{def, std::move(self), module, OwnedRef::borrow(cls), name_len},
        OwnedRef::borrow(klass));
    // Tracked only after the payload is complete, so the collector does not traverse a half-built
    // object.
    gc_track(obj.get());
    return obj;
}

}  // namespace

OwnedRef new_builtin_function(VirtualMachine& vm, const PyMethodDef* def, OwnedRef self,
                              ObjectHeader* module, ObjectHeader* cls) {
    // The length is measured once, at creation. The narrowing cast assumes that a method name fits
    // in 32 bits.
    return make_native_function(vm, def, static_cast<uint32_t>(std::strlen(def->name)),
                                std::move(self), module, cls);
}

DZ_REGISTER_CLASS_SLOTS(builtin_function_or_method_type, fill_native_function_slots);

// ---- method_descriptor ---------------------------------------------------------------------

namespace {

// The receiver (first positional value) is checked by the method body.
ObjResult method_descriptor_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* m = payload_of<PyMethodDescriptor>(self);
    if (!m) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    // The bound count is 1 although nothing is prepended: in `str.upper("a")` the caller has
    // already put the receiver first, and it must count as the receiver, not as an argument.
    CallDescription d(std::string_view(m->def->name, m->name_len), 1);
    return memory_guarded(vm, [&] { return m->def->entry(vm, args, d); });
}

ObjResult method_descriptor_vectorcall(VirtualMachine& vm, ObjectHeader* self,
                                       ObjectHeader* const* args, size_t nargs,
                                       ObjectHeader* kwnames) {
    auto* m = payload_of<PyMethodDescriptor>(self);
    if (m && m->def->direct && !kwnames) {
        // The caller's array is passed on as it is, since the receiver is already in front; no
        // copy means no limit on the argument count. `nargs` can be 0, as in `list.append()`, so a
        // direct entry must check it before reading args[0].
        ObjResult r = memory_guarded(vm, [&] { return m->def->direct(vm, args, nargs); });
        // As for native functions, a null value without an error leads on to the full entry with
        // the same arguments.
        if (r.is_err() || r.value()) return r;
    }
    FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
    return method_descriptor_call(vm, self, a);
}

// Through an instance (None included: the __get__ wrapper has already turned
// an explicit None into no instance): a native function bound to it; an
// owner given beside it must be a class. A class method binds to the
// instance's class, or without an instance to the owner.
ObjResult method_descriptor_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst,
                                ObjectHeader* owner) {
    auto* m = payload_of<PyMethodDescriptor>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __get__");
    // A None owner is the same as none given, so the checks below need to test only for null.
    if (owner == vm.ctx->none_value) owner = nullptr;
    if (m->def->flags & methflags::CLASS) {
        // The instance wins over the owner: `{}.fromkeys` binds dict through the instance's class,
        // while `dict.fromkeys` has no instance and binds the owner.
        ObjectHeader* cls = inst ? inst->type_obj() : owner;
        if (!cls) return new_type_error(vm, "__get__(None, None) is invalid");
        // The receiver may be a subclass, so the class that defines the method is passed along
        // separately; binding to an instance passes none.
        return make_native_function(vm, m->def, m->name_len, OwnedRef::borrow(cls), nullptr,
                                    m->typ.get());
    }
    // Reading the method on the class itself, as in `str.upper`, gives the descriptor back
    // unchanged.
    if (!inst) return OwnedRef::borrow(self);
    if ((m->def->flags & methflags::METHOD) && owner && !object_is_instance_of_type(owner, vm.ctx->type_type))
        return new_type_error(vm, fmt::format("descriptor '{}' needs a type, not '{}', as arg 2", m->def->name,
                                              type_short_name(owner->type_obj())));
    // Keeps a method from being bound to an object of an unrelated class: `str.upper.__get__(5)`
    // fails with "descriptor 'upper' for 'str' objects doesn't apply to a 'int' object".
    if (!object_is_instance_of_type(inst, m->typ.get()))
        return new_type_error(
            vm, fmt::format("descriptor '{}' for '{}' objects doesn't apply to a '{}' object",
                            m->def->name, type_short_name(m->typ.get()),
                            type_short_name(inst->type_obj())));
    return make_native_function(vm, m->def, m->name_len, OwnedRef::borrow(inst), nullptr,
                                nullptr);
}

ObjResult method_descriptor_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* m = payload_of<PyMethodDescriptor>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __repr__");
    return new_str(fmt::format("<method '{}' of '{}' objects>", m->def->name,
                               type_short_name(m->typ.get())));
}

// Both fields are set to the same class at creation, each with a reference of its own. Each one
// needs its own visit, or the collector would see one reference to the class too few.
void method_descriptor_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* m = payload_unchecked<PyMethodDescriptor>(obj);
    if (m->typ) visit(m->typ.get(), ctx);
    if (m->objclass) visit(m->objclass.get(), ctx);
}

const PyMethodDef kMethodDescriptorMethods[] = {
    {"__reduce__", &method_descriptor_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
};

void fill_method_descriptor_slots(TypeSlotRecord& r) {
    // METHOD_DESCRIPTOR announces that a method call may skip __get__ and pass the receiver as the
    // first argument, which is the layout both call slots here accept.
    r.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION |
              tpflags::METHOD_DESCRIPTOR;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.tp_call = &method_descriptor_call;
    r.tp_vectorcall = &method_descriptor_vectorcall;
    r.tp_repr = &method_descriptor_repr;
    r.tp_descr_get = &method_descriptor_get;
    r.methods = kMethodDescriptorMethods;
    r.method_count = std::size(kMethodDescriptorMethods);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyMethodDescriptor, &method_descriptor_traverse, nullptr);

namespace {
// `name`: the interned def->name.
OwnedRef make_method_descriptor(VirtualMachine& vm, ObjectHeader* cls, const PyMethodDef* def,
                                ObjectHeader* name) {
    // The name is kept as a bare pointer and relies on the interned string staying alive. The
    // object is returned untracked because the callers differ: new_method_descriptor tracks it,
    // while make_method_table_entry does so only for heap classes.
    return alloc_instance(
        PyMethodDescriptor{def, OwnedRef::borrow(cls), name, OwnedRef::borrow(cls),
                           static_cast<uint32_t>(as_wtf8(name).size())},
        OwnedRef::borrow(vm.ctx->method_descriptor_type));
}
}  // namespace

OwnedRef new_method_descriptor(VirtualMachine& vm, ObjectHeader* cls, const PyMethodDef* def) {
    OwnedRef obj = make_method_descriptor(vm, cls, def, intern_str(def->name));
    gc_track(obj.get());
    return obj;
}

DZ_REGISTER_CLASS_SLOTS(method_descriptor_type, fill_method_descriptor_slots);

// ---- method tables ------------------------------------------------------------------------

OwnedRef method_entry_to_object(VirtualMachine& vm, ObjectHeader* cls, const PyMethodDef* def) {
    // The class is bound as `self` so that the function can name its owner; the STATIC flag keeps
    // it out of the arguments at call time.
    if (def->flags & methflags::STATIC)
        return new_builtin_function(vm, def, OwnedRef::borrow(cls), nullptr, cls);
    // Class and instance methods share one kind of object; the flag is looked at again when
    // __get__ chooses what to bind.
    if (def->flags & (methflags::CLASS | methflags::METHOD))
        return new_method_descriptor(vm, cls, def);
    // An entry with none of the three flags is a mistake in a native table, which a running
    // program cannot recover from.
    fatal_fault("method entry is neither static, class nor instance method");
}

namespace {
// Classes can be set up before the thread has a current machine. In that case the caller's `local`
// is given just the global context, which creating these objects reads, and the result points into
// it, so `local` must outlive its use.
VirtualMachine* vm_or_local(VirtualMachine& local) {
    if (VirtualMachine* cur = current_vm()) return cur;
    local.ctx = &global_context();
    return &local;
}
}  // namespace

OwnedRef make_method_table_entry(ObjectHeader* cls, const PyMethodDef* def, ObjectHeader* name) {
    VirtualMachine local;
    VirtualMachine* vm = vm_or_local(local);
    // A native class's entries are immortal and never tracked (as
    // set_native_class_attr leaves them).
    bool native = !type_payload(cls)->is_heap();
    if (def->flags & methflags::STATIC) {
        OwnedRef f = new_builtin_function(*vm, def, OwnedRef::borrow(cls), nullptr, cls);
        // new_builtin_function has already tracked the object, so for a native class this has to
        // be undone. The descriptor below starts untracked and needs the opposite step, for heap
        // classes only.
        if (native) gc_untrack(f.get());
        return f;
    }
    if (def->flags & (methflags::CLASS | methflags::METHOD)) {
        OwnedRef m = make_method_descriptor(*vm, cls, def, name);
        if (!native) gc_track(m.get());
        return m;
    }
    fatal_fault("method entry is neither static, class nor instance method");
}

void install_method_table(ObjectHeader* cls) {
    PyType* t = type_payload(cls);
    // Only a native class whose attrs_tag is still 0 takes the deferred path; any other class gets
    // finished objects from the loop at the end.
    if (!t->is_heap() && t->attrs_tag == 0) {
        // Markers: each entry is made on its first lookup (most never are).
        static_assert(alignof(PyMethodDef) >= 2, "a marker keeps bit 0 of the entry's address");
        std::vector<std::pair<ObjectHeader*, ObjectHeader*>> items;
        items.reserve(t->slots.method_count);
        for (uint32_t i = 0; i < t->slots.method_count; ++i) {
            const PyMethodDef* def = &t->slots.methods[i];
            // Bit 0 tells a marker from a real object pointer: an entry at 0x1000 is stored as
            // 0x1001. Whoever reads the attribute must clear the bit to get the table entry and
            // must not use the marker as an object.
            items.emplace_back(intern_str(def->name),
                               reinterpret_cast<ObjectHeader*>(reinterpret_cast<uintptr_t>(def) | 1));
        }
        type_store_attr_run(cls, items.data(), items.size(), false);
        return;
    }
    VirtualMachine local;
    VirtualMachine* cur = vm_or_local(local);
    // Builds each object at once, through the ordinary attribute path.
    for (uint32_t i = 0; i < t->slots.method_count; ++i) {
        const PyMethodDef* def = &t->slots.methods[i];
        set_native_class_attr(cls, intern_str(def->name), method_entry_to_object(*cur, cls, def));
    }
}

namespace {

// __new__(subtype, *args, **kwargs) of a class.
ObjResult tp_new_wrapper(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // native_function_call put this class in front, because the __new__ entry has no STATIC flag.
    // For `object.__new__(C, 1)` the record holds (object, C, 1): the first value taken is object,
    // the second is C, and (1) remains for the constructor.
    OwnedRef self = args.args.take_front();  // the class this __new__ belongs to
    // The first value comes from the function object and not from the Python caller, so its
    // absence is an internal fault and raises no exception.
    if (!self || !is_type(self.get())) fatal_fault("__new__ without its class");
    OwnedRef sub = args.args.take_front();
    std::string owner = type_slot_name(self.get());
    // `int.__new__()` ends here, with the message "int.__new__(): not enough arguments".
    if (!sub) {
        args.clear();
        return new_type_error(vm, fmt::format("{}.__new__(): not enough arguments", owner));
    }
    // `int.__new__(5)` ends here, with "X is not a type object (int)". The test must come before
    // the subclass check, which takes `sub` as a class.
    if (!is_type(sub.get())) {
        args.clear();
        return new_type_error(vm, fmt::format("{}.__new__(X): X is not a type object ({})", owner,
                                              type_short_name(sub->type_obj())));
    }
    // S must derive from X, be instantiable, and share X's constructor at its
    // nearest native base, else X's constructor would build the wrong payload.
    if (VoidResult ok = tp_new_method_check(vm, self.get(), sub.get()); ok.is_err()) {
        args.clear();
        return ok.take_err();
    }
    // The constructor is taken from the class that owns this __new__, not from `sub`. A Python
    // override in `sub` often calls its base's __new__, and using the slot of `sub` would lead
    // straight back into that override.
    NewFunc f = slot_get(type_payload(self.get())->slots.tp_new);
    if (!f) {
        args.clear();
        return new_type_error(vm, fmt::format("cannot create '{}' instances", owner));
    }
    // Both leading classes have been removed from the record, so the constructor sees just the
    // remaining arguments and gets the class to build separately.
    return f(vm, sub.get(), args);
}

// Carries KEYWORDS without STATIC on purpose: tp_new_wrapper depends on the bound class arriving
// as the first value.
const PyMethodDef kTpNewDef = {"__new__", &tp_new_wrapper, methflags::KEYWORDS,
                               "__new__($type, *args, **kwargs)\n--\n\n"
                               "Create and return a new object.  "
                               "See help(type) for accurate signature."};

}  // namespace

OwnedRef new_tp_new_method(ObjectHeader* cls) {
    VirtualMachine local;
    VirtualMachine* cur = current_vm();
    if (!cur) {
        local.ctx = &global_context();
        cur = &local;
    }
    // All classes share one table entry and differ in the bound class, so `int.__new__` and
    // `str.__new__` compare unequal although their entry is the same.
    return new_builtin_function(*cur, &kTpNewDef, OwnedRef::borrow(cls), nullptr, cls);
}

}  // namespace dz
