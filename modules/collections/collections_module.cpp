// The _collections module: four classes, _count_elements and the move of
// OrderedDict.move_to_end. The classes are built once per process and
// shared by every interpreter's module object.
#include "modules/collections/collections_module.h"

#include <iterator>
#include <utility>

#include "modules/collections/deque.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "types/numbers/number_ops.h"
#include "types/containers/dict.h"
#include "types/containers/dict_storage.h"

namespace dz {
namespace {

VoidResult collections_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    const std::pair<ObjectHeader*, const char*> classes[] = {
        {deque_class(), "deque"},
        {deque_iterator_class(), "_deque_iterator"},
        {deque_reverse_iterator_class(), "_deque_reverse_iterator"},
        {defaultdict_class(), "defaultdict"},
    };
    for (auto [cls, name] : classes)
        if (set_attr(vm, module, intern_str(name), cls).is_err())
            fatal_fault("_collections: the module could not be set up");
    return {};
}

// Whether `cls` finds `name` where dict does (not overridden along its MRO).
bool inherits_from_dict(ObjectHeader* cls, const char* name) {
    ObjectHeader* key = intern_str(name);
    OwnedRef mine = type_mro_lookup(cls, key);
    OwnedRef dicts = type_mro_lookup(global_context().dict_type, key);
    return mine && mine.get() == dicts.get();
}

// _count_elements(mapping, iterable): mapping[elem] = mapping.get(elem, 0) + 1
// for each element. A dict, or a dict subclass such as Counter that keeps
// dict's get and __setitem__, is updated through the dict routines directly.
ObjResult count_elements(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder a(vm, args, d, 2 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) OwnedRef module = a.required();
    OwnedRef mapping = a.required();
    OwnedRef iterable = a.required();
    DZ_CHECK(a.finish());
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    ObjectHeader* cls = mapping->type_obj();
    const bool plain = is_dict(mapping.get()) &&
                       inherits_from_dict(cls, "get") && inherits_from_dict(cls, "__setitem__");
    OwnedRef one = int_from_i64(1), zero = int_from_i64(0);
    OwnedRef get;
    if (!plain) {
        DZ_TRY(OwnedRef bound_get, get_attr_str(vm, mapping.get(), "get"));
        get = std::move(bound_get);
    }
    for (;;) {
        DZ_TRY(OwnedRef elem, iter_next(vm, it.get()));
        if (!elem) return OwnedRef::borrow(vm.ctx->none_value);
        ObjectHeader* get_argv[] = {elem.get(), zero.get()};
        ObjResult old = plain ? dict_get_item(vm, mapping.get(), elem.get()) : call_object(vm, get.get(), get_argv, 2);
        if (!old.ok()) return old.take_err();
        ObjResult count = old.value() ? number_add(vm, old.value(), one.get()) : ObjResult(one.clone());
        if (!count.ok()) return count.take_err();
        DZ_CHECK(plain ? dict_set_item(vm, mapping.get(), elem.get(), count.value())
                       : set_item(vm, mapping.get(), elem.get(), count.value()));
    }
}

// _odict_move_to_end(od, key, last): OrderedDict.move_to_end on the dict
// storage of `od`: the entry moves with its stored key object. A key's __eq__
// may move entries of the same dict while this move compares keys (an LRU
// cache touching its own entries): a move keeps every slot, so the lookup
// under way neither starts over nor refuses, and the inner move of the
// stored key itself finds it by identity.
ObjResult odict_move_to_end(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder a(vm, args, d, 3 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) OwnedRef module = a.required();
    OwnedRef od = a.required();
    OwnedRef key = a.required();
    OwnedRef last_obj = a.required();
    DZ_CHECK(a.finish());
    if (!is_dict(od.get())) return new_downcast_type_error(vm, vm.ctx->dict_type, od.get());
    DZ_TRY(bool last, object_is_true(vm, last_obj.get()));
    DictStorage& s = dict_storage_of(od.get());
    DZ_TRY(int64_t hash, dict_key_hash(vm, key.get()));
    CallResult<bool> moved = dict_move_entry(vm, s, key.get(), hash, last);
    if (moved.is_err()) return moved.take_err();
    if (!moved.value()) return new_key_error(vm, key.get());
    return OwnedRef::borrow(vm.ctx->none_value);
}

const PyMethodDef kCollectionsMethods[] = {
    {"_count_elements", &count_elements, methflags::FASTCALL,
     "_count_elements($module, mapping, iterable, /)\n--\n\nCount elements in the iterable, updating the mapping"},
    {"_odict_move_to_end", &odict_move_to_end, methflags::FASTCALL,
     "_odict_move_to_end($module, od, key, last, /)\n--\n\nMove an existing key of an OrderedDict to either end"},
};

}  // namespace

const PyModuleDef kCollectionsModuleDef = {
    "_collections", kCollectionsMethods, static_cast<uint32_t>(std::size(kCollectionsMethods)),
    "High performance data structures.\n"
    "- deque:        ordered collection accessible from endpoints only\n"
    "- defaultdict:  dict subclass with a default value factory",
    nullptr, &collections_module_exec};

}  // namespace dz
