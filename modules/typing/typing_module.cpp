// _typing: publishes the classes of vm/typeparams and the union class, and
// the two small functions _idfunc and override.
#include "modules/typing/typing_module.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "runtime/types/type.h"
#include "vm/typeparams/typeparams.h"

namespace dz {

namespace {

// _idfunc(x): x itself.
ObjResult typing_idfunc(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The row for this function accepts keywords, so they reach this check and get its own error
    // text.
    if (!args.kwargs.empty()) return new_type_error(vm, "_typing._idfunc() takes no keyword arguments");
    // npos also counts the entries bound in front of the caller's arguments. With one bound entry
    // and a call _idfunc(x), npos is 2 and given is 1.
    uint32_t given = args.npos() - d.bound;
    if (given != 1) return new_type_error(vm, fmt::format("_typing._idfunc() takes exactly one argument ({} given)", given));
    // The caller's argument sits right after the bound entries, at index 1 when d.bound is 1.
    return OwnedRef::borrow(args.args[d.bound]);
}

// override(func): marks func with __override__ = True when it can be set.
ObjResult typing_override(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Only the second of the two bound values, the function being marked, is used below.
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    (void)set_attr(vm, pair.second.get(), intern_str("__override__"), vm.ctx->true_value);
    // A member of a local is not moved implicitly on return, so std::move is needed to hand over
    // the pair's reference.
    return std::move(pair.second);
}

const PyMethodDef kTypingMethods[] = {
    {"_idfunc", &typing_idfunc, methflags::FASTCALL | methflags::KEYWORDS, "_idfunc(*args, **kwargs)\n--\n\n"},
    {"override", &typing_override, methflags::O, "override(func, /)\n--\n\n"},
};

VoidResult typing_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    CoreContext& ctx = *vm.ctx;
    // Turns a failed store into a fatal fault, which is why the calls below have no result to
    // check and the function can only return success.
    auto put = [&](const char* name, ObjectHeader* value) {
        if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("_typing: attribute store failed");
    };
    put("TypeVar", ctx.typing_TypeVar_type);
    put("ParamSpec", ctx.typing_ParamSpec_type);
    put("TypeVarTuple", ctx.typing_TypeVarTuple_type);
    put("ParamSpecArgs", paramspec_args_class());
    put("ParamSpecKwargs", paramspec_kwargs_class());
    put("Generic", generic_class());
    put("_ConstEvaluator", const_evaluator_class());
    put("TypeAliasType", ctx.typing_TypeAliasType_type);
    // Unlike its neighbours this is a value and not a class: the single marker object held by the
    // context.
    put("NoDefault", ctx.no_default_value);
    // This is the same class object that _types publishes as UnionType, so the two names compare
    // identical.
    put("Union", ctx.typing_Union_type);
    return {};
}

}  // namespace

const PyModuleDef kTypingModuleDef = {"_typing",
                                      kTypingMethods,
                                      static_cast<uint32_t>(std::size(kTypingMethods)),
                                      "Primitives and accelerators for the typing module.",
                                      nullptr,
                                      &typing_module_exec};

}  // namespace dz
