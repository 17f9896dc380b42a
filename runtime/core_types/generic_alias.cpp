// types.GenericAlias construction, the shared __class_getitem__ of the
// generic builtin classes, and the alias's read-only attributes and repr.
#include "runtime/core_types/generic_alias.h"
#include "runtime/core_types/union.h"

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
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/sync/locks.h"
#include "types/containers/list.h"
#include "types/containers/tuple.h"

namespace dz {

namespace {

// Implements parameterized types such as list[int]: an alias holds an origin, a tuple of arguments
// and a tuple of the parameters found in those arguments. Construction wraps a lone argument in a
// tuple, collects the parameters once and then tracks the object. Subscripting an alias spreads
// unpacked tuples in the key, lets the parameters prepare the arguments, substitutes into the old
// arguments and builds a new alias, leaving the first unchanged. Attribute reads outside a fixed
// list of names, and calls, go to the origin. The recursive walks count their nesting and keep
// native stack available.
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

// Compares by identity, so no Python __eq__ runs and two parameters that are equal but distinct
// stay separate.
bool holds(const std::vector<OwnedRef>& params, ObjectHeader* o) {
    for (const OwnedRef& p : params)
        if (p.get() == o) return true;
    return false;
}

// Keeps the order of first appearance: the arguments T, U, T give (T, U). That order matters
// later, because a parameter's position selects the value that replaces it.
void add_unique(std::vector<OwnedRef>& params, ObjectHeader* o) {
    if (!holds(params, o)) params.push_back(OwnedRef::borrow(o));
}

// An attribute read whose every error counts as absence.
OwnedRef attr_or_null(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name) {
    ObjResult r = get_attr(vm, o, name);
    if (r.is_err()) return OwnedRef();
    return r.take();
}

// Declared ahead because collect_into and collect_nested call each other.
VoidResult collect_into(VirtualMachine& vm, std::vector<OwnedRef>& params, ObjectHeader* const* items,
                        size_t n);

// The parameters inside a tuple or list argument, one nesting level deeper.
VoidResult collect_nested(VirtualMachine& vm, std::vector<OwnedRef>& params, ObjectHeader* seq) {
    // A list can contain itself, so without this depth count the walk might never end.
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g))
        return new_recursion_error(vm, "maximum recursion depth exceeded while computing __parameters__");
    std::vector<OwnedRef> inner;
    std::vector<OwnedRef> copy;  // a list's items, taken under its read lock
    ObjectHeader* const* items;
    size_t n;
    // A tuple cannot change, so its items are read in place. A list is copied first, because the
    // attribute reads made during the walk may run Python code that alters it.
    if (PyTuple* t = payload_of<PyTuple>(seq)) {
        items = t->items;
        n = t->size;
    } else {
        copy = list_snapshot(*payload_unchecked<PyList>(seq));
        // The vector of owned references is read as an array of plain pointers, which needs both
        // to have the same size. The copy must stay alive until the walk is over, as items points
        // into it.
        static_assert(sizeof(OwnedRef) == sizeof(ObjectHeader*));
        items = reinterpret_cast<ObjectHeader* const*>(copy.data());
        n = copy.size();
    }
    // The callback cannot return the result itself, so it is carried out through this optional and
    // unwrapped after the call.
    std::optional<VoidResult> r;
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] { r.emplace(collect_into(vm, inner, items, n)); });
    DZ_CHECK(std::move(*r));
    // A parameter already seen outside keeps its earlier place: outer (T) merged with inner (U, T)
    // gives (T, U).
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
        // An object with __typing_subst__ is itself a parameter, so it is taken whole before its
        // own __parameters__ could be considered.
        if (attr_or_null(vm, t, ctx.names.__typing_subst__)) {
            add_unique(params, t);
            continue;
        }
        // An argument such as list[T] already carries its collected parameters, so they are merged
        // from its tuple instead of walking its arguments again.
        if (OwnedRef sub = attr_or_null(vm, t, ctx.names.__parameters__); sub && is_tuple(sub.get())) {
            PyTuple* st = payload_unchecked<PyTuple>(sub.get());
            for (size_t j = 0; j < st->size; ++j) add_unique(params, st->items[j]);
            continue;
        }
        // Only a tuple or list without usable __parameters__ is searched inside: the arguments [T,
        // int] and U give (T, U). Other objects, such as a string, add nothing.
        if (is_tuple(t) || is_list(t)) DZ_CHECK(collect_nested(vm, params, t));
    }
    return {};
}

}  // namespace

// Arguments without parameters give an empty tuple, which subs_parameters_body later takes as the
// sign that the alias cannot be subscripted. On an error the partly filled vector is released and
// no tuple is made.
ObjResult collect_type_parameters(VirtualMachine& vm, ObjectHeader* const* items, size_t n) {
    std::vector<OwnedRef> params;
    DZ_CHECK(collect_into(vm, params, items, n));
    return new_tuple_from_vec(std::move(params));
}

// The arguments must already be a tuple, since the payload is read unchecked. The parameters are
// collected before args_tuple is moved into the payload, so they always match the stored
// arguments. The starred flag is not set here; ga_with sets it afterwards.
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

// The key of list[int] arrives as int and becomes (int,), while that of dict[str, int] arrives as
// a tuple and is kept as it is. An empty tuple stays empty and is not wrapped.
CallResult<PyGenericAlias> generic_alias_new(VirtualMachine& vm, OwnedRef origin, OwnedRef args) {
    if (!is_tuple(args.get())) {
        std::vector<OwnedRef> one;
        one.push_back(std::move(args));
        args = new_tuple_from_vec(std::move(one));
    }
    return generic_alias_args_parse(vm, std::move(origin), std::move(args));
}

// Gives the result the exact alias class; ga_new is the route that honours a subclass. Tracking
// comes last, so the collector meets the object only with its payload in place.
OwnedRef new_generic_alias_object(VirtualMachine& vm, PyGenericAlias payload) {
    OwnedRef o = alloc_instance(std::move(payload), OwnedRef::borrow(vm.ctx->types_GenericAlias_type));
    gc_track(o.get());
    return o;
}

// The caller keeps its own references. New ones are taken here because the alias owns its origin
// and arguments.
ObjResult make_generic_alias(VirtualMachine& vm, ObjectHeader* origin, ObjectHeader* args) {
    DZ_TRY(PyGenericAlias p, generic_alias_new(vm, OwnedRef::borrow(origin), OwnedRef::borrow(args)));
    return new_generic_alias_object(vm, std::move(p));
}

// The first bound argument is the class being subscripted and the second is the key. The bound
// pair keeps both alive until the alias holds its own references.
ObjResult generic_class_getitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto bound, bind_two_arguments(vm, args, d));
    return make_generic_alias(vm, bound.first.get(), bound.second.get());
}

// ---- attributes and repr -----------------------------------------------------------------

namespace {

// The property getters below go through this check, since a getter taken from the class can be
// applied to an object of another type. Such an object gives the downcast error and no payload is
// read.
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
// Only a starred tuple has arguments to spread: *tuple[int, str] gives (int, str), while
// tuple[int, str] and *list[int] give None. unpack_subscript_items relies on this difference.
ObjResult ga_unpacked_tuple_args(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGenericAlias* p, alias_of(vm, o));
    if (p->starred && p->origin.get() == vm.ctx->tuple_type) return p->args.clone();
    return OwnedRef::borrow(vm.ctx->none_value);
}
ObjResult ga_origin(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGenericAlias* p, alias_of(vm, o));
    return p->origin.clone();
}

// A list argument is written as "[a, b]": as many items as it held when its
// repr began, each read under the list's lock, since their reprs may run
// code that changes it. A list that shrank meanwhile gives IndexError.
VoidResult append_list_item(VirtualMachine& vm, std::string& out, ObjectHeader* list) {
    PyList* l = payload_unchecked<PyList>(list);
    // The length is fixed before the first item is written, so items appended while the reprs run
    // are not printed and a list that keeps growing cannot prolong the loop.
    const int64_t n = list_length(*l);
    out += '[';
    for (int64_t i = 0; i < n; ++i) {
        OwnedRef item;
        {
            ReadGuard g(l->lock);
            // The lock covers only taking the reference. It is released before the item's repr,
            // which may run code that needs the same list.
            if (size_t(i) < l->items.size()) item = OwnedRef::borrow(l->items[i]);
        }
        if (!item) return new_index_error(vm, "list index out of range");
        if (i) out += ", ";
        DZ_CHECK(append_type_repr(vm, out, item.get(), true, false));
    }
    out += ']';
    return {};
}

ObjResult ga_repr_text(VirtualMachine& vm, PyGenericAlias* p) {
    std::string out;
    if (p->starred) out += '*';
    DZ_CHECK(append_type_repr(vm, out, p->origin.get(), true, false));
    out += '[';
    PyTuple* t = payload_unchecked<PyTuple>(p->args.get());
    // An empty argument tuple is written as tuple[()], which is valid source text; an empty pair
    // of brackets would not be.
    if (t->size == 0) out += "()";
    for (size_t i = 0; i < t->size; ++i) {
        if (i) out += ", ";
        ObjectHeader* a = t->items[i];
        // Only an exact list gets the bracketed form. An instance of a list subclass is printed as
        // any other argument.
        if (a->type_obj() == vm.ctx->list_type)
            DZ_CHECK(append_list_item(vm, out, a));
        else
            DZ_CHECK(append_type_repr(vm, out, a, true, false));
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

// ---- substitution ------------------------------------------------------------------------

ObjectHeader* truth(VirtualMachine& vm, bool b) { return b ? vm.ctx->true_value : vm.ctx->false_value; }

// An attribute whose every lookup error counts as absence.
OwnedRef attr_quiet(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* name) {
    ObjResult r = get_attr(vm, o, name);
    return r.is_err() ? OwnedRef() : r.take();
}

// The position found here also indexes argitems, because subs_parameters_body has checked that
// both have the same length. -1 means that the object is not a parameter of this alias.
int64_t index_by_identity(ObjectHeader* tuple, ObjectHeader* o) {
    for (size_t i = 0, n = tuple_len(tuple); i < n; ++i)
        if (tuple_item(tuple, i) == o) return int64_t(i);
    return -1;
}

// obj[substituted parameters] for an argument that has parameters of its
// own (list[T] inside dict[str, list[T]]); obj itself when it has none.
ObjResult subs_tvars(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* parameters,
                     const std::vector<ObjectHeader*>& argitems) {
    OwnedRef sub = attr_quiet(vm, obj, vm.ctx->names.__parameters__);
    // An argument without parameters comes back unchanged, so a string or a finished alias such as
    // list[int] passes through untouched.
    if (!sub || !is_tuple(sub.get()) || tuple_len(sub.get()) == 0) return OwnedRef::borrow(obj);
    std::vector<OwnedRef> values;
    for (size_t k = 0, n = tuple_len(sub.get()); k < n; ++k) {
        ObjectHeader* q = tuple_item(sub.get(), k);
        int64_t i = index_by_identity(parameters, q);
        // A parameter that the outer alias does not list stands for itself. It must still be put
        // in the key, or the values after it would shift to the wrong parameters.
        if (i < 0) {
            values.push_back(OwnedRef::borrow(q));
            continue;
        }
        ObjectHeader* v = argitems[size_t(i)];
        // A parameter whose class can be iterated is treated as variadic, and a tuple given for it
        // is spread in place. If T maps to int and Ts to (str, bytes), an argument with parameters
        // (T, Ts) is subscripted with (int, str, bytes).
        bool variadic = slot_get(type_of(tuple_item(parameters, size_t(i)))->slots.tp_iter) != nullptr;
        if (variadic && is_tuple(v)) {
            for (size_t j = 0, m = tuple_len(v); j < m; ++j) values.push_back(OwnedRef::borrow(tuple_item(v, j)));
        } else {
            values.push_back(OwnedRef::borrow(v));
        }
    }
    // The key is a tuple even for one value. Subscripting another alias with it comes back through
    // ga_getitem, so substitution may recurse here.
    OwnedRef key = new_tuple_from_vec(std::move(values));
    return get_item_obj(vm, obj, key.get());
}

// Whether an argument is an unpacked TypeVarTuple (*Ts): errors of the
// lookup count as no, errors of the truth test propagate.
CallResult<bool> is_unpacked_typevartuple(VirtualMachine& vm, ObjectHeader* a) {
    // A bare class is never an unpacked parameter. Reading the attribute from it would find what
    // the class defines for its instances.
    if (a->type_obj() == vm.ctx->type_type) return false;
    OwnedRef flag = attr_quiet(vm, a, vm.ctx->names.__typing_is_unpacked_typevartuple__);
    if (!flag) return false;
    // The two bool singletons are recognised by identity, so only an unusual flag object needs the
    // general truth test, which may fail.
    if (flag.get() == vm.ctx->true_value) return true;
    if (flag.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, flag.get());
}

VoidResult subs_args(VirtualMachine& vm, ObjectHeader* const* args, size_t n, ObjectHeader* parameters,
                     const std::vector<ObjectHeader*>& argitems, std::vector<OwnedRef>& out);

// A tuple or list argument: its elements substituted, same container kind.
ObjResult subs_container(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* parameters,
                         const std::vector<ObjectHeader*>& argitems) {
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return new_recursion_error(vm, "maximum recursion depth exceeded");
    // The copy owns its items, so they stay alive and in order while substitution runs Python
    // code, even if the original list is changed meanwhile.
    std::vector<OwnedRef> copy;
    if (is_tuple(a)) {
        for (size_t i = 0, n = tuple_len(a); i < n; ++i) copy.push_back(OwnedRef::borrow(tuple_item(a, i)));
    } else {
        copy = list_snapshot(*payload_unchecked<PyList>(a));
    }
    static_assert(sizeof(OwnedRef) == sizeof(ObjectHeader*));
    std::vector<OwnedRef> inner;
    std::optional<VoidResult> r;
    maybe_grow_stack(kStackRedZone, kStackSegment, [&] {
        r.emplace(subs_args(vm, reinterpret_cast<ObjectHeader* const*>(copy.data()), copy.size(), parameters,
                            argitems, inner));
    });
    DZ_CHECK(std::move(*r));
    // The kind of the original decides the kind of the result, and a new container is built even
    // when no element was replaced.
    if (is_tuple(a)) return new_tuple_from_vec(std::move(inner));
    return new_list_object(std::move(inner));
}

// Appends the substituted form of each argument to out, in order. For dict[str, T] with int given
// for T, out receives str and then int. The result can be longer or shorter than n, because an
// unpacked parameter adds as many items as its tuple holds, which may be none.
VoidResult subs_args(VirtualMachine& vm, ObjectHeader* const* args, size_t n, ObjectHeader* parameters,
                     const std::vector<ObjectHeader*>& argitems, std::vector<OwnedRef>& out) {
    CoreContext& ctx = *vm.ctx;
    for (size_t k = 0; k < n; ++k) {
        ObjectHeader* a = args[k];
        // A bare class goes through as it is. The special attributes it may have describe its
        // instances or its own generic definition, not this argument.
        if (a->type_obj() == ctx.type_type) {
            out.push_back(OwnedRef::borrow(a));
            continue;
        }
        if (is_tuple(a) || is_list(a)) {
            DZ_TRY(OwnedRef c, subs_container(vm, a, parameters, argitems));
            out.push_back(std::move(c));
            continue;
        }
        // Asked before the substitution, of the original argument: the replacement no longer tells
        // whether it should be spread.
        DZ_TRY(bool unpack, is_unpacked_typevartuple(vm, a));
        OwnedRef subst = attr_quiet(vm, a, ctx.names.__typing_subst__);
        // The argument is replaced directly only if it has __typing_subst__ and is one of the
        // parameters. Otherwise the index stays -1 and subs_tvars looks for parameters inside it.
        int64_t i = subst ? index_by_identity(parameters, a) : -1;
        OwnedRef res;
        if (i >= 0) {
            // The parameter's own hook receives the new value and its result is what gets stored,
            // so the hook can convert the value or refuse it with an error.
            DZ_TRY(OwnedRef r, call_one_arg(vm, subst.get(), argitems[size_t(i)]));
            res = std::move(r);
        } else {
            DZ_TRY(OwnedRef r, subs_tvars(vm, a, parameters, argitems));
            res = std::move(r);
        }
        if (!unpack) {
            out.push_back(std::move(res));
            continue;
        }
        if (!is_tuple(res.get()))
            return new_type_error_owned(vm, "expected __typing_subst__ of " + type_short_name(a->type_obj()) +
                                                " objects to return a tuple, not " +
                                                type_short_name(res->type_obj()));
        // Spreading adds the elements one by one: *Ts given (int, str) adds two arguments, and
        // given () adds none.
        for (size_t j = 0, m = tuple_len(res.get()); j < m; ++j) out.push_back(OwnedRef::borrow(tuple_item(res.get(), j)));
    }
    return {};
}

// The elements of a subscript key, with unpacked tuple aliases (*tuple[int,
// str]) spread into their arguments.
OwnedRef unpack_subscript_items(VirtualMachine& vm, ObjectHeader* item) {
    CoreContext& ctx = *vm.ctx;
    std::vector<OwnedRef> out;
    // Adds one key element, or the arguments of an unpacked tuple in its place.
    auto take = [&](ObjectHeader* x) {
        if (x->type_obj() != ctx.type_type) {
            OwnedRef ut = attr_quiet(vm, x, ctx.names.__typing_unpacked_tuple_args__);
            if (ut && is_tuple(ut.get())) {
                size_t m = tuple_len(ut.get());
                // A tuple whose last argument is the ellipsis has no fixed length, so it stays one
                // element. *tuple[int, str] adds int and str, *tuple[int, ...] is added whole, and
                // an empty unpacked tuple adds nothing.
                if (m == 0 || tuple_item(ut.get(), m - 1) != ctx.ellipsis_value) {
                    for (size_t j = 0; j < m; ++j) out.push_back(OwnedRef::borrow(tuple_item(ut.get(), j)));
                    return;
                }
            }
        }
        out.push_back(OwnedRef::borrow(x));
    };
    if (is_tuple(item)) {
        for (size_t i = 0, n = tuple_len(item); i < n; ++i) take(tuple_item(item, i));
    } else {
        take(item);
    }
    // The result is a tuple even for a single key, so the key int becomes (int,).
    return new_tuple_from_vec(std::move(out));
}

}  // namespace

namespace {

// Turns a subscript key into the new argument tuple of an alias: spread the key, run the prepare
// hooks, check the count, then substitute.
ObjResult subs_parameters_body(VirtualMachine& vm, ObjectHeader* alias, ObjectHeader* args, ObjectHeader* parameters,
                               ObjectHeader* item_in) {
    CoreContext& ctx = *vm.ctx;
    size_t nparams = tuple_len(parameters);
    // An alias such as list[int] has no parameters left to fill, so subscripting it is an error
    // whatever the key is.
    if (nparams == 0) {
        DZ_TRY(OwnedRef r, object_repr(vm, alias));
        return new_type_error_owned(vm, std::string(as_wtf8(r.get())) + " is not a generic class");
    }
    static ObjectHeader* const prepare_name = intern_str("__typing_prepare_subst__");
    // Spreading has to precede the hooks and the count, so that both see the single elements: a
    // key of *tuple[int, str] counts as two arguments.
    OwnedRef item = unpack_subscript_items(vm, item_in);
    // The hooks run in parameter order, and each receives what the previous one returned. A
    // parameter without a hook, or with None for it, leaves the arguments as they are.
    for (size_t k = 0; k < nparams; ++k) {
        OwnedRef prepare = attr_quiet(vm, tuple_item(parameters, k), prepare_name);
        if (!prepare || prepare.get() == ctx.none_value) continue;
        // A hook may return something that is not a tuple. It is wrapped before the next call, so
        // a hook is always handed a tuple.
        OwnedRef targ = is_tuple(item.get()) ? item.clone() : new_tuple_from_vec([&] {
            std::vector<OwnedRef> v;
            v.push_back(item.clone());
            return v;
        }());
        ObjectHeader* cargs[2] = {alias, targ.get()};
        DZ_TRY(OwnedRef r, call_object(vm, prepare.get(), cargs, 2));
        item = std::move(r);
    }
    // These are plain pointers kept alive by item, so item must not be reassigned from here on.
    std::vector<ObjectHeader*> argitems;
    if (is_tuple(item.get())) {
        for (size_t i = 0, n = tuple_len(item.get()); i < n; ++i) argitems.push_back(tuple_item(item.get(), i));
    } else {
        argitems.push_back(item.get());
    }
    // The count is compared after the hooks, which may have grouped or added arguments. Two
    // parameters and the key int give "Too few arguments", with actual 1 and expected 2.
    if (argitems.size() != nparams) {
        DZ_TRY(OwnedRef r, object_repr(vm, alias));
        return new_type_error_owned(vm, "Too " + std::string(argitems.size() > nparams ? "many" : "few") +
                                            " arguments for " + std::string(as_wtf8(r.get())) + "; actual " +
                                            std::to_string(argitems.size()) + ", expected " +
                                            std::to_string(nparams));
    }
    std::vector<OwnedRef> out;
    PyTuple* t = payload_unchecked<PyTuple>(args);
    DZ_CHECK(subs_args(vm, t->items, t->size, parameters, argitems, out));
    return new_tuple_from_vec(std::move(out));
}

}  // namespace

// Substituting into an argument subscripts it (subs_tvars), which may
// substitute again: the nesting is counted and the native stack kept
// available at each level.
ObjResult subs_parameters(VirtualMachine& vm, ObjectHeader* alias, ObjectHeader* args, ObjectHeader* parameters,
                          ObjectHeader* item) {
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return new_recursion_error(vm, "maximum recursion depth exceeded");
    std::optional<ObjResult> r;
    maybe_grow_stack(kStackRedZone, kStackSegment,
                     [&] { r.emplace(subs_parameters_body(vm, alias, args, parameters, item)); });
    return std::move(*r);
}

namespace {

// ---- the class's slots and methods ---------------------------------------------------------

ObjResult ga_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Keywords are refused before the positional arguments are bound, so a call with both mistakes
    // reports the keywords.
    if (!args.kwargs.empty()) return new_type_error(vm, "GenericAlias() takes no keyword arguments");
    CallDescription d("GenericAlias");
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef origin = b.required();
    OwnedRef a = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyGenericAlias p, generic_alias_new(vm, std::move(origin), std::move(a)));
    // The class is checked after the arguments are parsed and before anything is allocated, so a
    // wrong argument is reported ahead of a wrong class.
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->types_GenericAlias_type));
    OwnedRef dict;
    // Only classes whose instances carry attributes need a dict, as a Python subclass may.
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(std::move(p), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

// Builds a sibling of an alias with the same origin. The parameters are collected again from the
// new arguments, so dict[str, T] subscripted with int ends up with none. The given alias is only
// read, as other holders may share it.
ObjResult ga_with(VirtualMachine& vm, PyGenericAlias* p, OwnedRef args, bool starred) {
    DZ_TRY(PyGenericAlias n, generic_alias_args_parse(vm, p->origin.clone(), std::move(args)));
    n.starred = starred;
    return new_generic_alias_object(vm, std::move(n));
}

ObjResult ga_getitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item) {
    PyGenericAlias* p = payload_of<PyGenericAlias>(self);
    if (!p) return unexpected_payload_error(vm, "__getitem__");
    DZ_TRY(OwnedRef newargs, subs_parameters(vm, self, p->args.get(), p->parameters.get(), item));
    // The result is not starred even if the subscripted alias was, and it has the plain alias
    // class even when self is an instance of a subclass.
    return ga_with(vm, p, std::move(newargs), false);
}

// Names that the alias answers for itself. ga_dir also adds them to the origin's names, so a new
// entry shows up in both places.
constexpr std::string_view kOwnNames[] = {"__class__",       "__origin__",      "__args__",
                                          "__unpacked__",    "__parameters__",  "__typing_unpacked_tuple_args__",
                                          "__mro_entries__", "__reduce_ex__",   "__reduce__"};
// These are looked up on the alias too but are not added by ga_dir. If they were forwarded,
// copying an alias could pick up the copy method of its origin.
constexpr std::string_view kBlockedNames[] = {"__bases__", "__copy__", "__deepcopy__"};

ObjResult ga_getattro(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* name) {
    PyGenericAlias* p = payload_of<PyGenericAlias>(self);
    if (!p) return unexpected_payload_error(vm, "__getattribute__");
    std::string_view n = is_str(name) ? as_wtf8(name) : std::string_view();
    bool own = false;
    for (std::string_view k : kOwnNames) own = own || k == n;
    for (std::string_view k : kBlockedNames) own = own || k == n;
    if (own || !is_str(name)) return object_generic_getattro(vm, self, name);
    return get_attr(vm, p->origin.get(), name);
}

ObjResult ga_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other, PyComparisonOp op) {
    CoreContext& ctx = *vm.ctx;
    PyGenericAlias* a = payload_of<PyGenericAlias>(self);
    PyGenericAlias* b = payload_of<PyGenericAlias>(other);
    // Ordering has no meaning for aliases. NotImplemented lets the other operand try, and for
    // equality the interpreter can then fall back to identity.
    if (!a || !b || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(ctx.not_implemented_value);
    // The flag is compared first because it is cheap and runs no Python code; the origin and
    // arguments are compared only while the rest is equal. The parameters are left out, since they
    // follow from the arguments.
    bool eq = a->starred == b->starred;
    if (eq) {
        DZ_TRY(bool e, objects_equal(vm, a->origin.get(), b->origin.get()));
        eq = e;
    }
    if (eq) {
        DZ_TRY(bool e, objects_equal(vm, a->args.get(), b->args.get()));
        eq = e;
    }
    return OwnedRef::borrow(truth(vm, op == PyComparisonOp::Equal ? eq : !eq));
}

CallResult<int64_t> ga_hash(VirtualMachine& vm, ObjectHeader* self) {
    PyGenericAlias* p = payload_of<PyGenericAlias>(self);
    if (!p) return unexpected_payload_error(vm, "__hash__");
    DZ_TRY(int64_t h0, object_hash(vm, p->origin.get()));
    DZ_TRY(int64_t h1, object_hash(vm, p->args.get()));
    // The starred flag is not mixed in, so list[int] and *list[int] share a hash although they are
    // unequal, which hashing permits. The exclusive or is done on unsigned values.
    int64_t h = int64_t(uint64_t(h0) ^ uint64_t(h1));
    // A hash of -1 is kept for errors by convention, so it is replaced with -2.
    return h == -1 ? -2 : h;
}

// alias(...) calls the origin and records the alias on the result.
ObjResult ga_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    PyGenericAlias* p = payload_of<PyGenericAlias>(self);
    if (!p) return new_type_error_owned(vm, "unexpected payload for __call__ of " + type_short_name(self->type_obj()));
    DZ_TRY(OwnedRef r, call_object(vm, p->origin.get(), std::move(args)));
    VoidResult s = set_attr(vm, r.get(), intern_str("__orig_class__"), self);
    // Many results cannot take the attribute: calling list[int] returns a plain list, which
    // refuses it. Those AttributeErrors and TypeErrors are dropped and the result is still
    // returned, while other errors replace it.
    if (s.is_err()) {
        PyErr e = s.take_err();
        if (!exception_matches(e.get(), vm.ctx->exc_AttributeError) &&
            !exception_matches(e.get(), vm.ctx->exc_TypeError))
            return e;
    }
    return r;
}

// The iterator yields the starred alias once.
struct PyGenericAliasIterator {
    static const ObjectVTable vtable;
    // Guards alias, so that of two threads calling next at once only one can take it.
    mutable RawMutex mu;
    OwnedRef alias;  // null once taken
};

ObjResult ga_iter(VirtualMachine& vm, ObjectHeader* self) {
    if (!payload_of<PyGenericAlias>(self)) return unexpected_payload_error(vm, "__iter__");
    OwnedRef it = alloc_emplace<PyGenericAliasIterator>(OwnedRef::borrow(vm.ctx->types_generic_alias_iterator_type));
    // The reference is stored before tracking, so the collector finds it on its first visit.
    payload_unchecked<PyGenericAliasIterator>(it.get())->alias = OwnedRef::borrow(self);
    gc_track(it.get());
    return it;
}

ObjResult gai_next(VirtualMachine& vm, ObjectHeader* self) {
    auto* it = payload_of<PyGenericAliasIterator>(self);
    if (!it) return unexpected_payload_error(vm, "__next__");
    OwnedRef alias;
    {
        MutexGuard g(it->mu);
        // Moving the reference out leaves null behind, which marks the iterator as spent. The new
        // alias is built after the lock is released.
        alias = std::move(it->alias);
    }
    // An empty reference without an error signals the end of the iteration.
    if (!alias) return OwnedRef();
    PyGenericAlias* p = payload_of<PyGenericAlias>(alias.get());
    if (!p) return new_type_error(vm, "generic_alias_iterator expected GenericAlias");
    // Iterating list[int] yields *list[int]: a new alias with the same origin and arguments and
    // the flag set. This is what makes star syntax on an alias work.
    return ga_with(vm, p, p->args.clone(), true);
}
ObjResult gai_iter(VirtualMachine&, ObjectHeader* self) { return OwnedRef::borrow(self); }
ObjResult gai_repr(VirtualMachine&, ObjectHeader*) { return new_str("<generic_alias_iterator>"); }

// Reads the function from the builtins module on each call and keeps no copy, so the caller must
// handle a failed lookup.
ObjResult builtin_named(VirtualMachine& vm, std::string_view name) {
    if (!vm.builtins) return new_runtime_error(vm, "lost builtins");
    return get_attr_str(vm, vm.builtins, name);
}

ObjResult gai_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    auto* it = payload_of<PyGenericAliasIterator>(self.get());
    if (!it) return unexpected_payload_error(vm, "__reduce__");
    DZ_TRY(OwnedRef iter_fn, builtin_named(vm, "iter"));
    OwnedRef held;
    {
        MutexGuard g(it->mu);
        // The reference is copied, not moved, so reducing the iterator does not use it up.
        held = it->alias.clone();
    }
    // A fresh iterator reduces to iter applied to its alias. A spent one reduces to iter applied
    // to an empty tuple, which also yields nothing when rebuilt.
    OwnedRef arg = held ? std::move(held) : new_tuple_from_vec({});
    std::vector<OwnedRef> one;
    one.push_back(std::move(arg));
    return new_tuple_pair(std::move(iter_fn), new_tuple_from_vec(std::move(one)));
}

// Lets an alias stand in a class statement: class C(list[int]) gets list as its real base. The
// tuple of bases is bound only to check the call and has no effect on the result.
ObjResult ga_mro_entries(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    PyGenericAlias* p = payload_of<PyGenericAlias>(pair.first.get());
    if (!p) return unexpected_payload_error(vm, "__mro_entries__");
    std::vector<OwnedRef> one;
    one.push_back(p->origin.clone());
    return new_tuple_from_vec(std::move(one));
}

template <bool Instance>
ObjResult ga_check(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // The arguments are bound first, so a call with the wrong number of them reports that instead
    // of the refusal. The template flag only selects the wording.
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    return new_type_error(vm, Instance ? "isinstance() argument 2 cannot be a parameterized generic"
                                       : "issubclass() argument 2 cannot be a parameterized generic");
}

ObjResult ga_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    PyGenericAlias* p = payload_of<PyGenericAlias>(self.get());
    if (!p) return unexpected_payload_error(vm, "__reduce__");
    ObjectHeader* cls = vm.ctx->types_GenericAlias_type;
    // A plain alias reduces to its class called with the origin and arguments. The parameters are
    // not stored, because construction collects them again.
    if (!p->starred)
        return new_tuple_pair(OwnedRef::borrow(cls), new_tuple_pair(p->origin.clone(), p->args.clone()));
    // The constructor has no argument for the starred flag. A starred alias is therefore rebuilt
    // by calling next on an iterator over its plain form, which yields the starred one.
    DZ_TRY(OwnedRef plain, ga_with(vm, p, p->args.clone(), false));
    DZ_TRY(OwnedRef it, get_iter(vm, plain.get()));
    DZ_TRY(OwnedRef next_fn, builtin_named(vm, "next"));
    std::vector<OwnedRef> one;
    one.push_back(std::move(it));
    return new_tuple_pair(std::move(next_fn), new_tuple_from_vec(std::move(one)));
}

ObjResult ga_dir(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    PyGenericAlias* p = payload_of<PyGenericAlias>(self.get());
    if (!p) return unexpected_payload_error(vm, "__dir__");
    DZ_TRY(OwnedRef dir_fn, builtin_named(vm, "dir"));
    // The names start from those of the origin, in line with ga_getattro forwarding most reads
    // there.
    DZ_TRY(OwnedRef names, call_one_arg(vm, dir_fn.get(), p->origin.get()));
    PyList* l = payload_of<PyList>(names.get());
    if (!l) return new_type_error(vm, "dir() must return a list");
    for (std::string_view n : kOwnNames) {
        OwnedRef s = new_str(n);
        // The origin usually has some of these names already, such as __class__, and they must not
        // be listed twice.
        DZ_TRY(bool has, list_contains_value(vm, *l, s.get()));
        if (has) continue;
        std::vector<OwnedRef> cur = list_snapshot(*l);
        cur.push_back(std::move(s));
        // A missing name leads to a new list instead of an append, so the list that dir returned
        // is not altered. The payload pointer has to be fetched again, because replacing names may
        // free the list it pointed into.
        names = new_list_object(std::move(cur));
        l = payload_unchecked<PyList>(names.get());
    }
    return names;
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOneArg = methflags::METHOD | methflags::O;
const PyMethodDef kGenericAliasMethods[] = {
    {"__dir__", &ga_dir, kNoArgs, "__dir__($self, /)\n--\n\n"},
    {"__reduce__", &ga_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    {"__mro_entries__", &ga_mro_entries, kOneArg, "__mro_entries__($self, bases, /)\n--\n\n"},
    {"__instancecheck__", &ga_check<true>, kOneArg, "__instancecheck__($self, obj, /)\n--\n\n"},
    {"__subclasscheck__", &ga_check<false>, kOneArg, "__subclasscheck__($self, obj, /)\n--\n\n"},
};
const PyMethodDef kGenericAliasIterMethods[] = {
    {"__reduce__", &gai_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
};

void fill_generic_alias_slots(TypeSlotRecord& r) {
    r.tp_new = &ga_new;
    r.tp_repr = &ga_repr;
    r.tp_getattro = &ga_getattro;
    r.tp_richcompare = &ga_richcompare;
    r.tp_hash = &ga_hash;
    r.tp_call = &ga_call;
    r.tp_iter = &ga_iter;
    r.as_mapping.mp_subscript = &ga_getitem;
    // Both operand sides use the same function, so list[int] | None and None | list[int] each
    // reach the union code.
    r.as_number.nb_or = r.as_number.nb_or_right = &union_type_or;
    // Only a pointer and a count are stored, so the table must live as long as the class; it is a
    // constant at namespace scope.
    r.methods = kGenericAliasMethods;
    r.method_count = std::size(kGenericAliasMethods);
}
void fill_generic_alias_iterator_slots(TypeSlotRecord& r) {
    // An iterator returns itself from iter, so it can be used directly in a for loop.
    r.tp_iter = &gai_iter;
    r.tp_iternext = &gai_next;
    r.tp_repr = &gai_repr;
    r.methods = kGenericAliasIterMethods;
    r.method_count = std::size(kGenericAliasIterMethods);
}

// Each property name here is also in kOwnNames. ga_getattro sends names outside its two lists to
// the origin, so a property added only here would not be reached through an alias.
void add_generic_alias_properties(ObjectHeader* cls) {
    add_property(cls, "__args__", &ga_args);
    add_property(cls, "__unpacked__", &ga_unpacked);
    add_property(cls, "__parameters__", &ga_parameters, nullptr, "Type variables in the GenericAlias.");
    add_property(cls, "__typing_unpacked_tuple_args__", &ga_unpacked_tuple_args);
    add_property(cls, "__origin__", &ga_origin);
}

void gai_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    auto* p = payload_unchecked<PyGenericAliasIterator>(o);
    // The reference is null once the alias has been taken, and a spent iterator has nothing to
    // visit.
    if (p->alias) visit(p->alias.get(), c);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyGenericAliasIterator, &gai_traverse, nullptr);

DZ_REGISTER_CLASS_SLOTS(types_GenericAlias_type, fill_generic_alias_slots);
DZ_REGISTER_CLASS_FINISHER(types_GenericAlias_type, add_generic_alias_properties);
// The iterator class has slots and one method but no properties, so it needs no finisher.
DZ_REGISTER_CLASS_SLOTS(types_generic_alias_iterator_type, fill_generic_alias_iterator_slots);

}  // namespace dz
