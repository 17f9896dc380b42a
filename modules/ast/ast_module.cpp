// The _ast module. The exec step publishes the compiler flag constants and
// builds AST and the node classes from the rows of ast_nodes.cpp; the node
// behaviour (construction with field defaults, repr, __reduce__,
// __replace__, __deepcopy__) is the Python text of ast_classes_source.inc,
// run in the new module's namespace (compiled at build time by dz_freeze).
#include "modules/ast/ast_module.h"

#include <string_view>
#include <vector>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/frozen/frozen.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

// The class-building code compiled at build time by dz_freeze (absent from
// executables without the frozen modules: those compile the text).
extern "C" {
extern const unsigned char dz_frozen_ast_classes[] __attribute__((weak));
extern const uint32_t dz_frozen_ast_classes_size __attribute__((weak));
}

namespace dz {

namespace {

constexpr std::string_view kClassesSource =
#include "modules/ast/ast_classes_source.inc"
    ;

struct FlagRow {
    const char* name;
    int32_t value;
};

const FlagRow kFlags[] = {
    {"PyCF_SOURCE_IS_UTF8", kPyCfSourceIsUtf8},
    {"PyCF_DONT_IMPLY_DEDENT", kPyCfDontImplyDedent},
    {"PyCF_ONLY_AST", kPyCfOnlyAst},
    {"PyCF_IGNORE_COOKIE", kPyCfIgnoreCookie},
    {"PyCF_TYPE_COMMENTS", kPyCfTypeComments},
    {"PyCF_ALLOW_TOP_LEVEL_AWAIT", kPyCfAllowTopLevelAwait},
    {"PyCF_ALLOW_INCOMPLETE_INPUT", kPyCfAllowIncompleteInput},
    {"PyCF_OPTIMIZED_AST", kPyCfOptimizedAst},
};

OwnedRef str_or_none(VirtualMachine& vm, const char* s) {
    return s ? new_str(s) : OwnedRef::borrow(vm.ctx->none_value);
}

// The code object of the class-building text: unmarshalled from the
// build-time payload when the executable carries one, else compiled.
ObjResult classes_code(VirtualMachine& vm) {
    if (dz_frozen_ast_classes && &dz_frozen_ast_classes_size)
        return deserialize_frozen_code(
            vm, std::string_view(reinterpret_cast<const char*>(dz_frozen_ast_classes), dz_frozen_ast_classes_size));
    CompileResult c = compile_source_with_defaults(vm, kClassesSource, CompileMode::Exec, "<_ast>");
    if (!c.ok()) return PyErr(compile_failure_to_exception_plain(vm, std::move(*c.failure), kClassesSource));
    return std::move(c.code);
}

VoidResult ast_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    std::vector<OwnedRef> rows;
    for (const AstNodeRow& r : ast_node_rows()) {
        std::vector<OwnedRef> row;
        row.push_back(new_str(r.name));
        row.push_back(new_str(r.base));
        row.push_back(str_or_none(vm, r.signature));
        row.push_back(new_int_i32(r.flags));
        rows.push_back(new_tuple_from_vec(std::move(row)));
    }
    std::vector<OwnedRef> flags;
    for (const FlagRow& f : kFlags) flags.push_back(new_tuple_pair(new_str(f.name), new_int_i32(f.value)));
    OwnedRef row_tuple = new_tuple_from_vec(std::move(rows));
    OwnedRef flag_tuple = new_tuple_from_vec(std::move(flags));
    DZ_CHECK(set_attr(vm, module, intern_str("_rows"), row_tuple.get()));
    DZ_CHECK(set_attr(vm, module, intern_str("_flags"), flag_tuple.get()));

    DZ_TRY(OwnedRef code, classes_code(vm));
    DZ_TRY(OwnedRef globals, get_attr_str(vm, module, "__dict__"));
    DZ_TRY(OwnedRef result, run_code_in_scope(vm, code.get(), globals.get(), globals.get()));
    return {};
}

}  // namespace

const PyModuleDef kAstModuleDef = {
    "_ast", nullptr, 0, nullptr, nullptr, &ast_module_exec,
};

}  // namespace dz
