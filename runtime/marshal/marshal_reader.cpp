// The marshal reader (object mode and the constant mode of frozen payloads).
#include "runtime/marshal/marshal.h"

#include "runtime/object/core_api.h"

namespace dz {

ObjResult unmarshal_value(VirtualMachine& vm, std::string_view data, bool allow_code, size_t* consumed) {
    return new_value_error(vm, "bad marshal data");
}

OwnedRef read_frozen_code(VirtualMachine& vm, std::string_view payload, DecodeError& error) {
    error = DecodeError{DecodeErrorKind::BadTypeMarker, 0};
    return OwnedRef();
}

}  // namespace dz
