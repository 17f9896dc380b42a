// method_descriptor.__reduce__: an unbound native method pickles as
// getattr(<owner class found by name in builtins>, <method name>).
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/native_function.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

// builtins.<name>, or None when there is no builtins module or no such
// attribute (the lookup's error is dropped: pickling decides later).
OwnedRef builtins_attr_or_none(VirtualMachine& vm, std::string_view name) {
    if (vm.builtins) {
        ObjResult r = get_attr_str(vm, vm.builtins, name);
        if (r.ok()) return r.take();
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

}  // namespace

ObjResult method_descriptor_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    if (!has_payload<PyMethodDescriptor>(self.get()))
        return new_downcast_type_error(vm, vm.ctx->method_descriptor_type, self.get());
    const auto* m = payload_unchecked<PyMethodDescriptor>(self.get());
    OwnedRef getattr_fn = builtins_attr_or_none(vm, "getattr");
    OwnedRef owner = builtins_attr_or_none(vm, type_short_name(m->typ.get()));
    OwnedRef name = OwnedRef::borrow(m->name);
    return new_tuple_pair(std::move(getattr_fn), new_tuple_pair(std::move(owner), std::move(name)));
}

}  // namespace dz
