// __build_class__: what every class statement calls. Resolves the bases
// through __mro_entries__, chooses the most derived metaclass, prepares the
// namespace, runs the class body in it, calls the metaclass and checks that
// the __class__ cell the body used was filled with the new class.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/cell.h"
#include "runtime/call/function.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "vm/eval/invoke.h"
#include "vm/eval/names.h"

namespace dz {

namespace {

// The bases after __mro_entries__: `replaced` tells whether any base was
// replaced (the result is then a new tuple).
CallResult<OwnedRef> resolve_bases(VirtualMachine& vm, ObjectHeader* orig_bases, bool& replaced) {
    replaced = false;
    // Stays empty until the first replacement, so plain class bases give back the original tuple
    // without building a new one.
    std::vector<OwnedRef> out;
    size_t n = tuple_len(orig_bases);
    for (size_t i = 0; i < n; ++i) {
        ObjectHeader* base = tuple_item(orig_bases, i);
        OwnedRef entries;
        // A class is a base as it stands. Another object is asked for __mro_entries__, and one
        // that lacks it is kept unchanged.
        if (!is_type(base)) {
            DZ_TRY(OwnedRef me, get_attribute_opt(vm, base, vm.ctx->names.__mro_entries__));
            if (me) {
                DZ_TRY(OwnedRef r, call_one_arg(vm, me.get(), orig_bases));
                if (r->cls != vm.ctx->tuple_type) return new_type_error(vm, "__mro_entries__ must return a tuple");
                entries = std::move(r);
            }
        }
        if (entries) {
            if (!replaced) {
                replaced = true;
                // Catches up on the bases passed over so far. For (A, x, B) where x gives (P, Q),
                // A is copied at i == 1, P and Q follow, and B joins through the last branch: (A,
                // P, Q, B). An empty tuple from the hook also counts as a replacement and just
                // removes the base.
                for (size_t k = 0; k < i; ++k) out.push_back(OwnedRef::borrow(tuple_item(orig_bases, k)));
            }
            for (size_t k = 0, m = tuple_len(entries.get()); k < m; ++k)
                out.push_back(OwnedRef::borrow(tuple_item(entries.get(), k)));
        } else if (replaced) {
            out.push_back(OwnedRef::borrow(base));
        }
    }
    if (!replaced) return OwnedRef::borrow(orig_bases);
    return new_tuple_from_vec(std::move(out));
}

// The most derived of `candidate` and the classes of the bases.
CallResult<ObjectHeader*> most_derived_metaclass(VirtualMachine& vm, ObjectHeader* candidate, ObjectHeader* bases) {
    // Throughout the loop winner is, or derives from, the class of each base already seen.
    // Starting from type, a base whose class is a subclass of type moves winner to that subclass,
    // and a later base of class type leaves it there. Two metaclasses where neither derives from
    // the other raise the TypeError. The result is a borrowed pointer.
    ObjectHeader* winner = candidate;
    for (size_t i = 0, n = tuple_len(bases); i < n; ++i) {
        ObjectHeader* t = tuple_item(bases, i)->type_obj();
        if (type_mro_contains(winner, t)) continue;
        if (type_mro_contains(t, winner)) {
            winner = t;
            continue;
        }
        return new_type_error(vm,
                              "metaclass conflict: the metaclass of a derived class must be a (non-strict) "
                              "subclass of the metaclasses of all its bases");
    }
    return winner;
}

// A copy of a keyword map (new references).
void copy_kwargs(const KwargsMap& from, KwargsMap& to) {
    for (const auto& e : from.entries()) {
        OwnedRef old = to.insert(OwnedRef::borrow(e.name), OwnedRef::borrow(e.value));
    }
}

// The function's __type_params__ when it is a non-empty tuple.
OwnedRef type_params_of(VirtualMachine& vm, ObjectHeader* function) {
    // A failed lookup, a non-tuple and an empty tuple all give a null reference, and the error is
    // dropped, so callers need a single test.
    ObjResult r = get_attr_str(vm, function, "__type_params__");
    if (r.is_err() || !is_tuple(r.value()) || tuple_len(r.value()) == 0) return OwnedRef();
    return r.take();
}

std::string repr_text(VirtualMachine& vm, ObjectHeader* o) {
    // The text goes into an error message, so a repr that raises gives "?" instead of replacing
    // the error being reported.
    ObjResult r = object_repr(vm, o);
    if (r.is_err()) return "?";
    return std::string(as_wtf8(r.value()));
}

}  // namespace

// The order of steps matters: the metaclass is chosen from the resolved bases, it supplies the
// namespace, and the body must have filled that namespace before the metaclass is called with it.
// A failing step returns at once, except for the removal of the temporary type parameter key.
ObjResult builtin_build_class(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    CoreContext& ctx = *vm.ctx;
    // A module function receives its module first.
    for (uint8_t k = 0; k < d.bound; ++k) OwnedRef dropped = args.args.take_front();
    // The module was taken off first, so this counts just the function, the name and the bases.
    if (args.npos() < 2) {
        ArgError err;
        err.kind = ArgErrorKind::TooFew;
        return arg_count_error(vm, std::move(err), Arity{2, UINT32_MAX}, args.npos(), d);
    }
    OwnedRef function = args.args.take_front();
    OwnedRef name = args.args.take_front();
    if (function->cls != ctx.function_type) return new_downcast_type_error(vm, ctx.function_type, function.get());
    if (!is_str(name.get())) return new_downcast_type_error(vm, ctx.str_type, name.get());
    OwnedRef orig_bases = new_tuple_from_vec(args.args.take_all());
    KwargsMap kwds = std::move(args.kwargs);

    bool replaced = false;
    DZ_TRY(OwnedRef bases, resolve_bases(vm, orig_bases.get(), replaced));

    // The metaclass: a class given as metaclass= (whatever its own class is)
    // or the class of the first base takes part in the most-derived
    // calculation; any other callable is used as it is.
    OwnedRef meta = kwds.take(intern_str("metaclass"));
    // By now metaclass= is out of kwds, so neither __prepare__ nor the metaclass receives it. This
    // text remains in use when the metaclass is a callable that is not a class.
    std::string meta_text = "<metaclass>";
    if (!meta || is_type(meta.get())) {
        ObjectHeader* candidate = meta ? meta.get()
                                  : tuple_len(bases.get()) == 0 ? ctx.type_type
                                                                : tuple_item(bases.get(), 0)->type_obj();
        DZ_TRY(ObjectHeader* winner, most_derived_metaclass(vm, candidate, bases.get()));
        // winner may be the object meta already holds; borrow takes the new reference before the
        // assignment gives up the old one.
        meta = OwnedRef::borrow(winner);
        meta_text = type_short_name(winner);
    }

    // The namespace.
    OwnedRef ns;
    {
        DZ_TRY(OwnedRef prepare, get_attribute_opt(vm, meta.get(), ctx.names.__prepare__));
        if (prepare) {
            FuncArgs pa;
            pa.args.push_back(name.clone());
            pa.args.push_back(bases.clone());
            // Copied because kwds itself is moved into the metaclass call later.
            copy_kwargs(kwds, pa.kwargs);
            DZ_TRY(OwnedRef r, call_object(vm, prepare.get(), std::move(pa)));
            ns = std::move(r);
        } else {
            ns = new_dict_object();
        }
    }
    // Tested before the body runs with ns as its namespace. A subscript slot is enough, so ns need
    // not be a dict.
    if (!slot_get(type_of(ns.get())->slots.as_mapping.mp_subscript))
        return new_type_error(vm, fmt::format("{}.__prepare__() must return a mapping, not {}", meta_text,
                                              type_short_name(ns->type_obj())));

    // No identifier starts with a dot, so this key cannot clash with a name the body binds. It is
    // there for the body and is removed before the metaclass sees the namespace.
    static ObjectHeader* const k_type_params_key = intern_str(".type_params");
    if (OwnedRef tp = type_params_of(vm, function.get())) DZ_CHECK(set_item(vm, ns.get(), k_type_params_key, tp.get()));

    // The body.
    OwnedRef cell;
    {
        FuncArgs none;
        // The body takes no arguments and returns None or the __class__ cell; another result is
        // refused.
        DZ_TRY(OwnedRef r, invoke_function(vm, function.get(), none, ns.get()));
        if (r.get() != ctx.none_value) {
            if (!is_cell(r.get())) return new_downcast_type_error(vm, ctx.cell_type, r.get());
            cell = std::move(r);
        }
    }
    // Written after the body, so it holds the bases as the class statement gave them, whatever the
    // body stored under that name.
    if (replaced) DZ_CHECK(set_item_str(vm, ns.get(), "__orig_bases__", orig_bases.get()));
    {
        // The deletion fails when the key was never set, as for a class without type parameters,
        // so its result is ignored.
        VoidResult ignored = del_item(vm, ns.get(), k_type_params_key);
        (void)ignored;
    }

    OwnedRef cls;
    {
        FuncArgs ca;
        ca.args.push_back(name.clone());
        ca.args.push_back(bases.clone());
        ca.args.push_back(ns.clone());
        ca.kwargs = std::move(kwds);
        DZ_TRY(OwnedRef r, call_object(vm, meta.get(), std::move(ca)));
        cls = std::move(r);
    }
    if (OwnedRef tp = type_params_of(vm, function.get())) {
        DZ_CHECK(set_attr_str(vm, cls.get(), "__type_params__", tp.get()));
        DZ_CHECK(set_attr_str(vm, cls.get(), "__parameters__", tp.get()));
    }
    // A metaclass that is a plain callable may return something other than a class, and the cell
    // check then does not apply. For a class, an empty cell means its creation did not fill it,
    // and another object in the cell means it was filled with the wrong one.
    if (cell && is_type(cls.get())) {
        OwnedRef content = cell_get(payload_unchecked<PyCell>(cell.get()));
        if (!content)
            return new_runtime_error(
                vm, fmt::format("__class__ not set defining {} as {}. Was __classcell__ propagated to type.__new__?",
                                repr_text(vm, name.get()), repr_text(vm, cls.get())));
        if (content.get() != cls.get())
            return new_type_error(vm, fmt::format("__class__ set to {} defining {} as {}", repr_text(vm, content.get()),
                                                  repr_text(vm, name.get()), repr_text(vm, cls.get())));
    }
    return cls;
}

// A const at namespace scope has internal linkage by default; extern lets other source files refer
// to this table.
extern const PyMethodDef kBuildClassMethod = {
    "__build_class__", &builtin_build_class, methflags::FASTCALL | methflags::KEYWORDS,
    "__build_class__(func, name, /, *bases, [metaclass], **kwds) -> class\n--\n\n"
    "Internal helper function used by the class statement."};

}  // namespace dz
