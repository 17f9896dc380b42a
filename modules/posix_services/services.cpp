// Helpers shared by the POSIX service modules.
#include "modules/posix_services/services.h"

#include <cstring>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/numbers/int.h"
#include "types/text/str_slots.h"
#include "types/text/wtf8.h"

namespace dz::services {

std::string utf8_lossy(std::string_view bytes) {
    size_t bad = 0;
    size_t good = utf8_valid_prefix(bytes, &bad);
    if (good == bytes.size()) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    while (true) {
        out.append(bytes.substr(0, good));
        if (good == bytes.size()) break;
        out += "\xEF\xBF\xBD";
        // A sequence cut short by the end of the input is one bad sequence.
        size_t skip = bad ? bad : bytes.size() - good;
        bytes.remove_prefix(good + skip);
        if (bytes.empty()) break;
        good = utf8_valid_prefix(bytes, &bad);
    }
    return out;
}

OwnedRef str_from_c_lossy(const char* text) {
    if (!text) return new_str("");
    return new_str(utf8_lossy(text));
}

CallResult<int32_t> int_instance_i32(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

CallResult<std::string> str_to_cstring(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_str(o)) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    DZ_TRY(OwnedRef plain, check_plain_str(vm, o));
    std::string_view text = as_wtf8(plain.get());
    if (text.find('\0') != std::string_view::npos) return new_value_error(vm, "embedded null character");
    return std::string(text);
}

std::string os_error_display(int err) {
    // The text follows the C library's locale, which need not be UTF-8.
    return utf8_lossy(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace dz::services
