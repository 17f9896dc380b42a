// id, hash, callable, isinstance, issubclass, breakpoint and exit.
#include "modules/builtins/builtins_internal.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {

// The result is the object's own address, so it is unique only among objects alive at the same
// time.
ObjResult builtin_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_single(vm, args, d));
    return int_from_i64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(obj.get())));
}

ObjResult builtin_hash(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_single(vm, args, d));
    // An error from hashing returns here, before any int is made.
    DZ_TRY(int64_t h, object_hash(vm, obj.get()));
    return int_from_i64(h);
}

ObjResult builtin_callable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_single(vm, args, d));
    // The test reads the type's call slot, so a `__call__` stored only on the instance does not
    // count.
    return bool_result(vm, slot_get(type_of(obj.get())->slots.tp_call) != nullptr);
}

ObjResult builtin_isinstance(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both limits shift by the bound leading arguments: with d.bound = 1 exactly 3 are accepted,
    // the bound one plus object and class.
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef obj = b.required();
    OwnedRef cls = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(bool r, object_isinstance(vm, obj.get(), cls.get()));
    return bool_result(vm, r);
}

ObjResult builtin_isinstance_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    // The count includes args[0], which is never read; any other count returns nullptr instead of
    // raising.
    if (nargs != 3) return nullptr;
    DZ_TRY(bool r, object_isinstance(vm, args[1], args[2]));
    return bool_result(vm, r);
}

ObjResult builtin_issubclass(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef derived = b.required();
    OwnedRef cls = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(bool r, object_issubclass(vm, derived.get(), cls.get()));
    return bool_result(vm, r);
}

ObjResult builtin_breakpoint(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The hook gets what is left in args, so the bound arguments must go first or it would receive
    // them too.
    for (uint8_t k = 0; k < d.bound; ++k) args.args.drop_front();
    ObjResult hook = vm.sys_module ? get_attr_str(vm, vm.sys_module, "breakpointhook")
                                   : ObjResult(new_runtime_error(vm, "lost sys.breakpointhook"));
    // Whatever error the lookup gave is replaced here, while errors raised by the hook itself pass
    // through.
    if (hook.is_err()) return new_runtime_error(vm, "lost sys.breakpointhook");
    return call_object(vm, hook.value(), take_func_args(args));
}

ObjResult builtin_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef code = b.optional();
    DZ_CHECK(b.finish());
    // exit() without an argument thus raises SystemExit(0).
    if (!code) code = new_int_i32(0);
    ObjectHeader* argv[1] = {code.get()};
    DZ_TRY(OwnedRef exc, call_object(vm, vm.ctx->exc_SystemExit, argv, 1));
    // Success also ends in an error result: the new exception is raised to the caller, and nothing
    // here stops the process.
    return PyErr(std::move(exc));
}

}  // namespace dz
