// Helpers shared by the files of the type-parameter classes.
#pragma once
#include <string_view>
#include <utility>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "vm/typeparams/typeparams.h"

namespace dz {
namespace typeparams {

// Allocates an instance of `cls` (the builtin class or a subclass) with a
// default payload; the caller fills it. Instances with a dict, and those of
// heap classes, are handed to the collector.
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

inline OwnedRef bool_obj(VirtualMachine& vm, bool b) {
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}
inline bool is_none(VirtualMachine& vm, ObjectHeader* o) { return !o || o == vm.ctx->none_value; }
inline OwnedRef none_or(VirtualMachine& vm, OwnedRef v) {
    return v ? std::move(v) : OwnedRef::borrow(vm.ctx->none_value);
}
inline OwnedRef one_tuple(ObjectHeader* o) {
    std::vector<OwnedRef> v;
    v.push_back(OwnedRef::borrow(o));
    return new_tuple_from_vec(std::move(v));
}

// The __name__ of the running frame's globals; null when there is no frame
// or no such name.
OwnedRef caller_globals_name(VirtualMachine& vm);

// Gives a new TypeVar, ParamSpec or TypeVarTuple the module of its caller.
VoidResult set_caller_module(VirtualMachine& vm, ObjectHeader* obj);

// The evaluate-function getter: the stored function, else a _ConstEvaluator
// of the stored value, else None.
OwnedRef evaluator_or_const(VirtualMachine& vm, OwnedRef fn, OwnedRef value, ObjectHeader* unset);

// typing.Unpack[obj].
ObjResult unpack_of(VirtualMachine& vm, ObjectHeader* obj);
// iter(obj) of a TypeVarTuple or type alias: an iterator over the one item
// typing.Unpack[obj], held in a list or a tuple.
ObjResult iter_unpacked(VirtualMachine& vm, ObjectHeader* obj, bool in_list);

}  // namespace typeparams
}  // namespace dz
