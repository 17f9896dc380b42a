// The type-parameter classes of generic functions, classes and type
// aliases (typing.TypeVar, ParamSpec with its args/kwargs views,
// TypeVarTuple, TypeAliasType), the Generic base and _ConstEvaluator, and
// the routines the type-parameter intrinsics of the run loop call.
#pragma once
#include <atomic>

#include "runtime/object/result.h"
#include "runtime/sync/locks.h"

namespace dz {

// A lazily computed attribute: the value (null until stored) under its own
// mutex, never held while Python code runs.
struct LazyCell {
    mutable RawMutex mu;
    OwnedRef value;
    OwnedRef get() const;
    void set(OwnedRef v);
};

// A lazy attribute whose first evaluation serves every concurrent reader:
// `eval_mu` is held by the one thread that evaluates (recorded in
// `evaluator`), so the others wait for its result while that thread may
// still read the attribute again.
struct GuardedLazyCell : LazyCell {
    RawMutex eval_mu;
    std::atomic<const void*> evaluator{nullptr};
};

struct PyTypeVar {
    static const ObjectVTable vtable;
    GuardedLazyCell bound, constraints;
    LazyCell default_value, evaluate_default;
    OwnedRef name;
    OwnedRef evaluate_bound, evaluate_constraints;  // null when absent
    uint8_t covariant = 0, contravariant = 0, infer_variance = 1;
};

struct PyParamSpec {
    static const ObjectVTable vtable;
    LazyCell default_value, evaluate_default;
    OwnedRef bound;  // null when absent
    OwnedRef name;
    uint8_t covariant = 0, contravariant = 0, infer_variance = 1;
};

// ParamSpec.args / ParamSpec.kwargs.
struct PyParamSpecView {
    static const ObjectVTable vtable;
    OwnedRef origin;
};

struct PyTypeVarTuple {
    static const ObjectVTable vtable;
    OwnedRef name;
    LazyCell default_value, evaluate_default;
};

struct PyTypeAliasType {
    static const ObjectVTable vtable;
    OwnedRef name;
    OwnedRef type_params;    // tuple
    OwnedRef compute_value;  // the evaluate function when lazy, else the value
    LazyCell cached_value;
    OwnedRef module;         // null when absent
    uint8_t is_lazy = 1;
};

struct PyConstEvaluator {
    static const ObjectVTable vtable;
    OwnedRef value;
};

// The intrinsics: TypeVar with an optional bound or constraints function,
// ParamSpec and TypeVarTuple of a name, the alias of a type statement from
// its (name, type_params, compute_value) tuple, the default function of a
// type parameter, the __type_params__ of a generic function, and the
// Generic base of a generic class.
ObjResult new_typevar(VirtualMachine& vm, ObjectHeader* name, ObjectHeader* evaluate_bound,
                      ObjectHeader* evaluate_constraints);
ObjResult new_paramspec(VirtualMachine& vm, ObjectHeader* name);
ObjResult new_typevartuple(VirtualMachine& vm, ObjectHeader* name);
ObjResult typealias_from_tuple(VirtualMachine& vm, ObjectHeader* args);
ObjResult set_typeparam_default(VirtualMachine& vm, ObjectHeader* param, ObjectHeader* evaluate_default);
ObjResult set_function_type_params(VirtualMachine& vm, ObjectHeader* function, ObjectHeader* params);
ObjResult subscript_generic(VirtualMachine& vm, ObjectHeader* params);
// The parameters with every TypeVarTuple wrapped in typing.Unpack (the
// tuple itself when there is none).
ObjResult unpack_typevartuples(VirtualMachine& vm, ObjectHeader* params);

// The classes built once per process on first use (immortal).
ObjectHeader* paramspec_args_class();
ObjectHeader* paramspec_kwargs_class();
ObjectHeader* generic_class();
ObjectHeader* const_evaluator_class();

// A _ConstEvaluator around a known value.
OwnedRef new_const_evaluator(VirtualMachine& vm, ObjectHeader* value);

// typing.<name>(*args): imports typing, fetches the function, calls it.
ObjResult call_typing_function(VirtualMachine& vm, const char* name, ObjectHeader* const* args, size_t n);

}  // namespace dz
