// The classes `function` and `method`.
#include "runtime/call/function.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/cell.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"

namespace dz {

// ---- function ----------------------------------------------------------------------------

namespace {

// Reports the references the payload holds, in three groups that differ in how they are read:
// plain fields, the two defaults under their lock, and the LockedRef fields, which do their own
// visiting. A new reference field has to be added here, and to function_clear as well if it can
// take part in a cycle.
void function_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* f = payload_unchecked<PyFunction>(obj);
    for (ObjectHeader* r : {f->code.get(), f->globals.get(), f->builtins.get(), f->closure.get()})
        if (r) visit(r, ctx);
    // Uses try_lock so that a traversal does not wait for a thread that is reading or changing the
    // defaults. When the lock is taken, this pass leaves the two defaults unreported.
    if (f->defaults_lock.try_lock()) {
        if (f->defaults) visit(f->defaults.get(), ctx);
        if (f->kwdefaults) visit(f->kwdefaults.get(), ctx);
        f->defaults_lock.unlock();
    }
    for (const LockedRef* l : {&f->name, &f->qualname, &f->type_params, &f->annotations, &f->annotate,
                               &f->module, &f->doc})
        l->traverse(visit, ctx);
}

// Breaks cycles through the mutable fields and the closure (the fixed code,
// globals and builtins go with the object). What stays readable afterwards
// holds harmless values: None, the empty tuple and empty names.
void function_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    // References are moved into `out` and not released here. Dropping the last count of an object
    // can run further code, which must not happen while defaults_lock is held or while the
    // function is half cleared.
    auto* f = payload_unchecked<PyFunction>(obj);
    if (f->closure) out.push_back(f->closure.release());
    {
        MutexGuard g(f->defaults_lock);
        if (f->defaults) out.push_back(f->defaults.release());
        if (f->kwdefaults) out.push_back(f->kwdefaults.release());
    }
    // These two fields stay empty afterwards, unlike the ones below. take() may also yield null,
    // since new_function_object does not set either of them.
    for (LockedRef* l : {&f->annotations, &f->annotate})
        if (ObjectHeader* r = l->take()) out.push_back(r);
    CoreContext& ctx = global_context();
    const std::pair<LockedRef*, ObjectHeader*> replaced[] = {
        {&f->type_params, ctx.empty_tuple}, {&f->module, ctx.none_value}, {&f->doc, ctx.none_value},
        {&f->name, ctx.empty_str},         {&f->qualname, ctx.empty_str}};
    // The old value is taken out before the replacement goes in, so its reference reaches `out`
    // and set() finds an empty field. borrow() takes a new count on the shared constant, which the
    // field then owns.
    for (const auto& [field, value] : replaced) {
        if (ObjectHeader* r = field->take()) out.push_back(r);
        field->set(OwnedRef::borrow(value));
    }
}

// Next version to hand out. Zero means that the numbers have run out, and next_func_version leaves
// it at zero from then on.
std::atomic<uint32_t> g_func_version{1};
// Entry points of the evaluation loop, null until the setters below install them. The release
// store in a setter pairs with the acquire load at the call, so a thread that sees the pointer
// also sees what was written before it was installed.
std::atomic<InvokeFunctionFn> g_invoke_function{nullptr};
std::atomic<InvokeVectorFn> g_invoke_vector{nullptr};
std::atomic<uint32_t> g_function_modifications{0};

// Runs the function from an argument record. The callee owns the record, so both early exits empty
// it before they return an error; otherwise the installed entry point takes it over.
ObjResult function_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (!has_payload<PyFunction>(self)) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    InvokeFunctionFn f = g_invoke_function.load(std::memory_order_acquire);
    if (!f) {
        args.clear();
        return new_runtime_error(vm, "Python functions cannot run: no evaluation loop");
    }
    return f(vm, self, args, nullptr);
}

// The call protocol's vector entry: binds straight from the caller's values.
ObjResult function_vectorcall(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* const* args,
                              size_t nargs, ObjectHeader* kwnames) {
    // Without an installed vector entry, or when `self` lacks the function payload, the values are
    // packed into a record and go through function_call. That keeps the errors for both cases in
    // one place.
    InvokeVectorFn f = g_invoke_vector.load(std::memory_order_acquire);
    if (f && has_payload<PyFunction>(self)) return f(vm, self, args, nargs, kwnames);
    FuncArgs a = func_args_from_kwnames(args, nargs, kwnames);
    return function_call(vm, self, a);
}

// Binding step of attribute access. It returns the function itself for access through a class and
// a bound method for access through an instance.
ObjResult function_get(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* inst,
                       ObjectHeader* owner) {
    if (!object_is_instance_of_type(self, vm.ctx->function_type))
        return new_downcast_type_error(vm, vm.ctx->function_type, self);
    if (!has_payload<PyFunction>(self))
        return new_runtime_error(vm, fmt::format("Expected payload 'function' but '{}' found.",
                                                 type_short_name(self->type_obj())));
    // A null instance and None are treated alike, so None alone cannot tell class access from
    // access on the None object. The owner decides: with inst None and some class C as owner the
    // plain function comes back, while with NoneType as owner the function is bound to None.
    if (!inst) inst = vm.ctx->none_value;
    if (inst == vm.ctx->none_value && owner != vm.ctx->NoneType_type)
        return OwnedRef::borrow(self);
    return new_bound_method(vm, OwnedRef::borrow(inst), OwnedRef::borrow(self));
}

ObjResult function_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* f = payload_of<PyFunction>(self);
    if (!f) return new_type_error(vm, "unexpected payload for __repr__");
    // `q` holds its own count, so the text viewed by `name` stays valid until the string is
    // formatted, even if another thread replaces the qualified name meanwhile.
    OwnedRef q = f->qualname.get();
    std::string_view name = q && is_str(q.get()) ? as_wtf8(q.get()) : std::string_view("?");
    return new_str(fmt::format("<function {} at {:#x}>", name, reinterpret_cast<uintptr_t>(self)));
}

// Declared ahead because the slot table below needs its address, while the definition comes after
// new_function_for_code, which it calls. Both declarations sit in the unnamed namespace and name
// the same function.
ObjResult function_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);

void fill_function_slots(TypeSlotRecord& r) {
    // HAS_DICT is what makes new_function_object allocate an attribute dictionary for instances of
    // this class.
    r.flags = tpflags::IMMUTABLETYPE | tpflags::METHOD_DESCRIPTOR | tpflags::HAS_DICT |
              tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.doc =
        "Create a function object.\n\n  code\n    a code object\n  globals\n    the globals "
        "dictionary\n  name\n    a string that overrides the name from the code object\n  "
        "argdefs\n    a tuple that specifies the default argument values\n  closure\n    a tuple "
        "that supplies the bindings for free variables\n  kwdefaults\n    a dictionary that "
        "specifies the default keyword argument values";
    r.tp_call = &function_call;
    r.tp_vectorcall = &function_vectorcall;
    r.tp_repr = &function_repr;
    r.tp_descr_get = &function_get;
    r.tp_new = &function_new;
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyFunction, &function_traverse, &function_clear);

// Hands out a distinct non-zero version per call until the counter wraps. A failed exchange
// reloads `v`, so two threads cannot receive the same number. The call that gets 0xFFFFFFFF stores
// 0, and later calls then skip the loop and return 0, so no number is used twice. Relaxed order is
// enough because only the uniqueness of the number matters.
uint32_t next_func_version() {
    uint32_t v = g_func_version.load(std::memory_order_relaxed);
    while (v != 0 && !g_func_version.compare_exchange_weak(v, v + 1, std::memory_order_relaxed)) {
    }
    return v;
}

void set_invoke_function(InvokeFunctionFn fn) {
    g_invoke_function.store(fn, std::memory_order_release);
}

void set_invoke_function_vector(InvokeVectorFn fn) { g_invoke_vector.store(fn, std::memory_order_release); }

// Sets the version to 0, a value next_func_version gives out only after its numbers are exhausted,
// so the function no longer matches a non-zero version remembered earlier. The counter records
// that a change took place.
void clear_function_version(PyFunction* f) {
    std::atomic_ref<uint32_t>(f->func_version).store(0, std::memory_order_release);
    g_function_modifications.fetch_add(1, std::memory_order_relaxed);
}

// Number of clear_function_version calls since the last reset, modulo 2^32.
uint32_t function_modification_count() { return g_function_modifications.load(std::memory_order_relaxed); }
void reset_function_modification_count() { g_function_modifications.store(0, std::memory_order_seq_cst); }

// Builds a function from the parts in `init`, which are moved out of it. A null `cls` stands for
// the standard function class. Missing name, qualname, module and doc become None, whereas
// closure, defaults and kwdefaults stay null when absent, so readers of those three must test for
// null.
OwnedRef new_function_object(VirtualMachine& vm, FunctionInit init, ObjectHeader* cls) {
    if (!cls) cls = vm.ctx->function_type;
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyFunction>(OwnedRef::borrow(cls), std::move(dict));
    auto* f = payload_unchecked<PyFunction>(obj.get());
    auto or_none = [&](OwnedRef r) {
        return r ? std::move(r) : OwnedRef::borrow(vm.ctx->none_value);
    };
    f->code = std::move(init.code);
    f->globals = std::move(init.globals);
    f->builtins = std::move(init.builtins);
    f->closure = std::move(init.closure);
    // Written without defaults_lock: the object has not been tracked or returned yet, so no other
    // thread can reach it.
    f->defaults = std::move(init.defaults);
    f->kwdefaults = std::move(init.kwdefaults);
    f->name.set(or_none(std::move(init.name)));
    f->qualname.set(or_none(std::move(init.qualname)));
    f->type_params.set(OwnedRef::borrow(vm.ctx->empty_tuple));
    f->module.set(or_none(std::move(init.module)));
    f->doc.set(or_none(std::move(init.doc)));
    f->func_version = next_func_version();
    // Tracking comes last, so that the collector meets the object with its fields filled in. A
    // field assigned after this point can be seen by a traversal while it changes.
    gc_track(obj.get());
    return obj;
}

DZ_REGISTER_CLASS_SLOTS(function_type, fill_function_slots);

// ---- method ------------------------------------------------------------------------------

namespace {

void bound_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* m = payload_unchecked<PyBoundMethod>(obj);
    if (m->object) visit(m->object.get(), ctx);
    if (m->function) visit(m->function.get(), ctx);
}

// Calls through the record: the receiver becomes the first positional value, with a count of its
// own because the record releases what it holds. The record is then handed on to the underlying
// function.
ObjResult method_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* m = payload_of<PyBoundMethod>(self);
    if (!m) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    args.args.push_front(m->object.clone());
    return call_object(vm, m->function.get(), std::move(args));
}

// The vector entry: the receiver goes in front of the caller's values.
ObjResult method_vectorcall(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* const* args, size_t nargs,
                            ObjectHeader* kwnames) {
    auto* m = payload_of<PyBoundMethod>(self);
    if (!m) return unexpected_call_payload(vm, self);
    // `args` holds nargs positional values followed by one value per keyword name, so the copy has
    // to cover both parts.
    size_t total = nargs + (kwnames ? tuple_len(kwnames) : 0);
    ObjectHeader* inline_buf[8];
    std::vector<ObjectHeader*> heap_buf;
    ObjectHeader** buf = inline_buf;
    // One slot is added for the receiver. With 5 positional and 2 keyword values total is 7, and
    // the 8 slots on the stack just suffice; one more value moves the buffer to the heap.
    if (total + 1 > 8) {
        heap_buf.resize(total + 1);
        buf = heap_buf.data();
    }
    // The buffer holds borrowed pointers: the receiver is kept alive by the method and the rest by
    // the caller. Keyword values keep their place behind the positional ones, so `kwnames` passes
    // through unchanged and only the positional count grows by one.
    buf[0] = m->object.get();
    for (size_t i = 0; i < total; ++i) buf[i + 1] = args[i];
    return call_object(vm, m->function.get(), buf, nargs + 1, kwnames);
}

// Mixes the function's hash with the receiver's address. It uses the receiver's identity, not its
// hash, so methods of unhashable objects can be hashed too, and it agrees with method_richcompare,
// which also compares by identity.
CallResult<int64_t> method_hash(VirtualMachine& vm, ObjectHeader* self) {
    auto* m = payload_of<PyBoundMethod>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __hash__");
    DZ_TRY(int64_t h, object_hash(vm, m->function.get()));
    uint64_t u = static_cast<uint64_t>(h);
    uint32_t addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m->object.get()));
    // The low 32 bits of the address are folded into the low half and the high half is kept. A
    // hash of 0x100000005 with low address bits 0x3 gives 0x100000006.
    u = (u & 0xFFFFFFFF00000000ull) | (addr ^ static_cast<uint32_t>(u));
    int64_t r = static_cast<int64_t>(u);
    // Python reserves -1 as the error value of a hash, so that result is mapped to -2.
    return r == -1 ? -2 : r;
}

// Two bound methods are equal when both the function and the receiver are the same objects;
// receivers that merely compare equal do not count. An operand that is not a bound method passes
// -1, which is distinct from the 0 and 1 of a real comparison.
ObjResult method_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                             PyComparisonOp op) {
    auto* m = payload_of<PyBoundMethod>(self);
    if (!m) return unexpected_compare_payload(vm, op);
    auto* o = payload_of<PyBoundMethod>(other);
    if (!o) return equality_result(vm, op, -1);
    return equality_result(
        vm, op, m->function.get() == o->function.get() && m->object.get() == o->object.get());
}

ObjResult method_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* m = payload_of<PyBoundMethod>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __repr__");
    // Falls back from __qualname__ to __name__, and to "?" when neither yields a str. A lookup
    // that fails with an error ends the repr, while an absent attribute moves on to the next
    // choice. `name` must stay alive because `text` may view its contents.
    DZ_TRY(OwnedRef name, get_attribute_opt(vm, m->function.get(), vm.ctx->names.__qualname__));
    if (!name) {
        DZ_TRY(OwnedRef n2, get_attribute_opt(vm, m->function.get(), vm.ctx->names.__name__));
        name = std::move(n2);
    }
    std::string_view text = name && is_str(name.get()) ? as_wtf8(name.get()) : "?";
    DZ_TRY(OwnedRef r, object_repr(vm, m->object.get()));
    return new_str(fmt::format("<bound method {} of {}>", text, as_wtf8(r.get())));
}

// Looks on the method's own type first and forwards the rest to the function, so attributes set on
// the function can be read through the method. A name without an interned twin skips the type
// lookup. Attributes found on the type are bound to the method, not to the receiver.
ObjResult method_getattro(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name) {
    auto* m = payload_of<PyBoundMethod>(self);
    if (!m) return new_type_error(vm, "unexpected payload for __getattribute__");
    if (ObjectHeader* key = interned_twin(name)) {
        if (OwnedRef attr = type_lookup(self->type_obj(), key))
            return bind_class_attribute(vm, attr.get(), self);
    }
    return get_attr(vm, m->function.get(), name);
}

// A bound method stays as it is when fetched through another object: its receiver is not replaced.
ObjResult method_get(VirtualMachine&, ObjectHeader* self, ObjectHeader*, ObjectHeader*) {
    return OwnedRef::borrow(self);
}

// Python-level constructor, taking the callable first and the receiver second. Unlike
// new_bound_method, it checks its arguments and accepts subclasses of `method`.
ObjResult method_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("method");
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    // `func` and `inst` are borrowed from `pair` and are used for the checks only; the allocation
    // below moves both references out.
    ObjectHeader* func = pair.first.get();
    ObjectHeader* inst = pair.second.get();
    if (!is_callable(func)) return new_type_error(vm, "first argument must be callable");
    if (inst == vm.ctx->none_value) return new_type_error(vm, "instance must not be None");
    if (!type_is_subtype(cls, vm.ctx->method_type))
        return new_type_error(vm, fmt::format("'{}' is not a subtype of '{}'", type_slot_name(cls),
                                              "method"));
    // The payload is built as a plain PyBoundMethod, so a subclass whose instances have a
    // different basic size is refused.
    if (type_payload(cls)->slots.basic_size != type_payload(vm.ctx->method_type)->slots.basic_size)
        return new_type_error(vm, fmt::format("cannot create '{}' instance: size differs from base "
                                              "type '{}'",
                                              type_slot_name(cls), "method"));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // The order is swapped here: the payload takes the receiver first, whereas the arguments
    // arrive with the function first.
    OwnedRef obj = alloc_instance(PyBoundMethod{std::move(pair.second), std::move(pair.first)},
                                  OwnedRef::borrow(cls), std::move(dict));
    gc_track(obj.get());
    return obj;
}

// __reduce__: (getattr, (object, function.__name__)).
ObjResult method_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* m = payload_of<PyBoundMethod>(self.get());
    if (!m) return new_downcast_type_error(vm, vm.ctx->method_type, self.get());
    DZ_TRY(OwnedRef getattr_fn, builtins_getattr(vm));
    DZ_TRY(OwnedRef name, get_attr_str(vm, m->function.get(), "__name__"));
    return new_tuple_pair(std::move(getattr_fn), new_tuple_pair(m->object.clone(), std::move(name)));
}

// __dir__: dir(function), sorted as dir() sorts it, followed by the names a
// bound method adds that the function does not already list.
ObjResult method_dir(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* m = payload_of<PyBoundMethod>(self.get());
    if (!m) return new_downcast_type_error(vm, vm.ctx->method_type, self.get());
    ObjectHeader* fn = m->function.get();
    DZ_TRY(SpecialMethod dm, lookup_special_method_ex(vm, fn, vm.ctx->names.__dir__, true));
    if (!dm.callable) return new_type_error(vm, "object does not provide __dir__");
    DZ_TRY(OwnedRef names, call_special_method(vm, dm, nullptr, 0));
    // list() copies the names into a new list, so the sorting and appending below leave the object
    // returned by __dir__ untouched.
    DZ_TRY(OwnedRef out, call_one_arg(vm, vm.ctx->list_type, names.get()));
    PyList* l = list_payload(out.get());
    if (!l) return new_type_error(vm, "list() did not return a list");
    DZ_CHECK(list_sort(vm, *l, nullptr, false));
    // Holds copies of the text, because the snapshot that keeps the names alive ends with the
    // loop. Items that are not str are left out of the comparison but remain in the result.
    std::vector<std::string> seen;
    for (const OwnedRef& item : list_snapshot(*l)) {
        std::string_view text;
        if (is_str(item.get()) && as_str(item.get(), text)) seen.emplace_back(text);
    }
    // Added after the sort, so these names stand at the end in this order. If the function lists
    // __doc__ but not __self__, then __self__ is appended and __doc__ is not repeated.
    for (const char* extra : {"__self__", "__func__", "__doc__", "__module__", "__call__", "__get__",
                              "__repr__"}) {
        if (std::find(seen.begin(), seen.end(), extra) == seen.end())
            DZ_CHECK(list_append_checked(vm, *l, new_str(extra)));
    }
    return out;
}

// Although flagged NOARGS, both handlers receive the method object itself as a positional value,
// which is why they bind one argument.
const PyMethodDef kMethodMethods[] = {
    {"__reduce__", &method_reduce, methflags::METHOD | methflags::NOARGS,
     "__reduce__($self, /)\n--\n\n"},
    {"__dir__", &method_dir, methflags::METHOD | methflags::NOARGS, "__dir__($self, /)\n--\n\n"},
};

void fill_method_slots(TypeSlotRecord& r) {
    r.flags = tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;
    r.doc = "Create a bound instance method object.";
    r.tp_hash = &method_hash;
    r.tp_call = &method_call;
    r.tp_vectorcall = &method_vectorcall;
    r.tp_repr = &method_repr;
    r.tp_getattro = &method_getattro;
    r.tp_richcompare = &method_richcompare;
    r.tp_descr_get = &method_get;
    r.tp_new = &method_new;
    r.methods = kMethodMethods;
    r.method_count = std::size(kMethodMethods);
}

}  // namespace

// No clear function is given, so a cycle that runs through a bound method has to be broken at
// another object in it, such as the function through function_clear.
DZ_DEFINE_PAYLOAD(PyBoundMethod, &bound_traverse, nullptr);

// Takes over both references, receiver first. Nothing is checked here, so callers must pass a
// non-null receiver and function: the call, repr and hash paths use both without testing for null.
OwnedRef new_bound_method(VirtualMachine& vm, OwnedRef instance, OwnedRef function) {
    OwnedRef obj = alloc_instance(PyBoundMethod{std::move(instance), std::move(function)},
                                  OwnedRef::borrow(vm.ctx->method_type));
    gc_track(obj.get());
    return obj;
}

DZ_REGISTER_CLASS_SLOTS(method_type, fill_method_slots);

}  // namespace dz

#include "runtime/protocol/protocol.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame.h"

namespace dz {

// Makes a function of the standard class from a code object and its globals, without defaults or
// closure; function_new adds those afterwards. A non-code object is a fatal error here and not a
// Python exception, so callers must check the type first.
ObjResult new_function_for_code(VirtualMachine& vm, ObjectHeader* code, ObjectHeader* globals) {
    CodeObject* c = code_payload(code);
    if (!c) fatal_fault("function for a non-code object");
    FunctionInit init;
    init.name = c->co_name.clone();
    // __module__ from globals["__name__"]; a missing key counts as absent.
    ObjectHeader* name_key = vm.ctx->names.__name__;
    // An error in this lookup is returned to the caller. An absent key leaves the module null,
    // which new_function_object turns into None.
    DZ_TRY(OwnedRef module, mapping_get_opt(vm, globals, name_key));
    init.module = std::move(module);
    // Builtins from globals["__builtins__"], else the running frame's, else
    // the builtins module's namespace; a module stands for its namespace.
    OwnedRef builtins;
    {
        ObjResult r = mapping_get_opt(vm, globals, vm.ctx->names.__builtins__);
        // A failed lookup is not passed on: it leaves `builtins` null, as a missing key does, and
        // the fallbacks below apply.
        if (r.ok()) builtins = r.take();
    }
    if (!builtins) {
        InterpreterFrame* fr = vm.current_frame.load(std::memory_order_relaxed);
        if (fr && fr->builtins) builtins = OwnedRef::borrow(fr->builtins);
        else if (vm.builtins) builtins = OwnedRef::borrow(vm.builtins);
    }
    // Runs after the fallbacks, so a module from any of the three sources is replaced by its
    // namespace.
    if (builtins && builtins->type_obj() == vm.ctx->module_type) {
        builtins = object_instance_dict_opt(builtins.get());
    }
    init.builtins = std::move(builtins);
    // The flag says that the first constant is the docstring. Without it the first constant is an
    // ordinary value, and doc stays null to become None.
    if ((c->co_flags & coflags::HAS_DOCSTRING) && !c->co_consts.empty()) init.doc = c->co_consts[0].clone();
    init.qualname = c->co_qualname.clone();
    init.code = OwnedRef::borrow(code);
    init.globals = OwnedRef::borrow(globals);
    return new_function_object(vm, std::move(init));
}

namespace {

// function(code, globals, name=None, argdefs=None, closure=None,
// kwdefaults=None): a function for a code object, as the evaluation loop
// makes one, with the given name, defaults and closure cells.
ObjResult function_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("function");
    // Two to six arguments: the first two are required, and the other four can be given by
    // position or by keyword.
    ArgBinder b(vm, args, d, 2, 6);
    OwnedRef code = b.required();
    OwnedRef globals = b.required();
    OwnedRef name = b.pos_or_kw("name");
    OwnedRef argdefs = b.pos_or_kw("argdefs");
    OwnedRef closure = b.pos_or_kw("closure");
    OwnedRef kwdefaults = b.pos_or_kw("kwdefaults");
    DZ_CHECK(b.finish());
    ObjectHeader* none = vm.ctx->none_value;
    // An omitted argument is null and an explicit None is the None object; both count as not
    // given.
    auto given = [none](const OwnedRef& r) { return r && r.get() != none; };
    CodeObject* c = code_payload(code.get());
    if (!c) return new_downcast_type_error(vm, vm.ctx->code_type, code.get());
    if (!object_is_instance_of_type(globals.get(), vm.ctx->dict_type))
        return new_downcast_type_error(vm, vm.ctx->dict_type, globals.get());
    if (given(name) && !is_str(name.get())) return new_type_error(vm, "arg 3 (name) must be None or string");
    if (given(argdefs) && !object_is_instance_of_type(argdefs.get(), vm.ctx->tuple_type))
        return new_type_error(vm, "arg 4 (defaults) must be None or tuple");
    if (given(closure) && !object_is_instance_of_type(closure.get(), vm.ctx->tuple_type))
        return new_type_error(vm, "arg 5 (closure) must be None or tuple");
    if (given(kwdefaults) && !object_is_instance_of_type(kwdefaults.get(), vm.ctx->dict_type))
        return new_type_error(vm, "arg 6 (kwdefaults) must be None or dict");
    // The closure must supply exactly one cell per free variable of the code. With two free
    // variables, a tuple of one cell fails with "requires closure of length 2, not 1". With no
    // free variables, None and an empty tuple are both accepted.
    uint32_t nfree = c->nfreevars();
    if (given(closure)) {
        size_t n = tuple_len(closure.get());
        if (n != nfree) {
            // Keeps the code's name alive while its text is being formatted.
            OwnedRef co_name = c->co_name.clone();
            return new_value_error(vm, fmt::format("{} requires closure of length {}, not {}",
                                                   as_wtf8(co_name.get()), nfree, n));
        }
        for (size_t i = 0; i < n; ++i) {
            ObjectHeader* cell = tuple_item(closure.get(), i);
            if (!is_cell(cell)) return new_downcast_type_error(vm, vm.ctx->cell_type, cell);
        }
    } else if (nfree > 0) {
        return new_type_error(vm, "arg 5 (closure) must be tuple");
    }
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->function_type));
    DZ_TRY(OwnedRef fn, new_function_for_code(vm, code.get(), globals.get()));
    auto* f = payload_unchecked<PyFunction>(fn.get());
    if (given(name)) {
        // The given name replaces both names taken from the code object. The first store clones
        // the reference because the second one moves it away.
        f->name.set(name.clone());
        f->qualname.set(std::move(name));
    }
    if (given(closure)) f->closure = std::move(closure);
    // The function is already tracked by the collector, so its defaults are changed under the lock
    // that function_traverse tries to take.
    MutexGuard g(f->defaults_lock);
    if (given(argdefs)) f->defaults = std::move(argdefs);
    if (given(kwdefaults)) f->kwdefaults = std::move(kwdefaults);
    return fn;
}

}  // namespace

}  // namespace dz
