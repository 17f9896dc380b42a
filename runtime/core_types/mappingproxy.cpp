// mappingproxy: a read-only view of a mapping, or of a class's own
// attributes (the __dict__ of classes).
#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"

namespace dz {

namespace {
// Implements a read-only proxy that owns one target and an is_class flag selecting how it is read.
// With the flag clear, operations go to the held mapping itself, so later changes to it show
// through. With it set, subscripting and containment look up one attribute directly, while length,
// iteration, repr, hash, comparison, | and the named methods first build a dict through
// working_mapping. Slot functions check the payload with proxy_of before calling working_mapping,
// which reads it unchecked; the named methods get the same check from bound_proxy. The traverse
// function reports the target to the collector.
void proxy_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    if (ObjectHeader* t = payload_unchecked<PyMappingProxy>(o)->target) visit(t, c);
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyMappingProxy, &proxy_traverse, nullptr);

namespace {


// A dict snapshot of a class's own attributes, in the class's order.
ObjResult class_snapshot(VirtualMachine& vm, ObjectHeader* cls) {
    // A new dict on each call: writing to the result leaves the class alone, and the cost grows
    // with the number of attributes.
    OwnedRef d = new_dict_object();
    for (auto& [name, value] : type_own_attrs_snapshot(cls)) DZ_CHECK(dict_set_item(vm, d.get(), name.get(), value.get()));
    return d;
}

// The mapping an operation works on: the held mapping, or a class snapshot.
ObjResult working_mapping(VirtualMachine& vm, ObjectHeader* proxy) {
    // Unchecked access: the caller must already have established that `proxy` carries this
    // payload.
    auto* p = payload_unchecked<PyMappingProxy>(proxy);
    if (p->is_class) return class_snapshot(vm, p->target);
    // The held object with one more reference, not a copy. Returning it directly to Python code
    // would hand out write access to the mapping.
    return OwnedRef::borrow(p->target);
}

PyMappingProxy* proxy_of(ObjectHeader* o) { return payload_of<PyMappingProxy>(o); }

// A class's own attribute for a str key (no MRO walk); null when absent or
// when the key has no interned form.
OwnedRef class_own_lookup(ObjectHeader* cls, ObjectHeader* key) {
    // A key that isn't a str counts as absent, so `1 in C.__dict__` is False and `C.__dict__[1]`
    // raises KeyError, not TypeError.
    if (!is_str(key)) return OwnedRef();
    return type_own_attr_get(cls, intern_str_object(key));
}

ObjResult proxy_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("mappingproxy");
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef mapping = b.required();
    // Binding errors surface here, so `mapping` is used only after this check.
    DZ_CHECK(b.finish());
    return new_mappingproxy(vm, mapping.get());
}

ObjResult proxy_subscript(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    PyMappingProxy* p = proxy_of(self);
    if (!p) return new_type_error(vm, "unexpected payload for __getitem__");
    if (!p->is_class) return get_item_obj(vm, p->target, key);
    // Needs no snapshot. An attribute that C merely inherits is not found, so its name raises
    // KeyError.
    OwnedRef v = class_own_lookup(p->target, key);
    if (!v) return new_key_error(vm, key);
    return v;
}

CallResult<bool> proxy_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    PyMappingProxy* p = proxy_of(self);
    if (!p) return new_type_error(vm, "unexpected payload for __contains__");
    if (p->is_class) return bool(class_own_lookup(p->target, key));
    if (ObjObjProc f = slot_get(type_of(p->target)->slots.as_sequence.sq_contains)) return f(vm, p->target, key);
    // Without a containment slot, membership is a linear search over what the mapping iterates. If
    // that yields "a" then "b", looking for "b" takes two comparisons.
    DZ_TRY(OwnedRef it, get_iter(vm, p->target));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // A null item without an error means the iterator is exhausted, so the key was not found.
        if (!item) return false;
        DZ_TRY(bool eq, objects_equal(vm, item.get(), key));
        if (eq) return true;
    }
}

CallResult<int64_t> proxy_len(VirtualMachine& vm, ObjectHeader* self) {
    if (!proxy_of(self)) return new_type_error(vm, "unexpected payload for __len__");
    DZ_TRY(OwnedRef m, working_mapping(vm, self));
    return object_len(vm, m.get());
}

ObjResult proxy_iter(VirtualMachine& vm, ObjectHeader* self) {
    if (!proxy_of(self)) return new_type_error(vm, "unexpected payload for __iter__");
    // For a class the iterator walks a snapshot, so attributes added or removed during the loop
    // don't affect it.
    DZ_TRY(OwnedRef m, working_mapping(vm, self));
    return get_iter(vm, m.get());
}

ObjResult proxy_repr(VirtualMachine& vm, ObjectHeader* self) {
    if (!proxy_of(self)) return new_type_error(vm, "unexpected payload for __repr__");
    DZ_TRY(OwnedRef m, working_mapping(vm, self));
    DZ_TRY(OwnedRef r, object_repr(vm, m.get()));
    // A proxy of {'a': 1} gives "mappingproxy({'a': 1})".
    return str_object_from_wtf8(fmt::format("mappingproxy({})", as_wtf8(r.get())));
}

CallResult<int64_t> proxy_hash(VirtualMachine& vm, ObjectHeader* self) {
    if (!proxy_of(self)) return new_type_error(vm, "unexpected payload for __hash__");
    DZ_TRY(OwnedRef m, working_mapping(vm, self));
    // Hashable only if the held mapping is. A class proxy hashes its snapshot, and since dicts are
    // unhashable that raises TypeError.
    return object_hash(vm, m.get());
}

ObjResult proxy_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other, PyComparisonOp op) {
    if (!proxy_of(self))
        return unexpected_payload_error(vm, compare_dunder(op));
    // Only the left side is unwrapped; `other` is passed on as it came, even if it is a proxy too.
    DZ_TRY(OwnedRef m, working_mapping(vm, self));
    DZ_TRY(OwnedRef r, object_rich_compare(vm, m.get(), other, op));
    CoreContext& ctx = *vm.ctx;
    // NotImplemented has to leave before the truth test below, which would lose its meaning. The
    // two booleans need no conversion.
    if (r.get() == ctx.not_implemented_value || r.get() == ctx.true_value || r.get() == ctx.false_value)
        return r;
    // Any other result is reduced to a bool: a comparison returning [0] becomes True, since the
    // list is not empty.
    DZ_TRY(bool t, object_is_true(vm, r.get()));
    return OwnedRef::borrow(t ? ctx.true_value : ctx.false_value);
}

// A copy of the working mapping of a proxy operand; other operands as they are.
ObjResult or_operand(VirtualMachine& vm, ObjectHeader* o) {
    PyMappingProxy* p = proxy_of(o);
    if (!p) return OwnedRef::borrow(o);
    if (p->is_class) return class_snapshot(vm, p->target);
    // Requires the held mapping to have a `copy` method; its error is passed on. The class case
    // skips this because its snapshot is already fresh.
    return call_method0(vm, p->target, "copy");
}

ObjResult proxy_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // Unwrapping both sides makes the result whatever the plain operands produce: a proxy of {'a':
    // 1} | {'a': 2} gives the dict {'a': 2}, not a proxy.
    DZ_TRY(OwnedRef x, or_operand(vm, a));
    DZ_TRY(OwnedRef y, or_operand(vm, b));
    // The generic | of the two plain operands.
    if (BinaryFunc f = slot_get(type_of(x.get())->slots.as_number.nb_or)) {
        DZ_TRY(OwnedRef r, f(vm, x.get(), y.get()));
        // Only NotImplemented moves on to the right operand's slot; an exception has already
        // returned.
        if (r.get() != vm.ctx->not_implemented_value) return r;
    }
    // The right-hand slot receives the operands in source order, not swapped, which is why
    // proxy_or can fill both slots.
    if (BinaryFunc f = slot_get(type_of(y.get())->slots.as_number.nb_or_right)) {
        DZ_TRY(OwnedRef r, f(vm, x.get(), y.get()));
        if (r.get() != vm.ctx->not_implemented_value) return r;
    }
    return new_type_error(vm, fmt::format("unsupported operand type(s) for |: '{}' and '{}'",
                                          type_short_name(x->type_obj()), type_short_name(y->type_obj())));
}

// Without this slot, `p |= d` would fall back to | and rebind p to a plain dict instead of
// raising.
ObjResult proxy_ior(VirtualMachine& vm, ObjectHeader* a, ObjectHeader*) {
    if (proxy_of(a))
        return new_type_error(vm, fmt::format("'|=' is not supported by {}; use '|' instead",
                                              type_short_name(vm.ctx->mappingproxy_type)));
    return OwnedRef::borrow(vm.ctx->not_implemented_value);
}

// ---- methods ----------------------------------------------------------------------------

CallResult<OwnedRef> bound_proxy(VirtualMachine& vm, OwnedRef& self) {
    // `self` is an ordinary argument here, so `mappingproxy.keys({})` can arrive with a dict. Both
    // type and payload are tested before the unchecked read in working_mapping.
    if (!object_is_instance_of_type(self.get(), vm.ctx->mappingproxy_type) || !proxy_of(self.get()))
        return new_downcast_type_error(vm, vm.ctx->mappingproxy_type, self.get());
    return working_mapping(vm, self.get());
}

ObjResult forward0(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, const char* name) {
    // The count of one is `self`, so any further argument is an error.
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef m, bound_proxy(vm, self));
    // Called by name, so an override in the held mapping's class is used. For a class proxy, the
    // views from items, keys and values show the snapshot, not later changes to the class.
    return call_method0(vm, m.get(), name);
}

ObjResult proxy_get(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef m, bound_proxy(vm, self));
    // An omitted default is passed as an explicit None, so the held mapping's `get` always
    // receives two arguments. The array only borrows; `key` and `dflt` keep the objects alive
    // during the call.
    ObjectHeader* argv[] = {key.get(), dflt ? dflt.get() : vm.ctx->none_value};
    return call_method_by_name(vm, m.get(), "get", argv, 2);
}
ObjResult proxy_items(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) { return forward0(vm, a, d, "items"); }
ObjResult proxy_keys(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) { return forward0(vm, a, d, "keys"); }
ObjResult proxy_values(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) { return forward0(vm, a, d, "values"); }
ObjResult proxy_reversed(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    return forward0(vm, a, d, "__reversed__");
}
ObjResult proxy_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef m, bound_proxy(vm, self));
    // The snapshot is already a separate dict, so it is returned without copying it again.
    if (proxy_of(self.get())->is_class) return m;
    return call_method0(vm, m.get(), "copy");
}

const PyMethodDef kProxyMethods[] = {
    {"get", &proxy_get, methflags::METHOD | methflags::FASTCALL, "get($self, key, default, /)\n--\n\n"},
    {"items", &proxy_items, methflags::METHOD | methflags::NOARGS, "items($self, /)\n--\n\n"},
    {"keys", &proxy_keys, methflags::METHOD | methflags::NOARGS, "keys($self, /)\n--\n\n"},
    {"values", &proxy_values, methflags::METHOD | methflags::NOARGS, "values($self, /)\n--\n\n"},
    {"copy", &proxy_copy, methflags::METHOD | methflags::NOARGS, "copy($self, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
    {"__reversed__", &proxy_reversed, methflags::METHOD | methflags::NOARGS, "__reversed__($self, /)\n--\n\n"},
};

// Sets no slot for item assignment or deletion, which is what makes the view read-only. Length is
// set in both the mapping and sequence groups from one function.
void fill_mappingproxy_slots(TypeSlotRecord& r) {
    r.tp_new = &proxy_new;
    r.tp_iter = &proxy_iter;
    r.tp_richcompare = &proxy_richcompare;
    r.tp_hash = &proxy_hash;
    r.tp_repr = &proxy_repr;
    r.as_mapping.mp_length = &proxy_len;
    r.as_mapping.mp_subscript = &proxy_subscript;
    r.as_sequence.sq_length = &proxy_len;
    r.as_sequence.sq_contains = &proxy_contains;
    r.as_number.nb_or = &proxy_or;
    r.as_number.nb_or_right = &proxy_or;
    r.as_number.nb_inplace_or = &proxy_ior;
    r.methods = kProxyMethods;
    r.method_count = std::size(kProxyMethods);
}

}  // namespace

ObjResult new_mappingproxy(VirtualMachine& vm, ObjectHeader* mapping) {
    // The test is for a subscript slot, not for keys or items. Lists and tuples can be subscripted
    // too, so they are excluded by name.
    bool ok = slot_get(type_of(mapping)->slots.as_mapping.mp_subscript) && !is_list(mapping) &&
              !is_tuple(mapping);
    if (!ok)
        return new_type_error(vm, fmt::format("mappingproxy() argument must be a mapping, not {}",
                                              type_short_name(mapping->type_obj())));
    // This reference belongs to the payload, which stores a raw pointer and keeps the mapping
    // alive.
    incref(mapping);
    OwnedRef o = alloc_instance(PyMappingProxy(mapping, false), OwnedRef::borrow(vm.ctx->mappingproxy_type));
    // Tracked only once the payload is in place, since traversal reads it. Tracking matters
    // because a dict can hold its own proxy, forming a cycle.
    gc_track(o.get());
    return o;
}

// Does no checking and so cannot report a type error: `cls` must be a class, because every later
// operation reads it as one.
OwnedRef new_class_mappingproxy(ObjectHeader* cls) {
    incref(cls);
    OwnedRef o = alloc_instance(PyMappingProxy(cls, true), OwnedRef::borrow(global_context().mappingproxy_type));
    gc_track(o.get());
    return o;
}


DZ_REGISTER_CLASS_SLOTS(mappingproxy_type, fill_mappingproxy_slots);

}  // namespace dz
