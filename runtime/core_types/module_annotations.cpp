// The __annotations__ and __annotate__ attributes of modules: both live in
// the module's dict; reading fills them in on first use.
#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

CallResult<OwnedRef> module_dict(VirtualMachine& vm, ObjectHeader* module) {
    // The downcast is done for its type check alone. It rejects objects that are not modules
    // before their dict is touched.
    DZ_TRY(PyModule * m, downcast<PyModule>(vm, module, vm.ctx->module_type));
    (void)m;
    OwnedRef dict = object_instance_dict_ensure(vm, module);
    if (!dict) return new_system_error(vm, "module has no __dict__");
    return dict;
}

// Looks at the call slot of the object's type, so a __call__ stored on the instance alone does not
// count.
bool is_callable(ObjectHeader* o) { return slot_get(type_payload(o->type_obj())->slots.tp_call) != nullptr; }

// The module's __spec__ exists and its _initializing attribute is true.
bool module_is_initializing(VirtualMachine& vm, ObjectHeader* dict) {
    OwnedRef spec = dict_get_str(dict, "__spec__");
    if (!spec) return false;
    ObjResult flag = get_attr_str(vm, spec.get(), "_initializing");
    // A failed lookup or truth test counts as "not initializing" and its error is dropped, so a
    // spec without this attribute does not make reading __annotations__ fail.
    if (flag.is_err()) return false;
    CallResult<bool> truth = object_is_true(vm, flag.value());
    return truth.ok() && truth.value();
}

// A stored __annotations__ wins. Otherwise a callable __annotate__ is called to make the dict, and
// without one (missing or None) the result is a new empty dict.
ObjResult module_get_annotations(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef dict, module_dict(vm, self));
    DZ_TRY(OwnedRef found, mapping_get_opt(vm, dict.get(), vm.ctx->names.__annotations__));
    if (found) return found;
    // Sampled before __annotate__ is called, since that call can run code that changes __spec__.
    bool initializing = module_is_initializing(vm, dict.get());
    DZ_TRY(OwnedRef annotate, mapping_get_opt(vm, dict.get(), vm.ctx->names.__annotate__));
    OwnedRef annotations;
    if (annotate && is_callable(annotate.get())) {
        OwnedRef one = new_int_i32(1);
        ObjectHeader* argv[] = {one.get()};
        DZ_TRY(OwnedRef r, call_object(vm, annotate.get(), argv, 1, nullptr));
        // The type must be exactly dict; an instance of a dict subclass is refused too.
        if (r->type_obj() != vm.ctx->dict_type)
            return new_type_error(vm, fmt::format("__annotate__ returned non-dict of type '{}'",
                                                  type_short_name(r->type_obj())));
        annotations = std::move(r);
    } else {
        annotations = new_dict_object();
    }
    // While the module is still initializing the result is returned but not stored, so a later
    // read works it out again. Storing it early would freeze a dict made before the module body
    // had finished.
    if (!initializing)
        DZ_CHECK(dict_set_item(vm, dict.get(), vm.ctx->names.__annotations__, annotations.get()));
    return annotations;
}

// A null value means deletion, and any failure to delete is reported as AttributeError. Both paths
// then drop __annotate__, so it cannot bring back the old annotations: after a deletion the next
// read gives an empty dict.
VoidResult module_set_annotations(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(OwnedRef dict, module_dict(vm, self));
    if (value) {
        DZ_CHECK(dict_set_item(vm, dict.get(), vm.ctx->names.__annotations__, value));
    } else if (del_item(vm, dict.get(), vm.ctx->names.__annotations__).is_err()) {
        return new_attribute_error(vm, "__annotations__");
    }
    (void)del_item(vm, dict.get(), vm.ctx->names.__annotate__);
    return VoidResult();
}

ObjResult module_get_annotate(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef dict, module_dict(vm, self));
    DZ_TRY(OwnedRef found, mapping_get_opt(vm, dict.get(), vm.ctx->names.__annotate__));
    if (found) return found;
    // A missing entry is stored as None on the first read. None is not callable, so
    // module_get_annotations still takes its empty-dict branch.
    DZ_CHECK(dict_set_item(vm, dict.get(), vm.ctx->names.__annotate__, vm.ctx->none_value));
    return OwnedRef::borrow(vm.ctx->none_value);
}

VoidResult module_set_annotate(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(OwnedRef dict, module_dict(vm, self));
    if (!value) return new_type_error(vm, "cannot delete __annotate__ attribute");
    bool none = value == vm.ctx->none_value;
    if (!none && !is_callable(value)) return new_type_error(vm, "__annotate__ must be callable or None");
    DZ_CHECK(dict_set_item(vm, dict.get(), vm.ctx->names.__annotate__, value));
    // A cached __annotations__ would hide the new function, so it is removed; its absence is
    // normal and the result is ignored. Setting None keeps the cached dict.
    if (!none) (void)del_item(vm, dict.get(), vm.ctx->names.__annotations__);
    return VoidResult();
}

void add_module_properties(ObjectHeader* cls) {
    add_property(cls, "__annotate__", &module_get_annotate, &module_set_annotate);
    add_property(cls, "__annotations__", &module_get_annotations, &module_set_annotations);
}

}  // namespace

DZ_REGISTER_CLASS_FINISHER(module_type, add_module_properties);

}  // namespace dz
