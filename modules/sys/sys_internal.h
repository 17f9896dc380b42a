// Shared between the files of the sys module: the native functions of its
// method table and small helpers.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

namespace sysmod {

// The binder's view of a module function: the module comes first and is
// left out of the counts.
inline void skip_self(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) (void)b.required();
}
ObjResult none(VirtualMachine& vm);
// Binds no argument / exactly one positional argument.
VoidResult bind_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult bind_one(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
OwnedRef boolean(VirtualMachine& vm, bool v);

// Struct-sequence classes of sys (built once per process).
ObjectHeader* flags_class();
ObjectHeader* float_info_class();
ObjectHeader* hash_info_class();
ObjectHeader* int_info_class();
ObjectHeader* thread_info_class();
ObjectHeader* version_info_class();
ObjectHeader* asyncgen_hooks_class();
OwnedRef new_version_info(VirtualMachine& vm);
OwnedRef new_flags_value(VirtualMachine& vm);
// The sys.monitoring submodule (sys_monitoring.cpp).
OwnedRef new_monitoring_module(VirtualMachine& vm);
ObjectHeader* bootstrap_stderr_class();

#define DZ_SYS_FN(name) ObjResult name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d)
// Hooks.
DZ_SYS_FN(sys_addaudithook);
DZ_SYS_FN(sys_audit);
DZ_SYS_FN(sys_excepthook);
DZ_SYS_FN(sys_displayhook);
DZ_SYS_FN(sys_unraisablehook);
DZ_SYS_FN(sys_breakpointhook);
DZ_SYS_FN(sys_exception_report);
// Tracing, frames and exceptions.
DZ_SYS_FN(sys_settrace);
DZ_SYS_FN(sys_gettrace);
DZ_SYS_FN(sys_setprofile);
DZ_SYS_FN(sys_getprofile);
DZ_SYS_FN(sys_settraceallthreads);
DZ_SYS_FN(sys_setprofileallthreads);
DZ_SYS_FN(sys_call_tracing);
DZ_SYS_FN(sys_getframe);
DZ_SYS_FN(sys_getframemodulename);
DZ_SYS_FN(sys_current_frames);
DZ_SYS_FN(sys_current_exceptions);
DZ_SYS_FN(sys_exc_info);
DZ_SYS_FN(sys_exception);
// Limits and settings.
DZ_SYS_FN(sys_setrecursionlimit);
DZ_SYS_FN(sys_getrecursionlimit);
DZ_SYS_FN(sys_setswitchinterval);
DZ_SYS_FN(sys_getswitchinterval);
DZ_SYS_FN(sys_set_int_max_str_digits);
DZ_SYS_FN(sys_get_int_max_str_digits);
DZ_SYS_FN(sys_set_coroutine_origin_tracking_depth);
DZ_SYS_FN(sys_get_coroutine_origin_tracking_depth);
DZ_SYS_FN(sys_set_asyncgen_hooks);
DZ_SYS_FN(sys_get_asyncgen_hooks);
DZ_SYS_FN(sys_is_finalizing);
DZ_SYS_FN(sys_get_cpu_count_config);
// Objects, encodings, process.
DZ_SYS_FN(sys_getsizeof);
DZ_SYS_FN(sys_getrefcount);
DZ_SYS_FN(sys_intern);
DZ_SYS_FN(sys_clear_type_descriptors);
DZ_SYS_FN(sys_getdefaultencoding);
DZ_SYS_FN(sys_getfilesystemencoding);
DZ_SYS_FN(sys_getfilesystemencodeerrors);
DZ_SYS_FN(sys_false);
DZ_SYS_FN(sys_exit);
DZ_SYS_FN(sys_baserepl);
#undef DZ_SYS_FN

}  // namespace sysmod
}  // namespace dz
