// The getter classes of _operator: attrgetter, itemgetter and methodcaller.
// Instances never change after construction, so calls take no lock.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "modules/functools/functools_module.h"
#include "modules/operator/operator_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"

namespace dz {

// One attribute name as stored, and the parts of a dotted name (empty when
// the name has no dot), made once so a call splits nothing.
struct GetterAttr {
    // Keeps the text as the caller gave it, dots included, because repr and __reduce__ read it
    // from here. Lookup uses it directly only while parts is empty.
    OwnedRef name;
    // Either empty or at least two strs long: "name.first" is stored as "name" and "first", and
    // "a." as "a" and an empty str.
    std::vector<OwnedRef> parts;
};

// attrs holds at least one entry, since the constructor refuses an empty argument list. A size of
// one is what makes a call return a bare value instead of a tuple.
struct PyAttrGetter {
    static const ObjectVTable vtable;
    std::vector<GetterAttr> attrs;
};

// items holds at least one key, in constructor order. The keys may be of any type, so they can
// lead back to the getter itself and need the traverse function below.
struct PyItemGetter {
    static const ObjectVTable vtable;
    std::vector<OwnedRef> items;
};

// args holds what followed the name in the constructor call, positional and keyword. It serves as
// a template: a call works on a clone, so the stored values must stay untouched.
struct PyMethodCaller {
    static const ObjectVTable vtable;
    OwnedRef name;
    FuncArgs args;
};

namespace {

// Reports each key to the collector, which could not follow a cycle through a key otherwise. A
// further object field in the payload would need a visit here as well.
void itemgetter_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    for (const OwnedRef& r : payload_unchecked<PyItemGetter>(obj)->items) visit(r.get(), ctx);
}

// Visits the positional and keyword values, which may be arbitrary objects. The method name is
// left out, as the constructor accepts only a str there.
void methodcaller_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* m = payload_unchecked<PyMethodCaller>(obj);
    for (uint32_t i = 0; i < m->args.args.size(); ++i) visit(m->args.args[i], ctx);
    for (const auto& e : m->args.kwargs.entries()) visit(e.value, ctx);
}

}  // namespace

// No traverse function is given here because the payload holds nothing but strs: the names that
// passed is_str and the parts cut from them.
DZ_DEFINE_PAYLOAD(PyAttrGetter, nullptr, nullptr);
DZ_DEFINE_PAYLOAD(PyItemGetter, &itemgetter_traverse, nullptr);
DZ_DEFINE_PAYLOAD(PyMethodCaller, &methodcaller_traverse, nullptr);

namespace {

// Allocates an instance of `cls` (the class itself or a subclass of the same
// size) holding the payload; tracked when it may hold arbitrary objects.
template <class P>
ObjResult alloc_getter(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* base, P&& payload,
                       bool track) {
    // Runs before the payload is moved and before anything is allocated, so a class that fails the
    // check leaves nothing to undo.
    DZ_CHECK(check_instance_class(vm, cls, base));
    PyType* t = type_payload(cls);
    OwnedRef dict;
    // dict stays an empty reference for a class without HAS_DICT, and the tracking test below
    // reads that as having no instance dict.
    if (t->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    // Even a payload of plain strs needs tracking when the instance has a dict or a heap class,
    // since either can refer back to the instance and close a cycle.
    track = track || dict || t->is_heap();
    OwnedRef obj = alloc_instance(std::forward<P>(payload), OwnedRef::borrow(cls), std::move(dict));
    // The collector gets to know the object only now, with its payload and dict in place.
    if (track) gc_track(obj.get());
    return obj;
}

// The positional arguments of a constructor that takes no keywords and at
// least one positional argument.
CallResult<std::vector<OwnedRef>> getter_ctor_args(VirtualMachine& vm, FuncArgs& args, const char* name) {
    // Keywords are tested first, so a call with keywords and no positional argument gets the
    // keyword error.
    if (!args.kwargs.empty()) {
        args.clear();
        return new_type_error_owned(vm, fmt::format("{}() takes no keyword arguments", name));
    }
    // Neither positional nor keyword arguments are left at this point, so this path has nothing to
    // clear.
    if (args.npos() == 0) return new_type_error(vm, format_count_error(CallDescription(name), {1, 1}, true, 0));
    return args.args.take_all();
}

// The one positional argument of a getter call.
ObjResult bind_operand(VirtualMachine& vm, FuncArgs& args, const char* name) {
    return bind_one_argument(vm, args, CallDescription(name));
}

// "operator.<name>(" + the parts + ")", with "..." inside for a repr that
// is already running for the same object on this thread.
template <class F>
ObjResult guarded_repr(ObjectHeader* self, const char* name, F&& parts) {
    std::string out = fmt::format("operator.{}(", name);
    // A refused entry means an outer call holds the guard, so this path returns without leaving
    // it. With g = itemgetter(l) and g appended to the list l, repr(g) gives
    // operator.itemgetter([operator.itemgetter(...)]).
    if (!repr_guard_enter(self)) {
        out += "...)";
        return new_str(out);
    }
    VoidResult r = parts(out);
    // The guard is left before the result is checked. Returning on the error first would keep the
    // object marked as running, and its later reprs would come out as "...".
    repr_guard_leave(self);
    DZ_CHECK(std::move(r));
    out += ')';
    return new_str(out);
}

// out grows only after the repr has succeeded, and the text is copied while s still owns the str
// behind it.
VoidResult append_repr(VirtualMachine& vm, std::string& out, ObjectHeader* o) {
    DZ_TRY(OwnedRef s, object_repr(vm, o));
    out += as_wtf8(s.get());
    return {};
}

// One text serves the three classes, as calling an instance takes a single operand whatever the
// payload holds. The getters below differ only in the class they check against.
ObjResult text_signature_get(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* cls) {
    if (!object_is_instance_of_type(obj, cls)) return new_downcast_type_error(vm, cls, obj);
    return new_str("(obj, /)");
}

// ---- attrgetter -----------------------------------------------------------------------

ObjResult attrgetter_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    DZ_TRY(std::vector<OwnedRef> names, getter_ctor_args(vm, args, "attrgetter"));
    PyAttrGetter p;
    p.attrs.reserve(names.size());
    for (OwnedRef& n : names) {
        if (!is_str(n.get())) return new_type_error(vm, "attribute name must be a string");
        GetterAttr a;
        // text points into the str that n owns, so n is moved into the attribute only after the
        // parts have been copied out.
        std::string_view text = as_wtf8(n.get());
        if (text.find('.') != std::string_view::npos) {
            size_t start = 0;
            for (;;) {
                // For "a.b" the first round finds the dot at 1, stores "a" and sets start to 2.
                // The second finds none and stores "b", because substr cuts the oversized length
                // npos - start at the end of the text. start is at most text.size(), which substr
                // accepts.
                size_t dot = text.find('.', start);
                a.parts.push_back(new_str_copy(text.substr(start, dot - start)));
                if (dot == std::string_view::npos) break;
                start = dot + 1;
            }
        }
        a.name = std::move(n);
        p.attrs.push_back(std::move(a));
    }
    return alloc_getter(vm, cls, attrgetter_class(), std::move(p), false);
}

// Follows a dotted name one lookup at a time: 'name.first' reads obj.name, then .first on that
// result. The first failing lookup ends the walk with its error.
ObjResult resolve_attr(VirtualMachine& vm, ObjectHeader* obj, const GetterAttr& a) {
    if (a.parts.empty()) return get_attr(vm, obj, a.name.get());
    // cur owns the object being searched, so an intermediate result stays alive until the lookup
    // on it has returned.
    OwnedRef cur = OwnedRef::borrow(obj);
    for (const OwnedRef& part : a.parts) {
        DZ_TRY(OwnedRef next, get_attr(vm, cur.get(), part.get()));
        cur = std::move(next);
    }
    return cur;
}

ObjResult attrgetter_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* p = payload_of<PyAttrGetter>(self);
    if (!p) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    DZ_TRY(OwnedRef obj, bind_operand(vm, args, "attrgetter"));
    // The number of names decides, not the number of parts: attrgetter('a.b') returns a bare
    // value, attrgetter('a', 'b') a pair.
    if (p->attrs.size() == 1) return resolve_attr(vm, obj.get(), p->attrs[0]);
    std::vector<OwnedRef> out;
    out.reserve(p->attrs.size());
    // Names are resolved in constructor order, each starting again from obj. A failure drops the
    // values gathered so far.
    for (const GetterAttr& a : p->attrs) {
        DZ_TRY(OwnedRef v, resolve_attr(vm, obj.get(), a));
        out.push_back(std::move(v));
    }
    return new_tuple_from_vec(std::move(out));
}

ObjResult attrgetter_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyAttrGetter>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    return guarded_repr(self, "attrgetter", [&](std::string& out) -> VoidResult {
        for (size_t i = 0; i < p->attrs.size(); ++i) {
            if (i) out += ", ";
            // Prints the name as stored, so a dotted one appears whole, as in
            // operator.attrgetter('a.b', 'c').
            DZ_CHECK(append_repr(vm, out, p->attrs[i].name.get()));
        }
        return {};
    });
}

// Returns (class, names), and calling the class with those names builds an equivalent getter. The
// class is taken from the instance, so a subclass is rebuilt as itself.
ObjResult attrgetter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* p = payload_of<PyAttrGetter>(self.get());
    if (!p) return new_downcast_type_error(vm, attrgetter_class(), self.get());
    std::vector<OwnedRef> names;
    // Passes on the undivided names, which the constructor splits again. The clones leave the
    // payload its own references.
    for (const GetterAttr& a : p->attrs) names.push_back(a.name.clone());
    return new_tuple_pair(OwnedRef::borrow(self->type_obj()), new_tuple_from_vec(std::move(names)));
}

ObjResult attrgetter_sig(VirtualMachine& vm, ObjectHeader* obj) {
    return text_signature_get(vm, obj, attrgetter_class());
}

// ---- itemgetter -----------------------------------------------------------------------

ObjResult itemgetter_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Keys get no type check here; whether a key fits is known only once an operand is indexed
    // with it.
    DZ_TRY(std::vector<OwnedRef> items, getter_ctor_args(vm, args, "itemgetter"));
    PyItemGetter p;
    p.items = std::move(items);
    return alloc_getter(vm, cls, itemgetter_class(), std::move(p), true);
}

ObjResult itemgetter_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* p = payload_of<PyItemGetter>(self);
    if (!p) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    DZ_TRY(OwnedRef obj, bind_operand(vm, args, "itemgetter"));
    // A single key gives the bare item. itemgetter((1, 2)) also has one key, the tuple, and so
    // looks up obj[(1, 2)].
    if (p->items.size() == 1) return get_item_obj(vm, obj.get(), p->items[0].get());
    std::vector<OwnedRef> out;
    out.reserve(p->items.size());
    for (const OwnedRef& k : p->items) {
        DZ_TRY(OwnedRef v, get_item_obj(vm, obj.get(), k.get()));
        out.push_back(std::move(v));
    }
    return new_tuple_from_vec(std::move(out));
}

ObjResult itemgetter_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyItemGetter>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    return guarded_repr(self, "itemgetter", [&](std::string& out) -> VoidResult {
        for (size_t i = 0; i < p->items.size(); ++i) {
            if (i) out += ", ";
            // The repr of a key can run code that comes back to this getter, which is the case
            // guarded_repr cuts short.
            DZ_CHECK(append_repr(vm, out, p->items[i].get()));
        }
        return {};
    });
}

// Works like attrgetter_reduce, with the keys as the constructor arguments in their stored order.
ObjResult itemgetter_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* p = payload_of<PyItemGetter>(self.get());
    if (!p) return new_downcast_type_error(vm, itemgetter_class(), self.get());
    std::vector<OwnedRef> items;
    for (const OwnedRef& k : p->items) items.push_back(k.clone());
    return new_tuple_pair(OwnedRef::borrow(self->type_obj()), new_tuple_from_vec(std::move(items)));
}

ObjResult itemgetter_sig(VirtualMachine& vm, ObjectHeader* obj) {
    return text_signature_get(vm, obj, itemgetter_class());
}

// ---- methodcaller ---------------------------------------------------------------------

ObjResult methodcaller_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Only positional arguments count, so methodcaller(name='f') ends here too.
    if (args.npos() == 0) {
        args.clear();
        ArgError e;
        e.kind = ArgErrorKind::MissingRequired;
        e.name = "name";
        e.pos = 1;
        return arg_count_error(vm, std::move(e), {1, 1}, 0, CallDescription("methodcaller"));
    }
    // Taking the name off the front leaves exactly the arguments meant for the method. In
    // methodcaller('f', name=1) the keyword stays among them and is passed to f.
    OwnedRef name = args.args.take_front();
    if (!is_str(name.get())) {
        args.clear();
        return new_type_error(vm, "method name must be a string");
    }
    PyMethodCaller p;
    p.name = std::move(name);
    p.args = take_func_args(args);
    return alloc_getter(vm, cls, methodcaller_class(), std::move(p), true);
}

ObjResult methodcaller_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* p = payload_of<PyMethodCaller>(self);
    if (!p) {
        args.clear();
        return unexpected_call_payload(vm, self);
    }
    DZ_TRY(OwnedRef obj, bind_operand(vm, args, "methodcaller"));
    // The method is looked up again in each call, so the getter works on operands of different
    // classes.
    DZ_TRY(MethodLookup m, object_get_method(vm, obj.get(), p->name.get()));
    // call_object is handed the arguments by move, so it gets a clone and the stored ones remain
    // for the next call.
    FuncArgs call = func_args_clone(p->args);
    // A set m.self means the receiver was not bound into m.value and must go first: the stored
    // ('date') becomes (r, 'date'). Otherwise the value is called with the stored arguments alone.
    if (m.self) call.args.push_front(std::move(m.self));
    return call_object(vm, m.value.get(), std::move(call));
}

ObjResult methodcaller_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyMethodCaller>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    return guarded_repr(self, "methodcaller", [&](std::string& out) -> VoidResult {
        // The name comes first in any case, so what follows can put its comma in front without
        // testing an index. Keyword names are written bare, as in operator.methodcaller('name',
        // 'date', foo=1).
        DZ_CHECK(append_repr(vm, out, p->name.get()));
        for (uint32_t i = 0; i < p->args.args.size(); ++i) {
            out += ", ";
            DZ_CHECK(append_repr(vm, out, p->args.args[i]));
        }
        for (const auto& e : p->args.kwargs.entries()) {
            out += ", ";
            out += e.key;
            out += '=';
            DZ_CHECK(append_repr(vm, out, e.value));
        }
        return {};
    });
}

ObjResult methodcaller_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    auto* p = payload_of<PyMethodCaller>(self.get());
    if (!p) return new_downcast_type_error(vm, methodcaller_class(), self.get());
    OwnedRef cls = OwnedRef::borrow(self->type_obj());
    std::vector<OwnedRef> positional;
    for (uint32_t i = 0; i < p->args.args.size(); ++i) positional.push_back(OwnedRef::borrow(p->args.args[i]));
    // Without keywords the plain form is enough: methodcaller('name', 'date') reduces to (cls,
    // ('name', 'date')).
    if (p->args.kwargs.empty()) {
        positional.insert(positional.begin(), p->name.clone());
        return new_tuple_pair(std::move(cls), new_tuple_from_vec(std::move(positional)));
    }
    // With keywords: partial(cls, name, **keywords) rebuilds the object from
    // the positional arguments alone.
    FuncArgs pargs;
    pargs.args.push_back(std::move(cls));
    pargs.args.push_back(p->name.clone());
    for (const auto& e : p->args.kwargs.entries())
        (void)pargs.kwargs.insert(OwnedRef::borrow(e.name), OwnedRef::borrow(e.value));
    DZ_TRY(OwnedRef part, call_object(vm, partial_class(), std::move(pargs)));
    // For methodcaller('name', 'date', foo=1) this is (partial(cls, 'name', foo=1), ('date',)).
    // The name sits inside the partial, so it must not be among the positional arguments here.
    return new_tuple_pair(std::move(part), new_tuple_from_vec(std::move(positional)));
}

ObjResult methodcaller_sig(VirtualMachine& vm, ObjectHeader* obj) {
    return text_signature_get(vm, obj, methodcaller_class());
}

// ---- classes --------------------------------------------------------------------------

constexpr uint32_t kReduceFlags = methflags::METHOD | methflags::NOARGS;

const PyMethodDef kAttrGetterMethods[] = {
    {"__reduce__", &attrgetter_reduce, kReduceFlags, "__reduce__($self, /)\n--\n\n"}};
const PyMethodDef kItemGetterMethods[] = {
    {"__reduce__", &itemgetter_reduce, kReduceFlags, "__reduce__($self, /)\n--\n\n"}};
const PyMethodDef kMethodCallerMethods[] = {
    {"__reduce__", &methodcaller_reduce, kReduceFlags, "__reduce__($self, /)\n--\n\n"}};

ObjectHeader* make_getter_class(const char* name, const char* doc, NewFunc tp_new, CallFunc call,
                                UnaryFunc repr, const PyMethodDef* methods, DescrGetter sig) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = name;
    rec.doc = doc;
    rec.flags = 0;
    rec.tp_new = tp_new;
    rec.tp_call = call;
    rec.tp_repr = repr;
    rec.methods = methods;
    // Holds for the three method tables above, each with __reduce__ alone. An entry added to one
    // of them is not seen until this count changes.
    rec.method_count = 1;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The property goes on the class before finish_type_init completes it.
    add_property(cls, "__text_signature__", sig);
    finish_type_init(cls, "_operator");
    return cls;
}

}  // namespace

// The class is built on the first call and shared from then on, which the instance checks rely on.
// Code run by make_getter_class must not call back in here, as the static would still be under
// construction; the table holds plain function pointers for that reason of order.
ObjectHeader* attrgetter_class() {
    static ObjectHeader* const cls = make_getter_class(
        "_operator.attrgetter",
        "attrgetter(attr, /, *attrs)\n--\n\n"
        "Return a callable object that fetches the given attribute(s) from its operand.\n"
        "After f = attrgetter('name'), the call f(r) returns r.name.\n"
        "After g = attrgetter('name', 'date'), the call g(r) returns (r.name, r.date).\n"
        "After h = attrgetter('name.first', 'name.last'), the call h(r) returns\n"
        "(r.name.first, r.name.last).",
        &attrgetter_new, &attrgetter_call, &attrgetter_repr, kAttrGetterMethods, &attrgetter_sig);
    return cls;
}

ObjectHeader* itemgetter_class() {
    static ObjectHeader* const cls = make_getter_class(
        "_operator.itemgetter",
        "itemgetter(item, /, *items)\n--\n\n"
        "Return a callable object that fetches the given item(s) from its operand.\n"
        "After f = itemgetter(2), the call f(r) returns r[2].\n"
        "After g = itemgetter(2, 5, 3), the call g(r) returns (r[2], r[5], r[3])",
        &itemgetter_new, &itemgetter_call, &itemgetter_repr, kItemGetterMethods, &itemgetter_sig);
    return cls;
}

ObjectHeader* methodcaller_class() {
    static ObjectHeader* const cls = make_getter_class(
        "_operator.methodcaller",
        "methodcaller(name, /, *args, **kwargs)\n--\n\n"
        "Return a callable object that calls the given method on its operand.\n"
        "After f = methodcaller('name'), the call f(r) returns r.name().\n"
        "After g = methodcaller('name', 'date', foo=1), the call g(r) returns\n"
        "r.name('date', foo=1).",
        &methodcaller_new, &methodcaller_call, &methodcaller_repr, kMethodCallerMethods,
        &methodcaller_sig);
    return cls;
}

}  // namespace dz
