// The "_jit" module: this interpreter has no JIT compiler, so it is never
// available, enabled or active.
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/frozen/frozen.h"
#include "runtime/object/vm.h"

namespace dz {

namespace {

ObjResult jit_false(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Module functions receive the module first.
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    return OwnedRef::borrow(vm.ctx->false_value);
}

const PyMethodDef kJitMethods[] = {
    {"is_available", &jit_false, methflags::NOARGS, "is_available($module, /)\n--\n\n"},
    {"is_enabled", &jit_false, methflags::NOARGS, "is_enabled($module, /)\n--\n\n"},
    {"is_active", &jit_false, methflags::NOARGS, "is_active($module, /)\n--\n\n"},
};

}  // namespace

const PyModuleDef kJitModuleDef = {"_jit", kJitMethods, 3, nullptr, nullptr, nullptr};

}  // namespace dz
