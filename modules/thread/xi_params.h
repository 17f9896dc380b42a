// Argument binding of the cross-interpreter modules (_interpreters,
// _interpqueues, _interpchannels) against a table of named parameters, with
// messages that name the function the way the table says.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;
struct FuncArgs;

// Turns an argument into the value the function needs; may refuse it.
using ParamConverter = VoidResult (*)(VirtualMachine& vm, ObjectHeader* arg, int64_t* out);

struct NamedParam {
    const char* name;
    ParamConverter convert = nullptr;
};

struct ParamTable {
    const char* fn;  // the name used in messages
    std::initializer_list<NamedParam> params;
    uint8_t required;    // the first `required` parameters
    uint8_t positional;  // the first `positional` may come by position
};

// One slot per parameter, in parameter order: `obj` is null when an
// optional parameter was not given; `num` holds a converter's result.
struct BoundParam {
    OwnedRef obj;
    int64_t num = 0;
};

// Binds the call's arguments (after the first `skip` positional values,
// the module) into out[0 .. table.params.size()). On failure every value
// already taken is released and the TypeError (or a converter's exception)
// is returned.
VoidResult bind_named_params(VirtualMachine& vm, const ParamTable& table, FuncArgs& args, uint32_t skip,
                             BoundParam* out);

}  // namespace dz
