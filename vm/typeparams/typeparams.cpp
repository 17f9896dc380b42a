// TypeVar, ParamSpec, TypeVarTuple and TypeAliasType: payloads,
// construction from the intrinsics and from Python, the lazily evaluated
// attributes (bound, constraints, default, alias value), repr and
// the hooks generic aliases use.
#include "vm/typeparams/typeparams.h"

#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/types/type.h"
#include "vm/eval/frame.h"

namespace dz {

OwnedRef LazyCell::get() const {
    MutexGuard g(mu);
    return value.clone();
}
void LazyCell::set(OwnedRef v) {
    OwnedRef old;
    {
        MutexGuard g(mu);
        old = std::exchange(value, std::move(v));
    }
}

namespace {

void visit_cell(const LazyCell& c, VisitFn visit, void* ctx) {
    if (ObjectHeader* o = c.value.get()) visit(o, ctx);
}
void visit_ref(const OwnedRef& r, VisitFn visit, void* ctx) {
    if (r) visit(r.get(), ctx);
}
void take_cell(LazyCell& c, std::vector<ObjectHeader*>& out) {
    if (c.value) out.push_back(c.value.release());
}
void take_ref(OwnedRef& r, std::vector<ObjectHeader*>& out) {
    if (r) out.push_back(r.release());
}

void typevar_traverse(ObjectHeader* o, VisitFn v, void* c) {
    auto* p = payload_unchecked<PyTypeVar>(o);
    for (const LazyCell* cell : {&p->bound, &p->constraints, &p->default_value, &p->evaluate_default})
        visit_cell(*cell, v, c);
    for (const OwnedRef* r : {&p->name, &p->evaluate_bound, &p->evaluate_constraints}) visit_ref(*r, v, c);
}
void typevar_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTypeVar>(o);
    for (LazyCell* cell : {&p->bound, &p->constraints, &p->default_value, &p->evaluate_default}) take_cell(*cell, out);
    for (OwnedRef* r : {&p->evaluate_bound, &p->evaluate_constraints}) take_ref(*r, out);
}
void paramspec_traverse(ObjectHeader* o, VisitFn v, void* c) {
    auto* p = payload_unchecked<PyParamSpec>(o);
    visit_cell(p->default_value, v, c);
    visit_cell(p->evaluate_default, v, c);
    visit_ref(p->bound, v, c);
    visit_ref(p->name, v, c);
}
void paramspec_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyParamSpec>(o);
    take_cell(p->default_value, out);
    take_cell(p->evaluate_default, out);
    take_ref(p->bound, out);
}
void typevartuple_traverse(ObjectHeader* o, VisitFn v, void* c) {
    auto* p = payload_unchecked<PyTypeVarTuple>(o);
    visit_ref(p->name, v, c);
    visit_cell(p->default_value, v, c);
    visit_cell(p->evaluate_default, v, c);
}
void typevartuple_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTypeVarTuple>(o);
    take_cell(p->default_value, out);
    take_cell(p->evaluate_default, out);
}
void typealias_traverse(ObjectHeader* o, VisitFn v, void* c) {
    auto* p = payload_unchecked<PyTypeAliasType>(o);
    for (const OwnedRef* r : {&p->name, &p->type_params, &p->compute_value, &p->module}) visit_ref(*r, v, c);
    visit_cell(p->cached_value, v, c);
}
void typealias_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTypeAliasType>(o);
    for (OwnedRef* r : {&p->type_params, &p->compute_value, &p->module}) take_ref(*r, out);
    take_cell(p->cached_value, out);
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyTypeVar, &typevar_traverse, &typevar_clear);
DZ_DEFINE_PAYLOAD(PyParamSpec, &paramspec_traverse, &paramspec_clear);
DZ_DEFINE_PAYLOAD(PyTypeVarTuple, &typevartuple_traverse, &typevartuple_clear);
DZ_DEFINE_PAYLOAD(PyTypeAliasType, &typealias_traverse, &typealias_clear);

namespace {

// Allocates an instance of `cls` (the builtin class or a subclass) with a
// default payload; the caller fills it. Instances of Python subclasses and
// instances with a dict are handed to the collector.
template <class T>
std::pair<OwnedRef, T*> alloc_param(ObjectHeader* cls) {
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || type_payload(cls)->is_heap();
    OwnedRef obj = alloc_emplace<T>(OwnedRef::borrow(cls), std::move(dict));
    T* p = payload_unchecked<T>(obj.get());
    if (track) gc_track(obj.get());
    return {std::move(obj), p};
}

// A one-element tuple.
OwnedRef one_tuple(ObjectHeader* o) {
    std::vector<OwnedRef> v;
    v.push_back(OwnedRef::borrow(o));
    return new_tuple_from_vec(std::move(v));
}
OwnedRef none_or(VirtualMachine& vm, OwnedRef v) { return v ? std::move(v) : OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef bool_obj(VirtualMachine& vm, bool b) { return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value); }
bool is_none(VirtualMachine& vm, ObjectHeader* o) { return !o || o == vm.ctx->none_value; }

// The __name__ of the running frame's globals (None when there is none).
OwnedRef caller_module_name(VirtualMachine& vm) {
    InterpreterFrame* f = vm.current_frame.load(std::memory_order_acquire);
    OwnedRef name;
    if (f && f->globals && is_dict(f->globals)) name = dict_get_str(f->globals, "__name__");
    return name ? std::move(name) : OwnedRef::borrow(vm.ctx->none_value);
}

// Calls an evaluate function with the VALUE format (1) and stores the
// result in the cell.
ObjResult evaluate_into(VirtualMachine& vm, LazyCell& cell, ObjectHeader* evaluate) {
    OwnedRef format = new_int_i32(1);
    DZ_TRY(OwnedRef r, call_one_arg(vm, evaluate, format.get()));
    cell.set(r.clone());
    return r;
}

// The value of a lazy attribute: the stored value, else the result of the
// evaluate function called with the VALUE format (1), stored for next time.
// Null when neither is there.
ObjResult lazy_value(VirtualMachine& vm, LazyCell& cell, ObjectHeader* evaluate) {
    OwnedRef v = cell.get();
    if (v && v.get() != vm.ctx->none_value) return v;
    if (!evaluate || evaluate == vm.ctx->none_value) return v;
    return evaluate_into(vm, cell, evaluate);
}

// __default__: the stored default, else the evaluated default function's
// result, else typing.NoDefault.
ObjResult default_of(VirtualMachine& vm, LazyCell& default_value, const LazyCell& evaluate_default) {
    OwnedRef v = default_value.get();
    if (v && v.get() != vm.ctx->none_value && v.get() != vm.ctx->no_default_value) return v;
    OwnedRef fn = evaluate_default.get();
    if (is_none(vm, fn.get())) return v ? std::move(v) : OwnedRef::borrow(vm.ctx->no_default_value);
    return evaluate_into(vm, default_value, fn.get());
}
bool has_default(VirtualMachine& vm, const LazyCell& default_value, const LazyCell& evaluate_default) {
    OwnedRef fn = evaluate_default.get();
    if (!is_none(vm, fn.get())) return true;
    OwnedRef v = default_value.get();
    return v && v.get() != vm.ctx->no_default_value;
}

// Calls typing.<helper>(self, arg): the substitution rules live with the
// typing module.
ObjResult typing_call(VirtualMachine& vm, std::string_view helper, ObjectHeader* const* args, size_t n) {
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef fn, get_attr_str(vm, typing.get(), helper));
    return call_object(vm, fn.get(), args, n);
}

// A union of self and other through the | operator of typing.Union.
ObjResult union_with(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef u, get_attr_str(vm, typing.get(), "Union"));
    OwnedRef pair = new_tuple_pair(OwnedRef::borrow(a), OwnedRef::borrow(b));
    return get_item_obj(vm, u.get(), pair.get());
}

// ---- the three type-parameter kinds ---------------------------------------------------

template <class T>
ObjectHeader* class_of(VirtualMachine& vm);
template <>
ObjectHeader* class_of<PyTypeVar>(VirtualMachine& vm) { return vm.ctx->typing_TypeVar_type; }
template <>
ObjectHeader* class_of<PyParamSpec>(VirtualMachine& vm) { return vm.ctx->typing_ParamSpec_type; }
template <>
ObjectHeader* class_of<PyTypeVarTuple>(VirtualMachine& vm) { return vm.ctx->typing_TypeVarTuple_type; }

template <class T>
CallResult<T*> as_param(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<T>(vm, o, class_of<T>(vm));
}

// Getters shared by the kinds.
template <class T>
ObjResult get_name(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(T * p, as_param<T>(vm, self));
    return p->name.clone();
}
template <class T, uint8_t T::*Flag>
ObjResult get_flag(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(T * p, as_param<T>(vm, self));
    return bool_obj(vm, p->*Flag);
}
template <class T>
ObjResult get_default(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(T * p, as_param<T>(vm, self));
    return default_of(vm, p->default_value, p->evaluate_default);
}
template <class T>
ObjResult get_evaluate_default(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(T * p, as_param<T>(vm, self));
    return none_or(vm, p->evaluate_default.get());
}
// The repr of a variance-carrying parameter: the name alone when variance
// is inferred, else +, - or ~ before it.
template <class T>
ObjResult variance_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(T * p, as_param<T>(vm, self));
    if (p->infer_variance) return p->name.clone();
    const char* prefix = p->covariant ? "+" : p->contravariant ? "-" : "~";
    return new_str(fmt::format("{}{}", prefix, as_wtf8(p->name.get())));
}
template <class T>
ObjResult m_has_default(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(T * p, as_param<T>(vm, self.get()));
    return bool_obj(vm, has_default(vm, p->default_value, p->evaluate_default));
}
template <class T>
void add_variance_properties(ObjectHeader* cls) {
    add_property(cls, "__covariant__", &get_flag<T, &T::covariant>);
    add_property(cls, "__contravariant__", &get_flag<T, &T::contravariant>);
    add_property(cls, "__infer_variance__", &get_flag<T, &T::infer_variance>);
}
template <class T>
void add_common_properties(ObjectHeader* cls) {
    add_property(cls, "__name__", &get_name<T>);
    add_property(cls, "__default__", &get_default<T>);
    add_property(cls, "evaluate_default", &get_evaluate_default<T>);
}

// The keywords of TypeVar and ParamSpec: variance, bound and default.
struct ParamKeywords {
    OwnedRef bound, dflt;
    bool covariant = false, contravariant = false, infer_variance = false;
};
CallResult<ParamKeywords> read_keywords(VirtualMachine& vm, ArgBinder& b) {
    ParamKeywords k;
    k.bound = b.keyword_only("bound");
    OwnedRef co = b.keyword_only("covariant");
    OwnedRef contra = b.keyword_only("contravariant");
    OwnedRef infer = b.keyword_only("infer_variance");
    k.dflt = b.keyword_only("default");
    DZ_CHECK(b.finish());
    for (auto [v, out] : {std::pair{&co, &k.covariant}, {&contra, &k.contravariant}, {&infer, &k.infer_variance}}) {
        if (!*v) continue;
        DZ_TRY(bool t, object_is_true(vm, v->get()));
        *out = t;
    }
    if (k.covariant && k.contravariant) return new_value_error(vm, "Bivariant type variables are not supported.");
    if (k.infer_variance && (k.covariant || k.contravariant))
        return new_value_error(vm, "Variance cannot be specified with infer_variance.");
    if (k.bound && k.bound.get() == vm.ctx->none_value) k.bound = OwnedRef();
    return k;
}
VoidResult check_name(VirtualMachine& vm, const char* cls, ObjectHeader* name) {
    if (is_str(name)) return {};
    return new_type_error(
        vm, fmt::format("{}() argument 'name' must be str, not {}", cls, type_short_name(name->type_obj())));
}
OwnedRef default_or_none_given(VirtualMachine& vm, OwnedRef dflt) {
    return dflt ? std::move(dflt) : OwnedRef::borrow(vm.ctx->no_default_value);
}

// Stores the default and the variance flags read from the keywords.
template <class T>
void apply_keywords(VirtualMachine& vm, T* p, ParamKeywords& k) {
    p->default_value.set(default_or_none_given(vm, std::move(k.dflt)));
    p->covariant = k.covariant;
    p->contravariant = k.contravariant;
    p->infer_variance = k.infer_variance;
}
// Methods shared by the kinds.
ObjResult param_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    return get_attr_str(vm, self.get(), "__name__");
}
ObjResult param_mro_entries(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    return new_type_error(vm, fmt::format("Cannot subclass an instance of {}", type_short_name(pair.first->type_obj())));
}
ObjResult param_or(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    return union_with(vm, pair.first.get(), pair.second.get());
}
ObjResult param_ror(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    return union_with(vm, pair.second.get(), pair.first.get());
}
template <const char* Helper>
ObjResult typing_subst(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    ObjectHeader* args[2] = {pair.first.get(), pair.second.get()};
    return typing_call(vm, Helper, args, 2);
}
constexpr char kTypevarSubst[] = "_typevar_subst";
constexpr char kParamspecSubst[] = "_paramspec_subst";
ObjResult tvt_subst(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    return new_type_error(vm, "Substitution of bare TypeVarTuple is not supported");
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOneArg = methflags::METHOD | methflags::O;
#define DZ_PARAM_REDUCE_METHODS                                                                  \
    {"__reduce__", &param_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},                      \
        {"__mro_entries__", &param_mro_entries, kOneArg, "__mro_entries__($self, bases, /)\n--\n\n"}
#define DZ_PARAM_OR_METHODS                                                   \
    {"__or__", &param_or, kOneArg, "__or__($self, value, /)\n--\n\n"},        \
        {"__ror__", &param_ror, kOneArg, "__ror__($self, value, /)\n--\n\n"}

// ---- TypeVar ----------------------------------------------------------------------

ObjResult tv_bound(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    DZ_TRY(OwnedRef v, lazy_value(vm, p->bound, p->evaluate_bound.get()));
    return none_or(vm, std::move(v));
}
ObjResult tv_constraints(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    DZ_TRY(OwnedRef v, lazy_value(vm, p->constraints, p->evaluate_constraints.get()));
    if (!v || v.get() == vm.ctx->none_value) return new_tuple_from_vec({});
    return v;
}
ObjResult tv_evaluate_bound(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    return none_or(vm, p->evaluate_bound.clone());
}
ObjResult tv_evaluate_constraints(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    return none_or(vm, p->evaluate_constraints.clone());
}

// TypeVar(name, *constraints, bound=None, covariant=False,
// contravariant=False, infer_variance=False, default=NoDefault)
ObjResult tv_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("TypeVar");
    ArgBinder b(vm, args, d, 1, UINT32_MAX);
    OwnedRef name = b.pos_or_kw("name", true, 1);
    std::vector<OwnedRef> constraints = b.rest();
    DZ_TRY(ParamKeywords k, read_keywords(vm, b));
    DZ_CHECK(check_name(vm, "TypeVar", name.get()));
    if (constraints.size() == 1) return new_type_error(vm, "A single constraint is not allowed");
    if (!constraints.empty() && k.bound) return new_type_error(vm, "Constraints cannot be combined with bound=...");
    auto [obj, p] = alloc_param<PyTypeVar>(cls);
    p->name = std::move(name);
    if (k.bound) p->bound.set(std::move(k.bound));
    if (!constraints.empty()) p->constraints.set(new_tuple_from_vec(std::move(constraints)));
    apply_keywords(vm, p, k);
    return std::move(obj);
}

const PyMethodDef kTypeVarMethods[] = {
    {"has_default", &m_has_default<PyTypeVar>, kNoArgs, "has_default($self, /)\n--\n\n"},
    {"__typing_subst__", &typing_subst<kTypevarSubst>, kOneArg, "__typing_subst__($self, arg, /)\n--\n\n"},
    DZ_PARAM_REDUCE_METHODS,
    DZ_PARAM_OR_METHODS,
};
void fill_typevar_slots(TypeSlotRecord& r) {
    r.tp_new = &tv_new;
    r.tp_repr = &variance_repr<PyTypeVar>;
    r.methods = kTypeVarMethods;
    r.method_count = std::size(kTypeVarMethods);
}
void add_typevar_properties(ObjectHeader* cls) {
    add_common_properties<PyTypeVar>(cls);
    add_variance_properties<PyTypeVar>(cls);
    add_property(cls, "__bound__", &tv_bound);
    add_property(cls, "__constraints__", &tv_constraints);
    add_property(cls, "evaluate_bound", &tv_evaluate_bound);
    add_property(cls, "evaluate_constraints", &tv_evaluate_constraints);
}

// ---- ParamSpec ----------------------------------------------------------------------

ObjResult ps_bound(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyParamSpec * p, as_param<PyParamSpec>(vm, self));
    return none_or(vm, p->bound.clone());
}

// ParamSpec(name, *, bound=None, covariant=False, contravariant=False,
// infer_variance=False, default=NoDefault)
ObjResult ps_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("ParamSpec");
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef name = b.pos_or_kw("name", true, 1);
    DZ_TRY(ParamKeywords k, read_keywords(vm, b));
    DZ_CHECK(check_name(vm, "ParamSpec", name.get()));
    auto [obj, p] = alloc_param<PyParamSpec>(cls);
    p->name = std::move(name);
    p->bound = std::move(k.bound);
    apply_keywords(vm, p, k);
    return std::move(obj);
}

const PyMethodDef kParamSpecMethods[] = {
    {"has_default", &m_has_default<PyParamSpec>, kNoArgs, "has_default($self, /)\n--\n\n"},
    {"__typing_subst__", &typing_subst<kParamspecSubst>, kOneArg, "__typing_subst__($self, arg, /)\n--\n\n"},
    DZ_PARAM_REDUCE_METHODS,
    DZ_PARAM_OR_METHODS,
};
void fill_paramspec_slots(TypeSlotRecord& r) {
    r.tp_new = &ps_new;
    r.tp_repr = &variance_repr<PyParamSpec>;
    r.methods = kParamSpecMethods;
    r.method_count = std::size(kParamSpecMethods);
}
void add_paramspec_properties(ObjectHeader* cls) {
    add_common_properties<PyParamSpec>(cls);
    add_variance_properties<PyParamSpec>(cls);
    add_property(cls, "__bound__", &ps_bound);
}

// ---- TypeVarTuple -------------------------------------------------------------------

// TypeVarTuple(name, *, default=NoDefault)
ObjResult tvt_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("TypeVarTuple");
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef name = b.pos_or_kw("name", true, 1);
    OwnedRef dflt = b.keyword_only("default");
    DZ_CHECK(b.finish());
    DZ_CHECK(check_name(vm, "TypeVarTuple", name.get()));
    auto [obj, p] = alloc_param<PyTypeVarTuple>(cls);
    p->name = std::move(name);
    p->default_value.set(default_or_none_given(vm, std::move(dflt)));
    return std::move(obj);
}
// iter(Ts) yields the one item typing.Unpack[Ts].
ObjResult tvt_iter(VirtualMachine& vm, ObjectHeader* self) {
    OwnedRef one = one_tuple(self);
    DZ_TRY(OwnedRef unpacked, unpack_typevartuples(vm, one.get()));
    return get_iter(vm, unpacked.get());
}
const PyMethodDef kTypeVarTupleMethods[] = {
    {"has_default", &m_has_default<PyTypeVarTuple>, kNoArgs, "has_default($self, /)\n--\n\n"},
    {"__typing_subst__", &tvt_subst, kOneArg, "__typing_subst__($self, arg, /)\n--\n\n"},
    DZ_PARAM_REDUCE_METHODS,
};
void fill_typevartuple_slots(TypeSlotRecord& r) {
    r.tp_new = &tvt_new;
    r.tp_repr = &get_name<PyTypeVarTuple>;
    r.tp_iter = &tvt_iter;
    r.methods = kTypeVarTupleMethods;
    r.method_count = std::size(kTypeVarTupleMethods);
}
void add_typevartuple_properties(ObjectHeader* cls) { add_common_properties<PyTypeVarTuple>(cls); }

// ---- TypeAliasType ------------------------------------------------------------------

CallResult<PyTypeAliasType*> as_typealias(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyTypeAliasType>(vm, o, vm.ctx->typing_TypeAliasType_type);
}
ObjResult ta_name(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return p->name.clone();
}
ObjResult ta_value(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    DZ_TRY(OwnedRef v, lazy_value(vm, p->cached_value, p->compute_value.get()));
    return none_or(vm, std::move(v));
}
ObjResult ta_evaluate_value(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return none_or(vm, p->compute_value.clone());
}
ObjResult ta_type_params(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return p->type_params.clone();
}
ObjResult ta_parameters(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return unpack_typevartuples(vm, p->type_params.get());
}
// __module__: the given module, else the module of the function that
// computes the value, else "typing".
ObjResult ta_module(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    if (p->module) return p->module.clone();
    if (p->compute_value) return get_attr_str(vm, p->compute_value.get(), "__module__");
    return new_str("typing");
}
ObjResult ta_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    return p->name.clone();
}
ObjResult ta_getitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* args) {
    DZ_TRY(PyTypeAliasType * p, as_typealias(vm, self));
    if (tuple_len(p->type_params.get()) == 0)
        return new_type_error(vm, "Only generic type aliases are subscriptable");
    return make_generic_alias(vm, self, args);
}

// TypeAliasType(name, value, *, type_params=())
ObjResult ta_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d("TypeAliasType");
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef name = b.pos_or_kw("name", true, 1);
    OwnedRef value = b.pos_or_kw("value", true, 2);
    OwnedRef params = b.keyword_only("type_params");
    DZ_CHECK(b.finish());
    if (!is_str(name.get()))
        return new_type_error(vm, fmt::format("TypeAliasType() argument 'name' must be str, not {}",
                                              type_short_name(name->type_obj())));
    if (params && !is_tuple(params.get())) return new_type_error(vm, "type_params must be a tuple");
    if (!params) params = new_tuple_from_vec({});
    auto [obj, p] = alloc_param<PyTypeAliasType>(cls);
    p->name = std::move(name);
    p->type_params = std::move(params);
    p->cached_value.set(std::move(value));
    p->module = caller_module_name(vm);
    p->is_lazy = 0;
    return std::move(obj);
}

const PyMethodDef kTypeAliasMethods[] = {
    {"__reduce__", &param_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    DZ_PARAM_OR_METHODS,
};
void fill_typealias_slots(TypeSlotRecord& r) {
    r.tp_new = &ta_new;
    r.tp_repr = &ta_repr;
    r.as_mapping.mp_subscript = &ta_getitem;
    r.methods = kTypeAliasMethods;
    r.method_count = std::size(kTypeAliasMethods);
}
void add_typealias_properties(ObjectHeader* cls) {
    add_property(cls, "__name__", &ta_name);
    add_property(cls, "__value__", &ta_value);
    add_property(cls, "evaluate_value", &ta_evaluate_value);
    add_property(cls, "__type_params__", &ta_type_params);
    add_property(cls, "__parameters__", &ta_parameters);
    add_property(cls, "__module__", &ta_module);
}

}  // namespace

// ---- the intrinsics -------------------------------------------------------------------

ObjResult new_typevar(VirtualMachine& vm, ObjectHeader* name, ObjectHeader* evaluate_bound,
                      ObjectHeader* evaluate_constraints) {
    auto [obj, p] = alloc_param<PyTypeVar>(vm.ctx->typing_TypeVar_type);
    p->name = OwnedRef::borrow(name);
    if (evaluate_bound) p->evaluate_bound = OwnedRef::borrow(evaluate_bound);
    if (evaluate_constraints) p->evaluate_constraints = OwnedRef::borrow(evaluate_constraints);
    p->default_value.set(OwnedRef::borrow(vm.ctx->no_default_value));
    return std::move(obj);
}

ObjResult new_paramspec(VirtualMachine& vm, ObjectHeader* name) {
    auto [obj, p] = alloc_param<PyParamSpec>(vm.ctx->typing_ParamSpec_type);
    p->name = OwnedRef::borrow(name);
    p->default_value.set(OwnedRef::borrow(vm.ctx->no_default_value));
    return std::move(obj);
}

ObjResult new_typevartuple(VirtualMachine& vm, ObjectHeader* name) {
    auto [obj, p] = alloc_param<PyTypeVarTuple>(vm.ctx->typing_TypeVarTuple_type);
    p->name = OwnedRef::borrow(name);
    p->default_value.set(OwnedRef::borrow(vm.ctx->no_default_value));
    return std::move(obj);
}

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
    p->is_lazy = 1;
    return std::move(obj);
}

ObjResult set_typeparam_default(VirtualMachine& vm, ObjectHeader* param, ObjectHeader* evaluate_default) {
    LazyCell* cell = nullptr;
    if (auto* tv = payload_of<PyTypeVar>(param)) cell = &tv->evaluate_default;
    else if (auto* ps = payload_of<PyParamSpec>(param)) cell = &ps->evaluate_default;
    else if (auto* tvt = payload_of<PyTypeVarTuple>(param)) cell = &tvt->evaluate_default;
    if (!cell)
        return new_type_error(vm, fmt::format("Expected a type param, got {}", type_short_name(param->type_obj())));
    cell->set(OwnedRef::borrow(evaluate_default));
    return OwnedRef::borrow(param);
}

ObjResult set_function_type_params(VirtualMachine& vm, ObjectHeader* function, ObjectHeader* params) {
    DZ_CHECK(set_attr(vm, function, intern_str("__type_params__"), params));
    return OwnedRef::borrow(function);
}

ObjResult unpack_typevartuples(VirtualMachine& vm, ObjectHeader* params) {
    size_t n = tuple_len(params);
    bool any = false;
    for (size_t k = 0; k < n && !any; ++k) any = payload_of<PyTypeVarTuple>(tuple_item(params, k)) != nullptr;
    if (!any) return OwnedRef::borrow(params);
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef unpack, get_attr_str(vm, typing.get(), "Unpack"));
    std::vector<OwnedRef> out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        ObjectHeader* item = tuple_item(params, k);
        if (payload_of<PyTypeVarTuple>(item)) {
            DZ_TRY(OwnedRef u, get_item_obj(vm, unpack.get(), item));
            out.push_back(std::move(u));
        } else {
            out.push_back(OwnedRef::borrow(item));
        }
    }
    return new_tuple_from_vec(std::move(out));
}

ObjResult subscript_generic(VirtualMachine& vm, ObjectHeader* params) {
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef generic, get_attr_str(vm, typing.get(), "Generic"));
    DZ_TRY(OwnedRef alias_cls, get_attr_str(vm, typing.get(), "_GenericAlias"));
    OwnedRef tuple = is_tuple(params) ? OwnedRef::borrow(params) : one_tuple(params);
    DZ_TRY(OwnedRef unpacked, unpack_typevartuples(vm, tuple.get()));
    ObjectHeader* args[2] = {generic.get(), unpacked.get()};
    return call_object(vm, alias_cls.get(), args, 2);
}

DZ_REGISTER_CLASS_SLOTS(typing_TypeVar_type, fill_typevar_slots);
DZ_REGISTER_CLASS_FINISHER(typing_TypeVar_type, add_typevar_properties);
DZ_REGISTER_CLASS_SLOTS(typing_ParamSpec_type, fill_paramspec_slots);
DZ_REGISTER_CLASS_FINISHER(typing_ParamSpec_type, add_paramspec_properties);
DZ_REGISTER_CLASS_SLOTS(typing_TypeVarTuple_type, fill_typevartuple_slots);
DZ_REGISTER_CLASS_FINISHER(typing_TypeVarTuple_type, add_typevartuple_properties);
DZ_REGISTER_CLASS_SLOTS(typing_TypeAliasType_type, fill_typealias_slots);
DZ_REGISTER_CLASS_FINISHER(typing_TypeAliasType_type, add_typealias_properties);

}  // namespace dz
