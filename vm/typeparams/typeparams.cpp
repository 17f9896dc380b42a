// TypeVar, ParamSpec (with its args/kwargs views) and TypeVarTuple:
// payloads, construction from the intrinsics and from Python, the lazily
// evaluated attributes (bound, constraints, default), repr, `|`, and the
// substitution hooks generic aliases call.
#include "vm/typeparams/typeparams.h"

#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/core_types/union.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "vm/eval/frame.h"
#include "vm/typeparams/typeparams_internal.h"

namespace dz {

// Implements type variables, parameter specs with their args and kwargs views, and type variable
// tuples. Compiler intrinsics create parameters holding evaluate functions, while Python
// constructors store finished values; getters serve both, calling a function on first read and
// keeping its result in a LazyCell, whose mutex covers only the copy or swap of the reference.
// Bounds and constraints also have an evaluation lock, defaults do not. A lazy default is attached
// after creation by set_typeparam_default. Substitution is mostly forwarded to helpers in typing,
// and subscript_generic turns a parameter list into the Generic base of a class.
OwnedRef LazyCell::get() const {
    MutexGuard g(mu);
    return value.clone();
}
void LazyCell::set(OwnedRef v) {
    // The old value is held outside the locked block, so it is released after the mutex is free.
    // Releasing it can run code that reads this same cell, which would otherwise block on a mutex
    // its own thread holds.
    OwnedRef old;
    {
        MutexGuard g(mu);
        old = std::exchange(value, std::move(v));
    }
}

namespace {

// Reads the value without the cell's mutex and without making a new reference. take_cell below
// bypasses the mutex in the same way.
void visit_cell(const LazyCell& c, VisitFn visit, void* ctx) {
    if (ObjectHeader* o = c.value.get()) visit(o, ctx);
}
void visit_ref(const OwnedRef& r, VisitFn visit, void* ctx) {
    if (r) visit(r.get(), ctx);
}
// Moves the reference out and leaves the cell empty; the caller of the clear function decides when
// the object is released.
void take_cell(LazyCell& c, std::vector<ObjectHeader*>& out) {
    if (c.value) out.push_back(c.value.release());
}
void take_ref(OwnedRef& r, std::vector<ObjectHeader*>& out) {
    if (r) out.push_back(r.release());
}

void typevar_traverse(ObjectHeader* o, VisitFn v, void* c) {
    auto* p = payload_unchecked<PyTypeVar>(o);
    // bound and constraints are GuardedLazyCell and the others LazyCell. The list type is spelled
    // out so that the different pointers convert to the base; a plain braced list would not deduce
    // one type.
    for (const LazyCell* cell : std::initializer_list<const LazyCell*>{&p->bound, &p->constraints, &p->default_value,
                                                                        &p->evaluate_default})
        visit_cell(*cell, v, c);
    for (const OwnedRef* r : {&p->name, &p->evaluate_bound, &p->evaluate_constraints}) visit_ref(*r, v, c);
}
void typevar_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTypeVar>(o);
    for (LazyCell* cell : std::initializer_list<LazyCell*>{&p->bound, &p->constraints, &p->default_value,
                           &p->evaluate_default})
        take_cell(*cell, out);
    // The name is not released, here or in the other clear functions for parameters, so a cleared
    // parameter can still print itself.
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
// A view owns a reference to its origin, but a ParamSpec keeps none to its views, so asking for
// P.args does not by itself create a cycle.
void view_traverse(ObjectHeader* o, VisitFn v, void* c) { visit_ref(payload_unchecked<PyParamSpecView>(o)->origin, v, c); }
void view_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) { take_ref(payload_unchecked<PyParamSpecView>(o)->origin, out); }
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

}  // namespace

DZ_DEFINE_PAYLOAD(PyTypeVar, &typevar_traverse, &typevar_clear);
DZ_DEFINE_PAYLOAD(PyParamSpec, &paramspec_traverse, &paramspec_clear);
DZ_DEFINE_PAYLOAD(PyParamSpecView, &view_traverse, &view_clear);
DZ_DEFINE_PAYLOAD(PyTypeVarTuple, &typevartuple_traverse, &typevartuple_clear);

// ---- shared machinery -------------------------------------------------------------------

ObjResult call_typing_function(VirtualMachine& vm, const char* name, ObjectHeader* const* args, size_t n) {
    // The helper is found by name at each call and not cached, so an import or lookup failure
    // comes back as this call's error.
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef fn, get_attr(vm, typing.get(), intern_str(name)));
    return call_object(vm, fn.get(), args, n);
}

namespace typeparams {

OwnedRef caller_globals_name(VirtualMachine& vm) {
    InterpreterFrame* f = vm.current_frame.load(std::memory_order_acquire);
    // An empty reference means that no module is known: no frame is running, its globals are not a
    // dict, or `__name__` is not there. Callers must test for it.
    if (!f || !f->globals || !is_dict(f->globals)) return OwnedRef();
    return dict_get_str(f->globals, "__name__");
}

VoidResult set_caller_module(VirtualMachine& vm, ObjectHeader* obj) {
    OwnedRef name = caller_globals_name(vm);
    // There are three outcomes. With no known caller `__module__` becomes None; for "builtins" or
    // a name starting with '<' nothing is set; any other name, such as "app.models", is stored.
    if (!name) return set_attr(vm, obj, vm.ctx->names.__module__, vm.ctx->none_value);
    ObjResult text = object_str(vm, name.get());
    // If the text of the name cannot be had, the filter is skipped and the name object is stored
    // as it is.
    if (text.ok()) {
        std::string_view t = as_wtf8(text.value());
        if (t == "builtins" || (!t.empty() && t[0] == '<')) return {};
    }
    return set_attr(vm, obj, vm.ctx->names.__module__, name.get());
}

// Serves the evaluate_* attributes without evaluating anything. A real function wins even when its
// result is already cached, then a stored value is wrapped, and otherwise the answer is None.
// unset is the marker for "no value": None for bounds and constraints, NoDefault for defaults.
OwnedRef evaluator_or_const(VirtualMachine& vm, OwnedRef fn, OwnedRef value, ObjectHeader* unset) {
    if (!is_none(vm, fn.get())) return fn;
    if (value && value.get() != unset) return new_const_evaluator(vm, value.get());
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult unpack_of(VirtualMachine& vm, ObjectHeader* obj) {
    DZ_TRY(OwnedRef typing, import_module_str(vm, "typing"));
    DZ_TRY(OwnedRef unpack, get_attr_str(vm, typing.get(), "Unpack"));
    // Fetches the bound `__getitem__` and calls it, which has the effect of writing
    // typing.Unpack[obj].
    DZ_TRY(OwnedRef getitem, get_attr(vm, unpack.get(), vm.ctx->names.__getitem__));
    return call_one_arg(vm, getitem.get(), obj);
}

// The unpacked item is made at once, so a failure shows at iter() and not at the first next().
// in_list only chooses whether a list or a tuple iterator is returned: type variable tuples use a
// list, aliases a tuple.
ObjResult iter_unpacked(VirtualMachine& vm, ObjectHeader* obj, bool in_list) {
    DZ_TRY(OwnedRef u, unpack_of(vm, obj));
    std::vector<OwnedRef> one;
    one.push_back(std::move(u));
    OwnedRef holder = in_list ? new_list_object(std::move(one)) : new_tuple_from_vec(std::move(one));
    return get_iter(vm, holder.get());
}

}  // namespace typeparams

using namespace typeparams;

namespace {

// Calls an evaluate function with the VALUE format (1) and stores the
// result in the cell.
ObjResult evaluate_into(VirtualMachine& vm, LazyCell& cell, ObjectHeader* evaluate) {
    OwnedRef format = new_int_i32(1);
    // An error leaves the cell as it was, so a bound naming a class that is not defined yet can
    // succeed on a later read.
    DZ_TRY(OwnedRef r, call_one_arg(vm, evaluate, format.get()));
    cell.set(r.clone());
    return r;
}

// A null reference and the unset marker both count as empty. With None as the marker, a stored
// None therefore means "no value".
bool holds_value(VirtualMachine& vm, const OwnedRef& v, ObjectHeader* unset) {
    return v && v.get() != unset && !(unset == vm.ctx->none_value && v.get() == vm.ctx->none_value);
}

// __bound__ and __constraints__: the stored value, else the evaluate
// function's result. One thread evaluates while concurrent first readers
// wait for it; a read of the same attribute from inside that evaluation
// (same thread) evaluates again instead of waiting on itself. Null when
// there is neither value nor function.
ObjResult guarded_value(VirtualMachine& vm, GuardedLazyCell& cell, ObjectHeader* evaluate) {
    ObjectHeader* none = vm.ctx->none_value;
    OwnedRef v = cell.get();
    // Once a value is stored, reads end here and do not touch the evaluation lock.
    if (holds_value(vm, v, none)) return v;
    if (is_none(vm, evaluate)) return OwnedRef();
    // This test must come before the lock: a nested read on the evaluating thread would wait
    // forever for eval_mu, which its own outer call holds. The address of the VirtualMachine
    // identifies the thread, so this relies on each thread having its own.
    if (cell.evaluator.load(std::memory_order_acquire) == &vm) return evaluate_into(vm, cell, evaluate);
    // The evaluation allocates and runs Python code: the lock and the
    // evaluator mark go on every way out, a bad_alloc included.
    MutexGuard g(cell.eval_mu);
    // mark is declared after g and so destroyed before it: the slot is cleared while eval_mu is
    // still held. In the opposite order, the clearing could wipe out the mark of the next thread
    // to get the lock.
    struct Evaluator {
        std::atomic<const void*>& slot;
        ~Evaluator() { slot.store(nullptr, std::memory_order_release); }
    } mark{cell.evaluator};
    cell.evaluator.store(&vm, std::memory_order_release);
    // Another thread may have finished the evaluation while this one waited, so the cell is read
    // again before the function is called.
    v = cell.get();
    if (holds_value(vm, v, none)) return v;
    return evaluate_into(vm, cell, evaluate);
}

// __default__: the stored default, else the evaluate function's result
// (evaluated without holding a lock), else typing.NoDefault.
ObjResult default_of(VirtualMachine& vm, LazyCell& default_value, const LazyCell& evaluate_default) {
    ObjectHeader* unset = vm.ctx->no_default_value;
    OwnedRef v = default_value.get();
    // For `class C[T = int]` the cell first holds NoDefault, so the first read goes on to the
    // evaluate function and replaces the marker with int. Later reads return here.
    if (v && v.get() != unset) return v;
    OwnedRef fn = evaluate_default.get();
    if (is_none(vm, fn.get())) return OwnedRef::borrow(unset);
    // Without a lock, two threads may both run the function, and each returns its own result. A
    // nested read of the same default starts another evaluation and does not wait.
    return evaluate_into(vm, default_value, fn.get());
}
bool has_default(VirtualMachine& vm, const LazyCell& default_value, const LazyCell& evaluate_default) {
    // The function is looked at first and its presence is enough, so asking whether there is a
    // default runs no Python code from the default expression.
    OwnedRef fn = evaluate_default.get();
    if (!is_none(vm, fn.get())) return true;
    OwnedRef v = default_value.get();
    return v && v.get() != vm.ctx->no_default_value;
}

// ---- accessors shared by the kinds -------------------------------------------------------------

template <class T>
ObjectHeader* class_of(VirtualMachine& vm);
// The general template has no body, so each payload type used with as_param needs a specialisation
// like these.
template <>
ObjectHeader* class_of<PyTypeVar>(VirtualMachine& vm) { return vm.ctx->typing_TypeVar_type; }
template <>
ObjectHeader* class_of<PyParamSpec>(VirtualMachine& vm) { return vm.ctx->typing_ParamSpec_type; }
template <>
ObjectHeader* class_of<PyTypeVarTuple>(VirtualMachine& vm) { return vm.ctx->typing_TypeVarTuple_type; }

template <class T>
CallResult<T*> as_param(VirtualMachine& vm, ObjectHeader* o) {
    // The getters and methods come through here, so a self of the wrong class gives a Python error
    // instead of having its memory read as a T.
    return downcast<T>(vm, o, class_of<T>(vm));
}

template <class T>
ObjResult get_name(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(T * p, as_param<T>(vm, self));
    return p->name.clone();
}
// The field is a template argument, which gives each flag its own plain getter function. It
// matches only fields declared as uint8_t.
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
    // The current default is read but not computed: a lazy default yields its function, a stored
    // one such as int yields a wrapper, and NoDefault yields None.
    return evaluator_or_const(vm, p->evaluate_default.get(), p->default_value.get(), vm.ctx->no_default_value);
}
// The repr of a variance-carrying parameter: the name alone when variance
// is inferred, else +, - or ~ before it.
template <class T>
ObjResult variance_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(T * p, as_param<T>(vm, self));
    DZ_TRY(OwnedRef name, object_str(vm, p->name.get()));
    if (p->infer_variance) return name;
    // check_variance rules out both flags at once, so the order of the tests does not matter. A
    // covariant T gives "+T", a contravariant one "-T" and an invariant one "~T".
    const char* prefix = p->covariant ? "+" : p->contravariant ? "-" : "~";
    return str_object_from_wtf8(fmt::format("{}{}", prefix, as_wtf8(name.get())));
}
template <class T>
ObjResult m_has_default(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(T * p, as_param<T>(vm, self.get()));
    return bool_obj(vm, has_default(vm, p->default_value, p->evaluate_default));
}
template <class T>
ObjResult m_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(T * p, as_param<T>(vm, self.get()));
    // Pickle reads a plain string from `__reduce__` as the name of a global, so unpickling finds
    // the existing parameter again and does not build a second one.
    return p->name.clone();
}
template <const char* Name>
ObjResult m_mro_entries(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // Python calls `__mro_entries__` for a base that is not a class, so `class C(T)` ends in this
    // error. The bound pair is not used further.
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    return new_type_error(vm, fmt::format("Cannot subclass an instance of {}", Name));
}
// typing.<Helper>(self, *args) for the substitution hooks.
template <const char* Helper, size_t N>
ObjResult m_typing_hook(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, N, N);
    OwnedRef v[3];
    for (size_t i = 0; i < N; ++i) v[i] = b.required();
    // Binding errors are collected and reported here, so the values read above must not be used
    // before this check. v keeps the arguments alive during the call.
    DZ_CHECK(b.finish());
    ObjectHeader* args[3] = {v[0].get(), N > 1 ? v[1].get() : nullptr, N > 2 ? v[2].get() : nullptr};
    return call_typing_function(vm, Helper, args, N);
}
// `|` of TypeVar and ParamSpec: the union of the two operands, unchecked.
ObjResult param_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    ObjectHeader* pair[2] = {a, b};
    return union_from_tuple(vm, pair, 2);
}

template <class T>
void add_common_properties(ObjectHeader* cls) {
    add_property(cls, "__name__", &get_name<T>);
    add_property(cls, "evaluate_default", &get_evaluate_default<T>);
}
template <class T>
void add_variance_properties(ObjectHeader* cls) {
    add_property(cls, "__covariant__", &get_flag<T, &T::covariant>);
    add_property(cls, "__contravariant__", &get_flag<T, &T::contravariant>);
    add_property(cls, "__infer_variance__", &get_flag<T, &T::infer_variance>);
}

// A keyword flag: True and False by identity, anything else by its truth.
CallResult<bool> take_flag(VirtualMachine& vm, FuncArgs& args, std::string_view key) {
    // take removes the entry, which is what lets no_keywords_left find only the unknown ones. An
    // absent flag is false.
    OwnedRef v = args.kwargs.take(key);
    if (!v || v.get() == vm.ctx->false_value) return false;
    if (v.get() == vm.ctx->true_value) return true;
    // Testing the truth of another object can run Python code and fail, which is why the result is
    // a CallResult and not a plain bool.
    return object_is_true(vm, v.get());
}
VoidResult no_keywords_left(VirtualMachine& vm, FuncArgs& args, const char* fn) {
    // Must run after every known keyword has been taken, since whatever remains counts as
    // unexpected. Only the first one left is named in the message.
    if (args.kwargs.empty()) return {};
    return new_type_error(
        vm, fmt::format("{}() got an unexpected keyword argument '{}'", fn, std::string_view(args.kwargs.entries().front().key)));
}
VoidResult check_variance(VirtualMachine& vm, bool co, bool contra, bool infer) {
    // The bivariant case is tested first, so a call with all three flags set gets that message.
    if (co && contra) return new_value_error(vm, "Bivariant type variables are not supported.");
    if (infer && (co || contra)) return new_value_error(vm, "Variance cannot be specified with infer_variance");
    return {};
}
// The name: the first positional argument, else the keyword "name".
CallResult<OwnedRef> take_name(VirtualMachine& vm, FuncArgs& args, const char* cls) {
    // The keyword is not looked at when a position is given. TypeVar("T", name="U") leaves "name"
    // in the keywords, and no_keywords_left then rejects it.
    if (args.npos() >= 1) return OwnedRef::borrow(args.args[0]);
    OwnedRef name = args.kwargs.take("name");
    if (!name) return new_type_error(vm, fmt::format("{}() missing required argument: 'name' (pos 1)", cls));
    return name;
}
// Returns what typing._type_check gives back, which may differ from the input: a string becomes a
// forward reference. Callers must store the result and not their original object.
ObjResult type_check_bound(VirtualMachine& vm, ObjectHeader* bound) {
    OwnedRef msg = new_str("Bound must be a type.");
    ObjectHeader* args[2] = {bound, msg.get()};
    return call_typing_function(vm, "_type_check", args, 2);
}
OwnedRef default_or_marker(VirtualMachine& vm, OwnedRef dflt) {
    // Only an absent default becomes the marker. default=None passes through and is a real default
    // of None.
    return dflt ? std::move(dflt) : OwnedRef::borrow(vm.ctx->no_default_value);
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
constexpr uint32_t kOneArg = methflags::METHOD | methflags::O;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;
// These names are template arguments of the method templates above, which need arrays with static
// storage and cannot take string literals.
constexpr char kTypeVarName[] = "TypeVar";
constexpr char kParamSpecName[] = "ParamSpec";
constexpr char kTypeVarTupleName[] = "TypeVarTuple";
constexpr char kArgsName[] = "ParamSpecArgs";
constexpr char kKwargsName[] = "ParamSpecKwargs";
constexpr char kTypevarSubst[] = "_typevar_subst";
constexpr char kParamspecSubst[] = "_paramspec_subst";
constexpr char kParamspecPrepare[] = "_paramspec_prepare_subst";
constexpr char kTypevartuplePrepare[] = "_typevartuple_prepare_subst";

// ---- TypeVar ----------------------------------------------------------------------

ObjResult tv_bound(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    DZ_TRY(OwnedRef v, guarded_value(vm, p->bound, p->evaluate_bound.get()));
    // With neither a bound nor a function guarded_value gives null, which is shown to Python as
    // None.
    return none_or(vm, std::move(v));
}
ObjResult tv_constraints(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    DZ_TRY(OwnedRef v, guarded_value(vm, p->constraints, p->evaluate_constraints.get()));
    // The absence of constraints is shown as an empty tuple and not as None, so callers can loop
    // over it.
    if (!v) return new_tuple_from_vec({});
    return v;
}
ObjResult tv_evaluate_bound(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    // For TypeVar("T", bound=int) there is no function, so int is wrapped; for `class C[T: int]`
    // the function itself is returned. Neither case fills the bound cell.
    return evaluator_or_const(vm, p->evaluate_bound.clone(), p->bound.get(), vm.ctx->none_value);
}
ObjResult tv_evaluate_constraints(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self));
    return evaluator_or_const(vm, p->evaluate_constraints.clone(), p->constraints.get(), vm.ctx->none_value);
}

// TypeVar(name, *constraints, bound=None, covariant=False,
// contravariant=False, infer_variance=False, default=NoDefault)
ObjResult tv_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    DZ_TRY(OwnedRef name, take_name(vm, args, "TypeVar"));
    std::vector<OwnedRef> constraints;
    // Positions after the name are constraints, so TypeVar("T", int, str) collects (int, str).
    for (uint32_t i = 1; i < args.npos(); ++i) constraints.push_back(OwnedRef::borrow(args.args[i]));
    OwnedRef bound = args.kwargs.take("bound");
    DZ_TRY(bool co, take_flag(vm, args, "covariant"));
    DZ_TRY(bool contra, take_flag(vm, args, "contravariant"));
    DZ_TRY(bool infer, take_flag(vm, args, "infer_variance"));
    OwnedRef dflt = args.kwargs.take("default");
    // All known keywords have to be taken above this line, or they would be reported as
    // unexpected.
    DZ_CHECK(no_keywords_left(vm, args, "typevar"));
    DZ_CHECK(check_variance(vm, co, contra, infer));
    if (constraints.size() == 1) return new_type_error(vm, "A single constraint is not allowed");
    if (!constraints.empty() && bound) return new_type_error(vm, "Constraints cannot be used with bound");
    // For a TypeVar an explicit None means no bound at all, whereas ps_new turns it into NoneType.
    if (bound && bound.get() == vm.ctx->none_value) bound = OwnedRef();
    if (bound) {
        DZ_TRY(OwnedRef checked, type_check_bound(vm, bound.get()));
        bound = std::move(checked);
    }
    // The argument checks are done before the allocation, so an invalid call does not create an
    // object.
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->typing_TypeVar_type));
    auto [obj, p] = alloc_param<PyTypeVar>(cls);
    p->name = std::move(name);
    // A cell without a value is left empty and the evaluate fields are not set, which is how the
    // getters recognise a variable with no bound or constraints.
    if (bound) p->bound.set(std::move(bound));
    if (!constraints.empty()) p->constraints.set(new_tuple_from_vec(std::move(constraints)));
    p->default_value.set(default_or_marker(vm, std::move(dflt)));
    p->covariant = co;
    p->contravariant = contra;
    p->infer_variance = infer;
    DZ_CHECK(set_caller_module(vm, obj.get()));
    return std::move(obj);
}

// Gives a trailing type variable with a default its default when the
// arguments stop short of it.
ObjResult tv_prepare_subst(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // Works out the position i of this variable among the alias parameters and compares it with
    // the number of arguments. With parameters (T, U), U defaulting to int, and arguments (str,),
    // i is 1 and nargs is 1, so the result is (str, int).
    ArgBinder b(vm, a, d, 3, 3);
    OwnedRef self = b.required(), alias = b.required(), args = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyTypeVar * p, as_param<PyTypeVar>(vm, self.get()));
    // Arguments that are not a tuple go back unchanged; the same happens below when this variable
    // is not among the parameters.
    if (!is_tuple(args.get())) return args;
    DZ_TRY(OwnedRef params, get_attr(vm, alias.get(), vm.ctx->names.__parameters__));
    if (!is_tuple(params.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, params.get());
    size_t n = tuple_len(params.get()), i = 0;
    while (i < n && tuple_item(params.get(), i) != self.get()) ++i;
    if (i == n) return args;
    size_t nargs = tuple_len(args.get());
    // With nargs above i the variable already has its argument. has_default is asked before
    // default_of, so a lazy default is not evaluated unless it is needed.
    if (nargs > i || !has_default(vm, p->default_value, p->evaluate_default)) return args;
    std::vector<OwnedRef> items;
    for (size_t k = 0; k < nargs; ++k) items.push_back(OwnedRef::borrow(tuple_item(args.get(), k)));
    // With nargs below i an earlier parameter has no argument. Adding the default then would put
    // it in that parameter's place, so the items are returned as they came.
    if (nargs == i) {
        DZ_TRY(OwnedRef dv, default_of(vm, p->default_value, p->evaluate_default));
        items.push_back(std::move(dv));
    }
    return new_tuple_from_vec(std::move(items));
}

// TypeVar prepares substitution natively, while its `__typing_subst__` goes to typing. ParamSpec
// and TypeVarTuple forward the prepare step as well.
const PyMethodDef kTypeVarMethods[] = {
    {"__mro_entries__", &m_mro_entries<kTypeVarName>, kOneArg, "__mro_entries__($self, bases, /)\n--\n\n"},
    {"__typing_subst__", &m_typing_hook<kTypevarSubst, 2>, kOneArg, "__typing_subst__($self, arg, /)\n--\n\n"},
    {"__reduce__", &m_reduce<PyTypeVar>, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    {"has_default", &m_has_default<PyTypeVar>, kNoArgs, "has_default($self, /)\n--\n\n"},
    {"__typing_prepare_subst__", &tv_prepare_subst, kFast,
     "__typing_prepare_subst__($self, alias, args, /)\n--\n\n"},
};
void fill_typevar_slots(TypeSlotRecord& r) {
    r.tp_new = &tv_new;
    r.tp_repr = &variance_repr<PyTypeVar>;
    // With one function in both slots, a type variable can be the left or the right operand of
    // `|`.
    r.as_number.nb_or = r.as_number.nb_or_right = &param_or;
    r.methods = kTypeVarMethods;
    r.method_count = std::size(kTypeVarMethods);
}
void add_typevar_properties(ObjectHeader* cls) {
    // The lazy attributes are properties, so creating a parameter evaluates nothing and a name
    // defined later can still be used in them.
    add_property(cls, "__default__", &get_default<PyTypeVar>);
    add_property(cls, "evaluate_constraints", &tv_evaluate_constraints);
    add_common_properties<PyTypeVar>(cls);
    add_property(cls, "evaluate_bound", &tv_evaluate_bound);
    add_property(cls, "__constraints__", &tv_constraints);
    add_property(cls, "__bound__", &tv_bound);
    add_variance_properties<PyTypeVar>(cls);
}

// ---- ParamSpec and its views ----------------------------------------------------------------

ObjResult ps_bound(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyParamSpec * p, as_param<PyParamSpec>(vm, self));
    // A ParamSpec bound is a plain reference with no evaluate function beside it, so this read
    // needs no guard and runs no Python code.
    return none_or(vm, p->bound.clone());
}
OwnedRef new_view(ObjectHeader* cls, ObjectHeader* origin) {
    OwnedRef o = alloc_emplace<PyParamSpecView>(OwnedRef::borrow(cls));
    payload_unchecked<PyParamSpecView>(o.get())->origin = OwnedRef::borrow(origin);
    // The view is handed to the collector only once origin is set.
    gc_track(o.get());
    return o;
}
ObjResult ps_args(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyParamSpec * p, as_param<PyParamSpec>(vm, self));
    (void)p;
    // Each read makes a new view, so `P.args is P.args` is false; view_richcompare makes the two
    // equal. The downcast above serves only as a check of self.
    return new_view(paramspec_args_class(), self);
}
ObjResult ps_kwargs(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyParamSpec * p, as_param<PyParamSpec>(vm, self));
    (void)p;
    return new_view(paramspec_kwargs_class(), self);
}

// ParamSpec(name, *, bound=None, covariant=False, contravariant=False,
// infer_variance=False, default=NoDefault)
ObjResult ps_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // There are no constraints here, so a second position has no meaning, unlike in TypeVar.
    if (args.npos() > 1) return new_type_error(vm, "ParamSpec() takes at most 1 positional argument");
    DZ_TRY(OwnedRef name, take_name(vm, args, "ParamSpec"));
    OwnedRef bound = args.kwargs.take("bound");
    if (bound && bound.get() == vm.ctx->none_value) {
        // bound=None is kept as the type of None, so `__bound__` tells it apart from a missing
        // bound, which stays null and reads as None.
        bound = OwnedRef::borrow(vm.ctx->NoneType_type);
    } else if (bound) {
        DZ_TRY(OwnedRef checked, type_check_bound(vm, bound.get()));
        bound = std::move(checked);
    }
    DZ_TRY(bool co, take_flag(vm, args, "covariant"));
    DZ_TRY(bool contra, take_flag(vm, args, "contravariant"));
    DZ_TRY(bool infer, take_flag(vm, args, "infer_variance"));
    OwnedRef dflt = args.kwargs.take("default");
    DZ_CHECK(no_keywords_left(vm, args, "paramspec"));
    // A ParamSpec follows the same variance rules as a TypeVar, though the check comes after its
    // bound has been examined.
    DZ_CHECK(check_variance(vm, co, contra, infer));
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->typing_ParamSpec_type));
    auto [obj, p] = alloc_param<PyParamSpec>(cls);
    p->name = std::move(name);
    p->bound = std::move(bound);
    p->default_value.set(default_or_marker(vm, std::move(dflt)));
    p->covariant = co;
    p->contravariant = contra;
    p->infer_variance = infer;
    DZ_CHECK(set_caller_module(vm, obj.get()));
    return std::move(obj);
}

const PyMethodDef kParamSpecMethods[] = {
    {"__mro_entries__", &m_mro_entries<kParamSpecName>, kOneArg, "__mro_entries__($self, bases, /)\n--\n\n"},
    {"__reduce__", &m_reduce<PyParamSpec>, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    {"has_default", &m_has_default<PyParamSpec>, kNoArgs, "has_default($self, /)\n--\n\n"},
    {"__typing_subst__", &m_typing_hook<kParamspecSubst, 2>, kOneArg, "__typing_subst__($self, arg, /)\n--\n\n"},
    {"__typing_prepare_subst__", &m_typing_hook<kParamspecPrepare, 3>, kFast,
     "__typing_prepare_subst__($self, alias, args, /)\n--\n\n"},
};
void fill_paramspec_slots(TypeSlotRecord& r) {
    r.tp_new = &ps_new;
    r.tp_repr = &variance_repr<PyParamSpec>;
    r.as_number.nb_or = r.as_number.nb_or_right = &param_or;
    r.methods = kParamSpecMethods;
    r.method_count = std::size(kParamSpecMethods);
}
void add_paramspec_properties(ObjectHeader* cls) {
    add_property(cls, "__contravariant__", &get_flag<PyParamSpec, &PyParamSpec::contravariant>);
    add_property(cls, "__infer_variance__", &get_flag<PyParamSpec, &PyParamSpec::infer_variance>);
    add_property(cls, "__default__", &get_default<PyParamSpec>, nullptr, "The default value for this ParamSpec.");
    add_property(cls, "evaluate_default", &get_evaluate_default<PyParamSpec>);
    add_property(cls, "__bound__", &ps_bound);
    add_property(cls, "args", &ps_args, nullptr, "Represents positional arguments.");
    add_property(cls, "__covariant__", &get_flag<PyParamSpec, &PyParamSpec::covariant>);
    add_property(cls, "__name__", &get_name<PyParamSpec>);
    add_property(cls, "kwargs", &ps_kwargs, nullptr, "Represents keyword arguments.");
}

template <bool Kw>
ObjectHeader* view_class() {
    // Both view classes share one payload type, so the payload alone cannot tell args from kwargs.
    // The class chosen by Kw does that, and as_view checks against it.
    return Kw ? paramspec_kwargs_class() : paramspec_args_class();
}
template <bool Kw>
CallResult<PyParamSpecView*> as_view(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyParamSpecView>(vm, o, view_class<Kw>());
}
template <bool Kw>
ObjResult view_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CallDescription d(Kw ? kKwargsName : kArgsName);
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef origin = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, view_class<Kw>()));
    // Any object is accepted as origin, which is why view_repr and view_richcompare cannot assume
    // a ParamSpec. cls is passed on instead of being looked up again.
    return new_view(cls, origin.get());
}
template <bool Kw>
ObjResult view_origin(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyParamSpecView * v, as_view<Kw>(vm, self));
    return v->origin.clone();
}
template <bool Kw>
ObjResult view_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyParamSpecView * v, as_view<Kw>(vm, self));
    const char* suffix = Kw ? ".kwargs" : ".args";
    ObjectHeader* origin = v->origin.get();
    std::string text;
    // For a ParamSpec the bare name is used, without the variance sign of its repr: "P.args" and
    // not "~P.args". Any other origin shows its repr, so 42 gives "42.kwargs".
    if (PyParamSpec* ps = payload_of<PyParamSpec>(origin)) {
        DZ_TRY(OwnedRef s, object_str(vm, ps->name.get()));
        text = as_wtf8(s.get());
    } else {
        DZ_TRY(OwnedRef s, object_repr(vm, origin));
        text = as_wtf8(s.get());
    }
    return str_object_from_wtf8(text + suffix);
}
ObjResult view_richcompare(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other, PyComparisonOp op) {
    // Ordering is not supported, and an args view is not compared with a kwargs view even when
    // they share an origin. NotImplemented leaves the answer to Python, which falls back to
    // identity for `==`.
    if ((op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual) || self->type_obj() != other->type_obj())
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    PyParamSpecView* a = payload_of<PyParamSpecView>(self);
    PyParamSpecView* b = payload_of<PyParamSpecView>(other);
    if (!a || !b) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    // The usual case, two views of one ParamSpec, is settled by identity without calling any
    // `__eq__`.
    bool eq = a->origin.get() == b->origin.get();
    if (!eq) {
        // An origin can itself be a view, so comparing long chains recurses through native code.
        // The guard turns too deep a chain into a RecursionError instead of exhausting the stack.
        NativeNestingGuard g(vm);
        if (nesting_too_deep(vm, g)) return new_recursion_error(vm, "maximum recursion depth exceeded in comparison");
        DZ_TRY(OwnedRef r, object_rich_compare(vm, a->origin.get(), b->origin.get(), PyComparisonOp::Equal));
        DZ_TRY(bool t, object_is_true(vm, r.get()));
        eq = t;
    }
    // Only equality is ever asked of the origins; `!=` is the negated result, so the two operators
    // cannot disagree.
    return bool_obj(vm, op == PyComparisonOp::Equal ? eq : !eq);
}
template <bool Kw>
ObjectHeader* make_view_class() {
    // Each of the two instantiations has its own static table, whose error message names its own
    // class.
    static const PyMethodDef methods[] = {
        {"__mro_entries__", &m_mro_entries<Kw ? kKwargsName : kArgsName>, kOneArg,
         "__mro_entries__($self, bases, /)\n--\n\n"},
    };
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = Kw ? "typing.ParamSpecKwargs" : "typing.ParamSpecArgs";
    rec.doc = Kw ? "The kwargs for a ParamSpec object." : "The args for a ParamSpec object.";
    // BASETYPE is left out, so the views cannot be subclassed; HAS_WEAKREF marks them as weakly
    // referable.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyParamSpecView);
    rec.tp_new = &view_new<Kw>;
    rec.tp_repr = &view_repr<Kw>;
    rec.tp_richcompare = &view_richcompare;
    rec.methods = methods;
    rec.method_count = std::size(methods);
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "typing");
    // These classes are created here and have no registered finisher, so the property is added by
    // hand.
    add_property(cls, "__origin__", &view_origin<Kw>);
    return cls;
}

// ---- TypeVarTuple -------------------------------------------------------------------

// TypeVarTuple(name, *, default=NoDefault)
ObjResult tvt_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Only the name may be positional. Keywords such as bound or covariant are not taken below, so
    // they end in the unexpected keyword error.
    if (args.npos() > 1) return new_type_error(vm, "TypeVarTuple() takes at most 1 positional argument");
    DZ_TRY(OwnedRef name, take_name(vm, args, "TypeVarTuple"));
    OwnedRef dflt = args.kwargs.take("default");
    DZ_CHECK(no_keywords_left(vm, args, "typevartuple"));
    DZ_CHECK(check_instance_class(vm, cls, vm.ctx->typing_TypeVarTuple_type));
    auto [obj, p] = alloc_param<PyTypeVarTuple>(cls);
    p->name = std::move(name);
    p->default_value.set(default_or_marker(vm, std::move(dflt)));
    DZ_CHECK(set_caller_module(vm, obj.get()));
    return std::move(obj);
}
// iter(Ts) yields the one item typing.Unpack[Ts].
ObjResult tvt_iter(VirtualMachine& vm, ObjectHeader* self) { return iter_unpacked(vm, self, true); }
ObjResult tvt_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyTypeVarTuple * p, as_param<PyTypeVarTuple>(vm, self));
    // There is no variance to show, so the repr is the name alone, without a sign.
    return object_str(vm, p->name.get());
}
ObjResult tvt_subst(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, a, d));
    // Raises whatever the argument is; the replacement of a type variable tuple is left to the
    // prepare hook, which forwards to typing.
    return new_type_error(vm, "Substitution of bare TypeVarTuple is not supported");
}
const PyMethodDef kTypeVarTupleMethods[] = {
    {"has_default", &m_has_default<PyTypeVarTuple>, kNoArgs, "has_default($self, /)\n--\n\n"},
    {"__reduce__", &m_reduce<PyTypeVarTuple>, kNoArgs, "__reduce__($self, /)\n--\n\n"},
    {"__mro_entries__", &m_mro_entries<kTypeVarTupleName>, kOneArg, "__mro_entries__($self, bases, /)\n--\n\n"},
    {"__typing_subst__", &tvt_subst, kOneArg, "__typing_subst__($self, arg, /)\n--\n\n"},
    {"__typing_prepare_subst__", &m_typing_hook<kTypevartuplePrepare, 3>, kFast,
     "__typing_prepare_subst__($self, alias, args, /)\n--\n\n"},
};
void fill_typevartuple_slots(TypeSlotRecord& r) {
    r.tp_new = &tvt_new;
    r.tp_repr = &tvt_repr;
    r.tp_iter = &tvt_iter;
    r.methods = kTypeVarTupleMethods;
    r.method_count = std::size(kTypeVarTupleMethods);
}
void add_typevartuple_properties(ObjectHeader* cls) {
    add_property(cls, "evaluate_default", &get_evaluate_default<PyTypeVarTuple>);
    add_property(cls, "__name__", &get_name<PyTypeVarTuple>);
    add_property(cls, "__default__", &get_default<PyTypeVarTuple>, nullptr, "The default value for this TypeVarTuple.");
}

}  // namespace

ObjectHeader* paramspec_args_class() {
    // One class object exists per kind, so view_richcompare can compare class pointers. It is
    // created on first use, and function-local static initialisation lets just one thread build
    // it.
    static ObjectHeader* const cls = make_view_class<false>();
    return cls;
}
ObjectHeader* paramspec_kwargs_class() {
    static ObjectHeader* const cls = make_view_class<true>();
    return cls;
}

// ---- the intrinsics -------------------------------------------------------------------

ObjResult new_typevar(VirtualMachine& vm, ObjectHeader* name, ObjectHeader* evaluate_bound,
                      ObjectHeader* evaluate_constraints) {
    auto [obj, p] = alloc_param<PyTypeVar>(vm.ctx->typing_TypeVar_type);
    p->name = OwnedRef::borrow(name);
    // Either function may be null, and its field is then left alone. For `class C[T: int]` only
    // evaluate_bound is given, and int is computed when `__bound__` is first read.
    if (evaluate_bound) p->evaluate_bound = OwnedRef::borrow(evaluate_bound);
    if (evaluate_constraints) p->evaluate_constraints = OwnedRef::borrow(evaluate_constraints);
    // The marker is stored even if a default follows: set_typeparam_default fills a different
    // cell, and default_of looks past the marker to the function there.
    p->default_value.set(OwnedRef::borrow(vm.ctx->no_default_value));
    DZ_CHECK(set_caller_module(vm, obj.get()));
    return std::move(obj);
}

ObjResult new_paramspec(VirtualMachine& vm, ObjectHeader* name) {
    auto [obj, p] = alloc_param<PyParamSpec>(vm.ctx->typing_ParamSpec_type);
    p->name = OwnedRef::borrow(name);
    p->default_value.set(OwnedRef::borrow(vm.ctx->no_default_value));
    // Setting the module can fail, and the new object is then dropped and the error returned in
    // its place.
    DZ_CHECK(set_caller_module(vm, obj.get()));
    return std::move(obj);
}

ObjResult new_typevartuple(VirtualMachine& vm, ObjectHeader* name) {
    auto [obj, p] = alloc_param<PyTypeVarTuple>(vm.ctx->typing_TypeVarTuple_type);
    p->name = OwnedRef::borrow(name);
    p->default_value.set(OwnedRef::borrow(vm.ctx->no_default_value));
    DZ_CHECK(set_caller_module(vm, obj.get()));
    return std::move(obj);
}

ObjResult set_typeparam_default(VirtualMachine& vm, ObjectHeader* param, ObjectHeader* evaluate_default) {
    LazyCell* cell = nullptr;
    // The payload decides which kind this is. The three kinds have separate layouts, so the
    // address of the cell has to be taken from the matching type.
    if (auto* tv = payload_of<PyTypeVar>(param)) cell = &tv->evaluate_default;
    else if (auto* ps = payload_of<PyParamSpec>(param)) cell = &ps->evaluate_default;
    else if (auto* tvt = payload_of<PyTypeVarTuple>(param)) cell = &tvt->evaluate_default;
    if (!cell)
        return new_type_error(vm, fmt::format("Expected a type param, got {}", type_short_name(param->type_obj())));
    // Only the function is set. default_of prefers a stored value, so this has to run before a
    // default has been evaluated or given, or it would have no effect on `__default__`.
    cell->set(OwnedRef::borrow(evaluate_default));
    // The parameter itself is returned, so the caller can go on using the result in its place.
    return OwnedRef::borrow(param);
}

ObjResult set_function_type_params(VirtualMachine& vm, ObjectHeader* function, ObjectHeader* params) {
    DZ_CHECK(set_attr(vm, function, intern_str("__type_params__"), params));
    return OwnedRef::borrow(function);
}

// params must be a tuple, since the length is read without a check. The order and number of items
// are kept.
ObjResult unpack_typevartuples(VirtualMachine& vm, ObjectHeader* params) {
    size_t n = tuple_len(params);
    bool any = false;
    // This first pass stops at the first type variable tuple. Without one, the original tuple is
    // returned, with no copy and no import of typing.
    for (size_t k = 0; k < n && !any; ++k) any = payload_of<PyTypeVarTuple>(tuple_item(params, k)) != nullptr;
    if (!any) return OwnedRef::borrow(params);
    std::vector<OwnedRef> out;
    out.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        ObjectHeader* item = tuple_item(params, k);
        if (payload_of<PyTypeVarTuple>(item)) {
            DZ_TRY(OwnedRef u, unpack_of(vm, item));
            out.push_back(std::move(u));
        } else {
            out.push_back(OwnedRef::borrow(item));
        }
    }
    return new_tuple_from_vec(std::move(out));
}

// class C[T]: the base Generic[T], through Generic.__class_getitem__.
ObjResult subscript_generic(VirtualMachine& vm, ObjectHeader* params) {
    // A single parameter is wrapped, so the code below works on a tuple in both cases.
    OwnedRef tuple = is_tuple(params) ? OwnedRef::borrow(params) : one_tuple(params);
    DZ_TRY(OwnedRef unpacked, unpack_typevartuples(vm, tuple.get()));
    // For `class C[T, *Ts]` the key is (T, Unpack[Ts]). The subscript reaches
    // `Generic.__class_getitem__`, which forwards it to typing and returns the base to use.
    return get_item_obj(vm, generic_class(), unpacked.get());
}

// Each of the three classes needs both registrations: one supplies constructor, repr and methods,
// the other the properties.
DZ_REGISTER_CLASS_SLOTS(typing_TypeVar_type, fill_typevar_slots);
DZ_REGISTER_CLASS_FINISHER(typing_TypeVar_type, add_typevar_properties);
DZ_REGISTER_CLASS_SLOTS(typing_ParamSpec_type, fill_paramspec_slots);
DZ_REGISTER_CLASS_FINISHER(typing_ParamSpec_type, add_paramspec_properties);
DZ_REGISTER_CLASS_SLOTS(typing_TypeVarTuple_type, fill_typevartuple_slots);
DZ_REGISTER_CLASS_FINISHER(typing_TypeVarTuple_type, add_typevartuple_properties);

}  // namespace dz
