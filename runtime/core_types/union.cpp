// typing.Union: construction (flattening, de-duplication, type parameters),
// the shared `|` of classes and aliases, and the union's attributes, repr,
// hash, equality, substitution and class tests.
#include "runtime/core_types/union.h"

#include <vector>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/set.h"
#include "types/containers/tuple.h"
#include "types/numbers/number_ops.h"

namespace dz {

namespace {

// Any of the four may be null: a union with only hashable members has no unhashable_args, and the
// reverse, and union_clear empties all of them.
void union_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    auto* p = payload_unchecked<UnionObject>(o);
    for (const OwnedRef* r : {&p->args, &p->parameters, &p->hashable_args, &p->unhashable_args})
        if (*r) visit(r->get(), c);
}
// Hands the references to the caller through `out` instead of dropping them here, so no destructor
// runs while the fields are being emptied. Each field is null afterwards.
void union_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<UnionObject>(o);
    for (OwnedRef* r : {&p->args, &p->parameters, &p->hashable_args, &p->unhashable_args})
        if (*r) out.push_back(r->release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(UnionObject, &union_traverse, &union_clear);

// ---- repr of one member ---------------------------------------------------------------

VoidResult append_type_repr(VirtualMachine& vm, std::string& out, ObjectHeader* o, bool ellipsis_dots,
                            bool nonetype_none, bool quiet) {
    // Picks the shortest faithful text for a member. The two flagged singletons come first, then
    // anything with both __origin__ and __args__ uses its own repr, then classes and the like
    // print as module.qualname, and whatever lacks those names falls back to its repr.
    CoreContext& ctx = *vm.ctx;
    if (ellipsis_dots && o == ctx.ellipsis_value) {
        out += "...";
        return {};
    }
    if (nonetype_none && o == ctx.NoneType_type) {
        out += "None";
        return {};
    }
    auto append_repr = [&]() -> VoidResult {
        DZ_TRY(OwnedRef r, object_repr(vm, o));
        out += as_wtf8(r.get());
        return {};
    };
    // With `quiet`, a lookup that fails counts as a missing attribute, so the text falls back to a
    // later form. Without it, the error ends the whole repr.
    auto lookup = [&](ObjectHeader* name) -> ObjResult {
        ObjResult r = get_attribute_opt(vm, o, name);
        if (r.is_err() && quiet) return OwnedRef();
        return r;
    };
    DZ_TRY(OwnedRef origin, lookup(ctx.names.__origin__));
    // This test must come before the __qualname__ one. A parameterized alias that forwards
    // __qualname__ to its origin would otherwise print list[int] as plain "list".
    if (origin) {
        DZ_TRY(OwnedRef args, lookup(ctx.names.__args__));
        if (args) return append_repr();
    }
    DZ_TRY(OwnedRef qualname, lookup(ctx.names.__qualname__));
    if (!qualname) return append_repr();
    DZ_TRY(OwnedRef module, lookup(ctx.names.__module__));
    if (!module || !is_str(qualname.get()) || !is_str(module.get())) return append_repr();
    std::string_view m = as_wtf8(module.get());
    // The prefix is left out for builtins, so int prints as "int" while a class Deque from module
    // `collections` would print as "collections.Deque".
    if (m != "builtins") {
        out += m;
        out += '.';
    }
    out += as_wtf8(qualname.get());
    return {};
}

// ---- construction ------------------------------------------------------------------------

bool is_unionable(VirtualMachine& vm, ObjectHeader* obj) {
    // Subclasses of GenericAlias count, but unions and type aliases are matched by exact type. A
    // str is not accepted here, although dedup_and_flatten can take one as a member.
    CoreContext& ctx = *vm.ctx;
    return obj == ctx.none_value || is_type(obj) || object_is_instance_of_type(obj, ctx.types_GenericAlias_type) ||
           obj->type_obj() == ctx.typing_Union_type || obj->type_obj() == ctx.typing_TypeAliasType_type;
}

namespace {

// args is a tuple in first-seen order and is set even when empty. hashable is a frozenset and
// unhashable a tuple, and each stays null when it would have no members.
struct Deduped {
    OwnedRef args, hashable, unhashable;
};

// A str member becomes annotationlib.ForwardRef(text) when that module can
// be had; otherwise the text itself stays.
OwnedRef forward_ref_or_text(VirtualMachine& vm, ObjectHeader* text) {
    ObjResult mod = import_module_str(vm, "annotationlib");
    if (mod.is_err()) return OwnedRef::borrow(text);
    ObjResult fr = get_attr_str(vm, mod.value(), "ForwardRef");
    if (fr.is_err()) return OwnedRef::borrow(text);
    ObjResult r = call_one_arg(vm, fr.value(), text);
    if (r.is_err()) return OwnedRef::borrow(text);
    return r.take();
}

// Flattens first, then drops duplicates, keeping the first occurrence. The members (int | str,
// None, int) become int, str, NoneType, int and end as (int, str, NoneType). One level of
// flattening is enough because the args of an existing union were flattened when it was built.
CallResult<Deduped> dedup_and_flatten(VirtualMachine& vm, ObjectHeader* const* members, size_t n) {
    CoreContext& ctx = *vm.ctx;
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        UnionObject* u = payload_of<UnionObject>(members[i]);
        total += u ? tuple_len(u->args.get()) : 1;
    }
    std::vector<OwnedRef> flat;
    flat.reserve(total);
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* m = members[i];
        if (UnionObject* u = payload_of<UnionObject>(m)) {
            for (size_t k = 0, c = tuple_len(u->args.get()); k < c; ++k)
                flat.push_back(OwnedRef::borrow(tuple_item(u->args.get(), k)));
        } else if (m == ctx.none_value) {
            // None is stored as its class, so None and type(None) count as duplicates and the
            // class tests get a real class to work with.
            flat.push_back(OwnedRef::borrow(ctx.NoneType_type));
        } else if (is_str(m)) {
            flat.push_back(forward_ref_or_text(vm, m));
        } else {
            flat.push_back(OwnedRef::borrow(m));
        }
    }
    DZ_TRY(OwnedRef seen, set_new_instance(vm, ctx.set_type));
    std::vector<OwnedRef> out, hashable, unhashable;
    for (OwnedRef& m : flat) {
        // The hash value is thrown away: the call only sorts members into two groups. Any error
        // from it, not just a TypeError, sends the member to the == path below.
        if (object_hash(vm, m.get()).ok()) {
            DZ_TRY(bool dup, set_contains(set_of(seen.get()), m.get(), vm));
            if (dup) continue;
            DZ_CHECK(set_method_add(vm, seen.get(), m.get()));
            hashable.push_back(m.clone());
            out.push_back(std::move(m));
            continue;
        }
        bool dup = false;
        // Unhashable members cannot go in the set, so each is compared with the earlier unhashable
        // ones, which is quadratic in their number. They are not compared with the hashable
        // members.
        for (const OwnedRef& u : unhashable) {
            DZ_TRY(bool eq, objects_equal(vm, m.get(), u.get()));
            if (eq) {
                dup = true;
                break;
            }
        }
        if (dup) continue;
        unhashable.push_back(m.clone());
        out.push_back(std::move(m));
    }
    Deduped d;
    d.args = new_tuple_from_vec(std::move(out));
    // A frozenset makes hashing and comparison independent of order, so int | str equals str | int
    // and hashes the same.
    if (!hashable.empty()) {
        OwnedRef list = new_list_object(std::move(hashable));
        DZ_TRY(OwnedRef fs, frozenset_new_from(vm, ctx.frozenset_type, list.get()));
        d.hashable = std::move(fs);
    }
    if (!unhashable.empty()) d.unhashable = new_tuple_from_vec(std::move(unhashable));
    return d;
}

}  // namespace

// Builds the union, or returns the bare member when only one is left: int | int is int, not a
// union. Zero members do give a union object with empty args, so callers that must refuse that
// case check for it themselves.
ObjResult union_from_tuple(VirtualMachine& vm, ObjectHeader* const* members, size_t n) {
    DZ_TRY(Deduped d, dedup_and_flatten(vm, members, n));
    PyTuple* t = payload_unchecked<PyTuple>(d.args.get());
    if (t->size == 1) return OwnedRef::borrow(t->items[0]);
    // Parameters are gathered from the members and then sent through the same de-duplication. Only
    // the resulting args tuple is kept, as __parameters__. `t` points into the tuple held by
    // d.args, so that tuple has to stay alive up to here.
    DZ_TRY(OwnedRef params, collect_type_parameters(vm, t->items, t->size));
    PyTuple* pt = payload_unchecked<PyTuple>(params.get());
    DZ_TRY(Deduped dp, dedup_and_flatten(vm, pt->items, pt->size));
    UnionObject u;
    u.args = std::move(d.args);
    u.parameters = std::move(dp.args);
    u.hashable_args = std::move(d.hashable);
    u.unhashable_args = std::move(d.unhashable);
    ObjectHeader* cls = vm.ctx->typing_Union_type;
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_instance(std::move(u), OwnedRef::borrow(cls), std::move(dict));
    // Done last, when the payload is complete, so the collector does not see a half-built union.
    gc_track(obj.get());
    return obj;
}

namespace {

// An operand of `|` that cannot be a member goes through typing._type_check.
ObjResult union_type_check(VirtualMachine& vm, ObjectHeader* o) {
    // Ordinary members pass straight through, so `typing` is imported only for the rest. What
    // _type_check returns becomes the member, and its error becomes the error of the `|`.
    if (is_unionable(vm, o)) return OwnedRef::borrow(o);
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef check, get_attr_str(vm, typing.get(), "_type_check"));
    OwnedRef msg = new_str("Union[arg, ...]: each arg must be a type.");
    ObjectHeader* args[2] = {o, msg.get()};
    return call_object(vm, check.get(), args, 2);
}

}  // namespace

// If neither side is a union, both must be unionable. Otherwise the answer is NotImplemented, so
// int | 5 is left to the operator protocol. Once one side is a union, the other is checked
// instead: (int | str) | 5 goes to typing._type_check.
ObjResult union_type_or(VirtualMachine& vm, ObjectHeader* left, ObjectHeader* right) {
    ObjectHeader* ucls = vm.ctx->typing_Union_type;
    if (left->type_obj() != ucls && right->type_obj() != ucls &&
        (!is_unionable(vm, left) || !is_unionable(vm, right)))
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    DZ_TRY(OwnedRef a, union_type_check(vm, left));
    DZ_TRY(OwnedRef b, union_type_check(vm, right));
    ObjectHeader* pair[2] = {a.get(), b.get()};
    return union_from_tuple(vm, pair, 2);
}

// ---- the class -----------------------------------------------------------------------------

namespace {

// Payload check for the slot functions. `slot` is the method name used in the error.
CallResult<UnionObject*> union_of(VirtualMachine& vm, ObjectHeader* o, std::string_view slot) {
    UnionObject* u = payload_of<UnionObject>(o);
    if (!u) return unexpected_payload_error(vm, slot);
    return u;
}

// The owner of a Union property (the class cannot be subclassed).
CallResult<UnionObject*> union_owner(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<UnionObject>(vm, o, vm.ctx->typing_Union_type);
}

ObjResult un_args(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(UnionObject * u, union_owner(vm, o));
    return u->args.clone();
}
ObjResult un_parameters(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(UnionObject * u, union_owner(vm, o));
    return u->parameters.clone();
}
ObjResult un_origin(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(union_owner(vm, o));
    return OwnedRef::borrow(vm.ctx->typing_Union_type);
}
ObjResult un_name(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(union_owner(vm, o));
    return new_str("Union");
}

// Joins the member texts with " | " and shows NoneType as None, so the args (int, NoneType) print
// as "int | None". An ellipsis member keeps its normal repr.
ObjResult un_repr_text(VirtualMachine& vm, UnionObject* u) {
    std::string out;
    for (size_t i = 0, n = tuple_len(u->args.get()); i < n; ++i) {
        if (i) out += " | ";
        DZ_CHECK(append_type_repr(vm, out, tuple_item(u->args.get(), i), false, true));
    }
    return str_object_from_wtf8(std::move(out));
}
ObjResult un_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(UnionObject * u, union_of(vm, self, "__repr__"));
    // A member's repr can lead back into another union's, so the nesting is counted. The guard has
    // to live until un_repr_text returns, which is why it is a local of this function.
    NativeNestingGuard g(vm);
    if (nesting_too_deep(vm, g)) return new_recursion_error(vm, "maximum recursion depth exceeded while getting the repr of an object");
    return un_repr_text(vm, u);
}

CallResult<int64_t> un_hash(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(UnionObject * u, union_of(vm, self, "__hash__"));
    if (u->unhashable_args) {
        size_t n = tuple_len(u->unhashable_args.get());
        // Every unhashable member is hashed again so that its own error is the one raised. Only if
        // all of them now succeed does the general message follow, such as "union contains 2
        // unhashable elements".
        for (size_t i = 0; i < n; ++i) DZ_CHECK(object_hash(vm, tuple_item(u->unhashable_args.get(), i)));
        return new_type_error_owned(vm, "union contains " + std::to_string(n) + " unhashable element" +
                                            (n > 1 ? "s" : ""));
    }
    if (u->hashable_args) return object_hash(vm, u->hashable_args.get());
    // Reached when neither group was stored, as in the empty union. Hashing a frozenset of args
    // keeps the result in line with the order-free comparison.
    DZ_TRY(OwnedRef fs, frozenset_new_from(vm, vm.ctx->frozenset_type, u->args.get()));
    return object_hash(vm, fs.get());
}

// Every member of `a` occurs among the members of `b` (identity or ==).
CallResult<bool> members_within(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    // Stops at the first member of `a` without a match. It needs no hashing, so it also works for
    // unhashable members, at the cost of up to len(a) * len(b) comparisons.
    for (size_t i = 0, n = tuple_len(a); i < n; ++i) {
        bool found = false;
        for (size_t k = 0, m = tuple_len(b); k < m && !found; ++k) {
            DZ_TRY(bool eq, objects_equal(vm, tuple_item(a, i), tuple_item(b, k)));
            found = eq;
        }
        if (!found) return false;
    }
    return true;
}

// Compares without regard to order. Different lengths settle it at once, since args hold no
// duplicates. Two unions with only hashable members compare their frozensets, and other pairs go
// through members_within. Anything but == and != gives NotImplemented, as does an operand that is
// not a union.
ObjResult un_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other, PyComparisonOp op) {
    CoreContext& ctx = *vm.ctx;
    UnionObject* a = payload_of<UnionObject>(self);
    UnionObject* b = payload_of<UnionObject>(other);
    if (!a || !b || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return OwnedRef::borrow(ctx.not_implemented_value);
    bool eq;
    if (tuple_len(a->args.get()) != tuple_len(b->args.get())) {
        eq = false;
    } else if (!a->unhashable_args && !b->unhashable_args && a->hashable_args && b->hashable_args) {
        DZ_TRY(bool e, objects_equal(vm, a->hashable_args.get(), b->hashable_args.get()));
        eq = e;
    } else {
        DZ_TRY(bool ab, members_within(vm, a->args.get(), b->args.get()));
        eq = ab;
        if (eq) {
            // Equal lengths do not make one direction enough: with an unusual __eq__, two members
            // of `a` could both match the same member of `b` and leave another one unmatched.
            DZ_TRY(bool ba, members_within(vm, b->args.get(), a->args.get()));
            eq = ba;
        }
    }
    if (op == PyComparisonOp::NotEqual) eq = !eq;
    return OwnedRef::borrow(eq ? ctx.true_value : ctx.false_value);
}

// Substitutes the type parameters and joins the results again with the `|` operator. (list[T] |
// T)[int] gives list[int] and int, then list[int] | int. (T | str)[str] collapses to str, because
// each step removes duplicates.
ObjResult un_getitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* item) {
    DZ_TRY(UnionObject * u, union_of(vm, self, "__getitem__"));
    DZ_TRY(OwnedRef newargs, subs_parameters(vm, self, u->args.get(), u->parameters.get(), item));
    PyTuple* t = payload_unchecked<PyTuple>(newargs.get());
    // With no members there is nothing to start the fold from, so the empty union is built
    // directly.
    if (t->size == 0) return union_from_tuple(vm, nullptr, 0);
    OwnedRef acc = OwnedRef::borrow(t->items[0]);
    for (size_t i = 1; i < t->size; ++i) {
        // Going through number_or rather than union_from_tuple lets a substituted value use its
        // own `|` and applies the operand checks to it.
        DZ_TRY(OwnedRef next, number_or(vm, acc.get(), t->items[i]));
        acc = std::move(next);
    }
    return acc;
}

// Ends in an error on every path, which is how `class X(int | str)` is refused. If the union's
// repr fails, that error is raised instead of the message.
ObjResult un_mro_entries(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    DZ_TRY(OwnedRef r, object_repr(vm, pair.first.get()));
    return new_type_error_owned(vm, "Cannot subclass " + std::string(as_wtf8(r.get())));
}

template <bool Instance>
ObjResult un_check(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    DZ_TRY(UnionObject * u, union_of(vm, pair.first.get(), Instance ? "__instancecheck__" : "__subclasscheck__"));
    ObjectHeader* args = u->args.get();
    // All members are scanned before any test runs, so isinstance(1, int | list[str]) is a
    // TypeError even though int would match.
    for (size_t i = 0, n = tuple_len(args); i < n; ++i)
        if (tuple_item(args, i)->type_obj() == vm.ctx->types_GenericAlias_type)
            return new_type_error(vm, Instance ? "isinstance() argument 2 cannot be a parameterized generic"
                                               : "issubclass() argument 2 cannot be a parameterized generic");
    bool r;
    if constexpr (Instance) {
        // The args tuple is passed as it is, since isinstance takes a tuple of classes and
        // succeeds if one of them matches. The issubclass branch works the same way.
        DZ_TRY(bool x, object_isinstance(vm, pair.second.get(), args));
        r = x;
    } else {
        DZ_TRY(bool x, object_issubclass(vm, pair.second.get(), args));
        r = x;
    }
    return OwnedRef::borrow(r ? vm.ctx->true_value : vm.ctx->false_value);
}

// Union[X, ...]: the members are taken as given (no type check).
ObjResult un_class_getitem(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    ObjectHeader* args = pair.second.get();
    // A single key arrives bare rather than in a tuple. Union[int] therefore has one member and
    // comes back as int itself.
    if (!is_tuple(args)) return union_from_tuple(vm, &args, 1);
    PyTuple* t = payload_unchecked<PyTuple>(args);
    // Has to be refused here, because union_from_tuple would accept zero members and build an
    // empty union.
    if (t->size == 0) return new_type_error(vm, "Cannot create empty Union");
    return union_from_tuple(vm, t->items, t->size);
}

constexpr uint32_t kOneArg = methflags::METHOD | methflags::O;
const PyMethodDef kUnionMethods[] = {
    {"__instancecheck__", &un_check<true>, kOneArg, "__instancecheck__($self, obj, /)\n--\n\n"},
    {"__subclasscheck__", &un_check<false>, kOneArg, "__subclasscheck__($self, obj, /)\n--\n\n"},
    {"__mro_entries__", &un_mro_entries, kOneArg, "__mro_entries__($self, bases, /)\n--\n\n"},
    {"__class_getitem__", &un_class_getitem, methflags::O | methflags::CLASS,
     "__class_getitem__($type, args, /)\n--\n\n"},
};

void fill_union_slots(TypeSlotRecord& r) {
    r.tp_repr = &un_repr;
    r.tp_hash = &un_hash;
    r.tp_richcompare = &un_richcompare;
    r.as_mapping.mp_subscript = &un_getitem;
    // One function fills both slots. It inspects both operands itself, so it works whichever side
    // the union is on.
    r.as_number.nb_or = r.as_number.nb_or_right = &union_type_or;
    r.methods = kUnionMethods;
    r.method_count = std::size(kUnionMethods);
}

// With __origin__ and __args__ both present on a union object, append_type_repr prints it through
// its own repr rather than by the name "Union".
void add_union_properties(ObjectHeader* cls) {
    add_property(cls, "__qualname__", &un_name);
    add_property(cls, "__name__", &un_name);
    add_property(cls, "__origin__", &un_origin, nullptr, "Always returns the type");
    add_property(cls, "__args__", &un_args);
    add_property(cls, "__parameters__", &un_parameters, nullptr, "Type variables in the types.UnionType.");
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(typing_Union_type, fill_union_slots);
DZ_REGISTER_CLASS_FINISHER(typing_Union_type, add_union_properties);

}  // namespace dz
