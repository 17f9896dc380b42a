// The marshal writer.
#include "runtime/marshal/marshal.h"

#include "runtime/object/core_api.h"

namespace dz {

CallResult<std::string> marshal_value(VirtualMachine& vm, ObjectHeader* value, int32_t version, bool allow_code) {
    return new_value_error(vm, "unmarshallable object");
}

ObjResult marshal_dumps_value(VirtualMachine& vm, ObjectHeader* value, int32_t version, bool allow_code) {
    return new_value_error(vm, "unmarshallable object");
}

CallResult<std::string> marshal_frozen_code_record(VirtualMachine& vm, ObjectHeader* code) {
    return new_value_error(vm, "unmarshallable object");
}

}  // namespace dz
