// _posixshmem: thin layers over the C library's shm_open and shm_unlink.
// The module keeps no record of the descriptors it returns.
#include "modules/posixshmem/posixshmem_module.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

#include "modules/posix/os_call.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Passes over the d.bound leading arguments so that the next fetch is the first declared
// parameter. Callers add the same d.bound to the binder's limits, and must run this before
// fetching anything.
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// The type check comes first because int_to_i64 expects an int object. A value such as 2147483648
// fits 64 bits but exceeds INT32_MAX, so it ends in the overflow error, as does one too big for 64
// bits.
CallResult<int32_t> i32_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    if (!int_to_i64(o, v) || v < INT32_MIN || v > INT32_MAX)
        return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return int32_t(v);
}

CallResult<uint32_t> u32_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int64_t v = 0;
    bool fits = int_to_i64(o, v);
    // When the value does not fit 64 bits, v cannot tell its sign, so the big integer is asked:
    // -2**70 gives ValueError like -1, while 2**70 falls through to OverflowError like 4294967296.
    if ((fits && v < 0) || (!fits && int_value(o).is_negative()))
        return new_value_error(vm, "can't convert negative number to unsigned");
    if (!fits || v > int64_t(UINT32_MAX))
        return new_overflow_error(vm, "Python int too large to convert to type 'u32'");
    return uint32_t(v);
}

// The name's text for the C library: ValueError for a NUL inside.
CallResult<std::string> shm_name(VirtualMachine& vm, ObjectHeader* name) {
    std::string text(as_wtf8(name));
    // c_str() ends at the first NUL, so without this test "/a\0b" would act on the object "/a".
    if (text.find('\0') != std::string::npos) return new_embedded_null_error(vm);
    return text;
}

ObjResult shm_open_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef name_o = b.pos_or_kw("name", true, 1);
    OwnedRef flags_o = b.pos_or_kw("flags", true, 2);
    OwnedRef mode_o = b.pos_or_kw("mode");
    DZ_CHECK(b.finish());
    // shm_name reads the object as a string without checking, so the type must be settled here.
    if (!is_str(name_o.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name_o.get());
    DZ_TRY(int32_t flags, i32_arg(vm, flags_o.get()));
    uint32_t mode = 0600;
    // Only an omitted mode keeps 0600, read and write for the owner; an explicit None reaches
    // u32_arg and is a type error.
    if (mode_o) {
        DZ_TRY(mode, u32_arg(vm, mode_o.get()));
    }
    DZ_TRY(std::string name, shm_name(vm, name_o.get()));
    int fd = ::shm_open(name.c_str(), flags, mode_t(mode));
    // errno is read before any other call can overwrite it. On success the caller owns the
    // descriptor and must close it.
    if (fd < 0) return os_error_from_errno(vm, errno);
    return new_int_i64(fd);
}

ObjResult shm_unlink_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef name_o = b.str();
    DZ_CHECK(b.finish());
    // Runs only after finish() has reported any binding error, so name_o is usable here.
    DZ_TRY(std::string name, shm_name(vm, name_o.get()));
    if (::shm_unlink(name.c_str()) != 0) return os_error_from_errno(vm, errno);
    return none_object(vm);
}

// The KEYWORDS flag on shm_open matches its pos_or_kw fetches; shm_unlink takes its name by
// position only.
const PyMethodDef kPosixshmemMethods[] = {
    {"shm_open", &shm_open_fn, methflags::FASTCALL | methflags::KEYWORDS,
     "shm_open(args, /)\n--\n\n"
     "Open a shared memory object.  Returns a file descriptor (integer)."},
    {"shm_unlink", &shm_unlink_fn, methflags::FASTCALL,
     "shm_unlink(name, /)\n--\n\n"
     "Remove a shared memory object (similar to unlink()).\n\n"
     "Remove a shared memory object name, and, once all processes have\n"
     "unmapped the object, de-allocates and destroys the contents of the\n"
     "associated memory region."},
};

}  // namespace

const PyModuleDef kPosixshmemModuleDef = {"_posixshmem", kPosixshmemMethods,
                                          static_cast<uint32_t>(std::size(kPosixshmemMethods)),
                                          "POSIX shared memory module", nullptr, nullptr};

}  // namespace dz
