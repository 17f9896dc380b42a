// Struct sequences: tuples whose visible items also have field names
// (os.stat_result, sys.float_info, time.struct_time ...).
#pragma once
#include <cstdint>

#include "runtime/object/core_api.h"

namespace dz {

struct FuncArgs;

// The static description of one struct-sequence class.
struct StructSequenceSpec {
    const char* full_name;           // "os.stat_result"
    const char* const* named;        // named visible fields, in order
    uint32_t named_count;
    uint32_t unnamed_count;          // visible fields without a name, after the named ones
    const char* const* hidden;       // hidden fields, in order
    uint32_t hidden_count;
    const char* doc = nullptr;
    // The class call, when it is not the generic cls(sequence, dict=None).
    ObjResult (*custom_new)(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) = nullptr;
};

// The most fields a struct-sequence class may declare.
constexpr uint32_t kMaxStructSequenceFields = 64;

// Builds the class described by `spec` (base tuple, immortal). The spec
// must outlive the class (it is static data).
ObjectHeader* new_struct_sequence_class(const StructSequenceSpec& spec);
// An instance from all n_fields items (visible first, then hidden); a wrong
// count is an internal fault.
OwnedRef new_struct_sequence(VirtualMachine& vm, ObjectHeader* cls, std::vector<OwnedRef> items);
// The generic constructor: cls(sequence, dict=None).
ObjResult structseq_new(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* sequence, ObjectHeader* dict);

}  // namespace dz
