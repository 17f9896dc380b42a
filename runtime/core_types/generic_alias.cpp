// types.GenericAlias construction, the shared __class_getitem__ of the
// generic builtin classes, and the alias's read-only attributes and repr.
#include "runtime/core_types/generic_alias.h"

#include <optional>
#include <string>
#include <vector>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/containers/tuple.h"

namespace dz {

namespace {

void generic_alias_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    auto* p = payload_unchecked<PyGenericAlias>(o);
    if (p->origin) visit(p->origin.get(), c);
    if (p->args) visit(p->args.get(), c);
    if (p->parameters) visit(p->parameters.get(), c);
}

}  // namespace

// The payload is immutable, so it needs no clear step: a cycle through an
// alias is broken at the tuple or list that closes it.
DZ_DEFINE_PAYLOAD(PyGenericAlias, &generic_alias_traverse, nullptr);

// ---- parameter collection --------------------------------------------------------------

namespace {

// Nested tuples and lists of arguments recurse natively; this much stack is
// kept free below each level, continuing on a fresh segment when needed.
constexpr size_t kStackRedZone = 64 * 1024;
constexpr size_t kStackSegment = 1024 * 1024;

bool holds(const std::vector<OwnedRef>& params, ObjectHeader* o) {
    for (const OwnedRef& p : params)
        if (p.get() == o) return true;
    return false;
}

void add_unique(std::vector<OwnedRef>& params, ObjectHeader* o) {
    if (!holds(params, o)) params.push_back(OwnedRef::borrow(o));
}

// An attribute read whose every error counts as absence.
OwnedRef attr_or_null(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name) {
    ObjResult r = get_attr(vm, o, name);
    if (r.is_err()) return OwnedRef();
    return r.take();
}

VoidResult collect_into(VirtualMachine& vm, std::vector<OwnedRef>& params, ObjectHeader* const* items,
                        size_t n);

// The parameters inside a tuple or list argument, one nesting level deeper.
VoidResult collect_nested(VirtualMachine& vm, std::vector<OwnedRef>& params, ObjectHeader* seq) {
    NativeNestingGuard g(vm);
    if (g.too_deep())
        return new_recursion_error(vm, "maximum recursion depth exceeded while computing __parameters__");
    std::vector<OwnedRef> inner;
    std::vector<OwnedRef> copy;  // a list's items, taken under its read lock
    ObjectHeader* const* items;
    size_t n;
    if (PyTuple* t = payload_of<PyTuple>(seq)) {
        items = t->items;
        n = t->size;
    } else {
        copy = list_snapshot(*payload_unchecked<PyList>(seq));
        static_assert(sizeof(OwnedRef) == sizeof(ObjectHeader*));
        items = reinterpret_cast<ObjectHeader* const*>(copy.data());
        n = copy.size();
    }
    std::optional<VoidResult> r;
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] { r.emplace(collect_into(vm, inner, items, n)); });
    DZ_CHECK(std::move(*r));
    for (const OwnedRef& p : inner) add_unique(params, p.get());
    return {};
}

VoidResult collect_into(VirtualMachine& vm, std::vector<OwnedRef>& params, ObjectHeader* const* items,
                        size_t n) {
    CoreContext& ctx = *vm.ctx;
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* t = items[i];
        // A bare class: its __parameters__ would be the class attribute of a
        // generic class, not parameters of this alias.
        if (t->type_obj() == ctx.type_type) continue;
        if (attr_or_null(vm, t, ctx.names.__typing_subst__)) {
            add_unique(params, t);
            continue;
        }
        if (OwnedRef sub = attr_or_null(vm, t, ctx.names.__parameters__); sub && is_tuple(sub.get())) {
            PyTuple* st = payload_unchecked<PyTuple>(sub.get());
            for (size_t j = 0; j < st->size; ++j) add_unique(params, st->items[j]);
            continue;
        }
        if (is_tuple(t) || is_list(t)) DZ_CHECK(collect_nested(vm, params, t));
    }
    return {};
}

}  // namespace

ObjResult collect_type_parameters(VirtualMachine& vm, ObjectHeader* const* items, size_t n) {
    std::vector<OwnedRef> params;
    DZ_CHECK(collect_into(vm, params, items, n));
    return new_tuple_from_vec(std::move(params));
}

CallResult<PyGenericAlias> generic_alias_args_parse(VirtualMachine& vm, OwnedRef origin,
                                                    OwnedRef args_tuple) {
    PyTuple* t = payload_unchecked<PyTuple>(args_tuple.get());
    DZ_TRY(OwnedRef params, collect_type_parameters(vm, t->items, t->size));
    PyGenericAlias p;
    p.origin = std::move(origin);
    p.args = std::move(args_tuple);
    p.parameters = std::move(params);
    return p;
}

CallResult<PyGenericAlias> generic_alias_new(VirtualMachine& vm, OwnedRef origin, OwnedRef args) {
    if (!is_tuple(args.get())) {
        std::vector<OwnedRef> one;
        one.push_back(std::move(args));
        args = new_tuple_from_vec(std::move(one));
    }
    return generic_alias_args_parse(vm, std::move(origin), std::move(args));
}

OwnedRef new_generic_alias_object(VirtualMachine& vm, PyGenericAlias payload) {
    OwnedRef o = alloc_instance(std::move(payload), OwnedRef::borrow(vm.ctx->types_GenericAlias_type));
    gc_track(o.get());
    return o;
}

ObjResult make_generic_alias(VirtualMachine& vm, ObjectHeader* origin, ObjectHeader* args) {
    DZ_TRY(PyGenericAlias p, generic_alias_new(vm, OwnedRef::borrow(origin), OwnedRef::borrow(args)));
    return new_generic_alias_object(vm, std::move(p));
}

ObjResult generic_class_getitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    return make_generic_alias(vm, bound.first.get(), bound.second.get());
}

// ---- attributes and repr -----------------------------------------------------------------

namespace {

CallResult<PyGenericAlias*> alias_of(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyGenericAlias>(vm, o, vm.ctx->types_GenericAlias_type);
}

ObjResult ga_args(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGenericAlias* p, alias_of(vm, o));
    return p->args.clone();
}
ObjResult ga_unpacked(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGenericAlias* p, alias_of(vm, o));
    return OwnedRef::borrow(p->starred ? vm.ctx->true_value : vm.ctx->false_value);
}
ObjResult ga_parameters(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGenericAlias* p, alias_of(vm, o));
    return p->parameters.clone();
}
ObjResult ga_unpacked_tuple_args(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGenericAlias* p, alias_of(vm, o));
    if (p->starred && p->origin.get() == vm.ctx->tuple_type) return p->args.clone();
    return OwnedRef::borrow(vm.ctx->none_value);
}
ObjResult ga_origin(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGenericAlias* p, alias_of(vm, o));
    return p->origin.clone();
}

// Appends the text of one item of an alias repr: "..." for Ellipsis, the
// repr of anything that is itself an alias (has __origin__ and __args__),
// "module.qualname" for classes (the qualname alone for builtins), else the
// repr.
VoidResult append_repr_item(VirtualMachine& vm, std::string& out, ObjectHeader* o) {
    CoreContext& ctx = *vm.ctx;
    if (o == ctx.ellipsis_value) {
        out += "...";
        return {};
    }
    auto append_repr = [&]() -> VoidResult {
        DZ_TRY(OwnedRef r, object_repr(vm, o));
        out += as_wtf8(r.get());
        return {};
    };
    DZ_TRY(OwnedRef origin, get_attribute_opt(vm, o, ctx.names.__origin__));
    if (origin) {
        DZ_TRY(OwnedRef args, get_attribute_opt(vm, o, ctx.names.__args__));
        if (args) return append_repr();
    }
    DZ_TRY(OwnedRef qualname, get_attribute_opt(vm, o, ctx.names.__qualname__));
    if (!qualname) return append_repr();
    DZ_TRY(OwnedRef module, get_attribute_opt(vm, o, ctx.names.__module__));
    if (!module || !is_str(qualname.get()) || !is_str(module.get())) return append_repr();
    std::string_view m = as_wtf8(module.get());
    if (m != "builtins") {
        out += m;
        out += '.';
    }
    out += as_wtf8(qualname.get());
    return {};
}

// A list argument is written as "[a, b]": as many items as it held when its
// repr began, each read under the list's lock, since their reprs may run
// code that changes it. A list that shrank meanwhile gives IndexError.
VoidResult append_list_item(VirtualMachine& vm, std::string& out, ObjectHeader* list) {
    PyList* l = payload_unchecked<PyList>(list);
    const int64_t n = list_length(*l);
    out += '[';
    for (int64_t i = 0; i < n; ++i) {
        OwnedRef item;
        {
            ReadGuard g(l->lock);
            if (size_t(i) < l->items.size()) item = OwnedRef::borrow(l->items[i]);
        }
        if (!item) return new_index_error(vm, "list index out of range");
        if (i) out += ", ";
        DZ_CHECK(append_repr_item(vm, out, item.get()));
    }
    out += ']';
    return {};
}

ObjResult ga_repr_text(VirtualMachine& vm, PyGenericAlias* p) {
    std::string out;
    if (p->starred) out += '*';
    DZ_CHECK(append_repr_item(vm, out, p->origin.get()));
    out += '[';
    PyTuple* t = payload_unchecked<PyTuple>(p->args.get());
    if (t->size == 0) out += "()";
    for (size_t i = 0; i < t->size; ++i) {
        if (i) out += ", ";
        ObjectHeader* a = t->items[i];
        if (a->type_obj() == vm.ctx->list_type)
            DZ_CHECK(append_list_item(vm, out, a));
        else
            DZ_CHECK(append_repr_item(vm, out, a));
    }
    out += ']';
    return str_object_from_wtf8(std::move(out));
}

// Aliases nested in arguments print through repr(), which counts the
// nesting; the native stack each level needs is kept available here.
ObjResult ga_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyGenericAlias* p = payload_of<PyGenericAlias>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __repr__");
    std::optional<ObjResult> r;
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] { r.emplace(ga_repr_text(vm, p)); });
    return std::move(*r);
}

void fill_generic_alias_slots(TypeSlotRecord& r) { r.tp_repr = &ga_repr; }

void add_generic_alias_properties(ObjectHeader* cls) {
    add_property(cls, "__args__", &ga_args);
    add_property(cls, "__unpacked__", &ga_unpacked);
    add_property(cls, "__parameters__", &ga_parameters, nullptr, "Type variables in the GenericAlias.");
    add_property(cls, "__typing_unpacked_tuple_args__", &ga_unpacked_tuple_args);
    add_property(cls, "__origin__", &ga_origin);
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(types_GenericAlias_type, fill_generic_alias_slots);
DZ_REGISTER_CLASS_FINISHER(types_GenericAlias_type, add_generic_alias_properties);

}  // namespace dz
