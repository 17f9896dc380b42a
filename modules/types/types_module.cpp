// _types: binds the classes of the CoreContext that have no builtin name.
#include "modules/types/types_module.h"

#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

// A failed store ends in fatal_fault and not in an error result, so the success value at the end
// is the only one this function returns.
VoidResult types_exec(VirtualMachine& vm, ObjectHeader* module) {
    const CoreContext& c = *vm.ctx;
    // The pointers are read from the context at the time of the call, so the context must already
    // hold these classes. Some names share one class: FunctionType and LambdaType are the same
    // object, and so are BuiltinFunctionType and BuiltinMethodType, so an identity test between
    // such names holds.
    const std::pair<const char*, ObjectHeader*> names[] = {
        {"AsyncGeneratorType", c.async_generator_type},
        {"BuiltinFunctionType", c.builtin_function_or_method_type},
        {"BuiltinMethodType", c.builtin_function_or_method_type},
        {"CapsuleType", c.PyCapsule_type},
        {"CellType", c.cell_type},
        {"CodeType", c.code_type},
        {"CoroutineType", c.coroutine_type},
        {"EllipsisType", c.ellipsis_type},
        {"FrameType", c.frame_type},
        {"FunctionType", c.function_type},
        {"GeneratorType", c.generator_type},
        {"GenericAlias", c.types_GenericAlias_type},
        {"GetSetDescriptorType", c.getset_descriptor_type},
        {"LambdaType", c.function_type},
        {"MappingProxyType", c.mappingproxy_type},
        {"MemberDescriptorType", c.member_descriptor_type},
        {"MethodDescriptorType", c.method_descriptor_type},
        {"ClassMethodDescriptorType", c.method_descriptor_type},
        {"MethodType", c.method_type},
        {"MethodWrapperType", c.method_wrapper_type},
        {"ModuleType", c.module_type},
        {"NoneType", c.NoneType_type},
        {"NotImplementedType", c.NotImplementedType_type},
        {"SimpleNamespace", c.types_SimpleNamespace_type},
        {"TracebackType", c.traceback_type},
        {"UnionType", c.typing_Union_type},
        {"WrapperDescriptorType", c.wrapper_descriptor_type},
    };
    // The names are interned on each pass, and cls stays a bare pointer owned by the context, so
    // there is nothing to release after the loop.
    for (const auto& [name, cls] : names)
        if (set_attr(vm, module, intern_str(name), cls).is_err()) fatal_fault("_types: attribute store failed");
    return {};
}

}  // namespace

// There are no functions to offer, so the method table is null and its count must be 0.
const PyModuleDef kTypesModuleDef = {
    "_types", nullptr, 0, "Define names for built-in types.", nullptr, &types_exec,
};

}  // namespace dz
