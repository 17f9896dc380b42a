// TypeAliasType (the `type` statement and direct calls), the Generic base
// class and _ConstEvaluator, the wrapper of an already known value where an
// evaluate function is expected.
#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/core_types/union.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/import.h"
#include "runtime/types/inherit.h"
#include "vm/typeparams/typeparams_internal.h"

namespace dz {

namespace {

// Implements type aliases, the Generic base class and a callable wrapper around a known value. An
// alias starts in one of two states: a direct call stores the finished value both as compute_value
// and in the cache, while the tuple form stores an evaluate function, sets is_lazy and leaves the
// cache empty. Reading `__value__` tries the cache first and calls compute_value on a miss;
// evaluate_value gives back the function, or wraps the ready value so that it can be called the
// same way. Generic passes its class hooks on to Python functions in typing.
void typealias_traverse(ObjectHeader* o, VisitFn v, void* c) {
    auto* p = payload_unchecked<PyTypeAliasType>(o);
    for (const OwnedRef* r : {&p->name, &p->type_params, &p->compute_value, &p->module})
        if (*r) v(r->get(), c);
    // The cell's value is read directly, without the mutex and the extra reference that
    // LazyCell::get would take.
    if (ObjectHeader* x = p->cached_value.value.get()) v(x, c);
}
void typealias_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTypeAliasType>(o);
    // The name is visited by the traverse function but not released here, so a cleared alias still
    // has its name while these fields become null. References are handed to the caller through
    // out, so nothing is destroyed in the middle of the loop.
    for (OwnedRef* r : {&p->type_params, &p->compute_value, &p->module})
        if (*r) out.push_back(r->release());
    if (p->cached_value.value) out.push_back(p->cached_value.value.release());
}
void const_traverse(ObjectHeader* o, VisitFn v, void* c) {
    if (ObjectHeader* x = payload_unchecked<PyConstEvaluator>(o)->value.get()) v(x, c);
}
void const_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    OwnedRef& v = payload_unchecked<PyConstEvaluator>(o)->value;
    if (v) out.push_back(v.release());
}

}  // namespace

// A new field that owns an object must be added to the traverse function named here, or the
// collector cannot see that reference.
DZ_DEFINE_PAYLOAD(PyTypeAliasType, &typealias_traverse, &typealias_clear);
DZ_DEFINE_PAYLOAD(PyConstEvaluator, &const_traverse, &const_clear);

using namespace typeparams;

namespace {

// ---- TypeAliasType ------------------------------------------------------------------

CallResult<PyTypeAliasType*> as_typealias(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyTypeAliasType>(vm, o, vm.ctx->typing_TypeAliasType_type);
}
ObjResult ta_name(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return p->name.clone();
}
// The value is computed without holding a lock: two first readers may both
// evaluate, and the last result stored stays.
ObjResult ta_value(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    // An alias built by a direct call has its cache filled from the start, so it returns here and
    // its compute_value is not called.
    if (OwnedRef v = p->cached_value.get()) return v;
    OwnedRef format = new_int_i32(1);
    // An error returns before the store, so a failed evaluation is not cached and the next read
    // calls the function again.
    DZ_TRY(OwnedRef v, call_one_arg(vm, p->compute_value.get(), format.get()));
    p->cached_value.set(v.clone());
    return v;
}
ObjResult ta_evaluate_value(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    // Either way the caller gets something to call with a format: the function itself for a lazy
    // alias, otherwise a wrapper, because compute_value is then the plain value.
    if (p->is_lazy) return p->compute_value.clone();
    return new_const_evaluator(vm, p->compute_value.get());
}
ObjResult ta_type_params(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return p->type_params.clone();
}
ObjResult ta_parameters(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    // Each TypeVarTuple is shown in unpacked form: (T, Ts) becomes (T, Unpack[Ts]). Without one,
    // the stored tuple itself is returned.
    return unpack_typevartuples(vm, p->type_params.get());
}
// __module__: the caller's module recorded at construction, else the module
// of the function that computes the value, else None.
ObjResult ta_module(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    if (p->module) return p->module.clone();
    ObjResult m = get_attr(vm, p->compute_value.get(), vm.ctx->names.__module__);
    // Whatever error the lookup gave is dropped, so reading `__module__` ends in None instead of
    // raising here.
    if (m.is_err()) return OwnedRef::borrow(vm.ctx->none_value);
    return m;
}
ObjResult ta_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return new_str(as_wtf8(p->name.get()));
}
ObjResult ta_getitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    // An alias without type parameters holds an empty tuple, not null, so the length alone
    // decides.
    if (tuple_len(p->type_params.get()) == 0) return new_type_error(vm, "Only generic type aliases are subscriptable");
    // A[int] arrives with a bare key and is wrapped to (int,), while A[int, str] already arrives
    // as a tuple. The parser below therefore gets a tuple in both cases.
    OwnedRef args = is_tuple(key) ? OwnedRef::borrow(key) : one_tuple(key);
    DZ_TRY(PyGenericAlias ga, generic_alias_args_parse(vm, OwnedRef::borrow(self), std::move(args)));
    return new_generic_alias_object(vm, std::move(ga));
}
// iter(alias) yields the one item typing.Unpack[alias].
ObjResult ta_iter(VirtualMachine& vm, ObjectHeader* self) { return iter_unpacked(vm, self, false); }

// The checks of type_params: each must have a __default__, and one without
// a default may not follow one with a default.
VoidResult check_type_params(VirtualMachine& vm, ObjectHeader* params) {
    bool seen_default = false;
    for (size_t i = 0, n = tuple_len(params); i < n; ++i) {
        ObjectHeader* p = tuple_item(params, i);
        // This tests for an attribute, not for a class, so any object with a `__default__` passes.
        // For a type variable whose default is still lazy, the read also evaluates it.
        ObjResult d = get_attr(vm, p, intern_str("__default__"));
        if (d.is_err()) {
            ObjResult r = object_repr(vm, p);
            // A failing repr is replaced by "?", so the caller still gets the message about the
            // wrong parameter.
            std::string text = r.ok() ? std::string(as_wtf8(r.value())) : "?";
            return new_type_error_owned(vm, "Expected a type param, got " + text);
        }
        // The marker is compared by identity, so a default of None counts as a default. For (T,
        // U=int, V), seen_default is false after T and true after U, and V is then rejected.
        bool has = d.value() != vm.ctx->no_default_value;
        if (!has && seen_default) {
            DZ_TRY(OwnedRef r, object_repr(vm, p));
            return new_type_error_owned(vm, fmt::format("non-default type parameter '{}' follows default type parameter",
                                                        as_wtf8(r.get())));
        }
        seen_default = seen_default || has;
    }
    return {};
}

// TypeAliasType(name, value, *, type_params=())
ObjResult ta_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Unknown keywords are rejected before anything is taken out, so they are reported ahead of a
    // missing or doubled argument.
    for (const auto& e : args.kwargs.entries()) {
        std::string_view k = e.key;
        if (k != "name" && k != "value" && k != "type_params")
            return new_type_error_owned(vm, fmt::format("typealias() got an unexpected keyword argument '{}'", k));
    }
    uint32_t np = args.npos();
    if (np >= 3) return new_type_error_owned(vm, fmt::format("typealias() takes exactly 2 positional arguments ({} given)", np));
    OwnedRef name, value;
    if (np >= 1) {
        // get only looks, while take in the other branch also removes the entry. A name given both
        // ways is an error instead of one silently winning.
        if (args.kwargs.get("name")) return new_type_error(vm, "argument for typealias() given by name ('name') and position (1)");
        name = OwnedRef::borrow(args.args[0]);
    } else {
        name = args.kwargs.take("name");
        if (!name) return new_type_error(vm, "typealias() missing required argument 'name' (pos 1)");
    }
    // Here np is 0, 1 or 2. With 0 or 1 the value has to come by keyword, as in TypeAliasType("A",
    // value=int).
    if (np == 2) {
        if (args.kwargs.get("value")) return new_type_error(vm, "argument for typealias() given by name ('value') and position (2)");
        value = OwnedRef::borrow(args.args[1]);
    } else {
        value = args.kwargs.take("value");
        if (!value) return new_type_error(vm, "typealias() missing required argument 'value' (pos 2)");
    }
    if (!is_str(name.get()))
        return new_type_error_owned(vm, fmt::format("typealias() argument 'name' must be str, not {}",
                                                    type_short_name(name->type_obj())));
    OwnedRef params = args.kwargs.take("type_params");
    if (params) {
        if (!is_tuple(params.get())) return new_type_error(vm, "type_params must be a tuple");
        DZ_CHECK(check_type_params(vm, params.get()));
    } else {
        // The field always starts as a tuple, which lets the subscript and `__parameters__` code
        // call tuple_len without a null check.
        params = new_tuple_from_vec({});
    }
    // All argument checks come before the allocation, so a rejected call leaves no half-filled
    // alias behind.
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->typing_TypeAliasType_type));
    auto [obj, p] = alloc_param<PyTypeAliasType>(cls);
    p->name = std::move(name);
    p->type_params = std::move(params);
    // The clone must come before the move on the next line, which empties value. compute_value
    // serves evaluate_value and the `__module__` fallback; the cached copy serves `__value__`.
    p->compute_value = value.clone();
    p->cached_value.set(std::move(value));
    // This may be null when there is no caller frame with a `__name__`; ta_module then falls back
    // to compute_value.
    p->module = caller_globals_name(vm);
    p->is_lazy = 0;
    return std::move(obj);
}

ObjResult ta_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self.get()));
    // Pickle takes a string from `__reduce__` as the name of a global, so an alias is pickled by
    // reference and not by content.
    return p->name.clone();
}
ObjResult ta_unpacked_tuple_args(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    return OwnedRef::borrow(vm.ctx->none_value);
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
const PyMethodDef kTypeAliasMethods[] = {
    {"__reduce__", &ta_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    {"__typing_unpacked_tuple_args__", &ta_unpacked_tuple_args, kNoArgs,
     "__typing_unpacked_tuple_args__($self, /)\n--\n\n"},
};
void fill_typealias_slots(TypeSlotRecord& r) {
    r.tp_new = &ta_new;
    r.tp_repr = &ta_repr;
    r.tp_iter = &ta_iter;
    r.as_mapping.mp_subscript = &ta_getitem;
    // Both slots hold the same function, so the alias can stand on either side of `|`.
    r.as_number.nb_or = r.as_number.nb_or_right = &union_type_or;
    r.methods = kTypeAliasMethods;
    r.method_count = std::size(kTypeAliasMethods);
}
void add_typealias_properties(ObjectHeader* cls) {
    add_property(cls, "__type_params__", &ta_type_params);
    add_property(cls, "__parameters__", &ta_parameters);
    add_property(cls, "__module__", &ta_module);
    add_property(cls, "__name__", &ta_name);
    add_property(cls, "evaluate_value", &ta_evaluate_value);
    add_property(cls, "__value__", &ta_value);
}

// ---- Generic --------------------------------------------------------------------------

// Generic.__class_getitem__ and __init_subclass__: the class (already first
// in the record) and the caller's arguments go to the typing function.
template <const char* Fn>
ObjResult generic_forward(VirtualMachine& vm, FuncArgs& a, const CallDescription&) {
    // The typing module and its function are looked up at each call, so creating the Generic class
    // itself does not need typing to be imported.
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef fn, get_attr(vm, typing.get(), intern_str(Fn)));
    return call_object(vm, fn.get(), std::move(a));
}
// A string literal cannot be a template argument. These named arrays have static storage, so their
// addresses can select the forwarded function.
constexpr char kClassGetitem[] = "_generic_class_getitem";
constexpr char kInitSubclass[] = "_generic_init_subclass";
constexpr uint32_t kClassVarargs = methflags::FASTCALL | methflags::CLASS | methflags::KEYWORDS;
const PyMethodDef kGenericMethods[] = {
    {"__class_getitem__", &generic_forward<kClassGetitem>, kClassVarargs,
     "__class_getitem__($type, *args, **kwargs)\n--\n\n"},
    {"__init_subclass__", &generic_forward<kInitSubclass>, kClassVarargs,
     "__init_subclass__($type, *args, **kwargs)\n--\n\n"},
};

ObjectHeader* make_generic_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "typing.Generic";
    rec.doc =
        "Abstract base class for generic types.\n\n"
        "On Python 3.12 and newer, generic classes implicitly inherit from\n"
        "Generic when they declare a parameter list after the class's name::\n\n"
        "    class Mapping[KT, VT]:\n"
        "        def __getitem__(self, key: KT) -> VT:\n"
        "            ...\n"
        "        # Etc.\n";
    // BASETYPE is what allows `class C(Generic[T])`; the evaluator class further down leaves it
    // out and cannot be subclassed.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    rec.methods = kGenericMethods;
    rec.method_count = std::size(kGenericMethods);
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "typing");
    // An empty `__slots__` states that Generic adds no instance storage of its own.
    type_set_attr(cls, ctx.names.__slots__, new_tuple_from_vec({}));
    return cls;
}

// ---- _ConstEvaluator ------------------------------------------------------------------

ObjResult ce_new(VirtualMachine& vm, ObjectHeader*, FuncArgs&) {
    // Python code cannot create instances; new_const_evaluator allocates them directly and does
    // not pass through tp_new.
    return new_type_error(vm, "cannot create '_typing._ConstEvaluator' instances");
}
ObjResult ce_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyConstEvaluator* p = payload_of<PyConstEvaluator>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    DZ_TRY(OwnedRef r, object_repr(vm, p->value.get()));
    // For the class int this gives "<constevaluator <class 'int'>>".
    return str_object_from_wtf8("<constevaluator " + std::string(as_wtf8(r.get())) + ">");
}
// Called with an annotation format: the value, or for STRING (4) its text.
ObjResult ce_call(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    PyConstEvaluator* p = payload_of<PyConstEvaluator>(self);
    if (!p) return unexpected_payload_error(vm, "__call__ of _ConstEvaluator");
    CallDescription d("_ConstEvaluator");
    ArgBinder b(vm, args, d, 1, 1);
    int32_t format = b.i32();
    // A missing or non-integer format is reported here, before the number read above is used.
    DZ_CHECK(b.finish());
    ObjectHeader* v = p->value.get();
    // Every format other than 4 gets the stored object itself; nothing is evaluated or copied.
    if (format != 4) return p->value.clone();
    std::string out;
    // A tuple, such as a set of constraints, is written item by item. Items with the texts a and b
    // give "(a, b)", a single item gives "(a,)" as in Python source, and an empty tuple gives
    // "()".
    if (is_tuple(v)) {
        size_t n = tuple_len(v);
        out += '(';
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ", ";
            DZ_CHECK(append_type_repr(vm, out, tuple_item(v, i), true, true, true));
        }
        if (n == 1) out += ',';
        out += ')';
    } else {
        DZ_CHECK(append_type_repr(vm, out, v, true, true, true));
    }
    return str_object_from_wtf8(std::move(out));
}

ObjectHeader* make_const_evaluator_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_typing._ConstEvaluator";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyConstEvaluator);
    rec.tp_new = &ce_new;
    rec.tp_repr = &ce_repr;
    rec.tp_call = &ce_call;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_typing");
    return cls;
}

}  // namespace

ObjectHeader* generic_class() {
    // A function-local static is initialised once, even with several threads calling, and not
    // before the first call. That call needs a usable global_context().
    static ObjectHeader* const cls = make_generic_class();
    return cls;
}
ObjectHeader* const_evaluator_class() {
    static ObjectHeader* const cls = make_const_evaluator_class();
    return cls;
}

OwnedRef new_const_evaluator(VirtualMachine&, ObjectHeader* value) {
    OwnedRef o = alloc_emplace<PyConstEvaluator>(OwnedRef::borrow(const_evaluator_class()));
    payload_unchecked<PyConstEvaluator>(o.get())->value = OwnedRef::borrow(value);
    // Tracking starts only after the value is in place, so the collector does not meet a
    // half-built wrapper.
    gc_track(o.get());
    return o;
}

// Takes (name, type params or None, evaluate function) and builds a lazy alias. Unlike ta_new it
// does not run check_type_params, so the order of defaults is not examined here.
ObjResult typealias_from_tuple(VirtualMachine& vm, ObjectHeader* args) {
    if (!is_tuple(args)) return new_type_error(vm, "TypeAlias expects a tuple argument");
    size_t n = tuple_len(args);
    if (n != 3) return new_type_error(vm, fmt::format("TypeAlias expects exactly 3 arguments, got {}", n));
    ObjectHeader* name = tuple_item(args, 0);
    ObjectHeader* params = tuple_item(args, 1);
    ObjectHeader* compute = tuple_item(args, 2);
    OwnedRef type_params;
    if (params == vm.ctx->none_value) type_params = new_tuple_from_vec({});
    else if (!is_tuple(params)) return new_type_error(vm, "Type params must be a tuple.");
    else type_params = OwnedRef::borrow(params);
    if (!is_str(name)) return new_type_error(vm, "TypeAliasType name must be a string");
    auto [obj, p] = alloc_param<PyTypeAliasType>(vm.ctx->typing_TypeAliasType_type);
    p->name = OwnedRef::borrow(name);
    p->type_params = std::move(type_params);
    p->compute_value = OwnedRef::borrow(compute);
    // The cache and the module stay empty on purpose of this state: the first read of `__value__`
    // calls compute, and `__module__` is taken from the function.
    p->is_lazy = 1;
    return std::move(obj);
}

// The first hook fills the slot record, while the second receives the class object and adds the
// properties to it.
DZ_REGISTER_CLASS_SLOTS(typing_TypeAliasType_type, fill_typealias_slots);
DZ_REGISTER_CLASS_FINISHER(typing_TypeAliasType_type, add_typealias_properties);

}  // namespace dz
