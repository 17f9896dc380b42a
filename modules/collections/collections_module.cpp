// The _collections module: four classes and the move of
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

// _odict_move_to_end(od, key, last): OrderedDict.move_to_end on the dict
// storage of `od`: the entry moves with its stored key object. A key's __eq__
// may move entries of the same dict while this move compares keys (an LRU
// cache touching its own entries): a move keeps every slot, so the lookup
// under way neither starts over nor refuses, and the inner move of the
// stored key itself finds it by identity.
ObjResult odict_move_to_end(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder a(vm, args, d, 3 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) a.skip();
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
