// compiler_codegen of _testinternalcapi: an `_ast` tree through the code
// generator, stopped before the flow graph and assembly. The top-level
// unit's instruction sequence (jumps as instruction indexes) comes back as
// an InstructionSequence object with its argument counts and constants.
#include <memory>
#include <string>
#include <vector>

#include "compiler/codegen/codegen.h"
#include "compiler/codegen/flowgraph/instr_sequence.h"
#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/compile_failure.h"
#include "compiler/parser/source.h"
#include "modules/ast/ast_convert.h"
#include "modules/devtools/testinternalcapi.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "vm/code/code_constants.h"

namespace dz {

namespace {

// A copy of a code generator sequence with its labels resolved.
std::unique_ptr<InstructionSequence> resolved_copy(const InstructionSequence& src) {
    auto out = std::make_unique<InstructionSequence>();
    for (const Instr& in : src.instrs()) {
        // Works on a copy of each instruction, so the generator's own sequence keeps its labels.
        Instr c = in;
        if (src.has_label_map()) {
            // Only instructions with a target hold a label in arg; for the others it is an
            // ordinary operand. If label 3 stands for instruction 17, a jump with arg 3 gets arg
            // 17.
            if (has_target(in.op)) c.arg = uint32_t(src.label_target(int32_t(in.arg)));
            // A negative label means no handler and stays as it is.
            if (in.handler_label >= 0) c.handler_label = src.label_target(in.handler_label);
        }
        out->instrs().push_back(c);
    }
    out->mark_labels_applied();
    // The annotations sequence has its own labels, so it is resolved through its own map by the
    // same function.
    if (src.annotations) out->annotations = resolved_copy(*src.annotations);
    return out;
}

// What the observer keeps of the last unit it sees: the top-level one.
struct TopUnit {
    // Null until a unit has been observed, which compiler_codegen checks after compiling.
    std::unique_ptr<InstructionSequence> seq;
    std::vector<CompileConstant> consts;
    uint32_t argcount = 0, posonlyargcount = 0, kwonlyargcount = 0;
};

// Runs once per reported unit and overwrites what the previous call stored. The sequence and
// constants are copied, so the result does not depend on the unit staying alive.
void observe_unit(void* context, const codegen::CompileUnit& unit) {
    auto* top = static_cast<TopUnit*>(context);
    top->seq = resolved_copy(*unit.seq);
    top->consts = unit.constants.keys();
    top->argcount = unit.argcount;
    top->posonlyargcount = unit.posonlyargcount;
    top->kwonlyargcount = unit.kwonlyargcount;
}

// Narrows in two steps: int_to_i64 reports its own failure, then the range test catches values
// such as 2147483648, which fit 64 bits but not 32.
CallResult<int32_t> to_i32(VirtualMachine& vm, ObjectHeader* o) {
    PyInt* i = payload_of<PyInt>(o);
    if (!i) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    DZ_TRY(int64_t v, int_to_i64(vm, i->value));
    if (v < INT32_MIN || v > INT32_MAX) return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return int32_t(v);
}

// Binds and checks the arguments, converts the tree and validates it, compiles with observe_unit
// attached, then wraps what the observer kept. The result is a pair of the sequence object and a
// metadata dict.
ObjResult compiler_codegen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound + 3, d.bound + 4);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef node = b.required();
    OwnedRef filename = b.required();
    OwnedRef optimize_obj = b.required();
    OwnedRef mode_obj = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t optimize, to_i32(vm, optimize_obj.get()));
    int32_t compile_mode = 0;
    if (mode_obj) {
        DZ_TRY(int32_t m, to_i32(vm, mode_obj.get()));
        compile_mode = m;
    }
    std::string fname;
    if (PyStr* fs = str_payload(filename.get())) {
        fname = std::string(fs->text.view());
    } else {
        // A filename that is not a string is replaced by its str() text.
        DZ_TRY(OwnedRef t, object_str(vm, filename.get()));
        fname = std::string(str_payload(t.get())->text.view());
    }
    DZ_TRY(bool is_ast, is_ast_node(vm, node.get()));
    if (!is_ast) return new_type_error(vm, "expected an AST");
    DZ_TRY(OwnedRef ast_mod, import_module_str(vm, "_ast"));
    auto is_kind = [&](const char* name) -> CallResult<bool> {
        DZ_TRY(OwnedRef cls, get_attr_str(vm, ast_mod.get(), name));
        return object_isinstance(vm, node.get(), cls.get());
    };
    // Tested before the conversion, because none of the convert modes below stands for this kind
    // of tree.
    DZ_TRY(bool is_function_type, is_kind("FunctionType"));
    if (is_function_type) return new_runtime_error(vm, "this compiler does not handle FunctionTypes");
    DZ_TRY(bool is_expression, is_kind("Expression"));
    DZ_TRY(bool is_interactive, is_kind("Interactive"));
    CompileMode convert_mode = is_expression ? CompileMode::Eval : is_interactive ? CompileMode::Single : CompileMode::Exec;
    DZ_TRY(ConvertedTree converted, pyobject_to_mod_with_source(vm, node.get(), convert_mode));
    DZ_CHECK(validate_mod(vm, converted.tree));

    parser::SharedSource* source = parser::shared_source_new(fname, std::move(converted.blank));
    // Releases the source on every way out of the function, including the early error returns.
    struct Guard {
        parser::SharedSource* s;
        ~Guard() { parser::shared_source_release(s); }
    } guard{source};
    TopUnit top;
    codegen::CodegenOptions o;
    // Values outside 0 to 255 become 0 instead of being cut to eight bits: 257 gives 0, not 1.
    o.optimize = uint8_t(optimize >= 0 && optimize <= 255 ? optimize : 0);
    o.recursion_limit = vm.recursion_limit;
    o.unit_observer = &observe_unit;
    // The observer writes through this pointer, so top must outlive the compile_program call.
    o.observer_context = &top;
    // An Expression tree selects Eval whatever the mode argument says. Otherwise 2 selects Single,
    // and everything else, including the default 0, selects Exec.
    codegen::CodegenMode mode = is_expression             ? codegen::CodegenMode::Eval
                                : compile_mode == 2 ? codegen::CodegenMode::Single
                                                    : codegen::CodegenMode::Exec;
    codegen::ProgramResult r = codegen::compile_program(converted.tree, source, mode, o, codegen::WarningSink{});
    if (r.error)
        return PyErr(compile_failure_to_exception(vm, codegen_error_from_compile_error(*r.error), std::nullopt, false));
    // Guards the dereferences below in case compilation succeeded without reporting a unit.
    if (!top.seq) return new_system_error(vm, "no code unit was generated");

    std::vector<OwnedRef> nested;
    // The nested sequence is taken out before the outer one is moved, and the reset below keeps
    // the outer object from carrying an emptied sequence along.
    if (top.seq->annotations) nested.push_back(testinternalcapi_wrap_sequence(std::move(*top.seq->annotations)));
    top.seq->annotations.reset();
    OwnedRef seq_obj = testinternalcapi_wrap_sequence(std::move(*top.seq));
    for (OwnedRef& n : nested) testinternalcapi_add_nested(seq_obj.get(), std::move(n));
    OwnedRef meta = new_dict_object();
    DZ_CHECK(dict_set_item(vm, meta.get(), new_str("argcount").get(), new_int_u32(top.argcount).get()));
    DZ_CHECK(dict_set_item(vm, meta.get(), new_str("posonlyargcount").get(), new_int_u32(top.posonlyargcount).get()));
    DZ_CHECK(dict_set_item(vm, meta.get(), new_str("kwonlyargcount").get(), new_int_u32(top.kwonlyargcount).get()));
    std::vector<OwnedRef> consts;
    // The constants are turned into runtime objects in the order in which the observer copied
    // them.
    for (const CompileConstant& c : top.consts) consts.push_back(make_vm_constant(vm, c));
    DZ_CHECK(dict_set_item(vm, meta.get(), new_str("consts").get(), new_list_object(std::move(consts)).get()));
    return new_tuple_pair(std::move(seq_obj), std::move(meta));
}

}  // namespace

ObjResult testinternalcapi_compiler_codegen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return compiler_codegen(vm, args, d);
}

}  // namespace dz
