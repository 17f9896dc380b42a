// The _testinternalcapi module and the classes it makes: the persistent test
// mapping `hamt` with its iterator, and `InstructionSequence`.
#pragma once
#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
struct VirtualMachine;
struct FuncArgs;
struct CallDescription;

extern const PyModuleDef kTestInternalCapiModuleDef;

ObjectHeader* hamt_class();
ObjectHeader* hamt_iterator_class();
ObjectHeader* instruction_sequence_class();

// A new empty `hamt` whose table hashes under a fresh random key.
OwnedRef new_empty_hamt();

// The module functions over instruction sequences.
ObjResult testinternalcapi_new_instruction_sequence(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_assemble_code_object(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_optimize_cfg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_compiler_codegen(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
// A compiler-made sequence (labels resolved) as a new object, and adding a
// nested sequence object to one.
class InstructionSequence;
OwnedRef testinternalcapi_wrap_sequence(InstructionSequence seq);
void testinternalcapi_add_nested(ObjectHeader* seq_obj, OwnedRef nested);

// Interpreter configuration probes.
ObjResult testinternalcapi_get_configs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_get_interp_settings(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_create_interpreter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_run_in_subinterp_with_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

// Code-object inspection.
ObjResult testinternalcapi_get_co_framesize(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_get_co_localskinds(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_code_returns_only_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_get_code_var_counts(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult testinternalcapi_verify_stateless_code(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

}  // namespace dz
