// The classes weakref, weakproxy and weakcallableproxy, and the functions of
// the _weakref module.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/weakref/weakref.h"
#include "runtime/weakref/weakref_module.h"
#include "types/containers/iter.h"

namespace dz {

// proxy_number.cpp
void fill_proxy_number_slots(NumberSlots& n);

namespace {

// Implements Python's weak references and proxies on top of the PyWeak payload, along with the
// functions of the _weakref module. Both kinds of object are built by make_weak_reference. An
// operation that needs the referent first upgrades it to a strong reference and holds that while
// it works; a reference then answers for itself, whereas a proxy passes the operation on. Once the
// referent is dead, calling a reference gives None and comparing it falls back on identity, while
// a forwarding proxy raises ReferenceError. The fill functions put all this into slot records,
// which the registrations near the end tie to the classes.
ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// ---- weakref ----------------------------------------------------------------------------

ObjResult weakref_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    uint32_t n = args.npos();
    if (n < 1 || n > 2) {
        args.clear();
        return new_type_error(vm, format_count_error(CallDescription("__new__"), {1, 2}, n < 1, n));
    }
    // Both are moved into owned handles first, so they outlive the clear below and stay valid for
    // the call, which gets bare pointers.
    OwnedRef referent = args.args.take_front();
    OwnedRef callback = args.args.take_front();
    args.clear();  // keywords are looked at by __init__
    return make_weak_reference(vm, referent.get(), callback.get(), cls);
}

// Checks the arguments and stores nothing: weakref_new has already built the reference. The bound
// values are dropped on return, so a second __init__ with another callback leaves the first one in
// place.
VoidResult weakref_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (!object_is_instance_of_type(self, vm.ctx->weakref_type) || !has_payload<PyWeak>(self)) {
        args.clear();
        return new_downcast_type_error(vm, vm.ctx->weakref_type, self);
    }
    ArgBinder b(vm, args, CallDescription("weakref"), 1, 2);
    OwnedRef r = b.required();
    OwnedRef c = b.optional();
    return b.finish();
}

ObjResult weakref_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (!has_payload<PyWeak>(self)) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    DZ_CHECK(check_arguments_consumed(vm, args, CallDescription("weakref")));
    // The upgrade tests for life and takes the reference in one step. A separate test beforehand
    // would let the referent die in between.
    if (OwnedRef r = weakref_upgrade(self)) return r;
    return none(vm);
}

// Hash of the referent, cached in the payload with -1 for "not computed yet". A reference hashed
// while its referent lived keeps that hash after the death; one never hashed before then raises
// TypeError.
CallResult<int64_t> weakref_hash(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyWeak>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __hash__");
    int64_t h = p->hash.load(std::memory_order_acquire);
    if (h != -1) return h;
    OwnedRef r = weakref_upgrade(self);
    if (!r) return new_type_error(vm, "weak object has gone away");
    DZ_TRY(int64_t v, object_hash(vm, r.get()));
    // -1 marks an empty cache, so a real hash of -1 is stored as -2; otherwise it would never
    // count as cached and would be lost with the referent.
    if (v == -1) v = -2;
    int64_t expected = -1;
    // Two threads may both get here. The first to store wins; for the other the exchange fails and
    // writes the stored value into `expected`, so both return the same hash.
    if (p->hash.compare_exchange_strong(expected, v, std::memory_order_acq_rel)) return v;
    return expected;
}

ObjResult weakref_repr(VirtualMachine& vm, ObjectHeader* self) {
    if (!has_payload<PyWeak>(self)) return new_type_error(vm, "unexpected payload for __repr__");
    uintptr_t me = reinterpret_cast<uintptr_t>(self);
    // Holding `r` keeps the referent's type and address valid while the text is built.
    if (OwnedRef r = weakref_upgrade(self))
        return new_str(fmt::format("<weakref at {:#x}; to '{}' at {:#x}>", me,
                                   type_short_name(r->type_obj()),
                                   reinterpret_cast<uintptr_t>(r.get())));
    return new_str(fmt::format("<weakref at {:#x}; dead>", me));
}

// A comparison result reduced to a truth value (NotImplemented kept).
ObjResult truth_of(VirtualMachine& vm, OwnedRef r) {
    ObjectHeader* v = r.get();
    // NotImplemented has to be caught before the truth test, which would turn "try the other
    // operand" into a plain answer.
    if (v == vm.ctx->true_value || v == vm.ctx->false_value || v == vm.ctx->not_implemented_value)
        return r;
    DZ_TRY(bool b, object_is_true(vm, v));
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}

// Supports == and != only. With both referents alive the referents are compared; with either one
// dead the weak objects themselves are, by identity. Two distinct references to equal objects thus
// compare equal until one referent dies, and unequal from then on. The test on `other` is by
// payload, not by class.
ObjResult weakref_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                              PyComparisonOp op) {
    if (!has_payload<PyWeak>(self)) return unexpected_compare_payload(vm, op);
    if ((op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual) ||
        !has_payload<PyWeak>(other))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    // Both strong references are held across the comparison, which may run Python code that drops
    // the last other reference to either object.
    OwnedRef a = weakref_upgrade(self);
    OwnedRef b = weakref_upgrade(other);
    if (a && b) {
        DZ_TRY(OwnedRef r, object_rich_compare(vm, a.get(), b.get(), PyComparisonOp::Equal));
        DZ_TRY(OwnedRef t, truth_of(vm, std::move(r)));
        // != is worked out by turning the Equal result round: True becomes False and the reverse.
        // The referents are not asked for NotEqual. NotImplemented has no opposite and is passed
        // on as it is.
        if (op == PyComparisonOp::NotEqual && t.get() != vm.ctx->not_implemented_value)
            return OwnedRef::borrow(t.get() == vm.ctx->true_value ? vm.ctx->false_value
                                                                  : vm.ctx->true_value);
        return t;
    }
    return equality_result(vm, op, self == other);
}

// Gives the callback, or None when there is none or the referent is dead.
ObjResult weakref_callback_get(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyWeak>(self);
    if (!p) return new_downcast_type_error(vm, vm.ctx->weakref_type, self);
    // This first read only finds out which stripe to lock, since the stripe is chosen by the
    // referent's address. The object may die before the lock is taken, so the pointer is not
    // followed here.
    ObjectHeader* ref = p->wr_object.load(std::memory_order_acquire);
    if (!ref) return none(vm);
    OwnedRef cb;
    {
        uint32_t i = weak_stripe_lock(ref);
        // Tested again under the lock, because a detach may have taken the callback out since the
        // first read. Relaxed order is enough, as the field changes only under this lock. The new
        // reference to the callback is also taken before unlocking, while the payload still owns
        // it.
        if (p->wr_object.load(std::memory_order_relaxed)) cb = OwnedRef::borrow(p->callback);
        weak_stripe_unlock(i);
    }
    if (cb) return cb;
    return none(vm);
}

const PyMethodDef kWeakrefMethods[] = {DZ_CLASS_GETITEM_METHOD};

void fill_weakref_slots(TypeSlotRecord& r) {
    r.methods = kWeakrefMethods;
    r.method_count = std::size(kWeakrefMethods);
    // BASETYPE permits subclasses, which is why weakref_new hands its `cls` on instead of naming
    // weakref_type.
    r.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    r.tp_getattro = &object_generic_getattro;
    r.tp_setattro = &object_generic_setattro;
    r.doc = "PyWeakReference: each weakref holds a direct pointer to its referent.";
    r.tp_new = &weakref_new;
    r.tp_init = &weakref_init;
    r.tp_call = &weakref_call;
    r.tp_hash = &weakref_hash;
    r.tp_repr = &weakref_repr;
    r.tp_richcompare = &weakref_richcompare;
}

// ---- proxies ----------------------------------------------------------------------------

bool is_weak_proxy(VirtualMachine& vm, ObjectHeader* o) {
    // The payload alone can't tell a proxy from a weakref, as both carry PyWeak. Callable proxies
    // go through this test too, so their class has to remain a subtype of weakproxy.
    return has_payload<PyWeak>(o) && type_is_subtype(o->type_obj(), vm.ctx->weakproxy_type);
}

// Turns a dead referent into ReferenceError. It does not check the receiver's class; proxy_self
// adds that.
ObjResult proxy_referent(VirtualMachine& vm, ObjectHeader* proxy) {
    if (OwnedRef r = weakref_upgrade(proxy)) return r;
    return new_exception_msg(vm, vm.ctx->exc_ReferenceError,
                             "weakly-referenced object no longer exists");
}

// The referent of a proxy receiver, or the receiver-check error for `what`.
ObjResult proxy_self(VirtualMachine& vm, ObjectHeader* self, const char* what) {
    if (!is_weak_proxy(vm, self))
        return new_type_error(vm, fmt::format("unexpected payload for {}", what));
    return proxy_referent(vm, self);
}

// Ignores the class it was called on and picks one by the referent: a function gets a
// weakcallableproxy, a list a weakproxy. The choice is made once, at creation.
ObjResult proxy_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("weakproxy"), 1, 2);
    OwnedRef obj = b.required();
    OwnedRef cb = b.optional();
    DZ_CHECK(b.finish());
    ObjectHeader* cls = is_callable(obj.get()) ? vm.ctx->weakcallableproxy_type
                                               : vm.ctx->weakproxy_type;
    return make_weak_reference(vm, obj.get(), cb.get(), cls);
}

// Refuses even when the referent is hashable, and names the proxy's own class in the message. The
// referent is not looked at, so a dead proxy gives TypeError here too, not ReferenceError.
CallResult<int64_t> proxy_hash(VirtualMachine& vm, ObjectHeader* self) {
    return new_type_error(
        vm, fmt::format("unhashable type: '{}'", type_short_name(self->type_obj())));
}

ObjResult proxy_getattro(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name) {
    DZ_TRY(OwnedRef r, proxy_self(vm, self, "__getattribute__"));
    return get_attr(vm, r.get(), name);
}

VoidResult proxy_setattro(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name,
                          ObjectHeader* value) {
    DZ_TRY(OwnedRef r, proxy_self(vm, self, "__setattr__"));
    return set_attr(vm, r.get(), name, value);
}

// Forwards all comparison operators, unlike weakref_richcompare. Only `self` is replaced by its
// referent. The result is reduced by truth_of, so a referent whose __lt__ returns [1] yields True
// through the proxy.
ObjResult proxy_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other,
                            PyComparisonOp op) {
    if (!is_weak_proxy(vm, self)) return unexpected_compare_payload(vm, op);
    DZ_TRY(OwnedRef r, proxy_referent(vm, self));
    DZ_TRY(OwnedRef c, object_rich_compare(vm, r.get(), other, op));
    return truth_of(vm, std::move(c));
}

ObjResult proxy_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, proxy_self(vm, self, "__repr__"));
    return object_repr(vm, r.get());
}

ObjResult proxy_iter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, proxy_self(vm, self, "__iter__"));
    return get_iter(vm, r.get());
}

ObjResult proxy_iternext(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, proxy_self(vm, self, "__next__"));
    // The slot is filled for each proxy whatever it points to, so whether the referent is an
    // iterator can only be found out here. next() on a proxy to a list ends in this error.
    if (!slot_get(type_of(r.get())->slots.tp_iternext))
        return new_type_error(vm, "Weakref proxy referenced a non-iterator");
    return iter_next(vm, r.get());
}

ObjResult proxy_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (!has_payload<PyWeak>(self) ||
        !type_is_subtype(self->type_obj(), vm.ctx->weakcallableproxy_type)) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    // Written out instead of using DZ_TRY because the error path must clear `args` before it
    // returns.
    ObjResult r = proxy_referent(vm, self);
    if (r.is_err()) {
        args.clear();
        return r;
    }
    OwnedRef target = r.take();
    return call_object(vm, target.get(), std::move(args));
}

CallResult<int64_t> proxy_len(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef r, proxy_referent(vm, self));
    return object_len(vm, r.get());
}

// Uses the referent's own containment slot if it has one. Otherwise it walks an iterator and
// compares item by item, so a missing item in an endless iterator is never reported.
CallResult<bool> proxy_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item) {
    DZ_TRY(OwnedRef r, proxy_referent(vm, self));
    if (ObjObjProc f = slot_get(type_of(r.get())->slots.as_sequence.sq_contains))
        return f(vm, r.get(), item);
    DZ_TRY(OwnedRef it, get_iter(vm, r.get()));
    for (;;) {
        DZ_TRY(OwnedRef v, iter_next(vm, it.get()));
        // A null value without an error means that the iterator is exhausted.
        if (!v) return false;
        DZ_TRY(bool eq, objects_equal(vm, v.get(), item));
        if (eq) return true;
    }
}

ObjResult proxy_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(OwnedRef r, proxy_referent(vm, self));
    return get_item_obj(vm, r.get(), key);
}

VoidResult proxy_ass_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key,
                               ObjectHeader* value) {
    DZ_TRY(OwnedRef r, proxy_referent(vm, self));
    // One slot serves both statements: a null `value` stands for `del proxy[key]`.
    if (value) return set_item(vm, r.get(), key, value);
    return del_item(vm, r.get(), key);
}

ObjResult proxy_str_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(OwnedRef r, proxy_self(vm, self.get(), "__str__"));
    return object_str(vm, r.get());
}

// bytes(referent); an exact int is refused, since bytes(5) would make five zero bytes.
ObjResult proxy_bytes_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(OwnedRef r, proxy_self(vm, self.get(), "__bytes__"));
    if (r->type_obj() == vm.ctx->int_type)
        return new_type_error(vm, "Expected type 'bytes' but 'int' found.");
    return call_one_arg(vm, vm.ctx->bytes_type, r.get());
}

ObjResult proxy_reversed_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(OwnedRef r, proxy_self(vm, self.get(), "__reversed__"));
    return builtin_reversed(vm, r.get());
}

const PyMethodDef kProxyMethods[] = {
    {"__str__", &proxy_str_method, methflags::METHOD | methflags::NOARGS, "__str__($self, /)\n--\n\n"},
    {"__bytes__", &proxy_bytes_method, methflags::METHOD | methflags::NOARGS, "__bytes__($self, /)\n--\n\n"},
    {"__reversed__", &proxy_reversed_method, methflags::METHOD | methflags::NOARGS,
     "__reversed__($self, /)\n--\n\n"},
};

void fill_proxy_common(TypeSlotRecord& r) {
    // Without BASETYPE, in contrast to weakref.
    r.flags = tpflags::IMMUTABLETYPE;
    r.tp_hash = &proxy_hash;
    r.tp_getattro = &proxy_getattro;
    r.tp_setattro = &proxy_setattro;
    r.tp_new = &proxy_new;
    r.tp_richcompare = &proxy_richcompare;
    r.tp_repr = &proxy_repr;
    r.tp_iter = &proxy_iter;
    r.tp_iternext = &proxy_iternext;
    r.as_sequence.sq_length = &proxy_len;
    r.as_sequence.sq_contains = &proxy_contains;
    r.as_mapping.mp_length = &proxy_len;
    r.as_mapping.mp_subscript = &proxy_subscript;
    r.as_mapping.mp_ass_subscript = &proxy_ass_subscript;
    fill_proxy_number_slots(r.as_number);
    r.methods = kProxyMethods;
    r.method_count = std::size(kProxyMethods);
}

void fill_weakproxy_slots(TypeSlotRecord& r) { fill_proxy_common(r); }

// Differs from the plain proxy in tp_call alone; a slot added to fill_proxy_common reaches both
// classes.
void fill_weakcallableproxy_slots(TypeSlotRecord& r) {
    fill_proxy_common(r);
    r.tp_call = &proxy_call;
}

// ---- _weakref module functions ------------------------------------------------------------

ObjResult getweakrefcount(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Module functions receive their module first, as methods receive self.
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    OwnedRef obj = std::move(bound.second);
    return int_from_i64(weakref_count(obj.get()));
}

ObjResult getweakrefs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Module functions receive their module first, as methods receive self.
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    OwnedRef obj = std::move(bound.second);
    // The vector owns its references, so those listed stay alive until the list has taken them
    // over.
    std::vector<OwnedRef> refs = weakrefs_of(obj.get());
    return new_list_object(std::move(refs));
}

// Deletes `key` from the dict if its value is a dead weak reference. A missing key or a live
// reference is left alone and gives None; a value without the PyWeak payload is a TypeError.
ObjResult remove_dead_weakref(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();  // the module
    OwnedRef dct_ref = b.required();
    OwnedRef key_ref = b.required();
    DZ_CHECK(b.finish());
    ObjectHeader* dct = dct_ref.get();
    ObjectHeader* key = key_ref.get();
    if (!is_dict(dct)) return new_downcast_type_error(vm, vm.ctx->dict_type, dct);
    // `value` stays owned to the end. This keeps its address from being reused, so the pointer
    // comparison below can't mistake a new object for it.
    DZ_TRY(OwnedRef value, dict_get_item(vm, dct, key));
    if (!value) return none(vm);
    if (!has_payload<PyWeak>(value.get())) return new_type_error(vm, "not a weakref");
    // Reads the field instead of upgrading: a strong reference taken just for the test could turn
    // out to be the last one and destroy the referent on release.
    if (payload_unchecked<PyWeak>(value.get())->wr_object.load(std::memory_order_acquire))
        return none(vm);
    // Remove only the entry that was tested: a value stored meanwhile under
    // the same key stays.
    DZ_TRY(OwnedRef again, dict_get_item(vm, dct, key));
    // `again` is null if the entry has gone meanwhile; the comparison then fails and nothing is
    // deleted.
    if (again.get() == value.get()) {
        DZ_TRY(bool found, dict_del_item(vm, dct, key));
        (void)found;
    }
    return none(vm);
}

}  // namespace

// The count 3 also stands in the header's declaration and in kWeakrefModuleDef, so a new function
// means changing all three places.
const PyMethodDef kWeakrefModuleMethods[3] = {
    {"getweakrefcount", &getweakrefcount, methflags::O,
     "getweakrefcount(object, /)\n--\n\nReturn the number of weak references to 'object'."},
    {"getweakrefs", &getweakrefs, methflags::O,
     "getweakrefs(object, /)\n--\n\nReturn a list of all weak reference objects pointing to "
     "'object'."},
    {"_remove_dead_weakref", &remove_dead_weakref, methflags::FASTCALL,
     "_remove_dead_weakref(dct, key, /)\n--\n\nAtomically remove key from dict if it points to a "
     "dead weakref."},
};

namespace {
VoidResult weakref_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    CoreContext& ctx = *vm.ctx;
    // Aliases share one class object: `ref is ReferenceType` holds, and likewise for proxy and
    // ProxyType.
    const std::pair<const char*, ObjectHeader*> attrs[] = {
        {"ref", ctx.weakref_type},
        {"proxy", ctx.weakproxy_type},
        {"ReferenceType", ctx.weakref_type},
        {"ProxyType", ctx.weakproxy_type},
        {"CallableProxyType", ctx.weakcallableproxy_type},
    };
    // The first attribute that can't be set ends the step with its error.
    for (const auto& [name, cls] : attrs) DZ_CHECK(set_attr(vm, module, intern_str(name), cls));
    return {};
}
}  // namespace

const PyModuleDef kWeakrefModuleDef = {"_weakref", kWeakrefModuleMethods, 3, kWeakrefModuleDoc, nullptr,
                                       &weakref_module_exec};

DZ_REGISTER_CLASS_SLOTS(weakref_type, fill_weakref_slots);
DZ_REGISTER_CLASS_SLOTS(weakproxy_type, fill_weakproxy_slots);
DZ_REGISTER_CLASS_SLOTS(weakcallableproxy_type, fill_weakcallableproxy_slots);

// The weakref class's __callback__ property.
void install_weakref_properties(ObjectHeader* weakref_cls) {
    add_property(weakref_cls, "__callback__", &weakref_callback_get);
}

}  // namespace dz
