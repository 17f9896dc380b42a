// Argument conversions and class set-up shared by the queue and channel
// modules.
#include "modules/thread/xi_module_common.h"

#include <string>

#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {

// Narrows Python integers to checked native values and publishes classes in a module. An argument
// first passes the 32-bit range check, which writes the result only on success; a resolver then
// swaps a negative value for the caller's default and rejects unknown codes.
VoidResult xi_i32_param(VirtualMachine& vm, ObjectHeader* arg, int64_t* out) {
    DZ_TRY(OwnedRef v, to_index_int(vm, arg));
    int64_t n = 0;
    if (!int_to_i64(v.get(), n)) return new_overflow_error(vm, "Python int too large to convert to C long");
    if (n > INT32_MAX) return new_overflow_error(vm, "signed integer is greater than maximum");
    if (n < INT32_MIN) return new_overflow_error(vm, "signed integer is less than minimum");
    *out = n;
    return {};
}

CallResult<int32_t> resolve_unboundop(VirtualMachine& vm, int64_t given, int32_t default_value) {
    // Every negative value counts as absent, not just -1, and the default is returned unchecked.
    // Zero is not absent: it fails the 1 to 3 test below.
    if (given < 0) return default_value;
    if (given < 1 || given > 3) return new_value_error(vm, "unsupported unboundop " + std::to_string(given));
    return int32_t(given);
}

CallResult<int32_t> resolve_fallback(VirtualMachine& vm, int64_t given, int32_t default_value) {
    // Unlike in resolve_unboundop, the default goes through the same 0-or-1 check as a given
    // value.
    int64_t v = given < 0 ? default_value : given;
    if (v != 0 && v != 1) return new_value_error(vm, "unsupported fallback " + std::to_string(v));
    return int32_t(v);
}

void add_module_class(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* cls, std::string_view module_name) {
    make_immortal(cls);
    // Looks only at the class's own attributes, so a __module__ inherited from a base does not
    // count as set.
    OwnedRef current = type_own_attr_get(cls, intern_str("__module__"));
    if (!current || !is_str(current.get())) type_set_attr(cls, intern_str("__module__"), new_str(module_name));
    if (set_attr(vm, module, intern_str(type_short_name(cls)), cls).is_err())
        fatal_fault("cross-interpreter module: exec step failed");
}

}  // namespace dz
